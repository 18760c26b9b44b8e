// The locale's texts on POSIX systems: the decimal separator and the code page come from locale
// objects of their own (the global locale may belong to the application or a toolkit), and the
// conversion between code pages is iconv's.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "uPlatform.h"
#include "uTextRules.h"

namespace Configurator::Detail {

namespace Platform {

char LocaleDecimalSeparator() {
  const locale_t LLocale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (LLocale == static_cast<locale_t>(0)) return '.';
  const char* LRadix = ::nl_langinfo_l(RADIXCHAR, LLocale);
  // Only a separator of exactly one byte fits the char returned: "," gives ',', while an empty or
  // multi-byte one falls back to '.'. The byte is copied out before the locale is freed, because
  // the text belongs to the locale.
  const char LSeparator = LRadix != nullptr && LRadix[0] != '\0' && LRadix[1] == '\0' ? LRadix[0] : '.';
  ::freelocale(LLocale);
  return LSeparator;
}

std::string LocaleCodePage() {
  std::string LName = "UTF-8";
  if (locale_t LLocale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    if (const char* LCodeSet = ::nl_langinfo_l(CODESET, LLocale); LCodeSet && *LCodeSet) LName = LCodeSet;
    ::freelocale(LLocale);
  }
  // Plain ASCII is a subset of UTF-8, so a locale that reports it, such as "C", is widened without
  // changing the meaning of any ASCII text.
  for (const char* LAscii : {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "646"})
    if (Configurator::Detail::SameTextIgnoringCase(LName, LAscii)) return "UTF-8";
  return LName;
}

struct TTextConverter::TState {
  iconv_t Handle;
};

TTextConverter::TTextConverter(const std::string& ATo, const std::string& AFrom)
    : FState(new TState{::iconv_open(ATo.c_str(), AFrom.c_str())}) {}

TTextConverter::~TTextConverter() {
  // A failed open left no descriptor to close, but the state itself was still allocated and is
  // deleted either way.
  if (Valid()) ::iconv_close(FState->Handle);
  delete FState;
}

bool TTextConverter::Valid() const noexcept {
  // iconv_open reports a failure as (iconv_t)-1: the cast from an integer is iconv's convention.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return FState->Handle != reinterpret_cast<iconv_t>(-1);
}

// Converts one short piece as a whole: AOutput changes only on Done, and a result over 64 bytes
// counts as Invalid. Each call starts from the initial shift state, so nothing carries over from
// an earlier one.
TTextConverter::TResult TTextConverter::Convert(std::string_view AInput, std::string& AOutput) {
  if (!Valid()) return TResult::Invalid;
  const iconv_t LHandle = FState->Handle;
  ::iconv(LHandle, nullptr, nullptr, nullptr, nullptr);
  char LBuffer[64];
  char* LIn = const_cast<char*>(AInput.data());
  size_t LInLeft = AInput.size();
  char* LOut = LBuffer;
  size_t LOutLeft = sizeof LBuffer;
  // EINVAL means that the input ends inside a character, so more bytes may complete it; other
  // errors are final.
  if (::iconv(LHandle, &LIn, &LInLeft, &LOut, &LOutLeft) == static_cast<size_t>(-1))
    return errno == EINVAL ? TResult::Incomplete : TResult::Invalid;
  if (LInLeft != 0) return TResult::Invalid;
  // Stateful encodings may need closing bytes to return to their initial state; this call appends
  // them.
  if (::iconv(LHandle, nullptr, nullptr, &LOut, &LOutLeft) == static_cast<size_t>(-1)) return TResult::Invalid;
  AOutput.assign(LBuffer, static_cast<size_t>(LOut - LBuffer));
  return TResult::Done;
}

std::string TTextConverter::ConvertAsFarAsItGoes(std::string_view AInput) {
  if (!Valid()) return std::string(AInput);
  const iconv_t LHandle = FState->Handle;
  std::string LResult;
  char LBuffer[4096];
  char* LIn = const_cast<char*>(AInput.data());
  size_t LInLeft = AInput.size();
  ::iconv(LHandle, nullptr, nullptr, nullptr, nullptr);
  while (LInLeft > 0) {
    char* LOut = LBuffer;
    size_t LOutLeft = sizeof LBuffer;
    const size_t LDone = ::iconv(LHandle, &LIn, &LInLeft, &LOut, &LOutLeft);
    // Saved at once, since the append may allocate and change errno.
    const int LError = errno;
    LResult.append(LBuffer, static_cast<size_t>(LOut - LBuffer));
    // A full buffer (E2BIG) only needs another round. At a bad or cut-off sequence one byte is
    // copied unconverted and the conversion resumes after it: from UTF-8, 'a', 0xFF, 'b' gives
    // converted 'a', raw 0xFF, converted 'b'. Each such step consumes a byte, so the loop ends.
    if (LDone == static_cast<size_t>(-1) && LError != E2BIG && LInLeft > 0) {
      LResult += *LIn++;
      --LInLeft;
      ::iconv(LHandle, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return LResult;
}

}  // namespace Platform

}  // namespace Configurator::Detail
