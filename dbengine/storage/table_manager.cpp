// The open table: its files as the catalog describes them, opening and closing, the object
// and row locks of readers and writers, header writes and the table's part of transactions.
// Row data, keys and BLOBs are in table_rows.cpp and table_keys.cpp.
#include "dbengine/storage/table_manager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <thread>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/catalog_row_layout.h"
#include "dbengine/storage/catalog_table_owner.h"
#include "dbengine/storage/published_updates_file.h"

namespace kvn {

namespace {

inline constexpr std::int32_t kMetadataError = 100;

}  // namespace

// The table's answers from the catalog, shared with every other owner of catalog tables; the
// rest of the owner interface is the manager's own.
class TKVNTableManager::TableSession final : public TKVNCatalogTableFileOwner,
                                             public TKVNStorageSession {
 public:
  TableSession(TKVNTableManager& manager, TKVNBaseTable* table)
      : TKVNCatalogTableFileOwner(table), manager_(manager) {}

  // TKVNStorageSession: status and log texts go to the session; progress goes on, except
  // that a backup's copy asks the database, whose user may stop it.
  void StatusMessage(const std::string& text) override {
    manager_.DatabaseManager()->GetSession().StatusMessage(text);
  }
  bool ProgressPercent(std::int32_t percent) override {
    return manager_.backup_progress_ == nullptr || (*manager_.backup_progress_)(percent);
  }
  void LogMessage(const std::string& text) override {
    manager_.DatabaseManager()->GetSession().LogMessage(text);
  }
  void ReportVerifyStatus(std::int32_t, const std::string& table_kind,
                          const std::string& table_name, const std::string& detail) override {
    StatusMessage(FormatText("%s the %s %s - %s", {"Verifying", table_kind, table_name, detail}));
  }
  void WriteLogEvent(std::int32_t, std::int32_t, const std::string& text,
                     std::int32_t) override {
    LogMessage(text);
  }

  // The remaining owner answers are the manager's.
  TKVNStorageSession& Session() override { return *this; }
  TKVNFileManager& FileManager() override { return manager_.FileManager(); }
  std::string FolderPath() const override { return manager_.FolderPath(); }
  std::string FileExtension(TKVNTableFileKind kind) const override {
    return manager_.FileExtension(kind);
  }
  std::string OldCopyExtension() const override { return manager_.OldCopyExtension(); }
  bool IsRestoring() const override { return manager_.IsRestoring(); }
  bool HoldsLock(std::uint8_t lock_type) const override { return manager_.HoldsLock(lock_type); }
  const TKVNDigest& SignatureDigest() const override { return manager_.SignatureDigest(); }
  const TKVNDigest& DefaultSignatureDigest() const override {
    return manager_.DefaultSignatureDigest();
  }
  const TKVNDigest& PasswordDigest() const override { return manager_.PasswordDigest(); }
  bool RefreshIfChanged() override { return manager_.RefreshIfChanged(); }
  void RaiseLastTimestamp(std::int64_t timestamp) override {
    manager_.RaiseLastTimestamp(timestamp);
  }
  [[noreturn]] void RaiseMetadataError(const std::string& message) override {
    manager_.TKVNTableManager::RaiseMetadataError(message);
  }
  [[noreturn]] void RaiseWriteIncomplete() override { manager_.TKVNTableManager::RaiseWriteIncomplete(); }
  [[noreturn]] void RaiseBackupError(const std::string& message) override {
    manager_.TKVNTableManager::RaiseBackupError(message);
  }
  [[noreturn]] void RaiseRestoreError(const std::string& message) override {
    manager_.TKVNTableManager::RaiseRestoreError(message);
  }

 private:
  TKVNTableManager& manager_;
};

TKVNTableRead::TKVNTableRead(TKVNTableManager& table, bool system_table) : table_(table) {
  try {
    changed_ = table_.RefreshIfChanged(system_table);
  } catch (...) {
    table_.Unlock(kLockRead);
    throw;
  }
}

TKVNTableRead::~TKVNTableRead() {
  try {
    table_.Unlock(kLockRead);
  } catch (...) {
    // A destructor cannot raise; the region goes with the session's lock file at the latest.
  }
}

TKVNTableManager::ObjectLock::~ObjectLock() {
  if (kind_ != kLockTransaction && !taken_) return;
  try {
    manager_.Unlock(kind_);
  } catch (...) {
    // A destructor cannot raise; the region goes with the session's lock file at the latest.
  }
}

// ---- Construction

TKVNTableManager::TKVNTableManager(TKVNObjectManagerHost* database_manager,
                                   TKVNBaseTable* base_table, const TKVNTableStorage* storage,
                                   TKVNSchemaObjectManagers* managers)
    : TKVNVirtualTableManager(database_manager, base_table),
      base_table_(base_table),
      storage_(storage),
      managers_(managers),
      session_(std::make_unique<TableSession>(*this, base_table)) {}

TKVNTableManager::~TKVNTableManager() {
  try {
    if (Opened()) CloseFiles();
    if (base_table_->Temporary()) DeleteFiles();
  } catch (...) {
    // Nothing may leave a destructor; a temporary table's files are scratch files.
  }
}

// ---- State

bool TKVNTableManager::HasBlobColumns() const {
  TKVNSelectedColumns* blobs = base_table_->Columns()->BlobColumns();
  return blobs != nullptr && blobs->Count() > 0;
}

bool TKVNTableManager::InDatabaseTransaction() const {
  return (base_table_->State() & kObjectInTransaction) != 0;
}

bool TKVNTableManager::InTableTransaction() const {
  return (base_table_->State() & kObjectInTableTransaction) != 0;
}

bool TKVNTableManager::HeldExclusively() const { return HoldsLock(kLockExclusive); }

std::int32_t TKVNTableManager::LockRetryCount() const {
  return DatabaseManager()->GetTableSettings().RecordLockRetryCount;
}

std::int32_t TKVNTableManager::LockWaitTime() const {
  return DatabaseManager()->GetTableSettings().RecordLockWaitTime;
}

TKVNTableManager* TKVNTableManager::GetManager(TKVNBaseTable* table) {
  if (table == base_table_) return this;
  if (managers_ == nullptr) return nullptr;
  return dynamic_cast<TKVNTableManager*>(managers_->GetManager(table));
}

template <typename Visit>
void TKVNTableManager::ForEachUsedFile(const Visit& visit) const {
  if (rows_ != nullptr) visit(rows_.get());
  if (indexes_ != nullptr) visit(indexes_.get());
  if (blobs_ != nullptr) visit(blobs_.get());
  if (publish_ != nullptr) visit(publish_.get());
}

TKVNTableManager::UsedFileList TKVNTableManager::UsedFiles() const {
  UsedFileList files;
  ForEachUsedFile([&](TKVNTableFileManager* file) { files.Add(file); });
  return files;
}

// ---- The table as its files see it

TKVNStorageSession& TKVNTableManager::Session() { return *session_; }
TKVNFileManager& TKVNTableManager::FileManager() { return *storage_->Files; }
std::string TKVNTableManager::TableName() const { return session_->TableName(); }
std::string TKVNTableManager::TableKindName() const { return session_->TableKindName(); }
std::string TKVNTableManager::FolderPath() const { return storage_->Folder; }
std::string TKVNTableManager::FileExtension(TKVNTableFileKind kind) const {
  return storage_->Extensions[static_cast<std::size_t>(kind)];
}
std::string TKVNTableManager::OldCopyExtension() const { return storage_->OldCopyExtension; }
std::uint32_t TKVNTableManager::StructureChecksum() const {
  return session_->StructureChecksum();
}
std::int32_t TKVNTableManager::BlockSize(TKVNTableFileKind kind) const {
  return session_->BlockSize(kind);
}
std::int32_t TKVNTableManager::BufferSize(TKVNTableFileKind kind) const {
  return session_->BufferSize(kind);
}
bool TKVNTableManager::IsEncrypted() const { return session_->IsEncrypted(); }
bool TKVNTableManager::IsEncrypted() { return session_->IsEncrypted(); }
bool TKVNTableManager::IsSystem() const { return session_->IsSystem(); }
bool TKVNTableManager::IsInternal() const { return session_->IsInternal(); }
bool TKVNTableManager::IsTemporary() const { return session_->IsTemporary(); }
bool TKVNTableManager::IsReadOnly() const { return session_->IsReadOnly(); }
void TKVNTableManager::SetReadOnly(bool read_only) { session_->SetReadOnly(read_only); }
bool TKVNTableManager::IsRepairing() const { return session_->IsRepairing(); }
bool TKVNTableManager::IsRestructuring() const { return session_->IsRestructuring(); }
bool TKVNTableManager::IsRestoring() const { return restoring_; }
bool TKVNTableManager::HoldsLock(std::uint8_t lock_type) const {
  return (base_table_->LockHeld() & LockHeldBit(lock_type)) != 0;
}
const TKVNDigest& TKVNTableManager::SignatureDigest() const { return storage_->Signature; }
const TKVNDigest& TKVNTableManager::DefaultSignatureDigest() const {
  return storage_->DefaultSignature;
}
const TKVNDigest& TKVNTableManager::PasswordDigest() const { return storage_->Password; }

bool TKVNTableManager::RefreshIfChanged() {
  // The block must come from disk: a read that put its lock off takes it now and reads the
  // files again first, as a read that took it at its start did.
  if (ReadDeferred()) return TKVNTableManager::RefreshIfChanged(false);
  // Locked for another table of its group while its own blocks were in use: the files are
  // read again now that a block must come from disk, as a deferred read does.
  if (RefreshDue()) {
    SetRefreshDue(false);
    return RefreshReadFiles();
  }
  // While this session changes the table (lock 5) no other process can, and a header re-read
  // would throw away the counters of the change in hand; while it reads (lock 3) no other
  // process writes, and the files were refreshed when the lock was taken. A private table's
  // files are written by this manager alone: nothing on them is newer than what it holds.
  if (PrivateRows || HeldExclusively() || HoldsLock(kLockTransaction) || HoldsLock(kLockRead))
    return false;
  bool changed = false;
  for (TKVNTableFileManager* file : UsedFiles())
    if (file->IsOpen() && !file->GetHeaderChanged() && file->CheckForChanges()) changed = true;
  return changed;
}

void TKVNTableManager::RaiseLastTimestamp(std::int64_t) {
  // The engine clock lives with the session manager, which reads the files' times itself.
}

TKVNRowLayout& TKVNTableManager::RowColumns() {
  if (layout_ == nullptr) layout_ = std::make_unique<TKVNCatalogRowLayout>(base_table_->Columns());
  return *layout_;
}

TKVNRowsetColumnRule TKVNTableManager::ColumnRule(std::int32_t column) const {
  TKVNColumn* c = base_table_->Columns()->GetColumn(column);
  TKVNRowsetColumnRule rule;
  rule.Identity = c->Identity();
  rule.Seed = c->IdentitySeed();
  rule.Increment = c->IdentityIncrement();
  rule.FormerPosition = c->CopyPosition();
  rule.RestartIdentity = c->RestartIdentity();
  return rule;
}

bool TKVNTableManager::HasIdentityColumns() const {
  const TKVNSelectedColumns* identities = base_table_->Columns()->IdentityColumns();
  return identities == nullptr || identities->Count() > 0;
}

void TKVNTableManager::IdentityCountersRaised() {
  // The counters are in the rows file's header, which the next header write stores.
}

void TKVNTableManager::EvaluateExpr(TKVNRowValues& row, TKVNExpr* expression,
                                    TKVNValue& result) {
  if (expression == nullptr || expression->Tree == nullptr) {
    result.SetIsNull(true);
    return;
  }
  EvaluateWithRow(&row, *expression->Tree);
  result.Assign(*expression->Tree->Value);
}

void TKVNTableManager::EvaluateWithRow(TKVNRowValues* row, TKVNExprToken& tree) {
  TKVNRowInContext in_row(*this, row);
  auto* local = dynamic_cast<TKVNLocalExprEvaluator*>(Evaluator());
  if (local != nullptr) {
    TKVNContextScope scope(*local, *EvaluatorContext());
    Evaluator()->Evaluate(tree);
  } else {
    Evaluator()->Evaluate(tree);
  }
}

TKVNRowInContext::TKVNRowInContext(TKVNTableManager& table, TKVNValues* row)
    : context_(*table.EvaluatorContext()), saved_row_(context_.CurrentRow) {
  context_.CurrentRow = row;
  context_.DefaultTable = table.BaseTable();
}

TKVNRowInContext::~TKVNRowInContext() { context_.CurrentRow = saved_row_; }

std::int32_t TKVNTableManager::IndexCount() const {
  return static_cast<std::int32_t>(key_layouts_.size());
}

const TKVNIndexKeyLayout& TKVNTableManager::IndexLayout(std::int32_t index) const {
  return key_layouts_.at(static_cast<std::size_t>(index));
}

std::string TKVNTableManager::IndexKindName(std::int32_t index) const {
  return base_table_->Indexes()->GetIndex(index)->GetKindName();
}

std::int32_t TKVNTableManager::RowBlockCount() const {
  return rows_ != nullptr ? rows_->GetBlockCount() : 0;
}

void TKVNTableManager::SetIndexRebuild(std::int32_t index, bool rebuild) {
  base_table_->Indexes()->GetIndex(index)->SetRebuildNeeded(rebuild);
}

// ---- Errors

void TKVNTableManager::RaiseMetadataError(const std::string& message) {
  throw EKVNException(kMetadataError,
                      FormatText("There is an error in the metadata for the %s %s (%s)",
                                 {TableKindName(), TableName(), message}));
}

void TKVNTableManager::RaiseWriteIncomplete() {
  throw EKVNException(kMetadataError,
                      "A write operation did not complete and a repair is required");
}

void TKVNTableManager::RaiseBackupError(const std::string& message) {
  throw EKVNException(1300, FormatText("Error backing up the %s %s (%s)",
                                       {"database",
                                        DatabaseManager()->GetDatabase().GetDatabaseName(),
                                        message}));
}

void TKVNTableManager::RaiseRestoreError(const std::string& message) {
  throw EKVNException(1301, FormatText("Error restoring the %s %s (%s)",
                                       {"database",
                                        DatabaseManager()->GetDatabase().GetDatabaseName(),
                                        message}));
}

// ---- Getters

std::int32_t TKVNTableManager::GetRowCount() { return rows_->GetRowCount(); }
std::int32_t TKVNTableManager::GetBlockCount() { return rows_->GetBlockCount(); }
std::int32_t TKVNTableManager::GetRowSize() { return rows_->GetBlockSize(); }
std::int32_t TKVNTableManager::GetRowCacheCount() { return rows_->GetCacheBlockCount(); }

std::int32_t TKVNTableManager::GetUpdateCounter() {
  std::int64_t sum = std::int64_t{rows_->GetUpdateCounter()} + indexes_->GetUpdateCounter();
  if (blobs_ != nullptr) sum += blobs_->GetUpdateCounter();
  return static_cast<std::int32_t>(sum);
}

std::uint64_t TKVNTableManager::ChangeNumber() {
  // Each stamp taken is higher than any before, so the sum never comes back, not even with
  // file objects made anew. Read at every step of a cursor: the files' stamps are summed
  // again only where some file of the process took a stamp since.
  const std::int32_t counter = GetUpdateCounter();
  const std::uint64_t last = TKVNTableFileManager::LastReloadStamp();
  if (counter == change_counter_seen_ && last == change_last_stamp_seen_ && change_number_ != 0)
    return change_number_;
  change_last_stamp_seen_ = last;
  std::uint64_t stamps = 0;
  ForEachUsedFile([&](TKVNTableFileManager* file) { stamps += file->GetReloadStamp(); });
  if (counter != change_counter_seen_ || stamps != change_stamps_seen_ || change_number_ == 0) {
    change_counter_seen_ = counter;
    change_stamps_seen_ = stamps;
    ++change_number_;
  }
  return change_number_;
}

// ---- Open and close

bool TKVNTableManager::CanStayOpen() {
  return DatabaseManager()->GetTableSettings().KeepTablesOpen && !base_table_->Internal() &&
         !HeldExclusively();
}

void TKVNTableManager::CreateFileObjects() {
  layout_ = std::make_unique<TKVNCatalogRowLayout>(base_table_->Columns());
  key_layouts_.clear();
  TKVNIndexes* indexes = base_table_->Indexes();
  for (std::int32_t i = 0; i < indexes->Count(); ++i)
    key_layouts_.push_back(IndexKeyLayoutOf(*indexes->GetIndex(i)));

  rows_ = std::make_unique<TKVNRowsetManager>(static_cast<TKVNRowsetTable*>(this));
  indexes_ = std::make_unique<TKVNIndexManager>(static_cast<TKVNIndexFileTable*>(this));
  if (HasBlobColumns()) blobs_ = std::make_unique<TKVNBlobManager>(session_.get());
  if (base_table_->Published())
    publish_ = std::make_unique<TKVNPublishedUpdatesManager>(session_.get());
  rows_navigator_ = std::make_unique<TKVNRowsetNavigator>(rows_.get());
  for (std::int32_t i = 0; i < IndexCount(); ++i) {
    index_navigators_.push_back(std::make_unique<TKVNIndexNavigator>(indexes_.get(), i));
    search_keys_.push_back(
        std::make_unique<TKVNContainedIndexKeyValues>(&key_layouts_[static_cast<std::size_t>(i)]));
  }
  held_row_locks_ = std::make_unique<TKVNRowLocks>();
  transaction_row_locks_ = std::make_unique<TKVNRowLocks>();
  referenced_row_locks_ = std::make_unique<TKVNRowLocks>();
  CreateTriggerStack();
  update_stream_ = std::make_unique<TKVNMemoryStream>();
  compression_stream_ = std::make_unique<TKVNMemoryStream>();
  blob_stream_ = std::make_unique<TKVNMemoryStream>();
  compression_ = std::make_unique<TKVNCompressionManager>();
}

void TKVNTableManager::FreeFileObjects() noexcept {
  compression_.reset();
  blob_stream_.reset();
  compression_stream_.reset();
  update_stream_.reset();
  FreeTriggerStack();
  referenced_row_locks_.reset();
  transaction_row_locks_.reset();
  held_row_locks_.reset();
  transaction_new_rows_.Clear();
  search_keys_.clear();
  row_keys_.clear();
  spare_navigators_.clear();
  ++navigator_generation_;
  index_navigators_.clear();
  rows_navigator_.reset();
  publish_.reset();
  blobs_.reset();
  indexes_.reset();
  rows_.reset();
}

bool TKVNTableManager::FilesExist() const {
  for (TKVNTableFileManager* file : UsedFiles())
    if (!file->FileExists()) return false;
  return true;
}

void TKVNTableManager::OpenFiles() {
  base_table_->Prepare();
  try {
    CreateFileObjects();
    for (TKVNTableFileManager* file : UsedFiles()) file->InitHeader();
    if (FilesExist()) {
      ObjectLock read(*this, kLockRead);
      for (TKVNTableFileManager* file : UsedFiles()) file->OpenStream();
    } else {
      ObjectLock change(*this, kLockTransaction);
      if (FilesExist()) {
        for (TKVNTableFileManager* file : UsedFiles()) file->OpenStream();
      } else {
        // A table whose rows were kept but whose rows or index file went missing is not
        // silently made empty: that is for REPAIR or RESTORE to mend. A repair makes the
        // missing file anew and rebuilds the indexes from the rows it finds.
        rows_recreated_ = IsRepairing() && !rows_->FileExists() && indexes_->FileExists();
        if (rows_->FileExists() != indexes_->FileExists() && !IsRepairing()) {
          TKVNTableFileManager* missing = rows_->FileExists() ? static_cast<TKVNTableFileManager*>(
                                                                    indexes_.get())
                                                              : rows_.get();
          missing->RaiseCorrupt(
              FormatText("The table file %s is missing", {missing->GetFileName()}));
        }
        ObjectLock write(*this, kLockWrite);
        for (TKVNTableFileManager* file : UsedFiles()) file->OpenFile();
      }
    }
    StartTransaction(false);
  } catch (...) {
    for (TKVNTableFileManager* file : UsedFiles()) {
      try {
        if (file->IsOpen()) file->CloseFile();
      } catch (...) {
      }
    }
    FreeFileObjects();
    base_table_->Unprepare();
    throw;
  }
}

void TKVNTableManager::CloseFiles() {
  std::exception_ptr error;
  auto attempt = [&error](auto step) {
    try {
      step();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  };
  attempt([&] { base_table_->Unprepare(); });
  if (held_row_locks_ != nullptr) attempt([&] { UnlockAllRows(); });
  for (TKVNTableFileManager* file : UsedFiles())
    attempt([&] {
      if (file->IsOpen()) file->CloseFile();
    });
  FreeFileObjects();
  if (error) std::rethrow_exception(error);
}

void TKVNTableManager::RefreshOnReopen() {
  ObjectLock read(*this, kLockRead);
  if (!InDatabaseTransaction())
    for (TKVNTableFileManager* file : UsedFiles()) file->Refresh();
}

void TKVNTableManager::OpenReferencedTables() {
  if (base_table_->IsWorkingCopy() || managers_ == nullptr) return;
  referenced_tables_.clear();
  referenced_opened_ = 0;
  auto add = [this](TKVNBaseTable* table) {
    if (table == nullptr || table == base_table_ || table->IsWorkingCopy()) return;
    for (TKVNBaseTable* known : referenced_tables_)
      if (known == table) return;
    referenced_tables_.push_back(table);
  };
  TKVNConstraints* constraints = base_table_->GetConstraints();
  for (std::int32_t i = 0; constraints != nullptr && i < constraints->Count(); ++i) {
    TKVNConstraint* constraint = constraints->GetConstraint(i);
    if (constraint->ConstraintType() == kConstraintForeignKey) add(constraint->GetTargetTable());
    TKVNSourceConstraints* sources = constraint->SourceConstraints();
    for (std::int32_t j = 0; sources != nullptr && j < sources->Count(); ++j)
      add(sources->GetSourceConstraint(j)->GetTable());
  }
  try {
    for (TKVNBaseTable* table : referenced_tables_) {
      TKVNSchemaObjectManager* manager = managers_->GetManager(table);
      if (manager->Opening()) {
        manager->Open(false);
      } else {
        const bool locked = manager->Lock(kLockShared);
        try {
          manager->Open(false);
        } catch (...) {
          if (locked) manager->Unlock(kLockShared);
          throw;
        }
      }
      ++referenced_opened_;
    }
  } catch (...) {
    try {
      CloseReferencedTables();
    } catch (...) {
    }
    throw;
  }
}

void TKVNTableManager::CloseReferencedTables() {
  if (managers_ == nullptr) return;
  std::exception_ptr error;
  for (std::int32_t i = referenced_opened_ - 1; i >= 0; --i) {
    try {
      managers_->GetManager(referenced_tables_[static_cast<std::size_t>(i)])->Close(false, false);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  referenced_opened_ = 0;
  if (error) std::rethrow_exception(error);
}

void TKVNTableManager::Activate() {
  BindExpressions();
  PrepareTriggers();
}

void TKVNTableManager::Deactivate() {
  std::exception_ptr error;
  try {
    UnprepareTriggers();
  } catch (...) {
    error = std::current_exception();
  }
  UnbindExpressions();
  if (error) std::rethrow_exception(error);
}

void TKVNTableManager::BindExpressions() {
  if (expressions_bound_) return;
  TKVNEvaluatorContext& context = *EvaluatorContext();
  context.CurrentRow = nullptr;
  auto* local = dynamic_cast<TKVNLocalExprEvaluator*>(Evaluator());
  std::unique_ptr<TKVNContextScope> scope;
  if (local != nullptr) scope = std::make_unique<TKVNContextScope>(*local, context);
  TKVNColumns* columns = base_table_->Columns();
  for (std::int32_t i = 0; i < columns->Count(); ++i) {
    TKVNColumn* column = columns->GetColumn(i);
    if (column->HasDefault() && column->DefaultExpr() != nullptr &&
        column->DefaultExpr()->Tree != nullptr)
      Evaluator()->Prepare(column->DefaultExpr()->Tree);
  }
  for (std::int32_t i = 0; i < columns->Count(); ++i) {
    TKVNColumn* column = columns->GetColumn(i);
    if (column->Generated() && column->GeneratedExpr() != nullptr &&
        column->GeneratedExpr()->Tree != nullptr)
      Evaluator()->Prepare(column->GeneratedExpr()->Tree);
    if (column->Computed() && column->ComputedExpr() != nullptr &&
        column->ComputedExpr()->Tree != nullptr)
      Evaluator()->Prepare(column->ComputedExpr()->Tree);
  }
  TKVNConstraints* constraints = base_table_->GetConstraints();
  for (std::int32_t i = 0; constraints != nullptr && i < constraints->Count(); ++i) {
    TKVNConstraint* constraint = constraints->GetConstraint(i);
    if (constraint->ConstraintType() == kConstraintCheck && constraint->CheckExpr() != nullptr &&
        constraint->CheckExpr()->Tree != nullptr)
      Evaluator()->Prepare(constraint->CheckExpr()->Tree);
  }
  expressions_bound_ = true;
}

void TKVNTableManager::UnbindExpressions() noexcept {
  if (!expressions_bound_) return;
  expressions_bound_ = false;
  auto unprepare = [this](TKVNExprToken* tree) {
    if (tree == nullptr) return;
    try {
      Evaluator()->Unprepare(tree);
    } catch (...) {
    }
  };
  TKVNConstraints* constraints = base_table_->GetConstraints();
  for (std::int32_t i = 0; constraints != nullptr && i < constraints->Count(); ++i) {
    TKVNConstraint* constraint = constraints->GetConstraint(i);
    if (constraint->ConstraintType() == kConstraintCheck && constraint->CheckExpr() != nullptr)
      unprepare(constraint->CheckExpr()->Tree);
  }
  TKVNColumns* columns = base_table_->Columns();
  for (std::int32_t i = 0; i < columns->Count(); ++i) {
    TKVNColumn* column = columns->GetColumn(i);
    if (column->Generated() && column->GeneratedExpr() != nullptr)
      unprepare(column->GeneratedExpr()->Tree);
    if (column->Computed() && column->ComputedExpr() != nullptr)
      unprepare(column->ComputedExpr()->Tree);
  }
  for (std::int32_t i = 0; i < columns->Count(); ++i) {
    TKVNColumn* column = columns->GetColumn(i);
    if (column->HasDefault() && column->DefaultExpr() != nullptr)
      unprepare(column->DefaultExpr()->Tree);
  }
}

// ---- Reads

std::unique_ptr<TKVNRowsetRow> TKVNTableManager::CreateRowBuffer() { return rows_->CreateRow(); }

TKVNRowsetRow* TKVNTableManager::GetRow(std::int32_t row_number, bool read_ahead) {
  bool refreshed = false;
  TKVNRowsetRow* row = rows_->GetRowReadAhead(
      row_number, read_ahead, refreshed, read_ahead ? rows_->GetReadAheadCount() : 1, 1);
  // A refresh dropped the cache; the row is read again from the files as they are now.
  if (row == nullptr) row = rows_->GetRow(row_number);
  return row;
}

void TKVNTableManager::ReleaseRow(TKVNRowsetRow* row) { rows_->ReleaseRow(row); }

void TKVNTableManager::GotoRow(std::int32_t row_number) {
  bool refreshed = false;
  if (!rows_navigator_->SetToRow(row_number, refreshed) && refreshed)
    rows_navigator_->SetToRow(row_number, refreshed);
}

bool TKVNTableManager::ReadRow(std::int32_t row_number, TKVNRowsetRow& target) {
  if (row_number < 1 || row_number > rows_->GetBlockCount()) return false;
  TKVNRowsetRow* row = GetRow(row_number, true);
  target.AssignRow(*row);
  ReleaseRow(row);
  return true;
}

bool TKVNTableManager::FirstRowByIndex(TKVNRowsetRow& target, std::int32_t index_number) {
  if (!IndexNavigator(index_number).First()) return false;
  ReadIndexRow(target, index_number);
  return true;
}

bool TKVNTableManager::NextRowByIndex(TKVNRowsetRow& target, std::int32_t index_number) {
  bool stop = false;
  if (!IndexNavigator(index_number).Next(stop)) return false;
  ReadIndexRow(target, index_number);
  return true;
}

void TKVNTableManager::ReadIndexRow(TKVNRowsetRow& target, std::int32_t index_number) {
  ReadRow(IndexNavigator(index_number).GetCurrentRow(), target);
}

bool TKVNTableManager::FindRowByKey(TKVNRowsetRow& target, TKVNRowValues& values, bool load,
                                    std::int32_t index_number) {
  FillSearchKey(values, index_number, false);
  bool refreshed = false;
  TKVNIndexNavigator& navigator = IndexNavigator(index_number);
  TKVNIndexKeyValues& key = GetSearchKey(index_number);
  if (navigator.FindRow(key, 0, refreshed, false) != 0) return false;
  if (load) ReadIndexRow(target, index_number);
  return true;
}

TKVNIndexKeyValues& TKVNTableManager::GetSearchKey(std::int32_t index_number) {
  return *search_keys_.at(static_cast<std::size_t>(index_number));
}

TKVNIndexNavigator& TKVNTableManager::IndexNavigator(std::int32_t index_number) {
  return *index_navigators_.at(static_cast<std::size_t>(index_number));
}

std::unique_ptr<TKVNIndexNavigator> TKVNTableManager::TakeSpareNavigator(
    std::int32_t index_number) {
  for (auto it = spare_navigators_.rbegin(); it != spare_navigators_.rend(); ++it) {
    if ((*it)->IndexNumber() != index_number) continue;
    std::unique_ptr<TKVNIndexNavigator> navigator = std::move(*it);
    spare_navigators_.erase(std::next(it).base());
    return navigator;
  }
  return nullptr;
}

void TKVNTableManager::KeepSpareNavigator(std::unique_ptr<TKVNIndexNavigator> navigator,
                                          std::uint64_t generation) {
  if (generation == navigator_generation_) spare_navigators_.push_back(std::move(navigator));
}

bool TKVNTableManager::RefreshIfChanged(bool) {
  // Information tables are filled by the session's information-table code, which does not
  // come through here yet; every table is read from its files. A read begun inside a deferred
  // one (a row lock, a scan, a span) takes the lock the deferred read put off, with those of
  // the tables put off together with it.
  if (ReadDeferred() && put_off_group_ != nullptr) return LockPutOffGroup();
  SetReadDeferred(false);
  if (!Lock(kLockRead)) return false;
  return RefreshReadFiles();
}

bool TKVNTableManager::RefreshReadFiles() {
  bool changed = false;
  for (TKVNTableFileManager* file : ReadFiles())
    if (file != nullptr && file->RefreshIfChanged()) changed = true;
  return changed;
}

// Inline in this file, its only user: every step of a live cursor over a cached table asks.
[[gnu::always_inline]] inline bool TKVNTableManager::CachedBlocksCurrent() {
  // Every write of the table's files changes the rows file's header first
  // (WriteFilesTogether), so its header alone is read: the index and BLOB files need only
  // hold nothing of this session's that their headers on disk do not.
  if (rows_ == nullptr || !rows_->HeaderUnchangedOnDisk()) return false;
  if (indexes_ != nullptr && !indexes_->HeaderCurrentInMemory()) return false;
  return blobs_ == nullptr || blobs_->HeaderCurrentInMemory();
}

bool TKVNTableManager::LockPutOffGroup() {
  bool changed = false;
  for (TKVNTableManager* table : *put_off_group_) {
    // Taken already, by this loop for a table listed twice or by a read that was not put off.
    if (!table->ReadDeferred()) continue;
    table->SetReadDeferred(false);
    table->Lock(kLockRead);
    if (table == this)
      changed = RefreshReadFiles();
    else if (!table->CachedBlocksCurrent())
      // Its rows may be bound to its cached blocks now: dropping them waits for its own read
      // from disk, and the reader sees the change through RefreshDue.
      table->SetRefreshDue(true);
  }
  return changed;
}

bool TKVNTableManager::RefreshOrDeferRead() {
  if (ReadDeferred()) return false;
  if (!base_table_->Temporary() && !base_table_->Internal() && !InDatabaseTransaction() &&
      DatabaseManager()->GetLockManager().ReadLockNeeded(*base_table_)) {
    if (CachedBlocksCurrent()) {
      SetReadDeferred(true);
      return false;
    }
  }
  return RefreshIfChanged(false);
}

std::array<TKVNTableFileManager*, 3> TKVNTableManager::ReadFiles() const {
  return {rows_.get(), indexes_.get(), blobs_.get()};
}

// ---- Row locks

bool TKVNTableManager::AcquireRowLock(TKVNHandleObject* owner, std::int32_t row_number,
                                      std::int32_t lock_value) {
  if (HeldExclusively()) return true;
  if (InDatabaseTransaction() && transaction_row_locks_->IsRowLocked(row_number)) {
    TKVNRowLock* lock = transaction_row_locks_->DetachRowLock(row_number);
    if (lock_value != 0) lock->LockValue = lock_value;
    lock->Owner = owner;
    held_row_locks_->AttachRowLock(row_number, lock);
    return true;
  }
  if (InDatabaseTransaction() && IsTransactionNewRow(row_number)) {
    held_row_locks_->AddRowLock(owner, row_number, lock_value);
    return true;
  }
  if (!LockRowByte(row_number)) return false;
  held_row_locks_->AddRowLock(owner, row_number, lock_value);
  return true;
}

bool TKVNTableManager::LockRowByte(std::int32_t row_number) {
  std::int32_t failures = 0;
  while (!rows_->LockRow(row_number)) {
    if (++failures > LockRetryCount()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(LockWaitTime()));
  }
  return true;
}

bool TKVNTableManager::ReleaseRowLock(std::int32_t row_number) {
  if (HeldExclusively()) return true;
  TKVNRowLock* lock = nullptr;
  if (!held_row_locks_->FindRowLock(row_number, lock)) return false;
  if (InDatabaseTransaction() && lock->LockValue == 1) {
    transaction_row_locks_->AttachRowLock(row_number, held_row_locks_->DetachRowLock(row_number));
    return true;
  }
  const bool unlocked = IsTransactionNewRow(row_number) || rows_->UnlockRow(row_number);
  held_row_locks_->RemoveRowLock(row_number);
  return unlocked;
}

bool TKVNTableManager::IsRowLocked(std::int32_t row_number,
                                   bool include_transaction_locks) const {
  if (held_row_locks_->IsRowLocked(row_number)) return true;
  return include_transaction_locks && InDatabaseTransaction() &&
         (transaction_row_locks_->IsRowLocked(row_number) || IsTransactionNewRow(row_number));
}

std::int32_t TKVNTableManager::CheckRow(std::int32_t row_number, std::int32_t row_version,
                                        bool detect_changes, bool skip_change_check,
                                        std::int32_t update_counter) {
  std::int32_t result = kRowFine;
  try {
    RefreshIfChanged(false);
    if (row_number < 1 || row_number > rows_->GetBlockCount()) {
      result = kRowWasDeleted;
    } else {
      GotoRow(row_number);
      TKVNRowsetRow& row = rows_navigator_->CurrentRow();
      if (row.GetState() == kRowDeleted || row.GetVersion() != row_version)
        result = kRowWasDeleted;
      else if (!skip_change_check &&
               (detect_changes || DatabaseManager()->GetTableSettings().RecordChangeDetection) &&
               row.GetUpdateCounter() != update_counter)
        result = kRowWasModified;
    }
  } catch (...) {
    Unlock(kLockRead);
    throw;
  }
  Unlock(kLockRead);
  return result;
}

void TKVNTableManager::CheckRowStatus(std::int32_t row_number, std::int32_t row_version,
                                      bool detect_changes, bool skip_change_check,
                                      std::int32_t update_counter) {
  const std::int32_t status =
      CheckRow(row_number, row_version, detect_changes, skip_change_check, update_counter);
  if (status == kRowWasDeleted) RaiseRowDeleted();
  if (status == kRowWasModified) RaiseRowModified();
}

bool TKVNTableManager::LockRow(TKVNCursor* cursor, std::int32_t row_number,
                               std::int32_t lock_value, bool detect_changes,
                               bool skip_change_check, std::int32_t update_counter,
                               std::int32_t row_version) {
  TKVNRowLock* lock = nullptr;
  if (held_row_locks_->FindRowLock(row_number, lock)) {
    if (lock->Owner != cursor) RaiseCannotLockRow();
    return false;
  }
  if (!AcquireRowLock(cursor, row_number, lock_value)) RaiseCannotLockRow();
  std::int32_t status = kRowFine;
  try {
    status = CheckRow(row_number, row_version, detect_changes, skip_change_check, update_counter);
  } catch (...) {
    ReleaseRowLock(row_number);
    throw;
  }
  if (status != kRowFine) {
    ReleaseRowLock(row_number);
    if (status == kRowWasDeleted) RaiseRowDeleted();
    RaiseRowModified();
  }
  return true;
}

void TKVNTableManager::CheckRowVisible(std::int32_t row_number,
                                       std::int32_t expected_row_number) {
  if (row_number == expected_row_number) return;
  ReleaseRowLock(row_number);
  RaiseRowNotVisible();
}

void TKVNTableManager::UnlockRow(std::int32_t row_number) {
  if (!ReleaseRowLock(row_number)) RaiseCannotUnlockRow();
}

void TKVNTableManager::UnlockAllRows() {
  // Highest rows first: the file's lock list is ordered, and taking its last entry away moves
  // nothing, which matters for the many rows of a long transaction.
  const bool transaction = InDatabaseTransaction();
  TKVNRowLocks& locks = transaction ? *transaction_row_locks_ : *held_row_locks_;
  std::vector<std::int32_t> rows;
  rows.reserve(static_cast<std::size_t>(locks.Count()));
  for (std::int32_t row = 0; locks.NextLockedRow(row);) rows.push_back(row);
  bool failed = false;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (transaction) {
      if (!HeldExclusively() && !IsTransactionNewRow(*row) && !rows_->UnlockRow(*row))
        failed = true;
    } else if (!ReleaseRowLock(*row)) {
      failed = true;
    }
    locks.RemoveRowLock(*row);
  }
  // The transaction's end: its new rows are everyone's now, so a new row an owner still
  // holds takes its byte as any other held row has it.
  if (transaction) {
    for (std::int32_t row = 0; held_row_locks_->NextLockedRow(row);)
      if (IsTransactionNewRow(row) && !HeldExclusively() && !LockRowByte(row)) failed = true;
    transaction_new_rows_.Clear();
  }
  if (failed) RaiseCannotUnlockRow();
}

void TKVNTableManager::ProbeNewRowLock(std::int32_t row_number) {
  if (transaction_row_locks_->IsRowLocked(row_number)) return;
  // A row some owner still holds by its byte (a deleted row's number taken again) keeps that
  // byte; any other new row needs none.
  if (held_row_locks_->IsRowLocked(row_number)) {
    if (AcquireRowLock(this, row_number, 1)) ReleaseRowLock(row_number);
    return;
  }
  transaction_new_rows_.Include(row_number);
}

// ---- Headers and transactions

void TKVNTableManager::WriteHeaders(bool flush) {
  if (InDatabaseTransaction()) {
    // Every row changed inside a transaction comes here, and only the counters move: nothing
    // can fail, so nothing needs reloading.
    BumpUpdateCounters();
    return;
  }
  try {
    WriteFilesTogether(flush);
  } catch (...) {
    ReloadHeaders();
    throw;
  }
}

void TKVNTableManager::WriteFilesTogether(bool flush) {
  // Keys gathered for an index leaf go there before the write looks at what changed.
  if (indexes_ != nullptr) indexes_->PlaceGathered();
  // Room first: a file that cannot grow fails the write while every file is still untouched.
  for (TKVNTableFileManager* file : UsedFiles()) file->ReserveRoom();
  // The rows file's header changes with any write of the table, and before the other files:
  // a reader that finds it unchanged knows that no file of the table changed (see
  // RefreshOrDeferRead).
  if (rows_ != nullptr && !rows_->HasChangesToWrite() &&
      ((indexes_ != nullptr && indexes_->HasChangesToWrite()) ||
       (blobs_ != nullptr && blobs_->HasChangesToWrite())))
    rows_->MarkHeaderChangedForWrite();
  UsedFileList begun;
  for (TKVNTableFileManager* file : UsedFiles())
    if (file->BeginWrite(flush)) begun.Add(file);
  // A row names its BLOB chains and an index names rows: what is named lands first.
  for (TKVNTableFileManager* file : {static_cast<TKVNTableFileManager*>(blobs_.get()),
                                     static_cast<TKVNTableFileManager*>(publish_.get()),
                                     static_cast<TKVNTableFileManager*>(rows_.get()),
                                     static_cast<TKVNTableFileManager*>(indexes_.get())})
    if (std::find(begun.begin(), begun.end(), file) != begun.end()) file->EndWrite(flush);
  // Only now that no row names them do the chains of replaced values go to the free list, in
  // a write of their own.
  if (blobs_ != nullptr && blobs_->HasReleasedChains()) {
    blobs_->FreeReleasedChains();
    if (blobs_->BeginWrite(flush)) blobs_->EndWrite(flush);
  }
}

void TKVNTableManager::ReloadHeaders() noexcept {
  for (TKVNTableFileManager* file : UsedFiles()) {
    try {
      file->ReloadHeader();
    } catch (...) {
      // The first error is the one the caller reports.
    }
  }
}

void TKVNTableManager::StartTransaction(bool require_open) {
  if ((require_open && !Opened()) || !InDatabaseTransaction() || InTableTransaction()) return;
  SaveKeepOpen();
  try {
    StartFileTransactions();
  } catch (...) {
    RestoreKeepOpen();
    throw;
  }
  SetKeepOpen(true);
  WriteNewChainsEarly();
}

void TKVNTableManager::WriteNewChainsEarly() {
  // A scratch table's chains are read back from its cache and never reach the disk for
  // another session.
  if (blobs_ != nullptr && !IsTemporary() && !IsInternal()) blobs_->WriteNewChainsEarly();
}

void TKVNTableManager::StartFileTransactions() {
  try {
    for (TKVNTableFileManager* file : UsedFiles()) file->StartTransaction();
  } catch (...) {
    for (TKVNTableFileManager* file : UsedFiles()) {
      try {
        file->RollbackTransaction();
      } catch (...) {
      }
    }
    throw;
  }
}

void TKVNTableManager::CommitTransaction(bool flush) {
  if (!Opened() || !InDatabaseTransaction() || InTableTransaction()) return;
  WriteFilesTogether(flush);
  for (TKVNTableFileManager* file : UsedFiles()) file->EndTransaction(false);
  UnlockAllRows();
  RestoreKeepOpen();
}

void TKVNTableManager::RollbackTransaction() {
  if (!Opened() || !InDatabaseTransaction() || InTableTransaction()) return;
  for (TKVNTableFileManager* file : UsedFiles()) file->RollbackTransaction();
  UnlockAllRows();
  RestoreKeepOpen();
}

void TKVNTableManager::BeginBulkUpdate() {
  if (InDatabaseTransaction()) {
    // A statement inside a transaction (or inside another bulk update of this table): its
    // own changes are taken back when it fails, the transaction's earlier ones kept.
    if (indexes_ != nullptr) indexes_->PlaceGathered();
    const UsedFileList files = UsedFiles();
    bulk_savepoints_.push_back(files);
    std::size_t taken = 0;
    try {
      for (TKVNTableFileManager* file : files) {
        file->PushSavepoint();
        ++taken;
      }
    } catch (...) {
      for (TKVNTableFileManager* const* file = files.begin(); taken > 0; ++file, --taken)
        (*file)->PopSavepoint();
      bulk_savepoints_.pop_back();
      throw;
    }
    return;
  }
  SaveKeepOpen();
  Lock(kLockTransaction);
  base_table_->SetBusyBit2();
  base_table_->SetBusyBit1();
  try {
    StartFileTransactions();
  } catch (...) {
    RestoreKeepOpen();
    base_table_->ClearBusyBit1();
    base_table_->ClearBusyBit2();
    Unlock(kLockTransaction);
    throw;
  }
  SetKeepOpen(true);
  // A stored table's rows file writes the rows a bulk change appends as the cache fills with
  // them, rather than holding every one in memory until the end. A scratch table's rows are
  // read back from its cache next and never reach the disk for another session. A row that
  // names BLOB chains must not land before them, and those may wait in the cache for the
  // commit, so a table with BLOB columns keeps its rows until then.
  if (rows_ != nullptr && !IsTemporary() && !IsInternal() && RowColumns().BlobColumns().empty())
    rows_->WriteNewBlocksEarly();
  WriteNewChainsEarly();
  plain_bulk_fill_ = PrivateRows && base_table_->Temporary() && RowsNeedNoWorkOfTheirOwn();
  plain_fill_plan_ = PlainFillPlan{};
}

void TKVNTableManager::FlushBulkUpdate() {
  if (indexes_ != nullptr) indexes_->PlaceGathered();
  if (!InTableTransaction()) return;
  {
    ObjectLock write(*this, kLockWrite);
    WriteFilesTogether(DatabaseManager()->GetTableSettings().ForceBufferFlush);
    for (TKVNTableFileManager* file : UsedFiles()) file->TrimCache(false);
  }
  UnlockAllRows();
}

void TKVNTableManager::EndBulkUpdate() {
  plain_bulk_fill_ = false;
  plain_fill_plan_ = PlainFillPlan{};
  // The keys gathered in the fill are written before anything of the end.
  if (indexes_ != nullptr) indexes_->PlaceGathered();
  if (!bulk_savepoints_.empty()) {
    for (TKVNTableFileManager* file : bulk_savepoints_.back()) file->PopSavepoint();
    bulk_savepoints_.pop_back();
    return;
  }
  if (!InTableTransaction()) return;
  {
    ObjectLock write(*this, kLockWrite);
    WriteFilesTogether(DatabaseManager()->GetTableSettings().ForceBufferFlush);
    // A query's own result table keeps the blocks it was just filled with: its cursor reads
    // them next, from the first row on. Trimmed to its limit it would keep only the last
    // rows, and a read from the first row would evict each kept block before reaching it.
    // The cache stays as large as the fill made it (its limit plus the blocks written since
    // the last flush) and no larger: with nothing changed, a miss evicts.
    for (TKVNTableFileManager* file : UsedFiles()) file->EndTransaction(!PrivateRows);
  }
  Unlock(kLockTransaction);
  UnlockAllRows();
  RestoreKeepOpen();
  base_table_->ClearBusyBit1();
  base_table_->ClearBusyBit2();
}

void TKVNTableManager::CancelBulkUpdate() {
  plain_bulk_fill_ = false;
  plain_fill_plan_ = PlainFillPlan{};
  // The gathered keys may name rows the cancel takes back.
  DropSortedFill();
  // Words put off since the update began are its own (its beginning placed the earlier ones):
  // they go with the rest of it.
  if (indexes_ != nullptr && (!bulk_savepoints_.empty() || InTableTransaction()))
    indexes_->DropPutOffWords();
  if (indexes_ != nullptr) indexes_->PlaceGathered();
  if (!bulk_savepoints_.empty()) {
    const UsedFileList files = bulk_savepoints_.back();
    bulk_savepoints_.pop_back();
    // The rows it locked stay locked: the transaction holds them until it ends.
    std::exception_ptr failure;
    for (TKVNTableFileManager* file : files) {
      try {
        file->RollbackToSavepoint();
      } catch (...) {
        if (failure == nullptr) failure = std::current_exception();
      }
    }
    if (failure != nullptr) std::rethrow_exception(failure);
    return;
  }
  if (!InTableTransaction()) return;
  for (TKVNTableFileManager* file : UsedFiles()) file->RollbackTransaction();
  UnlockAllRows();
  RestoreKeepOpen();
  base_table_->ClearBusyBit1();
  base_table_->ClearBusyBit2();
  Unlock(kLockTransaction);
}

// ---- Files on disk

namespace {

// Fresh file objects of the table for one file operation, freed afterwards.
struct FreshFiles {
  FreshFiles(TKVNRowsetTable* rows_owner, TKVNIndexFileTable* index_owner,
             TKVNTableFileOwner* owner, bool rows, bool index, bool blob, bool publish) {
    if (rows) Files.push_back(std::make_unique<TKVNRowsetManager>(rows_owner));
    if (index) Files.push_back(std::make_unique<TKVNIndexManager>(index_owner));
    if (blob) Files.push_back(std::make_unique<TKVNBlobManager>(owner));
    if (publish) Files.push_back(std::make_unique<TKVNPublishedUpdatesManager>(owner));
    for (auto& file : Files) file->InitHeader();
  }
  std::vector<std::unique_ptr<TKVNTableFileManager>> Files;
};

}  // namespace

void TKVNTableManager::RenameFiles(const std::string& new_name, bool rows, bool publish,
                                   bool blob, bool index) {
  FreshFiles fresh(this, this, session_.get(), rows, index, blob && HasBlobColumns(),
                   publish && base_table_->Published());
  // A file that cannot move takes back those moved before it: the files keep one name.
  const std::string old_name = TableName();
  std::size_t moved = 0;
  try {
    for (; moved < fresh.Files.size(); ++moved) fresh.Files[moved]->RenameFile(new_name);
  } catch (...) {
    while (moved > 0) {
      try {
        fresh.Files[--moved]->RenameFile(old_name);
      } catch (...) {
      }
    }
    throw;
  }
}

void TKVNTableManager::ForChosenFiles(bool move, bool rows, bool publish, bool blob, bool index,
                                      void (TKVNTableFileManager::*step)(bool)) {
  if (!move) {
    // In place: the table's own open file objects.
    if (rows && rows_ != nullptr) (rows_.get()->*step)(false);
    if (index && indexes_ != nullptr) (indexes_.get()->*step)(false);
    if (blob && blobs_ != nullptr) (blobs_.get()->*step)(false);
    if (publish && publish_ != nullptr) (publish_.get()->*step)(false);
    return;
  }
  FreshFiles fresh(this, this, session_.get(), rows, index, blob && HasBlobColumns(),
                   publish && base_table_->Published());
  for (auto& file : fresh.Files) (file.get()->*step)(true);
}

void TKVNTableManager::KeepOldCopies(bool move, bool rows, bool publish, bool blob, bool index) {
  ForChosenFiles(move, rows, publish, blob, index, &TKVNTableFileManager::KeepOldCopy);
}

void TKVNTableManager::RestoreOldCopies(bool move, bool rows, bool publish, bool blob,
                                        bool index) {
  ForChosenFiles(move, rows, publish, blob, index, &TKVNTableFileManager::RestoreOldCopy);
}

void TKVNTableManager::DeleteOldCopies() {
  FreshFiles fresh(this, this, session_.get(), true, true, true, true);
  for (auto& file : fresh.Files) {
    try {
      file->DeleteOldCopy();
    } catch (...) {
      // An old copy that is not there has nothing to delete.
    }
  }
}

void TKVNTableManager::DeleteFiles() {
  FreshFiles fresh(this, this, session_.get(), true, true, true, true);
  // Every file is tried; a file that stays behind is reported, since a later table of the
  // same name would otherwise open it.
  std::exception_ptr error;
  for (auto& file : fresh.Files) {
    try {
      if (file->FileExists()) file->DeleteFile();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

void TKVNTableManager::CopyFileState(TKVNTableManager& other) {
  if (rows_ != nullptr && other.rows_ != nullptr) rows_->CopyHeaderFrom(*other.rows_);
  if (indexes_ != nullptr && other.indexes_ != nullptr) indexes_->CopyHeaderFrom(*other.indexes_);
  if (blobs_ != nullptr && other.blobs_ != nullptr) blobs_->CopyHeaderFrom(*other.blobs_);
  if (publish_ != nullptr && other.publish_ != nullptr) publish_->CopyHeaderFrom(*other.publish_);
}

// ---- The list

TKVNTableManagers::TKVNTableManagers(TKVNObjectManagerHost* database_manager,
                                     const TKVNTableStorage* storage)
    : TKVNSchemaObjectManagers(database_manager), storage_(storage) {}

std::unique_ptr<TKVNSchemaObjectManager> TKVNTableManagers::CreateManager(
    TKVNObjectManagerHost* database_manager, TKVNPrivilegedConfigObject* catalog_object) {
  auto* table = dynamic_cast<TKVNBaseTable*>(catalog_object);
  if (table == nullptr)
    throw EKVNException(kMetadataError, "Only a base table opens as a table");
  return std::make_unique<TKVNTableManager>(database_manager, table, storage_, this);
}

}  // namespace kvn
