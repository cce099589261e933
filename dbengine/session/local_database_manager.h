// TKVNLocalDatabaseManager: one database of a local session's configuration, open in that
// session. It owns the database's catalog, the catalog file and the database's lock file, and
// everything that reads or writes rows goes through it: tables opened as cursors, prepared
// statements, the database transaction and its locks. To the layers below it is the open
// database (TKVNDatabaseServices), the query engine's services (TKVNQueryServices) and the host
// of the open tables, views and routines (TKVNObjectManagerHost).
//
//   closed --Open(kind)--> open (count 1) --Open--> open (count 2) --Close--> open (count 1)
//   open --Close (count 0, or force)--> closed: transaction rolled back, prepared objects and
//   cursors released, tables closed, temporary objects dropped, lock file and catalog let go
//
// Between sessions and processes the database is shared through its lock file: each session
// holds a one-byte slot; kind 1 locks the session's byte, kind 2 the whole region, so an
// exclusive open fails while any shared open exists and the other way round. A transaction
// locks its tables in ascending table-number order, so that two sessions listing overlapping
// tables never wait on each other in a circle. The manager runs on its session's thread.
#ifndef DBENGINE_SESSION_LOCAL_DATABASE_MANAGER_H
#define DBENGINE_SESSION_LOCAL_DATABASE_MANAGER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

class TKVNBaseTable;
class TKVNCatalogStatements;
class TKVNDatabaseContainer;
class TKVNDatabaseInformationTables;
class TKVNFileManager;
class TKVNLocalDatabaseManager;
class TKVNLocalSessionManager;
class TKVNRoutineManagers;
class TKVNRoutineProcedure;
class TKVNSchemaObjectManager;
class TKVNTableManager;
class TKVNViewManagers;

// Operation codes under which the database's failures are logged.
inline constexpr std::int32_t kOperationCloseDatabase = 34;
inline constexpr std::int32_t kOperationStartTransaction = 40;
inline constexpr std::int32_t kOperationCommit = 41;
inline constexpr std::int32_t kOperationRollback = 42;
inline constexpr std::int32_t kOperationOpenTable = 0x7B;
inline constexpr std::int32_t kOperationPrepareStatement = 250;
inline constexpr std::int32_t kOperationPrepareProcedure = 260;
inline constexpr std::int32_t kOperationExecuteProcedure = 261;
inline constexpr std::int32_t kOperationPrepareScript = 360;

// Error codes of the database's own checks.
inline constexpr std::int32_t kErrorDatabasePathMissing = 401;
inline constexpr std::int32_t kErrorDatabaseNotOpen = 402;
inline constexpr std::int32_t kErrorDatabaseReadOnly = 403;
inline constexpr std::int32_t kErrorTransaction = 404;

// The database's lock file; the session keeps the same slot number in it as in the lock file
// of its configuration where it can.
class TKVNDatabaseLockManager : public TKVNLockManager {
 public:
  TKVNDatabaseLockManager(TKVNDatabaseContainer* database, TKVNLocalDatabaseManager* manager,
                          TKVNFileManager* file_manager);
  ~TKVNDatabaseLockManager() override;
  std::string GetLockFileName() const override;
  std::int32_t GetSessionSlot() const override { return session_slot_; }
  void SetSessionSlot(std::int32_t slot) override { session_slot_ = slot; }

 private:
  TKVNLocalDatabaseManager* manager_;  // not owned
  std::int32_t session_slot_ = 0;
};

// The database's catalog file, named by the same rule as the lock file, so that in-memory
// names keep one separator throughout.
class TKVNDatabaseCatalogManager : public TKVNCatalogManager {
 public:
  TKVNDatabaseCatalogManager(TKVNLocalDatabaseManager* manager,
                             const TKVNCatalogFileSettings& settings);
  std::string GetFileName() const override;
  std::string GetBackupFileName() const override;

 private:
  TKVNLocalDatabaseManager* manager_;  // not owned
};

// A statement prepared through a database: registered in the session's and the database's
// statement tables while it lives, so that closing the database releases what callers left.
class TKVNDatabaseStatementManager : public TKVNLocalStatementManager {
 public:
  TKVNDatabaseStatementManager(TKVNLocalDatabaseManager& database,
                               TKVNLocalExprEvaluator& evaluator);
  ~TKVNDatabaseStatementManager() override;

  // The caller's method the compiled statement calls back; empty for none.
  std::function<void()> Method;

 private:
  TKVNLocalDatabaseManager& database_;
};

// Points a routine's or a script's own context at the database and its session: progress,
// status and log messages of the run reach the session's callbacks.
void ReportToSession(TKVNEvaluatorContext& context, TKVNLocalDatabaseManager& database);

// A stored procedure prepared through a database: its parameters are the values of the
// procedure's declarations. Each run executes the body as a routine does (as the system user,
// in a context of its own whose progress, status and log callbacks reach the session), is
// announced and concluded by status messages with its time, and hands back the result cursor
// the procedure declared WITH RETURN. Registered in the session's and the database's procedure
// tables while it lives.
class TKVNLocalProcedureManager : public TKVNProcedureManager {
 public:
  TKVNLocalProcedureManager(TKVNLocalDatabaseManager& database,
                            std::unique_ptr<TKVNRoutineProcedure> procedure);
  ~TKVNLocalProcedureManager() override;

  std::unique_ptr<TKVNParamValues> CreateParams() override;
  // Milliseconds of the last run (0 for a nested call, which is not timed).
  std::int32_t GetExecutionTime() override { return execution_time_; }
  // The result cursor (the caller frees it), or none: when the procedure declares none, or
  // when DiscardResultCursor frees it.
  TKVNCursor* Execute() override;

  // A call made for another routine: no status messages and no progress of its own.
  bool Nested = false;
  bool DiscardResultCursor = false;

 private:
  TKVNLocalDatabaseManager& database_;
  std::unique_ptr<TKVNRoutineProcedure> procedure_;
  TKVNEvaluatorContext context_;  // the callbacks into the session
  std::int32_t execution_time_ = 0;
};

class TKVNLocalDatabaseManager : public TKVNDatabaseManager,
                                 public TKVNDatabaseServices,
                                 public TKVNQueryServices,
                                 public TKVNObjectManagerHost {
 public:
  // Create: the catalog (pointed to by the database entry while the manager lives), the lock
  // manager, the catalog manager and the lists of open tables, views and routines. The file
  // manager is the one the session chose for the database (disk, large-file or memory).
  TKVNLocalDatabaseManager(TKVNDatabaseContainer* database, bool wants_information_tables,
                           TKVNLocalSessionManager* session, TKVNFileManager* file_manager);
  // Destroy: closes by force, then frees what Create made.
  ~TKVNLocalDatabaseManager() override;

  // ---- Open and close
  // Lock kinds: 0 none, 1 shared, 2 exclusive.
  void Open() override { Open(1); }
  virtual void Open(std::uint8_t lock_kind);
  // Also TKVNDatabaseServices::Close: one Open undone.
  void Close() override { Close(false); }
  virtual void Close(bool force);
  // Every prepared statement, procedure and script and every cursor of the database freed; a
  // call made while it runs returns at once.
  void ReleasePreparedObjects();
  // A table, view or routine that a reread of the catalog no longer holds (another session or
  // process dropped it) takes its manager with it, before the object is freed.
  void ReleaseRemovedObject(const TKVNPrivilegedConfigObject& object) noexcept;
  // The database's folder, ending in a separator (empty for an empty path).
  std::string DatabasePath() const;
  // The version stored in the catalog; 0 when the folder is missing or anything fails.
  pw::Currency CatalogVersion();
  // DROP DATABASE: the tables' files, the catalog and the lock file deleted with the folder,
  // unless the files are kept.
  virtual void DeleteDatabaseFiles(bool keep_files);
  // The database entry renamed under an exclusive lock: fails while another session has the
  // database open.
  virtual void RenameCatalog(const std::string& new_name);
  // The file manager of a schema's tables: the database's own for "" and "Default", the
  // engine's memory file manager for "Information", none otherwise.
  TKVNFileManager* FileManagerForSchema(const std::string& schema_name);

  // ---- Tables, statements and transactions
  TKVNCursor* OpenTable(const std::string& name) override { return OpenTable("", name, false, false); }
  virtual TKVNCursor* OpenTable(const std::string& schema_name, const std::string& name,
                                bool read_only, bool exclusive);
  // The open-object manager of a table or view (lock kind 2 when exclusive, else 1); none for
  // any other object.
  TKVNSchemaObjectManager* OpenObjectForCursor(const std::string& schema_name,
                                               const std::string& name, bool exclusive);
  // A plain, shared cursor on a base table (IMPORT, EXPORT and the query engine).
  TKVNCursor* OpenTableForTransfer(const std::string& schema_name, const std::string& name,
                                   bool read_only);
  TKVNStatementManager* PrepareStatement(const std::string& text) override;
  virtual TKVNLocalStatementManager* PrepareStatementEx(const std::string& text,
                                                        std::function<void()> method);
  // Prepares, runs and frees a statement.
  void ExecuteStatement(const std::string& text);
  TKVNProcedureManager* PrepareProcedure(const std::string& name) override;
  TKVNScriptManager* PrepareScript(const std::string& text) override;
  void StartTransaction() override { StartTransaction({}, -1); }
  // An empty list: every base table. Time-out in milliseconds, -1 none.
  virtual void StartTransaction(const std::vector<std::string>& table_names,
                                std::int32_t timeout);
  void Commit() override { Commit(false, false); }
  virtual void Commit(bool force_flush, bool keep_transaction);
  void Rollback() override;

  // ---- Backups (database_backup.cpp)
  // BACKUP DATABASE into the named file of the store; false when the progress stopped it, and
  // no file is left then.
  virtual bool BackupDatabase(const std::string& backup_name, const std::string& store_name,
                              const std::vector<std::string>& table_names,
                              const std::string& description, std::int32_t compression,
                              bool include_catalog, bool catalog_only,
                              bool include_published_updates);
  // RESTORE DATABASE from the named backup of the store; false when the progress stopped it.
  // Every table's files are read back beside the table's own and checked whole before any
  // takes a table's place, so that a damaged backup leaves the database as it was.
  virtual bool RestoreDatabase(const std::string& backup_name, const std::string& store_name,
                               const std::vector<std::string>& table_names,
                               bool include_catalog, bool catalog_only,
                               bool reset_published_tables);
  // ---- Publishing and update files (database_backup.cpp)
  // PUBLISH and UNPUBLISH DATABASE: the listed tables (every base table when none) start or
  // stop logging their row changes. publish_mode: 0 the changed columns, 1 every column.
  virtual bool PublishDatabase(const std::vector<std::string>& table_names,
                               std::int32_t publish_mode);
  virtual bool UnpublishDatabase(const std::vector<std::string>& table_names);
  // SAVE UPDATES: the listed tables' logged changes into the named update file, the logs
  // emptied once the file holds them; false when the progress stopped it (no file is left).
  virtual bool SaveUpdates(const std::string& updates_name, const std::string& store_name,
                           const std::vector<std::string>& table_names,
                           const std::string& description, std::int32_t compression,
                           bool if_not_empty);
  // LOAD UPDATES: the update file's changes of the listed tables replayed in timestamp order
  // inside one transaction, committed whole (also when the progress stopped it) or rolled
  // back on any error.
  virtual bool LoadUpdates(const std::string& updates_name, const std::string& store_name,
                           const std::vector<std::string>& table_names,
                           bool ignore_missing_updates);
  // 1302 to 1305 with "database", the database's name and the detail.
  [[noreturn]] void RaisePublishingError(std::int32_t code, const std::string& message);
  // 1300 and 1301 with "database", the database's name and the detail.
  [[noreturn]] virtual void RaiseBackupError(const std::string& message);
  [[noreturn]] virtual void RaiseRestoreError(const std::string& message);

  // ---- Another place or encipherment (database_move.cpp); the manager is open exclusively.
  // The catalog written again, enciphered as the definition says, then commit stores the
  // definition; when commit fails the catalog is written back as it was.
  void ReencipherCatalog(const TKVNDatabaseContainer& definition,
                         const std::function<void()>& commit);
  // Every file copied to the definition's place (another folder, memory or disk) and the
  // catalog read back there, enciphered as the definition says; then commit stores the
  // definition, and only after it do the old files go, with the manager closed. Until commit
  // has stored it the files where they were are the database: on any failure the copies are
  // deleted and the manager stays open. refuse raises the error of a place that already holds
  // a database.
  void MoveFiles(const TKVNDatabaseContainer& definition, const std::function<void()>& commit,
                 const std::function<void(const std::string&)>& refuse);
  // Whether the manager was made for the database's place as its definition now names it.
  bool FollowsDefinition() const;

  // ---- Checks; operation ends the message.
  void RequireOpen(const std::string& operation);
  void RequireWritable(const std::string& operation);
  void RequireNoTransaction(const std::string& operation);
  void RequireTransaction(const std::string& operation);
  // 402, 403, 401, 404 and its two forms.
  [[noreturn]] virtual void RaiseNotOpen(const std::string& operation);
  [[noreturn]] virtual void RaiseReadOnly(const std::string& operation);
  [[noreturn]] virtual void RaisePathMissing(const std::string& path);
  [[noreturn]] virtual void RaiseTransactionError(const std::string& message);
  [[noreturn]] virtual void RaiseInTransaction(const std::string& operation);
  [[noreturn]] virtual void RaiseNoTransaction(const std::string& operation);

  // ---- Parts
  TKVNLocalSessionManager* Session() const { return session_; }
  TKVNDatabaseContainer* Database() const { return database_; }
  TKVNCatalog* Catalog() const { return catalog_.get(); }
  TKVNDatabaseCatalogManager* CatalogManager() const { return catalog_manager_.get(); }
  TKVNDatabaseLockManager* DatabaseLockManager() const { return lock_manager_.get(); }
  TKVNFileManager* FileManager() const { return file_manager_; }
  const TKVNTableStorage& Storage() const { return storage_; }
  // The chosen files of the work copy of ALTER or OPTIMIZE TABLE replace the table's: the
  // table's go to their old copies, the copy's take the table's name (what stays of the copy
  // goes with it). A failure moves the old copies back before it goes on. Both managers are
  // closed.
  void SwapInWorkCopyFiles(TKVNTableManager& table, TKVNTableManager& work_copy, bool rows,
                           bool publish, bool blob, bool index);
  std::int32_t OpenCount() const { return open_count_; }
  bool WantsInformationTables() const { return wants_information_tables_; }
  // The base tables of the active transaction, in table-number order; empty without one.
  std::vector<TKVNBaseTable*> TransactionTables() const;
  // The tables of the catalog's Information schema (made on the first Open when the manager
  // wants them).
  TKVNDatabaseInformationTables& InformationTables() const { return *information_tables_; }
  // Called once per catalog on the first Open when the manager wants information tables, after
  // the database's own are made; the Configuration database's hook in here.
  std::function<void(TKVNLocalDatabaseManager&)> OnCreateInformationTables;

  // ---- TKVNDatabaseServices
  std::string GetDatabaseName() override;
  bool InTransaction() override;
  bool TableInTransaction(const std::string& table_name) override;
  TKVNCatalog* GetCatalog() override { return catalog_.get(); }
  TKVNHandleObjects* CursorHandles() override { return &Cursors; }
  // The definition and maintenance statements of the database (catalog_statements.cpp).
  TKVNDatabaseStatementOperations* StatementOperations() override;
  TKVNQueryServices* QueryServices() override { return this; }

  // ---- TKVNQueryServices
  TKVNSchemaObjectManagers& TableManagers() override;
  TKVNSchemaObjectManagers& ViewManagers() override;
  TKVNSchemaObjectManagers& RoutineManagers() override;
  TKVNObjectManagerHost& ObjectHost() override { return *this; }
  TKVNDatabaseServices* OpenDatabase(const std::string& name) override;
  void UseDatabase() override;
  void ReleaseDatabase() override;
  // The internal form, for query results.
  std::unique_ptr<TKVNBaseTable> BeginCreateTemporaryTable() override {
    return BeginCreateTemporaryTable(std::string(), false);
  }
  // A new temporary table definition owned by the current user, not yet among the catalog's
  // temporary tables; without a name it gets one made from the computer, process, thread, time
  // and database, unique among the stored names. temporary: CREATE TEMPORARY TABLE rather
  // than a query result.
  std::unique_ptr<TKVNBaseTable> BeginCreateTemporaryTable(const std::string& name,
                                                           bool temporary);
  // Registers the definition among the temporary tables; the catalog owns it then.
  TKVNBaseTable* CommitCreateTemporaryTable(std::unique_ptr<TKVNBaseTable> table);
  // A definition that could not be registered is freed.
  void CancelCreateTemporaryTable(std::unique_ptr<TKVNBaseTable> table);
  // Removes a registered temporary table with its manager and files, frees it and clears the
  // reference.
  void ReleaseTemporaryTable(TKVNBaseTable*& table);
  void BeginProgress() override;
  bool ProgressPercent(std::int32_t percent) override;
  bool Progress() override;
  void EndProgress() override;
  std::int32_t GetLastElapsed() override;
  // Query result tables live in the engine's memory files, in a folder of their own.
  const TKVNTableStorage* ResultStorage() override { return &result_storage_; }

  // ---- TKVNObjectManagerHost
  TKVNLockManager& GetLockManager() override;
  TKVNSessionServices& GetSession() override;
  TKVNDatabaseServices& GetDatabase() override { return *this; }
  TKVNExprEvaluator& GetEvaluator() override;
  std::unique_ptr<TKVNCursor> MakeCursor(TKVNVirtualTableManager& table, const std::string& name,
                                         bool read_only, bool indexed, bool exclusive) override;
  const TKVNTableSessionSettings& GetTableSettings() override;
  std::int64_t NextUniqueTimestamp() override;

 private:
  // Runs the operation; a failure goes to the session's log under the code and passes on.
  template <typename Operation>
  auto Logged(std::int32_t code, Operation&& operation) -> decltype(operation());
  TKVNCursor* CursorOn(TKVNVirtualTableManager& manager, const std::string& name, bool read_only,
                       bool indexed, bool exclusive);
  std::string OperationText(const char* text_template, const std::string& name) const;
  // The tables of the transaction locked (or unlocked) with the kind: the database entry when
  // they are all its base tables, else each table in list order (unlocked last first).
  void LockTransactionTables(std::uint8_t lock_kind, std::int32_t timeout);
  void UnlockTransactionTables(std::uint8_t lock_kind);
  bool TransactionCoversDatabase() const;
  // Each open table manager of the transaction.
  void ForEachTransactionManager(const std::function<void(TKVNTableManager&)>& action);
  // Commit step 5 and rollback step 3.
  void EndTransaction();
  void CloseObjects();
  void DropTemporaryObjects();
  // A derived table's view that its query let go: freed with its manager, unless a cursor
  // still uses it.
  void ReleaseTemporaryView(TKVNConfigObject*& view);
  void ReleaseLockFile();
  // The base tables named (every one when none), by table number without duplicates.
  std::vector<TKVNBaseTable*> ListedTables(const std::vector<std::string>& table_names);
  // The listed tables made the transaction's list and locked with kind 5, so that no other
  // session changes them; the matching release empties the list again.
  void HoldTablesUnchanged(const std::vector<std::string>& table_names);
  void ReleaseHeldTables() noexcept;
  // The table opened shared for the action (its manager, nil for a table without files) and
  // closed again on every way out.
  void WithTableOpen(TKVNBaseTable* table, const std::function<void(TKVNTableManager*)>& action);
  bool ChangePublishing(const std::vector<std::string>& table_names, bool publish,
                        std::int32_t publish_mode);
  // The catalog file and the lock file let go, whatever fails.
  void CloseFilesQuietly() noexcept;
  // The catalog written under its update lock with or without encipherment, which the
  // database's definition takes over; on failure both stay as they were.
  void WriteCatalogEnciphered(bool encrypted);

  TKVNLocalSessionManager* session_;  // not owned
  TKVNDatabaseContainer* database_;   // not owned
  TKVNFileManager* file_manager_;     // not owned
  std::unique_ptr<TKVNCatalog> catalog_;
  std::int32_t open_count_ = 0;
  bool closing_ = false;
  bool releasing_ = false;
  bool wants_information_tables_;
  std::int32_t uses_ = 0;         // queries reading the database now
  std::int32_t query_opens_ = 0;  // opens made for queries of another database
  std::unique_ptr<TKVNDatabaseLockManager> lock_manager_;
  std::unique_ptr<TKVNDatabaseCatalogManager> catalog_manager_;
  TKVNTableStorage storage_;
  TKVNTableStorage result_storage_;
  std::unique_ptr<TKVNTableManagers> table_managers_;
  std::unique_ptr<TKVNViewManagers> view_managers_;
  std::unique_ptr<TKVNRoutineManagers> routine_managers_;
  TKVNTableSessionSettings table_settings_;
  bool information_tables_built_ = false;
  TKVNDatabaseInformationTables* information_tables_ = nullptr;  // owned by table_managers_
  bool holds_exclusive_ = false;
  std::unique_ptr<TKVNCatalogStatements> catalog_statements_;  // made on first use
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_LOCAL_DATABASE_MANAGER_H
