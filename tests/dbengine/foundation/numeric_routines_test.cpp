/*
 * Checks integer, extended-precision and fixed-point helpers against hand-worked results.
 * Fixed-point inputs go through D, which turns a literal into a Currency, a 64-bit integer
 * counting ten-thousandths, so those results compare exactly. Extended results compare exactly
 * where the value is representable and within a small tolerance elsewhere. Arguments outside a
 * function's domain and results too large for the 64-bit image are expected to raise
 * pw::EMathError.
 */
#include "dbengine/foundation/numeric_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kvn {
namespace {

// The cast drops the fraction, so half a unit is added away from zero first: -0.0005 becomes about
// -5, then -5.5, then -5. Without it, a product that lands just under a whole number would lose a
// unit.
constexpr Currency D(double value) { return static_cast<Currency>(value * 10000 + (value < 0 ? -0.5 : 0.5)); }

TEST(NumericRoutines, SmallerAndLarger) {
  EXPECT_EQ(-3, SmallerInt32(-3, 2));
  EXPECT_EQ(2, LargerInt32(-3, 2));
  EXPECT_EQ(INT64_MIN, SmallerInt64(INT64_MIN, INT64_MAX));
  EXPECT_EQ(INT64_MAX, LargerInt64(INT64_MIN, INT64_MAX));
}

TEST(NumericRoutines, IncWrapRestartsAtTheTop) {
  struct Case {
    // From the top the next value is n itself, not an overflowed sum: 2147483647 with n = 100
    // gives 100, while 5 with n = 2 gives 7.
    std::int32_t counter, n, next;
  } cases[] = {
      {2147483647, 1, 1}, {5, 2, 7}, {2147483646, 1, 2147483647}, {0, 1, 1}, {2147483647, 100, 100},
  };
  for (const auto& c : cases) {
    std::int32_t counter = c.counter;
    EXPECT_EQ(c.next, IncWrap(counter, c.n)) << c.counter;
    EXPECT_EQ(c.next, counter);
  }
}

TEST(NumericRoutines, InterlockedIncWrapStepsByOneAndRestarts) {
  std::int32_t counter = 2147483646;
  EXPECT_EQ(2147483647, InterlockedIncWrap(counter, 1));
  EXPECT_EQ(1, InterlockedIncWrap(counter, 1));
  EXPECT_EQ(1, counter);
  counter = 2147483647;
  // At the top the second argument is the restart value, so 1000 comes back rather than 1.
  EXPECT_EQ(1000, InterlockedIncWrap(counter, 1000));
}

TEST(NumericRoutines, FloatWrappers) {
  const Extended pi = 3.14159265358979323846264338327950288L;
  // The tolerance needs extended precision: pi held in a double is already off by about 1e-16.
  EXPECT_NEAR(pi, FloatArcCos(-1), 1e-18L);
  EXPECT_NEAR(pi / 2, FloatArcSin(1), 1e-18L);
  EXPECT_NEAR(-3 * pi / 4, FloatArcTan2(-1, -1), 1e-18L);  // third quadrant
  EXPECT_NEAR(1, FloatTan(pi / 4), 1e-18L);
  EXPECT_EQ(FloatTan(0.7L), FloatTangent(0.7L));
  // Extended values near 180 lie about 1.4e-17 apart, so the tolerance is wider here.
  EXPECT_NEAR(180, RadiansToDegrees(pi), 1e-15L);
  EXPECT_NEAR(pi, DegreesToRadians(180), 1e-18L);
  EXPECT_NEAR(3, FloatLog10(1000), 1e-18L);
  // A negative base works with a whole exponent; the fractional exponent 1/3 on -8 raises in the
  // next test.
  EXPECT_EQ(-8, FloatPower(-2, 3));
  EXPECT_EQ(1, FloatPower(0, 0));
  EXPECT_NEAR(1.4142135623730950488L, FloatPower(2, 0.5L), 1e-18L);
  EXPECT_EQ(-2, FloatCeil(-2.5L));
  EXPECT_EQ(-3, FloatFloor(-2.5L));
  EXPECT_EQ(-2, FloatInt(-2.9L));
  EXPECT_EQ(2, FloatInt(2.9L));
}

TEST(NumericRoutines, FloatWrappersRaiseOutsideTheirDomain) {
  EXPECT_THROW(FloatArcCos(2), pw::EMathError);
  EXPECT_THROW(FloatArcSin(-1.5L), pw::EMathError);
  EXPECT_THROW(FloatLog10(0), pw::EMathError);
  EXPECT_THROW(FloatLog10(-1), pw::EMathError);
  EXPECT_THROW(FloatPower(0, -1), pw::EMathError);
  EXPECT_THROW(FloatPower(-8, 1.0L / 3), pw::EMathError);
}

// The exponent comes first, unlike FloatPower: (-3, 2) is 2 to the -3, or 0.125. Zero to a
// negative power gives 0 here, where FloatPower raises.
TEST(NumericRoutines, FloatIntPower) {
  EXPECT_EQ(1, FloatIntPower(0, 7));
  EXPECT_EQ(0, FloatIntPower(-3, 0));
  EXPECT_EQ(7, FloatIntPower(1, 7));
  EXPECT_EQ(-27, FloatIntPower(3, -3));
  EXPECT_EQ(0.125L, FloatIntPower(-3, 2));
  EXPECT_EQ(-0.125L, FloatIntPower(-3, -2));
  EXPECT_THROW(FloatIntPower(-6000, 0.1L), pw::EMathError);  // underflows to 0, then 1/0
}

TEST(NumericRoutines, RoundFloatToGoesHalfAwayFromZero) {
  EXPECT_EQ(-3, RoundFloatTo(0, -2.5L));
  EXPECT_EQ(3, RoundFloatTo(0, 2.5L));
  // Negative places count as 0; rounding to ten-thousands would give 0 instead of 2.
  EXPECT_EQ(2, RoundFloatTo(-4, 2.4L));
  EXPECT_EQ(0, RoundFloatTo(3, 0));
  EXPECT_NEAR(1.24L, RoundFloatTo(2, 1.2351L), 1e-17L);
  EXPECT_NEAR(-1.24L, RoundFloatTo(2, -1.2351L), 1e-17L);
  const Extended x = 1.23456789012345678L;
  EXPECT_EQ(RoundFloatTo(20, x), RoundFloatTo(25, x));
  EXPECT_NEAR(x, RoundFloatTo(20, x), 1e-17L);
}

TEST(NumericRoutines, TruncFloatToGoesTowardZero) {
  EXPECT_EQ(-2.5L, static_cast<double>(TruncFloatTo(1, -2.57L)));
  EXPECT_EQ(2, TruncFloatTo(0, 2.99L));
  EXPECT_EQ(-2, TruncFloatTo(-1, -2.99L));
  EXPECT_EQ(0, TruncFloatTo(2, 0));
  EXPECT_EQ(TruncFloatTo(20, 0.7L), TruncFloatTo(30, 0.7L));
}

// Truncating x x 10^n stays in extended precision, so places beyond the 64-bit range of
// x x 10^n still give the number instead of failing.
TEST(NumericRoutines, TruncFloatToHandlesProductsBeyondSixtyFourBits) {
  EXPECT_NEAR(3.14159L, TruncFloatTo(20, 3.14159L), 1e-17L);
  EXPECT_EQ(1e30L, TruncFloatTo(0, 1e30L));
  // Dividing by 1e30 makes the check relative, since neighbouring extended values at that size are
  // billions apart.
  EXPECT_NEAR(-1.0L, TruncFloatTo(2, -1e30L) / 1e30L, 1e-18L);
}

TEST(NumericRoutines, DecimalIntPowerRoundsEveryProductToFourDecimals) {
  EXPECT_EQ(D(1), DecimalIntPower(0, D(3)));
  EXPECT_EQ(D(0.01), DecimalIntPower(2, D(0.1)));
  EXPECT_EQ(D(0.001), DecimalIntPower(3, D(0.1)));
  EXPECT_EQ(D(1000), DecimalIntPower(3, D(10)));
  EXPECT_EQ(D(0), DecimalIntPower(5, D(0.1)));  // 0.00001 is below four decimals
  EXPECT_EQ(D(0.0156), DecimalIntPower(3, D(0.25)));  // 0.015625
  // The positive power comes first, then the reciprocal: 0.1 squared is 0.01, and 1 / 0.01 is 100.
  EXPECT_EQ(D(100), DecimalIntPower(-2, D(0.1)));
  EXPECT_EQ(D(0.3333), DecimalIntPower(-1, D(3)));
  EXPECT_THROW(DecimalIntPower(-5, D(0.1)), pw::EMathError);  // 1 / 0
  EXPECT_THROW(DecimalIntPower(30, D(10)), pw::EMathError);   // beyond the 64-bit image
}

TEST(NumericRoutines, DecimalIntTruncatesTowardZero) {
  EXPECT_EQ(D(2), DecimalInt(D(2.9999)));
  EXPECT_EQ(D(-2), DecimalInt(D(-2.9999)));
  EXPECT_EQ(0, DecimalInt(D(0.5)));
}

// 2.675 is the integer 26750, a true tie that goes to 26800; as a binary fraction it could fall
// below the tie. Negative places act as 0, and four or more leave the value unchanged.
TEST(NumericRoutines, RoundDecimalToGoesHalfAwayFromZeroExactly) {
  struct Case {
    std::int32_t places;
    Currency x, rounded;
  } cases[] = {
      {2, D(2.675), D(2.68)},   {2, D(-2.675), D(-2.68)}, {2, D(1.235), D(1.24)},
      {2, D(-1.235), D(-1.24)}, {2, D(1.2349), D(1.23)},  {0, D(2.5), D(3)},
      {0, D(-2.5), D(-3)},      {0, D(2.4999), D(2)},     {-3, D(7.5), D(8)},
      {1, D(0.05), D(0.1)},     {3, D(-0.0005), D(-0.001)}, {3, D(1.2344), D(1.234)},
      {5, D(1.2345), D(1.2345)}, {4, D(-9.8765), D(-9.8765)}, {2, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.rounded, RoundDecimalTo(c.places, c.x)) << c.places << " " << c.x;
}

TEST(NumericRoutines, RoundDecimalToNearTheEndsOfTheRange) {
  const Currency top = std::numeric_limits<Currency>::max();  // 922337203685477.5807
  const Currency bottom = std::numeric_limits<Currency>::min();
  // x / 0.01 lies far outside the 64-bit image, the rounded value does not.
  EXPECT_EQ(top - 7, RoundDecimalTo(2, top));
  // Two places means steps of 100 in the image, so the final digits 5808 become 5800, which is 8
  // above the bottom.
  EXPECT_EQ(bottom + 8, RoundDecimalTo(2, bottom));
  EXPECT_THROW(RoundDecimalTo(1, top), pw::EMathError);  // 922337203685477.6 does not fit
  EXPECT_THROW(RoundDecimalTo(0, bottom), pw::EMathError);
}

// One place means steps of 1000 in the image, so the minimum, ending in 5808, moves up by 808 to
// end in 5000.
TEST(NumericRoutines, TruncDecimalToGoesTowardZero) {
  struct Case {
    std::int32_t places;
    Currency x, truncated;
  } cases[] = {
      {0, D(-1.9999), D(-1)}, {0, D(1.9999), D(1)}, {1, D(-2.57), D(-2.5)}, {2, D(2.679), D(2.67)},
      {3, D(0.0019), D(0.001)}, {-2, D(99.9), D(99)}, {4, D(1.2345), D(1.2345)},
      {1, std::numeric_limits<Currency>::min(), std::numeric_limits<Currency>::min() + 808},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.truncated, TruncDecimalTo(c.places, c.x)) << c.places << " " << c.x;
}

}  // namespace
}  // namespace kvn
