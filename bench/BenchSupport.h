// What the benchmark programs share: a scratch folder, the floor of a save (one durable atomic
// replacement written here from scratch, independent of the library's own), and a main that
// prints the ratios of chosen pairs of benchmarks after the usual report.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace Bench {

// A fresh folder for the whole run, removed at exit.
const std::string& Folder();

// Write a temporary file beside APath, fdatasync it, rename it over APath.
void DurableReplace(const std::string& APath, const std::string& AContents);
// Open, read, close.
std::string ReadBytes(const std::string& APath);
void WriteBytes(const std::string& APath, const std::string& AContents);

// A ratio to report: the mean time of ANumerator over AFactor times that of ADenominator, for
// each argument that both ran with (or each of ANumerator's, when ADenominator takes none),
// against ATarget (the most the ratio may be).
struct TRatio {
  std::string Label;
  std::string Numerator;
  std::string Denominator;
  double Factor;
  double Target;
  std::vector<std::string> TargetArguments;  // the arguments the target holds for; empty: all
};

// Runs the registered benchmarks and then prints one line per ratio and argument.
int RunWithRatios(int argc, char** argv, const std::vector<TRatio>& ARatios);

}  // namespace Bench
