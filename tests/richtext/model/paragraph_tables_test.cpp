// Building tables row by row, merging cells and splitting them again.
#include <gtest/gtest.h>

#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/table_row_style.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz::testing {
namespace {

class ParagraphTablesTest : public ParagraphTreeTest {
 protected:
  // The cell of a one-cell table that is the body's only paragraph.
  TParagraph* LoneCell() {
    // This replaces the block's first paragraph outright, so it belongs at the start of a test.
    // The cell's text is "r0c0", which the split tests cut at position 2.
    body.FirstPar = Table(1, 1);
    return body.FirstPar->FirstCell();
  }
};

TEST_F(ParagraphTablesTest, EndRowRescalesPercentagesToTheWholeRow) {
  TParagraph* before = Top(u"before");
  TParagraph* table = TParagraph::CreateTable(before);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(before->NextSibling, table);
  // BeginRow hands out a row style that collects the cells; AddCell adds to it, and EndRow
  // finishes the row and returns it.
  TQZTableRowStyle* style = table->BeginRow(nullptr, true);
  // Each cell gets 2000, together 6000. EndRow scales to 10000: 2000 * 10000 / 6000 is 3333 for
  // each, and the 1 left over goes to the last cell as 3334.
  style->SetAttr(attr::COLWIDTH_PC, 2000);
  TParagraph* cells[3];
  for (TParagraph*& cell : cells) cell = style->AddCell();
  cells[1]->SetAttr(attr::COLWIDTH, 1440);
  // With the fixed width deleted again, the cell takes part in the scaling like its neighbours.
  cells[1]->DelAttr(attr::COLWIDTH);
  TParagraph* row = TParagraph::EndRow(style);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(cells[0]->GetAttrDef(attr::COLWIDTH_PC, 0), 3333);
  EXPECT_EQ(cells[1]->GetAttrDef(attr::COLWIDTH_PC, 0), 3333);
  EXPECT_EQ(cells[2]->GetAttrDef(attr::COLWIDTH_PC, 0), 3334);
  EXPECT_TRUE(cells[2]->IsCell());
  EXPECT_EQ(table->ColCount(), 3);
  EXPECT_EQ(cells[0]->RowCount(), 1);
  EXPECT_EQ(table->CellAt(2), cells[2]);
  EXPECT_EQ(cells[2]->CellIndex(), 2);
  EXPECT_EQ(TParagraph::EndRow(nullptr), nullptr);
}

TEST_F(ParagraphTablesTest, CreateTableRefusesRowsAndNestsInCells) {
  // Three kinds of anchor, three answers: null throws, a row gives null and leaves the tree as it
  // was, and a cell takes the new table as its child.
  EXPECT_THROW(TParagraph::CreateTable(nullptr), EQZParagraphError);
  TParagraph* table = Table(1, 2);
  body.FirstPar = table;
  const std::string order = Order();
  EXPECT_EQ(TParagraph::CreateTable(table->FirstChild), nullptr);
  EXPECT_EQ(Order(), order);
  TParagraph* cell = table->FirstCell();
  TParagraph* nested = TParagraph::CreateTable(cell);
  EXPECT_EQ(cell->FirstChild, nested);
  // Rows can be begun on a table only; a cell throws, even with a table inside it.
  EXPECT_THROW(cell->BeginRow(nullptr, true), EQZParagraphError);
}

TEST_F(ParagraphTablesTest, MergeCellRightAddsWidthsAndCounts) {
  TParagraph* table = Table(1, 3);
  body.FirstPar = table;
  TParagraph* first = table->FirstCell();
  TParagraph* second = first->NextSibling;
  // An emptied neighbour leaves nothing behind in the merged cell, so this first merge shows the
  // widths alone: 2000 + 3000 = 5000.
  second->ClearText(true);
  first->SetAttr(attr::COLWIDTH, 2000);
  second->SetAttr(attr::COLWIDTH, 3000);
  first->MergeCellRight(false);
  EXPECT_EQ(first->GetAttrDef(attr::COLWIDTH, 0), 5000);
  // Attribute 215 goes up by one with each cell taken in: 1 here, 2 after the next merge. The
  // column count falls from 3 to 2 to 1, since an unmarked merge takes the neighbour out of the
  // row.
  EXPECT_EQ(first->GetAttrDef(215, 0), 1);
  EXPECT_EQ(table->ColCount(), 2);
  // A cell with text lives on inside the merged cell.
  first->SetAttr(attr::COLWIDTH_PC, 0);
  first->MergeCellRight(false);
  EXPECT_EQ(first->GetAttrDef(215, 0), 2);
  EXPECT_EQ(table->ColCount(), 1);
  ASSERT_NE(first->FirstChild, nullptr);
  EXPECT_EQ(Utf8(first->FirstChild), "r0c2");
  EXPECT_FALSE(first->FirstChild->IsCell());
}

TEST_F(ParagraphTablesTest, MergeIntoAnEmptyCommandParagraphMovesTheText) {
  TParagraph* table = Table(1, 2);
  body.FirstPar = table;
  TParagraph* first = table->FirstCell();
  // With no text of its own the first cell takes over "r0c1" directly and needs no child
  // paragraph. The measured widths add up to 40 + 60 = 100.
  first->ClearText(true);
  first->Width = 40;
  first->NextSibling->Width = 60;
  first->MergeCellRight(false);
  EXPECT_EQ(Utf8(first), "r0c1");
  EXPECT_EQ(first->FirstChild, nullptr);
  EXPECT_EQ(table->ColCount(), 1);
  EXPECT_EQ(first->Width, 100);
}

TEST_F(ParagraphTablesTest, MergeAppendsTheNextCellsChildrenWithTheSummedWidth) {
  struct Case {
    bool commandEmpty;
    std::string firstText;  // the merged cell's text afterwards
    std::string children;   // the merged cell's children afterwards
  };
  // An empty first cell takes the neighbour's text, so only "inner" becomes a child. Otherwise the
  // neighbour itself becomes the first child, and its own child is placed after it at the same
  // level, not below it.
  for (const Case& c : {Case{true, "r0c1", "inner"}, Case{false, "r0c0", "r0c1 inner"}}) {
    SCOPED_TRACE(c.commandEmpty);
    TParagraph* table = Table(1, 2);
    // The block is empty only in the first round; the second round puts its table after the first
    // one.
    if (TParagraph* last = body.GetLastPar())
      last->InsertAfter(table);
    else
      body.FirstPar = table;
    TParagraph* first = table->FirstCell();
    TParagraph* second = first->NextSibling;
    if (c.commandEmpty) first->ClearText(true);
    TParagraph* inner = Child(second, u"inner");
    first->Width = 40;
    second->Width = 60;
    // The width attribute is set and the Changed bit cleared so that both effects of turning the
    // cell into an ordinary paragraph can be seen: the width goes and the bit comes back.
    second->SetAttr(attr::COLWIDTH, 900);
    second->ExcludeState(parstate::Changed);
    first->MergeCellRight(false);
    EXPECT_EQ(Utf8(first), c.firstText);
    std::string children;
    for (TParagraph* child = first->FirstChild; child != nullptr; child = child->NextSibling) {
      children += (children.empty() ? "" : " ") + Utf8(child);
      EXPECT_EQ(child->Parent, first);
      EXPECT_EQ(child->Width, 100);
      EXPECT_FALSE(child->IsCell());
    }
    EXPECT_EQ(children, c.children);
    EXPECT_EQ(inner->Parent, first);
    EXPECT_EQ(table->ColCount(), 1);
    if (!c.commandEmpty) {
      // The very same paragraph object is moved here, not a copy of it.
      EXPECT_EQ(first->FirstChild, second);
      EXPECT_TRUE(second->HasState(parstate::Changed));
      EXPECT_FALSE(second->HasAttr(attr::COLWIDTH));
    }
  }
}

TEST_F(ParagraphTablesTest, MarkedMergeMovesTheNextCellsContents) {
  TParagraph* table = Table(1, 3);
  body.FirstPar = table;
  TParagraph* first = table->FirstCell();
  TParagraph* second = first->NextSibling;
  TParagraph* third = second->NextSibling;
  Child(second, u"inner");
  FakeEngine engine;
  // With undo switched on in the engine, the merge takes one snapshot, and of the whole row,
  // because more than one of its cells changes.
  engine.EditOptions = qzActivateUndo;
  cursor.Engine = &engine;
  // The command's paragraph has text: the next cell's text follows as a child copy.
  first->MergeCellRight(true);
  ASSERT_EQ(document.Snapshots.size(), 1u);
  EXPECT_EQ(document.Snapshots[0].Item, first->Parent);
  EXPECT_EQ(document.Snapshots[0].Kind, qzUndoRow);
  // A marked merge keeps the neighbour in the row, emptied and flagged HorzMerged, while the first
  // cell is flagged MergeStart.
  EXPECT_TRUE(second->IsEmpty());
  EXPECT_TRUE(second->HasState(parstate::HorzMerged));
  EXPECT_TRUE(first->HasState(parstate::MergeStart));
  EXPECT_EQ(Utf8(first), "r0c0");
  ASSERT_NE(first->FirstChild, nullptr);
  EXPECT_EQ(Utf8(first->FirstChild), "r0c1");
  EXPECT_FALSE(first->FirstChild->IsCell());
  ASSERT_NE(first->FirstChild->NextSibling, nullptr);
  EXPECT_EQ(Utf8(first->FirstChild->NextSibling), "inner");
  // An empty command paragraph takes the text itself.
  cursor.Engine = nullptr;
  // The second cell was emptied by the merge before, so it receives "r0c2" as its own text.
  // Without an engine no further snapshot is taken, and the count stays at 1.
  second->MergeCellRight(true);
  EXPECT_EQ(document.Snapshots.size(), 1u);
  EXPECT_EQ(Utf8(second), "r0c2");
  EXPECT_TRUE(third->IsEmpty());
}

TEST_F(ParagraphTablesTest, MergingASelectedCellMovesTheCursorsCellReference) {
  TParagraph* table = Table(1, 2);
  body.FirstPar = table;
  TParagraph* first = table->FirstCell();
  TParagraph* second = first->NextSibling;
  second->ClearText(true);
  // The cell about to leave the row is both selected and referred to by the cursor. Both have to
  // pass to the surviving cell, or the cursor would keep pointing at a cell the row no longer has.
  second->IncludeState(parstate::CellSelected);
  cursor.CellRef = second;
  first->MergeCellRight(false);
  EXPECT_EQ(cursor.CellRef, first);
  EXPECT_TRUE(first->HasState(parstate::CellSelected));
}

TEST_F(ParagraphTablesTest, SplitCellHalvesAnUnmergedCellAndMovesTheTail) {
  TParagraph* cell = LoneCell();
  // Odd sizes show where the remainder goes: 3001 becomes 1500 on the left and 1501 on the right,
  // and the pixel widths still add up to 101.
  cell->SetAttr(attr::COLWIDTH, 3001);
  cell->Width = 101;
  // With option 1 an unmerged cell is refused, and null comes back.
  EXPECT_EQ(cell->SplitCell(2, 1), nullptr);
  TParagraph* right = cell->SplitCell(2, 0);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(cell->NextSibling, right);
  EXPECT_EQ(Utf8(cell), "r0");
  EXPECT_EQ(Utf8(right), "c0");
  EXPECT_EQ(cell->GetAttrDef(attr::COLWIDTH, 0), 1500);
  EXPECT_EQ(right->GetAttrDef(attr::COLWIDTH, 0), 1501);
  EXPECT_EQ(cell->Width + right->Width, 101);
  EXPECT_TRUE(right->IsCell());
}

TEST_F(ParagraphTablesTest, SplitCellCarriesSelectionAndSavedPositions) {
  TParagraph* cell = LoneCell();
  cell->IncludeState(parstate::CellSelected);
  cell->IncludeState(parstate::SavedPos);
  cursor.CellRef = cell;
  cursor.SelectedCellCount = 1;
  // The cut is at 2: position 1 stays in the old cell, and position 3 becomes 3 - 2 = 1 in the new
  // one, which therefore gets the SavedPos bit as well.
  cursor.SavedPositions = {{cell, 1}, {cell, 3}};
  TParagraph* right = cell->SplitCell(2, 0);
  ASSERT_NE(right, nullptr);
  EXPECT_TRUE(right->HasState(parstate::Selected));
  EXPECT_TRUE(right->HasState(parstate::CellSelected));
  // Both halves of a selected cell are selected, so the count rises from 1 to 2, and the cursor's
  // cell reference moves to the right half.
  EXPECT_EQ(cursor.SelectedCellCount, 2);
  EXPECT_EQ(cursor.CellRef, right);
  EXPECT_EQ(cursor.SavedPositions[0].Par, cell);
  EXPECT_EQ(cursor.SavedPositions[0].Pos, 1);
  EXPECT_EQ(cursor.SavedPositions[1].Par, right);
  EXPECT_EQ(cursor.SavedPositions[1].Pos, 1);
  EXPECT_TRUE(right->HasState(parstate::SavedPos));
}

TEST_F(ParagraphTablesTest, SplitCellCanPutAnEmptyCellBefore) {
  TParagraph* cell = LoneCell();
  cell->SetAttr(attr::COLWIDTH, 3000);
  // Option 4 works on unmerged cells even with option 1.
  TParagraph* before = cell->SplitCell(2, 4 | 1);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->NextSibling, cell);
  EXPECT_TRUE(before->IsCell());
  // The new cell stands in front but receives the text from position 2 on, while the old one keeps
  // "r0" and its full width of 3000.
  EXPECT_EQ(Utf8(before), "c0");
  EXPECT_EQ(Utf8(cell), "r0");
  EXPECT_EQ(cell->GetAttrDef(attr::COLWIDTH, 0), 3000);
  EXPECT_EQ(body.FirstPar->ColCount(), 2);
}

TEST_F(ParagraphTablesTest, SplitCellSharesAMarkedMergeAgain) {
  TParagraph* table = Table(1, 4);
  body.FirstPar = table;
  TParagraph* start = table->FirstCell();
  start->SetAttr(attr::COLWIDTH, 1000);
  start->IncludeState(parstate::MergeStart);
  // The merge is built by hand: four cells of 1000 each, the first the start and the three after
  // it merged into it.
  for (TParagraph* p = start->NextSibling; p != nullptr; p = p->NextSibling) {
    p->SetAttr(attr::COLWIDTH, 1000);
    p->IncludeState(parstate::HorzMerged);
  }
  TParagraph* receiver = start->SplitCell(1, 0);
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver, start->CellAt(2));  // position 4 div 2 + 1 of the range
  EXPECT_EQ(start->GetAttrDef(attr::COLWIDTH, 0), 1000);
  EXPECT_TRUE(start->CellAt(1)->HasState(parstate::HorzMerged));
  EXPECT_FALSE(receiver->HasState(parstate::HorzMerged));
  // The cell behind the receiver remains marked as merged.
  EXPECT_TRUE(start->CellAt(3)->HasState(parstate::HorzMerged));
  EXPECT_FALSE(start->HasState(parstate::MergeStart));
  // The start cell is cut at 1, and its tail "0c0" is appended to the receiver's own "r0c2".
  EXPECT_EQ(Utf8(receiver), "r0c20c0");
}

}  // namespace
}  // namespace qz::testing
