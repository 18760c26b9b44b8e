// Runs the crash workload until it is killed: crash_writer xml|ini MODULE FIRST, or the list
// workload with xml-list|ini-list. After every completed operation it writes the operation's
// index and a line feed to its standard output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CrashWorkload.h"
#include "StoreBackEnds.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: crash_writer xml|ini|xml-list|ini-list MODULE FIRST\n");
    return 2;
  }
  std::string LKind = argv[1];
  const bool LLists = LKind.size() > 5 && LKind.compare(LKind.size() - 5, 5, "-list") == 0;
  if (LLists) LKind.resize(LKind.size() - 5);
  const TestSupport::TBackEnd* LBackEnd = TestSupport::FindBackEnd(LKind);
  if (!LBackEnd) {
    std::fprintf(stderr, "crash_writer: no back-end %s\n", LKind.c_str());
    return 2;
  }
  TConfiguratorPtr LStore = LBackEnd->Open(argv[2]);
  for (int64_t LIndex = std::atoll(argv[3]);; ++LIndex) {
    if (LLists)
      CrashWorkload::RunList(*LStore, LIndex);
    else
      CrashWorkload::Run(*LStore, LIndex);
    const std::string LLine = std::to_string(LIndex) + "\n";
    if (::write(STDOUT_FILENO, LLine.data(), LLine.size()) != static_cast<ssize_t>(LLine.size())) return 1;
  }
}
