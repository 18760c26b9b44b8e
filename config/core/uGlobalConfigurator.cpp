// The global store: the class the program selects, and the one store per process that
// GetConfigurator creates from it and ResetConfigurator ends.
#include <atomic>
#include <mutex>

#include "uBaseConfigurator.h"

TConfiguratorClass ConfiguratorClass = nullptr;
TConfigurator* GlobalConfigurator = nullptr;

namespace {
// Set during static initialisation by the program's TConfiguratorSelection; constant-initialised
// to null first, so the order of initialisation between files does not matter.
TConfiguratorClass BuildSelectedClass = nullptr;
}  // namespace

TConfiguratorSelection::TConfiguratorSelection(TConfiguratorClass AClass) noexcept {
  BuildSelectedClass = AClass;
}

namespace {

// Serialises the creation and the end of the global store. A function-local static, so that it
// exists before any static initialiser of another file may call GetConfigurator.
std::mutex& GlobalConfiguratorLock() {
  static std::mutex LLock;
  return LLock;
}

// GlobalConfigurator stays a plain pointer for its readers; the accessor reaches it atomically so
// that its lock-free first look does not race with the thread that sets it.
std::atomic_ref<TConfigurator*> GlobalConfiguratorRef() noexcept {
  return std::atomic_ref(GlobalConfigurator);
}

}  // namespace

TConfigurator& GetConfigurator() {
  if (TConfigurator* LStore = GlobalConfiguratorRef().load(std::memory_order_acquire)) return *LStore;
  const std::lock_guard LGuard(GlobalConfiguratorLock());
  // Another thread may have created it while this one waited.
  if (TConfigurator* LStore = GlobalConfiguratorRef().load(std::memory_order_relaxed)) return *LStore;
  if (BuildSelectedClass != nullptr) ConfiguratorClass = BuildSelectedClass;
  if (ConfiguratorClass == nullptr)
    throw EConfiguratorException(
        "Cannot create configuration object without first setting up which configuration format you want to use!!");
  // Only a completely built store becomes the global one; a failure leaves it null for a retry.
  TConfigurator* LConfigurator = ConfiguratorClass("config", ',').release();
  GlobalConfiguratorRef().store(LConfigurator, std::memory_order_release);
  return *LConfigurator;
}

void Configurator::ResetConfigurator() {
  const std::lock_guard LGuard(GlobalConfiguratorLock());
  // Destroyed under the lock, so that a store created next never overlaps the old one's release.
  TConfigurator::Destroy(GlobalConfiguratorRef().exchange(nullptr, std::memory_order_acq_rel));
}
