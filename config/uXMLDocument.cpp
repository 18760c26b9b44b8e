/*
 * Loads XML with pugixml, lets callers walk and change the tree through light node handles, and
 * writes it back raw or indented. Names and texts cross between the code page and the document's
 * UTF-8 on the way in and out; a byte that makes no acceptable character travels as one character
 * from U+F700 to U+F7FF and becomes that byte again on reading. A load builds a new tree and swaps
 * it in after parsing has succeeded, which ends the life of the handles into the old one. The code
 * page setting is shared by the whole process and looked up at each conversion.
 */
#include "uXMLDocument.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "uPlatform.h"

namespace {

// ---------------------------------------------------------------------------------------------
// UTF-8

constexpr char32_t EscapeBase = 0xF700;  // U+F700 + byte: a raw byte of a store text

// Decodes one well-formed UTF-8 sequence (no overlong forms, no surrogates, nothing beyond
// U+10FFFF) and returns its length, or 0 when AText does not start with one.
size_t DecodeUtf8(std::string_view AText, size_t APos, char32_t& ACode) {
  const auto LByte = [&](size_t AIndex) { return static_cast<unsigned char>(AText[APos + AIndex]); };
  const size_t LLeft = AText.size() - APos;
  // Read before any length check, so APos must lie inside AText; the callers loop while the
  // position is below the size.
  const unsigned char L0 = LByte(0);
  if (L0 < 0x80) {
    ACode = L0;
    return 1;
  }
  size_t LLength;
  // The bounds apply to the second byte alone, where overlong forms, surrogates and codes above
  // U+10FFFF show themselves. E0 80 80 fails because 80 is below A0, and ED A0 80, which would be
  // U+D800, fails because A0 is above 9F.
  unsigned char LMin = 0x80, LMax = 0xBF;
  // C0 and C1 are left out: they could begin nothing but overlong forms of ASCII.
  if (L0 >= 0xC2 && L0 <= 0xDF) {
    LLength = 2;
    ACode = L0 & 0x1F;
  } else if (L0 >= 0xE0 && L0 <= 0xEF) {
    LLength = 3;
    ACode = L0 & 0x0F;
    if (L0 == 0xE0) LMin = 0xA0;
    if (L0 == 0xED) LMax = 0x9F;
  } else if (L0 >= 0xF0 && L0 <= 0xF4) {
    LLength = 4;
    ACode = L0 & 0x07;
    if (L0 == 0xF0) LMin = 0x90;
    if (L0 == 0xF4) LMax = 0x8F;
  } else {
    return 0;
  }
  if (LLeft < LLength) return 0;
  for (size_t I = 1; I < LLength; ++I) {
    const unsigned char LNext = LByte(I);
    if (LNext < (I == 1 ? LMin : 0x80) || LNext > (I == 1 ? LMax : 0xBF)) return 0;
    // Six more bits per byte: C3 A9 starts with 3 and gives (3 << 6) | 0x29 = U+00E9. After a
    // return of 0 ACode may hold a partial value, so callers test the length first.
    ACode = (ACode << 6) | (LNext & 0x3F);
  }
  return LLength;
}

// Checks no range: a surrogate or a code beyond U+10FFFF would be encoded as it comes, so callers
// replace those beforehand.
void AppendUtf8(std::string& AText, char32_t ACode) {
  if (ACode < 0x80) {
    AText += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    AText += static_cast<char>(0xC0 | (ACode >> 6));
    AText += static_cast<char>(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    AText += static_cast<char>(0xE0 | (ACode >> 12));
    AText += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AText += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    AText += static_cast<char>(0xF0 | (ACode >> 18));
    AText += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    AText += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AText += static_cast<char>(0x80 | (ACode & 0x3F));
  }
}

// An escape takes three bytes in the document: byte 0x80 becomes U+F780, stored as EF 9E 80.
void AppendEscape(std::string& AText, unsigned char AByte) {
  AppendUtf8(AText, EscapeBase + AByte);
}

bool IsEscape(char32_t ACode) {
  return ACode >= EscapeBase && ACode <= EscapeBase + 0xFF;
}

// A character that a store text cannot keep as itself in the document.
bool NeedsEscape(char32_t ACode) {
  // Carriage return counts as lost because the parser turns line ends into line feeds. Genuine
  // characters of the escape range are escaped too, or they would read back as one byte: U+F741
  // goes in as the three escapes of EF, 9D and 81 and comes out as those bytes.
  return (ACode < 0x20 && ACode != 0x09 && ACode != 0x0A) || IsEscape(ACode) || ACode == 0xFFFE || ACode == 0xFFFF;
}

// Every character of AUtf8 (well-formed) may stand in the document as it is.
bool AllCharactersKept(std::string_view AUtf8) {
  char32_t LCode;
  for (size_t LPos = 0; LPos < AUtf8.size();) {
    const size_t LLength = DecodeUtf8(AUtf8, LPos, LCode);
    if (LLength == 0 || NeedsEscape(LCode)) return false;
    LPos += LLength;
  }
  return true;
}

// Folds ASCII letters alone and does not depend on the locale; other bytes must be equal.
bool SameTextIgnoringCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           const auto LLower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
           return LLower(X) == LLower(Y);
         });
}

// ---------------------------------------------------------------------------------------------
// The code page

std::optional<std::string>& CodePageOverride() {
  // No value means that the locale's code page applies. As a static inside the function it is
  // constructed at the first call, whatever the order in which other statics start.
  static std::optional<std::string> LOverride;
  return LOverride;
}

// Asks a locale object made from the environment, so the result does not depend on whether the
// program has called setlocale, and the program's own locale stays untouched. When no locale can
// be made, the name stays UTF-8.
std::string LocaleCodePage() {
  std::string LName = "UTF-8";
  if (locale_t LLocale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    // Copied into LName before freelocale, because the returned text may belong to the locale
    // object.
    if (const char* LCodeSet = ::nl_langinfo_l(CODESET, LLocale); LCodeSet && *LCodeSet) LName = LCodeSet;
    ::freelocale(LLocale);
  }
  // Plain ASCII says nothing about the upper half; what programs hold there today is UTF-8.
  for (const char* LAscii : {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "646"})
    if (SameTextIgnoringCase(LName, LAscii)) return "UTF-8";
  return LName;
}

bool IsUtf8Name(std::string_view AName) {
  return SameTextIgnoringCase(AName, "UTF-8") || SameTextIgnoringCase(AName, "UTF8");
}

// Owns one iconv descriptor, hence no copies: two owners would close it twice. Convert may be
// called only when Valid, and it resets the shift state first so that one failed piece does not
// colour the next.
class TConverter {
public:
  TConverter(const std::string& ATo, const std::string& AFrom) : FHandle(::iconv_open(ATo.c_str(), AFrom.c_str())) {}
  ~TConverter() {
    if (Valid()) ::iconv_close(FHandle);
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;
  // iconv_open reports failure with the value -1, not with a null handle.
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

  // Converts exactly AInput; false when it is not one complete, valid piece of the source.
  bool Convert(std::string_view AInput, std::string& AOutput) {
    ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    // Enough for the single characters that the callers pass; output that does not fit makes iconv
    // fail, and Convert then returns false.
    char LBuffer[64];
    char* LIn = const_cast<char*>(AInput.data());
    size_t LInLeft = AInput.size();
    char* LOut = LBuffer;
    size_t LOutLeft = sizeof LBuffer;
    // A positive result counts characters that iconv converted irreversibly. It is accepted here,
    // which is why ConvertedToDocument checks the way back itself.
    if (::iconv(FHandle, &LIn, &LInLeft, &LOut, &LOutLeft) == static_cast<size_t>(-1) || LInLeft != 0) return false;
    // Flushes what a stateful encoding must append to return to its initial shift state; without
    // this the piece would be incomplete on its own.
    if (::iconv(FHandle, nullptr, nullptr, &LOut, &LOutLeft) == static_cast<size_t>(-1)) return false;
    AOutput.assign(LBuffer, static_cast<size_t>(LOut - LBuffer));
    return true;
  }

private:
  iconv_t FHandle;
};

// The longest piece that ConvertedToDocument tries before it gives up on a character and escapes
// its first byte.
constexpr size_t MaxCharacterBytes = 8;

// Keeps good characters and escapes the rest byte by byte: after a bad byte, decoding resumes at
// the very next one. The bytes 61 FF 62 become "a", U+F7FF, "b".
std::string Utf8ToDocument(std::string_view AText) {
  std::string LResult;
  LResult.reserve(AText.size());
  char32_t LCode;
  for (size_t LPos = 0; LPos < AText.size();) {
    const size_t LLength = DecodeUtf8(AText, LPos, LCode);
    if (LLength == 0 || NeedsEscape(LCode)) {
      AppendEscape(LResult, static_cast<unsigned char>(AText[LPos]));
      ++LPos;
    } else {
      LResult.append(AText.substr(LPos, LLength));
      LPos += LLength;
    }
  }
  return LResult;
}

// One character at a time, so that every byte that does not make a character that the document
// may hold, or whose character would not convert back to the same bytes, is kept as an escape.
std::string ConvertedToDocument(std::string_view AText, const std::string& ACodePage) {
  // iconv_open takes the target first, so LConverter leads into the document and LBack out of it.
  TConverter LConverter("UTF-8", ACodePage), LBack(ACodePage, "UTF-8");
  // A code page that iconv does not know is treated as UTF-8 here, so the bytes are still kept, as
  // characters or as escapes.
  if (!LConverter.Valid() || !LBack.Valid()) return Utf8ToDocument(AText);
  std::string LResult, LCharacter, LBytes;
  for (size_t LPos = 0; LPos < AText.size();) {
    size_t LTaken = 0;
    // Finds the character's length by trying 1, 2, 3 bytes and so on: the lead byte of a two-byte
    // character alone gives EINVAL, and with its second byte it converts.
    for (size_t LLength = 1; LLength <= std::min(MaxCharacterBytes, AText.size() - LPos); ++LLength) {
      if (LConverter.Convert(AText.substr(LPos, LLength), LCharacter)) {
        // Both tests must hold before the piece is taken. In ISO-8859-1 the byte E9 becomes U+00E9
        // and returns as E9, so it stays a character; 01 converts as well but may not stand in the
        // document, so LTaken remains 0.
        if (AllCharactersKept(LCharacter) && LBack.Convert(LCharacter, LBytes) && LBytes == AText.substr(LPos, LLength))
          LTaken = LLength;
        break;
      }
      if (errno != EINVAL) break;  // EINVAL: an incomplete character, try one byte more
    }
    // Only the first byte is escaped, even when a longer piece was tried; the bytes behind it get
    // their own attempt.
    if (LTaken == 0) {
      AppendEscape(LResult, static_cast<unsigned char>(AText[LPos]));
      ++LPos;
    } else {
      LResult += LCharacter;
      LPos += LTaken;
    }
  }
  return LResult;
}

// The way back for code pages other than UTF-8. What the code page cannot express, and a byte that
// starts no character, become a question mark.
std::string ConvertedFromDocument(std::string_view AText, const std::string& ACodePage) {
  TConverter LConverter(ACodePage, "UTF-8");
  std::string LResult, LCharacter;
  char32_t LCode;
  for (size_t LPos = 0; LPos < AText.size();) {
    const size_t LLength = DecodeUtf8(AText, LPos, LCode);
    if (LLength == 0) {
      LResult += '?';
      ++LPos;
      continue;
    }
    // Tested before any conversion: an escape stands for a byte that already is in the code page,
    // so it must bypass iconv.
    if (IsEscape(LCode))
      LResult += static_cast<char>(LCode - EscapeBase);
    else if (LConverter.Valid() && LConverter.Convert(AText.substr(LPos, LLength), LCharacter))
      LResult += LCharacter;
    else
      LResult += '?';
    LPos += LLength;
  }
  return LResult;
}

// ---------------------------------------------------------------------------------------------
// Names

bool IsNameStartChar(char32_t C) {
  // The name start characters of XML 1.0. No range here or in IsNameChar reaches U+F700 to U+F7FF,
  // so a name with an escaped byte in it is not valid.
  return C == ':' || (C >= 'A' && C <= 'Z') || C == '_' || (C >= 'a' && C <= 'z') || (C >= 0xC0 && C <= 0xD6) ||
         (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) || (C >= 0x370 && C <= 0x37D) ||
         (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) || (C >= 0x2070 && C <= 0x218F) ||
         (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) || (C >= 0xF900 && C <= 0xFDCF) ||
         (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
}

// Digits, "-" and "." are allowed inside a name but not at its start: "a1" is a name, "1a" is not.
bool IsNameChar(char32_t C) {
  return IsNameStartChar(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 ||
         (C >= 0x300 && C <= 0x36F) || (C >= 0x203F && C <= 0x2040);
}

// ---------------------------------------------------------------------------------------------
// Parsing

constexpr unsigned ParseOptions = pugi::parse_full | pugi::parse_ws_pcdata_single;

// Indentation grows with the square of the depth; deeper trees than this are no configuration.
constexpr int MaxElementDepth = 256;

// The source as the parser saw it, so that its offset can be turned into a line.
std::string ParsedText(std::string_view ASource, pugi::xml_encoding AEncoding) {
  // pugixml counts error offsets in its own UTF-8 copy, not in the source bytes, so sources in
  // other encodings are converted here before lines are counted. An incomplete unit at the end is
  // ignored, and a code that is no character becomes U+FFFD.
  std::string LResult;
  // Goes through unsigned char so that bytes from 0x80 up are not sign-extended, and widens to an
  // unsigned 32-bit type so that a shift by 24 cannot overflow.
  const auto LByte = [&](size_t AIndex) { return static_cast<char32_t>(static_cast<unsigned char>(ASource[AIndex])); };
  switch (AEncoding) {
    case pugi::encoding_latin1:
      for (size_t I = 0; I < ASource.size(); ++I) AppendUtf8(LResult, LByte(I));
      return LResult;
    case pugi::encoding_utf16_le:
    case pugi::encoding_utf16_be: {
      const bool LLittle = AEncoding == pugi::encoding_utf16_le;
      const auto LUnit = [&](size_t I) {
        return LLittle ? LByte(I) | LByte(I + 1) << 8 : LByte(I) << 8 | LByte(I + 1);
      };
      for (size_t I = 0; I + 1 < ASource.size(); I += 2) {
        char32_t LCode = LUnit(I);
        // Joins a surrogate pair if both halves are there: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600. The extra step of 2 then skips the low half.
        if (LCode >= 0xD800 && LCode <= 0xDBFF && I + 3 < ASource.size()) {
          const char32_t LLow = LUnit(I + 2);
          if (LLow >= 0xDC00 && LLow <= 0xDFFF) {
            LCode = 0x10000 + ((LCode - 0xD800) << 10) + (LLow - 0xDC00);
            I += 2;
          }
        }
        AppendUtf8(LResult, LCode >= 0xD800 && LCode <= 0xDFFF ? 0xFFFD : LCode);
      }
      return LResult;
    }
    case pugi::encoding_utf32_le:
    case pugi::encoding_utf32_be: {
      const bool LLittle = AEncoding == pugi::encoding_utf32_le;
      for (size_t I = 0; I + 3 < ASource.size(); I += 4) {
        const char32_t LCode = LLittle ? LByte(I) | LByte(I + 1) << 8 | LByte(I + 2) << 16 | LByte(I + 3) << 24
                                       : LByte(I) << 24 | LByte(I + 1) << 16 | LByte(I + 2) << 8 | LByte(I + 3);
        AppendUtf8(LResult, LCode > 0x10FFFF || (LCode >= 0xD800 && LCode <= 0xDFFF) ? 0xFFFD : LCode);
      }
      return LResult;
    }
    default:
      return std::string(ASource);
  }
}

// Builds the reason, the line number and the start of that line. The offset is first clamped to
// the text, since the line count indexes with it.
std::string ParseErrorMessage(const std::string& AReason, ptrdiff_t AOffset, pugi::xml_encoding AEncoding,
                              std::string_view ASource) {
  const std::string LText = ParsedText(ASource, AEncoding);
  const size_t LOffset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(AOffset, 0)), LText.size());
  size_t LLine = 1, LLineStart = 0;
  for (size_t I = 0; I < LOffset; ++I) {
    if (LText[I] == '\r' || LText[I] == '\n') {
      if (LText[I] == '\r' && I + 1 < LText.size() && LText[I + 1] == '\n') ++I;
      ++LLine;
      LLineStart = I + 1;
    }
  }
  if (LLine == 1 && LText.compare(0, 3, "\xEF\xBB\xBF") == 0) LLineStart = 3;
  LLineStart = std::min(LLineStart, LText.size());
  // The first 40 characters of the line; a byte that starts no character counts as one.
  size_t LEnd = LLineStart;
  char32_t LCode;
  for (int LCount = 0; LCount < 40 && LEnd < LText.size() && LText[LEnd] != '\r' && LText[LEnd] != '\n'; ++LCount) {
    const size_t LLength = DecodeUtf8(LText, LEnd, LCode);
    LEnd += LLength == 0 ? 1 : LLength;
  }
  return AReason + "\r\nLine: " + std::to_string(LLine) + "\r\n" +
         DocumentToCodePage(std::string_view(LText).substr(LLineStart, LEnd - LLineStart));
}

// The first element nested more deeply than MaxElementDepth, or a null node. Walked without
// recursion, since the parser accepts any depth.
pugi::xml_node TooDeepElement(const pugi::xml_document& ADocument) {
  // Top-level nodes are at level 1. The walk goes down to the first child, else on to the next
  // sibling, else up, so it meets nodes in document order.
  pugi::xml_node LNode = ADocument.first_child();
  int LLevel = 1;
  while (LNode) {
    // Only elements are held to the limit: a text or comment inside an element at level 256 is at
    // level 257 and passes.
    if (LNode.type() == pugi::node_element && LLevel > MaxElementDepth) return LNode;
    if (LNode.first_child()) {
      LNode = LNode.first_child();
      ++LLevel;
      continue;
    }
    // Climbs until a node with a next sibling turns up. From the last top-level node it reaches
    // the document node and then a null node, which ends both loops.
    while (LNode && !LNode.next_sibling()) {
      LNode = LNode.parent();
      --LLevel;
    }
    if (LNode) LNode = LNode.next_sibling();
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// The indented text, written straight from the tree. It is byte for byte what the layout by
// copying (each node copied into a new document with layout texts around it, which is then
// serialised) gives, without building that second tree: the escapes and forms below are those of
// pugixml's serialisation in its raw format.

enum : unsigned char { EscapedInText = 1, EscapedInAttribute = 2 };

// Texts escape the controls other than tab, line feed and carriage return, and & < >; attribute
// values escape every control, and & < ".
constexpr std::array<unsigned char, 256> EscapeTable = [] {
  // Each entry is a bit set, so one test with the wanted kind decides: ">" holds 1, and 1 & 2 is
  // 0, so attributes keep it. Bytes from 0x80 up hold 0 and UTF-8 sequences pass through whole.
  std::array<unsigned char, 256> LTable{};
  for (int C = 0; C < 32; ++C)
    LTable[C] = C == '\t' || C == '\n' || C == '\r' ? EscapedInAttribute : EscapedInText | EscapedInAttribute;
  LTable['&'] = LTable['<'] = EscapedInText | EscapedInAttribute;
  LTable['>'] = EscapedInText;
  LTable['"'] = EscapedInAttribute;
  return LTable;
}();

// The output of the layout: mostly short pieces, added through a raw pointer into a buffer that
// grows by doubling.
class TTextOutput {
public:
  explicit TTextOutput(size_t ACapacity) { FText.resize(std::max<size_t>(ACapacity, 256)); }
  void Add(char AChar) {
    Room(1);
    FText[FSize++] = AChar;
  }
  // AText must not point into this output's own buffer, because making room may move it.
  void Add(const char* AText, size_t ALength) {
    Room(ALength);
    std::memcpy(FText.data() + FSize, AText, ALength);
    FSize += ALength;
  }
  template <size_t N>
  void AddLiteral(const char (&ALiteral)[N]) {
    Add(ALiteral, N - 1);
  }
  void AddText(const char* AText) { Add(AText, std::strlen(AText)); }
  void AddBlanks(size_t ACount) {
    Room(ACount);
    std::memset(FText.data() + FSize, ' ', ACount);
    FSize += ACount;
  }
  // Cuts off the unused room and gives the buffer away, so it belongs at the very end; nothing may
  // be added afterwards.
  std::string Take() {
    FText.resize(FSize);
    return std::move(FText);
  }

private:
  void Room(size_t ALength) {
    // With 250 of 256 bytes used, 10 more double the buffer to 512, while 1000 more take it
    // straight to 1250.
    if (FSize + ALength > FText.size()) FText.resize(std::max(2 * FText.size(), FSize + ALength));
  }

  // The length of FText is the room available; FSize counts the bytes written, and what lies
  // behind them is filler.
  std::string FText;
  size_t FSize = 0;
};

// Copies unescaped stretches in one piece and breaks them only at a byte to escape: "a<b" is added
// as "a", the entity and "b". AText must end in a NUL.
void AppendEscaped(TTextOutput& AOut, const char* AText, unsigned char AKind) {
  const char* LRun = AText;
  const char* LPos = AText;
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
      default:  // a control character, always with two digits
        // C is below 32 here, so two digits are enough: 7 gives "07" and 31 gives "31".
        AOut.AddLiteral("&#");
        AOut.Add(static_cast<char>('0' + C / 10));
        AOut.Add(static_cast<char>('0' + C % 10));
        AOut.Add(';');
    }
  }
  AOut.Add(LRun, static_cast<size_t>(LPos - LRun));
}

void AppendAttributes(TTextOutput& AOut, pugi::xml_node ANode) {
  for (pugi::xml_attribute LAttribute = ANode.first_attribute(); LAttribute; LAttribute = LAttribute.next_attribute()) {
    AOut.Add(' ');
    AOut.AddText(LAttribute.name());
    AOut.AddLiteral("=\"");
    AppendEscaped(AOut, LAttribute.value(), EscapedInAttribute);
    AOut.Add('"');
  }
}

// "<![CDATA[" ... "]]>", split before the ">" of every "]]>" that the value holds.
void AppendCData(TTextOutput& AOut, const char* AValue) {
  // For the value a]]>b the first section holds a]] and the second >b, so neither contains the
  // terminator. The loop tests at its end, so an empty value still gets its one empty section.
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

// A comment cannot hold "--" or end in "-": a blank follows every such "-".
void AppendComment(TTextOutput& AOut, const char* AValue) {
  AOut.AddLiteral("<!--");
  for (const char* LPos = AValue; *LPos; ++LPos) {
    AOut.Add(*LPos);
    // "a--b" becomes "a- -b" and "a-" becomes "a- ": looking one byte ahead covers both the
    // doubled and the final hyphen.
    if (LPos[0] == '-' && (LPos[1] == '-' || LPos[1] == 0)) AOut.Add(' ');
  }
  AOut.AddLiteral("-->");
}

// An instruction's value cannot hold "?>": it becomes "? >".
void AppendInstruction(TTextOutput& AOut, pugi::xml_node ANode) {
  AOut.AddLiteral("<?");
  AOut.AddText(ANode.name());
  const char* LValue = ANode.value();
  if (*LValue) {
    AOut.Add(' ');
    for (const char* LPos = LValue; *LPos; ++LPos) {
      AOut.Add(*LPos);
      if (LPos[0] == '?' && LPos[1] == '>') AOut.Add(' ');
    }
  }
  AOut.AddLiteral("?>");
}

// Any node but an element with children, as the serialisation writes it.
void AppendLeaf(TTextOutput& AOut, pugi::xml_node ANode) {
  // Elements arrive here when Open has refused them: they have no children, or only texts that are
  // not written, and so take the self-closing form.
  switch (ANode.type()) {
    case pugi::node_element:
      AOut.Add('<');
      AOut.AddText(ANode.name());
      AppendAttributes(AOut, ANode);
      AOut.AddLiteral("/>");
      break;
    case pugi::node_pcdata:
      AppendEscaped(AOut, ANode.value(), EscapedInText);
      break;
    case pugi::node_cdata:
      AppendCData(AOut, ANode.value());
      break;
    case pugi::node_comment:
      AppendComment(AOut, ANode.value());
      break;
    case pugi::node_pi:
      AppendInstruction(AOut, ANode);
      break;
    case pugi::node_declaration:
      AOut.AddLiteral("<?");
      AOut.AddText(ANode.name());
      AppendAttributes(AOut, ANode);
      AOut.AddLiteral("?>");
      break;
    case pugi::node_doctype:
      AOut.AddLiteral("<!DOCTYPE");
      // The value is written unescaped, since quotes and angle brackets are part of a document
      // type's own syntax.
      if (*ANode.value()) {
        AOut.Add(' ');
        AOut.AddText(ANode.value());
      }
      AOut.Add('>');
      break;
    default:
      break;
  }
}

// Neighbouring texts, from AFirst to Last, and whether they are written. As they stand, each is
// written. As a parse of the serialisation gives them, they are one text, none when it is empty,
// and none when it is made only of blanks (space, tab, CR, LF: the whitespace of the parser) and
// is not all that its element holds. A parsed tree has no such texts; a tree that the store
// changed has them where it emptied a text, appended an element beside blanks or removed the
// element between two texts.
struct TTextRun {
  pugi::xml_node Last;
  bool Kept;
};

// AFirst must be the first text of its run, because its previous sibling helps to decide whether
// the run is all that the element holds. Callers continue behind Last, also when the run is
// dropped.
TTextRun TextRunAt(pugi::xml_node AFirst, bool AReparsed) {
  if (!AReparsed) return {AFirst, true};
  bool LEmpty = true, LBlank = true;
  pugi::xml_node LLast = AFirst;
  for (pugi::xml_node LNode = AFirst; LNode && LNode.type() == pugi::node_pcdata; LNode = LNode.next_sibling()) {
    LLast = LNode;
    // Stops at the first character that is not blank. Later texts of the run are then no longer
    // scanned, but the outer loop still goes on to find where the run ends.
    for (const char* LPos = LNode.value(); LBlank && *LPos; ++LPos) {
      LEmpty = false;
      LBlank = *LPos == ' ' || *LPos == '\t' || *LPos == '\r' || *LPos == '\n';
    }
  }
  // Two spaces beside an element are dropped, the same two spaces as the sole content are kept,
  // and an empty run is dropped in either place.
  return {LLast, !LEmpty && (!LBlank || (!AFirst.previous_sibling() && !LLast.next_sibling()))};
}

// Indents to the level of the parent, 2 * ALevel spaces; the two further spaces of a child are
// added by Write, so that the same line can also take the parent's end tag.
void AppendLineBreak(TTextOutput& AOut, int ALevel) {
  AOut.AddLiteral("\r\n");
  AOut.AddBlanks(static_cast<size_t>(2 * ALevel));
}

void AppendStartTag(TTextOutput& AOut, pugi::xml_node AElement, std::string_view AName) {
  AOut.Add('<');
  AOut.Add(AName.data(), AName.size());
  AppendAttributes(AOut, AElement);
  AOut.Add('>');
}

void AppendEndTag(TTextOutput& AOut, std::string_view AName) {
  AOut.AddLiteral("</");
  AOut.Add(AName.data(), AName.size());
  AOut.Add('>');
}

// A top-level node and everything below it, without recursion. Inside an element at level K (0
// for the root element) that holds no text, each child but a text is put on a line of its own
// after two more spaces, and the element's end tag follows on a line indented by K levels; an
// element that holds text gets no layout inside, since it would become part of that text.
class TIndentWriter {
public:
  TIndentWriter(TTextOutput& AOut, bool AReparsed) : FOut(AOut), FReparsed(AReparsed) {}

  void Write(pugi::xml_node ATop) {
    // Open returns true as well for an element that it has written whole; the stack is then empty
    // and the loop does not run.
    if (ATop.type() != pugi::node_element || !Open(ATop, 0)) AppendLeaf(FOut, ATop);
    while (!FOpen.empty()) {
      TOpenElement& LParent = FOpen.back();
      const pugi::xml_node LChild = LParent.Next;
      // No child is left, so the element is closed. The line break before its end tag is already
      // there, written after its last child.
      if (!LChild) {
        AppendEndTag(FOut, LParent.Element.name());
        const pugi::xml_node LClosed = LParent.Element;
        FOpen.pop_back();
        if (!FOpen.empty()) {
          if (FOpen.back().Indent) AppendLineBreak(FOut, FOpen.back().Level);
          // The parent moves on only now: while a child is open, the parent's Next still names
          // that child.
          FOpen.back().Next = LClosed.next_sibling();
        }
        continue;
      }
      if (LChild.type() == pugi::node_pcdata) {
        const TTextRun LRun = TextRunAt(LChild, FReparsed);
        if (LRun.Kept) {
          for (pugi::xml_node LText = LChild;; LText = LText.next_sibling()) {
            AppendEscaped(FOut, LText.value(), EscapedInText);
            if (LText == LRun.Last) break;
          }
          LParent.Empty = false;
        }
        LParent.Next = LRun.Last.next_sibling();
        continue;
      }
      // Copied because the reference to the parent may dangle after Open. The layout relies on a
      // break at the parent's level after each child: the next child adds two spaces to it, the
      // end tag adds none. The first child has no such break before it and writes its own.
      const bool LLayout = LParent.Indent;
      const int LLevel = LParent.Level;
      if (LLayout) {
        if (LParent.Empty) AppendLineBreak(FOut, LLevel);
        FOut.AddLiteral("  ");
      }
      LParent.Empty = false;
      // LParent is invalid once an element is opened.
      if (LChild.type() == pugi::node_element && Open(LChild, LLevel + 1)) continue;
      AppendLeaf(FOut, LChild);
      if (LLayout) AppendLineBreak(FOut, LLevel);
      // Open returned false and left the stack alone, so the last entry is still the parent of
      // LChild.
      FOpen.back().Next = LChild.next_sibling();
    }
  }

private:
  // An element whose start tag is written and whose end tag is due. Next is the child to handle
  // next, Indent is settled on opening and stays, and Empty holds until something has been written
  // inside.
  struct TOpenElement {
    pugi::xml_node Element, Next;
    int Level;
    bool Indent, Empty;
  };

  // Writes the start tag of an element that has content and opens it, or returns false. An
  // element that holds one text, the usual value, is written whole at once.
  bool Open(pugi::xml_node AElement, int ALevel) {
    const pugi::xml_node LFirst = AElement.first_child();
    if (!LFirst) return false;
    // The short way for one text that is the whole content. It must agree with TextRunAt, which
    // keeps a sole text even if it is blank and drops it when empty.
    if (LFirst.type() == pugi::node_pcdata && !LFirst.next_sibling()) {
      const char* LValue = LFirst.value();
      if (FReparsed && !*LValue) return false;
      const std::string_view LName = AElement.name();
      AppendStartTag(FOut, AElement, LName);
      AppendEscaped(FOut, LValue, EscapedInText);
      AppendEndTag(FOut, LName);
      // The element never enters the stack, so the steps that Write takes after an end tag are
      // done here: break the line and move the parent on.
      if (!FOpen.empty()) {
        if (FOpen.back().Indent) AppendLineBreak(FOut, FOpen.back().Level);
        FOpen.back().Next = AElement.next_sibling();
      }
      return true;
    }
    // Looks ahead before the start tag is written, since two things must be known by then: whether
    // there is content at all, and whether a kept text forbids layout. The first kept text settles
    // both and ends the search.
    bool LContent = false, LText = false;
    for (pugi::xml_node LChild = LFirst; LChild && !LText; LChild = LChild.next_sibling()) {
      if (LChild.type() != pugi::node_pcdata) {
        LContent = true;
        continue;
      }
      const TTextRun LRun = TextRunAt(LChild, FReparsed);
      if (LRun.Kept) LContent = LText = true;
      // Jumps to the end of the run; the loop's own step then leaves it, so its texts are not
      // judged a second time as a run of their own.
      LChild = LRun.Last;
    }
    if (!LContent) return false;
    AppendStartTag(FOut, AElement, AElement.name());
    // May move the stack's storage, which invalidates references to its entries. The first child
    // is not written yet, so Next starts there.
    FOpen.push_back({AElement, LFirst, ALevel, !LText, true});
    return true;
  }

  TTextOutput& FOut;
  const bool FReparsed;
  std::vector<TOpenElement> FOpen;
};

// Collects pugixml's output chunks in a string that it refers to but does not own; the string must
// outlive the writer.
struct TStringWriter : pugi::xml_writer {
  std::string& FText;
  explicit TStringWriter(std::string& AText) : FText(AText) {}
  void write(const void* AData, size_t ASize) override { FText.append(static_cast<const char*>(AData), ASize); }
};

// Wraps the pointer without taking ownership. A null pointer gives a null node, on which pugixml's
// queries return empty results instead of failing.
pugi::xml_node Node(pugi::xml_node_struct* ANode) {
  return pugi::xml_node(ANode);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts

std::string DocumentCodePage() {
  // The locale is asked once, at the first call; a later change of the environment has no effect,
  // whereas the override is looked up each time.
  static const std::string LLocale = LocaleCodePage();
  const auto& LOverride = CodePageOverride();
  return LOverride ? *LOverride : LLocale;
}

// An empty name returns to the locale's code page. Nodes already in a tree are not converted
// again; the new page applies to later conversions.
void SetDocumentCodePage(const std::string& ACodePage) {
  if (ACodePage.empty())
    CodePageOverride().reset();
  else
    CodePageOverride() = ACodePage;
}

std::string CodePageToDocument(std::string_view AText) {
  const std::string LCodePage = DocumentCodePage();
  return IsUtf8Name(LCodePage) ? Utf8ToDocument(AText) : ConvertedToDocument(AText, LCodePage);
}

std::string DocumentToCodePage(std::string_view AText) {
  const std::string LCodePage = DocumentCodePage();
  if (!IsUtf8Name(LCodePage)) return ConvertedFromDocument(AText, LCodePage);
  std::string LResult;
  // The output cannot outgrow the input: a character keeps its length and a three-byte escape
  // shrinks to one byte.
  LResult.reserve(AText.size());
  char32_t LCode;
  for (size_t LPos = 0; LPos < AText.size();) {
    const size_t LLength = DecodeUtf8(AText, LPos, LCode);
    if (LLength == 0) {
      LResult += AText[LPos++];  // a raw byte that a foreign file holds stays that byte
    } else {
      // Neighbouring escapes put a sequence together again: U+F7EF, U+F79D, U+F781 give back the
      // bytes EF 9D 81.
      if (IsEscape(LCode))
        LResult += static_cast<char>(LCode - EscapeBase);
      else
        LResult.append(AText.substr(LPos, LLength));
      LPos += LLength;
    }
  }
  return LResult;
}

// Expects document UTF-8, not code page bytes, so callers convert first. An empty name and
// malformed UTF-8 are refused.
bool IsValidXMLName(std::string_view AName) {
  if (AName.empty()) return false;
  char32_t LCode;
  for (size_t LPos = 0; LPos < AName.size();) {
    const size_t LLength = DecodeUtf8(AName, LPos, LCode);
    if (LLength == 0 || !(LPos == 0 ? IsNameStartChar(LCode) : IsNameChar(LCode))) return false;
    LPos += LLength;
  }
  return true;
}

// These names make WriteXMLFile produce UTF-16, and they are the only encodings that
// SaveToIndentedText leaves in the declaration.
bool IsUnicodeEncodingName(std::string_view AEncoding) {
  return SameTextIgnoringCase(AEncoding, "UTF-16") || SameTextIgnoringCase(AEncoding, "UCS-2") ||
         SameTextIgnoringCase(AEncoding, "UNICODE");
}

TDeclarationEncoding FindDeclarationEncoding(std::string_view AXMLText) {
  TDeclarationEncoding LResult;
  size_t LPos = AXMLText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const auto LIsBlank = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
  // The blank is required so that an instruction whose name merely begins with xml, such as
  // xml-stylesheet, is not taken for the declaration.
  if (AXMLText.compare(LPos, 5, "<?xml") != 0 || LPos + 5 >= AXMLText.size() || !LIsBlank(AXMLText[LPos + 5]))
    return LResult;
  const size_t LEnd = AXMLText.find("?>", LPos);
  if (LEnd == std::string_view::npos) return LResult;
  LPos += 5;
  while (LPos < LEnd) {
    // Taken before the blanks, so the reported range includes them and can be cut out without
    // leaving a gap. With version="1.0" encoding="UTF-8" behind the opening and single blanks,
    // Start is 19 and Length is 17: one blank and 16 characters.
    const size_t LItemStart = LPos;
    while (LPos < LEnd && LIsBlank(AXMLText[LPos])) ++LPos;
    const size_t LNameStart = LPos;
    while (LPos < LEnd && !LIsBlank(AXMLText[LPos]) && AXMLText[LPos] != '=') ++LPos;
    const std::string_view LName = AXMLText.substr(LNameStart, LPos - LNameStart);
    while (LPos < LEnd && LIsBlank(AXMLText[LPos])) ++LPos;
    // Anything that is not a name, an equals sign and a quoted value ends the search, and the
    // result reports no encoding.
    if (LName.empty() || LPos >= LEnd || AXMLText[LPos] != '=') return LResult;
    ++LPos;
    while (LPos < LEnd && LIsBlank(AXMLText[LPos])) ++LPos;
    if (LPos >= LEnd || (AXMLText[LPos] != '"' && AXMLText[LPos] != '\'')) return LResult;
    // Looks for the same kind of quote that opened the value, so the other kind may occur inside
    // it.
    const size_t LClose = AXMLText.find(AXMLText[LPos], LPos + 1);
    if (LClose == std::string_view::npos || LClose > LEnd) return LResult;
    if (LName == "encoding") {
      LResult.Start = LItemStart;
      LResult.Length = LClose + 1 - LItemStart;
      LResult.Value = std::string(AXMLText.substr(LPos + 1, LClose - LPos - 1));
      return LResult;
    }
    LPos = LClose + 1;
  }
  return LResult;
}

// ---------------------------------------------------------------------------------------------
// Nodes

TXMLNodeKind TXMLNode::Kind() const noexcept {
  // A null handle has pugixml's null type and falls to the default, so it reports None.
  switch (Node(FNode).type()) {
    case pugi::node_document:
      return TXMLNodeKind::Document;
    case pugi::node_element:
      return TXMLNodeKind::Element;
    case pugi::node_pcdata:
      return TXMLNodeKind::Text;
    case pugi::node_cdata:
      return TXMLNodeKind::CData;
    case pugi::node_comment:
      return TXMLNodeKind::Comment;
    case pugi::node_pi:
      return TXMLNodeKind::ProcessingInstruction;
    case pugi::node_declaration:
      return TXMLNodeKind::Declaration;
    case pugi::node_doctype:
      return TXMLNodeKind::DocumentType;
    default:
      return TXMLNodeKind::None;
  }
}

TXMLNode TXMLNode::Parent() const noexcept {
  return TXMLNode(Node(FNode).parent().internal_object());
}
TXMLNode TXMLNode::FirstChild() const noexcept {
  return TXMLNode(Node(FNode).first_child().internal_object());
}
TXMLNode TXMLNode::NextSibling() const noexcept {
  return TXMLNode(Node(FNode).next_sibling().internal_object());
}

// Looks at direct children only, and a CDATA section does not count as text here.
bool TXMLNode::HasTextChild() const noexcept {
  for (pugi::xml_node LChild = Node(FNode).first_child(); LChild; LChild = LChild.next_sibling())
    if (LChild.type() == pugi::node_pcdata) return true;
  return false;
}

TXMLNode TXMLNode::FindChildElement(const std::string& AName) const {
  const std::string LName = CodePageToDocument(AName);
  // The name, or the part after its first colon, is the wanted one. Sections hold many children:
  // each name is looked at once, and the node's kind only when the name fits.
  const auto LFits = [&LName](const char* AChildName) {
    size_t I = 0;
    while (I < LName.size() && AChildName[I] != '\0' && AChildName[I] == LName[I]) ++I;
    if (I == LName.size() && AChildName[I] == '\0') return true;
    // A child "ns:item" is found both as "item" and as "ns:item". Letter case matters, and the
    // first fitting child in document order wins.
    const char* LColon = std::strchr(AChildName, ':');
    return LColon && std::strcmp(LColon + 1, LName.c_str()) == 0;
  };
  for (pugi::xml_node LChild = Node(FNode).first_child(); LChild; LChild = LChild.next_sibling())
    if (LFits(LChild.name()) && LChild.type() == pugi::node_element) return TXMLNode(LChild.internal_object());
  return {};
}

TXMLNode TXMLNode::AppendElement(const std::string& AName) {
  // Converted before the check: a byte that the code page could not turn into a character is an
  // escape by now, and the check refuses it.
  const std::string LName = CodePageToDocument(AName);
  if (!IsValidXMLName(LName)) throw EDOMException("The name \"" + AName + "\" is not a valid XML element name.");
  // The level that the new element would get: 1 below the document node, and one more for this
  // node and each element above it. Below an element at level 256 it comes to 257 and is refused,
  // so a tree grown here stays loadable.
  int LLevel = 1;
  for (pugi::xml_node LAncestor = Node(FNode); LAncestor.type() == pugi::node_element; LAncestor = LAncestor.parent())
    ++LLevel;
  if (LLevel > MaxElementDepth)
    throw EDOMException("The element \"" + AName + "\" would be nested more than " + std::to_string(MaxElementDepth) +
                        " levels deep.");
  // pugixml returns a null node where no child is allowed, for instance below a text or a null
  // handle.
  pugi::xml_node LElement = Node(FNode).append_child(LName.c_str());
  if (!LElement) throw EDOMException("An element cannot be added here.");
  return TXMLNode(LElement.internal_object());
}

// Frees the child with everything below it, so handles to any of these nodes must not be used
// afterwards.
void TXMLNode::RemoveChild(TXMLNode AChild) {
  Node(FNode).remove_child(Node(AChild.FNode));
}

std::string TXMLNode::GetText() {
  pugi::xml_node LElement = Node(FNode), LFirst = LElement.first_child();
  if (!LFirst) {
    // Reading an empty element changes the tree: it gains an empty text node, and a save of the
    // texts as they stand then writes a start and an end tag instead of the self-closing form.
    LElement.append_child(pugi::node_pcdata);
    return {};
  }
  if (!LFirst.next_sibling() && (LFirst.type() == pugi::node_pcdata || LFirst.type() == pugi::node_cdata))
    return DocumentToCodePage(LFirst.value());
  throw EDOMException("Element does not contain a single text node");
}

// Returns whether the tree was changed: false when the sole text already equals AText. An element
// without children gets a text node and reports true, even for an empty AText.
bool TXMLNode::SetText(const std::string& AText) {
  pugi::xml_node LElement = Node(FNode), LFirst = LElement.first_child();
  // A NUL in AText has become U+F700 here, so c_str() hands over the whole text and the
  // comparisons below see all of it.
  const std::string LText = CodePageToDocument(AText);
  if (!LFirst) {
    LElement.append_child(pugi::node_pcdata).set_value(LText.c_str());
  } else if (!LFirst.next_sibling() && LFirst.type() == pugi::node_pcdata) {
    if (LText == LFirst.value()) return false;
    LFirst.set_value(LText.c_str());
  } else if (!LFirst.next_sibling() && LFirst.type() == pugi::node_cdata) {
    // A CDATA section cannot hold "]]>": it would be written as two sections and read back as
    // two nodes. Such a text goes into a text node instead.
    if (LText.find("]]>") == std::string::npos) {
      if (LText == LFirst.value()) return false;
      LFirst.set_value(LText.c_str());
    } else {
      // Inserted before the old node is removed, because that node marks the place.
      LElement.insert_child_before(pugi::node_pcdata, LFirst).set_value(LText.c_str());
      LElement.remove_child(LFirst);
    }
  } else {
    throw EDOMException("Element does not contain a single text node");
  }
  return true;
}

// Copies the kind, name, value and attributes but not the children; the caller adds those if
// wanted.
TXMLNode TXMLNode::AppendShallowCopy(TXMLNode ASource) {
  pugi::xml_node LSource = Node(ASource.FNode);
  pugi::xml_node LCopy = Node(FNode).append_child(LSource.type());
  // Fails where this parent may not hold that kind of node, such as a declaration below an
  // element.
  if (!LCopy) throw EDOMException("A node cannot be added here.");
  LCopy.set_name(LSource.name());
  LCopy.set_value(LSource.value());
  for (pugi::xml_attribute LAttribute : LSource.attributes())
    LCopy.append_attribute(LAttribute.name()).set_value(LAttribute.value());
  return TXMLNode(LCopy.internal_object());
}

// Takes document text as it is, without code page conversion. The length is passed along, so AText
// need not end in a NUL.
void TXMLNode::AppendLayoutText(std::string_view AText) {
  Node(FNode).append_child(pugi::node_pcdata).set_value(AText.data(), AText.size());
}

// ---------------------------------------------------------------------------------------------
// Documents

TXMLDocument::TXMLDocument() : FDocument(std::make_unique<pugi::xml_document>()) {}
// Defined here, where pugixml's document type is complete, as unique_ptr needs for deleting it.
TXMLDocument::~TXMLDocument() = default;

void TXMLDocument::LoadFromText(std::string_view AXMLText) {
  Load(AXMLText, true);
}

// Skips the depth limit, so a text nested more deeply than LoadFromText would accept still loads.
void TXMLDocument::RebuildFromLayout(std::string_view AXMLText) {
  Load(AXMLText, false);
}

void TXMLDocument::Load(std::string_view AXMLText, bool ACheckDepth) {
  // Parsed into a document of its own: when the parser or the depth check throws, the present tree
  // and the handles into it stay as they were.
  auto LDocument = std::make_unique<pugi::xml_document>();
  // load_buffer works on its own copy of the bytes, so AXMLText may go away after the call. The
  // encoding is detected from the bytes and needed again for error messages.
  const pugi::xml_parse_result LResult =
      LDocument->load_buffer(AXMLText.data(), AXMLText.size(), ParseOptions, pugi::encoding_auto);
  if (!LResult)
    throw EDOMParseError(ParseErrorMessage(LResult.description(), LResult.offset, LResult.encoding, AXMLText));
  if (const pugi::xml_node LTooDeep = ACheckDepth ? TooDeepElement(*LDocument) : pugi::xml_node())
    throw EDOMParseError(
        ParseErrorMessage("Elements are nested more than " + std::to_string(MaxElementDepth) + " levels deep",
                          LTooDeep.offset_debug(), LResult.encoding, AXMLText));
  // Destroys the old tree; nodes obtained from it must be fetched again.
  FDocument = std::move(LDocument);
}

void TXMLDocument::LoadFromFile(const std::string& AFileName) {
  std::string LContents;
  if (const int LError = Platform::ReadWholeFile(AFileName, LContents); LError != 0)
    throw EDOMException("Could not read the file \"" + AFileName + "\": " + Platform::ErrorDescription(LError));
  LoadFromText(LContents);
}

std::string TXMLDocument::SaveToText() const {
  std::string LText;
  TStringWriter LWriter(LText);
  // Top-level nodes are printed one by one so that a line break can follow each; raw format adds
  // none itself.
  for (pugi::xml_node LNode = FDocument->first_child(); LNode; LNode = LNode.next_sibling()) {
    LNode.print(LWriter, "", pugi::format_raw, pugi::encoding_utf8);
    LText += "\r\n";
  }
  return LText;
}

std::string TXMLDocument::SaveToIndentedText(TXMLTexts ATexts, bool* AStable) const {
  // Starts from the size of the last result plus an eighth, so that a slightly grown document
  // needs no new buffer: 8000 bytes last time reserve 9000 now.
  TTextOutput LText(FIndentedSize + FIndentedSize / 8);
  pugi::xml_node LFirst = FDocument->first_child();
  bool LStable = true;
  TXMLDeclaration LDeclaration;
  if (GetDeclaration(LDeclaration)) {
    // A text with a byte order mark may still name another encoding; the result never does.
    if (!IsUnicodeEncodingName(LDeclaration.Encoding)) LDeclaration.Encoding.clear();
    // When the source's declaration names nothing that is kept, no line is written for it.
    const bool LWritten =
        !LDeclaration.Version.empty() || !LDeclaration.Encoding.empty() || !LDeclaration.Standalone.empty();
    if (LWritten) {
      LText.AddLiteral("<?xml version=\"");
      // A missing version becomes "1.0", since XML requires one in a declaration. The closing
      // quote is left to what follows: each further attribute begins with it, and so does the end
      // of the line.
      AppendEscaped(LText, LDeclaration.Version.empty() ? "1.0" : LDeclaration.Version.c_str(), EscapedInAttribute);
      for (const auto& [LName, LValue] : {std::pair<const char*, const std::string&>{"encoding", LDeclaration.Encoding},
                                          {"standalone", LDeclaration.Standalone}}) {
        if (LValue.empty()) continue;
        LText.AddLiteral("\" ");
        LText.AddText(LName);
        LText.AddLiteral("=\"");
        AppendEscaped(LText, LValue.c_str(), EscapedInAttribute);
      }
      LText.AddLiteral("\"?>\r\n");
    }
    // The declaration written above stands for the source's, unless that is all there is.
    if (LFirst.next_sibling()) LFirst = LFirst.next_sibling();
    // False when nothing was written above and the first node still to come is a declaration: a
    // later load and save would then take that one for the source's and treat it anew.
    LStable = LWritten || LFirst.type() != pugi::node_declaration;
  }
  if (AStable) *AStable = LStable;
  TIndentWriter LWriter(LText, ATexts == TXMLTexts::AsSerialised);
  for (pugi::xml_node LNode = LFirst; LNode; LNode = LNode.next_sibling()) {
    LWriter.Write(LNode);
    LText.AddLiteral("\r\n");
  }
  std::string LResult = LText.Take();
  // Remembered as the starting size for the next call.
  FIndentedSize = LResult.size();
  return LResult;
}

TXMLNode TXMLDocument::DocumentNode() const noexcept {
  return TXMLNode(FDocument->internal_object());
}
TXMLNode TXMLDocument::DocumentElement() const noexcept {
  // A null handle when the document has no root element.
  return TXMLNode(FDocument->document_element().internal_object());
}

// Looks at the first node alone. Without a declaration there, ADeclaration stays untouched; an
// attribute that is absent reads as an empty string.
bool TXMLDocument::GetDeclaration(TXMLDeclaration& ADeclaration) const {
  const pugi::xml_node LFirst = FDocument->first_child();
  if (LFirst.type() != pugi::node_declaration) return false;
  ADeclaration.Version = LFirst.attribute("version").value();
  ADeclaration.Encoding = LFirst.attribute("encoding").value();
  ADeclaration.Standalone = LFirst.attribute("standalone").value();
  return true;
}

// Puts a new declaration in front and replaces none, so it is meant for a tree that has none yet.
// Three empty fields add nothing.
void TXMLDocument::SetDeclaration(const TXMLDeclaration& ADeclaration) {
  if (ADeclaration.Version.empty() && ADeclaration.Encoding.empty() && ADeclaration.Standalone.empty()) return;
  pugi::xml_node LDeclaration = FDocument->prepend_child(pugi::node_declaration);
  LDeclaration.set_name("xml");
  // The attributes are appended in the order that XML prescribes: version, encoding, standalone.
  LDeclaration.append_attribute("version").set_value(ADeclaration.Version.empty() ? "1.0"
                                                                                  : ADeclaration.Version.c_str());
  if (!ADeclaration.Encoding.empty())
    LDeclaration.append_attribute("encoding").set_value(ADeclaration.Encoding.c_str());
  if (!ADeclaration.Standalone.empty())
    LDeclaration.append_attribute("standalone").set_value(ADeclaration.Standalone.c_str());
}

void WriteXMLFile(const std::string& AFileName, std::string_view AXMLText, TFileIdentity* AWritten) {
  // Reset first, so that a write that throws does not leave the caller with the identity of an
  // earlier file.
  if (AWritten) *AWritten = TFileIdentity();
  std::string LUtf16;
  // The declaration in the text decides the form on disk: a UTF-16 name brings conversion, any
  // other or none leaves the bytes as they are.
  if (IsUnicodeEncodingName(FindDeclarationEncoding(AXMLText).Value)) {
    LUtf16 = "\xFF\xFE";
    // Low byte first, to match the byte order mark FF FE put in front. AUnit must fit in 16 bits.
    const auto LUnit = [&LUtf16](char32_t AUnit) {
      LUtf16 += static_cast<char>(AUnit & 0xFF);
      LUtf16 += static_cast<char>(AUnit >> 8);
    };
    char32_t LCode;
    for (size_t LPos = 0; LPos < AXMLText.size();) {
      size_t LLength = DecodeUtf8(AXMLText, LPos, LCode);
      if (LLength == 0) {  // a raw byte becomes its escape, as a store text's would
        LCode = EscapeBase + static_cast<unsigned char>(AXMLText[LPos]);
        LLength = 1;
      }
      if (LCode >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give D83D and its lower ten bits
        // 0x200 give DE00, stored as 3D D8 00 DE.
        LUnit(0xD800 + ((LCode - 0x10000) >> 10));
        LUnit(0xDC00 + ((LCode - 0x10000) & 0x3FF));
      } else {
        LUnit(LCode);
      }
      LPos += LLength;
    }
  }
  // Converted bytes begin with the mark, so LUtf16 is empty exactly when no conversion took place.
  const std::string_view LBytes = LUtf16.empty() ? AXMLText : std::string_view(LUtf16);
  if (const int LError = Platform::ReplaceFile(AFileName, LBytes); LError != 0)
    throw EDOMException("Could not write the file \"" + AFileName + "\": " + Platform::ErrorDescription(LError));
  // Reached only after the file was replaced, and based on the bytes written rather than on
  // AXMLText, which differs from them for UTF-16.
  if (AWritten) *AWritten = FileIdentity::OfWrittenFile(AFileName, LBytes);
}
