/*
 * Draws the underline, strike-out and misspelling marks of a text run as straight lines, polylines
 * or pattern lines. Wave sizes are multiples of ScreenPixelUnits, so a wave keeps its screen look
 * when the layout resolution is finer than the screen's. Each mark arrives as a pending record
 * that the drawing call uses up: the record goes back to its defaults, so a second call before it
 * is refilled draws nothing.
 */
#include "richtext/paint/run_decorations.h"

#include <algorithm>
#include <vector>

#include "platform/core/mul_div.h"
#include "platform/gfx/canvas.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/drawing_routines.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {

// Offsets in screen pixels, one period of twelve steps.
constexpr int kWave[12] = {0, -1, -2, -2, -2, -1, 0, 1, 2, 2, 2, 1};
// The four steps 0, -1, -1, 0 stand here three times because Wave wraps its tables after twelve
// entries.
constexpr int kTraditional[12] = {0, -1, -1, 0, 0, -1, -1, 0, 0, -1, -1, 0};
constexpr int kHeavyWave[12] = {0, -2, -4, -4, -4, -2, 0, 2, 4, 4, 4, 2};

// Each step goes w to the right, so w must be at least 1 for the loop to end; ScreenPixelUnits
// sees to that. With w = 6, a span from 100 to 118 gives points at 100, 106, 112 and 118. A span
// shorter than w gives one point and draws nothing.
void Wave(pw::TCanvas& canvas, int xFrom, int xTo, int y, int w, const int (&table)[12]) {
  std::vector<pw::TPoint> points;
  std::size_t i = 0;
  for (int x = xFrom; x <= xTo; x += w, i = (i + 1) % 12) points.push_back({x, y + w * table[i]});
  if (points.size() >= 2) canvas.Polyline(points);
}

void Line(pw::TCanvas& canvas, int xFrom, int xTo, int y) {
  canvas.MoveTo(xFrom, y);
  canvas.LineTo(xTo, y);
}

}  // namespace

// A layout resolution of 600 on a 96 dpi screen gives 6.
int ScreenPixelUnits(const TQZRTFEnginePaint& engine) {
  const int screen = std::max(QZGlobals().ScreenResolution, 1);
  return std::max(engine.LayoutResX / screen, 1);
}

void DrawUnderline(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, TQZPendingUnderline& underline,
                   TQZPaintModes paintModes, bool gray) {
  const int w = ScreenPixelUnits(engine);
  const int res = engine.GetLayoutYRes();
  const bool device = (paintModes & (qzpOutputToPrinter | qzpInPaintForPDF)) != 0;
  const int x0 = underline.XFrom, x1 = underline.XTo, y = underline.Y;
  pw::TPen& pen = canvas.Pen();
  pen.SetColor(gray ? pw::RGB(128, 128, 128) : underline.Color);
  pen.SetStyle(pw::TPenStyle::psSolid);
  // Dotted and dashed kinds: pen styles on screen; devices get the pattern routine's dashes,
  // which keep their length at any resolution.
  const auto patterned = [&](int lineY, int penWidth, pw::TPenStyle style, int type, int density) {
    pen.SetWidth(penWidth);
    if (device) {
      DrawPatternLine(canvas, res, {x0, lineY}, {x1, lineY}, type, density);
    } else {
      pen.SetStyle(style);
      Line(canvas, x0, x1, lineY);
    }
  };
  switch (underline.Kind) {
    case 0:
      break;
    case 2: patterned(y + w, w, pw::TPenStyle::psDot, 1, 40); break;
    case 3: patterned(y + w, w, pw::TPenStyle::psDash, 0, 8); break;
    case 4: patterned(y + w, w, pw::TPenStyle::psDashDot, 2, 16); break;
    case 5: patterned(y + w, w, pw::TPenStyle::psDashDotDot, 2, 20); break;
    case 6:
      pen.SetWidth(w);
      Line(canvas, x0, x1, y + w);
      Line(canvas, x0, x1, y + 3 * w);
      break;
    case 7:
    case 15:
    case 17:
    case 18:
      pen.SetWidth(w);
      Wave(canvas, x0 + 2 * w, x1, y, w, underline.Kind == 7 ? kHeavyWave : underline.Kind == 18 ? kTraditional : kWave);
      if (underline.Kind == 15) Wave(canvas, x0 + 2 * w, x1, y + 2 * w, w, kWave);
      break;
    case 8:
      pen.SetWidth(w);
      DrawPatternLine(canvas, res, {x0, y + w}, {x1, y + w}, 0, 5);
      break;
    case 9:
      pen.SetWidth(2 * w);
      Line(canvas, x0, x1, y + 2 * w);
      break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14: {
      static constexpr int kType[5] = {1, 0, 2, 2, 0};
      static constexpr int kDensity[5] = {40, 8, 16, 20, 5};
      pen.SetWidth(2 * w);
      // Kinds 10 to 13 repeat the patterns of kinds 2 to 5, and 14 that of kind 8, with a pen
      // twice as wide. Both tables are indexed by Kind - 10, so their order must follow the case
      // labels.
      DrawPatternLine(canvas, res, {x0, y + 2 * w}, {x1, y + 2 * w}, kType[underline.Kind - 10],
                      kDensity[underline.Kind - 10]);
      break;
    }
    default: {
      // From 15 pt upwards the thickness is a twelfth of the font size: 36 pt at 600 gives 3600 *
      // 600 / 86400 = 25.
      int width = w;
      if ((engine.GetViewOptions() & qzDrawFineUnderlines) != 0)
        width = 0;
      else if (underline.FontSize >= 1500)
        width = pw::MulDiv(underline.FontSize, res, 86400);
      pen.SetWidth(width);
      Line(canvas, x0, x1, y + width + w);
      break;
    }
  }
  underline = TQZPendingUnderline();
  pen.SetStyle(pw::TPenStyle::psSolid);
}

void DrawStrikeOut(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, TQZPendingStrikeOut& strike) {
  if (strike.Kind != 0) {
    const int w = ScreenPixelUnits(engine);
    pw::TPen& pen = canvas.Pen();
    pen.SetColor(strike.Color);
    pen.SetWidth(w);
    pen.SetStyle(pw::TPenStyle::psSolid);
    Line(canvas, strike.XFrom, strike.XTo, strike.Y);
    if (strike.Kind == 2) {
      // The second line sits a thirtieth of an inch higher, 20 units at 600.
      const int up = engine.GetLayoutYRes() / 30;
      Line(canvas, strike.XFrom, strike.XTo, strike.Y - up);
    }
  }
  strike = TQZPendingStrikeOut();
}

void DrawMisspellWave(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, TQZPendingMisspelling& mark,
                      pw::TColor colour) {
  if (mark.Pending) {
    const int w = ScreenPixelUnits(engine);
    pw::TPen& pen = canvas.Pen();
    pen.SetStyle(pw::TPenStyle::psSolid);
    pen.SetWidth(0);
    pen.SetColor(colour);
    const bool traditional = (engine.GetViewOptions() & fmt::qzTraditionalMisspellMarkers) != 0;
    // Lowering the wave by 2 * w puts the crests of kWave, which rise 2 * w, exactly at mark.Y.
    Wave(canvas, mark.XFrom, mark.XTo, mark.Y + 2 * w, w, traditional ? kTraditional : kWave);
  }
  mark = TQZPendingMisspelling();
}

}  // namespace qz::paint
