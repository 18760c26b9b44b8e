// IndentXMLText: the layout of the saved configuration file, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "uXMLConfigurator.h"
#include "uXMLDocument.h"

namespace {

// The lines joined with CR LF, the last one included.
std::string Lines(std::initializer_list<const char*> ALines) {
  std::string LText;
  for (const char* LLine : ALines) LText += std::string(LLine) + "\r\n";
  return LText;
}

TEST(IndentXMLText, LaysOutTheSampleStore) {
  const std::string LExpected = Lines({
      "<Sample>",
      "  <MainForm>",
      "    <Left>100</Left>",
      "    <Visible>True</Visible>",
      "    <Grid>",
      "      <Columns>",
      "        <Col0>64</Col0>",
      "      </Columns>",
      "    </Grid>",
      "  </MainForm>",
      "</Sample>",
  });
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

}  // namespace
