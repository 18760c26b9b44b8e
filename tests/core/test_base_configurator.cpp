// The store core against a recording back-end: construction, the accessor, name checks and
// normalisation, the events and what handlers may change, and the wrapping of failures.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "RaisedErrors.h"
#include "RecordingConfigurator.h"

namespace {

using TJournal = TRecordingConfigurator::TJournal;

using TestSupport::MessageOf;
using TestSupport::Wrapped;

// The journal is a static member of the back-end, so it is shared by the whole program and
// outlives the fixture. A test here gets an empty journal, a new store for /opt/app/Demo.exe and
// an empty FEvents; whatever it sets in the journal stays there until the next reset.
class CoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The reset comes before the creation because CreateFor already records its storage set-up in
    // the journal. In the other order the Initialized count and the field snapshot would be wiped
    // before a test could look at them.
    TRecordingConfigurator::Journal = TJournal();
    FStore = TConfiguratorPtr(TRecordingConfigurator::CreateFor("/opt/app/Demo.exe"));
  }
  TConfigurator& Store() { return *FStore; }
  std::vector<std::string>& Calls() { return TRecordingConfigurator::Journal.Calls; }

  // Hooks every event so that Events() lists them in the order they fired, with their arguments.
  void RecordEvents() {
    // Joins the parents with a bar inside brackets: {"a","b"} becomes "[a|b]" and an empty list
    // "[]". A list holding one empty element also prints as "[]", so these texts cannot tell the
    // two apart.
    auto LList = [](const TSectionList& A) {
      std::string L = "[";
      for (size_t I = 0; I < A.size(); ++I) L += (I ? "|" : "") + A[I];
      return L + "]";
    };
    TConfigurator& S = Store();
    // LList is captured by copy because the handlers stay in the store after RecordEvents has
    // returned, and a reference to the local would dangle. The captured this remains valid while
    // the test runs, since the store is a member of the same fixture.
    S.OnBeforeAddSection = [this, LList](TConfigurator&, TSectionList& P, std::string& N) {
      FEvents.push_back("OnBeforeAddSection(" + LList(P) + "," + N + ")");
    };
    S.OnBeforeHasSection = [this, LList](TConfigurator&, TSectionList& P, std::string& N) {
      FEvents.push_back("OnBeforeHasSection(" + LList(P) + "," + N + ")");
    };
    S.OnBeforeWriteInteger = [this, LList](TConfigurator&, TSectionList& P, std::string& N, std::string& V,
                                           int32_t& A) {
      FEvents.push_back("OnBeforeWriteInteger(" + LList(P) + "," + N + "," + V + "," + std::to_string(A) + ")");
    };
    S.OnBeforeReadInteger = [this, LList](TConfigurator&, TSectionList& P, std::string& N, std::string& V, int32_t& D) {
      FEvents.push_back("OnBeforeReadInteger(" + LList(P) + "," + N + "," + V + "," + std::to_string(D) + ")");
    };
    // R is the result about to be returned and D the default the slot was given, so an entry such
    // as "OnAfterReadInteger(8,3)" means that 8 was read while the default was 3.
    S.OnAfterReadInteger = [this](TConfigurator&, int32_t& R, int32_t D) {
      FEvents.push_back("OnAfterReadInteger(" + std::to_string(R) + "," + std::to_string(D) + ")");
    };
  }

  TConfiguratorPtr FStore;
  std::vector<std::string> FEvents;
};

// ---------------------------------------------------------------------------------------------
// File location

struct TSplitCase {
  // Module and Separators are the input of a row; the remaining fields are the parts expected from
  // it. Each character of Separators counts as a separator on its own, so "\\:" stands for a
  // backslash or a colon.
  const char* Module;
  const char* Separators;
  const char* FilePath;
  const char* ApplicationName;
  const char* FileName;
};

TEST(SplitModuleFileName, PosixAndWindowsPaths) {
  const TSplitCase LCases[] = {
      {R"(C:\Apps\Demo.exe)", "\\:", R"(C:\Apps\)", "Demo", R"(C:\Apps\Demo.config)"},
      {R"(C:\Apps\my.tool.exe)", "\\:", R"(C:\Apps\)", "my.tool", R"(C:\Apps\my.tool.config)"},
      {R"(C:\My.Apps\demo)", "\\:", R"(C:\My.Apps\)", "demo", R"(C:\My.Apps\demo.config)"},
      {"C:demo.exe", "\\:", "C:", "demo", "C:demo.config"},
      {"/usr/local/bin/configurator-xml", "/", "/usr/local/bin/", "configurator-xml",
       "/usr/local/bin/configurator-xml.config"},
      {"/opt/my.apps/tool.bin", "/", "/opt/my.apps/", "tool", "/opt/my.apps/tool.config"},
      {"/opt/app/.hidden", "/", "/opt/app/", "", "/opt/app/.config"},
      {"/opt/app/trailing.", "/", "/opt/app/", "trailing", "/opt/app/trailing.config"},
      {"demo", "/", "", "demo", "demo.config"},
  };
  for (const TSplitCase& C : LCases) {
    const TModuleFileNameParts LParts = SplitModuleFileName(C.Module, "config", C.Separators);
    // The module is added to the message because all rows share these three lines; without it a
    // failure would not show which row broke.
    EXPECT_EQ(LParts.FilePath, C.FilePath) << C.Module;
    EXPECT_EQ(LParts.ApplicationName, C.ApplicationName) << C.Module;
    EXPECT_EQ(LParts.FileName, C.FileName) << C.Module;
  }
}

TEST_F(CoreTest, FieldsAreSetBeforeStorageSetUpReachesTheBackEnd) {
  const TJournal& J = TRecordingConfigurator::Journal;
  EXPECT_EQ(J.Initialized, 1);
  // The snapshot is taken when set-up reaches the back-end and lists file name, path, executable,
  // delimiter, extension and application name. A back-end opens its storage from these fields, so
  // they must be filled before that call.
  EXPECT_EQ(J.FieldsAtInitialize, (std::vector<std::string>{"/opt/app/Demo.config", "/opt/app/", "/opt/app/Demo.exe",
                                                            ",", "config", "Demo"}));
}

TEST(CoreLifetime, DestroyReachesTheBackEndsFinalizeStorage) {
  TRecordingConfigurator::Journal = TJournal();
  // release() hands the raw pointer over, so Destroy becomes the one place that ends the store.
  // With get() instead, the temporary owner would end the same object a second time.
  TConfigurator::Destroy(TRecordingConfigurator::CreateFor("/a/b").release());
  EXPECT_EQ(TRecordingConfigurator::Journal.Finalized, 1);
}

TEST(CoreLifetime, FailedSetUpFinalizesAndRaisesTheBackEndsErrorUnwrapped) {
  TRecordingConfigurator::Journal = TJournal();
  // Set after the journal is replaced, because a fresh journal would drop the flag. The Finalized
  // count of 1 below shows that a store whose set-up failed is still given its chance to release
  // what it had opened.
  TRecordingConfigurator::Journal.FailInitialize = true;
  EXPECT_THROW(TRecordingConfigurator::CreateFor("/a/b"), ETestStorageError);
  EXPECT_EQ(TRecordingConfigurator::Journal.Finalized, 1);
}

TEST(CoreLifetime, ExecutableFileNameIsTheRunningProgram) {
  TRecordingConfigurator::Journal = TJournal();
  // This type passes only an extension and a delimiter, no module path, so the store has to find
  // its location from the running program. The expected names therefore depend on the test
  // executable being called test_base_configurator; renaming that target means changing them here.
  struct TOwnModule : TRecordingConfigurator {
    static TConfiguratorPtr Make() { return Initialize(TConfiguratorPtr(new TOwnModule)); }
    TOwnModule() : TRecordingConfigurator("config", ',') {}
  };
  TConfiguratorPtr LStore(TOwnModule::Make());
  EXPECT_EQ(LStore->ApplicationName(), "test_base_configurator");
  EXPECT_EQ(LStore->FileName(), LStore->FilePath() + "test_base_configurator.config");
  EXPECT_TRUE(std::filesystem::path(LStore->FilePath()).is_absolute()) << LStore->FilePath();
}

// ---------------------------------------------------------------------------------------------
// The accessor

class AccessorTest : public ::testing::Test {
protected:
  void SetUp() override { TRecordingConfigurator::Journal = TJournal(); }
  // The order matters. FailFinalize is cleared first because ResetConfigurator raises while it is
  // set; the store is then ended, and the class is cleared last so that the next test starts
  // without a back-end. The accessor works on globals, so anything left here would leak into later
  // tests.
  void TearDown() override {
    TRecordingConfigurator::Journal.FailFinalize = false;
    ResetConfigurator();
    ConfiguratorClass = nullptr;
  }
};

TEST_F(AccessorTest, WithoutABackEndItRefusesEveryTime) {
  // Two rounds show that the first refusal leaves nothing behind that would let the second call
  // through.
  for (int I = 0; I < 2; ++I) {
    EXPECT_EQ(MessageOf([] { GetConfigurator(); }),
              "Cannot create configuration object without first setting up which configuration format you want to "
              "use!!");
    EXPECT_EQ(GlobalConfigurator, nullptr);
  }
}

TEST_F(AccessorTest, CreatesOneStoreOnceWithConfigExtensionAndComma) {
  ConfiguratorClass = &TRecordingConfigurator::Create;
  TConfigurator& LFirst = GetConfigurator();
  TConfigurator& LSecond = GetConfigurator();
  // Addresses are compared, since two separate stores could hold equal fields. Initialized staying
  // at 1 confirms that the second call did not set anything up.
  EXPECT_EQ(&LFirst, &LSecond);
  EXPECT_EQ(GlobalConfigurator, &LFirst);
  EXPECT_EQ(TRecordingConfigurator::Journal.Initialized, 1);
  EXPECT_EQ(LFirst.FileExtension(), "config");
  EXPECT_EQ(LFirst.Delimiter(), ',');
}

TEST_F(AccessorTest, AFailedCreationLeavesNoStoreAndIsRetried) {
  ConfiguratorClass = &TRecordingConfigurator::Create;
  TRecordingConfigurator::Journal.FailInitialize = true;
  EXPECT_THROW(GetConfigurator(), ETestStorageError);  // not wrapped
  EXPECT_EQ(GlobalConfigurator, nullptr);
  EXPECT_EQ(TRecordingConfigurator::Journal.Finalized, 1);
  TRecordingConfigurator::Journal.FailInitialize = false;
  EXPECT_NO_THROW(GetConfigurator());
  EXPECT_NE(GlobalConfigurator, nullptr);
  // Initialized counts attempts, not successes: the failed one and the retry make 2.
  EXPECT_EQ(TRecordingConfigurator::Journal.Initialized, 2);
}

TEST_F(AccessorTest, ResetEndsTheStoreThroughItsDestructionPathAndTheNextCallCreatesAnother) {
  ConfiguratorClass = &TRecordingConfigurator::Create;
  GetConfigurator();
  ResetConfigurator();
  EXPECT_EQ(GlobalConfigurator, nullptr);
  EXPECT_EQ(TRecordingConfigurator::Journal.Finalized, 1);
  GetConfigurator();
  EXPECT_EQ(TRecordingConfigurator::Journal.Initialized, 2);
  ResetConfigurator();
  EXPECT_NO_THROW(ResetConfigurator()) << "without a store there is nothing to end";
  // The second store raises the count from 1 to 2, and the reset that found no store leaves it
  // there.
  EXPECT_EQ(TRecordingConfigurator::Journal.Finalized, 2);
}

TEST_F(AccessorTest, ResetRaisesAFailedReleaseAndStillEndsTheStore) {
  ConfiguratorClass = &TRecordingConfigurator::Create;
  GetConfigurator();
  // Raised only after the store exists, so that creation succeeds and the release alone fails.
  // TearDown clears the flag again before it resets.
  TRecordingConfigurator::Journal.FailFinalize = true;
  EXPECT_THROW(ResetConfigurator(), ETestStorageError);
  EXPECT_EQ(GlobalConfigurator, nullptr);  // and freed: the sanitizer builds see a leak otherwise
}

// The ordinary owner cannot raise from its destructor; the error must still be seen.
TEST(CoreLifetime, TheOwnerReportsAFailedReleaseOnStandardError) {
  TRecordingConfigurator::Journal = TJournal();
  TConfiguratorPtr LStore(TRecordingConfigurator::CreateFor("/opt/app/Demo.exe"));
  TRecordingConfigurator::Journal.FailFinalize = true;
  ::testing::internal::CaptureStderr();
  // The release must happen between the start of the capture and GetCapturedStderr, which ends it;
  // otherwise the text would go to the real standard error and the comparison would see nothing.
  // The message names the configuration file, Demo.config, not the module it was derived from.
  LStore.reset();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Configurator: releasing the store of /opt/app/Demo.config failed: [ETestStorageError] cannot close\n");
  EXPECT_EQ(TRecordingConfigurator::Journal.Finalized, 1);
}

// ---------------------------------------------------------------------------------------------
// Name checks

TEST_F(CoreTest, BlankNamesFailTheirChecksUnwrappedBeforeAnythingHappens) {
  RecordEvents();
  // A name is blank when it holds no character above the space, so control characters count as
  // blank too. The fifth entry passes its length because a plain literal would end at the leading
  // null character and merely repeat the empty string.
  const std::string LBlanks[] = {"", " ", "\t\t", " \t\r\n", std::string("\0\x01 ", 3), "\x20\x1f"};
  for (const std::string& LBlank : LBlanks) {
    // The space in the parent makes an early rewrite visible: had the list been normalised before
    // the check failed, it would read my_parent.
    TSectionList LList{"my parent"};
    EXPECT_EQ(MessageOf([&] { Store().AddSection(LList, LBlank); }), "Section name cannot be blank.");
    EXPECT_EQ(MessageOf([&] { Store().HasSection(LList, LBlank); }), "Section name cannot be blank.");
    EXPECT_EQ(MessageOf([&] { Store().WriteInteger(LList, LBlank, "V", 1); }), "You must provide a section name.");
    // Section and value name are both blank here, and the message is the one for the section,
    // which fixes the order of the two checks.
    EXPECT_EQ(MessageOf([&] { Store().WriteString(LList, LBlank, LBlank, "x"); }), "You must provide a section name.");
    EXPECT_EQ(MessageOf([&] { Store().ReadReal(LList, "S", LBlank, 1.0); }), "You must provide a value name.");
    EXPECT_EQ(MessageOf([&] { Store().ReadBoolean("S", LBlank, true); }), "You must provide a value name.");
    EXPECT_EQ(LList, TSectionList{"my parent"}) << "the list is rewritten only after the checks";
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(FEvents.empty());
}

TEST_F(CoreTest, ANameWithOneVisibleCharacterIsNotBlank) {
  // The tabs around the exclamation mark arrive in the slot as they are: names are not trimmed,
  // and only spaces are replaced.
  Store().AddSection("\t!\t");
  EXPECT_EQ(Calls(), std::vector<std::string>{"DoAddSection([],\t!\t)"});
}

// ---------------------------------------------------------------------------------------------
// Normalisation and the copy handed to the slot

TEST_F(CoreTest, SpacesInNamesAndParentsBecomeUnderscoresButValuesAndTabsStay) {
  TSectionList LList{"my section", "a\tb"};
  // Each space becomes one underscore in parents, section and value name, while the tab in the
  // second parent stays. The stored text keeps its double space and its trailing space, because
  // values are data and not names.
  Store().WriteString(LList, "sec name", "value name", "text with  spaces ");
  EXPECT_EQ(Calls(),
            std::vector<std::string>{"DoWriteString([my_section|a\tb],sec_name,value_name,text with  spaces )"});
  EXPECT_EQ(LList, (TSectionList{"my_section", "a\tb"})) << "the caller's list is rewritten in place";
}

TEST_F(CoreTest, LineBreaksInsideParentsSplitThemIntoSeveralElements) {
  // A carriage return followed by a line feed is one break, but the reverse order is two. So
  // "g\n\rh" yields g, an empty element and h, while "a\r\nb" yields only a and b. The empty
  // parent is kept as an element, and the six entries end up as eleven.
  TSectionList LList{"a\r\nb", "c\rd", "e\nf", "g\n\rh", "", "x y"};
  Store().AddSection(LList, "S");
  const TSectionList LExpected{"a", "b", "c", "d", "e", "f", "g", "", "h", "", "x_y"};
  EXPECT_EQ(LList, LExpected);
  EXPECT_EQ(Calls(), std::vector<std::string>{"DoAddSection([a|b|c|d|e|f|g||h||x_y],S)"});
}

TEST_F(CoreTest, TheSlotAlwaysReceivesAListOtherThanTheCallers) {
  TSectionList LList{"p"};
  // The slot alters the list it receives on purpose. If a store passed on the caller's own list,
  // "changed" would pile up in LList over the three calls, and the address comparison below would
  // fail as well.
  TRecordingConfigurator::Journal.OnSlot = [](const std::string&, TSectionList& P) { P.push_back("changed"); };
  Store().AddSection(LList, "S");
  Store().WriteInteger(LList, "S", "V", 1);
  Store().ReadString(LList, "S", "V", "");
  for (const TSectionList* LObject : TRecordingConfigurator::Journal.ListObjects) EXPECT_NE(LObject, &LList);
  EXPECT_EQ(LList, TSectionList{"p"}) << "what a slot does to its copy reaches nobody else";
}

TEST_F(CoreTest, PlainPathTextBracedAndListFormsReachTheSameSlot) {
  TSectionList LList{"a", "b c"};
  Store().WriteInteger("S", "V", 1);
  Store().WriteInteger("", "S", "V", 2);
  // Text is split at commas with the surrounding blanks dropped, and quotes keep "b c" together as
  // one parent, which then becomes b_c. Without the quotes the space would separate too, as the
  // parents "a b" in the event tests show.
  Store().WriteInteger(" a , \"b c\" ", "S", "V", 3);
  Store().WriteInteger({"a", "b c"}, "S", "V", 4);
  Store().WriteInteger(LList, "S", "V", 5);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"DoWriteInteger([],S,V,1)", "DoWriteInteger([],S,V,2)",
                                               "DoWriteInteger([a|b_c],S,V,3)", "DoWriteInteger([a|b_c],S,V,4)",
                                               "DoWriteInteger([a|b_c],S,V,5)"}));
}

TEST_F(CoreTest, NamesAsStringsViewsOrLiteralsReachTheSlotAlike) {
  const std::string LString = "my sec";
  const std::string_view LView = LString;
  const char* LPointer = "my sec";
  // A view need not end where its text ends: only its own characters count.
  const std::string_view LPart = std::string_view("a b,c d").substr(0, 3);
  // LPart is "a b", and its role decides what becomes of it: as parents it splits into a and b, as
  // a name it turns into a_b, and as a value it stays as written. ReadString gives back its
  // default, since no result is set for that slot.
  Store().WriteString(LString, LString, LString);
  Store().WriteString(LView, LView, LView);
  Store().WriteString(LPointer, LPointer, LPointer);
  Store().WriteString(LPart, LPart, LPart, LPart);
  EXPECT_EQ(Store().ReadString(LPart, LView, LPart, LView), "my sec");
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "DoWriteString([],my_sec,my_sec,my sec)", "DoWriteString([],my_sec,my_sec,my sec)",
                         "DoWriteString([],my_sec,my_sec,my sec)", "DoWriteString([a|b],a_b,a_b,a b)",
                         "DoReadString([a|b],my_sec,a_b,my sec)"}));
}

TEST_F(CoreTest, AConstOrTemporaryListIsCopiedAndStaysAsItWas) {
  // The parents need both a space replaced and a line break split, so the slot must see
  // [my_parent|a|b] while the constant keeps its two original elements. Only a list the caller can
  // modify is rewritten in place.
  const TSectionList LConst{"my parent", "a\r\nb"};
  Store().AddSection(LConst, "S");
  Store().HasSection(LConst, "S");
  Store().WriteInteger(LConst, "S", "V", 1);
  Store().ReadReal(LConst, "S", "V", 1.0);
  Store().WriteString(TSectionList{"x y"}, "S", "V", "t");
  EXPECT_EQ(LConst, (TSectionList{"my parent", "a\r\nb"}));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"DoAddSection([my_parent|a|b],S)", "DoHasSection([my_parent|a|b],S)",
                                               "DoWriteInteger([my_parent|a|b],S,V,1)",
                                               "DoReadReal([my_parent|a|b],S,V,1)", "DoWriteString([x_y],S,V,t)"}));
}

TEST_F(CoreTest, ArgumentsThatConvertWithoutLossKeepTheirValue) {
  std::vector<int32_t> LIntegers;
  std::vector<double> LReals;
  Store().OnBeforeWriteInteger = [&](TConfigurator&, TSectionList&, std::string&, std::string&, int32_t& A) {
    LIntegers.push_back(A);
  };
  // The copied handler still refers to the same LIntegers, so written values and read defaults are
  // collected in one sequence.
  Store().OnBeforeReadInteger = Store().OnBeforeWriteInteger;
  Store().OnBeforeWriteReal = [&](TConfigurator&, TSectionList&, std::string&, std::string&, double& A) {
    LReals.push_back(A);
  };
  enum TPlain { Seven = 7 };
  Store().WriteInteger("S", "V", int16_t{-32768});
  Store().WriteInteger("S", "V", uint16_t{65535});
  Store().WriteInteger("S", "V", Seven);
  Store().ReadInteger("S", "V", uint8_t{200});
  Store().WriteReal("S", "V", 0.1f);
  Store().WriteReal("S", "V", INT32_MIN);
  Store().WriteReal("S", "V", UINT32_MAX);
  EXPECT_EQ(LIntegers, (std::vector<int32_t>{-32768, 65535, 7, 200}));
  // The float 0.1f widened to double differs from the double 0.1, so the expectation makes the
  // same conversion. The two integer limits fit a double exactly and need no rounding.
  EXPECT_EQ(LReals, (std::vector<double>{static_cast<double>(0.1f), -2147483648.0, 4294967295.0}));
}

TEST_F(CoreTest, ANullTextPointerIsRefusedAtTheCall) {
  // The null pointer is tried as a value, a section and a parent text. The error is
  // std::invalid_argument itself, without an operation's head, so it is raised before the wrapping
  // begins and before a slot can run.
  const char* LNull = nullptr;
  EXPECT_THROW(Store().WriteString("S", "V", LNull), std::invalid_argument);
  EXPECT_THROW(Store().AddSection(LNull), std::invalid_argument);
  EXPECT_THROW(Store().ReadInteger(LNull, "S", "V", 0), std::invalid_argument);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(CoreTest, EveryOperationCallsItsOwnSlotWithItsArguments) {
  // Results maps a slot's name to the text it answers with, which the back-end converts to the
  // type being read. The read answers differ from the defaults passed below, for example -7
  // against 3, so a store that returned the default would be noticed.
  auto& R = TRecordingConfigurator::Journal.Results;
  R["DoHasSection"] = "true";
  R["DoReadString"] = "stored";
  R["DoReadInteger"] = "-7";
  R["DoReadBoolean"] = "true";
  R["DoReadReal"] = "2.5";
  TSectionList LList{"P"};
  Store().AddSection("P", "S");
  EXPECT_TRUE(Store().HasSection(LList, "S"));
  Store().WriteString("P", "S", "V", "t");
  Store().WriteInteger("P", "S", "V", -1);
  Store().WriteBoolean("P", "S", "V", true);
  Store().WriteReal("P", "S", "V", 0.25);
  EXPECT_EQ(Store().ReadString("P", "S", "V", "d"), "stored");
  EXPECT_EQ(Store().ReadInteger("P", "S", "V", 3), -7);
  EXPECT_TRUE(Store().ReadBoolean("P", "S", "V", false));
  EXPECT_EQ(Store().ReadReal("P", "S", "V", 1.5), 2.5);
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{
                "DoAddSection([P],S)", "DoHasSection([P],S)", "DoWriteString([P],S,V,t)", "DoWriteInteger([P],S,V,-1)",
                "DoWriteBoolean([P],S,V,true)", "DoWriteReal([P],S,V,0.25)", "DoReadString([P],S,V,d)",
                "DoReadInteger([P],S,V,3)", "DoReadBoolean([P],S,V,false)", "DoReadReal([P],S,V,1.5)"}));
}

// ---------------------------------------------------------------------------------------------
// Events

TEST_F(CoreTest, EventsFireAroundTheSlotInOrderWithNormalisedArguments) {
  RecordEvents();
  TRecordingConfigurator::Journal.Results["DoReadInteger"] = "8";
  // Slot names go into the same list as the events, which is what makes their relative order
  // testable. The handlers already see a|b and my_sec, so splitting and normalisation happen
  // before the first event.
  TRecordingConfigurator::Journal.OnSlot = [this](const std::string& ASlot, TSectionList&) {
    FEvents.push_back(ASlot);
  };
  Store().AddSection("a b", "my sec");
  Store().WriteInteger("a b", "my sec", "my val", 5);
  EXPECT_EQ(Store().ReadInteger("a b", "my sec", "my val", 3), 8);
  EXPECT_EQ(FEvents, (std::vector<std::string>{"OnBeforeAddSection([a|b],my_sec)", "DoAddSection",
                                               "OnBeforeWriteInteger([a|b],my_sec,my_val,5)", "DoWriteInteger",
                                               "OnBeforeReadInteger([a|b],my_sec,my_val,3)", "DoReadInteger",
                                               "OnAfterReadInteger(8,3)"}));
}

TEST_F(CoreTest, WhatABeforeWriteHandlerChangesIsWhatTheSlotStores) {
  TSectionList LList{"p"};
  // Handlers run after the checks and the normalisation and receive the list copy meant for the
  // slot. Their changes therefore reach the slot raw, including the empty section and the space in
  // the value name, while the caller's list stays [p].
  Store().OnBeforeWriteInteger = [](TConfigurator&, TSectionList& P, std::string& S, std::string& V, int32_t& A) {
    P.push_back("deeper");
    S = "";  // neither checked nor normalised again
    V = "with space";
    A = 2;
  };
  Store().WriteInteger(LList, "S", "V", 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"DoWriteInteger([p|deeper],,with space,2)"});
  EXPECT_EQ(LList, TSectionList{"p"});
}

TEST_F(CoreTest, ABeforeWriteStringHandlerAppendingAParentStoresOneSectionDeeper) {
  TSectionList LList{"my parent"};
  Store().OnBeforeWriteString = [](TConfigurator&, TSectionList& P, std::string&, std::string&, std::string& A) {
    P.push_back("extra");
    A += "!";
  };
  Store().WriteString(LList, "S", "V", "v");
  EXPECT_EQ(Calls(), std::vector<std::string>{"DoWriteString([my_parent|extra],S,V,v!)"});
  // The caller's list shows the normalisation but not the appended parent: it is rewritten first,
  // and the copy for the handler and the slot is made afterwards.
  EXPECT_EQ(LList, TSectionList{"my_parent"});
}

TEST_F(CoreTest, ReadHandlersChangeTheDefaultTheSlotUsesAndTheResult) {
  std::vector<std::string> LSeen;
  // No result is set, so the slot answers with the default it is given. The handler turns false
  // into true, the slot returns true, the after-handler sees true/true and changes the result, and
  // the caller gets false.
  Store().OnBeforeReadBoolean = [](TConfigurator&, TSectionList&, std::string& S, std::string&, bool& D) {
    S = "Other";
    D = true;
  };
  Store().OnAfterReadBoolean = [&LSeen](TConfigurator&, bool& R, bool D) {
    LSeen.push_back(std::string(R ? "true" : "false") + "/" + (D ? "true" : "false"));
    R = false;
  };
  EXPECT_FALSE(Store().ReadBoolean("S", "V", false));
  EXPECT_EQ(Calls(), std::vector<std::string>{"DoReadBoolean([],Other,V,true)"});
  EXPECT_EQ(LSeen, std::vector<std::string>{"true/true"}) << "the slot's result and the changed default";

  Store().OnAfterReadString = [](TConfigurator&, std::string& R, std::string D) { R = R + "+" + D; };
  Store().OnBeforeReadString = [](TConfigurator&, TSectionList&, std::string&, std::string&, std::string& D) {
    D = "new default";
  };
  // The caller's "old" is gone by the time the slot runs. The slot returns "new default", and the
  // after-handler joins that result with the same changed default.
  EXPECT_EQ(Store().ReadString("S", "V", "old"), "new default+new default");

  Store().OnAfterReadReal = [](TConfigurator&, double& R, double) { R = 9.5; };
  EXPECT_EQ(Store().ReadReal("S", "V", 1.0), 9.5);
}

TEST_F(CoreTest, SectionHandlersChangeNameAndParentsThatTheSlotReceives) {
  Store().OnBeforeAddSection = [](TConfigurator&, TSectionList& P, std::string& S) {
    // Clearing the parents empties only this call's copy, so the HasSection call that follows with
    // the same list still starts from [a] and reaches its slot as [a|x].
    P.clear();
    S = "renamed one";
  };
  Store().OnBeforeHasSection = [](TConfigurator&, TSectionList& P, std::string& S) {
    P.push_back("x");
    S = "";
  };
  TSectionList LList{"a"};
  Store().AddSection(LList, "S");
  Store().HasSection(LList, "S");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"DoAddSection([],renamed one)", "DoHasSection([a|x],)"}));
}

TEST_F(CoreTest, AnEmptiedSlotIsSkippedAndAHandlerMayReplaceItself) {
  std::vector<std::string> LSeen;
  // Captured by value, long enough to live on the heap: freed with the callable that holds it.
  const std::string LTag = "state that the handler owns and still uses after replacing itself";
  // The handler reads LTag after emptying its own slot, so the callable being run must outlive
  // that assignment. Calling the stored one directly would leave LTag freed at that point. The
  // second AddSection finds no handler but still reaches its slot, hence one entry seen and two
  // calls recorded.
  Store().OnBeforeAddSection = [&LSeen, LTag](TConfigurator& ASender, TSectionList&, std::string& AName) {
    ASender.OnBeforeAddSection = nullptr;  // destroys the slot's callable while it runs
    LSeen.push_back(LTag + ": " + AName);
  };
  Store().AddSection("A");
  Store().AddSection("B");
  EXPECT_EQ(LSeen, std::vector<std::string>{LTag + ": A"});
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(CoreTest, SenderIsTheStore) {
  const TConfigurator* LSender = nullptr;
  Store().OnAfterReadInteger = [&LSender](TConfigurator& S, int32_t&, int32_t) { LSender = &S; };
  Store().ReadInteger("S", "V", 0);
  EXPECT_EQ(LSender, &Store());
}

// ---------------------------------------------------------------------------------------------
// Failures

struct THeadCase {
  // Used as the suffix of the generated test's name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* Name;
  std::function<void(TConfigurator&)> Call;
  const char* Slot;
  std::string Head;
};

// Listings show the operation, not the bytes of the case.
void PrintTo(const THeadCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

// One row for each operation of the store, pairing a call with the slot that is made to fail and
// the head its error must carry. The section heads quote the name as the caller wrote it, "my
// section", although the slot receives my_section.
const THeadCase HeadCases[] = {
    {"AddSection", [](TConfigurator& S) { S.AddSection("P", "my section"); }, "DoAddSection",
     "While trying to add the section [my section] this happened:"},
    {"HasSection",
     [](TConfigurator& S) {
       TSectionList L;
       S.HasSection(L, "my section");
     },
     "DoHasSection", "While trying to check the section [my section] this happened:"},
    {"WriteString", [](TConfigurator& S) { S.WriteString("S", "V", "x"); }, "DoWriteString",
     "While trying to write the string value the following happened:"},
    {"WriteInteger", [](TConfigurator& S) { S.WriteInteger("S", "V", 1); }, "DoWriteInteger",
     "While trying to write the integer value the following happened:"},
    {"WriteBoolean", [](TConfigurator& S) { S.WriteBoolean("S", "V", true); }, "DoWriteBoolean",
     "While trying to write the boolean value the following happened:"},
    {"WriteReal", [](TConfigurator& S) { S.WriteReal("S", "V", 1.0); }, "DoWriteReal",
     "While trying to write the real value the following happened:"},
    {"ReadString", [](TConfigurator& S) { S.ReadString("S", "V", ""); }, "DoReadString",
     "While trying to read the string value the following happened:"},
    {"ReadInteger", [](TConfigurator& S) { S.ReadInteger("S", "V", 0); }, "DoReadInteger",
     "While trying to read the integer value the following happened:"},
    {"ReadBoolean", [](TConfigurator& S) { S.ReadBoolean("S", "V", false); }, "DoReadBoolean",
     "While trying to read the boolean value the following happened:"},
    {"ReadReal", [](TConfigurator& S) { S.ReadReal("S", "V", 0.0); }, "DoReadReal",
     "While trying to read the real value the following happened:"},
};

class WrappedFailure : public CoreTest, public ::testing::WithParamInterface<THeadCase> {};

TEST_P(WrappedFailure, TheOperationsHeadQuotesTheSlotsErrorWhichStaysReachable) {
  const THeadCase& C = GetParam();
  // A result starting with "throw:" makes the slot raise ETestStorageError with the remaining text
  // as its message. The entry stays in place, so both calls below fail in the same way.
  TRecordingConfigurator::Journal.Results[C.Slot] = "throw:it broke";
  EXPECT_EQ(MessageOf([&] { C.Call(Store()); }), Wrapped(C.Head, "ETestStorageError", "it broke"));
  // The replaced error itself is nested in the one raised.
  try {
    C.Call(Store());
  } catch (const EConfiguratorException& E) {
    // rethrow_if_nested raises the inner error, or simply returns if none is attached, in which
    // case EXPECT_THROW reports the failure. The inner catch checks the message and then throws
    // again, because EXPECT_THROW has to see the exception leave the statement.
    EXPECT_THROW(
        try { std::rethrow_if_nested(E); } catch (const ETestStorageError& LInner) {
          EXPECT_EQ(LInner.Message(), "it broke");
          throw;
        },
        ETestStorageError);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, WrappedFailure, ::testing::ValuesIn(HeadCases),
                         [](const ::testing::TestParamInfo<THeadCase>& AInfo) { return AInfo.param.Name; });

TEST_F(CoreTest, TheSectionHeadShowsTheCallersNameNotTheHandlers) {
  // The name is changed before the throw, so a head built from the handler's variable would show
  // "other". The double space in the expected head proves that the caller's text is used before
  // normalisation.
  Store().OnBeforeAddSection = [](TConfigurator&, TSectionList&, std::string& S) {
    S = "other";
    throw std::runtime_error("handler failed");
  };
  EXPECT_EQ(
      MessageOf([&] { Store().AddSection("my  section"); }),
      Wrapped("While trying to add the section [my  section] this happened:", "std::runtime_error", "handler failed"));
  EXPECT_TRUE(Calls().empty()) << "a failing before-handler keeps the slot from running";
}

TEST_F(CoreTest, AFailingBeforeReadHandlerStopsTheSlotAndTheAfterEvent) {
  bool LAfter = false;
  Store().OnBeforeReadInteger = [](TConfigurator&, TSectionList&, std::string&, std::string&, int32_t&) {
    throw std::out_of_range("M");
  };
  Store().OnAfterReadInteger = [&LAfter](TConfigurator&, int32_t&, int32_t) { LAfter = true; };
  EXPECT_EQ(MessageOf([&] { Store().ReadInteger("S", "V", 0); }),
            Wrapped("While trying to read the integer value the following happened:", "std::out_of_range", "M"));
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(LAfter);
}

TEST_F(CoreTest, NoAfterEventFollowsAFailedReadSlot) {
  bool LAfter = false;
  Store().OnAfterReadReal = [&LAfter](TConfigurator&, double&, double) { LAfter = true; };
  TRecordingConfigurator::Journal.Results["DoReadReal"] = "throw:x";
  EXPECT_THROW(Store().ReadReal("S", "V", 0.0), EConfiguratorException);
  EXPECT_FALSE(LAfter);
}

TEST_F(CoreTest, AFailingAfterReadHandlerIsWrappedToo) {
  // The after-event lies inside the wrapped part of a read, so a value that was read successfully
  // is still lost when its handler fails.
  Store().OnAfterReadString = [](TConfigurator&, std::string&, std::string) { throw ETestStorageError("late"); };
  EXPECT_EQ(MessageOf([&] { Store().ReadString("S", "V", ""); }),
            Wrapped("While trying to read the string value the following happened:", "ETestStorageError", "late"));
}

TEST_F(CoreTest, ObjectsOutsideTheStdExceptionFamilyPassThroughUnchanged) {
  // An int has no message or class name to quote, so it must leave the operation as it is, without
  // a head. FAIL is reached only if nothing was thrown.
  Store().OnBeforeWriteReal = [](TConfigurator&, TSectionList&, std::string&, std::string&, double&) { throw 42; };
  try {
    Store().WriteReal("S", "V", 1.0);
    FAIL() << "nothing thrown";
  } catch (int LValue) {
    EXPECT_EQ(LValue, 42);
  }
}

TEST_F(CoreTest, ANestedCallsCheckFailureInsideASlotIsWrappedByTheOuterOperation) {
  // A back-end that calls the public AddSection from its slot with a name a handler blanked.
  TRecordingConfigurator::Journal.OnSlot = [this](const std::string& ASlot, TSectionList& P) {
    // The name fails its check before DoAddSection is reached, so this hook is not entered again.
    // The inner text carries no head of its own, and only the outer write adds one.
    if (ASlot == "DoWriteInteger") Store().AddSection(P, "\t");
  };
  const std::string LInner = "Section name cannot be blank.";
  EXPECT_EQ(
      MessageOf([&] { Store().WriteInteger("S", "V", 1); }),
      Wrapped("While trying to write the integer value the following happened:", "EConfiguratorException", LInner));
}

TEST_F(CoreTest, ANestedOperationsWrappedFailureIsWrappedOnceMore) {
  TRecordingConfigurator::Journal.OnSlot = [this](const std::string& ASlot, TSectionList& P) {
    // Here the inner name is valid, so the hook is entered a second time for DoAddSection and
    // throws there. The inner call wraps that error under its section head, and the outer read
    // wraps the result again, quoting the inner error as an EConfiguratorException.
    if (ASlot == "DoReadInteger") Store().AddSection(P, "inner name");
    if (ASlot == "DoAddSection") throw ETestStorageError("bad name");
  };
  const std::string LInner =
      Wrapped("While trying to add the section [inner name] this happened:", "ETestStorageError", "bad name");
  EXPECT_EQ(
      MessageOf([&] { Store().ReadInteger("S", "V", 0); }),
      Wrapped("While trying to read the integer value the following happened:", "EConfiguratorException", LInner));
}

TEST_F(CoreTest, TheCallersListStaysRewrittenAfterAFailure) {
  TRecordingConfigurator::Journal.Results["DoWriteBoolean"] = "throw:x";
  TSectionList LList{"a b"};
  EXPECT_THROW(Store().WriteBoolean(LList, "S", "V", true), EConfiguratorException);
  // The rewrite happens before the slot runs and is not undone when the slot throws, so a caller
  // that retries passes a_b.
  EXPECT_EQ(LList, TSectionList{"a_b"});
}

TEST(CoreErrors, CopiesCannotFailAndAMovedFromErrorKeepsItsMessage) {
  static_assert(std::is_nothrow_copy_constructible_v<EConfiguratorException>);
  static_assert(std::is_nothrow_copy_assignable_v<EConfiguratorException>);
  EConfiguratorException LFirst("the message");
  // The moved-from error is read on purpose afterwards: moving leaves its text in place, and both
  // objects return the same pointer from what(). Sharing the text is also what lets a copy succeed
  // without allocating, which matters while an exception is being thrown.
  const EConfiguratorException LSecond(std::move(LFirst));
  EXPECT_STREQ(LFirst.what(), "the message");
  EXPECT_STREQ(LSecond.what(), "the message");
  EXPECT_EQ(LFirst.what(), LSecond.what()) << "one text shared, not copied";
}

TEST(ExceptionClassName, OwnErrorsShowTheirNameOthersTheirCppName) {
  // These names end up in the wrapped messages, so a change in their form, such as a dropped std::
  // prefix, also changes the text the failure tests above expect.
  EXPECT_EQ(ExceptionClassName(EConfiguratorException("x")), "EConfiguratorException");
  EXPECT_EQ(ExceptionClassName(ETestStorageError("x")), "ETestStorageError");
  EXPECT_EQ(ExceptionClassName(std::invalid_argument("x")), "std::invalid_argument");
  EXPECT_EQ(ExceptionClassName(std::bad_alloc()), "std::bad_alloc");
}

}  // namespace
