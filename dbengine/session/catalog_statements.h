// TKVNCatalogStatements: the database's part of the definition and maintenance statements:
// CREATE, ALTER, DROP and RENAME of tables, indexes, views, triggers, functions and procedures,
// ENABLE and DISABLE TRIGGER, EMPTY, VERIFY, REPAIR and OPTIMIZE TABLE, GRANT and REVOKE on
// catalog objects. Each operation checks, locks and reports its status through the database
// and its session.
//
// Definitions are split around the query engine's own work:
//   Begin (checks, catalog update lock, new or stored object) --> the engine fills the object
//   --> Commit (files, catalog written, done status) or Cancel (not-completed status, the
//   catalog re-read from its file)
// Between Begin and its Commit or Cancel the catalog is held for update by this session, so a
// database has at most one definition under way. ALTER TABLE and OPTIMIZE TABLE work on a copy
// of the table among the temporary tables, whose files replace the table's at the end.
// ENABLE and DISABLE TRIGGER hold for the catalog in memory: the catalog file keeps no such
// flag. Whatever fails, the catalog file and the tables' files agree afterwards: files an
// operation replaces or removes are first moved to their old copies and are put back when the
// catalog cannot be written.
#ifndef DBENGINE_SESSION_CATALOG_STATEMENTS_H
#define DBENGINE_SESSION_CATALOG_STATEMENTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/statement_operations.h"

namespace kvn {

class TKVNConfigObject;
class TKVNLocalDatabaseManager;
class TKVNLocalSessionManager;
class TKVNPrivilegedConfigObject;
class TKVNPrivilegedConfigObjects;
class TKVNSchemaObjectManagers;
class TKVNTableManager;

class TKVNCatalogStatements : public TKVNDatabaseStatementOperations {
 public:
  explicit TKVNCatalogStatements(TKVNLocalDatabaseManager& database);
  ~TKVNCatalogStatements() override;
  TKVNCatalogStatements(const TKVNCatalogStatements&) = delete;
  TKVNCatalogStatements& operator=(const TKVNCatalogStatements&) = delete;

  TKVNBaseTable* BeginCreateTable(const std::string& name) override;
  void CommitCreateTable(TKVNBaseTable& table) override;
  void CancelCreateTable(TKVNBaseTable& table) override;
  TKVNBaseTable* BeginCreateTemporaryTable(const std::string& name) override;
  void CommitCreateTemporaryTable(TKVNBaseTable& table) override;
  void CancelCreateTemporaryTable(TKVNBaseTable& table) override;
  TKVNBaseTable* BeginAlterTable(const std::string& name) override;
  TKVNBaseTable* CopyTableForAlter(TKVNBaseTable& table) override;
  void CommitAlterTable(TKVNBaseTable& table, TKVNBaseTable& working_copy) override;
  void CancelAlterTable(TKVNBaseTable& table, TKVNBaseTable* working_copy) override;
  void DropTable(const std::string& name) override;
  void RenameTable(const std::string& old_name, const std::string& new_name) override;
  void EmptyTable(const std::string& name, bool ignore_constraints) override;
  void RepairTable(const std::string& name, bool structure_only) override;
  void VerifyTable(const std::string& name, bool structure_only) override;
  void OptimizeTable(const std::string& name, const std::string& index_name) override;

  TKVNView* BeginCreateView(const std::string& name) override;
  void CommitCreateView(TKVNView& view) override;
  void CancelCreateView(TKVNView& view) override;
  TKVNView* BeginAlterView(const std::string& name) override;
  void CommitAlterView(TKVNView& view) override;
  void CancelAlterView(TKVNView& view) override;
  void DropView(const std::string& name) override;
  void RenameView(const std::string& old_name, const std::string& new_name) override;

  TKVNIndex* BeginCreateIndex(const std::string& table_name, TKVNBaseTable*& table,
                              const std::string& index_name) override;
  void CommitCreateIndex(TKVNBaseTable& table, TKVNIndex& index) override;
  void CancelCreateIndex(TKVNBaseTable& table, TKVNIndex& index) override;
  TKVNIndex* BeginAlterIndex(const std::string& table_name, TKVNBaseTable*& table,
                             const std::string& index_name) override;
  void CommitAlterIndex(TKVNBaseTable& table, TKVNIndex& index) override;
  void CancelAlterIndex(TKVNBaseTable& table, TKVNIndex& index) override;
  void DropIndex(const std::string& table_name, const std::string& index_name) override;
  void RenameIndex(const std::string& table_name, const std::string& old_name,
                   const std::string& new_name) override;

  TKVNTrigger* BeginCreateTrigger(const std::string& table_name, TKVNBaseTable*& table,
                                  const std::string& trigger_name) override;
  void CommitCreateTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) override;
  void CancelCreateTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) override;
  TKVNTrigger* BeginAlterTrigger(const std::string& table_name, TKVNBaseTable*& table,
                                 const std::string& trigger_name) override;
  void CommitAlterTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) override;
  void CancelAlterTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) override;
  void DropTrigger(const std::string& table_name, const std::string& trigger_name) override;
  void RenameTrigger(const std::string& table_name, const std::string& old_name,
                     const std::string& new_name) override;
  void EnableTrigger(const std::string& table_name, const std::string& trigger_name) override;
  void DisableTrigger(const std::string& table_name, const std::string& trigger_name) override;

  TKVNFunction* BeginCreateFunction(const std::string& name) override;
  void CommitCreateFunction(TKVNFunction& function) override;
  void CancelCreateFunction(TKVNFunction& function) override;
  TKVNFunction* BeginAlterFunction(const std::string& name) override;
  void CommitAlterFunction(TKVNFunction& function) override;
  void CancelAlterFunction(TKVNFunction& function) override;
  void DropFunction(const std::string& name) override;
  void RenameFunction(const std::string& old_name, const std::string& new_name) override;

  TKVNProcedure* BeginCreateProcedure(const std::string& name) override;
  void CommitCreateProcedure(TKVNProcedure& procedure) override;
  void CancelCreateProcedure(TKVNProcedure& procedure) override;
  TKVNProcedure* BeginAlterProcedure(const std::string& name) override;
  void CommitAlterProcedure(TKVNProcedure& procedure) override;
  void CancelAlterProcedure(TKVNProcedure& procedure) override;
  void DropProcedure(const std::string& name) override;
  void RenameProcedure(const std::string& old_name, const std::string& new_name) override;

  void GrantPrivilege(const std::string& grantee, const std::string& object_name,
                      std::int32_t privilege, std::int32_t object_type) override;
  void RevokePrivilege(const std::string& grantee, const std::string& object_name,
                       std::int32_t privilege, std::int32_t object_type) override;
  // IMPORT and EXPORT are not run by the local database yet: they raise 1011.
  void ImportTable(const TKVNTransferSettings& settings) override;
  void ExportTable(const TKVNTransferSettings& settings) override;
  // Runs the named migrator's statements in this database.
  void MigrateDatabase(const std::string& migrator,
                       const std::vector<TKVNParameterAssignment>& parameters,
                       bool with_data) override;

  // The table the last CREATE TABLE of this database made; none after a cancel.
  TKVNBaseTable* LastCreatedTable() const { return last_created_; }

 private:
  struct SchemaObjectKind;
  SchemaObjectKind ViewKind() const;
  SchemaObjectKind FunctionKind() const;
  SchemaObjectKind ProcedureKind() const;
  TKVNPrivilegedConfigObject* FindSchemaObject(const SchemaObjectKind& kind,
                                               const std::string& name) const;
  // CREATE, ALTER, DROP and RENAME of views, functions and procedures.
  TKVNPrivilegedConfigObject* BeginCreateSchemaObject(const SchemaObjectKind& kind,
                                                      const std::string& name);
  void CommitCreateSchemaObject(const SchemaObjectKind& kind, TKVNPrivilegedConfigObject& object);
  void CancelCreateSchemaObject(const SchemaObjectKind& kind, TKVNPrivilegedConfigObject& object);
  TKVNPrivilegedConfigObject* BeginAlterSchemaObject(const SchemaObjectKind& kind,
                                                     const std::string& name);
  void CommitAlterSchemaObject(const SchemaObjectKind& kind, TKVNPrivilegedConfigObject& object);
  void CancelAlterSchemaObject(const SchemaObjectKind& kind, TKVNPrivilegedConfigObject& object);
  void DropSchemaObject(const SchemaObjectKind& kind, const std::string& name);
  void RenameSchemaObject(const SchemaObjectKind& kind, const std::string& old_name,
                          const std::string& new_name);
  // The exclusive lock an ALTER or DROP holds on the object's manager given back.
  void UnlockSchemaObject(const SchemaObjectKind& kind) noexcept;

  // The trigger statements' table: O, W, T, S(table), the privilege on the table.
  TKVNBaseTable* CheckedTriggerTable(const std::string& table_name, const std::string& operation,
                                     std::int32_t privilege);
  void PlaceTrigger(TKVNBaseTable& table, TKVNTrigger& trigger);
  void SetTriggerEnabled(const std::string& table_name, const std::string& trigger_name,
                         bool enabled);
  // The table kept open exclusively from a Begin to its Commit or Cancel.
  void HoldTable(TKVNBaseTable& table);
  void ReleaseHeldTable() noexcept;

  // The work copy of an ALTER TABLE taken out of the temporary tables with its files.
  void ReleaseWorkingCopy(TKVNBaseTable& working_copy) noexcept;

  // GRANT (grant) or REVOKE of a privilege on a table, view, procedure or function.
  void ChangePrivilege(bool grant, const std::string& grantee, const std::string& object_name,
                       std::int32_t privilege, std::int32_t object_type);
  TKVNPrivilegedConfigObject* GrantObject(const std::string& name, std::int32_t object_type) const;

  TKVNLocalSessionManager& Session() const;
  // O, W and (with no_transaction) T, each ending its message with the operation text.
  void CheckDatabase(const std::string& operation, bool no_transaction);
  // S: a system object may be changed only by the System user.
  void CheckModifiable(const TKVNConfigObject& object) const;
  // A base table (or temporary table) of the default schema, as the current user sees it.
  TKVNBaseTable* FindTable(const std::string& name) const;
  // The checks of the statements on one table: O, W, then after the lookup T and the
  // privilege on the database (or, with on_table, on the table) for stored tables only, S.
  TKVNBaseTable* CheckedTable(const std::string& name, const std::string& operation,
                              std::int32_t privilege, bool on_table);
  void BeginCatalogUpdate();
  // The catalog re-read as its file holds it; a failure here is not allowed to hide the
  // error that made the caller give up.
  void CancelCatalogUpdateQuietly() noexcept;
  // The table's manager opened with the lock kind; Close below gives it back and forgets it.
  TKVNTableManager& OpenTableManager(TKVNBaseTable& table, std::uint8_t lock_kind);
  void CloseTableManager(TKVNBaseTable& table, TKVNTableManager& manager) noexcept;
  // The table's manager forgotten, so that its next open reads the changed definition; a
  // temporary table's stays with its files closed, since its files go with it.
  void ForgetTableManager(TKVNBaseTable& table) noexcept;
  // Closes the table's manager, whatever fails, and forgets it.
  void CloseAndForget(TKVNBaseTable& table, TKVNTableManager& manager) noexcept;
  // The table's manager, closed when only kept open, holding the exclusive lock without
  // opening the files (they may be missing); Unlock gives the lock back and forgets it.
  TKVNTableManager& LockTableFiles(TKVNBaseTable& table);
  void UnlockTableFiles(TKVNBaseTable& table, TKVNTableManager& manager) noexcept;
  // The copy of the table's index file that a drop kept while the catalog was written.
  void DeleteIndexCopy(const TKVNBaseTable& table) noexcept;
  // The table looked up under the catalog's read lock.
  TKVNBaseTable* ReadTable(const std::string& name);
  // VERIFY TABLE, or REPAIR TABLE with repair.
  void CheckTable(const std::string& name, bool repair, bool structure_only);
  [[noreturn]] void RaiseNotAvailable(const std::string& operation) const;
  // IMPORT TABLE (import) or EXPORT TABLE with the file in its store.
  void TransferTable(const TKVNTransferSettings& settings, bool import);

  TKVNLocalDatabaseManager& database_;
  // The object a Begin made that no collection owns yet; freed by the Cancel. For ALTER INDEX
  // on a temporary table, the index as it was: no catalog re-read gives that one back.
  std::unique_ptr<TKVNConfigObject> pending_;
  TKVNBaseTable* last_created_ = nullptr;  // owned by the catalog
  TKVNPrivilegedConfigObject* locked_ = nullptr;  // held exclusively by an ALTER or DROP
  // The table an index, trigger or table alteration holds open exclusively, with its manager.
  TKVNBaseTable* held_table_ = nullptr;
  TKVNTableManager* held_manager_ = nullptr;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_CATALOG_STATEMENTS_H
