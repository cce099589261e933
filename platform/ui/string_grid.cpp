// The string grid: geometry from the column widths and row heights, painting cell by cell,
// and a left click that asks whether the cell may be clicked, moves the current cell to it
// (unless it is fixed) and reports the click.
#include "platform/ui/string_grid.h"

#include <algorithm>

namespace pw {
namespace {

// Cells returns a reference, so an index outside the grid needs an empty string that outlives the
// call.
const AnsiString kNoText;

}  // namespace

TStringGrid::TStringGrid(TComponent* owner) : TCustomControl(owner) {
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
  SetBounds(0, 0, 320, 120);
  // These three are kept in step: one width per column, one height per row, and a row of cells as
  // long as the list of widths. Cells checks an index against the counts alone, so a change of
  // size must reach all that apply.
  colWidths_.assign(5, defaultColWidth_);
  rowHeights_.assign(5, defaultRowHeight_);
  cells_.assign(5, std::vector<AnsiString>(5));
  // Changes made directly to the fixed cells' font repaint the grid as the setters do.
  fixedFont_.OnChange = [this] { Changed(); };
}

void TStringGrid::Changed() {
  // While an update is open the repaint is held back; EndUpdate makes up for it with a single one.
  if (updateCount_ == 0) Invalidate();
}

void TStringGrid::EndUpdate() {
  // Updates nest, and only the outermost end repaints. An EndUpdate too many is ignored, so the
  // count never goes below zero.
  if (updateCount_ > 0 && --updateCount_ == 0) Invalidate();
}

// At least one column remains. The fixed columns are cut before the current one because they are
// its lower limit: with 2 fixed columns and column 4 current, a count of 2 leaves 1 fixed column
// and column 1 current. Texts in dropped columns are lost.
void TStringGrid::SetColCount(int value) {
  value = std::max(1, value);
  colWidths_.resize(static_cast<std::size_t>(value), defaultColWidth_);
  for (auto& row : cells_) row.resize(static_cast<std::size_t>(value));
  fixedCols_ = std::min(fixedCols_, value - 1);
  col_ = std::clamp(col_, fixedCols_, value - 1);
  Changed();
}

void TStringGrid::SetRowCount(int value) {
  value = std::max(1, value);
  rowHeights_.resize(static_cast<std::size_t>(value), defaultRowHeight_);
  // New rows take their length from the column widths, so they match the existing ones.
  cells_.resize(static_cast<std::size_t>(value), std::vector<AnsiString>(colWidths_.size()));
  fixedRows_ = std::min(fixedRows_, value - 1);
  row_ = std::clamp(row_, fixedRows_, value - 1);
  Changed();
}

void TStringGrid::SetFixedCols(int value) {
  // At least one column stays unfixed, so there is a column the current cell can be in.
  fixedCols_ = std::clamp(value, 0, ColCount() - 1);
  col_ = std::max(col_, fixedCols_);
  Changed();
}

void TStringGrid::SetFixedRows(int value) {
  fixedRows_ = std::clamp(value, 0, RowCount() - 1);
  row_ = std::max(row_, fixedRows_);
  Changed();
}

void TStringGrid::SetDefaultColWidth(int value) {
  defaultColWidth_ = value;
  // Also overwrites widths that were set for single columns, so those have to be set after this
  // call.
  std::fill(colWidths_.begin(), colWidths_.end(), value);
  Changed();
}

void TStringGrid::SetDefaultRowHeight(int value) {
  defaultRowHeight_ = value;
  // As with the column widths, heights set for single rows are lost.
  std::fill(rowHeights_.begin(), rowHeights_.end(), value);
  Changed();
}

int TStringGrid::ColWidths(int col) const {
  // A column outside the grid has width 0.
  return col >= 0 && col < ColCount() ? colWidths_[static_cast<std::size_t>(col)] : 0;
}

void TStringGrid::SetColWidths(int col, int width) {
  if (col < 0 || col >= ColCount()) return;
  colWidths_[static_cast<std::size_t>(col)] = std::max(0, width);
  Changed();
}

int TStringGrid::RowHeights(int row) const {
  return row >= 0 && row < RowCount() ? rowHeights_[static_cast<std::size_t>(row)] : 0;
}

void TStringGrid::SetRowHeights(int row, int height) {
  if (row < 0 || row >= RowCount()) return;
  rowHeights_[static_cast<std::size_t>(row)] = std::max(0, height);
  Changed();
}

const AnsiString& TStringGrid::Cells(int col, int row) const {
  // The result otherwise refers to the grid's own string: copy it before changing the cell or the
  // counts.
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return kNoText;
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TStringGrid::SetCells(int col, int row, const AnsiString& text) {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
  AnsiString& cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  if (cell == text) return;
  cell = text;
  Changed();
}

void TStringGrid::SetCol(int value) {
  // The current cell cannot enter the fixed columns: a smaller value ends at the first unfixed
  // one.
  value = std::clamp(value, fixedCols_, ColCount() - 1);
  if (col_ == value) return;
  col_ = value;
  Changed();
}

void TStringGrid::SetRow(int value) {
  value = std::clamp(value, fixedRows_, RowCount() - 1);
  if (row_ == value) return;
  row_ = value;
  Changed();
}

void TStringGrid::SetFixedColor(TColor value) {
  fixedColor_ = value;
  Changed();
}

void TStringGrid::SetGridLineColor(TColor value) {
  gridLineColor_ = value;
  Changed();
}

void TStringGrid::SetActiveRowColor(TColor value) {
  activeRowColor_ = value;
  Changed();
}

void TStringGrid::SetBorderStyle(TBorderStyle value) {
  borderStyle_ = value;
  Changed();
}

// The thickness of the border that Paint draws, 2 pixels sunken or 1 flat. Layout, hit testing and
// clipping all use it, so it must match the drawing.
int TStringGrid::Edge() const {
  if (borderStyle_ == TBorderStyle::bsNone) return 0;
  return Ctl3D() ? 2 : 1;
}

TRect TStringGrid::CellRect(int col, int row) const {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return {};
  int x = Edge(), y = Edge();
  for (int c = 0; c < col; ++c) x += ColWidths(c);
  for (int r = 0; r < row; ++r) y += RowHeights(r);
  const TRect area = ClientRect().Inflate(-Edge(), -Edge());
  const TRect cell = Bounds(x, y, ColWidths(col), RowHeights(row));
  // A cell partly in view is returned whole, not cut, and Paint's clipping trims it. One fully out
  // of view comes back empty, which tells Paint to skip it.
  return cell.Intersect(area).IsEmpty() ? TRect{} : cell;
}

// With a border of 2 and columns 50 wide, x = 60 is not below 52 but is below 102, so it falls in
// column 1. Columns of width 0 are never hit. When the answer is false, col and row are not
// usable: they may be unset or equal to the counts.
bool TStringGrid::MouseToCell(int x, int y, int& col, int& row) const {
  const TRect area = ClientRect().Inflate(-Edge(), -Edge());
  if (!area.Contains(x, y)) return false;
  int left = Edge();
  for (col = 0; col < ColCount(); ++col) {
    if (x < left + ColWidths(col)) break;
    left += ColWidths(col);
  }
  int top = Edge();
  for (row = 0; row < RowCount(); ++row) {
    if (y < top + RowHeights(row)) break;
    top += RowHeights(row);
  }
  return col < ColCount() && row < RowCount();
}

void TStringGrid::PaintCell(int col, int row, const TRect& r) {
  TCanvas& canvas = Canvas();
  TGridDrawState state;
  const bool fixed = IsFixed(col, row);
  if (fixed) state.Include(TGridDrawStateItem::gdFixed);
  // A fixed cell is never marked selected, whatever the current cell is.
  if (!fixed && col == col_ && row == row_) {
    state.Include(TGridDrawStateItem::gdSelected);
    if (Focused()) state.Include(TGridDrawStateItem::gdFocused);
  }
  // Working copies: what an OnGetCellColor handler changes applies to this cell alone and leaves
  // the grid's fonts and colours as they are.
  TBrush brush;
  TFont font;
  font.Assign(fixed ? fixedFont_ : Font());
  if (fixed)
    brush.SetColor(fixedColor_);
  else if (state.Contains(TGridDrawStateItem::gdSelected)) {
    brush.SetColor(clHighlight);
    font.SetColor(clHighlightText);
  } else if (activeRowColor_ != clNone && row == row_)
    brush.SetColor(activeRowColor_);
  else
    brush.SetColor(Color());
  // Asked after the default colours are chosen and before anything is drawn, so the handler sees
  // the defaults and has the last word.
  if (OnGetCellColor) OnGetCellColor(this, col, row, state, brush, font);

  // The last pixel column and row of the cell are its grid lines: a 50 x 20 cell has 49 x 19
  // pixels inside.
  const TRect inner = Rect(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(gridLineColor_);
  canvas.FillRect(Rect(r.Right - 1, r.Top, r.Right, r.Bottom));
  canvas.FillRect(Rect(r.Left, r.Bottom - 1, r.Right - 1, r.Bottom));
  canvas.Brush().SetColor(brush.Color());
  canvas.FillRect(inner);

  const AnsiString& text = Cells(col, row);
  // Cells without text end here, so OnGetAlignment is asked only for cells that have some.
  if (text.empty()) return;
  TAlignment horizontal = TAlignment::taLeftJustify;
  TVAlignment vertical = TVAlignment::vtaCenter;
  if (OnGetAlignment) OnGetAlignment(this, col, row, horizontal, vertical);
  canvas.Font().Assign(font);
  const TSize extent = canvas.TextExtent(text);
  int x = inner.Left + 2;
  if (horizontal == TAlignment::taRightJustify) x = inner.Right - 2 - extent.cx;
  // Text 20 wide in an inner width of 49 starts 14 pixels in. Wider text gives a negative offset
  // and is cut on both sides by TextRect.
  if (horizontal == TAlignment::taCenter) x = inner.Left + (inner.Width() - extent.cx) / 2;
  int y = inner.Top + 1;
  if (vertical == TVAlignment::vtaCenter) y = inner.Top + (inner.Height() - extent.cy) / 2;
  if (vertical == TVAlignment::vtaBottom) y = inner.Bottom - 1 - extent.cy;
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.TextRect(inner, x, y, text);
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
}

void TStringGrid::Paint() {
  TCanvas& canvas = Canvas();
  const TRect client = ClientRect();
  if (borderStyle_ == TBorderStyle::bsSingle) {
    if (Ctl3D()) {
      if (DeviceContext* dc = canvas.Handle()) DrawEdge(*dc, client, EDGE_SUNKEN);
    } else {
      canvas.Brush().SetColor(clWindowFrame);
      canvas.FrameRect(client);
    }
  }
  const TRect area = client.Inflate(-Edge(), -Edge());
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(Color());
  // Covers the space to the right of and below the cells, which no PaintCell call reaches.
  canvas.FillRect(area);
  if (DeviceContext* dc = canvas.Handle()) {
    // The clip keeps cells that run past the edge off the border; restoring it leaves the canvas
    // as it was for later drawing.
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(area.Left, area.Top, area.Right, area.Bottom);
    for (int row = 0; row < RowCount(); ++row)
      for (int col = 0; col < ColCount(); ++col) {
        const TRect r = CellRect(col, row);
        if (!r.IsEmpty()) PaintCell(col, row, r);
      }
    dc->RestoreDC(saved);
  }
}

void TStringGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::mbLeft) {
    if (TabStop() && CanFocus() && !Focused()) SetFocus();
    int col, row;
    if (MouseToCell(x, y, col, row)) {
      // Without a handler the click is allowed; a handler refuses it by clearing the flag, and
      // then neither the move nor OnClickCell happens.
      bool allow = true;
      if (OnCanClickCell) OnCanClickCell(this, col, row, allow);
      if (allow) {
        // A click on a fixed cell is still reported, but the current cell stays. For other cells
        // the move comes first, so OnClickCell finds the new cell already current.
        if (!IsFixed(col, row)) {
          SetCol(col);
          SetRow(row);
        }
        if (OnClickCell) OnClickCell(this, col, row);
      }
    }
  }
  // Reached for other buttons and refused clicks as well, so the inherited handling does not
  // depend on the cell.
  TCustomControl::MouseDown(button, shift, x, y);
}

}  // namespace pw
