// The INI layer against the system's own profile functions (GetPrivateProfileStringA,
// WritePrivateProfileStringA, GetPrivateProfileSectionNamesA), Windows only. Each row starts both
// sides on copies of one hand-edited file, applies the same changes on each side's copy, and
// reads the same keys and key lists: every read must agree, and each side must read the other
// side's file as that side does. Where the two differ by design or by a known difference of the
// profile functions, the row names the difference (as docs/windows.md lists it) and gives what each
// side reads, on its own file and on the other side's.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "uProfileFile.h"
#include "uWindowsHeaders.h"

using namespace Configurator::Detail;

namespace {

using namespace TestSupport;
using namespace std::string_literals;

// What a missing key reads as, on both sides.
const std::string Missing = "<missing>";

struct TChange {
  enum TKind { Write, DeleteKey, EraseSection } Kind;
  std::string Section, Key, Value;
  // The library refuses the names or the value (what the system writes as it is): its file stays.
  bool LibraryRefuses = false;
};

TChange Write(std::string ASection, std::string AKey, std::string AValue) {
  return {TChange::Write, std::move(ASection), std::move(AKey), std::move(AValue)};
}
TChange Refused(std::string ASection, std::string AKey, std::string AValue) {
  return {TChange::Write, std::move(ASection), std::move(AKey), std::move(AValue), true};
}
TChange Delete(std::string ASection, std::string AKey) {
  return {TChange::DeleteKey, std::move(ASection), std::move(AKey), {}};
}
TChange Erase(std::string ASection) {
  return {TChange::EraseSection, std::move(ASection), {}, {}};
}

// A read of one key, or of a section's key list when List is set (the names joined with "|").
struct TProbe {
  std::string Section, Key;
  bool List = false;
  // Set where the two sides differ: the README's name of the difference, and what each reads on
  // its own file and on the other side's.
  const char* Difference = nullptr;
  std::string LibraryOnOwn, SystemOnOwn, LibraryOnSystems, SystemOnLibrarys;
};

TProbe Key(std::string ASection, std::string AKey) {
  TProbe LProbe;
  LProbe.Section = std::move(ASection);
  LProbe.Key = std::move(AKey);
  return LProbe;
}
TProbe Keys(std::string ASection) {
  TProbe LProbe;
  LProbe.Section = std::move(ASection);
  LProbe.List = true;
  return LProbe;
}
TProbe Differs(TProbe AProbe, const char* ADifference, std::string ALibraryOnOwn, std::string ASystemOnOwn,
               std::string ALibraryOnSystems, std::string ASystemOnLibrarys) {
  AProbe.Difference = ADifference;
  AProbe.LibraryOnOwn = std::move(ALibraryOnOwn);
  AProbe.SystemOnOwn = std::move(ASystemOnOwn);
  AProbe.LibraryOnSystems = std::move(ALibraryOnSystems);
  AProbe.SystemOnLibrarys = std::move(ASystemOnLibrarys);
  return AProbe;
}
// The sides read a file differently: each reads both files alike.
TProbe Reads(TProbe AProbe, const char* ADifference, const std::string& ALibrary, const std::string& ASystem) {
  return Differs(std::move(AProbe), ADifference, ALibrary, ASystem, ALibrary, ASystem);
}
// The sides write differently: each file reads alike on both sides.
TProbe Stores(TProbe AProbe, const char* ADifference, const std::string& ALibrarys, const std::string& ASystems) {
  return Differs(std::move(AProbe), ADifference, ALibrarys, ASystems, ASystems, ALibrarys);
}

struct TRow {
  const char* Name;
  std::string File;
  std::vector<TChange> Changes;
  std::vector<TProbe> Probes;
  // Whether the section names that the system lists must be those that the library finds keys
  // in (each with the same key list).
  bool CompareSectionNames = true;
};

std::ostream& operator<<(std::ostream& AStream, const TRow& ARow) {
  return AStream << ARow.Name;
}

std::string Native(std::string APath) {
  std::replace(APath.begin(), APath.end(), '/', '\\');
  return APath;
}

std::string Joined(const std::vector<std::string>& ANames) {
  std::string LText;
  for (size_t LIndex = 0; LIndex < ANames.size(); ++LIndex) LText += (LIndex == 0 ? "" : "|") + ANames[LIndex];
  return LText;
}

// The names of a list that the system fills in, each ended by a NUL; ALength counts them all
// (an empty name too) but not the NUL that ends the list.
std::vector<std::string> ListedNames(const std::vector<char>& ABuffer, DWORD ALength) {
  std::vector<std::string> LNames;
  for (size_t LAt = 0; LAt < ALength;) {
    const std::string LName(ABuffer.data() + LAt);
    LNames.push_back(LName);
    LAt += LName.size() + 1;
  }
  return LNames;
}

// Reads as the library's accessor does: the whole value (the system's side is read into the
// buffer of 2048 characters that the classic accessor gives it).
std::string LibraryRead(const TProbe& AProbe, const std::string& AFile) {
  if (AProbe.List) return Joined(ProfileFile::ReadKeyNames(AProbe.Section, AFile).Value);
  return ProfileFile::ReadString(AProbe.Section, AProbe.Key, Missing, AFile).Value;
}

std::string SystemRead(const TProbe& AProbe, const std::string& AFile) {
  const std::string LPath = Native(AFile);
  if (AProbe.List) {
    std::vector<char> LBuffer(16384, '\0');
    const DWORD LLength = ::GetPrivateProfileStringA(AProbe.Section.c_str(), nullptr, "", LBuffer.data(),
                                                     static_cast<DWORD>(LBuffer.size()), LPath.c_str());
    return Joined(ListedNames(LBuffer, LLength));
  }
  std::vector<char> LBuffer(2048, '\0');
  const DWORD LLength = ::GetPrivateProfileStringA(AProbe.Section.c_str(), AProbe.Key.c_str(), Missing.c_str(),
                                                   LBuffer.data(), static_cast<DWORD>(LBuffer.size()), LPath.c_str());
  return std::string(LBuffer.data(), LLength);
}

std::vector<std::string> SystemSectionNames(const std::string& AFile) {
  std::vector<char> LBuffer(65536, '\0');
  const DWORD LLength =
      ::GetPrivateProfileSectionNamesA(LBuffer.data(), static_cast<DWORD>(LBuffer.size()), Native(AFile).c_str());
  return ListedNames(LBuffer, LLength);
}

// Applies a change on each side's copy; the library's refusals are checked here.
void Apply(const TChange& AChange, const std::string& ALibraryFile, const std::string& ASystemFile) {
  const std::string LSystemPath = Native(ASystemFile);
  switch (AChange.Kind) {
    case TChange::Write: {
      const std::string LBefore = ReadFile(ALibraryFile);
      const TResult LResult = ProfileFile::WriteString(AChange.Section, AChange.Key, AChange.Value, ALibraryFile);
      if (AChange.LibraryRefuses) {
        EXPECT_FALSE(LResult.Refusal.empty()) << "the library wrote [" << AChange.Section << "] " << AChange.Key;
        EXPECT_EQ(ReadFile(ALibraryFile), LBefore);
      } else {
        EXPECT_TRUE(LResult.Succeeded()) << LResult.Refusal << " " << LResult.Code;
      }
      EXPECT_TRUE(::WritePrivateProfileStringA(AChange.Section.c_str(), AChange.Key.c_str(), AChange.Value.c_str(),
                                               LSystemPath.c_str()));
      break;
    }
    case TChange::DeleteKey:
      EXPECT_TRUE(ProfileFile::DeleteKey(AChange.Section, AChange.Key, ALibraryFile).Succeeded());
      ::WritePrivateProfileStringA(AChange.Section.c_str(), AChange.Key.c_str(), nullptr, LSystemPath.c_str());
      break;
    case TChange::EraseSection:
      EXPECT_TRUE(ProfileFile::EraseSection(AChange.Section, ALibraryFile).Succeeded());
      EXPECT_TRUE(::WritePrivateProfileStringA(AChange.Section.c_str(), nullptr, nullptr, LSystemPath.c_str()));
      break;
  }
  // The system's flush, so that its file holds every change before the library reads it.
  ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, LSystemPath.c_str());
}

const std::string Long3000(3000, 'v');

const TRow Rows[] = {
    {"CaseOfNames",
     "[Section]\r\nKey=1\r\nother=2\r\n",
     {Write("SECTION", "KEY", "3"), Write("section", "New", "4")},
     {Key("section", "key"), Key("SECTION", "OTHER"), Key("Section", "new"), Keys("sEcTiOn")}},
    {"BlanksAroundNamesAndValues",
     "[ S ]\r\n  k  =  v w  \r\nt\t=\tx\t\r\n",
     {},
     {Key("S", "k"), Key("S", "t"), Keys("S")}},
    {"QuotesAroundValues",
     "[S]\r\nd=\"double\"\r\ns='single'\r\nh=\"half\r\nm=\"in\"side\"\r\n",
     {},
     {Key("S", "d"), Key("S", "s"), Key("S", "h"), Key("S", "m")}},
    {"Comments",
     "; first\r\n[S]\r\n; k=1\r\nk=2\r\n;x\r\n[T]\r\n;only a comment\r\n",
     {Write("S", "n", "3")},
     {Key("S", "k"), Keys("S"), Key("T", ";only a comment"), Keys("T")}},
    // Both list the keys of the first of duplicate sections only, while a look-up finds a key of a
    // later duplicate too; the system lists each line of a duplicate key, the library each name
    // once.
    {"DuplicateKeysAndSections",
     "[S]\r\nk=1\r\nk=2\r\n[T]\r\nx=1\r\n[S]\r\nk=3\r\nj=4\r\n",
     {Write("S", "k", "5")},
     {Key("S", "k"), Key("S", "j"), Key("T", "x"), Reads(Keys("S"), "key list of duplicate keys", "k", "k|k")},
     false},
    {"LineFeedFile",
     "[S]\nk=1\n[T]\nx=2\n",
     {Write("S", "n", "3"), Write("U", "y", "4")},
     {Key("S", "k"), Key("S", "n"), Key("T", "x"), Key("U", "y"), Keys("S")}},
    {"NoFinalLineEnd", "[S]\r\nk=1", {Write("S", "n", "2")}, {Key("S", "k"), Key("S", "n"), Keys("S")}},
    {"SectionsWithoutKeys",
     "[Empty]\r\n[S]\r\nk=1\r\n[AlsoEmpty]\r\n",
     {Write("S", "n", "2"), Delete("S", "k"), Delete("S", "n")},
     {Keys("Empty"), Keys("S"), Keys("AlsoEmpty"), Key("S", "k")}},
    {"DeleteAndErase",
     "[S]\r\nk=1\r\nj=2\r\n[T]\r\nx=3\r\n",
     {Delete("S", "k"), Erase("T"), Delete("None", "z"), Erase("None")},
     {Key("S", "k"), Key("S", "j"), Key("T", "x"), Keys("S"), Keys("T")}},
    {"EmptyValues", "[S]\r\nk=\r\nj\r\n", {Write("S", "n", "")}, {Key("S", "k"), Key("S", "n"), Keys("S")}},
    // The library quotes a value with blanks or quotes at its ends, so that it reads back whole;
    // the system writes it as it is and reads it back without them. Each side reads the other's
    // file as that side itself does.
    {"BlanksAtTheEndsOfWrittenValues",
     "[S]\r\n",
     {Write("S", "lead", " x"), Write("S", "trail", "x\t"), Write("S", "both", "  "), Write("S", "quoted", "\"q\"")},
     {Stores(Key("S", "lead"), "values with blanks at their ends", " x", "x"),
      Stores(Key("S", "trail"), "values with blanks at their ends", "x\t", "x"),
      Stores(Key("S", "both"), "values with blanks at their ends", "  ", ""),
      Stores(Key("S", "quoted"), "values with blanks at their ends", "\"q\"", "q")}},
    // Names that the library refuses (the file stays as it was) and the system writes as they
    // are: a key "a=b" is then the key a, a key ";c" a line that the library takes for a comment,
    // and a key "[d" a line without "]" that is no key for the library. A section "x]y" is the
    // header "[x]y]", which both read back as that section.
    {"RefusedNames",
     "[S]\r\nk=1\r\n",
     {Refused("S", "a=b", "v"), Refused("S", ";c", "v"), Refused("x]y", "k", "v"), Refused("S", "[d", "v")},
     {Stores(Key("S", "a"), "refused names", Missing, "b=v"),
      Differs(Key("S", ";c"), "refused names", Missing, "v", Missing, Missing),
      Stores(Key("x]y", "k"), "refused names", Missing, "v"), Key("x", "k"),
      Differs(Keys("S"), "refused names", "k", "k|a|[d", "k|a", "k")},
     false},
    // A NUL byte in a hand-edited value ends it, also inside quotes and at its start; blanks
    // before it stay (the line's ends lose theirs before the value is cut). Under Wine the
    // system's write of any key writes the whole file anew from what it read, so its file no
    // longer holds the NUL, and the blanks before it are at a line end then.
    {"NulInAValue",
     "[S]\r\nk=ab\0cd\r\nq=\"x\"\0y\r\nz=\0z\r\nt=ab \0cd\r\nu= 'x' \0\r\nj=2\r\n"s,
     {Write("S", "n", "3")},
     {Key("S", "k"), Key("S", "q"), Key("S", "z"),
      Stores(Key("S", "t"), "the system's write of a file with a NUL byte", "ab ", "ab"),
      Stores(Key("S", "u"), "the system's write of a file with a NUL byte", "'x' ", "x"), Key("S", "j"), Key("S", "n"),
      Keys("S")}},
    // Keys before the first header belong to the section without name; a line "=value" is the
    // key without name. Both lists name it, but the system's list, whose names each end with a
    // NUL, ends at an empty name: when that is a section's first key, the system lists none.
    {"KeysBeforeTheFirstHeader",
     "; c\r\nk=1\r\n=2\r\n[S]\r\n=3\r\nj=4\r\n[T]\r\ni=5\r\n=6\r\n",
     {Write("S", "n", "7"), Delete("", "k")},
     {Key("", "k"), Key("", ""), Keys(""), Key("S", ""), Key("S", "j"), Key("S", "n"),
      Reads(Keys("S"), "a key without name in a key list", "|j|n", ""), Key("T", ""), Keys("T")},
     false},
    // A header's name runs to the line's last "]"; what follows that is no part of it.
    {"HeaderToItsLastBracket",
     "[a]b]\r\nk=1\r\n[c] d\r\nj=2\r\n[e]f] g\r\ni=3\r\n",
     {Write("c", "n", "4")},
     {Key("a]b", "k"), Key("c", "n"), Key("a", "k"), Key("c", "j"), Key("e]f", "i"), Keys("a"), Keys("a]b"),
      Keys("e]f")}},
    // The system's read fills a buffer of 2048 characters (as the classic accessor's); the
    // library reads the whole value, also of the other side's write.
    {"LongValue",
     "[S]\r\nk=" + Long3000 + "\r\n",
     {Write("S", "w", Long3000)},
     {Reads(Key("S", "k"), "values longer than 2047 characters", Long3000, std::string(2047, 'v')),
      Reads(Key("S", "w"), "values longer than 2047 characters", Long3000, std::string(2047, 'v'))}},
};

class SystemProfileTest : public ::testing::TestWithParam<TRow> {};

TEST_P(SystemProfileTest, BothSidesReadTheSame) {
  const TRow& LRow = GetParam();
  TTempFolder LFolder;
  const std::string LLibrary = LFolder.File(std::string(LRow.Name) + "-library.ini");
  const std::string LSystem = LFolder.File(std::string(LRow.Name) + "-system.ini");
  WriteFile(LLibrary, LRow.File);
  WriteFile(LSystem, LRow.File);
  for (const TChange& LChange : LRow.Changes) Apply(LChange, LLibrary, LSystem);
  for (const TProbe& LProbe : LRow.Probes) {
    SCOPED_TRACE("[" + LProbe.Section + "] " + (LProbe.List ? std::string("key list") : LProbe.Key));
    const std::string LLibraryOnOwn = LibraryRead(LProbe, LLibrary);
    const std::string LSystemOnOwn = SystemRead(LProbe, LSystem);
    const std::string LLibraryOnSystems = LibraryRead(LProbe, LSystem);
    const std::string LSystemOnLibrarys = SystemRead(LProbe, LLibrary);
    if (LProbe.Difference) {
      SCOPED_TRACE(LProbe.Difference);
      EXPECT_EQ(LLibraryOnOwn, LProbe.LibraryOnOwn);
      EXPECT_EQ(LSystemOnOwn, LProbe.SystemOnOwn);
      EXPECT_EQ(LLibraryOnSystems, LProbe.LibraryOnSystems);
      EXPECT_EQ(LSystemOnLibrarys, LProbe.SystemOnLibrarys);
    } else {
      EXPECT_EQ(LLibraryOnOwn, LSystemOnOwn);
      EXPECT_EQ(LSystemOnLibrarys, LLibraryOnOwn) << "the system reads the library's file otherwise";
      EXPECT_EQ(LLibraryOnSystems, LSystemOnOwn) << "the library reads the system's file otherwise";
    }
  }
  if (!LRow.CompareSectionNames) return;
  // Every section that the system lists with keys holds the same keys for the library.
  for (const std::string& LFile : {LLibrary, LSystem}) {
    for (const std::string& LName : SystemSectionNames(LFile)) {
      SCOPED_TRACE(LFile + " [" + LName + "]");
      EXPECT_EQ(LibraryRead(Keys(LName), LFile), SystemRead(Keys(LName), LFile));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SystemProfileTest, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<TRow>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
