#include "uFileWatch.h"

#include <atomic>

namespace {

std::atomic<bool> GForcedFallback{false};

}  // namespace

void TFileWatch::ForceFallbackForTests(bool AForce) noexcept {
  GForcedFallback = AForce;
}

#if defined(__linux__)

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "uPlatform.h"

namespace {

// File systems whose files can change without this kernel's knowledge (other machines, a
// user-space server), or whose notifications are known to be incomplete.
bool EventsAreTrusted(int ADescriptor) {
  struct statfs LStat;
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
  off_t Size = 0;
  struct timespec Modified = {};
  struct timespec Changed = {};
};

TIdentity IdentityOf(const struct stat& AStat) {
  return {AStat.st_dev, AStat.st_ino, AStat.st_size, AStat.st_mtim, AStat.st_ctim};
}

bool Same(const TIdentity& A, const TIdentity& B) {
  return A.Device == B.Device && A.Inode == B.Inode && A.Size == B.Size && A.Modified.tv_sec == B.Modified.tv_sec &&
         A.Modified.tv_nsec == B.Modified.tv_nsec && A.Changed.tv_sec == B.Changed.tv_sec &&
         A.Changed.tv_nsec == B.Changed.tv_nsec;
}

constexpr uint32_t FolderEvents = IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_CREATE |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t FileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// What ends or moves the folder's watch itself: the name may then stand elsewhere.
constexpr uint32_t FolderLost = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// Counts the forks that led to this process, so that a watch can tell an instance that it made
// from one inherited from its parent without asking the system at every operation.
std::atomic<unsigned> GProcessGeneration{1};

unsigned ProcessGeneration() {
  static const bool LCounting = [] {
    ::pthread_atfork(nullptr, nullptr, [] { ++GProcessGeneration; });
    return true;
  }();
  (void)LCounting;
  return GProcessGeneration.load(std::memory_order_relaxed);
}

}  // namespace

class TFileWatch::TImplementation {
public:
  ~TImplementation() { Close(); }

  void Arm(const std::string& APath, int ADescriptor) {
    FWatching = false;
    FChanged = true;
    if (!OwnInstance()) return;
    struct stat LNamed, LOpened;
    // A symbolic link could be turned to another file with no event on the folder or the file.
    if (GForcedFallback || ::lstat(APath.c_str(), &LNamed) != 0 || !S_ISREG(LNamed.st_mode) ||
        ::fstat(ADescriptor, &LOpened) != 0 || !EventsAreTrusted(ADescriptor)) {
      // Nothing is watched that nobody asks about, so that no events pile up.
      Unwatch();
      return;
    }
    const std::string LFolder = Platform::FolderOf(APath);
    if (LFolder != FFolder && FFolderWatch >= 0) {
      ::inotify_rm_watch(FInstance, FFolderWatch);
      FFolderWatch = -1;
    }
    FFolder = LFolder;
    FName = Platform::NameOf(APath);
    // Adding a watch that exists gives the same one back.
    FFolderWatch = ::inotify_add_watch(FInstance, FFolder.c_str(), FolderEvents);
    if (FFolderWatch < 0) return;
    // The inode that the caller has open, whatever the name holds by now.
    const std::string LOpen = "/proc/self/fd/" + std::to_string(ADescriptor);
    if (!WatchFile(::inotify_add_watch(FInstance, LOpen.c_str(), FileEvents))) return;
    // What happened up to here is in the bytes that the caller reads next.
    if (!Drain([](const struct inotify_event&) { return true; })) return;
    if (::fstat(ADescriptor, &LOpened) != 0) return;
    FIdentity = IdentityOf(LOpened);
    FWatching = true;
    FChanged = false;
  }

  bool MayHaveChanged(int ADescriptor) {
    return MayHaveChangedAs([ADescriptor](struct stat& AStat) { return ::fstat(ADescriptor, &AStat) == 0; });
  }

  bool MayHaveChanged(const std::string& APath) {
    return MayHaveChangedAs([&APath](struct stat& AStat) { return ::stat(APath.c_str(), &AStat) == 0; });
  }

  void AcceptOwnReplace(const std::string& APath, const std::string& ATemporaryPath) {
    if (!FWatching || FChanged || !OwnInstance() || ATemporaryPath.empty() || Platform::FolderOf(APath) != FFolder ||
        Platform::NameOf(APath) != FName || Platform::FolderOf(ATemporaryPath) != FFolder) {
      FChanged = true;
      return;
    }
    const std::string LTemporary = Platform::NameOf(ATemporaryPath);
    const int LOldFile = FFileWatch;
    // The new file is watched before the queue is looked at: whatever happens to it from here on
    // is not this process's doing.
    const int LNewFile = ::inotify_add_watch(FInstance, APath.c_str(), FileEvents | IN_DONT_FOLLOW);
    struct stat LNamed;
    if (LNewFile < 0 || LNewFile == LOldFile || LNewFile == FFolderWatch || ::lstat(APath.c_str(), &LNamed) != 0 ||
        !S_ISREG(LNamed.st_mode)) {
      if (LNewFile >= 0 && LNewFile != LOldFile && LNewFile != FFolderWatch) ::inotify_rm_watch(FInstance, LNewFile);
      FChanged = true;
      return;
    }
    // The own rename is the move from the temporary name to the file's name, paired by its cookie;
    // where the old file was swapped out rather than overwritten, also the move of the file's
    // name to the temporary one.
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
      if (AEvent.wd == LNewFile) return false;
      if (AEvent.wd == LOldFile) return LOwnRename;  // the replaced file, once it is replaced
      if (AEvent.wd != FFolderWatch) return true;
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
      return !LTheName;
    });
    if (LOldFile >= 0) ::inotify_rm_watch(FInstance, LOldFile);
    FFileWatch = LNewFile;
    FIdentity = IdentityOf(LNamed);
    // A move of the name that found no partner took the file somewhere else.
    FChanged = !LQuiet || !LOwnRename || !LNameFrom.empty();
  }

  bool Watching() const noexcept { return FWatching; }

private:
  // The instance of this process: one inherited through fork is shared with the parent, and
  // reading it would take the parent's events away.
  bool OwnInstance() {
    const unsigned LProcess = ProcessGeneration();
    if (FInstance >= 0 && FOwner == LProcess) return true;
    if (FInstance >= 0 && FOwner != LProcess) {
      // Only this process's descriptor goes; the parent's instance and its watches stay.
      ::close(FInstance);
      FInstance = -1;
    }
    FFolderWatch = FFileWatch = -1;
    FFolder.clear();
    FWatching = false;
    // EMFILE or ENOSPC: the limits of inotify are reached, and the file is read every time.
    FInstance = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    FOwner = LProcess;
    return FInstance >= 0;
  }

  bool WatchFile(int AWatch) {
    if (AWatch < 0 || AWatch == FFolderWatch) {
      if (AWatch >= 0 && AWatch != FFolderWatch) ::inotify_rm_watch(FInstance, AWatch);
      return false;
    }
    if (FFileWatch >= 0 && FFileWatch != AWatch) ::inotify_rm_watch(FInstance, FFileWatch);
    FFileWatch = AWatch;
    return true;
  }

  void Unwatch() {
    if (FFolderWatch >= 0) ::inotify_rm_watch(FInstance, FFolderWatch);
    if (FFileWatch >= 0) ::inotify_rm_watch(FInstance, FFileWatch);
    FFolderWatch = FFileWatch = -1;
    FFolder.clear();
  }

  // ALook fills in what the file looks like now; false when it cannot be looked at.
  template <typename TLook>
  bool MayHaveChangedAs(TLook&& ALook) {
    if (!FWatching || FChanged || GForcedFallback || !OwnInstance()) return true;
    const bool LQuiet = Drain([this](const struct inotify_event& AEvent) {
      if (AEvent.wd == FFolderWatch) return (AEvent.mask & FolderLost) == 0 && !IsTheName(AEvent);
      // The file's own watch reports only changes; any other watch is one that was given up.
      return AEvent.wd != FFileWatch;
    });
    struct stat LNow;
    if (!LQuiet || !ALook(LNow) || !Same(IdentityOf(LNow), FIdentity)) FChanged = true;
    return FChanged;
  }

  bool IsTheName(const struct inotify_event& AEvent) const { return AEvent.len > 0 && FName == AEvent.name; }

  // Reads every event queued so far and gives each to AQuiet, which tells whether it leaves the
  // file as it was. False when one does not, the queue overflowed, or it cannot be read.
  template <typename TQuiet>
  bool Drain(TQuiet&& AQuiet) {
    alignas(struct inotify_event) char LBuffer[16384];
    bool LQuiet = true;
    for (;;) {
      const ssize_t LCount = ::read(FInstance, LBuffer, sizeof LBuffer);
      if (LCount < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return LQuiet;
        return false;
      }
      if (LCount == 0) return false;
      // Each event is followed by its name, padded with NUL bytes so that the next one is
      // aligned.
      for (size_t LAt = 0; LAt + sizeof(struct inotify_event) <= static_cast<size_t>(LCount);) {
        const auto* LEvent = reinterpret_cast<const struct inotify_event*>(LBuffer + LAt);
        if ((LEvent->mask & IN_Q_OVERFLOW) || !AQuiet(*LEvent)) LQuiet = false;
        LAt += sizeof(struct inotify_event) + LEvent->len;
      }
    }
  }

  void Close() {
    if (FInstance >= 0 && FOwner == ProcessGeneration()) ::close(FInstance);
    FInstance = -1;
  }

  int FInstance = -1;
  unsigned FOwner = 0;  // the process generation that made FInstance
  int FFolderWatch = -1;
  int FFileWatch = -1;
  std::string FFolder;
  std::string FName;
  TIdentity FIdentity;
  bool FWatching = false;
  bool FChanged = true;
};

#else

// No watch on this system: every operation reads the file.
class TFileWatch::TImplementation {
public:
  void Arm(const std::string&, int) {}
  bool MayHaveChanged(int) { return true; }
  bool MayHaveChanged(const std::string&) { return true; }
  void AcceptOwnReplace(const std::string&, const std::string&) {}
  bool Watching() const noexcept { return false; }
};

#endif

TFileWatch::TFileWatch() : FImplementation(std::make_unique<TImplementation>()) {}

TFileWatch::~TFileWatch() = default;

void TFileWatch::Arm(const std::string& APath, int ADescriptor) {
  FImplementation->Arm(APath, ADescriptor);
}

bool TFileWatch::MayHaveChanged(int ADescriptor) {
  return FImplementation->MayHaveChanged(ADescriptor);
}

bool TFileWatch::MayHaveChanged(const std::string& APath) {
  return FImplementation->MayHaveChanged(APath);
}

void TFileWatch::AcceptOwnReplace(const std::string& APath, const std::string& ATemporaryPath) {
  FImplementation->AcceptOwnReplace(APath, ATemporaryPath);
}

bool TFileWatch::Watching() const noexcept {
  return FImplementation->Watching();
}
