/*
 * Carries out cursor calls on the client by sending coded requests to the server and parsing the
 * replies into members. ReadRemoteCursor builds a cursor from a reply; after that, calls that can
 * move the cursor go through Request, whose reply passes through ReadMoved and ReadState, while
 * Command serves calls that bring back no rows. The members batch_, entry_length_, batch_rows_ and
 * position_ together describe the cached rows, and a position_ of -1 means no current row. The
 * WriteCursor functions produce the same untagged field sequences that the Read functions consume,
 * so both sides must change together.
 */
#include "dbengine/clientserver/remote_cursor.h"

#include <cstring>
#include <limits>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/clientserver/remote_evaluator.h"
#include "dbengine/clientserver/remote_session_manager.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/clientserver/server_thread.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/session/cached_updates_manager.h"
#include "dbengine/storage/catalog_row_layout.h"

namespace kvn {

namespace {

// A row layout over table columns of its own, as a remote cursor receives them.
class TKVNRemoteRowLayout : public TKVNCatalogRowLayout {
 public:
  // Bases are initialised before members, so the base gets the raw pointer while the parameter
  // still owns the list; only then does ownership move into columns_.
  explicit TKVNRemoteRowLayout(std::unique_ptr<TKVNColumns> columns)
      : TKVNCatalogRowLayout(columns.get()), columns_(std::move(columns)) {}

 private:
  std::unique_ptr<TKVNColumns> columns_;
};

// Takes the fields in the order WriteCursorColumns writes them. A bad count is refused before the
// existing list is cleared, so the loop never starts on a size the reply cannot hold: a count of 3
// needs at least 39 bytes left. The product is taken in 64 bits because count * 13 passes the
// int32 range from 165,191,050 columns up.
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
  // Here the 13 bytes are the least an index can take: the length word of its name (4), its type
  // (4), the hidden flag (1) and its column count (4).
  if (count < 0 || static_cast<std::int64_t>(count) * 13 > reply.GetRemaining())
    throw EKVNException(kErrorConnectionLost, "The indexes sent by the server are invalid");
  cursor.Indexes().clear();
  for (std::int32_t i = 0; i < count; ++i) {
    TKVNCursorIndex index;
    index.Name = reply.ReadString(false);
    index.Type = reply.ReadInt32();
    index.Hidden = reply.ReadBoolean();
    const std::int32_t columns = reply.ReadInt32();
    // An index column has a fixed size of 9 bytes, two int32 values and a flag, so two columns
    // need 18. A failure here comes after the list was cleared and leaves the indexes read so far
    // in it; ReadRemoteCursor then destroys the half-built cursor as the exception passes through.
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

// The computed columns of a table, and those a live result computes for its items, are
// computed here over each row the client holds: their texts are compiled with the session's
// SQL services, binding the other columns of the list by name.
void PrepareComputedColumns(TKVNColumns& columns, TKVNRemoteSessionManager& session) {
  // A session without a parser or validator leaves the computed columns uncompiled and the
  // dependent columns unlinked. The builder is not tested, so the list may be lent a null one.
  if (session.Parser() == nullptr || session.Validator() == nullptr) return;
  // Lent for the compile only: the session's services may go before the cursor does.
  struct Lent {
    TKVNColumns& list;
    // A destructor takes the services back on the exception path too, so an expression that fails
    // in Prepare does not leave the list pointing at the session's objects.
    ~Lent() {
      list.Parser = nullptr;
      list.Validator = nullptr;
      list.Builder = nullptr;
    }
  } lent{columns};
  columns.Parser = session.Parser();
  columns.Validator = session.Validator();
  columns.Builder = session.Builder();
  TKVNSelectedColumns& computed = *columns.ComputedColumns();
  for (std::int32_t i = 0; i < computed.Count(); ++i)
    computed.GetColumn(i)->ComputedExpr()->Prepare();
  // A change of a column the client makes marks what is computed from it stale.
  columns.LinkDependentColumns();
}

}  // namespace

// The fields carry no tags or lengths of their own, so ReadCursorColumns finds them only by order
// and width. Adding a field also means raising the 13 byte minimum there.
void WriteCursorColumns(TKVNMemoryStream& reply, TKVNCursor& cursor) {
  reply.WriteInt32(static_cast<std::int32_t>(cursor.Columns().size()));
  for (const TKVNCursorColumn& column : cursor.Columns()) {
    reply.WriteInt32(column.ColumnID);
    reply.WriteString(column.Name, 0, false);
    reply.WriteString(column.Description, 0, false);
    reply.WriteBoolean(column.ReadOnly);
  }
}

// The layout is nested: each index is followed at once by its own column count and columns. With
// two columns, an index takes 13 bytes, plus those of its name, plus 18.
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

// ReadState checks the active index against the indexes the client already has, so this must
// follow WriteCursorIndexes wherever both go into one reply.
void WriteCursorState(TKVNMemoryStream& reply, TKVNCursor& cursor) {
  reply.WriteInt32(cursor.GetActiveIndex());
  reply.WriteBoolean(cursor.GetFiltered());
  reply.WriteDouble(cursor.GetFilterTime());
  reply.WriteBoolean(cursor.GetRanged());
  reply.WriteInt32(cursor.GetRowCount());
  reply.WriteInt32(cursor.GetTotalRowCount());
}

// The order of the parts is fixed: the table columns are needed to construct the cursor, and the
// indexes must be in place before ReadState checks the active index. A unique_ptr holds the cursor
// until everything is parsed, so a reply that fails a check destroys it; on success the caller
// gets a raw pointer.
TKVNCursor* ReadRemoteCursor(TKVNRemoteDatabaseManager& database, TKVNMemoryStream& reply,
                             std::int32_t handle, const std::string& name, bool read_only,
                             bool exclusive, bool after_open_table) {
  auto columns = std::make_unique<TKVNColumns>(nullptr, nullptr);
  columns->LoadFromStream(reply);
  // Before the cursor makes its rows: each computed value takes its column's compiled tree.
  PrepareComputedColumns(*columns, database.Session());
  // The column list moves into the layout here and the local pointer is null afterwards, so any
  // work on the columns has to come before this statement.
  auto cursor = std::make_unique<TKVNRemoteCursor>(
      database, handle, name, exclusive, read_only,
      std::make_unique<TKVNRemoteRowLayout>(std::move(columns)));
  // Older servers leave the cursor columns out of an open-table reply. Reading them regardless
  // would take the bytes of the index list for columns and put every later field out of step.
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
      TKVNRemoteObject(database, server_handle, database.Cursors, *this, kFreeCursorCode) {
  // The row the row filter reads each row into.
  current_row_ = CreateRow();
  // CurrentRow is a plain pointer to the row that current_row_ owns, so whoever replaces one must
  // replace the other.
  CurrentRow = current_row_.get();
}

// The body runs while the members and bases are still whole. The cache cursor was started from
// this cursor, so it goes first. CurrentRow is cleared because current_row_ is freed before the
// base destructors run, and they would otherwise see a dangling pointer.
TKVNRemoteCursor::~TKVNRemoteCursor() {
  cache_cursor_.reset();
  RowLocks().Clear();
  CurrentRow = nullptr;
}

// Reads all six fields into locals and checks them before storing any, so a refused reply leaves
// the cursor's former state untouched. The order is that of WriteCursorState.
void TKVNRemoteCursor::ReadState(TKVNMemoryStream& reply) {
  const std::int32_t index = reply.ReadInt32();
  const bool filtered = reply.ReadBoolean();
  const double filter_time = reply.ReadDouble();
  const bool ranged = reply.ReadBoolean();
  const std::int32_t row_count = reply.ReadInt32();
  const std::int32_t total_row_count = reply.ReadInt32();
  // No index (-1) or one of the indexes the server sent; the bookmarks and keys built from
  // the active index would otherwise read columns of an index the cursor does not have.
  if (index < -1 || index >= static_cast<std::int32_t>(Indexes().size()) || row_count < 0 ||
      total_row_count < 0)
    throw EKVNException(kErrorConnectionLost, "The cursor state sent by the server is invalid");
  // With three indexes the check above lets -1 to 2 through. When the index is the one already
  // active, the scratch row's bookmark layout and the range copies still fit and are kept.
  if (index != active_index_) {
    // The base compares with the index known so far, so it runs before that changes.
    TKVNCursor::SetActiveIndex(index);
    active_index_ = index;
    // The scratch row outlives single requests and may hold a bookmark laid out for the previous
    // index. It is rebuilt after active_index_ has changed, so that it follows the new one.
    if (scratch_) scratch_->BuildBookmarkValues();
    // The range copies were keyed on the other index's columns.
    range_start_.reset();
    range_end_.reset();
  }
  filtered_ = filtered;
  filter_time_ = filter_time;
  ranged_ = ranged;
  row_count_ = row_count;
  total_row_count_ = total_row_count;
}

// After the state the reply holds two flags, an int32 length, that many bytes of row entries, and
// an int32 byte offset of the current entry. With rows of 96 bytes an entry takes 100, so a length
// of 5000 means 50 rows and a start of 300 makes position_ 3.
void TKVNRemoteCursor::ReadMoved(TKVNMemoryStream& reply, bool over_end_keeps_row) {
  ReadState(reply);
  const bool bof = reply.ReadBoolean();
  const bool eof = reply.ReadBoolean();
  const std::int32_t length = reply.ReadInt32();
  // The 4 bytes held back are the start offset that follows the entries: with 104 bytes left, the
  // length may be at most 100.
  if (length < 0 || length > reply.GetRemaining() - 4)
    throw EKVNException(kErrorConnectionLost, "The rows sent by the server are invalid");
  const std::int64_t entries = reply.GetPosition();
  // Jumps over the entries to fetch the start offset behind them, and notes where the reply goes
  // on. The early return below thus also leaves the stream at the first byte after the batch,
  // where the caller's next field lies.
  reply.SetPosition(entries + length);
  const std::int32_t start = reply.ReadInt32();
  const std::int64_t after = reply.GetPosition();
  bof_ = bof;
  eof_ = eof;
  // Keeps the cached batch when the reply has no rows, or when a next or prior ran over an end
  // while a row was current. A next from the last row thus sets eof_ and leaves position_ on that
  // row, while an empty reply to a first or last drops the position to -1.
  if (length == 0 || (over_end_keeps_row && (bof || eof) && position_ >= 0)) {
    if (length == 0 && !over_end_keeps_row) position_ = -1;
    // A cursor with no current row reports both ends at once, whatever flags the server sent.
    if (position_ < 0) bof_ = eof_ = true;
    return;
  }
  // Every entry has the length of the first, which is read where it lies in the reply.
  if (!scratch_) scratch_ = CreateRow();
  // The 4 bytes skipped are the row number in front of the row. Loading the row moves the stream
  // to its end, so the distance from entries gives the length of a whole entry, row number
  // included.
  reply.SetPosition(entries + 4);
  scratch_->LoadFromStream(reply);
  const auto entry_length = static_cast<std::int32_t>(reply.GetPosition() - entries);
  // An entry is the row number and a whole row: a shorter one would leave the previous row's
  // values in the columns it lacks.
  if (entry_length != 4 + TableColumns().RowSize() || length % entry_length != 0 || start < 0 ||
      start >= length || start % entry_length != 0)
    throw EKVNException(kErrorConnectionLost, "The rows sent by the server are invalid");
  // The old batch is overwritten only once the lengths and the offset have been checked. The rows
  // are copied because later local moves read them after the reply has been dealt with.
  batch_.SetSizeForOverwrite(length);
  std::memcpy(batch_.GetMemory(), reply.GetMemory() + entries, static_cast<std::size_t>(length));
  // Loading the first row left the stream inside the entries. It is put back behind the start
  // offset so that a field such as the found flag is read from the right place.
  reply.SetPosition(after);
  entry_length_ = entry_length;
  batch_rows_ = length / entry_length;
  position_ = start / entry_length;
}

// Seeks on each call, so it does not depend on where batch_ was left. With position_ 3 and entries
// of 100 bytes, the row number is read at byte 300 and the row at byte 304. A null row asks for
// the number alone.
std::int32_t TKVNRemoteCursor::ReadEntry(TKVNCursorRow* row) {
  if (position_ < 0)
    throw EKVNException(kErrorConnectionLost, "The cursor has no current row");
  batch_.SetPosition(static_cast<std::int64_t>(position_) * entry_length_);
  const std::int32_t number = batch_.ReadInt32();
  if (row != nullptr) row->LoadFromStream(batch_);
  return number;
}

// Without a current row, two zeros stand where the bookmark values and the row number would be.
// The flags follow in both cases, so the server can still tell at which end the client is.
void TKVNRemoteCursor::WriteSync(TKVNMemoryStream& request) {
  if (position_ < 0) {
    request.WriteInt32(0);
    request.WriteInt32(0);
  } else {
    if (!scratch_) scratch_ = CreateRow();
    // The cached entry is loaded into the scratch row because the bookmark is built from a row's
    // values. The caller's own rows stay untouched, though any earlier content of scratch_ is
    // lost.
    const std::int32_t number = ReadEntry(scratch_.get());
    scratch_->BuildBookmarkValues();
    TKVNCursorKeyValues& bookmark = scratch_->BookmarkValues();
    // The qualified call bypasses virtual dispatch and writes just the values in the form of
    // TKVNValues; the row number is then written separately, as the next field.
    bookmark.TKVNValues::SaveToStream(request);
    // Without bookmark columns the row number stands for the bookmark.
    request.WriteInt32(bookmark.Count() > 0 ? bookmark.GetRowID() : number);
  }
  request.WriteBoolean(bof_);
  request.WriteBoolean(eof_);
}

// The two reply hooks exist because answers place their extra fields differently: Refresh and
// SaveToStream find theirs ahead of the state, while SetToBookmark and Search find the found flag
// behind the batch. A hook must consume exactly its own bytes, or the fields after it are misread.
void TKVNRemoteCursor::Request(std::int32_t code, const Fields& fields, bool with_sync,
                               const Fields& before, const Fields& after,
                               bool over_end_keeps_row) {
  RunRemoteRequest(
      Database().Session(), code, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        if (fields) fields(request);
        if (with_sync) WriteSync(request);
        // A batch size of zero or less asks for one row, since a move needs at least the row it
        // lands on.
        request.WriteInt32(RowBatchSize > 0 ? RowBatchSize : 1);
      },
      [&](TKVNMemoryStream& reply) {
        if (before) before(reply);
        ReadMoved(reply, over_end_keeps_row);
        if (after) after(reply);
      });
}

// Next and prior are relative to the current row, so they pass with_sync and keep the row at an
// end. First and last have fixed targets and pass false for both.
void TKVNRemoteCursor::Move(std::int32_t code, bool with_sync, bool over_end_keeps_row) {
  Request(code, {}, with_sync, {}, {}, over_end_keeps_row);
}

// No state or batch is read back, so the cached rows, the position and the flags stay as they
// were. A call that can move the server's cursor belongs in Request instead.
void TKVNRemoteCursor::Command(std::int32_t code, const Fields& fields) {
  RunRemoteRequest(
      Database().Session(), code, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        if (fields) fields(request);
      },
      {});
}

std::int64_t TKVNRemoteCursor::ServerVersion() const {
  return Database().Session().ServerVersion();
}

// With position_ at -1, the next move goes to the server and WriteSync sends no bookmark. The
// flags and entry_length_ are left alone; the length is not used again until a new batch sets it.
void TKVNRemoteCursor::EmptyBuffer() {
  batch_.Clear();
  batch_rows_ = 0;
  position_ = -1;
}

// ---- Rows and their BLOB values

namespace {

// Decides which values travel with a row. A value not yet loaded, or loaded and left unmodified,
// is skipped, and so is one of another class, for which the cast gives null.
bool BlobChanged(TKVNRowValues& values, std::int32_t column) {
  if (values.Columns()->GetColumn(column)->DataType() != kTypeLargeObject) return false;
  auto* value = dynamic_cast<TKVNStaticRowValue*>(values.RowValue(column));
  return value != nullptr && value->Loaded() && value->Modified();
}

}  // namespace

TKVNRemoteCursorRow::TKVNRemoteCursorRow(TKVNRemoteCursor* cursor)
    : TKVNCursorRow(cursor), cursor_(cursor) {}

void TKVNRemoteCursorRow::SaveToStreamEx(TKVNMemoryStream& stream, bool with_modified) {
  TKVNCursorRow::SaveToStreamEx(stream, with_modified);
  cursor_->WriteBlobAppendix(stream, RowValues());
}

// Collects the changed columns first because their count goes ahead of their data. Changed values
// of 10 and 3 bytes in columns 2 and 5 give the count 2, then 2, 10 and ten bytes, then 5, 3 and
// three bytes: 33 bytes in all.
void TKVNRemoteCursor::WriteBlobAppendix(TKVNMemoryStream& stream, TKVNRowValues& values) {
  std::vector<std::int32_t> changed;
  for (std::int32_t column : values.Columns()->BlobColumns())
    if (BlobChanged(values, column)) changed.push_back(column);
  stream.WriteInt32(static_cast<std::int32_t>(changed.size()));
  // Setting blob_target_ is what makes WriteBlob accept data. The former value is put back on the
  // normal and the exception path alike; left set, it would point at a request stream that no
  // longer exists when the next BLOB is written.
  TKVNMemoryStream* saved = blob_target_;
  blob_target_ = &stream;
  try {
    for (std::int32_t column : changed) {
      stream.WriteInt32(column);
      values.RowValue(column)->WriteBlob(false);
    }
  } catch (...) {
    blob_target_ = saved;
    throw;
  }
  blob_target_ = saved;
}

// Rows made by CreateRow append their BLOB values inside SaveToStreamEx, so the cast below keeps
// the appendix from being written twice. Both ways, the request holds exactly one appendix per
// row, if only a count of 0.
void TKVNRemoteCursor::WriteRow(TKVNMemoryStream& request, TKVNCursorRow& row,
                                bool with_modified) {
  row.SaveToStreamEx(request, with_modified);
  // A row of another kind leaves its BLOB values to this cursor.
  if (dynamic_cast<TKVNRemoteCursorRow*>(&row) == nullptr)
    WriteBlobAppendix(request, row.RowValues());
}

// The row keeps a plain pointer to this cursor and uses it on every save, so it must not be saved
// once the cursor is gone.
std::unique_ptr<TKVNCursorRow> TKVNRemoteCursor::CreateRow() {
  return std::make_unique<TKVNRemoteCursorRow>(this);
}

// Gives 0 when there is no current row, whereas GetRow raises an error in that case.
std::int32_t TKVNRemoteCursor::GetRowID() { return position_ < 0 ? 0 : ReadEntry(nullptr); }
void TKVNRemoteCursor::GetRow(TKVNCursorRow& row) { ReadEntry(&row); }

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
        // The length comes from the server, so it is held against the bytes that really arrived
        // before any of them are copied. A length of 0 is valid and leaves the target as it was.
        if (length < 0 || length > reply.GetRemaining())
          throw EKVNException(kErrorConnectionLost, "The BLOB sent by the server is invalid");
        if (length > 0) reply.WriteToStream(target, length);
      });
}

// A BLOB travels only inside the request that carries its row.
void TKVNRemoteCursor::WriteBlob(bool, std::int32_t&, std::int32_t& size, std::int32_t,
                                 TKVNMemoryStream& source) {
  if (blob_target_ == nullptr)
    throw EKVNException(kErrorUnknownRequest,
                        "An invalid or unknown request was sent to the server");
  const auto length = static_cast<std::int32_t>(source.GetSize());
  blob_target_->WriteInt32(length);
  if (length > 0) blob_target_->WriteBuffer(source.GetMemory(), length);
  // The size is reported back to the caller, but the block argument is not touched and the
  // compression level is not used: the source bytes go out as they are.
  size = length;
}

void TKVNRemoteCursor::EvaluateRowExpr(TKVNExpr* expression, TKVNRowValues& row,
                                       TKVNValue& result) {
  TKVNRemoteExprEvaluator* evaluator = Database().Session().Evaluator();
  // Without an evaluator the expression yields null instead of an error, so rows can still be read
  // while their computed values are missing.
  if (evaluator == nullptr) {
    result.SetIsNull(true);
    return;
  }
  evaluator->EvaluateRowExpr(expression, row, result);
}

// ---- Moves

void TKVNRemoteCursor::SetActiveIndex(std::int32_t position) {
  if (position == active_index_) return;
  // The new position is not stored here. ReadState takes it from the reply, and that path also
  // rebuilds the bookmark layout and drops the range copies; setting active_index_ beforehand
  // would make it see no change and skip both.
  Request(kSetActiveIndexCode, [&](TKVNMemoryStream& request) { request.WriteInt32(position); },
          true);
  SkipRejectedRows(0);
}

bool TKVNRemoteCursor::SetToRowID(std::int32_t row_id) {
  Request(kSetToRowCode, [&](TKVNMemoryStream& request) { request.WriteInt32(row_id); }, false);
  return SkipRejectedRows(0);
}

// In a batch of 50 rows, a step from position 48 to 49 is local, and the next one asks the server.
// A local step clears both flags because it always lands on a real row. With no current row the
// request is sent straight away. The row filter is not applied here.
void TKVNRemoteCursor::NextRow() {
  if (position_ >= 0 && position_ + 1 < batch_rows_) {
    ++position_;
    bof_ = eof_ = false;
    return;
  }
  Move(kNextRowCode, true, true);
}

// Mirrors NextRow: position 0 is the batch's first row, so the step before it needs the server, as
// does a position of -1.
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

bool TKVNRemoteCursor::Refresh() {
  bool changed = false;
  Request(kRefreshCursorCode, {}, true, [&](TKVNMemoryStream& reply) {
    // The flag comes ahead of the cursor state, hence the hook that runs before ReadMoved. Servers
    // below this version do not send it, and reading it would shift the whole state by a byte; for
    // them the result stays false.
    if (ServerVersion() >= kVersionWithRefreshChanged) changed = reply.ReadBoolean();
  });
  SkipRejectedRows(0);
  return changed;
}

// The result is the server's own answer. It stays true even if the row filter then rejects the row
// and moves the cursor on, unlike SetToRowID, which returns what SkipRejectedRows reports.
bool TKVNRemoteCursor::SetToBookmark(TKVNKeyValues& bookmark) {
  bool found = false;
  Request(
      kSetToBookmarkCode, [&](TKVNMemoryStream& request) { bookmark.SaveToStream(request); },
      false, {}, [&](TKVNMemoryStream& reply) { found = reply.ReadBoolean(); });
  SkipRejectedRows(0);
  return found;
}

bool TKVNRemoteCursor::SetToSequence(std::int32_t sequence) {
  Request(kSetToSequenceCode, [&](TKVNMemoryStream& request) { request.WriteInt32(sequence); },
          false);
  return SkipRejectedRows(0);
}

bool TKVNRemoteCursor::SetToRowValues(TKVNRowValues& values) {
  Request(
      kSetToRowValuesCode,
      [&](TKVNMemoryStream& request) { values.SaveRowToStream(request, false); }, false);
  return SkipRejectedRows(0);
}

bool TKVNRemoteCursor::Search(std::int32_t code, const Fields& fields,
                              const TKVNMappedCursorColumns& columns,
                              const TKVNValues& key_values, bool ignore_case,
                              std::int32_t partial_length) {
  bool found = false;
  Request(code, fields, true, {}, [&](TKVNMemoryStream& reply) { found = reply.ReadBoolean(); });
  // If the row filter keeps the row, the server's answer stands. Suppose the server finds key 7
  // but the filter rejects that row: the cursor moves on, and the search succeeds only if the row
  // it reaches also matches key 7.
  if (SkipRejectedRows(0)) return found;
  // The row filter moved the cursor on from the row the server found.
  return CurrentRowMatches(columns, key_values, ignore_case, partial_length);
}

bool TKVNRemoteCursor::LocateRow(const TKVNMappedCursorColumns& columns,
                                 const TKVNValues& key_values, bool ignore_case,
                                 std::int32_t partial_length) {
  return Search(
      kLocateRowCode,
      [&](TKVNMemoryStream& request) {
        columns.SaveToStream(request);
        const_cast<TKVNValues&>(key_values).SaveToStream(request);
        request.WriteInt32(partial_length);
        request.WriteBoolean(ignore_case);
      },
      columns, key_values, ignore_case, partial_length);
}

// The server receives the key and the partial flag, not a length. The partial length worked out
// here serves only the comparison Search makes when the filter has moved the cursor.
bool TKVNRemoteCursor::FindKey(TKVNKeyValues& key_values, bool partial, bool ignore_case) {
  const std::int32_t partial_length = partial ? PartialKeyLength(key_values) : 0;
  std::unique_ptr<TKVNMappedCursorColumns> columns = GetActiveIndexColumns();
  // Without an active index there is no column list, so an empty one stands in, since Search takes
  // the columns by reference.
  if (!columns) columns = std::make_unique<TKVNMappedCursorColumns>();
  return Search(
      kFindKeyCode,
      [&](TKVNMemoryStream& request) {
        key_values.SaveToStream(request);
        request.WriteBoolean(partial);
        request.WriteBoolean(ignore_case);
      },
      *columns, key_values, ignore_case, partial_length);
}

// ---- Ranges and filters

TKVNKeyValues* TKVNRemoteCursor::GetRangeStartValues() {
  // The server decides through ranged_ whether a range is in force, so the local copy alone does
  // not count. The result can also be null while ranged, once a change of index has dropped the
  // copies.
  return ranged_ ? range_start_.get() : nullptr;
}

TKVNKeyValues* TKVNRemoteCursor::GetRangeEndValues() {
  return ranged_ ? range_end_.get() : nullptr;
}

// The copies are made after the request for two reasons: a request that raises leaves the former
// copies in place, and a reply that changes the active index would discard copies made earlier.
// They are complete before SkipRejectedRows can move the cursor.
void TKVNRemoteCursor::SetRange(TKVNKeyValues& start_values, TKVNKeyValues& end_values) {
  Request(
      kSetRangeCode,
      [&](TKVNMemoryStream& request) {
        start_values.SaveToStream(request);
        end_values.SaveToStream(request);
      },
      true);
  range_start_ = std::make_unique<TKVNContainedCursorKeyValues>(this);
  range_start_->Assign(start_values);
  range_end_ = std::make_unique<TKVNContainedCursorKeyValues>(this);
  range_end_->Assign(end_values);
  SkipRejectedRows(0);
}

void TKVNRemoteCursor::CancelRange() {
  Request(kCancelRangeCode, {}, true);
  range_start_.reset();
  range_end_.reset();
  SkipRejectedRows(0);
}

void TKVNRemoteCursor::SetSequenceRange(std::int32_t first, std::int32_t last) {
  Request(
      kSetSequenceRangeCode,
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(first);
        request.WriteInt32(last);
      },
      true);
  SkipRejectedRows(0);
}

void TKVNRemoteCursor::CancelSequenceRange() {
  Request(kCancelSequenceRangeCode, {}, true);
  SkipRejectedRows(0);
}

// An unknown number gives null from Find and a handle object of another kind gives null from the
// cast. Both end in the raise, which must not return, because the next line dereferences the
// pointer.
TKVNRemoteFilter& TKVNRemoteCursor::FilterOf(std::int32_t filter_id) {
  auto* filter = dynamic_cast<TKVNRemoteFilter*>(filters_.Find(filter_id));
  if (filter == nullptr) RaiseFilterError("Filter not found");
  return *filter;
}

// Two numbers are in play: the server's, kept inside the filter object, and the one filters_
// assigns, which is returned and which the other filter calls expect. The request brings back no
// state or rows, so the cached batch is unchanged.
std::int32_t TKVNRemoteCursor::CreateFilter(const std::string& text, bool case_insensitive,
                                            bool estimate_costs, bool no_partial_compare) {
  std::int32_t server_handle = 0;
  RunRemoteRequest(
      Database().Session(), kCreateFilterCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        request.WriteString(text, 0, false);
        request.WriteBoolean(case_insensitive);
        // The server expects this flag before the cost estimate, the reverse of the parameter
        // order. Both are booleans, so swapping them would go unnoticed by the compiler.
        request.WriteBoolean(no_partial_compare);
        request.WriteBoolean(estimate_costs);
      },
      [&](TKVNMemoryStream& reply) { server_handle = reply.ReadInt32(); });
  auto filter = std::make_unique<TKVNRemoteFilter>(server_handle);
  filters_.Add(filter.get(), false);
  // The unique_ptr lets go only after Add has returned, so a failing Add frees the object. From
  // here it lives in the table until DropFilter deletes it.
  return filter.release()->Handle();
}

// The number is looked up before anything is sent, so an unknown filter raises an error without a
// request.
void TKVNRemoteCursor::FilterRequest(std::int32_t code, std::int32_t filter_id) {
  const std::int32_t server_handle = FilterOf(filter_id).ServerHandle();
  Request(code, [&](TKVNMemoryStream& request) { request.WriteInt32(server_handle); }, true);
}

void TKVNRemoteCursor::DropFilter(std::int32_t filter_id) {
  FilterRequest(kDropFilterCode, filter_id);
  // The local entry goes only after the server has dropped the filter; if the request raises, the
  // number still works. FilterOf already found the entry, so this lookup cannot give null.
  TKVNHandleObject* filter = filters_.Find(filter_id);
  filters_.Remove(filter, false);
  delete filter;
  SkipRejectedRows(0);
}

void TKVNRemoteCursor::ActivateFilter(std::int32_t filter_id) {
  FilterRequest(kActivateFilterCode, filter_id);
  SkipRejectedRows(0);
}

void TKVNRemoteCursor::DeactivateFilter(std::int32_t filter_id) {
  FilterRequest(kDeactivateFilterCode, filter_id);
  SkipRejectedRows(0);
}

// ---- Changes

void TKVNRemoteCursor::LockRow(TKVNCursorRow& row) { LockRow(row, 0, 0); }

void TKVNRemoteCursor::LockRow(TKVNCursorRow& row, std::int32_t option1, std::int32_t option2) {
  Command(kLockRowCode, [&](TKVNMemoryStream& request) {
    WriteRow(request, row, false);
    // Older servers do not expect the two options, so for them the values are left out and have no
    // effect.
    if (ServerVersion() >= kVersionWithLockOptions) {
      request.WriteInt32(option1);
      request.WriteInt32(option2);
    }
  });
  // The base records the lock after the command, so a request that raises leaves no record of a
  // lock the server does not hold.
  TKVNCursor::LockRow(row);
}

void TKVNRemoteCursor::UnlockRow(TKVNCursorRow& row) {
  Command(kUnlockRowCode, [&](TKVNMemoryStream& request) { WriteRow(request, row, false); });
  TKVNCursor::UnlockRow(row);
}

void TKVNRemoteCursor::UnlockAllRows() {
  Command(kUnlockAllRowsCode);
  TKVNCursor::UnlockAllRows();
}

void TKVNRemoteCursor::InitializeRow(TKVNCursorRow& row) {
  TKVNCursor::InitializeRow(row);
  const std::int64_t version = ServerVersion();
  // The base has already prepared the row, which is all an older server allows. A newer one sends
  // a whole row that is loaded over it, and the modified flags are read only from the later
  // version that includes them.
  if (version < kVersionWithInitializedRow) return;
  RunRemoteRequest(
      Database().Session(), kInitializeRowCode, {},
      [&](TKVNMemoryStream& request) { request.WriteInt32(ServerHandle()); },
      [&](TKVNMemoryStream& reply) {
        row.LoadFromStreamEx(reply, version >= kVersionWithInitializedModified);
      });
}

void TKVNRemoteCursor::GetCurrentRow(TKVNCursorRow& row, bool refresh) {
  if (!refresh) {
    GetRow(row);
    SkipRejectedRows(0);
    return;
  }
  // The caller's row goes to the server along with the client's position. If the reply leaves no
  // current row, the caller's row keeps the values it came with.
  Request(kGetCurrentRowCode, [&](TKVNMemoryStream& request) { WriteRow(request, row, false); },
          true);
  if (HasCurrentRow()) GetRow(row);
  UpdateBOFEOF();
}

bool TKVNRemoteCursor::ChangeRow(std::int32_t code, TKVNCursorRow& row, bool with_modified,
                                 bool with_sync) {
  Request(
      code, [&](TKVNMemoryStream& request) { WriteRow(request, row, with_modified); },
      with_sync);
  // The row is read back before the filter runs, because SkipRejectedRows may move the cursor on
  // to another row. When the change leaves no current row, such as after deleting the last one,
  // the caller's row is not overwritten.
  if (HasCurrentRow()) GetRow(row);
  return SkipRejectedRows(0);
}

bool TKVNRemoteCursor::InsertRow(TKVNCursorRow& row) {
  return ChangeRow(kInsertRowCode, row, true, false);
}

bool TKVNRemoteCursor::UpdateRow(TKVNCursorRow& row) {
  return ChangeRow(kUpdateRowCode, row, true, true);
}

bool TKVNRemoteCursor::DeleteRow(TKVNCursorRow& row) {
  return ChangeRow(kDeleteRowCode, row, false, true);
}

void TKVNRemoteCursor::CancelRow(TKVNCursorRow& row) {
  // Servers below this version have no cancel request, so releasing the row's lock takes its
  // place.
  if (ServerVersion() < kVersionWithCancelRow) {
    UnlockRow(row);
    return;
  }
  Command(kCancelRowCode, [&](TKVNMemoryStream& request) { WriteRow(request, row, false); });
}

void TKVNRemoteCursor::Flush() { Command(kFlushCursorCode); }

void TKVNRemoteCursor::Empty(bool skip_checks) {
  // If the reply has no rows, ReadMoved sets position_ to -1 and both flags to true, so the old
  // batch can no longer be read.
  Request(kEmptyCursorCode, [&](TKVNMemoryStream& request) { request.WriteBoolean(skip_checks); },
          false);
  SkipRejectedRows(0);
}

// ---- Streams

void TKVNRemoteCursor::LoadFromStream(TKVNStream& source, std::int32_t size) {
  std::int64_t count = source.GetSize() - source.GetPosition();
  // The size is only an upper limit: with 100 bytes left, a size of 30 sends 30, while 500 or 0
  // sends all 100.
  if (size > 0 && size < count) count = size;
  // A length of 0 would have the server take the rest of the request for the stream.
  if (count <= 0) return;
  if (count > std::numeric_limits<std::int32_t>::max())
    throw EKVNException(1003, "An error occurred in the cursor stream (the stream is too long)");
  Request(
      kLoadFromStreamCode,
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(static_cast<std::int32_t>(count));
        // The length is already in the request, so a source that delivers fewer bytes must stop it
        // here; otherwise the server would take the fields that follow for stream data.
        if (request.CopyFrom(source, count) != count)
          throw EKVNException(1003,
                              "An error occurred in the cursor stream (the stream is cut short)");
      },
      true);
  SkipRejectedRows(0);
}

void TKVNRemoteCursor::SaveToStream(TKVNStream& target, bool with_length) {
  // The stream's length and bytes come ahead of the cursor state, so they are copied out before
  // ReadMoved runs. With with_length set, the length is written even when it is 0, so a reader of
  // the target always finds it.
  Request(kSaveToStreamCode, {}, true, [&](TKVNMemoryStream& reply) {
    const std::int32_t length = reply.ReadInt32();
    if (length < 0 || length > reply.GetRemaining())
      throw EKVNException(kErrorConnectionLost, "The cursor stream sent by the server is invalid");
    if (with_length) target.WriteInteger(length);
    if (length > 0) reply.WriteToStream(target, length);
  });
  SkipRejectedRows(0);
}

// ---- Cached updates

TKVNCachedUpdatesManager& TKVNRemoteCursor::CacheManager() {
  TKVNCachedUpdatesManager* manager = Database().Session().CachedUpdatesManager();
  if (manager == nullptr)
    throw EKVNException(kErrorCachingUpdates,
                        FormatText(kCacheErrorText, {Name(), "The session keeps no cache"}));
  return *manager;
}

TKVNCursor* TKVNRemoteCursor::StartCachedUpdates() {
  TKVNCachedUpdatesManager& manager = CacheManager();
  // A second call reuses the cache cursor but loads the cache again. The pointer returned stays
  // owned by this cursor and is valid until it is destroyed.
  if (!cache_cursor_) cache_cursor_ = manager.StartCachedUpdates(*this);
  manager.LoadCache(*this, *cache_cursor_);
  return cache_cursor_.get();
}

void TKVNRemoteCursor::ApplyCachedUpdates(bool apply_option) {
  if (!cache_cursor_) return;
  TKVNCachedUpdatesManager& manager = CacheManager();
  // The updates are gathered in a stream of their own because their length goes ahead of them in
  // the request and must fit an int32. This check comes before the buffer is emptied, so updates
  // that are too large leave the cached rows in place.
  TKVNMemoryStream updates;
  manager.SaveUpdates(*cache_cursor_, updates);
  if (updates.GetSize() > std::numeric_limits<std::int32_t>::max())
    throw EKVNException(kErrorCachingUpdates,
                        FormatText(kCacheErrorText, {Name(), "The updates are too large"}));
  // The cached rows are given up before the request, so WriteSync sends zeros for the bookmark and
  // the reply supplies the batch. If the request raises, the cursor is left without a current row.
  EmptyBuffer();
  Request(
      kApplyCachedUpdatesCode,
      [&](TKVNMemoryStream& request) {
        request.WriteBoolean(apply_option);
        request.WriteInt32(static_cast<std::int32_t>(updates.GetSize()));
        if (updates.GetSize() > 0)
          request.WriteBuffer(updates.GetMemory(), static_cast<std::int32_t>(updates.GetSize()));
      },
      true);
  // Kept until the server made them: a refused apply can be corrected and tried again.
  manager.ClearUpdates(*cache_cursor_);
  SkipRejectedRows(0);
}

// Sends nothing to the server: the pending updates are cleared locally and the cached rows
// dropped, so the next move fetches them afresh. The cache cursor itself remains and can take new
// updates.
void TKVNRemoteCursor::CancelCachedUpdates() {
  if (!cache_cursor_) return;
  CacheManager().ClearUpdates(*cache_cursor_);
  EmptyBuffer();
}

}  // namespace kvn
