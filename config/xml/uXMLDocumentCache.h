// What a TXMLDocument keeps beside its tree, so that finding an element and laying the tree out
// do not cost the size of the whole document every time: an index of the child elements of
// parents with many, the last layout with the spans of its texts, and the elements of the paths
// looked up lately. Each is exact or empty: the plain walk through the tree gives what it gives.
// Internal to the XML back-end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "uXMLLayout.h"

struct _xmlDoc;
struct _xmlNode;

namespace Configurator::Detail::XMLDocumentCache {

// The element's name is AName, or its local name (the part after a prefix and its colon) is.
bool NameFits(const _xmlNode* AElement, std::string_view AName);

// The child elements of parents with many, by every name that finds them (NameFits): the first
// of the children that it finds.
class TChildIndex {
public:
  // The first child element of AParent that AName finds, as a look through its children finds
  // it; in constant time once the parent has many.
  _xmlNode* Find(_xmlNode* AParent, const std::string& AName);
  // After AChild was appended to AParent as its last child.
  void Appended(const _xmlNode* AParent, _xmlNode* AChild);
  // Before AChild, with everything below it, is taken from AParent.
  void Removing(const _xmlNode* AParent, _xmlNode* AChild);
  void Clear() noexcept { FChildren.clear(); }

private:
  std::unordered_map<const _xmlNode*, std::unordered_map<std::string_view, _xmlNode*>> FChildren;
};

// The last layout of a document and where it wrote the texts of values; each of those text nodes
// holds the number of its span (1 for the first) in its _private field, which nothing else uses.
class TLayoutCache {
public:
  // True while the layout is that of the tree, but for the texts whose change TextChanged noted.
  bool Current() const noexcept { return FCurrent; }
  // After the tree changed otherwise than in the content of those texts.
  void ShapeChanged() noexcept { FCurrent = false; }
  // After the content of the text node AText changed.
  void TextChanged(const _xmlNode* AText);
  // Lays ADocument out anew and keeps that layout.
  const std::string& MakeAnew(const _xmlDoc* ADocument);
  // Keeps ALayout, the layout of the tree just read from it, with the spans of its texts.
  void Adopt(std::string_view ALayout, std::vector<XMLLayout::TTextSpan> ASpans);
  // The kept layout with the changed texts put in place of the old ones; while Current().
  const std::string& Patched();

private:
  // Gives each span's text node its number.
  void NumberSpans();

  std::string FLayout;
  std::vector<XMLLayout::TTextSpan> FSpans;
  bool FCurrent = false;
  // The spans whose texts changed since the layout.
  std::vector<size_t> FChangedSpans;
};

// The elements of the last few paths, so that the paths of one operation, which share their
// start, are not walked again and again.
class TPathCache {
public:
  // The element of the longest remembered path that starts APath, and its length; a null
  // element and 0 when none does.
  std::pair<_xmlNode*, size_t> Start(const std::vector<std::string>& APath) const;
  // Remembers AElement as the element of APath, followed by AName when that is given.
  void Remember(const std::vector<std::string>& APath, _xmlNode* AElement, const std::string* AName = nullptr);
  void Forget() noexcept {
    FCount = 0;
    FNext = 0;
  }

private:
  struct TPath {
    std::vector<std::string> Names;
    _xmlNode* Element = nullptr;
  };
  static constexpr size_t RememberedPaths = 4;
  // The first FCount are remembered; the others keep their room for the next.
  std::vector<TPath> FPaths;
  size_t FCount = 0;
  size_t FNext = 0;
};

}  // namespace Configurator::Detail::XMLDocumentCache
