// What a back-end that does not fill the optional slots does: it refuses the operation, naming
// itself; deleting a section tree deletes the section.
#include "uBaseConfigurator.h"

using namespace Configurator::Detail;

// Leaves by a throw on each call. The slots below that return a value have no return statement
// after it and rely on that. "Listing sections" gives "Listing sections is not supported by",
// followed by the class name.
void TConfigurator::RaiseNotSupported(const char* AOperation) const {
  throw EConfiguratorException(std::string(AOperation) + " is not supported by " + ClassName() + ".");
}

std::vector<std::string> TConfigurator::DoReadSectionNames(TSectionList&, const std::string&) {
  RaiseNotSupported("Listing sections");
}

std::vector<std::string> TConfigurator::DoReadValueNames(TSectionList&, const std::string&) {
  RaiseNotSupported("Listing values");
}

bool TConfigurator::DoHasValue(TSectionList&, const std::string&, const std::string&, std::string*) {
  RaiseNotSupported("Testing for a value");
}

void TConfigurator::DoDeleteValue(TSectionList&, const std::string&, const std::string&, TPrune) {
  RaiseNotSupported("Deleting a value");
}

// The public DeleteSection calls this slot and not DoDeleteSection, so a back-end whose
// DoDeleteSection leaves subsections behind has to override it to have them deleted too.
void TConfigurator::DoDeleteSectionTree(TSectionList& AParentSections, const std::string& ASectionName) {
  DoDeleteSection(AParentSections, ASectionName);
}

void TConfigurator::DoWriteStringList(TSectionList&, const std::string&, const std::vector<std::string>&) {
  RaiseNotSupported("Writing a string list");
}

std::vector<std::string> TConfigurator::DoReadStringList(TSectionList&, const std::string&) {
  RaiseNotSupported("Reading a string list");
}
