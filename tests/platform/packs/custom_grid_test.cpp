// The cell grid: geometry with fixed cells and lines, hit testing, scrolling the current cell
// into view, the painted cells and lines, column sizing with the mouse, scroll messages, the
// wheel, and moving painted rows instead of painting them again.
#include "platform/packs/custom_grid.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

// Paints each cell in a colour made from its coordinates and remembers what it painted.
class ColourGrid : public TCustomGrid {
 public:
  using TCustomGrid::TCustomGrid;
  using TCustomGrid::ScrollRowPixels;
  static TColor CellColour(int col, int row) { return RGB(40 + col * 20, 40 + row * 10, 100); }
  std::set<std::pair<int, int>> painted;

 protected:
  void DrawCell(int col, int row, const TRect& rect, TGridDrawState) override {
    painted.insert({col, row});
    Canvas().Brush().SetColor(CellColour(col, row));
    Canvas().FillRect(rect);
  }
};

class CustomGridTest : public UiTest {
 protected:
  CustomGridTest() {
    form->SetBounds(0, 0, 300, 200);
    grid = new ColourGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 250, 150);
    grid->SetColCount(10);
    grid->SetRowCount(20);
    grid->SetDefaultColWidth(40);
    grid->SetDefaultRowHeight(20);
  }
  ColourGrid* grid;
};

TEST_F(CustomGridTest, CellsFollowWidthsLinesAndTheScrolledTopLeft) {
  // Every cell is followed by a one-pixel line.
  EXPECT_EQ(grid->CellRect(0, 0), Rect(0, 0, 40, 20));
  EXPECT_EQ(grid->CellRect(2, 1), Rect(82, 21, 122, 41));
  grid->SetColWidths(1, 60);
  EXPECT_EQ(grid->CellRect(2, 1), Rect(102, 21, 142, 41));
  grid->SetLeftCol(3);
  EXPECT_EQ(grid->CellRect(3, 1).Left, 41);  // right after the fixed column
  EXPECT_TRUE(grid->CellRect(2, 1).IsEmpty());
  EXPECT_EQ(grid->MouseCoord(45, 25), (TGridCoord{3, 1}));
  EXPECT_EQ(grid->MouseCoord(5, 5), (TGridCoord{0, 0}));
  grid->SetOptions({});
  EXPECT_EQ(grid->CellRect(3, 1).Left, 40);
  EXPECT_EQ(grid->MouseCoord(1000, 5), (TGridCoord{-1, -1}));
}

TEST_F(CustomGridTest, OnlyFullyVisibleCellsCount) {
  // 150 px: a fixed row of 21, then six rows of 21 (126) fit wholly.
  EXPECT_EQ(grid->VisibleRowCount(), 6);
  EXPECT_EQ(grid->VisibleColCount(), 5);
  grid->SetCol(8);
  EXPECT_EQ(grid->LeftCol(), 4);  // the current cell becomes the last fully visible one
  grid->SetCol(2);
  EXPECT_EQ(grid->LeftCol(), 2);
  grid->SetRow(15);
  EXPECT_EQ(grid->TopRow(), 10);
}

TEST_F(CustomGridTest, PaintsCellsLinesAndTheSpaceBeyond) {
  grid->SetColCount(3);
  grid->SetRowCount(3);
  ShowForm();
  EXPECT_EQ(At(5, 5), ColourGrid::CellColour(0, 0));
  EXPECT_EQ(At(90, 30), ColourGrid::CellColour(2, 1));
  EXPECT_EQ(At(40, 5), ColorToRGB(clBlack));    // fixed line
  EXPECT_EQ(At(81, 30), ColorToRGB(clSilver));  // line between scrolled cells
  EXPECT_EQ(At(200, 30), ColorToRGB(clWindow)); // beyond the last column
  EXPECT_EQ(At(30, 100), ColorToRGB(clWindow)); // below the last row
  EXPECT_EQ(grid->painted.size(), 9u);
}

TEST_F(CustomGridTest, DraggingAColumnBorderSizesIt) {
  grid->SetOptions(grid->Options() + TGridOptions{TGridOption::goColSizing});
  ShowForm();
  SimulateMouseMove(*form, 81, 5);
  SimulateMouseDown(*form, 81, 5);
  SimulateMouseMove(*form, 101, 5, MK_LBUTTON);
  SimulateMouseUp(*form, 101, 5);
  Application().ProcessMessages();
  EXPECT_EQ(grid->ColWidths(1), 60);
  EXPECT_EQ(grid->GridState(), TGridState::gsNormal);
}

TEST_F(CustomGridTest, ClickSelectsAndScrollMessagesAndWheelMove) {
  ShowForm();
  SimulateClick(*form, 90, 30);
  Application().ProcessMessages();
  EXPECT_EQ(grid->Col(), 2);
  EXPECT_EQ(grid->Row(), 1);
  grid->Perform(WM_HSCROLL, SB_LINEDOWN);
  EXPECT_EQ(grid->LeftCol(), 2);
  grid->Perform(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(grid->TopRow(), 1 + grid->VisibleRowCount());
  grid->Perform(WM_VSCROLL, SB_TOP);
  EXPECT_EQ(grid->TopRow(), 1);
  grid->Perform(WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<std::uint16_t>(-240)) << 16);
  EXPECT_EQ(grid->Row(), 3);
}

TEST_F(CustomGridTest, ScrolledRowsMoveTheirPixelsAndOnlyTheUncoveredRowIsPainted) {
  ShowForm();
  grid->painted.clear();
  grid->ScrollRowPixels(1);  // the content moves up one row
  Application().ProcessMessages();
  // The row that showed row 2 now shows what row 2 had: its old pixels, moved up.
  EXPECT_EQ(At(90, 30), ColourGrid::CellColour(2, 2));
  // Only the uncovered bottom strip (the last row's height) was painted again.
  for (const auto& cell : grid->painted) EXPECT_GE(cell.second, 6);
  EXPECT_FALSE(grid->painted.empty());
}

}  // namespace
}  // namespace pw
