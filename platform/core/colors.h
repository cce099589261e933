// Colour values as the class library keeps them: 0x00BBGGRR, or a system colour (top bit set,
// its number in the low byte) that resolves through a fixed table of the classic desktop
// colours, so that nothing drawn depends on the machine's theme. Also MulDiv, the rounding
// scaler that colour and size arithmetic use.
#ifndef PLATFORM_CORE_COLORS_H
#define PLATFORM_CORE_COLORS_H

#include <cstdint>

namespace pw {

using TColor = std::uint32_t;

constexpr TColor kSystemColorFlag = 0x80000000u;
constexpr int kColorBtnShadow = 16;
constexpr int kColorWindowText = 8;

// The RGB value of a system colour number 0..30; false for a number without one.
bool GetSysColor(int index, TColor& rgb);

// A colour's RGB value: system colours resolved, other values unchanged. False for a system
// colour number the table lacks.
bool ColorToRGB(TColor color, TColor& rgb);

constexpr std::uint8_t GetRValue(TColor c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t GetGValue(TColor c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t GetBValue(TColor c) { return static_cast<std::uint8_t>(c >> 16); }
constexpr TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// number * numerator / denominator, rounded half away from zero; -1 for a zero denominator or
// a result outside 32 bits.
std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator);

}  // namespace pw

#endif  // PLATFORM_CORE_COLORS_H
