// The maker's data grid over a dataset of a real table on disk: it paints the table's rows
// exactly as it paints the same rows held in memory, and moving through it with the keyboard
// moves the dataset's cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dbengine/session/dataset_test_support.h"
#include "tests/dbengine/session/grid_comparison.h"

namespace kvn::testing {
namespace {

class DataSetGrid : public GridComparison {
 protected:
  DataSetGrid() : contents(db.database, "Contents") {
    const char* rows[][2] = {{"1", "The grid"}, {"2", "Main form"}, {"3", "A day"}, {"4", "A week"}};
    for (const auto& row : rows)
      db.Run(std::string("INSERT INTO Contents (_ID, _Title) VALUES (") + row[0] + ", '" +
             row[1] + "')");
    Hold({{1, "The grid"}, {2, "Main form"}, {3, "A day"}, {4, "A week"}});
    contents.Open();

    ShowGrids(contents);
  }
  ~DataSetGrid() override { form.reset(); }

  ManualDatabase db;
  TableDataSet contents;
};

TEST_F(DataSetGrid, PaintsTheTablesRowsLikeTheSameRowsInMemory) {
  // The grid has no indicator column: column 0 is _ID. Rows 2 to 4 are not the current one
  // in either grid; row 5 has no record.
  ExpectRowsAlike(4, 5);
  int ink = 0;
  EXPECT_EQ(0, CellDifferences(1, 0, ink));  // the title "_Title"
  EXPECT_GT(ink, 0);
}

TEST_F(DataSetGrid, KeysMoveTheDataSetThroughTheTable) {
  engine_grid->SetFocus();
  Pump();
  Press(pw::VK_DOWN);
  EXPECT_EQ(2, contents.FieldByName("_ID")->AsInteger());
  Press(pw::VK_DOWN);
  Press(pw::VK_DOWN);
  EXPECT_EQ("A week", contents.FieldByName("_Title")->AsString());
  Press(pw::VK_UP);
  EXPECT_EQ(3, contents.FieldByName("_ID")->AsInteger());
  memory.MoveBy(2);
  Pump();
  // Both grids now show record 3 as current; the rows around it paint alike (the current
  // row differs only by the focus).
  for (int row : {1, 2, 4}) {
    SCOPED_TRACE(row);
    int ink = 0;
    EXPECT_EQ(0, CellDifferences(1, row, ink));
  }
}

}  // namespace
}  // namespace kvn::testing
