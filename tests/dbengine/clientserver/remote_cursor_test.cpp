// The remote cursor against a server on loopback: how many requests its moves make for each
// batch size, a changed BLOB carried in the appendix of the row that changed it, filters known
// by the client's own numbers, cached updates made on the client and applied by the server,
// kept when the server refuses them, and computed columns (a table's own and a live result's
// items) computed on the client as a local session computes them.
#include "dbengine/clientserver/remote_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/clientserver/remote_managers.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/session/cached_updates_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "tests/dbengine/clientserver/server_fixtures.h"
#include "tests/dbengine/engine_error_expectations.h"

namespace kvn::testing {
namespace {

// A server with the database Shop in memory, its table Items holding four rows, and the
// requests the client sends recorded from its trace.
class RemoteCursorTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    StartServer();
    client_ = OpenClient();
    client_->Login("Administrator", AdministratorPassword());
    TKVNDatabaseManager* configuration = client_->OpenDatabase("Configuration");
    Run(*configuration, "CREATE DATABASE Shop IN MEMORY");
    client_->CloseDatabase(configuration);
    shop_ = client_->OpenDatabase("Shop");
    Run(*shop_, "CREATE TABLE Items (ID INTEGER, Name VARCHAR(20), Body CLOB, PRIMARY KEY (ID))");
    for (const char* values : {"1, 'one'", "2, 'two'", "3, 'three'", "4, 'four'"})
      Run(*shop_, std::string("INSERT INTO Items (ID, Name) VALUES (") + values + ")");
    client_->Trace = true;
    client_->OnRemoteTrace = [this](const TKVNRemoteSessionTrace& trace) {
      if (trace.ReplyCode == -1) requests_.push_back(trace.RequestCode);
    };
  }
  void TearDown() override {
    client_.reset();
    ServerTest::TearDown();
  }

  static void Run(TKVNDatabaseManager& database, const std::string& sql) {
    std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(sql));
    std::unique_ptr<TKVNCursor> none(statement->Execute());
  }
  std::vector<std::string> Names() {
    std::unique_ptr<TKVNStatementManager> statement(
        shop_->PrepareStatement("SELECT ID, Name FROM Items ORDER BY ID"));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    std::vector<std::string> names;
    std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
    for (cursor->FirstRow(); !cursor->GetEOF(); cursor->NextRow()) {
      cursor->GetRow(*row);
      names.push_back(row->RowValues().Value(1)->AsString() + "=" +
                      row->RowValues().Value(2)->AsString());
    }
    return names;
  }
  std::unique_ptr<TKVNRemoteCursor> OpenItems() {
    std::unique_ptr<TKVNRemoteCursor> cursor(
        dynamic_cast<TKVNRemoteCursor*>(shop_->OpenTable("Items")));
    EXPECT_NE(nullptr, cursor);
    return cursor;
  }
  std::int32_t Requests(std::int32_t code) const {
    std::int32_t count = 0;
    for (std::int32_t sent : requests_) count += sent == code ? 1 : 0;
    return count;
  }
  // The statement, to be run as a live result: one that writes changes back to its table.
  static std::unique_ptr<TKVNStatementManager> Live(TKVNDatabaseManager& database,
                                                    const std::string& sql) {
    std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(sql));
    if (auto* remote = dynamic_cast<TKVNRemoteStatementManager*>(statement.get()))
      remote->RequestSensitive = true;
    if (auto* local = dynamic_cast<TKVNLocalStatementManager*>(statement.get()))
      local->RequestSensitive = true;
    return statement;
  }
  // Each row of the cursor: the named columns' values joined by "|", a NULL as "null" and a
  // value that fails as its error number and message.
  static std::vector<std::string> Rows(TKVNCursor& cursor, const std::vector<std::string>& names) {
    std::vector<std::string> rows;
    std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
    for (cursor.FirstRow(); !cursor.GetEOF(); cursor.NextRow()) {
      cursor.GetRow(*row);
      std::string text;
      for (const std::string& name : names) {
        if (!text.empty()) text += "|";
        try {
          TKVNValue& value = *row->RowValues().Value(Column(cursor, name));
          text += value.IsNull() ? "null" : value.AsString();
        } catch (const EKVNException& e) {
          text += std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
        }
      }
      rows.push_back(text);
    }
    return rows;
  }
  // The rows of the live result of the statement through the database.
  static std::vector<std::string> LiveRows(TKVNDatabaseManager& database, const std::string& sql,
                                           const std::vector<std::string>& names) {
    std::unique_ptr<TKVNStatementManager> statement = Live(database, sql);
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    EXPECT_FALSE(cursor->ReadOnly()) << sql;
    return Rows(*cursor, names);
  }
  // The database Stock on disk, whose table Items holds the rows given, through the client
  // and through a local session of the server's own engine (a database in memory would be
  // the client's session's own).
  struct Stock {
    Stock(RemoteCursorTest& test, const std::vector<std::string>& rows)
        : local(std::make_unique<TKVNLocalSessionManager>(test.server_.get(), false)) {
      TKVNDatabaseManager* configuration = test.client_->OpenDatabase("Configuration");
      Run(*configuration, "CREATE DATABASE Stock PATH 'stock'");
      test.client_->CloseDatabase(configuration);
      remote = test.client_->OpenDatabase("Stock");
      Run(*remote, "CREATE TABLE Items (ID INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))");
      for (const std::string& values : rows)
        Run(*remote, "INSERT INTO Items (ID, Name) VALUES (" + values + ")");
      local->OpenSession("HOST:1", "Local", "");
      local->Login("Administrator", test.AdministratorPassword());
      here = local->OpenDatabase("Stock");
    }
    ~Stock() { local->CloseDatabase(here); }
    std::unique_ptr<TKVNLocalSessionManager> local;
    TKVNDatabaseManager* remote = nullptr;
    TKVNDatabaseManager* here = nullptr;
  };

  // The table column position of a cursor column.
  static std::int32_t Column(TKVNCursor& cursor, const std::string& name) {
    for (const TKVNCursorColumn& column : cursor.Columns())
      if (column.Name == name) return cursor.TableColumnOf(column);
    ADD_FAILURE() << "no column " << name;
    return 0;
  }

  std::unique_ptr<TKVNRemoteSessionManager> client_;
  TKVNDatabaseManager* shop_ = nullptr;
  std::vector<std::int32_t> requests_;
};

// The server describes each item as a computed column; the client computes it over the row it
// holds, so that a change made to the row on the client shows in the items before any request.
TEST_F(RemoteCursorTest, ALiveResultComputesItsItemsFromEachRowOnTheClient) {
  std::unique_ptr<TKVNStatementManager> statement =
      Live(*shop_,
           "SELECT ID, Name, Items.ID - 1 AS Less, UPPER(Name) AS Loud FROM Items WHERE ID > 1");
  std::unique_ptr<TKVNCursor> cursor(statement->Execute());
  ASSERT_NE(nullptr, dynamic_cast<TKVNRemoteCursor*>(cursor.get()));
  EXPECT_FALSE(cursor->ReadOnly());
  EXPECT_EQ((std::vector<std::string>{"2|1|TWO", "3|2|THREE", "4|3|FOUR"}),
            Rows(*cursor, {"ID", "Less", "Loud"}));

  cursor->FirstRow();
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  cursor->GetCurrentRow(*row, false);
  requests_.clear();
  row->RowValues().Value(Column(*cursor, "Name"))->SetAsString("zwei");
  EXPECT_EQ("ZWEI", row->RowValues().Value(Column(*cursor, "Loud"))->AsString());
  EXPECT_TRUE(requests_.empty());
  cursor->UpdateRow(*row);
  EXPECT_EQ("ZWEI", row->RowValues().Value(Column(*cursor, "Loud"))->AsString());
  EXPECT_EQ((std::vector<std::string>{"1=one", "2=zwei", "3=three", "4=four"}), Names());
}

// An item that asks what only the server's session knows (its user, its database) cannot be
// computed by the client: the server refuses the live result and the session goes on.
TEST_F(RemoteCursorTest, AnItemTheClientCannotComputeIsRefusedAndTheSessionGoesOn) {
  for (const char* item :
       {"CURRENT_USER", "CURRENT_DATABASE", "CURRENT_COMPUTER", "ID + CHAR_LENGTH(CURRENT_USER)"}) {
    SCOPED_TRACE(item);
    std::unique_ptr<TKVNStatementManager> statement =
        Live(*shop_, std::string("SELECT ID, ") + item + " AS V FROM Items");
    EXPECT_NE("", EngineErrorOf(
                      [&] { std::unique_ptr<TKVNCursor> cursor(statement->Execute()); }, 1103));
    EXPECT_EQ((std::vector<std::string>{"1=one", "2=two", "3=three", "4=four"}), Names());
  }
}

TEST_F(RemoteCursorTest, ATablesComputedColumnIsComputedOnTheClient) {
  Run(*shop_,
      "CREATE TABLE Priced (ID INTEGER, Price INTEGER, "
      "Twice INTEGER COMPUTED ALWAYS AS Price * 2, PRIMARY KEY (ID))");
  for (const char* values : {"1, 10", "2, NULL", "3, 7"})
    Run(*shop_, std::string("INSERT INTO Priced (ID, Price) VALUES (") + values + ")");
  const std::vector<std::string> expected{"1|20", "2|null", "3|14"};
  std::unique_ptr<TKVNCursor> table(shop_->OpenTable("Priced"));
  EXPECT_EQ(expected, Rows(*table, {"ID", "Twice"}));
  EXPECT_EQ(expected, LiveRows(*shop_, "SELECT ID, Twice FROM Priced", {"ID", "Twice"}));
  EXPECT_EQ((std::vector<std::string>{"1|21", "2|null", "3|15"}),
            LiveRows(*shop_, "SELECT ID, Twice + 1 AS More FROM Priced", {"ID", "More"}));

  // Computed from the row as the client changes it.
  std::unique_ptr<TKVNCursorRow> row = table->CreateRow();
  table->FirstRow();
  table->GetCurrentRow(*row, false);
  row->RowValues().Value(Column(*table, "Price"))->SetAsInteger(21);
  EXPECT_EQ(42, row->RowValues().Value(Column(*table, "Twice"))->AsInteger());
}

// Each item text the server prints back is parsed and computed by the client; the values are
// those of the same live result in a local session of the server's engine.
TEST_F(RemoteCursorTest, ServedItemsGiveTheValuesOfALocalSession) {
  Stock stock(*this, {"1, 'one'", "2, 'two'", "3, 'three'", "4, 'four'", "5, NULL"});
  for (const char* item :
       {"ID - 1", "ID * 2.5", "ID / 2", "Items.Name || '!'", "'it''s ' || UPPER(Name)",
        "SUBSTRING(Name FROM 2 FOR 2)", "TRIM(LEADING 't' FROM Name)",
        "CASE WHEN ID > 2 THEN 'big' ELSE 'small' END", "IF(Name = 'two', 1, 0)",
        "COALESCE(Name, 'none')", "CAST(ID AS VARCHAR(5)) || '#'", "Name IS NULL",
        "ID BETWEEN 2 AND 3", "Name LIKE 't%'"}) {
    SCOPED_TRACE(item);
    const std::string sql = std::string("SELECT ID, ") + item + " AS V FROM Items";
    const std::vector<std::string> remote = LiveRows(*stock.remote, sql, {"ID", "V"});
    EXPECT_EQ(5u, remote.size());
    EXPECT_EQ(LiveRows(*stock.here, sql, {"ID", "V"}), remote);
  }
}

// A value that fails raises the engine's error where it is read, for that row only, with the
// local session's number and text.
TEST_F(RemoteCursorTest, AnItemThatFailsForARowFailsAsItDoesOnALocalSession) {
  Stock stock(*this, {"1, 'one'", "2, '2'", "3, '3'"});
  struct Case {
    const char* item;
    std::vector<std::string> rows;
  };
  const std::string conversion = "1011 An error occurred with the value ";
  const std::string range =
      " (The value is out of the range of permissible values for the Integer type)";
  for (const Case& c :
       {Case{"ID * 2000000000",
             {"1|2000000000", "2|" + conversion + "4000000000" + range,
              "3|" + conversion + "6000000000" + range}},
        Case{"CAST(Name AS INTEGER) + 1",
             {"1|" + conversion + "one (A conversion error occurred)", "2|3", "3|4"}}}) {
    SCOPED_TRACE(c.item);
    const std::string sql = std::string("SELECT ID, ") + c.item + " AS V FROM Items";
    const std::vector<std::string> remote = LiveRows(*stock.remote, sql, {"ID", "V"});
    EXPECT_EQ(c.rows, remote);
    EXPECT_EQ(LiveRows(*stock.here, sql, {"ID", "V"}), remote);
  }
}

TEST_F(RemoteCursorTest, NextMovesAskTheServerOnlyAtTheEndOfEachBatch) {
  struct Case {
    std::int32_t batch;
    std::int32_t next_requests;  // to read rows 2 to 4 and then reach the end
  };
  for (const Case& c : {Case{1, 4}, Case{2, 2}, Case{3, 2}, Case{10, 1}}) {
    SCOPED_TRACE(c.batch);
    std::unique_ptr<TKVNRemoteCursor> cursor = OpenItems();
    cursor->RowBatchSize = c.batch;
    requests_.clear();
    std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
    std::vector<std::int32_t> ids;
    for (cursor->FirstRow(); !cursor->GetEOF(); cursor->NextRow()) {
      cursor->GetRow(*row);
      ids.push_back(row->RowValues().Value(Column(*cursor, "ID"))->AsInteger());
    }
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4}), ids);
    EXPECT_EQ(c.next_requests, Requests(kNextRowCode));
    // Backward from the end the same way.
    requests_.clear();
    ids.clear();
    for (cursor->LastRow(); !cursor->GetBOF(); cursor->PriorRow()) {
      cursor->GetRow(*row);
      ids.push_back(row->RowValues().Value(Column(*cursor, "ID"))->AsInteger());
    }
    EXPECT_EQ((std::vector<std::int32_t>{4, 3, 2, 1}), ids);
    EXPECT_EQ(c.next_requests, Requests(kPriorRowCode));
  }
}

// Every request of a cursor read from end to end asks for the batch size, however long the
// run: one request per batch and one that reaches the end, each way.
TEST_F(RemoteCursorTest, AReadFromEndToEndAsksForTheBatchSizeEachTime) {
  struct Case {
    std::int32_t rows;
    std::int32_t batch;
  };
  const Case cases[] = {{300, 2}, {300, 50}, {301, 50}, {300, 1}, {300, 500}};
  Run(*shop_, "CREATE TABLE Many (ID INTEGER, Text VARCHAR(20), PRIMARY KEY (ID))");
  {
    std::unique_ptr<TKVNStatementManager> insert(
        shop_->PrepareStatement("INSERT INTO Many (ID, Text) VALUES (?, 'row')"));
    for (std::int32_t id = 1; id <= 301; ++id) {
      insert->Params().Param(0)->SetAsInteger(id);
      std::unique_ptr<TKVNCursor> none(insert->Execute());
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows, batch " << c.batch);
    std::unique_ptr<TKVNStatementManager> select(shop_->PrepareStatement(
        "SELECT ID FROM Many WHERE ID <= " + std::to_string(c.rows) + " ORDER BY ID"));
    std::unique_ptr<TKVNRemoteCursor> cursor(
        dynamic_cast<TKVNRemoteCursor*>(select->Execute()));
    ASSERT_NE(nullptr, cursor);
    cursor->RowBatchSize = c.batch;
    std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
    const std::int32_t id = Column(*cursor, "ID");
    // The first (or last) row's request brings the first batch; then one request for each
    // further batch and one that finds the end.
    const std::int32_t batches = (c.rows + c.batch - 1) / c.batch;
    requests_.clear();
    std::int32_t expected = 1;
    for (cursor->FirstRow(); !cursor->GetEOF(); cursor->NextRow()) {
      cursor->GetRow(*row);
      ASSERT_EQ(expected++, row->RowValues().Value(id)->AsInteger());
    }
    EXPECT_EQ(c.rows + 1, expected);
    EXPECT_EQ(batches, Requests(kNextRowCode));
    requests_.clear();
    for (cursor->LastRow(); !cursor->GetBOF(); cursor->PriorRow()) {
      cursor->GetRow(*row);
      ASSERT_EQ(--expected, row->RowValues().Value(id)->AsInteger());
    }
    EXPECT_EQ(1, expected);
    EXPECT_EQ(batches, Requests(kPriorRowCode));
  }
}

TEST_F(RemoteCursorTest, AChangedBlobTravelsInTheAppendixOfItsRow) {
  std::unique_ptr<TKVNRemoteCursor> cursor = OpenItems();
  const std::int32_t body = Column(*cursor, "Body");
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  cursor->InitializeRow(*row);
  row->RowValues().Value(Column(*cursor, "ID"))->SetAsInteger(5);
  row->RowValues().Value(Column(*cursor, "Name"))->SetAsString("five");
  const std::string data = "page text " + std::string(3000, 'p');
  row->RowValues().Value(body)->SetAsString(data);

  // The row's own form, then: count 1, the column, the length and the bytes.
  TKVNMemoryStream saved;
  row->SaveToStreamEx(saved, true);
  TKVNMemoryStream plain;
  row->TKVNCursorRow::SaveToStreamEx(plain, true);
  saved.SetPosition(plain.GetSize());
  EXPECT_EQ(1, saved.ReadInt32());
  EXPECT_EQ(body, saved.ReadInt32());
  ASSERT_EQ(static_cast<std::int32_t>(data.size()), saved.ReadInt32());
  EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(saved.GetMemory()) + saved.GetPosition(),
                              data.size()));

  cursor->InsertRow(*row);
  EXPECT_EQ(5, cursor->GetRowCount());
  EXPECT_EQ(data, row->RowValues().Value(body)->AsString()) << "read back from the server";

  // An update that leaves the BLOB alone sends none, and the server keeps it.
  cursor->GetCurrentRow(*row, true);
  row->RowValues().Value(Column(*cursor, "Name"))->SetAsString("FIVE");
  TKVNMemoryStream update;
  row->SaveToStreamEx(update, true);
  TKVNMemoryStream update_plain;
  row->TKVNCursorRow::SaveToStreamEx(update_plain, true);
  update.SetPosition(update_plain.GetSize());
  EXPECT_EQ(0, update.ReadInt32());
  cursor->UpdateRow(*row);
  EXPECT_EQ("5=FIVE", Names().back());
  std::unique_ptr<TKVNRemoteCursor> again = OpenItems();
  std::unique_ptr<TKVNCursorRow> read = again->CreateRow();
  again->LastRow();
  again->GetRow(*read);
  EXPECT_EQ(data, read->RowValues().Value(body)->AsString());
}

TEST_F(RemoteCursorTest, FiltersAreTheClientsNumbersAndAnUnknownOneMakesNoRequest) {
  std::unique_ptr<TKVNRemoteCursor> cursor = OpenItems();
  const std::int32_t filter = cursor->CreateFilter("ID > 2", false, false, false);
  cursor->ActivateFilter(filter);
  EXPECT_TRUE(cursor->GetFiltered());
  EXPECT_EQ(2, cursor->GetRowCount());
  requests_.clear();
  for (std::int32_t unknown : {0, filter + 1, 300}) {
    SCOPED_TRACE(unknown);
    using Call = void (TKVNCursor::*)(std::int32_t);
    for (Call call : {&TKVNCursor::DropFilter, &TKVNCursor::ActivateFilter,
                      &TKVNCursor::DeactivateFilter}) {
      const std::string message = EngineErrorOf([&] { ((*cursor).*call)(unknown); }, 1001);
      EXPECT_NE(std::string::npos, message.find("Filter not found")) << message;
    }
  }
  EXPECT_TRUE(requests_.empty());
  cursor->DropFilter(filter);
  EXPECT_FALSE(cursor->GetFiltered());
  EXPECT_EQ(4, cursor->GetRowCount());
  EngineErrorOf([&] { cursor->DropFilter(filter); }, 1001);
}

TEST_F(RemoteCursorTest, CachedUpdatesReachTheServerOnApplyAndStayWhenItRefusesThem) {
  std::unique_ptr<TKVNRemoteCursor> cursor = OpenItems();
  TKVNCursor* cache = cursor->StartCachedUpdates();
  ASSERT_NE(nullptr, cache);
  TKVNCachedUpdatesManager& manager = *client_->CachedUpdatesManager();
  std::unique_ptr<TKVNCursorRow> row = cache->CreateRow();
  cache->InitializeRow(*row);
  row->RowValues().Value(Column(*cache, "ID"))->SetAsInteger(9);
  row->RowValues().Value(Column(*cache, "Name"))->SetAsString("nine");
  cache->InsertRow(*row);
  for (cache->FirstRow(); !cache->GetEOF(); cache->NextAcceptedRow()) {
    cache->GetCurrentRow(*row, false);
    if (row->RowValues().Value(Column(*cache, "ID"))->AsInteger() == 2) break;
  }
  cache->GetCurrentRow(*row, true);
  row->RowValues().Value(Column(*cache, "Name"))->SetAsString("TWO");
  cache->UpdateRow(*row);
  EXPECT_EQ(4u, Names().size()) << "nothing reaches the server before the apply";

  // The row the update names is gone from the server: without skipping missing rows the
  // apply fails whole, and the changes stay for another try.
  Run(*shop_, "DELETE FROM Items WHERE ID = 2");
  EXPECT_NE("", EngineErrorOf([&] { cursor->ApplyCachedUpdates(false); }, 1305));
  EXPECT_EQ(2, manager.PendingUpdates(*cache));
  EXPECT_EQ((std::vector<std::string>{"1=one", "3=three", "4=four"}), Names());

  Run(*shop_, "INSERT INTO Items (ID, Name) VALUES (2, 'two')");
  cursor->ApplyCachedUpdates(true);
  EXPECT_EQ(0, manager.PendingUpdates(*cache));
  EXPECT_EQ((std::vector<std::string>{"1=one", "2=TWO", "3=three", "4=four", "9=nine"}),
            Names());
  EXPECT_EQ(5, cursor->GetRowCount());
}

TEST_F(RemoteCursorTest, RefreshSeesAnotherStatementsRowAndLocksTravelWithTheRow) {
  std::unique_ptr<TKVNRemoteCursor> cursor = OpenItems();
  cursor->FirstRow();
  EXPECT_FALSE(cursor->Refresh());
  Run(*shop_, "INSERT INTO Items (ID, Name) VALUES (7, 'seven')");
  cursor->Refresh();
  EXPECT_EQ(5, cursor->GetRowCount());

  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  cursor->GetCurrentRow(*row, false);
  requests_.clear();
  cursor->LockRow(*row);
  EXPECT_TRUE(cursor->IsRowLocked());
  cursor->UnlockRow(*row);
  EXPECT_FALSE(cursor->IsRowLocked());
  cursor->UnlockAllRows();
  EXPECT_EQ((std::vector<std::int32_t>{kLockRowCode, kUnlockRowCode, kUnlockAllRowsCode}),
            requests_);
}

}  // namespace
}  // namespace kvn::testing
