// Row locks and row changes through the local cursor. Every change goes to the table manager,
// which checks the constraints and fires the triggers; the cursor then brings its navigator,
// its row and its filters in step and moves back onto an acceptable row.
//
// Locking: pessimistic sessions lock a row when it is fetched for editing (an implicit lock,
// released by the update or the cancel unless the cursor also holds it explicitly);
// optimistic ones check at the fetch that nobody deleted or changed the row since it was read.
#include <exception>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/query/local/cached_changes.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

constexpr std::int32_t kVersion = 0;
constexpr std::int32_t kUpdateCounter = 1;

}  // namespace

void TKVNLocalCursor::LockRow(TKVNCursorRow& row) {
  return Logged(230, [&] {
    if (RowLocks().IsRowLocked(row.RowID)) return;
    table_.LockRow(this, row.RowID, 0, false, false, row.Attributes[kUpdateCounter],
                   row.Attributes[kVersion]);
    RowLocks().AddRowLock(this, row.RowID, 0);
    if (implicit_lock_ == row.RowID) implicit_lock_ = 0;
  });
}

void TKVNLocalCursor::UnlockRow(TKVNCursorRow& row) {
  return Logged(231, [&] {
    if (!RowLocks().IsRowLocked(row.RowID)) return;
    table_.UnlockRow(row.RowID);
    RowLocks().RemoveRowLock(row.RowID);
  });
}

void TKVNLocalCursor::UnlockAllRows() {
  return Logged(232, [&] {
    std::vector<std::int32_t> rows;
    for (std::int32_t row = 0; RowLocks().NextLockedRow(row);) rows.push_back(row);
    std::exception_ptr failure;
    for (std::int32_t row : rows) {
      try {
        table_.UnlockRow(row);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      RowLocks().RemoveRowLock(row);
    }
    if (implicit_lock_ != 0) {
      const std::int32_t row = implicit_lock_;
      implicit_lock_ = 0;
      table_.ReleaseRowLock(row);
    }
    if (failure) std::rethrow_exception(failure);
  });
}

void TKVNLocalCursor::InitializeRow(TKVNCursorRow& row) {
  return Logged(233, [&] {
    row.Clear();
    row.RowID = 0;
    row.State = 0;
    row.Attributes[0] = row.Attributes[1] = row.Attributes[2] = 0;
    TKVNRowsetRowValues& values = WriteValues(row);
    table_.ApplyDefaults(values);
    row.RowValues().Assign(values);
  });
}

void TKVNLocalCursor::GetCurrentRow(TKVNCursorRow& row, bool refresh) {
  return Logged(234, [&] {
    if (!refresh) {
      // The row is the one the cursor's last move read under the read lock. A change made
      // since through another cursor shows in the table's update counter (one of another
      // process once a read lock has read the files again): the cursor then catches up first,
      // or it would show the row stale, and its old version and update counter would make
      // every later fetch for editing fail as modified.
      if (CheckTableChanged()) {
        ReadScope scope(*this);
        if (SyncWithTable(false)) Resynchronise();
      }
      GetRow(row);
      // An indexed cursor's flags are its class's own (final there): read without the
      // virtual calls, they are what SkipRejectedRows would read.
      if (indexed_) {
        TKVNIndexedLocalCursor& self = static_cast<TKVNIndexedLocalCursor&>(*this);
        SkipRejectedRowsAt(self.GetBOF(), self.GetEOF(), 0);
      } else {
        SkipRejectedRows(0);
      }
      return;
    }
    CatchUp();
    const std::int32_t row_id = row.RowID;
    if (OptimisticLocking()) {
      table_.CheckRowStatus(row_id, row.Attributes[kVersion], true, false,
                            row.Attributes[kUpdateCounter]);
    } else if (!RowLocks().IsRowLocked(row_id) && implicit_lock_ != row_id) {
      if (table_.LockRow(this, row_id, 1, false, false, row.Attributes[kUpdateCounter],
                         row.Attributes[kVersion]))
        implicit_lock_ = row_id;
    }
    {
      ReadScope scope(*this);
      if (SyncWithTable(false)) Resynchronise();
      GetRow(row);
    }
    table_.CheckRowVisible(row_id, row.RowID);
    UpdateBOFEOF();
  });
}

void TKVNLocalCursor::ReadRowAfterMove(TKVNCursorRow& row) {
  // Every move syncs with the table first and again after each read that met a change on
  // disk, and the caller's read scope keeps the files as the move left them: the table's
  // counter is the one the move saw. A cursor with a fixed bitmap does not sync, but its
  // check could only lead to a sync that does nothing. A live result's check also asks the
  // query about its other tables, which moves the query's own record of them: that one
  // goes the general way.
  if (read_depth_ == 0 || (query_ != nullptr && other_tables_)) {
    GetCurrentRow(row, false);
    return;
  }
  return Logged(234, [&] {
    GetRow(row);
    SkipRejectedRows(0);
  });
}

void TKVNLocalCursor::CheckConstrainedRow(TKVNRowValues& values) {
  if (Constrained && !IsRowInFilters(values)) RaiseConstrainedRowError();
}

TKVNRowsetRowValues& TKVNLocalCursor::WriteValues() {
  // Made for the cursor's first change: most cursors only read.
  if (write_values_ == nullptr) {
    write_buffer_ = table_.CreateRowBuffer();
    write_values_ = std::make_unique<TKVNRowsetRowValues>(&table_);
    write_values_->BindRow(write_buffer_.get());
  }
  write_values_->ReleaseBlobs();
  return *write_values_;
}

TKVNRowsetRowValues& TKVNLocalCursor::WriteValues(TKVNCursorRow& row) {
  TKVNRowsetRowValues& values = WriteValues();
  if (row.RowID > 0 && row.RowID <= table_.GetBlockCount()) {
    // The stored row, with the values the user changed on top.
    table_.LoadRowInto(row.RowID, *write_buffer_, values, false);
    for (std::int32_t i = 0; i < values.Count(); ++i) {
      TKVNRowValue* given = row.RowValues().RowValue(i);
      if (!given->Modified()) continue;
      values.Value(i)->Assign(*given);
      values.RowValue(i)->SetModified(true);
    }
  } else {
    values.BindRow(write_buffer_.get());
    values.SetAllNull();
    for (std::int32_t i = 0; i < values.Count(); ++i) {
      values.Value(i)->Assign(*row.RowValues().Value(i));
      values.RowValue(i)->SetModified(true);
    }
  }
  return values;
}

void TKVNLocalCursor::ReleaseImplicitLock(std::int32_t row_id) {
  if (implicit_lock_ != row_id || row_id == 0) return;
  implicit_lock_ = 0;
  if (!RowLocks().IsRowLocked(row_id)) table_.UnlockRow(row_id);
}

void TKVNLocalCursor::AfterChange(std::int32_t row_number, bool deleted, TKVNRowValues& values) {
  change_number_ = table_.ChangeNumber();
  filters_->RowChanged(row_number, deleted, values);
}

bool TKVNLocalCursor::InsertRow(TKVNCursorRow& row) {
  return Logged(235, [&] {
    {
      CatchUp();
      CheckReadOnly();
      row.RowID = 0;
      TKVNRowsetRowValues& values = WriteValues(row);
      CheckConstrainedRow(values);
      std::int32_t row_number = 0, update_counter = 0, version = 0;
      if (table_.InsertRow(values, row_number, false, update_counter, version)) {
        bool retry = false;
        physical_->SetToRow(row_number, retry);
        row.RowID = row_number;
        row.State = 0;
        row.Attributes[kVersion] = version;
        row.Attributes[kUpdateCounter] = update_counter;
        row.RowValues().ClearModified();
        AfterChange(row_number, false, values);
        ReadScope scope(*this);
        Resynchronise();
      }
    }
    return SkipRejectedRows(0);
  });
}

TKVNRowsetRowValues& TKVNLocalCursor::InitializeBulkRow() {
  return Logged(233, [&]() -> TKVNRowsetRowValues& {
    TKVNRowsetRowValues& values = WriteValues();
    values.BindRow(write_buffer_.get());
    values.SetAllNull();
    table_.ApplyDefaults(values);
    for (std::int32_t i = 0; i < values.Count(); ++i) values.RowValue(i)->SetModified(true);
    return values;
  });
}

void TKVNLocalCursor::InsertBulkRow(TKVNRowsetRowValues& values) {
  Logged(235, [&] {
    CatchUp();
    CheckReadOnly();
    CheckConstrainedRow(values);
    std::int32_t row_number = 0, update_counter = 0, version = 0;
    if (table_.InsertRow(values, row_number, false, update_counter, version))
      AfterChange(row_number, false, values);
  });
}

bool TKVNLocalCursor::UpdateRow(TKVNCursorRow& row) {
  return Logged(236, [&] {
    {
      CatchUp();
      CheckReadOnly();
      TKVNRowsetRowValues& values = WriteValues(row);
      CheckConstrainedRow(values);
      std::int32_t update_counter = row.Attributes[kUpdateCounter];
      const bool updated =
          table_.UpdateRow(this, values, update_counter, row.Attributes[kVersion], row.RowID);
      if (!OptimisticLocking()) ReleaseImplicitLock(row.RowID);
      if (updated) {
        row.Attributes[kUpdateCounter] = update_counter;
        row.RowValues().ClearModified();
        table_.LoadRowInto(row.RowID, *write_buffer_, values, false);
        AfterChange(row.RowID, row.State == kRowDeleted, values);
        bool retry = false;
        physical_->SetToRow(row.RowID, retry);
        ReadScope scope(*this);
        Resynchronise();
      }
    }
    return SkipRejectedRows(0);
  });
}

bool TKVNLocalCursor::DeleteRow(TKVNCursorRow& row) {
  return Logged(237, [&] {
    {
      CatchUp();
      CheckReadOnly();
      TKVNRowsetRowValues& values = WriteValues(row);
      std::int32_t update_counter = row.Attributes[kUpdateCounter];
      const bool deleted =
          table_.DeleteRow(this, values, update_counter, row.Attributes[kVersion], row.RowID);
      if (RowLocks().IsRowLocked(row.RowID)) {
        table_.ReleaseRowLock(row.RowID);
        RowLocks().RemoveRowLock(row.RowID);
      }
      // A lock taken for editing would outlive its row otherwise.
      ReleaseImplicitLock(row.RowID);
      if (deleted) {
        row.State = kRowDeleted;
        row.Attributes[kUpdateCounter] = update_counter;
        AfterChange(row.RowID, true, values);
        ReadScope scope(*this);
        Resynchronise();
      }
    }
    return SkipRejectedRows(0);
  });
}

void TKVNLocalCursor::CancelRow(TKVNCursorRow& row) {
  return Logged(238, [&] {
    if (!OptimisticLocking()) ReleaseImplicitLock(row.RowID);
    row.RowValues().ClearModified();
  });
}

// Cached updates and cursor streams need the session's cache tables and the stream layer.
namespace {

[[noreturn]] void RaiseCachingError(const std::string& cursor_name, const std::string& text) {
  throw EKVNException(1307, FormatText("Error caching updates for the cursor %s (%s)",
                                       {cursor_name, text}));
}

TKVNCursorCache& CursorCacheOf(TKVNTableManager& table, const std::string& cursor_name) {
  TKVNObjectManagerHost* host = table.DatabaseManager();
  TKVNCursorCache* cache = host != nullptr ? host->GetSession().CursorCache() : nullptr;
  if (cache == nullptr) RaiseCachingError(cursor_name, "The session cannot cache updates");
  return *cache;
}

}  // namespace

TKVNCursor* TKVNLocalCursor::StartCachedUpdates() {
  return Logged(242, [&] {
    TKVNCursorCache& cache = CursorCacheOf(table_, Name());
    if (cache_cursor_ == nullptr) cache_cursor_ = cache.StartCachedUpdates(*this);
    cache.LoadCache(*this, *cache_cursor_);
    return cache_cursor_.get();
  });
}

void TKVNLocalCursor::ApplyCachedUpdates(bool apply_option) {
  Logged(243, [&] {
    if (cache_cursor_ == nullptr) return;
    TKVNCursorCache& cache = CursorCacheOf(table_, Name());
    TKVNMemoryStream updates;
    updates.SetCapacity(64 * 1024);
    cache.SaveUpdates(*cache_cursor_, updates);
    updates.SetPosition(0);
    ApplyLoggedUpdates(updates, updates.GetSize(), apply_option);
    // Kept until they reached the table: a refused apply can be corrected and tried again.
    cache.ClearUpdates(*cache_cursor_);
  });
}

void TKVNLocalCursor::ApplyUpdatesFromStream(TKVNMemoryStream& stream, std::int32_t size,
                                             bool apply_option) {
  Logged(243, [&] {
    if (!IsUsableRowKey(PrimaryKeyPositions(*this)))
      RaiseCachingError(Name(), "Cursor does not have access to a primary key for the "
                                "underlying table, view, or query");
    if (size < 0 || size > stream.GetRemaining()) RaiseStreamError("the updates are cut short");
    ApplyLoggedUpdates(stream, size, apply_option);
  });
}

void TKVNLocalCursor::ApplyLoggedUpdates(TKVNStream& source, std::int64_t size,
                                         bool ignore_missing_rows) {
  // All the changes or none reach the table.
  RunBulkChange([&] { table_.LoadUpdatesFromStream(source, ignore_missing_rows, size); });
  ReadScope scope(*this);
  SyncWithTable(true);
  Resynchronise();
}

void TKVNLocalCursor::CancelCachedUpdates() {
  Logged(244, [&] {
    if (cache_cursor_ == nullptr) return;
    CursorCacheOf(table_, Name()).ClearUpdates(*cache_cursor_);
  });
}

// ---- Row transfers

namespace {

// A transfer never carries more than this in one BLOB, whatever its length field says.
constexpr std::int32_t kMaxTransferBlobBytes = 256 << 20;

[[noreturn]] void RaiseTransferError(const std::string& text) {
  throw EKVNException(1003, FormatText("An error occurred in the cursor stream (%s)", {text}));
}

}  // namespace

void LoadTransferBlobs(TKVNMemoryStream& stream, TKVNRowValues& values) {
  if (stream.GetRemaining() < 4) RaiseTransferError("BLOB count missing");
  const std::int32_t count = stream.ReadInt32();
  // Each value takes at least its column number and its length.
  if (count < 0 || count > stream.GetRemaining() / 8)
    RaiseTransferError("invalid BLOB count " + std::to_string(count));
  for (std::int32_t i = 0; i < count; ++i) {
    if (stream.GetRemaining() < 8) RaiseTransferError("BLOB value cut short");
    const std::int32_t column = stream.ReadInt32();
    const std::int32_t length = stream.ReadInt32();
    if (column < 0 || column >= values.Count() ||
        values.Columns()->GetColumn(column)->DataType() != kTypeLargeObject)
      RaiseTransferError("invalid BLOB column " + std::to_string(column));
    if (length < 0 || length > stream.GetRemaining() || length > kMaxTransferBlobBytes)
      RaiseTransferError("invalid BLOB length " + std::to_string(length));
    values.Value(column)->SetDataFromStream(&stream, length);
    values.RowValue(column)->SetModified(true);
  }
}

void TKVNLocalCursorRow::LoadFromStreamEx(TKVNMemoryStream& stream, bool with_modified) {
  TKVNCursorRow::LoadFromStreamEx(stream, with_modified);
  LoadTransferBlobs(stream, RowValues());
}

void TKVNLocalCursor::RaiseStreamError(const std::string& text) {
  throw EKVNException(1003, FormatText("An error occurred in the cursor stream (%s)", {text}));
}

}  // namespace kvn
