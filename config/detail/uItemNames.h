// The names of a string list's items, "Item" and the index in decimal digits, as both back-ends
// store them. Internal: not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "uTextRules.h"

namespace Configurator::Detail {

// The stored name of the item at AIndex of a list: "Item0", "Item1", ...
inline std::string ItemName(size_t AIndex) {
  return "Item" + std::to_string(AIndex);
}

// How the prefix "Item" of a stored name is matched: INI keys match it whatever the case of its
// letters, as they match every name; XML element names match it exactly.
enum class TItemCase { Ignored, Exact };

// Whether AName is an item of a list beyond its first ACount: "Item" and the decimal digits of a
// number at least ACount. "Item01" is none, a list writes no leading zeros; a number too large to
// hold is beyond any count a list can have.
constexpr bool IsSurplusItem(std::string_view AName, size_t ACount, TItemCase ACase) noexcept {
  constexpr std::string_view LPrefix = "Item";
  if (AName.size() <= LPrefix.size()) return false;
  const std::string_view LHead = AName.substr(0, LPrefix.size());
  if (ACase == TItemCase::Exact ? LHead != LPrefix : !SameTextIgnoringCase(LHead, LPrefix)) return false;
  const std::string_view LDigits = AName.substr(LPrefix.size());
  if (LDigits.size() > 1 && LDigits.front() == '0') return false;
  size_t LIndex = 0;
  bool LTooLarge = false;
  // Every character is looked at, also past a number too large to hold: "Item" and digits
  // followed by anything else is a value of its own, which a list must not take for its item.
  for (const char LChar : LDigits) {
    if (LChar < '0' || LChar > '9') return false;
    if (LIndex > (SIZE_MAX - 9) / 10) LTooLarge = true;
    if (!LTooLarge) LIndex = LIndex * 10 + static_cast<size_t>(LChar - '0');
  }
  return LTooLarge || LIndex >= ACount;
}

}  // namespace Configurator::Detail
