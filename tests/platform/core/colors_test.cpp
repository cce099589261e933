/*
 * Checks that system colours resolve through a scheme that can change at run time, and how MulDiv
 * rounds and reports failure.
 */
#include "platform/core/colors.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/core/mul_div.h"

namespace pw {
namespace {

TEST(Colors, SystemColoursResolveThroughTheScheme) {
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), ColorToRGB(clBtnShadow));
  EXPECT_EQ(0x0000FFu, ColorToRGB(0x0000FF));
  EXPECT_EQ(clBlack, GetSysColor(99));
  EXPECT_EQ(0x34, GetGValue(0x123456));
  const TColor old = GetSysColor(COLOR_INFOBK);
  SetSysColor(COLOR_INFOBK, 0x123456);
  EXPECT_EQ(0x123456u, ColorToRGB(clInfoBk));
  // The scheme outlives this test, so the old colour goes back for later ones.
  SetSysColor(COLOR_INFOBK, old);
}

TEST(Colors, MulDivRoundsHalfAwayFromZero) {
  // 50 * 255 / 100 is 127.5, which goes to 128.
  EXPECT_EQ(128, MulDiv(50, 255, 100));
  EXPECT_EQ(-128, MulDiv(-50, 255, 100));
  EXPECT_EQ(-128, MulDiv(50, 255, -100));
  EXPECT_EQ(33, MulDiv(1, 100, 3));
  // A zero divisor and a quotient beyond 32 bits both give -1.
  EXPECT_EQ(-1, MulDiv(1, 1, 0));
  EXPECT_EQ(-1, MulDiv(INT32_MAX, INT32_MAX, 1));
  EXPECT_EQ(2000000000, MulDiv(2000000000, 3, 3));  // the product may pass 32 bits
}

}  // namespace
}  // namespace pw
