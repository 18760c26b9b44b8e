// SIGTERM (a desktop session ending) and SIGINT (Ctrl+C in a terminal) close the main window as if
// the user had closed it, so that the normal way out saves the program's state.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <csignal>

class QSocketNotifier;

class TTerminationSignals : public QObject {
  Q_OBJECT

public:
  // Takes over both signals until destroyed; one instance at a time.
  TTerminationSignals();
  ~TTerminationSignals() override;
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

  // The window to close; a signal that came before there was one closes it once it is set.
  void SetWindow(QWidget* AWindow);

private:
  void SignalArrived();
  void CloseWindow();

  QSocketNotifier* FNotifier = nullptr;
  QPointer<QWidget> FWindow;
  bool FPending = false;
  struct sigaction FPreviousTerm {};
  struct sigaction FPreviousInt {};
};
