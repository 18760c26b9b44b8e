#include "BenchSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace Bench {

namespace {

void Check(bool AOk, const char* AWhat) {
  if (!AOk) throw std::runtime_error(std::string(AWhat) + " failed");
}

// Collects every run's mean time per iteration while the console reporter prints as usual.
class TCollectingReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& ARuns) override {
    for (const Run& LRun : ARuns)
      if (LRun.run_type == Run::RT_Iteration || LRun.aggregate_name == "mean")
        FTimes[LRun.run_name.str()] = LRun.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(ARuns);
  }
  std::map<std::string, double> FTimes;  // "name/arg" -> time per iteration
};

}  // namespace

const std::string& Folder() {
  static const std::string LFolder = [] {
    std::string LTemplate = std::filesystem::temp_directory_path().string() + "/configurator-bench-XXXXXX";
    Check(::mkdtemp(LTemplate.data()) != nullptr, "mkdtemp");
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return LTemplate;
  }();
  return LFolder;
}

void DurableReplace(const std::string& APath, const std::string& AContents) {
  const std::string LTemporary = APath + ".floor";
  const int LFd = ::open(LTemporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(LFd >= 0, "open");
  Check(::write(LFd, AContents.data(), AContents.size()) == static_cast<ssize_t>(AContents.size()), "write");
  Check(::fdatasync(LFd) == 0, "fdatasync");
  Check(::close(LFd) == 0, "close");
  Check(::rename(LTemporary.c_str(), APath.c_str()) == 0, "rename");
}

std::string ReadBytes(const std::string& APath) {
  const int LFd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
  Check(LFd >= 0, "open");
  std::string LContents;
  struct stat LStat;
  if (::fstat(LFd, &LStat) == 0) LContents.reserve(static_cast<size_t>(LStat.st_size));
  char LBuffer[65536];
  for (ssize_t LCount; (LCount = ::read(LFd, LBuffer, sizeof LBuffer)) > 0;) LContents.append(LBuffer, LCount);
  ::close(LFd);
  return LContents;
}

void WriteBytes(const std::string& APath, const std::string& AContents) {
  std::ofstream LStream(APath, std::ios::binary | std::ios::trunc);
  LStream << AContents;
  Check(static_cast<bool>(LStream), "write");
}

int RunWithRatios(int argc, char** argv, const std::vector<TRatio>& ARatios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TCollectingReporter LReporter;
  benchmark::RunSpecifiedBenchmarks(&LReporter);
  benchmark::Shutdown();

  std::printf("\nRatios on %u cores (target: at most the given figure)\n", std::thread::hardware_concurrency());
  std::printf("%-58s %8s %8s %6s\n", "figure", "values", "ratio", "target");
  bool LAllMet = true;
  for (const TRatio& LRatio : ARatios) {
    for (const auto& [LName, LTime] : LReporter.FTimes) {
      if (LName.rfind(LRatio.Numerator + "/", 0) != 0) continue;
      const std::string LArgument = LName.substr(LRatio.Numerator.size() + 1);
      // The denominator ran with the same argument, or takes none.
      auto LOther = LReporter.FTimes.find(LRatio.Denominator + "/" + LArgument);
      if (LOther == LReporter.FTimes.end()) LOther = LReporter.FTimes.find(LRatio.Denominator);
      if (LOther == LReporter.FTimes.end()) continue;
      const double LValue = LTime / (LRatio.Factor * LOther->second);
      bool LBinding = LRatio.TargetArguments.empty();
      for (const std::string& LTargetArgument : LRatio.TargetArguments) LBinding |= LTargetArgument == LArgument;
      const bool LMet = LValue <= LRatio.Target;
      if (LBinding) LAllMet = LAllMet && LMet;
      std::printf("%-58s %8s %8.2f %6.2f%s\n", LRatio.Label.c_str(), LArgument.c_str(), LValue, LRatio.Target,
                  !LBinding ? "  (no target here)" : LMet ? "" : "  (missed)");
    }
  }
  std::printf("%s\n", LAllMet ? "Every target met." : "Some targets missed.");
  return 0;
}

}  // namespace Bench
