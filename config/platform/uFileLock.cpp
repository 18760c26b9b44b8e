// What the file lock does alike on every system: the bound of its wait and the polling within it.
#include "uFileLock.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace Configurator::Detail {

namespace {

std::atomic<long long> GWaitLimitMilliseconds{TFileLock::WaitLimit.count()};

}  // namespace

void TFileLock::SetWaitLimitForTests(std::chrono::milliseconds ALimit) noexcept {
  GWaitLimitMilliseconds = ALimit.count() > 0 ? ALimit.count() : WaitLimit.count();
}

TFileLock::~TFileLock() {
  Unlock();
}

std::chrono::steady_clock::time_point TFileLock::WaitDeadline() noexcept {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(GWaitLimitMilliseconds.load());
}

// A blocking wait for the lock could not be given up in time: the lock is tried without blocking,
// with a pause that grows from 1 ms to 50 ms, until the deadline.
int TFileLock::TryUntil(std::chrono::steady_clock::time_point ADeadline, bool& AWaited,
                        const std::function<bool(int&)>& ATry) {
  std::chrono::milliseconds LPause{1};
  for (int LError = 0;;) {
    if (!ATry(LError)) return LError;
    AWaited = true;
    const auto LNow = std::chrono::steady_clock::now();
    if (LNow >= ADeadline) return TimedOutError;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(LPause, ADeadline - LNow));
    LPause = std::min(LPause * 2, std::chrono::milliseconds{50});
  }
}

}  // namespace Configurator::Detail
