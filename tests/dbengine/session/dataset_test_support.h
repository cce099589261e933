// A dataset over a real database on disk: an engine with its configuration in a temporary
// folder, a logged-in session, the database Manual with the manual's tables Contents and
// Documents and a small table Tags (a fixed-length code), and a dataset that opens on a
// table of it as the table component would.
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

namespace kvn::testing {

// Opens a table of the database; the active index is the given one when named.
class TableDataSet : public TKVNDataSet {
 public:
  TableDataSet(TKVNLocalDatabaseManager* database, std::string table, std::string index = {})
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
  TKVNLocalDatabaseManager* database_;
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
    database = &dynamic_cast<TKVNLocalDatabaseManager&>(*session->OpenDatabase("Manual"));
    TKVNCatalog& catalog = *database->Catalog();
    database->CatalogManager()->BeginUpdate();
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
    database->CatalogManager()->EndUpdate();
  }

  std::int32_t Run(const std::string& text) { return RunStatement(*database, text); }
  std::vector<std::string> Select(const std::string& text) { return SelectRows(*database, text); }

  SessionEngine setup;
  std::unique_ptr<TKVNLocalSessionManager> session;
  TKVNLocalDatabaseManager* database = nullptr;
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_SESSION_DATASET_TEST_SUPPORT_H
