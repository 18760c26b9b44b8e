// The XML document model beneath the XML back-end: a thin layer over pugixml that adds what the
// configuration file needs and pugixml does not give: checked element names, the store's 8-bit
// code page, parse errors with line texts and atomic file writes. Internal: not installed, and
// included only by the XML back-end's implementation files and their tests, so that pugixml stays
// out of every public header.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "uBaseConfigurator.h"
#include "uFileIdentity.h"

namespace pugi {
class xml_document;
struct xml_node_struct;
}  // namespace pugi

// A text or file that cannot be parsed as XML. The message is the parser's reason, CR LF,
// "Line: " and the line number, CR LF, and the first 40 characters of the failing line.
CONFIGURATOR_DECLARE_ERROR(EDOMParseError, EBaseError);
// Every other failure of the document model: an invalid element name, an element whose text is
// asked for while it holds other nodes, a file that cannot be read or written.
CONFIGURATOR_DECLARE_ERROR(EDOMException, EBaseError);

// ---------------------------------------------------------------------------------------------
// Texts between the store and the document
//
// The document holds UTF-8. Store texts are bytes in the code page of the locale (LC_CTYPE of the
// environment; a locale that names plain ASCII, such as "C", counts as UTF-8). Bytes that are no
// character of the code page, and the characters U+0000 to U+001F other than tab and line feed
// (XML 1.0 cannot hold most of them, and every parser turns a carriage return into a line feed),
// are kept as the private-use character U+F700 plus the byte's value. That block stands for raw
// bytes in both directions, so any byte string comes back unchanged from the file; a character of
// that block that a store text really holds is kept byte by byte in the same way.

// Store text (code page) to document text (UTF-8).
std::string CodePageToDocument(std::string_view AText);
// Document text to store text. A character that the code page cannot hold becomes "?".
std::string DocumentToCodePage(std::string_view AText);
// The code page in force: "UTF-8" or the name of the locale's character set.
std::string DocumentCodePage();
// Replaces the locale's code page by ACodePage (an iconv name); an empty name returns to the
// locale's. For programs that change their locale, and for tests.
void SetDocumentCodePage(const std::string& ACodePage);

// True when AName (UTF-8) is a Name of XML 1.0 (fifth edition).
bool IsValidXMLName(std::string_view AName);

// True for the encodings that a declaration keeps: "UTF-16", "UCS-2", "UNICODE", any case.
bool IsUnicodeEncodingName(std::string_view AEncoding);

// The encoding item of the XML declaration that opens AXMLText (after an optional UTF-8 byte
// order mark): Start and Length cover the blanks before the item, its name, "=" and the quoted
// value. Start is npos when there is no such item.
struct TDeclarationEncoding {
  size_t Start = std::string_view::npos;
  size_t Length = 0;
  std::string Value;
};
TDeclarationEncoding FindDeclarationEncoding(std::string_view AXMLText);

// ---------------------------------------------------------------------------------------------
// Nodes

enum class TXMLNodeKind {
  None,
  Document,
  Element,
  Text,
  CData,
  Comment,
  ProcessingInstruction,
  Declaration,
  DocumentType
};

// A handle to a node of a TXMLDocument; valid while its document holds the node. Names and texts
// of the store pass through the code page; the layout operations copy document texts unchanged.
class TXMLNode {
public:
  TXMLNode() noexcept = default;
  explicit TXMLNode(pugi::xml_node_struct* ANode) noexcept : FNode(ANode) {}

  explicit operator bool() const noexcept { return FNode != nullptr; }
  bool operator==(const TXMLNode& AOther) const noexcept = default;

  TXMLNodeKind Kind() const noexcept;
  TXMLNode Parent() const noexcept;
  TXMLNode FirstChild() const noexcept;
  TXMLNode NextSibling() const noexcept;
  bool HasChildren() const noexcept { return static_cast<bool>(FirstChild()); }
  // True when one of the children is a text node.
  bool HasTextChild() const noexcept;

  // The first child element whose name is AName, or whose local name (after a prefix and its
  // colon) is AName. A null node when there is none.
  TXMLNode FindChildElement(const std::string& AName) const;
  // Appends a new element as the last child. An invalid name, or an element that would be nested
  // more than 256 levels deep, raises EDOMException.
  TXMLNode AppendElement(const std::string& AName);
  // Removes AChild with everything below it.
  void RemoveChild(TXMLNode AChild);

  // The text of an element that holds one text or CDATA node; an element without children gets
  // an empty text node first. Any other content raises EDOMException.
  std::string GetText();
  // Sets that text in the same way, adding the text node to an element without children. False
  // when the element held that very text already, and nothing changed.
  bool SetText(const std::string& AText);

  // Layout: appends a copy of ASource without its children (an element with its attributes), or
  // a text that is already in document form (the indentation).
  TXMLNode AppendShallowCopy(TXMLNode ASource);
  void AppendLayoutText(std::string_view AText);

private:
  pugi::xml_node_struct* FNode = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Documents

// How the layout of a tree takes its texts (TXMLDocument::SaveToIndentedText).
enum class TXMLTexts { AsParsed, AsSerialised };

struct TXMLDeclaration {
  std::string Version;
  std::string Encoding;
  std::string Standalone;
};

class TXMLDocument {
public:
  TXMLDocument();
  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  // Replaces the content by the tree parsed from AXMLText (UTF-8, or UTF-16/32 with a byte order
  // mark; a declaration naming ISO-8859-1 is honoured). Whitespace-only text between markup is
  // dropped; an element's only child survives even when it is whitespace. Elements nested more
  // than 256 levels deep are refused. On a failure EDOMParseError is raised and the document
  // keeps its content.
  void LoadFromText(std::string_view AXMLText);
  // The same from a file; a file that cannot be read raises EDOMException.
  void LoadFromFile(const std::string& AFileName);
  // LoadFromText for a layout of this document's own tree, which nests no deeper than the tree
  // that it came from: the depth is not walked again.
  void RebuildFromLayout(std::string_view AXMLText);
  // The serialisation: each top-level node followed by CR LF, nothing indented, UTF-8.
  std::string SaveToText() const;
  // The indented layout of the tree, as IndentXMLText gives it: every node that is no text on its
  // own line, two spaces per level below the root, inside elements that hold no text; a
  // declaration that keeps only a Unicode encoding. UTF-8. With AsParsed, for a text that parses
  // into this tree; with AsSerialised, for this tree's serialisation, whose parse joins
  // neighbouring texts and drops empty ones and blank ones beside other nodes: the same text for
  // a tree that was parsed from a layout of this kind and then changed by the store's operations.
  // AStable, when given, is cleared when the text would not lay out as itself once parsed: its
  // first node is then a declaration copied as it stands, which the next layout rewrites.
  std::string SaveToIndentedText(TXMLTexts ATexts, bool* AStable = nullptr) const;

  TXMLNode DocumentNode() const noexcept;
  // The root element; a null node for an empty document.
  TXMLNode DocumentElement() const noexcept;

  // The declaration, when the first top-level node is one.
  bool GetDeclaration(TXMLDeclaration& ADeclaration) const;
  // Puts a declaration in front of everything, listing version, encoding and standalone, leaving
  // out the empty ones; the version is "1.0" when empty. Nothing happens when all are empty.
  void SetDeclaration(const TXMLDeclaration& ADeclaration);

private:
  void Load(std::string_view AXMLText, bool ACheckDepth);

  std::unique_ptr<pugi::xml_document> FDocument;
  // The size of the last layout, to reserve room for the next.
  mutable size_t FIndentedSize = 0;
};

// Replaces the file AFileName atomically by AXMLText: in UTF-16 (little-endian, with a byte order
// mark) when the text's declaration names a Unicode encoding, otherwise as it stands (UTF-8).
// A failure raises EDOMException and leaves the file as it was. AWritten, when given, receives
// the identity of the file just written (not valid when the write failed or the file cannot be
// looked at).
void WriteXMLFile(const std::string& AFileName, std::string_view AXMLText, TFileIdentity* AWritten = nullptr);
