// Prepared statements: parameters bound by reference, the executors of each kind, rows
// affected, execution status texts, and parameter values that stay values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/query/local/statement_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"

namespace kvn::testing {
namespace {

// Runs prepared statements over one small table, Items, and checks the rows they return, the rows
// they affect and the status texts they leave. A test usually makes a statement with Prepared,
// sets its parameters by position, executes it and then reads the affected count. The statements
// of a test share one session, so each run adds to the same list of messages and sees the row
// changes of earlier runs. Status checks therefore look at the last message, before another
// statement is run.
class PreparedStatementTest : public TableManagerTest {
 protected:
  // files_ and folder_ belong to the base class, so they exist before session_ is built on them
  // and outlive it.
  PreparedStatementTest() : session_(files_, folder_.Path()) {
    GrantRowChanges(session_,
                    *session_.catalog.FindBaseTable(nullptr, "Items", false, true, nullptr));
    // _N repeats every three rows: items 1 and 4 get 1, items 2 and 5 get 2, items 3 and 6 get 0.
    // The expected rows and counts below rest on this.
    for (int i = 1; i <= 6; ++i)
      session_.Insert("Items", {{"_ID", std::to_string(i)},
                                {"_N", std::to_string(i % 3)},
                                {"_C", "c" + std::to_string(i)}});
  }

  std::unique_ptr<TKVNLocalStatementManager> Prepared(const std::string& text) {
    auto manager = std::make_unique<TKVNLocalStatementManager>(session_.evaluator, session_.database);
    manager->Prepare(text);
    return manager;
  }

  // The rows of a run as the query tests show them; the cursor freed again.
  std::vector<std::string> Run(TKVNLocalStatementManager& statement) {
    // Execute hands the cursor over to the caller. A statement that returns none gives an empty
    // list, just as a query without rows does.
    std::unique_ptr<TKVNCursor> cursor(statement.Execute());
    if (cursor == nullptr) return {};
    return Rows(*cursor);
  }

  // Reads the table through a statement of its own, which adds its status texts to the session;
  // check Status().back() before calling this.
  std::vector<std::string> Items() {
    auto all = Prepared("SELECT _ID, _N, _C FROM Items ORDER BY _ID");
    return Run(*all);
  }

  std::vector<std::string>& Status() { return session_.host.session.StatusMessages; }

  QuerySession session_;
};

TEST_F(PreparedStatementTest, SelectWithParametersRunsTwiceWithStatusTexts) {
  auto select = Prepared("SELECT _C FROM Items WHERE _N = ? AND _ID > ? ORDER BY _ID");
  ASSERT_EQ(select->Params().Count(), 2);
  select->Params().Param(0)->SetAsInteger(1);
  select->Params().Param(1)->SetAsInteger(0);
  EXPECT_EQ(Run(*select), (std::vector<std::string>{"c1", "c4"}));
  EXPECT_EQ(select->GetRowsAffected(), 2);
  // Only the second parameter changes; the first keeps its 1 from the run before. Of items 1 and
  // 4, only 4 is above 2.
  select->Params().Param(1)->SetAsInteger(2);
  EXPECT_EQ(Run(*select), (std::vector<std::string>{"c4"}));
  EXPECT_EQ(select->GetRowsAffected(), 1);
  // Two runs leave at least two texts each, one at the start and one with the outcome. The
  // assertion also guards the indexing below.
  ASSERT_GE(Status().size(), 4u);
  EXPECT_EQ(Status()[0], "Executing the statement...");
  EXPECT_EQ(Status().back(),
            "The statement was executed successfully, 1 rows were affected in 1.25 seconds");
}

// Select items computed from the row do not keep a statement asked for live rows from
// getting them.
TEST_F(PreparedStatementTest, ComputedSelectListAskedForLiveRowsIsSensitive) {
  const std::string text =
      "SELECT _ID, (_ID - 1) AS tmpID, IF(_C = 'c4', 0, 4) AS Img FROM Items WHERE _N = 1";
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live);
    auto select = Prepared(text);
    select->RequestSensitive = live;
    // The rows are the same either way: item 1 gives 1 - 1 = 0 and 4, item 4 gives 3 and 0 because
    // its _C is c4. Only GetSensitive tells the two runs apart.
    EXPECT_EQ(Run(*select), (std::vector<std::string>{"1|0|4", "4|3|0"}));
    EXPECT_EQ(select->GetSensitive(), live);
  }
}

TEST_F(PreparedStatementTest, InsertUpdateDeleteReportRowsAffected) {
  auto insert = Prepared("INSERT INTO Items (_ID, _N, _C) VALUES (?, ?, ?)");
  ASSERT_EQ(insert->Params().Count(), 3);
  insert->Params().Param(0)->SetAsInteger(7);
  insert->Params().Param(1)->SetAsInteger(4);
  insert->Params().Param(2)->SetAsString("seven");
  EXPECT_EQ(insert->Execute(), nullptr);
  EXPECT_EQ(insert->GetRowsAffected(), 1);
  // Parameters of VALUES are INOUT: they read back what was stored.
  EXPECT_EQ(insert->Params().Param(2)->AsString(), "seven");

  auto update = Prepared("UPDATE Items SET _C = ? WHERE _N = ?");
  update->Params().Param(0)->SetAsString("u");
  update->Params().Param(1)->SetAsInteger(2);
  update->Execute();
  // Items 2 and 5 have _N = 2; the row inserted above has 4 and is left alone.
  EXPECT_EQ(update->GetRowsAffected(), 2);
  EXPECT_EQ(Status().back(),
            "The statement was executed successfully, 2 rows were affected in 1.25 seconds");

  auto remove = Prepared("DELETE FROM Items WHERE _ID >= ?");
  remove->Params().Param(0)->SetAsInteger(5);
  remove->Execute();
  // Items 5 and 6 and the inserted 7 go, so of the two updated rows only item 2 remains to show
  // the new text.
  EXPECT_EQ(remove->GetRowsAffected(), 3);
  EXPECT_EQ(Items(), (std::vector<std::string>{"1|1|c1", "2|2|u", "3|0|c3", "4|1|c4"}));
}

TEST_F(PreparedStatementTest, AbortedRunReportsNotCompleted) {
  auto remove = Prepared("DELETE FROM Items");
  session_.database.StopAt = 2;
  EXPECT_EQ(remove->Execute(), nullptr);
  // The stop must be lifted before Items() runs, since its SELECT goes through the same database.
  session_.database.StopAt = -1;
  const std::int32_t rows = remove->GetRowsAffected();
  EXPECT_GT(rows, 0);
  EXPECT_EQ(Status().back(), "The execution of the statement did not complete, " +
                                 std::to_string(rows) + " rows were affected in 1.25 seconds");
  // Rows deleted before the stop stay deleted. The test fixes no exact number but ties the
  // reported count to what is left in the table.
  EXPECT_EQ(Items().size(), static_cast<std::size_t>(6 - rows));
}

TEST_F(PreparedStatementTest, FailureReportsNotCompletedAndIsLogged) {
  auto update = Prepared("UPDATE Items SET _ID = ? WHERE _ID = 3");
  // Item 1 already holds this key, so the update of item 3 must fail.
  update->Params().Param(0)->SetAsInteger(1);
  EXPECT_THROW(update->Execute(), EKVNException);
  EXPECT_EQ(Status().back(),
            "The execution of the statement did not complete, 0 rows were affected in 1.25 seconds");
  ASSERT_FALSE(session_.host.session.LoggedErrors.empty());
  // rfind with position 0 tests a prefix: the logged text has to begin with the error number and a
  // blank.
  EXPECT_EQ(session_.host.session.LoggedErrors.back().rfind("251 ", 0), 0u);
}

TEST_F(PreparedStatementTest, ParameterValuesNeverChangeWhatTheStatementDoes) {
  const char* const values[] = {"' OR 1=1 --", "x'); DELETE", "\"; DROP --", "%' OR 'a'='a"};
  auto select = Prepared("SELECT _ID FROM Items WHERE _C = ?");
  auto update = Prepared("UPDATE Items SET _C = ? WHERE _ID = ?");
  for (const char* value : values) {
    SCOPED_TRACE(value);
    select->Params().Param(0)->SetAsString(value);
    // No row holds the value yet. Were the first one read as part of the condition, its OR 1=1
    // would return rows here.
    EXPECT_TRUE(Run(*select).empty());
    update->Params().Param(0)->SetAsString(value);
    // Item 2 takes each value in turn, overwriting the last, so the next value again starts out
    // unfound.
    update->Params().Param(1)->SetAsInteger(2);
    update->Execute();
    EXPECT_EQ(update->GetRowsAffected(), 1);
    EXPECT_EQ(Run(*select), (std::vector<std::string>{"2"})) << "stored and found verbatim";
  }
  EXPECT_EQ(Items().size(), 6u);
}

// A second run with another parameter value empties the result table and fills it anew,
// while the sources, and so the sum of their update counters, stay as they were. A cursor of
// the first run that is still open reads the rows now in the table from where it stands on:
// neither the row it read before the run nor the entries of the index page it held.
TEST_F(PreparedStatementTest, OpenCursorOfAnEarlierRunReadsTheRegeneratedRows) {
  auto select = Prepared("SELECT _C FROM Items WHERE _N = ? ORDER BY _ID");
  select->Params().Param(0)->SetAsInteger(1);
  std::unique_ptr<TKVNCursor> first(select->Execute());
  ASSERT_NE(first, nullptr);
  std::unique_ptr<TKVNCursorRow> row = first->CreateRow();
  // Reads the cursor's current row afresh on every call, so a row replaced in the table shows up.
  // The values are indexed by table column, hence the lookup from the cursor's own column.
  auto text = [&] {
    first->GetCurrentRow(*row, false);
    const std::int32_t position = first->TableColumnOf(first->Columns()[0]);
    return row->RowValues().Value(position)->AsString();
  };
  ASSERT_TRUE(first->FirstRow());
  EXPECT_EQ(text(), "c1");
  select->Params().Param(0)->SetAsInteger(2);
  std::unique_ptr<TKVNCursor> second(select->Execute());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Rows(*second), (std::vector<std::string>{"c2", "c5"}));
  // The first cursor stands on row 1 of the table, which now holds c2.
  std::vector<std::string> rest;
  // There is no FirstRow here on purpose: the walk goes on from where the cursor stood, and a kept
  // c1 would show up as the first entry.
  for (; !first->GetEOF(); first->NextRow()) rest.push_back(text());
  EXPECT_EQ(rest, (std::vector<std::string>{"c2", "c5"}));
  // The loop left this cursor at its end, so Rows has to start over from the first row.
  EXPECT_EQ(Rows(*first), (std::vector<std::string>{"c2", "c5"}));
}

TEST_F(PreparedStatementTest, StatusTextForms) {
  struct Case {
    TKVNExecutionStatus status;
    bool rows, time;
    const char* text;
  };
  const Case cases[] = {
      {TKVNExecutionStatus::Executing, false, false, "Executing the statement..."},
      {TKVNExecutionStatus::Executed, true, true,
       "The statement was executed successfully, 3 rows were affected in 0.5 seconds"},
      {TKVNExecutionStatus::Executed, false, true,
       "The statement was executed successfully in 0.5 seconds"},
      {TKVNExecutionStatus::Executed, false, false, "The statement was executed successfully"},
      {TKVNExecutionStatus::NotCompleted, true, true,
       "The execution of the statement did not complete, 3 rows were affected in 0.5 seconds"},
      {TKVNExecutionStatus::NotCompleted, false, true,
       "The execution of the statement did not complete and was stopped at 0.5 seconds"},
      {TKVNExecutionStatus::NotCompleted, false, false,
       "The execution of the statement did not complete"},
  };
  // The count 3 and the time 500, shown as 0.5 seconds, are passed in every case; the two flags
  // alone decide whether they appear in the text.
  for (const Case& c : cases)
    EXPECT_EQ(ExecutionStatusText(c.status, "statement", c.rows, 3, c.time, 500), c.text);
}

}  // namespace
}  // namespace kvn::testing
