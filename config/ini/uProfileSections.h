// The operations of the INI back-end that span several sections or keys of a file's bytes: the
// sections under a flattened name, a key's deletion with the sections it leaves empty, a section's
// erasure with the sections under it, and a list of texts written as a whole.
//
// The INI file is flat: a section and its parents are one section whose name joins them with "_",
// so the sections under the section "A_B" are those whose names begin with "A_B_", and the name's
// parts are what stands between its underscores. Names match without regard to ASCII letter case,
// as everywhere in the profile-file layer; every other line keeps its bytes, as the single
// changes of uProfileText.h keep them. Nothing here touches a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Configurator::Detail {

namespace ProfileFile {

namespace Text {

// The names of the section headers in file order, each once, without the section without name.
// A header alone counts: it is what AddSection leaves.
std::vector<std::string> SectionNames(std::string_view AContents);
// The parts that follow AJoined and "_" in the names of the headers that begin so, up to the next
// "_" (with an empty AJoined: the first part of every name), in file order, each once in the
// spelling that comes first. Empty parts ("A__B", "_A") are skipped: no store name can be blank.
std::vector<std::string> SubsectionNames(std::string_view AContents, std::string_view AJoined);
// The section's keys with their values, the first of each key, in file order.
std::vector<std::pair<std::string, std::string>> SectionValues(std::string_view AContents, std::string_view ASection);

// Deletes the key. With APrune, the sections named by ASection cut at its underscores go too,
// the longest first, as long as each holds no key and no section lies under it. Nothing when the
// bytes stay as they are.
std::optional<std::string> DeleteValue(std::string_view AContents, std::string_view ASection, std::string_view AKey,
                                       bool APrune);
// Erases the section and every section under it, headers without keys included.
std::optional<std::string> EraseSectionTree(std::string_view AContents, std::string_view ASection);
// Writes the key Count with the number of items and the keys Item0 ... ItemN-1, and deletes the
// keys Item<N> and beyond (digits without a leading zero). The values must have passed the
// refusal checks.
std::string WriteList(std::string_view AContents, std::string_view ASection, const std::vector<std::string>& AItems);
// The list that WriteList wrote: Count items, ending at the first missing one.
std::vector<std::string> ReadList(std::string_view AContents, std::string_view ASection);

}  // namespace Text

}  // namespace ProfileFile

}  // namespace Configurator::Detail
