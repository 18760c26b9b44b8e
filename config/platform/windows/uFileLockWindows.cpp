// The file lock on Windows: LockFileEx on a handle opened with full sharing, so that other
// programs may still read, write, rename and delete the file while it is locked.
#include "uWindowsHeaders.h"
// After windows.h.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "uFileLock.h"
#include "uPlatformWindows.h"
#include "uWindowsCommon.h"

namespace Configurator::Detail {

namespace {

using Platform::LastError;
using Platform::ShareAll;

// A range lock on Windows is mandatory: nobody else may read or write the bytes locked. The lock
// therefore takes one byte far beyond the end of any configuration file, where it guards nothing
// but the agreement between the processes that take it.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD LockLength = 1;

// One try for the lock without waiting: true while another process holds it.
bool TryLock(HANDLE AHandle, bool AExclusive, int& AError) {
  const DWORD LFlags = LOCKFILE_FAIL_IMMEDIATELY | (AExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  OVERLAPPED LRange{};
  LRange.Offset = 0;
  LRange.OffsetHigh = LockOffsetHigh;
  AError = ::LockFileEx(AHandle, LFlags, 0, LockLength, 0, &LRange) ? 0 : LastError();
  return AError == ERROR_LOCK_VIOLATION || AError == ERROR_IO_PENDING;
}

// The file that APath names now, by its volume and index; false when there is none.
bool IdentityOf(const std::wstring& APath, BY_HANDLE_FILE_INFORMATION& AInfo, int& AError) {
  // No access asked for: a program that holds the file without sharing does not hide it.
  const HANDLE LHandle =
      ::CreateFileW(APath.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (LHandle == INVALID_HANDLE_VALUE) {
    AError = LastError();
    return false;
  }
  const bool LKnown = ::GetFileInformationByHandle(LHandle, &AInfo) != 0;
  AError = LKnown ? 0 : LastError();
  ::CloseHandle(LHandle);
  return LKnown;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& A, const BY_HANDLE_FILE_INFORMATION& B) noexcept {
  return A.dwVolumeSerialNumber == B.dwVolumeSerialNumber && A.nFileIndexHigh == B.nFileIndexHigh &&
         A.nFileIndexLow == B.nFileIndexLow;
}

// A missing folder on the way is a missing file as well, as on POSIX.
int MissingAsNotFound(int AError) noexcept {
  return AError == ERROR_PATH_NOT_FOUND ? TFileLock::MissingFileError : AError;
}

// What is left of a wait until ADeadline, as the system's waits take it.
unsigned long MillisecondsUntil(std::chrono::steady_clock::time_point ADeadline) {
  const auto LLeft =
      std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - std::chrono::steady_clock::now());
  return static_cast<unsigned long>(std::max<long long>(0, LLeft.count()));
}

HANDLE HandleOf(int ADescriptor) noexcept {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(ADescriptor));
}

}  // namespace

void TFileLock::Unlock() noexcept {
  if (FHandle < 0) return;
  // Windows drops the locks of a closed handle only when it gets round to it; the next Lock of
  // this or another process must not find it still taken.
  OVERLAPPED LRange{};
  LRange.OffsetHigh = LockOffsetHigh;
  ::UnlockFileEx(HandleOf(FHandle), 0, LockLength, 0, &LRange);
  // Closing the descriptor closes the handle beneath it.
  ::_close(FHandle);
  FHandle = -1;
  FExclusive = false;
}

int TFileLock::LockFile(const std::string& APath, TMode AMode, bool ACreate) {
  Unlock();
  const auto LDeadline = WaitDeadline();
  std::wstring LPath;
  if (int LError = Platform::WidePath(APath, LPath).Code) return LError;
  const bool LExclusive = AMode == TMode::Exclusive;
  for (;;) {
    // Read access is enough for either lock; full sharing lets the writer's rename and other
    // programs go on.
    HANDLE LHandle =
        ::CreateFileW(LPath.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (LHandle == INVALID_HANDLE_VALUE && LastError() == ERROR_FILE_NOT_FOUND) {
      // Missing perhaps only for the moment in which another writer's replacement has moved the
      // old file away: that writer holds the guard, and the look is repeated once it is done.
      const Platform::TReplaceGuard LGuard(LPath, MillisecondsUntil(LDeadline));
      if (!LGuard.Held()) return TimedOutError;
      LHandle = ::CreateFileW(LPath.c_str(), GENERIC_READ, ShareAll, nullptr, ACreate ? OPEN_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (LHandle == INVALID_HANDLE_VALUE) {
      const int LError = LastError();
      return ACreate ? LError : MissingAsNotFound(LError);
    }
    auto LGiveUp = [LHandle](int AError) {
      ::CloseHandle(LHandle);
      return AError;
    };
    BY_HANDLE_FILE_INFORMATION LLocked;
    if (::GetFileType(LHandle) != FILE_TYPE_DISK)
      return LGiveUp(Platform::KindError(
          ::GetFileType(LHandle) == FILE_TYPE_PIPE ? Platform::TFileKind::Fifo : Platform::TFileKind::CharacterDevice));
    if (!::GetFileInformationByHandle(LHandle, &LLocked)) return LGiveUp(LastError());
    if ((LLocked.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return LGiveUp(Platform::KindError(Platform::TFileKind::Folder));
    // A writer must always check: a holder before it may have renamed a new file over this one
    // between the open and the lock. A reader only when it had to wait.
    bool LWaited = false;
    if (int LError = TryUntil(LDeadline, LWaited, [&](int& AError) { return TryLock(LHandle, LExclusive, AError); }))
      return LGiveUp(LError);
    if (LExclusive || LWaited) {
      BY_HANDLE_FILE_INFORMATION LCurrent;
      int LError = 0;
      const bool LStillThere = IdentityOf(LPath, LCurrent, LError);
      if (!LStillThere || !SameFile(LCurrent, LLocked)) {
        // The lock guards a file that nobody uses any more: start again on what the path names.
        // A name missing now is looked at again by the open, under the replace guard.
        ::CloseHandle(LHandle);
        LError = MissingAsNotFound(LError);
        if (!LStillThere && LError != MissingFileError) return LError;
        continue;
      }
    }
    const int LDescriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(LHandle), _O_RDONLY | _O_BINARY);
    if (LDescriptor < 0) return LGiveUp(ERROR_TOO_MANY_OPEN_FILES);
    FHandle = LDescriptor;
    FExclusive = LExclusive;
    FPath = APath;
    const uint64_t LSize = (static_cast<uint64_t>(LLocked.nFileSizeHigh) << 32) | LLocked.nFileSizeLow;
    FSize = static_cast<size_t>(LSize);
    return 0;
  }
}

// The replacement on Windows opens what it needs itself; the lock only tells the path.
TResult TFileLock::Replace(std::span<const std::string_view> APieces, std::string* ATemporaryName) {
  if (ATemporaryName) ATemporaryName->clear();
  if (FHandle < 0 || !FExclusive) return TResult::Failure(ERROR_INVALID_HANDLE);
  return Platform::ReplaceFile(FPath, APieces, ATemporaryName);
}

TResult TFileLock::ReadAll(std::string& AContents) const {
  if (FHandle < 0) return TResult::Failure(ERROR_INVALID_HANDLE);
  const HANDLE LHandle = HandleOf(FHandle);
  return Platform::OutcomeOf(ReadToEnd(AContents, [LHandle](char* ABuffer, size_t ACount, size_t AOffset, int& AError) {
    // Positioned reads, as pread: the handle's own position plays no part.
    OVERLAPPED LAt{};
    LAt.Offset = static_cast<DWORD>(AOffset & 0xFFFFFFFFu);
    LAt.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(AOffset) >> 32);
    DWORD LCount = 0;
    if (::ReadFile(LHandle, ABuffer, static_cast<DWORD>(std::min<size_t>(ACount, 1u << 30)), &LCount, &LAt))
      return static_cast<long long>(LCount);
    AError = LastError();
    return AError == ERROR_HANDLE_EOF ? 0LL : -1LL;
  }));
}

}  // namespace Configurator::Detail
