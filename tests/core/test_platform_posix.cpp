// The POSIX platform layer on real files in a fresh folder per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "SystemCallFaults.h"
#include "TestSupport.h"
#include "uPlatform.h"

using namespace Configurator::Detail;

namespace {

using namespace TestSupport;

// Follows links as stat does and cuts off the file type bits, so the result compares directly with
// an octal mode such as 0640.
mode_t ModeOf(const std::string& APath) {
  struct stat LStat;
  EXPECT_EQ(::stat(APath.c_str(), &LStat), 0);
  return LStat.st_mode & 07777;
}

// gtest builds a new fixture object for each test, so names such as "f" can be used again and a
// listing of the folder shows only what this test left there.
class PlatformTest : public ::testing::Test {
protected:
  TTempFolder FFolder;
};

TEST_F(PlatformTest, IsFileAcceptsFilesAndLinksToFilesOnly) {
  WriteFile(FFolder.File("f"), "x");
  ::mkdir(FFolder.File("d").c_str(), 0755);
  ::symlink("f", FFolder.File("link").c_str());
  ::symlink("missing", FFolder.File("dangling").c_str());
  // The relative targets "f" and "missing" are resolved from the folder that holds the link, not
  // from the working directory.
  EXPECT_TRUE(Platform::IsFile(FFolder.File("f")));
  EXPECT_TRUE(Platform::IsFile(FFolder.File("link")));
  EXPECT_FALSE(Platform::IsFile(FFolder.File("d")));
  EXPECT_FALSE(Platform::IsFile(FFolder.File("dangling")));
  EXPECT_FALSE(Platform::IsFile(FFolder.File("none")));
}

TEST_F(PlatformTest, CreateEmptyFileKeepsAnExistingFileAndReportsErrors) {
  EXPECT_EQ(Platform::CreateEmptyFile(FFolder.File("new")).Code, 0);
  EXPECT_EQ(ReadFile(FFolder.File("new")), "");
  WriteFile(FFolder.File("old"), "content");
  EXPECT_EQ(Platform::CreateEmptyFile(FFolder.File("old")).Code, 0);
  EXPECT_EQ(ReadFile(FFolder.File("old")), "content");
  // A missing parent folder is an error; it is not created on the way.
  EXPECT_EQ(Platform::CreateEmptyFile(FFolder.File("missing/f")).Code, ENOENT);
  ::mkdir(FFolder.File("d").c_str(), 0755);
  EXPECT_EQ(Platform::CreateEmptyFile(FFolder.File("d")).Code, EISDIR);
  ::symlink("made", FFolder.File("link").c_str());
  // Creating through a dangling link makes the file that the link names, here "made" beside it.
  EXPECT_EQ(Platform::CreateEmptyFile(FFolder.File("link")).Code, 0);
  EXPECT_TRUE(Platform::IsFile(FFolder.File("made")));
}

TEST_F(PlatformTest, ReadWholeFileReadsEveryByte) {
  std::string LBytes;
  // 7 and 256 have no common factor, so each run of 256 bytes holds every byte value once, NUL and
  // line ends included.
  for (int I = 0; I < 200000; ++I) LBytes += static_cast<char>(I * 7);
  WriteFile(FFolder.File("f"), LBytes);
  // The old content shows that a successful read replaces the output instead of appending to it.
  std::string LRead = "old";
  EXPECT_EQ(Platform::ReadWholeFile(FFolder.File("f"), LRead).Code, 0);
  EXPECT_EQ(LRead, LBytes);
  EXPECT_EQ(Platform::ReadWholeFile(FFolder.File("none"), LRead).Code, ENOENT);
  EXPECT_EQ(Platform::ReadWholeFile(FFolder.Path(), LRead).Code, EISDIR);
  EXPECT_EQ(LRead, LBytes) << "a failed read leaves the output alone";
}

TEST_F(PlatformTest, ReplaceFileWritesNewAndExistingFilesKeepingPermissions) {
  const std::string LFile = FFolder.File("f");
  ASSERT_EQ(Platform::ReplaceFile(LFile, "one").Code, 0);
  EXPECT_EQ(ReadFile(LFile), "one");
  // The mask can only be read by setting it, so it is set to 0 for a moment and put back by the
  // next line.
  const mode_t LMask = ::umask(0);
  ::umask(LMask);
  // A new file gets the mode that a plain creation would give it: 0644 under a mask of 022.
  EXPECT_EQ(ModeOf(LFile), 0666 & ~LMask);

  ::chmod(LFile.c_str(), 0640);
  ASSERT_EQ(Platform::ReplaceFile(LFile, "two, longer").Code, 0);
  EXPECT_EQ(ReadFile(LFile), "two, longer");
  EXPECT_EQ(ModeOf(LFile), 0640u);
  // An empty text leaves an empty file; it does not remove the file.
  ASSERT_EQ(Platform::ReplaceFile(LFile, "").Code, 0);
  EXPECT_EQ(ReadFile(LFile), "");
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"f"}) << "no temporary file stays behind";
}

TEST_F(PlatformTest, ReplaceFileFollowsSymbolicLinks) {
  ::mkdir(FFolder.File("real").c_str(), 0755);
  WriteFile(FFolder.File("real/target"), "old");
  ::symlink("real/target", FFolder.File("link1").c_str());
  ::symlink(FFolder.File("link1").c_str(), FFolder.File("link2").c_str());
  ::symlink("real/new", FFolder.File("dangling").c_str());
  // Two links are followed in turn, link2 by an absolute path and link1 by a relative one. Only
  // the file at the end changes; replacing the link that was named would cut it off from its
  // target.
  ASSERT_EQ(Platform::ReplaceFile(FFolder.File("link2"), "new").Code, 0);
  EXPECT_EQ(ReadFile(FFolder.File("real/target")), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(FFolder.File("link1")));
  EXPECT_TRUE(std::filesystem::is_symlink(FFolder.File("link2")));
  ASSERT_EQ(Platform::ReplaceFile(FFolder.File("dangling"), "created").Code, 0);
  EXPECT_EQ(ReadFile(FFolder.File("real/new")), "created");
  EXPECT_TRUE(std::filesystem::is_symlink(FFolder.File("dangling")));

  ::symlink("loop", FFolder.File("loop").c_str());
  // A link that names itself has no end to write to, so the error must come back instead of a
  // plain file taking the link's place.
  EXPECT_EQ(Platform::ReplaceFile(FFolder.File("loop"), "x").Code, ELOOP);
}

TEST_F(PlatformTest, ReplaceFileRefusesWhatMayNotBeWrittenAndLeavesItAlone) {
  const std::string LFile = FFolder.File("f");
  WriteFile(LFile, "keep");
  ::chmod(LFile.c_str(), 0444);
  ::mkdir(FFolder.File("locked").c_str(), 0555);
  // Root passes permission checks whatever the mode bits say, so both calls below have to run as
  // another user.
  HandToUnprivilegedUser(FFolder.Path());
  // Renaming a new file over "f" needs write permission on the folder only, so the refusal shows
  // that the file's own read-only mode is honoured. The second call fails on the folder instead.
  // The two codes come back as one text, "13 13" on Linux.
  const std::string LResult = RunUnprivileged([&] {
    return std::to_string(Platform::ReplaceFile(LFile, "changed").Code) + " " +
           std::to_string(Platform::ReplaceFile(FFolder.File("locked/new"), "x").Code);
  });
  EXPECT_EQ(LResult, std::to_string(EACCES) + " " + std::to_string(EACCES));
  EXPECT_EQ(ReadFile(LFile), "keep");
  EXPECT_EQ(ListFolder(FFolder.Path()), (std::vector<std::string>{"f", "locked"}));
  EXPECT_EQ(Platform::ReplaceFile(FFolder.File("missing/f"), "x").Code, ENOENT);
  EXPECT_EQ(Platform::ReplaceFile(FFolder.Path(), "x").Code, EISDIR);
}

TEST_F(PlatformTest, AWritableFileInAFolderThatRefusesNewFilesIsRewrittenInPlace) {
  ::mkdir(FFolder.File("locked").c_str(), 0755);
  const std::string LFile = FFolder.File("locked/f");
  // The file has to be written while the folder still accepts new files, so the folder is locked
  // only afterwards.
  WriteFile(LFile, "a much longer old content");
  ::chmod(FFolder.File("locked").c_str(), 0555);
  HandToUnprivilegedUser(FFolder.Path());
  EXPECT_EQ(RunUnprivileged([&] { return std::to_string(Platform::ReplaceFile(LFile, "short").Code); }), "0");
  // The old text has 25 bytes and the new one 5, so the comparison fails if any of the old tail is
  // left.
  EXPECT_EQ(ReadFile(LFile), "short");
}

// The padding of a shorter text rewritten in place: line ends of the text's own encoding, up to
// the old length, after the pieces as they were.
TEST(Platform, APaddedTextReachesTheOldLengthWithLineEndsOfItsEncoding) {
  using namespace std::literals;
  const std::string LLong(150000, 'v');
  // Length is the old size in bytes. "bytes" has 4 + 3 = 7 of 10, so three line ends follow. The
  // UTF-16LE row has 4 of 9: the 5 missing bytes take three two-byte line ends, which gives 10,
  // since half a character may not be written.
  const struct {
    const char* Name;
    std::vector<std::string_view> Pieces;
    size_t Length;
    std::string Expected;
  } LCases[] = {
      {"bytes", {"[A]\n", "k=1"}, 10, "[A]\nk=1\n\n\n"},
      {"no shorter", {"[A]\n", "k=1"}, 7, "[A]\nk=1"},
      {"UTF-16LE, its mark parted by the pieces", {"\xFF"sv, "\xFE<\0"sv}, 9, "\xFF\xFE<\0\n\0\n\0\n\0"s},
      {"UTF-16BE", {"\xFE\xFF\0<"sv}, 8, "\xFE\xFF\0<\0\n\0\n"s},
      {"more than one block", {LLong}, 400000, LLong + std::string(250000, '\n')},
  };
  for (const auto& LCase : LCases) {
    std::string LPadding;
    // The returned views may point into LPadding, so it is declared outside the call and must stay
    // alive and unchanged until they have been joined.
    const std::vector<std::string_view> LPieces = Platform::PaddedPieces(LCase.Pieces, LCase.Length, LPadding);
    std::string LText;
    for (std::string_view LPiece : LPieces) LText += LPiece;
    // Comparing inside EXPECT_TRUE keeps a failure from printing texts of up to 400000 bytes.
    EXPECT_TRUE(LText == LCase.Expected) << LCase.Name;
    EXPECT_TRUE(std::equal(LCase.Pieces.begin(), LCase.Pieces.end(), LPieces.begin())) << LCase.Name;
    // The last row needs 250000 bytes of padding, so a buffer of at most 64 KiB has to be used by
    // several pieces, at least four.
    EXPECT_LE(LPadding.size(), 64u * 1024) << LCase.Name;
  }
}

TEST_F(PlatformTest, StaleTemporariesAreRemovedButALiveWritersAreNot) {
  const std::string LFile = FFolder.File("app.config");
  WriteFile(LFile, "data");
  WriteFile(FFolder.File(".app.config.tmp-AAAAAA"), "left by a killed writer");
  WriteFile(FFolder.File(".other.config.tmp-BBBBBB"), "another file's");
  // "notours" has seven characters where the other endings have six; the file must survive
  // although the beginning of its name fits.
  WriteFile(FFolder.File(".app.config.tmp-notours"), "not of the pattern");
  const std::string LLive = FFolder.File(".app.config.tmp-CCCCCC");
  WriteFile(LLive, "being written");
  // A flock lock belongs to the open file, which parent and child share after the fork. The parent
  // closes its descriptor below, so that the child's exit alone releases the lock.
  const int LFd = ::open(LLive.c_str(), O_RDONLY);
  ASSERT_GE(LFd, 0);
  // The lock of another process: a child holds it until it is told to go.
  int LLocked[2], LRelease[2];
  // LLocked tells the parent that the lock is held; LRelease tells the child to go.
  ASSERT_EQ(::pipe(LLocked), 0);
  ASSERT_EQ(::pipe(LRelease), 0);
  const pid_t LChild = ::fork();
  // The child leaves through _exit, so it runs neither the rest of the test nor the destructor of
  // the folder that the parent still uses.
  if (LChild == 0) {
    ::flock(LFd, LOCK_EX);
    char LByte = 1;
    (void)!::write(LLocked[1], &LByte, 1);
    (void)!::read(LRelease[0], &LByte, 1);
    ::_exit(0);
  }
  ::close(LFd);
  char LByte = 0;
  // Waits until the child holds the lock; without this the cleaner could run first and rightly
  // take the file for a stale one.
  ASSERT_EQ(::read(LLocked[0], &LByte, 1), 1);
  Platform::RemoveStaleTemporaryFiles(LFile);
  EXPECT_EQ(ListFolder(FFolder.Path()), (std::vector<std::string>{".app.config.tmp-CCCCCC", ".app.config.tmp-notours",
                                                                  ".other.config.tmp-BBBBBB", "app.config"}));
  (void)!::write(LRelease[1], &LByte, 1);
  ::waitpid(LChild, nullptr, 0);
  for (int LEnd : {LLocked[0], LLocked[1], LRelease[0], LRelease[1]}) ::close(LEnd);
  // The child has been waited for, so its lock is gone and the same file now counts as stale.
  Platform::RemoveStaleTemporaryFiles(LFile);
  EXPECT_FALSE(Exists(LLive));
  EXPECT_EQ(ReadFile(LFile), "data");
}

// A cleaner of another process that takes a new temporary file for one a killed writer left
// behind, between its creation and its lock, must not lose the save: a new one is made.
TEST_F(PlatformTest, ATemporaryFileRemovedBeforeItsLockIsMadeAgain) {
  const std::string LFile = FFolder.File("app.config");
  WriteFile(LFile, "old");
  // The hook below captures nothing and reaches these two through static storage. They are set
  // anew on each run, because their values outlive the test.
  static std::string GTarget;
  static int GCleaned = 0;
  GTarget = LFile;
  GCleaned = 0;
  Platform::SystemCalls().Flock = [](int AFd, int AOperation) {
    char LPath[PATH_MAX] = {};
    const std::string LLink = "/proc/self/fd/" + std::to_string(AFd);
    // readlink writes no terminating zero; the zeroed array and the byte held back supply it.
    const ssize_t LLength = ::readlink(LLink.c_str(), LPath, sizeof LPath - 1);
    // The first temporary file is cleaned away before its writer gets the lock.
    if (GCleaned == 0 && LLength > 0 && std::string(LPath).find(".tmp-") != std::string::npos) {
      // Counted before the cleaner is called: should the cleaner's own locking come through this
      // hook, it goes straight to the real call instead of starting another cleaning.
      ++GCleaned;
      Platform::RemoveStaleTemporaryFiles(GTarget);
    }
    // The real call still succeeds on a file whose name is gone, so the writer cannot learn of the
    // loss from the result of the lock.
    return Platform::RealSystemCalls().Flock(AFd, AOperation);
  };
  const int LResult = Platform::ReplaceFile(LFile, "new").Code;
  // The real calls are put back before the checks, so that neither these nor later tests run with
  // the hook.
  Platform::SystemCalls() = Platform::RealSystemCalls();
  EXPECT_EQ(LResult, 0);
  EXPECT_EQ(GCleaned, 1);
  EXPECT_EQ(ReadFile(LFile), "new");
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"app.config"});
}

// Each of the layer's file functions refuses what is not a regular file with the code of its
// kind, without opening it (a FIFO would hang the open or the read) and without replacing it.
TEST_F(PlatformTest, OnlyRegularFilesAreReadWrittenOrTakenAsTheFile) {
  ASSERT_EQ(::mkfifo(FFolder.File("fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("/dev/null", FFolder.File("null").c_str()), 0);
  const int LSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un LAddress{};
  LAddress.sun_family = AF_UNIX;
  const std::string LSocketPath = FFolder.File("socket");
  // Strictly less, which leaves room for the zero that ends the path in the zeroed address.
  ASSERT_LT(LSocketPath.size(), sizeof LAddress.sun_path);
  std::copy(LSocketPath.begin(), LSocketPath.end(), LAddress.sun_path);
  ASSERT_EQ(::bind(LSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress), 0);
  ::mkdir(FFolder.File("folder").c_str(), 0755);
  const std::pair<const char*, Platform::TFileKind> LCases[] = {{"fifo", Platform::TFileKind::Fifo},
                                                                {"null", Platform::TFileKind::CharacterDevice},
                                                                {"socket", Platform::TFileKind::Socket},
                                                                {"folder", Platform::TFileKind::Folder}};
  for (const auto& [LName, LKind] : LCases) {
    const std::string LPath = FFolder.File(LName);
    EXPECT_EQ(Platform::KindOf(LPath), LKind) << LName;
    // A folder has a system code of its own; the other kinds get codes of this layer, which
    // KindOfError turns back into the kind.
    const int LCode = LKind == Platform::TFileKind::Folder ? EISDIR : Platform::NotRegularFileError(LKind);
    std::string LRead = "untouched";
    EXPECT_EQ(Platform::ReadWholeFile(LPath, LRead).Code, LCode) << LName;
    EXPECT_EQ(LRead, "untouched");
    EXPECT_EQ(Platform::ReplaceFile(LPath, "x").Code, LCode) << LName;
    EXPECT_EQ(Platform::CreateEmptyFile(LPath).Code, LCode) << LName;
    EXPECT_EQ(Platform::KindOf(LPath), LKind) << LName << " was replaced";
    if (LKind == Platform::TFileKind::Folder) continue;
    EXPECT_EQ(Platform::KindOfError(LCode), LKind);
    EXPECT_EQ(Platform::InOutErrorNumber(LCode), 5) << "counts as access denied";
    EXPECT_EQ(Platform::NotRegularFileText(LPath, LKind),
              LPath + " is " + std::string(Platform::KindName(LKind)) + ", not a regular file");
  }
  ::close(LSocket);
  EXPECT_EQ(Platform::ErrorDescription(Platform::NotRegularFileError(Platform::TFileKind::Fifo)),
            "Is a FIFO, not a regular file");
  // ReplaceFile follows links, so a writer running as root could have put a regular file holding
  // "x" in the device's place.
  EXPECT_EQ(ReadFile("/dev/null"), "") << "the device stays a device";
  EXPECT_EQ(ListFolder(FFolder.Path()), (std::vector<std::string>{"fifo", "folder", "null", "socket"}));
}

// Extended attributes that the writer may not set are left out, as in any copy it could make;
// a failing disk while setting one fails the save and leaves the file.
TEST_F(PlatformTest, AnAttributeThatMayNotBeCopiedIsLeftOutButADiskErrorFailsTheSave) {
  const std::string LFile = FFolder.File("f");
  WriteFile(LFile, "old");
  ASSERT_EQ(::setxattr(LFile.c_str(), "user.a", "1", 1, 0), 0);
  {
    TestSupport::TSystemCallFaults LFaults;
    LFaults.Fail(TestSupport::TCall::FSetXattr, EIO);
    EXPECT_EQ(Platform::ReplaceFile(LFile, "new").Code, EIO);
    EXPECT_EQ(ReadFile(LFile), "old");
    // Ends the EIO fault, so that the second save meets only EPERM.
    LFaults.Heal();
    LFaults.Fail(TestSupport::TCall::FSetXattr, EPERM);
    EXPECT_EQ(Platform::ReplaceFile(LFile, "new").Code, 0);
  }
  EXPECT_EQ(ReadFile(LFile), "new");
  char LValue[8];
  // The attribute is gone because the save made a new file; rewriting the old one in place would
  // have kept it.
  EXPECT_LT(::getxattr(LFile.c_str(), "user.a", LValue, sizeof LValue), 0);
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"f"});
}

TEST(Platform, ExecutableFileNameIsTheRunningProgram) {
  const TResultOf<std::string> LName = Platform::ExecutableFileName();
  ASSERT_TRUE(LName.Succeeded()) << LName.Result.Reason << ": " << Platform::ErrorDescription(LName.Result.Code);
  const std::string& LPath = LName.Value;
  EXPECT_EQ(LPath, std::filesystem::canonical("/proc/self/exe").string());
  // The program has to be built under this name for the test to pass.
  EXPECT_EQ(LPath.substr(LPath.rfind('/') + 1), "test_platform_posix");
}

TEST(Platform, InOutErrorNumbersFollowTheClassicTable) {
  // ENOTEMPTY has no entry in the table and comes back unchanged. EIO cannot: it is 5 on Linux,
  // which here already means access denied, so it becomes 1005.
  const std::pair<int, int> LCases[] = {{ENOENT, 3}, {ENOTDIR, 3},  {EMFILE, 4}, {EACCES, 5},           {EROFS, 5},
                                        {EISDIR, 5}, {ENOSPC, 101}, {EIO, 1005}, {ENOTEMPTY, ENOTEMPTY}};
  for (const auto& [LError, LNumber] : LCases) EXPECT_EQ(Platform::InOutErrorNumber(LError), LNumber) << LError;
  EXPECT_EQ(Platform::ErrorDescription(ENOENT), "No such file or directory");
}

}  // namespace
