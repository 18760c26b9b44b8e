/// @file
/// The text forms of integers and reals that both configuration files and the demonstration's
/// edit boxes use, with the decimal separator of the user's regional settings. None of them
/// depends on the process's global C locale, and none of them fails: a text that holds no number
/// gives the caller's default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uConfiguratorExport.h"

namespace Configurator {

/// Decimal digits, "-" before a negative number; no "+", no leading zeros, no blanks.
CONFIGURATOR_CORE_API std::string IntegerToText(int32_t AValue);

/// Leading spaces, an optional sign, then decimal digits (leading zeros allowed) or a hexadecimal
/// number after one of the prefixes "$", "x", "X", "0x", "0X"; nothing may follow. A decimal
/// number must lie in the 32-bit range with its sign. A hexadecimal one must not exceed FFFFFFFF
/// and stands for that 32-bit pattern, so 80000000 to FFFFFFFF are negative; a "-" negates the
/// pattern, wrapping as 32-bit arithmetic does ("-$80000000" is the smallest integer).
/// ADefaultValue when the text is no 32-bit integer.
CONFIGURATOR_CORE_API int32_t TextToInteger(std::string_view AText, int32_t ADefaultValue);

/// The same forms for 64-bit integers: a decimal number in the 64-bit range with its sign, or a
/// hexadecimal one of at most 16 digits that stands for that 64-bit pattern.
CONFIGURATOR_CORE_API std::string Int64ToText(int64_t AValue);
/// See Int64ToText: ADefaultValue when the text is no 64-bit integer.
CONFIGURATOR_CORE_API int64_t TextToInt64(std::string_view AText, int64_t ADefaultValue);

/// 15 significant digits (the magnitude correctly rounded to 18 digits first, then the 16th digit
/// rounding the 15th half up), trailing zeros dropped; fixed notation when the rounded magnitude
/// is at least 0.0001 and below 10 to the power 15, scientific otherwise ("1E-5", "-2.5E-7",
/// "1.23456789012346E15"). "INF", "-INF", "NAN" for the special values; zero, negative zero
/// included, is "0". Written with DecimalSeparator().
CONFIGURATOR_CORE_API std::string RealToText(double AValue);

/// Spaces at both ends, an optional sign, digits with DecimalSeparator() and further digits (a
/// lone separator reads as 0), an optional exponent "E" or "e" with an optional sign and digits
/// (a marker without digits, "5E" or "5E-", counts as exponent 0); nothing else. Correctly
/// rounded to the nearest double; a value too small for a double gives 0 or a subnormal. Texts
/// of any length are read in bounded work per character.
/// ADefaultValue when the text is no number: "INF" and "NAN" are none, and neither is a value
/// beyond the range of a double ("1E400"), except for the values up to 1.79769313486232E308,
/// which RealToText writes for the largest doubles and which therefore read as the largest double.
CONFIGURATOR_CORE_API double TextToReal(std::string_view AText, double ADefaultValue);

/// The decimal separator in force. Read from the user's locale on first use ("." when it names
/// none or names one that is no single byte); the process's global C locale is left alone.
CONFIGURATOR_CORE_API char DecimalSeparator() noexcept;
/// Puts ASeparator in force for every conversion from now on; '\0' makes the next use read the
/// user's locale again.
CONFIGURATOR_CORE_API void SetDecimalSeparator(char ASeparator) noexcept;
/// The separator that the user's locale names now, for a program that follows locale changes.
CONFIGURATOR_CORE_API char LocaleDecimalSeparator();

}  // namespace Configurator

using Configurator::DecimalSeparator;
using Configurator::Int64ToText;
using Configurator::IntegerToText;
using Configurator::LocaleDecimalSeparator;
using Configurator::RealToText;
using Configurator::SetDecimalSeparator;
using Configurator::TextToInt64;
using Configurator::TextToInteger;
using Configurator::TextToReal;
