// The maker's data grid over a query of a real database on disk: it paints the query's rows
// exactly as it paints the same rows held in memory, the arrow keys move the query's cursor,
// and a query reopened with a new parameter value repaints with its new rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/query_component.h"
#include "tests/dbengine/session/component_test_support.h"
#include "tests/dbengine/session/grid_comparison.h"

namespace kvn::testing {
namespace {

class QueryGrid : public GridComparison {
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

    Hold({{2, "The grid"}, {3, "The chart"}, {4, "A day"}});
    ShowGrids(*query);
  }
  ~QueryGrid() override {
    form.reset();
    query.reset();
    database.reset();
    session.reset();
    TKVNEngine::Instance().SetActive(false);
    TKVNEngine::Instance().SetDefaults();
  }

  TempFolder folder;
  std::unique_ptr<TKVNSession> session;
  std::unique_ptr<TKVNDatabase> database;
  std::unique_ptr<TKVNQuery> query;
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
