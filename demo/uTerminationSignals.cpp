#include "uTerminationSignals.h"

#include <QMetaObject>
#include <stdexcept>

#ifdef _WIN32

#include <windows.h>

#include <mutex>

namespace {

// The system calls the console's control handler on a thread of its own; the handler reaches the
// instance under this lock only, so that the instance cannot go while a notice is being posted.
std::mutex GInstanceLock;
TTerminationSignals* GInstance = nullptr;
// Set once the instance is gone, which is after the program has saved its state. Never closed: a
// handler may still be waiting on it when the process ends.
HANDLE GStateSaved = nullptr;

}  // namespace

int __stdcall TTerminationSignals::ConsoleControlEvent(unsigned long AEvent) {
  {
    const std::lock_guard<std::mutex> LLock(GInstanceLock);
    if (GInstance == nullptr) return FALSE;
    TTerminationSignals* LInstance = GInstance;
    QMetaObject::invokeMethod(
        LInstance, [LInstance] { LInstance->SignalArrived(); }, Qt::QueuedConnection);
  }
  // Ctrl+C and Ctrl+Break are handled here, and the process goes on to close its window. After
  // any other event (the console closed, the user logging off) the process ends as soon as this
  // returns, so the return waits until the program has saved its state, as long as the system
  // lets it.
  if (AEvent != CTRL_C_EVENT && AEvent != CTRL_BREAK_EVENT && GStateSaved != nullptr)
    WaitForSingleObject(GStateSaved, INFINITE);
  return TRUE;
}

// Nothing here is worth stopping the program for: without the handler, or without the event, a
// console's control events end the program as they end any other.
TTerminationSignals::TTerminationSignals() {
  if (GStateSaved == nullptr) GStateSaved = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (GStateSaved != nullptr) ResetEvent(GStateSaved);
  {
    const std::lock_guard<std::mutex> LLock(GInstanceLock);
    GInstance = this;
  }
  SetConsoleCtrlHandler(&TTerminationSignals::ConsoleControlEvent, TRUE);
}

TTerminationSignals::~TTerminationSignals() {
  SetConsoleCtrlHandler(&TTerminationSignals::ConsoleControlEvent, FALSE);
  {
    const std::lock_guard<std::mutex> LLock(GInstanceLock);
    GInstance = nullptr;
  }
  if (GStateSaved != nullptr) SetEvent(GStateSaved);
}

void TTerminationSignals::SignalArrived() {
  FPending = true;
  CloseWindow();
}

#else

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace {

// The self-pipe: a signal handler may do next to nothing, so it only writes a byte, and the
// message loop sees the byte and does the real work.
int GSignalPipe[2] = {-1, -1};

extern "C" void TerminationSignalHandler(int) {
  const int LSavedErrno = errno;
  const char LByte = 1;
  // A full pipe already holds a pending notice; nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t LWritten = write(GSignalPipe[1], &LByte, 1);
  errno = LSavedErrno;
}

}  // namespace

TTerminationSignals::TTerminationSignals() {
  if (pipe2(GSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("Cannot create the signal pipe.");
  FNotifier = new QSocketNotifier(GSignalPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::SignalArrived);
  struct sigaction LAction {};
  LAction.sa_handler = TerminationSignalHandler;
  sigemptyset(&LAction.sa_mask);
  LAction.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &LAction, &FPreviousTerm);
  sigaction(SIGINT, &LAction, &FPreviousInt);
}

TTerminationSignals::~TTerminationSignals() {
  sigaction(SIGTERM, &FPreviousTerm, nullptr);
  sigaction(SIGINT, &FPreviousInt, nullptr);
  delete FNotifier;
  close(GSignalPipe[0]);
  close(GSignalPipe[1]);
  GSignalPipe[0] = GSignalPipe[1] = -1;
}

void TTerminationSignals::SignalArrived() {
  char LBytes[64];
  while (read(GSignalPipe[0], LBytes, sizeof LBytes) > 0) {
  }
  FPending = true;
  CloseWindow();
}

#endif

void TTerminationSignals::SetWindow(QWidget* AWindow) {
  FWindow = AWindow;
  // Closed from the message loop, which is what the close ends.
  if (FPending) QMetaObject::invokeMethod(this, &TTerminationSignals::CloseWindow, Qt::QueuedConnection);
}

void TTerminationSignals::CloseWindow() {
  if (FWindow == nullptr) return;
  FPending = false;
  FWindow->close();
}
