// What the file lock does alike on every system: the bound of its wait and the polling within it.
#include "uFileLock.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "uPlatform.h"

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

TResult TFileLock::Lock(const std::string& APath, TMode AMode, bool ACreate) {
  return Platform::OutcomeOf(LockFile(APath, AMode, ACreate));
}

int TFileLock::ReadToEnd(std::string& AContents,
                         const std::function<long long(char*, size_t, size_t, int&)>& APositionedRead) const {
  std::string LContents;
  // One byte more than the size seen at the lock: a read that then falls short has met the end.
  LContents.resize(FSize + 1);
  size_t LDone = 0;
  for (;;) {
    int LError = 0;
    const long long LCount = APositionedRead(LContents.data() + LDone, LContents.size() - LDone, LDone, LError);
    if (LCount < 0) return LError;
    if (LCount == 0) break;
    LDone += static_cast<size_t>(LCount);
    // Only a file that still has the size seen at the lock is known to end here; one that grew
    // or shrank since (another program wrote it) is read until the end.
    if (LDone == FSize && LDone < LContents.size()) break;
    if (LDone == LContents.size()) LContents.resize(LContents.size() * 2);
  }
  LContents.resize(LDone);
  AContents = std::move(LContents);
  return 0;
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
