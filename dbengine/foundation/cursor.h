// The abstract cursor: the one interface through which the engine reads, navigates, locks and
// changes the rows of a table, view or result. The base keeps the columns, the indexes and the
// active index with its bookmark columns, the row locks and the row filter; the cursor row
// carries its buffer, row id, state and three storage attributes, and streams in one form.
#ifndef DBENGINE_FOUNDATION_CURSOR_H
#define DBENGINE_FOUNDATION_CURSOR_H
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "dbengine/foundation/handle_objects.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/foundation/stream.h"
#include "dbengine/foundation/value_lists.h"
namespace kvn {
class TKVNCursor;
class TKVNCursorRow;

inline constexpr std::int32_t kIndexNormal = 0;
inline constexpr std::int32_t kIndexPrimaryKey = 1;
inline constexpr std::int32_t kIndexForeignKey = 2;
inline constexpr std::int32_t kIndexUnique = 3;
inline constexpr std::int32_t kIndexText = 4;
inline constexpr std::int32_t kCaseInsensitiveBit = 1 << 20;

struct TKVNCursorIndexColumn {
  std::int32_t ColumnID = 0;  // of the table column
  std::int32_t Collation = 0;
  bool Descending = false;
};

struct TKVNCursorIndex {
  std::string Name;
  std::int32_t Type = kIndexNormal;
  bool Hidden = false;  // kept out of the index definitions a dataset publishes
  std::vector<TKVNCursorIndexColumn> Columns;
};

// A visible column, bound to its table column by object id.
struct TKVNCursorColumn {
  std::int32_t ColumnID = 0;
  std::string Name;
  std::string Description;
  bool ReadOnly = false;
};

// A selection of the cursor's columns by position (key or locate columns).
class TKVNMappedCursorColumns {
 public:
  std::vector<std::int32_t> Positions;
  // int32 count, then each position.
  void SaveToStream(TKVNMemoryStream& stream) const;
  void LoadFromStream(TKVNMemoryStream& stream, std::int32_t column_count);
};

// Final: a cursor copies each row it reads into these values with AssignRow, which is what
// their Assign does from other row values.
class TKVNCursorRowValues final : public TKVNRowValues {
 public:
  TKVNCursorRowValues(TKVNCursorRow* row, TKVNRowLayout* columns);
  void ReadBlob(std::int32_t block, TKVNMemoryStream& target, bool compressed) override;
  void WriteBlob(bool flag, std::int32_t& block, std::int32_t& size,
                 std::int32_t compression_level, TKVNMemoryStream& source) override;
  void EvaluateExpr(TKVNExpr* expression, TKVNValue& result) override;

 private:
  TKVNCursorRow* row_;
};

// The key of a row under the cursor's active index; references the row's values.
class TKVNCursorKeyValues : public TKVNKeyValues {
 public:
  TKVNCursorKeyValues(TKVNCursor* cursor, TKVNCursorRow* row) : cursor_(cursor), row_(row) {}
  std::int32_t GetColumnCollation(std::int32_t index) override;
  bool IsColumnDescending(std::int32_t index) override;
  std::int32_t GetRowID() const override;
  void SetRowID(std::int32_t) override {}

 private:
  TKVNCursor* cursor_;
  TKVNCursorRow* row_;
};
using TKVNBookmarkValues = TKVNCursorKeyValues;

// The empty base of the local and remote cursor filters.
class TKVNFilter : public TKVNHandleObject {};

// A key for the cursor's active index held in its own values: one per index column, typed
// like its table column, under the index column's collation; the row id is kept.
class TKVNContainedCursorKeyValues : public TKVNKeyValues {
 public:
  explicit TKVNContainedCursorKeyValues(TKVNCursor* cursor);
  ~TKVNContainedCursorKeyValues() override;
  // Value by value over the common positions, and the row id of another key: the values stay
  // this list's own, never the other's.
  void Assign(const TKVNValues& other) override;
  std::int32_t GetColumnCollation(std::int32_t index) override;
  bool IsColumnDescending(std::int32_t index) override;
  std::int32_t GetRowID() const override { return row_id_; }
  void SetRowID(std::int32_t row_id) override { row_id_ = row_id; }

 private:
  TKVNCursor* cursor_;
  std::int32_t row_id_ = 0;
};

// One contained value per selected column, typed like its table column.
class TKVNContainedCursorColumnValues : public TKVNValues {
 public:
  TKVNContainedCursorColumnValues(TKVNCursor* cursor, const TKVNMappedCursorColumns& columns);
};

class TKVNCursorRow {
 public:
  explicit TKVNCursorRow(TKVNCursor* cursor);
  virtual ~TKVNCursorRow() = default;
  TKVNCursorRow(const TKVNCursorRow&) = delete;
  TKVNCursorRow& operator=(const TKVNCursorRow&) = delete;

  TKVNCursor* Cursor() const { return cursor_; }
  TKVNMemoryStream& RowBuffer() { return row_buffer_; }
  TKVNCursorRowValues& RowValues() { return *row_values_; }
  TKVNCursorKeyValues& BookmarkValues() { return *bookmark_values_; }
  TKVNCursorKeyValues& KeyValues() { return *key_values_; }
  std::int32_t RowID = 0;
  std::uint8_t State = 0;
  std::int32_t Attributes[3] = {0, 0, 0};

  virtual void Assign(TKVNCursorRow& other);
  virtual void SaveToStream(TKVNMemoryStream& stream) { SaveToStreamEx(stream, false); }
  virtual void LoadFromStream(TKVNMemoryStream& stream) { LoadFromStreamEx(stream, false); }
  virtual void SaveToStreamEx(TKVNMemoryStream& stream, bool with_modified);
  virtual void LoadFromStreamEx(TKVNMemoryStream& stream, bool with_modified);
  void BuildBookmarkValues();
  void Clear() { row_values_->SetAllNull(); }

 private:
  TKVNCursor* cursor_;
  TKVNMemoryStream row_buffer_;
  std::unique_ptr<TKVNCursorRowValues> row_values_;
  std::unique_ptr<TKVNCursorKeyValues> bookmark_values_;
  std::unique_ptr<TKVNCursorKeyValues> key_values_;
};

// Binds a row as the cursor's row under test, and the previous one again on every way out.
class TKVNRowUnderTestScope {
 public:
  TKVNRowUnderTestScope(TKVNCursor* cursor, TKVNValues* row);
  ~TKVNRowUnderTestScope();
  TKVNRowUnderTestScope(const TKVNRowUnderTestScope&) = delete;
  TKVNRowUnderTestScope& operator=(const TKVNRowUnderTestScope&) = delete;

 private:
  TKVNCursor* cursor_;
  TKVNValues* saved_;
};

class TKVNCursor : public TKVNHandleObject {
 public:
  // The table columns come from the implementation, which fills them before any row is made.
  TKVNCursor(const std::string& name, bool open_option, bool read_only,
             std::unique_ptr<TKVNRowLayout> table_columns);
  ~TKVNCursor() override;

  const std::string& Name() const { return name_; }
  bool ReadOnly() const { return read_only_; }
  bool OpenOption() const { return open_option_; }
  std::int32_t ReservedCount = 1;
  TKVNRowLayout& TableColumns() { return *table_columns_; }
  std::vector<TKVNCursorColumn>& Columns() { return columns_; }
  std::vector<TKVNCursorIndex>& Indexes() { return indexes_; }
  // The active index's columns, as bookmarks use them.
  const std::vector<TKVNCursorIndexColumn>& BookmarkColumns() const { return bookmark_columns_; }
  bool NotPrimaryKey() const { return not_primary_key_; }
  TKVNRowLocks& RowLocks() { return row_locks_; }
  std::function<void(bool& accept)> RowFilter;
  TKVNCursorRow* CurrentRow = nullptr;  // supplied by the implementation
  // The row a filter of the cursor is testing, while it tests it: a correlated sub-query in
  // the condition reads the outer columns from this row, not from the current row.
  TKVNValues* RowUnderTest = nullptr;

  // The operations below without a body are the implementations' (local and remote). Those
  // that move the cursor skip the rows the row filter rejects afterwards, and those answering
  // a flag answer whether the row they arrived at was kept (SkipRejectedRows), or for the
  // searches whether the row they stand on matches.
  virtual std::int32_t GetActiveIndex() { return active_index_; }
  virtual void SetActiveIndex(std::int32_t position);
  virtual bool GetRanged() = 0;
  // The bounds of the range set on the active index; nullptr when there is none.
  virtual TKVNKeyValues* GetRangeStartValues() = 0;
  virtual TKVNKeyValues* GetRangeEndValues() = 0;
  [[noreturn]] virtual void RaiseReadOnly();
  virtual bool GetBOF() { return bof_; }
  virtual bool GetEOF() { return eof_; }
  [[noreturn]] virtual void RaiseFilterError(const std::string& text);
  virtual bool GetFiltered() = 0;
  // Seconds the last activated filter took to evaluate.
  virtual double GetFilterTime() = 0;
  virtual std::int32_t GetRowID() = 0;
  virtual bool SetToRowID(std::int32_t row_id) = 0;
  virtual bool IsRowLocked();
  virtual std::int32_t GetRowCount() = 0;
  virtual std::int32_t GetTotalRowCount() = 0;
  virtual void GetRow(TKVNCursorRow& row) = 0;
  // One row on, whatever the row filter says of it.
  virtual void NextRow() = 0;
  virtual void PriorRow() = 0;
  virtual void ReadBlob(std::int32_t attribute, std::int32_t block, bool compressed,
                        TKVNMemoryStream& target) = 0;
  virtual void WriteBlob(bool flag, std::int32_t& block, std::int32_t& size,
                         std::int32_t compression_level, TKVNMemoryStream& source) = 0;
  // Runs the expression's tree over the row and leaves the root's value in the result.
  virtual void EvaluateRowExpr(TKVNExpr* expression, TKVNRowValues& row, TKVNValue& result) = 0;
  virtual bool FirstRow() = 0;
  // NextRow / PriorRow, then rejected rows skipped forward / backward first.
  virtual bool NextAcceptedRow();
  virtual bool PriorAcceptedRow();
  virtual bool LastRow() = 0;
  // Catches up with changes made elsewhere; true when there were any.
  virtual bool Refresh() = 0;
  virtual void LockRow(TKVNCursorRow& row);
  virtual void UnlockRow(TKVNCursorRow& row);
  virtual void UnlockAllRows();
  virtual std::unique_ptr<TKVNCursorRow> CreateRow();
  virtual void InitializeRow(TKVNCursorRow& row) { row.Clear(); }
  // With refresh the row is fetched for editing (locked or checked as the protocol says).
  virtual void GetCurrentRow(TKVNCursorRow& row, bool refresh) = 0;
  virtual void InitializeRowCopy(TKVNCursorRow& row);
  // The changes answer whether the cursor stands on an accepted row afterwards.
  virtual bool InsertRow(TKVNCursorRow& row) = 0;
  virtual bool UpdateRow(TKVNCursorRow& row) = 0;
  virtual bool DeleteRow(TKVNCursorRow& row) = 0;
  // Gives up the edit of the row: its implicit lock goes, its values count as unmodified.
  virtual void CancelRow(TKVNCursorRow& row) = 0;
  virtual void Flush() = 0;
  // Answers whether the bookmark's row was found.
  virtual bool SetToBookmark(TKVNKeyValues& bookmark) = 0;
  // To the row at that sequence position in the order of the active index.
  virtual bool SetToSequence(std::int32_t sequence) = 0;
  // To the first row whose values equal all of the given ones.
  virtual bool SetToRowValues(TKVNRowValues& values) = 0;
  // To the first row whose mapped columns equal the key values (the last one compared over
  // the partial length when it is not 0); answers whether one was found.
  virtual bool LocateRow(const TKVNMappedCursorColumns& columns, const TKVNValues& key_values,
                         bool ignore_case, std::int32_t partial_length) = 0;
  virtual void GetRowKeyValues(TKVNCursorRow& row, std::int32_t count);
  // To the row whose active-index key equals the key values (the last one as a prefix with
  // partial); answers whether it was found.
  virtual bool FindKey(TKVNKeyValues& key_values, bool partial, bool ignore_case) = 0;
  virtual void SetRange(TKVNKeyValues& start_values, TKVNKeyValues& end_values) = 0;
  virtual void CancelRange() = 0;
  // Only the rows at sequence positions first to last, both included, in index order.
  virtual void SetSequenceRange(std::int32_t first, std::int32_t last) = 0;
  virtual void CancelSequenceRange() = 0;
  // Answers the new filter's id, 0 for none; the filter works once activated.
  virtual std::int32_t CreateFilter(const std::string& text, bool case_insensitive,
                                    bool estimate_costs, bool no_partial_compare) = 0;
  virtual void DropFilter(std::int32_t filter_id) = 0;
  virtual void ActivateFilter(std::int32_t filter_id) = 0;
  virtual void DeactivateFilter(std::int32_t filter_id) = 0;
  // Inserts the rows of a cursor stream of size bytes at the source's position (0: up to
  // its end).
  virtual void LoadFromStream(TKVNStream& source, std::int32_t size) = 0;
  // Writes the cursor stream of the rows in the current filter and order, with a leading
  // int32 length when asked.
  virtual void SaveToStream(TKVNStream& target, bool with_length) = 0;
  // Rejected rows skipped, forward first.
  virtual bool ResyncAcceptedRow();
  // Removes every row of the table.
  virtual void Empty(bool skip_checks) = 0;
  // Answers the cursor over the private copy of the rows that changes go to from now on;
  // this cursor keeps it.
  virtual TKVNCursor* StartCachedUpdates() = 0;
  virtual void ApplyCachedUpdates(bool apply_option) = 0;
  virtual void CancelCachedUpdates() = 0;

  void CheckReadOnly();
  // Inline, as every move and row read comes here through SkipRejectedRows.
  void UpdateBOFEOF() {
    // Read both before storing: an override may look at the other cached flag.
    const bool bof = GetBOF();
    const bool eof = GetEOF();
    bof_ = bof;
    eof_ = eof;
  }
  // The cached flags, which the dataset layer reads: set by UpdateBOFEOF, and by
  // SkipRejectedRows for the direction it walks.
  bool AtBOF() const { return bof_; }
  bool AtEOF() const { return eof_; }
  bool RowAccepted();
  // Inline up to the walk: every move and row read ends here, mostly without a filter.
  bool SkipRejectedRows(std::int32_t direction) {
    UpdateBOFEOF();
    if (!RowFilter) return true;
    return WalkToAcceptedRow(direction);
  }
  // SkipRejectedRows for a caller that has at hand what GetBOF and GetEOF answer now: without
  // a row filter, setting the flags is all it does.
  bool SkipRejectedRowsAt(bool bof, bool eof, std::int32_t direction) {
    if (RowFilter) return SkipRejectedRows(direction);
    bof_ = bof;
    eof_ = eof;
    return true;
  }
  bool CurrentRowMatches(const TKVNMappedCursorColumns& columns, const TKVNValues& key_values,
                         bool ignore_case, std::int32_t partial_length);
  // The same, the current row read into the row given (one of the cursor's own).
  bool CurrentRowMatches(const TKVNMappedCursorColumns& columns, const TKVNValues& key_values,
                         bool ignore_case, std::int32_t partial_length, TKVNCursorRow& row);
  std::int32_t PartialKeyLength(const TKVNValues& key_values);
  void BuildColumns();
  const std::string& GetActiveIndexName() const { return active_index_name_; }
  void SetActiveIndexName(const std::string& name);
  std::unique_ptr<TKVNMappedCursorColumns> MapColumnNames(const std::string& text);
  std::unique_ptr<TKVNMappedCursorColumns> GetActiveIndexColumns();
  // The first index, not a text index, that leads with the columns; nullptr when none.
  TKVNCursorIndex* FindIndexForColumns(const TKVNMappedCursorColumns& columns,
                                       bool case_insensitive);
  // The table column position of a cursor column.
  std::int32_t TableColumnOf(const TKVNCursorColumn& column);

 private:
  // SkipRejectedRows' walk, for a cursor with a row filter and rows.
  bool WalkToAcceptedRow(std::int32_t direction);

  std::string name_;
  bool read_only_;
  bool open_option_;
  bool bof_ = false;
  bool eof_ = false;
  std::int32_t active_index_ = -1;
  std::string active_index_name_;
  std::unique_ptr<TKVNRowLayout> table_columns_;
  std::vector<TKVNCursorColumn> columns_;
  std::vector<TKVNCursorIndexColumn> bookmark_columns_;
  bool not_primary_key_ = false;
  std::vector<TKVNCursorIndex> indexes_;
  TKVNRowLocks row_locks_;
};

}  // namespace kvn
#endif  // DBENGINE_FOUNDATION_CURSOR_H
