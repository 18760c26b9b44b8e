// The platform layer on POSIX systems (Linux first: the executable's path comes from /proc).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "uPlatform.h"

namespace Platform {

namespace {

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
  int LFd;
  do {
    LFd = ::open(APath, AFlags | O_CLOEXEC, AMode);
  } while (LFd < 0 && errno == EINTR);
  return LFd;
}

int WriteAll(int AFd, std::string_view AData) noexcept {
  size_t LDone = 0;
  while (LDone < AData.size()) {
    const ssize_t LCount = ::write(AFd, AData.data() + LDone, AData.size() - LDone);
    if (LCount < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    LDone += static_cast<size_t>(LCount);
  }
  return 0;
}

int DataSync(int AFd) noexcept {
  while (::fdatasync(AFd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

std::string FolderOf(const std::string& APath) {
  const size_t LSlash = APath.rfind('/');
  if (LSlash == std::string::npos) return ".";
  if (LSlash == 0) return "/";
  return APath.substr(0, LSlash);
}

// Follows a chain of symbolic links to the path that is finally written; the target need not
// exist yet (a link to a file still to be created). Relative link texts are taken relative to
// the folder of the link. Gives up with ELOOP after as many steps as the system allows.
int ResolveLinks(const std::string& APath, std::string& AResolved) {
  std::string LPath = APath;
  for (int LStep = 0; LStep < 40; ++LStep) {
    struct stat LStat;
    if (::lstat(LPath.c_str(), &LStat) != 0) {
      if (errno == ENOENT) {
        AResolved = LPath;
        return 0;
      }
      return errno;
    }
    if (!S_ISLNK(LStat.st_mode)) {
      AResolved = LPath;
      return 0;
    }
    std::string LTarget(static_cast<size_t>(LStat.st_size > 0 ? LStat.st_size : PATH_MAX), '\0');
    for (;;) {
      const ssize_t LLength = ::readlink(LPath.c_str(), LTarget.data(), LTarget.size());
      if (LLength < 0) return errno;
      if (static_cast<size_t>(LLength) < LTarget.size()) {
        LTarget.resize(static_cast<size_t>(LLength));
        break;
      }
      LTarget.resize(LTarget.size() * 2);
    }
    LPath = !LTarget.empty() && LTarget[0] == '/' ? LTarget : FolderOf(LPath) + "/" + LTarget;
  }
  return ELOOP;
}

// The temporary files of a target are named ".NAME.tmp-XXXXXX" in its folder.
std::string TemporaryPrefix(const std::string& AName) { return "." + AName + ".tmp-"; }

// Rewrites an open, writable file in place: the fallback when its folder refuses new files.
int RewriteInPlace(int AFd, std::string_view AContents) noexcept {
  if (::lseek(AFd, 0, SEEK_SET) < 0) return errno;
  if (int LError = WriteAll(AFd, AContents)) return LError;
  if (::ftruncate(AFd, static_cast<off_t>(AContents.size())) != 0) return errno;
  return DataSync(AFd);
}

}  // namespace

std::string_view PathSeparators() noexcept { return "/"; }

std::string ExecutableFileName() {
  std::string LBuffer(256, '\0');
  for (;;) {
    const ssize_t LLength = ::readlink("/proc/self/exe", LBuffer.data(), LBuffer.size());
    if (LLength < 0) throw std::system_error(errno, std::generic_category(), "cannot tell the executable's path");
    if (static_cast<size_t>(LLength) < LBuffer.size()) {
      LBuffer.resize(static_cast<size_t>(LLength));
      return LBuffer;
    }
    LBuffer.resize(LBuffer.size() * 2);
  }
}

bool IsFile(const std::string& APath) {
  struct stat LStat;
  return ::stat(APath.c_str(), &LStat) == 0 && S_ISREG(LStat.st_mode);
}

int CreateEmptyFile(const std::string& APath) {
  // A symbolic link to a file still to be made gets that file made.
  std::string LTarget;
  if (int LError = ResolveLinks(APath, LTarget)) return LError;
  // Exclusive creation: a file that appears between the caller's test and this call keeps its
  // content instead of being truncated.
  TFileDescriptor LFd(OpenRetrying(LTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
  if (!LFd.Valid()) {
    const int LError = errno;
    if (LError == EEXIST) return IsFile(LTarget) ? 0 : EISDIR;
    return LError;
  }
  return LFd.Close();
}

int ReadWholeFile(const std::string& APath, std::string& AContents) {
  TFileDescriptor LFd(OpenRetrying(APath.c_str(), O_RDONLY));
  if (!LFd.Valid()) return errno;
  struct stat LStat;
  if (::fstat(LFd.Get(), &LStat) != 0) return errno;
  if (S_ISDIR(LStat.st_mode)) return EISDIR;
  std::string LContents;
  if (LStat.st_size > 0) LContents.reserve(static_cast<size_t>(LStat.st_size));
  char LBuffer[65536];
  for (;;) {
    const ssize_t LCount = ::read(LFd.Get(), LBuffer, sizeof LBuffer);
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

int ReplaceFile(const std::string& APath, std::string_view AContents) {
  std::string LTarget;
  if (int LError = ResolveLinks(APath, LTarget)) return LError;

  // An existing target must be writable for the caller: the replacement by rename would
  // otherwise slip past its permissions. Opening it for writing is the real test (as root too).
  struct stat LStat;
  const bool LExists = ::stat(LTarget.c_str(), &LStat) == 0;
  if (!LExists && errno != ENOENT) return errno;
  if (LExists && S_ISDIR(LStat.st_mode)) return EISDIR;
  TFileDescriptor LTargetFd;
  if (LExists) {
    LTargetFd.Reset(OpenRetrying(LTarget.c_str(), O_WRONLY | O_NONBLOCK));
    if (!LTargetFd.Valid()) return errno;
  }

  const std::string LFolder = FolderOf(LTarget);
  const size_t LSlash = LTarget.rfind('/');
  const std::string LName = LSlash == std::string::npos ? LTarget : LTarget.substr(LSlash + 1);
  std::string LTemporary;
  TFileDescriptor LTempFd;
  // The temporary file is locked while it is written, so that RemoveStaleTemporaryFiles in
  // another process can tell it from one that a killed writer left behind. Should that cleaner
  // have removed it between its creation and the lock, a new one is made.
  for (int LAttempt = 0; !LTempFd.Valid(); ++LAttempt) {
    LTemporary = LFolder + "/" + TemporaryPrefix(LName) + "XXXXXX";
    LTempFd.Reset(::mkostemp(LTemporary.data(), O_CLOEXEC));
    if (!LTempFd.Valid()) {
      const int LError = errno;
      if (LExists && (LError == EACCES || LError == EPERM || LError == EROFS || LError == ENOSPC || LError == EDQUOT))
        return RewriteInPlace(LTargetFd.Get(), AContents);
      return LError;
    }
    struct stat LOpened, LNamed;
    if (::flock(LTempFd.Get(), LOCK_EX) != 0 || ::fstat(LTempFd.Get(), &LOpened) != 0) {
      const int LError = errno;
      ::unlink(LTemporary.c_str());
      return LError;
    }
    if (::stat(LTemporary.c_str(), &LNamed) != 0 || LNamed.st_ino != LOpened.st_ino || LNamed.st_dev != LOpened.st_dev) {
      if (LAttempt >= 8) return EAGAIN;
      LTempFd.Close();
    }
  }

  auto LFail = [&LTemporary](int AError) {
    ::unlink(LTemporary.c_str());
    return AError;
  };
  // The new file takes the old one's permissions (and owner, where allowed); a new file gets
  // the usual permissions under the process's umask.
  mode_t LMode;
  if (LExists) {
    LMode = LStat.st_mode & 07777;
    if (::fchown(LTempFd.Get(), LStat.st_uid, LStat.st_gid) != 0) {
      // Not permitted for other owners; the file then belongs to the writer, as any new file.
    }
  } else {
    const mode_t LMask = ::umask(0);
    ::umask(LMask);
    LMode = 0666 & ~LMask;
  }
  if (::fchmod(LTempFd.Get(), LMode) != 0) return LFail(errno);
  if (int LError = WriteAll(LTempFd.Get(), AContents)) return LFail(LError);
  if (int LError = DataSync(LTempFd.Get())) return LFail(LError);
  // Renamed while still open and locked, so no cleaner can take it away before it is in place.
  if (::rename(LTemporary.c_str(), LTarget.c_str()) != 0) return LFail(errno);
  return LTempFd.Close();
}

void RemoveStaleTemporaryFiles(const std::string& APath) {
  std::string LTarget;
  if (ResolveLinks(APath, LTarget) != 0) return;
  const std::string LFolder = FolderOf(LTarget);
  const size_t LSlash = LTarget.rfind('/');
  const std::string LPrefix = TemporaryPrefix(LSlash == std::string::npos ? LTarget : LTarget.substr(LSlash + 1));
  DIR* LDir = ::opendir(LFolder.c_str());
  if (LDir == nullptr) return;
  while (const dirent* LEntry = ::readdir(LDir)) {
    const std::string LName = LEntry->d_name;
    if (LName.compare(0, LPrefix.size(), LPrefix) != 0 || LName.size() != LPrefix.size() + 6) continue;
    const std::string LPath = LFolder + "/" + LName;
    TFileDescriptor LFd(OpenRetrying(LPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    // A writer that is still alive holds its lock; a killed one's lock died with it.
    if (LFd.Valid() && ::flock(LFd.Get(), LOCK_EX | LOCK_NB) == 0) ::unlink(LPath.c_str());
  }
  ::closedir(LDir);
}

std::string ErrorDescription(int AErrorCode) {
  char LBuffer[256];
  // The GNU variant returns a pointer that may or may not be LBuffer.
  const char* LText = ::strerror_r(AErrorCode, LBuffer, sizeof LBuffer);
  return LText ? std::string(LText) : std::string("Unknown error ") + std::to_string(AErrorCode);
}

int InOutErrorNumber(int AErrorCode) noexcept {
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
