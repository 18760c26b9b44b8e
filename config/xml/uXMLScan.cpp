#include "uXMLScan.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Configurator::Detail::XMLScan {

namespace {

// The classes of bytes, looked up in one step: the scan passes every byte of markup.
constexpr unsigned char Blank = 1, NameStart = 2, NameByte = 4;

struct TByteClasses {
  unsigned char Of[256] = {};
  constexpr TByteClasses() {
    for (const char C : {' ', '\t', '\r', '\n'}) Of[static_cast<unsigned char>(C)] = Blank;
    // Bytes of names, as far as a look without decoding can tell: every byte of a multi-byte
    // character counts, the parser judges the character.
    for (int C = 0; C < 256; ++C) {
      const bool LStart = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_' || C == ':' || C >= 0x80;
      if (LStart) Of[C] = NameStart | NameByte;
      if ((C >= '0' && C <= '9') || C == '-' || C == '.') Of[C] = NameByte;
    }
  }
};
constexpr TByteClasses Classes;

bool IsNameStart(unsigned char C) {
  return (Classes.Of[C] & NameStart) != 0;
}

// The first 40 bytes of a name, for a message, cut before a character that they would split.
std::string Shown(std::string_view AName) {
  if (AName.size() <= 40) return std::string(AName);
  size_t LEnd = 40;
  while (LEnd > 0 && (static_cast<unsigned char>(AName[LEnd]) & 0xC0) == 0x80) --LEnd;
  return std::string(AName.substr(0, LEnd)) + "...";
}

class TScanner {
public:
  TScanner(std::string_view AText, size_t AMaxDepth, const std::string& ADepthReason)
      : FText(AText), FMaxDepth(AMaxDepth), FDepthReason(ADepthReason) {}

  TScan Run() {
    const char* const LText = FText.data();
    const size_t LSize = FText.size();
    while (!Done()) {
      const void* LFound = std::memchr(LText + FPos, '<', LSize - FPos);
      const size_t LOpen = LFound ? static_cast<size_t>(static_cast<const char*>(LFound) - LText) : LSize;
      AddReferences(FPos, LOpen);
      if (LOpen == LSize) break;
      FPos = LOpen;
      const unsigned char LNext = At(FPos + 1);
      if (IsNameStart(LNext))
        StartTag();
      else if (LNext == '/')
        EndTag();
      else if (LNext == '?')
        Instruction();
      else if (Starts("<!--"))
        SkipPast("-->", 4);
      else if (Starts("<![CDATA["))
        SkipPast("]]>", 9);
      else if (Starts("<!DOCTYPE"))
        DocumentType();
      else
        ++FPos;
    }
    return std::move(FResult);
  }

private:
  bool Done() const { return FPos >= FText.size() || !FResult.Reason.empty(); }
  unsigned char At(size_t APos) const { return APos < FText.size() ? static_cast<unsigned char>(FText[APos]) : 0; }
  bool Starts(std::string_view APrefix) const { return FText.compare(FPos, APrefix.size(), APrefix) == 0; }

  void Refuse(std::string AReason, size_t AAt) {
    if (!FResult.Reason.empty()) return;
    FResult.Reason = std::move(AReason);
    const auto LEnd = FText.begin() + static_cast<std::ptrdiff_t>(std::min(AAt, FText.size()));
    FResult.Line = 1 + static_cast<long>(std::count(FText.begin(), LEnd, '\n'));
  }

  // Past the next AEnd after AFrom bytes; to the end of the text when none follows, where the
  // parser stops too.
  void SkipPast(std::string_view AEnd, size_t AFrom) {
    const size_t LEnd = FText.find(AEnd, FPos + AFrom);
    FPos = LEnd == std::string_view::npos ? FText.size() : LEnd + AEnd.size();
  }
  void SkipBlanks() {
    const auto* const LText = reinterpret_cast<const unsigned char*>(FText.data());
    const size_t LSize = FText.size();
    while (FPos < LSize && (Classes.Of[LText[FPos]] & Blank) != 0) ++FPos;
  }
  size_t NameEnd(size_t AFrom) const {
    const auto* const LText = reinterpret_cast<const unsigned char*>(FText.data());
    const size_t LSize = FText.size();
    while (AFrom < LSize && (Classes.Of[LText[AFrom]] & NameByte) != 0) ++AFrom;
    return AFrom;
  }

  void AddName(std::string_view AName, size_t AAt) {
    if (AName.empty() || !FResult.Reason.empty()) return;
    // Most names come again soon: those met last are looked up in a few steps, without hashing.
    const size_t LSize = AName.size();
    std::string_view& LRecent = FRecent[(static_cast<size_t>(static_cast<unsigned char>(AName[0])) * 31 +
                                         static_cast<unsigned char>(AName[LSize - 1]) + LSize) %
                                        std::size(FRecent)];
    if (LRecent.size() == LSize && std::memcmp(LRecent.data(), AName.data(), LSize) == 0) return;
    LRecent = AName;
    if (FResult.Names.insert(AName).second && FResult.Names.size() > MaxDistinctNames)
      Refuse("The document holds more than " + std::to_string(MaxDistinctNames) + " distinct names", AAt);
  }
  // The names of entity references in [AFrom, ATo): content or an attribute value.
  void AddReferences(size_t AFrom, size_t ATo) {
    while (FResult.Reason.empty()) {
      const void* LFound = AFrom < ATo ? std::memchr(FText.data() + AFrom, '&', ATo - AFrom) : nullptr;
      if (!LFound) return;
      AFrom = static_cast<size_t>(static_cast<const char*>(LFound) - FText.data()) + 1;
      const size_t LEnd = std::min(NameEnd(AFrom), ATo);
      AddName(FText.substr(AFrom, LEnd - AFrom), AFrom);
      AFrom = LEnd;
    }
  }
  // Every name-like word in [AFrom, ATo): the document type declaration, whose literals may
  // hold markup that the parser reads when an entity is referred to.
  void AddWords(size_t AFrom, size_t ATo) {
    while (AFrom < ATo && FResult.Reason.empty()) {
      if (!IsNameStart(At(AFrom))) {
        ++AFrom;
        continue;
      }
      const size_t LEnd = std::min(NameEnd(AFrom), ATo);
      AddName(FText.substr(AFrom, LEnd - AFrom), AFrom);
      AFrom = LEnd;
    }
  }

  void Instruction() {
    const size_t LStart = FPos + 2;
    AddName(FText.substr(LStart, NameEnd(LStart) - LStart), LStart);
    SkipPast("?>", 2);
  }

  void EndTag() {
    if (!FOpen.empty()) {
      FInScope -= FOpen.back();
      FOpen.pop_back();
    }
    const size_t LEnd = FText.find('>', FPos);
    FPos = LEnd == std::string_view::npos ? FText.size() : LEnd + 1;
  }

  void StartTag() {
    const size_t LNameStart = FPos + 1;
    FPos = NameEnd(LNameStart);
    const std::string_view LName = FText.substr(LNameStart, FPos - LNameStart);
    AddName(LName, LNameStart);
    size_t LAttributes = 0, LNamespaces = 0;
    for (;;) {
      SkipBlanks();
      if (Done()) return;
      const unsigned char C = At(FPos);
      const bool LEmpty = C == '/' && At(FPos + 1) == '>';
      if (C == '>' || LEmpty) {
        FPos += LEmpty ? 2 : 1;
        const size_t LLevel = FOpen.size() + 1;
        if (LLevel > FMaxDepth) return Refuse(FDepthReason, FPos);
        if (FInScope + LNamespaces > MaxNamespacesInScope)
          return Refuse("Element " + Shown(LName) + " is in the scope of more than " +
                            std::to_string(MaxNamespacesInScope) + " namespace declarations",
                        FPos);
        if (!LEmpty) {
          FOpen.push_back(LNamespaces);
          FInScope += LNamespaces;
        }
        return;
      }
      // Anything but an attribute ends the look at this tag: the parser refuses it.
      if (!IsNameStart(C)) return;
      const size_t LAttributeStart = FPos;
      FPos = NameEnd(FPos);
      const std::string_view LAttribute = FText.substr(LAttributeStart, FPos - LAttributeStart);
      AddName(LAttribute, LAttributeStart);
      if (++LAttributes > MaxAttributes)
        return Refuse("Element " + Shown(LName) + " has more than " + std::to_string(MaxAttributes) + " attributes",
                      LAttributeStart);
      const bool LNamespace = LAttribute == "xmlns" || LAttribute.substr(0, 6) == "xmlns:";
      LNamespaces += LNamespace ? 1 : 0;
      SkipBlanks();
      if (At(FPos) != '=') return;
      ++FPos;
      SkipBlanks();
      const char LQuote = static_cast<char>(At(FPos));
      if (LQuote != '"' && LQuote != '\'') return;
      const size_t LValueStart = FPos + 1;
      const size_t LValueEnd = FText.find(LQuote, LValueStart);
      if (LValueEnd == std::string_view::npos) {
        FPos = FText.size();
        return;
      }
      // A namespace name is kept in the same table as the names.
      if (LNamespace) AddName(FText.substr(LValueStart, LValueEnd - LValueStart), LValueStart);
      AddReferences(LValueStart, LValueEnd);
      FPos = LValueEnd + 1;
    }
  }

  // The end of the literal that starts at FPos, its words counted; npos when it does not end.
  size_t SkipLiteral() {
    const size_t LEnd = FText.find(FText[FPos], FPos + 1);
    if (LEnd == std::string_view::npos) return LEnd;
    AddWords(FPos + 1, LEnd);
    return LEnd + 1;
  }

  // The declarations of the internal subset: an entity declaration is noted, and the attribute
  // defaults of each element counted (each default is a literal of an attribute list
  // declaration): the parser gives each element its defaults with the same comparisons as its
  // attributes.
  void DocumentType() {
    FPos += 9;
    bool LInSubset = false;
    std::string_view LListElement;
    bool LInList = false;
    while (!Done()) {
      const unsigned char C = At(FPos);
      if (C == '"' || C == '\'') {
        const size_t LEnd = SkipLiteral();
        if (LEnd == std::string_view::npos) {
          FPos = FText.size();
          return;
        }
        if (LInList && !LListElement.empty()) {
          size_t& LDefaults = FDefaults[LListElement];
          if (++LDefaults > MaxAttributes)
            return Refuse(
                "Element " + Shown(LListElement) + " has more than " + std::to_string(MaxAttributes) + " attributes",
                FPos);
        }
        FPos = LEnd;
      } else if (!LInSubset) {
        if (C == '[') LInSubset = true;
        if (C == '>') {
          ++FPos;
          return;
        }
        if (IsNameStart(C)) {
          const size_t LEnd = NameEnd(FPos);
          AddName(FText.substr(FPos, LEnd - FPos), FPos);
          FPos = LEnd;
        } else {
          ++FPos;
        }
      } else if (C == ']') {
        // The subset ends; the declaration ends with the next ">".
        LInSubset = false;
        ++FPos;
      } else if (Starts("<!--")) {
        SkipPast("-->", 4);
      } else if (Starts("<?")) {
        Instruction();
      } else if (C == '<') {
        LInList = Starts("<!ATTLIST");
        LListElement = {};
        if (Starts("<!ENTITY")) FResult.DeclaresEntities = true;
        ++FPos;
      } else if (C == '>') {
        LInList = false;
        ++FPos;
      } else if (IsNameStart(C)) {
        const size_t LEnd = NameEnd(FPos);
        const std::string_view LWord = FText.substr(FPos, LEnd - FPos);
        AddName(LWord, FPos);
        // The first name of an attribute list declaration (after "!ATTLIST") is its element's.
        if (LInList && LListElement.empty() && LWord != "ATTLIST") LListElement = LWord;
        FPos = LEnd;
      } else {
        ++FPos;
      }
    }
  }

  std::string_view FText;
  size_t FPos = 0;
  const size_t FMaxDepth;
  const std::string& FDepthReason;
  // The namespace declarations of each open element, and their sum.
  std::vector<size_t> FOpen;
  size_t FInScope = 0;
  std::string_view FRecent[64];
  std::unordered_map<std::string_view, size_t> FDefaults;
  TScan FResult;
};

}  // namespace

TScan Scan(std::string_view AText, size_t AMaxDepth, const std::string& ADepthReason) {
  return TScanner(AText, AMaxDepth, ADepthReason).Run();
}

}  // namespace Configurator::Detail::XMLScan
