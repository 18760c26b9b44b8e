// An INI store: values of the four kinds in a section, in nested sections given as a path text
// and as a list, and the same values read back, then the file as the store keeps it.
//
//   ini_store [FOLDER]      keeps FOLDER/ini-store.config (the current folder by default)
#include <configurator/uBaseConfigurator.h>
#include <configurator/uINIConfigurator.h>
#include <configurator/uNumberTextForms.h>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
  try {
    // A store whose file is named as though the program were FOLDER/ini-store. A program that
    // keeps its settings beside itself selects the back-end and calls GetConfigurator() instead
    // (see examples/pkg-config).
    const std::string LFolder = argc > 1 ? argv[1] : ".";
    TConfiguratorPtr LStore = TINIConfigurator::CreateForModule("config", ',', LFolder + "/ini-store");

    // A section at the top level.
    LStore->WriteString("Editor", "Title", "Untitled document");
    LStore->WriteInteger("Editor", "Width", 800);
    LStore->WriteBoolean("Editor", "Maximised", false);
    LStore->WriteReal("Editor", "Zoom", 1.25);
    // Nested sections: the parents as one path text, or as a list. The INI file joins them with
    // "_" into one section name: [Editor_Toolbar], [Editor_Panels_Left].
    LStore->WriteBoolean("Editor", "Toolbar", "Visible", true);
    LStore->WriteInteger(TSectionList{"Editor", "Panels"}, "Left", "Width", 240);

    std::printf("Title: %s\n", LStore->ReadString("Editor", "Title", "").c_str());
    std::printf("Width: %d\n", LStore->ReadInteger("Editor", "Width", 640));
    std::printf("Maximised: %s\n", LStore->ReadBoolean("Editor", "Maximised", true) ? "yes" : "no");
    std::printf("Zoom: %s\n", RealToText(LStore->ReadReal("Editor", "Zoom", 1)).c_str());
    std::printf("Toolbar visible: %s\n", LStore->ReadBoolean("Editor", "Toolbar", "Visible", false) ? "yes" : "no");
    std::printf("Left panel width: %d\n", LStore->ReadInteger({"Editor", "Panels"}, "Left", "Width", 0));
    // What was never written reads as the caller's default.
    std::printf("Height (never written): %d\n", LStore->ReadInteger("Editor", "Height", 600));
    std::printf("Has [Editor_Panels_Left]: %s\n", LStore->HasSection({"Editor", "Panels"}, "Left") ? "yes" : "no");

    std::printf("\nThe file:\n%s", LStore->GetConfigurationText().c_str());
    return 0;
  } catch (const std::exception& AError) {
    // The library's own errors (EConfiguratorException, EInOutError, ...) are std::exceptions.
    std::fprintf(stderr, "ini_store: %s\n", AError.what());
    return 1;
  }
}
