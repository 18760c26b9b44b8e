// Parsing a text into a document of the XML library, and the parse error with its line text.
// Internal to the XML back-end; the library's types are only named here, never defined.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "uXMLLayout.h"

struct _xmlDoc;
struct _xmlNode;

namespace Configurator::Detail {

namespace XMLParse {

// Indentation grows with the square of the depth; deeper trees than this are no configuration.
constexpr int MaxElementDepth = 256;
// The longest name, in bytes, and the longest text, in bytes as the layout writes it (with its
// references), that the store writes and reads back.
constexpr size_t MaxNameLength = 10000000;
constexpr size_t MaxWrittenTextLength = 1000000000;
// A document whose internal subset declares entities is read with the parser's own limits in
// force, which also keep the expansion of its entities in check: the longest name that it then
// reads, and the longest text in one node (it looks no further than 10,000,000 bytes ahead, the
// start tag included).
constexpr size_t MaxNameLengthWithEntities = 50000;
constexpr size_t MaxWrittenTextLengthWithEntities = 9000000;

// The limits above that hold for names and texts of ADocument.
size_t NameLengthLimit(const _xmlDoc* ADocument);
size_t WrittenTextLengthLimit(const _xmlDoc* ADocument);

// Where a text comes from. A file holds the bytes that its declaration names. A text in memory
// whose declaration names a Unicode encoding of wide units (NamesWideUnicodeEncoding) while its
// bytes are in none is the UTF-8 form in which IndentXMLText and the configuration text hand such
// documents out, and is read as UTF-8.
enum class TOrigin { Text, File };

// Parses AXMLText into a new document (the caller frees it with xmlFreeDoc), decoded as its byte
// order mark or declaration says: with the network off, no external DTD or entity loaded and no
// entity substituted (a reference to an entity of the internal subset stays a node). Every text
// that is not well-formed, a reference to an undefined entity, elements nested more than
// MaxElementDepth levels deep, and the shapes that XMLScan refuses (too many attributes,
// namespace declarations in scope or distinct names) raise EDOMParseError. The texts of the result are normalised
// (NormaliseTexts); the declaration keeps only a Unicode encoding. The internal subset's text, as
// it stands (in UTF-8), is kept as a text node, the first child of the document type
// declaration, for the layout to write back. ANames, when given, receives the distinct names that
// count towards XMLScan::MaxDistinctNames.
_xmlDoc* Parse(std::string_view AXMLText, TOrigin AOrigin, std::unordered_set<std::string>* ANames = nullptr);

// The distinct names of AXMLText that count towards XMLScan::MaxDistinctNames, into ANames; false
// (ANames then incomplete) when there are more than that.
bool CountNames(std::string_view AXMLText, std::unordered_set<std::string>& ANames);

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

// Brings the texts below ANode (an element or a document) into the form that a parse gives
// them: neighbouring texts joined into one, and so neighbouring CDATA sections; empty texts
// dropped, and texts of blanks (space, tab, CR, LF) dropped unless they are all that their
// element holds or stand beside an entity reference. What a parse drops is whitespace between markup; an element's only
// text, a value of blanks, stays.
void NormaliseTexts(_xmlNode* ANode);

}  // namespace XMLParse

}  // namespace Configurator::Detail
