// Tells in constant time whether a file may have changed since this process last read or wrote
// it, so that what was read then can serve the next operation without reading the file again.
// Internal to the back-ends: not installed.
//
// On Linux an inotify instance watches the file's folder, which reports every change of its
// children by name (modify, attribute, moved from or to, delete, create), and the file's own inode,
// which reports writes that reach it by another way (a second name in another folder, a file
// handle as the kernel's NFS server uses, which names no folder); it is drained with a non-blocking
// read before each operation. Each save of the store's own puts a new inode in place, which gets a
// watch of its own; the old one's ends with the old file. No other watch is ever removed: an
// instance whose watches ended makes its close (at the store's end or the process's exit) wait for
// the kernel to retire them, so one no longer needed is turned down to events that do not come.
// Besides, the file that the caller has open under its lock must still be the one seen last
// (device, inode, link count, size, modification and status change times), which covers a folder
// on the path that was renamed or a file that was put in place by a way no watch sees. For a look
// without the lock, the folders above the file's folder are watched as well (moved or removed)
// and so is the mount table of the thread's mount namespace, both in one epoll set with the
// inotify queue: one epoll_wait tells that nothing is pending, and where the process may move a
// thread to another mount namespace or root (privileges for it, or a single thread where user
// namespaces are allowed), a look at the thread's root that it has not moved since. Where that
// cannot cover the path (a relative path, a link on the way, no room for the watches, no /proc),
// the name itself is looked at instead. An instance belongs to the process that made it: a child
// of any fork, also one that the C library does not know of (a raw clone), makes its own, so that
// it never reads its parent's events (told by a page that the kernel empties in every child;
// before Linux 4.14, which has no such pages, only the C library's forks are told).
//
// What cannot be seen, and so is not covered: writes through a shared memory mapping by another
// program (they raise no event); on an overlay file system, changes that another program makes in
// a layer beneath it rather than through it (which the kernel leaves undefined); and a move of a
// process that had several threads when the file was last read under the lock and then made a
// user namespace of its own. Where
// the events cannot be trusted (network and FUSE file systems, where other machines or a
// user-space server change files without telling this kernel), where the limits of inotify are
// reached, where the name is a symbolic link (the link could be turned to another file without
// any event on either) or a file mounted over the name, the watch answers "may have changed" every
// time, and every operation reads the file as it would without a watch. So it does after a stream
// of events that a few reads do not drain.
//
// Another system implements the same class in a source of its own; without one, the answer is
// always "may have changed".
#pragma once

#include <memory>
#include <string>

#include "uFileLock.h"

namespace Configurator::Detail {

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

  // False only when the file that ALock holds is the one seen at the last Arm or
  // AcceptOwnReplace and nothing changed it since. Once true, true until the next Arm.
  bool MayHaveChanged(const TFileLock& ALock);
  // The same for the file that APath names now, looked at by its name, for a read that takes no
  // lock and opens nothing: the name must still lead (through any folders on the way) to the
  // file seen last, unchanged. Nothing that another process finishes before this call is missed:
  // its events are queued and its renames resolve by then. A read that finds the file still as it
  // was may take the kept bytes without the lock, since any change of them would show here first.
  bool MayHaveChangedAt(const std::string& APath);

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

}  // namespace Configurator::Detail
