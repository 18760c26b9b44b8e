// An XML store with events: one handler logs every integer written, another refuses an empty
// user name, and a refused write comes back as the store's error with the handler's reason.
//
//   xml_events [FOLDER]     keeps FOLDER/xml-events.config (the current folder by default)
#include <configurator/uBaseConfigurator.h>
#include <configurator/uXMLConfigurator.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

// The store's messages start each further line with LF, CR and a tab, and its configuration text
// ends lines with CR LF: shown here with plain line breaks.
std::string Lines(std::string AText) {
  AText.erase(std::remove(AText.begin(), AText.end(), '\r'), AText.end());
  return AText;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string LFolder = argc > 1 ? argv[1] : ".";
    TConfiguratorPtr LStore = TXMLConfigurator::CreateForModule("config", ',', LFolder + "/xml-events");

    // A handler that logs. Its reference parameters are the operation's own values: what it
    // assigns is what is written, so it may also correct a value on the way.
    LStore->OnBeforeWriteInteger = [](TConfigurator&, TSectionList& AParentSections, std::string& ASectionName,
                                      std::string& AValueName, int32_t& AValue) {
      std::printf("writing %s%s%s/%s = %d\n", ListToSectionPath(AParentSections).c_str(),
                  AParentSections.empty() ? "" : ",", ASectionName.c_str(), AValueName.c_str(), AValue);
    };
    // A handler that refuses a value: whatever it raises ends the operation before the file is
    // touched.
    LStore->OnBeforeWriteString = [](TConfigurator&, TSectionList&, std::string&, std::string& AValueName,
                                     std::string& AValue) {
      if (AValueName == "UserName" && AValue.empty()) throw std::invalid_argument("a user name may not be empty");
    };

    LStore->WriteInteger("Window", "Width", 1024);
    LStore->WriteInteger("Window,Sidebar", "Panel", "Width", 200);
    LStore->WriteString("Account", "UserName", "ada");
    try {
      LStore->WriteString("Account", "UserName", "");
    } catch (const EConfiguratorException& AError) {
      std::printf("refused:\n%s\n", Lines(AError.what()).c_str());
    }
    std::printf("UserName is still: %s\n", LStore->ReadString("Account", "UserName", "").c_str());

    std::printf("\nThe file:\n%s", Lines(LStore->GetConfigurationText()).c_str());
    return 0;
  } catch (const std::exception& AError) {
    std::fprintf(stderr, "xml_events: %s\n", AError.what());
    return 1;
  }
}
