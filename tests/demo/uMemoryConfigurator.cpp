/*
 * Keeps a configurator's sections and values in process memory and can be told to fail on demand.
 * The typed DoRead and DoWrite methods go through the Read and Write templates, which first
 * consult CheckFailure and then look up a path built by Key. The stores and failure switches are
 * static, so instances share them and the contents outlive each configurator until Reset. Sections
 * and values are held apart: storing a value adds no section entry.
 */
#include "uMemoryConfigurator.h"

#include <sstream>

// Compared with a bare section or value name, not with a full path or a parent's name. Empty means
// that nothing is refused.
std::string TMemoryConfigurator::FailOn;
bool TMemoryConfigurator::FailInitialize = false;

TConfiguratorPtr TMemoryConfigurator::Create(const std::string& AFileExtension, char ADelimiter) {
  return Initialize(TConfiguratorPtr(new TMemoryConfigurator(AFileExtension, ADelimiter)));
}

// The map is built on first use and handed out by reference, so callers change the shared contents
// directly.
std::map<std::string, TMemoryConfigurator::TValue>& TMemoryConfigurator::Values() {
  static std::map<std::string, TValue> LValues;
  return LValues;
}

std::set<std::string>& TMemoryConfigurator::Sections() {
  static std::set<std::string> LSections;
  return LSections;
}

// Also clears both failure switches, so a test must set them after this call, not before.
void TMemoryConfigurator::Reset() {
  Values().clear();
  Sections().clear();
  FailOn.clear();
  FailInitialize = false;
}

// Parents {"A", "B"}, section "C" and value "D" give "A/B/C/D"; without a value name the result is
// the section's own path, "A/B/C".
std::string TMemoryConfigurator::Key(const TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName) {
  std::string LKey;
  for (const std::string& LParent : AParentSections) LKey += LParent + "/";
  LKey += ASectionName;
  if (!AValueName.empty()) LKey += "/" + AValueName;
  return LKey;
}

void TMemoryConfigurator::CheckFailure(const std::string& ASectionName, const std::string& AValueName) {
  // Section calls pass an empty value name, which would equal an empty FailOn; without the first
  // test they would all throw.
  if (!FailOn.empty() && (ASectionName == FailOn || AValueName == FailOn))
    throw ETestStorageError("The storage refused " + FailOn + ".");
}

void TMemoryConfigurator::InitializeStorage() {
  if (FailInitialize) throw ETestStorageError("The storage cannot be opened.");
}

std::string TMemoryConfigurator::GetConfigurationText() {
  std::ostringstream LText;
  for (const std::string& LSection : Sections()) LText << "[" << LSection << "]\n";
  for (const auto& [LKey, LValue] : Values()) {
    LText << LKey << "=";
    // Default stream formatting applies: true prints as 1, and 0.1234567 as 0.123457.
    std::visit([&](const auto& AValue) { LText << AValue; }, LValue);
    LText << "\n";
  }
  return LText.str();
}

void TMemoryConfigurator::DoAddSection(TSectionList& AParentSections, const std::string& ASectionName) {
  CheckFailure(ASectionName, {});
  // Only the full path is entered, not its parents; adding it again changes nothing.
  Sections().insert(Key(AParentSections, ASectionName));
}

void TMemoryConfigurator::DoDeleteSection(TSectionList& AParentSections, const std::string& ASectionName) {
  CheckFailure(ASectionName, {});
  Sections().erase(Key(AParentSections, ASectionName));
}

bool TMemoryConfigurator::DoHasSection(TSectionList& AParentSections, const std::string& ASectionName) {
  CheckFailure(ASectionName, {});
  return Sections().count(Key(AParentSections, ASectionName)) != 0;
}

template <class K>
void TMemoryConfigurator::Write(const TSectionList& AParentSections, const std::string& ASectionName,
                                const std::string& AValueName, const K& AValue) {
  // The check comes first, so a refused write leaves the earlier value in place.
  CheckFailure(ASectionName, AValueName);
  Values()[Key(AParentSections, ASectionName, AValueName)] = AValue;
}

template <class K>
K TMemoryConfigurator::Read(const TSectionList& AParentSections, const std::string& ASectionName,
                            const std::string& AValueName, const K& ADefaultValue) {
  CheckFailure(ASectionName, AValueName);
  // find, unlike operator[], does not create an entry for a missing value.
  const auto LFound = Values().find(Key(AParentSections, ASectionName, AValueName));
  // Types must match exactly: an integer 5 read as a real yields the default, not 5.0.
  if (LFound == Values().end() || !std::holds_alternative<K>(LFound->second)) return ADefaultValue;
  return std::get<K>(LFound->second);
}

// The type of AValue selects K, and so the variant alternative that a later read must ask for.
void TMemoryConfigurator::DoWriteString(TSectionList& AParentSections, const std::string& ASectionName,
                                        const std::string& AValueName, const std::string& AValue) {
  Write(AParentSections, ASectionName, AValueName, AValue);
}
void TMemoryConfigurator::DoWriteInteger(TSectionList& AParentSections, const std::string& ASectionName,
                                         const std::string& AValueName, int32_t AValue) {
  Write(AParentSections, ASectionName, AValueName, AValue);
}
void TMemoryConfigurator::DoWriteBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                                         const std::string& AValueName, bool AValue) {
  Write(AParentSections, ASectionName, AValueName, AValue);
}
void TMemoryConfigurator::DoWriteReal(TSectionList& AParentSections, const std::string& ASectionName,
                                      const std::string& AValueName, double AValue) {
  Write(AParentSections, ASectionName, AValueName, AValue);
}
std::string TMemoryConfigurator::DoReadString(TSectionList& AParentSections, const std::string& ASectionName,
                                              const std::string& AValueName, const std::string& ADefaultValue) {
  return Read(AParentSections, ASectionName, AValueName, ADefaultValue);
}
int32_t TMemoryConfigurator::DoReadInteger(TSectionList& AParentSections, const std::string& ASectionName,
                                           const std::string& AValueName, int32_t ADefaultValue) {
  return Read(AParentSections, ASectionName, AValueName, ADefaultValue);
}
bool TMemoryConfigurator::DoReadBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                                        const std::string& AValueName, bool ADefaultValue) {
  return Read(AParentSections, ASectionName, AValueName, ADefaultValue);
}
// Here the default's type selects K, so only a value stored as double is returned.
double TMemoryConfigurator::DoReadReal(TSectionList& AParentSections, const std::string& ASectionName,
                                       const std::string& AValueName, double ADefaultValue) {
  return Read(AParentSections, ASectionName, AValueName, ADefaultValue);
}
