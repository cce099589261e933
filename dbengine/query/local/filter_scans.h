// The two navigators behind the filters of a cursor: TKVNFilterIndexNavigator turns one
// condition that an index answers into a row bitmap by walking that index's keys (and estimates
// how many rows it selects), TKVNFilterRowsetNavigator tests a condition row by row in physical
// order. Every scan fills or restricts a bitmap whose upper bound the caller has set to the
// table's last row number; rows above the bound are never added.
//
// Two modes: kScanRestrict means the bitmap holds candidates and the scan may only remove
// rows; any other mode computes the rows from scratch. Index scans always compute from
// scratch; the per-row test and the MIN and MAX scan honour the mode.
//
// A scan that meets a table changed by another process (the refreshed flag of the page and
// block reads) starts over from clearing its bitmap.
#ifndef DBENGINE_QUERY_LOCAL_FILTER_SCANS_H
#define DBENGINE_QUERY_LOCAL_FILTER_SCANS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dbengine/storage/index_file.h"
#include "dbengine/storage/rows_file.h"

namespace kvn {

class TKVNCursor;
class TKVNExprToken;
class TKVNLocalExprEvaluator;
class TKVNPreparedExpr;
class TKVNSparseBitmap;
class TKVNTableManager;
class TKVNTableRead;
class TKVNValue;
class TKVNValues;
class TKVNWordList;

// The bitmap holds candidate rows; the scan only removes rows from it.
inline constexpr std::int32_t kScanRestrict = 2;

// The prefix flag of a LIKE or NOT LIKE node, set by the index choice when the pattern is a
// literal prefix followed by "%" on a binary-collated column; the prefix length is the node's
// PartialLength.
bool LikePrefixFlag(const TKVNExprToken& node);
void SetLikePrefixFlag(TKVNExprToken& node, bool flag);

// The index an all-rows scan walks: the primary key, else the first index; -1 when the table
// has no index.
std::int32_t AllRowsIndex(TKVNTableManager& table);

// One read of a filter's table, by a scan or an estimate. Inside a read that put its lock off
// (TKVNTableManager::RefreshOrDeferRead) it goes on in that read, and none is made: the cached
// blocks serve it, a block that must come from disk takes the lock first, and the outer read
// gives the lock back. The scans start over when a block read meets another process's change,
// and the cursor's filter operations evaluate every filter again after one (see
// TKVNCursorFilters::EvaluatedWhole). Otherwise it is a read of its own.
std::optional<TKVNTableRead> FilterTableRead(TKVNTableManager& table);

// Read spans of the given tables, begun in the order given with each table's read lock taken
// and its files brought up to date, and ended in the reverse order on every way out. Spans
// begun to put the lock off start each table's read as TKVNTableManager::RefreshOrDeferRead
// does: a table whose files on disk are those its cached blocks hold is read without the lock
// until a block must come from disk, and the reader must check the table's change counter
// afterwards; the others are locked as by the plain spans. Several tables are put off together
// (TKVNTableManager::SetPutOffGroup) or not at all: when one of them must be locked at the
// start, or was put off by an outer read, every span is begun locked instead.
class TKVNTableReadSpans {
 public:
  enum class Begin { kLocked, kPutOff };

  explicit TKVNTableReadSpans(std::vector<TKVNTableManager*> tables, Begin begin = Begin::kLocked);
  ~TKVNTableReadSpans() { EndSpans(); }
  TKVNTableReadSpans(const TKVNTableReadSpans&) = delete;
  TKVNTableReadSpans& operator=(const TKVNTableReadSpans&) = delete;

 private:
  void BeginSpans(Begin begin);
  void EndSpans() noexcept;

  std::vector<TKVNTableManager*> tables_;
  std::size_t begun_ = 0;  // spans begun, from the front
};

// What an estimate gives: rows the condition selects and the bytes of index pages read.
struct TKVNScanEstimate {
  std::int32_t Rows = 0;
  std::int64_t Cost = 0;
};

// The rows of an index's keys by the whole number of their first part, for the keys whose
// later sought parts equal fixed values: a look-up that seeks the same fixed values beside
// another number for every outer row finds its rows here, made in one walk of the index,
// instead of by a find.
class TKVNKeyRows {
 public:
  void Clear();
  // During the walk: a row of a key with the number.
  void Add(std::int64_t number, std::int32_t row) { pairs_.push_back({number, row}); }
  // After the walk: the rows of each number in ascending order, the numbers made findable.
  void Finish();
  // The rows of the number, ascending; none where no key has it.
  std::span<const std::int32_t> RowsOf(std::int64_t number) const;
  // The memory the rows hold, also once cleared.
  std::size_t HeldBytes() const {
    return pairs_.capacity() * sizeof(Pair) + numbers_.capacity() * sizeof(std::int64_t) +
           (starts_.capacity() + rows_.capacity() + slots_.capacity()) * sizeof(std::int32_t);
  }

 private:
  struct Pair {
    std::int64_t Number;
    std::int32_t Row;
  };
  std::size_t Slot(std::int64_t number) const;

  std::vector<Pair> pairs_;  // the walk's, until Finish
  std::vector<std::int64_t> numbers_;
  std::vector<std::int32_t> starts_;  // of each number's rows in rows_, and the end
  std::vector<std::int32_t> rows_;
  std::vector<std::int32_t> slots_;  // open addressing: 1 + a numbers_ index, 0 for none
  int shift_ = 64;                    // a number's hash shifted by it gives its first slot
};

class TKVNFilterRowsetNavigator : public TKVNRowsetNavigator {
 public:
  explicit TKVNFilterRowsetNavigator(TKVNTableManager& table);
  ~TKVNFilterRowsetNavigator() override;

  // When set, the per-row test evaluates against what this returns for the row just read: the
  // evaluation row of a live query result, with the cursor's derived values computed.
  std::function<TKVNValues*(TKVNRowsetRowValues& row)> EvaluationRow;
  // The cursor whose rows are tested: each row is its row under test while the node is
  // evaluated on it, for the outer references of correlated sub-queries.
  TKVNCursor* TestedCursor = nullptr;

  // Every row from 1 to the last row number that is not deleted.
  void IncludeAllRows(TKVNSparseBitmap& bitmap);
  // The node evaluated on each row (on the candidates in restrict mode); only TRUE keeps a
  // row. The evaluator's context (installed by the caller, or a scratch one) gets the row as
  // its current row for the walk. Evaluation errors propagate.
  void TestRows(TKVNSparseBitmap& bitmap, std::int32_t mode, TKVNLocalExprEvaluator& evaluator,
                TKVNExprToken& node);
  // TestRows restricting a list of candidates (ascending) instead of a bitmap: the rows for
  // which the node answers TRUE stay, in order.
  void TestRowList(std::vector<std::int32_t>& rows, TKVNLocalExprEvaluator& evaluator,
                   TKVNExprToken& node);
  // The lowest and highest key of the index over the rows of the bitmap that are not deleted
  // (the row ID as the last part where the index keeps one). False when no such row exists.
  bool FindKeyBounds(TKVNSparseBitmap& bitmap, std::int32_t index_number,
                     TKVNContainedIndexKeyValues& start, TKVNContainedIndexKeyValues& end);

 private:
  // Row n copied into the private row and bound to the values; nil when refreshed.
  TKVNRowsetRowValues* ReadRow(std::int32_t n, std::int32_t read_ahead, bool& refreshed);

  TKVNTableManager& table_;                      // not owned
  std::unique_ptr<TKVNRowsetRow> row_;           // private copy of the row being tested
  // Bound to row_; to the cached block under test while a node that reads only the row's
  // stored columns is tested.
  std::unique_ptr<TKVNRowsetRowValues> values_;
  // A join's look-up tests a list for every outer row with the same node: the node and
  // evaluator of the last TestRowList, the rows tested with them since, and the node's
  // prepared form once that count called for it.
  const TKVNExprToken* list_node_ = nullptr;
  const TKVNLocalExprEvaluator* list_evaluator_ = nullptr;
  std::int32_t list_rows_tested_ = 0;
  std::unique_ptr<TKVNPreparedExpr> list_prepared_;
  // Whether the prepared form reads nothing but the row's stored columns: blocks are then
  // tested in place.
  bool list_in_block_ = false;
};

class TKVNFilterIndexNavigator : public TKVNIndexNavigator {
 public:
  // standard_null: the session's standard NULL behaviour, under which a NULL constant matches
  // no row.
  TKVNFilterIndexNavigator(TKVNTableManager& table, std::int32_t index_number, bool standard_null);
  ~TKVNFilterIndexNavigator() override;

  bool StandardNull() const { return standard_null_; }
  void SetStandardNull(bool value) { standard_null_ = value; }
  TKVNContainedIndexKeyValues& SearchKey() { return *search_; }

  // Comparisons (= >= > <= < <>, a column or a row value of columns against constants),
  // BETWEEN, NOT BETWEEN, IN, IS NULL, IS NOT NULL, and LIKE and NOT LIKE with the prefix
  // flag. The constant operands must hold their evaluated values.
  void ScanCondition(TKVNSparseBitmap& bitmap, TKVNExprToken& node);
  // NOT IN and LIKE and NOT LIKE without the prefix flag, key by key; MIN and MAX (function
  // nodes) with the mode.
  void ScanKeys(TKVNSparseBitmap& bitmap, std::int32_t mode, TKVNExprToken& node);
  // CONTAINS and NOT CONTAINS on this text index: the search text (item 1, evaluated) split
  // by the index's rules. all_rows fills a bitmap with every row of the table (NOT CONTAINS).
  void ScanContains(TKVNSparseBitmap& bitmap, TKVNExprToken& node,
                    const std::function<void(TKVNSparseBitmap&)>& all_rows);
  // Rows holding every word (whole words, the column's case rule).
  void ScanContainsWords(TKVNSparseBitmap& bitmap, TKVNExprToken& node, const TKVNWordList& words);
  // Rows with, for every pattern, some word the pattern matches ("*" any run of characters).
  void ScanContainsPatterns(TKVNSparseBitmap& bitmap, const TKVNWordList& words);
  // The rows of an equality ("=" of a column or a row value of columns with a constant that
  // holds its evaluated value) as ScanCondition finds them, into rows in ascending order; rows
  // above bound are left out.
  void ScanEqualRows(TKVNExprToken& node, std::int32_t bound, std::vector<std::int32_t>& rows);
  // One of the rows ScanEqualRows would find, mostly told by the find alone; 0 for none.
  std::int32_t FindEqualRow(TKVNExprToken& node, std::int32_t bound);
  // The rows whose leading key values equal the values, one per key part from the first
  // (NULL values find NULL keys).
  void ScanEqualKey(TKVNSparseBitmap& bitmap, const std::vector<TKVNValue*>& values,
                    bool ignore_case);
  // The same into rows in ascending order; rows above bound are left out.
  void ScanEqualKeyRows(const std::vector<TKVNValue*>& values, bool ignore_case,
                        std::int32_t bound, std::vector<std::int32_t>& rows);
  // One of the rows ScanEqualKeyRows would find, mostly told by the find alone; 0 for none.
  std::int32_t FindEqualKeyRow(const std::vector<TKVNValue*>& values, bool ignore_case,
                               std::int32_t bound);
  // For values whose first is a present whole number of the first key part's own type: the
  // rows of every key whose parts after the first equal the later values, as ScanEqualKeyRows
  // compares them, gathered by the key's first part (keys with a NULL there left out); rows
  // above bound are left out. False, with rows cleared, where the keys cannot be compared
  // from their stored bytes.
  bool GatherKeyRows(const std::vector<TKVNValue*>& values, bool ignore_case,
                     std::int32_t bound, TKVNKeyRows& rows);
  // The rows of every key, NULL keys included.
  void IncludeAllKeys(TKVNSparseBitmap& bitmap);
  // The rows of every key from start to end, both included, whole-value comparisons; NULL
  // keys are not skipped.
  void ScanRange(TKVNSparseBitmap& bitmap, TKVNKeyValues& start, TKVNKeyValues& end);

  // Estimates of a condition on this index (constants evaluated). The table's read lock is
  // given back on every way out.
  TKVNScanEstimate EstimateRows(TKVNExprToken& node);
  TKVNScanEstimate EstimateContains(TKVNExprToken& node);
  std::int32_t GetKeyCount();

 private:
  class ScanState;
  const TKVNIndexKeyLayout& KeyLayout() const;
  // The values, one per key part from the first, as a key that reads them where they lie;
  // nil unless each is a value that the search key would hold unchanged (then the caller
  // copies them into the search key).
  TKVNKeyValues* ValuesInPlace(TKVNValue* const* values, std::size_t count);
  // The scan set to seek the values: in place where they allow it, else copied.
  void SeekValues(ScanState& scan, const std::vector<TKVNValue*>& values);
  // The scan set to seek the equality's constant; false, nothing set, where under the
  // standard rule the constant is NULL and no row equals it.
  bool SeekEquality(ScanState& scan, TKVNExprToken& node);
  TKVNTableManager& table_;  // not owned
  std::unique_ptr<TKVNContainedIndexKeyValues> search_;
  std::unique_ptr<TKVNIndexKeyValues> in_place_;  // made on first use
  bool standard_null_;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_FILTER_SCANS_H
