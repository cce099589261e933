// The marks the line painter collects beside a text run and draws after it: the underline in
// every kind, strike-out (single and double) and the misspelling wave. Each drawing routine
// draws its pending mark, clears it and leaves the pen solid.
#ifndef RICHTEXT_PAINT_RUN_DECORATIONS_H
#define RICHTEXT_PAINT_RUN_DECORATIONS_H

#include <cstdint>

#include "platform/core/colors.h"
#include "richtext/paint/par_draw.h"

namespace pw {
class TCanvas;
}

namespace qz::paint {

class TQZRTFEnginePaint;

constexpr std::uint32_t qzDrawFineUnderlines = 1u << 19;  // view options

struct TQZPendingUnderline {
  int Kind = 0;  // 0: none
  pw::TColor Color = pw::clBlack;
  int XFrom = 0, XTo = 0, Y = 0;
  int FontSize = 0;  // pt x 100
};
struct TQZPendingStrikeOut {
  int Kind = 0;  // 0 none, 1 single, 2 double
  pw::TColor Color = pw::clBlack;
  int XFrom = 0, XTo = 0, Y = 0;
};
struct TQZPendingMisspelling {
  bool Pending = false;
  int XFrom = 0, XTo = 0, Y = 0;  // Y: the line's baseline area the wave hangs under
};

// One screen pixel in canvas units: the layout x resolution over the screen's, at least 1.
int ScreenPixelUnits(const TQZRTFEnginePaint& engine);

void DrawUnderline(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, TQZPendingUnderline& underline,
                   TQZPaintModes paintModes, bool gray);
void DrawStrikeOut(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, TQZPendingStrikeOut& strike);
void DrawMisspellWave(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, TQZPendingMisspelling& mark,
                      pw::TColor colour);

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_RUN_DECORATIONS_H
