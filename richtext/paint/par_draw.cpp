// Paragraph backgrounds and frames for the page painter's two line passes.
#include "richtext/paint/par_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/mul_div.h"
#include "platform/gfx/canvas.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_style.h"
#include "richtext/paint/drawing_routines.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {

// Set by the reformat on a line that starts a page after a break.
constexpr std::int32_t kLineBreakBefore = 0x8000;
// Set by the reformat on a cell line whose cell ends where the page breaks.
constexpr std::int32_t kLineCellBreaks = 0x1;
// A cell that starts a vertical merge.
constexpr int kVertMergeStart = 15;

// Loading the unit takes one count itself, so a later InitParDraw and FinishParDraw pair moves
// this from 1 to 2 and back to 1, and the callback stays installed.
int initCount = 0;
TQZParDrawProc installed = nullptr;

// Fills a polygon by scanlines sampled at pixel centres, in the brush's colour, without outline.
void FillPolygon(pw::TCanvas& canvas, const std::vector<pw::TPoint>& points, pw::TColor colour) {
  if (points.size() < 3) return;
  int minY = points[0].Y, maxY = points[0].Y;
  for (const pw::TPoint& p : points) {
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
  }
  pw::TBrush& brush = canvas.Brush();
  const pw::TColor oldColour = brush.Color();
  const pw::TBrushStyle oldStyle = brush.Style();
  brush.SetStyle(pw::TBrushStyle::bsSolid);
  brush.SetColor(colour);
  std::vector<double> xs;
  // Vertices have whole coordinates, so a sample at y + 0.5 never falls on one and an edge is
  // either crossed or missed.
  for (int y = minY; y < maxY; ++y) {
    const double yc = y + 0.5;
    xs.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const pw::TPoint& a = points[i];
      const pw::TPoint& b = points[(i + 1) % points.size()];
      if (a.Y == b.Y || yc < std::min(a.Y, b.Y) || yc >= std::max(a.Y, b.Y)) continue;
      xs.push_back(a.X + (yc - a.Y) * (b.X - a.X) / static_cast<double>(b.Y - a.Y));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Both ends round the same way: a pixel belongs to the span when its centre lies at or after
      // the start and before the end. Crossings at 2.5 and 5.2 give 2 and 5, so pixels 2, 3 and 4
      // are filled. The two bands of the 3D frame therefore meet on their diagonals without
      // overlap or gap.
      const int from = static_cast<int>(std::ceil(xs[i] - 0.5));
      const int to = static_cast<int>(std::ceil(xs[i + 1] - 0.5));
      if (to > from) canvas.FillRect(pw::Rect(from, y, to, y + 1));
    }
  }
  brush.SetColor(oldColour);
  brush.SetStyle(oldStyle);
}

// White stands both for a missing attribute and for an index the palette does not resolve;
// PaintShading then treats a white background as no background.
pw::TColor PaletteOrWhite(TQZRTFEnginePaint& engine, bool present, std::int32_t index) {
  if (!present) return pw::clWhite;
  const std::uint32_t colour = engine.GetPaletteColor(index, kQZNoColor);
  return colour == kQZNoColor ? pw::clWhite : static_cast<pw::TColor>(colour);
}

bool AllFourSides(const TQZBorders& borders) { return (borders.Sides & 0xF) == 0xF; }

// The unit installs its callback as it is loaded, as the page painter expects.
const bool kInstalledAtLoad = (InitParDraw(), true);

}  // namespace

TQZParDrawProc ParDrawProc() { return installed; }

void InitParDraw() {
  if (initCount++ == 0) installed = &ParDrawCallback;
}

void FinishParDraw() {
  // A surplus call is ignored, so the count cannot go below zero and a later InitParDraw still
  // installs the callback.
  if (initCount == 0) return;
  if (--initCount == 0) installed = nullptr;
}

pw::TColor ShadeColor(pw::TColor colour, int percent) {
  pw::TColor rgb = 0;
  if (!pw::TryColorToRGB(colour, rgb)) return colour;
  percent = std::clamp(percent, 0, 100);
  // Integer division truncates the part taken off: at 30 percent a channel of 0 loses 30 * 255 /
  // 100 = 76 from 255 and becomes 179.
  const auto channel = [percent](int c) { return 255 - percent * (255 - c) / 100; };
  return pw::RGB(channel(pw::GetRValue(rgb)), channel(pw::GetGValue(rgb)), channel(pw::GetBValue(rgb)));
}

void PaintShading(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, TParagraph& par, const pw::TRect& rect,
                  TQZPaintModes paintModes) {
  std::int32_t type = 0, value = 0, back = 0, fore = 0;
  if (!par.GetAttrInherited(attr::ShadingType, type)) type = 0;
  const bool hasValue = par.GetAttrInherited(attr::ShadingValue, value);
  // Type 2 means no fill, unless a shading value other than 0 is present, which turns it back into
  // type 0.
  if (type == 2) {
    if (hasValue && value != 0)
      type = 0;
    else
      canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  }
  const bool hasBack = par.GetAttrInherited(attr::BGColor, back);
  const bool hasFore = par.GetAttrInherited(attr::FGColor, fore);
  // With type 2 or without a colour of its own, the paragraph leaves the surface unfilled.
  // qzpPaintAllCellBackground overrides this, and a paragraph with no colours is then filled
  // white.
  if ((type == 2 || (!hasBack && !hasFore)) && (paintModes & qzpPaintAllCellBackground) == 0) return;
  const pw::TColor b = PaletteOrWhite(engine, hasBack, back);
  const pw::TColor f = PaletteOrWhite(engine, hasFore, fore);
  const bool backIsWhite = pw::ColorToRGB(b) == pw::clWhite;
  pw::TColor fill;
  // A value of 0 with type 0 means the full foreground, where ShadeColor would give white.
  // Otherwise the value is the strength: 40 on a black background gives 255 - 40 * 255 / 100 = 153
  // in each channel.
  if (hasValue)
    fill = type == 0 && value == 0 ? f : ShadeColor(backIsWhite ? f : b, value);
  else
    fill = backIsWhite ? f : b;
  pw::TBrush& brush = canvas.Brush();
  brush.SetStyle(pw::TBrushStyle::bsSolid);
  brush.SetColor(fill);
  canvas.FillRect(rect);
  brush.SetStyle(pw::TBrushStyle::bsClear);
}

void Draw3DFrame(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, pw::TColor topLeft, pw::TColor bottomRight,
                 int width, const pw::TRect& rect) {
  const int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  pw::TPen& pen = canvas.Pen();
  if (width <= 1) {
    pen.SetStyle(pw::TPenStyle::psSolid);
    pen.SetWidth(1);
    pen.SetColor(topLeft);
    // One continuous path: left along the top and down the left side, then in the second colour
    // right along the bottom and up the right side. Taking 1 off the right and bottom keeps it
    // inside the rectangle.
    canvas.MoveTo(r - 1, t);
    canvas.LineTo(l, t);
    canvas.LineTo(l, b - 1);
    pen.SetColor(bottomRight);
    canvas.LineTo(r - 1, b - 1);
    canvas.LineTo(r - 1, t);
    return;
  }
  // The vertical resolution scales the width for all four sides: 45 twips at 96 per inch are 3
  // pixels, less 1 gives bands 2 pixels thick.
  const int w = pw::MulDiv(width, engine.GetLayoutYRes(), 1440) - 1;
  pen.SetStyle(pw::TPenStyle::psClear);
  FillPolygon(canvas, {{l, t}, {l, b}, {l + w, b - w}, {l + w, t + w}, {r - w, t + w}, {r, t}},
              pw::ColorToRGB(topLeft));
  FillPolygon(canvas, {{r, t}, {r, b}, {l, b}, {l + w, b - w}, {r - w, b - w}, {r - w, t + w}},
              pw::ColorToRGB(bottomRight));
  pen.SetStyle(pw::TPenStyle::psSolid);
}

// Works on a copy of the side bits: sides shared with neighbours are dropped or added, then table
// borders may be hidden, and what is left is drawn. ParDrawCallback passes no paragraph and isCell
// as false, so neither joining step applies to its calls.
void PaintParBorders(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, TParagraph* par, bool isCell,
                     fmt::TQZVirtPage* page, bool gray, TQZPaintModes paintModes,
                     const fmt::TQZVirtPageLineInfo& line, const pw::TRect& rect, const TQZBorders& borders,
                     int lineIndex) {
  TParagraph* linePar = line.Par;
  const int xRes = page != nullptr && page->XRes > 0 ? page->XRes : engine.GetLayoutXRes();
  const int yRes = page != nullptr && page->YRes > 0 ? page->YRes : engine.GetLayoutYRes();
  // Pixels per point, at most 5: 1 at 96 per inch, 4 at 300, 5 at 600. The box is shortened by
  // this much for a bottom border at least that thick.
  const int g = std::min(yRes / 72, 5);
  const bool printing = (paintModes & qzpInPaintDesktop) == 0;
  std::uint32_t sides = borders.Sides;
  const auto bottomType = [](TParagraph* p) {
    return p->HasAttr(attr::BorderTypeB) ? p->GetAttrDef(attr::BorderTypeB, 0) : p->GetAttrDef(attr::BorderType, 0);
  };
  if (isCell && linePar != nullptr) {
    const auto flagsOf = [](TParagraph* p) { return p->GetAttrDef(attr::BorderFlags, 0); };
    // Edges between neighbours are drawn once: the next cell draws the shared edge when its
    // left side looks the same, the cell below the shared bottom edge on the same page.
    TParagraph* next = linePar->NextCellInRow();
    TQZBorders other;
    if (bottomType(linePar) != 4 && next != nullptr && (flagsOf(next) & 1) != 0) {
      next->GetBorders(other, true, true);
      if (SameBorderSide(other, kSideLeft, borders, kSideRight)) sides &= ~4u;
    }
    TParagraph* belowAtX = linePar->CellBelowByX();
    bool joinsBelow = false;
    // The edge is shared only with a cell that does not continue a vertical merge, has a top side
    // (flag 2) and gives it the same width, type and colour.
    if (belowAtX != nullptr && !belowAtX->HasState(parstate::VertMerged) && (flagsOf(belowAtX) & 2) != 0) {
      belowAtX->GetBorders(other, true, true);
      joinsBelow = other.Types[kSideTop] > 0 && SameBorderSide(other, kSideTop, borders, kSideBottom);
    }
    TParagraph* below = linePar->CellBelow();
    if ((printing || engine.LayoutMode > qzlayShowManualPageBreaks) && (line.Flags & kLineCellBreaks) != 0 &&
        (sides & 8u) == 0 && below != nullptr && (flagsOf(below) & 2) != 0) {
      sides |= 8u;
    } else if (joinsBelow) {
      // On the same page the lower cell draws the shared edge; on different pages this cell needs
      // its own bottom side. Without a page, both count as being on one.
      const bool samePage = page == nullptr || page->HoldsLine(belowAtX, 0);
      if (samePage)
        sides &= ~8u;
      else
        sides |= 8u;
    } else if (linePar->HasState(kVertMergeStart)) {
      // The bottom edge of a vertically merged block belongs to its last cell, so that cell's flag
      // decides whether it is drawn.
      TParagraph* last = linePar->LastVertMergedCell();
      if (last != nullptr) sides = (flagsOf(last) & 8) != 0 ? (sides | 8u) : (sides & ~8u);
    }
    if (!printing && engine.LayoutMode <= qzlayShowManualPageBreaks && (line.Flags & kLineBreakBefore) != 0 &&
        (line.Flags & fmt::kLineRowContinuation) != 0)
      sides &= ~2u;
  }
  if (par != nullptr && !isCell) {
    constexpr std::uint32_t kOwnFrame = 0x200, kKeepApart = 0x400;
    const auto flagsOf = [](TParagraph* p) {
      return static_cast<std::uint32_t>(p->GetAttrDef(attr::BorderFlags, 0));
    };
    const std::uint32_t o = flagsOf(par);
    const bool lastLine = lineIndex >= par->LineCount() - 1;
    // Of three lines in a paragraph the first two lose the bottom side; the third loses it only
    // when the next paragraph carries on the same frame.
    if ((line.Flags & fmt::kLineRowContinues) == 0) {
      TParagraph* next = par->NextSibling;
      const bool joinsNext = (o & (kOwnFrame | kKeepApart)) == 0 && !par->IsCell() && next != nullptr &&
                             (flagsOf(next) & ~kKeepApart) == o;
      if (!lastLine || joinsNext) sides &= ~8u;
    }
    bool keepTop;
    if ((line.Flags & kLineBreakBefore) != 0) {
      keepTop = printing || engine.LayoutMode > qzlayShowManualPageBreaks || lineIndex == 0;
    } else {
      TParagraph* prev = par->PrevSibling;
      // When the flags differ only in that one neighbour has kKeepApart, a single line stays
      // between the two: an upper paragraph with it keeps its bottom and the lower drops its top;
      // if the lower has it, the upper drops its bottom and the lower keeps its top.
      keepTop = lineIndex == 0 && (par->IsCell() || prev == nullptr || (flagsOf(prev) & kOwnFrame) != 0 ||
                                   (flagsOf(prev) & ~kKeepApart) != o);
    }
    if (!keepTop) sides &= ~2u;
  }
  const bool cellLine = isCell || (linePar != nullptr && linePar->IsCell());
  if (cellLine) {
    const TQZHideTableBordersMode hide = engine.HideTableBorders;
    if (hide == qzHideAlways || (!printing && hide == qzHideOnScreen) || (printing && hide == qzHideOnPrinter))
      sides &= ~0xFu;
  }
  // The sides are tested after hiding, so borders hidden above show as grid lines when grid lines
  // are on.
  const bool grid = (paintModes & qzpShowGridlines) != 0 && cellLine;
  if (!grid && (sides & kQZSomeBorder) == 0) return;
  const bool drawn[4] = {(sides & 1) != 0, (sides & 2) != 0, (sides & 4) != 0, (sides & 8) != 0};
  const int width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  for (int side = kSideLeft; side <= kSideBottom; ++side) {
    if (drawn[side]) {
      const pw::TColor colour =
          gray ? pw::RGB(128, 128, 128)
               : static_cast<pw::TColor>(engine.GetPaletteColor(borders.Colors[side], kQZNoColor));
      int boxHeight = height;
      if (side == kSideBottom && pw::MulDiv(borders.Widths[side], yRes, 1440) >= g) boxHeight -= g;
      const bool doubleBottom = borders.Types[kSideBottom] == 2 || borders.Types[kSideBottom] == 4;
      const auto isDouble = [&](int s) { return drawn[s] && (borders.Types[s] == 2 || borders.Types[s] == 4); };
      DrawBorderLine(canvas, !printing, borders.Types[side], borders.Widths[side], xRes, yRes,
                     colour == kQZNoColor ? pw::clBlack : colour, rect.Left, rect.Top, width, boxHeight, side,
                     drawn[kSideLeft], drawn[kSideTop], drawn[kSideRight], drawn[kSideBottom],
                     side == kSideBottom && doubleBottom && isDouble(kSideLeft),
                     side == kSideBottom && doubleBottom && isDouble(kSideRight));
    } else if (grid) {
      const int l = rect.Left, t = rect.Top, r = rect.Right - 1, b = rect.Bottom - 1;
      const pw::TPoint ends[4][2] = {{{l, t}, {l, b}}, {{l, t}, {r, t}}, {{r, t}, {r, b}}, {{l, b}, {r, b}}};
      DrawGridLine(engine, canvas, ends[side][0].X, ends[side][0].Y, ends[side][1].X, ends[side][1].Y);
    }
  }
}

// Whether a side is present at all is not compared; PaintParBorders checks the neighbour's border
// flags before it asks.
bool SameBorderSide(const TQZBorders& a, int sideA, const TQZBorders& b, int sideB) {
  return a.Widths[sideA] == b.Widths[sideB] && a.Types[sideA] == b.Types[sideB] && a.Colors[sideA] == b.Colors[sideB];
}

void DrawGridLine(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, int x1, int y1, int x2, int y2) {
  pw::TPen& pen = canvas.Pen();
  pen.SetStyle(pw::TPenStyle::psSolid);
  pen.SetWidth(0);
  pen.SetColor(engine.GridLineColor);
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}

void ParDrawCallback(TQZRTFEnginePaint& engine, pw::TCanvas& canvas, doc::TQZRTFDataCollection*,
                     std::uint8_t& state, const fmt::TQZVirtPageLineInfo& line, TQZPaintModes paintModes,
                     fmt::TQZVirtPage* page) {
  // The pass has to be read before the answer overwrites the same byte.
  const bool borderPass = (state & kParDrawBorderPass) != 0;
  state = 1;
  const pw::TRect rect = pw::Rect(line.X, line.Y, line.X + line.Width, line.Y + line.Height + line.Extra[1]);
  TParagraph* par = line.Par;
  TQZBorders borders;
  if ((line.Flags & kLineSunkenFrame) != 0) {
    if (!borderPass) {
      if (par != nullptr) PaintShading(engine, canvas, *par, rect, paintModes);
      return;
    }
    if (par != nullptr) par->GetBorders(borders, true, true);
    // With a side missing, the 3D frame is given up and control falls through to the ordinary
    // borders at the end.
    if (AllFourSides(borders)) {
      Draw3DFrame(engine, canvas, pw::clBtnFace, pw::clBtnShadow, borders.Widths[kSideLeft], rect);
      return;
    }
  } else if ((line.Flags & fmt::kLineCountsAsText) != 0 && par != nullptr &&
             !par->HasState(parstate::HorzMerged) && !par->HasState(parstate::VertMerged)) {
    // Merged cells do not get here; they take the last branch. The 3D frame has its two colours
    // the other way round from the kLineSunkenFrame branch.
    if (borderPass) {
      par->GetBorders(borders, true, true);
      if (AllFourSides(borders))
        Draw3DFrame(engine, canvas, pw::clBtnShadow, pw::clBtnFace, borders.Widths[kSideLeft], rect);
      else
        PaintParBorders(engine, canvas, nullptr, false, page, false, paintModes, line, rect, borders, 0);
    } else {
      PaintShading(engine, canvas, *par, rect, paintModes);
    }
    canvas.Brush().SetColor(static_cast<pw::TColor>(engine.PaperColor));
    canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
    return;
  } else {
    // Lines here are finished in the first pass, shading first and borders on top, so the border
    // pass has nothing left to do. A line without any side returns before PaintParBorders, hence
    // without grid lines as well.
    if (borderPass || par == nullptr) return;
    PaintShading(engine, canvas, *par, rect, paintModes);
    par->GetBorders(borders, true, true);
    if ((borders.Sides & 0xF) == 0) return;
  }
  PaintParBorders(engine, canvas, nullptr, false, page, false, paintModes, line, rect, borders, 0);
}

}  // namespace qz::paint
