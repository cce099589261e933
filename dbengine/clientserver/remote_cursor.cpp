#include "dbengine/clientserver/remote_cursor.h"

#include "dbengine/catalog/columns.h"
#include "dbengine/clientserver/remote_session_manager.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/clientserver/server_thread.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/storage/catalog_row_layout.h"

namespace kvn {

namespace {

// A row layout over table columns of its own, as a remote cursor receives them.
class TKVNRemoteRowLayout : public TKVNCatalogRowLayout {
 public:
  explicit TKVNRemoteRowLayout(std::unique_ptr<TKVNColumns> columns)
      : TKVNCatalogRowLayout(columns.get()), columns_(std::move(columns)) {}

 private:
  std::unique_ptr<TKVNColumns> columns_;
};

void ReadCursorColumns(TKVNMemoryStream& reply, TKVNCursor& cursor) {
  const std::int32_t count = reply.ReadInt32();
  // Each column takes at least its id, two length words and a flag.
  if (count < 0 || static_cast<std::int64_t>(count) * 13 > reply.GetRemaining())
    throw EKVNException(kErrorConnectionLost, "The cursor columns sent by the server are invalid");
  cursor.Columns().clear();
  for (std::int32_t i = 0; i < count; ++i) {
    TKVNCursorColumn column;
    column.ColumnID = reply.ReadInt32();
    column.Name = reply.ReadString(false);
    column.Description = reply.ReadString(false);
    column.ReadOnly = reply.ReadBoolean();
    cursor.Columns().push_back(std::move(column));
  }
}

void ReadCursorIndexes(TKVNMemoryStream& reply, TKVNCursor& cursor) {
  const std::int32_t count = reply.ReadInt32();
  if (count < 0 || static_cast<std::int64_t>(count) * 13 > reply.GetRemaining())
    throw EKVNException(kErrorConnectionLost, "The indexes sent by the server are invalid");
  cursor.Indexes().clear();
  for (std::int32_t i = 0; i < count; ++i) {
    TKVNCursorIndex index;
    index.Name = reply.ReadString(false);
    index.Type = reply.ReadInt32();
    index.Hidden = reply.ReadBoolean();
    const std::int32_t columns = reply.ReadInt32();
    if (columns < 0 || static_cast<std::int64_t>(columns) * 9 > reply.GetRemaining())
      throw EKVNException(kErrorConnectionLost, "The indexes sent by the server are invalid");
    for (std::int32_t c = 0; c < columns; ++c) {
      TKVNCursorIndexColumn column;
      column.ColumnID = reply.ReadInt32();
      column.Collation = reply.ReadInt32();
      column.Descending = reply.ReadBoolean();
      index.Columns.push_back(column);
    }
    cursor.Indexes().push_back(std::move(index));
  }
}

}  // namespace

void WriteCursorColumns(TKVNMemoryStream& reply, TKVNCursor& cursor) {
  reply.WriteInt32(static_cast<std::int32_t>(cursor.Columns().size()));
  for (const TKVNCursorColumn& column : cursor.Columns()) {
    reply.WriteInt32(column.ColumnID);
    reply.WriteString(column.Name, 0, false);
    reply.WriteString(column.Description, 0, false);
    reply.WriteBoolean(column.ReadOnly);
  }
}

void WriteCursorIndexes(TKVNMemoryStream& reply, TKVNCursor& cursor) {
  reply.WriteInt32(static_cast<std::int32_t>(cursor.Indexes().size()));
  for (const TKVNCursorIndex& index : cursor.Indexes()) {
    reply.WriteString(index.Name, 0, false);
    reply.WriteInt32(index.Type);
    reply.WriteBoolean(index.Hidden);
    reply.WriteInt32(static_cast<std::int32_t>(index.Columns.size()));
    for (const TKVNCursorIndexColumn& column : index.Columns) {
      reply.WriteInt32(column.ColumnID);
      reply.WriteInt32(column.Collation);
      reply.WriteBoolean(column.Descending);
    }
  }
}

void WriteCursorState(TKVNMemoryStream& reply, TKVNCursor& cursor) {
  reply.WriteInt32(cursor.GetActiveIndex());
  reply.WriteBoolean(cursor.GetFiltered());
  reply.WriteDouble(cursor.GetFilterTime());
  reply.WriteBoolean(cursor.GetRanged());
  reply.WriteInt32(cursor.GetRowCount());
  reply.WriteInt32(cursor.GetTotalRowCount());
}

TKVNCursor* ReadRemoteCursor(TKVNRemoteDatabaseManager& database, TKVNMemoryStream& reply,
                             std::int32_t handle, const std::string& name, bool read_only,
                             bool exclusive, bool after_open_table) {
  auto columns = std::make_unique<TKVNColumns>(nullptr, nullptr);
  columns->LoadFromStream(reply);
  auto cursor = std::make_unique<TKVNRemoteCursor>(
      database, handle, name, exclusive, read_only,
      std::make_unique<TKVNRemoteRowLayout>(std::move(columns)));
  if (!after_open_table || database.Session().ServerVersion() >= kVersionWithTransactionTimeout)
    ReadCursorColumns(reply, *cursor);
  else
    cursor->BuildColumns();
  ReadCursorIndexes(reply, *cursor);
  cursor->ReadState(reply);
  return cursor.release();
}

// ---- TKVNRemoteCursor

TKVNRemoteCursor::TKVNRemoteCursor(TKVNRemoteDatabaseManager& database,
                                   std::int32_t server_handle, const std::string& name,
                                   bool exclusive, bool read_only,
                                   std::unique_ptr<TKVNRowLayout> table_columns)
    : TKVNCursor(name, exclusive, read_only, std::move(table_columns)),
      TKVNRemoteObject(database, server_handle, database.Cursors, *this, kFreeCursorCode) {}

void TKVNRemoteCursor::ReadState(TKVNMemoryStream& reply) {
  active_index_ = reply.ReadInt32();
  filtered_ = reply.ReadBoolean();
  filter_time_ = reply.ReadDouble();
  ranged_ = reply.ReadBoolean();
  row_count_ = reply.ReadInt32();
  total_row_count_ = reply.ReadInt32();
}

void TKVNRemoteCursor::NotServed() {
  throw EKVNException(kErrorUnknownRequest, "An invalid or unknown request was sent to the server");
}

void TKVNRemoteCursor::ReadMoved(TKVNMemoryStream& reply, bool over_end_keeps_row) {
  ReadState(reply);
  const bool bof = reply.ReadBoolean();
  const bool eof = reply.ReadBoolean();
  const std::int32_t length = reply.ReadInt32();
  if (length < 0 || length > reply.GetRemaining() - 4)
    throw EKVNException(kErrorConnectionLost, "The rows sent by the server are invalid");
  TKVNMemoryStream entries;
  if (length > 0) reply.WriteToStream(entries, length);
  const std::int32_t start = reply.ReadInt32();
  bof_ = bof;
  eof_ = eof;
  if (length == 0 || (over_end_keeps_row && (bof || eof) && position_ >= 0)) {
    if (length == 0 && !over_end_keeps_row) position_ = -1;
    if (position_ < 0) bof_ = eof_ = true;
    return;
  }
  // Every entry has the length of the first.
  if (!scratch_) scratch_ = CreateRow();
  entries.SetPosition(4);
  scratch_->LoadFromStream(entries);
  const auto entry_length = static_cast<std::int32_t>(entries.GetPosition());
  if (length % entry_length != 0 || start < 0 || start >= length || start % entry_length != 0)
    throw EKVNException(kErrorConnectionLost, "The rows sent by the server are invalid");
  batch_.Clear();
  entries.SetPosition(0);
  entries.WriteToStream(batch_, 0);
  entry_length_ = entry_length;
  batch_rows_ = length / entry_length;
  position_ = start / entry_length;
}

std::int32_t TKVNRemoteCursor::ReadEntry(TKVNCursorRow* row) {
  if (position_ < 0)
    throw EKVNException(kErrorConnectionLost, "The cursor has no current row");
  batch_.SetPosition(static_cast<std::int64_t>(position_) * entry_length_);
  const std::int32_t number = batch_.ReadInt32();
  if (row != nullptr) row->LoadFromStream(batch_);
  return number;
}

void TKVNRemoteCursor::WriteSync(TKVNMemoryStream& request) {
  if (position_ < 0) {
    request.WriteInt32(0);
    request.WriteInt32(0);
  } else {
    if (!scratch_) scratch_ = CreateRow();
    const std::int32_t number = ReadEntry(scratch_.get());
    scratch_->BuildBookmarkValues();
    TKVNCursorKeyValues& bookmark = scratch_->BookmarkValues();
    bookmark.TKVNValues::SaveToStream(request);
    // Without bookmark columns the row number stands for the bookmark.
    request.WriteInt32(bookmark.Count() > 0 ? bookmark.GetRowID() : number);
  }
  request.WriteBoolean(bof_);
  request.WriteBoolean(eof_);
}

void TKVNRemoteCursor::Move(std::int32_t code, bool with_sync, bool over_end_keeps_row) {
  RunRemoteRequest(
      Database().Session(), code, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        if (with_sync) WriteSync(request);
        request.WriteInt32(RowBatchSize > 0 ? RowBatchSize : 1);
      },
      [&](TKVNMemoryStream& reply) { ReadMoved(reply, over_end_keeps_row); });
}

std::int32_t TKVNRemoteCursor::GetRowID() { return position_ < 0 ? 0 : ReadEntry(nullptr); }
bool TKVNRemoteCursor::SetToRowID(std::int32_t) { NotServed(); }
void TKVNRemoteCursor::GetRow(TKVNCursorRow& row) { ReadEntry(&row); }

void TKVNRemoteCursor::NextRow() {
  if (position_ >= 0 && position_ + 1 < batch_rows_) {
    ++position_;
    bof_ = eof_ = false;
    return;
  }
  Move(kNextRowCode, true, true);
}

void TKVNRemoteCursor::PriorRow() {
  if (position_ > 0) {
    --position_;
    bof_ = eof_ = false;
    return;
  }
  Move(kPriorRowCode, true, true);
}

bool TKVNRemoteCursor::FirstRow() {
  Move(kFirstRowCode, false, false);
  return SkipRejectedRows(1);
}

bool TKVNRemoteCursor::LastRow() {
  Move(kLastRowCode, false, false);
  return SkipRejectedRows(2);
}

void TKVNRemoteCursor::GetCurrentRow(TKVNCursorRow& row, bool) { ReadEntry(&row); }
void TKVNRemoteCursor::ReadBlob(std::int32_t attribute, std::int32_t block, bool compressed,
                                TKVNMemoryStream& target) {
  RunRemoteRequest(
      Database().Session(), kReadBlobCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        request.WriteInt32(attribute);
        request.WriteInt32(block);
        request.WriteBoolean(compressed);
      },
      [&](TKVNMemoryStream& reply) {
        const std::int32_t length = reply.ReadInt32();
        if (length < 0 || length > reply.GetRemaining())
          throw EKVNException(kErrorConnectionLost, "The BLOB sent by the server is invalid");
        if (length > 0) reply.WriteToStream(target, length);
      });
}
void TKVNRemoteCursor::WriteBlob(bool, std::int32_t&, std::int32_t&, std::int32_t,
                                 TKVNMemoryStream&) {
  NotServed();
}
void TKVNRemoteCursor::EvaluateRowExpr(TKVNExpr*, TKVNRowValues&, TKVNValue&) { NotServed(); }
bool TKVNRemoteCursor::Refresh() { NotServed(); }
bool TKVNRemoteCursor::InsertRow(TKVNCursorRow&) { NotServed(); }
bool TKVNRemoteCursor::UpdateRow(TKVNCursorRow&) { NotServed(); }
bool TKVNRemoteCursor::DeleteRow(TKVNCursorRow&) { NotServed(); }
void TKVNRemoteCursor::CancelRow(TKVNCursorRow&) { NotServed(); }
void TKVNRemoteCursor::Flush() { NotServed(); }
bool TKVNRemoteCursor::SetToBookmark(TKVNKeyValues&) { NotServed(); }
bool TKVNRemoteCursor::SetToSequence(std::int32_t) { NotServed(); }
bool TKVNRemoteCursor::SetToRowValues(TKVNRowValues&) { NotServed(); }
bool TKVNRemoteCursor::LocateRow(const TKVNMappedCursorColumns&, const TKVNValues&, bool,
                                 std::int32_t) {
  NotServed();
}
bool TKVNRemoteCursor::FindKey(TKVNKeyValues&, bool, bool) { NotServed(); }
void TKVNRemoteCursor::SetRange(TKVNKeyValues&, TKVNKeyValues&) { NotServed(); }
void TKVNRemoteCursor::CancelRange() { NotServed(); }
void TKVNRemoteCursor::SetSequenceRange(std::int32_t, std::int32_t) { NotServed(); }
void TKVNRemoteCursor::CancelSequenceRange() { NotServed(); }
std::int32_t TKVNRemoteCursor::CreateFilter(const std::string&, bool, bool, bool) { NotServed(); }
void TKVNRemoteCursor::DropFilter(std::int32_t) { NotServed(); }
void TKVNRemoteCursor::ActivateFilter(std::int32_t) { NotServed(); }
void TKVNRemoteCursor::DeactivateFilter(std::int32_t) { NotServed(); }
void TKVNRemoteCursor::LoadFromStream(TKVNStream&, std::int32_t) { NotServed(); }
void TKVNRemoteCursor::SaveToStream(TKVNStream&, bool) { NotServed(); }
void TKVNRemoteCursor::Empty(bool) { NotServed(); }
TKVNCursor* TKVNRemoteCursor::StartCachedUpdates() { NotServed(); }
void TKVNRemoteCursor::ApplyCachedUpdates(bool) { NotServed(); }
void TKVNRemoteCursor::CancelCachedUpdates() { NotServed(); }

}  // namespace kvn
