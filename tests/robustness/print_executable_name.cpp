// Says that it runs ("R" on its standard output), waits for one byte on its standard input (so
// that the test can delete or replace this very file meanwhile), then prints the name that the
// platform layer gives its executable.
#include <unistd.h>

#include <string>

#include "uPlatform.h"

using namespace Configurator::Detail;

int main() {
  char LByte = 'R';
  if (::write(STDOUT_FILENO, &LByte, 1) != 1) return 2;
  if (::read(STDIN_FILENO, &LByte, 1) != 1) return 2;
  const std::string LName = Platform::ExecutableFileName().Value;
  return ::write(STDOUT_FILENO, LName.data(), LName.size()) == static_cast<ssize_t>(LName.size()) ? 0 : 3;
}
