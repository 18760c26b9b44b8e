// Real failures on Windows for the INI suites, where neither file modes nor a second user exist:
// a file that this process holds open without sharing (as another program can), and the
// read-only attribute. Windows only.
#pragma once

#include <string>

#include "uPlatformWindows.h"
#include "uWindowsHeaders.h"

namespace WindowsFiles {

using namespace Configurator::Detail;

inline std::wstring Wide(const std::string& APath) {
  std::wstring LWide;
  static_cast<void>(Platform::WidePath(APath, LWide));
  return LWide;
}

// Holds APath open for reading and writing, sharing nothing, while it lives: every other open of
// the file fails with ERROR_SHARING_VIOLATION.
class THeldFile {
public:
  explicit THeldFile(const std::string& APath)
      : FHandle(::CreateFileW(Wide(APath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~THeldFile() {
    if (Held()) ::CloseHandle(FHandle);
  }
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  bool Held() const noexcept { return FHandle != INVALID_HANDLE_VALUE; }

private:
  HANDLE FHandle;
};

// Sets or clears the read-only attribute; true on success.
inline bool SetReadOnly(const std::string& APath, bool AReadOnly) {
  const std::wstring LPath = Wide(APath);
  const DWORD LAttributes = ::GetFileAttributesW(LPath.c_str());
  if (LAttributes == INVALID_FILE_ATTRIBUTES) return false;
  return ::SetFileAttributesW(LPath.c_str(), AReadOnly ? (LAttributes | FILE_ATTRIBUTE_READONLY)
                                                       : (LAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) != 0;
}

}  // namespace WindowsFiles
