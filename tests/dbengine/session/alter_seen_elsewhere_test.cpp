// A table changed by one session while another session of the same engine has it in use:
// the other session's next statement answers with the table as it is now, as a session that
// opened the database afterwards does, instead of failing over the changed files. A table
// dropped there is gone here too, and closing the session afterwards is safe.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

constexpr const char* kElsewhereQuery = "SELECT * FROM Notes WHERE _Code > 0";

TKVNLocalDatabaseManager& ElsewhereManual(TKVNLocalSessionManager& session) {
  return dynamic_cast<TKVNLocalDatabaseManager&>(*session.OpenDatabase("Manual", kOpenShared));
}

// The cursor's column names ("," between them), then its rows as Rows writes them.
std::vector<std::string> ElsewhereShapeAndRows(TKVNLocalDatabaseManager& database,
                                               const std::string& text) {
  std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(text));
  std::unique_ptr<TKVNCursor> cursor(statement->Execute());
  if (cursor == nullptr) return {};
  std::string names;
  for (const TKVNCursorColumn& column : cursor->Columns())
    names += (names.empty() ? "" : ",") + column.Name;
  std::vector<std::string> answer{names};
  for (const std::string& row : Rows(*cursor)) answer.push_back(row);
  return answer;
}

// A logged-in session of the engine on the manual, where it makes the table Notes with the
// given rows.
std::unique_ptr<TKVNLocalSessionManager> ReaderWithNotes(SessionEngine& setup,
                                                         const std::vector<const char*>& rows) {
  std::unique_ptr<TKVNLocalSessionManager> reader = setup.Open("Reader");
  reader->Login("Administrator", kAdminPassword);
  AddManualDatabase(*reader);
  TKVNLocalDatabaseManager& here = ElsewhereManual(*reader);
  RunStatement(here, "CREATE TABLE Notes (_Code INTEGER, _Text VARCHAR(4))");
  for (const char* row : rows) RunStatement(here, std::string("INSERT INTO Notes VALUES ") + row);
  return reader;
}

// What ElsewhereShapeAndRows answers, or "error <code>" when the statement fails.
std::vector<std::string> ElsewhereOutcome(TKVNLocalDatabaseManager& database,
                                          const std::string& text) {
  try {
    return ElsewhereShapeAndRows(database, text);
  } catch (const EKVNException& e) {
    return {"error " + std::to_string(e.ErrorCode())};
  }
}

// The statements run by a child process on the engine's folder, in a session of its own.
void RunInOtherProcess(SessionEngine& setup, const std::vector<const char*>& statements) {
  const int code = RunInChild([&] {
    TKVNEngineManager engine;
    engine.Settings().SetConfigPath(setup.folder.Path());
    TKVNLocalSessionManager writer(&engine, false);
    writer.OpenSession("CHILD:" + std::to_string(::getpid()), "Writer", "");
    writer.Login("Administrator", kAdminPassword);
    TKVNLocalDatabaseManager& there = ElsewhereManual(writer);
    for (const char* statement : statements) RunStatement(there, statement);
    there.Close(false);
    writer.CloseSession();
    return 0;
  });
  ASSERT_EQ(code, 0) << "the writer process failed";
}

struct ElsewhereChange {
  const char* name;
  std::vector<const char*> statements;
  std::vector<std::string> after;
};

TEST(AlterSeenElsewhere, TheOtherSessionsNextStatementSeesTheNewStructure) {
  const std::vector<ElsewhereChange> changes = {
      {"a column added",
       {"ALTER TABLE Notes ADD COLUMN _Pages INTEGER DEFAULT 7"},
       {"_Code,_Text,_Pages", "3|ccc|7", "1|a|7", "2|bb|7"}},
      {"a column dropped", {"ALTER TABLE Notes DROP COLUMN _Text"}, {"_Code", "3", "1", "2"}},
      {"a text column lengthened",
       {"ALTER TABLE Notes ALTER COLUMN _Text AS VARCHAR(20)",
        "INSERT INTO Notes VALUES (4, 'a longer text')"},
       {"_Code,_Text", "3|ccc", "1|a", "2|bb", "4|a longer text"}},
      {"an integer column made a double",
       {"ALTER TABLE Notes ALTER COLUMN _Code AS DOUBLE PRECISION",
        "INSERT INTO Notes VALUES (2.5, 'd')"},
       {"_Code,_Text", "3|ccc", "1|a", "2|bb", "2.5|d"}},
      {"only a row added", {"INSERT INTO Notes VALUES (4, 'dd')"},
       {"_Code,_Text", "3|ccc", "1|a", "2|bb", "4|dd"}},
  };
  const std::vector<std::string> before{"_Code,_Text", "3|ccc", "1|a", "2|bb"};
  for (const ElsewhereChange& change : changes) {
    SCOPED_TRACE(change.name);
    SessionEngine setup;
    std::unique_ptr<TKVNLocalSessionManager> reader =
        ReaderWithNotes(setup, {"(3, 'ccc')", "(1, 'a')", "(2, 'bb')"});
    TKVNLocalDatabaseManager& here = ElsewhereManual(*reader);
    std::unique_ptr<TKVNLocalSessionManager> writer = setup.Open("Writer");
    writer->Login("Administrator", kAdminPassword);
    TKVNLocalDatabaseManager& there = ElsewhereManual(*writer);
    ASSERT_EQ(before, ElsewhereShapeAndRows(here, kElsewhereQuery));
    ASSERT_EQ(before, ElsewhereShapeAndRows(there, kElsewhereQuery));
    for (const char* statement : change.statements) RunStatement(there, statement);
    EXPECT_EQ(change.after, ElsewhereShapeAndRows(here, kElsewhereQuery));
    EXPECT_EQ(change.after, ElsewhereShapeAndRows(here, kElsewhereQuery)) << "and again";
    EXPECT_EQ(change.after, ElsewhereShapeAndRows(there, kElsewhereQuery)) << "in the writer";
  }
}

// The same with the change made by another process on the same folder: the reader notices it
// through the catalog file alone.
TEST(AlterSeenElsewhere, AChangeByAnotherProcessIsSeenByTheNextStatement) {
  SessionEngine setup;
  std::unique_ptr<TKVNLocalSessionManager> reader = ReaderWithNotes(setup, {"(3, 'ccc')"});
  TKVNLocalDatabaseManager& here = ElsewhereManual(*reader);
  ASSERT_EQ((std::vector<std::string>{"_Code,_Text", "3|ccc"}),
            ElsewhereShapeAndRows(here, kElsewhereQuery));
  RunInOtherProcess(setup, {"ALTER TABLE Notes ADD COLUMN _Pages INTEGER DEFAULT 7",
                            "ALTER TABLE Notes ALTER COLUMN _Text AS VARCHAR(20)",
                            "INSERT INTO Notes VALUES (4, 'a longer text', 9)"});
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ((std::vector<std::string>{"_Code,_Text,_Pages", "3|ccc|7", "4|a longer text|9"}),
            ElsewhereShapeAndRows(here, kElsewhereQuery));
}

// The reader read Notes, so its database holds a manager of the table; the drop elsewhere
// must take that manager with the table's definition, and the reader then closes cleanly.
TEST(AlterSeenElsewhere, ATableDroppedElsewhereIsGoneAndTheReaderClosesCleanly) {
  const std::vector<ElsewhereChange> changes = {
      {"dropped", {"DROP TABLE Notes"}, {"error 700"}},
      {"dropped and made again",
       {"DROP TABLE Notes", "CREATE TABLE Notes (_Code INTEGER, _Note VARCHAR(9))",
        "INSERT INTO Notes VALUES (5, 'fresh')"},
       {"_Code,_Note", "5|fresh"}},
  };
  for (const bool other_process : {false, true}) {
    for (const ElsewhereChange& change : changes) {
      SCOPED_TRACE(std::string(change.name) + (other_process ? " by another process" : ""));
      SessionEngine setup;
      std::unique_ptr<TKVNLocalSessionManager> reader = ReaderWithNotes(setup, {"(3, 'ccc')"});
      TKVNLocalDatabaseManager& here = ElsewhereManual(*reader);
      ASSERT_EQ((std::vector<std::string>{"_Code,_Text", "3|ccc"}),
                ElsewhereOutcome(here, kElsewhereQuery));
      if (other_process) {
        RunInOtherProcess(setup, change.statements);
      } else {
        std::unique_ptr<TKVNLocalSessionManager> writer = setup.Open("Writer");
        writer->Login("Administrator", kAdminPassword);
        for (const char* statement : change.statements)
          RunStatement(ElsewhereManual(*writer), statement);
      }
      EXPECT_EQ(change.after, ElsewhereOutcome(here, kElsewhereQuery));
      EXPECT_EQ(change.after, ElsewhereOutcome(here, kElsewhereQuery)) << "and again";
      here.Close(false);
      reader->CloseSession();
    }
  }
}

}  // namespace
}  // namespace kvn::testing
