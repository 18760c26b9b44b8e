// What the INI back-end's change watch costs: an own write (which moves the file's own watch to
// the new file), a read of an unchanged file without the lock, and the end of a process whose
// saves ended watches (closing an inotify instance waits for the kernel to retire them). Each
// sample runs in a fresh child process. A read is timed as the process is (root, here), without the
// capabilities that let a process move to another mount namespace or root (CAP_SYS_ADMIN,
// CAP_SYS_CHROOT), and so without them but with a second thread, which keeps a process from
// making a user namespace of its own: the watch looks at the thread's root at each read where the
// process may move.
//   bench_watch FOLDER [SAMPLES]
// prints the median and the range of each figure over SAMPLES samples (default 15), and for an
// end of a process how many samples waited for the kernel.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uINIConfigurator.h"

namespace {

double Now() {
  struct timespec LTime = {};
  ::clock_gettime(CLOCK_MONOTONIC, &LTime);
  return static_cast<double>(LTime.tv_sec) + static_cast<double>(LTime.tv_nsec) * 1e-9;
}

std::string GFolder;

// A file of 100 values, in a folder of its own.
std::string Prepare(const std::string& AName) {
  const std::string LModule = GFolder + "/" + AName;
  std::string LText = "[S]\n";
  for (int LIndex = 0; LIndex < 100; ++LIndex)
    LText += "k" + std::to_string(LIndex) + "=" + std::to_string(LIndex) + "\n";
  FILE* LFile = std::fopen((LModule + ".config").c_str(), "w");
  if (LFile == nullptr || std::fwrite(LText.data(), 1, LText.size(), LFile) != LText.size() || std::fclose(LFile) != 0)
    std::exit(2);
  return LModule;
}

// Takes CAP_SYS_ADMIN and CAP_SYS_CHROOT away from this process, where it has them.
bool DropMoves() {
  __user_cap_header_struct LHeader = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct LData[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &LHeader, LData) != 0) return false;
  const uint32_t LMoves = (1u << CAP_SYS_ADMIN) | (1u << CAP_SYS_CHROOT);
  LData[0].effective &= ~LMoves;
  LData[0].permitted &= ~LMoves;
  LData[0].inheritable &= ~LMoves;
  return ::syscall(SYS_capset, &LHeader, LData) == 0;
}

// Runs ABody in a child, which writes the seconds it measured into a pipe; for AExit, the seconds
// from the child's last word to its reaping are measured here instead.
double InChild(const std::function<double()>& ABody, bool AExit = false) {
  int LPipe[2];
  if (::pipe(LPipe) != 0) std::exit(2);
  const pid_t LChild = ::fork();
  if (LChild == 0) {
    ::close(LPipe[0]);
    const double LSeconds = ABody();
    if (::write(LPipe[1], &LSeconds, sizeof LSeconds) != sizeof LSeconds) ::_exit(2);
    // The exit closes the store's inotify instance, as a program's end does.
    std::exit(0);
  }
  ::close(LPipe[1]);
  double LSeconds = -1;
  const bool LRead = ::read(LPipe[0], &LSeconds, sizeof LSeconds) == sizeof LSeconds;
  const double LWord = Now();
  int LStatus = 0;
  if (::waitpid(LChild, &LStatus, 0) != LChild || !WIFEXITED(LStatus) || WEXITSTATUS(LStatus) != 0 || !LRead ||
      LSeconds < 0)
    std::exit(3);
  ::close(LPipe[0]);
  return AExit ? Now() - LWord : LSeconds;
}

constexpr int Writes = 200;
constexpr int Reads = 200000;

double WritesTime() {
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', Prepare("writes")));
  LStore->ReadInteger("S", "k0", -1);
  const double LStart = Now();
  for (int LIndex = 0; LIndex < Writes; ++LIndex) LStore->WriteInteger("S", "k7", LIndex);
  return (Now() - LStart) / Writes;
}

enum class TMoves { AsItIs, NoCapabilities, NoCapabilitiesAndTwoThreads };

double ReadsTime(TMoves AMoves) {
  if (AMoves != TMoves::AsItIs && !DropMoves()) std::exit(4);
  // A second thread that waits until the reads are done.
  std::mutex LLock;
  std::condition_variable LDone;
  bool LFinished = false;
  std::thread LSecond;
  if (AMoves == TMoves::NoCapabilitiesAndTwoThreads)
    LSecond = std::thread([&] {
      std::unique_lock<std::mutex> LWait(LLock);
      LDone.wait(LWait, [&] { return LFinished; });
    });
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', Prepare("reads")));
  int64_t LSum = 0;
  LSum += LStore->ReadInteger("S", "k0", -1);
  const double LStart = Now();
  for (int LIndex = 0; LIndex < Reads; ++LIndex) LSum += LStore->ReadInteger("S", "k50", -1);
  const double LSeconds = (Now() - LStart) / Reads;
  if (LSecond.joinable()) {
    {
      std::lock_guard<std::mutex> LHold(LLock);
      LFinished = true;
    }
    LDone.notify_one();
    LSecond.join();
  }
  return LSum == 50 * static_cast<int64_t>(Reads) ? LSeconds : -1;
}

// The saves, and the pause after them, before the process ends.
double SavesBeforeExit(int ASaves, int APauseMs) {
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', Prepare("exit")));
  LStore->ReadInteger("S", "k0", -1);
  for (int LIndex = 0; LIndex < ASaves; ++LIndex) LStore->WriteInteger("S", "k7", LIndex);
  if (APauseMs > 0) ::usleep(static_cast<useconds_t>(APauseMs) * 1000);
  return 0;
}

// An end of a process that waited for the kernel: it then takes a grace period of the kernel's
// (milliseconds) rather than a fraction of one.
constexpr double SlowExit = 2e-3;

struct TFigure {
  const char* Name;
  double Scale;
  const char* Unit;
  std::function<double()> Sample;
  std::vector<double> Values;
  bool CountSlow = false;  // the share of samples over SlowExit is told too
};

}  // namespace

int main(int AArgc, char** AArgv) {
  if (AArgc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [SAMPLES]\n", AArgv[0]);
    return 1;
  }
  GFolder = AArgv[1];
  const int LSamples = AArgc > 2 ? std::atoi(AArgv[2]) : 15;
  std::vector<TFigure> LFigures = {
      {"WriteInteger, 100 values", 1e6, "µs", [] { return InChild(WritesTime); }, {}},
      {"ReadInteger of an unchanged file, root",
       1e9,
       "ns",
       [] { return InChild([] { return ReadsTime(TMoves::AsItIs); }); },
       {}},
      {"the same without CAP_SYS_ADMIN, CAP_SYS_CHROOT",
       1e9,
       "ns",
       [] { return InChild([] { return ReadsTime(TMoves::NoCapabilities); }); },
       {}},
      {"the same with a second thread",
       1e9,
       "ns",
       [] { return InChild([] { return ReadsTime(TMoves::NoCapabilitiesAndTwoThreads); }); },
       {}},
      {"exit right after one read",
       1e3,
       "ms",
       [] { return InChild([] { return SavesBeforeExit(0, 0); }, true); },
       {},
       true},
      {"exit right after 1 save",
       1e3,
       "ms",
       [] { return InChild([] { return SavesBeforeExit(1, 0); }, true); },
       {},
       true},
      {"exit right after 200 saves",
       1e3,
       "ms",
       [] { return InChild([] { return SavesBeforeExit(200, 0); }, true); },
       {},
       true},
      {"exit 50 ms after 1 save",
       1e3,
       "ms",
       [] { return InChild([] { return SavesBeforeExit(1, 50); }, true); },
       {},
       true},
  };
  // The figures in turn, so that a change of the machine's load reaches each alike.
  for (int LSample = 0; LSample < LSamples; ++LSample)
    for (TFigure& LFigure : LFigures) LFigure.Values.push_back(LFigure.Sample());
  for (TFigure& LFigure : LFigures) {
    std::sort(LFigure.Values.begin(), LFigure.Values.end());
    std::printf("%-52s %9.2f %s (%.2f-%.2f)", LFigure.Name, LFigure.Values[LFigure.Values.size() / 2] * LFigure.Scale,
                LFigure.Unit, LFigure.Values.front() * LFigure.Scale, LFigure.Values.back() * LFigure.Scale);
    if (LFigure.CountSlow)
      std::printf(", %d of %zu over %.0f ms",
                  static_cast<int>(std::count_if(LFigure.Values.begin(), LFigure.Values.end(),
                                                 [](double AValue) { return AValue > SlowExit; })),
                  LFigure.Values.size(), SlowExit * 1e3);
    std::printf("\n");
  }
  return 0;
}
