// The operations on one section: adding it, testing for it, deleting it with its subsections, and
// the handle on it.
#include "uBaseConfigurator.h"
#include "uOperationForms.h"
#include "uOperationPattern.h"
#include "uTextRules.h"

using namespace Configurator::Detail;

bool TConfigurator::SectionOperation(bool AIsAdd, TSectionList& AParentSections, std::string_view ASectionName) {
  if (IsBlankText(ASectionName)) throw EConfiguratorException("Section name cannot be blank.");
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

// ---------------------------------------------------------------------------------------------
// The public forms. The plain form is the path-text form with an empty path; the path-text
// form parses into a list of its own and runs the list form with it; a const or braced list is
// copied into a list of the call's own.

void TConfigurator::AddSection(TText ASectionName) {
  AddSection(TText(std::string_view()), ASectionName);
}

void TConfigurator::AddSection(TText APath, TText ASectionName) {
  TSectionList LList = SectionPathToList(APath.View(), FDelimiter);
  AddSection(LList, ASectionName);
}

void TConfigurator::AddSection(TSectionList& AParentSections, TText ASectionName) {
  SectionOperation(true, AParentSections, ASectionName.View());
}

void TConfigurator::AddSection(const TSectionList& AParentSections, TText ASectionName) {
  TSectionList LList(AParentSections);
  AddSection(LList, ASectionName);
}

void TConfigurator::AddSection(TBracedList AParentSections, TText ASectionName) {
  TSectionList LList(AParentSections);
  AddSection(LList, ASectionName);
}

bool TConfigurator::HasSection(TSectionList& AParentSections, TText ASectionName) {
  return SectionOperation(false, AParentSections, ASectionName.View());
}

bool TConfigurator::HasSection(const TSectionList& AParentSections, TText ASectionName) {
  TSectionList LList(AParentSections);
  return HasSection(LList, ASectionName);
}

bool TConfigurator::HasSection(TBracedList AParentSections, TText ASectionName) {
  TSectionList LList(AParentSections);
  return HasSection(LList, ASectionName);
}

bool TConfigurator::HasSection(TText ASectionName) {
  return HasSection(TText(std::string_view()), ASectionName);
}

bool TConfigurator::HasSection(TText APath, TText ASectionName) {
  TSectionList LList = SectionPathToList(APath.View(), FDelimiter);
  return HasSection(LList, ASectionName);
}

CONFIGURATOR_SECTION_FORMS(void, DeleteSection, {
  CheckSectionName(ASectionName.View());
  const auto LLock = LockStore();
  const auto LHead = [&] { return SectionHead("delete the section", ASectionName.View()); };
  Guarded(LHead, [&] {
    TWorking W(AParentSections, ASectionName.View());
    Fire(OnBeforeDeleteSection, *this, W.Parents, W.SectionName);
    const auto LChange = PrepareChange(TChangeKind::DeletedSection, W.Parents, W.SectionName, {});
    DoDeleteSectionTree(W.Parents, W.SectionName);
    NotifyChange(LChange);
  });
})

TConfiguratorSection TConfigurator::Section(TText ASectionName) {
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
