// The running executable's path where the system has no source of its own for it: POSIX gives
// no way to tell it, so it is reported as unknown (a port adds the system's own way).
#include <cerrno>
#include <string>

#include "uPlatform.h"

namespace Configurator::Detail {

namespace Platform {

TResultOf<std::string> ExecutableFileName() {
  return {{}, TResult::Failure(ENOSYS, "cannot tell the executable's path")};
}

}  // namespace Platform

}  // namespace Configurator::Detail
