// End to end: each real program under an X server of its own, driven with xdotool as a user
// would drive it. Every wait polls with a bound; nothing sleeps for a fixed time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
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

// Starts AArguments[0] with AEnvironment added to this process's environment, in AFolder. An
// entry of AEnvironment without "=" removes that variable.
pid_t Spawn(const std::vector<std::string>& AArguments, const std::vector<std::string>& AEnvironment,
            const std::string& AFolder = {}, int AOutput = -1, int AKeepOpen = -1, int AErrors = -1) {
  std::vector<std::string> LEnvironment(
      environ, environ + [] {
        size_t LCount = 0;
        while (environ[LCount] != nullptr) ++LCount;
        return LCount;
      }());
  // A later entry for the same name replaces an earlier one.
  for (const std::string& LOwn : AEnvironment) {
    const std::string LName = LOwn.substr(0, LOwn.find('=')) + "=";
    std::erase_if(LEnvironment, [&](const std::string& AEntry) { return AEntry.compare(0, LName.size(), LName) == 0; });
    if (LOwn.find('=') != std::string::npos) LEnvironment.push_back(LOwn);
  }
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
    if (AErrors >= 0) dup2(AErrors, STDERR_FILENO);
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
  explicit TXServer(bool AWithWindowManager = false) : FWithWindowManager(AWithWindowManager) { ComeUp(); }
  ~TXServer() { StopAll(); }

  // Ends this server and starts a fresh one whose screen is ASize pixels ("1024x600").
  void Restart(const std::string& ASize) {
    StopAll();
    FScreenSize = ASize;
    ComeUp();
  }
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  const std::string& Display() const { return FDisplay; }

  // Runs xdotool on this display and returns what it printed.
  std::string XDoTool(const std::vector<std::string>& AArguments) const { return Tool("xdotool", AArguments); }
  // The same for xprop and xwininfo, which read the properties and state of windows.
  std::string XProp(const std::vector<std::string>& AArguments) const { return Tool("xprop", AArguments); }
  std::string XWinInfo(const std::vector<std::string>& AArguments) const { return Tool("xwininfo", AArguments); }

  // Runs one of the X tools in /usr/bin on this display and returns what it printed.
  std::string Tool(const std::string& AName, const std::vector<std::string>& AArguments) const {
    int LPipe[2];
    if (pipe(LPipe) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> LArguments{"/usr/bin/" + AName};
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
  void ComeUp() {
    // Under a heavy parallel load a server that has just told its display now and then refuses
    // every client (another server of the same number, ending, takes the socket's name away with
    // it); such a start is made once more on a fresh server, and only a server that never comes
    // up fails the test.
    for (int LAttempt = 1;; ++LAttempt) {
      StartServer();
      if (Answers() && (!FWithWindowManager || StartWindowManager())) return;
      StopAll();
      if (LAttempt == 3) throw std::runtime_error("the X server or its window manager did not come up");
    }
  }

  // -noreset: an X server otherwise resets itself each time its last client leaves (here, after
  // every xdotool call of a test without a window manager), and a client that connects during the
  // reset is turned away; under load the program's own start met one now and then.
  void StartServer() {
    int LPipe[2];
    if (pipe(LPipe) != 0) throw std::runtime_error("pipe failed");
    FPid = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(LPipe[1]), "-noreset", "-nolisten", "tcp", "-screen",
                  "0", FScreenSize + "x24"},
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
      StopAll();
      throw std::runtime_error("Xvfb did not tell its display");
    }
    FDisplay = ":" + LNumber.substr(0, LNumber.find('\n'));
  }

  // True once a client gets through to the server: it listens before it tells its display, so a
  // server that is fine answers the first time.
  bool Answers() const {
    return WaitUntil([&] { return !XDoTool({"getdisplaygeometry"}).empty(); }, 5s);
  }

  // True once the window manager has its window on the display; false as soon as it has ended.
  bool StartWindowManager() {
    FWindowManager = Spawn({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + FDisplay});
    bool LEnded = false;
    const bool LUp = WaitUntil([&] {
      LEnded = waitpid(FWindowManager, nullptr, WNOHANG) == FWindowManager;
      return LEnded || !XDoTool({"search", "--classname", "openbox"}).empty();
    });
    if (LEnded) FWindowManager = -1;
    return LUp && !LEnded;
  }

  void StopAll() {
    if (FWindowManager > 0) {
      kill(FWindowManager, SIGTERM);
      if (!WaitForExit(FWindowManager, 10s)) Stop(FWindowManager);
      FWindowManager = -1;
    }
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      if (!WaitForExit(FPid, 10s)) Stop(FPid);
      FPid = -1;
    }
  }

  bool FWithWindowManager;
  std::string FScreenSize = "1280x1024";
  pid_t FPid = -1;
  pid_t FWindowManager = -1;
  std::string FDisplay;
};

// Left, top, width, height.
using TGeometry = std::vector<int64_t>;

struct TProgramCase {
  const char* Name;
  const char* Path;
  // How the file shows a section, and a value with its name.
  std::string (*Section)(const std::string& AName);
  std::string (*Value)(const std::string& AName, const std::string& AValue);
};

// Test names and failure messages show the program, not the bytes of the case.
void PrintTo(const TProgramCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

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

  // Starts the program on the test's display, in its folder, with the probe that tells the focus
  // and the log's scroll position (uDemoProbe.cpp). AEnvironment adds to or overrides the rest.
  void Launch(const std::vector<std::string>& AEnvironment = {}, int AErrors = -1) {
    std::vector<std::string> LEnvironment{
        "DISPLAY=" + FX.Display(), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + FFolder.Path(),
        std::string("QT_PLUGIN_PATH=") + DEMO_PROBE_PLUGINS, "QT_QPA_GENERIC_PLUGINS=demoprobe:" + ProbeFile()};
    // libxkbcommon-x11 hands strndup a buffer without a terminating NUL while Qt connects to the
    // X server; strict string checks take that bounded read for an overflow.
    if (const char* LAsan = std::getenv("ASAN_OPTIONS"))
      LEnvironment.push_back(std::string("ASAN_OPTIONS=") + LAsan + ":strict_string_checks=0");
    LEnvironment.insert(LEnvironment.end(), AEnvironment.begin(), AEnvironment.end());
    FPid = Spawn({FProgram}, LEnvironment, FFolder.Path(), -1, -1, AErrors);
  }
  // Starts the program and waits for its main window; gives the window's id.
  std::string Start(const std::vector<std::string>& AEnvironment = {}) {
    Launch(AEnvironment);
    std::string LWindow;
    const bool LShown = WaitUntil([&] {
      LWindow = FX.XDoTool({"search", "--onlyvisible", "--name", "^MainForm"});
      return !LWindow.empty();
    });
    if (!LShown) return {};
    return LWindow.substr(0, LWindow.find('\n'));
  }
  // Closes the main window as the end of a session does, and gives the exit code.
  std::optional<int> Close(std::chrono::milliseconds ABound = KTimeout) {
    kill(FPid, SIGTERM);
    const std::optional<int> LCode = WaitForExit(FPid, ABound);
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
  // Clicks at a point of the window's client area, given in the program's own pixels: the X
  // server's, times the scale at which the program runs.
  void Click(const std::string& AWindow, int AX, int AY) const {
    FX.XDoTool({"mousemove", "--window", AWindow, std::to_string(std::lround(AX * FScale)),
                std::to_string(std::lround(AY * FScale)), "click", "1"});
  }
  void ReplaceText(const std::string& AWindow, int AX, int AY, const std::string& AText) const {
    Click(AWindow, AX, AY);
    FX.XDoTool({"key", "--window", AWindow, "ctrl+a"});
    FX.XDoTool({"type", "--window", AWindow, AText});
  }

  // A value that the file keeps for a section, replaced by AValue.
  void SetStoredInteger(const std::string& ASection, const std::string& AName, int64_t AValue) const {
    std::string LFile = TestSupport::ReadFile(FConfigFile);
    const size_t LSection = LFile.find(GetParam().Section(ASection));
    ASSERT_NE(LSection, std::string::npos) << LFile;
    const std::string LRest = LFile.substr(LSection);
    std::smatch LMatch;
    ASSERT_TRUE(std::regex_search(LRest, LMatch, std::regex(GetParam().Value(AName, "-?\\d+")))) << LFile;
    LFile.replace(LSection + static_cast<size_t>(LMatch.position(0)), static_cast<size_t>(LMatch.length(0)),
                  GetParam().Value(AName, std::to_string(AValue)));
    TestSupport::WriteFile(FConfigFile, LFile);
  }
  // A window's stored frame geometry.
  TGeometry StoredGeometryOf(const std::string& ASection) const {
    return {StoredInteger(ASection, "Left").value_or(-1), StoredInteger(ASection, "Top").value_or(-1),
            StoredInteger(ASection, "Width").value_or(-1), StoredInteger(ASection, "Height").value_or(-1)};
  }

  // The first window with a title that matches ATitle, or an empty text.
  std::string FindWindow(const std::string& ATitle, bool AOnlyVisible = false) const {
    std::vector<std::string> LArguments{"search", "--name", ATitle};
    if (AOnlyVisible) LArguments.insert(LArguments.begin() + 1, "--onlyvisible");
    const std::string LFound = FX.XDoTool(LArguments);
    return LFound.substr(0, LFound.find('\n'));
  }
  std::string Viewer() const { return FindWindow("^Custom Event Viewer$"); }
  bool Viewable(const std::string& AWindow) const {
    return FX.XWinInfo({"-id", AWindow}).find("Map State: IsViewable") != std::string::npos;
  }
  // The outer geometry of a window: its client area on the screen with the frame that the window
  // manager tells (none without one).
  TGeometry OuterGeometry(const std::string& AWindow) const {
    const std::string LInfo = FX.XWinInfo({"-id", AWindow});
    const auto LField = [&LInfo](const char* AName) {
      std::smatch LMatch;
      return std::regex_search(LInfo, LMatch, std::regex(std::string(AName) + ":\\s+(-?\\d+)"))
                 ? std::stoll(LMatch[1].str())
                 : -1;
    };
    int64_t LFrame[4] = {0, 0, 0, 0};  // left, right, top, bottom
    const std::string LExtents = FX.XProp({"-id", AWindow, "_NET_FRAME_EXTENTS"});
    std::smatch LMatch;
    if (std::regex_search(LExtents, LMatch, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)")))
      for (int LSide = 0; LSide < 4; ++LSide) LFrame[LSide] = std::stoll(LMatch[LSide + 1].str());
    return {LField("Absolute upper-left X") - LFrame[0], LField("Absolute upper-left Y") - LFrame[2],
            LField("Width") + LFrame[0] + LFrame[1], LField("Height") + LFrame[2] + LFrame[3]};
  }
  // Whether the window manager has put its frame around a window.
  bool Framed(const std::string& AWindow) const {
    return FX.XProp({"-id", AWindow, "_NET_FRAME_EXTENTS"}).find(" = ") != std::string::npos;
  }
  // The area of the screen that windows may take, as the window manager tells it.
  TGeometry WorkArea() const {
    const std::string LArea = FX.XProp({"-root", "_NET_WORKAREA"});
    std::smatch LMatch;
    if (!std::regex_search(LArea, LMatch, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)"))) return {};
    return {std::stoll(LMatch[1].str()), std::stoll(LMatch[2].str()), std::stoll(LMatch[3].str()),
            std::stoll(LMatch[4].str())};
  }
  // Whether all of a window's frame lies within an area.
  static bool Within(const TGeometry& AFrame, const TGeometry& AArea) {
    return AFrame.size() == 4 && AArea.size() == 4 && AFrame[0] >= AArea[0] && AFrame[1] >= AArea[1] &&
           AFrame[0] + AFrame[2] <= AArea[0] + AArea[2] && AFrame[1] + AFrame[3] <= AArea[1] + AArea[3];
  }
  // A window that the window manager has framed, with all of its frame on the work area.
  bool FramedWithin(const std::string& AWindow, const TGeometry& AArea) const {
    return Framed(AWindow) && Within(OuterGeometry(AWindow), AArea);
  }

  // The managed windows from bottom to top, as the window manager stacks them.
  std::vector<unsigned long> Stacking() const {
    const std::string LList = FX.XProp({"-root", "_NET_CLIENT_LIST_STACKING"});
    std::vector<unsigned long> LWindows;
    const std::regex LId("0x[0-9a-f]+");
    for (auto LIt = std::sregex_iterator(LList.begin(), LList.end(), LId); LIt != std::sregex_iterator(); ++LIt)
      LWindows.push_back(std::stoul(LIt->str(), nullptr, 16));
    return LWindows;
  }
  // Whether AUpper is stacked above ALower.
  bool Above(const std::string& AUpper, const std::string& ALower) const {
    const std::vector<unsigned long> LStack = Stacking();
    const auto LUpper = std::find(LStack.begin(), LStack.end(), std::stoul(AUpper));
    const auto LLower = std::find(LStack.begin(), LStack.end(), std::stoul(ALower));
    return LUpper != LStack.end() && LLower != LStack.end() && LUpper > LLower;
  }

  std::string ProbeFile() const { return FFolder.File("probe.txt"); }
  // The lines that the probe has written so far.
  std::vector<std::string> ProbeLines() const {
    std::vector<std::string> LLines;
    if (!TestSupport::Exists(ProbeFile())) return LLines;
    std::istringstream LText(TestSupport::ReadFile(ProbeFile()));
    for (std::string LLine; std::getline(LText, LLine);) LLines.push_back(LLine);
    return LLines;
  }
  // The last state of a kind ("focus", "log") that the probe told from line AFrom on, or nothing.
  std::optional<std::string> Probed(const std::string& AKind, size_t AFrom = 0) const {
    const std::vector<std::string> LLines = ProbeLines();
    for (size_t LIndex = LLines.size(); LIndex > AFrom; --LIndex)
      if (LLines[LIndex - 1].rfind(AKind + " ", 0) == 0) return LLines[LIndex - 1].substr(AKind.size() + 1);
    return std::nullopt;
  }
  // The control of the main window that has the keyboard focus, as the probe last told it.
  std::string Focus(size_t AFrom = 0) const { return Probed("focus", AFrom).value_or("?"); }
  // Clicks a button or the check box and waits until the program has handled the click: Tab,
  // sent after it, moves the focus from the clicked control to ANext only after that.
  void ClickAndWait(const std::string& AWindow, int AX, int AY, const std::string& ANext) const {
    const size_t LFrom = ProbeLines().size();
    Click(AWindow, AX, AY);
    FX.XDoTool({"key", "--window", AWindow, "Tab"});
    EXPECT_TRUE(WaitUntil([&] { return Focus(LFrom) == "MainForm." + ANext; })) << Focus(LFrom);
  }

  TestSupport::TTempFolder FFolder;
  TXServer FX;
  // The scale at which the program is started: X pixels per pixel of the program's.
  double FScale = 1;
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

// Where the main window's controls are, in its client area.
struct TControl {
  int X;
  int Y;
  const char* Next;  // the control after it in the tab order
};
const TControl KCheckBox{70, 48, "Edit3"};
const TControl KSave{76, 164, "Button2"};
const TControl KDisplay{388, 164, "Button3"};
const TControl KReload{232, 164, "Edit1"};

// How long a window may take to settle after the window manager has been asked to change it.
const auto KSettle = 10s;

class TFramedUserTest : public TFramedEndToEndTest {
protected:
  void SetUp() override {
    if (!HasWindowManager()) GTEST_SKIP() << "openbox is not installed: no window manager to frame the windows";
    TFramedEndToEndTest::SetUp();
  }
  void Press(const std::string& AWindow, const TControl& AControl) const {
    ClickAndWait(AWindow, AControl.X, AControl.Y, AControl.Next);
  }
  // Starts the program, shows the viewer with the check box and closes again: the next start
  // shows the viewer during start-up.
  void StoreViewerShown(const std::vector<std::string>& AEnvironment = {}) {
    const std::string LWindow = Start(AEnvironment);
    ASSERT_FALSE(LWindow.empty());
    Press(LWindow, KCheckBox);
    ASSERT_TRUE(WaitUntil([&] { return !Viewer().empty() && Viewable(Viewer()); }));
    ASSERT_EQ(Close(), std::optional<int>(0));
    ASSERT_TRUE(FileHolds({GetParam().Value("CheckBox1", "True")}) || FileHolds({GetParam().Value("CheckBox1", "1")}))
        << TestSupport::ReadFile(FConfigFile);
  }
};

TEST_P(TFramedUserTest, SaveAndReloadLeaveEveryWindowWhereItWas) {
  // A screen on which the place that the user gives the viewer below lies wholly: a window partly
  // off the screen is brought back onto it by a reload.
  FX.Restart("1600x1000");
  const std::string LWindow = Start();
  ASSERT_FALSE(LWindow.empty());
  Press(LWindow, KCheckBox);
  std::string LViewer;
  ASSERT_TRUE(WaitUntil([&] { return !(LViewer = Viewer()).empty() && Viewable(LViewer); }));
  // The user moves and sizes the viewer to where the window manager had put it wrong.
  const TGeometry LDesign = OuterGeometry(LViewer);
  FX.XDoTool({"windowsize", LViewer, "491", "306"});
  ASSERT_TRUE(WaitUntil([&] { return OuterGeometry(LViewer)[2] != LDesign[2]; }, KSettle));
  FX.XDoTool({"windowmove", LViewer, "1011", "553"});
  ASSERT_TRUE(WaitUntil([&] { return OuterGeometry(LViewer)[0] != LDesign[0]; }, KSettle));
  const TGeometry LViewerGeometry = OuterGeometry(LViewer);
  const TGeometry LMainGeometry = OuterGeometry(LWindow);

  const auto LExpectUnchanged = [&](const char* AStep) {
    SCOPED_TRACE(AStep);
    EXPECT_TRUE(WaitUntil([&] { return OuterGeometry(LViewer) == LViewerGeometry; }, KSettle))
        << testing::PrintToString(OuterGeometry(LViewer)) << " instead of " << testing::PrintToString(LViewerGeometry);
    EXPECT_EQ(OuterGeometry(LWindow), LMainGeometry);
  };
  const auto LSaveAndCheck = [&](const char* AStep) {
    SCOPED_TRACE(AStep);
    Press(LWindow, KSave);
    // What is saved is what the windows have, the outer frames as the window manager tells them.
    EXPECT_EQ(StoredGeometryOf("LogEventActionsForm"), LViewerGeometry);
    EXPECT_EQ(StoredGeometryOf("MainForm"), LMainGeometry);
  };
  // Save, hide the viewer, and reload, which shows it again before it restores its geometry.
  for (int LRound = 0; LRound < 3; ++LRound) {
    SCOPED_TRACE("round " + std::to_string(LRound + 1));
    LSaveAndCheck("save");
    Press(LWindow, KCheckBox);
    ASSERT_TRUE(WaitUntil([&] { return !Viewable(LViewer); }));
    Press(LWindow, KReload);
    ASSERT_TRUE(WaitUntil([&] { return Viewable(LViewer); }));
    LExpectUnchanged("reload that shows the viewer");
  }
  // The other orders: reloaded while shown, saved while hidden, shown by the user, hidden by a
  // reload (the box is stored unchecked now) and shown again.
  Press(LWindow, KReload);
  LExpectUnchanged("reload while shown");
  Press(LWindow, KCheckBox);
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(LViewer); }));
  LSaveAndCheck("save while hidden");
  Press(LWindow, KCheckBox);
  ASSERT_TRUE(WaitUntil([&] { return Viewable(LViewer); }));
  LExpectUnchanged("shown by the user");
  Press(LWindow, KReload);
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(LViewer); }));
  Press(LWindow, KCheckBox);
  ASSERT_TRUE(WaitUntil([&] { return Viewable(LViewer); }));
  LExpectUnchanged("hidden by a reload and shown again");
  LSaveAndCheck("last save");
  EXPECT_EQ(Close(), std::optional<int>(0));
  EXPECT_EQ(StoredGeometryOf("LogEventActionsForm"), LViewerGeometry);
}

TEST_P(TFramedUserTest, TabAndShiftTabGoThroughEveryControlInTheTabOrder) {
  const std::string LWindow = Start();
  ASSERT_FALSE(LWindow.empty());
  FX.XDoTool({"windowactivate", "--sync", LWindow});
  ASSERT_TRUE(WaitUntil([&] { return Focus() == "MainForm.Edit1"; })) << Focus();
  // The grid and the date picker are one stop each; the cycle closes at both ends.
  const std::vector<std::string> LOrder{"Edit1",       "Edit2",   "DateTimePicker1", "CheckBox1", "Edit3",
                                        "StringGrid1", "Button1", "Button2",         "Button3",   "Edit1"};
  for (size_t LStop = 1; LStop < LOrder.size(); ++LStop) {
    // Real key strokes, through the X server's test extension, to the focused window.
    FX.XDoTool({"key", "Tab"});
    EXPECT_TRUE(WaitUntil([&] { return Focus() == "MainForm." + LOrder[LStop]; }, KSettle))
        << "Tab from " << LOrder[LStop - 1] << " reached " << Focus();
  }
  for (size_t LStop = LOrder.size() - 1; LStop > 0; --LStop) {
    FX.XDoTool({"key", "shift+Tab"});
    EXPECT_TRUE(WaitUntil([&] { return Focus() == "MainForm." + LOrder[LStop - 1]; }, KSettle))
        << "Shift+Tab from " << LOrder[LStop] << " reached " << Focus();
  }
  EXPECT_EQ(Close(), std::optional<int>(0));
}

TEST_P(TFramedUserTest, ViewerIsAToolWindowAboveTheMainWindowThatComesBackWithIt) {
  const auto LExpectToolWindowOf = [&](const std::string& AViewer, const std::string& AMain) {
    const std::string LType = FX.XProp({"-id", AViewer, "_NET_WM_WINDOW_TYPE"});
    EXPECT_NE(LType.find("= _NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << LType;
    // Motif hints: flags, functions, decorations, ...; the functions count only with flag 1.
    const std::string LMotif = FX.XProp({"-id", AViewer, "_MOTIF_WM_HINTS"});
    std::smatch LHints;
    ASSERT_TRUE(std::regex_search(LMotif, LHints, std::regex("= (0x[0-9a-f]+), (0x[0-9a-f]+)"))) << LMotif;
    EXPECT_TRUE(std::stoul(LHints[1].str(), nullptr, 16) & 0x1) << LMotif;
    EXPECT_EQ(std::stoul(LHints[2].str(), nullptr, 16) & (0x8 | 0x10), 0u) << "minimise or maximise: " << LMotif;
    const std::string LTransient = FX.XProp({"-id", AViewer, "WM_TRANSIENT_FOR"});
    std::smatch LFor;
    ASSERT_TRUE(std::regex_search(LTransient, LFor, std::regex("# (0x[0-9a-f]+)"))) << LTransient;
    EXPECT_EQ(std::stoul(LFor[1].str(), nullptr, 16), std::stoul(AMain));
    EXPECT_TRUE(WaitUntil([&] { return Above(AViewer, AMain); }, KSettle));
  };
  {
    SCOPED_TRACE("shown by the user");
    const std::string LWindow = Start();
    ASSERT_FALSE(LWindow.empty());
    Press(LWindow, KCheckBox);
    std::string LViewer;
    ASSERT_TRUE(WaitUntil([&] { return !(LViewer = Viewer()).empty() && Viewable(LViewer); }));
    LExpectToolWindowOf(LViewer, LWindow);
    ASSERT_EQ(Close(), std::optional<int>(0));
  }
  SCOPED_TRACE("shown at start-up, before the main window");
  const std::string LWindow = Start();
  ASSERT_FALSE(LWindow.empty());
  std::string LViewer;
  ASSERT_TRUE(WaitUntil([&] { return !(LViewer = Viewer()).empty() && Viewable(LViewer); }));
  LExpectToolWindowOf(LViewer, LWindow);
  // Minimised on its own and then with the main window, the viewer comes back when the main
  // window is restored.
  FX.XDoTool({"windowminimize", LViewer});
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(LViewer); }));
  FX.XDoTool({"windowminimize", LWindow});
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(LWindow); }));
  FX.XDoTool({"windowactivate", LWindow});
  EXPECT_TRUE(WaitUntil([&] { return Viewable(LWindow) && Viewable(LViewer) && Above(LViewer, LWindow); }, KSettle))
      << "main window " << Viewable(LWindow) << ", viewer " << Viewable(LViewer);
  // The same while the program is too busy to follow (stopped here, as a heavy load may hold it
  // up): by the time it looks, the main window is back, shows no minimised state any more and
  // has the keyboard as it had before.
  FX.XDoTool({"windowactivate", "--sync", LWindow});
  ASSERT_TRUE(WaitUntil([&] { return Focus().rfind("MainForm.", 0) == 0; })) << Focus();
  ASSERT_EQ(kill(FPid, SIGSTOP), 0);
  FX.XDoTool({"windowminimize", LViewer});
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(LViewer); }));
  FX.XDoTool({"windowminimize", LWindow});
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(LWindow); }));
  FX.XDoTool({"windowactivate", LWindow});
  ASSERT_TRUE(WaitUntil([&] { return Viewable(LWindow); }));
  ASSERT_EQ(kill(FPid, SIGCONT), 0);
  EXPECT_TRUE(WaitUntil([&] { return Viewable(LViewer) && Above(LViewer, LWindow); }, KSettle))
      << "viewer " << Viewable(LViewer) << " after a minimise and restore that the program did not see";
  EXPECT_EQ(Close(), std::optional<int>(0));
}

// The probe's "log" state: the entry at the top of the view, whether the last line is in view,
// and the number of lines.
struct TLogView {
  int Top = -1;
  bool EndShown = false;
  int Lines = -1;
};
TLogView LogView(const std::optional<std::string>& AProbed) {
  TLogView LView;
  int LEndShown = 0;
  if (AProbed) std::sscanf(AProbed->c_str(), "%d %d %d", &LView.Top, &LEndShown, &LView.Lines);
  LView.EndShown = LEndShown != 0;
  return LView;
}

TEST_P(TFramedUserTest, LogShowsItsNewestEntryUnlessTheUserScrolledUp) {
  StoreViewerShown();
  const std::string LWindow = Start();
  ASSERT_FALSE(LWindow.empty());
  std::string LViewer;
  ASSERT_TRUE(WaitUntil([&] { return !(LViewer = Viewer()).empty() && Viewable(LViewer); }));
  // Shown at start-up, the viewer shows the end of what the start-up logged.
  TLogView LView;
  EXPECT_TRUE(WaitUntil([&] {
    LView = LogView(Probed("log"));
    return LView.Lines > 1 && LView.Top > 0 && LView.EndShown;
  })) << "top "
      << LView.Top << " of " << LView.Lines;
  // Out of the way of the main window's buttons, which it covers where it was designed to be,
  // and narrower, so that the lines wrap.
  const TGeometry LDesign = OuterGeometry(LViewer);
  FX.XDoTool({"windowsize", LViewer, "300", "200"});
  FX.XDoTool({"windowmove", LViewer, "0", "600"});
  ASSERT_TRUE(WaitUntil(
      [&] { return OuterGeometry(LViewer)[1] != LDesign[1] && OuterGeometry(LViewer)[2] != LDesign[2]; }, KSettle));
  EXPECT_TRUE(WaitUntil([&] { return LogView(Probed("log")).EndShown; })) << "the end left the view when it narrowed";
  // Display adds one entry of many lines; the view then settles where it stays.
  const auto LDisplay = [&](bool AEndShown) {
    const size_t LFrom = ProbeLines().size();
    const int LBefore = LView.Lines;
    Press(LWindow, KDisplay);
    EXPECT_TRUE(WaitUntil([&] {
      LView = LogView(Probed("log", LFrom));
      return LView.Lines > LBefore && LView.EndShown == AEndShown;
    })) << "top "
        << LView.Top << " of " << LView.Lines << ", end shown " << LView.EndShown;
  };
  LDisplay(true);

  // Scrolled up by the user, the view stays where the user put it while entries come.
  FX.XDoTool({"mousemove", "--window", LViewer, "100", "100", "click", "--repeat", "5", "4"});
  ASSERT_TRUE(WaitUntil([&] { return !(LView = LogView(Probed("log"))).EndShown; }));
  const int LReading = LView.Top;
  LDisplay(false);
  EXPECT_EQ(LView.Top, LReading);
  // Back at the end, the view follows again.
  FX.XDoTool({"mousemove", "--window", LViewer, "100", "100", "click", "--repeat", "200", "5"});
  ASSERT_TRUE(WaitUntil([&] { return (LView = LogView(Probed("log"))).EndShown; }));
  LDisplay(true);
  EXPECT_EQ(Close(), std::optional<int>(0));
}

TEST_P(TFramedUserTest, StoredGeometryOutOfReachComesBackOntoTheScreen) {
  StoreViewerShown();
  for (const char* LSection : {"MainForm", "LogEventActionsForm"}) {
    SetStoredInteger(LSection, "Left", -3000);
    SetStoredInteger(LSection, "Top", -3000);
    SetStoredInteger(LSection, "Width", INT32_MAX);
    SetStoredInteger(LSection, "Height", INT32_MAX);
  }
  const std::string LWindow = Start();
  ASSERT_FALSE(LWindow.empty());
  std::string LViewer;
  ASSERT_TRUE(WaitUntil([&] { return !(LViewer = Viewer()).empty() && Viewable(LViewer); }));
  // Each window comes onto the screen, its title bar too, as large as the screen's area
  // (1280 × 1024 without panels) and no larger.
  const TGeometry LScreen{0, 0, 1280, 1024};
  EXPECT_TRUE(WaitUntil([&] { return OuterGeometry(LWindow) == LScreen; }, KSettle))
      << testing::PrintToString(OuterGeometry(LWindow));
  EXPECT_TRUE(WaitUntil([&] { return OuterGeometry(LViewer) == LScreen; }, KSettle))
      << testing::PrintToString(OuterGeometry(LViewer));
  const auto LStart = TClock::now();
  EXPECT_EQ(Close(10s), std::optional<int>(0));
  EXPECT_LT(TClock::now() - LStart, 10s);
  // Saved is what the windows had.
  EXPECT_EQ(StoredGeometryOf("MainForm"), LScreen);
  EXPECT_EQ(StoredGeometryOf("LogEventActionsForm"), LScreen);
}

// A screen on which the windows' design does not fit as it stands.
struct TScreenCase {
  const char* Name;
  const char* Size;
  double Scale;  // X pixels per pixel of the program's
  std::vector<std::string> Environment;
  // Where the windows come up at a first start, in the program's pixels: as near to their design
  // as all of each frame allows. Empty at a scale at which Qt rounds the sizes that it sets.
  TGeometry Main;
  TGeometry Viewer;
};

TEST_P(TFramedUserTest, EveryWindowLiesWhollyOnSmallAndScaledScreensAlsoAfterARestart) {
  // Twice the scale, told either way, makes 1600 × 1000 a screen of 800 × 500 for the program;
  // both windows' designs reach past its right and bottom edges, the viewer's past those of
  // 1024 × 600 as well.
  const TScreenCase LCases[] = {
      {"scale factor 2", "1600x1000", 2, {"QT_SCALE_FACTOR=2"}, {310, 165, 490, 335}, {249, 154, 551, 346}},
      {"192 dots per inch", "1600x1000", 2, {"QT_FONT_DPI=192"}, {310, 165, 490, 335}, {249, 154, 551, 346}},
      {"1024 x 600", "1024x600", 1, {}, {410, 208, 490, 335}, {473, 254, 551, 346}},
      // 1066.7 × 666.7 of the program's pixels, which Qt rounds, and the frame's extent with them.
      {"scale factor 1.5", "1600x1000", 1.5, {"QT_SCALE_FACTOR=1.5"}, {}, {}},
  };
  for (const TScreenCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    FX.Restart(LCase.Size);
    FScale = LCase.Scale;
    std::remove(FConfigFile.c_str());
    const TGeometry LArea = WorkArea();
    ASSERT_EQ(LArea.size(), 4u);

    std::string LWindow = Start(LCase.Environment);
    ASSERT_FALSE(LWindow.empty());
    EXPECT_TRUE(WaitUntil([&] { return FramedWithin(LWindow, LArea); }, KSettle))
        << testing::PrintToString(OuterGeometry(LWindow)) << " on " << testing::PrintToString(LArea);
    Press(LWindow, KCheckBox);
    std::string LViewer;
    ASSERT_TRUE(WaitUntil([&] { return !(LViewer = Viewer()).empty() && Viewable(LViewer); }));
    EXPECT_TRUE(WaitUntil([&] { return FramedWithin(LViewer, LArea); }, KSettle))
        << testing::PrintToString(OuterGeometry(LViewer)) << " on " << testing::PrintToString(LArea);
    const TGeometry LMainShown = OuterGeometry(LWindow);
    const TGeometry LViewerShown = OuterGeometry(LViewer);
    ASSERT_EQ(Close(), std::optional<int>(0));
    const TGeometry LMainStored = StoredGeometryOf("MainForm");
    const TGeometry LViewerStored = StoredGeometryOf("LogEventActionsForm");
    if (!LCase.Main.empty()) {
      EXPECT_EQ(LMainStored, LCase.Main);
      EXPECT_EQ(LViewerStored, LCase.Viewer);
    }

    // Started again, the viewer shown at start-up now, both come back where they were.
    LWindow = Start(LCase.Environment);
    ASSERT_FALSE(LWindow.empty());
    ASSERT_TRUE(WaitUntil([&] { return !(LViewer = Viewer()).empty() && Viewable(LViewer); }));
    EXPECT_TRUE(WaitUntil(
        [&] { return OuterGeometry(LWindow) == LMainShown && OuterGeometry(LViewer) == LViewerShown; }, KSettle))
        << testing::PrintToString(OuterGeometry(LWindow)) << " and " << testing::PrintToString(OuterGeometry(LViewer))
        << " instead of " << testing::PrintToString(LMainShown) << " and " << testing::PrintToString(LViewerShown);
    EXPECT_TRUE(FramedWithin(LWindow, LArea));
    EXPECT_TRUE(FramedWithin(LViewer, LArea));
    ASSERT_EQ(Close(), std::optional<int>(0));
    EXPECT_EQ(StoredGeometryOf("MainForm"), LMainStored);
    EXPECT_EQ(StoredGeometryOf("LogEventActionsForm"), LViewerStored);
  }
}

TEST_P(TFramedUserTest, WindowsPlacedAtScaleTwoComeBackThereAndAreStoredInTheProgramsPixels) {
  FX.Restart("1600x1000");
  FScale = 2;
  const std::vector<std::string> LScaled{"QT_SCALE_FACTOR=2"};
  StoreViewerShown(LScaled);
  std::string LWindow = Start(LScaled);
  ASSERT_FALSE(LWindow.empty());
  std::string LViewer;
  ASSERT_TRUE(WaitUntil([&] { return !(LViewer = Viewer()).empty() && Viewable(LViewer); }));
  // The user puts the main window into the bottom right corner and makes the viewer narrower and
  // lower than designed against the right edge, where its design size would not fit.
  const TGeometry LViewerDesign = OuterGeometry(LViewer);
  FX.XDoTool({"windowsize", LViewer, "500", "300"});
  ASSERT_TRUE(WaitUntil([&] { return OuterGeometry(LViewer)[2] != LViewerDesign[2]; }, KSettle));
  FX.XDoTool({"windowmove", LViewer, "1096", "40"});
  ASSERT_TRUE(WaitUntil([&] { return OuterGeometry(LViewer)[0] != LViewerDesign[0]; }, KSettle));
  const TGeometry LMainDesign = OuterGeometry(LWindow);
  FX.XDoTool({"windowmove", LWindow, "600", "300"});
  ASSERT_TRUE(WaitUntil([&] { return OuterGeometry(LWindow)[0] != LMainDesign[0]; }, KSettle));
  const TGeometry LArea = WorkArea();
  const TGeometry LMainPlaced = OuterGeometry(LWindow);
  const TGeometry LViewerPlaced = OuterGeometry(LViewer);
  ASSERT_TRUE(Within(LMainPlaced, LArea)) << testing::PrintToString(LMainPlaced);
  ASSERT_TRUE(Within(LViewerPlaced, LArea)) << testing::PrintToString(LViewerPlaced);
  ASSERT_EQ(Close(), std::optional<int>(0));
  const TGeometry LMainStored = StoredGeometryOf("MainForm");
  const TGeometry LViewerStored = StoredGeometryOf("LogEventActionsForm");
  // The main window was only moved: it keeps its design size, in the program's pixels.
  EXPECT_EQ(LMainStored[2], 490);
  EXPECT_EQ(LMainStored[3], 335);

  // At the same scale both come back exactly where the user left them, start after start.
  for (int LRound = 0; LRound < 2; ++LRound) {
    SCOPED_TRACE("start " + std::to_string(LRound + 1) + " at scale 2");
    LWindow = Start(LScaled);
    ASSERT_FALSE(LWindow.empty());
    ASSERT_TRUE(WaitUntil([&] { return !(LViewer = Viewer()).empty() && Viewable(LViewer); }));
    EXPECT_TRUE(WaitUntil(
        [&] { return OuterGeometry(LWindow) == LMainPlaced && OuterGeometry(LViewer) == LViewerPlaced; }, KSettle))
        << testing::PrintToString(OuterGeometry(LWindow)) << " and " << testing::PrintToString(OuterGeometry(LViewer))
        << " instead of " << testing::PrintToString(LMainPlaced) << " and " << testing::PrintToString(LViewerPlaced);
    ASSERT_EQ(Close(), std::optional<int>(0));
    EXPECT_EQ(StoredGeometryOf("MainForm"), LMainStored);
    EXPECT_EQ(StoredGeometryOf("LogEventActionsForm"), LViewerStored);
  }
  // The stored numbers are the program's pixels, half the X server's here: at scale 1 the same
  // numbers are X pixels, and the windows show at them.
  FScale = 1;
  LWindow = Start();
  ASSERT_FALSE(LWindow.empty());
  ASSERT_TRUE(WaitUntil([&] { return !(LViewer = Viewer()).empty() && Viewable(LViewer); }));
  EXPECT_TRUE(WaitUntil(
      [&] { return OuterGeometry(LWindow) == LMainStored && OuterGeometry(LViewer) == LViewerStored; }, KSettle))
      << testing::PrintToString(OuterGeometry(LWindow)) << " and " << testing::PrintToString(OuterGeometry(LViewer))
      << " instead of " << testing::PrintToString(LMainStored) << " and " << testing::PrintToString(LViewerStored);
  ASSERT_EQ(Close(), std::optional<int>(0));
  EXPECT_EQ(StoredGeometryOf("MainForm"), LMainStored);
  EXPECT_EQ(StoredGeometryOf("LogEventActionsForm"), LViewerStored);
}

INSTANTIATE_TEST_SUITE_P(Programs, TFramedUserTest, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<TProgramCase>& AInfo) {
                           return std::string(AInfo.param.Name[13] == 'x' ? "Xml" : "Ini");
                         });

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

TEST_P(TEndToEndTest, StartsQuietlyOutsideADesktopSession) {
  // No runtime folder named, as in a start from a plain terminal; the temporary folder is the test's.
  const std::string LErrors = FFolder.File("errors.txt");
  const int LOutput = open(LErrors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(LOutput, 0);
  Launch({"XDG_RUNTIME_DIR", "TMPDIR=" + FFolder.Path()}, LOutput);
  close(LOutput);
  ASSERT_TRUE(WaitUntil([&] { return !FindWindow("^MainForm", true).empty(); })) << TestSupport::ReadFile(LErrors);
  EXPECT_EQ(Close(), std::optional<int>(0));
  const std::string LPrinted = TestSupport::ReadFile(LErrors);
  EXPECT_EQ(LPrinted.find("XDG_RUNTIME_DIR"), std::string::npos) << LPrinted;
  // The program's runtime folder is private to its user.
  struct stat LStatus {};
  ASSERT_EQ(lstat(FFolder.File("runtime-" + std::to_string(getuid())).c_str(), &LStatus), 0);
  EXPECT_TRUE(S_ISDIR(LStatus.st_mode));
  EXPECT_EQ(LStatus.st_mode & 0777, 0700u);
  EXPECT_EQ(LStatus.st_uid, getuid());
}

INSTANTIATE_TEST_SUITE_P(Programs, TEndToEndTest, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<TProgramCase>& AInfo) {
                           return std::string(AInfo.param.Name[13] == 'x' ? "Xml" : "Ini");
                         });

}  // namespace
