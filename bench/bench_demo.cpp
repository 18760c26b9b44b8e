// The demonstration's start-up, until its main window is shown, against the same two windows
// built and shown without the store. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise.
#include <QHeaderView>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "BenchSupport.h"
#include "uApplication.h"
#include "uINIConfigurator.h"
#include "uMainForm.h"
#include "uXMLConfigurator.h"
#include "ui_uBaseForm.h"
#include "ui_uLogEventActionsForm.h"
#include "ui_uMainForm.h"

namespace {

std::string Module;  // where the store of the current benchmark keeps its file

TConfigurator* CreateXml(const std::string& AExtension, char ADelimiter) {
  return TXMLConfigurator::CreateForModule(AExtension, ADelimiter, Module);
}
TConfigurator* CreateIni(const std::string& AExtension, char ADelimiter) {
  return TINIConfigurator::CreateForModule(AExtension, ADelimiter, Module);
}

void WaitUntilShown(QWidget& AWindow) {
  while (AWindow.windowHandle() == nullptr || !AWindow.windowHandle()->isExposed())
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ForgetStore() {
  TConfigurator::Destroy(GlobalConfigurator);
  GlobalConfigurator = nullptr;
}

// One start as the program makes it: the store is created on first use, the viewer and the main
// window load their state (logged), the main window is shown. The file is that of an earlier run,
// as at every start but the first.
void DemoStartup(benchmark::State& AState, TConfiguratorClass AClass, const char* AName) {
  Module = Bench::Folder() + "/" + AName;
  ConfiguratorClass = AClass;
  TBaseForm::Destroy(TBaseForm::Create<TMainForm>());  // leaves the file of a first run
  ForgetStore();
  for (auto _ : AState) {
    TMainForm* LForm = TBaseForm::Create<TMainForm>();
    LForm->show();
    WaitUntilShown(*LForm);
    AState.PauseTiming();
    TBaseForm::Destroy(LForm);
    ForgetStore();
    AState.ResumeTiming();
  }
}

// The same two windows built as the program builds them, without any store: each on the base
// window's design and then its own, the main window's captions fitted to their text and its grid's
// fixed column prepared as TMainForm's constructor does, the viewer as its hidden tool window; the
// main window at its design position, shown.
void WindowsWithoutStore(benchmark::State& AState) {
  for (auto _ : AState) {
    auto* LMain = new QWidget;
    Ui::BaseForm LMainBase;
    LMainBase.setupUi(LMain);
    Ui::MainForm LMainUi;
    LMainUi.setupUi(LMain);
    for (QWidget* LCaption : std::initializer_list<QWidget*>{LMainUi.Label1, LMainUi.Label2, LMainUi.Label3,
                                                             LMainUi.Label4, LMainUi.Label6, LMainUi.CheckBox1})
      LCaption->resize(LCaption->sizeHint().expandedTo(LCaption->size()));
    QTableWidget* LGrid = LMainUi.StringGrid1;
    LGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    LGrid->horizontalHeader()->setFixedHeight(LGrid->verticalHeader()->defaultSectionSize());
    for (int LRow = 0; LRow < LGrid->rowCount(); ++LRow) {
      auto* LCell = new QTableWidgetItem;
      LCell->setFlags(Qt::ItemIsEnabled);
      LCell->setBackground(LMain->palette().button());
      LGrid->setItem(LRow, 0, LCell);
    }
    auto* LViewer = new QWidget(LMain);
    Ui::BaseForm LViewerBase;
    LViewerBase.setupUi(LViewer);
    Ui::LogEventActionsForm LViewerUi;
    LViewerUi.setupUi(LViewer);
    LMain->move(LMain->property("designPosition").toPoint());
    LMain->show();
    WaitUntilShown(*LMain);
    AState.PauseTiming();
    delete LMain;
    AState.ResumeTiming();
  }
}

}  // namespace

BENCHMARK_CAPTURE(DemoStartup, xml, &CreateXml, "demo-xml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DemoStartup, ini, &CreateIni, "demo-ini")->Unit(benchmark::kMillisecond);
BENCHMARK(WindowsWithoutStore)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TApplication LApplication(argc, argv);
  return Bench::RunWithRatios(
      argc, argv,
      {{"demo start-up / the windows without the store", "DemoStartup", "WindowsWithoutStore", 1.0, 1.2, {}}});
}
