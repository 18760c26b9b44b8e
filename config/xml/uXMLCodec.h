// UTF-8 as the XML document holds it, and the private-use escapes that stand for the bytes of a
// store text that the document cannot hold as characters. Internal to the XML back-end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "uTextRules.h"

namespace Configurator::Detail {

namespace XMLCodec {

// U+F700 + byte: a raw byte of a store text (a byte of no character of the code page, or a
// control character that XML 1.0 cannot hold even as a reference).
constexpr char32_t EscapeBase = 0xF700;

// Decodes one well-formed UTF-8 sequence at APos (no overlong forms, no surrogates, nothing
// beyond U+10FFFF) and returns its length, or 0 when AText does not hold one there.
size_t DecodeUtf8(std::string_view AText, size_t APos, char32_t& ACode);
void AppendUtf8(std::string& AText, char32_t ACode);

inline bool IsEscape(char32_t ACode) {
  return ACode >= EscapeBase && ACode <= EscapeBase + 0xFF;
}
inline void AppendEscape(std::string& AText, unsigned char AByte) {
  AppendUtf8(AText, EscapeBase + AByte);
}

// A character that a store text cannot keep as itself in the document: the controls other than
// tab, line feed and carriage return (which is written as a reference), the escape block itself,
// and the two non-characters U+FFFE and U+FFFF.
inline bool NeedsEscape(char32_t ACode) {
  return (ACode < 0x20 && ACode != 0x09 && ACode != 0x0A && ACode != 0x0D) || IsEscape(ACode) || ACode == 0xFFFE ||
         ACode == 0xFFFF;
}

// Every character of AUtf8 is well-formed and may stand in the document as it is.
bool AllCharactersKept(std::string_view AUtf8);

// The end of the first ACount characters of the line that starts at AStart: before its CR or LF,
// or at the end of the text. A byte that starts no character counts as one.
size_t LineExcerptEnd(std::string_view AText, size_t AStart, size_t ACount);

// AText (UTF-8) as UTF-16LE with a byte order mark; a byte that starts no character becomes its
// escape, as a store text's would.
std::string Utf8ToUtf16LE(std::string_view AText);

// ASCII letters compared without their case.
using Configurator::Detail::SameTextIgnoringCase;

}  // namespace XMLCodec

}  // namespace Configurator::Detail
