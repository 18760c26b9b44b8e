// The change watch on Linux: inotify on the file, its folder and the folders above, the mount
// table in one epoll set with them.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "uFileWatch.h"
#include "uPlatformPosix.h"

// The capability sets, for the look at this process's privileges (no library needed for it).
#include <linux/capability.h>

using namespace Configurator::Detail;

namespace {

std::atomic<bool> GForcedFallback{false};

}  // namespace

void TFileWatch::ForceFallbackForTests(bool AForce) noexcept {
  GForcedFallback = AForce;
}

namespace {

// File systems whose files can change without this kernel's knowledge (other machines, a
// user-space server), or whose notifications are known to be incomplete.
bool EventsAreTrusted(int ADescriptor) {
  struct statfs LStat = {};
  if (::fstatfs(ADescriptor, &LStat) != 0) return false;
  static constexpr uint32_t Untrusted[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE (sshfs, rclone, ...)
      0x01021997,  // 9p (virtual machines' shared folders)
      0x00C36400,  // Ceph
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x73757245,  // Coda
      0x564C,      // NCP
      0x7461636F,  // OCFS2
      0x01161970,  // GFS2
      0x0BD00BD0,  // Lustre
      0x20030528,  // OrangeFS
      0x786F4256,  // VirtualBox shared folders
  };
  const uint32_t LType = static_cast<uint32_t>(LStat.f_type);
  for (uint32_t LUntrusted : Untrusted)
    if (LType == LUntrusted) return false;
  return true;
}

struct TIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  nlink_t Links = 0;
  off_t Size = 0;
  struct timespec Modified = {};
  struct timespec Changed = {};
};

TIdentity IdentityOf(const struct stat& AStat) {
  return {AStat.st_dev, AStat.st_ino, AStat.st_nlink, AStat.st_size, AStat.st_mtim, AStat.st_ctim};
}

bool Same(const TIdentity& A, const TIdentity& B) {
  return A.Device == B.Device && A.Inode == B.Inode && A.Links == B.Links && A.Size == B.Size &&
         A.Modified.tv_sec == B.Modified.tv_sec && A.Modified.tv_nsec == B.Modified.tv_nsec &&
         A.Changed.tv_sec == B.Changed.tv_sec && A.Changed.tv_nsec == B.Changed.tv_nsec;
}

// The mount that the file or folder belongs to; 0 where the system cannot tell.
uint64_t MountOf(int AFolder, const char* APath, int AFlags) {
  struct statx LStat = {};
  if (::statx(AFolder, APath, AFlags | AT_STATX_DONT_SYNC, STATX_MNT_ID, &LStat) != 0 ||
      (LStat.stx_mask & STATX_MNT_ID) == 0)
    return 0;
  return LStat.stx_mnt_id;
}

// Where this thread resolves absolute paths from: its root and the root's mount. Both change
// when the thread moves to another mount namespace (unshare, setns) or root (chroot), which the
// mount table opened in the old namespace does not tell.
struct TRoot {
  uint64_t Mount = 0;
  uint64_t Inode = 0;
  bool operator==(const TRoot&) const = default;
};

// Whether user namespaces may be made here at all (none where the limit is 0); looked at once.
bool UserNamespacesAllowed() {
  static const bool LAllowed = [] {
    const int LFd = ::open("/proc/sys/user/max_user_namespaces", O_RDONLY | O_CLOEXEC);
    if (LFd < 0) return true;
    char LText[24] = {};
    const ssize_t LCount = ::read(LFd, LText, sizeof LText - 1);
    ::close(LFd);
    return LCount <= 0 || !(LText[0] == '0' && (LText[1] == '\n' || LText[1] == 0));
  }();
  return LAllowed;
}

// Whether this process may move a thread to another mount namespace or root by itself: that
// needs CAP_SYS_ADMIN (unshare, setns) or CAP_SYS_CHROOT (chroot), in the permitted set where it
// is not effective yet. Without either, a process of one thread can still, by making a user
// namespace of its own first, which then gives it both; one of several threads cannot.
bool MayMoveItsRoot() {
  __user_cap_header_struct LHeader = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct LData[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &LHeader, LData) != 0) return true;
  static_assert(CAP_SYS_ADMIN < 32 && CAP_SYS_CHROOT < 32);
  if ((LData[0].permitted & ((1u << CAP_SYS_ADMIN) | (1u << CAP_SYS_CHROOT))) != 0) return true;
  if (!UserNamespacesAllowed()) return false;
  // The task folder has a link for each thread besides its own two.
  struct stat LTasks = {};
  return ::stat("/proc/self/task", &LTasks) != 0 || LTasks.st_nlink <= 3;
}

bool RootOf(TRoot& ARoot) {
  struct statx LStat = {};
  if (::statx(AT_FDCWD, "/", AT_STATX_DONT_SYNC, STATX_INO | STATX_MNT_ID, &LStat) != 0 ||
      (LStat.stx_mask & (STATX_INO | STATX_MNT_ID)) != (STATX_INO | STATX_MNT_ID))
    return false;
  ARoot = {LStat.stx_mnt_id, LStat.stx_ino};
  return true;
}

// The file's folder reports every change of its children by name: writes, truncation and
// attributes as well as moves, creation and removal.
constexpr uint32_t FolderEvents = IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_CREATE |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Writes that reach the file by another way than its name in the folder report to the file's own
// inode only: through a second name in another folder, or through a file handle
// (open_by_handle_at, as the kernel's NFS server writes), which names no folder. A new link or
// the removal of one changes the link count (an attribute). Each save of the store's own puts a
// new inode in place, which gets a watch of its own; the old one's watch ends with the old inode.
constexpr uint32_t FileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// A file's watch that is no longer needed raises no event until its inode goes.
constexpr uint32_t FileLetGo = IN_DELETE_SELF;
// What ends or moves the folder's watch itself: the name may then stand elsewhere.
constexpr uint32_t FolderLost = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// The folders above the file's folder: moved or removed, the path leads elsewhere. Only events of
// the folder itself: one that children can raise (IN_ATTRIB) makes the kernel mark every cached
// entry of the folder, which takes tens of milliseconds in a folder such as /tmp. A folder that is
// watched no more is turned down to these too, rather than unwatched.
constexpr uint32_t AncestorEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
// Watches are never removed, so that none ends before the instance does; past this many (a
// program that goes through many folders), the instance is closed and a new one made, once.
constexpr size_t MostWatches = 64;
// A drain reads at most this many buffers: a stream of events (another program writing in the
// same folder all the time) must not keep an operation reading. Past it, "may have changed".
constexpr int MostReads = 4;

// Tells the process that an instance was made in from one that inherited it through a fork,
// without asking the system at every operation: reading an inherited instance would take the
// parent's events away. The kernel empties a page marked MADV_WIPEONFORK in the child of every
// fork, also of one that the C library does not know of (a raw clone or fork system call), where
// no atfork handler runs. Only where the kernel has no such pages are the forks of the C library
// counted instead.
struct TProcessMark {
  std::atomic<uint64_t> Value;
};
// The last mark handed out: a child counts on from its parent's, so that its own is none that a
// process it inherited from had.
std::atomic<uint64_t> GLastMark{0};
std::atomic<uint64_t> GCountedForks{0};

TProcessMark* MarkPage() {
  static TProcessMark* const LPage = []() -> TProcessMark* {
    const long LSize = ::sysconf(_SC_PAGESIZE);
    void* LMemory = LSize > 0 ? ::mmap(nullptr, static_cast<size_t>(LSize), PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                              : MAP_FAILED;
    if (LMemory != MAP_FAILED && ::madvise(LMemory, static_cast<size_t>(LSize), MADV_WIPEONFORK) == 0)
      return new (LMemory) TProcessMark{{0}};
    if (LMemory != MAP_FAILED) ::munmap(LMemory, static_cast<size_t>(LSize));
    ::pthread_atfork(nullptr, nullptr, [] { GCountedForks.fetch_add(1, std::memory_order_relaxed); });
    return nullptr;
  }();
  return LPage;
}

uint64_t ProcessGeneration() {
  TProcessMark* const LPage = MarkPage();
  if (LPage == nullptr) return GCountedForks.load(std::memory_order_relaxed) + 1;
  uint64_t LMark = LPage->Value.load(std::memory_order_relaxed);
  if (LMark != 0) return LMark;
  // The first look in this process: its first use, or the first after a fork emptied the page.
  const uint64_t LNew = GLastMark.fetch_add(1, std::memory_order_relaxed) + 1;
  return LPage->Value.compare_exchange_strong(LMark, LNew, std::memory_order_relaxed) ? LNew : LMark;
}

}  // namespace

class TFileWatch::TImplementation {
public:
  ~TImplementation() { Close(); }

  void Arm(const std::string& APath, int ADescriptor) {
    FWatching = false;
    FChanged = true;
    if (FInstance >= 0 && FOwner == ProcessGeneration() && FWatches.size() > MostWatches) Close();
    if (!OwnInstance()) return;
    // The mount table of the namespace that this thread resolves the path in. Mounts made up to
    // here are in what the caller reads; the path is checked below.
    const bool LMountsSeen = RootOf(FRoot) && WatchMounts() && ConsumeMountChanges();
    FMayMove = MayMoveItsRoot();
    struct stat LNamed = {}, LOpened = {};
    // A symbolic link could be turned to another file with no event on the folder or the file.
    if (GForcedFallback || ::lstat(APath.c_str(), &LNamed) != 0 || !S_ISREG(LNamed.st_mode) ||
        !EventsAreTrusted(ADescriptor)) {
      // Nothing raises events that nobody asks about, so that none pile up.
      LetGo();
      return;
    }
    const std::string LFolder = Platform::FolderOf(APath);
    if (LFolder != FFolder) LetGo();
    FFolder = LFolder;
    FName = Platform::NameOf(APath);
    // Adding a watch that exists gives the same one back, with the mask given. A folder that is a
    // link is watched where it leads (the second try).
    FFolderWatch = AddWatch(FFolder, FolderEvents | IN_DONT_FOLLOW);
    FFolderFollowed = FFolderWatch < 0;
    if (FFolderFollowed) FFolderWatch = AddWatch(FFolder, FolderEvents);
    if (FFolderWatch < 0) return;
    // The folder's events tell of the file only where the open file is the one that the name
    // names, in the folder's own mount (not a file mounted over the name).
    if (::fstat(ADescriptor, &LOpened) != 0 || ::lstat(APath.c_str(), &LNamed) != 0 ||
        LNamed.st_dev != LOpened.st_dev || LNamed.st_ino != LOpened.st_ino)
      return;
    const uint64_t LFileMount = MountOf(ADescriptor, "", AT_EMPTY_PATH);
    if (LFileMount == 0 || LFileMount != MountOf(AT_FDCWD, FFolder.c_str(), 0)) return;
    // The open file's own watch, through its descriptor: on that very inode, whatever the name
    // names meanwhile.
    if (!WatchFile(("/proc/thread-self/fd/" + std::to_string(ADescriptor)).c_str(), 0, APath, LOpened)) return;
    // What happened up to here is in the bytes that the caller reads next.
    if (!Drain([](const struct inotify_event&) { return true; })) return;
    if (::fstat(ADescriptor, &LOpened) != 0) return;
    FIdentity = IdentityOf(LOpened);
    // The name is looked at in each read unless every folder on the way is watched, the path
    // holds no link and leads to the open file once they are, and mounts are seen.
    FCheckName = !LMountsSeen || FFolderFollowed || !WatchAncestors() || ::lstat(APath.c_str(), &LNamed) != 0 ||
                 LNamed.st_dev != LOpened.st_dev || LNamed.st_ino != LOpened.st_ino;
    FWatching = true;
    FChanged = false;
  }

  bool MayHaveChanged(const TFileLock& ALock) {
    if (!OwnInstance() || !FWatching || FChanged || GForcedFallback) return true;
    // What the lock saw under the lock serves as well as a look now.
    struct stat LOpened = {};
    const struct stat* LLocked = ALock.State().Known ? &ALock.State().Status : nullptr;
    if (LLocked == nullptr && ::fstat(ALock.Descriptor(), &LOpened) == 0) LLocked = &LOpened;
    if (!Quiet() || LLocked == nullptr || !Same(IdentityOf(*LLocked), FIdentity)) FChanged = true;
    return FChanged;
  }

  bool MayHaveChangedAt(const std::string& APath) {
    // No instance is made here: that waits for the locked operation, whose descriptor must not
    // be taken by one where the process is short of them.
    if (FInstance < 0 || FOwner != ProcessGeneration() || !FWatching || FChanged || GForcedFallback) return true;
    if (!FCheckName) {
      // One call tells whether any event or mount is pending; mostly none is.
      struct epoll_event LReady[2];
      const int LCount = ::epoll_wait(FEpoll, LReady, 2, 0);
      bool LQuiet = LCount >= 0;
      for (int LIndex = 0; LIndex < LCount && LQuiet; ++LIndex) LQuiet = LReady[LIndex].data.fd == FInstance;
      // The mount table is that of the namespace and root where the file was armed; a thread that
      // moved since resolves the path by other mounts, which it does not tell of. Only a process
      // that may move looks, as that costs a system call of its own.
      TRoot LRoot;
      if (!LQuiet || (LCount > 0 && !Quiet()) || (FMayMove && (!RootOf(LRoot) || !(LRoot == FRoot)))) FChanged = true;
      return FChanged;
    }
    // lstat: the name was no link when it was armed, and must not be one now. A folder on the
    // way that was moved or replaced, or a file system mounted over one (in this thread's
    // namespace and root), shows as another file.
    struct stat LNamed = {};
    if (!Quiet() || ::lstat(APath.c_str(), &LNamed) != 0 || !Same(IdentityOf(LNamed), FIdentity)) FChanged = true;
    return FChanged;
  }

  void AcceptOwnReplace(const std::string& APath, const std::string& ATemporaryPath) {
    if (!FWatching || FChanged || !OwnInstance() || ATemporaryPath.empty() || Platform::FolderOf(APath) != FFolder ||
        Platform::NameOf(APath) != FName || Platform::FolderOf(ATemporaryPath) != FFolder) {
      FChanged = true;
      return;
    }
    const std::string LTemporary = Platform::NameOf(ATemporaryPath);
    // The new file is watched and looked at before the queue is read: whatever happens to it from
    // here on is not this process's doing, and shows in the queue now or later. The old file's
    // watch ends with the old file, which the save removed.
    const int LOldFile = FFileWatch;
    struct stat LNamed = {};
    if (::lstat(APath.c_str(), &LNamed) != 0 || !S_ISREG(LNamed.st_mode)) {
      FChanged = true;
      return;
    }
    FFileWatch = -1;
    if (!WatchFile(APath.c_str(), IN_DONT_FOLLOW, APath, LNamed) || FFileWatch == LOldFile) {
      FChanged = true;
      return;
    }
    const int LNewFile = FFileWatch;
    // The own rename is the move from the temporary name to the file's name, paired by its cookie;
    // where the old file was swapped out rather than overwritten, also the move of the file's
    // name to the temporary one. The temporary file's own events (its creation, writes and
    // attributes) bear its name, not the file's.
    bool LOwnRename = false;
    std::vector<uint32_t> LOwnFrom, LNameFrom;
    auto LHas = [](const std::vector<uint32_t>& ACookies, uint32_t ACookie) {
      for (uint32_t LCookie : ACookies)
        if (LCookie == ACookie) return true;
      return false;
    };
    auto LRemove = [](std::vector<uint32_t>& ACookies, uint32_t ACookie) {
      for (size_t LIndex = 0; LIndex < ACookies.size(); ++LIndex)
        if (ACookies[LIndex] == ACookie) {
          ACookies.erase(ACookies.begin() + static_cast<std::ptrdiff_t>(LIndex));
          return;
        }
    };
    const bool LQuiet = Drain([&](const struct inotify_event& AEvent) {
      // Whatever reaches the new file is another program's; of the old one, a write, where its
      // move and removal were the save's.
      if (AEvent.wd == LNewFile) return false;
      if (AEvent.wd == LOldFile) return (AEvent.mask & IN_MODIFY) == 0;
      if (IsAncestorWatch(AEvent.wd)) return false;
      if (AEvent.wd != FFolderWatch) return true;  // a file or folder watched no more
      if (AEvent.mask & FolderLost) return false;
      const bool LTheName = IsTheName(AEvent);
      const bool LTheTemporary = AEvent.len > 0 && LTemporary == AEvent.name;
      if (LTheTemporary && (AEvent.mask & IN_MOVED_FROM)) {
        LOwnFrom.push_back(AEvent.cookie);
        return true;
      }
      if (LTheName && (AEvent.mask & IN_MOVED_TO) && LHas(LOwnFrom, AEvent.cookie)) {
        LRemove(LOwnFrom, AEvent.cookie);
        LOwnRename = true;
        return true;
      }
      if (LTheName && (AEvent.mask & IN_MOVED_FROM) && LOwnRename) {
        LNameFrom.push_back(AEvent.cookie);
        return true;
      }
      if (LTheTemporary && (AEvent.mask & IN_MOVED_TO) && LHas(LNameFrom, AEvent.cookie)) {
        LRemove(LNameFrom, AEvent.cookie);
        return true;
      }
      // Anything else on the name, before the own rename or after it, is another program's.
      return !LTheName;
    });
    FIdentity = IdentityOf(LNamed);
    // A move of the name that found no partner took the file somewhere else.
    FChanged = !LQuiet || !LOwnRename || !LNameFrom.empty();
  }

  bool Watching() const noexcept { return FWatching; }

private:
  // The instance of this process: one inherited through fork is shared with the parent, and
  // reading it would take the parent's events away. A new one has seen nothing yet, so the file
  // then counts as changed (FWatching goes false) until the next Arm.
  bool OwnInstance() {
    const uint64_t LProcess = ProcessGeneration();
    if (FInstance >= 0 && FOwner == LProcess) return true;
    // Only this process's descriptor goes; the parent's instance and its watches stay.
    if (FInstance >= 0) ::close(FInstance);
    FInstance = -1;
    Close();
    FWatching = false;
    // EMFILE or ENOSPC: the limits of inotify are reached, and the file is read every time.
    FInstance = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    FOwner = LProcess;
    if (FInstance < 0) return false;
    // The inotify queue and the mount table (WatchMounts) in one set, so that a read asks both in
    // one call. Without them the name is looked at in every read instead.
    FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event LQueue = {};
    LQueue.events = EPOLLIN;
    LQueue.data.fd = FInstance;
    if (FEpoll >= 0 && ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FInstance, &LQueue) != 0) CloseTellers();
    return true;
  }

  // The mount table of the namespace that the thread whose root is FRoot is in, in the epoll set;
  // it polls as changed after a mount or unmount there. Opened again after a move to another
  // namespace or root.
  bool WatchMounts() {
    if (FMounts >= 0 && FMountsRoot == FRoot) return true;
    if (FEpoll < 0) return false;
    if (FMounts >= 0) {
      ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, FMounts, nullptr);
      ::close(FMounts);
    }
    FMounts = ::open("/proc/thread-self/mountinfo", O_RDONLY | O_CLOEXEC);
    struct epoll_event LMounts = {};
    LMounts.events = EPOLLPRI;
    LMounts.data.fd = FMounts;
    if (FMounts >= 0 && ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FMounts, &LMounts) != 0) {
      ::close(FMounts);
      FMounts = -1;
    }
    FMountsRoot = FRoot;
    return FMounts >= 0;
  }

  // The epoll set and the mount table, of this process or inherited: either way only this
  // process's descriptors go.
  void CloseTellers() {
    if (FEpoll >= 0) ::close(FEpoll);
    if (FMounts >= 0) ::close(FMounts);
    FEpoll = FMounts = -1;
  }

  // Takes note of a watch of the instance.
  void Note(int AWatch) {
    for (int LMade : FWatches)
      if (LMade == AWatch) return;
    FWatches.push_back(AWatch);
  }

  // Adds (or changes) a watch of a folder and takes note of it; -1 where it cannot be.
  int AddWatch(const std::string& APath, uint32_t AMask) {
    const int LWatch = ::inotify_add_watch(FInstance, APath.c_str(), AMask);
    if (LWatch < 0) return -1;
    Note(LWatch);
    return LWatch;
  }

  // Watches the file that AWatched leads to, which AName names and AFile tells of; the watch of
  // the file watched before goes down. Not noted: it ends with its inode, which the next save
  // removes.
  bool WatchFile(const char* AWatched, uint32_t AFlags, const std::string& AName, const struct stat& AFile) {
    const int LWatch = ::inotify_add_watch(FInstance, AWatched, FileEvents | AFlags);
    if (LWatch < 0) return false;
    if (LWatch != FFileWatch) LetFileGo();
    FFileWatch = LWatch;
    FFilePath = AName;
    FFileDevice = AFile.st_dev;
    FFileInode = AFile.st_ino;
    return true;
  }

  // The watch of the file seen last raises nothing more where the file lives on (moved away, or
  // the watch serves another file now), so that its events do not pile up. It is reached by its
  // name, where that still leads to it, and noted then, as it lasts; a file that went ended its
  // watch itself.
  void LetFileGo() {
    struct stat LNamed = {};
    if (FFileWatch >= 0 && ::lstat(FFilePath.c_str(), &LNamed) == 0 && LNamed.st_dev == FFileDevice &&
        LNamed.st_ino == FFileInode) {
      const int LWatch = ::inotify_add_watch(FInstance, FFilePath.c_str(), FileLetGo | IN_DONT_FOLLOW);
      if (LWatch >= 0) Note(LWatch);
    }
    FFileWatch = -1;
  }

  // The watches of the file of the last Arm raise no events of its children or its writes from
  // now on. They stay: a watch that is removed ends, and closing the instance would then wait for
  // it.
  void LetGo() {
    if (FFolderWatch >= 0 && !FFolder.empty())
      AddWatch(FFolder, AncestorEvents | (FFolderFollowed ? 0 : IN_DONT_FOLLOW));
    LetFileGo();
    FFolderWatch = -1;
    FAncestorWatches.clear();
    FFolder.clear();
  }

  bool IsTheName(const struct inotify_event& AEvent) const { return AEvent.len > 0 && FName == AEvent.name; }

  // Drains the queue; false when an event may have changed the file or its name.
  bool Quiet() {
    return Drain([this](const struct inotify_event& AEvent) {
      if (AEvent.wd == FFolderWatch) return (AEvent.mask & FolderLost) == 0 && !IsTheName(AEvent);
      // Anything that reaches the file's own inode; the folders above report only changes; any
      // other watch is of a file or folder watched no more.
      return AEvent.wd != FFileWatch && !IsAncestorWatch(AEvent.wd);
    });
  }

  bool IsAncestorWatch(int AWatch) const {
    for (int LAncestor : FAncestorWatches)
      if (AWatch == LAncestor) return true;
    return false;
  }

  // Watches every folder above the file's folder; false where one cannot be, or the folder is
  // not named by a plain absolute path: a link (which the watches refuse, IN_DONT_FOLLOW), a
  // relative path or one through "." or ".." could lead elsewhere later without any event on
  // these folders.
  bool WatchAncestors() {
    FAncestorWatches.clear();
    const std::string LPath = FFolder + "/";
    if (LPath[0] != '/' || LPath.find("//") != std::string::npos || LPath.find("/./") != std::string::npos ||
        LPath.find("/../") != std::string::npos)
      return false;
    // Watched again by name each time: a folder that was replaced is another one now. A watch
    // that exists comes back with its number, and keeps what it reported (IN_MASK_ADD): the same
    // folder may be the file's folder elsewhere on the way.
    for (std::string LAbove = Platform::FolderOf(FFolder); LAbove.size() > 1; LAbove = Platform::FolderOf(LAbove)) {
      const int LWatch = AddWatch(LAbove, AncestorEvents | IN_DONT_FOLLOW | IN_MASK_ADD);
      if (LWatch < 0 || LWatch == FFolderWatch) {
        FAncestorWatches.clear();
        return false;
      }
      FAncestorWatches.push_back(LWatch);
    }
    return true;
  }

  // Takes note of the mounts and unmounts so far; false when they cannot be told.
  bool ConsumeMountChanges() {
    struct pollfd LMounts = {FMounts, POLLPRI, 0};
    return ::poll(&LMounts, 1, 0) >= 0 && (LMounts.revents & POLLNVAL) == 0;
  }

  // Reads the events queued so far and gives each to AQuiet, which tells whether it leaves the
  // file as it was. False when one does not, the queue overflowed or cannot be read, or more is
  // queued than a few reads take.
  template <typename TQuiet>
  bool Drain(TQuiet&& AQuiet) {
    alignas(struct inotify_event) char LBuffer[16384];
    bool LQuiet = true;
    for (int LReads = 0; LReads < MostReads;) {
      const ssize_t LCount = ::read(FInstance, LBuffer, sizeof LBuffer);
      if (LCount < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return LQuiet;
        return false;
      }
      if (LCount == 0) return false;
      ++LReads;
      // Each event is followed by its name, padded with NUL bytes so that the next one is
      // aligned.
      for (size_t LAt = 0; LAt + sizeof(struct inotify_event) <= static_cast<size_t>(LCount);) {
        const auto* LEvent = reinterpret_cast<const struct inotify_event*>(LBuffer + LAt);
        if ((LEvent->mask & IN_Q_OVERFLOW) || !AQuiet(*LEvent)) LQuiet = false;
        LAt += sizeof(struct inotify_event) + LEvent->len;
      }
      // A read hands out every queued event that fits: one that left room for the longest
      // event has emptied the queue, and a further read would only say so.
      if (static_cast<size_t>(LCount) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof LBuffer) return LQuiet;
    }
    return false;
  }

  // Closing an inherited instance is left to OwnInstance, which makes the one of this process.
  void Close() {
    if (FInstance >= 0 && FOwner == ProcessGeneration()) ::close(FInstance);
    FInstance = -1;
    CloseTellers();
    FFolderWatch = -1;
    FFileWatch = -1;
    FWatches.clear();
    FAncestorWatches.clear();
    FFolder.clear();
  }

  int FInstance = -1;
  uint64_t FOwner = 0;  // the mark of the process that made FInstance
  int FFolderWatch = -1;
  bool FFolderFollowed = false;  // the folder's watch follows a link
  int FFileWatch = -1;           // the watched file's own inode
  std::string FFilePath;         // the name it was watched by, and what that named then
  dev_t FFileDevice = 0;
  ino_t FFileInode = 0;
  std::vector<int> FAncestorWatches;
  std::vector<int> FWatches;  // every watch of the instance that lasts, none ever removed
  int FEpoll = -1;            // FInstance and FMounts
  int FMounts = -1;           // the mount table, which polls as changed after a mount or unmount
  TRoot FMountsRoot;          // the root of the thread that FMounts was opened in
  TRoot FRoot;                // the root of the thread that armed the file
  bool FMayMove = true;       // the process may move a thread to another namespace or root
  std::string FFolder;
  std::string FName;
  TIdentity FIdentity;
  bool FWatching = false;
  bool FChanged = true;
  bool FCheckName = true;  // MayHaveChangedAt looks at the name, as not everything on the way is watched
};

TFileWatch::TFileWatch() : FImplementation(std::make_unique<TImplementation>()) {}

TFileWatch::~TFileWatch() = default;

void TFileWatch::Arm(const std::string& APath, int ADescriptor) {
  FImplementation->Arm(APath, ADescriptor);
}

bool TFileWatch::MayHaveChanged(const TFileLock& ALock) {
  return FImplementation->MayHaveChanged(ALock);
}

bool TFileWatch::MayHaveChangedAt(const std::string& APath) {
  return FImplementation->MayHaveChangedAt(APath);
}

void TFileWatch::AcceptOwnReplace(const std::string& APath, const std::string& ATemporaryPath) {
  FImplementation->AcceptOwnReplace(APath, ATemporaryPath);
}

bool TFileWatch::Watching() const noexcept {
  return FImplementation->Watching();
}
