// Operating-system services that the store and its back-ends need. One implementation per
// platform, chosen by the build; every function reports failure through the native error code
// (errno on POSIX) so that each back-end can raise the error that it defines.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// Characters that end a folder in a path on this platform.
std::string_view PathSeparators() noexcept;

// Full path of the running executable, without any length limit. Throws std::system_error when
// the operating system cannot tell it.
std::string ExecutableFileName();

// True when APath names a regular file (a symbolic link to one counts; a folder does not).
bool IsFile(const std::string& APath);

// Creates an empty file unless a file of that name already exists (whose content is then left
// alone). Returns 0 or the native error code.
int CreateEmptyFile(const std::string& APath);

// Reads a whole file. Returns 0 or the native error code.
int ReadWholeFile(const std::string& APath, std::string& AContents);

// Replaces the whole content of APath atomically and durably: a temporary file beside the
// target (after following symbolic links) receives the bytes, is flushed to disk and renamed
// over the target, keeping its permissions. A target that may not be written is refused; a
// folder that refuses the temporary file while the target itself is writable gets the target
// rewritten in place. Returns 0 or the native error code; on failure the target is unchanged.
int ReplaceFile(const std::string& APath, std::string_view AContents);

// Removes the temporary files that a ReplaceFile of APath left behind when its process was
// killed; temporaries that a live process is still writing are left alone.
void RemoveStaleTemporaryFiles(const std::string& APath);

// The operating system's description of a native error code.
std::string ErrorDescription(int AErrorCode);

// Maps a native error code onto the classic run-time I/O error numbers: 2 file not found,
// 3 path not found, 4 too many open files, 5 access denied, 101 disk full; other codes pass
// through unchanged, except those that the table gives another meaning, which come back as
// 1000 + the code ("I/O error 1005" for EIO).
int InOutErrorNumber(int AErrorCode) noexcept;

}  // namespace Platform
