// The platform layer's files on POSIX systems: the walk along a path and its links, what a path
// names, the creation and the reading of a file, and the writes and flushes that the saves share.
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "uPlatform.h"
#include "uPlatformPosix.h"
#include "uPosixCommon.h"

namespace Configurator::Detail {

namespace Platform {

namespace {

// The kernel's protected-symlinks rule: a link in a sticky world-writable folder is followed only
// when the follower or the folder's owner owns it.
bool MayFollow(const std::string& ALink, const struct stat& ALinkStat) {
  struct stat LFolder = {};
  if (::stat(FolderOf(ALink).c_str(), &LFolder) != 0) return false;
  if ((LFolder.st_mode & S_ISVTX) == 0 || (LFolder.st_mode & S_IWOTH) == 0) return true;
  return ALinkStat.st_uid == ::geteuid() || ALinkStat.st_uid == LFolder.st_uid;
}

}  // namespace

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

size_t FileNameStart(std::string_view APath) noexcept {
  const size_t LSlash = APath.rfind('/');
  return LSlash == std::string_view::npos ? 0 : LSlash + 1;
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

// Walks APath one name at a time, as the kernel does, so that every link on the way (a folder's
// as well as the file's own) is checked under the rule above before it is followed; the target
// need not exist yet (a link to a file still to be created). Relative link texts are taken
// relative to the folder of the link. Gives up with ELOOP after as many links as the system
// follows.
TResult ResolvePath(const std::string& APath, std::string& AResolved) {
  TLastLook LLook;
  return ResolvePath(APath, AResolved, LLook);
}

TResult ResolvePath(const std::string& APath, std::string& AResolved, TLastLook& ALook) {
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
      if (errno != ENOENT) return OutcomeOf(errno);
      // Nothing there: the caller's own call makes it, or reports it missing.
      for (auto LRest = LPending.rbegin(); LRest != LPending.rend(); ++LRest) LDone += "/" + *LRest;
      AResolved = std::move(LDone);
      ALook.Made = true;
      return TResult::Success();
    }
    if (!S_ISLNK(LStat.st_mode)) {
      // Valid only should this name be the last of the walk.
      ALook = {true, true, static_cast<unsigned>(LStat.st_mode)};
      continue;
    }
    if (++LLinks > 40) return OutcomeOf(ELOOP);
    if (!MayFollow(LDone, LStat)) return OutcomeOf(UntrustedLinkError);
    std::string LTarget(static_cast<size_t>(LStat.st_size > 0 ? LStat.st_size : PATH_MAX), '\0');
    for (;;) {
      const ssize_t LLength = ::readlink(LDone.c_str(), LTarget.data(), LTarget.size());
      if (LLength < 0) return OutcomeOf(errno);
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
  return TResult::Success();
}

TResult CreateEmptyFile(const std::string& APath) {
  // A symbolic link to a file still to be made gets that file made.
  std::string LTarget;
  if (int LError = ResolvePath(APath, LTarget).Code) return OutcomeOf(LError);
  // Exclusive creation: a file that appears between the caller's test and this call keeps its
  // content instead of being truncated; and nothing that stands there is opened.
  TFileDescriptor LFd(OpenRetrying(LTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!LFd.Valid()) {
    const int LError = errno;
    if (LError == EEXIST) return OutcomeOf(KindError(KindOf(LTarget)));
    return OutcomeOf(LError);
  }
  if (int LError = LFd.Close()) return OutcomeOf(LError);
  if (int LError = SyncFolder(FolderOf(LTarget))) {
    // Not known to last: taken back, so that the caller's error leaves nothing behind.
    SystemCalls().Unlink(LTarget.c_str());
    return OutcomeOf(LError);
  }
  return TResult::Success();
}

TResult ReadWholeFile(const std::string& APath, std::string& AContents) {
  std::string LTarget;
  if (int LError = ResolvePath(APath, LTarget).Code) return OutcomeOf(LError);
  struct stat LStat = {};
  if (::lstat(LTarget.c_str(), &LStat) != 0) return OutcomeOf(errno);
  if (int LError = KindError(KindOfMode(LStat.st_mode))) return OutcomeOf(LError);
  // O_NONBLOCK: should a FIFO take the file's place between the test and the open, the open
  // does not wait for a writer; the check below then refuses it.
  TFileDescriptor LFd(OpenRetrying(LTarget.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!LFd.Valid()) return OutcomeOf(errno);
  if (::fstat(LFd.Get(), &LStat) != 0) return OutcomeOf(errno);
  if (int LError = KindError(KindOfMode(LStat.st_mode))) return OutcomeOf(LError);
  std::string LContents;
  if (LStat.st_size > 0) LContents.reserve(static_cast<size_t>(LStat.st_size));
  char LBuffer[65536];
  for (;;) {
    const ssize_t LCount = SystemCalls().Read(LFd.Get(), LBuffer, sizeof LBuffer);
    if (LCount < 0) {
      if (errno == EINTR) continue;
      return OutcomeOf(errno);
    }
    if (LCount == 0) break;
    LContents.append(LBuffer, static_cast<size_t>(LCount));
  }
  AContents = std::move(LContents);
  return TResult::Success();
}

}  // namespace Platform

}  // namespace Configurator::Detail
