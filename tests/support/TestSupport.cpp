/*
 * Gives tests temporary folders, whole-file access and ways to run a body under another user,
 * process or mount table. Off Windows, the functions that need a child share one fork-and-pipe
 * routine and differ in the set-up they run in the child before the body; the result comes back as
 * text. Writing a file also records its size and hash in a mutex-guarded table, which a later
 * check compares with the file on disk. A folder's destructor runs the removal hook first, then
 * drops the records below that folder, and only then deletes it, so the hook can still use both
 * files and records.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "uWindowsHeaders.h"
#else
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace TestSupport {

namespace {

#ifndef _WIN32
constexpr uid_t UnprivilegedId = 65534;  // "nobody" on Debian

// Takes the error from errno, so call it straight after the failed system call, before anything
// else can change errno.
[[noreturn]] void Fail(const std::string& AWhat) {
  throw std::system_error(errno, std::generic_category(), AWhat);
}

// write() may take only part of the text: if 4096 of 10000 bytes go out, the next round starts at
// offset 4096. An interrupted call is repeated, and an empty text succeeds without a write.
bool WriteAll(int AFd, const std::string& AText) {
  size_t LDone = 0;
  while (LDone < AText.size()) {
    ssize_t LCount = ::write(AFd, AText.data() + LDone, AText.size() - LDone);
    if (LCount < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    LDone += static_cast<size_t>(LCount);
  }
  return true;
}
#endif

void RunTempFolderRemovalHook(const std::string& APath);
void RecordWrite(const std::string& APath, const std::string& AContents);

}  // namespace

#ifdef _WIN32
// Windows has no mkdtemp; a folder of a random name is made, and made anew should it exist.
TTempFolder::TTempFolder() {
  std::random_device LSeed;
  std::mt19937_64 LRandom(LSeed());
  const fs::path LBase = fs::temp_directory_path();
  for (int LAttempt = 0; LAttempt < 100; ++LAttempt) {
    const fs::path LPath = LBase / ("configurator-test-" + std::to_string(LRandom()));
    std::error_code LError;
    // An existing folder gives false with no error set, which leads to another random name; a real
    // error ends the attempts at once.
    if (fs::create_directory(LPath, LError)) {
      FPath = fs::canonical(LPath).string();
      return;
    }
    if (LError) throw std::system_error(LError, "create_directory " + LPath.string());
  }
  throw std::runtime_error("no fresh temporary folder under " + LBase.string());
}
#else
namespace {

// The temporary folders of the tests are made here, each named by the prefix and six characters.
std::string TemporaryBase() {
  const char* LBase = std::getenv("TMPDIR");
  return LBase && *LBase ? LBase : "/tmp";
}
constexpr const char* TemporaryPrefix = "configurator-test-";

}  // namespace

TTempFolder::TTempFolder() {
  std::string LTemplate = TemporaryBase() + "/" + TemporaryPrefix + "XXXXXX";
  // mkdtemp replaces the six X's inside LTemplate itself, so afterwards the string holds the name
  // of the folder made.
  if (::mkdtemp(LTemplate.data()) == nullptr) Fail("mkdtemp");
  // The path is kept with symbolic links resolved, the form in which the kernel reports paths, for
  // instance in the mount table.
  FPath = fs::canonical(LTemplate).string();
}
#endif

TTempFolder::~TTempFolder() {
  RunTempFolderRemovalHook(FPath);
  // Errors go into LError rather than being thrown, since an exception must not leave a
  // destructor.
  std::error_code LError;
  // Folders that a test made read-only must become writable again to be removed.
  for (auto LIt = fs::recursive_directory_iterator(FPath, LError); !LError && LIt != fs::end(LIt);
       LIt.increment(LError)) {
    // A folder is opened up before the increment descends into it. Symbolic links are passed over,
    // because changing permissions through one would change its target, perhaps outside this
    // folder.
    if (LIt->is_directory(LError) && !LIt->is_symlink(LError))
      fs::permissions(LIt->path(), fs::perms::owner_all, fs::perm_options::add, LError);
  }
  // The iterator yields only what lies below FPath, so the folder itself needs its own change.
  fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, LError);
  fs::remove_all(FPath, LError);
}

std::string TTempFolder::File(const std::string& AName) const {
  return FPath + "/" + AName;
}

std::string ReadFile(const std::string& APath) {
  std::ifstream LStream(APath, std::ios::binary);
  if (!LStream) throw std::runtime_error("cannot read " + APath);
  std::ostringstream LText;
  LText << LStream.rdbuf();
  return LText.str();
}

void WriteFile(const std::string& APath, const std::string& AContents) {
  std::ofstream LStream(APath, std::ios::binary | std::ios::trunc);
  LStream << AContents;
  if (!LStream) throw std::runtime_error("cannot write " + APath);
  RecordWrite(APath, AContents);
}

bool Exists(const std::string& APath) {
#ifdef _WIN32
  std::error_code LError;
  return fs::exists(fs::symlink_status(APath, LError));
#else
  // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
  // existing.
  struct stat LStat;
  return ::lstat(APath.c_str(), &LStat) == 0;
#endif
}

std::vector<std::string> ListFolder(const std::string& APath) {
  std::vector<std::string> LNames;
  for (const auto& LEntry : fs::directory_iterator(APath)) LNames.push_back(LEntry.path().filename().string());
  // Directory iteration has no specified order; sorting lets tests compare the list directly.
  std::sort(LNames.begin(), LNames.end());
  return LNames;
}

#ifdef _WIN32
std::string RunUnprivileged(const std::function<std::string()>& ABody) {
  try {
    return ABody();
  } catch (const std::exception& E) {
    return std::string("exception: ") + E.what();
  }
}

void HandToUnprivilegedUser(const std::string&) {}

THeldFile::THeldFile(const std::string& APath)
    : FHandle(::CreateFileW(fs::path(APath).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}

THeldFile::~THeldFile() {
  if (Held()) ::CloseHandle(FHandle);
}

bool THeldFile::Held() const noexcept {
  return FHandle != INVALID_HANDLE_VALUE;
}
#else
std::string RunUnprivileged(const std::function<std::string()>& ABody) {
  if (::geteuid() == 0) return RunAsUser(UnprivilegedId, UnprivilegedId, {}, ABody);
  try {
    return ABody();
  } catch (const std::exception& E) {
    return std::string("exception: ") + E.what();
  }
}

void HandToUnprivilegedUser(const std::string& APath) {
  if (::geteuid() != 0) return;
  std::error_code LError;
  auto LChown = [](const fs::path& APathToChange) {
    // lchown changes a symbolic link itself and leaves the owner of its target alone.
    if (::lchown(APathToChange.c_str(), UnprivilegedId, UnprivilegedId) != 0) Fail("lchown " + APathToChange.string());
  };
  LChown(APath);
  if (fs::is_directory(APath))
    for (const auto& LEntry : fs::recursive_directory_iterator(APath)) LChown(LEntry.path());
}

namespace {

// Runs ABody in a forked child once ASetUp, run there first, has returned "" (what went wrong
// otherwise), and returns ABody's result; throws when the child failed.
std::string RunInAChild(const std::function<std::string()>& ASetUp, const std::function<std::string()>& ABody) {
  int LPipe[2];
  if (::pipe(LPipe) != 0) Fail("pipe");
  pid_t LChild = ::fork();
  if (LChild < 0) Fail("fork");
  // The child leaves only through _exit, so it neither runs the parent's exit handlers nor flushes
  // copied stdio buffers a second time. Status 0 means that the result was written, 2 that the
  // set-up failed and 3 that writing failed.
  if (LChild == 0) {
    ::close(LPipe[0]);
    if (const std::string LError = ASetUp(); !LError.empty()) {
      WriteAll(LPipe[1], LError);
      ::_exit(2);
    }
    std::string LResult;
    try {
      LResult = ABody();
    } catch (const std::exception& E) {
      LResult = std::string("exception: ") + E.what();
    }
    ::_exit(WriteAll(LPipe[1], LResult) ? 0 : 3);
  }
  ::close(LPipe[1]);
  // The pipe is drained before waiting: a child whose result exceeds the pipe's capacity blocks
  // until someone reads. The loop ends at end of file, which comes only because the parent has
  // closed its own write end.
  std::string LResult;
  char LBuffer[4096];
  for (;;) {
    ssize_t LCount = ::read(LPipe[0], LBuffer, sizeof LBuffer);
    if (LCount < 0 && errno == EINTR) continue;
    if (LCount <= 0) break;
    LResult.append(LBuffer, static_cast<size_t>(LCount));
  }
  ::close(LPipe[0]);
  int LStatus = 0;
  while (::waitpid(LChild, &LStatus, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal counts as failed too. An exception caught from ABody does not: its
  // text arrives with status 0.
  if (!WIFEXITED(LStatus) || WEXITSTATUS(LStatus) != 0) throw std::runtime_error("child failed: " + LResult);
  return LResult;
}

}  // namespace

std::string RunAsUser(unsigned AUser, unsigned AGroup, const std::vector<unsigned>& AGroups,
                      const std::function<std::string()>& ABody) {
  if (::geteuid() != 0) throw std::runtime_error("changing the user needs root");
  return RunInAChild(
      [&]() -> std::string {
        const std::vector<gid_t> LGroups(AGroups.begin(), AGroups.end());
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (::setgroups(LGroups.size(), LGroups.data()) != 0 || ::setgid(AGroup) != 0 || ::setuid(AUser) != 0)
          return "cannot change the user";
        return "";
      },
      ABody);
}

std::string RunWithAMountTableOfItsOwn(const std::function<std::string()>& ABody) {
  return RunInAChild(
      []() -> std::string {
        // The first form needs privilege, the second gets it from a new user namespace. If both
        // fail, the set-up stops here, so that the unmounting below never touches the shared
        // table.
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "";
        // A copy of a shared mount would still receive the mounts made in its peers.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
          return "the mounts could not be made private: " + std::string(std::strerror(errno));
        // The copies of what other tests mounted in their folders came along, and the kernel
        // would take them from this table when those tests remove their folders: they go now.
        std::error_code LError;
        const std::string LTests = fs::canonical(TemporaryBase(), LError).string() + "/" + TemporaryPrefix;
        std::vector<std::string> LOthers;
        std::ifstream LTable("/proc/self/mountinfo");
        for (std::string LLine; std::getline(LTable, LLine);) {
          // The fifth field is the mount point, with blanks and backslashes as octal escapes.
          std::istringstream LFields(LLine);
          std::string LField, LPoint;
          // Stops after five fields, leaving the fifth in LPoint.
          for (int LIndex = 0; LIndex < 5 && LFields >> LField; ++LIndex) LPoint = LField;
          std::string LPath;
          for (size_t LAt = 0; LAt < LPoint.size(); ++LAt)
            if (LPoint[LAt] == '\\' && LAt + 3 < LPoint.size()) {
              // For "\040" the digits "040" read as octal give 32, a blank; skipping three more
              // characters passes the whole escape.
              LPath += static_cast<char>(std::stoi(LPoint.substr(LAt + 1, 3), nullptr, 8));
              LAt += 3;
            } else {
              LPath += LPoint[LAt];
            }
          if (LPath.rfind(LTests, 0) == 0) LOthers.push_back(LPath);
        }
        // Deepest first; one that went with a mount above it fails, and is gone all the same.
        for (auto LOther = LOthers.rbegin(); LOther != LOthers.rend(); ++LOther) ::umount2(LOther->c_str(), MNT_DETACH);
        return "";
      },
      ABody);
}
#endif
namespace {

// FLock guards both other members. The map is ordered so that the records below one folder lie
// next to each other.
struct THookState {
  std::mutex FLock;
  std::function<void(const std::string&)> FHook;
  // Path to the size and hash of what WriteFile last wrote there.
  std::map<std::string, std::pair<size_t, size_t>> FWritten;
};

THookState& HookState() {
  static THookState LState;
  return LState;
}

// Works on the text alone: "a/./b" and "a/x/../b" both become "a/b", but links are not resolved
// and a relative path stays distinct from its absolute form.
std::string Normal(const std::string& APath) {
  return fs::path(APath).lexically_normal().string();
}

std::pair<size_t, size_t> Fingerprint(const std::string& AContents) {
  return {AContents.size(), std::hash<std::string>{}(AContents)};
}

void RunTempFolderRemovalHook(const std::string& APath) {
  std::function<void(const std::string&)> LHook;
  {
    std::lock_guard LGuard(HookState().FLock);
    // The hook is copied under the lock and called without it, since it may call
    // HoldsWhatWriteFileWrote or WriteFile, which take the same non-recursive mutex.
    LHook = HookState().FHook;
  }
  try {
    if (LHook) LHook(APath);
  } catch (const std::exception& E) {
    ADD_FAILURE() << "checking the temporary folder " << APath << " failed: " << E.what();
  }
  // A later folder may get the same name.
  const std::string LPrefix = Normal(APath) + "/";
  // The slash ending LPrefix keeps the records of a sibling: "/tmp/a/" does not match "/tmp/ab/f".
  std::lock_guard LGuard(HookState().FLock);
  auto& LWritten = HookState().FWritten;
  for (auto LIt = LWritten.lower_bound(LPrefix); LIt != LWritten.end() && LIt->first.starts_with(LPrefix);)
    LIt = LWritten.erase(LIt);
}

void RecordWrite(const std::string& APath, const std::string& AContents) {
  std::lock_guard LGuard(HookState().FLock);
  HookState().FWritten[Normal(APath)] = Fingerprint(AContents);
}

}  // namespace

void SetTempFolderRemovalHook(std::function<void(const std::string& APath)> AHook) {
  std::lock_guard LGuard(HookState().FLock);
  HookState().FHook = std::move(AHook);
}

bool HoldsWhatWriteFileWrote(const std::string& APath) {
  std::pair<size_t, size_t> LWritten;
  {
    std::lock_guard LGuard(HookState().FLock);
    auto LIt = HookState().FWritten.find(Normal(APath));
    if (LIt == HookState().FWritten.end()) return false;
    LWritten = LIt->second;
  }
  std::error_code LError;
  // The size is compared first, which spares reading a file that already differs; a file that is
  // gone ends here as well.
  if (fs::file_size(APath, LError) != LWritten.first || LError) return false;
  return Fingerprint(ReadFile(APath)) == LWritten;
}

#ifndef _WIN32
std::string ResultInAnotherProcess(const std::function<std::string()>& ABody) {
  try {
    // The empty set-up result means success, so ABody runs at once. The catch also covers a failed
    // pipe or fork, because std::system_error derives from std::runtime_error; a caller cannot
    // tell failure from a body that returned "".
    return RunInAChild([] { return std::string(); }, ABody);
  } catch (const std::runtime_error&) {
    return "";
  }
}
#endif

}  // namespace TestSupport
