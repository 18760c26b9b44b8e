// Listing, testing and deleting in an XML store: a settings tree walked section by section, a
// value told apart from a missing one, a list of recent files, a scope for one section, and an
// observer that sees each change once it is in the file.
//
//   list_settings [FOLDER]      keeps FOLDER/list-settings.config (the current folder by default)
#include <configurator/uBaseConfigurator.h>
#include <configurator/uXMLConfigurator.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// Prints the section with its values, then the sections under it, one level deeper each.
void PrintTree(TConfigurator& AStore, const TSectionList& AParents, const std::string& ASection, int ADepth) {
  const std::string LIndent(static_cast<size_t>(ADepth) * 2, ' ');
  std::printf("%s[%s]", LIndent.c_str(), ASection.c_str());
  for (const std::string& LValue : AStore.ReadValueNames(AParents, ASection))
    std::printf(" %s=%s", LValue.c_str(), AStore.TryReadString(AParents, ASection, LValue).value_or("").c_str());
  std::printf("\n");
  TSectionList LPath(AParents);
  LPath.push_back(ASection);
  for (const std::string& LSub : AStore.ReadSectionNames(AParents, ASection))
    PrintTree(AStore, LPath, LSub, ADepth + 1);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string LFolder = argc > 1 ? argv[1] : ".";
    TConfiguratorPtr LStore = TXMLConfigurator::CreateForModule("config", ',', LFolder + "/list-settings");
    TConfigurator& S = *LStore;

    const TSubscription LWatch = S.Subscribe([](TConfigurator&, const TConfiguratorChange& AChange) {
      static const char* const Kinds[] = {"written", "deleted value", "deleted section"};
      std::string LPath;
      for (const std::string& LName : AChange.Path) LPath += (LPath.empty() ? "" : "/") + LName;
      std::printf("changed: %s %s (%s)\n", LPath.c_str(), AChange.ValueName.c_str(),
                  Kinds[static_cast<int>(AChange.Kind)]);
    });

    // A scope: the calls of the section MainForm/Grid/Columns without repeating its path.
    const TConfiguratorSection LColumns = S.Section({"MainForm", "Grid"}, "Columns");
    LColumns.WriteInteger("Col0", 64);
    LColumns.WriteInteger("Col1", 120);
    S.WriteInteger("MainForm", "Left", 80);
    S.WriteInt64("Statistics", "BytesSent", int64_t{5} << 32);
    S.WriteStringList("MainForm", "RecentFiles", {"/home/user/a.txt", "/home/user/b.txt", "/home/user/c.txt"});

    std::printf("\nThe tree:\n");
    for (const std::string& LTop : S.ReadSectionNames()) PrintTree(S, {}, LTop, 0);

    // A missing value is not a value equal to the default.
    const std::optional<int32_t> LTop = S.TryReadInteger("MainForm", "Top");
    std::printf("\nTop: %s\n", LTop ? std::to_string(*LTop).c_str() : "not stored");
    std::printf("Left stored: %s\n", S.HasValue("MainForm", "Left") ? "yes" : "no");
    std::printf("Bytes sent: %lld\n", static_cast<long long>(S.ReadInt64("Statistics", "BytesSent", 0)));

    // The list shrinks: the surplus items go in the same save.
    S.WriteStringList("MainForm", "RecentFiles", {"/home/user/c.txt"});
    std::printf("Recent files:");
    for (const std::string& LFile : S.ReadStringList("MainForm", "RecentFiles")) std::printf(" %s", LFile.c_str());
    std::printf("\n");

    // A deleted value leaves its section unless asked to prune; a deleted section takes all under it.
    LColumns.DeleteValue("Col1");
    LColumns.DeleteValue("Col0", TPrune::EmptySections);
    S.DeleteSection("Statistics");
    std::printf("\nAfter the deletions:\n");
    for (const std::string& LSection : S.ReadSectionNames()) PrintTree(S, {}, LSection, 0);
    std::printf("\nThe file:\n%s", S.GetConfigurationText().c_str());
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "list_settings: %s\n", E.what());
    return 1;
  }
}
