// The local cursor: an open view onto the rows of one table through its table manager, in
// physical order or (indexed) in the order of an active index, restricted by the filters and
// the cursor bitmap, kept in step with changes made elsewhere, and the road by which rows are
// locked, inserted, updated and deleted.
//
// Every operation that reads takes the table's read lock (3) for its duration and gives it back
// on every way out. When a block read finds that another process changed the table's files,
// the cursor catches up with the table (filters evaluated again) and repeats its move; callers
// never see that retry.
#ifndef DBENGINE_QUERY_LOCAL_LOCAL_CURSOR_H
#define DBENGINE_QUERY_LOCAL_LOCAL_CURSOR_H

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/query/local/filters.h"
#include "dbengine/query/prepared_expr.h"
#include "dbengine/query/statement_operations.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/rows_file.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

class TKVNLocalCursor;
class TKVNLocalExprEvaluator;
class TKVNPreparedExpr;
class TKVNQueryResultTableManager;
class TKVNTableManager;

// The cursor stands behind at most this many views.
inline constexpr std::int32_t kMaxViewNesting = 6;
inline constexpr std::int32_t kErrorCursorConstrained = 1009;
inline constexpr std::int32_t kErrorLocate = 1002;
inline constexpr std::int32_t kErrorView = 902;

// Physical order; while the cursor is filtered only rows of its bitmap are acceptable.
class TKVNCursorRowsetNavigator : public TKVNRowsetNavigator {
 public:
  TKVNCursorRowsetNavigator(TKVNLocalCursor* cursor, TKVNRowsetManager* rows)
      : TKVNRowsetNavigator(rows), cursor_(cursor) {}
  bool RowAcceptable(std::int32_t row_number, std::int32_t direction, bool& stop) override;

 protected:
  // While filtered, the next member of the cursor's bitmap: a selective filter then costs
  // the rows it accepts, not the rows of the table.
  std::int32_t NextCandidate(std::int32_t from, std::int32_t direction,
                             std::int32_t count) override;

 private:
  TKVNLocalCursor* cursor_;  // not owned
};

// Index order, bounded by the cursor's range and, while locating, by the locate key.
class TKVNCursorIndexNavigator final : public TKVNIndexNavigator {
 public:
  TKVNCursorIndexNavigator(TKVNLocalCursor* cursor, TKVNIndexManager* file, std::int32_t index)
      : TKVNIndexNavigator(file, index), cursor_(cursor) {}
  bool RowAcceptable(std::int32_t row_number, std::int32_t direction, bool& stop) override;
  bool HasRange() override;
  TKVNKeyValues* GetRangeStart() override;
  TKVNKeyValues* GetRangeEnd() override;
  int CompareWithRange(TKVNKeyValues& key) override;
  bool HasKeyFilter() override;
  int CompareWithKeyFilter(TKVNKeyValues& key) override;

 private:
  TKVNLocalCursor* cursor_;  // not owned
};

// What a cursor needs of the query executor whose live result it is. The executor links
// itself with TKVNLocalCursor::SetQueryManager and is told when the cursor lets go of it.
class TKVNLiveQuery {
 public:
  virtual ~TKVNLiveQuery() = default;
  // Whether a table of the query other than the cursor's own changed since the result was
  // made.
  virtual bool OtherTableChanged() = 0;
  // Whether the select list is computed per row; MapRow then fills the cursor row from the
  // base row the cursor read.
  virtual bool ComputesRows() = 0;
  virtual void MapRow(TKVNCursorRow& row) = 0;
  // The cursor closed or went to another executor.
  virtual void CursorDetached(TKVNLocalCursor& cursor) = 0;
};

// Stands for a view manager that recorded itself on the cursor (released on close).
class TKVNReferencedView {
 public:
  virtual ~TKVNReferencedView() = default;
  virtual std::string ViewName() const = 0;
  virtual void ReleaseView() {}
  // The executor of the view's query, when it computes the view's columns per row.
  virtual TKVNLiveQuery* ViewQuery() { return nullptr; }
};

// A column that a live query adds to its cursor's table columns for a select item that is not
// a plain column reference. It takes no place in the row buffer: its value is worked out from
// the row whenever the row is read, through the expression it owns (a compiled copy of the
// item's expression, so that it outlives the query that made it). Its first reads run through
// the evaluator; from TKVNPreparedExpr::kPrepareItemsAtRow reads on, an expression that the
// prepared form runs natively runs through a prepared form of the column's own copy, made once
// over the session's evaluator for the column's life.
class TKVNComputedCursorColumn : public TKVNColumnLayout, private TKVNPreparedExpr::RowContext {
 public:
  struct Attributes {
    std::int32_t DataType = 0;
    std::int32_t SubType = 0;
    std::int32_t Length = 0;
    std::int32_t Scale = 0;
    std::int32_t Collation = 0;
  };
  // generated: the item reads no column of the row. table: the cursor's, whose rows the
  // column is worked out over.
  TKVNComputedCursorColumn(std::int32_t id, std::string name, const Attributes& attributes,
                           bool generated, std::shared_ptr<TKVNExpr> expression,
                           TKVNTableManager& table);
  ~TKVNComputedCursorColumn() override;

  std::int32_t ObjectID() const override { return id_; }
  bool Hidden() const override { return false; }
  bool ReadOnly() const override { return true; }
  const std::string& Name() const override { return name_; }
  const std::string& Description() const override { return description_; }
  std::int32_t Offset() const override { return 0; }
  std::int32_t DataType() const override { return attributes_.DataType; }
  std::int32_t SubType() const override { return attributes_.SubType; }
  std::int32_t Length() const override { return attributes_.Length; }
  std::int32_t DataSize() const override { return 0; }
  std::int32_t Scale() const override { return attributes_.Scale; }
  std::int32_t Collation() const override { return attributes_.Collation; }
  bool Computed() const override { return true; }
  // Every row value shares the one compiled expression, which lives as long as the last of
  // them.
  std::shared_ptr<TKVNExpr> CreateComputedRowValueExpr() const override { return expression_; }
  const TKVNExpr* Expression() const { return expression_.get(); }
  const std::vector<std::int32_t>& Dependents() const override { return dependents_; }
  std::int32_t BlobCompressionLevel() const override { return 0; }
  bool Generated() const { return generated_; }
  // The value over the row (a row of the table's columns and this cursor's), into result, as
  // the table evaluates an expression over a row.
  void Evaluate(TKVNRowValues& row, TKVNValue& result);
  // A row value of the column reaches Evaluate straight, not through its cursor.
  bool EvaluateOver(TKVNRowValues& row, TKVNContainedRowExprValue& result) override;
  // Whether reads run through the prepared form.
  bool Prepared() const { return prepared_ != nullptr; }

 private:
  // The prepared form made, unless the expression can't be prepared or would run no native
  // step.
  void Prepare();
  // The row as the current row of the table's context, as the table evaluates over a row, for
  // the nodes of a prepared run that go to the evaluator and the errors it raises.
  void Enter(TKVNRowValues& row, void* space) override;
  void Leave(void* space) override;

  std::int32_t id_;
  std::string name_;
  std::string description_;
  Attributes attributes_;
  bool generated_;
  std::shared_ptr<TKVNExpr> expression_;
  TKVNTableManager& table_;
  std::vector<std::int32_t> dependents_;  // none: nothing is computed from this column
  std::int32_t reads_ = 0;                // counted up to kPrepareItemsAtRow
  TKVNLocalExprEvaluator* evaluator_ = nullptr;  // the prepared form's
  // Over expression_'s tree, which the column keeps for as long.
  std::unique_ptr<TKVNPreparedExpr> prepared_;
};

// A cursor row whose stream form also carries BLOB data: after what the base row reads, an
// int32 count, then per value an int32 column number, an int32 byte length and that many
// bytes, which replace the column's BLOB data. Used for row transfers.
class TKVNLocalCursorRow : public TKVNCursorRow {
 public:
  explicit TKVNLocalCursorRow(TKVNCursor* cursor) : TKVNCursorRow(cursor) {}
  // Also the reader of the plain stream form, which reads through it.
  void LoadFromStreamEx(TKVNMemoryStream& stream, bool with_modified) override;
};

// The BLOB list of a row transfer read into the values; every count, column and length is
// checked against the row and what remains of the stream, else 1003 is raised.
void LoadTransferBlobs(TKVNMemoryStream& stream, TKVNRowValues& values);

class TKVNLocalCursor : public TKVNCursor, public TKVNFilterCursor {
 public:
  // Without table_columns the cursor starts with no columns: a live query's result cursor
  // builds them from its select list, and would only throw the table's away.
  TKVNLocalCursor(TKVNTableManager& table, TKVNLocalExprEvaluator& evaluator,
                  const std::string& name, bool open_option, bool read_only,
                  bool table_columns = true);
  ~TKVNLocalCursor() override;

  TKVNTableManager& Table() { return table_; }
  TKVNCursorFilters& Filters() { return *filters_; }
  TKVNCursorRowsetNavigator& PhysicalNavigator() { return *physical_; }
  bool Indexed() const { return indexed_; }
  bool Constrained = false;
  // The session's protocol: optimistic checks versions at the change, pessimistic locks the
  // row when it is fetched for editing.
  bool OptimisticLocking() const;

  // TKVNFilterCursor.
  TKVNTableManager& FilterTable() override { return table_; }
  TKVNLocalExprEvaluator& FilterEvaluator() override { return evaluator_; }
  std::string FilterTableName() override;
  // Filter text is parsed and bound with the SQL services of the table's configuration.
  TKVNExprParser* FilterParser() override;
  TKVNExprValidater* FilterValidator() override;
  void RaiseFilterError(const std::string& text) override { TKVNCursor::RaiseFilterError(text); }

  // TKVNCursor.
  bool GetRanged() override { return false; }
  TKVNKeyValues* GetRangeStartValues() override { return nullptr; }
  TKVNKeyValues* GetRangeEndValues() override { return nullptr; }
  bool GetBOF() override { return physical_->IsBOF(); }
  bool GetEOF() override { return physical_->IsEOF(); }
  bool GetFiltered() override { return filters_->Filtered(); }
  double GetFilterTime() override { return filter_time_; }
  std::int32_t GetRowID() override { return physical_->GetCurrentRow(); }
  bool SetToRowID(std::int32_t row_id) override;
  // Inline: a scan's driver asks at every step, for its progress.
  std::int32_t GetRowCount() override {
    return GetFiltered() ? filters_->FilteredRowCount() : table_.GetRowCount();
  }
  std::int32_t GetTotalRowCount() override;
  void GetRow(TKVNCursorRow& row) override;
  std::unique_ptr<TKVNCursorRow> CreateRow() override;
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
  void LockRow(TKVNCursorRow& row) override;
  void UnlockRow(TKVNCursorRow& row) override;
  void UnlockAllRows() override;
  void InitializeRow(TKVNCursorRow& row) override;
  void GetCurrentRow(TKVNCursorRow& row, bool refresh) override;
  // GetCurrentRow(row, false) for a caller that moved the cursor just now inside a read scope
  // it still holds: the move caught the cursor up with its table under that lock, so the
  // check for a change since is left out where it could only find none.
  void ReadRowAfterMove(TKVNCursorRow& row);
  // A scan's forward step for a cursor of this class itself: NextRow, then the row it comes
  // to read into row under the same read scope, deleted rows passed over; at the end of file
  // row is cleared, with no row number and state. The caller has made sure that the cursor is
  // no subclass's, whose moves and reads may differ. False, having done nothing, for a live
  // result that reads other tables: its reads ask the query about them.
  bool StepAndReadRow(TKVNCursorRow& row);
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
  // The query executor's filters (a WHERE condition of this cursor's table, or a join
  // condition evaluated against the current rows of the tables before it): made on the
  // condition's own tree, or on a copy of it with owns_tree. With a table reference, the
  // column references bound to other FROM entries become outer references, which read those
  // entries' current rows. The filter joins the top level's query filters, inactive.
  TKVNQueryFilter* CreateQueryFilter(TKVNEvaluatorContext* context, TKVNExprToken* condition,
                                     bool case_insensitive, bool no_partial_compare,
                                     bool estimate_costs, bool owns_tree,
                                     const TKVNExprToken* table_reference, bool order_by_level);
  // Evaluating again a filter that is already active takes the outer rows as they are now.
  void ActivateQueryFilter(std::int32_t filter_id);
  // The same for a join's next outer row, where FirstRow follows at once: the cursor is not
  // brought back to its last row in between, so it must not be read before FirstRow.
  void ActivateQueryFilterForFirstRow(std::int32_t filter_id);
  // For a query filter that the above would serve by a look-up, no other filter active:
  // whether its condition holds for some row now, the cursor and its rows left as they were.
  // Nullopt, with nothing changed, where the look-up is not of that kind.
  std::optional<bool> QueryFilterFindsRow(std::int32_t filter_id);
  // Makes the filter effective behind the query filters made after it, without working out its
  // rows now: they are worked out, on the rows the filters before it leave, each time one of
  // those is activated. The cursor must not be read before that.
  void DeferQueryFilter(std::int32_t filter_id);
  void DropQueryFilter(std::int32_t filter_id);
  // Cursor streams belong to the stream layer.
  void LoadFromStream(TKVNStream& source, std::int32_t size) override;
  void SaveToStream(TKVNStream& target, bool with_length) override;
  void Empty(bool skip_checks) override;
  // Cached updates go through the session's cursor cache; a session without one refuses
  // them (1307).
  TKVNCursor* StartCachedUpdates() override;
  void ApplyCachedUpdates(bool apply_option) override;
  void CancelCachedUpdates() override;
  TKVNCursor* CacheCursor() const { return cache_cursor_.get(); }
  // Cached updates another cursor logged, read from the next size bytes of the stream (int32
  // length and change record each, as the cursor cache saves them) and loaded into this
  // cursor's table all or none, a missing row skipped with apply_option; needs no cursor
  // cache. A size past the stream fails (1003), a record that does not read as a change
  // (1305), a table without a primary key (1307); each changes nothing.
  void ApplyUpdatesFromStream(TKVNMemoryStream& stream, std::int32_t size, bool apply_option);

  // The local operations.
  virtual bool IsRowInFilters(TKVNRowValues& row) { return filters_->RowMatches(row); }
  bool IsRowInBitmap(std::int32_t row_number) {
    return filters_->RowInBitmap(row_number);
  }
  // The nearest row after `from` in the direction that IsRowInBitmap can accept: count + 1
  // or 0 when there is none.
  std::int32_t NextRowInBitmap(std::int32_t from, std::int32_t direction, std::int32_t count);
  // The table's change number moved since the cursor last looked (its update counter alone
  // comes back after a rollback, with other rows); for a live query result
  // also another table of the query. Inline: every move and row read asks, mostly to find
  // nothing changed.
  bool CheckTableChanged() {
    if (table_.ChangeNumber() != change_number_) return true;
    // Computed columns need no catching up: their values are worked out from the row at each
    // read, and the filters never read them.
    return query_ != nullptr && other_tables_ && query_->OtherTableChanged();
  }
  // For a live result computed per row: the executor's and the views' row mappings, then the
  // computed columns evaluated over the row (an evaluation error is raised). Not virtual:
  // every cursor class computes a row alike, and each row read calls it.
  void ComputeRowValues(TKVNCursorRow& row);
  // Back onto the current row (or the nearest acceptable one) after the table changed.
  virtual void Resynchronise();
  // Answers whether the table changed on disk while the row was read (retry set then).
  virtual bool GotoRowNumberFiltered(std::int32_t row_number, bool& retry);
  // With force, or when the table's change number moved: the filters are evaluated again.
  // Inline up to the check, which mostly finds nothing to do.
  bool SyncWithTable(bool force) {
    if (filters_->FixedBitmap()) return false;
    if (!force && !CheckTableChanged()) return false;
    CatchUpWithTable();
    return true;
  }
  void RefreshFilters() { filters_->Refresh(); }
  void RebuildBitmap() { filters_->Rebuild(); }
  // The working key of the index filled from the row's values.
  TKVNContainedIndexKeyValues& BuildKeyFromRow(TKVNRowValues& values, std::int32_t index);
  void PushLevel() { filters_->PushLevel(GetActiveIndex()); }
  // The cursor counts as a user of its table until it closes: a live query result, which may
  // outlive the executor that opened the table for it, keeps the table's files open.
  void HoldTableOpen();
  // The columns appended to the table columns, and the cursor's own rows made anew over them.
  // Only for a cursor just opened, before any other row of it is made.
  void AddComputedColumns(std::vector<std::unique_ptr<TKVNComputedCursorColumn>> columns);
  void AddReferencedView(TKVNReferencedView* view);
  // The executor whose live result this cursor is (none: nullptr); an executor it was linked
  // to before is told that the cursor left it. Without other_tables the query reads no table
  // but the cursor's own, and the change checks do not ask it about others; the executor sets
  // the mark again when it comes to read another.
  void SetQueryManager(TKVNLiveQuery* query, bool other_tables = true);
  TKVNLiveQuery* QueryManager() const { return query_; }
  // The DML executors keep the cursor's rows fixed around a statement.
  void SetFixedBitmapMode(bool value) { filters_->SetFixedBitmap(value); }
  // A table-level transaction around many changes: flushed on the way, then committed or
  // rolled back.
  void BeginBulkChange();
  void FlushBulkChange();
  void CommitBulkChange();
  void RollbackBulkChange();
  // Runs change inside a bulk change: committed when it returns, rolled back when it throws
  // (the change's own failure is the one that leaves here).
  void RunBulkChange(const std::function<void()>& change);
  // The next size bytes of logged updates loaded into the table in one bulk change, then the
  // cursor brought up to date with it.
  void ApplyLoggedUpdates(TKVNStream& source, std::int64_t size, bool ignore_missing_rows);
  // The row the server's request handlers transfer rows through; made on the first request.
  TKVNLocalCursorRow& AllocateTransferRow();
  // For a cursor in physical order with an active index: to the bookmark's key on that index,
  // then one key on when next_key or one back when prior_key is set; answers whether the
  // bookmark's key itself was found.
  bool GotoBookmarkValues(TKVNKeyValues& bookmark, bool next_key, bool prior_key);
  std::int32_t ReferencedViewCount() const { return view_count_; }
  [[noreturn]] virtual void RaiseViewNestingError(const std::string& view_name);
  [[noreturn]] virtual void RaiseConstrainedRowError();
  [[noreturn]] virtual void RaiseLocateError(const std::string& text);
  [[noreturn]] virtual void RaiseStreamError(const std::string& text);
  // Delimited or tagged text, as IMPORT and EXPORT TABLE give the options (settings.FileName
  // names the file in errors). progress is given the percentage done and answers whether to
  // go on; both answer false when it stopped them. A failed import leaves the table as it
  // was; a stopped one keeps the rows read so far.
  using TransferProgress = std::function<bool(std::int32_t percent)>;
  bool ParseImport(TKVNStream& source, const TKVNTransferSettings& settings,
                   const TransferProgress& progress = {});
  bool WriteExport(TKVNStream& target, const TKVNTransferSettings& settings,
                   const TransferProgress& progress = {});
  // The rows of a bulk change that puts the cursor back in step at its end, as an import
  // does: each made straight in the table's row buffer, initial values given, and inserted
  // without the cursor moving onto it.
  TKVNRowsetRowValues& InitializeBulkRow();
  void InsertBulkRow(TKVNRowsetRowValues& values);
  // 904 and 905 with the table's kind and name.
  [[noreturn]] void RaiseImportError(const std::string& file_name, const std::string& message,
                                     std::int32_t column, std::int32_t line);
  [[noreturn]] void RaiseExportError(const std::string& file_name, const std::string& message);
  // The mapped columns: the named cursor columns in order, or every visible column.
  void SetMappedColumns(const std::string& names);
  TKVNMappedCursorColumns& MappedColumns() { return mapped_columns_; }
  virtual void Close();

  // Locating mode: the cursor's index navigator accepts only keys equal to the locate key.
  bool Locating() const { return locating_; }
  std::int32_t LocatePartialLength() const { return locate_partial_length_; }
  bool LocateIgnoreCase() const { return locate_ignore_case_; }
  TKVNContainedIndexKeyValues* LocateKey() { return locate_key_.get(); }
  TKVNCursorIndexNavigator& IndexNavigatorOf(std::int32_t index);

  // The table's read lock for one operation, with the files re-read when another process
  // changed them; the lock is put off while the cached blocks serve the operation (see
  // TKVNTableManager::RefreshOrDeferRead). Scopes nest: a caller that moves the cursor and
  // reads the row it reached holds one around both, so that the table is locked and checked
  // once for the pair.
  class ReadScope {
   public:
    // A scope within another of the same cursor only counts itself: every row step opens
    // one inside the caller's, and that needs no call.
    explicit ReadScope(TKVNLocalCursor& cursor) : cursor_(cursor) {
      if (cursor_.read_depth_++ == 0) Enter(cursor_);
    }
    ~ReadScope() {
      if (--cursor_.read_depth_ == 0) Leave(cursor_);
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

    // The outermost scope's lock taken and the files checked; the lock given back.
    static void Enter(TKVNLocalCursor& cursor);
    static void Leave(TKVNLocalCursor& cursor);

   private:
    TKVNLocalCursor& cursor_;
  };
  // ReadScope for a scan's row step, without the calls that would do nothing there: a read
  // put off does nothing more at its start (TKVNTableManager::RefreshOrDeferRead), and the
  // end of a read inside a span of reads keeps the lock and changes nothing (Unlock(3)). A
  // scan of a query's fill within the span of its sources so makes neither call at its steps.
  class StepReadScope {
   public:
    explicit StepReadScope(TKVNLocalCursor& cursor) : cursor_(cursor) {
      if (cursor_.read_depth_++ == 0 && !cursor_.table_.ReadDeferred()) ReadScope::Enter(cursor_);
    }
    ~StepReadScope() {
      if (--cursor_.read_depth_ == 0 && !cursor_.table_.InReadSpan()) ReadScope::Leave(cursor_);
    }
    StepReadScope(const StepReadScope&) = delete;
    StepReadScope& operator=(const StepReadScope&) = delete;

   private:
    TKVNLocalCursor& cursor_;
  };

 protected:
  // The files re-read when another process changed them, without keeping the read lock: row
  // changes run outside it, since the table takes its write lock while it writes.
  void CatchUp();
  // One physical move repeated until no read met a change of the table on disk. The move is
  // called directly, not through a std::function: every row step goes through here.
  template <typename Move>
  void RetryMove(Move&& move);
  void CheckConstrainedRow(TKVNRowValues& values);
  // The implicit lock of a pessimistic fetch, unless the cursor holds the row explicitly.
  void ReleaseImplicitLock(std::int32_t row_id);
  // An operation that came in from outside with its request code: a failure is logged
  // through the session with that code and raised again unchanged. An operation run inside
  // another leaves the logging to the outer one, so that one failure makes one event.
  template <typename Work>
  auto Logged(std::int32_t code, Work&& work) -> decltype(work());
  void LogFailure(std::int32_t code, const std::exception& error);
  // The key kept in slot for the index, made on its first use for the index's layout and
  // filled anew from the leading values given, at most one for each key part.
  TKVNContainedIndexKeyValues& KeptKey(std::unique_ptr<TKVNContainedIndexKeyValues>& slot,
                                       std::int32_t index, const TKVNValues& values);
  // The key kept as the bound of the walk while locating, then BeginLocating. BeginLocating
  // alone keeps the key already kept.
  void EnterLocating(std::int32_t index, TKVNKeyValues& key, std::int32_t partial_length,
                     bool ignore_case);
  void BeginLocating(std::int32_t partial_length, bool ignore_case);
  // The row LocateRow reads the rows it compares into, made on the first locate.
  TKVNCursorRow& MatchRow();
  void LeaveLocating() { locating_ = false; }
  // The row's values written through the table's own row buffer.
  TKVNRowsetRowValues& WriteValues(TKVNCursorRow& row);
  // That buffer's values as the last change left them, made on the first.
  TKVNRowsetRowValues& WriteValues();
  void AfterChange(std::int32_t row_number, bool deleted, TKVNRowValues& values);
  // A filter of the list activated or dropped, the cursor then back on an accepted row.
  void ActivateIn(TKVNLocalFilters& list, std::int32_t filter_id, bool timed);
  void DropFrom(TKVNLocalFilters& list, std::int32_t filter_id);

  bool indexed_ = false;

 private:
  // The driver's direct step runs StepAndReadRow's body in its own frame (see StepRow).
  friend class TKVNDriverSteps;
  // StepAndReadRow's body, inline where it is used: in StepAndReadRow and in the direct
  // driver's step, so that a scan's step for each row takes one call rather than two.
  bool StepRow(TKVNCursorRow& row);
  // ComputeRowValues' work, for a live result computed per row.
  void MapAndComputeRow(TKVNCursorRow& row);
  // SyncWithTable's work once it found it has some: the counter taken, the filters refreshed.
  void CatchUpWithTable();
  // GetRow without the computed values, for the row id the caller gives.
  void ReadRowAt(TKVNCursorRow& row, std::int32_t row_id);

  TKVNTableManager& table_;
  // table_ when it is a query's result table (of that very class), whose reads mostly need
  // no start (see ReadScope::Enter); nullptr for any other table.
  TKVNQueryResultTableManager* private_result_ = nullptr;
  TKVNLocalExprEvaluator& evaluator_;
  std::unique_ptr<TKVNCursorFilters> filters_;
  double filter_time_ = 0;
  std::unique_ptr<TKVNCursorRowsetNavigator> physical_;
  std::vector<std::unique_ptr<TKVNCursorIndexNavigator>> index_navigators_;
  std::vector<std::unique_ptr<TKVNContainedIndexKeyValues>> keys_;
  std::uint64_t change_number_ = 0;
  std::int32_t read_depth_ = 0;  // nested reads take the lock once
  std::array<TKVNReferencedView*, kMaxViewNesting> views_{};
  std::int32_t view_count_ = 0;
  bool closed_ = false;
  bool closing_ = false;
  bool table_held_ = false;  // HoldTableOpen counted the cursor among the table's users
  bool locating_ = false;
  std::int32_t locate_partial_length_ = 0;
  bool locate_ignore_case_ = false;
  std::unique_ptr<TKVNContainedIndexKeyValues> locate_key_;   // bounds the walk while locating
  std::unique_ptr<TKVNCursorRow> match_row_;                  // see MatchRow
  TKVNMappedCursorColumns mapped_columns_;
  std::unique_ptr<TKVNCursorRow> own_row_;
  std::unique_ptr<TKVNRowsetRow> write_buffer_;  // with write_values_, made on the first change
  std::unique_ptr<TKVNRowsetRowValues> write_values_;
  std::int32_t implicit_lock_ = 0;  // the row locked by a pessimistic fetch for editing
  std::int32_t log_depth_ = 0;      // logged operations under way
  TKVNLiveQuery* query_ = nullptr;  // not owned; the executor holds its side of the link
  bool other_tables_ = true;        // query_ reads a table besides table_
  std::unique_ptr<TKVNLocalCursorRow> transfer_row_;
  // The cursor over the private copy of the rows while updates are cached; kept to the end.
  std::unique_ptr<TKVNCursor> cache_cursor_;
};

template <typename Move>
void TKVNLocalCursor::RetryMove(Move&& move) {
  for (;;) {
    bool retry = false;
    move(retry);
    if (!retry) return;
    SyncWithTable(false);
  }
}

template <typename Work>
auto TKVNLocalCursor::Logged(std::int32_t code, Work&& work) -> decltype(work()) {
  struct Depth {
    std::int32_t& depth;
    const bool outer = depth++ == 0;
    ~Depth() { --depth; }
  } depth{log_depth_};
  try {
    return work();
  } catch (const std::exception& error) {
    if (depth.outer) LogFailure(code, error);
    throw;
  }
}

// Moves in the order of its active index, with key searches and key ranges on it.
class TKVNIndexedLocalCursor : public TKVNLocalCursor {
 public:
  TKVNIndexedLocalCursor(TKVNTableManager& table, TKVNLocalExprEvaluator& evaluator,
                         const std::string& name, bool open_option, bool read_only,
                         bool table_columns = true);

  std::int32_t GetActiveIndex() override { return active_index_; }
  void SetActiveIndex(std::int32_t index) override;
  // Final: the forward step reads it to know that the navigator has no range to ask for.
  bool GetRanged() final;
  TKVNKeyValues* GetRangeStartValues() override;
  TKVNKeyValues* GetRangeEndValues() override;
  // Final and inline: a row read of the local cursor answers them without the virtual call.
  bool GetBOF() final { return active_ == nullptr || active_->IsBOF(); }
  bool GetEOF() final { return active_ == nullptr || active_->IsEOF(); }
  std::int32_t GetRowID() override;
  void NextRow() override;
  void PriorRow() override;
  bool FirstRow() override;
  bool LastRow() override;
  // Onto the row, and onto its entry of the active index, so that moves go on in its order.
  bool SetToRowID(std::int32_t row_id) override;
  bool SetToBookmark(TKVNKeyValues& bookmark) override;
  bool SetToSequence(std::int32_t sequence) override;
  bool SetToRowValues(TKVNRowValues& values) override;
  bool FindKey(TKVNKeyValues& key_values, bool partial, bool ignore_case) override;
  void SetRange(TKVNKeyValues& start_values, TKVNKeyValues& end_values) override;
  void CancelRange() override;
  void SetSequenceRange(std::int32_t first, std::int32_t last) override;
  void CancelSequenceRange() override;
  void Resynchronise() override;
  // True when the range is inactive or the row's key lies inside it.
  bool IsKeyInRange(TKVNRowValues& row) override;

 private:
  TKVNCursorIndexNavigator& Active();
  // One index move repeated after a sync until no read met a change on disk, then the
  // cursor onto the navigator's row; true when the row the move found was hidden by the
  // filters and the cursor went on to the nearest visible one.
  template <typename Move>
  bool IndexMove(Move move, bool sync_first, std::int32_t direction);
  // The physical navigator onto the index navigator's row; the second form with that row
  // already read.
  void FollowNavigator();
  void FollowNavigator(std::int32_t row);
  // A filter that accepts few of the table's rows makes the index walk between them long:
  // the navigator, standing on an entry the filters hide, goes instead straight to the
  // nearest accepted row in the index's order, first in the direction, then against it, as
  // TKVNNavigator::Resync would find it. False when the cursor's rows are not few enough, or
  // a key range or locate key bounds the walk: the caller then walks. Sets retry when a row
  // read met a change of the table on disk.
  bool JumpToAcceptedRow(TKVNCursorIndexNavigator& n, std::int32_t direction, bool& retry);
  // The first steps of TKVNNavigator::Resync's walk from a hidden entry, taken with the
  // bitmap alone where only the bitmap hides entries and the move left neither end flag set:
  // true on a visible entry, which Resync would have settled on with the same flags. False
  // where Resync must go on from the entry reached: stop is set when a step ran into the end
  // of the index, as Resync reports it.
  bool StepPastHiddenEntries(TKVNCursorIndexNavigator& n, std::int32_t direction, bool& stop);
  // With filters that let no row through, every entry is hidden: a move to an end of the
  // index need not read the index to find none, and the navigator goes onto no row with BOF
  // and EOF set, as the walk over the hidden entries would leave it. False, with the
  // navigator untouched, when a row may pass.
  bool OnNoRowWhenNonePasses(TKVNCursorIndexNavigator& n);
  // The accepted rows with their keys on the active index, in the index's order (by key,
  // then "__RowID"), worked out again when the bitmap, the table or the index changed.
  // False when they are too many to be worth it, or with retry set on a change on disk.
  bool KeyOrderedRows(bool& retry);
  // Whether the accepted rows were last worked out for this bitmap, table change and index.
  bool KeyedRowsCurrent();

  struct KeyedRow {
    std::unique_ptr<TKVNContainedIndexKeyValues> Key;
    std::int32_t Row = 0;
  };

  std::int32_t active_index_ = -1;
  // The active index's navigator, set with active_index_: the position reads (BOF, EOF, row
  // ID), asked several times per row, take it without looking it up and selecting its index.
  TKVNCursorIndexNavigator* active_ = nullptr;
  // JumpToAcceptedRow's copy of the entry it leaves, made for jump_from_index_.
  std::unique_ptr<TKVNContainedIndexKeyValues> jump_from_;
  std::int32_t jump_from_index_ = -1;
  std::vector<KeyedRow> keyed_rows_;
  bool keyed_rows_valid_ = false;
  bool keyed_rows_few_ = false;
  std::uint64_t keyed_rows_version_ = 0;
  std::uint64_t keyed_rows_change_ = 0;
  std::int32_t keyed_rows_index_ = -1;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_LOCAL_CURSOR_H
