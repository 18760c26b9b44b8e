// The platform layer's texts, alike on every system: conversions between the encodings that
// stores and documents name (iconv on POSIX, the system's code pages on Windows), the locale's
// code page, and readable type names.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>

#include "uPlatform.h"

namespace {

using namespace Configurator::Detail;
using Platform::TTextConverter;
using TResult = TTextConverter::TResult;

struct TConversion {
  const char* To;
  const char* From;
  std::string Input;
  TResult Result;
  std::string Output;  // when Done
};

TEST(PlatformTexts, ConversionsAgreeWithIconvOnEverySystem) {
  using namespace std::string_literals;
  const TConversion LCases[] = {
      {"UTF-8", "ISO-8859-15", "\xA4", TResult::Done, "\xE2\x82\xAC"},
      {"UTF-8", "latin1", "caf\xE9", TResult::Done, "caf\xC3\xA9"},
      {"UTF-8", "windows-1252", "\x80\x9F", TResult::Done, "\xE2\x82\xAC\xC5\xB8"},
      // Bytes that the code page leaves undefined are no characters, though Windows' own table
      // maps them to C1 controls.
      {"UTF-8", "CP1252", "\x81", TResult::Invalid, ""},
      {"UTF-8", "CP1250", "\x83", TResult::Invalid, ""},
      {"UTF-8", "KOI8-R", "\xC1", TResult::Done, "\xD0\xB0"},
      {"UTF-8", "EUC-JP", "\xA4\xA2", TResult::Done, "\xE3\x81\x82"},
      {"UTF-8", "EUC-JP", "\xA4", TResult::Incomplete, ""},
      {"UTF-8", "Shift_JIS", "\x82\xA0", TResult::Done, "\xE3\x81\x82"},
      {"UTF-8", "UTF-16LE", "<\0a\0"s, TResult::Done, "<a"},
      {"UTF-8", "UTF-16BE", "\xD8\x3D\xDE\x00"s, TResult::Done, "\xF0\x9F\x98\x80"},
      {"UTF-8", "UTF-16BE", "\xDE\x00"s, TResult::Invalid, ""},
      {"UTF-8", "UTF-32LE", "\x00\xF6\x01\x00"s, TResult::Done, "\xF0\x9F\x98\x80"},
      {"ISO-8859-15", "UTF-8", "\xE2\x82\xAC", TResult::Done, "\xA4"},
      {"ISO-8859-1", "UTF-8", "\xE2\x82\xAC", TResult::Invalid, ""},
      {"CP1252", "UTF-8", "\xC2\x81", TResult::Invalid, ""},
      {"CP1252", "UTF-8", "\xC5\xB8", TResult::Done, "\x9F"},
      // No look-alike stands in for a character that the code page lacks.
      {"windows-1252", "UTF-8", "\xC4\x80", TResult::Invalid, ""},
      {"EUC-JP", "UTF-8", "\xE3\x81\x82", TResult::Done, "\xA4\xA2"},
      {"UTF-16LE", "UTF-8", "\xF0\x9F\x98\x80", TResult::Done, "\x3D\xD8\x00\xDE"s},
      {"UTF-16LE", "UTF-8", "\xE3\x81", TResult::Incomplete, ""},
      {"UTF-16LE", "UTF-8", "\xFF", TResult::Invalid, ""},
      {"UTF-8", "UTF-16LE", "\x3D\xD8"s, TResult::Incomplete, ""},
  };
  for (const TConversion& LCase : LCases) {
    SCOPED_TRACE(std::string(LCase.From) + " to " + LCase.To + ": " + testing::PrintToString(LCase.Input));
    TTextConverter LConverter(LCase.To, LCase.From);
    ASSERT_TRUE(LConverter.Valid());
    std::string LOutput = "untouched";
    EXPECT_EQ(LConverter.Convert(LCase.Input, LOutput), LCase.Result);
    EXPECT_EQ(LOutput, LCase.Result == TResult::Done ? LCase.Output : "untouched");
  }
}

TEST(PlatformTexts, AsFarAsItGoesKeepsTheBytesThatAreNoCharacters) {
  EXPECT_EQ(TTextConverter("UTF-8", "windows-1252").ConvertAsFarAsItGoes("a\x81z\x80"), "a\x81z\xE2\x82\xAC");
  EXPECT_EQ(TTextConverter("UTF-8", "UTF-16LE").ConvertAsFarAsItGoes(std::string("<\0\xE9\0", 4)), "<\xC3\xA9");
  // An encoding that is not known converts nothing.
  TTextConverter LUnknown("UTF-8", "no-such-code");
  EXPECT_FALSE(LUnknown.Valid());
  EXPECT_EQ(LUnknown.ConvertAsFarAsItGoes("caf\xE9"), "caf\xE9");
  std::string LOutput;
  EXPECT_EQ(LUnknown.Convert("a", LOutput), TResult::Invalid);
}

TEST(PlatformTexts, TheLocalesCodePageIsOneThatConverts) {
  const std::string LCodePage = Platform::LocaleCodePage();
  EXPECT_FALSE(LCodePage.empty());
  EXPECT_TRUE(TTextConverter("UTF-8", LCodePage).Valid()) << LCodePage;
  EXPECT_TRUE(TTextConverter(LCodePage, "UTF-8").Valid()) << LCodePage;
}

TEST(PlatformTexts, TypeNamesAreReadable) {
  EXPECT_EQ(Platform::ReadableTypeName(typeid(std::runtime_error).name()), "std::runtime_error");
  EXPECT_EQ(Platform::ReadableTypeName(typeid(TConversion).name()), "(anonymous namespace)::TConversion");
  // What is no mangled name stays as it is.
  EXPECT_EQ(Platform::ReadableTypeName("not a type!"), "not a type!");
}

}  // namespace
