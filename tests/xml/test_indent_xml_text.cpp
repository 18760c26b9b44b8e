// IndentXMLText: the layout of the saved configuration file, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "uXMLConfigurator.h"
#include "XmlTestTexts.h"
#include "uXMLDocument.h"

namespace {

using namespace XmlTestTexts;

// The lines joined with CR LF, the last one included.
TEST(IndentXMLText, LaysOutTheSampleStore) {
  const std::string LExpected = SampleLayout();
  EXPECT_EQ(IndentXMLText("<Sample><MainForm><Left>100</Left><Visible>True</Visible><Grid><Columns><Col0>64</Col0>"
                          "</Columns></Grid></MainForm></Sample>"),
            LExpected);
  // Its own result, and any other layout of the same tree, come out the same.
  EXPECT_EQ(IndentXMLText(LExpected), LExpected);
  EXPECT_EQ(IndentXMLText("<Sample>\n\t<MainForm>\n\t\t<Left>100</Left><Visible>True</Visible>\n<Grid>"
                          "<Columns>   <Col0>64</Col0></Columns></Grid></MainForm>\n</Sample>\n\n"),
            LExpected);
}

struct TLayoutCase {
  const char* What;
  std::string Source, Expected;
};

class IndentLayoutTest : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(IndentLayoutTest, GivesTheLayoutAndIsStable) {
  const std::string LIndented = IndentXMLText(GetParam().Source);
  EXPECT_EQ(LIndented, GetParam().Expected);
  EXPECT_EQ(IndentXMLText(LIndented), LIndented);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, IndentLayoutTest,
    ::testing::Values(
        TLayoutCase{"EmptyRoot", "<Sample/>", Lines({"<Sample/>"})},
        TLayoutCase{"EmptyElementsAndTexts", "<r><a/><b></b><c> x </c><d>  </d></r>",
                    Lines({"<r>", "  <a/>", "  <b/>", "  <c> x </c>", "  <d>  </d>", "</r>"})},
        TLayoutCase{"EscapedCharacters", "<r><v>a &lt; b &amp;&amp; c &gt; d \"'</v></r>",
                    Lines({"<r>", "  <v>a &lt; b &amp;&amp; c &gt; d \"'</v>", "</r>"})},
        TLayoutCase{"AttributesCommentsInstructions",
                    "<!--top--><?app go?><r a=\"1\" b='x&quot;y'><!-- note --><?pi data?><s k=\"v\"><v>1</v></s></r>",
                    Lines({"<!--top-->", "<?app go?>", "<r a=\"1\" b=\"x&quot;y\">", "  <!-- note -->", "  <?pi data?>",
                           "  <s k=\"v\">", "    <v>1</v>", "  </s>", "</r>"})},
        // A CDATA section is a node of its own and is indented as one.
        TLayoutCase{"CData", "<r><v><![CDATA[a<b]]></v></r>",
                    Lines({"<r>", "  <v>", "    <![CDATA[a<b]]>", "  </v>", "</r>"})},
        // Indentation beside a text would become part of it: an element holding text keeps its
        // content exactly, while the elements inside are laid out as usual.
        TLayoutCase{"MixedElement", "<r><m>abc<e/>def<f><g>1</g></f></m></r>",
                    Lines({"<r>", "  <m>abc<e/>def<f>", "      <g>1</g>", "    </f></m>", "</r>"})},
        TLayoutCase{"DocumentType", "<!DOCTYPE r><r><v>1</v></r>",
                    Lines({"<!DOCTYPE r>", "<r>", "  <v>1</v>", "</r>"})},
        // An entity that the document does not define is kept as the text it is.
        TLayoutCase{"UnknownEntity", "<r><v>&foo;</v></r>", Lines({"<r>", "  <v>&amp;foo;</v>", "</r>"})},
        TLayoutCase{"Namespaces", "<r xmlns:p=\"urn:x\"><p:s><p:v>1</p:v></p:s></r>",
                    Lines({"<r xmlns:p=\"urn:x\">", "  <p:s>", "    <p:v>1</p:v>", "  </p:s>", "</r>"})}),
    [](const ::testing::TestParamInfo<TLayoutCase>& AInfo) { return AInfo.param.What; });

TEST(IndentXMLText, KeepsOnlyAUnicodeEncodingInTheDeclaration) {
  struct TCase {
    const char* Declaration;
    const char* Expected;
  } const LCases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\"?>"},
      {"<?xml version=\"1.0\" encoding='windows-1252' standalone=\"yes\"?>",
       "<?xml version=\"1.0\" standalone=\"yes\"?>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"},
      {"<?xml version=\"1.0\" encoding=\"ucs-2\" standalone=\"no\"?>",
       "<?xml version=\"1.0\" encoding=\"ucs-2\" standalone=\"no\"?>"},
      {"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"Unicode\"?>",
       "<?xml version=\"1.0\" encoding=\"Unicode\" standalone=\"yes\"?>"},
      {"<?xml version='1.1'?>", "<?xml version=\"1.1\"?>"},
      // A declaration without version gets "1.0"; one that keeps nothing disappears.
      {"<?xml encoding=\"UTF-16\"?>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"},
      {"<?xml encoding=\"UTF-8\"?>", nullptr},
  };
  for (const TCase& LCase : LCases) {
    const std::string LSource = std::string(LCase.Declaration) + "\r\n<r><v>1</v></r>";
    const std::string LExpected =
        (LCase.Expected ? std::string(LCase.Expected) + "\r\n" : std::string()) + Lines({"<r>", "  <v>1</v>", "</r>"});
    const std::string LIndented = IndentXMLText(LSource);
    EXPECT_EQ(LIndented, LExpected) << LCase.Declaration;
    EXPECT_EQ(IndentXMLText(LIndented), LIndented) << LCase.Declaration;
  }
}

TEST(IndentXMLText, DecodesTheTextAsItsDeclarationOrByteOrderMarkSays) {
  // A UTF-16 text with a byte order mark comes out as UTF-8 with its declaration.
  std::string LUtf16 = "\xFF\xFE";
  for (char C : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\xE9</r>")) {
    LUtf16 += C;
    LUtf16 += '\0';
  }
  EXPECT_EQ(IndentXMLText(LUtf16), Lines({"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<r>\xC3\xA9</r>"}));
  EXPECT_EQ(IndentXMLText("\xEF\xBB\xBF<r>\xC3\xA9</r>"), Lines({"<r>\xC3\xA9</r>"}));
}

TEST(IndentXMLText, RaisesTheParseError) {
  try {
    IndentXMLText("<r>\r\n  <v>1</w>\r\n</r>");
    FAIL() << "nothing raised";
  } catch (const EBaseError& E) {
    EXPECT_STREQ(E.ClassName(), "EDOMParseError");
    EXPECT_EQ(E.Message(), "Start-end tags mismatch\r\nLine: 2\r\n  <v>1</w>");
  }
}

TEST(IndentXMLText, IndentsUpToTheDepthLimitAndRefusesDeeper) {
  const auto LNested = [](int ADepth) {
    std::string LText;
    for (int I = 0; I < ADepth; ++I) LText += "<a>";
    for (int I = 0; I < ADepth; ++I) LText += "</a>";
    return LText;
  };
  const std::string LIndented = IndentXMLText(LNested(256));
  size_t LLines = 0;
  for (size_t LPos = LIndented.find("\r\n"); LPos != std::string::npos; LPos = LIndented.find("\r\n", LPos + 2))
    ++LLines;
  EXPECT_EQ(LLines, 2u * 256 - 1);
  EXPECT_NE(LIndented.find("\r\n" + std::string(2 * 255, ' ') + "<a/>\r\n"), std::string::npos);
  EXPECT_THROW(IndentXMLText(LNested(100000)), EDOMParseError);
}

// ---------------------------------------------------------------------------------------------
// The layout is written straight from the tree. What it must equal is the layout by copying: each
// node copied into a new document, with layout texts around it, and that document serialised.

namespace Copying {

std::string LineBreak(int ALevel) {
  return "\r\n" + std::string(static_cast<size_t>(2 * ALevel), ' ');
}

TXMLNode AttachCopy(TXMLNode ATarget, TXMLNode ASource, int ALevel, bool AIndent) {
  const bool LIndent = AIndent && ALevel >= 0 && ASource.Kind() != TXMLNodeKind::Text;
  if (LIndent) {
    if (!ATarget.HasChildren()) ATarget.AppendLayoutText(LineBreak(ALevel));
    ATarget.AppendLayoutText("  ");
  }
  TXMLNode LCopy = ATarget.AppendShallowCopy(ASource);
  if (LIndent) ATarget.AppendLayoutText(LineBreak(ALevel));
  return LCopy;
}

void CopyIndented(TXMLNode ASource, TXMLNode ATarget, int ALevel, bool AIndent) {
  for (; ASource; ASource = ASource.NextSibling()) {
    const TXMLNode LCopy = AttachCopy(ATarget, ASource, ALevel, AIndent);
    if (ASource.HasChildren()) CopyIndented(ASource.FirstChild(), LCopy, ALevel + 1, !ASource.HasTextChild());
  }
}

std::string IndentXMLText(const std::string& AXMLText) {
  std::string LText = AXMLText;
  const TDeclarationEncoding LEncoding = FindDeclarationEncoding(LText);
  if (LEncoding.Start != std::string::npos && !IsUnicodeEncodingName(LEncoding.Value))
    LText.erase(LEncoding.Start, LEncoding.Length);
  TXMLDocument LSource, LTarget;
  LSource.LoadFromText(LText);
  TXMLNode LFirst = LSource.DocumentNode().FirstChild();
  TXMLDeclaration LDeclaration;
  if (LSource.GetDeclaration(LDeclaration)) {
    if (!IsUnicodeEncodingName(LDeclaration.Encoding)) LDeclaration.Encoding.clear();
    LTarget.SetDeclaration(LDeclaration);
    if (LFirst.NextSibling()) LFirst = LFirst.NextSibling();
  }
  CopyIndented(LFirst, LTarget.DocumentNode(), -1, false);
  return LTarget.SaveToText();
}

}  // namespace Copying

// Random documents with what the layout has to get right: texts that need escapes, blanks and
// character references beside elements, CDATA sections, comments and instructions with the
// sequences that their serialisation breaks up, attributes, declarations and a document type.
class TRandomDocument {
public:
  explicit TRandomDocument(unsigned ASeed) : FRandom(ASeed) {}

  std::string Next() {
    std::string LText;
    if (Chance(3)) {
      LText += "<?xml";
      if (Chance(2)) LText += " version=\"" + Pick({"1.0", "1.1", "a&amp;b"}) + "\"";
      if (Chance(2)) LText += " encoding=\"" + Pick({"UTF-8", "UTF-16", "latin1", "ucs-2"}) + "\"";
      if (Chance(2)) LText += " standalone=\"" + Pick({"yes", "no"}) + "\"";
      LText += "?>" + Blanks();
    }
    if (Chance(4)) LText += "<!DOCTYPE r>" + Blanks();
    if (Chance(3)) LText += Comment() + Blanks();
    if (Chance(4)) LText += Instruction() + Blanks();
    LText += Element(0);
    if (Chance(4)) LText += Blanks() + Comment();
    return LText + Blanks();
  }

private:
  bool Chance(unsigned AOneIn) { return FRandom() % AOneIn == 0; }
  std::string Pick(std::initializer_list<const char*> AChoices) {
    return *(AChoices.begin() + FRandom() % AChoices.size());
  }
  std::string Blanks() { return Pick({"", " ", "\r\n", "\n\t", "\r\n  "}); }
  std::string Text() {
    std::string LText;
    for (unsigned I = FRandom() % 4; I > 0; --I)
      LText += Pick({"a", " ", "\t", "\r\n", "&amp;", "&lt;", "&gt;", "]]>", "&#13;", "&#1;", "&#32;", "&#9;", "x y",
                     "\xC3\xA9", "'", "\"", "&foo;", "--", "?>"});
    return LText;
  }
  std::string Comment() {
    std::string LText = "<!--";
    for (unsigned I = FRandom() % 4; I > 0; --I) LText += Pick({"a", "-", " ", "b-"});
    return LText + "-->";
  }
  std::string Instruction() { return "<?" + Pick({"pi", "app"}) + Pick({"", " ", " x", " a?b", " ? >", " x "}) + "?>"; }
  std::string Element(int ADepth) {
    const std::string LName = Pick({"r", "a", "p:b", "Key1", "_v"});
    std::string LText = "<" + LName;
    if (Chance(4)) LText += std::string(" k=\"") + Pick({"1", "&#13;&#10;&#9;", "&quot;'&lt;>", "a&amp;b"}) + "\"";
    if (ADepth > 4 || Chance(6)) return LText + "/>";
    LText += ">";
    for (unsigned I = FRandom() % 5; I > 0; --I) {
      switch (FRandom() % 7) {
        case 0:
        case 1:
          LText += Element(ADepth + 1);
          break;
        case 2:
          LText += Text();
          break;
        case 3:
          LText += Blanks();
          break;
        case 4:
          LText += "<![CDATA[" + Pick({"", "x", "a<b", "]]", "\r\n"}) + "]]>";
          break;
        case 5:
          LText += Comment();
          break;
        default:
          LText += Instruction();
      }
    }
    return LText + "</" + LName + ">";
  }

  std::mt19937 FRandom;
};

std::string IndentedOrError(const std::function<std::string()>& ALayout) {
  try {
    return ALayout();
  } catch (const EBaseError& E) {
    return std::string(E.ClassName()) + ": " + E.Message();
  }
}

TEST(IndentXMLText, EqualsTheLayoutByCopying) {
  std::vector<std::string> LTexts = {
      "<r><a>  </a><b/><c> x </c><d>\r\n</d></r>",
      "<r>a&#13;b<e/>&#32;<f/>\r\n<g/></r>",
      "<r><m>x<!--c--></m><k><!--a--b-c---></k><p><?i a?>b ?></p></r>",
      "<r k=\"&#9;&#10;&#13;&#1;\" q='\"'><v>&#1;&#31;&amp;&lt;&gt;]]&gt;</v></r>",
      "<r><c><![CDATA[a]]]]><![CDATA[>b]]></c><e><![CDATA[]]></e></r>",
      "<?xml version=\"1.0\" encoding=\"latin1\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r>\xE9</r>",
      "<?xml version=\"1.0\"?><?xml standalone=\"yes\"?><r/>",
      "<?xml ve=\"1\"?><?xml encoding=\"UTF-16\"?><r/>",
      "<!--top--><?app go?><r><s/></r><!--end-->",
  };
  TRandomDocument LRandom(6);
  for (int I = 0; I < 3000; ++I) LTexts.push_back(LRandom.Next());
  for (const std::string& LText : LTexts) {
    const std::string LExpected = IndentedOrError([&] { return Copying::IndentXMLText(LText); });
    ASSERT_EQ(IndentedOrError([&] { return IndentXMLText(LText); }), LExpected) << LText;
  }
}

// The store rebuilds its tree from each layout and changes it with its own operations; the next
// save writes the layout from that tree directly. It must be the layout of its serialisation.
TEST(XMLLayout, OfAChangedTreeIsThatOfItsSerialisation) {
  const char* const LNames[] = {"a", "Key1", "p:b", "_v", "\xC3\xA9"};
  const char* const LValues[] = {"", " ", "  \t\n", "x", "a b", "]]>", "<&>", "\r", "\x01", "\n"};
  std::mt19937 LChoice(8);
  const auto LPick = [&LChoice](size_t ACount) { return static_cast<size_t>(LChoice() % ACount); };
  TRandomDocument LRandom(7);
  int LChanged = 0;
  for (int I = 0; I < 600; ++I) {
    TXMLDocument LDocument;
    try {
      LDocument.LoadFromText(IndentXMLText(LRandom.Next()));
    } catch (const EBaseError&) {
      continue;
    }
    for (int LRound = 0; LRound < 5; ++LRound) {
      std::vector<TXMLNode> LElements;
      std::vector<TXMLNode> LPending = {LDocument.DocumentElement()};
      while (!LPending.empty()) {
        const TXMLNode LNode = LPending.back();
        LPending.pop_back();
        if (LNode.Kind() != TXMLNodeKind::Element) continue;
        LElements.push_back(LNode);
        for (TXMLNode LChild = LNode.FirstChild(); LChild; LChild = LChild.NextSibling()) LPending.push_back(LChild);
      }
      for (size_t LStep = LPick(6); LStep > 0; --LStep) {
        TXMLNode LElement = LElements[LPick(LElements.size())];
        try {
          switch (LPick(4)) {
            case 0:
              LElements.push_back(LElement.AppendElement(LNames[LPick(std::size(LNames))]));
              break;
            case 1:
              // Removes a child element that is no longer in the list only by chance: the list is
              // taken again in the next round, and a removed element is not touched before.
              if (TXMLNode LChild = LElement.FindChildElement(LNames[LPick(std::size(LNames))])) {
                std::erase_if(LElements, [&](TXMLNode ANode) {
                  for (TXMLNode LUp = ANode; LUp; LUp = LUp.Parent())
                    if (LUp == LChild) return true;
                  return false;
                });
                LElement.RemoveChild(LChild);
              }
              break;
            case 2:
              LElement.SetText(LValues[LPick(std::size(LValues))]);
              break;
            default:
              LElement.GetText();
          }
          ++LChanged;
        } catch (const EDOMException&) {
        }
        if (LElements.empty()) break;
      }
      bool LStable = false;
      const std::string LLayout = LDocument.SaveToIndentedText(TXMLTexts::AsSerialised, &LStable);
      ASSERT_EQ(LLayout, IndentXMLText(LDocument.SaveToText())) << LDocument.SaveToText();
      if (!LStable) break;
      // What the next save finds: the tree rebuilt from the layout, which lays out as itself.
      LDocument.RebuildFromLayout(LLayout);
      ASSERT_EQ(IndentXMLText(LDocument.SaveToText()), LLayout);
    }
  }
  EXPECT_GT(LChanged, 1000);
}

TEST(XMLLayout, ADeclarationCopiedFirstIsReportedUnstable) {
  struct TCase {
    const char* Text;
    bool Stable;
  } const LCases[] = {
      {"<r/>", true},
      {"<?xml version=\"1.0\"?><r/>", true},
      {"<?xml version=\"1.0\"?><?xml standalone=\"yes\"?><r/>", true},
      // The first declaration keeps nothing, so the second comes first and is rewritten next.
      {"<?xml ve=\"1\"?><?xml standalone=\"yes\"?><r/>", false},
      {"<?xml encoding=\"UTF-8\"?><?xml encoding=\"UTF-16\"?><r/>", false},
  };
  for (const TCase& LCase : LCases) {
    TXMLDocument LDocument;
    LDocument.LoadFromText(LCase.Text);
    bool LStable = !LCase.Stable;
    const std::string LLayout = LDocument.SaveToIndentedText(TXMLTexts::AsParsed, &LStable);
    EXPECT_EQ(LStable, LCase.Stable) << LCase.Text;
    EXPECT_EQ(IndentXMLText(LLayout) == LLayout, LCase.Stable) << LCase.Text;
  }
}

}  // namespace
