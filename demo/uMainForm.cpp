#include "uMainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QShowEvent>
#include <QTableWidgetItem>
#include <QWindow>
#include <initializer_list>
#include <utility>

#include "uApplication.h"
#include "uLogEventActionsForm.h"
#include "uNumberTextForms.h"

TMainForm* MainForm = nullptr;

namespace {

// Texts travel between the controls and the store as the system's 8-bit encoding, which is Qt's
// local 8-bit encoding: UTF-8 here, the ANSI code page on Windows.
std::string ToStore(const QString& AText) {
  const QByteArray LBytes = AText.toLocal8Bit();
  return std::string(LBytes.constData(), static_cast<size_t>(LBytes.size()));
}
QString FromStore(const std::string& AText) {
  return QString::fromLocal8Bit(AText.data(), static_cast<qsizetype>(AText.size()));
}
std::string NameOf(const QObject* AControl) {
  return AControl->objectName().toStdString();
}

void Log(const std::string& AText) {
  if (LogEventActionsForm != nullptr) LogEventActionsForm->LogMessage(AText);
}

std::string ClassOf(const TConfigurator& ASender) {
  return ASender.ClassName();
}

// The block of an event: its name and the class of its sender, a line for each argument (its
// name and its value as a text), and its end.
void LogEvent(const std::string& AEvent, const TConfigurator& ASender,
              std::initializer_list<std::pair<const char*, std::string>> AArguments) {
  Log("Now in event [" + AEvent + "] from configuration object [" + ClassOf(ASender) + "].");
  for (const auto& [LName, LValue] : AArguments) Log(std::string(LName) + " : [" + LValue + "].");
  Log("Leaving event [" + AEvent + "]");
}

// The block of a section event: the parents as a path text and the section name.
void LogSectionEvent(const std::string& AEvent, TConfigurator& ASender, const TSectionList& AParentSections,
                     const std::string& ASectionName) {
  LogEvent(AEvent, ASender, {{"AParentSections", ListToSectionPath(AParentSections)}, {"ASectionName", ASectionName}});
}

// The block of a value event: a section event's lines, the value name and the value's argument.
void LogValueEvent(const std::string& AEvent, TConfigurator& ASender, const TSectionList& AParentSections,
                   const std::string& ASectionName, const std::string& AValueName, const char* AArgument,
                   int32_t AValue) {
  LogEvent(AEvent, ASender,
           {{"AParentSections", ListToSectionPath(AParentSections)},
            {"ASectionName", ASectionName},
            {"AValueName", AValueName},
            {AArgument, IntegerToText(AValue)}});
}

}  // namespace

TMainForm::TMainForm(QWidget* AOwner) : TBaseForm(AOwner) {
  setupUi(this);
  // Captions grow to fit their text, so that a font wider than the design's cuts none of them off.
  for (QWidget* LCaption : std::initializer_list<QWidget*>{Label1, Label2, Label3, Label4, Label6, CheckBox1})
    LCaption->resize(LCaption->sizeHint().expandedTo(LCaption->size()));
  PrepareGrid();
  // toggled, not clicked: the handler also runs when the state is set from code, as a load does.
  connect(CheckBox1, &QCheckBox::toggled, this, Guarded([this] { CheckBox1Click(CheckBox1); }));
  connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(Button1); }));
  connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(Button2); }));
  connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(Button3); }));
  // The viewer's own load is the store's first use; nothing is hooked yet, so it is not logged.
  LogEventActionsForm = TBaseForm::Create<TLogEventActionsForm>(this);
  // Hooked only now: every handler writes into the viewer.
  HookConfiguratorEvents();
}

TMainForm::~TMainForm() {
  // By now the viewer has saved (see TBaseForm::Destroy); no handler may outlive this window.
  UnhookConfiguratorEvents();
  if (::MainForm == this) ::MainForm = nullptr;
}

void TMainForm::PrepareGrid() {
  // The header is the grid's fixed row, where columns are resized by dragging; column 0 is its
  // fixed column: drawn like the header and left out of every selection.
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  StringGrid1->horizontalHeader()->setFixedHeight(StringGrid1->verticalHeader()->defaultSectionSize());
  for (int LRow = 0; LRow < StringGrid1->rowCount(); ++LRow) {
    auto* LCell = new QTableWidgetItem;
    LCell->setFlags(Qt::ItemIsEnabled);
    LCell->setBackground(palette().button());
    StringGrid1->setItem(LRow, 0, LCell);
  }
}

void TMainForm::HookConfiguratorEvents() {
  GetConfigurator().OnBeforeAddSection = [this](TConfigurator& Sender, TSectionList& AParentSections,
                                                std::string& ASectionName) {
    ConfiguratorBeforeAddSection(Sender, AParentSections, ASectionName);
  };
  GetConfigurator().OnBeforeHasSection = [this](TConfigurator& Sender, TSectionList& AParentSections,
                                                std::string& ASectionName) {
    ConfiguratorBeforeHasSection(Sender, AParentSections, ASectionName);
  };
  GetConfigurator().OnBeforeReadInteger = [this](TConfigurator& Sender, TSectionList& AParentSections,
                                                 std::string& ASectionName, std::string& AValueName,
                                                 int32_t& ADefaultValue) {
    ConfiguratorBeforeReadInteger(Sender, AParentSections, ASectionName, AValueName, ADefaultValue);
  };
  GetConfigurator().OnBeforeWriteInteger = [this](TConfigurator& Sender, TSectionList& AParentSections,
                                                  std::string& ASectionName, std::string& AValueName, int32_t& AValue) {
    ConfiguratorBeforeWriteInteger(Sender, AParentSections, ASectionName, AValueName, AValue);
  };
  GetConfigurator().OnAfterReadInteger = [this](TConfigurator& Sender, int32_t& AReadValue, int32_t ADefaultValue) {
    ConfiguratorAfterReadInteger(Sender, AReadValue, ADefaultValue);
  };
}

void TMainForm::UnhookConfiguratorEvents() {
  // Only an existing store can hold the hooks; asking for it here would create one.
  if (GlobalConfigurator == nullptr) return;
  GlobalConfigurator->OnBeforeAddSection = nullptr;
  GlobalConfigurator->OnBeforeHasSection = nullptr;
  GlobalConfigurator->OnBeforeReadInteger = nullptr;
  GlobalConfigurator->OnBeforeWriteInteger = nullptr;
  GlobalConfigurator->OnAfterReadInteger = nullptr;
}

std::string TMainForm::GridPath() const {
  return Name() + "," + NameOf(StringGrid1);
}

void TMainForm::LoadConfiguration() {
  TBaseForm::LoadConfiguration();
  const std::string LName = Name();
  GetConfigurator().AddSection(LName);
  Edit1->setText(FromStore(GetConfigurator().ReadString(LName, NameOf(Edit1), ToStore(Edit1->text()))));
  Edit2->setText(FromStore(
      IntegerToText(GetConfigurator().ReadInteger(LName, NameOf(Edit2), TextToInteger(ToStore(Edit2->text()), 0)))));
  DateTimePicker1->SetDateTime(GetConfigurator().ReadReal(LName, NameOf(DateTimePicker1), DateTimePicker1->DateTime()));
  // Runs CheckBox1Click when the state changes, which shows or hides the viewer.
  CheckBox1->setChecked(GetConfigurator().ReadBoolean(LName, NameOf(CheckBox1), CheckBox1->isChecked()));
  Edit3->setText(
      FromStore(RealToText(GetConfigurator().ReadReal(LName, NameOf(Edit3), TextToReal(ToStore(Edit3->text()), 0)))));
  const std::string LGridPath = GridPath();
  for (int LColumn = 0; LColumn < StringGrid1->columnCount(); ++LColumn) {
    StringGrid1->setColumnWidth(LColumn,
                                GetConfigurator().ReadInteger(LGridPath, "Columns", "Col" + IntegerToText(LColumn),
                                                              StringGrid1->columnWidth(LColumn)));
  }
}

void TMainForm::SaveConfiguration() {
  TBaseForm::SaveConfiguration();
  const std::string LName = Name();
  GetConfigurator().AddSection(LName);
  GetConfigurator().WriteString(LName, NameOf(Edit1), ToStore(Edit1->text()));
  // A text that is no number is stored as 0 and stays on screen as it is.
  GetConfigurator().WriteInteger(LName, NameOf(Edit2), TextToInteger(ToStore(Edit2->text()), 0));
  GetConfigurator().WriteReal(LName, NameOf(DateTimePicker1), DateTimePicker1->DateTime());
  GetConfigurator().WriteBoolean(LName, NameOf(CheckBox1), CheckBox1->isChecked());
  GetConfigurator().WriteReal(LName, NameOf(Edit3), TextToReal(ToStore(Edit3->text()), 0));
  const std::string LGridPath = GridPath();
  for (int LColumn = 0; LColumn < StringGrid1->columnCount(); ++LColumn) {
    GetConfigurator().WriteInteger(LGridPath, "Columns", "Col" + IntegerToText(LColumn),
                                   StringGrid1->columnWidth(LColumn));
  }
}

void TMainForm::CheckBox1Click(QObject*) {
  if (LogEventActionsForm != nullptr) LogEventActionsForm->setVisible(CheckBox1->isChecked());
}

void TMainForm::Button1Click(QObject*) {
  SaveConfiguration();
  LogEventActionsForm->SaveConfiguration();
}

void TMainForm::Button2Click(QObject*) {
  LogEventActionsForm->LogMessage(GetConfigurator().GetConfigurationText());
}

void TMainForm::Button3Click(QObject*) {
  LoadConfiguration();
  LogEventActionsForm->LoadConfiguration();
}

void TMainForm::ConfiguratorBeforeAddSection(TConfigurator& Sender, TSectionList& AParentSections,
                                             std::string& ASectionName) {
  LogSectionEvent("OnBeforeAddSection", Sender, AParentSections, ASectionName);
}

void TMainForm::ConfiguratorBeforeHasSection(TConfigurator& Sender, TSectionList& AParentSections,
                                             std::string& ASectionName) {
  LogSectionEvent("OnBeforeHasSection", Sender, AParentSections, ASectionName);
}

void TMainForm::ConfiguratorBeforeReadInteger(TConfigurator& Sender, TSectionList& AParentSections,
                                              std::string& ASectionName, std::string& AValueName,
                                              int32_t& ADefaultValue) {
  LogValueEvent("OnBeforeReadInteger", Sender, AParentSections, ASectionName, AValueName, "ADefaultValue",
                ADefaultValue);
}

void TMainForm::ConfiguratorBeforeWriteInteger(TConfigurator& Sender, TSectionList& AParentSections,
                                               std::string& ASectionName, std::string& AValueName, int32_t& AValue) {
  LogValueEvent("OnBeforeWriteInteger", Sender, AParentSections, ASectionName, AValueName, "AValue", AValue);
}

void TMainForm::ConfiguratorAfterReadInteger(TConfigurator& Sender, int32_t& AReadValue, int32_t ADefaultValue) {
  LogEvent("OnAfterReadInteger", Sender,
           {{"AReadValue", IntegerToText(AReadValue)}, {"ADefaultValue", IntegerToText(ADefaultValue)}});
}

void TMainForm::closeEvent(QCloseEvent* AEvent) {
  TBaseForm::closeEvent(AEvent);
  // Posted, like a quit message: the loop ends once the close has been handled.
  if (AEvent->isAccepted())
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TMainForm::showEvent(QShowEvent* AEvent) {
  TBaseForm::showEvent(AEvent);
  // Installed once: a second installation of the same filter only moves it to the front.
  if (QWindow* LWindow = windowHandle()) LWindow->installEventFilter(this);
  if (LogEventActionsForm != nullptr) LogEventActionsForm->Restore();
}

void TMainForm::changeEvent(QEvent* AEvent) {
  TBaseForm::changeEvent(AEvent);
  const bool LRestored = AEvent->type() == QEvent::WindowStateChange && !isMinimized();
  const bool LActivated = AEvent->type() == QEvent::ActivationChange && isActiveWindow();
  if ((LRestored || LActivated) && LogEventActionsForm != nullptr) LogEventActionsForm->Restore();
}

bool TMainForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AEvent->type() == QEvent::Expose && AWatched == windowHandle()) {
    // Back on screen after it was off it: the viewer comes back too.
    const bool LExposed = windowHandle()->isExposed();
    if (LExposed && !FExposed && LogEventActionsForm != nullptr) LogEventActionsForm->Restore();
    FExposed = LExposed;
  }
  return TBaseForm::eventFilter(AWatched, AEvent);
}
