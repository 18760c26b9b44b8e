// Eight threads making the first call of GetConfigurator at once: one store, set up once; and a
// failed set-up or a missing back-end reaches every thread that tried, leaving no store behind.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "RecordingConfigurator.h"

namespace {

constexpr int ThreadCount = 8;

TRecordingJournal& Journal() {
  return TRecordingConfigurator::Journal;
}

// Runs ABody on ThreadCount threads released together and returns what each of them returned.
template <class TResult, class TBody>
std::vector<TResult> RaceOn(TBody ABody) {
  std::vector<TResult> LResults(ThreadCount);
  std::latch LStart(ThreadCount);
  std::vector<std::thread> LThreads;
  for (int LIndex = 0; LIndex < ThreadCount; ++LIndex)
    LThreads.emplace_back([&, LIndex] {
      LStart.arrive_and_wait();
      LResults[LIndex] = ABody();
    });
  for (std::thread& LThread : LThreads) LThread.join();
  return LResults;
}

// What a racing first call got: the store's address, or the message of the error it raised.
std::string FirstCall() {
  try {
    return "store " + std::to_string(reinterpret_cast<uintptr_t>(&GetConfigurator()));
  } catch (const std::exception& E) {
    return E.what();
  }
}

class GlobalRace : public ::testing::Test {
protected:
  void SetUp() override { Journal() = TRecordingJournal(); }
  void TearDown() override {
    ResetConfigurator();
    ConfiguratorClass = nullptr;
  }
};

TEST_F(GlobalRace, EightFirstCallsAtOnceCreateOneStoreAndSetItUpOnce) {
  ConfiguratorClass = &TRecordingConfigurator::Create;
  // Each round starts without a store, so every round is a race of first calls.
  for (int LRound = 1; LRound <= 50; ++LRound) {
    const std::vector<std::string> LResults = RaceOn<std::string>(FirstCall);
    ASSERT_NE(GlobalConfigurator, nullptr);
    const std::string LExpected = "store " + std::to_string(reinterpret_cast<uintptr_t>(GlobalConfigurator));
    ASSERT_EQ(LResults, std::vector<std::string>(ThreadCount, LExpected)) << "round " << LRound;
    ASSERT_EQ(Journal().Initialized, LRound) << "one set-up per round";
    ResetConfigurator();
    ASSERT_EQ(GlobalConfigurator, nullptr);
    ASSERT_EQ(Journal().Finalized, LRound) << "the store ends through its destruction path";
  }
}

TEST_F(GlobalRace, EveryRacingCallRetriesAFailedSetUpAndGetsItsErrorUnwrapped) {
  ConfiguratorClass = &TRecordingConfigurator::Create;
  Journal().FailInitialize = true;
  EXPECT_EQ(RaceOn<std::string>(FirstCall), std::vector<std::string>(ThreadCount, "cannot open"));
  EXPECT_EQ(GlobalConfigurator, nullptr);
  EXPECT_EQ(Journal().Initialized, ThreadCount);
  EXPECT_EQ(Journal().Finalized, ThreadCount) << "each partly built store is released";

  Journal().FailInitialize = false;
  const std::vector<std::string> LResults = RaceOn<std::string>(FirstCall);
  ASSERT_NE(GlobalConfigurator, nullptr);
  EXPECT_EQ(LResults, std::vector<std::string>(
                          ThreadCount, "store " + std::to_string(reinterpret_cast<uintptr_t>(GlobalConfigurator))));
  EXPECT_EQ(Journal().Initialized, ThreadCount + 1);
}

TEST_F(GlobalRace, WithoutABackEndEveryRacingCallIsRefused) {
  const std::string LRefusal =
      "Cannot create configuration object without first setting up which configuration format you want to use!!";
  for (int LRound = 0; LRound < 2; ++LRound) {
    EXPECT_EQ(RaceOn<std::string>(FirstCall), std::vector<std::string>(ThreadCount, LRefusal));
    EXPECT_EQ(GlobalConfigurator, nullptr);
  }
  EXPECT_EQ(Journal().Initialized, 0);
}

}  // namespace
