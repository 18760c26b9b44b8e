// The XML back-end through the store's public operations, on real files in a fresh folder per
// test: the first start, the tree of sections and values, the saves, the events that fire inside
// reads and writes, the text forms of values, foreign files and declarations, and the failures as
// the operations wrap them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#ifndef _WIN32
#include "SystemCallFaults.h"
#endif
#include "RaisedErrors.h"
#include "TestSupport.h"
#include "XmlTestTexts.h"
#include "uFileIdentity.h"
#include "uFileWatch.h"
#include "uNumberTextForms.h"
#include "uPlatform.h"
#include "uXMLConfigurator.h"
#include "uXMLDocument.h"

using namespace Configurator::Detail;

namespace {

using namespace XmlTestTexts;

using namespace TestSupport;

static_assert(std::is_same_v<decltype(&TXMLConfigurator::Create), TConfiguratorClass>,
              "the factory must serve as a class reference");

// Reaches the slot that no public operation calls.
class TTestXMLConfigurator : public TXMLConfigurator {
public:
  static TConfiguratorPtr Open(const std::string& AModuleFileName) {
    return Initialize(TConfiguratorPtr(new TTestXMLConfigurator(AModuleFileName)));
  }
  void DeleteSection(TSectionList AParentSections, const std::string& ASectionName) {
    DoDeleteSection(AParentSections, ASectionName);
  }

private:
  explicit TTestXMLConfigurator(const std::string& AModuleFileName)
      : TXMLConfigurator("config", ',', AModuleFileName) {}
};

const std::string NotSingleText = "Element does not contain a single text node";

std::string BadName(const std::string& AName) {
  return "The name \"" + AName + "\" is not a valid XML element name.";
}
// The system's codes for the failures that the tests make real.
#ifdef _WIN32
constexpr int NoSuchFolder = ERROR_PATH_NOT_FOUND;
constexpr int IsAFolder = ERROR_ACCESS_DENIED;  // as the system answers an open of a folder as a file
constexpr int AccessDenied = ERROR_ACCESS_DENIED;
#else
constexpr int NoSuchFolder = ENOENT;
constexpr int IsAFolder = EISDIR;
constexpr int AccessDenied = EACCES;
#endif

std::string CannotWrite(const std::string& AFile, int AError) {
  return "Could not write the file \"" + AFile + "\": " + Platform::ErrorDescription(AError);
}

std::string Fixture(const std::string& AName) {
  return ReadFile(std::string(XML_TEST_DATA_DIR) + "/" + AName);
}

class XmlStoreTest : public ::testing::Test {
protected:
  TTestXMLConfigurator& Store() {
    if (!FStore) FStore = TTestXMLConfigurator::Open(FModule);
    return static_cast<TTestXMLConfigurator&>(*FStore);
  }
  // A new store on the file, as at the next start of the program.
  TTestXMLConfigurator& Reopen() {
    FStore.reset();
    return Store();
  }
  std::string Contents() const { return ReadFile(FFile); }

  TTempFolder FFolder;
  const std::string FModule = FFolder.File("Sample");
  const std::string FFile = FFolder.File("Sample.config");
  TConfiguratorPtr FStore;
};

// ---------------------------------------------------------------------------------------------
// Start and layout

TEST_F(XmlStoreTest, FirstStartCreatesTheEmptyRootNamedAfterTheExecutable) {
  EXPECT_EQ(Store().FileName(), FFile);
  EXPECT_STREQ(Store().ClassName(), "TXMLConfigurator");
  EXPECT_EQ(Contents(), "<Sample/>\r\n");
  EXPECT_EQ(Store().GetConfigurationText(), "<Sample/>\r\n");
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"Sample.config"});
}

TEST_F(XmlStoreTest, SavesTheSampleLayout) {
  Store().WriteInteger("MainForm", "Left", 100);
  Store().WriteBoolean("MainForm", "Visible", true);
  Store().WriteInteger("MainForm,Grid", "Columns", "Col0", 64);
  const std::string LExpected = SampleLayout();
  EXPECT_EQ(Contents(), LExpected);
  EXPECT_EQ(Store().GetConfigurationText(), LExpected);
  EXPECT_EQ(Reopen().ReadInteger({"MainForm", "Grid"}, "Columns", "Col0", 0), 64);
  EXPECT_TRUE(Store().ReadBoolean("MainForm", "Visible", false));
  EXPECT_EQ(Contents(), LExpected);
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"Sample.config"});
}

TEST_F(XmlStoreTest, TheDocumentInMemoryOverwritesOtherChangesAtEverySave) {
  Store().AddSection("A");
  const std::string LSaved = Lines({"<Sample>", "  <A/>", "</Sample>"});
  EXPECT_EQ(Contents(), LSaved);
  // Adding a section that exists adds nothing and still saves; so does a read.
  WriteFile(FFile, "<Other><B/></Other>");
  Store().AddSection("A");
  EXPECT_EQ(Contents(), LSaved);
  WriteFile(FFile, "<Other><B/></Other>");
  EXPECT_EQ(Store().ReadString("A", "V", "d"), "d");
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <A>", "    <V/>", "  </A>", "</Sample>"}));
}

TEST_F(XmlStoreTest, ReadingAMissingValueCreatesEmptyElementsAndStoresNoDefault) {
  EXPECT_EQ(Store().ReadInteger({"P"}, "S", "V", 5), 5);
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <P>", "    <S>", "      <V/>", "    </S>", "  </P>", "</Sample>"}));
  EXPECT_EQ(Store().ReadInteger({"P"}, "S", "V", 7), 7);
  EXPECT_EQ(Store().ReadString({"P"}, "S", "V", "text"), "text");
  EXPECT_EQ(Reopen().ReadReal({"P"}, "S", "V", 2.5), 2.5);
}

TEST_F(XmlStoreTest, HasSectionCreatesMissingParentsInMemoryOnly) {
  TSectionList LParents = {"A", "B"};
  EXPECT_FALSE(Store().HasSection(LParents, "C"));
  EXPECT_EQ(Contents(), "<Sample/>\r\n");
  // The configuration text shows the document, and saves nothing.
  EXPECT_EQ(Store().GetConfigurationText(), Lines({"<Sample>", "  <A>", "    <B/>", "  </A>", "</Sample>"}));
  EXPECT_EQ(Contents(), "<Sample/>\r\n");
  TSectionList LTop = {"A"};
  EXPECT_TRUE(Store().HasSection(LTop, "B"));
  Store().AddSection("Z");
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <A>", "    <B/>", "  </A>", "  <Z/>", "</Sample>"}));
}

TEST_F(XmlStoreTest, DeleteSectionRemovesTheFirstOfItsNameAndAlwaysSaves) {
  WriteFile(FFile, "<Sample><S><X>1</X><Deep><Y>2</Y></Deep></S><S><X>3</X></S><T/></Sample>");
  std::vector<std::string> LChecked;
  Store().OnBeforeHasSection = [&](TConfigurator&, TSectionList& AParents, std::string& AName) {
    LChecked.push_back(ListToSectionPath(AParents) + "/" + AName);
  };
  Store().DeleteSection({}, "S");
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <S>", "    <X>3</X>", "  </S>", "  <T/>", "</Sample>"}));
  EXPECT_EQ(Store().ReadInteger("S", "X", 0), 3);
  WriteFile(FFile, "changed by another program");
  Store().DeleteSection({"T"}, "Missing");
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <S>", "    <X>3</X>", "  </S>", "  <T/>", "</Sample>"}));
  EXPECT_EQ(LChecked, (std::vector<std::string>{"/S", "/S", "S/X", "T/Missing"}));
}

// ---------------------------------------------------------------------------------------------
// Events inside the storage operations

TEST_F(XmlStoreTest, ReadsAndWritesFireTheNestedSectionEventsInOrder) {
  std::vector<std::string> LEvents;
  const auto LSection = [&LEvents](std::string AWhat) {
    return [&LEvents, AWhat](TConfigurator&, TSectionList& AParents, std::string& AName) {
      LEvents.push_back(AWhat + " [" + ListToSectionPath(AParents) + "] " + AName);
    };
  };
  Store().OnBeforeAddSection = LSection("BeforeAddSection");
  Store().OnBeforeHasSection = LSection("BeforeHasSection");
  Store().OnBeforeReadInteger = [&](TConfigurator&, TSectionList& AParents, std::string& ASection, std::string& AValue,
                                    int32_t& ADefault) {
    LEvents.push_back("BeforeReadInteger [" + ListToSectionPath(AParents) + "] " + ASection + " " + AValue + " " +
                      std::to_string(ADefault));
  };
  Store().OnAfterReadInteger = [&](TConfigurator&, int32_t& AResult, int32_t ADefault) {
    LEvents.push_back("AfterReadInteger " + std::to_string(AResult) + " " + std::to_string(ADefault));
  };
  Store().OnBeforeWriteString = [&](TConfigurator&, TSectionList& AParents, std::string& ASection, std::string& AValue,
                                    std::string& AText) {
    LEvents.push_back("BeforeWriteString [" + ListToSectionPath(AParents) + "] " + ASection + " " + AValue + " " +
                      AText);
  };

  EXPECT_EQ(Store().ReadInteger({"Main Form", "Grid"}, "Columns", "Col 0", 64), 64);
  Store().WriteString("Main Form", "Caption", "a b");
  Store().AddSection("Main Form");
  EXPECT_EQ(LEvents, (std::vector<std::string>{
                         "BeforeReadInteger [Main_Form,Grid] Columns Col_0 64",
                         "BeforeAddSection [Main_Form,Grid] Columns",
                         "BeforeHasSection [Main_Form,Grid] Columns",
                         "BeforeAddSection [Main_Form,Grid,Columns] Col_0",
                         "BeforeHasSection [Main_Form,Grid,Columns] Col_0",
                         "AfterReadInteger 64 64",
                         "BeforeWriteString [] Main_Form Caption a b",
                         "BeforeAddSection [] Main_Form",
                         "BeforeHasSection [] Main_Form",
                         "BeforeAddSection [Main_Form] Caption",
                         "BeforeHasSection [Main_Form] Caption",
                         "BeforeAddSection [] Main_Form",
                         "BeforeHasSection [] Main_Form",
                     }));
}

TEST_F(XmlStoreTest, EachNestedAddSectionSavesBeforeTheNextStep) {
  std::vector<std::string> LFileAtEvent;
  Store().OnBeforeAddSection = [&](TConfigurator&, TSectionList&, std::string&) { LFileAtEvent.push_back(Contents()); };
  Store().WriteInteger("S", "V", 1);
  EXPECT_EQ(LFileAtEvent, (std::vector<std::string>{"<Sample/>\r\n", Lines({"<Sample>", "  <S/>", "</Sample>"})}));
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <S>", "    <V>1</V>", "  </S>", "</Sample>"}));
}

TEST_F(XmlStoreTest, AHandlerThatRenamesTheNestedSectionLeavesAnEmptyElement) {
  std::vector<std::string> LChecked;
  Store().OnBeforeAddSection = [](TConfigurator&, TSectionList& AParents, std::string& AName) {
    if (AParents.empty() && AName == "S") AName = "Renamed";
  };
  Store().OnBeforeHasSection = [&](TConfigurator&, TSectionList& AParents, std::string& AName) {
    LChecked.push_back(ListToSectionPath(AParents) + "/" + AName);
  };
  Store().WriteInteger("S", "V", 1);
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <Renamed/>", "  <S>", "    <V>1</V>", "  </S>", "</Sample>"}));
  EXPECT_EQ(LChecked, (std::vector<std::string>{"/Renamed", "S/V"}));
  EXPECT_EQ(Store().ReadInteger("S", "V", 0), 1);
}

TEST_F(XmlStoreTest, StoreCallsFromAHandlerInsideAddOrDeleteAreSafe) {
  // The nested write saves, and a save rebuilds the tree in the middle of the outer operation.
  bool LInside = false;
  Store().OnBeforeHasSection = [&](TConfigurator& AStore, TSectionList&, std::string& AName) {
    if (LInside || AName != "Target") return;
    LInside = true;
    AStore.WriteInteger("Other", "Count", AStore.ReadInteger("Other", "Count", 0) + 1);
    LInside = false;
  };
  Store().AddSection({"Parent"}, "Target");
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <Parent>", "    <Target/>", "  </Parent>", "  <Other>",
                               "    <Count>1</Count>", "  </Other>", "</Sample>"}));
  Store().DeleteSection({"Parent"}, "Target");
  EXPECT_EQ(Contents(),
            Lines({"<Sample>", "  <Parent/>", "  <Other>", "    <Count>2</Count>", "  </Other>", "</Sample>"}));
}

// ---------------------------------------------------------------------------------------------
// Saves that would write what the file holds

// What tells one write of the file from another: a rewrite makes a new file (a new inode) or at
// least new times.
struct TStamp {
  uint64_t Inode = 0;
  timespec Modified{}, Changed{};
  bool operator==(const TStamp& A) const {
    return Inode == A.Inode && Modified.tv_sec == A.Modified.tv_sec && Modified.tv_nsec == A.Modified.tv_nsec &&
           Changed.tv_sec == A.Changed.tv_sec && Changed.tv_nsec == A.Changed.tv_nsec;
  }
};

#ifdef _WIN32
// The file index and the last write and change times, as the system tells them.
TStamp Stamp(const std::string& APath) {
  const HANDLE LFile = ::CreateFileW(std::filesystem::path(APath).wstring().c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (LFile == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION LInfo{};
  FILE_BASIC_INFO LBasic{};
  const bool LKnown = ::GetFileInformationByHandle(LFile, &LInfo) &&
                      ::GetFileInformationByHandleEx(LFile, FileBasicInfo, &LBasic, sizeof LBasic);
  ::CloseHandle(LFile);
  if (!LKnown) return {};
  const auto LTime = [](long long ATicks) {
    return timespec{ATicks / 10000000, static_cast<long>(ATicks % 10000000) * 100};
  };
  return {(static_cast<uint64_t>(LInfo.nFileIndexHigh) << 32) | LInfo.nFileIndexLow,
          LTime(LBasic.LastWriteTime.QuadPart), LTime(LBasic.ChangeTime.QuadPart)};
}
#else
TStamp Stamp(const std::string& APath) {
  struct stat LStat {};
  if (::stat(APath.c_str(), &LStat) != 0) return {};
  return {LStat.st_ino, LStat.st_mtim, LStat.st_ctim};
}
#endif

TEST_F(XmlStoreTest, AnOperationThatChangesNothingLeavesTheFileAlone) {
  Store().WriteInteger("MainForm", "Left", 100);
  EXPECT_EQ(Store().ReadString("MainForm", "Caption", "none"), "none");  // adds an empty value
  const std::string LSaved =
      Lines({"<Sample>", "  <MainForm>", "    <Left>100</Left>", "    <Caption/>", "  </MainForm>", "</Sample>"});
  ASSERT_EQ(Contents(), LSaved);
  const TStamp LWritten = Stamp(FFile);
  Store().AddSection("MainForm");
  EXPECT_EQ(Store().ReadInteger("MainForm", "Left", 0), 100);
  EXPECT_EQ(Store().ReadString("MainForm", "Caption", "none"), "none");
  Store().WriteInteger("MainForm", "Left", 100);
  Store().DeleteSection({"MainForm"}, "Missing");
  EXPECT_EQ(Contents(), LSaved);
  EXPECT_EQ(Stamp(FFile), LWritten);
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"Sample.config"});

  // A change is written; a new store on a file that holds the layout of what it loads counts that
  // file as its own last write and leaves it alone too.
  Store().WriteInteger("MainForm", "Left", 101);
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <MainForm>", "    <Left>101</Left>", "    <Caption/>", "  </MainForm>",
                               "</Sample>"}));
  const TStamp LChanged = Stamp(FFile);
  EXPECT_NE(LChanged.Inode, LWritten.Inode);
  Reopen().AddSection("MainForm");
  EXPECT_EQ(Reopen().ReadInteger("MainForm", "Left", 0), 101);
  const TStamp LReopened = Stamp(FFile);
  EXPECT_EQ(LReopened, LChanged);
  // Parents that HasSection made in memory are a change that the next save writes.
  TSectionList LParents = {"New"};
  EXPECT_FALSE(Store().HasSection(LParents, "S"));
  EXPECT_EQ(Stamp(FFile), LReopened);
  Store().AddSection("MainForm");
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <MainForm>", "    <Left>101</Left>", "    <Caption/>", "  </MainForm>",
                               "  <New/>", "</Sample>"}));
}

// Reads of stored values neither read nor write the file while nothing happened to it: the change
// watch answers for it. Where the watch cannot be trusted, every such save reads the file to
// compare, and writes nothing either.
TEST_F(XmlStoreTest, ReadsOfAnUnchangedFileNeitherReadNorWriteIt) {
#ifdef _WIN32
  // No system-call table counts the calls there, and the watch always answers "may have
  // changed": every read looks at the file, and none writes or replaces it (the same file, times
  // and bytes).
  Store().WriteInteger("MainForm", "Left", 100);
  Store().WriteString("MainForm", "Caption", "Editor");
  const std::string LSaved = Contents();
  const TStamp LWritten = Stamp(FFile);
  ASSERT_NE(LWritten.Inode, 0u);
  for (int I = 0; I < 20; ++I) {
    EXPECT_EQ(Store().ReadInteger("MainForm", "Left", 0), 100);
    EXPECT_EQ(Store().ReadString("MainForm", "Caption", ""), "Editor");
  }
  EXPECT_EQ(Stamp(FFile), LWritten);
  EXPECT_EQ(Contents(), LSaved);
#else
  Store().WriteInteger("MainForm", "Left", 100);
  Store().WriteString("MainForm", "Caption", "Editor");
  const std::string LSaved = Contents();
  const auto LReadsAndWritesOfTheFile = [&](const TSystemCallFaults& ACalls) {
    int LCount = 0;
    for (const TRecordedCall& LCall : ACalls.Calls())
      if (LCall.File == FFile && (LCall.Call == TCall::Read || LCall.Call == TCall::PRead ||
                                  LCall.Call == TCall::Write || LCall.Call == TCall::Rename))
        ++LCount;
    return LCount;
  };
  for (const bool LFallback : {false, true}) {
    TFileWatch::ForceFallbackForTests(LFallback);
    // Counted with a mount table of its own: a mount elsewhere (other tests mount file systems)
    // would rightly make the watch look at the file again.
    const std::string LSeen = RunWithAMountTableOfItsOwn([&] {
      // The first look after the change of mode, and in the new process, arms the watch.
      if (Store().ReadInteger("MainForm", "Left", 0) != 100) return std::string("not read at first");
      TSystemCallFaults LCalls;
      int LWrong = 0;
      for (int I = 0; I < 20; ++I) {
        LWrong += Store().ReadInteger("MainForm", "Left", 0) != 100;
        LWrong += Store().ReadString("MainForm", "Caption", "") != "Editor";
      }
      return std::to_string(LWrong) + " wrong, " +
             (LReadsAndWritesOfTheFile(LCalls) == 0 ? "untouched" : "read or written");
    });
    EXPECT_EQ(LSeen, LFallback ? "0 wrong, read or written" : "0 wrong, untouched");
    EXPECT_EQ(Contents(), LSaved);
  }
  TFileWatch::ForceFallbackForTests(false);
#endif
}

TEST_F(XmlStoreTest, AFileThatAnotherProgramChangedOrDeletedIsWrittenAgain) {
  struct TCase {
    const char* What;
    std::function<void(const std::string&)> Change;
#ifdef _WIN32
  } const LCases[] = {
      // The same changes through the C++ library, which reaches the system's own calls there.
      {"rewritten in place with as many bytes",
       [](const std::string& AFile) {
         std::string LText = ReadFile(AFile);
         LText.replace(LText.find("100"), 3, "999");
         std::fstream LStream(AFile, std::ios::in | std::ios::out | std::ios::binary);
         ASSERT_TRUE(LStream.write(LText.data(), static_cast<std::streamsize>(LText.size())).flush());
       }},
      {"rewritten in place with its modification time put back",
       [](const std::string& AFile) {
         const auto LModified = std::filesystem::last_write_time(AFile);
         std::string LText = ReadFile(AFile);
         LText.replace(LText.find("100"), 3, "999");
         {
           std::fstream LStream(AFile, std::ios::in | std::ios::out | std::ios::binary);
           ASSERT_TRUE(LStream.write(LText.data(), static_cast<std::streamsize>(LText.size())).flush());
         }
         std::filesystem::last_write_time(AFile, LModified);
       }},
      {"replaced by a file with the same bytes",
       [](const std::string& AFile) {
         WriteFile(AFile + ".new", ReadFile(AFile));
         std::filesystem::rename(AFile + ".new", AFile);
       }},
      {"touched",
       [](const std::string& AFile) {
         std::filesystem::last_write_time(AFile,
                                          std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2));
       }},
      {"emptied", [](const std::string& AFile) { std::filesystem::resize_file(AFile, 0); }},
      {"deleted", [](const std::string& AFile) { ASSERT_TRUE(std::filesystem::remove(AFile)); }},
  };
#else
  } const LCases[] = {
      {"rewritten in place with as many bytes",
       [](const std::string& AFile) {
         std::string LText = ReadFile(AFile);
         LText.replace(LText.find("100"), 3, "999");
         const int LFd = ::open(AFile.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(LFd, LText.data(), LText.size(), 0), static_cast<ssize_t>(LText.size()));
         ::close(LFd);
       }},
      {"rewritten in place with its modification time put back",
       [](const std::string& AFile) {
         struct stat LStat {};
         ASSERT_EQ(::stat(AFile.c_str(), &LStat), 0);
         std::string LText = ReadFile(AFile);
         LText.replace(LText.find("100"), 3, "999");
         const int LFd = ::open(AFile.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(LFd, LText.data(), LText.size(), 0), static_cast<ssize_t>(LText.size()));
         const timespec LTimes[2] = {LStat.st_atim, LStat.st_mtim};
         ASSERT_EQ(::futimens(LFd, LTimes), 0);
         ::close(LFd);
       }},
      {"replaced by a file with the same bytes",
       [](const std::string& AFile) {
         WriteFile(AFile + ".new", ReadFile(AFile));
         ASSERT_EQ(::rename((AFile + ".new").c_str(), AFile.c_str()), 0);
       }},
      {"touched", [](const std::string& AFile) { ASSERT_EQ(::utimensat(AT_FDCWD, AFile.c_str(), nullptr, 0), 0); }},
      {"emptied", [](const std::string& AFile) { ASSERT_EQ(::truncate(AFile.c_str(), 0), 0); }},
      {"deleted", [](const std::string& AFile) { ASSERT_EQ(::unlink(AFile.c_str()), 0); }},
  };
#endif
  const std::string LSaved = Lines({"<Sample>", "  <MainForm>", "    <Left>100</Left>", "  </MainForm>", "</Sample>"});
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.What);
    Reopen().WriteInteger("MainForm", "Left", 100);
    ASSERT_EQ(Contents(), LSaved);
    LCase.Change(FFile);
    const TStamp LForeign = Stamp(FFile);
    // Nothing in the document changes, yet the save writes the file anew.
    Store().AddSection("MainForm");
    EXPECT_EQ(Contents(), LSaved);
    EXPECT_NE(Stamp(FFile).Inode, LForeign.Inode);
    // That file is the store's own again: the next save that changes nothing leaves it alone.
    const TStamp LRewritten = Stamp(FFile);
    EXPECT_EQ(Store().ReadInteger("MainForm", "Left", 0), 100);
    EXPECT_EQ(Stamp(FFile), LRewritten);
  }
}

// The saves of one read follow each other without a look at the file unless a handler runs
// between them: what a handler does to the file is written over by the next save.
TEST_F(XmlStoreTest, AChangeOfTheFileByAHandlerInsideAReadIsWrittenOverByItsNextSave) {
  Store().WriteInteger("MainForm", "Left", 100);
  const std::string LSaved = Contents();
  for (const char* LEvent : {"OnBeforeAddSection", "OnBeforeHasSection"}) {
    SCOPED_TRACE(LEvent);
    int LCalls = 0;
    const TConfiguratorSectionEvent LHandler = [&](TConfigurator&, TSectionList&, std::string&) {
      // Between the first save and the second.
      if (++LCalls == 2) WriteFile(FFile, "changed by another program");
    };
    Store().OnBeforeAddSection = std::string(LEvent) == "OnBeforeAddSection" ? LHandler : nullptr;
    Store().OnBeforeHasSection = std::string(LEvent) == "OnBeforeHasSection" ? LHandler : nullptr;
    EXPECT_EQ(Store().ReadInteger("MainForm", "Left", 0), 100);
    EXPECT_EQ(LCalls, 2);
    EXPECT_EQ(Contents(), LSaved);
  }
}

// Texts written into a file of many sections and values, also next to sections that come and go,
// give the file that laying out the whole tree gives.
TEST_F(XmlStoreTest, WritesInAFileOfManyValuesGiveTheLayoutOfTheWholeTree) {
  for (int I = 0; I < 60; ++I) Store().WriteInteger("S" + std::to_string(I % 20), "V" + std::to_string(I), I);
  struct TStep {
    const char* What;
    std::function<void()> Change;
  } const LSteps[] = {
      {"a longer text", [&] { Store().WriteString("S3", "V23", "a much longer text than before"); }},
      {"a shorter text", [&] { Store().WriteString("S3", "V23", "x"); }},
      {"texts to escape", [&] { Store().WriteString("S19", "V59", "<&>\r\n\t\"'"); }},
      {"an empty text", [&] { Store().WriteString("S0", "V0", ""); }},
      {"a text again", [&] { Store().WriteString("S0", "V0", "back"); }},
      {"a new value", [&] { Store().WriteInteger("S5", "New", 5); }},
      {"a section removed", [&] { Store().DeleteSection({}, "S7"); }},
      {"a text after the removal", [&] { Store().WriteInteger("S8", "V48", -48); }},
      {"a read of a missing value", [&] { EXPECT_EQ(Store().ReadInteger("S7", "V7", -1), -1); }},
      {"a text of the new value", [&] { Store().WriteReal("S7", "V7", 0.5); }},
  };
  for (const TStep& LStep : LSteps) {
    SCOPED_TRACE(LStep.What);
    LStep.Change();
    EXPECT_EQ(Contents(), IndentXMLText(Contents()));
    EXPECT_EQ(Contents(), Store().GetConfigurationText());
  }
  EXPECT_EQ(Reopen().ReadString("S3", "V23", ""), "x");
  EXPECT_EQ(Store().ReadString("S19", "V59", ""), "<&>\r\n\t\"'");
  EXPECT_EQ(Store().ReadString("S0", "V0", ""), "back");
  EXPECT_EQ(Store().ReadInteger("S8", "V48", 0), -48);
  EXPECT_EQ(Store().ReadInteger("S8", "V28", 0), 28);
  EXPECT_EQ(Store().ReadReal("S7", "V7", 0), 0.5);
  EXPECT_EQ(Store().ReadInteger("S7", "V27", -1), -1);
}

// A store that ends hands its change watch on to the next: that one watches its own file.
TEST_F(XmlStoreTest, TheNextStoreWatchesItsOwnFile) {
  Store().WriteInteger("MainForm", "Left", 100);
  FStore.reset();
  TTempFolder LOther;
  TConfiguratorPtr LStore(TTestXMLConfigurator::Open(LOther.File("Other")));
  LStore->WriteInteger("MainForm", "Left", 200);
  const std::string LOtherFile = LOther.File("Other.config");
  const std::string LSaved = ReadFile(LOtherFile);
  EXPECT_EQ(LStore->ReadInteger("MainForm", "Left", 0), 200);
  // The first store's file is nothing to it; its own file changed is.
  WriteFile(FFile, "changed by another program");
  const TStamp LStamp = Stamp(LOtherFile);
  EXPECT_EQ(LStore->ReadInteger("MainForm", "Left", 0), 200);
  EXPECT_EQ(Stamp(LOtherFile), LStamp);
  WriteFile(LOtherFile, "changed by another program");
  EXPECT_EQ(LStore->ReadInteger("MainForm", "Left", 0), 200);
  EXPECT_EQ(ReadFile(LOtherFile), LSaved);
}

TEST_F(XmlStoreTest, AFailedSaveIsWrittenByTheNextSaveThoughItChangesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit of a process's file size (RLIMIT_FSIZE); a failed save is made real by the "
                  "read-only attribute in AFailedSaveLeavesTheFileAndTheNextSaveWritesTheChange";
#else
  Store().WriteInteger("MainForm", "Left", 1);
  const std::string LBefore = Contents();
  const TStamp LWritten = Stamp(FFile);
  // The temporary file may not grow to the size of the new text: its write fails, the file stays.
  rlimit LLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &LLimit), 0);
  const rlimit LSmall{static_cast<rlim_t>(LBefore.size()), LLimit.rlim_max};
  const auto LPreviousHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &LSmall), 0);
  const std::string LRaised = Raised([&] { Store().WriteInteger("MainForm", "Left", 22); });
  ::setrlimit(RLIMIT_FSIZE, &LLimit);
  ::signal(SIGXFSZ, LPreviousHandler);
  EXPECT_EQ(LRaised,
            "EConfiguratorException: " + Wrapped(WriteIntegerHead, "EDOMException", CannotWrite(FFile, EFBIG)));
  EXPECT_EQ(Contents(), LBefore);
  EXPECT_EQ(Stamp(FFile), LWritten);
  // The file is still the one that the store last wrote; the change in memory is written all the same.
  Store().AddSection("MainForm");
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <MainForm>", "    <Left>22</Left>", "  </MainForm>", "</Sample>"}));
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"Sample.config"});
#endif
}

TEST(FileIdentity, TellsTheFileThatWasWrittenFromAnyOther) {
  TTempFolder LFolder;
  const std::string LFile = LFolder.File("a.config");
  WriteFile(LFile, "abcd");
  const TFileIdentity LWritten = FileIdentity::OfWrittenFile(LFile, "abcd");
  ASSERT_TRUE(LWritten.Valid);
  EXPECT_TRUE(FileIdentity::StillHolds(LFile, LWritten));
  // The same file and times, other bytes: what a change within the times' granularity leaves.
  EXPECT_FALSE(FileIdentity::StillHolds(LFile, FileIdentity::OfWrittenFile(LFile, "abce")));
  EXPECT_FALSE(FileIdentity::OfWrittenFile(LFile, "abc").Valid);
  EXPECT_FALSE(FileIdentity::StillHolds(LFile, TFileIdentity()));
  WriteFile(LFile, "abcde");
  EXPECT_FALSE(FileIdentity::StillHolds(LFile, LWritten));
  ASSERT_TRUE(std::filesystem::remove(LFile));
  EXPECT_FALSE(FileIdentity::StillHolds(LFile, LWritten));
  ASSERT_TRUE(std::filesystem::create_directory(LFile));
  EXPECT_FALSE(FileIdentity::StillHolds(LFile, LWritten));
  // The hash tells apart texts that differ in one bit anywhere, also past the first stripes.
  const std::string LText(1000, 'x');
  for (size_t LPos : {size_t{0}, size_t{31}, size_t{32}, size_t{999}}) {
    std::string LOther = LText;
    LOther[LPos] ^= 1;
    EXPECT_NE(FileIdentity::ContentHash(LOther), FileIdentity::ContentHash(LText)) << LPos;
  }
}

// ---------------------------------------------------------------------------------------------
// Values

TEST_F(XmlStoreTest, TextFormsOfTheValueKinds) {
  Store().WriteInteger("S", "Negative", -7);
  Store().WriteBoolean("S", "Yes", true);
  Store().WriteBoolean("S", "No", false);
  Store().WriteReal("S", "Half", 0.5);
  Store().WriteReal("S", "Big", 1e15);
  Store().WriteString("S", "Text", " with  spaces <&> ");
  Store().WriteString("S", "Empty", "");
  EXPECT_EQ(Contents(),
            Lines({"<Sample>", "  <S>", "    <Negative>-7</Negative>", "    <Yes>True</Yes>", "    <No>False</No>",
                   "    <Half>0.5</Half>", "    <Big>1E15</Big>", "    <Text> with  spaces &lt;&amp;&gt; </Text>",
                   "    <Empty/>", "  </S>", "</Sample>"}));
  Reopen();
  EXPECT_EQ(Store().ReadInteger("S", "Negative", 0), -7);
  EXPECT_TRUE(Store().ReadBoolean("S", "Yes", false));
  EXPECT_FALSE(Store().ReadBoolean("S", "No", true));
  EXPECT_EQ(Store().ReadReal("S", "Big", 0), 1e15);
  EXPECT_EQ(Store().ReadString("S", "Text", ""), " with  spaces <&> ");
  EXPECT_EQ(Store().ReadString("S", "Empty", "default"), "default");
}

TEST_F(XmlStoreTest, StoredTextsReadByKind) {
  struct TCase {
    const char* Text;
    int Boolean;  // 0 false, 1 true, -1 the default
    int32_t Integer;
    double Real;
    const char* String;
  } const LCases[] = {
      {"True", 1, -9, -9, "True"},  {"tRUE", 1, -9, -9, "tRUE"},    {"FALSE", 0, -9, -9, "FALSE"},
      {"1", 1, 1, 1, "1"},          {"-1", 1, -1, -1, "-1"},        {"2.5", 1, -9, 2.5, "2.5"},
      {"0", 0, 0, 0, "0"},          {"0.0", 0, -9, 0, "0.0"},       {" 2.5 ", 1, -9, 2.5, " 2.5 "},
      {"yes", -1, -9, -9, "yes"},   {" True", -1, -9, -9, " True"}, {"", -1, -9, -9, nullptr},
      {"   ", -1, -9, -9, nullptr}, {"\t\n", -1, -9, -9, nullptr},  {"$FF", -1, 255, -9, "$FF"},
      {" 42", 1, 42, 42, " 42"},    {"42 ", 1, -9, 42, "42 "},      {"2.5E3", 1, -9, 2500, "2.5E3"},
      {"1,5", -1, -9, -9, "1,5"},   {"INF", -1, -9, -9, "INF"},
  };
  std::string LFile = "<Sample><S>";
  for (size_t I = 0; I < std::size(LCases); ++I)
    LFile += "<V" + std::to_string(I) + ">" + LCases[I].Text + "</V" + std::to_string(I) + ">";
  WriteFile(FFile, LFile + "</S></Sample>");
  SetDecimalSeparator('.');
  for (size_t I = 0; I < std::size(LCases); ++I) {
    const TCase& LCase = LCases[I];
    const std::string LName = "V" + std::to_string(I);
    for (bool LDefault : {false, true})
      EXPECT_EQ(Store().ReadBoolean("S", LName, LDefault), LCase.Boolean < 0 ? LDefault : LCase.Boolean == 1)
          << "[" << LCase.Text << "]";
    EXPECT_EQ(Store().ReadInteger("S", LName, -9), LCase.Integer) << "[" << LCase.Text << "]";
    EXPECT_EQ(Store().ReadReal("S", LName, -9), LCase.Real) << "[" << LCase.Text << "]";
    EXPECT_EQ(Store().ReadString("S", LName, "default"), LCase.String ? LCase.String : "default")
        << "[" << LCase.Text << "]";
  }
  SetDecimalSeparator('\0');
  // Control characters, which the file holds as escapes, are blanks too.
  Store().WriteString("S", "Control", "\x01\x1F");
  EXPECT_EQ(Reopen().ReadString("S", "Control", "default"), "default");
}

TEST_F(XmlStoreTest, NumbersFollowTheDecimalSeparatorInForce) {
  WriteFile(FFile, "<Sample><S><A>2,5</A><B>0,0</B><C>2.5</C></S></Sample>");
  SetDecimalSeparator(',');
  const bool LA = Store().ReadBoolean("S", "A", false), LB = Store().ReadBoolean("S", "B", true);
  const bool LC = Store().ReadBoolean("S", "C", false);
  const double LReal = Store().ReadReal("S", "A", 0);
  Store().WriteReal("S", "D", 0.25);
  SetDecimalSeparator('\0');
  EXPECT_TRUE(LA);
  EXPECT_FALSE(LB);
  EXPECT_FALSE(LC);  // no number under ",", and no word either
  EXPECT_EQ(LReal, 2.5);
  EXPECT_NE(Contents().find("<D>0,25</D>"), std::string::npos);
}

TEST_F(XmlStoreTest, AnyBytesOfATextSurviveTheFile) {
  std::string LAllBytes;
  for (int C = 255; C >= 0; --C) LAllBytes += static_cast<char>(C);
  Store().WriteString("S", "V", LAllBytes);
  Store().WriteString("S", "Lines", "a\r\nb\rc\n");
  const std::string LFile = Contents();
  for (size_t I = 0; I < LFile.size(); ++I) {
    const unsigned char C = static_cast<unsigned char>(LFile[I]);
    ASSERT_TRUE(C >= 0x20 || C == '\t' || C == '\r' || C == '\n') << "raw control character at " << I;
  }
  // The only references are carriage returns, which every reader keeps as they are.
  for (size_t LPos = LFile.find("&#"); LPos != std::string::npos; LPos = LFile.find("&#", LPos + 1))
    EXPECT_EQ(LFile.substr(LPos, 5), "&#13;") << LPos;
  EXPECT_NE(LFile.find("<Lines>a&#13;\nb&#13;c\n</Lines>"), std::string::npos);
  EXPECT_EQ(Reopen().ReadString("S", "V", ""), LAllBytes);
  EXPECT_EQ(Store().ReadString("S", "Lines", ""), "a\r\nb\rc\n");
}

class XmlCodePageTest : public XmlStoreTest {
protected:
  void TearDown() override { SetDocumentCodePage(""); }
};

TEST_F(XmlCodePageTest, TextsAndNamesPassThroughTheCodePage) {
  SetDocumentCodePage("ISO-8859-1");
  Store().WriteString("Se\xE7\xE3o", "Caf\xE9", "na\xEFve \x80");
  EXPECT_EQ(Contents(),
            Lines({"<Sample>", "  <Se\xC3\xA7\xC3\xA3o>", "    <Caf\xC3\xA9>na\xC3\xAFve \xC2\x80</Caf\xC3\xA9>",
                   "  </Se\xC3\xA7\xC3\xA3o>", "</Sample>"}));
  EXPECT_EQ(Reopen().ReadString("Se\xE7\xE3o", "Caf\xE9", ""), "na\xEFve \x80");
  EXPECT_NE(Store().GetConfigurationText().find("<Caf\xE9>na\xEFve \x80</Caf\xE9>"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Foreign files and declarations

TEST_F(XmlStoreTest, AForeignFileKeepsItsRootItsNodesAndItsFirstDuplicate) {
  WriteFile(FFile, Fixture("foreign.config"));
  EXPECT_EQ(Store().ReadInteger("MainForm", "Left", 0), 10);
  EXPECT_EQ(Store().ReadInteger("MainForm", "left", 0), 30);
  Store().WriteInteger("MainForm", "Left", 11);
  Store().AddSection("New");
  EXPECT_EQ(Contents(), Lines({
                            "<?xml version=\"1.0\"?>",
                            "<!-- kept by every save -->",
                            "<Other version=\"2\">",
                            "  <?editor keep?>",
                            "  <MainForm note=\"x\">",
                            "    <Left>11</Left>",
                            "    <Left>20</Left>",
                            "    <left>30</left>",
                            "  </MainForm>",
                            "  <New/>",
                            "</Other>",
                        }));
}

TEST_F(XmlCodePageTest, AnEightBitFileIsDecodedByItsDeclarationAndSavedInUtf8) {
  struct TCase {
    const char *Label, *Stored, *Utf8;
  } const LCases[] = {
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"windows-1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Label);
    WriteFile(FFile, std::string("<?xml version=\"1.0\" encoding=\"") + LCase.Label +
                         "\" standalone=\"yes\"?><Sample><S><V>" + LCase.Stored + "</V></S></Sample>");
    SetDocumentCodePage("UTF-8");
    EXPECT_EQ(Reopen().ReadString("S", "V", ""), LCase.Utf8);
    EXPECT_EQ(Contents(), Lines({"<?xml version=\"1.0\" standalone=\"yes\"?>", "<Sample>", "  <S>",
                                 std::string("    <V>") + LCase.Utf8 + "</V>", "  </S>", "</Sample>"}));
    // In the store's own 8-bit code page the value reads as the bytes that the file held.
    SetDocumentCodePage("CP1252");
    WriteFile(FFile, std::string("<?xml version=\"1.0\" encoding=\"") + LCase.Label + "\"?><Sample><S><V>" +
                         LCase.Stored + "</V></S></Sample>");
    if (std::string(LCase.Label) != "iso-8859-15") {
      EXPECT_EQ(Reopen().ReadString("S", "V", ""), LCase.Stored);
    }
  }
}

TEST_F(XmlStoreTest, EntitiesOfTheFileStayReferencesThroughEverySave) {
  WriteFile(FFile,
            "<!DOCTYPE Sample [<!ENTITY co \"Acme &amp; Co\">]><Sample><S><Name>&co;</Name>"
            "<Note>by &co;.</Note><Other>x</Other></S></Sample>");
  EXPECT_EQ(Store().ReadString("S", "Name", ""), "Acme & Co");
  EXPECT_EQ(Store().ReadString("S", "Note", ""), "by Acme & Co.");
  Store().WriteString("S", "Other", "y");
  const std::string LKept =
      Lines({"<!DOCTYPE Sample [<!ENTITY co \"Acme &amp; Co\">]>", "<Sample>", "  <S>", "    <Name>&co;</Name>",
             "    <Note>by &co;.</Note>", "    <Other>y</Other>", "  </S>", "</Sample>"});
  EXPECT_EQ(Contents(), LKept);
  EXPECT_EQ(Store().GetConfigurationText(), LKept);
  // A write makes the value a plain text.
  Store().WriteString("S", "Name", "Acme & Co");
  EXPECT_NE(Contents().find("<Name>Acme &amp; Co</Name>"), std::string::npos);
  EXPECT_EQ(Reopen().ReadString("S", "Note", ""), "by Acme & Co.");
  EXPECT_NE(Contents().find("<Note>by &co;.</Note>"), std::string::npos);
}

// The external subset is never read, nor is a parameter entity's declaration taken for what it
// might declare; a reference that only they could define stays as it is, the document type
// declaration that makes it well-formed is written back whole (the internal subset as the file
// has it, its parameter entity reference included), and the file that the saves write opens again.
TEST_F(XmlStoreTest, AReferenceThatOnlyTheDocumentTypeCouldDefineIsKept) {
  struct TCase {
    std::string DocumentType;
  } const LCases[] = {
      {"<!DOCTYPE Sample SYSTEM \"Sample.dtd\">"},
      {"<!DOCTYPE Sample [\n  <!ENTITY % pe \"<!ENTITY co 'Acme'>\">\n  %pe; <!-- ] -->\n]>"},
      {"<!DOCTYPE Sample SYSTEM \"Sample.dtd\" [<!ENTITY % pe SYSTEM \"more.ent\"> %pe;]>"},
  };
  for (const TCase& LCase : LCases) {
    WriteFile(FFile, LCase.DocumentType + "<Sample><S><Name>&ext;</Name></S></Sample>");
    EXPECT_EQ(Raised([&] { Reopen().ReadString("S", "Name", ""); }),
              "EConfiguratorException: " + Wrapped(ReadStringHead, "EDOMException", NotSingleText))
        << LCase.DocumentType;
    Store().WriteInteger("S", "Count", 1);
    const std::string LSaved = Lines({LCase.DocumentType, "<Sample>", "  <S>", "    <Name>&ext;</Name>",
                                      "    <Count>1</Count>", "  </S>", "</Sample>"});
    EXPECT_EQ(Contents(), LSaved);
    EXPECT_EQ(Reopen().ReadInteger("S", "Count", 0), 1);
    Store().WriteInteger("S", "Count", 2);
    EXPECT_EQ(Contents(), Lines({LCase.DocumentType, "<Sample>", "  <S>", "    <Name>&ext;</Name>",
                                 "    <Count>2</Count>", "  </S>", "</Sample>"}));
  }
}

TEST_F(XmlStoreTest, ACarriageReturnIsWrittenAsAReferenceAndTheOldEscapeStillReads) {
  // Earlier files hold a carriage return as the private-use character U+F70D.
  WriteFile(FFile,
            "<Sample><S><Old>a\xEF\x9C\x8D"
            "b</Old><Ref>c&#13;d</Ref></S></Sample>");
  EXPECT_EQ(Store().ReadString("S", "Old", ""), "a\rb");
  EXPECT_EQ(Store().ReadString("S", "Ref", ""), "c\rd");
  Store().WriteString("S", "Old", "a\rb");
  Store().WriteString("S", "New", "\r");
  const std::string LSaved = Lines({"<Sample>", "  <S>", "    <Old>a&#13;b</Old>", "    <Ref>c&#13;d</Ref>",
                                    "    <New>&#13;</New>", "  </S>", "</Sample>"});
  EXPECT_EQ(Contents(), LSaved);
  EXPECT_EQ(IndentXMLText(LSaved), LSaved);
  EXPECT_EQ(Reopen().ReadString("S", "New", "default"), "default");  // a blank, as before
  EXPECT_EQ(Store().ReadString("S", "Old", ""), "a\rb");
}

TEST_F(XmlStoreTest, AUnicodeDeclarationIsKeptAndTheFileWrittenInUtf16) {
  for (const std::string LLabel : {"UTF-16", "ucs-2", "Unicode"}) {
    SCOPED_TRACE(LLabel);
    const std::string LDeclaration = "<?xml version=\"1.0\" encoding=\"" + LLabel + "\"?>";
    WriteFile(FFile, Utf16LE(LDeclaration + "\r\n<Sample><S><V>1</V></S></Sample>"));
    EXPECT_EQ(Reopen().ReadInteger("S", "V", 0), 1);
    Store().WriteString("S", "W", "x");
    EXPECT_EQ(
        Contents(),
        Utf16LE(Lines({LDeclaration, "<Sample>", "  <S>", "    <V>1</V>", "    <W>x</W>", "  </S>", "</Sample>"})));
    EXPECT_EQ(Reopen().ReadString("S", "W", ""), "x");
  }
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(XmlStoreTest, AValueElementMustHoldOneTextOnly) {
  WriteFile(FFile, Fixture("values.config"));
  for (const char* LName : {"V", "Mixed", "Comment"}) {
    EXPECT_EQ(Raised([&] { Store().WriteString("S", LName, "x"); }),
              "EConfiguratorException: " + Wrapped(WriteStringHead, "EDOMException", NotSingleText))
        << LName;
    EXPECT_EQ(Raised([&] { Store().ReadInteger("S", LName, 0); }),
              "EConfiguratorException: " + Wrapped(ReadIntegerHead, "EDOMException", NotSingleText))
        << LName;
  }
  EXPECT_EQ(Store().ReadString("S", "CData", ""), "<42>");
  Store().WriteInteger("S", "CData", 43);
  EXPECT_EQ(Reopen().ReadInteger("S", "CData", 0), 43);
  EXPECT_EQ(Contents(), Lines({"<Sample>", "  <S>", "    <V>", "      <Inner>1</Inner>", "    </V>",
                               "    <Mixed>1<!-- c --></Mixed>", "    <Comment>", "      <!-- c -->", "    </Comment>",
                               "    <CData>", "      <![CDATA[43]]>", "    </CData>", "  </S>", "</Sample>"}));
}

TEST_F(XmlStoreTest, InvalidElementNamesAreWrappedOnceOrTwice) {
  const std::string LDeep = "The element \"a\" would be nested more than 256 levels deep.";
  TSectionList LDeepPath(300, "a");
  struct TCase {
    std::function<void()> Operation;
    std::string Message;
  } const LCases[] = {
      // A parent fails in the storage operation itself.
      {[&] { Store().WriteInteger({"1P"}, "S", "V", 1); }, Wrapped(WriteIntegerHead, "EDOMException", BadName("1P"))},
      {[&] { Store().WriteInteger("\"\"", "S", "V", 1); }, Wrapped(WriteIntegerHead, "EDOMException", BadName(""))},
      {[&] {
         Store().AddSection({"P", "a<b"}, "S");
       },
       Wrapped(AddSectionHead("S"), "EDOMException", BadName("a<b"))},
      {[&] { Store().ReadString(LDeepPath, "S", "V", ""); }, Wrapped(ReadStringHead, "EDOMException", LDeep)},
      // The section and the value fail inside the nested AddSection.
      {[&] { Store().WriteInteger({"P"}, "1S", "V", 1); },
       Wrapped(WriteIntegerHead, "EConfiguratorException",
               Wrapped(AddSectionHead("1S"), "EDOMException", BadName("1S")))},
      {[&] { Store().ReadString({"P"}, "S", "-V", ""); },
       Wrapped(ReadStringHead, "EConfiguratorException",
               Wrapped(AddSectionHead("-V"), "EDOMException", BadName("-V")))},
      {[&] { Store().ReadBoolean("tab\there", "V", true); },
       Wrapped(ReadBooleanHead, "EConfiguratorException",
               Wrapped(AddSectionHead("tab\there"), "EDOMException", BadName("tab\there")))},
      {[&] { Store().AddSection("7up"); }, Wrapped(AddSectionHead("7up"), "EDOMException", BadName("7up"))},
  };
  for (const TCase& LCase : LCases) EXPECT_EQ(Raised(LCase.Operation), "EConfiguratorException: " + LCase.Message);
  // No element has an invalid name, so none is found.
  TSectionList LParents = {"P"};
  EXPECT_FALSE(Store().HasSection(LParents, "1S"));
  // Names with spaces are names with underscores by the time they reach the document.
  Store().WriteInteger("My Section", "My Value", 1);
  EXPECT_EQ(Reopen().ReadInteger("My_Section", "My_Value", 0), 1);
}

TEST_F(XmlStoreTest, ABlankNameFromAHandlerFailsTheNestedCheck) {
  Store().OnBeforeWriteString = [](TConfigurator&, TSectionList&, std::string& ASection, std::string&, std::string&) {
    ASection = "";
  };
  EXPECT_EQ(
      Raised([&] { Store().WriteString("S", "V", "x"); }),
      "EConfiguratorException: " + Wrapped(WriteStringHead, "EConfiguratorException", "Section name cannot be blank."));
  Store().OnBeforeReadBoolean = [](TConfigurator&, TSectionList&, std::string&, std::string& AValue, bool&) {
    AValue = " \t";
  };
  EXPECT_EQ(
      Raised([&] { Store().ReadBoolean("S", "V", true); }),
      "EConfiguratorException: " + Wrapped(ReadBooleanHead, "EConfiguratorException", "Section name cannot be blank."));
  Store().OnBeforeAddSection = [](TConfigurator&, TSectionList&, std::string& AName) { AName = ""; };
  EXPECT_EQ(Raised([&] { Store().AddSection("S"); }),
            "EConfiguratorException: " +
                Wrapped(AddSectionHead("S"), "EConfiguratorException", "Section name cannot be blank."));
}

TEST_F(XmlStoreTest, AFailedSaveLeavesTheFileAndTheNextSaveWritesTheChange) {
  Store().WriteInteger("MainForm", "Left", 1);
  FStore.reset();
  const std::string LBefore = Contents();
  ASSERT_EQ(::chmod(FFile.c_str(), 0444), 0);
  HandToUnprivilegedUser(FFolder.Path());
  const std::string LResult = RunUnprivileged([&] {
    TConfiguratorPtr LStore(TTestXMLConfigurator::Open(FModule));
    const std::string LRaised = Raised([&] { LStore->WriteInteger({"New"}, "S", "V", 2); });
    const std::string LUnchanged = ReadFile(FFile) == LBefore ? "unchanged" : "changed";
    if (::chmod(FFile.c_str(), 0644) != 0) return std::string("chmod failed");
    LStore->AddSection("Other");
    return LRaised + "\n" + LUnchanged + "\n" + ReadFile(FFile);
  });
  EXPECT_EQ(LResult, "EConfiguratorException: " +
                         Wrapped(WriteIntegerHead, "EConfiguratorException",
                                 Wrapped(AddSectionHead("S"), "EDOMException", CannotWrite(FFile, AccessDenied))) +
                         "\nunchanged\n" +
                         Lines({"<Sample>", "  <MainForm>", "    <Left>1</Left>", "  </MainForm>", "  <New>",
                                "    <S/>", "  </New>", "  <Other/>", "</Sample>"}));
}

TEST(XmlSetUpTest, AFileThatCannotBeParsedFailsTheStartAndStaysUntouched) {
  std::string LDeep, LClosed;
  for (int I = 0; I < 100000; ++I) LDeep += "<a>";
  LClosed = LDeep;
  for (int I = 0; I < 100000; ++I) LClosed += "</a>";
  struct TCase {
    std::string Contents, Raised;
  } const LCases[] = {
      {"", "EDOMParseError: Document is empty\r\nLine: 1\r\n"},
      {Fixture("malformed.config"),
       "EDOMParseError: Opening and ending tag mismatch: Left line 3 and Right\r\nLine: 3\r\n    <Left>100</Right>"},
      {std::string("\x7F"
                   "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x3E\x00",
                   20),
       "EDOMParseError: Start tag expected, '<' not found\r\nLine: 1\r\n" +
           std::string("\x7F"
                       "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x3E\x00",
                       20)},
      {LDeep, "EDOMParseError: Elements are nested more than 256 levels deep\r\nLine: 1\r\n" + LDeep.substr(0, 40)},
      {LClosed, "EDOMParseError: Elements are nested more than 256 levels deep\r\nLine: 1\r\n" + LDeep.substr(0, 40)},
      // Files that the store used to open, and then saved so that no other tool could read them.
      {"<Sample><V>&co;</V></Sample>",
       "EDOMParseError: Entity 'co' not defined\r\nLine: 1\r\n<Sample><V>&co;</V></Sample>"},
      {"<Sample/><Sample/>",
       "EDOMParseError: Extra content at the end of the document\r\nLine: 1\r\n<Sample/><Sample/>"},
      {"<?xml ve=\"1\"?><?xml standalone=\"yes\"?><Sample/>",
       "EDOMParseError: Malformed declaration expecting version\r\nLine: 1\r\n<?xml ve=\"1\"?><?xml "
       "standalone=\"yes\"?><S"},
      // A file is in the encoding that it names.
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Sample/>",
       "EDOMParseError: Document labelled UTF-16 but has UTF-8 content\r\nLine: 1\r\n"
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\n<Sample/>",
       "EDOMParseError: Document labelled UTF-16LE but has UTF-8 content\r\nLine: 1\r\n"
       "<?xml version=\"1.0\" encoding=\"UTF-16LE\"?"},
      {"<?xml version=\"1.0\" encoding=\"ucs-4\"?>\n<Sample/>",
       "EDOMParseError: Document labelled ucs-4 but has UTF-8 content\r\nLine: 1\r\n"
       "<?xml version=\"1.0\" encoding=\"ucs-4\"?>"},
      {"<?xml version=\"1.0\" encoding=\"x-unknown\"?>\n<Sample/>",
       "EDOMParseError: Unsupported encoding x-unknown\r\nLine: 1\r\n<?xml version=\"1.0\" encoding=\"x-unknown\""},
  };
  for (const TCase& LCase : LCases) {
    TTempFolder LFolder;
    WriteFile(LFolder.File("Sample.config"), LCase.Contents);
    // The parser's message, then the file's path on a line of its own.
    EXPECT_EQ(Raised([&] { TConfiguratorPtr(TTestXMLConfigurator::Open(LFolder.File("Sample"))); }),
              LCase.Raised + "\r\n" + LFolder.File("Sample.config"));
    EXPECT_EQ(ReadFile(LFolder.File("Sample.config")), LCase.Contents);
    EXPECT_EQ(ListFolder(LFolder.Path()), std::vector<std::string>{"Sample.config"});
  }
}

TEST(XmlSetUpTest, AFileThatCannotBeCreatedFailsTheStart) {
  TTempFolder LFolder;
  EXPECT_EQ(Raised([&] { TConfiguratorPtr(TTestXMLConfigurator::Open(LFolder.File("none/Sample"))); }),
            "EDOMException: " + CannotWrite(LFolder.File("none/Sample.config"), NoSuchFolder));
  ASSERT_TRUE(std::filesystem::create_directory(LFolder.File("Folder.config")));
  EXPECT_EQ(Raised([&] { TConfiguratorPtr(TTestXMLConfigurator::Open(LFolder.File("Folder"))); }),
            "EDOMException: " + CannotWrite(LFolder.File("Folder.config"), IsAFolder));
  // The root element is named after the executable; an empty name is no element name, even
  // encoded (test_root_names.cpp has the names that the encoding makes names).
  EXPECT_EQ(Raised([&] { TConfiguratorPtr(TTestXMLConfigurator::Open(LFolder.File(""))); }),
            "EDOMException: " + BadName(""));
  EXPECT_FALSE(Exists(LFolder.File(".config")));

#ifdef _WIN32
  // A folder's read-only attribute does not keep new files out, and no mode makes a file
  // unreadable; a file held without sharing cannot be read, by this process either.
  WriteFile(LFolder.File("Unreadable.config"), "<Unreadable/>");
  const THeldFile LHeld(LFolder.File("Unreadable.config"));
  ASSERT_TRUE(LHeld.Held());
  EXPECT_EQ(Raised([&] { TConfiguratorPtr(TTestXMLConfigurator::Open(LFolder.File("Unreadable"))); }),
            "EDOMException: Could not read the file \"" + LFolder.File("Unreadable.config") +
                "\": " + Platform::ErrorDescription(ERROR_SHARING_VIOLATION));
#else
  const std::string LLocked = LFolder.File("locked");
  ASSERT_EQ(::mkdir(LLocked.c_str(), 0555), 0);
  WriteFile(LFolder.File("Unreadable.config"), "<Unreadable/>");
  ASSERT_EQ(::chmod(LFolder.File("Unreadable.config").c_str(), 0200), 0);
  HandToUnprivilegedUser(LFolder.Path());
  EXPECT_EQ(RunUnprivileged([&] {
              return Raised([&] { TConfiguratorPtr(TTestXMLConfigurator::Open(LLocked + "/Sample")); }) + "\n" +
                     Raised([&] { TConfiguratorPtr(TTestXMLConfigurator::Open(LFolder.File("Unreadable"))); });
            }),
            "EDOMException: " + CannotWrite(LLocked + "/Sample.config", EACCES) + "\n" +
                "EDOMException: Could not read the file \"" + LFolder.File("Unreadable.config") +
                "\": " + Platform::ErrorDescription(EACCES));
  EXPECT_FALSE(Exists(LLocked + "/Sample.config"));
#endif
}

}  // namespace
