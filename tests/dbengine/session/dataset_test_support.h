// A dataset over a real database on disk: an engine with its configuration in a temporary
// folder, a logged-in session, the database Manual with the manual's tables Contents and
// Documents and a small table Tags (a fixed-length code), and a dataset that opens on a
// table of it as the table component would.
//
// Built with PAGEWELL_DATASETS_ON_SERVER, the same database is then served by a server on
// loopback over the same configuration folder, and the datasets work through a remote
// session: the same tests show that a dataset behaves alike on both.
#ifndef TESTS_DBENGINE_SESSION_DATASET_TEST_SUPPORT_H
#define TESTS_DBENGINE_SESSION_DATASET_TEST_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/session/dataset.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

#ifdef PAGEWELL_DATASETS_ON_SERVER
#include "dbengine/clientserver/remote_session_manager.h"
#include "dbengine/clientserver/server_engine_manager.h"
#endif

namespace kvn::testing {

// Opens a table of the database; the active index is the given one when named.
class TableDataSet : public TKVNDataSet {
 public:
  TableDataSet(TKVNDatabaseManager* database, std::string table, std::string index = {})
      : database_(database), table_(std::move(table)), index_(std::move(index)) {}
  ~TableDataSet() override { Close(); }

  using TKVNDataSet::ActiveBuffer;
  using TKVNDataSet::GetRecord;
  using TKVNDataSet::InternalFirst;
  using TKVNDataSet::InternalLast;
  using TKVNDataSet::TempBuffer;
  using TKVNDataSet::BookmarkSize;
  void SetOldValue(pw::TField* field, const pw::Variant& value) {
    SetStateFieldValue(pw::TDataSetState::dsOldValue, field, value);
  }

 protected:
  std::unique_ptr<TKVNCursor> CreateHandle() override {
    std::unique_ptr<TKVNCursor> cursor(database_->OpenTable(table_));
    if (cursor != nullptr && !index_.empty()) cursor->SetActiveIndexName(index_);
    return cursor;
  }

 private:
  TKVNDatabaseManager* database_;
  std::string table_;
  std::string index_;
};

class ManualDatabase {
 public:
  ManualDatabase() {
    session = setup.Open();
    session->Login("Administrator", kAdminPassword);
    TKVNDatabaseContainer* entry = AddDatabase(*session, "Manual", session->CurrentUser());
    session->ConfigManager()->BeginUpdate();
    entry->SetPath("manual");
    session->ConfigManager()->EndUpdate();
    auto* local = &dynamic_cast<TKVNLocalDatabaseManager&>(*session->OpenDatabase("Manual"));
    database = local;
    TKVNCatalog& catalog = *local->Catalog();
    local->CatalogManager()->BeginUpdate();
    test::BuildManualCatalog(catalog);
    TKVNBaseTable* tags = test::AddManualTable(
        catalog, "Tags", {{"_ID", kTypeInteger, 0, 0}, {"_Code", kTypeCharacter, kSubTypeFixed, 6}});
    test::AddManualIndex(*tags, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
    test::AddManualIndex(*tags, "ByCode", kIndexTypeNormal, {"_Code"});
    test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), tags);
    tags->UpdateStructureCRC();
    TKVNUser* creator = session->CurrentUser();
    for (const char* name : {"Contents", "Documents", "Tags"})
      catalog.FindBaseTable(nullptr, name, false, true, nullptr)
          ->GrantAllPrivileges(creator, creator);
    local->CatalogManager()->EndUpdate();
#ifdef PAGEWELL_DATASETS_ON_SERVER
    ServeFromHere();
#endif
  }

  std::int32_t Run(const std::string& text) { return RunStatement(*database, text); }
  std::vector<std::string> Select(const std::string& text) { return SelectRows(*database, text); }

  SessionEngine setup;
  // None once the database is served.
  std::unique_ptr<TKVNLocalSessionManager> session;
  TKVNDatabaseManager* database = nullptr;

#ifdef PAGEWELL_DATASETS_ON_SERVER
  // The local session closes, writing the database, and a server on loopback opens the same
  // configuration; the database is then the remote session's.
  void ServeFromHere() {
    session.reset();
    server = std::make_unique<TKVNServerEngineManager>();
    server->Settings().SetConfigPath(setup.folder.Path());
    server->ServerPort = 0;
    server->Open();
    client = std::make_unique<TKVNRemoteSessionManager>(&client_engine);
    client->Port = server->ListeningPort();
    client->SetPing(false);
    client->SetTimeout(20);
    client->OpenSession("HOST:100", "Main", "Main session");
    client->Login("Administrator", kAdminPassword);
    database = client->OpenDatabase("Manual");
  }

  std::unique_ptr<TKVNServerEngineManager> server;
  TKVNEngineManager client_engine;
  std::unique_ptr<TKVNRemoteSessionManager> client;
#endif
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_SESSION_DATASET_TEST_SUPPORT_H
