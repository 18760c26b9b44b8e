// The atomic and durable replacement of a file's content on Windows, the guard of a path across
// it, and the removal of the temporary files that a killed save left behind.
#include "uWindowsHeaders.h"
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "uFileLock.h"
#include "uPlatformWindows.h"
#include "uWindowsCommon.h"

namespace Configurator::Detail {

namespace Platform {

namespace {

// The path that an open handle names after links are followed, in the \\?\ form.
std::wstring FinalPath(HANDLE AHandle, const std::wstring& AFallback) {
  std::wstring LPath(MAX_PATH, L'\0');
  for (;;) {
    const DWORD LLength = ::GetFinalPathNameByHandleW(AHandle, LPath.data(), static_cast<DWORD>(LPath.size()),
                                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (LLength == 0) return AFallback;
    if (LLength < LPath.size()) {
      LPath.resize(LLength);
      return LPath;
    }
    LPath.resize(LLength);
  }
}

// The path of the \\?\ form as callers write it, in the ANSI code page.
std::string PlainPath(std::wstring_view AWidePath) {
  std::wstring LPath;
  if (StartsWith(AWidePath, L"\\\\?\\UNC\\"))
    LPath = L"\\\\" + std::wstring(AWidePath.substr(8));
  else
    LPath = StartsWith(AWidePath, L"\\\\?\\") ? AWidePath.substr(4) : AWidePath;
  std::string LResult;
  return PathToCodePage(LPath, LResult) == 0 ? LResult : ToCodePageAsFarAsItGoes(LPath);
}

// The file that a path finally names, links followed; the path itself while no file is there.
std::wstring ResolvedTarget(const std::wstring& AWidePath) {
  THandle LHandle(
      ::CreateFileW(AWidePath.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return LHandle.Valid() ? FinalPath(LHandle.Get(), AWidePath) : AWidePath;
}

int WriteAll(HANDLE AHandle, std::string_view AData) noexcept {
  while (!AData.empty()) {
    const DWORD LChunk = AData.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(AData.size());
    DWORD LWritten = 0;
    if (!::WriteFile(AHandle, AData.data(), LChunk, &LWritten, nullptr)) return LastError();
    AData.remove_prefix(LWritten);
  }
  return 0;
}

int WriteAll(HANDLE AHandle, std::span<const std::string_view> APieces) noexcept {
  for (std::string_view LPiece : APieces)
    if (int LError = WriteAll(AHandle, LPiece)) return LError;
  return 0;
}

size_t TotalSize(std::span<const std::string_view> APieces) noexcept {
  size_t LSize = 0;
  for (std::string_view LPiece : APieces) LSize += LPiece.size();
  return LSize;
}

int SetPosition(HANDLE AHandle, size_t APosition) noexcept {
  LARGE_INTEGER LPosition;
  LPosition.QuadPart = static_cast<LONGLONG>(APosition);
  return ::SetFilePointerEx(AHandle, LPosition, nullptr, FILE_BEGIN) ? 0 : LastError();
}

// The temporary files of a target are named ".NAME.tmp-XXXXXX" in its folder.
std::wstring TemporaryPrefix(std::wstring_view AName) {
  return L"." + std::wstring(AName) + L".tmp-";
}
constexpr size_t TemporarySuffixLength = 6;

std::wstring RandomSuffix() {
  static std::atomic<uint64_t> GCounter{0};
  LARGE_INTEGER LTicks;
  ::QueryPerformanceCounter(&LTicks);
  // splitmix64 over the time, the process and a counter: distinct within and across processes.
  uint64_t LValue = static_cast<uint64_t>(LTicks.QuadPart) ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 40) ^
                    (GCounter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  LValue = (LValue ^ (LValue >> 30)) * 0xBF58476D1CE4E5B9ull;
  LValue = (LValue ^ (LValue >> 27)) * 0x94D049BB133111EBull;
  LValue ^= LValue >> 31;
  static constexpr wchar_t LDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::wstring LSuffix;
  for (size_t LIndex = 0; LIndex < TemporarySuffixLength; ++LIndex) {
    LSuffix += LDigits[LValue % 62];
    LValue /= 62;
  }
  return LSuffix;
}

// Rewrites an open, writable file in place: the fallback when its folder refuses new files. The
// whole new size is reserved first, so that a full disk fails before a byte is changed. A
// shorter text is written padded with line ends to the old length and flushed before the file
// is cut to the text's length: a crash at the cut leaves a whole file, the new text with blank
// lines after it.
int RewriteInPlace(HANDLE AHandle, std::span<const std::string_view> AContents) noexcept {
  LARGE_INTEGER LSize;
  if (!::GetFileSizeEx(AHandle, &LSize)) return LastError();
  const size_t LOldSize = LSize.QuadPart > 0 ? static_cast<size_t>(LSize.QuadPart) : 0;
  const size_t LNewSize = TotalSize(AContents);
  std::string LPadding;
  std::vector<std::string_view> LPieces;
  try {
    LPieces = PaddedPieces(AContents, LOldSize, LPadding);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  const size_t LPaddedSize = TotalSize(LPieces);
  if (LOldSize < LNewSize) {
    if (int LError = SetPosition(AHandle, LNewSize)) return LError;
    if (!::SetEndOfFile(AHandle)) return LastError();
  }
  if (int LError = SetPosition(AHandle, 0)) return LError;
  if (int LError = WriteAll(AHandle, LPieces)) return LError;
  if (LPaddedSize > LNewSize) {
    if (!::FlushFileBuffers(AHandle)) return LastError();
    if (int LError = SetPosition(AHandle, LNewSize)) return LError;
  }
  if (!::SetEndOfFile(AHandle)) return LastError();
  return ::FlushFileBuffers(AHandle) ? 0 : LastError();
}

// What the replacement takes over from the file that it replaces.
struct TTargetState {
  bool Exists = false;
  BY_HANDLE_FILE_INFORMATION Info{};
  std::vector<char> Security;  // its security descriptor with the DACL; empty when unreadable
};

std::vector<char> DaclOf(const std::wstring& APath) {
  DWORD LSize = 0;
  ::GetFileSecurityW(APath.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &LSize);
  if (LSize == 0) return {};
  std::vector<char> LDescriptor(LSize);
  if (!::GetFileSecurityW(APath.c_str(), DACL_SECURITY_INFORMATION, LDescriptor.data(), LSize, &LSize)) return {};
  return LDescriptor;
}

// Gives the new file the old one's DACL, so that explicit permissions survive the rename. A DACL
// that may not be set does not stop the save, as a foreign owner does not on POSIX.
void CopyDacl(HANDLE ATemporary, std::vector<char>& ASecurity) {
  if (ASecurity.empty()) return;
  BOOL LPresent = FALSE, LDefaulted = FALSE;
  PACL LDacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL LControl = 0;
  DWORD LRevision = 0;
  if (!::GetSecurityDescriptorDacl(ASecurity.data(), &LPresent, &LDacl, &LDefaulted) || !LPresent ||
      !::GetSecurityDescriptorControl(ASecurity.data(), &LControl, &LRevision))
    return;
  const SECURITY_INFORMATION LWhat =
      DACL_SECURITY_INFORMATION | ((LControl & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
  ::SetSecurityInfo(ATemporary, SE_FILE_OBJECT, LWhat, nullptr, nullptr, LDacl, nullptr);
}

// Renames the open temporary file over the target in one step, with POSIX semantics: readers
// see the old file or the new one, never none, and a reader's open handle does not stand in the
// way. Windows 10 1607 and later on NTFS; elsewhere the call is refused and ReplaceFile falls
// back to ReplaceFileW and MoveFileExW.
int RenameOver(HANDLE ATemporary, const std::wstring& ATarget) {
  // FileRenameInfoEx; mingw-w64's headers hide the name behind a wrong version test.
  constexpr auto LRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  constexpr DWORD LFlags = 0x1 | 0x2;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS
  const size_t LNameBytes = ATarget.size() * sizeof(wchar_t);
  std::vector<char> LBuffer(offsetof(FILE_RENAME_INFO, FileName) + LNameBytes + sizeof(wchar_t), '\0');
  auto* LInfo = reinterpret_cast<FILE_RENAME_INFO*>(LBuffer.data());
  // The flags take the place of ReplaceIfExists, at the start of the structure.
  std::memcpy(LBuffer.data(), &LFlags, sizeof LFlags);
  LInfo->RootDirectory = nullptr;
  LInfo->FileNameLength = static_cast<DWORD>(LNameBytes);
  std::memcpy(LBuffer.data() + offsetof(FILE_RENAME_INFO, FileName), ATarget.data(), LNameBytes);
  if (!::SetFileInformationByHandle(ATemporary, LRenameInfoEx, LInfo, static_cast<DWORD>(LBuffer.size())))
    return LastError();
  return 0;
}

// Whether a temporary file that this process closed has been taken away since (or is being: a
// file whose deletion is pending can no longer be opened, and replacing with it is refused as
// access denied). Another process's RemoveStaleTemporaryFiles may do that in the moment between
// the close and ReplaceFileW.
bool Vanishing(const std::wstring& ATemporary) {
  THandle LHandle(::CreateFileW(ATemporary.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (LHandle.Valid()) return false;
  const int LError = LastError();
  return LError == ERROR_FILE_NOT_FOUND || LError == ERROR_ACCESS_DENIED;
}

// Runs AStep (a call that moves the temporary file into the target's place, true when done) until
// it succeeds, fails for another reason than a handle of another program on the file (its own
// replacement of it under way, or a read), or ADeadline passes; a pause that grows from 1 ms to
// 50 ms lies between the tries. The target was opened for writing already, so such a refusal is
// another program's moment, not the file's permissions; a temporary file that a cleaner is taking
// away ends the tries at once. The last error stays for the caller.
template <typename TStep>
bool WhileInUse(std::chrono::steady_clock::time_point ADeadline, const std::wstring& ATemporary, TStep AStep) {
  std::chrono::milliseconds LPause{1};
  for (;;) {
    if (AStep()) return true;
    const DWORD LError = ::GetLastError();
    const bool LInUse =
        LError == ERROR_ACCESS_DENIED || LError == ERROR_SHARING_VIOLATION || LError == ERROR_UNABLE_TO_REMOVE_REPLACED;
    const auto LNow = std::chrono::steady_clock::now();
    if (!LInUse || LNow >= ADeadline || Vanishing(ATemporary)) {
      ::SetLastError(LError);
      return false;
    }
    const auto LLeft = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - LNow);
    ::Sleep(static_cast<DWORD>(std::max<long long>(1, std::min(LPause, LLeft).count())));
    LPause = std::min(LPause * 2, std::chrono::milliseconds{50});
  }
}

// One attempt of ReplaceFile; ERROR_FILE_NOT_FOUND for the temporary file asks for another.
int ReplaceOnce(const std::wstring& ATarget, TTargetState& ATargetState, std::span<const std::string_view> AContents,
                bool& ATemporaryVanished, std::wstring& ATemporaryName) {
  const auto LDeadline = TFileLock::WaitDeadline();
  const bool LExists = ATargetState.Exists;
  const BY_HANDLE_FILE_INFORMATION& LTargetInfo = ATargetState.Info;
  ATemporaryVanished = false;
  ATemporaryName.clear();
  const size_t LSlash = ATarget.find_last_of(L'\\');
  const std::wstring LFolder = ATarget.substr(0, LSlash);
  const std::wstring LName = ATarget.substr(LSlash + 1);

  // Opened without sharing while it is written: RemoveStaleTemporaryFiles in another process
  // then cannot delete it, while one that a killed writer left behind is free to go.
  std::wstring LTemporary;
  THandle LTemp;
  for (int LAttempt = 0; !LTemp.Valid(); ++LAttempt) {
    LTemporary = LFolder + L"\\" + TemporaryPrefix(LName) + RandomSuffix();
    LTemp.Reset(::CreateFileW(LTemporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (LTemp.Valid()) break;
    const int LError = LastError();
    if (LError == ERROR_FILE_EXISTS && LAttempt < 100) continue;
    if (LExists && LError == ERROR_ACCESS_DENIED) {
      THandle LTarget(::CreateFileW(ATarget.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!LTarget.Valid()) return LastError();
      if (int LRewriteError = RewriteInPlace(LTarget.Get(), AContents)) return LRewriteError;
      return LTarget.Close();
    }
    return LError;
  }

  auto LFail = [&LTemporary, &LTemp](int AError) {
    LTemp.Close();
    ::DeleteFileW(LTemporary.c_str());
    return AError;
  };
  if (int LError = WriteAll(LTemp.Get(), AContents)) return LFail(LError);
  // The new file takes the old one's creation time and attributes (hidden, system, archive, not
  // indexed); a read-only target never gets here.
  if (LExists) {
    FILE_BASIC_INFO LBasic{};
    LBasic.CreationTime.LowPart = LTargetInfo.ftCreationTime.dwLowDateTime;
    LBasic.CreationTime.HighPart = static_cast<LONG>(LTargetInfo.ftCreationTime.dwHighDateTime);
    const DWORD LKept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    LBasic.FileAttributes = LTargetInfo.dwFileAttributes & LKept;
    if (LBasic.FileAttributes == 0) LBasic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(LTemp.Get(), FileBasicInfo, &LBasic, sizeof LBasic)) return LFail(LastError());
    CopyDacl(LTemp.Get(), ATargetState.Security);
  }
  if (!::FlushFileBuffers(LTemp.Get())) return LFail(LastError());
  // Renamed while still open without sharing, so no cleaner can take it away before it is in place.
  const int LRenameError = RenameOver(LTemp.Get(), ATarget);
  if (LRenameError == 0) {
    ATemporaryName = LTemporary;
    // The rename is journalled with the file's metadata; this flush waits for it.
    ::FlushFileBuffers(LTemp.Get());
    return LTemp.Close();
  }
  if (LRenameError != ERROR_INVALID_PARAMETER && LRenameError != ERROR_NOT_SUPPORTED &&
      LRenameError != ERROR_INVALID_FUNCTION)
    return LFail(LRenameError);
  // ReplaceFileW opens the replacement without sharing, so the handle closes first; a cleaner
  // that takes the file in that moment costs one more attempt.
  if (int LError = LTemp.Close()) return LFail(LError);

  const auto LMove = [&] {
    return ::MoveFileExW(LTemporary.c_str(), ATarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  };
  if (LExists) {
    // Keeps the target's ACL and the rest of its identity; with REPLACEFILE_IGNORE_MERGE_ERRORS
    // an ACL that may not be copied does not stop the save, as a foreign owner does not on POSIX.
    if (WhileInUse(LDeadline, LTemporary, [&] {
          return ::ReplaceFileW(ATarget.c_str(), LTemporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                nullptr) != 0;
        })) {
      ATemporaryName = LTemporary;
      return 0;
    }
    const int LError = LastError();
    if (LError == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
      // The old file is gone and the new one still has the temporary name: move it into place
      // rather than leave no file at all. Should that fail too, the temporary file is kept: it
      // holds the only copy.
      if (WhileInUse(LDeadline, LTemporary, LMove)) {
        ATemporaryName = LTemporary;
        return 0;
      }
      return LastError();
    }
    if (Vanishing(LTemporary)) {
      ATemporaryVanished = true;
      return LError;
    }
    // Another program's replacement has moved the old file away meanwhile: the name is free for
    // the new file, as when the file was missing from the start.
    if (LError != ERROR_FILE_NOT_FOUND) return LFail(LError);
  }
  if (WhileInUse(LDeadline, LTemporary, LMove)) {
    ATemporaryName = LTemporary;
    return 0;
  }
  const int LError = LastError();
  if (Vanishing(LTemporary)) {
    ATemporaryVanished = true;
    return LError;
  }
  return LFail(LError);
}

}  // namespace

TReplaceGuard::TReplaceGuard(const std::wstring& AWidePath, unsigned long AWaitMilliseconds) {
  // Named after a hash of the path without regard to case, as the file system compares names.
  std::wstring LPath = AWidePath;
  if (!LPath.empty()) ::CharUpperBuffW(LPath.data(), static_cast<DWORD>(LPath.size()));
  uint64_t LHash = 0xCBF29CE484222325ull;
  for (wchar_t LChar : LPath) LHash = (LHash ^ static_cast<uint64_t>(LChar)) * 0x100000001B3ull;
  wchar_t LName[64];
  ::wsprintfW(LName, L"configurator-replace-%08lx%08lx", static_cast<unsigned long>(LHash >> 32),
              static_cast<unsigned long>(LHash & 0xFFFFFFFFu));
  FMutex = ::CreateMutexW(nullptr, FALSE, LName);
  if (FMutex == nullptr) return;
  // A holder that died left the mutex abandoned; it is ours then all the same.
  const DWORD LWait = ::WaitForSingleObject(FMutex, AWaitMilliseconds);
  FHeld = LWait == WAIT_OBJECT_0 || LWait == WAIT_ABANDONED;
}

TReplaceGuard::~TReplaceGuard() {
  if (FHeld) ::ReleaseMutex(FMutex);
  if (FMutex != nullptr) ::CloseHandle(FMutex);
}

TResult ReplaceFile(const std::string& APath, std::string_view AContents, std::string* ATemporaryName) {
  return ReplaceFile(APath, std::span<const std::string_view>(&AContents, 1), ATemporaryName);
}

TResult ReplaceFile(const std::string& APath, std::span<const std::string_view> APieces, std::string* ATemporaryName) {
  if (ATemporaryName) ATemporaryName->clear();
  std::wstring LTarget;
  if (int LError = ToWidePath(APath, LTarget)) return OutcomeOf(LError);
  // Whoever finds the file missing meanwhile looks again once the new file is in place. Held
  // before the look at the target too: another save of ours whose ReplaceFileW has moved the old
  // file away would make it look missing, and the rename over a file held open fail.
  const TReplaceGuard LGuard(LTarget, INFINITE);

  // An existing target is opened for writing first: that is the real test that it may be
  // written (its read-only attribute, its ACL) and that no other program holds it open without
  // sharing. Either refuses the save before anything is written. The temporary file goes beside
  // the file that the path finally names.
  TTargetState LState;
  {
    THandle LHandle(::CreateFileW(LTarget.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (LHandle.Valid()) {
      LState.Exists = true;
      if (::GetFileType(LHandle.Get()) != FILE_TYPE_DISK) return OutcomeOf(KindError(KindOfHandle(LHandle.Get())));
      if (!::GetFileInformationByHandle(LHandle.Get(), &LState.Info)) return OutcomeOf(LastError());
      // The rename would part the names: the others would keep the old content.
      if (LState.Info.nNumberOfLinks > 1) return OutcomeOf(HardLinkedFileError);
      LTarget = FinalPath(LHandle.Get(), LTarget);
      LState.Security = DaclOf(LTarget);
    } else if (const int LError = LastError(); LError != ERROR_FILE_NOT_FOUND) {
      return OutcomeOf(LError);
    }
  }

  for (int LAttempt = 0;; ++LAttempt) {
    bool LTemporaryVanished = false;
    std::wstring LTemporary;
    const int LError = ReplaceOnce(LTarget, LState, APieces, LTemporaryVanished, LTemporary);
    if (LError == 0 && ATemporaryName && !LTemporary.empty()) *ATemporaryName = PlainPath(LTemporary);
    if (!LTemporaryVanished || LAttempt >= 8) return OutcomeOf(LError);
  }
}

void RemoveStaleTemporaryFiles(const std::string& APath) {
  std::wstring LPath;
  if (ToWidePath(APath, LPath) != 0) return;
  const std::wstring LTarget = ResolvedTarget(LPath);
  const size_t LSlash = LTarget.find_last_of(L'\\');
  const std::wstring LFolder = LTarget.substr(0, LSlash);
  const std::wstring LPrefix = TemporaryPrefix(LTarget.substr(LSlash + 1));
  WIN32_FIND_DATAW LEntry;
  HANDLE LSearch = ::FindFirstFileExW((LFolder + L"\\" + LPrefix + L"*").c_str(), FindExInfoBasic, &LEntry,
                                      FindExSearchNameMatch, nullptr, 0);
  if (LSearch == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view LName = LEntry.cFileName;
    // The pattern also matches short 8.3 names and is blind to case; only the exact form counts.
    if ((LEntry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        LName.size() != LPrefix.size() + TemporarySuffixLength ||
        ::CompareStringOrdinal(LName.data(), static_cast<int>(LPrefix.size()), LPrefix.data(),
                               static_cast<int>(LPrefix.size()), TRUE) != CSTR_EQUAL)
      continue;
    // A writer that is still alive holds the file without sharing, and the deletion fails.
    ::DeleteFileW((LFolder + L"\\" + std::wstring(LName)).c_str());
  } while (::FindNextFileW(LSearch, &LEntry));
  ::FindClose(LSearch);
}

}  // namespace Platform

}  // namespace Configurator::Detail
