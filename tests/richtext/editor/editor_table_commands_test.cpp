// Table editing at the caret: rows inserted and deleted (bottom borders moved, the table going
// with its only row), columns deleted and inserted, cells split and combined, and the border
// templates on a 3 x 3 block.
#include <gtest/gtest.h>

#include <string>

#include "richtext/document/data_collection.h"
#include "richtext/document/document_undo.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/editor/rich_text_fixture.h"

namespace qz::editor::testing {
namespace {

// Runs table commands through rich on small tables and checks the paragraph tree, the cell
// attributes and the caret afterwards. Each test starts with LoadTable, whose cells have distinct
// texts, so that a cell found at a new index shows where it came from. The commands find their
// target through the caret or the cell selection, so CaretTo or SelectCells has to come before the
// call; otherwise the caret is still in the first cell. In the border checks flag 1 is left, 2
// top, 4 right and 8 bottom.
class TableCommandsTest : public RichTextTest {
 protected:
  // "before", then a table of the size whose cells read "r<row>c<column>", the caret in its
  // first cell.
  TParagraph* LoadTable(int columns, int rows) {
    // The paragraph in front gives the caret a place to go when the table is deleted, and its
    // NextSibling is then null.
    LoadText("before", 6);
    TParagraph* table = MakeTable(columns, rows);
    // The fatal ASSERT macros need a void function, so a failed MakeTable is handed on as null for
    // the test to assert on.
    if (table == nullptr) return nullptr;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        const std::string text = "r" + std::to_string(r) + "c" + std::to_string(c);
        Cell(table, r, c)->SetPlainText(std::u16string(text.begin(), text.end()));
        // Zeroed flags keep the border checks independent of what MakeTable sets.
        Cell(table, r, c)->SetAttr(attr::BorderFlags, 0);
      }
    return table;
  }
  // Stops at CharCount rather than at the end of Text, and narrows each UTF-16 unit to a char,
  // which is enough for the ASCII texts used here.
  static std::string Text(const TParagraph* par) { return std::string(par->Text.begin(), par->Text.begin() + par->CharCount); }
  void CaretTo(TParagraph* par) { Cursor().PlaceCaret(par, 0); }
};

TEST_F(TableCommandsTest, InsertingARowAboveCopiesTheRowWithoutText) {
  TParagraph* table = LoadTable(2, 2);
  ASSERT_NE(table, nullptr);
  CaretTo(Cell(table, 1, 0));
  ASSERT_TRUE(rich->InsertRowAbove());
  ASSERT_EQ(table->RowCount(), 3);
  // Index 1 now holds the new row; the old row 1 has moved down to index 2 with its texts.
  EXPECT_EQ(Text(Cell(table, 1, 0)), "");
  EXPECT_EQ(Text(Cell(table, 2, 0)), "r1c0");
  EXPECT_EQ(Cursor().ActivePar, Cell(table, 1, 0));
  EXPECT_EQ(Cursor().CaretPos, 0);
  LoadText("plain");
  EXPECT_FALSE(rich->InsertRowAbove()) << "outside a table";
}

TEST_F(TableCommandsTest, DeletingTheLastRowMovesItsBottomBorders) {
  TParagraph* table = LoadTable(2, 3);
  ASSERT_NE(table, nullptr);
  // Only the last row has the bottom flag, so finding it on row 1 later proves that the deletion
  // moved it there.
  for (int c = 0; c < 2; ++c) Cell(table, 2, c)->SetAttr(attr::BorderFlags, 8);
  CaretTo(Cell(table, 2, 1));
  ASSERT_TRUE(rich->DeleteRow());
  ASSERT_EQ(table->RowCount(), 2);
  EXPECT_EQ(Flags(Cell(table, 1, 0)) & 8, 8);
  EXPECT_EQ(Flags(Cell(table, 1, 1)) & 8, 8);
  EXPECT_EQ(Cursor().ActivePar, Cell(table, 1, 0)) << "the caret goes to the row before";

  // This time a row follows the deleted one: it moves up to index 0, so the same index names a
  // different row afterwards.
  CaretTo(Cell(table, 0, 0));
  ASSERT_TRUE(rich->DeleteRow());
  EXPECT_EQ(Text(Cell(table, 0, 0)), "r1c0");
  EXPECT_EQ(Cursor().ActivePar, Cell(table, 0, 0)) << "the caret goes to the next row";
}

TEST_F(TableCommandsTest, DeletingTheOnlyRowDeletesTheTable) {
  TParagraph* table = LoadTable(2, 1);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(rich->DeleteRow());
  EXPECT_EQ(rich->GetFirstParagraph()->NextSibling, nullptr) << "the table is gone";
  EXPECT_EQ(Cursor().ActivePar, rich->GetFirstParagraph());
  EXPECT_EQ(Cursor().CaretPos, 6) << "at the end of the paragraph before the table";
}

TEST_F(TableCommandsTest, DeletingColumns) {
  TParagraph* table = LoadTable(3, 2);
  ASSERT_NE(table, nullptr);
  CaretTo(Cell(table, 0, 1));
  ASSERT_TRUE(rich->DeleteColumn());
  EXPECT_EQ(Text(Cell(table, 0, 1)), "r0c2");
  EXPECT_EQ(Text(Cell(table, 1, 1)), "r1c2");
  EXPECT_EQ(table->RowAt(0)->ChildCount(), 2);
  EXPECT_EQ(table->RowAt(1)->ChildCount(), 2);
  // The cells left (3333 and 3334 of 10000) share the whole width as they shared what was left.
  const auto percent = [&](int row, int column) { return Cell(table, row, column)->GetAttrDef(attr::COLWIDTH_PC, 0); };
  // Of the 6667 left, 3333 scales to 4999.25 and 3334 to 5000.75, which gives 4999 and 5001 and
  // still adds up to 10000.
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(percent(r, 0), 4999) << "row " << r;
    EXPECT_EQ(percent(r, 1), 5001) << "row " << r;
  }

  // Uneven shares keep their proportion; a cell of a fixed width keeps its width.
  table = LoadTable(4, 1);
  ASSERT_NE(table, nullptr);
  // Deleting the third cell leaves 1000 and 3000 of 4000, which scale to 2500 and 7500. The fourth
  // cell has no percentage and stays out of that sum.
  Cell(table, 0, 0)->SetAttr(attr::COLWIDTH_PC, 1000);
  Cell(table, 0, 1)->SetAttr(attr::COLWIDTH_PC, 3000);
  Cell(table, 0, 2)->SetAttr(attr::COLWIDTH_PC, 3000);
  Cell(table, 0, 3)->DelAttr(attr::COLWIDTH_PC);
  Cell(table, 0, 3)->SetAttr(attr::COLWIDTH, 1440);
  CaretTo(Cell(table, 0, 2));
  ASSERT_TRUE(rich->DeleteColumn());
  // The lambda captures table by reference, so it reads the newly loaded table here.
  EXPECT_EQ(percent(0, 0), 2500);
  EXPECT_EQ(percent(0, 1), 7500);
  EXPECT_EQ(Cell(table, 0, 2)->GetAttrDef(attr::COLWIDTH, 0), 1440);
  EXPECT_FALSE(Cell(table, 0, 2)->HasAttr(attr::COLWIDTH_PC));

  table = LoadTable(1, 2);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(rich->DeleteColumn());
  EXPECT_EQ(rich->GetFirstParagraph()->NextSibling, nullptr) << "the emptied rows and the table go";
  EXPECT_EQ(Cursor().ActivePar, rich->GetFirstParagraph());
}

TEST_F(TableCommandsTest, SplittingAndCombiningCells) {
  TParagraph* table = LoadTable(3, 1);
  ASSERT_NE(table, nullptr);
  SelectCells(table, 0, 0, 0, 2);
  ASSERT_TRUE(rich->CombineCells());
  TParagraph* first = Cell(table, 0, 0);
  // The middle cell joins the right one first, then the left cell takes the result.
  std::string joined;
  // The combined cell keeps its own text and holds the other texts as child paragraphs, so the
  // walk takes the cell and its direct children and stops at the first paragraph outside.
  for (TParagraph* p = first; p != nullptr && (p == first || p->Parent == first); p = p->NextPar())
    joined += Text(p) + "|";
  EXPECT_EQ(joined, "r0c0|r0c1|r0c2|");

  table = LoadTable(2, 1);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(rich->SplitCells(false));
  EXPECT_EQ(table->RowAt(0)->ChildCount(), 3) << "the caret cell was split";
  EXPECT_TRUE(rich->InsertColumn());
  EXPECT_EQ(table->RowAt(0)->ChildCount(), 4);
}

TEST_F(TableCommandsTest, OuterAndInnerBordersOnAThreeByThreeSelection) {
  TParagraph* table = LoadTable(3, 3);
  ASSERT_NE(table, nullptr);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) Cell(table, r, c)->SetAttr(attr::BorderFlags, 15);
  SelectCells(table, 0, 0, 2, 2);
  // All flags are set beforehand to show that the command also clears: the middle cell goes from
  // 15 to 3, while the bottom right cell keeps 15.
  rich->SetOuterBorders(true, -1, 0);
  // Right and bottom go inside the box; each cell keeps its own top and left there.
  const int expectedOuter[3][3] = {{1 | 2, 1 | 2, 1 | 2 | 4}, {1 | 2, 1 | 2, 1 | 2 | 4}, {1 | 2 | 8, 1 | 2 | 8, 15}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Flags(Cell(table, r, c)), expectedOuter[r][c]) << r << "/" << c;

  // Starting from 0 shows just the flags that the inner borders add.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) Cell(table, r, c)->SetAttr(attr::BorderFlags, 0);
  rich->SetInnerBorders(true, -1, 0);
  // A line between two cells is stored once, as the left of the right cell or the top of the lower
  // one. The top left cell therefore gets 0 and the middle cell 3.
  const int expectedInner[3][3] = {{0, 1, 1}, {2, 2 | 1, 2 | 1}, {2, 2 | 1, 2 | 1}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Flags(Cell(table, r, c)), expectedInner[r][c]) << r << "/" << c;
}

TEST_F(TableCommandsTest, BorderTemplatesOnTheCaretsTableAndOnAPlainParagraph) {
  TParagraph* table = LoadTable(2, 2);
  ASSERT_NE(table, nullptr);
  TQZTextStyle inner(nullptr), outer(nullptr);
  outer.SetAttr(attr::BorderFlags, 15);
  for (int id = attr::BorderWidthL; id <= attr::BorderWidthB; ++id) outer.SetAttr(id, 30);
  inner.SetAttr(attr::BorderFlags, 3);
  // The inner template has no right width, so the 10 expected below as a right width can only come
  // from this left one.
  inner.SetAttr(attr::BorderWidthL, 10);
  rich->ApplyBorderTemplates(inner, outer, 5, 0x1 | 0x4);
  // The right width of this cell is set to 10 although flag 4 is not: the line to its neighbour is
  // flagged as the neighbour's left.
  EXPECT_EQ(Flags(Cell(table, 0, 0)), 1 | 2);
  EXPECT_EQ(Flags(Cell(table, 0, 1)), 1 | 2 | 4);
  EXPECT_EQ(Flags(Cell(table, 1, 1)), 1 | 2 | 4 | 8);
  EXPECT_EQ(Cell(table, 0, 0)->GetAttrDef(attr::BorderWidthL, 0), 30) << "the box's left edge";
  EXPECT_EQ(Cell(table, 0, 1)->GetAttrDef(attr::BorderWidthL, 0), 10) << "a line inside the box";
  EXPECT_EQ(Cell(table, 0, 1)->GetAttrDef(attr::BorderWidthR, 0), 30);
  EXPECT_EQ(Cell(table, 0, 0)->GetAttrDef(attr::BorderWidthR, 0), 10) << "inner right takes the inner left";

  LoadText("plain", 2);
  rich->SetOuterBorders(true, -1, 0);
  EXPECT_FALSE(Par(0)->HasAttr(attr::BorderFlags)) << "no table part: nothing changes";
}

TEST_F(TableCommandsTest, UndoBringsADeletedRowBack) {
  TParagraph* table = LoadTable(2, 2);
  ASSERT_NE(table, nullptr);
  doc::TQZDocumentUndo undo(rich->GetRTFData());
  // The recorder is attached after the table is loaded, so that the row deletion is the step that
  // Undo takes back.
  rich->GetRTFData()->UndoRecorder = &undo;
  CaretTo(Cell(table, 1, 0));
  ASSERT_TRUE(rich->DeleteRow());
  // The result is kept and asserted after the recorder is detached, because a failing ASSERT
  // returns at once and would leave the document pointing at the local undo object.
  const bool undone = rich->Undo();
  rich->GetRTFData()->UndoRecorder = nullptr;
  ASSERT_TRUE(undone);
  // The table is looked up again from the document, since undo can put copies in place of the
  // paragraphs that the old pointer knew.
  TParagraph* restored = rich->GetFirstParagraph()->NextSibling;
  ASSERT_NE(restored, nullptr);
  ASSERT_TRUE(restored->IsTable());
  EXPECT_EQ(restored->RowCount(), 2);
  EXPECT_EQ(Text(restored->RowAt(1)->CellAt(0)), "r1c0");
}

}  // namespace
}  // namespace qz::editor::testing
