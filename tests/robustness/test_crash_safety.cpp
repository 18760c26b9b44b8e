// A writer killed at random instants never leaves a torn, empty or half-updated file: after every
// kill the file parses and holds exactly the state after the last operation that the writer
// reported done, or after the one that it was running. Stray temporary files of a killed writer
// are gone once the store has been opened again.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>

#include "CrashWorkload.h"
#include "TestSupport.h"
#include "uINIConfigurator.h"
#include "uXMLConfigurator.h"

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

// Every key of the workload as the file holds it now.
TState IniFileState(const std::string& AModule) {
  TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', AModule));
  TState LState;
  for (int64_t I = 0; I < CrashWorkload::Keys; ++I) {
    const CrashWorkload::TOperation LOp = CrashWorkload::OperationAt(I);
    const std::string LText = LStore->ReadString(LOp.Parents, LOp.Section, LOp.Key, Absent);
    if (LText != Absent) LState[LOp.Section + "/" + LOp.Key] = LText;
  }
  return LState;
}

TState XmlFileState(const std::string& AModule) {
  // Opening the store parses the file as the program would; the values are then taken from the
  // file itself, since every read of the XML store saves. Each key of the workload lives in one
  // section only, so its element is found by its name alone; the texts need no escapes.
  TConfiguratorPtr LStore(TXMLConfigurator::CreateForModule("config", ',', AModule));
  const std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> LDocument(
      xmlReadFile((AModule + ".config").c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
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

class CrashSafety : public ::testing::TestWithParam<std::string> {};

TEST_P(CrashSafety, EveryKillLeavesTheStateBeforeOrAfterOneOperation) {
  const bool LXml = GetParam() == "xml";
  TTempFolder LFolder;
  const std::string LModule = LFolder.File("crash");
  std::mt19937 LRandom(LXml ? 2026 : 1222);
  int64_t LNext = 0;
  int LTorn = 0, LAfterRunning = 0;
  for (int LKill = 0; LKill < Kills; ++LKill) {
    const int64_t LLast = RunAndKill(GetParam(), LModule, LNext, LRandom);
    const TState LActual = LXml ? XmlFileState(LModule) : IniFileState(LModule);
    const TState LBefore = CrashWorkload::StateAfter(LLast, LXml);
    const TState LAfter = CrashWorkload::StateAfter(LLast + 1, LXml);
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
  std::printf("%s: %d kills, %lld operations, %d kills found the running operation complete\n", GetParam().c_str(),
              Kills, static_cast<long long>(LNext), LAfterRunning);
}

// A string list is replaced in one change: a writer killed while it replaces one leaves the old
// list or the new one, each item as written and none beyond its count.
TEST_P(CrashSafety, EveryKillLeavesTheOldListOrTheNewOne) {
  const bool LXml = GetParam() == "xml";
  TTempFolder LFolder;
  const std::string LModule = LFolder.File("crash");
  std::mt19937 LRandom(LXml ? 77 : 78);
  int64_t LNext = 0;
  for (int LKill = 0; LKill < Kills / 4; ++LKill) {
    const int64_t LLast = RunAndKill(GetParam() + "-list", LModule, LNext, LRandom);
    TConfiguratorPtr LStore(LXml ? TXMLConfigurator::CreateForModule("config", ',', LModule)
                                 : TINIConfigurator::CreateForModule("config", ',', LModule));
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

INSTANTIATE_TEST_SUITE_P(BothBackEnds, CrashSafety, ::testing::Values("xml", "ini"),
                         [](const ::testing::TestParamInfo<std::string>& AInfo) { return AInfo.param; });

}  // namespace
