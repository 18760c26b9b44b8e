// The INI back-end against QSettings in INI format and against the floor of a save.
#include <fcntl.h>
#include <unistd.h>

#include <QSettings>
#include <QString>

#include "BenchSupport.h"
#include "uINIConfigurator.h"
#include "uProfileFile.h"

namespace {

const std::vector<int64_t> Sizes = {10, 100, 1000, 10000};

// A configuration of AValues integers in one section, as both writers lay it out.
std::string IniText(int64_t AValues) {
  std::string LText = "[Bench]\n";
  for (int64_t I = 0; I < AValues; ++I) LText += "Key" + std::to_string(I) + "=" + std::to_string(I) + "\n";
  return LText;
}

// A store over Folder()/ini-N.config holding N values.
TConfiguratorPtr IniStore(int64_t AValues) {
  const std::string LModule = Bench::Folder() + "/ini-" + std::to_string(AValues);
  Bench::WriteBytes(LModule + ".config", IniText(AValues));
  return TConfiguratorPtr(TINIConfigurator::CreateForModule("config", ',', LModule));
}

void IniWriteInteger(benchmark::State& AState) {
  TConfiguratorPtr LStore = IniStore(AState.range(0));
  int32_t LValue = 0;
  for (auto _ : AState) {
    // Values that the file does not hold yet, so that every write is a real change.
    LStore->WriteInteger("Bench", "Key" + std::to_string(LValue % AState.range(0)), LValue + 1000000);
    ++LValue;
  }
}

void QSettingsWriteInteger(benchmark::State& AState) {
  const std::string LPath = Bench::Folder() + "/qsettings-" + std::to_string(AState.range(0)) + ".ini";
  Bench::WriteBytes(LPath, IniText(AState.range(0)));
  QSettings LSettings(QString::fromStdString(LPath), QSettings::IniFormat);
  int32_t LValue = 0;
  for (auto _ : AState) {
    LSettings.setValue(QString("Bench/Key%1").arg(LValue % AState.range(0)), LValue + 1000000);
    LSettings.sync();
    ++LValue;
  }
}

void FloorReplace(benchmark::State& AState) {
  const std::string LPath = Bench::Folder() + "/floor-" + std::to_string(AState.range(0)) + ".config";
  const std::string LText = IniText(AState.range(0));
  for (auto _ : AState) Bench::DurableReplace(LPath, LText);
}

// The floor as a save of the store makes it: the folder is flushed after the rename too, so that
// the new name survives a power failure.
void FloorReplaceWithFolderFlush(benchmark::State& AState) {
  const std::string LPath = Bench::Folder() + "/floor-folder-" + std::to_string(AState.range(0)) + ".config";
  const std::string LText = IniText(AState.range(0));
  const int LFolder = ::open(Bench::Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (auto _ : AState) {
    Bench::DurableReplace(LPath, LText);
    if (::fsync(LFolder) != 0) AState.SkipWithError("fsync of the folder failed");
  }
  ::close(LFolder);
}

void IniReadInteger(benchmark::State& AState) {
  TConfiguratorPtr LStore = IniStore(AState.range(0));
  int32_t LIndex = 0;
  for (auto _ : AState) {
    benchmark::DoNotOptimize(LStore->ReadInteger("Bench", "Key" + std::to_string(LIndex % AState.range(0)), -1));
    ++LIndex;
  }
}

// Start-up: open the store on a file of N values and read every one of them, as a program does at
// its start. Nothing of an earlier store on the file is kept, so each start reads the file.
void IniStartUp(benchmark::State& AState) {
  const std::string LModule = Bench::Folder() + "/start-" + std::to_string(AState.range(0));
  Bench::WriteBytes(LModule + ".config", IniText(AState.range(0)));
  std::vector<std::string> LKeys;
  for (int64_t I = 0; I < AState.range(0); ++I) LKeys.push_back("Key" + std::to_string(I));
  for (auto _ : AState) {
    ProfileFile::ForgetKeptFiles();
    TConfiguratorPtr LStore(TINIConfigurator::CreateForModule("config", ',', LModule));
    int64_t LSum = 0;
    for (const std::string& LKey : LKeys) LSum += LStore->ReadInteger("Bench", LKey, -1);
    benchmark::DoNotOptimize(LSum);
  }
}

void QSettingsStartUp(benchmark::State& AState) {
  const std::string LPath = Bench::Folder() + "/qstart-" + std::to_string(AState.range(0)) + ".ini";
  Bench::WriteBytes(LPath, IniText(AState.range(0)));
  std::vector<QString> LKeys;
  for (int64_t I = 0; I < AState.range(0); ++I) LKeys.push_back(QString("Bench/Key%1").arg(I));
  for (auto _ : AState) {
    QSettings LSettings(QString::fromStdString(LPath), QSettings::IniFormat);
    int64_t LSum = 0;
    for (const QString& LKey : LKeys) LSum += LSettings.value(LKey, -1).toInt();
    benchmark::DoNotOptimize(LSum);
  }
}

void ReadFileBytes(benchmark::State& AState) {
  const std::string LPath = Bench::Folder() + "/bytes-" + std::to_string(AState.range(0)) + ".config";
  Bench::WriteBytes(LPath, IniText(AState.range(0)));
  for (auto _ : AState) benchmark::DoNotOptimize(Bench::ReadBytes(LPath));
}

}  // namespace

BENCHMARK(IniWriteInteger)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(QSettingsWriteInteger)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorReplace)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorReplaceWithFolderFlush)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(IniReadInteger)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(IniStartUp)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(QSettingsStartUp)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadFileBytes)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return Bench::RunWithRatios(
      argc, argv,
      {{"INI WriteInteger / QSettings setValue+sync",
        "IniWriteInteger",
        "QSettingsWriteInteger",
        1.0,
        0.8,
        {"100", "1000"}},
       {"INI WriteInteger / floor (durable atomic replace)", "IniWriteInteger", "FloorReplace", 1.0, 1.5, {}},
       {"INI WriteInteger / floor with the folder's flush",
        "IniWriteInteger",
        "FloorReplaceWithFolderFlush",
        1.0,
        1.2,
        {}},
       {"INI start-up (open, read all N) / QSettings the same", "IniStartUp", "QSettingsStartUp", 1.0, 1.5, {}},
       {"INI ReadInteger / read the file's bytes", "IniReadInteger", "ReadFileBytes", 1.0, 2.0, {}}});
}
