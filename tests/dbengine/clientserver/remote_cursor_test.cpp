// The remote cursor against a server on loopback: how many requests its moves make for each
// batch size, a changed BLOB carried in the appendix of the row that changed it, filters known
// by the client's own numbers, and cached updates made on the client and applied by the
// server, kept when the server refuses them.
#include "dbengine/clientserver/remote_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/clientserver/remote_managers.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/session/cached_updates_manager.h"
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

// A live result with an item computed from each row has no table columns to describe it
// with: the server refuses it instead of describing columns it does not have, and goes on.
TEST_F(RemoteCursorTest, ALiveResultWithComputedItemsIsRefusedAndTheSessionGoesOn) {
  std::unique_ptr<TKVNStatementManager> statement(
      shop_->PrepareStatement("SELECT ID, ID - 1 AS Less FROM Items"));
  dynamic_cast<TKVNRemoteStatementManager&>(*statement).RequestSensitive = true;
  EngineErrorOf([&] { std::unique_ptr<TKVNCursor> cursor(statement->Execute()); }, 1103);
  EXPECT_EQ((std::vector<std::string>{"1=one", "2=two", "3=three", "4=four"}), Names());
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
