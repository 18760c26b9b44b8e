// The INI back-end's listing, deleting and string lists on hand-written files: what the flat
// names answer, which bytes a deletion leaves, and what is refused as a write refuses it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "uINIConfigurator.h"

namespace {

using namespace TestSupport;
using TNames = std::vector<std::string>;

// Each test writes exact bytes, opens a store on them and, after its calls, compares the whole
// file, so a stray change to a comment, blank line or line end fails it too.
class IniListingTest : public ::testing::Test {
protected:
  // Must stay the name that CreateForModule in Store forms from the module path "app" and the
  // extension "config"; otherwise the tests would compare a file that the store never touches.
  std::string FileName() const { return FFolder.File("app.config"); }
  // A store on a file that holds AContents.
  TConfigurator& Store(const std::string& AContents) {
    WriteFile(FileName(), AContents);
    // The comma separates the parts of a path given as one string, as in "Main,Form".
    FStore = TINIConfigurator::CreateForModule("config", ',', FFolder.File("app"));
    return *FStore;
  }

  // Declared before FStore, so it is destroyed after it: the folder object outlives the store that
  // works in it.
  TTempFolder FFolder;
  TConfiguratorPtr FStore;
};

// Sections whose joined names share their start, in both spellings of the letter case, with
// doubled, leading and trailing underscores, and a header without keys.
const char* const Flattened =
    "[A]\nk=1\n"
    "[A_B]\nk=2\n"
    "[a_b_C]\nk=3\n"
    "[A_D_E]\n"
    "[A__F]\nk=5\n"
    "[_G]\nk=6\n"
    "[H_]\nk=7\n"
    "[Main_Form_Grid]\nCol0=64\n";

struct TNamesCase {
  const char* Name;
  // A function rather than a result, because the table is built before the store is opened.
  std::function<TNames(TConfigurator&)> List;
  TNames Expected;
};

// Names are split at underscores and the part after the parent is listed. Under A, [A_B] gives B,
// [a_b_C] gives the same name again and is dropped, [A_D_E] gives D, and [A__F] has an empty next
// part and is skipped.
TEST_F(IniListingTest, SectionNamesAreTheNextPartsOfTheJoinedNames) {
  const TNamesCase LCases[] = {
      {"top level: first parts, empty ones skipped",
       [](TConfigurator& S) { return S.ReadSectionNames(); },
       {"A", "H", "Main"}},
      {"under A: B once (letter case aside), D from a header without keys",
       [](TConfigurator& S) { return S.ReadSectionNames("A"); },
       {"B", "D"}},
      {"under A_B as parents and name", [](TConfigurator& S) { return S.ReadSectionNames({"A"}, "B"); }, {"C"}},
      {"under A_B as one name", [](TConfigurator& S) { return S.ReadSectionNames("A_B"); }, {"C"}},
      {"under a_b in another case", [](TConfigurator& S) { return S.ReadSectionNames("a", "b"); }, {"C"}},
      {"under the deepest",
       [](TConfigurator& S) {
         return S.ReadSectionNames({"A", "B"}, "C");
       },
       {}},
      {"under a trailing underscore", [](TConfigurator& S) { return S.ReadSectionNames("H"); }, {}},
      {"under an intermediate name", [](TConfigurator& S) { return S.ReadSectionNames("Main"); }, {"Form"}},
      {"values of {A}+B", [](TConfigurator& S) { return S.ReadValueNames({"A"}, "B"); }, {"k"}},
      {"values of A_B", [](TConfigurator& S) { return S.ReadValueNames("A_B"); }, {"k"}},
      {"values of an intermediate name", [](TConfigurator& S) { return S.ReadValueNames("Main"); }, {}},
      {"values of the listed path",
       [](TConfigurator& S) {
         return S.ReadValueNames({"Main", "Form"}, "Grid");
       },
       {"Col0"}},
  };
  TConfigurator& S = Store(Flattened);
  for (const TNamesCase& C : LCases) EXPECT_EQ(C.List(S), C.Expected) << C.Name;
  // A path made of listed parts reaches the section whatever way it was split.
  EXPECT_EQ(S.ReadInteger("Main,Form", "Grid", "Col0", 0), 64);
  EXPECT_FALSE(S.HasSection("Main")) << "an intermediate name is no section of its own";
  EXPECT_EQ(ReadFile(FileName()), Flattened);
}

TEST_F(IniListingTest, DeleteSectionErasesEverySectionUnderItAndNothingElse) {
  TConfigurator& S = Store(std::string("; head\n") + Flattened + "; tail\n");
  // Takes [A], [A_B], [a_b_C], [A_D_E] and also [A__F], which the listing under A does not show.
  S.DeleteSection("a");
  EXPECT_EQ(ReadFile(FileName()), "; head\n[_G]\nk=6\n[H_]\nk=7\n[Main_Form_Grid]\nCol0=64\n; tail\n");
  // Neither [Main] nor [Main_Form] is a header here; the joined name still reaches
  // [Main_Form_Grid] below it.
  S.DeleteSection({"Main"}, "Form");
  EXPECT_EQ(ReadFile(FileName()), "; head\n[_G]\nk=6\n[H_]\nk=7\n; tail\n");
}

TEST_F(IniListingTest, DeleteValueKeepsEveryOtherLineAndTheHeaderUnlessAskedToPrune) {
  TConfigurator& S = Store("; top\r\n[S]\r\n; about k\r\nk=1\r\n  j = 2 \r\n\r\n[T]\r\nx=1");
  S.DeleteValue("S", "K");
  EXPECT_EQ(ReadFile(FileName()), "; top\r\n[S]\r\n; about k\r\n  j = 2 \r\n\r\n[T]\r\nx=1");
  S.DeleteValue("S", "j");
  EXPECT_EQ(ReadFile(FileName()), "; top\r\n[S]\r\n; about k\r\n\r\n[T]\r\nx=1") << "the header stays";
  EXPECT_EQ(S.ReadSectionNames(), (TNames{"S", "T"}));
  // The key does not exist, yet pruning still examines the section: without keys its header goes,
  // while the comment and the blank line under it stay.
  S.DeleteValue("S", "gone", TPrune::EmptySections);
  EXPECT_EQ(ReadFile(FileName()), "; top\r\n; about k\r\n\r\n[T]\r\nx=1");
  // The file had no final line end, so removing [T] also takes the line end before it: of the two
  // CR LF after "; about k" one is left.
  S.DeleteValue("T", "x", TPrune::EmptySections);
  EXPECT_EQ(ReadFile(FileName()), "; top\r\n; about k\r\n") << "the last line lost, the file's shape kept";
}

TEST_F(IniListingTest, PruningStopsAtAHeaderWithKeysOrWithSectionsUnderIt) {
  TConfigurator& S = Store("[P]\n[P_Q]\nk=1\n[P_R]\nk=2\n[X]\nk=1\n[X_Y_Z]\nk=1\n");
  // [P] has no keys of its own, but [P_R] still lies under it and keeps it.
  S.DeleteValue({"P"}, "Q", "k", TPrune::EmptySections);
  EXPECT_EQ(ReadFile(FileName()), "[P]\n[P_R]\nk=2\n[X]\nk=1\n[X_Y_Z]\nk=1\n");
  // Now nothing is left under [P], so its header goes along with [P_R].
  S.DeleteValue("P", "R", "k", TPrune::EmptySections);
  EXPECT_EQ(ReadFile(FileName()), "[X]\nk=1\n[X_Y_Z]\nk=1\n");
  // X_Y has no header to remove, and [X] stays because of its own key.
  S.DeleteValue("X_Y", "Z", "k", TPrune::EmptySections);
  EXPECT_EQ(ReadFile(FileName()), "[X]\nk=1\n");
}

TEST_F(IniListingTest, AStringListReplacesItsItemsInPlaceAndRemovesTheRest) {
  TConfigurator& S = Store("[Recent]\n; the files\nCount=3\nItem0=a\nitem1=b\nItem2=c\nItem02=kept\nOther=o\n");
  // Two items replace three: Count becomes 2, item1 is matched despite its case and keeps its
  // spelling, and Item2 is removed. Item02 is not how the list spells an item's number, so it
  // stays. The quotes protect the blanks of " y ".
  S.WriteStringList("Recent", {"x", " y "});
  EXPECT_EQ(ReadFile(FileName()), "[Recent]\n; the files\nCount=2\nItem0=x\nitem1=\" y \"\nItem02=kept\nOther=o\n");
  EXPECT_EQ(S.ReadStringList("Recent"), (TNames{"x", " y "}));
}

TEST_F(IniListingTest, WhatTheFormatCannotHoldIsRefusedAndTheFileStaysAsItWas) {
  TConfigurator& S = Store(Flattened);
  // Left open after the file name; each case adds its cause and the closing bracket.
  const std::string LRefusal = "\n\r\tException: [EIniFileException]\n\r\tMessage: [Unable to write to " + FileName();
  const std::pair<std::function<void()>, std::string> LCases[] = {
      {[&] { S.DeleteValue("A", "a=b"); }, "While trying to delete the value the following happened:" + LRefusal +
                                               ": the key name \"a=b\" contains \"=\"]"},
      {[&] { S.DeleteSection("a]b"); }, "While trying to delete the section [a]b] this happened:" + LRefusal +
                                            ": the section name \"a]b\" contains \"]\"]"},
      {[&] {
         // The first item is acceptable, but the list is refused as a whole: the final comparison
         // would show a section [L] or a lone Item0.
         S.WriteStringList("L", {"ok", "two\nlines"});
       },
       "While trying to write the string list the following happened:" + LRefusal +
           ": the value \"two\\nlines\" contains a line break]"},
  };
  for (const auto& [LCall, LExpected] : LCases) {
    // Stays in place when a call raises nothing, so that case fails with a readable text.
    std::string LMessage = "(nothing raised)";
    try {
      LCall();
    } catch (const EConfiguratorException& E) {
      LMessage = E.what();
    }
    EXPECT_EQ(LMessage, LExpected);
  }
  EXPECT_EQ(ReadFile(FileName()), Flattened);
}

}  // namespace
