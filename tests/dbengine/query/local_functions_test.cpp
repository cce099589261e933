// Functions of engine state and IN and EXISTS over sub-query cursors, on validated SQL.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/query/query_values.h"
#include "query_test_support.h"
#include "tests/support/memory_cursor_double.h"

namespace kvn::test {
namespace {

// The expression's value as text in the local session, "error N" for an engine error.
std::string EvalIn(LocalSession& local, const std::string& text) {
  // Keeps three outcomes apart in one text: "invalid: " and the message when the SQL fails
  // validation, "error " and the code when the engine raises while preparing or evaluating, and
  // otherwise the value itself. Preparation comes before evaluation, and both use the caller's
  // session, so its state decides the answer.
  ItemsRun run(text);
  if (!run.error.empty()) return "invalid: " + run.error;
  try {
    local.evaluator.Prepare(run.Root());
    local.evaluator.Evaluate(*run.Root());
    return Shown(*run.Root()->Value);
  } catch (const EKVNException& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
}

TEST(StateFunctions, AnswerFromTheSessionTheDatabaseAndTheContext) {
  // Apart from the user and computer names, the expected answers are the starting state of the
  // session double: database Manual, no transaction and Insert as the operation.
  LocalSession local;
  local.session.UserName = "Mary";
  local.session.ComputerName = "DESK7";
  const struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"CURRENT_USER", "Mary"},
      {"CURRENT_COMPUTER", "DESK7"},
      {"CURRENT_DATABASE", "Manual"},
      {"CURRENT_VERSION", "2.05"},
      {"CURRENT_VERSION = 2.05", "TRUE"},
      {"INTRANSACTION", "FALSE"},
      {"LOADINGUPDATES", "FALSE"},
      {"ABORTED", "FALSE"},
      {"OPERATION", "Insert"},
  };
  for (const auto& c : cases) EXPECT_EQ(EvalIn(local, c.expression), c.expected) << c.expression;
}

TEST(StateFunctions, FollowTheContextAsItChanges) {
  LocalSession local;
  testing::DatabaseServicesDouble archive("Archive");
  archive.Transaction = true;
  // The context keeps pointing at this second database, so its name and its transaction flag
  // replace those of the session's own database in the answers.
  local.context.SetCurrentDatabase(&archive);
  local.context.LoadingUpdates = true;
  local.context.Aborted = true;
  local.context.TriggerOperation = kOperationDelete;
  EXPECT_EQ(EvalIn(local, "CURRENT_DATABASE"), "Archive");
  EXPECT_EQ(EvalIn(local, "INTRANSACTION"), "TRUE");
  EXPECT_EQ(EvalIn(local, "LOADINGUPDATES"), "TRUE");
  EXPECT_EQ(EvalIn(local, "ABORTED"), "TRUE");
  EXPECT_EQ(EvalIn(local, "OPERATION"), "Delete");
  local.context.TriggerOperation = 9;
  EXPECT_EQ(EvalIn(local, "OPERATION"), "NULL");  // not set for another operation
}

// A sub-query's value whose result is the memory cursor.
class ResultValue : public TKVNQueryValue {
 public:
  // The cursor is borrowed, not owned, and has to outlive the value.
  explicit ResultValue(TKVNCursor* cursor) : cursor_(cursor) {}
  // Only counts the runs. The result is the same cursor before and after, so a test can tell how
  // often the evaluator ran the sub-query without the rows changing.
  void Execute() override { ++executions; }
  TKVNCursor* GetResultCursor() override { return cursor_; }
  int executions = 0;

 private:
  TKVNCursor* cursor_;
};

// The result's columns: Items' columns of those names.
std::unique_ptr<testing::RowLayoutDouble> ResultLayout(const std::vector<const char*>& names) {
  auto layout = std::make_unique<testing::RowLayoutDouble>();
  for (const char* name : names) {
    // Type, length, scale and collation come from the real Items column, so comparisons against
    // the result follow the same rules as comparisons against the table.
    const ItemsColumn& c = kItemsColumns[ItemsColumnIndex(name)];
    layout->Add(name, c.column.type, c.column.sub_type, c.column.length, c.column.scale,
                c.collation);
  }
  return layout;
}

// The WHERE condition of a query over Items whose sub-queries all answer from the cursor.
struct SubQueryRun {
  SubQueryRun(const std::string& sql, const std::vector<const char*>& columns,
              std::vector<testing::MemoryCursorDouble::Row> rows)
      : run(sql), cursor("Result", ResultLayout(columns), std::move(rows)) {
    EXPECT_EQ(run.error, "") << sql;
    // Set before Prepare, so that the evaluator has it from the start. The lambda captures this
    // object and points into its cursor, so a SubQueryRun has to stay where it was built.
    local.evaluator.QueryValueMaker = [this](TKVNLocalExprEvaluator&, TKVNExprToken&) {
      auto value = std::make_unique<ResultValue>(&cursor);
      // The raw pointer is noted before ownership passes to the evaluator, which lets a test read
      // the execution count later.
      made.push_back(value.get());
      return value;
    };
    local.evaluator.Prepare(run.Where());
  }
  std::string On(const std::optional<std::string>& qty, const std::optional<std::string>& name) {
    // Both name columns get the same text, so a different answer for name_ci and name comes from
    // their collations alone. An absent optional stands for NULL.
    row.Clear().Set("qty", qty).Set("name_ci", name).Set("name", name);
    local.context.CurrentRow = &row.Values();
    local.evaluator.Evaluate(*run.Where());
    return Shown(*run.Where()->Value);
  }

  // Members are built in this order and destroyed in reverse, so the session exists before the
  // query and the cursor and goes after them.
  LocalSession local;
  ItemsRun run;
  testing::MemoryCursorDouble cursor;
  ItemsRow row;
  std::vector<ResultValue*> made;
};

TEST(SubQueries, InLocatesTheTestedValuesInTheResult) {
  // Against 1 and 2, a tested 2 is found and 3 is not, while a NULL gives NULL and not FALSE. For
  // names, APPLE matches Apple through name_ci but not through name.
  const std::vector<testing::MemoryCursorDouble::Row> quantities = {{"1"}, {"2"}};
  const std::vector<testing::MemoryCursorDouble::Row> names = {{"Apple"}, {"Pear"}};
  const struct {
    const char* sql;
    std::optional<std::string> qty;
    std::optional<std::string> name;
    const char* expected;
  } cases[] = {
      {"SELECT * FROM Items WHERE qty IN (SELECT qty FROM Items)", "2", "x", "TRUE"},
      {"SELECT * FROM Items WHERE qty IN (SELECT qty FROM Items)", "3", "x", "FALSE"},
      {"SELECT * FROM Items WHERE qty IN (SELECT qty FROM Items)", std::nullopt, "x", "NULL"},
      {"SELECT * FROM Items WHERE qty NOT IN (SELECT qty FROM Items)", "3", "x", "TRUE"},
      {"SELECT * FROM Items WHERE qty NOT IN (SELECT qty FROM Items)", "1", "x", "FALSE"},
      {"SELECT * FROM Items WHERE name_ci IN (SELECT name FROM Items)", "0", "APPLE", "TRUE"},
      {"SELECT * FROM Items WHERE name IN (SELECT name FROM Items)", "0", "APPLE", "FALSE"},
      {"SELECT * FROM Items WHERE name IN (SELECT name FROM Items)", "0", "Apple", "TRUE"},
  };
  for (const auto& c : cases) {
    // The sub-query's text decides which column and rows the cursor offers, so a new case must
    // select either name or qty.
    const bool by_name = std::string(c.sql).find("SELECT name") != std::string::npos;
    SubQueryRun sub(c.sql, {by_name ? "name" : "qty"}, by_name ? names : quantities);
    EXPECT_EQ(sub.On(c.qty, c.name), c.expected) << c.sql << " with " << c.qty.value_or("NULL")
                                                 << ", " << c.name.value_or("NULL");
  }
}

TEST(SubQueries, ARowValueIsLocatedColumnByColumn) {
  SubQueryRun sub("SELECT * FROM Items WHERE (qty, name) IN (SELECT qty, name FROM Items)",
                  {"qty", "name"}, {{"1", "Apple"}, {"2", "Pear"}});
  EXPECT_EQ(sub.On("2", "Pear"), "TRUE");
  // Both 2 and Apple occur in the result but in different rows, so this shows that the pair has to
  // match within a single row.
  EXPECT_EQ(sub.On("2", "Apple"), "FALSE");
  EXPECT_EQ(sub.On("1", "Apple"), "TRUE");
  // One value object serves all three tested rows and is executed again for each, so the count
  // below reaches 3.
  ASSERT_EQ(sub.made.size(), 1u);
  EXPECT_EQ(sub.made[0]->executions, 3);  // the sub-query runs for every tested row
}

TEST(SubQueries, ExistsAsksWhetherTheResultHasRows) {
  SubQueryRun some("SELECT * FROM Items WHERE EXISTS (SELECT qty FROM Items)", {"qty"},
                   {{"1"}});
  EXPECT_EQ(some.On("1", "a"), "TRUE");
  // The result still has its qty column but no rows, so the answer depends on the rows alone.
  SubQueryRun none("SELECT * FROM Items WHERE EXISTS (SELECT qty FROM Items)", {"qty"}, {});
  EXPECT_EQ(none.On("1", "a"), "FALSE");
}

}  // namespace
}  // namespace kvn::test
