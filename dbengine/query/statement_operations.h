// What the evaluator's statement handlers ask of the current database and of the session: one
// operation per definition, maintenance, backup, publishing, store-file and privilege statement.
// The local database and session managers implement them; the handlers reach them through the
// evaluation context's current database (TKVNDatabaseServices::StatementOperations) and the
// evaluator's session (TKVNSessionServices::StatementOperations).
//
// Every Begin, Drop, Rename and single-call operation first checks that a user is logged in,
// that the user holds the privileges for the statement and that the configuration or catalog
// may be changed, then takes the configuration or catalog update lock. Begin answers a new
// object with the given name, or the stored object (a missing name raises its not-found
// error); the object stays owned by the operations. Commit adds or applies it, writes the
// configuration or catalog file and reports the done status; Cancel reports the not-completed
// status, frees an object that was never added and ends the update without writing. Failures
// raise EKVNException. File, backup, updates and store names reach these operations only as
// plain names (the handlers refuse separators and ".."); the implementation still opens them
// only inside their store's folder.
#ifndef DBENGINE_QUERY_STATEMENT_OPERATIONS_H
#define DBENGINE_QUERY_STATEMENT_OPERATIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

class TKVNBaseTable;
class TKVNConfig;
class TKVNDatabaseContainer;
class TKVNFunction;
class TKVNIndex;
class TKVNJob;
class TKVNMigrator;
class TKVNModule;
class TKVNProcedure;
class TKVNRole;
class TKVNStore;
class TKVNTextFilter;
class TKVNTrigger;
class TKVNUser;
class TKVNView;
class TKVNWordGenerator;
class TKVNConfigObject;

// Object types of GRANT and REVOKE on catalog objects.
inline constexpr std::int32_t kGrantOnTable = 0;
inline constexpr std::int32_t kGrantOnView = 1;
inline constexpr std::int32_t kGrantOnProcedure = 2;
inline constexpr std::int32_t kGrantOnFunction = 3;
// Object types of GRANT and REVOKE on configuration objects.
inline constexpr std::int32_t kGrantOnDatabase = 0;
inline constexpr std::int32_t kGrantOnStore = 1;

// Formats and encodings of IMPORT and EXPORT TABLE.
inline constexpr std::int32_t kTransferDelimited = 0;
inline constexpr std::int32_t kTransferXML = 1;
inline constexpr std::int32_t kEncodingAuto = -1;
inline constexpr std::int32_t kEncodingANSI = 0;
inline constexpr std::int32_t kEncodingUnicode = 1;

// The table, file and options of one IMPORT or EXPORT TABLE, with every absent clause already
// given its default.
struct TKVNTransferSettings {
  std::string SchemaName;
  std::string TableName;
  std::string FileName;
  std::string StoreName;
  std::vector<std::string> Columns;  // empty: every column
  std::int32_t Format = kTransferDelimited;
  std::int32_t Encoding = kEncodingAuto;
  char DelimiterChar = ',';
  char QuoteChar = '"';
  char DecimalChar = '.';
  // Decimal character in bits 0-7, quote in bits 8-15, delimiter in bits 16-23.
  std::int32_t PackedChars = 0;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz";
  std::string AMText = "AM";
  std::string PMText = "PM";
  std::string TrueText = "TRUE";
  std::string FalseText = "FALSE";
  bool UseHeaders = false;
  std::int32_t MaxRows = -1;  // no limit
};

struct TKVNParameterAssignment {
  std::string Name;
  std::string Value;
};

// The operations of the context's current database.
class TKVNDatabaseStatementOperations {
 public:
  virtual ~TKVNDatabaseStatementOperations() = default;

  virtual TKVNBaseTable* BeginCreateTable(const std::string& name) = 0;
  virtual void CommitCreateTable(TKVNBaseTable& table) = 0;
  virtual void CancelCreateTable(TKVNBaseTable& table) = 0;
  virtual TKVNBaseTable* BeginCreateTemporaryTable(const std::string& name) = 0;
  virtual void CommitCreateTemporaryTable(TKVNBaseTable& table) = 0;
  virtual void CancelCreateTemporaryTable(TKVNBaseTable& table) = 0;
  // The stored table; its working copy comes from CopyTableForAlter and is what the statement
  // changes. Cancel frees the copy; it gets none when making the copy failed.
  virtual TKVNBaseTable* BeginAlterTable(const std::string& name) = 0;
  virtual TKVNBaseTable* CopyTableForAlter(TKVNBaseTable& table) = 0;
  virtual void CommitAlterTable(TKVNBaseTable& table, TKVNBaseTable& working_copy) = 0;
  virtual void CancelAlterTable(TKVNBaseTable& table, TKVNBaseTable* working_copy) = 0;
  virtual void DropTable(const std::string& name) = 0;
  virtual void RenameTable(const std::string& old_name, const std::string& new_name) = 0;
  // ignore_constraints: no constraint pass before the rows go (administrators only).
  virtual void EmptyTable(const std::string& name, bool ignore_constraints) = 0;
  virtual void RepairTable(const std::string& name, bool flag) = 0;
  virtual void VerifyTable(const std::string& name, bool flag) = 0;
  // An empty index name: the table's own order.
  virtual void OptimizeTable(const std::string& name, const std::string& index_name) = 0;

  virtual TKVNView* BeginCreateView(const std::string& name) = 0;
  virtual void CommitCreateView(TKVNView& view) = 0;
  virtual void CancelCreateView(TKVNView& view) = 0;
  virtual TKVNView* BeginAlterView(const std::string& name) = 0;
  virtual void CommitAlterView(TKVNView& view) = 0;
  virtual void CancelAlterView(TKVNView& view) = 0;
  virtual void DropView(const std::string& name) = 0;
  virtual void RenameView(const std::string& old_name, const std::string& new_name) = 0;

  // CREATE and ALTER INDEX and TEXT INDEX; the index's table comes back in table.
  virtual TKVNIndex* BeginCreateIndex(const std::string& table_name, TKVNBaseTable*& table,
                                      const std::string& index_name) = 0;
  virtual void CommitCreateIndex(TKVNBaseTable& table, TKVNIndex& index) = 0;
  virtual void CancelCreateIndex(TKVNBaseTable& table, TKVNIndex& index) = 0;
  virtual TKVNIndex* BeginAlterIndex(const std::string& table_name, TKVNBaseTable*& table,
                                     const std::string& index_name) = 0;
  virtual void CommitAlterIndex(TKVNBaseTable& table, TKVNIndex& index) = 0;
  virtual void CancelAlterIndex(TKVNBaseTable& table, TKVNIndex& index) = 0;
  virtual void DropIndex(const std::string& table_name, const std::string& index_name) = 0;
  virtual void RenameIndex(const std::string& table_name, const std::string& old_name,
                           const std::string& new_name) = 0;

  virtual TKVNTrigger* BeginCreateTrigger(const std::string& table_name, TKVNBaseTable*& table,
                                          const std::string& trigger_name) = 0;
  virtual void CommitCreateTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) = 0;
  virtual void CancelCreateTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) = 0;
  virtual TKVNTrigger* BeginAlterTrigger(const std::string& table_name, TKVNBaseTable*& table,
                                         const std::string& trigger_name) = 0;
  virtual void CommitAlterTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) = 0;
  virtual void CancelAlterTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) = 0;
  virtual void DropTrigger(const std::string& table_name, const std::string& trigger_name) = 0;
  virtual void RenameTrigger(const std::string& table_name, const std::string& old_name,
                             const std::string& new_name) = 0;
  // In memory only: nothing is written to the catalog.
  virtual void EnableTrigger(const std::string& table_name,
                             const std::string& trigger_name) = 0;
  virtual void DisableTrigger(const std::string& table_name,
                              const std::string& trigger_name) = 0;

  virtual TKVNFunction* BeginCreateFunction(const std::string& name) = 0;
  virtual void CommitCreateFunction(TKVNFunction& function) = 0;
  virtual void CancelCreateFunction(TKVNFunction& function) = 0;
  virtual TKVNFunction* BeginAlterFunction(const std::string& name) = 0;
  virtual void CommitAlterFunction(TKVNFunction& function) = 0;
  virtual void CancelAlterFunction(TKVNFunction& function) = 0;
  virtual void DropFunction(const std::string& name) = 0;
  virtual void RenameFunction(const std::string& old_name, const std::string& new_name) = 0;

  virtual TKVNProcedure* BeginCreateProcedure(const std::string& name) = 0;
  virtual void CommitCreateProcedure(TKVNProcedure& procedure) = 0;
  virtual void CancelCreateProcedure(TKVNProcedure& procedure) = 0;
  virtual TKVNProcedure* BeginAlterProcedure(const std::string& name) = 0;
  virtual void CommitAlterProcedure(TKVNProcedure& procedure) = 0;
  virtual void CancelAlterProcedure(TKVNProcedure& procedure) = 0;
  virtual void DropProcedure(const std::string& name) = 0;
  virtual void RenameProcedure(const std::string& old_name, const std::string& new_name) = 0;

  // object_type: kGrantOnTable, kGrantOnView, kGrantOnProcedure or kGrantOnFunction.
  virtual void GrantPrivilege(const std::string& grantee, const std::string& object_name,
                              std::int32_t privilege, std::int32_t object_type) = 0;
  virtual void RevokePrivilege(const std::string& grantee, const std::string& object_name,
                               std::int32_t privilege, std::int32_t object_type) = 0;

  virtual void ImportTable(const TKVNTransferSettings& settings) = 0;
  virtual void ExportTable(const TKVNTransferSettings& settings) = 0;
  // Runs the named migrator with its parameter assignments (name, value as text), copying the
  // rows too when with_data is set.
  virtual void MigrateDatabase(const std::string& migrator,
                               const std::vector<TKVNParameterAssignment>& parameters,
                               bool with_data) = 0;
};

// The operations of the session on its configuration, its stores and its databases' files.
class TKVNSessionStatementOperations {
 public:
  virtual ~TKVNSessionStatementOperations() = default;

  // The session's configuration, where RUN AS users and the modules of text filters, word
  // generators and migrators are looked up.
  virtual TKVNConfig& Configuration() = 0;
  // An information or warning event in the session's log.
  virtual void WriteLogEvent(std::int32_t category, std::int32_t operation,
                             const std::string& text, std::int32_t error_code) = 0;
  // 1011 "An error occurred with the <kind> <name> (<message>)" for the object.
  [[noreturn]] virtual void RaiseObjectError(const TKVNConfigObject& object,
                                             const std::string& message) = 0;
  // Whether the module's library, found inside the modules folder, is an engine module.
  virtual bool IsValidModule(TKVNModule& module) = 0;
  // Raises the module's error "The module is not a <kind name> module" unless its library is
  // a module of that kind (200 text filter, 300 word generator, 400 migrator).
  virtual void CheckModuleType(TKVNModule& module, std::int32_t kind) = 0;

  virtual TKVNDatabaseContainer* BeginCreateDatabase(const std::string& name) = 0;
  virtual void CommitCreateDatabase(TKVNDatabaseContainer& database) = 0;
  virtual void CancelCreateDatabase(TKVNDatabaseContainer& database) = 0;
  // The stored database; the statement changes a working copy of it that the handler owns
  // (none when making the copy failed).
  virtual TKVNDatabaseContainer* BeginAlterDatabase(const std::string& name) = 0;
  virtual void CommitAlterDatabase(TKVNDatabaseContainer& database,
                                   TKVNDatabaseContainer& working_copy) = 0;
  virtual void CancelAlterDatabase(TKVNDatabaseContainer& database,
                                   TKVNDatabaseContainer* working_copy) = 0;
  virtual void DropDatabase(const std::string& name, bool keep_contents) = 0;
  virtual void RenameDatabase(const std::string& old_name, const std::string& new_name) = 0;

  virtual TKVNUser* BeginCreateUser(const std::string& name) = 0;
  virtual void CommitCreateUser(TKVNUser& user) = 0;
  virtual void CancelCreateUser(TKVNUser& user) = 0;
  virtual TKVNUser* BeginAlterUser(const std::string& name) = 0;
  virtual void CommitAlterUser(TKVNUser& user) = 0;
  virtual void CancelAlterUser(TKVNUser& user) = 0;
  virtual void DropUser(const std::string& name) = 0;
  virtual void RenameUser(const std::string& old_name, const std::string& new_name) = 0;

  virtual TKVNRole* BeginCreateRole(const std::string& name) = 0;
  virtual void CommitCreateRole(TKVNRole& role) = 0;
  virtual void CancelCreateRole(TKVNRole& role) = 0;
  virtual TKVNRole* BeginAlterRole(const std::string& name) = 0;
  virtual void CommitAlterRole(TKVNRole& role) = 0;
  virtual void CancelAlterRole(TKVNRole& role) = 0;
  virtual void DropRole(const std::string& name) = 0;
  virtual void RenameRole(const std::string& old_name, const std::string& new_name) = 0;
  virtual void GrantRole(const std::string& grantee, const std::string& role) = 0;
  virtual void RevokeRole(const std::string& grantee, const std::string& role) = 0;
  // object_type: kGrantOnDatabase or kGrantOnStore.
  virtual void GrantPrivilege(const std::string& grantee, const std::string& object_name,
                              std::int32_t privilege, std::int32_t object_type) = 0;
  virtual void RevokePrivilege(const std::string& grantee, const std::string& object_name,
                               std::int32_t privilege, std::int32_t object_type) = 0;

  virtual TKVNJob* BeginCreateJob(const std::string& name) = 0;
  virtual void CommitCreateJob(TKVNJob& job) = 0;
  virtual void CancelCreateJob(TKVNJob& job) = 0;
  virtual TKVNJob* BeginAlterJob(const std::string& name) = 0;
  virtual void CommitAlterJob(TKVNJob& job) = 0;
  virtual void CancelAlterJob(TKVNJob& job) = 0;
  virtual void DropJob(const std::string& name) = 0;
  virtual void RenameJob(const std::string& old_name, const std::string& new_name) = 0;

  virtual TKVNStore* BeginCreateStore(const std::string& name) = 0;
  virtual void CommitCreateStore(TKVNStore& store) = 0;
  virtual void CancelCreateStore(TKVNStore& store) = 0;
  virtual TKVNStore* BeginAlterStore(const std::string& name) = 0;
  virtual void CommitAlterStore(TKVNStore& store) = 0;
  virtual void CancelAlterStore(TKVNStore& store) = 0;
  virtual void DropStore(const std::string& name, bool keep_contents) = 0;
  virtual void RenameStore(const std::string& old_name, const std::string& new_name) = 0;

  virtual TKVNModule* BeginCreateModule(const std::string& name) = 0;
  virtual void CommitCreateModule(TKVNModule& module) = 0;
  virtual void CancelCreateModule(TKVNModule& module) = 0;
  virtual TKVNModule* BeginAlterModule(const std::string& name) = 0;
  virtual void CommitAlterModule(TKVNModule& module) = 0;
  virtual void CancelAlterModule(TKVNModule& module) = 0;
  virtual void DropModule(const std::string& name) = 0;
  virtual void RenameModule(const std::string& old_name, const std::string& new_name) = 0;

  virtual TKVNTextFilter* BeginCreateTextFilter(const std::string& name) = 0;
  virtual void CommitCreateTextFilter(TKVNTextFilter& filter) = 0;
  virtual void CancelCreateTextFilter(TKVNTextFilter& filter) = 0;
  virtual TKVNTextFilter* BeginAlterTextFilter(const std::string& name) = 0;
  virtual void CommitAlterTextFilter(TKVNTextFilter& filter) = 0;
  virtual void CancelAlterTextFilter(TKVNTextFilter& filter) = 0;
  virtual void DropTextFilter(const std::string& name) = 0;
  virtual void RenameTextFilter(const std::string& old_name, const std::string& new_name) = 0;

  virtual TKVNWordGenerator* BeginCreateWordGenerator(const std::string& name) = 0;
  virtual void CommitCreateWordGenerator(TKVNWordGenerator& generator) = 0;
  virtual void CancelCreateWordGenerator(TKVNWordGenerator& generator) = 0;
  virtual TKVNWordGenerator* BeginAlterWordGenerator(const std::string& name) = 0;
  virtual void CommitAlterWordGenerator(TKVNWordGenerator& generator) = 0;
  virtual void CancelAlterWordGenerator(TKVNWordGenerator& generator) = 0;
  virtual void DropWordGenerator(const std::string& name) = 0;
  virtual void RenameWordGenerator(const std::string& old_name,
                                   const std::string& new_name) = 0;

  virtual TKVNMigrator* BeginCreateMigrator(const std::string& name) = 0;
  virtual void CommitCreateMigrator(TKVNMigrator& migrator) = 0;
  virtual void CancelCreateMigrator(TKVNMigrator& migrator) = 0;
  virtual TKVNMigrator* BeginAlterMigrator(const std::string& name) = 0;
  virtual void CommitAlterMigrator(TKVNMigrator& migrator) = 0;
  virtual void CancelAlterMigrator(TKVNMigrator& migrator) = 0;
  virtual void DropMigrator(const std::string& name) = 0;
  virtual void RenameMigrator(const std::string& old_name, const std::string& new_name) = 0;
  virtual void SetMigrator(const std::string& name,
                           const std::vector<TKVNParameterAssignment>& parameters) = 0;

  // Table lists: empty for every table of the database.
  virtual void BackupDatabase(const std::string& database, const std::string& backup_name,
                              const std::string& store, const std::vector<std::string>& tables,
                              const std::string& description, std::int32_t compression,
                              bool include_catalog, bool catalog_only,
                              bool include_published_updates) = 0;
  virtual void RestoreDatabase(const std::string& database, const std::string& backup_name,
                               const std::string& store, const std::vector<std::string>& tables,
                               bool include_catalog, bool catalog_only,
                               bool reset_published_tables) = 0;
  // by_row: BY ROW rather than by column.
  virtual void PublishDatabase(const std::string& database,
                               const std::vector<std::string>& tables, bool by_row) = 0;
  virtual void UnpublishDatabase(const std::string& database,
                                 const std::vector<std::string>& tables) = 0;
  virtual void SaveUpdates(const std::string& database, const std::string& updates_name,
                           bool if_not_empty, std::int32_t compression,
                           const std::string& description,
                           const std::vector<std::string>& tables,
                           const std::string& store) = 0;
  virtual void LoadUpdates(const std::string& database, const std::string& updates_name,
                           bool ignore_missing, const std::vector<std::string>& tables,
                           const std::string& store) = 0;
  // An empty store name clears the session's store of that kind.
  virtual void SetBackupsStore(const std::string& store) = 0;
  virtual void SetUpdatesStore(const std::string& store) = 0;
  virtual void SetFilesStore(const std::string& store) = 0;

  // An empty store name: the session's files store.
  virtual void CopyFileInStore(const std::string& source_file, const std::string& source_store,
                               const std::string& target_file,
                               const std::string& target_store) = 0;
  virtual void RenameFileInStore(const std::string& store, const std::string& old_name,
                                 const std::string& new_name) = 0;
  virtual void DeleteFileInStore(const std::string& store, const std::string& file_name) = 0;

  // The I/O statistics of every table the session's databases have open start again.
  virtual void ResetSessionStatistics() = 0;
  // Only the server's session acts on these; a local session leaves them without effect.
  virtual void DisconnectServerSession(std::int32_t /*session_id*/) {}
  virtual void RemoveServerSession(std::int32_t /*session_id*/) {}
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_STATEMENT_OPERATIONS_H
