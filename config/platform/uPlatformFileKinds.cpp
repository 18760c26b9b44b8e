// What the platform layer says about files that are not regular files; the same on every system.
#include "uPlatform.h"

namespace Configurator::Detail {

namespace Platform {

namespace {

// The layer's own codes (the kind of a refused file) lie above every error code of the systems.
constexpr int NotRegularFileBase = 0x10000;

}  // namespace

std::string_view KindName(TFileKind AKind) noexcept {
  switch (AKind) {
    case TFileKind::Missing:
      return "missing";
    case TFileKind::Regular:
      return "a regular file";
    case TFileKind::Folder:
      return "a folder";
    case TFileKind::CharacterDevice:
      return "a character device";
    case TFileKind::BlockDevice:
      return "a block device";
    case TFileKind::Fifo:
      return "a FIFO";
    case TFileKind::Socket:
      return "a socket";
    case TFileKind::Other:
      break;
  }
  return "a special file";
}

std::string NotRegularFileText(const std::string& APath, TFileKind AKind) {
  return APath + " is " + std::string(KindName(AKind)) + ", not a regular file";
}

int NotRegularFileError(TFileKind AKind) noexcept {
  return NotRegularFileBase + static_cast<int>(AKind);
}

int KindError(TFileKind AKind) noexcept {
  switch (AKind) {
    case TFileKind::Missing:
    case TFileKind::Regular:
      return 0;
    case TFileKind::Folder:
      return FolderError;
    default:
      return NotRegularFileError(AKind);
  }
}

TFileKind KindOfError(int AErrorCode) noexcept {
  if (AErrorCode < NotRegularFileError(TFileKind::Folder) || AErrorCode > NotRegularFileError(TFileKind::Other))
    return TFileKind::Missing;
  return static_cast<TFileKind>(AErrorCode - NotRegularFileBase);
}

}  // namespace Platform

}  // namespace Configurator::Detail
