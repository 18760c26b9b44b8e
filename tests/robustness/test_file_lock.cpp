// A lock that another process never releases: every wait for it ends within the bound, with
// ETIMEDOUT, and the file stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "OtherProcesses.h"
#include "TestSupport.h"
#include "uFileLock.h"
#include "uINIConfigurator.h"

using namespace Configurator::Detail;

namespace {

using namespace TestSupport;
using namespace std::chrono;

// Both tests measure against this bound: a blocked wait has to last at least 300 ms and, with the
// 1500 ms of slack they add, less than 1800 ms.
constexpr milliseconds Limit{300};

// Another process that holds a flock on a file until it goes.
class TForeignHolder : public THoldingProcess {
public:
  TForeignHolder(const std::string& APath, int AOperation)
      : THoldingProcess(
            [&] {
              // The descriptor is left open because a flock goes once the last descriptor of its
              // open file is closed. There is no O_CREAT, so the file must exist before a holder
              // is made.
              const int LFd = ::open(APath.c_str(), O_RDONLY);
              return LFd >= 0 && ::flock(LFd, AOperation) == 0;
            },
            "the holder got no lock") {}
};

class FileLockWait : public ::testing::Test {
protected:
  // The limit is set by a static call and not on one lock, so it reaches the locks that a store
  // makes internally as well. The destructor sets it again so that 300 ms does not carry over into
  // later tests.
  FileLockWait() { TFileLock::SetWaitLimitForTests(Limit); }
  ~FileLockWait() override { TFileLock::SetWaitLimitForTests(milliseconds{0}); }

  TTempFolder FFolder;
};

TEST_F(FileLockWait, EveryWaitEndsWithinTheBoundAndThenTheLockIsTaken) {
  const std::string LFile = FFolder.File("app.config");
  WriteFile(LFile, "[S]\nk=1\n");
  struct TCase {
    int Held;
    TFileLock::TMode Wanted;
    bool Waits;
  };
  // An exclusive lock conflicts with both modes and a shared one only with an exclusive request,
  // so three pairs wait and the shared pair succeeds at once.
  const TCase LCases[] = {{LOCK_EX, TFileLock::TMode::Shared, true},
                          {LOCK_EX, TFileLock::TMode::Exclusive, true},
                          {LOCK_SH, TFileLock::TMode::Exclusive, true},
                          {LOCK_SH, TFileLock::TMode::Shared, false}};
  for (const TCase& LCase : LCases) {
    TForeignHolder LHolder(LFile, LCase.Held);
    TFileLock LLock;
    const auto LStart = steady_clock::now();
    const int LResult = LLock.Lock(LFile, LCase.Wanted, false).Code;
    const auto LWaited = duration_cast<milliseconds>(steady_clock::now() - LStart);
    if (LCase.Waits) {
      EXPECT_EQ(LResult, ETIMEDOUT) << LCase.Held;
      EXPECT_FALSE(LLock.Locked());
      // The lower bound tells a real wait from a lock that gives up at the first refusal.
      EXPECT_GE(LWaited, Limit);
      EXPECT_LT(LWaited, Limit + milliseconds{1500}) << "the wait overran its bound";
    } else {
      EXPECT_EQ(LResult, 0);
    }
    // The holder has to let go first, or the second Lock would time out again in the three
    // conflicting cases. In the shared pair LLock already holds the file, so there the second call
    // is a repeated Lock on one object.
    LHolder.Release();
    EXPECT_EQ(LLock.Lock(LFile, LCase.Wanted, false).Code, 0);
  }
  EXPECT_EQ(ReadFile(LFile), "[S]\nk=1\n");
}

// Through the store: a change, a read and the whole text of the INI file give up once the bound
// is over, with an error that names the file and why, and leave the file alone.
TEST_F(FileLockWait, AnIniStoreGivesUpOnAForeignLock) {
  const std::string LModule = FFolder.File("app");
  const std::string LFile = LModule + ".config";
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', LModule));
  // This creates the file that the holder opens later, and gives k the value 1 that the refused
  // calls must leave.
  LStore->WriteInteger("S", "k", 1);
  const std::string LOld = ReadFile(LFile);
  // It joins the sentence about the failed operation to the class of the exception beneath it. The
  // "text" case expects the bare message, without this wrapping.
  const std::string LTail = "\n\r\tException: [";
  struct TCase {
    const char* Name;
    std::function<void()> Call;
    std::string Expected;
  };
  const TCase LCases[] = {
      {"write", [&] { LStore->WriteInteger("S", "k", 2); },
       "While trying to write the integer value the following happened:" + LTail +
           "EIniFileException]\n\r\tMessage: [" + "Unable to write to " + LFile +
           ": the file is locked by another process]"},
      {"read", [&] { LStore->ReadInteger("S", "k", 0); },
       "While trying to read the integer value the following happened:" + LTail + "EFOpenError]\n\r\tMessage: [" +
           "Cannot open file \"" + LFile + "\". The file is locked by another process]"},
      {"value deletion", [&] { LStore->DeleteValue("S", "k"); },
       "While trying to delete the value the following happened:" + LTail + "EIniFileException]\n\r\tMessage: [" +
           "Unable to write to " + LFile + ": the file is locked by another process]"},
      {"section deletion", [&] { LStore->DeleteSection("S"); },
       "While trying to delete the section [S] this happened:" + LTail + "EIniFileException]\n\r\tMessage: [" +
           "Unable to write to " + LFile + ": the file is locked by another process]"},
      {"string list", [&] { LStore->WriteStringList("L", {"a"}); },
       "While trying to write the string list the following happened:" + LTail + "EIniFileException]\n\r\tMessage: [" +
           "Unable to write to " + LFile + ": the file is locked by another process]"},
      {"listing", [&] { LStore->ReadValueNames("S"); },
       "While trying to read the value names of [S] this happened:" + LTail + "EFOpenError]\n\r\tMessage: [" +
           "Cannot open file \"" + LFile + "\". The file is locked by another process]"},
      {"text", [&] { LStore->GetConfigurationText(); },
       "Cannot open file \"" + LFile + "\". The file is locked by another process"},
  };
  // An exclusive lock is needed here, since a shared one would let the reading cases through.
  TForeignHolder LHolder(LFile, LOCK_EX);
  for (const TCase& LCase : LCases) {
    const auto LStart = steady_clock::now();
    // A call that returns normally leaves this text in place, which matches no expected message
    // and so fails the case.
    std::string LMessage = "(nothing raised)";
    try {
      LCase.Call();
    } catch (const std::exception& E) {
      LMessage = E.what();
    }
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - LStart), Limit + milliseconds{1500}) << LCase.Name;
    EXPECT_EQ(LMessage, LCase.Expected) << LCase.Name;
  }
  EXPECT_EQ(ReadFile(LFile), LOld);
  LHolder.Release();
  // The same store object must work again after its refusals. The 2 read back differs from both
  // the old 1 and the default 0, so neither can pass for the new value.
  LStore->WriteInteger("S", "k", 2);
  EXPECT_EQ(LStore->ReadInteger("S", "k", 0), 2);
}

}  // namespace
