// The text forms of integers and reals that both configuration files and the demonstration's
// edit boxes use, with the decimal separator of the user's regional settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decimal digits, "-" before a negative number; no "+", no leading zeros, no blanks.
std::string IntegerToText(int32_t AValue);

// Leading spaces, an optional sign, then decimal digits or a hexadecimal number after one of the
// prefixes "$", "x", "X", "0x", "0X"; nothing may follow. ADefaultValue when the text is no
// 32-bit integer.
int32_t TextToInteger(std::string_view AText, int32_t ADefaultValue);

// 15 significant digits, fixed notation for decimal exponents from -3 to 15, scientific
// otherwise; "INF", "-INF", "NAN" for the special values.
std::string RealToText(double AValue);

// Spaces at both ends, an optional sign, digits with the decimal separator in force, an optional
// exponent; correctly rounded. ADefaultValue when the text is no number (a number beyond the
// range of a double included).
double TextToReal(std::string_view AText, double ADefaultValue);

// The decimal separator in force. Read from the user's locale on first use ("." when it names
// none or names one that is no single byte); the process's global C locale is left alone.
char DecimalSeparator() noexcept;
void SetDecimalSeparator(char ASeparator) noexcept;
// The separator that the user's locale names now, for a program that follows locale changes.
char LocaleDecimalSeparator();
