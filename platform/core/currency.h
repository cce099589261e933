// The class library's currency number: a signed 64-bit integer holding the value times 10,000.
// Products and quotients are rounded back to four decimals, to nearest with ties to even as the
// floating-point unit rounds; a result outside the 64-bit range raises EMathError.
#ifndef PLATFORM_CORE_CURRENCY_H
#define PLATFORM_CORE_CURRENCY_H

#include <cstdint>

namespace pw {

using Currency = std::int64_t;  // value x 10,000

inline constexpr Currency kCurrencyScale = 10000;  // the currency image of 1

Currency CurrencyMultiply(Currency a, Currency b);
Currency CurrencyDivide(Currency a, Currency b);  // raises EMathError when b is 0

}  // namespace pw

#endif  // PLATFORM_CORE_CURRENCY_H
