// The platform layer on Windows, against real files: long and non-ASCII paths in the ANSI code
// page, paths that it cannot hold, the replacement that keeps the old file whole, files that
// another handle holds without sharing, stale temporaries and the executable's path. Runs under
// Wine on the build machine, without a manifest: in the ANSI code page of Wine's locale (CP1252).
#include <gtest/gtest.h>

#include "uWindowsHeaders.h"
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "uNumberTextForms.h"
#include "uPlatformWindows.h"

using namespace Configurator::Detail;

namespace {

using namespace TestSupport;

// Narrow strings, the layer's paths among them, are in the ANSI code page.
std::wstring Wide(const std::string& AText) {
  const int LLength = ::MultiByteToWideChar(CP_ACP, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0);
  std::wstring LWide(static_cast<size_t>(LLength), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, AText.data(), static_cast<int>(AText.size()), LWide.data(), LLength);
  return LWide;
}

// AWide in the ANSI code page, as the system converts it; "?" where the code page lacks a character.
std::string Narrow(const std::wstring& AWide) {
  const int LSize = static_cast<int>(AWide.size());
  const int LLength = ::WideCharToMultiByte(CP_ACP, 0, AWide.data(), LSize, nullptr, 0, nullptr, nullptr);
  std::string LText(static_cast<size_t>(LLength), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, AWide.data(), LSize, LText.data(), LLength, nullptr, nullptr);
  return LText;
}

// The \\?\ form of an absolute path, for the checks that go straight to the wide API.
std::wstring LongForm(const std::string& APath) {
  std::wstring LPath = Wide(APath);
  std::replace(LPath.begin(), LPath.end(), L'/', L'\\');
  return L"\\\\?\\" + LPath;
}

// Wine names itself through an export of its ntdll that Windows lacks.
bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A file's DACL in the security descriptor language, as the system reports it.
std::string DaclText(const std::string& APath) {
  PACL LDacl = nullptr;
  PSECURITY_DESCRIPTOR LDescriptor = nullptr;
  std::wstring LPath = LongForm(APath);
  if (::GetNamedSecurityInfoW(LPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &LDacl,
                              nullptr, &LDescriptor) != ERROR_SUCCESS)
    return "unreadable";
  wchar_t* LText = nullptr;
  std::string LResult = "unconvertible";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(LDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &LText, nullptr)) {
    LResult.clear();
    for (const wchar_t* LChar = LText; *LChar; ++LChar) LResult += static_cast<char>(*LChar);
    ::LocalFree(LText);
  }
  ::LocalFree(LDescriptor);
  return LResult;
}

// A handle that another program might hold: opened with the given sharing, closed at the end.
class TOpenedFile {
public:
  TOpenedFile(const std::string& APath, DWORD AShare)
      : FHandle(::CreateFileW(LongForm(APath).c_str(), GENERIC_READ | GENERIC_WRITE, AShare, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~TOpenedFile() { Close(); }
  TOpenedFile(const TOpenedFile&) = delete;
  TOpenedFile& operator=(const TOpenedFile&) = delete;
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
  void Close() {
    if (Valid()) ::CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
  }

private:
  HANDLE FHandle;
};

// Another program (hold_file_windows.exe, beside this one) that holds a file open without
// sharing from its start until Release.
class THolderProcess {
public:
  explicit THolderProcess(const std::string& APath) {
    SECURITY_ATTRIBUTES LInherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE LChildInput, LChildOutput;
    if (!::CreatePipe(&LChildInput, &FInput, &LInherited, 0)) return;
    if (!::CreatePipe(&FOutput, &LChildOutput, &LInherited, 0)) return;
    ::SetHandleInformation(FInput, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(FOutput, HANDLE_FLAG_INHERIT, 0);
    const std::string LSelf = Platform::ExecutableFileName().Value;
    const std::wstring LProgram = Wide(LSelf.substr(0, LSelf.find_last_of('\\') + 1) + "hold_file_windows.exe");
    std::wstring LCommand = L"\"" + LProgram + L"\" \"" + LongForm(APath) + L"\"";
    STARTUPINFOW LStartup{};
    LStartup.cb = sizeof LStartup;
    LStartup.dwFlags = STARTF_USESTDHANDLES;
    LStartup.hStdInput = LChildInput;
    LStartup.hStdOutput = LChildOutput;
    LStartup.hStdError = LChildOutput;
    const bool LStarted = ::CreateProcessW(LProgram.c_str(), LCommand.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                           nullptr, &LStartup, &FProcess);
    ::CloseHandle(LChildInput);
    ::CloseHandle(LChildOutput);
    if (!LStarted) {
      FFailure = "cannot start " + LSelf + "'s holder: error " + std::to_string(::GetLastError());
      return;
    }
    // Blocks until the holder has the file open (or has ended without it).
    std::string LLine;
    char LChar;
    DWORD LRead;
    while (LLine.find('\n') == std::string::npos && ::ReadFile(FOutput, &LChar, 1, &LRead, nullptr) && LRead == 1)
      LLine += LChar;
    // Its standard output is in text mode: the line ends with CR LF.
    FHeld = LLine == "held\r\n";
    if (!FHeld) FFailure = "the holder said \"" + LLine + "\" and ended with " + std::to_string(Release());
  }
  ~THolderProcess() { Release(); }
  THolderProcess(const THolderProcess&) = delete;
  THolderProcess& operator=(const THolderProcess&) = delete;

  bool Held() const { return FHeld; }
  const std::string& Failure() const { return FFailure; }
  // Ends the holder's input, which lets it close the file and end; returns its exit code.
  DWORD Release() {
    DWORD LExitCode = 1;
    if (FInput != nullptr) ::CloseHandle(FInput);
    FInput = nullptr;
    if (FProcess.hProcess != nullptr) {
      ::WaitForSingleObject(FProcess.hProcess, INFINITE);
      ::GetExitCodeProcess(FProcess.hProcess, &LExitCode);
      ::CloseHandle(FProcess.hProcess);
      ::CloseHandle(FProcess.hThread);
      FProcess = PROCESS_INFORMATION{};
    }
    if (FOutput != nullptr) ::CloseHandle(FOutput);
    FOutput = nullptr;
    return LExitCode;
  }

private:
  HANDLE FInput = nullptr;
  HANDLE FOutput = nullptr;
  PROCESS_INFORMATION FProcess{};
  bool FHeld = false;
  std::string FFailure;
};

class TPlatformWindows : public ::testing::Test {
protected:
  std::string Read(const std::string& APath) {
    std::string LContents;
    const int LError = Platform::ReadWholeFile(APath, LContents).Code;
    EXPECT_EQ(LError, 0) << Platform::ErrorDescription(LError);
    return LContents;
  }
  // Files of the temporary folder, hidden temporaries included.
  std::vector<std::string> Entries() { return ListFolder(FFolder.Path()); }
  // The same as the file system names them.
  std::vector<std::wstring> WideEntries() {
    std::vector<std::wstring> LNames;
    for (const auto& LEntry : std::filesystem::directory_iterator(Wide(FFolder.Path())))
      LNames.push_back(LEntry.path().filename().wstring());
    std::sort(LNames.begin(), LNames.end());
    return LNames;
  }

  TTempFolder FFolder;
};

// A folder chain below the temporary folder whose full path is longer than MAX_PATH, its folders
// named AName and a number. No folder's \\?\ form is 249 to 258 characters long: Wine's
// ReplaceFileW, which the layer falls back to there, overflows its buffer for such a folder
// (docs/windows.md); a folder that would be is named longer.
std::string MakeLongFolder(const std::string& ABase, const std::string& AName = "folder-of-a-long-path-") {
  std::string LPath = ABase;
  while (Wide(LPath).size() < 300) {
    LPath += "/" + AName + std::to_string(LPath.size());
    const size_t LLength = LongForm(LPath).size();
    if (LLength >= 249 && LLength <= 258) LPath.append(259 - LLength, '-');
    EXPECT_TRUE(::CreateDirectoryW(LongForm(LPath).c_str(), nullptr)) << ::GetLastError();
  }
  return LPath;
}

TEST_F(TPlatformWindows, EveryFileOperationWorksOnLongAndNonAsciiPaths) {
  const std::string LLong = MakeLongFolder(FFolder.Path());
  const std::wstring LLongName = L"Ordner mit einem langen Namen f\u00FCr einen Pfad \u00FCber MAX_PATH-";
  const std::string LLongNonAscii = MakeLongFolder(FFolder.Path(), Narrow(LLongName));
  ::CreateDirectoryW(LongForm(FFolder.File("sub")).c_str(), nullptr);
  const std::wstring LNonAsciiName = L"Gr\u00FC\u00DFe-\u00E9\u20AC.config";
  const std::string LNonAscii = Narrow(LNonAsciiName);
  ASSERT_EQ(Wide(LNonAscii), LNonAsciiName) << "the ANSI code page holds no \u00FC, \u00DF, \u00E9 and \u20AC";
  const struct {
    const char* Label;
    std::string Path;
    std::string Native;  // the same file as the file system names it
  } LCases[] = {
      {"plain", FFolder.File("Demo.config"), FFolder.File("Demo.config")},
      {"non-ASCII name", FFolder.File(LNonAscii), FFolder.File(LNonAscii)},
      {"forward slashes and dots", FFolder.Path() + "/sub/../sub/./back.config", FFolder.Path() + "\\sub\\back.config"},
      {"longer than MAX_PATH", LLong + "/my.tool.config", LLong + "/my.tool.config"},
      {"longer than MAX_PATH, non-ASCII", LLongNonAscii + "/" + LNonAscii, LLongNonAscii + "/" + LNonAscii},
  };
  for (const auto& LCase : LCases) {
    SCOPED_TRACE(LCase.Label);
    ASSERT_FALSE(Platform::IsFile(LCase.Path));
    ASSERT_EQ(Platform::CreateEmptyFile(LCase.Path).Code, 0);
    EXPECT_TRUE(Platform::IsFile(LCase.Path));
    EXPECT_EQ(Read(LCase.Path), "");
    // The name reaches the file system as the code page's characters say, in UTF-16.
    std::wstring LNative = LongForm(LCase.Native);
    EXPECT_NE(::GetFileAttributesW(LNative.c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_EQ(Platform::ReplaceFile(LCase.Path, "[Section]\r\nKey=1\r\n").Code, 0);
    EXPECT_EQ(Read(LCase.Path), "[Section]\r\nKey=1\r\n");
    ASSERT_EQ(Platform::ReplaceFile(LCase.Path, "x").Code, 0);
    EXPECT_EQ(Read(LCase.Path), "x");
    // A file that exists already keeps its content.
    EXPECT_EQ(Platform::CreateEmptyFile(LCase.Path).Code, 0);
    EXPECT_EQ(Read(LCase.Path), "x");
  }
  // No temporary file stays behind.
  std::vector<std::wstring> LExpected = {L"Demo.config", LNonAsciiName,
                                         L"folder-of-a-long-path-" + std::to_wstring(FFolder.Path().size()),
                                         LLongName + std::to_wstring(FFolder.Path().size()), L"sub"};
  std::sort(LExpected.begin(), LExpected.end());
  EXPECT_EQ(WideEntries(), LExpected);
}

// A path that the system gives may hold characters that the ANSI code page lacks (a folder that a
// user of another language named): its form in the code page takes the short names of those
// folders and files, which name the same ones; one that has no short name cannot be given.
TEST_F(TPlatformWindows, APathThatTheCodePageCannotHoldTakesShortNames) {
  std::wstring LBase = Wide(FFolder.Path()) + L"\\";
  std::replace(LBase.begin(), LBase.end(), L'/', L'\\');
  const std::wstring LFolder = LBase + L"\u65E5\u672C-\u00E9";
  const std::wstring LFile = LFolder + L"\\\u30C4\u30FC\u30EB.config";
  ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + LFolder).c_str(), nullptr));
  {
    HANDLE LHandle = ::CreateFileW((L"\\\\?\\" + LFile).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(LHandle, INVALID_HANDLE_VALUE);
    DWORD LWritten = 0;
    ASSERT_TRUE(::WriteFile(LHandle, "content", 7, &LWritten, nullptr));
    ::CloseHandle(LHandle);
  }
  std::string LPath;
  if (::GetACP() == CP_UTF8) {
    // UTF-8 holds every character: the path as it is.
    ASSERT_EQ(Platform::CodePagePath(LFile, LPath).Code, 0);
    EXPECT_EQ(Wide(LPath), LFile);
  } else {
    ASSERT_EQ(Platform::CodePagePath(LFile, LPath).Code, 0);
    // Only the names that the code page cannot hold are replaced (é alone it holds), by the
    // short names that the system keeps for them.
    wchar_t LShort[MAX_PATH];
    ASSERT_NE(::GetShortPathNameW(LFile.c_str(), LShort, MAX_PATH), 0u);
    const std::wstring LShortPath = LShort;
    const std::wstring LShortFolder = LShortPath.substr(0, LShortPath.find_last_of(L'\\'));
    EXPECT_EQ(LPath, Narrow(LBase + LShortFolder.substr(LShortFolder.find_last_of(L'\\') + 1) + L"\\" +
                            LShortPath.substr(LShortPath.find_last_of(L'\\') + 1)));
    EXPECT_EQ(LPath.find('?'), std::string::npos) << LPath;
    // A missing file has no short name.
    std::string LMissing;
    EXPECT_EQ(Platform::CodePagePath(LFolder + L"\\\u30C4-missing.config", LMissing).Code,
              ERROR_NO_UNICODE_TRANSLATION);
  }
  // Whatever form it took, the path names the file.
  EXPECT_TRUE(Platform::IsFile(LPath)) << LPath;
  EXPECT_EQ(Read(LPath), "content");
  ASSERT_EQ(Platform::ReplaceFile(LPath, "new").Code, 0);
  EXPECT_EQ(Read(LPath), "new");
  // A name that the code page holds stays as it is.
  ASSERT_EQ(Platform::CodePagePath(LBase + L"caf\u00E9", LPath).Code, 0);
  EXPECT_EQ(LPath, Narrow(LBase + L"caf\u00E9"));
}

TEST_F(TPlatformWindows, FailuresComeBackAsTheirClassicNumbers) {
  ::CreateDirectoryW(LongForm(FFolder.File("folder")).c_str(), nullptr);
  std::string LContents;
  const struct {
    const char* Label;
    int Error;
    int Number;
  } LCases[] = {
      {"read of a missing file", Platform::ReadWholeFile(FFolder.File("missing.config"), LContents).Code, 2},
      {"read in a missing folder", Platform::ReadWholeFile(FFolder.File("none/missing.config"), LContents).Code, 3},
      {"creation in a missing folder", Platform::CreateEmptyFile(FFolder.File("none/new.config")).Code, 3},
      {"creation over a folder", Platform::CreateEmptyFile(FFolder.File("folder")).Code, 5},
      {"replacement of a folder", Platform::ReplaceFile(FFolder.File("folder"), "x").Code, 5},
      {"read of a folder", Platform::ReadWholeFile(FFolder.File("folder"), LContents).Code, 5},
  };
  for (const auto& LCase : LCases) {
    SCOPED_TRACE(LCase.Label);
    EXPECT_EQ(Platform::InOutErrorNumber(LCase.Error), LCase.Number) << LCase.Error;
    EXPECT_FALSE(Platform::ErrorDescription(LCase.Error).empty());
    EXPECT_EQ(Platform::ErrorDescription(LCase.Error).find("Unknown error"), std::string::npos);
  }
  EXPECT_FALSE(Platform::IsFile(FFolder.File("folder")));
  EXPECT_EQ(Platform::InOutErrorNumber(ERROR_DISK_FULL), 101);
  EXPECT_EQ(Platform::InOutErrorNumber(ERROR_HANDLE_DISK_FULL), 101);
}

TEST_F(TPlatformWindows, AFileHeldWithoutSharingIsRefusedAndStaysWhole) {
  const std::string LPath = FFolder.File("Demo.config");
  WriteFile(LPath, "old content\r\n");
  // An editor that lets others read but not write is as much in the way as one that shares nothing.
  for (const DWORD LShare : {DWORD(0), DWORD(FILE_SHARE_READ)}) {
    SCOPED_TRACE(LShare);
    TOpenedFile LHolder(LPath, LShare);
    ASSERT_TRUE(LHolder.Valid());
    const int LError = Platform::ReplaceFile(LPath, "new content that must not appear\r\n").Code;
    EXPECT_EQ(LError, ERROR_SHARING_VIOLATION) << Platform::ErrorDescription(LError);
    EXPECT_EQ(Platform::ErrorDescription(LError).find("Unknown error"), std::string::npos);
    EXPECT_TRUE(Platform::IsFile(LPath));
    LHolder.Close();
    EXPECT_EQ(Read(LPath), "old content\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.config"});
  }
  {
    TOpenedFile LHolder(LPath, 0);
    std::string LContents;
    EXPECT_EQ(Platform::ReadWholeFile(LPath, LContents).Code, ERROR_SHARING_VIOLATION);
  }
  // A holder that shares everything is no obstacle.
  TOpenedFile LSharing(LPath, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_EQ(Platform::ReplaceFile(LPath, "new\r\n").Code, 0);
  LSharing.Close();
  EXPECT_EQ(Read(LPath), "new\r\n");
}

TEST_F(TPlatformWindows, AFileThatAnotherProcessHoldsIsRefusedAndStaysWhole) {
  const std::string LPath = FFolder.File("Demo.config");
  WriteFile(LPath, "old content\r\n");
  THolderProcess LHolder(LPath);
  ASSERT_TRUE(LHolder.Held()) << LHolder.Failure();
  std::string LContents;
  EXPECT_EQ(Platform::ReadWholeFile(LPath, LContents).Code, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Platform::ReplaceFile(LPath, "new content that must not appear\r\n").Code, ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(Platform::IsFile(LPath));
  EXPECT_EQ(LHolder.Release(), 0u);
  EXPECT_EQ(Read(LPath), "old content\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.config"});
  // Once the other program is done, the save goes through.
  ASSERT_EQ(Platform::ReplaceFile(LPath, "new\r\n").Code, 0);
  EXPECT_EQ(Read(LPath), "new\r\n");
}

TEST_F(TPlatformWindows, AReadOnlyFileIsRefusedAndKept) {
  const std::string LPath = FFolder.File("Demo.config");
  WriteFile(LPath, "kept");
  ASSERT_TRUE(::SetFileAttributesW(LongForm(LPath).c_str(), FILE_ATTRIBUTE_READONLY));
  const int LError = Platform::ReplaceFile(LPath, "lost").Code;
  EXPECT_EQ(Platform::InOutErrorNumber(LError), 5) << LError;
  EXPECT_EQ(Read(LPath), "kept");
  EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.config"});
  ::SetFileAttributesW(LongForm(LPath).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(TPlatformWindows, ReplacementKeepsTheAttributes) {
  const std::string LPath = FFolder.File("Demo.config");
  WriteFile(LPath, "old");
  const std::wstring LNative = LongForm(LPath);
  const DWORD LKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(::SetFileAttributesW(LNative.c_str(), LKept));
  ASSERT_EQ(Platform::ReplaceFile(LPath, "new").Code, 0);
  EXPECT_EQ(Read(LPath), "new");
  EXPECT_EQ(::GetFileAttributesW(LNative.c_str()) & (LKept | FILE_ATTRIBUTE_READONLY), LKept);
}

TEST_F(TPlatformWindows, ReplacementKeepsTheCreationTime) {
  const std::string LPath = FFolder.File("Demo.config");
  WriteFile(LPath, "old");
  const std::wstring LNative = LongForm(LPath);
  SYSTEMTIME LSystem{2001, 2, 0, 3, 4, 5, 6, 0};
  FILETIME LCreation;
  ASSERT_TRUE(::SystemTimeToFileTime(&LSystem, &LCreation));
  {
    HANDLE LHandle = ::CreateFileW(LNative.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(LHandle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetFileTime(LHandle, &LCreation, nullptr, nullptr));
    ::CloseHandle(LHandle);
  }
  WIN32_FILE_ATTRIBUTE_DATA LData;
  ASSERT_TRUE(::GetFileAttributesExW(LNative.c_str(), GetFileExInfoStandard, &LData));
  if (::CompareFileTime(&LData.ftCreationTime, &LCreation) != 0)
    GTEST_SKIP() << "this file system does not keep a creation time that is set (Wine keeps the Linux birth time)";

  ASSERT_EQ(Platform::ReplaceFile(LPath, "new").Code, 0);
  ASSERT_TRUE(::GetFileAttributesExW(LNative.c_str(), GetFileExInfoStandard, &LData));
  EXPECT_EQ(Read(LPath), "new");
  EXPECT_EQ(::CompareFileTime(&LData.ftCreationTime, &LCreation), 0);
}

TEST_F(TPlatformWindows, ReplacementKeepsAnExplicitDacl) {
  const std::string LPath = FFolder.File("Demo.config");
  WriteFile(LPath, "old");
  // Protected (nothing inherited from the folder): full access for the administrators, read for
  // the users.
  PSECURITY_DESCRIPTOR LDescriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;BA)(A;;FR;;;BU)", SDDL_REVISION_1,
                                                                     &LDescriptor, nullptr));
  const bool LSet = ::SetFileSecurityW(LongForm(LPath).c_str(), DACL_SECURITY_INFORMATION, LDescriptor);
  ::LocalFree(LDescriptor);
  ASSERT_TRUE(LSet) << ::GetLastError();
  const std::string LBefore = DaclText(LPath);
  if (LBefore.find("(A;;FR;;;BU)") == std::string::npos)
    GTEST_SKIP() << "this file system keeps no DACL that is set (Wine without extended attributes): " << LBefore;

  ASSERT_EQ(Platform::ReplaceFile(LPath, "new").Code, 0);
  EXPECT_EQ(Read(LPath), "new");
  EXPECT_EQ(DaclText(LPath), LBefore);
}

// A reader that runs while the file is replaced again and again sees one whole version or the
// other, never a mixture or a cut.
TEST_F(TPlatformWindows, ReadersNeverSeeAPartlyWrittenFile) {
  const std::string LPath = FFolder.File("Demo.config");
  const std::string LShort(100000, 'a');
  const std::string LLong(300000, 'b');
  ASSERT_EQ(Platform::ReplaceFile(LPath, LShort).Code, 0);
  std::atomic<bool> LDone{false};
  std::atomic<int> LReads{0};
  std::atomic<int> LMissing{0};
  std::string LBad;
  std::thread LReader([&] {
    while (!LDone.load()) {
      std::string LContents;
      const int LError = Platform::ReadWholeFile(LPath, LContents).Code;
      if (LError == ERROR_FILE_NOT_FOUND) ++LMissing;
      if (LError != 0) continue;
      ++LReads;
      if (LContents != LShort && LContents != LLong) {
        LBad = LContents.substr(0, 40) + "... of " + std::to_string(LContents.size()) + " bytes";
        return;
      }
    }
  });
  for (int LRound = 0; LRound < 200; ++LRound) {
    const int LError = Platform::ReplaceFile(LPath, LRound % 2 ? LShort : LLong).Code;
    if (LError != 0) {
      LDone = true;
      LReader.join();
      FAIL() << Platform::ErrorDescription(LError);
    }
  }
  LDone = true;
  LReader.join();
  EXPECT_EQ(LBad, "");
  EXPECT_GT(LReads.load(), 0);
  // Wine has no atomic rename over an open file; its ReplaceFileW moves the old file away before
  // the new one comes, and a reader in between finds none. Windows renames in one step.
  RecordProperty("MissingReads", LMissing.load());
  if (!UnderWine()) {
    EXPECT_EQ(LMissing.load(), 0);
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.config"});
}

TEST_F(TPlatformWindows, RemovesOnlyTheTemporariesThatNoWriterHolds) {
  const std::string LPath = FFolder.File("Demo.config");
  WriteFile(LPath, "content");
  for (const char* LName : {".Demo.config.tmp-a1b2c3", ".Demo.config.tmp-dead00", ".Demo.config.tmp-live00",
                            ".Demo.config.tmp-toolong", ".Other.config.tmp-a1b2c3", "Demo.config.tmp-a1b2c3"})
    WriteFile(FFolder.File(LName), "left behind");
  {
    // A writer that is still at work holds its temporary without sharing.
    TOpenedFile LLiveWriter(FFolder.File(".Demo.config.tmp-live00"), 0);
    ASSERT_TRUE(LLiveWriter.Valid());
    Platform::RemoveStaleTemporaryFiles(LPath);
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{".Demo.config.tmp-live00", ".Demo.config.tmp-toolong",
                                                 ".Other.config.tmp-a1b2c3", "Demo.config", "Demo.config.tmp-a1b2c3"}));
  EXPECT_EQ(Read(LPath), "content");
}

TEST(PlatformWindows, ExecutableFileNameIsTheAbsolutePathOfThisProgram) {
  const TResultOf<std::string> LExecutable = Platform::ExecutableFileName();
  ASSERT_TRUE(LExecutable.Succeeded()) << LExecutable.Result.Reason << ": "
                                       << Platform::ErrorDescription(LExecutable.Result.Code);
  const std::string& LPath = LExecutable.Value;
  EXPECT_TRUE(Platform::IsFile(LPath)) << LPath;
  ASSERT_GT(LPath.size(), 3u);
  EXPECT_EQ(LPath.substr(1, 2), ":\\") << LPath;
  const std::string LName = "test_platform_windows.exe";
  ASSERT_GE(LPath.size(), LName.size());
  std::string LTail = LPath.substr(LPath.size() - LName.size());
  std::transform(LTail.begin(), LTail.end(), LTail.begin(), [](unsigned char C) { return char(std::tolower(C)); });
  EXPECT_EQ(LTail, LName);
}

// Sets the user's decimal separator for the life of the object, as the regional settings do.
class TUserDecimalSeparator {
public:
  explicit TUserDecimalSeparator(const wchar_t* ASeparator) {
    wchar_t LSaved[8] = {};
    ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, LSaved, 8);
    FSaved = LSaved;
    FSet = ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, ASeparator) != 0;
  }
  ~TUserDecimalSeparator() { ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, FSaved.c_str()); }
  TUserDecimalSeparator(const TUserDecimalSeparator&) = delete;
  TUserDecimalSeparator& operator=(const TUserDecimalSeparator&) = delete;
  bool Set() const { return FSet; }

private:
  std::wstring FSaved;
  bool FSet;
};

TEST(PlatformWindows, DecimalSeparatorComesFromTheUsersRegionalSettings) {
  const struct {
    const wchar_t* Setting;
    char Separator;
  } LCases[] = {{L",", ','}, {L".", '.'}, {L"\x066B", '.'}, {L",,", '.'}};
  for (const auto& LCase : LCases) {
    SCOPED_TRACE(LCase.Separator);
    TUserDecimalSeparator LSetting(LCase.Setting);
    ASSERT_TRUE(LSetting.Set());
    EXPECT_EQ(LocaleDecimalSeparator(), LCase.Separator);
  }
}

}  // namespace
