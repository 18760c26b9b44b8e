/*
 * Drops the demo's global configurator between tests, reads or records what the log viewer shows,
 * closes message boxes that would block a test, and builds the log text a test expects. Shown and
 * expected logs both end up as lists of lines without time stamps, so they compare directly.
 * TExpectedLog strings the block functions together in the order of the events, and one flag set
 * at construction decides whether each section step adds further blocks.
 */
#include "DemoTestSupport.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTimer>

#include "uLogEventActionsForm.h"

namespace DemoTest {

// Outermost section first, the order in which NestedSections extends a parent list.
const TSectionList KGridPath{"MainForm", "StringGrid1"};

// Creates no new configurator: the pointer stays null, and only the class for a later one is set.
void ReplaceStore(TConfiguratorClass AClass) {
  TConfigurator::Destroy(GlobalConfigurator);
  GlobalConfigurator = nullptr;
  ConfiguratorClass = AClass;
}

QStringList WithoutStamps(const QString& ALogText) {
  static const QRegularExpression LStamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}.\\d{2}.\\d{2}\\.\\d{3} = "));
  QStringList LLines = ALogText.split(QLatin1Char('\n'));
  for (QString& LLine : LLines) LLine.remove(LStamp);
  return LLines;
}

QStringList LogLines() {
  // A viewer that does not exist gives the same empty list as an empty log.
  if (::LogEventActionsForm == nullptr) return {};
  const QString LText = ::LogEventActionsForm->LogBox()->toPlainText();
  // Splitting an empty text would yield one empty line instead of none.
  return LText.isEmpty() ? QStringList() : WithoutStamps(LText);
}

TLogRecorder::TLogRecorder(TLogEventActionsForm& AViewer) {
  QPlainTextEdit* LBox = AViewer.LogBox();
  // An empty document still has one block; counting it would make the recorder skip the first
  // entry.
  const auto LLineCount = [LBox] { return LBox->document()->isEmpty() ? 0 : LBox->document()->blockCount(); };
  // Lines already in the box are left out of the record.
  FRecorded = LLineCount();
  // Entries reach the box one by one, or several at once from a hidden viewer; lines are only ever added.
  FConnection = QObject::connect(LBox, &QPlainTextEdit::textChanged, [this, LBox, LLineCount] {
    // FRecorded is the zero-based number of the next block to copy: at 3 with a count of 5, blocks
    // 3 and 4 are added. A change that adds no line copies nothing.
    for (const int LCount = LLineCount(); FRecorded < LCount; ++FRecorded)
      FLines += WithoutStamps(LBox->document()->findBlockByNumber(FRecorded).text());
  });
}

TLogRecorder::~TLogRecorder() {
  // The lambda holds this recorder's address, so a box that outlives it must not call it any more.
  QObject::disconnect(FConnection);
}

QStringList TLogRecorder::Lines() const {
  return FLines;
}

std::vector<TErrorBox> CaptureMessageBoxes(const std::function<void()>& ABody) {
  std::vector<TErrorBox> LBoxes;
  // A modal box runs its own event loop, in which this timer closes it again.
  QTimer LCloser;
  LCloser.setInterval(5);
  QObject::connect(&LCloser, &QTimer::timeout, [&LBoxes] {
    for (QWidget* LWidget : QApplication::topLevelWidgets()) {
      auto* LBox = qobject_cast<QMessageBox*>(LWidget);
      // A box already closed can linger among the top-level widgets; skipping hidden ones avoids
      // recording it twice.
      if (LBox == nullptr || !LBox->isVisible()) continue;
      // Copied before the box closes, since its owner may destroy it afterwards.
      LBoxes.push_back({LBox->windowTitle(), LBox->text(), LBox->icon()});
      LBox->done(QMessageBox::Ok);
    }
  });
  LCloser.start();
  // Only boxes shown while the body runs are caught, because the timer ends with this function.
  ABody();
  return LBoxes;
}

namespace {

QStringList Strings(std::initializer_list<std::string> ALines) {
  QStringList LLines;
  for (const std::string& LLine : ALines) LLines << QString::fromStdString(LLine);
  return LLines;
}

std::string Text(int AValue) {
  return std::to_string(AValue);
}

}  // namespace

QStringList AddSectionBlock(const std::string& AClass, const std::string& AParents, const std::string& ASection) {
  return Strings({"Now in event [OnBeforeAddSection] from configuration object [" + AClass + "].",
                  "AParentSections : [" + AParents + "].", "ASectionName : [" + ASection + "].",
                  "Leaving event [OnBeforeAddSection]"});
}

QStringList HasSectionBlock(const std::string& AClass, const std::string& AParents, const std::string& ASection) {
  return Strings({"Now in event [OnBeforeHasSection] from configuration object [" + AClass + "].",
                  "AParentSections : [" + AParents + "].", "ASectionName : [" + ASection + "].",
                  "Leaving event [OnBeforeHasSection]"});
}

QStringList BeforeReadIntegerBlock(const std::string& AClass, const std::string& AParents, const std::string& ASection,
                                   const std::string& AValueName, int ADefault) {
  return Strings({"Now in event [OnBeforeReadInteger] from configuration object [" + AClass + "].",
                  "AParentSections : [" + AParents + "].", "ASectionName : [" + ASection + "].",
                  "AValueName : [" + AValueName + "].", "ADefaultValue : [" + Text(ADefault) + "].",
                  "Leaving event [OnBeforeReadInteger]"});
}

QStringList BeforeWriteIntegerBlock(const std::string& AClass, const std::string& AParents, const std::string& ASection,
                                    const std::string& AValueName, int AValue) {
  return Strings({"Now in event [OnBeforeWriteInteger] from configuration object [" + AClass + "].",
                  "AParentSections : [" + AParents + "].", "ASectionName : [" + ASection + "].",
                  "AValueName : [" + AValueName + "].", "AValue : [" + Text(AValue) + "].",
                  "Leaving event [OnBeforeWriteInteger]"});
}

// Names neither section nor value, so only its place after the matching "before" block ties it to
// a read.
QStringList AfterReadIntegerBlock(const std::string& AClass, int ARead, int ADefault) {
  return Strings({"Now in event [OnAfterReadInteger] from configuration object [" + AClass + "].",
                  "AReadValue : [" + Text(ARead) + "].", "ADefaultValue : [" + Text(ADefault) + "].",
                  "Leaving event [OnAfterReadInteger]"});
}

TExpectedLog::TExpectedLog(std::string AClass, bool ANestedSections)
    : FClass(std::move(AClass)), FNestedSections(ANestedSections) {}

// Adds four lines, or eight with nested sections.
void TExpectedLog::AddSection(const TSectionList& AParents, const std::string& ASection) {
  FLines += AddSectionBlock(FClass, ListToSectionPath(AParents), ASection);
  // The XML back-end looks for the section through HasSection before it appends it.
  if (FNestedSections) FLines += HasSectionBlock(FClass, ListToSectionPath(AParents), ASection);
}

// With the flag set, the value counts as a section of its own: Col0 in Columns under KGridPath
// gives Columns below MainForm and StringGrid1, then Col0 below all three.
void TExpectedLog::NestedSections(const TSectionList& AParents, const std::string& ASection,
                                  const std::string& AValueName) {
  if (!FNestedSections) return;
  AddSection(AParents, ASection);
  TSectionList LInner = AParents;
  LInner.push_back(ASection);
  AddSection(LInner, AValueName);
}

// The section blocks fall between the two events: 6 + 4 lines, or 6 + 16 + 4 with nested sections.
void TExpectedLog::ReadInteger(const TSectionList& AParents, const std::string& ASection, const std::string& AValueName,
                               int ADefault, int ARead) {
  FLines += BeforeReadIntegerBlock(FClass, ListToSectionPath(AParents), ASection, AValueName, ADefault);
  NestedSections(AParents, ASection, AValueName);
  FLines += AfterReadIntegerBlock(FClass, ARead, ADefault);
}

// Unlike a read, a write expects no closing "after" block.
void TExpectedLog::WriteInteger(const TSectionList& AParents, const std::string& ASection,
                                const std::string& AValueName, int AValue) {
  FLines += BeforeWriteIntegerBlock(FClass, ListToSectionPath(AParents), ASection, AValueName, AValue);
  NestedSections(AParents, ASection, AValueName);
}

// For values without integer events: they leave section blocks, or nothing at all when the flag is
// off.
void TExpectedLog::OtherValue(const TSectionList& AParents, const std::string& ASection,
                              const std::string& AValueName) {
  NestedSections(AParents, ASection, AValueName);
}

// The log of the main window's load over a store that holds nothing, with the design values.
QStringList ExpectedFirstLoadLog(const std::string& AClass, bool ANestedSections) {
  // The order of these calls is part of the expectation, including MainForm being added twice. In
  // all they give 108 lines, or 340 with nested sections.
  TExpectedLog LLog(AClass, ANestedSections);
  LLog.AddSection({}, "MainForm");
  LLog.ReadInteger({}, "MainForm", "Left", 410, 410);
  LLog.ReadInteger({}, "MainForm", "Top", 208, 208);
  LLog.ReadInteger({}, "MainForm", "Width", 490, 490);
  LLog.ReadInteger({}, "MainForm", "Height", 335, 335);
  LLog.AddSection({}, "MainForm");
  LLog.OtherValue({}, "MainForm", "Edit1");
  LLog.ReadInteger({}, "MainForm", "Edit2", 0, 0);
  LLog.OtherValue({}, "MainForm", "DateTimePicker1");
  LLog.OtherValue({}, "MainForm", "CheckBox1");
  LLog.OtherValue({}, "MainForm", "Edit3");
  for (int LColumn = 0; LColumn < 5; ++LColumn)
    LLog.ReadInteger(KGridPath, "Columns", "Col" + std::to_string(LColumn), 64, 64);
  return LLog.Lines();
}

}  // namespace DemoTest
