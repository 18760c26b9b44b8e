// Times the XML store's start on files of 10 MB in the shapes that cost its parser most
// (tests/xml/XmlFileShapes.h): how long each takes to open, or to be refused with its cause,
// against the bound of 2 s that docs/xml-format.md gives. The outcome of each is checked too: a
// shape that no longer opens, or is refused for another cause, fails the run.
//   bench_xml_shapes --folder DIR [--smoke]
// --smoke: files of 2 MB, one sample each; proves that everything runs, its figures mean nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "XmlFileShapes.h"
#include "uXMLConfigurator.h"

using namespace Configurator;

namespace {

// What opening the store on AFile gives: empty, or the class and first line of the error.
std::string Open(const std::string& AModule) {
  try {
    TConfiguratorPtr LStore(TXMLConfigurator::CreateForModule("config", ',', AModule));
  } catch (const EBaseError& E) {
    std::string LResult = std::string(E.ClassName()) + ": " + E.Message();
    LResult.erase(std::min(LResult.size(), LResult.find("\r\n")));
    return LResult;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  bool LSmoke = false;
  std::string LFolder;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--smoke") == 0) LSmoke = true;
    if (std::strcmp(argv[I], "--folder") == 0 && I + 1 < argc) LFolder = argv[++I];
  }
  if (LFolder.empty()) {
    std::fprintf(stderr, "usage: bench_xml_shapes --folder DIR [--smoke]\n");
    return 2;
  }
  // Large enough still for every shape to reach its limit.
  if (LSmoke) XmlFileShapes::ShapeSize = 2000000;
  const int LSamples = LSmoke ? 1 : 3;
  const std::string LModule = LFolder + "/Shape";
  const std::string LFile = LModule + ".config";
  int LFailed = 0;
  double LWorst = 0;
  std::printf("| file of %zu bytes | outcome | seconds to open or refuse: median (min-max) of %d |\n|---|---|---|\n",
              XmlFileShapes::ShapeSize, LSamples);
  for (const XmlFileShapes::TShape& LShape : XmlFileShapes::Shapes) {
    const std::string LContents = LShape.Contents();
    std::vector<double> LTimes;
    std::string LOutcome;
    for (int I = 0; I < LSamples; ++I) {
      Bench::WriteBytes(LFile, LContents);
      const double LStart = Bench::Now();
      LOutcome = Open(LModule);
      LTimes.push_back(Bench::Now() - LStart);
    }
    const bool LExpected = LOutcome == LShape.Refused;
    LFailed += LExpected ? 0 : 1;
    const double LMedian = Bench::Median(LTimes);
    LWorst = std::max(LWorst, LMedian);
    std::printf("| %s | %s%s | %.2f (%.2f-%.2f)%s |\n", LShape.Name, LOutcome.empty() ? "opens" : "refused",
                LExpected ? "" : (" UNEXPECTED: " + LOutcome).c_str(), LMedian,
                *std::min_element(LTimes.begin(), LTimes.end()), *std::max_element(LTimes.begin(), LTimes.end()),
                !LSmoke && LMedian > 2.0 ? " over 2 s" : "");
    std::fflush(stdout);
  }
  std::remove(LFile.c_str());
  std::printf("- slowest shape: %.2f s%s\n", LWorst, LSmoke ? " (a smoke run: its figures mean nothing)" : "");
  return LFailed == 0 ? 0 : 1;
}
