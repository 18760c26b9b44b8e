// Rules for characters and texts that several parts of the library share, defined once. Internal:
// not installed.
#pragma once

#include <string_view>

namespace Configurator::Detail {

// A blank of the store's path texts: the codes 1 to 32.
constexpr bool IsPathBlank(char AChar) noexcept {
  const auto LCode = static_cast<unsigned char>(AChar);
  return LCode >= 1 && LCode <= 32;
}

// A text that holds nothing but the codes 0 to 32, the empty text included: a blank name, and a
// stored XML text that reads as the default.
constexpr bool IsBlankText(std::string_view AText) noexcept {
  for (char LChar : AText)
    if (static_cast<unsigned char>(LChar) > 32) return false;
  return true;
}

// The ASCII letter in lower case; every other byte as it is.
constexpr char LowerAscii(char AChar) noexcept {
  return AChar >= 'A' && AChar <= 'Z' ? static_cast<char>(AChar + 32) : AChar;
}

// Equal but for the case of ASCII letters.
constexpr bool SameTextIgnoringCase(std::string_view ALeft, std::string_view ARight) noexcept {
  if (ALeft.size() != ARight.size()) return false;
  for (size_t LIndex = 0; LIndex < ALeft.size(); ++LIndex)
    if (LowerAscii(ALeft[LIndex]) != LowerAscii(ARight[LIndex])) return false;
  return true;
}

}  // namespace Configurator::Detail
