#include "uXMLCodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "uXMLCodec.h"

namespace Configurator::Detail {

using namespace XMLCodec;

namespace {

std::optional<std::string>& CodePageOverride() {
  static std::optional<std::string> LOverride;
  return LOverride;
}

std::string LocaleCodePage() {
  std::string LName = "UTF-8";
  if (locale_t LLocale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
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

class TConverter {
public:
  TConverter(const std::string& ATo, const std::string& AFrom) : FHandle(::iconv_open(ATo.c_str(), AFrom.c_str())) {}
  ~TConverter() {
    if (Valid()) ::iconv_close(FHandle);
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;
  // iconv_open reports a failure as (iconv_t)-1: the cast from an integer is iconv's convention.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

  // Converts exactly AInput; false when it is not one complete, valid piece of the source.
  bool Convert(std::string_view AInput, std::string& AOutput) {
    ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    char LBuffer[64];
    char* LIn = const_cast<char*>(AInput.data());
    size_t LInLeft = AInput.size();
    char* LOut = LBuffer;
    size_t LOutLeft = sizeof LBuffer;
    if (::iconv(FHandle, &LIn, &LInLeft, &LOut, &LOutLeft) == static_cast<size_t>(-1) || LInLeft != 0) return false;
    if (::iconv(FHandle, nullptr, nullptr, &LOut, &LOutLeft) == static_cast<size_t>(-1)) return false;
    AOutput.assign(LBuffer, static_cast<size_t>(LOut - LBuffer));
    return true;
  }

  // Converts as much of AInput as goes; a byte that starts no character is copied as it is.
  std::string ConvertAsFarAsItGoes(std::string_view AInput) {
    std::string LResult;
    char LBuffer[4096];
    char* LIn = const_cast<char*>(AInput.data());
    size_t LInLeft = AInput.size();
    ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    while (LInLeft > 0) {
      char* LOut = LBuffer;
      size_t LOutLeft = sizeof LBuffer;
      const size_t LDone = ::iconv(FHandle, &LIn, &LInLeft, &LOut, &LOutLeft);
      const int LError = errno;
      LResult.append(LBuffer, static_cast<size_t>(LOut - LBuffer));
      if (LDone == static_cast<size_t>(-1) && LError != E2BIG && LInLeft > 0) {
        LResult += *LIn++;
        --LInLeft;
        ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return LResult;
  }

private:
  iconv_t FHandle;
};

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
      if (LConverter.Convert(AText.substr(LPos, LLength), LCharacter)) {
        if (AllCharactersKept(LCharacter) && LBack.Convert(LCharacter, LBytes) && LBytes == AText.substr(LPos, LLength))
          LTaken = LLength;
        break;
      }
      if (errno != EINVAL) break;  // EINVAL: an incomplete character, try one byte more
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
    else if (LConverter.Valid() && LConverter.Convert(AText.substr(LPos, LLength), LCharacter))
      LResult += LCharacter;
    else
      LResult += '?';
    LPos += LLength;
  }
  return LResult;
}

}  // namespace

std::string DocumentCodePage() {
  static const std::string LLocale = LocaleCodePage();
  const auto& LOverride = CodePageOverride();
  return LOverride ? *LOverride : LLocale;
}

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

std::string ToUtf8AsFarAsItGoes(std::string_view AText, const std::string& AFrom) {
  TConverter LConverter("UTF-8", AFrom);
  return LConverter.Valid() ? LConverter.ConvertAsFarAsItGoes(AText) : std::string(AText);
}

}  // namespace XMLCodePage

}  // namespace Configurator::Detail
