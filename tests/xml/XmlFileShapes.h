// Files in the shapes that cost the XML parser most, of about ShapeSize bytes each, with what the
// store makes of each: it opens the file, or refuses it naming the cause. The tests hold the store
// to each outcome; the benchmarks time each.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace XmlFileShapes {

// The size of the files that the shapes fill; the benchmark's smoke run makes it smaller.
inline size_t ShapeSize = 10000000;

inline std::string Repeated(const std::string& APart, size_t ACount) {
  std::string LText;
  LText.reserve(APart.size() * ACount);
  for (size_t I = 0; I < ACount; ++I) LText += APart;
  return LText;
}

// AHead, then APart(0), APart(1), ... as long as ATail still fits into ASize bytes, then ATail.
inline std::string Filled(const std::string& AHead, const std::function<std::string(size_t)>& APart,
                          const std::string& ATail, size_t ASize = 0) {
  // Read at the call, not when the default argument is declared, so a ShapeSize changed beforehand
  // takes effect; 0 can therefore not ask for an empty text.
  if (ASize == 0) ASize = ShapeSize;
  std::string LText = AHead;
  LText.reserve(ASize);
  for (size_t I = 0;; ++I) {
    const std::string LPart = APart(I);
    // ATail is counted before the part is taken, so the closing markup fits whole and the text
    // passes ASize only when AHead and ATail alone do. This is the only way out of the loop, so
    // APart must not keep returning empty parts.
    if (LText.size() + LPart.size() + ATail.size() > ASize) break;
    LText += LPart;
  }
  return LText + ATail;
}

// Each attribute brings its own leading space, so the result goes straight behind an element name:
// Attributes("a", 2) gives a0="" and a1="", all names distinct.
inline std::string Attributes(const std::string& APrefix, size_t ACount) {
  std::string LText;
  for (size_t I = 0; I < ACount; ++I) LText += " " + APrefix + std::to_string(I) + "=\"\"";
  return LText;
}

// The prefixes are numbered from AFirst and all bound to one name: Namespaces(100, 2) declares
// p100 and p101. Nested elements given different ranges add declarations instead of redeclaring
// the outer ones.
inline std::string Namespaces(size_t AFirst, size_t ACount) {
  std::string LText;
  for (size_t I = AFirst; I < AFirst + ACount; ++I) LText += " xmlns:p" + std::to_string(I) + "=\"urn:x\"";
  return LText;
}

// A comment makes the file one that only the parser reads.
inline const std::string Comment = "<!--x-->";

struct TShape {
  const char* Name;
  // A function rather than a text, so that a file of ShapeSize bytes exists only while a caller
  // holds it and follows the ShapeSize in force at the call.
  std::function<std::string()> Contents;
  // The first line of the reason, or empty when the file opens.
  std::string Refused;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TShape.
inline void PrintTo(const TShape& AShape, std::ostream* AStream) {
  *AStream << AShape.Name;
}

// Shapes copies this text and the next while it is initialised, so both must stay defined above
// it.
inline const std::string Deep = "EDOMParseError: Elements are nested more than 256 levels deep";
inline const std::string ManyNames = "EDOMParseError: The document holds more than 50000 distinct names";

// Many shapes come in pairs, one at a limit and one beyond it; a changed limit needs the counts in
// the contents changed along with the messages.
inline const TShape Shapes[] = {
    {"OneElementWithAllTheAttributes",
     [] {
       return Filled(
           "<Sample", [](size_t I) { return " a" + std::to_string(I) + "=\"\""; }, "/>");
     },
     "EDOMParseError: Element Sample has more than 128 attributes"},
    {"AttributesOneTooMany", [] { return "<Sample><e" + Attributes("a", 129) + "/></Sample>"; },
     "EDOMParseError: Element e has more than 128 attributes"},
    {"ElementsWithAsManyAttributesAsAllowed",
     [] {
       // 128 attributes are the most that is accepted, one fewer than in the shape above. The
       // element is built once, 918 bytes long, and the part function only refers to it, which
       // holds because Filled is done with it before it returns.
       const std::string LElement = "<e" + Attributes("a", 128) + "/>";
       return Filled(
           "<Sample>", [&](size_t) { return LElement; }, "</Sample>");
     },
     ""},
    {"AMillionDistinctNames",
     [] {
       // The same elements as in the next shape but without the comment in front: about 1.01
       // million names at the default size, and the file still opens.
       return Filled(
           "<Sample>", [](size_t I) { return "<n" + std::to_string(I) + "/>"; }, "</Sample>");
     },
     ""},
    {"AMillionDistinctNamesForTheParser",
     [] {
       // Sample and n0 to n49999 make 50001 names after about 439,000 bytes, so a ShapeSize below
       // that would not reach the limit.
       return Filled(
           Comment + "<Sample>", [](size_t I) { return "<n" + std::to_string(I) + "/>"; }, "</Sample>");
     },
     ManyNames},
    {"AsManyDistinctNamesAsAllowedForTheParser",
     [] {
       // The remainder runs from 0 to 49998, which gives 49999 names and, with Sample, exactly the
       // 50000 allowed.
       return Filled(
           Comment + "<Sample>", [](size_t I) { return "<n" + std::to_string(I % 49999) + "/>"; }, "</Sample>");
     },
     ""},
    {"DistinctAttributeNames",
     [] {
       // One attribute an element keeps clear of the limit of 128, so that the names alone are the
       // cause.
       return Filled(
           "<Sample>", [](size_t I) { return "<e a" + std::to_string(I) + "=''/>"; }, "</Sample>");
     },
     ManyNames},
    {"DistinctNamespaceNames",
     [] {
       return Filled(
           "<Sample>", [](size_t I) { return "<e xmlns='urn:" + std::to_string(I) + "'/>"; }, "</Sample>");
     },
     ManyNames},
    {"DistinctInstructions",
     [] {
       return Filled(
           "<Sample>", [](size_t I) { return "<?p" + std::to_string(I) + "?>"; }, "</Sample>");
     },
     ManyNames},
    {"DistinctUndeclaredEntities",
     [] {
       // With an external subset named, XML does not count an undeclared entity as a
       // well-formedness error, which leaves the number of names as the reason.
       return Filled(
           "<!DOCTYPE Sample SYSTEM 'x.dtd'><Sample>", [](size_t I) { return "&e" + std::to_string(I) + ";"; },
           "</Sample>");
     },
     ManyNames},
    {"DistinctIds",
     [] {
       // Here it is the values that differ, not the names, and the file opens.
       return Filled(
           "<Sample>", [](size_t I) { return "<e xml:id='i" + std::to_string(I) + "'/>"; }, "</Sample>");
     },
     ""},
    {"NestedAllTheWay", [] { return Repeated("<a>", ShapeSize / 3); }, Deep},
    {"NestedAllTheWayForTheParser", [] { return Comment + Repeated("<a>", ShapeSize / 3 - 3); }, Deep},
    {"NestedAsDeepAsAllowedOverAndOver",
     [] {
       // 255 levels inside Sample make 256, the deepest nesting allowed; each nest closes fully
       // before the next begins.
       const std::string LNest = Repeated("<a>", 255) + Repeated("</a>", 255);
       return Filled(
           Comment + "<Sample>", [&](size_t) { return LNest; }, "</Sample>");
     },
     ""},
    {"OneLongName", [] { return "<" + std::string(ShapeSize - 3, 'n') + "/>"; }, ""},
    {"OneLongNameForTheParser", [] { return Comment + "<" + std::string(ShapeSize - 11, 'n') + "/>"; }, ""},
    {"OneLongAttributeName", [] { return "<Sample " + std::string(ShapeSize - 14, 'n') + "=''/>"; }, ""},
    {"NamespacesOnOneElement",
     [] {
       // Namespace declarations count as attributes here, and that limit is the one reported.
       return Filled(
           "<Sample", [](size_t I) { return Namespaces(I, 1); }, "/>");
     },
     "EDOMParseError: Element Sample has more than 128 attributes"},
    {"NamespacesInScopeThroughNesting",
     [] {
       std::string LText;
       // 100 declarations stay under the 128 attributes an element may have but exceed the 32 in
       // scope. The ranges p0 to p99, p100 to p199 and so on add up to 1000 different prefixes.
       for (size_t I = 0; I < 10; ++I) LText += "<a" + Namespaces(I * 100, 100) + ">";
       return LText + Repeated("</a>", 10);
     },
     "EDOMParseError: Element a is in the scope of more than 32 namespace declarations"},
    {"AsManyNamespacesAsAllowedAndElementsLookingThroughThem",
     [] {
       // Even parts use the prefix p0 on both element and attribute, odd ones use none, so both
       // kinds of lookup run against a full scope of 32.
       return Filled(
           "<Sample" + Namespaces(0, 32) + ">", [](size_t I) { return I % 2 ? "<e/>" : "<p0:e p0:a=''/>"; },
           "</Sample>");
     },
     ""},
    {"AttributeDefaultsForEveryElement",
     [] {
       std::string LList = "<!DOCTYPE Sample [<!ATTLIST e";
       // 128 defaults are as many attributes as an element may have, and every e of four bytes in
       // the body falls under them.
       for (size_t I = 0; I < 128; ++I) LList += " a" + std::to_string(I) + " CDATA 'x'";
       return Filled(
           LList + ">]><Sample>", [](size_t) { return "<e/>"; }, "</Sample>");
     },
     ""},
    {"AttributeDefaultsThroughAParameterEntity",
     [] {
       std::string LList = "<!DOCTYPE Sample [<!ENTITY % p \"<!ATTLIST e";
       // The defaults are in single quotes because the entity's own value is in double quotes.
       // 15000 is far beyond 128, so the file opens only as long as these defaults do not count as
       // attributes of e.
       for (size_t I = 0; I < 15000; ++I) LList += " a" + std::to_string(I) + " CDATA 'x'";
       return Filled(
           LList + ">\">%p;]><Sample>", [](size_t) { return "<e/>"; }, "</Sample>");
     },
     ""},
    {"AttributeDefaultsAfterAnError",
     [] {
       // The instruction in front puts the XML declaration out of place, so the error comes before
       // the defaults and all the elements they apply to.
       std::string LList = "<?pi?><?xml version='1.0'?><!DOCTYPE Sample [<!ATTLIST e";
       for (size_t I = 0; I < 128; ++I) LList += " a" + std::to_string(I) + " CDATA 'x'";
       return Filled(
           LList + ">]><Sample>", [](size_t) { return "<e/>"; }, "</Sample>");
     },
     "EDOMParseError: XML declaration allowed only at the start of the document"},
    {"ManyElementDeclarations",
     [] {
       // The 19000 names stay below the limit for names and then repeat; declaring an element
       // twice offends validity, not well-formedness.
       return Filled(
           "<!DOCTYPE Sample [", [](size_t I) { return "<!ELEMENT e" + std::to_string(I % 19000) + " ANY>"; },
           "]><Sample/>");
     },
     ""},
    {"ShortDistinctTexts",
     [] {
       return Filled(
           Comment + "<Sample>",
           [](size_t I) {
             // The first letter changes fastest: 0 gives aaa, 1 gives baa, 26 gives aba and 703
             // gives bbb. After 26 * 26 * 26 = 17576 texts the sequence starts again.
             return "<v>" +
                    std::string{static_cast<char>('a' + I % 26), static_cast<char>('a' + I / 26 % 26),
                                static_cast<char>('a' + I / 676 % 26)} +
                    "</v>";
           },
           "</Sample>");
     },
     ""},
    {"OneTextForTheParser", [] { return Comment + "<Sample>" + std::string(ShapeSize - 25, 'x') + "</Sample>"; }, ""},
};

}  // namespace XmlFileShapes
