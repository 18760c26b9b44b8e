/*
 * Times work in forked children and condenses the results into text for a table of ratios. InChild
 * runs the work in a child, which reports over a pipe through StartClock and Send, while the
 * parent waits against a deadline and reaps it. MeasurePairs calls two such samplers in turn and
 * collects a cell, which CellText prints by way of Median and Fixed. The file helpers prepare
 * input and supply the durable replace that saves are compared with; they throw through Check,
 * which InChild turns into a failed sample.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace Bench {

namespace {

std::string GFolder;
// Set only after the fork, so it stays -1 in the parent and StartClock sends nothing there.
int GReportFd = -1;  // in a child: where StartClock and the result go

// Reads errno, so it has to follow the system call directly.
void Check(bool AOk, const char* AWhat) {
  if (!AOk) throw std::runtime_error(std::string(AWhat) + " failed: " + std::strerror(errno));
}

// A record from the child: a tag ('S' the clock started, 'E' the timed part's seconds, 'X' it
// failed) and a number.
struct TRecord {
  char Tag;
  double Value;
};

// A record is far smaller than PIPE_BUF, so the pipe takes it whole and the parent can read record
// by record.
void Send(char ATag, double AValue) {
  const TRecord LRecord{ATag, AValue};
  if (::write(GReportFd, &LRecord, sizeof LRecord) != static_cast<ssize_t>(sizeof LRecord)) ::_exit(3);
}

std::string Fixed(double AValue) {
  char LText[32];
  // About three significant digits: 123.4 gives "123", 12.34 "12.3", 1.234 "1.23". The range is
  // chosen before rounding, so 9.999 gives "10.00".
  std::snprintf(LText, sizeof LText, AValue >= 100 ? "%.0f" : AValue >= 10 ? "%.1f" : "%.2f", AValue);
  return LText;
}

}  // namespace

void SetFolder(const std::string& AFolder) {
  GFolder = AFolder;
}

const std::string& Folder() {
  return GFolder;
}

double Now() {
  timespec LTime{};
  ::clock_gettime(CLOCK_MONOTONIC, &LTime);
  return static_cast<double>(LTime.tv_sec) + static_cast<double>(LTime.tv_nsec) * 1e-9;
}

void DurableReplace(const std::string& APath, const std::string& AContents) {
  // In the same folder, since rename is atomic only within one file system.
  const std::string LTemporary = APath + ".floor";
  const int LFd = ::open(LTemporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(LFd >= 0, "open");
  Check(::write(LFd, AContents.data(), AContents.size()) == static_cast<ssize_t>(AContents.size()), "write");
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  Check(::fdatasync(LFd) == 0, "fdatasync");
  Check(::close(LFd) == 0, "close");
  Check(::rename(LTemporary.c_str(), APath.c_str()) == 0, "rename");
  // APath needs a folder part: "/run/a.config" gives "/run".
  const std::string LParent = APath.substr(0, APath.rfind('/'));
  const int LFolder = ::open(LParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(LFolder >= 0, "open of the folder");
  Check(::fsync(LFolder) == 0, "fsync of the folder");
  ::close(LFolder);
}

std::string ReadBytes(const std::string& APath) {
  const int LFd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
  Check(LFd >= 0, "open");
  std::string LContents;
  struct stat LStat {};
  if (::fstat(LFd, &LStat) == 0) LContents.resize(static_cast<size_t>(LStat.st_size));
  size_t LDone = 0;
  for (;;) {
    // The size from fstat is only a first guess. A 500-byte file fills the buffer, which then
    // grows so that the next read can return 0 for the end; the final resize trims it to 500.
    if (LDone == LContents.size()) LContents.resize(LDone + 65536);
    const ssize_t LCount = ::read(LFd, LContents.data() + LDone, LContents.size() - LDone);
    if (LCount <= 0) break;
    LDone += static_cast<size_t>(LCount);
  }
  LContents.resize(LDone);
  ::close(LFd);
  return LContents;
}

// Neither flushed nor renamed into place: enough for generated input, not a durable save.
void WriteBytes(const std::string& APath, const std::string& AContents) {
  const int LFd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(LFd >= 0, "open");
  Check(::write(LFd, AContents.data(), AContents.size()) == static_cast<ssize_t>(AContents.size()), "write");
  ::close(LFd);
}

double StartClock() {
  const double LStart = Now();
  // The start is taken before this write, so sending the record counts as timed.
  if (GReportFd >= 0) Send('S', LStart);
  return LStart;
}

TSample InChild(const std::function<double()>& AWork, double ATimeout) {
  int LPipe[2];
  Check(::pipe2(LPipe, O_CLOEXEC) == 0, "pipe");
  // Empties the stdio buffers, so that the child inherits no pending output that could appear
  // twice.
  std::fflush(nullptr);
  const pid_t LChild = ::fork();
  Check(LChild >= 0, "fork");
  if (LChild == 0) {
    ::close(LPipe[0]);
    GReportFd = LPipe[1];
    try {
      Send('E', AWork());
    } catch (const std::exception& LException) {
      std::fprintf(stderr, "bench: a sample failed: %s\n", LException.what());
      Send('X', 0);
    }
    ::_exit(0);
  }
  ::close(LPipe[1]);
  // Counts from the fork, so the set-up in AWork uses up part of the timeout too.
  const double LDeadline = Now() + ATimeout;
  TSample LSample;
  double LStarted = -1;
  for (bool LDone = false; !LDone;) {
    const double LLeft = LDeadline - Now();
    pollfd LPoll{LPipe[0], POLLIN, 0};
    // The added millisecond keeps a remainder such as 0.0004 s from becoming a zero timeout and a
    // busy loop.
    if (LLeft <= 0 || ::poll(&LPoll, 1, static_cast<int>(LLeft * 1000) + 1) == 0) {
      if (Now() < LDeadline) continue;
      ::kill(LChild, SIGKILL);
      // The monotonic clock is common to both processes, so the child's start can be subtracted
      // here. With a 20 s timeout and 3 s of set-up this gives about 17; without an 'S' record it
      // gives 0.
      LSample = {LStarted < 0 ? 0 : Now() - LStarted, false};
      break;
    }
    TRecord LRecord{};
    // The parent has closed its own write end, so a dead child shows as end of file instead of
    // blocking.
    if (::read(LPipe[0], &LRecord, sizeof LRecord) != static_cast<ssize_t>(sizeof LRecord)) {
      LDone = true;  // the child died without a result
      LSample.Seconds = -1;
      break;
    }
    if (LRecord.Tag == 'S') LStarted = LRecord.Value;
    if (LRecord.Tag == 'E') LSample = {LRecord.Value, true}, LDone = true;
    if (LRecord.Tag == 'X') LSample.Seconds = -1, LDone = true;
  }
  ::close(LPipe[0]);
  int LStatus = 0;
  ::waitpid(LChild, &LStatus, 0);
  // A negative time marks failure; it is thrown only now, once the pipe is closed and the child
  // reaped.
  if (LSample.Seconds < 0) throw std::runtime_error("a sample failed");
  return LSample;
}

TCell MeasurePairs(const std::function<TSample()>& AA, const std::function<TSample()>& AB, const TPlan& APlan) {
  TCell LCell;
  const double LStart = Now();
  try {
    for (int LPair = 0; LPair < APlan.Pairs; ++LPair) {
      // Checked between pairs only, so a pair once begun may overrun the budget.
      if (LPair >= APlan.MinPairs && Now() - LStart > APlan.Budget) break;
      const TSample LA = AA();
      const TSample LB = AB();
      if (!LA.Complete) {
        LCell.Bounded = true;
        // B has run even when A was stopped, so the first pair has a divisor too: A stopped at 20
        // s against B at 0.5 s gives 40. Later pairs divide by the median of the earlier B times.
        // The stopped pair itself is not recorded.
        LCell.LowerBound = LA.Seconds / (LCell.B.empty() ? LB.Seconds : Median(LCell.B));
        break;
      }
      LCell.A.push_back(LA.Seconds);
      LCell.B.push_back(LB.Seconds);
      LCell.Ratios.push_back(LA.Seconds / LB.Seconds);
    }
  } catch (const std::exception&) {
    LCell.Failed = true;
  }
  return LCell;
}

TCell FromRatios(const std::vector<double>& AA, const std::vector<double>& AB) {
  TCell LCell;
  LCell.A = AA;
  LCell.B = AB;
  // Ratios end with the shorter side, while A and B are kept whole.
  for (size_t I = 0; I < AA.size() && I < AB.size(); ++I) LCell.Ratios.push_back(AA[I] / AB[I]);
  return LCell;
}

// Takes a copy, so sorting leaves the caller's pair order alone. {8, 1, 4, 2} gives (2 + 4) / 2 =
// 3.
double Median(std::vector<double> AValues) {
  if (AValues.empty()) return 0;
  std::sort(AValues.begin(), AValues.end());
  const size_t LMiddle = AValues.size() / 2;
  return AValues.size() % 2 == 1 ? AValues[LMiddle] : (AValues[LMiddle - 1] + AValues[LMiddle]) / 2;
}

std::string CellText(const TCell& ACell) {
  // Failure wins over pairs measured before it.
  if (ACell.Failed) return "failed";
  if (ACell.Bounded && ACell.Ratios.empty()) return "> " + Fixed(ACell.LowerBound);
  if (ACell.Ratios.empty()) return "";
  const auto [LMin, LMax] = std::minmax_element(ACell.Ratios.begin(), ACell.Ratios.end());
  std::string LText = Fixed(Median(ACell.Ratios)) + " (" + Fixed(*LMin) + "–" + Fixed(*LMax) + ")";
  // Ratios 1.1, 1.3 and 1.2 followed by a bound of 40 read "1.20 (1.10–1.30), then > 40.0".
  if (ACell.Bounded) LText += ", then > " + Fixed(ACell.LowerBound);
  return LText;
}

}  // namespace Bench
