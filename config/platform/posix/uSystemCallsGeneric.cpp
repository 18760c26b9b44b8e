// The portable forms of the calls that some POSIX systems give in forms of their own, for a
// system without a source of its own for them: fsync for the data flush (fdatasync is optional
// in POSIX), no rename that swaps two names (a replacement
// then renames over the old file, which stays atomic; only the old content is no longer at hand
// should the folder's flush fail), the reservation of POSIX (which may extend the file to the
// reserved size; the rewrite in place writes that much anyway), no extended attributes, and the
// random bytes of /dev/urandom.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "uPosixCommon.h"

namespace Configurator::Detail {

namespace Platform {

int SystemDataSync(int AFd) {
  return ::fsync(AFd);
}

int SystemRename(const char* AFrom, const char* ATo, bool AExchange) {
  if (AExchange) {
    errno = ENOSYS;
    return -1;
  }
  return ::rename(AFrom, ATo);
}

int SystemReserve(int AFd, int /*AMode*/, off_t AOffset, off_t ALength) {
  const int LError = ::posix_fallocate(AFd, AOffset, ALength);
  if (LError == 0) return 0;
  errno = LError == EINVAL ? EOPNOTSUPP : LError;
  return -1;
}

const int ReserveKeepingSize = 0;

ssize_t SystemListAttributes(int /*AFd*/, char* /*AList*/, size_t /*ASize*/) {
  errno = ENOTSUP;
  return -1;
}

ssize_t SystemGetAttribute(int /*AFd*/, const char* /*AName*/, void* /*AValue*/, size_t /*ASize*/) {
  errno = ENOTSUP;
  return -1;
}

int SystemSetAttribute(int /*AFd*/, const char* /*AName*/, const void* /*AValue*/, size_t /*ASize*/, int /*AFlags*/) {
  errno = ENOTSUP;
  return -1;
}

bool SystemRandomBytes(unsigned char* ABytes, size_t ACount) noexcept {
  const int LFd = OpenRetrying("/dev/urandom", O_RDONLY);
  if (LFd < 0) return false;
  size_t LGot = 0;
  while (LGot < ACount) {
    const ssize_t LCount = ::read(LFd, ABytes + LGot, ACount - LGot);
    if (LCount < 0 && errno == EINTR) continue;
    if (LCount <= 0) break;
    LGot += static_cast<size_t>(LCount);
  }
  ::close(LFd);
  return LGot == ACount;
}

}  // namespace Platform

}  // namespace Configurator::Detail
