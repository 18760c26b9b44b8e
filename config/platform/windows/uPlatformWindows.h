// What the platform layer offers beside its common interface on Windows, to the Windows sources of
// the layer and of the back-ends. Internal: not installed.
#pragma once

#include <string>

#include "uPlatform.h"

namespace Configurator::Detail {

namespace Platform {

// The wide API's form of a path in the ANSI code page (absolute, behind \\?\ so that no MAX_PATH
// limit applies), for the few Windows sources beside this layer that open files themselves (the INI
// back-end's file lock).
TResult WidePath(const std::string& APath, std::wstring& AWidePath);

// The other way: a path that the system gives in UTF-16 (without the \\?\ prefix) as narrow
// strings are, in the ANSI code page. A folder or file name that the code page cannot hold stands
// as its short (8.3) name, which names the same file; one without a short name that the code page
// holds fails with ERROR_NO_UNICODE_TRANSLATION.
TResult CodePagePath(const std::wstring& AWidePath, std::string& APath);

// Where the system cannot rename over a file in one step (Wine, Windows before 10 1607, other
// file systems than NTFS), ReplaceFileW moves the old file away before the new one comes, and
// for that moment the name is missing. A process that looked then would take the file for
// missing, and one that created it then would lock a file that the replacement is about to
// throw away. Within one machine, ReplaceFile holds this guard of the path (as the caller gave
// it) across the replacement, and whoever finds the file missing looks again under it. Holds
// while it lives; a guard that cannot be had within AWaitMilliseconds is not held.
class TReplaceGuard {
public:
  TReplaceGuard(const std::wstring& AWidePath, unsigned long AWaitMilliseconds);
  ~TReplaceGuard();
  TReplaceGuard(const TReplaceGuard&) = delete;
  TReplaceGuard& operator=(const TReplaceGuard&) = delete;
  bool Held() const noexcept { return FHeld; }

private:
  void* FMutex = nullptr;
  bool FHeld = false;
};

}  // namespace Platform

}  // namespace Configurator::Detail
