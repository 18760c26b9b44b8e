/*
 * Builds changes and listings of a whole INI file from simple steps, working only on the bytes it
 * is given and keeping no state between calls. The listings walk the lines with TLineReader and
 * use a set of lower-case names to let the first of several equal names through in its own
 * spelling. The changes chain single edits, each run on the bytes that the one before returned.
 * The two deletions return nothing when no step changed the bytes. WriteList and ReadList are a
 * pair that agree on the key Count and the item names.
 */
#include "uProfileSections.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "uItemNames.h"
#include "uNumberTextForms.h"
#include "uProfileLines.h"
#include "uProfileText.h"

namespace Configurator::Detail {

namespace ProfileFile {

namespace Text {

namespace {

// True when AName begins with APrefix, letter case aside.
bool BeginsWith(std::string_view AName, std::string_view APrefix) {
  return AName.size() >= APrefix.size() && SameTextIgnoringCase(AName.substr(0, APrefix.size()), APrefix);
}

// True when a header of AContents lies under ASection: its name begins with ASection and "_".
bool HasSectionUnder(std::string_view AContents, std::string_view ASection) {
  // The underscore belongs to the prefix, so that "AB" does not pass as a section under "A", nor
  // "A" as one under itself.
  const std::string LPrefix = std::string(ASection) + "_";
  for (const std::string& LName : SectionNames(AContents))
    if (BeginsWith(LName, LPrefix)) return true;
  return false;
}

}  // namespace

std::vector<std::string> SectionNames(std::string_view AContents) {
  TLineReader LReader(AContents);
  TLine LLine;
  std::vector<std::string> LNames;
  std::unordered_set<std::string> LSeen;
  while (LReader.Next(LLine))
    if (LLine.Kind == TLineKind::Header && !LLine.Name.empty() && LSeen.insert(LowerCase(LLine.Name)).second)
      LNames.emplace_back(LLine.Name);
  return LNames;
}

std::vector<std::string> SubsectionNames(std::string_view AContents, std::string_view AJoined) {
  // With an empty AJoined the prefix is empty too, and every name passes the test below.
  const std::string LPrefix = AJoined.empty() ? std::string() : std::string(AJoined) + "_";
  std::vector<std::string> LParts;
  std::unordered_set<std::string> LSeen;
  for (const std::string& LName : SectionNames(AContents)) {
    if (!BeginsWith(LName, LPrefix)) continue;
    const std::string_view LRest = std::string_view(LName).substr(LPrefix.size());
    // For AJoined "A" and the header "A_B_C" the rest is "B_C" and the part "B"; without a further
    // underscore, find gives npos and the whole rest is the part.
    const std::string_view LPart = LRest.substr(0, LRest.find('_'));
    if (!LPart.empty() && LSeen.insert(LowerCase(LPart)).second) LParts.emplace_back(LPart);
  }
  return LParts;
}

std::vector<std::pair<std::string, std::string>> SectionValues(std::string_view AContents, std::string_view ASection) {
  TLineReader LReader(AContents);
  TLine LLine;
  std::vector<std::pair<std::string, std::string>> LValues;
  // Only the first section of this name is read: the loop below ends at the next header, so keys
  // under a later duplicate header do not appear.
  if (!LReader.FindSection(Trim(ASection), LLine)) return LValues;
  std::unordered_set<std::string> LSeen;
  while (LReader.Next(LLine) && LLine.Kind != TLineKind::Header)
    if (LLine.Kind == TLineKind::Key && CanNameKey(LLine.Name) && LSeen.insert(LowerCase(LLine.Name)).second)
      LValues.emplace_back(std::string(LLine.Name), std::string(LReader.Value(LLine)));
  return LValues;
}

std::optional<std::string> DeleteValue(std::string_view AContents, std::string_view ASection, std::string_view AKey,
                                       bool APrune) {
  std::optional<std::string> LBytes = Text::DeleteKey(AContents, ASection, AKey);
  if (!APrune) return LBytes;
  std::string LCurrent = LBytes ? std::move(*LBytes) : std::string(AContents);
  // Moving the string out above leaves the optional engaged, so has_value still tells whether the
  // key's deletion changed anything.
  bool LChanged = LBytes.has_value();
  // A view into ASection, not into LCurrent, so it stays valid when LCurrent is replaced in the
  // loop.
  std::string_view LLevel = Trim(ASection);
  while (!LLevel.empty()) {
    // A level that stays also keeps its parents, since it lies under each of them, so the climb
    // can end here.
    if (HoldsKeys(LCurrent, LLevel) || HasSectionUnder(LCurrent, LLevel)) break;
    if (std::optional<std::string> LErased = Text::EraseSection(LCurrent, LLevel)) {
      LCurrent = std::move(*LErased);
      LChanged = true;
    }
    const size_t LUnderscore = LLevel.rfind('_');
    // "A_B_C" is followed by "A_B", then "A", then the empty name, which ends the loop; the
    // section without name is therefore never pruned.
    LLevel = LUnderscore == std::string_view::npos ? std::string_view() : LLevel.substr(0, LUnderscore);
  }
  if (!LChanged) return std::nullopt;
  return LCurrent;
}

std::optional<std::string> EraseSectionTree(std::string_view AContents, std::string_view ASection) {
  const std::string_view LName = Trim(ASection);
  const std::string LPrefix = std::string(LName) + "_";
  std::string LCurrent(AContents);
  bool LChanged = false;
  // The names come from the original bytes as copies, so erasing from LCurrent does not disturb
  // the walk.
  for (const std::string& LSection : SectionNames(AContents)) {
    if (!SameTextIgnoringCase(LSection, LName) && !BeginsWith(LSection, LPrefix)) continue;
    if (std::optional<std::string> LErased = Text::EraseSection(LCurrent, LSection)) {
      LCurrent = std::move(*LErased);
      LChanged = true;
    }
  }
  if (!LChanged) return std::nullopt;
  return LCurrent;
}

std::string WriteList(std::string_view AContents, std::string_view ASection, const std::vector<std::string>& AItems) {
  std::string LBytes = WriteValue(AContents, ASection, "Count", std::to_string(AItems.size()));
  for (size_t I = 0; I < AItems.size(); ++I) LBytes = WriteValue(LBytes, ASection, ItemName(I), AItems[I]);
  // The key names are collected once, before the first deletion. When a list shrinks from three
  // items to one, Item1 and Item2 go here.
  for (const std::string& LKey : KeyNames(LBytes, ASection))
    if (IsSurplusItem(LKey, AItems.size(), TItemCase::Ignored))
      if (std::optional<std::string> LDeleted = DeleteKey(LBytes, ASection, LKey)) LBytes = std::move(*LDeleted);
  return LBytes;
}

std::vector<std::string> ReadList(std::string_view AContents, std::string_view ASection) {
  std::unordered_map<std::string, std::string> LValues;
  // Lower-case names let Count and the items be found in whatever letter case the file spells
  // them.
  for (auto& [LName, LValue] : SectionValues(AContents, ASection)) LValues.emplace(LowerCase(LName), std::move(LValue));
  std::vector<std::string> LItems;
  const auto LCount = LValues.find("count");
  if (LCount == LValues.end()) return LItems;
  const int32_t LSize = TextToInteger(LCount->second, 0);
  for (int32_t I = 0; I < LSize; ++I) {
    const auto LItem = LValues.find(LowerCase(ItemName(static_cast<size_t>(I))));
    // Count=3 with only Item0 and Item2 gives just Item0. This also keeps a Count far too large
    // from running past the items present.
    if (LItem == LValues.end()) break;
    LItems.push_back(std::move(LItem->second));
  }
  return LItems;
}

}  // namespace Text

}  // namespace ProfileFile

}  // namespace Configurator::Detail
