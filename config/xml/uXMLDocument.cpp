#include "uXMLDocument.h"

#include <libxml/entities.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "uPlatform.h"
#include "uXMLLayout.h"
#include "uXMLParse.h"
#include "uXMLScan.h"

namespace Configurator::Detail {

namespace {

const char* const NotSingleText = "Element does not contain a single text node";

const xmlChar* XmlText(const std::string& AText) {
  return reinterpret_cast<const xmlChar*>(AText.c_str());
}

std::string_view View(const xmlChar* AText) {
  return AText ? std::string_view(reinterpret_cast<const char*>(AText)) : std::string_view();
}

// The element's name is AName, or its local name (the part after a prefix and its colon) is.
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

// Entities that refer to entities nest no deeper than this in a text that is read.
constexpr int MaxEntityNesting = 16;

// Appends the text that ANode and its following siblings make: texts, and references to
// internal entities whose replacement is text. False when they make anything else.
bool AppendChildrenText(const xmlNode* ANode, std::string& AText, int ANesting) {
  for (; ANode; ANode = ANode->next) {
    if (ANode->type == XML_TEXT_NODE) {
      AText += View(ANode->content);
      continue;
    }
    if (ANode->type != XML_ENTITY_REF_NODE || ANesting >= MaxEntityNesting) return false;
    const xmlEntity* LEntity = xmlGetDocEntity(ANode->doc, ANode->name);
    if (!LEntity || LEntity->etype != XML_INTERNAL_GENERAL_ENTITY) return false;
    if (LEntity->children) {
      if (!AppendChildrenText(LEntity->children, AText, ANesting + 1)) return false;
    } else {
      // Not parsed: its replacement text is taken as it stands when it holds no markup.
      const std::string_view LContent = View(LEntity->content);
      if (LContent.find_first_of("<&") != std::string_view::npos) return false;
      AText += LContent;
    }
  }
  return true;
}

xmlNodePtr NewText(xmlDocPtr ADocument, const std::string& AText) {
  xmlNodePtr LText = xmlNewDocText(ADocument, XmlText(AText));
  if (!LText) throw std::bad_alloc();
  return LText;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

TXMLNode TXMLNode::FindChildElement(const std::string& AName) const {
  const std::string LName = CodePageToDocument(AName);
  if (TXMLDocument* LDocument = TXMLDocument::Of(FNode)) return TXMLNode(LDocument->FindChild(FNode, LName));
  for (xmlNodePtr LChild = FNode->children; LChild; LChild = LChild->next)
    if (LChild->type == XML_ELEMENT_NODE && NameFits(LChild, LName)) return TXMLNode(LChild);
  return {};
}

std::string TXMLNode::CheckChildName(const std::string& AName) const {
  std::string LName = CodePageToDocument(AName);
  if (!IsValidXMLName(LName)) throw EDOMException("The name \"" + AName + "\" is not a valid XML element name.");
  // A file must read back: longer names are refused by the parser.
  if (const size_t LLimit = XMLParse::NameLengthLimit(FNode->doc); LName.size() > LLimit)
    throw EDOMException("The name \"" + AName.substr(0, 40) + "...\" is longer than " + std::to_string(LLimit) +
                        " bytes.");
  // Nor may it hold more distinct names than its reader reads.
  if (TXMLDocument* LDocument = TXMLDocument::Of(FNode)) LDocument->CountName(LName);
  int LLevel = 1;
  for (xmlNodePtr LAncestor = FNode; LAncestor && LAncestor->type == XML_ELEMENT_NODE; LAncestor = LAncestor->parent)
    ++LLevel;
  if (LLevel > XMLParse::MaxElementDepth)
    throw EDOMException("The element \"" + AName + "\" would be nested more than " +
                        std::to_string(XMLParse::MaxElementDepth) + " levels deep.");
  return LName;
}

TXMLNode TXMLNode::AppendElement(const std::string& AName) {
  const std::string LName = CheckChildName(AName);
  // In the namespace that a parse of the saved text gives it.
  xmlNsPtr LNamespace = nullptr;
  std::string LLocal = LName;
  if (FNode->type == XML_ELEMENT_NODE) {
    const size_t LColon = LName.find(':');
    if (LColon == std::string::npos) {
      LNamespace = xmlSearchNs(FNode->doc, FNode, nullptr);
    } else if (LColon > 0 && LColon + 1 < LName.size() && LName.find(':', LColon + 1) == std::string::npos) {
      LNamespace = xmlSearchNs(FNode->doc, FNode, XmlText(LName.substr(0, LColon)));
      if (LNamespace) LLocal = LName.substr(LColon + 1);
    }
  }
  xmlNodePtr LElement = xmlNewDocNode(FNode->doc, LNamespace, XmlText(LLocal), nullptr);
  if (!LElement) throw std::bad_alloc();
  xmlAddChild(FNode, LElement);
  if (TXMLDocument* LDocument = TXMLDocument::Of(FNode)) LDocument->Appended(FNode, LElement);
  return TXMLNode(LElement);
}

void TXMLNode::RemoveChild(TXMLNode AChild) {
  if (TXMLDocument* LDocument = TXMLDocument::Of(FNode)) LDocument->Removing(FNode, AChild.FNode);
  xmlUnlinkNode(AChild.FNode);
  xmlFreeNode(AChild.FNode);
}

std::string TXMLNode::GetText() {
  const xmlNode* LFirst = FNode->children;
  if (!LFirst) {
    xmlAddChild(FNode, NewText(FNode->doc, {}));
    return {};
  }
  if (!LFirst->next && (LFirst->type == XML_TEXT_NODE || LFirst->type == XML_CDATA_SECTION_NODE))
    return DocumentToCodePage(View(LFirst->content));
  std::string LText;
  if (AppendChildrenText(LFirst, LText, 0)) return DocumentToCodePage(LText);
  throw EDOMException(NotSingleText);
}

void TXMLNode::CheckDocumentText(const std::string& AText) const {
  // A file must read back: longer texts are refused by the parser.
  if (const size_t LLimit = XMLParse::WrittenTextLengthLimit(FNode->doc); XMLLayout::WrittenTextLength(AText) > LLimit)
    throw EDOMException("The text is longer than " + std::to_string(LLimit) + " bytes as written.");
  // The references that the layout writes for these characters are names to the parser.
  if (TXMLDocument* const LDocument = TXMLDocument::Of(FNode))
    for (const auto& [LChar, LEntity] : {std::pair{'&', "amp"}, {'<', "lt"}, {'>', "gt"}, {'"', "quot"}})
      if (AText.find(LChar) != std::string::npos) LDocument->CountName(LEntity);
}

void TXMLNode::CheckText(const std::string& AText) const {
  CheckDocumentText(CodePageToDocument(AText));
}

std::string TXMLNode::Name() const {
  std::string LName;
  if (FNode->ns && FNode->ns->prefix) {
    LName = View(FNode->ns->prefix);
    LName += ':';
  }
  LName += View(FNode->name);
  return DocumentToCodePage(LName);
}

std::vector<TXMLNode> TXMLNode::ChildElements() const {
  std::vector<TXMLNode> LChildren;
  for (xmlNodePtr LChild = FNode->children; LChild; LChild = LChild->next)
    if (LChild->type == XML_ELEMENT_NODE) LChildren.emplace_back(LChild);
  return LChildren;
}

bool TXMLNode::HoldsElement() const noexcept {
  for (const xmlNode* LChild = FNode->children; LChild; LChild = LChild->next)
    if (LChild->type == XML_ELEMENT_NODE) return true;
  return false;
}

bool TXMLNode::IsBare() const noexcept {
  if (FNode->properties || FNode->nsDef) return false;
  // An empty text is what reading an element without content leaves in it; it lays out as none.
  for (const xmlNode* LChild = FNode->children; LChild; LChild = LChild->next)
    if (LChild->type != XML_TEXT_NODE || (LChild->content && *LChild->content != '\0')) return false;
  return true;
}

TXMLNode TXMLNode::ParentElement() const noexcept {
  return FNode->parent && FNode->parent->type == XML_ELEMENT_NODE ? TXMLNode(FNode->parent) : TXMLNode();
}

bool TXMLNode::SetText(const std::string& AText) {
  const std::string LText = CodePageToDocument(AText);
  CheckDocumentText(LText);
  TXMLDocument* const LDocument = TXMLDocument::Of(FNode);
  xmlNodePtr LFirst = FNode->children;
  if (!LFirst) {
    xmlAddChild(FNode, NewText(FNode->doc, LText));
    if (LDocument) LDocument->ShapeChanged();
    return true;
  }
  if (!LFirst->next && (LFirst->type == XML_TEXT_NODE || LFirst->type == XML_CDATA_SECTION_NODE)) {
    if (View(LFirst->content) == LText) return false;
    // A CDATA section cannot hold "]]>", nor a carriage return that a parser keeps: such a text
    // goes into a text node instead.
    if (LFirst->type == XML_TEXT_NODE ||
        (LText.find("]]>") == std::string::npos && LText.find('\r') == std::string::npos)) {
      xmlNodeSetContent(LFirst, XmlText(LText));
      if (LDocument) LDocument->TextChanged(LFirst);
    } else {
      xmlReplaceNode(LFirst, NewText(FNode->doc, LText));
      xmlFreeNode(LFirst);
      if (LDocument) LDocument->ShapeChanged();
    }
    return true;
  }
  // Texts and entity references, which every reader takes as one text, become a plain text.
  std::string LOld;
  if (!AppendChildrenText(LFirst, LOld, 0)) throw EDOMException(NotSingleText);
  while (xmlNodePtr LChild = FNode->children) {
    xmlUnlinkNode(LChild);
    xmlFreeNode(LChild);
  }
  xmlAddChild(FNode, NewText(FNode->doc, LText));
  if (LDocument) LDocument->ShapeChanged();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Documents

// What a document keeps beside its tree, so that finding an element and laying the tree out do
// not cost the size of the whole document every time.
struct TXMLDocument::TKept {
  // The child elements of parents with many, by every name that finds them (NameFits): the first
  // of the children that it finds.
  std::unordered_map<const xmlNode*, std::unordered_map<std::string_view, xmlNodePtr>> Children;
  // The last layout and where it wrote the texts of values; each of those text nodes holds the
  // number of its span (1 for the first) in its _private field, which nothing else uses.
  std::string Layout;
  std::vector<XMLLayout::TTextSpan> Spans;
  // False once the tree changed otherwise than in the content of those texts.
  bool LayoutCurrent = false;
  // The spans whose texts changed since the layout.
  std::vector<size_t> ChangedSpans;
  // The distinct names of a document that the parser reads back (none for one that the store
  // reads itself), as XMLScan counts them; taken from the text read, grown by every name added
  // since and counted anew from the tree when it would pass the limit (removals leave names here).
  std::optional<std::unordered_set<std::string>> ParserNames;

  // Gives each span's text node its number.
  void NumberSpans() {
    // The number is kept in the pointer-sized field that libxml2 leaves to its users.
    for (size_t I = 0; I < Spans.size(); ++I)
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      const_cast<xmlNodePtr>(Spans[I].Text)->_private = reinterpret_cast<void*>(static_cast<uintptr_t>(I + 1));
  }
  // The elements of paths looked up lately.
  struct TPath {
    std::vector<std::string> Names;
    xmlNodePtr Element = nullptr;
  };
  static constexpr size_t RememberedPaths = 4;
  // The first PathCount are remembered; the others keep their room for the next.
  std::vector<TPath> Paths;
  size_t PathCount = 0;
  size_t NextPath = 0;

  // The element of the longest remembered path that starts APath, and its length.
  std::pair<xmlNodePtr, size_t> Start(const std::vector<std::string>& APath) const {
    std::pair<xmlNodePtr, size_t> LBest{nullptr, 0};
    for (size_t I = 0; I < PathCount; ++I)
      if (const TPath& LPath = Paths[I]; LPath.Names.size() > LBest.second && LPath.Names.size() <= APath.size() &&
                                         std::equal(LPath.Names.begin(), LPath.Names.end(), APath.begin()))
        LBest = {LPath.Element, LPath.Names.size()};
    return LBest;
  }
  TPath& Remembered() {
    if (PathCount < RememberedPaths) {
      if (Paths.size() == PathCount) Paths.emplace_back();
      return Paths[PathCount++];
    }
    return Paths[NextPath++ % RememberedPaths];
  }
};

TXMLDocument::TXMLDocument()
    : FDocument(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"))), FKept(std::make_unique<TKept>()) {
  if (!FDocument) throw std::bad_alloc();
  FDocument->_private = this;
}

TXMLDocument::~TXMLDocument() {
  xmlFreeDoc(FDocument);
}

void TXMLDocument::Replace(xmlDocPtr ADocument) noexcept {
  xmlFreeDoc(FDocument);
  FDocument = ADocument;
  FDocument->_private = this;
  FKept->Children.clear();
  FKept->ParserNames.reset();
  ForgetPaths();
  ShapeChanged();
}

TXMLNode TXMLDocument::PathElement(const std::vector<std::string>& APath, bool& ACreated) {
  auto [LStart, LDone] = FKept->Start(APath);
  TXMLNode LNode = LStart ? TXMLNode(LStart) : DocumentElement();
  if (LDone == APath.size()) return LNode;
  for (size_t I = LDone; I < APath.size(); ++I) {
    if (TXMLNode LChild = LNode.FindChildElement(APath[I])) {
      LNode = LChild;
    } else {
      LNode = LNode.AppendElement(APath[I]);
      ACreated = true;
    }
  }
  TKept::TPath& LPath = FKept->Remembered();
  LPath.Names.assign(APath.begin(), APath.end());
  LPath.Element = LNode.Handle();
  return LNode;
}

TXMLNode TXMLDocument::PathChild(const std::vector<std::string>& APath, const std::string& AName) {
  bool LCreated = false;
  TXMLNode LChild = PathElement(APath, LCreated).FindChildElement(AName);
  if (LChild) {
    TKept::TPath& LPath = FKept->Remembered();
    LPath.Names.assign(APath.begin(), APath.end());
    LPath.Names.push_back(AName);
    LPath.Element = LChild.Handle();
  }
  return LChild;
}

TXMLNode TXMLDocument::FindPathElement(const std::vector<std::string>& APath) const {
  TXMLNode LNode = DocumentElement();
  for (const std::string& LName : APath) {
    if (!LNode) break;
    LNode = LNode.FindChildElement(LName);
  }
  return LNode;
}

void TXMLDocument::ForgetPaths() noexcept {
  FKept->PathCount = 0;
  FKept->NextPath = 0;
}

void TXMLDocument::CountName(const std::string& AName) {
  std::optional<std::unordered_set<std::string>>& LNames = FKept->ParserNames;
  // A name with a colon takes even a document of plain elements to the parser.
  if (!LNames && AName.find(':') == std::string::npos) return;
  if (LNames && LNames->count(AName)) return;
  if (!LNames || LNames->size() + 1 > XMLScan::MaxDistinctNames) {
    std::unordered_set<std::string> LCounted;
    const bool LWithin = XMLParse::CountNames(SaveToText(), LCounted);
    LNames = std::move(LCounted);
    if (!LWithin || (!LNames->count(AName) && LNames->size() + 1 > XMLScan::MaxDistinctNames))
      throw EDOMException("The document would hold more than " + std::to_string(XMLScan::MaxDistinctNames) +
                          " distinct names.");
  }
  LNames->insert(AName);
}

TXMLDocument* TXMLDocument::Of(const xmlNode* ANode) noexcept {
  // A document's own doc field points to itself.
  return ANode && ANode->doc ? static_cast<TXMLDocument*>(ANode->doc->_private) : nullptr;
}

xmlNodePtr TXMLDocument::FindChild(xmlNodePtr AParent, const std::string& AName) {
  auto& LIndexed = FKept->Children;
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
  return FindChild(AParent, AName);
}

void TXMLDocument::Appended(xmlNodePtr AParent, xmlNodePtr AChild) {
  ShapeChanged();
  // The last child: a name that an earlier child has keeps finding that one.
  if (const auto LIndex = FKept->Children.find(AParent); LIndex != FKept->Children.end())
    ForEachNameOf(AChild, [&](std::string_view AKey) { LIndex->second.try_emplace(AKey, AChild); });
}

void TXMLDocument::Removing(xmlNodePtr AParent, xmlNodePtr AChild) {
  ShapeChanged();
  ForgetPaths();
  auto& LIndexed = FKept->Children;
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

void TXMLDocument::ShapeChanged() noexcept {
  FKept->LayoutCurrent = false;
}

void TXMLDocument::TextChanged(xmlNodePtr AText) {
  TKept& LKept = *FKept;
  if (!LKept.LayoutCurrent) return;
  const uintptr_t LNumber = reinterpret_cast<uintptr_t>(AText->_private);
  // An empty text leaves its element empty ("<Name/>"); the _private field of a text that the
  // last layout did not write may be left from an earlier one.
  if (LNumber == 0 || LNumber > LKept.Spans.size() || LKept.Spans[LNumber - 1].Text != AText || !AText->content ||
      !*AText->content) {
    LKept.LayoutCurrent = false;
    return;
  }
  LKept.ChangedSpans.push_back(LNumber - 1);
}

const std::string& TXMLDocument::Layout() {
  TKept& LKept = *FKept;
  if (!LKept.LayoutCurrent) {
    LKept.ChangedSpans.clear();
    Normalise();
    const size_t LSize = LKept.Layout.size();
    // The old layout goes before the new one is made: at no time are both held.
    std::string().swap(LKept.Layout);
    LKept.Layout = XMLLayout::Indented(FDocument, LSize + LSize / 8, LKept.Spans);
    LKept.NumberSpans();
    LKept.LayoutCurrent = true;
    return LKept.Layout;
  }
  for (const size_t LChanged : LKept.ChangedSpans) {
    XMLLayout::TTextSpan& LSpan = LKept.Spans[LChanged];
    const std::string LText = XMLLayout::WrittenText(LSpan.Text->content);
    LKept.Layout.replace(LSpan.Start, LSpan.Length, LText);
    if (LText.size() != LSpan.Length) {
      // Unsigned arithmetic: the texts that follow move by the difference either way.
      const size_t LShift = LText.size() - LSpan.Length;
      for (size_t I = LChanged + 1; I < LKept.Spans.size(); ++I) LKept.Spans[I].Start += LShift;
    }
    LSpan.Length = LText.size();
  }
  LKept.ChangedSpans.clear();
  return LKept.Layout;
}

bool TXMLDocument::LayoutMayFit(size_t ASize) const {
  // Each element takes its name and at least three bytes of markup, and two blanks a level
  // unless its parent holds text (it is then written inline).
  const auto LHoldsText = [](const xmlNode* AElement) {
    for (const xmlNode* LChild = AElement->children; LChild; LChild = LChild->next)
      if (LChild->type == XML_TEXT_NODE || LChild->type == XML_ENTITY_REF_NODE) return true;
    return false;
  };
  struct TOpen {
    const xmlNode* Element;
    bool Indents;
  };
  std::vector<TOpen> LOpen;
  size_t LBound = 0;
  for (const xmlNode* LNode = xmlDocGetRootElement(FDocument); LNode;) {
    if (LNode->type == XML_ELEMENT_NODE) {
      LBound += std::strlen(reinterpret_cast<const char*>(LNode->name)) + 3;
      if (!LOpen.empty() && LOpen.back().Indents) LBound += 2 * LOpen.size();
      if (LBound > ASize) return false;
      if (LNode->children) {
        LOpen.push_back({LNode, !LHoldsText(LNode)});
        LNode = LNode->children;
        continue;
      }
    }
    while (!LNode->next && !LOpen.empty()) {
      LNode = LOpen.back().Element;
      LOpen.pop_back();
    }
    LNode = LOpen.empty() ? nullptr : LNode->next;
  }
  return true;
}

void TXMLDocument::LoadFromText(std::string_view AXMLText) {
  if (xmlDocPtr LSimple = XMLParse::ParseSimple(AXMLText)) return Replace(LSimple);
  std::unordered_set<std::string> LNames;
  Replace(XMLParse::Parse(AXMLText, XMLParse::TOrigin::Text, &LNames));
  FKept->ParserNames = std::move(LNames);
}

void TXMLDocument::LoadFromFile(const std::string& AFileName, std::string* AContents) {
  std::string LContents;
  if (const int LError = Platform::ReadWholeFile(AFileName, LContents).Code; LError != 0)
    throw EDOMException("Could not read the file \"" + AFileName + "\": " + Platform::ErrorDescription(LError),
                        AFileName);
  LoadFromFileBytes(LContents);
  if (AContents) *AContents = std::move(LContents);
}

void TXMLDocument::LoadFromFileBytes(std::string_view ABytes) {
  // A file that a store wrote is, as a rule, the layout of its tree: it becomes the tree and the
  // kept layout at once, without the parse of the whole and a layout made anew.
  std::vector<XMLLayout::TTextSpan> LSpans;
  if (xmlDocPtr LPlain = XMLParse::ParsePlainLayout(ABytes, LSpans)) {
    Replace(LPlain);
    TKept& LKept = *FKept;
    LKept.Layout.assign(ABytes);
    LKept.Spans = std::move(LSpans);
    LKept.NumberSpans();
    LKept.ChangedSpans.clear();
    LKept.LayoutCurrent = true;
    return;
  }
  if (xmlDocPtr LSimple = XMLParse::ParseSimple(ABytes)) return Replace(LSimple);
  std::unordered_set<std::string> LNames;
  Replace(XMLParse::Parse(ABytes, XMLParse::TOrigin::File, &LNames));
  FKept->ParserNames = std::move(LNames);
}

std::string TXMLDocument::SaveToText() const {
  return XMLLayout::Serialised(FDocument);
}

std::string TXMLDocument::SaveToIndentedText() const {
  std::string LText = XMLLayout::Indented(FDocument, FIndentedSize + FIndentedSize / 8);
  FIndentedSize = LText.size();
  return LText;
}

void TXMLDocument::Normalise() {
  // Texts only: the index of child elements stays as it is; a layout is made anew.
  XMLParse::NormaliseTexts(reinterpret_cast<xmlNodePtr>(FDocument));
  ShapeChanged();
}

TXMLNode TXMLDocument::DocumentNode() const noexcept {
  return TXMLNode(reinterpret_cast<xmlNodePtr>(FDocument));
}

TXMLNode TXMLDocument::DocumentElement() const noexcept {
  return TXMLNode(xmlDocGetRootElement(FDocument));
}

}  // namespace Configurator::Detail
