#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "uFileLock.h"
#include "uPlatformPosix.h"
#include "uPlatformSystemCalls.h"

namespace Configurator::Detail {

namespace {

int FlockRetrying(int AHandle, int AOperation) noexcept {
  int LResult = -1;
  do {
    LResult = Platform::SystemCalls().Flock(AHandle, AOperation);
  } while (LResult != 0 && errno == EINTR);
  return LResult == 0 ? 0 : errno;
}

}  // namespace

void TFileLock::Unlock() noexcept {
  if (FHandle >= 0) {
    // Closing the descriptor drops the lock with it.
    ::close(FHandle);
    FHandle = -1;
  }
  FExclusive = false;
  FState.Known = false;
}

int TFileLock::LockFile(const std::string& APath, TMode AMode, bool ACreate) {
  Unlock();
  const auto LDeadline = WaitDeadline();
  // A link planted by another user is refused here already, and one that dangles is not made
  // to create the file it names.
  std::string LPath;
  Platform::TLastLook LLook;
  if (int LError = Platform::ResolvePath(APath, LPath, LLook).Code) return LError;
  // flock rather than fcntl locks: they bind to the open file description, so two stores in one
  // process exclude each other too, and a read-only descriptor may hold an exclusive lock.
  const bool LExclusive = AMode == TMode::Exclusive;
  const int LOperation = LExclusive ? LOCK_EX : LOCK_SH;
  // O_NONBLOCK keeps a FIFO that takes the name after the test below from hanging the open. A
  // writer opens the file for writing where it may, so that Replace finds the test of its
  // permission made and a descriptor for an in-place rewrite at hand.
  const int LFlags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | (ACreate ? O_CREAT : 0);
  for (;;) {
    if (!LLook.Made) {
      struct stat LNamed = {};
      LLook.Made = true;
      LLook.Exists = ::lstat(LPath.c_str(), &LNamed) == 0;
      LLook.Mode = LNamed.st_mode;
      if (!LLook.Exists && errno != ENOENT) return errno;
    }
    if (LLook.Exists) {
      // Nothing but a regular file is opened: opening a device can act on it.
      if (!S_ISLNK(LLook.Mode))
        if (int LError = Platform::KindError(Platform::KindOfMode(LLook.Mode))) return LError;
    } else if (!ACreate) {
      return ENOENT;
    }
    // A second round looks at the name again.
    LLook.Made = false;
    int LWriteError = EBADF;
    int LHandle = -1;
    if (LExclusive) {
      LHandle = Platform::SystemCalls().Open(LPath.c_str(), LFlags | O_RDWR, 0666);
      LWriteError = LHandle >= 0 ? 0 : errno;
      if (LHandle < 0 && LWriteError != EACCES && LWriteError != EPERM && LWriteError != EROFS &&
          LWriteError != ETXTBSY) {
        if (LWriteError == EINTR) continue;
        return LWriteError;
      }
    }
    if (LHandle < 0) LHandle = Platform::SystemCalls().Open(LPath.c_str(), LFlags | O_RDONLY, 0666);
    if (LHandle < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    struct stat LLocked = {};
    if (::fstat(LHandle, &LLocked) != 0) {
      int LError = errno;
      ::close(LHandle);
      return LError;
    }
    if (!S_ISREG(LLocked.st_mode)) {
      ::close(LHandle);
      return Platform::KindError(Platform::KindOfMode(LLocked.st_mode));
    }
    // A writer must always check: a holder before it may have renamed a new file over this one
    // between the open and the lock. A reader only when it had to wait.
    bool LWaited = false;
    int LError = TryUntil(LDeadline, LWaited, [&](int& AError) {
      AError = FlockRetrying(LHandle, LOperation | LOCK_NB);
      return AError == EWOULDBLOCK;
    });
    if (LError != 0) {
      ::close(LHandle);
      return LError;
    }
    const bool LCheck = AMode == TMode::Exclusive || LWaited;
    // The holder before us may have renamed a new file over this one (or deleted it): then the
    // lock guards nothing, and we start again on whatever the path names now.
    struct stat LCurrent = {};
    const bool LStillThere = !LCheck || ::stat(LPath.c_str(), &LCurrent) == 0;
    LError = LStillThere ? 0 : errno;
    if (!LCheck || (LStillThere && LCurrent.st_dev == LLocked.st_dev && LCurrent.st_ino == LLocked.st_ino)) {
      FHandle = LHandle;
      FSize = LLocked.st_size > 0 ? static_cast<size_t>(LLocked.st_size) : 0;
      FExclusive = LExclusive;
      FPath = std::move(LPath);
      FState.WriteError = LWriteError;
      FState.Status = LCurrent;
      FState.Known = LCheck;
      return 0;
    }
    ::close(LHandle);
    if (!LStillThere && (LError != ENOENT || !ACreate)) return LError;
  }
}

TResult TFileLock::Replace(std::span<const std::string_view> APieces, std::string* ATemporaryName) {
  if (ATemporaryName) ATemporaryName->clear();
  if (FHandle < 0 || !FExclusive || !FState.Known) return TResult::Failure(EBADF);
  Platform::TReplaceTarget LTarget;
  LTarget.Path = FPath;
  LTarget.Exists = true;
  LTarget.WritableDescriptor = FState.WriteError == 0 ? FHandle : -1;
  LTarget.WriteError = FState.WriteError;
  LTarget.Owner = FState.Status.st_uid;
  LTarget.Group = FState.Status.st_gid;
  LTarget.Mode = FState.Status.st_mode;
  LTarget.Links = FState.Status.st_nlink;
  return Platform::ReplaceFile(LTarget, APieces, ATemporaryName);
}

TResult TFileLock::ReadAll(std::string& AContents) const {
  if (FHandle < 0) return TResult::Failure(EBADF);
  return Platform::OutcomeOf(ReadToEnd(AContents, [this](char* ABuffer, size_t ACount, size_t AOffset, int& AError) {
    for (;;) {
      const ssize_t LCount = Platform::SystemCalls().PRead(FHandle, ABuffer, ACount, static_cast<off_t>(AOffset));
      if (LCount >= 0 || errno != EINTR) {
        AError = LCount < 0 ? errno : 0;
        return static_cast<long long>(LCount);
      }
    }
  }));
}

}  // namespace Configurator::Detail
