// Processes that replace one file at the same time, none of them killed: our stores beside each
// other, and beside a program of another kind that replaces the file by rename and takes no lock
// of ours. Every save must succeed (the last one wins), and the file must stay whole. And, made
// certain through the system-call table, another program's save that lands between a save's look
// at the file and its open of it, once or at every try.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "uFileLock.h"
#include "uPlatformSystemCalls.h"

namespace {

using namespace TestSupport;
using namespace Configurator::Detail;

// What takes part in a race: a store of either kind that writes its own values, or a foreign
// program that puts a copy of the file in its place by rename until the stores are done.
enum class TRacer { Xml, Ini, Foreign };

struct TRaceCase {
  const char* Name;
  std::vector<TRacer> Racers;
  int WritesPerStore;  // enough for the saves to meet many times
};

void PrintTo(const TRaceCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

const TRaceCase RaceCases[] = {
    {"TwoXmlStores", {TRacer::Xml, TRacer::Xml}, 500},
    {"XmlStoreAndAForeignProgram", {TRacer::Xml, TRacer::Foreign}, 200},
    {"IniStoreAndAForeignProgram", {TRacer::Ini, TRacer::Foreign}, 200},
};

bool WriteAllTo(int AFd, const std::string& AText) {
  size_t LDone = 0;
  while (LDone < AText.size()) {
    const ssize_t LCount = ::write(AFd, AText.data() + LDone, AText.size() - LDone);
    if (LCount < 0 && errno == EINTR) continue;
    if (LCount <= 0) return false;
    LDone += static_cast<size_t>(LCount);
  }
  return true;
}

// The foreign program: a temporary file of its own naming, written and renamed over the target,
// as editors and scripts save, until AStop reads the end of its pipe.
[[noreturn]] void ReplaceUntilStopped(const std::string& AFile, const std::string& AContents, int AStop) {
  const std::string LTemporary = AFile + ".foreign";
  for (;;) {
    pollfd LStop = {AStop, POLLIN, 0};
    if (::poll(&LStop, 1, 0) != 0) ::_exit(0);
    const int LFd = ::open(LTemporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (LFd < 0 || !WriteAllTo(LFd, AContents) || ::close(LFd) != 0) ::_exit(2);
    if (::rename(LTemporary.c_str(), AFile.c_str()) != 0) ::_exit(3);
  }
}

// A store that writes its values one save each; the first error ends it and goes to AReport.
[[noreturn]] void WriteValues(const TStoreKind& AKind, const std::string& AModule, int ANumber, int AWrites,
                              int AReport) {
  std::string LError;
  try {
    TConfiguratorPtr LStore = OpenStore(AKind, AModule);
    for (int LIndex = 0; LIndex < AWrites; ++LIndex)
      LStore->WriteInteger("Race", "p" + std::to_string(ANumber), LIndex);
  } catch (const std::exception& E) {
    LError = E.what();
  }
  WriteAllTo(AReport, LError);
  ::_exit(LError.empty() ? 0 : 1);
}

class ConcurrentSaves : public ::testing::TestWithParam<TRaceCase> {
protected:
  std::string Module() const { return FFolder.File("app"); }
  std::string FileName() const { return FFolder.File("app.config"); }

  TTempFolder FFolder;
};

TEST_P(ConcurrentSaves, EverySaveSucceedsAndTheFileStaysWhole) {
  const TStoreKind& LKind = StoreKinds[GetParam().Racers.front() == TRacer::Ini ? 1 : 0];
  { OpenStore(LKind, Module())->WriteString("Race", "start", "before the race"); }
  const std::string LForeignCopy = ReadFile(FileName());

  // Every racer starts when all exist (the gate's end), and the foreign one stops when the
  // stores are done (the end of its pipe).
  int LGate[2], LStop[2];
  ASSERT_EQ(::pipe(LGate), 0);
  ASSERT_EQ(::pipe(LStop), 0);
  struct TChild {
    pid_t Pid;
    int Report;  // the read end of what a store reports, -1 for the foreign program
  };
  std::vector<TChild> LChildren;
  for (size_t LNumber = 0; LNumber < GetParam().Racers.size(); ++LNumber) {
    const TRacer LRacer = GetParam().Racers[LNumber];
    int LReport[2];
    ASSERT_EQ(::pipe(LReport), 0);
    const pid_t LChild = ::fork();
    ASSERT_GE(LChild, 0);
    if (LChild == 0) {
      ::close(LGate[1]);
      ::close(LStop[1]);
      ::close(LReport[0]);
      char LByte;
      if (::read(LGate[0], &LByte, 1) != 0) ::_exit(4);
      if (LRacer == TRacer::Foreign) ReplaceUntilStopped(FileName(), LForeignCopy, LStop[0]);
      WriteValues(LRacer == TRacer::Ini ? StoreKinds[1] : StoreKinds[0], Module(), static_cast<int>(LNumber),
                  GetParam().WritesPerStore, LReport[1]);
    }
    ::close(LReport[1]);
    LChildren.push_back({LChild, LRacer == TRacer::Foreign ? -1 : LReport[0]});
    if (LRacer == TRacer::Foreign) ::close(LReport[0]);
  }
  ::close(LGate[0]);
  ::close(LStop[0]);
  ::close(LGate[1]);

  for (const TChild& LChild : LChildren) {
    if (LChild.Report < 0) continue;
    std::string LMessage;
    char LBuffer[4096];
    for (ssize_t LCount; (LCount = ::read(LChild.Report, LBuffer, sizeof LBuffer)) != 0;) {
      if (LCount < 0 && errno == EINTR) continue;
      if (LCount < 0) break;
      LMessage.append(LBuffer, static_cast<size_t>(LCount));
    }
    ::close(LChild.Report);
    int LStatus = -1;
    ASSERT_EQ(::waitpid(LChild.Pid, &LStatus, 0), LChild.Pid);
    EXPECT_EQ(LMessage, "") << "a store's save failed";
    EXPECT_TRUE(WIFEXITED(LStatus) && WEXITSTATUS(LStatus) == 0) << LStatus;
  }
  ::close(LStop[1]);
  for (const TChild& LChild : LChildren) {
    if (LChild.Report >= 0) continue;
    int LStatus = -1;
    ASSERT_EQ(::waitpid(LChild.Pid, &LStatus, 0), LChild.Pid);
    EXPECT_TRUE(WIFEXITED(LStatus) && WEXITSTATUS(LStatus) == 0) << "the foreign program failed: " << LStatus;
  }

  // The file is whole: it is one racer's last state, either a store's or the foreign copy.
  TConfiguratorPtr LStore;
  ASSERT_EQ(RaisedBy([&] { LStore = OpenStore(LKind, Module()); }), "");
  EXPECT_EQ(LStore->ReadString("Race", "start", ""), "before the race");
  LStore.reset();
  const std::string LFinal = ReadFile(FileName());
  bool LOneRacersState = LFinal == LForeignCopy;
  for (size_t LNumber = 0; LNumber < GetParam().Racers.size(); ++LNumber)
    LOneRacersState |= OpenStore(LKind, Module())->ReadInteger("Race", "p" + std::to_string(LNumber), -1) ==
                       GetParam().WritesPerStore - 1;
  EXPECT_TRUE(LOneRacersState) << LFinal;
  std::vector<std::string> LLeft = ListFolder(FFolder.Path());
  EXPECT_THAT(LLeft, ::testing::Contains("app.config"));
  for (const std::string& LName : LLeft)
    EXPECT_TRUE(LName == "app.config" || LName == "app.config.foreign") << LName << " stayed behind";
}

INSTANTIATE_TEST_SUITE_P(Races, ConcurrentSaves, ::testing::ValuesIn(RaceCases),
                         [](const ::testing::TestParamInfo<TRaceCase>& AInfo) { return AInfo.param.Name; });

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

class MeddledSave : public ::testing::TestWithParam<std::tuple<TStoreKind, TMeddlingCase>> {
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
  const TStoreKind& LKind = std::get<0>(GetParam());
  const TMeddlingCase& LCase = std::get<1>(GetParam());
  TConfiguratorPtr LStore = OpenStore(LKind, Module());
  LStore->WriteString("S", "k", "the store's old value");
  const std::string LForeignCopy =
      ReadFile(FileName()) + (LKind.Name == std::string("xml") ? "<!-- a foreign copy -->\n" : "; a foreign copy\n");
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
    EXPECT_EQ(OpenStore(LKind, Module())->ReadString("S", "k", ""), "the store's new value");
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

std::string MeddlingName(const ::testing::TestParamInfo<std::tuple<TStoreKind, TMeddlingCase>>& AInfo) {
  return std::string(std::get<0>(AInfo.param).Name) + "_" + std::get<1>(AInfo.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Xml, MeddledSave,
                         ::testing::Combine(::testing::Values(StoreKinds[0]), ::testing::ValuesIn(MeddlingCases)),
                         MeddlingName);
INSTANTIATE_TEST_SUITE_P(Ini, MeddledSave,
                         ::testing::Combine(::testing::Values(StoreKinds[1]),
                                            ::testing::Values(MeddlingCases[std::size(MeddlingCases) - 1])),
                         MeddlingName);

}  // namespace
