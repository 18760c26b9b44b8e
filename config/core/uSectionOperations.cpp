// The operations on one section: adding it, testing for it, deleting it with its subsections, and
// the handle on it.
#include "uBaseConfigurator.h"
#include "uOperationForms.h"
#include "uOperationPattern.h"

using namespace Configurator::Detail;

// The name is checked before the lock is taken and outside the guarded steps, so a refused name is
// reported in the check's own words, without the head text. The head quotes the name as the caller
// gave it, not the working copy. The result has a meaning for the test only; adding returns true
// and AddSection drops it.
bool TConfigurator::SectionOperation(bool AIsAdd, TSectionList& AParentSections, std::string_view ASectionName) {
  CheckSectionName(ASectionName);
  const auto LLock = LockStore();
  const auto LHead = [&] {
    return (AIsAdd ? "While trying to add the section [" : "While trying to check the section [") +
           std::string(ASectionName) + "] this happened:";
  };
  return Guarded(LHead, [&] {
    TWorking W(AParentSections, ASectionName);
    if (AIsAdd) {
      Fire(OnBeforeAddSection, *this, W.Parents, W.SectionName);
      DoAddSection(W.Parents, W.SectionName);
      return true;
    }
    Fire(OnBeforeHasSection, *this, W.Parents, W.SectionName);
    return DoHasSection(W.Parents, W.SectionName);
  });
}

CONFIGURATOR_SECTION_FORMS(void, AddSection, { SectionOperation(true, AParentSections, ASectionName.View()); })
CONFIGURATOR_SECTION_FORMS(bool, HasSection, { return SectionOperation(false, AParentSections, ASectionName.View()); })

CONFIGURATOR_SECTION_FORMS(void, DeleteSection, {
  CheckSectionName(ASectionName.View());
  const auto LLock = LockStore();
  const auto LHead = [&] { return SectionHead("delete the section", ASectionName.View()); };
  Guarded(LHead, [&] {
    TWorking W(AParentSections, ASectionName.View());
    Fire(OnBeforeDeleteSection, *this, W.Parents, W.SectionName);
    // Prepared before the deletion, while the section and the list still are as the event left
    // them. A slot that throws skips NotifyChange, so a failed deletion is not announced.
    const auto LChange = PrepareChange(TChangeKind::DeletedSection, W.Parents, W.SectionName, {});
    DoDeleteSectionTree(W.Parents, W.SectionName);
    NotifyChange(LChange);
  });
})

TConfiguratorSection TConfigurator::Section(TText ASectionName) {
  // Nothing in these four forms checks the name, takes the lock or looks for the section in the
  // store. The name goes into a string of its own, so it doesn't depend on the caller's text.
  return TConfiguratorSection(*this, {}, std::string(ASectionName.View()));
}

TConfiguratorSection TConfigurator::Section(TText APath, TText ASectionName) {
  return TConfiguratorSection(*this, SectionPathToList(APath.View(), FDelimiter), std::string(ASectionName.View()));
}

TConfiguratorSection TConfigurator::Section(const TSectionList& AParentSections, TText ASectionName) {
  return TConfiguratorSection(*this, AParentSections, std::string(ASectionName.View()));
}

TConfiguratorSection TConfigurator::Section(TBracedList AParentSections, TText ASectionName) {
  return TConfiguratorSection(*this, TSectionList(AParentSections), std::string(ASectionName.View()));
}
