#include "uXMLLayout.h"

#include <libxml/hash.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "uXMLNames.h"

namespace Configurator::Detail {

namespace XMLLayout {

namespace {

const char* Text(const xmlChar* AText) {
  return AText ? reinterpret_cast<const char*>(AText) : "";
}

enum : unsigned char { EscapedInText = 1, EscapedInAttribute = 2 };

// Texts escape & < > and the carriage return, which a parser would otherwise read as a line
// feed; attribute values escape & < " and tab, line feed and carriage return, which a parser
// would otherwise read as blanks. The other controls cannot be in a document (store texts hold
// them as escapes); should one be there, it is written as a reference too.
constexpr std::array<unsigned char, 256> EscapeTable = [] {
  std::array<unsigned char, 256> LTable{};
  for (int C = 0; C < 32; ++C)
    LTable[static_cast<size_t>(C)] = C == '\t' || C == '\n' ? EscapedInAttribute : EscapedInText | EscapedInAttribute;
  LTable['&'] = LTable['<'] = EscapedInText | EscapedInAttribute;
  LTable['>'] = EscapedInText;
  LTable['"'] = EscapedInAttribute;
  return LTable;
}();

// The output: mostly short pieces, added through a raw pointer into a buffer that grows by
// doubling.
class TTextOutput {
public:
  explicit TTextOutput(size_t ACapacity) { FText.resize(std::max<size_t>(ACapacity, 256)); }
  void Add(char AChar) {
    Room(1);
    FText[FSize++] = AChar;
  }
  void Add(const char* AText, size_t ALength) {
    Room(ALength);
    std::memcpy(FText.data() + FSize, AText, ALength);
    FSize += ALength;
  }
  template <size_t N>
  void AddLiteral(const char (&ALiteral)[N]) {
    Add(ALiteral, N - 1);
  }
  void AddText(const xmlChar* AText) {
    const char* LText = Text(AText);
    Add(LText, std::strlen(LText));
  }
  void AddBlanks(size_t ACount) {
    Room(ACount);
    std::memset(FText.data() + FSize, ' ', ACount);
    FSize += ACount;
  }
  size_t Size() const noexcept { return FSize; }
  std::string Take() {
    FText.resize(FSize);
    return std::move(FText);
  }

private:
  void Room(size_t ALength) {
    if (FSize + ALength > FText.size()) FText.resize(std::max(2 * FText.size(), FSize + ALength));
  }

  std::string FText;
  size_t FSize = 0;
};

void AppendEscaped(TTextOutput& AOut, const xmlChar* AText, unsigned char AKind) {
  const char* LRun = Text(AText);
  const char* LPos = LRun;
  for (;; ++LPos) {
    const unsigned char C = static_cast<unsigned char>(*LPos);
    if (C == 0) break;
    if ((EscapeTable[C] & AKind) == 0) continue;
    AOut.Add(LRun, static_cast<size_t>(LPos - LRun));
    LRun = LPos + 1;
    switch (C) {
      case '&':
        AOut.AddLiteral("&amp;");
        break;
      case '<':
        AOut.AddLiteral("&lt;");
        break;
      case '>':
        AOut.AddLiteral("&gt;");
        break;
      case '"':
        AOut.AddLiteral("&quot;");
        break;
      default:  // a control character
        AOut.AddLiteral("&#");
        if (C >= 10) AOut.Add(static_cast<char>('0' + C / 10));
        AOut.Add(static_cast<char>('0' + C % 10));
        AOut.Add(';');
    }
  }
  AOut.Add(LRun, static_cast<size_t>(LPos - LRun));
}

void AppendQuoted(TTextOutput& AOut, const xmlChar* AText) {
  const char LQuote = std::strchr(Text(AText), '"') ? '\'' : '"';
  AOut.Add(LQuote);
  AOut.AddText(AText);
  AOut.Add(LQuote);
}

void AppendName(TTextOutput& AOut, const xmlNode* ANode) {
  if (ANode->ns && ANode->ns->prefix) {
    AOut.AddText(ANode->ns->prefix);
    AOut.Add(':');
  }
  AOut.AddText(ANode->name);
}

// A namespace name as the parser keeps it: with its references as they stand in the file (an "&"
// always starts one), the characters of the other references decoded.
void AppendNamespaceName(TTextOutput& AOut, const xmlChar* AName) {
  for (const char* LPos = Text(AName); *LPos; ++LPos) {
    if (*LPos == '&') {
      AOut.Add('&');
      continue;
    }
    const char LOne[2] = {*LPos, '\0'};
    AppendEscaped(AOut, reinterpret_cast<const xmlChar*>(LOne), EscapedInAttribute);
  }
}

void AppendAttributes(TTextOutput& AOut, const xmlNode* AElement) {
  for (const xmlNs* LNamespace = AElement->nsDef; LNamespace; LNamespace = LNamespace->next) {
    AOut.AddLiteral(" xmlns");
    if (LNamespace->prefix) {
      AOut.Add(':');
      AOut.AddText(LNamespace->prefix);
    }
    AOut.AddLiteral("=\"");
    AppendNamespaceName(AOut, LNamespace->href);
    AOut.Add('"');
  }
  for (const xmlAttr* LAttribute = AElement->properties; LAttribute; LAttribute = LAttribute->next) {
    AOut.Add(' ');
    AppendName(AOut, reinterpret_cast<const xmlNode*>(LAttribute));
    AOut.AddLiteral("=\"");
    for (const xmlNode* LPart = LAttribute->children; LPart; LPart = LPart->next) {
      if (LPart->type == XML_ENTITY_REF_NODE) {
        AOut.Add('&');
        AOut.AddText(LPart->name);
        AOut.Add(';');
      } else {
        AppendEscaped(AOut, LPart->content, EscapedInAttribute);
      }
    }
    AOut.Add('"');
  }
}

// A declaration as the library's serialisation gives it, on a line of its own ended by CR LF.
// Line breaks inside it (a comment, a literal) stay as they are: some literals keep a carriage
// return that a parse does not turn into a line feed.
void AppendDeclarationLine(TTextOutput& AOut, xmlBufferPtr ABuffer) {
  std::string_view LText(reinterpret_cast<const char*>(xmlBufferContent(ABuffer)),
                         static_cast<size_t>(xmlBufferLength(ABuffer)));
  while (!LText.empty() && LText.back() == '\n') LText.remove_suffix(1);
  if (LText.empty()) return;
  AOut.Add(LText.data(), LText.size());
  AOut.AddLiteral("\r\n");
}

// The document type declaration. Its internal subset is written as the parse found it (a text
// node, its first child), since the declarations alone lose the parameter entity references
// between them, without which the document may no longer be well-formed. A subset without that
// text (built in memory, or not found in the source) has one declaration per line, written by the
// library, which knows their every form; the parse then refuses what that would not keep.
void AppendDocumentType(TTextOutput& AOut, const xmlDtd* ADocumentType) {
  AOut.AddLiteral("<!DOCTYPE ");
  AOut.AddText(ADocumentType->name);
  if (ADocumentType->ExternalID) {
    AOut.AddLiteral(" PUBLIC ");
    AppendQuoted(AOut, ADocumentType->ExternalID);
    if (ADocumentType->SystemID) {
      AOut.Add(' ');
      AppendQuoted(AOut, ADocumentType->SystemID);
    }
  } else if (ADocumentType->SystemID) {
    AOut.AddLiteral(" SYSTEM ");
    AppendQuoted(AOut, ADocumentType->SystemID);
  }
  if (const xmlNode* LFirst = ADocumentType->children; LFirst && LFirst->type == XML_TEXT_NODE) {
    AOut.AddLiteral(" [");
    AOut.AddText(LFirst->content);
    AOut.AddLiteral("]>");
    return;
  }
  if (!ADocumentType->children && !ADocumentType->notations) {
    AOut.Add('>');
    return;
  }
  AOut.AddLiteral(" [\r\n");
  xmlBufferPtr LBuffer = xmlBufferCreate();
  // Notations are no nodes: they come first, in the order of their names, since the order of
  // the table that holds them changes from one parse to the next.
  std::vector<const xmlNotation*> LNotations;
  if (ADocumentType->notations)
    xmlHashScan(
        static_cast<xmlHashTablePtr>(ADocumentType->notations),
        [](void* ANotation, void* AList, const xmlChar*) {
          static_cast<std::vector<const xmlNotation*>*>(AList)->push_back(static_cast<const xmlNotation*>(ANotation));
        },
        &LNotations);
  std::sort(LNotations.begin(), LNotations.end(),
            [](const xmlNotation* A, const xmlNotation* B) { return std::strcmp(Text(A->name), Text(B->name)) < 0; });
  for (const xmlNotation* LNotation : LNotations) {
    xmlBufferEmpty(LBuffer);
    xmlDumpNotationDecl(LBuffer, const_cast<xmlNotation*>(LNotation));
    AppendDeclarationLine(AOut, LBuffer);
  }
  for (xmlNodePtr LChild = ADocumentType->children; LChild; LChild = LChild->next) {
    xmlBufferEmpty(LBuffer);
    xmlNodeDump(LBuffer, ADocumentType->doc, LChild, 0, 0);
    // A default value that does not fit the attribute's type is dropped by the parser, which
    // then writes the declaration without any default: it stands as #IMPLIED.
    const auto* LAttribute = reinterpret_cast<const xmlAttribute*>(LChild);
    if (LChild->type == XML_ATTRIBUTE_DECL && LAttribute->def == XML_ATTRIBUTE_NONE && !LAttribute->defaultValue) {
      const std::string LDeclaration(reinterpret_cast<const char*>(xmlBufferContent(LBuffer)),
                                     static_cast<size_t>(xmlBufferLength(LBuffer)));
      const size_t LEnd = LDeclaration.rfind('>');
      xmlBufferEmpty(LBuffer);
      const std::string LFixed = LEnd == std::string::npos
                                     ? LDeclaration
                                     : LDeclaration.substr(0, LEnd) + " #IMPLIED" + LDeclaration.substr(LEnd);
      xmlBufferAdd(LBuffer, reinterpret_cast<const xmlChar*>(LFixed.data()), static_cast<int>(LFixed.size()));
    }
    AppendDeclarationLine(AOut, LBuffer);
  }
  xmlBufferFree(LBuffer);
  AOut.AddLiteral("]>");
}

// "<![CDATA[" ... "]]>", split before the ">" of every "]]>" that the value holds (neighbouring
// CDATA sections, which a parse joins, can make one): the sections parse back into this one.
void AppendCData(TTextOutput& AOut, const char* AValue) {
  const char* LPos = AValue;
  do {
    AOut.AddLiteral("<![CDATA[");
    const char* LStart = LPos;
    while (*LPos && !(LPos[0] == ']' && LPos[1] == ']' && LPos[2] == '>')) ++LPos;
    if (*LPos) LPos += 2;
    AOut.Add(LStart, static_cast<size_t>(LPos - LStart));
    AOut.AddLiteral("]]>");
  } while (*LPos);
}

// Any node but an element with children.
void AppendLeaf(TTextOutput& AOut, const xmlNode* ANode) {
  switch (ANode->type) {
    case XML_ELEMENT_NODE:
      AOut.Add('<');
      AppendName(AOut, ANode);
      AppendAttributes(AOut, ANode);
      AOut.AddLiteral("/>");
      break;
    case XML_TEXT_NODE:
      AppendEscaped(AOut, ANode->content, EscapedInText);
      break;
    case XML_CDATA_SECTION_NODE:
      AppendCData(AOut, Text(ANode->content));
      break;
    case XML_COMMENT_NODE:
      AOut.AddLiteral("<!--");
      AOut.AddText(ANode->content);
      AOut.AddLiteral("-->");
      break;
    case XML_PI_NODE:
      AOut.AddLiteral("<?");
      AOut.AddText(ANode->name);
      if (ANode->content && *ANode->content) {
        AOut.Add(' ');
        AOut.AddText(ANode->content);
      }
      AOut.AddLiteral("?>");
      break;
    case XML_ENTITY_REF_NODE:
      AOut.Add('&');
      AOut.AddText(ANode->name);
      AOut.Add(';');
      break;
    case XML_DTD_NODE:
      AppendDocumentType(AOut, reinterpret_cast<const xmlDtd*>(ANode));
      break;
    default:
      break;
  }
}

// Written where they stand, without layout around them: texts and entity references.
bool IsInline(const xmlNode* ANode) {
  return ANode->type == XML_TEXT_NODE || ANode->type == XML_ENTITY_REF_NODE;
}

void AppendLineBreak(TTextOutput& AOut, int ALevel) {
  AOut.AddLiteral("\r\n");
  AOut.AddBlanks(2 * static_cast<size_t>(ALevel));
}

void AppendStartTag(TTextOutput& AOut, const xmlNode* AElement) {
  AOut.Add('<');
  AppendName(AOut, AElement);
  AppendAttributes(AOut, AElement);
  AOut.Add('>');
}

void AppendEndTag(TTextOutput& AOut, const xmlNode* AElement) {
  AOut.AddLiteral("</");
  AppendName(AOut, AElement);
  AOut.Add('>');
}

// A top-level node and everything below it, without recursion.
class TWriter {
public:
  TWriter(TTextOutput& AOut, bool AIndent, std::vector<TTextSpan>* ASpans)
      : FOut(AOut), FIndent(AIndent), FSpans(ASpans) {}

  void Write(const xmlNode* ATop) {
    if (ATop->type != XML_ELEMENT_NODE || !Open(ATop, 0)) AppendLeaf(FOut, ATop);
    while (!FOpen.empty()) {
      TOpenElement& LParent = FOpen.back();
      const xmlNode* LChild = LParent.Next;
      if (!LChild) {
        AppendEndTag(FOut, LParent.Element);
        const xmlNode* LClosed = LParent.Element;
        FOpen.pop_back();
        if (!FOpen.empty()) {
          if (FOpen.back().Indent) AppendLineBreak(FOut, FOpen.back().Level);
          FOpen.back().Next = LClosed->next;
        }
        continue;
      }
      if (IsInline(LChild)) {
        AppendLeaf(FOut, LChild);
        LParent.Empty = false;
        LParent.Next = LChild->next;
        continue;
      }
      const bool LLayout = LParent.Indent;
      const int LLevel = LParent.Level;
      if (LLayout) {
        if (LParent.Empty) AppendLineBreak(FOut, LLevel);
        FOut.AddLiteral("  ");
      }
      LParent.Empty = false;
      // LParent is invalid once an element is opened.
      if (LChild->type == XML_ELEMENT_NODE && Open(LChild, LLevel + 1)) continue;
      AppendLeaf(FOut, LChild);
      if (LLayout) AppendLineBreak(FOut, LLevel);
      FOpen.back().Next = LChild->next;
    }
  }

private:
  struct TOpenElement {
    const xmlNode *Element, *Next;
    int Level;
    bool Indent, Empty;
  };

  // Writes the start tag of an element that has content and opens it, or returns false. An
  // element that holds one text, the usual value, is written whole at once.
  bool Open(const xmlNode* AElement, int ALevel) {
    const xmlNode* LFirst = AElement->children;
    if (!LFirst) return false;
    if (LFirst->type == XML_TEXT_NODE && !LFirst->next) {
      AppendStartTag(FOut, AElement);
      const size_t LStart = FOut.Size();
      AppendEscaped(FOut, LFirst->content, EscapedInText);
      if (FSpans) FSpans->push_back({LFirst, LStart, FOut.Size() - LStart});
      AppendEndTag(FOut, AElement);
      if (!FOpen.empty()) {
        if (FOpen.back().Indent) AppendLineBreak(FOut, FOpen.back().Level);
        FOpen.back().Next = AElement->next;
      }
      return true;
    }
    bool LText = !FIndent;
    for (const xmlNode* LChild = LFirst; LChild && !LText; LChild = LChild->next) LText = IsInline(LChild);
    AppendStartTag(FOut, AElement);
    FOpen.push_back({AElement, LFirst, ALevel, !LText, true});
    return true;
  }

  TTextOutput& FOut;
  const bool FIndent;
  std::vector<TTextSpan>* const FSpans;
  std::vector<TOpenElement> FOpen;
};

void AppendDeclaration(TTextOutput& AOut, const xmlDoc* ADocument) {
  // -1: the document has no declaration.
  if (ADocument->standalone == -1) return;
  AOut.AddLiteral("<?xml version=\"");
  AppendEscaped(AOut, ADocument->version ? ADocument->version : reinterpret_cast<const xmlChar*>("1.0"),
                EscapedInAttribute);
  AOut.Add('"');
  if (ADocument->encoding && IsUnicodeEncodingName(Text(ADocument->encoding))) {
    AOut.AddLiteral(" encoding=\"");
    AppendEscaped(AOut, ADocument->encoding, EscapedInAttribute);
    AOut.Add('"');
  }
  if (ADocument->standalone == 1) AOut.AddLiteral(" standalone=\"yes\"");
  if (ADocument->standalone == 0) AOut.AddLiteral(" standalone=\"no\"");
  AOut.AddLiteral("?>\r\n");
}

std::string Written(const xmlDoc* ADocument, bool AIndent, size_t ASizeHint, std::vector<TTextSpan>* ASpans) {
  TTextOutput LOut(ASizeHint);
  AppendDeclaration(LOut, ADocument);
  TWriter LWriter(LOut, AIndent, ASpans);
  for (const xmlNode* LNode = ADocument->children; LNode; LNode = LNode->next) {
    LWriter.Write(LNode);
    LOut.AddLiteral("\r\n");
  }
  return LOut.Take();
}

}  // namespace

std::string Indented(const xmlDoc* ADocument, size_t ASizeHint) {
  return Written(ADocument, true, ASizeHint, nullptr);
}

std::string Indented(const xmlDoc* ADocument, size_t ASizeHint, std::vector<TTextSpan>& ASpans) {
  ASpans.clear();
  return Written(ADocument, true, ASizeHint, &ASpans);
}

std::string WrittenText(const unsigned char* AText) {
  TTextOutput LOut(0);
  AppendEscaped(LOut, AText, EscapedInText);
  return LOut.Take();
}

size_t WrittenTextLength(std::string_view AText) {
  size_t LLength = AText.size();
  for (const char C : AText) {
    if ((EscapeTable[static_cast<unsigned char>(C)] & EscapedInText) == 0) continue;
    LLength += C == '&' ? 4 : C == '<' || C == '>' ? 3 : 4;  // "&#13;" for a carriage return
  }
  return LLength;
}

std::string Serialised(const xmlDoc* ADocument) {
  return Written(ADocument, false, 0, nullptr);
}

}  // namespace XMLLayout

}  // namespace Configurator::Detail
