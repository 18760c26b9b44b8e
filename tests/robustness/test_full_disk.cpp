// A real full disk: a small tmpfs with few inodes, filled up, under a store of each back-end.
// Saves of several sizes fail, the file keeps its old content, and saves work again once space
// is freed. Out of inodes alike: the temporary file cannot be made, and the file is not rewritten
// in place for it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "RaisedErrors.h"
#include "StoreBackEnds.h"
#include "TestSupport.h"

namespace {

using namespace TestSupport;
using ::testing::HasSubstr;

// Fills the file system that holds AFolder, in files of that folder named "fill-N", until it
// refuses with ENOSPC (blocks when ABytes, else inodes). Returns the files made.
std::vector<std::string> Fill(const std::string& AFolder, bool ABytes) {
  std::vector<std::string> LFiles;
  const std::string LBlock(4096, 'x');
  for (int I = 0;; ++I) {
    const std::string LPath = AFolder + "/fill-" + std::to_string(I);
    const int LFd = ::open(LPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (LFd < 0) {
      if (errno == ENOSPC) return LFiles;
      throw std::runtime_error("cannot fill: " + std::string(std::strerror(errno)));
    }
    LFiles.push_back(LPath);
    bool LFull = false;
    while (ABytes && !LFull) {
      if (::write(LFd, LBlock.data(), LBlock.size()) < 0) {
        if (errno != ENOSPC) throw std::runtime_error("cannot fill");
        LFull = true;
      }
    }
    ::close(LFd);
    if (LFull) return LFiles;
  }
}

class FullDisk : public ::testing::TestWithParam<TBackEnd> {
protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root (CI runs as root)";
    FMount = FFolder.File("disk");
    ASSERT_EQ(::mkdir(FMount.c_str(), 0755), 0);
    ASSERT_EQ(::mount("tmpfs", FMount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,nr_inodes=16,mode=0755"), 0)
        << std::strerror(errno);
    FMounted = true;
  }
  void TearDown() override {
    if (FMounted) {
      EXPECT_EQ(::umount2(FMount.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
  }
  std::string Module() const { return FMount + "/app"; }
  std::string FileName() const { return FMount + "/app.config"; }

  TTempFolder FFolder;
  std::string FMount;
  bool FMounted = false;
};

TEST_P(FullDisk, SavesOfEverySizeFailAndLeaveTheFileUntilSpaceIsFreed) {
  TConfiguratorPtr LStore = GetParam().Open(Module());
  LStore->WriteString("S", "Kept", "the value from before the disk filled up");
  const std::string LOld = ReadFile(FileName());
  for (bool LBlocks : {true, false}) {
    SCOPED_TRACE(LBlocks ? "no free space" : "no free inode");
    std::vector<std::string> LFill = Fill(FMount, LBlocks);
    ASSERT_FALSE(LFill.empty());
    for (size_t LSize : {size_t{1}, size_t{3000}, size_t{40000}, size_t{300000}}) {
      const std::string LMessage = RaisedBy([&] { LStore->WriteString("S", "Big", std::string(LSize, 'v')); });
      EXPECT_THAT(LMessage, HasSubstr("No space left on device")) << LSize;
      EXPECT_EQ(ReadFile(FileName()), LOld) << LSize;
    }
    for (const std::string& LPath : LFill) ASSERT_EQ(::unlink(LPath.c_str()), 0);
    EXPECT_EQ(ListFolder(FMount), std::vector<std::string>{"app.config"}) << "no temporary file stays";
  }
  LStore->WriteString("S", "Big", std::string(40000, 'w'));
  LStore.reset();
  LStore = GetParam().Open(Module());
  EXPECT_EQ(LStore->ReadString("S", "Big", ""), std::string(40000, 'w'));
  EXPECT_EQ(LStore->ReadString("S", "Kept", ""), "the value from before the disk filled up");
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, FullDisk, ::testing::ValuesIn(BackEnds), BackEndName);

}  // namespace
