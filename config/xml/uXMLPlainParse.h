// The parsers that build the tree of the plainest documents straight from their text, without the
// XML library's parser and its dictionary of names, which the store's own files take the most
// time in. Internal to the XML back-end.
#pragma once

#include <string_view>
#include <vector>

#include "uXMLLayout.h"

struct _xmlDoc;
struct _xmlNode;

namespace Configurator::Detail {

namespace XMLParse {

// The tree of a text that is the layout of a tree in its plainest form (no declaration, no
// document type, no namespaces, attributes, comments or references; names and texts of printable
// ASCII), built straight from the text: the tree that Parse gives for it, without the library's
// parser and its dictionary of names. ASpans receives the span of every text as
// XMLLayout::Indented gives it, since the text is that layout. Null for any other text, which
// Parse reads as ever.
_xmlDoc* ParsePlainLayout(std::string_view AXMLText, std::vector<XMLLayout::TTextSpan>& ASpans);

// The tree of a document made of nothing but elements without attributes and their texts
// (character and the predefined entity references included), in UTF-8 without a byte order mark,
// declaration or namespaces, nested at most MaxElementDepth levels deep: the tree that Parse gives
// for it, its texts normalised, built straight from the text without the library's parser and its
// table of names (whose cost grows with the number of distinct names). Null for any other text,
// and for one that is not well-formed, which Parse reads (and refuses) as ever.
_xmlDoc* ParseSimple(std::string_view AXMLText);

// Links AChild, of AParent's document, as the last child of AParent as it stands: xmlAddChild
// would merge a text into a text before it.
void AppendNode(_xmlNode* AParent, _xmlNode* AChild) noexcept;

}  // namespace XMLParse

}  // namespace Configurator::Detail
