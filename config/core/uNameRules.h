// The rules by which the public operations rewrite and check the names they are given. Internal to
// the core: not installed.
#pragma once

#include <string>
#include <string_view>

#include "uBaseConfigurator.h"

namespace Configurator::Detail {

// Turns every space of the text into an underscore.
void ReplaceSpaces(std::string& AText) noexcept;

// Rewrites a parents list in place: the elements joined, each followed by CR LF, spaces turned
// into underscores, and the text split again at every line break (CR LF, CR or LF). An element
// holding a line break therefore comes back as several elements.
void NormalizeParents(TSectionList& AParentSections);

// Refuses a blank section name.
void CheckSectionName(std::string_view ASectionName);

}  // namespace Configurator::Detail
