// The platform layer on POSIX systems (Linux first: the executable's path comes from /proc).
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "uFileLock.h"
#include "uPlatform.h"
#include "uPlatformSystemCalls.h"

namespace Configurator::Detail {

namespace Platform {

namespace {

int RealOpen(const char* APath, int AFlags, mode_t AMode) {
  return ::open(APath, AFlags, AMode);
}

int RealRename(const char* AFrom, const char* ATo, bool AExchange) {
  return AExchange ? ::renameat2(AT_FDCWD, AFrom, AT_FDCWD, ATo, RENAME_EXCHANGE) : ::rename(AFrom, ATo);
}

int RealFAllocate(int AFd, int AMode, off_t AOffset, off_t ALength) {
  return ::fallocate(AFd, AMode, AOffset, ALength);
}

const TSystemCalls RealCalls = {RealOpen, ::read,       ::pread,     ::write,     ::writev,      ::fdatasync,
                                ::fsync,  RealRename,   ::unlink,    ::ftruncate, RealFAllocate, ::fchmod,
                                ::fchown, ::flistxattr, ::fgetxattr, ::fsetxattr, ::flock};

TSystemCalls CurrentCalls = RealCalls;

// Closes a descriptor when it goes out of scope, keeping errno as it was.
class TFileDescriptor {
public:
  explicit TFileDescriptor(int AFd = -1) noexcept : FFd(AFd) {}
  ~TFileDescriptor() { Close(); }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  void Reset(int AFd) noexcept {
    Close();
    FFd = AFd;
  }
  int Get() const noexcept { return FFd; }
  bool Valid() const noexcept { return FFd >= 0; }
  int Close() noexcept {
    if (FFd < 0) return 0;
    const int LSaved = errno;
    const int LResult = ::close(FFd);
    const int LError = LResult == 0 ? 0 : errno;
    errno = LSaved;
    FFd = -1;
    return LError;
  }

private:
  int FFd;
};

int OpenRetrying(const char* APath, int AFlags, mode_t AMode = 0) noexcept {
  int LFd = -1;
  do {
    LFd = SystemCalls().Open(APath, AFlags | O_CLOEXEC, AMode);
  } while (LFd < 0 && errno == EINTR);
  return LFd;
}

// Writes the pieces one after the other with gathering writes; a write that takes only a part
// goes on from the byte where it stopped.
int WriteAll(int AFd, std::span<const std::string_view> APieces) noexcept {
  constexpr size_t MaxVectors = 64;
  struct iovec LVectors[MaxVectors];
  size_t LPiece = 0;
  size_t LOffset = 0;  // bytes of APieces[LPiece] already written
  for (;;) {
    while (LPiece < APieces.size() && LOffset == APieces[LPiece].size()) {
      ++LPiece;
      LOffset = 0;
    }
    if (LPiece == APieces.size()) return 0;
    int LCount = 0;
    for (size_t LIndex = LPiece; LIndex < APieces.size() && LCount < static_cast<int>(MaxVectors); ++LIndex) {
      const size_t LSkip = LIndex == LPiece ? LOffset : 0;
      if (APieces[LIndex].size() == LSkip) continue;
      LVectors[LCount].iov_base = const_cast<char*>(APieces[LIndex].data() + LSkip);
      LVectors[LCount].iov_len = APieces[LIndex].size() - LSkip;
      ++LCount;
    }
    ssize_t LWritten = SystemCalls().WriteV(AFd, LVectors, LCount);
    if (LWritten < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would loop for ever; the system reports a full disk instead.
    if (LWritten == 0) return EIO;
    while (LWritten > 0) {
      const size_t LLeft = APieces[LPiece].size() - LOffset;
      const size_t LTaken = static_cast<size_t>(LWritten) < LLeft ? static_cast<size_t>(LWritten) : LLeft;
      LOffset += LTaken;
      LWritten -= static_cast<ssize_t>(LTaken);
      if (LOffset == APieces[LPiece].size()) {
        ++LPiece;
        LOffset = 0;
      }
    }
  }
}

size_t TotalSize(std::span<const std::string_view> APieces) noexcept {
  size_t LSize = 0;
  for (std::string_view LPiece : APieces) LSize += LPiece.size();
  return LSize;
}

int DataSync(int AFd) noexcept {
  while (SystemCalls().FDataSync(AFd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Makes a new or removed name in AFolder durable: without it a power failure can bring back the
// old file after a save that reported success.
int SyncFolder(const std::string& AFolder) noexcept {
  TFileDescriptor LFd(OpenRetrying(AFolder.c_str(), O_RDONLY | O_DIRECTORY));
  // A folder that may be written but not read cannot be opened to be flushed; the rename in it
  // is as durable as the file system makes it by itself.
  if (!LFd.Valid()) return errno == EACCES ? 0 : errno;
  while (SystemCalls().FSync(LFd.Get()) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// The kernel's protected-symlinks rule: a link in a sticky world-writable folder is followed only
// when the follower or the folder's owner owns it.
bool MayFollow(const std::string& ALink, const struct stat& ALinkStat) {
  struct stat LFolder = {};
  if (::stat(FolderOf(ALink).c_str(), &LFolder) != 0) return false;
  if ((LFolder.st_mode & S_ISVTX) == 0 || (LFolder.st_mode & S_IWOTH) == 0) return true;
  return ALinkStat.st_uid == ::geteuid() || ALinkStat.st_uid == LFolder.st_uid;
}

// The temporary files of a target are named ".NAME.tmp-XXXXXX" in its folder.
std::string TemporaryPrefix(const std::string& AName) {
  return "." + AName + ".tmp-";
}

std::string RandomSuffix() {
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char LBytes[6];
  if (::getrandom(LBytes, sizeof LBytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof LBytes)) {
    static std::atomic<unsigned> LCounter{0};
    const unsigned LSeed = static_cast<unsigned>(::getpid()) * 2654435761u + ++LCounter * 40503u;
    for (size_t I = 0; I < sizeof LBytes; ++I) LBytes[I] = static_cast<unsigned char>(LSeed >> (I * 5));
  }
  std::string LSuffix;
  for (unsigned char LByte : LBytes) LSuffix += Letters[LByte % (sizeof Letters - 1)];
  return LSuffix;
}

// Copies every extended attribute (POSIX ACLs, security labels, user attributes) of the old file
// onto its replacement. An attribute that this process may not read or set is left out, as it
// would be by any copy the process could make; a failure of the disk is an error.
int CopyExtendedAttributes(int AFrom, int ATo) {
  std::vector<char> LNames;
  for (;;) {
    const ssize_t LSize = SystemCalls().FListXattr(AFrom, nullptr, 0);
    if (LSize < 0) return errno == ENOTSUP ? 0 : errno;
    if (LSize == 0) return 0;
    LNames.resize(static_cast<size_t>(LSize));
    const ssize_t LGot = SystemCalls().FListXattr(AFrom, LNames.data(), LNames.size());
    if (LGot >= 0) {
      LNames.resize(static_cast<size_t>(LGot));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  std::vector<char> LValue;
  for (size_t LPos = 0; LPos < LNames.size();) {
    const char* LName = LNames.data() + LPos;
    LPos += std::strlen(LName) + 1;
    ssize_t LSize = -1;
    for (;;) {
      LSize = SystemCalls().FGetXattr(AFrom, LName, nullptr, 0);
      if (LSize < 0) break;
      LValue.resize(static_cast<size_t>(LSize));
      LSize = SystemCalls().FGetXattr(AFrom, LName, LValue.data(), LValue.size());
      if (LSize >= 0 || errno != ERANGE) break;
    }
    if (LSize < 0) {
      if (errno == ENODATA || errno == EPERM || errno == EACCES || errno == ENOTSUP) continue;
      return errno;
    }
    if (SystemCalls().FSetXattr(ATo, LName, LValue.data(), static_cast<size_t>(LSize), 0) != 0) {
      if (errno == EPERM || errno == EACCES || errno == ENOTSUP) continue;
      return errno;
    }
  }
  return 0;
}

// Rewrites an open, writable file in place: the fallback when its folder refuses new files. The
// whole new size is reserved first, so that a full disk stops the save before the first byte
// changes. A shorter text is written padded with line ends to the old length and flushed before
// the file is cut to the text's length: a crash at the cut leaves a whole file, the new text
// with blank lines after it. A crash during the writing itself still tears the file.
int RewriteInPlace(int AFd, std::span<const std::string_view> APieces) noexcept {
  const size_t LSize = TotalSize(APieces);
  struct stat LStat = {};
  if (::fstat(AFd, &LStat) != 0) return errno;
  const size_t LOldSize = LStat.st_size > 0 ? static_cast<size_t>(LStat.st_size) : 0;
  std::string LPadding;
  std::vector<std::string_view> LPieces;
  try {
    LPieces = PaddedPieces(APieces, LOldSize, LPadding);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  const size_t LPaddedSize = TotalSize(LPieces);
  if (LPaddedSize != 0 && SystemCalls().FAllocate(AFd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(LPaddedSize)) != 0) {
    const int LError = errno;
    // No reservation, no rewrite: without it a full disk would stop the rewrite half way.
    return LError == ENOSYS || LError == EOPNOTSUPP ? EOPNOTSUPP : LError;
  }
  if (::lseek(AFd, 0, SEEK_SET) < 0) return errno;
  if (int LError = WriteAll(AFd, LPieces)) return LError;
  if (LPaddedSize > LSize) {
    if (int LError = DataSync(AFd)) return LError;
    if (SystemCalls().FTruncate(AFd, static_cast<off_t>(LSize)) != 0) return errno;
  }
  return DataSync(AFd);
}

// What LookAtTarget answers when the name changed under it.
constexpr int TargetChanged = -1;

// The walk of a replacement: APath resolved, the file it names looked at and opened for writing.
// TargetChanged when another program's rename or removal came between the look and the open.
int LookAtTarget(const std::string& APath, TReplaceTarget& ATarget, TFileDescriptor& ATargetFd) {
  if (int LError = ResolvePath(APath, ATarget.Path)) return LError;
  // Only a regular file is replaced: a device or FIFO under the name (or at the end of its link)
  // must not become a regular file, and it is not opened either.
  struct stat LStat = {};
  ATarget.Exists = ::lstat(ATarget.Path.c_str(), &LStat) == 0;
  if (!ATarget.Exists) return errno == ENOENT ? 0 : errno;
  if (int LError = KindError(KindOfMode(LStat.st_mode))) return LError;
  // An existing target must be writable for the caller: the replacement by rename would
  // otherwise slip past its permissions. Opening it for writing is the real test (as root too).
  ATargetFd.Reset(OpenRetrying(ATarget.Path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW));
  if (!ATargetFd.Valid()) {
    // Gone, or a link or a FIFO without a reader in its place (the walk judges what is there).
    const int LError = errno;
    return LError == ENOENT || LError == ELOOP || LError == ENXIO ? TargetChanged : LError;
  }
  struct stat LOpened = {};
  if (::fstat(ATargetFd.Get(), &LOpened) != 0) return errno;
  if (LOpened.st_dev != LStat.st_dev || LOpened.st_ino != LStat.st_ino) return TargetChanged;
  ATarget.WritableDescriptor = ATargetFd.Get();
  ATarget.Owner = LOpened.st_uid;
  ATarget.Group = LOpened.st_gid;
  ATarget.Mode = LOpened.st_mode;
  ATarget.Links = LOpened.st_nlink;
  return 0;
}

}  // namespace

std::string FolderOf(const std::string& APath) {
  const size_t LSlash = APath.rfind('/');
  if (LSlash == std::string::npos) return ".";
  if (LSlash == 0) return "/";
  return APath.substr(0, LSlash);
}

std::string NameOf(const std::string& APath) {
  const size_t LSlash = APath.rfind('/');
  return LSlash == std::string::npos ? APath : APath.substr(LSlash + 1);
}

TSystemCalls& SystemCalls() noexcept {
  return CurrentCalls;
}

const TSystemCalls& RealSystemCalls() noexcept {
  return RealCalls;
}

size_t FileNameStart(std::string_view APath) noexcept {
  const size_t LSlash = APath.rfind('/');
  return LSlash == std::string_view::npos ? 0 : LSlash + 1;
}

std::string ExecutableFileName() {
  std::string LBuffer(256, '\0');
  for (;;) {
    const ssize_t LLength = ::readlink("/proc/self/exe", LBuffer.data(), LBuffer.size());
    if (LLength < 0) throw std::system_error(errno, std::generic_category(), "cannot tell the executable's path");
    if (static_cast<size_t>(LLength) < LBuffer.size()) {
      LBuffer.resize(static_cast<size_t>(LLength));
      break;
    }
    LBuffer.resize(LBuffer.size() * 2);
  }
  // Linux appends " (deleted)" once the running file has lost its name (deleted, or replaced by
  // an upgrade). A program whose real name ends so is told apart by its file being the running
  // one.
  static constexpr std::string_view Deleted = " (deleted)";
  if (LBuffer.size() > Deleted.size() &&
      LBuffer.compare(LBuffer.size() - Deleted.size(), Deleted.size(), Deleted) == 0) {
    struct stat LRunning = {}, LNamed = {};
    const bool LIsItsName = ::stat("/proc/self/exe", &LRunning) == 0 && ::stat(LBuffer.c_str(), &LNamed) == 0 &&
                            LRunning.st_dev == LNamed.st_dev && LRunning.st_ino == LNamed.st_ino;
    if (!LIsItsName) LBuffer.resize(LBuffer.size() - Deleted.size());
  }
  return LBuffer;
}

bool IsFile(const std::string& APath) {
  struct stat LStat = {};
  return ::stat(APath.c_str(), &LStat) == 0 && S_ISREG(LStat.st_mode);
}

TFileKind KindOf(const std::string& APath) {
  struct stat LStat = {};
  return ::stat(APath.c_str(), &LStat) == 0 ? KindOfMode(LStat.st_mode) : TFileKind::Missing;
}

TFileKind KindOfMode(unsigned AMode) noexcept {
  if (S_ISREG(AMode)) return TFileKind::Regular;
  if (S_ISDIR(AMode)) return TFileKind::Folder;
  if (S_ISCHR(AMode)) return TFileKind::CharacterDevice;
  if (S_ISBLK(AMode)) return TFileKind::BlockDevice;
  if (S_ISFIFO(AMode)) return TFileKind::Fifo;
  if (S_ISSOCK(AMode)) return TFileKind::Socket;
  return TFileKind::Other;
}

int KindError(TFileKind AKind) noexcept {
  switch (AKind) {
    case TFileKind::Missing:
    case TFileKind::Regular:
      return 0;
    case TFileKind::Folder:
      return EISDIR;
    default:
      return NotRegularFileError(AKind);
  }
}

// Walks APath one name at a time, as the kernel does, so that every link on the way (a folder's
// as well as the file's own) is checked under the rule above before it is followed; the target
// need not exist yet (a link to a file still to be created). Relative link texts are taken
// relative to the folder of the link. Gives up with ELOOP after as many links as the system
// follows.
int ResolvePath(const std::string& APath, std::string& AResolved) {
  TLastLook LLook;
  return ResolvePath(APath, AResolved, LLook);
}

int ResolvePath(const std::string& APath, std::string& AResolved, TLastLook& ALook) {
  ALook = TLastLook();
  // The names still to walk, the next one last.
  std::vector<std::string> LPending;
  const auto LPush = [&LPending](const std::string& AText) {
    const size_t LFirst = LPending.size();
    for (size_t LStart = 0; LStart <= AText.size();) {
      size_t LEnd = AText.find('/', LStart);
      if (LEnd == std::string::npos) LEnd = AText.size();
      if (LEnd > LStart) LPending.emplace_back(AText, LStart, LEnd - LStart);
      LStart = LEnd + 1;
    }
    std::reverse(LPending.begin() + static_cast<std::ptrdiff_t>(LFirst), LPending.end());
  };
  LPush(APath);
  // The part walked so far, free of links: "" stands for the root, "." for a relative start.
  std::string LDone = !APath.empty() && APath[0] == '/' ? "" : ".";
  int LLinks = 0;
  while (!LPending.empty()) {
    std::string LName = std::move(LPending.back());
    LPending.pop_back();
    if (LName == ".") continue;
    if (LName == "..") {
      ALook = TLastLook();
      // LDone holds no link, so its parent is found in its text.
      if (LDone == "." || LDone.ends_with("/..")) {
        LDone += "/..";
      } else if (!LDone.empty()) {
        LDone.resize(LDone.rfind('/'));
      }
      continue;
    }
    // LDone grows by the name, and loses it again should the name be a link.
    const size_t LParent = LDone.size();
    LDone += '/';
    LDone += LName;
    struct stat LStat = {};
    ALook = TLastLook();
    if (::lstat(LDone.c_str(), &LStat) != 0) {
      if (errno != ENOENT) return errno;
      // Nothing there: the caller's own call makes it, or reports it missing.
      for (auto LRest = LPending.rbegin(); LRest != LPending.rend(); ++LRest) LDone += "/" + *LRest;
      AResolved = std::move(LDone);
      ALook.Made = true;
      return 0;
    }
    if (!S_ISLNK(LStat.st_mode)) {
      // Valid only should this name be the last of the walk.
      ALook = {true, true, static_cast<unsigned>(LStat.st_mode)};
      continue;
    }
    if (++LLinks > 40) return ELOOP;
    if (!MayFollow(LDone, LStat)) return UntrustedLinkError;
    std::string LTarget(static_cast<size_t>(LStat.st_size > 0 ? LStat.st_size : PATH_MAX), '\0');
    for (;;) {
      const ssize_t LLength = ::readlink(LDone.c_str(), LTarget.data(), LTarget.size());
      if (LLength < 0) return errno;
      if (static_cast<size_t>(LLength) < LTarget.size()) {
        LTarget.resize(static_cast<size_t>(LLength));
        break;
      }
      LTarget.resize(LTarget.size() * 2);
    }
    LDone.resize(LParent);
    if (!LTarget.empty() && LTarget[0] == '/') LDone.clear();
    LPush(LTarget);
  }
  AResolved = LDone.empty() ? "/" : LDone;
  return 0;
}

int CreateEmptyFile(const std::string& APath) {
  // A symbolic link to a file still to be made gets that file made.
  std::string LTarget;
  if (int LError = ResolvePath(APath, LTarget)) return LError;
  // Exclusive creation: a file that appears between the caller's test and this call keeps its
  // content instead of being truncated; and nothing that stands there is opened.
  TFileDescriptor LFd(OpenRetrying(LTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!LFd.Valid()) {
    const int LError = errno;
    if (LError == EEXIST) return KindError(KindOf(LTarget));
    return LError;
  }
  if (int LError = LFd.Close()) return LError;
  if (int LError = SyncFolder(FolderOf(LTarget))) {
    // Not known to last: taken back, so that the caller's error leaves nothing behind.
    SystemCalls().Unlink(LTarget.c_str());
    return LError;
  }
  return 0;
}

int ReadWholeFile(const std::string& APath, std::string& AContents) {
  std::string LTarget;
  if (int LError = ResolvePath(APath, LTarget)) return LError;
  struct stat LStat = {};
  if (::lstat(LTarget.c_str(), &LStat) != 0) return errno;
  if (int LError = KindError(KindOfMode(LStat.st_mode))) return LError;
  // O_NONBLOCK: should a FIFO take the file's place between the test and the open, the open
  // does not wait for a writer; the check below then refuses it.
  TFileDescriptor LFd(OpenRetrying(LTarget.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!LFd.Valid()) return errno;
  if (::fstat(LFd.Get(), &LStat) != 0) return errno;
  if (int LError = KindError(KindOfMode(LStat.st_mode))) return LError;
  std::string LContents;
  if (LStat.st_size > 0) LContents.reserve(static_cast<size_t>(LStat.st_size));
  char LBuffer[65536];
  for (;;) {
    const ssize_t LCount = SystemCalls().Read(LFd.Get(), LBuffer, sizeof LBuffer);
    if (LCount < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (LCount == 0) break;
    LContents.append(LBuffer, static_cast<size_t>(LCount));
  }
  AContents = std::move(LContents);
  return 0;
}

int ReplaceFile(const std::string& APath, std::string_view AContents, std::string* ATemporaryName) {
  return ReplaceFile(APath, std::span<const std::string_view>(&AContents, 1), ATemporaryName);
}

int ReplaceFile(const std::string& APath, std::span<const std::string_view> APieces, std::string* ATemporaryName) {
  if (ATemporaryName) ATemporaryName->clear();
  // Another program's save may land between the look at the target and its open (a rename over
  // it, or a removal): the walk is made again then, for as long as a lock would be waited for,
  // at once first and then after a growing pause, as a lock is tried.
  const auto LDeadline = TFileLock::WaitDeadline();
  std::chrono::milliseconds LPause{0};
  for (;;) {
    TReplaceTarget LTarget;
    TFileDescriptor LTargetFd;
    const int LError = LookAtTarget(APath, LTarget, LTargetFd);
    if (LError != TargetChanged) return LError != 0 ? LError : ReplaceFile(LTarget, APieces, ATemporaryName);
    const auto LNow = std::chrono::steady_clock::now();
    if (LNow >= LDeadline) return ReplacedMeanwhileError;
    if (LPause.count() > 0) std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(LPause, LDeadline - LNow));
    LPause = std::clamp(LPause * 2, std::chrono::milliseconds{1}, std::chrono::milliseconds{50});
  }
}

int ReplaceFile(const TReplaceTarget& ATarget, std::span<const std::string_view> APieces, std::string* ATemporaryName) {
  if (ATemporaryName) ATemporaryName->clear();
  const std::string& LTarget = ATarget.Path;
  const bool LExists = ATarget.Exists;
  if (LExists) {
    if (ATarget.WritableDescriptor < 0) return ATarget.WriteError != 0 ? ATarget.WriteError : EBADF;
    if (ATarget.Links > 1) return HardLinkedFileError;
  }
  const int LTargetFd = ATarget.WritableDescriptor;

  const std::string LFolder = FolderOf(LTarget);
  const std::string LPrefix = LFolder + "/" + TemporaryPrefix(NameOf(LTarget));
  std::string LTemporary;
  TFileDescriptor LTempFd;
  struct stat LOpened = {};
  // The temporary file is locked while it is written, so that RemoveStaleTemporaryFiles in
  // another process can tell it from one that a killed writer left behind. Should that cleaner
  // have removed it between its creation and the lock, a new one is made.
  for (int LAttempt = 0; !LTempFd.Valid(); ++LAttempt) {
    LTemporary = LPrefix + RandomSuffix();
    // Private until its content and mode are final, and never through a link planted there. A
    // file that is new gets its mode from the system as any new file (umask, a folder's default
    // ACL): there is no older mode to keep.
    LTempFd.Reset(OpenRetrying(LTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, LExists ? 0600 : 0666));
    if (!LTempFd.Valid()) {
      const int LError = errno;
      if (LError == EEXIST && LAttempt < 100) continue;
      // A full disk or quota is the caller's error; only a folder that refuses new names leaves
      // the in-place rewrite, of a file that may be written.
      if (LExists && (LError == EACCES || LError == EPERM || LError == EROFS))
        return RewriteInPlace(LTargetFd, APieces);
      return LError;
    }
    if (SystemCalls().Flock(LTempFd.Get(), LOCK_EX) != 0 || ::fstat(LTempFd.Get(), &LOpened) != 0) {
      const int LError = errno;
      SystemCalls().Unlink(LTemporary.c_str());
      return LError;
    }
    // A cleaner that took it first has unlinked it: the file has no name left.
    if (LOpened.st_nlink == 0) {
      if (LAttempt >= 8) return TemporaryRemovedError;
      LTempFd.Close();
    }
  }

  auto LFail = [&LTemporary](int AError) {
    SystemCalls().Unlink(LTemporary.c_str());
    return AError;
  };
  // The new file takes the old one's owner and group, then its extended attributes and its mode;
  // the mode comes last because a change of owner clears set-id bits. A writer that may not give
  // the new file the old owner and group (a member of the group writing a group-shared file that
  // another user owns) rewrites the file in place instead, as careful editors do: the file keeps
  // who owns it, at the price of that one save not being crash-atomic. What the new file has
  // already (mostly its owner and group) is not set again.
  if (LExists) {
    if ((LOpened.st_uid != ATarget.Owner || LOpened.st_gid != ATarget.Group) &&
        SystemCalls().FChown(LTempFd.Get(), ATarget.Owner, ATarget.Group) != 0) {
      const int LError = errno;
      if (LError != EPERM) return LFail(LError);
      SystemCalls().Unlink(LTemporary.c_str());
      return RewriteInPlace(LTargetFd, APieces);
    }
    if (int LError = CopyExtendedAttributes(LTargetFd, LTempFd.Get())) return LFail(LError);
    if ((LOpened.st_mode & 07777) != (ATarget.Mode & 07777) &&
        SystemCalls().FChmod(LTempFd.Get(), ATarget.Mode & 07777) != 0)
      return LFail(errno);
  }
  if (int LError = WriteAll(LTempFd.Get(), APieces)) return LFail(LError);
  if (int LError = DataSync(LTempFd.Get())) return LFail(LError);

  // Renamed while still open and locked, so no cleaner can take it away before it is in place.
  // An existing file is swapped with the temporary rather than overwritten, so that the old
  // content is still at hand should the folder's flush fail; a file system that cannot swap
  // gets the plain rename, and so does a target that another program has removed meanwhile: the
  // new file takes the free name.
  bool LExchanged = false;
  if (LExists) {
    if (SystemCalls().Rename(LTemporary.c_str(), LTarget.c_str(), true) == 0) {
      LExchanged = true;
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT) {
      return LFail(errno);
    }
  }
  if (!LExchanged && SystemCalls().Rename(LTemporary.c_str(), LTarget.c_str(), false) != 0) return LFail(errno);
  if (ATemporaryName) *ATemporaryName = LTemporary;

  if (int LError = SyncFolder(LFolder)) {
    // The new name is not known to last: the old state comes back and the save fails.
    if (LExchanged) {
      if (SystemCalls().Rename(LTemporary.c_str(), LTarget.c_str(), true) == 0)
        SystemCalls().Unlink(LTemporary.c_str());
    } else if (!LExists) {
      SystemCalls().Unlink(LTarget.c_str());
    }
    return LError;
  }
  // The old content, now under the temporary name. Should this fail, the next start removes it.
  if (LExchanged) SystemCalls().Unlink(LTemporary.c_str());
  return LTempFd.Close();
}

void RemoveStaleTemporaryFiles(const std::string& APath) {
  std::string LTarget;
  if (ResolvePath(APath, LTarget) != 0) return;
  const std::string LFolder = FolderOf(LTarget);
  const std::string LPrefix = TemporaryPrefix(NameOf(LTarget));
  DIR* LDir = ::opendir(LFolder.c_str());
  if (LDir == nullptr) return;
  while (const dirent* LEntry = ::readdir(LDir)) {
    const std::string LName = LEntry->d_name;
    if (LName.compare(0, LPrefix.size(), LPrefix) != 0 || LName.size() != LPrefix.size() + 6) continue;
    // One path a folder entry, beside its open and its stat: the temporary strings cost nothing here.
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
    const std::string LPath = LFolder + "/" + LName;
    TFileDescriptor LFd(OpenRetrying(LPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat LStat = {};
    // A writer that is still alive holds its lock; a killed one's lock died with it. Only
    // regular files are ours: nothing else of that name is touched.
    if (LFd.Valid() && ::fstat(LFd.Get(), &LStat) == 0 && S_ISREG(LStat.st_mode) &&
        ::flock(LFd.Get(), LOCK_EX | LOCK_NB) == 0)
      ::unlink(LPath.c_str());
  }
  ::closedir(LDir);
}

std::string ErrorDescription(int AErrorCode) {
  if (const TFileKind LKind = KindOfError(AErrorCode); LKind != TFileKind::Missing) {
    std::string LText = "Is " + std::string(KindName(LKind)) + ", not a regular file";
    return LText;
  }
  if (AErrorCode == UntrustedLinkError)
    return "Symbolic link of another user in a sticky world-writable folder, not followed";
  if (AErrorCode == HardLinkedFileError) return "File has more than one hard link, and a save would part them";
  if (AErrorCode == ReplacedMeanwhileError)
    return "File was replaced or removed by another program at every try of the save, until the wait limit";
  if (AErrorCode == TemporaryRemovedError)
    return "Temporary file of the save was removed by another process at every try";
  char LBuffer[256];
  // The GNU variant returns a pointer that may or may not be LBuffer.
  const char* LText = ::strerror_r(AErrorCode, LBuffer, sizeof LBuffer);
  return LText ? std::string(LText) : std::string("Unknown error ") + std::to_string(AErrorCode);
}

int InOutErrorNumber(int AErrorCode) noexcept {
  if (KindOfError(AErrorCode) != TFileKind::Missing || AErrorCode == UntrustedLinkError ||
      AErrorCode == HardLinkedFileError || AErrorCode == ReplacedMeanwhileError || AErrorCode == TemporaryRemovedError)
    return 5;
  switch (AErrorCode) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      // Creating a file fails with ENOENT when a folder on its path is missing: "path not found".
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case ENOSPC:
    case EDQUOT:
      return 101;
    default:
      // Codes that the classic table gives another meaning (EIO is 5, "File access denied" there)
      // are moved out of its way.
      for (int LTaken : {2, 3, 4, 5, 100, 101, 106})
        if (AErrorCode == LTaken) return 1000 + AErrorCode;
      return AErrorCode;
  }
}

}  // namespace Platform

}  // namespace Configurator::Detail
