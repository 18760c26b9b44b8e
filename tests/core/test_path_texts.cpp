// Path texts: the parser of delimited section paths and the writer that the parser reads back.
#include <gtest/gtest.h>

#include <random>

#include "uBaseConfigurator.h"

namespace {

struct TParseCase {
  std::string Text;
  TSectionList List;
};

TEST(SectionPathToList, ReadsQuotesBlanksAndDelimiters) {
  const TParseCase LCases[] = {
      {"", {}},
      {"   ", {}},
      {"a", {"a"}},
      {"a , b", {"a", "b"}},
      {" a,b ", {"a", "b"}},
      {"a b", {"a", "b"}},
      {"a\tb\r\nc", {"a", "b", "c"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"\"\"\"", {"\""}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {",a", {"", "a"}},
      {",", {"", ""}},
      {",,", {"", "", ""}},
      {"\"\"", {""}},
      {"\"\",\"\"", {"", ""}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"\"a,b\" , \"c\"", {"a,b", "c"}},
      {"MainForm,StringGrid1", {"MainForm", "StringGrid1"}},
      {std::string("a\0b,c", 5), {std::string("a\0b", 3), "c"}},  // NUL is no blank
      // A quoted element without its closing quote takes the rest of the text.
      {"\"open, rest \"\" of it", {"open, rest \" of it"}},
      {"a,\"", {"a", ""}},
  };
  for (const TParseCase& C : LCases) EXPECT_EQ(SectionPathToList(C.Text, ','), C.List) << "[" << C.Text << "]";
}

TEST(SectionPathToList, UsesTheGivenDelimiter) {
  EXPECT_EQ(SectionPathToList("a;b,c", ';'), (TSectionList{"a", "b,c"}));
  EXPECT_EQ(SectionPathToList("a;", ';'), (TSectionList{"a", ""}));
}

struct TWriteCase {
  TSectionList List;
  std::string Text;
};

TEST(ListToSectionPath, QuotesOnlyWhatNeedsIt) {
  const TWriteCase LCases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"", ""}, ","},
      {{"MainForm", "StringGrid1"}, "MainForm,StringGrid1"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"a\"b"}, "\"a\"\"b\""},
      {{"a,b"}, "\"a,b\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"x", ""}, "x,"},
  };
  for (const TWriteCase& C : LCases) EXPECT_EQ(ListToSectionPath(C.List), C.Text);
}

// The parser reads back every list that the writer writes, whatever bytes its elements hold.
TEST(PathTexts, ParsingWhatWasWrittenGivesTheListBack) {
  std::mt19937 LRandom(20261222);
  const std::string LAlphabet = std::string("ab ,\"\t\r\n\x01\x1f\x7f\xff\0", 14);
  for (int LRound = 0; LRound < 20000; ++LRound) {
    TSectionList LList(LRandom() % 5);
    for (std::string& LElement : LList) {
      const size_t LLength = LRandom() % 6;
      for (size_t I = 0; I < LLength; ++I) {
        // Mostly the characters that matter to the syntax, sometimes any byte.
        LElement += LRandom() % 4 ? LAlphabet[LRandom() % LAlphabet.size()] : static_cast<char>(LRandom() % 256);
      }
    }
    const std::string LText = ListToSectionPath(LList);
    ASSERT_EQ(SectionPathToList(LText, ','), LList) << "text [" << LText << "]";
  }
}

}  // namespace
