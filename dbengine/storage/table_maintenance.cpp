// Maintenance of a table held exclusively: VERIFY and REPAIR (the files' own checks, then every
// row's BLOB references and index keys), index builds and drops that keep a copy of the index
// file until they succeed, and the row copies of OPTIMIZE and ALTER into a work copy with
// ALTER's index steps: the table's index file taken over, the indexes of dropped key
// constraints removed, those of added or changed ones built with every row checked.
//
// A work copy is a second table manager over fresh files with the new definition. The copies
// here only fill it; the caller swaps the files by renaming once every step succeeded, and
// deletes the work copy's files otherwise, so the table's own files are never half changed.
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/index_key_layout.h"
#include "dbengine/storage/published_updates_file.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

// Logged, with the row's key and the error, when a row stops an alteration.
constexpr const char* kAlterationRowError =
    "The alteration could not complete due to an error with the row %s (%s)";

inline constexpr std::uint8_t kFirstChainBlock = 1;
// Alteration flags of a work copy that decide which steps run.
inline constexpr std::int32_t kAlterRowsInPlace = 0x00000004;
inline constexpr std::int32_t kAlterIndexPageSizeChanged = 0x00000010;
inline constexpr std::int32_t kAlterIndexesAltered = 0x00000800;
inline constexpr std::int32_t kAlterConstraintsChanged = 0x00001000;
inline constexpr std::int32_t kAlterKeysAdded = 0x00002000;
inline constexpr std::int32_t kAlterKeysChanged = 0x00004000;
inline constexpr std::int32_t kAlterKeysDropped = 0x00008000;
inline constexpr std::int32_t kAlterChecksAdded = 0x00010000;
inline constexpr std::int32_t kAlterNotNullAdded = 0x00020000;

// The index file is copied in pieces of at most this many bytes.
inline constexpr std::int32_t kIndexCopyPiece = 65536;

bool IsKeyConstraint(const TKVNConstraint& constraint) {
  const std::int32_t type = constraint.ConstraintType();
  return type == kConstraintPrimaryKey || type == kConstraintForeignKey ||
         type == kConstraintUnique;
}

// Whether keys stored under one layout read right under the other.
bool SameKeyLayout(const TKVNIndexKeyLayout& a, const TKVNIndexKeyLayout& b) {
  if (a.Type != b.Type || a.KeySize != b.KeySize || a.Parts.size() != b.Parts.size())
    return false;
  for (std::size_t i = 0; i < a.Parts.size(); ++i) {
    const TKVNIndexKeyPart& x = a.Parts[i];
    const TKVNIndexKeyPart& y = b.Parts[i];
    if (!EqualsIgnoreCase(x.Name, y.Name) || x.Offset != y.Offset || x.DataType != y.DataType ||
        x.SubType != y.SubType || x.Length != y.Length || x.DataSize != y.DataSize ||
        x.Scale != y.Scale || x.Collation != y.Collation || x.Descending != y.Descending)
      return false;
  }
  return true;
}

bool HoldsID(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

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

void TKVNTableManager::ReleaseFileStreams() {
  rows_navigator_->ClearPosition();
  for (auto& navigator : index_navigators_) navigator->ClearPosition();
  for (TKVNTableFileManager* file : UsedFiles()) file->ReleaseStream();
}

void TKVNTableManager::ReopenFiles() {
  rows_navigator_->ClearPosition();
  for (auto& navigator : index_navigators_) navigator->ClearPosition();
  for (TKVNTableFileManager* file : UsedFiles()) file->ReopenStream();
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
  // A check stopped in the rows file ends the work there, and says so.
  bool go_on = usable;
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
      bool cleared = false;
      if (blobs_ != nullptr && !blob_columns.empty() &&
          CheckRowBlobs(n, *buffer, values, repair, cleared))
        errors_found = true;
      if (live) {
        for (std::int32_t i = 0; i < IndexCount(); ++i) {
          TKVNIndex& index = *indexes.GetIndex(i);
          const bool text = key_layouts_[static_cast<std::size_t>(i)].IsText();
          // A text emptied by the repair leaves its words behind in the index.
          if (cleared && text) index.SetRebuildNeeded(true);
          if (index.RebuildNeeded()) continue;
          bool present = true;
          try {
            present = text ? TextKeysExist(values, n, i) : KeyRowExists(values, n, i);
          } catch (const EKVNException&) {
            // A value that cannot be read was reported by the BLOB check above.
          }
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
                                     TKVNRowsetRowValues& values, bool repair, bool& cleared) {
  bool found = false;
  const std::int32_t blob_blocks = blobs_->GetBlocksInFile();
  for (std::int32_t column : RowColumns().BlobColumns()) {
    TKVNRowValue& value = *values.RowValue(column);
    const std::int32_t first = value.GetBlobBlock();
    const std::int32_t size = value.GetBlobSize();
    // Only what a reader of the value takes from a chain is checked: a value without a chain
    // or of size 0 reads as empty, whatever its reference names, and a repair that took the
    // chain's bytes for it would bring back what was overwritten.
    if (value.IsNull() || first == 0 || size == 0) continue;
    std::string message;
    // The repair: the reference cleared, so that the value reads as empty (as it does already
    // where the chain is not its own), or the chain's size taken, which the reader goes by.
    bool clear = false;
    std::int32_t chain_size = 0;
    if (first < 0 || first > blob_blocks) {
      message = FormatText("Invalid BLOB block number in the row %s (%s)",
                           {RowKeyText(values), std::to_string(first)});
      clear = true;
    } else {
      TKVNBlobBlock* block = blobs_->GetBlobBlock(first, false, 1);
      const std::uint8_t kind = block->GetKind();
      chain_size = block->GetTotalSize();
      const std::int32_t owner = block->GetOwner();
      blobs_->ReleaseBlobBlock(block);
      if (kind != kFirstChainBlock) {
        message = FormatText("Invalid BLOB block number in the row %s (%s)",
                             {RowKeyText(values), std::to_string(kind)});
        clear = true;
      } else if (owner != row.GetVersion()) {
        // The chain reads as empty for this row; it may be another row's now.
        message = FormatText("Invalid BLOB row version in the row %s (%s)",
                             {RowKeyText(values), std::to_string(owner)});
        clear = true;
      } else {
        // Every chain checked is read to its end, as a reader of the value would read it.
        try {
          blobs_->ReadBlob(owner, first, *blob_stream_);
          if (value.Column()->BlobCompressionLevel() > 0 && blob_stream_->GetSize() > 0) {
            TKVNMemoryStream plain;
            blob_stream_->SetPosition(0);
            compression_->Uncompress(*blob_stream_, plain);
          }
          if (chain_size != size)
            message = FormatText("Invalid BLOB size in the row %s (%s)",
                                 {RowKeyText(values), std::to_string(chain_size)});
        } catch (const EKVNException& error) {
          message = FormatText("Invalid BLOB data in the row %s (%s)",
                               {RowKeyText(values), error.ErrorMsg()});
          clear = true;
        }
        blob_stream_->Clear();
      }
    }
    if (message.empty()) continue;
    found = true;
    TKVNColumn& catalog_column = *base_table_->Columns()->GetColumn(column);
    ReportVerifyError(message, catalog_column.GetKindName(), catalog_column.Name(), repair);
    if (!repair) continue;
    // The reference lives in the row block itself: change it there, not in the copy.
    TKVNRowsetRow* stored = GetRow(row_number, false);
    TKVNRowsetRowValues stored_values(this);
    stored_values.BindRow(stored);
    TKVNRowValue& stored_value = *stored_values.RowValue(column);
    if (clear) {
      stored_value.SetBlobBlock(0);
      stored_value.SetBlobSize(0);
      cleared = true;
    } else {
      stored_value.SetBlobSize(chain_size);
    }
    stored->MarkChanged();
    ReleaseRow(stored);
    row.AssignRow(*stored);
  }
  return found;
}

// ---- Index maintenance

bool TKVNTableManager::BuildIndexEntries(std::int32_t index_number, KeyPass pass) {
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
    if (pass != KeyPass::kSilent && !Session().ProgressPercent(Percent(n, count)) &&
        pass == KeyPass::kStoppable)
      return false;
  }
  return true;
}

void TKVNTableManager::KeepIndexCopy() {
  // The copy is taken from the disk: what the cache still holds goes there first.
  indexes_->WriteHeader(false);
  indexes_->KeepOldCopy(false);
}

TKVNIndexManager TKVNTableManager::IndexFileOnDisk() {
  return TKVNIndexManager(static_cast<TKVNIndexFileTable*>(this));
}

void TKVNTableManager::BindIndexes() {
  // Navigators and search keys point at their index's place and key layout: all are made
  // anew together, and the room of the pages read from now on follows the widest entry.
  index_navigators_.clear();
  spare_navigators_.clear();
  ++navigator_generation_;
  DropSortedFill();
  search_keys_.clear();
  row_keys_.clear();
  indexes_->IndexLayoutsChanged();
  for (std::int32_t i = 0; i < IndexCount(); ++i) {
    index_navigators_.push_back(std::make_unique<TKVNIndexNavigator>(indexes_.get(), i));
    search_keys_.push_back(
        std::make_unique<TKVNContainedIndexKeyValues>(&key_layouts_[static_cast<std::size_t>(i)]));
  }
}

bool TKVNTableManager::AddIndex(std::int32_t index_number, bool skip_build) {
  return AddIndex(index_number, skip_build, true);
}

bool TKVNTableManager::AddIndex(std::int32_t index_number, bool skip_build, bool keep_copy) {
  // The catalog holds the new index already; the open table takes its key layout.
  TKVNIndexes& indexes = *base_table_->Indexes();
  if (index_number < 0 || index_number >= indexes.Count() || indexes.Count() != IndexCount() + 1)
    RaiseMetadataError("The index to add is not in the table's indexes");
  if (keep_copy) KeepIndexCopy();
  const auto at = key_layouts_.begin() + static_cast<std::ptrdiff_t>(index_number);
  key_layouts_.insert(at, IndexKeyLayoutOf(*indexes.GetIndex(index_number)));
  auto take_back = [&] {
    if (keep_copy) RestoreIndexFile();
    key_layouts_.erase(key_layouts_.begin() + static_cast<std::ptrdiff_t>(index_number));
    BindIndexes();
  };
  try {
    indexes_->AddIndex(index_number);
    BindIndexes();
    if (!skip_build && !BuildIndexEntries(index_number, KeyPass::kStoppable)) {
      take_back();
      return false;
    }
  } catch (...) {
    take_back();
    throw;
  }
  MarkFilesChanged();
  if (keep_copy) IndexFileOnDisk().DeleteOldCopy();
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
    BuildIndexEntries(index_number, KeyPass::kReported);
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
  indexes_->RestoreOldCopy(false);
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
  TKVNBaseTable& definition = *work_copy.BaseTable();
  const std::int32_t flags = definition.AlterationFlags();
  // Converted rows kept their numbers in the work copy: the keys come from there.
  TKVNTableManager& rows = (flags & kAlterRowsInPlace) != 0 ? work_copy : *this;
  TKVNIndexes& indexes = *definition.Indexes();
  std::vector<std::int32_t> fill;
  if ((flags & (kAlterIndexPageSizeChanged | kAlterRowsInPlace)) != 0 ||
      (flags & kAlterIndexesAltered) == 0) {
    // The work copy's own index file, new and empty: every index is filled.
    for (std::int32_t i = 0; i < indexes.Count(); ++i) fill.push_back(indexes.GetIndex(i)->ID());
  } else {
    std::vector<std::int32_t> held;
    TKVNIndexes& own = *base_table_->Indexes();
    for (std::int32_t i = 0; i < own.Count(); ++i) held.push_back(own.GetIndex(i)->ID());
    // Plain and text indexes marked by the alteration are filled again.
    std::vector<std::int32_t> rebuild;
    for (std::int32_t i = 0; i < indexes.Count(); ++i) {
      TKVNIndex& index = *indexes.GetIndex(i);
      if (index.RebuildNeeded() &&
          (index.IndexType() == kIndexTypeNormal || index.IndexType() == kIndexTypeText))
        rebuild.push_back(index.ID());
    }
    if (!CopyIndexFile(work_copy)) return false;
    MatchIndexFile(work_copy, held, rebuild, fill);
  }
  for (std::int32_t i = 0; i < indexes.Count(); ++i) {
    TKVNIndex& index = *indexes.GetIndex(i);
    if (!HoldsID(fill, index.ID())) continue;
    ReportAltering(FormatText("Altering %s %s", {index.GetKindName(), index.Name()}));
    if (!work_copy.BuildIndexFromRows(rows, i)) return false;
    index.SetRebuildNeeded(false);
  }
  work_copy.indexes_->CopyHeaderFrom(*indexes_);
  work_copy.MarkFilesChanged();
  return true;
}

bool TKVNTableManager::CopyIndexFile(TKVNTableManager& work_copy) {
  ReportAltering("Backing up indexes used for constraints");
  // The copy is taken from the disk: what the cache still holds goes there first.
  indexes_->WriteHeader(false);
  for (auto& navigator : work_copy.index_navigators_) navigator->ClearPosition();
  TKVNStorageSession& session = Session();
  const bool copied = work_copy.indexes_->CopyContentsFrom(
      *indexes_, kIndexCopyPiece, [&session](std::int64_t done, std::int64_t total) {
        return session.ProgressPercent(
            total > 0 ? static_cast<std::int32_t>(done * 100 / total) : 100);
      });
  if (!copied) return false;
  // The file holds this table's indexes now, with the layouts their pages were written with.
  work_copy.key_layouts_ = key_layouts_;
  work_copy.indexes_->InitHeader();
  work_copy.indexes_->ReadHeader(false);
  work_copy.BindIndexes();
  return true;
}

void TKVNTableManager::MatchIndexFile(TKVNTableManager& work_copy,
                                      std::vector<std::int32_t>& held,
                                      const std::vector<std::int32_t>& rebuild,
                                      std::vector<std::int32_t>& fill) {
  TKVNIndexes& indexes = *work_copy.base_table_->Indexes();
  TKVNIndexManager& file = *work_copy.indexes_;
  std::vector<TKVNIndexKeyLayout>& layouts = work_copy.key_layouts_;
  if (held.size() != layouts.size())
    RaiseMetadataError("The work copy's index file does not match its indexes");
  for (auto& navigator : work_copy.index_navigators_) navigator->ClearPosition();
  // Indexes the definition no longer has leave the file, their pages read as they were written.
  for (std::size_t place = held.size(); place-- > 0;) {
    if (indexes.FindByID(held[place], false) != nullptr) continue;
    if (!file.DropIndex(static_cast<std::int32_t>(place)))
      RaiseMetadataError("An index of the work copy could not be dropped");
    layouts.erase(layouts.begin() + static_cast<std::ptrdiff_t>(place));
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(place));
  }
  // An index whose key changes is emptied while the file still reads it the old way; then
  // every kept index takes the definition's layout.
  for (std::size_t place = 0; place < held.size(); ++place) {
    auto* index = static_cast<TKVNIndex*>(indexes.FindByID(held[place], true));
    TKVNIndexKeyLayout layout = IndexKeyLayoutOf(*index);
    if (!SameKeyLayout(layout, layouts[place]) || HoldsID(rebuild, held[place])) {
      if (!file.EmptyIndex(static_cast<std::int32_t>(place)))
        RaiseMetadataError("An index of the work copy could not be emptied");
      fill.push_back(held[place]);
    }
    layouts[place] = std::move(layout);
  }
  // New indexes take their entries at their places in the definition.
  for (std::int32_t p = 0; p < indexes.Count(); ++p) {
    TKVNIndex& index = *indexes.GetIndex(p);
    const auto at = static_cast<std::size_t>(p);
    if (at < held.size() && held[at] == index.ID()) continue;
    layouts.insert(layouts.begin() + p, IndexKeyLayoutOf(index));
    held.insert(held.begin() + p, index.ID());
    file.AddIndex(p);
    fill.push_back(index.ID());
  }
  bool matches = static_cast<std::int32_t>(held.size()) == indexes.Count();
  for (std::int32_t p = 0; matches && p < indexes.Count(); ++p)
    matches = held[static_cast<std::size_t>(p)] == indexes.GetIndex(p)->ID();
  if (!matches) RaiseMetadataError("The work copy's index file does not match its indexes");
  work_copy.BindIndexes();
}

TKVNIndex* TKVNTableManager::DefineConstraintIndex(TKVNBaseTable& definition,
                                                   TKVNConstraint& constraint) {
  TKVNIndexes& indexes = *definition.Indexes();
  std::unique_ptr<TKVNIndex> index(static_cast<TKVNIndex*>(indexes.NewObject()));
  index->SetHidden(constraint.Hidden());
  index->SetName(indexes.FindByName(constraint.Name(), false) != nullptr
                     ? indexes.MakeUniqueName(constraint.Name())
                     : constraint.Name());
  // Index types 1 to 3 are the key constraint types.
  index->SetIndexType(constraint.ConstraintType());
  index->SetOwnerConstraint(&constraint);
  TKVNIndexColumns& parts = *index->Columns();
  const TKVNConstraintColumns& keys = *constraint.KeyColumns();
  for (std::int32_t i = 0; i < keys.Count(); ++i) {
    auto* column = static_cast<TKVNColumn*>(
        definition.Columns()->FindByID(keys.GetConstraintColumn(i)->ColumnID(), true));
    std::unique_ptr<TKVNIndexColumn> part(static_cast<TKVNIndexColumn*>(parts.NewObject()));
    part->SetColumn(column);
    parts.Add(part.get());
    part.release();
  }
  indexes.Add(index.get());
  TKVNIndex* added = index.release();
  constraint.SetEnforcingIndex(added);
  definition.UpdateStructureCRC();
  return added;
}

bool TKVNTableManager::AlterKeyConstraints(TKVNTableManager& work_copy) {
  TKVNBaseTable& definition = *work_copy.BaseTable();
  const std::int32_t flags = definition.AlterationFlags();
  TKVNTableManager& rows = (flags & kAlterRowsInPlace) != 0 ? work_copy : *this;
  TKVNIndexes& indexes = *definition.Indexes();
  TKVNConstraints& constraints = *definition.GetConstraints();
  TKVNConstraints& own_constraints = *base_table_->GetConstraints();
  // The indexes the work copy's index file holds, by id in file order.
  std::vector<std::int32_t> held;
  if ((flags & (kAlterIndexPageSizeChanged | kAlterIndexesAltered | kAlterRowsInPlace)) != 0) {
    for (std::int32_t i = 0; i < indexes.Count(); ++i) held.push_back(indexes.GetIndex(i)->ID());
  } else {
    TKVNIndexes& own = *base_table_->Indexes();
    for (std::int32_t i = 0; i < own.Count(); ++i) held.push_back(own.GetIndex(i)->ID());
    if (!CopyIndexFile(work_copy)) return false;
  }
  const auto type_text = [](const TKVNConstraint& constraint) {
    return ConstraintTypeText(constraint.ConstraintType());
  };
  if ((flags & kAlterKeysDropped) != 0) {
    for (std::int32_t i = 0; i < own_constraints.Count(); ++i) {
      TKVNConstraint& gone = *own_constraints.GetConstraint(i);
      if (!IsKeyConstraint(gone) || constraints.FindByID(gone.ID(), false) != nullptr) continue;
      ReportAltering(FormatText("Dropping %s %s", {type_text(gone), gone.Name()}));
      const std::int32_t id = gone.EnforcingIndexID();
      const auto at = std::find(held.begin(), held.end(), id);
      if (id != 0 && at != held.end()) {
        const auto place = at - held.begin();
        for (auto& navigator : work_copy.index_navigators_) navigator->ClearPosition();
        if (!work_copy.indexes_->DropIndex(static_cast<std::int32_t>(place)))
          RaiseMetadataError("An index of the work copy could not be dropped");
        work_copy.key_layouts_.erase(work_copy.key_layouts_.begin() + place);
        held.erase(at);
        work_copy.BindIndexes();
      }
      if (TKVNConfigObject* index = id != 0 ? indexes.FindByID(id, false) : nullptr) {
        indexes.RemoveObject(index);
        delete index;
      }
      definition.UpdateStructureCRC();
    }
  }
  // The constraints whose index is filled with each row checked, and the indexes of changed
  // ones, emptied first.
  std::vector<TKVNConstraint*> checked;
  std::vector<std::int32_t> rebuild;
  for (std::int32_t i = 0; i < constraints.Count(); ++i) {
    TKVNConstraint& constraint = *constraints.GetConstraint(i);
    if (!IsKeyConstraint(constraint)) continue;
    const bool existed = own_constraints.FindByID(constraint.ID(), false) != nullptr;
    if (!existed && (flags & kAlterKeysAdded) != 0) {
      const std::int32_t id = constraint.EnforcingIndexID();
      if (id == 0 || indexes.FindByID(id, false) == nullptr)
        DefineConstraintIndex(definition, constraint);
      checked.push_back(&constraint);
    } else if (existed && constraint.Altered() && (flags & kAlterKeysChanged) != 0 &&
               constraint.EnforcingIndexID() != 0) {
      checked.push_back(&constraint);
      rebuild.push_back(constraint.EnforcingIndexID());
    }
  }
  std::vector<std::int32_t> fill;
  MatchIndexFile(work_copy, held, rebuild, fill);
  for (TKVNConstraint* constraint : checked) {
    const bool added = own_constraints.FindByID(constraint->ID(), false) == nullptr;
    ReportAltering(FormatText(added ? "Adding %s %s" : "Altering %s %s",
                              {type_text(*constraint), constraint->Name()}));
    if (!BuildConstraintIndex(work_copy, rows, *constraint)) return false;
    std::erase(fill, constraint->EnforcingIndexID());
  }
  // Any other index whose entries went (a key whose layout changed, a new primary key over
  // the row ID) is filled plainly.
  for (std::int32_t i = 0; i < indexes.Count(); ++i) {
    TKVNIndex& index = *indexes.GetIndex(i);
    if (!HoldsID(fill, index.ID())) continue;
    ReportAltering(FormatText("Altering %s %s", {index.GetKindName(), index.Name()}));
    if (!work_copy.BuildIndexFromRows(rows, i)) return false;
  }
  work_copy.indexes_->CopyHeaderFrom(*indexes_);
  work_copy.MarkFilesChanged();
  return true;
}

bool TKVNTableManager::BuildConstraintIndex(TKVNTableManager& work_copy, TKVNTableManager& rows,
                                            TKVNConstraint& constraint) {
  TKVNBaseTable& definition = *work_copy.BaseTable();
  definition.SetTableManagerFlag(false);
  const std::int32_t key = constraint.GetEnforcingIndex()->Position();
  const bool foreign = constraint.ConstraintType() == kConstraintForeignKey;
  std::unique_ptr<TKVNRowsetRow> buffer = rows.CreateRowBuffer();
  TKVNRowsetRowValues values(&rows);
  const std::int32_t count = rows.RowBlockCount();
  // The first pass fills the index; a second one checks again the foreign keys whose target
  // was itself being altered.
  for (const bool skip : {false, true}) {
    if (skip && !definition.TableManagerFlag()) break;
    for (std::int32_t n = 1; n <= count; ++n) {
      rows.LoadRowInto(n, *buffer, values);
      if (buffer->GetState() == kRowLive) {
        try {
          work_copy.CheckConstraint(constraint, values, n, kCheckInsert, skip);
          if (foreign) work_copy.ReleaseForeignKeyLocks();
          if (!skip) work_copy.InsertKey(values, n, key);
        } catch (const EKVNException& error) {
          if (foreign) {
            try {
              work_copy.ReleaseForeignKeyLocks();
            } catch (...) {
              // The row's own error is the one to report.
            }
          }
          Session().LogMessage(
              FormatText(kAlterationRowError, {rows.RowKeyText(values), error.ErrorMsg()}));
          throw;
        }
      }
      if (!Session().ProgressPercent(Percent(n, count))) return false;
    }
  }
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

bool TKVNTableManager::RecheckConstraints(TKVNTableManager& definition) {
  ReportAltering("Altering check constraints");
  const std::int32_t flags = definition.BaseTable()->AlterationFlags();
  const bool checks = (flags & kAlterConstraintsChanged) != 0 &&
                      (flags & (kAlterChecksAdded | kAlterNotNullAdded)) != 0;
  std::unique_ptr<TKVNRowsetRow> buffer = CreateRowBuffer();
  TKVNRowsetRowValues values(this);
  const std::int32_t count = rows_->GetBlockCount();
  for (std::int32_t n = 1; n <= count; ++n) {
    LoadRowInto(n, *buffer, values);
    if (buffer->GetState() == kRowLive) {
      try {
        definition.CheckNotNullColumns(values);
        if (checks) definition.RecheckCheckConstraints(values, n);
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

void TKVNTableManager::CheckNotNullColumns(TKVNRowValues& values) {
  // By place in the list: a column an alteration redefined may not know its place yet.
  TKVNColumns& columns = *base_table_->Columns();
  for (std::int32_t c = 0; c < columns.Count() && c < values.Count(); ++c) {
    TKVNColumn& column = *columns.GetColumn(c);
    if (column.NotNull() && values.Value(c)->IsNull()) RaiseNotNull(column);
  }
}

void TKVNTableManager::RecheckCheckConstraints(TKVNRowValues& values, std::int32_t row_number) {
  TKVNConstraints& constraints = *base_table_->GetConstraints();
  for (std::int32_t i = 0; i < constraints.Count(); ++i) {
    TKVNConstraint& constraint = *constraints.GetConstraint(i);
    if (constraint.ConstraintType() == kConstraintCheck)
      CheckConstraint(constraint, values, row_number, kCheckInsert, false);
  }
}

void TKVNTableManager::CheckNotNullAndChecks(TKVNRowValues& values, std::int32_t row_number) {
  CheckNotNullColumns(values);
  RecheckCheckConstraints(values, row_number);
}

bool TKVNTableManager::RestartIdentityCounters() {
  TKVNSelectedColumns* identities = base_table_->Columns()->IdentityColumns();
  for (std::int32_t i = 0; identities != nullptr && i < identities->Count(); ++i) {
    TKVNColumn& column = *identities->GetColumn(i);
    if (column.RestartIdentity()) rows_->RestartIdentityCounter(column.Position());
  }
  MarkFilesChanged();
  return true;
}

}  // namespace kvn
