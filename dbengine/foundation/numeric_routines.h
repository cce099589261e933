// Numeric routines shared by the whole engine: minimum and maximum, the wrap-around counters
// behind object ids and block numbers, the float functions of SQL, and the rounding and
// truncation of floats and Decimals. A Decimal is the engine's scaled integer (value x 10,000);
// every routine here is stateless apart from the counter it is handed.
#ifndef DBENGINE_FOUNDATION_NUMERIC_ROUTINES_H
#define DBENGINE_FOUNDATION_NUMERIC_ROUTINES_H

#include <cstdint>

#include "platform/core/currency.h"
#include "platform/core/float_math.h"

namespace kvn {

using pw::Currency;
using pw::Extended;

// The largest counter value; the next step restarts the counter.
inline constexpr std::int32_t kMaxCounter = 2147483647;

std::int32_t SmallerInt32(std::int32_t a, std::int32_t b);
std::int32_t LargerInt32(std::int32_t a, std::int32_t b);
std::int64_t SmallerInt64(std::int64_t a, std::int64_t b);
std::int64_t LargerInt64(std::int64_t a, std::int64_t b);

// counter := n when it holds kMaxCounter, else counter + n; returns the new value. The caller
// holds the lock of the counter's owner.
std::int32_t IncWrap(std::int32_t& counter, std::int32_t n);
// IncWrap(counter, 1) in line, for counters stepped once for every row written.
inline std::int32_t IncWrapByOne(std::int32_t& counter) {
  counter = counter == kMaxCounter ? 1 : counter + 1;
  return counter;
}
// The same step by one (restart when at kMaxCounter), lock-free between threads.
std::int32_t InterlockedIncWrap(std::int32_t& counter, std::int32_t restart);

// Float functions of the evaluator. Out-of-domain arguments raise pw::EMathError.
Extended FloatArcCos(Extended x);
Extended FloatArcSin(Extended x);
Extended FloatArcTan2(Extended y, Extended x);
Extended FloatTan(Extended x);
Extended FloatTangent(Extended x);
Extended RadiansToDegrees(Extended x);
Extended DegreesToRadians(Extended x);
Extended FloatLog10(Extended x);
Extended FloatPower(Extended x, Extended y);
Extended FloatCeil(Extended x);
Extended FloatFloor(Extended x);
Extended FloatInt(Extended x);

// x to the whole power n by repeated multiplication.
Extended FloatIntPower(std::int32_t n, Extended x);
// x rounded to n decimals (n at most 20), halves away from zero.
Extended RoundFloatTo(std::int32_t n, Extended x);
// x truncated toward zero to n decimals (n at most 20).
Extended TruncFloatTo(std::int32_t n, Extended x);

// FloatIntPower in Decimal arithmetic: each product and the inversion rounded to four decimals.
Currency DecimalIntPower(std::int32_t n, Currency x);
// x truncated toward zero to a whole number.
Currency DecimalInt(Currency x);
// x rounded to n decimals (0..3; 4 or more leaves x), halves away from zero.
Currency RoundDecimalTo(std::int32_t n, Currency x);
// x truncated toward zero to n decimals (0..3; 4 or more leaves x).
Currency TruncDecimalTo(std::int32_t n, Currency x);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_NUMERIC_ROUTINES_H
