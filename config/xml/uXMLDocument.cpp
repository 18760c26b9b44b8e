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
#include "uXMLDocumentCache.h"
#include "uXMLLayout.h"
#include "uXMLParse.h"
#include "uXMLPlainParse.h"
#include "uXMLResults.h"
#include "uXMLScan.h"

namespace Configurator::Detail {

namespace {

const char* const NotSingleText = "Element does not contain a single text node";

TResult Refused(int ACode, std::string AReason) {
  return TResult::Failure(ACode, std::move(AReason));
}

const xmlChar* XmlText(const std::string& AText) {
  return reinterpret_cast<const xmlChar*>(AText.c_str());
}

std::string_view View(const xmlChar* AText) {
  return AText ? std::string_view(reinterpret_cast<const char*>(AText)) : std::string_view();
}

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
    if (LChild->type == XML_ELEMENT_NODE && XMLDocumentCache::NameFits(LChild, LName)) return TXMLNode(LChild);
  return {};
}

TResultOf<std::string> TXMLNode::CheckChildName(const std::string& AName) const {
  TResultOf<std::string> LName{CodePageToDocument(AName), {}};
  if (!IsValidXMLName(LName.Value))
    return {{}, Refused(XMLResults::InvalidName, "The name \"" + AName + "\" is not a valid XML element name.")};
  // A file must read back: longer names are refused by the parser.
  if (const size_t LLimit = XMLParse::NameLengthLimit(FNode->doc); LName.Value.size() > LLimit)
    return {{},
            Refused(XMLResults::BeyondLimit, "The name \"" + AName.substr(0, 40) + "...\" is longer than " +
                                                 std::to_string(LLimit) + " bytes.")};
  // Nor may it hold more distinct names than its reader reads.
  if (TXMLDocument* LDocument = TXMLDocument::Of(FNode))
    if (TResult LCounted = LDocument->CountName(LName.Value); !LCounted) return {{}, std::move(LCounted)};
  int LLevel = 1;
  for (xmlNodePtr LAncestor = FNode; LAncestor && LAncestor->type == XML_ELEMENT_NODE; LAncestor = LAncestor->parent)
    ++LLevel;
  if (LLevel > XMLParse::MaxElementDepth)
    return {{},
            Refused(XMLResults::BeyondLimit, "The element \"" + AName + "\" would be nested more than " +
                                                 std::to_string(XMLParse::MaxElementDepth) + " levels deep.")};
  return LName;
}

TResultOf<TXMLNode> TXMLNode::AppendElement(const std::string& AName) {
  TResultOf<std::string> LChecked = CheckChildName(AName);
  if (!LChecked) return {{}, std::move(LChecked.Result)};
  const std::string& LName = LChecked.Value;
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
  return {TXMLNode(LElement), {}};
}

void TXMLNode::RemoveChild(TXMLNode AChild) {
  if (TXMLDocument* LDocument = TXMLDocument::Of(FNode)) LDocument->Removing(FNode, AChild.FNode);
  xmlUnlinkNode(AChild.FNode);
  xmlFreeNode(AChild.FNode);
}

TResultOf<std::string> TXMLNode::GetText() {
  const xmlNode* LFirst = FNode->children;
  if (!LFirst) {
    xmlAddChild(FNode, NewText(FNode->doc, {}));
    return {};
  }
  if (!LFirst->next && (LFirst->type == XML_TEXT_NODE || LFirst->type == XML_CDATA_SECTION_NODE))
    return {DocumentToCodePage(View(LFirst->content)), {}};
  std::string LText;
  if (AppendChildrenText(LFirst, LText, 0)) return {DocumentToCodePage(LText), {}};
  return {{}, Refused(XMLResults::NotSingleText, NotSingleText)};
}

TResult TXMLNode::CheckDocumentText(const std::string& AText) const {
  // A file must read back: longer texts are refused by the parser.
  if (const size_t LLimit = XMLParse::WrittenTextLengthLimit(FNode->doc); XMLLayout::WrittenTextLength(AText) > LLimit)
    return Refused(XMLResults::BeyondLimit, "The text is longer than " + std::to_string(LLimit) + " bytes as written.");
  // The references that the layout writes for these characters are names to the parser.
  if (TXMLDocument* const LDocument = TXMLDocument::Of(FNode))
    for (const auto& [LChar, LEntity] : {std::pair{'&', "amp"}, {'<', "lt"}, {'>', "gt"}, {'"', "quot"}})
      if (AText.find(LChar) != std::string::npos)
        if (TResult LCounted = LDocument->CountName(LEntity); !LCounted) return LCounted;
  return TResult::Success();
}

TResult TXMLNode::CheckText(const std::string& AText) const {
  return CheckDocumentText(CodePageToDocument(AText));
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

TResultOf<bool> TXMLNode::SetText(const std::string& AText) {
  const std::string LText = CodePageToDocument(AText);
  if (TResult LChecked = CheckDocumentText(LText); !LChecked) return {false, std::move(LChecked)};
  TXMLDocument* const LDocument = TXMLDocument::Of(FNode);
  xmlNodePtr LFirst = FNode->children;
  if (!LFirst) {
    xmlAddChild(FNode, NewText(FNode->doc, LText));
    if (LDocument) LDocument->ShapeChanged();
    return {true, {}};
  }
  if (!LFirst->next && (LFirst->type == XML_TEXT_NODE || LFirst->type == XML_CDATA_SECTION_NODE)) {
    if (View(LFirst->content) == LText) return {false, {}};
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
    return {true, {}};
  }
  // Texts and entity references, which every reader takes as one text, become a plain text.
  std::string LOld;
  if (!AppendChildrenText(LFirst, LOld, 0)) return {false, Refused(XMLResults::NotSingleText, NotSingleText)};
  while (xmlNodePtr LChild = FNode->children) {
    xmlUnlinkNode(LChild);
    xmlFreeNode(LChild);
  }
  xmlAddChild(FNode, NewText(FNode->doc, LText));
  if (LDocument) LDocument->ShapeChanged();
  return {true, {}};
}

// ---------------------------------------------------------------------------------------------
// Documents

// What a document keeps beside its tree (XMLDocumentCache), and the distinct names of a document
// that the parser reads back (none for one that the store reads itself), as XMLScan counts them:
// taken from the text read, grown by every name added since and counted anew from the tree when
// it would pass the limit (removals leave names here).
struct TXMLDocument::TKept {
  XMLDocumentCache::TChildIndex Children;
  XMLDocumentCache::TLayoutCache Layout;
  XMLDocumentCache::TPathCache Paths;
  std::optional<std::unordered_set<std::string>> ParserNames;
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
  FKept->Children.Clear();
  FKept->ParserNames.reset();
  ForgetPaths();
  ShapeChanged();
}

TResultOf<TXMLNode> TXMLDocument::PathElement(const std::vector<std::string>& APath, bool& ACreated) {
  auto [LStart, LDone] = FKept->Paths.Start(APath);
  TResultOf<TXMLNode> LNode{LStart ? TXMLNode(LStart) : DocumentElement(), {}};
  if (LDone == APath.size()) return LNode;
  for (size_t I = LDone; I < APath.size(); ++I) {
    if (TXMLNode LChild = LNode.Value.FindChildElement(APath[I])) {
      LNode.Value = LChild;
    } else {
      // The elements appended before a refused one stay, as ACreated tells.
      LNode = LNode.Value.AppendElement(APath[I]);
      if (!LNode) return LNode;
      ACreated = true;
    }
  }
  FKept->Paths.Remember(APath, LNode.Value.Handle());
  return LNode;
}

TResultOf<TXMLNode> TXMLDocument::PathChild(const std::vector<std::string>& APath, const std::string& AName) {
  bool LCreated = false;
  TResultOf<TXMLNode> LChild = PathElement(APath, LCreated);
  if (!LChild) return LChild;
  LChild.Value = LChild.Value.FindChildElement(AName);
  if (LChild.Value) FKept->Paths.Remember(APath, LChild.Value.Handle(), &AName);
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
  FKept->Paths.Forget();
}

TResult TXMLDocument::CountName(const std::string& AName) {
  std::optional<std::unordered_set<std::string>>& LNames = FKept->ParserNames;
  // A name with a colon takes even a document of plain elements to the parser.
  if (!LNames && AName.find(':') == std::string::npos) return TResult::Success();
  if (LNames && LNames->count(AName)) return TResult::Success();
  if (!LNames || LNames->size() + 1 > XMLScan::MaxDistinctNames) {
    std::unordered_set<std::string> LCounted;
    const bool LWithin = XMLParse::CountNames(SaveToText(), LCounted);
    LNames = std::move(LCounted);
    if (!LWithin || (!LNames->count(AName) && LNames->size() + 1 > XMLScan::MaxDistinctNames))
      return TResult::Failure(
          XMLResults::TooManyNames,
          "The document would hold more than " + std::to_string(XMLScan::MaxDistinctNames) + " distinct names.");
  }
  LNames->insert(AName);
  return TResult::Success();
}

TXMLDocument* TXMLDocument::Of(const xmlNode* ANode) noexcept {
  // A document's own doc field points to itself.
  return ANode && ANode->doc ? static_cast<TXMLDocument*>(ANode->doc->_private) : nullptr;
}

void TXMLDocument::ShapeChanged() noexcept {
  FKept->Layout.ShapeChanged();
}

xmlNodePtr TXMLDocument::FindChild(xmlNodePtr AParent, const std::string& AName) {
  return FKept->Children.Find(AParent, AName);
}

void TXMLDocument::Appended(xmlNodePtr AParent, xmlNodePtr AChild) {
  ShapeChanged();
  FKept->Children.Appended(AParent, AChild);
}

void TXMLDocument::Removing(xmlNodePtr AParent, xmlNodePtr AChild) {
  ShapeChanged();
  ForgetPaths();
  FKept->Children.Removing(AParent, AChild);
}

void TXMLDocument::TextChanged(xmlNodePtr AText) {
  FKept->Layout.TextChanged(AText);
}

const std::string& TXMLDocument::Layout() {
  if (FKept->Layout.Current()) return FKept->Layout.Patched();
  Normalise();
  return FKept->Layout.MakeAnew(FDocument);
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

TResult TXMLDocument::LoadFromText(std::string_view AXMLText) {
  if (xmlDocPtr LSimple = XMLParse::ParseSimple(AXMLText)) {
    Replace(LSimple);
    return TResult::Success();
  }
  return LoadParsed(AXMLText, XMLParse::TOrigin::Text);
}

TResult TXMLDocument::LoadParsed(std::string_view AXMLText, XMLParse::TOrigin AOrigin) {
  std::unordered_set<std::string> LNames;
  TResultOf<xmlDocPtr> LParsed = XMLParse::Parse(AXMLText, AOrigin, &LNames);
  if (!LParsed) return std::move(LParsed.Result);
  Replace(LParsed.Value);
  FKept->ParserNames = std::move(LNames);
  return TResult::Success();
}

TResult TXMLDocument::LoadFromFile(const std::string& AFileName, std::string* AContents) {
  std::string LContents;
  if (const int LError = Platform::ReadWholeFile(AFileName, LContents).Code; LError != 0)
    return TResult::Failure(LError,
                            "Could not read the file \"" + AFileName + "\": " + Platform::ErrorDescription(LError));
  TResult LLoaded = LoadFromFileBytes(LContents);
  if (LLoaded && AContents) *AContents = std::move(LContents);
  return LLoaded;
}

TResult TXMLDocument::LoadFromFileBytes(std::string_view ABytes) {
  // A file that a store wrote is, as a rule, the layout of its tree: it becomes the tree and the
  // kept layout at once, without the parse of the whole and a layout made anew.
  std::vector<XMLLayout::TTextSpan> LSpans;
  if (xmlDocPtr LPlain = XMLParse::ParsePlainLayout(ABytes, LSpans)) {
    Replace(LPlain);
    FKept->Layout.Adopt(ABytes, std::move(LSpans));
    return TResult::Success();
  }
  if (xmlDocPtr LSimple = XMLParse::ParseSimple(ABytes)) {
    Replace(LSimple);
    return TResult::Success();
  }
  return LoadParsed(ABytes, XMLParse::TOrigin::File);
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
