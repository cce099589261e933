// The client's side of a cursor the server opened: its table columns, cursor columns, indexes
// and state as the server sent them, and its number on the server, which is freed with it. Its
// rows are read in batches: first, last, next and prior move within the cached batch and ask
// the server for the next one at its ends; a BLOB value of a row is read from the server when
// it is asked for. The other row requests (changes, filters, ranges and searches) are not
// served by this client yet: each raises the server's answer to an unknown request, 1103.
#ifndef DBENGINE_CLIENTSERVER_REMOTE_CURSOR_H
#define DBENGINE_CLIENTSERVER_REMOTE_CURSOR_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/clientserver/remote_managers.h"
#include "dbengine/foundation/cursor.h"

namespace kvn {

class TKVNMemoryStream;
class TKVNRemoteDatabaseManager;

class TKVNRemoteCursor : public TKVNCursor, public TKVNRemoteObject {
 public:
  TKVNRemoteCursor(TKVNRemoteDatabaseManager& database, std::int32_t server_handle,
                   const std::string& name, bool exclusive, bool read_only,
                   std::unique_ptr<TKVNRowLayout> table_columns);

  // CURSOR STATE: active index, filtered, filter time, ranged, row count, total row count.
  void ReadState(TKVNMemoryStream& reply);

  // The rows the server sends with each move; moves within them stay on the client.
  std::int32_t RowBatchSize = 50;

  bool GetBOF() override { return bof_; }
  bool GetEOF() override { return eof_; }

  std::int32_t GetActiveIndex() override { return active_index_; }
  bool GetRanged() override { return ranged_; }
  bool GetFiltered() override { return filtered_; }
  double GetFilterTime() override { return filter_time_; }
  std::int32_t GetRowCount() override { return row_count_; }
  std::int32_t GetTotalRowCount() override { return total_row_count_; }

  TKVNKeyValues* GetRangeStartValues() override { return nullptr; }
  TKVNKeyValues* GetRangeEndValues() override { return nullptr; }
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
  void LoadFromStream(TKVNStream& source, std::int32_t size) override;
  void SaveToStream(TKVNStream& target, bool with_length) override;
  void Empty(bool skip_checks) override;
  TKVNCursor* StartCachedUpdates() override;
  void ApplyCachedUpdates(bool apply_option) override;
  void CancelCachedUpdates() override;

 private:
  [[noreturn]] static void NotServed();
  // A move's reply: CURSOR STATE and ROW BATCH. The batch replaces the cached one unless it
  // has no row for the client (a move over either end keeps the current row).
  void ReadMoved(TKVNMemoryStream& reply, bool over_end_keeps_row);
  // SYNC: the current row's bookmark and the flags.
  void WriteSync(TKVNMemoryStream& request);
  void Move(std::int32_t code, bool with_sync, bool over_end_keeps_row);
  // The cached entry at the position: its row number, then the row read into row.
  std::int32_t ReadEntry(TKVNCursorRow* row);

  TKVNMemoryStream batch_;
  std::int32_t entry_length_ = 0;
  std::int32_t batch_rows_ = 0;
  std::int32_t position_ = -1;
  std::unique_ptr<TKVNCursorRow> scratch_;
  bool bof_ = true;
  bool eof_ = true;

  std::int32_t active_index_ = -1;
  bool filtered_ = false;
  double filter_time_ = 0;
  bool ranged_ = false;
  std::int32_t row_count_ = 0;
  std::int32_t total_row_count_ = 0;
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
