// The filters of a cursor: every restriction on a cursor computes the set of qualifying row
// numbers as a sparse bitmap, answered from indexes where the optimiser found one and row by
// row for the rest; the cursor intersects the bitmaps of its active filters level by level.
//
// A filter's life:
//   made (inactive, empty bitmap, in no list) --Prepare, Optimize, TKVNLocalFilters::Add-->
//   listed, with an id --SetActive(true), evaluated--> active --SetActive(false)--> listed
//   (bitmap cleared) --TKVNLocalFilters::Remove--> freed
// Lists keep their filters ordered by kind; fully answered filters (level 2) are evaluated from
// scratch, the others test only the rows the active filters before them let through.
#ifndef DBENGINE_QUERY_LOCAL_FILTERS_H
#define DBENGINE_QUERY_LOCAL_FILTERS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/sparse_bitmap.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/evaluator_context.h"

namespace kvn {

class TKVNContainedIndexKeyValues;
class TKVNExprParser;
class TKVNExprToken;
class TKVNExprValidater;
class TKVNFilterIndexNavigator;
class TKVNKeyRows;
class TKVNValue;
class TKVNFilterRowsetNavigator;
class TKVNLocalExprEvaluator;
class TKVNRowValues;
class TKVNTableManager;

// Filter kinds; lists are ordered by them.
inline constexpr std::int32_t kFilterKindRange = 0;
inline constexpr std::int32_t kFilterKindExpr = 1;
inline constexpr std::int32_t kFilterKindExprRange = 2;
inline constexpr std::int32_t kFilterKindSeqRange = 3;
// Optimisation levels of conditions and filters.
inline constexpr std::int32_t kLevelRowByRow = 0;
inline constexpr std::int32_t kLevelPartlyIndexed = 1;
inline constexpr std::int32_t kLevelIndexed = 2;
// Evaluation modes: restrict the candidates in the bitmap; the OR code computes from scratch,
// as any mode other than restrict does.
inline constexpr std::int32_t kFilterModeFresh = 0;
inline constexpr std::int32_t kFilterModeRestrict = 2;
inline constexpr std::int32_t kFilterModeOr = 14;

// Whether values of the type compare under a collation (texts and large texts).
bool IsCharacterType(std::int32_t data_type);

// What the filters of a cursor need of it. The local cursor answers for its table; a test can
// answer for a bare table manager.
class TKVNFilterCursor {
 public:
  virtual ~TKVNFilterCursor() = default;
  virtual TKVNTableManager& FilterTable() = 0;
  // The session's one evaluator; its StandardNull is the session's setting.
  virtual TKVNLocalExprEvaluator& FilterEvaluator() = 0;
  // The session's parser and validator, through which filter texts are prepared; none when
  // the cursor's filters are only ever given trees.
  virtual TKVNExprParser* FilterParser() { return nullptr; }
  virtual TKVNExprValidater* FilterValidator() { return nullptr; }
  // The session's context, which a filter's own context starts from.
  virtual TKVNEvaluatorContext* SessionContext() { return nullptr; }
  // The name under which the evaluation context knows the table (plan texts).
  virtual std::string FilterTableName() = 0;
  // Whether the row's key on the index lies in the range (the indexed cursor answers; a
  // plain cursor has no range).
  virtual bool IsKeyInRange(TKVNRowValues& row) {
    (void)row;
    return false;
  }
  // 1001 "A filter error occurred (%s)".
  [[noreturn]] virtual void RaiseFilterError(const std::string& text);
};

class TKVNLocalFilter : public TKVNFilter {
 public:
  TKVNLocalFilter(TKVNFilterCursor* cursor, std::int32_t kind, std::int32_t level);
  ~TKVNLocalFilter() override;

  TKVNFilterCursor* Cursor() const { return cursor_; }
  std::int32_t Kind() const { return kind_; }
  std::int32_t Level() const { return level_; }
  bool Active() const { return active_; }
  std::int32_t Position() const { return position_; }
  bool ReevaluateFollowing() const { return reevaluate_following_; }
  TKVNSparseBitmap& Bitmap() {
    if (rows_listed_) WriteListedRows();
    return bitmap_;
  }
  // The rows (ascending, none above bound) given as a list instead of the bitmap, which is
  // filled from it only when read: a lookup that finds a row or two for each outer row
  // rarely has its bitmap read before the next lookup replaces its rows.
  void SetListedRows(const std::vector<std::int32_t>& rows, std::int32_t bound);

  // Deactivating clears the bitmap.
  virtual void SetActive(bool value);
  virtual void SetPosition(std::int32_t value) { position_ = value; }
  virtual void SetReevaluateFollowing(bool value) { reevaluate_following_ = value; }
  virtual void Prepare(std::int32_t index_number) { (void)index_number; }
  virtual void Unprepare() {}
  virtual void Optimize() {}
  virtual void MergeRange(TKVNLocalFilter& other) { (void)other; }
  // Computes the bitmap (its bound set by the caller); in restrict mode it holds candidates.
  virtual void Evaluate(std::int32_t mode, std::int32_t index_number) = 0;
  virtual bool RowMatches(TKVNRowValues& row) {
    (void)row;
    return true;
  }
  // The bitmap kept current after a row change.
  virtual void RowUpdated(std::int32_t row_number, TKVNRowValues& row);
  virtual void RowInserted(std::int32_t row_number, TKVNRowValues& row);
  virtual void RowDeleted(std::int32_t row_number);

  // Made on first use, kept for the filter's life.
  TKVNFilterRowsetNavigator& PhysicalNavigator();
  // Sets the index file's current index to the index as it hands out its navigator. The
  // navigators are taken from the table's spares where it has one, and given back to them
  // when the filter ends or its cursor lets go of the table.
  TKVNFilterIndexNavigator& IndexNavigator(std::int32_t index_number);
  void GiveBackNavigators() noexcept;

 protected:
  void SetLevel(std::int32_t value) { level_ = value; }
  // Raises the bitmap's bound to the row when it lies above it.
  void CoverRow(std::int32_t row_number);

 private:
  void WriteListedRows();

  TKVNFilterCursor* cursor_;  // not owned
  std::int32_t position_ = 0;
  bool reevaluate_following_ = false;
  bool active_ = false;
  TKVNSparseBitmap bitmap_;
  // The rows while they stand for the bitmap, and the bound the bitmap takes with them.
  std::vector<std::int32_t> listed_rows_;
  std::int32_t listed_bound_ = 0;
  bool rows_listed_ = false;
  std::int32_t kind_;
  std::int32_t level_;
  std::unique_ptr<TKVNFilterRowsetNavigator> physical_;
  std::int32_t index_count_;  // indexes of the table when the filter was made
  std::vector<std::unique_ptr<TKVNFilterIndexNavigator>> index_navigators_;  // by index, or none yet
  // The table the navigators belong to, and its navigator generation when the first was made;
  // nil while there are none, or when they were made in different generations.
  TKVNTableManager* navigators_table_ = nullptr;
  std::uint64_t navigators_generation_ = 0;
  bool navigators_made_ = false;
};

class TKVNExprFilter;

// The condition of an expression filter. It binds unqualified columns to the cursor's table
// and chooses an index for each condition the optimiser offers it.
class TKVNFilterExpr : public TKVNCompiledExpr {
 public:
  explicit TKVNFilterExpr(TKVNExprFilter* filter) : filter_(filter) {}
  ~TKVNFilterExpr() override;

  std::string GetDescription() const override { return "filter expression"; }
  // The text as a condition, CONTAINS allowed.
  TKVNExprToken* Parse() override;
  // The validator in its filter mode.
  void Validate() override;
  void Unvalidate() override;
  // Columns are the cursor's table's: the node takes the column's number and type.
  void BindName(TKVNExprToken* node, std::uint8_t kind) override;
  bool HasTextIndex(const TKVNExprToken* node) override;
  void GetTableName(const TKVNExprToken* node, std::string& name) override;
  std::int32_t GetRowSize() override;
  std::int32_t GetRowCount() override;
  void GetScanName(std::string& name) override;
  void OptimizeCondition(TKVNExprToken* node, bool use_costs) override;
  void TextChanged() override;

  // The index that answers the condition on its column (text index for CONTAINS and NOT
  // CONTAINS); -1 when there is none.
  std::int32_t FindIndexFor(const TKVNExprToken& node);
  // Whether the IN condition, its sub-query already run, is answered by seeking each of the
  // sub-query's values in an index of the tested column.
  bool SeeksSubQueryValues(const TKVNExprToken& node);
  // The text index whose word column is the column; -1 when there is none.
  std::int32_t FindTextIndex(const TKVNExprToken& column);
  // The index whose leading columns, two or more and as many as one index offers, are all
  // among the columns the equalities compare (their left operands) with the index column's
  // collation and direction; parts gets, for each of those leading columns in key order, the
  // position of its equality. -1 when no index leads with two of the columns.
  std::int32_t FindKeyIndexFor(std::span<TKVNExprToken* const> equalities,
                               std::vector<std::size_t>& parts);

 private:
  TKVNExprFilter* filter_;  // not owned
};

// The query executor's filters: a tree it may share with its query (not owned then).
class TKVNQueryFilterExpr : public TKVNFilterExpr {
 public:
  TKVNQueryFilterExpr(TKVNExprFilter* filter, bool owns_tree)
      : TKVNFilterExpr(filter), owns_tree_(owns_tree) {}
  // A shared tree is left to its query untouched: by then the query may be freeing it.
  ~TKVNQueryFilterExpr() override;
  bool OwnsTree() const override { return owns_tree_; }
  // A shared tree handed back to its query when the filter is dropped, its outer references
  // plain column references again.
  void ReleaseSharedTree();

 private:
  bool owns_tree_;
};

class TKVNExprFilter : public TKVNLocalFilter {
 public:
  explicit TKVNExprFilter(TKVNFilterCursor* cursor);
  ~TKVNExprFilter() override;

  TKVNFilterExpr& Expression() { return *expression_; }
  TKVNEvaluatorContext& Context() { return context_; }

  // The evaluator prepares the values of the tree's nodes.
  void Prepare(std::int32_t index_number) override;
  // The node values are freed when the expression owns its tree.
  void Unprepare() override;
  // The level becomes the root's level.
  void Optimize() override;
  void Evaluate(std::int32_t mode, std::int32_t index_number) override;
  // TRUE only.
  bool RowMatches(TKVNRowValues& row) override;
  void RowInserted(std::int32_t row_number, TKVNRowValues& row) override;

  // The node's rows into the bitmap (mode: kFilterModeRestrict or from scratch).
  void EvaluateNode(TKVNSparseBitmap& bitmap, TKVNExprToken& node, std::int32_t mode);
  // One key seek: the index, the equalities giving its key in key order, and what the rows
  // found must still satisfy.
  struct KeySeek {
    std::int32_t index = -1;
    std::vector<TKVNExprToken*> keys;
    std::vector<TKVNExprToken*> others;
    bool ignore_case = false;  // the key's texts compared without case
  };
  // The one key seek of a root AND whose equalities make up a key with nothing left to test;
  // nil for any other condition. Such a seek finds the condition's rows from scratch whatever
  // level the optimiser gave it.
  const KeySeek* WholeKeySeek();
  // For a condition that is one equality answered by an index, or an AND whose equalities
  // make up one key seek with nothing left to test: its rows from scratch, as Evaluate finds
  // them, into rows (ascending, none above bound) with no bitmap in between. False, with
  // nothing done, for a condition of another shape. whole_seek is WholeKeySeek's answer for
  // the condition as it stands, which a look-up has already worked out to choose its path.
  // one_row asks only whether there is a row: rows then holds one of them where there are,
  // except for an equality beside a test, whose rows hold every one the test lets through.
  bool FindEqualityRows(const KeySeek* whole_seek, std::int32_t bound,
                        std::vector<std::int32_t>& rows, bool one_row = false);
  // Whether FindEqualityRows answers from the rows of its key seek gathered by their first
  // number (see KeyRowsPlan) rather than by a find.
  bool KeyRowsGathered() const { return key_rows_.gathered; }
  // For a root AND of two conditions, one an equality an index answers and the other tested
  // row by row (a correlated look-up on a key column with a further test): the equality, the
  // other condition in tested. Nil for a condition of another shape. FindEqualityRows finds
  // such a condition's rows as the equality's rows the test lets through.
  TKVNExprToken* EqualityBesideTest(TKVNExprToken*& tested);
  // For a condition tested row by row: the candidates in rows (ascending) for which it holds,
  // as Evaluate restricting them finds them, with no bitmap in between. False, with nothing
  // done, for a condition an index answers in part.
  bool KeepRowsItHolds(std::vector<std::int32_t>& rows);
  // For a look-up on one key equality (a join's key on its target) with active filters behind
  // it that test the target's own conditions row by row: the one key seek on an index that
  // leads with the look-up's column and the columns of some of those filters' equalities with
  // a constant (the WHERE equalities the join key alone leaves to be tested on every row it
  // finds; a filter may hold several of them ANDed), and in answered the filters behind whose
  // equalities the key holds every one of. Nil when no index leads with the look-up's column
  // beside one of theirs.
  const KeySeek* SeekWithFiltersBehind(std::span<TKVNExprFilter* const> behind,
                                       std::vector<TKVNExprFilter*>& answered);

 protected:
  TKVNExprFilter(TKVNFilterCursor* cursor, bool query_filter, bool owns_tree);

 private:
  // Every row of the table, through its primary (or first) index, else its rows file.
  void IncludeAllRows(TKVNSparseBitmap& bitmap);
  void EvaluateConstants(TKVNExprToken& node, std::int32_t first_item);
  std::int32_t IndexOf(TKVNExprToken& node);
  // An AND whose equalities on columns make up the leading columns of one index (two or more),
  // alone or with each branch of an OR beside them: answered by key seeks on that index, the
  // other conditions restricting the rows found. False when no such index exists.
  bool EvaluateByKeys(TKVNSparseBitmap& bitmap, TKVNExprToken& node, std::int32_t mode);

  // The seeks worked out for one AND node of the tree. A filter evaluated again for every
  // outer row (a join target, a correlated sub-query) keeps them instead of splitting the
  // conjunction and choosing the index each time.
  struct KeySeekPlan {
    const TKVNExprToken* node = nullptr;
    std::int32_t index_count = -1;  // the table's indexes when the seeks were chosen
    std::vector<KeySeek> seeks;     // none where no index answers
    // Where none answers: which operands were key equalities then.
    std::vector<bool> marks;
  };
  // The seeks of the node: those kept from an earlier evaluation while they still hold, else
  // worked out anew (and kept); nil when no index answers the node's equalities.
  const std::vector<KeySeek>* KeySeeksFor(TKVNExprToken& node);
  bool PlanKeySeeks(TKVNExprToken& node, std::vector<KeySeek>& seeks);

  std::unique_ptr<TKVNFilterExpr> expression_;
  TKVNEvaluatorContext context_;
  // Each plan stays where it is while the tree's other nodes are planned.
  std::vector<std::unique_ptr<KeySeekPlan>> key_seeks_;
  std::vector<TKVNValue*> key_values_;  // the values of one seek's key, reused
  std::vector<std::int32_t> seek_rows_;  // the rows one seek found, reused
  std::vector<bool> marks_;               // the key equality marks of a node, reused
  // SeekWithFiltersBehind's answer, kept while the filters behind, their trees and the
  // table's indexes stay as they were when it was worked out.
  struct JointSeekPlan {
    const TKVNExprToken* tree = nullptr;  // this filter's tree then
    std::vector<const TKVNExprFilter*> behind;
    std::vector<const TKVNExprToken*> behind_trees;
    std::int32_t index_count = -1;  // -1: nothing worked out yet
    bool found = false;
    KeySeek seek;
    std::vector<TKVNExprFilter*> answered;
  };
  JointSeekPlan joint_seek_;

  // A look-up evaluated again for every outer row seeks the same constants beside another
  // whole number in the first key part: once it has made enough finds, the rows of every such
  // number are gathered in one walk of the index, and its later look-ups are answered from
  // them while the table stays as it was then.
  struct KeyRowsPlan {
    std::int32_t index = -1;
    std::vector<const TKVNExprToken*> keys;  // the equalities sought, in key order
    bool ignore_case = false;
    bool fits = false;       // a whole number sought first, constants after it
    std::int32_t type = 0;   // the first key part's
    std::int32_t finds = 0;  // made by the index since the plan was set or its rows went stale
    std::int32_t finds_to_gather = 0;
    bool gathered = false;
    std::uint64_t change = 0;  // the table's change number and the bound the rows were
    std::int32_t bound = 0;    // gathered under
    std::unique_ptr<TKVNKeyRows> rows;
    // The constants' values the rows were gathered for, after the first key's.
    std::vector<const TKVNValue*> constants;
  };
  // For the key seek of the equalities on the index, their values in key_values_: the rows
  // found (ascending, one of them with one_row), from the rows gathered for the seek. False,
  // with nothing found, where the index is to be sought instead.
  bool RowsFromKeyRows(std::int32_t index, std::span<TKVNExprToken* const> keys,
                       bool ignore_case, std::int32_t bound, std::vector<std::int32_t>& rows,
                       bool one_row);
  // The plan's finds counted from none, and how many make the walk worth it for the table as
  // it is now.
  static void CountFindsBeforeGathering(KeyRowsPlan& plan, TKVNTableManager& table);
  // The seek's keys and any rows gathered for them forgotten.
  void ForgetKeyRows();
  KeyRowsPlan key_rows_;
};

class TKVNQueryFilter : public TKVNExprFilter {
 public:
  TKVNQueryFilter(TKVNFilterCursor* cursor, bool owns_tree)
      : TKVNExprFilter(cursor, true, owns_tree) {}
};

// A key range on one index, both ends included.
class TKVNRangeFilter : public TKVNLocalFilter {
 public:
  explicit TKVNRangeFilter(TKVNFilterCursor* cursor)
      : TKVNRangeFilter(cursor, kFilterKindRange, kLevelIndexed) {}
  ~TKVNRangeFilter() override;

  bool Prepared() const { return prepared_; }
  std::int32_t IndexNumber() const { return index_number_; }
  bool RangeSet() const { return range_set_; }
  TKVNContainedIndexKeyValues* StartValues() { return start_.get(); }
  TKVNContainedIndexKeyValues* EndValues() { return end_.get(); }

  // Deactivating also forgets a merged range.
  void SetActive(bool value) override;
  // Once: records the index and makes its key values.
  void Prepare(std::int32_t index_number) override;
  void Unprepare() override;
  void MergeRange(TKVNLocalFilter& other) override;
  void Evaluate(std::int32_t mode, std::int32_t index_number) override;
  bool RowMatches(TKVNRowValues& row) override;
  void RowInserted(std::int32_t row_number, TKVNRowValues& row) override;

 protected:
  TKVNRangeFilter(TKVNFilterCursor* cursor, std::int32_t kind, std::int32_t level)
      : TKVNLocalFilter(cursor, kind, level) {}

 private:
  bool prepared_ = false;
  std::int32_t index_number_ = -1;
  bool range_set_ = false;
  std::unique_ptr<TKVNContainedIndexKeyValues> start_;
  std::unique_ptr<TKVNContainedIndexKeyValues> end_;
};

// The lowest and highest key of the candidate rows in its bitmap.
class TKVNExprRangeFilter : public TKVNRangeFilter {
 public:
  explicit TKVNExprRangeFilter(TKVNFilterCursor* cursor)
      : TKVNRangeFilter(cursor, kFilterKindExprRange, kLevelRowByRow) {}
  void Evaluate(std::int32_t mode, std::int32_t index_number) override;
};

// The keys at sequence positions First to Last (both included) in index order.
class TKVNSeqRangeFilter : public TKVNRangeFilter {
 public:
  explicit TKVNSeqRangeFilter(TKVNFilterCursor* cursor)
      : TKVNRangeFilter(cursor, kFilterKindSeqRange, kLevelIndexed) {}
  void Evaluate(std::int32_t mode, std::int32_t index_number) override;

  std::int32_t FirstSequence = 0;
  std::int32_t LastSequence = 0;
};

// The flags CombineInto reads and sets while a cursor bitmap is rebuilt.
struct TKVNFilterCombineState {
  bool FirstDone = false;
  bool RangeSeen = false;
  bool ConditionSeen = false;
};

// The ordered filters of one kind of use on one level of a cursor; owns them.
class TKVNLocalFilters {
 public:
  explicit TKVNLocalFilters(TKVNFilterCursor* cursor) : cursor_(cursor) {}
  ~TKVNLocalFilters();
  TKVNLocalFilters(const TKVNLocalFilters&) = delete;
  TKVNLocalFilters& operator=(const TKVNLocalFilters&) = delete;

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t Capacity() const { return capacity_; }
  TKVNLocalFilter* Item(std::int32_t index) const { return items_[static_cast<std::size_t>(index)]; }

  // Takes the filter, gives it a new id and puts it in its place by kind (and by level within
  // the kind when asked: after those of a greater or equal level).
  void Add(TKVNLocalFilter* filter, bool order_by_level);
  // Takes the filter out and frees it; one not in the list is ignored.
  void Remove(TKVNLocalFilter* filter);
  // Moves the filter behind the others of its kind.
  void MoveBehindKind(TKVNLocalFilter* filter);
  void Clear();
  // The filter with the id, its position and re-evaluate flag refreshed; an unknown id raises
  // the cursor's filter error.
  TKVNLocalFilter* Find(std::int32_t id);
  bool AnyActive() const;
  bool RowMatches(TKVNRowValues& row);
  void RowUpdated(std::int32_t row_number, TKVNRowValues& row);
  void RowDeleted(std::int32_t row_number);
  void EvaluateFrom(std::int32_t position, std::int32_t upper_bound, std::int32_t index_number);
  void EvaluateOne(TKVNLocalFilter& filter, std::int32_t upper_bound, std::int32_t index_number);
  void CombineInto(TKVNSparseBitmap& cursor_bitmap, TKVNLocalFilter& combined_range,
                   TKVNFilterCombineState& state);

 private:
  TKVNFilterCursor* cursor_;  // not owned
  std::int32_t id_counter_ = 0;  // raised atomically
  std::int32_t capacity_ = 0;    // a multiple of 8
  std::vector<TKVNLocalFilter*> items_;  // owned
};

// One level of a cursor's filters (a view's cursor adds a level on top of its query's).
struct TKVNFilterLevel {
  explicit TKVNFilterLevel(TKVNFilterCursor* cursor, std::int32_t index);
  ~TKVNFilterLevel();
  TKVNFilterLevel(const TKVNFilterLevel&) = delete;
  TKVNFilterLevel& operator=(const TKVNFilterLevel&) = delete;

  TKVNLocalFilters QueryFilters;
  TKVNLocalFilters UserFilters;
  std::int32_t IndexNumber;
  TKVNRangeFilter* KeyRange;  // owned by UserFilters
  TKVNRangeFilter CombinedRange;
  TKVNExprRangeFilter ExprRange;
  bool SeqRangeSet = false;
  TKVNSeqRangeFilter SeqRange;
};

// The filter levels and the cursor bitmap of one cursor: what the cursor's filter operations
// change and rebuild.
class TKVNCursorFilters {
 public:
  explicit TKVNCursorFilters(TKVNFilterCursor* cursor);
  ~TKVNCursorFilters();

  std::int32_t LevelCount() const { return static_cast<std::int32_t>(levels_.size()); }
  TKVNFilterLevel& Level(std::int32_t n) { return *levels_[static_cast<std::size_t>(n)]; }
  TKVNFilterLevel& Top() { return *levels_.back(); }
  void PushLevel(std::int32_t index_number);
  // The bitmap as it stands, the rows of the last lookup written into it first where they
  // were left as a list.
  TKVNSparseBitmap& Bitmap() {
    if (lookup_unwritten_) WriteLookupRows();
    return bitmap_;
  }
  std::int32_t FilteredRowCount() const { return filtered_row_count_; }
  bool Filtered() const { return fixed_bitmap_ || filters_active_; }
  bool FixedBitmap() const { return fixed_bitmap_; }
  // Moves on with every change of the bitmap, so that what was worked out from its rows can
  // tell whether it still holds.
  std::uint64_t BitmapVersion() const { return bitmap_version_; }
  // The bitmap's rows in ascending order while it holds what the last lookup left in it; nil
  // once anything changed it since.
  const std::vector<std::int32_t>* LookupRows() const {
    return lookup_version_ == bitmap_version_ ? &lookup_rows_ : nullptr;
  }
  // The index the cursor navigates by; -1 for none.
  std::int32_t ActiveIndex = -1;

  // The bound := the table's last row number.
  void SetBoundFromTable();
  // Activate, deactivate and drop a filter of the top level's list, then rebuild.
  void Activate(TKVNLocalFilters& list, std::int32_t id);
  // Activate for an index-answered filter that finds a few rows (a join's key on its target,
  // evaluated again for every outer row): the rows it finds are tested one by one against the
  // other active filters, those behind it that test row by row evaluated on just these rows,
  // and the cursor bitmap set to the rows that pass, instead of combining whole bitmaps. The
  // outcome equals Activate's, but where the key is sought together with equalities of the
  // filters behind (SeekWithFiltersBehind): the filter then keeps only the rows they let
  // through, until one of them is dropped. False, with nothing changed, where the cursor's
  // filters have another shape (then Activate serves); a filter finding too many rows is
  // finished as Activate would.
  bool ActivateForLookup(TKVNLocalFilters& list, std::int32_t id);
  // For a filter that ActivateForLookup would serve, no other filter of the list active:
  // whether its condition holds for some row of the table as it is now, found as the look-up
  // finds its rows, with the bitmaps and the cursor's rows left as they were. Nullopt, with
  // nothing changed, where the look-up is not of that kind.
  std::optional<bool> LookupFindsRow(TKVNLocalFilters& list, std::int32_t id);
  void Deactivate(TKVNLocalFilters& list, std::int32_t id);
  void Drop(TKVNLocalFilters& list, std::int32_t id);
  // Every level's filters evaluated again, then the bitmap rebuilt.
  void Refresh();
  void Rebuild();
  // A row passes when the cursor is not filtered or every active filter accepts its values.
  bool RowMatches(TKVNRowValues& row);
  // Inline: a cursor's every row test asks, mostly with no filter active.
  bool RowInBitmap(std::int32_t row_number) {
    if (!Filtered()) return true;
    // The rows a cursor tests follow its moves: mostly near the last one.
    return row_number <= bitmap_.UpperBound() && Bitmap().StepIsSet(row_number);
  }
  // Only the keys at sequence positions first to last of the top level's index, then the
  // bitmap rebuilt; cancelling lifts that again.
  void SetSequenceRange(std::int32_t first, std::int32_t last);
  void CancelSequenceRange();
  // A row changed by the cursor: every filter told, then the bitmap rebuilt.
  void RowChanged(std::int32_t row_number, bool deleted, TKVNRowValues& row);
  void SetFixedBitmap(bool value);
  // Every filter's index navigators given back to the table's spares, while the table is
  // still open.
  void GiveBackNavigators() noexcept;

 private:
  void RecomputeFiltersActive();
  // Taken as an operation that evaluates filters begins and handed to EvaluatedWhole as it
  // ends: whether the filter table's read had its lock put off, and the table's update counter.
  struct ReadStart {
    bool Deferred = false;
    std::int32_t Counter = 0;
  };
  static ReadStart NoteReadStart(TKVNTableManager& table);
  // The filter's condition where a look-up serves it, and its whole key seek (nil when it has
  // none); nil where the cursor's filters have another shape. alone asks besides that no
  // other filter of the list be active.
  TKVNExprFilter* LookupCondition(TKVNLocalFilters& list, std::int32_t id, bool alone,
                                  const TKVNExprFilter::KeySeek*& whole_seek);
  // Out of line: the readers of the bitmap that test it row by row stay small enough to
  // inline.
  [[gnu::noinline]] void WriteLookupRows();
  void EvaluatedWhole(const ReadStart& start);

  TKVNFilterCursor* cursor_;  // not owned
  std::vector<std::unique_ptr<TKVNFilterLevel>> levels_;
  // Rebuilt for every activation and lookup: its emptied nodes are kept for the next rows.
  TKVNSparseBitmap bitmap_{false};
  std::int32_t filtered_row_count_ = 0;
  std::uint64_t bitmap_version_ = 0;
  bool filters_active_ = false;
  bool fixed_bitmap_ = false;
  // The rows of one lookup while they are tested, kept for the next.
  std::vector<std::int32_t> lookup_rows_;
  // The rows one LookupFindsRow found, kept for the next.
  std::vector<std::int32_t> probe_rows_;
  // The bitmap version that lookup_rows_ lists; none before the first lookup.
  std::uint64_t lookup_version_ = ~std::uint64_t{0};
  // The bitmap lags behind lookup_rows_, which stand for it until it is read: a join's target
  // is looked up again for the next outer row long before anything reads its bitmap.
  bool lookup_unwritten_ = false;
  // The active filters behind a look-up's, and those of them its key seek answered; reused.
  std::vector<TKVNExprFilter*> lookup_behind_;
  std::vector<TKVNExprFilter*> joint_answered_;
  // The filter of the last look-up whose key answered filters behind it too: its own rows are
  // only those they let through. Nil when there is none.
  TKVNLocalFilter* joint_lookup_ = nullptr;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_FILTERS_H
