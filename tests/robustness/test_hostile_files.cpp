// What stands under the file's name is not always a file: device nodes, FIFOs (with or without a
// process at their other end), sockets, links that another user planted in a shared sticky
// folder, and files with several hard links. Both stores refuse them with a clear error, at start
// and at every save, never hang, and touch nothing.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "OtherProcesses.h"
#include "RaisedErrors.h"
#include "StoreBackEnds.h"
#include "TestSupport.h"

namespace {

using namespace TestSupport;
using ::testing::HasSubstr;

constexpr uid_t OtherUser = 65534;

struct TNode {
  const char* Name;
  const char* Kind;  // as the error names it
  bool NeedsRoot;
  std::function<void(const std::string&)> Make;
};

void PrintTo(const TNode& ANode, std::ostream* AStream) {
  *AStream << ANode.Name;
}

void MakeFifo(const std::string& APath) {
  if (::mkfifo(APath.c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
}

// A process at the other end of a FIFO, for the life of the object.
class TFifoPeer : public THoldingProcess {
public:
  TFifoPeer(const std::string& APath, int AFlags)
      : THoldingProcess([&] { return ::open(APath.c_str(), AFlags | O_NONBLOCK) >= 0; }, "no peer on the FIFO") {}
};

const TNode Nodes[] = {
    {"CharacterDevice", "a character device", true,
     [](const std::string& APath) {
       if (::mknod(APath.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) throw std::runtime_error("mknod");
     }},
    {"LinkToDevNull", "a character device", false,
     [](const std::string& APath) {
       if (::symlink("/dev/null", APath.c_str()) != 0) throw std::runtime_error("symlink");
     }},
    {"Fifo", "a FIFO", false, MakeFifo},
    {"Socket", "a socket", false,
     [](const std::string& APath) {
       const int LFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un LAddress{};
       LAddress.sun_family = AF_UNIX;
       if (APath.size() >= sizeof LAddress.sun_path) throw std::runtime_error("socket path too long");
       std::copy(APath.begin(), APath.end(), LAddress.sun_path);
       if (::bind(LFd, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress) != 0) throw std::runtime_error("bind");
       ::close(LFd);
     }},
};

// How a FIFO is met: alone, with a reader at its other end, with a writer.
enum class TPeer { None, Reader, Writer };

using TParam = std::tuple<TBackEnd, TNode>;

class NotAFile : public ::testing::TestWithParam<TParam> {
protected:
  const TBackEnd& BackEnd() const { return std::get<0>(GetParam()); }
  const TNode& Node() const { return std::get<1>(GetParam()); }
  std::string Module() const { return FFolder.File("app"); }
  std::string FileName() const { return FFolder.File("app.config"); }
  // Runs AOperation for each way a FIFO can be met (once for the other kinds).
  void ForEachPeer(const std::function<void()>& AOperation) {
    const bool LFifo = std::string(Node().Name) == "Fifo";
    for (TPeer LPeer : {TPeer::None, TPeer::Reader, TPeer::Writer}) {
      if (!LFifo && LPeer != TPeer::None) break;
      std::unique_ptr<TFifoPeer> LOther;
      if (LPeer != TPeer::None)
        LOther = std::make_unique<TFifoPeer>(FileName(), LPeer == TPeer::Reader ? O_RDONLY : O_RDWR);
      SCOPED_TRACE(LPeer == TPeer::None ? "no peer" : LPeer == TPeer::Reader ? "a reader" : "a writer");
      AOperation();
    }
  }
  // Checks, for each way the node can be met, that AOperation is refused with an error that names
  // the path and what stands there, and that the node stays as it was, alone in the folder.
  void ExpectRefusedLeavingTheNode(const std::function<void()>& AOperation) {
    struct stat LBefore;
    ASSERT_EQ(::lstat(FileName().c_str(), &LBefore), 0);
    ForEachPeer([&] {
      const std::string LMessage = RaisedBy(AOperation);
      EXPECT_THAT(LMessage, HasSubstr(FileName()));
      EXPECT_THAT(LMessage, HasSubstr(std::string(Node().Kind) + ", not a regular file"));
    });
    struct stat LAfter;
    ASSERT_EQ(::lstat(FileName().c_str(), &LAfter), 0);
    EXPECT_EQ(LAfter.st_mode, LBefore.st_mode);
    EXPECT_EQ(LAfter.st_ino, LBefore.st_ino);
    EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"app.config"});
  }
  void SetUp() override {
    if (Node().NeedsRoot && ::geteuid() != 0) GTEST_SKIP() << "making a device node needs root (CI runs as root)";
  }

  TTempFolder FFolder;
};

TEST_P(NotAFile, IsRefusedAtStartNamingThePathAndWhatItIs) {
  Node().Make(FileName());
  ExpectRefusedLeavingTheNode([&] { BackEnd().Open(Module()); });
}

TEST_P(NotAFile, IsRefusedAtEverySave) {
  TConfiguratorPtr LStore = BackEnd().Open(Module());
  LStore->WriteInteger("S", "k", 1);
  ASSERT_EQ(::unlink(FileName().c_str()), 0);
  Node().Make(FileName());
  ExpectRefusedLeavingTheNode([&] { LStore->WriteInteger("S", "k", 2); });
}

std::string NodeName(const ::testing::TestParamInfo<TParam>& AInfo) {
  return std::string(std::get<0>(AInfo.param).Name) + "_" + std::get<1>(AInfo.param).Name;
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, NotAFile,
                         ::testing::Combine(::testing::ValuesIn(BackEnds), ::testing::ValuesIn(Nodes)), NodeName);

// A shared sticky world-writable folder (as /tmp) in which the store's file name is a link, or
// the last of a chain of links. The kernel's own protection is off on many systems; the store
// applies its rule regardless: it follows a link only when the link belongs to this process's
// user or to the folder's owner.
class StickyFolder : public ::testing::TestWithParam<TBackEnd> {
protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "planting a link as another user needs root (CI runs as root)";
    ASSERT_EQ(::mkdir(FShared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(FShared.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(FFolder.File("private").c_str(), 0700), 0);
    WriteFile(FTarget, "secret of root\n");
    ASSERT_EQ(::chmod(FTarget.c_str(), 0600), 0);
  }
  void Plant(const std::string& ALinkText, uid_t AOwner) {
    ASSERT_EQ(::symlink(ALinkText.c_str(), FFile.c_str()), 0);
    ASSERT_EQ(::lchown(FFile.c_str(), AOwner, AOwner), 0);
  }
  std::vector<std::string> Shared() const { return ListFolder(FShared); }

  TTempFolder FFolder;
  const std::string FShared = FFolder.File("shared");
  const std::string FModule = FShared + "/app";
  const std::string FFile = FShared + "/app.config";
  const std::string FTarget = FFolder.File("private/root-only");
};

TEST_P(StickyFolder, ALinkOfAnotherUserIsNotFollowed) {
  Plant(FTarget, OtherUser);
  const std::string LMessage = RaisedBy([&] { GetParam().Open(FModule)->WriteString("S", "k", "v"); });
  EXPECT_THAT(LMessage, HasSubstr(FFile));
  EXPECT_THAT(LMessage, HasSubstr("another user in a sticky world-writable folder"));
  EXPECT_EQ(ReadFile(FTarget), "secret of root\n");
  EXPECT_EQ(Shared(), std::vector<std::string>{"app.config"});
}

TEST_P(StickyFolder, ADanglingLinkOfAnotherUserCreatesNothing) {
  const std::string LWanted = FFolder.File("private/made-by-the-link");
  Plant(LWanted, OtherUser);
  const std::string LMessage = RaisedBy([&] { GetParam().Open(FModule); });
  EXPECT_THAT(LMessage, HasSubstr("another user in a sticky world-writable folder"));
  EXPECT_FALSE(Exists(LWanted));
  EXPECT_EQ(Shared(), std::vector<std::string>{"app.config"});
}

// Every link on the way counts: a trusted link that leads to a planted one is refused too.
TEST_P(StickyFolder, ALinkOfAnotherUserFurtherDownAChainIsNotFollowed) {
  const std::string LSecond = FShared + "/second";
  ASSERT_EQ(::symlink(FTarget.c_str(), LSecond.c_str()), 0);
  ASSERT_EQ(::lchown(LSecond.c_str(), OtherUser, OtherUser), 0);
  Plant("second", 0);
  EXPECT_THAT(RaisedBy([&] { GetParam().Open(FModule)->WriteString("S", "k", "v"); }),
              HasSubstr("another user in a sticky world-writable folder"));
  EXPECT_EQ(ReadFile(FTarget), "secret of root\n");
}

// A folder on the way counts too: a planted link to a folder makes no file appear there.
TEST_P(StickyFolder, AFolderLinkOfAnotherUserOnTheWayIsNotFollowed) {
  const std::string LLink = FShared + "/place";
  ASSERT_EQ(::symlink(FFolder.File("private").c_str(), LLink.c_str()), 0);
  ASSERT_EQ(::lchown(LLink.c_str(), OtherUser, OtherUser), 0);
  EXPECT_THAT(RaisedBy([&] { GetParam().Open(LLink + "/app")->WriteString("S", "k", "v"); }),
              HasSubstr("another user in a sticky world-writable folder"));
  EXPECT_EQ(ListFolder(FFolder.File("private")), std::vector<std::string>{"root-only"});
}

TEST_P(StickyFolder, LinksOfTheUserOrOfTheFoldersOwnerAreFollowed) {
  const std::string LMine = FFolder.File("private/mine");
  Plant(LMine, 0);
  GetParam().Open(FModule)->WriteString("S", "k", "mine");
  EXPECT_THAT(ReadFile(LMine), HasSubstr("mine"));
  ASSERT_EQ(::unlink(FFile.c_str()), 0);
  // A folder owned by the other user: that user's links are followed.
  ASSERT_EQ(::chown(FShared.c_str(), OtherUser, OtherUser), 0);
  const std::string LTheirs = FFolder.File("private/theirs");
  Plant(LTheirs, OtherUser);
  GetParam().Open(FModule)->WriteString("S", "k", "theirs");
  EXPECT_THAT(ReadFile(LTheirs), HasSubstr("theirs"));
  EXPECT_TRUE(std::filesystem::is_symlink(FFile));
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, StickyFolder, ::testing::ValuesIn(BackEnds), BackEndName);

// A file with a second hard link: a save would part the names (the other one keeping the old
// content), so it is refused, and both names keep what they held.
class HardLinked : public ::testing::TestWithParam<TBackEnd> {
protected:
  TTempFolder FFolder;
};

TEST_P(HardLinked, FileIsNotSavedAndBothNamesKeepTheirContent) {
  const std::string LModule = FFolder.File("app");
  const std::string LFile = LModule + ".config";
  TConfiguratorPtr LStore = GetParam().Open(LModule);
  LStore->WriteInteger("S", "k", 1);
  const std::string LOld = ReadFile(LFile);
  ASSERT_EQ(::link(LFile.c_str(), FFolder.File("other-name").c_str()), 0);
  const std::string LMessage = RaisedBy([&] { LStore->WriteInteger("S", "k", 2); });
  EXPECT_THAT(LMessage, HasSubstr(LFile));
  EXPECT_THAT(LMessage, HasSubstr("more than one hard link"));
  EXPECT_EQ(ReadFile(LFile), LOld);
  EXPECT_EQ(ReadFile(FFolder.File("other-name")), LOld);
  ASSERT_EQ(::unlink(FFolder.File("other-name").c_str()), 0);
  LStore->WriteInteger("S", "k", 2);
  EXPECT_EQ(GetParam().Open(LModule)->ReadInteger("S", "k", 0), 2);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, HardLinked, ::testing::ValuesIn(BackEnds), BackEndName);

}  // namespace
