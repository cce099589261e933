// Moving over rows, columns and merged cells; header and footer row numbers; column-wide
// attributes and removing empty rows.
#include <gtest/gtest.h>

#include "richtext/model/attr_ids.h"
#include "richtext/model/table_row_style.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz::testing {
namespace {

// Each test gets its own fresh 3 x 3 table, hooked in as the body's first paragraph, so it may
// mark, resize or delete cells freely. Show names a cell by row and column from 0, such as r1c0.
class TableNavigationTest : public ParagraphTreeTest {
 protected:
  TableNavigationTest() {
    table = Table(3, 3);
    body.FirstPar = table;
  }
  // Indices count the children present at the time of the call, so after a DeletePar the later
  // cells of that row move down by one.
  TParagraph* At(int row, int col) { return table->ChildAt(row)->ChildAt(col); }
  TParagraph* table;
};

TEST_F(TableNavigationTest, RowsAndCellsAcrossTheTable) {
  // Cells follow each other in reading order: the last cell of row 0 leads to the first of row 1,
  // and the very last cell has no next.
  EXPECT_EQ(Show(At(0, 2)->NextCellAcrossRows()), "r1c0");
  EXPECT_EQ(Show(At(1, 0)->PrevCellAcrossRows()), "r0c2");
  EXPECT_EQ(At(2, 2)->NextCellAcrossRows(), nullptr);
  EXPECT_EQ(Show(At(0, 1)->CellBelowSameIndex()), "r1c1");
  EXPECT_EQ(Show(At(2, 1)->CellAboveSameIndex()), "r1c1");
  EXPECT_EQ(At(2, 1)->CellBelowSameIndex(), nullptr);
  EXPECT_EQ(Show(table->FirstRow()->CellBelowSameIndex()), "r1c0");
  // LastCell stays inside one row: asked of the table it gives the end of row 0, not r2c2, and
  // asked of a cell the end of that cell's row.
  EXPECT_EQ(Show(table->LastCell()), "r0c2");
  EXPECT_EQ(Show(At(1, 0)->LastCell()), "r1c2");
  EXPECT_EQ(At(2, 1)->RowIndex(), 2);
  EXPECT_EQ(At(2, 1)->CellIndex(), 1);
  EXPECT_EQ(table->RowIndex(), -1);
  EXPECT_EQ(table->RowAt(1), table->ChildAt(1));
  EXPECT_EQ(table->LastRow(), table->ChildAt(2));
  EXPECT_TRUE(At(0, 0)->HasNextCell());
  EXPECT_FALSE(At(0, 0)->HasPrevCell());
  // A shorter row below answers with its last cell.
  table->ChildAt(1)->LastChild()->DeletePar();
  EXPECT_EQ(Show(At(0, 2)->CellBelowSameIndex()), "r1c1");
  // Row 1 is down to two cells while rows 0 and 2 keep three, and the column count stays 3.
  EXPECT_EQ(table->ColCount(), 3);
}

TEST_F(TableNavigationTest, CellsBelowByColumnAndByX) {
  props.XResolution = 1440;
  EXPECT_EQ(At(0, 0)->CellBelowAtColumn(2), At(1, 2));
  EXPECT_EQ(At(1, 0)->CellAboveAtColumn(9), At(0, 2));  // cut to the row's last column
  EXPECT_EQ(At(2, 0)->CellBelowAtColumn(0), nullptr);
  // Rows 0 and 2: 1000 | 1000 | 1000; row 1: 1500 | 1500; the third cell's left edge lies in the second.
  for (int c = 0; c < 3; ++c) At(0, c)->Width = At(2, c)->Width = 20000;
  // With the widths set here, row 0 has left edges at 0, 20000 and 40000, and row 1 at 0 and
  // 30000. So 40000 falls into r1c1, and 20000 into r1c0.
  table->ChildAt(1)->LastChild()->DeletePar();
  At(1, 0)->Width = 30000;
  At(1, 1)->Width = 30000;
  EXPECT_EQ(At(0, 2)->CellBelowByX(), At(1, 1));
  EXPECT_EQ(At(0, 1)->CellBelowByX(), At(1, 0));
  // A vertically merged cell is passed over, so the search from r0c0 goes on to row 2.
  At(1, 0)->IncludeState(parstate::VertMerged);
  EXPECT_EQ(At(0, 0)->CellBelowByX(), At(2, 0));
}

TEST_F(TableNavigationTest, NestedTablesClimbToTheirCells) {
  TParagraph* outerCell = At(1, 1);
  TParagraph* inner = TParagraph::CreateTable(outerCell);
  TQZTableRowStyle* style = inner->BeginRow(nullptr, true);
  TParagraph* innerCell = style->AddCell();
  TParagraph::EndRow(style);
  TParagraph* text = Child(innerCell, u"deep");
  EXPECT_EQ(text->ParentCell(), innerCell);
  EXPECT_EQ(text->OutermostTable(), table);
  EXPECT_EQ(text->OutermostRow(), table->ChildAt(1));
  EXPECT_EQ(innerCell->OuterCell(), outerCell);
  // The climb from the text stops at the cell that belongs to the given table, which may be the
  // inner or the outer one. A paragraph that is no table around the text gives null.
  EXPECT_EQ(text->CellInTable(table), outerCell);
  EXPECT_EQ(text->CellInTable(inner), innerCell);
  EXPECT_EQ(text->CellInTable(text), nullptr);
}

TEST_F(TableNavigationTest, RowNumbersCountHeaderAndFooterRowsApart) {
  TParagraph* more = Table(6, 1);
  body.FirstPar->InsertAfter(more);
  for (int k : {0, 1}) more->ChildAt(k)->IncludeState(parstate::HeaderRow);
  for (int k : {4, 5}) more->ChildAt(k)->IncludeState(parstate::FooterRow);
  // Header rows get odd negative numbers, -1 and -3, and the second footer row gets -4. Body rows
  // count from 0 after the headers, so row 3 is number 1, also when asked through its cell.
  // Outside a table the answer is -1000.
  EXPECT_EQ(more->ChildAt(0)->RowNumber(), -1);
  EXPECT_EQ(more->ChildAt(1)->RowNumber(), -3);
  EXPECT_EQ(more->ChildAt(3)->FirstChild->RowNumber(), 1);
  EXPECT_EQ(more->ChildAt(5)->RowNumber(), -4);
  EXPECT_EQ(Top(u"loose")->RowNumber(), -1000);
}

TEST_F(TableNavigationTest, MergedCellsLeadToTheirStart) {
  // r0c0 becomes the start of both merges: r0c1 and r0c2 continue it to the right, r1c0 and r2c0
  // downwards.
  At(0, 1)->IncludeState(parstate::HorzMerged);
  At(0, 2)->IncludeState(parstate::HorzMerged);
  At(1, 0)->IncludeState(parstate::VertMerged);
  At(2, 0)->IncludeState(parstate::VertMerged);
  // The count covers the continuing cells without the start, hence 2 for three cells. A cell that
  // is itself a continuation answers -1.
  EXPECT_EQ(At(0, 0)->HorzMergeCount(), 2);
  EXPECT_EQ(At(0, 1)->HorzMergeCount(), -1);
  EXPECT_EQ(At(0, 2)->MergeStartCell(), At(0, 0));
  EXPECT_EQ(At(2, 0)->MergeStartCell(), At(0, 0));
  EXPECT_EQ(At(0, 0)->VertMergeCount(), 2);
  EXPECT_EQ(At(0, 0)->LastVertMergedCell(), At(2, 0));
  EXPECT_EQ(At(0, 1)->CellBelow(), At(1, 1));
  // Both cells beneath r0c0 belong to its own merge, which reaches the last row, so nothing lies
  // below it.
  EXPECT_EQ(At(0, 0)->CellBelow(), nullptr);
  EXPECT_EQ(At(0, 2)->NextUnmergedCell(), nullptr);
  EXPECT_EQ(At(1, 1)->PrevUnmergedCell(), At(1, 0));
  EXPECT_EQ(At(1, 0)->NextUnmergedCell(), At(0, 1)->NextUnmergedCell());
  EXPECT_EQ(At(2, 2)->CellAboveMergeStart(), At(1, 2));
  EXPECT_EQ(At(0, 0)->CellAboveMergeStart(), nullptr);
}

TEST_F(TableNavigationTest, ColumnAttributesAndEmptyRows) {
  table->ChildAt(2)->LastChild()->DeletePar();
  At(0, 1)->SetAttrColumn(attr::COLWIDTH, 1234);
  EXPECT_EQ(At(1, 1)->GetAttrDef(attr::COLWIDTH, 0), 1234);
  EXPECT_FALSE(At(2, 1)->HasAttr(attr::COLWIDTH));  // a row of another cell count
  // The column can be addressed from any of its cells: the value set through row 0 is removed
  // through row 1.
  At(1, 1)->DelAttrColumn(attr::COLWIDTH);
  EXPECT_FALSE(At(0, 1)->HasAttr(attr::COLWIDTH));
  TParagraph* loose = Top(u"x");
  // Outside a table there is no column, and the attribute goes to the paragraph itself.
  loose->SetAttrColumn(attr::COLWIDTH, 5);
  EXPECT_EQ(loose->GetAttrDef(attr::COLWIDTH, 0), 5);

  TParagraph* row = table->ChildAt(1);
  while (row->FirstChild != nullptr) row->FirstChild->DeletePar();
  table->DeleteEmptyRows();
  EXPECT_EQ(table->ChildCount(), 2);
  // The single row of this table has no cells. Removing it takes the table away too, so loose ends
  // up without a next sibling.
  TParagraph* empty = Table(1, 0);
  loose->InsertAfter(empty);
  empty->DeleteEmptyRows();
  EXPECT_EQ(loose->NextSibling, nullptr);
  EXPECT_TRUE(table->ChildAt(0)->MarkRowCells());
  EXPECT_FALSE(loose->MarkRowCells());
}

}  // namespace
}  // namespace qz::testing
