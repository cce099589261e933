// A statement prepared again with the text of one prepared before takes the tree that one left
// validated, and answers exactly as a statement prepared afresh would: a change of the tables,
// indexes or views it reads between two runs, made by the same connection, by
// another session or by another process, is seen by the next run.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

// The session has one manager for Manual, so repeated calls give the same object and with it the
// same KeptStatements. Each call is one more open that nobody here closes. The shared kind lets
// owner, reader and child process hold the database at once.
TKVNLocalDatabaseManager& KeptManual(TKVNLocalSessionManager& session) {
  return dynamic_cast<TKVNLocalDatabaseManager&>(*session.OpenDatabase("Manual", kOpenShared));
}

// Rises by one when a prepare takes a kept tree. RunCase compares it before and after a run, while
// other tests state the total, which holds because the setup's own statements each have a
// different text.
std::int64_t Taken(TKVNLocalDatabaseManager& database) { return database.KeptStatements->Taken; }

// The rows of one run of the text prepared through the database, "index <name>" after them
// when the plan seeks in the index of Notes of that name, or "error <code>" when preparing or
// running fails.
std::vector<std::string> Outcome(TKVNLocalDatabaseManager& database, const std::string& text) {
  // Preparing, running and reading the rows all happen inside the try, so an engine error from any
  // of them becomes the outcome and can be compared like rows.
  try {
    // The statement is declared before the cursor, so the cursor is freed first and both are gone
    // before the next run of the text.
    std::unique_ptr<TKVNLocalStatementManager> statement(database.PrepareStatementEx(text, {}));
    // Must be set before Execute, because the plan is read right after it.
    statement->GeneratePlan = true;
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    std::vector<std::string> outcome = cursor != nullptr ? Rows(*cursor) : std::vector<std::string>{};
    // Matches the index by its qualified name in the plan's text. A query answered without the
    // index gives the same rows but no "index ByText" at the end, which is how the index cases
    // tell the two plans apart.
    if (statement->GetExecutionPlan().find("Notes.ByText") != std::string::npos)
      outcome.push_back("index ByText");
    return outcome;
  } catch (const EKVNException& e) {
    return {"error " + std::to_string(e.ErrorCode())};
  }
}

// Who makes the change between the runs. With SameConnection the owner reads and changes; with the
// other two a second session reads, while the owner or a child process changes.
enum class Where { SameConnection, OtherSession, OtherProcess };

struct KeptCase {
  const char* name;
  std::vector<const char*> before;  // run by the owner after Notes is made and filled
  const char* query;
  std::vector<const char*> change;
  std::vector<std::string> first;  // what the query gives before the change
  std::vector<std::string> after;  // and after it
  // False only for the view case, where RunCase then expects the second run to take nothing.
  bool keeps = true;  // the query's statement is kept for its text
};

const std::vector<KeptCase>& Cases() {
  // Built at the first call and shared by the three tests that walk through it; RunCase only reads
  // it, so no case can alter another.
  static const std::vector<KeptCase> cases = {
      {"a column added", {}, "SELECT * FROM Notes ORDER BY _Code",
       {"ALTER TABLE Notes ADD COLUMN _Pages INTEGER DEFAULT 7"},
       {"1|a", "2|bb", "3|ccc"}, {"1|a|7", "2|bb|7", "3|ccc|7"}},
      {"a column's type changed", {}, "SELECT _Code FROM Notes ORDER BY _Code",
       {"ALTER TABLE Notes ALTER COLUMN _Code AS DOUBLE PRECISION",
        "INSERT INTO Notes VALUES (2.5, 'd')"},
       {"1", "2", "3"}, {"1", "2", "2.5", "3"}},
      {"the table dropped", {}, "SELECT _Text FROM Notes ORDER BY _Code", {"DROP TABLE Notes"},
       {"a", "bb", "ccc"}, {"error 700"}},
      {"the table dropped and made again", {}, "SELECT * FROM Notes",
       {"DROP TABLE Notes", "CREATE TABLE Notes (_Other VARCHAR(4))", "INSERT INTO Notes VALUES ('z')"},
       {"3|ccc", "1|a", "2|bb"}, {"z"}},
      {"an index added", {}, "SELECT _Code FROM Notes WHERE _Text = 'bb'",
       {"CREATE INDEX ByText ON Notes (_Text)"}, {"2"}, {"2", "index ByText"}},
      {"an index dropped", {"CREATE INDEX ByText ON Notes (_Text)"},
       "SELECT _Code FROM Notes WHERE _Text = 'bb'", {"DROP INDEX ByText FROM Notes"},
       {"2", "index ByText"}, {"2"}},
      {"a view made again", {"CREATE VIEW Big AS SELECT _Code FROM Notes WHERE _Code > 1"},
       "SELECT * FROM Big ORDER BY _Code",
       {"DROP VIEW Big", "CREATE VIEW Big AS SELECT _Code FROM Notes WHERE _Code > 2"},
       {"2", "3"}, {"3"}, false},
  };
  return cases;
}

// An engine on a fresh folder whose database Manual holds Notes with three rows, made by the
// session of its owner.
struct KeptSetup {
  KeptSetup() {
    owner = setup.Open("Owner");
    owner->Login("Administrator", kAdminPassword);
    AddManualDatabase(*owner);
    TKVNLocalDatabaseManager& manual = KeptManual(*owner);
    // Notes starts with no key and no index, so a search on _Text can seek only after a case
    // creates ByText.
    RunStatement(manual, "CREATE TABLE Notes (_Code INTEGER, _Text VARCHAR(20))");
    // Inserted out of code order, so ORDER BY has work to do, and a query without it is expected
    // to give 3, 1, 2.
    for (const char* row : {"(3, 'ccc')", "(1, 'a')", "(2, 'bb')"})
      RunStatement(manual, std::string("INSERT INTO Notes VALUES ") + row);
  }
  // Declared before the owner so that it is destroyed after it: the session needs the engine and
  // the folder until it has ended.
  SessionEngine setup;
  std::unique_ptr<TKVNLocalSessionManager> owner;
};

// Runs the query twice, makes the change, then runs it twice more, on a database of its own so
// that no change reaches the next case. A failed ASSERT ends this case only; the caller's loop
// goes on.
void RunCase(const KeptCase& test, Where where) {
  KeptSetup setup;
  for (const char* statement : test.before) RunStatement(KeptManual(*setup.owner), statement);
  std::unique_ptr<TKVNLocalSessionManager> other;
  TKVNLocalSessionManager* reader = setup.owner.get();
  if (where != Where::SameConnection) {
    other = setup.setup.Open("Reader");
    other->Login("Administrator", kAdminPassword);
    reader = other.get();
  }
  // One manager is used for all four runs, because the kept trees belong to it.
  TKVNLocalDatabaseManager& here = KeptManual(*reader);
  ASSERT_EQ(test.first, Outcome(here, test.query));
  // Read after the first run, so that only what the second run takes is counted: from n to n + 1,
  // or still n for the view.
  const std::int64_t taken = Taken(here);
  ASSERT_EQ(test.first, Outcome(here, test.query)) << "run again";
  EXPECT_EQ(test.keeps ? taken + 1 : taken, Taken(here)) << "the second run took the first's tree";
  if (where == Where::OtherProcess) {
    const std::string folder = setup.setup.folder.Path();
    // The child builds its own engine on the same folder, so it shares nothing with the reader but
    // the files. It closes the database and the session before it answers 0.
    const int code = RunInChild([&] {
      TKVNEngineManager engine;
      engine.Settings().SetConfigPath(folder);
      TKVNLocalSessionManager writer(&engine, false);
      writer.OpenSession("CHILD:" + std::to_string(::getpid()), "Writer", "");
      writer.Login("Administrator", kAdminPassword);
      TKVNLocalDatabaseManager& there = KeptManual(writer);
      for (const char* statement : test.change) RunStatement(there, statement);
      there.Close(false);
      writer.CloseSession();
      return 0;
    });
    // Without this check a child that failed would leave the tables unchanged, and the comparisons
    // below would blame the reader.
    ASSERT_EQ(code, 0) << "the writer process failed";
  } else {
    // With SameConnection this is the very manager that reads; otherwise it belongs to another
    // session of the same engine.
    for (const char* statement : test.change) RunStatement(KeptManual(*setup.owner), statement);
  }
  EXPECT_EQ(test.after, Outcome(here, test.query));
  // The run just before may have left a new tree, so this one shows that what was kept after the
  // change is right as well.
  EXPECT_EQ(test.after, Outcome(here, test.query)) << "and again";
}

TEST(KeptStatements, AChangeInTheSameConnectionIsSeenByTheNextRun) {
  for (const KeptCase& test : Cases()) {
    SCOPED_TRACE(test.name);
    RunCase(test, Where::SameConnection);
  }
}

TEST(KeptStatements, AChangeByAnotherSessionIsSeenByTheNextRun) {
  for (const KeptCase& test : Cases()) {
    SCOPED_TRACE(test.name);
    RunCase(test, Where::OtherSession);
  }
}

TEST(KeptStatements, AChangeByAnotherProcessIsSeenByTheNextRun) {
  for (const KeptCase& test : Cases()) {
    SCOPED_TRACE(test.name);
    RunCase(test, Where::OtherProcess);
  }
}

TEST(KeptStatements, AStatementThatFailedToValidateIsNotKept) {
  KeptSetup setup;
  TKVNLocalDatabaseManager& manual = KeptManual(*setup.owner);
  const std::string text = "SELECT _Pages FROM Notes ORDER BY _Code";
  const std::size_t kept = manual.KeptStatements->Count();
  EXPECT_EQ(std::vector<std::string>{"error 700"}, Outcome(manual, text));
  // Had the failed tree been kept, the same text could go on failing after the column is added
  // below.
  EXPECT_EQ(kept, manual.KeptStatements->Count());
  RunStatement(manual, "ALTER TABLE Notes ADD COLUMN _Pages INTEGER DEFAULT 7");
  EXPECT_EQ((std::vector<std::string>{"7", "7", "7"}), Outcome(manual, text));
}

TEST(KeptStatements, ParametersAreBoundAnewByEveryPrepare) {
  KeptSetup setup;
  TKVNLocalDatabaseManager& manual = KeptManual(*setup.owner);
  const std::string text = "SELECT _Text FROM Notes WHERE _Code = ?";
  // An empty text stands for no row at all: code 4 is not in Notes.
  for (const auto& [code, text_of_code] : std::vector<std::pair<int, std::string>>{
           {1, "a"}, {2, "bb"}, {3, "ccc"}, {4, ""}}) {
    SCOPED_TRACE(code);
    std::unique_ptr<TKVNStatementManager> statement(manual.PrepareStatement(text));
    ASSERT_EQ(1, statement->Params().Count());
    statement->Params().Param(0)->SetAsInteger(code);
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    ASSERT_NE(nullptr, cursor);
    const std::vector<std::string> rows = Rows(*cursor);
    EXPECT_EQ(text_of_code.empty() ? std::vector<std::string>{}
                                   : std::vector<std::string>{text_of_code},
              rows);
  }
  // Four prepares of one text: the first builds the tree and the other three take it.
  EXPECT_EQ(3, Taken(manual));
}

// A sub-query that depends on a parameter runs again at each run of a kept statement, also when
// one prepared statement runs several times.
TEST(KeptStatements, ASubQueryOfAKeptStatementRunsAgainAtEveryRun) {
  KeptSetup setup;
  TKVNLocalDatabaseManager& manual = KeptManual(*setup.owner);
  const std::string text =
      "SELECT _Text FROM Notes WHERE _Code IN (SELECT _Code FROM Notes WHERE _Code > ?) "
      "ORDER BY _Code";
  for (int prepare = 0; prepare < 2; ++prepare) {
    SCOPED_TRACE(prepare);
    std::unique_ptr<TKVNStatementManager> statement(manual.PrepareStatement(text));
    // Neighbouring values give different rows, so a sub-query result left over from the run before
    // would show at once. For example, 2 gives only ccc, then 0 gives all three.
    for (const auto& [above, rows] : std::vector<std::pair<int, std::vector<std::string>>>{
             {2, {"ccc"}}, {0, {"a", "bb", "ccc"}}, {1, {"bb", "ccc"}}, {3, {}}}) {
      SCOPED_TRACE(above);
      statement->Params().Param(0)->SetAsInteger(above);
      std::unique_ptr<TKVNCursor> cursor(statement->Execute());
      ASSERT_NE(nullptr, cursor);
      EXPECT_EQ(rows, Rows(*cursor));
    }
  }
  // Two prepares, the second taking the first's tree; the four runs within each prepare do not
  // count.
  EXPECT_EQ(1, Taken(manual));
}

TEST(KeptStatements, AtMostTheBoundAreKeptTheLeastRecentlyUsedLeaving) {
  KeptSetup setup;
  TKVNLocalDatabaseManager& manual = KeptManual(*setup.owner);
  const auto text = [](std::size_t n) {
    return "SELECT _Text FROM Notes WHERE _Code = " + std::to_string(n);
  };
  const std::size_t bound = TKVNKeptStatements::kBound;
  // Runs one text more than the bound. The rows do not matter here, only that the texts differ, so
  // text 0 is pushed out when the last one is kept.
  for (std::size_t n = 0; n <= bound; ++n) Outcome(manual, text(n));
  EXPECT_EQ(bound, manual.KeptStatements->Count());
  const std::int64_t taken = Taken(manual);
  Outcome(manual, text(0));  // left first
  EXPECT_EQ(taken, Taken(manual));
  // Running text 0 again put it back and pushed out the oldest, text 1, so the last text of the
  // loop is still there to be taken.
  Outcome(manual, text(bound));
  EXPECT_EQ(taken + 1, Taken(manual));
}

}  // namespace
}  // namespace kvn::testing
