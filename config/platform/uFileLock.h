// Advisory whole-file locks that serialise the read-modify-write cycles of cooperating processes
// on one file that is itself replaced by rename.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// The system's codes and what the lock keeps there, from the system's folder.
#include "uFileLockSystem.h"
#include "uResult.h"

namespace Configurator::Detail {

// Holds a shared or exclusive advisory lock on the file that a path names, from a successful
// Lock until the object goes (or Unlock). The lock belongs to an open descriptor of the file, so
// the operating system drops it when the process dies: it can never be left stale. POSIX takes
// flock (uFileLockPosix.cpp); Windows takes LockFileEx on one byte far beyond any file's data
// (uFileLockWindows.cpp), since a locked range there also stops other handles' reads and writes
// of it, and the file's bytes must stay readable to programs that take no lock.
//
// A file replaced by rename is a new inode (a new file index on Windows); a writer that was
// waiting on the old one would get the lock on a file nobody uses any more. Lock therefore checks,
// once it holds an exclusive lock (or has waited for a shared one), that the path still names the
// inode it locked, and starts again otherwise. A reader that got its lock at once needs no such
// check: the file it opened holds a complete state that was current after the read began.
class TFileLock {
public:
  enum class TMode { Shared, Exclusive };

  TFileLock() = default;
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // How long Lock waits for another process to release the file: a program that holds the lock
  // and never lets go (hung, or not one of ours) must not freeze this one. A few seconds cover
  // any cooperating writer, whose whole change of a configuration file takes milliseconds.
  static constexpr std::chrono::milliseconds WaitLimit{5000};

  // The native codes of a lock given up after WaitLimit and of a file that is not there.
  static constexpr int TimedOutError = FileLockCodes::TimedOut;
  static constexpr int MissingFileError = FileLockCodes::MissingFile;

  // Waits for the lock on the file APath, at most WaitLimit, and gives TimedOutError after that.
  // Links on the way are followed under the platform layer's rule, and only a regular file is
  // locked (anything else is refused with the platform layer's code, without being opened).
  // ACreate makes an empty file first when there is none, so that a writer has something to
  // lock. Fails with the error code (MissingFileError for a missing file that was not to be
  // created, also when a folder on its path is missing).
  TResult Lock(const std::string& APath, TMode AMode, bool ACreate);
  void Unlock() noexcept;
  bool Locked() const noexcept { return FHandle >= 0; }
  // The descriptor of the locked file, or -1: for looking at the file that is locked. On Windows
  // a C run-time descriptor over the file's handle (_get_osfhandle gives the handle).
  int Descriptor() const noexcept { return FHandle; }

  // Reads the locked file's bytes from its start through the locked descriptor, so that they
  // are those of the inode locked. Fails with the native error code.
  TResult ReadAll(std::string& AContents) const;

  // Replaces the locked file's content as Platform::ReplaceFile does, under an exclusive lock:
  // what Lock found of the path and the file serves the replacement, which need not walk the
  // path or open the file again (POSIX). Fails with the native error code (EBADF,
  // ERROR_INVALID_HANDLE without such a lock).
  TResult Replace(std::span<const std::string_view> APieces, std::string* ATemporaryName);

  // What Lock found of the locked file on this system (uFileLockSystem.h).
  const TFileLockState& State() const noexcept { return FState; }

  // Sets the wait limit of every later Lock in the process (and of a replacement's new tries
  // while other programs replace the file); for tests, which cannot wait seconds for each case.
  // A zero or negative limit restores WaitLimit.
  static void SetWaitLimitForTests(std::chrono::milliseconds ALimit) noexcept;

  // When a wait that starts now gives up: a Lock, or a replacement that finds the file replaced
  // by another program again and again.
  static std::chrono::steady_clock::time_point WaitDeadline() noexcept;

private:
  // Lock's work, with the error code or 0.
  int LockFile(const std::string& APath, TMode AMode, bool ACreate);
  // Reads from the start until the end through APositionedRead, which reads at most a count of
  // bytes at an offset into a buffer and gives the count read (0 at the end) or -1 with the
  // native error code in its last argument; expects the size seen at the lock. 0 or that code.
  int ReadToEnd(std::string& AContents,
                const std::function<long long(char*, size_t, size_t, int&)>& APositionedRead) const;
  // Calls ATry until it answers false (with 0 or an error code in its argument: the result) or
  // the deadline passes (TimedOutError); ATry answers true while another process holds the lock.
  // AWaited tells whether it had to wait.
  static int TryUntil(std::chrono::steady_clock::time_point ADeadline, bool& AWaited,
                      const std::function<bool(int&)>& ATry);

  int FHandle = -1;
  size_t FSize = 0;  // the file's size when it was locked: a guess at what ReadAll finds
  bool FExclusive = false;
  std::string FPath;  // the path locked (POSIX: after its links)
  TFileLockState FState;
};

}  // namespace Configurator::Detail
