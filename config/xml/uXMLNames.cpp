#include "uXMLNames.h"

#include "uXMLCodec.h"

namespace Configurator::Detail {

using namespace XMLCodec;

namespace {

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

}  // namespace

bool IsValidXMLName(std::string_view AName) {
  if (AName.empty()) return false;
  char32_t LCode = 0;
  for (size_t LPos = 0; LPos < AName.size();) {
    const size_t LLength = DecodeUtf8(AName, LPos, LCode);
    if (LLength == 0 || !(LPos == 0 ? IsNameStartChar(LCode) : IsNameChar(LCode))) return false;
    LPos += LLength;
  }
  return true;
}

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
  if (AXMLText.compare(LPos, 5, "<?xml") != 0 || LPos + 5 >= AXMLText.size() || !LIsBlank(AXMLText[LPos + 5]))
    return LResult;
  const size_t LEnd = AXMLText.find("?>", LPos);
  if (LEnd == std::string_view::npos) return LResult;
  LPos += 5;
  while (LPos < LEnd) {
    const size_t LItemStart = LPos;
    while (LPos < LEnd && LIsBlank(AXMLText[LPos])) ++LPos;
    const size_t LNameStart = LPos;
    while (LPos < LEnd && !LIsBlank(AXMLText[LPos]) && AXMLText[LPos] != '=') ++LPos;
    const std::string_view LName = AXMLText.substr(LNameStart, LPos - LNameStart);
    while (LPos < LEnd && LIsBlank(AXMLText[LPos])) ++LPos;
    if (LName.empty() || LPos >= LEnd || AXMLText[LPos] != '=') return LResult;
    ++LPos;
    while (LPos < LEnd && LIsBlank(AXMLText[LPos])) ++LPos;
    if (LPos >= LEnd || (AXMLText[LPos] != '"' && AXMLText[LPos] != '\'')) return LResult;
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

}  // namespace Configurator::Detail
