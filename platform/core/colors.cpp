// The fixed system-colour table and MulDiv.
#include "platform/core/colors.h"

#include <array>
#include <cstdlib>

namespace pw {
namespace {

constexpr TColor kNoSysColor = 0xFFFFFFFFu;

// The classic desktop scheme, by system colour number.
constexpr std::array<TColor, 31> kSysColors = {
    RGB(200, 200, 200),  // 0 scroll bar
    RGB(0, 0, 0),        // 1 desktop background
    RGB(153, 180, 209),  // 2 active caption
    RGB(191, 205, 219),  // 3 inactive caption
    RGB(240, 240, 240),  // 4 menu
    RGB(255, 255, 255),  // 5 window
    RGB(100, 100, 100),  // 6 window frame
    RGB(0, 0, 0),        // 7 menu text
    RGB(0, 0, 0),        // 8 window text
    RGB(0, 0, 0),        // 9 caption text
    RGB(180, 180, 180),  // 10 active border
    RGB(244, 247, 252),  // 11 inactive border
    RGB(171, 171, 171),  // 12 application work space
    RGB(51, 153, 255),   // 13 highlight
    RGB(255, 255, 255),  // 14 highlight text
    RGB(240, 240, 240),  // 15 button face
    RGB(160, 160, 160),  // 16 button shadow
    RGB(109, 109, 109),  // 17 grey text
    RGB(0, 0, 0),        // 18 button text
    RGB(67, 78, 84),     // 19 inactive caption text
    RGB(255, 255, 255),  // 20 button highlight
    RGB(105, 105, 105),  // 21 3-D dark shadow
    RGB(227, 227, 227),  // 22 3-D light
    RGB(0, 0, 0),        // 23 tooltip text
    RGB(255, 255, 225),  // 24 tooltip background
    kNoSysColor,         // 25 has no colour
    RGB(0, 102, 204),    // 26 hot-tracked item
    RGB(185, 209, 234),  // 27 active caption gradient
    RGB(215, 228, 242),  // 28 inactive caption gradient
    RGB(51, 153, 255),   // 29 menu highlight
    RGB(240, 240, 240),  // 30 menu bar
};

}  // namespace

bool GetSysColor(int index, TColor& rgb) {
  if (index < 0 || index >= static_cast<int>(kSysColors.size())) return false;
  if (kSysColors[static_cast<std::size_t>(index)] == kNoSysColor) return false;
  rgb = kSysColors[static_cast<std::size_t>(index)];
  return true;
}

bool ColorToRGB(TColor color, TColor& rgb) {
  if (color & kSystemColorFlag) return GetSysColor(static_cast<int>(color & 0xFF), rgb);
  rgb = color;
  return true;
}

std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  std::int64_t magnitude = std::llabs(product);
  const std::int64_t d = std::llabs(static_cast<std::int64_t>(denominator));
  magnitude = (magnitude + d / 2) / d;
  const bool negative = (product < 0) != (denominator < 0);
  const std::int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<std::int32_t>(result);
}

}  // namespace pw
