// The binary-coded decimal record of the data-set field buffers, and the currency value
// (a signed 64-bit count of ten-thousandths) that BCD fields convert through. A record holds
// Precision digits, two per byte with the first digit in the high nibble; the last
// (SignSpecialPlaces & 0x3F) digits are decimals and bit 7 of SignSpecialPlaces is the sign.
#ifndef PLATFORM_DATA_BCD_H
#define PLATFORM_DATA_BCD_H

#include <cstdint>
#include <string>

#include "platform/core/currency.h"

namespace pw {

struct TBcd {
  std::uint8_t Precision = 0;
  std::uint8_t SignSpecialPlaces = 0;
  std::uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "the field buffer form is 34 bytes");

// False when the value does not fit the precision, or the arguments are out of range
// (precision 1 to 64, decimals 0 to precision).
bool CurrToBCD(Currency value, TBcd& bcd, int precision = 32, int decimals = 4);
// Decimals beyond the fourth are rounded half away from zero; false when the value does not
// fit a currency or the record is malformed.
bool BCDToCurr(const TBcd& bcd, Currency& value);

// Shortest text: no trailing decimal zeros, "." as separator.
std::string CurrToStr(Currency value);
bool TryStrToCurr(const std::string& text, Currency& value);

}  // namespace pw

#endif  // PLATFORM_DATA_BCD_H
