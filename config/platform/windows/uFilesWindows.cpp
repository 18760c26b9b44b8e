// Files on Windows: paths between the ANSI code page and the wide API, the kinds of files, their
// creation and reading.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "uPlatformWindows.h"
#include "uWindowsCommon.h"

namespace Configurator::Detail {

namespace Platform {

namespace {

int ToWide(std::string_view AText, std::wstring& AWide) {
  AWide.clear();
  if (AText.empty()) return 0;
  if (AText.size() > 0x7FFFFFFF) return ERROR_FILENAME_EXCED_RANGE;
  const int LSize = static_cast<int>(AText.size());
  const int LLength = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, AText.data(), LSize, nullptr, 0);
  if (LLength == 0) return LastError();
  AWide.resize(static_cast<size_t>(LLength));
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, AText.data(), LSize, AWide.data(), LLength) == 0)
    return LastError();
  return 0;
}

// AWide in the ANSI code page. With AExact, false when it holds a character that the code page
// lacks (no best fit either: a look-alike would name another file), or under UTF-8 an unpaired
// surrogate, which NTFS names may hold; otherwise such a character becomes the code page's
// default character ("?"), as in a message.
bool ToCodePage(std::wstring_view AWide, std::string& AText, bool AExact) {
  AText.clear();
  if (AWide.empty()) return true;
  if (AWide.size() > 0x7FFFFFFF) return false;
  const int LSize = static_cast<int>(AWide.size());
  // UTF-8 takes no default character, and tells of an unpaired surrogate only when asked.
  const bool LUtf8 = ::GetACP() == CP_UTF8;
  const UINT LCodePage = LUtf8 ? CP_UTF8 : CP_ACP;
  const DWORD LFlags = LUtf8 ? (AExact ? WC_ERR_INVALID_CHARS : 0) : WC_NO_BEST_FIT_CHARS;
  BOOL LDefaultUsed = FALSE;
  BOOL* const LUsed = LUtf8 || !AExact ? nullptr : &LDefaultUsed;
  const int LLength = ::WideCharToMultiByte(LCodePage, LFlags, AWide.data(), LSize, nullptr, 0, nullptr, LUsed);
  if (LLength <= 0 || LDefaultUsed) return false;
  AText.resize(static_cast<size_t>(LLength));
  ::WideCharToMultiByte(LCodePage, LFlags, AWide.data(), LSize, AText.data(), LLength, nullptr, nullptr);
  return true;
}

// The short (8.3) name of the file or folder that the absolute path APath names, as the system
// keeps it; the long name itself where it keeps none. False when the path cannot be looked at.
bool ShortName(const std::wstring& APath, std::wstring& AName) {
  const std::wstring LPath = StartsWith(APath, L"\\\\?\\") ? APath
                             : StartsWith(APath, L"\\\\")  ? L"\\\\?\\UNC\\" + APath.substr(2)
                                                           : L"\\\\?\\" + APath;
  std::wstring LShort(MAX_PATH, L'\0');
  for (;;) {
    const DWORD LLength = ::GetShortPathNameW(LPath.c_str(), LShort.data(), static_cast<DWORD>(LShort.size()));
    if (LLength == 0) return false;
    if (LLength < LShort.size()) {
      LShort.resize(LLength);
      break;
    }
    LShort.resize(LLength);
  }
  AName = LShort.substr(LShort.find_last_of(L'\\') + 1);
  return true;
}

}  // namespace

std::string ToCodePageAsFarAsItGoes(std::wstring_view AWide) {
  std::string LText;
  ToCodePage(AWide, LText, false);
  return LText;
}

int PathToCodePage(std::wstring_view AWidePath, std::string& APath) {
  if (ToCodePage(AWidePath, APath, true)) return 0;
  std::wstring LLong;
  std::string LResult, LName;
  for (size_t LStart = 0;;) {
    const size_t LEnd = AWidePath.find(L'\\', LStart);
    const std::wstring_view LPart = AWidePath.substr(LStart, LEnd == std::wstring_view::npos ? LEnd : LEnd - LStart);
    LLong += LPart;
    if (!ToCodePage(LPart, LName, true)) {
      std::wstring LShort;
      if (!ShortName(LLong, LShort) || !ToCodePage(LShort, LName, true)) return ERROR_NO_UNICODE_TRANSLATION;
    }
    LResult += LName;
    if (LEnd == std::wstring_view::npos) break;
    LLong += L'\\';
    LResult += '\\';
    LStart = LEnd + 1;
  }
  APath = std::move(LResult);
  return 0;
}

int ToWidePath(const std::string& APath, std::wstring& AWidePath) {
  if (APath.empty()) return ERROR_PATH_NOT_FOUND;
  if (APath.find('\0') != std::string::npos) return ERROR_INVALID_NAME;
  std::wstring LWide;
  if (int LError = ToWide(APath, LWide)) return LError;
  if (StartsWith(LWide, L"\\\\?\\") || StartsWith(LWide, L"\\\\.\\")) {
    AWidePath = std::move(LWide);
    return 0;
  }
  std::wstring LFull(MAX_PATH, L'\0');
  for (;;) {
    const DWORD LLength = ::GetFullPathNameW(LWide.c_str(), static_cast<DWORD>(LFull.size()), LFull.data(), nullptr);
    if (LLength == 0) return LastError();
    if (LLength < LFull.size()) {
      LFull.resize(LLength);
      break;
    }
    LFull.resize(LLength);
  }
  AWidePath = StartsWith(LFull, L"\\\\") ? L"\\\\?\\UNC\\" + LFull.substr(2) : L"\\\\?\\" + LFull;
  return 0;
}

TFileKind KindOfHandle(HANDLE AHandle) {
  switch (::GetFileType(AHandle)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION LInfo;
      if (!::GetFileInformationByHandle(AHandle, &LInfo)) return TFileKind::Other;
      return (LInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TFileKind::Folder : TFileKind::Regular;
    }
    case FILE_TYPE_CHAR:
      return TFileKind::CharacterDevice;
    case FILE_TYPE_PIPE:
      return TFileKind::Fifo;
    default:
      return TFileKind::Other;
  }
}

TResult WidePath(const std::string& APath, std::wstring& AWidePath) {
  return OutcomeOf(ToWidePath(APath, AWidePath));
}

TResult CodePagePath(const std::wstring& AWidePath, std::string& APath) {
  return OutcomeOf(PathToCodePage(AWidePath, APath));
}

size_t FileNameStart(std::string_view APath) noexcept {
  size_t LStart = 0;
  for (size_t I = 0; I < APath.size(); ++I) {
    const char C = APath[I];
    if (C == '\\' || C == '/' || C == ':')
      LStart = I + 1;
    else if (I + 1 < APath.size() && ::IsDBCSLeadByte(static_cast<BYTE>(C)))
      ++I;  // its second byte is no separator, whatever its value
  }
  return LStart;
}

bool IsFile(const std::string& APath) {
  std::wstring LPath;
  if (ToWidePath(APath, LPath) != 0) return false;
  // No access is asked for, so a file that another program holds without sharing still counts;
  // links are followed to what they name.
  THandle LHandle(
      ::CreateFileW(LPath.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!LHandle.Valid()) return false;
  BY_HANDLE_FILE_INFORMATION LInfo;
  return ::GetFileType(LHandle.Get()) == FILE_TYPE_DISK && ::GetFileInformationByHandle(LHandle.Get(), &LInfo) &&
         (LInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

TFileKind KindOf(const std::string& APath) {
  std::wstring LPath;
  if (ToWidePath(APath, LPath) != 0) return TFileKind::Missing;
  THandle LHandle(
      ::CreateFileW(LPath.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return LHandle.Valid() ? KindOfHandle(LHandle.Get()) : TFileKind::Missing;
}

TFileKind KindOfMode(unsigned AMode) noexcept {
  // The C run-time's st_mode: regular files, folders, character devices and pipes only.
  switch (AMode & _S_IFMT) {
    case _S_IFREG:
      return TFileKind::Regular;
    case _S_IFDIR:
      return TFileKind::Folder;
    case _S_IFCHR:
      return TFileKind::CharacterDevice;
    case _S_IFIFO:
      return TFileKind::Fifo;
    default:
      return TFileKind::Other;
  }
}

// The system follows links (symbolic links and junctions) itself, and the rule against links of
// other users in shared sticky folders has no counterpart here: the path is used as it is.
TResult ResolvePath(const std::string& APath, std::string& AResolved) {
  if (APath.empty()) return OutcomeOf(ERROR_PATH_NOT_FOUND);
  AResolved = APath;
  return TResult::Success();
}

TResult ResolvePath(const std::string& APath, std::string& AResolved, TLastLook& ALook) {
  ALook = TLastLook();
  return ResolvePath(APath, AResolved);
}

TResult CreateEmptyFile(const std::string& APath) {
  std::wstring LPath;
  if (int LError = ToWidePath(APath, LPath)) return OutcomeOf(LError);
  // Exclusive creation: a file that appears between the caller's test and this call keeps its
  // content instead of being truncated.
  THandle LHandle(
      ::CreateFileW(LPath.c_str(), GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!LHandle.Valid()) {
    const int LError = LastError();
    if (LError == ERROR_FILE_EXISTS || LError == ERROR_ALREADY_EXISTS)
      return OutcomeOf(IsFile(APath) ? 0 : ERROR_ACCESS_DENIED);
    return OutcomeOf(LError);
  }
  return OutcomeOf(LHandle.Close());
}

TResult ReadWholeFile(const std::string& APath, std::string& AContents) {
  std::wstring LPath;
  if (int LError = ToWidePath(APath, LPath)) return OutcomeOf(LError);
  // Writers of other programs may go on; a replacement of the file does not disturb this read.
  THandle LHandle(
      ::CreateFileW(LPath.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!LHandle.Valid()) return OutcomeOf(LastError());
  std::string LContents;
  LARGE_INTEGER LSize;
  if (::GetFileSizeEx(LHandle.Get(), &LSize) && LSize.QuadPart > 0)
    LContents.reserve(static_cast<size_t>(LSize.QuadPart));
  char LBuffer[65536];
  for (;;) {
    DWORD LCount = 0;
    if (!::ReadFile(LHandle.Get(), LBuffer, sizeof LBuffer, &LCount, nullptr)) return OutcomeOf(LastError());
    if (LCount == 0) break;
    LContents.append(LBuffer, LCount);
  }
  AContents = std::move(LContents);
  return TResult::Success();
}

}  // namespace Platform

}  // namespace Configurator::Detail
