// The running executable's path on Windows.
#include <string>
#include <utility>

#include "uWindowsCommon.h"

namespace Configurator::Detail {

namespace Platform {

TResultOf<std::string> ExecutableFileName() {
  std::wstring LBuffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD LLength = ::GetModuleFileNameW(nullptr, LBuffer.data(), static_cast<DWORD>(LBuffer.size()));
    if (LLength == 0) return {{}, TResult::Failure(LastError(), "cannot tell the executable's path")};
    // A path that fills the buffer was cut short (older systems report no error for that).
    if (LLength < LBuffer.size()) {
      LBuffer.resize(LLength);
      break;
    }
    if (LBuffer.size() > 65536)
      return {{}, TResult::Failure(ERROR_INSUFFICIENT_BUFFER, "cannot tell the executable's path")};
    LBuffer.resize(LBuffer.size() * 2);
  }
  // A program started through a long path may see it with the \\?\ prefix; the store works with
  // the plain form, which this layer turns back into the long form where it needs to.
  if (StartsWith(LBuffer, L"\\\\?\\UNC\\"))
    LBuffer = L"\\\\" + LBuffer.substr(8);
  else if (StartsWith(LBuffer, L"\\\\?\\"))
    LBuffer.erase(0, 4);
  std::string LPath;
  if (const int LError = PathToCodePage(LBuffer, LPath))
    return {{},
            TResult::Failure(
                LError, "cannot tell the executable's path in the ANSI code page: a folder or file name of \"" +
                            ToCodePageAsFarAsItGoes(LBuffer) + "\" holds characters that it lacks, and no short name")};
  return {std::move(LPath), {}};
}

}  // namespace Platform

}  // namespace Configurator::Detail
