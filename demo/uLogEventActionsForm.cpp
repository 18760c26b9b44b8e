#include "uLogEventActionsForm.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>
#include <cstdint>
#include <ctime>

TLogEventActionsForm* LogEventActionsForm = nullptr;

namespace {

// The local time now. QDateTime::currentDateTime() looks at the system's time zone anew at every
// call (opens and reads the zone file, much dearer than the rest of an entry); on POSIX systems
// the C library's localtime_r keeps the zone that it read last and gives the offset of each
// moment, daylight saving time included, and the zone is read again once a second, so that a
// change of the system's zone shows within one. Entries logged within the same millisecond share
// one reading.
QDateTime CurrentLocalTime() {
  static qint64 LLastMSecs = 0;
  static QDateTime LLast;
  const qint64 LMSecs = QDateTime::currentMSecsSinceEpoch();
  if (LMSecs != LLastMSecs || !LLast.isValid()) {
#ifdef _WIN32
    LLast = QDateTime::fromMSecsSinceEpoch(LMSecs, Qt::LocalTime);
#else
    static qint64 LZoneReadAt = 0;
    if (LZoneReadAt == 0 || LMSecs - LZoneReadAt >= 1000 || LMSecs < LZoneReadAt) {
      ::tzset();
      LZoneReadAt = LMSecs;
    }
    const std::time_t LSeconds = static_cast<std::time_t>(LMSecs / 1000);
    std::tm LLocal{};
    if (::localtime_r(&LSeconds, &LLocal) != nullptr)
      LLast = QDateTime::fromMSecsSinceEpoch(LMSecs, Qt::OffsetFromUTC, static_cast<int>(LLocal.tm_gmtoff));
    else
      LLast = QDateTime::fromMSecsSinceEpoch(LMSecs, Qt::LocalTime);
#endif
    LLastMSecs = LMSecs;
  }
  return LLast;
}

}  // namespace

TLogEventActionsForm::TLogEventActionsForm(QWidget* AOwner) : TBaseForm(AOwner) {
  setupUi(this);
  // A tool window: showing it leaves the keyboard with the window that the user works in.
  setAttribute(Qt::WA_ShowWithoutActivating);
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
  const QString LStamp = LogTimeStamp(CurrentLocalTime());
  // The store's texts are in the system's 8-bit encoding (see uMainForm.cpp).
  QString LText = QString::fromLocal8Bit(AText.data(), static_cast<qsizetype>(AText.size()));
  // The configuration text may end its lines the Windows way; each line break makes one line.
  if (AText.find('\r') != std::string::npos) {
    LText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    LText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  }
  if (isVisible()) {
    RichEdit1->appendPlainText(LStamp + QLatin1String(" = ") + LText);
    return;
  }
  // The box lays out and shapes every line that it takes in, which made up most of the program's
  // start-up; a hidden box shows nothing, so its entries wait, stamped, until it is shown or read.
  if (!FPendingEntries.isEmpty()) FPendingEntries += QLatin1Char('\n');
  FPendingEntries += LStamp;
  FPendingEntries += QLatin1String(" = ");
  FPendingEntries += LText;
}

QPlainTextEdit* TLogEventActionsForm::LogBox() {
  AppendPendingEntries();
  return RichEdit1;
}

void TLogEventActionsForm::setVisible(bool AVisible) {
  if (AVisible) {
    // In before the box is shown, so that it opens on all of them as it always did.
    AppendPendingEntries();
    // Shown again, the viewer is never left minimised where nothing shows a way back to it.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  }
  TBaseForm::setVisible(AVisible);
}

void TLogEventActionsForm::Restore() {
  if (!isVisible()) return;
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  // Shown before its owner, the viewer would otherwise stay behind it.
  raise();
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

// Writes AValue in decimal at AOut, with zeros in front to AWidth characters, a minus sign first
// (the fields of an invalid moment), as QString::arg does; returns the end. Digit by digit, since
// this runs for every entry.
char16_t* PutDigits(char16_t* AOut, int AValue, int AWidth) {
  int64_t LMagnitude = AValue;
  if (LMagnitude < 0) {
    *AOut++ = u'-';
    LMagnitude = -LMagnitude;
    --AWidth;
  }
  char16_t LDigits[12];
  int LCount = 0;
  do {
    LDigits[LCount++] = static_cast<char16_t>(u'0' + LMagnitude % 10);
    LMagnitude /= 10;
  } while (LMagnitude != 0);
  for (int LIndex = LCount; LIndex < AWidth; ++LIndex) *AOut++ = u'0';
  while (LCount > 0) *AOut++ = LDigits[--LCount];
  return AOut;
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
  const char16_t LSeparator = LocaleTimeSeparator().unicode();
  char16_t LText[64];
  char16_t* LOut = PutDigits(LText, LDate.year(), 4);
  *LOut++ = u'-';
  LOut = PutDigits(LOut, LDate.month(), 2);
  *LOut++ = u'-';
  LOut = PutDigits(LOut, LDate.day(), 2);
  *LOut++ = u' ';
  LOut = PutDigits(LOut, LTime.hour(), 2);
  *LOut++ = LSeparator;
  LOut = PutDigits(LOut, LTime.minute(), 2);
  *LOut++ = LSeparator;
  LOut = PutDigits(LOut, LTime.second(), 2);
  *LOut++ = u'.';
  LOut = PutDigits(LOut, LTime.msec(), 3);
  return QString(reinterpret_cast<const QChar*>(LText), LOut - LText);
}
