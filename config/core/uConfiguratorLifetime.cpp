// The lifetime of a store: its construction, the factory that sets up its storage, and the two
// ways of its end that release the storage first.
#include <cstdio>
#include <exception>

#include "uBaseConfigurator.h"
#include "uExecutablePath.h"

using namespace Configurator::Detail;

namespace {

// What the deleter does with an error it cannot raise. Nothing here may throw.
void ReportLostFinalizeError(const TConfigurator& AConfigurator, const std::exception* AException) noexcept {
  try {
    const std::string LClass = AException != nullptr ? ExceptionClassName(*AException) : "unknown exception";
    std::fprintf(stderr, "Configurator: releasing the store of %s failed: [%s] %s\n", AConfigurator.FileName().c_str(),
                 LClass.c_str(), AException != nullptr ? AException->what() : "");
  } catch (...) {
    std::fputs("Configurator: releasing a store failed\n", stderr);
  }
}

}  // namespace

void TConfiguratorDeleter::operator()(TConfigurator* AConfigurator) const noexcept {
  if (AConfigurator == nullptr) return;
  try {
    const auto LLock = AConfigurator->LockStore();
    AConfigurator->FinalizeStorage();
  } catch (const std::exception& E) {
    ReportLostFinalizeError(*AConfigurator, &E);
  } catch (...) {
    ReportLostFinalizeError(*AConfigurator, nullptr);
  }
  delete AConfigurator;
}

TConfigurator::TConfigurator(const std::string& AFileExtension, char ADelimiter, const std::string& AModuleFileName)
    : FDelimiter(ADelimiter), FFileExtension(AFileExtension) {
  TModulePaths LPaths = ModulePaths(AModuleFileName, FFileExtension);
  FModuleFileName = std::move(LPaths.ModuleFileName);
  FFilePath = std::move(LPaths.FilePath);
  FApplicationName = std::move(LPaths.ApplicationName);
  FFileName = std::move(LPaths.FileName);
}

TConfigurator::~TConfigurator() = default;

void TConfigurator::Destroy(TConfigurator* AConfigurator) {
  if (AConfigurator == nullptr) return;
  struct TFree {
    TConfigurator* FObject;
    ~TFree() { delete FObject; }
  } LFree{AConfigurator};
  // Declared after LFree, so the lock is released before the object (and its mutex) goes.
  const auto LLock = AConfigurator->LockStore();
  AConfigurator->FinalizeStorage();
}

TConfiguratorPtr TConfigurator::Initialize(TConfiguratorPtr AConfigurator) {
  {
    // Released before a failure unwinds into the deleter, which takes it again.
    const auto LLock = AConfigurator->LockStore();
    AConfigurator->InitializeStorage();
  }
  return AConfigurator;
}
