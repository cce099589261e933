// The string grid: its cells' text kept row by row, the painting of one cell (its line, its
// background by state and handler, its aligned text), and a left click that asks whether the
// cell may be clicked, makes it current (unless it is fixed) and reports the click.
#include "platform/packs/string_grid.h"

namespace pw {
namespace {

const AnsiString kNoText;

}  // namespace

TStringGrid::TStringGrid(TComponent* owner) : TCustomGrid(owner) {
  ControlStyle().Include(TControlStyleItem::csClickEvents);
  // The cells paint their own lines, so the grid's lines take no room, and every pixel of a
  // cell is the cell's to paint.
  SetOptions({});
  SetDefaultDrawing(false);
  SetScrollBars(TScrollStyle::ssNone);
  SetBorderStyle(TBorderStyle::bsSingle);
  cells_.assign(static_cast<std::size_t>(RowCount()), std::vector<AnsiString>(static_cast<std::size_t>(ColCount())));
  fixedFont_.OnChange = [this] { Changed(); };
}

void TStringGrid::Changed() {
  if (updateCount_ == 0) Invalidate();
}

void TStringGrid::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) Invalidate();
}

void TStringGrid::SizeChanged(int oldColCount, int oldRowCount) {
  TCustomGrid::SizeChanged(oldColCount, oldRowCount);
  cells_.resize(static_cast<std::size_t>(RowCount()));
  for (auto& row : cells_) row.resize(static_cast<std::size_t>(ColCount()));
}

const AnsiString& TStringGrid::Cells(int col, int row) const {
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

void TStringGrid::SetGridLineColor(TColor value) {
  gridLineColor_ = value;
  Changed();
}

void TStringGrid::SetActiveRowColor(TColor value) {
  activeRowColor_ = value;
  Changed();
}

bool TStringGrid::SelectCell(int col, int row) {
  // The row colour follows the current cell, so a move to another row repaints both rows.
  if (activeRowColor_ != clNone && row != Row()) {
    InvalidateRow(Row());
    InvalidateRow(row);
  }
  return TCustomGrid::SelectCell(col, row);
}

bool TStringGrid::MouseToCell(int x, int y, int& col, int& row) const {
  const TGridDrawInfo info = CalcDrawInfo();
  const int edge = EdgeWidth();
  if (x < edge || y < edge || x >= info.Horz.GridExtent || y >= info.Vert.GridExtent) return false;
  const TGridCoord cell = MouseCoord(x, y);
  col = cell.X;
  row = cell.Y;
  return col >= 0 && row >= 0;
}

void TStringGrid::DrawCell(int col, int row, const TRect& r, TGridDrawState state) {
  TCanvas& canvas = Canvas();
  const bool fixed = state.Contains(TGridDrawStateItem::gdFixed);
  TBrush brush;
  TFont font;
  font.Assign(fixed ? fixedFont_ : Font());
  if (fixed)
    brush.SetColor(FixedColor());
  else if (state.Contains(TGridDrawStateItem::gdSelected)) {
    brush.SetColor(clHighlight);
    font.SetColor(clHighlightText);
  } else if (activeRowColor_ != clNone && row == Row())
    brush.SetColor(activeRowColor_);
  else
    brush.SetColor(Color());
  if (OnGetCellColor) OnGetCellColor(this, col, row, state, brush, font);

  const TRect inner = Rect(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(gridLineColor_);
  canvas.FillRect(Rect(r.Right - 1, r.Top, r.Right, r.Bottom));
  canvas.FillRect(Rect(r.Left, r.Bottom - 1, r.Right - 1, r.Bottom));
  canvas.Brush().SetColor(brush.Color());
  canvas.FillRect(inner);

  const AnsiString& text = Cells(col, row);
  if (text.empty()) return;
  TAlignment horizontal = TAlignment::taLeftJustify;
  TVAlignment vertical = TVAlignment::vtaCenter;
  if (OnGetAlignment) OnGetAlignment(this, col, row, horizontal, vertical);
  canvas.Font().Assign(font);
  const TSize extent = canvas.TextExtent(text);
  int x = inner.Left + 2;
  if (horizontal == TAlignment::taRightJustify) x = inner.Right - 2 - extent.cx;
  if (horizontal == TAlignment::taCenter) x = inner.Left + (inner.Width() - extent.cx) / 2;
  int y = inner.Top + 1;
  if (vertical == TVAlignment::vtaCenter) y = inner.Top + (inner.Height() - extent.cy) / 2;
  if (vertical == TVAlignment::vtaBottom) y = inner.Bottom - 1 - extent.cy;
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.TextRect(inner, x, y, text);
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
}

bool TStringGrid::DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, shift, mousePos, handled);
  return handled;
}

bool TStringGrid::DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, shift, mousePos, handled);
  return handled;
}

// Replaces the grid's press-and-drag selection: a cell becomes current only through the
// click rules above, so the grid's own MouseDown is skipped.
void TStringGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::mbLeft) {
    if (TabStop() && CanFocus() && !Focused()) SetFocus();
    int col, row;
    if (MouseToCell(x, y, col, row)) {
      bool allow = true;
      if (OnCanClickCell) OnCanClickCell(this, col, row, allow);
      if (allow) {
        if (!IsFixed(col, row)) {
          SetCol(col);
          SetRow(row);
        }
        if (OnClickCell) OnClickCell(this, col, row);
      }
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

}  // namespace pw
