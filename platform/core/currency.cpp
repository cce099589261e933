// Currency products and quotients through 128-bit intermediates, so that only a result that
// does not fit fails, never a step on the way to it.
#include "platform/core/currency.h"

#include <limits>

#include "platform/core/float_math.h"

namespace pw {
namespace {

// numerator / denominator rounded to nearest, ties to even; denominator > 0.
__int128 DivideRounded(__int128 numerator, __int128 denominator) {
  __int128 quotient = numerator / denominator;
  __int128 remainder = numerator % denominator;
  if (remainder < 0)
    remainder = -remainder;
  const __int128 twice = remainder * 2;
  if (twice > denominator || (twice == denominator && (quotient & 1) != 0))
    quotient += numerator < 0 ? -1 : 1;
  return quotient;
}

Currency Fit(__int128 v) {
  if (v > std::numeric_limits<Currency>::max() || v < std::numeric_limits<Currency>::min())
    RaiseOverflow();
  return static_cast<Currency>(v);
}

}  // namespace

Currency CurrencyMultiply(Currency a, Currency b) {
  return Fit(DivideRounded(static_cast<__int128>(a) * b, kCurrencyScale));
}

Currency CurrencyDivide(Currency a, Currency b) {
  if (b == 0)
    RaiseZeroDivide();
  __int128 numerator = static_cast<__int128>(a) * kCurrencyScale;
  __int128 denominator = b;
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  return Fit(DivideRounded(numerator, denominator));
}

}  // namespace pw
