// Number texts: no input crashes or hangs the conversions, their results match a reference where
// the standard library reads the same syntax, and what RealToText writes reads back stable.
#include <locale.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "uNumberTextForms.h"

namespace {

bool IsDigit(char AChar) {
  return AChar >= '0' && AChar <= '9';
}

// The decimal integer of a text made of spaces, an optional sign and digits only, if any.
bool ReferenceDecimal(const std::string& AText, int32_t& AValue) {
  size_t LPos = AText.find_first_not_of(' ');
  if (LPos == std::string::npos) return false;
  bool LNegative = false;
  if (AText[LPos] == '+' || AText[LPos] == '-') LNegative = AText[LPos++] == '-';
  if (LPos == AText.size()) return false;
  __int128 LValue = 0;
  for (; LPos < AText.size(); ++LPos) {
    if (!IsDigit(AText[LPos])) return false;
    LValue = LValue * 10 + (AText[LPos] - '0');
    if (LValue > (static_cast<__int128>(1) << 40)) LValue = static_cast<__int128>(1) << 40;  // out of range anyway
  }
  if (LNegative) LValue = -LValue;
  if (LValue < INT32_MIN || LValue > INT32_MAX) return false;
  AValue = static_cast<int32_t>(LValue);
  return true;
}

// Texts of the form spaces, sign, digits "." digits, "e" sign digits, spaces, with a digit in
// the mantissa and in the exponent: strtod in the C locale reads exactly these the same way.
bool ReferenceReal(const std::string& AText, double& AValue) {
  const size_t LFirst = AText.find_first_not_of(' ');
  if (LFirst == std::string::npos) return false;
  const size_t LLast = AText.find_last_not_of(' ');
  const std::string LCore = AText.substr(LFirst, LLast - LFirst + 1);
  size_t LPos = 0;
  if (LPos < LCore.size() && (LCore[LPos] == '+' || LCore[LPos] == '-')) ++LPos;
  size_t LDigits = 0;
  while (LPos < LCore.size() && IsDigit(LCore[LPos])) ++LPos, ++LDigits;
  if (LPos < LCore.size() && LCore[LPos] == '.') {
    ++LPos;
    while (LPos < LCore.size() && IsDigit(LCore[LPos])) ++LPos, ++LDigits;
  }
  if (LDigits == 0) return false;
  if (LPos < LCore.size() && (LCore[LPos] == 'e' || LCore[LPos] == 'E')) {
    ++LPos;
    if (LPos < LCore.size() && (LCore[LPos] == '+' || LCore[LPos] == '-')) ++LPos;
    size_t LExponentDigits = 0;
    while (LPos < LCore.size() && IsDigit(LCore[LPos])) ++LPos, ++LExponentDigits;
    if (LExponentDigits == 0) return false;
  }
  if (LPos != LCore.size()) return false;
  static const locale_t LC = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  errno = 0;
  AValue = strtod_l(LCore.c_str(), nullptr, LC);
  return errno != ERANGE || std::fabs(AValue) < 1;  // overflow: the library gives its default
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string LText(reinterpret_cast<const char*>(AData), ASize);
  SetDecimalSeparator('.');

  int32_t LExpectedInteger;
  const int32_t LInteger = TextToInteger(LText, 12345);
  if (ReferenceDecimal(LText, LExpectedInteger) && LInteger != LExpectedInteger) std::abort();
  if (TextToInteger(IntegerToText(LInteger), 0) != LInteger) std::abort();

  double LExpectedReal;
  const double LReal = TextToReal(LText, 0.5);
  if (ReferenceReal(LText, LExpectedReal) && std::fabs(LExpectedReal) <= 1.7976931348623157e308 &&
      std::memcmp(&LReal, &LExpectedReal, sizeof LReal) != 0 && !(LReal == 0 && LExpectedReal == 0))
    std::abort();
  // What is written reads back as a value that writes the same text again.
  const std::string LWritten = RealToText(LReal);
  if (std::isfinite(LReal) && RealToText(TextToReal(LWritten, 0.25)) != LWritten) std::abort();
  return 0;
}
