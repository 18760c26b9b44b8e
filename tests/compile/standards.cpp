// A user's program at the standard it is built with: it includes every installed header, and
// uses what the headers define themselves (the value arguments' checks, the version macros).
// Compiled for its syntax only, at every standard and with every compiler, it must compile without
// a warning. Built and run against the libraries (the build tells it CONSUMER_STANDARD and
// CONSUMER_EXPECTED_VERSION), the version that the headers, the library and the build report
// agree, and values of every kind that the value arguments take pass through both back-ends
// unchanged.
#include <configurator/uBaseConfigurator.h>
#include <configurator/uConfiguratorVersion.h>
#include <configurator/uINIConfigurator.h>
#include <configurator/uIniErrors.h>
#include <configurator/uIniFile.h>
#include <configurator/uNumberTextForms.h>
#include <configurator/uXMLConfigurator.h>
#include <configurator/uXMLErrors.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

static_assert(CONFIGURATOR_VERSION ==
                  CONFIGURATOR_VERSION_MAJOR * 10000 + CONFIGURATOR_VERSION_MINOR * 100 + CONFIGURATOR_VERSION_PATCH,
              "the version number is made of its parts");

namespace {

enum TPlainEnum { PlainSeven = 7 };

int GFailures = 0;

void Check(bool ACondition, const char* AWhat) {
  if (!ACondition) {
    std::fprintf(stderr, "user program: %s\n", AWhat);
    ++GFailures;
  }
}

// Values of each kind through the forms that convert them, and back.
void RoundTrip(TConfigurator& AStore) {
  const TSectionList LParents{"Consumer", "Nested"};
  AStore.WriteInteger("Values", "Short", int16_t{-12});
  AStore.WriteInteger(LParents, "Values", "Enum", PlainSeven);
  AStore.WriteReal("Values", "Float", 2.75f);
  AStore.WriteReal("Consumer,Nested", "Values", "Integer", int32_t{1} << 30);
  AStore.WriteBoolean({"Consumer"}, "Values", "Flag", true);
  AStore.WriteString("Values", "Text", std::string("text"));
  Check(AStore.ReadInteger("Values", "Short", 0) == -12, "a short integer did not read back");
  Check(AStore.ReadInteger({"Consumer", "Nested"}, "Values", "Enum", 0) == 7, "an enumeration did not read back");
  Check(AStore.ReadReal("Values", "Float", 0) == 2.75, "a float did not read back");
  Check(AStore.ReadReal(LParents, "Values", "Integer", 0) == 1073741824.0, "an integer as a real did not read back");
  Check(AStore.ReadBoolean("Consumer", "Values", "Flag", false), "a Boolean did not read back");
  Check(AStore.ReadString("Values", "Text", "") == "text", "a text did not read back");
  Check(AStore.HasSection(LParents, "Values"), "a nested section is missing");
}

}  // namespace

int main() {
  const Configurator::TVersion LVersion = Configurator::Version();
  Check(LVersion.Major == CONFIGURATOR_VERSION_MAJOR && LVersion.Minor == CONFIGURATOR_VERSION_MINOR &&
            LVersion.Patch == CONFIGURATOR_VERSION_PATCH,
        "the library's Version() differs from the headers' macros");
  Check(std::to_string(LVersion.Major) + "." + std::to_string(LVersion.Minor) + "." + std::to_string(LVersion.Patch) ==
            CONFIGURATOR_VERSION_TEXT,
        "CONFIGURATOR_VERSION_TEXT differs from the numbers");
#if defined(CONSUMER_EXPECTED_VERSION)
  Check(std::string(CONFIGURATOR_VERSION_TEXT) == CONSUMER_EXPECTED_VERSION,
        "the headers' version differs from the project's");
  Check(__cplusplus == (CONSUMER_STANDARD == 17 ? 201703L : 202002L), "built at another standard than asked for");
#endif

  char LFolder[] = "/tmp/configurator-user-program-XXXXXX";
  if (mkdtemp(LFolder) == nullptr) {
    std::perror("mkdtemp");
    return EXIT_FAILURE;
  }
  const std::string LModule = std::string(LFolder) + "/program";
  {
    TConfiguratorPtr LStore = TINIConfigurator::CreateForModule("ini", ',', LModule);
    RoundTrip(*LStore);
  }
  {
    TConfiguratorPtr LStore = TXMLConfigurator::CreateForModule("xml", ',', LModule);
    RoundTrip(*LStore);
  }
  std::remove((LModule + ".ini").c_str());
  std::remove((LModule + ".xml").c_str());
  rmdir(LFolder);
  return GFailures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
