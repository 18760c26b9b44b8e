// Two processes sharing one INI file: the first writes a greeting and starts the second, which
// reads it and writes its reply; the first, its store still open, then reads the reply. The INI
// store writes under a lock that the processes share and reads the file again whenever another
// process has changed it, so neither needs to reopen anything to see the other's changes.
//
//   shared_ini [FOLDER]     keeps FOLDER/shared-ini.config (the current folder by default)
#include <configurator/uBaseConfigurator.h>
#include <configurator/uINIConfigurator.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

TConfiguratorPtr OpenStore(const std::string& AFolder) {
  return TINIConfigurator::CreateForModule("config", ',', AFolder + "/shared-ini");
}

// The second process: answers what the first one wrote.
int Answer(const std::string& AFolder) {
  TConfiguratorPtr LStore = OpenStore(AFolder);
  const std::string LGreeting = LStore->ReadString("Conversation", "Greeting", "(nothing)");
  std::printf("second process read: %s\n", LGreeting.c_str());
  LStore->WriteString("Conversation", "Reply", "hello, first process");
  LStore->WriteInteger("Conversation", "Turns", LStore->ReadInteger("Conversation", "Turns", 0) + 1);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc > 2 && std::strcmp(argv[1], "--answer") == 0) return Answer(argv[2]);

    const std::string LFolder = argc > 1 ? argv[1] : ".";
    TConfiguratorPtr LStore = OpenStore(LFolder);
    LStore->WriteString("Conversation", "Greeting", "hello, second process");
    LStore->WriteInteger("Conversation", "Turns", 1);
    std::printf("first process wrote its greeting\n");
    std::fflush(stdout);

    // The same program started again as the second process (quoted for the shell). cmd.exe drops
    // the first and the last quote of a command that starts with one: it gets a pair of its own.
    std::string LCommand = "\"" + std::string(argv[0]) + "\" --answer \"" + LFolder + "\"";
#if defined(_WIN32)
    LCommand = "\"" + LCommand + "\"";
#endif
    if (std::system(LCommand.c_str()) != 0) {
      std::fprintf(stderr, "shared_ini: the second process failed\n");
      return 1;
    }

    std::printf("first process read: %s\n", LStore->ReadString("Conversation", "Reply", "(nothing)").c_str());
    std::printf("turns: %d\n", LStore->ReadInteger("Conversation", "Turns", 0));
    return 0;
  } catch (const std::exception& AError) {
    std::fprintf(stderr, "shared_ini: %s\n", AError.what());
    return 1;
  }
}
