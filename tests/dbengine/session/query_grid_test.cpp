// The maker's data grid over a query of a real database on disk: it paints the query's rows
// exactly as it paints the same rows held in memory, the arrow keys move the query's cursor,
// and a query reopened with a new parameter value repaints with its new rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/db_grid.h"
#include "dbengine/session/query_component.h"
#include "platform/data/data_source.h"
#include "platform/ui/application.h"
#include "tests/dbengine/session/component_test_support.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/memory_dataset.h"

namespace kvn::testing {
namespace {

struct GridRow {
  int id;
  const char* title;
};

class QueryGrid : public pw::UiTest {
 protected:
  QueryGrid() {
    TKVNEngine::Instance().SetActive(false);
    TKVNEngine::Instance().SetDefaults();
    TKVNEngine::Instance().SetConfigPath(folder.Path());
    session = OpenManualSession();
    database = std::make_unique<TKVNDatabase>(nullptr);
    database->SetSessionName("wuz");
    database->SetDatabaseName("wuz");
    database->SetDatabase("Manual");
    database->Open();
    WriteManualTables(*database,
                      dynamic_cast<TKVNLocalSessionManager&>(*session->GetSessionManager())
                          .CurrentUser());
    // Entries 2, 3 and 4 hang below entry 1; 5 and 6 below entry 3.
    for (const char* row : {"(4, 'Help', 'Main', 'Day', 'A day', 1, 3, FALSE)",
                            "(5, 'Help', 'Main', 'Week', 'A week', 3, 1, FALSE)",
                            "(6, 'Help', 'Main', 'Month', 'A month', 3, 2, FALSE)"})
      database->Execute(std::string("INSERT INTO Contents (_ID, _Book, _Chapter, _Page, _Title, "
                                    "_Link, _Sort, _Developer) VALUES ") +
                        row);

    query = std::make_unique<TKVNQuery>();
    query->SetSessionName("wuz");
    query->SetDatabaseName("wuz");
    query->SetSQL("SELECT _ID, _Title FROM Contents WHERE _Link = :Link ORDER BY _ID");
    query->ParamByName("Link").SetAsInteger(1);
    query->Open();

    memory.AddColumn("_ID", pw::TFieldType::ftInteger);
    memory.AddColumn("_Title", pw::TFieldType::ftString, 100);
    memory.Open();
    Hold({{2, "The grid"}, {3, "The chart"}, {4, "A day"}});

    form->SetBounds(0, 0, 520, 240);
    engine_grid = MakeGrid(0, engine_source, *query);
    memory_grid = MakeGrid(260, memory_source, memory);
    ShowForm();
    Pump();
  }
  ~QueryGrid() override {
    form.reset();
    query.reset();
    database.reset();
    session.reset();
    TKVNEngine::Instance().SetActive(false);
    TKVNEngine::Instance().SetDefaults();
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
  void Pump() { pw::Application().ProcessMessages(); }
  void Press(std::uint16_t vk) {
    pw::SimulateKey(*form, vk, {});
    Pump();
  }
  // Pixels of a cell of the query's grid that differ from the same cell of the memory grid,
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
  // last_filled carry text.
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

  TempFolder folder;
  std::unique_ptr<TKVNSession> session;
  std::unique_ptr<TKVNDatabase> database;
  std::unique_ptr<TKVNQuery> query;
  pw::testing::TMemoryDataSet memory;
  pw::TDataSource engine_source, memory_source;
  qex::TqexDBGrid* engine_grid = nullptr;
  qex::TqexDBGrid* memory_grid = nullptr;
};

TEST_F(QueryGrid, PaintsTheQuerysRowsLikeTheSameRowsInMemory) {
  // No indicator column: column 0 is _ID. Rows 2 and 3 hold records, 4 and 5 none.
  ExpectRowsAlike(3, 5);
  int ink = 0;
  EXPECT_EQ(0, CellDifferences(1, 0, ink));  // the title "_Title"
  EXPECT_GT(ink, 0);
}

TEST_F(QueryGrid, ArrowKeysMoveTheQuerysCursor) {
  engine_grid->SetFocus();
  Pump();
  Press(pw::VK_DOWN);
  EXPECT_EQ(3, query->FieldByName("_ID")->AsInteger());
  Press(pw::VK_DOWN);
  EXPECT_EQ("A day", query->FieldByName("_Title")->AsString());
  Press(pw::VK_DOWN);
  EXPECT_EQ(4, query->FieldByName("_ID")->AsInteger()) << "the last row stays current";
  EXPECT_TRUE(query->Eof());
  Press(pw::VK_UP);
  Press(pw::VK_UP);
  EXPECT_EQ(2, query->FieldByName("_ID")->AsInteger());
  // Both datasets on their second record: the rows around it paint alike.
  Press(pw::VK_DOWN);
  memory.Next();
  Pump();
  for (int row : {1, 3}) {
    SCOPED_TRACE(row);
    int ink = 0;
    EXPECT_EQ(0, CellDifferences(1, row, ink));
  }
}

TEST_F(QueryGrid, ReopenedWithANewValueTheGridShowsTheNewRows) {
  query->Close();
  query->ParamByName("Link").SetAsInteger(3);
  query->Open();
  Hold({{5, "A week"}, {6, "A month"}});
  Pump();
  // The third row the first run showed is gone from the painting.
  ExpectRowsAlike(2, 5);
  int ink = 0;
  EXPECT_EQ(0, CellDifferences(0, 1, ink));
  EXPECT_GT(ink, 0);
  EXPECT_EQ(5, query->FieldByName("_ID")->AsInteger());
}

}  // namespace
}  // namespace kvn::testing
