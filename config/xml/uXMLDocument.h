// The XML document beneath the XML back-end: a thin layer over libxml2 that adds what the
// configuration file needs: checked element names, the store's 8-bit code page, the layout and
// the form of the tree that a parse gives. Internal: not installed, and included only by the XML
// back-end's implementation files and their tests; libxml2's types are only named here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uResult.h"
#include "uXMLCodePage.h"
#include "uXMLFile.h"
#include "uXMLNames.h"
#include "uXMLParse.h"
#include "uXMLResults.h"

struct _xmlDoc;
struct _xmlNode;

namespace Configurator::Detail {

// A handle to a node of a TXMLDocument; valid while its document holds the node. Names and texts
// pass through the store's code page. Its operations keep the document's index of child elements
// and its last layout up to date, so a tree of a TXMLDocument is changed through them alone.
class TXMLNode {
public:
  TXMLNode() noexcept = default;
  explicit TXMLNode(_xmlNode* ANode) noexcept : FNode(ANode) {}

  explicit operator bool() const noexcept { return FNode != nullptr; }
  bool operator==(const TXMLNode& AOther) const noexcept = default;
  _xmlNode* Handle() const noexcept { return FNode; }

  // The first child element whose name is AName, or whose local name (after a prefix and its
  // colon) is AName. A null node when there is none. In constant time, also among many children.
  TXMLNode FindChildElement(const std::string& AName) const;
  // Appends a new element as the last child. An invalid name (XMLResults::InvalidName), one
  // longer than the file can read back, or an element that would be nested more than 256 levels
  // deep (XMLResults::BeyondLimit), or a name beyond the distinct names that the parser is let
  // read (XMLResults::TooManyNames) is refused, and nothing changes.
  TResultOf<TXMLNode> AppendElement(const std::string& AName);
  // Removes AChild with everything below it.
  void RemoveChild(TXMLNode AChild);

  // The text of an element that holds one text or CDATA node, or texts and references to
  // entities whose replacement is text (read as that text); an element without children gets an
  // empty text node first. Any other content fails with XMLResults::NotSingleText.
  TResultOf<std::string> GetText();
  // Sets that text in the same way; the texts and references of such an element become one
  // plain text. False when the element held that very text already, and nothing changed. A text
  // longer than the file can read back is refused (XMLResults::BeyondLimit), and any other
  // content than texts (XMLResults::NotSingleText).
  TResultOf<bool> SetText(const std::string& AText);
  // What SetText refuses for a text that the file could not hold, without changing the tree.
  TResult CheckText(const std::string& AText) const;
  // What AppendElement refuses for a child of that name, without changing the tree; gives the
  // name as the document spells it.
  TResultOf<std::string> CheckChildName(const std::string& AName) const;

  // The element's name as the file spells it (with its prefix), in the store's code page.
  std::string Name() const;
  // The child elements in document order.
  std::vector<TXMLNode> ChildElements() const;
  // True when a child of the element is an element: a section, never a value.
  bool HoldsElement() const noexcept;
  // True when the element has no attribute and no content (an empty text aside).
  bool IsBare() const noexcept;
  // The parent element; a null node for the root element.
  TXMLNode ParentElement() const noexcept;

private:
  // CheckText of a text in the document's encoding.
  TResult CheckDocumentText(const std::string& AText) const;

  _xmlNode* FNode = nullptr;
};

class TXMLDocument {
public:
  TXMLDocument();
  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  // Replaces the content by the tree parsed from AXMLText (XMLParse::Parse, of a text in memory).
  // A text that is not well-formed fails as the parse does (XMLResults::Malformed), and the
  // document keeps its content.
  TResult LoadFromText(std::string_view AXMLText);
  // The same from a file; a file that cannot be read gives the system's code, with
  // `Could not read the file "<path>": ` and the system's description as its reason. AContents,
  // when given, receives the bytes that were parsed.
  TResult LoadFromFile(const std::string& AFileName, std::string* AContents = nullptr);
  // The same from the bytes of a file, read by the caller.
  TResult LoadFromFileBytes(std::string_view ABytes);
  // The serialisation: each top-level node followed by CR LF, nothing indented, UTF-8.
  std::string SaveToText() const;
  // The indented layout of the tree (XMLLayout::Indented), as IndentXMLText gives it for a text
  // that parses into this tree.
  std::string SaveToIndentedText() const;
  // Brings the tree into the form that the parse of its layout gives: the layout then parses
  // back into this very tree, and the layout of the tree is that of its serialisation.
  void Normalise();
  // Normalises the tree and returns its layout, as SaveToIndentedText gives it. The layout is
  // kept: while only the texts of values changed since (through TXMLNode::SetText), it is made
  // by putting their new texts in place of the old ones rather than by laying out everything.
  // Valid until the next call or change of the tree.
  const std::string& Layout();
  // False when the layout is surely longer than ASize bytes: what its elements' names and
  // indentation take alone (counted without making it) is. A tree nested deep grows by the
  // square of its depth when laid out.
  bool LayoutMayFit(size_t ASize) const;

  // The element that APath leads to from the root element, each step the child that
  // FindChildElement finds, appended (AppendElement) where there is none, which sets ACreated.
  // The elements of the last few paths are remembered, so that the paths of one operation, which
  // share their start, are not walked again and again; until the tree loses an element, is
  // replaced, or ForgetPaths is called. Fails as AppendElement does; the elements appended
  // before stay.
  TResultOf<TXMLNode> PathElement(const std::vector<std::string>& APath, bool& ACreated);
  // The child that FindChildElement finds of the element of APath, which exists; nothing is
  // created.
  TResultOf<TXMLNode> PathChild(const std::vector<std::string>& APath, const std::string& AName);
  // The element that APath leads to from the root element, or a null node where a step is
  // missing; nothing is created or remembered.
  TXMLNode FindPathElement(const std::vector<std::string>& APath) const;
  // Forgets the remembered paths: names may find other elements from now on (the code page
  // changed, for instance).
  void ForgetPaths() noexcept;

  TXMLNode DocumentNode() const noexcept;
  // The root element; a null node for an empty document.
  TXMLNode DocumentElement() const noexcept;
  _xmlDoc* Handle() const noexcept { return FDocument; }

private:
  friend class TXMLNode;
  struct TKept;

  void Replace(_xmlDoc* ADocument) noexcept;
  // Replaces the content by the tree that XMLParse::Parse gives for AXMLText.
  TResult LoadParsed(std::string_view AXMLText, XMLParse::TOrigin AOrigin);
  // The document that holds ANode, when it is a TXMLDocument's.
  static TXMLDocument* Of(const _xmlNode* ANode) noexcept;
  _xmlNode* FindChild(_xmlNode* AParent, const std::string& AName);
  void Appended(_xmlNode* AParent, _xmlNode* AChild);
  void Removing(_xmlNode* AParent, _xmlNode* AChild);
  // After a change of the tree's shape: the next layout is made anew.
  void ShapeChanged() noexcept;
  // After the content of the text node AText changed.
  void TextChanged(_xmlNode* AText);
  // Before AName is added to a document that the parser reads back (XMLParse::Parse): refuses a
  // name that would take the document past the distinct names that the parser is let read.
  TResult CountName(const std::string& AName);

  _xmlDoc* FDocument = nullptr;
  // The size of the last layout, to reserve room for the next.
  mutable size_t FIndentedSize = 0;
  std::unique_ptr<TKept> FKept;
};

}  // namespace Configurator::Detail
