// Bad input across both back-ends: malformed, strange and unreadable files, and names and values
// at the edges. Each gives the documented default or a clear error, never a crash or a hang, and
// the file on disk changes only through an operation that succeeded.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <random>

#include "BackEnds.h"

namespace {

using namespace TestSupport;

enum class TOpen { Opens, Refused };

// One row serves both back-ends, because Bytes builds the content for the format it is given. When
// Parses is false, Stored counts only for a back-end that opens such files anyway; one that
// refuses them never reaches the read.
struct TFileCase {
  const char* Name;
  std::string (*Bytes)(TFileFormat AFormat);  // the file's content in the back-end's format
  bool Parses;                                // whether a parser of the format takes it
  int32_t Stored;                             // what ReadInteger("S", "V", 7) gives once opened
};

// The fixed seed makes the bytes the same in every run, so a failure can be repeated. The cast
// keeps the low eight bits of each random number, so NUL and bytes above 0x7F can occur.
std::string Garbage(size_t ASize, unsigned ASeed) {
  std::mt19937 LRandom(ASeed);
  std::string LBytes(ASize, '\0');
  for (char& LByte : LBytes) LByte = static_cast<char>(LRandom());
  return LBytes;
}

std::string Huge(TFileFormat AFormat) {
  // About 50 MB of values in one section, and the value that the test reads.
  const bool LXml = AFormat == TFileFormat::Xml;
  // V stands before the filler, so the value to read is at the very start and the store still has
  // to get through the whole text.
  std::string LText = LXml ? "<app><S><V>3</V>" : "[S]\nV=3\n";
  const std::string LFill(40, 'x');
  // A turn adds about 50 bytes (K0 takes 44 in INI and 49 in XML), so the loop makes roughly a
  // million values. The running number keeps each key unique.
  for (int I = 0; LText.size() < 50u * 1024 * 1024; ++I) {
    const std::string LKey = "K" + std::to_string(I);
    LText += LXml ? "<" + LKey + ">" + LFill + "</" + LKey + ">" : LKey + "=" + LFill + "\n";
  }
  return LXml ? LText + "</S></app>" : LText;
}

std::string DeeplyNested(TFileFormat AFormat) {
  // INI has no nesting, so its counterpart is a section name of 100000 characters. The ordinary
  // section S after it shows that reading goes on past the long header.
  if (AFormat == TFileFormat::Ini) return "[" + std::string(100000, 'S') + "]\nV=3\n[S]\nV=3\n";
  std::string LText;
  // The elements are properly closed, so only their depth is unusual. The table still marks the
  // case as not parsing: the XML side is expected to refuse it with an error rather than exhaust
  // the stack.
  for (int I = 0; I < 100000; ++I) LText += "<e>";
  for (int I = 0; I < 100000; ++I) LText += "</e>";
  return LText;
}

// The two values of Stored also steer the check of the edited file: 7 means that the text has no
// section S the store can use, so a write must add one at the end, while 3 means that S exists and
// gets a new line.
const TFileCase FileCases[] = {
    {"Empty", [](TFileFormat) { return std::string(); }, false, 7},
    {"BinaryGarbage", [](TFileFormat) { return Garbage(4096, 1); }, false, 7},
    {"Huge", &Huge, true, 3},
    {"DeeplyNested", &DeeplyNested, false, 3},
    {"NulBytes",
     [](TFileFormat AFormat) {
       // The explicit lengths, 27 and 18, count the NUL. Without them the string would end at that
       // byte and the case would test a shorter, ordinary text. Change the length whenever the
       // literal changes.
       return AFormat == TFileFormat::Xml ? std::string("<app><S><V>3</V></S>\0</app>", 27)
                                          : std::string("[S]\nV=3\n\0\n[T]\nV=4\n", 18);
     },
     false, 3},
    {"InvalidUtf8",
     [](TFileFormat AFormat) {
       // 0xC3 opens a two-byte sequence that 0x28 does not continue, and 0xFF occurs nowhere in
       // UTF-8. In INI the bad bytes stand before V, so the value after them must still be found.
       return std::string(AFormat == TFileFormat::Xml ? "<app><S><V>3</V><W>\xC3\x28\xFF</W></S></app>"
                                                      : "[S]\nW=\xC3\x28\xFF\nV=3\n");
     },
     false, 3},
    {"CrOnlyLineEnds",
     [](TFileFormat AFormat) {
       // A reader that took only a line feed as the line end would see the INI text as a single
       // line and miss V. The V=4 under T would show up if the sections ran together.
       return std::string(AFormat == TFileFormat::Xml ? "<app>\r<S>\r<V>3</V>\r</S>\r</app>\r"
                                                      : "[S]\rV=3\r[T]\rV=4\r");
     },
     true, 3},
    {"ByteOrderMark",
     [](TFileFormat AFormat) {
       // If the mark were taken as part of the first line, that line would not begin with a
       // bracket and section S would be lost.
       return std::string(AFormat == TFileFormat::Xml ? "\xEF\xBB\xBF<app><S><V>3</V></S></app>"
                                                      : "\xEF\xBB\xBF[S]\nV=3\n");
     },
     true, 3},
    {"NotWellFormed",
     [](TFileFormat AFormat) {
       // In INI the header lacks its closing bracket, so V belongs to no section S and the read
       // gives the default 7.
       return std::string(AFormat == TFileFormat::Xml ? "<app><S><V>3</S></app>" : "[S\nV=3\n=\n[]]\n");
     },
     false, 7},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TFileCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const TFileCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

// The parameter is a pair of back-end and file case, which is why this fixture repeats the helpers
// of BackEndTest instead of deriving from it.
class BadFile : public ::testing::TestWithParam<std::tuple<TBackEnd, TFileCase>> {
protected:
  const TBackEnd& BackEnd() const { return std::get<0>(GetParam()); }
  const TFileCase& Case() const { return std::get<1>(GetParam()); }
  std::string FileName() const { return FFolder.File("app.config"); }
  // Each call creates another store from the file, so a second Open() checks what is on disk and
  // not what the first store remembers.
  TConfiguratorPtr Open() const { return TConfiguratorPtr(BackEnd().Create("config", ',', FFolder.File("app"))); }

  TTempFolder FFolder;
};

TEST_P(BadFile, GivesTheDocumentedDefaultOrAClearErrorAndKeepsTheFile) {
  const std::string LBytes = Case().Bytes(BackEnd().Format);
  WriteFile(FileName(), LBytes);
  // The condition groups as (Parses or not refusing) and then chooses. BinaryGarbage is therefore
  // Refused for a back-end that rejects unparsable files and Opens for one that does not.
  const TOpen LExpected = Case().Parses || !BackEnd().RefusesUnparsableFiles ? TOpen::Opens : TOpen::Refused;
  TConfiguratorPtr LStore;
  try {
    LStore = Open();
  } catch (const EBaseError& E) {
    EXPECT_EQ(LExpected, TOpen::Refused) << E.ClassName() << ": " << E.what();
    EXPECT_FALSE(E.Message().empty());
    // Compared with EXPECT_TRUE because EXPECT_EQ would print both texts on a failure, and the
    // Huge case has about 50 MB.
    EXPECT_TRUE(ReadFile(FileName()) == LBytes) << "a refused file stays as it was";
    return;
  }
  ASSERT_EQ(LExpected, TOpen::Opens);
  EXPECT_TRUE(ReadFile(FileName()) == LBytes) << "opening changes nothing";
  EXPECT_EQ(LStore->ReadInteger("S", "V", 7), Case().Stored);
  LStore->WriteInteger("S", "Written", 5);
  EXPECT_EQ(Open()->ReadInteger("S", "Written", 0), 5) << "what was written is there for the next start";
  if (BackEnd().EditsInPlace) {
    // The store added one line (and a new section at the end where there was none) and kept
    // every other byte.
    std::string LAfter = ReadFile(FileName());
    // No section S was there, so the new one follows the old text: the old bytes must be a prefix
    // of the file. rfind with position 0 tests just that.
    if (Case().Stored == 7) {
      EXPECT_TRUE(LAfter.rfind(LBytes, 0) == 0);
      return;
    }
    const size_t LLine = LAfter.find("Written=5");
    ASSERT_NE(LLine, std::string::npos);
    // 9 is the length of "Written=5". The line end after it may be CR LF, LF or a lone CR, so both
    // characters are skipped if present; cutting this stretch out must give back the original
    // bytes.
    size_t LEnd = LLine + 9;
    if (LEnd < LAfter.size() && LAfter[LEnd] == '\r') ++LEnd;
    if (LEnd < LAfter.size() && LAfter[LEnd] == '\n') ++LEnd;
    LAfter.erase(LLine, LEnd - LLine);
    EXPECT_TRUE(LAfter == LBytes);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// the Name of a new case must keep to that.
std::string FileCaseName(const ::testing::TestParamInfo<std::tuple<TBackEnd, TFileCase>>& AInfo) {
  return std::string(std::get<0>(AInfo.param).Name) + "_" + std::get<1>(AInfo.param).Name;
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, BadFile,
                         ::testing::Combine(::testing::ValuesIn(BackEnds), ::testing::ValuesIn(FileCases)),
                         FileCaseName);

// ---------------------------------------------------------------------------------------------
// Files that are no files, or cannot be read

class BadPlace : public BackEndTest {};

TEST_P(BadPlace, AFolderWhereTheFileShouldBeIsAClearErrorAtStart) {
  ASSERT_TRUE(std::filesystem::create_directory(FileName()));
  try {
    Open();
    FAIL() << "opened a folder";
  } catch (const EBaseError& E) {
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(E.ClassName(), GetParam().FolderInPlaceError);
    EXPECT_FALSE(E.Message().empty());
  }
}

TEST_P(BadPlace, AFileThatCannotBeReadIsNeverOverwritten) {
  WriteFile(FileName(), GetParam().FileWithOneValue);
#ifdef _WIN32
  // No mode makes a file unreadable there; a file held without sharing is, to this process too.
  auto LHeld = std::make_unique<THeldFile>(FileName());
  ASSERT_TRUE(LHeld->Held());
#else
  ::chmod(FileName().c_str(), 0200);  // write only
  // A privileged user such as root can read a file whatever its mode, so the mode alone would
  // prove nothing under such an account.
  HandToUnprivilegedUser(FFolder.Path());
#endif
  // The outcome comes back as text. A store that refuses to open or fails the read gives ", " and
  // the class name, since nothing was appended before. A default handed out would show as "read
  // 7", and an overwrite as "read 7, written".
  const std::string LOutcome = RunUnprivileged([&] {
    std::string LResult;
    try {
      TConfiguratorPtr LStore = Open();
      LResult += "read " + std::to_string(LStore->ReadInteger("S", "V", 7));
      LStore->WriteInteger("S", "V", 5);
      LResult += ", written";
    } catch (const EBaseError& E) {
      LResult += std::string(", ") + E.ClassName();
    }
    return LResult;
  });
  // The XML back-end cannot load it at all; the INI back-end starts, then fails the read rather
  // than hand out a default that a later save would store over the value.
  EXPECT_EQ(LOutcome, std::string(", ") + GetParam().UnreadableFileError);
#ifdef _WIN32
  // The held file must be released before the test itself can read it below.
  LHeld.reset();
#else
  ::chmod(FileName().c_str(), 0600);
#endif
  EXPECT_EQ(ReadFile(FileName()), GetParam().FileWithOneValue);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, BadPlace, ::testing::ValuesIn(BackEnds), BackEndName);

// ---------------------------------------------------------------------------------------------
// Names and values at the edges

class EdgeValues : public BackEndTest {};

// Starts at 1 because NUL has a case of its own, which keeps the two failures apart.
std::string EveryByte() {
  std::string LBytes;
  for (int I = 1; I < 256; ++I) LBytes += static_cast<char>(I);
  return LBytes;
}

TEST_P(EdgeValues, TextsRoundTripOrAreRefusedWithTheFileKept) {
  struct TCase {
    const char* Name;
    std::string Value;
    bool NeedsEveryText;  // held only where a value may hold any text (no line break or NUL in INI)
  };
  // The literal with control characters is split before the b, because a hex escape takes every
  // hex digit that follows and \x7fb would be one escape.
  const TCase LCases[] = {
      {"1 MB long", std::string(1 << 20, 'v'), false},
      {"control characters",
       "a\x01\x02\x1f\x7f"
       "b",
       false},
      {"every byte but NUL", EveryByte(), true},
      {"NUL inside", std::string("a\0b", 3), true},
      {"line breaks", "one\r\ntwo\nthree\r", true},
  };
  TConfiguratorPtr LStore = Open();
  LStore->WriteString("S", "Before", "kept");
  for (const TCase& C : LCases) {
    // Taken anew for each case, since a case that was written has changed the file.
    const std::string LBefore = ReadFile(FileName());
    try {
      LStore->WriteString("S", "V", C.Value);
    } catch (const EConfiguratorException& E) {
      // A refusal is right only where the back-end cannot hold every text and this value needs
      // that. The check after a successful write is the reverse, so neither a needless refusal nor
      // a silent loss passes.
      EXPECT_TRUE(!GetParam().HoldsEveryText && C.NeedsEveryText) << C.Name << ": " << E.what();
      EXPECT_NE(std::string(E.what()).find("EIniFileException"), std::string::npos) << E.what();
      EXPECT_EQ(ReadFile(FileName()), LBefore) << C.Name;
      continue;
    }
    EXPECT_FALSE(!GetParam().HoldsEveryText && C.NeedsEveryText) << C.Name << " was written";
    EXPECT_TRUE(Open()->ReadString("S", "V", "?") == C.Value) << C.Name;
  }
  EXPECT_EQ(Open()->ReadString("S", "Before", "?"), "kept");
}

TEST_P(EdgeValues, LongNamesAndDeepPathsWork) {
  TConfiguratorPtr LStore = Open();
  // As long as an XML parser reads a name without lifting its limits.
  const std::string LLongName(50000, 'n');
  LStore->WriteInteger(LLongName, LLongName, 1);
  EXPECT_EQ(Open()->ReadInteger(LLongName, LLongName, 0), 1);
  // 200 sections named p, each inside the one before, with S below them: equal names on different
  // levels must not be confused.
  TSectionList LDeep(200, "p");
  LStore->WriteInteger(LDeep, "S", "V", 2);
  TSectionList LSame(200, "p");
  EXPECT_EQ(Open()->ReadInteger(LSame, "S", "V", 0), 2);
}

TEST_P(EdgeValues, ANameThatAHandlerBlankedIsAClearError) {
  TConfiguratorPtr LStore = Open();
  LStore->WriteInteger("S", "V", 1);
  const std::string LBefore = ReadFile(FileName());
  // The handler gets the names by reference before the write, so the store has to check them after
  // the handler has run; the name that the caller passed was valid.
  LStore->OnBeforeWriteInteger = [](TConfigurator&, TSectionList&, std::string&, std::string& AValueName, int32_t&) {
    AValueName.clear();
  };
  try {
    LStore->WriteInteger("S", "V", 2);
    FAIL() << "an empty value name was written";
  } catch (const EConfiguratorException& E) {
    EXPECT_EQ(std::string(E.what()).rfind("While trying to write the integer value the following happened:", 0), 0u);
  }
  LStore->OnBeforeWriteInteger = nullptr;
  // A new store reads 1, not 2, so the failed write did not reach the file.
  EXPECT_EQ(Open()->ReadInteger("S", "V", 0), 1);
  if (GetParam().EditsInPlace) {
    EXPECT_EQ(ReadFile(FileName()), LBefore);
  }
}

TEST_P(EdgeValues, NamesTheFormatCannotHoldAreRefusedWithTheFileKept) {
  TConfiguratorPtr LStore = Open();
  LStore->WriteInteger("S", "V", 1);
  // Which of these names is refused depends on the format: "=" ends an INI key, while an XML name
  // may not hold "<" or start with a digit. Either answer passes, provided that an accepted name
  // reads back and a refused one leaves the value V alone.
  for (const char* LName : {"a=b", "a]b", "a<b", "1abc", "a\rb"}) {
    const std::string LBefore = ReadFile(FileName());
    try {
      LStore->WriteInteger("S", LName, 2);
      EXPECT_EQ(Open()->ReadInteger("S", LName, 0), 2) << LName << " was written, so it must read back";
    } catch (const EConfiguratorException& E) {
      EXPECT_FALSE(std::string(E.what()).empty());
      if (GetParam().EditsInPlace) {
        EXPECT_EQ(ReadFile(FileName()), LBefore) << LName;
      }
    }
  }
  EXPECT_EQ(Open()->ReadInteger("S", "V", 0), 1);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, EdgeValues, ::testing::ValuesIn(BackEnds), BackEndName);

}  // namespace
