// Formatted text in a rectangle as the original's DrawText lays it out: lines broken at CR
// and LF (or one line), words wrapped at the rectangle's width, tabs expanded, "&" prefixes,
// horizontal alignment, vertical centring and bottom alignment of a single line, end and
// path ellipses, clipping, and measuring without drawing. Also the colour query that goes
// with choosing between direct and off-screen text (GetNearestColor).
#ifndef PLATFORM_GFX_DRAW_TEXT_H
#define PLATFORM_GFX_DRAW_TEXT_H

#include "platform/core/ansi_string.h"
#include "platform/core/colors.h"
#include "platform/gfx/geometry.h"

namespace pw {

class DeviceContext;
class TCanvas;

// DrawText format flags, with the original's values.
constexpr unsigned DT_TOP = 0x00000000;
constexpr unsigned DT_LEFT = 0x00000000;
constexpr unsigned DT_CENTER = 0x00000001;
constexpr unsigned DT_RIGHT = 0x00000002;
constexpr unsigned DT_VCENTER = 0x00000004;
constexpr unsigned DT_BOTTOM = 0x00000008;
constexpr unsigned DT_WORDBREAK = 0x00000010;
constexpr unsigned DT_SINGLELINE = 0x00000020;
constexpr unsigned DT_EXPANDTABS = 0x00000040;
constexpr unsigned DT_NOCLIP = 0x00000100;
constexpr unsigned DT_CALCRECT = 0x00000400;
constexpr unsigned DT_NOPREFIX = 0x00000800;
constexpr unsigned DT_PATH_ELLIPSIS = 0x00004000;
constexpr unsigned DT_END_ELLIPSIS = 0x00008000;
constexpr unsigned DT_RTLREADING = 0x00020000;

// Draws text in rect with the context's font, text colour and background mode; returns the
// height of the text. With DT_CALCRECT nothing is drawn and rect's right and bottom edges
// are set to fit the text. DT_VCENTER and DT_BOTTOM act only with DT_SINGLELINE, as in the
// original.
int DrawText(DeviceContext& dc, const AnsiString& text, TRect& rect, unsigned format);
// The same on a canvas: its font, font colour and brush (a clear brush draws transparently).
int DrawText(TCanvas& canvas, const AnsiString& text, TRect& rect, unsigned format);

// The colour the device would really show for a colour. Surfaces here hold 24-bit colour,
// so every RGB colour is pure: the answer is the colour itself (system colours resolved).
TColor GetNearestColor(const DeviceContext& dc, TColor color);

}  // namespace pw

#endif  // PLATFORM_GFX_DRAW_TEXT_H
