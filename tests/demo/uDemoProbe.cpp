// A Qt plugin that the end-to-end tests load into the real programs (QT_QPA_GENERIC_PLUGINS, with
// the file to write to as its parameter) to see what the user sees but the X server cannot
// tell: which control holds the keyboard focus, and where the event viewer's log is scrolled.
// It only watches; it changes nothing in the program.
#include <QApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QPlainTextEdit>
#include <QPoint>
#include <QTextBlock>
#include <QTextCursor>
#include <QWidget>
#include <cstdio>

namespace {

class TDemoProbe : public QObject {
public:
  explicit TDemoProbe(const QString& AFile) : FOutput(std::fopen(AFile.toLocal8Bit().constData(), "a")) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TDemoProbe() override {
    if (FOutput != nullptr) std::fclose(FOutput);
  }

protected:
  bool eventFilter(QObject* AReceiver, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::FocusIn) {
      if (QWidget* LFocus = QApplication::focusWidget()) Report("focus", Named(LFocus));
    } else if (AEvent->type() == QEvent::Paint) {
      // What the log shows, told whenever its text or its scroll bar is painted: the entry at
      // its top, whether its last line is in view, and how many lines it holds.
      if (QPlainTextEdit* LBox = LogBoxOf(AReceiver)) {
        QTextCursor LEnd(LBox->document());
        LEnd.movePosition(QTextCursor::End);
        const bool LEndShown = LBox->viewport()->rect().contains(LBox->cursorRect(LEnd));
        Report("log", QStringLiteral("%1 %2 %3")
                          .arg(LBox->cursorForPosition(QPoint(0, 0)).blockNumber())
                          .arg(LEndShown ? 1 : 0)
                          .arg(LBox->document()->blockCount()));
      }
    }
    return false;
  }

private:
  static QPlainTextEdit* LogBoxOf(QObject* AReceiver) {
    for (QObject* LObject = AReceiver; LObject != nullptr; LObject = LObject->parent())
      if (auto* LBox = qobject_cast<QPlainTextEdit*>(LObject))
        return LBox->objectName() == QLatin1String("RichEdit1") && LBox != AReceiver ? LBox : nullptr;
    return nullptr;
  }
  // The control as its window names it: the inner parts of a control (a date edit's text, a
  // grid's viewport) stand for the control.
  static QString Named(QWidget* AWidget) {
    QWidget* LControl = AWidget;
    while (LControl->parentWidget() != nullptr && !LControl->parentWidget()->isWindow())
      LControl = LControl->parentWidget();
    return LControl->window()->objectName() + QLatin1Char('.') + LControl->objectName();
  }
  void Report(const char* AKind, const QString& AState) {
    QString& LLast = AKind[0] == 'f' ? FLastFocus : FLastLog;
    if (FOutput == nullptr || AState == LLast) return;
    LLast = AState;
    std::fprintf(FOutput, "%s %s\n", AKind, AState.toUtf8().constData());
    std::fflush(FOutput);
  }

  std::FILE* FOutput;
  QString FLastFocus;
  QString FLastLog;
};

}  // namespace

class TDemoProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "uDemoProbe.json")

public:
  QObject* create(const QString& AKey, const QString& ASpecification) override {
    return AKey == QLatin1String("demoprobe") ? new TDemoProbe(ASpecification) : nullptr;
  }
};

#include "uDemoProbe.moc"
