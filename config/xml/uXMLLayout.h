// The texts of a document, written straight from its tree: the indented layout that the store
// saves and IndentXMLText returns, and the plain serialisation. Internal to the XML back-end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct _xmlDoc;

namespace Configurator::Detail {

namespace XMLLayout {

// The layout: a declaration that keeps only a Unicode encoding, then each top-level node on its
// own line; inside an element at level K (0 for the root) that holds no text, each child but a
// text on a line of its own after 2 K + 2 spaces, and the end tag on a line indented by K levels;
// an element that holds text (or an entity reference, which is text to every reader) is written
// as it stands, since indentation would become part of that text. An element without content is
// "<Name/>". Lines end with CR LF, the last one too. UTF-8. For a tree whose texts are as a
// parse gives them (XMLParse::NormaliseTexts), the text parses back into that very tree.
// ASizeHint: the expected size, to reserve room.
std::string Indented(const _xmlDoc* ADocument, size_t ASizeHint = 0);

// The serialisation: the declaration and each top-level node followed by CR LF, nothing indented.
std::string Serialised(const _xmlDoc* ADocument);

// The length of AText (UTF-8) as a text node of the layout: with its references.
size_t WrittenTextLength(std::string_view AText);

}  // namespace XMLLayout

}  // namespace Configurator::Detail
