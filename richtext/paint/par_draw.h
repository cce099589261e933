// The paragraph draw callback the page painter calls for lines that need a background or a
// frame (shaded paragraphs and cells, cells framed in the platform's 3D button style), with
// the shading fill, the two-colour 3D frame and the ordinary border sides it falls back to.
#ifndef RICHTEXT_PAINT_PAR_DRAW_H
#define RICHTEXT_PAINT_PAR_DRAW_H

#include <cstdint>

#include "platform/core/colors.h"
#include "platform/gfx/geometry.h"

namespace pw {
class TCanvas;
}
namespace qz {
class TParagraph;
struct TQZBorders;
}
namespace qz::doc {
class TQZRTFDataCollection;
}
namespace qz::fmt {
class TQZVirtPage;
struct TQZVirtPageLineInfo;
}  // namespace qz::fmt

namespace qz::paint {

class TQZRTFEnginePaint;

// The page painter's paint modes this unit reads (bit = ordinal).
using TQZPaintModes = std::uint32_t;
constexpr TQZPaintModes qzpNoParLines = 1u << 5;
constexpr TQZPaintModes qzpShowGridlines = 1u << 14;
constexpr TQZPaintModes qzpOutputToPrinter = 1u << 25;
constexpr TQZPaintModes qzpInPaintDesktop = 1u << 26;
constexpr TQZPaintModes qzpInPaintForPDF = 1u << 27;
constexpr TQZPaintModes qzpPaintAllCellBackground = 1u << 30;

// Line flags the callback reacts to.
constexpr std::int32_t kLineSunkenFrame = 0x200000;

// State bit the page painter sets for the border pass; the callback answers 1 (handled).
constexpr std::uint8_t kParDrawBorderPass = 1u << 2;

using TQZParDrawProc = void (*)(TQZRTFEnginePaint& engine, pw::TCanvas& canvas,
                                doc::TQZRTFDataCollection* document, std::uint8_t& state,
                                const fmt::TQZVirtPageLineInfo& line, TQZPaintModes paintModes,
                                fmt::TQZVirtPage* page);

// The process-wide callback: none until InitParDraw ran. Only the first of nested InitParDraw
// calls installs it and only the last FinishParDraw removes it.
TQZParDrawProc ParDrawProc();
void InitParDraw();
void FinishParDraw();

void ParDrawCallback(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, doc::TQZRTFDataCollection* document,
                     std::uint8_t& state, const fmt::TQZVirtPageLineInfo& line, TQZPaintModes paintModes,
                     fmt::TQZVirtPage* page);

// Each channel c becomes 255 - percent x (255 - c) / 100 (percent clamped to 0..100): 100 keeps
// the colour, 0 gives white.
pw::TColor ShadeColor(pw::TColor colour, int percent);

// Fills the paragraph's background in its shading; the brush is left clear.
void PaintShading(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, TParagraph& par, const pw::TRect& rect,
                  TQZPaintModes paintModes);

// A frame whose top and left edges take the first colour and bottom and right edges the
// second; width in twips (one unit for 1 or less).
void Draw3DFrame(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, pw::TColor topLeft, pw::TColor bottomRight,
                 int width, const pw::TRect& rect);

// Whether side sideA of a looks like side sideB of b (width, type and colour).
bool SameBorderSide(const TQZBorders& a, int sideA, const TQZBorders& b, int sideB);

// A solid line of width 0 in the engine's grid colour.
void DrawGridLine(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, int x1, int y1, int x2, int y2);

// The border sides of one line box (rect) through the border-line drawer; sides left out are
// drawn as grid lines where grid lines are shown for cells. With a paragraph (not as a cell)
// a run of paragraphs with equal borders gets one frame: inner lines lose their top and
// bottom sides.
void PaintParBorders(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, TParagraph* par, bool isCell,
                     fmt::TQZVirtPage* page, bool gray, TQZPaintModes paintModes,
                     const fmt::TQZVirtPageLineInfo& line, const pw::TRect& rect, const TQZBorders& borders,
                     int lineIndex);

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_PAR_DRAW_H
