// The change watch of a system that has no watch of its own (Windows, and POSIX systems other
// than Linux): it answers "may have changed" every time, so that every operation reads the file
// as it would without a watch.
#include "uFileWatch.h"

using namespace Configurator::Detail;

class TFileWatch::TImplementation {};

TFileWatch::TFileWatch() = default;

TFileWatch::~TFileWatch() = default;

void TFileWatch::Arm(const std::string& /*APath*/, int /*ADescriptor*/) {}

bool TFileWatch::MayHaveChanged(const TFileLock& /*ALock*/) {
  return true;
}

bool TFileWatch::MayHaveChangedAt(const std::string& /*APath*/) {
  return true;
}

void TFileWatch::AcceptOwnReplace(const std::string& /*APath*/, const std::string& /*ATemporaryPath*/) {}

bool TFileWatch::Watching() const noexcept {
  return false;
}

// Every answer is the fallback's already.
void TFileWatch::ForceFallbackForTests(bool /*AForce*/) noexcept {}
