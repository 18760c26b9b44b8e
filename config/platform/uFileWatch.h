// Tells in constant time whether a file may have changed since this process last read or wrote
// it, so that what was read then can serve the next operation without reading the file again.
// Internal to the back-ends: not installed.
//
// On Linux an inotify instance watches the file's folder (events on the file's name: modify,
// attribute, moved from or to, delete, create) and the file's inode (modify, attribute, move,
// delete), and is drained with a non-blocking read before each operation. Besides, the file that
// the caller has open under its lock must still be the one seen last (device, inode, size,
// modification and status change times), which covers a folder on the path that was renamed or
// a file that was put in place by a way no watch sees.
//
// What cannot be seen, and so is not covered: writes through a shared memory mapping by another
// program (they raise no event), and writes through a hard link in another folder during the
// short time between this process's own rename of a new file over the name and the watch of that
// new file's inode. Where the events cannot be trusted (network and FUSE file systems, where other
// machines or a user-space server change files without telling this kernel), where the limits of
// inotify are reached, or where the name is a symbolic link (the link could be turned to another
// file without any event on either), the watch answers "may have changed" every time, and every
// operation reads the file as it would without a watch.
//
// Another system implements the same class in a source of its own; without one, the answer is
// always "may have changed".
#pragma once

#include <memory>
#include <string>

class TFileWatch {
public:
  TFileWatch();
  ~TFileWatch();
  TFileWatch(const TFileWatch&) = delete;
  TFileWatch& operator=(const TFileWatch&) = delete;

  // Starts watching the regular file that APath names and that ADescriptor has open (under the
  // file's lock), forgetting what was seen before. The caller reads the file's bytes after this
  // call: a change that the read may miss then shows in the next MayHaveChanged.
  void Arm(const std::string& APath, int ADescriptor);

  // False only when the file that ADescriptor has open under the file's lock is the one seen at
  // the last Arm or AcceptOwnReplace and nothing changed it since. Once true, true until the next
  // Arm.
  bool MayHaveChanged(int ADescriptor);
  // The same for the file that APath names now, looked at through its name rather than an open
  // descriptor: for a caller that takes no lock because the file is only ever replaced whole by
  // rename, and that would otherwise open the file only to ask.
  bool MayHaveChanged(const std::string& APath);

  // After this process renamed its own temporary file ATemporaryPath over APath (under the file's
  // exclusive lock): that rename is this process's own change, not another program's, and the
  // new file is watched from now on. Anything else that happened to the name meanwhile leaves the
  // file as "may have changed". An empty ATemporaryPath (the file rewritten in place) does too.
  void AcceptOwnReplace(const std::string& APath, const std::string& ATemporaryPath);

  // True when events are trusted for the file of the last Arm; false where it falls back.
  bool Watching() const noexcept;

  // Makes every watch of the process answer "may have changed" every time, as on a file system
  // where the watch falls back; for tests of that path. False restores the normal behaviour.
  static void ForceFallbackForTests(bool AForce) noexcept;

private:
  class TImplementation;
  std::unique_ptr<TImplementation> FImplementation;
};
