// The running executable's path on Linux, from /proc.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "uPlatform.h"

namespace Configurator::Detail {

namespace Platform {

TResultOf<std::string> ExecutableFileName() {
  std::string LBuffer(256, '\0');
  for (;;) {
    const ssize_t LLength = ::readlink("/proc/self/exe", LBuffer.data(), LBuffer.size());
    if (LLength < 0) return {{}, TResult::Failure(errno, "cannot tell the executable's path")};
    if (static_cast<size_t>(LLength) < LBuffer.size()) {
      LBuffer.resize(static_cast<size_t>(LLength));
      break;
    }
    LBuffer.resize(LBuffer.size() * 2);
  }
  // Linux appends " (deleted)" once the running file has lost its name (deleted, or replaced by
  // an upgrade). A program whose real name ends so is told apart by its file being the running
  // one.
  static constexpr std::string_view Deleted = " (deleted)";
  if (LBuffer.size() > Deleted.size() &&
      LBuffer.compare(LBuffer.size() - Deleted.size(), Deleted.size(), Deleted) == 0) {
    struct stat LRunning = {}, LNamed = {};
    const bool LIsItsName = ::stat("/proc/self/exe", &LRunning) == 0 && ::stat(LBuffer.c_str(), &LNamed) == 0 &&
                            LRunning.st_dev == LNamed.st_dev && LRunning.st_ino == LNamed.st_ino;
    if (!LIsItsName) LBuffer.resize(LBuffer.size() - Deleted.size());
  }
  return {std::move(LBuffer), {}};
}

}  // namespace Platform

}  // namespace Configurator::Detail
