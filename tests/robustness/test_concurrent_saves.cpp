// Processes that replace one file at the same time, none of them killed: our stores beside each
// other, and beside a program of another kind that replaces the file by rename and takes no lock
// of ours. Every save must succeed (the last one wins), and the file must stay whole. And, made
// certain through the system-call table (POSIX), another program's save that lands between a
// save's look at the file and its open of it, once or at every try, or removes the file before
// the save's rename.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include "uWindowsHeaders.h"
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "uPlatformSystemCalls.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "OtherProcesses.h"
#include "RaisedErrors.h"
#include "StoreBackEnds.h"
#include "TestSupport.h"
#include "uFileLock.h"

namespace {

using namespace TestSupport;
using namespace Configurator::Detail;

// What takes part in a race: a store of the case's back-end that writes its own values, or a
// foreign program that puts a copy of the file in its place until the stores are done, by rename
// (MoveFileExW on Windows) or, on Windows, by ReplaceFileW.
enum class TRacer { Store, ForeignRename, ForeignReplaceFile };

struct TRaceCase {
  const char* Name;
  const TBackEnd* BackEnd;  // of the stores
  std::vector<TRacer> Racers;
  int WritesPerStore;  // enough for the saves to meet many times
};

void PrintTo(const TRaceCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

const TRaceCase RaceCases[] = {
    {"TwoXmlStores", &XmlBackEnd, {TRacer::Store, TRacer::Store}, 500},
    {"XmlStoreAndAForeignRename", &XmlBackEnd, {TRacer::Store, TRacer::ForeignRename}, 200},
    {"IniStoreAndAForeignRename", &IniBackEnd, {TRacer::Store, TRacer::ForeignRename}, 200},
#ifdef _WIN32
    {"XmlStoreAndAForeignReplaceFile", &XmlBackEnd, {TRacer::Store, TRacer::ForeignReplaceFile}, 200},
    {"IniStoreAndAForeignReplaceFile", &IniBackEnd, {TRacer::Store, TRacer::ForeignReplaceFile}, 200},
#endif
};

// What a racer is told: its part, the stores' back-end, its number, the store's module, and a folder of the test's
// own beside the store's: the foreign copy to put in place, the file "ready" that the first store
// makes once it has started, the file "stop" that ends the foreign racer, and the report of each
// store ("report-N": empty, or the error that ended it).
struct TRacerTask {
  TRacer Racer;
  const TBackEnd* BackEnd;
  int Number;
  int Writes;
  std::string Module;
  std::string Exchange;
};

std::string ReportName(const TRacerTask& ATask) {
  return ATask.Exchange + "/report-" + std::to_string(ATask.Number);
}

// The foreign program: a temporary file of its own naming, written and put over the target, as
// editors and scripts save. Its own failures do not count (on Windows a handle of the store's
// stands in its way now and then); only the stores' do.
void ReplaceUntilStopped(const TRacerTask& ATask) {
  const std::string LFile = ATask.Module + ".config";
  const std::string LTemporary = LFile + ".foreign";
  const std::string LCopy = ReadFile(ATask.Exchange + "/foreign-copy");
  // The saves are raced, not the store's start: a read of the file while a ReplaceFileW has moved
  // it away finds no file.
  while (!Exists(ATask.Exchange + "/ready")) std::this_thread::yield();
  while (!Exists(ATask.Exchange + "/stop")) {
    WriteFile(LTemporary, LCopy);
#ifdef _WIN32
    const std::wstring LTo(LFile.begin(), LFile.end()), LFrom(LTemporary.begin(), LTemporary.end());
    if (ATask.Racer == TRacer::ForeignRename)
      ::MoveFileExW(LFrom.c_str(), LTo.c_str(), MOVEFILE_REPLACE_EXISTING);
    else
      ::ReplaceFileW(LTo.c_str(), LFrom.c_str(), nullptr, 0, nullptr, nullptr);
#else
    ::rename(LTemporary.c_str(), LFile.c_str());
#endif
  }
}

// A store that writes its values one save each; the first error ends it and is reported.
void WriteValues(const TRacerTask& ATask) {
  std::string LError;
  try {
    TConfiguratorPtr LStore = ATask.BackEnd->Open(ATask.Module);
    if (ATask.Number == 0) WriteFile(ATask.Exchange + "/ready", "");
    for (int LIndex = 0; LIndex < ATask.Writes; ++LIndex)
      LStore->WriteInteger("Race", "p" + std::to_string(ATask.Number), LIndex);
  } catch (const std::exception& E) {
    LError = E.what();
  }
  WriteFile(ReportName(ATask), LError);
}

// A racer, in a process of its own, told its task as "racer back-end number writes module|exchange".
int RunRacer(const std::string& AText) {
  TRacerTask LTask;
  int LRacer = 0;
  char LBackEnd[16] = {};
  char LPaths[4096] = {};
  if (std::sscanf(AText.c_str(), "%d %15s %d %d %4095[^\n]", &LRacer, LBackEnd, &LTask.Number, &LTask.Writes, LPaths) !=
      5)
    return 5;
  const std::string LBoth = LPaths;
  LTask.Racer = static_cast<TRacer>(LRacer);
  LTask.BackEnd = FindBackEnd(LBackEnd);
  if (!LTask.BackEnd) return 5;
  LTask.Module = LBoth.substr(0, LBoth.find('|'));
  LTask.Exchange = LBoth.substr(LBoth.find('|') + 1);
  if (LTask.Racer == TRacer::Store)
    WriteValues(LTask);
  else
    ReplaceUntilStopped(LTask);
  return 0;
}

const TPart Racer("racer", &RunRacer);

// The racers, let go together so that their saves overlap.
class TRacers {
public:
  explicit TRacers(const std::vector<TRacerTask>& ATasks) {
    for (const TRacerTask& LTask : ATasks)
      FProcesses.Start(Racer, std::to_string(static_cast<int>(LTask.Racer)) + " " + LTask.BackEnd->Name + " " +
                                  std::to_string(LTask.Number) + " " + std::to_string(LTask.Writes) + " " +
                                  LTask.Module + "|" + LTask.Exchange);
    FProcesses.LetGo();
  }
  // The exit status of racer AIndex, once it has ended.
  int Await(size_t AIndex) { return FProcesses.Await(AIndex); }

private:
  TOtherProcesses FProcesses;
};

bool IsStore(TRacer ARacer) {
  return ARacer == TRacer::Store;
}

class ConcurrentSaves : public ::testing::TestWithParam<TRaceCase> {
protected:
  std::string Module() const { return FFolder.File("app"); }
  std::string FileName() const { return FFolder.File("app.config"); }

  TTempFolder FFolder;
  TTempFolder FExchange;
};

TEST_P(ConcurrentSaves, EverySaveSucceedsAndTheFileStaysWhole) {
  const TBackEnd& LKind = *GetParam().BackEnd;
  { LKind.Open(Module())->WriteString("Race", "start", "before the race"); }
  const std::string LForeignCopy = ReadFile(FileName());
  WriteFile(FExchange.File("foreign-copy"), LForeignCopy);

  std::vector<TRacerTask> LTasks;
  for (const TRacer LRacer : GetParam().Racers)
    LTasks.push_back(
        {LRacer, &LKind, static_cast<int>(LTasks.size()), GetParam().WritesPerStore, Module(), FExchange.Path()});
  TRacers LRacers(LTasks);
  // The stores first; then the foreign racer is stopped.
  for (size_t LIndex = 0; LIndex < LTasks.size(); ++LIndex) {
    if (!IsStore(LTasks[LIndex].Racer)) continue;
    EXPECT_EQ(LRacers.Await(LIndex), 0);
    EXPECT_EQ(ReadFile(ReportName(LTasks[LIndex])), "") << "a store's save failed";
  }
  WriteFile(FExchange.File("stop"), "");
  for (size_t LIndex = 0; LIndex < LTasks.size(); ++LIndex) {
    if (IsStore(LTasks[LIndex].Racer)) continue;
    EXPECT_EQ(LRacers.Await(LIndex), 0) << "the foreign racer";
  }

  // The file is whole: it is one racer's last state, either a store's or the foreign copy.
  const std::string LFinal = ReadFile(FileName());
  bool LOneRacersState = LFinal == LForeignCopy;
  for (size_t LNumber = 0; LNumber < LTasks.size(); ++LNumber)
    LOneRacersState |=
        LKind.Open(Module())->ReadInteger("Race", "p" + std::to_string(LNumber), -1) == GetParam().WritesPerStore - 1;
  EXPECT_TRUE(LOneRacersState) << LFinal;
  // A foreign ReplaceFileW leaves the name empty for a moment, in which a store's write may start
  // the file anew; only a rename keeps what was there before the race in every state.
  if (GetParam().Racers.back() != TRacer::ForeignReplaceFile) {
    EXPECT_EQ(LKind.Open(Module())->ReadString("Race", "start", ""), "before the race");
  }
  // Nothing of the stores' stays behind. The foreign racer may leave its temporary file, and a
  // ReplaceFileW of its that failed leaves the old file under a name of the system's choosing.
  std::vector<std::string> LLeft = ListFolder(FFolder.Path());
  EXPECT_THAT(LLeft, ::testing::Contains("app.config"));
  for (const std::string& LName : LLeft)
    EXPECT_FALSE(LName.starts_with(".app.config.tmp-")) << LName << " stayed behind";
}

INSTANTIATE_TEST_SUITE_P(Races, ConcurrentSaves, ::testing::ValuesIn(RaceCases),
                         [](const ::testing::TestParamInfo<TRaceCase>& AInfo) { return AInfo.param.Name; });

#ifndef _WIN32
// What another program does to the file, and when: just before the save opens it for writing,
// or just before the save's rename over it.
enum class TMeddling { RenameOver, Remove };
enum class TMoment { BeforeOpen, BeforeRename };

struct TMeddlingCase {
  const char* Name;
  TMeddling What;
  TMoment When;
  bool EveryTry;  // else only the first time
  bool Saved;
};

void PrintTo(const TMeddlingCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

const TMeddlingCase MeddlingCases[] = {
    {"RenamedOverOnce", TMeddling::RenameOver, TMoment::BeforeOpen, false, true},
    {"RemovedOnce", TMeddling::Remove, TMoment::BeforeOpen, false, true},
    {"RenamedOverAtEveryTry", TMeddling::RenameOver, TMoment::BeforeOpen, true, false},
    {"RemovedAndMadeAgainAtEveryTry", TMeddling::Remove, TMoment::BeforeOpen, true, false},
    {"RemovedBeforeTheRename", TMeddling::Remove, TMoment::BeforeRename, false, true},
};

// Replaces the system's open and rename: the save's open of the target for writing (no
// creation, which the store's start makes), or its rename over the target, comes only after the
// meddling.
class TMeddler {
public:
  TMeddler(const TMeddlingCase& ACase, std::string ATarget, std::string AForeignCopy)
      : FCase(ACase), FTarget(std::move(ATarget)), FForeignCopy(std::move(AForeignCopy)) {
    Current() = this;
    Platform::SystemCalls().Open = [](const char* APath, int AFlags, mode_t AMode) {
      if ((AFlags & O_ACCMODE) == O_WRONLY && (AFlags & O_CREAT) == 0) Current()->MeddleAt(TMoment::BeforeOpen, APath);
      return Platform::RealSystemCalls().Open(APath, AFlags, AMode);
    };
    Platform::SystemCalls().Rename = [](const char* AFrom, const char* ATo, bool AExchange) {
      Current()->MeddleAt(TMoment::BeforeRename, ATo);
      return Platform::RealSystemCalls().Rename(AFrom, ATo, AExchange);
    };
  }
  ~TMeddler() {
    Platform::SystemCalls() = Platform::RealSystemCalls();
    Current() = nullptr;
  }
  TMeddler(const TMeddler&) = delete;
  TMeddler& operator=(const TMeddler&) = delete;
  int Times() const { return FTimes; }

private:
  static TMeddler*& Current() {
    static TMeddler* LCurrent = nullptr;
    return LCurrent;
  }
  void MeddleAt(TMoment AMoment, const char* APath) {
    if (AMoment != FCase.When || FTarget != APath || (!FCase.EveryTry && FTimes > 0)) return;
    ++FTimes;
    Meddle();
  }
  // A removal made at every try is followed by a new file, so that each try finds one to look at.
  void Meddle() const {
    const std::string LCopy = FTarget + ".foreign";
    WriteFile(LCopy, FForeignCopy);
    if (FCase.What == TMeddling::RenameOver) {
      ::rename(LCopy.c_str(), FTarget.c_str());
    } else {
      ::unlink(FTarget.c_str());
      if (FCase.EveryTry) ::rename(LCopy.c_str(), FTarget.c_str());
    }
    ::unlink(LCopy.c_str());
  }

  const TMeddlingCase& FCase;
  std::string FTarget;
  std::string FForeignCopy;
  int FTimes = 0;
};

class MeddledSave : public ::testing::TestWithParam<std::tuple<TBackEnd, TMeddlingCase>> {
protected:
  MeddledSave() { TFileLock::SetWaitLimitForTests(Limit); }
  ~MeddledSave() override { TFileLock::SetWaitLimitForTests(std::chrono::milliseconds{0}); }
  std::string Module() const { return FFolder.File("app"); }
  std::string FileName() const { return FFolder.File("app.config"); }

  static constexpr std::chrono::milliseconds Limit{300};
  TTempFolder FFolder;
};

// The save walks the path again and succeeds, with the new content in the file; should other
// programs meddle at every try, it gives up after the wait limit with an error that says so, and
// leaves what they put there. The INI store, which replaces the file that it holds locked, meets
// only a removal before its rename.
TEST_P(MeddledSave, TriesAgainAndSucceedsOrSaysWhatHappened) {
  const TBackEnd& LKind = std::get<0>(GetParam());
  const TMeddlingCase& LCase = std::get<1>(GetParam());
  TConfiguratorPtr LStore = LKind.Open(Module());
  LStore->WriteString("S", "k", "the store's old value");
  const std::string LForeignCopy = ReadFile(FileName()) + LKind.CommentLine;
  const auto LStart = std::chrono::steady_clock::now();
  std::string LMessage;
  int LTimes = 0;
  {
    TMeddler LMeddler(LCase, FileName(), LForeignCopy);
    LMessage = RaisedBy([&] { LStore->WriteString("S", "k", "the store's new value"); });
    LTimes = LMeddler.Times();
  }
  const auto LTook = std::chrono::steady_clock::now() - LStart;
  EXPECT_THAT(LMessage, ::testing::Not(::testing::HasSubstr(std::strerror(EAGAIN))));
  if (LCase.Saved) {
    EXPECT_EQ(LMessage, "");
    EXPECT_EQ(LTimes, 1);
    EXPECT_EQ(LKind.Open(Module())->ReadString("S", "k", ""), "the store's new value");
  } else {
    EXPECT_THAT(LMessage, ::testing::HasSubstr("Could not write the file \"" + FileName() +
                                               "\": File was replaced or removed by another program at every "
                                               "try of the save, until the wait limit"));
    EXPECT_GT(LTimes, 2) << "the save tried again";
    EXPECT_GE(LTook, Limit);
    EXPECT_LT(LTook, Limit + std::chrono::milliseconds{1500}) << "the tries overran the wait limit";
    EXPECT_EQ(ReadFile(FileName()), LForeignCopy);
  }
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"app.config"});
}

std::string MeddlingName(const ::testing::TestParamInfo<std::tuple<TBackEnd, TMeddlingCase>>& AInfo) {
  return std::string(std::get<0>(AInfo.param).Name) + "_" + std::get<1>(AInfo.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Xml, MeddledSave,
                         ::testing::Combine(::testing::Values(XmlBackEnd), ::testing::ValuesIn(MeddlingCases)),
                         MeddlingName);
INSTANTIATE_TEST_SUITE_P(Ini, MeddledSave,
                         ::testing::Combine(::testing::Values(IniBackEnd),
                                            ::testing::Values(MeddlingCases[std::size(MeddlingCases) - 1])),
                         MeddlingName);
#endif

}  // namespace
