#include "uFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int FlockRetrying(int AHandle, int AOperation) noexcept {
  int LResult;
  do {
    LResult = ::flock(AHandle, AOperation);
  } while (LResult != 0 && errno == EINTR);
  return LResult == 0 ? 0 : errno;
}

}  // namespace

TFileLock::~TFileLock() {
  Unlock();
}

void TFileLock::Unlock() noexcept {
  if (FHandle >= 0) {
    // Closing the descriptor drops the lock with it.
    ::close(FHandle);
    FHandle = -1;
  }
}

int TFileLock::Lock(const std::string& APath, TMode AMode, bool ACreate) {
  Unlock();
  // flock rather than fcntl locks: they bind to the open file description, so two stores in one
  // process exclude each other too, and a read-only descriptor may hold an exclusive lock.
  const int LOperation = AMode == TMode::Exclusive ? LOCK_EX : LOCK_SH;
  // O_NONBLOCK only keeps a FIFO under the file's name from hanging the open.
  const int LFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (ACreate ? O_CREAT : 0);
  for (;;) {
    int LHandle = ::open(APath.c_str(), LFlags, 0666);
    if (LHandle < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    struct stat LLocked;
    if (::fstat(LHandle, &LLocked) != 0) {
      int LError = errno;
      ::close(LHandle);
      return LError;
    }
    if (!S_ISREG(LLocked.st_mode)) {
      ::close(LHandle);
      return S_ISDIR(LLocked.st_mode) ? EISDIR : EINVAL;
    }
    // A writer must always check: a holder before it may have renamed a new file over this one
    // between the open and the lock. A reader only when it had to wait.
    bool LCheck = AMode == TMode::Exclusive;
    int LError = FlockRetrying(LHandle, LOperation | (LCheck ? 0 : LOCK_NB));
    if (LError == EWOULDBLOCK && !LCheck) {
      LCheck = true;
      LError = FlockRetrying(LHandle, LOperation);
    }
    if (LError != 0) {
      ::close(LHandle);
      return LError;
    }
    // The holder before us may have renamed a new file over this one (or deleted it): then the
    // lock guards nothing, and we start again on whatever the path names now.
    struct stat LCurrent;
    const bool LStillThere = !LCheck || ::stat(APath.c_str(), &LCurrent) == 0;
    LError = LStillThere ? 0 : errno;
    if (!LCheck || (LStillThere && LCurrent.st_dev == LLocked.st_dev && LCurrent.st_ino == LLocked.st_ino)) {
      FHandle = LHandle;
      FSize = LLocked.st_size > 0 ? static_cast<size_t>(LLocked.st_size) : 0;
      return 0;
    }
    ::close(LHandle);
    if (!LStillThere && (LError != ENOENT || !ACreate)) return LError;
  }
}

int TFileLock::ReadAll(std::string& AContents) const {
  if (FHandle < 0) return EBADF;
  std::string LContents;
  // One byte more than the size seen at the lock: a read that then falls short has met the end.
  LContents.resize(FSize + 1);
  size_t LDone = 0;
  for (;;) {
    const ssize_t LCount =
        ::pread(FHandle, LContents.data() + LDone, LContents.size() - LDone, static_cast<off_t>(LDone));
    if (LCount < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (LCount == 0) break;
    LDone += static_cast<size_t>(LCount);
    // Only a file that still has the size seen at the lock is known to end here; one that grew
    // or shrank since (another program wrote it) is read until the end.
    if (LDone == FSize && LDone < LContents.size()) break;
    if (LDone == LContents.size()) LContents.resize(LContents.size() * 2);
  }
  LContents.resize(LDone);
  AContents = std::move(LContents);
  return 0;
}
