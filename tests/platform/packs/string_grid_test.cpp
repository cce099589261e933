// The string grid: cell geometry inside its edge, clicks that ask, select and report, and
// painting of fixed, selected and active-row cells with per-cell colours, the row colour
// moving with the current row.
#include "platform/packs/string_grid.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

// Holds a grid of four columns and three rows, placed at (10, 10) in the form. Column 0 is 50
// pixels wide and the others 20.
class StringGridTest : public UiTest {
 protected:
  StringGridTest() {
    form->SetBounds(0, 0, 300, 200);
    grid = new TStringGrid(form.get());
    grid->SetColCount(4);
    grid->SetRowCount(3);
    grid->SetDefaultColWidth(20);
    grid->SetDefaultRowHeight(18);
    grid->SetColWidths(0, 50);
    // The 4 covers the two-pixel edge on both sides, so the cells fill the inside exactly: 114 by
    // 58 pixels in all.
    grid->SetBounds(10, 10, 4 + 50 + 3 * 20, 4 + 3 * 18);
    grid->SetParent(form.get());
  }
  TStringGrid* grid;
};

TEST_F(StringGridTest, CellsLieInsideTheTwoPixelEdge) {
  EXPECT_EQ(grid->CellRect(0, 0), Bounds(2, 2, 50, 18));
  // Column 3 starts after the edge, the wide column and two narrow ones: 2 + 50 + 40 = 92.
  EXPECT_EQ(grid->CellRect(3, 2), Bounds(2 + 50 + 40, 2 + 36, 20, 18));
  EXPECT_TRUE(grid->CellRect(4, 0).IsEmpty());
  int col = -1, row = -1;
  // The point (77, 22) falls in column 2, which covers 72 to 91, and in row 1, which covers 20 to
  // 37.
  EXPECT_TRUE(grid->MouseToCell(2 + 50 + 25, 2 + 20, col, row));
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 1);
  EXPECT_FALSE(grid->MouseToCell(1, 1, col, row));
  // Reading a cell outside the grid gives an empty text.
  EXPECT_EQ(grid->Cells(9, 9), "");
  grid->SetCells(1, 1, "x");
  EXPECT_EQ(grid->Cells(1, 1), "x");
}

TEST_F(StringGridTest, AClickAsksFirstThenSelectsAndReports) {
  std::vector<std::pair<int, int>> clicked;
  grid->OnCanClickCell = [](TObject*, int col, int, bool& allow) { allow = col != 3; };
  grid->OnClickCell = [&](TObject*, int col, int row) { clicked.emplace_back(col, row); };
  ShowForm();
  auto click = [&](int col, int row) {
    const TRect r = grid->CellRect(col, row);
    // Cell rectangles are relative to the grid, so its position of 10 in the form is added, and 3
    // more to land inside the cell.
    SimulateClick(*form, 10 + r.Left + 3, 10 + r.Top + 3);
    Application().ProcessMessages();
  };
  click(2, 2);
  click(3, 1);  // refused
  click(0, 1);  // fixed: reported, not selected
  EXPECT_EQ(clicked, (std::vector<std::pair<int, int>>{{2, 2}, {0, 1}}));
  // Neither the refused click nor the one on the fixed cell has moved the selection from (2, 2).
  EXPECT_EQ(grid->Col(), 2);
  EXPECT_EQ(grid->Row(), 2);
}

TEST_F(StringGridTest, PaintsFixedSelectedActiveRowAndHandlerColours) {
  // The current cell is also in the active row, so it shows which of the two colours wins: the
  // highlight. Cell (2, 1) shows the row colour alone.
  grid->SetCol(1);
  grid->SetRow(1);
  grid->SetActiveRowColor(clYellow);
  grid->SetGridLineColor(clRed);
  // The handler changes one cell that is neither selected nor in the active row, which leaves (2,
  // 2) to show the plain window colour.
  grid->OnGetCellColor = [](TObject*, int col, int row, TGridDrawState, TBrush& brush, TFont&) {
    if (col == 3 && row == 2) brush.SetColor(clLime);
  };
  ShowForm();
  auto pixel = [&](int col, int row, int dx, int dy) {
    const TRect r = grid->CellRect(col, row);
    return At(10 + r.Left + dx, 10 + r.Top + dy);
  };
  EXPECT_EQ(pixel(0, 0, 1, 1), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(pixel(1, 1, 1, 1), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(pixel(2, 1, 1, 1), clYellow);
  EXPECT_EQ(pixel(2, 2, 1, 1), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(pixel(3, 2, 1, 1), clLime);
  // Cells are 20 by 18 pixels here, so offsets 19 and 17 are their last column and row, where the
  // lines lie.
  EXPECT_EQ(pixel(2, 2, 19, 5), clRed);  // the line on the cell's right pixel column
  EXPECT_EQ(pixel(2, 2, 5, 17), clRed);
}

TEST_F(StringGridTest, TheRowColourMovesWithTheCurrentRow) {
  grid->SetActiveRowColor(clYellow);
  ShowForm();
  auto pixel = [&](int col, int row) {
    const TRect r = grid->CellRect(col, row);
    return At(10 + r.Left + 1, 10 + r.Top + 1);
  };
  EXPECT_EQ(pixel(3, 1), clYellow);
  grid->SetRow(2);
  // Both the row left and the row entered are checked below, so both must have been redrawn by
  // this point.
  form->PaintInvalid();
  EXPECT_EQ(pixel(3, 1), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(pixel(3, 2), clYellow);
}

}  // namespace
}  // namespace pw
