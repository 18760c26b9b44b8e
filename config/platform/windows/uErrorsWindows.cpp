// The texts and the classic I/O error numbers of the error codes on Windows.
#include <string>
#include <system_error>

#include "uWindowsCommon.h"

namespace Configurator::Detail {

namespace Platform {

const int FolderError = ERROR_ACCESS_DENIED;

const std::error_category& NativeErrorCategory() noexcept {
  return std::system_category();
}

std::string ErrorDescription(int AErrorCode) {
  if (const TFileKind LKind = KindOfError(AErrorCode); LKind != TFileKind::Missing)
    return "Is " + std::string(KindName(LKind)) + ", not a regular file";
  if (AErrorCode == UntrustedLinkError)
    return "Symbolic link of another user in a sticky world-writable folder, not followed";
  if (AErrorCode == HardLinkedFileError) return "File has more than one hard link, and a save would part them";
  wchar_t* LBuffer = nullptr;
  const DWORD LLength =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(AErrorCode), 0, reinterpret_cast<wchar_t*>(&LBuffer), 0, nullptr);
  if (LLength == 0 || LBuffer == nullptr) return "Unknown error " + std::to_string(AErrorCode);
  std::wstring_view LText(LBuffer, LLength);
  // The system's texts end with a line end (and often a blank); the messages that quote them
  // add their own.
  while (!LText.empty() && (LText.back() == L'\r' || LText.back() == L'\n' || LText.back() == L' '))
    LText.remove_suffix(1);
  std::string LResult = ToCodePageAsFarAsItGoes(LText);
  ::LocalFree(LBuffer);
  return LResult;
}

int InOutErrorNumber(int AErrorCode) noexcept {
  if (KindOfError(AErrorCode) != TFileKind::Missing || AErrorCode == UntrustedLinkError ||
      AErrorCode == HardLinkedFileError)
    return 5;
  switch (AErrorCode) {
    // 2 file not found, 3 path not found, 4 too many open files and 5 access denied are the
    // Windows codes themselves.
    case ERROR_FILENAME_EXCED_RANGE:
      return 3;
    case ERROR_WRITE_PROTECT:
      return 5;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return 101;
    default:
      // Codes that the classic table gives another meaning are moved out of its way.
      for (int LTaken : {100, 101, 106})
        if (AErrorCode == LTaken) return 1000 + AErrorCode;
      return AErrorCode;
  }
}

}  // namespace Platform

}  // namespace Configurator::Detail
