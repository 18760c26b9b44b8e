// What both back-ends promise alike for listing, testing, deleting, reads without a default,
// 64-bit values, string lists and change observers, on real files, with a reopen from the file
// after each change. Where the two formats answer differently, the case says so.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BackEnds.h"

namespace {

using namespace TestSupport;
using TNames = std::vector<std::string>;

// Fills a store with a flat section, an empty one and nested ones:
//   Flat: A, B           Empty: -           Outer: OwnValue
//   Outer/Inner: X       Outer/Second: Y    Outer/Inner/Deep: Z
//   P/Q/R: V (a chain whose only value is V)
void Fill(TConfigurator& AStore) {
  // The order of these writes is the order that the listings expect: Flat, Empty, Outer, P. A
  // section or value added here changes the expected names in the tables below.
  AStore.WriteString("Flat", "A", "1");
  AStore.WriteInteger("Flat", "B", 2);
  AStore.AddSection("Empty");
  AStore.WriteString({"Outer"}, "Inner", "X", "x");
  AStore.WriteString({"Outer"}, "Second", "Y", "y");
  AStore.WriteString({"Outer", "Inner"}, "Deep", "Z", "z");
  // Written after the sections inside Outer, so the store must put a value into a section that
  // already has nested ones without mixing the two.
  AStore.WriteString("Outer", "OwnValue", "o");
  AStore.WriteString({"P", "Q"}, "R", "V", "v");
}

// Each test starts with a filled store in a folder of its own. Tests work through Store() and call
// Reopen() to see what reached the file.
class ListingContract : public BackEndTest {
protected:
  void SetUp() override {
    FStore = Open();
    Fill(*FStore);
  }
  TConfigurator& Store() { return *FStore; }
  // The store of the next start of the program.
  void Reopen() {
    // The old store is destroyed first. Assigning directly would open the new one while the old
    // one still existed.
    FStore.reset();
    FStore = Open();
  }
  TConfiguratorPtr FStore;
};

struct TListing {
  const char* Name;
  std::function<TNames(TConfigurator&)> List;
  TNames Expected;
};

// A section can be given by name, by a list of parents and a name, or by a parent path whose parts
// are joined by the delimiter, as in "Outer,Missing". Only direct children count: Outer lists
// Inner and Second but not Deep.
const TListing Listings[] = {
    {"top level", [](TConfigurator& S) { return S.ReadSectionNames(); }, {"Flat", "Empty", "Outer", "P"}},
    {"under a flat section", [](TConfigurator& S) { return S.ReadSectionNames("Flat"); }, {}},
    {"under an empty section", [](TConfigurator& S) { return S.ReadSectionNames("Empty"); }, {}},
    {"under a missing section", [](TConfigurator& S) { return S.ReadSectionNames("Missing"); }, {}},
    {"under missing parents",
     [](TConfigurator& S) {
       // A place that does not exist lists as empty instead of raising an error, even when its
       // parents are missing too.
       return S.ReadSectionNames({"No", "Such"}, "Thing");
     },
     {}},
    {"under a nested section", [](TConfigurator& S) { return S.ReadSectionNames("Outer"); }, {"Inner", "Second"}},
    {"two levels down, list form", [](TConfigurator& S) { return S.ReadSectionNames({"Outer"}, "Inner"); }, {"Deep"}},
    {"two levels down, path form", [](TConfigurator& S) { return S.ReadSectionNames("Outer", "Inner"); }, {"Deep"}},
    {"values of a flat section", [](TConfigurator& S) { return S.ReadValueNames("Flat"); }, {"A", "B"}},
    {"values beside sections", [](TConfigurator& S) { return S.ReadValueNames("Outer"); }, {"OwnValue"}},
    {"values of a nested section", [](TConfigurator& S) { return S.ReadValueNames({"Outer"}, "Inner"); }, {"X"}},
    {"values of an empty section", [](TConfigurator& S) { return S.ReadValueNames("Empty"); }, {}},
    {"values of a missing section", [](TConfigurator& S) { return S.ReadValueNames("Outer,Missing", "S"); }, {}},
    {"values of an intermediate section", [](TConfigurator& S) { return S.ReadValueNames("P", "Q"); }, {}},
};

TEST_P(ListingContract, ListingsGiveTheDirectSectionsAndValuesInFileOrderAndChangeNothing) {
  const std::string LBefore = ReadFile(FileName());
  // The first pass asks the store that wrote the data, the second one a store that loaded it from
  // the file. The order and the names must agree in both.
  for (int LPass = 0; LPass < 2; ++LPass) {
    for (const TListing& C : Listings) EXPECT_EQ(C.List(Store()), C.Expected) << C.Name << ", pass " << LPass;
    Reopen();
  }
  EXPECT_EQ(ReadFile(FileName()), LBefore) << "listing creates nothing";
}

TEST_P(ListingContract, HasValueTellsValuesFromSectionsAndMissingPlaces) {
  const std::string LBefore = ReadFile(FileName());
  struct TCase {
    std::function<bool(TConfigurator&)> Test;
    bool Expected;
  };
  // Inner exists below Outer but is a section, so HasValue("Outer", "Inner") is false. A missing
  // parent also gives false and no error.
  const TCase LCases[] = {
      {[](TConfigurator& S) { return S.HasValue("Flat", "A"); }, true},
      {[](TConfigurator& S) { return S.HasValue("Flat", "Missing"); }, false},
      {[](TConfigurator& S) { return S.HasValue("Missing", "A"); }, false},
      {[](TConfigurator& S) { return S.HasValue("Outer", "Inner", "X"); }, true},
      {[](TConfigurator& S) {
         return S.HasValue({"Outer", "Inner"}, "Deep", "Z");
       },
       true},
      {[](TConfigurator& S) { return S.HasValue("Outer", "Inner"); }, false},
      {[](TConfigurator& S) { return S.HasValue({"No"}, "Such", "Value"); }, false},
      {[](TConfigurator& S) { return S.HasSection("Flat"); }, true},
      {[](TConfigurator& S) { return S.HasSection("Outer,Inner", "Deep"); }, true},
      {[](TConfigurator& S) { return S.HasSection("Outer", "Missing"); }, false},
  };
  // These cases have no names, so a failure shows the index of the case in the array.
  for (size_t I = 0; I < std::size(LCases); ++I) EXPECT_EQ(LCases[I].Test(Store()), LCases[I].Expected) << I;
  EXPECT_EQ(ReadFile(FileName()), LBefore) << "testing creates nothing";
}

// A deletion, then what the listings and reads show, in this store and after a reopen.
struct TDeletion {
  const char* Name;
  std::function<void(TConfigurator&)> Delete;
  std::function<TNames(TConfigurator&)> Look;
  TNames Expected;
};

// Pruning removes the section that lost its last value and goes on upwards while the parent is
// empty too. Deleting V under P/Q/R takes R, Q and P away; without TPrune::EmptySections all three
// stay, which is the default.
const TDeletion Deletions[] = {
    {"a value",
     [](TConfigurator& S) { S.DeleteValue("Flat", "A"); },
     [](TConfigurator& S) { return S.ReadValueNames("Flat"); },
     {"B"}},
    {"a value, whose section stays",
     [](TConfigurator& S) { S.DeleteValue({"Outer"}, "Second", "Y"); },
     [](TConfigurator& S) { return S.ReadSectionNames("Outer"); },
     {"Inner", "Second"}},
    {"a value, pruning its emptied section",
     [](TConfigurator& S) { S.DeleteValue({"Outer"}, "Second", "Y", TPrune::EmptySections); },
     [](TConfigurator& S) { return S.ReadSectionNames("Outer"); },
     {"Inner"}},
    {"a value, pruning up to the top",
     [](TConfigurator& S) { S.DeleteValue("P,Q", "R", "V", TPrune::EmptySections); },
     [](TConfigurator& S) { return S.ReadSectionNames(); },
     {"Flat", "Empty", "Outer"}},
    {"a value, keeping the empty chain",
     [](TConfigurator& S) { S.DeleteValue("P,Q", "R", "V"); },
     [](TConfigurator& S) { return S.ReadSectionNames("P", "Q"); },
     {"R"}},
    {"a value, pruning stops at a section with values",
     [](TConfigurator& S) {
       // Z was all that Deep held, so Deep goes. Inner still holds X, so pruning ends there.
       S.DeleteValue({"Outer", "Inner"}, "Deep", "Z", TPrune::EmptySections);
     },
     [](TConfigurator& S) {
       // Sections and values go into one list, with a prefix to tell them apart. The single entry
       // "value X" then proves both that Deep is gone and that X is still there.
       TNames L = S.ReadSectionNames({"Outer"}, "Inner");
       for (const std::string& N : S.ReadValueNames({"Outer"}, "Inner")) L.push_back("value " + N);
       return L;
     },
     {"value X"}},
    {"a nested section with all under it",
     [](TConfigurator& S) { S.DeleteSection("Outer"); },
     [](TConfigurator& S) {
       // Anything left below Outer would add an entry with a prefix, and a Z still reachable would
       // add another, so a deletion that only hid the top section would fail.
       TNames L = S.ReadSectionNames();
       for (const std::string& N : S.ReadSectionNames("Outer")) L.push_back("under " + N);
       if (S.HasValue({"Outer", "Inner"}, "Deep", "Z")) L.push_back("Z");
       return L;
     },
     {"Flat", "Empty", "P"}},
    {"a section two levels down",
     [](TConfigurator& S) { S.DeleteSection({"Outer"}, "Inner"); },
     [](TConfigurator& S) {
       TNames L = S.ReadSectionNames("Outer");
       // The marker always adds an entry, so the expected list shows that the value was really
       // looked for and not found.
       L.push_back(S.TryReadString({"Outer", "Inner"}, "Deep", "Z").value_or("gone"));
       return L;
     },
     {"Second", "gone"}},
    {"an empty section",
     [](TConfigurator& S) { S.DeleteSection("Empty"); },
     [](TConfigurator& S) { return S.ReadSectionNames(); },
     {"Flat", "Outer", "P"}},
};

TEST_P(ListingContract, DeletionsShowInTheStoreAndInTheFile) {
  for (const TDeletion& C : Deletions) {
    // Deletions alter the data, so each case builds its own. The store goes before its file is
    // removed, and the new one then starts without a file.
    FStore.reset();
    std::filesystem::remove(FileName());
    FStore = Open();
    Fill(Store());
    C.Delete(Store());
    EXPECT_EQ(C.Look(Store()), C.Expected) << C.Name;
    Reopen();
    EXPECT_EQ(C.Look(Store()), C.Expected) << C.Name << ", after a reopen";
  }
}

TEST_P(ListingContract, DeletingWhatIsNotThereLeavesTheFileAlone) {
  const std::string LBefore = ReadFile(FileName());
  Store().DeleteValue("Flat", "Missing");
  // Pruning with nothing deleted must not remove anything either: the section Empty would be a
  // candidate and has to survive.
  Store().DeleteValue("Missing", "A", TPrune::EmptySections);
  Store().DeleteValue({"No", "Such"}, "Section", "A");
  Store().DeleteSection("Missing");
  Store().DeleteSection({"No", "Such"}, "Section");
  Store().DeleteValue("Outer", "Inner") /* a section, not a value */;
  EXPECT_EQ(ReadFile(FileName()), LBefore);
  EXPECT_EQ(Store().ReadValueNames({"Outer"}, "Inner"), TNames{"X"});
}

TEST_P(ListingContract, AnEmptyValueAndAnEmptySectionAsEachFormatHoldsThem) {
  Store().WriteString("Flat", "Blank", "");
  Reopen();
  EXPECT_TRUE(Store().HasValue("Flat", "Blank"));
  // An optional that holds an empty text differs from no value: a key that is present but blank
  // must not be reported as missing.
  EXPECT_EQ(Store().TryReadString("Flat", "Blank"), std::optional<std::string>(""));
  EXPECT_EQ(Store().ReadValueNames("Flat"), (TNames{"A", "B", "Blank"}));
  // An XML element without content may be an empty section as well as an empty value: both
  // listings show it. The INI file tells a key from a header.
  EXPECT_EQ(Store().ReadSectionNames("Flat"), GetParam().EmptyValuesListAsSections ? TNames{"Blank"} : TNames{});
  // HasSection keeps its classic answer: an INI header without keys is no section.
  EXPECT_EQ(Store().HasSection("Empty"), GetParam().KeepsEmptySections);
}

TEST_P(ListingContract, TryReadsTellMissingAndForeignTextsFromValues) {
  Store().WriteString("T", "Empty", "");
  Store().WriteString("T", "Word", "abc");
  Store().WriteInteger("T", "Int", -42);
  Store().WriteBoolean("T", "Bool", true);
  Store().WriteReal("T", "Real", 2.5);
  // Far outside the 32-bit range, so that the integer read below has to notice that it does not
  // fit.
  Store().WriteInt64("T", "Big", INT64_C(-9000000000000000000));
  Reopen();
  TConfigurator& S = Store();
  EXPECT_EQ(S.TryReadString("T", "Missing"), std::nullopt);
  EXPECT_EQ(S.TryReadString("Missing", "Word"), std::nullopt);
  EXPECT_EQ(S.TryReadString("T", "Word"), std::optional<std::string>("abc"));
  EXPECT_EQ(S.TryReadInteger("T", "Int"), std::optional<int32_t>(-42));
  EXPECT_EQ(S.TryReadInteger("T", "Word"), std::nullopt);
  EXPECT_EQ(S.TryReadInteger("T", "Empty"), std::nullopt);
  // A number too large for 32 bits gives nothing, rather than a truncated value.
  EXPECT_EQ(S.TryReadInteger("T", "Big"), std::nullopt);
  EXPECT_EQ(S.TryReadBoolean("T", "Bool"), std::optional<bool>(true));
  EXPECT_EQ(S.TryReadBoolean("T", "Word"), std::nullopt);
  // 2.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(S.TryReadReal("T", "Real"), std::optional<double>(2.5));
  EXPECT_EQ(S.TryReadReal("T", "Missing"), std::nullopt);
  EXPECT_EQ(S.ReadInt64("T", "Big", 0), INT64_C(-9000000000000000000));
  EXPECT_EQ(S.ReadInt64("T", "Word", 7), 7);
  // The section T/Missing does not exist. The largest 64-bit number as default would show any
  // narrowing on the way back.
  EXPECT_EQ(S.ReadInt64({"T"}, "Missing", "Big", INT64_MAX), INT64_MAX);
}

// A typed read without a default gives nothing exactly where the read with a default gives that
// default whatever it is, and the read value everywhere else: by each back-end's own rules.
TEST_P(ListingContract, TryReadsGiveNothingExactlyWhereReadsGiveTheirDefault) {
  // The position of a text is its value name: V6 holds "2.5" and V9 holds "True", and the last
  // checks rely on that. Add new texts at the end. The last one is one above the largest 32-bit
  // integer.
  const char* const LTexts[] = {"",      "abc",  "42", "-7", "$1F", "0x10", "2.5", "-0.5", "1E3",       "True",
                                "false", "TRUE", "0",  "1",  " 5",  "5 ",   "1.",  "yes",  "2147483648"};
  for (size_t I = 0; I < std::size(LTexts); ++I) Store().WriteString("T", "V" + std::to_string(I), LTexts[I]);
  Reopen();
  TConfigurator& S = Store();
  for (size_t I = 0; I < std::size(LTexts); ++I) {
    const std::string V = "V" + std::to_string(I);
    const std::string LText = LTexts[I];
    EXPECT_EQ(S.TryReadString("T", V), std::optional<std::string>(LText)) << LText;
    const std::optional<int32_t> LInteger = S.TryReadInteger("T", V);
    const std::optional<double> LReal = S.TryReadReal("T", V);
    const std::optional<bool> LBoolean = S.TryReadBoolean("T", V);
    const int32_t LInteger0 = S.ReadInteger("T", V, 0);
    // One read cannot tell a stored 0 from the default 0, so a second read uses another default.
    // "abc" gives 0 and then 1, so it has no integer; "0" gives 0 both times, so 0 is the value.
    const bool LIntegerIsDefault = LInteger0 == 0 && S.ReadInteger("T", V, 1) == 1;
    EXPECT_EQ(LInteger, LIntegerIsDefault ? std::nullopt : std::optional<int32_t>(LInteger0)) << LText;
    const double LReal0 = S.ReadReal("T", V, 0.0);
    const bool LRealIsDefault = LReal0 == 0.0 && S.ReadReal("T", V, 1.0) == 1.0;
    EXPECT_EQ(LReal, LRealIsDefault ? std::nullopt : std::optional<double>(LReal0)) << LText;
    const bool LFalse = S.ReadBoolean("T", V, false);
    // Despite its name, LFalse is the result of the read with default false. If it is true, the
    // value was read as true. If it is false, the read with default true decides: "false" stays
    // false where words are understood, while a text without a Boolean turns true.
    const bool LBooleanIsDefault = !LFalse && S.ReadBoolean("T", V, true);
    EXPECT_EQ(LBoolean, LBooleanIsDefault ? std::nullopt : std::optional<bool>(LFalse)) << LText;
  }
  // The two formats read Booleans by rules of their own: XML takes words and reals, INI integers.
  const std::optional<bool> LFromAWord = GetParam().ReadsBooleanWords ? std::optional<bool>(true) : std::nullopt;
  EXPECT_EQ(S.TryReadBoolean("T", "V9"), LFromAWord) << "True";
  EXPECT_EQ(S.TryReadBoolean("T", "V6"), LFromAWord) << "2.5";
}

// ---------------------------------------------------------------------------------------------
// String lists

std::vector<std::string> Items(size_t ACount) {
  std::vector<std::string> LItems;
  for (size_t I = 0; I < ACount; ++I)
    LItems.push_back(I % 7 == 3 ? "" : I % 7 == 5 ? "  padded \"x\"  " : "/home/user/file " + std::to_string(I));
  return LItems;
}

TEST_P(ListingContract, StringListsOfAnySizeComeBackFromTheFile) {
  for (const size_t LSize : {size_t{0}, size_t{1}, size_t{1000}}) {
    const std::vector<std::string> LItems = Items(LSize);
    // Written under names with blanks and later read with underscores: both spellings must lead to
    // the same section. The sizes grow from 0 to 1000 over the same list, so each round also
    // replaces the previous one.
    Store().WriteStringList({"Main Form"}, "Recent Files", LItems);
    EXPECT_EQ(Store().ReadStringList({"Main Form"}, "Recent Files"), LItems) << LSize;
    Reopen();
    EXPECT_EQ(Store().ReadStringList("Main_Form", "Recent_Files"), LItems) << LSize;
    // The default -1 keeps a missing Count from passing as the 0 of an empty list.
    EXPECT_EQ(Store().ReadInteger("Main_Form", "Recent_Files", "Count", -1), static_cast<int32_t>(LSize));
    // An empty list has no first element, so LItems[0] may be touched only here.
    if (LSize > 0) {
      EXPECT_EQ(Store().ReadString("Main_Form", "Recent_Files", "Item0", "?"), LItems[0]);
    }
  }
  EXPECT_EQ(Store().ReadStringList("Missing"), TNames{});
}

TEST_P(ListingContract, AListThatShrinksOrGrowsKeepsNoSurplusAndLeavesOtherValuesAlone) {
  Store().WriteString("L", "Other", "kept");
  // Going from five items to two must delete Item2 to Item4, growing to four adds two back, and an
  // empty list leaves just its Count. Other was written first and so stays first.
  const std::pair<std::vector<std::string>, TNames> LSteps[] = {
      {{"a", "b", "c", "d", "e"}, {"Other", "Count", "Item0", "Item1", "Item2", "Item3", "Item4"}},
      {{"x", "y"}, {"Other", "Count", "Item0", "Item1"}},
      {{"p", "q", "r", "s"}, {"Other", "Count", "Item0", "Item1", "Item2", "Item3"}},
      {{}, {"Other", "Count"}},
  };
  for (const auto& [LItems, LNames] : LSteps) {
    Store().WriteStringList("L", LItems);
    // The reopen makes both checks look at the file, where leftover items would still show as
    // value names.
    Reopen();
    EXPECT_EQ(Store().ReadStringList("L"), LItems);
    EXPECT_EQ(Store().ReadValueNames("L"), LNames);
  }
  EXPECT_EQ(Store().ReadString("L", "Other", ""), "kept");
}

TEST_P(ListingContract, AListEndsAtItsCountOrAtTheFirstMissingItem) {
  // Values written by hand make lists that WriteStringList would not. L claims 3 items but lacks
  // Item1, so reading ends after "a" and never reaches "c". M has an item beyond its count, which
  // is ignored. In N the count is no number, which reads as an empty list.
  Store().WriteString("L", "Count", "3");
  Store().WriteString("L", "Item0", "a");
  Store().WriteString("L", "Item2", "c");
  Store().WriteString("M", "Count", "1");
  Store().WriteString("M", "Item0", "a");
  Store().WriteString("M", "Item1", "b");
  Store().WriteString("N", "Count", "none");
  Store().WriteString("N", "Item0", "a");
  EXPECT_EQ(Store().ReadStringList("L"), TNames{"a"});
  EXPECT_EQ(Store().ReadStringList("M"), TNames{"a"});
  EXPECT_EQ(Store().ReadStringList("N"), TNames{});
}

// ---------------------------------------------------------------------------------------------
// Events and observers

TEST_P(ListingContract, HandlersRedirectTheOperationsOnTheFile) {
  // Handlers receive the place by reference, and the operation uses what they leave there: the
  // call for Anything/Else deletes Flat/B.
  Store().OnBeforeDeleteValue = [](TConfigurator&, TSectionList&, std::string& S, std::string& V) {
    S = "Flat";
    V = "B";
  };
  Store().OnBeforeDeleteSection = [](TConfigurator&, TSectionList& P, std::string& S) {
    // Here the parents change as well, so a call that names a top-level section deletes
    // Outer/Second.
    P = {"Outer"};
    S = "Second";
  };
  Store().OnBeforeReadNames = [](TConfigurator&, TSectionList& P, std::string& S) {
    // Redirects only one name, so listings of other sections keep their own place.
    if (S == "Alias") {
      P = {"Outer"};
      S = "Inner";
    }
  };
  Store().OnBeforeHasValue = [](TConfigurator&, TSectionList&, std::string&, std::string& V) {
    // This handler serves TryReadString too: asking for Old below gives the text of A, so both
    // calls go through the same event.
    if (V == "Old") V = "A";
  };
  Store().DeleteValue("Anything", "Else");
  Store().DeleteSection("Whatever");
  EXPECT_EQ(Store().ReadValueNames("Alias"), TNames{"X"});
  EXPECT_TRUE(Store().HasValue("Flat", "Old"));
  EXPECT_EQ(Store().TryReadString("Flat", "Old"), std::optional<std::string>("1"));
  Reopen();
  // The reopened store has no handlers, so these listings show what the redirected deletions did
  // to the file.
  EXPECT_EQ(Store().ReadValueNames("Flat"), TNames{"A"});
  EXPECT_EQ(Store().ReadSectionNames("Outer"), TNames{"Inner"});
}

TEST_P(ListingContract, ObserversSeeEachChangeOnceItIsInTheFile) {
  std::vector<std::string> LSeen;
  // LWatch is declared after LSeen and so is destroyed before it: the callback holds a reference
  // to LSeen and must not outlive it.
  const TSubscription LWatch = Store().Subscribe([&](TConfigurator&, const TConfiguratorChange& C) {
    // An entry is the value name, then each part of the path after an "@", then whether the marker
    // text is in the file. Writing X gives "X@Outer@Inner observed".
    std::string L = C.ValueName;
    for (const std::string& P : C.Path) L += "@" + P;
    // What the file holds now: the change is there already.
    const std::string LFile = ReadFile(FileName());
    L += LFile.find("Observed") != std::string::npos ? " observed" : " not there";
    LSeen.push_back(L);
  });
  Store().WriteString({"Outer"}, "Inner", "X", "Observed");
  Store().DeleteValue({"Outer"}, "Inner", "X");
  // A list is several values in the file but one change to an observer, without a value name;
  // hence the entry that begins with "@L".
  Store().WriteStringList("L", {"Observed"});
  Store().DeleteSection("L");
  // Reads and listings must not notify, so the expected list below ends with the deletion of L.
  Store().ReadString("Flat", "A", "");
  Store().ReadSectionNames();
  EXPECT_EQ(LSeen, (TNames{"X@Outer@Inner observed", "X@Outer@Inner not there", "@L observed", "@L not there"}));
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, ListingContract, ::testing::ValuesIn(BackEnds), BackEndName);

}  // namespace
