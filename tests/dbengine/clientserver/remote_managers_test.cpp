// Databases, transactions, statements, procedures and scripts through a server on loopback:
// what the client gets back (parameters, plan text, rows affected, execution time, the
// result cursor's shape and row count, the engine's errors), what the server answers an
// older client, and the same SQL answered alike by a local session, a remote one and SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/clientserver/remote_cursor.h"
#include "dbengine/clientserver/remote_managers.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/strings_list.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "tests/dbengine/clientserver/server_fixtures.h"
#include "tests/dbengine/engine_error_expectations.h"

namespace kvn::testing {
namespace {

// The column order matters: the helpers address these columns as 0 (ID), 1 (Name) and 2 (Qty), and
// the older-client test adds up the lengths of these three names. A new or renamed column changes
// expected values in several tests.
constexpr const char* kItemsTable =
    "CREATE TABLE Items (ID INTEGER, Name VARCHAR(20), Qty INTEGER, PRIMARY KEY (ID))";

// Runs a statement that returns no cursor and frees it.
std::int32_t Execute(TKVNDatabaseManager& database, const std::string& sql) {
  // The statement is declared before its cursor, so on return the cursor is destroyed first and
  // the statement it came from last.
  std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(sql));
  std::unique_ptr<TKVNCursor> cursor(statement->Execute());
  // The count is read while the statement is still alive; both destructors run after the return
  // value has been taken.
  return statement->GetRowsAffected();
}

// The number of rows a query answers.
std::int32_t RowsOf(TKVNDatabaseManager& database, const std::string& sql) {
  std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(sql));
  std::unique_ptr<TKVNCursor> cursor(statement->Execute());
  // A statement that yields no cursor gives -1, which no caller can mistake for an empty result of
  // 0 rows.
  return cursor != nullptr ? cursor->GetRowCount() : -1;
}

// The rows of a cursor as text, one line per row, read forward from the first or backward
// from the last.
std::vector<std::string> RowsOf(TKVNCursor& cursor, bool backward = false) {
  std::vector<std::string> rows;
  // One row object is reused: every GetCurrentRow overwrites it, so the text has to be built
  // before the next move.
  std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
  if (backward)
    cursor.LastRow();
  else
    cursor.FirstRow();
  // Bounded: a cursor that never reaches its end fails instead of hanging.
  while (!(cursor.GetBOF() && cursor.GetEOF()) && rows.size() < 1000) {
    // The row is read before any move, so the row FirstRow or LastRow stands on is the first one
    // taken. An empty cursor, with both flags set, skips the loop altogether.
    cursor.GetCurrentRow(*row, false);
    std::string text;
    for (const TKVNCursorColumn& column : cursor.Columns()) {
      // A row holds its values by table column, not by the order of the select list, so the
      // cursor's column is translated to its table position first.
      TKVNValue* value = row->RowValues().Value(cursor.TableColumnOf(column));
      // A null and an empty string stay apart: with all three columns, row 8 of InsertItems reads
      // "8||1|" and row 9 reads "9|quince|null|".
      text += (value->IsNull() ? std::string("null") : value->AsString()) + "|";
    }
    rows.push_back(text);
    // A move past an end leaves the cursor on the row it had, so going on after a refused move or
    // a raised end flag would list the last row a second time.
    if (backward ? !cursor.PriorAcceptedRow() || cursor.GetBOF()
                 : !cursor.NextAcceptedRow() || cursor.GetEOF())
      break;
  }
  return rows;
}

// The value of a cursor column of the row.
TKVNValue& ColumnOf(TKVNCursor& cursor, TKVNCursorRow& row, std::size_t column) {
  // The index is into the cursor's own columns, from 0, and at() throws when it is out of range.
  // The result refers into the row, so setting it changes that row, and it must not be used once
  // the row is gone.
  return *row.RowValues().Value(cursor.TableColumnOf(cursor.Columns().at(column)));
}

// Fills an existing, empty Items table with nine rows. Many tests have counts, sums and names from
// these rows written into them, and SqlThroughTest repeats them for SQLite, so a change here must
// be followed there.
void InsertItems(TKVNDatabaseManager& database) {
  std::unique_ptr<TKVNStatementManager> insert(
      database.PrepareStatement("INSERT INTO Items (ID, Name, Qty) VALUES (?, ?, ?)"));
  struct Item {
    int id;
    const char* name;
    int qty;
  };
  // The rows cover the edge cases tested later: names differing only in case (1 and 6), an empty
  // name (8), a zero and a negative quantity, and two equal quantities. The eight quantities add
  // up to 67.
  for (const Item& item : {Item{1, "apple", 5}, Item{2, "Pear", 0}, Item{3, "plum", 12},
                           Item{4, "apricot", 7}, Item{5, "fig", -3}, Item{6, "Apple", 5},
                           Item{7, "kiwi", 40}, Item{8, "", 1}}) {
    insert->Params().Param(0)->SetAsInteger(item.id);
    insert->Params().Param(1)->SetAsString(item.name);
    insert->Params().Param(2)->SetAsInteger(item.qty);
    std::unique_ptr<TKVNCursor> none(insert->Execute());
    EXPECT_EQ(nullptr, none);
    // The prepared statement is run again for the next row, and the count belongs to the latest
    // run: 1 every time, not a running total.
    EXPECT_EQ(1, insert->GetRowsAffected());
  }
  // One row whose quantity is null.
  insert->Params().Param(0)->SetAsInteger(9);
  insert->Params().Param(1)->SetAsString("quince");
  // Parameters keep their values between runs, so without this the row would take the quantity 1
  // left over from row 8.
  insert->Params().Param(2)->SetIsNull(true);
  std::unique_ptr<TKVNCursor> none(insert->Execute());
}

// Gives a test a running server, a client logged in as Administrator and the database Shop open
// with an empty Items table. Tests that need rows call InsertItems themselves.
class RemoteManagersTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    StartServer();
    client_ = OpenClient();
    client_->Login("Administrator", AdministratorPassword());
    // Shop has to be created through Configuration before it can be opened by name, and the table
    // can be created only in the opened database.
    InConfiguration("CREATE DATABASE Shop IN MEMORY");
    shop_ = client_->OpenDatabase("Shop");
    Execute(*shop_, kItemsTable);
  }
  void TearDown() override {
    // The client goes before the base fixture's teardown, while the server it talks to can still
    // answer. The pointer shop_ was got from this client and must not be used from here on.
    client_.reset();
    ServerTest::TearDown();
  }

  // Opens Configuration for one statement and closes it again, so the client's opens and closes
  // stay balanced. That matters to the tests that count what the server holds for the client.
  void InConfiguration(const std::string& sql) {
    TKVNDatabaseManager* configuration = client_->OpenDatabase("Configuration");
    Execute(*configuration, sql);
    client_->CloseDatabase(configuration);
  }

  // The client's server session, held as a request holds it while the test looks inside.
  class HeldSession {
   public:
    // The constructor takes the session's lock and the destructor gives it back. Used as
    // Held()->..., the temporary holds the lock to the end of the full expression; a named one
    // holds it to the end of its block, which must close before the client sends its next request
    // to the same session.
    HeldSession(TKVNServerEngineManager& server, std::int32_t id)
        : session_(server.LockSessionForRequest(id, true)) {}
    ~HeldSession() { session_->UnlockSession(); }
    // A copy would unlock the same session a second time when it is destroyed.
    HeldSession(const HeldSession&) = delete;
    HeldSession& operator=(const HeldSession&) = delete;
    TKVNServerSessionManager* operator->() const { return session_; }

   private:
    TKVNServerSessionManager* session_;
  };
  // The object is built directly in the caller's place, which C++17 guarantees, so returning it
  // works although copying is deleted.
  HeldSession Held() { return HeldSession(*server_, client_->ServerSessionID()); }

  std::unique_ptr<TKVNRemoteSessionManager> client_;
  // Not owned: it comes from client_, and CloseDatabase sets it to null when it closes the
  // database.
  TKVNDatabaseManager* shop_ = nullptr;
};

TEST_F(RemoteManagersTest, StatementsRunWithParametersAndAnswerRowsPlanAndTime) {
  InsertItems(*shop_);
  // Two markers make two parameters, numbered from 0 in the order they appear: the amount first,
  // then the pattern.
  std::unique_ptr<TKVNStatementManager> update(
      shop_->PrepareStatement("UPDATE Items SET Qty = Qty + ? WHERE Name LIKE ?"));
  ASSERT_EQ(2, update->Params().Count());
  auto& remote = dynamic_cast<TKVNRemoteStatementManager&>(*update);
  // The plan has to be asked for before the run, because GetExecutionPlan reads what that run
  // brought back.
  remote.RequestPlan = true;
  update->Params().Param(0)->SetAsInteger(1);
  update->Params().Param(1)->SetAsString("ap%");
  std::unique_ptr<TKVNCursor> none(update->Execute());
  EXPECT_EQ(nullptr, none);
  // LIKE minds case here: "ap%" takes apple and apricot but not Apple, hence 2.
  EXPECT_EQ(2, update->GetRowsAffected());
  EXPECT_GE(update->GetExecutionTime(), 0);
  const std::string plan = update->GetExecutionPlan();
  EXPECT_NE(std::string::npos, plan.find("Items")) << plan;
  // The values stay the client's between runs; a second run with another pattern.
  update->Params().Param(1)->SetAsString("%");
  // The amount is still 1 from the first run. "%" matches all nine names, the empty one too, and
  // quince counts as affected although its null quantity plus 1 stays null.
  none.reset(update->Execute());
  EXPECT_EQ(9, update->GetRowsAffected());

  std::unique_ptr<TKVNStatementManager> select(
      shop_->PrepareStatement("SELECT ID, Name FROM Items WHERE Qty > ? ORDER BY ID"));
  // After both updates apple is at 7, plum 13, apricot 9 and kiwi 41, which are the four rows
  // above 6. Apple got only the second update and stands at exactly 6, and quince's null compares
  // as unknown.
  select->Params().Param(0)->SetAsInteger(6);
  std::unique_ptr<TKVNCursor> cursor(select->Execute());
  ASSERT_NE(nullptr, cursor);
  EXPECT_EQ(4, cursor->GetRowCount()) << "apple 6, plum 13, apricot 8, Apple 6, kiwi 41 less one";
  // The result has the two columns of the select list, not the three of the table.
  ASSERT_EQ(2u, cursor->Columns().size());
  EXPECT_EQ("ID", cursor->Columns()[0].Name);
  EXPECT_EQ("Name", cursor->Columns()[1].Name);
  // A result of a query that is not live cannot be changed: the server says so.
  EngineErrorOf([&] { cursor->Empty(false); }, 1000);
}

// Rows read in batches of every size around the row count, forward and backward, are the
// rows in order with none lost or repeated where one batch ends and the next begins.
TEST_F(RemoteManagersTest, RowsArriveInBatchesForwardAndBackward) {
  InsertItems(*shop_);
  std::unique_ptr<TKVNStatementManager> select(
      shop_->PrepareStatement("SELECT ID, Name FROM Items ORDER BY ID"));
  std::unique_ptr<TKVNCursor> result(select->Execute());
  ASSERT_NE(nullptr, result);
  // The table is opened directly, without an ORDER BY, and is expected to give its rows in the
  // same order as the sorted query.
  std::unique_ptr<TKVNCursor> table(shop_->OpenTable("Items"));
  // The expected IDs come from the list's size before each push: the first name becomes "1|apple|"
  // and the ninth "9|quince|".
  std::vector<std::string> expected;
  for (const char* name : {"apple", "Pear", "plum", "apricot", "fig", "Apple", "kiwi", "", "quince"})
    expected.push_back(std::to_string(expected.size() + 1) + "|" + name + "|");
  for (TKVNCursor* cursor : {result.get(), table.get()}) {
    // With nine rows, 8, 9 and 10 lie just below, on and just above the row count, 3 divides it
    // evenly, 2 and 4 leave one row for the last batch, and 100 takes everything at once.
    for (std::int32_t batch : {1, 2, 3, 4, 8, 9, 10, 100}) {
      SCOPED_TRACE(cursor->Name() + " batch " + std::to_string(batch));
      dynamic_cast<TKVNRemoteCursor&>(*cursor).RowBatchSize = batch;
      // The table's rows are cut to their first two fields: in "1|apple|5|" the search starts just
      // before the final bar, finds the bar after the name and keeps "1|apple|".
      std::vector<std::string> forward = RowsOf(*cursor);
      // The table's rows end in their quantity.
      if (cursor == table.get())
        for (std::string& row : forward) row = row.substr(0, row.rfind('|', row.size() - 2) + 1);
      EXPECT_EQ(expected, forward);
      // Leaves at the first batch size that fails, since the sizes after it would mostly repeat
      // the same difference.
      if (::testing::Test::HasFailure()) return;
      // Read anew rather than taken from the list above, which may have lost its quantities; the
      // backward read is compared with all columns.
      const std::vector<std::string> again = RowsOf(*cursor);
      const std::vector<std::string> reversed(again.rbegin(), again.rend());
      EXPECT_EQ(reversed, RowsOf(*cursor, true));
    }
  }
  // Turning back and forth across a batch's end answers the neighbours each time.
  auto& cursor = dynamic_cast<TKVNRemoteCursor&>(*result);
  // With two rows to a batch, rows 1 and 2 come first. The steps then cross the edge between 2 and
  // 3 forward, back and forward again, so a batch left over from one direction would show as a
  // wrong neighbour.
  cursor.RowBatchSize = 2;
  cursor.FirstRow();
  std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
  struct Step {
    char move;
    std::int32_t id;
  };
  for (const Step& step : {Step{'N', 2}, Step{'N', 3}, Step{'P', 2}, Step{'N', 3}, Step{'N', 4},
                           Step{'N', 5}, Step{'P', 4}, Step{'P', 3}, Step{'P', 2}, Step{'P', 1},
                           Step{'N', 2}}) {
    // 'N' moves forward and any other letter moves back; the ID in the step is the row expected
    // after that move.
    if (step.move == 'N')
      cursor.NextAcceptedRow();
    else
      cursor.PriorAcceptedRow();
    cursor.GetCurrentRow(*row, false);
    EXPECT_EQ(step.id, ColumnOf(cursor, *row, 0).AsInteger()) << step.move;
  }
}

// Empty results stand at both ends; a move past either end keeps the row it stood on.
TEST_F(RemoteManagersTest, MovesPastTheEndsKeepTheRow) {
  InsertItems(*shop_);
  std::unique_ptr<TKVNStatementManager> none(
      shop_->PrepareStatement("SELECT ID FROM Items WHERE ID > 100"));
  std::unique_ptr<TKVNCursor> empty(none->Execute());
  ASSERT_NE(nullptr, empty);
  // The highest ID is 9, so nothing matches, and a cursor without rows raises both end flags at
  // once.
  empty->FirstRow();
  EXPECT_TRUE(empty->GetBOF() && empty->GetEOF());
  EXPECT_TRUE(RowsOf(*empty).empty());

  std::unique_ptr<TKVNStatementManager> two(
      shop_->PrepareStatement("SELECT ID FROM Items WHERE ID IN (3, 4) ORDER BY ID"));
  std::unique_ptr<TKVNCursor> cursor(two->Execute());
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  // One row per batch means no neighbour is held ready on the client, so the ends are not simply
  // read off a batch that contains both rows.
  dynamic_cast<TKVNRemoteCursor&>(*cursor).RowBatchSize = 1;
  cursor->LastRow();
  // The cursor stands on row 4, the last one. The move raises the end flag but leaves row 4
  // current.
  cursor->NextAcceptedRow();
  EXPECT_TRUE(cursor->GetEOF());
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(4, ColumnOf(*cursor, *row, 0).AsInteger());
  // The end is a flag and not a place after the last row: one step back goes from 4 straight to 3,
  // and does not land on 4 again.
  cursor->PriorAcceptedRow();
  EXPECT_FALSE(cursor->GetEOF());
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(3, ColumnOf(*cursor, *row, 0).AsInteger());
  cursor->PriorAcceptedRow();
  EXPECT_TRUE(cursor->GetBOF());
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(3, ColumnOf(*cursor, *row, 0).AsInteger());
}

TEST_F(RemoteManagersTest, StatusMessagesReachTheClientOnlyWhenAskedFor) {
  InsertItems(*shop_);
  std::vector<std::string> seen;
  // The handler refers to the local vector, while the client lives on until TearDown, so no run
  // that wants status messages may follow once this body has ended.
  client_->Events.OnStatusMessage = [&](const std::string& text) { seen.push_back(text); };
  std::unique_ptr<TKVNStatementManager> update(
      shop_->PrepareStatement("UPDATE Items SET Qty = 0 WHERE ID < 3"));
  auto& remote = dynamic_cast<TKVNRemoteStatementManager&>(*update);
  // The first run shows that a handler alone is not enough: the messages must also be asked for on
  // the statement.
  std::unique_ptr<TKVNCursor> none(update->Execute());
  EXPECT_TRUE(seen.empty());
  remote.Callbacks.StatusWanted = true;
  none.reset(update->Execute());
  // One run gives two messages, one naming the start and one the outcome; the condition ID < 3
  // changes rows 1 and 2.
  ASSERT_EQ(2u, seen.size());
  // Searching backward from position 0 can match only at the very start, so this tests that the
  // text begins with these words.
  EXPECT_EQ(0u, seen[0].rfind("Executing the ", 0)) << seen[0];
  EXPECT_NE(std::string::npos, seen[1].find("2 rows were affected")) << seen[1];
  // The server removed its callbacks after the run: a run without them reports nothing.
  remote.Callbacks.StatusWanted = false;
  // Still two messages in all: this third run of the same statement added none.
  none.reset(update->Execute());
  EXPECT_EQ(2u, seen.size());
}

TEST_F(RemoteManagersTest, ThePrepareTraceCarriesNoPasswordLiteral) {
  std::vector<std::string> traced;
  client_->Trace = true;
  client_->OnRemoteTrace = [&](const TKVNRemoteSessionTrace& trace) {
    // A reply code of -1 marks the trace of a request being sent, before there is an answer, so
    // one prepare is recorded once and not again with its reply.
    if (trace.RequestCode == kPrepareStatementCode && trace.ReplyCode == -1)
      traced.push_back(trace.Text);
  };
  InConfiguration("CREATE USER Ann PASSWORD 'opensesame'");
  // Opening and closing Configuration are requests with other codes, so the single CREATE USER
  // leaves exactly one entry.
  ASSERT_EQ(1u, traced.size());
  EXPECT_EQ(std::string::npos, traced[0].find("opensesame")) << traced[0];
  // The rest of the statement must still be there; a trace that dropped the whole text would also
  // pass the check for the password.
  EXPECT_NE(std::string::npos, traced[0].find("CREATE USER Ann")) << traced[0];
}

TEST_F(RemoteManagersTest, ProceduresAnswerTheirOutputParameters) {
  Execute(*shop_,
          "CREATE PROCEDURE Twice(IN a INTEGER, OUT b INTEGER, INOUT c VARCHAR(20)) BEGIN "
          "SET b = a * 2; SET c = c || '!'; END");
  std::unique_ptr<TKVNProcedureManager> procedure(shop_->PrepareProcedure("Twice"));
  // The parameters are known from the prepare alone, in the order the procedure declares them,
  // whatever their direction.
  ASSERT_EQ(3, procedure->Params().Count());
  EXPECT_EQ("b", procedure->Params().Param(1)->Name());
  for (int a : {4, -21}) {
    procedure->Params().Param(0)->SetAsInteger(a);
    // The INOUT value is set afresh for each run because the run before replaced it: left alone,
    // the second run would start from "hey!" and answer "hey!!".
    procedure->Params().Param(2)->SetAsString("hey");
    std::unique_ptr<TKVNCursor> none(procedure->Execute());
    EXPECT_EQ(nullptr, none);
    // The OUT value is replaced by every run: 8 for the input 4, then -42 for -21.
    EXPECT_EQ(a * 2, procedure->Params().Param(1)->AsInteger());
    EXPECT_EQ("hey!", procedure->Params().Param(2)->AsString());
    EXPECT_GE(procedure->GetExecutionTime(), 0);
  }
  // An unknown name fails at the prepare, with error 401, before there is anything to execute.
  EngineErrorOf([&] { shop_->PrepareProcedure("Nowhere"); }, 401);
}

TEST_F(RemoteManagersTest, TransactionsCommitAndRollBack) {
  InsertItems(*shop_);
  shop_->StartTransaction();
  // Removes rows 6 to 9. The rollback has to bring back all four for the count to be nine again.
  Execute(*shop_, "DELETE FROM Items WHERE ID > 5");
  shop_->Rollback();
  EXPECT_EQ(9, RowsOf(*shop_, "SELECT * FROM Items"));

  auto& remote = dynamic_cast<TKVNRemoteDatabaseManager&>(*shop_);
  // This form names the tables taking part and a time-out, which the base class pointer's plain
  // call above does not pass.
  remote.StartTransaction({"Items"}, 1000);
  Execute(*shop_, "DELETE FROM Items WHERE ID > 5");
  // Asked not to flush and to keep the transaction, the server commits it all the same.
  remote.Commit(false, true);
  // Rows 1 to 5 are left. The refused rollback after it shows that no transaction is open any
  // more.
  EXPECT_EQ(5, RowsOf(*shop_, "SELECT * FROM Items"));
  EngineErrorOf([&] { shop_->Rollback(); }, kErrorTransaction);
}

TEST_F(RemoteManagersTest, ErrorsArriveWithTheEnginesCodeTextAndPosition) {
  // The same failures in a local session of the server's configuration, for the texts.
  auto local = std::make_unique<TKVNLocalSessionManager>(server_.get(), false);
  // This session works directly on the server's engine, with no connection between, so its errors
  // are the plain engine's and serve as the measure for the client's.
  local->OpenSession("HOST:1", "Local", "");
  local->Login("Administrator", AdministratorPassword());
  TKVNDatabaseManager* local_shop = local->OpenDatabase("Shop");
  struct Case {
    const char* sql;
    std::int32_t code;
  };
  for (const Case& c : {Case{"SELEC * FROM Items", 0}, Case{"SELECT * FROM Nowhere", 0},
                        Case{"UPDATE Items SET ID = 1 WHERE", 0}}) {
    SCOPED_TRACE(c.sql);
    // Only a holder for the local error. The assertion on local_failed makes sure it was replaced,
    // so the client's error is not compared with these blanks.
    EKVNException expected(0, "");
    bool local_failed = false;
    try {
      Execute(*local_shop, c.sql);
    } catch (const EKVNException& error) {
      expected = error;
      local_failed = true;
    }
    ASSERT_TRUE(local_failed);
    try {
      Execute(*shop_, c.sql);
      // Reached when the server accepted the statement; the failure raised here is no engine
      // exception, so the catch below does not hide it.
      ADD_FAILURE() << "no error";
    } catch (const EKVNException& error) {
      // Line and column are compared along with number and text: a client shows the user where the
      // statement went wrong, so the position has to survive the trip as well.
      EXPECT_EQ(expected.ErrorCode(), error.ErrorCode());
      EXPECT_EQ(expected.ErrorMsg(), error.ErrorMsg());
      EXPECT_EQ(expected.ErrorLine(), error.ErrorLine());
      EXPECT_EQ(expected.ErrorColumn(), error.ErrorColumn());
    }
  }
  // A script that does not compile is refused by the server as by a local session.
  const std::string local_text = EngineErrorOf([&] { local_shop->PrepareScript("x"); }, 700);
  EXPECT_EQ(local_text, EngineErrorOf([&] { shop_->PrepareScript("x"); }, 700));
  // The database is closed before its session goes, and the session goes while the engine it
  // points to is still running.
  local->CloseDatabase(local_shop);
  local.reset();
  // The session goes on serving after every failure.
  EXPECT_EQ(0, Execute(*shop_, "DELETE FROM Items"));
}

// A script runs on the server with its cursor, loop and parameters; its OUT value comes back.
TEST_F(RemoteManagersTest, ScriptsRunOnTheServerAndAnswerTheirOutValues) {
  InsertItems(*shop_);
  // The script reads the first row before the loop and the next one at the loop's end, so EOF is
  // tested after each fetch and a row past the end is not added.
  std::unique_ptr<TKVNScriptManager> script(shop_->PrepareScript(
      "SCRIPT (IN Factor INTEGER, OUT Total INTEGER)\n"
      "BEGIN\n"
      "  DECLARE c CURSOR FOR s;\n"
      "  DECLARE q INTEGER;\n"
      "  SET Total = 0;\n"
      "  PREPARE s FROM 'SELECT Qty FROM Items WHERE Qty IS NOT NULL ORDER BY ID';\n"
      "  OPEN c;\n"
      "  FETCH FIRST FROM c INTO q;\n"
      "  WHILE NOT EOF(c) DO\n"
      "    SET Total = Total + q * Factor;\n"
      "    FETCH NEXT FROM c INTO q;\n"
      "  END WHILE;\n"
      "  CLOSE c;\n"
      "END"));
  ASSERT_NE(nullptr, script);
  ASSERT_EQ(2, script->Params().Count());
  script->Params().Param(0)->SetAsInteger(3);
  script->Execute();
  // 5 + 0 + 12 + 7 - 3 + 5 + 40 + 1 is 67, times the factor 3. The script's query leaves out
  // quince, whose null would make the whole sum null.
  EXPECT_EQ(67 * 3, script->Params().Param(1)->AsInteger());
  // A second run with another factor answers anew.
  script->Params().Param(0)->SetAsInteger(-1);
  script->Execute();
  // The script sets Total to 0 itself. If the 201 of the first run were carried over, this would
  // be 134 and not -67.
  EXPECT_EQ(-67, script->Params().Param(1)->AsInteger());
}

TEST_F(RemoteManagersTest, FreedObjectsAndOthersNumbersAreUnknownToTheServer) {
  // Held as a plain pointer because the test deletes it halfway, to see what that does on the
  // server.
  auto* statement =
      dynamic_cast<TKVNRemoteStatementManager*>(shop_->PrepareStatement("DELETE FROM Items"));
  ASSERT_NE(nullptr, statement);
  // The server's number is noted now, since it is needed after the object that knows it has been
  // deleted.
  const std::int32_t number = statement->ServerHandle();
  EXPECT_TRUE(Held()->Statements.Exists(number));
  delete statement;
  EXPECT_FALSE(Held()->Statements.Exists(number));

  // Sends a request whose body is nothing but a number, past the client's own objects, so the
  // server's answer to a stale or foreign number can be seen. No reply reader is given, as a
  // refusal is expected.
  auto ask = [&](std::int32_t code, std::int32_t handle) {
    RunRemoteRequest(*client_, code, {}, [&](TKVNMemoryStream& r) { r.WriteInt32(handle); },
                     nullptr);
  };
  EngineErrorOf([&] { ask(kFreeStatementCode, number); }, kErrorUnknownRequest);
  // A statement the server prepared for itself, in the same table, is not the client's.
  std::int32_t internal_number = 0;
  TKVNStatementManager* internal = nullptr;
  TKVNDatabaseManager* own = nullptr;
  {
    HeldSession held = Held();
    // Opened from within the server's session and not by a client's request, so neither this
    // database nor its statement is entered among the client's objects.
    own = held->OpenDatabase("Shop");
    internal = own->PrepareStatement("SELECT * FROM Items");
    internal_number = internal->Handle();
  }
  // Sent after the block has released the session, which the request itself needs to lock.
  EngineErrorOf([&] { ask(kFreeStatementCode, internal_number); }, kErrorUnknownRequest);
  {
    HeldSession held = Held();
    // The number does exist in the session's table. The refusal came from its not being the
    // client's, and it freed nothing.
    EXPECT_TRUE(held->Statements.Exists(internal_number));
    // The statement is deleted before the database it was prepared in is closed.
    delete internal;
    own->Close();
  }
  // A database is closed as often as the client opened it, never past the session's own open.
  TKVNDatabaseManager* configuration = client_->OpenDatabase("Configuration");
  // Taken before the close, which leaves the pointer null.
  const std::int32_t configuration_number =
      dynamic_cast<TKVNRemoteDatabaseManager&>(*configuration).ServerHandle();
  client_->CloseDatabase(configuration);
  // The client's single open has already been undone, so a second close with the same number finds
  // nothing that belongs to the client.
  EngineErrorOf([&] { ask(kCloseDatabaseCode, configuration_number); }, kErrorUnknownRequest);
  // Configuration can still be opened and used after the refused close.
  InConfiguration("CREATE USER Bob PASSWORD 'builder'");
  // The number 4000 belongs to nothing here. The same refusal is expected for every kind of
  // object, before the server looks for the other fields such a request would carry.
  for (std::int32_t code : {kCloseDatabaseCode, kFreeCursorCode, kFreeProcedureCode,
                            kExecuteScriptCode, kRollbackCode, kCloseStoreCode})
    EngineErrorOf([&] { ask(code, 4000); }, kErrorUnknownRequest);
  // Items was left empty in this test, so 0 rows are affected; what counts is that the session
  // still answers after all the refusals.
  EXPECT_EQ(0, Execute(*shop_, "DELETE FROM Items"));
}

TEST_F(RemoteManagersTest, ClosingTheDatabaseFreesWhatItHeldOnTheServer) {
  InsertItems(*shop_);
  // Counted with Shop already open, so the client's open of Shop is one of the objects in this
  // number.
  const std::size_t before = Held()->ClientObjects.size();
  // A statement prepared and not run, next to one with an open cursor. Both are plain pointers
  // because closing the database frees them, and an owning pointer would free them again.
  auto* left =
      dynamic_cast<TKVNRemoteStatementManager*>(shop_->PrepareStatement("SELECT ID FROM Items"));
  auto* select =
      dynamic_cast<TKVNRemoteStatementManager*>(shop_->PrepareStatement("SELECT * FROM Items"));
  ASSERT_NE(nullptr, left);
  ASSERT_NE(nullptr, select);
  auto* cursor = dynamic_cast<TKVNRemoteCursor*>(select->Execute());
  ASSERT_NE(nullptr, cursor);
  // The cursor is listed on the client under its own handle, which is a separate number from the
  // one the server knows it by.
  EXPECT_EQ(cursor, shop_->Cursors.Find(cursor->Handle()));
  // All the server's numbers are gathered before the close, after which the objects must not be
  // touched.
  const std::int32_t numbers[] = {left->ServerHandle(), select->ServerHandle()};
  const std::int32_t cursor_number = cursor->ServerHandle();
  EXPECT_EQ(before + 3, Held()->ClientObjects.size()) << "two statements and the cursor";
  client_->CloseDatabase(shop_);
  // CloseDatabase takes the pointer by reference and clears it, so shop_ has to be opened again
  // before it is used below.
  EXPECT_EQ(nullptr, shop_);
  {
    HeldSession held = Held();
    // Its one open by the client undone: the database is no longer the client's.
    EXPECT_EQ(before - 1, held->ClientObjects.size());
    for (std::int32_t number : numbers) EXPECT_FALSE(held->Statements.Exists(number));
    EXPECT_FALSE(held->Cursors.Exists(cursor_number));
  }
  shop_ = client_->OpenDatabase("Shop");
  // The database in memory outlives the client's close, with its nine rows.
  EXPECT_EQ(9, RowsOf(*shop_, "SELECT * FROM Items"));
}

TEST_F(RemoteManagersTest, FreeingAfterTheServerWentDoesNotRaise) {
  std::unique_ptr<TKVNStatementManager> statement(shop_->PrepareStatement("SELECT * FROM Items"));
  // The server goes first, while the client still holds a statement and an open database whose
  // freeing would be told to it.
  server_->Close();
  server_.reset();
  // This runs a destructor, and an exception leaving a destructor ends the program, so the failed
  // request has to be swallowed on the client.
  EXPECT_NO_THROW(statement.reset());
  EXPECT_NO_THROW(client_->CloseDatabase(shop_));
}

// The cursor requests a raw request writes: the cursor's number, then the given fields. The
// reply's CURSOR STATE goes into the cursor; its ROW BATCH comes back as "ID|Name|" rows.
struct RowBatch {
  bool Bof = false;
  bool Eof = false;
  std::vector<std::string> Rows;
  // The server's number for each row, in step with Rows. Later requests send these numbers back to
  // name a row or the cursor's position.
  std::vector<std::int32_t> Numbers;
  std::int32_t Start = 0;
  // Filled in when the caller asks for it, and false otherwise, so it means something only for
  // requests whose reply ends in this flag.
  bool Found = false;
  // Null when the batch held no rows.
  std::unique_ptr<TKVNCursorRow> Last;  // the batch's last row as the server sent it
};

RowBatch CursorRequest(TKVNRemoteCursor& cursor, std::int32_t code,
                       const std::function<void(TKVNMemoryStream&)>& write,
                       bool with_found = false,
                       const std::function<void(TKVNMemoryStream&)>& before_state = nullptr) {
  RowBatch batch;
  RunRemoteRequest(
      cursor.Database().Session(), code, {},
      [&](TKVNMemoryStream& request) {
        // Every cursor request starts with the server's number for the cursor, so the callers
        // write just the fields that follow it.
        request.WriteInt32(cursor.ServerHandle());
        write(request);
      },
      [&](TKVNMemoryStream& reply) {
        // Some replies carry data ahead of the state, such as a saved stream. The callback must
        // consume exactly that much, or everything after it is read from the wrong place.
        if (before_state) before_state(reply);
        // Gives the state to the client's cursor, which is why GetRowCount is right after a raw
        // request without another call.
        cursor.ReadState(reply);
        batch.Bof = reply.ReadBoolean();
        batch.Eof = reply.ReadBoolean();
        const std::int32_t length = reply.ReadInt32();
        TKVNMemoryStream entries;
        // The rows are copied into a stream of their own, so the loop can read to that stream's
        // end. The length is in bytes; with 0 there are no rows and the loop does not run.
        if (length > 0) reply.WriteToStream(entries, length);
        // Writing has left the position at the end; without going back to 0 no row would be read.
        entries.SetPosition(0);
        std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
        while (entries.GetRemaining() > 0) {
          batch.Numbers.push_back(entries.ReadInt32());
          // The same row object is loaded for every entry, so after the loop it holds the last
          // one, which is handed out as Last.
          row->LoadFromStream(entries);
          // The text takes the first two columns, so a cursor used here must have at least two if
          // its batch brings any rows.
          batch.Rows.push_back(ColumnOf(cursor, *row, 0).AsString() + "|" +
                               ColumnOf(cursor, *row, 1).AsString() + "|");
        }
        if (!batch.Rows.empty()) batch.Last = std::move(row);
        batch.Start = reply.ReadInt32();
        // Comes after the batch's start, at the very end of the reply, so it can be read only
        // here.
        if (with_found) batch.Found = reply.ReadBoolean();
      });
  return batch;
}

// SYNC of a cursor without an active index: no bookmark values, the row number and the flags.
void WriteSync(TKVNMemoryStream& request, std::int32_t row_number) {
  // The count of bookmark values, 0 as there is no active index. Callers with no row to name pass
  // 0 as the row number that follows.
  request.WriteInt32(0);
  request.WriteInt32(row_number);
  request.WriteBoolean(false);
  request.WriteBoolean(false);
}

std::unique_ptr<TKVNRemoteCursor> OpenItems(TKVNDatabaseManager& database) {
  std::unique_ptr<TKVNRemoteCursor> cursor(
      dynamic_cast<TKVNRemoteCursor*>(database.OpenTable("Items")));
  // A plain expectation, because an assertion cannot return from a function that has a result. On
  // failure the caller gets a null pointer.
  EXPECT_NE(nullptr, cursor);
  return cursor;
}

TEST_F(RemoteManagersTest, RowsAreInsertedUpdatedAndDeletedAsTheClientSendsThem) {
  std::unique_ptr<TKVNRemoteCursor> cursor = OpenItems(*shop_);
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  cursor->InitializeRow(*row);
  ColumnOf(*cursor, *row, 0).SetAsInteger(1);
  ColumnOf(*cursor, *row, 1).SetAsString("fig");
  ColumnOf(*cursor, *row, 2).SetAsInteger(3);
  RowBatch inserted = CursorRequest(*cursor, kInsertRowCode, [&](TKVNMemoryStream& r) {
    // Naming the base class bypasses the remote row's own override, which would add the changed
    // BLOBs itself. The test writes the BLOB count by hand in the next field.
    row->TKVNCursorRow::SaveToStreamEx(r, true);
    r.WriteInt32(0);  // no BLOB values with the row
    // The number of rows wanted in the reply, the last field of the requests that answer with a
    // batch.
    r.WriteInt32(10);
  });
  EXPECT_EQ(std::vector<std::string>{"1|fig|"}, inserted.Rows);
  EXPECT_EQ(1, cursor->GetRowCount());
  ASSERT_NE(nullptr, inserted.Last);
  // From here the test works with the row as the server returned it and no longer with the one
  // built by hand, so that the requests below name the stored row.
  row = std::move(inserted.Last);

  // Locked, unlocked and the edit given up: empty replies, the row unchanged.
  for (std::int32_t code : {kLockRowCode, kUnlockRowCode, kCancelRowCode})
    RunRemoteRequest(
        *client_, code, {},
        [&](TKVNMemoryStream& r) {
          r.WriteInt32(cursor->ServerHandle());
          row->TKVNCursorRow::SaveToStreamEx(r, false);
          r.WriteInt32(0);
          // Only the lock request has two more numbers after the BLOB count; the other two end
          // there.
          if (code == kLockRowCode) {
            r.WriteInt32(-1);
            r.WriteInt32(-1);
          }
        },
        [](TKVNMemoryStream& reply) { EXPECT_EQ(0, reply.GetRemaining()); });

  // The update carries a new key and quantity; the position sent with it changes neither.
  ColumnOf(*cursor, *row, 0).SetAsInteger(11);
  ColumnOf(*cursor, *row, 2).SetAsInteger(8);
  RowBatch updated = CursorRequest(*cursor, kUpdateRowCode, [&](TKVNMemoryStream& r) {
    row->TKVNCursorRow::SaveToStreamEx(r, true);
    r.WriteInt32(0);
    // The number the insert gave back. at(0) throws if that reply had no row, instead of sending a
    // made-up position.
    WriteSync(r, inserted.Numbers.at(0));
    r.WriteInt32(10);
  });
  EXPECT_EQ(std::vector<std::string>{"11|fig|"}, updated.Rows);
  // The batch's text shows ID and Name alone, so the new quantity is checked through a query,
  // which also proves the change is in the table and not just in the reply.
  EXPECT_EQ(1, RowsOf(*shop_, "SELECT * FROM Items WHERE ID = 11 AND Qty = 8"));

  CursorRequest(*cursor, kDeleteRowCode, [&](TKVNMemoryStream& r) {
    row->TKVNCursorRow::SaveToStreamEx(r, false);
    r.WriteInt32(0);
    WriteSync(r, updated.Numbers.at(0));
    r.WriteInt32(10);
  });
  // The first count comes from the state in the delete's reply, the second from the table itself.
  EXPECT_EQ(0, cursor->GetRowCount());
  EXPECT_EQ(0, RowsOf(*shop_, "SELECT * FROM Items"));
}

TEST_F(RemoteManagersTest, RowsAreFoundByTheirValues) {
  InsertItems(*shop_);
  std::unique_ptr<TKVNRemoteCursor> cursor = OpenItems(*shop_);
  struct Case {
    const char* name;
    bool ignore_case;
    // How many leading characters have to match, 0 for the whole value: "apr" with 3 finds
    // apricot.
    std::int32_t partial;
    bool found;
    const char* row;
  };
  for (const Case& c : {Case{"plum", false, 0, true, "3|plum|"},
                        Case{"PLUM", true, 0, true, "3|plum|"},
                        Case{"PLUM", false, 0, false, ""},
                        Case{"apr", false, 3, true, "4|apricot|"},
                        Case{"nothing", false, 0, false, ""}}) {
    SCOPED_TRACE(c.name);
    RowBatch located = CursorRequest(*cursor, kLocateRowCode, [&](TKVNMemoryStream& r) {
      TKVNMappedCursorColumns columns;
      // Position 1 is Name, counting the cursor's columns from 0.
      columns.Positions = {1};
      columns.SaveToStream(r);
      TKVNContainedCursorColumnValues values(cursor.get(), columns);
      // The container has values for the chosen columns only, so Name is its value 0 although it
      // is column 1 of the cursor.
      values.Value(0)->SetAsString(c.name);
      values.SaveToStream(r);
      r.WriteInt32(c.partial);
      r.WriteBoolean(c.ignore_case);
      WriteSync(r, 0);
      // A batch of one: a found row comes back alone, without the rows after it.
      r.WriteInt32(1);
    }, true);
    EXPECT_EQ(c.found, located.Found);
    // When nothing is found the rows of the reply are left unchecked, since they say nothing about
    // the search.
    if (c.found) {
      EXPECT_EQ(std::vector<std::string>{c.row}, located.Rows);
    }
  }
  // The values of a whole row: its own row, with the batch size of this request.
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  cursor->InitializeRow(*row);
  // All three values have to be those of a stored row; 6, "Apple" and 5 differ from row 1 in the
  // key and in the case of the name.
  ColumnOf(*cursor, *row, 0).SetAsInteger(6);
  ColumnOf(*cursor, *row, 1).SetAsString("Apple");
  ColumnOf(*cursor, *row, 2).SetAsInteger(5);
  RowBatch same = CursorRequest(*cursor, kSetToRowValuesCode, [&](TKVNMemoryStream& r) {
    row->RowValues().SaveRowToStream(r, false);
    r.WriteInt32(2);
  });
  // Two rows were asked for: the row matched and the one following it in key order.
  EXPECT_EQ((std::vector<std::string>{"6|Apple|", "7|kiwi|"}), same.Rows);
}

// Set to Row # on a cursor in the order of an index: the rows after it come in that order.
TEST_F(RemoteManagersTest, SettingToARowKeepsTheIndexOrder) {
  InsertItems(*shop_);
  Execute(*shop_, "CREATE INDEX ByName ON Items (Name)");
  // Opened after the index was created, so that the cursor's list of indexes includes it.
  std::unique_ptr<TKVNRemoteCursor> cursor = OpenItems(*shop_);
  // Indexes are chosen by their position in the cursor's list, so the name is looked up first; -1
  // remains if it is not there.
  std::int32_t by_name = -1;
  for (std::size_t i = 0; i < cursor->Indexes().size(); ++i)
    if (cursor->Indexes()[i].Name == "ByName") by_name = static_cast<std::int32_t>(i);
  ASSERT_GE(by_name, 0);
  CursorRequest(*cursor, kSetActiveIndexCode, [&](TKVNMemoryStream& r) {
    r.WriteInt32(by_name);
    WriteSync(r, 0);
    r.WriteInt32(100);
  });
  // A batch of 100 is more than the nine rows, so one reply gives the complete index order to
  // compare with.
  const RowBatch first = CursorRequest(*cursor, kFirstRowCode, [&](TKVNMemoryStream& r) {
    r.WriteInt32(100);
  });
  // An assertion, because the positions 0, 3 and 7 are read below and a shorter list would be read
  // past its end.
  ASSERT_EQ(9u, first.Rows.size());
  EXPECT_EQ("8||", first.Rows[0]) << "the empty name first";
  // Starting at 0 must give all nine rows, at 3 the last six and at 7 the last two.
  for (std::size_t at : {0u, 3u, 7u}) {
    SCOPED_TRACE(first.Rows[at]);
    const RowBatch from = CursorRequest(*cursor, kSetToRowCode, [&](TKVNMemoryStream& r) {
      r.WriteInt32(first.Numbers[at]);
      r.WriteInt32(100);
    });
    EXPECT_EQ(std::vector<std::string>(first.Rows.begin() + static_cast<std::ptrdiff_t>(at),
                                       first.Rows.end()),
              from.Rows);
  }
}

// A table saved to a cursor stream and loaded into another; streams whose size does not fit
// the request are refused.
TEST_F(RemoteManagersTest, CursorStreamsTravelBothWays) {
  InsertItems(*shop_);
  // The same columns as Items, so that a stream saved from one table fits the other.
  Execute(*shop_,
          "CREATE TABLE Copy (ID INTEGER, Name VARCHAR(20), Qty INTEGER, PRIMARY KEY (ID))");
  std::unique_ptr<TKVNRemoteCursor> cursor = OpenItems(*shop_);
  std::string saved;
  CursorRequest(*cursor, kSaveToStreamCode, [&](TKVNMemoryStream& r) {
    WriteSync(r, 0);
    r.WriteInt32(5);
  }, false, [&](TKVNMemoryStream& reply) {
    // The saved bytes come with their length ahead of the cursor's state, so they are taken here
    // before CursorRequest goes on reading.
    const std::int32_t length = reply.ReadInt32();
    ASSERT_GT(length, 0);
    // The bytes are copied straight from the reply's memory, so the length must first be known to
    // lie within it.
    ASSERT_LE(length, reply.GetRemaining());
    saved.assign(reinterpret_cast<const char*>(reply.GetMemory()) + reply.GetPosition(),
                 static_cast<std::size_t>(length));
    // Copying from memory does not move the reading position. Without this step the state would be
    // read from the saved bytes.
    reply.SetPosition(reply.GetPosition() + length);
  });
  std::unique_ptr<TKVNRemoteCursor> copy(
      dynamic_cast<TKVNRemoteCursor*>(shop_->OpenTable("Copy")));
  ASSERT_NE(nullptr, copy);
  // The stated size is separate from the bytes, which are sent whole whatever it says, so a wrong
  // size can be tried.
  auto write_stream = [&](TKVNMemoryStream& r, std::int32_t size) {
    r.WriteInt32(size);
    r.WriteBuffer(saved.data(), static_cast<std::int32_t>(saved.size()));
  };
  // One size below zero and one reaching past the end of the request.
  for (std::int32_t size : {-1, static_cast<std::int32_t>(saved.size()) + 100}) {
    EngineErrorOf([&] {
      CursorRequest(*copy, kLoadFromStreamCode,
                    [&](TKVNMemoryStream& r) { write_stream(r, size); });
    }, kErrorUnknownRequest);
  }
  RowBatch loaded = CursorRequest(*copy, kLoadFromStreamCode, [&](TKVNMemoryStream& r) {
    write_stream(r, static_cast<std::int32_t>(saved.size()));
    WriteSync(r, 0);
    r.WriteInt32(3);
  });
  EXPECT_EQ(9, copy->GetRowCount());
  EXPECT_EQ(9, RowsOf(*shop_, "SELECT * FROM Copy"));
  // The whole rest of the request, without position or batch size.
  Execute(*shop_, "DELETE FROM Copy");
  // The table was emptied first because the stream carries the same nine keys again.
  CursorRequest(*copy, kLoadFromStreamCode, [&](TKVNMemoryStream& r) { write_stream(r, 0); });
  EXPECT_EQ(9, RowsOf(*shop_, "SELECT * FROM Copy"));

}

// Cached changes as the client sends them: per change an int32 length and the change record
// a published table logs: origin ids, operation, timestamp, the key before the change (update,
// delete) and every value after it (insert, update), each column by name and type codes.
struct CachedChange {
  // 1 is an insert, 2 an update and 3 a delete.
  std::int32_t operation;
  // Null for an insert, as the row after is for a delete. Both pointers are borrowed, and the rows
  // must live until the stream has been written.
  TKVNCursorRow* before;
  TKVNCursorRow* after;
};

std::string ChangesStream(TKVNCursor& cursor, const std::vector<CachedChange>& changes) {
  TKVNRowLayout& layout = cursor.TableColumns();
  // Texts go out as an int32 length and then the bare bytes, with no closing zero.
  const auto text = [](TKVNMemoryStream& r, const std::string& value) {
    r.WriteInt32(static_cast<std::int32_t>(value.size()));
    r.WriteBuffer(value.data(), static_cast<std::int32_t>(value.size()));
  };
  // The position is the table's, used both for the column's description and for its value, so the
  // two cannot come from different columns.
  const auto entry = [&](TKVNMemoryStream& r, TKVNCursorRow& row, std::int32_t p) {
    const TKVNColumnLayout& column = *layout.GetColumn(p);
    text(r, column.Name());
    r.WriteInt32(column.DataType());
    r.WriteInt32(column.SubType());
    row.RowValues().Value(p)->SaveToStream(r);
  };
  TKVNMemoryStream stream;
  // Numbered 1, 2, 3 in the order of the changes, which gives the same bytes on every run.
  std::int64_t timestamp = 1;
  for (const CachedChange& change : changes) {
    // Each record is built in a stream of its own because its length has to be written ahead of
    // it.
    TKVNMemoryStream record;
    record.WriteInt32(1);
    text(record, "client");
    record.WriteInt32(change.operation);
    record.WriteInt64(timestamp++);
    if (change.before != nullptr) {
      // One key column, and it is taken to be the cursor's first. That holds for Items, whose key
      // is ID; a table with another key would need more here.
      record.WriteInt32(1);
      entry(record, *change.before, cursor.TableColumnOf(cursor.Columns().at(0)));
    }
    if (change.after != nullptr) {
      record.WriteInt32(static_cast<std::int32_t>(cursor.Columns().size()));
      for (const auto& column : cursor.Columns())
        entry(record, *change.after, cursor.TableColumnOf(column));
    }
    stream.WriteInt32(static_cast<std::int32_t>(record.GetSize()));
    stream.WriteBuffer(record.GetMemory(), static_cast<std::int32_t>(record.GetSize()));
  }
  // The bytes contain zeros, so the string is built with its length and not up to the first zero.
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<std::size_t>(stream.GetSize()));
}

// Rows missing from the table are skipped unless ignore_missing is false.
RowBatch ApplyCachedUpdates(TKVNRemoteCursor& cursor, const std::string& updates,
                            std::int32_t size, bool ignore_missing = true) {
  return CursorRequest(cursor, kApplyCachedUpdatesCode, [&](TKVNMemoryStream& r) {
    r.WriteBoolean(ignore_missing);
    r.WriteInt32(size);
    // As many bytes as the size says, unless it says more than there are.
    const std::int32_t sent = std::clamp(size, 0, static_cast<std::int32_t>(updates.size()));
    r.WriteBuffer(updates.data(), size > sent ? static_cast<std::int32_t>(updates.size()) : sent);
    WriteSync(r, 0);
    r.WriteInt32(20);
  });
}

// Adds the nine rows and an open cursor on Items, which both shapes the change records and
// receives them.
class CachedUpdatesTest : public RemoteManagersTest {
 protected:
  void SetUp() override {
    RemoteManagersTest::SetUp();
    InsertItems(*shop_);
    cursor_ = OpenItems(*shop_);
  }
  void TearDown() override {
    // The cursor is freed while its client still exists; the base class lets the client go.
    cursor_.reset();
    RemoteManagersTest::TearDown();
  }
  TKVNCursorRow& Item(std::int32_t id, const char* name, std::int32_t qty) {
    // Rows are kept behind pointers, so the references handed out stay valid while the list grows,
    // as it does when one batch names several rows. Making a row here changes nothing in the
    // table.
    rows_.push_back(cursor_->CreateRow());
    TKVNCursorRow& row = *rows_.back();
    cursor_->InitializeRow(row);
    ColumnOf(*cursor_, row, 0).SetAsInteger(id);
    ColumnOf(*cursor_, row, 1).SetAsString(name);
    ColumnOf(*cursor_, row, 2).SetAsInteger(qty);
    return row;
  }
  // The table as "ID|Name|Qty" rows in key order.
  std::vector<std::string> Table() {
    // Read through a query of its own, so it shows what is stored and not what the tested cursor
    // believes.
    std::unique_ptr<TKVNStatementManager> select(
        shop_->PrepareStatement("SELECT ID, Name, Qty FROM Items ORDER BY ID"));
    std::unique_ptr<TKVNCursor> rows(select->Execute());
    std::vector<std::string> table;
    std::unique_ptr<TKVNCursorRow> row = rows->CreateRow();
    for (rows->FirstRow(); !rows->GetEOF(); rows->NextAcceptedRow()) {
      rows->GetCurrentRow(*row, false);
      // Nulls are not marked in this form: quince's null quantity reads as 0, unlike in RowsOf.
      table.push_back(ColumnOf(*rows, *row, 0).AsString() + "|" +
                      ColumnOf(*rows, *row, 1).AsString() + "|" +
                      ColumnOf(*rows, *row, 2).AsString());
    }
    return table;
  }

  std::unique_ptr<TKVNRemoteCursor> cursor_;
  std::vector<std::unique_ptr<TKVNCursorRow>> rows_;
};

TEST_F(CachedUpdatesTest, ABatchOfChangesIsApplied) {
  // One batch with every kind of change: an insert, a plain update, an update that moves key 3 to
  // 30, a delete, and a delete of a row that was not there, which is passed over.
  const std::string updates = ChangesStream(*cursor_, {
      {1, nullptr, &Item(20, "date", 3)},
      {2, &Item(1, "apple", 5), &Item(1, "Apple", 50)},
      // A key changed by the update: the row is found by its old key.
      {2, &Item(3, "plum", 12), &Item(30, "plum", 12)},
      {3, &Item(2, "Pear", 0), nullptr},
      // Deleted meanwhile: nothing to delete.
      {3, &Item(99, "gone", 0), nullptr},
  });
  ApplyCachedUpdates(*cursor_, updates, static_cast<std::int32_t>(updates.size()));
  EXPECT_EQ((std::vector<std::string>{"1|Apple|50", "4|apricot|7", "5|fig|-3", "6|Apple|5",
                                      "7|kiwi|40", "8||1", "9|quince|0", "20|date|3",
                                      "30|plum|12"}),
            Table());
  // Nine rows, plus the inserted one, less the deleted one.
  EXPECT_EQ(9, cursor_->GetRowCount()) << "the cursor's state after the change";

  // No bytes: no changes, and the answer as for any move.
  const RowBatch none = ApplyCachedUpdates(*cursor_, "", 0);
  EXPECT_FALSE(none.Rows.empty());
  EXPECT_EQ(9u, Table().size());
}

// A change the table refuses, or a row the cursor no longer has, undoes the changes before it.
TEST_F(CachedUpdatesTest, ABatchFailingPartWayChangesNothing) {
  // The whole table as text, so that a single value left changed by a failed batch is noticed.
  const std::vector<std::string> before = Table();
  struct Case {
    const char* name;
    CachedChange last;
    bool ignore_missing;
    const char* cause;  // part of the message
  };
  // Key 4 is taken, key 99 does not exist and may not be skipped, and the update from 5 to 6 runs
  // into row 6.
  for (const Case& c :
       {Case{"duplicate key", {1, nullptr, &Item(4, "again", 1)}, true, "Unknown error occurred"},
        Case{"row gone", {2, &Item(99, "gone", 0), &Item(99, "gone", 1)}, false,
             "No row found in the table Items with the primary key values of 99"},
        Case{"key taken by an update", {2, &Item(5, "fig", -3), &Item(6, "fig", -3)}, true,
             "Unknown error occurred"}}) {
    SCOPED_TRACE(c.name);
    // An insert, an update and a delete that would each succeed come first, so the failure at the
    // end has one of every kind to undo.
    const std::string updates = ChangesStream(*cursor_, {
        {1, nullptr, &Item(40, "lime", 2)},
        {2, &Item(7, "kiwi", 40), &Item(7, "kiwi", 0)},
        {3, &Item(8, "", 1), nullptr},
        c.last,
    });
    // The number is 1305 whatever went wrong; the cause is told by the message, which is why part
    // of it is looked for.
    EXPECT_NE(std::string::npos, EngineErrorOf([&] {
      ApplyCachedUpdates(*cursor_, updates, static_cast<std::int32_t>(updates.size()),
                         c.ignore_missing);
    }, 1305).find(c.cause));
    EXPECT_EQ(before, Table());
  }
  // The table takes changes again afterwards.
  const std::string updates = ChangesStream(*cursor_, {{3, &Item(8, "", 1), nullptr}});
  // One of the changes undone above, sent alone, goes through: the failed batches have left
  // nothing open or locked that would stop it.
  ApplyCachedUpdates(*cursor_, updates, static_cast<std::int32_t>(updates.size()));
  EXPECT_EQ(before.size() - 1, Table().size());
}

// Sizes and lengths that do not fit the bytes sent, and records that do not read as changes,
// are refused and change nothing.
TEST_F(CachedUpdatesTest, UpdatesThatDoNotFitAreRefused) {
  const std::vector<std::string> before = Table();
  // Two valid records, so a fault in the second can show whether the first was kept.
  const std::string one = ChangesStream(*cursor_, {{1, nullptr, &Item(50, "melon", 1)},
                                                   {3, &Item(1, "apple", 5), nullptr}});
  std::int32_t first = 0;
  // The first four bytes are the first record's length, copied out because they may not be aligned
  // for an int32.
  std::memcpy(&first, one.data(), 4);
  const auto with_length = [&](std::int32_t length) {
    std::string changed = one;
    std::memcpy(changed.data(), &length, 4);
    return changed;
  };
  // After the length, the origin count and the origin id "client".
  std::string unknown = one;
  // Skips the length (4), the origin count (4), the text's length (4) and "client" (6), arriving
  // at byte 18, the start of the operation. On a little-endian machine this turns operation 1 into
  // 9.
  unknown[4 + 4 + 4 + 6] = 9;
  struct Case {
    const char* name;
    std::string updates;
    std::int32_t size;
    std::int32_t error;
  };
  const std::int32_t whole = static_cast<std::int32_t>(one.size());
  // A size that does not fit the request is refused as a bad request; one that fits but frames bad
  // records fails with 1305. The full size as first length is 4 bytes too long, as the length
  // itself takes up 4; 3 bytes are too few for a length; and the extra "x" leaves one byte that
  // starts no record.
  for (const Case& c : {
           Case{"negative size", one, -1, kErrorUnknownRequest},
           Case{"size past the request", one, whole + 1000, kErrorUnknownRequest},
           Case{"length past the bytes", with_length(whole), whole, 1305},
           Case{"negative length", with_length(-1), whole, 1305},
           Case{"length cut short", one, 3, 1305},
           Case{"second record cut short", one, whole - 10, 1305},
           Case{"record shorter than its fields", with_length(first - 9), whole, 1305},
           Case{"unknown operation", unknown, whole, 1305},
           Case{"bytes after the last change", one + "x", whole + 1, 1305},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_NE("", EngineErrorOf([&] { ApplyCachedUpdates(*cursor_, c.updates, c.size); },
                                c.error));
    // Holds also where the first record was sound and only the second was damaged.
    EXPECT_EQ(before, Table());
  }
}

TEST_F(CachedUpdatesTest, ATableWithoutAPrimaryKeyIsRefused) {
  Execute(*shop_, "CREATE TABLE Loose (ID INTEGER, Name VARCHAR(20), Qty INTEGER)");
  std::unique_ptr<TKVNRemoteCursor> loose(
      dynamic_cast<TKVNRemoteCursor*>(shop_->OpenTable("Loose")));
  ASSERT_NE(nullptr, loose);
  // Built from the Items cursor, whose columns have the same names and types as Loose, so the
  // missing key is what sets this case apart.
  const std::string updates = ChangesStream(*cursor_, {{1, nullptr, &Item(1, "apple", 5)}});
  // The refusal has a number of its own, 1307, and not the 1305 of a change that fails.
  EXPECT_NE("", EngineErrorOf([&] {
    ApplyCachedUpdates(*loose, updates, static_cast<std::int32_t>(updates.size()));
  }, 1307));
  EXPECT_EQ(0, RowsOf(*shop_, "SELECT * FROM Loose"));
}

TEST_F(RemoteManagersTest, BlobValuesAreReadFromTheServer) {
  Execute(*shop_, "CREATE TABLE Docs (ID INTEGER, Body CLOB, PRIMARY KEY (ID))");
  std::string body(100000, 'b');
  // Every seventh character is replaced by a varying letter: 'a' at 0, 'h' at 7, 'o' at 14. In a
  // run of equal letters, a piece lost and another repeated could go unnoticed.
  for (std::size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
  {
    std::unique_ptr<TKVNStatementManager> insert(
        shop_->PrepareStatement("INSERT INTO Docs (ID, Body) VALUES (1, ?)"));
    insert->Params().Param(0)->SetAsString(body);
    std::unique_ptr<TKVNCursor> none(insert->Execute());
  }
  std::unique_ptr<TKVNStatementManager> select(shop_->PrepareStatement("SELECT Body FROM Docs"));
  std::unique_ptr<TKVNCursor> cursor(select->Execute());
  ASSERT_NE(nullptr, cursor);
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  cursor->FirstRow();
  cursor->GetCurrentRow(*row, false);
  // The value is compared whole, all 100000 bytes of it.
  EXPECT_EQ(body, ColumnOf(*cursor, *row, 0).AsString());
}

// What the server answers clients of older versions, read field by field.
class OlderClientsTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    StartServer();
    auto admin = OpenClient();
    admin->Login("Administrator", AdministratorPassword());
    TKVNDatabaseManager* configuration = admin->OpenDatabase("Configuration");
    // On disk: a database in memory is the session's own.
    Execute(*configuration, "CREATE DATABASE Shop PATH 'shop'");
    // Closed again so that the raw clients of the tests are the ones that open Shop next.
    admin->CloseDatabase(configuration);
    TKVNDatabaseManager* shop = admin->OpenDatabase("Shop");
    Execute(*shop, kItemsTable);
    // The result tells whether the parameter arrived: 7 when a is null, and a + 7 otherwise.
    Execute(*shop, "CREATE PROCEDURE Seven(IN a INTEGER, OUT s INTEGER) BEGIN "
                   "IF a IS NULL THEN SET s = 7; ELSE SET s = a + 7; END IF; END");
    admin->CloseDatabase(shop);
  }

  // A raw client of the version, logged in, with Shop open; answers the database number.
  std::int32_t Begin(RawClient& raw, std::int64_t version) {
    RawClient::Identity who;
    // The version is given once, when connecting, and the server shapes its later replies by it:
    // 10600 stands for 1.06 and 20300 for 2.03.
    who.Version = version;
    EXPECT_EQ(0, raw.Connect(who));
    EXPECT_EQ(0, raw.Request(kLoginCode, {"Administrator", AdministratorPassword()}));
    raw.Comms().BeginMessage(kOpenDatabaseCode);
    raw.Comms().GetCurrentStream().WriteString("Shop", 0, false);
    // The kind of lock the database is opened with, a byte from 0 to 2.
    raw.Comms().GetCurrentStream().WriteByte(1);
    EXPECT_EQ(0, raw.Exchange()) << raw.ReplyText();
    // After the exchange the current stream holds the reply, so the database's number is read from
    // the same call that gave the request's stream.
    return raw.Comms().GetCurrentStream().ReadInt32();
  }

  // The prepared object's number; its parameters as the reply describes them.
  std::int32_t Prepare(RawClient& raw, std::int32_t code, std::int32_t database,
                       const std::string& text, TKVNParamValues& params) {
    raw.Comms().BeginMessage(code);
    raw.Comms().GetCurrentStream().WriteInt32(database);
    raw.Comms().GetCurrentStream().WriteString(text, 0, false);
    EXPECT_EQ(0, raw.Exchange());
    // The number comes first and the parameters after it, so the two reads cannot change places.
    const std::int32_t handle = raw.Comms().GetCurrentStream().ReadInt32();
    params.LoadFromStream(raw.Comms().GetCurrentStream());
    return handle;
  }

  std::unique_ptr<TKVNRemoteSessionManager> admin_;
};

TEST_F(OlderClientsTest, ProcedureRunsFollowTheClientsVersion) {
  struct Case {
    std::int64_t version;
    bool sends_params;  // 1.02 on: the callback flags and the parameters
    bool timed;         // 1.06 on: the execution time
    std::int32_t expected;
  };
  // Version 1.01 sends no parameters, so the procedure sees null and answers 7. The other two send
  // 5 and get 12, and only 1.06 is told the time.
  for (const Case& c : {Case{10100, false, false, 7}, Case{10500, true, false, 12},
                        Case{10600, true, true, 12}}) {
    SCOPED_TRACE(c.version);
    // A new connection for each case, as a client's version is settled when it connects.
    RawClient raw(server_->ListeningPort());
    const std::int32_t shop = Begin(raw, c.version);
    TKVNParamValues params;
    const std::int32_t procedure = Prepare(raw, kPrepareProcedureCode, shop, "Seven", params);
    ASSERT_EQ(2, params.Count());
    params.Param(0)->SetAsInteger(5);
    raw.Comms().BeginMessage(kExecuteProcedureCode);
    TKVNCommsMemoryStream& request = raw.Comms().GetCurrentStream();
    request.WriteInt32(procedure);
    if (c.sends_params) {
      // The three callback flags, all off, which come ahead of the parameters.
      for (int i = 0; i < 3; ++i) request.WriteBoolean(false);
      params.SaveToStream(request);
    }
    ASSERT_EQ(0, raw.Exchange());
    TKVNCommsMemoryStream& reply = raw.Comms().GetCurrentStream();
    params.LoadOutputValues(reply);
    EXPECT_EQ(c.expected, params.Param(1)->AsInteger()) << "a stays null when not sent";
    // What is left after the output values: the cursor's number in 4 bytes, and from 1.06 on
    // another 4 for the time, ahead of it.
    EXPECT_EQ(c.timed ? 8 : 4, reply.GetRemaining());
    if (c.timed) {
      EXPECT_GE(reply.ReadInt32(), 0);
    }
    EXPECT_EQ(0, reply.ReadInt32()) << "no cursor";
  }
}

TEST_F(OlderClientsTest, StatementRunsAnswerOutputValuesFrom106AndOpenTablesTheirColumnsFrom203) {
  struct Case {
    std::int64_t version;
    std::int32_t open_table_extra;  // read-only flag (1.06) and cursor columns (2.03)
  };
  std::int32_t sizes[3] = {0, 0, 0};
  int i = 0;
  for (const Case& c : {Case{10500, 0}, Case{10600, 1}, Case{20300, 1}}) {
    SCOPED_TRACE(c.version);
    RawClient raw(server_->ListeningPort());
    const std::int32_t shop = Begin(raw, c.version);
    raw.Comms().BeginMessage(kOpenTableCode);
    TKVNCommsMemoryStream& request = raw.Comms().GetCurrentStream();
    request.WriteInt32(shop);
    request.WriteString("", 0, false);
    request.WriteString("Items", 0, false);
    // Asks for the table read-only, which is the flag that the newer versions get back as true.
    request.WriteBoolean(true);
    request.WriteBoolean(false);
    ASSERT_EQ(0, raw.Exchange());
    TKVNCommsMemoryStream& reply = raw.Comms().GetCurrentStream();
    EXPECT_GT(reply.ReadInt32(), 0);
    // Version 1.05 gets no such flag; reading one would take a byte from the state that follows.
    if (c.open_table_extra != 0) {
      EXPECT_TRUE(reply.ReadBoolean());
    }
    // The size of everything after the number and the flag, kept so that the versions can be
    // compared without reading the rest.
    sizes[i++] = reply.GetRemaining();
  }
  // The cursor columns (three, each an id, a name, a description and a flag) come only from 2.03.
  EXPECT_EQ(sizes[0], sizes[1]);
  // The count takes 4 bytes; a column takes 13 besides its name: id 4, two text lengths 4 each,
  // flag 1. The names ID, Name and Qty add 2, 4 and 3, which makes 52 bytes in all, with empty
  // descriptions.
  EXPECT_EQ(sizes[1] + 4 + 13 * 3 + 2 + 4 + 3, sizes[2]);
}

TEST_F(OlderClientsTest, TransactionsOfClientsBefore203CarryNoTimeOut) {
  for (std::int64_t version : {20200, 20300}) {
    SCOPED_TRACE(version);
    RawClient raw(server_->ListeningPort());
    const std::int32_t shop = Begin(raw, version);
    raw.Comms().BeginMessage(kStartTransactionCode);
    TKVNCommsMemoryStream& request = raw.Comms().GetCurrentStream();
    request.WriteInt32(shop);
    // No tables are named, so no names follow the count.
    request.WriteInt32(0);
    // Sent only by the version that knows it, so each request has exactly the fields its version
    // calls for.
    if (version >= 20300) request.WriteInt32(500);
    ASSERT_EQ(0, raw.Exchange());
    // A rollback needs a transaction to undo, so its success shows that the start was understood.
    raw.Comms().BeginMessage(kRollbackCode);
    raw.Comms().GetCurrentStream().WriteInt32(shop);
    EXPECT_EQ(0, raw.Exchange());
  }
}

TEST_F(OlderClientsTest, CountsBeyondTheRequestAreRefused) {
  RawClient raw(server_->ListeningPort());
  const std::int32_t shop = Begin(raw, kWireEngineVersion);
  // One name is sent each time, so -1 is impossible, 3 is more than the request holds, and the
  // largest int32 would ask for a huge list if it were believed.
  for (std::int32_t count : {-1, 3, 0x7FFFFFFF}) {
    SCOPED_TRACE(count);
    raw.Comms().BeginMessage(kStartTransactionCode);
    raw.Comms().GetCurrentStream().WriteInt32(shop);
    raw.Comms().GetCurrentStream().WriteInt32(count);
    raw.Comms().GetCurrentStream().WriteString("Items", 0, false);
    // The same connection is used for the next count, so a refusal must leave the session able to
    // answer.
    EXPECT_EQ(kErrorUnknownRequest, raw.Exchange());
  }
  raw.Comms().BeginMessage(kOpenDatabaseCode);
  raw.Comms().GetCurrentStream().WriteString("Shop", 0, false);
  raw.Comms().GetCurrentStream().WriteByte(3);
  EXPECT_EQ(kErrorUnknownRequest, raw.Exchange()) << "lock kinds run 0 to 2";
  // A statement's parameters are as many as its prepare gave, no more and no fewer.
  TKVNParamValues params;
  raw.Comms().BeginMessage(kPrepareStatementCode);
  raw.Comms().GetCurrentStream().WriteInt32(shop);
  raw.Comms().GetCurrentStream().WriteString("DELETE FROM Items WHERE ID = ?", 0, false);
  ASSERT_EQ(0, raw.Exchange());
  const std::int32_t statement = raw.Comms().GetCurrentStream().ReadInt32();
  params.LoadFromStream(raw.Comms().GetCurrentStream());
  // The statement has a single marker; this second parameter makes the list one longer than the
  // prepare described.
  params.Add(new TKVNParamValue());
  // The added value gets the type of the first, so the count is the only thing wrong with the
  // list.
  params.Param(1)->SetDataType(params.Param(0)->DataType());
  params.Param(1)->SetAsInteger(3);
  raw.Comms().BeginMessage(kExecuteStatementCode);
  TKVNCommsMemoryStream& request = raw.Comms().GetCurrentStream();
  request.WriteInt32(statement);
  for (int i = 0; i < 3; ++i) request.WriteBoolean(false);
  request.WriteInt32(0);
  for (int i = 0; i < 3; ++i) request.WriteBoolean(false);
  params.SaveToStream(request);
  EXPECT_EQ(kErrorUnknownRequest, raw.Exchange());
}

// Refresh answers whether anything changed from 2.01 on; a batch of no rows, or fewer, is
// refused as a request the server cannot serve.
TEST_F(OlderClientsTest, RefreshAnswersChangedFrom201AndBatchSizesAreChecked) {
  struct Case {
    std::int64_t version;
    std::int32_t rows_per_batch;
    std::int32_t reply_code;
    std::int64_t reply_size;  // changed flag; state 22 bytes; flags, length, start offset of none
  };
  // The table is empty, so the reply has a fixed size: 22 bytes of state, 2 flags, a 4-byte length
  // and a 4-byte start make 32, and the changed flag from 2.01 on makes 33.
  for (const Case& c : {Case{20000, 2, 0, 32}, Case{20100, 2, 0, 33},
                        Case{20100, 0, kErrorUnknownRequest, 0},
                        Case{20100, -5, kErrorUnknownRequest, 0}}) {
    SCOPED_TRACE(std::to_string(c.version) + " rows " + std::to_string(c.rows_per_batch));
    RawClient raw(server_->ListeningPort());
    const std::int32_t shop = Begin(raw, c.version);
    raw.Comms().BeginMessage(kOpenTableCode);
    TKVNCommsMemoryStream& open = raw.Comms().GetCurrentStream();
    open.WriteInt32(shop);
    open.WriteString("", 0, false);
    open.WriteString("Items", 0, false);
    open.WriteBoolean(false);
    open.WriteBoolean(false);
    ASSERT_EQ(0, raw.Exchange()) << raw.ReplyText();
    const std::int32_t cursor = raw.Comms().GetCurrentStream().ReadInt32();
    raw.Comms().BeginMessage(kRefreshCursorCode);
    TKVNCommsMemoryStream& request = raw.Comms().GetCurrentStream();
    request.WriteInt32(cursor);
    request.WriteInt32(0);  // no bookmark values
    request.WriteInt32(0);  // nor row
    request.WriteBoolean(true);
    request.WriteBoolean(true);
    request.WriteInt32(c.rows_per_batch);
    // Asserted, so that the size is not measured on a reply of another kind.
    ASSERT_EQ(c.reply_code, raw.Exchange());
    if (c.reply_code == 0) {
      EXPECT_EQ(c.reply_size, raw.Comms().GetCurrentStream().GetRemaining());
    }
  }
}

// The same SQL through a local session and through a server: the same answers, and SQLite's.
enum class Through { Local, Server };

// Runs the same tests twice, over a local session and over a client. The tests use the session and
// database through their common base classes, so they cannot tell which one they have.
class SqlThroughTest : public ServerTest, public ::testing::WithParamInterface<Through> {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    StartServer();
    if (GetParam() == Through::Server) {
      remote_ = OpenClient();
      // Points to whichever of the two sessions was made; the other owner stays null.
      session_ = remote_.get();
    } else {
      local_ = std::make_unique<TKVNLocalSessionManager>(server_.get(), false);
      local_->OpenSession("HOST:1", "Local", "");
      session_ = local_.get();
    }
    session_->Login("Administrator", AdministratorPassword());
    TKVNDatabaseManager* configuration = session_->OpenDatabase("Configuration");
    Execute(*configuration, "CREATE DATABASE Shop IN MEMORY");
    session_->CloseDatabase(configuration);
    shop_ = session_->OpenDatabase("Shop");
    Execute(*shop_, kItemsTable);
    InsertItems(*shop_);

    ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &lite_));
    // SQLite's LIKE ignores the case of ASCII letters unless told otherwise, while the engine's
    // minds it, so without this the patterns would find different rows.
    Lite("PRAGMA case_sensitive_like = ON");
    Lite("CREATE TABLE Items (ID INTEGER PRIMARY KEY, Name TEXT, Qty INTEGER)");
    // The rows of InsertItems once more, with the null quantity of quince. The two lists must stay
    // equal or the comparisons mean nothing.
    Lite("INSERT INTO Items VALUES (1,'apple',5),(2,'Pear',0),(3,'plum',12),(4,'apricot',7),"
         "(5,'fig',-3),(6,'Apple',5),(7,'kiwi',40),(8,'',1),(9,'quince',NULL)");
  }
  void TearDown() override {
    // The database is closed through its session before either session is destroyed; resetting the
    // one that was not made does nothing.
    session_->CloseDatabase(shop_);
    remote_.reset();
    local_.reset();
    sqlite3_close(lite_);
    ServerTest::TearDown();
  }

  void Lite(const std::string& sql) {
    // The assertion leaves only this helper: the failure is recorded, but the caller goes on.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, nullptr)) << sql;
  }
  std::int32_t LiteCount(const std::string& where) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT COUNT(*) FROM Items WHERE " + where;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(lite_, sql.c_str(), -1, &statement, nullptr)) << sql;
    // Stays -1 if the query gives no row, a count the engine cannot match by chance.
    std::int32_t count = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
    // Each prepared statement has to be finalized, since sqlite3_close refuses to close a
    // connection that still has one.
    sqlite3_finalize(statement);
    return count;
  }

  // SQLite's rows in the form RowsOf writes them.
  std::vector<std::string> LiteRows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(lite_, sql.c_str(), -1, &statement, nullptr)) << sql;
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string text;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        // The pointer is valid only until the next step, so the text is copied at once. SQLite
        // turns numbers into text here and gives a null pointer for NULL.
        const unsigned char* value = sqlite3_column_text(statement, i);
        text += (value == nullptr ? std::string("null") : reinterpret_cast<const char*>(value)) +
                "|";
      }
      rows.push_back(text);
    }
    sqlite3_finalize(statement);
    return rows;
  }

  std::unique_ptr<TKVNRemoteSessionManager> remote_;
  std::unique_ptr<TKVNLocalSessionManager> local_;
  TKVNSessionManager* session_ = nullptr;
  TKVNDatabaseManager* shop_ = nullptr;
  sqlite3* lite_ = nullptr;
};

TEST_P(SqlThroughTest, ConditionsSelectAndChangeTheRowsSQLiteFinds) {
  // Conditions whose meaning both engines share (no collation or case rules in between).
  for (const char* where :
       {"Qty > 4", "Qty BETWEEN 0 AND 7", "Qty IS NULL", "Qty IS NOT NULL AND Qty <> 5",
        "ID IN (1, 3, 5, 99)", "NOT (ID < 4 OR Qty > 10)", "Qty * 2 + 1 >= 11", "Name = ''",
        "Name LIKE 'p%'", "Name LIKE '_p%' AND Qty >= 0", "Qty < 0 OR Qty IS NULL",
        "(SELECT COUNT(*) FROM Items I WHERE I.Qty < Items.Qty) >= 4"}) {
    SCOPED_TRACE(where);
    // SQLite's count is the expected value for all the checks below. For "Qty BETWEEN 0 AND 7" it
    // is 5: the quantities 5, 0, 7, 5 and 1.
    const std::int32_t expected = LiteCount(where);
    EXPECT_EQ(expected, RowsOf(*shop_, std::string("SELECT * FROM Items WHERE ") + where));
    std::unique_ptr<TKVNStatementManager> select(shop_->PrepareStatement(
        std::string("SELECT ID, Name, Qty FROM Items WHERE ") + where + " ORDER BY ID"));
    std::unique_ptr<TKVNCursor> cursor(select->Execute());
    ASSERT_NE(nullptr, cursor);
    // Beyond the count, the rows themselves must agree. Both sides sort by ID, as without an order
    // the two lists could differ while holding the same rows.
    EXPECT_EQ(LiteRows(std::string("SELECT ID, Name, Qty FROM Items WHERE ") + where +
                       " ORDER BY ID"),
              RowsOf(*cursor));
    // The changes are made inside a transaction and rolled back, so the next condition meets the
    // full nine rows again.
    shop_->StartTransaction();
    // Sets each quantity to itself: the count is of rows matched, and the values stay as they were
    // for the DELETE with the same condition.
    EXPECT_EQ(expected, Execute(*shop_, std::string("UPDATE Items SET Qty = Qty WHERE ") + where));
    EXPECT_EQ(expected, Execute(*shop_, std::string("DELETE FROM Items WHERE ") + where));
    shop_->Rollback();
  }
  // Nothing of the trial updates and deletes has stayed behind after the last rollback.
  EXPECT_EQ(9, RowsOf(*shop_, "SELECT * FROM Items"));
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, SqlThroughTest,
                         ::testing::Values(Through::Local, Through::Server),
                         [](const ::testing::TestParamInfo<Through>& info) {
                           // Gives the two runs readable names in place of numbers; the names must
                           // differ from each other.
                           return info.param == Through::Local ? "Local" : "Remote";
                         });

}  // namespace
}  // namespace kvn::testing
