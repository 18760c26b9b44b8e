// The identity of a written file on Windows: the volume's serial number, the file index (the
// NTFS file id), the size, the last write time and, where the file system keeps it, the change
// time. Files are opened with full sharing, so that a look never stands in another program's way.
#include <algorithm>
#include <memory>

#include "uFileIdentity.h"
#include "uPlatformWindows.h"
#include "uWindowsCommon.h"
#include "uWindowsHeaders.h"

namespace Configurator::Detail {

namespace FileIdentity {

namespace {

using Platform::ShareAll;
using Platform::THandle;

constexpr uint64_t TicksPerSecond = 10000000;  // FILETIME counts 100 ns

// The file named by APath (links followed), opened for reading; invalid when it cannot be.
HANDLE OpenForReading(const std::string& APath) {
  std::wstring LWidePath;
  if (Platform::WidePath(APath, LWidePath).Code != 0) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(LWidePath.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

void SplitTime(uint64_t ATicks, int64_t& ASeconds, int64_t& ANanoseconds) noexcept {
  ASeconds = static_cast<int64_t>(ATicks / TicksPerSecond);
  ANanoseconds = static_cast<int64_t>(ATicks % TicksPerSecond) * 100;
}

// False for anything but a regular file on a disk.
bool Identify(HANDLE AHandle, TFileIdentity& AIdentity) noexcept {
  BY_HANDLE_FILE_INFORMATION LInfo;
  if (::GetFileType(AHandle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(AHandle, &LInfo) ||
      (LInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  AIdentity.Device = LInfo.dwVolumeSerialNumber;
  AIdentity.Inode = (static_cast<uint64_t>(LInfo.nFileIndexHigh) << 32) | LInfo.nFileIndexLow;
  AIdentity.Size = (static_cast<uint64_t>(LInfo.nFileSizeHigh) << 32) | LInfo.nFileSizeLow;
  SplitTime((static_cast<uint64_t>(LInfo.ftLastWriteTime.dwHighDateTime) << 32) | LInfo.ftLastWriteTime.dwLowDateTime,
            AIdentity.ModifiedSeconds, AIdentity.ModifiedNanoseconds);
  // The change time also moves when only the attributes or the name change.
  FILE_BASIC_INFO LBasic;
  if (::GetFileInformationByHandleEx(AHandle, FileBasicInfo, &LBasic, sizeof LBasic))
    SplitTime(static_cast<uint64_t>(LBasic.ChangeTime.QuadPart), AIdentity.ChangedSeconds,
              AIdentity.ChangedNanoseconds);
  return true;
}

}  // namespace

TFileIdentity OfWrittenFile(const std::string& APath, std::string_view ABytes) {
  TFileIdentity LIdentity;
  const THandle LFile(OpenForReading(APath));
  if (!LFile.Valid() || !Identify(LFile.Get(), LIdentity) || LIdentity.Size != ABytes.size()) return TFileIdentity();
  LIdentity.ContentHash = ContentHash(ABytes);
  LIdentity.Valid = true;
  return LIdentity;
}

bool StillHolds(const std::string& APath, const TFileIdentity& AIdentity) {
  if (!AIdentity.Valid) return false;
  const THandle LFile(OpenForReading(APath));
  TFileIdentity LNow;
  if (!LFile.Valid() || !Identify(LFile.Get(), LNow) || !SameFile(LNow, AIdentity)) return false;
  // The bytes are read through the handle whose identity was checked, one byte more than
  // expected, so that a file that grew meanwhile is seen.
  const size_t LWanted = static_cast<size_t>(AIdentity.Size) + 1;
  const std::unique_ptr<char[]> LBytes(new char[LWanted]);
  size_t LDone = 0;
  while (LDone < LWanted) {
    const DWORD LAsk = static_cast<DWORD>(std::min<size_t>(LWanted - LDone, 1U << 30));
    DWORD LCount = 0;
    if (!::ReadFile(LFile.Get(), LBytes.get() + LDone, LAsk, &LCount, nullptr) || LCount == 0) break;
    LDone += LCount;
  }
  return LDone == AIdentity.Size && ContentHash(std::string_view(LBytes.get(), LDone)) == AIdentity.ContentHash;
}

}  // namespace FileIdentity

}  // namespace Configurator::Detail
