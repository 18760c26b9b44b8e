// The "Custom Event Viewer": a tool window holding a running, time-stamped, read-only log. The
// main window writes the store events that it observes into it.
#pragma once

#include <QString>
#include <string>

#include "uBaseForm.h"
#include "ui_uLogEventActionsForm.h"

class QCloseEvent;
class QDateTime;

class TLogEventActionsForm : public TBaseForm, private Ui::LogEventActionsForm {
  Q_OBJECT

public:
  explicit TLogEventActionsForm(QWidget* AOwner);
  ~TLogEventActionsForm() override;

  // Appends one entry: the local time stamp, " = " and the text. A text with line breaks shows as
  // several lines, the first of them stamped.
  void LogMessage(const std::string& AText);
  // The box that shows the log, holding every entry logged so far. Whatever reads the log reads it
  // here: while the viewer is hidden, its entries wait outside the box until it is shown or read.
  QPlainTextEdit* LogBox();

  void setVisible(bool AVisible) override;
  // Brings a shown viewer back over its owner: out of a minimised state and to the top. The owner
  // calls it whenever it is shown, restored or activated, so that the viewer is never lost.
  void Restore();

protected:
  // The frame has no close box; a close that the window system still sends (a key stroke of the
  // window manager) is refused, since only the main window's check box shows and hides the viewer,
  // and the program itself never closes it.
  void closeEvent(QCloseEvent* AEvent) override;

private:
  void AppendPendingEntries();

  // The entries logged while the viewer is hidden and not yet in the box, separated by line feeds.
  QString FPendingEntries;
};

// "yyyy-mm-dd hh:nn:ss.zzz" with the locale's time separator in place of the two colons.
QString LogTimeStamp(const QDateTime& AMoment);
// The time separator of the application's locale (":" when its time format shows none).
QChar LocaleTimeSeparator();

// The one event viewer, created by the main window.
extern TLogEventActionsForm* LogEventActionsForm;
