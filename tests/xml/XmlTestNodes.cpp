/*
 * Walks, copies and prints XML trees by following libxml2's own node links. FirstChild and
 * Describe both ask HasNodeChildren before they descend, so a walk and a description cover the
 * same nodes. AppendShallowCopy adds one node at a time and returns it, so a caller rebuilds a
 * tree from the top down, appending each child to the copy of its parent. Apart from Kind and
 * Describe, the functions that take a node need one that is not empty.
 */
#include "XmlTestNodes.h"

#include <libxml/tree.h>

#include "uXMLPlainParse.h"

namespace XmlTestNodes {

TKind Kind(TXMLNode ANode) {
  if (!ANode) return TKind::None;
  switch (ANode.Handle()->type) {
    case XML_DOCUMENT_NODE:
      return TKind::Document;
    case XML_ELEMENT_NODE:
      return TKind::Element;
    case XML_TEXT_NODE:
      return TKind::Text;
    case XML_CDATA_SECTION_NODE:
      return TKind::CData;
    case XML_COMMENT_NODE:
      return TKind::Comment;
    case XML_PI_NODE:
      return TKind::ProcessingInstruction;
    case XML_ENTITY_REF_NODE:
      return TKind::EntityReference;
    case XML_DTD_NODE:
      return TKind::DocumentType;
    // Types without a case, such as an attribute, give the same answer as an empty node, so None
    // does not prove that there is no node.
    default:
      return TKind::None;
  }
}

namespace {

// In libxml2 the child link of an entity reference leads to the entity's declaration, and that of
// a document type to its declarations; following either would leave the content of the document.
bool HasNodeChildren(const xmlNode* ANode) {
  return ANode->type != XML_ENTITY_REF_NODE && ANode->type != XML_DTD_NODE && ANode->children;
}

}  // namespace

TXMLNode Parent(TXMLNode ANode) {
  return TXMLNode(ANode.Handle()->parent);
}
TXMLNode FirstChild(TXMLNode ANode) {
  return TXMLNode(HasNodeChildren(ANode.Handle()) ? ANode.Handle()->children : nullptr);
}
TXMLNode NextSibling(TXMLNode ANode) {
  return TXMLNode(ANode.Handle()->next);
}

// Looks at direct children only, and a CDATA section does not count as text.
bool HasTextChild(TXMLNode ANode) {
  for (TXMLNode LChild = FirstChild(ANode); LChild; LChild = NextSibling(LChild))
    if (Kind(LChild) == TKind::Text || Kind(LChild) == TKind::EntityReference) return true;
  return false;
}

namespace {

// Appended as it stands, into the target's document: xmlAddChild would merge a text into a text
// before it.
void Link(xmlNodePtr AParent, xmlNodePtr AChild) {
  // xmlCopyDtd returns a subset that belongs to no document, so the link to the document is made
  // here.
  AChild->doc = AParent->doc;
  Configurator::Detail::XMLParse::AppendNode(AParent, AChild);
}

}  // namespace

TXMLNode AppendShallowCopy(TXMLNode ATarget, TXMLNode ASource) {
  xmlNodePtr LTarget = ATarget.Handle();
  xmlNodePtr LSource = ASource.Handle();
  xmlNodePtr LCopy;
  if (LSource->type == XML_DTD_NODE) {
    xmlDtdPtr LDtd = xmlCopyDtd(reinterpret_cast<xmlDtdPtr>(LSource));
    // The library copies the declarations, not the subset's text that the parse keeps before them.
    if (LSource->children && LSource->children->type == XML_TEXT_NODE) {
      // The text goes in front of the copied declarations, by hand: the old first child must point
      // back to it, or, without declarations, it is the last child too. The list head changes last
      // because the steps before still read the old one.
      xmlNodePtr LText = xmlNewDocText(LTarget->doc, LSource->children->content);
      LText->parent = reinterpret_cast<xmlNodePtr>(LDtd);
      LText->next = LDtd->children;
      if (LDtd->children)
        LDtd->children->prev = LText;
      else
        LDtd->last = LText;
      LDtd->children = LText;
    }
    // Being a child of the document is not enough: libxml2 finds the internal subset through this
    // pointer. It is replaced without a release, so the target must not have a subset yet.
    LTarget->doc->intSubset = LDtd;
    LCopy = reinterpret_cast<xmlNodePtr>(LDtd);
    Link(LTarget, LCopy);
  } else if (LSource->type == XML_ELEMENT_NODE) {
    // Linked first, so that its namespaces are those in scope in the copy.
    LCopy = xmlNewDocNode(LTarget->doc, nullptr, LSource->name, nullptr);
    Link(LTarget, LCopy);
    if (LSource->nsDef) LCopy->nsDef = xmlCopyNamespaceList(LSource->nsDef);
    // Searches by prefix from the copy upwards, so the copy must be linked and have its own
    // declarations first. A prefix declared further up is found only if that ancestor was copied
    // with it; the attributes below are resolved in the same way.
    if (LSource->ns) LCopy->ns = xmlSearchNs(LCopy->doc, LCopy, LSource->ns->prefix);
    if (LSource->properties) LCopy->properties = xmlCopyPropList(LCopy, LSource->properties);
  } else {
    // The 2 asks for properties and namespaces without the children; 1 would copy the whole
    // subtree.
    LCopy = xmlDocCopyNode(LSource, LTarget->doc, 2);
    Link(LTarget, LCopy);
  }
  return TXMLNode(LCopy);
}

void AppendLayoutText(TXMLNode ATarget, const std::string& AText) {
  // xmlAddChild may merge the text into a text before it and free the new node, so no node is
  // returned.
  xmlAddChild(ATarget.Handle(), xmlNewDocText(ATarget.Handle()->doc, reinterpret_cast<const xmlChar*>(AText.c_str())));
}

void CopyDeclaration(const TXMLDocument& ASource, TXMLDocument& ATarget) {
  xmlDocPtr LSource = ASource.Handle(), LTarget = ATarget.Handle();
  // Each document frees its own strings, hence the release here and the duplicates below. Source
  // and target must be different documents, or the version would be read after it was freed.
  xmlFree(const_cast<xmlChar*>(LTarget->version));
  LTarget->version = LSource->version ? xmlStrdup(LSource->version) : nullptr;
  xmlFree(const_cast<xmlChar*>(LTarget->encoding));
  LTarget->encoding = LSource->encoding ? xmlStrdup(LSource->encoding) : nullptr;
  LTarget->standalone = LSource->standalone;
}

namespace {

// Siblings are taken by the loop and children by recursion, two spaces deeper a level. An element
// a holding the text x gives "1 a" and below it "3 text [x]". Attributes are not listed, so trees
// that differ only in them read alike.
void DescribeInto(const xmlNode* ANode, int ALevel, std::string& AText) {
  for (; ANode; ANode = ANode->next) {
    AText += std::string(static_cast<size_t>(2 * ALevel), ' ') + std::to_string(ANode->type);
    // A document node has neither namespace nor content: its fields there are others.
    const bool LElement = ANode->type == XML_ELEMENT_NODE;
    const bool LValued = ANode->type == XML_TEXT_NODE || ANode->type == XML_CDATA_SECTION_NODE ||
                         ANode->type == XML_COMMENT_NODE || ANode->type == XML_PI_NODE;
    if (LElement && ANode->ns && ANode->ns->prefix)
      AText += " " + std::string(reinterpret_cast<const char*>(ANode->ns->prefix)) + ":";
    if (ANode->type != XML_DOCUMENT_NODE && ANode->name)
      AText += " " + std::string(reinterpret_cast<const char*>(ANode->name));
    if (LValued && ANode->content) AText += " [" + std::string(reinterpret_cast<const char*>(ANode->content)) + "]";
    AText += "\n";
    if (HasNodeChildren(ANode)) DescribeInto(ANode->children, ALevel + 1, AText);
  }
}

}  // namespace

// Starts with ANode itself at level 0 and goes on to the siblings after it; an empty node gives an
// empty text.
std::string Describe(TXMLNode ANode) {
  std::string LText;
  DescribeInto(ANode.Handle(), 0, LText);
  return LText;
}

}  // namespace XmlTestNodes
