// Listing the sections and values of a section, and the string lists.
#include <unordered_set>

#include "uBaseConfigurator.h"
#include "uOperationForms.h"
#include "uOperationPattern.h"

using namespace Configurator::Detail;

namespace {

constexpr const char* WriteListHead = "While trying to write the string list the following happened:";
constexpr const char* ReadListHead = "While trying to read the string list the following happened:";

// The names once each, in their order.
std::vector<std::string> Distinct(std::vector<std::string> ANames) {
  // Names are compared exactly, so "a" and "A" both stay, while b, a, b becomes b, a.
  std::unordered_set<std::string> LSeen;
  std::vector<std::string> LNames;
  LNames.reserve(ANames.size());
  // The set takes its copy in the insert, before the name is moved into the result; the other way
  // round it would record a moved-from text.
  for (std::string& LName : ANames)
    if (LSeen.insert(LName).second) LNames.push_back(std::move(LName));
  return LNames;
}

}  // namespace

// The top level is asked for with an empty name, which is why ATopLevel skips the name check; the
// head text then shows empty brackets. Both listings fire the same event, and whatever order the
// back-end gives is kept, less its repeats.
std::vector<std::string> TConfigurator::ReadNames(bool ASections, TSectionList& AParentSections,
                                                  std::string_view ASectionName, bool ATopLevel) {
  if (!ATopLevel) CheckSectionName(ASectionName);
  const auto LLock = LockStore();
  const auto LHead = [&] {
    return SectionHead(ASections ? "read the section names of" : "read the value names of", ASectionName);
  };
  return Guarded(LHead, [&] {
    TWorking W(AParentSections, ASectionName);
    Fire(OnBeforeReadNames, *this, W.Parents, W.SectionName);
    return Distinct(ASections ? DoReadSectionNames(W.Parents, W.SectionName)
                              : DoReadValueNames(W.Parents, W.SectionName));
  });
}

std::vector<std::string> TConfigurator::ReadSectionNames() {
  // ReadNames takes the list by non-const reference and rewrites it, so even an empty one needs a
  // variable.
  TSectionList LList;
  return ReadNames(true, LList, {}, true);
}

CONFIGURATOR_SECTION_FORMS(std::vector<std::string>, ReadSectionNames,
                           { return ReadNames(true, AParentSections, ASectionName.View(), false); })
CONFIGURATOR_SECTION_FORMS(std::vector<std::string>, ReadValueNames,
                           { return ReadNames(false, AParentSections, ASectionName.View(), false); })

CONFIGURATOR_SECTION_FORMS(std::vector<std::string>, ReadStringList, {
  ValidateNames(ASectionName, "Count");
  const auto LLock = LockStore();
  return Guarded([] { return ReadListHead; },
                 [&] {
                   // No event is fired for string lists, and the items are returned as the slot
                   // gives them: repeated items stay, unlike the names that ReadNames lists.
                   TWorking W(AParentSections, ASectionName.View());
                   return DoReadStringList(W.Parents, W.SectionName);
                 });
})

void TConfigurator::WriteStringList(TText ASectionName, const std::vector<std::string>& AItems) {
  WriteStringList(TText(std::string_view()), ASectionName, AItems);
}

// Written out by hand because the items follow the section name directly: the section macro takes
// no argument, and the one with an argument also wants a value name.
void TConfigurator::WriteStringList(TText APath, TText ASectionName, const std::vector<std::string>& AItems) {
  TSectionList LList = SectionPathToList(APath.View(), FDelimiter);
  WriteStringList(LList, ASectionName, AItems);
}

void TConfigurator::WriteStringList(TSectionList& AParentSections, TText ASectionName,
                                    const std::vector<std::string>& AItems) {
  // A string list has no value name from the caller, so the fixed "Count" is checked in its place,
  // as ReadStringList does.
  ValidateNames(ASectionName, "Count");
  const auto LLock = LockStore();
  Guarded([] { return WriteListHead; },
          [&] {
            TWorking W(AParentSections, ASectionName.View());
            // The value name stays empty because the change concerns the section as a whole. It is
            // prepared before the slot gets the list to work on, and announced only if the slot
            // returns without throwing.
            const auto LChange = PrepareChange(TChangeKind::Written, W.Parents, W.SectionName, {});
            DoWriteStringList(W.Parents, W.SectionName, AItems);
            NotifyChange(LChange);
          });
}

void TConfigurator::WriteStringList(const TSectionList& AParentSections, TText ASectionName,
                                    const std::vector<std::string>& AItems) {
  TSectionList LList(AParentSections);
  WriteStringList(LList, ASectionName, AItems);
}

void TConfigurator::WriteStringList(TBracedList AParentSections, TText ASectionName,
                                    const std::vector<std::string>& AItems) {
  TSectionList LList(AParentSections);
  WriteStringList(LList, ASectionName, AItems);
}
