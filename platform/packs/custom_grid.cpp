// The grid of cells: layout, painting, the current cell and scrolling, column and row sizing,
// the wheel and scroll messages, and the in-place editor's life.
#include "platform/packs/custom_grid.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/exception.h"
#include "platform/gfx/bitmap.h"
#include "platform/packs/inplace_edit.h"
#include "platform/ui/form.h"

namespace pw {
namespace {

// One notch of the wheel in the units WM_MOUSEWHEEL reports.
constexpr int kWheelDelta = 120;

bool Has(TGridOptions o, TGridOption x) { return o.Contains(x); }

}  // namespace

TCustomGrid::TCustomGrid(TComponent* owner) : TCustomControl(owner) {
  colWidths_.assign(5, defaultColWidth_);
  rowHeights_.assign(5, defaultRowHeight_);
  tabStops_.assign(5, true);
  ControlStyle() = {TControlStyleItem::csCaptureMouse, TControlStyleItem::csOpaque, TControlStyleItem::csDoubleClicks};
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
  SetBounds(0, 0, 320, 120);
}

TCustomGrid::~TCustomGrid() = default;

TCanvas& TCustomGrid::MeasureCanvas() {
  // Made on first use. The bitmap is one pixel large because its canvas serves for measuring and
  // not for its pixels.
  if (!measure_) measure_ = std::make_unique<TBitmap>(1, 1);
  return measure_->Canvas();
}

// ---- Sizes and options ----

void TCustomGrid::ChangeSize(int newColCount, int newRowCount) {
  const int oldCols = ColCount(), oldRows = RowCount();
  if (newColCount == oldCols && newRowCount == oldRows) return;
  // Existing columns keep their widths; added ones get the default. Tab stops and rows follow the
  // same rule.
  colWidths_.resize(static_cast<std::size_t>(newColCount), defaultColWidth_);
  tabStops_.resize(static_cast<std::size_t>(newColCount), true);
  rowHeights_.resize(static_cast<std::size_t>(newRowCount), defaultRowHeight_);
  // Comes before the clamps below, which use the fixed counts as lower bounds.
  ClampFixed();
  // Shrinking to 3 columns with 1 fixed moves a current column of 4 to 2. The inner min and max
  // keep the lower bound from passing the upper, which std::clamp requires, and give 0 when no
  // column is left.
  col_ = std::clamp(col_, std::min(fixedCols_, std::max(0, newColCount - 1)), std::max(0, newColCount - 1));
  row_ = std::clamp(row_, std::min(fixedRows_, std::max(0, newRowCount - 1)), std::max(0, newRowCount - 1));
  leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, newColCount - 1));
  topRow_ = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, newRowCount - 1));
  if (Has(options_, TGridOption::goRowSelect)) col_ = std::min(fixedCols_, std::max(0, newColCount - 1));
  // Called with the old counts once the cell and scroll position fit the new size, so an override
  // sees a consistent grid.
  SizeChanged(oldCols, oldRows);
  Invalidate();
  PlaceEditor();
}

void TCustomGrid::ClampFixed() {
  // Leaves at least one scrolling column where there is any: 3 fixed columns in a grid cut to 3
  // become 2.
  if (fixedCols_ >= ColCount()) fixedCols_ = std::max(0, ColCount() - 1);
  if (fixedRows_ >= RowCount()) fixedRows_ = std::max(0, RowCount() - 1);
}

void TCustomGrid::SetColCount(int value) { ChangeSize(std::max(0, value), RowCount()); }
void TCustomGrid::SetRowCount(int value) { ChangeSize(ColCount(), std::max(0, value)); }

void TCustomGrid::SetFixedCols(int value) {
  if (value == fixedCols_) return;
  if (value < 0) throw Exception("Grid index out of range");
  // A fixed count that took in every column would leave no cell to be current.
  if (value >= ColCount()) throw Exception("Fixed column count must be less than column count");
  fixedCols_ = value;
  // As the original, a new fixed count starts the grid over at its top-left cell.
  leftCol_ = col_ = fixedCols_;
  topRow_ = row_ = fixedRows_;
  Invalidate();
  PlaceEditor();
}

void TCustomGrid::SetFixedRows(int value) {
  if (value == fixedRows_) return;
  if (value < 0) throw Exception("Grid index out of range");
  if (value >= RowCount()) throw Exception("Fixed row count must be less than row count");
  fixedRows_ = value;
  leftCol_ = col_ = fixedCols_;
  topRow_ = row_ = fixedRows_;
  if (Has(options_, TGridOption::goRowSelect)) col_ = fixedCols_;
  Invalidate();
  PlaceEditor();
}

void TCustomGrid::SetDefaultColWidth(int value) {
  defaultColWidth_ = value;
  // Overwrites widths that were set one by one as well, even when the default itself does not
  // change.
  std::fill(colWidths_.begin(), colWidths_.end(), value);
  ColWidthsChanged();
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int value) {
  defaultRowHeight_ = value;
  std::fill(rowHeights_.begin(), rowHeights_.end(), value);
  RowHeightsChanged();
  Invalidate();
}

int TCustomGrid::ColWidths(int index) const {
  // Reading outside the grid gives the default, whereas SetColWidths throws for the same index.
  if (index < 0 || index >= ColCount()) return defaultColWidth_;
  return colWidths_[static_cast<std::size_t>(index)];
}

void TCustomGrid::SetColWidths(int index, int value) {
  if (index < 0 || index >= ColCount()) throw Exception("Grid index out of range");
  if (colWidths_[static_cast<std::size_t>(index)] == value) return;
  colWidths_[static_cast<std::size_t>(index)] = value;
  Invalidate();
  ColWidthsChanged();
}

int TCustomGrid::RowHeights(int index) const {
  if (index < 0 || index >= RowCount()) return defaultRowHeight_;
  return rowHeights_[static_cast<std::size_t>(index)];
}

void TCustomGrid::SetRowHeights(int index, int value) {
  if (index < 0 || index >= RowCount()) throw Exception("Grid index out of range");
  if (rowHeights_[static_cast<std::size_t>(index)] == value) return;
  rowHeights_[static_cast<std::size_t>(index)] = value;
  Invalidate();
  RowHeightsChanged();
}

bool TCustomGrid::TabStops(int index) const {
  if (index < 0 || index >= ColCount()) return true;
  return tabStops_[static_cast<std::size_t>(index)];
}

void TCustomGrid::SetTabStops(int index, bool value) {
  if (index < 0 || index >= ColCount()) throw Exception("Grid index out of range");
  tabStops_[static_cast<std::size_t>(index)] = value;
}

void TCustomGrid::SetGridLineWidth(int value) {
  if (value == gridLineWidth_) return;
  gridLineWidth_ = std::max(0, value);
  Invalidate();
  PlaceEditor();
}

void TCustomGrid::SetOptions(TGridOptions value) {
  if (value == options_) return;
  // Selecting whole rows rules out a permanent editor, so the option is removed before the set is
  // stored.
  if (Has(value, TGridOption::goRowSelect)) value.Exclude(TGridOption::goAlwaysShowEditor);
  options_ = value;
  // Hiding the editor also commits its text, so switching editing off keeps what was typed.
  if (!Has(options_, TGridOption::goEditing)) HideEditor();
  // With row selection the current column is pinned to the first scrolling one; MoveColRow keeps
  // it there.
  if (Has(options_, TGridOption::goRowSelect)) col_ = std::min(fixedCols_, std::max(0, ColCount() - 1));
  if (Has(options_, TGridOption::goAlwaysShowEditor) && !editorMode_) ShowEditor();
  Invalidate();
  PlaceEditor();
}

void TCustomGrid::SetFixedColor(TColor value) {
  if (value == fixedColor_) return;
  fixedColor_ = value;
  Invalidate();
}

void TCustomGrid::SetDefaultDrawing(bool value) {
  if (value == defaultDrawing_) return;
  defaultDrawing_ = value;
  Invalidate();
}

void TCustomGrid::SetScrollBars(TScrollStyle value) {
  if (value == scrollBars_) return;
  scrollBars_ = value;
  // The bars are bits of the window style, which CreateParams works out afresh.
  RecreateWnd();
}

void TCustomGrid::SetBorderStyle(TBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  Invalidate();
  PlaceEditor();
}

void TCustomGrid::CreateParams(TCreateParams& params) {
  params.Style |= WS_TABSTOP;
  if (scrollBars_ == TScrollStyle::ssVertical || scrollBars_ == TScrollStyle::ssBoth) params.Style |= WS_VSCROLL;
  if (scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth) params.Style |= WS_HSCROLL;
}

// Recomputes the style bits and has the frame and contents redone; the control object and its
// editor stay as they are.
void TCustomGrid::RecreateWnd() {
  TCreateParams params;
  CreateParams(params);
  windowStyle_ = params.Style;
  Perform(WM_NCCALCSIZE);
  Invalidate();
}

void TCustomGrid::SetParent(TWinControl* parent) {
  TCustomControl::SetParent(parent);
  // Runs for the first parent alone. The flag stays set when the parent is removed or replaced
  // later.
  if (parent && !windowCreated_) {
    windowCreated_ = true;
    RecreateWnd();
  }
}

void TCustomGrid::SetBounds(int left, int top, int width, int height) {
  // Must be worked out before the base call, which changes Width and Height. A mere move sends no
  // WM_SIZE.
  const bool resized = width != Width() || height != Height();
  TCustomControl::SetBounds(left, top, width, height);
  if (resized) Perform(WM_SIZE, 0, MAKELPARAM(Width(), Height()));
}

// ---- Layout ----

int TCustomGrid::EdgeWidth() const {
  if (borderStyle_ == TBorderStyle::bsNone) return 0;
  return Ctl3D() ? 2 : 1;
}

// Measures one axis for painting, hit tests and scrolling. Take a client width of 100, edge 2,
// line width 1, a fixed column of 20 and others of 30, scrolled to column 1. The fixed part ends
// at 2 + 20 + 1 = 23 and columns end at 54, 85 and 116. The extent is 98, so column 2 is the last
// fully visible, FullVisBoundary is 85 and GridBoundary is 98.
TGridAxisDrawInfo TCustomGrid::CalcAxis(bool horizontal) const {
  TGridAxisDrawInfo a;
  const int edge = EdgeWidth();
  // Either kind of line is enough to reserve the space, so that fixed and scrolling cells stay
  // aligned.
  const bool lines = horizontal ? (Has(options_, TGridOption::goFixedVertLine) || Has(options_, TGridOption::goVertLine))
                                : (Has(options_, TGridOption::goFixedHorzLine) || Has(options_, TGridOption::goHorzLine));
  a.EffectiveLineWidth = lines ? gridLineWidth_ : 0;
  a.FixedCellCount = horizontal ? fixedCols_ : fixedRows_;
  a.FirstGridCell = horizontal ? leftCol_ : topRow_;
  a.GridCellCount = horizontal ? ColCount() : RowCount();
  // A coordinate and not a width: only the far edge is taken off, since positions start at the
  // near edge.
  a.GridExtent = (horizontal ? ClientWidth() : ClientHeight()) - edge;
  const std::vector<int>& extents = horizontal ? colWidths_ : rowHeights_;
  a.FixedBoundary = edge;
  for (int i = 0; i < a.FixedCellCount && i < a.GridCellCount; ++i)
    a.FixedBoundary += extents[static_cast<std::size_t>(i)] + a.EffectiveLineWidth;
  a.GridBoundary = a.FullVisBoundary = a.FixedBoundary;
  // Stays at the first cell even when that one does not fit, so callers have a valid start.
  a.LastFullVisibleCell = a.FirstGridCell;
  for (int i = a.FirstGridCell; i < a.GridCellCount; ++i) {
    a.GridBoundary += extents[static_cast<std::size_t>(i)] + a.EffectiveLineWidth;
    // The line behind the last cell may fall outside the extent without the cell counting as cut.
    if (a.GridBoundary > a.GridExtent + a.EffectiveLineWidth) {
      a.GridBoundary = a.GridExtent;
      break;
    }
    a.LastFullVisibleCell = i;
    a.FullVisBoundary = a.GridBoundary;
  }
  return a;
}

TGridDrawInfo TCustomGrid::CalcDrawInfo() const { return {CalcAxis(true), CalcAxis(false)}; }

int TCustomGrid::VisibleColCount() const {
  const TGridAxisDrawInfo a = CalcAxis(true);
  // Counted from the first scrolled cell, which counts even when it is too wide to fit, so a page
  // scroll moves by at least one column.
  return std::max(1, a.LastFullVisibleCell - leftCol_ + 1);
}

int TCustomGrid::VisibleRowCount() const {
  const TGridAxisDrawInfo a = CalcAxis(false);
  return std::max(1, a.LastFullVisibleCell - topRow_ + 1);
}

// Where a cell starts on its axis; -1 when it is scrolled away or beyond the client area.
int TCustomGrid::LinePos(const TGridAxisDrawInfo& a, bool horizontal, int line) const {
  const std::vector<int>& extents = horizontal ? colWidths_ : rowHeights_;
  int pos = EdgeWidth(), start = 0;
  // Fixed cells are measured from the edge; the others from the fixed boundary, starting at the
  // first one scrolled into view.
  if (line >= a.FixedCellCount) {
    if (line < a.FirstGridCell) return -1;
    pos = a.FixedBoundary;
    start = a.FirstGridCell;
  }
  for (int i = start; i < line; ++i) pos += extents[static_cast<std::size_t>(i)] + a.EffectiveLineWidth;
  return pos >= a.GridExtent ? -1 : pos;
}

TRect TCustomGrid::CellRect(int col, int row) const {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return {};
  const TGridDrawInfo info = CalcDrawInfo();
  const int x = LinePos(info.Horz, true, col), y = LinePos(info.Vert, false, row);
  if (x < 0 || y < 0) return {};
  // Cut at the extent. In the example at CalcAxis, column 3 starts at 85 and would end at 115, but
  // its rectangle ends at 98.
  return Rect(x, y, std::min(x + ColWidths(col), info.Horz.GridExtent),
              std::min(y + RowHeights(row), info.Vert.GridExtent));
}

// Each axis is searched separately, so one coordinate can be -1 while the other is valid;
// MouseCoord turns such a result into -1 for both.
TGridCoord TCustomGrid::CalcCoordFromPoint(int x, int y, const TGridDrawInfo& info) const {
  const int edge = EdgeWidth();
  auto calc = [edge](const TGridAxisDrawInfo& a, const std::vector<int>& extents, int n) {
    int start, stop, line;
    if (n < edge) return -1;
    // Positions before the boundary are looked up among the fixed cells, and the rest among the
    // scrolled ones.
    if (n < a.FixedBoundary) {
      start = 0;
      stop = a.FixedCellCount;
      line = edge;
    } else {
      start = a.FirstGridCell;
      stop = a.GridCellCount;
      line = a.FixedBoundary;
    }
    for (int i = start; i < stop; ++i) {
      line += extents[static_cast<std::size_t>(i)] + a.EffectiveLineWidth;
      // The limit includes the line behind the cell, so a point on a grid line belongs to the cell
      // before it.
      if (n < line) return i;
    }
    return -1;
  };
  return {calc(info.Horz, colWidths_, x), calc(info.Vert, rowHeights_, y)};
}

TGridCoord TCustomGrid::MouseCoord(int x, int y) const {
  TGridCoord c = CalcCoordFromPoint(x, y, CalcDrawInfo());
  if (c.X < 0 || c.Y < 0) c = {-1, -1};
  return c;
}

// ---- Painting ----

void TCustomGrid::InvalidateCell(int col, int row) {
  const TRect r = CellRect(col, row);
  // Empty for a cell scrolled out of view, which has nothing to repaint.
  if (r.IsEmpty()) return;
  const TPoint o = FormOrigin();
  // Widened by the line width to take in the lines around the cell, then moved to form
  // coordinates, in which InvalidateArea works.
  InvalidateArea(r.Inflate(gridLineWidth_, gridLineWidth_).Intersect(ClientRect()).Offset(o.X, o.Y));
}

void TCustomGrid::InvalidateRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  const TGridDrawInfo info = CalcDrawInfo();
  const int y = LinePos(info.Vert, false, row);
  if (y < 0) return;
  const TPoint o = FormOrigin();
  // Spans the client width and so takes in the row's fixed cells too.
  InvalidateArea(Rect(0, y, ClientWidth(), y + RowHeights(row) + gridLineWidth_).Offset(o.X, o.Y));
}

void TCustomGrid::InvalidateCol(int col) {
  if (col < 0 || col >= ColCount()) return;
  const TGridDrawInfo info = CalcDrawInfo();
  const int x = LinePos(info.Horz, true, col);
  if (x < 0) return;
  const TPoint o = FormOrigin();
  InvalidateArea(Rect(x, 0, x + ColWidths(col) + gridLineWidth_, ClientHeight()).Offset(o.X, o.Y));
}

// Paints from the frame inwards: edge, grid lines, four blocks of cells, the row's focus rectangle
// and last the area no cell covers. Lines and cells do not overlap, since DrawCells leaves out the
// line width between cells.
void TCustomGrid::Paint() {
  const TGridDrawInfo info = CalcDrawInfo();
  const int edge = EdgeWidth();
  DeviceContext* dc = Canvas().Handle();
  // Stays 0 when there is no edge, and then nothing is restored at the end.
  int saved = 0;
  if (edge > 0 && dc) {
    if (Ctl3D())
      DrawEdge(*dc, ClientRect(), EDGE_SUNKEN);
    else
      dc->FrameRect(ClientRect(), {TBrushStyle::bsSolid, clWindowFrame});
    // A cell cut by the far edge must not paint over it.
    saved = dc->SaveDC();
    dc->IntersectClipRect(edge, edge, info.Horz.GridExtent, info.Vert.GridExtent);
  }
  DrawLines(info);
  const int fixedX = info.Horz.FixedBoundary, fixedY = info.Vert.FixedBoundary;
  const int stopX = std::min(info.Horz.GridBoundary, info.Horz.GridExtent);
  const int stopY = std::min(info.Vert.GridBoundary, info.Vert.GridExtent);
  const TGridDrawState fixed{TGridDrawStateItem::gdFixed};
  const int cols = ColCount(), rows = RowCount();
  // The four blocks are the fixed corner, the fixed rows above, the fixed columns at the left and
  // the scrolling cells. Each has its own start and stop, so a scrolled block begins right behind
  // the fixed part.
  DrawCells(info, {0, fixedCols_, 0, fixedRows_}, edge, edge, fixedX, fixedY, fixedColor_, fixed);
  DrawCells(info, {leftCol_, cols, 0, fixedRows_}, fixedX, edge, stopX, fixedY, fixedColor_, fixed);
  DrawCells(info, {0, fixedCols_, topRow_, rows}, edge, fixedY, fixedX, stopY, fixedColor_, fixed);
  DrawCells(info, {leftCol_, cols, topRow_, rows}, fixedX, fixedY, stopX, stopY, Color(), {});
  if (!IsDesigning() && Has(options_, TGridOption::goRowSelect) && defaultDrawing_ && Focused() &&
      row_ >= topRow_ && ColCount() > fixedCols_) {
    // The rectangle runs from the first to the last fully visible column of the current row, as
    // the whole row is the selection.
    const TRect first = CellRect(std::max(fixedCols_, leftCol_), row_);
    const TRect last = CellRect(std::max(leftCol_, info.Horz.LastFullVisibleCell), row_);
    if (!first.IsEmpty()) Canvas().DrawFocusRect(first.Union(last));
  }
  PaintBeyondCells(info);
  if (saved) dc->RestoreDC(saved);
}

void TCustomGrid::DrawCells(const TGridDrawInfo& info, const CellRange& cells, int startX, int startY, int stopX,
                            int stopY, TColor color, TGridDrawState include) {
  TCanvas& canvas = Canvas();
  const DeviceContext* dc = canvas.Handle();
  // Cells outside the area being repainted are skipped, which spares calls to DrawCell.
  const TRect clip = dc ? dc->GetClipBox() : ClientRect();
  const bool focused = HasFocusOrEditorFocus();
  int y = startY;
  for (int row = cells.firstRow; row < cells.rowLimit && y < stopY; ++row) {
    const int h = rowHeights_[static_cast<std::size_t>(row)];
    int x = startX;
    for (int col = cells.firstCol; col < cells.colLimit && x < stopX; ++col) {
      const int w = colWidths_[static_cast<std::size_t>(col)];
      const TRect where = Rect(x, y, x + w, y + h);
      // A width or height of 0 hides a cell; its line width is still added to the position below.
      if (w > 0 && h > 0 && !where.Intersect(clip).IsEmpty()) {
        TGridDrawState state = include;
        if (focused && row == row_ && col == col_) state.Include(TGridDrawStateItem::gdFocused);
        // Selection needs the current row and a cell outside the fixed part; the column matters
        // just when rows are not selected as a whole.
        const bool selectable = col >= fixedCols_ && row >= fixedRows_ && row == row_;
        if (selectable && (Has(options_, TGridOption::goRowSelect) || col == col_))
          state.Include(TGridDrawStateItem::gdSelected);
        // The open editor covers this cell, so neither background nor text is painted under it.
        const bool editorOver = state.Contains(TGridDrawStateItem::gdFocused) &&
                                Has(options_, TGridOption::goEditing) && editorMode_ && !IsDesigning();
        if (!editorOver) {
          if (defaultDrawing_ || IsDesigning()) {
            canvas.Font().Assign(Font());
            // The focused cell keeps the plain background, marked by the focus rectangle alone,
            // unless goDrawFocusSelected or goRowSelect asks for the highlight.
            if (state.Contains(TGridDrawStateItem::gdSelected) &&
                (!state.Contains(TGridDrawStateItem::gdFocused) || Has(options_, TGridOption::goDrawFocusSelected) ||
                 Has(options_, TGridOption::goRowSelect))) {
              canvas.Brush().SetColor(clHighlight);
              canvas.Font().SetColor(clHighlightText);
            } else {
              canvas.Brush().SetColor(color);
            }
            canvas.Brush().SetStyle(TBrushStyle::bsSolid);
            canvas.FillRect(where);
          }
          // Called with or without default drawing; when that is off, the background is left to
          // DrawCell as well.
          DrawCell(col, row, where, state);
          if (defaultDrawing_ && state.Contains(TGridDrawStateItem::gdFocused) && !IsDesigning() &&
              !(Has(options_, TGridOption::goEditing) && Has(options_, TGridOption::goAlwaysShowEditor)) &&
              !Has(options_, TGridOption::goRowSelect))
            canvas.DrawFocusRect(where);
        }
      }
      // Advances for skipped cells too, or the following ones would be drawn out of place.
      x += w + info.Horz.EffectiveLineWidth;
    }
    y += h + info.Vert.EffectiveLineWidth;
  }
}

void TCustomGrid::DrawLines(const TGridDrawInfo& info) {
  const int lw = gridLineWidth_;
  if (lw <= 0) return;
  TCanvas& canvas = Canvas();
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  // Silver lines would vanish on a silver background, so gray replaces them there.
  const TColor lineColor = ColorToRGB(Color()) == clSilver ? clGray : clSilver;
  struct Area {
    bool horz, vert;
    int firstCol, colLimit, firstRow, rowLimit, left, top, right, bottom;
    TColor color;
  };
  const int gridRight = std::min(info.Horz.GridBoundary, info.Horz.GridExtent);
  const int gridBottom = std::min(info.Vert.GridBoundary, info.Vert.GridExtent);
  const int edge = EdgeWidth();
  const bool fh = Has(options_, TGridOption::goFixedHorzLine), fv = Has(options_, TGridOption::goFixedVertLine);
  // One entry for each block that Paint draws, with the line options and colour that apply to it.
  // Fixed blocks use black and the goFixed options.
  const Area areas[] = {
      {fh, fv, 0, fixedCols_, 0, fixedRows_, edge, edge, info.Horz.FixedBoundary, info.Vert.FixedBoundary, clBlack},
      {fh, fv, leftCol_, ColCount(), 0, fixedRows_, info.Horz.FixedBoundary, edge, gridRight, info.Vert.FixedBoundary,
       clBlack},
      {fh, fv, 0, fixedCols_, topRow_, RowCount(), edge, info.Vert.FixedBoundary, info.Horz.FixedBoundary, gridBottom,
       clBlack},
      {Has(options_, TGridOption::goHorzLine), Has(options_, TGridOption::goVertLine), leftCol_, ColCount(), topRow_,
       RowCount(), info.Horz.FixedBoundary, info.Vert.FixedBoundary, gridRight, gridBottom, lineColor},
  };
  for (const Area& a : areas) {
    // Drops blocks without area, such as those of a grid that has no fixed rows.
    if (a.right <= a.left || a.bottom <= a.top) continue;
    canvas.Brush().SetColor(a.color);
    if (a.vert) {
      int x = a.left;
      for (int c = a.firstCol; c < a.colLimit && x < a.right; ++c) {
        x += colWidths_[static_cast<std::size_t>(c)];
        // Each line lies directly behind its column, in the gap DrawCells leaves.
        canvas.FillRect(Rect(x, a.top, x + lw, a.bottom));
        x += lw;
      }
    }
    if (a.horz) {
      int y = a.top;
      for (int r = a.firstRow; r < a.rowLimit && y < a.bottom; ++r) {
        y += rowHeights_[static_cast<std::size_t>(r)];
        canvas.FillRect(Rect(a.left, y, a.right, y + lw));
        y += lw;
      }
    }
  }
}

void TCustomGrid::PaintBeyondCells(const TGridDrawInfo& info) {
  TCanvas& canvas = Canvas();
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(Color());
  const int edge = EdgeWidth(), width = info.Horz.GridExtent, height = info.Vert.GridExtent;
  const int right = std::min(info.Horz.GridBoundary, width);
  const int bottom = std::min(info.Vert.GridBoundary, height);
  // The right strip takes the full height and the lower one stops at its left side, so they do not
  // overlap. With the columns ending at 85 in an extent of 98, the right strip covers 85 to 98.
  if (right < width) canvas.FillRect(Rect(right, edge, width, height));
  if (bottom < height) canvas.FillRect(Rect(edge, bottom, right, height));
}

void TCustomGrid::ScrollRowPixels(int rows) {
  TCustomForm* form = ParentForm();
  if (rows == 0) return;
  const TGridDrawInfo info = CalcDrawInfo();
  // The shift is taken from the height of the top row, so the rows scrolled past need that same
  // height for the copy to line up.
  const int step = RowHeights(topRow_) + info.Vert.EffectiveLineWidth;
  const int top = info.Vert.FixedBoundary, bottom = std::min(info.Vert.GridBoundary, info.Vert.GridExtent);
  const int shift = rows * step;
  // Copying pixels works only when those on screen are current and belong to the grid. A pending
  // paint, a visible editor or a shift as large as the area calls for a full repaint instead.
  if (!form || !Showing() || form->NeedsPaint() || (editor_ && editor_->Visible()) ||
      std::abs(shift) >= bottom - top) {
    Invalidate();
    return;
  }
  DeviceContext* dc = Canvas().Handle();
  if (!dc) {
    Invalidate();
    return;
  }
  const int left = EdgeWidth(), width = info.Horz.GridExtent - left, height = bottom - top - std::abs(shift);
  // Source and target overlap on the same surface, so the pixels pass through a bitmap.
  TBitmap moved(width, height);
  // A positive count moves the contents up. With the top at 21 and a shift of 40, the pixels from
  // 61 on are copied to 21.
  const int from = shift > 0 ? top + shift : top;
  const int to = shift > 0 ? top : top - shift;
  moved.DC().BitBlt(0, 0, width, height, *dc, left, from, SRCCOPY);
  dc->BitBlt(left, to, width, height, moved.DC(), 0, 0, SRCCOPY);
  const TPoint o = FormOrigin();
  // Only the strip the move laid bare needs painting: at the bottom after moving up, at the top
  // after moving down.
  const TRect uncovered =
      shift > 0 ? Rect(left, bottom - shift, left + width, bottom) : Rect(left, top, left + width, top - shift);
  InvalidateArea(uncovered.Offset(o.X, o.Y));
}

// ---- The current cell ----

void TCustomGrid::SetCol(int value) {
  if (value == col_) return;
  MoveColRow(value, row_, true, true);
}

void TCustomGrid::SetRow(int value) {
  if (value == row_) return;
  MoveColRow(col_, value, true, true);
}

void TCustomGrid::SetLeftCol(int value) {
  // Keeps the first scrolled column behind the fixed ones and within the grid, so the scroll
  // messages can pass any value.
  value = std::clamp(value, fixedCols_, std::max(fixedCols_, ColCount() - 1));
  if (value == leftCol_) return;
  leftCol_ = value;
  Invalidate();
  TopLeftChanged();
}

void TCustomGrid::SetTopRow(int value) {
  value = std::clamp(value, fixedRows_, std::max(fixedRows_, RowCount() - 1));
  if (value == topRow_) return;
  topRow_ = value;
  Invalidate();
  TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {
  // The editor sits over a cell, so it has to follow when the cells scroll.
  if (editorMode_) UpdateEditor();
}

void TCustomGrid::ColWidthsChanged() { PlaceEditor(); }
void TCustomGrid::RowHeightsChanged() { PlaceEditor(); }

void TCustomGrid::MoveColRow(int col, int row, bool /*moveAnchor*/, bool show) {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) throw Exception("Grid index out of range");
  // SelectCell can refuse the move, and then nothing has changed yet.
  if (!SelectCell(col, row)) return;
  const int oldCol = col_, oldRow = row_;
  col_ = Has(options_, TGridOption::goRowSelect) ? fixedCols_ : col;
  row_ = row;
  // The current cell has already changed when HideEditor commits the text, so code run by the
  // commit sees the new col_ and row_.
  if (!Has(options_, TGridOption::goAlwaysShowEditor)) HideEditor();
  // Scrolls before the cells are invalidated, because their rectangles depend on the scroll
  // position.
  if (show) ClampInView();
  if (oldRow != row_ || oldCol != col_) {
    if (Has(options_, TGridOption::goRowSelect)) {
      InvalidateRow(oldRow);
      InvalidateRow(row_);
    } else {
      InvalidateCell(oldCol, oldRow);
      InvalidateCell(col_, row_);
    }
  }
  // Comes last so that the editor is bound and placed at the new cell in its final position.
  if (Has(options_, TGridOption::goAlwaysShowEditor)) ShowEditor();
}

void TCustomGrid::ClampInView() {
  const TGridDrawInfo info = CalcDrawInfo();
  int newLeft = leftCol_, newTop = topRow_;
  auto clamp = [](const TGridAxisDrawInfo& a, const std::vector<int>& extents, int current, int first) {
    // A fixed cell is in view anyway, and an index beyond the grid cannot be shown; both leave the
    // scroll position alone.
    if (current < a.FixedCellCount || current > a.GridCellCount - 1) return first;
    // A cell before the view becomes the first one shown.
    if (current < first) return current;
    if (current <= a.LastFullVisibleCell) return first;
    // Scroll until the current cell is the last fully visible one.
    int space = a.GridExtent - a.FixedBoundary - extents[static_cast<std::size_t>(current)];
    // Walks back while the cells before still fit. In the example at CalcAxis, going to column 3
    // leaves 98 - 23 - 30 = 45. Column 2 takes 31 and leaves 14, which is too little for column 1,
    // so the view starts at column 2.
    int start = current;
    while (start > a.FixedCellCount &&
           space - extents[static_cast<std::size_t>(start - 1)] - a.EffectiveLineWidth >= 0) {
      --start;
      space -= extents[static_cast<std::size_t>(start)] + a.EffectiveLineWidth;
    }
    return start;
  };
  // With row selection the current column is pinned, so it must not pull the horizontal scroll
  // position back.
  if (!Has(options_, TGridOption::goRowSelect)) newLeft = clamp(info.Horz, colWidths_, col_, leftCol_);
  newTop = clamp(info.Vert, rowHeights_, row_, topRow_);
  if (newLeft != leftCol_ || newTop != topRow_) {
    // Both positions are stored before the single notification, so the editor is not placed at a
    // half-updated position.
    leftCol_ = newLeft;
    topRow_ = newTop;
    Invalidate();
    TopLeftChanged();
  }
}

// ---- The editor ----

bool TCustomGrid::HasFocusOrEditorFocus() const {
  if (Focused()) return true;
  return editor_ && editor_->Focused();
}

bool TCustomGrid::CanEditShow() {
  const TGridOptions edit{TGridOption::goRowSelect, TGridOption::goEditing};
  // Masking with both options and comparing with goEditing alone demands that editing is on and
  // row selection off.
  return options_ * edit == TGridOptions{TGridOption::goEditing} && editorMode_ && !IsDesigning() &&
         ParentForm() != nullptr && (Has(options_, TGridOption::goAlwaysShowEditor) || HasFocusOrEditorFocus());
}

TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEdit(this); }

void TCustomGrid::SetEditorMode(bool value) {
  if (value)
    ShowEditor();
  else
    HideEditor();
}

void TCustomGrid::ShowEditor() {
  // Set first because CanEditShow, which UpdateEditor asks, requires it.
  editorMode_ = true;
  UpdateEditor();
  // When no editor appeared the mode is taken back, except with goAlwaysShowEditor: there it stays
  // on so that a later PlaceEditor tries again.
  if (!editor_ || !editor_->Visible()) editorMode_ = Has(options_, TGridOption::goAlwaysShowEditor) && editorMode_;
}

void TCustomGrid::UpdateEditor() {
  if (!CanEditShow()) return;
  // Created at the first showing and then reused for every cell.
  if (!editor_) {
    editor_ = CreateEditor();
    editor_->SetParent(this);
  }
  editor_->Bind(col_, row_);
  editor_->Move(CellRect(col_, row_));
}

void TCustomGrid::HideEditor() {
  // Cleared before the commit, so a layout change made during it does not bring the editor back
  // through PlaceEditor.
  editorMode_ = false;
  if (!editor_ || !editor_->Visible()) return;
  // Has to be read before Hide, after which the editor may no longer hold the focus. The focus
  // then returns to the grid and the keyboard keeps working.
  const bool hadFocus = editor_->Focused();
  editor_->CommitText();
  editor_->Hide();
  if (hadFocus && ParentForm()) ParentForm()->SetFocusedControl(this);
}

void TCustomGrid::InvalidateEditor() {
  // Drops the tie to the cell so that PlaceEditor binds it anew, if editing is on.
  if (editor_) editor_->Unbind();
  PlaceEditor();
}

void TCustomGrid::PlaceEditor() {
  // Does nothing outside edit mode, so every change of layout can call it without checking.
  if (editorMode_) UpdateEditor();
}

// ---- Input ----

void TCustomGrid::CalcSizingState(int x, int y, TGridState& state, int& index, int& sizingPos, int& sizingOfs,
                                  const TGridDrawInfo& info) {
  // Tells whether a point can start a resize, and of which cell. Without a hit the state stays
  // normal, the index is -1, and sizingPos and sizingOfs are left untouched.
  state = TGridState::gsNormal;
  index = -1;
  auto axisState = [&](const TGridAxisDrawInfo& a, const std::vector<int>& extents, int pos, TGridState newState) {
    int line = a.FixedBoundary;
    int range = a.EffectiveLineWidth, back = 0;
    // A thin line would be hard to grab, so the zone is at least 7 wide and set around the line.
    // With a line width of 1, back is 3 and the zone runs from 3 before the line to 4 after its
    // start.
    if (range < 7) {
      range = 7;
      back = (range - a.EffectiveLineWidth) / 2;
    }
    for (int i = a.FirstGridCell; i < a.GridCellCount; ++i) {
      line += extents[static_cast<std::size_t>(i)];
      if (line > a.GridBoundary) break;
      if (pos >= line - back && pos <= line - back + range) {
        state = newState;
        sizingPos = line;
        // Remembers how far from the line the button went down, so the line does not jump. For a
        // line at 53 grabbed at 51 the offset is 2.
        sizingOfs = line - pos;
        index = i;
        return;
      }
      line += a.EffectiveLineWidth;
    }
    // When the view cuts a cell off, its true end is out of reach, so the far edge of the grid
    // serves as its handle. The cell is the one after the last fully visible.
    if (a.GridBoundary == a.GridExtent && pos >= a.GridExtent - back && pos <= a.GridExtent) {
      state = newState;
      sizingPos = a.GridExtent;
      sizingOfs = a.GridExtent - pos;
      index = a.LastFullVisibleCell + 1;
    }
  };
  if (x > info.Horz.FixedBoundary && Has(options_, TGridOption::goColSizing)) {
    // Columns are sized from the fixed rows only; a press further down is meant for a cell. Rows
    // follow the same rule with the fixed columns.
    if (y >= info.Vert.FixedBoundary) return;
    axisState(info.Horz, colWidths_, x, TGridState::gsColSizing);
  } else if (y > info.Vert.FixedBoundary && Has(options_, TGridOption::goRowSizing)) {
    if (x >= info.Horz.FixedBoundary) return;
    axisState(info.Vert, rowHeights_, y, TGridState::gsRowSizing);
  }
}

void TCustomGrid::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (!IsDesigning() && CanFocus()) {
    SetFocus();
    // The focus was refused, so the press is dropped together with the mouse capture.
    if (!HasFocusOrEditorFocus()) {
      SetMouseCapture(false);
      return;
    }
  }
  // Comes before the plain left press so that a double click does not start a selection or a
  // resize.
  if (button == TMouseButton::mbLeft && shift.Contains(TShiftStateItem::ssDouble)) {
    DblClick();
  } else if (button == TMouseButton::mbLeft) {
    const TGridDrawInfo info = CalcDrawInfo();
    CalcSizingState(x, y, gridState_, sizingIndex_, sizingPos_, sizingOfs_, info);
    if (gridState_ == TGridState::gsNormal) {
      const TGridCoord hit = CalcCoordFromPoint(x, y, info);
      // Fixed cells cannot become current. A miss on either axis is -1 and fails this test as
      // well.
      if (hit.X >= fixedCols_ && hit.Y >= fixedRows_) {
        // With editing on, a press on the current cell opens the editor and one elsewhere moves to
        // that cell. Dragging selects only when editing is off.
        if (Has(options_, TGridOption::goEditing)) {
          if (hit.X == col_ && hit.Y == row_)
            ShowEditor();
          else
            MoveColRow(hit.X, hit.Y, true, true);
        } else {
          // Set before the move; MouseMove then follows the pointer until the button is released.
          gridState_ = TGridState::gsSelecting;
          MoveColRow(hit.X, hit.Y, true, true);
        }
      }
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomGrid::MouseMove(TShiftState shift, int x, int y) {
  if (gridState_ == TGridState::gsSelecting) {
    const TGridCoord hit = MouseCoord(x, y);
    if (hit.X >= fixedCols_ && hit.Y >= fixedRows_ && (hit.X != col_ || hit.Y != row_)) MoveColRow(hit.X, hit.Y, false, true);
  } else if (gridState_ == TGridState::gsColSizing) {
    // Just tracks the line. The new size is applied by MouseUp, so the cells stay still during the
    // drag.
    sizingPos_ = x + sizingOfs_;
  } else if (gridState_ == TGridState::gsRowSizing) {
    sizingPos_ = y + sizingOfs_;
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (gridState_ == TGridState::gsColSizing || gridState_ == TGridState::gsRowSizing) {
    const bool cols = gridState_ == TGridState::gsColSizing;
    sizingPos_ = (cols ? x : y) + sizingOfs_;
    const TGridDrawInfo info = CalcDrawInfo();
    const TGridAxisDrawInfo& a = cols ? info.Horz : info.Vert;
    int start = a.FixedBoundary;
    // Finds where the sized cell begins. Column 2 of the example at CalcAxis starts at 23 + 31 =
    // 54, so a line released at 94 gives a width of 40.
    for (int i = a.FirstGridCell; i < sizingIndex_; ++i) start += (cols ? ColWidths(i) : RowHeights(i)) + a.EffectiveLineWidth;
    const int size = sizingPos_ - start;
    gridState_ = TGridState::gsNormal;
    // A size of 1 or less is ignored, so a cell cannot be dragged shut and lost to the mouse.
    if (size > 1 && sizingIndex_ >= 0) {
      if (cols && sizingIndex_ < ColCount())
        SetColWidths(sizingIndex_, size);
      else if (!cols && sizingIndex_ < RowCount())
        SetRowHeights(sizingIndex_, size);
    }
  }
  gridState_ = TGridState::gsNormal;
  TCustomControl::MouseUp(button, shift, x, y);
}

void TCustomGrid::KeyPress(char& key) {
  TCustomControl::KeyPress(key);
  // A key set to 0 has been used up by the inherited handling.
  if (key == 0) return;
  // Enter switches between showing the editor and committing it, unless the editor is permanent.
  if (key == '\r' && !Has(options_, TGridOption::goAlwaysShowEditor) && Has(options_, TGridOption::goEditing)) {
    if (editorMode_)
      HideEditor();
    else
      ShowEditor();
    key = 0;
    return;
  }
  // Where char is signed, codes from 0x80 up would be negative and fail the test for printable
  // characters.
  const auto ch = static_cast<unsigned char>(key);
  if (Has(options_, TGridOption::goEditing) && !editorMode_ && (ch >= 0x20 || ch == '\b') && ch != 0x7F) {
    ShowEditor();
    if (editor_ && editor_->Visible()) {
      // Selects the old text so that the typed character, sent on below, replaces it.
      editor_->SelectAll();
      editor_->Perform(WM_CHAR, ch);
    }
    // The key counts as used even when the editor could not be shown.
    key = 0;
  }
}

bool TCustomGrid::WantsKey(std::uint16_t key) const {
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END: return true;
    // Without goTabs the grid does not claim Tab, leaving it for moving between controls.
    case VK_TAB: return Has(options_, TGridOption::goTabs);
    default: return false;
  }
}

bool TCustomGrid::DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, shift, mousePos, handled);
  if (!handled) {
    // The wheel moves the current row and not just the view, so SelectCell can refuse it and the
    // editor follows.
    if (row_ < RowCount() - 1) SetRow(row_ + 1);
    // Handled at the last row too, so the wheel message is still reported as used there.
    handled = true;
  }
  return handled;
}

bool TCustomGrid::DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, shift, mousePos, handled);
  if (!handled) {
    if (row_ > fixedRows_) SetRow(row_ - 1);
    handled = true;
  }
  return handled;
}

void TCustomGrid::WMHScroll(TMessage& m) {
  switch (static_cast<int>(m.WParam & 0xFFFF)) {
    // The steps do no range check of their own; SetLeftCol clamps them to the scrolling columns.
    case SB_LINEUP: SetLeftCol(leftCol_ - 1); break;
    case SB_LINEDOWN: SetLeftCol(leftCol_ + 1); break;
    case SB_PAGEUP: SetLeftCol(leftCol_ - VisibleColCount()); break;
    case SB_PAGEDOWN: SetLeftCol(leftCol_ + VisibleColCount()); break;
    // The thumb position is the high word and counts from the first scrolling column, so 0 shows
    // fixedCols_.
    case SB_THUMBPOSITION: SetLeftCol(fixedCols_ + static_cast<int>((m.WParam >> 16) & 0xFFFF)); break;
    case SB_TOP: SetLeftCol(fixedCols_); break;
    case SB_BOTTOM: SetLeftCol(ColCount() - 1); break;
    default: break;
  }
}

void TCustomGrid::WMVScroll(TMessage& m) {
  switch (static_cast<int>(m.WParam & 0xFFFF)) {
    case SB_LINEUP: SetTopRow(topRow_ - 1); break;
    case SB_LINEDOWN: SetTopRow(topRow_ + 1); break;
    case SB_PAGEUP: SetTopRow(topRow_ - VisibleRowCount()); break;
    case SB_PAGEDOWN: SetTopRow(topRow_ + VisibleRowCount()); break;
    // As in the horizontal case, 0 stands for the first scrolling row, and SetTopRow limits larger
    // values.
    case SB_THUMBPOSITION: SetTopRow(fixedRows_ + static_cast<int>((m.WParam >> 16) & 0xFFFF)); break;
    case SB_TOP: SetTopRow(fixedRows_); break;
    case SB_BOTTOM: SetTopRow(RowCount() - 1); break;
    default: break;
  }
}

void TCustomGrid::WMSize(TMessage&) { PlaceEditor(); }

void TCustomGrid::WMNCCalcSize(TMessage& m) { m.Result = 0; }

void TCustomGrid::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_HSCROLL: WMHScroll(m); break;
    case WM_VSCROLL: WMVScroll(m); break;
    case WM_SIZE: WMSize(m); break;
    case WM_NCCALCSIZE: WMNCCalcSize(m); break;
    case WM_MOUSEWHEEL: {
      // The high word is signed: 0xFF88 must be read as -120, which turns the wheel down.
      const int delta = static_cast<std::int16_t>((m.WParam >> 16) & 0xFFFF);
      const TShiftState shift = MouseShiftState(m.WParam & 0xFFFF);
      const TPoint pos{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      // A turn of 240 counts as two notches, and one smaller than a notch, such as 40, still moves
      // one row.
      const int notches = std::max(1, std::abs(delta) / kWheelDelta);
      bool handled = false;
      for (int i = 0; i < notches && delta != 0; ++i)
        handled = (delta < 0 ? DoMouseWheelDown(shift, pos) : DoMouseWheelUp(shift, pos)) || handled;
      m.Result = handled ? 1 : 0;
      break;
    }
    default: TCustomControl::WndProc(m); break;
  }
}

}  // namespace pw
