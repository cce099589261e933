// The data-aware grid base over the in-memory dataset on the headless backend: layout from
// the dataset's fields, following the dataset as it moves, keys, mouse, editing, the
// bookmark list and the painted cells.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/packs/db_grid.h"
#include "platform/packs/inplace_edit.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/memory_dataset.h"

namespace pw {
namespace {

using testing::TMemoryDataSet;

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
    ds.First();
    source.SetDataSet(&ds);
    grid = new TDBGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 300, 200);
    grid->SetDataSource(&source);
  }
  ~DBGridTest() override { form.reset(); }

  std::string Name() { return ds.FieldByName("Name")->AsString(); }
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
  EXPECT_EQ(grid->Row(), grid->RowCount() - 1);
  Key(VK_HOME, {TShiftStateItem::ssCtrl});
  EXPECT_EQ(Name(), "Name 1");
  Key(VK_NEXT);
  EXPECT_EQ(ds.RecNo(), 1 + grid->VisibleRowCount());
}

TEST_F(DBGridTest, ClickMovesToTheRecordAndColumn) {
  ShowForm();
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
  ASSERT_NE(grid->InplaceEditor(), nullptr);
  EXPECT_TRUE(grid->InplaceEditor()->Visible());
  EXPECT_EQ(grid->InplaceEditor()->Text(), "Name 1");
  SimulateText(*form, "Zed");
  Application().ProcessMessages();
  Key(VK_RETURN);
  EXPECT_FALSE(grid->EditorMode());
  Key(VK_DOWN);
  EXPECT_EQ(ds.Rows()[0].values[1].value().c_str(), std::string("Zed"));
}

TEST_F(DBGridTest, PaintsTitlesAndCells) {
  ShowForm();
  form->BackBuffer().SaveToPNG("/tmp/dbgrid_base.png");
  EXPECT_EQ(At(2, 2), ColorToRGB(clBtnFace));
}

}  // namespace
}  // namespace pw
