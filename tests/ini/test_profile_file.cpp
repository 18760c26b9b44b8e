// The profile-file layer on real files: what fixture files read as, the exact bytes that
// sequences of changes leave, and the names and values that it refuses.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "uFileLock.h"
#include "uProfileCache.h"
#include "uProfileFile.h"
#ifdef _WIN32
#include "WindowsFiles.h"
#endif

using namespace Configurator::Detail;

namespace {

using namespace TestSupport;
using namespace std::string_literals;
namespace fs = std::filesystem;

std::string Fixture(const std::string& AName) {
  return ReadFile(std::string(INI_TEST_DATA_DIR) + "/" + AName);
}

// What a read that must succeed gives.
template <typename TValue>
TValue Read(TResultOf<TValue> ARead) {
  EXPECT_EQ(ARead.Result.Code, 0);
  return ARead.Value;
}

// ---------------------------------------------------------------------------------------------
// Reads of fixture files

struct TReadCase {
  std::string Section;
  std::string Key;
  std::optional<std::string> Expected;  // nothing: the key reads as missing
};

// One content in four shapes: LF, CR LF and CR line ends, and with a byte order mark and no line
// end at its end. Every shape must read the same.
const std::vector<TReadCase> GoldenReads = {
    {"MainForm", "Left", "10"},  // not the later "left=11" nor the duplicate section's 12
    {"mainform", "LEFT", "10"},
    {"MainForm", "Top", "20"},
    {"MainForm", "Width", std::nullopt},  // commented out
    {"MainForm", "Caption", "  padded  "},
    {"MainForm", "Single", "single quoted"},
    {"MainForm", "Half", "\"open"},
    {"MainForm", "Inner", "say \"hi\" now"},
    {"MainForm", "Empty", ""},
    {"MainForm", "Spaces", ""},
    {"MainForm", "NoEquals", std::nullopt},
    {"MainForm", "", "nameless"},         // "=nameless": the key without name
    {"MainForm", "Extra", std::nullopt},  // only in the duplicate section
    {"MainForm", "orphan", std::nullopt},
    {"", "orphan", "before any header"},  // the section without name
    {"MainForm", "Lost", std::nullopt},
    {"Unclosed", "Lost", std::nullopt},
    {"Spaced Section", "key", "value with = sign"},
    {"  spaced section ", " KEY ", "value with = sign"},
    {"Tail", "Last", "end"},
    {"Missing", "Left", std::nullopt},
};

class GoldenReadTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenReadTest, ReadsEveryKeyAsExpected) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("golden.ini");
  const std::string LContents = Fixture(GetParam());
  WriteFile(LFile, LContents);
  for (const TReadCase& LCase : GoldenReads) {
    SCOPED_TRACE("[" + LCase.Section + "] " + LCase.Key);
    EXPECT_EQ(Read(ProfileFile::ReadString(LCase.Section, LCase.Key, "<default>", LFile)),
              LCase.Expected.value_or("<default>"));
  }
  EXPECT_EQ(Read(ProfileFile::ReadKeyNames("MAINFORM", LFile)),
            (std::vector<std::string>{"Left", "Top", "Caption", "Single", "Half", "Inner", "Empty", "Spaces", ""}));
  EXPECT_EQ(Read(ProfileFile::ReadKeyNames("", LFile)), std::vector<std::string>{"orphan"});
  EXPECT_EQ(Read(ProfileFile::ReadKeyNames("Spaced Section", LFile)), std::vector<std::string>{"key"});
  EXPECT_EQ(Read(ProfileFile::ReadKeyNames("Tail", LFile)), std::vector<std::string>{"Last"});
  EXPECT_TRUE(Read(ProfileFile::ReadKeyNames("Unclosed", LFile)).empty());
  EXPECT_TRUE(Read(ProfileFile::ReadKeyNames("Missing", LFile)).empty());
  EXPECT_EQ(ReadFile(LFile), LContents);  // reading changes nothing
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenReadTest,
                         ::testing::Values("golden-lf.ini", "golden-crlf.ini", "golden-cr.ini",
                                           "golden-bom-no-final-line-end.ini"),
                         [](const ::testing::TestParamInfo<std::string>& AInfo) {
                           std::string LName = AInfo.param.substr(7, AInfo.param.size() - 11);
                           for (char& LChar : LName)
                             if (LChar == '-') LChar = '_';
                           return LName;
                         });

// The index that serves repeated reads finds exactly what a scan of the bytes finds, for every
// section and key name that the bytes hold or nearly hold (other case, blanks, duplicates).
TEST(ProfileIndexTest, FindsWhatTheScanFinds) {
  std::vector<std::string> LContents;
  for (const char* LName : {"golden-lf.ini", "golden-crlf.ini", "golden-cr.ini", "golden-bom-no-final-line-end.ini"})
    LContents.push_back(Fixture(LName));
  LContents.insert(LContents.end(), {"", "x=0\n[]\nk=1\n[ ]\nk=2\n[S]\nk=3\n", "[A]\nx=1\nx=2\n[a]\nx=3\ny=4\n",
                                     "k=before\n[A\nk=1\n[A]\n;k=2\n  K  =  ' q '  \n[B] tail\nk",
                                     "[A]\r\n\r\nk\r\n=v\r", "=0\n[A]b]\nk=x\0y\n [A] \n=\"q\"\0\n"s});
  for (const std::string& LBytes : LContents) {
    SCOPED_TRACE(LBytes.substr(0, 40));
    // Every word of the bytes, and its variants, as a section and as a key name.
    std::vector<std::string> LNames = {"", " ", "missing"};
    std::string LWord;
    for (char LChar : LBytes + "\n") {
      if (std::isalnum(static_cast<unsigned char>(LChar)) || LChar == '_' || LChar == ' ') {
        LWord += LChar;
        continue;
      }
      if (!LWord.empty()) {
        std::string LUpper = LWord;
        for (char& LLetter : LUpper) LLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(LLetter)));
        LNames.insert(LNames.end(), {LWord, LUpper, " " + LWord + "\t"});
      }
      LWord.clear();
    }
    const ProfileFile::TIndex LIndex(LBytes);
    for (const std::string& LSection : LNames) {
      EXPECT_EQ(LIndex.HoldsKeys(LSection), ProfileFile::Text::HoldsKeys(LBytes, LSection)) << "[" << LSection << "]";
      for (const std::string& LKey : LNames) {
        const std::optional<std::string_view> LIndexed = LIndex.ReadValue(LSection, LKey);
        EXPECT_EQ(LIndexed ? std::optional<std::string>(std::string(*LIndexed)) : std::nullopt,
                  ProfileFile::Text::ReadValue(LBytes, LSection, LKey))
            << "[" << LSection << "] " << LKey;
      }
    }
  }
}

// Writes that find their section where the kept starts say give the very bytes of writes that
// scan for it, and an edit made in place gives the bytes of one applied to a copy, through a run
// of changes that move, drop and add headers (duplicates, other case, a byte order mark, CR LF, a
// last line without its end).
TEST(ProfileSectionStartsTest, WritesThroughTheStartsGiveWhatTheScanGives) {
  using namespace ProfileFile;
  struct TStep {
    char Kind;  // w: write, d: delete a key, e: erase a section, a: add a section
    const char* Section;
    const char* Key;
    const char* Value;
  };
  const std::vector<TStep> LSteps = {{'w', "B", "k", "long value that moves what follows"},
                                     {'w', "a", "new", "1"},
                                     {'w', "C", "k", "c"},
                                     {'e', "A", "", ""},
                                     {'w', "a", "x", "the duplicate is first now"},
                                     {'d', "B", "k", ""},
                                     {'a', "D", "", ""},
                                     {'w', "D", "k", "d"},
                                     {'w', "b", "k", ""},
                                     {'w', " C ", "k2", "2"},
                                     {'e', "C", "", ""},
                                     {'w', "C", "k", "again"},
                                     {'w', "B", "K", "upper"}};
  for (std::string LBytes : {"[A]\nk=1\n[B]\nk=2\n[a]\nx=3\n[C]\nk=4"s,
                             "\xEF\xBB\xBF[B]\r\nk=1\r\n\r\n[A]\r\n[C]\r\nk=2\r\n[A]\r\nk=dup\r\n"s,
                             "k=before\n  [ B ]  \n;c\nk=1\n[A]b]\nk=2\n[B]\nk=late\n"s}) {
    SCOPED_TRACE(LBytes);
    TSectionStarts LStarts(LBytes);
    for (const TStep& LStep : LSteps) {
      std::optional<TEdit> LEdit, LScanned;
      switch (LStep.Kind) {
        case 'w':
          LEdit = Text::EditWriteValue(LBytes, LStep.Section, LStep.Key, LStep.Value, LStarts.Find(LStep.Section));
          LScanned = Text::EditWriteValue(LBytes, LStep.Section, LStep.Key, LStep.Value);
          break;
        case 'd':
          LEdit = LScanned = Text::EditDeleteKey(LBytes, LStep.Section, LStep.Key);
          break;
        case 'e':
          LEdit = LScanned = Text::EditEraseSection(LBytes, LStep.Section);
          break;
        default:
          LEdit = LScanned = Text::EditAddSection(LBytes, LStep.Section);
      }
      ASSERT_EQ(LEdit.has_value(), LScanned.has_value()) << LStep.Kind << " " << LStep.Section;
      if (!LEdit) continue;
      const std::string LNew = LEdit->Applied(LBytes);
      ASSERT_EQ(LNew, LScanned->Applied(LBytes)) << LStep.Kind << " " << LStep.Section << " " << LStep.Key;
      std::string LInPlace = LBytes;
      LEdit->ApplyTo(LInPlace);
      ASSERT_EQ(LInPlace, LNew) << LStep.Kind << " " << LStep.Section << " " << LStep.Key;
      LStarts.Shift(*LEdit);
      LBytes = LNew;
      // Every section that the starts know begins where a fresh look finds its first header.
      const TSectionStarts LFresh(LBytes);
      for (const char* LName : {"A", "a", "B", "C", "D", "A]b"}) {
        const std::optional<size_t> LKnown = LStarts.Find(LName);
        if (LKnown) {
          EXPECT_EQ(LKnown, LFresh.Find(LName)) << LName;
        }
      }
    }
  }
}

// More files than the layer keeps, in turns, so that each file's place is given up to another
// and taken back (with the watch of the file that made room): every read and change finds its own
// file's bytes, whether they were kept or not, and changes made beside the layer are seen.
TEST(ProfileCacheTest, MoreFilesThanAreKeptEachFindTheirOwnBytes) {
  TTempFolder LFolder;
  const int LFiles = 12;
  const auto LFile = [&](int AFile) { return LFolder.File("f" + std::to_string(AFile) + ".ini"); };
  const auto LValue = [](int ARound, int AFile) {
    return std::string(static_cast<size_t>(ARound) + 1, 'v') + std::to_string(AFile);
  };
  for (int LNumber = 0; LNumber < LFiles; ++LNumber) WriteFile(LFile(LNumber), "[S]\nk=" + LValue(0, LNumber) + "\n");
  for (int LRound = 1; LRound <= 3; ++LRound) {
    for (int LNumber = 0; LNumber < LFiles; ++LNumber) {
      SCOPED_TRACE("round " + std::to_string(LRound) + ", file " + std::to_string(LNumber));
      // The second look-up in the same bytes goes through their index.
      for (int LLookUp = 0; LLookUp < 2; ++LLookUp)
        ASSERT_EQ(Read(ProfileFile::ReadString("S", "k", "", LFile(LNumber))), LValue(LRound - 1, LNumber));
      if (LNumber % 2 == 0) {
        ASSERT_TRUE(ProfileFile::WriteString("S", "k", LValue(LRound, LNumber), LFile(LNumber)).Succeeded());
      } else {
        WriteFile(LFile(LNumber), "[S]\nk=" + LValue(LRound, LNumber) + "\n");
      }
    }
  }
  for (int LNumber = 0; LNumber < LFiles; ++LNumber) {
    EXPECT_EQ(Read(ProfileFile::ReadString("S", "k", "", LFile(LNumber))), LValue(3, LNumber)) << LNumber;
    EXPECT_EQ(ReadFile(LFile(LNumber)), "[S]\nk=" + LValue(3, LNumber) + "\n") << LNumber;
  }
}

TEST(ProfileReadTest, MissingFileGivesTheDefault) {
  TTempFolder LFolder;
  for (const std::string& LFile : {LFolder.File("none.ini"), LFolder.File("no/folder.ini")}) {
    EXPECT_EQ(Read(ProfileFile::ReadString("A", "x", "dflt", LFile)), "dflt");
    EXPECT_TRUE(Read(ProfileFile::ReadKeyNames("A", LFile)).empty());
    EXPECT_FALSE(Read(ProfileFile::SectionHoldsKeys("A", LFile)));
    EXPECT_FALSE(Exists(LFile));  // a read creates nothing
  }
}

// A file that is there but cannot be read is no missing file: a program that took its defaults
// and saved them would overwrite what the file holds.
#ifdef _WIN32
// Windows has no read permission to take away; a file that another handle holds without sharing
// cannot be read either. (A file in a folder's place answers as a missing folder there.)
TEST(ProfileReadTest, FailuresOtherThanAMissingFileAreReported) {
  TTempFolder LFolder;
  WriteFile(LFolder.File("held.ini"), "[A]\nx=1\n");
  ASSERT_TRUE(fs::create_directory(LFolder.File("folder.ini")));
  WindowsFiles::THeldFile LHeld(LFolder.File("held.ini"));
  ASSERT_TRUE(LHeld.Held());
  struct TCase {
    std::string File;
    int ErrorCode;
  };
  const TCase LCases[] = {
      {LFolder.File("held.ini"), ERROR_SHARING_VIOLATION},  // held by another program
      {LFolder.File("folder.ini"), ERROR_ACCESS_DENIED},    // a folder in the file's place
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.File);
    const auto LValue = ProfileFile::ReadString("A", "x", "dflt", LCase.File);
    const auto LNames = ProfileFile::ReadKeyNames("A", LCase.File);
    const auto LHolds = ProfileFile::SectionHoldsKeys("A", LCase.File);
    EXPECT_EQ(std::to_string(LValue.Result.Code) + " " + std::to_string(LNames.Result.Code) + " " +
                  std::to_string(LHolds.Result.Code) + " [" + LValue.Value + "]" + std::to_string(LNames.Value.size()) +
                  std::to_string(LHolds.Value),
              std::to_string(LCase.ErrorCode) + " " + std::to_string(LCase.ErrorCode) + " " +
                  std::to_string(LCase.ErrorCode) + " []00");
  }
}
#else
TEST(ProfileReadTest, FailuresOtherThanAMissingFileAreReported) {
  TTempFolder LFolder;
  WriteFile(LFolder.File("secret.ini"), "[A]\nx=1\n");
  ASSERT_EQ(::chmod(LFolder.File("secret.ini").c_str(), 0200), 0);
  ASSERT_EQ(::mkdir(LFolder.File("folder.ini").c_str(), 0755), 0);
  WriteFile(LFolder.File("plain"), "[A]\nx=1\n");
  HandToUnprivilegedUser(LFolder.Path());
  struct TCase {
    std::string File;
    int ErrorCode;
  };
  const TCase LCases[] = {
      {LFolder.File("secret.ini"), EACCES},    // without read permission
      {LFolder.File("folder.ini"), EISDIR},    // a folder in the file's place
      {LFolder.File("plain/a.ini"), ENOTDIR},  // a file in a folder's place
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.File);
    // As root the permission bits would not bind.
    EXPECT_EQ(RunUnprivileged([&] {
                const auto LValue = ProfileFile::ReadString("A", "x", "dflt", LCase.File);
                const auto LNames = ProfileFile::ReadKeyNames("A", LCase.File);
                const auto LHolds = ProfileFile::SectionHoldsKeys("A", LCase.File);
                return std::to_string(LValue.Result.Code) + " " + std::to_string(LNames.Result.Code) + " " +
                       std::to_string(LHolds.Result.Code) + " [" + LValue.Value + "]" +
                       std::to_string(LNames.Value.size()) + std::to_string(LHolds.Value);
              }),
              std::to_string(LCase.ErrorCode) + " " + std::to_string(LCase.ErrorCode) + " " +
                  std::to_string(LCase.ErrorCode) + " []00");
  }
  ASSERT_EQ(::chmod(LFolder.File("secret.ini").c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(LFolder.File("secret.ini")), "[A]\nx=1\n");
}

#endif

TEST(ProfileReadTest, FailureTextsNameTheFileAndTheCause) {
  const std::string LFile = "/opt/app/editor.config";
  struct TCase {
    int ErrorCode;
    std::string Change;
    std::string Read;
  };
  const TCase LCases[] = {
#ifndef _WIN32
      // The system's own texts (Windows words them in the user's language).
      {ENOSPC, "Unable to write to /opt/app/editor.config: No space left on device",
       "Cannot open file \"/opt/app/editor.config\". No space left on device"},
      {EIO, "Unable to write to /opt/app/editor.config: Input/output error",
       "Cannot open file \"/opt/app/editor.config\". Input/output error"},
      {EACCES, "Unable to write to /opt/app/editor.config: Permission denied",
       "Cannot open file \"/opt/app/editor.config\". Permission denied"},
#endif
      // What a lock wait that ran out of time ends in: the system's text would speak of networks.
      {TFileLock::TimedOutError, "Unable to write to /opt/app/editor.config: the file is locked by another process",
       "Cannot open file \"/opt/app/editor.config\". The file is locked by another process"},
  };
  for (const TCase& LCase : LCases) {
    EXPECT_EQ(ProfileFile::ChangeFailureText(LFile, LCase.ErrorCode), LCase.Change);
    EXPECT_EQ(ProfileFile::ReadFailureText(LFile, LCase.ErrorCode), LCase.Read);
  }
}

// Shapes of hand-edited files that the library never writes, read as the Windows profile
// functions read them: a NUL byte ends a value, the lines before the first header are the section
// without name (a "[]" header is a later duplicate of it, never read), a line "=value" is the key
// without name, and a header's name runs to its last "]".
struct TShapeCase {
  const char* Name;
  std::string Bytes;
  std::string Section, Key;
  std::optional<std::string> Value;  // nothing: the key reads as missing
  std::vector<std::string> Keys;     // of the section
};

const TShapeCase ShapeCases[] = {
    {"NulEndsAValue", "[S]\nk=ab\0cd\nj=2\n"s, "S", "k", "ab", {"k", "j"}},
    {"NulBehindQuotes", "[S]\nk= \"x \"\0y\n"s, "S", "k", "x ", {"k"}},
    {"BlanksBeforeANulStay", "[S]\nk= 'x' \0y \n"s, "S", "k", "'x' ", {"k"}},
    {"NulFirst", "[S]\nk=\0x\n"s, "S", "k", "", {"k"}},
    {"KeysBeforeTheFirstHeader", "; c\nk=1\n j = 2 \n[S]\nk=3\n", "", "k", "1", {"k", "j"}},
    {"BlankNameIsTheSectionWithoutName", "k=1\n[S]\nk=3\n", " \t", "k", "1", {"k"}},
    {"KeysBehindAnEmptyHeaderAreNeverRead", "x=0\n[]\nk=1\n[ ]\nk=2\n[S]\nk=3\n", "", "k", std::nullopt, {"x"}},
    {"NoLinesBeforeTheFirstHeader", "[]\nk=1\n[S]\nk=2\n", "", "k", std::nullopt, {}},
    {"ByteOrderMarkBeforeKeys", "\xEF\xBB\xBFk=1\n[S]\n", "", "k", "1", {"k"}},
    {"KeyWithoutName", "[S]\n=v\nk=1\n", "S", "", "v", {"", "k"}},
    {"KeyWithoutNameBlanks", "[S]\n  =  'v '  \n", "S", " ", "v ", {""}},
    {"KeyWithoutNameBeforeTheFirstHeader", "=0\n[S]\n", "", "", "0", {""}},
    {"HeaderToItsLastBracket", "[a]b]\nk=1\n", "a]b", "k", "1", {"k"}},
    {"HeaderNotToItsFirstBracket", "[a]b]\nk=1\n", "a", "k", std::nullopt, {}},
    {"TextBehindTheLastBracket", "[c] d\nj=2\n[e]f] g\ni=3\n", "e]f", "i", "3", {"i"}},
};

void PrintTo(const TShapeCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

class ProfileShapeTest : public ::testing::TestWithParam<TShapeCase> {};

TEST_P(ProfileShapeTest, ReadsAsTheProfileFunctions) {
  const TShapeCase& LCase = GetParam();
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("shape.ini");
  WriteFile(LFile, LCase.Bytes);
  EXPECT_EQ(Read(ProfileFile::ReadString(LCase.Section, LCase.Key, "<default>", LFile)),
            LCase.Value.value_or("<default>"));
  EXPECT_EQ(Read(ProfileFile::ReadKeyNames(LCase.Section, LFile)), LCase.Keys);
  EXPECT_EQ(Read(ProfileFile::SectionHoldsKeys(LCase.Section, LFile)), !LCase.Keys.empty());
  // The index of repeated reads finds the same, and every listed key reads.
  const ProfileFile::TIndex LIndex(LCase.Bytes);
  const std::optional<std::string_view> LIndexed = LIndex.ReadValue(LCase.Section, LCase.Key);
  EXPECT_EQ(LIndexed ? std::optional<std::string>(std::string(*LIndexed)) : std::nullopt, LCase.Value);
  EXPECT_EQ(LIndex.HoldsKeys(LCase.Section), !LCase.Keys.empty());
  for (const std::string& LKey : LCase.Keys)
    EXPECT_TRUE(ProfileFile::Text::ReadValue(LCase.Bytes, LCase.Section, LKey).has_value()) << LKey;
  EXPECT_EQ(ReadFile(LFile), LCase.Bytes);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ProfileShapeTest, ::testing::ValuesIn(ShapeCases),
                         [](const ::testing::TestParamInfo<TShapeCase>& AInfo) { return AInfo.param.Name; });

// The section without name and the key without name cannot be written (the library writes no
// key before the first header, and a line "=value" would hide the section's key list from the
// profile functions); deleting and erasing them is in the write sequences.
TEST(ProfileReadTest, NamelessSectionsAndKeysCannotBeWritten) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("nameless.ini");
  WriteFile(LFile, "k=0\n[S]\nk=1\n");
  for (const std::string LName : {"", " ", "\t "}) {
    EXPECT_FALSE(ProfileFile::WriteString(LName, "k", "2", LFile).Refusal.empty());
    EXPECT_FALSE(ProfileFile::WriteString("S", LName, "2", LFile).Refusal.empty());
    EXPECT_FALSE(ProfileFile::AddSection(LName, LFile).Refusal.empty());
  }
  EXPECT_EQ(ReadFile(LFile), "k=0\n[S]\nk=1\n");
}

TEST(ProfileReadTest, ReadsWholeLongValues) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("long.ini");
  const std::string LValue(100000, 'v');
  ASSERT_TRUE(ProfileFile::WriteString("A", "long", LValue, LFile).Succeeded());
  EXPECT_EQ(Read(ProfileFile::ReadString("A", "long", "", LFile)), LValue);
}

// ---------------------------------------------------------------------------------------------
// Sequences of changes and the bytes they leave

struct TOperation {
  enum TKind { Write, Delete, Erase, Add } Kind;
  std::string Section, Key, Value;
};
TOperation W(std::string S, std::string K, std::string V) {
  return {TOperation::Write, S, K, V};
}
TOperation D(std::string S, std::string K) {
  return {TOperation::Delete, S, K, {}};
}
TOperation E(std::string S) {
  return {TOperation::Erase, S, {}, {}};
}
TOperation A(std::string S) {
  return {TOperation::Add, S, {}, {}};
}

struct TWriteCase {
  const char* Name;
  std::string Before;  // nothing stands for a missing file
  std::vector<TOperation> Operations;
  std::string After;
  bool Missing = false;
};

const TWriteCase WriteCases[] = {
    {"NewFile", "", {W("A", "x", "1"), W("A", "y", "2"), W("B", "z", "3")}, "[A]\nx=1\ny=2\n[B]\nz=3\n", true},
    {"EmptyFile", "", {W("A", "x", "1")}, "[A]\nx=1\n"},
    {"ReplaceKeepsTheRestOfTheLine",
     "[ Main ]\n  Left  =  1  \n",
     {W("main", "LEFT", "2")},
     "[ Main ]\n  Left  =  2\n"},
    {"CaseInsensitive",
     "[MainForm]\nLeft=1\n",
     {W("MAINFORM", "left", "5"), W("mainform", "Top", "6")},
     "[MainForm]\nLeft=5\nTop=6\n"},
    {"NewKeyAfterTheLastKeyLine",
     "; top\n\n[A]\n; about x\nx = 1 \n\n; about B\n[B]\ny=2\n",
     {W("A", "new", "n"), W("A", "x", "9")},
     "; top\n\n[A]\n; about x\nx = 9\nnew=n\n\n; about B\n[B]\ny=2\n"},
    {"NewKeyUnderAHeaderWithoutKeys", "[A]\n; note\n[B]\n", {W("A", "k", "v")}, "[A]\nk=v\n; note\n[B]\n"},
    {"NewSectionAtTheEnd", "[A]\nx=1\n\n; end\n", {W("B", "y", "2")}, "[A]\nx=1\n\n; end\n[B]\ny=2\n"},
    {"CrLf",
     "[A]\r\nx=1\r\n",
     {W("A", "y", "2"), W("C", "k", "v"), W("A", "x", "3")},
     "[A]\r\nx=3\r\ny=2\r\n[C]\r\nk=v\r\n"},
    {"CrOnly", "[A]\rx=1\r", {W("A", "y", "2")}, "[A]\rx=1\ry=2\r"},
    {"FirstLineEndDecides", "[A]\r\nx=1\ny=2\n", {W("B", "k", "v")}, "[A]\r\nx=1\ny=2\n[B]\r\nk=v\r\n"},
    {"NoLineEndAtTheEnd", "[A]\nx=1", {W("A", "y", "2"), W("B", "k", "v")}, "[A]\nx=1\ny=2\n[B]\nk=v"},
    {"NoLineEndAfterALoneHeader", "[A]", {W("A", "x", "1")}, "[A]\nx=1"},
    {"ByteOrderMarkStays",
     "\xEF\xBB\xBF[A]\nx=1\n",
     {W("a", "x", "2"), E("A"), W("B", "k", "v")},
     "\xEF\xBB\xBF[B]\nk=v\n"},
    {"Duplicates", "[A]\nx=1\nx=2\n[a]\nx=3\n", {W("A", "x", "9")}, "[A]\nx=9\nx=2\n[a]\nx=3\n"},
    {"DeleteTakesEveryLineOfTheKey", "[A]\nx=1\ny=0\nX=2\n[a]\nx=3\n", {D("A", "x")}, "[A]\ny=0\n[a]\nx=3\n"},
    {"DeleteKeepsTheHeader", "[A]\nx=1\n[B]\ny=2\n", {D("a", "X")}, "[A]\n[B]\ny=2\n"},
    {"DeleteTheLastLineWithoutLineEnd", "[A]\nx=1\ny=2", {D("A", "y")}, "[A]\nx=1"},
    {"DeleteMissingChangesNothing", "[A]\nx=1\n", {D("A", "nope"), D("B", "x")}, "[A]\nx=1\n"},
    {"EraseKeepsWhatFollowsTheLastKey",
     "[A]\n; about x\nx=1\n\n; about B\n[B]\ny=2\n[C]\nz=3\n",
     {E("a"), E("C")},
     "\n; about B\n[B]\ny=2\n"},
    {"EraseTakesDuplicates", "[A]\nx=1\n[B]\ny=2\n[a]\nx=3\n", {E("A")}, "[B]\ny=2\n"},
    {"EraseTheLastSectionWithoutLineEnd", "[A]\nx=1\n[B]\ny=2", {E("B")}, "[A]\nx=1"},
    {"EraseMissingChangesNothing", "[A]\nx=1", {E("B")}, "[A]\nx=1"},
    {"AddSection", "", {A("MainForm"), A("mainform"), A("Other")}, "[MainForm]\n[Other]\n"},
    {"AddSectionLeavesSectionsWithKeys", "[A]\nadd=1\n", {A("A"), A("a")}, "[A]\nadd=1\n"},
    {"AddSectionWithoutLineEndAtTheEnd", "x", {A("S")}, "x\n[S]"},
    {"AddThenWrite", "", {A("S"), W("S", "k", "v"), A("S")}, "[S]\nk=v\n"},
    {"BlanksAndQuotes",
     "",
     {W("A", "lead", " x"), W("A", "trail", "x\t"), W("A", "dq", "\"q\""), W("A", "sq", "'s'"), W("A", "lone", "\""),
      W("A", "inner", "say \"hi\""), W("A", "blank", "  "), W("A", "empty", ""), W("A", "mixed", "'x\"")},
     "[A]\nlead=\" x\"\ntrail=\"x\t\"\ndq=\"\"q\"\"\nsq=\"'s'\"\nlone=\"\ninner=say \"hi\"\nblank=\"  \"\n"
     "empty=\nmixed='x\"\n"},
    {"CtrlZAtAnEndIsQuoted",
     "",
     {W("A", "lead", "\x1Ax"), W("A", "trail", "x\x1A"), W("A", "inner", "a\x1A z"), W("A", "alone", "\x1A")},
     "[A]\nlead=\"\x1Ax\"\ntrail=\"x\x1A\"\ninner=a\x1A z\nalone=\"\x1A\"\n"},
    {"NamesAreTrimmed", "", {W("  A  ", "\tk ", "v"), W("A", "k", "w")}, "[A]\nk=w\n"},
    {"KeysBeforeAnyHeaderStay", "x=1\n[A]\n", {W("A", "x", "2")}, "x=1\n[A]\nx=2\n"},
    {"NewKeyBehindTheKeyWithoutName", "[A]\n=v\n\n[B]\n", {W("A", "k", "1")}, "[A]\n=v\nk=1\n\n[B]\n"},
    {"DeleteTheKeyWithoutName", "[A]\n=v\nk=1\n =w\n[B]\n=x\n", {D("A", "")}, "[A]\nk=1\n[B]\n=x\n"},
    {"DeleteInTheSectionWithoutName", "x=1\ny=2\n[A]\nx=3\n", {D("", "x")}, "y=2\n[A]\nx=3\n"},
    {"EraseTheSectionWithoutName", "; top\nx=1\n\n[A]\nx=2\n[]\ny=3\n", {E(""), W("A", "z", "4")}, "\n[A]\nx=2\nz=4\n"},
    {"WriteUnderTheLastBracket", "[a]b]\nk=1\n[a]\n", {W("a", "k", "2")}, "[a]b]\nk=1\n[a]\nk=2\n"},
    {"UnclosedHeaderIsNoSection", "[A\nx=1\n", {W("A", "x", "2")}, "[A\nx=1\n[A]\nx=2\n"},
};

void PrintTo(const TWriteCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

class WriteSequenceTest : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(WriteSequenceTest, LeavesExactlyTheExpectedBytes) {
  const TWriteCase& LCase = GetParam();
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("case.ini");
  if (!LCase.Missing) WriteFile(LFile, LCase.Before);
  for (const TOperation& LOperation : LCase.Operations) {
    const std::string &LSection = LOperation.Section, &LKey = LOperation.Key;
    TResult LResult;
    switch (LOperation.Kind) {
      case TOperation::Write:
        LResult = ProfileFile::WriteString(LSection, LKey, LOperation.Value, LFile);
        break;
      case TOperation::Delete:
        LResult = ProfileFile::DeleteKey(LSection, LKey, LFile);
        break;
      case TOperation::Erase:
        LResult = ProfileFile::EraseSection(LSection, LFile);
        break;
      case TOperation::Add:
        LResult = ProfileFile::AddSection(LSection, LFile);
        break;
    }
    ASSERT_TRUE(LResult.Succeeded()) << LResult.Code << " " << LResult.Refusal;
  }
  EXPECT_EQ(ReadFile(LFile), LCase.After);
  // No temporary file is left beside it.
  EXPECT_EQ(ListFolder(LFolder.Path()), std::vector<std::string>{"case.ini"});
}

INSTANTIATE_TEST_SUITE_P(Sequences, WriteSequenceTest, ::testing::ValuesIn(WriteCases),
                         [](const ::testing::TestParamInfo<TWriteCase>& AInfo) { return AInfo.param.Name; });

TEST(ProfileWriteTest, ValuesReadBackExactlyAsWritten) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("values.ini");
  const std::vector<std::string> LValues = {
      "",    " ",          "  both  ", "\tlead", "trail\v", "\"\"", "\"q\"", "'s'",   "\"",    "'",       "\" x \"",
      "\"'", "say \"hi\"", "a = b",    "[x]",    ";x",      "\f",   "\x1A",  "\x1Ax", "x\x1A", "a\x1A z", " \x1A ",
  };
  for (size_t LIndex = 0; LIndex < LValues.size(); ++LIndex)
    ASSERT_TRUE(ProfileFile::WriteString("S", "k" + std::to_string(LIndex), LValues[LIndex], LFile).Succeeded());
  for (size_t LIndex = 0; LIndex < LValues.size(); ++LIndex)
    EXPECT_EQ(Read(ProfileFile::ReadString("S", "k" + std::to_string(LIndex), "<default>", LFile)), LValues[LIndex])
        << LIndex;
}

TEST(ProfileWriteTest, DeleteAndEraseCreateNoMissingFile) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("none.ini");
  EXPECT_TRUE(ProfileFile::DeleteKey("A", "x", LFile).Succeeded());
  EXPECT_TRUE(ProfileFile::EraseSection("A", LFile).Succeeded());
  EXPECT_FALSE(Exists(LFile));
}

#ifdef _WIN32
// A file that another program holds without sharing can be neither read nor replaced.
TEST(ProfileWriteTest, FileHeldWithoutSharingIsNotOverwritten) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("held.ini");
  WriteFile(LFile, "[A]\nkeep=1\n");
  {
    WindowsFiles::THeldFile LHeld(LFile);
    ASSERT_TRUE(LHeld.Held());
    const TResult LWrite = ProfileFile::WriteString("A", "x", "1", LFile);
    EXPECT_EQ(LWrite.Code, ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(LWrite.Refusal.empty());
  }
  EXPECT_EQ(ReadFile(LFile), "[A]\nkeep=1\n");
}
#else
TEST(ProfileWriteTest, FileWithoutReadPermissionIsNotOverwritten) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("secret.ini");
  WriteFile(LFile, "[A]\nkeep=1\n");
  ASSERT_EQ(::chmod(LFile.c_str(), 0200), 0);
  HandToUnprivilegedUser(LFolder.Path());
  const std::string LResult = RunUnprivileged([&] {
    const TResult LWrite = ProfileFile::WriteString("A", "x", "1", LFile);
    return std::to_string(LWrite.Code) + "|" + std::to_string(LWrite.Refusal.empty());
  });
  EXPECT_EQ(LResult, std::to_string(EACCES) + "|1");
  EXPECT_EQ(ReadFile(LFile), "[A]\nkeep=1\n");
}

#endif

// Another holder of the file's lock (a second lock in this process stands for another program's:
// both systems' locks bind each open file, not the process) stops changes, and an exclusive one
// reads as well, within the wait bound; the file's bytes stay readable to a program that takes no
// lock (on Windows the lock's byte lies beyond the data, as a locked range there is mandatory).
TEST(ProfileLockTest, AForeignLockStopsWhatItExcludesAndLeavesTheBytesReadable) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("locked.ini");
  WriteFile(LFile, "[A]\nx=1\n");
  TFileLock::SetWaitLimitForTests(std::chrono::milliseconds{100});
  struct TCase {
    TFileLock::TMode Held;
    int ReadError;
  };
  for (const TCase& LCase :
       {TCase{TFileLock::TMode::Exclusive, TFileLock::TimedOutError}, TCase{TFileLock::TMode::Shared, 0}}) {
    SCOPED_TRACE(LCase.Held == TFileLock::TMode::Exclusive ? "exclusive" : "shared");
    TFileLock LForeign;
    ASSERT_EQ(LForeign.Lock(LFile, LCase.Held, false).Code, 0);
    EXPECT_EQ(ProfileFile::WriteString("A", "x", "2", LFile).Code, TFileLock::TimedOutError);
    const auto LRead = ProfileFile::ReadString("A", "x", "dflt", LFile);
    EXPECT_EQ(LRead.Result.Code, LCase.ReadError);
    EXPECT_EQ(LRead.Value, LCase.ReadError == 0 ? "1" : "");
    EXPECT_EQ(ReadFile(LFile), "[A]\nx=1\n");
  }
  TFileLock::SetWaitLimitForTests(std::chrono::milliseconds{0});
  EXPECT_TRUE(ProfileFile::WriteString("A", "x", "2", LFile).Succeeded());
  EXPECT_EQ(ReadFile(LFile), "[A]\nx=2\n");
}

// ---------------------------------------------------------------------------------------------
// Refused names and values

struct TRefusalCase {
  const char* Name;
  std::string Section, Key, Value;
  std::string Refusal;
};

const TRefusalCase RefusalCases[] = {
    {"SectionLineFeed", "a\nb", "k", "v", "the section name \"a\\nb\" contains a line break"},
    {"SectionCarriageReturn", "a\rb", "k", "v", "the section name \"a\\rb\" contains a line break"},
    {"SectionNul", std::string("a\0b", 3), "k", "v", "the section name \"a\\0b\" contains a NUL character"},
    {"SectionBracket", "a]b", "k", "v", "the section name \"a]b\" contains \"]\""},
    {"SectionEmpty", "", "k", "v", "the section name \"\" is blank"},
    {"SectionBlank", " \t", "k", "v", "the section name \" \\t\" is blank"},
    {"KeyLineFeed", "S", "k\n", "v", "the key name \"k\\n\" contains a line break"},
    {"KeyNul", "S", std::string("k\0", 2), "v", "the key name \"k\\0\" contains a NUL character"},
    {"KeyEquals", "S", "a=b", "v", "the key name \"a=b\" contains \"=\""},
    {"KeyBlank", "S", " \t", "v", "the key name \" \\t\" is blank"},
    {"KeyEmpty", "S", "", "v", "the key name \"\" is blank"},
    {"KeyHeader", "S", " [k", "v", "the key name \" [k\" begins with \"[\""},
    {"KeyComment", "S", ";k", "v", "the key name \";k\" begins with \";\""},
    {"ValueLineFeed", "S", "k", "one\ntwo", "the value \"one\\ntwo\" contains a line break"},
    {"ValueCrLf", "S", "k", "one\r\n", "the value \"one\\r\\n\" contains a line break"},
    {"ValueNul", "S", "k", std::string("a\0", 2), "the value \"a\\0\" contains a NUL character"},
    {"LongValueShortened", "S", "k", std::string(70, 'x') + "\n",
     "the value \"" + std::string(60, 'x') + "\"... contains a line break"},
};

void PrintTo(const TRefusalCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

class RefusalTest : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(RefusalTest, RefusesAndLeavesTheFileAsItWas) {
  const TRefusalCase& LCase = GetParam();
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("refuse.ini");
  const std::string LBefore = "[S]\nk=old\n";
  WriteFile(LFile, LBefore);
  const TResult LResult = ProfileFile::WriteString(LCase.Section, LCase.Key, LCase.Value, LFile);
  EXPECT_EQ(LResult.Refusal, LCase.Refusal);
  EXPECT_EQ(LResult.Code, 0);
  EXPECT_FALSE(LResult.Succeeded());
  EXPECT_EQ(ReadFile(LFile), LBefore);
  if (LCase.Key == "k" && LCase.Value == "v") {
    EXPECT_EQ(ProfileFile::AddSection(LCase.Section, LFile).Refusal, LCase.Refusal);
    EXPECT_EQ(ReadFile(LFile), LBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(RefusalCases),
                         [](const ::testing::TestParamInfo<TRefusalCase>& AInfo) { return AInfo.param.Name; });

TEST(ProfileWriteTest, AcceptsWhatTheFormatHolds) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("ok.ini");
  // Brackets other than a closing one in section names, "]" and quotes in key names, ";" and "="
  // inside values: none of them is taken for markup where they stand.
  const std::vector<std::vector<std::string>> LCases = {
      {"[a", "k", "v"},
      {"a[b", "k]", "v"},
      {"S", "#k", "; not a comment"},
      {"S", "q\"k'", "a=b=c"},
      {"S", "k", "\xC3\xA4\xFF\x01"},
  };
  for (const std::vector<std::string>& LCase : LCases) {
    SCOPED_TRACE(LCase[0] + "|" + LCase[1]);
    ASSERT_TRUE(ProfileFile::WriteString(LCase[0], LCase[1], LCase[2], LFile).Succeeded());
    EXPECT_EQ(Read(ProfileFile::ReadString(LCase[0], LCase[1], "<default>", LFile)), LCase[2]);
  }
}

}  // namespace
