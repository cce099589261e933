// The catalog statements of a local database: checks, catalog update lock, the catalog objects
// and the table files, and the status messages around each.
#include "dbengine/session/catalog_statements.h"

#include <exception>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/session/database_information_tables.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

// 1011, as the statement layer raises it for a statement the database cannot run.
constexpr std::int32_t kErrorCatalogStatement = 1011;

constexpr const char* kCatalogKindTable = "table";
constexpr const char* kCatalogKindIndex = "index";

std::string CatalogOperationText(const char* text_template, const std::vector<std::string>& names) {
  return FormatText(text_template, names);
}

}  // namespace

TKVNCatalogStatements::TKVNCatalogStatements(TKVNLocalDatabaseManager& database)
    : database_(database) {}

TKVNCatalogStatements::~TKVNCatalogStatements() = default;

TKVNDatabaseStatementOperations* TKVNLocalDatabaseManager::StatementOperations() {
  if (catalog_statements_ == nullptr)
    catalog_statements_ = std::make_unique<TKVNCatalogStatements>(*this);
  return catalog_statements_.get();
}

// ---- Common checks and steps

TKVNLocalSessionManager& TKVNCatalogStatements::Session() const { return *database_.Session(); }

void TKVNCatalogStatements::CheckDatabase(const std::string& operation, bool no_transaction) {
  database_.RequireOpen(operation);
  database_.RequireWritable(operation);
  if (no_transaction) database_.RequireNoTransaction(operation);
}

void TKVNCatalogStatements::CheckModifiable(const TKVNConfigObject& object) const {
  if (!Session().IsSystemUser()) object.CheckModifiable();
}

TKVNBaseTable* TKVNCatalogStatements::FindTable(const std::string& name) const {
  return database_.Catalog()->FindBaseTable(nullptr, name, true, true, Session().CurrentUser());
}

TKVNBaseTable* TKVNCatalogStatements::CheckedTable(const std::string& name,
                                                   const std::string& operation,
                                                   std::int32_t privilege, bool on_table) {
  TKVNBaseTable* table = FindTable(name);
  if (!table->Temporary()) {
    database_.RequireNoTransaction(operation);
    Session().CheckPrivilege(on_table ? static_cast<TKVNPrivilegedConfigObject*>(table)
                                      : database_.Database(),
                             privilege, operation);
  }
  CheckModifiable(*table);
  return table;
}

void TKVNCatalogStatements::BeginCatalogUpdate() { database_.CatalogManager()->BeginUpdate(); }

void TKVNCatalogStatements::CancelCatalogUpdateQuietly() noexcept {
  try {
    database_.CatalogManager()->CancelUpdate();
  } catch (...) {
    // The error that ended the operation is the one to report.
  }
}

TKVNTableManager& TKVNCatalogStatements::OpenTableManager(TKVNBaseTable& table,
                                                          std::uint8_t lock_kind) {
  TKVNSchemaObjectManager* manager = database_.TableManagers().OpenObject(&table, lock_kind);
  auto* table_manager = dynamic_cast<TKVNTableManager*>(manager);
  if (table_manager == nullptr) {
    manager->Close(false, true);
    throw EKVNException(kErrorCatalogStatement,
                        FormatText("An error occurred with the %s %s (%s)",
                                   {kCatalogKindTable, table.GetName(), "The table has no files"}));
  }
  return *table_manager;
}

void TKVNCatalogStatements::CloseTableManager(TKVNBaseTable& table,
                                              TKVNTableManager& manager) noexcept {
  try {
    manager.Close(false, true);
    // A changed definition is read afresh by the next open.
    if (manager.OpenCount() == 0) database_.TableManagers().ReleaseObject(&table);
  } catch (...) {
    // Closing gives the lock back whatever else fails; the operation's outcome stands.
  }
}

void TKVNCatalogStatements::DeleteIndexCopy(const TKVNBaseTable& table) noexcept {
  const TKVNTableStorage& storage = database_.Storage();
  const std::string copy = storage.Folder + table.Name() +
                           storage.Extensions[static_cast<std::size_t>(TKVNTableFileKind::Index)] +
                           storage.OldCopyExtension;
  try {
    if (storage.Files->FileExists(copy)) storage.Files->DeleteFile(copy);
  } catch (...) {
    // A copy left behind only takes room; the next index change replaces it.
  }
}

void TKVNCatalogStatements::RaiseNotAvailable(const std::string& operation) const {
  throw EKVNException(
      kErrorCatalogStatement,
      FormatText("An error occurred with the %s %s (%s)",
                 {"statement", operation, "The local database does not run this statement"}));
}

// ---- CREATE TABLE

TKVNBaseTable* TKVNCatalogStatements::BeginCreateTable(const std::string& name) {
  const std::string operation = CatalogOperationText("CREATE TABLE %s", {name});
  CheckDatabase(operation, true);
  Session().CheckPrivilege(database_.Database(), kPrivilegeCreate, operation);
  CheckModifiable(*database_.Database());
  BeginCatalogUpdate();
  try {
    TKVNCatalog& catalog = *database_.Catalog();
    TKVNBaseTables& tables = *catalog.DefaultSchema()->BaseTables();
    std::unique_ptr<TKVNBaseTable> table(
        static_cast<TKVNBaseTable*>(tables.NewObjectFor(Session().CurrentUser())));
    table->SetName(name);
    table->SetStoredName(name);
    table->SetTableNumber(catalog.NextTableNumber());
    table->GrantSystemPrivileges();
    Session().ReportCreateStatus(kStatusStart, kCatalogKindTable, name);
    pending_ = std::move(table);
    return static_cast<TKVNBaseTable*>(pending_.get());
  } catch (...) {
    CancelCatalogUpdateQuietly();
    throw;
  }
}

void TKVNCatalogStatements::CommitCreateTable(TKVNBaseTable& table) {
  TKVNBaseTables& tables = *database_.Catalog()->DefaultSchema()->BaseTables();
  tables.Add(&table);
  // The list owns it now; a failed write below is undone by the cancel's re-read.
  if (pending_.get() == &table) static_cast<void>(pending_.release());
  table.UpdateStructureCRC();
  // Files left under the name by a table dropped outside the catalog go to their old copies,
  // so that the new table starts empty; they come back if the catalog cannot be written.
  TKVNSchemaObjectManagers& managers = database_.TableManagers();
  auto* manager = dynamic_cast<TKVNTableManager*>(managers.GetManager(&table));
  bool moved = false;
  try {
    if (manager != nullptr) {
      manager->KeepOldCopies(true, true, true, true, true);
      moved = true;
      manager->DeleteFiles();
    }
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    if (moved) {
      try {
        manager->RestoreOldCopies(true, true, true, true, true);
      } catch (...) {
      }
    }
    managers.ReleaseObject(&table);
    throw;
  }
  managers.ReleaseObject(&table);
  Session().ReportCreateStatus(kStatusDone, kCatalogKindTable, table.GetName());
  last_created_ = &table;
}

void TKVNCatalogStatements::CancelCreateTable(TKVNBaseTable& table) {
  Session().ReportCreateStatus(kStatusNotCompleted, kCatalogKindTable, table.GetName());
  database_.TableManagers().ReleaseObject(&table);
  if (pending_.get() == &table) pending_.reset();
  last_created_ = nullptr;
  database_.CatalogManager()->CancelUpdate();
}

// ---- CREATE TEMPORARY TABLE

TKVNBaseTable* TKVNCatalogStatements::BeginCreateTemporaryTable(const std::string& name) {
  const std::string operation = CatalogOperationText("CREATE TEMPORARY TABLE %s", {name});
  CheckDatabase(operation, false);
  CheckModifiable(*database_.Database());
  std::unique_ptr<TKVNBaseTable> table = database_.BeginCreateTemporaryTable(name, true);
  table->GrantSystemPrivileges();
  Session().ReportCreateStatus(kStatusStart, kCatalogKindTable, name);
  pending_ = std::move(table);
  return static_cast<TKVNBaseTable*>(pending_.get());
}

void TKVNCatalogStatements::CommitCreateTemporaryTable(TKVNBaseTable& table) {
  // A failed Add leaves the definition ours, for the cancel to free.
  database_.Catalog()->DefaultSchema()->TemporaryTables()->Add(&table);
  if (pending_.get() == &table) static_cast<void>(pending_.release());
  database_.InformationTables().Invalidate(TKVNDatabaseInformationTable::TemporaryTables);
  Session().ReportCreateStatus(kStatusDone, kCatalogKindTable, table.GetName());
}

void TKVNCatalogStatements::CancelCreateTemporaryTable(TKVNBaseTable& table) {
  Session().ReportCreateStatus(kStatusNotCompleted, kCatalogKindTable, table.GetName());
  if (pending_.get() == &table) {
    pending_.reset();
    return;
  }
  TKVNTemporaryTables& tables = *database_.Catalog()->DefaultSchema()->TemporaryTables();
  for (std::int32_t i = 0; i < tables.Count(); ++i) {
    if (tables.Item(i) != &table) continue;
    TKVNBaseTable* registered = &table;
    database_.ReleaseTemporaryTable(registered);
    return;
  }
}

// ---- CREATE INDEX and CREATE TEXT INDEX

TKVNIndex* TKVNCatalogStatements::BeginCreateIndex(const std::string& table_name,
                                                   TKVNBaseTable*& table,
                                                   const std::string& index_name) {
  const std::string operation = CatalogOperationText("CREATE INDEX %s ON %s", {index_name, table_name});
  CheckDatabase(operation, false);
  BeginCatalogUpdate();
  try {
    table = FindTable(table_name);
    CheckModifiable(*table);
    if (!table->Temporary()) {
      database_.RequireNoTransaction(operation);
      Session().CheckPrivilege(table, kPrivilegeCreate, operation);
    }
    std::unique_ptr<TKVNIndex> index(static_cast<TKVNIndex*>(table->Indexes()->NewObject()));
    index->SetName(index_name);
    Session().ReportCreateStatus(kStatusStart, kCatalogKindIndex, index_name);
    pending_ = std::move(index);
    return static_cast<TKVNIndex*>(pending_.get());
  } catch (...) {
    CancelCatalogUpdateQuietly();
    throw;
  }
}

void TKVNCatalogStatements::CommitCreateIndex(TKVNBaseTable& table, TKVNIndex& index) {
  TKVNTableManager& manager = OpenTableManager(table, kLockExclusive);
  const std::uint32_t old_checksum = table.StructureCRC();
  std::int32_t position = -1;
  bool built = false;
  try {
    table.Indexes()->Add(&index);
    if (pending_.get() == &index) static_cast<void>(pending_.release());
    position = index.Position();
    built = manager.AddIndex(position, false);
    if (built) {
      table.UpdateStructureCRC();
      manager.SetStructureChecksum(table.StructureCRC());
      database_.CatalogManager()->EndUpdate();
    }
  } catch (...) {
    // The index file goes back to what it held; the cancel's re-read drops the index.
    if (built) {
      try {
        manager.RemoveIndex(position, false);
        manager.SetStructureChecksum(old_checksum);
      } catch (...) {
      }
    }
    CloseTableManager(table, manager);
    throw;
  }
  CloseTableManager(table, manager);
  if (!built) {
    // The build was stopped: the creation is cancelled rather than half done.
    CancelCreateIndex(table, index);
    return;
  }
  Session().ReportCreateStatus(kStatusDone, kCatalogKindIndex, index.GetName());
}

void TKVNCatalogStatements::CancelCreateIndex(TKVNBaseTable& /*table*/, TKVNIndex& index) {
  Session().ReportCreateStatus(kStatusNotCompleted, kCatalogKindIndex, index.GetName());
  if (pending_.get() == &index) pending_.reset();
  database_.CatalogManager()->CancelUpdate();
}

// ---- Statements not run by the local database

TKVNBaseTable* TKVNCatalogStatements::BeginAlterTable(const std::string& name) {
  RaiseNotAvailable(CatalogOperationText("ALTER TABLE %s", {name}));
}
TKVNBaseTable* TKVNCatalogStatements::CopyTableForAlter(TKVNBaseTable& table) {
  RaiseNotAvailable(CatalogOperationText("ALTER TABLE %s", {table.GetName()}));
}
void TKVNCatalogStatements::CommitAlterTable(TKVNBaseTable& table, TKVNBaseTable&) {
  RaiseNotAvailable(CatalogOperationText("ALTER TABLE %s", {table.GetName()}));
}
void TKVNCatalogStatements::CancelAlterTable(TKVNBaseTable&, TKVNBaseTable*) {}

// ---- DROP and RENAME TABLE

TKVNTableManager& TKVNCatalogStatements::LockTableFiles(TKVNBaseTable& table) {
  TKVNSchemaObjectManager* manager = database_.TableManagers().GetManager(&table);
  auto* table_manager = dynamic_cast<TKVNTableManager*>(manager);
  if (table_manager == nullptr)
    throw EKVNException(kErrorCatalogStatement,
                        FormatText("An error occurred with the %s %s (%s)",
                                   {kCatalogKindTable, table.GetName(), "The table has no files"}));
  // A table only kept open by this session is closed; one in use keeps its users and the
  // exclusive lock below refuses the change.
  if (table_manager->Opened() && table_manager->OpenCount() == 0) table_manager->Close(true, true);
  table_manager->Lock(kLockExclusive);
  return *table_manager;
}

void TKVNCatalogStatements::UnlockTableFiles(TKVNBaseTable& table,
                                             TKVNTableManager& manager) noexcept {
  try {
    manager.Unlock(kLockExclusive);
  } catch (...) {
  }
  try {
    database_.TableManagers().ReleaseObject(&table);
  } catch (...) {
  }
}

void TKVNCatalogStatements::DropTable(const std::string& name) {
  const std::string operation = CatalogOperationText("DROP TABLE %s", {name});
  CheckDatabase(operation, false);
  BeginCatalogUpdate();
  TKVNBaseTable* table = nullptr;
  TKVNTableManager* manager = nullptr;
  bool moved = false;
  std::unique_ptr<TKVNBaseTable> removed;
  try {
    table = CheckedTable(name, operation, kPrivilegeDrop, false);
    table->CheckNotReferenced("dropped");
    Session().ReportDropStatus(kStatusStart, kCatalogKindTable, name);
    if (table->Temporary()) {
      // Its manager deletes a temporary table's files; the catalog file never held it.
      database_.ReleaseTemporaryTable(table);
      database_.CatalogManager()->EndUpdate();
      Session().ReportDropStatus(kStatusDone, kCatalogKindTable, name);
      return;
    }
    manager = &LockTableFiles(*table);
    // The files go to their old copies first: until the catalog no longer lists the table,
    // they can still be put back.
    manager->KeepOldCopies(true, true, true, true, true);
    moved = true;
    table->NotifyDropped();
    database_.Catalog()->DefaultSchema()->BaseTables()->RemoveObject(table);
    removed.reset(table);
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    if (moved) {
      try {
        manager->RestoreOldCopies(true, true, true, true, true);
      } catch (...) {
      }
    }
    if (manager != nullptr) UnlockTableFiles(*table, *manager);
    CancelCatalogUpdateQuietly();
    if (table != nullptr) Session().ReportDropStatus(kStatusNotCompleted, kCatalogKindTable, name);
    throw;
  }
  try {
    manager->DeleteOldCopies();
  } catch (...) {
    // The table is gone from the catalog; copies left behind only take room.
  }
  UnlockTableFiles(*table, *manager);
  removed.reset();
  Session().ReportDropStatus(kStatusDone, kCatalogKindTable, name);
}

void TKVNCatalogStatements::RenameTable(const std::string& old_name, const std::string& new_name) {
  const std::string operation =
      CatalogOperationText("RENAME TABLE %s TO %s", {old_name, new_name});
  CheckDatabase(operation, false);
  BeginCatalogUpdate();
  TKVNBaseTable* table = nullptr;
  TKVNTableManager* manager = nullptr;
  bool renamed = false;
  try {
    table = CheckedTable(old_name, operation, kPrivilegeAlter, false);
    TKVNSchema& schema = *database_.Catalog()->DefaultSchema();
    schema.BaseTables()->CheckNameAvailable(table, new_name);
    schema.TemporaryTables()->CheckNameAvailable(table, new_name);
    Session().ReportRenameStatus(kStatusStart, kCatalogKindTable, old_name);
    manager = &LockTableFiles(*table);
    if (!table->Temporary()) {
      manager->RenameFiles(new_name, true, true, true, true);
      renamed = true;
    }
    table->NotifyRenamed(new_name);
    table->SetName(new_name);
    if (!table->Temporary()) table->SetStoredName(new_name);
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    if (renamed) {
      try {
        table->SetName(new_name);
        manager->RenameFiles(old_name, true, true, true, true);
      } catch (...) {
      }
    }
    if (manager != nullptr) UnlockTableFiles(*table, *manager);
    CancelCatalogUpdateQuietly();
    if (table != nullptr)
      Session().ReportRenameStatus(kStatusNotCompleted, kCatalogKindTable, old_name);
    throw;
  }
  UnlockTableFiles(*table, *manager);
  if (table->Temporary())
    database_.InformationTables().Invalidate(TKVNDatabaseInformationTable::TemporaryTables);
  Session().ReportRenameStatus(kStatusDone, kCatalogKindTable, new_name);
}

// ---- EMPTY, VERIFY and REPAIR TABLE

TKVNBaseTable* TKVNCatalogStatements::ReadTable(const std::string& name) {
  TKVNDatabaseCatalogManager& catalog = *database_.CatalogManager();
  catalog.BeginRead();
  try {
    TKVNBaseTable* table = FindTable(name);
    catalog.EndRead();
    return table;
  } catch (...) {
    try {
      catalog.EndRead();
    } catch (...) {
    }
    throw;
  }
}

void TKVNCatalogStatements::EmptyTable(const std::string& name) {
  const std::string operation = CatalogOperationText("EMPTY TABLE %s", {name});
  CheckDatabase(operation, false);
  TKVNBaseTable* table = ReadTable(name);
  if (!table->Temporary()) {
    database_.RequireNoTransaction(operation);
    Session().CheckPrivilege(table, kPrivilegeDelete, operation);
  }
  CheckModifiable(*table);
  Session().ReportEmptyStatus(kStatusStart, kCatalogKindTable, name);
  bool emptied = false;
  try {
    TKVNTableManager& manager = OpenTableManager(*table, kLockShared);
    try {
      emptied = manager.EmptyTable(false);
    } catch (...) {
      manager.Close(false, true);
      throw;
    }
    manager.Close(false, true);
  } catch (...) {
    Session().ReportEmptyStatus(kStatusNotCompleted, kCatalogKindTable, name);
    throw;
  }
  Session().ReportEmptyStatus(emptied ? kStatusDone : kStatusNotCompleted, kCatalogKindTable,
                              name);
}

void TKVNCatalogStatements::CheckTable(const std::string& name, bool repair,
                                       bool structure_only) {
  const std::string operation =
      CatalogOperationText(repair ? "REPAIR TABLE %s" : "VERIFY TABLE %s", {name});
  CheckDatabase(operation, true);
  Session().CheckPrivilege(database_.Database(), kPrivilegeMaintain, operation);
  TKVNBaseTable* table = ReadTable(name);
  CheckModifiable(*table);
  Session().ReportVerifyStatus(kStatusStart, kCatalogKindTable, name);
  bool completed = false;
  // A repair may make missing files anew; the mark stays only while it runs.
  if (repair) table->SetRepairing();
  try {
    TKVNTableManager& manager = OpenTableManager(*table, repair ? kLockExclusive : kLockShared);
    try {
      completed = manager.VerifyTable(repair, structure_only);
    } catch (...) {
      CloseTableManager(*table, manager);
      throw;
    }
    CloseTableManager(*table, manager);
  } catch (...) {
    if (repair) table->ClearRepairing();
    Session().ReportVerifyStatus(kStatusNotCompleted, kCatalogKindTable, name);
    throw;
  }
  if (repair) table->ClearRepairing();
  Session().ReportVerifyStatus(completed ? kStatusDone : kStatusNotCompleted, kCatalogKindTable,
                               name);
}

void TKVNCatalogStatements::RepairTable(const std::string& name, bool structure_only) {
  CheckTable(name, true, structure_only);
}

void TKVNCatalogStatements::VerifyTable(const std::string& name, bool structure_only) {
  CheckTable(name, false, structure_only);
}

void TKVNCatalogStatements::OptimizeTable(const std::string& name, const std::string&) {
  RaiseNotAvailable(CatalogOperationText("OPTIMIZE TABLE %s", {name}));
}
TKVNIndex* TKVNCatalogStatements::BeginAlterIndex(const std::string& table_name, TKVNBaseTable*&,
                                                  const std::string& index_name) {
  RaiseNotAvailable(CatalogOperationText("ALTER INDEX %s ON %s", {index_name, table_name}));
}
void TKVNCatalogStatements::CommitAlterIndex(TKVNBaseTable&, TKVNIndex&) {}
void TKVNCatalogStatements::CancelAlterIndex(TKVNBaseTable&, TKVNIndex&) {}
void TKVNCatalogStatements::DropIndex(const std::string& table_name,
                                      const std::string& index_name) {
  const std::string operation =
      CatalogOperationText("DROP INDEX %s FROM %s", {index_name, table_name});
  CheckDatabase(operation, false);
  BeginCatalogUpdate();
  TKVNBaseTable* table = nullptr;
  TKVNIndex* index = nullptr;
  TKVNTableManager* manager = nullptr;
  std::unique_ptr<TKVNIndex> removed;
  std::int32_t position = -1;
  bool copied = false;
  try {
    table = CheckedTable(table_name, operation, kPrivilegeDrop, true);
    index = static_cast<TKVNIndex*>(table->Indexes()->FindByName(index_name, true));
    index->CheckNotReferenced("dropped");
    Session().ReportDropStatus(kStatusStart, kCatalogKindIndex, index_name);
    manager = &OpenTableManager(*table, kLockExclusive);
    position = index->Position();
    // The index file keeps a copy until the catalog no longer lists the index.
    manager->KeepOldCopies(false, false, false, false, true);
    copied = true;
    if (!manager->RemoveIndex(position, false))
      throw EKVNException(kErrorCatalogStatement,
                          FormatText("An error occurred with the %s %s (%s)",
                                     {kCatalogKindIndex, index_name,
                                      "The index could not be dropped"}));
    table->Indexes()->RemoveObject(index);
    removed.reset(index);
    table->UpdateStructureCRC();
    manager->SetStructureChecksum(table->StructureCRC());
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    if (copied) {
      // The index file as it was before the drop, and the manager read afresh from the
      // re-read catalog.
      try {
        manager->RestoreIndexFile();
      } catch (...) {
      }
    }
    if (manager != nullptr) {
      try {
        manager->Close(true, true);
      } catch (...) {
      }
      database_.TableManagers().ReleaseObject(table);
    }
    CancelCatalogUpdateQuietly();
    if (index != nullptr)
      Session().ReportDropStatus(kStatusNotCompleted, kCatalogKindIndex, index_name);
    throw;
  }
  CloseTableManager(*table, *manager);
  DeleteIndexCopy(*table);
  removed.reset();
  Session().ReportDropStatus(kStatusDone, kCatalogKindIndex, index_name);
}

void TKVNCatalogStatements::RenameIndex(const std::string& table_name, const std::string& old_name,
                                        const std::string& new_name) {
  const std::string operation =
      CatalogOperationText("RENAME INDEX %s ON %s TO %s", {old_name, table_name, new_name});
  CheckDatabase(operation, false);
  BeginCatalogUpdate();
  TKVNConfigObject* index = nullptr;
  try {
    TKVNBaseTable* table = CheckedTable(table_name, operation, kPrivilegeAlter, true);
    index = table->Indexes()->FindByName(old_name, true);
    CheckModifiable(*index);
    table->Indexes()->CheckNameAvailable(index, new_name);
    Session().ReportRenameStatus(kStatusStart, kCatalogKindIndex, old_name);
    TKVNTableManager& manager = OpenTableManager(*table, kLockExclusive);
    try {
      index->NotifyRenamed(new_name);
      index->SetName(new_name);
      table->UpdateStructureCRC();
      manager.SetStructureChecksum(table->StructureCRC());
      database_.CatalogManager()->EndUpdate();
    } catch (...) {
      try {
        manager.Close(true, true);
      } catch (...) {
      }
      database_.TableManagers().ReleaseObject(table);
      throw;
    }
    CloseTableManager(*table, manager);
  } catch (...) {
    CancelCatalogUpdateQuietly();
    if (index != nullptr)
      Session().ReportRenameStatus(kStatusNotCompleted, kCatalogKindIndex, old_name);
    throw;
  }
  Session().ReportRenameStatus(kStatusDone, kCatalogKindIndex, new_name);
}
TKVNTrigger* TKVNCatalogStatements::BeginCreateTrigger(const std::string& table_name,
                                                       TKVNBaseTable*&,
                                                       const std::string& trigger_name) {
  RaiseNotAvailable(CatalogOperationText("CREATE TRIGGER %s ON %s", {trigger_name, table_name}));
}
void TKVNCatalogStatements::CommitCreateTrigger(TKVNBaseTable&, TKVNTrigger&) {}
void TKVNCatalogStatements::CancelCreateTrigger(TKVNBaseTable&, TKVNTrigger&) {}
TKVNTrigger* TKVNCatalogStatements::BeginAlterTrigger(const std::string& table_name,
                                                      TKVNBaseTable*&,
                                                      const std::string& trigger_name) {
  RaiseNotAvailable(CatalogOperationText("ALTER TRIGGER %s ON %s", {trigger_name, table_name}));
}
void TKVNCatalogStatements::CommitAlterTrigger(TKVNBaseTable&, TKVNTrigger&) {}
void TKVNCatalogStatements::CancelAlterTrigger(TKVNBaseTable&, TKVNTrigger&) {}
void TKVNCatalogStatements::DropTrigger(const std::string& table_name,
                                        const std::string& trigger_name) {
  RaiseNotAvailable(CatalogOperationText("DROP TRIGGER %s FROM %s", {trigger_name, table_name}));
}
void TKVNCatalogStatements::RenameTrigger(const std::string& table_name,
                                          const std::string& old_name,
                                          const std::string& new_name) {
  RaiseNotAvailable(CatalogOperationText("RENAME TRIGGER %s ON %s TO %s", {old_name, table_name, new_name}));
}
void TKVNCatalogStatements::EnableTrigger(const std::string& table_name,
                                          const std::string& trigger_name) {
  RaiseNotAvailable(CatalogOperationText("ENABLE TRIGGER %s ON %s", {trigger_name, table_name}));
}
void TKVNCatalogStatements::DisableTrigger(const std::string& table_name,
                                           const std::string& trigger_name) {
  RaiseNotAvailable(CatalogOperationText("DISABLE TRIGGER %s ON %s", {trigger_name, table_name}));
}

// ---- Views, functions and procedures

// One kind of stored schema object: its list, its open-object managers, its statements.
struct TKVNCatalogStatements::SchemaObjectKind {
  const char* Kind;
  const char* CreateText;
  const char* AlterText;
  const char* DropText;
  const char* RenameText;
  TKVNPrivilegedConfigObjects* List;
  TKVNSchemaObjectManagers* Managers;
  bool Routine;
};

TKVNCatalogStatements::SchemaObjectKind TKVNCatalogStatements::ViewKind() const {
  return {"view",          "CREATE VIEW %s",
          "ALTER VIEW %s", "DROP VIEW %s",
          "RENAME VIEW %s TO %s", database_.Catalog()->DefaultSchema()->Views(),
          &database_.ViewManagers(), false};
}

TKVNCatalogStatements::SchemaObjectKind TKVNCatalogStatements::FunctionKind() const {
  return {"function",          "CREATE FUNCTION %s",
          "ALTER FUNCTION %s", "DROP FUNCTION %s",
          "RENAME FUNCTION %s TO %s", database_.Catalog()->DefaultSchema()->Functions(),
          &database_.RoutineManagers(), true};
}

TKVNCatalogStatements::SchemaObjectKind TKVNCatalogStatements::ProcedureKind() const {
  return {"procedure",          "CREATE PROCEDURE %s",
          "ALTER PROCEDURE %s", "DROP PROCEDURE %s",
          "RENAME PROCEDURE %s TO %s", database_.Catalog()->DefaultSchema()->Procedures(),
          &database_.RoutineManagers(), true};
}

TKVNPrivilegedConfigObject* TKVNCatalogStatements::FindSchemaObject(const SchemaObjectKind& kind,
                                                                   const std::string& name) const {
  return kind.List->FindByNameFor(name, Session().CurrentUser(), true);
}

TKVNPrivilegedConfigObject* TKVNCatalogStatements::BeginCreateSchemaObject(
    const SchemaObjectKind& kind, const std::string& name) {
  const std::string operation = CatalogOperationText(kind.CreateText, {name});
  CheckDatabase(operation, true);
  Session().CheckPrivilege(database_.Database(), kPrivilegeCreate, operation);
  CheckModifiable(*database_.Database());
  BeginCatalogUpdate();
  try {
    std::unique_ptr<TKVNPrivilegedConfigObject> object(
        kind.List->NewObjectFor(Session().CurrentUser()));
    object->SetName(name);
    object->SetStoredName(name);
    if (auto* routine = dynamic_cast<TKVNRoutine*>(object.get()))
      routine->SetRoutineNumber(database_.Catalog()->NextRoutineNumber());
    else if (auto* view = dynamic_cast<TKVNView*>(object.get()))
      view->SetTableNumber(database_.Catalog()->NextTableNumber());
    object->GrantSystemPrivileges();
    Session().ReportCreateStatus(kStatusStart, kind.Kind, name);
    pending_ = std::move(object);
    return static_cast<TKVNPrivilegedConfigObject*>(pending_.get());
  } catch (...) {
    CancelCatalogUpdateQuietly();
    throw;
  }
}

void TKVNCatalogStatements::CommitCreateSchemaObject(const SchemaObjectKind& kind,
                                                     TKVNPrivilegedConfigObject& object) {
  kind.List->Add(&object);
  if (pending_.get() == &object) static_cast<void>(pending_.release());
  database_.CatalogManager()->EndUpdate();
  Session().ReportCreateStatus(kStatusDone, kind.Kind, object.GetName());
}

void TKVNCatalogStatements::CancelCreateSchemaObject(const SchemaObjectKind& kind,
                                                     TKVNPrivilegedConfigObject& object) {
  Session().ReportCreateStatus(kStatusNotCompleted, kind.Kind, object.GetName());
  if (pending_.get() == &object) pending_.reset();
  database_.CatalogManager()->CancelUpdate();
}

TKVNPrivilegedConfigObject* TKVNCatalogStatements::BeginAlterSchemaObject(
    const SchemaObjectKind& kind, const std::string& name) {
  const std::string operation = CatalogOperationText(kind.AlterText, {name});
  CheckDatabase(operation, true);
  BeginCatalogUpdate();
  try {
    TKVNPrivilegedConfigObject* object = FindSchemaObject(kind, name);
    Session().CheckPrivilege(database_.Database(), kPrivilegeAlter,
                             CatalogOperationText(kind.AlterText, {object->GetName()}));
    // No session uses the object while its definition changes.
    kind.Managers->GetManager(object)->Lock(kLockExclusive);
    locked_ = object;
    Session().ReportAlterStatus(kStatusStart, kind.Kind, name);
    return object;
  } catch (...) {
    CancelCatalogUpdateQuietly();
    throw;
  }
}

void TKVNCatalogStatements::UnlockSchemaObject(const SchemaObjectKind& kind) noexcept {
  if (locked_ == nullptr) return;
  try {
    kind.Managers->GetManager(locked_)->Unlock(kLockExclusive);
  } catch (...) {
  }
  try {
    kind.Managers->ReleaseObject(locked_);
  } catch (...) {
  }
  locked_ = nullptr;
}

void TKVNCatalogStatements::CommitAlterSchemaObject(const SchemaObjectKind& kind,
                                                    TKVNPrivilegedConfigObject& object) {
  database_.CatalogManager()->EndUpdate();
  UnlockSchemaObject(kind);
  Session().ReportAlterStatus(kStatusDone, kind.Kind, object.GetName());
}

void TKVNCatalogStatements::CancelAlterSchemaObject(const SchemaObjectKind& kind,
                                                    TKVNPrivilegedConfigObject& object) {
  Session().ReportAlterStatus(kStatusNotCompleted, kind.Kind, object.GetName());
  UnlockSchemaObject(kind);
  database_.CatalogManager()->CancelUpdate();
}

void TKVNCatalogStatements::DropSchemaObject(const SchemaObjectKind& kind,
                                             const std::string& name) {
  const std::string operation = CatalogOperationText(kind.DropText, {name});
  CheckDatabase(operation, true);
  BeginCatalogUpdate();
  TKVNPrivilegedConfigObject* object = nullptr;
  std::unique_ptr<TKVNPrivilegedConfigObject> removed;
  try {
    object = FindSchemaObject(kind, name);
    if (!object->Temporary())
      Session().CheckPrivilege(database_.Database(), kPrivilegeDrop, operation);
    CheckModifiable(*object);
    object->CheckNotReferenced("dropped");
    Session().ReportDropStatus(kStatusStart, kind.Kind, name);
    kind.Managers->GetManager(object)->Lock(kLockExclusive);
    locked_ = object;
    object->NotifyDropped();
    kind.List->RemoveObject(object);
    removed.reset(object);
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    UnlockSchemaObject(kind);
    CancelCatalogUpdateQuietly();
    if (object != nullptr) Session().ReportDropStatus(kStatusNotCompleted, kind.Kind, name);
    throw;
  }
  UnlockSchemaObject(kind);
  removed.reset();
  Session().ReportDropStatus(kStatusDone, kind.Kind, name);
}

void TKVNCatalogStatements::RenameSchemaObject(const SchemaObjectKind& kind,
                                               const std::string& old_name,
                                               const std::string& new_name) {
  const std::string operation = CatalogOperationText(kind.RenameText, {old_name, new_name});
  CheckDatabase(operation, true);
  BeginCatalogUpdate();
  TKVNPrivilegedConfigObject* object = nullptr;
  try {
    object = FindSchemaObject(kind, old_name);
    Session().CheckPrivilege(database_.Database(), kPrivilegeAlter, operation);
    CheckModifiable(*object);
    kind.List->CheckNameAvailable(object, new_name);
    // Views share their names with the tables.
    if (!kind.Routine) database_.Catalog()->DefaultSchema()->BaseTables()->CheckNameAvailable(
        object, new_name);
    Session().ReportRenameStatus(kStatusStart, kind.Kind, old_name);
    object->NotifyRenamed(new_name);
    object->SetName(new_name);
    if (!object->Temporary()) object->SetStoredName(new_name);
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    CancelCatalogUpdateQuietly();
    if (object != nullptr)
      Session().ReportRenameStatus(kStatusNotCompleted, kind.Kind, old_name);
    throw;
  }
  kind.Managers->ReleaseObject(object);
  Session().ReportRenameStatus(kStatusDone, kind.Kind, new_name);
}

TKVNView* TKVNCatalogStatements::BeginCreateView(const std::string& name) {
  return static_cast<TKVNView*>(BeginCreateSchemaObject(ViewKind(), name));
}
void TKVNCatalogStatements::CommitCreateView(TKVNView& view) {
  CommitCreateSchemaObject(ViewKind(), view);
}
void TKVNCatalogStatements::CancelCreateView(TKVNView& view) {
  CancelCreateSchemaObject(ViewKind(), view);
}
TKVNView* TKVNCatalogStatements::BeginAlterView(const std::string& name) {
  return static_cast<TKVNView*>(BeginAlterSchemaObject(ViewKind(), name));
}
void TKVNCatalogStatements::CommitAlterView(TKVNView& view) {
  CommitAlterSchemaObject(ViewKind(), view);
}
void TKVNCatalogStatements::CancelAlterView(TKVNView& view) {
  CancelAlterSchemaObject(ViewKind(), view);
}
void TKVNCatalogStatements::DropView(const std::string& name) {
  DropSchemaObject(ViewKind(), name);
}
void TKVNCatalogStatements::RenameView(const std::string& old_name, const std::string& new_name) {
  RenameSchemaObject(ViewKind(), old_name, new_name);
}

TKVNFunction* TKVNCatalogStatements::BeginCreateFunction(const std::string& name) {
  return static_cast<TKVNFunction*>(BeginCreateSchemaObject(FunctionKind(), name));
}
void TKVNCatalogStatements::CommitCreateFunction(TKVNFunction& function) {
  CommitCreateSchemaObject(FunctionKind(), function);
}
void TKVNCatalogStatements::CancelCreateFunction(TKVNFunction& function) {
  CancelCreateSchemaObject(FunctionKind(), function);
}
TKVNFunction* TKVNCatalogStatements::BeginAlterFunction(const std::string& name) {
  return static_cast<TKVNFunction*>(BeginAlterSchemaObject(FunctionKind(), name));
}
void TKVNCatalogStatements::CommitAlterFunction(TKVNFunction& function) {
  CommitAlterSchemaObject(FunctionKind(), function);
}
void TKVNCatalogStatements::CancelAlterFunction(TKVNFunction& function) {
  CancelAlterSchemaObject(FunctionKind(), function);
}
void TKVNCatalogStatements::DropFunction(const std::string& name) {
  DropSchemaObject(FunctionKind(), name);
}
void TKVNCatalogStatements::RenameFunction(const std::string& old_name,
                                           const std::string& new_name) {
  RenameSchemaObject(FunctionKind(), old_name, new_name);
}

TKVNProcedure* TKVNCatalogStatements::BeginCreateProcedure(const std::string& name) {
  return static_cast<TKVNProcedure*>(BeginCreateSchemaObject(ProcedureKind(), name));
}
void TKVNCatalogStatements::CommitCreateProcedure(TKVNProcedure& procedure) {
  CommitCreateSchemaObject(ProcedureKind(), procedure);
}
void TKVNCatalogStatements::CancelCreateProcedure(TKVNProcedure& procedure) {
  CancelCreateSchemaObject(ProcedureKind(), procedure);
}
TKVNProcedure* TKVNCatalogStatements::BeginAlterProcedure(const std::string& name) {
  return static_cast<TKVNProcedure*>(BeginAlterSchemaObject(ProcedureKind(), name));
}
void TKVNCatalogStatements::CommitAlterProcedure(TKVNProcedure& procedure) {
  CommitAlterSchemaObject(ProcedureKind(), procedure);
}
void TKVNCatalogStatements::CancelAlterProcedure(TKVNProcedure& procedure) {
  CancelAlterSchemaObject(ProcedureKind(), procedure);
}
void TKVNCatalogStatements::DropProcedure(const std::string& name) {
  DropSchemaObject(ProcedureKind(), name);
}
void TKVNCatalogStatements::RenameProcedure(const std::string& old_name,
                                            const std::string& new_name) {
  RenameSchemaObject(ProcedureKind(), old_name, new_name);
}

void TKVNCatalogStatements::GrantPrivilege(const std::string& grantee,
                                           const std::string& object_name, std::int32_t,
                                           std::int32_t) {
  RaiseNotAvailable(CatalogOperationText("GRANT %s ON %s TO %s", {"", object_name, grantee}));
}
void TKVNCatalogStatements::RevokePrivilege(const std::string& grantee,
                                            const std::string& object_name, std::int32_t,
                                            std::int32_t) {
  RaiseNotAvailable(CatalogOperationText("REVOKE %s ON %s FROM %s", {"", object_name, grantee}));
}
void TKVNCatalogStatements::ImportTable(const TKVNTransferSettings& settings) {
  RaiseNotAvailable(CatalogOperationText("IMPORT TABLE %s", {settings.TableName}));
}
void TKVNCatalogStatements::ExportTable(const TKVNTransferSettings& settings) {
  RaiseNotAvailable(CatalogOperationText("EXPORT TABLE %s", {settings.TableName}));
}
void TKVNCatalogStatements::MigrateDatabase(const std::string& migrator,
                                            const std::vector<TKVNParameterAssignment>&, bool) {
  RaiseNotAvailable(CatalogOperationText("MIGRATE FROM %s", {migrator}));
}

}  // namespace kvn
