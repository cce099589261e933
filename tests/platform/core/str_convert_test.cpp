/*
 * Checks the conversions from text to 32-bit and 64-bit integers and to floating values. The Try
 * forms report bad text through their result, StrToIntDef returns its default, and StrToFloat
 * throws EConvertError.
 */
#include "platform/core/str_convert.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

TEST(StrConvert, IntegersInDecimalAndHexadecimal) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // Hexadecimal starts with x, $ or 0x, after any sign. Its digits fill the 32-bit pattern, so
  // $FFFFFFFF is -1, while decimal must fit the signed range. Leading spaces are skipped, trailing
  // ones refused.
  const Case cases[] = {
      {"160", true, 160},        {"  -12", true, -12},       {"+7", true, 7},
      {"x41", true, 65},         {"X41", true, 65},          {"$ff", true, 255},
      {"0x1F", true, 31},        {"-$10", true, -16},        {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},  {"", false, 0},             {"-", false, 0},
      {"12 ", false, 0},         {"1a", false, 0},           {"$", false, 0},
      {"$100000000", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t v = 0;
    EXPECT_EQ(c.ok, TryStrToInt(c.text, v)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.value, v) << c.text;
    }
  }
  EXPECT_EQ(-3, StrToIntDef("abc", -3));
}

TEST(StrConvert, FloatsUseThePointWhateverTheLocale) {
  EXPECT_DOUBLE_EQ(1.5, StrToFloat("1.5"));
  EXPECT_DOUBLE_EQ(-0.25, StrToFloat(" -.25 "));
  EXPECT_DOUBLE_EQ(1200.0, StrToFloat("+1.2E3"));
  EXPECT_DOUBLE_EQ(12.0, StrToFloat("12"));
  for (const char* bad : {"", "1,5", "abc", "1e", ".", "1.5x", "--1"}) {
    double v;
    EXPECT_FALSE(TryStrToFloat(bad, v)) << bad;
  }
  // A try block instead of EXPECT_THROW, because the message is checked too.
  try {
    StrToFloat("1,5");
    FAIL() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_EQ("'1,5' is not a valid floating point value", e.Message());
  }
}

TEST(StrConvert, SixtyFourBitIntegers) {
  std::int64_t value = 0;
  EXPECT_TRUE(TryStrToInt64(" -9223372036854775808", value));
  EXPECT_EQ(INT64_MIN, value);
  // Sixteen F digits set all 64 bits, which reads as -1.
  EXPECT_TRUE(TryStrToInt64("$FFFFFFFFFFFFFFFF", value));
  EXPECT_EQ(-1, value);
  EXPECT_TRUE(TryStrToInt64("0x10", value));
  EXPECT_EQ(16, value);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", value));
  EXPECT_FALSE(TryStrToInt64("12 ", value));
  EXPECT_FALSE(TryStrToInt64("-", value));
}

}  // namespace
}  // namespace pw
