// A look through the text of a document before the parser reads it, in one pass and linear time,
// for the shapes that cost the parser far more: the parser compares each attribute of an element
// with every other one, looks each prefix and default namespace up through every namespace
// declaration in scope, and keeps its names in a table whose chains grow with their number.
// Internal to the XML back-end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Configurator::Detail::XMLScan {

// The most attributes that one element may have, namespace declarations included, and so the
// most attribute defaults that the document type declaration may give one element.
constexpr size_t MaxAttributes = 128;
// The most namespace declarations that may be in scope at an element, its own included.
constexpr size_t MaxNamespacesInScope = 32;
// The most distinct names that a document may hold: of elements, attributes, processing
// instructions and entity references, the namespace names, and the names of the document type
// declaration.
constexpr size_t MaxDistinctNames = 50000;

struct TScan {
  // Why the document is refused, naming what was found, and the line of the element, attribute
  // or name in question; empty when none of these shapes is there.
  std::string Reason;
  long Line = 0;
  // The internal subset holds an entity declaration (the only way to entities other than the
  // predefined ones: nothing external is ever read).
  bool DeclaresEntities = false;
  // The distinct names found, in the scanned text: all of them when it is not refused.
  std::unordered_set<std::string_view> Names;
};

// Scans AText, a document in UTF-8 or another encoding in which markup is ASCII, as the parser
// will read it. Elements deeper than AMaxDepth levels (the root counting as one) are refused with
// ADepthReason. Markup that is not well-formed is passed over as well as it goes: the parser
// refuses it, and what stands after it is still looked through.
TScan Scan(std::string_view AText, size_t AMaxDepth, const std::string& ADepthReason);

}  // namespace Configurator::Detail::XMLScan
