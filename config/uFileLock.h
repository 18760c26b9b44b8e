// Advisory whole-file locks that serialise the read-modify-write cycles of cooperating processes
// on one file that is itself replaced by rename.
#pragma once

#include <cstddef>
#include <string>

// Holds a shared or exclusive advisory lock on the file that a path names, from a successful
// Lock until the object goes (or Unlock). The lock belongs to an open descriptor of the file, so
// the operating system drops it when the process dies: it can never be left stale.
//
// A file replaced by rename is a new inode; a writer that was waiting on the old one would get
// the lock on a file nobody uses any more. Lock therefore checks, once it holds an exclusive lock
// (or has waited for a shared one), that the path still names the inode it locked, and starts
// again otherwise. A reader that got its lock at once needs no such check: the file it opened
// holds a complete state that was current after the read began.
class TFileLock {
public:
  enum class TMode { Shared, Exclusive };

  TFileLock() = default;
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // Waits for the lock on the file APath. ACreate makes an empty file first when there is none,
  // so that a writer has something to lock. Returns 0 or the native error code (ENOENT for a
  // missing file that was not to be created).
  int Lock(const std::string& APath, TMode AMode, bool ACreate);
  void Unlock() noexcept;
  bool Locked() const noexcept { return FHandle >= 0; }

  // Reads the locked file's bytes from its start through the locked descriptor, so that they
  // are those of the inode locked. Returns 0 or the native error code.
  int ReadAll(std::string& AContents) const;

private:
  int FHandle = -1;
  size_t FSize = 0;  // the file's size when it was locked: a guess at what ReadAll finds
};
