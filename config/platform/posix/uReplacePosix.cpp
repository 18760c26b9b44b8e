// The atomic and durable replacement of a file's content on POSIX systems, and the removal of
// the temporary files that a killed save left behind.
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "uFileLock.h"
#include "uPlatform.h"
#include "uPlatformPosix.h"
#include "uPosixCommon.h"

namespace Configurator::Detail {

namespace Platform {

namespace {

// The temporary files of a target are named ".NAME.tmp-XXXXXX" in its folder.
std::string TemporaryPrefix(const std::string& AName) {
  return "." + AName + ".tmp-";
}

std::string RandomSuffix() {
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char LBytes[6];
  if (!SystemRandomBytes(LBytes, sizeof LBytes)) {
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
  if (LPaddedSize != 0 && SystemCalls().FAllocate(AFd, ReserveKeepingSize, 0, static_cast<off_t>(LPaddedSize)) != 0) {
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
  if (int LError = ResolvePath(APath, ATarget.Path).Code) return LError;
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

TResult ReplaceFile(const std::string& APath, std::string_view AContents, std::string* ATemporaryName) {
  return ReplaceFile(APath, std::span<const std::string_view>(&AContents, 1), ATemporaryName);
}

TResult ReplaceFile(const std::string& APath, std::span<const std::string_view> APieces, std::string* ATemporaryName) {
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
    if (LError != TargetChanged) return LError != 0 ? OutcomeOf(LError) : ReplaceFile(LTarget, APieces, ATemporaryName);
    const auto LNow = std::chrono::steady_clock::now();
    if (LNow >= LDeadline) return OutcomeOf(ReplacedMeanwhileError);
    if (LPause.count() > 0) std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(LPause, LDeadline - LNow));
    LPause = std::clamp(LPause * 2, std::chrono::milliseconds{1}, std::chrono::milliseconds{50});
  }
}

TResult ReplaceFile(const TReplaceTarget& ATarget, std::span<const std::string_view> APieces,
                    std::string* ATemporaryName) {
  if (ATemporaryName) ATemporaryName->clear();
  const std::string& LTarget = ATarget.Path;
  const bool LExists = ATarget.Exists;
  if (LExists) {
    if (ATarget.WritableDescriptor < 0) return OutcomeOf(ATarget.WriteError != 0 ? ATarget.WriteError : EBADF);
    if (ATarget.Links > 1) return OutcomeOf(HardLinkedFileError);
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
        return OutcomeOf(RewriteInPlace(LTargetFd, APieces));
      return OutcomeOf(LError);
    }
    if (SystemCalls().Flock(LTempFd.Get(), LOCK_EX) != 0 || ::fstat(LTempFd.Get(), &LOpened) != 0) {
      const int LError = errno;
      SystemCalls().Unlink(LTemporary.c_str());
      return OutcomeOf(LError);
    }
    // A cleaner that took it first has unlinked it: the file has no name left.
    if (LOpened.st_nlink == 0) {
      if (LAttempt >= 8) return OutcomeOf(TemporaryRemovedError);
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
      if (LError != EPERM) return OutcomeOf(LFail(LError));
      SystemCalls().Unlink(LTemporary.c_str());
      return OutcomeOf(RewriteInPlace(LTargetFd, APieces));
    }
    if (int LError = CopyExtendedAttributes(LTargetFd, LTempFd.Get())) return OutcomeOf(LFail(LError));
    if ((LOpened.st_mode & 07777) != (ATarget.Mode & 07777) &&
        SystemCalls().FChmod(LTempFd.Get(), ATarget.Mode & 07777) != 0)
      return OutcomeOf(LFail(errno));
  }
  if (int LError = WriteAll(LTempFd.Get(), APieces)) return OutcomeOf(LFail(LError));
  if (int LError = DataSync(LTempFd.Get())) return OutcomeOf(LFail(LError));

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
      return OutcomeOf(LFail(errno));
    }
  }
  if (!LExchanged && SystemCalls().Rename(LTemporary.c_str(), LTarget.c_str(), false) != 0)
    return OutcomeOf(LFail(errno));
  if (ATemporaryName) *ATemporaryName = LTemporary;

  if (int LError = SyncFolder(LFolder)) {
    // The new name is not known to last: the old state comes back and the save fails.
    if (LExchanged) {
      if (SystemCalls().Rename(LTemporary.c_str(), LTarget.c_str(), true) == 0)
        SystemCalls().Unlink(LTemporary.c_str());
    } else if (!LExists) {
      SystemCalls().Unlink(LTarget.c_str());
    }
    return OutcomeOf(LError);
  }
  // The old content, now under the temporary name. Should this fail, the next start removes it.
  if (LExchanged) SystemCalls().Unlink(LTemporary.c_str());
  return OutcomeOf(LTempFd.Close());
}

void RemoveStaleTemporaryFiles(const std::string& APath) {
  std::string LTarget;
  if (ResolvePath(APath, LTarget).Code != 0) return;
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

}  // namespace Platform

}  // namespace Configurator::Detail
