/*
 * Checks the floating point functions and the fixed-point Currency arithmetic at their edges:
 * which error a bad argument raises, what happens to infinities and NaN, and how results are
 * rounded. A Currency is an integer count of ten-thousandths, so 25000 means 2.5, and the tables
 * give operands and results in that form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/currency.h"
#include "platform/core/float_math.h"

namespace pw {
namespace {

// Takes a plain function pointer, so the lambdas passed in can't capture anything. The message is
// compared as well as the type, because every kind of failure raises the same EMathError.
void ExpectMathError(const char* message, Extended (*f)()) {
  try {
    f();
    FAIL() << "no error, expected " << message;
  } catch (const EMathError& e) {
    EXPECT_STREQ(message, e.what());
  }
}

TEST(FloatMath, ResultsOutsideTheDomainRaiseByKind) {
  ExpectMathError("Invalid floating point operation", [] { return ArcCos(1.5L); });
  ExpectMathError("Invalid floating point operation", [] { return ArcSin(-2); });
  ExpectMathError("Invalid floating point operation", [] { return Log10(-1); });
  ExpectMathError("Invalid floating point operation", [] { return Power(-8, 0.5L); });
  ExpectMathError("Floating point division by zero", [] { return Log10(0); });
  ExpectMathError("Floating point division by zero", [] { return Power(0, -2); });
  ExpectMathError("Floating point overflow", [] { return Power(10, 5000); });
}

TEST(FloatMath, NonFiniteArgumentsPassThrough) {
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const Extended inf = std::numeric_limits<Extended>::infinity();
  EXPECT_TRUE(std::isnan(ArcCos(nan)));
  EXPECT_EQ(inf, Log10(inf));
  EXPECT_EQ(inf, Power(inf, 2));
  EXPECT_EQ(-inf, Floor(-inf));
}

TEST(FloatMath, EverydayValues) {
  EXPECT_EQ(1, Power(-7, 0));
  EXPECT_EQ(0, Power(0, 3));
  EXPECT_EQ(-32, Power(-2, 5));
  EXPECT_EQ(2, Log10(100));
  EXPECT_EQ(0, ArcTan2(0, 0));
  // For a negative number Int and Ceil both go towards zero, and only Floor goes down to -2.
  EXPECT_EQ(-1, Int(-1.99L));
  EXPECT_EQ(-1, Ceil(-1.99L));
  EXPECT_EQ(-2, Floor(-1.99L));
}

TEST(Currency, ProductsAndQuotientsRoundToNearestTiesToEven) {
  struct Case {
    Currency a, b, product;
  } products[] = {
      {25000, 30000, 75000},  // 2.5 x 3 = 7.5
      {125, 5000, 62},        // 0.0125 x 0.5 = 0.00625: tie, to even
      {135, 5000, 68},        // 0.0135 x 0.5 = 0.00675: tie, to even
      {-125, 5000, -62},
      {-135, 5000, -68},
      {3, 3, 0},              // 0.0003 x 0.0003 underflows
  };
  for (const auto& c : products)
    EXPECT_EQ(c.product, CurrencyMultiply(c.a, c.b)) << c.a << " x " << c.b;

  // The dividend is scaled by 10,000 before dividing: 10000 x 10000 / 30000 = 3333.3, which rounds
  // to 3333.
  EXPECT_EQ(3333, CurrencyDivide(10000, 30000));
  EXPECT_EQ(6667, CurrencyDivide(20000, 30000));
  EXPECT_EQ(-6667, CurrencyDivide(20000, -30000));
  EXPECT_EQ(2, CurrencyDivide(5, 20000));   // 0.00025: tie, to even
  EXPECT_EQ(4, CurrencyDivide(7, 20000));   // 0.00035: tie, to even
  // The quotient fits although value x 10,000 does not.
  EXPECT_EQ(std::numeric_limits<Currency>::max() / 2,
            CurrencyDivide(std::numeric_limits<Currency>::max() / 2, kCurrencyScale));
}

TEST(Currency, ResultsBeyondTheRangeAndDivisionByZeroRaise) {
  const Currency top = std::numeric_limits<Currency>::max();
  // Doubling the top value, by multiplying by 2 or dividing by 0.5, must raise an error and not
  // wrap round.
  EXPECT_THROW(CurrencyMultiply(top, 20000), EMathError);
  EXPECT_THROW(CurrencyDivide(top, 5000), EMathError);
  EXPECT_THROW(CurrencyDivide(1, 0), EMathError);
}

}  // namespace
}  // namespace pw
