#include "uLogEventActionsForm.h"

#include <QAbstractTextDocumentLayout>
#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>
#include <QSignalBlocker>
#include <QTextDocument>

TLogEventActionsForm* LogEventActionsForm = nullptr;

TLogEventActionsForm::TLogEventActionsForm(QWidget* AOwner) : TBaseForm(AOwner) {
  setupUi(this);
}

TLogEventActionsForm::~TLogEventActionsForm() {
  // Nothing may log into a viewer that is gone.
  if (::LogEventActionsForm == this) ::LogEventActionsForm = nullptr;
}

void TLogEventActionsForm::LogMessage(const std::string& AText) {
  QString LText = QString::fromStdString(AText);
  // The configuration text may end its lines the Windows way; each line break makes one line.
  LText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  LText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // The repaint that each new line asks for lays the line out and shapes its text at once. A hidden
  // box paints nothing; once shown, it lays out just the lines that it shows and sizes its scroll
  // bars again, so while hidden those requests are held back and the lines only go in.
  const QSignalBlocker LHeldBack(RichEdit1->isVisible() ? nullptr : RichEdit1->document()->documentLayout());
  RichEdit1->appendPlainText(LogTimeStamp(QDateTime::currentDateTime()) + QLatin1String(" = ") + LText);
}

void TLogEventActionsForm::closeEvent(QCloseEvent* AEvent) {
  AEvent->ignore();
}

namespace {

QString Digits(int AValue, int AWidth) {
  return QStringLiteral("%1").arg(AValue, AWidth, 10, QLatin1Char('0'));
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
  return Digits(LDate.year(), 4) + QLatin1Char('-') + Digits(LDate.month(), 2) + QLatin1Char('-') +
         Digits(LDate.day(), 2) + QLatin1Char(' ') + Digits(LTime.hour(), 2) + LSeparator + Digits(LTime.minute(), 2) +
         LSeparator + Digits(LTime.second(), 2) + QLatin1Char('.') + Digits(LTime.msec(), 3);
}
