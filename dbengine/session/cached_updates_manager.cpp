// The cursor cache of a local session: the hidden cache session, the cache tables made from
// caching cursors, the change log kept by cache cursors, and the apply that makes the logged
// changes again through the caching cursor.
#include "dbengine/session/cached_updates_manager.h"

#include <utility>
#include <vector>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/file_paths.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/value.h"
#include "dbengine/query/local/cached_changes.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

// A cursor on a cache table, whose table logs every row change made through it.
class TKVNCacheCursor : public TKVNIndexedLocalCursor {
 public:
  using TKVNIndexedLocalCursor::TKVNIndexedLocalCursor;
  // The cursor gives back the use of the cache table that opening it counted.
  ~TKVNCacheCursor() override {
    // Each close has its own try block, so a failure to close the cursor still lets the table use
    // be given back.
    try {
      Close();
    } catch (...) {
      // Logged by the cursor.
    }
    try {
      Table().Close(false, true);
    } catch (...) {
      // A destructor cannot pass the failure on.
    }
  }
};

// ---- The cache session

TKVNCachedUpdatesSessionManager::TKVNCachedUpdatesSessionManager(
    TKVNEngineManager* engine, TKVNEngineSessionManager* owner_session)
    : TKVNLocalSessionManager(engine, false), owner_session_(owner_session) {}

TKVNCachedUpdatesSessionManager::~TKVNCachedUpdatesSessionManager() {
  // The base's destructor could reach only its own CloseConfiguration.
  try {
    CloseSession();
  } catch (...) {
  }
}

// The base must run first because it makes the configuration that holds the cache database. The
// path is built from client identity, session id, session name and database name, which keeps the
// files of different sessions apart. The manager is remembered only after Open succeeds; until
// then CacheDatabase has nothing to offer and StartCachedUpdates refuses to work.
void TKVNCachedUpdatesSessionManager::OpenConfiguration() {
  TKVNLocalSessionManager::OpenConfiguration();
  TKVNDatabaseContainer* database = Config()->CursorCacheDatabase();
  if (database == nullptr) return;
  database->SetPath(AddTrailingSeparator(ClientIdentity, '\\') +
                    AddTrailingSeparator(std::to_string(SessionID()), '\\') +
                    AddTrailingSeparator(SessionName, '\\') + database->GetName());
  auto* manager = dynamic_cast<TKVNLocalDatabaseManager*>(GetLocalDatabaseManager(database));
  if (manager == nullptr) return;
  manager->Open(kOpenShared);
  cache_database_ = manager;
}

// Closes the cache database, deletes its files as the System user, then closes the base
// configuration. A failure in the first part is held back until the base has closed, and only then
// rethrown.
void TKVNCachedUpdatesSessionManager::CloseConfiguration() {
  std::exception_ptr failure;
  if (cache_database_ != nullptr) {
    TKVNLocalDatabaseManager* database = cache_database_;
    // Cleared before the work starts, so a second call after a failure does not close the same
    // database again.
    cache_database_ = nullptr;
    TKVNUser* saved_user = CurrentUser();
    try {
      database->Close(true);
      if (Config() != nullptr) SetCurrentUser(Config()->SystemUser());
      database->DeleteDatabaseFiles(false);
    } catch (...) {
      failure = std::current_exception();
    }
    // Runs after success and failure alike, so the session does not stay switched to System.
    SetCurrentUser(saved_user);
  }
  TKVNLocalSessionManager::CloseConfiguration();
  if (failure) std::rethrow_exception(failure);
}

// ---- The manager

TKVNCachedUpdatesManager::TKVNCachedUpdatesManager(TKVNEngineManager* engine,
                                                   TKVNEngineSessionManager* owner_session)
    : engine_(engine),
      owner_session_(owner_session),
      cache_session_(std::make_unique<TKVNCachedUpdatesSessionManager>(engine, owner_session)) {}

TKVNCachedUpdatesManager::~TKVNCachedUpdatesManager() {
  try {
    Close();
  } catch (...) {
    // The cache session goes anyway.
  }
}

// The settings are made before OpenSession, so they are in place when the configuration opens. The
// open mark is set last: if a step fails, the manager still counts as closed.
void TKVNCachedUpdatesManager::Open() {
  if (open_) return;
  TKVNLocalSessionEngineManagerSettings& settings = cache_session_->Settings();
  settings.SetConfigMemory(true);
  settings.SetConfigPrivate(true);
  settings.SetLogCategories(0);
  const TKVNEnvironment& environment = engine_->Environment();
  cache_session_->OpenSession(
      environment.GetComputerName() + ":" + std::to_string(environment.GetProcessID()),
      "CacheManager", "Cache Manager Session");
  cache_session_->SetCurrentUser(cache_session_->Config()->SystemUser());
  open_ = true;
}

void TKVNCachedUpdatesManager::Close() {
  if (!open_) return;
  // Cleared first, so a Close that fails is not repeated by the destructor.
  open_ = false;
  cache_session_->SetCurrentUser(nullptr);
  cache_session_->CloseSession();
}

// Always throws, naming the cursor in the message. Callers rely on that: they use a pointer right
// after testing it for null, with no return in between.
void TKVNCachedUpdatesManager::RaiseCacheError(TKVNCursor& cursor, const std::string& message) {
  throw EKVNException(kErrorCachingUpdates, FormatText(kCacheErrorText, {cursor.Name(), message}));
}

void TKVNCachedUpdatesManager::CheckPrimaryKey(TKVNCursor& cursor) {
  if (IsUsableRowKey(PrimaryKeyPositions(cursor))) return;
  RaiseCacheError(cursor, kCacheNoPrimaryKeyText);
}

// The gate for loading, clearing, saving and counting: a cursor that StartCachedUpdates did not
// make is refused before its table is touched.
TKVNCacheCursor& TKVNCachedUpdatesManager::CacheCursorOf(TKVNCursor& cache_cursor) {
  auto* cache = dynamic_cast<TKVNCacheCursor*>(&cache_cursor);
  if (cache == nullptr) RaiseCacheError(cache_cursor, "The cursor is not a cache cursor");
  return *cache;
}

// Builds a temporary table shaped like the cursor, commits it, and opens a cache cursor on it. The
// table comes back without rows; LoadCache fills it. The caller owns the cursor, whose destructor
// gives back its use of the table.
std::unique_ptr<TKVNCursor> TKVNCachedUpdatesManager::StartCachedUpdates(TKVNCursor& cursor) {
  CheckPrimaryKey(cursor);
  TKVNLocalDatabaseManager* database = cache_session_->CacheDatabase();
  if (!open_ || database == nullptr) RaiseCacheError(cursor, "The cache is not open");
  TKVNCatalog& catalog = *database->Catalog();
  TKVNTemporaryTables& tables = *catalog.DefaultSchema()->TemporaryTables();
  std::string name = cursor.Name();
  // A free name is kept as it is. If the cursor is called "Orders" and a temporary table of that
  // name exists, a unique name is made from "Orders"; an unnamed cursor starts from "Cursor".
  if (name.empty() || tables.FindByName(name, false) != nullptr)
    name = tables.MakeUniqueStoredName(name.empty() ? "Cursor" : name);

  // The table: the cursor's columns after its row id, and its indexes other than text and
  // foreign-key ones.
  std::unique_ptr<TKVNBaseTable> definition = database->BeginCreateTemporaryTable(name, true);
  TKVNRowLayout& layout = cursor.TableColumns();
  try {
    // The table's log keeps the changes, each with the values it changed alone.
    definition->SetPublished(true);
    definition->SetPublishMode(0);
    definition->SetPublishCompression(0);
    definition->AddRowIDColumn();
    // Position 0 is the row id, which AddRowIDColumn has just supplied. With a column count of 4,
    // positions 1, 2 and 3 are copied.
    for (std::int32_t p = 1; p < layout.ColumnCount(); ++p) {
      const TKVNColumnLayout& source = *layout.GetColumn(p);
      auto column = std::unique_ptr<TKVNColumn>(
          static_cast<TKVNColumn*>(definition->Columns()->NewObject()));
      column->SetName(source.Name());
      column->SetDataType(source.DataType());
      column->SetSubType(source.SubType());
      column->SetLength(source.Length());
      column->SetScale(source.Scale());
      if (source.Collation() != 0) column->SetCollation(source.Collation());
      definition->Columns()->Add(column.get());
      // Released only after Add returns, so a column that could not be added is still freed here.
      // Index columns and indexes below follow the same pattern.
      column.release();
    }
    for (const TKVNCursorIndex& source : cursor.Indexes()) {
      // The case-insensitive bit is removed before the comparison, so text indexes are skipped
      // with or without it, and the new index gets the plain type.
      const std::int32_t type = source.Type & ~kCaseInsensitiveBit;
      if (type == kIndexText || type == kIndexForeignKey) continue;
      auto index = std::unique_ptr<TKVNIndex>(
          static_cast<TKVNIndex*>(definition->Indexes()->NewObject()));
      index->SetName(source.Name);
      index->SetIndexType(type);
      for (const TKVNCursorIndexColumn& part : source.Columns) {
        // The column id belongs to the cursor's layout, so it is turned into a position there,
        // then into a name, and the name finds the column in the new table.
        const std::int32_t position = layout.IndexOfID(part.ColumnID);
        if (position < 0) RaiseCacheError(cursor, "An index column is not a column of the cursor");
        auto column = std::unique_ptr<TKVNIndexColumn>(
            static_cast<TKVNIndexColumn*>(index->Columns()->NewObject()));
        column->SetColumn(
            definition->Columns()->FindColumn(layout.GetColumn(position)->Name(), true));
        column->SetDescending(part.Descending);
        index->Columns()->Add(column.get());
        column.release();
      }
      definition->Indexes()->Add(index.get());
      index.release();
    }
    // The cache session works as System, which holds no rights it is not given.
    TKVNUser* system = cache_session_->Config()->SystemUser();
    definition->GrantAllPrivileges(system, system);
  } catch (...) {
    // Until the commit the definition is handed back through Cancel; after it, a failure has to
    // release the committed table instead.
    database->CancelCreateTemporaryTable(std::move(definition));
    throw;
  }
  TKVNBaseTable* table = database->CommitCreateTemporaryTable(std::move(definition));

  // Its cursor, in the caching cursor's index order.
  std::unique_ptr<TKVNCacheCursor> cache;
  try {
    table->UpdateStructureCRC();
    auto* manager = dynamic_cast<TKVNTableManager*>(
        database->TableManagers().OpenObject(table, kOpenShared));
    if (manager == nullptr) RaiseCacheError(cursor, "The cache table cannot be opened");
    try {
      cache = std::make_unique<TKVNCacheCursor>(*manager, *cache_session_->Evaluator(), name,
                                                false, false);
    } catch (...) {
      // If the cursor's constructor throws, its destructor never runs, so the use counted by
      // OpenObject is given back here.
      manager->Close(false, true);
      throw;
    }
    // Indexes are matched by name because skipped ones shift the positions. If the cursor has a
    // text index at 0 and "ByDate" active at 1, the cache may hold "ByDate" at 0, and active
    // becomes 0. With no active index in the source, the first primary key is taken. An active
    // index that was skipped leaves -1, and no order is set.
    std::int32_t active = -1;
    const std::int32_t source_active = cursor.GetActiveIndex();
    for (std::size_t i = 0; i < cache->Indexes().size(); ++i) {
      const std::string& index_name = cache->Indexes()[i].Name;
      if (source_active >= 0 &&
          index_name == cursor.Indexes()[static_cast<std::size_t>(source_active)].Name)
        active = static_cast<std::int32_t>(i);
      else if (active < 0 && source_active < 0 && cache->Indexes()[i].Type == kIndexPrimaryKey)
        active = static_cast<std::int32_t>(i);
    }
    if (active >= 0) cache->SetActiveIndex(active);
    // Descriptions and read-only marks of the columns as the caching cursor shows them.
    for (std::size_t i = 0; i < cache->Columns().size() && i < cursor.Columns().size(); ++i) {
      cache->Columns()[i].Description = cursor.Columns()[i].Description;
      cache->Columns()[i].ReadOnly = cursor.Columns()[i].ReadOnly;
    }
  } catch (...) {
    // The cursor must go first: its destructor closes the table that the next line releases.
    cache.reset();
    database->ReleaseTemporaryTable(table);
    throw;
  }
  return cache;
}

// Replaces the cache's rows with those the caching cursor accepts, read from its first row on. The
// caching cursor is left at its end and the cache cursor on its first row.
void TKVNCachedUpdatesManager::LoadCache(TKVNCursor& cursor, TKVNCursor& cache_cursor) {
  TKVNTableManager& table = CacheCursorOf(cache_cursor).Table();
  // The loaded rows are the starting point, not changes; what was logged before stays.
  struct LoggingOff {
    TKVNTableManager& table;
    // Logging comes back on every way out, including an exception in the middle of the copy;
    // otherwise later edits would go unlogged.
    ~LoggingOff() { table.SetUpdateLogging(true); }
  } off{table};
  table.SetUpdateLogging(false);
  // Emptying comes after logging is switched off, so the removal of old rows is not logged as
  // deletions.
  cache_cursor.Empty(true);
  std::unique_ptr<TKVNCursorRow> source = cursor.CreateRow();
  std::unique_ptr<TKVNCursorRow> target = cache_cursor.CreateRow();
  for (cursor.FirstRow(); !cursor.GetEOF(); cursor.NextAcceptedRow()) {
    cursor.GetCurrentRow(*source, false);
    // One target row serves the whole loop, so it is reset before each copy to keep values of the
    // previous row out.
    cache_cursor.InitializeRow(*target);
    CopyTableValues(*source, *target, cache_cursor.TableColumns());
    cache_cursor.InsertRow(*target);
  }
  cache_cursor.FirstRow();
}

// Clears the same log that SaveUpdates copies and PendingUpdates counts, so changes that are still
// needed must be saved before this call.
void TKVNCachedUpdatesManager::ClearUpdates(TKVNCursor& cache_cursor) {
  CacheCursorOf(cache_cursor).Table().ClearPublishLog();
}

void TKVNCachedUpdatesManager::SaveUpdates(TKVNCursor& cache_cursor, TKVNMemoryStream& target) {
  CacheCursorOf(cache_cursor).Table().CopyLoggedUpdatesToStream(target);
}

std::int32_t TKVNCachedUpdatesManager::PendingUpdates(TKVNCursor& cache_cursor) {
  return CacheCursorOf(cache_cursor).Table().CountLoggedUpdates();
}

}  // namespace kvn
