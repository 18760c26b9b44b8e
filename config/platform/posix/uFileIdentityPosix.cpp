// The identity of a written file on POSIX systems: device, inode, size, modification and change
// times from stat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "uFileIdentity.h"
#include "uPlatformSystemCalls.h"

namespace Configurator::Detail {

namespace FileIdentity {

namespace {

void Identify(const struct stat& AStat, TFileIdentity& AIdentity) noexcept {
  AIdentity.Device = static_cast<uint64_t>(AStat.st_dev);
  AIdentity.Inode = static_cast<uint64_t>(AStat.st_ino);
  AIdentity.Size = static_cast<uint64_t>(AStat.st_size);
  AIdentity.ModifiedSeconds = AStat.st_mtim.tv_sec;
  AIdentity.ModifiedNanoseconds = AStat.st_mtim.tv_nsec;
  AIdentity.ChangedSeconds = AStat.st_ctim.tv_sec;
  AIdentity.ChangedNanoseconds = AStat.st_ctim.tv_nsec;
}

}  // namespace

TFileIdentity OfWrittenFile(const std::string& APath, std::string_view ABytes) {
  TFileIdentity LIdentity;
  struct stat LStat = {};
  if (::stat(APath.c_str(), &LStat) != 0 || !S_ISREG(LStat.st_mode) ||
      static_cast<uint64_t>(LStat.st_size) != ABytes.size())
    return LIdentity;
  Identify(LStat, LIdentity);
  LIdentity.ContentHash = ContentHash(ABytes);
  LIdentity.Valid = true;
  return LIdentity;
}

bool StillHolds(const std::string& APath, const TFileIdentity& AIdentity) {
  if (!AIdentity.Valid) return false;
  int LFd = -1;
  do {
    LFd = Platform::SystemCalls().Open(APath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  } while (LFd < 0 && errno == EINTR);
  if (LFd < 0) return false;
  // The bytes are read through the descriptor whose identity was checked.
  bool LSame = false;
  struct stat LStat = {};
  if (::fstat(LFd, &LStat) == 0 && S_ISREG(LStat.st_mode)) {
    TFileIdentity LNow;
    Identify(LStat, LNow);
    if (SameFile(LNow, AIdentity)) {
      // One byte more than expected is asked for, so that a file that grew meanwhile is seen.
      const size_t LWanted = static_cast<size_t>(AIdentity.Size) + 1;
      const std::unique_ptr<char[]> LBytes(new char[LWanted]);
      size_t LDone = 0;
      for (;;) {
        const ssize_t LCount = Platform::SystemCalls().Read(LFd, LBytes.get() + LDone, LWanted - LDone);
        if (LCount < 0 && errno == EINTR) continue;
        if (LCount <= 0) break;
        LDone += static_cast<size_t>(LCount);
        if (LDone == LWanted) break;
      }
      LSame = LDone == AIdentity.Size && ContentHash(std::string_view(LBytes.get(), LDone)) == AIdentity.ContentHash;
    }
  }
  ::close(LFd);
  return LSame;
}

}  // namespace FileIdentity

}  // namespace Configurator::Detail
