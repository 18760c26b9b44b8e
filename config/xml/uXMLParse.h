// Parsing a text into a document of the XML library, and the parse error with its line text.
// Internal to the XML back-end; the library's types are only named here, never defined.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "uResult.h"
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
// namespace declarations in scope or distinct names) fail with XMLResults::Malformed, whose
// reason is the parser's reason, CR LF, "Line: " and the line number, CR LF, and the first 40
// characters of that line. The texts of the result are normalised
// (NormaliseTexts); the declaration keeps only a Unicode encoding. The internal subset's text, as
// it stands (in UTF-8), is kept as a text node, the first child of the document type
// declaration, for the layout to write back. ANames, when given, receives the distinct names that
// count towards XMLScan::MaxDistinctNames.
TResultOf<_xmlDoc*> Parse(std::string_view AXMLText, TOrigin AOrigin,
                          std::unordered_set<std::string>* ANames = nullptr);

// The distinct names of AXMLText that count towards XMLScan::MaxDistinctNames, into ANames; false
// (ANames then incomplete) when there are more than that.
bool CountNames(std::string_view AXMLText, std::unordered_set<std::string>& ANames);

// Brings the texts below ANode (an element or a document) into the form that a parse gives
// them: neighbouring texts joined into one, and so neighbouring CDATA sections; empty texts
// dropped, and texts of blanks (space, tab, CR, LF) dropped unless they are all that their
// element holds or stand beside an entity reference. What a parse drops is whitespace between markup; an element's only
// text, a value of blanks, stays.
void NormaliseTexts(_xmlNode* ANode);

// Sets the XML library up for the parsers of this layer: its parser initialised, nothing loaded
// from outside a text. Once, before the first parse; every parser calls it.
void InitialiseLibrary();

// Frees a document of the XML library.
struct TFreeDocument {
  void operator()(_xmlDoc* ADocument) const noexcept;
};
// A document that is being built, freed unless it is released.
using TDocumentOwner = std::unique_ptr<_xmlDoc, TFreeDocument>;

}  // namespace XMLParse

}  // namespace Configurator::Detail
