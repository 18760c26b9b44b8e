// Started from a copy in a folder whose path is longer than MAX_PATH (see CMakeLists.txt): the
// executable's path must come back whole, so that the configuration file lands beside it.
#include <cstdio>
#include <string>

#include "uPlatform.h"
#include "uWindowsHeaders.h"

using namespace Configurator::Detail;

int main() {
  const std::string LPath = Platform::ExecutableFileName().Value;
  std::printf("%s\n", LPath.c_str());
  const std::string LName = "\\test_executable_path_windows.exe";
  if (LPath.size() <= MAX_PATH) {
    std::printf("the path is not longer than MAX_PATH: the test is not set up as it should be\n");
    return 1;
  }
  if (LPath.compare(LPath.size() - LName.size(), LName.size(), LName) != 0 || !Platform::IsFile(LPath)) {
    std::printf("the path does not name this program\n");
    return 1;
  }
  return 0;
}
