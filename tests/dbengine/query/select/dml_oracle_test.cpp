// Generated INSERT ... SELECT, UPDATE and DELETE statements with filters, run as prepared
// statements of ours and in SQLite over the same seeded tables: after each statement both
// engines must report the same rows changed and hold the same rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/query/local/statement_manager.h"
#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/our_engine.h"
#include "tests/dbengine/query/select/seeded_tables.h"

namespace kvn::testing {
namespace {

// Runs a reproducible sequence of row changes in both engines and compares the tables after every
// step. The seed draws the starting tables and also drives the statement generator, so a failing
// sequence can be repeated. The fixture loads the same drawn rows into our engine and into an
// in-memory SQLite; OursChange and SQLiteChange then apply one text to each side, and a single
// query over both tables reads the outcome. Statements build on one another: each works on the
// rows its predecessors left.
constexpr std::uint32_t kSeed = 20261213;
#if defined(PAGEWELL_ADDRESS_SANITIZER)
constexpr int kStatements = 24;
#else
constexpr int kStatements = 120;
#endif

// A WHERE condition both dialects read alike (texts compare ignoring case in both).
std::string Condition(std::mt19937& random) {
  // Both bounds are included: number(-50, 0) adds 0 to 50 to -50. The plain remainder keeps the
  // sequence the same with every standard library, which the standard's distributions do not
  // promise.
  const auto number = [&](int low, int high) {
    return std::to_string(low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1)));
  };
  const char* const words[] = {"apple", "pear", "PLUM", "kiwi", "grape"};
  switch (random() % 7) {
    case 0: return "Num > " + number(0, 9);
    case 1: {
      // The two draws are named before they are joined because the operands of + may be evaluated
      // in either order, which would let the compiler decide which draw becomes which bound. Low
      // ends at 0 and high begins there, so the range is never inverted.
      const std::string low = number(-50, 0);
      const std::string high = number(0, 50);
      return "Amt BETWEEN " + low + " AND " + high;
    }
    case 2: return std::string("Word = '") + words[random() % 5] + "'";
    case 3: return "Num IS NULL";
    case 4: {
      const std::string first = number(1, 5);
      const std::string second = number(1, 5);
      return "Grp IN (" + first + ", " + second + ")";
    }
    case 5: {
      const std::string num = number(0, 9);
      const std::string amt = number(-50, 50);
      return "Num = " + num + " OR Amt < " + amt;
    }
    default: return "Grp = " + number(1, 5) + " AND Amt IS NOT NULL";
  }
}

// Inserts go into Parts, numbered on from its highest PID, so that keys never collide.
std::string Statement(std::mt19937& random, const std::string& last_pid) {
  // Once Num has been set to NULL, Num + 1 and Num * 2 give NULL too, so later statements also
  // meet rows whose conditions are neither true nor false.
  const char* const sets[] = {"Amt = Amt + 1", "Num = Num + 1", "Word = 'kiwi'",
                              "Amt = Num * 2, Grp = 5", "Num = NULL"};
  switch (random() % 4) {
    case 0: {
      const char* set = sets[random() % 5];
      return std::string("UPDATE Items SET ") + set + " WHERE " + Condition(random);
    }
    case 1:
      return "DELETE FROM Items WHERE " + Condition(random);
    case 2:
      // With 40 as the highest PID, the item with ID 3 becomes part 43. This relies on the items'
      // IDs being positive and distinct.
      return "INSERT INTO Parts (PID, ItemID, Qty, Tag) SELECT ID + " + last_pid +
             ", ID, Num, Word FROM Items WHERE " + Condition(random);
    default:
      return std::string("UPDATE Items SET ") + sets[random() % 5];
  }
}

class DmlOracleTest : public TableManagerTest {
 protected:
  // Both engines are filled from the same SeedTable, one table at a time, so they start out equal.
  // The right to change rows is granted on each definition, as the tests insert, update and
  // delete.
  DmlOracleTest() {
    session_.SignStorage();
    if (sqlite3_open(":memory:", &lite_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    for (const SeedTable& seed : DrawTables(kSeed)) {
      TKVNBaseTable* definition = DefineTable(session_.catalog, seed);
      GrantRowChanges(session_, *definition);
      auto* table =
          static_cast<TKVNTableManager*>(session_.managers.OpenObject(definition, kLockShared));
      FillTable(*table, *definition, seed);
      LoadIntoSQLite(lite_, seed);
    }
  }
  ~DmlOracleTest() override { sqlite3_close(lite_); }

  // Ours: the statement prepared and run; its rows affected, or -1 with the error.
  std::int32_t OursChange(const std::string& text, std::string& error) {
    // The cursor is declared after the statement and so is destroyed before it. SQLite's count of
    // changes is not negative, so the -1 of a failure also shows up as a differing count.
    try {
      TKVNLocalStatementManager statement(session_.host.evaluator, database_);
      statement.Prepare(text);
      std::unique_ptr<TKVNCursor> cursor(statement.Execute());
      return statement.GetRowsAffected();
    } catch (const EKVNException& e) {
      error = std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
    }
    return -1;
  }

  std::int32_t SQLiteChange(const std::string& text) {
    // sqlite3_changes reports on the latest completed INSERT, UPDATE or DELETE of this connection,
    // so it has to be read before another one runs.
    SQLiteExec(lite_, text);
    return sqlite3_changes(lite_);
  }

  std::vector<AnswerRow> OursRows(const std::string& query) {
    std::vector<AnswerRow> rows;
    const OurRows ours = engine_.Run(query);
    EXPECT_EQ(ours.error, "");
    for (const auto& row : ours.rows) {
      AnswerRow normalized;
      for (const auto& value : row) normalized.push_back(Normalized(value));
      rows.push_back(std::move(normalized));
    }
    return rows;
  }

  // The order of these members matters: session_ is built from memory_, and engine_ and database_
  // are built from session_.
  TKVNMemoryFileManager memory_{&environment_};
  SessionBasis<> session_{memory_, folder_.Path()};
  OurEngine engine_{session_};
  QueryDatabaseDouble database_{session_.catalog, session_.managers, session_.host, session_.config};
  sqlite3* lite_ = nullptr;
};

TEST_F(DmlOracleTest, GeneratedChangesAgreeWithSQLite) {
  std::mt19937 random(kSeed);
  // The sixth column tells Items (0) from Parts (1), and the constant fifth column pads Parts to
  // the same width. Sorting by table and then by key fixes the order, so the two results can be
  // compared row by row without sorting them first.
  const std::string contents =
      "SELECT ID, Num, Amt, Word, Grp, 0 FROM Items UNION ALL "
      "SELECT PID, ItemID, Qty, Tag, 0, 1 FROM Parts ORDER BY 6, 1";
  int disagreements = 0;
  std::int64_t changed = 0;
  // Once the tables differ, later statements start from unequal rows and tend to fail as well, so
  // the run ends at the third disagreement.
  for (int i = 0; i < kStatements && disagreements < 3; ++i) {
    // Read afresh each time, because an earlier INSERT may have raised it. The generator deletes
    // only from Items, so Parts does not shrink here.
    const std::string last_pid = SQLiteAnswer(lite_, "SELECT MAX(PID) FROM Parts").rows.at(0).at(0);
    const std::string text = Statement(random, last_pid);
    SCOPED_TRACE(text);
    std::string error;
    const std::int32_t ours = OursChange(text, error);
    const std::int32_t theirs = SQLiteChange(text);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ours, theirs);
    changed += theirs;
    const std::vector<AnswerRow> our_rows = OursRows(contents);
    const std::vector<AnswerRow> their_rows = SQLiteAnswer(lite_, contents).rows;
    if (our_rows != their_rows || ours != theirs) {
      ++disagreements;
      ADD_FAILURE() << "the tables differ after the statement (" << our_rows.size() << " rows, "
                    << their_rows.size() << " in SQLite)";
    }
  }
  // The bound follows the number of statements: 120 must change more than 1200 rows altogether, 24
  // more than 240.
  EXPECT_GT(changed, kStatements * 10) << "the statements must change rows to show anything";
}

// Changes whose values or conditions come from a correlated aggregate sub-query, also one
// reading the very table the statement changes: its answers are those of the table as it was.
TEST_F(DmlOracleTest, ChangesThroughCorrelatedSubQueriesAgreeWithSQLite) {
  // The list is run in order on the same tables. The last statement shows why the old values
  // matter: if a group holds Amt 5 and 7, both with Num 3, both rows must become 4. Reading the
  // first change back would make the second row 3.
  const char* const statements[] = {
      "UPDATE Items SET Num = (SELECT COUNT(*) FROM Parts P WHERE P.ItemID = Items.ID) "
      "WHERE Grp = 2",
      "DELETE FROM Parts WHERE Qty < (SELECT MAX(P2.Qty) FROM Parts P2 "
      "WHERE P2.ItemID = Parts.ItemID)",
      "INSERT INTO Parts (PID, ItemID, Qty, Tag) SELECT ID + 1000, ID, "
      "(SELECT COUNT(*) FROM Parts P WHERE P.ItemID = Items.ID), Word FROM Items WHERE Grp = 3",
      "UPDATE Items SET Amt = (SELECT MIN(J.Amt) FROM Items J WHERE J.Grp = Items.Grp) - 1 "
      "WHERE Num = 3",
  };
  const std::string contents =
      "SELECT ID, Num, Amt, Word, Grp, 0 FROM Items UNION ALL "
      "SELECT PID, ItemID, Qty, Tag, 0, 1 FROM Parts ORDER BY 6, 1";
  for (const char* text : statements) {
    SCOPED_TRACE(text);
    std::string error;
    const std::int32_t ours = OursChange(text, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ours, SQLiteChange(text));
    EXPECT_GT(ours, 0) << "the statement must change rows to show anything";
    // The rows are compared as a plain condition, so a failure does not print both tables.
    EXPECT_TRUE(OursRows(contents) == SQLiteAnswer(lite_, contents).rows);
  }
}

}  // namespace
}  // namespace kvn::testing
