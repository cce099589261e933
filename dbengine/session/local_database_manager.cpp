/*
 * Runs one database for one session, from its folder, lock file and catalog up to its open tables,
 * views, routines, statements and cursors. The constructor wires the parts together through
 * callbacks, so that loading or changing the catalog drops kept statements and makes the
 * information tables stale. Open takes the lock file, then the catalog, then builds the
 * information tables, and Close undoes this from the cursors down once the last open is given
 * back. Queries reach other databases through OpenDatabase and ReleaseDatabase, whose use counts
 * sit on top of the open count. Temporary tables pass through a begin, commit or cancel, and
 * release sequence, with the catalog's default schema holding the committed ones.
 */
#include "dbengine/session/local_database_manager.h"

#include <atomic>
#include <exception>
#include <utility>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/file_paths.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/query/local/view_manager.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/session/catalog_statements.h"
#include "dbengine/session/database_information_tables.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/session/session_files.h"

namespace kvn {

namespace {

// Each result folder is new, also when a session number comes round again.
std::atomic<std::int64_t> result_folder_runs{0};

// The folder of a database kept in the memory files: the client identity, for the two
// session-private databases also the session's number and name, then the database's name.
std::string MemoryDatabaseFolder(TKVNLocalSessionManager& session,
                                 const TKVNDatabaseContainer& database) {
  std::string folder = AddTrailingSeparator(session.ClientIdentity, '\\');
  if (database.SessionPrivate()) {
    folder += AddTrailingSeparator(std::to_string(session.SessionID()), '\\');
    folder += AddTrailingSeparator(session.SessionName, '\\');
  }
  return AddTrailingSeparator(folder + database.GetName(), '\\');
}

// A cursor that the database opened on a table: it keeps the use of the table that opening
// the table counted, and gives it back when it is freed.
template <typename Cursor>
class TKVNTableOwningCursor : public Cursor {
 public:
  using Cursor::Cursor;
  // This body runs before the destructor of Cursor, so the cursor and its table can still be used
  // here. The cursor is closed before the table's use is given back, and each step has its own try
  // so that a failed close does not leave the table counted as in use.
  ~TKVNTableOwningCursor() override {
    try {
      this->Close();
    } catch (...) {
      // Logged by the cursor.
    }
    try {
      this->Table().Close(false, true);
    } catch (...) {
      // A destructor cannot pass the failure on.
    }
  }
};

// Takes the item out of its list and frees it when the list owns it.
void FreeListItem(TKVNConfigObjects& list, std::int32_t index) {
  // The pointer is read before Delete, because afterwards the index stands for the next item or
  // for none. Later items move down by one, so callers that empty a whole list run from its end,
  // and other pointers to the item must not be used after this.
  TKVNConfigObject* item = list.Item(index);
  list.Delete(index);
  if (list.OwnsObjects()) delete item;
}

}  // namespace

// ---- TKVNDatabaseLockManager

TKVNDatabaseLockManager::TKVNDatabaseLockManager(TKVNDatabaseContainer* database,
                                                 TKVNLocalDatabaseManager* manager,
                                                 TKVNFileManager* file_manager)
    : TKVNLockManager(database, file_manager), manager_(manager) {}

// The close is called here and not left to the base destructor, because virtual calls made from
// there no longer reach GetLockFileName of this class. It still reads the manager's session and
// database, so both must outlive the lock manager.
TKVNDatabaseLockManager::~TKVNDatabaseLockManager() { CloseOnDestruction(); }

// The path is put together on each call and not stored, so it follows DatabasePath when the
// database's folder changes.
std::string TKVNDatabaseLockManager::GetLockFileName() const {
  TKVNLocalSessionEngineManagerSettings& settings = manager_->Session()->Settings();
  return manager_->DatabasePath() + settings.CatalogName() + settings.LockExtension();
}

// ---- TKVNDatabaseCatalogManager

TKVNDatabaseCatalogManager::TKVNDatabaseCatalogManager(TKVNLocalDatabaseManager* manager,
                                                       const TKVNCatalogFileSettings& settings)
    : TKVNCatalogManager(manager->Catalog(), manager->Database(), std::string(),
                         manager->FileManager(), manager->DatabaseLockManager(), settings),
      manager_(manager) {
  // The base class keeps bare file names, and the two getters below put the folder in front. The
  // qualified call takes the bare name; the overriding getter would put the folder into the stored
  // backup name, and GetBackupFileName would then add it a second time.
  SetBackupFileName(TKVNConfigObjectManager::GetFileName() +
                    manager->Session()->Settings().OldExtension());
}

std::string TKVNDatabaseCatalogManager::GetFileName() const {
  return manager_->DatabasePath() + TKVNConfigObjectManager::GetFileName();
}

std::string TKVNDatabaseCatalogManager::GetBackupFileName() const {
  return manager_->DatabasePath() + TKVNConfigObjectManager::GetBackupFileName();
}

// ---- TKVNDatabaseStatementManager

TKVNDatabaseStatementManager::TKVNDatabaseStatementManager(TKVNLocalDatabaseManager& database,
                                                           TKVNLocalExprEvaluator& evaluator)
    : TKVNLocalStatementManager(evaluator, database), database_(database) {
  // The statement is entered in both lists: the session's, and the database's own, which
  // ReleasePreparedObjects walks to free what is left when the database closes.
  database_.Session()->Statements.Add(this, false);
  database_.Statements.AddExisting(this);
}

TKVNDatabaseStatementManager::~TKVNDatabaseStatementManager() {
  // ReleasePreparedObjects takes a statement out of this list before it deletes it, so this
  // removal also runs for a statement that is no longer listed.
  database_.Statements.RemoveExisting(this);
  database_.Session()->Statements.Remove(this, false);
}

// ---- TKVNLocalDatabaseManager: create and destroy

TKVNLocalDatabaseManager::TKVNLocalDatabaseManager(TKVNDatabaseContainer* database,
                                                   bool wants_information_tables,
                                                   TKVNLocalSessionManager* session,
                                                   TKVNFileManager* file_manager)
    : session_(session),
      database_(database),
      file_manager_(file_manager),
      wants_information_tables_(wants_information_tables) {
  TKVNLocalSessionEngineManagerSettings& settings = session_->Settings();
  // The order of construction matters: the catalog manager's constructor reads the catalog,
  // database, file manager and lock manager from this object, so they must be in place before it
  // is made.
  catalog_ = std::make_unique<TKVNCatalog>(session_->Config());
  catalog_->SetParent(database_);
  catalog_->SetSystem(database_->System());
  catalog_->SetInternal(database_->Internal());
  // The view is passed by reference so that ReleaseTemporaryView can set the holder's pointer to
  // null once the view is freed.
  catalog_->OnDerivedTableReleased = [this](TKVNConfigObject*& view) {
    ReleaseTemporaryView(view);
  };
  database_->SetCatalog(catalog_.get());

  lock_manager_ = std::make_unique<TKVNDatabaseLockManager>(database_, this, file_manager_);
  // One session keeps one slot number in both lock files, unless its configuration is shared
  // in memory, where the configuration's slots are not this database's.
  if ((!settings.ConfigMemory() || settings.ConfigPrivate()) && session_->LockManager() != nullptr)
    lock_manager_->SetSessionSlot(session_->LockManager()->GetSessionSlot());

  TKVNCatalogFileSettings files;
  files.CatalogName = settings.CatalogName();
  files.CatalogExtension = settings.CatalogExtension();
  files.Signature = settings.Signature();
  files.EncryptionPassword = settings.EncryptionPassword();
  catalog_manager_ = std::make_unique<TKVNDatabaseCatalogManager>(this, files);
  // The version is set just before each save, so a stored catalog carries the version of the
  // engine that last wrote it.
  catalog_manager_->BeforeSave = [](TKVNLockableConfigObject* root) {
    static_cast<TKVNCatalog*>(root)->SetVersion(kEngineVersion);
  };

  storage_.Files = file_manager_;
  // The folder is fixed here, while DatabasePath works it out anew on each call. FollowsDefinition
  // compares the two to see whether the definition has moved on since.
  storage_.Folder = DatabasePath();
  storage_.Extensions = {settings.TableExtension(), settings.TableIndexExtension(),
                         settings.TableBlobExtension(), settings.TablePublishExtension()};
  storage_.OldCopyExtension = settings.OldExtension();
  storage_.Signature.Assign(settings.SignatureDigest());
  storage_.DefaultSignature.Assign(settings.DefaultSignatureDigest());
  storage_.Password.Assign(settings.PasswordDigest());

  // Result tables share the extensions, signatures and password of the stored tables but live in
  // the memory files, in a folder of their own. For client "ann", session 7, database "Sales" and
  // a third run the folder is Results\ann\7\Sales\3\.
  result_storage_ = storage_;
  result_storage_.Files = session_->Engine()->GetDatabaseFileManager(true, "", false);
  result_storage_.Folder = "Results\\" + AddTrailingSeparator(session_->ClientIdentity, '\\') +
                           std::to_string(session_->SessionID()) + "\\" + database_->GetName() +
                           "\\" + std::to_string(++result_folder_runs) + "\\";

  auto table_managers = std::make_unique<TKVNInformationTableManagers>(this, &storage_);
  // This pointer is borrowed from the object that table_managers_ takes over on the next line, so
  // it must not be used once table_managers_ is reset.
  information_tables_ = &table_managers->InformationTables();
  table_managers_ = std::move(table_managers);
  // What the information tables show was read from the catalog: any read, re-read or write
  // of it makes them stale.
  catalog_manager_->AfterLoadOrSave = [this](TKVNLockableConfigObject*) {
    information_tables_->Invalidate();
  };
  // Kept statements point at the catalog's objects: they go before the catalog is read again
  // or changed.
  KeptStatements = std::make_unique<TKVNKeptStatements>([this] {
    // Both update counters go into one number, the catalog's in the upper 32 bits and the
    // configuration's in the lower. Counters 5 and 3 give 5 * 4294967296 + 3 = 21474836483, so a
    // step in either one changes the stamp. The casts to unsigned come first, because a negative
    // counter would otherwise spread its sign over the other half.
    const TKVNConfigObjectManager* config = session_->ConfigManager();
    const auto catalog_counter = static_cast<std::uint32_t>(catalog_manager_->UpdateCounter());
    const auto config_counter =
        config != nullptr ? static_cast<std::uint32_t>(config->UpdateCounter()) : 0u;
    return (std::uint64_t{catalog_counter} << 32) | config_counter;
  });
  catalog_manager_->BeforeLoad = [this](TKVNLockableConfigObject*) { DropKeptStatements(); };
  catalog_manager_->BeforeUpdate = catalog_manager_->BeforeLoad;
  view_managers_ = std::make_unique<TKVNViewManagers>(this);
  routine_managers_ = std::make_unique<TKVNRoutineManagers>(this);
}

TKVNLocalDatabaseManager::~TKVNLocalDatabaseManager() {
  try {
    // Close does nothing when the database is not open, so the spare results and kept statements
    // are dropped again below for that case.
    Close(true);
  } catch (...) {
    // Logged by Close; a destructor cannot raise it further.
  }
  DropSpareResults();
  DropKeptStatements();
  // From here on the users go before what they use: the object managers point at objects of the
  // catalog, and the catalog manager works on both the catalog and the lock manager, so the
  // catalog is freed last.
  catalog_statements_.reset();
  routine_managers_.reset();
  view_managers_.reset();
  table_managers_.reset();
  catalog_manager_.reset();
  lock_manager_.reset();
  // The container is detached only while it still points at this catalog; a catalog that was set
  // there in the meantime is left alone.
  if (database_ != nullptr && database_->Catalog() == catalog_.get()) database_->SetCatalog(nullptr);
  catalog_.reset();
}

std::string TKVNLocalDatabaseManager::DatabasePath() const {
  // A database in the memory files has no folder on disk, so its path is made from the session and
  // the names. Otherwise the container works out the folder with the help of the configuration
  // path.
  if (file_manager_ != nullptr && file_manager_->IsMemoryBased())
    return MemoryDatabaseFolder(*session_, *database_);
  const std::string folder = database_->GetFolder(session_->Settings().ConfigPath());
  return AddTrailingBackslash(folder);
}

bool TKVNLocalDatabaseManager::FollowsDefinition() const {
  // The answer is false when the definition now leads to another file manager, as when a database
  // changes between memory and disk, or to another folder than the one storage_ was given at
  // construction.
  return file_manager_ == session_->Engine()->GetDatabaseFileManager(
                              database_->InMemory(), database_->GetName(),
                              session_->Settings().LargeFileSupport()) &&
         storage_.Folder == DatabasePath();
}

// An empty name counts as the default schema, and names are compared without regard to case. The
// result is null for a schema other than these two, so callers must test it.
TKVNFileManager* TKVNLocalDatabaseManager::FileManagerForSchema(const std::string& schema_name) {
  if (schema_name.empty() || EqualsIgnoreCase(schema_name, "Default")) return file_manager_;
  if (EqualsIgnoreCase(schema_name, "Information"))
    return session_->Engine()->GetDatabaseFileManager(false, "Configuration", false);
  return nullptr;
}

// ---- Open and close

void TKVNLocalDatabaseManager::Open(std::uint8_t lock_kind) {
  // The folder is made when it is missing, and the open fails only if that does not work. An empty
  // path skips the check.
  const std::string path = DatabasePath();
  if (!path.empty() && !file_manager_->DirectoryExists(path) &&
      !file_manager_->ForceDirectories(path))
    RaisePathMissing(path);
  // The lock file is opened before the catalog is activated, because the catalog manager was built
  // on this lock manager.
  lock_manager_->Open();
  catalog_manager_->Activate();
  try {
    // A lock kind of 0 opens without a database lock. The result is kept because only a lock that
    // this call reports as taken may be given back when a later step fails.
    const bool locked = lock_kind != 0 && lock_manager_->LockObject(*database_, lock_kind, -1);
    try {
      if (!IsOpen) {
        // This block is for the first open only; later ones just take their lock and raise the
        // count. The catalog can make the database read-only, but a database already marked
        // read-only is not made writable by it.
        if (!database_->ReadOnly()) database_->SetReadOnly(catalog_->ReadOnly());
        if (wants_information_tables_ && !information_tables_built_) {
          information_tables_->CreateInformationTables(*catalog_);
          if (OnCreateInformationTables) OnCreateInformationTables(*this);
          // The flag survives Close, so opening the database again does not create the information
          // tables a second time. It is set after the callback, so a failure in either step has
          // them built again at the next open.
          information_tables_built_ = true;
        }
        IsOpen = true;
      }
    } catch (...) {
      if (locked) lock_manager_->UnlockObject(*database_, lock_kind);
      throw;
    }
    // ReleaseLockFile reads this mark to decide which kind of lock to give back.
    if (locked && lock_kind == kLockExclusive) holds_exclusive_ = true;
  } catch (...) {
    // When earlier opens still stand, the files belong to them and stay open; only a failed first
    // open closes them again.
    if (open_count_ == 0) CloseFilesQuietly();
    throw;
  }
  // The count is raised last, so an open that threw needs no matching Close.
  ++open_count_;
}

// Each step has its own try, so the lock file is closed even when the catalog cannot be
// deactivated. Failures are swallowed because the callers are already passing on an error or have
// their result.
void TKVNLocalDatabaseManager::CloseFilesQuietly() noexcept {
  try {
    catalog_manager_->Deactivate();
  } catch (...) {
  }
  try {
    lock_manager_->Close();
  } catch (...) {
  }
}

void TKVNLocalDatabaseManager::Close(bool force) {
  // A nested call made while the database is closing returns here, before the count is touched, so
  // freeing an object that closes its database does no harm.
  if (closing_ || !IsOpen) return;
  TKVNScopedFlag guard(closing_);
  if (open_count_ > 0) --open_count_;
  // After two opens, the first Close(false) lowers the count from 2 to 1 and returns here, and the
  // second reaches 0 and closes. With force the count does not matter. While
  // ReleasePreparedObjects is running, a call only lowers the count, since the objects being freed
  // still need the managers.
  if ((!force && open_count_ > 0) || releasing_) return;
  std::exception_ptr failure;
  DropSpareResults();
  try {
    // The transaction is rolled back while the tables are still open. Then the statements and
    // cursors go, then the managers they read through, and the temporary objects last. A failure
    // skips the rest of this block but not the release of the lock file below.
    if (InTransaction()) Rollback();
    ReleasePreparedObjects();
    DropKeptStatements();
    CloseObjects();
    TKVNDatabaseManager::Close();
    DropTemporaryObjects();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    ReleaseLockFile();
  } catch (...) {
    if (failure == nullptr) failure = std::current_exception();
  }
  // The state is reset after a failure too, so the manager counts as closed and can be opened
  // anew. The first failure is the one logged and thrown on.
  open_count_ = 0;
  IsOpen = false;
  if (failure != nullptr) {
    session_->LogException(failure, kOperationCloseDatabase);
    std::rethrow_exception(failure);
  }
}

void TKVNLocalDatabaseManager::ReleaseLockFile() {
  std::exception_ptr failure;
  if (lock_manager_->IsOpen()) {
    try {
      // Only one lock is given back: the exclusive one if Open noted it, otherwise a shared one if
      // the container's lock bits show it.
      if (holds_exclusive_)
        lock_manager_->UnlockObject(*database_, kLockExclusive);
      else if ((database_->LockHeld() & LockHeldBit(kLockShared)) != 0)
        lock_manager_->UnlockObject(*database_, kLockShared);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The mark is cleared even when the unlock failed, because the lock file is closed below and a
  // later open must not start out as the holder of an exclusive lock.
  holds_exclusive_ = false;
  try {
    catalog_manager_->Deactivate();
  } catch (...) {
    if (failure == nullptr) failure = std::current_exception();
  }
  try {
    lock_manager_->Close();
  } catch (...) {
    if (failure == nullptr) failure = std::current_exception();
  }
  if (failure != nullptr) std::rethrow_exception(failure);
}

void TKVNLocalDatabaseManager::ReleaseRemovedObject(
    const TKVNPrivilegedConfigObject& object) noexcept {
  for (TKVNSchemaObjectManagers* managers :
       {static_cast<TKVNSchemaObjectManagers*>(table_managers_.get()),
        static_cast<TKVNSchemaObjectManagers*>(view_managers_.get()),
        static_cast<TKVNSchemaObjectManagers*>(routine_managers_.get())}) {
    // The managers are made late in the constructor and reset one by one in the destructor, so a
    // null one is passed over.
    if (managers == nullptr) continue;
    TKVNSchemaObjectManager* manager = managers->Registered(&object);
    if (manager == nullptr) continue;
    try {
      // The manager's own pointer is handed on, since the parameter is const. An object is looked
      // up by its address, and the search ends with the first group that knows it.
      managers->ReleaseObject(manager->CatalogObject());
    } catch (...) {
      // The manager is freed all the same; its lock goes with the session's lock file at the
      // latest, and the reread of the catalog must go on.
    }
    return;
  }
}

void TKVNLocalDatabaseManager::ReleasePreparedObjects() {
  if (releasing_) return;
  // While this flag is set, a Close that one of the freed objects sets off returns early, and a
  // nested call of this method does nothing.
  TKVNScopedFlag guard(releasing_);
  // The newest first, searched again after each: a cursor that a view or a query made for
  // itself is older than the cursor reading through it, and is freed with that one.
  for (TKVNHandleObjects* table : {&Scripts, &Procedures, &Statements, &Cursors}) {
    for (;;) {
      std::int32_t n = 0;
      TKVNHandleObject* object = nullptr;
      TKVNHandleObject* newest = nullptr;
      while (table->FindNext(n, object)) newest = object;
      if (newest == nullptr) break;
      // The object leaves the list before it is deleted, so nothing that its destructor sets off
      // can find it there, and the search comes to an end.
      table->RemoveExisting(newest);
      delete newest;
    }
  }
}

void TKVNLocalDatabaseManager::CloseObjects() {
  // Routines and views can read through tables, so the tables are closed last.
  routine_managers_->CloseAll();
  view_managers_->CloseAll();
  table_managers_->CloseAll();
}

void TKVNLocalDatabaseManager::DropTemporaryObjects() {
  TKVNSchema* schema = catalog_->DefaultSchema();
  if (schema == nullptr) return;
  for (TKVNConfigObjects* list :
       {static_cast<TKVNConfigObjects*>(schema->TemporaryViews()),
        static_cast<TKVNConfigObjects*>(schema->TemporaryTables())}) {
    // The loop runs from the end because FreeListItem shortens the list: with three items it takes
    // 2, 1 and 0 and misses none, where a forward loop would skip every second one.
    for (std::int32_t i = list->Count() - 1; i >= 0; --i) {
      auto* object = static_cast<TKVNPrivilegedConfigObject*>(list->Item(i));
      // The manager is released before the object is freed, because it points at that object. The
      // type decides which group of managers holds it.
      if (dynamic_cast<TKVNBaseTable*>(object) != nullptr)
        table_managers_->ReleaseObject(object);
      else
        view_managers_->ReleaseObject(object);
      FreeListItem(*list, i);
    }
  }
}

void TKVNLocalDatabaseManager::ReleaseTemporaryView(TKVNConfigObject*& view) {
  std::int32_t position = 0;
  TKVNSchemaObjectManager* manager = nullptr;
  while (view_managers_->FindNext(position, manager)) {
    if (manager->CatalogObject() != view) continue;
    // A cursor still reads through it; it goes when the database closes.
    if (manager->OpenCount() > 0) return;
    view_managers_->ReleaseObject(manager->CatalogObject());
    // The walk stops after the release, since the position it goes by belongs to a list that has
    // just changed.
    break;
  }
  for (std::int32_t i = 0; i < catalog_->Schemas()->Count(); ++i) {
    TKVNConfigObjects& list = *static_cast<TKVNSchema*>(catalog_->Schemas()->Item(i))->TemporaryViews();
    for (std::int32_t j = 0; j < list.Count(); ++j) {
      if (list.Item(j) != view) continue;
      FreeListItem(list, j);
      // Null reports that the view is gone. The scan covers each schema, and if none lists the
      // view the pointer stays as it was.
      view = nullptr;
      return;
    }
  }
}

pw::Currency TKVNLocalDatabaseManager::CatalogVersion() {
  // A version of zero stands for no catalog as well as for one that could not be read, since
  // failures end in the catch below and are not thrown. Callers cannot tell the two apart.
  try {
    if (IsOpen) {
      catalog_manager_->BeginRead();
      const pw::Currency version = catalog_->GetVersion();
      catalog_manager_->EndRead();
      return version;
    }
    // Reading must not make a catalog where there is none.
    const std::string path = DatabasePath();
    if (path.empty() || !file_manager_->DirectoryExists(path) ||
        !file_manager_->FileExists(catalog_manager_->GetFileName()))
      return pw::Currency{};
    // The database is closed here, so its files are opened just for this read and closed again on
    // both paths, without touching IsOpen or the open count.
    lock_manager_->Open();
    pw::Currency version{};
    try {
      catalog_manager_->Activate();
      version = catalog_->GetVersion();
    } catch (...) {
      CloseFilesQuietly();
      throw;
    }
    CloseFilesQuietly();
    return version;
  } catch (...) {
    return pw::Currency{};
  }
}

void TKVNLocalDatabaseManager::DeleteDatabaseFiles(bool keep_files) {
  const std::string path = DatabasePath();
  if (path.empty() || !file_manager_->DirectoryExists(path)) return;
  lock_manager_->Open();
  std::exception_ptr failure;
  bool locked = false;
  try {
    catalog_manager_->Activate();
    locked = lock_manager_->LockObject(*database_, kLockExclusive, -1);
    if (!keep_files) {
      TKVNSchema* schema = catalog_->DefaultSchema();
      TKVNBaseTables* tables = schema->BaseTables();
      // Backwards, since each pass removes an item. The manager deletes the files first, is then
      // released, and the catalog entry it points at goes last.
      for (std::int32_t i = tables->Count() - 1; i >= 0; --i) {
        auto* table = static_cast<TKVNBaseTable*>(tables->Item(i));
        auto* manager =
            static_cast<TKVNTableManager*>(table_managers_->GetManager(table));
        manager->DeleteFiles();
        table_managers_->ReleaseObject(table);
        FreeListItem(*tables, i);
      }
      // Views, procedures and functions are only taken out of the catalog here; unlike tables they
      // have no file step.
      for (TKVNConfigObjects* list :
           {static_cast<TKVNConfigObjects*>(schema->Views()),
            static_cast<TKVNConfigObjects*>(schema->Procedures()),
            static_cast<TKVNConfigObjects*>(schema->Functions())})
        for (std::int32_t i = list->Count() - 1; i >= 0; --i) FreeListItem(*list, i);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    // The lock is given back before CloseAndDelete, as it is kept in the lock file that call
    // removes. The folder comes last, when the files in it are gone.
    if (locked) lock_manager_->UnlockObject(*database_, kLockExclusive);
    if (!keep_files) {
      catalog_manager_->RemoveFile();
      // The copy the removal keeps would hold the folder.
      const std::string backup = catalog_manager_->GetBackupFileName();
      if (file_manager_->FileExists(backup)) file_manager_->DeleteFile(backup);
      lock_manager_->CloseAndDelete();
      file_manager_->RemoveDirectory(path);
    } else {
      catalog_manager_->Deactivate();
      lock_manager_->Close();
    }
  } catch (...) {
    if (failure == nullptr) failure = std::current_exception();
  }
  if (failure != nullptr) std::rethrow_exception(failure);
}

void TKVNLocalDatabaseManager::RenameCatalog(const std::string& new_name) {
  const std::string path = DatabasePath();
  if (path.empty() || !file_manager_->DirectoryExists(path)) return;
  lock_manager_->Open();
  try {
    catalog_manager_->Activate();
    const bool locked = lock_manager_->LockObject(*database_, kLockExclusive, -1);
    try {
      // The name is changed with the catalog active and under the exclusive lock. No file is moved
      // here, and when the folder does not exist the method has returned before this, leaving the
      // name as it was.
      database_->SetName(new_name);
    } catch (...) {
      if (locked) lock_manager_->UnlockObject(*database_, kLockExclusive);
      throw;
    }
    if (locked) lock_manager_->UnlockObject(*database_, kLockExclusive);
  } catch (...) {
    CloseFilesQuietly();
    throw;
  }
  // The files were opened only for the rename, so they are closed after a success as well.
  CloseFilesQuietly();
}

// ---- Checks

std::string TKVNLocalDatabaseManager::OperationText(const char* text_template,
                                                    const std::string& name) const {
  return FormatText(text_template, {name});
}

// This and the next three checks return quietly when the condition holds and throw otherwise. The
// operation text only goes into the message, so callers should word it for the user.
void TKVNLocalDatabaseManager::RequireOpen(const std::string& operation) {
  if (!IsOpen) RaiseNotOpen(operation);
}

void TKVNLocalDatabaseManager::RequireWritable(const std::string& operation) {
  if (database_->ReadOnly()) RaiseReadOnly(operation);
}

void TKVNLocalDatabaseManager::RequireNoTransaction(const std::string& operation) {
  if (InTransaction()) RaiseInTransaction(operation);
}

void TKVNLocalDatabaseManager::RequireTransaction(const std::string& operation) {
  if (!InTransaction()) RaiseNoTransaction(operation);
}

void TKVNLocalDatabaseManager::RaisePathMissing(const std::string& path) {
  throw EKVNException(kErrorDatabasePathMissing,
                      FormatText("The path specified for the %s %s does not exist (%s)",
                                 {database_->GetKindName(), database_->GetName(), path}));
}

// With kind "database", name "Sales" and operation "x" the message reads "The database Sales must
// be open in order to perform this operation (x)". The placeholders are filled in the order of the
// list.
void TKVNLocalDatabaseManager::RaiseNotOpen(const std::string& operation) {
  throw EKVNException(
      kErrorDatabaseNotOpen,
      FormatText("The %s %s must be open in order to perform this operation (%s)",
                 {database_->GetKindName(), database_->GetName(), operation}));
}

void TKVNLocalDatabaseManager::RaiseReadOnly(const std::string& operation) {
  throw EKVNException(
      kErrorDatabaseReadOnly,
      FormatText("The %s %s is read-only and this operation cannot be performed (%s)",
                 {database_->GetKindName(), database_->GetName(), operation}));
}

void TKVNLocalDatabaseManager::RaiseTransactionError(const std::string& message) {
  throw EKVNException(kErrorTransaction, FormatText("Transaction error: %s", {message}));
}

// The prefix is joined on after formatting, which gives the same wording as RaiseTransactionError
// without passing the finished text through FormatText again.
void TKVNLocalDatabaseManager::RaiseInTransaction(const std::string& operation) {
  throw EKVNException(
      kErrorTransaction,
      "Transaction error: " +
          FormatText(
              "This operation cannot be performed while the %s %s has an active transaction (%s)",
              {database_->GetKindName(), database_->GetName(), operation}));
}

void TKVNLocalDatabaseManager::RaiseNoTransaction(const std::string& operation) {
  throw EKVNException(
      kErrorTransaction,
      "Transaction error: " +
          FormatText(
              "This operation cannot be performed without an active transaction on the %s %s (%s)",
              {database_->GetKindName(), database_->GetName(), operation}));
}

// ---- TKVNDatabaseServices

std::string TKVNLocalDatabaseManager::GetDatabaseName() { return database_->GetName(); }

// The lowest bit of the state marks an active transaction: a state of 5 (binary 101) gives true, 4
// (binary 100) gives false.
bool TKVNLocalDatabaseManager::InTransaction() { return (database_->State() & 1) != 0; }

// A table that the catalog does not find counts as not in a transaction and raises no error.
bool TKVNLocalDatabaseManager::TableInTransaction(const std::string& table_name) {
  TKVNBaseTable* table = catalog_->FindBaseTable(nullptr, table_name, false, false, nullptr);
  return table != nullptr && (table->State() & 1) != 0;
}

// ---- TKVNQueryServices

TKVNSchemaObjectManagers& TKVNLocalDatabaseManager::TableManagers() { return *table_managers_; }
TKVNSchemaObjectManagers& TKVNLocalDatabaseManager::ViewManagers() { return *view_managers_; }
TKVNSchemaObjectManagers& TKVNLocalDatabaseManager::RoutineManagers() {
  return *routine_managers_;
}

TKVNDatabaseServices* TKVNLocalDatabaseManager::OpenDatabase(const std::string& name) {
  // An empty name or this database's own name only counts a use, so the matching release closes
  // nothing.
  if (name.empty() || EqualsIgnoreCase(name, database_->GetName())) {
    UseDatabase();
    return this;
  }
  TKVNDatabaseManager* opened = session_->OpenDatabase(name);
  auto* other = dynamic_cast<TKVNLocalDatabaseManager*>(opened);
  if (other == nullptr) {
    // The session has already opened it, so that open is given back before the error is raised.
    session_->CloseDatabase(opened);
    throw EKVNException(kErrorDatabasePathMissing,
                        FormatText("The %s %s does not exist", {"database", name}));
  }
  // The open is undone by the release that takes the uses below the opens.
  ++other->query_opens_;
  other->UseDatabase();
  return other;
}

void TKVNLocalDatabaseManager::UseDatabase() { ++uses_; }

void TKVNLocalDatabaseManager::ReleaseDatabase() {
  if (uses_ > 0) --uses_;
  // A database opened by a query has one open and one use; the release takes the uses to 0, below
  // 1, and closes it. With one further use by its own name there are two uses and one open, so the
  // first release leaves 1 and 1 and only the second closes.
  if (uses_ < query_opens_) {
    --query_opens_;
    Close(false);
  }
}

std::unique_ptr<TKVNBaseTable> TKVNLocalDatabaseManager::BeginCreateTemporaryTable(
    const std::string& name, bool temporary) {
  TKVNTemporaryTables& tables = *catalog_->DefaultSchema()->TemporaryTables();
  // The table stays outside the schema's list and belongs to the returned pointer until
  // CommitCreateTemporaryTable adds it, so dropping the pointer is enough to undo this step.
  std::unique_ptr<TKVNBaseTable> table(
      static_cast<TKVNBaseTable*>(tables.NewObjectFor(session_->CurrentUser())));
  std::string table_name = name;
  if (table_name.empty()) {
    const TKVNEnvironment& environment = session_->Engine()->Environment();
    // Without a name one is made from the machine, process, thread, tick count and database, such
    // as HOST_1200_88_5000_Sales, and the list turns it into one that is not yet in use.
    table_name = tables.MakeUniqueStoredName(
        environment.GetComputerName() + "_" + std::to_string(environment.GetProcessID()) + "_" +
        std::to_string(environment.GetThreadID()) + "_" +
        std::to_string(environment.GetTickCount()) + "_" + database_->GetName());
  }
  table->SetName(table_name);
  table->SetStoredName(table_name);
  table->SetTemporary(true);
  // A query's result table is the engine's own work table, not one a user made.
  if (!temporary) table->SetInternal(true);
  return table;
}

TKVNBaseTable* TKVNLocalDatabaseManager::CommitCreateTemporaryTable(
    std::unique_ptr<TKVNBaseTable> table) {
  catalog_->DefaultSchema()->TemporaryTables()->Add(table.get());
  // Internal work tables do not make the information table stale, so running a query does not
  // force it to be filled again.
  if (!table->Internal())
    information_tables_->Invalidate(TKVNDatabaseInformationTable::TemporaryTables);
  // The list now holds the table, and the caller gets a borrowed pointer that it hands to
  // ReleaseTemporaryTable when done.
  return table.release();
}

void TKVNLocalDatabaseManager::CancelCreateTemporaryTable(std::unique_ptr<TKVNBaseTable> table) {
  TKVNTemporaryTables& tables = *catalog_->DefaultSchema()->TemporaryTables();
  // The table is only taken out of the list, if it is there at all; the parameter still owns it
  // and frees it on return.
  for (std::int32_t i = 0; i < tables.Count(); ++i)
    if (tables.Item(i) == table.get()) tables.Delete(i);
}

void TKVNLocalDatabaseManager::ReleaseTemporaryTable(TKVNBaseTable*& table) {
  if (table == nullptr) return;
  // The internal mark is read first because the table may be gone afterwards. Its manager is
  // released before the list entry is freed, and the caller's pointer becomes null only when the
  // table was found in the list.
  if (!table->Internal())
    information_tables_->Invalidate(TKVNDatabaseInformationTable::TemporaryTables);
  table_managers_->ReleaseObject(table);
  TKVNTemporaryTables& tables = *catalog_->DefaultSchema()->TemporaryTables();
  for (std::int32_t i = 0; i < tables.Count(); ++i) {
    if (tables.Item(i) != table) continue;
    FreeListItem(tables, i);
    table = nullptr;
    return;
  }
}

void TKVNLocalDatabaseManager::BeginProgress() { session_->BeginProgress(); }
bool TKVNLocalDatabaseManager::ProgressPercent(std::int32_t percent) {
  return session_->ProgressPercent(percent);
}
bool TKVNLocalDatabaseManager::Progress() { return session_->Progress(); }
void TKVNLocalDatabaseManager::EndProgress() { session_->EndProgress(); }
std::int32_t TKVNLocalDatabaseManager::GetLastElapsed() { return session_->GetLastElapsed(); }

// ---- TKVNObjectManagerHost

TKVNLockManager& TKVNLocalDatabaseManager::GetLockManager() { return *lock_manager_; }
TKVNSessionServices& TKVNLocalDatabaseManager::GetSession() { return *session_; }
TKVNExprEvaluator& TKVNLocalDatabaseManager::GetEvaluator() { return *session_->Evaluator(); }

std::unique_ptr<TKVNCursor> TKVNLocalDatabaseManager::MakeCursor(TKVNVirtualTableManager& table,
                                                                 const std::string& name,
                                                                 bool read_only, bool indexed,
                                                                 bool /*exclusive*/) {
  auto* manager = dynamic_cast<TKVNTableManager*>(&table);
  // Only tables with a stored table manager get a cursor from here; for others the result is null
  // and no use of the table is taken over.
  if (manager == nullptr) return nullptr;
  TKVNLocalExprEvaluator& evaluator = *session_->Evaluator();
  if (indexed) {
    auto cursor = std::make_unique<TKVNTableOwningCursor<TKVNIndexedLocalCursor>>(
        *manager, evaluator, name, false, read_only);
    // An indexed cursor runs in the order of the table's primary key where it has one.
    TKVNIndexes& indexes = *manager->BaseTable()->Indexes();
    for (std::int32_t i = 0; i < indexes.Count(); ++i)
      if (static_cast<TKVNIndex*>(indexes.Item(i))->IndexType() == kIndexTypePrimaryKey) {
        // The first primary key found is used. Without one, the active index stays as the cursor's
        // constructor left it.
        cursor->SetActiveIndex(i);
        break;
      }
    return cursor;
  }
  return std::make_unique<TKVNTableOwningCursor<TKVNLocalCursor>>(*manager, evaluator, name,
                                                                   false, read_only);
}

// The session's settings are copied on each call, so a changed setting counts from the next call
// on. The reference is to one shared member, which means an earlier caller that kept it sees the
// new values too. A record lock protocol other than 0 counts as optimistic.
const TKVNTableSessionSettings& TKVNLocalDatabaseManager::GetTableSettings() {
  table_settings_.RecordLockRetryCount = session_->RecordLockRetryCount;
  table_settings_.RecordLockWaitTime = session_->RecordLockWaitTime;
  table_settings_.RecordChangeDetection = session_->RecordChangeDetection;
  table_settings_.OptimisticLocking = session_->RecordLockProtocol != 0;
  table_settings_.KeepTablesOpen = session_->KeepTablesOpen;
  table_settings_.ForceBufferFlush = session_->ForceBufferFlush;
  return table_settings_;
}

// The value comes from the engine and not from this database, so the databases of one engine draw
// on the same source.
std::int64_t TKVNLocalDatabaseManager::NextUniqueTimestamp() {
  return session_->Engine()->NextUniqueTimestamp();
}

}  // namespace kvn
