// A grid of text cells: fixed rows and columns drawn as headers, cells of set widths and
// heights with grid lines on their right and bottom pixel rows, a current cell (Col, Row)
// drawn selected, and the cell events of the user-interface pack's grid: whether a cell may
// be clicked, the click, and per-cell colours and alignment. The grid shows as many cells as
// fit from the top-left one; it does not scroll.
#ifndef PLATFORM_UI_STRING_GRID_H
#define PLATFORM_UI_STRING_GRID_H

#include <functional>
#include <vector>

#include "platform/core/alignment.h"
#include "platform/core/enum_set.h"
#include "platform/ui/control.h"

namespace pw {

enum class TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TSet<TGridDrawStateItem>;
enum class TVAlignment { vtaTop, vtaCenter, vtaBottom };

using TCanClickCellEvent = std::function<void(TObject* sender, int col, int row, bool& allow)>;
using TClickCellEvent = std::function<void(TObject* sender, int col, int row)>;
using TGetCellColorEvent =
    std::function<void(TObject* sender, int col, int row, TGridDrawState state, TBrush& brush, TFont& font)>;
using TGetAlignmentEvent =
    std::function<void(TObject* sender, int col, int row, TAlignment& horizontal, TVAlignment& vertical)>;

class TStringGrid : public TCustomControl {
 public:
  explicit TStringGrid(TComponent* owner);

  int ColCount() const { return static_cast<int>(colWidths_.size()); }
  void SetColCount(int value);
  int RowCount() const { return static_cast<int>(rowHeights_.size()); }
  void SetRowCount(int value);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int value);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int value);
  int DefaultColWidth() const { return defaultColWidth_; }
  // Sets every column to the width.
  void SetDefaultColWidth(int value);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int value);
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int height);

  // Text of a cell; empty outside the grid.
  const AnsiString& Cells(int col, int row) const;
  void SetCells(int col, int row, const AnsiString& text);

  int Col() const { return col_; }
  void SetCol(int value);
  int Row() const { return row_; }
  void SetRow(int value);

  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor value);
  TColor GridLineColor() const { return gridLineColor_; }
  void SetGridLineColor(TColor value);
  // The background of the current cell's row (clNone: no row colour).
  TColor ActiveRowColor() const { return activeRowColor_; }
  void SetActiveRowColor(TColor value);
  TFont& FixedFont() { return fixedFont_; }
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);

  // Painting waits for the outermost EndUpdate.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();

  // A cell's rectangle in client coordinates, empty when it lies outside the grid's area.
  TRect CellRect(int col, int row) const;
  // The cell at a client point; false when there is none.
  bool MouseToCell(int x, int y, int& col, int& row) const;

  TCanClickCellEvent OnCanClickCell;
  TClickCellEvent OnClickCell;
  TGetCellColorEvent OnGetCellColor;
  TGetAlignmentEvent OnGetAlignment;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  int Edge() const;
  bool IsFixed(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }
  void Changed();
  void PaintCell(int col, int row, const TRect& r);

  std::vector<int> colWidths_;
  std::vector<int> rowHeights_;
  std::vector<std::vector<AnsiString>> cells_;  // [row][col]
  int fixedCols_ = 1, fixedRows_ = 1;
  int defaultColWidth_ = 64, defaultRowHeight_ = 24;
  int col_ = 1, row_ = 1;
  TColor fixedColor_ = clBtnFace;
  TColor gridLineColor_ = clSilver;
  TColor activeRowColor_ = clNone;
  TFont fixedFont_;
  TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
  int updateCount_ = 0;
};

}  // namespace pw

#endif  // PLATFORM_UI_STRING_GRID_H
