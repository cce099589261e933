// The maker's data grid driven by simulated keys and mouse: moving, the own multi-selection
// (click, Ctrl+click, Shift+click, Shift+arrows, Ctrl+A/U/R, the top-left cell, indicator
// check boxes), title buttons, check-box cells, pick lists, frozen columns and column sizing.
#include <gtest/gtest.h>

#include <vector>

#include "controls/db_grid.h"
#include "platform/packs/inplace_edit.h"
#include "tests/controls/db_grid_fixture.h"

namespace qex {
namespace {

using pw::TDBGridOption;
using pw::TDBGridOptions;
using pw::TShiftStateItem;

// Simulated keys and clicks travel through the form's message queue into the grid, and the tests
// then read back the dataset position and state, the selected bookmarks, the handler counters and
// a few pixels. Start fills the dataset, turns on multi-selection, hooks the counters, shows the
// form and focuses the grid; tests that need other options call Fill, set the options and call
// Show themselves. Key and ClickCell pump the queue on their own, while tests that send raw mouse
// events call Run before checking. Row 0 is the title row, so in an unscrolled grid row n shows
// record n. Without the indicator, grid column n is also Columns()[n].
const pw::TShiftState kCtrl{TShiftStateItem::ssCtrl};
const pw::TShiftState kShift{TShiftStateItem::ssShift};

class QexGridInputTest : public QexGridTest {
 protected:
  // A grid over records records with the own multi-selection, focused.
  void Start(int records, bool keepSelection = false) {
    // The counters are hooked only after the fill and the option changes, so nothing those steps
    // do is counted. Showing and focusing happen with the handlers already in place.
    Fill(records);
    grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgMultiSelect});
    // With keepSelection the option stays as the grid has it; the tests that pass true rely on it
    // being on from the start.
    if (!keepSelection) grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoKeepSelection});
    grid->SetDefaultRowHeight(18);
    grid->OnChangeSelection = [this](pw::TObject*) { ++changes; };
    grid->OnStartBulkSelect = [this](pw::TObject*, TBulkSelect kind) { bulk.push_back(kind); };
    Show();
    grid->SetFocus();
    Run();
  }
  // Record numbers of the selected records, in order.
  std::vector<int> Selected() {
    std::vector<int> out;
    // Reading a selected record means moving the dataset to it, so the position is saved first and
    // restored after the loop. Without that, a RecNo check after Selected() would see the last
    // selected record instead of the current one.
    const pw::TBookmark here = ds.GetBookmark();
    for (int i = 0; i < grid->SelectedRows().Count(); ++i) {
      // The numbers come out in the order of the grid's own list and are not sorted here, so the
      // expected vectors also check that the list stays in record order.
      ds.GotoBookmark(grid->SelectedRows().Items(i));
      out.push_back(ds.RecNo());
    }
    ds.GotoBookmark(here);
    return out;
  }
  // Selection acts on the current record, hence the move first. The dataset stays on recNo, so
  // callers that care about the position must set it again.
  void SelectRecord(int recNo) {
    ds.SetRecNo(recNo);
    grid->SelectedRows().SetCurrentRowSelected(true);
  }
  // The fixture's grid starts with whole rows selected. Cell tests drop that so that the cursor
  // stands on a single column, and turn on editing in the same assignment.
  void EditingWithoutRowSelect() {
    grid->SetOptions(grid->Options() - TDBGridOptions{TDBGridOption::dgRowSelect} +
                     TDBGridOptions{TDBGridOption::dgEditing});
  }

  int changes = 0;
  std::vector<TBulkSelect> bulk;
};

// The bulk handler still fires once with no records, but since nothing gets selected the change
// handler must stay silent.
TEST_F(QexGridInputTest, CtrlAOnAnEmptyDatasetOnlyStartsTheBulkSelection) {
  Start(0);
  Key('A', kCtrl);
  EXPECT_EQ(bulk, std::vector<TBulkSelect>{TBulkSelect::bsmAll});
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(grid->SelectedRows().Count(), 0);
}

TEST_F(QexGridInputTest, CtrlAUAndRSelectClearAndInvert) {
  Start(8);
  ds.SetRecNo(4);
  Run();
  Key('A', kCtrl);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(RecNo(), 4);  // back where it was
  // Inverting a full selection leaves nothing, and the grid announces it as bsmNone rather than as
  // an inversion.
  Key('R', kCtrl);        // all selected: cleared
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(bulk.back(), TBulkSelect::bsmNone);
  SelectRecord(2);
  SelectRecord(3);
  ds.SetRecNo(4);
  // Records 2 and 3 are dropped and the other six of the eight are taken, including the current
  // record 4, which was not selected before.
  Key('R', kCtrl);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 4, 5, 6, 7, 8}));
  Key('U', kCtrl);
  EXPECT_TRUE(Selected().empty());
  // Each bulk change reports itself, and the key reports the changed count again.
  EXPECT_EQ(changes, 8);
}

// Editing is on and eoDisableInsert is taken away, so no option checked here blocks an insert. The
// unchanged count therefore shows that Down itself does not append.
TEST_F(QexGridInputTest, DownOnTheLastRecordNeverAppends) {
  Start(3);
  EditingWithoutRowSelect();
  grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoDisableInsert});
  ds.Last();
  Key(pw::VK_DOWN);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.State(), pw::TDataSetState::dsBrowse);
  EXPECT_EQ(RecNo(), 3);
}

// The first press is refused because eoDisableInsert is on from the start; the same key works once
// the option is removed.
TEST_F(QexGridInputTest, InsertIsRefusedUnderDisableInsert) {
  Start(3);
  EditingWithoutRowSelect();
  Key(pw::VK_INSERT);
  EXPECT_EQ(ds.State(), pw::TDataSetState::dsBrowse);
  grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoDisableInsert});
  Key(pw::VK_INSERT);
  EXPECT_EQ(ds.State(), pw::TDataSetState::dsInsert);
  // Leaves insert state so that no half-made record is pending when the fixture is torn down.
  ds.Cancel();
}

TEST_F(QexGridInputTest, ShiftArrowsExtendAndShrinkTheSelection) {
  Start(8);
  Key(pw::VK_DOWN, kShift);
  Key(pw::VK_DOWN, kShift);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
  // The anchor is record 1, so moving up from 3 to 2 takes 3 out of the selection instead of
  // adding to it.
  Key(pw::VK_UP, kShift);  // back towards the anchor
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
  EXPECT_EQ(RecNo(), 2);
  EXPECT_GT(changes, 0);
  Key(pw::VK_DOWN);  // a plain move drops the selection
  EXPECT_TRUE(Selected().empty());
}

// Both a one-row move and a page move must leave records 1 and 2 selected, since eoKeepSelection
// is still on.
TEST_F(QexGridInputTest, KeptSelectionSurvivesPlainMoves) {
  Start(8, true);
  Key(pw::VK_DOWN, kShift);
  Key(pw::VK_DOWN);
  Key(pw::VK_NEXT);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
}

TEST_F(QexGridInputTest, ClicksCtrlClicksAndShiftClicksSelect) {
  Start(8);
  ClickCell(1, 3);
  EXPECT_EQ(Selected(), std::vector<int>{3});
  ClickCell(1, 5);
  EXPECT_EQ(Selected(), std::vector<int>{5});
  ClickCell(1, 6, kCtrl);
  EXPECT_EQ(Selected(), (std::vector<int>{5, 6}));
  // Ctrl+click on a selected record drops it but still makes it current. That is why the
  // Shift+click below starts at 5 and brings it back in.
  ClickCell(1, 5, kCtrl);
  EXPECT_EQ(Selected(), std::vector<int>{6});
  ClickCell(1, 8, kShift);  // from the record current before the press (5)
  EXPECT_EQ(Selected(), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(RecNo(), 8);
  // Five clicks give one report each; the Shift+click counts once although it selects a range of
  // four records.
  EXPECT_EQ(changes, 5);
}

// The range runs from the current record 6 up to the clicked record 2, yet the list still reads in
// ascending record order.
TEST_F(QexGridInputTest, ShiftClickWalksBackwardsToo) {
  Start(8);
  ClickCell(1, 6);
  ClickCell(1, 2, kShift);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(RecNo(), 2);
}

// Under eoKeepSelection a plain click only moves the current record: 5 becomes current without
// being selected, and 3 stays selected.
TEST_F(QexGridInputTest, PlainClicksKeepASelectionUnderKeepSelection) {
  Start(8, true);
  ClickCell(1, 3, kCtrl);
  ClickCell(1, 5);
  EXPECT_EQ(Selected(), std::vector<int>{3});
  EXPECT_EQ(RecNo(), 5);
}

TEST_F(QexGridInputTest, TheTopLeftCellTogglesAllAndNone) {
  // The indicator adds a grid column in front of the data columns, so cell (0, 0) is the corner
  // cell; without it, that cell would be the ID title.
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgIndicator});
  Start(5, true);
  ClickCell(0, 0);
  EXPECT_EQ(Selected().size(), 5u);
  ClickCell(0, 0);
  EXPECT_TRUE(Selected().empty());
}

// Start is not used because it would turn on multi-selection. The three changes are selecting 3,
// replacing it with 5, and clearing 5 with a second click.
TEST_F(QexGridInputTest, IndicatorCheckBoxesToggleOneRecord) {
  Fill(6);
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgIndicator});
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoCheckBoxSelect});
  grid->OnChangeSelection = [this](pw::TObject*) { ++changes; };
  Show();
  ClickCell(0, 3);
  EXPECT_EQ(RecNo(), 3);
  EXPECT_EQ(grid->SelectedRows().Count(), 1);
  EXPECT_TRUE(grid->SelectedRows().CurrentRowSelected());
  ClickCell(0, 5);  // without multi-selection, one record at most
  EXPECT_EQ(grid->SelectedRows().Count(), 1);
  EXPECT_TRUE(grid->SelectedRows().CurrentRowSelected());
  ClickCell(0, 5);
  EXPECT_EQ(grid->SelectedRows().Count(), 0);
  EXPECT_EQ(changes, 3);
}

TEST_F(QexGridInputTest, TitleButtonsPressTrackAndClick) {
  Fill(4);
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoTitleButtons});
  std::vector<pw::TColumn*> clicked;
  grid->OnTitleClick = [&](pw::TColumn* c) { clicked.push_back(c); };
  Show();
  // The data cell is in row 2 on purpose: record 1 stays current to the end, so a drag or release
  // over that cell must not move the dataset.
  const pw::TRect title = grid->CellRect(1, 0), data = grid->CellRect(1, 2);
  // The top-left pixel tells the two looks apart: highlight colour when raised, dark shadow when
  // pressed.
  EXPECT_EQ(At(title.Left, title.Top), pw::ColorToRGB(pw::clBtnHighlight));
  pw::SimulateMouseMove(*form, title.Left + 4, title.Top + 4);
  pw::SimulateMouseDown(*form, title.Left + 4, title.Top + 4);
  Run();
  EXPECT_TRUE(grid->TitlePressed());
  EXPECT_TRUE(grid->PressedLookShows());
  EXPECT_EQ(At(title.Left, title.Top), pw::ColorToRGB(pw::cl3DDkShadow));
  // MK_LBUTTON tells the grid that the button is still held. The pressed look goes while the
  // pointer is off the title, and returning before the release still counts as a click.
  pw::SimulateMouseMove(*form, data.Left + 4, data.Top + 4, pw::MK_LBUTTON);
  Run();
  EXPECT_FALSE(grid->PressedLookShows());
  EXPECT_EQ(At(title.Left, title.Top), pw::ColorToRGB(pw::clBtnHighlight));
  pw::SimulateMouseMove(*form, title.Left + 5, title.Top + 5, pw::MK_LBUTTON);
  pw::SimulateMouseUp(*form, title.Left + 5, title.Top + 5);
  Run();
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], grid->Columns()[1]);
  EXPECT_FALSE(grid->TitlePressed());
  EXPECT_FALSE(grid->MouseCapture());
  // Released elsewhere: no click.
  pw::SimulateMouseDown(*form, title.Left + 4, title.Top + 4);
  pw::SimulateMouseMove(*form, data.Left + 4, data.Top + 4, pw::MK_LBUTTON);
  pw::SimulateMouseUp(*form, data.Left + 4, data.Top + 4);
  Run();
  EXPECT_EQ(clicked.size(), 1u);
  EXPECT_EQ(RecNo(), 1);
}

TEST_F(QexGridInputTest, CheckBoxCellsToggleWithClickAndSpace) {
  Fill(3);
  EditingWithoutRowSelect();
  Show();
  grid->SetFocus();
  // Fill leaves Done null, and the first toggle turns null into True. Space then gives a real
  // False, not null again, and neither step opens the text editor.
  ClickCell(3, 2);  // a null Boolean
  EXPECT_EQ(RecNo(), 2);
  EXPECT_EQ(ds.State(), pw::TDataSetState::dsEdit);
  EXPECT_TRUE(ds.FieldByName("Done")->AsBoolean());
  // The tick is seven columns of three pixels, 7 * 3 = 21, so the new value is already painted
  // while the record is still being edited.
  EXPECT_EQ(CountInCell(3, 2, pw::ColorToRGB(pw::clWindowText)), 21);
  Key(pw::VK_SPACE);
  EXPECT_FALSE(ds.FieldByName("Done")->AsBoolean());
  EXPECT_FALSE(ds.FieldByName("Done")->IsNull());
  EXPECT_FALSE(grid->EditorMode());
}

// Whole-row selection is left on here, so the click must leave the null value alone.
TEST_F(QexGridInputTest, RowSelectKeepsCheckBoxCellsFromToggling) {
  Fill(3);
  Show();
  ClickCell(3, 2);
  EXPECT_TRUE(ds.FieldByName("Done")->IsNull());
}

TEST_F(QexGridInputTest, PickListColumnsOpenTheirListOnAClick) {
  Fill(3);
  EditingWithoutRowSelect();
  grid->Columns()[1]->SetPickList({"Alpha", "Beta"});
  Show();
  // One click is enough to open the editor and drop its list.
  ClickCell(1, 2);
  pw::TInplaceEdit* editor = grid->InplaceEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->Visible());
  EXPECT_TRUE(editor->ListVisible());
  Key(pw::VK_DOWN);
  Key(pw::VK_DOWN);
  Key(pw::VK_RETURN);  // takes "Beta"
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_EQ(editor->Text(), "Beta");
  Key(pw::VK_DOWN, {TShiftStateItem::ssAlt});  // Alt+Down drops it again
  EXPECT_TRUE(editor->ListVisible());
  Key(pw::VK_ESCAPE);
  EXPECT_FALSE(editor->ListVisible());
  // With the list closed, Enter puts the editor's text into the field. The Down after it leaves
  // the record, which posts it, and only then do the stored rows show "Beta". Rows()[1] is record
  // 2 and values[1] is Name, both counted from 0.
  Key(pw::VK_RETURN);  // stores the text
  Key(pw::VK_DOWN);
  EXPECT_EQ(ds.Rows()[1].values[1].value().c_str(), std::string("Beta"));
}

TEST_F(QexGridInputTest, EllipsisColumnsRunTheEditButton) {
  Fill(3);
  EditingWithoutRowSelect();
  grid->Columns()[1]->SetButtonStyle(pw::TColumnButtonStyle::cbsEllipsis);
  int buttons = 0;
  grid->OnEditButtonClick = [&](pw::TObject*) { ++buttons; };
  Show();
  // A single click both opens the editor and runs the button handler, so no second click on the
  // button is needed.
  ClickCell(1, 1);
  EXPECT_EQ(buttons, 1);
  EXPECT_TRUE(grid->EditorMode());
  ClickCell(2, 1);  // an ordinary column
  EXPECT_EQ(buttons, 1);
}

TEST_F(QexGridInputTest, PageAndCtrlHomeEndMoveThroughTheDataset) {
  Start(40);
  const int page = grid->VisibleRowCount();
  Key(pw::VK_NEXT);
  EXPECT_EQ(RecNo(), 1 + page);
  Key(pw::VK_PRIOR);
  EXPECT_EQ(RecNo(), 1);
  Key(pw::VK_END, kCtrl);
  EXPECT_EQ(RecNo(), 40);
  // RowCount includes the title row, so the last record sits on the bottom row, index RowCount() -
  // 1.
  EXPECT_EQ(grid->Row(), grid->RowCount() - 1);
  Key(pw::VK_HOME, kCtrl);
  EXPECT_EQ(RecNo(), 1);
  Key(pw::VK_END);  // with whole rows selected End goes to the last record too
  EXPECT_EQ(RecNo(), 40);
}

TEST_F(QexGridInputTest, FrozenColumnsKeepTheCursorOut) {
  Fill(4);
  EditingWithoutRowSelect();
  Show();
  grid->SetFocus();
  grid->SetFixedCols(2);
  Run();
  // The cursor started in column 0, which is now frozen, so it is pushed to the first free column,
  // 2.
  EXPECT_EQ(grid->SelectedIndex(), 2);
  Key(pw::VK_LEFT);  // at the first unfrozen column: consumed
  EXPECT_EQ(grid->SelectedIndex(), 2);
  // Columns run from 0 to 4, so two steps from 2 reach the last one. Home and Ctrl+Left then stop
  // at 2, not at 0.
  Key(pw::VK_RIGHT);
  Key(pw::VK_RIGHT);
  EXPECT_EQ(grid->SelectedIndex(), 4);
  Key(pw::VK_HOME);
  EXPECT_EQ(grid->SelectedIndex(), 2);
  Key(pw::VK_END);
  Key(pw::VK_LEFT, kCtrl);
  EXPECT_EQ(grid->SelectedIndex(), 2);
}

TEST_F(QexGridInputTest, FrozenCellsTakeClicksAsTheirOwnColumn) {
  Fill(5);
  EditingWithoutRowSelect();
  std::vector<pw::TColumn*> clicked;
  grid->OnCellClick = [&](pw::TColumn* c) { clicked.push_back(c); };
  Show();
  grid->SetFixedCols(1);
  Run();
  // The click moves to record 4 and reports the frozen column 0, but the cursor stays in column 1
  // because a frozen column cannot hold it.
  ClickCell(0, 4);
  EXPECT_EQ(RecNo(), 4);
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], grid->Columns()[0]);
  EXPECT_EQ(grid->SelectedIndex(), 1);
}

TEST_F(QexGridInputTest, TabMovesThroughColumnsAndAcrossRecords) {
  Fill(3);
  EditingWithoutRowSelect();
  Show();
  grid->SetFocus();
  const int last = grid->Columns().Count() - 1;
  // With five columns last is 4, so four Tabs go from column 0 to 4 within record 1. The fifth
  // wraps to column 0 of record 2, and Shift+Tab undoes exactly that step.
  for (int i = 0; i < last; ++i) Key(pw::VK_TAB);
  EXPECT_EQ(grid->SelectedIndex(), last);
  EXPECT_EQ(RecNo(), 1);
  Key(pw::VK_TAB);
  EXPECT_EQ(RecNo(), 2);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  Key(pw::VK_TAB, kShift);
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(grid->SelectedIndex(), last);
}

TEST_F(QexGridInputTest, EnterCanActLikeTab) {
  Fill(3);
  // Row selection is dropped so that Enter can be seen moving from column to column. Which record
  // the wrap to column 0 ends on is not checked here.
  grid->SetOptions(grid->Options() - TDBGridOptions{TDBGridOption::dgRowSelect});
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoENTERlikeTAB});
  Show();
  grid->SetFocus();
  Key(pw::VK_RETURN);
  EXPECT_EQ(grid->SelectedIndex(), 1);
  grid->SetSelectedIndex(grid->Columns().Count() - 1);
  Key(pw::VK_RETURN);  // from the last column, no new record under eoDisableInsert
  EXPECT_EQ(grid->SelectedIndex(), 0);
  EXPECT_EQ(ds.State(), pw::TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(QexGridInputTest, DraggingATitleBorderResizesTheColumn) {
  Fill(3);
  // Automatic width would refit the columns after the drag, and the width could then no longer be
  // expected to grow by exactly 30.
  grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoAutoWidth});
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgColumnResize});
  int widthChanges = 0;
  grid->OnColWidthsChanged = [&](pw::TObject*) { ++widthChanges; };
  Show();
  const pw::TRect title = grid->CellRect(1, 0);
  const int before = grid->Columns()[1]->Width();
  // The column is resized by the border at its right edge, so the press lands on title.Right and
  // the same x plus 30 ends the drag.
  pw::SimulateMouseMove(*form, title.Right, title.Top + 5);
  pw::SimulateMouseDown(*form, title.Right, title.Top + 5);
  pw::SimulateMouseMove(*form, title.Right + 30, title.Top + 5, pw::MK_LBUTTON);
  pw::SimulateMouseUp(*form, title.Right + 30, title.Top + 5);
  Run();
  EXPECT_EQ(grid->Columns()[1]->Width(), before + 30);
  EXPECT_GT(widthChanges, 0);
}

}  // namespace
}  // namespace qex
