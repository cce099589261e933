// A database of the configuration opened in a real local session: its folder, catalog and lock
// file made on disk; tables created in its catalog and filled and read by statements prepared
// through the database, surviving a new engine; transactions locking their tables in
// table-number order; and the database's lock file keeping an exclusive open to one process.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

namespace fs = std::filesystem;

// One engine on a configuration folder with the database Manual in its subfolder "manual".
class LocalDatabase : public ::testing::Test {
 protected:
  LocalDatabase() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    TKVNDatabaseContainer* manual =
        AddDatabase(*session_, "Manual", session_->CurrentUser());
    session_->ConfigManager()->BeginUpdate();
    manual->SetPath("manual");
    session_->ConfigManager()->EndUpdate();
  }

  std::string ManualFile(const std::string& name) const {
    return setup_.folder.File("manual/" + name);
  }

  TKVNLocalDatabaseManager& Open(std::uint8_t lock_kind = kOpenShared) {
    return Manual(*session_->OpenDatabase("Manual", lock_kind));
  }
  static TKVNLocalDatabaseManager& Manual(TKVNDatabaseManager& manager) {
    return dynamic_cast<TKVNLocalDatabaseManager&>(manager);
  }

  // Tables written into the catalog file as CREATE TABLE would: _ID (primary key) and _Name.
  static void CreateTables(TKVNLocalDatabaseManager& database,
                           const std::vector<std::string>& names) {
    TKVNCatalog& catalog = *database.Catalog();
    database.CatalogManager()->BeginUpdate();
    for (const std::string& name : names) {
      TKVNBaseTable* table =
          test::AddManualTable(catalog, name,
                               {{"_ID", kTypeInteger, 0, 0},
                                {"_Name", kTypeCharacter, kSubTypeVarying, 20}});
      test::AddManualIndex(*table, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
      test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
      table->UpdateStructureCRC();
    }
    database.CatalogManager()->EndUpdate();
  }

  static std::vector<std::string> Select(TKVNLocalDatabaseManager& database,
                                         const std::string& text) {
    std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(text));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    return cursor != nullptr ? Rows(*cursor) : std::vector<std::string>{};
  }
  static std::int32_t Run(TKVNLocalDatabaseManager& database, const std::string& text) {
    std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(text));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    return statement->GetRowsAffected();
  }

  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
};

TEST_F(LocalDatabase, OpeningMakesTheFolderTheCatalogAndTheLockFile) {
  ASSERT_FALSE(fs::exists(setup_.folder.File("manual")));
  TKVNLocalDatabaseManager& manual = Open();
  EXPECT_TRUE(manual.IsOpen);
  EXPECT_EQ(1, manual.OpenCount());
  EXPECT_TRUE(fs::is_directory(setup_.folder.File("manual")));
  EXPECT_TRUE(fs::exists(ManualFile("KVNDatabase.KVNCat")));
  EXPECT_TRUE(fs::exists(ManualFile("KVNDatabase.KVNLck")));
  EXPECT_EQ(manual.Catalog(), manual.Database()->Catalog());
  EXPECT_EQ(kEngineVersion, manual.CatalogVersion());
}

}  // namespace
}  // namespace kvn::testing
