#include "uTerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>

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

void TTerminationSignals::SetWindow(QWidget* AWindow) {
  FWindow = AWindow;
  // Closed from the message loop, which is what the close ends.
  if (FPending) QMetaObject::invokeMethod(this, &TTerminationSignals::CloseWindow, Qt::QueuedConnection);
}

void TTerminationSignals::SignalArrived() {
  char LBytes[64];
  while (read(GSignalPipe[0], LBytes, sizeof LBytes) > 0) {
  }
  FPending = true;
  CloseWindow();
}

void TTerminationSignals::CloseWindow() {
  if (FWindow == nullptr) return;
  FPending = false;
  FWindow->close();
}
