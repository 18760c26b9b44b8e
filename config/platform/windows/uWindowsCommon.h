// What the Windows sources of the platform layer share. Every narrow string, paths as well as
// texts, is in the process's ANSI code page, the one of the system's own A functions (UTF-8 where
// the program's manifest selects it). Paths reach the wide API as absolute UTF-16 paths with the
// \\?\ prefix, so that paths longer than MAX_PATH work without a manifest. Error codes are those
// of GetLastError(). Internal to the layer.
#pragma once

#include <string>
#include <string_view>

#include "uPlatform.h"
#include "uWindowsHeaders.h"

namespace Configurator::Detail {

namespace Platform {

// Closes a handle when it goes out of scope.
class THandle {
public:
  explicit THandle(HANDLE AHandle = INVALID_HANDLE_VALUE) noexcept : FHandle(AHandle) {}
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  void Reset(HANDLE AHandle) noexcept {
    Close();
    FHandle = AHandle;
  }
  HANDLE Get() const noexcept { return FHandle; }
  bool Valid() const noexcept { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
  int Close() noexcept {
    if (!Valid()) return 0;
    const int LError = ::CloseHandle(FHandle) ? 0 : static_cast<int>(::GetLastError());
    FHandle = INVALID_HANDLE_VALUE;
    return LError;
  }

private:
  HANDLE FHandle;
};

inline int LastError() noexcept {
  return static_cast<int>(::GetLastError());
}

inline constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline bool StartsWith(std::wstring_view AText, std::wstring_view APrefix) noexcept {
  return AText.substr(0, APrefix.size()) == APrefix;
}

// What uFilesWindows.cpp gives the other sources.

// AWide in the ANSI code page, a character that it lacks as its default character ("?"): for
// messages.
std::string ToCodePageAsFarAsItGoes(std::wstring_view AWide);
// A path that the system gives (UTF-16, without the \\?\ prefix) in the ANSI code page. A folder
// or file name that the code page cannot hold stands as its short name, which names the same
// file and which the system makes of ASCII characters; a name without a short name that the code
// page holds gives ERROR_NO_UNICODE_TRANSLATION.
int PathToCodePage(std::wstring_view AWidePath, std::string& APath);
// The wide API's form of a path in the ANSI code page: absolute, with backslashes, behind the
// prefix \\?\ (\\?\UNC\ for a share), so that no MAX_PATH limit applies. A path that names a
// device or carries the prefix already is taken as it is. Returns 0 or the error code.
int ToWidePath(const std::string& APath, std::wstring& AWidePath);
// What an open handle names: the system's file types map onto the layer's kinds (a console or a
// serial port is a character device, a named pipe a FIFO).
TFileKind KindOfHandle(HANDLE AHandle);

}  // namespace Platform

}  // namespace Configurator::Detail
