// SIGTERM (a desktop session ending) and SIGINT (Ctrl+C in a terminal) close the main window as if
// the user had closed it, so that the normal way out saves the program's state. Windows has no
// such signals; there the console's control events do the same (Ctrl+C, Ctrl+Break, the console
// window closed), for a program that has a console. The end of a Windows session reaches the
// program as a window message, which Qt turns into the end of the message loop by itself.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#ifndef _WIN32
#include <csignal>

class QSocketNotifier;
#endif

class TTerminationSignals : public QObject {
  Q_OBJECT

public:
  // Takes over both signals (on Windows the console's control events) until destroyed; one
  // instance at a time.
  TTerminationSignals();
  ~TTerminationSignals() override;
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

  // The window to close; a signal that came before there was one closes it once it is set.
  void SetWindow(QWidget* AWindow);

private:
  void SignalArrived();
  void CloseWindow();
#ifdef _WIN32
  // The console's control handler (BOOL WINAPI (DWORD) without the system's header).
  static int __stdcall ConsoleControlEvent(unsigned long AEvent);
#endif

  QPointer<QWidget> FWindow;
  bool FPending = false;
#ifndef _WIN32
  QSocketNotifier* FNotifier = nullptr;
  struct sigaction FPreviousTerm {};
  struct sigaction FPreviousInt {};
#endif
};
