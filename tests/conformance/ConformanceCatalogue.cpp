/*
 * Turns the suite's catalogue into a flat list of cases for the tests to run. ReadCatalogue parses
 * the XML into a tree and hands its root to Collect, which descends through nested groups,
 * extending the path prefix as it goes, and appends each test that IsSelected lets through. The
 * helpers copy libxml2's strings into std::string and free the originals, so the cases outlive the
 * tree.
 */
#include "ConformanceCatalogue.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace Conformance {

namespace {

// An attribute of the node, or the fallback where it has none.
std::string Attribute(xmlNode* ANode, const char* AName, const std::string& AFallback = {}) {
  xmlChar* LValue = xmlGetNoNsProp(ANode, reinterpret_cast<const xmlChar*>(AName));
  if (LValue == nullptr) return AFallback;
  std::string LResult(reinterpret_cast<const char*>(LValue));
  xmlFree(LValue);
  return LResult;
}

bool HasAttribute(xmlNode* ANode, const char* AName) {
  return xmlHasNsProp(ANode, reinterpret_cast<const xmlChar*>(AName), nullptr) != nullptr;
}

// The base attribute sits in the xml namespace, where Attribute, which sees only names without
// one, would miss it. Empty when absent, so a group without it leaves the prefix as it was.
std::string XmlBase(xmlNode* ANode) {
  xmlChar* LValue = xmlGetNsProp(ANode, reinterpret_cast<const xmlChar*>("base"), XML_XML_NAMESPACE);
  if (LValue == nullptr) return {};
  std::string LResult(reinterpret_cast<const char*>(LValue));
  xmlFree(LValue);
  return LResult;
}

// The words of the node's text, joined by single spaces.
std::string Words(xmlNode* ANode) {
  xmlChar* LContent = xmlNodeGetContent(ANode);
  std::istringstream LStream(LContent ? reinterpret_cast<const char*>(LContent) : "");
  xmlFree(LContent);
  std::string LWord, LResult;
  while (LStream >> LWord) LResult += (LResult.empty() ? "" : " ") + LWord;
  return LResult;
}

// Compares whole words: "1 2 3 4 5" lists "5", but "15" does not.
bool ListsToken(const std::string& ATokens, const std::string& AToken) {
  std::istringstream LStream(ATokens);
  std::string LToken;
  while (LStream >> LToken)
    if (LToken == AToken) return true;
  return false;
}

bool IsSelected(xmlNode* ATest) {
  // ENTITIES defaults to "none" in the catalogue's document type, which is not read here.
  if (Attribute(ATest, "ENTITIES", "none") != "none") return false;
  if (HasAttribute(ATest, "VERSION") && Attribute(ATest, "VERSION") != "1.0") return false;
  if (HasAttribute(ATest, "EDITION") && !ListsToken(Attribute(ATest, "EDITION"), "5")) return false;
  return Attribute(ATest, "TYPE") != "error";
}

// The documents' places are relative to xmlconf/, through the xml:base of each enclosing group.
void Collect(xmlNode* AGroup, const std::string& ABase, std::vector<TCase>& ACases) {
  for (xmlNode* LNode = AGroup->children; LNode != nullptr; LNode = LNode->next) {
    if (LNode->type != XML_ELEMENT_NODE) continue;
    const std::string LName(reinterpret_cast<const char*>(LNode->name));
    if (LName == "TESTCASES") {
      // Plain concatenation, with no separator added: prefix "/s/xmlconf/", base "a/" and URI
      // "b/1.xml" give "/s/xmlconf/a/b/1.xml".
      Collect(LNode, ABase + XmlBase(LNode), ACases);
    } else if (LName == "TEST" && IsSelected(LNode)) {
      TCase LCase{Attribute(LNode, "ID"), Attribute(LNode, "TYPE"), ABase + Attribute(LNode, "URI"), Words(LNode)};
      struct stat LStat;
      // One missing document, or a folder in its place, ends the whole reading, so an incomplete
      // suite cannot pass as a shorter one.
      if (::stat(LCase.Path.c_str(), &LStat) != 0 || !S_ISREG(LStat.st_mode))
        throw std::runtime_error("the catalogue names " + LCase.Path + ", which is not there");
      ACases.push_back(std::move(LCase));
    }
  }
}

}  // namespace

std::string SuiteFolder() {
  const char* LFolder = std::getenv("CONFIGURATOR_XML_CONFORMANCE_SUITE");
  // A variable that is set but empty counts as unset.
  return LFolder && *LFolder ? LFolder : XML_CONFORMANCE_SUITE;
}

std::vector<TCase> ReadCatalogue(const std::string& ASuiteFolder) {
  const std::string LCatalogue = ASuiteFolder + "/cleaned/xmlconf-flattened.xml";
  // The parser's own messages are silenced because the exception below reports the failure. The
  // pointer frees the tree even when Collect throws.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> LDocument(
      xmlReadFile(LCatalogue.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING), &xmlFreeDoc);
  if (!LDocument)
    throw std::runtime_error("cannot read the conformance suite's catalogue " + LCatalogue +
                             " (scripts/fetch-conformance-suite fetches the suite)");
  std::vector<TCase> LCases;
  // Collect looks at the children of the node it gets, so an xml:base on the root itself is not
  // applied.
  Collect(xmlDocGetRootElement(LDocument.get()), ASuiteFolder + "/xmlconf/", LCases);
  return LCases;
}

}  // namespace Conformance
