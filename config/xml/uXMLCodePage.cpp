#include "uXMLCodePage.h"

#include <algorithm>
#include <optional>

#include "uPlatform.h"
#include "uXMLCodec.h"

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
  TConverter LConverter("UTF-8", ACodePage), LBack(ACodePage, "UTF-8");
  if (!LConverter.Valid() || !LBack.Valid()) return Utf8ToDocument(AText);
  std::string LResult, LCharacter, LBytes;
  for (size_t LPos = 0; LPos < AText.size();) {
    size_t LTaken = 0;
    for (size_t LLength = 1; LLength <= std::min(MaxCharacterBytes, AText.size() - LPos); ++LLength) {
      const TResult LResult = LConverter.Convert(AText.substr(LPos, LLength), LCharacter);
      if (LResult == TResult::Done) {
        if (AllCharactersKept(LCharacter) && LBack.Convert(LCharacter, LBytes) == TResult::Done &&
            LBytes == AText.substr(LPos, LLength))
          LTaken = LLength;
        break;
      }
      if (LResult != TResult::Incomplete) break;  // an incomplete character: try one byte more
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
  char32_t LCode;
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

}  // namespace

std::string DocumentCodePage() {
  static const std::string LLocale = Platform::LocaleCodePage();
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
  char32_t LCode;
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
  return TConverter("UTF-8", AFrom).ConvertAsFarAsItGoes(AText);
}

}  // namespace XMLCodePage
