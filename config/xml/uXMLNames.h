// The name rules of the configuration file: element names, the encodings that a declaration
// keeps, and the encoding label of a declaration. Internal to the XML back-end.
#pragma once

#include <string>
#include <string_view>

namespace Configurator::Detail {

// True when AName (UTF-8) is a Name of XML 1.0 (fifth edition).
bool IsValidXMLName(std::string_view AName);

// Any text (UTF-8) as an XML name, reversibly: each character that may not stand where it stands
// becomes _xHHHH_ (_xHHHHHHHH_ beyond U+FFFF, upper-case hex digits), and an "_" that
// DecodeXMLName would read as the start of such an escape becomes _x005F_. The empty text stays
// empty, which is no name.
std::string EncodeXMLName(std::string_view AName);
// The text that EncodeXMLName encoded: every _xHHHH_ and _xHHHHHHHH_ (hex digits of either case)
// of a character as that character; everything else as it stands.
std::string DecodeXMLName(std::string_view AName);
// The name of the root element of a new file for a program called AApplicationName (UTF-8): the
// name itself when it is an XML name, its encoding otherwise ("My App" gives My_x0020_App).
std::string RootElementName(std::string_view AApplicationName);

// True for the encodings that a declaration keeps: "UTF-16", "UCS-2", "UNICODE", any case.
bool IsUnicodeEncodingName(std::string_view AEncoding);

// True for every label of an encoding of Unicode in units of two or four bytes (UTF-16 and
// UTF-32 in each byte order, UCS-2, UCS-4 and their other names), any case; the three that a
// declaration keeps among them. A declaration that is read as ASCII names no such encoding
// truly: its text is in none of them.
bool NamesWideUnicodeEncoding(std::string_view AEncoding);

// The encoding item of the XML declaration that opens AXMLText (after an optional UTF-8 byte
// order mark), read from its bytes: Start and Length cover the blanks before the item, its name,
// "=" and the quoted value. Start is npos when there is no such item.
struct TDeclarationEncoding {
  size_t Start = std::string_view::npos;
  size_t Length = 0;
  std::string Value;
};
TDeclarationEncoding FindDeclarationEncoding(std::string_view AXMLText);

}  // namespace Configurator::Detail
