// BACKUP DATABASE and RESTORE DATABASE of a local database, the backup file's framing around
// the tables' own sections (dbengine/storage/backup_file.h); PUBLISH, UNPUBLISH, SAVE UPDATES
// and LOAD UPDATES, the update file's framing around the tables' change records.
//
// A restore never writes into a table's files while it reads the backup: every listed table's
// files are read into files of their own beside the table's (named with kRestoringExtension)
// and checked whole against the backup's header first. Only then do the tables' current files
// move to their old copies and the restored ones take their names, one rename each, so that a
// backup cut short or damaged anywhere leaves the database as it was.
#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/session/local_store_manager.h"
#include "dbengine/session/session_files.h"
#include "dbengine/storage/backup_file.h"
#include "dbengine/storage/table_file.h"
#include "dbengine/storage/table_manager.h"
#include "platform/core/number_text.h"
#include "platform/sys/posix_file.h"

namespace kvn {
namespace {

constexpr std::int32_t kBackupErrorCode = 1300;
constexpr std::int32_t kRestoreErrorCode = 1301;
// The restored copy of a table file until it takes the file's place.
constexpr const char* kRestoringExtension = ".Rst";

// The store opened for the transfer of one whole file, closed on every way out. The file is
// written or read through a file here that the operation may move about in (a header is
// rewritten at its start): the store's own file, or for a store on a server a staged copy,
// in a folder that only this user may enter under the temporary folder, that goes up to the
// server in pieces once it is finished or comes down whole before it is read.
//
//   opened --BeginWrite--> writing --Finish--> finished --Keep--> kept
//   opened --BeginRead--> reading
//
// Any way out before Keep removes the written file from the store; the staged copy goes
// whatever the end.
class StoreTransfer {
 public:
  StoreTransfer(TKVNLocalSessionManager& session, const std::string& store_name)
      : session_(session),
        store_name_(store_name),
        store_(static_cast<TKVNLocalStoreManager*>(session.OpenStore(store_name, true, false))),
        on_server_(store_->Store()->StoreType() == kStoreRemote) {}
  ~StoreTransfer() {
    try {
      if (store_->Writing()) store_->CancelWriteFile();
      if (store_->Reading()) store_->EndReadFile();
      if (uploaded_) store_->DeleteFile(name_);
    } catch (...) {
      // A file the store cannot take back cannot change the outcome being reported.
    }
    RemoveStaged();
    try {
      store_->Close();
    } catch (...) {
      // Closing the store cannot change the outcome being reported.
    }
  }
  StoreTransfer(const StoreTransfer&) = delete;
  StoreTransfer& operator=(const StoreTransfer&) = delete;

  // The file begun, empty.
  TKVNFileStream& BeginWrite(const std::string& name) {
    name_ = name;
    if (on_server_) return Stage();
    store_->BeginWriteFile(name);
    return *store_->TransferStream();
  }
  // The file whole in the store; false when the progress stopped its upload, which leaves
  // nothing there.
  bool Finish() {
    if (!on_server_) {
      store_->TransferStream()->Flush();
      return true;
    }
    // The staged copy is read back through the same handle and deleted: it needs no flush.
    staged_->SetPosition(0);
    uploaded_ = WithProgress(
        [&] { return session_.WriteStoreFile(*store_, store_name_, name_, *staged_); });
    RemoveStaged();
    return uploaded_;
  }
  // The finished file stays in the store.
  void Keep() {
    if (on_server_)
      uploaded_ = false;
    else
      store_->EndWriteFile();
  }
  // The file opened for reading at its start; nil when the progress stopped its download.
  TKVNFileStream* BeginRead(const std::string& name) {
    if (!on_server_) {
      store_->BeginReadFile(name);
      return store_->TransferStream();
    }
    TKVNFileStream& staged = Stage();
    if (!WithProgress([&] { return session_.ReadStoreFile(*store_, store_name_, name, staged); }))
      return nullptr;
    staged.SetPosition(0);
    return &staged;
  }

 private:
  bool WithProgress(const std::function<bool()>& transfer) {
    session_.BeginProgress();
    bool completed = false;
    try {
      completed = transfer();
    } catch (...) {
      session_.EndProgress();
      throw;
    }
    session_.EndProgress();
    return completed;
  }

  TKVNFileStream& Stage() {
    TKVNEngineManager& engine = *session_.Engine();
    files_ = engine.GetOSFileManager(session_.Settings().LargeFileSupport());
    const std::string& temp = session_.Settings().TempTablesPath();
    const std::string prefix =
        AddTrailingSeparator(temp.empty() ? engine.Environment().GetTempPath() : temp, '/') +
        "kvn-transfer-";
    staged_folder_ = pw::CreatePrivateFolder(prefix);
    if (staged_folder_.empty())
      files_->RaiseCreateError(prefix, SystemErrorMessage(engine.Environment().GetLastError()));
    staged_ = files_->CreateFile(StagedPath(), true, false, false);
    return *staged_;
  }
  std::string StagedPath() const { return staged_folder_ + "/staged"; }
  void RemoveStaged() noexcept {
    if (staged_folder_.empty()) return;
    staged_.reset();
    try {
      if (files_->FileExists(StagedPath())) files_->DeleteFile(StagedPath());
    } catch (...) {
      // Left to the temporary folder's own clearing.
    }
    pw::RemoveFolder(staged_folder_);
    staged_folder_.clear();
  }

  TKVNLocalSessionManager& session_;
  std::string store_name_;
  TKVNLocalStoreManager* store_;
  bool on_server_;              // the store's files live on a server
  std::string name_;            // the file written
  bool uploaded_ = false;       // the file is on the server and not yet kept
  TKVNFileManager* files_ = nullptr;  // of the staged copy
  std::string staged_folder_;   // empty without a staged copy
  std::unique_ptr<TKVNFileStream> staged_;
};

std::string BackupFileName(TKVNLocalSessionManager& session, const std::string& name) {
  return pw::TrimText(name) + session.Settings().BackupExtension();
}

// The header followed by its length at the start of the file; false on a short write.
bool WriteHeaderAt(TKVNStream& file, const TKVNBackupHeader& header) {
  TKVNMemoryStream bytes;
  header.WriteTo(bytes);
  const auto length = static_cast<std::int32_t>(bytes.GetSize());
  file.SetPosition(0);
  return file.WriteInteger(length) == 4 && file.WriteBuffer(bytes.GetMemory(), length) == length;
}

// The file of one kind of the table, as the table manager names it.
std::string TableFilePath(const TKVNTableStorage& storage, const TKVNBaseTable& table,
                          TKVNTableFileKind kind) {
  return storage.Folder + table.Name() + storage.Extensions[static_cast<std::size_t>(kind)];
}

// The database opened for one operation, closed again on every way out.
class OpenedForOperation {
 public:
  OpenedForOperation(TKVNLocalDatabaseManager& database, std::uint8_t lock_kind)
      : database_(database) {
    database_.Open(lock_kind);
  }
  ~OpenedForOperation() {
    try {
      database_.Close(false);
    } catch (...) {
      // The operation's own outcome is the one to report.
    }
  }
  OpenedForOperation(const OpenedForOperation&) = delete;
  OpenedForOperation& operator=(const OpenedForOperation&) = delete;

 private:
  TKVNLocalDatabaseManager& database_;
};

// The restored files of a table waiting to take the place of its own.
struct StagedTable {
  TKVNBaseTable* Table = nullptr;
  const TKVNBackupTableEntry* Entry = nullptr;
  std::vector<TKVNTableFileKind> Kinds;  // one per section, in section order
  std::vector<bool> Written;             // a restored file exists for the kind
};

}  // namespace

void TKVNLocalDatabaseManager::RaiseBackupError(const std::string& message) {
  throw EKVNException(kBackupErrorCode, FormatText("Error backing up the %s %s (%s)",
                                                   {"database", database_->GetName(), message}));
}

void TKVNLocalDatabaseManager::RaiseRestoreError(const std::string& message) {
  throw EKVNException(kRestoreErrorCode, FormatText("Error restoring the %s %s (%s)",
                                                    {"database", database_->GetName(), message}));
}

std::vector<TKVNBaseTable*> TKVNLocalDatabaseManager::ListedTables(
    const std::vector<std::string>& table_names) {
  TKVNSchema& schema = *catalog_->DefaultSchema();
  std::vector<TKVNBaseTable*> tables;
  if (table_names.empty()) {
    for (std::int32_t i = 0; i < schema.BaseTables()->Count(); ++i)
      tables.push_back(static_cast<TKVNBaseTable*>(schema.BaseTables()->Item(i)));
  } else {
    for (const std::string& name : table_names)
      tables.push_back(catalog_->FindBaseTable(&schema, name, false, true, session_->CurrentUser()));
  }
  std::sort(tables.begin(), tables.end(), [](const TKVNBaseTable* a, const TKVNBaseTable* b) {
    return a->TableNumber() < b->TableNumber();
  });
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  return tables;
}

void TKVNLocalDatabaseManager::HoldTablesUnchanged(const std::vector<std::string>& table_names) {
  TKVNReferencedTables& list = *catalog_->DefaultSchema()->TransactionTables();
  list.Clear();
  try {
    for (TKVNBaseTable* table : ListedTables(table_names)) list.Add(table);
    LockTransactionTables(kLockTransaction, -1);
  } catch (...) {
    list.Clear();
    throw;
  }
}

void TKVNLocalDatabaseManager::ReleaseHeldTables() noexcept {
  try {
    UnlockTransactionTables(kLockTransaction);
  } catch (...) {
    // A lock the lock file no longer holds needs no release.
  }
  catalog_->DefaultSchema()->TransactionTables()->Clear();
}

void TKVNLocalDatabaseManager::WithTableOpen(
    TKVNBaseTable* table, const std::function<void(TKVNTableManager*)>& action) {
  TKVNSchemaObjectManager* opened = table_managers_->OpenObject(table, kLockShared);
  try {
    action(dynamic_cast<TKVNTableManager*>(opened));
  } catch (...) {
    opened->Close(false, true);
    throw;
  }
  opened->Close(false, true);
}

bool TKVNLocalDatabaseManager::BackupDatabase(const std::string& backup_name,
                                              const std::string& store_name,
                                              const std::vector<std::string>& table_names,
                                              const std::string& description,
                                              std::int32_t compression, bool include_catalog,
                                              bool catalog_only,
                                              bool include_published_updates) {
  const std::string operation = OperationText("BACKUP DATABASE %s", database_->GetName());
  session_->CheckPrivilege(database_, kPrivilegeBackup, operation);
  RequireNoTransaction(operation);
  if (compression < 0 || compression > 9)
    RaiseBackupError(FormatText("Invalid compression level %s", {std::to_string(compression)}));
  OpenedForOperation database_open(*this, kLockShared);

  catalog_manager_->BeginRead();
  struct EndReadAfter {
    TKVNCatalogManager* catalog;
    ~EndReadAfter() {
      try {
        catalog->EndRead();
      } catch (...) {
      }
    }
  } end_read_after{catalog_manager_.get()};
  HoldTablesUnchanged(table_names);
  struct ReleaseAfter {
    TKVNLocalDatabaseManager* database;
    ~ReleaseAfter() { database->ReleaseHeldTables(); }
  } release_after{this};
  const std::vector<TKVNBaseTable*> tables =
      catalog_only ? std::vector<TKVNBaseTable*>{} : ListedTables(table_names);

  TKVNBackupHeader header;
  header.Signature.Assign(storage_.Signature);
  header.Description = description;
  header.DatabaseName = database_->GetName();
  header.DatabasePath = database_->Path();
  header.Created = CurrentTimestampValue(false);
  header.User = session_->GetUserName();
  header.Compression = compression;
  header.CatalogIncluded = include_catalog;
  if (include_catalog) {
    TKVNMemoryStream catalog;
    catalog_->SetVersion(kEngineVersion);
    catalog_->SaveToStream(catalog, false);
    header.Catalog.assign(catalog.GetMemory(), catalog.GetMemory() + catalog.GetSize());
  }
  std::int64_t total = 0;
  for (TKVNBaseTable* table : tables) {
    TKVNBackupTableEntry entry;
    entry.Name = table->Name();
    entry.Checksum = table->StructureCRC();
    WithTableOpen(table, [&](TKVNTableManager* manager) {
      if (manager != nullptr) entry.Size = manager->GetTotalFileSize(include_published_updates);
    });
    total += entry.Size;
    header.Tables.push_back(entry);
  }

  StoreTransfer store(*session_, store_name);
  TKVNFileStream& file = store.BeginWrite(BackupFileName(*session_, backup_name));
  if (!WriteHeaderAt(file, header)) RaiseBackupError("Error writing the header to the backup");

  BeginProgress();
  bool completed = true;
  try {
    std::int64_t done = 0;
    for (std::size_t i = 0; completed && i < tables.size(); ++i) {
      header.Tables[i].Offset = file.GetPosition();
      const std::int64_t done_before = done;
      WithTableOpen(tables[i], [&](TKVNTableManager* manager) {
        if (manager == nullptr) RaiseBackupError("The table has no files");
        completed = manager->BackupTable(file, done, include_published_updates, compression,
                                         total, [this](std::int32_t percent) {
                                           return ProgressPercent(percent);
                                         });
        // What was copied, which a restore holds the part to.
        header.Tables[i].Size = done - done_before;
      });
    }
  } catch (...) {
    EndProgress();
    throw;
  }
  EndProgress();
  if (!completed) return false;  // the store cancels the file
  if (!WriteHeaderAt(file, header)) RaiseBackupError("Error writing the header to the backup");
  if (!store.Finish()) return false;
  store.Keep();
  return true;
}

bool TKVNLocalDatabaseManager::RestoreDatabase(const std::string& backup_name,
                                               const std::string& store_name,
                                               const std::vector<std::string>& table_names,
                                               bool include_catalog, bool catalog_only,
                                               bool reset_published_tables) {
  const std::string operation = OperationText("RESTORE DATABASE %s", database_->GetName());
  session_->CheckPrivilege(database_, kPrivilegeRestore, operation);
  RequireNoTransaction(operation);
  if (!table_names.empty() && include_catalog)
    RaiseRestoreError(
        "Restoration of individual tables is not permitted when also restoring the database "
        "catalog");
  OpenedForOperation database_open(*this, kLockExclusive);
  // The tables' files are about to be replaced: none stays open in this session.
  table_managers_->CloseUnused();

  StoreTransfer store(*session_, store_name);
  TKVNFileStream* read = store.BeginRead(BackupFileName(*session_, backup_name));
  if (read == nullptr) return false;
  TKVNFileStream& file = *read;
  TKVNBackupHeader header;
  if (!header.ReadFrom(file, file.GetSize()))
    RaiseRestoreError("Error reading the header from the backup");
  if (!header.Signature.IsEqual(storage_.Signature))
    RaiseRestoreError("Invalid backup header signature");
  if (include_catalog && !header.CatalogIncluded)
    RaiseRestoreError("Cannot restore the catalog, the backup does not contain a catalog");

  // The catalog is read in under the catalog's update lock; it reaches the catalog file only
  // once every table's files were read back whole.
  bool updating = false;
  if (include_catalog) {
    catalog_manager_->BeginUpdate();
    updating = true;
  }
  std::vector<StagedTable> staged;
  auto discard_staged = [&]() noexcept {
    for (const StagedTable& table : staged)
      for (std::size_t k = 0; k < table.Kinds.size(); ++k) {
        if (!table.Written[k]) continue;
        try {
          storage_.Files->DeleteFile(TableFilePath(storage_, *table.Table, table.Kinds[k]) +
                                     kRestoringExtension);
        } catch (...) {
        }
      }
  };
  bool completed = true;
  try {
    if (include_catalog) {
      TKVNMemoryStream catalog;
      if (!header.Catalog.empty())
        catalog.WriteBuffer(header.Catalog.data(), static_cast<std::int32_t>(header.Catalog.size()));
      catalog.SetPosition(0);
      catalog_->LoadFromStream(catalog);
      if (reset_published_tables)
        TKVNBaseTable::NewPublishIDs(*catalog_->DefaultSchema()->BaseTables());
      catalog_->Validate();
      catalog_->SetModified(true);
    }
    std::int64_t total = 0;
    if (!catalog_only) {
      for (TKVNBaseTable* table : ListedTables(table_names)) {
        const TKVNBackupTableEntry* entry = nullptr;
        for (const TKVNBackupTableEntry& candidate : header.Tables)
          if (EqualsIgnoreCase(candidate.Name, table->Name())) entry = &candidate;
        if (entry == nullptr) continue;
        if (entry->Checksum != table->StructureCRC())
          RaiseRestoreError(FormatText(
              "The %s %s version in the backup does not match the version in the database "
              "catalog",
              {"table", table->Name()}));
        auto* manager = dynamic_cast<TKVNTableManager*>(table_managers_->GetManager(table));
        if (manager == nullptr) RaiseRestoreError("The table has no files");
        StagedTable item;
        item.Table = table;
        item.Entry = entry;
        item.Kinds = manager->BackupFileKinds();
        item.Written.assign(item.Kinds.size(), false);
        staged.push_back(std::move(item));
        total += entry->Size;
      }
    }

    BeginProgress();
    try {
      std::int64_t done = 0;
      for (std::size_t t = 0; completed && t < staged.size(); ++t) {
        StagedTable& table = staged[t];
        file.SetPosition(table.Entry->Offset);
        std::int64_t table_bytes = 0;
        for (std::size_t k = 0; completed && k < table.Kinds.size(); ++k) {
          const std::string path =
              TableFilePath(storage_, *table.Table, table.Kinds[k]) + kRestoringExtension;
          std::unique_ptr<TKVNFileStream> target = storage_.Files->CreateFile(path, true, false, false);
          table.Written[k] = true;
          TKVNWriteBehind write_behind(*target);
          const std::int32_t read = ReadBackupSection(
              file, header.Compression, [&](const std::uint8_t* bytes, std::int32_t count) {
                if (target->WriteBuffer(bytes, count) != count)
                  RaiseRestoreError(FormatText("Error writing the backup to the file %s", {path}));
                write_behind.Wrote();
                done += count;
                table_bytes += count;
                // A part holds no more than its table's files did.
                if (table_bytes > table.Entry->Size) return false;
                return ProgressPercent(
                    total > 0 ? static_cast<std::int32_t>(done * 100 / total) : 100);
              });
          if (read < 0 || table_bytes > table.Entry->Size)
            RaiseRestoreError(FormatText("Error reading the file %s from the backup",
                                         {TableFilePath(storage_, *table.Table, table.Kinds[k])}));
          target->Flush();
          completed = read > 0;
        }
        if (completed && table_bytes != table.Entry->Size)
          RaiseRestoreError(FormatText("Error reading the file %s from the backup",
                                       {TableFilePath(storage_, *table.Table, table.Kinds[0])}));
      }
    } catch (...) {
      EndProgress();
      throw;
    }
    EndProgress();
    if (!completed) {
      discard_staged();
      if (updating) catalog_manager_->CancelUpdate();
      return false;
    }
    if (updating) {
      catalog_manager_->EndUpdate();
      updating = false;
    }
  } catch (...) {
    discard_staged();
    if (updating) {
      try {
        catalog_manager_->CancelUpdate();
      } catch (...) {
      }
    }
    throw;
  }

  // Every file is whole: each table's own go to their old copies and the restored ones take
  // their names. An empty published-updates log is made anew by the open that follows.
  for (const StagedTable& table : staged) {
    auto* manager = dynamic_cast<TKVNTableManager*>(table_managers_->GetManager(table.Table));
    try {
      manager->KeepOldCopies(true, true, true, true, true);
      for (TKVNTableFileKind kind : {TKVNTableFileKind::Blob, TKVNTableFileKind::PublishedUpdates}) {
        const std::string path = TableFilePath(storage_, *table.Table, kind);
        if (storage_.Files->FileExists(path)) storage_.Files->DeleteFile(path);
      }
      for (std::size_t k = 0; k < table.Kinds.size(); ++k) {
        const std::string path = TableFilePath(storage_, *table.Table, table.Kinds[k]);
        const bool empty_log = table.Kinds[k] == TKVNTableFileKind::PublishedUpdates &&
                               storage_.Files->OpenFile(path + kRestoringExtension, false, true,
                                                        false)->GetSize() == 0;
        if (empty_log)
          storage_.Files->DeleteFile(path + kRestoringExtension);
        else
          storage_.Files->RenameFile(path + kRestoringExtension, path);
      }
      manager->SetRestoring(true);
      TKVNSchemaObjectManager* opened = table_managers_->OpenObject(table.Table, kLockExclusive);
      opened->Close(false, true);
      manager->SetRestoring(false);
      table_managers_->ReleaseObject(table.Table);
    } catch (...) {
      manager->SetRestoring(false);
      discard_staged();
      throw;
    }
  }
  return true;
}

}  // namespace kvn

// ---- Publishing and update files ------------------------------------------------------------

namespace kvn {
namespace {

constexpr std::int32_t kPublishErrorCode = 1302;
constexpr std::int32_t kUnpublishErrorCode = 1303;
constexpr std::int32_t kSaveUpdatesErrorCode = 1304;
constexpr std::int32_t kLoadUpdatesErrorCode = 1305;
// A stored change record is never larger, whatever its length field says.
constexpr std::int32_t kMaxStoredRecord = 256 * 1024 * 1024;

std::string UpdateFileName(TKVNLocalSessionManager& session, const std::string& name) {
  return pw::TrimText(name) + session.Settings().UpdateExtension();
}

// One table's part of an update file while it is loaded.
struct LoadingTable {
  TKVNBaseTable* Table = nullptr;
  TKVNTableManager* Manager = nullptr;
  std::int64_t Next = 0;       // where its next record starts
  std::int64_t Remaining = 0;  // bytes of its part not yet read
  std::int64_t Timestamp = std::numeric_limits<std::int64_t>::max();
  TKVNMemoryStream Record;
};

// Whether the table's foreign keys lead to the other table, directly or through other
// tables.
bool LeadsTo(TKVNBaseTable& table, const TKVNBaseTable& other) {
  std::vector<TKVNBaseTable*> pending{&table};
  std::vector<TKVNBaseTable*> seen{&table};
  while (!pending.empty()) {
    TKVNBaseTable* current = pending.back();
    pending.pop_back();
    TKVNConstraints* constraints = current->GetConstraints();
    if (constraints == nullptr) continue;
    for (std::int32_t i = 0; i < constraints->Count(); ++i) {
      TKVNConstraint* constraint = constraints->GetConstraint(i);
      if (constraint->ConstraintType() != kConstraintForeignKey) continue;
      TKVNBaseTable* target = constraint->GetTargetTable();
      if (target == &other) return true;
      if (target == nullptr || std::find(seen.begin(), seen.end(), target) != seen.end())
        continue;
      seen.push_back(target);
      pending.push_back(target);
    }
  }
  return false;
}

// The table whose record loads next: the earliest; of records stamped alike, a referenced
// table's before those of the tables whose foreign keys lead to it, so that a parent row is
// there before the rows that refer to it.
LoadingTable& NextToLoad(const std::vector<std::unique_ptr<LoadingTable>>& tables) {
  LoadingTable* next = tables.front().get();
  for (const auto& table : tables) {
    if (table->Timestamp < next->Timestamp ||
        (table->Timestamp == next->Timestamp && table.get() != next &&
         LeadsTo(*next->Table, *table->Table) && !LeadsTo(*table->Table, *next->Table)))
      next = table.get();
  }
  return *next;
}

}  // namespace

void TKVNLocalDatabaseManager::RaisePublishingError(std::int32_t code, const std::string& message) {
  static const char* const kTexts[] = {"Error publishing the %s %s (%s)",
                                       "Error unpublishing the %s %s (%s)",
                                       "Error saving updates for the %s %s (%s)",
                                       "Error loading the updates for the %s %s (%s)"};
  throw EKVNException(code, FormatText(kTexts[code - kPublishErrorCode],
                                       {"database", database_->GetName(), message}));
}

bool TKVNLocalDatabaseManager::ChangePublishing(const std::vector<std::string>& table_names,
                                                bool publish, std::int32_t publish_mode) {
  const std::string operation = OperationText(
      publish ? "PUBLISH DATABASE %s" : "UNPUBLISH DATABASE %s", database_->GetName());
  session_->CheckPrivilege(database_, kPrivilegeMaintain, operation);
  RequireNoTransaction(operation);
  OpenedForOperation database_open(*this, kLockShared);
  table_managers_->CloseUnused();
  catalog_manager_->BeginUpdate();
  std::vector<TKVNBaseTable*> tables;
  try {
    tables = ListedTables(table_names);
    for (TKVNBaseTable* table : tables)
      if (table->Temporary())
        RaisePublishingError(publish ? kPublishErrorCode : kUnpublishErrorCode,
                             FormatText("Cannot publish the %s %s", {"table", table->Name()}));
  } catch (...) {
    catalog_manager_->CancelUpdate();
    throw;
  }
  // The catalog is written also when a table fails part way: those done stay done.
  try {
    for (TKVNBaseTable* table : tables) {
      if (table->Published() == publish) continue;
      auto* manager = dynamic_cast<TKVNTableManager*>(table_managers_->GetManager(table));
      if (manager == nullptr) continue;
      table->SetPublished(publish);
      if (publish) table->SetPublishMode(publish_mode);
      table->UpdateStructureCRC();
      // Every file takes the new structure checksum; a new log is made without a warning.
      table->SetRestructuring();
      manager->SetRestoring(true);
      try {
        TKVNSchemaObjectManager* opened = table_managers_->OpenObject(table, kLockExclusive);
        manager->MarkFilesChanged();
        opened->Close(false, true);
      } catch (...) {
        table->ClearRestructuring();
        manager->SetRestoring(false);
        throw;
      }
      table->ClearRestructuring();
      manager->SetRestoring(false);
      table_managers_->ReleaseObject(table);
      if (!publish) {
        const std::string log = TableFilePath(storage_, *table, TKVNTableFileKind::PublishedUpdates);
        if (storage_.Files->FileExists(log)) storage_.Files->DeleteFile(log);
      }
    }
  } catch (...) {
    catalog_manager_->EndUpdate();
    throw;
  }
  catalog_manager_->EndUpdate();
  return true;
}

bool TKVNLocalDatabaseManager::PublishDatabase(const std::vector<std::string>& table_names,
                                               std::int32_t publish_mode) {
  return ChangePublishing(table_names, true, publish_mode);
}

bool TKVNLocalDatabaseManager::UnpublishDatabase(const std::vector<std::string>& table_names) {
  return ChangePublishing(table_names, false, 0);
}

bool TKVNLocalDatabaseManager::SaveUpdates(const std::string& updates_name,
                                           const std::string& store_name,
                                           const std::vector<std::string>& table_names,
                                           const std::string& description,
                                           std::int32_t compression, bool if_not_empty) {
  const std::string operation = OperationText("SAVE UPDATES TO DATABASE %s", database_->GetName());
  session_->CheckPrivilege(database_, kPrivilegeMaintain, operation);
  RequireNoTransaction(operation);
  if (compression < 0 || compression > 9)
    RaisePublishingError(kSaveUpdatesErrorCode,
                         FormatText("Invalid compression level %s", {std::to_string(compression)}));
  OpenedForOperation database_open(*this, kLockShared);
  // No change is logged between copying a log and emptying it.
  HoldTablesUnchanged(table_names);
  struct ReleaseAfter {
    TKVNLocalDatabaseManager* database;
    ~ReleaseAfter() { database->ReleaseHeldTables(); }
  } release_after{this};
  const std::vector<TKVNBaseTable*> tables = ListedTables(table_names);

  TKVNBackupHeader header;
  header.UpdateFile = true;
  header.Signature.Assign(storage_.Signature);
  header.Description = description;
  header.DatabaseName = database_->GetName();
  header.DatabasePath = database_->Path();
  header.Created = session_->Engine()->NextUniqueTimestamp();
  header.User = session_->GetUserName();
  header.Compression = compression;
  std::int64_t total = 0;
  for (TKVNBaseTable* table : tables) {
    TKVNBackupTableEntry entry;
    entry.Name = table->Name();
    header.Tables.push_back(entry);
    WithTableOpen(table, [&](TKVNTableManager* manager) {
      if (manager != nullptr) total += manager->GetPublishFileSize();
    });
  }
  if (total == 0 && if_not_empty) return true;

  StoreTransfer store(*session_, store_name);
  TKVNFileStream& file = store.BeginWrite(UpdateFileName(*session_, updates_name));
  if (!WriteHeaderAt(file, header))
    RaisePublishingError(kSaveUpdatesErrorCode, "Error writing the header to the update file");
  BeginProgress();
  bool completed = true;
  try {
    std::int64_t done = 0;
    for (std::size_t i = 0; completed && i < tables.size(); ++i) {
      header.Tables[i].Offset = file.GetPosition();
      WithTableOpen(tables[i], [&](TKVNTableManager* manager) {
        if (manager == nullptr)
          RaisePublishingError(kSaveUpdatesErrorCode,
                               FormatText("The %s %s is not published", {"table", tables[i]->Name()}));
        // The log as it stands on disk, read under the table's read lock.
        TKVNTableRead read(*manager);
        completed = manager->SaveUpdates(file, done, compression, total,
                                         [this](std::int32_t percent) {
                                           return ProgressPercent(percent);
                                         });
      });
      header.Tables[i].Size = file.GetPosition() - header.Tables[i].Offset;
    }
  } catch (...) {
    EndProgress();
    throw;
  }
  EndProgress();
  if (!completed) return false;  // the store cancels the file
  if (!WriteHeaderAt(file, header))
    RaisePublishingError(kSaveUpdatesErrorCode, "Error writing the header to the update file");
  if (!store.Finish()) return false;
  // The saved changes leave the logs only once the store holds them all.
  for (TKVNBaseTable* table : tables)
    WithTableOpen(table, [](TKVNTableManager* manager) {
      if (manager != nullptr) manager->ClearPublishLog();
    });
  store.Keep();
  return true;
}

bool TKVNLocalDatabaseManager::LoadUpdates(const std::string& updates_name,
                                           const std::string& store_name,
                                           const std::vector<std::string>& table_names,
                                           bool ignore_missing_updates) {
  const std::string operation = OperationText("LOAD UPDATES FOR DATABASE %s", database_->GetName());
  session_->CheckPrivilege(database_, kPrivilegeMaintain, operation);
  RequireNoTransaction(operation);
  OpenedForOperation database_open(*this, kLockShared);

  StoreTransfer store(*session_, store_name);
  TKVNFileStream* read = store.BeginRead(UpdateFileName(*session_, updates_name));
  if (read == nullptr) return false;
  TKVNFileStream& file = *read;
  TKVNBackupHeader header;
  header.UpdateFile = true;
  if (!header.ReadFrom(file, file.GetSize()))
    RaisePublishingError(kLoadUpdatesErrorCode, "Error reading the header from the update file");
  if (!header.Signature.IsEqual(storage_.Signature))
    RaisePublishingError(kLoadUpdatesErrorCode, "Invalid update file header signature");

  std::vector<std::unique_ptr<LoadingTable>> loading;
  std::int64_t total = 0;
  for (TKVNBaseTable* table : ListedTables(table_names)) {
    for (const TKVNBackupTableEntry& entry : header.Tables) {
      if (!EqualsIgnoreCase(entry.Name, table->Name()) || entry.Size <= 0) continue;
      auto item = std::make_unique<LoadingTable>();
      item->Table = table;
      item->Next = entry.Offset;
      item->Remaining = entry.Size;
      total += entry.Size;
      loading.push_back(std::move(item));
      break;
    }
  }
  if (loading.empty()) return true;

  std::vector<TKVNSchemaObjectManager*> opened;
  struct CloseAfter {
    std::vector<TKVNSchemaObjectManager*>& opened;
    ~CloseAfter() {
      for (TKVNSchemaObjectManager* manager : opened) {
        try {
          manager->Close(false, true);
        } catch (...) {
        }
      }
    }
  } close_after{opened};
  TKVNCompressionManager inflater;
  // The table's next record read into its buffer, and its timestamp kept; past the part's end
  // the table's timestamp is the largest there is.
  auto read_next = [&](LoadingTable& table) {
    table.Record.Clear();
    if (table.Remaining <= 0) {
      table.Timestamp = std::numeric_limits<std::int64_t>::max();
      return;
    }
    auto refuse = [&]() {
      table.Manager->RaiseLoadUpdatesError(FormatText(
          "Error reading the %s %s from the update file", {"table", table.Table->Name()}));
    };
    std::int32_t size = 0;
    file.SetPosition(table.Next);
    if (table.Remaining < 4 || file.ReadInteger(size) != 4) refuse();
    if (size < 0 || size > kMaxStoredRecord || size > table.Remaining - 4) refuse();
    TKVNMemoryStream stored;
    stored.SetSize(size);
    if (size > 0 && file.ReadBuffer(stored.GetMemory(), size) != size) refuse();
    table.Next += 4 + std::int64_t{size};
    table.Remaining -= 4 + std::int64_t{size};
    if (header.Compression > 0 && size > 0) {
      stored.SetPosition(0);
      try {
        inflater.Uncompress(stored, table.Record, kMaxStoredRecord);
      } catch (const EKVNException&) {
        refuse();
      }
    } else {
      table.Record.AssignBytes(stored);
    }
    // The timestamp follows the origin ids and the operation.
    table.Record.SetPosition(0);
    const std::int32_t origins = table.Record.ReadInt32();
    if (origins < 1 || origins > table.Record.GetRemaining() / 4) refuse();
    for (std::int32_t i = 0; i < origins; ++i) {
      const std::int32_t length = table.Record.ReadInt32();
      if (length < 0 || length > table.Record.GetRemaining()) refuse();
      table.Record.SetPosition(table.Record.GetPosition() + length);
    }
    if (table.Record.GetRemaining() < 12) refuse();
    table.Record.ReadInt32();
    table.Timestamp = table.Record.ReadInt64();
  };
  for (auto& table : loading) {
    opened.push_back(table_managers_->OpenObject(table->Table, kLockShared));
    table->Manager = dynamic_cast<TKVNTableManager*>(opened.back());
    if (table->Manager == nullptr)
      RaisePublishingError(kLoadUpdatesErrorCode, "The table has no files");
    table->Manager->RequirePrimaryKey();
    read_next(*table);
  }

  BeginProgress();
  struct EndProgressAfter {
    TKVNLocalDatabaseManager* database;
    ~EndProgressAfter() {
      try {
        database->EndProgress();
      } catch (...) {
      }
    }
  } end_progress_after{this};
  // Every change in one transaction: it reaches the tables' files whole at the commit, or
  // not at all.
  StartTransaction(table_names, -1);
  try {
    std::int64_t done = 0;
    for (;;) {
      LoadingTable& table = NextToLoad(loading);
      if (table.Timestamp == std::numeric_limits<std::int64_t>::max()) break;
      const std::int64_t before = table.Remaining;
      table.Manager->ApplyUpdateRecordSafe(table.Record, ignore_missing_updates);
      read_next(table);
      done += before - table.Remaining;
      if (!ProgressPercent(total > 0 ? static_cast<std::int32_t>(done * 100 / total) : 100)) break;
    }
    Commit(true, false);
  } catch (...) {
    try {
      Rollback();
    } catch (...) {
    }
    throw;
  }
  session_->Engine()->RaiseLastTimestamp(header.Created);
  return true;
}

}  // namespace kvn
