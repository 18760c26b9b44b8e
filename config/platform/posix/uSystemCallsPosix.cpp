// The table of the system calls through which the POSIX sources reach files; the entries whose
// form differs between systems come from the system's own source.
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "uPlatformSystemCalls.h"
#include "uPosixCommon.h"

namespace Configurator::Detail {

namespace Platform {

namespace {

int RealOpen(const char* APath, int AFlags, mode_t AMode) {
  return ::open(APath, AFlags, AMode);
}

const TSystemCalls RealCalls = {RealOpen,
                                ::read,
                                ::pread,
                                ::write,
                                ::writev,
                                SystemDataSync,
                                ::fsync,
                                SystemRename,
                                ::unlink,
                                ::ftruncate,
                                SystemReserve,
                                ::fchmod,
                                ::fchown,
                                SystemListAttributes,
                                SystemGetAttribute,
                                SystemSetAttribute,
                                ::flock};

TSystemCalls CurrentCalls = RealCalls;

}  // namespace

TSystemCalls& SystemCalls() noexcept {
  return CurrentCalls;
}

const TSystemCalls& RealSystemCalls() noexcept {
  return RealCalls;
}

}  // namespace Platform

}  // namespace Configurator::Detail
