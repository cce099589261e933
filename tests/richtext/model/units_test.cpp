#include "richtext/model/units.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(Units, CentimetresAndInchesToTwips) {
  EXPECT_EQ(1440, CmToTwips(2.54));
  EXPECT_EQ(16838, CmToTwips(29.7));  // A4 height
  EXPECT_EQ(11906, CmToTwips(21.0));  // A4 width
  EXPECT_EQ(567, CmToTwips(1.0));
  EXPECT_EQ(-567, CmToTwips(-1.0));
  EXPECT_EQ(12240, InchToTwips(8.5));
  EXPECT_EQ(15840, InchToTwips(11.0));
  // Halves round to even: 1/64 inch is 22.5 twips, 3/64 inch 67.5.
  EXPECT_EQ(22, InchToTwips(1.0 / 64));
  EXPECT_EQ(68, InchToTwips(3.0 / 64));
  EXPECT_EQ(INT32_MAX, InchToTwips(1e12));
}

TEST(Units, TwipsToCentimetres) {
  EXPECT_NEAR(29.7, TwipsToCm(16838), 0.001);
  EXPECT_DOUBLE_EQ(0.0, TwipsToCm(0));
  // 1440 twips in centimetres are not quite 2.54: the constant is rounded.
  EXPECT_NEAR(2.5400006, TwipsToCm(1440), 1e-7);
  int a = 1, b = 2;
  SwapInts(a, b);
  EXPECT_EQ(2, a);
  EXPECT_EQ(1, b);
}

}  // namespace
}  // namespace qz
