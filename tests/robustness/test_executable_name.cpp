// A program deleted or replaced by a new version while it runs still knows its own name, so that
// its store keeps using the file beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "TestSupport.h"

namespace {

using namespace TestSupport;
namespace fs = std::filesystem;

// Starts AProgram, does AMeanwhile while it runs, and returns what it printed.
std::string NameSeenBy(const std::string& AProgram, const std::function<void()>& AMeanwhile) {
  int LInput[2], LOutput[2];
  if (::pipe(LInput) != 0 || ::pipe(LOutput) != 0) throw std::runtime_error("pipe");
  const pid_t LChild = ::fork();
  if (LChild == 0) {
    ::dup2(LInput[0], STDIN_FILENO);
    ::dup2(LOutput[1], STDOUT_FILENO);
    for (int LEnd : {LInput[0], LInput[1], LOutput[0], LOutput[1]}) ::close(LEnd);
    ::execl(AProgram.c_str(), AProgram.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(LInput[0]);
  ::close(LOutput[1]);
  // The program runs once it says so; only then is its file changed.
  char LReady = 0;
  if (::read(LOutput[0], &LReady, 1) != 1 || LReady != 'R') throw std::runtime_error("the program did not start");
  AMeanwhile();
  char LByte = 1;
  (void)!::write(LInput[1], &LByte, 1);
  ::close(LInput[1]);
  std::string LPrinted;
  char LBuffer[4096];
  for (ssize_t LCount; (LCount = ::read(LOutput[0], LBuffer, sizeof LBuffer)) != 0;) {
    if (LCount < 0 && errno == EINTR) continue;
    if (LCount < 0) break;
    LPrinted.append(LBuffer, static_cast<size_t>(LCount));
  }
  ::close(LOutput[0]);
  int LStatus = 0;
  ::waitpid(LChild, &LStatus, 0);
  if (!WIFEXITED(LStatus) || WEXITSTATUS(LStatus) != 0) throw std::runtime_error("the program failed");
  return LPrinted;
}

TEST(ExecutableName, IsTheRealNameAlsoWhenTheFileWasDeletedOrReplaced) {
  TTempFolder LFolder;
  const std::string LProgram = LFolder.File("editor");
  const std::string LOddName = LFolder.File("tool (deleted)");
  struct TCase {
    const char* What;
    std::string Program;
    std::function<void()> Meanwhile;
  };
  const TCase LCases[] = {
      {"untouched", LProgram, [] {}},
      {"deleted", LProgram, [&] { fs::remove(LProgram); }},
      {"replaced by a new version", LProgram,
       [&] {
         fs::copy_file(PRINT_EXECUTABLE_NAME, LProgram + ".new");
         fs::rename(LProgram + ".new", LProgram);
       }},
      // A name that really ends so keeps its end.
      {"named so", LOddName, [] {}},
  };
  for (const TCase& LCase : LCases) {
    fs::copy_file(PRINT_EXECUTABLE_NAME, LCase.Program, fs::copy_options::overwrite_existing);
    const std::string LSeen = NameSeenBy(LCase.Program, LCase.Meanwhile);
    EXPECT_EQ(LSeen, LCase.Program) << LCase.What;
    fs::remove(LCase.Program);
  }
}

}  // namespace
