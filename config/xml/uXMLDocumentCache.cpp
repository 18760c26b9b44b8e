#include "uXMLDocumentCache.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>

namespace Configurator::Detail::XMLDocumentCache {

namespace {

std::string_view View(const xmlChar* AText) {
  return AText ? std::string_view(reinterpret_cast<const char*>(AText)) : std::string_view();
}

// Calls AFound with each name without a colon that finds the element AElement (NameFits): its
// name, or the part after the colon of a name without a namespace. The element's own name, which
// lives as long as it does. A name with a colon is looked for child by child.
template <class TFound>
void ForEachNameOf(const xmlNode* AElement, TFound&& AFound) {
  const std::string_view LName = View(AElement->name);
  const size_t LColon = LName.find(':');
  if (LColon == std::string_view::npos)
    AFound(LName);
  else if (!(AElement->ns && AElement->ns->prefix) && LName.find(':', LColon + 1) == std::string_view::npos)
    AFound(LName.substr(LColon + 1));
}

// A parent with more child elements than this gets an index of them once it is searched: below,
// a look through the children costs less than the index would.
constexpr size_t IndexedFrom = 16;

}  // namespace

bool NameFits(const xmlNode* AElement, std::string_view AName) {
  // Without measuring the name first: most names that are looked at differ early.
  const char* const LOwn = AElement->name ? reinterpret_cast<const char*>(AElement->name) : "";
  size_t I = 0;
  while (I < AName.size() && LOwn[I] != '\0' && LOwn[I] == AName[I]) ++I;
  if (I == AName.size() && LOwn[I] == '\0') return true;
  if (AElement->ns && AElement->ns->prefix) {
    const std::string_view LName = View(AElement->name);
    const std::string_view LPrefix = View(AElement->ns->prefix);
    return AName.size() == LPrefix.size() + 1 + LName.size() && AName.substr(0, LPrefix.size()) == LPrefix &&
           AName[LPrefix.size()] == ':' && AName.substr(LPrefix.size() + 1) == LName;
  }
  // The first colon; names are short, and most have none.
  const char* LColon = LOwn;
  while (*LColon != '\0' && *LColon != ':') ++LColon;
  return *LColon == ':' && std::string_view(LColon + 1) == AName;
}

// ---------------------------------------------------------------------------------------------
// The index of child elements

xmlNodePtr TChildIndex::Find(xmlNodePtr AParent, const std::string& AName) {
  auto& LIndexed = FChildren;
  const bool LPlain = AName.find(':') == std::string::npos;
  if (const auto LIndex = LIndexed.find(AParent); LPlain && LIndex != LIndexed.end()) {
    const auto LFound = LIndex->second.find(std::string_view(AName));
    return LFound == LIndex->second.end() ? nullptr : LFound->second;
  }
  // A parent is indexed at the first search that passes many of its children.
  size_t LElements = 0;
  xmlNodePtr LFound = nullptr;
  for (xmlNodePtr LChild = AParent->children; LChild && !LFound && LElements <= IndexedFrom; LChild = LChild->next) {
    if (LChild->type != XML_ELEMENT_NODE) continue;
    ++LElements;
    if (NameFits(LChild, AName)) LFound = LChild;
  }
  if (LElements <= IndexedFrom || LIndexed.count(AParent)) {
    if (LFound || LElements <= IndexedFrom) return LFound;
    // A name with a colon, among many children.
    for (xmlNodePtr LChild = AParent->children; LChild; LChild = LChild->next)
      if (LChild->type == XML_ELEMENT_NODE && NameFits(LChild, AName)) return LChild;
    return nullptr;
  }
  auto& LNames = LIndexed[AParent];
  LNames.reserve(xmlChildElementCount(AParent));
  for (xmlNodePtr LChild = AParent->children; LChild; LChild = LChild->next)
    if (LChild->type == XML_ELEMENT_NODE)
      ForEachNameOf(LChild, [&](std::string_view AKey) { LNames.try_emplace(AKey, LChild); });
  return Find(AParent, AName);
}

void TChildIndex::Appended(const xmlNode* AParent, xmlNodePtr AChild) {
  // The last child: a name that an earlier child has keeps finding that one.
  if (const auto LIndex = FChildren.find(AParent); LIndex != FChildren.end())
    ForEachNameOf(AChild, [&](std::string_view AKey) { LIndex->second.try_emplace(AKey, AChild); });
}

void TChildIndex::Removing(const xmlNode* AParent, xmlNodePtr AChild) {
  auto& LIndexed = FChildren;
  if (LIndexed.empty()) return;
  if (const auto LIndex = LIndexed.find(AParent); LIndex != LIndexed.end()) {
    // Each name of the child finds the next child of that name from now on, if there is one.
    ForEachNameOf(AChild, [&](std::string_view AKey) {
      const auto LEntry = LIndex->second.find(AKey);
      if (LEntry == LIndex->second.end() || LEntry->second != AChild) return;
      xmlNodePtr LNext = AChild->next;
      while (LNext && (LNext->type != XML_ELEMENT_NODE || !NameFits(LNext, AKey))) LNext = LNext->next;
      // The key is the child's name, which goes with it: the next one's own name takes its place.
      LIndex->second.erase(LEntry);
      if (LNext)
        ForEachNameOf(LNext, [&](std::string_view ANextKey) {
          if (ANextKey == AKey) LIndex->second.try_emplace(ANextKey, LNext);
        });
    });
  }
  // The indexes of the elements that go with it (an entity reference's children are the
  // entity's, not the element's).
  for (xmlNodePtr LNode = AChild; LNode;) {
    if (LNode->type == XML_ELEMENT_NODE) {
      LIndexed.erase(LNode);
      if (LNode->children) {
        LNode = LNode->children;
        continue;
      }
    }
    while (LNode != AChild && !LNode->next) LNode = LNode->parent;
    LNode = LNode == AChild ? nullptr : LNode->next;
  }
}

// ---------------------------------------------------------------------------------------------
// The last layout

void TLayoutCache::TextChanged(const xmlNode* AText) {
  if (!FCurrent) return;
  const uintptr_t LNumber = reinterpret_cast<uintptr_t>(AText->_private);
  // An empty text leaves its element empty ("<Name/>"); the _private field of a text that the
  // last layout did not write may be left from an earlier one.
  if (LNumber == 0 || LNumber > FSpans.size() || FSpans[LNumber - 1].Text != AText || !AText->content ||
      !*AText->content) {
    FCurrent = false;
    return;
  }
  FChangedSpans.push_back(LNumber - 1);
}

const std::string& TLayoutCache::MakeAnew(const xmlDoc* ADocument) {
  FChangedSpans.clear();
  const size_t LSize = FLayout.size();
  // The old layout goes before the new one is made: at no time are both held.
  std::string().swap(FLayout);
  FLayout = XMLLayout::Indented(ADocument, LSize + LSize / 8, FSpans);
  NumberSpans();
  FCurrent = true;
  return FLayout;
}

void TLayoutCache::Adopt(std::string_view ALayout, std::vector<XMLLayout::TTextSpan> ASpans) {
  FLayout.assign(ALayout);
  FSpans = std::move(ASpans);
  NumberSpans();
  FChangedSpans.clear();
  FCurrent = true;
}

const std::string& TLayoutCache::Patched() {
  for (const size_t LChanged : FChangedSpans) {
    XMLLayout::TTextSpan& LSpan = FSpans[LChanged];
    const std::string LText = XMLLayout::WrittenText(LSpan.Text->content);
    FLayout.replace(LSpan.Start, LSpan.Length, LText);
    if (LText.size() != LSpan.Length) {
      // Unsigned arithmetic: the texts that follow move by the difference either way.
      const size_t LShift = LText.size() - LSpan.Length;
      for (size_t I = LChanged + 1; I < FSpans.size(); ++I) FSpans[I].Start += LShift;
    }
    LSpan.Length = LText.size();
  }
  FChangedSpans.clear();
  return FLayout;
}

void TLayoutCache::NumberSpans() {
  // The number is kept in the pointer-sized field that libxml2 leaves to its users.
  for (size_t I = 0; I < FSpans.size(); ++I)
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const_cast<xmlNodePtr>(FSpans[I].Text)->_private = reinterpret_cast<void*>(static_cast<uintptr_t>(I + 1));
}

// ---------------------------------------------------------------------------------------------
// The paths looked up lately

std::pair<xmlNodePtr, size_t> TPathCache::Start(const std::vector<std::string>& APath) const {
  std::pair<xmlNodePtr, size_t> LBest{nullptr, 0};
  for (size_t I = 0; I < FCount; ++I)
    if (const TPath& LPath = FPaths[I]; LPath.Names.size() > LBest.second && LPath.Names.size() <= APath.size() &&
                                        std::equal(LPath.Names.begin(), LPath.Names.end(), APath.begin()))
      LBest = {LPath.Element, LPath.Names.size()};
  return LBest;
}

void TPathCache::Remember(const std::vector<std::string>& APath, xmlNodePtr AElement, const std::string* AName) {
  TPath* LPath = nullptr;
  if (FCount < RememberedPaths) {
    if (FPaths.size() == FCount) FPaths.emplace_back();
    LPath = &FPaths[FCount++];
  } else {
    LPath = &FPaths[FNext++ % RememberedPaths];
  }
  LPath->Names.assign(APath.begin(), APath.end());
  if (AName) LPath->Names.push_back(*AName);
  LPath->Element = AElement;
}

}  // namespace Configurator::Detail::XMLDocumentCache
