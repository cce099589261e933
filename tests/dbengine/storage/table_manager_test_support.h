// Open-table fixtures: one session of a database in a temporary folder (its own catalog, since
// held-lock bits are per session; a database manager double with a lock manager on the
// database's lock file, the session's evaluator and settings; the table managers), with the
// manual's Documents table grown by an identity key, a default, a generated and a computed
// column, a compressed CLOB and a text index. Helpers write and read rows through a manager.
#ifndef TESTS_DBENGINE_STORAGE_TABLE_MANAGER_TEST_SUPPORT_H
#define TESTS_DBENGINE_STORAGE_TABLE_MANAGER_TEST_SUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/os_file.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/validator.h"
#include "dbengine/storage/table_manager.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/support/session_services_double.h"

namespace kvn::testing {

// One session's database manager.
class TableHostDouble : public TKVNObjectManagerHost {
 public:
  TableHostDouble(TKVNFileManager& files, const std::string& lock_file)
      : locks_(&database_object_, &files) {
    locks_.SetLockFileName(lock_file);
    locks_.Open();
  }

  TKVNLockManager& GetLockManager() override { return locks_; }
  TKVNSessionServices& GetSession() override { return session; }
  TKVNDatabaseServices& GetDatabase() override {
    return DatabaseOverride != nullptr ? *DatabaseOverride : database;
  }
  TKVNExprEvaluator& GetEvaluator() override { return evaluator; }
  // Records what was asked for; the tests make no cursors.
  std::unique_ptr<TKVNCursor> MakeCursor(TKVNVirtualTableManager&, const std::string& name,
                                         bool read_only, bool indexed, bool) override {
    CursorRequests.push_back(name + (read_only ? " read-only" : " writable") +
                             (indexed ? " indexed" : ""));
    return nullptr;
  }
  const TKVNTableSessionSettings& GetTableSettings() override { return settings; }

  SessionServicesDouble session;
  DatabaseServicesDouble database{"Manual"};
  // The database the session works in, when a test gives one of its own.
  TKVNDatabaseServices* DatabaseOverride = nullptr;
  TKVNLocalExprEvaluator evaluator{true, session};
  TKVNTableSessionSettings settings;
  std::vector<std::string> CursorRequests;

 private:
  TestObject database_object_{"database", "Manual", TKVNLockRegionKind::Database};
  TestLockManager locks_;
};

// Documents as the tests use it: "__RowID", _ID (identity from 1, primary key), _fkContents,
// _fkUser (default '!'), _Changed, _Document (CLOB compressed at level 6, text index), _Key
// (generated: _fkContents * 1000 + _ID) and _Owner (computed: UPPER(_fkUser)).
inline TKVNBaseTable* BuildDocuments(TKVNCatalog& catalog) {
  TKVNBaseTable* documents = test::AddManualTable(
      catalog, "Documents",
      {{"_ID", kTypeInteger, 0, 0},
       {"_fkContents", kTypeInteger, 0, 0},
       {"_fkUser", kTypeCharacter, kSubTypeVarying, 40},
       {"_Changed", kTypeTimestamp, 0, 0},
       {"_Document", kTypeLargeObject, kSubTypeClob, 0},
       {"_Key", kTypeInteger, 0, 0},
       {"_Owner", kTypeCharacter, kSubTypeVarying, 40}});
  TKVNColumns& columns = *documents->Columns();
  TKVNColumn* id = columns.FindColumn("_ID", true);
  id->SetIdentity(true);
  id->SetGeneratedByDefault(true);
  id->SetIdentitySeed(0);
  id->SetIdentityIncrement(1);
  TKVNColumn* user = columns.FindColumn("_fkUser", true);
  user->SetHasDefault(true);
  user->DefaultExpr()->SetText("'!'");
  columns.FindColumn("_Document", true)->SetCompression(6);
  TKVNColumn* key = columns.FindColumn("_Key", true);
  key->SetGenerated(true);
  key->GeneratedExpr()->SetText("_fkContents * 1000 + _ID");
  TKVNColumn* owner = columns.FindColumn("_Owner", true);
  owner->SetComputed(true);
  owner->ComputedExpr()->SetText("UPPER(_fkUser)");
  test::AddManualIndex(*documents, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
  test::AddManualIndex(*documents, "Version", kIndexTypeUnique, {"_fkContents", "_fkUser"});
  test::AddManualIndex(*documents, "Words", kIndexTypeText, {"_Document"});
  test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), documents);
  documents->UpdateStructureCRC();
  return documents;
}

// What every session on the database folder has: a catalog with its parser, validator and
// builder, the database manager double Host, and table managers storing into the folder.
template <typename Host = TableHostDouble>
struct SessionBasis {
  SessionBasis(TKVNFileManager& files, const std::string& folder)
      : catalog(&config), host(files, folder + "/Manual.KVNLck"), managers(&host, &storage) {
    config.Parser = &parser;
    config.Validator = &validator;
    config.Builder = &builder;
    storage.Files = &files;
    storage.Folder = folder + "/";
  }
  ~SessionBasis() { managers.CloseAll(); }

  // A database transaction as the database manager runs it around one of its tables.
  static void BeginTableTransaction(TKVNBaseTable& base, TKVNTableManager& table) {
    base.SetBusyBit1();
    table.Lock(kLockTransaction);
    table.StartTransaction(true);
  }
  static void CommitTableTransaction(TKVNBaseTable& base, TKVNTableManager& table) {
    const bool write = table.Lock(kLockWrite);
    table.CommitTransaction(true);
    if (write) table.Unlock(kLockWrite);
    base.ClearBusyBit1();
    table.Unlock(kLockTransaction);
  }
  static void RollbackTableTransaction(TKVNBaseTable& base, TKVNTableManager& table) {
    table.RollbackTransaction();
    base.ClearBusyBit1();
    table.Unlock(kLockTransaction);
  }

  // Signs and keys the storage as a database with its own signature and password.
  void SignStorage() {
    storage.Signature.DigestString("test signature");
    storage.DefaultSignature.DigestString("default signature");
    storage.Password.DigestString("test password");
  }

  TKVNExprParser parser;
  TKVNExprValidater validator{false};
  TKVNExprBuilder builder;
  test::TestConfig config;
  TKVNCatalog catalog;
  Host host;
  TKVNTableStorage storage;
  TKVNTableManagers managers;
};

// One session on the database folder with signed, keyed storage and Documents.
struct TableSession : SessionBasis<> {
  TableSession(TKVNFileManager& files, const std::string& folder) : SessionBasis(files, folder) {
    SignStorage();
    documents = BuildDocuments(catalog);
  }

  // Documents opened shared (or exclusively).
  TKVNTableManager& Open(std::uint8_t lock = kLockShared) {
    return *static_cast<TKVNTableManager*>(managers.OpenObject(documents, lock));
  }
  void Close(TKVNTableManager& table) { table.Close(false, true); }

  void BeginTransaction(TKVNTableManager& table) { BeginTableTransaction(*documents, table); }
  void Commit(TKVNTableManager& table) { CommitTableTransaction(*documents, table); }
  void Rollback(TKVNTableManager& table) { RollbackTableTransaction(*documents, table); }

  TKVNBaseTable* documents = nullptr;
};

// A row of Documents in a buffer of its own: set values by column name, then write it.
class DocumentRow {
 public:
  explicit DocumentRow(TKVNTableManager& table)
      : table_(table), buffer_(table.CreateRowBuffer()), values_(&table) {
    values_.BindRow(buffer_.get());
    values_.SetAllNull();
  }

  DocumentRow& Set(const std::string& column, const std::optional<std::string>& text) {
    TKVNValue& value = *values_.Value(Position(column));
    if (text.has_value())
      value.SetAsString(*text);
    else
      value.SetIsNull(true);
    return *this;
  }
  std::optional<std::string> Get(const std::string& column) {
    TKVNValue& value = *values_.Value(Position(column));
    if (value.IsNull()) return std::nullopt;
    return value.AsString();
  }
  std::int32_t Insert() {
    std::int32_t row_number = 0, update_counter = 0;
    table_.InsertRowData(values_, row_number, false, update_counter, version_);
    return row_number;
  }
  // The stored row n, with its BLOBs readable.
  DocumentRow& Load(std::int32_t n, bool read_ahead = true) {
    table_.LoadRowInto(n, *buffer_, values_, read_ahead);
    version_ = buffer_->GetVersion();
    return *this;
  }
  void Update(std::int32_t n) {
    table_.GotoRow(n);
    std::int32_t counter = buffer_->GetUpdateCounter();
    table_.UpdateRowData(values_, n, counter, version_);
  }
  void Delete(std::int32_t n) {
    table_.GotoRow(n);
    std::int32_t counter = buffer_->GetUpdateCounter();
    table_.DeleteRowData(values_, n, counter, version_);
  }
  TKVNRowsetRowValues& Values() { return values_; }
  TKVNRowsetRow& Buffer() { return *buffer_; }
  std::int32_t Version() const { return version_; }
  std::int32_t Position(const std::string& column) {
    return table_.BaseTable()->Columns()->FindColumn(column, true)->Position();
  }

 private:
  TKVNTableManager& table_;
  std::unique_ptr<TKVNRowsetRow> buffer_;
  TKVNRowsetRowValues values_;
  std::int32_t version_ = 0;
};

// The row numbers of the index's keys equal to the values (by column name), in index order;
// for a text index the one value is a word.
inline std::vector<std::int32_t> RowsWithKey(TKVNTableManager& table, std::int32_t index,
                                             const std::vector<std::string>& values) {
  TKVNIndexKeyValues& key = table.GetSearchKey(index);
  key.SetAllNull();
  for (std::size_t i = 0; i < values.size(); ++i)
    key.Value(static_cast<std::int32_t>(i))->SetAsString(values[i]);
  key.SetRowID(0);
  std::vector<std::int32_t> rows;
  TKVNIndexNavigator& navigator = table.IndexNavigator(index);
  bool refreshed = false;
  table.RefreshIfChanged(false);
  if (navigator.FindRow(key, 0, refreshed, false) == 0) {
    do {
      if (navigator.CurrentKey().Compare(key, 0, false) != 0) break;
      rows.push_back(navigator.GetCurrentRow());
      bool stop = false;
      if (!navigator.Next(stop)) break;
    } while (true);
  }
  table.Unlock(kLockRead);
  return rows;
}

// Whether some session holds a part of the table's read-lock region in the database's lock
// file, as another session's file description finds it.
inline bool ReadRegionHeld(const std::string& folder, const TKVNBaseTable& table) {
  const int fd = ::open((folder + "/Manual.KVNLck").c_str(), O_RDWR);
  EXPECT_GE(fd, 0);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = table.GetLockOffset(kLockRead);
  probe.l_len = table.GetLockLength(kLockRead);
  EXPECT_EQ(0, ::fcntl(fd, F_OFD_GETLK, &probe));
  ::close(fd);
  return probe.l_type != F_UNLCK;
}

class TableManagerTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  TKVNEnvironment environment_;
  TKVNOSFileManager files_{&environment_};
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_STORAGE_TABLE_MANAGER_TEST_SUPPORT_H
