// Source filters and the nested loops over the join tree. A WHERE condition of one table is a
// query filter on that table's cursor, so the cursor visits only qualifying rows; a join's
// condition is a filter on its target's cursor, evaluated again for every row of the entry that
// owns the join. Index-answered WHERE filters are made effective before the optimiser counts
// rows, row-scan filters only after it, so that its counts cost no scans.
#include "dbengine/query/local/query_joins.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/query/local/filters.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/rows_file.h"

namespace kvn {

// ---- TKVNQueryJoinState

const TKVNQueryJoinState::Slot* TKVNQueryJoinState::Find(const TKVNExprToken& node) const {
  const auto found = slots_.find(&node);
  return found != slots_.end() ? &found->second : nullptr;
}

void TKVNQueryJoinState::Keep(const TKVNExprToken& node, const TKVNExprToken& entry,
                              TKVNLocalCursor& cursor, TKVNQueryFilter& filter) {
  slots_[&node] = Slot{&entry, &cursor, &filter};
}

void TKVNQueryJoinState::DropAll() {
  // Each slot is forgotten before its filter goes, so that a failing drop is not repeated.
  while (!slots_.empty()) {
    const Slot slot = slots_.begin()->second;
    slots_.erase(slots_.begin());
    auto* value = AsCursorValue(slot.Entry->Value.get());
    if (value != nullptr && value->GetCursor() == slot.Cursor)
      slot.Cursor->DropQueryFilter(slot.Filter->Handle());
  }
}

TKVNLocalCursor& TKVNQueryJoinState::DriverCursor(const TKVNExprToken& entry) {
  const TKVNValue* value = entry.Value.get();
  if (value != nullptr && value == driver_value_ && driver_source_->GetCursor() == driver_cursor_)
    return *driver_local_;
  TKVNLocalCursor& cursor = EntryCursor(entry);
  // EntryCursor found a cursor value that hands out a cursor.
  driver_source_ = AsCursorValue(entry.Value.get());
  driver_cursor_ = driver_source_->GetCursor();
  driver_value_ = value;
  driver_local_ = &cursor;
  return cursor;
}

TKVNLocalCursor& TKVNQueryJoinState::TargetCursor(const TKVNExprToken& entry) {
  const TKVNValue* value = entry.Value.get();
  auto kept = std::find_if(targets_.begin(), targets_.end(),
                           [&](const TargetLookUp& target) { return target.Entry == &entry; });
  if (kept != targets_.end() && value != nullptr && value == kept->Value &&
      kept->Source->GetCursor() == kept->Cursor)
    return *kept->Local;
  TKVNLocalCursor& cursor = EntryCursor(entry);
  if (kept == targets_.end()) kept = targets_.insert(targets_.end(), TargetLookUp{&entry});
  // EntryCursor found a cursor value that hands out a cursor.
  kept->Value = value;
  kept->Source = AsCursorValue(entry.Value.get());
  kept->Cursor = kept->Source->GetCursor();
  kept->Local = &cursor;
  return cursor;
}

TKVNQueryServices& TKVNQueryJoinState::ServicesOf(TKVNDatabaseServices* database) {
  if (database == nullptr || database != database_) {
    TKVNQueryServices& services = QueryServicesOf(database);
    services_ = &services;
    database_ = database;
  }
  return *services_;
}

void TKVNQueryJoinState::ForgetLookUps() {
  driver_value_ = nullptr;
  driver_source_ = nullptr;
  driver_cursor_ = nullptr;
  driver_local_ = nullptr;
  targets_.clear();
  database_ = nullptr;
  services_ = nullptr;
}

TKVNQueryJoinState& JoinStateOf(TKVNQueryManager& query) {
  // The type is compared rather than cast to, as the joins ask for their state on every step;
  // the class is final, so the comparison finds every state there is.
  if (const TKVNJoinState* joins = query.Joins.get();
      joins != nullptr && typeid(*joins) == typeid(TKVNQueryJoinState))
    return static_cast<TKVNQueryJoinState&>(*query.Joins);
  auto state = std::make_unique<TKVNQueryJoinState>();
  TKVNQueryJoinState& made = *state;
  query.Joins = std::move(state);
  return made;
}

// ---- The tree

TKVNLocalCursor& EntryCursor(const TKVNExprToken& entry) {
  auto* value = AsCursorValue(entry.Value.get());
  if (auto* table = AsTableCursorValue(value)) table->CheckOpen();
  auto* cursor = value != nullptr ? AsLocalCursor(value->GetCursor()) : nullptr;
  if (cursor == nullptr)
    throw EKVNException(
        1000, FormatText("An error occurred with the cursor %s at line %s and column %s (%s)",
                         {entry.CorrelationName.empty() ? entry.Name : entry.CorrelationName,
                          std::to_string(entry.Line), std::to_string(entry.Column),
                          "An attempt was made to access a closed cursor"}));
  return *cursor;
}

bool IsPlainJoin(const TKVNExprToken& join) {
  const bool joins = join.Code == kJoinInner || join.Code == kJoinLeftOuter ||
                     join.Code == kJoinRightOuter;
  return !joins || join.Item(0) == nullptr || join.Target == nullptr;
}

namespace {

TKVNExprToken* JoinsOf(const TKVNExprToken& entry) { return entry.Item(kFromJoins); }

std::int32_t JoinCount(const TKVNExprToken& entry) {
  const TKVNExprToken* joins = JoinsOf(entry);
  return joins != nullptr ? joins->ItemCount() : 0;
}

TKVNExprToken* ConditionsOf(const TKVNExprToken& entry) { return entry.Item(kFromConditions); }

// The row the cursor stands on read into its current row, deleted rows passed over; at end
// of file the current row is cleared, so that the entry's columns read NULL. Every caller
// has just moved the cursor inside the read scope it holds around both.
void ReadLiveRow(TKVNLocalCursor& cursor) {
  TKVNCursorRow& row = *cursor.CurrentRow;
  for (;;) {
    if (cursor.GetEOF()) {
      row.Clear();
      row.RowID = 0;
      row.State = 0;
      return;
    }
    cursor.ReadRowAfterMove(row);
    if (row.State != kRowDeleted) return;
    cursor.NextRow();
  }
}

// The driver's rows passed as a whole percent of its rows, as lround(passed / count * 100.0)
// gives it in doubles. Whole numbers agree with the doubles wherever the share does not lie
// exactly halfway between two percents; there the doubles' own rounding decides.
std::int32_t PassedPercent(std::int64_t passed, std::int32_t count) {
  if (count <= 0) return 0;
  const std::int64_t twice = 2 * std::int64_t{count};
  const std::int64_t halves = 200 * passed + count;
  if (passed < 0 || halves % twice == 0)
    return static_cast<std::int32_t>(std::lround(static_cast<double>(passed) / count * 100.0));
  return static_cast<std::int32_t>(halves / twice);
}

}  // namespace

void NextLiveRow(TKVNLocalCursor& cursor) {
  TKVNLocalCursor::ReadScope read(cursor);
  cursor.NextRow();
  ReadLiveRow(cursor);
}

std::int32_t TKVNPassedPercent::Find(std::int64_t passed, std::int32_t count) {
  const std::int32_t percent = PassedPercent(passed, count);
  percent_ = percent;
  count_ = count > 0 ? count : 0;
  from_ = to_ = passed;
  // A single question (a new driver step for each combination) is answered as it is; the
  // range is looked for from the second on, and only within the driver's rows.
  if (!asked_ || count <= 0 || passed < 0 || passed > count) {
    asked_ = true;
    return percent;
  }
  // percent holds below (2 * percent + 1) * count / 200 rows passed, except where that share
  // lies exactly halfway, which the doubles decide: the end found so is checked against
  // PassedPercent itself, which never falls as the rows passed rise, so that every row count
  // within the range has the percent.
  const std::int64_t limit = (std::int64_t{2} * percent + 1) * count;
  std::int64_t to = std::max(passed, (limit + 199) / 200 - 1);
  while (to > passed && PassedPercent(to, count) != percent) --to;
  while (to < count && PassedPercent(to + 1, count) == percent) ++to;
  to_ = to;
  return percent;
}

namespace {

// The join loops of one query: the recursive steps of FirstCombination and NextCombination.
class JoinLoop {
 public:
  explicit JoinLoop(TKVNQueryManager& query)
      : JoinLoop(query, JoinStateOf(query), query.FromEntry(0)) {}
  // With the query's join state and driving entry already at hand.
  JoinLoop(TKVNQueryManager& query, TKVNQueryJoinState& state, const TKVNExprToken* driver)
      : query_(query), state_(state), driver_(driver) {}

  bool First(TKVNExprToken& entry, bool progress, bool& go_on) {
    return First(entry, state_.TargetCursor(entry), progress, go_on);
  }

  // The same with the entry's cursor already at hand.
  bool First(TKVNExprToken& entry, TKVNLocalCursor& cursor, bool progress, bool& go_on) {
    {
      TKVNLocalCursor::ReadScope read(cursor);
      cursor.FirstRow();
      ReadLiveRow(cursor);
    }
    if (cursor.GetEOF()) {
      // The targets follow the empty row, so that an outer join below shows no stale row.
      if (&entry != driver_) PositionJoins(entry, progress, go_on);
      return false;
    }
    if (JoinCount(entry) == 0) return true;
    return Search(entry, cursor, progress, go_on);
  }

  bool Next(TKVNExprToken& entry, bool progress, bool& go_on) {
    return Next(entry, state_.TargetCursor(entry), progress, go_on);
  }

  // The same with the entry's cursor already at hand.
  bool Next(TKVNExprToken& entry, TKVNLocalCursor& cursor, bool progress, bool& go_on) {
    if (JoinCount(entry) == 0) {
      NextLiveRow(cursor);
      return !cursor.GetEOF();
    }
    if (Advance(entry, JoinCount(entry) - 1, progress, go_on)) return true;
    NextLiveRow(cursor);
    return Search(entry, cursor, progress, go_on);
  }

 private:
  // From the cursor's row on: the first row for which every join finds its partners. When no
  // row does, the targets follow the empty row as at a start on no row: an outer join of the
  // last row tried would otherwise still show its partner.
  bool Search(TKVNExprToken& entry, TKVNLocalCursor& cursor, bool progress, bool& go_on) {
    bool found = false;
    while (go_on && !cursor.GetEOF()) {
      found = PositionJoins(entry, progress, go_on);
      if (found) break;
      NextLiveRow(cursor);
      if (progress) go_on = query_.QueryServices().Progress();
    }
    if (!found && go_on && cursor.GetEOF() && &entry != driver_)
      PositionJoins(entry, progress, go_on);
    return found;
  }

  // Every join of the entry positioned on its first partners of the entry's current row; a
  // LEFT OUTER join counts as found without a partner.
  bool PositionJoins(TKVNExprToken& entry, bool progress, bool& go_on) {
    TKVNExprToken* joins = JoinsOf(entry);
    bool all = true;
    for (std::int32_t i = 0; joins != nullptr && i < joins->ItemCount() && go_on; ++i) {
      TKVNExprToken* join = joins->Item(i);
      if (join == nullptr || join->Target == nullptr) continue;
      TKVNLocalCursor& target = state_.TargetCursor(*join->Target);
      if (!IsPlainJoin(*join)) {
        if (const TKVNQueryJoinState::Slot* slot = state_.Find(*join)) {
          // Another filter on the same condition (the optimiser's estimates) may have turned
          // its outer references back when it went.
          slot->Filter->Expression().MarkOuterColumns(join->Target);
          // First below moves the target's cursor to its first row: it need not go back to its
          // last row before.
          if (slot->Cursor == &target)
            slot->Cursor->ActivateQueryFilterForFirstRow(slot->Filter->Handle());
          else
            slot->Cursor->ActivateQueryFilter(slot->Filter->Handle());
        }
      }
      const bool found = First(*join->Target, target, progress, go_on);
      if (!found && join->Code != kJoinLeftOuter) all = false;
    }
    return all;
  }

  // The next combination of joins 0 to index of the entry, the later ones reset to their first.
  bool Advance(TKVNExprToken& entry, std::int32_t index, bool progress, bool& go_on) {
    if (index < 0) return false;
    TKVNExprToken* join = JoinsOf(entry)->Item(index);
    if (join == nullptr || join->Target == nullptr) return Advance(entry, index - 1, progress, go_on);
    if (Next(*join->Target, progress, go_on)) return true;
    if (!Advance(entry, index - 1, progress, go_on)) return false;
    // The target's filter still holds for the entry's row, which did not move.
    const bool found = First(*join->Target, progress, go_on);
    return found || join->Code == kJoinLeftOuter;
  }

  TKVNQueryManager& query_;
  TKVNQueryJoinState& state_;
  const TKVNExprToken* driver_;
};

// Each WHERE filter whose access kind lies within the bounds made effective; the filters of
// the entries in skipped are left alone.
void ActivateWhereFilters(TKVNQueryManager& query, std::int32_t from_kind, std::int32_t to_kind,
                          const std::vector<const TKVNExprToken*>& skipped = {}) {
  TKVNQueryJoinState& state = JoinStateOf(query);
  for (std::int32_t i = 0; i < query.FromCount(); ++i) {
    if (std::find(skipped.begin(), skipped.end(), query.FromEntry(i)) != skipped.end()) continue;
    const TKVNExprToken* conditions = ConditionsOf(*query.FromEntry(i));
    for (std::int32_t c = 0; conditions != nullptr && c < conditions->ItemCount(); ++c) {
      const TKVNExprToken* condition = conditions->Item(c);
      const TKVNQueryJoinState::Slot* slot =
          condition != nullptr ? state.Find(*condition) : nullptr;
      if (slot == nullptr) continue;
      const std::int32_t kind = slot->Filter->Level();
      if (kind >= from_kind && kind <= to_kind)
        slot->Cursor->ActivateQueryFilter(slot->Filter->Handle());
    }
  }
}

// A table's WHERE condition needs its row estimates where an AND weighs one side against the
// other, or where the plan prints them; elsewhere they go unread and the index is not asked.
bool WhereEstimatesRead(const TKVNQueryManager& query, const TKVNExprToken& condition) {
  return query.PlanActive || AnyExprNode(&condition, [](const TKVNExprToken& node) {
           return node.Kind == kKindBinary && node.Code == kOpAnd;
         });
}

// A filter on the condition's own tree, which the query keeps and whose node values it
// prepared. SQL comparisons stay exact: no "*" patterns, letter case as the columns say.
TKVNQueryFilter& MakeFilter(TKVNQueryManager& query, TKVNLocalCursor& cursor,
                            TKVNExprToken& condition, const TKVNExprToken& entry, bool where,
                            bool estimate, bool keep_on_live_cursor) {
  if (where && estimate) estimate = WhereEstimatesRead(query, condition);
  return *cursor.CreateQueryFilter(&query.Context(), &condition, false, true, estimate,
                                   keep_on_live_cursor, &entry, where);
}

// A correlated sub-query over one base table runs once per outer row over the same cursor:
// the WHERE filters its last run made there, one for each condition, are made effective again
// under the outer row's values instead of being dropped and made anew. False, having done
// nothing but open or refresh the table's cursor, when they are not all there (the first run,
// a plan being written, another source or cursor).
bool ReactivateKeptWhereFilters(TKVNQueryManager& query, TKVNQueryJoinState& state) {
  if (!query.IsCorrelated() || query.PlanActive || query.FromCount() != 1 || state.Count() == 0)
    return false;
  TKVNExprToken& entry = *query.FromEntry(0);
  const TKVNExprToken* conditions = ConditionsOf(entry);
  auto* table = AsTableCursorValue(entry.Value.get());
  if (conditions == nullptr || table == nullptr || table->ViewQuery() != nullptr ||
      dynamic_cast<TKVNTableManager*>(table->TableManager()) == nullptr)
    return false;
  query.Evaluator().Evaluate(entry);
  const TKVNLocalCursor& cursor = EntryCursor(entry);
  std::vector<const TKVNQueryJoinState::Slot*> slots;
  for (std::int32_t c = 0; c < conditions->ItemCount(); ++c) {
    const TKVNExprToken* condition = conditions->Item(c);
    if (condition == nullptr) continue;
    const TKVNQueryJoinState::Slot* slot = state.Find(*condition);
    if (slot == nullptr || slot->Entry != &entry || slot->Cursor != &cursor) return false;
    slots.push_back(slot);
  }
  if (slots.size() != state.Count()) return false;
  // The run goes to the cursor's first row right after.
  for (const TKVNQueryJoinState::Slot* slot : slots)
    slot->Cursor->ActivateQueryFilterForFirstRow(slot->Filter->Handle());
  return true;
}

}  // namespace

// ---- The query manager's join steps

void TKVNQueryManager::SetupSources() {
  TKVNQueryJoinState& state = JoinStateOf(*this);
  state.ForgetLookUps();
  if (ReactivateKeptWhereFilters(*this, state)) return;
  // The filters of the last run go first, so that the source lines count every row again.
  state.DropAll();
  const std::int32_t count = FromCount();
  for (std::int32_t i = 0; i < count; ++i) {
    TKVNExprToken& entry = *FromEntry(i);
    Evaluator().Evaluate(entry);
    TKVNLocalCursor& cursor = EntryCursor(entry);
    if (PlanActive) WriteSourceTableLine(entry, cursor.GetRowCount());
  }
  if (PlanActive && !Sensitive) WriteInsensitiveResultSet();

  const bool conditions = HasWhereConditions();
  if (conditions) {
    if (PlanActive) WriteFilteringHeading();
    for (std::int32_t i = 0; i < count; ++i) {
      TKVNExprToken& entry = *FromEntry(i);
      TKVNExprToken* list = ConditionsOf(entry);
      for (std::int32_t c = 0; list != nullptr && c < list->ItemCount(); ++c) {
        TKVNExprToken* condition = list->Item(c);
        if (condition == nullptr) continue;
        TKVNLocalCursor& cursor = EntryCursor(entry);
        TKVNQueryFilter& filter = MakeFilter(*this, cursor, *condition, entry, true, true, false);
        state.Keep(*condition, entry, cursor, filter);
        if (PlanActive) WriteTableFilter(entry, *filter.Expression().Tree);
      }
    }
    if (PlanActive) {
      const TKVNExprToken* rows = ResultConditions();
      for (std::int32_t c = 0; rows != nullptr && c < rows->ItemCount(); ++c)
        if (rows->Item(c) != nullptr) WriteResultRowFilter(*rows->Item(c));
    }
  }

  if (count <= 1) {
    ActivateWhereFilters(*this, kAccessRowScan, kAccessIndexScan);
    return;
  }
  if (conditions) ActivateWhereFilters(*this, kAccessPartlyIndexed, kAccessIndexScan);
  if (PlanActive) WriteJoinsHeading();
  if (QueryHasNoJoinOptimize(Query())) {
    if (PlanActive) WriteNoJoinOptimize();
  } else {
    const bool reordered = OptimizeJoins(*this);
    if (PlanActive) WriteJoinOptimizerOutcome(reordered);
  }
  // The target of a join has its row-scan WHERE filters worked out on the rows its join filter
  // leaves for each outer row rather than over the whole table: they stand behind the join
  // filter and are evaluated again whenever it is.
  std::vector<const TKVNExprToken*> targets;
  for (std::int32_t i = 0; i < FromCount(); ++i) {
    TKVNExprToken* joins = JoinsOf(*FromEntry(i));
    for (std::int32_t j = 0; joins != nullptr && j < joins->ItemCount(); ++j) {
      TKVNExprToken* join = joins->Item(j);
      if (join != nullptr && !IsPlainJoin(*join)) targets.push_back(join->Target);
    }
  }
  if (conditions) ActivateWhereFilters(*this, kAccessRowScan, kAccessRowScan, targets);

  const bool costs = QueryHasJoinOptimizeCosts(Query());
  for (std::int32_t i = 0; i < FromCount(); ++i) {
    TKVNExprToken* joins = JoinsOf(*FromEntry(i));
    for (std::int32_t j = 0; joins != nullptr && j < joins->ItemCount(); ++j) {
      TKVNExprToken* join = joins->Item(j);
      if (join == nullptr || IsPlainJoin(*join)) continue;
      TKVNLocalCursor& cursor = EntryCursor(*join->Target);
      TKVNQueryFilter& filter =
          MakeFilter(*this, cursor, *join->Item(0), *join->Target, false, costs, false);
      state.Keep(*join, *join->Target, cursor, filter);
      if (PlanActive) WriteJoinFilter(*join, *filter.Expression().Tree);
    }
  }
  for (const TKVNExprToken* target : targets) {
    const TKVNExprToken* list = ConditionsOf(*target);
    for (std::int32_t c = 0; conditions && list != nullptr && c < list->ItemCount(); ++c) {
      const TKVNExprToken* condition = list->Item(c);
      const TKVNQueryJoinState::Slot* slot =
          condition != nullptr ? state.Find(*condition) : nullptr;
      if (slot != nullptr && slot->Filter->Level() == kAccessRowScan && !slot->Filter->Active())
        slot->Cursor->DeferQueryFilter(slot->Filter->Handle());
    }
  }
}

bool TKVNQueryManager::FirstCombination(TKVNExprToken& entry, bool progress, bool& go_on) {
  return JoinLoop(*this).First(entry, progress, go_on);
}

bool TKVNQueryManager::NextCombination(TKVNExprToken& entry, bool progress, bool& go_on) {
  return JoinLoop(*this).Next(entry, progress, go_on);
}

bool TKVNQueryManager::NextQueryCombination(bool progress, bool& go_on) {
  return TKVNDriverSteps(*this).Next(progress, go_on);
}

// Next holds nothing but the choice, and so needs no frame of its own: each way goes on in
// its own function. Out of line, so that the generation loop around it stays small.
[[gnu::noinline]] bool TKVNDriverSteps::Next(bool progress, bool& go_on) {
  if (direct_) return NextDirect(progress, go_on);
  return NextThroughJoins(progress, go_on);
}

[[gnu::noinline]] bool TKVNDriverSteps::NextThroughJoins(bool progress, bool& go_on) {
  if (state_ == nullptr) {
    TKVNQueryJoinState& state = JoinStateOf(query_);
    driver_ = query_.FromEntry(0);
    cursor_ = &state.DriverCursor(*driver_);
    state_ = &state;
    // The type is compared once for the run rather than at every step.
    direct_ = JoinCount(*driver_) == 0 && typeid(*cursor_) == typeid(TKVNLocalCursor);
  }
  if (direct_) return NextDirect(progress, go_on);
  TKVNLocalCursor& cursor = *cursor_;
  if (progress) {
    const std::int32_t percent = percent_.At(query_.DriverRowsPassed, cursor.GetRowCount());
    go_on = state_->ServicesOf(query_.Context().CurrentDatabase).ProgressPercent(percent);
  }
  if (!go_on) return false;
  if (!JoinLoop(query_, *state_, driver_).Next(*driver_, cursor, progress, go_on)) return false;
  ++query_.RowsVisited;
  const std::int32_t row_id = cursor.GetRowID();
  if (row_id != query_.LastDriverRowID) {
    ++query_.DriverRowsPassed;
    query_.LastDriverRowID = row_id;
  }
  return true;
}

bool TKVNQueryManager::ApplyWhereFilter(TKVNLocalCursor& cursor) {
  TKVNExprToken& entry = *FromEntry(0);
  if (PlanActive) WriteSensitiveResultSet(entry, cursor);
  TKVNQueryJoinState& state = JoinStateOf(*this);
  state.LiveFilters.clear();
  if (!HasWhereConditions()) return true;
  if (PlanActive) WriteFilteringHeading();
  // Every condition of the table: a live cursor that missed one would show rows the query
  // excludes.
  TKVNExprToken* list = ConditionsOf(entry);
  for (std::int32_t c = 0; list != nullptr && c < list->ItemCount(); ++c) {
    TKVNExprToken* condition = list->Item(c);
    if (condition == nullptr) continue;
    TKVNQueryFilter& filter = MakeFilter(*this, cursor, *condition, entry, true, true, true);
    state.LiveFilters.push_back({&entry, &cursor, &filter});
    if (PlanActive) WriteTableFilter(entry, *filter.Expression().Tree);
    cursor.ActivateQueryFilter(filter.Handle());
  }
  return true;
}

std::optional<bool> TKVNQueryManager::FindsRowAgain(TKVNCursor& cursor) {
  if (!IsCorrelated() || GeneratePlan || !ReRunsLive(cursor)) return std::nullopt;
  const std::vector<TKVNQueryJoinState::Slot>& slots = JoinStateOf(*this).LiveFilters;
  if (slots.size() != 1 || slots.front().Cursor != &cursor) return std::nullopt;
  TKVNExecutionManager::Execute();
  PrepareResult(false);
  std::optional<bool> found;
  {
    struct ExecutingFlag {
      bool& flag;
      explicit ExecutingFlag(bool& f) : flag(f) { flag = true; }
      ~ExecutingFlag() { flag = false; }
    } executing(Executing);
    found = slots.front().Cursor->QueryFilterFindsRow(slots.front().Filter->Handle());
  }
  if (!found.has_value()) return std::nullopt;
  SumSourceUpdateCounters();
  ++RunCount;
  return found;
}

void TKVNQueryManager::ReactivateWhereFilter(TKVNLocalCursor& cursor, bool to_first_row) {
  for (const TKVNQueryJoinState::Slot& slot : JoinStateOf(*this).LiveFilters) {
    if (slot.Cursor != &cursor) continue;
    if (to_first_row)
      cursor.ActivateQueryFilterForFirstRow(slot.Filter->Handle());
    else
      cursor.ActivateQueryFilter(slot.Filter->Handle());
  }
}

}  // namespace kvn
