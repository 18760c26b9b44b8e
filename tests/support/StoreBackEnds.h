// The two back-ends as the suites that run on both know them: the name that test names and the
// crash writer's command line use, the factory, the file extension of the suites' stores, and
// whatever the two answer differently, as facts to look up rather than a test per back-end.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "uINIConfigurator.h"
#include "uXMLConfigurator.h"

namespace TestSupport {

// The format of a back-end's file, for the tests that write its bytes themselves.
enum class TFileFormat { Xml, Ini };

struct TBackEnd {
  const char* Name;
  TConfiguratorPtr (*Create)(const std::string& AFileExtension, char ADelimiter, const std::string& AModuleFileName);
  const char* Extension;  // of the file beside the suites' "executable": app -> app.config
  TFileFormat Format;

  // The class of the error that a start raises where a folder stands in the file's place.
  const char* FolderInPlaceError;
  // The class of the error that the first operation on a file that cannot be read raises: the
  // XML store's start, which loads the file, or the INI store's first read.
  const char* UnreadableFileError;
  // Whether a start refuses a file that the format's parser does not take (an INI file is read
  // line by line, whatever it holds).
  bool RefusesUnparsableFiles;
  // Whether a write changes only the line that it writes, every other byte of the file kept; a
  // refused write then leaves the file byte for byte as it was.
  bool EditsInPlace;
  // Whether a value may hold any text: the INI format holds no line break and no NUL in a value.
  bool HoldsEveryText;
  // Whether an empty value is listed as a section as well: an XML element without content may be
  // either; an INI file tells a key from a header.
  bool EmptyValuesListAsSections;
  // Whether a section without values is a section: an INI header without keys is none.
  bool KeepsEmptySections;
  // Whether a Boolean is also read from a word ("True") or a real; INI takes integers only.
  bool ReadsBooleanWords;
  // How a Boolean is stored.
  const char* TrueText;
  const char* FalseText;
  // A line of comment, which the store ignores, for a foreign program's copy of a file.
  const char* CommentLine;
  // The file that holds the integer 3 as the value V of the section S, and nothing else.
  const char* FileWithOneValue;

  // The store of a module, with the suites' extension and delimiter.
  TConfiguratorPtr Open(const std::string& AModule) const { return TConfiguratorPtr(Create(Extension, ',', AModule)); }
  // The file of a module's store.
  std::string FileOf(const std::string& AModule) const { return AModule + "." + Extension; }
};

inline const TBackEnd XmlBackEnd{.Name = "xml",
                                 .Create = &TXMLConfigurator::CreateForModule,
                                 .Extension = "config",
                                 .Format = TFileFormat::Xml,
                                 .FolderInPlaceError = "EDOMException",
                                 .UnreadableFileError = "EDOMException",
                                 .RefusesUnparsableFiles = true,
                                 .EditsInPlace = false,
                                 .HoldsEveryText = true,
                                 .EmptyValuesListAsSections = true,
                                 .KeepsEmptySections = true,
                                 .ReadsBooleanWords = true,
                                 .TrueText = "True",
                                 .FalseText = "False",
                                 .CommentLine = "<!-- a foreign copy -->\n",
                                 .FileWithOneValue = "<app><S><V>3</V></S></app>"};

inline const TBackEnd IniBackEnd{.Name = "ini",
                                 .Create = &TINIConfigurator::CreateForModule,
                                 .Extension = "config",
                                 .Format = TFileFormat::Ini,
                                 .FolderInPlaceError = "EInOutError",
                                 .UnreadableFileError = "EConfiguratorException",
                                 .RefusesUnparsableFiles = false,
                                 .EditsInPlace = true,
                                 .HoldsEveryText = false,
                                 .EmptyValuesListAsSections = false,
                                 .KeepsEmptySections = false,
                                 .ReadsBooleanWords = false,
                                 .TrueText = "1",
                                 .FalseText = "0",
                                 .CommentLine = "; a foreign copy\n",
                                 .FileWithOneValue = "[S]\nV=3\n"};

inline const TBackEnd BackEnds[] = {XmlBackEnd, IniBackEnd};

// The back-end of that name; nullptr for none.
inline const TBackEnd* FindBackEnd(const std::string& AName) {
  for (const TBackEnd& LBackEnd : BackEnds)
    if (AName == LBackEnd.Name) return &LBackEnd;
  return nullptr;
}

// Test listings show the back-end's name, not the bytes of its description.
inline void PrintTo(const TBackEnd& ABackEnd, std::ostream* AStream) {
  *AStream << ABackEnd.Name;
}

// The name of a test of one back-end: the back-end's name.
inline std::string BackEndName(const ::testing::TestParamInfo<TBackEnd>& AInfo) {
  return AInfo.param.Name;
}

}  // namespace TestSupport
