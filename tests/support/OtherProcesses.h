// Other processes of the test program, for the tests in which several processes work on one
// file: a part that such a process plays, the processes started together, and a meeting at which
// two of them wait for each other before each step, so that their steps meet.
//
// On POSIX another process is forked: it plays its part at once, in a copy of this process. On
// Windows it is this program started again with CreateProcess, told its part and the part's text
// through the environment: the part runs while the program starts, before its tests would.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// A part that another process plays: its name and what it does with the text it is given; the
// process ends with what that returns as its exit status (an exception leaving it ends the
// process with 1). A part is declared once, at namespace scope, so that it is known before the
// tests start, and lives as long as the program:
//   const TPart Writer("ini-writer", &Write);
class TPart {
public:
  using TBody = int (*)(const std::string& AText);
  TPart(const char* AName, TBody ABody);
  TPart(const TPart&) = delete;
  TPart& operator=(const TPart&) = delete;

  const char* Name() const noexcept { return FName; }
  // Plays the part, and returns its exit status.
  int Play(const std::string& AText) const noexcept;

private:
  const char* FName;
  TBody FBody;
};

// Other processes, each playing a part, held once started until LetGo() lets all of them go at
// once, so that their work overlaps. Those still running at the end of its life are killed.
class TOtherProcesses {
public:
  TOtherProcesses();
  ~TOtherProcesses();
  TOtherProcesses(const TOtherProcesses&) = delete;
  TOtherProcesses& operator=(const TOtherProcesses&) = delete;

  // Starts a process that plays APart with AText once let go; throws std::runtime_error when
  // none could be started.
  void Start(const TPart& APart, const std::string& AText);
  void LetGo();
  std::size_t Count() const noexcept { return FProcesses.size(); }
  // Whether process AIndex has not ended yet.
  bool Running(std::size_t AIndex);
  // The exit status of process AIndex once it has ended (128 + the signal that ended it on POSIX);
  // -1 when it did not end within ASeconds.
  int Await(std::size_t AIndex, int ASeconds = 300);

private:
  struct TProcess;
  std::vector<TProcess*> FProcesses;
  std::vector<int> FStatuses;  // -2 while not awaited
#ifndef _WIN32
  int FGate[2];
#endif
};

// Where two processes, 0 and 1, meet before each of their steps: each tells the other that it has
// come and waits until the other has. The test makes it before it starts the processes and hands
// its Name() to their parts, which join it by that name.
class TMeeting {
public:
  // The meeting, made by the test.
  TMeeting();
  // Joins the meeting of that name as ASelf (0 or 1).
  TMeeting(const std::string& AName, int ASelf);
  ~TMeeting();
  TMeeting(const TMeeting&) = delete;
  TMeeting& operator=(const TMeeting&) = delete;

  const std::string& Name() const noexcept { return FName; }
  // Meets the other process; false when it will not come (it ended, or a minute passed).
  bool Meet();
  // Lets go of the meeting in the test, once both processes are started: one of them that ends
  // then ends the other's wait.
  void Leave();

private:
  std::string FName;
  int FSelf = -1;
#ifdef _WIN32
  void* FArrivals[2] = {nullptr, nullptr};
#else
  int FEnds[2][2] = {{-1, -1}, {-1, -1}};  // a pipe per process: [N][0] to read, [N][1] to write
#endif
};

#ifndef _WIN32
// A forked process that takes something (a lock on a file, an end of a FIFO) and holds it until
// Release() or the end of the object's life. ATake runs in that process and tells whether it took
// it; the constructor returns once it has, and throws std::runtime_error with AFailure where it
// has not.
class THoldingProcess {
public:
  THoldingProcess(const std::function<bool()>& ATake, const char* AFailure);
  ~THoldingProcess();
  THoldingProcess(const THoldingProcess&) = delete;
  THoldingProcess& operator=(const THoldingProcess&) = delete;
  // Ends the process, which lets go of what it held.
  void Release();

private:
  int FChild = 0;
  int FRelease[2] = {-1, -1};
};
#endif

}  // namespace TestSupport
