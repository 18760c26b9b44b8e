// A writer killed at random instants never leaves a torn, empty or half-updated file: after every
// kill the file parses and holds exactly the state after the last operation that the writer
// reported done, or after the one that it was running. Stray temporary files of a killed writer
// are gone once the store has been opened again. And a writer killed in an in-place rewrite (a
// folder that refuses new files) just before it cuts a shortened file to its new length leaves a
// whole file: the new text and harmless padding, never a tail of the old one.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>

#include "CrashWorkload.h"
#include "StoreBackEnds.h"
#include "SystemCallFaults.h"
#include "TestSupport.h"

namespace {

using namespace TestSupport;
using TState = std::map<std::string, std::string>;

constexpr int Kills = 200;
const std::string Absent = "\x01(absent)";

// Starts the writer, lets it report between 1 and 25 completed operations, waits a random part
// of a few milliseconds more and kills it. Returns the index of the last operation it reported.
int64_t RunAndKill(const std::string& AKind, const std::string& AModule, int64_t AFirst, std::mt19937& ARandom) {
  int LPipe[2];
  if (::pipe(LPipe) != 0) throw std::runtime_error("pipe");
  const pid_t LChild = ::fork();
  if (LChild == 0) {
    ::dup2(LPipe[1], STDOUT_FILENO);
    ::close(LPipe[0]);
    ::close(LPipe[1]);
    const std::string LFirst = std::to_string(AFirst);
    ::execl(CRASH_WRITER, CRASH_WRITER, AKind.c_str(), AModule.c_str(), LFirst.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(LPipe[1]);
  const int LWanted = 1 + static_cast<int>(ARandom() % 25);
  int64_t LLast = AFirst - 1;
  int LSeen = 0;
  std::string LPending;
  bool LKilled = false;
  char LBuffer[4096];
  for (;;) {
    const ssize_t LCount = ::read(LPipe[0], LBuffer, sizeof LBuffer);
    if (LCount < 0 && errno == EINTR) continue;
    if (LCount <= 0) break;
    LPending.append(LBuffer, static_cast<size_t>(LCount));
    for (size_t LEnd; (LEnd = LPending.find('\n')) != std::string::npos; LPending.erase(0, LEnd + 1)) {
      LLast = std::stoll(LPending.substr(0, LEnd));
      ++LSeen;
    }
    if (!LKilled && LSeen >= LWanted) {
      ::usleep(static_cast<useconds_t>(ARandom() % 3000));
      ::kill(LChild, SIGKILL);
      LKilled = true;
    }
  }
  ::close(LPipe[0]);
  int LStatus = 0;
  ::waitpid(LChild, &LStatus, 0);
  if (!LKilled || !WIFSIGNALED(LStatus)) throw std::runtime_error("the writer ended by itself");
  return LLast;
}

// Every key of the workload as the file holds it now, read through the store.
TState StateThroughTheStore(const TBackEnd& ABackEnd, const std::string& AModule) {
  TConfiguratorPtr LStore = ABackEnd.Open(AModule);
  TState LState;
  for (int64_t I = 0; I < CrashWorkload::Keys; ++I) {
    const CrashWorkload::TOperation LOp = CrashWorkload::OperationAt(I);
    const std::string LText = LStore->ReadString(LOp.Parents, LOp.Section, LOp.Key, Absent);
    if (LText != Absent) LState[LOp.Section + "/" + LOp.Key] = LText;
  }
  return LState;
}

// The same of an XML file, read from the file itself. Opening the store parses the file as the
// program would; the values are then taken from the file, since every read of the XML store
// saves. Each key of the workload lives in one section only, so its element
// is found by its name alone; the texts need no escapes.
TState StateInTheXmlFile(const TBackEnd& ABackEnd, const std::string& AModule) {
  TConfiguratorPtr LStore = ABackEnd.Open(AModule);
  const std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> LDocument(
      xmlReadFile(ABackEnd.FileOf(AModule).c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  if (!LDocument) throw std::runtime_error("unreadable file");
  // The first child element of that name, as the store finds it.
  const auto LChild = [](xmlNodePtr AParent, const std::string& AName) -> xmlNodePtr {
    for (xmlNodePtr LNode = AParent ? AParent->children : nullptr; LNode; LNode = LNode->next)
      if (LNode->type == XML_ELEMENT_NODE && AName == reinterpret_cast<const char*>(LNode->name)) return LNode;
    return nullptr;
  };
  TState LState;
  for (int64_t I = 0; I < CrashWorkload::Keys; ++I) {
    const CrashWorkload::TOperation LOp = CrashWorkload::OperationAt(I);
    const xmlNodePtr LValue =
        LChild(LChild(LChild(xmlDocGetRootElement(LDocument.get()), LOp.Parents), LOp.Section), LOp.Key);
    xmlChar* LContent = LValue ? xmlNodeGetContent(LValue) : nullptr;
    const std::string LText = LContent ? reinterpret_cast<const char*>(LContent) : "";
    xmlFree(LContent);
    if (!LText.empty()) LState[LOp.Section + "/" + LOp.Key] = LText;
  }
  return LState;
}

// A back-end under the kills: the seeds of the kills' instants, and how the file's state is read.
struct TCrashCase {
  const TBackEnd* BackEnd;
  unsigned ValuesSeed, ListsSeed;
  TState (*FileState)(const TBackEnd& ABackEnd, const std::string& AModule);
};

void PrintTo(const TCrashCase& ACase, std::ostream* AStream) {
  *AStream << ACase.BackEnd->Name;
}

const TCrashCase CrashCases[] = {{&XmlBackEnd, 2026, 77, &StateInTheXmlFile},
                                 {&IniBackEnd, 1222, 78, &StateThroughTheStore}};

class CrashSafety : public ::testing::TestWithParam<TCrashCase> {
protected:
  const TBackEnd& BackEnd() const { return *GetParam().BackEnd; }
};

TEST_P(CrashSafety, EveryKillLeavesTheStateBeforeOrAfterOneOperation) {
  TTempFolder LFolder;
  const std::string LModule = LFolder.File("crash");
  std::mt19937 LRandom(GetParam().ValuesSeed);
  int64_t LNext = 0;
  int LTorn = 0, LAfterRunning = 0;
  for (int LKill = 0; LKill < Kills; ++LKill) {
    const int64_t LLast = RunAndKill(BackEnd().Name, LModule, LNext, LRandom);
    const TState LActual = GetParam().FileState(BackEnd(), LModule);
    const TState LBefore = CrashWorkload::StateAfter(LLast, BackEnd());
    const TState LAfter = CrashWorkload::StateAfter(LLast + 1, BackEnd());
    if (LActual == LBefore) {
      LNext = LLast + 1;
    } else if (LActual == LAfter) {
      LNext = LLast + 2;
      ++LAfterRunning;
    } else {
      ++LTorn;
      ADD_FAILURE() << "kill " << LKill << " after operation " << LLast << " left a state of " << LActual.size()
                    << " values that is neither before nor after the next operation";
      break;
    }
    // Opening the store again has removed whatever temporary file the kill left behind.
    ASSERT_EQ(ListFolder(LFolder.Path()), std::vector<std::string>{"crash.config"}) << "after kill " << LKill;
  }
  EXPECT_EQ(LTorn, 0);
  EXPECT_GT(LNext, CrashWorkload::Keys) << "the writers got through the whole set of values";
  std::printf("%s: %d kills, %lld operations, %d kills found the running operation complete\n", BackEnd().Name, Kills,
              static_cast<long long>(LNext), LAfterRunning);
}

// A string list is replaced in one change: a writer killed while it replaces one leaves the old
// list or the new one, each item as written and none beyond its count.
TEST_P(CrashSafety, EveryKillLeavesTheOldListOrTheNewOne) {
  TTempFolder LFolder;
  const std::string LModule = LFolder.File("crash");
  std::mt19937 LRandom(GetParam().ListsSeed);
  int64_t LNext = 0;
  for (int LKill = 0; LKill < Kills / 4; ++LKill) {
    const int64_t LLast = RunAndKill(std::string(BackEnd().Name) + "-list", LModule, LNext, LRandom);
    TConfiguratorPtr LStore = BackEnd().Open(LModule);
    const std::vector<std::string> LList = LStore->ReadStringList("Crash", "Recent");
    std::vector<std::string> LNames{"Count"};
    for (size_t I = 0; I < LList.size(); ++I) LNames.push_back("Item" + std::to_string(I));
    if (LLast >= 0 || !LList.empty()) {
      EXPECT_EQ(LStore->ReadValueNames("Crash", "Recent"), LNames) << LKill;
    }
    if (LList == CrashWorkload::ListAt(LLast)) {
      LNext = LLast + 1;
    } else if (LList == CrashWorkload::ListAt(LLast + 1)) {
      LNext = LLast + 2;
    } else {
      ADD_FAILURE() << "kill " << LKill << " after list " << LLast << " left " << LList.size()
                    << " items that are neither that list nor the next";
      break;
    }
  }
  EXPECT_GT(LNext, 61) << "the lists went through every length";
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, CrashSafety, ::testing::ValuesIn(CrashCases),
                         [](const ::testing::TestParamInfo<TCrashCase>& AInfo) {
                           return std::string(AInfo.param.BackEnd->Name);
                         });

// A shortened file rewritten in place, its writer killed at the truncation: each case a file
// as a store of its kind had it, which the write of "short" to A/k makes shorter.
struct TTruncationCase {
  const char* Name;
  const TBackEnd* BackEnd;
  std::string Old;
  std::string Section, Key, Expected;  // one more thing the store reads afterwards ("" for nothing)
  std::string PadUnit;                 // what stands after the new text until the truncation
};

void PrintTo(const TTruncationCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

// ASCII text as UTF-16LE with a byte order mark.
std::string Utf16(const std::string& AText) {
  std::string LResult = "\xFF\xFE";
  for (char LChar : AText) LResult += std::string{LChar, '\0'};
  return LResult;
}

const std::string XmlBody =
    "<app>\r\n  <A>\r\n    <k>a long value that the write makes short</k>\r\n  </A>\r\n  <B>\r\n    "
    "<n>5</n>\r\n  </B>\r\n</app>\r\n";

const TTruncationCase TruncationCases[] = {
    {"XmlUtf8", &XmlBackEnd, XmlBody, "B", "n", "5", "\n"},
    {"XmlUtf16", &XmlBackEnd, Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + XmlBody), "B", "n", "5",
     std::string("\n\0", 2)},
    // The old value's tail would stand after the new text, a key of the next section.
    {"IniShortenedValue", &IniBackEnd, "[A]\nk=0123456789abcdx=resurrected\n[B]\nn=5\n", "B", "x", "", "\n"},
    // The last line has no line end: the padding must not run into it.
    {"IniWithoutLastLineEnd", &IniBackEnd, "[A]\nk=a long value that the write makes short\n[B]\nn=5", "B", "n", "5",
     "\n"},
    // More padding than one write of it takes.
    {"IniLongValue", &IniBackEnd, "[A]\nk=" + std::string(300000, 'v') + "\n[B]\nn=5\n", "B", "n", "5", "\n"},
};

class TruncationKill : public ::testing::TestWithParam<TTruncationCase> {
protected:
  TConfiguratorPtr Open(const TTempFolder& AFolder) const { return GetParam().BackEnd->Open(AFolder.File("app")); }

  TTempFolder FFolder;
  TTempFolder FUnharmed;  // the same write, not killed
};

TEST_P(TruncationKill, AKillBeforeTheTruncationLeavesTheNewTextAndPadding) {
  const TTruncationCase& LCase = GetParam();
  const std::string LFile = FFolder.File("app.config");
  const std::string LUnharmedFile = FUnharmed.File("app.config");
  WriteFile(LFile, LCase.Old);
  WriteFile(LUnharmedFile, LCase.Old);

  // The new text, from the same rewrite in place run to its end (its folder refuses the
  // temporary file). Its last rewrite makes the padding durable before the file is cut to it.
  {
    TSystemCallFaults LFaults;
    LFaults.Fail(TCall::Open, EACCES, 0, ".tmp-");
    Open(FUnharmed)->WriteString("A", "k", "short");
    std::vector<TCall> LOnFile;
    for (const TRecordedCall& LCall : LFaults.Calls()) {
      if (LCall.File != LUnharmedFile || LCall.Call == TCall::Open || LCall.Call == TCall::Read ||
          LCall.Call == TCall::PRead)
        continue;
      if (LCall.Call == TCall::FAllocate) LOnFile.clear();
      LOnFile.push_back(LCall.Call);
    }
    std::vector<std::string> LNames;
    for (TCall LCall : LOnFile) LNames.push_back(CallName(LCall));
    EXPECT_EQ(LNames, (std::vector<std::string>{"fallocate", "write", "fdatasync", "ftruncate", "fdatasync"}));
  }
  const std::string LNew = ReadFile(LUnharmedFile);
  ASSERT_LT(LNew.size(), LCase.Old.size()) << "the write shortens the file";

  const pid_t LChild = ::fork();
  ASSERT_GE(LChild, 0);
  if (LChild == 0) {
    TSystemCallFaults LFaults;
    LFaults.Fail(TCall::Open, EACCES, 0, ".tmp-");
    // Killed at the first truncation that shortens the file.
    Platform::SystemCalls().FTruncate = [](int AFd, off_t ALength) -> int {
      struct stat LStat = {};
      if (::fstat(AFd, &LStat) == 0 && LStat.st_size > ALength) ::kill(::getpid(), SIGKILL);
      return Platform::RealSystemCalls().FTruncate(AFd, ALength);
    };
    try {
      Open(FFolder)->WriteString("A", "k", "short");
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int LStatus = 0;
  ASSERT_EQ(::waitpid(LChild, &LStatus, 0), LChild);
  ASSERT_TRUE(WIFSIGNALED(LStatus) && WTERMSIG(LStatus) == SIGKILL) << "not killed at the truncation: " << LStatus;

  const std::string LLeft = ReadFile(LFile);
  ASSERT_GE(LLeft.size(), LCase.Old.size()) << "the padding reaches the old length";
  EXPECT_EQ(LLeft.substr(0, LNew.size()), LNew);
  std::string LPadding;
  while (LPadding.size() < LLeft.size() - LNew.size()) LPadding += LCase.PadUnit;
  EXPECT_TRUE(LLeft.substr(LNew.size()) == LPadding) << "the rest is padding, not the old text";
  // The store reads the file whole (and the XML file left in the folder goes through xmllint
  // when the folder goes).
  const auto LRead = [&](const std::string& ASection, const std::string& AKey) {
    try {
      return Open(FFolder)->ReadString(ASection, AKey, "");
    } catch (const std::exception& E) {
      return std::string(E.what());
    }
  };
  EXPECT_EQ(LRead("A", "k"), "short");
  EXPECT_EQ(LRead(LCase.Section, LCase.Key), LCase.Expected);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, TruncationKill, ::testing::ValuesIn(TruncationCases),
                         [](const ::testing::TestParamInfo<TTruncationCase>& AInfo) { return AInfo.param.Name; });

}  // namespace
