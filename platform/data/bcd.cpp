// BCD records and currency text. All arithmetic is on unsigned 64-bit magnitudes with explicit
// overflow checks, so that no conversion silently wraps.
#include "platform/data/bcd.h"

#include <cmath>

#include "platform/core/number_text.h"

namespace pw {
namespace {

int Nibble(const TBcd& bcd, int i) {
  const std::uint8_t b = bcd.Fraction[i / 2];
  return i % 2 == 0 ? b >> 4 : b & 0x0F;
}

constexpr std::uint64_t kMaxMagnitude = 9223372036854775807ULL;

}  // namespace

bool CurrToBCD(Currency value, TBcd& bcd, int precision, int decimals) {
  if (precision < 1 || precision > 64 || decimals < 0 || decimals > precision) return false;
  const bool negative = value < 0;
  std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // Bring the four stored decimals to the wanted number, rounding once, half away from zero.
  if (decimals < 4) {
    std::uint64_t divisor = 1;
    for (int d = decimals; d < 4; ++d) divisor *= 10;
    const std::uint64_t rest = mag % divisor;
    mag = mag / divisor + (rest * 2 >= divisor ? 1 : 0);
  }
  int extra = decimals > 4 ? decimals - 4 : 0;  // decimals below the currency's resolution
  TBcd out;
  out.Precision = static_cast<std::uint8_t>(precision);
  out.SignSpecialPlaces = static_cast<std::uint8_t>(decimals | (negative && mag != 0 ? 0x80 : 0));
  for (int i = precision - 1; i >= 0; --i) {
    int digit = 0;
    if (extra > 0) {
      --extra;
    } else {
      digit = static_cast<int>(mag % 10);
      mag /= 10;
    }
    out.Fraction[i / 2] = static_cast<std::uint8_t>(
        i % 2 == 0 ? (out.Fraction[i / 2] & 0x0F) | (digit << 4) : (out.Fraction[i / 2] & 0xF0) | digit);
  }
  if (mag != 0) return false;
  bcd = out;
  return true;
}

bool BCDToCurr(const TBcd& bcd, Currency& value) {
  const int precision = bcd.Precision;
  const int decimals = bcd.SignSpecialPlaces & 0x3F;
  if (precision > 64 || decimals > precision) return false;
  std::uint64_t mag = 0;
  const int whole = precision - decimals;
  // Digits down to the fourth decimal, then one more for rounding.
  const int last = whole + (decimals < 4 ? decimals : 4);
  for (int i = 0; i < last; ++i) {
    const int d = Nibble(bcd, i);
    if (d > 9 || mag > (kMaxMagnitude - static_cast<std::uint64_t>(d)) / 10) return false;
    mag = mag * 10 + static_cast<std::uint64_t>(d);
  }
  for (int k = decimals; k < 4; ++k) {
    if (mag > kMaxMagnitude / 10) return false;
    mag *= 10;
  }
  if (decimals > 4) {
    const int d = Nibble(bcd, last);
    if (d > 9) return false;
    if (d >= 5) {
      if (mag == kMaxMagnitude) return false;
      ++mag;
    }
  }
  value = (bcd.SignSpecialPlaces & 0x80) ? -static_cast<Currency>(mag) : static_cast<Currency>(mag);
  return true;
}

std::string CurrToStr(Currency value) { return CurrToStrGeneral(value, '.'); }

bool TryStrToCurr(const std::string& text, Currency& value) {
  return TryTextToCurr(text, '.', value);
}

}  // namespace pw
