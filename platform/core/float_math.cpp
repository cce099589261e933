// Checked extended maths. The C library reports domain errors by returning NaN and poles or
// overflows by returning an infinity; each routine turns those results into EMathError when the
// arguments themselves were ordinary numbers, so NaN and infinite inputs pass through unchanged.
#include "platform/core/float_math.h"

#include <cmath>

namespace pw {
namespace {

// Raises for a result that ordinary arguments should not give; pole tells a division by zero
// (an infinite result at a singularity) from an overflow.
Extended Checked(Extended result, bool arguments_finite, bool pole = false) {
  if (!arguments_finite)
    return result;
  if (std::isnan(result))
    RaiseInvalidOp();
  if (std::isinf(result)) {
    if (pole)
      RaiseZeroDivide();
    RaiseOverflow();
  }
  return result;
}

}  // namespace

void RaiseInvalidOp() { throw EMathError("Invalid floating point operation"); }
void RaiseZeroDivide() { throw EMathError("Floating point division by zero"); }
void RaiseOverflow() { throw EMathError("Floating point overflow"); }

Extended ArcCos(Extended x) { return Checked(std::acos(x), std::isfinite(x)); }

Extended ArcSin(Extended x) { return Checked(std::asin(x), std::isfinite(x)); }

Extended ArcTan2(Extended y, Extended x) { return std::atan2(y, x); }

Extended Tan(Extended x) { return Checked(std::tan(x), std::isfinite(x)); }

Extended Log10(Extended x) { return Checked(std::log10(x), std::isfinite(x), x == 0); }

Extended Power(Extended base, Extended exponent) {
  const bool finite = std::isfinite(base) && std::isfinite(exponent);
  return Checked(std::pow(base, exponent), finite, base == 0 && exponent < 0);
}

Extended Ceil(Extended x) { return std::ceil(x); }

Extended Floor(Extended x) { return std::floor(x); }

Extended Int(Extended x) { return std::trunc(x); }

}  // namespace pw
