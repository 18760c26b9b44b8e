#include "uXMLCodePage.h"

#include <libxml/encoding.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

#include "uPlatform.h"
#include "uXMLCodec.h"

namespace Configurator::Detail {

using namespace XMLCodec;

namespace {

std::optional<std::string>& CodePageOverride() {
  static std::optional<std::string> LOverride;
  return LOverride;
}

bool IsUtf8Name(std::string_view AName) {
  return SameTextIgnoringCase(AName, "UTF-8") || SameTextIgnoringCase(AName, "UTF8");
}

using TConverter = Platform::TTextConverter;
using TResult = TConverter::TResult;

constexpr size_t MaxCharacterBytes = 8;

std::string Utf8ToDocument(std::string_view AText) {
  std::string LResult;
  LResult.reserve(AText.size());
  char32_t LCode = 0;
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
  TConverter LConverter("UTF-8", ACodePage), LBack(ACodePage, "UTF-8");
  if (!LConverter.Valid() || !LBack.Valid()) return Utf8ToDocument(AText);
  std::string LResult, LCharacter, LBytes;
  for (size_t LPos = 0; LPos < AText.size();) {
    size_t LTaken = 0;
    for (size_t LLength = 1; LLength <= std::min(MaxCharacterBytes, AText.size() - LPos); ++LLength) {
      const TResult LOutcome = LConverter.Convert(AText.substr(LPos, LLength), LCharacter);
      if (LOutcome == TResult::Done) {
        if (AllCharactersKept(LCharacter) && LBack.Convert(LCharacter, LBytes) == TResult::Done &&
            LBytes == AText.substr(LPos, LLength))
          LTaken = LLength;
        break;
      }
      if (LOutcome != TResult::Incomplete) break;  // an incomplete character: try one byte more
    }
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

std::string ConvertedFromDocument(std::string_view AText, const std::string& ACodePage) {
  TConverter LConverter(ACodePage, "UTF-8");
  std::string LResult, LCharacter;
  char32_t LCode = 0;
  for (size_t LPos = 0; LPos < AText.size();) {
    const size_t LLength = DecodeUtf8(AText, LPos, LCode);
    if (LLength == 0) {
      LResult += '?';
      ++LPos;
      continue;
    }
    if (IsEscape(LCode))
      LResult += static_cast<char>(LCode - EscapeBase);
    else if (LConverter.Valid() && LConverter.Convert(AText.substr(LPos, LLength), LCharacter) == TResult::Done)
      LResult += LCharacter;
    else
      LResult += '?';
    LPos += LLength;
  }
  return LResult;
}

#ifndef _WIN32
// The name of the locale that the environment gives LC_CTYPE, as the platform layer reads it.
std::string_view EnvironmentCharacterLocale() {
  for (const char* LVariable : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* LValue = std::getenv(LVariable); LValue && *LValue) return LValue;
  return {};
}
#endif

const std::string& LocaleCodePage() {
#ifndef _WIN32
  // Loading the locale costs a process tens of microseconds, at its first store text; a name that
  // tells the answer spares it.
  static const std::string LLocale = XMLCodePage::LocaleNameGivesUtf8(EnvironmentCharacterLocale())
                                         ? std::string("UTF-8")
                                         : Platform::LocaleCodePage();
#else
  static const std::string LLocale = Platform::LocaleCodePage();
#endif
  return LLocale;
}

// Without a copy of the name: names and texts pass through here at every operation.
bool IsUtf8CodePage() {
  const auto& LOverride = CodePageOverride();
  if (LOverride) return IsUtf8Name(*LOverride);
  static const bool LLocaleUtf8 = IsUtf8Name(LocaleCodePage());
  return LLocaleUtf8;
}

// Characters that stand as themselves both in a store text of the UTF-8 code page and in the
// document: ASCII but for the controls that need escapes.
bool IsPlainAscii(std::string_view AText) {
  for (const char LChar : AText) {
    const auto C = static_cast<unsigned char>(LChar);
    if (C >= 0x80 || (C < 0x20 && C != 0x09 && C != 0x0A && C != 0x0D)) return false;
  }
  return true;
}

}  // namespace

std::string DocumentCodePage() {
  const auto& LOverride = CodePageOverride();
  return LOverride ? *LOverride : LocaleCodePage();
}

void SetDocumentCodePage(const std::string& ACodePage) {
  if (ACodePage.empty())
    CodePageOverride().reset();
  else
    CodePageOverride() = ACodePage;
}

std::string CodePageToDocument(std::string_view AText) {
  if (!IsUtf8CodePage()) return ConvertedToDocument(AText, DocumentCodePage());
  return IsPlainAscii(AText) ? std::string(AText) : Utf8ToDocument(AText);
}

std::string DocumentToCodePage(std::string_view AText) {
  if (!IsUtf8CodePage()) return ConvertedFromDocument(AText, DocumentCodePage());
  // No escape and no byte of another character is ASCII.
  if (std::all_of(AText.begin(), AText.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
    return std::string(AText);
  std::string LResult;
  LResult.reserve(AText.size());
  char32_t LCode = 0;
  for (size_t LPos = 0; LPos < AText.size();) {
    const size_t LLength = DecodeUtf8(AText, LPos, LCode);
    if (LLength == 0) {
      LResult += AText[LPos++];  // a raw byte (of the excerpt of a text that is no UTF-8) stays that byte
    } else {
      if (IsEscape(LCode))
        LResult += static_cast<char>(LCode - EscapeBase);
      else
        LResult.append(AText.substr(LPos, LLength));
      LPos += LLength;
    }
  }
  return LResult;
}

namespace XMLCodePage {

bool LocaleNameGivesUtf8(std::string_view AName) {
  // Plain ASCII, which counts as UTF-8.
  if (AName.empty() || AName == "C" || AName == "POSIX") return true;
  // A path names the locale's files, which alone tell.
  if (AName.find('/') != std::string_view::npos) return false;
  const std::string_view LName = AName.substr(0, AName.find('@'));
  const size_t LDot = LName.rfind('.');
  return LDot != std::string_view::npos && IsUtf8Name(LName.substr(LDot + 1));
}

std::string ToUtf8AsFarAsItGoes(std::string_view AText, const std::string& AFrom) {
  return TConverter("UTF-8", AFrom).ConvertAsFarAsItGoes(AText);
}

#if defined(LIBXML_ICONV_ENABLED) || defined(LIBXML_ICU_ENABLED)

// libxml2 decodes every encoding that iconv (or ICU) knows on its own.
void RegisterDecoders() {}

#else

namespace {

// A libxml2 built without iconv (mingw-w64's) decodes only the Unicode forms, ASCII and
// ISO-8859-1 to -16 itself. The other encodings that documents commonly declare are decoded
// through the platform layer's conversion, so that a document reads as it does with iconv.
// Each encoding takes one of libxml2's few handler places; the other names of it are aliases.
struct TDecoded {
  const char* Name;
  std::initializer_list<const char*> Aliases;
};
const std::array<TDecoded, 20> Decoded = {{
    {"windows-1250", {"CP1250", "MS-EE"}},
    {"windows-1251", {"CP1251", "MS-CYRL"}},
    {"windows-1252", {"CP1252", "MS-ANSI"}},
    {"windows-1253", {"CP1253", "MS-GREEK"}},
    {"windows-1254", {"CP1254", "MS-TURK"}},
    {"windows-1255", {"CP1255", "MS-HEBR"}},
    {"windows-1256", {"CP1256", "MS-ARAB"}},
    {"windows-1257", {"CP1257", "WINBALTRIM"}},
    {"windows-1258", {"CP1258"}},
    {"windows-874", {"CP874"}},
    {"Shift_JIS", {"SJIS", "SHIFT-JIS", "MS_KANJI", "CP932", "windows-31J"}},
    {"EUC-JP", {"EUCJP"}},
    {"GBK", {"GB2312", "CP936", "EUC-CN"}},
    {"Big5", {"BIG-5", "CP950"}},
    {"EUC-KR", {"CP949", "UHC"}},
    {"KOI8-R", {}},
    {"KOI8-U", {}},
    {"IBM437", {"CP437"}},
    {"IBM850", {"CP850"}},
    {"IBM866", {"CP866"}},
}};

// Decodes as many whole characters of AIn as AOut holds. -2 at a byte that starts no character
// (AInLength then counts the bytes before it, where libxml2 shows the error); a character cut at
// the end of AIn is left for the next piece.
int DecodeInto(const char* AName, unsigned char* AOut, int* AOutLength, const unsigned char* AIn, int* AInLength) {
  TConverter LConverter("UTF-8", AName);
  const std::string_view LInput(reinterpret_cast<const char*>(AIn), static_cast<size_t>(*AInLength));
  const size_t LRoom = static_cast<size_t>(*AOutLength);
  size_t LRead = 0, LWritten = 0;
  int LResult = 0;
  std::string LCharacter;
  while (LRead < LInput.size()) {
    TConverter::TResult LStep = TConverter::TResult::Invalid;
    size_t LLength = 1;
    for (; LLength <= std::min(MaxCharacterBytes, LInput.size() - LRead); ++LLength) {
      LStep = LConverter.Convert(LInput.substr(LRead, LLength), LCharacter);
      if (LStep != TConverter::TResult::Incomplete) break;
    }
    if (LStep == TConverter::TResult::Incomplete) break;
    if (LStep == TConverter::TResult::Invalid) {
      LResult = -2;
      break;
    }
    if (LWritten + LCharacter.size() > LRoom) break;
    std::copy(LCharacter.begin(), LCharacter.end(), AOut + LWritten);
    LWritten += LCharacter.size();
    LRead += LLength;
  }
  *AInLength = static_cast<int>(LRead);
  *AOutLength = static_cast<int>(LWritten);
  return LResult == 0 ? static_cast<int>(LWritten) : LResult;
}

// libxml2's decoders get no context: one function per encoding of the table.
template <size_t N>
int Decode(unsigned char* AOut, int* AOutLength, const unsigned char* AIn, int* AInLength) {
  return DecodeInto(Decoded[N].Name, AOut, AOutLength, AIn, AInLength);
}

template <size_t... N>
constexpr std::array<xmlCharEncodingInputFunc, sizeof...(N)> Decoders(std::index_sequence<N...>) {
  return {&Decode<N>...};
}

}  // namespace

void RegisterDecoders() {
  // The other names of UTF-16 that a declaration may give. The parser has already taken the byte
  // order from the document's first bytes when it reads the declaration, and a name other than
  // "UTF-16" makes it switch to that name's decoder: the little-endian one, in which iconv
  // (glibc's, on the machines that Windows runs on) reads UCS-2 and UNICODE without a byte order
  // mark too.
  for (const char* LAlias : {"UCS-2", "UCS2", "ISO-10646-UCS-2", "CSUNICODE", "UNICODE", "UNICODELITTLE"})
    xmlAddEncodingAlias("UTF-16LE", LAlias);
  static constexpr auto LDecoders = Decoders(std::make_index_sequence<Decoded.size()>());
  for (size_t I = 0; I < Decoded.size(); ++I) {
    if (!TConverter("UTF-8", Decoded[I].Name).Valid()) continue;  // a code page that the system lacks
    if (xmlCharEncodingHandlerPtr LHandler = xmlNewCharEncodingHandler(Decoded[I].Name, LDecoders[I], nullptr)) {
      // xmlNewCharEncodingHandler registers the handler itself.
      for (const char* LAlias : Decoded[I].Aliases) xmlAddEncodingAlias(LHandler->name, LAlias);
    }
  }
}

#endif

}  // namespace XMLCodePage

}  // namespace Configurator::Detail
