// The parsers that build the tree of the plainest documents straight from their text, without the
// XML library's parser: the layout that the store writes, and documents of elements and texts
// alone. What they do not take goes to XMLParse::Parse.
#include "uXMLPlainParse.h"

#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "uXMLCodec.h"
#include "uXMLNames.h"
#include "uXMLParse.h"

namespace Configurator::Detail {

namespace XMLParse {

namespace {

bool IsPlainNameStart(unsigned char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_';
}
bool IsPlainNameChar(unsigned char C) {
  return IsPlainNameStart(C) || (C >= '0' && C <= '9') || C == '.' || C == '-';
}
// What the layout writes as it stands, and a parse reads back as the same character.
bool IsPlainTextChar(unsigned char C) {
  return C >= 0x20 && C < 0x7F && C != '&' && C != '<' && C != '>';
}

// A new element named AName, read at line ALine, as the last child of AParent (of the document
// when AParent is null).
xmlNodePtr AppendElement(xmlDocPtr ADocument, xmlNodePtr AParent, std::string_view AName, unsigned long ALine) {
  xmlChar* LOwnName = xmlStrndup(reinterpret_cast<const xmlChar*>(AName.data()), static_cast<int>(AName.size()));
  if (!LOwnName) throw std::bad_alloc();
  // Takes the name, freeing it when it fails.
  const xmlNodePtr LElement = xmlNewDocNodeEatName(ADocument, nullptr, LOwnName, nullptr);
  if (!LElement) throw std::bad_alloc();
  LElement->line = static_cast<unsigned short>(std::min<unsigned long>(ALine, USHRT_MAX));
  AppendNode(AParent ? AParent : reinterpret_cast<xmlNodePtr>(ADocument), LElement);
  return LElement;
}

}  // namespace

void AppendNode(xmlNodePtr AParent, xmlNodePtr AChild) noexcept {
  AChild->parent = AParent;
  if (AParent->last) {
    AParent->last->next = AChild;
    AChild->prev = AParent->last;
  } else {
    AParent->children = AChild;
  }
  AParent->last = AChild;
}

xmlDocPtr ParsePlainLayout(std::string_view AXMLText, std::vector<XMLLayout::TTextSpan>& ASpans) {
  InitialiseLibrary();
  ASpans.clear();
  const size_t LSize = AXMLText.size();
  // Refused by the parser, with its error.
  if (LSize > static_cast<size_t>(INT_MAX)) return nullptr;
  size_t LPos = 0;
  const auto At = [&](size_t APos) -> unsigned char {
    return APos < LSize ? static_cast<unsigned char>(AXMLText[APos]) : 0;
  };
  const auto Skip = [&](std::string_view ALiteral) {
    if (AXMLText.substr(LPos, ALiteral.size()) != ALiteral) return false;
    LPos += ALiteral.size();
    return true;
  };
  unsigned long LLine = 1;
  // A line break and the indentation of a line at ALevel (2 ALevel blanks).
  const auto SkipLine = [&](size_t ALevel) {
    if (!Skip("\r\n")) return false;
    ++LLine;
    for (size_t I = 0; I < 2 * ALevel; ++I, ++LPos)
      if (At(LPos) != ' ') return false;
    return true;
  };
  struct TOpen {
    xmlNodePtr Element;
    std::string_view Name;
  };
  std::vector<TOpen> LOpen;
  const auto SkipEndTag = [&](std::string_view AName) {
    if (!Skip("</") || !Skip(AName) || At(LPos) != '>') return false;
    ++LPos;
    return true;
  };

  TDocumentOwner LDocument(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!LDocument) throw std::bad_alloc();
  const xmlDocPtr LResult = LDocument.get();
  // Each round reads one element, at the "<" of its start tag, and the end tags that follow it.
  for (;;) {
    if (At(LPos) != '<' || !IsPlainNameStart(At(LPos + 1))) return nullptr;
    const size_t LNameStart = ++LPos;
    while (IsPlainNameChar(At(LPos))) ++LPos;
    const std::string_view LName = AXMLText.substr(LNameStart, LPos - LNameStart);
    if (LName.size() > MaxNameLength || LOpen.size() >= static_cast<size_t>(MaxElementDepth)) return nullptr;
    const xmlNodePtr LElement = AppendElement(LResult, LOpen.empty() ? nullptr : LOpen.back().Element, LName, LLine);
    if (!Skip("/>")) {
      if (At(LPos++) != '>') return nullptr;
      if (At(LPos) == '\r') {
        // Child elements, each on a line of its own.
        LOpen.push_back({LElement, LName});
        if (!SkipLine(LOpen.size())) return nullptr;
        continue;
      }
      const size_t LTextStart = LPos;
      while (IsPlainTextChar(At(LPos))) ++LPos;
      const size_t LLength = LPos - LTextStart;
      if (LLength == 0 || LLength > MaxWrittenTextLength) return nullptr;
      const xmlNodePtr LText = xmlNewDocTextLen(LResult, reinterpret_cast<const xmlChar*>(AXMLText.data() + LTextStart),
                                                static_cast<int>(LLength));
      if (!LText) throw std::bad_alloc();
      AppendNode(LElement, LText);
      ASpans.push_back({LText, LTextStart, LLength});
      if (!SkipEndTag(LName)) return nullptr;
    }
    // The element is complete: then comes its next sibling, or its parent's end tag.
    for (;;) {
      if (LOpen.empty()) {
        if (!Skip("\r\n") || LPos != LSize) return nullptr;
        return LDocument.release();
      }
      if (!SkipLine(LOpen.size() - 1)) return nullptr;
      if (Skip("  ")) break;
      if (!SkipEndTag(LOpen.back().Name)) return nullptr;
      LOpen.pop_back();
    }
  }
}

namespace {

bool IsXMLChar(char32_t C) {
  return C == 0x09 || C == 0x0A || C == 0x0D || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD) ||
         (C >= 0x10000 && C <= 0x10FFFF);
}

bool IsAsciiNameByte(unsigned char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_' || (C >= '0' && C <= '9') || C == '.' || C == '-';
}

// The character of a character reference or predefined entity reference at APos (at its "&"),
// appended to AText; the position after its ";", or npos when there is none such.
size_t AppendReference(std::string_view AXMLText, size_t APos, std::string& AText) {
  const size_t LEnd = AXMLText.find(';', APos);
  if (LEnd == std::string_view::npos || LEnd - APos > 12) return std::string_view::npos;
  const std::string_view LName = AXMLText.substr(APos + 1, LEnd - APos - 1);
  static constexpr std::pair<std::string_view, char> Predefined[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [LEntity, LChar] : Predefined)
    if (LName == LEntity) {
      AText += LChar;
      return LEnd + 1;
    }
  if (LName.size() < 2 || LName[0] != '#') return std::string_view::npos;
  const bool LHex = LName[1] == 'x';
  const std::string_view LDigits = LName.substr(LHex ? 2 : 1);
  if (LDigits.empty()) return std::string_view::npos;
  char32_t LCode = 0;
  for (const char C : LDigits) {
    int LDigit = -1;
    if (C >= '0' && C <= '9') LDigit = C - '0';
    if (LHex && C >= 'a' && C <= 'f') LDigit = C - 'a' + 10;
    if (LHex && C >= 'A' && C <= 'F') LDigit = C - 'A' + 10;
    if (LDigit < 0 || LCode > 0x10FFFF) return std::string_view::npos;
    LCode = LCode * (LHex ? 16 : 10) + static_cast<char32_t>(LDigit);
  }
  if (!IsXMLChar(LCode)) return std::string_view::npos;
  XMLCodec::AppendUtf8(AText, LCode);
  return LEnd + 1;
}

}  // namespace

xmlDocPtr ParseSimple(std::string_view AXMLText) {
  InitialiseLibrary();
  const size_t LSize = AXMLText.size();
  if (LSize > static_cast<size_t>(INT_MAX)) return nullptr;
  const auto* const LBytes = reinterpret_cast<const unsigned char*>(AXMLText.data());
  size_t LPos = 0;
  // Lines as the parser counts them: CR LF, CR and LF each end one.
  unsigned long LLine = 1;
  const auto LineBreakAt = [&](size_t APos) -> size_t {
    if (LBytes[APos] == '\n') return 1;
    if (LBytes[APos] != '\r') return 0;
    return APos + 1 < LSize && LBytes[APos + 1] == '\n' ? 2 : 1;
  };
  const auto SkipBlanks = [&] {
    while (LPos < LSize) {
      if (const size_t LBreak = LineBreakAt(LPos)) {
        ++LLine;
        LPos += LBreak;
      } else if (LBytes[LPos] == ' ' || LBytes[LPos] == '\t') {
        ++LPos;
      } else {
        break;
      }
    }
  };
  const auto NameEnd = [&](size_t APos) {
    while (APos < LSize && (IsAsciiNameByte(LBytes[APos]) || LBytes[APos] >= 0x80)) ++APos;
    return APos;
  };

  TDocumentOwner LDocument(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!LDocument) throw std::bad_alloc();
  const xmlDocPtr LResult = LDocument.get();
  struct TOpen {
    xmlNodePtr Element;
    std::string_view Name;
  };
  std::vector<TOpen> LOpen;
  bool LRootDone = false;
  // The text that is being read: character data with its line breaks as the parser reads them
  // (LF), and its references.
  std::string LText;
  const auto FlushText = [&] {
    if (LText.empty()) return;
    const xmlNodePtr LNode =
        xmlNewDocTextLen(LResult, reinterpret_cast<const xmlChar*>(LText.data()), static_cast<int>(LText.size()));
    if (!LNode) throw std::bad_alloc();
    AppendNode(LOpen.back().Element, LNode);
    LText.clear();
  };

  SkipBlanks();
  for (;;) {
    if (LRootDone) {
      SkipBlanks();
      if (LPos != LSize) return nullptr;
      NormaliseTexts(reinterpret_cast<xmlNodePtr>(LResult));
      return LDocument.release();
    }
    if (LPos >= LSize) return nullptr;
    const unsigned char C = LBytes[LPos];
    if (C == '<') {
      if (!LOpen.empty()) FlushText();
      if (LPos + 1 < LSize && LBytes[LPos + 1] == '/') {
        if (LOpen.empty()) return nullptr;
        const std::string_view LName = LOpen.back().Name;
        if (AXMLText.compare(LPos + 2, LName.size(), LName) != 0 || NameEnd(LPos + 2) != LPos + 2 + LName.size())
          return nullptr;
        LPos += 2 + LName.size();
        SkipBlanks();
        if (LPos >= LSize || LBytes[LPos] != '>') return nullptr;
        ++LPos;
        LOpen.pop_back();
        LRootDone = LOpen.empty();
        continue;
      }
      const size_t LNameStart = LPos + 1;
      LPos = NameEnd(LNameStart);
      const std::string_view LName = AXMLText.substr(LNameStart, LPos - LNameStart);
      if (LName.empty() || LName.size() > MaxNameLength || LOpen.size() >= static_cast<size_t>(MaxElementDepth))
        return nullptr;
      const unsigned char LFirst = LBytes[LNameStart];
      if ((LFirst >= '0' && LFirst <= '9') || LFirst == '.' || LFirst == '-') return nullptr;
      if (LName.find(':') != std::string_view::npos) return nullptr;
      bool LAscii = true;
      for (const char LByte : LName) LAscii = LAscii && static_cast<unsigned char>(LByte) < 0x80;
      if (!LAscii && !IsValidXMLName(LName)) return nullptr;
      SkipBlanks();
      const bool LEmpty = LPos + 1 < LSize && LBytes[LPos] == '/' && LBytes[LPos + 1] == '>';
      if (!LEmpty && (LPos >= LSize || LBytes[LPos] != '>')) return nullptr;
      LPos += LEmpty ? 2 : 1;
      const xmlNodePtr LElement = AppendElement(LResult, LOpen.empty() ? nullptr : LOpen.back().Element, LName, LLine);
      if (LEmpty)
        LRootDone = LOpen.empty();
      else
        LOpen.push_back({LElement, LName});
      continue;
    }
    if (LOpen.empty()) return nullptr;
    if (C == '&') {
      LPos = AppendReference(AXMLText, LPos, LText);
      if (LPos == std::string_view::npos) return nullptr;
      continue;
    }
    // Character data up to the next markup.
    size_t LRun = LPos;
    while (LPos < LSize) {
      const unsigned char LByte = LBytes[LPos];
      if (LByte == '<' || LByte == '&') break;
      if (LByte >= 0x20 && LByte < 0x80) {
        if (LByte == '>' && LPos >= 2 && LBytes[LPos - 1] == ']' && LBytes[LPos - 2] == ']') return nullptr;
        ++LPos;
      } else if (LByte == '\t') {
        ++LPos;
      } else if (const size_t LBreak = LineBreakAt(LPos)) {
        LText.append(AXMLText.substr(LRun, LPos - LRun));
        LText += '\n';
        ++LLine;
        LPos += LBreak;
        LRun = LPos;
      } else {
        char32_t LCode = 0;
        const size_t LLength = LByte >= 0x80 ? XMLCodec::DecodeUtf8(AXMLText, LPos, LCode) : 0;
        if (LLength == 0 || !IsXMLChar(LCode)) return nullptr;
        LPos += LLength;
      }
    }
    LText.append(AXMLText.substr(LRun, LPos - LRun));
  }
}

}  // namespace XMLParse

}  // namespace Configurator::Detail
