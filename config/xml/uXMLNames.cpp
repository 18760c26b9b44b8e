/*
 * Checks, encodes and decodes XML names, matches encoding labels, and finds the encoding item of a
 * declaration by reading its bytes, without a parser. Encoding and decoding both turn the name
 * into code points first and share one search for escapes; they differ in what they accept as the
 * closing underscore, because encoding must foresee the text that it is about to write. The file
 * writer uses the declaration search and the label test to choose UTF-16, the parser to refuse
 * contradictory labels. No state is kept between calls.
 */
#include "uXMLNames.h"

#include "uXMLCodec.h"

namespace Configurator::Detail {

using namespace XMLCodec;

namespace {

// The ranges leave out characters such as U+00D7, U+00F7 and U+037E, so merging neighbouring
// ranges would let them into names.
bool IsNameStartChar(char32_t C) {
  return C == ':' || (C >= 'A' && C <= 'Z') || C == '_' || (C >= 'a' && C <= 'z') || (C >= 0xC0 && C <= 0xD6) ||
         (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) || (C >= 0x370 && C <= 0x37D) ||
         (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) || (C >= 0x2070 && C <= 0x218F) ||
         (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) || (C >= 0xF900 && C <= 0xFDCF) ||
         (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
}

bool IsNameChar(char32_t C) {
  return IsNameStartChar(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 ||
         (C >= 0x300 && C <= 0x36F) || (C >= 0x203F && C <= 0x2040);
}

bool IsHexDigit(char32_t C) {
  return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f');
}

// C must have passed IsHexDigit. Setting bit 0x20 folds upper case to lower: "B" (0x42) becomes
// 0x62, which gives 11.
char32_t HexValue(char32_t C) {
  return C <= '9' ? C - '0' : (C | 0x20) - 'a' + 10;
}

// The characters of a UTF-8 text. A byte that starts no character (which the document never
// holds) counts as the escape that the code page conversion would have made of it.
std::u32string Characters(std::string_view AText) {
  std::u32string LCodes;
  char32_t LCode = 0;
  for (size_t LPos = 0; LPos < AText.size();) {
    const size_t LLength = DecodeUtf8(AText, LPos, LCode);
    if (LLength == 0) {
      // One byte is consumed even though nothing decoded, otherwise the loop would never end.
      LCodes += static_cast<char32_t>(EscapeBase + static_cast<unsigned char>(AText[LPos++]));
    } else {
      LCodes += LCode;
      LPos += LLength;
    }
  }
  return LCodes;
}

// The number of hex digits (4 or 8) of the escape _xH..H_ at APos of ACodes, 0 when none starts
// there. AClosing tells whether the character at an index stands as "_" once encoded.
template <typename TClosing>
size_t EscapeDigitsAt(const std::u32string& ACodes, size_t APos, TClosing AClosing) {
  if (APos + 2 >= ACodes.size() || ACodes[APos] != '_' || ACodes[APos + 1] != 'x') return 0;
  size_t LDigits = 0;
  while (LDigits < 8 && APos + 2 + LDigits < ACodes.size() && IsHexDigit(ACodes[APos + 2 + LDigits])) {
    ++LDigits;
    // Four digits without a closing character do not end the search, since they may begin an
    // eight-digit escape: _x0001F600_ is passed over at four and returns 8.
    if ((LDigits == 4 || LDigits == 8) && APos + 2 + LDigits < ACodes.size() && AClosing(APos + 2 + LDigits))
      return LDigits;
  }
  return 0;
}

void AppendEscapeOf(std::string& AText, char32_t ACode) {
  static constexpr char LHex[] = "0123456789ABCDEF";
  const int LDigits = ACode > 0xFFFF ? 8 : 4;
  AText += "_x";
  // The highest digit comes first: a space (0x20) gives 0020.
  for (int LDigit = LDigits - 1; LDigit >= 0; --LDigit) AText += LHex[(ACode >> (4 * LDigit)) & 0xF];
  AText += '_';
}

}  // namespace

bool IsValidXMLName(std::string_view AName) {
  if (AName.empty()) return false;
  char32_t LCode = 0;
  for (size_t LPos = 0; LPos < AName.size();) {
    const size_t LLength = DecodeUtf8(AName, LPos, LCode);
    // The first character has the stricter rule, so "a1" passes and "1a" does not. Bytes that are
    // not UTF-8 refuse the whole name.
    if (LLength == 0 || !(LPos == 0 ? IsNameStartChar(LCode) : IsNameChar(LCode))) return false;
    LPos += LLength;
  }
  return true;
}

std::string EncodeXMLName(std::string_view AName) {
  const std::u32string LCodes = Characters(AName);
  const auto LEscaped = [&](size_t AIndex) {
    return !(AIndex == 0 ? IsNameStartChar(LCodes[AIndex]) : IsNameChar(LCodes[AIndex]));
  };
  // The digits and the "x" of an escape are name characters after its "_", so they stand as
  // they are; its closing "_" is an "_" or any character that is escaped itself.
  const auto LClosing = [&](size_t AIndex) { return LCodes[AIndex] == '_' || LEscaped(AIndex); };
  std::string LResult;
  for (size_t I = 0; I < LCodes.size(); ++I) {
    // A literal "_x0041_" has only its first "_" escaped, giving _x005F_x0041_. Decoding turns
    // _x005F_ back into "_" and goes on after it, so the remaining "x0041_" is no longer an
    // escape.
    if (LEscaped(I) || EscapeDigitsAt(LCodes, I, LClosing) != 0)
      AppendEscapeOf(LResult, LCodes[I]);
    else
      AppendUtf8(LResult, LCodes[I]);
  }
  return LResult;
}

std::string DecodeXMLName(std::string_view AName) {
  const std::u32string LCodes = Characters(AName);
  const auto LClosing = [&](size_t AIndex) { return LCodes[AIndex] == '_'; };
  std::string LResult;
  for (size_t I = 0; I < LCodes.size();) {
    const size_t LDigits = EscapeDigitsAt(LCodes, I, LClosing);
    char32_t LCode = 0;
    for (size_t LDigit = 0; LDigit < LDigits; ++LDigit) LCode = (LCode << 4) | HexValue(LCodes[I + 2 + LDigit]);
    // Surrogates and values above U+10FFFF are no characters, so _xD800_ stays as text: its "_" is
    // copied alone and the search resumes at the next character.
    if (LDigits != 0 && LCode <= 0x10FFFF && !(LCode >= 0xD800 && LCode <= 0xDFFF)) {
      AppendUtf8(LResult, LCode);
      // The digits plus "_", "x" and the closing "_": 7 characters for a four-digit escape.
      I += LDigits + 3;
    } else {
      AppendUtf8(LResult, LCodes[I++]);
    }
  }
  return LResult;
}

std::string RootElementName(std::string_view AApplicationName) {
  // A valid name bypasses the encoder, which would change one that merely looks escaped:
  // "A_x0020_B" is returned as it is.
  return IsValidXMLName(AApplicationName) ? std::string(AApplicationName) : EncodeXMLName(AApplicationName);
}

// Whole labels are compared, so "UTF-16LE" does not count here although NamesWideUnicodeEncoding
// accepts it.
bool IsUnicodeEncodingName(std::string_view AEncoding) {
  return SameTextIgnoringCase(AEncoding, "UTF-16") || SameTextIgnoringCase(AEncoding, "UCS-2") ||
         SameTextIgnoringCase(AEncoding, "UNICODE");
}

bool NamesWideUnicodeEncoding(std::string_view AEncoding) {
  static constexpr std::string_view Labels[] = {
      "UTF-16",  "UTF-16LE",        "UTF-16BE",   "UTF16",  "UTF16LE",         "UTF16BE",
      "UCS-2",   "UCS-2LE",         "UCS-2BE",    "UCS2",   "ISO-10646-UCS-2", "CSUNICODE",
      "UNICODE", "UNICODELITTLE",   "UNICODEBIG", "UTF-32", "UTF-32LE",        "UTF-32BE",
      "UTF32",   "UTF32LE",         "UTF32BE",    "UCS-4",  "UCS-4LE",         "UCS-4BE",
      "UCS4",    "ISO-10646-UCS-4", "CSUCS4"};
  for (const std::string_view LLabel : Labels)
    if (SameTextIgnoringCase(AEncoding, LLabel)) return true;
  return false;
}

TDeclarationEncoding FindDeclarationEncoding(std::string_view AXMLText) {
  TDeclarationEncoding LResult;
  size_t LPos = AXMLText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const auto LIsBlank = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
  // The blank is required: "<?xml-stylesheet" opens a processing instruction, not the declaration.
  if (AXMLText.compare(LPos, 5, "<?xml") != 0 || LPos + 5 >= AXMLText.size() || !LIsBlank(AXMLText[LPos + 5]))
    return LResult;
  const size_t LEnd = AXMLText.find("?>", LPos);
  if (LEnd == std::string_view::npos) return LResult;
  LPos += 5;
  while (LPos < LEnd) {
    // Taken before the blanks are skipped, so that the reported span includes them.
    const size_t LItemStart = LPos;
    while (LPos < LEnd && LIsBlank(AXMLText[LPos])) ++LPos;
    const size_t LNameStart = LPos;
    while (LPos < LEnd && !LIsBlank(AXMLText[LPos]) && AXMLText[LPos] != '=') ++LPos;
    const std::string_view LName = AXMLText.substr(LNameStart, LPos - LNameStart);
    while (LPos < LEnd && LIsBlank(AXMLText[LPos])) ++LPos;
    // Blanks before "?>" end here too, with an empty name.
    if (LName.empty() || LPos >= LEnd || AXMLText[LPos] != '=') return LResult;
    ++LPos;
    while (LPos < LEnd && LIsBlank(AXMLText[LPos])) ++LPos;
    if (LPos >= LEnd || (AXMLText[LPos] != '"' && AXMLText[LPos] != '\'')) return LResult;
    const size_t LClose = AXMLText.find(AXMLText[LPos], LPos + 1);
    // A quote that closes only beyond the first "?>" is not part of the declaration.
    if (LClose == std::string_view::npos || LClose > LEnd) return LResult;
    if (LName == "encoding") {
      // In <?xml version="1.0" encoding="UTF-8"?> the item starts at 19, the blank after the
      // version, and is 17 bytes long, ending right before "?>".
      LResult.Start = LItemStart;
      LResult.Length = LClose + 1 - LItemStart;
      LResult.Value = std::string(AXMLText.substr(LPos + 1, LClose - LPos - 1));
      return LResult;
    }
    LPos = LClose + 1;
  }
  return LResult;
}

}  // namespace Configurator::Detail
