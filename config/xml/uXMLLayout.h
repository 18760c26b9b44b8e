// The texts of a document, written straight from its tree: the indented layout that the store
// saves and IndentXMLText returns, and the plain serialisation. Internal to the XML back-end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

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

// Where the layout wrote the text of an element that holds one text node (a value): the bytes
// [Start, Start + Length) of the layout are that node's content as WrittenText gives it.
struct TTextSpan {
  const _xmlNode* Text;
  size_t Start;
  size_t Length;
};
// The layout as above; ASpans receives the span of every such text, in the order of the layout.
std::string Indented(const _xmlDoc* ADocument, size_t ASizeHint, std::vector<TTextSpan>& ASpans);

// The content of a text node (UTF-8, NUL-terminated) as the layout writes it: with its references.
std::string WrittenText(const unsigned char* AText);

// The serialisation: the declaration and each top-level node followed by CR LF, nothing indented.
std::string Serialised(const _xmlDoc* ADocument);

// The length of AText (UTF-8) as a text node of the layout: with its references.
size_t WrittenTextLength(std::string_view AText);

}  // namespace XMLLayout

}  // namespace Configurator::Detail
