// The colour scheme behind the system colours: the classic desktop scheme, held in one table
// that SetSysColor may change.
#include "platform/core/colors.h"

#include <array>

namespace pw {
namespace {

std::array<TColor, SYSTEM_COLOR_COUNT>& Scheme() {
  static std::array<TColor, SYSTEM_COLOR_COUNT> scheme = {
      RGB(212, 208, 200),  // scroll bar
      RGB(58, 110, 165),   // desktop
      RGB(10, 36, 106),    // active caption
      RGB(128, 128, 128),  // inactive caption
      RGB(212, 208, 200),  // menu
      RGB(255, 255, 255),  // window
      RGB(0, 0, 0),        // window frame
      RGB(0, 0, 0),        // menu text
      RGB(0, 0, 0),        // window text
      RGB(255, 255, 255),  // caption text
      RGB(212, 208, 200),  // active border
      RGB(212, 208, 200),  // inactive border
      RGB(128, 128, 128),  // application workspace
      RGB(10, 36, 106),    // highlight
      RGB(255, 255, 255),  // highlight text
      RGB(212, 208, 200),  // button face
      RGB(128, 128, 128),  // button shadow
      RGB(128, 128, 128),  // grey text
      RGB(0, 0, 0),        // button text
      RGB(212, 208, 200),  // inactive caption text
      RGB(255, 255, 255),  // button highlight
      RGB(64, 64, 64),     // 3-D dark shadow
      RGB(212, 208, 200),  // 3-D light
      RGB(0, 0, 0),        // info text
      RGB(255, 255, 225),  // info background
      RGB(0, 0, 0),        // (unused)
      RGB(0, 0, 128),      // hot light
      RGB(166, 202, 240),  // gradient active caption
      RGB(192, 192, 192),  // gradient inactive caption
      RGB(49, 106, 197),   // menu highlight
      RGB(212, 208, 200),  // menu bar
  };
  return scheme;
}

}  // namespace

TColor GetSysColor(int index) {
  if (index < 0 || index >= SYSTEM_COLOR_COUNT) return clBlack;
  return Scheme()[static_cast<std::size_t>(index)];
}

void SetSysColor(int index, TColor rgb) {
  if (index < 0 || index >= SYSTEM_COLOR_COUNT) return;
  Scheme()[static_cast<std::size_t>(index)] = rgb & 0xFFFFFF;
}

bool TryColorToRGB(TColor color, TColor& rgb) {
  if ((color & 0xFF000000) == clSystemColor && (color & 0xFF) >= SYSTEM_COLOR_COUNT) return false;
  rgb = ColorToRGB(color);
  return true;
}

TColor ColorToRGB(TColor color) {
  if ((color & 0xFF000000) == clSystemColor) return GetSysColor(static_cast<int>(color & 0xFF));
  return color;
}

}  // namespace pw
