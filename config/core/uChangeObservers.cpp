// The observers of a store's changes: the subscriptions, and the change each writing operation
// reports to the after-change event and to them.
#include <algorithm>
#include <mutex>

#include "uBaseConfigurator.h"
#include "uOperationPattern.h"

using namespace Configurator::Detail;

// Registers handlers for a store's changes and delivers each change to them. Subscribe files a
// handler under a fresh id and returns a token that removes it again when reset or destroyed.
// PrepareChange builds the change record, or nothing when nobody listens, and NotifyChange passes
// that record first to OnAfterChange, then to the subscribers. The tokens and the store share one
// list, which its own mutex guards.
struct Configurator::Detail::TChangeObservers {
  std::mutex Lock;
  // Raised before use, so the first id is 1 and 0 can mean "no subscription".
  uint64_t LastId = 0;
  // Shared, so that a change runs each handler from a copy of the list taken under the lock,
  // while a subscription may end meanwhile.
  std::vector<std::pair<uint64_t, std::shared_ptr<const TAfterChangeEvent>>> Handlers;
};

// The source is left with id 0, so its destructor removes nothing.
Configurator::TSubscription::TSubscription(TSubscription&& AOther) noexcept
    : FObservers(std::move(AOther.FObservers)), FId(std::exchange(AOther.FId, 0)) {}

Configurator::TSubscription& Configurator::TSubscription::operator=(TSubscription&& AOther) noexcept {
  if (this != &AOther) {
    // Ends the subscription held so far; otherwise its handler would stay listed with no token
    // left to remove it.
    Reset();
    FObservers = std::move(AOther.FObservers);
    FId = std::exchange(AOther.FId, 0);
  }
  return *this;
}

Configurator::TSubscription::~TSubscription() {
  Reset();
}

void Configurator::TSubscription::Reset() noexcept {
  if (FId == 0) return;
  // The reference is weak: if the list went with its store, there is nothing to erase and only the
  // token is cleared.
  if (const std::shared_ptr<Detail::TChangeObservers> LObservers = FObservers.lock()) {
    const std::lock_guard LGuard(LObservers->Lock);
    auto& LHandlers = LObservers->Handlers;
    LHandlers.erase(std::remove_if(LHandlers.begin(), LHandlers.end(), [&](const auto& A) { return A.first == FId; }),
                    LHandlers.end());
  }
  FObservers.reset();
  FId = 0;
}

TSubscription TConfigurator::Subscribe(TAfterChangeEvent AHandler) {
  if (!AHandler) return {};
  // Made at the first subscription: a store that no one observes holds none.
  const auto LLock = LockStore();
  if (!FObservers) FObservers = std::make_shared<Configurator::Detail::TChangeObservers>();
  const std::lock_guard LGuard(FObservers->Lock);
  const uint64_t LId = ++FObservers->LastId;
  FObservers->Handlers.emplace_back(LId, std::make_shared<const TAfterChangeEvent>(std::move(AHandler)));
  return TSubscription(FObservers, LId);
}

std::optional<TConfiguratorChange> TConfigurator::PrepareChange(TChangeKind AKind, const TSectionList& AParentSections,
                                                                const std::string& ASectionName,
                                                                const std::string& AValueName) const {
  const bool LAny = static_cast<bool>(OnAfterChange) || [&] {
    if (!FObservers) return false;
    const std::lock_guard LGuard(FObservers->Lock);
    return !FObservers->Handlers.empty();
  }();
  if (!LAny) return std::nullopt;
  TConfiguratorChange LChange;
  LChange.Path.reserve(AParentSections.size() + 1);
  // Parents {A, B} and section C give the path {A, B, C}.
  LChange.Path = AParentSections;
  LChange.Path.push_back(ASectionName);
  LChange.ValueName = AValueName;
  LChange.Kind = AKind;
  return LChange;
}

void TConfigurator::NotifyChange(const std::optional<TConfiguratorChange>& AChange) {
  if (!AChange) return;
  const TConfiguratorChange& LChange = *AChange;
  Fire(OnAfterChange, *this, LChange);
  std::vector<std::shared_ptr<const TAfterChangeEvent>> LHandlers;
  if (!FObservers) return;
  {
    const std::lock_guard LGuard(FObservers->Lock);
    // Only copied here: a handler that ends a subscription takes this same non-recursive mutex,
    // and would deadlock if run under it.
    for (const auto& [LId, LHandler] : FObservers->Handlers) LHandlers.push_back(LHandler);
  }
  // Runs in order of subscription; a handler removed after the copy still gets this change, and an
  // exception from one skips the rest.
  for (const auto& LHandler : LHandlers) (*LHandler)(*this, LChange);
}
