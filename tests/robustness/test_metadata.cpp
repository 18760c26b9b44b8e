// A save replaces the file by a new one; the new one keeps what the old one carried besides its
// bytes: owner and group (where the writer may set them, else at least the group), mode, and
// extended attributes with the POSIX ACL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>

#include "StoreBackEnds.h"
#include "TestSupport.h"

namespace {

using namespace TestSupport;

constexpr uid_t OtherUser = 65534;
constexpr gid_t UsersGroup = 100;  // "users" on Debian

// An access ACL in the kernel's form: owner rw, user 1234 r, group r, mask r, others none.
std::string AccessAcl() {
  std::string LBytes;
  auto LPut = [&LBytes](uint32_t AValue, int ASize) {
    for (int I = 0; I < ASize; ++I) LBytes += static_cast<char>((AValue >> (8 * I)) & 0xFF);
  };
  LPut(2, 4);  // version
  const uint32_t LNone = 0xFFFFFFFF;
  for (const auto& [LTag, LPerm, LId] : {std::tuple<uint32_t, uint32_t, uint32_t>{0x01, 6, LNone},
                                         {0x02, 4, 1234},
                                         {0x04, 4, LNone},
                                         {0x10, 4, LNone},
                                         {0x20, 0, LNone}}) {
    LPut(LTag, 2);
    LPut(LPerm, 2);
    LPut(LId, 4);
  }
  return LBytes;
}

std::string Attribute(const std::string& APath, const char* AName) {
  char LValue[4096];
  const ssize_t LSize = ::getxattr(APath.c_str(), AName, LValue, sizeof LValue);
  return LSize < 0 ? "(none)" : std::string(LValue, static_cast<size_t>(LSize));
}

struct stat StatOf(const std::string& APath) {
  struct stat LStat;
  if (::stat(APath.c_str(), &LStat) != 0) throw std::runtime_error("stat " + APath);
  return LStat;
}

class Metadata : public ::testing::TestWithParam<TBackEnd> {
protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "giving the file another owner needs root (CI runs as root)";
    GetParam().Open(FModule)->WriteInteger("S", "k", 1);
  }

  TTempFolder FFolder;
  const std::string FModule = FFolder.File("app");
  const std::string FFile = FModule + ".config";
};

TEST_P(Metadata, OwnerGroupModeAndExtendedAttributesSurviveASave) {
  ASSERT_EQ(::chown(FFile.c_str(), OtherUser, UsersGroup), 0);
  ASSERT_EQ(::chmod(FFile.c_str(), 0640), 0);
  const std::string LAcl = AccessAcl();
  ASSERT_EQ(::setxattr(FFile.c_str(), "system.posix_acl_access", LAcl.data(), LAcl.size(), 0), 0);
  ASSERT_EQ(::setxattr(FFile.c_str(), "user.origin", "kept", 4, 0), 0);
  const ino_t LOldInode = StatOf(FFile).st_ino;
  // Held open, the old inode cannot be reused by a new file of the save.
  const int LOld = ::open(FFile.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(LOld, 0);

  GetParam().Open(FModule)->WriteInteger("S", "k", 2);
  const struct stat LAfter = StatOf(FFile);
  EXPECT_NE(LAfter.st_ino, LOldInode) << "the file was not replaced: this test proves nothing";
  ::close(LOld);
  EXPECT_EQ(LAfter.st_uid, OtherUser);
  EXPECT_EQ(LAfter.st_gid, UsersGroup);
  EXPECT_EQ(LAfter.st_mode & 07777, 0640u);
  EXPECT_EQ(Attribute(FFile, "system.posix_acl_access"), LAcl);
  EXPECT_EQ(Attribute(FFile, "user.origin"), "kept");
  EXPECT_EQ(GetParam().Open(FModule)->ReadInteger("S", "k", 0), 2);
}

// A group-shared file written by a member of the group who does not own it keeps its owner and
// group: only root may give a new file away, so that save rewrites the file in place.
TEST_P(Metadata, AGroupSharedFileKeepsItsOwnerAndGroupWhenAMemberWritesIt) {
  ASSERT_EQ(::chown(FFolder.Path().c_str(), 0, UsersGroup), 0);
  ASSERT_EQ(::chmod(FFolder.Path().c_str(), 0775), 0);
  ASSERT_EQ(::chown(FFile.c_str(), 0, UsersGroup), 0);
  ASSERT_EQ(::chmod(FFile.c_str(), 0664), 0);
  const struct stat LBefore = StatOf(FFile);
  const std::string LResult = RunAsUser(OtherUser, OtherUser, {UsersGroup}, [&] {
    GetParam().Open(FModule)->WriteInteger("S", "k", 3);
    return std::string("written");
  });
  ASSERT_EQ(LResult, "written");
  const struct stat LAfter = StatOf(FFile);
  EXPECT_EQ(LAfter.st_uid, 0u);
  EXPECT_EQ(LAfter.st_gid, UsersGroup);
  EXPECT_EQ(LAfter.st_mode & 07777, 0664u);
  EXPECT_EQ(LAfter.st_ino, LBefore.st_ino);
  EXPECT_EQ(GetParam().Open(FModule)->ReadInteger("S", "k", 0), 3);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Metadata, ::testing::ValuesIn(BackEnds), BackEndName);

}  // namespace
