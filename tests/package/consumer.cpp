// Uses the installed library as an application would: select a back-end, write and read back,
// and catch the library's errors by their own types, which crosses the boundary of a shared
// library. Built with either include style; the prefixed one also includes the plain spelling,
// which must name the same files.
#if defined(CONSUMER_PREFIXED_INCLUDES)
#include <configurator/uBaseConfigurator.h>
#include <configurator/uConfiguratorVersion.h>
#include <configurator/uNumberTextForms.h>
#include <uBaseConfigurator.h>
#else
#include <uBaseConfigurator.h>
#include <uConfiguratorVersion.h>
#include <uNumberTextForms.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(CONSUMER_BACKEND_ini)
#if defined(CONSUMER_PREFIXED_INCLUDES)
#include <configurator/uINIConfigurator.h>
#include <configurator/uIniErrors.h>
#include <configurator/uIniFile.h>
#else
#include <uINIConfigurator.h>
#include <uIniErrors.h>
#include <uIniFile.h>
#endif
static const TConfiguratorSelection Selection(&TINIConfigurator::Create);
#elif defined(CONSUMER_BACKEND_xml)
#if defined(CONSUMER_PREFIXED_INCLUDES)
#include <configurator/uXMLConfigurator.h>
#include <configurator/uXMLErrors.h>
#else
#include <uXMLConfigurator.h>
#include <uXMLErrors.h>
#endif
static const TConfiguratorSelection Selection(&TXMLConfigurator::Create);
#endif

namespace {

int Fail(const char* AWhat) {
  std::fprintf(stderr, "consumer: %s\n", AWhat);
  return EXIT_FAILURE;
}

// Runs ABody and tells whether it raised exactly TError, caught by that type.
template <class TError, class TBody>
bool Raises(TBody&& ABody) {
  try {
    ABody();
  } catch (const TError&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

}  // namespace

int main() {
  // The headers, the library that runs and the package that found them tell one version.
  const Configurator::TVersion LVersion = Configurator::Version();
  if (LVersion.Major != CONFIGURATOR_VERSION_MAJOR || LVersion.Minor != CONFIGURATOR_VERSION_MINOR ||
      LVersion.Patch != CONFIGURATOR_VERSION_PATCH)
    return Fail("the library's Version() differs from the headers' macros");
#if defined(CONSUMER_EXPECTED_VERSION)
  if (std::string(CONFIGURATOR_VERSION_TEXT) != CONSUMER_EXPECTED_VERSION)
    return Fail("the headers' version differs from the package's");
#endif
#if defined(CONSUMER_BACKEND_ini) || defined(CONSUMER_BACKEND_xml)
  TConfigurator& LStore = GetConfigurator();
  LStore.WriteInteger("Consumer", "Answer", 42);
  LStore.WriteString({"Consumer", "Nested"}, "Window", "Title", "Editor");
  const int32_t LAnswer = LStore.ReadInteger("Consumer", "Answer", 0);
  const std::string LTitle = LStore.ReadString("Consumer,Nested", "Window", "Title", "");
  const std::string LFileName = LStore.FileName();
  ResetConfigurator();
  std::remove(LFileName.c_str());
  if (LAnswer != 42) return Fail("the integer did not read back");
  if (LTitle != "Editor") return Fail("the nested text did not read back");
  if (!Raises<EConfiguratorException>([] { GetConfigurator().WriteString("Consumer", " ", "blank value name"); }))
    return Fail("a blank value name was not refused with EConfiguratorException");
  std::remove(GetConfigurator().FileName().c_str());
#endif
#if defined(CONSUMER_BACKEND_ini)
  if (InOutErrorText(2) != "File not found") return Fail("InOutErrorText(2)");
  if (!Raises<EInOutError>(
          [] { TINIConfigurator::CreateForModule("config", ',', "/nonexistent-folder-of-the-consumer/app"); }))
    return Fail("a store in a missing folder did not raise EInOutError");
#elif defined(CONSUMER_BACKEND_xml)
  if (!Raises<EDOMParseError>([] { IndentXMLText("<open>"); }))
    return Fail("a text that is not well-formed did not raise EDOMParseError");
#else
  // Without a back-end the accessor must refuse with its message.
  if (!Raises<EConfiguratorException>([] { GetConfigurator(); })) return Fail("GetConfigurator without a back-end");
  if (TextToInteger("$FF", 0) != 255) return Fail("TextToInteger");
  if (ListToSectionPath(SectionPathToList("a, \"b c\"", ',')) != "a,\"b c\"") return Fail("the path texts");
#endif
  return EXIT_SUCCESS;
}
