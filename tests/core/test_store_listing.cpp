// The store core's listing, deleting, testing, 64-bit, string-list, observer and scope operations
// against a recording back-end: the forms, the checks, the events and what handlers change, the
// wrapping of failures, and a back-end that lacks the slots.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RaisedErrors.h"
#include "RecordingConfigurator.h"

namespace {

using TJournal = TRecordingConfigurator::TJournal;
using TNames = std::vector<std::string>;

// The recording back-end with the slots of the added operations. DoHasValue answers from the
// arranged result: "" or "missing" for a missing value, any other text for the stored text
// ("=" stands for an empty one). The listings answer the arranged result split at "|".
class TFullRecordingConfigurator : public TRecordingConfigurator {
public:
  // The constructor is protected, so tests obtain the back-end here. The new object goes straight
  // into a TConfiguratorPtr before Initialize receives it, so it has an owner from the moment it
  // exists.
  static TConfiguratorPtr Make() { return Initialize(TConfiguratorPtr(new TFullRecordingConfigurator)); }
  const char* ClassName() const noexcept override { return "TFullRecordingConfigurator"; }

protected:
  TFullRecordingConfigurator() : TRecordingConfigurator("config", ',', "/opt/app/Demo.exe") {}

  TNames DoReadSectionNames(TSectionList& P, const std::string& S) override {
    return Split(Record("DoReadSectionNames", P, {S}));
  }
  TNames DoReadValueNames(TSectionList& P, const std::string& S) override {
    return Split(Record("DoReadValueNames", P, {S}));
  }
  // The third journal argument tells whether the caller asked for the text, which lets the cases
  // below distinguish a mere test ("no text") from a read ("text"). AText may be null and is left
  // untouched when the value is missing. An arranged "42" gives true and "42", "=" gives true and
  // an empty text, and a result nobody arranged counts as missing if it comes back empty. The
  // literal texts "missing" and "=" therefore cannot be played back as stored values.
  bool DoHasValue(TSectionList& P, const std::string& S, const std::string& V, std::string* AText) override {
    const std::string LResult = Record("DoHasValue", P, {S, V, AText != nullptr ? "text" : "no text"});
    if (LResult.empty() || LResult == "missing") return false;
    if (AText != nullptr) *AText = LResult == "=" ? std::string() : LResult;
    return true;
  }
  void DoDeleteValue(TSectionList& P, const std::string& S, const std::string& V, TPrune APrune) override {
    Record("DoDeleteValue", P, {S, V, APrune == TPrune::EmptySections ? "prune" : "keep"});
  }
  void DoDeleteSectionTree(TSectionList& P, const std::string& S) override { Record("DoDeleteSectionTree", P, {S}); }
  // The items are recorded behind the section name as further arguments, so {"x", "y z"} under
  // my_list shows as my_list,x,y z. An empty list leaves just the section name, and an item
  // containing a comma would look like two in the journal.
  void DoWriteStringList(TSectionList& P, const std::string& S, const TNames& AItems) override {
    std::vector<std::string> LArgs{S};
    LArgs.insert(LArgs.end(), AItems.begin(), AItems.end());
    Record("DoWriteStringList", P, LArgs);
  }
  TNames DoReadStringList(TSectionList& P, const std::string& S) override {
    return Split(Record("DoReadStringList", P, {S}));
  }

  // An empty text has to return early, because the last push_back runs unconditionally and would
  // otherwise turn "no names" into one empty name. Empty parts elsewhere are kept: "a|" gives "a"
  // and "".
  static TNames Split(const std::string& AText) {
    TNames LNames;
    if (AText.empty()) return LNames;
    size_t LStart = 0;
    // LStart is the beginning of the part not yet taken. For "B|A|B" the bars at 1 and 3 yield "B"
    // and "A" and move LStart to 2 and then 4; the search then fails and the remainder from 4, the
    // last "B", is added after the loop.
    for (size_t LBar; (LBar = AText.find('|', LStart)) != std::string::npos; LStart = LBar + 1)
      LNames.push_back(AText.substr(LStart, LBar - LStart));
    LNames.push_back(AText.substr(LStart));
    return LNames;
  }
};

// Writes a path the way the expected texts spell it: {"a", "b"} becomes [a|b] and an empty list
// becomes []. A list holding one empty name also comes out as [], so the two cannot be told apart
// in a comparison.
std::string ListText(const TSectionList& A) {
  std::string L = "[";
  for (size_t I = 0; I < A.size(); ++I) L += (I ? "|" : "") + A[I];
  return L + "]";
}

// The switch has no default label, so a compiler that checks switches over enums can point out a
// kind added later. Until such a kind has its own case it shows as "?" and fails the comparison
// with the expected text.
const char* KindText(TChangeKind AKind) {
  switch (AKind) {
    case TChangeKind::Written:
      return "written";
    case TChangeKind::DeletedValue:
      return "deleted value";
    case TChangeKind::DeletedSection:
      return "deleted section";
  }
  return "?";
}

using TestSupport::MessageOf;
using TestSupport::Wrapped;

class ListingTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The journal is a static member shared by every recording back-end, so calls, arranged
    // results and the OnSlot hook would carry over from one test to the next. Replacing it whole
    // clears all of them.
    TRecordingConfigurator::Journal = TJournal();
    FStore = TFullRecordingConfigurator::Make();
  }
  TConfigurator& Store() { return *FStore; }
  std::vector<std::string>& Calls() { return TRecordingConfigurator::Journal.Calls; }
  std::map<std::string, std::string>& Results() { return TRecordingConfigurator::Journal.Results; }

  // Hooks the added events and the string events (which the 64-bit operations fire), so that
  // Log() lists them among the slot calls in the order they came.
  void RecordEvents() {
    TConfigurator& S = Store();
    // Builds a handler for the events that pass a path, a section name and a value name. The
    // returned lambda copies the AName pointer, which stays valid because it is given string
    // literals, and it keeps the fixture's this, so the store must not fire events after the
    // fixture is gone.
    auto LValue = [this](const char* AName) {
      return [this, AName](TConfigurator&, TSectionList& P, std::string& N, std::string& V) {
        Calls().push_back(std::string(AName) + "(" + ListText(P) + "," + N + "," + V + ")");
      };
    };
    auto LSection = [this](const char* AName) {
      return [this, AName](TConfigurator&, TSectionList& P, std::string& N) {
        Calls().push_back(std::string(AName) + "(" + ListText(P) + "," + N + ")");
      };
    };
    S.OnBeforeDeleteValue = LValue("OnBeforeDeleteValue");
    S.OnBeforeHasValue = LValue("OnBeforeHasValue");
    S.OnBeforeDeleteSection = LSection("OnBeforeDeleteSection");
    S.OnBeforeReadNames = LSection("OnBeforeReadNames");
    S.OnBeforeAddSection = LSection("OnBeforeAddSection");
    S.OnBeforeHasSection = LSection("OnBeforeHasSection");
    S.OnBeforeWriteString = [this](TConfigurator&, TSectionList& P, std::string& N, std::string& V, std::string& A) {
      Calls().push_back("OnBeforeWriteString(" + ListText(P) + "," + N + "," + V + "," + A + ")");
    };
    S.OnBeforeReadString = [this](TConfigurator&, TSectionList& P, std::string& N, std::string& V, std::string& D) {
      Calls().push_back("OnBeforeReadString(" + ListText(P) + "," + N + "," + V + "," + D + ")");
    };
    // This event carries no path or names, so its journal line holds just the text that was read
    // and the default, as in OnAfterReadString(-9000000000,5).
    S.OnAfterReadString = [this](TConfigurator&, std::string& R, std::string D) {
      Calls().push_back("OnAfterReadString(" + R + "," + D + ")");
    };
    // Changes go into the same list as the slot calls. That is what lets a test see that a report
    // follows its slot, since the position in the list is the order in time.
    S.OnAfterChange = [this](TConfigurator&, const TConfiguratorChange& C) {
      Calls().push_back("OnAfterChange(" + ListText(C.Path) + "," + C.ValueName + "," + KindText(C.Kind) + ")");
    };
  }

  TConfiguratorPtr FStore;
};

// ---------------------------------------------------------------------------------------------
// Forms, normalisation and event order

struct TOperationCase {
  const char* Name;
  std::function<void(TConfigurator&)> Call;
  std::vector<std::string> Expected;
};

TEST_F(ListingTest, EachOperationFiresItsEventThenItsSlotWithNormalisedNamesAndReportsChanges) {
  Results()["DoHasValue"] = "42";
  // The number lies below the 32-bit minimum of -2147483648, so it is a text that only the 64-bit
  // read can hold as an integer.
  Results()["DoReadString"] = "-9000000000";
  // In the expected reports the section is appended to its parents: path [a|b] and section S
  // become [a|b|S]. A deleted section leaves the value name empty, which is the gap between the
  // two commas. Reads and tests end without an OnAfterChange line, since they change nothing.
  const TOperationCase LCases[] = {
      {"top-level listing",
       [](TConfigurator& S) { S.ReadSectionNames(); },
       {"OnBeforeReadNames([],)", "DoReadSectionNames([],)"}},
      {"section listing, plain",
       [](TConfigurator& S) { S.ReadSectionNames("my sec"); },
       {"OnBeforeReadNames([],my_sec)", "DoReadSectionNames([],my_sec)"}},
      {"section listing, path",
       [](TConfigurator& S) { S.ReadSectionNames("a, \"b c\"", "S"); },
       {"OnBeforeReadNames([a|b_c],S)", "DoReadSectionNames([a|b_c],S)"}},
      {"value listing, braced",
       [](TConfigurator& S) {
         // Two rules meet in this path. The space in "a b" becomes an underscore, while the line
         // break in "c\nd" separates two sections, so two given names arrive as the three parts
         // [a_b|c|d].
         S.ReadValueNames({"a b", "c\nd"}, "S");
       },
       {"OnBeforeReadNames([a_b|c|d],S)", "DoReadValueNames([a_b|c|d],S)"}},
      {"value listing, const list",
       [](TConfigurator& S) { S.ReadValueNames(TSectionList{"p"}, "s t"); },
       {"OnBeforeReadNames([p],s_t)", "DoReadValueNames([p],s_t)"}},
      {"top-level HasSection",
       [](TConfigurator& S) { S.HasSection("my sec"); },
       {"OnBeforeHasSection([],my_sec)", "DoHasSection([],my_sec)"}},
      {"HasSection with a path",
       [](TConfigurator& S) { S.HasSection("a,b", "c"); },
       {"OnBeforeHasSection([a|b],c)", "DoHasSection([a|b],c)"}},
      {"HasValue",
       [](TConfigurator& S) { S.HasValue("a", "my sec", "my value"); },
       {"OnBeforeHasValue([a],my_sec,my_value)", "DoHasValue([a],my_sec,my_value,no text)"}},
      {"TryReadInteger",
       [](TConfigurator& S) { S.TryReadInteger({"a"}, "S", "V"); },
       {"OnBeforeHasValue([a],S,V)", "DoHasValue([a],S,V,text)"}},
      {"DeleteValue keeps sections by default",
       [](TConfigurator& S) { S.DeleteValue("S", "my value"); },
       {"OnBeforeDeleteValue([],S,my_value)", "DoDeleteValue([],S,my_value,keep)",
        "OnAfterChange([S],my_value,deleted value)"}},
      {"DeleteValue with pruning",
       [](TConfigurator& S) { S.DeleteValue("a,b", "S", "V", TPrune::EmptySections); },
       {"OnBeforeDeleteValue([a|b],S,V)", "DoDeleteValue([a|b],S,V,prune)", "OnAfterChange([a|b|S],V,deleted value)"}},
      {"DeleteSection",
       [](TConfigurator& S) { S.DeleteSection({"x y"}, "S"); },
       {"OnBeforeDeleteSection([x_y],S)", "DoDeleteSectionTree([x_y],S)", "OnAfterChange([x_y|S],,deleted section)"}},
      {"a classic write reports its change after the slot",
       [](TConfigurator& S) { S.WriteString("my sec", "V", "t"); },
       {"OnBeforeWriteString([],my_sec,V,t)", "DoWriteString([],my_sec,V,t)", "OnAfterChange([my_sec],V,written)"}},
      {"WriteInt64 is a string write of its text",
       [](TConfigurator& S) { S.WriteInt64("S", "V", INT64_MIN); },
       {"OnBeforeWriteString([],S,V,-9223372036854775808)", "DoWriteString([],S,V,-9223372036854775808)",
        "OnAfterChange([S],V,written)"}},
      {"ReadInt64 is a string read of its text",
       [](TConfigurator& S) { S.ReadInt64("S", "V", int64_t{5}); },
       {"OnBeforeReadString([],S,V,5)", "DoReadString([],S,V,5)", "OnAfterReadString(-9000000000,5)"}},
      {"WriteStringList",
       [](TConfigurator& S) {
         // The list's own name is treated as a section and normalised to my_list, but the items
         // are data and keep their spaces, as "y z" shows. The change therefore reports the path
         // [a|my_list] with an empty value name.
         S.WriteStringList("a", "my list", {"x", "y z"});
       },
       {"DoWriteStringList([a],my_list,x,y z)", "OnAfterChange([a|my_list],,written)"}},
      {"ReadStringList", [](TConfigurator& S) { S.ReadStringList({"a"}, "L"); }, {"DoReadStringList([a],L)"}},
  };
  RecordEvents();
  for (const TOperationCase& C : LCases) {
    // The handlers stay installed for the whole table, so the journal is emptied before each case
    // to compare only what that case caused. EXPECT rather than ASSERT lets the remaining rows run
    // after a mismatch.
    Calls().clear();
    C.Call(Store());
    EXPECT_EQ(Calls(), C.Expected) << C.Name;
  }
}

TEST_F(ListingTest, HandlersChangeWhatTheSlotWorksOnAndTheChangeReports) {
  std::vector<std::string> LChanges;
  Store().OnAfterChange = [&](TConfigurator&, const TConfiguratorChange& C) {
    LChanges.push_back(ListText(C.Path) + "," + C.ValueName);
  };
  Store().OnBeforeDeleteValue = [](TConfigurator&, TSectionList& P, std::string& S, std::string& V) {
    P = {"moved"};
    S = "Other";
    V = "Renamed";
  };
  // Starting from [a] and S, this handler leaves [a|deeper] and S2. The slot must receive exactly
  // that pair, and the change must report the joined path [a|deeper|S2].
  Store().OnBeforeDeleteSection = [](TConfigurator&, TSectionList& P, std::string& S) {
    P.push_back("deeper");
    S += "2";
  };
  Store().OnBeforeReadNames = [](TConfigurator&, TSectionList& P, std::string& S) {
    P.clear();
    S = "Elsewhere";
  };
  // Only the value name is replaced here, so the slot still gets the caller's path and section:
  // DoHasValue([a],S,Legacy,text).
  Store().OnBeforeHasValue = [](TConfigurator&, TSectionList&, std::string&, std::string& V) { V = "Legacy"; };
  // The same list is passed to several calls on purpose. If the first delete let its handler write
  // through to the caller, the list would become [moved] and the second delete would start from
  // the wrong path.
  TSectionList LCaller{"a"};
  Store().DeleteValue(LCaller, "S", "V");
  Store().DeleteSection(LCaller, "S");
  Store().ReadSectionNames(LCaller, "S");
  Store().ReadValueNames("S");
  Store().TryReadString(LCaller, "S", "V");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"DoDeleteValue([moved],Other,Renamed,keep)",
                                               "DoDeleteSectionTree([a|deeper],S2)", "DoReadSectionNames([],Elsewhere)",
                                               "DoReadValueNames([],Elsewhere)", "DoHasValue([a],S,Legacy,text)"}));
  EXPECT_EQ(LChanges, (std::vector<std::string>{"[moved|Other],Renamed", "[a|deeper|S2],"}));
  EXPECT_EQ(LCaller, TSectionList{"a"}) << "the handlers work on the operation's copy";
}

TEST_F(ListingTest, AChangeReportsThePathThatTheSlotWasGivenWhateverTheSlotDoesWithIt) {
  std::vector<std::string> LChanges;
  Store().OnAfterChange = [&](TConfigurator&, const TConfiguratorChange& C) { LChanges.push_back(ListText(C.Path)); };
  // The slot receives its path by reference and this hook appends to it on each slot call. The
  // reports must still say [a|S], so the path to report has to be fixed before the slot runs.
  TRecordingConfigurator::Journal.OnSlot = [](const std::string&, TSectionList& P) { P.push_back("slot's own"); };
  // The calls mix a classic write, a 64-bit write that goes through the string slot, both
  // deletions and a string list write, so the rule is checked on each of these routes. Five calls
  // must give five equal reports.
  Store().WriteInteger({"a"}, "S", "V", 1);
  Store().WriteInt64({"a"}, "S", "V", 1);
  Store().DeleteValue({"a"}, "S", "V");
  Store().DeleteSection({"a"}, "S");
  Store().WriteStringList({"a"}, "S", {});
  EXPECT_EQ(LChanges, std::vector<std::string>(5, "[a|S]"));
}

// A repeated name is dropped at its later places and the first occurrence keeps its position:
// B|A|B|C|A gives B, A, C, not a sorted list. Names that differ in case count as different, so
// x|X|x gives x and X.
TEST_F(ListingTest, ListingsComeOnceEachInTheSlotsOrder) {
  Results()["DoReadSectionNames"] = "B|A|B|C|A";
  Results()["DoReadValueNames"] = "x|X|x";
  EXPECT_EQ(Store().ReadSectionNames(), (TNames{"B", "A", "C"}));
  EXPECT_EQ(Store().ReadValueNames("S"), (TNames{"x", "X"})) << "letter case is the back-end's to fold";
}

TEST_F(ListingTest, BlankNamesAreRefusedUnwrappedBeforeAnythingHappens) {
  RecordEvents();
  for (const std::string LBlank : {"", " ", "\t\r\n"}) {
    // The parent's name contains a space so that normalising the caller's list in place would show
    // up as "my_parent" in the comparison after the calls.
    TSectionList LList{"my parent"};
    // The table is rebuilt for each blank text because its lambdas refer to LList and LBlank,
    // which live for one round of the loop. The row with both names blank shows that the section
    // name is checked before the value name.
    const std::pair<std::function<void()>, const char*> LCases[] = {
        {[&] { Store().ReadSectionNames(LList, LBlank); }, "Section name cannot be blank."},
        {[&] { Store().ReadValueNames(LList, LBlank); }, "Section name cannot be blank."},
        {[&] { Store().DeleteSection(LList, LBlank); }, "Section name cannot be blank."},
        {[&] { Store().HasSection(LBlank); }, "Section name cannot be blank."},
        {[&] { Store().HasValue(LList, LBlank, "V"); }, "You must provide a section name."},
        {[&] { Store().HasValue(LList, "S", LBlank); }, "You must provide a value name."},
        {[&] { Store().DeleteValue(LList, "S", LBlank); }, "You must provide a value name."},
        {[&] { Store().TryReadReal(LList, LBlank, LBlank); }, "You must provide a section name."},
        {[&] { Store().WriteInt64(LList, "S", LBlank, 1); }, "You must provide a value name."},
        {[&] { Store().ReadInt64(LList, LBlank, "V", 1); }, "You must provide a section name."},
        {[&] { Store().WriteStringList(LList, LBlank, {"a"}); }, "You must provide a section name."},
        {[&] { Store().ReadStringList(LList, LBlank); }, "You must provide a section name."},
    };
    // The whole message is compared, so a wrapping head in front of it would fail the case. The
    // length (0, 1 or 3) is printed because the blank text itself would be invisible in the
    // output.
    for (const auto& [LCall, LMessage] : LCases) EXPECT_EQ(MessageOf(LCall), LMessage) << LBlank.size();
    EXPECT_EQ(LList, TSectionList{"my parent"});
  }
  // Checked once after all rounds: neither an event nor a slot may have run for any refused call,
  // so the name checks must come before the handlers.
  EXPECT_TRUE(Calls().empty());
}

// ---------------------------------------------------------------------------------------------
// Wrapping

TEST_F(ListingTest, FailuresOfSlotsAndHandlersAreWrappedWithTheOperationsHead) {
  // A result starting with "throw:" makes the recording slot fail with the text behind the colon,
  // here as an ETestStorageError saying "disk gone".
  for (const char* LSlot :
       {"DoReadSectionNames", "DoReadValueNames", "DoHasValue", "DoDeleteValue", "DoDeleteSectionTree",
        "DoWriteStringList", "DoReadStringList", "DoWriteString", "DoReadString"})
    Results()[LSlot] = "throw:disk gone";
  // The heads quote the section as the caller wrote it, "a b" and not "a_b", and leave out its
  // parents, as the row with parent "p" shows. The four TryRead calls all fail in DoHasValue, yet
  // each must name its own kind of value.
  const std::pair<std::function<void()>, std::string> LCases[] = {
      {[&] { Store().ReadSectionNames(); }, "While trying to read the section names of [] this happened:"},
      {[&] { Store().ReadSectionNames("a b"); }, "While trying to read the section names of [a b] this happened:"},
      {[&] { Store().ReadValueNames("p", "a b"); }, "While trying to read the value names of [a b] this happened:"},
      {[&] { Store().DeleteSection("a b"); }, "While trying to delete the section [a b] this happened:"},
      {[&] { Store().HasValue("S", "V"); }, "While trying to check the value the following happened:"},
      {[&] { Store().DeleteValue("S", "V"); }, "While trying to delete the value the following happened:"},
      {[&] { Store().TryReadString("S", "V"); }, "While trying to read the string value the following happened:"},
      {[&] { Store().TryReadInteger("S", "V"); }, "While trying to read the integer value the following happened:"},
      {[&] { Store().TryReadBoolean("S", "V"); }, "While trying to read the boolean value the following happened:"},
      {[&] { Store().TryReadReal("S", "V"); }, "While trying to read the real value the following happened:"},
      {[&] { Store().WriteInt64("S", "V", 1); },
       "While trying to write the 64-bit integer value the following happened:"},
      {[&] { Store().ReadInt64("S", "V", 1); },
       "While trying to read the 64-bit integer value the following happened:"},
      {[&] { Store().WriteStringList("S", {}); }, "While trying to write the string list the following happened:"},
      {[&] { Store().ReadStringList("S"); }, "While trying to read the string list the following happened:"},
  };
  for (const auto& [LCall, LHead] : LCases)
    EXPECT_EQ(MessageOf(LCall), Wrapped(LHead, "ETestStorageError", "disk gone"));

  // The arranged failures are removed first, so the exception can come only from the handler. It
  // must be wrapped with the same head as a slot failure, with its own type and message kept
  // inside.
  Results().clear();
  Store().OnBeforeHasValue = [](TConfigurator&, TSectionList&, std::string&, std::string&) {
    throw std::out_of_range("no such thing");
  };
  EXPECT_EQ(MessageOf([&] { Store().HasValue("S", "V"); }),
            Wrapped("While trying to check the value the following happened:", "std::out_of_range", "no such thing"));
}

TEST_F(ListingTest, AFailedChangeReportsNothing) {
  int LReports = 0;
  Store().OnAfterChange = [&](TConfigurator&, const TConfiguratorChange&) { ++LReports; };
  // The subscription needs a named variable because its destructor ends it. A discarded return
  // value would unsubscribe at once, and the count of zero would then prove nothing about
  // subscribers.
  const TSubscription LSubscription =
      Store().Subscribe([&](TConfigurator&, const TConfiguratorChange&) { ++LReports; });
  Results()["DoDeleteValue"] = "throw:x";
  Results()["DoDeleteSectionTree"] = "throw:x";
  Results()["DoWriteStringList"] = "throw:x";
  // A classic write is included beside the added operations, so the rule that a failed slot
  // reports no change is checked for both. Handler and subscriber share one counter, which must
  // stay at zero.
  Results()["DoWriteInteger"] = "throw:x";
  EXPECT_THROW(Store().DeleteValue("S", "V"), EConfiguratorException);
  EXPECT_THROW(Store().DeleteSection("S"), EConfiguratorException);
  EXPECT_THROW(Store().WriteStringList("S", {"a"}), EConfiguratorException);
  EXPECT_THROW(Store().WriteInteger("S", "V", 1), EConfiguratorException);
  EXPECT_EQ(LReports, 0);
}

// ---------------------------------------------------------------------------------------------
// A back-end written without the added slots

TEST(ClassicBackEnd, TheAddedOperationsSayClearlyThatItLacksThemAndEverythingElseWorks) {
  // This test does not use the fixture, so it has to reset the shared journal itself before it
  // creates a store.
  TRecordingConfigurator::Journal = TJournal();
  const TConfiguratorPtr LStore = TRecordingConfigurator::CreateFor("/opt/app/Demo.exe");
  TConfigurator& S = *LStore;
  // The TryReadBoolean row names "Testing for a value" as the lacking ability, because reads
  // without a default go through DoHasValue and not through a slot per kind.
  const std::pair<std::function<void()>, std::string> LCases[] = {
      {[&] { S.ReadSectionNames(); },
       Wrapped("While trying to read the section names of [] this happened:", "EConfiguratorException",
               "Listing sections is not supported by TRecordingConfigurator.")},
      {[&] { S.ReadValueNames("S"); },
       Wrapped("While trying to read the value names of [S] this happened:", "EConfiguratorException",
               "Listing values is not supported by TRecordingConfigurator.")},
      {[&] { S.HasValue("S", "V"); },
       Wrapped("While trying to check the value the following happened:", "EConfiguratorException",
               "Testing for a value is not supported by TRecordingConfigurator.")},
      {[&] { S.TryReadBoolean("S", "V"); },
       Wrapped("While trying to read the boolean value the following happened:", "EConfiguratorException",
               "Testing for a value is not supported by TRecordingConfigurator.")},
      {[&] { S.DeleteValue("S", "V"); },
       Wrapped("While trying to delete the value the following happened:", "EConfiguratorException",
               "Deleting a value is not supported by TRecordingConfigurator.")},
      {[&] { S.WriteStringList("S", {"a"}); },
       Wrapped("While trying to write the string list the following happened:", "EConfiguratorException",
               "Writing a string list is not supported by TRecordingConfigurator.")},
      {[&] { S.ReadStringList("S"); },
       Wrapped("While trying to read the string list the following happened:", "EConfiguratorException",
               "Reading a string list is not supported by TRecordingConfigurator.")},
  };
  for (const auto& [LCall, LMessage] : LCases) EXPECT_EQ(MessageOf(LCall), LMessage);
  // What the classic slots can do still works: a section is deleted through DoDeleteSection, and
  // the 64-bit values through the string slots.
  S.DeleteSection({"p"}, "S");
  // The 1 must be an int64_t, since shifting a 32-bit int by 40 is undefined. The result,
  // 1099511627776, does not fit in 32 bits, so it would not survive a detour through an integer
  // slot of that width.
  S.WriteInt64("S", "V", int64_t{1} << 40);
  // The dollar sign marks hexadecimal, and the sixteen digits spell the largest signed 64-bit
  // number.
  TRecordingConfigurator::Journal.Results["DoReadString"] = "$7FFFFFFFFFFFFFFF";
  EXPECT_EQ(S.ReadInt64("S", "V", 0), INT64_MAX);
  // The journal holds just these three calls, which also shows that the unsupported operations
  // above failed without reaching any recorded slot.
  EXPECT_EQ(TRecordingConfigurator::Journal.Calls,
            (std::vector<std::string>{"DoDeleteSection([p],S)", "DoWriteString([],S,V,1099511627776)",
                                      "DoReadString([],S,V,0)"}));
}

// ---------------------------------------------------------------------------------------------
// Reads without a default

TEST_F(ListingTest, TryReadsGiveNothingForAMissingValueOrATextOfAnotherKind) {
  // Each row pairs one stored text with what the four typed reads should make of it. An empty
  // optional stands for "nothing", whether the value is missing or its text is of another kind.
  struct TCase {
    const char* Stored;  // as DoHasValue answers: "missing", "=" for an empty text
    std::optional<std::string> String;
    std::optional<int32_t> Integer;
    std::optional<double> Real;
    std::optional<bool> Boolean;
  };
  // The kinds are judged separately. "$10" is the integer 16 but neither a real nor a boolean, and
  // "0.0" is no integer yet reads as false. 2147483648 is one above the 32-bit maximum, so the
  // integer read gives nothing, while the real read holds it and the boolean read gives true for a
  // nonzero number.
  const TCase LCases[] = {
      {"missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"=", "", std::nullopt, std::nullopt, std::nullopt},
      {"0", "0", 0, 0.0, false},
      {"1", "1", 1, 1.0, true},
      {"-7", "-7", -7, -7.0, true},
      {"$10", "$10", 16, std::nullopt, std::nullopt},
      {"2.5", "2.5", std::nullopt, 2.5, true},
      {"0.0", "0.0", std::nullopt, 0.0, false},
      {"true", "true", std::nullopt, std::nullopt, true},
      {"FALSE", "FALSE", std::nullopt, std::nullopt, false},
      {"yes", "yes", std::nullopt, std::nullopt, std::nullopt},
      {"2147483648", "2147483648", std::nullopt, 2147483648.0, true},
      {"  ", "  ", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const TCase& C : LCases) {
    Results()["DoHasValue"] = C.Stored;
    EXPECT_EQ(Store().TryReadString("S", "V"), C.String) << C.Stored;
    EXPECT_EQ(Store().TryReadInteger("S", "V"), C.Integer) << C.Stored;
    EXPECT_EQ(Store().TryReadReal("S", "V"), C.Real) << C.Stored;
    EXPECT_EQ(Store().TryReadBoolean("S", "V"), C.Boolean) << C.Stored;
    // The String column doubles as the existence column: any stored text can be read as a string,
    // even an empty or blank one, so it is empty only for "missing".
    EXPECT_EQ(Store().HasValue("S", "V"), C.String.has_value()) << C.Stored;
  }
}

TEST_F(ListingTest, ReadInt64GivesItsDefaultForATextThatIsNoneAndFollowsHandlers) {
  // The default is -1. The first two texts are the exact limits and must be read;
  // 9223372036854775808 is one too large and gives the default. "x10" is hexadecimal 16, and "12a"
  // falls back as a whole instead of being read as 12.
  const std::pair<const char*, int64_t> LCases[] = {
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", -1},
      {"$FFFFFFFFFFFFFFFF", -1},
      {"x10", 16},
      {"12a", -1},
      {"", -1},
  };
  for (const auto& [LText, LExpected] : LCases) {
    Results()["DoReadString"] = LText;
    EXPECT_EQ(Store().ReadInt64("S", "V", int64_t{-1}), LExpected) << LText;
  }
  // The default as a handler set it, and the value as the after-read handler left it.
  Results()["DoReadString"] = "bad";
  // "bad" is no number, so the result is the default, and that is the handler's 77 and not the
  // caller's 1. The default travels through the event as text and is turned into a number
  // afterwards.
  Store().OnBeforeReadString = [](TConfigurator&, TSectionList&, std::string&, std::string&, std::string& D) {
    D = "77";
  };
  EXPECT_EQ(Store().ReadInt64("S", "V", 1), 77);
  // The before-read handler is still installed, so without this one the result would again be 77.
  // Getting -5 shows that the text is converted after this event and not before it.
  Store().OnAfterReadString = [](TConfigurator&, std::string& R, std::string) { R = "-5"; };
  EXPECT_EQ(Store().ReadInt64("S", "V", 1), -5);
}

// ---------------------------------------------------------------------------------------------
// Observers

TEST_F(ListingTest, SubscribersSeeEveryChangeInOrderUntilTheirSubscriptionEnds) {
  std::vector<std::string> LSeen;
  // Makes observers that write into one shared list under their own name, so the list shows who
  // was called and in what order. The same lambda serves both the OnAfterChange handler and the
  // subscribers.
  auto LObserver = [&](const char* AName) {
    return [&LSeen, AName](TConfigurator&, const TConfiguratorChange& C) {
      LSeen.push_back(std::string(AName) + ListText(C.Path) + C.ValueName);
    };
  };
  Store().OnAfterChange = LObserver("slot");
  TSubscription LFirst = Store().Subscribe(LObserver("first"));
  TSubscription LSecond = Store().Subscribe(LObserver("second"));
  EXPECT_TRUE(LFirst);
  Store().WriteBoolean("S", "V", true);
  // One change reaches the OnAfterChange handler first and then the subscribers in the order in
  // which they subscribed.
  EXPECT_EQ(LSeen, (std::vector<std::string>{"slot[S]V", "first[S]V", "second[S]V"}));

  LSeen.clear();
  // Moving hands the subscription over without ending it: LFirst becomes empty, but "first" still
  // hears of the deletion of V, in its old place before "second".
  TSubscription LMoved = std::move(LFirst);
  EXPECT_FALSE(LFirst);  // NOLINT(bugprone-use-after-move): a moved-from subscription is empty
  Store().DeleteValue("S", "V");
  // The two remaining subscriptions end in different ways, this one by Reset and the next by the
  // destructor of LGone at the closing brace. After that only the OnAfterChange handler sees the
  // deletion of W.
  LMoved.Reset();
  { const TSubscription LGone = std::move(LSecond); }
  Store().DeleteValue("S", "W");
  EXPECT_EQ(LSeen, (std::vector<std::string>{"slot[S]V", "first[S]V", "second[S]V", "slot[S]W"}));
  EXPECT_FALSE(Store().Subscribe(nullptr)) << "an empty handler subscribes nothing";
}

TEST_F(ListingTest, ASubscriptionMayOutliveItsStoreAndAFailingObserverFailsTheOperationAfterTheChange) {
  TSubscription LLate =
      Store().Subscribe([](TConfigurator&, const TConfiguratorChange&) { throw std::runtime_error("observer broke"); });
  EXPECT_EQ(
      MessageOf([&] { Store().WriteReal("S", "V", 0.5); }),
      Wrapped("While trying to write the real value the following happened:", "std::runtime_error", "observer broke"));
  // The slot ran before the observer threw, so the write has reached the back-end although the
  // caller gets an exception. An error from an operation therefore does not prove that nothing was
  // changed.
  EXPECT_EQ(Calls(), std::vector<std::string>{"DoWriteReal([],S,V,0.5)"});
  FStore.reset();
  LLate.Reset();  // the store is gone: nothing to end, nothing to crash
  EXPECT_FALSE(LLate);
}

TEST_F(ListingTest, AnObserverMayEndItsOwnSubscriptionWhileItRuns) {
  int LCalls = 0;
  // Declared before the subscription is made so that the handler can refer to it. The handler ends
  // the subscription during its own call, so the store must cope with its observers changing while
  // it notifies them. Reset is the handler's last statement, which means no capture is used after
  // it. The second write must leave the count at 1.
  TSubscription LSelf;
  LSelf = Store().Subscribe([&](TConfigurator&, const TConfiguratorChange&) {
    ++LCalls;
    LSelf.Reset();
  });
  Store().WriteString("S", "V", "a");
  Store().WriteString("S", "V", "b");
  EXPECT_EQ(LCalls, 1);
}

// ---------------------------------------------------------------------------------------------
// Scopes

TEST_F(ListingTest, AScopesCallsAreTheListFormsWithItsParentsAndName) {
  RecordEvents();
  const TConfiguratorSection LGrid = Store().Section({"Main Form", "Grid"}, "Columns");
  // This and LDirect must match call for call and in the same order, because their journals are
  // compared as a whole. A call added to one needs its counterpart in the other.
  auto LScoped = [&] {
    LGrid.WriteInteger("Col0", 64);
    LGrid.ReadValueNames();
    LGrid.ReadSectionNames();
    LGrid.HasValue("Col0");
    LGrid.DeleteValue("Col1", TPrune::EmptySections);
    // A nested scope takes the full path of its outer scope as its parents, so this equals
    // deleting "Sub Part" under Main Form, Grid and Columns.
    LGrid.Section("Sub Part").Delete();
    LGrid.WriteStringList("Recent", {"f"});
  };
  auto LDirect = [&] {
    const TSectionList LParents{"Main Form", "Grid"};
    Store().WriteInteger(LParents, "Columns", "Col0", 64);
    Store().ReadValueNames(LParents, "Columns");
    Store().ReadSectionNames(LParents, "Columns");
    Store().HasValue(LParents, "Columns", "Col0");
    Store().DeleteValue(LParents, "Columns", "Col1", TPrune::EmptySections);
    Store().DeleteSection({"Main Form", "Grid", "Columns"}, "Sub Part");
    Store().WriteStringList({"Main Form", "Grid", "Columns"}, "Recent", {"f"});
  };
  LDirect();
  // A copy is needed here, since Calls() returns a reference to the journal and the next statement
  // empties it.
  const std::vector<std::string> LExpected = Calls();
  Calls().clear();
  LScoped();
  EXPECT_EQ(Calls(), LExpected);
  // The space in "Main Form" is still there after the calls above, so a scope stores the names
  // unchanged and they are normalised for each operation instead.
  EXPECT_EQ(LGrid.ParentSections(), (TSectionList{"Main Form", "Grid"})) << "a scope keeps its names as given";
  EXPECT_EQ(LGrid.Section("Sub").Path(), (TSectionList{"Main Form", "Grid", "Columns", "Sub"}));
  // The parents may also come as one comma-separated text, which is split and trimmed: "a, b" with
  // the name "c" gives the three-part path a, b, c.
  const TConfiguratorSection LFromPath = Store().Section("a, b", "c");
  EXPECT_EQ(LFromPath.Path(), (TSectionList{"a", "b", "c"}));
  EXPECT_EQ(Store().Section("top").Path(), TSectionList{"top"});
}

}  // namespace
