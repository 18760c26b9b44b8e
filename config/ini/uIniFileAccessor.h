// The INI file accessor that the INI back-end works through. Internal to the INI back-end: not
// installed, so that only the back-end's own sources and its tests reach it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uResult.h"

namespace Configurator::Detail {

// Reaches one INI file by its path. It keeps the path and nothing else: making it does not touch
// the file, every operation goes to the file at once, and the object's end flushes the file.
//
// It raises nothing: every operation returns its outcome (uResult.h), which the back-end turns
// into its errors. A read fails with the native error code when the file is there but cannot be
// read; a change fails with it when the file cannot be written, and is refused when the INI
// format cannot hold the names or the value; the file then stays as it was.
class TIniFile {
public:
  explicit TIniFile(std::string AFileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const noexcept { return FFileName; }

  // The whole stored text of the key, or ADefault when the file, the section or the key is missing.
  TResultOf<std::string> ReadString(const std::string& ASection, const std::string& AKey, const std::string& ADefault);
  TResult WriteString(const std::string& ASection, const std::string& AKey, const std::string& AValue);

  // ADefault when the key is missing, empty or holds no integer.
  TResultOf<int32_t> ReadInteger(const std::string& ASection, const std::string& AKey, int32_t ADefault);
  TResult WriteInteger(const std::string& ASection, const std::string& AKey, int32_t AValue);
  // Read as an integer with the default 1 or 0; true when it is not 0. Written as "1" or "0".
  TResultOf<bool> ReadBool(const std::string& ASection, const std::string& AKey, bool ADefault);
  TResult WriteBool(const std::string& ASection, const std::string& AKey, bool AValue);
  // ADefault when the key is missing, empty or holds no number.
  TResultOf<double> ReadFloat(const std::string& ASection, const std::string& AKey, double ADefault);
  TResult WriteFloat(const std::string& ASection, const std::string& AKey, double AValue);

  // The section's key names in file order.
  TResultOf<std::vector<std::string>> ReadSection(const std::string& ASection);
  // True when the section holds at least one key; a header alone does not count.
  TResultOf<bool> SectionExists(const std::string& ASection);
  // Removes the section's header and all its keys.
  TResult EraseSection(const std::string& ASection);
  // Removes the key; failures are ignored.
  void DeleteKey(const std::string& ASection, const std::string& AKey) noexcept;
  // When the section holds no key, makes its header stand in the file, in one change.
  TResult AddSection(const std::string& ASection);
  // Failures are ignored.
  void UpdateFile() noexcept;

  // The operations that span the flattened sections (uProfileSections.h), each one look at the
  // file or one change of it; the changes refuse names and values as WriteString does.
  TResultOf<std::optional<std::string>> ReadValue(const std::string& ASection, const std::string& AKey);
  TResultOf<std::vector<std::string>> ReadSubsectionNames(const std::string& ASection);
  TResultOf<std::vector<std::string>> ReadList(const std::string& ASection);
  TResult DeleteValue(const std::string& ASection, const std::string& AKey, bool APrune);
  TResult EraseSectionTree(const std::string& ASection);
  TResult WriteList(const std::string& ASection, const std::vector<std::string>& AItems);

private:
  std::string FFileName;
};

}  // namespace Configurator::Detail
