// The open table's row data: what an insert, update or delete does to the rows file and every
// index (identity, generated and default values first, constraint checks before anything is
// written), EMPTY TABLE, and BLOBs with their compression.
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/published_updates_file.h"
#include "dbengine/storage/table_manager.h"
#include "platform/core/byte_order.h"

namespace kvn {

namespace {

// Alteration flag of a work copy: rows are copied in place and new columns get their values.
inline constexpr std::int32_t kAlterFillNewColumns = 0x00000004;

bool AnySelected(const TKVNSelectedColumns* columns) {
  return columns != nullptr && columns->Count() > 0;
}

// Whether an inserted row gets values of the table's own: identity, generated or default.
bool FillsInsertedRows(const TKVNBaseTable& table) {
  const TKVNColumns& columns = *table.Columns();
  return AnySelected(columns.IdentityColumns()) || AnySelected(columns.GeneratedColumns()) ||
         AnySelected(columns.DefaultColumns());
}

// Whether a changed row has anything to be checked against: NOT NULL columns or constraints
// (the foreign keys among them take the locks that are released after the write).
bool ChecksRows(const TKVNBaseTable& table) {
  const TKVNConstraints* constraints = table.GetConstraints();
  return AnySelected(table.Columns()->NotNullColumns()) ||
         (constraints != nullptr && constraints->Count() > 0);
}

}  // namespace

void TKVNTableManager::CheckForFileChanges() {
  if (InDatabaseTransaction()) return;
  for (TKVNTableFileManager* file : UsedFiles()) file->CheckForChanges();
}

void TKVNTableManager::AssignIdentityValues(TKVNRowValues& row) {
  const bool work_copy = base_table_->IsWorkingCopy();
  if (work_copy && (base_table_->AlterationFlags() & kAlterFillNewColumns) == 0) return;
  TKVNSelectedColumns* identities = base_table_->Columns()->IdentityColumns();
  for (std::int32_t i = 0; identities != nullptr && i < identities->Count(); ++i) {
    TKVNColumn* column = identities->GetColumn(i);
    if (work_copy && column->CopyPosition() >= 0) continue;
    TKVNValue& value = *row.Value(column->Position());
    if (column->GeneratedByDefault() && !value.IsNull()) continue;
    value.SetAsInteger(rows_->NextIdentityValue(column->Position()));
  }
}

void TKVNTableManager::AssignGeneratedValues(TKVNRowValues& row, bool on_update) {
  const bool work_copy = base_table_->IsWorkingCopy();
  if (work_copy && (base_table_->AlterationFlags() & kAlterFillNewColumns) == 0) return;
  TKVNSelectedColumns* generated = base_table_->Columns()->GeneratedColumns();
  for (std::int32_t i = 0; generated != nullptr && i < generated->Count(); ++i) {
    TKVNColumn* column = generated->GetColumn(i);
    TKVNExpr* expression = column->GeneratedExpr();
    if (expression == nullptr || expression->Tree == nullptr) continue;
    TKVNRowValue& value = *row.RowValue(column->Position());
    if (on_update && !value.Modified() && !column->CallsFunctions()) continue;
    EvaluateWithRow(&row, *expression->Tree);
    value.Assign(*expression->Tree->Value);
  }
}

void TKVNTableManager::ApplyDefaults(TKVNRowValues& row) {
  const bool work_copy = base_table_->IsWorkingCopy();
  if (work_copy && (base_table_->AlterationFlags() & kAlterFillNewColumns) == 0) return;
  TKVNSelectedColumns* defaults = base_table_->Columns()->DefaultColumns();
  for (std::int32_t i = 0; defaults != nullptr && i < defaults->Count(); ++i) {
    TKVNColumn* column = defaults->GetColumn(i);
    if (work_copy && column->CopyPosition() >= 0) continue;
    TKVNExpr* expression = column->DefaultExpr();
    TKVNValue& value = *row.Value(column->Position());
    if (expression == nullptr || expression->Tree == nullptr || !value.IsNull()) continue;
    EvaluateWithRow(&row, *expression->Tree);
    value.Assign(*expression->Tree->Value);
  }
}

void TKVNTableManager::ChangeKeys(TKVNRowValues& row, std::int32_t row_number, KeyStep text_step,
                                  KeyStep key_step, std::int32_t& reached) {
  // One step per index layout, counted once: no step adds or drops an index.
  const auto count = static_cast<std::int32_t>(key_layouts_.size());
  for (std::int32_t i = 0; i < count; ++i) {
    reached = i + 1;
    if (IndexUnfilled(i)) continue;
    (this->*(key_layouts_[static_cast<std::size_t>(i)].IsText() ? text_step : key_step))(
        row, row_number, i);
  }
}

bool TKVNTableManager::RowsNeedNoWorkOfTheirOwn() const {
  return !ChecksRows(*base_table_) && !FillsInsertedRows(*base_table_);
}

// Forced inline: every row a fill inserts asks it, and the call costs as much as the checks.
[[gnu::always_inline]] inline bool TKVNTableManager::InPlainBulkFill() const {
  // Lock 5 held for the run and lock 2 not: the general path would take no lock and write
  // the headers. Both transaction bits set: a write of the headers only moves the counters.
  constexpr std::uint8_t kBothTransactions = kObjectInTransaction | kObjectInTableTransaction;
  return plain_bulk_fill_ && PrivateRows &&
         (base_table_->State() & kBothTransactions) == kBothTransactions &&
         HoldsLock(kLockTransaction) && !HeldExclusively();
}

// Each used file's counter, in ForEachUsedFile's order. Defined here, beside the plain fill
// that bumps them for every row it inserts, so that its call takes no call at all.
void TKVNTableManager::BumpUpdateCounters() {
  if (rows_ != nullptr) rows_->BumpUpdateCounter();
  if (indexes_ != nullptr) indexes_->BumpUpdateCounter();
  if (blobs_ != nullptr) blobs_->BumpUpdateCounter();
  if (publish_ != nullptr) publish_->BumpUpdateCounter();
}

template <typename Change>
[[gnu::always_inline]] inline void TKVNTableManager::PlainFillChange(TKVNRowValues& row,
                                                                     const Change& change) {
  // What ChangeRow's general path does in such a fill, where it takes no lock, finds no file
  // change to check, has no check to make and takes nothing back on a failure.
  try {
    change();
  } catch (...) {
    try {
      ReleaseForeignKeyLocks();
    } catch (...) {
    }
    throw;
  }
  // The fill writes the same row values again and again: their marks are held by the list
  // from here on, which clears them in one step.
  row.SetAllUnmodifiedHeld();
  BumpUpdateCounters();
}

void TKVNTableManager::PlaceRowKey(TKVNRowValues& values, std::int32_t row_number,
                                   std::int32_t index_number, bool present) {
  if (key_layouts_[static_cast<std::size_t>(index_number)].IsText()) {
    // A word key already there is passed over, and so is one already gone: the whole text
    // is done again whatever part of it a failed change reached.
    ChangeTextKeys(values, row_number, index_number, present);
    return;
  }
  if (KeyRowExists(values, row_number, index_number) == present) return;
  if (present)
    InsertKey(values, row_number, index_number);
  else
    DeleteKey(values, row_number, index_number);
}

void TKVNTableManager::TakeBackRowKeys(TKVNRowValues& values, std::int32_t row_number,
                                       std::int32_t reached, RowKeysTakenBack kind) noexcept {
  for (std::int32_t i = 0; i < reached; ++i) {
    if (IndexUnfilled(i)) continue;
    // Each index on its own: the one whose key failed may fail again, which leaves it as the
    // failure did, and the others are still put right.
    try {
      switch (kind) {
        case RowKeysTakenBack::Inserted:
          PlaceRowKey(values, row_number, i, false);
          break;
        case RowKeysTakenBack::Deleted:
          PlaceRowKey(values, row_number, i, true);
          break;
        case RowKeysTakenBack::Updated: {
          // Only the keys the update moved: those UpdateKey and UpdateTextKeys change.
          const bool moved = key_layouts_[static_cast<std::size_t>(i)].IsText()
                                 ? TextColumnModified(values, i)
                                 : KeyChanged(values, i);
          if (!moved) break;
          PlaceRowKey(values, row_number, i, false);
          PlaceRowKey(rows_navigator_->CurrentValues(), row_number, i, true);
          break;
        }
      }
    } catch (...) {
    }
  }
}

template <typename Prepare, typename Write, typename TakeBack, typename Finish>
void TKVNTableManager::ChangeRow(TKVNRowValues& row, std::int32_t& row_number, std::int32_t type,
                                 bool plain_fill, const Prepare& prepare, const Write& write,
                                 const TakeBack& take_back_writes, const Finish& finish) {
  if (plain_fill) {
    PlainFillChange(row, [&]() __attribute__((always_inline)) {
      prepare();
      write();
    });
    finish();
    return;
  }
  // A temporary table is this session's alone, and its bulk update holds lock 5 for the whole
  // run: lock 5 per row would only count a use up and down, and lock 4 is never taken under
  // it, so such a row goes without the lock manager's round trips.
  const bool run_holds_locks =
      base_table_->Temporary() && InTableTransaction() && HoldsLock(kLockTransaction);
  std::optional<ObjectLock> change;
  if (!run_holds_locks) change.emplace(*this, kLockTransaction);
  CheckForFileChanges();
  // Outside a transaction nothing else waits in the caches, so a change that fails after it
  // began is dropped from them and no later header write stores half a row. Inside one, or on
  // a table held exclusively, the caches hold earlier changes that stay: a statement goes back
  // to its savepoint or its own file transaction, and a single row changed on its own has
  // what it wrote taken back step by step.
  const bool take_back = !InDatabaseTransaction() && !HeldExclusively();
  const bool row_of_its_own = bulk_savepoints_.empty() && !InTableTransaction();
  // Without NOT NULL columns or constraints both the checks and the release find nothing.
  const bool checks = ChecksRows(*base_table_);
  try {
    prepare();
    if (checks) CheckConstraints(row, row_number, type, false);
    write();
    if (checks) ReleaseForeignKeyLocks();
  } catch (...) {
    try {
      ReleaseForeignKeyLocks();
    } catch (...) {
    }
    if (take_back)
      ReloadHeaders();
    else if (row_of_its_own)
      take_back_writes();
    throw;
  }
  row.SetAllModified(false);
  {
    std::optional<ObjectLock> write_lock;
    if (!run_holds_locks) write_lock.emplace(*this, kLockWrite);
    if (!HeldExclusively()) WriteHeaders(DatabaseManager()->GetTableSettings().ForceBufferFlush);
  }
  finish();
}

inline bool TKVNTableManager::PlainFillTakes(TKVNRowValues& row) {
  const PlainFillPlan* plan = &plain_fill_plan_;
  if (plan->row != &row || plan->columns != row.Columns() || row.Count() == 0 ||
      plan->first_value != row.Value(0) || plan->generation != navigator_generation_)
    plan = &PlanPlainFill(row);
  if (!plan->fits) return false;
  if (plan->key_value != nullptr && row.Value(plan->key_column) != plan->key_value) {
    plan = &PlanPlainFill(row);
    if (!plan->fits) return false;
  }
  // Both fields within the buffer, as the general stores and reads find them there.
  const TKVNMemoryStream* buffer = row.RowBuffer();
  if (buffer == nullptr) return false;
  const std::int64_t size = buffer->GetSize();
  const std::int64_t row_id_at = *plan->row_id_offset;
  if (row_id_at < 0 || row_id_at + 5 > size) return false;
  if (plan->key_offset == nullptr) return true;
  const std::int64_t key_at = *plan->key_offset;
  return key_at >= 0 && key_at + 5 <= size;
}

// Forced inline into InsertRowData, its only caller: the row goes without a second call.
[[gnu::always_inline]] inline void TKVNTableManager::InsertPlainFillRow(
    TKVNRowValues& row, std::int32_t& row_number, std::int32_t& update_counter,
    std::int32_t& row_version) {
  // ChangeRow's plain way, its steps written out in its order.
  const PlainFillPlan& plan = plain_fill_plan_;
  PlainFillChange(row, [&]() __attribute__((always_inline)) {
    row_version = rows_->NextVersion();
    const std::int32_t row_id = rows_->NextRowID();
    // StoreWhole's store: the has-value byte, the number, the marks of a store.
    std::uint8_t* row_id_at = row.RowBuffer()->GetMemory() + *plan.row_id_offset;
    row_id_at[0] = 1;
    pw::StoreLE(row_id_at + 1, row_id);
    row.RowValue(0)->MarkStored();
    if (plan.whole_copy)
      rows_navigator_->InsertWholeRow(row_version, row, row_number, update_counter);
    else
      rows_navigator_->InsertRow(row_version, row, row_number, update_counter);
    // The only key a number that the navigator gathers for its leaf, as InsertPlainFillKeys
    // would first try; every other key goes that way.
    bool gathered = false;
    if (plan.sole_key) {
      const std::uint8_t* key_at = row.RowBuffer()->GetMemory() + *plan.key_offset;
      gathered = key_at[0] != 0 &&
                 index_navigators_[0]->GatherWholeNumber(pw::LoadLE<std::int32_t>(key_at + 1),
                                                         plan.key_row_id ? row_id : 0,
                                                         row_number);
    }
    if (!gathered) InsertPlainFillKeys(row, row_number, row_id);
  });
  ++plain_fill_rows_;
}

void TKVNTableManager::InsertRowData(TKVNRowValues& row, std::int32_t& row_number, bool copying,
                                     std::int32_t& update_counter, std::int32_t& row_version) {
  // A plain fill's rows with the row buffer's fields in place go the short way: the same
  // steps as the general way's, with the questions that do not change while the fill lasts
  // answered once.
  if (plain_bulk_fill_ && !copying && PlainFillTakes(row) && InPlainBulkFill()) {
    InsertPlainFillRow(row, row_number, update_counter, row_version);
    return;
  }
  InsertRowTheGeneralWay(row, row_number, copying, update_counter, row_version);
}

// Not inlined: the short way above then saves none of the registers this one needs.
[[gnu::noinline]] void TKVNTableManager::InsertRowTheGeneralWay(TKVNRowValues& row,
                                                                std::int32_t& row_number,
                                                                bool copying,
                                                                std::int32_t& update_counter,
                                                                std::int32_t& row_version) {
  const bool plain_fill = InPlainBulkFill();
  bool row_written = false;
  std::int32_t keys_reached = 0;  // the indexes whose key step began
  ChangeRow(
      row, row_number, kCheckInsert, plain_fill,
      [&] {
        row_version = rows_->NextVersion();
        if (!copying) {
          // The row ID column holds a whole number of its own type: written in place, marked
          // as the general setter marks it, unless the row buffer cannot hold it there.
          const std::int32_t row_id = rows_->NextRowID();
          if (!row.RowValue(0)->StoreWhole(row_id)) row.Value(0)->SetAsInteger(row_id);
        }
        // A plain fill's table has no identity, generated or default column.
        if (!plain_fill && FillsInsertedRows(*base_table_)) {
          AssignIdentityValues(row);
          AssignGeneratedValues(row, false);
          ApplyDefaults(row);
        }
      },
      [&] {
        rows_navigator_->InsertRow(row_version, row, row_number, update_counter);
        row_written = true;
        // ChangeKeys' steps called directly: every inserted row passes here.
        const std::size_t count = key_layouts_.size();
        for (std::size_t i = 0; i < count; ++i) {
          const auto index = static_cast<std::int32_t>(i);
          keys_reached = index + 1;
          if (IndexUnfilled(index)) {
            if (index == sorted_fill_.index) GatherSortedKey(row, row_number);
            continue;
          }
          if (key_layouts_[i].IsText())
            InsertTextKeys(row, row_number, index);
          else
            InsertKey(row, row_number, index);
        }
        if (publish_ != nullptr && !copying) LogRowChange(row, row_number, kCheckInsert, nullptr);
      },
      [&]() noexcept {
        if (!row_written) return;
        // Its key may be among the gathered ones.
        DropSortedFill();
        TakeBackRowKeys(row, row_number, keys_reached, RowKeysTakenBack::Inserted);
        try {
          std::int32_t counter = 0;
          rows_navigator_->DeleteRow(row_number, counter);
        } catch (...) {
        }
      },
      [&] {
        if (InDatabaseTransaction() && !PrivateRows) ProbeNewRowLock(row_number);
      });
}

void TKVNTableManager::UpdateRowData(TKVNRowValues& row, std::int32_t row_number,
                                     std::int32_t& update_counter, std::int32_t) {
  // The row block is written last, so a failure leaves only keys to take back.
  std::int32_t keys_reached = 0;
  DropSortedFill();
  ChangeRow(
      row, row_number, kCheckUpdate, InPlainBulkFill(), [&] { AssignGeneratedValues(row, true); },
      [&] {
        // The key values the change is logged under are the stored row's.
        if (publish_ != nullptr) BuildLoggedUpdate(row, row_number, kCheckUpdate, *update_stream_);
        ChangeKeys(row, row_number, &TKVNTableManager::UpdateTextKeys,
                   &TKVNTableManager::UpdateKey, keys_reached);
        rows_navigator_->UpdateRow(row, row_number, update_counter);
        if (publish_ != nullptr) LogRowChange(row, row_number, kCheckUpdate, update_stream_.get());
      },
      [&]() noexcept {
        TakeBackRowKeys(row, row_number, keys_reached, RowKeysTakenBack::Updated);
      },
      [] {});
}

void TKVNTableManager::DeleteRowData(TKVNRowValues& row, std::int32_t row_number,
                                     std::int32_t& update_counter, std::int32_t) {
  std::int32_t keys_reached = 0;
  DropSortedFill();
  ChangeRow(
      row, row_number, kCheckDelete, InPlainBulkFill(), [] {},
      [&] {
        if (publish_ != nullptr) BuildLoggedUpdate(row, row_number, kCheckDelete, *update_stream_);
        ChangeKeys(row, row_number, &TKVNTableManager::DeleteTextKeys,
                   &TKVNTableManager::DeleteKey, keys_reached);
        rows_navigator_->DeleteRow(row_number, update_counter);
        if (publish_ != nullptr) LogRowChange(row, row_number, kCheckDelete, update_stream_.get());
      },
      [&]() noexcept {
        TakeBackRowKeys(row, row_number, keys_reached, RowKeysTakenBack::Deleted);
      },
      [] {});
}

// ---- EMPTY TABLE

void TKVNTableManager::LoadRowInto(std::int32_t row_number, TKVNRowsetRow& buffer,
                                   TKVNRowsetRowValues& values, bool read_ahead) {
  TKVNRowsetRow* row = GetRow(row_number, read_ahead);
  LoadRowFrom(*row, buffer, values);
  ReleaseRow(row);
}

void TKVNTableManager::LoadRowFrom(const TKVNRowsetRow& source, TKVNRowsetRow& buffer,
                                   TKVNRowsetRowValues& values) {
  // Values bound to the same buffer again would keep the previous row's loaded BLOBs.
  values.ReleaseBlobs();
  buffer.AssignRow(source);
  values.BindRow(&buffer);
  values.SetBlobOwner(buffer.GetVersion());
  values.ClearModified();
}

bool TKVNTableManager::CheckAllRows(std::int32_t type, const std::string& status_text,
                                    const std::string& error_template) {
  Session().StatusMessage(FormatText("%s the %s %s...", {"Altering", TableKindName(),
                                                         TableName() + " - " + status_text}));
  std::int32_t primary = -1;
  for (std::int32_t i = 0; i < IndexCount() && primary < 0; ++i)
    if (key_layouts_[static_cast<std::size_t>(i)].IsPrimary()) primary = i;
  std::unique_ptr<TKVNRowsetRow> buffer = CreateRowBuffer();
  TKVNRowsetRowValues values(this);
  bool go_on = true;
  const std::int32_t count = rows_->GetBlockCount();
  for (std::int32_t n = 1; n <= count && go_on; ++n) {
    LoadRowInto(n, *buffer, values);
    if (buffer->GetState() == kRowLive) {
      try {
        GotoRow(n);
        CheckConstraints(values, n, type, true);
      } catch (const EKVNException& error) {
        std::string key;
        if (primary >= 0) {
          FillSearchKey(values, primary, false);
          key = KeyValuesToText(primary);
        }
        Session().LogMessage(FormatText(error_template, {key, error.ErrorMsg()}));
        throw;
      }
    }
    go_on = Session().ProgressPercent(
        static_cast<std::int32_t>(std::lround(100.0 * n / count)));
  }
  return go_on;
}

bool TKVNTableManager::EmptyTable(bool skip_checks) {
  if (!skip_checks) {
    bool go_on = false;
    try {
      go_on = CheckAllRows(kCheckDelete, "Checking constraints",
                           "The empty could not complete due to an error with the row %s (%s)");
    } catch (...) {
      Unlock(kLockRead);
      throw;
    }
    Unlock(kLockRead);
    if (!go_on) return false;
  }
  ObjectLock change(*this, kLockTransaction);
  rows_navigator_->ClearPosition();
  for (auto& navigator : index_navigators_) navigator->ClearPosition();
  // An index of no rows holds all of them.
  unfilled_indexes_ = 0;
  DropSortedFill();
  plain_fill_plan_ = PlainFillPlan{};
  for (TKVNTableFileManager* file : UsedFiles()) {
    // With logging off the log is left as it stands: the rows going are no change.
    if (file == publish_.get() && !update_logging_) continue;
    file->ResetFile();
  }
  ObjectLock write(*this, kLockWrite);
  if (!HeldExclusively()) WriteHeaders(DatabaseManager()->GetTableSettings().ForceBufferFlush);
  return true;
}

// ---- BLOBs and logged updates

void TKVNTableManager::ReadBlob(std::int32_t owner_version, std::int32_t first_block,
                                bool decompress, TKVNMemoryStream& target) {
  if (blobs_ == nullptr) return;
  try {
    if (!decompress) {
      blobs_->ReadBlob(owner_version, first_block, target);
    } else {
      blobs_->ReadBlob(owner_version, first_block, *blob_stream_);
      if (blob_stream_->GetSize() > 0) {
        target.Clear();
        blob_stream_->SetPosition(0);
        compression_->Uncompress(*blob_stream_, target);
      }
    }
  } catch (...) {
    blob_stream_->Clear();
    Unlock(kLockRead);
    throw;
  }
  blob_stream_->Clear();
  Unlock(kLockRead);
}

void TKVNTableManager::WriteBlob(std::int32_t owner_version, std::int32_t& first_block,
                                 std::int32_t& stored_size, std::int32_t compression_level,
                                 TKVNMemoryStream& source) {
  if (blobs_ == nullptr) return;
  if (source.GetSize() == 0) {
    // An empty value names no chain; the one it named is let go like any replaced value's,
    // so that nothing, not even REPAIR, can take the old bytes for it again.
    blobs_->ReleaseChain(first_block, owner_version);
    first_block = 0;
    stored_size = 0;
    return;
  }
  if (compression_level < 1) {
    blobs_->WriteBlob(owner_version, first_block, source);
    stored_size = static_cast<std::int32_t>(source.GetSize());
    return;
  }
  try {
    compression_->SetLevel(compression_level);
    source.SetPosition(0);
    compression_->Compress(source, *blob_stream_);
    blobs_->WriteBlob(owner_version, first_block, *blob_stream_);
    stored_size = static_cast<std::int32_t>(blob_stream_->GetSize());
  } catch (...) {
    blob_stream_->Clear();
    throw;
  }
  blob_stream_->Clear();
}

void TKVNTableManager::ReleaseBlob(std::int32_t owner, std::int32_t block) {
  if (blobs_ != nullptr) blobs_->ReleaseChain(block, owner);
}

void TKVNTableManager::KeepBlob(std::int32_t block) {
  if (blobs_ != nullptr) blobs_->KeepChain(block);
}

void TKVNTableManager::ReadLoggedUpdate(std::int32_t& block_number, TKVNMemoryStream& target,
                                        bool decompress) {
  if (publish_ == nullptr) {
    target.Clear();
    return;
  }
  if (!decompress) {
    publish_->ReadEntry(block_number, target);
    return;
  }
  try {
    publish_->ReadEntry(block_number, *compression_stream_);
    target.Clear();
    if (compression_stream_->GetSize() > 0) {
      compression_stream_->SetPosition(0);
      compression_->Uncompress(*compression_stream_, target);
    }
  } catch (...) {
    compression_stream_->Clear();
    throw;
  }
  compression_stream_->Clear();
}

void TKVNTableManager::WriteLoggedUpdate(TKVNMemoryStream& stream,
                                         std::int32_t compression_level) {
  if (publish_ == nullptr) return;
  if (compression_level < 1) {
    publish_->AppendEntry(stream);
    return;
  }
  try {
    compression_->SetLevel(compression_level);
    stream.SetPosition(0);
    compression_->Compress(stream, *compression_stream_);
    publish_->AppendEntry(*compression_stream_);
  } catch (...) {
    compression_stream_->Clear();
    throw;
  }
  compression_stream_->Clear();
}

}  // namespace kvn
