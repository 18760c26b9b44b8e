// The documents of the XML conformance suite that a parser of standalone XML 1.0 (fifth edition)
// documents is judged on, read from the suite's catalogue.
#pragma once

#include <string>
#include <vector>

namespace Conformance {

struct TCase {
  std::string Id;
  std::string Type;  // "not-wf", "valid" or "invalid"
  std::string Path;  // the document, absolute
  std::string Description;
};

// The folder of the suite: $CONFIGURATOR_XML_CONFORMANCE_SUITE, else the folder the build was
// configured with.
std::string SuiteFolder();

// Every TEST of the catalogue that needs no external entity, is an XML 1.0 document (no VERSION,
// or 1.0) and holds for the fifth edition (no EDITION, or one that lists 5), in catalogue order;
// tests of the "error" type, which judge nothing, are left out. Throws std::runtime_error when the
// catalogue cannot be read or names a document that is not there.
std::vector<TCase> ReadCatalogue(const std::string& ASuiteFolder);

}  // namespace Conformance
