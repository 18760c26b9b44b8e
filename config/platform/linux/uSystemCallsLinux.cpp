// The calls that Linux gives in forms of its own: the data flush, the rename that swaps two names, the
// reservation of space that keeps a file's size, its extended attributes and its random bytes.
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "uPosixCommon.h"

namespace Configurator::Detail {

namespace Platform {

int SystemDataSync(int AFd) {
  return ::fdatasync(AFd);
}

int SystemRename(const char* AFrom, const char* ATo, bool AExchange) {
  return AExchange ? ::renameat2(AT_FDCWD, AFrom, AT_FDCWD, ATo, RENAME_EXCHANGE) : ::rename(AFrom, ATo);
}

int SystemReserve(int AFd, int AMode, off_t AOffset, off_t ALength) {
  return ::fallocate(AFd, AMode, AOffset, ALength);
}

const int ReserveKeepingSize = FALLOC_FL_KEEP_SIZE;

ssize_t SystemListAttributes(int AFd, char* AList, size_t ASize) {
  return ::flistxattr(AFd, AList, ASize);
}

ssize_t SystemGetAttribute(int AFd, const char* AName, void* AValue, size_t ASize) {
  return ::fgetxattr(AFd, AName, AValue, ASize);
}

int SystemSetAttribute(int AFd, const char* AName, const void* AValue, size_t ASize, int AFlags) {
  return ::fsetxattr(AFd, AName, AValue, ASize, AFlags);
}

bool SystemRandomBytes(unsigned char* ABytes, size_t ACount) noexcept {
  return ::getrandom(ABytes, ACount, GRND_NONBLOCK) == static_cast<ssize_t>(ACount);
}

}  // namespace Platform

}  // namespace Configurator::Detail
