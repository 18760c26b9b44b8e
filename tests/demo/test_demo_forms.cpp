// The demonstration's windows over an in-memory store: start-up values and log, saving and
// reloading, the check box and the viewer, geometry, shut-down order, and failures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "DemoTestSupport.h"
#include "uApplication.h"
#include "uLogEventActionsForm.h"
#include "uMainForm.h"
#include "uMemoryConfigurator.h"
#include "uNumberTextForms.h"

using DemoTest::TExpectedLog;

// Failure messages show a rectangle as left, top, width and height.
static void PrintTo(const QRect& ARect, std::ostream* AStream) {
  *AStream << ARect.x() << "," << ARect.y() << " " << ARect.width() << "x" << ARect.height();
}

namespace {

// The name under which the store's events appear in the log; it is passed to the builders of
// expected log lines and belongs to the class that SetUp installs as the store.
const char* const KClass = "TMemoryConfigurator";
using DemoTest::KGridPath;

// Each test runs the windows against a store kept in static members. A test may put values in with
// Store, then calls Start, works the controls, and looks at the result with Stored or StoredAs.
// The values belong to no window and no store object, so they can still be read after Stop has
// shut the windows down, which is how the saves at shut-down are checked.
class TDemoFormsTest : public ::testing::Test, public DemoTest::TMainFormHolder {
protected:
  void SetUp() override {
    // Whatever an earlier test left queued (a posted end of the loop) must not reach this one.
    QCoreApplication::sendPostedEvents();
    // The values and the failure switches are static, and some tests end with FailOn still set.
    // Clearing comes before the store is installed, so a test starts with an empty store that
    // refuses nothing.
    TMemoryConfigurator::Reset();
    DemoTest::ReplaceStore(&TMemoryConfigurator::Create);
    // The separator is shared by the whole process and other tests change it. Real texts such as
    // "2.50" are numbers here only while it is a point.
    SetDecimalSeparator('.');
  }
  // The windows save themselves as they go, so they are stopped while the store is still in place;
  // the other way round that save would miss the store under test. Many tests have already called
  // Stop, or never called Start, and come through here as well.
  void TearDown() override {
    Stop();
    DemoTest::ReplaceStore(nullptr);
  }

  // Gives nullptr for a key that was never written, which is how tests prove that a save stopped
  // before reaching it. The pointer leads into the static map, so use it at once and not across a
  // Reset.
  static const TMemoryConfigurator::TValue* Stored(const std::string& AKey) {
    const auto LFound = TMemoryConfigurator::Values().find(AKey);
    return LFound == TMemoryConfigurator::Values().end() ? nullptr : &LFound->second;
  }
  // Throws when the key is missing or holds another type, and the test then fails with the key's
  // name where a default value could pass unnoticed. There is no conversion: an integer stored
  // where a double is asked for counts as not stored.
  template <class K>
  static K StoredAs(const std::string& AKey) {
    const TMemoryConfigurator::TValue* LValue = Stored(AKey);
    if (LValue == nullptr || !std::holds_alternative<K>(*LValue)) throw std::runtime_error("not stored: " + AKey);
    return std::get<K>(*LValue);
  }
  // Call it before Start or before a reload, since the windows see the value only when they next
  // read. A value already under the key is replaced.
  static void Store(const std::string& AKey, TMemoryConfigurator::TValue AValue) {
    TMemoryConfigurator::Values()[AKey] = std::move(AValue);
  }
};

TEST_F(TDemoFormsTest, FirstStartShowsTheDesignValuesAndLogsOnlyTheMainWindowsLoad) {
  TMainForm* LForm = Start();
  EXPECT_EQ(LForm->Edit1->text(), "Edit1");
  // The design texts of the number boxes are no numbers, so they read as 0.
  EXPECT_EQ(LForm->Edit2->text(), "0");
  EXPECT_EQ(LForm->Edit3->text(), "0");
  EXPECT_EQ(LForm->DateTimePicker1->date(), QDate(2011, 11, 19));
  // The whole part counts days from 30 December 1899, so 40866 is 19 November 2011. The fraction
  // is the time of day: 0.6819596412 of 86400 seconds is 58921.313 seconds, or 16:22:01.313. The
  // box shows only the date, so the fraction has to be checked apart from it.
  EXPECT_EQ(LForm->DateTimePicker1->DateTime(), 40866.6819596412);
  EXPECT_FALSE(LForm->CheckBox1->isChecked());
  ASSERT_NE(LogEventActionsForm, nullptr);
  EXPECT_FALSE(LogEventActionsForm->isVisible());
  ASSERT_EQ(LForm->StringGrid1->columnCount(), 5);
  for (int LColumn = 0; LColumn < 5; ++LColumn) EXPECT_EQ(LForm->StringGrid1->columnWidth(LColumn), 64) << LColumn;
  EXPECT_EQ(QRect(LForm->FormLeft(), LForm->FormTop(), LForm->FormWidth(), LForm->FormHeight()),
            QRect(410, 208, 490, 335));
  EXPECT_EQ(QRect(LogEventActionsForm->FormLeft(), LogEventActionsForm->FormTop(), LogEventActionsForm->FormWidth(),
                  LogEventActionsForm->FormHeight()),
            QRect(711, 303, 551, 346));
  EXPECT_EQ(LForm->windowTitle(), "MainForm");
  EXPECT_EQ(LogEventActionsForm->windowTitle(), "Custom Event Viewer");
  // Nothing has been saved yet: both sections come from the loads alone, which add their section
  // before they read from it.
  EXPECT_EQ(TMemoryConfigurator::Sections(), (std::set<std::string>{"LogEventActionsForm", "MainForm"}));

  const QStringList LLog = DemoTest::LogLines();
  ASSERT_GE(LLog.size(), 4);
  // The opening block is compared by itself first, so a wrong class or section name shows up in
  // four lines before the whole log is compared.
  EXPECT_EQ(LLog.mid(0, 4), DemoTest::AddSectionBlock(KClass, "", "MainForm"));
  EXPECT_EQ(LLog, DemoTest::ExpectedFirstLoadLog(KClass, false));
}

// The test goes round in three steps: set values and save with Button1, change them to something
// else, then reload with Button3. The middle step matters, because without it the last
// expectations would hold even if the reload did nothing.
TEST_F(TDemoFormsTest, SaveStoresEveryValueUnderItsNameAndReloadRestoresIt) {
  TMainForm* LForm = Start();
  LForm->Edit1->setText("hello world");
  LForm->Edit2->setText("42");
  LForm->Edit3->setText("2.50");
  // Picking a date keeps the time of day that the picker holds.
  LForm->DateTimePicker1->setDate(QDate(2020, 2, 29));
  LForm->StringGrid1->setColumnWidth(0, 30);
  LForm->StringGrid1->setColumnWidth(3, 100);
  LForm->SetFormLeft(50);
  LForm->SetFormWidth(600);
  LForm->Button1->click();

  EXPECT_EQ(StoredAs<std::string>("MainForm/Edit1"), "hello world");
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Edit2"), 42);
  EXPECT_EQ(StoredAs<double>("MainForm/Edit3"), 2.5);
  // Day 43890 is 29 February 2020, and the fraction is the one from the design value. Putting a
  // new day to an old fraction may round in the last bits, hence the tolerance of 1e-9 days, which
  // is less than a tenth of a millisecond.
  EXPECT_NEAR(StoredAs<double>("MainForm/DateTimePicker1"), 43890.6819596412, 1e-9);
  EXPECT_EQ(StoredAs<bool>("MainForm/CheckBox1"), false);
  EXPECT_EQ(StoredAs<int32_t>("MainForm/StringGrid1/Columns/Col0"), 30);
  EXPECT_EQ(StoredAs<int32_t>("MainForm/StringGrid1/Columns/Col3"), 100);
  // Column 4 was not touched, yet it is written too: a save stores the widths as they are and not
  // just the changed ones.
  EXPECT_EQ(StoredAs<int32_t>("MainForm/StringGrid1/Columns/Col4"), 64);
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Left"), 50);
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Top"), 208);
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Width"), 600);
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Height"), 335);
  // "Save Configurations" also saves the viewer's geometry.
  EXPECT_EQ(StoredAs<int32_t>("LogEventActionsForm/Left"), 711);
  EXPECT_EQ(StoredAs<int32_t>("LogEventActionsForm/Height"), 346);

  LForm->Edit1->setText("changed");
  LForm->Edit2->setText("7");
  LForm->Edit3->setText("9");
  LForm->DateTimePicker1->SetDateTime(1);
  LForm->StringGrid1->setColumnWidth(3, 20);
  LForm->SetFormLeft(300);
  // The viewer is moved as well, to show that Button3 reloads both windows and not just the one it
  // sits on.
  LogEventActionsForm->SetFormTop(10);
  LForm->Button3->click();

  EXPECT_EQ(LForm->Edit1->text(), "hello world");
  EXPECT_EQ(LForm->Edit2->text(), "42");
  // The number is stored, not the text, so the trailing zero of "2.50" does not come back.
  EXPECT_EQ(LForm->Edit3->text(), "2.5");
  EXPECT_EQ(LForm->DateTimePicker1->date(), QDate(2020, 2, 29));
  // Exact equality is right here, unlike after the save: the stored double goes into the picker
  // and comes out again with no arithmetic on it.
  EXPECT_EQ(LForm->DateTimePicker1->DateTime(), StoredAs<double>("MainForm/DateTimePicker1"));
  EXPECT_EQ(LForm->StringGrid1->columnWidth(0), 30);
  EXPECT_EQ(LForm->StringGrid1->columnWidth(3), 100);
  EXPECT_EQ(QRect(LForm->FormLeft(), LForm->FormTop(), LForm->FormWidth(), LForm->FormHeight()),
            QRect(50, 208, 600, 335));
  EXPECT_EQ(LogEventActionsForm->FormTop(), 303);
}

// One row for the two number boxes: the text typed, the number a save must store for it, and the
// text a reload must show. The two texts differ wherever the typed form is not the one the program
// writes itself.
struct TNumberTextCase {
  const char* Edit2;
  int32_t StoredEdit2;
  const char* ShownEdit2;
  const char* Edit3;
  double StoredEdit3;
  const char* ShownEdit3;
};

// The test framework finds this by the argument's type and uses it to describe a failing case;
// without it the struct would be printed as raw bytes.
void PrintTo(const TNumberTextCase& ACase, std::ostream* AStream) {
  *AStream << "Edit2 \"" << ACase.Edit2 << "\", Edit3 \"" << ACase.Edit3 << "\"";
}

class TNumberTextTest : public TDemoFormsTest, public ::testing::WithParamInterface<TNumberTextCase> {};

// The save is checked before the reload because both touch the boxes: after Button1 the typed text
// must still stand, and only Button3 may replace it with the form made from the stored number.
TEST_P(TNumberTextTest, EditTextsTravelThroughTheNumberTextForms) {
  const TNumberTextCase& LCase = GetParam();
  TMainForm* LForm = Start();
  LForm->Edit2->setText(LCase.Edit2);
  LForm->Edit3->setText(LCase.Edit3);
  LForm->Button1->click();
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Edit2"), LCase.StoredEdit2);
  EXPECT_EQ(StoredAs<double>("MainForm/Edit3"), LCase.StoredEdit3);
  // A save leaves the boxes as they are, also when their text is no number.
  EXPECT_EQ(LForm->Edit2->text(), LCase.Edit2);
  EXPECT_EQ(LForm->Edit3->text(), LCase.Edit3);
  LForm->Button3->click();
  EXPECT_EQ(LForm->Edit2->text(), LCase.ShownEdit2);
  EXPECT_EQ(LForm->Edit3->text(), LCase.ShownEdit3);
}

// The rows cover the edges of both readings. A leading blank is accepted and "$FF" is read as
// hexadecimal 255. "2147483648" is one more than an int32_t holds and becomes 0, while
// "-2147483648" just fits. "3,5" is no number while the separator is a point. Small reals come
// back with an exponent, so -0.00000025 is shown as "-2.5E-7".
INSTANTIATE_TEST_SUITE_P(Texts, TNumberTextTest,
                         ::testing::Values(TNumberTextCase{"abc", 0, "0", "x1", 0, "0"},
                                           TNumberTextCase{" 42", 42, "42", "2.50", 2.5, "2.5"},
                                           TNumberTextCase{"$FF", 255, "255", "1e-5", 1e-5, "1E-5"},
                                           TNumberTextCase{"2147483648", 0, "0", "3,5", 0, "0"},
                                           TNumberTextCase{"-2147483648", INT32_MIN, "-2147483648", "-0.00000025",
                                                           -2.5e-7, "-2.5E-7"}));

TEST_F(TDemoFormsTest, RealTextsFollowTheDecimalSeparatorInForce) {
  TMainForm* LForm = Start();
  // Changed after Start, so the windows must look the separator up at each conversion and not keep
  // the one they were loaded with. The same "3,5" reads as 0 while the separator is a point.
  SetDecimalSeparator(',');
  LForm->Edit3->setText("3,5");
  LForm->Button1->click();
  EXPECT_EQ(StoredAs<double>("MainForm/Edit3"), 3.5);
  LForm->Button3->click();
  EXPECT_EQ(LForm->Edit3->text(), "3,5");
}

TEST_F(TDemoFormsTest, StoredCheckBoxShowsTheViewerDuringStartUpAndReloadShowsItAgain) {
  // The check box decides whether the viewer is visible, so a stored true has to bring the viewer
  // up as soon as the load sets the box.
  Store("MainForm/CheckBox1", true);
  TMainForm* LForm = Start();
  EXPECT_TRUE(LForm->CheckBox1->isChecked());
  ASSERT_NE(LogEventActionsForm, nullptr);
  EXPECT_TRUE(LogEventActionsForm->isVisible());
  // The viewer came up during the load, before the main window is shown.
  EXPECT_FALSE(LForm->isVisible());

  // The click clears the box and hides the viewer, but nothing is saved, so the store still holds
  // true. The reload therefore sets the box again, and that change shows the viewer once more.
  LForm->CheckBox1->click();
  EXPECT_FALSE(LogEventActionsForm->isVisible());
  LForm->Button3->click();
  EXPECT_TRUE(LForm->CheckBox1->isChecked());
  EXPECT_TRUE(LogEventActionsForm->isVisible());
}

TEST_F(TDemoFormsTest, DisplayConfigurationsLogsTheTextWithoutShowingTheViewer) {
  TMainForm* LForm = Start();
  // The load has already filled the log, so the number of lines so far marks where the new text
  // begins. The same number is used below for the raw text of the box, which has the same lines
  // with their stamps.
  const qsizetype LBefore = DemoTest::LogLines().size();
  LForm->Button2->click();
  EXPECT_FALSE(LogEventActionsForm->isVisible());
  const QStringList LAdded = DemoTest::LogLines().mid(LBefore);
  // One entry: the first line stamped, the further lines as they come.
  const QStringList LExpected =
      QString::fromStdString(GlobalConfigurator->GetConfigurationText()).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(LExpected.isEmpty());
  // Just the leading lines are compared, so empty lines after the text make no difference.
  EXPECT_EQ(LAdded.mid(0, LExpected.size()), LExpected);
  const QString LLast = LogEventActionsForm->LogBox()->toPlainText().split('\n').mid(LBefore).join('\n');
  // Each entry puts " = " after its stamp, so finding it once in the raw text means one entry was
  // made for the whole text and not one for each line. This relies on the configuration text
  // having no " = " of its own.
  EXPECT_EQ(LLast.count(QRegularExpression(" = ")), 1) << LLast.toStdString();
}

// The main window's smallest size is also its design size, 490 by 335. A stored 100 by 50 is
// raised to that, while the position 20, 30 is taken as it stands.
TEST_F(TDemoFormsTest, GeometryBelowTheMinimumSizeIsRaisedToIt) {
  Store("MainForm/Left", 20);
  Store("MainForm/Top", 30);
  Store("MainForm/Width", 100);
  Store("MainForm/Height", 50);
  Store("LogEventActionsForm/Width", 200);
  TMainForm* LForm = Start();
  EXPECT_EQ(QRect(LForm->FormLeft(), LForm->FormTop(), LForm->FormWidth(), LForm->FormHeight()),
            QRect(20, 30, 490, 335));
  // The viewer has no minimum size.
  EXPECT_EQ(LogEventActionsForm->FormWidth(), 200);
  // The load logs the defaults it read with: each value was applied before the next was read.
  const QStringList LLog = DemoTest::LogLines();
  EXPECT_TRUE(
      LLog.join('\n').contains(DemoTest::BeforeReadIntegerBlock(KClass, "", "MainForm", "Height", 335).join('\n')));
  // The block says that 100 was read where 490 was offered as the default, so the log shows the
  // stored number and not the raised one.
  EXPECT_TRUE(LLog.join('\n').contains(DemoTest::AfterReadIntegerBlock(KClass, 100, 490).join('\n')));
}

TEST_F(TDemoFormsTest, ShutDownSavesTheMainWindowFirstAndThenTheViewerIntoItsOwnLog) {
  Start();
  FForm->StringGrid1->setColumnWidth(1, 80);
  ASSERT_NE(LogEventActionsForm, nullptr);
  // Stop destroys the viewer together with its box, so the shut-down entries have to be collected
  // by something that attaches before and lives on after it.
  DemoTest::TLogRecorder LRecorder(*LogEventActionsForm);
  Stop();

  // The order is part of what is checked: the main window's geometry, then its values and column
  // widths, then the viewer's geometry. Only added sections and written integers leave entries
  // here; the texts of Edit1 and Edit3 are saved too but do not appear.
  TExpectedLog LExpected(KClass, false);
  LExpected.AddSection({}, "MainForm");
  LExpected.WriteInteger({}, "MainForm", "Left", 410);
  LExpected.WriteInteger({}, "MainForm", "Top", 208);
  LExpected.WriteInteger({}, "MainForm", "Width", 490);
  LExpected.WriteInteger({}, "MainForm", "Height", 335);
  LExpected.AddSection({}, "MainForm");
  LExpected.WriteInteger({}, "MainForm", "Edit2", 0);
  for (int LColumn = 0; LColumn < 5; ++LColumn)
    LExpected.WriteInteger(KGridPath, "Columns", "Col" + std::to_string(LColumn), LColumn == 1 ? 80 : 64);
  LExpected.AddSection({}, "LogEventActionsForm");
  LExpected.WriteInteger({}, "LogEventActionsForm", "Left", 711);
  LExpected.WriteInteger({}, "LogEventActionsForm", "Top", 303);
  LExpected.WriteInteger({}, "LogEventActionsForm", "Width", 551);
  LExpected.WriteInteger({}, "LogEventActionsForm", "Height", 346);
  EXPECT_EQ(LRecorder.Lines(), LExpected.Lines());
  // The destroyed viewer must also clear the global pointer, which other tests and the windows use
  // to tell whether it exists.
  EXPECT_EQ(LogEventActionsForm, nullptr);
  // Nothing that the windows hooked outlives them.
  EXPECT_FALSE(GlobalConfigurator->OnBeforeAddSection);
  EXPECT_FALSE(GlobalConfigurator->OnAfterReadInteger);
}

TEST_F(TDemoFormsTest, ShowingTheWindowsKeepsTheirStoredOuterGeometry) {
  const auto LOuter = [](const TBaseForm& AForm) {
    return QRect(AForm.FormLeft(), AForm.FormTop(), AForm.FormWidth(), AForm.FormHeight());
  };
  // The platform reports each window's frame once the window exists; either window may come first,
  // and showing the viewer first brings the main window's into being too.
  for (const bool LViewerFirst : {false, true}) {
    SCOPED_TRACE(LViewerFirst ? "viewer first" : "main window first");
    // Stored anew in each round, since the first round's Stop has written to the same keys.
    Store("MainForm/Left", 33);
    Store("MainForm/Top", 44);
    Store("MainForm/Width", 640);
    Store("MainForm/Height", 480);
    // This value sets the order. With true the load itself shows the viewer before the main
    // window; with false the viewer stays hidden until the box is checked below, after the main
    // window is shown.
    Store("MainForm/CheckBox1", LViewerFirst);
    Store("LogEventActionsForm/Left", 5);
    Store("LogEventActionsForm/Top", 6);
    Store("LogEventActionsForm/Width", 300);
    Store("LogEventActionsForm/Height", 200);
    TMainForm* LForm = Start();
    EXPECT_EQ(LOuter(*LForm), QRect(33, 44, 640, 480));
    EXPECT_EQ(LOuter(*LogEventActionsForm), QRect(5, 6, 300, 200));
    LForm->show();
    LForm->CheckBox1->setChecked(true);
    // Frame sizes reach the windows as events, so the geometry is compared once before they are
    // handled and once after. A frame added to the stored size, or taken off it, would show as a
    // difference between the two.
    QCoreApplication::processEvents();
    EXPECT_EQ(LOuter(*LForm), QRect(33, 44, 640, 480));
    EXPECT_EQ(LOuter(*LogEventActionsForm), QRect(5, 6, 300, 200));
    // Saving closes the circle: a shift of a few pixels in each run would make the windows creep
    // across the screen from one start to the next.
    Stop();
    EXPECT_EQ(StoredAs<int32_t>("MainForm/Left"), 33);
    EXPECT_EQ(StoredAs<int32_t>("MainForm/Height"), 480);
    EXPECT_EQ(StoredAs<int32_t>("LogEventActionsForm/Top"), 6);
    EXPECT_EQ(StoredAs<int32_t>("LogEventActionsForm/Width"), 300);
  }
}

TEST_F(TDemoFormsTest, GeometryOffTheScreenComesWhollyOntoItAndIsSavedAsTheWindowHasIt) {
  const QRect LArea = QGuiApplication::primaryScreen()->availableGeometry();
  const int LRight = LArea.x() + LArea.width();
  const int LBottom = LArea.y() + LArea.height();
  struct TCase {
    const char* Section;
    QRect Stored;    // left, top, width, height as the store holds them
    QRect Expected;  // where the window comes up
  } LCases[] = {
      // Wholly on the screen against its right and bottom edges: the window stays, though its
      // left edge and top were applied while it still had the design's larger size.
      {"LogEventActionsForm", QRect(LRight - 300, LBottom - 200, 300, 200),
       QRect(LRight - 300, LBottom - 200, 300, 200)},
      // Moved only as far as all of the frame needs, its title bar on the screen or not.
      {"LogEventActionsForm", QRect(LRight - 100, 50, 300, 200), QRect(LRight - 300, 50, 300, 200)},
      {"LogEventActionsForm", QRect(100, LBottom - 50, 300, 200), QRect(100, LBottom - 200, 300, 200)},
      {"LogEventActionsForm", QRect(LRight + 500, 50, 300, 200), QRect(LRight - 300, 50, 300, 200)},
      {"LogEventActionsForm", QRect(100, LArea.y() - 5, 300, 200), QRect(100, LArea.y(), 300, 200)},
      {"LogEventActionsForm", QRect(-3000, -3000, 300, 200), QRect(LArea.x(), LArea.y(), 300, 200)},
      // No larger than the screen's area.
      {"LogEventActionsForm", QRect(50, 60, LArea.width() + 100, LArea.height() + 100), LArea},
      // The main window's minimum size counts: raised to it, the frame still lies on the screen.
      {"MainForm", QRect(LRight - 100, LBottom - 50, 100, 50), QRect(LRight - 490, LBottom - 335, 490, 335)},
  };
  const auto LOuter = [](const TBaseForm& AForm) {
    return QRect(AForm.FormLeft(), AForm.FormTop(), AForm.FormWidth(), AForm.FormHeight());
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Section + (" " + testing::PrintToString(LCase.Stored)));
    const std::string LSection = LCase.Section;
    Store(LSection + "/Left", LCase.Stored.x());
    Store(LSection + "/Top", LCase.Stored.y());
    Store(LSection + "/Width", LCase.Stored.width());
    Store(LSection + "/Height", LCase.Stored.height());
    TMainForm* LForm = Start();
    TBaseForm* LWindow = LSection == "MainForm" ? static_cast<TBaseForm*>(LForm) : LogEventActionsForm;
    EXPECT_EQ(LOuter(*LWindow), LCase.Expected);
    // Reloaded, and shown, it stays there.
    LForm->Button3->click();
    EXPECT_EQ(LOuter(*LWindow), LCase.Expected);
    LWindow->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(LOuter(*LWindow), LCase.Expected);
    Stop();
    // Saved is what the window had.
    EXPECT_EQ(StoredAs<int32_t>(LSection + "/Left"), LCase.Expected.x());
    EXPECT_EQ(StoredAs<int32_t>(LSection + "/Top"), LCase.Expected.y());
    EXPECT_EQ(StoredAs<int32_t>(LSection + "/Width"), LCase.Expected.width());
    EXPECT_EQ(StoredAs<int32_t>(LSection + "/Height"), LCase.Expected.height());
    TMemoryConfigurator::Reset();
  }
  // Far off and as large as the store can say, both windows come onto the screen, within it.
  for (const char* LSection : {"MainForm", "LogEventActionsForm"}) {
    Store(std::string(LSection) + "/Left", -3000);
    Store(std::string(LSection) + "/Top", -3000);
    Store(std::string(LSection) + "/Width", INT32_MAX);
    Store(std::string(LSection) + "/Height", INT32_MAX);
  }
  TMainForm* LForm = Start();
  for (const TBaseForm* LWindow : std::initializer_list<const TBaseForm*>{LForm, LogEventActionsForm})
    EXPECT_TRUE(
        LArea.contains(QRect(LWindow->FormLeft(), LWindow->FormTop(), LWindow->FormWidth(), LWindow->FormHeight())))
        << LWindow->Name();
  // The stored values themselves are read as they are.
  EXPECT_TRUE(DemoTest::LogLines().join('\n').contains(DemoTest::AfterReadIntegerBlock(KClass, -3000, 410).join('\n')));
}

// The window is moved and resized while shown and saved after it is hidden, so the values must
// survive the hiding. The reload then sets the same geometry on the hidden window, with top 208
// and width 490 as they were from the start.
TEST_F(TDemoFormsTest, HiddenWindowSavesTheGeometryItHadWhenShown) {
  TMainForm* LForm = Start();
  LForm->show();
  LForm->SetFormLeft(120);
  LForm->SetFormHeight(400);
  LForm->hide();
  LForm->Button1->click();
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Left"), 120);
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Height"), 400);
  LForm->Button3->click();
  EXPECT_EQ(QRect(LForm->FormLeft(), LForm->FormTop(), LForm->FormWidth(), LForm->FormHeight()),
            QRect(120, 208, 490, 400));
}

TEST_F(TDemoFormsTest, StoreFailureInAClickHandlerShowsItsMessageAndTheProgramGoesOn) {
  TMainForm* LForm = Start();
  // Set after Start, because the load reads Edit1 too and would already fail on it.
  TMemoryConfigurator::FailOn = "Edit1";
  const auto LBoxes = DemoTest::CaptureMessageBoxes([&] { LForm->Button1->click(); });
  ASSERT_EQ(LBoxes.size(), 1u);
  EXPECT_EQ(LBoxes[0].Icon, QMessageBox::Critical);
  // The text carries both levels: what the program was doing, then the class and message of the
  // store's own exception.
  EXPECT_EQ(LBoxes[0].Text.toStdString(),
            "While trying to write the string value the following happened:\n\tException: [ETestStorageError]\n\t"
            "Message: [The storage refused Edit1.]");
  // What was written before the failing call stays written; nothing after it was.
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Height"), 335);
  // The save goes from the geometry to Edit1 and then Edit2. The failure at Edit1 leaves through
  // the handler, so Edit2 has no value at all rather than an old one.
  EXPECT_EQ(Stored("MainForm/Edit2"), nullptr);

  TMemoryConfigurator::FailOn.clear();
  // The same button works as soon as the store does, so the failure has left nothing behind in the
  // windows.
  EXPECT_TRUE(DemoTest::CaptureMessageBoxes([&] { LForm->Button1->click(); }).empty());
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Edit2"), 0);
}

TEST_F(TDemoFormsTest, ExceptionLeavingAnyEventHandlerShowsItsMessage) {
  // Throws from event() itself, so no slot or button is involved. sendEvent delivers through the
  // application object, and the exception has to be caught there; if it came back out of
  // sendEvent, the test would fail on it.
  struct TThrowing : QObject {
    bool event(QEvent* AEvent) override {
      if (AEvent->type() == QEvent::User) throw std::runtime_error("handler failed");
      return QObject::event(AEvent);
    }
  } LReceiver;
  // The second round shows that handling one exception leaves the application ready for the next.
  for (int LRound = 0; LRound < 2; ++LRound) {
    const auto LBoxes = DemoTest::CaptureMessageBoxes([&] {
      QEvent LEvent(QEvent::User);
      QCoreApplication::sendEvent(&LReceiver, &LEvent);
    });
    ASSERT_EQ(LBoxes.size(), 1u) << LRound;
    EXPECT_EQ(LBoxes[0].Text, "handler failed");
  }
}

// One way for the start to fail, either as the store is set up or as a given key is read, with two
// pieces of text that the message box must contain.
struct TStartupFailureCase {
  bool FailInitialize;
  const char* FailOn;
  const char* ClassName;
  const char* Message;
};

void PrintTo(const TStartupFailureCase& ACase, std::ostream* AStream) {
  *AStream << (ACase.FailInitialize ? "set-up fails" : "fails on ") << (ACase.FailInitialize ? "" : ACase.FailOn);
}

class TStartupFailureTest : public TDemoFormsTest, public ::testing::WithParamInterface<TStartupFailureCase> {};

TEST_P(TStartupFailureTest, StoreFailureAtStartUpNamesTheClassAndExitsWithOne) {
  const TStartupFailureCase& LCase = GetParam();
  TMemoryConfigurator::FailInitialize = LCase.FailInitialize;
  TMemoryConfigurator::FailOn = LCase.FailOn;
  int LExitCode = -1;
  // Run is used in place of Start because the exit code and the message box are its work. The cast
  // is unchecked, so the test program's application object has to be a TApplication. The code
  // starts at -1, which shows if Run never returned a value.
  const auto LBoxes = DemoTest::CaptureMessageBoxes([&] { LExitCode = static_cast<TApplication*>(qApp)->Run(); });
  EXPECT_EQ(LExitCode, 1);
  ASSERT_EQ(LBoxes.size(), 1u);
  EXPECT_EQ(LBoxes[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(LBoxes[0].Text.contains(LCase.ClassName)) << LBoxes[0].Text.toStdString();
  EXPECT_TRUE(LBoxes[0].Text.contains(LCase.Message)) << LBoxes[0].Text.toStdString();
  // The main window was not created and saved nothing.
  EXPECT_EQ(MainForm, nullptr);
  EXPECT_EQ(LogEventActionsForm, nullptr);
  // An empty store shows that the windows' save at shut-down did not run either. Otherwise a start
  // that failed halfway would write over the user's settings with design values.
  EXPECT_TRUE(TMemoryConfigurator::Values().empty());
}

// The two cases name different classes. A failure to open the storage keeps its own exception,
// while a failed read arrives wrapped in the configurator's exception, with the text of what was
// being tried.
INSTANTIATE_TEST_SUITE_P(
    Failures, TStartupFailureTest,
    ::testing::Values(TStartupFailureCase{true, "", "ETestStorageError", "The storage cannot be opened."},
                      TStartupFailureCase{false, "Edit1", "EConfiguratorException",
                                          "While trying to read the string value the following happened:"}));

// Runs the program's loop; AInLoop runs once the loop has started. A loop that does not end by
// itself within the bound is ended with code 2.
int RunProgram(const std::function<void()>& AInLoop) {
  // A timer of 0 is handled only once the loop runs, and by then Run has created the main window.
  // A failed ASSERT inside AInLoop leaves just that function, so the loop goes on until the bound
  // below ends it with code 2.
  QTimer::singleShot(0, AInLoop);
  // A local timer, so it is gone when the function returns and cannot end the loop of a later
  // test.
  QTimer LBound;
  LBound.setSingleShot(true);
  QObject::connect(&LBound, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  LBound.start(20000);
  return static_cast<TApplication*>(qApp)->Run();
}

TEST_F(TDemoFormsTest, ClosingTheMainWindowEndsTheLoopAndSavesBothWindows) {
  const int LExitCode = RunProgram([] {
    ASSERT_NE(MainForm, nullptr);
    EXPECT_TRUE(MainForm->isVisible());
    // The text is never saved with the button; finding it in the store afterwards proves that
    // closing the window saves.
    MainForm->Edit1->setText("typed");
    MainForm->close();
  });
  EXPECT_EQ(LExitCode, 0);
  EXPECT_EQ(MainForm, nullptr);
  EXPECT_EQ(StoredAs<std::string>("MainForm/Edit1"), "typed");
  EXPECT_EQ(StoredAs<int32_t>("LogEventActionsForm/Width"), 551);
}

TEST_F(TDemoFormsTest, FailedSaveAtShutDownIsShownStillSavesTheViewerAndEndsWithOne) {
  std::vector<DemoTest::TErrorBox> LBoxes;
  int LExitCode = -1;
  LBoxes = DemoTest::CaptureMessageBoxes([&] {
    LExitCode = RunProgram([] {
      // Set inside the loop because the load, which is over by then, reads Edit3 as well and would
      // fail the start instead.
      TMemoryConfigurator::FailOn = "Edit3";
      MainForm->close();
    });
  });
  EXPECT_EQ(LExitCode, 1);
  ASSERT_EQ(LBoxes.size(), 1u);
  EXPECT_TRUE(LBoxes[0].Text.startsWith("While trying to write the real value the following happened:"))
      << LBoxes[0].Text.toStdString();
  EXPECT_EQ(StoredAs<int32_t>("MainForm/Edit2"), 0);
  // The columns come after Edit3 in the save, so they are missing, while Edit2 before it is there.
  // The viewer's save is separate and still runs, although the exit code already has to be 1.
  EXPECT_EQ(Stored("MainForm/StringGrid1/Columns/Col0"), nullptr);
  EXPECT_EQ(StoredAs<int32_t>("LogEventActionsForm/Height"), 346);
}

#ifndef _WIN32
// POSIX signals; Windows has none of them, and its console's control events reach every process
// of the console, the test runner's too.
class TTerminationSignalTest : public TDemoFormsTest, public ::testing::WithParamInterface<int> {};

TEST_P(TTerminationSignalTest, SignalClosesTheMainWindowAsTheUserWould) {
  const int LExitCode = RunProgram([] {
    ASSERT_NE(MainForm, nullptr);
    MainForm->Edit1->setText("kept");
    // The signal is raised from inside the loop, so the program's handlers are installed by then.
    // Exit code 0 and the saved text show an orderly close; the default action would have ended
    // the test process.
    raise(GetParam());
  });
  EXPECT_EQ(LExitCode, 0);
  EXPECT_EQ(StoredAs<std::string>("MainForm/Edit1"), "kept");
  EXPECT_EQ(StoredAs<int32_t>("LogEventActionsForm/Left"), 711);
  // The program's handlers are gone again with the program.
  struct sigaction LCurrent {};
  // With no new action given, the call just reads the current one. Were a handler left behind, a
  // later interrupt of the test run would go to a program that has ended.
  sigaction(GetParam(), nullptr, &LCurrent);
  EXPECT_EQ(LCurrent.sa_handler, SIG_DFL);
}

// Named after the signal (TERM, INT), which the number alone does not tell.
INSTANTIATE_TEST_SUITE_P(Signals, TTerminationSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& AInfo) {
                           // The framework takes only letters, digits and underscores in these
                           // names, which "TERM" and "INT" satisfy. The function is a GNU
                           // extension and returns the name without its SIG prefix.
                           return std::string(sigabbrev_np(AInfo.param));
                         });
#endif

TEST_F(TDemoFormsTest, EveryGridColumnCanBeResizedByDraggingAndIsSaved) {
  TMainForm* LForm = Start();
  LForm->show();
  QHeaderView* LHeader = LForm->StringGrid1->horizontalHeader();
  ASSERT_EQ(LForm->StringGrid1->rowCount(), 1);  // the header is the fixed row
  EXPECT_EQ(LForm->StringGrid1->item(0, 0)->flags() & Qt::ItemIsSelectable, Qt::NoItemFlags);
  for (int LColumn = 0; LColumn < 5; ++LColumn) {
    // The last pixel of the column, where the header takes hold for resizing. It is worked out
    // anew in each round because the columns before it have grown and pushed it to the right.
    const int LEdge = LHeader->sectionViewportPosition(LColumn) + LHeader->sectionSize(LColumn) - 1;
    const int LY = LHeader->height() / 2;
    // Mouse events go to the header's viewport, which receives them in place of the header. A move
    // names no button of its own and reports the held one in the other argument; a release reports
    // none as held.
    auto LSend = [&](QEvent::Type AType, int AX, Qt::MouseButtons AButtons) {
      const QPointF LPoint(AX, LY);
      QMouseEvent LEvent(AType, LPoint, LHeader->viewport()->mapToGlobal(LPoint),
                         AType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, AButtons, Qt::NoModifier);
      QCoreApplication::sendEvent(LHeader->viewport(), &LEvent);
    };
    LSend(QEvent::MouseButtonPress, LEdge, Qt::LeftButton);
    // Each column is dragged by a different distance, from 10 to 14 pixels, so its width becomes
    // 64 + 10 + LColumn. Equal widths would hide columns that are mixed up when saved.
    LSend(QEvent::MouseMove, LEdge + 10 + LColumn, Qt::LeftButton);
    LSend(QEvent::MouseButtonRelease, LEdge + 10 + LColumn, Qt::NoButton);
    EXPECT_EQ(LForm->StringGrid1->columnWidth(LColumn), 74 + LColumn) << LColumn;
  }
  LForm->Button1->click();
  for (int LColumn = 0; LColumn < 5; ++LColumn)
    EXPECT_EQ(StoredAs<int32_t>("MainForm/StringGrid1/Columns/Col" + std::to_string(LColumn)), 74 + LColumn);
}

TEST_F(TDemoFormsTest, TabAndShiftTabGoRoundTheControlsWithTheGridAndThePickerAsOneStopEach) {
  TMainForm* LForm = Start();
  // Tab passes over hidden widgets, so the window has to be shown for the focus to move at all.
  LForm->show();
  // The tab order expected, one entry for each stop. If Tab moved between the cells of the grid or
  // the parts of the date, the focus would stay on the same control and the next expectation would
  // fail.
  const std::vector<QWidget*> LOrder{LForm->Edit1,     LForm->Edit2,   LForm->DateTimePicker1,
                                     LForm->CheckBox1, LForm->Edit3,   LForm->StringGrid1,
                                     LForm->Button1,   LForm->Button2, LForm->Button3};
  // The key goes where the window's focus is; the control that holds it is the stop.
  const auto LPress = [LForm](Qt::Key AKey, Qt::KeyboardModifiers AModifiers) {
    QKeyEvent LEvent(QEvent::KeyPress, AKey, AModifiers);
    QCoreApplication::sendEvent(LForm->focusWidget(), &LEvent);
  };
  LForm->Edit1->setFocus(Qt::TabFocusReason);
  // The remainder closes the ring: from the ninth stop, 9 % 9 is 0 and the focus must be back on
  // Edit1.
  for (size_t LStop = 1; LStop <= LOrder.size(); ++LStop) {
    LPress(Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(LForm->focusWidget(), LOrder[LStop % LOrder.size()])
        << "Tab from " << LOrder[LStop - 1]->objectName().toStdString();
  }
  // Starts from Edit1, where the first loop ended. The first press must reach LOrder[8], which is
  // Button3, and the last returns to Edit1. Qt reports Shift+Tab as a key of its own, Key_Backtab.
  for (size_t LStop = LOrder.size(); LStop > 0; --LStop) {
    LPress(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(LForm->focusWidget(), LOrder[LStop - 1])
        << "Shift+Tab from " << LOrder[LStop % LOrder.size()]->objectName().toStdString();
  }
}

TEST(TDateTimePickerTest, PickingADateKeepsTheTimeOfDay) {
  TDateTimePicker LPicker;
  LPicker.SetDateTime(40866.6819596412);
  EXPECT_EQ(LPicker.date(), QDate(2011, 11, 19));
  LPicker.setDate(QDate(2011, 11, 20));
  EXPECT_NEAR(LPicker.DateTime(), 40867.6819596412, 1e-9);
  // Before the epoch the whole part counts back and the time of day stays the fraction's size.
  LPicker.SetDateTime(-1.25);
  EXPECT_EQ(LPicker.date(), QDate(1899, 12, 29));
  LPicker.setDate(QDate(1899, 12, 28));
  EXPECT_EQ(LPicker.DateTime(), -2.25);
  LPicker.setDate(QDate(1900, 1, 1));
  EXPECT_EQ(LPicker.DateTime(), 2.25);
  // Values beyond the dates that the picker shows come to its nearest date.
  LPicker.SetDateTime(1e300);
  EXPECT_EQ(LPicker.date(), LPicker.maximumDate());
  LPicker.SetDateTime(-1e300);
  EXPECT_EQ(LPicker.date(), LPicker.minimumDate());
}

// Works with a viewer created on its own, with no main window, so the log holds nothing but the
// entries a test makes.
class TLogMessageTest : public TDemoFormsTest {
protected:
  void SetUp() override {
    TDemoFormsTest::SetUp();
    FViewer = TBaseForm::Create<TLogEventActionsForm>(nullptr);
  }
  void TearDown() override {
    // Put back here and not in the tests, so the default locale is restored also when a failed
    // assertion leaves a test early. The viewer then goes before the base class takes the store
    // away.
    QLocale::setDefault(FLocale);
    TBaseForm::Destroy(FViewer);
    TDemoFormsTest::TearDown();
  }
  // The raw lines with their stamps, for tests that check the stamp itself; the first line of an
  // entry has one and the lines after it do not.
  QStringList Lines() const { return FViewer->LogBox()->toPlainText().split('\n'); }

  TLogEventActionsForm* FViewer = nullptr;
  // Holds the default locale from when the fixture is built, before a test can change it.
  QLocale FLocale;
};

TEST_F(TLogMessageTest, EntryIsTheLocalTimeStampThenTheText) {
  const QDateTime LBefore = QDateTime::currentDateTime();
  FViewer->LogMessage("Leaving event [OnBeforeAddSection]");
  const QDateTime LAfter = QDateTime::currentDateTime();
  FViewer->LogMessage("");
  FViewer->LogMessage("first\r\nsecond\nthird");
  const QStringList LLines = Lines();
  // One line for the first entry, one for the empty text and three for the last, where "\r\n"
  // counts as a single break.
  ASSERT_EQ(LLines.size(), 5);
  const QRegularExpression LPattern(
      "^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}) = Leaving event \\[OnBeforeAddSection\\]$");
  const QRegularExpressionMatch LMatch = LPattern.match(LLines[0]);
  ASSERT_TRUE(LMatch.hasMatch()) << LLines[0].toStdString();
  const QDateTime LStamp = QDateTime::fromString(LMatch.captured(1), "yyyy-MM-dd HH:mm:ss.zzz");
  // The clock is read on both sides of the call, so the stamp can be checked without knowing the
  // exact moment.
  EXPECT_LE(LBefore, LStamp);
  EXPECT_GE(LAfter, LStamp);
  EXPECT_TRUE(LLines[1].endsWith(" = ")) << LLines[1].toStdString();
  // The stamp has 23 characters and " = " has 3, so an empty text still gives a whole entry.
  EXPECT_EQ(LLines[1].size(), 26);
  EXPECT_TRUE(LLines[2].endsWith(" = first"));
  EXPECT_EQ(LLines.mid(3), QStringList({"second", "third"}));
}

#ifndef _WIN32
// The stamp is the local time of the zone in force, whatever its offset from UTC.
TEST_F(TLogMessageTest, TimeStampIsTheTimeOfTheZoneInForce) {
  const char* const LOld = std::getenv("TZ");
  // Copied because setenv may free or overwrite the text that getenv returned. The old pointer is
  // used afterwards only to tell whether the variable was set.
  const std::string LKept = LOld != nullptr ? LOld : "";
  // In this notation the offset is what must be added to reach UTC, so "IST-05:30" is ahead of UTC
  // by five and a half hours and "NST03:30" behind it. The last two have summer time, in the
  // northern and the southern half of the year.
  for (const char* LZone : {"UTC0", "IST-05:30", "NST03:30NDT,M3.2.0,M11.1.0", "ACST-09:30ACDT,M10.1.0,M4.1.0/3"}) {
    SCOPED_TRACE(LZone);
    ::setenv("TZ", LZone, 1);
    ::tzset();
    // A millisecond of its own, so that no reading of the zone before carries over.
    QThread::msleep(2);
    const QDateTime LBefore = QDateTime::currentDateTime();
    FViewer->LogMessage("x");
    const QDateTime LAfter = QDateTime::currentDateTime();
    const QString LLine = Lines().constLast();
    const QDateTime LStamp = QDateTime::fromString(LLine.left(23), "yyyy-MM-dd HH:mm:ss.zzz");
    ASSERT_TRUE(LStamp.isValid()) << LLine.toStdString();
    // Compared as text: the fields have fixed widths and run from year to millisecond, so the
    // order of the texts is the order of the times.
    EXPECT_LE(LBefore.toString("yyyy-MM-dd HH:mm:ss.zzz"), LLine.left(23));
    EXPECT_GE(LAfter.toString("yyyy-MM-dd HH:mm:ss.zzz"), LLine.left(23));
  }
  // A zone that changes while the program runs shows within a second, as the system's own
  // programs see it.
  // (Nothing here asks Qt for a local time, which would make the C library read the zone.)
  ::setenv("TZ", "IST-05:30", 1);
  // Longer than the second the program has to notice the change. Nothing calls tzset this time, so
  // the new zone must be picked up by the logging itself.
  QThread::msleep(1100);
  const int LIndia = 5 * 3600 + 30 * 60;
  // The expected local time is UTC moved by a fixed 19800 seconds, which needs no knowledge of the
  // zone in force.
  const QString LBefore = QDateTime::currentDateTimeUtc().toOffsetFromUtc(LIndia).toString("yyyy-MM-dd HH:mm:ss.zzz");
  FViewer->LogMessage("later");
  const QString LAfter = QDateTime::currentDateTimeUtc().toOffsetFromUtc(LIndia).toString("yyyy-MM-dd HH:mm:ss.zzz");
  const QString LLater = Lines().constLast().left(23);
  EXPECT_LE(LBefore.toStdString(), LLater.toStdString());
  EXPECT_GE(LAfter.toStdString(), LLater.toStdString());
  if (LOld != nullptr)
    ::setenv("TZ", LKept.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  // Entries of the same millisecond share one reading of the zone: the tests after this one
  // start in a new one.
  QThread::msleep(2);
}
#endif

TEST_F(TLogMessageTest, TimeStampUsesTheLocalesTimeSeparator) {
  // Finnish writes the time with points, so the separators inside the time change, while the
  // hyphens of the date and the point before the milliseconds stay.
  QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
  EXPECT_EQ(LocaleTimeSeparator(), QLatin1Char('.'));
  FViewer->LogMessage("x");
  EXPECT_TRUE(
      QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}\\.\\d{3} = x$").match(Lines()[0]).hasMatch())
      << Lines()[0].toStdString();
  const QDateTime LMoment(QDate(2011, 11, 19), QTime(16, 22, 1, 313));
  EXPECT_EQ(LogTimeStamp(LMoment), "2011-11-19 16.22.01.313");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(LogTimeStamp(LMoment), "2011-11-19 16:22:01.313");
  // Every field keeps its width, with zeros in front.
  EXPECT_EQ(LogTimeStamp(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6, 7))), "2001-02-03 04:05:06.007");
  // A year of three digits is filled up to four, so the stamp stays 23 characters long and code
  // that cuts it off at that width keeps working.
  EXPECT_EQ(LogTimeStamp(QDateTime(QDate(987, 12, 31), QTime(23, 59, 59, 999))), "0987-12-31 23:59:59.999");
  EXPECT_EQ(LogTimeStamp(QDateTime(QDate(9999, 1, 1), QTime(0, 0))), "9999-01-01 00:00:00.000");
}

TEST_F(TLogMessageTest, LinesLoggedWhileHiddenAreThereWhenShown) {
  QPlainTextEdit* LBox = FViewer->LogBox();
  FViewer->LogMessage("one");
  FViewer->LogMessage("two\nthree");
  EXPECT_FALSE(FViewer->isVisible());
  FViewer->show();
  EXPECT_EQ(DemoTest::WithoutStamps(LBox->toPlainText()), QStringList({"one", "two", "three"}));
  // Two entries make three lines and there is no empty line at either end of the document.
  EXPECT_EQ(LBox->document()->blockCount(), 3);
}

TEST_F(TLogMessageTest, EntriesKeepTheirOrderAndTheirMomentAcrossShowingAndHiding) {
  FViewer->LogMessage("one");
  FViewer->show();
  FViewer->LogMessage("two");
  FViewer->hide();
  const QDateTime LBefore = QDateTime::currentDateTime();
  FViewer->LogMessage("three");
  const QDateTime LAfter = QDateTime::currentDateTime();
  // Read a while after it was logged, the entry still carries the moment when it was.
  QElapsedTimer LWhile;
  LWhile.start();
  // Spins for five milliseconds without running the event loop. A stamp made only when the text is
  // read would then lie after LAfter and fail the last expectation.
  while (LWhile.elapsed() < 5) {
  }
  const QStringList LLines = Lines();
  EXPECT_EQ(DemoTest::WithoutStamps(LLines.join('\n')), QStringList({"one", "two", "three"}));
  ASSERT_EQ(LLines.size(), 3);
  const QDateTime LStamp = QDateTime::fromString(LLines[2].left(23), "yyyy-MM-dd HH:mm:ss.zzz");
  EXPECT_LE(LBefore, LStamp) << LLines[2].toStdString();
  EXPECT_GE(LAfter, LStamp) << LLines[2].toStdString();
}

TEST_F(TLogMessageTest, ShownBoxPaintsNewLinesAndScrollsOverThoseLoggedWhileHidden) {
  QPlainTextEdit* LBox = FViewer->LogBox();
  QScrollBar* LScrollBar = LBox->verticalScrollBar();
  // Asks for the place of the very end of the text and whether the viewport contains it, which
  // also holds for a last line that wraps over several rows.
  const auto LEndIsInView = [LBox] {
    QTextCursor LEnd(LBox->document());
    LEnd.movePosition(QTextCursor::End);
    return LBox->viewport()->rect().contains(LBox->cursorRect(LEnd));
  };
  // A line logged into the shown box is painted at once.
  struct TPaintCounter : QObject {
    int FCount = 0;
    bool eventFilter(QObject*, QEvent* AEvent) override {
      // The comparison adds 1 for a paint event and 0 for others. Returning false lets the event
      // go on to the box, so counting does not stop the painting.
      FCount += AEvent->type() == QEvent::Paint;
      return false;
    }
  } LPaints;
  FViewer->show();
  // The paints caused by showing the window are dealt with before the counter is installed, so
  // what it counts comes from the new line.
  QCoreApplication::processEvents();
  LBox->viewport()->installEventFilter(&LPaints);
  FViewer->LogMessage("first");
  QCoreApplication::processEvents();
  EXPECT_GT(LPaints.FCount, 0);
  LBox->viewport()->removeEventFilter(&LPaints);

  // Lines long enough to wrap, many more than the box shows at once, logged while it is hidden.
  FViewer->hide();
  const std::string LLong(300, 'x');
  // The number in front makes each line different, and the 300 letters after it make the line
  // wrap, so the height of the text depends on the width of the box.
  for (int LLine = 1; LLine <= 200; ++LLine) FViewer->LogMessage(std::to_string(LLine) + LLong);
  FViewer->show();
  QCoreApplication::processEvents();
  // The box opens at its last line and can be scrolled to its first and back, as the user's
  // wheel, keys and scroll bar do it.
  EXPECT_TRUE(LEndIsInView());
  // An action on the scroll bar takes the path of a user's scrolling, where setting its value
  // directly would not.
  LScrollBar->triggerAction(QAbstractSlider::SliderToMinimum);
  QCoreApplication::processEvents();
  EXPECT_EQ(LBox->cursorForPosition(QPoint(0, 0)).blockNumber(), 0);
  EXPECT_FALSE(LEndIsInView());
  // Scrolled away from the end, the view stays where the user put it while lines come, the box
  // is resized, or hidden and shown again.
  FViewer->LogMessage("more");
  // A narrower box wraps the long lines into more rows, which changes the scroll range under the
  // view. The first line must stay on top all the same.
  FViewer->resize(FViewer->width() - 40, FViewer->height() + 20);
  FViewer->hide();
  FViewer->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(LBox->cursorForPosition(QPoint(0, 0)).blockNumber(), 0);
  LScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
  QCoreApplication::processEvents();
  EXPECT_TRUE(LEndIsInView());
  // Shown and at its end, the box follows the lines as they come, also across a resize that
  // wraps them anew and a hide and show.
  for (int LLine = 201; LLine <= 400; ++LLine) FViewer->LogMessage(std::to_string(LLine) + LLong);
  QCoreApplication::processEvents();
  EXPECT_TRUE(LEndIsInView());
  // The other half of the rule: a view that was at the end must be at the new end after being
  // wrapped anew, hidden, given another line and shown.
  FViewer->resize(FViewer->width() - 100, FViewer->height() - 50);
  FViewer->hide();
  FViewer->LogMessage("401" + LLong);
  FViewer->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(LEndIsInView());
  // The sum is 1 for "first", 200 long lines, 1 for "more", 200 long lines again and number 401.
  EXPECT_EQ(LBox->document()->blockCount(), 403);
  EXPECT_EQ(LBox->document()->lastBlock().text().section(" = ", 1), QString::fromStdString("401" + LLong));
}

TEST_F(TLogMessageTest, UserCannotCloseTheViewerFromItsFrame) {
  FViewer->show();
  // close() returns false when the window refuses the request, and it must still be visible
  // afterwards.
  EXPECT_FALSE(FViewer->close());
  EXPECT_TRUE(FViewer->isVisible());
  EXPECT_FALSE(FViewer->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(FViewer->windowFlags() & Qt::Tool);
}

TEST(TLocaleChangeTest, DecimalSeparatorIsTakenAgainWhenTheLocaleChanges) {
  // Starts from a separator that is sure to differ from the locale's. If the two were already
  // equal, the test would pass even when the event did nothing.
  SetDecimalSeparator(LocaleDecimalSeparator() == ',' ? '.' : ',');
  QEvent LEvent(QEvent::LocaleChange);
  QCoreApplication::sendEvent(qApp, &LEvent);
  EXPECT_EQ(DecimalSeparator(), LocaleDecimalSeparator());
}

}  // namespace
