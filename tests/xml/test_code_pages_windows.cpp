// Windows: every narrow string that a program hands the store or gets from it, paths as well as
// texts, is in the program's ANSI code page. This program runs only as copies in folders and under
// names outside ASCII (prog-é\hwcheck-ü.exe, prog-日本\hwcheck-日本.exe, ソフト表\表示ソ.exe:
// tests/xml/CMakeLists.txt), built once without a manifest (run in CP1252 and in CP932) and once
// with the UTF-8 manifest. Both stores of the running program start, keep its names and values,
// and serve a path longer than MAX_PATH; a name that the code page cannot hold is reached through
// its short name.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "uINIConfigurator.h"
#include "uPlatform.h"
#include "uWindowsHeaders.h"
#include "uXMLConfigurator.h"
#include "uXMLNames.h"

using namespace Configurator::Detail;

namespace {

using namespace TestSupport;

// AWide in the ANSI code page as the system converts it; false when the code page lacks one of
// its characters.
bool Narrow(const std::wstring& AWide, std::string& AText) {
  const bool LUtf8 = ::GetACP() == CP_UTF8;
  const int LSize = static_cast<int>(AWide.size());
  BOOL LDefaultUsed = FALSE;
  const UINT LCodePage = LUtf8 ? CP_UTF8 : CP_ACP;
  const DWORD LFlags = LUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  const int LLength = ::WideCharToMultiByte(LCodePage, LFlags, AWide.data(), LSize, nullptr, 0, nullptr,
                                            LUtf8 ? nullptr : &LDefaultUsed);
  if (LLength <= 0 || LDefaultUsed) return false;
  AText.assign(static_cast<size_t>(LLength), '\0');
  ::WideCharToMultiByte(LCodePage, LFlags, AWide.data(), LSize, AText.data(), LLength, nullptr, nullptr);
  return true;
}

std::string Narrow(const std::wstring& AWide) {
  std::string LText;
  EXPECT_TRUE(Narrow(AWide, LText)) << "the ANSI code page " << ::GetACP() << " cannot hold a text of the test";
  return LText;
}

std::wstring Wide(const std::string& AText, UINT ACodePage = CP_ACP) {
  const int LSize = static_cast<int>(AText.size());
  const int LLength = ::MultiByteToWideChar(ACodePage, 0, AText.data(), LSize, nullptr, 0);
  std::wstring LWide(static_cast<size_t>(LLength), L'\0');
  ::MultiByteToWideChar(ACodePage, 0, AText.data(), LSize, LWide.data(), LLength);
  return LWide;
}

std::string Utf8(const std::wstring& AWide) {
  const int LSize = static_cast<int>(AWide.size());
  const int LLength = ::WideCharToMultiByte(CP_UTF8, 0, AWide.data(), LSize, nullptr, 0, nullptr, nullptr);
  std::string LText(static_cast<size_t>(LLength), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, AWide.data(), LSize, LText.data(), LLength, nullptr, nullptr);
  return LText;
}

std::wstring LongForm(std::wstring APath) {
  std::replace(APath.begin(), APath.end(), L'/', L'\\');
  return APath.compare(0, 4, L"\\\\?\\") == 0 ? APath : L"\\\\?\\" + APath;
}

// The file's bytes, read through the wide API; "missing" when it cannot be opened.
std::string ReadWide(const std::wstring& APath) {
  HANDLE LHandle = ::CreateFileW(LongForm(APath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (LHandle == INVALID_HANDLE_VALUE) return "missing";
  std::string LContents;
  char LBuffer[4096];
  DWORD LRead = 0;
  while (::ReadFile(LHandle, LBuffer, sizeof LBuffer, &LRead, nullptr) && LRead > 0) LContents.append(LBuffer, LRead);
  ::CloseHandle(LHandle);
  return LContents;
}

// The volume and index of the file that a path names, to tell whether two paths name one file.
std::string Identity(const std::wstring& APath) {
  HANDLE LHandle = ::CreateFileW(LongForm(APath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (LHandle == INVALID_HANDLE_VALUE) return "missing";
  BY_HANDLE_FILE_INFORMATION LInfo;
  const bool LRead = ::GetFileInformationByHandle(LHandle, &LInfo);
  ::CloseHandle(LHandle);
  if (!LRead) return "unreadable";
  return std::to_string(LInfo.dwVolumeSerialNumber) + ":" + std::to_string(LInfo.nFileIndexHigh) + ":" +
         std::to_string(LInfo.nFileIndexLow);
}

std::wstring ModulePath() {
  wchar_t LBuffer[32768];
  const DWORD LLength = ::GetModuleFileNameW(nullptr, LBuffer, 32768);
  std::wstring LPath(LBuffer, LLength);
  return LPath.compare(0, 4, L"\\\\?\\") == 0 ? LPath.substr(4) : LPath;
}

std::wstring LastPart(const std::wstring& APath) {
  return APath.substr(APath.find_last_of(L'\\') + 1);
}

std::string WithoutExtension(const std::string& APath) {
  return APath.substr(0, APath.rfind('.'));
}

// The program's own name as the ANSI code page gives it: as it is where the code page holds it,
// else the short name that the system keeps for the file.
std::string ExpectedApplicationName() {
  const std::wstring LModule = ModulePath();
  std::string LName;
  if (!Narrow(LastPart(LModule), LName)) {
    wchar_t LShort[32768];
    const DWORD LLength = ::GetShortPathNameW(LongForm(LModule).c_str(), LShort, 32768);
    EXPECT_NE(LLength, 0u);
    EXPECT_TRUE(Narrow(LastPart(std::wstring(LShort, LLength)), LName));
  }
  return WithoutExtension(LName);
}

// Names and a text outside ASCII that the code page holds, and the names of a folder and a
// program. In CP932 they hold double-byte characters whose second byte is that of "\\" (ソ, 表,
// 十), "[" (ー) or, in the text, "]" (ゾ; an INI section name may not hold that byte:
// docs/windows.md).
struct TTexts {
  std::wstring SectionName, ValueName, Text, Folder, Program;
};

const TTexts& Texts() {
  static const TTexts Latin{L"Gr\u00F6\u00DFe", L"wert-\u00E4", L"Gr\u00FC\u00DFe, \u20AC 5 \u00E0 \u00E9t\u00E9",
                            L"Ordner f\u00FCr einen Pfad \u00FCber MAX_PATH, \u00E4\u00F6\u00FC ", L"prog-\u00E9"};
  static const TTexts Japanese{
      L"\u8868\u793A\u30E2\u30FC\u30C9", L"\u5024\u30BD",
      L"\u30BD\u30D5\u30C8\u8868\u793A [\u5341\u5186] \u30BE\u30FC\u30F3",
      L"\u9577\u3044\u30D1\u30B9\u306E\u30D5\u30A9\u30EB\u30C0\u30FC\u3001\u8868\u793A\u30BD\u30D5\u30C8 ",
      L"\u8868\u30BD"};
  return ::GetACP() == 932 ? Japanese : Latin;
}

struct TBackEnd {
  const char* Name;
  const char* Extension;
  std::function<TConfiguratorPtr(const std::string& AModule)> Create;  // an empty module: this program
  // The file that a store of the program AApplicationName wrote the value into.
  std::function<std::string(const std::string& AApplicationName)> File;
};

TConfiguratorPtr CreateXml(const std::string& AModule) {
  return AModule.empty() ? TXMLConfigurator::Create("config", ',')
                         : TXMLConfigurator::CreateForModule("config", ',', AModule);
}

TConfiguratorPtr CreateIni(const std::string& AModule) {
  return AModule.empty() ? TINIConfigurator::Create("ini", ',')
                         : TINIConfigurator::CreateForModule("ini", ',', AModule);
}

// The XML file is UTF-8; its root is named after the program.
std::string XmlFile(const std::string& AApplicationName) {
  const std::string LRoot = RootElementName(Utf8(Wide(AApplicationName)));
  const TTexts& T = Texts();
  return "<" + LRoot + ">\r\n  <" + Utf8(T.SectionName) + ">\r\n    <" + Utf8(T.ValueName) + ">" + Utf8(T.Text) + "</" +
         Utf8(T.ValueName) + ">\r\n  </" + Utf8(T.SectionName) + ">\r\n</" + LRoot + ">\r\n";
}

// The INI file holds the store's bytes as they are: the ANSI code page's.
std::string IniFile(const std::string&) {
  const TTexts& T = Texts();
  return "[" + Narrow(T.SectionName) + "]\n" + Narrow(T.ValueName) + "=" + Narrow(T.Text) + "\n";
}

const TBackEnd BackEnds[] = {{"XML", "config", &CreateXml, &XmlFile}, {"INI", "ini", &CreateIni, &IniFile}};

// Writes the value through a store of AModule, reads it back through another one as at the next
// start, and checks the store's names and the file that the value reached.
void ExpectTheStoreKeepsTheValue(const TBackEnd& ABackEnd, const std::string& AModule,
                                 const std::string& AExpectedFileName, const std::string& AExpectedApplicationName) {
  SCOPED_TRACE(ABackEnd.Name);
  const TTexts& T = Texts();
  ::DeleteFileW(LongForm(Wide(AExpectedFileName)).c_str());
  try {
    {
      TConfiguratorPtr LStore = ABackEnd.Create(AModule);
      EXPECT_EQ(LStore->FileName(), AExpectedFileName);
      EXPECT_EQ(LStore->ApplicationName(), AExpectedApplicationName);
      LStore->WriteString(Narrow(T.SectionName), Narrow(T.ValueName), Narrow(T.Text));
    }
    TConfiguratorPtr LStore = ABackEnd.Create(AModule);
    EXPECT_EQ(LStore->ReadString(Narrow(T.SectionName), Narrow(T.ValueName), "lost"), Narrow(T.Text));
  } catch (const std::exception& E) {
    ADD_FAILURE() << "raised: " << E.what();
  }
  EXPECT_EQ(ReadWide(Wide(AExpectedFileName)), ABackEnd.File(AExpectedApplicationName));
  ::DeleteFileW(LongForm(Wide(AExpectedFileName)).c_str());
}

TEST(CodePagesWindows, TheExecutablesPathIsInTheAnsiCodePage) {
  const std::wstring LModule = ModulePath();
  ASSERT_NE(std::find_if(LModule.begin(), LModule.end(), [](wchar_t C) { return C >= 0x80; }), LModule.end())
      << "the test must run as a copy under a name outside ASCII";
  const std::string LPath = Platform::ExecutableFileName().Value;
  std::string LExpected;
  if (Narrow(LModule, LExpected)) {
    EXPECT_EQ(LPath, LExpected);
  } else {
    // The names that the code page lacks are short names, which lead to this very program.
    EXPECT_EQ(LPath.find('?'), std::string::npos) << LPath;
    EXPECT_NE(LPath.find('~'), std::string::npos) << LPath;
    EXPECT_EQ(Identity(Wide(LPath)), Identity(LModule)) << LPath;
  }
  EXPECT_TRUE(Platform::IsFile(LPath)) << LPath;
}

TEST(CodePagesWindows, BothStoresOfThisProgramKeepItsNamesAndValues) {
  const std::string LModule = Platform::ExecutableFileName().Value;
  for (const TBackEnd& LBackEnd : BackEnds)
    ExpectTheStoreKeepsTheValue(LBackEnd, "", WithoutExtension(LModule) + "." + LBackEnd.Extension,
                                ExpectedApplicationName());
}

TEST(CodePagesWindows, APathLongerThanMaxPathOutsideAsciiServesBothStores) {
  TTempFolder LFolder;
  std::wstring LPath = Wide(LFolder.Path());
  for (int LLevel = 1; LPath.size() <= 300; ++LLevel) {
    LPath += L"\\" + Texts().Folder + std::to_wstring(LLevel);
    // Wine's ReplaceFileW, the layer's fallback there, overflows its buffer for a folder whose
    // \\?\ form is 249 to 258 characters long (docs/windows.md): such a folder is named longer.
    const size_t LLength = LongForm(LPath).size();
    if (LLength >= 249 && LLength <= 258) LPath.append(259 - LLength, L'-');
    ASSERT_TRUE(::CreateDirectoryW(LongForm(LPath).c_str(), nullptr)) << ::GetLastError();
  }
  const std::string LFolderPath = Narrow(LPath);
  const std::string LProgram = Narrow(Texts().Program);
  const std::string LModule = LFolderPath + "\\" + LProgram + ".exe";
  for (const TBackEnd& LBackEnd : BackEnds)
    ExpectTheStoreKeepsTheValue(LBackEnd, LModule, LFolderPath + "\\" + LProgram + "." + LBackEnd.Extension, LProgram);
}

}  // namespace
