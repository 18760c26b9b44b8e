// The XML back-end on the standalone XML 1.0 documents of the conformance suite: every document
// that is not well-formed is refused with the parse error, by IndentXMLText and by the store at
// start-up (which then leaves the file as it was); every well-formed one, valid or not, is
// accepted by both. The not-wf documents that are still accepted are listed with their reason in
// not-wf-accepted.txt, each for both ways or for IndentXMLText only, and the list is held to be
// exact both ways. A store started on a well-formed one writes a file that reads back the same.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ConformanceCatalogue.h"
#include "TestSupport.h"
#include "uXMLConfigurator.h"

namespace {

using Conformance::TCase;

// The suite's cases, read once for the whole program; an error reading them fails every test.
struct TSuite {
  std::vector<TCase> Cases;
  std::string Error;
};

const TSuite& Suite() {
  static const TSuite LSuite = [] {
    TSuite LResult;
    try {
      LResult.Cases = Conformance::ReadCatalogue(Conformance::SuiteFolder());
    } catch (const std::exception& E) {
      LResult.Error = E.what();
    }
    return LResult;
  }();
  return LSuite;
}

// An entry of the list of not-wf documents still accepted: by both ways ("both"), or by
// IndentXMLText only ("text-only"), which reads a text in memory as its own output form.
struct TListed {
  std::string Where, Reason;
  bool TextOnly() const { return Where == "text-only"; }
};

// Id to entry, from that list.
std::map<std::string, TListed> AcceptedNotWellFormed() {
  std::ifstream LStream(std::string(CONFORMANCE_DATA_DIR) + "/not-wf-accepted.txt");
  if (!LStream) throw std::runtime_error("cannot read not-wf-accepted.txt");
  std::map<std::string, TListed> LList;
  std::string LLine;
  while (std::getline(LStream, LLine)) {
    std::istringstream LWords(LLine);
    std::string LId;
    TListed LEntry;
    if (!(LWords >> LId) || LId[0] == '#') continue;
    LWords >> LEntry.Where;
    std::getline(LWords >> std::ws, LEntry.Reason);
    if (!LList.emplace(LId, LEntry).second) throw std::runtime_error("not-wf-accepted.txt lists " + LId + " twice");
  }
  return LList;
}

// What became of one document: refused with the parse error, accepted, or another failure.
struct TOutcome {
  enum { Refused, Accepted, Failed } Kind;
  std::string Detail;
};

// Runs the body. A refusal counts only as the parse error with its message: the reason, then the
// line number and the start of that line.
TOutcome Judge(const std::function<void()>& ABody) {
  static const std::regex LParseMessage("[^\r\n]+\r\nLine: [0-9]+\r\n[\\s\\S]*");
  try {
    ABody();
    return {TOutcome::Accepted, {}};
  } catch (const EBaseError& E) {
    if (std::string(E.ClassName()) != "EDOMParseError")
      return {TOutcome::Failed, std::string(E.ClassName()) + ": " + E.Message()};
    if (!std::regex_match(E.Message(), LParseMessage))
      return {TOutcome::Failed, "EDOMParseError without reason and line: " + E.Message()};
    return {TOutcome::Refused, E.Message()};
  } catch (const std::exception& E) {
    return {TOutcome::Failed, std::string("std::exception: ") + E.what()};
  }
}

TOutcome ThroughIndentXMLText(const std::string& AText) {
  return Judge([&AText] { IndentXMLText(AText); });
}

// The document as the file of a store that starts on it. A refused file must stay as it was, and
// no other file may be left beside it.
TOutcome ThroughStoreStartUp(const std::string& AText) {
  TestSupport::TTempFolder LFolder;
  const std::string LFile = LFolder.File("app.config");
  TestSupport::WriteFile(LFile, AText);
  TOutcome LOutcome =
      Judge([&LFolder] { TConfiguratorPtr(TXMLConfigurator::CreateForModule("config", ',', LFolder.File("app"))); });
  if (LOutcome.Kind == TOutcome::Refused) {
    if (TestSupport::ReadFile(LFile) != AText) return {TOutcome::Failed, "refused, but the file was changed"};
    if (TestSupport::ListFolder(LFolder.Path()) != std::vector<std::string>{"app.config"})
      return {TOutcome::Failed, "refused, but other files were left beside it"};
  }
  return LOutcome;
}

struct TRun {
  const char* Name;
  const char* Type;
  TOutcome (*Way)(const std::string&);
};

const TRun Runs[] = {
    {"NotWellFormedThroughIndentXMLText", "not-wf", ThroughIndentXMLText},
    {"NotWellFormedThroughStoreStartUp", "not-wf", ThroughStoreStartUp},
    {"ValidThroughIndentXMLText", "valid", ThroughIndentXMLText},
    {"ValidThroughStoreStartUp", "valid", ThroughStoreStartUp},
    {"InvalidThroughIndentXMLText", "invalid", ThroughIndentXMLText},
    {"InvalidThroughStoreStartUp", "invalid", ThroughStoreStartUp},
};

void PrintTo(const TRun& ARun, std::ostream* AStream) {
  *AStream << ARun.Name;
}

class XmlConformance : public ::testing::TestWithParam<TRun> {};

// One failure for all the documents that fail one way, each on a line of its own.
void ReportEach(const std::vector<std::string>& ALines, const std::string& AHead) {
  if (ALines.empty()) return;
  std::string LText;
  for (const std::string& LLine : ALines) LText += "\n  " + LLine;
  ADD_FAILURE() << ALines.size() << " " << AHead << ":" << LText;
}

TEST_P(XmlConformance, EachDocumentIsRefusedExactlyWhenNotWellFormed) {
  ASSERT_EQ(Suite().Error, "");
  const TRun& LRun = GetParam();
  const bool LWellFormed = std::string(LRun.Type) != "not-wf";
  const auto LListed = AcceptedNotWellFormed();
  int LDocuments = 0, LRefused = 0, LAcceptedAsListed = 0;
  std::vector<std::string> LFailed, LWronglyRefused, LNoLongerAccepted, LWronglyAccepted;
  for (const TCase& LCase : Suite().Cases) {
    if (LCase.Type != LRun.Type) continue;
    ++LDocuments;
    const TOutcome LOutcome = LRun.Way(TestSupport::ReadFile(LCase.Path));
    const std::string LWhat = LCase.Id + " (" + LCase.Path + ": " + LCase.Description + ")";
    const auto LEntry = LListed.find(LCase.Id);
    const bool LIsListed =
        !LWellFormed && LEntry != LListed.end() && (LRun.Way == ThroughIndentXMLText || !LEntry->second.TextOnly());
    if (LOutcome.Kind == TOutcome::Failed) {
      LFailed.push_back(LWhat + ": " + LOutcome.Detail);
    } else if (LOutcome.Kind == TOutcome::Refused) {
      ++LRefused;
      if (LWellFormed) LWronglyRefused.push_back(LWhat + ": " + LOutcome.Detail);
      if (LIsListed) LNoLongerAccepted.push_back(LCase.Id);
    } else if (LIsListed) {
      ++LAcceptedAsListed;
    } else if (!LWellFormed) {
      LWronglyAccepted.push_back(LWhat);
    }
  }
  ReportEach(LFailed, "documents failed otherwise than with the parse error");
  ReportEach(LWronglyRefused, "well-formed documents refused");
  ReportEach(LNoLongerAccepted, "documents are refused now: take them off not-wf-accepted.txt");
  ReportEach(LWronglyAccepted, "documents that are not well-formed accepted");
  EXPECT_GT(LDocuments, 0) << "the catalogue holds no " << LRun.Type << " document";
  std::cout << LRun.Type << " documents through " << (LRun.Way == ThroughIndentXMLText ? "IndentXMLText" : "the store")
            << ": " << LDocuments << ", refused " << LRefused << ", accepted " << LDocuments - LRefused;
  if (!LWellFormed) std::cout << " (" << LAcceptedAsListed << " of them listed as accepted)";
  std::cout << std::endl;
}

INSTANTIATE_TEST_SUITE_P(W3CSuite, XmlConformance, ::testing::ValuesIn(Runs),
                         [](const ::testing::TestParamInfo<TRun>& AInfo) { return std::string(AInfo.param.Name); });

// Every entry of the list names a not-wf document of the selection and says why it is accepted.
TEST(XmlConformanceList, NamesNotWellFormedDocumentsOfTheSelectionWithTheirReason) {
  ASSERT_EQ(Suite().Error, "");
  std::map<std::string, std::string> LTypes;
  for (const TCase& LCase : Suite().Cases) LTypes.emplace(LCase.Id, LCase.Type);
  for (const auto& [LId, LEntry] : AcceptedNotWellFormed()) {
    EXPECT_EQ(LTypes.contains(LId) ? LTypes[LId] : "not in the selection", "not-wf") << LId;
    EXPECT_TRUE(LEntry.Where == "both" || LEntry.TextOnly())
        << LId << " is listed for \"" << LEntry.Where << "\", neither both nor text-only";
    EXPECT_NE(LEntry.Reason, "") << LId << " is listed without a reason";
  }
}

// A store started on a well-formed document writes a value and saves: the file (which xmllint
// must accept, XmlWellFormedCheck.cpp) reopens into the same text, with the value, and that text
// is a fixed point of IndentXMLText. Document type declarations, parameter entity references
// among them, come through whole.
TEST(XmlConformanceRoundTrip, EveryWellFormedDocumentSurvivesAWriteAndAReopen) {
  ASSERT_EQ(Suite().Error, "");
  int LDocuments = 0, LWithSubset = 0;
  std::vector<std::string> LFailed;
  for (const TCase& LCase : Suite().Cases) {
    if (LCase.Type == "not-wf") continue;
    ++LDocuments;
    const std::string LSource = TestSupport::ReadFile(LCase.Path);
    const std::string LWhat = LCase.Id + " (" + LCase.Path + ")";
    TestSupport::TTempFolder LFolder;
    TestSupport::WriteFile(LFolder.File("app.config"), LSource);
    try {
      std::string LWritten, LReopened, LValue;
      {
        TConfiguratorPtr LStore(TXMLConfigurator::CreateForModule("config", ',', LFolder.File("app")));
        LStore->WriteString("RoundTrip", "Value", "a < b & c");
        LWritten = LStore->GetConfigurationText();
      }
      {
        TConfiguratorPtr LStore(TXMLConfigurator::CreateForModule("config", ',', LFolder.File("app")));
        LReopened = LStore->GetConfigurationText();
        LValue = LStore->ReadString("RoundTrip", "Value", "missing");
      }
      const size_t LDocumentType = LWritten.find("<!DOCTYPE");
      if (LDocumentType != std::string::npos && LWritten.find('[', LDocumentType) < LWritten.find('>', LDocumentType))
        ++LWithSubset;
      if (LReopened != LWritten)
        LFailed.push_back(LWhat + ": reopened as another text:\n" + LWritten + "\n---\n" + LReopened);
      else if (LValue != "a < b & c")
        LFailed.push_back(LWhat + ": the value reads back as " + LValue);
      else if (IndentXMLText(LWritten) != LWritten)
        LFailed.push_back(LWhat + ": re-indenting changes the text:\n" + LWritten);
    } catch (const EBaseError& E) {
      LFailed.push_back(LWhat + ": " + E.ClassName() + ": " + E.Message());
    }
  }
  ReportEach(LFailed, "well-formed documents do not survive a write and a reopen");
  EXPECT_GT(LWithSubset, 0) << "no document with an internal subset among " << LDocuments;
  std::cout << "well-formed documents written and reopened: " << LDocuments << ", with an internal subset "
            << LWithSubset << std::endl;
}

}  // namespace
