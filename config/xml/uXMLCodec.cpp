/*
 * Steps through UTF-8 text one character at a time, and writes characters back as UTF-8 or a whole
 * text as UTF-16LE. The loops over a text advance by the length that DecodeUtf8 returns. A length
 * of 0 marks a malformed byte, and the caller must then stop or step on by itself, or its loop
 * would never end: AllCharactersKept gives up, LineExcerptEnd counts one character, Utf8ToUtf16LE
 * writes an escape.
 */
#include "uXMLCodec.h"

#include <algorithm>

namespace Configurator::Detail {

namespace XMLCodec {

// APos must lie inside AText, since the first byte is read before any length check. ACode counts
// only when the result is not 0; a sequence that fails midway leaves part of its bits there.
size_t DecodeUtf8(std::string_view AText, size_t APos, char32_t& ACode) {
  const auto LByte = [&](size_t AIndex) { return static_cast<unsigned char>(AText[APos + AIndex]); };
  const size_t LLeft = AText.size() - APos;
  const unsigned char L0 = LByte(0);
  if (L0 < 0x80) {
    ACode = L0;
    return 1;
  }
  size_t LLength = 0;
  // Bounds of the second byte alone. E0 and F0 raise the minimum against overlong forms, ED lowers
  // the maximum against surrogates (ED A0 80 would be U+D800), F4 against codes beyond U+10FFFF.
  unsigned char LMin = 0x80, LMax = 0xBF;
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
    // E2 82 AC: 0x02, then 0x82, then 0x20AC.
    ACode = (ACode << 6) | (LNext & 0x3F);
  }
  return LLength;
}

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

bool AllCharactersKept(std::string_view AUtf8) {
  char32_t LCode = 0;
  for (size_t LPos = 0; LPos < AUtf8.size();) {
    const size_t LLength = DecodeUtf8(AUtf8, LPos, LCode);
    if (LLength == 0 || NeedsEscape(LCode)) return false;
    LPos += LLength;
  }
  return true;
}

size_t LineExcerptEnd(std::string_view AText, size_t AStart, size_t ACount) {
  // A start beyond the text gives the text's size.
  size_t LEnd = std::min(AStart, AText.size());
  char32_t LCode = 0;
  for (size_t LCounted = 0; LCounted < ACount && LEnd < AText.size() && AText[LEnd] != '\r' && AText[LEnd] != '\n';
       ++LCounted) {
    const size_t LLength = DecodeUtf8(AText, LEnd, LCode);
    LEnd += LLength == 0 ? 1 : LLength;
  }
  return LEnd;
}

std::string Utf8ToUtf16LE(std::string_view AText) {
  std::string LUtf16 = "\xFF\xFE";
  // Enough for any input: no UTF-8 byte yields more than two bytes of UTF-16, and the mark takes
  // two.
  LUtf16.reserve(2 * AText.size() + 2);
  const auto LUnit = [&LUtf16](char32_t AUnit) {
    LUtf16 += static_cast<char>(AUnit & 0xFF);
    LUtf16 += static_cast<char>(AUnit >> 8);
  };
  char32_t LCode = 0;
  for (size_t LPos = 0; LPos < AText.size();) {
    size_t LLength = DecodeUtf8(AText, LPos, LCode);
    if (LLength == 0) {
      LCode = EscapeBase + static_cast<unsigned char>(AText[LPos]);
      LLength = 1;
    }
    if (LCode >= 0x10000) {
      // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
      LUnit(0xD800 + ((LCode - 0x10000) >> 10));
      LUnit(0xDC00 + ((LCode - 0x10000) & 0x3FF));
    } else {
      LUnit(LCode);
    }
    LPos += LLength;
  }
  return LUtf16;
}

}  // namespace XMLCodec

}  // namespace Configurator::Detail
