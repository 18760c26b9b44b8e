// What the file lock keeps and answers on POSIX systems (see uFileLock.h).
#pragma once

#include <sys/stat.h>

#include <cerrno>

namespace Configurator::Detail {

namespace FileLockCodes {
constexpr int TimedOut = ETIMEDOUT;
constexpr int MissingFile = ENOENT;
}  // namespace FileLockCodes

// What Lock found of the locked file, for the replacement and the watch.
struct TFileLockState {
  // Why the descriptor of an exclusive lock is not open for writing, when it is not.
  int WriteError = 0;
  // The locked file as Lock looked at it under the lock (an exclusive lock, or a shared one that
  // had to wait), so that nothing need look again at once; valid where Known.
  struct stat Status {};
  bool Known = false;
};

}  // namespace Configurator::Detail
