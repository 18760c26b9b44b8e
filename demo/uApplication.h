// The application object: shows an exception that leaves an event handler in an error box and
// goes on, follows the user's locale for the decimal separator, and runs the program's start-up
// and shut-down around the message loop.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <utility>

class TApplication : public QApplication {
  Q_OBJECT

public:
  TApplication(int& AArgc, char** AArgv);

  // Started outside a desktop session, the program has no runtime folder of the user's, and Qt
  // warns at every start before falling back to one of its own in the temporary folder. That
  // same private folder is made here and named, before the application object exists, so that
  // the start is quiet; a folder that is not the user's own, or not private, is left to Qt.
  // Windows has no such folder: nothing to do there.
  static void ProvideRuntimeFolder();

  // Creates the main window (its event viewer first), runs the message loop until the main window
  // is closed, then destroys both windows, which saves their state. A failure while the main
  // window is being created shows an error box naming the exception's class and gives 1.
  int Run();

  // The error box for an exception that left an event handler: its message.
  static void ShowException(const std::exception& AException);
  // The error box for a failure at start-up: the exception's class and its message.
  static void ShowStartupError(const std::exception& AException);

  bool notify(QObject* AReceiver, QEvent* AEvent) override;
};

// Wraps a slot so that an exception leaving it goes to the error box instead of unwinding through
// Qt's signal dispatch, which is not built to pass exceptions on.
template <class THandler>
auto Guarded(THandler AHandler) {
  return [AHandler = std::move(AHandler)]() {
    try {
      AHandler();
    } catch (const std::exception& LException) {
      TApplication::ShowException(LException);
    }
  };
}

// The message of an exception as an error box shows it: each line break of whatever kind
// becomes one line feed.
QString ErrorBoxText(const char* AText);
