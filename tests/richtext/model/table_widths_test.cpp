// The grid of a table's cells, fitting column widths to the table width and the width layout
// on cells whose measured widths are set directly (device units equal twips here).
#include <gtest/gtest.h>

#include <vector>

#include "richtext/model/attr_ids.h"
#include "richtext/model/table_grid.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz::testing {
namespace {

// Measured plants the widths a text measurement would give, Layout runs the width layout on them,
// and Widths reads back what each cell got.
class TableWidthsTest : public ParagraphTreeTest {
 protected:
  TableWidthsTest() { props.XResolution = 1440; }

  // A one-row table whose cells measure (maximum, minimum) each.
  TParagraph* Measured(const std::vector<std::pair<int, int>>& sizes) {
    TParagraph* table = Table(1, static_cast<int>(sizes.size()));
    body.FirstPar = table;
    TParagraph* cell = table->FirstCell();
    for (const auto& [maximum, minimum] : sizes) {
      cell->ExcludeState(parstate::Changed);
      cell->SetWidths(maximum, minimum);
      cell = cell->NextSibling;
    }
    return table;
  }
  // Follows the siblings of the first cell, so it sees the first row alone.
  static std::vector<int> Widths(TParagraph* table) {
    std::vector<int> widths;
    for (TParagraph* cell = table->FirstCell(); cell != nullptr; cell = cell->NextSibling)
      widths.push_back(cell->Width);
    return widths;
  }
  // Returns the width the table takes. The minimum and maximum that LayoutWidths reports through
  // its last two arguments are dropped here.
  std::int32_t Layout(TParagraph* table, int available, bool fixed) {
    std::int32_t minimum = 0, maximum = 0;
    return table->LayoutWidths(available, fixed, minimum, maximum);
  }
};

TEST_F(TableWidthsTest, GridMarksMergedRangesAndRepairsALoneContinuation) {
  TParagraph* table = Table(2, 4);
  body.FirstPar = table;
  TParagraph* first = table->FirstCell();
  // The first cell of a row has nothing to its left that it could continue, so this mark stands
  // alone. The second cell's mark is valid and makes a range of the first two.
  first->IncludeState(parstate::HorzMerged);
  first->CellAt(1)->IncludeState(parstate::HorzMerged);
  TParagraph* second = table->FirstChild->NextSibling->FirstChild;
  second->CellAt(2)->IncludeState(parstate::HorzMerged);
  second->CellAt(3)->IncludeState(parstate::HorzMerged);
  // Building the grid also changes the paragraphs: it takes the stray mark off the first cell,
  // which then counts as the start of the range.
  TQZRowColArray grid(table);
  EXPECT_FALSE(first->HasState(parstate::HorzMerged));
  EXPECT_EQ(grid.GetFlags(0, 0), kGridMergeStart);
  EXPECT_EQ(grid.GetFlags(0, 1), kGridMergeContinued | kGridMergeEnd);
  EXPECT_EQ(grid.GetFlags(0, 2), 0);
  // A start is recognised by the cell after it, as the second cell of this row carries no merge
  // mark itself. The last continued cell also gets the end flag, while the one in the middle does
  // not.
  EXPECT_EQ(grid.GetFlags(1, 1), kGridMergeStart);
  EXPECT_EQ(grid.GetFlags(1, 2), kGridMergeContinued);
  EXPECT_EQ(grid.GetFlags(1, 3), kGridMergeContinued | kGridMergeEnd);
  EXPECT_EQ(grid.GridCount, 9);
  EXPECT_TRUE(grid.EqualCols);
  EXPECT_EQ(grid.GetCell(1, 3), second->CellAt(3));
  EXPECT_EQ(grid.GetCell(2, 0), nullptr);
  // Writing outside the grid is ignored, and reading there gives 0 or, for cells, null.
  grid.SetMaxEdge(5, 5, 7);
  EXPECT_EQ(grid.GetMaxEdge(5, 5), 0);
  try {
    TQZRowColArray bad(first);
    FAIL();
  } catch (const pw::Exception& e) {
    EXPECT_EQ(e.Message(), "TQZRowColArray can only be used with tables.");
  }
}

TEST_F(TableWidthsTest, FitColumnWidthsScalesOrFillsTheLastCell) {
  struct Case {
    std::vector<int> widths;
    // With scale, widths adding up to 5000 are stretched by 6000 / 5000, so 1000 becomes 1200.
    // Without it the first columns stay and the last one takes the missing 1000.
    bool scale;
    // Percentages are in hundredths of a percent of the widths' sum: 1000 of 5000 gives 2000. The
    // absolute widths then read as 0.
    bool toPercent;
    std::vector<int> colWidth;
    std::vector<int> percent;
    // What the columns exceed the table width by: 4000 + 3000 + 1000 is 2000 more than 6000, and
    // the widths stay as they are.
    int overflow;
  } cases[] = {
      {{1000, 2000, 2000}, true, false, {1200, 2400, 2400}, {0, 0, 0}, 0},
      {{1000, 2000, 2000}, false, false, {1000, 2000, 3000}, {0, 0, 0}, 0},
      {{4000, 3000, 1000}, false, false, {4000, 3000, 1000}, {0, 0, 0}, 2000},
      {{1000, 2000, 2000}, false, true, {0, 0, 0}, {2000, 4000, 4000}, 0},
  };
  for (const Case& c : cases) {
    TParagraph* table = Table(1, 3);
    table->SetAttr(attr::BoxWidth, 6000);
    TParagraph* cell = table->FirstCell();
    for (int w : c.widths) {
      cell->SetAttr(attr::COLWIDTH, w);
      cell = cell->NextSibling;
    }
    EXPECT_EQ(table->FitColumnWidths(c.scale, 0, c.toPercent), c.overflow);
    cell = table->FirstCell();
    for (std::size_t k = 0; k < 3; ++k, cell = cell->NextSibling) {
      EXPECT_EQ(cell->GetAttrDef(attr::COLWIDTH, 0), c.colWidth[k]) << k;
      EXPECT_EQ(cell->GetAttrDef(attr::COLWIDTH_PC, 0), c.percent[k]) << k;
    }
    // This table was not hooked into the body, so the loop frees it itself.
    delete table;
  }
}

TEST_F(TableWidthsTest, TooWideTableGivesOverflowInProportionToMinimums) {
  // Preferred widths are the measured maximum plus 150 for the cell's extra.
  TParagraph* table = Measured({{4000, 1000}, {4000, 1000}, {4000, 1000}});
  // Three columns of 4150 need 12450, which is 6450 too much. With equal minimums each gives up
  // 2150 and keeps 2000.
  EXPECT_EQ(Layout(table, 6000, true), 6000);
  EXPECT_EQ(Widths(table), (std::vector<int>{2000, 2000, 2000}));
  EXPECT_FALSE(table->HasState(parstate::FixedWidths));
}

TEST_F(TableWidthsTest, LastColumnTakesTheRestOnlyWhenItCan) {
  TParagraph* table = Measured({{600, 100}, {2000, 2000}});  // preferred 750 and 2150
  // The columns need 2900, so 900 is missing. The last column alone pays for it, 2150 - 900 =
  // 1250, even though this is below its measured minimum.
  Layout(table, 2000, true);
  EXPECT_EQ(Widths(table), (std::vector<int>{750, 1250}));
  // Each layout starts again from the measured widths, not from the last result: the second column
  // is back at 2150, and the table stays wider than the room.
  Layout(table, 500, true);  // 2400 over: more than the last column has
  EXPECT_EQ(Widths(table), (std::vector<int>{750, 2150}));
  // An even split of 1 over two columns gives 0 each, and the last column takes the remainder.
  Layout(table, 1, true);  // less room than columns
  EXPECT_EQ(Widths(table), (std::vector<int>{0, 1}));
}

TEST_F(TableWidthsTest, RoomLeftGoesToFixedColumnsTooNarrowForTheirContent) {
  TParagraph* table = Measured({{2000, 2000}, {1000, 500}});
  table->FirstCell()->SetAttr(attr::COLWIDTH, 1000);
  // The fixed column starts at 1000 + 150, less than its content needs, and the other takes its
  // preferred 1150. The 2700 left over all go to the fixed one: 1150 + 2700 = 3850.
  EXPECT_EQ(Layout(table, 5000, true), 5000);
  EXPECT_EQ(Widths(table), (std::vector<int>{3850, 1150}));
}

TEST_F(TableWidthsTest, AllFixedColumnsNarrowTheTable) {
  TParagraph* table = Measured({{100, 100}, {100, 100}});
  table->FirstCell()->SetAttr(attr::COLWIDTH, 1000);
  table->FirstCell()->NextSibling->SetAttr(attr::COLWIDTH, 2000);
  // The 150 for the cell's extra is added to fixed widths as well: 1150 + 2150 = 3300. Nothing is
  // stretched to 9000; the sum is written to the table's BoxWidth instead.
  EXPECT_EQ(Layout(table, 9000, true), 3300);
  EXPECT_TRUE(table->HasState(parstate::FixedWidths));
  EXPECT_EQ(table->GetAttrDef(attr::BoxWidth, 0), 3300);
}

TEST_F(TableWidthsTest, UnfixedNarrowTableTakesColumnMinimums) {
  TParagraph* table = Measured({{3000, 400}, {3000, 600}});
  // Without a fixed table width the minimums count, 400 + 150 and 600 + 150, although the
  // preferred widths would fit into 9000 too.
  EXPECT_EQ(Layout(table, 9000, false), 1300);
  EXPECT_EQ(Widths(table), (std::vector<int>{550, 750}));
}

TEST_F(TableWidthsTest, PercentWidthsShareTheRoom) {
  TParagraph* table = Measured({{100, 100}, {100, 100}});
  // 2500 stands for 25 percent, here 1000 of 4000. Unlike an absolute COLWIDTH, the share gets no
  // extra 150 on top.
  table->FirstCell()->SetAttr(attr::COLWIDTH_PC, 2500);
  table->FirstCell()->NextSibling->SetAttr(attr::COLWIDTH_PC, 7500);
  EXPECT_EQ(Layout(table, 4000, true), 4000);
  // Every cell is fixed, so each keeps the share it was laid out with.
  EXPECT_EQ(Widths(table), (std::vector<int>{1000, 3000}));
  EXPECT_TRUE(table->HasState(parstate::FixedWidths));

}

TEST_F(TableWidthsTest, StoreCellWidthsWritesLayoutWidthsAndKeepsNearValues) {
  TParagraph* table = Table(3, 2);
  body.FirstPar = table;
  TParagraph* row0 = table->FirstChild;
  TParagraph* row1 = row0->NextSibling;
  TParagraph* row2 = row1->NextSibling;
  row0->FirstChild->LayoutWidth = 1000;
  row0->FirstChild->NextSibling->LayoutWidth = 2000;
  row1->FirstChild->LayoutWidth = 1500;
  // A percentage width is replaced by the absolute layout width, so the two kinds do not stay side
  // by side on the cell.
  row1->FirstChild->NextSibling->SetAttr(attr::COLWIDTH_PC, 5000);
  row1->FirstChild->NextSibling->LayoutWidth = 1490;
  row2->IncludeState(parstate::MergeStart);  // copies row 0
  table->SetAttr(attr::BoxWidth_PC, 9000);
  // Row 0 adds up to 3000 and row 1 to 2990; the table gets 3000 as its BoxWidth, and its
  // percentage width goes.
  EXPECT_EQ(table->StoreCellWidths(0), 3000);
  EXPECT_EQ(row0->FirstChild->GetAttrDef(attr::COLWIDTH, 0), 1000);
  EXPECT_EQ(row1->FirstChild->NextSibling->GetAttrDef(attr::COLWIDTH, 0), 1490);
  EXPECT_FALSE(row1->FirstChild->NextSibling->HasAttr(attr::COLWIDTH_PC));
  EXPECT_EQ(row2->FirstChild->NextSibling->GetAttrDef(attr::COLWIDTH, 0), 2000);
  EXPECT_EQ(table->GetAttrDef(attr::BoxWidth, 0), 3000);
  EXPECT_FALSE(table->HasAttr(attr::BoxWidth_PC));

  // Without a grid, a row whose cells all have widths is left alone and near widths are kept.
  row0->FirstChild->LayoutWidth = 1010;
  // 0 says that nothing was stored: both cells already have a COLWIDTH, so the layout width of
  // 1010 is not looked at.
  EXPECT_EQ(row0->StoreCellWidths(0), 0);
  row0->FirstChild->DelAttr(attr::COLWIDTH);
  row0->FirstChild->SetAttr(attr::COLWIDTH, 1012);
  // Asked directly, the cell compares 1012 with the layout width 1010 and keeps its own value, as
  // the two are only 2 apart.
  EXPECT_EQ(row0->FirstChild->StoreCellWidths(0), 1012);
  // A grid snaps: 1012 on a grid of 100 becomes 1000.
  EXPECT_EQ(row0->FirstChild->StoreCellWidths(100), 1000);
  EXPECT_EQ(row0->FirstChild->GetAttrDef(attr::COLWIDTH, 0), 1000);
  // The table keeps a BoxWidth within 20 twips.
  table->SetAttr(attr::BoxWidth, 3015);
  EXPECT_EQ(table->StoreCellWidths(0), 3015);
  EXPECT_EQ(table->GetAttrDef(attr::BoxWidth, 0), 3015);
}

}  // namespace
}  // namespace qz::testing
