// Errors about the store's file, from both back-ends: each offers the file's path through
// FileName(), so does every error of a public operation that replaced one (down its nested
// chain), and each message keeps its own text. A message that names no file of itself (the
// parser's) gets the path after it on a line of its own. Errors about no file name none.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "BackEnds.h"

namespace {

using namespace TestSupport;

// One error of the chain that reached the caller: the outermost first, then what each replaced.
struct TLevel {
  std::string ClassName;
  std::string FileName;
  std::string Message;
};

void Collect(const std::exception_ptr& AError, std::vector<TLevel>& ALevels) {
  try {
    std::rethrow_exception(AError);
  } catch (const EBaseError& E) {
    ALevels.push_back({E.ClassName(), E.FileName(), E.Message()});
    if (const auto* LNested = dynamic_cast<const std::nested_exception*>(&E); LNested && LNested->nested_ptr())
      Collect(LNested->nested_ptr(), ALevels);
  } catch (const std::exception& E) {
    ALevels.push_back({"not an EBaseError", "", E.what()});
  }
}

// Replaces the store's file by a folder of the same name: every later write or read of it fails.
void ReplaceByFolder(const std::string& AFile) {
  std::filesystem::remove(AFile);
  std::filesystem::create_directory(AFile);
}

enum class TMatch { Whole, Start };

struct TErrorCase {
  const char* Name;
  // Runs the operation that fails, in AFolder; the store's "executable" is AFolder/app.
  void (*Run)(const std::string& AFolder);
  // The file that the errors are about, as the store names it; empty for none.
  std::string (*File)(const std::string& AFolder);
  // The class of each error of the chain, outermost first.
  std::vector<std::string> Classes;
  // The first error's message, whole or its start.
  std::string (*Message)(const std::string& AFile);
  TMatch Match;
};

std::string AppFile(const std::string& AFolder) {
  return AFolder + "/app.config";
}
std::string FileInMissingFolder(const std::string& AFolder) {
  return AFolder + "/none/app.config";
}
std::string NoFile(const std::string&) {
  return {};
}

const TErrorCase ErrorCases[] = {
    {"XmlUnparsableFileAtCreation",
     [](const std::string& AFolder) {
       WriteFile(AppFile(AFolder), "<app><S></T></app>");
       TXMLConfigurator::CreateForModule("config", ',', AFolder + "/app");
     },
     &AppFile,
     {"EDOMParseError"},
     [](const std::string& AFile) {
       return "Opening and ending tag mismatch: S line 1 and T\r\nLine: 1\r\n<app><S></T></app>\r\n" + AFile;
     },
     TMatch::Whole},
    {"XmlFileThatCannotBeCreated",
     [](const std::string& AFolder) { TXMLConfigurator::CreateForModule("config", ',', AFolder + "/none/app"); },
     &FileInMissingFolder,
     {"EDOMException"},
     [](const std::string& AFile) { return "Could not write the file \"" + AFile + "\": "; },
     TMatch::Start},
    {"XmlWriteThatFails",
     [](const std::string& AFolder) {
       const TConfiguratorPtr LStore = TXMLConfigurator::CreateForModule("config", ',', AFolder + "/app");
       ReplaceByFolder(AppFile(AFolder));
       LStore->WriteInteger("S", "V", 1);
     },
     &AppFile,
     // The value's section is added by a public operation of its own, which wraps first.
     {"EConfiguratorException", "EConfiguratorException", "EDOMException"},
     [](const std::string& AFile) { return "Could not write the file \"" + AFile + "\": "; },
     TMatch::Start},
    {"XmlRefusedName",
     [](const std::string& AFolder) {
       TXMLConfigurator::CreateForModule("config", ',', AFolder + "/app")->WriteInteger("1S", "V", 1);
     },
     &NoFile,
     {"EConfiguratorException", "EConfiguratorException", "EDOMException"},
     [](const std::string&) { return std::string("The name \"1S\" is not a valid XML element name."); },
     TMatch::Whole},
    {"XmlTextThatCannotBeParsed",
     [](const std::string&) { IndentXMLText("<a>"); },
     &NoFile,
     {"EDOMParseError"},
     [](const std::string&) { return std::string("Premature end of data in tag a line 1\r\nLine: 1\r\n<a>"); },
     TMatch::Whole},
    {"IniFileThatCannotBeCreated",
     [](const std::string& AFolder) { TINIConfigurator::CreateForModule("config", ',', AFolder + "/none/app"); },
     &FileInMissingFolder,
     {"EInOutError"},
     [](const std::string& AFile) { return "Invalid filename: " + AFile + ": "; },
     TMatch::Start},
    {"IniTextOfAMissingFile",
     [](const std::string& AFolder) {
       const TConfiguratorPtr LStore = TINIConfigurator::CreateForModule("config", ',', AFolder + "/app");
       std::filesystem::remove(AppFile(AFolder));
       LStore->GetConfigurationText();
     },
     &AppFile,
     {"EFOpenError"},
     [](const std::string& AFile) { return "Cannot open file \"" + AFile + "\". "; },
     TMatch::Start},
    {"IniReadThatFails",
     [](const std::string& AFolder) {
       const TConfiguratorPtr LStore = TINIConfigurator::CreateForModule("config", ',', AFolder + "/app");
       ReplaceByFolder(AppFile(AFolder));
       LStore->ReadString("S", "V", "");
     },
     &AppFile,
     {"EConfiguratorException", "EFOpenError"},
     [](const std::string& AFile) { return "Cannot open file \"" + AFile + "\". "; },
     TMatch::Start},
    {"IniWriteThatFails",
     [](const std::string& AFolder) {
       const TConfiguratorPtr LStore = TINIConfigurator::CreateForModule("config", ',', AFolder + "/app");
       ReplaceByFolder(AppFile(AFolder));
       LStore->WriteString("S", "V", "x");
     },
     &AppFile,
     {"EConfiguratorException", "EIniFileException"},
     [](const std::string& AFile) { return "Unable to write to " + AFile + ": "; },
     TMatch::Start},
    {"IniKeyTheFormatCannotHold",
     [](const std::string& AFolder) {
       TINIConfigurator::CreateForModule("config", ',', AFolder + "/app")->WriteString("S", "a=b", "x");
     },
     &AppFile,
     {"EConfiguratorException", "EIniFileException"},
     [](const std::string& AFile) { return "Unable to write to " + AFile + ": the key name \"a=b\" contains \"=\""; },
     TMatch::Whole},
};

void PrintTo(const TErrorCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

class FileErrorTest : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(FileErrorTest, EveryErrorOfTheChainNamesTheFileAndTheFirstKeepsItsMessage) {
  const TErrorCase& LCase = GetParam();
  const TTempFolder LFolder;
  std::vector<TLevel> LLevels;
  try {
    LCase.Run(LFolder.Path());
  } catch (...) {
    Collect(std::current_exception(), LLevels);
  }
  ASSERT_FALSE(LLevels.empty()) << "nothing was raised";

  std::vector<std::string> LClasses;
  for (const TLevel& LLevel : LLevels) LClasses.push_back(LLevel.ClassName);
  EXPECT_EQ(LClasses, LCase.Classes);
  const std::string LFile = LCase.File(LFolder.Path());
  for (const TLevel& LLevel : LLevels) EXPECT_EQ(LLevel.FileName, LFile) << LLevel.ClassName << ": " << LLevel.Message;

  const std::string& LFirst = LLevels.back().Message;
  const std::string LExpected = LCase.Message(LFile);
  if (LCase.Match == TMatch::Whole)
    EXPECT_EQ(LFirst, LExpected);
  else
    EXPECT_EQ(LFirst.substr(0, LExpected.size()), LExpected) << LFirst;
  // Every wrapping error quotes the message of the one it replaced, path included.
  for (size_t I = 0; I + 1 < LLevels.size(); ++I)
    EXPECT_NE(LLevels[I].Message.find("Message: [" + LLevels[I + 1].Message + "]"), std::string::npos)
        << LLevels[I].Message;
}

INSTANTIATE_TEST_SUITE_P(ErrorKinds, FileErrorTest, ::testing::ValuesIn(ErrorCases),
                         [](const ::testing::TestParamInfo<TErrorCase>& AInfo) { return AInfo.param.Name; });

}  // namespace
