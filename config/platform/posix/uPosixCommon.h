// What the POSIX sources of the platform layer share: descriptors that close themselves, the
// writes and flushes that every save makes, and the few calls whose form differs between POSIX
// systems, which each system gives in a source of its own (linux/, or the portable forms in
// posix/). Internal to the layer.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "uPlatformSystemCalls.h"

namespace Configurator::Detail {

namespace Platform {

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

inline int OpenRetrying(const char* APath, int AFlags, mode_t AMode = 0) noexcept {
  int LFd = -1;
  do {
    LFd = SystemCalls().Open(APath, AFlags | O_CLOEXEC, AMode);
  } while (LFd < 0 && errno == EINTR);
  return LFd;
}

// Writes the pieces one after the other with gathering writes; a write that takes only a part
// goes on from the byte where it stopped. Returns 0 or the error code.
int WriteAll(int AFd, std::span<const std::string_view> APieces) noexcept;
size_t TotalSize(std::span<const std::string_view> APieces) noexcept;
// fdatasync, again when a signal interrupts it. Returns 0 or the error code.
int DataSync(int AFd) noexcept;
// Makes a new or removed name in AFolder durable: without it a power failure can bring back the
// old file after a save that reported success. Returns 0 or the error code.
int SyncFolder(const std::string& AFolder) noexcept;

// What each system gives in a source of its own.

// The real calls behind the entries of the system-call table whose form differs between
// systems: the flush of a file's data to the disk itself (past the drive's cache where the
// system's own flush stops short of it), a rename that swaps the two names when AExchange is set (-1 with ENOSYS where
// the system cannot swap; the caller then renames), the reservation of a file's space without a change of its size
// (AMode as Linux's fallocate takes it), and the extended attributes of an open file (-1 with ENOTSUP where the system
// has none).
int SystemDataSync(int AFd);
int SystemRename(const char* AFrom, const char* ATo, bool AExchange);
int SystemReserve(int AFd, int AMode, off_t AOffset, off_t ALength);
ssize_t SystemListAttributes(int AFd, char* AList, size_t ASize);
ssize_t SystemGetAttribute(int AFd, const char* AName, void* AValue, size_t ASize);
int SystemSetAttribute(int AFd, const char* AName, const void* AValue, size_t ASize, int AFlags);
// The mode of SystemReserve that keeps the file's size.
extern const int ReserveKeepingSize;
// Fills ABytes with random bytes from the system; false when it has none to give.
bool SystemRandomBytes(unsigned char* ABytes, size_t ACount) noexcept;

}  // namespace Platform

}  // namespace Configurator::Detail
