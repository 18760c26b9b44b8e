#include "uLogEventActionsForm.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>

TLogEventActionsForm* LogEventActionsForm = nullptr;

namespace {

// QDateTime::currentDateTime(), which looks at the system's time zone anew at every call (a file
// system look-up, much dearer than the rest of an entry). Entries logged within the same
// millisecond share the first one's reading of it.
QDateTime CurrentLocalTime() {
  static qint64 LLastMSecs = 0;
  static QDateTime LLast;
  const qint64 LMSecs = QDateTime::currentMSecsSinceEpoch();
  if (LMSecs != LLastMSecs || !LLast.isValid()) {
    LLast = QDateTime::fromMSecsSinceEpoch(LMSecs, Qt::LocalTime);
    LLastMSecs = LMSecs;
  }
  return LLast;
}

}  // namespace

TLogEventActionsForm::TLogEventActionsForm(QWidget* AOwner) : TBaseForm(AOwner) {
  setupUi(this);
}

TLogEventActionsForm::~TLogEventActionsForm() {
  // The entries of the last save go into the box before it is torn down, as they would into a shown one.
  try {
    AppendPendingEntries();
  } catch (...) {
    // Nothing is left that could show them.
  }
  // Nothing may log into a viewer that is gone.
  if (::LogEventActionsForm == this) ::LogEventActionsForm = nullptr;
}

void TLogEventActionsForm::LogMessage(const std::string& AText) {
  QString LText = QString::fromStdString(AText);
  // The configuration text may end its lines the Windows way; each line break makes one line.
  LText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  LText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QString LEntry = LogTimeStamp(CurrentLocalTime()) + QLatin1String(" = ") + LText;
  if (isVisible()) {
    RichEdit1->appendPlainText(LEntry);
    return;
  }
  // The box lays out and shapes every line that it takes in, which made up most of the program's
  // start-up; a hidden box shows nothing, so its entries wait, stamped, until it is shown or read.
  if (!FPendingEntries.isEmpty()) FPendingEntries += QLatin1Char('\n');
  FPendingEntries += LEntry;
}

QPlainTextEdit* TLogEventActionsForm::LogBox() {
  AppendPendingEntries();
  return RichEdit1;
}

void TLogEventActionsForm::setVisible(bool AVisible) {
  // In before the box is shown, so that it opens on all of them as it always did.
  if (AVisible) AppendPendingEntries();
  TBaseForm::setVisible(AVisible);
}

void TLogEventActionsForm::AppendPendingEntries() {
  if (FPendingEntries.isEmpty()) return;
  // One line per entry and per line break, as if each had been appended on its own.
  RichEdit1->appendPlainText(FPendingEntries);
  FPendingEntries.clear();
}

void TLogEventActionsForm::closeEvent(QCloseEvent* AEvent) {
  AEvent->ignore();
}

namespace {

// AValue in decimal with at least AWidth digits, zeros in front; a negative value (the fields of
// an invalid moment) as QString::arg gives it. Digit by digit, since this runs for every entry.
void AppendDigits(QString& AText, int AValue, int AWidth) {
  if (AValue < 0) {
    AText += QStringLiteral("%1").arg(AValue, AWidth, 10, QLatin1Char('0'));
    return;
  }
  char LDigits[10];
  int LCount = 0;
  do {
    LDigits[LCount++] = static_cast<char>('0' + AValue % 10);
    AValue /= 10;
  } while (AValue != 0);
  for (int LIndex = LCount; LIndex < AWidth; ++LIndex) AText += QLatin1Char('0');
  while (LCount > 0) AText += QLatin1Char(LDigits[--LCount]);
}

bool IsHourLetter(QChar AChar) {
  return AChar == QLatin1Char('h') || AChar == QLatin1Char('H');
}

}  // namespace

QChar LocaleTimeSeparator() {
  // The separator is what follows the hour field of the locale's time format.
  const QString LFormat = QLocale().timeFormat(QLocale::ShortFormat);
  qsizetype LIndex = 0;
  while (LIndex < LFormat.size() && !IsHourLetter(LFormat[LIndex])) ++LIndex;
  while (LIndex < LFormat.size() && IsHourLetter(LFormat[LIndex])) ++LIndex;
  if (LIndex < LFormat.size() && !LFormat[LIndex].isLetter() && LFormat[LIndex] != QLatin1Char('\''))
    return LFormat[LIndex];
  return QLatin1Char(':');
}

QString LogTimeStamp(const QDateTime& AMoment) {
  const QDate LDate = AMoment.date();
  const QTime LTime = AMoment.time();
  const QChar LSeparator = LocaleTimeSeparator();
  QString LStamp;
  LStamp.reserve(23);
  AppendDigits(LStamp, LDate.year(), 4);
  LStamp += QLatin1Char('-');
  AppendDigits(LStamp, LDate.month(), 2);
  LStamp += QLatin1Char('-');
  AppendDigits(LStamp, LDate.day(), 2);
  LStamp += QLatin1Char(' ');
  AppendDigits(LStamp, LTime.hour(), 2);
  LStamp += LSeparator;
  AppendDigits(LStamp, LTime.minute(), 2);
  LStamp += LSeparator;
  AppendDigits(LStamp, LTime.second(), 2);
  LStamp += QLatin1Char('.');
  AppendDigits(LStamp, LTime.msec(), 3);
  return LStamp;
}
