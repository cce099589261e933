// The steps of result-row generation that the generation loop (result_rows.cpp) and the set
// operations (set_operations.cpp) share: the two row buffers of a query's result table, the
// internal indexes by name, the walk over stored rows, the distinct lookup and the select
// items evaluated into the row being built. The row being built is always the query's
// RowValues, which is also its evaluation context's result row, so that aggregates and
// select-item references read and update the row that will be written.
//
// Equal rows: two result rows are equal when every visible result column is equal, NULLs
// equal to NULLs, texts under their column's collation. The "__Distinct" index holds only the
// first 128 visible columns; beyond that, rows with an equal key are compared column by column.
//
// While a run writes a distinct result, its visible columns are also kept in memory as keys
// (TKVNResultKeys), which answer the lookups of the run and of the set operations merged right
// after it without a search of "__Distinct". Meanwhile the result's indexes are left unfilled
// and its rows go in, and out again, without keys: the indexes are filled from the rows when
// the result is handed over (a query merged into another's result never is, unless a cursor
// opens on it), or as soon as a row has no key form or the keys outgrow their budget, after
// which the index answers.
#ifndef DBENGINE_QUERY_LOCAL_RESULT_ROWS_H
#define DBENGINE_QUERY_LOCAL_RESULT_ROWS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kvn {

class TKVNExprToken;
class TKVNQueryManager;
class TKVNRowValues;
class TKVNRowsetRow;
class TKVNRowsetRowValues;
class TKVNTableManager;

// Columns of the "__Distinct" index at most; wider select lists are compared in full.
inline constexpr std::int32_t kMaxDistinctKeyColumns = 128;

// The stored rows of a result by some of their columns (a distinct result's visible columns, a
// grouped result's keys), each row's as one string that is equal for two rows exactly when the
// columns are equal as the result's indexes compare them: NULL equal to NULL, whole numbers and
// truths by their number, texts of the binary collation without their trailing blanks and,
// where it ignores case, upper-cased. Other types and collations have no key form.
class TKVNResultKeys {
 public:
  // Bytes the keys may take, an entry's bookkeeping counted, before they are given up.
  static constexpr std::size_t kBudget = std::size_t{32} << 20;

  // visible: the columns of a row whose key a distinct result's lookups make (MakeKey).
  explicit TKVNResultKeys(std::size_t budget = kBudget, std::int32_t visible = 0)
      : budget_(budget), visible_(visible) {}

  // False once given up: every lookup then goes to the index.
  bool Active() const { return active_; }
  // The key of columns 1..visible of the row, kept as the current key; false (and the keys
  // given up) when a value has no key form.
  bool MakeKey(TKVNRowValues& row, std::int32_t visible);
  // The same of the columns given, in their order.
  bool MakeKey(TKVNRowValues& row, const std::vector<std::int32_t>& columns);
  // The key of the columns given into key, the current key left as it was; false while the
  // keys are given up or when a value has no key form (the keys are not given up for it).
  bool KeyOf(TKVNRowValues& row, const std::vector<std::int32_t>& columns, std::string& key) const;
  // The stored row of the current key; 0 when none.
  std::int32_t Find() const;
  // The current key is that of the stored row from now on; the keys are given up when this
  // takes them over their budget.
  void Add(std::int32_t row_number);
  // The current key's row was deleted.
  void Remove();
  void GiveUp();
  // The visible columns given when the keys were made.
  std::int32_t Visible() const { return visible_; }

 private:
  // The value of the row's column appended to the key; false when it has no key form.
  static bool AppendColumn(TKVNRowValues& row, std::int32_t column, std::string& key);

  // The slot of the current key, or of the first free (or freed) one of its probe sequence
  // where it has none; the hash is the current key's.
  std::size_t SlotOf(std::size_t hash) const;
  // Twice as many slots, the freed ones dropped.
  void Grow();

  // An open-addressed table of the keys, whose bytes lie one after another in key_bytes_;
  // the slots are a power of two in number. A slot keeps the low half of its key's hash, which
  // places it and tells most other keys apart before their bytes are compared: four slots
  // share a cache line, and a table of many keys is read mostly a line per lookup.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    // 0: never used; kFreed: its key was removed. A row held in memory before it is written
    // goes by a negative number.
    std::int32_t row = 0;
  };
  static constexpr std::int32_t kFreed = std::numeric_limits<std::int32_t>::min();
  static bool Holds(const Slot& slot) { return slot.row != 0 && slot.row != kFreed; }
  std::vector<Slot> slots_;
  std::string key_bytes_;
  std::size_t taken_ = 0;  // slots with a key or freed
  std::string key_;
  std::size_t key_hash_ = 0;  // of key_, made with it
  std::size_t budget_;
  std::size_t bytes_ = 0;
  bool active_ = true;
  std::int32_t visible_;
};

// A set operation whose right-hand rows go into the left-hand result as the right-hand query
// builds them, instead of into the right-hand result table first, to be read back from there
// after the run (MergeSetOperation). The right-hand run hands them over only where it would
// have written each row as it came (no grouping, sorting, RANGE or set operation of its own)
// and where its own duplicates change nothing in the answer or it keeps them anyway. Its
// result table is then left empty, and the query is run again the next time it is merged.
class TKVNSetMerge {
 public:
  TKVNSetMerge(TKVNQueryManager& into, std::uint8_t set_operator)
      : into_(into), set_operator_(set_operator) {}

  // Whether the run of next (the right-hand query) can hand its rows over as it builds them.
  bool Takes(const TKVNQueryManager& next) const;
  // The run hands its rows over from now on.
  void Start();
  bool Started() const { return started_; }
  // One right-hand row, in the layout of the right-hand result table.
  void Take(TKVNRowValues& row);
  // After a completed run: what is left to do once every right-hand row is in.
  void Finish();

 private:
  // The live rows of the left-hand result met (or not met) on the right deleted, in row order;
  // only those rows are read.
  void DeleteRowsMet(bool met);

  TKVNQueryManager& into_;
  std::uint8_t set_operator_;
  bool started_ = false;
  // The left-hand rows an equal right-hand row was met for, by row number: INTERSECT keeps
  // them, EXCEPT deletes them, both once every right-hand row is in, in row order.
  std::vector<bool> met_;
};

// The query's row buffer of its result table, its values bound to it and all NULL (the one
// stored rows are read into for comparisons is made by the first comparison); freed again,
// with that one, by FreeRowBuffers (safe to call when none are allocated).
void AllocateRowBuffers(TKVNQueryManager& query);
void FreeRowBuffers(TKVNQueryManager& query) noexcept;

// The number of the result table's index of that name; -1 when it has none.
std::int32_t ResultIndexNumber(TKVNQueryManager& query, const char* name);
// The result index becomes "__OrderBy" when the result table has one.
void UseOrderByIndex(TKVNQueryManager& query);

// The visible select items: the result columns 1..n that equal rows must agree on.
std::int32_t VisibleColumnCount(const TKVNQueryManager& query);

// Each live row of the table in row-number order, read ahead into the buffer; the visit gets
// the row number. Rows deleted meanwhile by the visit itself are fine. Given wanted, only the
// row numbers it accepts are read.
void ForEachStoredRow(TKVNTableManager& table, TKVNRowsetRow& buffer, TKVNRowsetRowValues& values,
                      const std::function<void(std::int32_t row_number)>& visit,
                      const std::function<bool(std::int32_t row_number)>& wanted = {});

// Row changes of a result table; insert answers the new row number.
std::int32_t InsertResultRow(TKVNTableManager& table, TKVNRowValues& values);
void UpdateResultRow(TKVNTableManager& table, TKVNRowValues& values, std::int32_t row_number);
void DeleteResultRow(TKVNTableManager& table, TKVNRowValues& values, std::int32_t row_number);

// The row being built: every value NULL, then each select item evaluated into its column.
void EvaluateSelectRow(TKVNQueryManager& query);
// One select item's expression evaluated into its column of the row being built (an
// aggregate accumulates there in place).
void EvaluateItemIntoRow(TKVNQueryManager& query, TKVNExprToken& item);
// The same into another row of the result table's layout (not an aggregate's item: that one
// accumulates in the row being built whatever the row given).
void EvaluateItemInto(TKVNQueryManager& query, TKVNExprToken& item, TKVNRowValues& row);
// The value the item's expression was last evaluated to, stored as EvaluateItemInto stores it.
void StoreEvaluatedItem(TKVNExprToken& item, TKVNRowValues& row);
// The row being built cleared and given the values of a row of another result, position by
// position (the visible columns and those that follow them as far as both rows reach; the
// row ID stays NULL).
void CopyRowForLookup(TKVNQueryManager& query, TKVNRowValues& values);
// Whether no stored row of the "__Distinct" index equals the row being built. When one does
// and found_row is given, it receives that row's number and the row is left loaded in the
// query's comparison buffer. The query's result keys answer while they are active.
bool IsNewDistinctRow(TKVNQueryManager& query, std::int32_t* found_row = nullptr);
// The number of the stored row that IsNewDistinctRow would find; 0 when none. The row is not
// read for the caller.
std::int32_t EqualStoredRow(TKVNQueryManager& query);
// The row being built, found new by IsNewDistinctRow, was written as row_number: the result
// keys take its key.
void NoteDistinctRow(TKVNQueryManager& query, std::int32_t row_number);
// Every index of the result table left unfilled, for a run whose result keys answer its
// lookups: the rows go in without their keys. Not for a table of the database.
void LeaveResultIndexesUnfilled(TKVNQueryManager& query);
// The result table's indexes left unfilled given the keys of its rows: before the result is
// handed over, and before a lookup that its keys no longer answer.
void FillResultIndexes(TKVNQueryManager& query);
// The row last looked up (IsNewDistinctRow, EqualStoredRow) is or will be deleted: the result
// keys drop its key.
void ForgetDistinctRow(TKVNQueryManager& query);
// After grouping or one-row aggregation: the select items that refer to other select items
// evaluated per stored row (from the last item to the first), then the rows for which HAVING
// is not true deleted (unless HAVING decided the rows before they were written), and under
// DISTINCT every row equal to another in its visible columns.
void FinishGroups(TKVNQueryManager& query, bool having_decided = false);
// Every stored row equal in its visible columns to one before it in "__Distinct" deleted.
void RemoveDuplicateRows(TKVNQueryManager& query);

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_RESULT_ROWS_H
