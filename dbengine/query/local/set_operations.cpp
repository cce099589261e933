// UNION, EXCEPT and INTERSECT: the next query's rows merged into this query's result. A chain
// A op1 B op2 C is evaluated as A op1 (B op2 C), since B merges C before A merges B. Partners
// are found through the "__Distinct" index of the result being searched, or its result keys
// while they last, never by scanning it, and rows equal in every visible column are partners
// (NULL matches NULL).
//   UNION          rows of the right side that are new on the left are added
//   UNION ALL      every row of the right side is added
//   EXCEPT [ALL]   each right row removes one equal left row; under EXCEPT the left rows met
//                  are marked and go together after the last right row, in row order
//   INTERSECT [ALL] every left row without an equal right row is removed
// The right side's rows come either as its run builds them (TKVNSetMerge) or, after the run,
// from its result table (MergeSetOperation); UNION and EXCEPT treat each row the same way in
// both (through TKVNSetMerge), one at a time in the order the right side built them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/query/local/query_manager.h"
#include "dbengine/query/local/result_rows.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/storage/rows_file.h"

namespace kvn {

namespace {

// A row buffer of another result table with its values, for walking that table.
struct TKVNResultRowReader {
  explicit TKVNResultRowReader(TKVNTableManager& table)
      : buffer(table.CreateRowBuffer()), values(std::make_unique<TKVNRowsetRowValues>(&table)) {
    values->BindRow(buffer.get());
  }
  ~TKVNResultRowReader() { values.reset(); }
  std::unique_ptr<TKVNRowsetRow> buffer;
  std::unique_ptr<TKVNRowsetRowValues> values;
};

// Before the first right-hand row of UNION or EXCEPT.
void StartRows(TKVNQueryManager& query, std::uint8_t set_operator) {
  if (set_operator == kSetUnionAll) {
    // Its keys are not kept up with the rows added here.
    query.ResultKeys.reset();
  } else {
    query.ResultIndex = ResultIndexNumber(query, "__Distinct");
  }
}

// One right-hand row of UNION or EXCEPT ALL: this result's equal row goes (EXCEPT ALL), or the
// row is added, always or only when it is new here (UNION).
void MergeRow(TKVNQueryManager& query, std::uint8_t set_operator, TKVNRowValues& right) {
  TKVNTableManager& table = *query.ResultTableManager();
  CopyRowForLookup(query, right);
  if (set_operator == kSetExceptAll) {
    // At once: the next equal right row must find the next equal left row.
    std::int32_t found = 0;
    if (IsNewDistinctRow(query, &found)) return;
    DeleteResultRow(table, *query.CompareValues, found);
    ForgetDistinctRow(query);
  } else if (set_operator == kSetUnionAll) {
    InsertResultRow(table, *query.RowValues);
  } else if (IsNewDistinctRow(query)) {
    NoteDistinctRow(query, InsertResultRow(table, *query.RowValues));
  }
}

// This result's rows without an equal row on the right go; the lookups run in the next
// query's own row buffers.
void Intersect(TKVNQueryManager& query, TKVNQueryManager& next) {
  TKVNTableManager& table = *query.ResultTableManager();
  // Its keys are not kept up with the rows deleted here.
  query.ResultKeys.reset();
  const std::int32_t next_index = next.ResultIndex;
  AllocateRowBuffers(next);
  try {
    next.ResultIndex = ResultIndexNumber(next, "__Distinct");
    ForEachStoredRow(table, *query.RowBuffer, *query.RowValues, [&](std::int32_t n) {
      CopyRowForLookup(next, *query.RowValues);
      if (IsNewDistinctRow(next)) DeleteResultRow(table, *query.RowValues, n);
    });
  } catch (...) {
    FreeRowBuffers(next);
    next.ResultIndex = next_index;
    throw;
  }
  FreeRowBuffers(next);
  next.ResultIndex = next_index;
  UseOrderByIndex(next);
}

// Whether each visible column compares text by the same rule in both results.
bool SameTextRules(const TKVNQueryManager& left, const TKVNQueryManager& right) {
  TKVNRowLayout& left_columns = left.ResultTableManager()->RowColumns();
  TKVNRowLayout& right_columns = right.ResultTableManager()->RowColumns();
  for (std::int32_t c = 1, visible = VisibleColumnCount(left); c <= visible; ++c)
    if (left_columns.GetColumn(c)->Collation() != right_columns.GetColumn(c)->Collation())
      return false;
  return true;
}

// Whether a row of the table goes without its values read: no index takes its keys out, each
// being left unfilled, and no log records it.
bool DeletesUnread(TKVNTableManager& table) {
  if (table.GetPublishManager() != nullptr) return false;
  for (std::int32_t i = 0; i < table.IndexCount(); ++i)
    if (!table.IndexUnfilled(i)) return false;
  return true;
}

}  // namespace

bool TKVNSetMerge::Takes(const TKVNQueryManager& next) const {
  if (into_.ResultTableManager() == nullptr || next.HasNextQuery || next.HasGroupBy ||
      next.OneRowAggregate || next.HasOrderBy || next.HasRange || next.Resume || next.Sensitive ||
      next.InPlaceAnswer != nullptr || next.TargetTable != nullptr)
    return false;
  switch (set_operator_) {
    // The rows met on the right are marked on the left, searched as the right side compares.
    case kSetIntersect:
      return SameTextRules(into_, next);
    // The left side is distinct: one equal row each.
    case kSetUnion:
    case kSetExcept:
      return true;
    // Each right-hand duplicate counts here: a distinct right side must stay so.
    case kSetUnionAll:
    case kSetExceptAll:
      return !next.NeedsDistinct;
    default:
      return false;
  }
}

void TKVNSetMerge::Start() {
  started_ = true;
  met_.clear();
  if (set_operator_ != kSetIntersect) StartRows(into_, set_operator_);
}

void TKVNSetMerge::Take(TKVNRowValues& row) {
  if (set_operator_ != kSetIntersect && set_operator_ != kSetExcept) {
    MergeRow(into_, set_operator_, row);
    return;
  }
  CopyRowForLookup(into_, row);
  const std::int32_t found = EqualStoredRow(into_);
  if (found <= 0) return;
  const auto at = static_cast<std::size_t>(found);
  if (at >= met_.size()) met_.resize(at + 1, false);
  met_[at] = true;
  // The left side is distinct: the keys need not find it again for an equal right row that
  // follows (without them the index finds it and marks it again).
  if (set_operator_ == kSetExcept) ForgetDistinctRow(into_);
}

void TKVNSetMerge::Finish() {
  if (set_operator_ == kSetExcept) {
    DeleteRowsMet(true);
  } else if (set_operator_ == kSetIntersect) {
    // Its keys are not kept up with the rows deleted here.
    into_.ResultKeys.reset();
    DeleteRowsMet(false);
  }
  UseOrderByIndex(into_);
}

void TKVNSetMerge::DeleteRowsMet(bool met) {
  TKVNTableManager& table = *into_.ResultTableManager();
  const auto wanted = [&](std::int32_t n) {
    const auto at = static_cast<std::size_t>(n);
    return (at < met_.size() && met_[at]) == met;
  };
  if (DeletesUnread(table)) {
    const std::int32_t count = table.GetBlockCount();
    for (std::int32_t n = 1; n <= count; ++n) {
      if (!wanted(n)) continue;
      // Read ahead, as a walk over the rows reads: past the row cache the rows lie in the file.
      TKVNRowsetRow* row = table.GetRow(n, true);
      const bool live = row->GetState() == kRowLive;
      table.ReleaseRow(row);
      if (!live) continue;
      std::int32_t update_counter = 0;
      table.DeleteRowData(*into_.RowValues, n, update_counter, 0);
    }
    std::vector<bool>().swap(met_);
    return;
  }
  // Read for its keys, which the indexes that are filled drop with it.
  ForEachStoredRow(
      table, *into_.RowBuffer, *into_.RowValues,
      [&](std::int32_t n) { DeleteResultRow(table, *into_.RowValues, n); },
      wanted);
  std::vector<bool>().swap(met_);
}

void TKVNQueryManager::MergeSetOperation(std::uint8_t set_operator, TKVNQueryManager& next) {
  if (ResultTableManager() == nullptr || next.ResultTableManager() == nullptr) return;
  switch (set_operator) {
    case kSetIntersect:
    case kSetIntersectAll:
      Intersect(*this, next);
      return;
    case kSetExcept:
    case kSetExceptAll:
    case kSetUnion:
    case kSetUnionAll: {
      TKVNResultRowReader right(*next.ResultTableManager());
      TKVNSetMerge merge(*this, set_operator);
      merge.Start();
      ForEachStoredRow(*next.ResultTableManager(), *right.buffer, *right.values,
                       [&](std::int32_t) { merge.Take(*right.values); });
      merge.Finish();
      return;
    }
    default:
      return;
  }
}

}  // namespace kvn
