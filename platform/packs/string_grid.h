// TStringGrid, a TCustomGrid of text cells inside a sunken edge: each cell's width and height
// include its grid line (its right pixel column and bottom pixel row, in GridLineColor),
// fixed cells in FixedColor and FixedFont, the current cell highlighted, an optional colour
// for the current cell's row, and the cell events of the user-interface pack's grid: whether
// a cell may be clicked, the click, and per-cell colours and alignment. A click moves the
// current cell only when OnCanClickCell allows it and the cell is not fixed; fixed cells
// are reported but never become current. The mouse wheel does not move the current cell.
#ifndef PLATFORM_PACKS_STRING_GRID_H
#define PLATFORM_PACKS_STRING_GRID_H

#include <functional>
#include <vector>

#include "platform/core/alignment.h"
#include "platform/packs/custom_grid.h"

namespace pw {

enum class TVAlignment { vtaTop, vtaCenter, vtaBottom };

using TCanClickCellEvent = std::function<void(TObject* sender, int col, int row, bool& allow)>;
using TClickCellEvent = std::function<void(TObject* sender, int col, int row)>;
using TGetCellColorEvent =
    std::function<void(TObject* sender, int col, int row, TGridDrawState state, TBrush& brush, TFont& font)>;
using TGetAlignmentEvent =
    std::function<void(TObject* sender, int col, int row, TAlignment& horizontal, TVAlignment& vertical)>;

class TStringGrid : public TCustomGrid {
 public:
  explicit TStringGrid(TComponent* owner);

  // Text of a cell; empty outside the grid.
  const AnsiString& Cells(int col, int row) const;
  void SetCells(int col, int row, const AnsiString& text);

  TColor GridLineColor() const { return gridLineColor_; }
  void SetGridLineColor(TColor value);
  // The background of the current cell's row (clNone: no row colour).
  TColor ActiveRowColor() const { return activeRowColor_; }
  void SetActiveRowColor(TColor value);
  TFont& FixedFont() { return fixedFont_; }

  // Changes of cells, colours and the fixed font repaint at the outermost EndUpdate.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();

  // The cell at a client point inside the edge; false when there is none.
  bool MouseToCell(int x, int y, int& col, int& row) const;

  TCanClickCellEvent OnCanClickCell;
  TClickCellEvent OnClickCell;
  TGetCellColorEvent OnGetCellColor;
  TGetAlignmentEvent OnGetAlignment;

 protected:
  void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override;
  bool SelectCell(int col, int row) override;
  void SizeChanged(int oldColCount, int oldRowCount) override;
  bool DoMouseWheelDown(TShiftState shift, TPoint mousePos) override;
  bool DoMouseWheelUp(TShiftState shift, TPoint mousePos) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  bool IsFixed(int col, int row) const { return col < FixedCols() || row < FixedRows(); }
  void Changed();

  std::vector<std::vector<AnsiString>> cells_;  // [row][col]
  TColor gridLineColor_ = clSilver;
  TColor activeRowColor_ = clNone;
  TFont fixedFont_;
  int updateCount_ = 0;
};

}  // namespace pw

#endif  // PLATFORM_PACKS_STRING_GRID_H
