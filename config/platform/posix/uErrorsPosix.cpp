// The texts and the classic I/O error numbers of the error codes on POSIX systems.
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "uPlatform.h"

namespace Configurator::Detail {

namespace Platform {

namespace {

// strerror_r in either form: the GNU one returns a pointer that may or may not be the buffer, the
// XSI one (the other systems') 0 when it filled the buffer.
[[maybe_unused]] const char* StrErrorText(const char* AText, const char* /*ABuffer*/) noexcept {
  return AText;
}

[[maybe_unused]] const char* StrErrorText(int AResult, const char* ABuffer) noexcept {
  return AResult == 0 ? ABuffer : nullptr;
}

}  // namespace

const int FolderError = EISDIR;

const std::error_category& NativeErrorCategory() noexcept {
  return std::generic_category();
}

std::string ErrorDescription(int AErrorCode) {
  if (const TFileKind LKind = KindOfError(AErrorCode); LKind != TFileKind::Missing) {
    std::string LText = "Is " + std::string(KindName(LKind)) + ", not a regular file";
    return LText;
  }
  if (AErrorCode == UntrustedLinkError)
    return "Symbolic link of another user in a sticky world-writable folder, not followed";
  if (AErrorCode == HardLinkedFileError) return "File has more than one hard link, and a save would part them";
  if (AErrorCode == ReplacedMeanwhileError)
    return "File was replaced or removed by another program at every try of the save, until the wait limit";
  if (AErrorCode == TemporaryRemovedError)
    return "Temporary file of the save was removed by another process at every try";
  char LBuffer[256];
  const char* LText = StrErrorText(::strerror_r(AErrorCode, LBuffer, sizeof LBuffer), LBuffer);
  return LText ? std::string(LText) : std::string("Unknown error ") + std::to_string(AErrorCode);
}

int InOutErrorNumber(int AErrorCode) noexcept {
  if (KindOfError(AErrorCode) != TFileKind::Missing || AErrorCode == UntrustedLinkError ||
      AErrorCode == HardLinkedFileError || AErrorCode == ReplacedMeanwhileError || AErrorCode == TemporaryRemovedError)
    return 5;
  switch (AErrorCode) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      // Creating a file fails with ENOENT when a folder on its path is missing: "path not found".
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case ENOSPC:
    case EDQUOT:
      return 101;
    default:
      // Codes that the classic table gives another meaning (EIO is 5, "File access denied" there)
      // are moved out of its way.
      for (int LTaken : {2, 3, 4, 5, 100, 101, 106})
        if (AErrorCode == LTaken) return 1000 + AErrorCode;
      return AErrorCode;
  }
}

}  // namespace Platform

}  // namespace Configurator::Detail
