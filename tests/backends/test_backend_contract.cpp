// What both back-ends promise alike: values of the four kinds persist under nested sections, in
// the file beside the executable, readable by the next process as soon as an operation returns.
#include <sys/stat.h>

#include <cfloat>
#include <cmath>

#include "BackEnds.h"
#include "uNumberTextForms.h"

namespace {

using namespace TestSupport;

// Runs the same checks against each entry of BackEnds, so a difference between the XML and the INI
// store shows as a failure under that back-end's name. Tests take their stores from Open(), and
// every call builds another store on the one app.config in the test's folder. Persistence is
// checked by writing through one store and reading through a second while the first still lives.
class Contract : public BackEndTest {};

TEST_P(Contract, AFirstStartCreatesTheFileBesideTheExecutable) {
  TConfiguratorPtr LStore = Open();
  EXPECT_EQ(LStore->FileName(), FileName());
  EXPECT_TRUE(Exists(FileName()));
  // The store is still open here, so the exact listing also rules out a temporary or lock file
  // left beside app.config.
  EXPECT_EQ(ListFolder(FFolder.Path()), std::vector<std::string>{"app.config"});
}

TEST_P(Contract, MissingValuesReadAsTheirDefaults) {
  TConfiguratorPtr LOwner = Open();
  TConfigurator& LStore = *LOwner;
  EXPECT_EQ(LStore.ReadString("A,B", "S", "V", "dflt"), "dflt");
  EXPECT_EQ(LStore.ReadInteger("S", "V", -5), -5);
  EXPECT_TRUE(LStore.ReadBoolean("S", "V", true));
  EXPECT_FALSE(LStore.ReadBoolean("S", "V", false));
  EXPECT_EQ(LStore.ReadReal("S", "V", 2.25), 2.25);
  // This is the place read with default -5 above: had that read stored its default, -5 would come
  // back here instead of 7.
  EXPECT_EQ(LStore.ReadInteger("S", "V", 7), 7) << "a default is never stored";
}

struct TValues {
  std::string Text;
  int32_t Integer;
  bool Boolean;
  double Real;
};

TEST_P(Contract, ValuesOfEveryKindReachTheNextProcessAtOnce) {
  const TValues LCases[] = {
      {"plain", 0, false, 0.0},
      {"with  inner spaces", -1, true, 0.1 + 0.2},
      {" padded ", INT32_MIN, true, -2.5e-7},
      {"caf\xC3\xA9 \xE2\x82\xAC", INT32_MAX, false, 1e15},
      {"<&>\"'", 255, true, DBL_MAX},
  };
  TConfiguratorPtr LWriter = Open();
  for (const TValues& C : LCases) {
    LWriter->WriteString("\"Main Form\",Grid", "My Section", "Text", C.Text);
    LWriter->WriteInteger("\"Main Form\",Grid", "My Section", "Integer", C.Integer);
    LWriter->WriteBoolean("\"Main Form\",Grid", "My Section", "Boolean", C.Boolean);
    LWriter->WriteReal("\"Main Form\",Grid", "My Section", "Real", C.Real);
    // A second store on the same file stands for the next start of the program.
    TConfiguratorPtr LReader = Open();
    // The writes spell the names with blanks and the reads with underscores, so both spellings
    // have to lead to one place.
    TSectionList LPath{"Main_Form", "Grid"};
    EXPECT_EQ(LReader->ReadString(LPath, "My_Section", "Text", "?"), C.Text);
    EXPECT_EQ(LReader->ReadInteger(LPath, "My_Section", "Integer", 12345), C.Integer);
    EXPECT_EQ(LReader->ReadBoolean(LPath, "My_Section", "Boolean", !C.Boolean), C.Boolean);
    const double LReal = LReader->ReadReal(LPath, "My_Section", "Real", -1.0);
    // 0.1 + 0.2 is 0.30000000000000004 as a double but 0.3 in 15 digits, so the two sides are
    // compared as texts.
    EXPECT_EQ(RealToText(LReal), RealToText(C.Real)) << "reals keep 15 significant digits";
  }
  // Relies on DBL_MAX being the last case. In 15 digits it rounds up to 1.79769313486232e308,
  // beyond the largest double, so this checks that reading it neither overflows nor gives the
  // default.
  EXPECT_EQ(Open()->ReadReal("Main_Form,Grid", "My_Section", "Real", 0.0), DBL_MAX);
}

TEST_P(Contract, SectionsAndValueNamesAreDistinctPlaces) {
  TConfiguratorPtr LOwner = Open();
  TConfigurator& LStore = *LOwner;
  // All four are written before the first read, so a write that landed on another's place would
  // show.
  LStore.WriteInteger("S", "V", 1);
  LStore.WriteInteger("P", "S", "V", 2);
  LStore.WriteInteger("S", "W", 3);
  LStore.WriteInteger("T", "V", 4);
  EXPECT_EQ(LStore.ReadInteger("S", "V", 0), 1);
  EXPECT_EQ(LStore.ReadInteger("P", "S", "V", 0), 2);
  EXPECT_EQ(LStore.ReadInteger("S", "W", 0), 3);
  EXPECT_EQ(LStore.ReadInteger("T", "V", 0), 4);
  LStore.WriteInteger("S", "V", 5);
  EXPECT_EQ(Open()->ReadInteger("S", "V", 0), 5) << "a write replaces the value";
}

TEST_P(Contract, TextsOfOneKindReadAsAnotherByTheNumberRules) {
  TConfiguratorPtr LOwner = Open();
  TConfigurator& LStore = *LOwner;
  LStore.WriteString("S", "Hex", "$FF");
  LStore.WriteString("S", "Word", "abc");
  LStore.WriteInteger("S", "Int", 42);
  EXPECT_EQ(LStore.ReadInteger("S", "Hex", 0), 255);
  EXPECT_EQ(LStore.ReadInteger("S", "Word", -1), -1);
  EXPECT_EQ(LStore.ReadReal("S", "Int", 0.0), 42.0);
  EXPECT_EQ(LStore.ReadString("S", "Int", ""), "42");
}

TEST_P(Contract, AddSectionMakesTheSectionWithoutValuesAndKeepsExistingOnes) {
  TConfiguratorPtr LOwner = Open();
  TConfigurator& LStore = *LOwner;
  LStore.WriteInteger("S", "V", 1);
  LStore.AddSection("S");
  LStore.AddSection("Other");
  EXPECT_EQ(LStore.ReadInteger("S", "V", 0), 1);
  EXPECT_EQ(LStore.ReadInteger("Other", "V", 9), 9);
}

TEST_P(Contract, AFailedWriteLeavesTheFileAsItWasAndSaysWhy) {
  {
    TConfiguratorPtr LStore = Open();
    LStore->WriteInteger("S", "V", 1);
  }
  const std::string LBefore = ReadFile(FileName());
  ::chmod(FileName().c_str(), 0444);
  // The superuser may write to a file whatever its mode, so the mode 0444 takes effect only in the
  // unprivileged run.
  HandToUnprivilegedUser(FFolder.Path());
  const std::string LMessage = RunUnprivileged([&] {
    TConfiguratorPtr LStore = Open();
    try {
      LStore->WriteInteger("S", "V", 2);
    } catch (const EConfiguratorException& E) {
      return std::string(E.what());
    }
    return std::string("no failure");
  });
  // rfind from position 0 can match only at the start, which makes this a prefix test; the
  // exception class after the bracket is left open.
  EXPECT_EQ(LMessage.rfind("While trying to write the integer value the following happened:\n\r\tException: [", 0), 0u)
      << LMessage;
  EXPECT_EQ(ReadFile(FileName()), LBefore);
  ::chmod(FileName().c_str(), 0644);  // on Windows the read-only attribute would keep the folder
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Contract, ::testing::ValuesIn(BackEnds), BackEndName);

}  // namespace
