#include "uXMLParse.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uXMLCodePage.h"
#include "uXMLCodec.h"
#include "uXMLNames.h"
#include "uXMLResults.h"
#include "uXMLScan.h"

namespace Configurator::Detail {

namespace XMLParse {

static_assert(MaxNameLengthWithEntities == XML_MAX_NAME_LENGTH);
static_assert(MaxWrittenTextLengthWithEntities + 2 * MaxNameLengthWithEntities < XML_MAX_LOOKUP_LIMIT);
// The whole text is handed to the parser with an int for its size.
static_assert(MaxWrittenTextLength + 2 * MaxNameLength < INT_MAX);

namespace {

const std::string DepthReason = "Elements are nested more than " + std::to_string(MaxElementDepth) + " levels deep";

// The first error that a parse reported. An error of the character conversion beneath the
// parser knows no line: it takes the line of the parser's error that follows.
struct TParseState {
  xmlParserCtxtPtr Context = nullptr;
  std::string Reason;
  long Line = 0;
  bool LineKnown = false;
  // References to undefined entities, which the parser reports without refusing the document
  // when the document has an external subset or parameter entity references (they may be
  // defined there): the name and the line of each.
  std::vector<std::pair<std::string, long>> Undefined;
};

thread_local TParseState* GParsing = nullptr;
xmlExternalEntityLoader GPreviousLoader = nullptr;

// No parse of this layer loads anything from outside its text; parses of other code in the
// process go on to the loader that was there before.
xmlParserInputPtr RefuseExternalEntity(const char* AURL, const char* AID, xmlParserCtxtPtr AContext) {
  if (GParsing && (AContext == nullptr || AContext == GParsing->Context)) return nullptr;
  return GPreviousLoader ? GPreviousLoader(AURL, AID, AContext) : nullptr;
}

std::string OneLine(const char* AMessage) {
  std::string LText = AMessage ? AMessage : "The document is not well-formed";
  while (!LText.empty() && (LText.back() == '\n' || LText.back() == '\r' || LText.back() == ' ')) LText.pop_back();
  for (char& C : LText)
    if (C == '\n' || C == '\r') C = ' ';
  return LText;
}

// Takes the errors of the parse instead of letting the library print them. Warnings, and the
// namespace errors that a document well-formed by XML 1.0 may hold, do not count.
void RecordError(void*, xmlErrorPtr AError) {
  TParseState* LState = GParsing;
  if (!LState || !AError || AError->level < XML_ERR_ERROR || AError->domain == XML_FROM_NAMESPACE) return;
  const bool LParser = AError->domain == XML_FROM_PARSER;
  if (LParser && AError->code == XML_WAR_UNDECLARED_ENTITY) {
    LState->Undefined.emplace_back(AError->str1 ? AError->str1 : "", AError->line);
    return;
  }
  if (LState->Reason.empty()) {
    // The library's own depth limit: reported as this layer reports the one that it checks
    // itself, at the line of the first element too deep.
    if (LParser && AError->code == XML_ERR_INTERNAL_ERROR && AError->message &&
        std::strncmp(AError->message, "Excessive depth", 15) == 0) {
      LState->Reason = DepthReason;
      const xmlNodePtr LDeepest = LState->Context ? LState->Context->node : nullptr;
      LState->Line = LDeepest ? xmlGetLineNo(LDeepest) : AError->line;
      LState->LineKnown = true;
      return;
    }
    LState->Reason = OneLine(AError->message);
  }
  if (!LState->LineKnown && (LParser || AError->line > 0)) {
    LState->Line = AError->line;
    LState->LineKnown = true;
  }
  // Nothing after the first error of form is reported: the parse ends there, where it would
  // otherwise go through the rest of the text (without building anything). An error of the
  // conversion waits for the parser's error that gives it its line. Where the parser goes on all
  // the same (into the document type declaration after an error in the prolog), it takes no
  // attribute defaults there either (see InternalSubset).
  if (AError->level == XML_ERR_FATAL && LState->LineKnown && LState->Context) {
    LState->Context->instate = XML_PARSER_EOF;
    if (LState->Context->nameNr == 0) LState->Context->sax2 = 0;
  }
}

// The parser's callbacks that this layer takes first. AContext is the parser's context.
void StartDocument(void* AContext) {
  xmlSAX2StartDocument(AContext);
  // Nothing here looks IDs up: the table of them would only grow with every xml:id.
  static_cast<xmlParserCtxtPtr>(AContext)->loadsubset |= XML_SKIP_IDS;
}

// While it reads a document type declaration, the parser is kept from taking its attribute
// defaults: it would give every element that they name each default, compared with each of the
// element's attributes (also when the tree takes no defaults, as here), so that a few
// declarations could make every start tag cost thousands of steps. The defaults, and the
// namespace declarations given as defaults, are never applied; the declarations stay in the
// tree. The internal subset's start and end: each is reported only while the document is
// well-formed; after an error the parse ends (above).
void InternalSubset(void* AContext, const xmlChar* AName, const xmlChar* AExternalID, const xmlChar* ASystemID) {
  xmlSAX2InternalSubset(AContext, AName, AExternalID, ASystemID);
  static_cast<xmlParserCtxtPtr>(AContext)->sax2 = 0;
}
// The external subset is never read; the parser reads the elements with namespaces again.
void ExternalSubset(void* AContext, const xmlChar*, const xmlChar*, const xmlChar*) {
  static_cast<xmlParserCtxtPtr>(AContext)->sax2 = 1;
}

// The Unicode form that the first bytes of ASource show (a byte order mark, or "<?" in the form),
// as an iconv name; empty for a text whose declaration, if any, is in ASCII.
std::string UnicodeForm(std::string_view ASource) {
  const auto LStarts = [&](std::string_view APrefix) { return ASource.substr(0, APrefix.size()) == APrefix; };
  using namespace std::string_view_literals;
  if (LStarts("\x00\x00\x00<"sv)) return "UTF-32BE";
  if (LStarts("<\x00\x00\x00"sv)) return "UTF-32LE";
  if (LStarts("\xFF\xFE"sv) || LStarts("<\x00?\x00"sv)) return "UTF-16LE";
  if (LStarts("\xFE\xFF"sv) || LStarts("\x00<\x00?"sv)) return "UTF-16BE";
  return {};
}

// The source as UTF-8, as far as it decodes: for the text of the failing line, and for the
// internal subset as it stands.
std::string SourceText(std::string_view ASource) {
  std::string LText;
  if (const std::string LForm = UnicodeForm(ASource); !LForm.empty())
    LText = XMLCodePage::ToUtf8AsFarAsItGoes(ASource, LForm);
  else {
    const std::string LLabel = FindDeclarationEncoding(ASource).Value;
    if (!LLabel.empty() && !NamesWideUnicodeEncoding(LLabel) && !XMLCodec::SameTextIgnoringCase(LLabel, "UTF-8"))
      LText = XMLCodePage::ToUtf8AsFarAsItGoes(ASource, LLabel);
    else
      LText = ASource;
  }
  if (LText.compare(0, 3, "\xEF\xBB\xBF") == 0) LText.erase(0, 3);
  return LText;
}

// The failure of a text that is not well-formed: AReason, the line and the start of that line.
TResult ParseError(const std::string& AReason, long ALine, std::string_view ASource) {
  const std::string LText = SourceText(ASource);
  const long LLine = ALine < 1 ? 1 : ALine;
  size_t LStart = 0;
  // Lines as the parser counts them: each line feed starts one.
  for (long LFound = 1; LFound < LLine && LStart < LText.size(); ++LStart)
    if (LText[LStart] == '\n') ++LFound;
  const size_t LEnd = XMLCodec::LineExcerptEnd(LText, LStart, 40);
  return TResult::Failure(XMLResults::Malformed,
                          AReason + "\r\nLine: " + std::to_string(LLine) + "\r\n" +
                              DocumentToCodePage(std::string_view(LText).substr(LStart, LEnd - LStart)));
}

// Routes the errors that bypass the context (those of the character conversion) to RecordError
// too, for the time of one parse on this thread.
class TErrorRoute {
public:
  explicit TErrorRoute(TParseState& AState)
      : FPreviousHandler(xmlStructuredError), FPreviousContext(xmlStructuredErrorContext) {
    GParsing = &AState;
    xmlSetStructuredErrorFunc(nullptr, RecordError);
  }
  ~TErrorRoute() {
    xmlSetStructuredErrorFunc(FPreviousContext, FPreviousHandler);
    GParsing = nullptr;
  }
  TErrorRoute(const TErrorRoute&) = delete;
  TErrorRoute& operator=(const TErrorRoute&) = delete;

private:
  xmlStructuredErrorFunc FPreviousHandler;
  void* FPreviousContext;
};

bool IsBlankText(const xmlChar* AText) {
  for (; *AText; ++AText)
    if (*AText != ' ' && *AText != '\t' && *AText != '\r' && *AText != '\n') return false;
  return true;
}

// The next node of a walk through the elements of the document in document order; entity
// references are not entered (their children are the entity's). ALevel follows the element depth.
xmlNodePtr NextInWalk(xmlNodePtr ANode, xmlNodePtr ATop, int& ALevel) {
  if (ANode->type == XML_ELEMENT_NODE && ANode->children) {
    ++ALevel;
    return ANode->children;
  }
  while (ANode != ATop && !ANode->next) {
    ANode = ANode->parent;
    --ALevel;
  }
  return ANode == ATop ? nullptr : ANode->next;
}

// What the parser does not refuse by itself: elements nested exactly one level too deep (its
// own limit is one level further), and references to undefined entities that a save could not
// keep. The parser lets them pass in a document with an external subset or with parameter
// entity references in its internal subset. A save writes the external subset's name and the
// internal subset's text back (ASubsetKept: that text was found), so a reference in content
// stays one that the next parse accepts; in an attribute value the parser drops such a
// reference, and a save would lose it.
TResult CheckTree(xmlDocPtr ADocument, std::string_view ASource, const TParseState& AState, bool ASubsetKept) {
  std::vector<std::string> LKept;
  int LLevel = 0;
  for (xmlNodePtr LNode = ADocument->children; LNode;
       LNode = NextInWalk(LNode, reinterpret_cast<xmlNodePtr>(ADocument), LLevel)) {
    if (LNode->type == XML_ELEMENT_NODE && LLevel + 1 > MaxElementDepth)
      return ParseError(DepthReason, xmlGetLineNo(LNode), ASource);
    if (LNode->type == XML_ENTITY_REF_NODE && !xmlGetDocEntity(ADocument, LNode->name))
      LKept.emplace_back(reinterpret_cast<const char*>(LNode->name));
  }
  const xmlDtd* LSubset = ADocument->intSubset;
  const bool LExternalSubset = LSubset && (LSubset->SystemID || LSubset->ExternalID);
  for (const auto& [LName, LLine] : AState.Undefined) {
    const auto LFound = std::find(LKept.begin(), LKept.end(), LName);
    if (LFound == LKept.end() || !(LExternalSubset || ASubsetKept))
      return ParseError("Entity '" + LName + "' not defined", LLine, ASource);
    LKept.erase(LFound);
  }
  return TResult::Success();
}

void JoinNeighbours(xmlNodePtr AElement) {
  for (xmlNodePtr LChild = AElement->children; LChild; LChild = LChild->next) {
    if (LChild->type != XML_TEXT_NODE && LChild->type != XML_CDATA_SECTION_NODE) continue;
    while (LChild->next && LChild->next->type == LChild->type) {
      const xmlNodePtr LNext = LChild->next;
      if (LNext->content) xmlNodeAddContent(LChild, LNext->content);
      xmlUnlinkNode(LNext);
      xmlFreeNode(LNext);
    }
  }
}

// Texts are joined before blanks are judged; blanks dropped between two CDATA sections make them
// neighbours, which the parse of the layout joins, so they are joined then too.
void NormaliseChildren(xmlNodePtr AElement) {
  JoinNeighbours(AElement);
  bool LDropped = false;
  for (xmlNodePtr LChild = AElement->children; LChild;) {
    const xmlNodePtr LNext = LChild->next;
    if (LChild->type == XML_TEXT_NODE) {
      const xmlChar* LText = LChild->content ? LChild->content : reinterpret_cast<const xmlChar*>("");
      const bool LAlone = !LChild->prev && !LChild->next;
      const bool LBesideReference = (LChild->prev && LChild->prev->type == XML_ENTITY_REF_NODE) ||
                                    (LChild->next && LChild->next->type == XML_ENTITY_REF_NODE);
      if (!*LText || (IsBlankText(LText) && !LAlone && !LBesideReference)) {
        xmlUnlinkNode(LChild);
        xmlFreeNode(LChild);
        LDropped = true;
      }
    }
    LChild = LNext;
  }
  if (LDropped) JoinNeighbours(AElement);
}

}  // namespace

void TFreeDocument::operator()(xmlDocPtr ADocument) const noexcept {
  xmlFreeDoc(ADocument);
}

void InitialiseLibrary() {
  static std::once_flag LOnce;
  std::call_once(LOnce, [] {
    xmlInitParser();
    XMLCodePage::RegisterDecoders();
    GPreviousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RefuseExternalEntity);
  });
}

void NormaliseTexts(xmlNodePtr ANode) {
  if (ANode->type != XML_ELEMENT_NODE) {
    for (xmlNodePtr LChild = ANode->children; LChild; LChild = LChild->next)
      if (LChild->type == XML_ELEMENT_NODE) NormaliseTexts(LChild);
    return;
  }
  int LLevel = 0;
  for (xmlNodePtr LNode = ANode; LNode; LNode = NextInWalk(LNode, ANode, LLevel))
    if (LNode->type == XML_ELEMENT_NODE) NormaliseChildren(LNode);
}

namespace {

bool IsOneOf(std::string_view AName, std::initializer_list<std::string_view> ANames) {
  for (std::string_view LName : ANames)
    if (XMLCodec::SameTextIgnoringCase(AName, LName)) return true;
  return false;
}

// A byte order mark and a declaration that name different encodings: the parser would go by one
// of them and read the document as something that it is not.
TResult CheckEncodingAgreement(std::string_view AXMLText, const TDeclarationEncoding& AAsciiLabel) {
  if (AXMLText.substr(0, 3) == "\xEF\xBB\xBF") {
    if (AAsciiLabel.Start != std::string_view::npos && !NamesWideUnicodeEncoding(AAsciiLabel.Value) &&
        !IsOneOf(AAsciiLabel.Value, {"UTF-8", "UTF8"}))
      return ParseError("Document labelled " + AAsciiLabel.Value + " but has a UTF-8 byte order mark", 1, AXMLText);
    return TResult::Success();
  }
  const std::string LForm = UnicodeForm(AXMLText);
  if (LForm.rfind("UTF-16", 0) != 0) return TResult::Success();
  // The declaration, decoded, lies within its first few hundred bytes.
  const std::string LStart = XMLCodePage::ToUtf8AsFarAsItGoes(AXMLText.substr(0, 512), LForm);
  const TDeclarationEncoding LLabel = FindDeclarationEncoding(LStart);
  if (LLabel.Start != std::string_view::npos && !IsUnicodeEncodingName(LLabel.Value) &&
      !IsOneOf(LLabel.Value, {"UTF-16LE", "UTF-16BE", "ISO-10646-UCS-2", "UTF16"}))
    return ParseError("Document labelled " + LLabel.Value + " but has UTF-16 content", 1, AXMLText);
  return TResult::Success();
}

// The end of the literal, comment or processing instruction that starts at APos of AText, or
// APos itself when none starts there; npos when it does not end.
size_t SkipOpaque(std::string_view AText, size_t APos) {
  if (AText[APos] != '"' && AText[APos] != '\'' && AText[APos] != '<') return APos;
  const auto LPast = [&](std::string_view AEnd, size_t AFrom) {
    const size_t LEnd = AText.find(AEnd, AFrom);
    return LEnd == std::string_view::npos ? LEnd : LEnd + AEnd.size();
  };
  if (AText[APos] == '"' || AText[APos] == '\'') return LPast(AText.substr(APos, 1), APos + 1);
  if (AText.compare(APos, 4, "<!--") == 0) return LPast("-->", APos + 4);
  if (AText.compare(APos, 2, "<?") == 0) return LPast("?>", APos + 2);
  return APos;
}

// The internal subset of a well-formed document (UTF-8, as decoded), between its "[" and "]",
// as it stands: parameter entity references, comments and line breaks included. Nothing when the
// document type declaration has none. Only blanks, comments and processing instructions (and
// the declaration) come before the document type declaration; inside, a "]" outside literals,
// comments and processing instructions ends the subset (no conditional section may be there).
std::optional<std::string> FindInternalSubset(std::string_view AText) {
  constexpr std::string_view Blanks = " \t\r\n";
  size_t LPos = AText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (;;) {
    LPos = AText.find_first_not_of(Blanks, LPos);
    if (LPos == std::string_view::npos || AText.compare(LPos, 9, "<!DOCTYPE") == 0) break;
    const size_t LNext = SkipOpaque(AText, LPos);
    if (LNext == LPos || LNext == std::string_view::npos) return std::nullopt;
    LPos = LNext;
  }
  if (LPos == std::string_view::npos) return std::nullopt;
  for (LPos += 9; LPos < AText.size() && AText[LPos] != '[' && AText[LPos] != '>';) {
    const size_t LNext = SkipOpaque(AText, LPos);
    if (LNext == std::string_view::npos) return std::nullopt;
    LPos = LNext == LPos ? LPos + 1 : LNext;
  }
  if (LPos >= AText.size() || AText[LPos] != '[') return std::nullopt;
  const size_t LStart = ++LPos;
  while (LPos < AText.size() && AText[LPos] != ']') {
    const size_t LNext = SkipOpaque(AText, LPos);
    if (LNext == std::string_view::npos) return std::nullopt;
    LPos = LNext == LPos ? LPos + 1 : LNext;
  }
  if (LPos >= AText.size()) return std::nullopt;
  return std::string(AText.substr(LStart, LPos - LStart));
}

bool StartsWithAny(std::string_view AText, std::initializer_list<std::string_view> APrefixes) {
  for (std::string_view LPrefix : APrefixes)
    if (AText.size() >= LPrefix.size() && XMLCodec::SameTextIgnoringCase(AText.substr(0, LPrefix.size()), LPrefix))
      return true;
  return false;
}

// Encodings in which every byte below 0x80 is the ASCII character, and no other byte is one: the
// scan reads such a text as it stands.
bool KeepsMarkupAscii(std::string_view AEncoding) {
  return IsOneOf(AEncoding, {"UTF-8", "UTF8", "US-ASCII", "ASCII", "ANSI_X3.4-1968", "MACINTOSH", "CP437", "CP850",
                             "CP852", "CP866"}) ||
         StartsWithAny(AEncoding, {"ISO-8859-", "ISO8859-", "ISO_8859-", "LATIN", "WINDOWS-125", "CP125", "KOI8"});
}

// AXMLText as the scan reads it: as it stands when markup is ASCII in it (AsUtf8: it is read as
// UTF-8 whatever it says), else decoded into AConverted as the parser will decode it.
std::string_view ScannedText(std::string_view AXMLText, bool AAsUtf8, std::string& AConverted) {
  using namespace std::string_view_literals;
  if (AAsUtf8) return AXMLText;
  std::string LEncoding = UnicodeForm(AXMLText);
  if (LEncoding.empty() && AXMLText.substr(0, 4) == "\x4C\x6F\xA7\x94"sv) {
    // "<?xm" in EBCDIC: the declaration names the code page.
    const std::string LStart = XMLCodePage::ToUtf8AsFarAsItGoes(AXMLText.substr(0, 512), "IBM037");
    LEncoding = FindDeclarationEncoding(LStart).Value;
    if (LEncoding.empty()) LEncoding = "IBM037";
  }
  if (LEncoding.empty()) {
    LEncoding = FindDeclarationEncoding(AXMLText).Value;
    if (LEncoding.empty() || KeepsMarkupAscii(LEncoding)) return AXMLText;
  }
  AConverted = XMLCodePage::ToUtf8AsFarAsItGoes(AXMLText, LEncoding);
  return AConverted;
}

// Keeps the internal subset's text in the document: as a text node, the first child of the
// document type declaration (where a parse puts no text), which the layout writes back instead
// of the declarations one by one. The declarations stay the children that follow it.
bool KeepInternalSubset(xmlDocPtr ADocument, std::string_view ASource) {
  xmlDtdPtr LSubset = ADocument->intSubset;
  if (!LSubset) return false;
  const std::optional<std::string> LText = FindInternalSubset(SourceText(ASource));
  if (!LText) return false;
  xmlNodePtr LNode = xmlNewDocText(ADocument, reinterpret_cast<const xmlChar*>(LText->c_str()));
  if (!LNode) throw std::bad_alloc();
  LNode->parent = reinterpret_cast<xmlNodePtr>(LSubset);
  LNode->next = LSubset->children;
  if (LSubset->children)
    LSubset->children->prev = LNode;
  else
    LSubset->last = LNode;
  LSubset->children = LNode;
  return true;
}

}  // namespace

namespace {

bool DeclaresEntities(const xmlDoc* ADocument) {
  const xmlDtd* LSubset = ADocument ? ADocument->intSubset : nullptr;
  const auto LSome = [](void* ATable) { return ATable && xmlHashSize(static_cast<xmlHashTablePtr>(ATable)) > 0; };
  return LSubset && (LSome(LSubset->entities) || LSome(LSubset->pentities));
}

}  // namespace

size_t NameLengthLimit(const xmlDoc* ADocument) {
  return DeclaresEntities(ADocument) ? MaxNameLengthWithEntities : MaxNameLength;
}

size_t WrittenTextLengthLimit(const xmlDoc* ADocument) {
  return DeclaresEntities(ADocument) ? MaxWrittenTextLengthWithEntities : MaxWrittenTextLength;
}

bool CountNames(std::string_view AXMLText, std::unordered_set<std::string>& ANames) {
  std::string LConverted;
  const TDeclarationEncoding LLabel = FindDeclarationEncoding(AXMLText);
  const bool LUnicodeLabel = LLabel.Start != std::string_view::npos && NamesWideUnicodeEncoding(LLabel.Value);
  const XMLScan::TScan LScan =
      XMLScan::Scan(ScannedText(AXMLText, LUnicodeLabel, LConverted), MaxElementDepth, DepthReason);
  ANames.clear();
  for (const std::string_view LName : LScan.Names) ANames.emplace(LName);
  return LScan.Reason.empty();
}

TResultOf<xmlDocPtr> Parse(std::string_view AXMLText, TOrigin AOrigin, std::unordered_set<std::string>* ANames) {
  InitialiseLibrary();
  int LOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES;
  const TDeclarationEncoding LLabel = FindDeclarationEncoding(AXMLText);
  const bool LUnicodeLabel = LLabel.Start != std::string_view::npos && NamesWideUnicodeEncoding(LLabel.Value);
  if (LUnicodeLabel) {
    // The declaration is found in these bytes only when they are no UTF-16.
    if (AOrigin == TOrigin::File)
      return {nullptr, ParseError("Document labelled " + LLabel.Value + " but has UTF-8 content", 1, AXMLText)};
    LOptions |= XML_PARSE_IGNORE_ENC;
  }
  if (AXMLText.size() > static_cast<size_t>(INT_MAX)) return {nullptr, ParseError("Document too large", 1, AXMLText)};
  if (TResult LAgreement = CheckEncodingAgreement(AXMLText, LLabel); !LAgreement)
    return {nullptr, std::move(LAgreement)};
  {
    std::string LConverted;
    const XMLScan::TScan LScan =
        XMLScan::Scan(ScannedText(AXMLText, LUnicodeLabel, LConverted), MaxElementDepth, DepthReason);
    if (!LScan.Reason.empty()) return {nullptr, ParseError(LScan.Reason, LScan.Line, AXMLText)};
    // Names and texts of any length up to the store's limits. Where entities are declared, the
    // parser's own limits stay, which keep their expansion in check ("billion laughs").
    if (!LScan.DeclaresEntities) LOptions |= XML_PARSE_HUGE;
    if (ANames) {
      ANames->clear();
      ANames->reserve(LScan.Names.size());
      for (const std::string_view LName : LScan.Names) ANames->emplace(LName);
    }
  }
  // The parser's table of names takes every name that it reads; short texts and blanks, which
  // the table would take too, stay out of it.
  LOptions |= XML_PARSE_NODICT;

  TParseState LState;
  TDocumentOwner LDocument;
  bool LWellFormed = false;
  {
    const std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> LContext(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!LContext) throw std::bad_alloc();
    LState.Context = LContext.get();
    LContext->sax->serror = RecordError;
    LContext->sax->startDocument = StartDocument;
    LContext->sax->internalSubset = InternalSubset;
    LContext->sax->externalSubset = ExternalSubset;
    const TErrorRoute LRoute(LState);
    LDocument.reset(xmlCtxtReadMemory(LContext.get(), AXMLText.data(), static_cast<int>(AXMLText.size()), nullptr,
                                      nullptr, LOptions));
    LWellFormed = LContext->wellFormed != 0;
  }
  if (!LDocument || !LWellFormed) {
    if (!LState.Reason.empty()) return {nullptr, ParseError(LState.Reason, LState.Line, AXMLText)};
    return {nullptr, ParseError("The document is not well-formed", 1, AXMLText)};
  }
  xmlDocPtr LResult = LDocument.get();
  if (TResult LTree = CheckTree(LResult, AXMLText, LState, KeepInternalSubset(LResult, AXMLText)); !LTree)
    return {nullptr, std::move(LTree)};
  // The document in memory is UTF-8; a save keeps only a Unicode label, and writes UTF-16 for it.
  if (LResult->encoding && !IsUnicodeEncodingName(reinterpret_cast<const char*>(LResult->encoding))) {
    xmlFree(const_cast<xmlChar*>(LResult->encoding));
    LResult->encoding = nullptr;
  }
  if (LUnicodeLabel && !LResult->encoding && IsUnicodeEncodingName(LLabel.Value))
    LResult->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(LLabel.Value.c_str()));
  NormaliseTexts(reinterpret_cast<xmlNodePtr>(LResult));
  return {LDocument.release(), {}};
}

}  // namespace XMLParse

}  // namespace Configurator::Detail
