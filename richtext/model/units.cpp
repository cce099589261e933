// Unit conversions. Results outside 32 bits are held at the nearest bound rather than wrapped.
#include "richtext/model/units.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace qz {
namespace {

int RoundTwips(double value) {
  const double rounded = std::nearbyint(value);
  if (!(rounded > INT32_MIN)) return INT32_MIN;
  return static_cast<int>(std::min(rounded, static_cast<double>(INT32_MAX)));
}

}  // namespace

int CmToTwips(double cm) { return RoundTwips(cm * kTwipsPerCm); }

int InchToTwips(double inch) { return RoundTwips(inch * kTwipsPerInch); }

double TwipsToCm(int twips) { return twips / kTwipsPerCm; }

void SwapInts(int& a, int& b) { std::swap(a, b); }

pw::AnsiString QZFloatToStrFixed(double value) {
  // Ten significant digits hold any fixed text; beyond them the number is written in
  // scientific notation, as a fixed text would mislead about its precision.
  char text[64];
  const bool large = std::fabs(value) >= 1e10;
  const auto result = large ? std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 9)
                            : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  pw::AnsiString out(text, result.ptr);
  // Rounding to two decimals may leave a negative zero.
  if (out == "-0.00") out = "0.00";
  return out;
}

pw::AnsiString QZTwipsToInchText(int twips) {
  return QZFloatToStrFixed(static_cast<double>(twips) / kTwipsPerInch) + "in";
}

}  // namespace qz
