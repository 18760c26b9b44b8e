// Texts between the store and the document. Internal to the XML back-end.
//
// The document holds UTF-8. Store texts are bytes in the code page of the locale (POSIX: LC_CTYPE
// of the environment, where a locale that names plain ASCII, such as "C", counts as UTF-8;
// Windows: the ANSI code page, UTF-8 when the program's manifest selects it). Bytes that are no
// character of the code page, and the characters U+0000 to U+001F other than tab, line feed and
// carriage return (XML 1.0 cannot hold them, not even as references), are kept as the private-use
// character U+F700 plus the byte's value. That block stands for raw bytes in both directions, so
// any byte string comes back unchanged from the file; a character of that block that a store text
// really holds is kept byte by byte in the same way.
#pragma once

#include <string>
#include <string_view>

namespace Configurator::Detail {

// Store text (code page) to document text (UTF-8).
std::string CodePageToDocument(std::string_view AText);
// Document text to store text. A character that the code page cannot hold becomes "?".
std::string DocumentToCodePage(std::string_view AText);
// The code page in force: "UTF-8" or the name of the locale's character set.
std::string DocumentCodePage();
// Replaces the locale's code page by ACodePage (an iconv name); an empty name returns to the
// locale's. For programs that change their locale, and for tests.
void SetDocumentCodePage(const std::string& ACodePage);

namespace XMLCodePage {

// Whether the name of a POSIX locale tells that its code page counts as UTF-8, without loading
// it: no name, "C" and "POSIX" (plain ASCII), or a character set of UTF-8 after the dot (before
// any "@" modifier). Such a locale that is not installed leaves the default, UTF-8, too. False
// when only the locale's files can tell.
bool LocaleNameGivesUtf8(std::string_view AName);

// AText in the encoding AFrom (an iconv name) as UTF-8, as far as it can be decoded: a byte that
// starts no character of AFrom is kept as it is. AText unchanged when the platform layer does not
// know AFrom. For showing the text of a document that the parser decoded, not for its content.
std::string ToUtf8AsFarAsItGoes(std::string_view AText, const std::string& AFrom);

// Teaches libxml2 the encodings that it cannot decode itself (a build without iconv), through the
// conversion above; nothing where libxml2 has iconv. Once, before the first parse.
void RegisterDecoders();

}  // namespace XMLCodePage

}  // namespace Configurator::Detail
