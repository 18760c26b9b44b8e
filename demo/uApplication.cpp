#include "uApplication.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <cstdlib>

#include "uBaseConfigurator.h"
#include "uMainForm.h"
#include "uNumberTextForms.h"
#include "uTerminationSignals.h"

TApplication::TApplication(int& AArgc, char** AArgv) : QApplication(AArgc, AArgv) {
  // Closing the main window ends the message loop, whatever other window is still open.
  setQuitOnLastWindowClosed(false);
}

void TApplication::ProvideRuntimeFolder() {
#ifndef _WIN32
  if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
  const QByteArray LFolder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/runtime-%1").arg(getuid()));
  mkdir(LFolder.constData(), 0700);
  struct stat LStatus {};
  if (lstat(LFolder.constData(), &LStatus) != 0 || !S_ISDIR(LStatus.st_mode) || LStatus.st_uid != getuid() ||
      (LStatus.st_mode & 077) != 0)
    return;
  setenv("XDG_RUNTIME_DIR", LFolder.constData(), 0);
#endif
}

int TApplication::Run() {
  // Installed first, so that a signal that comes during start-up still closes the window as soon
  // as the message loop runs.
  TTerminationSignals LTerminationSignals;
  TMainForm* LMainForm = nullptr;
  try {
    LMainForm = TBaseForm::Create<TMainForm>();
  } catch (const std::exception& LException) {
    ShowStartupError(LException);
    return 1;
  }
  MainForm = LMainForm;
  LTerminationSignals.SetWindow(LMainForm);
  LMainForm->show();
  const int LExitCode = exec();
  try {
    TBaseForm::Destroy(LMainForm);
  } catch (const std::exception& LException) {
    // The state could not be saved: say so, and say it in the exit code too.
    ShowException(LException);
    return 1;
  }
  return LExitCode;
}

QString ErrorBoxText(const char* AText) {
  // The store's messages are in the system's 8-bit encoding, as its texts are.
  QString LText = QString::fromLocal8Bit(AText);
  LText.replace(QLatin1String("\n\r"), QLatin1String("\n"));
  LText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  LText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return LText;
}

void TApplication::ShowException(const std::exception& AException) {
  QMessageBox::critical(activeWindow(), applicationDisplayName(), ErrorBoxText(AException.what()));
}

void TApplication::ShowStartupError(const std::exception& AException) {
  const QString LText =
      QStringLiteral("Exception %1.\n\n%2")
          .arg(QString::fromStdString(ExceptionClassName(AException)), ErrorBoxText(AException.what()));
  QMessageBox::critical(nullptr, applicationDisplayName(), LText);
}

bool TApplication::notify(QObject* AReceiver, QEvent* AEvent) {
  // The regional settings changed: the number text forms take the new decimal separator.
  if (AEvent->type() == QEvent::LocaleChange) SetDecimalSeparator(LocaleDecimalSeparator());
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (const std::exception& LException) {
    ShowException(LException);
    return false;
  }
}
