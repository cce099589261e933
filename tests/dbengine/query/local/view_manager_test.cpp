// Open views over tables on disk: reading a view through its cursor, writing its table through
// an updateable view, views over views down to the table, the nesting limit, a view that
// sees its table change, and the life of view and routine managers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "tests/dbengine/query/local/query_test_support.h"

namespace kvn::testing {
namespace {

using Strings = std::vector<std::string>;

// Works on its own copy, so the caller's list keeps its order. Grouped results go through it so
// that a test doesn't depend on the order the groups come out in. The order is textual: "10|1"
// would sort before "2|1".
Strings Sorted(Strings rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Each test starts from five rows in Items, written as _ID, _N and _C: 1|1|c1, 2|2|c2, 3|0|c3,
// 4|1|c4 and 5|2|c5. _N is _ID modulo 3, so a filter on _N = 1 keeps rows 1 and 4, and grouping by
// _N gives one row for 0 and two each for 1 and 2. The expected texts below all follow from these
// rows, so changing the data here changes nearly every test.
class ViewManagerTest : public TableManagerTest {
 protected:
  ViewManagerTest() : session_(files_, folder_.Path()) {
    session_.host.session.UserName = kSystemUserName;
    TKVNUser* system = session_.config.User(kSystemUserName);
    TKVNBaseTable* items = session_.catalog.FindBaseTable(nullptr, "Items", false, true, nullptr);
    for (std::int32_t privilege : {kPrivilegeInsert, kPrivilegeUpdate, kPrivilegeDelete})
      items->Grant(system, system, privilege);
    for (int i = 1; i <= 5; ++i)
      session_.Insert("Items", {{"_ID", std::to_string(i)},
                                {"_N", std::to_string(i % 3)},
                                {"_C", "c" + std::to_string(i)}});
  }

  // The open counts as one use of the view, which the caller gives back with Close(false, true).
  // The cast is unchecked and relies on the view collection handing out view managers.
  TKVNViewManager& OpenView(TKVNView* view) {
    return *static_cast<TKVNViewManager*>(
        session_.database.ViewManagers().OpenObject(view, kLockShared));
  }

  // The rows of Items as a plain cursor on the table shows them.
  Strings ItemRows() {
    TKVNTableManager& table = session_.Table("Items");
    Strings rows;
    {
      // The inner scope ends the cursor before the table it reads is closed.
      TKVNLocalCursor cursor(table, session_.evaluator, "Items", false, true);
      rows = Rows(cursor);
    }
    table.Close(false, true);
    return rows;
  }

  // Turns a column name, compared without regard to case, into the position of that column in the
  // table's row, which can differ from its position in the cursor. A missing name records a
  // failure but doesn't stop the test, which goes on with position 0.
  static std::int32_t Column(TKVNCursor& cursor, const char* name) {
    for (const TKVNCursorColumn& column : cursor.Columns())
      if (EqualsIgnoreCase(column.Name, name)) return cursor.TableColumnOf(column);
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  static void Set(TKVNCursor& cursor, TKVNCursorRow& row, const char* name,
                  const std::string& text) {
    const std::int32_t position = Column(cursor, name);
    row.RowValues().Value(position)->SetAsString(text);
    // The value and its modified flag are set separately; writing the text isn't taken to mark the
    // column as changed.
    row.RowValues().RowValue(position)->SetModified(true);
  }
  // Moves to the row whose first column reads the text; false when there is none.
  static bool Find(TKVNCursor& cursor, TKVNCursorRow& row, const std::string& first) {
    // An empty cursor ends the loop at once, because FirstRow gives false. On a match the cursor
    // stays on the row found and the row buffer holds its values, and the update and delete tests
    // build on that position.
    for (bool more = cursor.FirstRow(); more && !cursor.GetEOF(); more = !cursor.GetEOF()) {
      cursor.GetCurrentRow(row, false);
      if (row.RowValues().Value(cursor.TableColumnOf(cursor.Columns()[0]))->AsString() == first)
        return true;
      cursor.NextRow();
    }
    return false;
  }

  // Built from the file manager and folder of the base fixture, so it is destroyed before them.
  QuerySession session_;
};

TEST_F(ViewManagerTest, ViewIsReadThroughItsCursorAndClosesWithItsLastUser) {
  TKVNView* odd = session_.AddView("Odd", "SELECT _ID, _C AS Code FROM Items WHERE _N = 1");
  TKVNViewManager& view = OpenView(odd);
  ASSERT_NE(view.BaseTableManager(), nullptr);
  EXPECT_EQ(view.BaseTableManager()->BaseTable()->Name(), "Items");
  std::unique_ptr<TKVNCursor> cursor = view.OpenCursor("Odd", false, false, false);
  EXPECT_EQ(Rows(*cursor), (Strings{"1|c1", "4|c4"}));
  ASSERT_EQ(cursor->Columns().size(), 2u);
  EXPECT_EQ(cursor->Columns()[1].Name, "Code");
  // One use is the open itself and the other is the cursor, which keeps the view open after the
  // Close below until the cursor is destroyed.
  EXPECT_EQ(view.OpenCount(), 2);
  // Forwarded to the table: its counters, not the view's.
  EXPECT_EQ(view.GetRowCount(), view.BaseTableManager()->GetRowCount());
  EXPECT_EQ(view.GetUpdateCounter(), view.BaseTableManager()->GetUpdateCounter());
  view.Close(false, true);
  EXPECT_TRUE(view.Opened());
  cursor.reset();
  // Views never stay open after their last user.
  EXPECT_FALSE(view.Opened());
  EXPECT_EQ(view.QueryManager(), nullptr);
}

TEST_F(ViewManagerTest, UpdateableViewWritesItsTable) {
  TKVNView* odd = session_.AddView("Odd", "SELECT _ID, _N, _C FROM Items WHERE _N = 1");
  TKVNViewManager& view = OpenView(odd);
  {
    std::unique_ptr<TKVNCursor> cursor = view.OpenCursor("Odd", false, false, false);
    std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
    cursor->InitializeRow(*row);
    Set(*cursor, *row, "_ID", "9");
    Set(*cursor, *row, "_N", "1");
    Set(*cursor, *row, "_C", "new");
    ASSERT_TRUE(cursor->InsertRow(*row));

    // The insert used the same row buffer, so Find both moves the cursor to row 4 and refills the
    // buffer with that row's values before they are changed.
    ASSERT_TRUE(Find(*cursor, *row, "4"));
    cursor->GetCurrentRow(*row, true);
    Set(*cursor, *row, "_C", "changed");
    ASSERT_TRUE(cursor->UpdateRow(*row));

    ASSERT_TRUE(Find(*cursor, *row, "1"));
    ASSERT_TRUE(cursor->DeleteRow(*row));
    EXPECT_EQ(Rows(*cursor), (Strings{"4|1|changed", "9|1|new"}));
  }
  view.Close(false, true);
  // Rows 2, 3 and 5, which the view's condition hides, are untouched, while the insert, the change
  // and the delete made through the view all show in the table.
  EXPECT_EQ(ItemRows(), (Strings{"2|2|c2", "3|0|c3", "4|1|changed", "5|2|c5", "9|1|new"}));
}

TEST_F(ViewManagerTest, ViewOverViewStandsOnTheTable) {
  session_.AddView("Odd", "SELECT _ID, _N, _C FROM Items WHERE _N = 1");
  // Odd yields rows 1 and 4, and _ID > 2 leaves only row 4.
  TKVNView* upper = session_.AddView("OddAbove2", "SELECT _ID, _N, _C FROM Odd WHERE _ID > 2");
  TKVNViewManager& view = OpenView(upper);
  ASSERT_NE(view.BaseTableManager(), nullptr);
  EXPECT_EQ(view.BaseTableManager()->BaseTable()->Name(), "Items");
  {
    std::unique_ptr<TKVNCursor> cursor = view.OpenCursor("OddAbove2", false, false, false);
    auto* local = dynamic_cast<TKVNLocalCursor*>(cursor.get());
    ASSERT_NE(local, nullptr);
    // Counts both views on the way down, OddAbove2 and Odd, but not the table.
    EXPECT_EQ(local->ReferencedViewCount(), 2);
    EXPECT_EQ(Rows(*cursor), (Strings{"4|1|c4"}));
    // An insert through the upper view lands in the table.
    std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
    cursor->InitializeRow(*row);
    // With _ID 7 and _N 1 the new row meets the conditions of both views, so the same cursor shows
    // it afterwards.
    Set(*cursor, *row, "_ID", "7");
    Set(*cursor, *row, "_N", "1");
    Set(*cursor, *row, "_C", "c7");
    ASSERT_TRUE(cursor->InsertRow(*row));
    EXPECT_EQ(Rows(*cursor), (Strings{"4|1|c4", "7|1|c7"}));
  }
  view.Close(false, true);
  EXPECT_EQ(ItemRows().back(), "7|1|c7");
}

TEST_F(ViewManagerTest, ViewsNestedBeyondSixLevelsRaise902) {
  std::string below = "Items";
  TKVNView* top = nullptr;
  // Level1 selects from Items and each later view from the one before it. After the loop, top is
  // the seventh view and below holds its name, "Level7".
  for (int level = 1; level <= 7; ++level) {
    const std::string name = "Level" + std::to_string(level);
    top = session_.AddView(name, "SELECT _ID, _C FROM " + below);
    below = name;
    if (level == 6) {
      // Six levels still open.
      TKVNViewManager& six = OpenView(top);
      std::unique_ptr<TKVNCursor> cursor = six.OpenCursor(name, true, false, false);
      EXPECT_EQ(Rows(*cursor).size(), 5u);
      cursor.reset();
      six.Close(false, true);
    }
  }
  // Opening the manager stands outside the try block: the nesting error is expected from opening a
  // cursor, not from opening the view.
  TKVNViewManager& seven = OpenView(top);
  try {
    seven.OpenCursor(below, true, false, false);
    FAIL() << "a seventh level opened";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), kErrorView);
    EXPECT_NE(std::string(error.what()).find("Views cannot be nested more than 6 levels deep"),
              std::string::npos)
        << error.what();
  }
  // The refused cursor took nothing with it: the view closes with its last user.
  seven.Close(false, true);
  EXPECT_FALSE(seven.Opened());
}

TEST_F(ViewManagerTest, GeneratedViewIsRegeneratedWhenItsTableChanges) {
  TKVNView* counted =
      session_.AddView("Counted", "SELECT _N, COUNT(*) AS Items FROM Items GROUP BY _N");
  TKVNViewManager& view = OpenView(counted);
  ASSERT_NE(view.BaseTableManager(), nullptr);
  // Generated rows: the view stands on its query's result table, read-only.
  EXPECT_TRUE(view.BaseTableManager()->BaseTable()->Temporary());
  std::unique_ptr<TKVNCursor> cursor = view.OpenCursor("Counted", false, false, false);
  EXPECT_EQ(Sorted(Rows(*cursor)), (Strings{"0|1", "1|2", "2|2"}));
  EXPECT_TRUE(cursor->ReadOnly());
  // Dropped before the insert, so this test covers a cursor opened after the change; the next test
  // covers one that stays open across it.
  cursor.reset();
  // Group 0 held only row 3, so row 8 takes its count from 1 to 2 and leaves the other groups
  // alone.
  session_.Insert("Items", {{"_ID", "8"}, {"_N", "0"}, {"_C", "c8"}});
  cursor = view.OpenCursor("Counted", false, false, false);
  EXPECT_EQ(Sorted(Rows(*cursor)), (Strings{"0|2", "1|2", "2|2"}));
  cursor.reset();
  view.Close(false, true);
}

// A generated view's cursor that stays open over a change of the table: every read starts by
// running the view's query again, so the next walk shows the regenerated rows, both for a
// cursor in physical order and for one in the order of the result's index.
TEST_F(ViewManagerTest, OpenCursorOfAGeneratedViewSeesItsTableChangeAtTheNextWalk) {
  TKVNView* counted =
      session_.AddView("Counted", "SELECT _N, COUNT(*) AS Items FROM Items GROUP BY _N");
  TKVNViewManager& view = OpenView(counted);
  ASSERT_NE(view.BaseTableManager(), nullptr);
  ASSERT_TRUE(view.BaseTableManager()->BaseTable()->Temporary());
  // Incremented before use, so the two passes insert 11 and 12, clear of the fixture's rows 1 to
  // 5.
  std::int32_t id = 10;
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "physical order");
    std::unique_ptr<TKVNCursor> cursor = view.OpenCursor("Counted", false, indexed, false);
    const Strings before = Sorted(Rows(*cursor));
    const std::string key = std::to_string(++id);
    session_.Insert("Items", {{"_ID", key}, {"_N", "1"}, {"_C", "c" + key}});
    // The same cursor is walked again without being reopened, so a new count can only come from
    // the view's query having run again.
    const Strings after = Sorted(Rows(*cursor));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after, before);
    EXPECT_EQ(after[0], before[0]);
    // The count starts at the third character: "1|2" gives 2, so the first pass expects "1|3".
    // That row stays in the table, so the second pass goes from "1|3" to "1|4".
    EXPECT_EQ(after[1], "1|" + std::to_string(std::stoi(before[1].substr(2)) + 1));
    EXPECT_EQ(after[2], before[2]);
  }
  view.Close(false, true);
}

TEST_F(ViewManagerTest, EmptyingAViewEmptiesItsTable) {
  // Without a WHERE clause the view covers every row, so emptying it has to leave no row in Items.
  TKVNView* all = session_.AddView("All", "SELECT _ID, _C FROM Items");
  TKVNViewManager& view = OpenView(all);
  EXPECT_TRUE(view.EmptyTable(true));
  view.Close(false, true);
  EXPECT_TRUE(ItemRows().empty());
}

TEST_F(ViewManagerTest, QueryOverALiveViewGetsALiveCursorOnTheTable) {
  session_.AddView("Odd", "SELECT _ID, _C AS Code FROM Items WHERE _N = 1");
  struct Case {
    const char* text;
    Strings rows;
  };
  // The conditions and headings use the view's own column name Code, which has to be traced back
  // to _C in the table for the live cursor to find its rows.
  const Case cases[] = {
      {"SELECT Code, _ID FROM Odd", {"c1|1", "c4|4"}},
      {"SELECT Code AS Heading FROM Odd WHERE Code = 'c4'", {"c4"}},
      {"SELECT _ID FROM Odd WHERE _ID > 1", {"4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKVNQueryManager manager(session_.evaluator, session_.Query(c.text));
    // Asks for a live cursor before Execute; Sensitive tells afterwards whether the request was
    // met.
    manager.RequestSensitive = true;
    TKVNCursor* made = nullptr;
    bool executed = false;
    manager.Execute(true, "Statement", false, false, made, executed, false);
    // Execute hands the cursor back through a raw pointer that the test then owns. Declared after
    // the manager, the cursor is destroyed before it.
    std::unique_ptr<TKVNCursor> cursor(made);
    EXPECT_TRUE(manager.Sensitive);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(Rows(*cursor), c.rows);
    auto* live = dynamic_cast<TKVNLocalCursor*>(cursor.get());
    ASSERT_NE(live, nullptr);
    // The cursor reads Items itself and not a temporary result table.
    EXPECT_EQ(live->Table().BaseTable()->Name(), "Items");
  }
}

TEST_F(ViewManagerTest, RoutineBodyIsBoundWhileTheRoutineIsOpen) {
  TKVNFunctions& functions = *session_.catalog.DefaultSchema()->Functions();
  auto* heading = static_cast<TKVNRoutine*>(functions.NewObject());
  heading->SetName("Heading");
  heading->Body()->SetText("FUNCTION Heading() RETURNS INTEGER BEGIN RETURN 1; END");
  heading->SetRoutineNumber(1);
  test::TestConfig::Added(functions, heading);
  // An ordinary user opens the routine, so a user name left switched by the binding would show in
  // the checks below.
  session_.host.session.UserName = "Reader";
  TKVNSchemaObjectManagers& routines = session_.database.RoutineManagers();
  auto* routine = static_cast<TKVNRoutineManager*>(routines.OpenObject(heading, kLockShared));
  ASSERT_NE(routine->BodyTree(), nullptr);
  // Bound as the system; the caller is the current user again afterwards.
  EXPECT_EQ(session_.host.session.UserName, "Reader");
  EXPECT_TRUE(session_.host.session.UserStack.empty());
  // A second call reuses the open routine.
  EXPECT_EQ(routines.OpenObject(heading, kLockShared), routine);
  EXPECT_EQ(routine->OpenCount(), 2);
  // The two opens share one manager, so it takes two closes; the body tree is dropped only with
  // the last.
  routine->Close(false, true);
  routine->Close(false, true);
  EXPECT_FALSE(routine->Opened());
  EXPECT_EQ(routine->BodyTree(), nullptr);
}

}  // namespace
}  // namespace kvn::testing
