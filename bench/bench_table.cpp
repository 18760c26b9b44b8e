// Measures the store side by side with what an application would do instead, each pair of sides
// interleaved in one run, and prints the table of ratios that the README shows. Every sample runs
// in a fresh child process (see BenchSupport.h); the demonstration's start-up is timed from
// outside, whole processes started and reaped here.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "BenchSupport.h"
#include "uINIConfigurator.h"
#include "uXMLConfigurator.h"

extern char** environ;

namespace {

using Bench::TCell;
using Bench::TPlan;
using Bench::TSample;

bool Smoke = false;
// --only TEXT: only the rows whose figure holds TEXT are measured; the rest print empty.
std::string Only;
bool Selected(const std::string& AFigure) {
  return Only.empty() || AFigure.find(Only) != std::string::npos;
}
int FailedCells = 0;  // cells whose measurement broke: the run fails, so that CI sees it

// About one section per ten values: value I is V<I> in section S<I/10>, holding 1000000 + I.
std::string SectionOf(int64_t AIndex) {
  return "S" + std::to_string(AIndex / 10);
}
std::string KeyOf(int64_t AIndex) {
  return "V" + std::to_string(AIndex);
}
int32_t ValueOf(int64_t AIndex) {
  return static_cast<int32_t>(1000000 + AIndex);
}
int64_t SumOfValues(int64_t AValues) {
  int64_t LSum = 0;
  for (int64_t I = 0; I < AValues; ++I) LSum += ValueOf(I);
  return LSum;
}

std::string IniText(int64_t AValues) {
  std::string LText;
  for (int64_t I = 0; I < AValues; ++I) {
    if (I % 10 == 0) LText += "[" + SectionOf(I) + "]\n";
    LText += KeyOf(I) + "=" + std::to_string(ValueOf(I)) + "\n";
  }
  return LText;
}

// In the layout that the store writes, so that opening it has nothing to lay out again.
std::string XmlText(const std::string& ARoot, int64_t AValues) {
  std::string LText = "<" + ARoot + ">\r\n";
  for (int64_t I = 0; I < AValues; ++I) {
    if (I % 10 == 0) LText += "  <" + SectionOf(I) + ">\r\n";
    LText += "    <" + KeyOf(I) + ">" + std::to_string(ValueOf(I)) + "</" + KeyOf(I) + ">\r\n";
    if (I % 10 == 9 || I + 1 == AValues) LText += "  </" + SectionOf(I) + ">\r\n";
  }
  return LText + "</" + ARoot + ">\r\n";
}

std::string Module(const std::string& AName) {
  return Bench::Folder() + "/" + AName;
}

// A module's store file holding N values, in the back-end's format.
std::string PrepareIni(const std::string& AName, int64_t AValues) {
  Bench::WriteBytes(Module(AName) + ".config", IniText(AValues));
  return Module(AName);
}
std::string PrepareXml(const std::string& AName, int64_t AValues) {
  Bench::WriteBytes(Module(AName) + ".config", XmlText(AName, AValues));
  return Module(AName);
}

TConfiguratorPtr OpenIni(const std::string& AModule) {
  return TConfiguratorPtr(TINIConfigurator::CreateForModule("config", ',', AModule));
}
TConfiguratorPtr OpenXml(const std::string& AModule) {
  return TConfiguratorPtr(TXMLConfigurator::CreateForModule("config", ',', AModule));
}
using TOpen = TConfiguratorPtr (*)(const std::string&);

void Expect(bool AOk, const char* AWhat) {
  if (!AOk) throw std::runtime_error(AWhat);
}

// How many starts, reads and writes one sample holds: enough that a sample is not a handful of
// microseconds, few enough that a sample at 100,000 values stays within its bound.
int StartsPerSample(int64_t AValues) {
  return AValues <= 1000 ? 10 : 1;
}
int ReadsPerSample(int64_t AValues) {
  return AValues <= 1000 ? 200 : AValues <= 10000 ? 50 : 10;
}
// Writes: enough that the sample measures what a write costs in a running program rather than
// the scheduler's moods over a millisecond.
constexpr int WritesPerSample = 20;

TPlan PlanFor(int64_t AValues) {
  if (Smoke) return {3, 2, 1.0, 10.0};
  return {AValues <= 1000 ? 31 : AValues <= 10000 ? 15 : 7, 3, 15.0, 20.0};
}

TPlan DemoPlan() {
  return Smoke ? TPlan{3, 3, 5.0, 20.0} : TPlan{41, 5, 40.0, 20.0};
}

// Start-up: a fresh process opens the store on its file and reads every value, as a program does
// at its start; each of a sample's starts has a file of its own, so nothing that a store or
// QSettings keeps for a file it has seen helps the next.
TSample StoreStartUp(TOpen AOpen, const std::vector<std::string>& AModules, int64_t AValues, double ATimeout) {
  return Bench::InChild(
      [&] {
        std::vector<std::pair<std::string, std::string>> LNames;
        for (int64_t I = 0; I < AValues; ++I) LNames.emplace_back(SectionOf(I), KeyOf(I));
        const double LStart = Bench::StartClock();
        for (const std::string& LModule : AModules) {
          TConfiguratorPtr LStore = AOpen(LModule);
          int64_t LSum = 0;
          for (const auto& [LSection, LKey] : LNames) LSum += LStore->ReadInteger(LSection, LKey, -1);
          Expect(LSum == SumOfValues(AValues), "the store read other values");
        }
        return Bench::Now() - LStart;
      },
      ATimeout);
}

TSample QSettingsStartUp(const std::vector<std::string>& APaths, int64_t AValues, double ATimeout) {
  return Bench::InChild(
      [&] {
        std::vector<QString> LKeys;
        for (int64_t I = 0; I < AValues; ++I) LKeys.push_back(QString::fromStdString(SectionOf(I) + "/" + KeyOf(I)));
        const double LStart = Bench::StartClock();
        for (const std::string& LPath : APaths) {
          QSettings LSettings(QString::fromStdString(LPath), QSettings::IniFormat);
          int64_t LSum = 0;
          for (const QString& LKey : LKeys) LSum += LSettings.value(LKey, -1).toInt();
          Expect(LSum == SumOfValues(AValues), "QSettings read other values");
        }
        return Bench::Now() - LStart;
      },
      ATimeout);
}

// Writes of values that the file does not hold yet, spread over the file, in a store that has
// already made one write; ASample makes each sample's values new.
TSample StoreWrites(TOpen AOpen, const std::string& AModule, int64_t AValues, int ASample, double ATimeout) {
  return Bench::InChild(
      [&] {
        TConfiguratorPtr LStore = AOpen(AModule);
        auto LWrite = [&](int64_t ACount) {
          const int64_t LIndex = (ACount * 7919) % AValues;
          LStore->WriteInteger(SectionOf(LIndex), KeyOf(LIndex), static_cast<int32_t>(2000000 + ACount % 1000000));
        };
        const int64_t LFirst = static_cast<int64_t>(ASample) * (WritesPerSample + 1);
        LWrite(LFirst);
        const double LStart = Bench::StartClock();
        for (int J = 1; J <= WritesPerSample; ++J) LWrite(LFirst + J);
        return Bench::Now() - LStart;
      },
      ATimeout);
}

// The floor of those writes: one durable atomic replace each, of the bytes that the store's file
// holds after its writes.
TSample FloorWrites(const std::string& AStoreFile, const std::string& AFloorFile, double ATimeout) {
  return Bench::InChild(
      [&] {
        const std::string LBytes = Bench::ReadBytes(AStoreFile);
        Bench::DurableReplace(AFloorFile, LBytes);
        const double LStart = Bench::StartClock();
        for (int J = 0; J < WritesPerSample; ++J) Bench::DurableReplace(AFloorFile, LBytes);
        return Bench::Now() - LStart;
      },
      ATimeout);
}

TSample StoreReads(TOpen AOpen, const std::string& AModule, int64_t AValues, double ATimeout) {
  return Bench::InChild(
      [&] {
        TConfiguratorPtr LStore = AOpen(AModule);
        const int LReads = ReadsPerSample(AValues);
        std::vector<std::pair<std::string, std::string>> LNames;
        std::vector<int32_t> LValues;
        for (int J = 0; J <= LReads; ++J) {
          const int64_t LIndex = (J * 7919) % AValues;
          LNames.emplace_back(SectionOf(LIndex), KeyOf(LIndex));
          LValues.push_back(ValueOf(LIndex));
        }
        Expect(LStore->ReadInteger(LNames[0].first, LNames[0].second, -1) == LValues[0], "a read gave another value");
        bool LSame = true;
        const double LStart = Bench::StartClock();
        for (int J = 1; J <= LReads; ++J)
          LSame &= LStore->ReadInteger(LNames[J].first, LNames[J].second, -1) == LValues[J];
        const double LSeconds = Bench::Now() - LStart;
        Expect(LSame, "a read gave another value");
        return LSeconds;
      },
      ATimeout);
}

TSample PlainReads(const std::string& AFile, int64_t AValues, double ATimeout) {
  return Bench::InChild(
      [&] {
        const size_t LSize = Bench::ReadBytes(AFile).size();
        const int LReads = ReadsPerSample(AValues);
        size_t LTotal = 0;
        const double LStart = Bench::StartClock();
        for (int J = 0; J < LReads; ++J) LTotal += Bench::ReadBytes(AFile).size();
        const double LSeconds = Bench::Now() - LStart;
        Expect(LTotal == LSize * static_cast<size_t>(LReads), "the file changed");
        return LSeconds;
      },
      ATimeout);
}

// --- memory: this same program, started again to hold one thing and tell its peak RSS ---

long PeakRssKb() {
  std::ifstream LStatus("/proc/self/status");
  for (std::string LLine; std::getline(LStatus, LLine);)
    if (LLine.rfind("VmHWM:", 0) == 0) return std::stol(LLine.substr(6));
  return -1;
}

int Hold(const std::string& AWhat, const std::string& AModule) {
  if (AWhat == "xml") {
    TConfiguratorPtr LStore = OpenXml(AModule);
    std::printf("%ld\n", PeakRssKb());
  } else if (AWhat == "libxml2") {
    xmlDocPtr LDocument = xmlReadFile((AModule + ".config").c_str(), nullptr, XML_PARSE_NONET);
    if (LDocument == nullptr) return 1;
    std::printf("%ld\n", PeakRssKb());
    xmlFreeDoc(LDocument);
  } else {
    std::printf("%ld\n", PeakRssKb());
  }
  return 0;
}

std::string Self() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

double PeakRssOf(const std::string& AWhat, const std::string& AModule) {
  const std::string LCommand = "'" + Self() + "' --hold " + AWhat + " '" + AModule + "'";
  std::FILE* LPipe = ::popen(LCommand.c_str(), "r");
  Expect(LPipe != nullptr, "popen");
  long LKb = -1;
  if (std::fscanf(LPipe, "%ld", &LKb) != 1) LKb = -1;
  Expect(::pclose(LPipe) == 0 && LKb > 0, "a memory sample failed");
  return static_cast<double>(LKb);
}

// --- the demonstration, whole processes timed from outside ---

struct TDemo {
  std::string IniProgram, XmlProgram, Windows, Plugins;
};

// Starts the program with the plugin that ends it as soon as its main window is shown (or, with
// "quit", lets it close and save as usual) and returns the seconds from the start to its reaping.
TSample RunToShown(const std::string& AProgram, const std::string& APlugins, const char* AMode, double ATimeout) {
  std::vector<std::string> LEnvironment;
  for (char** LEntry = environ; *LEntry != nullptr; ++LEntry) {
    const std::string LText = *LEntry;
    if (LText.rfind("QT_PLUGIN_PATH=", 0) != 0 && LText.rfind("QT_QPA_GENERIC_PLUGINS=", 0) != 0 &&
        LText.rfind("QT_QPA_PLATFORM=", 0) != 0)
      LEnvironment.push_back(LText);
  }
  const char* LPlatform = std::getenv("QT_QPA_PLATFORM");
  LEnvironment.push_back(std::string("QT_QPA_PLATFORM=") + (LPlatform != nullptr ? LPlatform : "offscreen"));
  LEnvironment.push_back("QT_PLUGIN_PATH=" + APlugins);
  LEnvironment.push_back(std::string("QT_QPA_GENERIC_PLUGINS=benchshown:") + AMode);
  std::vector<char*> LEnvp;
  for (std::string& LText : LEnvironment) LEnvp.push_back(LText.data());
  LEnvp.push_back(nullptr);
  std::string LProgram = AProgram;
  char* LArgv[] = {LProgram.data(), nullptr};
  posix_spawn_file_actions_t LActions;
  posix_spawn_file_actions_init(&LActions);
  posix_spawn_file_actions_addopen(&LActions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&LActions, 2, "/dev/null", O_WRONLY, 0);
  pid_t LChild = 0;
  const double LStart = Bench::Now();
  const int LError = ::posix_spawn(&LChild, LProgram.c_str(), &LActions, nullptr, LArgv, LEnvp.data());
  posix_spawn_file_actions_destroy(&LActions);
  Expect(LError == 0, "the program could not be started");
  const int LPidFd = static_cast<int>(::syscall(SYS_pidfd_open, LChild, 0));
  if (LPidFd >= 0) {
    pollfd LPoll{LPidFd, POLLIN, 0};
    const bool LEnded = ::poll(&LPoll, 1, static_cast<int>(ATimeout * 1000)) == 1;
    ::close(LPidFd);
    if (!LEnded) ::kill(LChild, SIGKILL);
  }
  int LStatus = 0;
  ::waitpid(LChild, &LStatus, 0);
  const double LSeconds = Bench::Now() - LStart;
  Expect(WIFEXITED(LStatus) && WEXITSTATUS(LStatus) == 0, "the program did not end at its window");
  return {LSeconds, true};
}

// --- the table ---

struct TRow {
  std::string Figure;
  std::string Target;
  double Limit;
  std::map<int64_t, TCell> Cells;
  std::string Unit;  // of the sides' absolute figures
  double Scale;      // from a sample's measure to Unit, per operation
  std::map<int64_t, double> PerSample;
};

std::string Thousands(int64_t AValue) {
  std::string LText = std::to_string(AValue);
  for (int LPos = static_cast<int>(LText.size()) - 3; LPos > 0; LPos -= 3) LText.insert(LPos, ",");
  return LText;
}

std::string Number(double AValue) {
  char LText[32];
  std::snprintf(LText, sizeof LText, AValue >= 100 ? "%.0f" : AValue >= 10 ? "%.1f" : "%.2f", AValue);
  return LText;
}

bool Met(const TCell& ACell, double ALimit) {
  return !ACell.Failed && !ACell.Bounded && !ACell.Ratios.empty() && Bench::Median(ACell.Ratios) <= ALimit;
}

// One markdown table; a cell that misses its target is bold. Returns the cells and the missed.
std::pair<int, int> PrintTable(const std::string& AFirstHead, const std::vector<TRow>& ARows,
                               const std::map<int64_t, std::string>& AColumns) {
  std::printf("| %s |", AFirstHead.c_str());
  for (const auto& [LKey, LHead] : AColumns) std::printf(" %s |", LHead.c_str());
  std::printf(" target |\n|---|");
  for (size_t I = 0; I < AColumns.size(); ++I) std::printf("---|");
  std::printf("---|\n");
  int LCells = 0, LMissed = 0;
  for (const TRow& LRow : ARows) {
    std::printf("| %s |", LRow.Figure.c_str());
    for (const auto& [LKey, LHead] : AColumns) {
      const auto LCell = LRow.Cells.find(LKey);
      if (LCell == LRow.Cells.end() || LCell->second.Empty()) {
        std::printf(" |");
        continue;
      }
      const bool LMet = Met(LCell->second, LRow.Limit);
      ++LCells;
      FailedCells += LCell->second.Failed ? 1 : 0;
      LMissed += LMet ? 0 : 1;
      std::printf(LMet ? " %s |" : " **%s** |", Bench::CellText(LCell->second).c_str());
    }
    std::printf(" %s |\n", LRow.Target.c_str());
  }
  return {LCells, LMissed};
}

void PrintSides(const std::vector<TRow>& ARows, const std::map<int64_t, std::string>& AColumnNames) {
  for (const TRow& LRow : ARows) {
    std::string LLine;
    for (const auto& [LSize, LCell] : LRow.Cells) {
      const double LScale = LRow.Scale / LRow.PerSample.at(LSize);
      if (!LCell.A.empty())
        LLine += "; " + AColumnNames.at(LSize) + ": " + Number(Bench::Median(LCell.A) * LScale) + " / " +
                 Number(Bench::Median(LCell.B) * LScale);
      else if (LCell.Bounded)
        LLine += "; " + AColumnNames.at(LSize) + ": stopped at " + Number(PlanFor(LSize).Timeout) + " s a sample";
    }
    if (!LLine.empty()) std::printf("- %s (%s): %s\n", LRow.Figure.c_str(), LRow.Unit.c_str(), LLine.c_str() + 2);
  }
}

std::vector<std::string> Copies(const std::string& AName, int ACount, const std::string& ASuffix,
                                const std::function<std::string(const std::string&)>& AMake) {
  std::vector<std::string> LPaths;
  for (int C = 0; C < ACount; ++C) LPaths.push_back(AMake(AName + "-" + std::to_string(C)) + ASuffix);
  return LPaths;
}

// The time of one fdatasync here, of a new 4 KB file as a save makes it, for the reader to judge
// the floor by.
Bench::TCell FdatasyncTime() {
  const std::string LBlock(4096, 'x');
  std::vector<double> LTimes;
  for (int I = 0; I < (Smoke ? 5 : 30); ++I) {
    const std::string LPath = Bench::Folder() + "/fdatasync-probe-" + std::to_string(I);
    const int LFd = ::open(LPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Expect(LFd >= 0, "open");
    Expect(::write(LFd, LBlock.data(), LBlock.size()) == static_cast<ssize_t>(LBlock.size()), "write");
    const double LStart = Bench::Now();
    Expect(::fdatasync(LFd) == 0, "fdatasync");
    LTimes.push_back(Bench::Now() - LStart);
    ::close(LFd);
    std::filesystem::remove(LPath);
  }
  std::vector<double> LOnes(LTimes.size(), 1e-3);
  return Bench::FromRatios(LTimes, LOnes);  // "ratios" to a millisecond
}

std::string Option(int argc, char** argv, const char* AName) {
  for (int I = 1; I + 1 < argc; ++I)
    if (std::strcmp(argv[I], AName) == 0) return argv[I + 1];
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return Hold(argv[2], argv[3]);
  for (int I = 1; I < argc; ++I) Smoke |= std::strcmp(argv[I], "--smoke") == 0;
  Bench::SetFolder(Option(argc, argv, "--folder"));
  Only = Option(argc, argv, "--only");
  if (Bench::Folder().empty()) {
    std::fprintf(stderr,
                 "usage: bench_table --folder DIR [--smoke] [--only TEXT] [--demo-ini P --demo-xml P --windows P "
                 "--plugins DIR]\n");
    return 2;
  }
  const std::vector<int64_t> LSizes =
      Smoke ? std::vector<int64_t>{10, 100} : std::vector<int64_t>{10, 100, 1000, 10000, 100000};
  const int64_t LMemorySize = LSizes.back();
  std::map<int64_t, std::string> LColumns;
  for (int64_t LSize : LSizes) LColumns[LSize] = Thousands(LSize) + " values";

  // The generated files are meant to be in the store's own layout; a store that would lay one out
  // differently writes at its start, which the start-up figures would then include.
  try {
    const std::string LModule = PrepareXml("layout", 100);
    Bench::InChild(
        [&] {
          Expect(OpenXml(LModule)->GetConfigurationText() == Bench::ReadBytes(LModule + ".config"),
                 "the store lays the generated XML file out differently");
          return 0.0;
        },
        10);
  } catch (const std::exception&) {
    std::printf("note: the generated XML files are not in the store's layout\n");
  }
  std::printf("\nfdatasync of a new 4 KB file here: %s ms, median (min–max)\n\n",
              Bench::CellText(FdatasyncTime()).c_str());
  std::fflush(stdout);

  TRow LIniStart{"start-up: open the store and read all N values, INI / QSettings (IniFormat) doing the same",
                 "≤ 1.5 at every N",
                 1.5,
                 {},
                 "ms per start",
                 1e3,
                 {}};
  TRow LXmlStart{"the same, XML / QSettings", "≤ 2 at every N", 2.0, {}, "ms per start", 1e3, {}};
  TRow LIniWrite{"INI `WriteInteger` / floor", "≤ 1.2 at every N", 1.2, {}, "ms per write", 1e3, {}};
  TRow LXmlWrite{
      "XML `WriteInteger` / ONE floor of its file size", "≤ 1.5 at every N", 1.5, {}, "ms per write", 1e3, {}};
  TRow LXmlRead{"XML `ReadInteger` / one plain read of the file", "≤ 1 at every N", 1.0, {}, "µs per read", 1e6, {}};
  TRow LMemory{"peak RSS at " + Thousands(LMemorySize) + " values, XML / libxml2 holding the document alone",
               "≤ 1.5",
               1.5,
               {},
               "MB",
               1.0 / 1024,
               {}};

  bool LLibrary = false;
  for (const TRow* LRow : {&LIniStart, &LXmlStart, &LIniWrite, &LXmlWrite, &LXmlRead})
    LLibrary |= Selected(LRow->Figure);
  for (int64_t LSize : LLibrary ? LSizes : std::vector<int64_t>{}) {
    const std::string LCount = std::to_string(LSize);
    const TPlan LPlan = PlanFor(LSize);
    const int LStarts = StartsPerSample(LSize);

    const auto LIniStarts =
        Copies("is-" + LCount, LStarts, "", [&](const std::string& AName) { return PrepareIni(AName, LSize); });
    const auto LXmlStarts =
        Copies("xs-" + LCount, LStarts, "", [&](const std::string& AName) { return PrepareXml(AName, LSize); });
    const auto LQStarts = Copies("qs-" + LCount, LStarts, ".ini", [&](const std::string& AName) {
      Bench::WriteBytes(Module(AName) + ".ini", IniText(LSize));
      return Module(AName);
    });
    if (Selected(LIniStart.Figure))
      LIniStart.Cells[LSize] =
          Bench::MeasurePairs([&] { return StoreStartUp(&OpenIni, LIniStarts, LSize, LPlan.Timeout); },
                              [&] { return QSettingsStartUp(LQStarts, LSize, LPlan.Timeout); }, LPlan);
    LIniStart.PerSample[LSize] = LStarts;
    if (Selected(LXmlStart.Figure))
      LXmlStart.Cells[LSize] =
          Bench::MeasurePairs([&] { return StoreStartUp(&OpenXml, LXmlStarts, LSize, LPlan.Timeout); },
                              [&] { return QSettingsStartUp(LQStarts, LSize, LPlan.Timeout); }, LPlan);
    LXmlStart.PerSample[LSize] = LStarts;

    for (auto [LRow, LOpen, LKind] : {std::tuple{&LIniWrite, &OpenIni, "iw"}, std::tuple{&LXmlWrite, &OpenXml, "xw"}}) {
      if (!Selected(LRow->Figure)) continue;
      const std::string LName = std::string(LKind) + "-" + LCount;
      const std::string LModule = LOpen == &OpenIni ? PrepareIni(LName, LSize) : PrepareXml(LName, LSize);
      int LSample = 0;
      LRow->Cells[LSize] = Bench::MeasurePairs(
          [&] { return StoreWrites(LOpen, LModule, LSize, LSample++, LPlan.Timeout); },
          [&] { return FloorWrites(LModule + ".config", Module("floor-" + LName), LPlan.Timeout); }, LPlan);
      LRow->PerSample[LSize] = WritesPerSample;
    }

    const std::string LReadModule = PrepareXml("xr-" + LCount, LSize);
    if (Selected(LXmlRead.Figure))
      LXmlRead.Cells[LSize] =
          Bench::MeasurePairs([&] { return StoreReads(&OpenXml, LReadModule, LSize, LPlan.Timeout); },
                              [&] { return PlainReads(LReadModule + ".config", LSize, LPlan.Timeout); }, LPlan);
    LXmlRead.PerSample[LSize] = ReadsPerSample(LSize);
    std::fprintf(stderr, "bench: %s values measured\n", Thousands(LSize).c_str());
  }

  double LIdleRss = 0;
  if (Selected(LMemory.Figure)) {
    const std::string LModule = PrepareXml("memory", LMemorySize);
    std::vector<double> LStore, LLibxml2, LNothing;
    try {
      for (int I = 0; I < (Smoke ? 1 : 5); ++I) {
        LStore.push_back(PeakRssOf("xml", LModule));
        LLibxml2.push_back(PeakRssOf("libxml2", LModule));
        LNothing.push_back(PeakRssOf("nothing", LModule));
      }
      LMemory.Cells[LMemorySize] = Bench::FromRatios(LStore, LLibxml2);
    } catch (const std::exception&) {
      LMemory.Cells[LMemorySize].Failed = true;
    }
    LMemory.PerSample[LMemorySize] = 1;
    LIdleRss = Bench::Median(LNothing) / 1024;
  }

  std::vector<TRow> LRows = {LIniStart, LXmlStart, LIniWrite, LXmlWrite, LXmlRead, LMemory};
  std::map<int64_t, std::string> LHeads;
  for (int64_t LSize : LSizes) LHeads[LSize] = Thousands(LSize);
  auto [LCells, LMissed] =
      LLibrary || Selected(LMemory.Figure) ? PrintTable("figure", LRows, LHeads) : std::pair<int, int>{0, 0};

  // The demonstration: with the file of an earlier run, and on a first start (no file).
  const TDemo LDemo{Option(argc, argv, "--demo-ini"), Option(argc, argv, "--demo-xml"), Option(argc, argv, "--windows"),
                    Option(argc, argv, "--plugins")};
  std::vector<TRow> LDemoRows;
  std::map<int64_t, std::string> LPrograms = {{0, "configurator-ini"}, {1, "configurator-xml"}};
  const std::string LDemoHead =
      "the demonstration's start-up, whole process until the main window is shown (offscreen) / the same two "
      "windows without the store";
  if (!LDemo.Windows.empty()) {
    const TPlan LPlan = DemoPlan();
    TRow LExisting{"with the file of an earlier run", "≤ 1.1", 1.1, {}, "ms per start", 1e3, {}};
    TRow LFirst{"first start (no file)", "≤ 1.5", 1.5, {}, "ms per start", 1e3, {}};
    for (const auto& [LIndex, LName] : LPrograms) {
      const std::string LProgram = LIndex == 0 ? LDemo.IniProgram : LDemo.XmlProgram;
      // A row of the demonstration is also chosen by its table's head or by the program's name.
      const auto LChosen = [&](const TRow& ARow) {
        return Selected(ARow.Figure) || Selected(LDemoHead) || Selected(LName);
      };
      if (LProgram.empty() || (!LChosen(LExisting) && !LChosen(LFirst))) continue;
      const std::string LFile = LProgram + ".config";
      auto LWindows = [&] { return RunToShown(LDemo.Windows, LDemo.Plugins, "exit", LPlan.Timeout); };
      std::filesystem::remove(LFile);
      try {
        RunToShown(LProgram, LDemo.Plugins, "quit", LPlan.Timeout);  // the earlier run, closed as a user closes it
        LWindows();  // and one of the other side, so that both start warm
      } catch (const std::exception&) {
        LExisting.Cells[LIndex].Failed = LFirst.Cells[LIndex].Failed = true;
        LExisting.PerSample[LIndex] = LFirst.PerSample[LIndex] = 1;
        continue;
      }
      LExisting.PerSample[LIndex] = LFirst.PerSample[LIndex] = 1;
      if (LChosen(LExisting))
        LExisting.Cells[LIndex] = Bench::MeasurePairs(
            [&] { return RunToShown(LProgram, LDemo.Plugins, "exit", LPlan.Timeout); }, LWindows, LPlan);
      if (LChosen(LFirst))
        LFirst.Cells[LIndex] = Bench::MeasurePairs(
            [&] {
              std::filesystem::remove(LFile);
              return RunToShown(LProgram, LDemo.Plugins, "exit", LPlan.Timeout);
            },
            LWindows, LPlan);
    }
    LDemoRows = {LExisting, LFirst};
    std::printf("\n");
    const auto [LDemoCells, LDemoMissed] = PrintTable(LDemoHead, LDemoRows, LPrograms);
    LCells += LDemoCells;
    LMissed += LDemoMissed;
  }

  std::printf(
      "\n- Each cell: the median of the pair-by-pair ratios (min–max); A and B taken in turn in one run, every "
      "sample in a fresh process.\n");
  if (Smoke)
    std::printf("- A smoke run: %d pairs a cell; its figures mean nothing.\n", PlanFor(10).Pairs);
  else
    std::printf(
        "- Bounded: at most %d pairs a cell at 10 to 1,000 values, %d at 10,000, %d at 100,000, %d for the "
        "demonstration; no new pair after %.0f s of a cell once %d are done (%.0f s for the demonstration), and a "
        "sample stopped after %.0f s: \"> r\" is then a lower bound of the ratio.\n",
        PlanFor(10).Pairs, PlanFor(10000).Pairs, PlanFor(100000).Pairs, DemoPlan().Pairs, PlanFor(10).Budget,
        PlanFor(10).MinPairs, DemoPlan().Budget, PlanFor(10).Timeout);
  if (Selected(LMemory.Figure))
    std::printf("- Peak RSS of this program started to hold nothing: %s MB.\n", Number(LIdleRss).c_str());
  std::printf("\nMedians of the two sides (A / B):\n\n");
  PrintSides(LRows, LColumns);
  PrintSides(LDemoRows, LPrograms);
  std::printf("\n%s: %d of %d cells (bold).\n", LMissed == 0 ? "Every target met" : "Targets missed", LMissed, LCells);
  if (FailedCells > 0) std::printf("%d cells could not be measured (\"failed\").\n", FailedCells);
  return FailedCells > 0 ? 1 : 0;
}
