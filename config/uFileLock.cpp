#include "uFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    int LResult;
    do {
      LResult = ::flock(LHandle, LOperation);
    } while (LResult != 0 && errno == EINTR);
    if (LResult != 0) {
      int LError = errno;
      ::close(LHandle);
      return LError;
    }
    // The holder before us may have renamed a new file over this one (or deleted it): then the
    // lock guards nothing, and we start again on whatever the path names now.
    struct stat LCurrent;
    const bool LStillThere = ::stat(APath.c_str(), &LCurrent) == 0;
    const int LError = LStillThere ? 0 : errno;
    if (LStillThere && LCurrent.st_dev == LLocked.st_dev && LCurrent.st_ino == LLocked.st_ino) {
      FHandle = LHandle;
      return 0;
    }
    ::close(LHandle);
    if (!LStillThere && (LError != ENOENT || !ACreate)) return LError;
  }
}
