// The root element of a new file is named after the program: its name itself where that is an
// XML name, its reversible _xHHHH_ encoding otherwise, so that a store starts for every program.
// The names run in each code page of the store's texts that the platform lets a test choose: on
// POSIX both UTF-8 and CP1252 (file names are bytes there); on Windows the code page of the
// program, which is built once with the UTF-8 manifest and once without (CP1252 under Wine).
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "uPlatform.h"
#include "uXMLCodePage.h"
#include "uXMLConfigurator.h"
#include "uXMLNames.h"

using namespace Configurator::Detail;

namespace {

using namespace TestSupport;

struct TNameCase {
  const char* Label;
  const char* Name;  // UTF-8
  const char* Root;  // UTF-8, as the file holds it
};

const TNameCase NameCases[] = {
    {"an XML name", "Sample", "Sample"},
    {"an XML name with dots, dashes and digits", "my.tool-2_b", "my.tool-2_b"},
    {"a blank", "My App", "My_x0020_App"},
    {"plus signs", "notepad++", "notepad_x002B__x002B_"},
    {"a leading digit", "1st-tool", "_x0031_st-tool"},
    {"a leading dash", "-tool", "_x002D_tool"},
    {"brackets", "app(2)", "app_x0028_2_x0029_"},
    {"square brackets and braces", "a[1]{2}", "a_x005B_1_x005D__x007B_2_x007D_"},
    {"an ampersand and an apostrophe", "Tom's & Jerry's", "Tom_x0027_s_x0020__x0026__x0020_Jerry_x0027_s"},
    {"a non-ASCII letter, which is a name character", "Über Tool", "Über_x0020_Tool"},
    {"a non-ASCII character that is none", "café×2", "café_x00D7_2"},
    {"a middle dot, a name character but not at the start", "·dot", "_x00B7_dot"},
    // An XML name is kept even when it reads as an encoding of another one.
    {"an XML name that already holds _x0020_", "My_x0020_App", "My_x0020_App"},
    {"an escape in a name that is encoded", "1st_x0020_tool", "_x0031_st_x005F_x0020_tool"},
    // The "_" of _x0041 would start an escape once the blank after it is encoded.
    {"what becomes an escape with the next character's", "_x0041 tool", "_x005F_x0041_x0020_tool"},
    {"the long form of an escape", "a_x00410000_b c", "a_x005F_x00410000_b_x0020_c"},
    {"what is no escape", "a_xZZZZ_ b", "a_xZZZZ__x0020_b"},
    {"characters beyond the CP1252 code page", "日本 ツール", "日本_x0020_ツール"},
    {"a character beyond U+FFFF that is no name character", "x\xF3\xB0\x80\x80", "x_x000F0000_"},
};

// The code pages that the store's texts are tested in here.
std::vector<std::string> CodePages() {
#ifdef _WIN32
  return {Platform::LocaleCodePage()};
#else
  return {"UTF-8", "CP1252"};
#endif
}

// The store texts of the code page in force, as a program there names itself; false when the
// code page cannot hold the name.
bool InCodePage(const std::string& AUtf8, std::string& AText) {
  if (DocumentCodePage() == "UTF-8") {
    AText = AUtf8;
    return true;
  }
  Platform::TTextConverter LConverter(DocumentCodePage(), "UTF-8");
  return LConverter.Convert(AUtf8, AText) == Platform::TTextConverter::TResult::Done;
}

class RootNameTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
#ifndef _WIN32
    SetDocumentCodePage(GetParam());
#endif
  }
  void TearDown() override {
    SetDocumentCodePage("");
  }

  // Starts a store of the program AName (store texts) in a folder of its own, and checks the
  // file it made and that it holds what was written across a restart.
  void ExpectAStoreStarts(const std::string& AName, const std::string& ARoot) {
    try {
      ExpectAStoreStartsOrThrow(AName, ARoot);
    } catch (const std::exception& E) {
      ADD_FAILURE() << "the store of " << AName << " raised: " << E.what();
    }
  }
  void ExpectAStoreStartsOrThrow(const std::string& AName, const std::string& ARoot) {
    TTempFolder LFolder;
    const std::string LModule = LFolder.File(AName + ".exe");
    {
      TConfiguratorPtr LStore = TXMLConfigurator::CreateForModule("config", ',', LModule);
      EXPECT_EQ(LStore->ApplicationName(), AName);
      EXPECT_EQ(ReadFile(LStore->FileName()), "<" + ARoot + "/>\r\n");
      LStore->WriteString("Section", "Value", "kept");
    }
    TConfiguratorPtr LStore = TXMLConfigurator::CreateForModule("config", ',', LModule);
    EXPECT_EQ(LStore->ReadString("Section", "Value", "lost"), "kept");
    EXPECT_EQ(ReadFile(LStore->FileName()),
              "<" + ARoot + ">\r\n  <Section>\r\n    <Value>kept</Value>\r\n  </Section>\r\n</" + ARoot + ">\r\n");
  }
};

TEST_P(RootNameTest, EveryProgramNameGivesARootElementAndAStoreThatStarts) {
  for (const TNameCase& LCase : NameCases) {
    SCOPED_TRACE(LCase.Label);
    std::string LName;
    if (!InCodePage(LCase.Name, LName)) continue;  // no program of this code page has that name
    const std::string LDocumentName = CodePageToDocument(LName);
    EXPECT_EQ(RootElementName(LDocumentName), LCase.Root);
    EXPECT_TRUE(IsValidXMLName(LCase.Root));
    // Every name comes back from its encoding, an XML name or not; one that is no XML name comes
    // back from the root.
    EXPECT_EQ(DecodeXMLName(EncodeXMLName(LDocumentName)), LDocumentName);
    if (LCase.Root != LDocumentName) {
      EXPECT_EQ(DocumentToCodePage(DecodeXMLName(LCase.Root)), LName);
    }
    ExpectAStoreStarts(LName, LCase.Root);
  }
}

#ifndef _WIN32
// POSIX file names are bytes: a program's name may hold bytes that are no character of the code
// page, and controls. They reach the document as the escapes of the code page conversion, and
// the root holds those encoded.
TEST_P(RootNameTest, BytesThatAreNoCharactersGiveARootElementToo) {
  const struct {
    const char* CodePage;
    std::string Name;
    const char* Root;
  } LCases[] = {
      {"UTF-8",
       "a\xFF"
       "b",
       "a_xF7FF_b"},
      {"UTF-8", "a\xC3", "a_xF7C3_"},
      {"CP1252",
       "a\x81"
       "b",
       "a_xF781_b"},
      {"UTF-8",
       "a\x01"
       "b",
       "a_xF701_b"},
      {"CP1252",
       "a\x1F"
       "b",
       "a_xF71F_b"},
  };
  for (const auto& LCase : LCases) {
    if (LCase.CodePage != GetParam()) continue;
    SCOPED_TRACE(LCase.Root);
    EXPECT_EQ(RootElementName(CodePageToDocument(LCase.Name)), LCase.Root);
    EXPECT_EQ(DocumentToCodePage(DecodeXMLName(LCase.Root)), LCase.Name);
    ExpectAStoreStarts(LCase.Name, LCase.Root);
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(CodePages, RootNameTest, ::testing::ValuesIn(CodePages()),
                         [](const ::testing::TestParamInfo<std::string>& AInfo) {
                           std::string LName;
                           for (const char C : AInfo.param)
                             if (std::isalnum(static_cast<unsigned char>(C))) LName += C;
                           return LName;
                         });

// Every text made of the characters that matter to the escapes encodes to an XML name and comes
// back exactly: all texts up to seven characters, and longer ones drawn at random (the long form
// needs eleven).
TEST(XmlNameEncoding, EveryTextEncodesToANameAndDecodesBack) {
  const std::vector<std::string> LAlphabet = {"_", "x", "0", "F", " "};
  const std::vector<std::string> LWider = {"_", "x", "0", "F", " ", "é", "-", "a"};
  const auto LCheck = [](const std::string& AText) {
    const std::string LEncoded = EncodeXMLName(AText);
    if (!AText.empty()) {
      EXPECT_TRUE(IsValidXMLName(LEncoded)) << AText << " gave " << LEncoded;
    }
    EXPECT_EQ(DecodeXMLName(LEncoded), AText) << "encoded as " << LEncoded;
    return !::testing::Test::HasFailure();
  };
  std::vector<size_t> LDigits;
  for (size_t LLength = 0; LLength <= 7; ++LLength) {
    LDigits.assign(LLength, 0);
    for (;;) {
      std::string LText;
      for (size_t LDigit : LDigits) LText += LAlphabet[LDigit];
      if (!LCheck(LText)) return;
      size_t LAt = 0;
      while (LAt < LLength && ++LDigits[LAt] == LAlphabet.size()) LDigits[LAt++] = 0;
      if (LAt == LLength) break;
    }
  }
  std::mt19937 LRandom(25);
  for (int LRound = 0; LRound < 20000; ++LRound) {
    std::string LText;
    const size_t LLength = 8 + LRandom() % 10;
    for (size_t I = 0; I < LLength; ++I) LText += LWider[LRandom() % LWider.size()];
    if (!LCheck(LText)) return;
  }
}

// A file whose root is named otherwise (by hand, or by another program) is the program's all the
// same: the root's name is never compared.
TEST(XmlRootName, AFileWithAnotherRootIsUsedAsItIs) {
  TTempFolder LFolder;
  WriteFile(LFolder.File("My App.config"), "<My_App><S><V>1</V></S></My_App>");
  TConfiguratorPtr LStore = TXMLConfigurator::CreateForModule("config", ',', LFolder.File("My App.exe"));
  EXPECT_EQ(LStore->ReadInteger("S", "V", 0), 1);
  LStore->WriteInteger("S", "V", 2);
  EXPECT_EQ(ReadFile(LFolder.File("My App.config")), "<My_App>\r\n  <S>\r\n    <V>2</V>\r\n  </S>\r\n</My_App>\r\n");
}

}  // namespace
