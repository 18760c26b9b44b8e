// A program that keeps its settings beside itself, in settings.config, built without CMake: see
// the Makefile. Each run counts itself and remembers when it ran last.
#include <configurator/uBaseConfigurator.h>
#include <configurator/uConfiguratorVersion.h>
#include <configurator/uINIConfigurator.h>

#include <cstdio>
#include <exception>

// The back-end, chosen once in the program itself; GetConfigurator() creates that store.
static const TConfiguratorSelection Selection(&TINIConfigurator::Create);

int main() {
  try {
    TConfigurator& LStore = GetConfigurator();
    const int LRuns = LStore.ReadInteger("Statistics", "Runs", 0) + 1;
    LStore.WriteInteger("Statistics", "Runs", LRuns);
    const Configurator::TVersion LVersion = Configurator::Version();
    std::printf("run %d, settings in %s, library %d.%d.%d (headers " CONFIGURATOR_VERSION_TEXT ")\n", LRuns,
                LStore.FileName().c_str(), LVersion.Major, LVersion.Minor, LVersion.Patch);
    return 0;
  } catch (const std::exception& AError) {
    std::fprintf(stderr, "settings: %s\n", AError.what());
    return 1;
  }
}
