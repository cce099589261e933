// The table-size picker: the form and the grid control that paints the cells and passes the
// pointer on to the form.
#include "platform/packs/table_size_picker.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/ui/messages.h"

namespace pw {

// The cells and the size text below them; the pointer goes to the picker.
class TTableSizeGrid : public TCustomControl {
 public:
  explicit TTableSizeGrid(TTableSizePicker* picker) : TCustomControl(picker), picker_(picker) {}

 protected:
  // The picker works in form coordinates, so the grid's own offset is added before passing the
  // point on.
  void MouseMove(TShiftState /*shift*/, int x, int y) override { picker_->TrackPoint(x + Left(), y + Top()); }
  void MouseUp(TMouseButton button, TShiftState /*shift*/, int x, int y) override {
    if (button == TMouseButton::mbLeft) picker_->ClickPoint(x + Left(), y + Top());
  }
  void Paint() override {
    TCanvas& canvas = Canvas();
    const int cell = TTableSizePicker::kCellSize;
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(TRect{0, 0, Width(), Height()});
    canvas.Pen().SetColor(clGray);
    for (int r = 1; r <= picker_->ShownRows(); ++r)
      for (int c = 1; c <= picker_->ShownColumns(); ++c) {
        const bool marked = r <= picker_->Rows() && c <= picker_->Columns();
        canvas.Brush().SetColor(marked ? clNavy : clWhite);
        // Must agree with TrackPoint's arithmetic: column 3 is drawn from x = 42, where TrackPoint
        // also begins column 3.
        const int left = (c - 1) * cell + 2, top = (r - 1) * cell + 2;
        canvas.Rectangle(left, top, left + cell - 2, top + cell - 2);
      }
    canvas.Brush().SetColor(clWhite);
    canvas.Font().SetColor(clBlack);
    canvas.TextOut(4, picker_->ShownRows() * cell + 4, picker_->SizeText());
  }

 private:
  TTableSizePicker* picker_;
};

TTableSizePicker::TTableSizePicker(TComponent* owner) : TForm(owner) {
  SetBorderStyle(TFormBorderStyle::bsNone);
  SetKeyPreview(true);
  grid_ = new TTableSizeGrid(this);
  grid_->SetName("Cells");
  grid_->SetParent(this);
  // Needs grid_ to exist already, since Mark resizes and invalidates it.
  Mark(0, 0);
  EndLoading();
}

// Five columns and rows give 5 * 20 + 4 = 104 wide and 104 + 22 = 126 high, the last 22 being for
// the size text.
void TTableSizePicker::FitGrid() {
  const int width = shownColumns_ * kCellSize + 4;
  const int height = shownRows_ * kCellSize + 4 + kCaptionHeight;
  if (Width() != width || Height() != height) SetBounds(Left(), Top(), width, height);
  grid_->SetBounds(0, 0, width, height);
}

void TTableSizePicker::Mark(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  // The grid keeps one spare row and column beyond the mark while there is room.
  shownRows_ = std::clamp(std::max(shownRows_, rows + 1), 1, kMaxRows);
  // Marking column 5 of 5 shows a sixth. Taking the larger value means the grid does not shrink
  // when the pointer moves back.
  shownColumns_ = std::clamp(std::max(shownColumns_, columns + 1), 1, kMaxColumns);
  sizeText_ = rows > 0 && columns > 0 ? std::to_string(rows) + " x " + std::to_string(columns)
                                      : AnsiString("Cancel");
  FitGrid();
  grid_->Invalidate();
}

// Cell (1, 1) gives (12, 12), which TrackPoint maps back to row 1, column 1.
TPoint TTableSizePicker::CellCentre(int row, int column) const {
  return TPoint{(column - 1) * kCellSize + 2 + kCellSize / 2, (row - 1) * kCellSize + 2 + kCellSize / 2};
}

void TTableSizePicker::TrackPoint(int x, int y) {
  // For x = 45 this is 43 / 20 + 1 = 3. Points left of 2 need their own case, because integer
  // division rounds toward zero and would put x = 1 in column 1.
  const int column = x < 2 ? 0 : (x - 2) / kCellSize + 1;
  const int row = y < 2 ? 0 : (y - 2) / kCellSize + 1;
  if (column < 1 || row < 1 || column > shownColumns_ || row > shownRows_) {
    // Leaving the cells, the size text included, clears the mark, which is what makes a click
    // there cancel.
    if (rows_ != 0 || columns_ != 0) Mark(0, 0);
    return;
  }
  if (row != rows_ || column != columns_) Mark(row, column);
}

void TTableSizePicker::ClickPoint(int x, int y) {
  // Tracks first, so that the result belongs to the point of the click even if no move came before
  // it.
  TrackPoint(x, y);
  SetModalResult(rows_ > 0 && columns_ > 0 ? mrOk : mrCancel);
}

void TTableSizePicker::KeyDown(std::uint16_t& key, TShiftState shift) {
  if (key == VK_ESCAPE) {
    Mark(0, 0);
    SetModalResult(mrCancel);
    key = 0;
    return;
  }
  TForm::KeyDown(key, shift);
}

bool TTableSizePicker::Choose(TWinControl* parent, TControl* anchor, int& rows, int& columns) {
  TPoint at{0, 0};
  if (anchor != nullptr)
    at = anchor->ClientToScreen(TPoint{0, anchor->Height()});
  else if (parent != nullptr)
    at = parent->ClientToScreen(TPoint{0, 0});
  // Undoes the growth of an earlier use, since Mark alone only enlarges the grid.
  shownRows_ = shownColumns_ = 5;
  Mark(0, 0);
  // Follows Mark, which has just set the size that is kept here.
  SetBounds(at.X, at.Y, Width(), Height());
  // On a cancelled choice the caller's rows and columns are left untouched.
  if (ShowModal() != mrOk || rows_ < 1 || columns_ < 1) return false;
  rows = rows_;
  columns = columns_;
  return true;
}

}  // namespace pw
