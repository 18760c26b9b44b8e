// Every step of a save made to fail as a full disk, a failing disk or a quota would make it fail:
// the file keeps its old content exactly, the error names the file and the cause, and the next
// save succeeds once the fault is gone. And the order of the flushes that make a save durable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "RaisedErrors.h"
#include "StoreBackEnds.h"
#include "SystemCallFaults.h"
#include "TestSupport.h"

namespace {

using namespace TestSupport;
using ::testing::HasSubstr;

struct TFaultCase {
  const char* Step;
  TCall Call;
  int Occurrence;        // 0: every call
  const char* FilePart;  // only calls on such files fail
};

void PrintTo(const TFaultCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Step;
}

// The steps of a save; each write of a save that takes several (writes are cut to 16 bytes).
const TFaultCase SaveSteps[] = {
    {"OpenTemporary", TCall::Open, 0, ".tmp-"}, {"FirstWrite", TCall::Write, 1, ".tmp-"},
    {"SecondWrite", TCall::Write, 2, ".tmp-"},  {"LaterWrite", TCall::Write, 5, ".tmp-"},
    {"DataSync", TCall::FDataSync, 0, ""},      {"Rename", TCall::Rename, 0, ""},
    {"FolderSync", TCall::FSync, 0, ""},
};
// The INI store also reads the file in every change, under its lock.
const TFaultCase ReadStep[] = {{"ReadBeforeChange", TCall::PRead, 0, ""}};

const int Errors[] = {ENOSPC, EIO, EDQUOT};

using TParam = std::tuple<TBackEnd, TFaultCase, int>;

class SaveFault : public ::testing::TestWithParam<TParam> {
protected:
  const TBackEnd& BackEnd() const { return std::get<0>(GetParam()); }
  const TFaultCase& Step() const { return std::get<1>(GetParam()); }
  int Error() const { return std::get<2>(GetParam()); }
  std::string Module() const { return FFolder.File("app"); }
  std::string FileName() const { return FFolder.File("app.config"); }

  TTempFolder FFolder;
};

TEST_P(SaveFault, LeavesTheOldFileNamesTheCauseAndTheNextSaveWorks) {
  TConfiguratorPtr LStore = BackEnd().Open(Module());
  LStore->WriteString("Window", "Title", "the old title, long enough to take several writes");
  LStore->WriteInteger("Window", "Left", 10);
  const std::string LOld = ReadFile(FileName());
  const std::string LNew = "a new title that is long enough to take several writes as well";

  // The INI store reads the file before a change only when it may have changed since the store's
  // last look; another program's rewrite, of the same bytes, makes it read.
  if (Step().Call == TCall::PRead) WriteFile(FileName(), LOld);
  TSystemCallFaults LFaults;
  LFaults.LimitWrites(16);
  LFaults.Fail(Step().Call, Error(), Step().Occurrence, Step().FilePart);
  const std::string LMessage = RaisedBy([&] { LStore->WriteString("Window", "Title", LNew); });
  EXPECT_THAT(LMessage, HasSubstr(std::strerror(Error())));
  EXPECT_THAT(LMessage, HasSubstr(FileName()));
  EXPECT_EQ(ReadFile(FileName()), LOld);
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"app.config"}) << "no temporary file stays";

  LFaults.Heal();
  EXPECT_EQ(RaisedBy([&] { LStore->WriteString("Window", "Title", LNew); }), "");
  LStore.reset();
  LStore = BackEnd().Open(Module());
  EXPECT_EQ(LStore->ReadString("Window", "Title", ""), LNew);
  EXPECT_EQ(LStore->ReadInteger("Window", "Left", 0), 10);
}

std::string FaultName(const ::testing::TestParamInfo<TParam>& AInfo) {
  const int LError = std::get<2>(AInfo.param);
  return std::string(std::get<0>(AInfo.param).Name) + "_" + std::get<1>(AInfo.param).Step + "_" +
         (LError == ENOSPC ? "ENOSPC"
          : LError == EIO  ? "EIO"
                           : "EDQUOT");
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, SaveFault,
                         ::testing::Combine(::testing::ValuesIn(BackEnds), ::testing::ValuesIn(SaveSteps),
                                            ::testing::ValuesIn(Errors)),
                         FaultName);
// The XML store reads its file only when it starts (below).
INSTANTIATE_TEST_SUITE_P(Ini, SaveFault,
                         ::testing::Combine(::testing::Values(IniBackEnd), ::testing::ValuesIn(ReadStep),
                                            ::testing::ValuesIn(Errors)),
                         FaultName);

class StoreFault : public ::testing::TestWithParam<TBackEnd> {
protected:
  std::string Module() const { return FFolder.File("app"); }
  std::string FileName() const { return FFolder.File("app.config"); }

  TTempFolder FFolder;
};

// A read that fails is an error that names the cause; the file stays.
TEST_P(StoreFault, AFailingReadIsAnErrorAndTouchesNothing) {
  { GetParam().Open(Module())->WriteInteger("S", "k", 7); }
  const std::string LOld = ReadFile(FileName());
  {
    TSystemCallFaults LFaults;
    LFaults.Fail(TCall::Read, EIO);
    LFaults.Fail(TCall::PRead, EIO);
    const std::string LMessage = RaisedBy([&] {
      // The XML store reads its file when it starts, the INI store in every operation.
      GetParam().Open(Module())->WriteInteger("S", "k", 8);
    });
    EXPECT_THAT(LMessage, HasSubstr("Input/output error"));
    EXPECT_THAT(LMessage, HasSubstr(FileName()));
  }
  EXPECT_EQ(ReadFile(FileName()), LOld);
  EXPECT_EQ(GetParam().Open(Module())->ReadInteger("S", "k", 0), 7);
}

// A full disk when the temporary file cannot be made is an error even when the file itself could
// be rewritten in place: writing in place would tear it should the space run out half way.
TEST_P(StoreFault, AFullDiskNeverLeadsToWritingInPlace) {
  TConfiguratorPtr LStore = GetParam().Open(Module());
  LStore->WriteString("S", "k", "old");
  const std::string LOld = ReadFile(FileName());
  TSystemCallFaults LFaults;
  LFaults.Fail(TCall::Open, ENOSPC, 0, ".tmp-");
  EXPECT_THAT(RaisedBy([&] { LStore->WriteString("S", "k", "new"); }), HasSubstr("No space left on device"));
  EXPECT_EQ(ReadFile(FileName()), LOld);
  for (const TRecordedCall& LCall : LFaults.Calls()) {
    EXPECT_NE(LCall.Call, TCall::FAllocate) << "an in-place rewrite was begun";
    EXPECT_FALSE(LCall.Call == TCall::Write && LCall.File == FileName()) << "the file was written in place";
  }
}

// A folder that refuses new files gets the file rewritten in place, but only once the whole new
// size is reserved: a file system that cannot reserve it, or has no room, leaves the file as is.
TEST_P(StoreFault, TheInPlaceRewriteComesOnlyAfterTheWholeSizeIsReserved) {
  TConfiguratorPtr LStore = GetParam().Open(Module());
  LStore->WriteString("S", "k", "old");
  const std::string LOld = ReadFile(FileName());
  for (const auto& [LError, LText] : {std::pair<int, const char*>{ENOSPC, "No space left on device"},
                                      {EOPNOTSUPP, "Operation not supported"},
                                      {EDQUOT, "Disk quota exceeded"}}) {
    TSystemCallFaults LFaults;
    LFaults.Fail(TCall::Open, EACCES, 0, ".tmp-");
    LFaults.Fail(TCall::FAllocate, LError);
    EXPECT_THAT(RaisedBy([&] { LStore->WriteString("S", "k", "a new value that needs more room than the old"); }),
                HasSubstr(LText));
    EXPECT_EQ(ReadFile(FileName()), LOld) << LText;
  }
  TSystemCallFaults LFaults;
  LFaults.Fail(TCall::Open, EACCES, 0, ".tmp-");
  EXPECT_EQ(RaisedBy([&] { LStore->WriteString("S", "k", "in place"); }), "");
  bool LReserved = false;
  for (const TRecordedCall& LCall : LFaults.Calls()) {
    if (LCall.Call == TCall::FAllocate) LReserved = true;
    EXPECT_TRUE(LCall.Call != TCall::Write || LReserved) << "written before the space was reserved";
  }
  EXPECT_TRUE(LReserved);
  EXPECT_EQ(GetParam().Open(Module())->ReadString("S", "k", ""), "in place");
}

// The order that makes a save durable: the temporary file's data reaches the disk before it
// takes the file's name, and the folder (which holds the name) reaches it after.
TEST_P(StoreFault, ASaveFlushesTheDataBeforeTheRenameAndTheFolderAfter) {
  TConfiguratorPtr LStore = GetParam().Open(Module());
  LStore->WriteString("S", "k", "old");
  TSystemCallFaults LFaults;
  LStore->WriteString("S", "k", "new");
  const std::vector<TRecordedCall>& LCalls = LFaults.Calls();
  size_t LRename = LCalls.size();
  for (size_t I = 0; I < LCalls.size(); ++I)
    if (LCalls[I].Call == TCall::Rename && LCalls[I].File == FileName()) LRename = I;
  ASSERT_LT(LRename, LCalls.size()) << "no rename onto the file";
  const std::string LTemporary = LCalls[LRename].From;
  size_t LLastWrite = LCalls.size(), LDataSync = LCalls.size(), LFolderSync = LCalls.size();
  for (size_t I = 0; I < LCalls.size(); ++I) {
    if (LCalls[I].File != LTemporary) {
      if (LCalls[I].Call == TCall::FSync && LCalls[I].File == FFolder.Path() && I > LRename && LFolderSync > I)
        LFolderSync = I;
      continue;
    }
    if (LCalls[I].Call == TCall::Write) LLastWrite = I;
    if (LCalls[I].Call == TCall::FDataSync || LCalls[I].Call == TCall::FSync) LDataSync = I;
  }
  ASSERT_LT(LLastWrite, LCalls.size()) << "the new content was not written to the temporary file";
  // Made anew (never an existing file or a link planted under its name), private until done.
  int LOpens = 0;
  for (const TRecordedCall& LCall : LCalls) {
    if (LCall.Call != TCall::Open || LCall.File != LTemporary) continue;
    ++LOpens;
    EXPECT_EQ(LCall.Flags & (O_CREAT | O_EXCL | O_NOFOLLOW), O_CREAT | O_EXCL | O_NOFOLLOW);
    EXPECT_EQ(LCall.Mode, 0600u);
  }
  EXPECT_EQ(LOpens, 1);
  EXPECT_LT(LLastWrite, LDataSync) << "the temporary file is not flushed after its last write";
  EXPECT_LT(LDataSync, LRename) << "the temporary file is not flushed before the rename";
  EXPECT_LT(LFolderSync, LCalls.size()) << "the folder is not flushed after the rename";
}

// The file made at start reaches the disk's folder too.
TEST_P(StoreFault, TheFileMadeAtStartIsFlushedIntoItsFolder) {
  TSystemCallFaults LFaults;
  GetParam().Open(Module());
  bool LFlushed = false;
  for (const TRecordedCall& LCall : LFaults.Calls())
    if (LCall.Call == TCall::FSync && LCall.File == FFolder.Path()) LFlushed = true;
  EXPECT_TRUE(LFlushed);
  LFaults.Fail(TCall::FSync, EIO);
  ASSERT_EQ(::unlink(FileName().c_str()), 0);
  EXPECT_THAT(RaisedBy([&] { GetParam().Open(Module()); }),
              ::testing::AnyOf(HasSubstr("Input/output error"), HasSubstr("I/O error")));
  EXPECT_FALSE(Exists(FileName())) << "a file whose name is not known to last stays not made";
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, StoreFault, ::testing::ValuesIn(BackEnds), BackEndName);

}  // namespace
