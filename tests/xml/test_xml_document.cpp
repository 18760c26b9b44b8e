// The document model beneath the XML back-end: parse errors and their messages, element names,
// finding and removing children, element texts, and the passage of store texts through the code
// page into the document and back.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "XmlTestTexts.h"
#include "uXMLDocument.h"

namespace {

using namespace XmlTestTexts;

std::string ParseError(const std::string& AText) {
  TXMLDocument LDocument;
  try {
    LDocument.LoadFromText(AText);
  } catch (const EDOMParseError& E) {
    return E.Message();
  }
  return "parsed";
}

std::string Repeated(const std::string& AText, int ACount) {
  std::string LResult;
  for (int I = 0; I < ACount; ++I) LResult += AText;
  return LResult;
}

TEST(DOMParseError, MessageGivesReasonLineAndStartOfLine) {
  struct TCase {
    std::string Text, Message;
  } const LCases[] = {
      {"", "No document element found\r\nLine: 1\r\n"},
      {"   \n\n", "No document element found\r\nLine: 3\r\n"},
      {"<a>\n<b>\n</c></a>", "Start-end tags mismatch\r\nLine: 3\r\n</c></a>"},
      {"<a>\r\n<b>\r\n</c></a>", "Start-end tags mismatch\r\nLine: 3\r\n</c></a>"},
      {"<a>\r<b>\r</c></a>", "Start-end tags mismatch\r\nLine: 3\r\n</c></a>"},
      {"\xEF\xBB\xBF<a></b>", "Start-end tags mismatch\r\nLine: 1\r\n<a></b>"},
      {Utf16LE("<a>\n<b>\n</c></a>"), "Start-end tags mismatch\r\nLine: 3\r\n</c></a>"},
      // Forty characters, not bytes: each "\xC3\xA9" is one.
      {"<a>\n" + std::string(50, 'x') + "</b>", "Start-end tags mismatch\r\nLine: 2\r\n" + std::string(40, 'x')},
      {"<r>\n" + Repeated("\xC3\xA9", 45) + "</x>",
       "Start-end tags mismatch\r\nLine: 2\r\n" + Repeated("\xC3\xA9", 40)},
      {"<a><b></a>", "Start-end tags mismatch\r\nLine: 1\r\n<a><b></a>"},
      {"<a>", "Start-end tags mismatch\r\nLine: 1\r\n<a>"},
      {"<a b=1/>", "Error parsing element attribute\r\nLine: 1\r\n<a b=1/>"},
      // Binary: the excerpt holds the bytes as they are.
      {std::string("\x00\x01\x02\xFF\xFE\x00", 6),
       "No document element found\r\nLine: 1\r\n" + std::string("\x00\x01\x02\xFF\xFE\x00", 6)},
  };
  for (const TCase& LCase : LCases) EXPECT_EQ(ParseError(LCase.Text), LCase.Message) << LCase.Text;
}

std::string Nested(int ADepth, const std::string& ASeparator = "") {
  std::string LOpen, LClose;
  for (int I = 0; I < ADepth; ++I) {
    LOpen += "<a>" + ASeparator;
    LClose += "</a>";
  }
  return LOpen + LClose;
}

TEST(DOMParseError, DeepNestingIsRefusedWithoutRecursion) {
  const std::string LDeep = Nested(100000);
  EXPECT_EQ(ParseError(LDeep.substr(0, LDeep.size() / 2)),
            "Start-end tags mismatch\r\nLine: 1\r\n" + LDeep.substr(0, 40));
  EXPECT_EQ(ParseError(LDeep), "Elements are nested more than 256 levels deep\r\nLine: 1\r\n" + LDeep.substr(0, 40));
  EXPECT_EQ(ParseError(Nested(257, "\n")), "Elements are nested more than 256 levels deep\r\nLine: 257\r\n<a>");
  EXPECT_EQ(ParseError(Nested(256, "\n")), "parsed");
}

TEST(TXMLNode, AppendElementStopsAtTheDepthLimit) {
  TXMLDocument LDocument;
  LDocument.LoadFromText(Nested(255));
  TXMLNode LDeepest = LDocument.DocumentElement();
  while (LDeepest.FirstChild()) LDeepest = LDeepest.FirstChild();
  LDeepest = LDeepest.AppendElement("b");
  EXPECT_THROW(LDeepest.AppendElement("c"), EDOMException);
  // What the document holds, it can read back.
  TXMLDocument LReloaded;
  EXPECT_NO_THROW(LReloaded.LoadFromText(LDocument.SaveToText()));
}

TEST(TXMLDocument, FailedLoadKeepsTheTree) {
  TXMLDocument LDocument;
  LDocument.LoadFromText("<r><s>1</s></r>");
  EXPECT_THROW(LDocument.LoadFromText("<r><s>1</r>"), EDOMParseError);
  EXPECT_EQ(LDocument.SaveToText(), "<r><s>1</s></r>\r\n");
  EXPECT_TRUE(LDocument.DocumentElement().FindChildElement("s"));
}

TEST(TXMLDocument, WhitespaceBetweenMarkupIsDroppedButAnOnlyChildStays) {
  TXMLDocument LDocument;
  LDocument.LoadFromText("\r\n<r>\r\n  <a>  </a>\r\n  <b>\r\n  </b> <c> x </c>\r\n</r>\r\n");
  EXPECT_EQ(LDocument.SaveToText(), "<r><a>  </a><b>\n  </b><c> x </c></r>\r\n");
}

TEST(XMLName, FollowsTheNameProduction) {
  struct TCase {
    const char* Name;
    bool Valid;
  } const LCases[] = {
      {"Left", true},
      {"_x", true},
      {"a-b.c", true},
      {"a1", true},
      {"ns:local", true},
      {":x", true},
      {"\xC3\xA9t\xC3\xA9", true},
      {"x\xC2\xB7y", true},
      {"\xE4\xB8\xAD", true},
      {"", false},
      {"1a", false},
      {"-a", false},
      {".a", false},
      {"a b", false},
      {"a\tb", false},
      {"a<b", false},
      {"a&b", false},
      {"a\"b", false},
      {"\xC2\xB7x", false},
      {"\xEF\x9C\x81", false} /* an escaped byte */,
      {"\xFF", false},
      {"a\xC3", false},
  };
  for (const TCase& LCase : LCases) EXPECT_EQ(IsValidXMLName(LCase.Name), LCase.Valid) << LCase.Name;
}

TEST(TXMLNode, AppendElementRefusesInvalidNames) {
  TXMLDocument LDocument;
  LDocument.LoadFromText("<r/>");
  TXMLNode LRoot = LDocument.DocumentElement();
  for (const char* LName : {"", "a b", "1x", "x\x01"}) {
    try {
      LRoot.AppendElement(LName);
      ADD_FAILURE() << "accepted " << LName;
    } catch (const EDOMException& E) {
      EXPECT_STREQ(E.ClassName(), "EDOMException");
      EXPECT_EQ(E.what(), std::string("The name \"") + LName + "\" is not a valid XML element name.");
    }
  }
  EXPECT_EQ(LDocument.SaveToText(), "<r/>\r\n");
}

TEST(TXMLNode, FindsTheFirstChildByNameOrLocalName) {
  TXMLDocument LDocument;
  LDocument.LoadFromText("<r>text<!--Left--><left>1</left><Left>2</Left><Left>3</Left><p:Top>4</p:Top></r>");
  TXMLNode LRoot = LDocument.DocumentElement();
  EXPECT_EQ(LRoot.FindChildElement("Left").GetText(), "2");
  EXPECT_EQ(LRoot.FindChildElement("left").GetText(), "1");
  EXPECT_EQ(LRoot.FindChildElement("Top").GetText(), "4");
  EXPECT_EQ(LRoot.FindChildElement("p:Top").GetText(), "4");
  EXPECT_FALSE(LRoot.FindChildElement("LEFT"));
  EXPECT_FALSE(LRoot.FindChildElement("p"));
  EXPECT_FALSE(LRoot.FindChildElement("a b"));

  LRoot.RemoveChild(LRoot.FindChildElement("Left"));
  EXPECT_EQ(LDocument.SaveToText(), "<r>text<!--Left--><left>1</left><Left>3</Left><p:Top>4</p:Top></r>\r\n");
}

TEST(TXMLNode, TextOfAnElementHoldingOneTextOrCData) {
  TXMLDocument LDocument;
  LDocument.LoadFromText("<r><e/><t>x</t><c><![CDATA[<y>]]></c><s><a/></s><m>x<!--c--></m><k><!--c--></k></r>");
  TXMLNode LRoot = LDocument.DocumentElement();
  EXPECT_EQ(LRoot.FindChildElement("e").GetText(), "");
  EXPECT_EQ(LRoot.FindChildElement("t").GetText(), "x");
  EXPECT_EQ(LRoot.FindChildElement("c").GetText(), "<y>");
  for (const char* LName : {"s", "m", "k"}) {
    TXMLNode LNode = LRoot.FindChildElement(LName);
    EXPECT_THROW(LNode.GetText(), EDOMException) << LName;
    EXPECT_THROW(LNode.SetText("1"), EDOMException) << LName;
  }
  LRoot.FindChildElement("t").SetText("a<&>b");
  LRoot.FindChildElement("c").SetText("z");
  // Reading an empty element gave it an empty text node.
  EXPECT_EQ(LDocument.SaveToText(),
            "<r><e></e><t>a&lt;&amp;&gt;b</t><c><![CDATA[z]]></c><s><a/></s><m>x<!--c--></m><k><!--c--></k></r>\r\n");
}

TEST(TXMLNode, CDataThatWouldSplitBecomesAText) {
  TXMLDocument LDocument;
  LDocument.LoadFromText("<r><c><![CDATA[old]]></c></r>");
  LDocument.DocumentElement().FindChildElement("c").SetText("a]]>b");
  TXMLDocument LReloaded;
  LReloaded.LoadFromText(LDocument.SaveToText());
  EXPECT_EQ(LReloaded.DocumentElement().FindChildElement("c").GetText(), "a]]>b");
}

// ---------------------------------------------------------------------------------------------
// Code page

// Every character of a document text is one that XML 1.0 can hold, the carriage return
// excepted, which parsers would turn into a line feed.
bool HoldsOnlyXMLCharacters(const std::string& AText) {
  std::u32string LCodes(AText.size() + 1, U'\0');
  iconv_t LConverter = ::iconv_open("UTF-32LE", "UTF-8");
  char* LIn = const_cast<char*>(AText.data());
  size_t LInLeft = AText.size();
  char* LOut = reinterpret_cast<char*>(LCodes.data());
  size_t LOutLeft = LCodes.size() * sizeof(char32_t);
  const bool LValid = ::iconv(LConverter, &LIn, &LInLeft, &LOut, &LOutLeft) != static_cast<size_t>(-1);
  ::iconv_close(LConverter);
  if (!LValid) return false;
  LCodes.resize(LCodes.size() - LOutLeft / sizeof(char32_t));
  for (char32_t C : LCodes)
    if ((C < 0x20 && C != 0x09 && C != 0x0A) || (C >= 0xD800 && C <= 0xDFFF) || C == 0xFFFE || C == 0xFFFF)
      return false;
  return true;
}

class CodePageTest : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override { SetDocumentCodePage(GetParam()); }
  void TearDown() override { SetDocumentCodePage(""); }
};

TEST_P(CodePageTest, AnyBytesComeBackUnchanged) {
  std::vector<std::string> LTexts;
  for (int A = 0; A < 256; ++A)
    for (int B = 0; B < 256; B += 5) LTexts.push_back({static_cast<char>(A), static_cast<char>(B)});
  std::mt19937 LRandom(4);
  for (int I = 0; I < 2000; ++I) {
    std::string LText(LRandom() % 12, '\0');
    for (char& C : LText) C = static_cast<char>(LRandom());
    LTexts.push_back(LText);
  }
  // Characters of the escape block itself, and the two non-characters, in UTF-8.
  LTexts.push_back("\xEF\x9C\x80\xEF\x9F\xBF\xEF\xBF\xBE\xEF\xBF\xBF");
  for (const std::string& LText : LTexts) {
    const std::string LDocumentText = CodePageToDocument(LText);
    ASSERT_TRUE(HoldsOnlyXMLCharacters(LDocumentText)) << testing::PrintToString(LText);
    ASSERT_EQ(DocumentToCodePage(LDocumentText), LText) << testing::PrintToString(LText);
  }
}

TEST_P(CodePageTest, ValuesSurviveTheFile) {
  std::string LAllBytes;
  for (int C = 0; C < 256; ++C) LAllBytes += static_cast<char>(C);
  TXMLDocument LDocument;
  LDocument.LoadFromText("<r><v/></r>");
  LDocument.DocumentElement().FindChildElement("v").SetText(LAllBytes);
  TXMLDocument LReloaded;
  LReloaded.LoadFromText(LDocument.SaveToText());
  EXPECT_EQ(LReloaded.DocumentElement().FindChildElement("v").GetText(), LAllBytes);
  EXPECT_EQ(LReloaded.SaveToText(), LDocument.SaveToText());
}

INSTANTIATE_TEST_SUITE_P(CodePages, CodePageTest, ::testing::Values("UTF-8", "ISO-8859-1", "CP1252", "EUC-JP"));

TEST(CodePage, EightBitTextsBecomeUnicode) {
  SetDocumentCodePage("ISO-8859-15");
  EXPECT_EQ(CodePageToDocument("caf\xE9 \xA4"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(DocumentToCodePage("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \xA4");
  // A character that the code page cannot hold.
  EXPECT_EQ(DocumentToCodePage("\xE4\xB8\xAD!"), "?!");
  // Bytes that CP1252 leaves undefined are kept as escapes.
  SetDocumentCodePage("CP1252");
  EXPECT_EQ(CodePageToDocument("\x81\x80"), "\xEF\x9E\x81\xE2\x82\xAC");
  SetDocumentCodePage("");
}

TEST(CodePage, Utf8PassesThroughAndOnlyTheUnholdableIsEscaped) {
  SetDocumentCodePage("UTF-8");
  EXPECT_EQ(CodePageToDocument("a\tb\nc \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"),
            "a\tb\nc \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(CodePageToDocument(std::string("\r\x01\0\xFF", 4)), "\xEF\x9C\x8D\xEF\x9C\x81\xEF\x9C\x80\xEF\x9F\xBF");
  SetDocumentCodePage("");
}

}  // namespace
