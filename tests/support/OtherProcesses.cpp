/*
 * Runs parts of a test in other processes and lines up their steps, with one implementation for
 * Windows and one for POSIX behind the same classes. On Windows the program starts itself again,
 * suspended, and the matching TPart constructor plays the part in the child; on POSIX a forked
 * child waits at a gate pipe and then plays it. FStatuses runs parallel to FProcesses and keeps
 * each exit status once collected. A meeting has to exist before the processes that join it start,
 * since they open its semaphores by name or inherit its pipe ends.
 */
#include "OtherProcesses.h"

#ifdef _WIN32
#include "uWindowsHeaders.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <thread>

namespace TestSupport {

int TPart::Play(const std::string& AText) const noexcept {
  try {
    return FBody(AText);
  } catch (const std::exception& E) {
    // For the test's log: what stopped this process.
    std::fprintf(stderr, "%s: %s\n", FName, E.what());
  } catch (...) {
    std::fprintf(stderr, "%s: an exception\n", FName);
  }
  // A part that threw ends here, so its process reports failure instead of unwinding into the code
  // that started it.
  return 1;
}

#ifdef _WIN32

namespace {

const char* const PartVariable = "CONFIGURATOR_TEST_PART";
const char* const TextVariable = "CONFIGURATOR_TEST_PART_TEXT";

// The first call returns the size with the closing null, the second the length without it: "abc"
// gives 4, then 3, so the resize drops the null. An unset variable gives an empty string.
std::string Variable(const char* AName) {
  const DWORD LSize = ::GetEnvironmentVariableA(AName, nullptr, 0);
  if (LSize == 0) return {};
  std::string LValue(LSize, '\0');
  LValue.resize(::GetEnvironmentVariableA(AName, LValue.data(), LSize));
  return LValue;
}

}  // namespace

// This program started as another process plays its part here, while it starts.
TPart::TPart(const char* AName, TBody ABody) : FName(AName), FBody(ABody) {
  // In the test's own process the variable is unset and construction simply goes on; in a child,
  // parts with other names pass by until the named one is reached.
  if (Variable(PartVariable) != AName) return;
  const int LStatus = Play(Variable(TextVariable));
  // _Exit runs no exit handlers and need not flush the streams, so both are flushed by hand.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(LStatus);
}

struct TOtherProcesses::TProcess {
  PROCESS_INFORMATION Information;
};

TOtherProcesses::TOtherProcesses() = default;

void TOtherProcesses::Start(const TPart& APart, const std::string& AText) {
  const std::wstring LSelf = [] {
    std::wstring LPath(32768, L'\0');
    LPath.resize(::GetModuleFileNameW(nullptr, LPath.data(), static_cast<DWORD>(LPath.size())));
    return LPath;
  }();
  ::SetEnvironmentVariableA(PartVariable, APart.Name());
  ::SetEnvironmentVariableA(TextVariable, AText.c_str());
  STARTUPINFOW LStart{};
  LStart.cb = sizeof LStart;
  PROCESS_INFORMATION LChild{};
  // CreateProcessW may write into the command line, hence a buffer of its own; the quotes keep a
  // path with spaces in one piece.
  std::wstring LCommand = L"\"" + LSelf + L"\"";
  // The child gets its copy of the environment at creation, so the variables can be cleared below
  // although it has not run yet.
  const bool LStarted = ::CreateProcessW(LSelf.c_str(), LCommand.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                         nullptr, nullptr, &LStart, &LChild) != 0;
  // Read before the next calls, which may overwrite the thread's last error.
  const DWORD LError = ::GetLastError();
  ::SetEnvironmentVariableA(PartVariable, nullptr);
  ::SetEnvironmentVariableA(TextVariable, nullptr);
  if (!LStarted) throw std::runtime_error("CreateProcessW failed with " + std::to_string(LError));
  FProcesses.push_back(new TProcess{LChild});
  FStatuses.push_back(-2);
}

void TOtherProcesses::LetGo() {
  for (TProcess* LProcess : FProcesses) ::ResumeThread(LProcess->Information.hThread);
}

bool TOtherProcesses::Running(std::size_t AIndex) {
  return ::WaitForSingleObject(FProcesses[AIndex]->Information.hProcess, 0) == WAIT_TIMEOUT;
}

int TOtherProcesses::Await(std::size_t AIndex, int ASeconds) {
  if (FStatuses[AIndex] != -2) return FStatuses[AIndex];
  const HANDLE LProcess = FProcesses[AIndex]->Information.hProcess;
  // A timeout stores nothing, so a later Await can still collect the status.
  if (::WaitForSingleObject(LProcess, static_cast<DWORD>(ASeconds) * 1000) != WAIT_OBJECT_0) return -1;
  DWORD LStatus = 99;
  ::GetExitCodeProcess(LProcess, &LStatus);
  return FStatuses[AIndex] = static_cast<int>(LStatus);
}

TOtherProcesses::~TOtherProcesses() {
  for (TProcess* LProcess : FProcesses) {
    // A process never let go is still suspended and counts as running, so it is ended here as
    // well.
    if (::WaitForSingleObject(LProcess->Information.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(LProcess->Information.hProcess, 99);
      ::WaitForSingleObject(LProcess->Information.hProcess, INFINITE);
    }
    ::CloseHandle(LProcess->Information.hThread);
    ::CloseHandle(LProcess->Information.hProcess);
    delete LProcess;
  }
}

namespace {

// The semaphore by which process ANumber counts its arrivals at the meeting AName. A count, not
// an event: an arrival made before the other process has taken the last one must not be lost, or
// the other would wait in vain at its last meeting.
std::string ArrivalName(const std::string& AName, int ANumber) {
  return AName + "-" + std::to_string(ANumber);
}

}  // namespace

TMeeting::TMeeting() {
  static int GMeetings = 0;
  // The process id and the counter keep apart the names of test programs running at once and of
  // meetings within one.
  FName = "configurator-test-meeting-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++GMeetings);
  for (int LProcess = 0; LProcess < 2; ++LProcess) {
    FArrivals[LProcess] = ::CreateSemaphoreA(nullptr, 0, LONG_MAX, ArrivalName(FName, LProcess).c_str());
    if (FArrivals[LProcess] == nullptr) throw std::runtime_error("CreateSemaphoreA failed");
  }
}

TMeeting::TMeeting(const std::string& AName, int ASelf) : FName(AName), FSelf(ASelf) {
  for (int LProcess = 0; LProcess < 2; ++LProcess) {
    FArrivals[LProcess] =
        ::OpenSemaphoreA(SEMAPHORE_MODIFY_STATE | SYNCHRONIZE, FALSE, ArrivalName(FName, LProcess).c_str());
    if (FArrivals[LProcess] == nullptr) throw std::runtime_error("no meeting " + FName);
  }
}

// Arrival is announced before the wait; the other way round both would wait for each other. FSelf
// is -1 in the meeting the test made, so only a joined one may call this.
bool TMeeting::Meet() {
  // A process that ended early leaves the other waiting in vain: a minute is ages for a step.
  return ::ReleaseSemaphore(FArrivals[FSelf], 1, nullptr) &&
         ::WaitForSingleObject(FArrivals[1 - FSelf], 60000) == WAIT_OBJECT_0;
}

// The semaphores stay for the processes, which hold them open themselves.
void TMeeting::Leave() {}

TMeeting::~TMeeting() {
  for (void* LArrival : FArrivals)
    if (LArrival != nullptr) ::CloseHandle(LArrival);
}

#else

// A forked process plays its part when it is started.
TPart::TPart(const char* AName, TBody ABody) : FName(AName), FBody(ABody) {}

struct TOtherProcesses::TProcess {
  pid_t Id;
};

TOtherProcesses::TOtherProcesses() {
  if (::pipe(FGate) != 0) throw std::runtime_error("pipe");
}

void TOtherProcesses::Start(const TPart& APart, const std::string& AText) {
  // With the gate closed, a new child would have nothing to wait at.
  if (FGate[1] < 0) throw std::runtime_error("started after the others were let go");
  const pid_t LChild = ::fork();
  if (LChild < 0) throw std::runtime_error("fork");
  if (LChild == 0) {
    // Held at the gate until the test closes it: then the read finds its end.
    ::close(FGate[1]);
    char LByte;
    // Nothing is ever written to the gate: 0 means that every write end is closed, which is why
    // each child first closes its own copy.
    if (::read(FGate[0], &LByte, 1) != 0) ::_exit(4);
    ::close(FGate[0]);
    const int LStatus = APart.Play(AText);
    // _exit leaves stdio buffers unwritten. Flushing stdout too would repeat output the test had
    // buffered at the fork.
    std::fflush(stderr);
    ::_exit(LStatus);
  }
  FProcesses.push_back(new TProcess{LChild});
  FStatuses.push_back(-2);
}

void TOtherProcesses::LetGo() {
  for (int& LEnd : FGate) {
    if (LEnd >= 0) ::close(LEnd);
    // The -1 makes a second call harmless; the destructor always makes one.
    LEnd = -1;
  }
}

bool TOtherProcesses::Running(std::size_t AIndex) {
  if (FStatuses[AIndex] != -2) return false;
  int LStatus = 0;
  if (::waitpid(FProcesses[AIndex]->Id, &LStatus, WNOHANG) != FProcesses[AIndex]->Id) return true;
  // waitpid hands out a child's status only once, so it is kept: exit 3 gives 3, SIGKILL (9) gives
  // 137.
  FStatuses[AIndex] = WIFEXITED(LStatus) ? WEXITSTATUS(LStatus) : 128 + WTERMSIG(LStatus);
  return false;
}

int TOtherProcesses::Await(std::size_t AIndex, int ASeconds) {
  const auto LUntil = std::chrono::steady_clock::now() + std::chrono::seconds(ASeconds);
  // The process is asked before the clock, so one that has already ended gives its status even
  // with ASeconds 0.
  while (Running(AIndex)) {
    if (std::chrono::steady_clock::now() > LUntil) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return FStatuses[AIndex];
}

TOtherProcesses::~TOtherProcesses() {
  LetGo();
  for (std::size_t LIndex = 0; LIndex < FProcesses.size(); ++LIndex) {
    if (Running(LIndex)) {
      ::kill(FProcesses[LIndex]->Id, SIGKILL);
      ::waitpid(FProcesses[LIndex]->Id, nullptr, 0);
    }
    delete FProcesses[LIndex];
  }
}

TMeeting::TMeeting() {
  for (int(&LPipe)[2] : FEnds)
    if (::pipe(LPipe) != 0) throw std::runtime_error("pipe");
  // The name is the four descriptor numbers, such as "5 6 7 8", which mean the same pipes only in
  // children forked afterwards.
  FName = std::to_string(FEnds[0][0]) + " " + std::to_string(FEnds[0][1]) + " " + std::to_string(FEnds[1][0]) + " " +
          std::to_string(FEnds[1][1]);
}

// The pipes came with the fork; a process keeps the ends it uses (its own to write, the other's to
// read), so that the end of either closes the other's read.
TMeeting::TMeeting(const std::string& AName, int ASelf) : FName(AName), FSelf(ASelf) {
  if (std::sscanf(AName.c_str(), "%d %d %d %d", &FEnds[0][0], &FEnds[0][1], &FEnds[1][0], &FEnds[1][1]) != 4)
    throw std::runtime_error("no meeting " + AName);
  ::close(FEnds[ASelf][0]);
  ::close(FEnds[1 - ASelf][1]);
  // Process 0 keeps [0][1] to write and [1][0] to read; the closed ends become -1 so that Leave()
  // skips them.
  FEnds[ASelf][0] = FEnds[1 - ASelf][1] = -1;
}

bool TMeeting::Meet() {
  char LByte = 'x';
  // A byte stays in the pipe until it is read, so an early arrival is not lost. The read returns
  // 0, and Meet false, once every write end of the other's pipe is closed.
  return ::write(FEnds[FSelf][1], &LByte, 1) == 1 && ::read(FEnds[1 - FSelf][0], &LByte, 1) == 1;
}

void TMeeting::Leave() {
  for (int(&LPipe)[2] : FEnds)
    for (int& LEnd : LPipe) {
      if (LEnd >= 0) ::close(LEnd);
      LEnd = -1;
    }
}

TMeeting::~TMeeting() {
  Leave();
}

THoldingProcess::THoldingProcess(const std::function<bool()>& ATake, const char* AFailure) {
  int LTaken[2];
  if (::pipe(LTaken) != 0) throw std::runtime_error("pipe");
  if (::pipe(FRelease) != 0) {
    ::close(LTaken[0]);
    ::close(LTaken[1]);
    throw std::runtime_error("pipe");
  }
  FChild = ::fork();
  if (FChild == 0) {
    // The answer goes back as one byte, 1 or 0; the child then blocks on FRelease, holding what it
    // took.
    char LByte = ATake() ? 1 : 0;
    (void)!::write(LTaken[1], &LByte, 1);
    (void)!::read(FRelease[0], &LByte, 1);
    ::_exit(0);
  }
  char LByte = 0;
  const bool LTook = FChild > 0 && ::read(LTaken[0], &LByte, 1) == 1 && LByte == 1;
  ::close(LTaken[0]);
  ::close(LTaken[1]);
  if (!LTook) {
    // A constructor that throws gets no destructor call, so the child and the pipe are cleaned up
    // here.
    Release();
    throw std::runtime_error(AFailure);
  }
}

THoldingProcess::~THoldingProcess() {
  Release();
}

// Waits for the child to end, so what it held is free on return. Resetting FChild and the ends
// lets the destructor call this again; after a failed fork only the pipe is closed.
void THoldingProcess::Release() {
  if (FChild > 0) {
    char LByte = 0;
    (void)!::write(FRelease[1], &LByte, 1);
    ::waitpid(FChild, nullptr, 0);
  }
  FChild = 0;
  for (int& LEnd : FRelease) {
    if (LEnd >= 0) ::close(LEnd);
    LEnd = -1;
  }
}

#endif

}  // namespace TestSupport
