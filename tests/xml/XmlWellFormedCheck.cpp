// Linked into every test program that writes XML files: when a test's temporary folder goes, every configuration
// file in it that the code under test wrote (anything but a fixture the test wrote itself and
// left as it was) must pass xmllint, so that no file the store writes is one that other XML tools
// refuse. On Windows, where no xmllint is at hand, libxml2 reads the file as xmllint would, beside
// the back-end's own parse layer (no options but the network off).
#include <gtest/gtest.h>
#ifdef _WIN32
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "TestSupport.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;

struct TLint {
  bool FWellFormed;
  std::string FOutput;
};

#ifdef _WIN32

void CollectError(void* AOutput, xmlErrorPtr AError) {
  if (AError && AError->message)
    *static_cast<std::string*>(AOutput) += std::to_string(AError->line) + ": " + AError->message;
}

TLint RunXmllint(const std::string& APath) {
  TLint LResult{false, {}};
  xmlSetStructuredErrorFunc(&LResult.FOutput, CollectError);
  const xmlDocPtr LDocument = xmlReadFile(APath.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  // As xmllint's exit status: a document that is not well-formed yields none; what it reports
  // beside one (an entity that an external subset might define) refuses nothing.
  LResult.FWellFormed = LDocument != nullptr;
  if (LDocument) xmlFreeDoc(LDocument);
  return LResult;
}

#else

// Runs xmllint on the file, with the network off, and collects what it says.
TLint RunXmllint(const std::string& APath) {
  int LPipe[2];
  if (::pipe(LPipe) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  posix_spawn_file_actions_t LActions;
  posix_spawn_file_actions_init(&LActions);
  posix_spawn_file_actions_adddup2(&LActions, LPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&LActions, LPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&LActions, LPipe[0]);
  // Without the limits on the length of names and texts, which the store does not have either.
  std::string LProgram = "xmllint", LNoOutput = "--noout", LNoNet = "--nonet", LHuge = "--huge", LFile = APath;
  char* LArguments[] = {LProgram.data(), LNoOutput.data(), LNoNet.data(), LHuge.data(), LFile.data(), nullptr};
  pid_t LChild = 0;
  const int LSpawned = ::posix_spawnp(&LChild, "xmllint", &LActions, nullptr, LArguments, environ);
  posix_spawn_file_actions_destroy(&LActions);
  ::close(LPipe[1]);
  TLint LResult{false, {}};
  if (LSpawned != 0) {
    ::close(LPipe[0]);
    throw std::system_error(LSpawned, std::generic_category(), "cannot start xmllint (libxml2-utils)");
  }
  char LBuffer[4096];
  for (;;) {
    const ssize_t LCount = ::read(LPipe[0], LBuffer, sizeof LBuffer);
    if (LCount < 0 && errno == EINTR) continue;
    if (LCount <= 0) break;
    LResult.FOutput.append(LBuffer, static_cast<size_t>(LCount));
  }
  ::close(LPipe[0]);
  int LStatus = 0;
  while (::waitpid(LChild, &LStatus, 0) < 0 && errno == EINTR) {
  }
  // xmllint exits with 127 when it cannot be run at all, which must not read as a refusal.
  if (WIFEXITED(LStatus) && WEXITSTATUS(LStatus) == 127)
    throw std::runtime_error("cannot run xmllint (libxml2-utils): " + LResult.FOutput);
  LResult.FWellFormed = WIFEXITED(LStatus) && WEXITSTATUS(LStatus) == 0;
  return LResult;
}

#endif

// A file that the XML back-end writes begins with markup, or with the byte order mark of UTF-16;
// an INI file of a suite that runs both back-ends does not, and is no business of xmllint's.
bool LooksLikeXml(const std::string& APath) {
  std::ifstream LFile(APath, std::ios::binary);
  char LBytes[3] = {};
  LFile.read(LBytes, sizeof LBytes);
  const std::string LStart(LBytes, static_cast<size_t>(LFile.gcount()));
  return (!LStart.empty() && LStart[0] == '<') || LStart.compare(0, 2, "\xFF\xFE") == 0 ||
         LStart.compare(0, 2, "\xFE\xFF") == 0;
}

void CheckWrittenFiles(const std::string& AFolder) {
  std::error_code LError;
  for (auto LIt = fs::recursive_directory_iterator(AFolder, fs::directory_options::skip_permission_denied, LError);
       !LError && LIt != fs::end(LIt); LIt.increment(LError)) {
    const fs::path& LPath = LIt->path();
    if (LPath.extension() != ".config" || !LIt->is_regular_file(LError) || LIt->is_symlink(LError)) continue;
    if (TestSupport::HoldsWhatWriteFileWrote(LPath.string()) || !LooksLikeXml(LPath.string())) continue;
    const TLint LLint = RunXmllint(LPath.string());
    EXPECT_TRUE(LLint.FWellFormed) << LPath.string() << " is refused by xmllint:\n"
                                   << LLint.FOutput << "contents:\n"
                                   << TestSupport::ReadFile(LPath.string());
  }
}

const bool Registered = [] {
  TestSupport::SetTempFolderRemovalHook(CheckWrittenFiles);
  return true;
}();

}  // namespace
