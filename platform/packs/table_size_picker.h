// The table-size picker of the word-processing pack: a small pop-up grid under a toolbar
// button. Moving the pointer over it marks the block of cells from the top-left corner to the
// cell under the pointer and shows "rows x columns" below; a click chooses that size, Escape
// or a click outside the cells chooses nothing. It grows by one row or column when the
// pointer reaches its last one, up to kMaxRows x kMaxColumns.
//
//   Choose --ShowModal--> tracking --click in the cells--> chosen (true)
//                                  --Escape, click outside--> nothing (false)
#ifndef PLATFORM_PACKS_TABLE_SIZE_PICKER_H
#define PLATFORM_PACKS_TABLE_SIZE_PICKER_H

#include "platform/ui/form.h"

namespace pw {

class TTableSizeGrid;

class TTableSizePicker : public TForm {
 public:
  static constexpr int kCellSize = 20;  // pixels per cell, its border included
  static constexpr int kMaxRows = 20;
  static constexpr int kMaxColumns = 16;
  static constexpr int kCaptionHeight = 22;

  explicit TTableSizePicker(TComponent* owner);

  // Shows the grid below anchor (or at parent's top-left corner without one) and waits; true
  // with rows and columns of the chosen size.
  bool Choose(TWinControl* parent, TControl* anchor, int& rows, int& columns);
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  int ShownRows() const { return shownRows_; }
  int ShownColumns() const { return shownColumns_; }
  // The centre of a cell (1-based) in the form's client coordinates.
  TPoint CellCentre(int row, int column) const;

  // The grid's pointer handling (client coordinates of the form).
  void TrackPoint(int x, int y);
  void ClickPoint(int x, int y);
  const AnsiString& SizeText() const { return sizeText_; }

 protected:
  void KeyDown(std::uint16_t& key, TShiftState shift) override;

 private:
  void Mark(int rows, int columns);
  void FitGrid();

  TTableSizeGrid* grid_ = nullptr;  // owned by the form
  int rows_ = 0, columns_ = 0;      // the marked block; 0 x 0 none
  int shownRows_ = 5, shownColumns_ = 5;
  AnsiString sizeText_;
};

}  // namespace pw

#endif  // PLATFORM_PACKS_TABLE_SIZE_PICKER_H
