// IndentXMLText: the layout of the saved configuration file, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "XmlTestNodes.h"
#include "XmlTestResults.h"
#include "XmlTestTexts.h"
#include "uXMLConfigurator.h"
#include "uXMLDocument.h"

using namespace Configurator::Detail;

namespace {

using namespace XmlTestTexts;
using namespace XmlTestNodes;
using namespace XmlTestResults;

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

void PrintTo(const TLayoutCase& ACase, std::ostream* AStream) {
  *AStream << ACase.What;
}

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
        TLayoutCase{"ExternalDocumentType", "<!DOCTYPE r PUBLIC \"-//x//y\" 'r\".dtd'><r/>",
                    Lines({"<!DOCTYPE r PUBLIC \"-//x//y\" 'r\".dtd'>", "<r/>"})},
        // The internal subset survives as it stands; a reference to one of its entities stays a
        // reference, and is text to the layout as to every reader.
        TLayoutCase{
            "DefinedEntities",
            "<!DOCTYPE r [<!ENTITY co 'Acme &amp; \"Co\"'><!--n--><!ELEMENT r ANY><!NOTATION n SYSTEM 'x'>]>"
            "<r k=\"&co;!\"><v>&co;</v><w> a &co; </w><x><y/>&co;</x></r>",
            Lines({"<!DOCTYPE r [<!ENTITY co 'Acme &amp; \"Co\"'><!--n--><!ELEMENT r ANY><!NOTATION n SYSTEM 'x'>]>",
                   "<r k=\"&co;!\">", "  <v>&co;</v>", "  <w> a &co; </w>", "  <x><y/>&co;</x>", "</r>"})},
        // The subset is written as it came, so it parses into the same again: a default that does
        // not fit its attribute's type, a literal's line break; a namespace name keeps its
        // references.
        TLayoutCase{"SubsetAsItParsesAgain",
                    "<!DOCTYPE r [<!ENTITY t \"~\"><!ATTLIST r a IDREF \"34\"><!NOTATION b SYSTEM \"x\">"
                    "<!NOTATION a PUBLIC \"p\nq\">]><r xmlns:p=\"urn:&t;x&amp;y&#10;\"/>",
                    Lines({"<!DOCTYPE r [<!ENTITY t \"~\"><!ATTLIST r a IDREF \"34\"><!NOTATION b SYSTEM \"x\">"
                           "<!NOTATION a PUBLIC \"p\nq\">]>",
                           "<r xmlns:p=\"urn:&t;x&#38;y&#10;\"/>"})},
        // A parameter entity reference stays where it was, and with it what it makes of the
        // document: here the undefined entity is no error of form, and the reference to it
        // stays one. The subset comes out in UTF-8, its line breaks as they were.
        TLayoutCase{
            "ParameterEntityReferences",
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<!DOCTYPE r [\n<!ENTITY % pe \"<!ENTITY e1 '\xE9'>\">"
            "\n%pe;\n<!ELEMENT r ANY>\n]>\n<r><v>&e1;</v><w>&e2;</w></r>",
            Lines({"<?xml version=\"1.0\"?>",
                   "<!DOCTYPE r [\n<!ENTITY % pe \"<!ENTITY e1 '\xC3\xA9'>\">\n%pe;\n<!ELEMENT r ANY>\n]>", "<r>",
                   "  <v>&e1;</v>", "  <w>&e2;</w>", "</r>"})},
        // Brackets and quotes inside literals, comments and processing instructions end nothing.
        TLayoutCase{
            "SubsetWithBracketsInside",
            "<!-- [ --><!DOCTYPE r SYSTEM \"a[b].dtd\" [ <!ENTITY e \"]'>\"><!-- it's ] --><?p ]\"?> ]><r>&e;</r>",
            Lines({"<!-- [ -->", "<!DOCTYPE r SYSTEM \"a[b].dtd\" [ <!ENTITY e \"]'>\"><!-- it's ] --><?p ]\"?> ]>",
                   "<r>&e;</r>"})},
        // Blanks between two CDATA sections go, as between any other markup, and the sections
        // become one, as a parse of them side by side makes them.
        TLayoutCase{"BlanksBetweenCData", "<r>a<![CDATA[x]]>\t\t<![CDATA[y]]></r>", Lines({"<r>a<![CDATA[xy]]></r>"})},
        // A carriage return is written as a reference, in texts and attributes alike, so that
        // every reader keeps it.
        TLayoutCase{"CarriageReturns", "<r k=\"a&#13;&#10;&#9;b\"><v>a&#13;b</v><w>&#13;</w></r>",
                    Lines({"<r k=\"a&#13;&#10;&#9;b\">", "  <v>a&#13;b</v>", "  <w>&#13;</w>", "</r>"})},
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
      {"<?xml version=\"1.0\" encoding=\"Unicode\" standalone=\"yes\"?>",
       "<?xml version=\"1.0\" encoding=\"Unicode\" standalone=\"yes\"?>"},
      {"<?xml version='1.1'?>", "<?xml version=\"1.1\"?>"},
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

// A text whose declaration, read as ASCII, names a Unicode encoding of wide units is in none of
// them: it is the UTF-8 form in which such documents are handed out, and is read so. Only the
// labels that a declaration keeps stay in it.
TEST(IndentXMLText, ReadsATextLabelledWithAWideUnicodeEncodingAsUtf8) {
  struct TCase {
    const char* Label;
    bool Kept;
  } const LCases[] = {
      {"UTF-16", true},    {"unicode", true},          {"UCS-2", true},          {"UTF-16LE", false},
      {"utf-16be", false}, {"UTF16", false},           {"UCS-2LE", false},       {"ISO-10646-UCS-2", false},
      {"UTF-32", false},   {"utf-32le", false},        {"UTF-32BE", false},      {"UCS-4", false},
      {"UCS4", false},     {"ISO-10646-UCS-4", false}, {"UnicodeLittle", false}, {"UnicodeBig", false},
  };
  for (const TCase& LCase : LCases) {
    const std::string LDeclaration = std::string("<?xml version=\"1.0\" encoding=\"") + LCase.Label + "\"?>";
    const std::string LExpected = Lines(
        {LCase.Kept ? LDeclaration : "<?xml version=\"1.0\"?>", "<r>", "  <v>caf\xC3\xA9 \xE2\x82\xAC</v>", "</r>"});
    for (const char* LStart : {"", "\xEF\xBB\xBF"}) {
      const std::string LText = LStart + LDeclaration + "<r><v>caf\xC3\xA9 \xE2\x82\xAC</v></r>";
      std::string LIndented;
      EXPECT_NO_THROW(LIndented = IndentXMLText(LText)) << LCase.Label << (*LStart ? " after a byte order mark" : "");
      EXPECT_EQ(LIndented, LExpected) << LCase.Label;
    }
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
  // An 8-bit text comes out in UTF-8, without the label that would misname it.
  for (const char* LLabel : {"windows-1252", "CP1252"})
    EXPECT_EQ(IndentXMLText(std::string("<?xml version=\"1.0\" encoding=\"") + LLabel + "\"?><r>caf\xE9 \x80</r>"),
              Lines({"<?xml version=\"1.0\"?>", "<r>caf\xC3\xA9 \xE2\x82\xAC</r>"}))
        << LLabel;
  EXPECT_EQ(IndentXMLText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"no\"?><r>\xE9</r>"),
            Lines({"<?xml version=\"1.0\" standalone=\"no\"?>", "<r>\xC3\xA9</r>"}));
}

TEST(IndentXMLText, RaisesTheParseError) {
  try {
    IndentXMLText("<r>\r\n  <v>1</w>\r\n</r>");
    FAIL() << "nothing raised";
  } catch (const EBaseError& E) {
    EXPECT_STREQ(E.ClassName(), "EDOMParseError");
    EXPECT_EQ(E.Message(), "Opening and ending tag mismatch: v line 2 and w\r\nLine: 2\r\n  <v>1</w>");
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

// The line breaks of the layout are markup, not text: in the copy they stand as a mark (U+E000,
// which no text of these documents holds), turned back into CR after the serialisation, which
// writes the carriage return of a text as a reference.
const std::string CarriageReturnMark = "\xEE\x80\x80";

std::string LineBreak(int ALevel) {
  return CarriageReturnMark + "\n" + std::string(static_cast<size_t>(2 * ALevel), ' ');
}

TXMLNode AttachCopy(TXMLNode ATarget, TXMLNode ASource, int ALevel, bool AIndent) {
  const bool LIndent = AIndent && ALevel >= 0 && Kind(ASource) != TKind::Text;
  if (LIndent) {
    if (!FirstChild(ATarget)) AppendLayoutText(ATarget, LineBreak(ALevel));
    AppendLayoutText(ATarget, "  ");
  }
  TXMLNode LCopy = AppendShallowCopy(ATarget, ASource);
  if (LIndent) AppendLayoutText(ATarget, LineBreak(ALevel));
  return LCopy;
}

void CopyIndented(TXMLNode ASource, TXMLNode ATarget, int ALevel, bool AIndent) {
  for (; ASource; ASource = NextSibling(ASource)) {
    const TXMLNode LCopy = AttachCopy(ATarget, ASource, ALevel, AIndent);
    if (FirstChild(ASource)) CopyIndented(FirstChild(ASource), LCopy, ALevel + 1, !HasTextChild(ASource));
  }
}

// The declaration is not a node of the tree: it is copied as the document's own.
std::string IndentXMLText(const std::string& AXMLText) {
  TXMLDocument LSource, LTarget;
  // A text that does not parse is refused as the library's IndentXMLText refuses it.
  if (const TResult LLoaded = LSource.LoadFromText(AXMLText); !LLoaded) throw EDOMParseError(LLoaded.Reason);
  CopyDeclaration(LSource, LTarget);
  CopyIndented(FirstChild(LSource.DocumentNode()), LTarget.DocumentNode(), -1, false);
  std::string LText = LTarget.SaveToText();
  for (size_t LPos; (LPos = LText.find(CarriageReturnMark)) != std::string::npos;) LText.replace(LPos, 3, "\r");
  return LText;
}

}  // namespace Copying

// Random documents with what the layout has to get right: texts that need escapes, blanks and
// character references beside elements, CDATA sections, comments and instructions, attributes,
// declarations, a document type and references to its entities. Most are well-formed; those that
// are not (an entity used without the document type that defines it) must fail alike.
class TRandomDocument {
public:
  explicit TRandomDocument(unsigned ASeed) : FRandom(ASeed) {}

  std::string Next() {
    std::string LText;
    if (Chance(3)) {
      LText += "<?xml version=\"" + Pick({"1.0", "1.1"}) + "\"";
      if (Chance(2)) LText += " encoding=\"" + Pick({"UTF-8", "UTF-16", "latin1", "ucs-2", "windows-1252"}) + "\"";
      if (Chance(2)) LText += " standalone=\"" + Pick({"yes", "no"}) + "\"";
      LText += "?>" + Blanks();
    }
    if (Chance(4)) LText += Comment() + Blanks();
    if (!Chance(4))
      LText += Pick({"<!DOCTYPE r [<!ENTITY e \"x&amp;y\"><!ENTITY f \"<i>&#13;</i>\">]>",
                     "<!DOCTYPE r [<!ENTITY e ''><!ENTITY f '&#32;'>]>"}) +
               Blanks();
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
      LText += Pick({"a", " ", "\t", "\r\n", "&amp;", "&lt;", "&gt;", "]]&gt;", "&#13;", "&#32;", "&#9;", "x y",
                     "\xC3\xA9", "'", "\"", "&e;", "&f;", "--", "?>"});
    return LText;
  }
  std::string Comment() {
    std::string LText = "<!--";
    for (unsigned I = FRandom() % 4; I > 0; --I) LText += Pick({"a", " ", "b-c", "&"});
    return LText + "-->";
  }
  std::string Instruction() { return "<?" + Pick({"pi", "app"}) + Pick({"", " ", " x", " a?b", " ? >", " x "}) + "?>"; }
  std::string Element(int ADepth) {
    const std::string LName = Pick({"r", "a", "p:b", "Key1", "_v"});
    std::string LText = "<" + LName;
    if (Chance(4))
      LText += std::string(" k=\"") + Pick({"1", "&#13;&#10;&#9;", "&quot;'&lt;>", "a&amp;b", "&e;!", "a\r\nb"}) + "\"";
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
      "<r><m>x<!--c--></m><k><!--a-b-c--></k><p><?i a?>b ?></p></r>",
      "<r k=\"&#9;&#10;&#13;\" q='\"'><v>&#9;&#13;&amp;&lt;&gt;]]&gt;</v></r>",
      "<r><c><![CDATA[a]]]]><![CDATA[>b]]></c><e><![CDATA[]]></e></r>",
      "<?xml version=\"1.0\" encoding=\"latin1\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r>\xE9</r>",
      "<?xml version=\"1.0\" standalone=\"yes\"?><r/>",
      "<!DOCTYPE r [<!ENTITY e \"x\"><!ENTITY f \"<i/>\">]><r><a>&e;</a><b>&f;</b><c> &e; <d/></c><x a=\"&e;\"/></r>",
      "<!--top--><?app go?><r><s/></r><!--end-->",
  };
  TRandomDocument LRandom(6);
  for (int I = 0; I < 3000; ++I) LTexts.push_back(LRandom.Next());
  int LAccepted = 0;
  for (const std::string& LText : LTexts) {
    const std::string LExpected = IndentedOrError([&] { return Copying::IndentXMLText(LText); });
    ASSERT_EQ(IndentedOrError([&] { return IndentXMLText(LText); }), LExpected) << LText;
    if (LExpected.compare(0, 15, "EDOMParseError:") != 0) ++LAccepted;
  }
  EXPECT_GT(LAccepted, 2000);
}

// A save of the store lays out the tree that it holds, changed by the store's own operations,
// after bringing its texts into the form that a parse gives them. That layout must be the
// layout of the tree's serialisation, and the tree must be what the parse of the layout gives.
TEST(XMLLayout, OfANormalisedTreeIsThatOfItsSerialisationAndParsesBackIntoIt) {
  const char* const LNames[] = {"a", "Key1", "p:b", "_v", "\xC3\xA9"};
  const char* const LValues[] = {"", " ", "  \t\n", "x", "a b", "]]>", "<&>", "\r", "\x01", "\n"};
  std::mt19937 LChoice(8);
  const auto LPick = [&LChoice](size_t ACount) { return static_cast<size_t>(LChoice() % ACount); };
  TRandomDocument LRandom(7);
  int LChanged = 0;
  for (int I = 0; I < 600; ++I) {
    TXMLDocument LDocument;
    try {
      if (!LDocument.LoadFromText(IndentXMLText(LRandom.Next()))) continue;
    } catch (const EBaseError&) {
      continue;
    }
    for (int LRound = 0; LRound < 5; ++LRound) {
      std::vector<TXMLNode> LElements;
      std::vector<TXMLNode> LPending = {LDocument.DocumentElement()};
      while (!LPending.empty()) {
        const TXMLNode LNode = LPending.back();
        LPending.pop_back();
        if (Kind(LNode) != TKind::Element) continue;
        LElements.push_back(LNode);
        for (TXMLNode LChild = FirstChild(LNode); LChild; LChild = NextSibling(LChild)) LPending.push_back(LChild);
      }
      for (size_t LStep = LPick(6); LStep > 0; --LStep) {
        TXMLNode LElement = LElements[LPick(LElements.size())];
        // A refused operation changes nothing.
        bool LDone = true;
        switch (LPick(4)) {
          case 0:
            if (TResultOf<TXMLNode> LAppended = LElement.AppendElement(LNames[LPick(std::size(LNames))]))
              LElements.push_back(LAppended.Value);
            else
              LDone = false;
            break;
          case 1:
            // Removes a child element that is no longer in the list only by chance: the list is
            // taken again in the next round, and a removed element is not touched before.
            if (TXMLNode LChild = LElement.FindChildElement(LNames[LPick(std::size(LNames))])) {
              std::erase_if(LElements, [&](TXMLNode ANode) {
                for (TXMLNode LUp = ANode; LUp; LUp = Parent(LUp))
                  if (LUp == LChild) return true;
                return false;
              });
              LElement.RemoveChild(LChild);
            }
            break;
          case 2:
            LDone = LElement.SetText(LValues[LPick(std::size(LValues))]).Succeeded();
            break;
          default:
            LDone = LElement.GetText().Succeeded();
        }
        if (LDone) ++LChanged;
        if (LElements.empty()) break;
      }
      LDocument.Normalise();
      const std::string LLayout = LDocument.SaveToIndentedText();
      ASSERT_EQ(LLayout, IndentXMLText(LDocument.SaveToText())) << LDocument.SaveToText();
      TXMLDocument LReparsed;
      Ok(LReparsed.LoadFromText(LLayout));
      ASSERT_EQ(Describe(LReparsed.DocumentNode()), Describe(LDocument.DocumentNode())) << LLayout;
    }
  }
  EXPECT_GT(LChanged, 1000);
}

}  // namespace
