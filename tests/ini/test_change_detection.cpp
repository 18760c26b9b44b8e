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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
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

// The ways in which another program puts ABytes into the file APath.
struct TChange {
  const char* Name;
  std::function<bool(const std::string& APath, const std::string& ABytes)> Make;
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
  for (int LRound = 1; LRound <= Rounds; ++LRound) {
    ASSERT_TRUE(Changes[1].Make(LSecond, Bytes(LRound, 0)));  // in place, the same size
    ASSERT_EQ(LStore->ReadInteger("S", "a", -1), LRound) << "round " << LRound;
  }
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
  for (int LRound = 2; LRound <= Rounds; ++LRound) {
    ASSERT_TRUE(Changes[1].Make(LSource, Bytes(LRound, 0)));  // in place, the same size
    ASSERT_EQ(LStore->ReadInteger("S", "a", -1), LRound) << "round " << LRound;
  }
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

// Runs ABody in another process with a mount table of its own, which no mount or unmount by
// another process reaches (other tests mount file systems, and the watch rightly takes any change
// of the table for a possible change of the file), and returns what ABody returns. An
// unprivileged process makes the table in a user namespace of its own; where neither is allowed,
// ABody runs with the table that it shares with the others.
std::string WithAMountTableOfItsOwn(const std::function<std::string()>& ABody) {
  int LPipe[2];
  if (::pipe(LPipe) != 0) return "pipe failed";
  const pid_t LChild = ::fork();
  if (LChild < 0) return "fork failed";
  if (LChild == 0) {
    ::close(LPipe[0]);
    std::string LResult;
    const bool LOwnTable = ::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
    // A copy of a shared mount would still receive the mounts made in its peers.
    if (LOwnTable && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      LResult = "the mounts could not be made private: " + std::string(std::strerror(errno));
    } else {
      try {
        LResult = ABody();
      } catch (const std::exception& E) {
        LResult = std::string("exception: ") + E.what();
      }
    }
    const bool LSent = WriteAllTo(LPipe[1], LResult);
    ::_exit(LSent ? 0 : 1);
  }
  ::close(LPipe[1]);
  std::string LResult;
  char LBuffer[512];
  for (ssize_t LCount; (LCount = ::read(LPipe[0], LBuffer, sizeof LBuffer)) != 0;) {
    if (LCount > 0)
      LResult.append(LBuffer, static_cast<size_t>(LCount));
    else if (errno != EINTR)
      break;
  }
  ::close(LPipe[0]);
  int LStatus = 0;
  if (::waitpid(LChild, &LStatus, 0) != LChild || !WIFEXITED(LStatus) || WEXITSTATUS(LStatus) != 0)
    return "the other process failed: " + LResult;
  return LResult;
}

// How often the file's bytes are read: never again while the file is unchanged or changed only by
// the store itself, where the watch works; at every operation where it falls back.
TEST_P(WatchModes, TheFileIsReadOnlyWhenItMayHaveChanged) {
  WriteFile(FFile, "[S]\na=1\n");
  const bool LFallingBack = GetParam() == TWatchMode::FallingBack;
  const std::string LSeen = WithAMountTableOfItsOwn([&] {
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
using TInotifyWatches = std::map<int, std::vector<std::string>>;

TInotifyWatches InotifyWatches() {
  TInotifyWatches LInstances;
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

// The watches of the one instance that ANow holds and ABefore did not; none where there is not
// exactly one. The instances inherited from the parent are no guide by their number or place: a
// child's first store closes those of the parent's stores, and may get the number of one.
std::vector<std::string> NewInstance(const TInotifyWatches& ABefore, const TInotifyWatches& ANow) {
  std::vector<std::vector<std::string>> LNew;
  for (const auto& [LFd, LWatches] : ANow)
    if (const auto LOld = ABefore.find(LFd); LOld == ABefore.end() || LOld->second != LWatches)
      LNew.push_back(LWatches);
  return LNew.size() == 1 ? LNew[0] : std::vector<std::string>();
}

// Once a watch has ended, closing its instance waits for the kernel to retire it, at the store's
// end or the program's exit: the store's own saves, and a move to a file in another folder, must
// end none of the watches that it made.
TEST(WatchLife, TheStoresOwnSavesEndNoWatch) {
  TTempFolder LFolder;
  ASSERT_EQ(::mkdir(LFolder.File("other").c_str(), 0755), 0);
  const std::string LFile = LFolder.File("own.ini");
  const std::string LOther = LFolder.File("other/own.ini");
  EXPECT_TRUE(InAnotherProcess([&] {
    const TInotifyWatches LBefore = InotifyWatches();
    if (!ProfileFile::WriteString("S", "a", "0", LFile).Succeeded()) return false;
    const std::vector<std::string> LArmed = NewInstance(LBefore, InotifyWatches());
    if (LArmed.empty()) return false;
    for (int LRound = 1; LRound <= 5; ++LRound) {
      if (!ProfileFile::WriteString("S", "a", std::to_string(LRound), LFile).Succeeded()) return false;
      if (ProfileFile::ReadString("S", "a", "", LFile).Value != std::to_string(LRound)) return false;
    }
    if (!ProfileFile::WriteString("S", "a", "x", LOther).Succeeded()) return false;
    // Every watch of the new instance is still there, each on the inode it was made for.
    const TInotifyWatches LAfter = InotifyWatches();
    for (const std::string& LWatch : LArmed) {
      bool LKept = false;
      for (const auto& [LFd, LInstance] : LAfter)
        for (const std::string& LNow : LInstance) LKept |= LNow == LWatch;
      if (!LKept) return false;
    }
    return true;
  }));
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
  const std::string LSeen = WithAMountTableOfItsOwn([&]() -> std::string {
    TFileLock LLock;
    if (LLock.Lock(LFile, TFileLock::TMode::Shared, false) != 0) return "no lock";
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
