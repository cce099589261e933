// The class library's floating-point maths on 80-bit extended numbers. Like the original
// platform, a result that leaves the function's domain (a NaN from ordinary arguments, a pole,
// an overflow to infinity) raises EMathError instead of being returned.
#ifndef PLATFORM_CORE_FLOAT_MATH_H
#define PLATFORM_CORE_FLOAT_MATH_H

#include <string>

#include "platform/core/exception.h"

namespace pw {

using Extended = long double;  // 80-bit extended on the target processors

// An arithmetic failure of floating-point or currency arithmetic.
class EMathError : public Exception {
 public:
  explicit EMathError(std::string message) : Exception(std::move(message)) {}
};

// The messages the three kinds of failure carry.
[[noreturn]] void RaiseInvalidOp();    // "Invalid floating point operation"
[[noreturn]] void RaiseZeroDivide();   // "Floating point division by zero"
[[noreturn]] void RaiseOverflow();     // "Floating point overflow"

Extended ArcCos(Extended x);
Extended ArcSin(Extended x);
Extended ArcTan2(Extended y, Extended x);  // the angle of the point (x, y)
Extended Tan(Extended x);
Extended Log10(Extended x);
Extended Power(Extended base, Extended exponent);
Extended Ceil(Extended x);   // as a float: no conversion to an integer type
Extended Floor(Extended x);
Extended Int(Extended x);    // integer part, truncated toward zero

}  // namespace pw

#endif  // PLATFORM_CORE_FLOAT_MATH_H
