// INSERT, UPDATE and DELETE through their executors on the query tests' tables.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/query/local/dml_managers.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/statement_codes.h"
#include "tests/dbengine/query/local/query_test_support.h"

namespace kvn::testing {
namespace {

// Runs INSERT, UPDATE and DELETE statements end to end and compares the rows left in Items with
// the expected ones. Each test fills the table with SeedItems or an INSERT, has Prepared turn SQL
// text into a ready executor, calls Execute, then checks its return value and Rows. Items then
// reads the table back through an ordinary SELECT, so the check doesn't rest on the executor's own
// count. All of this goes through the one session_, so statements in a test see what earlier ones
// did.
class DmlTest : public TableManagerTest {
 protected:
  DmlTest() : session_(files_, folder_.Path()) {
    GrantRowChanges(session_,
                    *session_.catalog.FindBaseTable(nullptr, "Items", false, true, nullptr));
  }

  // Row i gets _N = i % 3, so seeding 6 rows gives _N the values 1, 2, 0, 1, 2, 0. The tests'
  // expected counts follow from this cycle.
  void SeedItems(int count) {
    for (int i = 1; i <= count; ++i)
      session_.Insert("Items", {{"_ID", std::to_string(i)},
                                {"_N", std::to_string(i % 3)},
                                {"_C", "c" + std::to_string(i)}});
  }

  // The executor of the statement, prepared.
  std::unique_ptr<TKVNDataChangeManager> Prepared(const std::string& text) {
    TKVNExprToken* statement = session_.Query(text);
    std::unique_ptr<TKVNDataChangeManager> manager;
    switch (statement->Code) {
      case kStmtInsert: manager = std::make_unique<TKVNInsertManager>(session_.evaluator, statement); break;
      case kStmtUpdate: manager = std::make_unique<TKVNUpdateManager>(session_.evaluator, statement); break;
      // Any statement code other than insert or update ends up here, so a SELECT must not be
      // passed in.
      default: manager = std::make_unique<TKVNDeleteManager>(session_.evaluator, statement); break;
    }
    manager->Prepare();
    return manager;
  }

  // ORDER BY makes the result independent of storage order. Each row comes back as one string with
  // its fields joined by a bar, such as "4|1|c4".
  std::vector<std::string> Items() {
    TKVNExprToken* query = session_.Query("SELECT _ID, _N, _C FROM Items ORDER BY _ID");
    TKVNQueryManager manager(session_.evaluator, query);
    manager.Prepare();
    TKVNCursor* opened = nullptr;
    bool executed = false;
    manager.Execute(true, "Result", true, false, opened, executed, false);
    // Takes over the cursor that Execute handed out. Being declared after manager, it is destroyed
    // before it, once the returned strings have been built.
    std::unique_ptr<TKVNCursor> cursor(opened);
    return Rows(*cursor);
  }

  QuerySession session_;
};

TEST_F(DmlTest, InsertWithTwoValuesRowsReportsTwoRows) {
  auto insert = Prepared("INSERT INTO Items (_ID, _N, _C) VALUES (1, 5, 'a'), (2, 6, 'b')");
  EXPECT_TRUE(insert->Execute());
  EXPECT_EQ(insert->Rows, 2);
  EXPECT_EQ(Items(), (std::vector<std::string>{"1|5|a", "2|6|b"}));
}

// The update takes rows 1, 4 and 7 and lifts their _N to 11. The delete then takes 7, 8 and 9 by
// _ID and 2, 5 and 8 by _N; row 8 meets both conditions but counts once, giving 5.
TEST_F(DmlTest, UpdateAndDeleteWithFilters) {
  SeedItems(9);
  auto update = Prepared("UPDATE Items SET _C = 'x', _N = _N + 10 WHERE _N = 1");
  EXPECT_TRUE(update->Execute());
  EXPECT_EQ(update->Rows, 3);
  auto remove = Prepared("DELETE FROM Items WHERE _ID > 6 OR _N = 2");
  EXPECT_TRUE(remove->Execute());
  EXPECT_EQ(remove->Rows, 5);
  EXPECT_EQ(Items(), (std::vector<std::string>{"1|11|x", "3|0|c3", "4|11|x", "6|0|c6"}));
}

// A changed row still meets _N >= 1, so an update that came across it again would raise it twice.
// Rows 1, 2, 4 and 5 must each rise by exactly one.
TEST_F(DmlTest, UpdateOfItsOwnFilterColumnChangesEachRowOnce) {
  SeedItems(6);
  auto update = Prepared("UPDATE Items SET _N = _N + 1 WHERE _N >= 1");
  EXPECT_TRUE(update->Execute());
  EXPECT_EQ(update->Rows, 4);
  EXPECT_EQ(Items(), (std::vector<std::string>{"1|2|c1", "2|3|c2", "3|0|c3", "4|2|c4", "5|3|c5",
                                               "6|0|c6"}));
}

// Finding no row is still a completed execution: Execute returns true and Rows is 0.
TEST_F(DmlTest, NoQualifyingRowChangesNothing) {
  SeedItems(3);
  auto update = Prepared("UPDATE Items SET _C = 'x' WHERE _N = 99");
  EXPECT_TRUE(update->Execute());
  EXPECT_EQ(update->Rows, 0);
  auto insert = Prepared("INSERT INTO Items SELECT _ID + 100, _N, _C FROM Items WHERE _N = 99");
  EXPECT_TRUE(insert->Execute());
  EXPECT_EQ(insert->Rows, 0);
  EXPECT_EQ(Items().size(), 3u);
}

// A sub-query that the update evaluates for every row sees the rows the update changed
// before, although the values it refers to stay the same, as a sub-query that is evaluated in
// full every time does (a function call keeps it from being taken over): each row gets the
// next value. The rows are updated in storage order, so the values are compared as a set.
TEST_F(DmlTest, SubqueryOfAnUpdateSeesTheRowsChangedBefore) {
  struct Case {
    const char* text;
    std::vector<int> values;
  };
  // The seeded maximum is 2, so the MAX cases write 3, then 4, up to 8. No seeded _N exceeds 2, so
  // the COUNT cases start at 10 and grow by one with each row already changed.
  const Case cases[] = {
      {"UPDATE Items SET _N = (SELECT MAX(X._N) FROM Items X) + 1", {3, 4, 5, 6, 7, 8}},
      {"UPDATE Items SET _N = (SELECT MAX(X._N) + ABS(0) FROM Items X) + 1", {3, 4, 5, 6, 7, 8}},
      {"UPDATE Items SET _N = (SELECT COUNT(*) FROM Items X WHERE X._N > 2) + 10",
       {10, 11, 12, 13, 14, 15}},
      {"UPDATE Items SET _N = (SELECT COUNT(*) FROM Items X WHERE X._N > ABS(2)) + 10",
       {10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Empties the table left by the previous case, so that SeedItems can use _ID 1 to 6 again.
    auto clear = Prepared("DELETE FROM Items");
    EXPECT_TRUE(clear->Execute());
    SeedItems(6);
    auto update = Prepared(c.text);
    EXPECT_TRUE(update->Execute());
    EXPECT_EQ(update->Rows, 6);
    std::vector<int> values;
    for (const std::string& row : Items()) {
      const std::size_t bar = row.find('|');
      // Cuts out _N, the text between the first and second bar: in "1|3|c1" they stand at 1 and 3,
      // leaving one character.
      values.push_back(std::stoi(row.substr(bar + 1, row.find('|', bar + 1) - bar - 1)));
    }
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, c.values);
  }
}

// Source and target are the same table, and the copies also satisfy _N <> 0. The count of 3 shows
// that rows 11, 12 and 14 weren't read and copied in turn.
TEST_F(DmlTest, InsertSelectCopiesTheRows) {
  SeedItems(4);
  auto insert = Prepared("INSERT INTO Items (_ID, _N, _C) SELECT _ID + 10, _N, 'k' || _C FROM Items WHERE _N <> 0");
  EXPECT_TRUE(insert->Execute());
  EXPECT_EQ(insert->Rows, 3);
  EXPECT_EQ(Items(), (std::vector<std::string>{"1|1|c1", "2|2|c2", "3|0|c3", "4|1|c4", "11|1|kc1",
                                               "12|2|kc2", "14|1|kc4"}));
}

TEST_F(DmlTest, AbortedDeleteKeepsTheRowsDoneAndSaysSoInThePlan) {
  SeedItems(10);
  session_.database.StopAt = 3;
  auto remove = Prepared("DELETE FROM Items");
  remove->GeneratePlan = true;
  EXPECT_FALSE(remove->Execute());
  // The test fixes only that the stop fell part-way, not after which row; later checks use the
  // actual count.
  EXPECT_GT(remove->Rows, 0);
  EXPECT_LT(remove->Rows, 10);
  // Lifts the stop before Items runs its own query on the same database.
  session_.database.StopAt = -1;
  EXPECT_EQ(Items().size(), static_cast<std::size_t>(10 - remove->Rows));
  const std::string plan = remove->GetPlanText();
  EXPECT_NE(plan.find("SQL Delete (Executed by Kelvarin 2.05 Build 9)"), std::string::npos) << plan;
  EXPECT_NE(plan.find("The execution was aborted, " + std::to_string(remove->Rows) +
                      " row(s) deleted in 1.25 secs"),
            std::string::npos)
      << plan;
  // Progress brackets must balance after an aborted run too.
  EXPECT_EQ(session_.database.ProgressBrackets, 0);
}

TEST_F(DmlTest, CompletedUpdatePlanHasTargetFilterAndFooter) {
  SeedItems(3);
  auto update = Prepared("UPDATE Items SET _C = 'z' WHERE _N = 1");
  update->GeneratePlan = true;
  EXPECT_TRUE(update->Execute());
  const std::string plan = update->GetPlanText();
  // Each fragment is searched for on its own, so their order in the plan isn't checked.
  for (const char* line : {"SQL Update (Executed by Kelvarin 2.05 Build 9)", "Target Table",
                           "Items: 3 rows", "Filtering",
                           "The following filter condition was applied to the Items table:",
                           "1 row(s) updated in 1.25 secs"})
    EXPECT_NE(plan.find(line), std::string::npos) << line << "\n" << plan;
}

// Moving row 3 to _ID 1 collides with row 1. Unlike an abort, which returns false and keeps its
// work, this throws, leaves the table as it was and puts no completion line in the plan.
TEST_F(DmlTest, ConstraintViolationRollsBackAndReachesTheCaller) {
  SeedItems(3);
  auto update = Prepared("UPDATE Items SET _ID = 1 WHERE _ID = 3");
  update->GeneratePlan = true;
  EXPECT_THROW(update->Execute(), EKVNException);
  EXPECT_EQ(update->GetPlanText().find("row(s) updated"), std::string::npos);
  EXPECT_EQ(session_.database.ProgressBrackets, 0);
  EXPECT_EQ(Items(), (std::vector<std::string>{"1|1|c1", "2|2|c2", "3|0|c3"}));
}

// The view shows only rows 1 and 4, so the update without a WHERE changes just those two. Deleting
// through the view removes row 4 from Items itself.
TEST_F(DmlTest, UpdateAndDeleteThroughAViewOverOneTableChangeTheTable) {
  SeedItems(6);
  session_.AddView("Ones", "SELECT _ID, _N, _C FROM Items WHERE _N = 1");
  auto update = Prepared("UPDATE Ones SET _C = 'v'");
  EXPECT_TRUE(update->Execute());
  EXPECT_EQ(update->Rows, 2);
  auto remove = Prepared("DELETE FROM Ones WHERE _ID = 4");
  EXPECT_TRUE(remove->Execute());
  EXPECT_EQ(remove->Rows, 1);
  EXPECT_EQ(Items(), (std::vector<std::string>{"1|1|v", "2|2|c2", "3|0|c3", "5|2|c5", "6|0|c6"}));
}

}  // namespace
}  // namespace kvn::testing
