// MulDiv as the original platform computes it: a * b / c with a 64-bit intermediate,
// rounded to the nearest integer with halves away from zero; -1 when c is 0 or the result
// does not fit in 32 bits.
#ifndef PLATFORM_CORE_MUL_DIV_H
#define PLATFORM_CORE_MUL_DIV_H

#include <cstdint>

namespace pw {

constexpr int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  const std::int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -static_cast<std::int64_t>(c) : c;
  const std::int64_t q = (ap + ac / 2) / ac;
  if (q > INT32_MAX) return -1;
  return static_cast<int>(((p < 0) != (c < 0)) ? -q : q);
}

}  // namespace pw

#endif  // PLATFORM_CORE_MUL_DIV_H
