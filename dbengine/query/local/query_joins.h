// The joins of a query's FROM list: query filters on the sources' cursors (one per WHERE
// condition of a table, one per join on the join's target), nested loops over the join tree
// that yield the row combinations, and the optimiser that may choose a cheaper driver.
//
// The join tree is the query tree's: every FROM entry but the first (the driver) is the target
// of exactly one join, owned by the entry before it in the tree. A combination is the set of
// current rows of all entries' cursors; an entry whose LEFT OUTER partner has no row stands on
// no row (end of file), so its columns read NULL.
#ifndef DBENGINE_QUERY_LOCAL_QUERY_JOINS_H
#define DBENGINE_QUERY_LOCAL_QUERY_JOINS_H

#include <cstdint>
#include <map>
#include <vector>

#include "dbengine/query/local/query_manager.h"

namespace kvn {

class TKVNCursor;
class TKVNCursorValue;
class TKVNDatabaseServices;
class TKVNExprToken;
class TKVNLocalCursor;
class TKVNQueryFilter;
class TKVNValue;

// Access kinds of conditions and filters: the optimisation levels of their roots.
inline constexpr std::int32_t kAccessRowScan = 0;
inline constexpr std::int32_t kAccessPartlyIndexed = 1;
inline constexpr std::int32_t kAccessIndexScan = 2;

// The filters the join steps made, by the condition or join they were made from (the query
// tree keeps no place for them). A filter belongs to its cursor: dropping goes through it.
class TKVNQueryJoinState final : public TKVNJoinState {
 public:
  struct Slot {
    const TKVNExprToken* Entry = nullptr;  // the FROM entry whose cursor holds the filter
    TKVNLocalCursor* Cursor = nullptr;
    TKVNQueryFilter* Filter = nullptr;
  };

  // nil when no filter was made from the node.
  const Slot* Find(const TKVNExprToken& node) const;
  void Keep(const TKVNExprToken& node, const TKVNExprToken& entry, TKVNLocalCursor& cursor,
            TKVNQueryFilter& filter);
  // Every filter dropped from its cursor, every slot cleared. A cursor that its entry has
  // replaced since (a view's cursor is made anew for each run) took its filters with it.
  void DropAll();
  // The filters kept, one for each condition or join they were made from.
  std::size_t Count() const { return slots_.size(); }

  // The filters of a live cursor; the cursor outlives the query's runs, so they are only
  // forgotten, never dropped, when the next live cursor takes their place.
  std::vector<Slot> LiveFilters;

  // The driver is stepped once per combination: its cursor and the services that hear of the
  // progress are looked up once and kept while they stay the same, instead of being cast to
  // from the entry's value and the database on every step.
  // The cursor behind the entry (EntryCursor), the one kept while the entry's value still
  // hands out the same cursor.
  TKVNLocalCursor& DriverCursor(const TKVNExprToken& entry);
  // The same for any entry of the join loops: a join's target is positioned for every row of
  // the entry that owns the join.
  TKVNLocalCursor& TargetCursor(const TKVNExprToken& entry);
  // The services of the database (QueryServicesOf), the ones kept while it is the same.
  TKVNQueryServices& ServicesOf(TKVNDatabaseServices* database);
  // Both looked up again on their next use; a run's set-up starts so.
  void ForgetLookUps();

 private:
  std::map<const TKVNExprToken*, Slot> slots_;
  const TKVNValue* driver_value_ = nullptr;  // the entry's value the cursor was found through
  TKVNCursorValue* driver_source_ = nullptr;
  TKVNCursor* driver_cursor_ = nullptr;  // what the value handed out then
  TKVNLocalCursor* driver_local_ = nullptr;
  // A target's cursor as found through its entry's value, as for the driver.
  struct TargetLookUp {
    const TKVNExprToken* Entry = nullptr;
    const TKVNValue* Value = nullptr;
    TKVNCursorValue* Source = nullptr;
    TKVNCursor* Cursor = nullptr;
    TKVNLocalCursor* Local = nullptr;
  };
  std::vector<TargetLookUp> targets_;
  TKVNDatabaseServices* database_ = nullptr;
  TKVNQueryServices* services_ = nullptr;
};

// The query's join state, made on first use.
TKVNQueryJoinState& JoinStateOf(TKVNQueryManager& query);

// The driver's rows passed as a whole percent of its rows, as lround(passed / count * 100.0)
// gives it in doubles. A run's steps ask with one more row passed each time, and the percent
// stays the same over many of them: the rows passed for which it holds are found once, and a
// step within them is answered without working it out again.
class TKVNPassedPercent {
 public:
  // Inline: a step within the range kept answers with three comparisons.
  std::int32_t At(std::int64_t passed, std::int32_t count) {
    if (count == count_ && passed >= from_ && passed <= to_) return percent_;
    return Find(passed, count);
  }

 private:
  // At for rows passed outside the range kept: the percent worked out, its range found.
  std::int32_t Find(std::int64_t passed, std::int32_t count);

  std::int32_t percent_ = 0;
  std::int32_t count_ = 0;  // 0: nothing kept
  std::int64_t from_ = 0;   // the rows passed for which percent_ holds, with count_
  std::int64_t to_ = 0;
  bool asked_ = false;  // a first answer given: the next one looks for the range
};

// The driver as one generation run steps it, once per combination. Its entry, its cursor and
// the join state are looked up on the first step and kept to the run's end: the sources are
// set up and the joins ordered before a run's first step, and nothing in the run replaces them.
class TKVNDriverSteps {
 public:
  explicit TKVNDriverSteps(TKVNQueryManager& query) : query_(query) {}
  // As TKVNQueryManager::NextQueryCombination: a direct driver's step goes straight on to its
  // own function.
  bool Next(bool progress, bool& go_on);

 private:
  // Next for a driver without joins whose cursor is a plain local one (in local_cursor.cpp).
  bool NextDirect(bool progress, bool& go_on);
  // Next for the first step of a run, which finds the driver, and for a driver that is not
  // direct.
  bool NextThroughJoins(bool progress, bool& go_on);

  TKVNQueryManager& query_;
  TKVNQueryJoinState* state_ = nullptr;  // nil until the first step
  TKVNExprToken* driver_ = nullptr;
  TKVNLocalCursor* cursor_ = nullptr;
  // A driver without joins whose cursor is a plain local one steps through StepAndReadRow.
  bool direct_ = false;
  TKVNPassedPercent percent_;
};

// The cursor's next row, read into its current row as the join loop reads it: deleted rows
// passed over, the row cleared at the end of file.
void NextLiveRow(TKVNLocalCursor& cursor);

// The cursor behind a FROM entry; raises 1000 when the entry's table is not open.
TKVNLocalCursor& EntryCursor(const TKVNExprToken& entry);

// A comma or CROSS join, or one left without a condition: its target is not filtered.
bool IsPlainJoin(const TKVNExprToken& join);

// The access kind and estimated cost of driving the joins from a FROM entry.
struct TKVNJoinCost {
  std::int32_t Kind = kAccessIndexScan;
  std::int64_t Cost = 0;
};
// Temporary join filters on the targets, dropped again on every way out; the costs count
// only with costs set, so that without them only the access kinds decide.
TKVNJoinCost EstimateJoinCost(TKVNQueryManager& query, TKVNExprToken& entry, bool costs);
// Makes a smaller INNER-joined table the driver while that is not more costly, not worse in
// access and leaves a valid join order; true when the order changed.
bool OptimizeJoins(TKVNQueryManager& query);

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_QUERY_JOINS_H
