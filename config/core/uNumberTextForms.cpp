// The text forms of integers and reals. Everything here is independent of the process's global
// C locale: the digits are produced and read by hand or by <charconv>, and only the decimal
// separator comes from the user's locale, read through a locale object of its own.
#include "uNumberTextForms.h"

#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "uPlatform.h"

namespace Configurator {

namespace {

// '\0' until the separator is first needed; then the one in force.
std::atomic<char> GDecimalSeparator{'\0'};

bool IsDecimalDigit(char AChar) noexcept {
  return AChar >= '0' && AChar <= '9';
}

// The value of a digit in base 10 or 16, or -1 for a character that is none.
int DigitValue(char AChar, unsigned ABase) noexcept {
  if (IsDecimalDigit(AChar)) return AChar - '0';
  if (ABase == 16) {
    if (AChar >= 'A' && AChar <= 'F') return AChar - 'A' + 10;
    if (AChar >= 'a' && AChar <= 'f') return AChar - 'a' + 10;
  }
  return -1;
}

// Significant digits kept when reading a real. Correct rounding of a double never needs more
// than 767 of them; the digits beyond are only remembered as "something non-zero follows", so a
// text of any length is read in one pass with bounded work.
constexpr size_t KeptDigits = 800;
// An exponent text stops growing here: far beyond anything a double can reach, far from
// overflowing the exponent arithmetic.
constexpr int64_t ExponentCap = 1000000000;

// The digits that RealToText writes for the largest doubles: the 15-digit rounding of
// DBL_MAX lies above DBL_MAX, yet it must read back.
constexpr std::string_view LargestWrittenDigits = "179769313486232";
constexpr int64_t LargestWrittenExponent = 309;

}  // namespace

namespace {

template <class TSigned>
std::string SignedToText(TSigned AValue) {
  char LBuffer[24];
  const auto LResult = std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), AValue);
  return std::string(LBuffer, LResult.ptr);
}

// The integer text form for TSigned: leading spaces, an optional sign, decimal digits or a
// hexadecimal number after "$", "x", "X", "0x" or "0X"; ADefaultValue for anything else.
template <class TSigned>
TSigned TextToSigned(std::string_view AText, TSigned ADefaultValue) {
  using TPattern = std::make_unsigned_t<TSigned>;
  const size_t LLength = AText.size();
  size_t LPos = 0;
  while (LPos < LLength && AText[LPos] == ' ') ++LPos;

  bool LNegative = false;
  if (LPos < LLength && (AText[LPos] == '+' || AText[LPos] == '-')) {
    LNegative = AText[LPos] == '-';
    ++LPos;
  }

  unsigned LBase = 10;
  if (LPos < LLength && (AText[LPos] == '$' || AText[LPos] == 'x' || AText[LPos] == 'X')) {
    LBase = 16;
    ++LPos;
  } else if (LPos + 1 < LLength && AText[LPos] == '0' && (AText[LPos + 1] == 'x' || AText[LPos + 1] == 'X')) {
    LBase = 16;
    LPos += 2;
  }
  // A hexadecimal number is a bit pattern of TSigned's width; a decimal one a signed value.
  constexpr TPattern LLargest = std::numeric_limits<TSigned>::max();
  const TPattern LLimit = LBase == 16 ? std::numeric_limits<TPattern>::max()
                          : LNegative ? TPattern(LLargest + 1u)
                                      : LLargest;

  const size_t LFirstDigit = LPos;
  TPattern LValue = 0;
  for (; LPos < LLength; ++LPos) {
    const int LDigit = DigitValue(AText[LPos], LBase);
    if (LDigit < 0) return ADefaultValue;
    // Checked before it could wrap.
    if (LValue > (LLimit - static_cast<unsigned>(LDigit)) / LBase) return ADefaultValue;
    LValue = static_cast<TPattern>(LValue * LBase + static_cast<unsigned>(LDigit));
  }
  if (LPos == LFirstDigit) return ADefaultValue;

  // Negating in unsigned arithmetic wraps as the pattern does: "-$80000000" is the smallest
  // 32-bit integer, "-$FFFFFFFF" is 1.
  if (LNegative) LValue = static_cast<TPattern>(0u - LValue);
  return static_cast<TSigned>(LValue);
}

}  // namespace

std::string IntegerToText(int32_t AValue) {
  return SignedToText(AValue);
}

int32_t TextToInteger(std::string_view AText, int32_t ADefaultValue) {
  return TextToSigned(AText, ADefaultValue);
}

std::string Int64ToText(int64_t AValue) {
  return SignedToText(AValue);
}

int64_t TextToInt64(std::string_view AText, int64_t ADefaultValue) {
  return TextToSigned(AText, ADefaultValue);
}

std::string RealToText(double AValue) {
  if (std::isnan(AValue)) return "NAN";
  if (std::isinf(AValue)) return AValue < 0 ? "-INF" : "INF";
  if (AValue == 0) return "0";  // negative zero as well: "-0" would read back the same anyway

  // 18 significant digits, correctly rounded: "d.ddddddddddddddddde[+-]x".
  char LBuffer[32];
  const auto LResult =
      std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), std::fabs(AValue), std::chars_format::scientific, 17);
  char LDigits[18];
  LDigits[0] = LBuffer[0];
  std::memcpy(LDigits + 1, LBuffer + 2, 17);
  const char* LExponentText = LBuffer + 20;  // after the 'e'
  if (*LExponentText == '+') ++LExponentText;
  int LExponent = 0;
  std::from_chars(LExponentText, LResult.ptr, LExponent);
  // The magnitude is 0.D times 10 to the power LExponent.
  ++LExponent;

  // Cut to 15 digits, the 16th rounding the 15th half up.
  if (LDigits[15] >= '5') {
    int LIndex = 14;
    while (LIndex >= 0 && LDigits[LIndex] == '9') LDigits[LIndex--] = '0';
    if (LIndex >= 0) {
      ++LDigits[LIndex];
    } else {
      LDigits[0] = '1';
      ++LExponent;
    }
  }
  int LCount = 15;
  while (LCount > 1 && LDigits[LCount - 1] == '0') --LCount;
  const std::string_view LSignificant(LDigits, static_cast<size_t>(LCount));

  const char LSeparator = DecimalSeparator();
  std::string LText;
  if (AValue < 0) LText += '-';
  if (LExponent >= -3 && LExponent <= 15) {
    if (LExponent <= 0) {
      LText += '0';
      LText += LSeparator;
      LText.append(static_cast<size_t>(-LExponent), '0');
      LText += LSignificant;
    } else if (static_cast<size_t>(LExponent) >= LSignificant.size()) {
      LText += LSignificant;
      LText.append(static_cast<size_t>(LExponent) - LSignificant.size(), '0');
    } else {
      LText += LSignificant.substr(0, static_cast<size_t>(LExponent));
      LText += LSeparator;
      LText += LSignificant.substr(static_cast<size_t>(LExponent));
    }
  } else {
    LText += LSignificant[0];
    if (LSignificant.size() > 1) {
      LText += LSeparator;
      LText += LSignificant.substr(1);
    }
    LText += 'E';
    LText += IntegerToText(LExponent - 1);
  }
  return LText;
}

double TextToReal(std::string_view AText, double ADefaultValue) {
  const char LSeparator = DecimalSeparator();
  size_t LPos = 0;
  size_t LEnd = AText.size();
  while (LPos < LEnd && AText[LPos] == ' ') ++LPos;
  while (LEnd > LPos && AText[LEnd - 1] == ' ') --LEnd;

  bool LNegative = false;
  if (LPos < LEnd && (AText[LPos] == '+' || AText[LPos] == '-')) {
    LNegative = AText[LPos] == '-';
    ++LPos;
  }

  // The mantissa as its significant digits D and the exponent X with value 0.D * 10^X.
  std::string LDigits;
  bool LDropped = false;  // a non-zero digit beyond KeptDigits
  int64_t LPointExponent = 0;
  bool LHasMantissa = false;
  const auto LTakeDigit = [&](char ADigit) {
    if (LDigits.size() < KeptDigits)
      LDigits += ADigit;
    else if (ADigit != '0')
      LDropped = true;
  };
  for (; LPos < LEnd && IsDecimalDigit(AText[LPos]); ++LPos) {
    LHasMantissa = true;
    if (LDigits.empty() && AText[LPos] == '0') continue;
    LTakeDigit(AText[LPos]);
    ++LPointExponent;
  }
  if (LPos < LEnd && AText[LPos] == LSeparator) {
    LHasMantissa = true;
    for (++LPos; LPos < LEnd && IsDecimalDigit(AText[LPos]); ++LPos) {
      if (LDigits.empty() && AText[LPos] == '0')
        --LPointExponent;
      else
        LTakeDigit(AText[LPos]);
    }
  }
  if (!LHasMantissa) return ADefaultValue;

  int64_t LExponent = 0;
  if (LPos < LEnd && (AText[LPos] == 'E' || AText[LPos] == 'e')) {
    // A marker without digits, signed or not, counts as exponent 0.
    ++LPos;
    bool LExponentNegative = false;
    if (LPos < LEnd && (AText[LPos] == '+' || AText[LPos] == '-')) {
      LExponentNegative = AText[LPos] == '-';
      ++LPos;
    }
    for (; LPos < LEnd && IsDecimalDigit(AText[LPos]); ++LPos)
      if (LExponent < ExponentCap) LExponent = LExponent * 10 + (AText[LPos] - '0');
    if (LExponentNegative) LExponent = -LExponent;
  }
  if (LPos != LEnd) return ADefaultValue;

  const double LZero = LNegative ? -0.0 : 0.0;
  if (LDropped)
    LDigits += '1';  // stands for the dropped digits: rounds the same way, being no tie
  else
    while (!LDigits.empty() && LDigits.back() == '0') LDigits.pop_back();
  if (LDigits.empty()) return LZero;

  const int64_t LDecimalExponent = LPointExponent + LExponent;
  // Beyond these the value is certainly out of range or certainly rounds to zero.
  if (LDecimalExponent > 310) return ADefaultValue;
  if (LDecimalExponent < -330) return LZero;

  std::string LCanonical;
  LCanonical.reserve(LDigits.size() + 16);
  if (LNegative) LCanonical += '-';
  LCanonical += "0.";
  LCanonical += LDigits;
  LCanonical += 'e';
  LCanonical += IntegerToText(static_cast<int32_t>(LDecimalExponent));
  double LValue = 0;
  const auto LResult = std::from_chars(LCanonical.data(), LCanonical.data() + LCanonical.size(), LValue);
  if (LResult.ec == std::errc::result_out_of_range || (LResult.ec == std::errc() && std::isinf(LValue))) {
    if (LDecimalExponent <= 0) return LZero;
    if (LDecimalExponent == LargestWrittenExponent && std::string_view(LDigits) <= LargestWrittenDigits)
      return LNegative ? -DBL_MAX : DBL_MAX;
    return ADefaultValue;
  }
  if (LResult.ec != std::errc() || LResult.ptr != LCanonical.data() + LCanonical.size()) return ADefaultValue;
  return LValue;
}

char LocaleDecimalSeparator() {
  return Detail::Platform::LocaleDecimalSeparator();
}

char DecimalSeparator() noexcept {
  char LSeparator = GDecimalSeparator.load();
  if (LSeparator != '\0') return LSeparator;
  const char LRead = LocaleDecimalSeparator();
  // Keep a separator that another thread set meanwhile.
  if (GDecimalSeparator.compare_exchange_strong(LSeparator, LRead) || LSeparator == '\0') return LRead;
  return LSeparator;
}

void SetDecimalSeparator(char ASeparator) noexcept {
  GDecimalSeparator.store(ASeparator);
}

}  // namespace Configurator
