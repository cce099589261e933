// A statement that fails changes nothing: INSERT, UPDATE and DELETE statements that break a key
// at their first, a middle or their last row, or that a trigger stops, run through a real
// local session over a database on disk, in and out of a transaction, and the tables compared
// with SQLite's after the same statements. A transaction keeps its statements that came
// through; a procedure's statements each stand alone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/query/select/seeded_tables.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::uint32_t kAtomicitySeed = 20261216;
constexpr int kItemRows = 40;
#if defined(PAGEWELL_ADDRESS_SANITIZER)
constexpr int kFailureCases = 60;
#else
constexpr int kFailureCases = 300;
#endif

// The tables in both engines: Items with a primary key, Notes that triggers write.
constexpr const char* kCreateItemsKeyed =
    "CREATE TABLE Items (ID INTEGER, Val INTEGER, Txt VARCHAR(20), PRIMARY KEY (ID))";
constexpr const char* kCreateNotesKeyed =
    "CREATE TABLE Notes (NID INTEGER, Txt VARCHAR(20), PRIMARY KEY (NID))";
constexpr const char* kBothTables =
    "SELECT ID, Val, Txt, 0 FROM Items UNION ALL SELECT NID, 0, Txt, 1 FROM Notes ORDER BY 4, 1";

class StatementAtomicity : public ::testing::Test {
 protected:
  StatementAtomicity() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    database_ = &dynamic_cast<TKVNLocalDatabaseManager&>(
        *session_->OpenDatabase("Manual", kOpenShared));
    if (sqlite3_open(":memory:", &lite_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    Both(kCreateItemsKeyed);
    Both(kCreateNotesKeyed);
  }
  ~StatementAtomicity() override { sqlite3_close(lite_); }

  // Ours: the error's code, or 0 when the statement came through.
  std::int32_t Ours(const std::string& text) {
    try {
      RunStatement(*database_, text);
    } catch (const EKVNException& e) {
      return e.ErrorCode();
    }
    return 0;
  }
  // SQLite's: whether the statement came through.
  bool Theirs(const std::string& text) {
    return sqlite3_exec(lite_, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  void Both(const std::string& text) {
    ASSERT_EQ(0, Ours(text)) << text;
    ASSERT_TRUE(Theirs(text)) << text;
  }
  void FillItems(int count) {
    std::string values;
    for (int id = 1; id <= count; ++id)
      values += (id > 1 ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id % 7) +
                ", 't" + std::to_string(id) + "')";
    Both("INSERT INTO Items (ID, Val, Txt) VALUES " + values);
  }

  std::vector<std::string> OurRows() { return SelectRows(*database_, kBothTables); }
  std::vector<std::string> TheirRows() { return SQLiteRows(kBothTables); }
  // SQLite's rows written as Rows writes ours: values joined by "|", NULL for none.
  std::vector<std::string> SQLiteRows(const std::string& text) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(lite_, text.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(lite_));
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const unsigned char* value = sqlite3_column_text(statement, c);
        row += (c > 0 ? "|" : "") +
               (value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : "NULL");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
  }
  std::int64_t Count(const std::string& text) { return std::stoll(SQLiteRows(text).at(0)); }

  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* database_ = nullptr;
  sqlite3* lite_ = nullptr;
};

// The statement that found the fault: every row changed, the last one breaking the key after
// more rows than a flush of the caches takes.
TEST_F(StatementAtomicity, AnUpdateBreakingTheKeyAtItsLastRowChangesNoRow) {
  FillItems(3000);
  const std::string update =
      "UPDATE Items SET Txt = 'x', ID = CASE WHEN ID = 3000 THEN 1 ELSE ID END";
  EXPECT_EQ(1004, Ours(update));
  EXPECT_EQ((std::vector<std::string>{"0"}),
            SelectRows(*database_, "SELECT COUNT(*) FROM Items WHERE Txt = 'x'"));

  // Inside a transaction the statement before it is kept, the failed one's rows are not.
  database_->StartTransaction();
  EXPECT_EQ(0, Ours("UPDATE Items SET Txt = 'kept' WHERE ID <= 10"));
  EXPECT_EQ(1004, Ours(update));
  database_->Commit();
  EXPECT_EQ((std::vector<std::string>{"10"}),
            SelectRows(*database_, "SELECT COUNT(*) FROM Items WHERE Txt = 'kept'"));
  EXPECT_EQ((std::vector<std::string>{"0"}),
            SelectRows(*database_, "SELECT COUNT(*) FROM Items WHERE Txt = 'x'"));
  EXPECT_EQ((std::vector<std::string>{"3000"}), SelectRows(*database_, "SELECT COUNT(*) FROM Items"));
}

// A table without a key of its own is keyed on its row ids: a row moved onto another row's id
// breaks that key as any duplicate does, and the table is left whole.
TEST_F(StatementAtomicity, ARowMovedOntoAnotherRowsIdIsADuplicateKey) {
  RunStatement(*database_, "CREATE TABLE Plain (A INTEGER, B VARCHAR(10))");
  RunStatement(*database_, "INSERT INTO Plain VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  const std::vector<std::string> before = {"1|1", "2|2", "3|3"};
  const char* const kSelect = "SELECT __RowID AS R, A FROM Plain ORDER BY A";
  ASSERT_EQ(before, SelectRows(*database_, kSelect));
  for (const bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "alone");
    for (const char* update : {"UPDATE Plain SET __RowID = 1 WHERE A = 3",
                               "UPDATE Plain SET __RowID = __RowID + 1, B = 'x'"}) {
      SCOPED_TRACE(update);
      if (in_transaction) database_->StartTransaction();
      try {
        RunStatement(*database_, update);
        ADD_FAILURE() << "no error";
      } catch (const EKVNException& e) {
        EXPECT_EQ(1004, e.ErrorCode());
        EXPECT_NE(std::string::npos, e.ErrorMsg().find("Duplicate key")) << e.ErrorMsg();
      }
      if (in_transaction) database_->Commit();
      EXPECT_EQ(before, SelectRows(*database_, kSelect));
      EXPECT_EQ(0, Ours("VERIFY TABLE Plain"));
    }
  }
  // An id no row has is the row's to take.
  EXPECT_EQ(0, Ours("UPDATE Plain SET __RowID = 10 WHERE A = 3"));
  EXPECT_EQ((std::vector<std::string>{"1|1", "2|2", "10|3"}), SelectRows(*database_, kSelect));
  EXPECT_EQ(0, Ours("VERIFY TABLE Plain"));
}

// A failed statement inside a transaction goes back alone: a rollback afterwards still takes
// back the statement before it, and a commit keeps it.
TEST_F(StatementAtomicity, ATransactionKeepsItsStatementsAroundAFailedOne) {
  FillItems(kItemRows);
  database_->StartTransaction();
  EXPECT_EQ(0, Ours("DELETE FROM Items WHERE ID > 35"));
  EXPECT_EQ(1004, Ours("INSERT INTO Items (ID, Val, Txt) SELECT ID + 100, Val, Txt FROM Items "
                       "UNION ALL SELECT 1, 0, 'again' FROM Notes UNION ALL SELECT 1, 0, 'z' "
                       "FROM Items WHERE ID = 1"));
  EXPECT_EQ((std::vector<std::string>{"35"}), SelectRows(*database_, "SELECT COUNT(*) FROM Items"));
  database_->Rollback();
  EXPECT_EQ((std::vector<std::string>{"40"}), SelectRows(*database_, "SELECT COUNT(*) FROM Items"));

  database_->StartTransaction();
  EXPECT_EQ(0, Ours("INSERT INTO Items (ID, Val, Txt) VALUES (41, 1, 'a'), (42, 2, 'b')"));
  EXPECT_EQ(1004, Ours("INSERT INTO Items (ID, Val, Txt) VALUES (43, 1, 'a'), (1, 2, 'b')"));
  EXPECT_EQ(0, Ours("UPDATE Items SET Val = 9 WHERE ID = 41"));
  database_->Commit();
  EXPECT_EQ((std::vector<std::string>{"41|9", "42|2"}),
            SelectRows(*database_, "SELECT ID, Val FROM Items WHERE ID > 40 ORDER BY ID"));
}

// The words of a transaction's rows go into the text index with its commit: its own searches
// find them at once, and a failed statement, a rollback, a later update or delete of the row
// leave none of the words they took back.
TEST_F(StatementAtomicity, ATextIndexHoldsTheWordsOfTheStatementsThatCameThrough) {
  ASSERT_EQ(0, Ours("CREATE TEXT INDEX Words ON Items (Txt)"));
  using Rows = std::vector<std::string>;
  const auto found = [&](const std::string& word) {
    return SelectRows(*database_,
                      "SELECT ID FROM Items WHERE Txt CONTAINS '" + word + "' ORDER BY ID");
  };
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    database_->StartTransaction();
    EXPECT_EQ(0, Ours("INSERT INTO Items (ID, Val, Txt) VALUES (1, 0, 'kept red'), "
                      "(2, 0, 'kept blue'), (3, 0, 'late red')"));
    EXPECT_EQ((Rows{"1", "2"}), found("kept"));
    EXPECT_EQ(1004, Ours("INSERT INTO Items (ID, Val, Txt) VALUES (4, 0, 'lost red'), "
                         "(1, 0, 'lost blue')"));
    EXPECT_EQ(1004, Ours("UPDATE Items SET Txt = 'lost', ID = CASE WHEN ID = 3 THEN 1 ELSE ID "
                         "END"));
    EXPECT_EQ(Rows{}, found("lost"));
    EXPECT_EQ(0, Ours("UPDATE Items SET Txt = 'kept green' WHERE ID = 2"));
    EXPECT_EQ(0, Ours("DELETE FROM Items WHERE ID = 3"));
    EXPECT_EQ((Rows{"1"}), found("red"));
    EXPECT_EQ((Rows{"2"}), found("green"));
    EXPECT_EQ(Rows{}, found("blue"));
    if (commit)
      database_->Commit();
    else
      database_->Rollback();
    EXPECT_EQ((commit ? Rows{"1", "2"} : Rows{}), found("kept"));
    EXPECT_EQ((commit ? Rows{"1"} : Rows{}), found("red"));
    EXPECT_EQ(Rows{}, found("late"));
    EXPECT_EQ(Rows{}, found("lost"));
    EXPECT_EQ(0, Ours("VERIFY TABLE Items"));
  }
}

// A statement a trigger stops takes back what the trigger's own statements wrote for its
// earlier rows, in another table.
TEST_F(StatementAtomicity, ATriggerStoppingTheStatementTakesBackItsOwnWrites) {
  FillItems(kItemRows);
  ASSERT_EQ(0, Ours("CREATE TRIGGER Noted AFTER UPDATE ON Items BEGIN "
                    "EXECUTE IMMEDIATE 'INSERT INTO Notes VALUES (?, ''noted'')' USING NewRow.ID; "
                    "IF NewRow.ID = 30 THEN RAISE ERROR CODE 7 MESSAGE 'stop'; END IF; END"));
  EXPECT_NE(0, Ours("UPDATE Items SET Val = Val + 1"));
  EXPECT_EQ((std::vector<std::string>{"0"}), SelectRows(*database_, "SELECT COUNT(*) FROM Notes"));
  EXPECT_EQ((std::vector<std::string>{"0"}),
            SelectRows(*database_, "SELECT COUNT(*) FROM Items WHERE Val = 7"));
  // The statement that comes through writes both tables.
  EXPECT_EQ(0, Ours("UPDATE Items SET Val = 7 WHERE ID < 5"));
  EXPECT_EQ((std::vector<std::string>{"4"}), SelectRows(*database_, "SELECT COUNT(*) FROM Notes"));
}

// A procedure's statements stand alone: the failed one goes back, the one before it stays,
// and so does the transaction's statement before the call.
TEST_F(StatementAtomicity, AProcedureKeepsItsStatementsBeforeTheOneThatFails) {
  FillItems(kItemRows);
  ASSERT_EQ(0, Ours("CREATE PROCEDURE Twice (IN a INTEGER) BEGIN "
                    "EXECUTE IMMEDIATE 'UPDATE Items SET Txt = ''proc'' WHERE ID = ?' USING a; "
                    "EXECUTE IMMEDIATE 'UPDATE Items SET ID = ? WHERE ID = ?' USING a + 1, a; END"));
  for (const bool transaction : {false, true}) {
    SCOPED_TRACE(transaction);
    if (transaction) database_->StartTransaction();
    EXPECT_EQ(0, Ours(transaction ? "DELETE FROM Items WHERE ID > 20 AND Val = 1"
                                  : "DELETE FROM Items WHERE ID > 20 AND Val = 2"));
    std::unique_ptr<TKVNProcedureManager> twice(database_->PrepareProcedure("Twice"));
    twice->Params().Param(0)->SetAsInteger(1);
    EXPECT_THROW(twice->Execute(), EKVNException);
    if (transaction) database_->Commit();
    EXPECT_EQ((std::vector<std::string>{"1|proc", "2|t2"}),
              SelectRows(*database_, "SELECT ID, Txt FROM Items WHERE ID < 3 ORDER BY ID"));
    EXPECT_EQ((std::vector<std::string>{transaction ? "34" : "37"}),
              SelectRows(*database_, "SELECT COUNT(*) FROM Items"));
  }
}

// ---- Generated cases against SQLite

enum class BreakAt { First, Middle, Last };

// A statement over Items that breaks the primary key at the row with the place's ID: the
// statement fails however the engine orders its rows, and changes nothing.
std::string FailingStatement(std::mt19937& random, BreakAt place, int low, int middle, int high) {
  const int at = place == BreakAt::First ? low : place == BreakAt::Last ? high : middle;
  const std::string other = std::to_string(at == low ? high : low);
  const std::string key = std::to_string(at);
  switch (random() % 4) {
    case 0:
      return "UPDATE Items SET Txt = 'u', Val = Val + 1, ID = CASE WHEN ID = " + key + " THEN " +
             other + " ELSE ID END";
    case 1:
      return "UPDATE Items SET Txt = 'c', ID = CASE WHEN ID = " + key + " THEN " + other +
             " ELSE ID END WHERE ID BETWEEN " + std::to_string(low) + " AND " +
             std::to_string(high);
    case 2:
      return "INSERT INTO Items (ID, Val, Txt) SELECT CASE WHEN ID = " + key + " THEN " + other +
             " ELSE ID + 5000 END, Val, 'i' FROM Items";
    default: {
      std::string values;
      for (int i = 0; i < 3; ++i) {
        const bool here = (place == BreakAt::First && i == 0) || (place == BreakAt::Middle && i == 1) ||
                          (place == BreakAt::Last && i == 2);
        const std::string id = here ? key : std::to_string(9000 + static_cast<int>(random() % 500) * 3 + i);
        values += (i > 0 ? ", (" : "(") + id + ", 1, 'v')";
      }
      return "INSERT INTO Items (ID, Val, Txt) VALUES " + values;
    }
  }
}

// A statement that comes through in both engines, so that the tables move between failures.
std::string PassingStatement(std::mt19937& random, int next_id) {
  switch (random() % 4) {
    case 0: return "UPDATE Items SET Val = Val + 1 WHERE Val < " + std::to_string(random() % 7);
    case 1:
      // The first rows stay: every failing statement names the lowest.
      return "DELETE FROM Items WHERE ID > 20 AND Val = " + std::to_string(random() % 9);
    case 2:
      return "INSERT INTO Items (ID, Val, Txt) VALUES (" + std::to_string(next_id) + ", " +
             std::to_string(random() % 7) + ", 'n')";
    default: return "UPDATE Items SET Txt = 'p' WHERE ID < " + std::to_string(random() % 50);
  }
}

TEST_F(StatementAtomicity, FailedStatementsLeaveTheTablesAsSQLiteDoes) {
  FillItems(kItemRows);
  // The trigger stops a statement at one row, after it wrote for the rows before it.
  ASSERT_EQ(0, Ours("CREATE TRIGGER Guard AFTER UPDATE ON Items BEGIN "
                    "IF NewRow.Txt = 'g' THEN "
                    "EXECUTE IMMEDIATE 'INSERT INTO Notes VALUES (?, ''seen'')' "
                    "USING NewRow.ID + 100000; END IF; "
                    "IF NewRow.Val = 99 THEN RAISE ERROR CODE 7 MESSAGE 'stop'; END IF; END"));
  ASSERT_TRUE(Theirs("CREATE TRIGGER Guard AFTER UPDATE ON Items BEGIN "
                     "INSERT INTO Notes SELECT NEW.ID + 100000, 'seen' WHERE NEW.Txt = 'g'; "
                     "SELECT RAISE(ABORT, 'stop') WHERE NEW.Val = 99; END"));
  // The procedure's statements stand alone: the first is kept when the second fails.
  ASSERT_EQ(0, Ours("CREATE PROCEDURE Twice (IN a INTEGER) BEGIN "
                    "EXECUTE IMMEDIATE 'UPDATE Items SET Txt = ''proc'' WHERE ID = ?' USING a; "
                    "EXECUTE IMMEDIATE 'UPDATE Items SET ID = ? WHERE ID = ?' USING a + 1, a; END"));
  std::mt19937 random(kAtomicitySeed);
  int next_id = 20000;
  int failures = 0;
  int disagreements = 0;
  for (int i = 0; i < kFailureCases && disagreements < 3; ++i) {
    const bool transaction = random() % 2 == 0;
    const auto place = static_cast<BreakAt>(random() % 3);
    const std::string passing = PassingStatement(random, next_id++);
    if (transaction) {
      database_->StartTransaction();
      ASSERT_TRUE(Theirs("BEGIN"));
    }
    ASSERT_EQ(0, Ours(passing)) << passing;
    ASSERT_TRUE(Theirs(passing)) << passing;
    const int low = static_cast<int>(Count("SELECT MIN(ID) FROM Items"));
    const int high = static_cast<int>(Count("SELECT MAX(ID) FROM Items"));
    const int middle = static_cast<int>(Count(
        "SELECT ID FROM Items ORDER BY ID LIMIT 1 OFFSET (SELECT COUNT(*) / 2 FROM Items)"));
    std::string failing;
    bool by_procedure = false;
    switch (random() % 6) {
      case 0: {
        // Stopped by the trigger at the row with the place's ID.
        const int at = place == BreakAt::First ? low : place == BreakAt::Last ? high : middle;
        failing = "UPDATE Items SET Val = CASE WHEN ID = " + std::to_string(at) +
                  " THEN 99 ELSE Val END, Txt = 'g'";
        break;
      }
      case 1:
        // The procedure's second statement breaks the key, its first is kept.
        by_procedure = true;
        break;
      default:
        failing = FailingStatement(random, place, low, middle, high);
    }
    SCOPED_TRACE(std::string(transaction ? "in a transaction: " : "") + passing + "; " +
                 (by_procedure ? "CALL Twice(" + std::to_string(low) + ")" : failing));
    if (by_procedure) {
      const std::string key = std::to_string(low);
      const bool taken = Count("SELECT COUNT(*) FROM Items WHERE ID = " + std::to_string(low + 1)) > 0;
      std::unique_ptr<TKVNProcedureManager> twice(database_->PrepareProcedure("Twice"));
      twice->Params().Param(0)->SetAsInteger(low);
      bool ours_failed = false;
      try {
        twice->Execute();
      } catch (const EKVNException&) {
        ours_failed = true;
      }
      ASSERT_TRUE(Theirs("UPDATE Items SET Txt = 'proc' WHERE ID = " + key));
      const bool theirs_ok =
          Theirs("UPDATE Items SET ID = " + std::to_string(low + 1) + " WHERE ID = " + key);
      EXPECT_EQ(!theirs_ok, ours_failed);
      EXPECT_EQ(taken, ours_failed);
      if (ours_failed) ++failures;
    } else {
      const std::int32_t code = Ours(failing);
      EXPECT_NE(0, code);
      EXPECT_FALSE(Theirs(failing));
      if (code != 0) ++failures;
    }
    if (transaction) {
      if (random() % 4 == 0) {
        database_->Rollback();
        ASSERT_TRUE(Theirs("ROLLBACK"));
      } else {
        database_->Commit();
        ASSERT_TRUE(Theirs("COMMIT"));
      }
    }
    const std::vector<std::string> ours = OurRows();
    const std::vector<std::string> theirs = TheirRows();
    if (ours != theirs) {
      ++disagreements;
      std::string first;
      for (std::size_t r = 0; r < ours.size() || r < theirs.size(); ++r) {
        const std::string a = r < ours.size() ? ours[r] : "none";
        const std::string b = r < theirs.size() ? theirs[r] : "none";
        if (a != b) {
          first = "row " + std::to_string(r) + ": ours " + a + ", SQLite's " + b;
          break;
        }
      }
      ADD_FAILURE() << "the tables differ after the failed statement (" << ours.size()
                    << " rows, " << theirs.size() << " in SQLite; " << first << ")";
    }
  }
  EXPECT_GT(failures, kFailureCases / 2) << "the statements must fail to show anything";
}

}  // namespace
}  // namespace kvn::testing
