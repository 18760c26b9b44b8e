// End to end: each real program under an X server of its own, driven with xdotool as a user
// would drive it. Every wait polls with a bound; nothing sleeps for a fixed time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

const auto KTimeout = 30s;

// Polls APredicate until it holds or the bound has passed; tells which.
bool WaitUntil(const std::function<bool()>& APredicate, std::chrono::milliseconds ABound = KTimeout) {
  const auto LDeadline = TClock::now() + ABound;
  while (!APredicate()) {
    if (TClock::now() > LDeadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Starts AArguments[0] with AEnvironment added to this process's environment, in AFolder.
pid_t Spawn(const std::vector<std::string>& AArguments, const std::vector<std::string>& AEnvironment,
            const std::string& AFolder = {}, int AOutput = -1, int AKeepOpen = -1) {
  std::vector<std::string> LEnvironment;
  for (char** LEntry = environ; *LEntry != nullptr; ++LEntry) {
    const std::string LText = *LEntry;
    bool LReplaced = false;
    for (const std::string& LOwn : AEnvironment)
      LReplaced |= LText.compare(0, LOwn.find('=') + 1, LOwn, 0, LOwn.find('=') + 1) == 0;
    if (!LReplaced) LEnvironment.push_back(LText);
  }
  LEnvironment.insert(LEnvironment.end(), AEnvironment.begin(), AEnvironment.end());
  std::vector<char*> LArgv, LEnvp;
  for (const std::string& LArgument : AArguments) LArgv.push_back(const_cast<char*>(LArgument.c_str()));
  LArgv.push_back(nullptr);
  for (const std::string& LEntry : LEnvironment) LEnvp.push_back(const_cast<char*>(LEntry.c_str()));
  LEnvp.push_back(nullptr);
  const pid_t LPid = fork();
  if (LPid < 0) throw std::runtime_error("fork failed");
  if (LPid == 0) {
    if (!AFolder.empty() && chdir(AFolder.c_str()) != 0) _exit(127);
    if (AOutput >= 0) dup2(AOutput, STDOUT_FILENO);
    const int LNull = open("/dev/null", O_RDONLY);
    if (LNull >= 0) dup2(LNull, STDIN_FILENO);
    // Only the descriptors meant for the child stay open in it.
    for (int LFd = 3; LFd < 1024; ++LFd)
      if (LFd != AKeepOpen) close(LFd);
    execve(LArgv[0], LArgv.data(), LEnvp.data());
    _exit(127);
  }
  return LPid;
}

// Waits for a child to end within the bound; its exit code, or nothing when it is still running.
std::optional<int> WaitForExit(pid_t APid, std::chrono::milliseconds ABound = KTimeout) {
  int LStatus = 0;
  std::optional<int> LCode;
  WaitUntil(
      [&] {
        const pid_t LDone = waitpid(APid, &LStatus, WNOHANG);
        if (LDone == APid) LCode = WIFEXITED(LStatus) ? WEXITSTATUS(LStatus) : 128 + WTERMSIG(LStatus);
        return LDone == APid;
      },
      ABound);
  return LCode;
}

void Stop(pid_t APid) {
  kill(APid, SIGKILL);
  waitpid(APid, nullptr, 0);
}

// An X server of the test's own, on the first free display, told to us by the server itself.
class TXServer {
public:
  explicit TXServer(bool AWithWindowManager = false) {
    int LPipe[2];
    if (pipe(LPipe) != 0) throw std::runtime_error("pipe failed");
    FPid = Spawn(
        {"/usr/bin/Xvfb", "-displayfd", std::to_string(LPipe[1]), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
        {}, {}, -1, LPipe[1]);
    close(LPipe[1]);
    std::string LNumber;
    const auto LDeadline = TClock::now() + KTimeout;
    while (LNumber.find('\n') == std::string::npos && TClock::now() < LDeadline) {
      pollfd LPoll{LPipe[0], POLLIN, 0};
      if (poll(&LPoll, 1, 100) <= 0) continue;
      char LBuffer[16];
      const ssize_t LRead = read(LPipe[0], LBuffer, sizeof LBuffer);
      if (LRead <= 0) break;
      LNumber.append(LBuffer, static_cast<size_t>(LRead));
    }
    close(LPipe[0]);
    if (LNumber.find('\n') == std::string::npos) {
      Stop(FPid);
      throw std::runtime_error("Xvfb did not tell its display");
    }
    FDisplay = ":" + LNumber.substr(0, LNumber.find('\n'));
    if (AWithWindowManager) {
      FWindowManager = Spawn({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + FDisplay});
      if (!WaitUntil([&] { return !XDoTool({"search", "--classname", "openbox"}).empty(); })) {
        this->~TXServer();
        throw std::runtime_error("the window manager did not come up");
      }
    }
  }
  ~TXServer() {
    if (FWindowManager > 0) {
      kill(FWindowManager, SIGTERM);
      if (!WaitForExit(FWindowManager, 10s)) Stop(FWindowManager);
    }
    kill(FPid, SIGTERM);
    if (!WaitForExit(FPid, 10s)) Stop(FPid);
  }
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  const std::string& Display() const { return FDisplay; }

  // Runs xdotool on this display and returns what it printed.
  std::string XDoTool(const std::vector<std::string>& AArguments) const {
    int LPipe[2];
    if (pipe(LPipe) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> LArguments{"/usr/bin/xdotool"};
    LArguments.insert(LArguments.end(), AArguments.begin(), AArguments.end());
    const pid_t LPid = Spawn(LArguments, {"DISPLAY=" + FDisplay}, {}, LPipe[1]);
    close(LPipe[1]);
    std::string LOutput;
    char LBuffer[256];
    ssize_t LRead;
    while ((LRead = read(LPipe[0], LBuffer, sizeof LBuffer)) > 0) LOutput.append(LBuffer, static_cast<size_t>(LRead));
    close(LPipe[0]);
    if (!WaitForExit(LPid)) Stop(LPid);
    return LOutput;
  }

private:
  pid_t FPid = -1;
  pid_t FWindowManager = -1;
  std::string FDisplay;
};

struct TProgramCase {
  const char* Name;
  const char* Path;
  // How the file shows a section, and a value with its name.
  std::string (*Section)(const std::string& AName);
  std::string (*Value)(const std::string& AName, const std::string& AValue);
};

std::string IniSection(const std::string& AName) {
  return "[" + AName + "]";
}
std::string IniValue(const std::string& AName, const std::string& AValue) {
  return AName + "=" + AValue;
}
std::string XmlSection(const std::string& AName) {
  return "<" + AName + ">";
}
std::string XmlValue(const std::string& AName, const std::string& AValue) {
  return "<" + AName + ">" + AValue + "</" + AName + ">";
}

class TEndToEndTest : public ::testing::TestWithParam<TProgramCase> {
protected:
  explicit TEndToEndTest(bool AWithWindowManager = false) : FX(AWithWindowManager) {}

  void SetUp() override {
    // The program keeps its file beside itself, so it runs from a fresh folder.
    FProgram = FFolder.File(GetParam().Name);
    TestSupport::WriteFile(FProgram, TestSupport::ReadFile(GetParam().Path));
    ASSERT_EQ(chmod(FProgram.c_str(), 0755), 0);
    FConfigFile = FProgram + ".config";
  }
  void TearDown() override {
    if (FPid > 0) Stop(FPid);
  }

  // Starts the program on the test's display, in its folder.
  void Launch() {
    std::vector<std::string> LEnvironment{"DISPLAY=" + FX.Display(), "QT_QPA_PLATFORM=xcb",
                                          "XDG_RUNTIME_DIR=" + FFolder.Path()};
    // libxkbcommon-x11 hands strndup a buffer without a terminating NUL while Qt connects to the
    // X server; strict string checks take that bounded read for an overflow.
    if (const char* LAsan = std::getenv("ASAN_OPTIONS"))
      LEnvironment.push_back(std::string("ASAN_OPTIONS=") + LAsan + ":strict_string_checks=0");
    FPid = Spawn({FProgram}, LEnvironment, FFolder.Path());
  }
  // Starts the program and waits for its main window; gives the window's id.
  std::string Start() {
    Launch();
    std::string LWindow;
    const bool LShown = WaitUntil([&] {
      LWindow = FX.XDoTool({"search", "--onlyvisible", "--name", "^MainForm"});
      return !LWindow.empty();
    });
    if (!LShown) return {};
    return LWindow.substr(0, LWindow.find('\n'));
  }
  // Closes the main window as the end of a session does, and gives the exit code.
  std::optional<int> Close() {
    kill(FPid, SIGTERM);
    const std::optional<int> LCode = WaitForExit(FPid);
    if (LCode) FPid = -1;
    return LCode;
  }
  // "Position: X,Y" and "Geometry: WxH" of a window, as X sees it.
  std::string Geometry(const std::string& AWindow) const {
    const std::string LText = FX.XDoTool({"getwindowgeometry", AWindow});
    std::smatch LPosition, LSize;
    std::regex_search(LText, LPosition, std::regex("Position: (-?\\d+,-?\\d+)"));
    std::regex_search(LText, LSize, std::regex("Geometry: (\\d+x\\d+)"));
    return (LPosition.empty() ? "?" : LPosition[1].str()) + " " + (LSize.empty() ? "?" : LSize[1].str());
  }
  bool FileHolds(const std::vector<std::string>& ATexts) const {
    if (!TestSupport::Exists(FConfigFile)) return false;
    const std::string LFile = TestSupport::ReadFile(FConfigFile);
    for (const std::string& LText : ATexts)
      if (LFile.find(LText) == std::string::npos) return false;
    return true;
  }
  // An integer that the file keeps for a value of a section.
  std::optional<int> StoredInteger(const std::string& ASection, const std::string& AName) const {
    const std::string LFile = TestSupport::ReadFile(FConfigFile);
    const size_t LSection = LFile.find(GetParam().Section(ASection));
    std::smatch LMatch;
    const std::string LRest = LSection == std::string::npos ? std::string() : LFile.substr(LSection);
    if (!std::regex_search(LRest, LMatch, std::regex(GetParam().Value(AName, "(-?\\d+)")))) return std::nullopt;
    return std::stoi(LMatch[1].str());
  }
  // The main window's stored frame geometry.
  std::vector<std::optional<int>> StoredGeometry() const {
    return {StoredInteger("MainForm", "Left"), StoredInteger("MainForm", "Top"), StoredInteger("MainForm", "Width"),
            StoredInteger("MainForm", "Height")};
  }
  // Clicks at a point of the window's client area.
  void Click(const std::string& AWindow, int AX, int AY) const {
    FX.XDoTool({"mousemove", "--window", AWindow, std::to_string(AX), std::to_string(AY), "click", "1"});
  }
  void ReplaceText(const std::string& AWindow, int AX, int AY, const std::string& AText) const {
    Click(AWindow, AX, AY);
    FX.XDoTool({"key", "--window", AWindow, "ctrl+a"});
    FX.XDoTool({"type", "--window", AWindow, AText});
  }

  TestSupport::TTempFolder FFolder;
  TXServer FX;
  std::string FProgram;
  std::string FConfigFile;
  pid_t FPid = -1;
};

TEST_P(TEndToEndTest, WindowAndValuesComeBackWhereTheyWereLeft) {
  const TProgramCase& LCase = GetParam();
  ASSERT_FALSE(TestSupport::Exists(FConfigFile));
  std::string LWindow = Start();
  ASSERT_FALSE(LWindow.empty()) << "the main window did not come up";
  // The first start leaves both windows' sections in the file.
  EXPECT_TRUE(FileHolds({LCase.Section("LogEventActionsForm"), LCase.Section("MainForm")}))
      << TestSupport::ReadFile(FConfigFile);
  EXPECT_TRUE(WaitUntil([&] { return Geometry(LWindow) == "410,208 490x335"; })) << Geometry(LWindow);

  FX.XDoTool({"windowmove", LWindow, "100", "150"});
  FX.XDoTool({"windowsize", LWindow, "600", "420"});
  ASSERT_TRUE(WaitUntil([&] { return Geometry(LWindow) == "100,150 600x420"; })) << Geometry(LWindow);
  ReplaceText(LWindow, 151, 85, "typed by hand");
  ReplaceText(LWindow, 151, 126, "1234");
  Click(LWindow, 76, 164);  // "Save Configurations"
  EXPECT_TRUE(WaitUntil([&] {
    return FileHolds({LCase.Value("Left", "100"), LCase.Value("Top", "150"), LCase.Value("Width", "600"),
                      LCase.Value("Height", "420"), LCase.Value("Edit1", "typed by hand"),
                      LCase.Value("Edit2", "1234")});
  })) << TestSupport::ReadFile(FConfigFile);
  EXPECT_EQ(Close(), std::optional<int>(0));

  LWindow = Start();
  ASSERT_FALSE(LWindow.empty()) << "the main window did not come up again";
  EXPECT_TRUE(WaitUntil([&] { return Geometry(LWindow) == "100,150 600x420"; })) << Geometry(LWindow);
  // Closing saves what the window shows: the restored values, and where it was moved since.
  FX.XDoTool({"windowmove", LWindow, "200", "250"});
  ASSERT_TRUE(WaitUntil([&] { return Geometry(LWindow) == "200,250 600x420"; })) << Geometry(LWindow);
  EXPECT_EQ(Close(), std::optional<int>(0));
  EXPECT_TRUE(FileHolds({LCase.Value("Left", "200"), LCase.Value("Top", "250"), LCase.Value("Edit1", "typed by hand"),
                         LCase.Value("Edit2", "1234")}))
      << TestSupport::ReadFile(FConfigFile);
}

std::vector<TProgramCase> Programs() {
  std::vector<TProgramCase> LPrograms;
#ifdef CONFIGURATOR_XML
  LPrograms.push_back({"configurator-xml", CONFIGURATOR_XML, &XmlSection, &XmlValue});
#endif
#ifdef CONFIGURATOR_INI
  LPrograms.push_back({"configurator-ini", CONFIGURATOR_INI, &IniSection, &IniValue});
#endif
  return LPrograms;
}

// With a window manager, which frames the window only once it is on screen and takes the frame
// away again when the window is hidden at the end.
bool HasWindowManager() {
  return access("/usr/bin/openbox", X_OK) == 0;
}

class TFramedEndToEndTest : public TEndToEndTest {
protected:
  TFramedEndToEndTest() : TEndToEndTest(HasWindowManager()) {}
};

TEST_P(TFramedEndToEndTest, FrameIsNotAddedToTheStoredGeometryAtEveryStart) {
  if (!HasWindowManager()) GTEST_SKIP() << "openbox is not installed: no window manager to frame the window";
  using TGeometry = std::vector<std::optional<int>>;
  std::string LWindow = Start();
  ASSERT_FALSE(LWindow.empty()) << "the main window did not come up";
  EXPECT_EQ(Close(), std::optional<int>(0));
  // The stored geometry is the outer frame's, so the design's.
  EXPECT_EQ(StoredGeometry(), (TGeometry{410, 208, 490, 335}));

  LWindow = Start();
  ASSERT_FALSE(LWindow.empty());
  const std::string LShown = Geometry(LWindow);
  // Whether the window manager places the frame or the client there is its own matter.
  FX.XDoTool({"windowmove", LWindow, "100", "150"});
  std::string LMovedTo;
  ASSERT_TRUE(WaitUntil([&] {
    LMovedTo = Geometry(LWindow);
    return LMovedTo != LShown;
  })) << LShown;
  EXPECT_EQ(Close(), std::optional<int>(0));
  const TGeometry LMoved = StoredGeometry();
  EXPECT_EQ(LMoved[2], 490);
  EXPECT_EQ(LMoved[3], 335);

  // Two more starts put the window where it was and store the same geometry again.
  for (int LRound = 0; LRound < 2; ++LRound) {
    LWindow = Start();
    ASSERT_FALSE(LWindow.empty());
    EXPECT_TRUE(WaitUntil([&] { return Geometry(LWindow) == LMovedTo; }))
        << Geometry(LWindow) << " instead of " << LMovedTo;
    EXPECT_EQ(Close(), std::optional<int>(0));
    EXPECT_EQ(StoredGeometry(), LMoved) << LRound;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, TFramedEndToEndTest, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<TProgramCase>& AInfo) {
                           return std::string(AInfo.param.Name[13] == 'x' ? "Xml" : "Ini");
                         });

#ifdef CONFIGURATOR_XML
class TXmlEndToEndTest : public TEndToEndTest {};

TEST_P(TXmlEndToEndTest, MalformedFileShowsAnErrorBoxAndEndsWithCodeOne) {
  const std::string LMalformed = "<configurator-xml><MainForm></configurator-xml>";
  TestSupport::WriteFile(FConfigFile, LMalformed);
  Launch();
  // The error box carries the program's name as its title; the main window never comes up.
  std::string LBox;
  ASSERT_TRUE(WaitUntil([&] {
    LBox = FX.XDoTool({"search", "--onlyvisible", "--name", "^configurator-xml$"});
    return !LBox.empty();
  }));
  EXPECT_TRUE(FX.XDoTool({"search", "--name", "^MainForm"}).empty());
  FX.XDoTool({"key", "--window", LBox.substr(0, LBox.find('\n')), "Return"});
  EXPECT_EQ(WaitForExit(FPid), std::optional<int>(1));
  FPid = -1;
  EXPECT_EQ(TestSupport::ReadFile(FConfigFile), LMalformed);
}

INSTANTIATE_TEST_SUITE_P(Programs, TXmlEndToEndTest,
                         ::testing::Values(TProgramCase{"configurator-xml", CONFIGURATOR_XML, &XmlSection, &XmlValue}),
                         [](const ::testing::TestParamInfo<TProgramCase>&) { return std::string("Xml"); });
#endif

INSTANTIATE_TEST_SUITE_P(Programs, TEndToEndTest, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<TProgramCase>& AInfo) {
                           return std::string(AInfo.param.Name[13] == 'x' ? "Xml" : "Ini");
                         });

}  // namespace
