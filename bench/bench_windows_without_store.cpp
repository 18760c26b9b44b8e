// The demonstration's two windows built as the program builds them, without any store: the
// denominator of the demonstration's start-up. Each window on the base window's design and then
// its own, the main window's captions fitted to their text and its grid's fixed column prepared as
// TMainForm's constructor does, the viewer as its hidden tool window; the main window at its
// design position, shown; then the message loop, as the program runs it, with the program's
// handling of the termination signals installed first as the program installs it.
#include <QHeaderView>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QWidget>

#include "uApplication.h"
#include "uTerminationSignals.h"
#include "ui_uBaseForm.h"
#include "ui_uLogEventActionsForm.h"
#include "ui_uMainForm.h"

int main(int argc, char** argv) {
  TApplication::ProvideRuntimeFolder();
  TApplication LApplication(argc, argv);
  TTerminationSignals LTerminationSignals;
  auto* LMain = new QWidget;
  Ui::BaseForm LMainBase;
  LMainBase.setupUi(LMain);
  LMain->setObjectName(QString());  // as TBaseForm does: the window's own design names it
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
  LViewer->setObjectName(QString());
  Ui::LogEventActionsForm LViewerUi;
  LViewerUi.setupUi(LViewer);
  LViewer->setAttribute(Qt::WA_ShowWithoutActivating);
  LMain->move(LMain->property("designPosition").toPoint());
  LTerminationSignals.SetWindow(LMain);
  LMain->show();
  const int LExitCode = LApplication.exec();
  delete LMain;
  return LExitCode;
}
