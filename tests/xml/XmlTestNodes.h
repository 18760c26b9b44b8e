// What only the tests ask of the document's nodes: walking the tree, its node kinds, and the
// copying that the layout is checked against. Over libxml2 directly, which the library's own
// node API keeps to what the store needs.
#pragma once

#include <string>

#include "uXMLDocument.h"

namespace XmlTestNodes {

using namespace Configurator::Detail;

enum class TKind {
  None,
  Document,
  Element,
  Text,
  CData,
  Comment,
  ProcessingInstruction,
  EntityReference,
  DocumentType
};

TKind Kind(TXMLNode ANode);
TXMLNode Parent(TXMLNode ANode);
TXMLNode FirstChild(TXMLNode ANode);
TXMLNode NextSibling(TXMLNode ANode);
// True when one of the children is a text node or an entity reference.
bool HasTextChild(TXMLNode ANode);

// Appends to ATarget (of another document) a copy of ASource without its children: an element
// with its attributes and namespace declarations, a document type with its internal subset.
TXMLNode AppendShallowCopy(TXMLNode ATarget, TXMLNode ASource);
// Appends a text that is already in document form (the indentation).
void AppendLayoutText(TXMLNode ATarget, const std::string& AText);
// Copies the declaration of ASource onto ATarget.
void CopyDeclaration(const TXMLDocument& ASource, TXMLDocument& ATarget);

// The tree below ANode, one node a line with its kind, name and value: tells apart trees whose
// texts serialise alike (two neighbouring texts and one).
std::string Describe(TXMLNode ANode);

}  // namespace XmlTestNodes
