// The name rules of the public operations: spaces become underscores, line breaks split the
// parents, and blank names are refused.
#include "uNameRules.h"

#include <algorithm>

#include "uTextRules.h"

using namespace Configurator::Detail;

void Configurator::Detail::ReplaceSpaces(std::string& AText) noexcept {
  for (char& LChar : AText)
    if (LChar == ' ') LChar = '_';
}

void Configurator::Detail::NormalizeParents(TSectionList& AParentSections) {
  // Without line breaks every element comes back as itself, its spaces replaced: the usual list,
  // which every operation rewrites, is not joined and split again.
  const bool LBreaks = std::any_of(AParentSections.begin(), AParentSections.end(), [](const std::string& AElement) {
    return std::any_of(AElement.begin(), AElement.end(), [](char C) { return C == '\r' || C == '\n'; });
  });
  if (!LBreaks) {
    for (std::string& LElement : AParentSections) ReplaceSpaces(LElement);
    return;
  }
  std::string LText;
  for (const std::string& LElement : AParentSections) {
    LText += LElement;
    LText += "\r\n";
  }
  ReplaceSpaces(LText);
  AParentSections.clear();
  size_t LPos = 0;
  while (LPos < LText.size()) {
    const size_t LBreak = LText.find_first_of("\r\n", LPos);
    if (LBreak == std::string::npos) {
      AParentSections.push_back(LText.substr(LPos));
      break;
    }
    AParentSections.push_back(LText.substr(LPos, LBreak - LPos));
    LPos = LBreak + (LText[LBreak] == '\r' && LBreak + 1 < LText.size() && LText[LBreak + 1] == '\n' ? 2 : 1);
  }
}

void Configurator::Detail::CheckSectionName(std::string_view ASectionName) {
  if (IsBlankText(ASectionName)) throw EConfiguratorException("Section name cannot be blank.");
}

void TConfigurator::ValidateNames(TText ASectionName, TText AValueName) {
  if (IsBlankText(ASectionName.View())) throw EConfiguratorException("You must provide a section name.");
  if (IsBlankText(AValueName.View())) throw EConfiguratorException("You must provide a value name.");
}
