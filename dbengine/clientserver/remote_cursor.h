// The client's side of a cursor the server opened: its table columns, cursor columns, indexes
// and state as the server sent them, and its number on the server, which is freed with it. Its
// rows are read in batches: next and prior move within the cached batch and ask the server
// only at its ends; every other move, search, change, filter and range is one request that
// tells the server where the client stands (the row last read and the flags) and answers the
// cursor's state and a new batch. A BLOB value of a row is read from the server when it is
// asked for, and a changed one travels with the row that changed it. Computed columns are
// computed here, over the row values the client holds.
#ifndef DBENGINE_CLIENTSERVER_REMOTE_CURSOR_H
#define DBENGINE_CLIENTSERVER_REMOTE_CURSOR_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/clientserver/remote_managers.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/handle_objects.h"

namespace kvn {

class TKVNCachedUpdatesManager;
class TKVNContainedCursorKeyValues;
class TKVNMemoryStream;
class TKVNRemoteCursor;
class TKVNRemoteDatabaseManager;

// A row whose saved forms (plain and with the modified flags) also carry its changed BLOB
// values: after the row, an int32 count, then per loaded and modified BLOB value in column
// order its column number, an int32 length and that many bytes. So a changed BLOB reaches the
// server inside the change, lock or delete request that carries its row.
class TKVNRemoteCursorRow : public TKVNCursorRow {
 public:
  explicit TKVNRemoteCursorRow(TKVNRemoteCursor* cursor);
  void SaveToStreamEx(TKVNMemoryStream& stream, bool with_modified) override;

 private:
  TKVNRemoteCursor* cursor_;
};

// A filter created on the server: the server's number of it. The cursor's callers know it by
// its own number in the cursor's filter table.
class TKVNRemoteFilter : public TKVNHandleObject {
 public:
  explicit TKVNRemoteFilter(std::int32_t server_handle) : server_handle_(server_handle) {}
  std::int32_t ServerHandle() const { return server_handle_; }

 private:
  std::int32_t server_handle_;
};

class TKVNRemoteCursor : public TKVNCursor, public TKVNRemoteObject {
 public:
  TKVNRemoteCursor(TKVNRemoteDatabaseManager& database, std::int32_t server_handle,
                   const std::string& name, bool exclusive, bool read_only,
                   std::unique_ptr<TKVNRowLayout> table_columns);
  ~TKVNRemoteCursor() override;

  // CURSOR STATE: active index, filtered, filter time, ranged, row count, total row count. A
  // new active index is made active here too, so that bookmarks follow its columns.
  void ReadState(TKVNMemoryStream& reply);

  // The rows the server sends with each move; moves within them stay on the client.
  std::int32_t RowBatchSize = 50;

  bool GetBOF() override { return bof_; }
  bool GetEOF() override { return eof_; }

  std::int32_t GetActiveIndex() override { return active_index_; }
  void SetActiveIndex(std::int32_t position) override;
  bool GetRanged() override { return ranged_; }
  bool GetFiltered() override { return filtered_; }
  double GetFilterTime() override { return filter_time_; }
  std::int32_t GetRowCount() override { return row_count_; }
  std::int32_t GetTotalRowCount() override { return total_row_count_; }

  TKVNKeyValues* GetRangeStartValues() override;
  TKVNKeyValues* GetRangeEndValues() override;
  std::int32_t GetRowID() override;
  bool SetToRowID(std::int32_t row_id) override;
  void GetRow(TKVNCursorRow& row) override;
  void NextRow() override;
  void PriorRow() override;
  void ReadBlob(std::int32_t attribute, std::int32_t block, bool compressed,
                TKVNMemoryStream& target) override;
  void WriteBlob(bool flag, std::int32_t& block, std::int32_t& size,
                 std::int32_t compression_level, TKVNMemoryStream& source) override;
  void EvaluateRowExpr(TKVNExpr* expression, TKVNRowValues& row, TKVNValue& result) override;
  bool FirstRow() override;
  bool LastRow() override;
  bool Refresh() override;
  // The lock and the options travel to the server; the base records the lock.
  void LockRow(TKVNCursorRow& row) override;
  void LockRow(TKVNCursorRow& row, std::int32_t option1, std::int32_t option2);
  void UnlockRow(TKVNCursorRow& row) override;
  void UnlockAllRows() override;
  std::unique_ptr<TKVNCursorRow> CreateRow() override;
  void InitializeRow(TKVNCursorRow& row) override;
  void GetCurrentRow(TKVNCursorRow& row, bool refresh) override;
  bool InsertRow(TKVNCursorRow& row) override;
  bool UpdateRow(TKVNCursorRow& row) override;
  bool DeleteRow(TKVNCursorRow& row) override;
  void CancelRow(TKVNCursorRow& row) override;
  void Flush() override;
  bool SetToBookmark(TKVNKeyValues& bookmark) override;
  bool SetToSequence(std::int32_t sequence) override;
  bool SetToRowValues(TKVNRowValues& values) override;
  bool LocateRow(const TKVNMappedCursorColumns& columns, const TKVNValues& key_values,
                 bool ignore_case, std::int32_t partial_length) override;
  bool FindKey(TKVNKeyValues& key_values, bool partial, bool ignore_case) override;
  void SetRange(TKVNKeyValues& start_values, TKVNKeyValues& end_values) override;
  void CancelRange() override;
  void SetSequenceRange(std::int32_t first, std::int32_t last) override;
  void CancelSequenceRange() override;
  std::int32_t CreateFilter(const std::string& text, bool case_insensitive, bool estimate_costs,
                            bool no_partial_compare) override;
  void DropFilter(std::int32_t filter_id) override;
  void ActivateFilter(std::int32_t filter_id) override;
  void DeactivateFilter(std::int32_t filter_id) override;
  // The bytes from the source's position to its end, or size bytes when size is not 0.
  void LoadFromStream(TKVNStream& source, std::int32_t size) override;
  void SaveToStream(TKVNStream& target, bool with_length) override;
  void Empty(bool skip_checks) override;
  TKVNCursor* StartCachedUpdates() override;
  void ApplyCachedUpdates(bool apply_option) override;
  void CancelCachedUpdates() override;

 private:
  friend class TKVNRemoteCursorRow;
  using Fields = std::function<void(TKVNMemoryStream&)>;

  // A move's reply: CURSOR STATE and ROW BATCH. The batch replaces the cached one unless it
  // has no row for the client (a move over either end keeps the current row).
  void ReadMoved(TKVNMemoryStream& reply, bool over_end_keeps_row);
  // SYNC: the current row's bookmark and the flags.
  void WriteSync(TKVNMemoryStream& request);
  void Move(std::int32_t code, bool with_sync, bool over_end_keeps_row);
  // One request that moves the cursor: the handle, the fields, SYNC when asked, the batch
  // size; the reply's state and batch (after what before reads), then what after reads.
  void Request(std::int32_t code, const Fields& fields, bool with_sync,
               const Fields& before = {}, const Fields& after = {},
               bool over_end_keeps_row = false);
  // A request answered with nothing: the handle, then the fields.
  void Command(std::int32_t code, const Fields& fields = {});
  // The row written as a request field, its changed BLOB values through WriteBlob.
  void WriteRow(TKVNMemoryStream& request, TKVNCursorRow& row, bool with_modified);
  // A request that answers state, batch and found; then whether the row reached is kept,
  // and if the filter moved the cursor on, whether that row still matches.
  bool Search(std::int32_t code, const Fields& fields, const TKVNMappedCursorColumns& columns,
              const TKVNValues& key_values, bool ignore_case, std::int32_t partial_length);
  // Raises the filter error "Filter not found" for a number not in the table.
  TKVNRemoteFilter& FilterOf(std::int32_t filter_id);
  void FilterRequest(std::int32_t code, std::int32_t filter_id);
  // Insert, update or delete: the reply's row read back into the row.
  bool ChangeRow(std::int32_t code, TKVNCursorRow& row, bool with_modified, bool with_sync);
  // The count of the row's loaded and modified BLOB values, then each one's column number
  // and data.
  void WriteBlobAppendix(TKVNMemoryStream& stream, TKVNRowValues& values);
  TKVNCachedUpdatesManager& CacheManager();
  std::int64_t ServerVersion() const;
  void EmptyBuffer();
  bool HasCurrentRow() const { return position_ >= 0; }
  // The cached entry at the position: its row number, then the row read into row.
  std::int32_t ReadEntry(TKVNCursorRow* row);

  TKVNMemoryStream batch_;
  std::int32_t entry_length_ = 0;
  std::int32_t batch_rows_ = 0;
  std::int32_t position_ = -1;
  std::unique_ptr<TKVNCursorRow> scratch_;
  std::unique_ptr<TKVNCursorRow> current_row_;
  bool bof_ = true;
  bool eof_ = true;

  std::int32_t active_index_ = -1;
  bool filtered_ = false;
  double filter_time_ = 0;
  bool ranged_ = false;
  std::int32_t row_count_ = 0;
  std::int32_t total_row_count_ = 0;

  // Where WriteBlob appends, while a row is written into a request.
  TKVNMemoryStream* blob_target_ = nullptr;
  TKVNHandleObjects filters_{256, false};
  std::unique_ptr<TKVNContainedCursorKeyValues> range_start_;
  std::unique_ptr<TKVNContainedCursorKeyValues> range_end_;
  std::unique_ptr<TKVNCursor> cache_cursor_;
};

// The rest of a cursor block or an open-table reply after the handle, name and flags: table
// columns, cursor columns (after an open table only from a server that sends them, else
// built here), indexes and state. The cursor enters the database's cursor table.
TKVNCursor* ReadRemoteCursor(TKVNRemoteDatabaseManager& database, TKVNMemoryStream& reply,
                             std::int32_t handle, const std::string& name, bool read_only,
                             bool exclusive, bool after_open_table);

// The server's side of the same forms.
void WriteCursorColumns(TKVNMemoryStream& reply, TKVNCursor& cursor);
void WriteCursorIndexes(TKVNMemoryStream& reply, TKVNCursor& cursor);
void WriteCursorState(TKVNMemoryStream& reply, TKVNCursor& cursor);

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_REMOTE_CURSOR_H
