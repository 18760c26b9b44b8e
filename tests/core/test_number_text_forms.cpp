// The text forms of integers and reals: the fixed cases, round trips over random values, the
// decimal separator in force and its independence of the process's global locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "uNumberTextForms.h"

// glibc 2.36 keeps its copy of LOCPATH in newlocale; only these tests set LOCPATH, so the leak
// detector is told to ignore that one allocation.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

namespace {

// Puts a decimal separator in force for the life of the object and restores the previous one.
class TSeparatorScope {
public:
  explicit TSeparatorScope(char ASeparator) : FSaved(DecimalSeparator()) { SetDecimalSeparator(ASeparator); }
  ~TSeparatorScope() { SetDecimalSeparator(FSaved); }
  TSeparatorScope(const TSeparatorScope&) = delete;
  TSeparatorScope& operator=(const TSeparatorScope&) = delete;

private:
  char FSaved;
};

#ifndef _WIN32
// Sets an environment variable for the life of the object.
class TEnvironmentScope {
public:
  TEnvironmentScope(const char* AName, const std::string& AValue) : FName(AName) {
    if (const char* LOld = std::getenv(AName)) FSaved = LOld;
    setenv(AName, AValue.c_str(), 1);
  }
  ~TEnvironmentScope() {
    if (FSaved)
      setenv(FName, FSaved->c_str(), 1);
    else
      unsetenv(FName);
  }
  TEnvironmentScope(const TEnvironmentScope&) = delete;
  TEnvironmentScope& operator=(const TEnvironmentScope&) = delete;

private:
  const char* FName;
  std::optional<std::string> FSaved;
};
#endif

std::string Repeated(char AChar, size_t ACount) {
  return std::string(ACount, AChar);
}

uint64_t Bits(double AValue) {
  uint64_t LBits;
  std::memcpy(&LBits, &AValue, sizeof(LBits));
  return LBits;
}

double FromBits(uint64_t ABits) {
  double LValue;
  std::memcpy(&LValue, &ABits, sizeof(LValue));
  return LValue;
}

// ---------------------------------------------------------------------------------------------
// Integers

TEST(IntegerToText, WritesPlainDecimalDigits) {
  const struct {
    int32_t Value;
    const char* Text;
  } LCases[] = {{0, "0"},
                {1, "1"},
                {-1, "-1"},
                {42, "42"},
                {-1000, "-1000"},
                {INT32_MAX, "2147483647"},
                {INT32_MIN, "-2147483648"}};
  for (const auto& LCase : LCases) EXPECT_EQ(IntegerToText(LCase.Value), LCase.Text);
}

TEST(TextToInteger, ReadsDecimalAndHexadecimalForms) {
  const int32_t LDefault = -7;  // stands out from every result below
  const struct {
    std::string Text;
    std::optional<int32_t> Expected;  // nullopt: no integer, the default comes back
  } LCases[] = {
      {" 42", 42},
      {"+42", 42},
      {"42 ", std::nullopt},
      {"4 2", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},
      {"$FF", 255},
      {"0x10", 16},
      {"$FFFFFFFF", -1},
      {"0x1F", 31},
      {"x1F", 31},
      {"$1F", 31},
      {"-0x10", -16},
      // Decimal edges.
      {"2147483647", INT32_MAX},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"00042", 42},
      {Repeated('0', 10000) + "1", 1},
      {"-0", 0},
      {"   -12", -12},
      // Hexadecimal edges: the 32-bit pattern and its negation.
      {"0X1f", 31},
      {"X1f", 31},
      {"+$10", 16},
      {"$80000000", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"-$80000000", INT32_MIN},
      {"-$FFFFFFFF", 1},
      {"-x1", -1},
      {"$000000001", 1},
      {"$100000000", std::nullopt},
      {"0", 0},
      // No integer.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"- 1", std::nullopt},
      {"\t42", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"x", std::nullopt},
      {"$G", std::nullopt},
      {"0x0x1", std::nullopt},
      {"0x-1", std::nullopt},
      {"$ 1", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"12a", std::nullopt},
      {"FF", std::nullopt},
      {std::string("42\0", 3), std::nullopt},
      {"\xD9\xA4", std::nullopt},
  };
  for (const auto& LCase : LCases) {
    SCOPED_TRACE("text \"" + LCase.Text.substr(0, 40) + "\"");
    EXPECT_EQ(TextToInteger(LCase.Text, LDefault), LCase.Expected.value_or(LDefault));
  }
}

// The same rules at 64 bits: the edges of the range and of the pattern, and the texts that a
// 32-bit read refuses for their size.
TEST(TextToInt64, ReadsTheSameFormsAtSixtyFourBits) {
  const int64_t LDefault = -7;
  const struct {
    std::string Text;
    std::optional<int64_t> Expected;
  } LCases[] = {
      {"2147483648", INT64_C(2147483648)},
      {" -9000000000000000000", INT64_C(-9000000000000000000)},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"$FFFFFFFFFFFFFFFF", -1},
      {"$8000000000000000", INT64_MIN},
      {"-$8000000000000000", INT64_MIN},
      {"-$FFFFFFFFFFFFFFFF", 1},
      {"0x10000000000000000", std::nullopt},
      {"$FFFFFFFF", INT64_C(4294967295)},
      {Repeated('0', 10000) + "1", 1},
      {"42 ", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
  };
  for (const auto& LCase : LCases) {
    SCOPED_TRACE("text \"" + LCase.Text.substr(0, 40) + "\"");
    EXPECT_EQ(TextToInt64(LCase.Text, LDefault), LCase.Expected.value_or(LDefault));
  }
  for (const int64_t LValue : {INT64_MIN, INT64_C(-1), INT64_C(0), INT64_MAX})
    EXPECT_EQ(TextToInt64(Int64ToText(LValue), LDefault), LValue);
}

TEST(TextToInteger, ReturnsTheCallersDefault) {
  EXPECT_EQ(TextToInteger("no number", 0), 0);
  EXPECT_EQ(TextToInteger("no number", INT32_MIN), INT32_MIN);
  EXPECT_EQ(TextToInteger("no number", 12345), 12345);
}

TEST(IntegerTextRoundTrip, IsExactOverEdgesAndRandomValues) {
  std::vector<int32_t> LValues = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  std::mt19937 LRandom(20240611);
  std::uniform_int_distribution<int32_t> LAny(INT32_MIN, INT32_MAX);
  for (int LIndex = 0; LIndex < 300000; ++LIndex) LValues.push_back(LAny(LRandom));

  for (const int32_t LValue : LValues) {
    const int32_t LDefault = LValue ^ 1;  // never equal to the value read
    const std::string LText = IntegerToText(LValue);
    ASSERT_EQ(LText, std::to_string(LValue));
    ASSERT_EQ(TextToInteger(LText, LDefault), LValue) << LText;
    // The same pattern in hexadecimal, and negated.
    const uint32_t LPattern = static_cast<uint32_t>(LValue);
    char LHex[16];
    std::snprintf(LHex, sizeof(LHex), "$%X", static_cast<unsigned>(LPattern));
    ASSERT_EQ(TextToInteger(LHex, LDefault), LValue) << LHex;
    std::snprintf(LHex, sizeof(LHex), "-0x%x", static_cast<unsigned>(LPattern));
    ASSERT_EQ(TextToInteger(LHex, LDefault), static_cast<int32_t>(0u - LPattern)) << LHex;
  }
}

// ---------------------------------------------------------------------------------------------
// Reals to text

TEST(RealToText, WritesFifteenDigitsInFixedOrScientificNotation) {
  TSeparatorScope LDot('.');
  const struct {
    double Value;
    const char* Text;
  } LCases[] = {
      {0.5, "0.5"},
      {100, "100"},
      {1234.5, "1234.5"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {1.234567890123456e15, "1.23456789012346E15"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-0.00000025, "-2.5E-7"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},
      // Zero and the special values.
      {0.0, "0"},
      {-0.0, "0"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      // Rounding: carries through the digits and out of the first one, changing the notation.
      {1.0 - DBL_EPSILON, "1"},
      {9.9999999999999995, "10"},
      {999999999999999.9, "1E15"},
      {999999999999999.0, "999999999999999"},
      {9.99999999999999995e-5, "0.0001"},
      {9.99999999999999e-5, "9.99999999999999E-5"},
      {123456789012345.6, "123456789012346"},
      // The 18-digit expansion comes first: ...7749984 becomes ...7750 and then rounds up.
      {1.357836655582775, "1.35783665558278"},
      // Fixed notation with leading and trailing zeros.
      {-0.00012, "-0.00012"},
      {120000, "120000"},
      {-1.5, "-1.5"},
      {1e16, "1E16"},
      {1.5e100, "1.5E100"},
      {-1.5e-100, "-1.5E-100"},
      // The ends of the range.
      {DBL_MAX, "1.79769313486232E308"},
      {DBL_MIN, "2.2250738585072E-308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
  };
  for (const auto& LCase : LCases) {
    SCOPED_TRACE(LCase.Text);
    EXPECT_EQ(RealToText(LCase.Value), LCase.Text);
  }
}

TEST(RealToText, WritesTheSeparatorInForce) {
  TSeparatorScope LComma(',');
  EXPECT_EQ(RealToText(0.5), "0,5");
  EXPECT_EQ(RealToText(1234.5), "1234,5");
  EXPECT_EQ(RealToText(-2.5e-7), "-2,5E-7");
  EXPECT_EQ(RealToText(100), "100");
}

// ---------------------------------------------------------------------------------------------
// Text to reals

struct TRealCase {
  std::string Text;
  std::optional<double> Expected;  // nullopt: no number, the default comes back
};

std::vector<TRealCase> RealCases() {
  const double LTiny = std::numeric_limits<double>::denorm_min();
  return {
      {" 2.5 ", 2.5},
      {"2.5E3", 2500},
      {"2.5e-1", 0.25},
      {".", 0},
      {"5E", 5},
      {"1,5", std::nullopt},
      {"E5", std::nullopt},
      // Signs, separator and exponent forms.
      {"-2.5", -2.5},
      {"+2.5", 2.5},
      {".5", 0.5},
      {"5.", 5},
      {"-.", -0.0},
      {"+.e7", 0},
      {"5E-", 5},
      {"5e+", 5},
      {"1E+2", 100},
      {"1e-2", 0.01},
      {"007.2500", 7.25},
      {"00000.000", 0},
      {"   -3   ", -3},
      {"0.1", 0.1},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      // Correct rounding: ties to even, and digits far beyond the ones kept still count.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740993." + Repeated('0', 1000), 9007199254740992.0},
      {"9007199254740993." + Repeated('0', 1000) + "1", 9007199254740994.0},
      {"9007199254740995", 9007199254740996.0},
      {"0." + Repeated('0', 2000) + "1e2002", 10},
      {"1" + Repeated('0', 5000) + "e-5000", 1},
      {"1" + Repeated('1', 100000) + "e-100000", 10.0 / 9},
      // Underflow rounds to zero or a subnormal.
      {"1e-400", 0},
      {"-1e-400", -0.0},
      {"4.9406564584124654e-324", LTiny},
      {"2.4703282292062328e-324", LTiny},
      {"2.4703282292062327e-324", 0},
      {"1e-320", 1e-320},
      {"2.2250738585072014e-308", DBL_MIN},
      {"1e-" + Repeated('9', 100000), 0},
      {"0e" + Repeated('9', 100000), 0},
      // Beyond the range, except what the largest doubles are written as.
      {"1e400", std::nullopt},
      {"-1E400", std::nullopt},
      {"1e" + Repeated('9', 100000), std::nullopt},
      {"1" + Repeated('0', 400), std::nullopt},
      {"1.7976931348623157E308", DBL_MAX},
      {"1.79769313486232E308", DBL_MAX},
      {"-1.79769313486232E308", -DBL_MAX},
      {"179769313486232" + Repeated('0', 294), DBL_MAX},
      {"1.797693134862321E308", std::nullopt},
      {"1.79769313486232000001E308", std::nullopt},
      // No number.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"e", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"1 2", std::nullopt},
      {"1. 5", std::nullopt},
      {"1.5.5", std::nullopt},
      {"1e5e5", std::nullopt},
      {"1e5.5", std::nullopt},
      {"1e 5", std::nullopt},
      {"1e--5", std::nullopt},
      {"\t1", std::nullopt},
      {"1\t", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"0x1p3", std::nullopt},
      {"INF", std::nullopt},
      {"-INF", std::nullopt},
      {"+INF", std::nullopt},
      {"inf", std::nullopt},
      {"infinity", std::nullopt},
      {"NAN", std::nullopt},
      {"-NAN", std::nullopt},
      {"nan", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
      {"1" + Repeated('0', 100000) + "x", std::nullopt},
  };
}

TEST(TextToReal, ReadsTheWrittenNumberCorrectlyRounded) {
  TSeparatorScope LDot('.');
  const double LDefault = -123.25;
  for (const TRealCase& LCase : RealCases()) {
    SCOPED_TRACE("text \"" + LCase.Text.substr(0, 40) + (LCase.Text.size() > 40 ? "...\"" : "\""));
    const double LValue = TextToReal(LCase.Text, LDefault);
    const double LExpected = LCase.Expected.value_or(LDefault);
    EXPECT_EQ(Bits(LValue), Bits(LExpected)) << "read " << LValue << ", expected " << LExpected;
  }
}

TEST(TextToReal, ReturnsTheCallersDefault) {
  TSeparatorScope LDot('.');
  EXPECT_EQ(TextToReal("no number", 0), 0);
  EXPECT_EQ(TextToReal("no number", 2.5), 2.5);
  EXPECT_TRUE(std::isnan(TextToReal("1e999", std::numeric_limits<double>::quiet_NaN())));
}

TEST(TextToReal, ReadsOnlyTheSeparatorInForce) {
  const double LDefault = -1;
  {
    TSeparatorScope LDot('.');
    EXPECT_EQ(TextToReal("3,5", LDefault), LDefault);
    EXPECT_EQ(TextToReal("3.5", LDefault), 3.5);
  }
  {
    TSeparatorScope LComma(',');
    EXPECT_EQ(TextToReal("3,5", LDefault), 3.5);
    EXPECT_EQ(TextToReal("3.5", LDefault), LDefault);
    EXPECT_EQ(TextToReal(",", LDefault), 0);
    EXPECT_EQ(TextToReal(" -3,5E2 ", LDefault), -350);
  }
  // Without a fractional part a real reads the same under any separator.
  for (const char LSeparator : {'.', ',', '\''}) {
    TSeparatorScope LScope(LSeparator);
    EXPECT_EQ(TextToReal("3", LDefault), 3);
    EXPECT_EQ(TextToReal("-3E2", LDefault), -300);
    EXPECT_EQ(TextToReal(RealToText(1e20), LDefault), 1e20);
  }
}

TEST(RealTextRoundTrip, SeventeenDigitsReadBackRoundedToFifteen) {
  TSeparatorScope LDot('.');
  const double LSum = 0.1 + 0.2;
  ASSERT_NE(LSum, 0.3);
  EXPECT_EQ(TextToReal(RealToText(LSum), 0), 0.3);
}

// The value that the text of AValue stands for, worked out from the 18-digit expansion with
// integer arithmetic: the first 16 digits, plus 5, divided by 10. Beyond the range it is the
// largest double.
double RoundedToFifteenDigits(double AValue) {
  char LExpansion[40];
  std::snprintf(LExpansion, sizeof(LExpansion), "%.17e", AValue);  // the C locale is in force
  const bool LNegative = LExpansion[0] == '-';
  const char* LDigits = LExpansion + (LNegative ? 1 : 0);
  uint64_t LSixteen = static_cast<uint64_t>(LDigits[0] - '0');
  for (int LIndex = 2; LIndex <= 16; ++LIndex) LSixteen = LSixteen * 10 + static_cast<uint64_t>(LDigits[LIndex] - '0');
  const int LExponent = std::atoi(std::strchr(LExpansion, 'e') + 1);
  char LDecimal[64];
  std::snprintf(LDecimal, sizeof(LDecimal), "%s%llue%d", LNegative ? "-" : "",
                static_cast<unsigned long long>((LSixteen + 5) / 10), LExponent - 14);
  const double LRounded = std::strtod(LDecimal, nullptr);
  return std::isinf(LRounded) ? std::copysign(DBL_MAX, LRounded) : LRounded;
}

std::vector<double> SampleDoubles() {
  std::mt19937_64 LRandom(77031);
  std::vector<double> LValues;
  // Every magnitude: random bit patterns, and random subnormals.
  for (int LIndex = 0; LIndex < 200000; ++LIndex) {
    const double LValue = FromBits(LRandom());
    if (std::isfinite(LValue)) LValues.push_back(LValue);
  }
  for (int LIndex = 0; LIndex < 10000; ++LIndex) LValues.push_back(FromBits(LRandom() & UINT64_C(0x800FFFFFFFFFFFFF)));
  // Around the places where the notation changes: neighbours and near values.
  std::uniform_real_distribution<double> LNear(-1e-14, 1e-14);
  for (const double LBoundary : {1e-4, 1e15, 1e16, DBL_MAX, DBL_MIN}) {
    double LUp = LBoundary;
    double LDown = LBoundary;
    for (int LStep = 0; LStep < 2000; ++LStep) {
      LValues.push_back(LUp);
      LValues.push_back(-LDown);
      LUp = std::nextafter(LUp, HUGE_VAL);
      LDown = std::nextafter(LDown, 0.0);
    }
    for (int LIndex = 0; LIndex < 5000; ++LIndex) LValues.push_back(LBoundary * (1 + LNear(LRandom)));
  }
  // Ordinary magnitudes.
  std::uniform_real_distribution<double> LExponent(-20, 20);
  for (int LIndex = 0; LIndex < 50000; ++LIndex) LValues.push_back(std::pow(10.0, LExponent(LRandom)));
  LValues.erase(std::remove_if(LValues.begin(), LValues.end(), [](double AValue) { return !std::isfinite(AValue); }),
                LValues.end());
  return LValues;
}

TEST(RealTextRoundTrip, ReadsBackTheValueRoundedToFifteenDigits) {
  TSeparatorScope LDot('.');
  const double LDefault = std::numeric_limits<double>::quiet_NaN();
  int LDoubleRoundings = 0;
  for (const double LValue : SampleDoubles()) {
    const std::string LText = RealToText(LValue);
    const double LExpected = RoundedToFifteenDigits(LValue);
    const double LRead = TextToReal(LText, LDefault);
    ASSERT_EQ(Bits(LRead), Bits(LValue == 0 ? 0.0 : LExpected)) << "value " << LValue << ", text " << LText;
    const double LMagnitude = std::fabs(LExpected);
    if (LValue != 0) {
      ASSERT_EQ(LMagnitude >= 1e-4 && LMagnitude < 1e15, LText.find('E') == std::string::npos) << LText;
    }

    // Rounding straight to 15 digits differs only where the 18-digit expansion ends in 500.
    char LDirect[40];
    std::snprintf(LDirect, sizeof(LDirect), "%.14e", LValue);
    const double LDirectValue = std::strtod(LDirect, nullptr);
    if (std::isfinite(LDirectValue) && LDirectValue != LExpected) {
      char LExpansion[40];
      std::snprintf(LExpansion, sizeof(LExpansion), "%.17e", std::fabs(LValue));
      ASSERT_EQ(std::string(LExpansion + 16, 3), "500") << LExpansion;
      ++LDoubleRoundings;
    }
  }
  // The sample is large enough to meet the double rounding; otherwise the check above proved nothing.
  EXPECT_GT(LDoubleRoundings, 0);
}

TEST(RealTextRoundTrip, HoldsUnderAnotherSeparator) {
  TSeparatorScope LComma(',');
  std::mt19937_64 LRandom(5);
  for (int LIndex = 0; LIndex < 20000; ++LIndex) {
    const double LValue = FromBits(LRandom());
    if (!std::isfinite(LValue)) continue;
    const std::string LText = RealToText(LValue);
    ASSERT_EQ(LText.find('.'), std::string::npos) << LText;
    ASSERT_EQ(Bits(TextToReal(LText, 0)), Bits(LValue == 0 ? 0.0 : RoundedToFifteenDigits(LValue))) << LText;
  }
}

// ---------------------------------------------------------------------------------------------
// The separator from the user's locale

// The locales are compiled with the C library's localedef and chosen through LC_ALL; Windows
// takes the separator from the user's regional settings instead (test_platform_windows).
#ifndef _WIN32
// Compiles two small locales into a temporary folder: "comma", whose decimal separator is ",",
// and "arabic", whose separator is the two-byte U+066B. localedef comes with the C library.
class TLocaleTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    FFolder = new TestSupport::TTempFolder();
    std::string LCharmap =
        "<code_set_name> TESTMAP\n<comment_char> %\n<escape_char> /\n"
        "<mb_cur_min> 1\n<mb_cur_max> 2\nCHARMAP\n";
    for (int LCode = 0; LCode < 128; ++LCode) {
      char LLine[32];
      std::snprintf(LLine, sizeof(LLine), "<U%04X> /x%02x\n", LCode, LCode);
      LCharmap += LLine;
    }
    LCharmap += "<U066B> /xd9/xab\nEND CHARMAP\n";
    TestSupport::WriteFile(FFolder->File("charmap"), LCharmap);
    Compile("comma", "<U002C>");
    Compile("arabic", "<U066B>");
  }
  static void TearDownTestSuite() {
    delete FFolder;
    FFolder = nullptr;
  }

  static void Compile(const std::string& AName, const std::string& ADecimalPoint) {
    const std::string LSource = FFolder->File(AName + ".src");
    TestSupport::WriteFile(LSource, "comment_char %\nescape_char /\nLC_NUMERIC\ndecimal_point \"" + ADecimalPoint +
                                        "\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
    // localedef warns about the categories left out and exits with 1; the result is what counts.
    const std::string LCommand = "localedef -c -f '" + FFolder->File("charmap") + "' -i '" + LSource + "' '" +
                                 FFolder->File(AName) + "' >/dev/null 2>&1";
    (void)std::system(LCommand.c_str());
    ASSERT_TRUE(TestSupport::Exists(FFolder->File(AName + "/LC_NUMERIC"))) << "localedef failed: " << LCommand;
  }

  void SetUp() override {
    ASSERT_NE(FFolder, nullptr);
    FSavedGlobal = std::setlocale(LC_ALL, nullptr);
  }
  void TearDown() override { std::setlocale(LC_ALL, FSavedGlobal.c_str()); }

  static TestSupport::TTempFolder* FFolder;
  std::string FSavedGlobal;
  TEnvironmentScope FLocalePath{"LOCPATH", FFolder ? FFolder->Path() : std::string()};
};

TestSupport::TTempFolder* TLocaleTest::FFolder = nullptr;

TEST_F(TLocaleTest, ReadsTheSeparatorThatTheLocaleNames) {
  const struct {
    const char* Locale;
    char Separator;
  } LCases[] = {{"comma", ','}, {"C", '.'}, {"POSIX", '.'}, {"arabic", '.'}, {"no_such_locale", '.'}};
  for (const auto& LCase : LCases) {
    SCOPED_TRACE(LCase.Locale);
    TEnvironmentScope LLocale("LC_ALL", LCase.Locale);
    EXPECT_EQ(LocaleDecimalSeparator(), LCase.Separator);
  }
}

TEST_F(TLocaleTest, FirstUseReadsTheLocaleAndSettingOverridesIt) {
  TSeparatorScope LRestore('.');
  TEnvironmentScope LLocale("LC_ALL", "comma");
  SetDecimalSeparator('\0');
  EXPECT_EQ(DecimalSeparator(), ',');
  EXPECT_EQ(RealToText(1.5), "1,5");
  EXPECT_EQ(TextToReal("1,5", 0), 1.5);

  SetDecimalSeparator('.');
  EXPECT_EQ(DecimalSeparator(), '.');
  EXPECT_EQ(RealToText(1.5), "1.5");
  EXPECT_EQ(TextToReal("1,5", 0), 0);
}

TEST_F(TLocaleTest, LeavesTheGlobalLocaleAloneAndIgnoresIt) {
  TSeparatorScope LRestore('.');
  TEnvironmentScope LLocale("LC_ALL", "comma");
  const std::string LBefore = std::setlocale(LC_ALL, nullptr);
  SetDecimalSeparator('\0');
  EXPECT_EQ(DecimalSeparator(), ',');
  EXPECT_EQ(LocaleDecimalSeparator(), ',');
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), LBefore);

  // A program whose global locale writes "," still gets the separator in force, and only that.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "comma"), nullptr);
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  SetDecimalSeparator('.');
  EXPECT_EQ(RealToText(1234.5), "1234.5");
  EXPECT_EQ(RealToText(-2.5e-7), "-2.5E-7");
  EXPECT_EQ(TextToReal("1234.5", 0), 1234.5);
  EXPECT_EQ(TextToReal("1234,5", 0), 0);
  EXPECT_EQ(TextToReal("2.5e-1", 0), 0.25);
}

#endif

}  // namespace
