// The maker's data grid over a dataset of a real table on disk: it paints the table's rows
// exactly as it paints the same rows held in memory, and moving through it with the keyboard
// moves the dataset's cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/ui/application.h"
#include "tests/dbengine/session/dataset_test_support.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/memory_dataset.h"

namespace kvn::testing {
namespace {

class DataSetGrid : public pw::UiTest {
 protected:
  DataSetGrid() : contents(db.database, "Contents") {
    const char* rows[][2] = {{"1", "The grid"}, {"2", "Main form"}, {"3", "A day"}, {"4", "A week"}};
    for (const auto& row : rows)
      db.Run(std::string("INSERT INTO Contents (_ID, _Title) VALUES (") + row[0] + ", '" +
             row[1] + "')");
    memory.AddColumn("_ID", pw::TFieldType::ftInteger);
    memory.AddColumn("_Title", pw::TFieldType::ftString, 100);
    memory.Open();
    for (const auto& row : rows) {
      memory.Append();
      memory.FieldByName("_ID")->SetAsInteger(std::stoi(row[0]));
      memory.FieldByName("_Title")->SetAsString(row[1]);
      memory.Post();
    }
    memory.First();
    contents.Open();

    form->SetBounds(0, 0, 520, 240);
    engine_grid = MakeGrid(0, engine_source, contents);
    memory_grid = MakeGrid(260, memory_source, memory);
    ShowForm();
    Run();
  }
  ~DataSetGrid() override { form.reset(); }

  qex::TqexDBGrid* MakeGrid(int left, pw::TDataSource& source, pw::TDataSet& dataset) {
    auto* grid = new qex::TqexDBGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(left, 0, 250, 200);
    for (const char* name : {"_ID", "_Title"}) {
      auto* column = grid->Columns().Add();
      column->SetFieldName(name);
      column->SetWidth(90);
    }
    source.SetDataSet(&dataset);
    grid->SetDataSource(&source);
    return grid;
  }
  void Run() { pw::Application().ProcessMessages(); }
  void Key(std::uint16_t vk) {
    pw::SimulateKey(*form, vk, {});
    Run();
  }
  // Pixels of a cell of the engine grid that differ from the same cell of the memory grid,
  // and the pixels of the cell that are not its background.
  int Differences(int col, int row, int& ink) {
    const pw::TRect a = engine_grid->CellRect(col, row);
    const pw::TRect b = memory_grid->CellRect(col, row);
    const pw::TColor background = At(a.Left + 1, a.Top + 1);
    int differences = 0;
    ink = 0;
    for (int y = 0; y < a.Bottom - a.Top; ++y)
      for (int x = 0; x < a.Right - a.Left; ++x) {
        const pw::TColor pixel = At(a.Left + x, a.Top + y);
        differences += pixel != At(b.Left + x, b.Top + y) ? 1 : 0;
        ink += pixel != background ? 1 : 0;
      }
    return differences;
  }

  ManualDatabase db;
  TableDataSet contents;
  pw::testing::TMemoryDataSet memory;
  pw::TDataSource engine_source, memory_source;
  qex::TqexDBGrid* engine_grid = nullptr;
  qex::TqexDBGrid* memory_grid = nullptr;
};

TEST_F(DataSetGrid, PaintsTheTablesRowsLikeTheSameRowsInMemory) {
  // The grid has no indicator column: column 0 is _ID. Rows 2 to 4 are not the current one
  // in either grid; row 5 has no record.
  for (int row = 2; row <= 5; ++row)
    for (int col = 0; col <= 1; ++col) {
      SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
      int ink = 0;
      EXPECT_EQ(0, Differences(col, row, ink));
      if (row <= 4) {
        EXPECT_GT(ink, 0);
      }
    }
  int ink = 0;
  EXPECT_EQ(0, Differences(1, 0, ink));  // the title "_Title"
  EXPECT_GT(ink, 0);
}

TEST_F(DataSetGrid, KeysMoveTheDataSetThroughTheTable) {
  engine_grid->SetFocus();
  Run();
  Key(pw::VK_DOWN);
  EXPECT_EQ(2, contents.FieldByName("_ID")->AsInteger());
  Key(pw::VK_DOWN);
  Key(pw::VK_DOWN);
  EXPECT_EQ("A week", contents.FieldByName("_Title")->AsString());
  Key(pw::VK_UP);
  EXPECT_EQ(3, contents.FieldByName("_ID")->AsInteger());
  memory.MoveBy(2);
  Run();
  // Both grids now show record 3 as current; the rows around it paint alike (the current
  // row differs only by the focus).
  for (int row : {1, 2, 4}) {
    SCOPED_TRACE(row);
    int ink = 0;
    EXPECT_EQ(0, Differences(1, row, ink));
  }
}

}  // namespace
}  // namespace kvn::testing
