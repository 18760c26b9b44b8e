#include "uXMLDocument.h"

#include <libxml/entities.h>
#include <libxml/tree.h>

#include <cstring>
#include <new>

#include "uPlatform.h"
#include "uXMLLayout.h"
#include "uXMLParse.h"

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
  const std::string_view LName = View(AElement->name);
  if (LName == AName) return true;
  if (AElement->ns && AElement->ns->prefix) {
    const std::string_view LPrefix = View(AElement->ns->prefix);
    return AName.size() == LPrefix.size() + 1 + LName.size() && AName.substr(0, LPrefix.size()) == LPrefix &&
           AName[LPrefix.size()] == ':' && AName.substr(LPrefix.size() + 1) == LName;
  }
  const size_t LColon = LName.find(':');
  return LColon != std::string_view::npos && LName.substr(LColon + 1) == AName;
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
  for (xmlNodePtr LChild = FNode->children; LChild; LChild = LChild->next)
    if (LChild->type == XML_ELEMENT_NODE && NameFits(LChild, LName)) return TXMLNode(LChild);
  return {};
}

TXMLNode TXMLNode::AppendElement(const std::string& AName) {
  const std::string LName = CodePageToDocument(AName);
  if (!IsValidXMLName(LName)) throw EDOMException("The name \"" + AName + "\" is not a valid XML element name.");
  // A file must read back: longer names are refused by the parser.
  if (LName.size() > XMLParse::MaxNameLength)
    throw EDOMException("The name \"" + AName.substr(0, 40) + "...\" is longer than " +
                        std::to_string(XMLParse::MaxNameLength) + " bytes.");
  int LLevel = 1;
  for (xmlNodePtr LAncestor = FNode; LAncestor && LAncestor->type == XML_ELEMENT_NODE; LAncestor = LAncestor->parent)
    ++LLevel;
  if (LLevel > XMLParse::MaxElementDepth)
    throw EDOMException("The element \"" + AName + "\" would be nested more than " +
                        std::to_string(XMLParse::MaxElementDepth) + " levels deep.");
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
  return TXMLNode(LElement);
}

void TXMLNode::RemoveChild(TXMLNode AChild) {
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

bool TXMLNode::SetText(const std::string& AText) {
  const std::string LText = CodePageToDocument(AText);
  // A file must read back: longer texts are refused by the parser.
  if (XMLLayout::WrittenTextLength(LText) > XMLParse::MaxWrittenTextLength)
    throw EDOMException("The text is longer than " + std::to_string(XMLParse::MaxWrittenTextLength) +
                        " bytes as written.");
  xmlNodePtr LFirst = FNode->children;
  if (!LFirst) {
    xmlAddChild(FNode, NewText(FNode->doc, LText));
    return true;
  }
  if (!LFirst->next && (LFirst->type == XML_TEXT_NODE || LFirst->type == XML_CDATA_SECTION_NODE)) {
    if (View(LFirst->content) == LText) return false;
    // A CDATA section cannot hold "]]>", nor a carriage return that a parser keeps: such a text
    // goes into a text node instead.
    if (LFirst->type == XML_TEXT_NODE ||
        (LText.find("]]>") == std::string::npos && LText.find('\r') == std::string::npos)) {
      xmlNodeSetContent(LFirst, XmlText(LText));
    } else {
      xmlReplaceNode(LFirst, NewText(FNode->doc, LText));
      xmlFreeNode(LFirst);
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
  return true;
}

// ---------------------------------------------------------------------------------------------
// Documents

TXMLDocument::TXMLDocument() : FDocument(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"))) {
  if (!FDocument) throw std::bad_alloc();
}

TXMLDocument::~TXMLDocument() {
  xmlFreeDoc(FDocument);
}

void TXMLDocument::Replace(xmlDocPtr ADocument) noexcept {
  xmlFreeDoc(FDocument);
  FDocument = ADocument;
}

void TXMLDocument::LoadFromText(std::string_view AXMLText) {
  Replace(XMLParse::Parse(AXMLText, XMLParse::TOrigin::Text));
}

void TXMLDocument::LoadFromFile(const std::string& AFileName, std::string* AContents) {
  std::string LContents;
  if (const int LError = Platform::ReadWholeFile(AFileName, LContents); LError != 0)
    throw EDOMException("Could not read the file \"" + AFileName + "\": " + Platform::ErrorDescription(LError));
  Replace(XMLParse::Parse(LContents, XMLParse::TOrigin::File));
  if (AContents) *AContents = std::move(LContents);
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
  XMLParse::NormaliseTexts(reinterpret_cast<xmlNodePtr>(FDocument));
}

TXMLNode TXMLDocument::DocumentNode() const noexcept {
  return TXMLNode(reinterpret_cast<xmlNodePtr>(FDocument));
}

TXMLNode TXMLDocument::DocumentElement() const noexcept {
  return TXMLNode(xmlDocGetRootElement(FDocument));
}

}  // namespace Configurator::Detail
