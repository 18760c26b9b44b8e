// Uses the installed library as an application would: select a back-end, write and read back.
#include <uBaseConfigurator.h>
#include <uNumberTextForms.h>

#include <cstdio>
#include <cstdlib>

#if defined(CONSUMER_BACKEND_ini)
#include <uINIConfigurator.h>
static const TConfiguratorSelection Selection(&TINIConfigurator::Create);
#elif defined(CONSUMER_BACKEND_xml)
#include <uXMLConfigurator.h>
static const TConfiguratorSelection Selection(&TXMLConfigurator::Create);
#endif

int main() {
#if defined(CONSUMER_BACKEND_ini) || defined(CONSUMER_BACKEND_xml)
  TConfigurator& LStore = GetConfigurator();
  LStore.WriteInteger("Consumer", "Answer", 42);
  const int32_t LAnswer = LStore.ReadInteger("Consumer", "Answer", 0);
  std::remove(LStore.FileName().c_str());
  if (LAnswer != 42) {
    std::fprintf(stderr, "read back %d instead of 42\n", LAnswer);
    return EXIT_FAILURE;
  }
#else
  // Without a back-end the accessor must refuse with its message.
  try {
    GetConfigurator();
    return EXIT_FAILURE;
  } catch (const EConfiguratorException&) {
  }
  if (TextToInteger("$FF", 0) != 255) return EXIT_FAILURE;
#endif
  return EXIT_SUCCESS;
}
