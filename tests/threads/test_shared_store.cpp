// Eight threads sharing one store of each back-end, each writing and reading values of its own,
// while a handler calls the store from inside an event and another thread reads the whole text:
// nothing is lost, every thread reads back what it wrote, and the file holds every value after.
#include <atomic>
#include <latch>
#include <thread>

#include "BackEnds.h"

namespace {

constexpr int WriterCount = 8;
constexpr int RoundCount = 20;

std::string PathOf(int AWriter) {
  return "Threads,\"Writer " + std::to_string(AWriter) + "\"";
}
std::string SectionOf(int ARound) {
  return "S" + std::to_string(ARound % 3);
}
std::string IndexOf(int ARound) {
  return std::to_string(ARound);
}
int32_t IntegerOf(int AWriter, int ARound) {
  return AWriter * 1000 + ARound;
}
std::string TextOf(int AWriter, int ARound) {
  return "writer " + std::to_string(AWriter) + " round " + IndexOf(ARound);
}
double RealOf(int AWriter, int ARound) {
  return AWriter + ARound / 8.0;
}
bool BooleanOf(int AWriter, int ARound) {
  return (AWriter + ARound) % 2 == 0;
}

// Reads the values of rounds AFirst to ALast of one writer from AStore and lists each one that
// differs from what the writer wrote.
std::vector<std::string> Mismatches(TConfigurator& AStore, int AWriter, int AFirst, int ALast) {
  std::vector<std::string> LFound;
  auto Expect = [&](bool AOk, const std::string& AWhat, int ARound) {
    if (!AOk) LFound.push_back(AWhat + " of writer " + std::to_string(AWriter) + " round " + IndexOf(ARound));
  };
  for (int LRound = AFirst; LRound <= ALast; ++LRound) {
    const std::string LPath = PathOf(AWriter), LSection = SectionOf(LRound), LIndex = IndexOf(LRound);
    Expect(AStore.ReadInteger(LPath, LSection, "Integer" + LIndex, -1) == IntegerOf(AWriter, LRound), "integer",
           LRound);
    Expect(AStore.ReadString(LPath, LSection, "Text" + LIndex, "?") == TextOf(AWriter, LRound), "text", LRound);
    Expect(AStore.ReadInteger(LPath, LSection, "Text" + LIndex + "_length", -1) ==
               static_cast<int32_t>(TextOf(AWriter, LRound).size()),
           "length written by the handler", LRound);
    Expect(AStore.ReadReal(LPath, LSection, "Real" + LIndex, -1.0) == RealOf(AWriter, LRound), "real", LRound);
    Expect(AStore.ReadBoolean(LPath, LSection, "Boolean" + LIndex, !BooleanOf(AWriter, LRound)) ==
               BooleanOf(AWriter, LRound),
           "boolean", LRound);
  }
  return LFound;
}

class SharedStore : public BackEndTest {};

TEST_P(SharedStore, EightThreadsWritingAndReadingLoseNothing) {
  TConfiguratorPtr LStore = Open();
  LStore->WriteString("Threads", "Started", "yes");  // so that no whole text is empty
  // A handler that calls the store again on its own thread, inside the operation that fired it.
  LStore->OnBeforeWriteString = [](TConfigurator& Sender, TSectionList& AParents, std::string& ASection,
                                   std::string& AName, std::string& AValue) {
    TSectionList LParents = AParents;  // the XML back-end extends the list it is given
    Sender.WriteInteger(LParents, ASection, AName + "_length", static_cast<int32_t>(AValue.size()));
  };

  std::latch LStart(WriterCount + 1);
  std::atomic<int> LWritersLeft{WriterCount};
  std::vector<std::vector<std::string>> LFound(WriterCount);
  std::vector<std::thread> LThreads;
  for (int LWriter = 0; LWriter < WriterCount; ++LWriter)
    LThreads.emplace_back([&, LWriter] {
      TConfigurator& S = *LStore;
      const std::string LPath = PathOf(LWriter);
      LStart.arrive_and_wait();
      for (int LRound = 0; LRound < RoundCount; ++LRound) {
        const std::string LSection = SectionOf(LRound), LIndex = IndexOf(LRound);
        S.WriteInteger(LPath, LSection, "Integer" + LIndex, IntegerOf(LWriter, LRound));
        S.WriteString(LPath, LSection, "Text" + LIndex, TextOf(LWriter, LRound));
        S.WriteReal(LPath, LSection, "Real" + LIndex, RealOf(LWriter, LRound));
        S.WriteBoolean(LPath, LSection, "Boolean" + LIndex, BooleanOf(LWriter, LRound));
        // What this thread wrote reads back, whatever the others did meanwhile.
        for (std::string& LMismatch : Mismatches(S, LWriter, LRound, LRound)) LFound[LWriter].push_back(LMismatch);
      }
      --LWritersLeft;
    });
  // The one slot that is called directly, without the public operations around it; the text it
  // gives while others write is a whole configuration, never empty. It yields between calls so
  // as not to hold the store from the writers most of the time.
  size_t LEmptyTexts = 0;
  LThreads.emplace_back([&] {
    LStart.arrive_and_wait();
    do {
      if (LStore->GetConfigurationText().empty()) ++LEmptyTexts;
      std::this_thread::yield();
    } while (LWritersLeft > 0);
  });
  for (std::thread& LThread : LThreads) LThread.join();

  for (const std::vector<std::string>& LWriterFound : LFound) EXPECT_EQ(LWriterFound, std::vector<std::string>{});
  EXPECT_EQ(LEmptyTexts, 0u);
  // A second store on the file stands for the next start of the program.
  LStore.reset();
  TConfiguratorPtr LNext = Open();
  for (int LWriter = 0; LWriter < WriterCount; ++LWriter)
    EXPECT_EQ(Mismatches(*LNext, LWriter, 0, RoundCount - 1), std::vector<std::string>{}) << "in the file";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, SharedStore, ::testing::ValuesIn(BackEnds), BackEndName);

}  // namespace
