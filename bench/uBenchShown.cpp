// A Qt plugin that the start-up benchmark loads into the demonstration programs from outside
// (QT_QPA_GENERIC_PLUGINS=benchshown:exit or benchshown:quit): when the main window has been
// shown, "exit" ends the process at once, so that the process's whole life is its start-up, and
// "quit" ends the message loop as closing the window would, so that the program saves as usual.
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {

class TShownWatch : public QObject {
public:
  explicit TShownWatch(bool AExit) : FExit(AExit) { QCoreApplication::instance()->installEventFilter(this); }

protected:
  bool eventFilter(QObject* AReceiver, QEvent* AEvent) override {
    if (AEvent->type() != QEvent::Expose || FDone) return false;
    auto* LWindow = qobject_cast<QWindow*>(AReceiver);
    if (LWindow == nullptr || !LWindow->isExposed()) return false;
    for (QWidget* LWidget : QApplication::topLevelWidgets()) {
      if (LWidget->windowHandle() != LWindow || LWidget->objectName() != QLatin1String("MainForm")) continue;
      FDone = true;
      if (FExit) {
        std::fflush(nullptr);
        ::_exit(0);
      }
      QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }
    return false;
  }

private:
  bool FExit;
  bool FDone = false;
};

}  // namespace

class TBenchShownPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "uBenchShown.json")

public:
  QObject* create(const QString& AKey, const QString& ASpecification) override {
    return AKey == QLatin1String("benchshown") ? new TShownWatch(ASpecification != QLatin1String("quit")) : nullptr;
  }
};

#include "uBenchShown.moc"
