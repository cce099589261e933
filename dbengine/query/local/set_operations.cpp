// UNION, EXCEPT and INTERSECT: the next query's result table merged into this query's. A chain
// A op1 B op2 C is evaluated as A op1 (B op2 C), since B merges C before A merges B. Partners
// are found through the "__Distinct" index of the result being searched, or its result keys
// while they last, never by scanning it, and rows equal in every visible column are partners
// (NULL matches NULL).
//   UNION          rows of the right side that are new on the left are added
//   UNION ALL      every row of the right side is added
//   EXCEPT [ALL]   each right row removes one equal left row
//   INTERSECT [ALL] every left row without an equal right row is removed
#include <cstdint>
#include <memory>

#include "dbengine/query/local/query_manager.h"
#include "dbengine/query/local/result_rows.h"
#include "dbengine/sql/expr_codes.h"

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

// This result's rows equal to a right-hand row go, one per right-hand row.
void Except(TKVNQueryManager& query, TKVNQueryManager& next) {
  TKVNTableManager& table = *query.ResultTableManager();
  TKVNResultRowReader right(*next.ResultTableManager());
  query.ResultIndex = ResultIndexNumber(query, "__Distinct");
  ForEachStoredRow(*next.ResultTableManager(), *right.buffer, *right.values, [&](std::int32_t) {
    CopyRowForLookup(query, *right.values);
    std::int32_t found = 0;
    if (IsNewDistinctRow(query, &found)) return;
    DeleteResultRow(table, *query.CompareValues, found);
    ForgetDistinctRow(query);
  });
  UseOrderByIndex(query);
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

// The right-hand rows added to this result: all of them, or only those that are new here.
void Union(TKVNQueryManager& query, TKVNQueryManager& next, bool all) {
  TKVNTableManager& table = *query.ResultTableManager();
  TKVNResultRowReader right(*next.ResultTableManager());
  if (all) {
    // Nor with the rows added here.
    query.ResultKeys.reset();
  } else {
    query.ResultIndex = ResultIndexNumber(query, "__Distinct");
  }
  ForEachStoredRow(*next.ResultTableManager(), *right.buffer, *right.values, [&](std::int32_t) {
    CopyRowForLookup(query, *right.values);
    if (all) {
      InsertResultRow(table, *query.RowValues);
    } else if (IsNewDistinctRow(query)) {
      NoteDistinctRow(query, InsertResultRow(table, *query.RowValues));
    }
  });
  if (!all) UseOrderByIndex(query);
}

}  // namespace

void TKVNQueryManager::MergeSetOperation(std::uint8_t set_operator, TKVNQueryManager& next) {
  if (ResultTableManager() == nullptr || next.ResultTableManager() == nullptr) return;
  switch (set_operator) {
    case kSetExcept:
    case kSetExceptAll:
      Except(*this, next);
      return;
    case kSetIntersect:
    case kSetIntersectAll:
      Intersect(*this, next);
      return;
    case kSetUnion:
      Union(*this, next, false);
      return;
    case kSetUnionAll:
      Union(*this, next, true);
      return;
    default:
      return;
  }
}

}  // namespace kvn
