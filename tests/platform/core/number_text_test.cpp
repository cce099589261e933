/*
 * Checks number text in both directions, with the decimal separator given by the caller. Floating
 * values are written with up to fifteen significant digits. A Currency is a 64-bit count of
 * ten-thousandths, so writing it is exact, while reading may have to round. Tables hold the edge
 * cases, and a large sample compares the float text with printf.
 */
#include "platform/core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace pw {
namespace {

// Plain digits serve from 0.0001 to below 1E15; beyond either end the exponent form takes over,
// without a plus sign or padding zeros. Negative zero loses its sign.
TEST(NumberText, FloatsInTheShortestGeneralForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1,5"},
      {-2.0, "-2"},
      {100.0, "100"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.25e20, "1,25E20"},
      {0.0001, "0,0001"},
      {0.00001, "1E-5"},
      {-1.5e-7, "-1,5E-7"},
      {0.1 + 0.2, "0,3"},  // fifteen significant digits hide the binary error
      {2.0 / 3, "0,666666666666667"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, FloatToStrGeneral(c.value, ',')) << c.text;
}

// Every text holds the fifteen significant digits that printf's "%.14e" rounds to: the two
// read back as one number (no two numbers of fifteen digits read back as one double). Random
// bit patterns, binary ties at the sixteenth digit, the ends of the range.
TEST(NumberText, FloatsRoundToFifteenDigitsAsPrintfDoes) {
  std::vector<double> values = {1125899906842624.5, 0.30000000000000004, 5e-324,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(), 9.999999999999995,
                                999999999999999.5, 1e-5, 123456.25, 0.1};
  // The fixed seed gives the same sample on each run, so a failure can be repeated.
  std::mt19937_64 random(20);
  while (values.size() < 20000) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Random bits can also form infinities and NaNs, which have no digits to compare.
    if (std::isfinite(value)) values.push_back(value);
  }
  for (double value : values) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "%.14e", value);
    const std::string text = FloatToStrGeneral(value, '.');
    // The layouts differ, 1.50000000000000e+00 against 1.5, so the numbers are compared and not
    // the texts.
    EXPECT_EQ(std::strtod(expected, nullptr), std::strtod(text.c_str(), nullptr))
        << expected << " " << text;
  }
}

TEST(NumberText, CurrencyKeepsOnlyTheDecimalsItHas) {
  EXPECT_EQ("3", CurrToStrGeneral(30000, '.'));
  EXPECT_EQ("1.2345", CurrToStrGeneral(12345, '.'));
  EXPECT_EQ("-0.5", CurrToStrGeneral(-5000, '.'));
  EXPECT_EQ("0,0001", CurrToStrGeneral(1, ','));
  EXPECT_EQ("922337203685477.5807", CurrToStrGeneral(INT64_MAX, '.'));
  // The smallest value has no positive counterpart in 64 bits, so writing it by plain negation
  // would overflow.
  EXPECT_EQ("-922337203685477.5808", CurrToStrGeneral(INT64_MIN, '.'));
}

TEST(NumberText, FloatReadingUsesTheGivenSeparator) {
  double value = 0;
  EXPECT_TRUE(TryTextToFloat(" 1,5 ", ',', value));
  EXPECT_DOUBLE_EQ(1.5, value);
  EXPECT_FALSE(TryTextToFloat("1.5", ',', value));
  EXPECT_TRUE(TryTextToFloat("-2.5e2", '.', value));
  EXPECT_DOUBLE_EQ(-250, value);
  EXPECT_FALSE(TryTextToFloat("", '.', value));
  // Beyond the range of a double the reading fails rather than giving infinity.
  EXPECT_FALSE(TryTextToFloat("1e999", '.', value));
}

// The unit is 0.0001: 0.00015 is 1.5 units and goes to 2, 0.00025 is 2.5 and also goes to 2,
// 0.000251 goes to 3. The exponent counts before rounding, so 25E-5 is the same tie as 0.00025. A
// tiny value becomes 0, but one past the 64-bit range fails.
TEST(NumberText, CurrencyReadingRoundsToFourDecimalsTiesToEven) {
  struct Case {
    const char* text;
    bool ok;
    Currency value;
  } cases[] = {
      {"1.5", true, 15000},
      {"-1.5", true, -15000},
      {"0.00005", true, 0},
      {"0.00015", true, 2},
      {"0.000150001", true, 2},
      {"0.00025", true, 2},
      {"0.000251", true, 3},
      {"0.000049", true, 0},
      {"1.5E2", true, 1500000},
      {"25E-5", true, 2},
      {"000012.30000", true, 123000},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"1E15", false, 0},
      {"1E-999999999", true, 0},
      {"", false, 0},
      {".", false, 0},
      {"1.2.3", false, 0},
      {"1e", false, 0},
  };
  for (const auto& c : cases) {
    Currency value = 0;
    EXPECT_EQ(c.ok, TryTextToCurr(c.text, '.', value)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.value, value) << c.text;
    }
  }
}

TEST(NumberText, TheSeparatorIsSettable) {
  // The separator is shared state, so it must be restored for later tests.
  const char saved = DecimalSeparator();
  SetDecimalSeparator(',');
  EXPECT_EQ(',', DecimalSeparator());
  SetDecimalSeparator(saved);
  EXPECT_EQ(saved, DecimalSeparator());
}

}  // namespace
}  // namespace pw
