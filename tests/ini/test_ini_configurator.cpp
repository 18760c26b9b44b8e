// The INI back-end through the store's public operations, on real files in a fresh folder per
// test: set-up, flattened sections, the text forms of values, the errors as the operations wrap
// them, a file that disappears, the configuration text, and several processes on one file.
#include <gtest/gtest.h>
#ifdef _WIN32
#include "WindowsFiles.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "OtherProcesses.h"
#include "RaisedErrors.h"
#include "TestSupport.h"
#include "uINIConfigurator.h"
#include "uIniFileAccessor.h"
#include "uPlatform.h"
#ifndef _WIN32
#include "uPlatformSystemCalls.h"
#endif

using namespace Configurator::Detail;

namespace {

using namespace TestSupport;
namespace fs = std::filesystem;

// The POSIX suites make write failures real under a second user; on Windows what binds (the
// read-only attribute, a file held without sharing) binds this process as well.
std::string AsUnprivileged(const std::function<std::string()>& ABody) {
#ifdef _WIN32
  // Here the body runs in this same process and under the same user. A standard exception that
  // leaves it becomes the result text, so the caller's comparison fails and shows the reason.
  try {
    return ABody();
  } catch (const std::exception& E) {
    return std::string("exception: ") + E.what();
  }
#else
  return RunUnprivileged(ABody);
#endif
}

// Called after a test has set up its files and their modes and before AsUnprivileged runs the
// body. On Windows it does nothing, which is why the parameter may stay unused.
void HandOver([[maybe_unused]] const std::string& APath) {
#ifndef _WIN32
  HandToUnprivilegedUser(APath);
#endif
}

// The system's own words for the reasons of failures (Windows words them in the user's language).
#ifdef _WIN32
const std::string NoSuchFile = Platform::ErrorDescription(ERROR_FILE_NOT_FOUND);
// The POSIX branch has no such constant: there a missing right and a folder in the file's place
// give two different texts, which the tests spell out themselves.
const std::string AccessDenied = Platform::ErrorDescription(ERROR_ACCESS_DENIED);
#else
const std::string NoSuchFile = "No such file or directory";
#endif

// Checked while compiling: the pointer types must match exactly, so a changed parameter or return
// type of Create stops the build here.
static_assert(std::is_same_v<decltype(&TINIConfigurator::Create), TConfiguratorClass>,
              "the factory must serve as a class reference");

// Reaches the slots that no public operation calls.
class TTestINIConfigurator : public TINIConfigurator {
public:
  static TConfiguratorPtr Open(const std::string& AModuleFileName) {
    return Initialize(TConfiguratorPtr(new TTestINIConfigurator(AModuleFileName)));
  }
  void DeleteSection(TSectionList AParentSections, const std::string& ASectionName) {
    DoDeleteSection(AParentSections, ASectionName);
  }
  using TINIConfigurator::GetIniSectionName;

private:
  // The text "config" becomes the file's extension: the module path demo leads to demo.config,
  // which is how the fixture derives FFile from FModule.
  explicit TTestINIConfigurator(const std::string& AModuleFileName)
      : TINIConfigurator("config", ',', AModuleFileName) {}
};

// The line breaks inside a wrapped message are "\n\r", in that order, not the usual "\r\n". The
// tests compare the messages byte for byte, so the order counts.
const std::string Tail1 = "\n\r\tException: [";
const std::string Tail2 = "]\n\r\tMessage: [";

class IniStoreTest : public ::testing::Test {
protected:
  // The store is opened at the first call, so a test can first put a file in place and have the
  // store find it at start. After FStore.reset() the next call opens a fresh store on the same
  // file. The cast holds because Open creates nothing but this class.
  TTestINIConfigurator& Store() {
    if (!FStore) FStore = TTestINIConfigurator::Open(FModule);
    return static_cast<TTestINIConfigurator&>(*FStore);
  }
  // Reads the file past the store, so the tests check the bytes on disk and not what the store
  // makes of them.
  std::string Contents() const { return ReadFile(FFile); }

  // The order of these members matters: both paths are built from FFolder, so it must be
  // initialised first. Destruction runs the other way, so the store is gone before its folder.
  TTempFolder FFolder;
  const std::string FModule = FFolder.File("demo");
  const std::string FFile = FFolder.File("demo.config");
  TConfiguratorPtr FStore;
};

// ---------------------------------------------------------------------------------------------
// Set-up

TEST_F(IniStoreTest, CreatesAnEmptyFileBesideTheModule) {
  EXPECT_EQ(Store().FileName(), FFile);
  // The object is a TTestINIConfigurator, yet the name reported is that of the class under test,
  // since the derived class does not replace it.
  EXPECT_STREQ(Store().ClassName(), "TINIConfigurator");
  EXPECT_EQ(Contents(), "");
  EXPECT_EQ(Store().GetConfigurationText(), "");
}

TEST_F(IniStoreTest, LeavesAnExistingFileAlone) {
  // The comment line and the blanks around "=" are there to show a rewrite: opening and reading
  // must give "v" without the blanks and still leave the bytes untouched.
  WriteFile(FFile, "; mine\n[S]\nk = v\n");
  EXPECT_EQ(Store().ReadString("S", "k", ""), "v");
  EXPECT_EQ(Contents(), "; mine\n[S]\nk = v\n");
}

TEST_F(IniStoreTest, StartRemovesTemporaryFilesOfKilledWriters) {
  WriteFile(FFile, "[S]\nk=1\n");
  // What a writer killed before its rename leaves behind: a temporary file that nobody holds.
  WriteFile(FFolder.File(".demo.config.tmp-AbC123"), "[S]\nk=");
  // The first call of Store() does the clearing. The value proves that the real file was kept, and
  // the folder list that the leftover beside it is gone.
  EXPECT_EQ(Store().ReadInteger("S", "k", 0), 1);
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"demo.config"});
}

// The classic text first, then the file and what the system says.
#ifdef _WIN32
// A folder's read-only attribute does not keep new files out on Windows, so the third case of
// the POSIX version (a folder that may not be written) has no counterpart here.
TEST(IniSetUpTest, CreationFailuresRaiseEInOutErrorUnwrapped) {
  TTempFolder LFolder;
  // A folder already bears the name that the store would give its file, so the file can be neither
  // opened nor created.
  ASSERT_TRUE(fs::create_directory(LFolder.File("folder.config")));
  EXPECT_EQ(Raised([&] { TConfiguratorPtr(TTestINIConfigurator::Open(LFolder.File("folder"))); }),
            "EInOutError: File access denied: " + LFolder.File("folder.config") + ": " + AccessDenied);
  EXPECT_EQ(Raised([&] { TConfiguratorPtr(TTestINIConfigurator::Open(LFolder.File("none/demo"))); }),
            "EInOutError: Invalid filename: " + LFolder.File("none/demo.config") + ": " +
                Platform::ErrorDescription(ERROR_PATH_NOT_FOUND));
}
#else
TEST(IniSetUpTest, CreationFailuresRaiseEInOutErrorUnwrapped) {
  // The failures happen inside Open, not in a public operation, so the class is EInOutError
  // itself, with no EConfiguratorException and no "While trying to" head around it.
  TTempFolder LFolder;
  // A folder where the file should be.
  ASSERT_EQ(::mkdir(LFolder.File("folder.config").c_str(), 0755), 0);
  EXPECT_EQ(Raised([&] { TConfiguratorPtr(TTestINIConfigurator::Open(LFolder.File("folder"))); }),
            "EInOutError: File access denied: " + LFolder.File("folder.config") + ": Is a directory");
  // A folder on the path that does not exist.
  EXPECT_EQ(Raised([&] { TConfiguratorPtr(TTestINIConfigurator::Open(LFolder.File("none/demo"))); }),
            "EInOutError: Invalid filename: " + LFolder.File("none/demo.config") + ": No such file or directory");
  // A folder that may not be written.
  const std::string LLocked = LFolder.File("locked");
  // Mode 0555 lets everybody enter the folder but create nothing in it. The superuser is not bound
  // by such modes, so the attempt has to go through AsUnprivileged to fail at all.
  ASSERT_EQ(::mkdir(LLocked.c_str(), 0555), 0);
  HandOver(LFolder.Path());
  EXPECT_EQ(
      AsUnprivileged([&] { return Raised([&] { TConfiguratorPtr(TTestINIConfigurator::Open(LLocked + "/demo")); }); }),
      "EInOutError: File access denied: " + LLocked + "/demo.config: Permission denied");
  EXPECT_FALSE(Exists(LLocked + "/demo.config"));
}

#endif

TEST(IniSetUpTest, InOutErrorTexts) {
  // Numbers with a text of their own give just that text. The last two rows, 21 and -1, have none
  // and fall back to "I/O error" with the number, the negative one included.
  const std::vector<std::pair<int, std::string>> LCases = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {21, "I/O error 21"},
      {-1, "I/O error -1"},
  };
  for (const auto& [LNumber, LText] : LCases) EXPECT_EQ(InOutErrorText(LNumber), LText);
}

// ---------------------------------------------------------------------------------------------
// Sections

TEST_F(IniStoreTest, AddSectionLeavesOnlyAHeader) {
  Store().AddSection("MainForm");
  EXPECT_EQ(Contents(), "[MainForm]\n");
  // A section counts as present once it holds a key. The bare header just written does not, so
  // HasSection says no here and yes after Left=1 has been stored.
  TSectionList LNoParents;
  EXPECT_FALSE(Store().HasSection(LNoParents, "MainForm"));
  // Adding the same section again must not write a second header.
  Store().AddSection("MainForm");
  EXPECT_EQ(Contents(), "[MainForm]\n");
  EXPECT_EQ(Store().ReadString("MainForm", "add", "none"), "none");
  Store().AddSection({"A", "B"}, "C");
  EXPECT_EQ(Contents(), "[MainForm]\n[A_B_C]\n");
  Store().WriteInteger("MainForm", "Left", 1);
  EXPECT_TRUE(Store().HasSection(LNoParents, "MainForm"));
  // The other spelling finds the existing section: no new header appears, and the first spelling
  // stays in the file. Left=1 stands under its own header, ahead of [A_B_C], although it was
  // written later.
  Store().AddSection("mainform");
  EXPECT_EQ(Contents(), "[MainForm]\nLeft=1\n[A_B_C]\n");
}

TEST_F(IniStoreTest, PathsThatJoinToOneNameShareTheSection) {
  // The parts are joined with "_", and an empty part still adds its separator, hence the leading
  // "_" in "_x_y". The join keeps no trace of where a part ended, so {"A", "B"} with "C" and {"A"}
  // with "B_C" both give A_B_C.
  EXPECT_EQ(TTestINIConfigurator::GetIniSectionName({"A", "B"}, "C"), "A_B_C");
  EXPECT_EQ(TTestINIConfigurator::GetIniSectionName({"", "x"}, "y"), "_x_y");
  EXPECT_EQ(TTestINIConfigurator::GetIniSectionName({}, "Top"), "Top");
  Store().WriteInteger({"A", "B"}, "C", "X", 5);
  EXPECT_EQ(Store().ReadInteger("A_B_C", "X", 0), 5);
  EXPECT_EQ(Store().ReadInteger({"A"}, "B_C", "X", 0), 5);
  EXPECT_EQ(Store().ReadInteger("A B", "C", "X", 0), 5);  // the space became "_" before the slot
  EXPECT_EQ(Store().ReadInteger("a,b", "c", "x", 0), 5);  // and letter case does not count
  EXPECT_EQ(Contents(), "[A_B_C]\nX=5\n");
}

TEST_F(IniStoreTest, DeleteSectionTakesItsKeysAndLeavesDeeperSections) {
  Store().WriteInteger({"A", "B"}, "C", "X", 5);
  Store().WriteInteger({"A", "B", "C"}, "D", "Y", 6);
  TSectionList LParents = {"A", "B"};
  EXPECT_TRUE(Store().HasSection(LParents, "C"));
  // The match is on the full joined name. A_B_C_D merely begins with A_B_C, so it is a section of
  // its own and keeps its key.
  Store().DeleteSection({"A", "B"}, "C");
  EXPECT_FALSE(Store().HasSection(LParents, "C"));
  EXPECT_EQ(Store().ReadInteger({"A", "B"}, "C", "X", -1), -1);
  EXPECT_EQ(Store().ReadInteger({"A", "B", "C"}, "D", "Y", -1), 6);
  EXPECT_EQ(Contents(), "[A_B_C_D]\nY=6\n");

  // Neither a missing section nor one without keys is touched.
  Store().AddSection("Empty");
  const std::string LBefore = Contents();
  Store().DeleteSection({}, "Missing");
  Store().DeleteSection({}, "Empty");
  EXPECT_EQ(Contents(), LBefore);
}

// ---------------------------------------------------------------------------------------------
// Values

TEST_F(IniStoreTest, TextFormsOfTheValueKinds) {
  Store().WriteInteger("S", "Positive", 255);
  Store().WriteInteger("S", "Negative", -7);
  Store().WriteBoolean("S", "True", true);
  Store().WriteBoolean("S", "False", false);
  Store().WriteReal("S", "Half", 0.5);
  Store().WriteReal("S", "Big", 1e15);
  Store().WriteString("S", "Text", "with spaces");
  // Booleans are stored as 1 and 0, a large real as 1E15 without a plus sign or decimals, and the
  // keys stand in the order of their first writing.
  EXPECT_EQ(Contents(), "[S]\nPositive=255\nNegative=-7\nTrue=1\nFalse=0\nHalf=0.5\nBig=1E15\nText=with spaces\n");
  EXPECT_EQ(Store().ReadInteger("S", "Negative", 0), -7);
  EXPECT_TRUE(Store().ReadBoolean("S", "True", false));
  EXPECT_FALSE(Store().ReadBoolean("S", "False", true));
  EXPECT_EQ(Store().ReadReal("S", "Big", 0), 1e15);
  EXPECT_EQ(Store().ReadString("S", "Text", ""), "with spaces");
}

TEST_F(IniStoreTest, StoredTextsReadByKind) {
  WriteFile(FFile,
            "[S]\none=1\ntwo=2\nminus=-1\nzero=0\nhexzero=$0\nword=true\nyes=yes\nempty=\nhex=$FF\n"
            "padded=  42  \nreal=2.5E3\nnumber=abc\n");
  struct TBooleanCase {
    const char* Key;
    int Expected;  // -1: the default
  };
  // A boolean is read as a number: any value but zero is true, so 2 and -1 count as true, and $0
  // is a hexadecimal zero. Words such as "true" are not numbers and give the default, like an
  // empty or a missing value.
  const TBooleanCase LBooleans[] = {{"one", 1},   {"two", 1},  {"minus", 1},  {"zero", 0},    {"hexzero", 0},
                                    {"word", -1}, {"yes", -1}, {"empty", -1}, {"missing", -1}};
  // Both defaults are tried, because one alone could hide a mistake: for "word" the answer must be
  // false with false and true with true, while "zero" must give false both times.
  for (const TBooleanCase& LCase : LBooleans)
    for (bool LDefault : {false, true})
      EXPECT_EQ(Store().ReadBoolean("S", LCase.Key, LDefault), LCase.Expected < 0 ? LDefault : LCase.Expected == 1)
          << LCase.Key << " " << LDefault;
  // The "$" marks a hexadecimal number: $FF is 15 * 16 + 15 = 255. The blanks around 42 are
  // ignored, and a text that is no number gives the default 7.
  EXPECT_EQ(Store().ReadInteger("S", "hex", 0), 255);
  EXPECT_EQ(Store().ReadInteger("S", "padded", 0), 42);
  EXPECT_EQ(Store().ReadInteger("S", "word", 7), 7);
  EXPECT_EQ(Store().ReadInteger("S", "empty", 7), 7);
  EXPECT_EQ(Store().ReadReal("S", "real", 0), 2500);
  EXPECT_EQ(Store().ReadReal("S", "number", 1.5), 1.5);
  EXPECT_EQ(Store().ReadReal("S", "empty", 1.5), 1.5);
  // A present but empty value is an empty text; a missing one is the default.
  EXPECT_EQ(Store().ReadString("S", "empty", "default"), "");
  EXPECT_EQ(Store().ReadString("S", "missing", "default"), "default");
  EXPECT_EQ(Store().ReadString("Missing", "one", "default"), "default");
}

TEST_F(IniStoreTest, TextValuesReadBackWhole) {
  // Values that an INI file easily loses: a very long one, blanks or a tab at either end,
  // enclosing quotes, blanks alone, and nothing at all. Each must come back exactly as it was
  // written.
  const std::vector<std::string> LValues = {
      std::string(3000, 'x'), " leading", "trailing\t", "\"quoted\"", "'single'", "  ", ""};
  for (size_t LIndex = 0; LIndex < LValues.size(); ++LIndex)
    Store().WriteString("S", "v" + std::to_string(LIndex), LValues[LIndex]);
  // Reading starts after the last write, so damage that a later write did to an earlier value
  // would show. The default is none of the stored texts, which keeps a lost key apart from an
  // empty value.
  for (size_t LIndex = 0; LIndex < LValues.size(); ++LIndex)
    EXPECT_EQ(Store().ReadString("S", "v" + std::to_string(LIndex), "<default>"), LValues[LIndex]) << LIndex;
}

// ---------------------------------------------------------------------------------------------
// Errors as the public operations report them

TEST_F(IniStoreTest, RefusedNamesAndValuesLeaveTheFileAsItWas) {
  WriteFile(FFile, "[S]\nk=old\n");
  // Each refusal names the file first and then the offending name or value in quotes.
  const std::string LPrefix = "Unable to write to " + FFile + ": ";
  struct TCase {
    std::function<void(TConfigurator&)> Operation;
    std::string Message;
  };
  // Each case pairs one operation with the full message expected. A line break inside a refused
  // value is shown as a backslash and an "n", so "one\ntwo" does not break the message itself into
  // two lines.
  const TCase LCases[] = {
      {[](TConfigurator& S) { S.WriteString("S", "a=b", "v"); },
       Wrapped(WriteStringHead, "EIniFileException", LPrefix + "the key name \"a=b\" contains \"=\"")},
      {[](TConfigurator& S) { S.WriteInteger("a]b", "k", 1); },
       Wrapped(WriteIntegerHead, "EIniFileException", LPrefix + "the section name \"a]b\" contains \"]\"")},
      {[](TConfigurator& S) { S.WriteString("S", "k", "one\ntwo"); },
       Wrapped(WriteStringHead, "EIniFileException", LPrefix + "the value \"one\\ntwo\" contains a line break")},
      {[](TConfigurator& S) { S.WriteBoolean({"P"}, "S", ";k", true); },
       Wrapped(WriteBooleanHead, "EIniFileException", LPrefix + "the key name \";k\" begins with \";\"")},
      {[](TConfigurator& S) { S.AddSection("x]"); },
       Wrapped(AddSectionHead("x]"), "EIniFileException", LPrefix + "the section name \"x]\" contains \"]\"")},
      {[](TConfigurator& S) {
         // The caller passes the valid key "k" and the handler turns it into a blank. The refusal
         // shows that names are checked after the handlers have run, on what would really be
         // written.
         S.OnBeforeWriteReal = [](TConfigurator&, TSectionList&, std::string&, std::string& AValueName, double&) {
           AValueName = " ";
         };
         S.WriteReal("S", "k", 1.5);
       },
       Wrapped(WriteRealHead, "EIniFileException", LPrefix + "the key name \" \" is blank")},
      // "[]" would be written, which the Windows profile functions never read.
      {[](TConfigurator& S) {
         S.OnBeforeWriteString = [](TConfigurator&, TSectionList&, std::string& ASectionName, std::string&,
                                    std::string&) { ASectionName.clear(); };
         S.WriteString("S", "k", "v");
       },
       Wrapped(WriteStringHead, "EIniFileException", LPrefix + "the section name \"\" is blank")},
      {[](TConfigurator& S) {
         S.OnBeforeAddSection = [](TConfigurator&, TSectionList&, std::string& ASectionName) { ASectionName.clear(); };
         S.AddSection("New");
       },
       Wrapped(AddSectionHead("New"), "EIniFileException", LPrefix + "the section name \"\" is blank")},
  };
  for (const TCase& LCase : LCases) {
    FStore.reset();  // no handler of an earlier case stays
    // The inner EIniFileException arrives wrapped in an EConfiguratorException. Store() is called
    // inside the body, so it opens a new store for each case.
    EXPECT_EQ(Raised([&] { LCase.Operation(Store()); }), "EConfiguratorException: " + LCase.Message);
    EXPECT_EQ(Contents(), "[S]\nk=old\n");
  }
}

TEST_F(IniStoreTest, ASectionWithoutANameIsRefusedAndReadsAsMissing) {
  WriteFile(FFile, "[]\nk=1\n[S]\nk=2\n");
  // The accessor refuses, and the store makes its message of the refusal (the cases above).
  TIniFile LIniFile(Store().FileName());
  for (const TResult& LChange :
       {LIniFile.WriteString("", "k", "3"), LIniFile.WriteInteger("", "k", 3), LIniFile.AddSection("")}) {
    EXPECT_EQ(LChange.Refusal, "the section name \"\" is blank");
    EXPECT_EQ(LChange.Code, 0);
  }
  const TResultOf<std::string> LValue = LIniFile.ReadString("", "k", "dflt");
  const TResultOf<bool> LExists = LIniFile.SectionExists("");
  const TResultOf<std::vector<std::string>> LKeys = LIniFile.ReadSection("");
  ASSERT_TRUE(LValue.Succeeded() && LExists.Succeeded() && LKeys.Succeeded());
  EXPECT_EQ(LValue.Value, "dflt");
  EXPECT_FALSE(LExists.Value);
  EXPECT_TRUE(LKeys.Value.empty());
  // Through the store, a handler that blanks the name gets the default too.
  Store().OnBeforeReadInteger = [](TConfigurator&, TSectionList&, std::string& ASectionName, std::string&, int32_t&) {
    ASectionName.clear();
  };
  EXPECT_EQ(Store().ReadInteger("S", "k", 7), 7);
  EXPECT_EQ(Contents(), "[]\nk=1\n[S]\nk=2\n");
}

TEST_F(IniStoreTest, ReadOnlyFileFailsEveryWriteAndStillReads) {
  WriteFile(FFile, "[Keyless]\n[S]\nk=5\n");
#ifdef _WIN32
  // The read-only attribute binds every user.
  ASSERT_TRUE(WindowsFiles::SetReadOnly(FFile, true));
  const std::string LReason = AccessDenied;
#else
  ASSERT_EQ(::chmod(FFile.c_str(), 0444), 0);
  HandOver(FFolder.Path());
  const std::string LReason = "Permission denied";
#endif
  // The whole session is one body that opens its own store, since a single text is what comes back
  // from it. The outcomes are therefore collected in one string and compared at the end.
  const std::string LResult = AsUnprivileged([&] {
    TConfiguratorPtr LStore(TTestINIConfigurator::Open(FModule));
    std::string LMessages;
    auto LTry = [&LMessages](const std::function<void()>& ABody) { LMessages += Raised(ABody) + "\n--\n"; };
    LTry([&] { LStore->WriteString("S", "k", "x"); });
    LTry([&] { LStore->WriteInteger("S", "k", 1); });
    LTry([&] { LStore->WriteBoolean("New", "k", true); });
    LTry([&] { LStore->WriteReal("S", "r", 1.5); });
    LTry([&] { LStore->AddSection("Brand new"); });
    // This header is in the file already but has no key, so AddSection still has to write and
    // fails like the others. The next call shows the contrast.
    LTry([&] { LStore->AddSection("Keyless"); });
    LTry([&] { LStore->AddSection("S"); });  // holds a key: nothing to write, nothing fails
    return LMessages + std::to_string(LStore->ReadInteger("S", "k", 0));
  });
  const std::string LUnable = "Unable to write to " + FFile + ": " + LReason;
  const std::string LExpected =
      "EConfiguratorException: " + Wrapped(WriteStringHead, "EIniFileException", LUnable) + "\n--\n" +
      "EConfiguratorException: " + Wrapped(WriteIntegerHead, "EIniFileException", LUnable) + "\n--\n" +
      "EConfiguratorException: " + Wrapped(WriteBooleanHead, "EIniFileException", LUnable) + "\n--\n" +
      "EConfiguratorException: " + Wrapped(WriteRealHead, "EIniFileException", LUnable) + "\n--\n" +
      "EConfiguratorException: " + Wrapped(AddSectionHead("Brand new"), "EIniFileException", LUnable) + "\n--\n" +
      "EConfiguratorException: " + Wrapped(AddSectionHead("Keyless"), "EIniFileException", LUnable) + "\n--\n" +
      "nothing raised\n--\n5";
  EXPECT_EQ(LResult, LExpected);
  EXPECT_EQ(Contents(), "[Keyless]\n[S]\nk=5\n");
#ifdef _WIN32
  EXPECT_TRUE(WindowsFiles::SetReadOnly(FFile, false));  // so that the folder can go
#endif
}

TEST_F(IniStoreTest, ReadOnlyFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only attribute does not keep new files out on Windows, and there is no "
                  "second user to take the right away";
#else
  // The file must exist before the folder is locked: mode 0555 forbids creating or renaming
  // anything in it, which leaves rewriting the file itself as the way to store a value.
  Store().WriteInteger("S", "k", 1);
  ASSERT_EQ(::chmod(FFolder.Path().c_str(), 0555), 0);
  HandOver(FFolder.Path());
  // The file itself is writable: it is rewritten in place.
  EXPECT_EQ(AsUnprivileged([&] {
              TConfiguratorPtr LStore(TTestINIConfigurator::Open(FModule));
              LStore->WriteInteger("S", "k", 2);
              LStore->AddSection("T");
              return std::to_string(LStore->ReadInteger("S", "k", 0));
            }),
            "2");
  EXPECT_EQ(Contents(), "[S]\nk=2\n[T]\n");
  // Once the file is gone, it cannot come back.
  ASSERT_EQ(::chmod(FFolder.Path().c_str(), 0755), 0);
  // Removing a file needs write permission on its folder, so the lock was lifted for a moment. The
  // store is opened before the file is removed, because opening it afterwards would create the
  // file again.
  TConfiguratorPtr LStore(TTestINIConfigurator::Open(FModule));
  ASSERT_EQ(::unlink(FFile.c_str()), 0);
  ASSERT_EQ(::chmod(FFolder.Path().c_str(), 0555), 0);
  EXPECT_EQ(AsUnprivileged([&] { return Raised([&] { LStore->WriteInteger("S", "k", 3); }); }),
            "EConfiguratorException: " +
                Wrapped(WriteIntegerHead, "EIniFileException", "Unable to write to " + FFile + ": Permission denied"));
  EXPECT_FALSE(Exists(FFile));
#endif
}

// ---------------------------------------------------------------------------------------------
// A file that goes away, and the configuration text

TEST_F(IniStoreTest, FileDeletedWhileRunning) {
  Store().WriteInteger("S", "k", 1);
  ASSERT_TRUE(fs::remove(FFile));
  // For single values and sections a missing file reads like an empty one. The configuration text
  // has no default to fall back on, so it raises EFOpenError, and that without a wrapping head.
  EXPECT_EQ(Store().ReadInteger("S", "k", -1), -1);
  EXPECT_EQ(Store().ReadString("S", "k", "gone"), "gone");
  TSectionList LNoParents;
  EXPECT_FALSE(Store().HasSection(LNoParents, "S"));
  EXPECT_EQ(Raised([&] { Store().GetConfigurationText(); }),
            "EFOpenError: Cannot open file \"" + FFile + "\". " + NoSuchFile);
  EXPECT_FALSE(Exists(FFile));  // reading brings nothing back
  // A write brings the file back with just the new key. On disk the lines end with "\n", while
  // GetConfigurationText returns them with "\r\n".
  Store().WriteInteger("S", "k", 2);
  EXPECT_EQ(Contents(), "[S]\nk=2\n");
  EXPECT_EQ(Store().GetConfigurationText(), "[S]\r\nk=2\r\n");
}

// Only a missing file reads as defaults: one that is there and cannot be read would hand out
// defaults that a program then saves over the stored settings.
TEST_F(IniStoreTest, AFileThatCannotBeReadFailsEveryRead) {
  Store().WriteInteger("S", "k", 1);
  struct TCase {
    const char* Name;
    // Returns nothing because the ASSERT macros need a void function. When one of them fails it
    // leaves this function alone, and the test goes on with the reads.
    std::function<void()> Make;  // what takes the file's place
    std::string Reason;
  };
#ifdef _WIN32
  // No read permission to take away: another program holds the file without sharing instead.
  std::unique_ptr<WindowsFiles::THeldFile> LHeld;
  const TCase LCases[] = {
      {"held without sharing",
       [&] {
         LHeld = std::make_unique<WindowsFiles::THeldFile>(FFile);
         ASSERT_TRUE(LHeld->Held());
       },
       Platform::ErrorDescription(ERROR_SHARING_VIOLATION)},
      {"a folder",
       [&] {
         // The handle must be let go first, or the file could not be removed. The holder is
         // declared outside the table so that the file stays held after the first step has
         // returned, while the reads run.
         LHeld.reset();
         ASSERT_TRUE(fs::remove(FFile));
         ASSERT_TRUE(fs::create_directory(FFile));
       },
       AccessDenied},
  };
#else
  // The cases run in this order on one path: the first takes the read permission away, and the
  // second replaces the same file with a folder.
  const TCase LCases[] = {
      {"without read permission", [&] { ASSERT_EQ(::chmod(FFile.c_str(), 0200), 0); }, "Permission denied"},
      {"a folder",
       [&] {
         ASSERT_EQ(::unlink(FFile.c_str()), 0);
         ASSERT_EQ(::mkdir(FFile.c_str(), 0755), 0);
       },
       "Is a directory"},
  };
#endif
  const std::string LOpen = "Cannot open file \"" + FFile + "\". ";
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    LCase.Make();
    // Repeated for each case, after Make, since that step may have put a new object in the file's
    // place.
    HandOver(FFolder.Path());
    const std::string LResult = AsUnprivileged([&] {
      // The store was opened by the write at the top of the test. Opening it here would fail in
      // set-up with EInOutError in the folder case, before any read was tried.
      TConfigurator& LStore = Store();
      TSectionList LNoParents;
      std::string LMessages;
      for (const std::function<void()>& LRead : std::vector<std::function<void()>>{
               [&] { LStore.ReadString("S", "k", ""); }, [&] { LStore.ReadInteger("S", "k", 0); },
               [&] { LStore.ReadBoolean("S", "k", false); }, [&] { LStore.ReadReal("S", "k", 0); },
               [&] { LStore.HasSection(LNoParents, "S"); }, [&] { LStore.GetConfigurationText(); }})
        LMessages += Raised(LRead) + "\n";
      return LMessages;
    });
    // The five reads by name wrap the EFOpenError under their own heads. GetConfigurationText
    // comes last and passes it on bare, so its line is built separately.
    const std::string LWrappedError = Tail1 + "EFOpenError" + Tail2 + LOpen + LCase.Reason + "]\n";
    EXPECT_EQ(
        LResult,
        "EConfiguratorException: While trying to read the string value the following happened:" + LWrappedError +
            "EConfiguratorException: While trying to read the integer value the following happened:" + LWrappedError +
            "EConfiguratorException: While trying to read the boolean value the following happened:" + LWrappedError +
            "EConfiguratorException: While trying to read the real value the following happened:" + LWrappedError +
            "EConfiguratorException: While trying to check the section [S] this happened:" + LWrappedError +
            "EFOpenError: " + LOpen + LCase.Reason + "\n");
  }
}

TEST_F(IniStoreTest, ConfigurationTextEndsEveryLineWithCrLf) {
  // "\n", "\r\n" and a lone "\r" each end a line, so "\n\r" is two breaks with an empty line
  // between them. A last line without an end gets one. Text stops at a zero byte: the 7 bytes of
  // "a\nb\0c\nd" give just a and b. The explicit lengths keep the literal from being cut at that
  // byte.
  const std::vector<std::pair<std::string, std::string>> LCases = {
      {"", ""},
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"  x = y \t\n", "  x = y \t\r\n"},
      {std::string("a\nb\0c\nd", 7), "a\r\nb\r\n"},
      {std::string("\0a", 2), ""},
  };
  Store();
  for (const auto& [LBytes, LText] : LCases) {
    // The file changes behind the back of a store that is already open, so the text has to be read
    // anew at each call.
    WriteFile(FFile, LBytes);
    EXPECT_EQ(Store().GetConfigurationText(), LText);
  }
}

TEST_F(IniStoreTest, WritesFollowASymbolicLink) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that a test run does not have";
#else
  ASSERT_EQ(::mkdir(FFolder.File("real").c_str(), 0755), 0);
  WriteFile(FFolder.File("real/target.ini"), "[S]\nk=1\n");
  ASSERT_EQ(::symlink("real/target.ini", FFile.c_str()), 0);
  Store().WriteInteger("S", "k", 2);
  struct stat LStat;
  ASSERT_EQ(::lstat(FFile.c_str(), &LStat), 0);
  EXPECT_TRUE(S_ISLNK(LStat.st_mode));
  EXPECT_EQ(ReadFile(FFolder.File("real/target.ini")), "[S]\nk=2\n");
#endif
}

// ---------------------------------------------------------------------------------------------
// Several processes on one file

// Two writers meet before each of their writes, so that every write of one meets a write of the
// other: one of them waits for the other's lock, and must then work on the bytes that the other
// left. Meeting, rather than running free, makes each of these writes count.
constexpr int WritesTogether = 200;
// What a writer that meets none writes.
constexpr int KeysPerProcess = 1000;

// A writer, in a process of its own: told "number|meeting|module", it writes its keys to the
// store of the module, meeting the other writer before each write where it is told a meeting.
int WriteKeys(const std::string& AText) {
  const size_t LFirst = AText.find('|');
  const size_t LSecond = AText.find('|', LFirst + 1);
  const int LSelf = std::stoi(AText.substr(0, LFirst));
  const std::string LMeetingName = AText.substr(LFirst + 1, LSecond - LFirst - 1);
  std::unique_ptr<TMeeting> LMeeting;
  if (!LMeetingName.empty()) LMeeting = std::make_unique<TMeeting>(LMeetingName, LSelf);
  TConfiguratorPtr LStore(TTestINIConfigurator::Open(AText.substr(LSecond + 1)));
  for (int LIndex = 0; LIndex < (LMeeting ? WritesTogether : KeysPerProcess); ++LIndex) {
    if (LMeeting && !LMeeting->Meet()) throw std::runtime_error("the other writer did not come");
    LStore->WriteInteger("Shared", "p" + std::to_string(LSelf) + "_" + std::to_string(LIndex), LIndex);
  }
  return 0;
}

const TPart Writer("ini-writer", &WriteKeys);

// Runs the two writers, which meet before each write.
void WriteTogether(const std::string& AModule) {
  TMeeting LMeeting;
  TOtherProcesses LWriters;
  for (int LWriter = 0; LWriter < 2; ++LWriter)
    LWriters.Start(Writer, std::to_string(LWriter) + "|" + LMeeting.Name() + "|" + AModule);
  LMeeting.Leave();
  LWriters.LetGo();
  for (size_t LWriter = 0; LWriter < LWriters.Count(); ++LWriter) EXPECT_EQ(LWriters.Await(LWriter, 120), 0);
}

#ifdef _WIN32
// A reader never takes a file for missing while another process replaces it, also where the
// replacement moves the old file away before the new one comes (Wine's ReplaceFileW): it would
// hand out defaults that a program might then save.
TEST_F(IniStoreTest, AReaderRacingAWriterAlwaysFindsTheFile) {
  Store().WriteInteger("Shared", "fixed", 7);
  TOtherProcesses LWriter;
  LWriter.Start(Writer, "0||" + FModule);
  LWriter.LetGo();
  int LReads = 0, LWrong = 0;
  while (LWriter.Running(0)) {
    ++LReads;
    LWrong += Store().ReadInteger("Shared", "fixed", -1) != 7;
  }
  EXPECT_EQ(LWriter.Await(0, 120), 0);
  EXPECT_GT(LReads, 0);
  EXPECT_EQ(LWrong, 0) << "of " << LReads << " reads";
  EXPECT_EQ(TIniFile(Store().FileName()).ReadSection("Shared").Value.size(), 1u + KeysPerProcess);
}
#endif

#ifndef _WIN32
// What another program does just before the next exclusive flock of this process.
std::function<void()> GBeforeExclusiveLock;

int FlockAfterAChange(int AFd, int AOperation) {
  if (GBeforeExclusiveLock && (AOperation & LOCK_EX)) {
    const std::function<void()> LChange = std::move(GBeforeExclusiveLock);
    GBeforeExclusiveLock = nullptr;
    LChange();
  }
  return Platform::RealSystemCalls().Flock(AFd, AOperation);
}

// A writer that opened the file just before another program renamed a new file over it gets the
// lock at once, on the old file that nobody uses any more: it must start again on the new one, or
// its save would drop the other program's change.
TEST_F(IniStoreTest, AWriteWhoseFileIsReplacedBeforeItsLockKeepsTheOtherChange) {
  Store().WriteInteger("S", "mine", 0);
  bool LReplaced = false;
  GBeforeExclusiveLock = [&] {
    const pid_t LChild = ::fork();
    if (LChild == 0) {
      const std::string LNew = FFolder.File("other-program.tmp");
      const std::string LBytes = "[S]\nmine=0\ntheirs=1\n";
      const int LFd = ::open(LNew.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      const bool LDone = LFd >= 0 &&
                         ::write(LFd, LBytes.data(), LBytes.size()) == static_cast<ssize_t>(LBytes.size()) &&
                         ::close(LFd) == 0 && ::rename(LNew.c_str(), FFile.c_str()) == 0;
      ::_exit(LDone ? 0 : 1);
    }
    int LStatus = -1;
    LReplaced =
        LChild > 0 && ::waitpid(LChild, &LStatus, 0) == LChild && WIFEXITED(LStatus) && WEXITSTATUS(LStatus) == 0;
  };
  Platform::SystemCalls().Flock = FlockAfterAChange;
  Store().WriteInteger("S", "mine", 1);
  Platform::SystemCalls() = Platform::RealSystemCalls();
  GBeforeExclusiveLock = nullptr;
  ASSERT_TRUE(LReplaced);
  EXPECT_EQ(Contents(), "[S]\nmine=1\ntheirs=1\n");
}
#endif

TEST_F(IniStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  Store();
  WriteTogether(FModule);
  EXPECT_EQ(TIniFile(Store().FileName()).ReadSection("Shared").Value.size(), 2u * WritesTogether);
  int LWrong = 0;
  for (int LProcess = 0; LProcess < 2; ++LProcess)
    for (int LIndex = 0; LIndex < WritesTogether; ++LIndex)
      LWrong +=
          Store().ReadInteger("Shared", "p" + std::to_string(LProcess) + "_" + std::to_string(LIndex), -1) != LIndex;
  EXPECT_EQ(LWrong, 0);
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"demo.config"});
}

}  // namespace
