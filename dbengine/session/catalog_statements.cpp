// The catalog statements of a local database: checks, catalog update lock, the catalog objects
// and the table files, and the status messages around each.
#include "dbengine/session/catalog_statements.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/catalog/views.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/session/database_information_tables.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/stream.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

// 1011, as the statement layer raises it for a statement the database cannot run.
constexpr std::int32_t kErrorCatalogStatement = 1011;

constexpr const char* kCatalogKindTable = "table";
constexpr const char* kCatalogKindIndex = "index";
constexpr const char* kCatalogKindTrigger = "trigger";

// Fills the %s places in the order of the names, so a template and its list must agree in count
// and order: "CREATE INDEX %s ON %s" with {"by_date", "orders"} gives "CREATE INDEX by_date ON
// orders". The text goes into the errors of the checks, so that a refusal names the statement that
// was refused.
std::string CatalogOperationText(const char* text_template, const std::vector<std::string>& names) {
  return FormatText(text_template, names);
}

}  // namespace

// Keeps a plain reference, so the database manager must outlive this object; it does, since
// StatementOperations() makes the object and the database manager owns it.
TKVNCatalogStatements::TKVNCatalogStatements(TKVNLocalDatabaseManager& database)
    : database_(database) {}

// A definition still waiting in pending_ is freed here. The held table and the locked schema
// object are plain pointers that nothing here closes or unlocks, so a Begin call has to be
// followed by its Commit or Cancel before the database manager goes.
TKVNCatalogStatements::~TKVNCatalogStatements() = default;

// Works in two passes over the chosen kinds of file: first the table's own files are moved to
// their old copies, then the work copy's files are renamed to the table's name. The old copies
// stay after success, so a caller whose catalog write fails later can still put them back with
// RestoreOldCopies, as CommitAlterTable does.
void TKVNLocalDatabaseManager::SwapInWorkCopyFiles(TKVNTableManager& table,
                                                   TKVNTableManager& work_copy, bool rows,
                                                   bool publish, bool blob, bool index) {
  // One kind of file at a time, so that a failure puts back exactly the files already moved
  // aside: an old copy left by an earlier change must not replace a file still in place.
  struct Kind {
    bool Rows, Publish, Blob, Index;
  };
  std::vector<Kind> kinds;
  if (rows) kinds.push_back({true, false, false, false});
  if (publish) kinds.push_back({false, true, false, false});
  if (blob) kinds.push_back({false, false, true, false});
  if (index) kinds.push_back({false, false, false, true});
  // Counts the kinds already moved aside and lives outside the try, because the catch restores
  // exactly that many. With rows and index chosen, a failure while moving the index leaves kept at
  // 1, and the rows file alone is put back.
  std::size_t kept = 0;
  const std::string name = table.BaseTable()->Name();
  try {
    for (; kept < kinds.size(); ++kept) {
      const Kind& k = kinds[kept];
      table.KeepOldCopies(true, k.Rows, k.Publish, k.Blob, k.Index);
    }
    // Renaming starts once every chosen file is out of the way. By then kept equals kinds.size(),
    // so a failure at any rename restores all the kinds, including those whose new file had
    // already taken the name.
    for (const Kind& k : kinds) work_copy.RenameFiles(name, k.Rows, k.Publish, k.Blob, k.Index);
  } catch (...) {
    for (std::size_t i = 0; i < kept; ++i) {
      const Kind& k = kinds[i];
      try {
        table.RestoreOldCopies(true, k.Rows, k.Publish, k.Blob, k.Index);
      } catch (...) {
        // The next file is still worth putting back; the first error is the one reported.
      }
    }
    // Rethrown after the files are back, so the caller sees the first error and a table with its
    // own files.
    throw;
  }
}

// Made on first use and kept, because the object carries state from a Begin call to its Commit or
// Cancel: the pending definition, the held table and the locked schema object. A fresh object for
// each call would lose them.
TKVNDatabaseStatementOperations* TKVNLocalDatabaseManager::StatementOperations() {
  if (catalog_statements_ == nullptr)
    catalog_statements_ = std::make_unique<TKVNCatalogStatements>(*this);
  return catalog_statements_.get();
}

// ---- Common checks and steps

TKVNLocalSessionManager& TKVNCatalogStatements::Session() const { return *database_.Session(); }

// Pass true for no_transaction when the statement is refused in a transaction whatever it works
// on. Statements that allow temporary tables pass false and test for a transaction themselves once
// the table has been found and turns out to be a stored one.
void TKVNCatalogStatements::CheckDatabase(const std::string& operation, bool no_transaction) {
  database_.RequireOpen(operation);
  database_.RequireWritable(operation);
  if (no_transaction) database_.RequireNoTransaction(operation);
}

// The System user passes for any object. A caller that must bind the System user as well calls
// CheckModifiable on the object itself, as BeginAlterTable does.
void TKVNCatalogStatements::CheckModifiable(const TKVNConfigObject& object) const {
  if (!Session().IsSystemUser()) object.CheckModifiable();
}

// The name is resolved for the session's current user and without naming a schema. Callers follow
// the pointer at once, without a null test.
TKVNBaseTable* TKVNCatalogStatements::FindTable(const std::string& name) const {
  return database_.Catalog()->FindBaseTable(nullptr, name, true, true, Session().CurrentUser());
}

// A temporary table skips both the transaction test and the privilege test, but still has to be
// modifiable. For a stored table, on_table chooses where the privilege is looked up: the index
// statements ask for it on the table, DROP TABLE and RENAME TABLE on the database. Callers begin
// the catalog update first, so that the table found is the one they go on to change.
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

// The update begun here can stay open across calls, from a Begin method to its Commit or Cancel.
// EndUpdate writes the catalog and CancelUpdate reads it again, which undoes changes made to
// stored objects in memory; each begin needs one of the two.
void TKVNCatalogStatements::BeginCatalogUpdate() { database_.CatalogManager()->BeginUpdate(); }

// Meant for catch blocks, where a second exception would hide the first. The Begin, Drop and
// Rename methods use it for their own failures; a Commit method that throws leaves the update to
// the matching Cancel.
void TKVNCatalogStatements::CancelCatalogUpdateQuietly() noexcept {
  try {
    database_.CatalogManager()->CancelUpdate();
  } catch (...) {
    // The error that ended the operation is the one to report.
  }
}

// Gives an opened and locked manager, so each successful call has to be matched by a Close,
// directly or through CloseTableManager, CloseAndForget or ReleaseHeldTable. Otherwise the open
// count and the lock stay behind and later exclusive requests are refused.
TKVNTableManager& TKVNCatalogStatements::OpenTableManager(TKVNBaseTable& table,
                                                          std::uint8_t lock_kind) {
  TKVNSchemaObjectManager* manager = database_.TableManagers().OpenObject(&table, lock_kind);
  auto* table_manager = dynamic_cast<TKVNTableManager*>(manager);
  if (table_manager == nullptr) {
    // The object has been opened and locked by now, so both are given back before the error is
    // raised.
    manager->Close(false, true);
    throw EKVNException(kErrorCatalogStatement,
                        FormatText("An error occurred with the %s %s (%s)",
                                   {kCatalogKindTable, table.GetName(), "The table has no files"}));
  }
  return *table_manager;
}

// The counterpart of OpenTableManager for statements that changed the definition. The manager is
// dropped only when this was the last open; while other statements still use the table it stays
// registered for them. The manager reference must not be used after the call, since the release
// may have freed it.
void TKVNCatalogStatements::CloseTableManager(TKVNBaseTable& table,
                                              TKVNTableManager& manager) noexcept {
  try {
    manager.Close(false, true);
    // A changed definition is read afresh by the next open.
    if (manager.OpenCount() == 0) ForgetTableManager(table);
  } catch (...) {
    // Closing gives the lock back whatever else fails; the operation's outcome stands.
  }
}

// Stored and temporary tables differ here. A stored table's manager is released altogether and
// made anew on the next use, while a temporary table's manager stays registered and just has its
// files closed.
void TKVNCatalogStatements::ForgetTableManager(TKVNBaseTable& table) noexcept {
  TKVNSchemaObjectManagers& managers = database_.TableManagers();
  try {
    if (!table.Temporary()) {
      managers.ReleaseObject(&table);
      return;
    }
    // A temporary table's rows live in its files alone, and freeing its manager deletes them:
    // closing the files is enough for the next open to read the definition afresh.
    TKVNSchemaObjectManager* manager = managers.Registered(&table);
    // A manager still in use is left alone, because closing it by force would take the files from
    // statements that are reading them.
    if (manager != nullptr && manager->OpenCount() == 0) manager->Close(true, true);
  } catch (...) {
    // The statement's own outcome is the one to report.
  }
}

// For failure paths, where the manager may hold index layouts or a checksum that no longer match
// the catalog. It closes by force and forgets the manager without looking at the open count first.
// The reference is dead afterwards, which is why the index commits set held_manager_ to null
// themselves instead of calling ReleaseHeldTable.
void TKVNCatalogStatements::CloseAndForget(TKVNBaseTable& table,
                                           TKVNTableManager& manager) noexcept {
  try {
    manager.Close(true, true);
  } catch (...) {
    // The next use reads the table afresh whatever the close left.
  }
  ForgetTableManager(table);
}

// Called after the catalog has been written, when the copy is no longer needed for undoing. The
// path is put together as folder, table name, index extension and old copy extension, so the table
// must still carry the name its files have.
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

// TransferTable raises this when the cursor it opened is not a local one and so cannot read or
// write the text format.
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
  // The checks come before the update is begun, so a refused statement has nothing to cancel. From
  // here on each failure passes through the catch below.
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
    // The new definition belongs to pending_ and is in no list yet, so lookups do not find it. The
    // caller fills it in through the plain pointer and then hands it to CommitCreateTable or
    // CancelCreateTable.
    pending_ = std::move(table);
    return static_cast<TKVNBaseTable*>(pending_.get());
  } catch (...) {
    CancelCatalogUpdateQuietly();
    throw;
  }
}

// Puts the new definition in the list, clears away files that already carry its name, and writes
// the catalog last, since that write is what makes the table exist. On failure the old files
// return and the exception goes on with the catalog update still open: the caller has to call
// CancelCreateTable.
void TKVNCatalogStatements::CommitCreateTable(TKVNBaseTable& table) {
  TKVNBaseTables& tables = *database_.Catalog()->DefaultSchema()->BaseTables();
  // If Add throws, pending_ still owns the definition and the cancel frees it. Giving up ownership
  // before the Add would lose it.
  tables.Add(&table);
  // The list owns it now; a failed write below is undone by the cancel's re-read.
  if (pending_.get() == &table) static_cast<void>(pending_.release());
  // The checksum covers the definition the caller has just finished, so it cannot be computed in
  // BeginCreateTable. It has to be in place before the catalog is written.
  table.UpdateStructureCRC();
  // Files left under the name by a table dropped outside the catalog go to their old copies,
  // so that the new table starts empty; they come back if the catalog cannot be written.
  TKVNSchemaObjectManagers& managers = database_.TableManagers();
  auto* manager = dynamic_cast<TKVNTableManager*>(managers.GetManager(&table));
  // Set once KeepOldCopies has returned. A failure inside KeepOldCopies itself restores nothing
  // here, so that an old copy from an earlier change cannot replace a file that is still in place.
  bool moved = false;
  try {
    if (manager != nullptr) {
      manager->KeepOldCopies(true, true, true, true, true);
      moved = true;
      manager->DeleteFiles();
    }
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    // Restoring is best effort: an error here is swallowed, so that the one that stopped the
    // creation is the one reported.
    if (moved) {
      try {
        manager->RestoreOldCopies(true, true, true, true, true);
      } catch (...) {
      }
    }
    managers.ReleaseObject(&table);
    throw;
  }
  // The manager has served to move the files and is released on this path as on the failing one,
  // so that the first real open starts from the finished definition.
  managers.ReleaseObject(&table);
  Session().ReportCreateStatus(kStatusDone, kCatalogKindTable, table.GetName());
  last_created_ = &table;
}

// The order matters. The name is reported while the definition still exists, the manager goes
// before the table it belongs to, and CancelUpdate comes last because its re-read disposes of a
// definition that the list had already taken over.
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
  // No catalog update is begun in this method: a temporary table is not written to the catalog
  // file. For the same reason it may be created inside a transaction and asks for no CREATE
  // privilege.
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
  // The information table that lists temporary tables keeps its rows, so it has to be told that
  // the list has grown.
  database_.InformationTables().Invalidate(TKVNDatabaseInformationTable::TemporaryTables);
  Session().ReportCreateStatus(kStatusDone, kCatalogKindTable, table.GetName());
}

// Two states are possible. Before a successful Add, pending_ owns the definition and freeing it is
// enough. After it, the list has the table and it must be released through the database, which
// also takes care of its manager and files. There is no catalog update to cancel.
void TKVNCatalogStatements::CancelCreateTemporaryTable(TKVNBaseTable& table) {
  Session().ReportCreateStatus(kStatusNotCompleted, kCatalogKindTable, table.GetName());
  if (pending_.get() == &table) {
    pending_.reset();
    return;
  }
  TKVNTemporaryTables& tables = *database_.Catalog()->DefaultSchema()->TemporaryTables();
  // The search compares addresses, so a table that is in neither place is left alone. The method
  // returns right after the release, because the list has changed and the table is gone.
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
    // The output parameter is set as soon as the table is found, even if a later check throws, so
    // it has a meaning for the caller only when the method returns normally.
    table = FindTable(table_name);
    CheckModifiable(*table);
    if (!table->Temporary()) {
      database_.RequireNoTransaction(operation);
      Session().CheckPrivilege(table, kPrivilegeCreate, operation);
    }
    std::unique_ptr<TKVNIndex> index(static_cast<TKVNIndex*>(table->Indexes()->NewObject()));
    index->SetName(index_name);
    Session().ReportCreateStatus(kStatusStart, kCatalogKindIndex, index_name);
    // The index waits in pending_, outside the table's list, until the commit. Until then the
    // table's definition is unchanged and a cancel has nothing to take out of it.
    pending_ = std::move(index);
    return static_cast<TKVNIndex*>(pending_.get());
  } catch (...) {
    CancelCatalogUpdateQuietly();
    throw;
  }
}

// Adds the index to the definition, builds it in the index file, writes the new checksum to the
// files and then writes the catalog. A failure after the build undoes the file steps in place and
// rethrows, leaving the catalog update to CancelCreateIndex. A build that was stopped is cancelled
// here and returns normally, without an exception.
void TKVNCatalogStatements::CommitCreateIndex(TKVNBaseTable& table, TKVNIndex& index) {
  TKVNTableManager& manager = OpenTableManager(table, kLockExclusive);
  // Taken before the index changes the definition: both the file headers and a temporary table's
  // definition go back to this value if the creation fails.
  const std::uint32_t old_checksum = table.StructureCRC();
  std::int32_t position = -1;
  bool built = false;
  // Nothing reads a temporary table's definition again: a creation that does not happen takes
  // the index out of it here, as its file lets it go (a stored table's is read afresh).
  auto take_back_definition = [&] {
    // While pending_ still holds the index, Add has not succeeded and there is nothing to take
    // out. A stored table needs nothing either, since the cancel reads its definition from the
    // catalog again.
    if (!table.Temporary() || pending_.get() == &index) return;
    // RemoveObject only unlinks the index. Ownership goes back to pending_, so that
    // CancelCreateIndex frees it like an index that was never added.
    table.Indexes()->RemoveObject(&index);
    pending_.reset(&index);
    table.SetStructureCRC(old_checksum);
  };
  try {
    table.Indexes()->Add(&index);
    if (pending_.get() == &index) static_cast<void>(pending_.release());
    // The position exists only after the Add, and it is what the table manager uses to find the
    // index, both to build it and to remove it again.
    position = index.Position();
    built = manager.AddIndex(position, false);
    if (built) {
      table.UpdateStructureCRC();
      // The files and the catalog have to carry the same checksum, so it goes to the files first
      // and the catalog write follows as the last step that can fail.
      manager.SetStructureChecksum(table.StructureCRC());
      database_.CatalogManager()->EndUpdate();
    }
  } catch (...) {
    // The index file goes back to what it held, and the definition without the index.
    if (built) {
      try {
        manager.RemoveIndex(position, false);
        manager.SetStructureChecksum(old_checksum);
      } catch (...) {
      }
    }
    // The manager is closed before the index leaves the definition, because the manager works with
    // the table's index list while it is open.
    CloseTableManager(table, manager);
    take_back_definition();
    throw;
  }
  CloseTableManager(table, manager);
  if (!built) {
    // The build was stopped: the creation is cancelled rather than half done.
    take_back_definition();
    CancelCreateIndex(table, index);
    return;
  }
  Session().ReportCreateStatus(kStatusDone, kCatalogKindIndex, index.GetName());
}

// Handles an index still in pending_ by freeing it. One that a stored table had already taken is
// undone by the re-read in CancelUpdate. The name is reported first, while the index still exists.
void TKVNCatalogStatements::CancelCreateIndex(TKVNBaseTable& /*table*/, TKVNIndex& index) {
  Session().ReportCreateStatus(kStatusNotCompleted, kCatalogKindIndex, index.GetName());
  if (pending_.get() == &index) pending_.reset();
  database_.CatalogManager()->CancelUpdate();
}

// ---- Statements not run by the local database

// ---- ALTER TABLE

TKVNBaseTable* TKVNCatalogStatements::BeginAlterTable(const std::string& name) {
  const std::string operation = CatalogOperationText("ALTER TABLE %s", {name});
  CheckDatabase(operation, false);
  BeginCatalogUpdate();
  try {
    TKVNBaseTable* table = FindTable(name);
    if (!table->Temporary()) {
      // The transaction and privilege errors are worded with the name as the table itself has it,
      // which may be written differently from the name in the statement.
      const std::string stored = CatalogOperationText("ALTER TABLE %s", {table->GetName()});
      database_.RequireNoTransaction(stored);
      Session().CheckPrivilege(database_.Database(), kPrivilegeAlter, stored);
    }
    // Not even the System user changes a built-in table's structure.
    table->CheckModifiable();
    Session().ReportAlterStatus(kStatusStart, kCatalogKindTable, name);
    // Hands out the table itself, but the statement's changes are meant for the copy that
    // CopyTableForAlter makes. CommitAlterTable carries them over, and CancelAlterTable only has
    // to drop the copy.
    return table;
  } catch (...) {
    CancelCatalogUpdateQuietly();
    throw;
  }
}

TKVNBaseTable* TKVNCatalogStatements::CopyTableForAlter(TKVNBaseTable& table) {
  // A temporary table of its own name, so that its files lie beside the table's without
  // touching them; it takes the table's definition and remembers where each column came from.
  std::unique_ptr<TKVNBaseTable> copy = database_.BeginCreateTemporaryTable("", true);
  // Saved before Assign, which overwrites the copy's name with the table's. Without giving the
  // name back, the copy's files would be the table's own.
  const std::string file_name = copy->GetName();
  copy->Assign(table);
  copy->SetName(file_name);
  copy->SetStoredName(file_name);
  copy->SetTemporary(true);
  copy->SetIsWorkingCopy(true);
  copy->SetStructureCRC(table.StructureCRC());
  // Starts from zero so that the bits found at the commit describe this statement's changes and
  // not an earlier alteration's.
  copy->SetAlterationFlags(0);
  TKVNColumns& columns = *copy->Columns();
  for (std::int32_t i = 0; i < columns.Count(); ++i) {
    // Records the source column of each column. With columns a, b and c the marks are 0, 1 and 2;
    // if b is taken out, c still says 2, so its values are read from the right place in the old
    // rows.
    columns.GetColumn(i)->SetCopyPosition(i);
    columns.GetColumn(i)->SetRestartIdentity(false);
  }
  TKVNBaseTable* added = database_.CommitCreateTemporaryTable(std::move(copy));
  // Whoever asks for the copy has to clear this mark again. CommitAlterTable and CancelAlterTable
  // do so at their end, and OptimizeTable right after the call.
  table.SetHasWorkingCopy(true);
  return added;
}

namespace {

// Elements are bit numbers, not masks. Flags of 5 (bits 0 and 2) give true for elements 0 and 2
// and false for element 1.
bool HasAlterElement(std::int32_t flags, int element) { return (flags & (1 << element)) != 0; }

// Whether the existing rows are tried against the changed NOT NULL columns and checks: a
// constraint change that added or changed checks. A check dropped in the same statement does
// not spare the rows the new one.
bool RechecksRows(std::int32_t flags) {
  // Bit 12 alone is not enough. Bits 12 and 16 together (4096 + 65536 = 69632) call for the
  // recheck, while bits 12 and 18 without 16 and 17 do not, and the rows are then left unread.
  return HasAlterElement(flags, 12) && (HasAlterElement(flags, 16) || HasAlterElement(flags, 17));
}

// Which of a table's files an alteration replaces.
struct ReplacedTableFiles {
  bool Rows = false;
  bool Publish = false;
  bool Blob = false;
  bool Index = false;
  // False means that the alteration leaves the table's files in place, so there is nothing to swap
  // in and nothing to put back if the catalog write fails.
  bool Any() const { return Rows || Publish || Blob || Index; }
};

}  // namespace

// Runs in three stages. New files are built under the working copy and swapped in if any were
// replaced; the table then takes over the copy's definition and the catalog is written; last, the
// file headers get the new checksum. A failure up to the catalog write puts the old files back,
// and the exception leaves the catalog update open for CancelAlterTable. On success the working
// copy is freed inside, so the caller must not touch it afterwards.
void TKVNCatalogStatements::CommitAlterTable(TKVNBaseTable& table, TKVNBaseTable& working_copy) {
  // An invalid definition is refused here, before a file is opened or the start of the alteration
  // is logged.
  working_copy.Validate();
  // Flags, kind and name are kept as local values because Assign overwrites the table and the
  // working copy is freed before the last use of them.
  const std::int32_t flags = working_copy.AlterationFlags();
  const std::string kind = table.GetKindName();
  const std::string name = table.GetName();
  auto log_time = [&](const char* when) {
    Session().LogMessage(FormatText(std::string("Alteration of the %s %s ") + when + " at %s",
                                    {kind, name, TimestampValueToText(CurrentTimestampValue(false),
                                                                      true)}));
  };
  log_time("started");
  bool completed = true;
  // Filled only after the swap has succeeded. It tells the failure path of the catalog write which
  // files have an old copy worth restoring.
  ReplacedTableFiles swapped;
  // Becomes non-null as soon as the table has been opened. It is not followed later; it just
  // records that the table's manager has to be forgotten.
  TKVNTableManager* table_files = nullptr;
  try {
    // Bit 0 leads to the path that may build new files. Without it the definition alone changes,
    // with at most a check of the existing rows against it.
    if (HasAlterElement(flags, 0)) {
      working_copy.UpdateStructureCRC();
      ReplacedTableFiles replaced;
      TKVNTableManager& source = OpenTableManager(table, kLockExclusive);
      table_files = &source;
      TKVNTableManager& target = OpenTableManager(working_copy, kLockExclusive);
      // The copy has a generated name, so its manager is told the name of the table it stands for.
      target.SetAlteredTableName(name);
      try {
        if (HasAlterElement(flags, 1)) {
          // Bit 1 writes all rows anew into the copy, so all four kinds of file are replaced and
          // the separate steps for rows, indexes and published updates are skipped.
          completed = source.CopyRowsInto(target);
          replaced = {true, true, true, true};
        } else {
          if (HasAlterElement(flags, 2)) {
            // Bit 2 converts the rows, which replaces the rows and blob files. The indexes follow
            // in their own step below, provided bit 3 is set.
            completed = source.AlterRowsInPlace(target);
            replaced.Rows = replaced.Blob = true;
          } else {
            // The identity restart waits for the new definition (below): the table's rows
            // file is not touched before the catalog is written.
            if (RechecksRows(flags)) completed = source.RecheckConstraints(target);
          }
          if (completed && HasAlterElement(flags, 3)) {
            // Converted rows or another index page size need every index built again;
            // otherwise the key constraint steps take the table's index file over.
            if (HasAlterElement(flags, 2) || HasAlterElement(flags, 4) ||
                HasAlterElement(flags, 11))
              completed = source.AlterIndexes(target);
            // With bit 3 alone, AlterIndexes is skipped and this step does the index work by
            // itself. With bits 2 and 3, the indexes are built first and the key constraints
            // follow. Each step runs only if the one before it was not stopped.
            if (completed) completed = source.AlterKeyConstraints(target);
            replaced.Index = true;
          }
          if (completed && HasAlterElement(flags, 5)) {
            completed = source.CopyPublishedUpdates(target);
            replaced.Publish = true;
          }
        }
      } catch (...) {
        // The copy's open is given back before the error travels on, because CancelAlterTable
        // frees the copy together with its manager.
        target.Close(false, true);
        throw;
      }
      // The copy's manager stays registered: freeing it would delete the copy's files.
      target.Close(false, true);
      source.Close(false, true);
      // The files are renamed after both managers have given back their opens. A stopped
      // alteration skips the swap, so the table keeps its files and the unfinished ones go with
      // the copy.
      if (completed && replaced.Any()) {
        database_.SwapInWorkCopyFiles(source, target, replaced.Rows, replaced.Publish,
                                      replaced.Blob, replaced.Index);
        swapped = replaced;
      }
    } else if (HasAlterElement(flags, 7) || HasAlterElement(flags, 6) ||
               (HasAlterElement(flags, 12) && (HasAlterElement(flags, 16) ||
                                               HasAlterElement(flags, 17) ||
                                               HasAlterElement(flags, 18)))) {
      // No files are rebuilt on this path, but the definition has changed, so the checksum has to
      // be computed again for the catalog and the file headers.
      working_copy.UpdateStructureCRC();
      if (RechecksRows(flags)) {
        // The rows stay where they are; the copy's manager only evaluates its definition's
        // NOT NULL columns and check constraints against them.
        TKVNTableManager& source = OpenTableManager(table, kLockExclusive);
        table_files = &source;
        TKVNTableManager& target = OpenTableManager(working_copy, kLockExclusive);
        target.SetAlteredTableName(name);
        try {
          completed = source.RecheckConstraints(target);
        } catch (...) {
          target.Close(false, true);
          throw;
        }
        target.Close(false, true);
        source.Close(false, true);
      }
    }
  } catch (...) {
    log_time("ended");
    // The manager may have been opened with state from the failed attempt; forgetting it makes the
    // next use start from the catalog.
    if (table_files != nullptr) ForgetTableManager(table);
    throw;
  }
  log_time("ended");
  if (table_files != nullptr) ForgetTableManager(table);
  if (!completed) {
    // Stopped through the progress: nothing was replaced.
    CancelAlterTable(table, &working_copy);
    return;
  }

  // The table takes the copy's definition under its own identity.
  const std::int32_t position = table.Position();
  const std::int32_t number = table.TableNumber();
  const std::string stored_name = table.StoredName();
  // The restart marks are not part of a definition that Assign copies: they are carried over
  // by column id for the restart below.
  std::vector<std::int32_t> restarted;
  // Read before the copy is released. Column ids are used rather than positions, so the marks find
  // their columns whatever the order in the altered table.
  TKVNColumns& copy_columns = *working_copy.Columns();
  for (std::int32_t i = 0; i < copy_columns.Count(); ++i)
    if (copy_columns.GetColumn(i)->RestartIdentity())
      restarted.push_back(copy_columns.GetColumn(i)->ID());
  table.Assign(working_copy);
  table.SetPosition(position);
  table.SetName(name);
  table.SetStoredName(stored_name);
  table.SetTableNumber(number);
  table.SetIsWorkingCopy(false);
  table.SetHasWorkingCopy(false);
  table.SetStructureCRC(working_copy.StructureCRC());
  // The flags stay on the table while it is prepared, written and its files are updated, and go
  // back to 0 at the very end.
  table.SetAlterationFlags(flags);
  // Everything needed from the copy has been taken by now. A CancelAlterTable that follows a later
  // failure still passes the old pointer, which is why that method looks for it in the list of
  // temporary tables first.
  ReleaseWorkingCopy(working_copy);
  try {
    // The table is prepared and validated under its own name before the catalog is written, so a
    // definition that fails here can still be undone together with the files.
    table.Prepare();
    table.Validate();
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    // Without a swap there are no old copies from this alteration, and restoring would bring back
    // files of an earlier one.
    if (swapped.Any()) {
      try {
        // The manager used for the swap has been forgotten, so the files are locked afresh for
        // putting the old copies back.
        TKVNTableManager& files = LockTableFiles(table);
        files.RestoreOldCopies(true, swapped.Rows, swapped.Publish, swapped.Blob, swapped.Index);
        UnlockTableFiles(table, files);
      } catch (...) {
      }
    }
    throw;
  }
  // The files' headers take the new structure checksum.
  table.SetRestructuring();
  // The catalog already holds the new definition while the headers still have the old checksum.
  // The restructuring mark covers the open in this window and is cleared on success and on failure
  // alike.
  try {
    TKVNTableManager& files = OpenTableManager(table, kLockExclusive);
    try {
      files.SetStructureChecksum(table.StructureCRC());
      // The counters restart only here, after the catalog write, so an alteration that fails
      // earlier leaves them as they were. The marks are set on the columns first, because
      // RestartIdentityCounters takes no list of its own.
      if (HasAlterElement(flags, 6)) {
        for (const std::int32_t id : restarted)
          if (auto* column = static_cast<TKVNColumn*>(table.Columns()->FindByID(id, false)))
            column->SetRestartIdentity(true);
        files.RestartIdentityCounters();
      }
      files.MarkFilesChanged();
    } catch (...) {
      CloseTableManager(table, files);
      throw;
    }
    // The marks are cleared after the files are closed, so that they do not restart the counters
    // again at a later alteration.
    CloseTableManager(table, files);
    for (std::int32_t i = 0; i < table.Columns()->Count(); ++i)
      table.Columns()->GetColumn(i)->SetRestartIdentity(false);
  } catch (...) {
    table.ClearRestructuring();
    throw;
  }
  table.ClearRestructuring();
  table.SetAlterationFlags(0);
  Session().ReportAlterStatus(kStatusDone, kCatalogKindTable, name);
}

// Takes a local pointer because ReleaseTemporaryTable wants a pointer variable. The copy's files
// are deleted with its manager, and an error in doing so does not change the outcome of the
// statement.
void TKVNCatalogStatements::ReleaseWorkingCopy(TKVNBaseTable& working_copy) noexcept {
  TKVNBaseTable* copy = &working_copy;
  try {
    database_.ReleaseTemporaryTable(copy);
  } catch (...) {
  }
}

// Serves both an alteration given up by the caller and one stopped or failed in the commit.
// working_copy may be null, when no copy was made, or point to a copy that the commit has already
// freed.
void TKVNCatalogStatements::CancelAlterTable(TKVNBaseTable& table, TKVNBaseTable* working_copy) {
  Session().ReportAlterStatus(kStatusNotCompleted, kCatalogKindTable, table.GetName());
  if (working_copy != nullptr) {
    // Its manager deletes whatever files the copy made.
    TKVNTemporaryTables& temporary = *database_.Catalog()->DefaultSchema()->TemporaryTables();
    // The pointer is compared and not followed until it is found in the list, because a freed copy
    // is no longer there.
    for (std::int32_t i = 0; i < temporary.Count(); ++i)
      if (temporary.Item(i) == working_copy) ReleaseWorkingCopy(*working_copy);
  }
  // Cleared before the cancel, because CancelUpdate reads the catalog again and the table
  // reference should not be used after that. A temporary table is not in the catalog file, so its
  // mark is cleared here and nowhere else on this path.
  table.SetHasWorkingCopy(false);
  database_.CatalogManager()->CancelUpdate();
}

// ---- DROP and RENAME TABLE

TKVNTableManager& TKVNCatalogStatements::LockTableFiles(TKVNBaseTable& table) {
  // Unlike OpenTableManager this locks the manager without opening the files, since the callers
  // are about to move, rename or restore them.
  TKVNSchemaObjectManager* manager = database_.TableManagers().GetManager(&table);
  auto* table_manager = dynamic_cast<TKVNTableManager*>(manager);
  if (table_manager == nullptr)
    throw EKVNException(kErrorCatalogStatement,
                        FormatText("An error occurred with the %s %s (%s)",
                                   {kCatalogKindTable, table.GetName(), "The table has no files"}));
  // A table only kept open by this session is closed; one in use keeps its users and the
  // exclusive lock below refuses the change.
  if (table_manager->Opened() && table_manager->OpenCount() == 0) table_manager->Close(true, true);
  // Throws if the table is in use elsewhere. DROP and RENAME call this before they touch a file,
  // so a refusal leaves the table as it was.
  table_manager->Lock(kLockExclusive);
  return *table_manager;
}

// Pairs with LockTableFiles. The manager is forgotten even when the unlock fails, and the table
// object must still exist at this point because the manager is looked up by it.
void TKVNCatalogStatements::UnlockTableFiles(TKVNBaseTable& table,
                                             TKVNTableManager& manager) noexcept {
  try {
    manager.Unlock(kLockExclusive);
  } catch (...) {
  }
  ForgetTableManager(table);
}

// The files are moved aside, the table leaves the list, and the catalog write decides. Before that
// write everything can be put back; after it the old copies are deleted. The table object itself
// is kept alive until its manager has been let go.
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
    // Tested before the start is reported and before a file is moved, so a table that other
    // objects depend on is refused with nothing to undo.
    table->CheckNotReferenced("dropped");
    Session().ReportDropStatus(kStatusStart, kCatalogKindTable, name);
    if (table->Temporary()) {
      // Its manager deletes a temporary table's files; the catalog file never held it.
      database_.ReleaseTemporaryTable(table);
      // The update was begun before it was known that the table is temporary, so it has to be
      // ended here as well. The table is gone after the release, and the status messages use the
      // name from the statement.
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
    // RemoveObject only unlinks the table, so this pointer takes ownership. The table cannot be
    // freed yet, because unlocking looks its manager up by the table.
    removed.reset(table);
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    // The order of undoing is fixed: the files are put back while the exclusive lock is still
    // held, then the lock goes, and then the catalog is read again.
    if (moved) {
      try {
        manager->RestoreOldCopies(true, true, true, true, true);
      } catch (...) {
      }
    }
    if (manager != nullptr) UnlockTableFiles(*table, *manager);
    CancelCatalogUpdateQuietly();
    // The table is null when the lookup or its checks refused the statement. No start was reported
    // then, so no end is reported either.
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

// Files first, then the definition, then the catalog. If a step after the file rename fails, the
// files get their old name back under the same lock, and the catalog's re-read restores a stored
// table's definition.
void TKVNCatalogStatements::RenameTable(const std::string& old_name, const std::string& new_name) {
  const std::string operation =
      CatalogOperationText("RENAME TABLE %s TO %s", {old_name, new_name});
  CheckDatabase(operation, false);
  BeginCatalogUpdate();
  TKVNBaseTable* table = nullptr;
  TKVNTableManager* manager = nullptr;
  bool renamed = false;
  std::string name_before;
  try {
    table = CheckedTable(old_name, operation, kPrivilegeAlter, false);
    name_before = table->GetName();
    TKVNSchema& schema = *database_.Catalog()->DefaultSchema();
    // The new name must be free among both stored and temporary tables, since a lookup by name
    // searches the two together. The table itself is passed so that its own entry can be told from
    // another's.
    schema.BaseTables()->CheckNameAvailable(table, new_name);
    schema.TemporaryTables()->CheckNameAvailable(table, new_name);
    Session().ReportRenameStatus(kStatusStart, kCatalogKindTable, old_name);
    manager = &LockTableFiles(*table);
    // A temporary table's files carry its name too: left behind, they would be another
    // table's files the day a table takes the old name.
    manager->RenameFiles(new_name, true, true, true, true);
    renamed = true;
    table->NotifyRenamed(new_name);
    table->SetName(new_name);
    // A temporary table has no name in the catalog file, so only a stored table's stored name
    // follows the change.
    if (!table->Temporary()) table->SetStoredName(new_name);
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    if (renamed) {
      try {
        // The failure may have come before the definition took the new name. The files already
        // have it, and the manager finds them by the table's name, so the name is set to match
        // before they are renamed back.
        table->SetName(new_name);
        manager->RenameFiles(name_before, true, true, true, true);
      } catch (...) {
      }
      // The catalog's re-read gives a stored table its name back; it never held a temporary one.
      if (table->Temporary()) table->SetName(name_before);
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
  // For statements that change a table's contents but not the catalog, so a catalog read is enough
  // and no update is begun. The read covers the lookup alone.
  TKVNDatabaseCatalogManager& catalog = *database_.CatalogManager();
  catalog.BeginRead();
  try {
    TKVNBaseTable* table = FindTable(name);
    catalog.EndRead();
    return table;
  } catch (...) {
    // A failure to end the read is swallowed here so that the lookup's error, such as an unknown
    // table, is the one raised.
    try {
      catalog.EndRead();
    } catch (...) {
    }
    throw;
  }
}

// A temporary table skips the transaction and privilege tests. Emptying works on the files through
// the manager and leaves the definition alone, so the manager is closed in the plain way and stays
// registered, unlike after the statements that change a structure.
void TKVNCatalogStatements::EmptyTable(const std::string& name, bool ignore_constraints) {
  const std::string operation = CatalogOperationText("EMPTY TABLE %s", {name});
  CheckDatabase(operation, false);
  TKVNBaseTable* table = ReadTable(name);
  if (!table->Temporary()) {
    database_.RequireNoTransaction(operation);
    // Skipping the constraint pass can leave other tables' rows pointing at nothing: that is
    // an administrator's decision, whatever the user may delete.
    if (ignore_constraints)
      Session().CheckAdministrator(operation);
    else
      Session().CheckPrivilege(table, kPrivilegeDelete, operation);
  }
  CheckModifiable(*table);
  Session().ReportEmptyStatus(kStatusStart, kCatalogKindTable, name);
  bool emptied = false;
  try {
    TKVNTableManager& manager = OpenTableManager(*table, kLockShared);
    try {
      emptied = manager.EmptyTable(ignore_constraints);
    } catch (...) {
      manager.Close(false, true);
      throw;
    }
    manager.Close(false, true);
  } catch (...) {
    Session().ReportEmptyStatus(kStatusNotCompleted, kCatalogKindTable, name);
    throw;
  }
  // A false result is not an error: the statement returns normally and the status message says
  // that it did not complete.
  Session().ReportEmptyStatus(emptied ? kStatusDone : kStatusNotCompleted, kCatalogKindTable,
                              name);
}

// VERIFY and REPAIR share this path. They differ in the operation text, the lock and the repairing
// mark; both ask for the maintain privilege on the database and report through the same verify
// status.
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
    // A repair rewrites files and needs them for itself, while a verification only reads and can
    // share the table with other users.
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
  // The mark is cleared on this path and in the catch above, so it does not outlive the repair.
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

// Rewrites the table's files into a working copy and swaps all four kinds in. The definition does
// not change, so no catalog update is begun and no checksum is written. Most of the care goes into
// statements of this session that have the table open: their shared lock is exchanged for an
// exclusive one and back, and their file streams are reopened on the new files.
void TKVNCatalogStatements::OptimizeTable(const std::string& name, const std::string& index_name) {
  const std::string operation = CatalogOperationText("OPTIMIZE TABLE %s", {name});
  CheckDatabase(operation, true);
  TKVNBaseTable* table = ReadTable(name);
  Session().CheckPrivilege(database_.Database(), kPrivilegeMaintain,
                           CatalogOperationText("OPTIMIZE TABLE %s", {table->GetName()}));
  CheckModifiable(*table);
  TKVNIndexes& indexes = *table->Indexes();
  // Without an index name the position of the primary key's index is used; a given name is looked
  // up among the table's indexes and its position taken.
  const std::int32_t index_number =
      index_name.empty() ? indexes.IndexOfType(kIndexTypePrimaryKey)
                         : indexes.FindByName(index_name, true)->Position();
  Session().ReportOptimizeStatus(kStatusStart, kCatalogKindTable, name);
  TKVNBaseTable* copy = nullptr;
  bool completed = false;
  // Statements of this session prepared on the table keep it open under a shared lock: the
  // optimisation takes the exclusive lock in its place, gives it back afterwards, and the
  // files those statements read are opened again once they were replaced.
  auto* in_use = dynamic_cast<TKVNTableManager*>(database_.TableManagers().GetManager(table));
  // A manager that is merely kept open has a count of 0 and does not count as shared use; it is
  // forgotten at the end like any other.
  const bool shared_users = in_use != nullptr && in_use->Opened() && in_use->OpenCount() > 0;
  // Restores the state from before the exclusive lock, on success and on failure. With shared
  // users the lock is exchanged back to shared, and without them the manager is forgotten. It is
  // noexcept because one of its calls is in a catch block.
  auto give_back = [&]() noexcept {
    try {
      if (shared_users) {
        in_use->Unlock(kLockExclusive);
        in_use->Lock(kLockShared);
      } else {
        ForgetTableManager(*table);
      }
    } catch (...) {
      // The statement's own outcome is the one to report.
    }
  };
  try {
    copy = CopyTableForAlter(*table);
    // Cleared at once, because no alteration of the definition follows, and so none of the exits
    // below has to do it.
    table->SetHasWorkingCopy(false);
    // The shared lock is given up before the exclusive one is asked for. From here until give_back
    // the prepared statements rely on this method to get their lock back.
    if (shared_users) in_use->Unlock(kLockShared);
    try {
      TKVNTableManager& source = OpenTableManager(*table, kLockExclusive);
      // Stays null until the copy has been opened, so the catch closes only what was really
      // opened.
      TKVNTableManager* target = nullptr;
      try {
        target = &OpenTableManager(*copy, kLockExclusive);
        target->SetAlteredTableName(table->GetName());
        completed = source.OptimizeInto(*target, index_number);
      } catch (...) {
        if (target != nullptr) target->Close(false, true);
        source.Close(false, true);
        throw;
      }
      target->Close(false, true);
      source.Close(false, true);
      if (completed) {
        // Statements that have the table open hold streams on its files. These are released before
        // the files are renamed and opened again after it, whether the swap succeeded or not.
        if (shared_users) source.ReleaseFileStreams();
        try {
          database_.SwapInWorkCopyFiles(source, *target, true, true, true, true);
        } catch (...) {
          // The table's own files are back in place: its users read them again.
          if (shared_users) source.ReopenFiles();
          throw;
        }
        if (shared_users) source.ReopenFiles();
      }
    } catch (...) {
      give_back();
      throw;
    }
    give_back();
  } catch (...) {
    // The copy is null when making it failed; otherwise releasing it deletes whatever files were
    // written for it.
    if (copy != nullptr) ReleaseWorkingCopy(*copy);
    Session().ReportOptimizeStatus(kStatusNotCompleted, kCatalogKindTable, name);
    throw;
  }
  // What statements resolved against the table's files before is looked up afresh.
  if (completed) database_.Catalog()->Reset();
  // Without a rename the copy's files are deleted with it.
  ReleaseWorkingCopy(*copy);
  Session().ReportOptimizeStatus(completed ? kStatusDone : kStatusNotCompleted, kCatalogKindTable,
                                 name);
}
TKVNIndex* TKVNCatalogStatements::BeginAlterIndex(const std::string& table_name,
                                                  TKVNBaseTable*& table,
                                                  const std::string& index_name) {
  const std::string operation =
      CatalogOperationText("ALTER INDEX %s ON %s", {index_name, table_name});
  CheckDatabase(operation, false);
  BeginCatalogUpdate();
  try {
    // ALTER INDEX asks for the privilege on the table rather than on the database, hence the last
    // argument.
    table = CheckedTable(table_name, operation, kPrivilegeAlter, true);
    auto* index = static_cast<TKVNIndex*>(table->Indexes()->FindByName(index_name, true));
    CheckModifiable(*index);
    // The caller changes the index in place. A stored index can be read from the catalog again,
    // but a temporary table's cannot, so its old definition is kept in pending_ for
    // CancelAlterIndex.
    if (table->Temporary()) {
      pending_.reset(table->Indexes()->NewObject());
      pending_->Assign(*index);
    }
    // The open table keeps the index's old key layout until the commit rebuilds it.
    HoldTable(*table);
    Session().ReportAlterStatus(kStatusStart, kCatalogKindIndex, index_name);
    return index;
  } catch (...) {
    // Everything is undone in reverse: the kept definition, the held table, then the catalog
    // update. ReleaseHeldTable does nothing if the failure came before the table was held.
    pending_.reset();
    ReleaseHeldTable();
    CancelCatalogUpdateQuietly();
    throw;
  }
}

// Needs the table held by BeginAlterIndex. The index is removed from the file under its old layout
// and built again from the changed definition at the same position, then the checksum and the
// catalog are written. On failure the whole index file is put back from its copy, and
// CancelAlterIndex still has to be called; a stopped build is cancelled here.
void TKVNCatalogStatements::CommitAlterIndex(TKVNBaseTable& table, TKVNIndex& index) {
  TKVNTableManager& manager = *held_manager_;
  const std::int32_t position = index.Position();
  bool copied = false;
  bool built = false;
  try {
    // One copy of the index file from before both steps: it is what a failure puts back,
    // up to the catalog write.
    manager.KeepOldCopies(false, false, false, false, true);
    // Set after the copy exists, so that a failure to make it does not restore an older one over
    // the current index file.
    copied = true;
    manager.RemoveIndex(position, false);
    built = manager.AddIndex(position, false, false);
    if (built) {
      table.UpdateStructureCRC();
      manager.SetStructureChecksum(table.StructureCRC());
      database_.CatalogManager()->EndUpdate();
    }
  } catch (...) {
    if (copied) {
      try {
        manager.RestoreIndexFile();
      } catch (...) {
      }
    }
    // The held manager has the old layouts no more: it is closed and read afresh.
    CloseAndForget(table, manager);
    // Both pointers are cleared by hand because the manager has already been closed and forgotten.
    // The ReleaseHeldTable in CancelAlterIndex then finds nothing to close a second time.
    held_manager_ = nullptr;
    held_table_ = nullptr;
    throw;
  }
  if (!built) {
    try {
      manager.RestoreIndexFile();
    } catch (...) {
    }
    CloseAndForget(table, manager);
    held_manager_ = nullptr;
    held_table_ = nullptr;
    // Reports the statement as not completed, restores a temporary table's definition and cancels
    // the update, so the method can return normally.
    CancelAlterIndex(table, index);
    return;
  }
  // The table is closed before its copy of the index file is deleted; up to the catalog write that
  // copy was the way back.
  ReleaseHeldTable();
  DeleteIndexCopy(table);
  pending_.reset();
  Session().ReportAlterStatus(kStatusDone, kCatalogKindIndex, index.GetName());
}

void TKVNCatalogStatements::CancelAlterIndex(TKVNBaseTable& table, TKVNIndex& index) {
  Session().ReportAlterStatus(kStatusNotCompleted, kCatalogKindIndex, index.GetName());
  // Only a temporary table's index has its old definition kept: a stored one is read afresh.
  if (table.Temporary() && pending_ != nullptr) {
    // The old definition is assigned into the existing index, so that pointers to the index stay
    // valid, and the checksum is computed again to match.
    index.Assign(*pending_);
    pending_.reset();
    table.UpdateStructureCRC();
  }
  // Closed before CancelUpdate, which reads the catalog again: closing needs the table that
  // held_table_ points to.
  ReleaseHeldTable();
  database_.CatalogManager()->CancelUpdate();
}

// Works on a copy of the index file, like ALTER INDEX, but opens the table itself and holds
// nothing between calls. The index leaves the file first, then the definition, then the catalog;
// the position is taken while the index is still in the list.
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
    // A false result is treated as an error here, unlike in the builds, and goes through the same
    // catch that puts the index file back.
    if (!manager->RemoveIndex(position, false))
      throw EKVNException(kErrorCatalogStatement,
                          FormatText("An error occurred with the %s %s (%s)",
                                     {kCatalogKindIndex, index_name,
                                      "The index could not be dropped"}));
    table->Indexes()->RemoveObject(index);
    // Owns the unlinked index until the table is closed, so that the open manager does not see it
    // freed.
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
    // A manager that has been through a failed drop may lack the index, so it is closed by force
    // rather than given back for further use.
    if (manager != nullptr) CloseAndForget(*table, *manager);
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

// An index has no file of its own, so nothing is renamed on disk: the definition, the checksum in
// the file headers and the catalog change. The table is still opened exclusively, because writing
// the checksum changes its files.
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
    // Index names have to be unique within their table, so only this table's list is asked.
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
      CloseAndForget(*table, manager);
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
// ---- Triggers

void TKVNCatalogStatements::HoldTable(TKVNBaseTable& table) {
  // The two members are set after the open has succeeded, so a refused lock leaves them as they
  // were. One table can be held at a time, and the next Commit or Cancel gives it back.
  held_manager_ = &OpenTableManager(table, kLockExclusive);
  held_table_ = &table;
}

// May be called when nothing is held, which lets the catch blocks call it whatever step failed.
// Clearing both pointers makes a second call harmless.
void TKVNCatalogStatements::ReleaseHeldTable() noexcept {
  if (held_manager_ != nullptr) CloseTableManager(*held_table_, *held_manager_);
  held_manager_ = nullptr;
  held_table_ = nullptr;
}

// Stricter than CheckedTable: a transaction is refused and the privilege on the table is asked for
// even if the table is temporary. It has to run inside a catalog read or update, which its callers
// begin.
TKVNBaseTable* TKVNCatalogStatements::CheckedTriggerTable(const std::string& table_name,
                                                          const std::string& operation,
                                                          std::int32_t privilege) {
  CheckDatabase(operation, true);
  TKVNBaseTable* table = FindTable(table_name);
  CheckModifiable(*table);
  Session().CheckPrivilege(table, privilege, operation);
  return table;
}

TKVNTrigger* TKVNCatalogStatements::BeginCreateTrigger(const std::string& table_name,
                                                       TKVNBaseTable*& table,
                                                       const std::string& trigger_name) {
  const std::string operation =
      CatalogOperationText("CREATE TRIGGER %s ON %s", {trigger_name, table_name});
  CheckDatabase(operation, true);
  // The database is checked before the update is begun, and again inside CheckedTriggerTable,
  // which cannot assume that its caller did so.
  BeginCatalogUpdate();
  try {
    table = CheckedTriggerTable(table_name, operation, kPrivilegeCreate);
    // The table stays open exclusively until the trigger is in place or given up.
    HoldTable(*table);
    std::unique_ptr<TKVNTrigger> trigger(static_cast<TKVNTrigger*>(table->Triggers()->NewObject()));
    trigger->SetName(trigger_name);
    Session().ReportCreateStatus(kStatusStart, kCatalogKindTrigger, trigger_name);
    pending_ = std::move(trigger);
    return static_cast<TKVNTrigger*>(pending_.get());
  } catch (...) {
    ReleaseHeldTable();
    CancelCatalogUpdateQuietly();
    throw;
  }
}

// A requested position (from 0) before the first trigger counts as the first, past the last
// as the end.
void TKVNCatalogStatements::PlaceTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) {
  TKVNTriggers& triggers = *table.Triggers();
  // Without a requested position the trigger goes to the end of the list.
  if (!trigger.PositionGiven()) {
    triggers.Add(&trigger);
    return;
  }
  // With three triggers in the list, a request for -1 becomes 0, 1 stays 1, and 9 becomes 3, which
  // inserts after the last one.
  const std::int32_t position = std::clamp(trigger.Position(), 0, triggers.Count());
  // The request is used up before the insert, so that a later commit does not move the trigger
  // again; from then on the list gives its position.
  trigger.SetPositionGiven(false, 0);
  triggers.Insert(position, &trigger);
}

// The trigger enters the list first, then pending_ lets go of it, so a failed insert leaves it to
// the cancel. The table stays held until the catalog is written. Trigger changes do not touch the
// structure checksum, so no file is rewritten.
void TKVNCatalogStatements::CommitCreateTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) {
  PlaceTrigger(table, trigger);
  if (pending_.get() == &trigger) static_cast<void>(pending_.release());
  database_.CatalogManager()->EndUpdate();
  ReleaseHeldTable();
  Session().ReportCreateStatus(kStatusDone, kCatalogKindTrigger, trigger.GetName());
}

// The name is reported before the trigger can be freed, and the table is given back before the
// catalog is read again.
void TKVNCatalogStatements::CancelCreateTrigger(TKVNBaseTable& /*table*/, TKVNTrigger& trigger) {
  Session().ReportCreateStatus(kStatusNotCompleted, kCatalogKindTrigger, trigger.GetName());
  ReleaseHeldTable();
  if (pending_.get() == &trigger) pending_.reset();
  database_.CatalogManager()->CancelUpdate();
}

TKVNTrigger* TKVNCatalogStatements::BeginAlterTrigger(const std::string& table_name,
                                                      TKVNBaseTable*& table,
                                                      const std::string& trigger_name) {
  const std::string operation =
      CatalogOperationText("ALTER TRIGGER %s ON %s", {trigger_name, table_name});
  CheckDatabase(operation, true);
  BeginCatalogUpdate();
  try {
    table = CheckedTriggerTable(table_name, operation, kPrivilegeAlter);
    auto* trigger = static_cast<TKVNTrigger*>(table->Triggers()->FindByName(trigger_name, true));
    HoldTable(*table);
    Session().ReportAlterStatus(kStatusStart, kCatalogKindTrigger, trigger_name);
    // The caller changes the trigger in the list directly. A cancel relies on the catalog's
    // re-read to bring the old definition back.
    return trigger;
  } catch (...) {
    ReleaseHeldTable();
    CancelCatalogUpdateQuietly();
    throw;
  }
}

void TKVNCatalogStatements::CommitAlterTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) {
  if (trigger.PositionGiven()) {
    // The trigger still sits where it was; it moves to the place the statement asked for.
    TKVNTriggers& triggers = *table.Triggers();
    // Saved before the trigger leaves the list and set again afterwards. For A, B, C with C wanted
    // at 0: the previous position is 2, deleting it leaves A, B, and the insert at clamp(0, 0, 2)
    // = 0 gives C, A, B. A request for 9 would be clamped to 2 and put C back at the end.
    const std::int32_t wanted = trigger.Position();
    triggers.Delete(trigger.PreviousPosition());
    trigger.SetPosition(wanted);
    PlaceTrigger(table, trigger);
  }
  database_.CatalogManager()->EndUpdate();
  ReleaseHeldTable();
  Session().ReportAlterStatus(kStatusDone, kCatalogKindTrigger, trigger.GetName());
}

// Closing the held table needs the table object, so it comes before CancelUpdate and its re-read.
void TKVNCatalogStatements::CancelAlterTrigger(TKVNBaseTable& /*table*/, TKVNTrigger& trigger) {
  Session().ReportAlterStatus(kStatusNotCompleted, kCatalogKindTrigger, trigger.GetName());
  ReleaseHeldTable();
  database_.CatalogManager()->CancelUpdate();
}

void TKVNCatalogStatements::DropTrigger(const std::string& table_name,
                                        const std::string& trigger_name) {
  const std::string operation =
      CatalogOperationText("DROP TRIGGER %s FROM %s", {trigger_name, table_name});
  CheckDatabase(operation, true);
  BeginCatalogUpdate();
  TKVNTrigger* trigger = nullptr;
  std::unique_ptr<TKVNTrigger> removed;
  try {
    TKVNBaseTable* table = CheckedTriggerTable(table_name, operation, kPrivilegeDrop);
    trigger = static_cast<TKVNTrigger*>(table->Triggers()->FindByName(trigger_name, true));
    trigger->CheckNotReferenced("dropped");
    Session().ReportDropStatus(kStatusStart, kCatalogKindTrigger, trigger_name);
    HoldTable(*table);
    table->Triggers()->RemoveObject(trigger);
    // Keeps the unlinked trigger alive until the method ends, so that the undo and the status
    // messages run while it still exists.
    removed.reset(trigger);
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    ReleaseHeldTable();
    CancelCatalogUpdateQuietly();
    if (trigger != nullptr)
      Session().ReportDropStatus(kStatusNotCompleted, kCatalogKindTrigger, trigger_name);
    throw;
  }
  ReleaseHeldTable();
  Session().ReportDropStatus(kStatusDone, kCatalogKindTrigger, trigger_name);
}

// The table is held exclusively while the name changes, so no other user has it open. On failure
// the re-read in the cancel gives the trigger its old name back.
void TKVNCatalogStatements::RenameTrigger(const std::string& table_name,
                                          const std::string& old_name,
                                          const std::string& new_name) {
  const std::string operation =
      CatalogOperationText("RENAME TRIGGER %s ON %s TO %s", {old_name, table_name, new_name});
  CheckDatabase(operation, true);
  BeginCatalogUpdate();
  TKVNConfigObject* trigger = nullptr;
  try {
    TKVNBaseTable* table = CheckedTriggerTable(table_name, operation, kPrivilegeAlter);
    trigger = table->Triggers()->FindByName(old_name, true);
    table->Triggers()->CheckNameAvailable(trigger, new_name);
    Session().ReportRenameStatus(kStatusStart, kCatalogKindTrigger, old_name);
    HoldTable(*table);
    trigger->SetName(new_name);
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    ReleaseHeldTable();
    CancelCatalogUpdateQuietly();
    if (trigger != nullptr)
      Session().ReportRenameStatus(kStatusNotCompleted, kCatalogKindTrigger, old_name);
    throw;
  }
  ReleaseHeldTable();
  Session().ReportRenameStatus(kStatusDone, kCatalogKindTrigger, new_name);
}

// Begins a catalog read and not an update, because nothing is written to the catalog file. The
// ALTER privilege on the table is still required.
void TKVNCatalogStatements::SetTriggerEnabled(const std::string& table_name,
                                              const std::string& trigger_name, bool enabled) {
  const std::string operation = CatalogOperationText(
      enabled ? "ENABLE TRIGGER %s ON %s" : "DISABLE TRIGGER %s ON %s", {trigger_name, table_name});
  CheckDatabase(operation, true);
  TKVNDatabaseCatalogManager& catalog = *database_.CatalogManager();
  catalog.BeginRead();
  try {
    TKVNBaseTable* table = CheckedTriggerTable(table_name, operation, kPrivilegeAlter);
    auto* trigger = static_cast<TKVNTrigger*>(table->Triggers()->FindByName(trigger_name, true));
    // The catalog file has no place for the flag: it holds for this catalog in memory.
    trigger->SetEnabled(enabled);
    catalog.EndRead();
  } catch (...) {
    try {
      catalog.EndRead();
    } catch (...) {
    }
    throw;
  }
  // The information table of triggers may hold rows with the old flag, so it is invalidated after
  // the change has been made.
  database_.InformationTables().Invalidate(TKVNDatabaseInformationTable::Triggers);
  if (enabled)
    Session().ReportEnabled(kCatalogKindTrigger, trigger_name);
  else
    Session().ReportDisabled(kCatalogKindTrigger, trigger_name);
}

void TKVNCatalogStatements::EnableTrigger(const std::string& table_name,
                                          const std::string& trigger_name) {
  SetTriggerEnabled(table_name, trigger_name, true);
}

void TKVNCatalogStatements::DisableTrigger(const std::string& table_name,
                                           const std::string& trigger_name) {
  SetTriggerEnabled(table_name, trigger_name, false);
}

// ---- Views, functions and procedures

// One kind of stored schema object: its list, its open-object managers, its statements.
struct TKVNCatalogStatements::SchemaObjectKind {
  const char* Kind;
  const char* CreateText;
  const char* AlterText;
  const char* DropText;
  const char* RenameText;
  // List and Managers point into the catalog and the database manager and are not owned here.
  TKVNPrivilegedConfigObjects* List;
  TKVNSchemaObjectManagers* Managers;
  // True for functions and procedures. RenameSchemaObject uses it to decide whether the new name
  // must also be free among the tables.
  bool Routine;
};

// Built anew for each call, so List is taken from the catalog as it is at that moment. The values
// follow the order of the struct's fields and must be changed together with it.
TKVNCatalogStatements::SchemaObjectKind TKVNCatalogStatements::ViewKind() const {
  return {"view",          "CREATE VIEW %s",
          "ALTER VIEW %s", "DROP VIEW %s",
          "RENAME VIEW %s TO %s", database_.Catalog()->DefaultSchema()->Views(),
          &database_.ViewManagers(), false};
}

// Functions and procedures have separate lists but share the routine managers; the same holds for
// ProcedureKind.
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
  // As with CREATE TABLE, the update is begun after the checks, so a refused statement needs no
  // cancel.
  BeginCatalogUpdate();
  try {
    std::unique_ptr<TKVNPrivilegedConfigObject> object(
        kind.List->NewObjectFor(Session().CurrentUser()));
    object->SetName(name);
    object->SetStoredName(name);
    // Functions and procedures draw from the routine numbers. A view draws from the table numbers,
    // so it cannot get the same number as a table.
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

// No manager is locked, since the object was in no list until now and nobody can be using it. If
// the catalog write fails, the object already belongs to the list and the cancel's re-read removes
// it.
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
    // Recorded once the lock is held, so UnlockSchemaObject gives back only a lock that was really
    // taken.
    locked_ = object;
    Session().ReportAlterStatus(kStatusStart, kind.Kind, name);
    return object;
  } catch (...) {
    CancelCatalogUpdateQuietly();
    throw;
  }
}

// Does nothing when no object is locked, so failure paths can call it freely. Unlock and release
// are tried separately, so that the manager is released even if the unlock fails; without the
// release, it would keep the old definition.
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
  // If the write fails the lock stays, and CancelAlterSchemaObject gives it back along with the
  // update.
  database_.CatalogManager()->EndUpdate();
  UnlockSchemaObject(kind);
  Session().ReportAlterStatus(kStatusDone, kind.Kind, object.GetName());
}

void TKVNCatalogStatements::CancelAlterSchemaObject(const SchemaObjectKind& kind,
                                                    TKVNPrivilegedConfigObject& object) {
  Session().ReportAlterStatus(kStatusNotCompleted, kind.Kind, object.GetName());
  // The manager is looked up by the object, so this comes before the cancel's re-read, which may
  // replace the object.
  UnlockSchemaObject(kind);
  database_.CatalogManager()->CancelUpdate();
}

// Views and routines have no files to move aside, so the catalog write alone decides and the
// re-read is enough to undo a failure. Temporary objects skip the privilege test but not the tests
// for being modifiable and unreferenced.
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
  // Comes before the object is freed, because locked_ still points to it and the managers are
  // keyed by it.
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
    // Only a stored object has a name in the catalog file that has to follow.
    if (!object->Temporary()) object->SetStoredName(new_name);
    database_.CatalogManager()->EndUpdate();
  } catch (...) {
    CancelCatalogUpdateQuietly();
    if (object != nullptr)
      Session().ReportRenameStatus(kStatusNotCompleted, kind.Kind, old_name);
    throw;
  }
  // The manager was made for the object under its old name; releasing it makes the next use start
  // from the renamed definition.
  kind.Managers->ReleaseObject(object);
  Session().ReportRenameStatus(kStatusDone, kind.Kind, new_name);
}

// The view, function and procedure methods below add only their kind to the shared steps. The cast
// back to the concrete type holds as long as the kind passed is the one whose list creates that
// type.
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

// ---- GRANT and REVOKE on catalog objects

TKVNPrivilegedConfigObject* TKVNCatalogStatements::GrantObject(const std::string& name,
                                                               std::int32_t object_type) const {
  TKVNSchema& schema = *database_.Catalog()->DefaultSchema();
  TKVNUser* user = Session().CurrentUser();
  // Any object type other than the three named here is looked up as a table in the default schema.
  switch (object_type) {
    case kGrantOnView: return schema.Views()->FindByNameFor(name, user, true);
    case kGrantOnProcedure: return schema.Procedures()->FindByNameFor(name, user, true);
    case kGrantOnFunction: return schema.Functions()->FindByNameFor(name, user, true);
    default: return database_.Catalog()->FindBaseTable(&schema, name, false, true, user);
  }
}

// Takes two things in order, a read of the session configuration for the grantee and an update of
// the catalog for the object, and gives them back in reverse on each path. The catalog update ends
// in EndUpdate or in the inner catch, the configuration read at the end or in the outer one.
void TKVNCatalogStatements::ChangePrivilege(bool grant, const std::string& grantee,
                                            const std::string& object_name,
                                            std::int32_t privilege, std::int32_t object_type) {
  const std::string privilege_name = PrivilegeName(privilege);
  const std::string operation =
      CatalogOperationText(grant ? "GRANT %s ON %s TO %s" : "REVOKE %s ON %s FROM %s",
                           {privilege_name, object_name, grantee});
  database_.RequireOpen(operation);
  Session().CheckAdministrator(operation);
  database_.RequireWritable(operation);
  TKVNSessionConfigManager& config = *Session().ConfigManager();
  config.BeginRead();
  TKVNPrivilegedConfigObject* object = nullptr;
  try {
    BeginCatalogUpdate();
    try {
      TKVNConfig& root = *Session().Config();
      // Users are searched first and quietly, then roles, where a missing name is an error. If a
      // user and a role had the same name, the user would get the privilege.
      TKVNConfigObject* found = root.Users()->FindByName(grantee, false);
      if (found == nullptr) found = root.Roles()->FindByName(grantee, true);
      auto* authorization = static_cast<TKVNAuthorization*>(found);
      object = GrantObject(object_name, object_type);
      CheckModifiable(*object);
      // Both outcomes are reported through the same lambda, so a start is followed by one end
      // message, either done or not completed.
      auto report = [&](std::int32_t phase) {
        if (grant)
          Session().ReportGrantPrivilegeStatus(phase, privilege_name, object->GetKindName(),
                                               object->GetName());
        else
          Session().ReportRevokePrivilegeStatus(phase, privilege_name, object->GetKindName(),
                                                object->GetName());
      };
      report(kStatusStart);
      try {
        // The value for all privileges goes to the calls that handle them together. Grants also
        // pass the current user as the one who grants; revokes name only the grantee.
        if (grant && privilege == kPrivilegeAll)
          object->GrantAllPrivileges(Session().CurrentUser(), authorization);
        else if (grant)
          object->Grant(Session().CurrentUser(), authorization, privilege);
        else if (privilege == kPrivilegeAll)
          object->RevokeAll(authorization);
        else
          object->Revoke(authorization, privilege);
        // Cached answers of earlier privilege checks would otherwise still hold after the change.
        object->ClearPrivilegeCache();
        database_.CatalogManager()->EndUpdate();
      } catch (...) {
        report(kStatusNotCompleted);
        throw;
      }
      report(kStatusDone);
    } catch (...) {
      CancelCatalogUpdateQuietly();
      throw;
    }
  } catch (...) {
    try {
      config.EndRead();
    } catch (...) {
    }
    throw;
  }
  // Outside the try, so that on success an error in ending the read is reported, while the catch
  // above swallows it in favour of the first error.
  config.EndRead();
}

void TKVNCatalogStatements::GrantPrivilege(const std::string& grantee,
                                           const std::string& object_name,
                                           std::int32_t privilege, std::int32_t object_type) {
  ChangePrivilege(true, grantee, object_name, privilege, object_type);
}

void TKVNCatalogStatements::RevokePrivilege(const std::string& grantee,
                                            const std::string& object_name,
                                            std::int32_t privilege, std::int32_t object_type) {
  ChangePrivilege(false, grantee, object_name, privilege, object_type);
}

// ---- IMPORT TABLE and EXPORT TABLE

namespace {

// The file being read or written in a store, as a stream the cursor's text transfer works on:
// reads and writes pass straight to the store's transfer, so a remote store serves as well.
class StoreFileStream final : public TKVNStream {
 public:
  StoreFileStream(TKVNStoreManager& store, std::int64_t size) : store_(store), size_(size) {}

  std::int64_t GetPosition() const override { return position_; }
  // Accepts the current position, so that a caller may set it without effect, and raises an error
  // for any other, because a store transfer only runs forward.
  void SetPosition(std::int64_t position) override {
    // Only the header of an export file is ever revisited, which the text transfer does not.
    if (position != position_)
      throw EKVNException(9999, "A store file is read and written in order");
  }
  // For an import this is the size that the store gave for the file; for an export it starts at 0
  // and grows with what is written.
  std::int64_t GetSize() const override { return size_; }
  void SetSize(std::int64_t) override {}
  std::int64_t Seek(std::int32_t, std::int64_t) override { return position_; }
  std::int32_t ReadBytes(TKVNBytes& bytes, std::int32_t offset, std::int32_t n) override {
    // Makes room for the whole request: with 10 bytes present, an offset of 8 and 6 to read, the
    // buffer grows to 14. It is not cut back if fewer bytes arrive, so the caller has to go by the
    // returned count.
    if (static_cast<std::int64_t>(bytes.size()) < static_cast<std::int64_t>(offset) + n)
      bytes.resize(static_cast<std::size_t>(offset) + static_cast<std::size_t>(n));
    return ReadBuffer(bytes.data() + offset, n);
  }
  std::int32_t ReadBuffer(void* buffer, std::int32_t n) override {
    piece_.Clear();
    // The store fills the memory piece and the bytes are copied on from there. A result of 0 or
    // less copies nothing and leaves the position where it was, but is handed back unchanged.
    const std::int32_t read = store_.ReadFile(piece_, n);
    if (read > 0) std::memcpy(buffer, piece_.GetMemory(), static_cast<std::size_t>(read));
    position_ += read > 0 ? read : 0;
    return read;
  }
  std::int32_t WriteBytes(const TKVNBytes& bytes, std::int32_t offset, std::int32_t n) override {
    return WriteBuffer(bytes.data() + offset, n);
  }
  std::int32_t WriteBuffer(const void* buffer, std::int32_t n) override {
    piece_.Clear();
    piece_.WriteBuffer(buffer, n);
    // Rewound because the store reads the piece from its current position, which is at the end
    // after the bytes were put in.
    piece_.SetPosition(0);
    const std::int32_t written = store_.WriteFile(piece_, n);
    position_ += written > 0 ? written : 0;
    // Keeps the size from falling behind the position as an export grows.
    size_ = std::max(size_, position_);
    return written;
  }

 private:
  TKVNStoreManager& store_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  // One buffer for all transfers of this stream, cleared before each use, so reads and writes
  // cannot be interleaved with a piece still in it.
  TKVNMemoryStream piece_;
};

}  // namespace

// Import and export share one path: open the store, check the rights, begin the file, run the
// cursor's text transfer, end the file. Errors are kept and not rethrown at once, so that the
// store is closed on every path after it was opened. A transfer that was stopped is not an error
// and ends with a message.
void TKVNCatalogStatements::TransferTable(const TKVNTransferSettings& settings, bool import) {
  const std::string operation =
      CatalogOperationText(import ? "IMPORT TABLE %s" : "EXPORT TABLE %s", {settings.TableName});
  database_.RequireOpen(operation);
  TKVNLocalSessionManager& session = Session();
  // Outside the try: if the store cannot be opened there is nothing to cancel or close, and the
  // exception simply leaves.
  TKVNStoreManager* store = session.OpenStore(settings.StoreName, true, false);
  std::exception_ptr failure;
  bool begun = false;
  try {
    // The rights of the statement the transfer stands for: rows read need SELECT, rows
    // inserted INSERT (checked for each row by the table).
    TKVNBaseTable* table =
        database_.Catalog()->FindBaseTable(nullptr, settings.TableName, true, true,
                                           session.CurrentUser());
    if (import) {
      // A read-only table refuses an import, except that a system table passes this test and is
      // left to CheckModifiable, which the System user passes.
      if (table->ReadOnly() && !table->System())
        throw EKVNException(
            kErrorDatabaseReadOnly,
            FormatText("The %s %s is read-only and this operation cannot be performed (%s)",
                       {kCatalogKindTable, table->GetName(), operation}));
      CheckModifiable(*table);
    } else {
      session.CheckPrivilege(table, kPrivilegeSelect, operation);
    }
    std::int64_t size = 0;
    if (import)
      size = store->BeginReadFile(settings.FileName);
    else
      store->BeginWriteFile(settings.FileName);
    // Set after the store has accepted the file. Failures before this point must not cancel a
    // transfer that was never begun.
    begun = true;
    std::unique_ptr<TKVNCursor> cursor(
        database_.OpenTableForTransfer(settings.SchemaName, settings.TableName, !import));
    auto* local = dynamic_cast<TKVNLocalCursor*>(cursor.get());
    if (local == nullptr) RaiseNotAvailable(operation);
    const char* kind = kCatalogKindTable;
    session.StatusMessage(FormatText("%s the %s %s...", {import ? "Importing" : "Exporting",
                                                         kind, settings.TableName}));
    bool completed = false;
    StoreFileStream file(*store, size);
    session.BeginProgress();
    try {
      // The session's answer goes back to the cursor, which lets a user stop the transfer; the
      // cursor then returns false.
      const auto progress = [&](std::int32_t percent) {
        return session.ProgressPercent(percent);
      };
      completed = import ? local->ParseImport(file, settings, progress)
                         : local->WriteExport(file, settings, progress);
    } catch (...) {
      // Progress is ended on both paths, so that the session is not left showing a transfer that
      // is over.
      session.EndProgress();
      throw;
    }
    session.EndProgress();
    if (completed)
      session.StatusMessage(FormatText("The %s %s was %s successfully",
                                       {kind, settings.TableName,
                                        import ? "imported" : "exported"}));
    else
      session.StatusMessage(FormatText("The %s of the %s %s did not complete",
                                       {import ? "import" : "export", kind, settings.TableName}));
    if (import)
      store->EndReadFile();
    else
      store->EndWriteFile();
  } catch (...) {
    // Saved first, before the clean-up below can throw and catch errors of its own.
    failure = std::current_exception();
    if (begun) {
      session.StatusMessage(FormatText("The %s of the %s %s did not complete",
                                       {import ? "import" : "export", kCatalogKindTable,
                                        settings.TableName}));
      try {
        // A half-written export would pass for a whole one.
        if (import)
          store->CancelReadFile();
        else
          store->CancelWriteFile();
      } catch (...) {
      }
    }
  }
  // The cursor and the file stream, which refers to the store, were destroyed with the try block
  // above, so nothing uses the store any more.
  try {
    store->Close();
  } catch (...) {
    // An error in closing is reported only if the transfer itself went well; otherwise the earlier
    // error is the useful one.
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TKVNCatalogStatements::ImportTable(const TKVNTransferSettings& settings) {
  TransferTable(settings, true);
}
void TKVNCatalogStatements::ExportTable(const TKVNTransferSettings& settings) {
  TransferTable(settings, false);
}
// Every statement the migrator hands over runs as the session's user would run it, with the
// rights each statement asks for.
void TKVNCatalogStatements::MigrateDatabase(
    const std::string& migrator_name, const std::vector<TKVNParameterAssignment>& parameters,
    bool with_rows) {
  const std::string operation = CatalogOperationText("MIGRATE FROM %s", {migrator_name});
  database_.RequireOpen(operation);
  database_.RequireWritable(operation);
  TKVNSessionConfigManager& config = *Session().ConfigManager();
  // The configuration is read just long enough to find the migrator. The read is ended before the
  // migration starts, so it is not held while the migrated statements run, and a missing migrator
  // ends it too.
  config.BeginRead();
  TKVNMigrator* migrator = nullptr;
  try {
    migrator = static_cast<TKVNMigrator*>(
        Session().Config()->Migrators()->FindByName(migrator_name, true));
  } catch (...) {
    config.EndRead();
    throw;
  }
  config.EndRead();
  std::vector<std::pair<std::string, std::string>> values;
  for (const TKVNParameterAssignment& parameter : parameters)
    values.emplace_back(parameter.Name, parameter.Value);
  // The migrator calls back into this database: it hands over SQL text one statement at a time and
  // reports its progress in percent. The lambdas capture by reference and must not be kept beyond
  // this call.
  migrator->Migrate(
      values, with_rows,
      [&](const std::string& sql) {
        std::unique_ptr<TKVNStatementManager> statement(database_.PrepareStatement(sql));
        // Any result is discarded. The cursor is declared after its statement and so is destroyed
        // before it, and both are gone before the next statement is prepared.
        std::unique_ptr<TKVNCursor> cursor(statement->Execute());
      },
      [&](std::int32_t percent) { database_.ProgressPercent(percent); });
}

}  // namespace kvn
