// Table borders under the mouse, driven with synthetic mouse messages on a 2x2 table: hovering
// arms a border and shows its cursor, dragging an inner column border changes both cells'
// widths (never below 180 twips) for the whole column and is undone in one step, a row border
// sets a minimum or (with Ctrl) an exact row height, and short, read-only or unarmed drags
// change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/input_simulator.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/formatting/table_layout.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

constexpr int kPastGuideHoldMs = 500;

class EditorTableResizeTest : public EditorTest {
 protected:
  void SetUp() override {
    clock.Advance(10000);
    form->SetBounds(0, 0, 1000, 600);
    editor = new CountingEditor(form.get());
    editor->SetBounds(0, 0, 960, 400);  // the whole table and room right of it
    editor->SetParent(form.get());
    Record(*editor);
    ShowForm();
    editor->SetFocus();
    Run();
    editor->LoadFromString("", "ANSI", true);
    Run();
    TParagraph* first = editor->AddTable(2, 2, TQZCustomRtfEdit::kQZTableCaretToFirstCell, nullptr, nullptr);
    Run();
    ASSERT_NE(first, nullptr);
    table = first->ParentTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->RowCount(), 2);
    undo = std::make_unique<doc::TQZDocumentUndo>(editor->GetRTFData());
    editor->GetRTFData()->UndoRecorder = undo.get();
    editor->GetBody()->Undo = 1;
  }
  void TearDown() override {
    if (editor->GetRTFData()->UndoRecorder == undo.get()) editor->GetRTFData()->UndoRecorder = nullptr;
  }
  TParagraph* Cell(int row, int column) { return table->RowAt(row)->CellAt(column); }
  // The window point in the middle of a cell's first line.
  pw::TPoint CellMiddle(int row, int column) {
    TParagraph* cell = Cell(row, column);
    TParagraph* line = cell->FirstChild != nullptr ? cell->FirstChild : cell;
    int top = 0, x = 0, record = -1, bottom = 0;
    EXPECT_TRUE(editor->Engine().GetCharacterWindowPos(nullptr, line, 2, top, x, record, 0));
    EXPECT_TRUE(editor->Engine().GetCharacterWindowPos(nullptr, line, 3, bottom, x, record, 0));
    return pw::TPoint{x + 3, (top + bottom) / 2};
  }
  // The first point right of (or below) from whose hit flags are exactly flags; x -1 when none.
  pw::TPoint FindBorder(pw::TPoint from, std::uint16_t flags, bool down) {
    // A row border is looked for away from the cell's selection zone at its lower left corner.
    if (down && flags != 16) from.X += 40;
    for (int step = 0; step < 400; ++step) {
      const pw::TPoint p{from.X + (down ? 0 : step), from.Y + (down ? step : 0)};
      if (editor->SetMouseDownPoint(p.X, p.Y, false) && editor->HitFlags == flags) return p;
    }
    return pw::TPoint{-1, -1};
  }
  void Hover(pw::TPoint p, pw::TShiftState shift = {}) { editor->MouseMove(shift, p.X, p.Y); }
  // Hover, press, move, hold past the guide's hold time, move on and release.
  void Drag(pw::TPoint from, pw::TPoint to, pw::TShiftState shift = {}) {
    pw::SimulateMouseMove(*form, from.X, from.Y);
    Run();
    if (shift.Contains(pw::TShiftStateItem::ssCtrl)) Hover(from, shift);
    pw::SimulateMouseDown(*form, from.X, from.Y);
    Run();
    // The guide shows at the first move and counts as moved once held past its hold time.
    pw::SimulateMouseMove(*form, from.X + (to.X > from.X ? 1 : to.X < from.X ? -1 : 0),
                          from.Y + (to.Y > from.Y ? 1 : to.Y < from.Y ? -1 : 0), pw::MK_LBUTTON);
    Run();
    clock.Advance(kPastGuideHoldMs);
    // On in small steps, as a hand moves, so that the guide follows up to the border's limits.
    constexpr int kSteps = 40;
    for (int i = 1; i <= kSteps; ++i)
      pw::SimulateMouseMove(*form, from.X + (to.X - from.X) * i / kSteps, from.Y + (to.Y - from.Y) * i / kSteps,
                            pw::MK_LBUTTON);
    Run();
    editor->MouseUp(pw::TMouseButton::mbLeft, shift, to.X, to.Y);
    Run();
  }
  std::int32_t Width(TParagraph* cell) {
    return cell->HasAttr(attr::COLWIDTH) ? cell->GetAttrDef(attr::COLWIDTH, 0) : cell->LayoutWidth;
  }
  void RowOption(bool on) {
    std::uint32_t options = editor->GetEditOptions();
    options = on ? options | QZOpt(qzTableRowResizing) : options & ~QZOpt(qzTableRowResizing);
    editor->SetEditOptions(options);
  }
  long double PixelsPerTwip() const {
    return editor->Engine().ScreenResolution * editor->Engine().ZoomFactor / 1440.0L;
  }

  CountingEditor* editor = nullptr;
  TParagraph* table = nullptr;
  std::unique_ptr<doc::TQZDocumentUndo> undo;
};

TEST_F(EditorTableResizeTest, HoverArmsTheBorderWithItsCursor) {
  RowOption(true);
  struct Case {
    const char* name;
    int row, column;
    bool down;
    std::uint16_t flags;
    pw::TCursor cursor;
  } cases[] = {
      {"inner column border", 0, 0, false, 2, TQZCustomRtfEdit::crHSplit},
      {"outer right edge", 0, 1, false, 2050, pw::crSizeWE},
      {"lower border of the first row", 0, 0, true, 8, TQZCustomRtfEdit::crVSplit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pw::TPoint border = FindBorder(CellMiddle(c.row, c.column), c.flags, c.down);
    ASSERT_GE(border.X, 0);
    Hover(border);
    EXPECT_EQ(pw::Application().ScreenCursor(), c.cursor);
    EXPECT_EQ(editor->ResizeMode, c.flags);
    EXPECT_EQ(editor->SizingCell, Cell(c.row, c.column));
    // Back inside the cell the border is disarmed.
    Hover(CellMiddle(c.row, c.column));
    EXPECT_EQ(editor->ResizeMode, 0);
    EXPECT_EQ(editor->SizingCell, nullptr);
    EXPECT_EQ(pw::Application().ScreenCursor(), pw::crDefault);
  }
}

TEST_F(EditorTableResizeTest, ColumnAndRowOptionsDecideWhetherABorderArms) {
  RowOption(true);
  const pw::TPoint inner = FindBorder(CellMiddle(0, 0), 2, false);
  const pw::TPoint row = FindBorder(CellMiddle(0, 0), 8, true);
  ASSERT_GE(inner.X, 0);
  ASSERT_GE(row.X, 0);

  editor->SetEditOptions(editor->GetEditOptions() & ~QZOpt(qzTableColumnResizing));
  Hover(inner);
  EXPECT_NE(editor->ResizeMode, 2) << "no column resizing without the option";

  // With the Ctrl-only option the row border arms only while Ctrl is held.
  editor->SetEditOptionsEx(editor->GetEditOptionsEx() | TQZCustomRtfEdit::kQZTableRowResizingWithCTRL);
  Hover(row);
  EXPECT_EQ(editor->ResizeMode, 0);
  Hover(row, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
  EXPECT_EQ(editor->ResizeMode, 8);
  EXPECT_EQ(pw::Application().ScreenCursor(), TQZCustomRtfEdit::crVSplit);
}

TEST_F(EditorTableResizeTest, DraggingAnInnerBorderMovesWidthBetweenTheColumnsAndUndoes) {
  const pw::TPoint border = FindBorder(CellMiddle(0, 0), 2, false);
  ASSERT_GE(border.X, 0);
  const std::int32_t left = Width(Cell(0, 0));
  const std::int32_t right = Width(Cell(0, 1));
  ASSERT_GT(left, 1000);
  ASSERT_GT(right, 1000);
  const int dx = 20;
  Drag(border, pw::TPoint{border.X + dx, border.Y});
  const int delta = static_cast<int>(std::lround(dx / PixelsPerTwip()));
  EXPECT_EQ(Cell(0, 0)->GetAttrDef(attr::COLWIDTH, 0), left + delta);
  EXPECT_EQ(Cell(0, 1)->GetAttrDef(attr::COLWIDTH, 0), right - delta);
  // The width goes to the column: the second row follows.
  EXPECT_EQ(Cell(1, 0)->GetAttrDef(attr::COLWIDTH, 0), left + delta);
  EXPECT_EQ(Cell(1, 1)->GetAttrDef(attr::COLWIDTH, 0), right - delta);
  EXPECT_TRUE(editor->GetModified());
  EXPECT_FALSE(editor->ResizeActive);
  EXPECT_EQ(editor->Engine().ResizeGuideMode(), 0) << "the guide is hidden after the release";

  ASSERT_TRUE(editor->Undo());
  Run();
  EXPECT_EQ(Width(Cell(0, 0)), left);
  EXPECT_EQ(Width(Cell(0, 1)), right);
  EXPECT_EQ(Width(Cell(1, 1)), right);
}

TEST_F(EditorTableResizeTest, CtrlOrTheOneCellOptionResizesOnlyTheDraggedRow) {
  struct Case {
    const char* name;
    bool oneCellOption, ctrl, wholeColumn;
  } cases[] = {{"Ctrl", false, true, false}, {"one-cell option", true, false, false},
               {"one-cell option with Ctrl", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t options = editor->GetEditOptions() & ~QZOpt(qzTableOneCellResizing);
    editor->SetEditOptions(c.oneCellOption ? options | QZOpt(qzTableOneCellResizing) : options);
    const pw::TPoint border = FindBorder(CellMiddle(0, 0), 2, false);
    ASSERT_GE(border.X, 0);
    const std::int32_t below = Width(Cell(1, 0));
    const pw::TShiftState shift = c.ctrl ? pw::TShiftState{pw::TShiftStateItem::ssCtrl} : pw::TShiftState{};
    Drag(border, pw::TPoint{border.X + 20, border.Y}, shift);
    EXPECT_GT(Cell(0, 0)->GetAttrDef(attr::COLWIDTH, 0), below);
    // The layout lines the column up again; what differs is where the width is stored.
    EXPECT_EQ(Cell(1, 0)->HasAttr(attr::COLWIDTH), c.wholeColumn);
    ASSERT_TRUE(editor->Undo());
    Run();
  }
}

TEST_F(EditorTableResizeTest, DraggingAsFarAsPossibleLeavesEachCellItsMinimum) {
  struct Case {
    const char* name;
    int x;         // where the pointer is released, beyond the border's limit
    int narrowed;  // the column that shrinks
  } cases[] = {{"far right", 950, 1}, {"far left", 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pw::TPoint border = FindBorder(CellMiddle(0, 0), 2, false);
    ASSERT_GE(border.X, 0);
    const std::int32_t total = Width(Cell(0, 0)) + Width(Cell(0, 1));
    Drag(border, pw::TPoint{c.x, border.Y});
    const std::int32_t narrow = Cell(0, c.narrowed)->GetAttrDef(attr::COLWIDTH, 0);
    const std::int32_t wide = Cell(0, 1 - c.narrowed)->GetAttrDef(attr::COLWIDTH, 0);
    EXPECT_GE(narrow, TQZCustomRtfEdit::kQZMinCellWidth);
    EXPECT_LT(narrow, TQZCustomRtfEdit::kQZMinCellWidth + 2 / PixelsPerTwip()) << "dragged to the limit";
    EXPECT_EQ(narrow + wide, total) << "the table keeps its width";
    ASSERT_TRUE(editor->Undo());
    Run();
  }
}

TEST_F(EditorTableResizeTest, AShortReadOnlyOrUnarmedDragChangesNothing) {
  const pw::TPoint border = FindBorder(CellMiddle(0, 0), 2, false);
  ASSERT_GE(border.X, 0);
  const std::int32_t left = Width(Cell(0, 0));

  // Released before the guide's hold time: a click.
  pw::SimulateMouseMove(*form, border.X, border.Y);
  pw::SimulateMouseDown(*form, border.X, border.Y);
  pw::SimulateMouseMove(*form, border.X + 20, border.Y, pw::MK_LBUTTON);
  pw::SimulateMouseUp(*form, border.X + 20, border.Y);
  Run();
  EXPECT_FALSE(Cell(0, 0)->HasAttr(attr::COLWIDTH) && Cell(0, 0)->GetAttrDef(attr::COLWIDTH, 0) != left);
  clock.Advance(1000);

  // Read-only: the border arms (cursor) but no drag starts.
  editor->SetReadonly(true);
  Hover(border);
  EXPECT_EQ(editor->ResizeMode, 2);
  Drag(border, pw::TPoint{border.X + 20, border.Y});
  EXPECT_EQ(Width(Cell(0, 0)), left);
  EXPECT_FALSE(editor->ResizeActive);
  editor->SetReadonly(false);
  clock.Advance(1000);

  // A key pressed during the drag ends it: the guide goes and the release changes nothing.
  pw::SimulateMouseMove(*form, border.X, border.Y);
  pw::SimulateMouseDown(*form, border.X, border.Y);
  pw::SimulateMouseMove(*form, border.X + 1, border.Y, pw::MK_LBUTTON);
  Run();
  ASSERT_TRUE(editor->ResizeActive);
  clock.Advance(kPastGuideHoldMs);
  pw::SimulateMouseMove(*form, border.X + 20, border.Y, pw::MK_LBUTTON);
  pw::SimulateKey(*form, pw::VK_ESCAPE);
  Run();
  EXPECT_FALSE(editor->ResizeActive);
  EXPECT_EQ(editor->ResizeMode, 0);
  EXPECT_EQ(editor->Engine().ResizeGuideMode(), 0);
  pw::SimulateMouseUp(*form, border.X + 20, border.Y);
  Run();
  EXPECT_EQ(Width(Cell(0, 0)), left);
  clock.Advance(1000);

  // A press where the armed border no longer is (the pointer jumped) disarms it.
  Hover(border);
  const pw::TPoint inside = CellMiddle(1, 0);
  pw::SimulateMouseDown(*form, inside.X, inside.Y);
  Run();
  EXPECT_FALSE(editor->ResizeActive);
  EXPECT_EQ(editor->ResizeMode, 0);
  pw::SimulateMouseUp(*form, inside.X, inside.Y);
  Run();
  EXPECT_EQ(Width(Cell(0, 0)), left);
}

TEST_F(EditorTableResizeTest, RowBorderSetsMinimumExactOrAutomaticHeight) {
  RowOption(true);
  TParagraph* row = table->RowAt(0);
  const pw::TPoint border = FindBorder(CellMiddle(0, 0), 8, true);
  ASSERT_GE(border.X, 0);
  const int dy = 30;

  Drag(border, pw::TPoint{border.X, border.Y + dy});
  ASSERT_TRUE(row->HasAttr(attr::BoxMinHeight));
  const std::int32_t height = row->GetAttrDef(attr::BoxMinHeight, 0);
  EXPECT_GT(height, 0);
  EXPECT_FALSE(row->HasAttr(attr::BoxMaxHeight)) << "without Ctrl the height is a minimum";
  ASSERT_TRUE(editor->Undo());
  Run();
  row = table->RowAt(0);  // undo restored the rows from a copy
  EXPECT_FALSE(row->HasAttr(attr::BoxMinHeight));

  // With Ctrl: an exact height, minimum and maximum alike.
  const pw::TPoint again = FindBorder(CellMiddle(0, 0), 8, true);
  Drag(again, pw::TPoint{again.X, again.Y + dy}, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
  ASSERT_TRUE(row->HasAttr(attr::BoxMaxHeight));
  EXPECT_EQ(row->GetAttrDef(attr::BoxMaxHeight, 0), row->GetAttrDef(attr::BoxMinHeight, -1));
  EXPECT_NEAR(row->GetAttrDef(attr::BoxMaxHeight, 0), height, 2 / PixelsPerTwip());

  // Dragged up to the row's top: automatic height again.
  const pw::TPoint exact = FindBorder(CellMiddle(0, 0), 8, true);
  ASSERT_GE(exact.X, 0);
  const pw::TPoint top = CellMiddle(0, 0);
  Drag(exact, pw::TPoint{exact.X, top.Y - 40});
  EXPECT_FALSE(row->HasAttr(attr::BoxMinHeight));
  EXPECT_FALSE(row->HasAttr(attr::BoxMaxHeight));
}

TEST_F(EditorTableResizeTest, IgnoredMinimumRowHeightMakesTheDragSetTheMaximum) {
  RowOption(true);
  editor->SetFormatOptions(editor->GetFormatOptions() | fmt::qzfIgnoreMinimumRowheight);
  Run();
  TParagraph* row = table->RowAt(0);
  const pw::TPoint border = FindBorder(CellMiddle(0, 0), 8, true);
  ASSERT_GE(border.X, 0);
  Drag(border, pw::TPoint{border.X, border.Y + 30});
  EXPECT_FALSE(row->HasAttr(attr::BoxMinHeight));
  EXPECT_GT(row->GetAttrDef(attr::BoxMaxHeight, 0), 0);
}

TEST_F(EditorTableResizeTest, OuterEdgesChangeTheTableWidthAndItsLeftIndent) {
  const int dx = 30;
  const int delta = static_cast<int>(std::lround(dx / PixelsPerTwip()));
  const std::int32_t width = table->LayoutWidth > 0 ? table->LayoutWidth : Cell(0, 0)->LayoutWidth * 2;

  const pw::TPoint right = FindBorder(CellMiddle(0, 1), 2050, false);
  ASSERT_GE(right.X, 0);
  Drag(right, pw::TPoint{right.X - dx, right.Y});
  EXPECT_NEAR(table->GetAttrDef(attr::BoxWidth, 0), width - delta, 30);
  ASSERT_TRUE(editor->Undo());
  Run();

  // The left edge: search leftwards from the first cell's text.
  pw::TPoint left{-1, -1};
  const pw::TPoint start = CellMiddle(0, 0);
  for (int x = start.X; x >= 0 && left.X < 0; --x)
    if (editor->SetMouseDownPoint(x, start.Y, false) && editor->HitFlags == 2049) left = pw::TPoint{x, start.Y};
  ASSERT_GE(left.X, 0);
  Drag(left, pw::TPoint{left.X + dx, left.Y});
  EXPECT_EQ(table->GetAttrDef(attr::BoxMarginLeft, 0), delta);
}

TEST_F(EditorTableResizeTest, StoredWidthsWiderThanTheLayoutStillLeaveTheMinimum) {
  // Stored widths the layout did not honour: the press limits follow them, the applied widths
  // follow the layout, and the cells still keep their minimum.
  const std::int32_t tableWidth = Cell(0, 0)->LayoutWidth + Cell(0, 1)->LayoutWidth;
  table->SetAttr(attr::BoxWidth, tableWidth);
  Cell(0, 1)->SetAttrColumn(attr::COLWIDTH, 40000);
  editor->ReformatAll(true, false);
  Run();
  ASSERT_LT(Cell(0, 1)->LayoutWidth, 40000) << "the fixture needs a stored width the layout narrowed";
  const std::int32_t total = Cell(0, 0)->LayoutWidth + Cell(0, 1)->LayoutWidth;
  const pw::TPoint border = FindBorder(CellMiddle(0, 0), 2, false);
  ASSERT_GE(border.X, 0);
  Drag(border, pw::TPoint{950, border.Y});
  const std::int32_t left = Cell(0, 0)->GetAttrDef(attr::COLWIDTH, 0);
  const std::int32_t right = Cell(0, 1)->GetAttrDef(attr::COLWIDTH, 0);
  EXPECT_GE(right, TQZCustomRtfEdit::kQZMinCellWidth);
  EXPECT_GE(left, TQZCustomRtfEdit::kQZMinCellWidth);
  EXPECT_EQ(left + right, total) << "what one cell gains the other loses";
}

TEST_F(EditorTableResizeTest, ClicksInTheCellSelectionZoneSelectCells) {
  const pw::TPoint zone = FindBorder(CellMiddle(0, 0), 16, true);
  ASSERT_GE(zone.X, 0);
  Hover(zone);
  EXPECT_EQ(editor->ResizeMode, 16);
  EXPECT_EQ(pw::Application().ScreenCursor(), TQZCustomRtfEdit::crUpArrow);
  EXPECT_EQ(editor->PendingCellSelection, Cell(0, 0));
  pw::SimulateMouseDown(*form, zone.X, zone.Y);
  pw::SimulateMouseUp(*form, zone.X, zone.Y);
  Run();
  EXPECT_TRUE(Cell(0, 0)->HasState(parstate::CellSelected));
  EXPECT_EQ(editor->GetTextCursor()->SelectedCellCount, 1);
  clock.Advance(1000);

  // Ctrl adds a cell of the same table, and a second Ctrl click takes it out again.
  const pw::TPoint other = FindBorder(CellMiddle(1, 1), 16, true);
  ASSERT_GE(other.X, 0);
  const pw::TShiftState ctrl{pw::TShiftStateItem::ssCtrl};
  for (int expected : {2, 1}) {
    Hover(other, ctrl);
    editor->MouseDown(pw::TMouseButton::mbLeft, ctrl, other.X, other.Y);
    editor->MouseUp(pw::TMouseButton::mbLeft, ctrl, other.X, other.Y);
    Run();
    EXPECT_EQ(editor->GetTextCursor()->SelectedCellCount, expected);
    EXPECT_TRUE(Cell(0, 0)->HasState(parstate::CellSelected));
    clock.Advance(1000);
  }
}

// A border drag places no caret, but once the pointer is below the text the caret still goes
// to the end of its line, and the border still takes the drag.
TEST_F(EditorTableResizeTest, ABorderDragBelowTheTextTakesTheCaretToItsLinesEnd) {
  editor->InputText("cell text");
  Run();
  editor->SetCPPosition(2);
  Run();
  ASSERT_EQ(editor->GetCurrentParagraph(), Cell(0, 0));
  const pw::TPoint border = FindBorder(CellMiddle(0, 0), 2, false);
  ASSERT_GE(border.X, 0);
  const std::int32_t left = Width(Cell(0, 0));
  int below = -1;
  for (int y = border.Y; y < editor->ClientHeight() && below < 0; ++y)
    if (editor->SetMouseDownPoint(border.X + 20, y, false) && editor->HitArea == 5) below = y;
  ASSERT_GE(below, 0) << "no point below the text";
  Drag(border, pw::TPoint{border.X + 20, below});
  EXPECT_GT(Cell(0, 0)->GetAttrDef(attr::COLWIDTH, 0), left);
  EXPECT_EQ(editor->GetCurrentParagraph(), Cell(0, 0));
  EXPECT_EQ(editor->GetCaretPosInPar(), 9);
  EXPECT_FALSE(editor->HasSelection());
}

}  // namespace
}  // namespace qz::editor::testing
