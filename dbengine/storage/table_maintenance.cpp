// Maintenance of a table held exclusively: VERIFY and REPAIR (the files' own checks, then every
// row's BLOB references and index keys), index builds and drops that keep a copy of the index
// file until they succeed, and the row copies of OPTIMIZE and ALTER into a work copy.
//
// A work copy is a second table manager over fresh files with the new definition. The copies
// here only fill it; the caller swaps the files by renaming once every step succeeded, and
// deletes the work copy's files otherwise, so the table's own files are never half changed.
#include <cmath>
#include <exception>
#include <string>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/published_updates_file.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

// Logged, with the row's key and the error, when a row stops an alteration.
constexpr const char* kAlterationRowError =
    "The alteration could not complete due to an error with the row %s (%s)";

inline constexpr std::uint8_t kFirstChainBlock = 1;
// Alteration flags of a work copy that decide whether existing rows are checked again.
inline constexpr std::int32_t kAlterConstraintsChanged = 0x00001000;
inline constexpr std::int32_t kAlterChecksAdded = 0x00010000;
inline constexpr std::int32_t kAlterNotNullAdded = 0x00020000;

std::string NowText() { return TimestampValueToText(CurrentTimestampValue(false), true); }

std::int32_t Percent(std::int32_t n, std::int32_t count) {
  return count > 0 ? static_cast<std::int32_t>(std::lround(100.0 * n / count)) : 100;
}

// The start and end lines of a long piece of work in the session's log; the end line is
// written on every way out.
class LoggedWork {
 public:
  LoggedWork(TKVNTableManager& table, const char* what)
      : table_(table), what_(what) {
    Log("started");
  }
  ~LoggedWork() {
    try {
      Log("ended");
    } catch (...) {
      // The log line is not worth losing the error that ended the work.
    }
  }
  LoggedWork(const LoggedWork&) = delete;
  LoggedWork& operator=(const LoggedWork&) = delete;

 private:
  void Log(const char* when) {
    table_.Session().LogMessage(FormatText(std::string(what_) + " of the %s %s " + when + " at %s",
                                           {table_.TableKindName(), table_.TableName(),
                                            NowText()}));
  }
  TKVNTableManager& table_;
  const char* what_;
};

}  // namespace

// ---- Messages

void TKVNTableManager::ReportVerifyError(const std::string& message,
                                         const std::string& object_kind,
                                         const std::string& object_name, bool fixed) {
  const char* repair_text = fixed ? "Fixed" : "Not Fixed";
  if (object_kind.empty())
    Session().LogMessage(FormatText("Verification error for the %s %s (%s) - %s",
                                    {TableName(), TableKindName(), message, repair_text}));
  else
    Session().LogMessage(FormatText("Verification error for the %s %s in the %s %s (%s) - %s",
                                    {object_kind, object_name, TableName(), TableKindName(),
                                     message, repair_text}));
}

std::string TKVNTableManager::RowKeyText(TKVNRowValues& values) {
  for (std::int32_t i = 0; i < IndexCount(); ++i) {
    if (!key_layouts_[static_cast<std::size_t>(i)].IsPrimary()) continue;
    FillSearchKey(values, i, false);
    return KeyValuesToText(i);
  }
  return std::string();
}

void TKVNTableManager::ReportAltering(const std::string& detail) {
  Session().StatusMessage(
      FormatText("%s the %s %s...", {"Altering", TableKindName(), TableName() + " - " + detail}));
}

// ---- File state

void TKVNTableManager::MarkFilesChanged() {
  for (TKVNTableFileManager* file : UsedFiles()) file->MarkHeaderChangedForWrite();
}

void TKVNTableManager::SetStructureChecksum(std::uint32_t value) {
  base_table_->SetStructureCRC(value);
  MarkFilesChanged();
}

void TKVNTableManager::DiscardFileChanges() {
  rows_navigator_->ClearPosition();
  for (auto& navigator : index_navigators_) navigator->ClearPosition();
  for (TKVNTableFileManager* file : UsedFiles()) {
    file->DropCache(false);
    file->ReadHeader(false);
  }
}

// ---- Verification

bool TKVNTableManager::VerifyFiles(bool& errors_found, bool repair) {
  errors_found = false;
  bool found = false;
  const bool usable = rows_->Verify(found, repair);
  errors_found = found;
  if (!usable) return false;
  found = false;
  indexes_->Verify(found, repair);
  errors_found = errors_found || found;
  if (blobs_ != nullptr) {
    found = false;
    blobs_->Verify(found, repair);
    errors_found = errors_found || found;
  }
  if (publish_ != nullptr) {
    found = false;
    publish_->Verify(found, repair);
    errors_found = errors_found || found;
  }
  return usable;
}

bool TKVNTableManager::VerifyTable(bool repair, bool structure_only) {
  LoggedWork logged(*this, "Verification");
  // An interrupted write may have left an index naming rows as they were before it, or keys
  // of rows that never landed; only a build from the rows as they are is sure to be right.
  bool interrupted = rows_recreated_;
  for (TKVNTableFileManager* file : UsedFiles())
    interrupted = interrupted || file->GetWriteInProgress();
  bool errors_found = false;
  const bool usable = VerifyFiles(errors_found, repair);
  if (repair && interrupted)
    for (std::int32_t i = 0; i < IndexCount(); ++i) SetIndexRebuild(i, true);
  bool go_on = true;
  if (!structure_only && usable) {
    Session().ReportVerifyStatus(0, TableKindName(), TableName(),
                                 "Verifying table contents (logical)");
    const std::vector<std::int32_t>& blob_columns = RowColumns().BlobColumns();
    TKVNIndexes& indexes = *base_table_->Indexes();
    std::unique_ptr<TKVNRowsetRow> buffer = CreateRowBuffer();
    TKVNRowsetRowValues values(this);
    const std::int32_t count = rows_->GetBlocksInFile();
    for (std::int32_t n = 1; n <= count && go_on; ++n) {
      LoadRowInto(n, *buffer, values);
      const bool live = buffer->GetState() == kRowLive;
      if (blobs_ != nullptr && !blob_columns.empty() && CheckRowBlobs(n, *buffer, values, repair))
        errors_found = true;
      if (live) {
        for (std::int32_t i = 0; i < IndexCount(); ++i) {
          TKVNIndex& index = *indexes.GetIndex(i);
          if (index.RebuildNeeded()) continue;
          const bool present = key_layouts_[static_cast<std::size_t>(i)].IsText()
                                   ? TextKeysExist(values, n, i)
                                   : KeyRowExists(values, n, i);
          if (present) continue;
          errors_found = true;
          index.SetRebuildNeeded(true);
          ReportVerifyError(FormatText("Missing index key for the row %s", {RowKeyText(values)}),
                            index.GetKindName(), index.Name(), repair);
        }
      }
      go_on = Session().ProgressPercent(Percent(n, count));
    }
  }
  if (go_on && repair) {
    for (std::int32_t i = 0; i < IndexCount() && go_on; ++i) {
      TKVNIndex& index = *base_table_->Indexes()->GetIndex(i);
      if (!index.RebuildNeeded()) continue;
      Session().ReportVerifyStatus(0, TableKindName(), TableName(),
                                   FormatText("Rebuilding index %s", {index.Name()}));
      DropIndex(i);
      go_on = BuildIndex(i);
      if (go_on) index.SetRebuildNeeded(false);
    }
    if (errors_found) MarkFilesChanged();
  }
  rows_recreated_ = false;
  return go_on;
}

bool TKVNTableManager::CheckRowBlobs(std::int32_t row_number, TKVNRowsetRow& row,
                                     TKVNRowsetRowValues& values, bool repair) {
  bool found = false;
  const std::int32_t blob_blocks = blobs_->GetBlocksInFile();
  for (std::int32_t column : RowColumns().BlobColumns()) {
    TKVNRowValue& value = *values.RowValue(column);
    if (value.IsNull()) continue;
    const std::int32_t first = value.GetBlobBlock();
    const std::int32_t size = value.GetBlobSize();
    if (first == 0) continue;
    std::string message;
    // What the repair does: 1 clear the reference, 2 take the block's size, 3 give the block
    // the row's version.
    int fix = 0;
    std::int32_t block_size = 0;
    if (first < 0 || first > blob_blocks) {
      message = FormatText("Invalid BLOB block number in the row %s (%s)",
                           {RowKeyText(values), std::to_string(first)});
      fix = 1;
    } else {
      TKVNBlobBlock* block = blobs_->GetBlobBlock(first, false, 1);
      const std::uint8_t kind = block->GetKind();
      block_size = block->GetTotalSize();
      const std::int32_t owner = block->GetOwner();
      if (kind != kFirstChainBlock) {
        message = FormatText("Invalid BLOB block number in the row %s (%s)",
                             {RowKeyText(values), std::to_string(kind)});
        fix = 1;
      } else if (block_size != size) {
        message = FormatText("Invalid BLOB size in the row %s (%s)",
                             {RowKeyText(values), std::to_string(block_size)});
        fix = 2;
      } else if (owner != row.GetVersion()) {
        message = FormatText("Invalid BLOB row version in the row %s (%s)",
                             {RowKeyText(values), std::to_string(owner)});
        fix = 3;
        if (repair) {
          block->SetOwner(row.GetVersion());
          block->MarkChanged();
        }
      }
      blobs_->ReleaseBlobBlock(block);
    }
    if (fix == 0) continue;
    found = true;
    TKVNColumn& catalog_column = *base_table_->Columns()->GetColumn(column);
    ReportVerifyError(message, catalog_column.GetKindName(), catalog_column.Name(), repair);
    if (!repair || fix == 3) continue;
    // The reference lives in the row block itself: change it there, not in the copy.
    TKVNRowsetRow* stored = GetRow(row_number, false);
    TKVNRowsetRowValues stored_values(this);
    stored_values.BindRow(stored);
    TKVNRowValue& stored_value = *stored_values.RowValue(column);
    if (fix == 1) {
      stored_value.SetBlobBlock(0);
      stored_value.SetBlobSize(0);
    } else {
      stored_value.SetBlobSize(block_size);
    }
    stored->MarkChanged();
    ReleaseRow(stored);
    row.AssignRow(*stored);
  }
  return found;
}

// ---- Index maintenance

bool TKVNTableManager::BuildIndexEntries(std::int32_t index_number, bool stoppable) {
  std::unique_ptr<TKVNRowsetRow> buffer = CreateRowBuffer();
  TKVNRowsetRowValues values(this);
  const bool text = key_layouts_.at(static_cast<std::size_t>(index_number)).IsText();
  const std::int32_t count = rows_->GetBlockCount();
  for (std::int32_t n = 1; n <= count; ++n) {
    LoadRowInto(n, *buffer, values);
    if (buffer->GetState() == kRowLive) {
      if (text)
        InsertTextKeys(values, n, index_number);
      else
        InsertKey(values, n, index_number);
    }
    if (!Session().ProgressPercent(Percent(n, count)) && stoppable) return false;
  }
  return true;
}

void TKVNTableManager::KeepIndexCopy() {
  // The copy is taken from the disk: what the cache still holds goes there first.
  indexes_->WriteHeader(false);
  IndexFileOnDisk().KeepOldCopy(false);
}

TKVNIndexManager TKVNTableManager::IndexFileOnDisk() {
  return TKVNIndexManager(static_cast<TKVNIndexFileTable*>(this));
}

void TKVNTableManager::BindIndexes() {
  // Navigators and search keys point at their index's place and key layout: all are made
  // anew together.
  index_navigators_.clear();
  search_keys_.clear();
  for (std::int32_t i = 0; i < IndexCount(); ++i) {
    index_navigators_.push_back(std::make_unique<TKVNIndexNavigator>(indexes_.get(), i));
    search_keys_.push_back(
        std::make_unique<TKVNContainedIndexKeyValues>(&key_layouts_[static_cast<std::size_t>(i)]));
  }
}

bool TKVNTableManager::AddIndex(std::int32_t index_number, bool skip_build) {
  // The catalog holds the new index already; the open table takes its key layout.
  TKVNIndexes& indexes = *base_table_->Indexes();
  if (index_number < 0 || index_number >= indexes.Count() || indexes.Count() != IndexCount() + 1)
    RaiseMetadataError("The index to add is not in the table's indexes");
  KeepIndexCopy();
  const auto at = key_layouts_.begin() + static_cast<std::ptrdiff_t>(index_number);
  key_layouts_.insert(at, IndexKeyLayoutOf(*indexes.GetIndex(index_number)));
  auto take_back = [&] {
    RestoreIndexFile();
    key_layouts_.erase(key_layouts_.begin() + static_cast<std::ptrdiff_t>(index_number));
    BindIndexes();
  };
  try {
    indexes_->AddIndex(index_number);
    BindIndexes();
    if (!skip_build && !BuildIndexEntries(index_number, true)) {
      take_back();
      return false;
    }
  } catch (...) {
    take_back();
    throw;
  }
  MarkFilesChanged();
  IndexFileOnDisk().DeleteOldCopy();
  return true;
}

void TKVNTableManager::DropIndex(std::int32_t index_number) {
  KeepIndexCopy();
  try {
    IndexNavigator(index_number).ClearPosition();
    if (!indexes_->EmptyIndex(index_number))
      RaiseMetadataError(FormatText("The index %s could not be emptied",
                                    {base_table_->Indexes()->GetIndex(index_number)->Name()}));
  } catch (...) {
    RestoreIndexFile();
    throw;
  }
  MarkFilesChanged();
  IndexFileOnDisk().DeleteOldCopy();
}

bool TKVNTableManager::BuildIndex(std::int32_t index_number) {
  KeepIndexCopy();
  try {
    IndexNavigator(index_number).ClearPosition();
    BuildIndexEntries(index_number, false);
  } catch (...) {
    RestoreIndexFile();
    throw;
  }
  MarkFilesChanged();
  IndexFileOnDisk().DeleteOldCopy();
  return true;
}

void TKVNTableManager::RestoreIndexFile() {
  indexes_->DropCache(false);
  // The open stream reads the restored bytes: the copy is written over the file in place.
  IndexFileOnDisk().RestoreOldCopy(false);
  IndexFileOnDisk().DeleteOldCopy();
  DiscardFileChanges();
}

bool TKVNTableManager::RemoveIndex(std::int32_t index_number, bool keep_copy) {
  if (keep_copy) KeepIndexCopy();
  bool removed = false;
  try {
    removed = indexes_->DropIndex(index_number);
  } catch (...) {
    if (keep_copy) RestoreIndexFile();
    throw;
  }
  if (removed) {
    // The later indexes move down one place.
    key_layouts_.erase(key_layouts_.begin() + static_cast<std::ptrdiff_t>(index_number));
    BindIndexes();
    MarkFilesChanged();
    if (keep_copy) IndexFileOnDisk().DeleteOldCopy();
  } else if (keep_copy) {
    RestoreIndexFile();
  }
  return true;
}

// ---- Copies into a work copy

bool TKVNTableManager::OptimizeInto(TKVNTableManager& work_copy, std::int32_t index_number) {
  LoggedWork logged(*this, "Optimization");
  std::unique_ptr<TKVNRowsetRow> buffer = CreateRowBuffer();
  TKVNRowsetRowValues values(this);
  std::unique_ptr<TKVNRowsetRow> target_buffer = work_copy.CreateRowBuffer();
  TKVNRowsetRowValues target(&work_copy);
  target.BindRow(target_buffer.get());
  const std::int32_t count = RowBlockCount();
  std::int32_t done = 0;
  bool go_on = true;
  TKVNIndexNavigator& navigator = IndexNavigator(index_number);
  for (bool more = navigator.First(); more && go_on;) {
    const std::int32_t n = navigator.GetCurrentRow();
    LoadRowInto(n, *buffer, values);
    try {
      target.ReleaseBlobs();
      target.BindRow(target_buffer.get());
      target.SetAllNull();
      for (std::int32_t c = 0; c < values.Count() && c < target.Count(); ++c)
        target.Value(c)->Assign(*values.Value(c));
      std::int32_t row_number = 0, update_counter = 0, version = 0;
      work_copy.InsertRowData(target, row_number, true, update_counter, version);
    } catch (const EKVNException& error) {
      Session().LogMessage(
          FormatText("The optimization could not complete due to an error with the row %s (%s)",
                     {RowKeyText(values), error.ErrorMsg()}));
      throw;
    }
    go_on = Session().ProgressPercent(Percent(++done, count));
    bool stop = false;
    more = navigator.Next(stop);
  }
  if (!go_on) return false;
  return FinishCopy(work_copy, "Checking constraints",
                    "The optimization could not complete due to an error with the row %s (%s)");
}

bool TKVNTableManager::CopyRowsInto(TKVNTableManager& work_copy) {
  std::unique_ptr<TKVNRowsetRow> buffer = CreateRowBuffer();
  TKVNRowsetRowValues values(this);
  std::unique_ptr<TKVNRowsetRow> target_buffer = work_copy.CreateRowBuffer();
  TKVNRowsetRowValues target(&work_copy);
  const std::int32_t count = rows_->GetBlockCount();
  bool go_on = true;
  for (std::int32_t n = 1; n <= count && go_on; ++n) {
    LoadRowInto(n, *buffer, values);
    if (buffer->GetState() == kRowLive) {
      target.ReleaseBlobs();
      target.BindRow(target_buffer.get());
      AssignFromSource(work_copy, values, target);
      try {
        std::int32_t row_number = 0, update_counter = 0, version = 0;
        work_copy.InsertRowData(target, row_number, true, update_counter, version);
      } catch (const EKVNException& error) {
        Session().LogMessage(
            FormatText(kAlterationRowError, {RowKeyText(values), error.ErrorMsg()}));
        throw;
      }
    }
    go_on = Session().ProgressPercent(Percent(n, count));
  }
  if (!go_on) return false;
  return FinishCopy(work_copy, "Checking constraints", kAlterationRowError);
}

void TKVNTableManager::AssignFromSource(TKVNTableManager& work_copy, TKVNRowsetRowValues& source,
                                        TKVNRowValues& target) {
  TKVNColumns& columns = *work_copy.BaseTable()->Columns();
  target.SetAllNull();
  for (std::int32_t c = 0; c < columns.Count(); ++c) {
    TKVNColumn& column = *columns.GetColumn(c);
    const std::int32_t from = column.CopyPosition();
    if (from < 0 || from >= source.Count()) continue;
    try {
      target.Value(c)->Assign(*source.Value(from));
    } catch (const EKVNException& error) {
      // A value that does not fit the new definition ends the alteration: the table keeps its
      // files rather than lose the value.
      Session().LogMessage(FormatText(
          kAlterationRowError,
          {RowKeyText(source), FormatText("The value for the %s column could not be converted (%s)",
                                          {column.Name(), error.ErrorMsg()})}));
      throw;
    }
  }
}

bool TKVNTableManager::AlterRowsInPlace(TKVNTableManager& work_copy) {
  ReportAltering("Altering rows");
  TKVNBaseTable& definition = *work_copy.BaseTable();
  const std::int32_t flags = definition.AlterationFlags();
  const bool recheck = (flags & kAlterConstraintsChanged) != 0 &&
                       (flags & (kAlterChecksAdded | kAlterNotNullAdded)) != 0;
  std::unique_ptr<TKVNRowsetRow> buffer = CreateRowBuffer();
  TKVNRowsetRowValues values(this);
  std::unique_ptr<TKVNRowsetRow> target_buffer = work_copy.CreateRowBuffer();
  TKVNRowsetRowValues target(&work_copy);
  TKVNRowsetManager& target_rows = *work_copy.rows_;
  const std::int32_t count = rows_->GetBlockCount();
  bool go_on = true;
  for (std::int32_t n = 1; n <= count && go_on; ++n) {
    LoadRowInto(n, *buffer, values);
    // The work copy's free list stays empty during the pass, so each block comes from its end
    // and keeps the number it had here.
    if (buffer->GetState() != kRowLive) {
      TKVNRowsetRow* block = target_rows.AllocateRow();
      block->SetState(kRowDeleted);
      block->SetLink(buffer->GetLink());
      block->MarkChanged();
      target_rows.ReleaseRow(block);
    } else {
      target.ReleaseBlobs();
      target.BindRow(target_buffer.get());
      AssignFromSource(work_copy, values, target);
      try {
        work_copy.AssignIdentityValues(target);
        target_rows.RaiseIdentityCounters(target);
        work_copy.AssignGeneratedValues(target, false);
        work_copy.ApplyDefaults(target);
        if (recheck) work_copy.CheckNotNullAndChecks(target, n);
        std::int32_t row_number = 0, update_counter = 0;
        work_copy.rows_navigator_->InsertRow(buffer->GetVersion(), target, row_number,
                                             update_counter);
        if (row_number != n) RaiseMetadataError("The altered rows lost their row numbers");
      } catch (const EKVNException& error) {
        Session().LogMessage(
            FormatText(kAlterationRowError, {RowKeyText(values), error.ErrorMsg()}));
        throw;
      }
    }
    go_on = Session().ProgressPercent(Percent(n, count));
  }
  if (!go_on) return false;
  target_rows.CopyHeaderFrom(*rows_);
  target_rows.SetFreeListHead(rows_->GetFreeListHead());
  target_rows.SetRowCount(rows_->GetRowCount());
  work_copy.MarkFilesChanged();
  return true;
}

bool TKVNTableManager::AlterIndexes(TKVNTableManager& work_copy) {
  // Every index of the work copy is built from its own rows, which kept this table's numbers.
  TKVNIndexes& indexes = *work_copy.BaseTable()->Indexes();
  for (std::int32_t i = 0; i < work_copy.IndexCount(); ++i) {
    TKVNIndex& index = *indexes.GetIndex(i);
    ReportAltering(FormatText("Altering %s %s", {index.GetKindName(), index.Name()}));
    if (!work_copy.BuildIndexEntries(i, true)) return false;
  }
  work_copy.MarkFilesChanged();
  return true;
}

bool TKVNTableManager::FinishCopy(TKVNTableManager& work_copy, const std::string& status,
                                  const std::string& error_template) {
  if (work_copy.BaseTable()->TableManagerFlag() &&
      !work_copy.CheckAllRows(kCheckInsert, status, error_template))
    return false;
  if (!CopyPublishedUpdates(work_copy)) return false;
  work_copy.CopyFileState(*this);
  work_copy.MarkFilesChanged();
  return true;
}

bool TKVNTableManager::CopyPublishedUpdates(TKVNTableManager& work_copy) {
  if (publish_ == nullptr || work_copy.publish_ == nullptr) return true;
  ReportAltering("Altering published updates");
  TKVNMemoryStream update;
  const std::int32_t count = publish_->GetBlockCount();
  for (std::int32_t block = 1; block != 0 && block <= count;) {
    std::int32_t at = block;
    ReadLoggedUpdate(at, update, BaseTable()->PublishCompression() > 0);
    if (update.GetSize() == 0) break;
    work_copy.WriteLoggedUpdate(update, work_copy.BaseTable()->PublishCompression());
    if (!Session().ProgressPercent(Percent(at, count))) return false;
    block = at;
  }
  work_copy.publish_->CopyHeaderFrom(*publish_);
  work_copy.MarkFilesChanged();
  return true;
}

bool TKVNTableManager::BuildIndexFromRows(TKVNTableManager& source, std::int32_t index_number) {
  std::unique_ptr<TKVNRowsetRow> buffer = source.CreateRowBuffer();
  TKVNRowsetRowValues values(&source);
  const bool text = key_layouts_.at(static_cast<std::size_t>(index_number)).IsText();
  const std::int32_t count = source.RowBlockCount();
  for (std::int32_t n = 1; n <= count; ++n) {
    source.LoadRowInto(n, *buffer, values);
    if (buffer->GetState() == kRowLive) {
      if (text)
        InsertTextKeys(values, n, index_number);
      else
        InsertKey(values, n, index_number);
    }
    if (!Session().ProgressPercent(Percent(n, count))) return false;
  }
  return true;
}

bool TKVNTableManager::RecheckConstraints() {
  ReportAltering("Altering check constraints");
  std::unique_ptr<TKVNRowsetRow> buffer = CreateRowBuffer();
  TKVNRowsetRowValues values(this);
  const std::int32_t count = rows_->GetBlockCount();
  for (std::int32_t n = 1; n <= count; ++n) {
    LoadRowInto(n, *buffer, values);
    if (buffer->GetState() == kRowLive) {
      try {
        CheckNotNullAndChecks(values, n);
      } catch (const EKVNException& error) {
        Session().LogMessage(
            FormatText(kAlterationRowError, {RowKeyText(values), error.ErrorMsg()}));
        throw;
      }
    }
    if (!Session().ProgressPercent(Percent(n, count))) return false;
  }
  return true;
}

void TKVNTableManager::CheckNotNullAndChecks(TKVNRowValues& values, std::int32_t row_number) {
  if (TKVNSelectedColumns* not_null = base_table_->Columns()->NotNullColumns())
    for (std::int32_t i = 0; i < not_null->Count(); ++i) {
      TKVNColumn& column = *not_null->GetColumn(i);
      if (values.Value(column.Position())->IsNull()) RaiseNotNull(column);
    }
  TKVNConstraints& constraints = *base_table_->GetConstraints();
  for (std::int32_t i = 0; i < constraints.Count(); ++i) {
    TKVNConstraint& constraint = *constraints.GetConstraint(i);
    if (constraint.ConstraintType() == kConstraintCheck)
      CheckConstraint(constraint, values, row_number, kCheckInsert, false);
  }
}

bool TKVNTableManager::RestartIdentityCounters() {
  TKVNSelectedColumns* identities = base_table_->Columns()->IdentityColumns();
  for (std::int32_t i = 0; identities != nullptr && i < identities->Count(); ++i) {
    TKVNColumn& column = *identities->GetColumn(i);
    if (column.RestartIdentity())
      rows_->SetIdentityCounter(column.Position(), column.IdentitySeed());
  }
  MarkFilesChanged();
  return true;
}

}  // namespace kvn
