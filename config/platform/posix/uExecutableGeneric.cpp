// The running executable's path where the system has no source of its own for it: POSIX gives
// no way to tell it, so it is reported as unknown (a port adds the system's own way).
#include <cerrno>
#include <string>
#include <system_error>

#include "uPlatform.h"

namespace Configurator::Detail {

namespace Platform {

std::string ExecutableFileName() {
  throw std::system_error(ENOSYS, std::generic_category(), "cannot tell the executable's path");
}

}  // namespace Platform

}  // namespace Configurator::Detail
