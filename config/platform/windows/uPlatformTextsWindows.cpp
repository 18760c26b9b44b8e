// The locale's texts on Windows: the decimal separator of the user's regional settings, the ANSI
// code page, and conversions between code pages through UTF-16 (MultiByteToWideChar and
// WideCharToMultiByte). The Unicode forms that iconv names (UTF-8, UTF-16 and UTF-32 in either
// byte order) are converted here by hand, so that every form behaves alike whatever the system's
// code page tables say of them.
#include <string>
#include <string_view>

#include "uPlatform.h"
#include "uTextRules.h"
#include "uWindowsHeaders.h"

namespace Configurator::Detail {

namespace Platform {

namespace {

enum class TForm { None, CodePage, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

struct TEncoding {
  TForm Form = TForm::None;
  UINT CodePage = 0;
  // Bytes of the longest character of the source, for telling a cut character from a wrong one.
  size_t MaxCharacter = 1;
  // The Windows code pages 874 and 1250 to 1258 leave some bytes of 0x80 to 0x9F undefined;
  // the system maps them to the C1 controls of the same value (for round trips), iconv and the
  // published tables refuse them. They are refused here too, so that both systems agree.
  bool C1Undefined = false;
};

// The code page that iconv's name of an encoding stands for.
UINT NamedCodePage(std::string_view AName) {
  static const struct {
    const char* Name;
    UINT CodePage;
  } Names[] = {
      {"US-ASCII", 20127}, {"ASCII", 20127},     {"ANSI_X3.4-1968", 20127},
      {"646", 20127},      {"LATIN1", 28591},    {"L1", 28591},
      {"LATIN2", 28592},   {"L2", 28592},        {"LATIN3", 28593},
      {"LATIN4", 28594},   {"CYRILLIC", 28595},  {"ARABIC", 28596},
      {"GREEK", 28597},    {"HEBREW", 28598},    {"LATIN5", 28599},
      {"LATIN-9", 28605},  {"LATIN9", 28605},    {"EUC-JP", 20932},
      {"EUCJP", 20932},    {"SHIFT_JIS", 932},   {"SHIFT-JIS", 932},
      {"SJIS", 932},       {"MS_KANJI", 932},    {"WINDOWS-31J", 932},
      {"GBK", 936},        {"GB2312", 936},      {"EUC-CN", 936},
      {"BIG5", 950},       {"BIG-5", 950},       {"EUC-KR", 949},
      {"UHC", 949},        {"KOI8-R", 20866},    {"KOI8-U", 21866},
      {"MS-ANSI", 1252},   {"MACINTOSH", 10000}, {"MAC", 10000},
      {"TIS-620", 874},    {"GB18030", 54936},
  };
  for (const auto& LName : Names)
    if (SameTextIgnoringCase(AName, LName.Name)) return LName.CodePage;
  const auto LNumber = [](std::string_view ADigits) -> UINT {
    if (ADigits.empty() || ADigits.size() > 5) return 0;
    UINT LValue = 0;
    for (char C : ADigits) {
      if (C < '0' || C > '9') return 0;
      LValue = LValue * 10 + static_cast<UINT>(C - '0');
    }
    return LValue;
  };
  const auto LAfter = [&](std::string_view APrefix) -> std::string_view {
    return AName.size() > APrefix.size() && SameTextIgnoringCase(AName.substr(0, APrefix.size()), APrefix)
               ? AName.substr(APrefix.size())
               : std::string_view();
  };
  // ISO-8859-n, ISO8859-n, ISO_8859-n.
  for (std::string_view LPrefix : {"ISO-8859-", "ISO8859-", "ISO_8859-", "ISO8859_"})
    if (const UINT LPart = LNumber(LAfter(LPrefix)); LPart >= 1 && LPart <= 15 && LPart != 12) return 28590 + LPart;
  for (std::string_view LPrefix : {"WINDOWS-", "CP", "IBM", "MS"})
    if (const UINT LNumbered = LNumber(LAfter(LPrefix)); LNumbered != 0) return LNumbered;
  return 0;
}

TEncoding Encoding(const std::string& AName) {
  TEncoding LEncoding;
  if (SameTextIgnoringCase(AName, "UTF-8") || SameTextIgnoringCase(AName, "UTF8")) {
    LEncoding.Form = TForm::Utf8;
    LEncoding.MaxCharacter = 4;
    return LEncoding;
  }
  static const struct {
    const char* Name;
    TForm Form;
  } Unicode[] = {{"UTF-16LE", TForm::Utf16LE}, {"UTF-16BE", TForm::Utf16BE}, {"UTF-32LE", TForm::Utf32LE},
                 {"UTF-32BE", TForm::Utf32BE}, {"UCS-2LE", TForm::Utf16LE},  {"UCS-2BE", TForm::Utf16BE}};
  for (const auto& LUnicode : Unicode)
    if (SameTextIgnoringCase(AName, LUnicode.Name)) {
      LEncoding.Form = LUnicode.Form;
      LEncoding.MaxCharacter = 4;
      return LEncoding;
    }
  const UINT LCodePage = NamedCodePage(AName);
  if (LCodePage == CP_UTF8) return Encoding("UTF-8");
  CPINFO LInfo;
  // Stateful code pages (ISO-2022, UTF-7) and those that refuse the error flag are left out.
  if (LCodePage == 0 || LCodePage == CP_UTF7 || (LCodePage >= 50220 && LCodePage <= 50229) || LCodePage == 42 ||
      (LCodePage >= 57002 && LCodePage <= 57011) || !::GetCPInfo(LCodePage, &LInfo))
    return LEncoding;
  LEncoding.Form = TForm::CodePage;
  LEncoding.CodePage = LCodePage;
  LEncoding.MaxCharacter = LInfo.MaxCharSize < 1 ? 1 : LInfo.MaxCharSize;
  LEncoding.C1Undefined = LCodePage == 874 || (LCodePage >= 1250 && LCodePage <= 1258);
  return LEncoding;
}

// The length of the UTF-8 character at APos and its code in ACode; 0 for anything but a shortest
// form of a scalar value.
size_t DecodeUtf8(std::string_view AText, size_t APos, char32_t& ACode) noexcept {
  const auto LByte = [&](size_t AAt) { return static_cast<unsigned char>(AText[AAt]); };
  const unsigned LFirst = LByte(APos);
  size_t LLength;
  char32_t LMinimum;
  if (LFirst < 0x80) {
    ACode = LFirst;
    return 1;
  }
  if ((LFirst & 0xE0) == 0xC0) {
    LLength = 2, LMinimum = 0x80, ACode = LFirst & 0x1F;
  } else if ((LFirst & 0xF0) == 0xE0) {
    LLength = 3, LMinimum = 0x800, ACode = LFirst & 0x0F;
  } else if ((LFirst & 0xF8) == 0xF0) {
    LLength = 4, LMinimum = 0x10000, ACode = LFirst & 0x07;
  } else {
    return 0;
  }
  if (APos + LLength > AText.size()) return 0;
  for (size_t LAt = APos + 1; LAt < APos + LLength; ++LAt) {
    if ((LByte(LAt) & 0xC0) != 0x80) return 0;
    ACode = (ACode << 6) | (LByte(LAt) & 0x3F);
  }
  if (ACode < LMinimum || ACode > 0x10FFFF || (ACode >= 0xD800 && ACode <= 0xDFFF)) return 0;
  return LLength;
}

bool IsC1(char32_t ACode) noexcept {
  return ACode >= 0x80 && ACode <= 0x9F;
}

// The characters of AInput, which must be whole. False when it holds anything else.
bool Decode(const TEncoding& AEncoding, std::string_view AInput, std::u32string& ACodes) {
  ACodes.clear();
  const auto* LBytes = reinterpret_cast<const unsigned char*>(AInput.data());
  const size_t LSize = AInput.size();
  switch (AEncoding.Form) {
    case TForm::None:
      return false;
    case TForm::Utf8:
      for (size_t LPos = 0; LPos < LSize;) {
        char32_t LCode;
        const size_t LLength = DecodeUtf8(AInput, LPos, LCode);
        if (LLength == 0) return false;
        ACodes += LCode;
        LPos += LLength;
      }
      return true;
    case TForm::Utf16LE:
    case TForm::Utf16BE: {
      if (LSize % 2 != 0) return false;
      const bool LLittle = AEncoding.Form == TForm::Utf16LE;
      const auto LUnit = [&](size_t APos) -> char32_t {
        return LLittle ? LBytes[APos] | (LBytes[APos + 1] << 8) : (LBytes[APos] << 8) | LBytes[APos + 1];
      };
      for (size_t LPos = 0; LPos < LSize; LPos += 2) {
        const char32_t LUnit1 = LUnit(LPos);
        if (LUnit1 >= 0xDC00 && LUnit1 <= 0xDFFF) return false;
        if (LUnit1 >= 0xD800 && LUnit1 <= 0xDBFF) {
          if (LPos + 4 > LSize) return false;
          const char32_t LUnit2 = LUnit(LPos + 2);
          if (LUnit2 < 0xDC00 || LUnit2 > 0xDFFF) return false;
          ACodes += 0x10000 + ((LUnit1 - 0xD800) << 10) + (LUnit2 - 0xDC00);
          LPos += 2;
        } else {
          ACodes += LUnit1;
        }
      }
      return true;
    }
    case TForm::Utf32LE:
    case TForm::Utf32BE:
      if (LSize % 4 != 0) return false;
      for (size_t LPos = 0; LPos < LSize; LPos += 4) {
        const char32_t LCode =
            AEncoding.Form == TForm::Utf32LE
                ? LBytes[LPos] | (LBytes[LPos + 1] << 8) | (LBytes[LPos + 2] << 16) | (char32_t(LBytes[LPos + 3]) << 24)
                : (char32_t(LBytes[LPos]) << 24) | (LBytes[LPos + 1] << 16) | (LBytes[LPos + 2] << 8) |
                      LBytes[LPos + 3];
        if (LCode > 0x10FFFF || (LCode >= 0xD800 && LCode <= 0xDFFF)) return false;
        ACodes += LCode;
      }
      return true;
    case TForm::CodePage: {
      if (LSize == 0) return true;
      if (LSize > 0x7FFFFFFF) return false;
      const int LCount = ::MultiByteToWideChar(AEncoding.CodePage, MB_ERR_INVALID_CHARS, AInput.data(),
                                               static_cast<int>(LSize), nullptr, 0);
      if (LCount <= 0) return false;
      std::wstring LWide(static_cast<size_t>(LCount), L'\0');
      ::MultiByteToWideChar(AEncoding.CodePage, MB_ERR_INVALID_CHARS, AInput.data(), static_cast<int>(LSize),
                            LWide.data(), LCount);
      for (size_t LPos = 0; LPos < LWide.size(); ++LPos) {
        char32_t LCode = static_cast<char16_t>(LWide[LPos]);
        if (LCode >= 0xD800 && LCode <= 0xDBFF && LPos + 1 < LWide.size()) {
          LCode = 0x10000 + ((LCode - 0xD800) << 10) + (static_cast<char16_t>(LWide[++LPos]) - 0xDC00);
        }
        if (AEncoding.C1Undefined && IsC1(LCode)) return false;
        ACodes += LCode;
      }
      return true;
    }
  }
  return false;
}

// Whether AInput, which does not decode, ends inside a character whose start is right: one
// byte more may make it whole.
bool EndsInsideACharacter(const TEncoding& AEncoding, std::string_view AInput) {
  const auto* LBytes = reinterpret_cast<const unsigned char*>(AInput.data());
  const size_t LSize = AInput.size();
  if (LSize == 0) return false;
  switch (AEncoding.Form) {
    case TForm::None:
      return false;
    case TForm::Utf8: {
      size_t LPos = 0;
      char32_t LCode;
      while (LPos < LSize) {
        const size_t LLength = DecodeUtf8(AInput, LPos, LCode);
        if (LLength == 0) break;
        LPos += LLength;
      }
      const unsigned LLead = LBytes[LPos];
      const size_t LNeeded = LLead >= 0xC2 && LLead <= 0xDF   ? 2
                             : LLead >= 0xE0 && LLead <= 0xEF ? 3
                             : LLead >= 0xF0 && LLead <= 0xF4 ? 4
                                                              : 0;
      if (LNeeded == 0 || LPos + LNeeded <= LSize) return false;
      for (size_t LAt = LPos + 1; LAt < LSize; ++LAt)
        if ((LBytes[LAt] & 0xC0) != 0x80) return false;
      return true;
    }
    case TForm::Utf16LE:
    case TForm::Utf16BE: {
      if (LSize % 2 != 0) return true;
      const unsigned LLast = AEncoding.Form == TForm::Utf16LE ? LBytes[LSize - 1] : LBytes[LSize - 2];
      return LLast >= 0xD8 && LLast <= 0xDB;  // a high surrogate waits for its low one
    }
    case TForm::Utf32LE:
    case TForm::Utf32BE:
      return LSize % 4 != 0;
    case TForm::CodePage:
      return LSize < AEncoding.MaxCharacter && AEncoding.MaxCharacter > 1 &&
             ::IsDBCSLeadByteEx(AEncoding.CodePage, LBytes[LSize - 1]);
  }
  return false;
}

void AppendUtf16(std::wstring& AWide, char32_t ACode) {
  if (ACode >= 0x10000) {
    AWide += static_cast<wchar_t>(0xD800 + ((ACode - 0x10000) >> 10));
    AWide += static_cast<wchar_t>(0xDC00 + ((ACode - 0x10000) & 0x3FF));
  } else {
    AWide += static_cast<wchar_t>(ACode);
  }
}

// The characters in the target's bytes; false when the target cannot hold one of them.
bool Encode(const TEncoding& AEncoding, std::u32string_view ACodes, std::string& AOutput) {
  AOutput.clear();
  const auto LAdd = [&](unsigned AByte) { AOutput += static_cast<char>(AByte & 0xFF); };
  switch (AEncoding.Form) {
    case TForm::None:
      return false;
    case TForm::Utf8:
      for (char32_t C : ACodes) {
        if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return false;
        if (C < 0x80) {
          LAdd(C);
        } else if (C < 0x800) {
          LAdd(0xC0 | (C >> 6));
          LAdd(0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
          LAdd(0xE0 | (C >> 12));
          LAdd(0x80 | ((C >> 6) & 0x3F));
          LAdd(0x80 | (C & 0x3F));
        } else {
          LAdd(0xF0 | (C >> 18));
          LAdd(0x80 | ((C >> 12) & 0x3F));
          LAdd(0x80 | ((C >> 6) & 0x3F));
          LAdd(0x80 | (C & 0x3F));
        }
      }
      return true;
    case TForm::Utf16LE:
    case TForm::Utf16BE: {
      std::wstring LWide;
      for (char32_t C : ACodes) {
        if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return false;
        AppendUtf16(LWide, C);
      }
      for (wchar_t W : LWide) {
        const unsigned LUnit = static_cast<char16_t>(W);
        if (AEncoding.Form == TForm::Utf16LE) {
          LAdd(LUnit);
          LAdd(LUnit >> 8);
        } else {
          LAdd(LUnit >> 8);
          LAdd(LUnit);
        }
      }
      return true;
    }
    case TForm::Utf32LE:
    case TForm::Utf32BE:
      for (char32_t C : ACodes) {
        if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return false;
        for (int LByte = 0; LByte < 4; ++LByte)
          LAdd(AEncoding.Form == TForm::Utf32LE ? C >> (8 * LByte) : C >> (8 * (3 - LByte)));
      }
      return true;
    case TForm::CodePage: {
      std::wstring LWide;
      for (char32_t C : ACodes) {
        if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF) || (AEncoding.C1Undefined && IsC1(C))) return false;
        AppendUtf16(LWide, C);
      }
      if (LWide.empty()) return true;
      // No best fit: a character that the code page lacks is refused, never replaced by a
      // look-alike (that would not convert back).
      BOOL LDefaultUsed = FALSE;
      const int LSize = static_cast<int>(LWide.size());
      const int LCount = ::WideCharToMultiByte(AEncoding.CodePage, WC_NO_BEST_FIT_CHARS, LWide.data(), LSize, nullptr,
                                               0, nullptr, &LDefaultUsed);
      if (LCount <= 0 || LDefaultUsed) return false;
      AOutput.resize(static_cast<size_t>(LCount));
      ::WideCharToMultiByte(AEncoding.CodePage, WC_NO_BEST_FIT_CHARS, LWide.data(), LSize, AOutput.data(), LCount,
                            nullptr, nullptr);
      return true;
    }
  }
  return false;
}

}  // namespace

char LocaleDecimalSeparator() {
  // The user's regional settings, with the user's own changes to them. A separator that is not
  // one ASCII character falls back to '.', as a multi-byte one does on POSIX.
  wchar_t LText[8];
  const int LLength = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, LText, 8);
  return LLength == 2 && LText[0] > 0 && LText[0] < 0x80 ? static_cast<char>(LText[0]) : '.';
}

std::string LocaleCodePage() {
  const UINT LCodePage = ::GetACP();
  // Plain ASCII counts as UTF-8, as on POSIX.
  if (LCodePage == CP_UTF8 || LCodePage == 20127) return "UTF-8";
  return "CP" + std::to_string(LCodePage);
}

struct TTextConverter::TState {
  TEncoding To, From;
  std::u32string Codes;
};

TTextConverter::TTextConverter(const std::string& ATo, const std::string& AFrom)
    : FState(new TState{Encoding(ATo), Encoding(AFrom), {}}) {}

TTextConverter::~TTextConverter() {
  delete FState;
}

bool TTextConverter::Valid() const noexcept {
  return FState->To.Form != TForm::None && FState->From.Form != TForm::None;
}

TTextConverter::TResult TTextConverter::Convert(std::string_view AInput, std::string& AOutput) {
  if (!Valid()) return TResult::Invalid;
  std::string LOutput;
  if (!Decode(FState->From, AInput, FState->Codes))
    return EndsInsideACharacter(FState->From, AInput) ? TResult::Incomplete : TResult::Invalid;
  if (!Encode(FState->To, FState->Codes, LOutput)) return TResult::Invalid;
  AOutput = std::move(LOutput);
  return TResult::Done;
}

std::string TTextConverter::ConvertAsFarAsItGoes(std::string_view AInput) {
  if (!Valid()) return std::string(AInput);
  std::string LResult, LCharacter;
  for (size_t LPos = 0; LPos < AInput.size();) {
    size_t LTaken = 0;
    for (size_t LLength = 1; LLength <= FState->From.MaxCharacter && LPos + LLength <= AInput.size(); ++LLength) {
      if (Convert(AInput.substr(LPos, LLength), LCharacter) == TResult::Done) {
        LTaken = LLength;
        break;
      }
    }
    if (LTaken == 0) {
      LResult += AInput[LPos++];
    } else {
      LResult += LCharacter;
      LPos += LTaken;
    }
  }
  return LResult;
}

}  // namespace Platform

}  // namespace Configurator::Detail
