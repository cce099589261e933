#include "platform/core/colors.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

TEST(Colors, SystemColoursResolveThroughTheFixedTable) {
  TColor rgb = 0;
  ASSERT_TRUE(ColorToRGB(0xFF000000u | kColorBtnShadow, rgb));
  EXPECT_EQ(RGB(160, 160, 160), rgb);
  ASSERT_TRUE(ColorToRGB(0x0000FF, rgb));
  EXPECT_EQ(0x0000FFu, rgb);
  EXPECT_FALSE(ColorToRGB(0xFF000000u | 25, rgb));  // number 25 has no colour
  EXPECT_FALSE(ColorToRGB(0xFF000000u | 99, rgb));
  EXPECT_EQ(0x34, GetGValue(0x123456));
}

TEST(Colors, MulDivRoundsHalfAwayFromZero) {
  EXPECT_EQ(128, MulDiv(50, 255, 100));
  EXPECT_EQ(-128, MulDiv(-50, 255, 100));
  EXPECT_EQ(-128, MulDiv(50, 255, -100));
  EXPECT_EQ(33, MulDiv(1, 100, 3));
  EXPECT_EQ(-1, MulDiv(1, 1, 0));
  EXPECT_EQ(-1, MulDiv(INT32_MAX, INT32_MAX, 1));
  EXPECT_EQ(2000000000, MulDiv(2000000000, 3, 3));  // the product may pass 32 bits
}

}  // namespace
}  // namespace pw
