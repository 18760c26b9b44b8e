// The document model beneath the XML back-end: what the parser refuses, parse errors and their
// messages, element names, finding and removing children, element texts and entity references,
// and the passage of store texts through the code page into the document and back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/tree.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <iconv.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "XmlTestNodes.h"
#include "XmlTestResults.h"
#include "XmlTestTexts.h"
#include "uPlatform.h"
#include "uXMLConfigurator.h"
#include "uXMLDocument.h"
#include "uXMLParse.h"
#include "uXMLPlainParse.h"

using namespace Configurator::Detail;

namespace {

using namespace XmlTestTexts;
using namespace XmlTestNodes;
using namespace XmlTestResults;

// Loads the text into a fresh document and returns the reason of the refusal, or the word "parsed"
// if there was none, so that tables can compare both outcomes as strings. The check for Malformed
// is an EXPECT, so the reason still comes back when that check fails.
std::string ParseError(const std::string& AText) {
  TXMLDocument LDocument;
  const TResult LLoaded = LDocument.LoadFromText(AText);
  if (LLoaded) return "parsed";
  EXPECT_EQ(LLoaded.Code, XMLResults::Malformed) << LLoaded.Reason;
  return LLoaded.Reason;
}

// Takes a string, not a char, so that multi-byte UTF-8 sequences can be repeated whole. A count of
// zero or less gives an empty text.
std::string Repeated(const std::string& AText, int ACount) {
  std::string LResult;
  for (int I = 0; I < ACount; ++I) LResult += AText;
  return LResult;
}

TEST(DOMParseError, MessageGivesReasonLineAndStartOfLine) {
  struct TCase {
    // These are strings with a length, not C strings, because the binary case holds zero bytes and
    // would otherwise end at its first byte.
    std::string Text, Message;
  } const LCases[] = {
      {"", "Document is empty\r\nLine: 1\r\n"},
      {"   \n\n", "Start tag expected, '<' not found\r\nLine: 3\r\n"},
      {"<a>\n<b>\n</c></a>", "Opening and ending tag mismatch: b line 2 and c\r\nLine: 3\r\n</c></a>"},
      {"<a>\r\n<b>\r\n</c></a>", "Opening and ending tag mismatch: b line 2 and c\r\nLine: 3\r\n</c></a>"},
      // The parser counts line feeds only; the line's text ends at its first line break.
      {"<a>\r<b>\r</c></a>", "Opening and ending tag mismatch: b line 1 and c\r\nLine: 1\r\n<a>"},
      {"\xEF\xBB\xBF<a></b>", "Opening and ending tag mismatch: a line 1 and b\r\nLine: 1\r\n<a></b>"},
      {Utf16LE("<a>\n<b>\n</c></a>"), "Opening and ending tag mismatch: b line 2 and c\r\nLine: 3\r\n</c></a>"},
      // The line of an 8-bit text as its declaration decodes it.
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<r>caf\xE9 \x80</x>",
       "Opening and ending tag mismatch: r line 2 and x\r\nLine: 2\r\n<r>caf\xC3\xA9 \xE2\x82\xAC</x>"},
      // Forty characters, not bytes: each "\xC3\xA9" is one.
      {"<a>\n" + std::string(50, 'x') + "</b>",
       "Opening and ending tag mismatch: a line 1 and b\r\nLine: 2\r\n" + std::string(40, 'x')},
      {"<r>\n" + Repeated("\xC3\xA9", 45) + "</x>",
       "Opening and ending tag mismatch: r line 1 and x\r\nLine: 2\r\n" + Repeated("\xC3\xA9", 40)},
      {"<a><b></a>", "Opening and ending tag mismatch: b line 1 and a\r\nLine: 1\r\n<a><b></a>"},
      {"<a>", "Premature end of data in tag a line 1\r\nLine: 1\r\n<a>"},
      {"<a b=1/>", "AttValue: \" or ' expected\r\nLine: 1\r\n<a b=1/>"},
      // Binary: the excerpt holds the bytes as they are.
      {std::string("\x00\x01\x02\xFF\xFE\x00", 6),
       "Document is empty\r\nLine: 1\r\n" + std::string("\x00\x01\x02\xFF\xFE\x00", 6)},
  };
  for (const TCase& LCase : LCases) EXPECT_EQ(ParseError(LCase.Text), LCase.Message) << LCase.Text;
}

// What an XML parser must refuse; the store used to read some of these and then save files that
// no other tool reads.
TEST(DOMParseError, EveryTextThatIsNotWellFormedIsRefused) {
  struct TCase {
    std::string Text, Reason;
  } const LCases[] = {
      {"<r/><r/>", "Extra content at the end of the document"},
      {"<r a=\"1\" a=\"2\"/>", "Attribute a redefined"},
      {"<r>\x01</r>", "PCDATA invalid Char value 1"},
      {"<r>&#1;</r>", "xmlParseCharRef: invalid xmlChar value 1"},
      {"<r>&#xFFFE;</r>", "xmlParseCharRef: invalid xmlChar value 65534"},
      {"<r>\xFF</r>", "Input is not proper UTF-8, indicate encoding ! Bytes: 0xFF 0x3C 0x2F 0x72"},
      {"<r>\xED\xA0\x80</r>", "Char 0xD800 out of allowed range"},
      {"<r a=\"<\"/>", "Unescaped '<' not allowed in attributes values"},
      {"<!-- a -- b --><r/>", "Double hyphen within comment: <!-- a"},
      {"<r>]]></r>", "Sequence ']]>' not allowed in content"},
      {"<r>&foo;</r>", "Entity 'foo' not defined"},
      {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&foo;</r>", "Entity 'foo' not defined"},
      // Where an external subset or a parameter entity might define it, the reference is
      // well-formed; but in an attribute value the parser cannot keep it.
      {"<!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"x&foo;\">&bar;</r>", "Entity 'foo' not defined"},
      {"<!DOCTYPE r [<!ENTITY % p \"\"> %p;]><r a=\"&foo;\"/>", "Entity 'foo' not defined"},
      // The byte order mark and the declaration must agree.
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='iso-8859-1'?><x/>",
       "Document labelled iso-8859-1 but has a UTF-8 byte order mark"},
      {Utf16LE("<?xml version='1.0' encoding='utf-8'?><x/>"), "Document labelled utf-8 but has UTF-16 content"},
      {"<?xml?><?xml?><a/>", "XML declaration allowed only at the start of the document"},
      {"<?xml version=\"1.0\"?><?xml standalone=\"yes\"?><r/>",
       "XML declaration allowed only at the start of the document"},
      {"<?xml encoding=\"UTF-8\"?><r/>", "Malformed declaration expecting version"},
      {"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-16\"?><r/>", "parsing XML declaration: '?>' expected"},
      {"<?xml version=\"1.0\" encoding=\"no-such-code\"?><r/>", "Unsupported encoding no-such-code"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<r>\x81</r>",
       "input conversion failed due to input error, bytes 0x81 0x3C 0x2F 0x72"},
  };
  for (const TCase& LCase : LCases) {
    const std::string LMessage = ParseError(LCase.Text);
    // Only the part before the first CR LF is compared, as line and excerpt are tested above. If a
    // text is accepted, find gives npos and the whole word "parsed" shows up in the failure.
    EXPECT_EQ(LMessage.substr(0, LMessage.find("\r\n")), LCase.Reason) << LCase.Text;
  }
}

// The parser's errors reach the caller, and nothing else: the library prints none of them.
TEST(DOMParseError, NothingIsPrinted) {
  // The redirection works on the file descriptor, so it also catches what a C library writes to
  // stderr, which swapping a C++ stream buffer would miss. The descriptor is put back before the
  // results are checked.
  TestSupport::TTempFolder LFolder;
  const std::string LLog = LFolder.File("stderr");
  const int LSaved = ::dup(STDERR_FILENO);
  const int LFile = ::open(LLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // This stands before the first dup2, so a log file that cannot be opened ends the test while
  // stderr is still untouched.
  ASSERT_GE(LFile, 0);
  ::dup2(LFile, STDERR_FILENO);
  // Four of the six texts are refused. The undeclared prefix and the version 1.1 still parse, and
  // are here because a parser may complain about them without failing.
  int LRefused = 0;
  for (const char* LText :
       {"<r>", "<r><p:a/></r>", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x81</r>",
        "<?xml version=\"1.1\"?><r/>", "<!DOCTYPE r SYSTEM \"r.dtd\"><r a='&e;'/>", "<r>\xFF</r>"}) {
    if (ParseError(LText) != "parsed") ++LRefused;
  }
  ::dup2(LSaved, STDERR_FILENO);
  ::close(LSaved);
  ::close(LFile);
  EXPECT_EQ(LRefused, 4);
  EXPECT_EQ(TestSupport::ReadFile(LLog), "");
}

// Nothing is fetched from outside the text: neither an external subset that would define the
// entity, nor the text of an external entity. A reference that only the external subset could
// define stays a reference, which is no text.
TEST(TXMLDocument, LoadsNothingFromOutside) {
  // Both files really exist with usable content, so a parser that did fetch them would change the
  // result: "&foo;" would read as "x", and the word "outside" would turn up in the saved text.
  TestSupport::TTempFolder LFolder;
  TestSupport::WriteFile(LFolder.File("r.dtd"), "<!ENTITY foo \"x\">");
  TestSupport::WriteFile(LFolder.File("e.txt"), "outside");
  TXMLDocument LDocument;
  Ok(LDocument.LoadFromText("<!DOCTYPE r SYSTEM \"" + LFolder.File("r.dtd") + "\"><r><v>&foo;</v></r>"));
  EXPECT_EQ(Code(LDocument.DocumentElement().FindChildElement("v").GetText()), XMLResults::NotSingleText);
  // The document type and the unresolved reference are written back as they were read, so loading
  // and saving loses neither.
  EXPECT_EQ(LDocument.SaveToIndentedText(),
            Lines({"<!DOCTYPE r SYSTEM \"" + LFolder.File("r.dtd") + "\">", "<r>", "  <v>&foo;</v>", "</r>"}));
  Ok(LDocument.LoadFromText("<!DOCTYPE r [<!ENTITY e SYSTEM \"" + LFolder.File("e.txt") + "\">]><r><v>&e;</v></r>"));
  EXPECT_EQ(Code(LDocument.DocumentElement().FindChildElement("v").GetText()), XMLResults::NotSingleText);
  EXPECT_EQ(LDocument.SaveToIndentedText().find("outside"), std::string::npos);
}

// Opens all elements first, each followed by the separator, then closes them: Nested(2, "\n") is
// "<a>\n<a>\n</a></a>". With a line feed as separator the element at depth n therefore starts on
// line n.
std::string Nested(int ADepth, const std::string& ASeparator = "") {
  std::string LOpen, LClose;
  for (int I = 0; I < ADepth; ++I) {
    LOpen += "<a>" + ASeparator;
    LClose += "</a>";
  }
  return LOpen + LClose;
}

TEST(DOMParseError, DeepNestingIsRefusedWithoutRecursion) {
  // Deep enough that one stack frame per level could exhaust the stack, so both the parse and the
  // release of what was built must manage without recursion.
  const std::string LDeep = Nested(100000);
  const std::string LTooDeep = "Elements are nested more than 256 levels deep\r\nLine: ";
  // Each level takes three bytes to open and four to close, so half of the 700000 bytes holds all
  // 100000 opening tags and 12500 closing ones. The text is also unfinished, yet the depth is
  // reported, because that limit is met first.
  EXPECT_EQ(ParseError(LDeep.substr(0, LDeep.size() / 2)), LTooDeep + "1\r\n" + LDeep.substr(0, 40));
  EXPECT_EQ(ParseError(LDeep), LTooDeep + "1\r\n" + LDeep.substr(0, 40));
  // One level too deep and more: both report the first element too deep.
  EXPECT_EQ(ParseError(Nested(257, "\n")), LTooDeep + "257\r\n<a>");
  EXPECT_EQ(ParseError(Nested(300, "\n")), LTooDeep + "257\r\n<a>");
  // The limit itself is still allowed: 256 levels parse and 257 do not.
  EXPECT_EQ(ParseError(Nested(256, "\n")), "parsed");
}

TEST(TXMLNode, AppendElementStopsAtTheDepthLimit) {
  TXMLDocument LDocument;
  // 255 levels leave room for exactly one more: "b" becomes level 256 and is accepted, "c" would
  // be level 257 and is refused.
  Ok(LDocument.LoadFromText(Nested(255)));
  TXMLNode LDeepest = LDocument.DocumentElement();
  while (FirstChild(LDeepest)) LDeepest = FirstChild(LDeepest);
  LDeepest = Ok(LDeepest.AppendElement("b"));
  EXPECT_EQ(Reason(LDeepest.AppendElement("c")), "The element \"c\" would be nested more than 256 levels deep.");
  // What the document holds, it can read back.
  TXMLDocument LReloaded;
  EXPECT_EQ(Reason(LReloaded.LoadFromText(LDocument.SaveToText())), "succeeded");
}

TEST(TXMLDocument, FailedLoadKeepsTheTree) {
  TXMLDocument LDocument;
  Ok(LDocument.LoadFromText("<r><s>1</s></r>"));
  // The second text closes r while s is still open. The old tree must survive this with its
  // content and stay usable for look-ups, so a load may replace the tree only after the new text
  // has parsed.
  EXPECT_EQ(Code(LDocument.LoadFromText("<r><s>1</r>")), XMLResults::Malformed);
  EXPECT_EQ(LDocument.SaveToText(), "<r><s>1</s></r>\r\n");
  EXPECT_TRUE(LDocument.DocumentElement().FindChildElement("s"));
}

TEST(TXMLDocument, WhitespaceBetweenMarkupIsDroppedButAnOnlyChildStays) {
  TXMLDocument LDocument;
  Ok(LDocument.LoadFromText("\r\n<r>\r\n  <a>  </a>\r\n  <b>\r\n  </b> <c> x </c>\r\n</r>\r\n"));
  // The blanks in a and b are the only child of their element and stay, while those between </b>
  // and <c> go. The break inside b was CR LF and comes out as a line feed, since an XML parser
  // normalises line breaks. The final CR LF is added by the writer.
  EXPECT_EQ(LDocument.SaveToText(), "<r><a>  </a><b>\n  </b><c> x </c></r>\r\n");
  // Blanks beside an entity reference are part of the text that it stands in.
  Ok(LDocument.LoadFromText("<!DOCTYPE r [<!ENTITY e \"x\">]><r> <v> &e; </v> </r>"));
  EXPECT_EQ(LDocument.SaveToText(), Lines({"<!DOCTYPE r [<!ENTITY e \"x\">]>", "<r><v> &e; </v></r>"}));
}

TEST(XMLName, FollowsTheNameProduction) {
  // The names beyond ASCII are UTF-8. U+00B7 may stand inside a name but not begin one, and U+F701
  // is a private-use character that no name may hold. A lone 0xFF and a sequence cut off after
  // 0xC3 are no characters at all. A colon is accepted, even in front.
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

// What the store writes, it reads back: names and texts longer than the parser reads are refused.
// Names and texts as long as the store reads back, and no longer. Where the internal subset
// declares entities the parser's own limits stay, and with them the store's lower ones.
TEST(TXMLNode, NamesAndTextsStayWithinWhatTheParserReads) {
  struct TCase {
    const char* Document;
    // Both limits are in bytes and are the longest length still accepted. An entity declaration
    // lowers them, while an attribute list in the internal subset does not.
    size_t NameLimit, TextLimit;
  } const LCases[] = {
      {"<!DOCTYPE r [<!ENTITY e 'x'>]><r/>", 50000, 9000000},
      {"<!DOCTYPE r [<!ATTLIST r a CDATA 'x'>]><r/>", 10000000, 1000000000},
      {"<r/>", 10000000, 1000000000},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Document);
    TXMLDocument LDocument;
    Ok(LDocument.LoadFromText(LCase.Document));
    TXMLNode LRoot = LDocument.DocumentElement();
    // The inner Ok unwraps the appended element, the outer one the result of SetText. A name
    // exactly at the limit must pass, and the next line adds one byte to it.
    Ok(Ok(LRoot.AppendElement(std::string(LCase.NameLimit, 'n'))).SetText("1"));
    const TResultOf<TXMLNode> LTooLong = LRoot.AppendElement(std::string(LCase.NameLimit + 1, 'n'));
    EXPECT_EQ(Code(LTooLong), XMLResults::BeyondLimit);
    // The message quotes only the first 40 characters of the name, which keeps it short when the
    // name has millions.
    EXPECT_EQ(Reason(LTooLong), "The name \"" + std::string(40, 'n') + "...\" is longer than " +
                                    std::to_string(LCase.NameLimit) + " bytes.");
    // Counted as written: each "&" takes five bytes.
    const size_t LAmpersands = LCase.TextLimit / 5;
    // With a limit of 9000000 bytes, 1800000 ampersands fit exactly, and one more makes 9000005
    // bytes as written. Unescaped the text is only a fifth of that, so a check of the raw length
    // would let it through.
    const TResultOf<bool> LTooManyReferences = Ok(LRoot.AppendElement("w")).SetText(std::string(LAmpersands + 1, '&'));
    EXPECT_EQ(Code(LTooManyReferences), XMLResults::BeyondLimit);
    EXPECT_EQ(Reason(LTooManyReferences),
              "The text is longer than " + std::to_string(LCase.TextLimit) + " bytes as written.");
    // The steps below build and reload texts as long as the limit, which at 1000000000 bytes would
    // take gigabytes of memory. They run only for the document with the entity declaration.
    if (LCase.TextLimit > 9000000) continue;
    EXPECT_EQ(Code(Ok(LRoot.AppendElement("v")).SetText(std::string(LCase.TextLimit + 1, 'x'))),
              XMLResults::BeyondLimit);
    Ok(Ok(LRoot.AppendElement("x")).SetText(std::string(LCase.TextLimit, 'x')));
    Ok(Ok(LRoot.AppendElement("a")).SetText(std::string(LAmpersands, '&')));
    TXMLDocument LReloaded;
    // The reload proves that the limits are not too generous: both texts are 9000000 bytes as
    // written, and the parser must read them back whole. The second one then counts 1800000
    // characters again.
    Ok(LReloaded.LoadFromText(LDocument.SaveToIndentedText()));
    EXPECT_EQ(Ok(LReloaded.DocumentElement().FindChildElement("x").GetText()).size(), LCase.TextLimit);
    EXPECT_EQ(Ok(LReloaded.DocumentElement().FindChildElement("a").GetText()).size(), LAmpersands);
  }
}

TEST(TXMLNode, AppendElementRefusesInvalidNames) {
  TXMLDocument LDocument;
  Ok(LDocument.LoadFromText("<r/>"));
  TXMLNode LRoot = LDocument.DocumentElement();
  // An empty name, a blank inside, a digit in front and a control character. The message quotes
  // each name just as it was given, so the empty one appears as two quotes with nothing between
  // them.
  for (const char* LName : {"", "a b", "1x", "x\x01"}) {
    const TResultOf<TXMLNode> LAppended = LRoot.AppendElement(LName);
    EXPECT_EQ(Code(LAppended), XMLResults::InvalidName) << LName;
    EXPECT_EQ(Reason(LAppended), std::string("The name \"") + LName + "\" is not a valid XML element name.");
  }
  // A refused name leaves nothing behind: the root is still saved as an empty element.
  EXPECT_EQ(LDocument.SaveToText(), "<r/>\r\n");
}

TEST(TXMLNode, FindsTheFirstChildByNameOrLocalName) {
  TXMLDocument LDocument;
  // The text and the comment "Left" stand before the elements, and "left" before "Left", so the
  // look-up must pass over nodes that are no elements and must compare the case of letters.
  Ok(LDocument.LoadFromText("<r>text<!--Left--><left>1</left><Left>2</Left><Left>3</Left><p:Top>4</p:Top></r>"));
  TXMLNode LRoot = LDocument.DocumentElement();
  EXPECT_EQ(Ok(LRoot.FindChildElement("Left").GetText()), "2");
  EXPECT_EQ(Ok(LRoot.FindChildElement("left").GetText()), "1");
  EXPECT_EQ(Ok(LRoot.FindChildElement("Top").GetText()), "4");
  EXPECT_EQ(Ok(LRoot.FindChildElement("p:Top").GetText()), "4");
  EXPECT_FALSE(LRoot.FindChildElement("LEFT"));
  // A prefix alone is no name of the element. The invalid name below is simply not found, whereas
  // AppendElement refuses such a name with an error.
  EXPECT_FALSE(LRoot.FindChildElement("p"));
  EXPECT_FALSE(LRoot.FindChildElement("a b"));

  // Removes the first of the two, the one holding 2, so that the one holding 3 remains.
  LRoot.RemoveChild(LRoot.FindChildElement("Left"));
  EXPECT_EQ(LDocument.SaveToText(), "<r>text<!--Left--><left>1</left><Left>3</Left><p:Top>4</p:Top></r>\r\n");

  // A declared prefix is found the same way, and an element appended in its scope has it.
  Ok(LDocument.LoadFromText("<r xmlns:p=\"urn:x\" xmlns=\"urn:d\"><p:Top>4</p:Top></r>"));
  // The load has replaced the tree, so the root must be fetched again: the earlier handle belongs
  // to the tree that is gone.
  LRoot = LDocument.DocumentElement();
  EXPECT_EQ(Ok(LRoot.FindChildElement("Top").GetText()), "4");
  EXPECT_EQ(Ok(LRoot.FindChildElement("p:Top").GetText()), "4");
  EXPECT_FALSE(LRoot.FindChildElement("q:Top"));
  Ok(LRoot.AppendElement("p:New"));
  Ok(LRoot.AppendElement("Plain"));
  EXPECT_TRUE(LRoot.FindChildElement("New"));
  TXMLDocument LReparsed;
  Ok(LReparsed.LoadFromText(LDocument.SaveToText()));
  // The tree with the two appended elements must equal the one parsed from its own text. An
  // element appended in a way that the parser would not read from its written name would show
  // here.
  EXPECT_EQ(Describe(LReparsed.DocumentNode()), Describe(LDocument.DocumentNode()));
}

// A parent with many children finds them as one with few does, also after children of the same
// name come and go, and forgets what it found below a child that went.
TEST(TXMLNode, FindsTheFirstChildAmongManyAsChildrenComeAndGo) {
  // Each numbered element holds its own number, so the text that comes back tells which child was
  // found. The two Left elements stand on either side of p:Top and hold different letters for the
  // same purpose.
  std::string LText = "<r>";
  for (int I = 0; I < 40; ++I)
    LText += "<E" + std::to_string(I) + ">" + std::to_string(I) + "</E" + std::to_string(I) + ">";
  LText += "<Left>a</Left><p:Top>b</p:Top><Left>c</Left><x:Y>d</x:Y><Deep>";
  for (int I = 0; I < 40; ++I)
    LText += "<C" + std::to_string(I) + ">" + std::to_string(I) + "</C" + std::to_string(I) + ">";
  LText += "</Deep></r>";
  TXMLDocument LDocument;
  Ok(LDocument.LoadFromText(LText));
  TXMLNode LRoot = LDocument.DocumentElement();
  // Gives the text of the first child of that name, or "none" where the look-up yields an empty
  // node. None of the elements asked for holds the text "none", so the two cannot be confused.
  const auto LFound = [&](TXMLNode AParent, const std::string& AName) {
    TXMLNode LNode = AParent.FindChildElement(AName);
    return LNode ? Ok(LNode.GetText()) : std::string("none");
  };
  struct TCase {
    const char* Name;
    const char* Text;
  } const LCases[] = {{"E0", "0"}, {"E39", "39"}, {"Left", "a"},   {"Top", "b"},     {"p:Top", "b"},
                      {"Y", "d"},  {"x:Y", "d"},  {"E40", "none"}, {"LEFT", "none"}, {"p", "none"}};
  for (const TCase& LCase : LCases) EXPECT_EQ(LFound(LRoot, LCase.Name), LCase.Text) << LCase.Name;
  EXPECT_EQ(LFound(LRoot.FindChildElement("Deep"), "C39"), "39");

  // The look-up has already answered "a" for this name, so an answer remembered from before would
  // now point to a removed node. The second Left must move up, and after its removal the name must
  // be unknown.
  LRoot.RemoveChild(LRoot.FindChildElement("Left"));
  EXPECT_EQ(LFound(LRoot, "Left"), "c");
  LRoot.RemoveChild(LRoot.FindChildElement("Left"));
  EXPECT_EQ(LFound(LRoot, "Left"), "none");
  Ok(Ok(LRoot.AppendElement("Left")).SetText("e"));
  Ok(Ok(LRoot.AppendElement("Left")).SetText("f"));
  // A second E5 goes behind the first, so the old one, with the text "5", still wins. Only after
  // its removal does the new one come to light.
  Ok(Ok(LRoot.AppendElement("E5")).SetText("new"));
  EXPECT_EQ(LFound(LRoot, "Left"), "e");
  EXPECT_EQ(LFound(LRoot, "E5"), "5");
  LRoot.RemoveChild(LRoot.FindChildElement("E5"));
  EXPECT_EQ(LFound(LRoot, "E5"), "new");
  // Removed by its full name, the element must also be gone under its local name, as both lead to
  // the same node.
  LRoot.RemoveChild(LRoot.FindChildElement("p:Top"));
  EXPECT_EQ(LFound(LRoot, "Top"), "none");

  // A section that went and came again holds nothing of the old one.
  LRoot.RemoveChild(LRoot.FindChildElement("Deep"));
  // The new element may get the memory address of the removed one, so anything remembered by
  // address alone would wrongly still find C39 here.
  TXMLNode LDeep = Ok(LRoot.AppendElement("Deep"));
  EXPECT_EQ(LFound(LDeep, "C39"), "none");
  Ok(Ok(LDeep.AppendElement("C39")).SetText("again"));
  EXPECT_EQ(LFound(LRoot.FindChildElement("Deep"), "C39"), "again");

  // A new tree is searched anew.
  Ok(LDocument.LoadFromText("<r><Left>z</Left></r>"));
  EXPECT_EQ(LFound(LDocument.DocumentElement(), "Left"), "z");
  // E1 existed only in the tree that was replaced, so an answer kept from there would show here.
  EXPECT_EQ(LFound(LDocument.DocumentElement(), "E1"), "none");
}

// The kept layout, made again only in the texts that changed, is at every step the layout that
// the tree's serialisation gives.
TEST(TXMLDocument, TheKeptLayoutIsAlwaysTheLayoutOfTheTree) {
  TXMLDocument LDocument;
  Ok(LDocument.LoadFromText(
      "<!DOCTYPE r [<!ENTITY co \"Acme\">]><r a=\"1\"><S><V>1</V><W>text</W><E/><C><![CDATA[c]]></C>"
      "<R>&co;</R><B>  </B></S><T><X>x</X></T></r>"));
  TXMLNode LRoot = LDocument.DocumentElement();
  // Looks the element up at each call and holds no node, since steps append, remove and replace.
  // LRoot is captured by reference, so the new root assigned in a later step is the one used from
  // then on.
  const auto LValue = [&](const char* ASection, const char* AName) {
    return LRoot.FindChildElement(ASection).FindChildElement(AName);
  };
  // The steps build on each other and must run in this order: the text "last" goes into the Y that
  // an earlier step appended, and the final step needs the tree loaded just before it.
  struct TStep {
    const char* What;
    std::function<void()> Change;
  } const LSteps[] = {
      {"nothing", [] {}},
      {"a longer text", [&] { Ok(LValue("S", "V").SetText("12345")); }},
      {"a shorter text", [&] { Ok(LValue("S", "W").SetText("t")); }},
      {"texts to escape", [&] { Ok(LValue("S", "V").SetText("a<&>b\r\n\"c'")); }},
      {"two texts at once",
       [&] {
         // No layout is asked for between these three changes, so they are pending together. W
         // changes twice, and the X behind it must still land in its place after W has grown.
         Ok(LValue("S", "W").SetText("second"));
         Ok(LValue("T", "X").SetText("third"));
         Ok(LValue("S", "W").SetText("second again"));
       }},
      {"an empty text", [&] { Ok(LValue("S", "W").SetText("")); }},
      {"a text of an empty element", [&] { Ok(LValue("S", "E").SetText("now")); }},
      {"a CDATA section", [&] { Ok(LValue("S", "C").SetText("d")); }},
      {"a reference made text", [&] { Ok(LValue("S", "R").SetText("plain")); }},
      {"blanks", [&] { Ok(LValue("S", "B").SetText(" x ")); }},
      {"an element appended", [&] { Ok(Ok(LRoot.FindChildElement("T").AppendElement("Y")).SetText("y")); }},
      {"a text after that", [&] { Ok(LValue("T", "X").SetText("after")); }},
      {"an element removed", [&] { LRoot.FindChildElement("S").RemoveChild(LValue("S", "V")); }},
      {"a text after the removal", [&] { Ok(LValue("T", "Y").SetText("last")); }},
      {"a new tree",
       [&] {
         Ok(LDocument.LoadFromText("<q><A>1</A></q>"));
         LRoot = LDocument.DocumentElement();
       }},
      {"a text of the new tree", [&] { Ok(LRoot.FindChildElement("A").SetText("2")); }},
  };
  for (const TStep& LStep : LSteps) {
    SCOPED_TRACE(LStep.What);
    LStep.Change();
    // The layout is asked for after every step, the first of which changes nothing, so a kept
    // layout exists before each change. It is compared with the indented form of the saved text,
    // and below with the layout written directly from the tree.
    EXPECT_EQ(LDocument.Layout(), IndentXMLText(LDocument.SaveToText()));
    EXPECT_EQ(LDocument.Layout(), LDocument.SaveToIndentedText());
  }
}

TEST(TXMLNode, TextOfAnElementHoldingOneTextOrCData) {
  TXMLDocument LDocument;
  Ok(LDocument.LoadFromText("<r><e/><t>x</t><c><![CDATA[<y>]]></c><s><a/></s><m>x<!--c--></m><k><!--c--></k></r>"));
  TXMLNode LRoot = LDocument.DocumentElement();
  EXPECT_EQ(Ok(LRoot.FindChildElement("e").GetText()), "");
  EXPECT_EQ(Ok(LRoot.FindChildElement("t").GetText()), "x");
  EXPECT_EQ(Ok(LRoot.FindChildElement("c").GetText()), "<y>");
  // One holds an element, one a text beside a comment, one only a comment. Reading and writing are
  // refused alike, so a write cannot destroy content that a read would not have shown.
  for (const char* LName : {"s", "m", "k"}) {
    TXMLNode LNode = LRoot.FindChildElement(LName);
    EXPECT_EQ(Reason(LNode.GetText()), "Element does not contain a single text node") << LName;
    EXPECT_EQ(Reason(LNode.SetText("1")), "Element does not contain a single text node") << LName;
  }
  // In a plain text the markup characters are written as references, while c below keeps its CDATA
  // section and takes the new text inside it.
  Ok(LRoot.FindChildElement("t").SetText("a<&>b"));
  Ok(LRoot.FindChildElement("c").SetText("z"));
  // Reading an empty element gave it an empty text node.
  EXPECT_EQ(LDocument.SaveToText(),
            "<r><e></e><t>a&lt;&amp;&gt;b</t><c><![CDATA[z]]></c><s><a/></s><m>x<!--c--></m><k><!--c--></k></r>\r\n");
}

TEST(TXMLNode, ReferencesToEntitiesOfTextReadAsTheirTextAndAWriteMakesThemPlainText) {
  TXMLDocument LDocument;
  Ok(LDocument.LoadFromText(
      "<!DOCTYPE r [<!ENTITY co \"Acme &amp; Co\"><!ENTITY nest \"[&co;]\"><!ENTITY m \"<b/>\">]>"
      "<r><a>&co;</a><b>Hi &nest; there</b><m>&m;</m><c><![CDATA[x]]>&co;</c><d>&co;</d></r>"));
  TXMLNode LRoot = LDocument.DocumentElement();
  EXPECT_EQ(Ok(LRoot.FindChildElement("a").GetText()), "Acme & Co");
  // Entities are resolved through each other: nest is "[&co;]" and co reads as "Acme & Co", so the
  // reference between "Hi " and " there" becomes "[Acme & Co]".
  EXPECT_EQ(Ok(LRoot.FindChildElement("b").GetText()), "Hi [Acme & Co] there");
  // The entity of m stands for an element, and c has a CDATA section beside its reference. Neither
  // is a single text, so both stay as they were.
  for (const char* LName : {"m", "c"}) {
    EXPECT_EQ(Code(LRoot.FindChildElement(LName).GetText()), XMLResults::NotSingleText) << LName;
    EXPECT_EQ(Code(LRoot.FindChildElement(LName).SetText("1")), XMLResults::NotSingleText) << LName;
  }
  // SetText must answer true here and for d below, even though the new text of d is just what its
  // reference already read as.
  EXPECT_TRUE(Ok(LRoot.FindChildElement("a").SetText("new")));
  // The text that the reference stands for, written, is plain text too.
  EXPECT_TRUE(Ok(LRoot.FindChildElement("d").SetText("Acme & Co")));
  EXPECT_EQ(LDocument.SaveToIndentedText(),
            Lines({"<!DOCTYPE r [<!ENTITY co \"Acme &amp; Co\"><!ENTITY nest \"[&co;]\"><!ENTITY m \"<b/>\">]>", "<r>",
                   "  <a>new</a>", "  <b>Hi &nest; there</b>", "  <m>&m;</m>", "  <c><![CDATA[x]]>&co;</c>",
                   "  <d>Acme &amp; Co</d>", "</r>"}));
}

TEST(TXMLNode, ATextThatACDataSectionCannotKeepBecomesAText) {
  // The sequence "]]>" would end the section early. A bare carriage return would be read back as a
  // line feed, and the reference that could save it is not recognised inside CDATA. As an ordinary
  // text both can be escaped.
  for (const char* LText : {"a]]>b", "a\rb"}) {
    TXMLDocument LDocument;
    Ok(LDocument.LoadFromText("<r><c><![CDATA[old]]></c></r>"));
    Ok(LDocument.DocumentElement().FindChildElement("c").SetText(LText));
    TXMLDocument LReloaded;
    Ok(LReloaded.LoadFromText(LDocument.SaveToText()));
    EXPECT_EQ(Ok(LReloaded.DocumentElement().FindChildElement("c").GetText()), LText);
  }
}

// ---------------------------------------------------------------------------------------------
// Code page

// Every character of a document text is one that XML 1.0 can hold (the carriage return is
// written as a reference, which parsers keep).
bool HoldsOnlyXMLCharacters(const std::string& AText) {
#ifdef _WIN32
  // The system's strict UTF-8 decoder (no overlong forms, no surrogates) in iconv's place.
  std::u32string LCodes;
  // MultiByteToWideChar fails for a length of zero, so an empty text is left out here and counts
  // as valid.
  if (!AText.empty()) {
    const int LSize = static_cast<int>(AText.size());
    // UTF-16 never takes more units than UTF-8 takes bytes, so the byte count is room enough and
    // no call to ask for the size is needed.
    std::wstring LWide(AText.size(), L'\0');
    const int LCount = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, AText.data(), LSize, LWide.data(), LSize);
    if (LCount <= 0) return false;
    for (int I = 0; I < LCount; ++I) {
      const char32_t LUnit = static_cast<char16_t>(LWide[static_cast<size_t>(I)]);
      if (LUnit >= 0xD800 && LUnit <= 0xDBFF && I + 1 < LCount)
        LCodes +=
            0x10000 + ((LUnit - 0xD800) << 10) + (static_cast<char16_t>(LWide[static_cast<size_t>(++I)]) - 0xDC00);
      else
        LCodes += LUnit;
    }
  }
#else
  // UTF-8 gives at most one code per byte, and the additional entry keeps the buffer from being
  // empty for an empty text.
  std::u32string LCodes(AText.size() + 1, U'\0');
  iconv_t LConverter = ::iconv_open("UTF-32LE", "UTF-8");
  char* LIn = const_cast<char*>(AText.data());
  size_t LInLeft = AText.size();
  char* LOut = reinterpret_cast<char*>(LCodes.data());
  size_t LOutLeft = LCodes.size() * sizeof(char32_t);
  const bool LValid = ::iconv(LConverter, &LIn, &LInLeft, &LOut, &LOutLeft) != static_cast<size_t>(-1);
  ::iconv_close(LConverter);
  if (!LValid) return false;
  // Cuts off the unused rest. A text of two bytes holding one character starts with three entries,
  // or 12 bytes, of which 8 are left over, so 3 - 2 = 1 remains.
  LCodes.resize(LCodes.size() - LOutLeft / sizeof(char32_t));
#endif
  for (char32_t C : LCodes)
    if ((C < 0x20 && C != 0x09 && C != 0x0A && C != 0x0D) || (C >= 0xD800 && C <= 0xDFFF) || C == 0xFFFE || C == 0xFFFF)
      return false;
  return true;
}

class CodePageTest : public ::testing::TestWithParam<const char*> {
protected:
  // The code page is set outside the document and outlasts a test, so TearDown sets it again lest
  // one test's choice reach the next.
  void SetUp() override { SetDocumentCodePage(GetParam()); }
  void TearDown() override { SetDocumentCodePage(""); }
};

TEST_P(CodePageTest, AnyBytesComeBackUnchanged) {
  std::vector<std::string> LTexts;
  // Every first byte meets 52 second bytes, 13312 pairs in all. In the multi-byte code pages some
  // of these form a character and others are a lead byte with a wrong successor.
  for (int A = 0; A < 256; ++A)
    for (int B = 0; B < 256; B += 5) LTexts.push_back({static_cast<char>(A), static_cast<char>(B)});
  // The fixed seed gives the same texts on each run, so a failure can be repeated. Their lengths
  // run from 0 to 11 bytes.
  std::mt19937 LRandom(4);
  for (int I = 0; I < 2000; ++I) {
    std::string LText(LRandom() % 12, '\0');
    for (char& C : LText) C = static_cast<char>(LRandom());
    LTexts.push_back(LText);
  }
  // Characters of the escape block itself, and the two non-characters, in UTF-8.
  LTexts.push_back("\xEF\x9C\x80\xEF\x9F\xBF\xEF\xBF\xBE\xEF\xBF\xBF");
  for (const std::string& LText : LTexts) {
    // The document form must hold only XML characters and still lead back to the exact bytes. The
    // last text is the hard one: U+F700 is also the escape of byte 0, so passed through unchanged
    // from UTF-8 it would come back as that byte.
    const std::string LDocumentText = CodePageToDocument(LText);
    ASSERT_TRUE(HoldsOnlyXMLCharacters(LDocumentText)) << testing::PrintToString(LText);
    ASSERT_EQ(DocumentToCodePage(LDocumentText), LText) << testing::PrintToString(LText);
  }
}

TEST_P(CodePageTest, ValuesSurviveTheFile) {
  // All 256 byte values in one text, among them zero, the carriage return and the markup
  // characters, so code page escapes and XML references are at work together.
  std::string LAllBytes;
  for (int C = 0; C < 256; ++C) LAllBytes += static_cast<char>(C);
  TXMLDocument LDocument;
  Ok(LDocument.LoadFromText("<r><v/></r>"));
  Ok(LDocument.DocumentElement().FindChildElement("v").SetText(LAllBytes));
  TXMLDocument LReloaded;
  Ok(LReloaded.LoadFromText(LDocument.SaveToText()));
  EXPECT_EQ(Ok(LReloaded.DocumentElement().FindChildElement("v").GetText()), LAllBytes);
  // Saving what was reloaded must give the same text, so repeated loading and saving does not
  // change a file.
  EXPECT_EQ(LReloaded.SaveToText(), LDocument.SaveToText());
}

// One code page that is UTF-8 itself, two with a single byte per character, of which CP1252 leaves
// some bytes undefined, and one with several bytes per character.
INSTANTIATE_TEST_SUITE_P(CodePages, CodePageTest, ::testing::Values("UTF-8", "ISO-8859-1", "CP1252", "EUC-JP"));

#ifndef _WIN32
// The name of a locale is taken to tell a UTF-8 code page only where loading that locale gives one.
TEST(CodePage, ALocaleNameTellsUtf8OnlyWhereTheLocaleGivesIt) {
  // The character set after the dot decides, in either spelling and with or without a modifier. A
  // name containing a slash is refused, even where the slash is in the modifier or the name ends
  // in "utf8".
  struct TCase {
    const char* Name;
    bool Utf8;
  } const LCases[] = {
      {"", true},
      {"C", true},
      {"POSIX", true},
      {"C.UTF-8", true},
      {"C.utf8", true},
      {"en_US.UTF-8", true},
      {"en_US.utf8@euro", true},
      {"de_DE.ISO-8859-1", false},
      {"en_US", false},
      {"ja_JP.eucJP", false},
      {"C.UTF-16", false},
      {"/usr/lib/locale/C.utf8", false},
      {"C.UTF-8@x/y", false},
  };
  const char* const LVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  // Optional, so that a variable that was not set can be told from one that was set to nothing.
  // The values are copied, since the pointer from getenv may not survive the setenv calls below.
  std::optional<std::string> LSaved[3];
  for (int I = 0; I < 3; ++I)
    if (const char* LValue = std::getenv(LVariables[I])) LSaved[I] = LValue;
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    EXPECT_EQ(XMLCodePage::LocaleNameGivesUtf8(LCase.Name), LCase.Utf8);
    if (!LCase.Utf8) continue;
    // LC_ALL overrides LC_CTYPE, which overrides LANG. With all three cleared, the name set next
    // is the only one that counts, and the empty name stands for none being set.
    for (const char* LVariable : LVariables) unsetenv(LVariable);
    if (*LCase.Name) setenv("LC_CTYPE", LCase.Name, 1);
    EXPECT_EQ(Platform::LocaleCodePage(), "UTF-8");
  }
  // Puts the environment back for the tests that follow, removing again those variables that were
  // not set before.
  for (int I = 0; I < 3; ++I)
    if (LSaved[I])
      setenv(LVariables[I], LSaved[I]->c_str(), 1);
    else
      unsetenv(LVariables[I]);
}
#endif

TEST(CodePage, EightBitTextsBecomeUnicode) {
  SetDocumentCodePage("ISO-8859-15");
  // In ISO-8859-15 the byte 0xA4 is the euro sign, U+20AC, which takes three bytes in UTF-8. The
  // way back must find the same single byte.
  EXPECT_EQ(CodePageToDocument("caf\xE9 \xA4"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(DocumentToCodePage("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \xA4");
  // A character that the code page cannot hold.
  EXPECT_EQ(DocumentToCodePage("\xE4\xB8\xAD!"), "?!");
  // Bytes that CP1252 leaves undefined are kept as escapes.
  SetDocumentCodePage("CP1252");
  // An escape is U+F700 plus the byte, so 0x81 becomes U+F781, written EF 9E 81. The byte 0x80 is
  // defined in CP1252 and becomes the euro sign.
  EXPECT_EQ(CodePageToDocument("\x81\x80"), "\xEF\x9E\x81\xE2\x82\xAC");
  SetDocumentCodePage("");
}

TEST(CodePage, Utf8PassesThroughAndOnlyTheUnholdableIsEscaped) {
  SetDocumentCodePage("UTF-8");
  EXPECT_EQ(CodePageToDocument("a\tb\nc \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"),
            "a\tb\nc \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  // The length is given because the text holds a zero byte. The carriage return passes, while
  // 0x01, 0x00 and the stray 0xFF become U+F701, U+F700 and U+F7FF.
  EXPECT_EQ(CodePageToDocument(std::string("\r\x01\0\xFF", 4)), "\r\xEF\x9C\x81\xEF\x9C\x80\xEF\x9F\xBF");
  // Files of earlier versions hold a carriage return as its escape.
  EXPECT_EQ(DocumentToCodePage("a\xEF\x9C\x8D"), "a\r");
  SetDocumentCodePage("");
}

// Every element of the tree below ANode that holds one text.
void CollectValues(TXMLNode ANode, std::vector<TXMLNode>& AValues) {
  // Walks in document order and does not descend into an element that it collects, so the lists of
  // two equal trees match index by index. Empty elements hold no text node and are not collected.
  for (TXMLNode LChild = FirstChild(ANode); LChild; LChild = NextSibling(LChild)) {
    if (Kind(LChild) != TKind::Element) continue;
    const TXMLNode LFirst = FirstChild(LChild);
    if (LFirst && Kind(LFirst) == TKind::Text && !NextSibling(LFirst))
      AValues.push_back(LChild);
    else
      CollectValues(LChild, AValues);
  }
}

// A file in the plainest form of the store's layout is read without the library's parser: the
// tree, its layout, and the layouts after its values change must be those that the parse gives.
TEST(DocumentPlainLayout, GivesWhatTheParseGives) {
  struct TCase {
    std::string Text;
    bool Plain;
  } const LCases[] = {
      {"<r/>\r\n", true},
      {"<r>1</r>\r\n", true},
      {"<r>\r\n  <S>\r\n    <V>1</V>\r\n    <W/>\r\n    <X>  a \"b' c=]] </X>\r\n  </S>\r\n  <T/>\r\n  "
       "<U>\r\n    <Y>\r\n      <Z>z</Z>\r\n    </Y>\r\n  </U>\r\n</r>\r\n",
       true},
      {"<r>\r\n  <a.b-c_1>   </a.b-c_1>\r\n  <a.b-c_1>x</a.b-c_1>\r\n</r>\r\n", true},
      // Anything else goes to the parser.
      {"<r>\r\n  <S>1</S>\r\n</r>", false},
      {"<r>\r\n  <S>1</S>\r\n</r>\r\n\r\n", false},
      {"<r>\r\n <S>1</S>\r\n</r>\r\n", false},
      {"<r>\r\n  <S>1</S>\r\n  </r>\r\n", false},
      {"<r>\r\n  <S>1</S>  \r\n</r>\r\n", false},
      {"<r>\n  <S>1</S>\n</r>\n", false},
      {"<r>\r\n  <S></S>\r\n</r>\r\n", false},
      {"<r>\r\n  <S>\r\n  </S>\r\n</r>\r\n", false},
      {"<r>\r\n  <S>a&amp;b</S>\r\n</r>\r\n", false},
      {"<r>\r\n  <S>a\tb</S>\r\n</r>\r\n", false},
      {"<r>\r\n  <S>a&#13;</S>\r\n</r>\r\n", false},
      {"<r>\r\n  <S>caf\xC3\xA9</S>\r\n</r>\r\n", false},
      {"<r>\r\n  <S><![CDATA[1]]></S>\r\n</r>\r\n", false},
      {"<r xmlns:p=\"u\">\r\n  <p:S>1</p:S>\r\n</r>\r\n", false},
      {"<r>\r\n  <S a=\"1\">1</S>\r\n</r>\r\n", false},
      {"<r>\r\n  <S >1</S>\r\n</r>\r\n", false},
      {"<r>\r\n  <!--c-->\r\n</r>\r\n", false},
      {"<?xml version=\"1.0\"?>\r\n<r/>\r\n", false},
      {"\xEF\xBB\xBF<r/>\r\n", false},
      {"<r/>\r\n<!--c-->\r\n", false},
      {"<r>\r\n  <S>1</T>\r\n</r>\r\n", false},
      {"<r>\r\n  <S>1</S>\r\n</r>\r\n<r/>\r\n", false},
      {"<r>\r\n  <S>1</S>\r\n</r>\r\n" + Repeated("<S>", 1), false},
      {"<" + Repeated("r", 10000001) + "/>\r\n", false},
  };
  for (const TCase& LCase : LCases) {
    // Cut to 200 bytes because the last text has more than ten million: its name is one byte
    // longer than the 10000000 that the store accepts.
    SCOPED_TRACE(LCase.Text.substr(0, 200));
    std::vector<XMLLayout::TTextSpan> LSpans;
    // Null means that the text is not in the plain form. Otherwise the call hands over a tree of
    // its own, which must be freed here.
    _xmlDoc* const LPlain = XMLParse::ParsePlainLayout(LCase.Text, LSpans);
    EXPECT_EQ(LPlain != nullptr, LCase.Plain);
    if (LPlain) xmlFreeDoc(LPlain);
    TXMLDocument LParsed, LLoaded;
    const std::string LParseError = ParseError(LCase.Text);
    // A text that does not parse must fail from file bytes with the very message that the parser
    // gives, so trying the plain form first leaves no trace in the error. There are no trees to
    // compare then.
    if (LParseError != "parsed") {
      const TResult LRead = LLoaded.LoadFromFileBytes(LCase.Text);
      EXPECT_EQ(LRead.Code, XMLResults::Malformed);
      EXPECT_EQ(Reason(LRead), LParseError);
      continue;
    }
    Ok(LParsed.LoadFromText(LCase.Text));
    Ok(LLoaded.LoadFromFileBytes(LCase.Text));
    EXPECT_EQ(Describe(LLoaded.DocumentNode()), Describe(LParsed.DocumentNode()));
    EXPECT_EQ(LLoaded.SaveToText(), LParsed.SaveToText());
    EXPECT_EQ(LLoaded.Layout(), LParsed.Layout());
    if (LCase.Plain) {
      // For a plain file the layout is the file itself, byte for byte, so loading and saving it
      // without a change leaves it as it was.
      EXPECT_EQ(LLoaded.Layout(), LCase.Text);
    }
    // New texts, longer, shorter and with escapes, go where the kept layout wrote the old ones.
    std::vector<TXMLNode> LParsedValues, LLoadedValues;
    CollectValues(LParsed.DocumentNode(), LParsedValues);
    CollectValues(LLoaded.DocumentNode(), LLoadedValues);
    // An ASSERT, because the loop below uses one index for both lists.
    ASSERT_EQ(LLoadedValues.size(), LParsedValues.size());
    for (size_t I = 0; I < LLoadedValues.size(); ++I) {
      // Even values get a text with characters to escape, odd ones become empty. In the third case
      // the first value grows from 1 byte to the 16 bytes of a&lt;&amp;&gt;"0, which moves
      // everything behind it by 15.
      const std::string LText = I % 2 == 0 ? "a<&>\"" + std::to_string(I) : "";
      EXPECT_EQ(Ok(LLoadedValues[I].SetText(LText)), Ok(LParsedValues[I].SetText(LText)));
      // Compared after each single change, so a position that was not moved along shows at the
      // next value written and not only at the end.
      EXPECT_EQ(LLoaded.Layout(), LParsed.Layout());
    }
    EXPECT_EQ(Describe(LLoaded.DocumentNode()), Describe(LParsed.DocumentNode()));
  }
}

}  // namespace
