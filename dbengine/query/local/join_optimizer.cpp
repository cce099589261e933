// The join optimiser: the driver is the outermost loop, and every one of its rows evaluates the
// join filters of the tables inside again, so a smaller driver is preferred. A table may lead
// only when it is reached by INNER joins that no LEFT OUTER join lies above: turning an outer
// join around would change the result. A new order is kept only when it is valid, not more
// costly and not worse in access; otherwise the previous order is restored.
#include <memory>

#include "dbengine/query/local/filters.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/query/local/query_joins.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_rewrites.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {
namespace {

// A filter that exists only while the cost is estimated.
class TemporaryFilter {
 public:
  TemporaryFilter(TKVNLocalCursor& cursor, TKVNQueryFilter& filter)
      : cursor_(cursor), filter_(filter) {}
  ~TemporaryFilter() {
    try {
      cursor_.DropQueryFilter(filter_.Handle());
    } catch (...) {
      // The estimate's own failure is the one reported; the cursor frees its filters at close.
    }
  }
  TemporaryFilter(const TemporaryFilter&) = delete;
  TemporaryFilter& operator=(const TemporaryFilter&) = delete;
  TKVNQueryFilter& Filter() { return filter_; }

 private:
  TKVNLocalCursor& cursor_;
  TKVNQueryFilter& filter_;
};

// Whether the entry may become the driver: the target of an INNER join, and neither it nor
// any table above it along INNER joins is the target of a LEFT OUTER join.
bool MayLead(const TKVNExprToken* query, const TKVNExprToken* entry) {
  return IsInnerJoinTarget(query, entry) && !IsJoinTargetInChain(query, kJoinLeftOuter, entry);
}

}  // namespace

TKVNJoinCost EstimateJoinCost(TKVNQueryManager& query, TKVNExprToken& entry, bool costs) {
  TKVNJoinCost result;
  const TKVNExprToken* joins = entry.Item(kFromJoins);
  const bool has_rows = EntryCursor(entry).GetRowCount() > 0;
  for (std::int32_t i = 0; joins != nullptr && i < joins->ItemCount(); ++i) {
    TKVNExprToken* join = joins->Item(i);
    if (join == nullptr || IsPlainJoin(*join)) continue;
    TKVNExprToken& target = *join->Target;
    TKVNLocalCursor& cursor = EntryCursor(target);
    TemporaryFilter temporary(cursor, *cursor.CreateQueryFilter(&query.Context(), join->Item(0),
                                                                false, true, costs, false,
                                                                &target, false));
    const TKVNExprToken* root = temporary.Filter().Expression().Tree;
    const std::int64_t rows = root != nullptr ? root->RowEstimate : 0;
    const std::int32_t kind = temporary.Filter().Level();
    const TKVNExprToken* target_joins = target.Item(kFromJoins);
    if (target_joins == nullptr || target_joins->ItemCount() == 0) {
      result.Kind = CombineOptimizeLevels(result.Kind, kind);
      if (has_rows && costs) result.Cost += rows;
    } else {
      const TKVNJoinCost inner = EstimateJoinCost(query, target, costs);
      result.Kind = CombineOptimizeLevels(result.Kind, inner.Kind);
      if (has_rows && costs) result.Cost += inner.Cost * rows;
    }
  }
  return result;
}

bool OptimizeJoins(TKVNQueryManager& query) {
  TKVNExprToken* tree = query.Query();
  TKVNExprToken* from = query.FromList();
  if (from == nullptr) return false;
  const bool costs = QueryHasJoinOptimizeCosts(tree);
  bool reordered = false;
  // Every accepted order has a driver with fewer rows than the one before, so this ends.
  for (bool accepted = true; accepted;) {
    accepted = false;
    TKVNExprToken* old = from->Item(0);
    std::int32_t best = EntryCursor(*old).GetRowCount();
    for (std::int32_t i = 1; i < from->ItemCount() && !accepted; ++i) {
      TKVNExprToken* candidate = from->Item(i);
      if (!MayLead(tree, candidate)) continue;
      const std::int32_t rows = EntryCursor(*candidate).GetRowCount();
      if (rows >= best) continue;
      const TKVNJoinCost before = EstimateJoinCost(query, *old, costs);
      RerootJoin(tree, kJoinInner, candidate, false);
      NumberFromEntries(tree, false);
      TKVNJoinCost after;
      try {
        after = EstimateJoinCost(query, *candidate, costs);
      } catch (...) {
        RerootJoin(tree, kJoinInner, old, true);
        NumberFromEntries(tree, true);
        throw;
      }
      if (before.Cost >= after.Cost && after.Kind >= before.Kind && JoinOrderValid(tree)) {
        NumberFromEntries(tree, true);
        reordered = accepted = true;
        continue;
      }
      RerootJoin(tree, kJoinInner, old, true);
      NumberFromEntries(tree, false);
      best = EntryCursor(*old).GetRowCount();
    }
  }
  return reordered;
}

}  // namespace kvn
