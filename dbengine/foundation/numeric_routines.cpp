// Numeric routines. Float routines work in 80-bit extended precision; Decimal routines work on
// the scaled 64-bit image and are exact: rounding a Decimal to 0..3 places only ever moves it to
// a multiple of 10^(4 - places), so no intermediate leaves the 64-bit range on the way.
#include "dbengine/foundation/numeric_routines.h"

#include <atomic>
#include <cmath>

#include "platform/sys/interlocked.h"

namespace kvn {
namespace {

constexpr std::int32_t kMaxPlacesFloat = 20;
constexpr std::int32_t kDecimalPlaces = 4;

// The Decimal image of 10^-places for places 0..3, i.e. 0.1 to the power places.
constexpr Currency kDecimalStep[kDecimalPlaces] = {10000, 1000, 100, 10};

Currency FitDecimal(__int128 v) {
  if (v > INT64_MAX || v < INT64_MIN)
    pw::RaiseOverflow();
  return static_cast<Currency>(v);
}

// x rounded to a multiple of step (a power of ten dividing 10,000), halves away from zero.
Currency RoundDecimalToStep(Currency x, Currency step) {
  const __int128 half = step / 2;
  __int128 v = static_cast<__int128>(x) + (x > 0 ? half : -half);
  return FitDecimal(v - v % step);
}

}  // namespace

std::int32_t SmallerInt32(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
std::int32_t LargerInt32(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
std::int64_t SmallerInt64(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
std::int64_t LargerInt64(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

std::int32_t IncWrap(std::int32_t& counter, std::int32_t n) {
  if (counter == kMaxCounter)
    counter = n;
  else  // two's-complement addition: a step past the top wraps instead of being undefined
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) +
                                        static_cast<std::uint32_t>(n));
  return counter;
}

std::int32_t InterlockedIncWrap(std::int32_t& counter, std::int32_t restart) {
  std::atomic_ref<std::int32_t> shared(counter);
  for (;;) {
    const std::int32_t seen = shared.load();
    const std::int32_t next = seen == kMaxCounter ? restart : seen + 1;
    const bool swapped = pw::InterlockedCompareExchange(&counter, next, seen) == seen;
    pw::Sleep(0);
    if (swapped)
      return next;
  }
}

Extended FloatArcCos(Extended x) { return pw::ArcCos(x); }
Extended FloatArcSin(Extended x) { return pw::ArcSin(x); }
Extended FloatArcTan2(Extended y, Extended x) { return pw::ArcTan2(y, x); }
Extended FloatTan(Extended x) { return pw::Tan(x); }
Extended FloatTangent(Extended x) { return pw::Tan(x); }
Extended RadiansToDegrees(Extended x) { return x * 57.295779513082320877L; }
Extended DegreesToRadians(Extended x) { return x * 0.017453292519943295769L; }
Extended FloatLog10(Extended x) { return pw::Log10(x); }
Extended FloatPower(Extended x, Extended y) { return pw::Power(x, y); }
Extended FloatCeil(Extended x) { return pw::Ceil(x); }
Extended FloatFloor(Extended x) { return pw::Floor(x); }
Extended FloatInt(Extended x) { return pw::Int(x); }

Extended FloatIntPower(std::int32_t n, Extended x) {
  if (n == 0)
    return 1;
  if (x == 0 || n == 1)
    return x;
  const std::int64_t count = n < 0 ? -static_cast<std::int64_t>(n) : n;
  Extended result = 1;
  for (std::int64_t i = 0; i < count; ++i)
    result *= x;
  if (std::isinf(result) && std::isfinite(x))
    pw::RaiseOverflow();
  if (n < 0) {
    if (result == 0)
      pw::RaiseZeroDivide();
    result = 1 / result;
  }
  return result;
}

Extended RoundFloatTo(std::int32_t n, Extended x) {
  if (x == 0)
    return 0;
  n = SmallerInt32(n, kMaxPlacesFloat);
  const Extended half = x > 0 ? 0.5L : -0.5L;
  if (n <= 0)
    return FloatInt(x + half);
  const Extended q = FloatIntPower(n, 0.1L);
  return FloatInt(x / q + half) * q;
}

// The truncation stays in extended precision: every extended number of 2^63 or more is whole
// already, so this equals a truncation to a 64-bit integer wherever that one is defined.
Extended TruncFloatTo(std::int32_t n, Extended x) {
  if (x == 0)
    return 0;
  n = SmallerInt32(n, kMaxPlacesFloat);
  if (n <= 0)
    return FloatInt(x);
  const Extended p = FloatIntPower(n, 10.0L);
  return FloatInt(x * p) / p;
}

Currency DecimalIntPower(std::int32_t n, Currency x) {
  if (n == 0)
    return pw::kCurrencyScale;
  if (x == 0 || n == 1)
    return x;
  const std::int64_t count = n < 0 ? -static_cast<std::int64_t>(n) : n;
  Currency result = pw::kCurrencyScale;
  for (std::int64_t i = 0; i < count && result != 0; ++i)
    result = pw::CurrencyMultiply(result, x);
  if (n < 0)
    result = pw::CurrencyDivide(pw::kCurrencyScale, result);
  return result;
}

Currency DecimalInt(Currency x) { return x - x % pw::kCurrencyScale; }

// x / q ± 0.5 truncated and multiplied by q again (q = 0.1^n) moves x to the nearest multiple
// of q, halves away from zero: that is what RoundDecimalToStep computes without the detour.
Currency RoundDecimalTo(std::int32_t n, Currency x) {
  if (x == 0 || n >= kDecimalPlaces)
    return x;
  return RoundDecimalToStep(x, kDecimalStep[n <= 0 ? 0 : n]);
}

Currency TruncDecimalTo(std::int32_t n, Currency x) {
  if (x == 0 || n >= kDecimalPlaces)
    return x;
  const Currency step = kDecimalStep[n <= 0 ? 0 : n];
  return x - x % step;
}

}  // namespace kvn
