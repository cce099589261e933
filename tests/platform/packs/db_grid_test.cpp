// The data-aware grid base over the in-memory dataset on the headless backend: layout from
// the dataset's fields, following the dataset as it moves, keys, mouse, editing, the
// bookmark list and the painted cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/packs/db_grid.h"
#include "platform/packs/inplace_edit.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/memory_dataset.h"

namespace pw {
namespace {

using testing::TMemoryDataSet;

// Shows a dataset of 30 records in a grid at the form's origin, so cell rectangles can be used as
// form coordinates without an offset. Record i holds ID i and "Name i", which lets a test tell the
// current record from its name.
class DBGridTest : public UiTest {
 protected:
  DBGridTest() {
    form->SetBounds(0, 0, 400, 300);
    ds.AddColumn("ID", TFieldType::ftInteger);
    ds.AddColumn("Name", TFieldType::ftString, 20);
    ds.Open();
    for (int i = 1; i <= 30; ++i) {
      ds.Append();
      ds.FieldByName("ID")->SetAsInteger(i);
      ds.FieldByName("Name")->SetAsString("Name " + std::to_string(i));
      ds.Post();
    }
    // Appending leaves the dataset on the last record; the tests start from the first.
    ds.First();
    source.SetDataSet(&ds);
    grid = new TDBGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 300, 200);
    grid->SetDataSource(&source);
  }
  // The dataset and the source are members here and would be destroyed before the form in the base
  // class. Dropping the form first lets the grid go while both still exist.
  ~DBGridTest() override { form.reset(); }

  std::string Name() { return ds.FieldByName("Name")->AsString(); }
  // Sends the key to the form and then runs the message queue, so posted follow-up work is done
  // before the test looks at the result.
  void Key(std::uint16_t vk, TShiftState shift = {}) {
    SimulateKey(*form, vk, shift);
    Application().ProcessMessages();
  }

  TMemoryDataSet ds;
  TDataSource source;
  TDBGrid* grid;
};

TEST_F(DBGridTest, LaysOutOneColumnPerFieldAndOneRowPerVisibleRecord) {
  ShowForm();
  EXPECT_EQ(grid->Columns().Count(), 2);
  EXPECT_EQ(grid->Columns().State(), TDBGridColumnsState::csDefault);
  EXPECT_EQ(grid->ColCount(), 3);  // indicator + 2
  EXPECT_EQ(grid->FixedCols(), 1);
  EXPECT_EQ(grid->FixedRows(), 1);
  const int rows = grid->VisibleRowCount();
  EXPECT_GT(rows, 5);
  // The extra row holds the titles, while the data link buffers just as many records as there are
  // visible rows.
  EXPECT_EQ(grid->RowCount(), rows + 1);
  EXPECT_EQ(grid->DataLink().BufferCount(), rows);
  EXPECT_EQ(grid->Row(), 1);
}

TEST_F(DBGridTest, FollowsTheDatasetAndMovesIt) {
  ShowForm();
  grid->SetFocus();
  Key(VK_DOWN);
  EXPECT_EQ(Name(), "Name 2");
  EXPECT_EQ(grid->Row(), 2);
  Key(VK_END, {TShiftStateItem::ssCtrl});
  EXPECT_EQ(Name(), "Name 30");
  // The last record sits in the bottom row, so the grid has scrolled by no more than it needed to.
  EXPECT_EQ(grid->Row(), grid->RowCount() - 1);
  Key(VK_HOME, {TShiftStateItem::ssCtrl});
  EXPECT_EQ(Name(), "Name 1");
  Key(VK_NEXT);
  // Page Down moves on by the number of visible rows: with eight of them, record 1 would lead to
  // record 9.
  EXPECT_EQ(ds.RecNo(), 1 + grid->VisibleRowCount());
}

TEST_F(DBGridTest, ClickMovesToTheRecordAndColumn) {
  ShowForm();
  // Column 0 is the indicator and row 0 the titles, so cell (2, 4) is the second field, with
  // selected index 1, of record 4.
  const TRect cell = grid->CellRect(2, 4);
  SimulateClick(*form, cell.Left + 3, cell.Top + 3);
  Application().ProcessMessages();
  EXPECT_EQ(Name(), "Name 4");
  EXPECT_EQ(grid->SelectedIndex(), 1);
  EXPECT_EQ(grid->SelectedField()->FieldName(), "Name");
}

TEST_F(DBGridTest, EditorWritesTheField) {
  ShowForm();
  grid->SetFocus();
  grid->SetSelectedIndex(1);
  Key(VK_F2);
  // Stops the test here on null, since the next lines use the pointer.
  ASSERT_NE(grid->InplaceEditor(), nullptr);
  EXPECT_TRUE(grid->InplaceEditor()->Visible());
  EXPECT_EQ(grid->InplaceEditor()->Text(), "Name 1");
  SimulateText(*form, "Zed");
  Application().ProcessMessages();
  Key(VK_RETURN);
  EXPECT_FALSE(grid->EditorMode());
  // Return only closes the editor; the stored row is checked after moving off the record, when the
  // edit has been posted.
  Key(VK_DOWN);
  EXPECT_EQ(ds.Rows()[0].values[1].value().c_str(), std::string("Zed"));
}

TEST_F(DBGridTest, PaintsTitlesIndicatorAndCells) {
  ShowForm();
  const TRect title = grid->CellRect(1, 0), indicator = grid->CellRect(0, 1), other = grid->CellRect(0, 2);
  // The sample points near the upper right corner stay clear of the text, so they show the
  // background.
  EXPECT_EQ(At(title.Right - 3, title.Top + 3), ColorToRGB(clBtnFace));
  // Counts the black pixels in a cell. Comparing the current record's indicator with the one below
  // it shows that only the former has a mark.
  auto black = [&](const TRect& r) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) n += At(x, y) == clBlack ? 1 : 0;
    return n;
  };
  EXPECT_GT(black(indicator), 0);  // the current record's arrow
  EXPECT_EQ(black(other), 0);
  const TRect cell = grid->CellRect(2, 2);
  EXPECT_EQ(At(cell.Right - 3, cell.Top + 3), ColorToRGB(clWindow));
}

TEST_F(DBGridTest, DownAtTheEndAppendsAndEscapeCancels) {
  ShowForm();
  grid->SetFocus();
  ds.Last();
  // There is no record below the last one, so Down starts a new one. Escape drops it again and the
  // count stays at 30.
  Key(VK_DOWN);
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  Key(VK_ESCAPE);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 30);
}

TEST_F(DBGridTest, ColumnsFollowTheFieldsUntilCustomized) {
  ShowForm();
  EXPECT_EQ(grid->Columns()[1]->Title().Caption(), "Name");
  ds.FieldByName("Name")->SetDisplayLabel("Full name");
  EXPECT_EQ(grid->Columns()[1]->Title().Caption(), "Full name");
  TCanvas& c = grid->MeasureCanvas();
  c.Font().Assign(grid->Font());
  // The width comes from the field size: 20 characters as wide as "0" in the grid's font, plus 4
  // pixels.
  EXPECT_EQ(grid->Columns()[1]->Width(), std::max(20 * c.TextWidth("0") + 4, 0));
  ds.Close();
  Application().ProcessMessages();
  EXPECT_EQ(grid->Columns().Count(), 1);  // one blank column, no stale fields
  EXPECT_EQ(grid->Columns()[0]->Field(), nullptr);
  ds.Open();
  Application().ProcessMessages();
  EXPECT_EQ(grid->Columns().Count(), 2);
  // Adding a column by hand replaces the columns made from the fields, so one column remains, plus
  // the indicator.
  TColumn* own = grid->Columns().Add();
  own->SetFieldName("Name");
  EXPECT_EQ(grid->Columns().State(), TDBGridColumnsState::csCustomized);
  EXPECT_EQ(grid->Columns().Count(), 1);
  EXPECT_EQ(grid->ColCount(), 2);
  EXPECT_EQ(grid->Columns()[0]->Field(), ds.FieldByName("Name"));
  // Going back to the default state drops the hand-made column and builds one per field again.
  grid->Columns().SetState(TDBGridColumnsState::csDefault);
  EXPECT_EQ(grid->Columns().Count(), 2);
}

TEST_F(DBGridTest, BookmarkListKeepsTheDatasetOrder) {
  ShowForm();
  TBookmarkList& rows = grid->SelectedRows();
  // The records are selected out of order on purpose; the list has to hold them as 2, 5, 9.
  for (int rec : {5, 2, 9}) {
    ds.SetRecNo(rec);
    rows.SetCurrentRowSelected(true);
  }
  ASSERT_EQ(rows.Count(), 3);
  std::vector<int> order;
  for (int i = 0; i < rows.Count(); ++i) {
    // Going to the bookmark moves the dataset itself, whose record number then shows the position
    // in the list.
    ds.GotoBookmark(rows.Items(i));
    order.push_back(ds.RecNo());
  }
  EXPECT_EQ(order, (std::vector<int>{2, 5, 9}));
  ds.SetRecNo(5);
  int index = -1;
  EXPECT_TRUE(rows.Find(ds.GetBookmark(), index));
  EXPECT_EQ(index, 1);
  ds.Delete();  // record 5 goes
  // Refresh drops the bookmark of the deleted record and returns true because the list changed.
  EXPECT_TRUE(rows.Refresh());
  EXPECT_EQ(rows.Count(), 2);
  rows.Delete();
  // Deleting the selection removes records 2 and 9 as well: 30 - 1 - 2 = 27.
  EXPECT_EQ(ds.RecordCount(), 27);
  EXPECT_EQ(rows.Count(), 0);
}

TEST_F(DBGridTest, BaseMultiSelectUsesClicksAndShiftArrows) {
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgMultiSelect});
  ShowForm();
  grid->SetFocus();
  // The first Shift+Down selects the starting record as well as the one reached, so two presses
  // select records 1 to 3.
  Key(VK_DOWN, {TShiftStateItem::ssShift});
  Key(VK_DOWN, {TShiftStateItem::ssShift});
  EXPECT_EQ(grid->SelectedRows().Count(), 3);
  const TRect cell = grid->CellRect(1, 6);
  // A plain click without Shift or Ctrl replaces the whole selection with the clicked record.
  SimulateClick(*form, cell.Left + 2, cell.Top + 2);
  Application().ProcessMessages();
  EXPECT_EQ(grid->SelectedRows().Count(), 1);
  EXPECT_EQ(Name(), "Name 6");
}

}  // namespace
}  // namespace pw
