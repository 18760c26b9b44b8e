// The XML side on arbitrary text: re-indenting either fails with the parse error or gives a text
// that re-indents into itself (the parse already joins neighbouring texts, drops blanks between
// elements and an 8-bit label, and the layout writes a carriage return as a reference); a store
// opened on such a file either refuses it, leaving it as it was, or saves a file that opens again
// with the same content.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "uXMLConfigurator.h"

namespace {

void Require(bool ACondition) {
  if (!ACondition) std::abort();
}

// A folder in memory where there is one: every save of the store flushes its file to disk.
const std::string& Module() {
  static const std::string LModule = [] {
    std::string LTemplate = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/fuzz-xml-XXXXXX");
    Require(mkdtemp(LTemplate.data()) != nullptr);
    return LTemplate + "/app";
  }();
  return LModule;
}

std::string ReadAll(const std::string& APath) {
  std::ifstream LStream(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(LStream), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string LText(reinterpret_cast<const char*>(AData), ASize);
  try {
    const std::string LIndented = IndentXMLText(LText);
    Require(IndentXMLText(LIndented) == LIndented);
  } catch (const EBaseError&) {
  }

  const std::string LFile = Module() + ".config";
  {
    std::ofstream LStream(LFile, std::ios::binary | std::ios::trunc);
    LStream << LText;
  }
  TConfiguratorPtr LStore;
  try {
    LStore = TXMLConfigurator::CreateForModule("config", ',', Module());
  } catch (const EBaseError&) {
    Require(ReadAll(LFile) == LText);  // a refused file stays as it was
    return 0;
  }
  try {
    LStore->WriteString("Fuzz", "Value", LText.substr(0, 64));
  } catch (const EConfiguratorException&) {
    return 0;  // a root that holds what no value element can live in
  }
  const std::string LSaved = LStore->GetConfigurationText();
  TConfiguratorPtr LAgain(TXMLConfigurator::CreateForModule("config", ',', Module()));
  Require(LAgain->GetConfigurationText() == LSaved);
  return 0;
}
