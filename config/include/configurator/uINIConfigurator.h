/// @file
/// The INI storage back-end: the store as an INI file, with each section and its parents
/// flattened into one INI section whose name joins them with "_".
#pragma once

#include <string>

#include "uBaseConfigurator.h"
#include "uIniErrors.h"

/// The store of the INI back-end: every operation reads or changes the INI file beside the
/// executable, each section with its parents flattened into one INI section name.
// Deleted only by TConfigurator::Destroy, through the base class (see there).
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
class CONFIGURATOR_INI_API TINIConfigurator : public TConfigurator {
public:
  /// Matches TConfiguratorClass: a store whose file lies beside the running executable.
  static TConfiguratorPtr Create(const std::string& AFileExtension, char ADelimiter);
  /// A store whose file is named after AModuleFileName instead of the running executable, for
  /// applications that keep their configuration elsewhere.
  static TConfiguratorPtr CreateForModule(const std::string& AFileExtension, char ADelimiter,
                                          const std::string& AModuleFileName);

  const char* ClassName() const noexcept override { return "TINIConfigurator"; }

  /// The file's lines, each ended by CR LF, up to its first NUL byte. Raises EFOpenError when the
  /// file cannot be opened.
  std::string GetConfigurationText() override;

protected:
  /// The fields, as TConfigurator sets them; Create and CreateForModule then set up the storage.
  TINIConfigurator(const std::string& AFileExtension, char ADelimiter, const std::string& AModuleFileName = {});
  ~TINIConfigurator() override = default;

  /// The parents, each followed by "_", then the section name; nothing is escaped, so paths that
  /// join to the same text share one INI section.
  static std::string GetIniSectionName(const TSectionList& AParentSections, const std::string& ASectionName);

  /// Creates the file empty when there is none; raises EInOutError when that fails. The section
  /// and value slots raise EIniFileException when a change fails and EFOpenError when the file is
  /// there but cannot be read; a missing file, section or key reads as the default.
  void InitializeStorage() override;
  void DoAddSection(TSectionList& AParentSections, const std::string& ASectionName) override;
  void DoDeleteSection(TSectionList& AParentSections, const std::string& ASectionName) override;
  bool DoHasSection(TSectionList& AParentSections, const std::string& ASectionName) override;
  void DoWriteString(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                     const std::string& AValue) override;
  void DoWriteInteger(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                      int32_t AValue) override;
  void DoWriteBoolean(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                      bool AValue) override;
  void DoWriteReal(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                   double AValue) override;
  std::string DoReadString(TSectionList& AParentSections, const std::string& ASectionName,
                           const std::string& AValueName, const std::string& ADefaultValue) override;
  int32_t DoReadInteger(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                        int32_t ADefaultValue) override;
  bool DoReadBoolean(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                     bool ADefaultValue) override;
  double DoReadReal(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                    double ADefaultValue) override;

  /// @name Listing, testing and deleting over the flattened names
  /// The sections under a section are the distinct next parts of the names that begin with its
  /// joined name and "_" (a header without keys counts), its values are the keys of its joined
  /// section. DeleteSection takes the sections under the section too; pruning removes the headers
  /// that a deletion leaves without keys and without sections under them. Each reads the file
  /// once or changes it in one replacement, under the lock, and refuses what a write refuses.
  ///@{

  std::vector<std::string> DoReadSectionNames(TSectionList& AParentSections, const std::string& ASectionName) override;
  std::vector<std::string> DoReadValueNames(TSectionList& AParentSections, const std::string& ASectionName) override;
  bool DoHasValue(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                  std::string* AText) override;
  void DoDeleteValue(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                     Configurator::TPrune APrune) override;
  void DoDeleteSectionTree(TSectionList& AParentSections, const std::string& ASectionName) override;
  void DoWriteStringList(TSectionList& AParentSections, const std::string& ASectionName,
                         const std::vector<std::string>& AItems) override;
  std::vector<std::string> DoReadStringList(TSectionList& AParentSections, const std::string& ASectionName) override;
  ///@}
  /// ReadBoolean reads an integer: true unless it is 0; any other text gives nothing.
  std::optional<bool> TextToBoolean(const std::string& AText) const override;
};
