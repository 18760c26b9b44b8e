// What the benchmark driver shares: the folder that every side works in, the floor of a save
// (one durable atomic replace, written here from scratch, independent of the library's own),
// samples taken in child processes with a time bound, and the table of ratios.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Bench {

// The folder of the run, on the file system that is measured; set once at start.
void SetFolder(const std::string& AFolder);
const std::string& Folder();

double Now();  // monotonic seconds

// Write a temporary file beside APath, fdatasync it, rename it over APath, fsync the folder.
void DurableReplace(const std::string& APath, const std::string& AContents);
// Open, read, close.
std::string ReadBytes(const std::string& APath);
void WriteBytes(const std::string& APath, const std::string& AContents);

// One timed sample. Complete is false when the sample was stopped at its time bound; Seconds is
// then how long its timed part had run, a lower bound.
struct TSample {
  double Seconds = 0;
  bool Complete = false;
};

// Runs AWork in a fresh child process, so that no state of an earlier sample (a cache of the
// store or of QSettings, the heap) carries over. AWork does its set-up, calls StartClock() where
// the timed part begins and returns the seconds of the timed part. A child that outlives
// ATimeout seconds is killed.
TSample InChild(const std::function<double()>& AWork, double ATimeout);
double StartClock();

// How a cell's pairs are taken: at most Pairs pairs, no new pair once Budget seconds have gone
// (after at least MinPairs), and one sample stopped after Timeout seconds.
struct TPlan {
  int Pairs;
  int MinPairs;
  double Budget;
  double Timeout;
};

// The pairs of one cell: A and B in turn, A B A B ..., the ratio taken pair by pair.
struct TCell {
  std::vector<double> Ratios, A, B;
  bool Bounded = false;  // A was stopped at the bound: the ratio is at least LowerBound
  double LowerBound = 0;
  bool Failed = false;
  bool Empty() const { return Ratios.empty() && !Bounded && !Failed; }
};
TCell MeasurePairs(const std::function<TSample()>& AA, const std::function<TSample()>& AB, const TPlan& APlan);
// A cell of ratios measured some other way (memory).
TCell FromRatios(const std::vector<double>& AA, const std::vector<double>& AB);

double Median(std::vector<double> AValues);
// "median (min–max)", "> bound", or empty.
std::string CellText(const TCell& ACell);

}  // namespace Bench
