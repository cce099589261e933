// Two data grids side by side on one form: one over a dataset of the engine, one over the same
// rows held in memory. Both show the columns _ID and _Title, so a cell of one can be compared
// pixel for pixel with the same cell of the other.
#ifndef TESTS_DBENGINE_SESSION_GRID_COMPARISON_H
#define TESTS_DBENGINE_SESSION_GRID_COMPARISON_H

#include <cstdint>
#include <vector>

#include "controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/ui/application.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/memory_dataset.h"

namespace kvn::testing {

struct GridRow {
  int id;
  const char* title;
};

class GridComparison : public pw::UiTest {
 protected:
  GridComparison() {
    memory.AddColumn("_ID", pw::TFieldType::ftInteger);
    memory.AddColumn("_Title", pw::TFieldType::ftString, 100);
    memory.Open();
  }

  // The memory dataset holds exactly these rows, the first one current.
  void Hold(const std::vector<GridRow>& rows) {
    memory.First();
    while (!memory.Eof()) memory.Delete();
    for (const GridRow& row : rows) {
      memory.Append();
      memory.FieldByName("_ID")->SetAsInteger(row.id);
      memory.FieldByName("_Title")->SetAsString(row.title);
      memory.Post();
    }
    memory.First();
  }
  // The engine's grid on the left, the memory grid on the right, and the form shown.
  void ShowGrids(pw::TDataSet& engine_dataset) {
    form->SetBounds(0, 0, 520, 240);
    engine_grid = MakeGrid(0, engine_source, engine_dataset);
    memory_grid = MakeGrid(260, memory_source, memory);
    ShowForm();
    Pump();
  }
  void Pump() { pw::Application().ProcessMessages(); }
  void Press(std::uint16_t vk) {
    pw::SimulateKey(*form, vk, {});
    Pump();
  }
  // Pixels of a cell of the engine's grid that differ from the same cell of the memory grid,
  // and the pixels of the cell that are not its background.
  int CellDifferences(int col, int row, int& ink) {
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
  // Rows 2 to last_row of both grids (row 1 is the current record) paint alike; rows up to
  // last_filled carry text, the others none.
  void ExpectRowsAlike(int last_filled, int last_row) {
    for (int row = 2; row <= last_row; ++row)
      for (int col = 0; col <= 1; ++col) {
        SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
        int ink = 0;
        EXPECT_EQ(0, CellDifferences(col, row, ink));
        if (row <= last_filled) {
          EXPECT_GT(ink, 0);
        } else {
          EXPECT_EQ(0, ink);
        }
      }
  }

  pw::testing::TMemoryDataSet memory;
  pw::TDataSource engine_source, memory_source;
  qex::TqexDBGrid* engine_grid = nullptr;
  qex::TqexDBGrid* memory_grid = nullptr;

 private:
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
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_SESSION_GRID_COMPARISON_H
