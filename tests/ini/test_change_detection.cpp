// The INI store keeps the file's bytes between operations: every operation must still see what
// another process did to the file just before it, however the file was changed, also with the
// same size and within the file system's timestamp granularity; where the watch must fall back,
// just the same. And an unchanged file, or one that only this store changed, is not read again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "SystemCallFaults.h"
#include "TestSupport.h"
#include "uFileWatch.h"
#include "uINIConfigurator.h"
#include "uProfileFile.h"

using namespace Configurator::Detail;

namespace {

using namespace TestSupport;

constexpr int Rounds = 200;

// Runs ABody in another process and waits for it; its exit status tells whether it succeeded.
bool InAnotherProcess(const std::function<bool()>& ABody) {
  const pid_t LChild = ::fork();
  if (LChild < 0) return false;
  if (LChild == 0) ::_exit(ABody() ? 0 : 1);
  int LStatus = 0;
  return ::waitpid(LChild, &LStatus, 0) == LChild && WIFEXITED(LStatus) && WEXITSTATUS(LStatus) == 0;
}

// The same in a child that the C library knows nothing of (a raw clone, as some runtimes and
// sandboxes make): no atfork handler runs in it. ABody must not start threads.
bool InARawChild(const std::function<bool()>& ABody) {
  const long LChild = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (LChild < 0) return false;
  if (LChild == 0) ::syscall(SYS_exit_group, ABody() ? 0 : 1);
  int LStatus = 0;
  return ::waitpid(static_cast<pid_t>(LChild), &LStatus, 0) == LChild && WIFEXITED(LStatus) &&
         WEXITSTATUS(LStatus) == 0;
}

bool WriteAllTo(int AFd, const std::string& ABytes) {
  return ::write(AFd, ABytes.data(), ABytes.size()) == static_cast<ssize_t>(ABytes.size());
}

bool WriteNew(const std::string& APath, const std::string& ABytes, int AFlags) {
  const int LFd = ::open(APath.c_str(), O_WRONLY | AFlags, 0644);
  if (LFd < 0) return false;
  const bool LWritten = WriteAllTo(LFd, ABytes);
  return ::close(LFd) == 0 && LWritten;
}

std::string FolderOf(const std::string& APath) {
  return APath.substr(0, APath.rfind('/'));
}

// Writes ABytes over what the open file AFd holds, in place.
bool Overwrite(int AFd, const std::string& ABytes) {
  return ::pwrite(AFd, ABytes.data(), ABytes.size(), 0) == static_cast<ssize_t>(ABytes.size()) &&
         ::ftruncate(AFd, static_cast<off_t>(ABytes.size())) == 0;
}

// Makes the kernel forget the names of files that nothing holds open, as it does under memory
// pressure or after a restart of a file server: a file then reached through its handle has no
// name, and so no folder, that its events could go to.
bool ForgetNames() {
  const int LFd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  const bool LDropped = LFd >= 0 && ::write(LFd, "2", 1) == 1;
  if (LFd >= 0) ::close(LFd);
  return LDropped;
}

// A file handle with room for the longest one.
class THandle {
public:
  THandle() { Head()->handle_bytes = MAX_HANDLE_SZ; }
  struct file_handle* Head() {
    return reinterpret_cast<struct file_handle*>(FSpace);
  }
  bool Of(const std::string& APath) {
    int LMountId = 0;
    return ::name_to_handle_at(AT_FDCWD, APath.c_str(), Head(), &LMountId, 0) == 0;
  }

private:
  alignas(struct file_handle) unsigned char FSpace[sizeof(struct file_handle) + MAX_HANDLE_SZ] = {};
};

// Writes ABytes into the file APath as the kernel's NFS server writes for a client: through the
// file's handle, which names no folder.
bool WriteThroughAHandle(const std::string& APath, const std::string& ABytes) {
  THandle LHandle;
  if (!LHandle.Of(APath)) return false;
  const int LMount = ::open(FolderOf(APath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int LFd = LMount >= 0 && ForgetNames() ? ::open_by_handle_at(LMount, LHandle.Head(), O_WRONLY) : -1;
  const bool LWritten = LFd >= 0 && Overwrite(LFd, ABytes);
  if (LFd >= 0) ::close(LFd);
  if (LMount >= 0) ::close(LMount);
  return LWritten;
}

// Why this system will not let a test write through a file handle; empty when it will.
std::string HandleWritesRefused(const std::string& APath) {
  const int LCaches = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (LCaches < 0) return std::string("the kernel will not drop its caches here: ") + std::strerror(errno);
  ::close(LCaches);
  THandle LHandle;
  if (!LHandle.Of(APath)) return std::string("the file system gives no file handles: ") + std::strerror(errno);
  const int LMount = ::open(FolderOf(APath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int LFd = LMount >= 0 ? ::open_by_handle_at(LMount, LHandle.Head(), O_RDONLY) : -1;
  const std::string LWhy = LFd < 0 ? std::string("open_by_handle_at is refused: ") + std::strerror(errno) : "";
  if (LFd >= 0) ::close(LFd);
  if (LMount >= 0) ::close(LMount);
  return LWhy;
}

// The ways in which another program puts ABytes into the file APath. Refused tells why this system
// does not allow a way, where it may not.
struct TChange {
  const char* Name;
  std::function<bool(const std::string& APath, const std::string& ABytes)> Make;
  std::function<std::string(const std::string& APath)> Refused = nullptr;
};

const TChange Changes[] = {
    {"RenameOver",
     [](const std::string& APath, const std::string& ABytes) {
       const std::string LTemporary = FolderOf(APath) + "/other-program.tmp";
       return InAnotherProcess([&] {
         return WriteNew(LTemporary, ABytes, O_CREAT | O_TRUNC) && ::rename(LTemporary.c_str(), APath.c_str()) == 0;
       });
     }},
    {"InPlace",
     [](const std::string& APath, const std::string& ABytes) {
       return InAnotherProcess([&] {
         const int LFd = ::open(APath.c_str(), O_WRONLY);
         const bool LWritten =
             LFd >= 0 && ::pwrite(LFd, ABytes.data(), ABytes.size(), 0) == static_cast<ssize_t>(ABytes.size());
         return LFd >= 0 && ::close(LFd) == 0 && LWritten;
       });
     }},
    {"TruncateAndWrite",
     [](const std::string& APath, const std::string& ABytes) {
       return InAnotherProcess([&] { return WriteNew(APath, ABytes, O_TRUNC); });
     }},
    {"DeleteAndCreate",
     [](const std::string& APath, const std::string& ABytes) {
       return InAnotherProcess(
           [&] { return ::unlink(APath.c_str()) == 0 && WriteNew(APath, ABytes, O_CREAT | O_EXCL); });
     }},
    // A program of its own: the shell's redirection truncates and writes.
    {"ShellRedirection",
     [](const std::string& APath, const std::string& ABytes) {
       return InAnotherProcess([&] {
         ::execl("/bin/sh", "sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", ABytes.c_str(), APath.c_str(),
                 static_cast<char*>(nullptr));
         return false;
       });
     }},
    // The folder that holds the file is moved away, and a new one with a new file takes its name.
    {"FolderReplaced",
     [](const std::string& APath, const std::string& ABytes) {
       static int LGeneration = 0;
       const std::string LFolder = FolderOf(APath);
       const std::string LAway = LFolder + "-old" + std::to_string(++LGeneration);
       return InAnotherProcess([&] {
         return ::rename(LFolder.c_str(), LAway.c_str()) == 0 && ::mkdir(LFolder.c_str(), 0755) == 0 &&
                WriteNew(APath, ABytes, O_CREAT | O_EXCL);
       });
     }},
    // A folder further up is moved away, and a new one with the file's folder and a new file
    // takes its name: nothing happens to the file's own folder.
    {"AncestorReplaced",
     [](const std::string& APath, const std::string& ABytes) {
       static int LGeneration = 0;
       const std::string LAncestor = FolderOf(FolderOf(APath));
       const std::string LAway = LAncestor + "-old" + std::to_string(++LGeneration);
       return InAnotherProcess([&] {
         return ::rename(LAncestor.c_str(), LAway.c_str()) == 0 && ::mkdir(LAncestor.c_str(), 0755) == 0 &&
                ::mkdir(FolderOf(APath).c_str(), 0755) == 0 && WriteNew(APath, ABytes, O_CREAT | O_EXCL);
       });
     }},
    // Another process of this library: it replaces the file by a rename of its own temporary file,
    // and it starts from what this process kept, inherited through fork.
    {"AnotherStoreOfTheLibrary",
     [](const std::string& APath, const std::string& ABytes) {
       return InAnotherProcess([&] {
         const size_t LEquals = ABytes.find("a=");
         const std::string LValue = ABytes.substr(LEquals + 2, ABytes.find('\n', LEquals) - LEquals - 2);
         return ProfileFile::WriteString("S", "a", LValue, APath).Succeeded();
       });
     }},
    // Another program's change, which a child that the C library did not make (no atfork handler
    // ran) reads through the store it inherited before this process does: the child must not take
    // the events of the watch that it inherited, which are this process's.
    {"ReadFirstByARawChild",
     [](const std::string& APath, const std::string& ABytes) {
       const std::string LTemporary = FolderOf(APath) + "/other-program.tmp";
       const size_t LEquals = ABytes.find("a=");
       const std::string LValue = ABytes.substr(LEquals + 2, ABytes.find('\n', LEquals) - LEquals - 2);
       return InAnotherProcess([&] {
                return WriteNew(LTemporary, ABytes, O_CREAT | O_TRUNC) &&
                       ::rename(LTemporary.c_str(), APath.c_str()) == 0;
              }) &&
              InARawChild([&] { return ProfileFile::ReadString("S", "a", "", APath).Value == LValue; });
     }},
    {"ThroughAFileHandle",
     [](const std::string& APath, const std::string& ABytes) {
       return InAnotherProcess([&] { return WriteThroughAHandle(APath, ABytes); });
     },
     HandleWritesRefused},
    // A second name made in another folder after the store read the file, written through and
    // removed again: the file's folder sees none of it.
    {"ThroughASecondNameElsewhere",
     [](const std::string& APath, const std::string& ABytes) {
       const std::string LSecond = FolderOf(FolderOf(APath)) + "/second-name";
       return InAnotherProcess([&] {
         if (::link(APath.c_str(), LSecond.c_str()) != 0) return false;
         const int LFd = ::open(LSecond.c_str(), O_WRONLY | O_CLOEXEC);
         const bool LWritten = LFd >= 0 && Overwrite(LFd, ABytes);
         if (LFd >= 0) ::close(LFd);
         return ::unlink(LSecond.c_str()) == 0 && LWritten;
       });
     }},
};

enum class TWatchMode { Watching, FallingBack };

void PrintTo(const TChange& AChange, std::ostream* AStream) {
  *AStream << AChange.Name;
}
void PrintTo(TWatchMode AMode, std::ostream* AStream) {
  *AStream << (AMode == TWatchMode::Watching ? "watching" : "falling back");
}

std::string Bytes(int A, int B) {
  char LText[64];
  std::snprintf(LText, sizeof LText, "[S]\na=%04d\nb=%04d\n", A, B);
  return LText;
}

using TParam = std::tuple<TWatchMode, TChange>;

// A store on a file in a folder of its own (so that the folder itself can be replaced), on a
// file system where the watch works or, through the test hook, where it must fall back.
class ChangeDetection : public ::testing::TestWithParam<TParam> {
protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(FFolder.File("top").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(FFolder.File("top/app").c_str(), 0755), 0);
    TFileWatch::ForceFallbackForTests(std::get<0>(GetParam()) == TWatchMode::FallingBack);
  }
  void TearDown() override { TFileWatch::ForceFallbackForTests(false); }

  TTempFolder FFolder;
  const std::string FModule = FFolder.File("top/app/demo");
  const std::string FFile = FFolder.File("top/app/demo.config");
};

TEST_P(ChangeDetection, TheNextOperationSeesEveryChangeOfAnotherProcess) {
  const TChange& LChange = std::get<1>(GetParam());
  WriteFile(FFile, Bytes(0, 0));
  if (const std::string LWhy = LChange.Refused ? LChange.Refused(FFile) : ""; !LWhy.empty()) GTEST_SKIP() << LWhy;
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', FModule));
  ASSERT_EQ(LStore->ReadString("S", "a", ""), "0000");
  int LB = 0;
  for (int LRound = 1; LRound <= Rounds; ++LRound) {
    SCOPED_TRACE("round " + std::to_string(LRound));
    // A read sees the change: the same size, and at once.
    ASSERT_TRUE(LChange.Make(FFile, Bytes(LRound, LB)));
    ASSERT_EQ(LStore->ReadString("S", "a", ""), Bytes(LRound, LB).substr(6, 4));
    // A change works on the bytes as they are now, not as they were.
    ASSERT_TRUE(LChange.Make(FFile, Bytes(5000 + LRound, LB)));
    LB = 2000 + LRound;
    LStore->WriteInteger("S", "b", LB);
    ASSERT_EQ(ReadFile(FFile), Bytes(5000 + LRound, LB));
    // And after its own change, the store still reads what the file holds.
    ASSERT_EQ(LStore->ReadInteger("S", "a", -1), 5000 + LRound);
  }
}

// Reads of a file that nothing changed take the kept bytes and their index without the file's
// lock; the first read after another process's change must still see it.
TEST_P(ChangeDetection, QuietReadsDoNotHideTheNextChange) {
  const TChange& LChange = std::get<1>(GetParam());
  WriteFile(FFile, Bytes(0, 0));
  if (const std::string LWhy = LChange.Refused ? LChange.Refused(FFile) : ""; !LWhy.empty()) GTEST_SKIP() << LWhy;
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', FModule));
  for (int LRound = 1; LRound <= Rounds; ++LRound) {
    SCOPED_TRACE("round " + std::to_string(LRound));
    for (int LRead = 0; LRead < 3; ++LRead) ASSERT_EQ(LStore->ReadInteger("S", "a", -1), LRound - 1);
    ASSERT_TRUE(LChange.Make(FFile, Bytes(LRound, LRound)));
    ASSERT_EQ(LStore->ReadInteger("S", "a", -1), LRound);
  }
}

std::string ChangeName(const ::testing::TestParamInfo<TParam>& AInfo) {
  return std::string(std::get<0>(AInfo.param) == TWatchMode::Watching ? "Watching_" : "FallingBack_") +
         std::get<1>(AInfo.param).Name;
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ChangeDetection,
                         ::testing::Combine(::testing::Values(TWatchMode::Watching, TWatchMode::FallingBack),
                                            ::testing::ValuesIn(Changes)),
                         ChangeName);

class WatchModes : public ::testing::TestWithParam<TWatchMode> {
protected:
  void SetUp() override { TFileWatch::ForceFallbackForTests(GetParam() == TWatchMode::FallingBack); }
  void TearDown() override { TFileWatch::ForceFallbackForTests(false); }

  TTempFolder FFolder;
  const std::string FModule = FFolder.File("demo");
  const std::string FFile = FFolder.File("demo.config");
};

// Rewrites the file in place through APath, the same size each round, from round AFirst on: the
// next read of the store sees each value.
void ExpectEveryRewriteThroughSeen(TConfigurator& AStore, const std::string& APath, int AFirst) {
  for (int LRound = AFirst; LRound <= Rounds; ++LRound) {
    ASSERT_TRUE(Changes[1].Make(APath, Bytes(LRound, 0)));
    ASSERT_EQ(AStore.ReadInteger("S", "a", -1), LRound) << "round " << LRound;
  }
}

// A file that another process makes unreadable fails the next read, and reads again once it may
// be read; as root the mode bits would not bind.
TEST_P(WatchModes, AFileMadeUnreadableFailsTheNextRead) {
  WriteFile(FFile, "[S]\na=0000\n");
  HandToUnprivilegedUser(FFolder.Path());
  const std::string LResult = RunUnprivileged([&]() -> std::string {
    TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', FModule));
    if (LStore->ReadString("S", "a", "") != "0000") return "not read at first";
    for (int LRound = 1; LRound <= Rounds; ++LRound) {
      const std::string LRoundText = "round " + std::to_string(LRound) + ": ";
      if (!InAnotherProcess([&] { return ::chmod(FFile.c_str(), 0) == 0; })) return LRoundText + "chmod failed";
      try {
        LStore->ReadString("S", "a", "");
        return LRoundText + "a read of the unreadable file succeeded";
      } catch (const EConfiguratorException& E) {
        if (std::string(E.what()).find("Permission denied") == std::string::npos) return LRoundText + E.what();
      }
      char LValue[8];
      std::snprintf(LValue, sizeof LValue, "%04d", LRound);
      if (!InAnotherProcess([&] {
            return ::chmod(FFile.c_str(), 0644) == 0 &&
                   WriteNew(FFile, "[S]\na=" + std::string(LValue) + "\n", O_TRUNC);
          }))
        return LRoundText + "rewrite failed";
      if (LStore->ReadString("S", "a", "") != LValue) return LRoundText + "the new value was not read";
    }
    return "every change seen";
  });
  EXPECT_EQ(LResult, "every change seen");
}

// The file is a link to a file in another folder: a change there is seen too.
TEST_P(WatchModes, AChangeBehindASymbolicLinkIsSeen) {
  ASSERT_EQ(::mkdir(FFolder.File("real").c_str(), 0755), 0);
  const std::string LTarget = FFolder.File("real/target.ini");
  WriteFile(LTarget, "[S]\na=0000\n");
  ASSERT_EQ(::symlink("real/target.ini", FFile.c_str()), 0);
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', FModule));
  ASSERT_EQ(LStore->ReadString("S", "a", ""), "0000");
  for (int LRound = 1; LRound <= Rounds; ++LRound) {
    char LBytes[32];
    std::snprintf(LBytes, sizeof LBytes, "[S]\na=%04d\n", LRound);
    // Alternately in place and by a rename in the target's folder.
    ASSERT_TRUE(LRound % 2 ? Changes[1].Make(LTarget, LBytes) : Changes[0].Make(LTarget, LBytes));
    ASSERT_EQ(LStore->ReadInteger("S", "a", -1), LRound) << "round " << LRound;
  }
}

// A file with a second name in another folder: writes through that name raise no event on the
// file's folder, and every read still sees them.
TEST_P(WatchModes, WritesThroughASecondNameElsewhereAreSeen) {
  ASSERT_EQ(::mkdir(FFolder.File("elsewhere").c_str(), 0755), 0);
  const std::string LSecond = FFolder.File("elsewhere/second.ini");
  WriteFile(FFile, Bytes(0, 0));
  ASSERT_EQ(::link(FFile.c_str(), LSecond.c_str()), 0);
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', FModule));
  ASSERT_EQ(LStore->ReadInteger("S", "a", -1), 0);
  ExpectEveryRewriteThroughSeen(*LStore, LSecond, 1);
}

// A folder mounted over the file's folder, and unmounted again, changes what the path names
// without any event on the file or its folders: each is seen by the next read.
TEST_P(WatchModes, AMountOverTheFoldersIsSeen) {
  const std::string LApp = FFolder.File("app");
  const std::string LOther = FFolder.File("other");
  ASSERT_EQ(::mkdir(LApp.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(LOther.c_str(), 0755), 0);
  WriteFile(LApp + "/demo.config", Bytes(1, 0));
  WriteFile(LOther + "/demo.config", Bytes(2, 0));
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', LApp + "/demo"));
  ASSERT_EQ(LStore->ReadInteger("S", "a", -1), 1);
  // Unmounted on every way out, so that the temporary folder can go.
  struct TMount {
    const std::string& Target;
    bool Mounted = false;
    ~TMount() {
      if (Mounted) ::umount2(Target.c_str(), MNT_DETACH);
    }
  } LMount{LApp};
  for (int LRound = 1; LRound <= 20; ++LRound) {
    SCOPED_TRACE("round " + std::to_string(LRound));
    if (::mount(LOther.c_str(), LApp.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      ASSERT_EQ(errno, EPERM) << "mount failed";
      GTEST_SKIP() << "this process may not mount";
    }
    LMount.Mounted = true;
    ASSERT_EQ(LStore->ReadInteger("S", "a", -1), 2);
    ASSERT_EQ(LStore->ReadInteger("S", "a", -1), 2);
    ASSERT_EQ(::umount2(LApp.c_str(), 0), 0);
    LMount.Mounted = false;
    ASSERT_EQ(LStore->ReadInteger("S", "a", -1), 1);
    ASSERT_EQ(LStore->ReadInteger("S", "a", -1), 1);
  }
}

// A process that moves to a mount namespace of its own (as a sandbox does) and mounts over the
// file's folder there, or that moves to another root, resolves the file's name anew: its next read
// sees the file that the name names there, of which the mount table that it watched in its old
// namespace tells nothing. A process without privileges can do the same in a user namespace of
// its own, while it has one thread.
TEST_P(WatchModes, AMoveToAnotherNamespaceOrRootIsSeen) {
  const std::string LApp = FFolder.File("app");
  const std::string LOther = FFolder.File("other");
  const std::string LJail = FFolder.File("jail");
  ASSERT_EQ(::mkdir(LApp.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(LOther.c_str(), 0755), 0);
  WriteFile(LApp + "/demo.config", Bytes(1, 0));
  WriteFile(LOther + "/demo.config", Bytes(2, 0));
  // The same path within the other root, down from its own "/".
  std::error_code LError;
  std::filesystem::create_directories(LJail + LApp, LError);
  ASSERT_FALSE(LError) << LError.message();
  WriteFile(LJail + LApp + "/demo.config", Bytes(2, 0));
  // Moves the calling process to a mount namespace of its own (and a user namespace, for one
  // without privileges) the first time, then mounts over the file's folder where AMount and
  // unmounts where not.
  auto LMoveAndMount = [&](int ANamespaces, bool AMount) -> std::string {
    static bool LMoved = false;
    if (!LMoved) {
      if (::unshare(ANamespaces) != 0) return std::string("refused: unshare: ") + std::strerror(errno);
      // What is mounted from here on stays in the new namespace.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mount --make-rprivate: ") + std::strerror(errno);
      LMoved = true;
    }
    if (AMount)
      return ::mount(LOther.c_str(), LApp.c_str(), nullptr, MS_BIND, nullptr) == 0
                 ? ""
                 : std::string("mount: ") + std::strerror(errno);
    return ::umount2(LApp.c_str(), 0) == 0 ? "" : std::string("umount: ") + std::strerror(errno);
  };
  struct TCase {
    const char* Name;
    // Moves this process, and mounts over the file's folder where AMount (and unmounts where not);
    // "refused: ..." where the system does not allow it.
    std::function<std::string(bool AMount)> Move;
    int Rounds;
    bool Unprivileged;
  };
  const TCase LCases[] = {
      {"a mount namespace of its own", [&](bool AMount) { return LMoveAndMount(CLONE_NEWNS, AMount); }, 20, false},
      {"a user and a mount namespace of its own, without privileges",
       [&](bool AMount) { return LMoveAndMount(CLONE_NEWUSER | CLONE_NEWNS, AMount); }, 20, true},
      {"another root",
       [&](bool) -> std::string {
         if (::chroot(LJail.c_str()) != 0) return std::string("refused: chroot: ") + std::strerror(errno);
         return ::chdir("/") == 0 ? "" : "chdir";
       },
       1, false},
  };
  HandToUnprivilegedUser(FFolder.Path());
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    // In a child of its own, which this process does not follow (and where it gives up root first
    // for a case without privileges).
    const std::string LResult = ResultInAnotherProcess([&]() -> std::string {
      auto LBody = [&]() -> std::string {
        TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', LApp + "/demo"));
        if (LStore->ReadInteger("S", "a", -1) != 1) return "not read at first";
        for (int LRound = 1; LRound <= LCase.Rounds; ++LRound) {
          const std::string LRoundText = "round " + std::to_string(LRound) + ": ";
          if (std::string LFailed = LCase.Move(true); !LFailed.empty())
            return LRound == 1 ? LFailed : LRoundText + LFailed;
          for (int LRead = 0; LRead < 2; ++LRead)
            if (LStore->ReadInteger("S", "a", -1) != 2) return LRoundText + "the file there was not read";
          if (LCase.Rounds == 1) break;
          if (std::string LFailed = LCase.Move(false); !LFailed.empty()) return LRoundText + LFailed;
          for (int LRead = 0; LRead < 2; ++LRead)
            if (LStore->ReadInteger("S", "a", -1) != 1) return LRoundText + "the file after the unmount was not read";
        }
        return "every move seen";
      };
      return LCase.Unprivileged ? RunUnprivileged(LBody) : LBody();
    });
    if (LResult.rfind("refused: ", 0) == 0) {
      // Root may make every move; a system may refuse user namespaces to anyone else.
      if (!LCase.Unprivileged) {
        ASSERT_NE(::geteuid(), 0u) << LResult;
      }
      std::cout << "[   SKIP   ] " << LCase.Name << ": " << LResult << std::endl;
      continue;
    }
    EXPECT_EQ(LResult, "every move seen");
  }
}

// A store on an overlay (a container's root file system, as a rule), on a file that starts in the
// lower layer: each change that another program makes through the overlay is seen, the first one,
// which copies the file up, as well as the later ones. The overlay is mounted in a mount namespace
// of the test's own, so that no other store's watch of the mount table sees it.
TEST_P(WatchModes, ChangesThroughAnOverlayAreSeen) {
  for (const char* LPart : {"lower", "lower/app", "upper", "work", "merged"})
    ASSERT_EQ(::mkdir(FFolder.File(LPart).c_str(), 0755), 0);
  WriteFile(FFolder.File("lower/app/demo.config"), Bytes(0, 0));
  const std::string LMerged = FFolder.File("merged");
  const std::string LOptions =
      "lowerdir=" + FFolder.File("lower") + ",upperdir=" + FFolder.File("upper") + ",workdir=" + FFolder.File("work");
  const std::string LResult = ResultInAnotherProcess([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("refused: unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("mount --make-rprivate: ") + std::strerror(errno);
    if (::mount("overlay", LMerged.c_str(), "overlay", 0, LOptions.c_str()) != 0)
      return std::string(errno == EPERM || errno == ENODEV ? "no overlay here: " : "mount: ") + std::strerror(errno);
    const std::string LFile = LMerged + "/app/demo.config";
    TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', LMerged + "/app/demo"));
    if (LStore->ReadInteger("S", "a", -1) != 0) return "not read at first";
    for (int LRound = 1; LRound <= 40; ++LRound) {
      const std::string LRoundText = "round " + std::to_string(LRound) + ": ";
      // Rename over, in place, truncate and write, delete and create.
      if (!Changes[(LRound - 1) % 4].Make(LFile, Bytes(LRound, LRound))) return LRoundText + "not changed";
      if (LStore->ReadInteger("S", "a", -1) != LRound || LStore->ReadInteger("S", "b", -1) != LRound)
        return LRoundText + "the change was not read";
      LStore->WriteInteger("S", "b", 5000 + LRound);
      if (ReadFile(LFile) != Bytes(LRound, 5000 + LRound)) return LRoundText + "the store's write is not in the file";
    }
    return "every change seen";
  });
  if (LResult.rfind("refused: ", 0) == 0) {
    ASSERT_NE(::geteuid(), 0u) << LResult;
    GTEST_SKIP() << LResult;
  }
  if (LResult.rfind("no overlay here: ", 0) == 0) GTEST_SKIP() << LResult;
  EXPECT_EQ(LResult, "every change seen");
}

// A file mounted over the file's name: its writes through its own name elsewhere raise no event
// on the file's folder, and every read still sees them.
TEST_P(WatchModes, AFileMountedOverTheNameIsSeen) {
  ASSERT_EQ(::mkdir(FFolder.File("elsewhere").c_str(), 0755), 0);
  const std::string LSource = FFolder.File("elsewhere/source.ini");
  WriteFile(FFile, Bytes(0, 0));
  WriteFile(LSource, Bytes(1, 0));
  if (::mount(LSource.c_str(), FFile.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    ASSERT_EQ(errno, EPERM) << "mount failed";
    GTEST_SKIP() << "this process may not mount";
  }
  struct TMount {
    const std::string& Target;
    ~TMount() { ::umount2(Target.c_str(), MNT_DETACH); }
  } LMount{FFile};
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', FModule));
  ASSERT_EQ(LStore->ReadInteger("S", "a", -1), 1);
  ExpectEveryRewriteThroughSeen(*LStore, LSource, 2);
}

// A link on the way to the file (the file's folder, or one further up) that another process
// turns to another folder: nothing happens to either folder, and the next read still sees it.
TEST_P(WatchModes, ALinkOnTheWayTurnedElsewhereIsSeen) {
  struct TCase {
    const char* Name;
    std::string Below;  // the part of the path below the link, down to the file's folder
  };
  for (const TCase& LCase : {TCase{"the file's folder", ""}, TCase{"a folder further up", "/app"}}) {
    SCOPED_TRACE(LCase.Name);
    TTempFolder LFolder;
    const std::string LLink = LFolder.File("linked");
    for (int LSide = 1; LSide <= 2; ++LSide) {
      const std::string LReal = LFolder.File("real" + std::to_string(LSide));
      ASSERT_EQ(::mkdir(LReal.c_str(), 0755), 0);
      if (!LCase.Below.empty()) {
        ASSERT_EQ(::mkdir((LReal + LCase.Below).c_str(), 0755), 0);
      }
      WriteFile(LReal + LCase.Below + "/demo.config", Bytes(LSide, 0));
    }
    ASSERT_EQ(::symlink("real1", LLink.c_str()), 0);
    TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', LLink + LCase.Below + "/demo"));
    ASSERT_EQ(LStore->ReadInteger("S", "a", -1), 1);
    for (int LRound = 1; LRound <= 50; ++LRound) {
      SCOPED_TRACE("round " + std::to_string(LRound));
      const int LSide = LRound % 2 ? 2 : 1;
      ASSERT_TRUE(InAnotherProcess([&] {
        const std::string LNew = LLink + ".new";
        return ::symlink(("real" + std::to_string(LSide)).c_str(), LNew.c_str()) == 0 &&
               ::rename(LNew.c_str(), LLink.c_str()) == 0;
      }));
      ASSERT_EQ(LStore->ReadInteger("S", "a", -1), LSide);
      ASSERT_EQ(LStore->ReadInteger("S", "a", -1), LSide);
    }
  }
}

// With no descriptor to spare for an inotify instance (EMFILE, as when the limit of instances is
// reached), the store reads the file at every operation and sees every change.
TEST(WatchLimits, WithoutRoomForAWatchEveryChangeIsStillSeen) {
  TTempFolder LFolder;
  const std::string LModule = LFolder.File("demo");
  const std::string LFile = LFolder.File("demo.config");
  WriteFile(LFile, Bytes(0, 0));
  EXPECT_TRUE(InAnotherProcess([&] {
    TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', LModule));
    // Every descriptor but one is taken: the lock of an operation gets it, its watch gets none.
    const struct rlimit LFew = {256, 256};
    if (::setrlimit(RLIMIT_NOFILE, &LFew) != 0) return false;
    std::vector<int> LTaken;
    for (int LFd; (LFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) LTaken.push_back(LFd);
    if (LTaken.empty() || errno != EMFILE) return false;
    ::close(LTaken.back());
    LTaken.pop_back();
    for (int LRound = 1; LRound <= Rounds; ++LRound) {
      // The other process needs descriptors of its own.
      const bool LChanged = InAnotherProcess([&] {
        for (int LFd : LTaken) ::close(LFd);
        return WriteNew(LFile, Bytes(LRound, 0), O_TRUNC);
      });
      if (!LChanged || LStore->ReadInteger("S", "a", -1) != LRound) return false;
    }
    return true;
  }));
}

// How often the file's bytes are read: never again while the file is unchanged or changed only by
// the store itself, where the watch works; at every operation where it falls back.
TEST_P(WatchModes, TheFileIsReadOnlyWhenItMayHaveChanged) {
  WriteFile(FFile, "[S]\na=1\n");
  const bool LFallingBack = GetParam() == TWatchMode::FallingBack;
  const std::string LSeen = RunWithAMountTableOfItsOwn([&] {
    TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', FModule));
    if (LStore->ReadInteger("S", "a", 0) != 1) return std::string("not read at first");
    TSystemCallFaults LCalls;
    TSectionList LNoParents;
    LStore->ReadInteger("S", "a", 0);
    LStore->WriteInteger("S", "a", 2);
    LStore->WriteString("T", "b", "x");
    std::ostringstream LText;
    LText << "a=" << LStore->ReadInteger("S", "a", 0) << " b=" << LStore->ReadString("T", "b", "")
          << " T=" << LStore->HasSection(LNoParents, "T");
    int LReads = 0;
    for (const TRecordedCall& LCall : LCalls.Calls())
      LReads += (LCall.Call == TCall::PRead || LCall.Call == TCall::Read) && LCall.File == FFile;
    LText << ", " << LReads << " reads";
    return LText.str();
  });
  // Each of the six operations reads once in the fallback.
  EXPECT_EQ(LSeen, LFallingBack ? "a=2 b=x T=1, 6 reads" : "a=2 b=x T=1, 0 reads");
  EXPECT_EQ(ReadFile(FFile), "[S]\na=2\n[T]\nb=x\n");
}

// What another program does while the store saves, right after the store's rename put the new
// file in place (the folder's flush comes next): seen by the next operation, not taken for the
// store's own change.
std::function<void()> GDuringSave;

int FolderSyncWithAChange(int AFd) {
  if (GDuringSave) {
    const std::function<void()> LChange = std::move(GDuringSave);
    GDuringSave = nullptr;
    LChange();
  }
  return Platform::RealSystemCalls().FSync(AFd);
}

TEST_P(WatchModes, AChangeDuringTheStoresOwnSaveIsSeen) {
  WriteFile(FFile, Bytes(0, 0));
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', FModule));
  ASSERT_EQ(LStore->ReadInteger("S", "a", -1), 0);
  Platform::SystemCalls().FSync = FolderSyncWithAChange;
  for (int LRound = 1; LRound <= Rounds; ++LRound) {
    SCOPED_TRACE("round " + std::to_string(LRound));
    const TChange& LChange = Changes[LRound % 3];  // rename over, in place, truncate and write
    bool LChanged = false;
    GDuringSave = [&] { LChanged = LChange.Make(FFile, Bytes(5000 + LRound, 7000 + LRound)); };
    LStore->WriteInteger("S", "b", 2000 + LRound);
    ASSERT_TRUE(LChanged);
    EXPECT_EQ(LStore->ReadInteger("S", "a", -1), 5000 + LRound);
    EXPECT_EQ(LStore->ReadInteger("S", "b", -1), 7000 + LRound);
  }
  Platform::SystemCalls() = Platform::RealSystemCalls();
  EXPECT_EQ(ReadFile(FFile), Bytes(5000 + Rounds, 7000 + Rounds));
}

INSTANTIATE_TEST_SUITE_P(BothModes, WatchModes, ::testing::Values(TWatchMode::Watching, TWatchMode::FallingBack),
                         [](const ::testing::TestParamInfo<TWatchMode>& AInfo) {
                           return AInfo.param == TWatchMode::Watching ? "Watching" : "FallingBack";
                         });

// The watches of this process's inotify instances, by descriptor, as the kernel lists them.
std::map<int, std::vector<std::string>> InotifyWatches() {
  std::map<int, std::vector<std::string>> LInstances;
  for (int LFd = 0; LFd < 1024; ++LFd) {
    char LLink[64] = {};
    if (::readlink(("/proc/self/fd/" + std::to_string(LFd)).c_str(), LLink, sizeof LLink - 1) < 0 ||
        std::string(LLink) != "anon_inode:inotify")
      continue;
    std::vector<std::string> LWatches;
    std::istringstream LInfo(ReadFile("/proc/self/fdinfo/" + std::to_string(LFd)));
    for (std::string LLine; std::getline(LInfo, LLine);)
      if (LLine.rfind("inotify wd:", 0) == 0) LWatches.push_back(LLine.substr(0, LLine.find(" mask:")));
    LInstances[LFd] = LWatches;
  }
  return LInstances;
}

// The inode as the kernel's list of watches shows it.
std::string InodeText(const std::string& APath) {
  struct stat LStat = {};
  if (::stat(APath.c_str(), &LStat) != 0) return "none";
  char LText[32];
  std::snprintf(LText, sizeof LText, "ino:%llx ", static_cast<unsigned long long>(LStat.st_ino));
  return LText;
}

// Once a watch has ended, closing its instance waits for the kernel to retire it, at the store's
// end or the program's exit: the store's own saves, and a move to a file in another folder, must
// end none of the watches that it made but that of the file that a save replaced, which ends with
// the old file; the new file has its own from then on. The child may hold instances of stores
// that it inherited (and drops them when it uses one): the store's own is the one that watches
// the file.
TEST(WatchLife, TheStoresOwnSavesEndNoWatch) {
  TTempFolder LFolder;
  ASSERT_EQ(::mkdir(LFolder.File("other").c_str(), 0755), 0);
  const std::string LFile = LFolder.File("own.ini");
  const std::string LOther = LFolder.File("other/own.ini");
  EXPECT_EQ(ResultInAnotherProcess([&]() -> std::string {
              if (!ProfileFile::WriteString("S", "a", "0", LFile).Succeeded()) return "not written";
              // The file's first read arms the watch on the file that it finds.
              if (ProfileFile::ReadString("S", "a", "", LFile).Value != "0") return "not read";
              // The instance that watches the file's inode AInode.
              auto LOwnInstance = [](const std::map<int, std::vector<std::string>>& AInstances,
                                     const std::string& AInode) {
                for (const auto& [LFd, LWatches] : AInstances)
                  for (const std::string& LWatch : LWatches)
                    if (LWatch.find(AInode) != std::string::npos) return LFd;
                return -1;
              };
              const std::map<int, std::vector<std::string>> LArmed = InotifyWatches();
              const int LInstance = LOwnInstance(LArmed, InodeText(LFile));
              if (LInstance < 0) return "no instance watches the file";
              std::vector<std::string> LReplaced{InodeText(LFile)};
              for (int LRound = 1; LRound <= 5; ++LRound) {
                if (!ProfileFile::WriteString("S", "a", std::to_string(LRound), LFile).Succeeded())
                  return "not written";
                if (ProfileFile::ReadString("S", "a", "", LFile).Value != std::to_string(LRound)) return "not read";
                LReplaced.push_back(InodeText(LFile));
              }
              const std::string LNow = LReplaced.back();
              LReplaced.pop_back();
              if (!ProfileFile::WriteString("S", "a", "x", LOther).Succeeded()) return "the other not written";
              const std::map<int, std::vector<std::string>> LAfter = InotifyWatches();
              if (LAfter.count(LInstance) == 0) return "the instance was closed";
              const std::vector<std::string>& LKept = LAfter.at(LInstance);
              auto LHeld = [&](const std::string& AWatch) {
                for (const std::string& LWatch : LKept)
                  if (LWatch == AWatch) return true;
                return false;
              };
              for (const std::string& LWatch : LArmed.at(LInstance)) {
                bool LOfAReplacedFile = false;
                for (const std::string& LInode : LReplaced)
                  LOfAReplacedFile |= LWatch.find(LInode) != std::string::npos;
                if (!LOfAReplacedFile && !LHeld(LWatch)) return "ended: " + LWatch;
              }
              return LOwnInstance(LAfter, LNow) == LInstance ? "kept" : "the file's present inode has no watch";
            }),
            "kept");
}

// More events than a few reads take (another program busy in the same folder) leave the file as
// "may have changed" rather than keep the operation reading.
TEST(WatchLife, AFloodOfEventsCountsAsAChange) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("flood.ini");
  WriteFile(LFile, "[S]\na=1\n");
  WriteFile(LFolder.File("one"), "");
  WriteFile(LFolder.File("two"), "");
  // A mount elsewhere would rightly count as a change too.
  const std::string LSeen = RunWithAMountTableOfItsOwn([&]() -> std::string {
    TFileLock LLock;
    if (LLock.Lock(LFile, TFileLock::TMode::Shared, false).Failed()) return "no lock";
    const int LDescriptor = LLock.Descriptor();
    TFileWatch LWatch;
    LWatch.Arm(LFile, LDescriptor);
    if (!LWatch.Watching() || LWatch.MayHaveChanged(LLock)) return "not watching at first";
    const auto LText = [](bool AChanged) { return AChanged ? "changed" : "unchanged"; };
    std::string LSeen;
    // Fewer than the queue holds (16384 by default), so that no overflow tells it instead.
    for (const auto& [LName, LEvents] : {std::pair{"a few", 100}, std::pair{"a flood", 5000}}) {
      // Events of two files in turn: the kernel merges only repeats of the same one.
      for (int LEvent = 0; LEvent < LEvents; ++LEvent)
        if (::chmod(LFolder.File(LEvent % 2 ? "one" : "two").c_str(), 0644) != 0) return "chmod failed";
      LSeen +=
          std::string(LName) + ": " + LText(LWatch.MayHaveChanged(LLock)) + " " + LText(LWatch.MayHaveChangedAt(LFile));
      // Each look drains a bounded part of what is queued; once the flood is drained, the file is
      // watched again.
      int LLooks = 0;
      do LWatch.Arm(LFile, LDescriptor);
      while (!LWatch.Watching() && ++LLooks < 10);
      LSeen += LWatch.Watching() ? ", watched again " : ", not watched again ";
      LSeen += std::string(LText(LWatch.MayHaveChanged(LLock))) + "; ";
    }
    return LSeen;
  });
  EXPECT_EQ(LSeen,
            "a few: unchanged unchanged, watched again unchanged; "
            "a flood: changed changed, watched again unchanged; ");
}

// A change is written from pieces of the old bytes and new text; writes that take only a few
// bytes at a time, across the pieces' borders, must still leave exactly the new bytes.
TEST(ChangeWriting, ShortWritesLeaveExactlyTheNewBytes) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("short.ini");
  WriteFile(LFile, "; head\r\n[A]\r\nx=1\r\n[B]\r\ny=2");
  TSystemCallFaults LFaults;
  LFaults.LimitWrites(3);
  ASSERT_TRUE(ProfileFile::WriteString("A", "x", "a longer value", LFile).Succeeded());
  ASSERT_TRUE(ProfileFile::WriteString("A", "z", "new", LFile).Succeeded());
  ASSERT_TRUE(ProfileFile::WriteString("C", "k", "v", LFile).Succeeded());
  ASSERT_TRUE(ProfileFile::DeleteKey("B", "y", LFile).Succeeded());
  ASSERT_TRUE(ProfileFile::EraseSection("A", LFile).Succeeded());
  EXPECT_EQ(ReadFile(LFile), "; head\r\n[B]\r\n[C]\r\nk=v");
  EXPECT_EQ(ListFolder(LFolder.Path()), std::vector<std::string>{"short.ini"});
}

}  // namespace
