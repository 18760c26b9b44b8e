// The demonstration's windows over the real back-ends, each store's file in a fresh folder: the
// exact start-up log of each program, the file after a first start, a restart that restores what
// was saved, and a malformed file at start-up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "DemoTestSupport.h"
#include "TestSupport.h"
#include "uApplication.h"
#include "uLogEventActionsForm.h"
#include "uMainForm.h"

#ifdef DEMO_TEST_INI
#include "uINIConfigurator.h"
#endif
#ifdef DEMO_TEST_XML
#include "uXMLConfigurator.h"
#endif

#if defined(DEMO_TEST_INI) || defined(DEMO_TEST_XML)

namespace {

// The store's file is named after this path, as it would be after the program's own.
std::string GModuleFileName;

// BackEnds fills this by position, so a new or moved field has to change there too; the fixture
// and the tests read it through GetParam.
struct TBackEnd {
  const char* Program;
  // Expected between the brackets of the "from configuration object [...]" lines.
  const char* ClassName;
  // Decides which log is expected, and also names the test instance.
  bool NestedSections;
  TConfiguratorClass Create;
  // How the file shows a top-level section.
  std::vector<std::string> SectionMarks;
};

// Test names and failure messages show the program, not the bytes of the case.
void PrintTo(const TBackEnd& ABackEnd, std::ostream* AStream) {
  *AStream << ABackEnd.Program;
}

#ifdef DEMO_TEST_INI
// Reads GModuleFileName when the store is created, not when the function is handed to
// ReplaceStore, because the signature has no room for a path.
TConfiguratorPtr CreateIni(const std::string& AFileExtension, char ADelimiter) {
  return TINIConfigurator::CreateForModule(AFileExtension, ADelimiter, GModuleFileName);
}
#endif
#ifdef DEMO_TEST_XML
TConfiguratorPtr CreateXml(const std::string& AFileExtension, char ADelimiter) {
  return TXMLConfigurator::CreateForModule(AFileExtension, ADelimiter, GModuleFileName);
}
#endif

// FFolder is destroyed with the fixture, after TearDown, so the folder object outlives the window
// and the store that use it.
class TDemoBackEndTest : public ::testing::TestWithParam<TBackEnd>, public DemoTest::TMainFormHolder {
protected:
  void SetUp() override {
    // Events still queued by an earlier test are delivered before this one has a store or a
    // window.
    QCoreApplication::sendPostedEvents();
    // Has to precede the first use of the store, which takes its path from here.
    GModuleFileName = FFolder.File(GetParam().Program);
    DemoTest::ReplaceStore(GetParam().Create);
  }
  void TearDown() override {
    // The window goes before its store, as in Restart.
    Stop();
    DemoTest::ReplaceStore(nullptr);
  }
  // A new store on the same file, as at the program's next start.
  void Restart() {
    // No test calls a save before Restart: the teardown of the window writes the values, so it
    // needs the old store still in place.
    Stop();
    // GModuleFileName is unchanged, so the new store opens the file just written.
    DemoTest::ReplaceStore(GetParam().Create);
    Start();
  }
  std::string ConfigFile() const { return GModuleFileName + ".config"; }

  TestSupport::TTempFolder FFolder;
};

TEST_P(TDemoBackEndTest, FirstStartLogsExactlyTheMainWindowsLoadAndCreatesBothSections) {
  const TBackEnd& LBackEnd = GetParam();
  // With a file already there, stored values would replace the design values that the expected log
  // is built from.
  ASSERT_FALSE(TestSupport::Exists(ConfigFile()));
  Start();
  const QStringList LLog = DemoTest::LogLines();
  ASSERT_GE(LLog.size(), 4);
  EXPECT_EQ(LLog.mid(0, 4), DemoTest::AddSectionBlock(LBackEnd.ClassName, "", "MainForm"));
  // Whole lists are compared, so an extra, missing or reordered line fails.
  EXPECT_EQ(LLog, DemoTest::ExpectedFirstLoadLog(LBackEnd.ClassName, LBackEnd.NestedSections));
  // The viewer's load must leave no trace in the log, although its section does reach the file, as
  // the marks below show.
  EXPECT_FALSE(LLog.join('\n').contains("LogEventActionsForm"));
  const std::string LFile = TestSupport::ReadFile(ConfigFile());
  for (const std::string& LMark : LBackEnd.SectionMarks) EXPECT_NE(LFile.find(LMark), std::string::npos) << LFile;
}

TEST_P(TDemoBackEndTest, ReadOfGridColumnZeroLogsItsBlocksInOrder) {
  const std::string LClass = GetParam().ClassName;
  Start();
  QStringList LExpected;
  LExpected << "Now in event [OnBeforeReadInteger] from configuration object [" + QString::fromStdString(LClass) + "]."
            << "AParentSections : [MainForm,StringGrid1]."
            << "ASectionName : [Columns]."
            << "AValueName : [Col0]."
            << "ADefaultValue : [64]."
            << "Leaving event [OnBeforeReadInteger]";
  // The value itself counts as a section here: "Columns" is added under "MainForm,StringGrid1",
  // then "Col0" under "MainForm,StringGrid1,Columns".
  if (GetParam().NestedSections) {
    // The XML back-end finds the value's element through two nested AddSection calls.
    LExpected += DemoTest::AddSectionBlock(LClass, "MainForm,StringGrid1", "Columns");
    LExpected += DemoTest::HasSectionBlock(LClass, "MainForm,StringGrid1", "Columns");
    LExpected += DemoTest::AddSectionBlock(LClass, "MainForm,StringGrid1,Columns", "Col0");
    LExpected += DemoTest::HasSectionBlock(LClass, "MainForm,StringGrid1,Columns", "Col0");
  }
  // Nothing is stored yet, so the value read equals the default, 64.
  LExpected << "Now in event [OnAfterReadInteger] from configuration object [" + QString::fromStdString(LClass) + "]."
            << "AReadValue : [64]."
            << "ADefaultValue : [64]."
            << "Leaving event [OnAfterReadInteger]";
  // Joined into one text, the blocks must follow each other without a foreign line between them,
  // but may stand anywhere in the log.
  const QString LLog = DemoTest::LogLines().join('\n');
  EXPECT_TRUE(LLog.contains(LExpected.join('\n'))) << LLog.toStdString();
  EXPECT_EQ(LLog.contains("OnBeforeHasSection"), GetParam().NestedSections);
}

TEST_P(TDemoBackEndTest, NextStartRestoresWhatWasSaved) {
  TMainForm* LForm = Start();
  LForm->Edit1->setText("hello world");
  LForm->Edit2->setText("-17");
  LForm->Edit3->setText("0.125");
  LForm->DateTimePicker1->setDate(QDate(2001, 1, 1));
  LForm->CheckBox1->setChecked(true);
  LForm->StringGrid1->setColumnWidth(4, 90);
  // Four different numbers, so that two swapped values would show.
  LForm->SetFormLeft(33);
  LForm->SetFormTop(44);
  LForm->SetFormWidth(640);
  LForm->SetFormHeight(480);
  LogEventActionsForm->SetFormLeft(5);
  // Taken before Restart, which destroys the window behind LForm; the later checks go through
  // FForm.
  const double LDateTime = LForm->DateTimePicker1->DateTime();

  Restart();
  // Every start's log begins with the main window's own section, never with the viewer's load.
  EXPECT_EQ(DemoTest::LogLines().mid(0, 4), DemoTest::AddSectionBlock(GetParam().ClassName, "", "MainForm"));
  EXPECT_EQ(FForm->Edit1->text(), "hello world");
  EXPECT_EQ(FForm->Edit2->text(), "-17");
  EXPECT_EQ(FForm->Edit3->text(), "0.125");
  EXPECT_EQ(FForm->DateTimePicker1->date(), QDate(2001, 1, 1));
  // The file keeps 15 significant digits.
  EXPECT_NEAR(FForm->DateTimePicker1->DateTime(), LDateTime, 1e-9);
  EXPECT_TRUE(FForm->CheckBox1->isChecked());
  // Nobody shows the viewer after the restart: the restored check box does.
  EXPECT_TRUE(LogEventActionsForm->isVisible());
  EXPECT_EQ(FForm->StringGrid1->columnWidth(4), 90);
  EXPECT_EQ(QRect(FForm->FormLeft(), FForm->FormTop(), FForm->FormWidth(), FForm->FormHeight()),
            QRect(33, 44, 640, 480));
  EXPECT_EQ(LogEventActionsForm->FormLeft(), 5);
}

// The enclosing condition requires at least one of the two macros, so the list is never empty.
std::vector<TBackEnd> BackEnds() {
  std::vector<TBackEnd> LBackEnds;
#ifdef DEMO_TEST_INI
  LBackEnds.push_back(
      {"configurator-ini", "TINIConfigurator", false, &CreateIni, {"[LogEventActionsForm]", "[MainForm]"}});
#endif
#ifdef DEMO_TEST_XML
  // The marks lack the closing ">", so an element with attributes matches too.
  LBackEnds.push_back(
      {"configurator-xml", "TXMLConfigurator", true, &CreateXml, {"<LogEventActionsForm", "<MainForm"}});
#endif
  return LBackEnds;
}

INSTANTIATE_TEST_SUITE_P(Programs, TDemoBackEndTest, ::testing::ValuesIn(BackEnds()),
                         [](const ::testing::TestParamInfo<TBackEnd>& AInfo) {
                           // Test names must be unique within the suite; a further back-end with
                           // the same flag would need another way to name it.
                           return std::string(AInfo.param.NestedSections ? "Xml" : "Ini");
                         });

#ifdef DEMO_TEST_XML
// Runs without the fixture, so it sets the path and drops the store itself.
TEST(TDemoXmlStartTest, MalformedFileEndsTheStartWithItsClassInTheErrorBoxAndCodeOne) {
  QCoreApplication::sendPostedEvents();
  TestSupport::TTempFolder LFolder;
  GModuleFileName = LFolder.File("configurator-xml");
  // MainForm is opened but not closed before the root element ends, so the text is not
  // well-formed.
  const std::string LMalformed = "<configurator-xml><MainForm></configurator-xml>";
  TestSupport::WriteFile(GModuleFileName + ".config", LMalformed);
  DemoTest::ReplaceStore(&CreateXml);
  // Neither success nor the expected 1, so an exit code that was not assigned is noticed.
  int LExitCode = -1;
  // Run goes inside the capture because its message box waits for an answer, which the capture
  // gives with OK. The cast is unchecked: the test program's application object must be a
  // TApplication.
  const auto LBoxes = DemoTest::CaptureMessageBoxes([&] { LExitCode = static_cast<TApplication*>(qApp)->Run(); });
  // Done before the checks, since a failing ASSERT leaves the test at once and would keep this
  // store for the next one.
  DemoTest::ReplaceStore(nullptr);
  EXPECT_EQ(LExitCode, 1);
  // Stops here unless there is exactly one box, as the next lines index the first.
  ASSERT_EQ(LBoxes.size(), 1u);
  EXPECT_EQ(LBoxes[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(LBoxes[0].Text.contains("EDOMParseError")) << LBoxes[0].Text.toStdString();
  EXPECT_EQ(MainForm, nullptr);
  // A failed start must leave the user's file as it was, byte for byte.
  EXPECT_EQ(TestSupport::ReadFile(GModuleFileName + ".config"), LMalformed);
}
#endif

}  // namespace

#endif
