// An in-memory storage back-end for the demonstration's tests: keeps typed values in maps that
// the tests can read and prepare, and fails on request like a store whose file went bad.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "uBaseConfigurator.h"

CONFIGURATOR_DECLARE_ERROR(ETestStorageError, EBaseError);

class TMemoryConfigurator : public TConfigurator {
public:
  using TValue = std::variant<std::string, int32_t, bool, double>;

  static TConfiguratorPtr Create(const std::string& AFileExtension, char ADelimiter);

  // The content of every memory store, kept across stores so that a test can prepare what the
  // next store finds. Keys are the parents, the section and the value name joined by "/".
  static std::map<std::string, TValue>& Values();
  static std::set<std::string>& Sections();
  // A storage operation whose section or value name equals FailOn raises ETestStorageError;
  // FailInitialize makes the creation of the store fail.
  static std::string FailOn;
  static bool FailInitialize;
  static void Reset();

  static std::string Key(const TSectionList& AParentSections, const std::string& ASectionName,
                         const std::string& AValueName = {});

  const char* ClassName() const noexcept override { return "TMemoryConfigurator"; }
  std::string GetConfigurationText() override;

protected:
  using TConfigurator::TConfigurator;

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

private:
  static void CheckFailure(const std::string& ASectionName, const std::string& AValueName);
  template <class K>
  static void Write(const TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                    const K& AValue);
  template <class K>
  static K Read(const TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                const K& ADefaultValue);
};
