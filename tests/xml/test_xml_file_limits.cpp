// The XML store's files at the limits: files of 10 MB in the shapes that cost a parser most open
// or are refused, naming the cause; the store writes no file past what it reads back; entity
// expansion is refused at once; texts of 100 MB and names of 10 MB are read back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "XmlFileShapes.h"
#include "XmlTestResults.h"
#include "uXMLConfigurator.h"
#include "uXMLDocument.h"

namespace {

using namespace TestSupport;
using Configurator::Detail::TXMLDocument;
using namespace XmlFileShapes;
using XmlTestResults::Ok;

constexpr size_t TenMegabytes = 10000000;

class XmlFileShape : public ::testing::TestWithParam<TShape> {};

// Each opens, or is refused with its cause, and the file stays as it was. How long each takes is
// measured by the benchmarks (bench/bench_xml_shapes.cpp), not here.
TEST_P(XmlFileShape, OpensOrIsRefusedWithItsCause) {
  TTempFolder LFolder;
  const std::string LContents = GetParam().Contents();
  ASSERT_LE(LContents.size(), TenMegabytes);
  WriteFile(LFolder.File("Sample.config"), LContents);
  std::string LResult;
  try {
    TConfiguratorPtr LStore(TXMLConfigurator::CreateForModule("config", ',', LFolder.File("Sample")));
  } catch (const EBaseError& E) {
    LResult = std::string(E.ClassName()) + ": " + E.Message();
    LResult.erase(std::min(LResult.size(), LResult.find("\r\n")));
  }
  EXPECT_EQ(LResult, GetParam().Refused);
  EXPECT_EQ(ReadFile(LFolder.File("Sample.config")), LContents);
}

INSTANTIATE_TEST_SUITE_P(TenMegabytes, XmlFileShape, ::testing::ValuesIn(Shapes),
                         [](const ::testing::TestParamInfo<TShape>& AInfo) { return AInfo.param.Name; });

// The store writes no file that its next start refuses: where the parser reads the file back (a
// comment takes it there, or a name with a prefix), a name that would take it past the distinct
// names that the parser is let read is refused, also the name of an entity reference that a text
// brings in, and the file keeps what was written before.
TEST(XmlDistinctNames, AreNotWrittenPastWhatTheNextStartReads) {
  constexpr size_t Limit = 50000;
  // "Sample", "S" and n0, n1, ...: ANames distinct names in all.
  const auto File = [](const std::string& AHead, size_t ANames) {
    std::string LText = AHead + "<Sample><S>";
    for (size_t I = 0; I + 2 < ANames; ++I) LText += "<n" + std::to_string(I) + ">1</n" + std::to_string(I) + ">";
    return LText + "</S></Sample>";
  };
  const std::string Refused = "The document would hold more than 50000 distinct names.";
  struct TCase {
    const char* Name;
    std::string Contents;
    std::function<void(TConfigurator&)> Fits, Refused;
  } const LCases[] = {
      {"ANewValue", File(Comment, Limit - 1), [](TConfigurator& AStore) { AStore.WriteInteger("S", "Last", 7); },
       [](TConfigurator& AStore) { AStore.WriteInteger("S", "OneTooMany", 7); }},
      {"ANewSection", File(Comment, Limit - 1), [](TConfigurator& AStore) { AStore.WriteInteger("S", "Last", 7); },
       [](TConfigurator& AStore) { AStore.AddSection("T"); }},
      {"AReferenceInAText", File(Comment, Limit), [](TConfigurator& AStore) { AStore.WriteString("S", "n1", "a"); },
       [](TConfigurator& AStore) { AStore.WriteString("S", "n1", "a&b"); }},
      {"APrefixedName", File("", Limit + 10), [](TConfigurator& AStore) { AStore.WriteInteger("S", "n1", 7); },
       [](TConfigurator& AStore) { AStore.WriteInteger("S", "p:v", 7); }},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TTempFolder LFolder;
    WriteFile(LFolder.File("Sample.config"), LCase.Contents);
    const auto Open = [&] {
      return TConfiguratorPtr(TXMLConfigurator::CreateForModule("config", ',', LFolder.File("Sample")));
    };
    {
      TConfiguratorPtr LStore = Open();
      LCase.Fits(*LStore);
      const std::string LWritten = ReadFile(LFolder.File("Sample.config"));
      std::string LMessage;
      try {
        LCase.Refused(*LStore);
      } catch (const EBaseError& E) {
        LMessage = E.Message();
      }
      EXPECT_NE(LMessage.find(Refused), std::string::npos) << LMessage;
      // Compared whole: a difference of files of 50,000 lines is no message.
      EXPECT_TRUE(ReadFile(LFolder.File("Sample.config")) == LWritten);
    }
    std::string LReopened = "opens";
    try {
      Open();
    } catch (const EBaseError& E) {
      LReopened = E.Message();
    }
    EXPECT_EQ(LReopened, "opens");
  }
}

// A string list that would take the file past the distinct names is refused before any of it
// changes: neither this save nor the next one writes a part of it.
TEST(XmlDistinctNames, AStringListIsRefusedWhole) {
  TTempFolder LFolder;
  // "Sample", "S" and n0 ... n49994: 49,997 distinct names; "L", "Count" and "Item0" make 50,000.
  std::string LText = std::string(Comment) + "<Sample><S>";
  for (size_t I = 0; I < 49995; ++I) LText += "<n" + std::to_string(I) + ">1</n" + std::to_string(I) + ">";
  WriteFile(LFolder.File("Sample.config"), LText + "</S></Sample>");
  const auto Open = [&] {
    return TConfiguratorPtr(TXMLConfigurator::CreateForModule("config", ',', LFolder.File("Sample")));
  };
  {
    TConfiguratorPtr LStore = Open();
    LStore->WriteStringList("L", {"a"});
    EXPECT_THROW(LStore->WriteStringList("L", {"b", "c", "d"}), EConfiguratorException);
    LStore->WriteInteger("S", "n1", 8);
  }
  TConfiguratorPtr LReopened = Open();
  EXPECT_EQ(LReopened->ReadStringList("L"), std::vector<std::string>{"a"});
  EXPECT_EQ(LReopened->ReadInteger("S", "n1", 0), 8);
}

// The document limits its own entities' expansion: each form of the "billion laughs" is refused
// at once, also now that names and texts may be long.
TEST(XmlEntityExpansion, IsRefusedAtOnce) {
  std::string LGeneral = "<!DOCTYPE Sample [<!ENTITY l0 \"lol\">",
              LParameter = "<!DOCTYPE Sample [<!ENTITY % l0 \"lol\">";
  for (int I = 1; I < 10; ++I) {
    const std::string LLevel = std::to_string(I), LBelow = std::to_string(I - 1);
    LGeneral += "<!ENTITY l" + LLevel + " \"" + Repeated("&l" + LBelow + ";", 10) + "\">";
    LParameter += "<!ENTITY % l" + LLevel + " \"" + Repeated("%l" + LBelow + ";", 10) + "\">";
  }
  const std::string LTexts[] = {
      LGeneral + "]><Sample>&l9;</Sample>",
      LGeneral + "]><Sample a=\"&l9;\"/>",
      LGeneral + "]><Sample><v>&l9;</v>" + std::string(TenMegabytes, 'x') + "</Sample>",
      LParameter + "%l9;]><Sample/>",
  };
  for (const std::string& LText : LTexts) {
    SCOPED_TRACE(LText.substr(LText.size() - 40));
    const auto LStart = std::chrono::steady_clock::now();
    EXPECT_THROW(IndentXMLText(LText), EDOMParseError);
    TTempFolder LFolder;
    WriteFile(LFolder.File("Sample.config"), LText);
    EXPECT_THROW(TConfiguratorPtr(TXMLConfigurator::CreateForModule("config", ',', LFolder.File("Sample"))),
                 EDOMParseError);
    const std::chrono::duration<double> LTime = std::chrono::steady_clock::now() - LStart;
    EXPECT_LT(LTime.count(), 2.0);
  }
}

// A text of 100 MB and a name of 10 MB are laid out and read back by the reader of the store's
// plain layout (ASCII alone); a text of 12 MB with other characters by that of elements and
// texts, and by the parser (a comment takes the file there). The documented limit of 1 GB is
// checked by hand (docs/xml-format.md).
TEST(XmlLongData, IsReadBackAsWritten) {
  const std::string LName(10000000, 'n');
  const std::string LAscii = std::string(100000000, 'x');
  // Past the parser's own limit (10,000,000 bytes) for the other two readers.
  const std::string LText = std::string(6000000, 'x') + "<&> caf\xC3\xA9 " + std::string(6000000, 'y');
  struct TCase {
    const char* Start;
    const std::string& Text;
  } const LCases[] = {{"<Sample/>", LAscii}, {"<Sample/>", LText}, {"<!--kept--><Sample/>", LText}};
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(std::string(LCase.Start) + (&LCase.Text == &LAscii ? " ASCII" : ""));
    TXMLDocument LDocument;
    Ok(LDocument.LoadFromText(LCase.Start));
    Ok(Ok(LDocument.DocumentElement().AppendElement("Long")).SetText(LCase.Text));
    Ok(Ok(LDocument.DocumentElement().AppendElement(LName)).SetText("7"));
    TXMLDocument LRead;
    Ok(LRead.LoadFromFileBytes(LDocument.Layout()));
    EXPECT_TRUE(Ok(LRead.DocumentElement().FindChildElement("Long").GetText()) == LCase.Text);
    EXPECT_EQ(Ok(LRead.DocumentElement().FindChildElement(LName).GetText()), "7");
  }
}

// Through the store: texts and names longer than the parser's own limits allow.
TEST(XmlLongData, IsWrittenAndReadBackByTheStore) {
  const std::string LText = std::string(6000000, 'x') + "<&> caf\xC3\xA9 " + std::string(6000000, 'y');
  const std::string LName(1000000, 'n');
  for (const char* LStart : {"", "<!--kept-->\r\n<Sample/>\r\n"}) {
    SCOPED_TRACE(*LStart ? "parser" : "own form");
    TTempFolder LFolder;
    const std::string LModule = LFolder.File("Sample");
    if (*LStart) WriteFile(LFolder.File("Sample.config"), LStart);
    {
      TConfiguratorPtr LStore(TXMLConfigurator::CreateForModule("config", ',', LModule));
      LStore->WriteString("S", "Long", LText);
      LStore->WriteInteger("S", LName, 7);
    }
    TConfiguratorPtr LStore(TXMLConfigurator::CreateForModule("config", ',', LModule));
    EXPECT_TRUE(LStore->ReadString("S", "Long", "") == LText);
    EXPECT_EQ(LStore->ReadInteger("S", LName, 0), 7);
  }
}

}  // namespace
