// Unit conversions. Results outside 32 bits are held at the nearest bound rather than wrapped.
#include "richtext/model/units.h"

#include <algorithm>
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

}  // namespace qz
