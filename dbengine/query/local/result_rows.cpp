// Generation of an insensitive query's result rows into its result table. The row
// combinations of the FROM list come from the join loops; each one that passes the result-row
// conditions is written in one of four forms, chosen in this order:
//   grouped   (GROUP BY)            one row per group, found through "__GroupBy"
//   distinct  (DISTINCT, or a set operator other than UNION ALL here or on the next query)
//                                   a row only when "__Distinct" holds no equal one
//   aggregate (aggregates only)     exactly one row, also over no combination at all
//   plain                           every combination, stopping early at a RANGE end
// Then HAVING and the select items that refer to other select items, and finally the merge of
// the next query of a set operation. The table stays in bulk-update mode for the whole run
// and the query's evaluation context is installed; both are undone on every way out.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/query/evaluator_values.h"
#include "dbengine/query/local/filter_scans.h"
#include "dbengine/query/local/filters.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/query/local/query_joins.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/query/local/result_rows.h"
#include "dbengine/query/local/stored_fields.h"
#include "dbengine/query/prepared_expr.h"
#include "dbengine/query/query_values.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/evaluator_support.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/validator.h"
#include "dbengine/storage/index_file.h"
#include "platform/core/byte_order.h"

namespace kvn {

namespace {

// The rows over which a walk tries comparing a row with the one before it (grouping, DISTINCT)
// before it decides whether the comparison pays.
constexpr std::int64_t kTrialRows = 256;

// Where a plain RANGE-limited generation stopped: whether a combination was reached that has
// not been written yet, from which the next run resumes.
struct TKVNRowGenerationState : TKVNResultRowState {
  bool Pending = false;
};

using TKVNSeenValues = std::vector<std::unique_ptr<TKVNContainedValue>>;

// Whether the result table's indexes may be left unfilled while the run writes its rows: not
// those of a table of the database (CREATE TABLE ... AS), which others read.
bool IndexesMayWait(const TKVNTableManager& table) {
  return table.PrivateRows && table.BaseTable() != nullptr && table.BaseTable()->Temporary();
}

// The rows of groups met again while a grouped result is built. A visit changes the group's
// aggregates, and writing the row each time would move its keys in every result index (an
// ORDER BY over an aggregate moves at each one): the row's latest bytes are held here instead,
// and each held row is written once, when the walk ends or when the holding is full (as many
// rows as the table's row cache is given room for). The grouping index never moves meanwhile,
// since a group's keys do not change. Rows with BLOBs are written as before: their values do
// not all lie in the row's bytes.
class TKVNHeldGroupRows {
 public:
  explicit TKVNHeldGroupRows(TKVNTableManager& table)
      : table_(table),
        capacity_(table.HasBlobColumns()
                      ? 0
                      : static_cast<std::size_t>(std::max(table.GetRowCacheCount(), 1))) {}

  // The held bytes of the stored row, or nullptr when it is read from the table.
  const TKVNRowsetRow* Find(std::int32_t row_number) const {
    const auto found = rows_.find(row_number);
    return found != rows_.end() ? found->second.get() : nullptr;
  }
  // The bytes in the buffer held as the stored row's for a later write; false when rows are
  // not held and the caller writes. A full holding is written out first, through the buffer
  // and the values bound to it.
  bool Hold(std::int32_t row_number, TKVNRowsetRow& buffer, TKVNRowsetRowValues& values) {
    if (capacity_ == 0) return false;
    if (const auto found = rows_.find(row_number); found != rows_.end()) {
      found->second->AssignRow(buffer);
      return true;
    }
    std::unique_ptr<TKVNRowsetRow> copy;
    if (spare_.empty()) {
      copy = table_.CreateRowBuffer();
    } else {
      copy = std::move(spare_.back());
      spare_.pop_back();
    }
    copy->AssignRow(buffer);
    if (rows_.size() >= capacity_) WriteAll(buffer, values);
    rows_.emplace(row_number, std::move(copy));
    return true;
  }
  // Every held row written, in row order, through the buffer and the values bound to it.
  void WriteAll(TKVNRowsetRow& buffer, TKVNRowsetRowValues& values) {
    std::vector<std::pair<std::int32_t, const TKVNRowsetRow*>> held;
    held.reserve(rows_.size());
    for (const auto& [number, row] : rows_) held.emplace_back(number, row.get());
    std::sort(held.begin(), held.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [number, row] : held) {
      table_.LoadRowFrom(*row, buffer, values);
      // Which columns changed since the row was stored is not known: each key is compared.
      values.SetAllModified(true);
      UpdateResultRow(table_, values, number);
    }
    // The buffers serve the rows held next.
    for (auto& [number, row] : rows_) spare_.push_back(std::move(row));
    rows_.clear();
  }

 private:
  TKVNTableManager& table_;
  std::size_t capacity_;  // rows; 0 when none are held
  std::unordered_map<std::int32_t, std::unique_ptr<TKVNRowsetRow>> rows_;
  std::vector<std::unique_ptr<TKVNRowsetRow>> spare_;  // buffers of rows written out
};

// The rows of a grouped result's groups while the groups are found by their keys kept in
// memory (TKVNResultKeys): none is written to the result table before the walk ends, so that
// a group met again changes its bytes here only, and a group that HAVING drops, when nothing
// but HAVING is left to decide after the walk, is never written at all. A group is told by a
// number below 0 in the keys (-1 the first met), which still answers once the rows are
// written: when the keys are given up, or the rows outgrow their budget, every row is written
// at once, in the order the groups were met, and the groups go on as stored rows. Rows with
// BLOBs, and groups with DISTINCT aggregates, which keep their values seen by stored row, are
// written as before.
class TKVNPendingGroups {
 public:
  TKVNPendingGroups(TKVNTableManager& table, bool active, std::size_t budget)
      : table_(table), active_(active && !table.HasBlobColumns()), budget_(budget) {}

  // Whether new groups are held here; false once the rows were written.
  bool Active() const { return active_; }
  // The number of a new group whose row is in the buffer.
  std::int32_t Add(const TKVNRowsetRow& buffer) {
    std::unique_ptr<TKVNRowsetRow> copy = table_.CreateRowBuffer();
    copy->AssignRow(buffer);
    bytes_ += kRowBytes + static_cast<std::size_t>(copy->Bytes().GetSize());
    rows_.push_back(std::move(copy));
    return -static_cast<std::int32_t>(rows_.size());
  }
  // Whether the rows outgrew their budget: they are to be written.
  bool Full() const { return bytes_ > budget_; }
  // The group's stored row once the rows were written, else the group's number.
  std::int32_t RowOf(std::int32_t group) const {
    return group < 0 && !active_ ? stored_[Slot(group)] : group;
  }
  const TKVNRowsetRow& Row(std::int32_t group) const { return *rows_[Slot(group)]; }
  void Update(std::int32_t group, const TKVNRowsetRow& buffer) {
    rows_[Slot(group)]->AssignRow(buffer);
  }
  // Every row written through the buffer and the values bound to it, in the order the groups
  // were met, those only for which keep (with the row loaded, given the group's number)
  // answers true; after it the groups are stored rows. A dropped group has row 0.
  template <typename Keep>
  void WriteAll(TKVNRowsetRow& buffer, TKVNRowsetRowValues& values, Keep keep) {
    if (!active_) return;
    active_ = false;
    stored_.assign(rows_.size(), 0);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      table_.LoadRowFrom(*rows_[i], buffer, values);
      rows_[i].reset();
      if (keep(-static_cast<std::int32_t>(i) - 1)) stored_[i] = InsertResultRow(table_, values);
    }
    std::vector<std::unique_ptr<TKVNRowsetRow>>().swap(rows_);
  }

 private:
  // A row's bookkeeping beside its bytes.
  static constexpr std::size_t kRowBytes = 96;

  static std::size_t Slot(std::int32_t group) { return static_cast<std::size_t>(-group - 1); }

  TKVNTableManager& table_;
  bool active_;
  std::vector<std::unique_ptr<TKVNRowsetRow>> rows_;  // by group, while held
  std::vector<std::int32_t> stored_;                  // by group, once written
  std::size_t budget_;
  std::size_t bytes_ = 0;
};

// The groups held in memory by the exact bytes of the keys their rows hold now (see
// ExactBytesOf): a group is found under the keys its row was last given only. Given up, and
// empty, once the keys outgrow their budget.
class TKVNExactGroups {
 public:
  explicit TKVNExactGroups(std::size_t budget) : budget_(budget) {}

  // The group whose row holds exactly these keys; 0 when none does.
  std::int32_t Find(const std::string& exact) const {
    const auto found = groups_.find(exact);
    if (found == groups_.end()) return 0;
    const std::size_t slot = Slot(found->second);
    return slot < current_.size() && current_[slot] == &found->first ? found->second : 0;
  }
  // The group's row holds exactly these keys from now on.
  void Note(std::int32_t group, const std::string& exact) {
    if (!active_ || group >= 0) return;
    const auto [at, added] = groups_.try_emplace(exact, group);
    at->second = group;
    // What a node of the map and its bucket take beside the bytes.
    constexpr std::size_t kEntryBytes = 64;
    if (added) bytes_ += kEntryBytes + exact.size();
    if (bytes_ > budget_) {
      GiveUp();
      return;
    }
    const std::size_t slot = Slot(group);
    if (current_.size() <= slot) current_.resize(slot + 1, nullptr);
    current_[slot] = &at->first;
  }
  void GiveUp() {
    active_ = false;
    std::unordered_map<std::string, std::int32_t>().swap(groups_);
    std::vector<const std::string*>().swap(current_);
  }

 private:
  static std::size_t Slot(std::int32_t group) { return static_cast<std::size_t>(-group - 1); }

  std::unordered_map<std::string, std::int32_t> groups_;  // the group, by exact keys
  std::vector<const std::string*> current_;  // by group: its row's keys, in groups_
  std::size_t budget_;
  std::size_t bytes_ = 0;
  bool active_ = true;
};

// The DISTINCT aggregates of a grouped query keep the values seen by each group apart: the
// evaluator holds one set per aggregate, which is exchanged with the set of the group whose
// row is being accumulated, and back again afterwards.
class TKVNGroupSeenValues {
 public:
  explicit TKVNGroupSeenValues(TKVNExprToken* select_list) {
    for (std::int32_t i = 0; select_list != nullptr && i < select_list->ItemCount(); ++i)
      if (TKVNExprToken* item = select_list->Item(i)) Collect(item->Item(0));
  }

  bool Empty() const { return aggregates_.empty(); }
  // Before the group's row (0 for a new group) is accumulated, and after, with the row it was
  // written to.
  void Enter(std::int32_t group_row) {
    current_ = group_row > 0 ? std::move(groups_[group_row]) : std::vector<TKVNSeenValues>();
    current_.resize(aggregates_.size());
    Swap();
  }
  void Leave(std::int32_t group_row) {
    Swap();
    groups_[group_row] = std::move(current_);
    current_.clear();
  }

 private:
  void Collect(TKVNExprToken* node) {
    if (node == nullptr) return;
    if (node->Kind == kKindFunctionCall && IsAggregateCode(node->Code) && node->Option == kAggregateDistinct)
      aggregates_.push_back(node);
    Collect(node->Left());
    Collect(node->Right());
    for (std::int32_t i = 0; i < node->ItemCount(); ++i) Collect(node->Item(i));
  }
  void Swap() {
    for (std::size_t k = 0; k < aggregates_.size(); ++k)
      if (auto* value =
              dynamic_cast<TKVNAggregateFunctionReferenceValue*>(aggregates_[k]->Value.get()))
        value->SwapDistinct(current_[k]);
  }

  std::vector<TKVNExprToken*> aggregates_;
  std::map<std::int32_t, std::vector<TKVNSeenValues>> groups_;
  std::vector<TKVNSeenValues> current_;
};

// The row that stored rows are read into for comparisons, and a grouped query's keys for the
// next group, made on first use: only those results compare rows.
TKVNRowsetRowValues& CompareRowOf(TKVNQueryManager& query) {
  if (query.CompareValues == nullptr) {
    TKVNTableManager& table = *query.ResultTableManager();
    query.CompareBuffer = table.CreateRowBuffer();
    query.CompareValues = std::make_unique<TKVNRowsetRowValues>(&table);
    query.CompareValues->BindRow(query.CompareBuffer.get());
    query.CompareValues->SetAllNull();
  }
  return *query.CompareValues;
}

TKVNRowGenerationState& GenerationState(TKVNQueryManager& query) {
  auto* state = dynamic_cast<TKVNRowGenerationState*>(query.RowState.get());
  if (state == nullptr) {
    query.RowState = std::make_unique<TKVNRowGenerationState>();
    state = static_cast<TKVNRowGenerationState*>(query.RowState.get());
  }
  return *state;
}

std::int32_t ItemCountOf(const TKVNExprToken* list) {
  return list != nullptr ? list->ItemCount() : 0;
}

bool IsTrue(TKVNValue* value) { return value != nullptr && !value->IsNull() && value->AsBoolean(); }

// The select item a GROUP BY item stands for; the validator resolved each one to a select
// item, adding a hidden one where the select list had none.
TKVNExprToken* GroupedSelectItem(TKVNExprToken* item) {
  if (item == nullptr) return nullptr;
  if (item->Kind == kKindSelectColumn) return item;
  TKVNExprToken* expression = item->Item(0);
  if (expression != nullptr && expression->Kind == kKindOrderItem &&
      expression->Bound != nullptr && expression->Bound->Kind == kKindSelectColumn)
    return expression->Bound;
  return nullptr;
}

bool RefersToSelectItem(TKVNExprToken& item) { return ExprHasSelectColumnRef(item.Item(0)); }

bool IsCountCall(const TKVNExprToken* expression) {
  return expression != nullptr && expression->Kind == kKindFunctionCall &&
         expression->Code == kFuncCount;
}

bool IsCountAll(const TKVNExprToken* expression) {
  if (!IsCountCall(expression)) return false;
  const TKVNExprToken* argument = expression->Item(0);
  return argument != nullptr && argument->Kind == kKindColumnRef && argument->Name == "*";
}

// A running sum adds up over the result rows of one run only.
void ClearRunningSums(TKVNExprToken* node) {
  if (node == nullptr) return;
  if (node->Kind == kKindFunctionCall && node->Code == kFuncRunSum && node->Value)
    node->Value->SetIsNull(true);
  ClearRunningSums(node->Left());
  ClearRunningSums(node->Right());
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) ClearRunningSums(node->Item(i));
}

// The evaluated values of the items, as exact bytes with their types: equal bytes are equal
// values, which store alike into any column. False where a value is of another type than text
// or a whole number, or an item has none.
bool ExactBytesOf(const std::vector<TKVNExprToken*>& items, std::string& bytes) {
  bytes.clear();
  for (TKVNExprToken* item : items) {
    TKVNExprToken* expression = item->Item(0);
    if (expression == nullptr || !expression->Value) return false;
    TKVNValue& outer = *expression->Value;
    const std::int32_t type = outer.DataType();
    TKVNValue& value = outer.ReadTarget();
    if (value.IsNull()) {
      bytes.push_back('\0');
      continue;
    }
    std::int64_t number = 0;
    switch (type) {
      case kTypeBoolean: number = value.GetBoolean() ? 1 : 0; break;
      case kTypeSmallInt: number = value.GetSmallInt(); break;
      case kTypeInteger: number = value.GetInteger(); break;
      case kTypeBigInt: number = value.GetLargeInt(); break;
      case kTypeCharacter: {
        std::int32_t length = 0;
        const char* chars = value.GetStringBuffer(length);
        if (chars == nullptr) length = 0;
        bytes.push_back('\2');
        bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
        bytes.append(chars != nullptr ? chars : "", static_cast<std::size_t>(length));
        continue;
      }
      default: return false;
    }
    bytes.push_back('\1');
    bytes.push_back(static_cast<char>(type));
    bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
  }
  return true;
}

bool SameValue(TKVNValue& a, TKVNValue& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
  return a.Compare(b, 0, a.Collation(), false) == 0;
}

// COUNT, and SUM, MIN and MAX of a whole-number column, without DISTINCT, in the select items
// of a grouped query: worked out in whole numbers while the rows of the open group come, and
// written into the group's row when the group is written, instead of through the evaluator into
// the row at each row. Each step is the evaluator's: COUNT of only NULLs is 0, a SUM, MIN or MAX
// over only NULLs keeps the group's value, and a SUM that leaves its type raises its error at
// the row that made it. MIN and MAX are taken only where their type is the column's, so that
// the number stored is the column's own.
class TKVNGroupTotals {
 public:
  TKVNGroupTotals(TKVNQueryManager& query, TKVNExprToken* list) : query_(query) {
    for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
      TKVNExprToken* item = list->Item(i);
      if (item == nullptr || RefersToSelectItem(*item)) continue;
      TKVNExprToken* expression = item->Item(0);
      if (expression == nullptr || expression->Kind != kKindFunctionCall ||
          expression->Option == kAggregateDistinct)
        continue;
      TKVNExprToken* argument = expression->Item(0);
      Total total;
      total.expression = expression;
      total.ordinal = item->Ordinal + 1;
      if (IsCountAll(expression)) {
        total.kind = Kind::kCountAll;
      } else if (argument == nullptr || argument->Kind != kKindColumnRef) {
        continue;
      } else if (expression->Code == kFuncCount) {
        total.kind = Kind::kCount;
      } else if (expression->Code == kFuncSum && eval::IsWholeType(argument->DataType) &&
                 eval::IsWholeType(expression->DataType)) {
        total.kind = expression->DataType == kTypeBigInt ? Kind::kSum64 : Kind::kSum32;
      } else if ((expression->Code == kFuncMin || expression->Code == kFuncMax) &&
                 eval::IsWholeType(argument->DataType) && expression->DataType == argument->DataType) {
        total.kind = expression->Code == kFuncMin ? Kind::kMin : Kind::kMax;
      } else {
        continue;
      }
      total.argument = total.kind == Kind::kCountAll ? nullptr : argument;
      if (total.argument != nullptr) total.source.Bind(query_, *total.argument);
      if (total.kind != Kind::kCountAll && total.kind != Kind::kCount)
        for (std::size_t t = 0; t < totals_.size() && total.reads_as < 0; ++t)
          if (totals_[t].kind != Kind::kCountAll && totals_[t].kind != Kind::kCount &&
              SameColumn(*totals_[t].argument, *argument))
            total.reads_as = static_cast<std::int32_t>(t);
      totals_.push_back(total);
      added_.resize(static_cast<std::size_t>(i) + 1);
      added_[static_cast<std::size_t>(i)] = true;
    }
  }

  // Whether the list's item i is added up here rather than evaluated.
  bool Adds(std::int32_t i) const {
    return armed_ && static_cast<std::size_t>(i) < added_.size() && added_[static_cast<std::size_t>(i)];
  }
  // The group's row is open in the row being built: its totals so far are read from it. The
  // evaluator makes the aggregates' values at their first row: until a group opens after it,
  // the items are evaluated.
  // A group held in memory whose totals are kept here (see Keep) takes them from here instead:
  // its row may lag behind them.
  void Open(std::int32_t group = 0) {
    if (!armed_) Arm();
    if (!armed_) return;
    if (const Kept* kept = KeptOf(group)) {
      for (Total& total : totals_) {
        total.number = kept->number;
        total.present = kept->present;
        ++kept;
      }
      return;
    }
    for (Total& total : totals_) {
      TKVNValue& column = *total.column;
      total.present = !column.IsNull();
      if (!total.present)
        total.number = 0;
      else if (column.DataType() == kTypeInteger)
        total.number = column.GetInteger();
      else if (column.DataType() == kTypeBigInt)
        total.number = column.GetLargeInt();
      else
        total.number = column.AsLargeInt();
    }
  }
  // The current combination counted.
  void Add() {
    if (!armed_) return;
    const TKVNEvaluatorContext* context = query_.Evaluator().Context();
    for (Total& total : totals_) {
      if (total.kind == Kind::kCountAll) {
        ++total.number;
        total.present = true;
        continue;
      }
      // A total over the column an earlier one read at this row takes that read.
      if (total.reads_as < 0) Read(total, context);
      const Total& read =
          total.reads_as < 0 ? total : totals_[static_cast<std::size_t>(total.reads_as)];
      if (!read.read_present) {
        // COUNT of only NULLs is 0; the others keep what they had.
        if (total.kind == Kind::kCount) total.present = true;
        continue;
      }
      if (total.kind == Kind::kCount) {
        total.present = true;
        ++total.number;
        continue;
      }
      const std::int64_t number = read.read_number;
      const bool first = !total.present;
      total.present = true;
      switch (total.kind) {
        case Kind::kMin:
          if (first || number < total.number) total.number = number;
          break;
        case Kind::kMax:
          if (first || number > total.number) total.number = number;
          break;
        default: {
          const __int128 sum = static_cast<__int128>(total.number) + number;
          total.number = total.kind == Kind::kSum32 ? eval::FitInt32(sum, *total.value)
                                                    : eval::FitInt64(sum, *total.value);
        }
      }
    }
  }
  // The totals written into the group's row, before it is written.
  void Close() {
    if (!armed_) return;
    for (Total& total : totals_)
      if (total.present) Store(total.kind, total.number, *total.column);
  }

  // Totals of the groups held in memory (negative numbers), kept here between their rows so
  // that a row of a group met again can be added up without its group's row being read or
  // written: Keep takes the totals just written into the group's row, AddKept adds the current
  // combination to them, and WriteKept brings the group's row up to date before it is written.
  bool Armed() const { return armed_; }
  void Keep(std::int32_t group) {
    if (!armed_ || group >= 0) return;
    const std::size_t slot = static_cast<std::size_t>(-group - 1);
    if (kept_.size() < (slot + 1) * totals_.size()) {
      kept_.resize((slot + 1) * totals_.size());
      has_kept_.resize(slot + 1, false);
    }
    Kept* kept = &kept_[slot * totals_.size()];
    for (const Total& total : totals_) *kept++ = {total.number, total.present};
    has_kept_[slot] = true;
  }
  // False, with nothing added, for a group without kept totals.
  bool AddKept(std::int32_t group) {
    Kept* kept = KeptOf(group);
    if (kept == nullptr) return false;
    Open(group);
    Add();
    for (const Total& total : totals_) *kept++ = {total.number, total.present};
    return true;
  }
  void WriteKept(std::int32_t group, TKVNRowValues& values) {
    const Kept* kept = KeptOf(group);
    if (kept == nullptr) return;
    for (const Total& total : totals_) {
      TKVNValue* column = values.Value(total.ordinal);
      if (kept->present && column != nullptr) Store(total.kind, kept->number, *column);
      ++kept;
    }
  }
  // The groups' rows were written: the totals kept are theirs now.
  void DropKept() {
    std::vector<Kept>().swap(kept_);
    std::vector<bool>().swap(has_kept_);
  }

 private:
  enum class Kind : std::uint8_t { kCountAll, kCount, kSum32, kSum64, kMin, kMax };
  struct Total {
    TKVNExprToken* expression = nullptr;
    TKVNExprToken* argument = nullptr;  // nil for COUNT(*)
    TKVNValue* value = nullptr;         // the aggregate's, which refers to the row's column
    TKVNValue* column = nullptr;        // that column of the row being built
    std::int32_t ordinal = 0;           // the column's
    Kind kind = Kind::kCountAll;
    std::int64_t number = 0;
    bool present = false;  // false while the column stays NULL
    // An earlier total over the same column (SUM, MIN or MAX), whose read of the current row
    // this one takes instead of reading the column again; -1 for none.
    std::int32_t reads_as = -1;
    // The argument's field, read in place where the evaluator would read it as it is stored
    // (field_read, found for each value the field is planned for).
    TKVNFieldSource source;
    bool field_read = false;
    // The argument at the current row: whether it is set and, but for COUNT, its number.
    bool read_present = false;
    std::int64_t read_number = 0;
  };

  // The argument of the total at the current combination, from its stored field where the
  // value the evaluator would read is that field's own (of the reference's type, as ReadTarget
  // finds it), else through the evaluator; a COUNT asks only whether it is set.
  void Read(Total& total, const TKVNEvaluatorContext* context) {
    TKVNValue& argument = *total.argument->Value;
    if (const TKVNStoredField* field = total.source.Find(context)) {
      if (total.source.Replanned()) {
        const TKVNValue& stored = *field->Value();
        total.field_read = total.kind == Kind::kCount ||
                           (stored.DataType() == argument.DataType() &&
                            stored.SubType() == argument.SubType() &&
                            stored.Scale() == argument.Scale() &&
                            stored.Collation() == argument.Collation());
      }
      std::size_t count = 0;
      const std::uint8_t* bytes = total.field_read ? field->Bytes(count) : nullptr;
      if (bytes != nullptr) {
        total.read_present = bytes[0] != 0;
        if (total.read_present && total.kind != Kind::kCount)
          total.read_number = field->WholeAt(bytes);
        return;
      }
    }
    query_.Evaluator().Evaluate(*total.argument);
    TKVNValue& target = argument.ReadTarget();
    total.read_present = !target.IsNull();
    if (!total.read_present || total.kind == Kind::kCount) return;
    switch (argument.DataType()) {
      case kTypeSmallInt: total.read_number = target.GetSmallInt(); break;
      case kTypeInteger: total.read_number = target.GetInteger(); break;
      case kTypeBigInt: total.read_number = target.GetLargeInt(); break;
      default: total.read_number = argument.AsLargeInt(); break;
    }
  }

  // Plain references (no subscript, no COLLATE of their own) to the same column of the same
  // FROM entry, read alike.
  static bool SameColumn(const TKVNExprToken& a, const TKVNExprToken& b) {
    return IsPlainColumn(a) && IsPlainColumn(b) && a.Bound != nullptr && a.Bound == b.Bound &&
           a.Ordinal == b.Ordinal && a.DataType == b.DataType;
  }

  struct Kept {
    std::int64_t number;
    bool present;
  };

  // Straight into the column where it has the number's type and room for it, as the
  // conversions below would store it.
  static void Store(Kind kind, std::int64_t number, TKVNValue& column) {
    const bool fits = number == static_cast<std::int32_t>(number);
    if (column.DataType() == kTypeInteger && fits) {
      column.SetNullFlag(false);
      column.SetInteger(static_cast<std::int32_t>(number));
    } else if (column.DataType() == kTypeBigInt) {
      column.SetNullFlag(false);
      column.SetLargeInt(number);
    } else if (kind == Kind::kSum32) {
      column.SetAsInteger(static_cast<std::int32_t>(number));
    } else {
      column.SetAsLargeInt(number);
    }
  }

  Kept* KeptOf(std::int32_t group) {
    if (!armed_ || group >= 0) return nullptr;
    const std::size_t slot = static_cast<std::size_t>(-group - 1);
    return slot < has_kept_.size() && has_kept_[slot] ? &kept_[slot * totals_.size()] : nullptr;
  }

  // Armed once every aggregate and argument has its value.
  void Arm() {
    if (totals_.empty()) return;
    for (Total& total : totals_) {
      total.value = total.expression->Value.get();
      if (dynamic_cast<TKVNAggregateFunctionReferenceValue*>(total.value) == nullptr ||
          (total.argument != nullptr && total.argument->Value == nullptr))
        return;
      // The column the aggregate refers to: of the row being built, the context's result row.
      total.column = query_.RowValues->Value(total.ordinal);
      if (total.column == nullptr) return;
    }
    armed_ = true;
  }

  TKVNQueryManager& query_;
  std::vector<Total> totals_;
  std::vector<bool> added_;  // by the list's item
  bool armed_ = false;
  std::vector<Kept> kept_;       // by group, then by total
  std::vector<bool> has_kept_;   // by group
};

// The select row of one run: the first rows go through the evaluator item by item; from
// TKVNPreparedExpr::kPrepareItemsAtRow on, each item takes the way chosen for it once for the
// rest of the run: a plain column is copied from its entry's row (field to field where the two
// columns allow), a computed item whose tree the prepared form runs natively goes through its
// prepared form, and the rest through the evaluator. Results are the evaluator's; a run of a
// few rows never pays for preparing.
class TKVNSelectRowRun {
 public:
  explicit TKVNSelectRowRun(TKVNQueryManager& query) : query_(query) {}

  void Evaluate() {
    if (rows_ < TKVNPreparedExpr::kPrepareItemsAtRow) {
      if (++rows_ < TKVNPreparedExpr::kPrepareItemsAtRow) {
        EvaluateSelectRow(query_);
        return;
      }
      PrepareItems();
    }
    TKVNRowsetRowValues& values = *query_.RowValues;
    if (&values != columns_of_) FindColumns(values);
    values.SetAllNull();
    // Columns read the context's current row when one is installed, else their entry's row.
    TKVNEvaluatorContext* context = query_.Evaluator().Context();
    const bool entry_rows = context == nullptr || context->CurrentRow == nullptr;
    TKVNValues* source_row = entry_rows ? EntryRow(source_) : nullptr;
    if (entry_rows && own_row_) {
      if (source_row != nullptr && source_row == plan_row_) {
        EvaluatePlanned(*source_row, values);
        return;
      }
      EvaluateOwnRow(source_row);
      if (source_row != nullptr && source_row != plan_tried_) MakePlan(*source_row, values);
      return;
    }
    // The row of the entry last read, at first the one entry's; an item that runs through the
    // evaluator may move a cursor, so the next plain column finds its entry's row again. An
    // item whose tree reads only the row moves none, whichever way it runs.
    TKVNCursorValue* read_entry = source_;
    TKVNValues* read_row = source_row;
    for (Item& item : items_) {
      if (entry_rows && item.entry != nullptr) {
        if (item.entry != read_entry) {
          read_entry = item.entry;
          read_row = EntryRow(read_entry);
        }
        if (read_row != nullptr && CopyPlainColumn(item, *read_row)) continue;
      }
      if (item.prepared == nullptr) {
        read_entry = nullptr;
        EvaluateItemIntoRow(query_, *item.item);
        continue;
      }
      // A prepared item whose columns are all of one entry reads that entry's row, found as a
      // plain column of the entry finds it; any other reads the row found for the run.
      TKVNValues* row = source_row;
      if (entry_rows && item.reads != nullptr) {
        if (item.reads != read_entry) {
          read_entry = item.reads;
          read_row = EntryRow(read_entry);
        }
        row = read_row;
      }
      if (!item.row_only) read_entry = nullptr;
      EvaluatePrepared(item, row);
    }
  }

 private:
  // A select item as the run writes it, in select-list order.
  struct Item {
    TKVNExprToken* item = nullptr;
    TKVNExprToken* expression = nullptr;   // the item's tree
    TKVNRowValue* column = nullptr;        // its result column
    TKVNCursorValue* entry = nullptr;      // a plain column's FROM entry
    TKVNPreparedExpr* prepared = nullptr;  // nil: the evaluator
    bool row_only = false;                 // prepared, and its tree reads only the row
    // The FROM entry every column of a prepared item's tree belongs to (beside its
    // sub-queries); nil when the tree has none, or columns of several entries.
    TKVNCursorValue* reads = nullptr;
    // The entry row's value last found for a plain column and whether it is copied: field to
    // field where copy is planned, else by Assign.
    TKVNValue* checked = nullptr;
    bool copies = false;
    bool planned = false;
    TKVNFieldCopy copy;
    // A prepared item's whole numbers stored in its result column as planned there.
    bool stores = false;
    TKVNWholeStore store;
    // A planned item that adds a constant to a column of the row, and how.
    bool sums = false;
    TKVNColumnSum sum;
  };

  // A planned item as a row of the plan writes it when the two buffers hold every field the
  // plan reads and writes whole and lie apart from each other: the tests the item loop makes
  // for each item that hold for every item of the row are then made once for the row, those
  // that hold for the run once for the plan, and each item is written by the way of its kind.
  struct Step {
    enum class Kind : std::uint8_t {
      kNumber2,  // copies, by the field's kind and width
      kNumber4,
      kNumber8,
      kTruth,
      kVarying,
      kFixed,
      kSum,     // a column plus a constant
      kSum4,    // the same, of 4- or 8-byte numbers stored where planned (see SizedStep)
      kSum8,
      kChoice,  // an IF answered by a blank table
      kChoice4,  // the same, into a 4- or 8-byte number stored where planned
      kChoice8,
      kWhole,   // any other prepared whole number
      kEnd,     // after the last
    };
    Kind kind = Kind::kEnd;
    std::uint32_t index = 0;  // the item's; the count of items at the end
    // A copy's source value at its position of the row values as planned, and the copy.
    std::int32_t ordinal = 0;
    const TKVNValue* checked = nullptr;
    TKVNFieldCopy copy;
    // A prepared item's form, its tree's value, its result column and the store planned there;
    // a sum's column and constant, a choice's table.
    TKVNPreparedExpr* prepared = nullptr;
    const std::unique_ptr<TKVNValue>* root = nullptr;
    TKVNRowValue* column = nullptr;
    const TKVNWholeStore* store = nullptr;
    TKVNColumnSum sum;
    TKVNBlankTable table;
    // A sized sum's or choice's field offset in the result row as planned, within the bytes
    // the row's buffer is checked to hold.
    std::int32_t store_at = 0;
  };

  // The marks of the values a row of the plan writes, where the result row holds the marks of
  // them all (see TKVNRowValues::MarkStoredHeld): gathered step by step and set at once, ahead
  // of a step's general way and at the end of the steps, so that nothing reads them before.
  // Without a row each store marks its value itself.
  struct RowMarks {
    TKVNRowValues* row = nullptr;
    std::uint64_t bits = 0;

    std::uint64_t* Held() { return row != nullptr ? &bits : nullptr; }
    void Set() {
      if (bits == 0) return;
      row->MarkStoredHeld(bits);
      bits = 0;
    }
  };

  // Evaluate's loop for a run whose items are all plain columns of the one entry and prepared
  // items that read only its row, over the entry's row: each item is written as there, with
  // the tests the loop makes for items of other kinds left out. After a column that went to
  // the evaluator the entry's row is found again, as the loop finds it at the next column.
  // From the item at first on: the items before it are written.
  void EvaluateOwnRow(TKVNValues* source_row, std::size_t first = 0) {
    TKVNValues* read_row = source_row;
    for (std::size_t i = first; i < items_.size(); ++i) {
      Item& item = items_[i];
      if (item.prepared != nullptr) {
        EvaluatePrepared(item, source_row);
        continue;
      }
      if (read_row != nullptr && CopyPlainColumn(item, *read_row)) continue;
      EvaluateItemIntoRow(query_, *item.item);
      read_row = EntryRow(source_);
    }
  }

  // The plan of a run over the one entry's row values: after a row written item by item over
  // them, where every plain column was copied field to field as planned and every prepared
  // item is a whole number stored as planned, read in place from their buffer. The next rows
  // over the same row values then find the two row buffers once for the row instead of once
  // for each item.
  void MakePlan(TKVNValues& source_row, const TKVNRowsetRowValues& values) {
    plan_tried_ = &source_row;
    plan_row_ = nullptr;
    auto* rows = dynamic_cast<TKVNRowValues*>(&source_row);
    if (rows == nullptr) return;
    std::int32_t count = 0;
    std::int64_t extent = 0;
    for (Item& item : items_) {
      if (item.prepared != nullptr) {
        if (!item.stores || !item.prepared->WholeRoot() || item.store.TargetRow() != &values)
          return;
        const std::int64_t needs = item.prepared->InPlaceExtent(&source_row);
        if (needs < 0) return;
        extent = std::max(extent, needs);
        item.sums = item.prepared->ColumnSumOf(item.sum) && item.sum.offset >= 0;
        if (item.sums) extent = std::max<std::int64_t>(extent, item.sum.offset + 1 + item.sum.size);
        continue;
      }
      const std::int32_t ordinal = item.expression->Ordinal;
      if (ordinal < 0 || ordinal >= rows->Count() || item.checked == nullptr ||
          rows->Value(ordinal) != item.checked || !item.copies || !item.planned ||
          item.copy.SourceRow() != rows || item.copy.TargetRow() != &values)
        return;
      count = std::max(count, ordinal + 1);
    }
    plan_row_ = &source_row;
    plan_rows_ = rows;
    plan_count_ = count;
    plan_extent_ = extent;
    MakeSteps();
  }

  // The plan's items as steps, and the bytes of each buffer that hold every field they read
  // and write whole.
  void MakeSteps() {
    steps_.clear();
    from_end_ = plan_extent_;
    to_end_ = 0;
    plan_marks_ = 0;
    bool marks_apart = true;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      Item& item = items_[i];
      Step& step = steps_.emplace_back();
      step.index = static_cast<std::uint32_t>(i);
      const std::uint64_t bit =
          (item.prepared != nullptr ? item.store.Target() : item.copy.Target())->MarkBit();
      marks_apart = marks_apart && bit != 0 && (plan_marks_ & bit) == 0;
      plan_marks_ |= bit;
      if (item.prepared != nullptr) {
        step.kind = Step::Kind::kWhole;
        step.prepared = item.prepared;
        step.root = &item.expression->Value;
        step.column = item.column;
        step.store = &item.store;
        if (item.sums) {
          step.kind = Step::Kind::kSum;
          step.sum = item.sum;
        } else if (item.prepared->BlankTableOf(step.table)) {
          step.kind = Step::Kind::kChoice;
        }
        SizeStep(step);
        continue;
      }
      const TKVNFieldCopy& copy = item.copy;
      switch (copy.FieldKind()) {
        case TKVNFieldCopy::Kind::kNumber:
          step.kind = copy.Size() == 2   ? Step::Kind::kNumber2
                      : copy.Size() == 4 ? Step::Kind::kNumber4
                                         : Step::Kind::kNumber8;
          break;
        case TKVNFieldCopy::Kind::kBoolean: step.kind = Step::Kind::kTruth; break;
        case TKVNFieldCopy::Kind::kVarying: step.kind = Step::Kind::kVarying; break;
        case TKVNFieldCopy::Kind::kFixed: step.kind = Step::Kind::kFixed; break;
      }
      step.ordinal = item.expression->Ordinal;
      step.checked = item.checked;
      step.copy = copy;
      from_end_ = std::max(from_end_, copy.SourceEnd());
      to_end_ = std::max(to_end_, copy.TargetEnd());
    }
    steps_.emplace_back().index = static_cast<std::uint32_t>(items_.size());  // kEnd
    if (!marks_apart) plan_marks_ = 0;
  }

  // The plan's steps over the two buffers, which hold every field they read and write whole
  // and lie apart: each item written as the item loop writes it, up to the first whose way the
  // loop would not take (a value of the row values other than the one planned, a NULL over a
  // present value, text into a value holding a loaded copy, a prepared item no longer bound in
  // place), which is left unwritten with those after it. Answers how many were written.
  // kHeld where the result row holds the marks of every value the steps write (plan_marks_).
  template <bool kHeld>
  std::size_t WriteSteps(TKVNValues& source_row, TKVNRowValues& values,
                         const std::uint8_t* from, std::uint8_t* to, std::int64_t to_size) {
    using Field = TKVNFieldCopy::Kind;
    RowMarks marks{kHeld ? &values : nullptr};
    const auto written = [&marks](const Step* step) {
      marks.Set();
      return step->index;
    };
    for (const Step* step = steps_.data();; ++step) {
      switch (step->kind) {
        case Step::Kind::kNumber4:
          if (!CopyStep<Field::kNumber, 4>(*step, source_row, from, to, marks))
            return written(step);
          continue;
        case Step::Kind::kNumber2:
          if (!CopyStep<Field::kNumber, 2>(*step, source_row, from, to, marks))
            return written(step);
          continue;
        case Step::Kind::kNumber8:
          if (!CopyStep<Field::kNumber, 8>(*step, source_row, from, to, marks))
            return written(step);
          continue;
        case Step::Kind::kTruth:
          if (!CopyStep<Field::kBoolean, 1>(*step, source_row, from, to, marks))
            return written(step);
          continue;
        case Step::Kind::kVarying:
          if (!CopyStep<Field::kVarying, 0>(*step, source_row, from, to, marks))
            return written(step);
          continue;
        case Step::Kind::kFixed:
          if (!CopyStep<Field::kFixed, 0>(*step, source_row, from, to, marks)) return written(step);
          continue;
        case Step::Kind::kSum:
          if (!StoreStep<Step::Kind::kSum>(*step, source_row, from, to, to_size, marks))
            return written(step);
          continue;
        case Step::Kind::kChoice:
          if (!StoreStep<Step::Kind::kChoice>(*step, source_row, from, to, to_size, marks))
            return written(step);
          continue;
        case Step::Kind::kSum4:
          if (!SizedStep<Step::Kind::kSum, 4>(*step, source_row, from, to, to_size, marks))
            return written(step);
          continue;
        case Step::Kind::kSum8:
          if (!SizedStep<Step::Kind::kSum, 8>(*step, source_row, from, to, to_size, marks))
            return written(step);
          continue;
        case Step::Kind::kChoice4:
          if (!SizedStep<Step::Kind::kChoice, 4>(*step, source_row, from, to, to_size, marks))
            return written(step);
          continue;
        case Step::Kind::kChoice8:
          if (!SizedStep<Step::Kind::kChoice, 8>(*step, source_row, from, to, to_size, marks))
            return written(step);
          continue;
        case Step::Kind::kWhole:
          if (!StoreStep<Step::Kind::kWhole>(*step, source_row, from, to, to_size, marks))
            return written(step);
          continue;
        case Step::Kind::kEnd: return written(step);
      }
      // Every kind went on or returned above.
      __builtin_unreachable();
    }
  }

  // A copy step, as the item loop copies the item when its value is the one planned: by the
  // planned copy over the two buffers. False, with nothing written, where it is not, or where
  // the copy refuses.
  template <TKVNFieldCopy::Kind kKind, std::int32_t kBytes>
  [[gnu::always_inline]] static bool CopyStep(const Step& step, const TKVNValues& source_row,
                                              const std::uint8_t* from, std::uint8_t* to,
                                              RowMarks& marks) {
    return source_row.Value(step.ordinal) == step.checked &&
           step.copy.CopyWithin<kKind, kBytes>(from, to, marks.Held());
  }

  // A prepared item's step, as the item loop writes it when the tree has its value and its
  // columns are bound in place to these row values: a sum or a choice stored straight where
  // it can be, anything else through EvaluateWholeAt. False, with nothing written, otherwise.
  template <Step::Kind kKind>
  [[gnu::always_inline]] static bool StoreStep(const Step& step, TKVNValues& source_row,
                                               const std::uint8_t* from, std::uint8_t* to,
                                               std::int64_t to_size, RowMarks& marks) {
    if (!*step.root || !step.prepared->InPlaceOver(&source_row)) return false;
    if constexpr (kKind == Step::Kind::kSum) {
      if (SumInPlace(step.sum, **step.root, *step.store, from, to, to_size)) return true;
    } else if constexpr (kKind == Step::Kind::kChoice) {
      std::int64_t value = 0;
      if ((*step.root)->DataType() == step.store->Type() && step.table.AnswerAt(from, value) &&
          step.store->StoreAt(to, to_size, value))
        return true;
    }
    marks.Set();
    step.prepared->EvaluateWholeAt(&source_row, from, *step.column, *step.store, to, to_size);
    return true;
  }

  // A sum or a choice made a sized step where every value it stores straight is within the
  // result column's range (a sum's range of the source's and the result's width alike, a
  // choice's every answer) and the field's offset is known now: the buffer's length is then
  // checked once for the row with the copies' (to_end_), the range not at all, and the step
  // only finds the layout's offset still the planned one.
  void SizeStep(Step& step) {
    const TKVNWholeStore& store = *step.store;
    const std::int32_t size = store.Size();
    const std::int32_t at = *store.OffsetPlace();
    if (at < 0 || (size != 4 && size != 8)) return;
    if (step.kind == Step::Kind::kSum) {
      if (step.sum.size != size || step.sum.low < store.Low() || step.sum.high > store.High())
        return;
      step.kind = size == 4 ? Step::Kind::kSum4 : Step::Kind::kSum8;
    } else if (step.kind == Step::Kind::kChoice) {
      std::size_t answers = 1;
      for (std::size_t i = 0; i < step.table.count; ++i) answers *= 3;
      for (std::size_t i = 0; i < answers; ++i)
        if (step.table.answers[i] < store.Low() || step.table.answers[i] > store.High()) return;
      step.kind = size == 4 ? Step::Kind::kChoice4 : Step::Kind::kChoice8;
    } else {
      return;
    }
    step.store_at = at;
    to_end_ = std::max<std::int64_t>(to_end_, std::int64_t{at} + 1 + size);
  }

  // A sized step, as StoreStep writes it, over a result buffer of at least to_end_ bytes: the
  // value it stores straight is within the column's range, so the store goes by StoreWithin at
  // the planned offset while the layout's place still holds it; anything else (a NULL column,
  // a sum beyond its range, a blank table's refusal, another type, an offset moved) is left to
  // EvaluateWholeAt, as StoreStep leaves it.
  template <Step::Kind kKind, std::int32_t kBytes>
  [[gnu::always_inline]] static bool SizedStep(const Step& step, TKVNValues& source_row,
                                               const std::uint8_t* from, std::uint8_t* to,
                                               std::int64_t to_size, RowMarks& marks) {
    if (!*step.root || !step.prepared->InPlaceOver(&source_row)) return false;
    const TKVNWholeStore& store = *step.store;
    std::int64_t value = 0;
    bool answered = false;
    if constexpr (kKind == Step::Kind::kSum) {
      const std::uint8_t* at = from + step.sum.offset;
      if (at[0] != 0 && (*step.root)->DataType() == store.Type()) {
        using Stored = std::conditional_t<kBytes == 4, std::int32_t, std::int64_t>;
        answered = !__builtin_add_overflow(std::int64_t{pw::LoadLE<Stored>(at + 1)},
                                           step.sum.addend, &value) &&
                   value >= step.sum.low && value <= step.sum.high;
      }
    } else {
      answered = (*step.root)->DataType() == store.Type() && step.table.AnswerAt(from, value);
    }
    if (answered && *store.OffsetPlace() == step.store_at &&
        store.StoreWithin<kBytes>(to, step.store_at, value, marks.Held()))
      return true;
    marks.Set();
    step.prepared->EvaluateWholeAt(&source_row, from, *step.column, store, to, to_size);
    return true;
  }

  // A row over the planned row values: each item written as EvaluateOwnRow writes it, over the
  // two buffers found once. An item the plan can't write as planned (a value of the row
  // values other than the one planned, a copy or store that would be refused, a buffer too
  // short to be read in place) and the items after it are left to EvaluateOwnRow; the plan
  // changed nothing of an item it did not write.
  void EvaluatePlanned(TKVNValues& source_row, TKVNRowsetRowValues& values) {
    const TKVNMemoryStream* from_buffer = plan_rows_->RowBuffer();
    TKVNMemoryStream* to_buffer = values.RowBuffer();
    if (from_buffer == nullptr || to_buffer == nullptr || source_row.Count() < plan_count_) {
      EvaluateOwnRow(&source_row);
      MakePlan(source_row, values);
      return;
    }
    const std::uint8_t* from = from_buffer->GetMemory();
    const std::int64_t from_size = from_buffer->GetSize();
    std::uint8_t* to = to_buffer->GetMemory();
    const std::int64_t to_size = to_buffer->GetSize();
    const std::size_t count = steps_.back().index;  // every item's
    std::size_t first = 0;
    if (from_size >= from_end_ && to_size >= to_end_ && Apart(from, from_size, to, to_size)) {
      first = values.HoldsMarksOf(plan_marks_)
                  ? WriteSteps<true>(source_row, values, from, to, to_size)
                  : WriteSteps<false>(source_row, values, from, to, to_size);
      if (first == count) return;
    }
    const bool in_place = from_size >= plan_extent_;
    for (std::size_t i = first; i < count; ++i) {
      Item& item = items_[i];
      if (item.prepared == nullptr) {
        if (source_row.Value(item.expression->Ordinal) == item.checked &&
            item.copy.CopyAt(from, from_size, to, to_size))
          continue;
      } else if (in_place && item.expression->Value &&
                 item.prepared->InPlaceOver(&source_row)) {
        if (!item.sums ||
            !SumInPlace(item.sum, *item.expression->Value, item.store, from, to, to_size))
          item.prepared->EvaluateWholeAt(&source_row, from, *item.column, item.store, to,
                                         to_size);
        continue;
      }
      // The items planned again as they were met there, the plan made again from them.
      EvaluateOwnRow(&source_row, i);
      MakePlan(source_row, values);
      return;
    }
  }

  // Whether the two buffers share no byte.
  static bool Apart(const std::uint8_t* a, std::int64_t a_size, const std::uint8_t* b,
                    std::int64_t b_size) {
    const auto a_at = reinterpret_cast<std::uintptr_t>(a);
    const auto b_at = reinterpret_cast<std::uintptr_t>(b);
    return a_at + static_cast<std::uintptr_t>(a_size) <= b_at ||
           b_at + static_cast<std::uintptr_t>(b_size) <= a_at;
  }

  // A column-plus-constant item over the entry's row in place (from), written into the result
  // row (to) as EvaluateWholeAt writes a present sum within its range: the tree's value of
  // the type the store was planned for (the result column's, which the store checks), the
  // store as planned. False, with nothing written, for a NULL column, a sum beyond the range,
  // another type or a store refused; EvaluateWholeAt decides then.
  [[gnu::always_inline]] static bool SumInPlace(const TKVNColumnSum& sum, const TKVNValue& root,
                                                const TKVNWholeStore& store,
                                                const std::uint8_t* from, std::uint8_t* to,
                                                std::int64_t to_size) {
    const std::uint8_t* at = from + sum.offset;
    if (at[0] == 0 || root.DataType() != store.Type()) return false;
    std::int64_t stored = 0;
    switch (sum.size) {
      case 2: stored = pw::LoadLE<std::int16_t>(at + 1); break;
      case 4: stored = pw::LoadLE<std::int32_t>(at + 1); break;
      default: stored = pw::LoadLE<std::int64_t>(at + 1); break;
    }
    std::int64_t value = 0;
    if (__builtin_add_overflow(stored, sum.addend, &value) || value < sum.low ||
        value > sum.high)
      return false;
    return store.StoreAt(to, to_size, value);
  }

  [[gnu::always_inline]] void EvaluatePrepared(Item& item, TKVNValues* source_row) {
    if (!item.expression->Value) query_.Evaluator().InitTokenValue(*item.expression);
    if (item.stores)
      item.prepared->EvaluateInto(source_row, *item.column, &item.store);
    else if (item.column != nullptr)
      item.prepared->EvaluateInto(source_row, *item.column);
    else
      item.prepared->EvaluateOn(source_row);
  }

  // The result columns of the row values, found once for the run's row values.
  void FindColumns(TKVNRowsetRowValues& values) {
    columns_of_ = &values;
    plan_row_ = nullptr;
    plan_tried_ = nullptr;
    for (Item& item : items_) {
      item.column = values.RowValue(item.item->Ordinal + 1);
      item.checked = nullptr;
      item.stores = item.prepared != nullptr && item.column != nullptr &&
                    item.store.Plan(*item.column);
    }
  }

  // A plain column of the source row copied straight into its result column when the row's
  // value has the column node's own type attributes and the result column its data type, as
  // the node's value would hand the row's value over; false leaves the item to the evaluator.
  // The types are checked once for each value of the row met. Flattened: the compiler would
  // otherwise call the field copy out of line, for a few instructions of work per column.
  [[gnu::flatten, gnu::always_inline]] bool CopyPlainColumn(Item& item, TKVNValues& source_row) {
    const TKVNExprToken& node = *item.expression;
    if (node.Ordinal >= source_row.Count()) return false;
    TKVNValue* value = source_row.Value(node.Ordinal);
    if (value == nullptr) return false;
    if (value != item.checked) {
      item.checked = value;
      TKVNValue* column = item.column;
      item.copies = column != nullptr && value->DataType() == node.DataType &&
                    value->SubType() == node.SubType && value->Scale() == node.Scale &&
                    value->Collation() == node.Collation && column->DataType() == node.DataType;
      item.planned = item.copies && item.copy.Plan(*value, *column);
    }
    if (!item.copies) return false;
    if (!item.planned || !item.copy.Copy()) item.column->Assign(*value);
    return true;
  }

  // Whether every column of the tree is one of the FROM entry's; a sub-query's own columns
  // are read by the evaluator, not in place.
  static bool ColumnsOfEntry(const TKVNExprToken& node, const TKVNExprToken& entry) {
    const TKVNExprToken* sole = &entry;
    return SoleEntry(node, sole);
  }

  // Whether the tree's columns (beside its sub-queries, whose columns the evaluator reads)
  // are all bound to one entry, which is left in entry; it stays nil for a tree of none.
  // Kept out of line: a walk made once per query, whose inlining costs the per-row loop
  // beside it.
  [[gnu::noinline]] static bool SoleEntry(const TKVNExprToken& node,
                                          const TKVNExprToken*& entry) {
    if (node.Kind == kKindQuery) return true;
    if (node.Kind == kKindColumnRef) {
      if (node.Bound == nullptr || (entry != nullptr && node.Bound != entry)) return false;
      entry = node.Bound;
    }
    if (node.Left() != nullptr && !SoleEntry(*node.Left(), entry)) return false;
    if (node.Right() != nullptr && !SoleEntry(*node.Right(), entry)) return false;
    for (std::int32_t i = 0; i < node.ItemCount(); ++i) {
      const TKVNExprToken* item = node.Item(i);
      if (item != nullptr && !SoleEntry(*item, entry)) return false;
    }
    return true;
  }

  // The FROM entry's cursor value a plain column is bound to; nil for a column of another
  // query's entry.
  TKVNCursorValue* EntryOf(const TKVNExprToken& column) const {
    return column.Bound != nullptr ? EntrySource(query_, *column.Bound) : nullptr;
  }

  void PrepareItems() {
    TKVNExprToken* list = query_.SelectList();
    const std::int32_t count = list != nullptr ? list->ItemCount() : 0;
    TKVNExprToken* entry = query_.FromCount() == 1 ? query_.FromEntry(0) : nullptr;
    bool one_entry = entry != nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
      TKVNExprToken* node = list->Item(i);
      if (node == nullptr) continue;
      Item& item = items_.emplace_back();
      item.item = node;
      TKVNExprToken* expression = node->Item(0);
      item.expression = expression;
      if (expression == nullptr || !TKVNPreparedExpr::ReadsTheRowBesideSubQueries(*expression))
        continue;
      // A plain column is copied from its entry's row as it is.
      if (expression->Kind == kKindColumnRef) {
        item.entry = EntryOf(*expression);
        continue;
      }
      one_entry = one_entry && ColumnsOfEntry(*expression, *entry);
      auto prepared = std::make_unique<TKVNPreparedExpr>(query_.Evaluator(), *expression);
      if (prepared->NativeStepCount() > 0) {
        item.prepared = prepared.get();
        item.row_only = TKVNPreparedExpr::ReadsOnlyTheRow(*expression);
        const TKVNExprToken* columns_entry = nullptr;
        if (SoleEntry(*expression, columns_entry) && columns_entry != nullptr)
          item.reads = EntrySource(query_, *columns_entry);
        prepared_.push_back(std::move(prepared));
      }
    }
    source_ = one_entry ? query_.GetSourceValue(0) : nullptr;
    own_row_ = source_ != nullptr;
    for (const Item& item : items_)
      own_row_ = own_row_ && (item.prepared != nullptr ? item.row_only : item.entry == source_);
  }

  TKVNQueryManager& query_;
  std::int32_t rows_ = 0;
  // The select items written after the first rows, and the row values whose columns they hold.
  std::vector<Item> items_;
  const TKVNRowsetRowValues* columns_of_ = nullptr;
  // The one FROM entry's cursor value, when the prepared items read only its row.
  TKVNCursorValue* source_ = nullptr;
  // Whether every item is a plain column of that entry or a prepared item reading only its row.
  bool own_row_ = false;
  // The entry's row values the plan was made over (nil: none), the last ones a plan was tried
  // over, the least count of values the copies read, and the bytes of their buffer the
  // prepared items read in place.
  TKVNValues* plan_row_ = nullptr;
  const TKVNValues* plan_tried_ = nullptr;
  TKVNRowValues* plan_rows_ = nullptr;
  std::int32_t plan_count_ = 0;
  std::int64_t plan_extent_ = 0;
  // The plan's items as steps, and the bytes each buffer holds when it holds every field the
  // steps read or write whole.
  std::vector<Step> steps_;
  std::int64_t from_end_ = 0;
  std::int64_t to_end_ = 0;
  // The mark bits of the values the steps write, each its own; 0 where one has none or shares
  // one, and the marks are then never gathered.
  std::uint64_t plan_marks_ = 0;
  std::vector<std::unique_ptr<TKVNPreparedExpr>> prepared_;  // owned for the items
};

// The generation of one run, over the query's fields.
class TKVNRowGeneration {
 public:
  // merge: the set operation the rows go to as they are built, nil when they are written.
  TKVNRowGeneration(TKVNQueryManager& query, bool progress, TKVNSetMerge* merge)
      : query_(query),
        table_(*query.ResultTableManager()),
        progress_(progress),
        merge_(merge),
        driver_(query),
        select_(query) {}

  bool Run();

 private:
  enum class Form { kGrouped, kDistinct, kAggregate, kPlain };

  Form ChooseForm() const;
  // The sources set up and the first combination sought, or the one a resumed run starts at.
  void Start();
  bool ConditionsHold();
  // The next combination; false at the end or when the user stopped the work.
  bool Advance();
  void AfterWrite();

  void Grouped();
  void Distinct();
  void Aggregate();
  bool DirectAggregate();
  // The one row of an aggregate over all rows written (HAVING may still drop it), or its
  // value handed over when the run answers in place.
  void FinishOneRow(TKVNRowsetRowValues& row);
  void Plain();
  // Rows that do not come in the ORDER BY's order, of a run whose result nothing reads or
  // changes before it is handed over: their keys are sorted in memory and written to the
  // order's index then, where its parts have a form for it.
  void SortOrderWhenHandedOver();

  TKVNQueryManager& query_;
  TKVNTableManager& table_;
  bool progress_;
  TKVNSetMerge* merge_;
  bool go_on_ = true;
  bool found_ = false;
  std::int64_t flushed_at_ = 0;  // rows visited at the last write of pending blocks
  TKVNDriverSteps driver_;
  TKVNSelectRowRun select_;
};

TKVNRowGeneration::Form TKVNRowGeneration::ChooseForm() const {
  if (query_.HasGroupBy) return Form::kGrouped;
  // The set operation a merged run hands its rows to needs them no more distinct than they come.
  if (query_.NeedsDistinct && merge_ == nullptr) return Form::kDistinct;
  if (query_.OneRowAggregate) return Form::kAggregate;
  return Form::kPlain;
}

void TKVNRowGeneration::Start() {
  TKVNRowGenerationState& state = GenerationState(query_);
  if (query_.Resume) {
    found_ = state.Pending;
    flushed_at_ = query_.RowsVisited;
    return;
  }
  state.Pending = false;
  query_.RowsVisited = 0;
  query_.DriverRowsPassed = 0;
  query_.LastDriverRowID = 0;
  query_.SetupSources();
  TKVNExprToken* driver = query_.FromEntry(0);
  found_ = driver != nullptr && query_.FirstCombination(*driver, progress_, go_on_);
  if (!found_) return;
  query_.RowsVisited = 1;
  if (TKVNLocalCursor* cursor = query_.SourceCursor(0))
    query_.LastDriverRowID = cursor->GetRowID();
}

bool TKVNRowGeneration::ConditionsHold() {
  TKVNExprToken* conditions = query_.ResultConditions();
  if (conditions == nullptr) return true;
  TKVNLocalExprEvaluator& evaluator = query_.Evaluator();
  if (conditions->Kind != kKindContainer) {
    evaluator.Evaluate(*conditions);
    return IsTrue(conditions->Value.get());
  }
  for (std::int32_t i = 0; i < conditions->ItemCount(); ++i) {
    TKVNExprToken* condition = conditions->Item(i);
    if (condition == nullptr) continue;
    evaluator.Evaluate(*condition);
    if (!IsTrue(condition->Value.get())) return false;
  }
  return true;
}

bool TKVNRowGeneration::Advance() {
  found_ = go_on_ && driver_.Next(progress_, go_on_);
  return found_;
}

// Counted from the last flush rather than at exact multiples, so that a multiple that falls on
// a combination that wrote nothing does not let the pending blocks grow for another interval.
void TKVNRowGeneration::AfterWrite() {
  if (query_.RowsVisited - flushed_at_ < kResultFlushInterval) return;
  table_.FlushBulkUpdate();
  flushed_at_ = query_.RowsVisited;
}

// Rows mostly come in group order (a scan along the grouped columns' index, or rows stored as
// they were written): the group being accumulated stays in the row being built, and is looked
// up in "__GroupBy" and written only when a row of another group comes. Its key is compared
// as the index compares keys (through the keys' form while the keys last, which is equal
// exactly when the index's keys are), so that a group found again after another is the same
// group.
// Rows that seldom stay in their group would pay for the comparison without gaining by it:
// after a trial they are looked up one by one. The groups of the run are found by their keys
// kept in memory while those last, and through the index after.
void TKVNRowGeneration::Grouped() {
  const std::int32_t group_index = ResultIndexNumber(query_, "__GroupBy");
  query_.ResultIndex = group_index;
  TKVNExprToken* list = query_.SelectList();
  TKVNExprToken* group_by = query_.Query()->Item(kQueryGroupBy);
  TKVNRowsetRowValues& row = *query_.RowValues;
  TKVNGroupSeenValues seen(list);
  std::vector<TKVNExprToken*> keys;
  for (std::int32_t i = 0; i < ItemCountOf(group_by); ++i)
    if (TKVNExprToken* item = GroupedSelectItem(group_by->Item(i))) keys.push_back(item);
  bool reuse = group_index >= 0;
  std::int64_t looked = 0, stayed = 0;  // rows of the trial, and those that stayed in the group
  // The keys of a row are evaluated into the comparison row first, to be compared with the
  // open group's before the row being built is touched.
  TKVNRowsetRowValues* next_keys = reuse ? &CompareRowOf(query_) : nullptr;
  std::unique_ptr<TKVNContainedIndexKeyValues> open_key;
  if (reuse)
    open_key =
        std::make_unique<TKVNContainedIndexKeyValues>(table_.GetSearchKey(group_index).Layout());
  bool open = false;
  std::int32_t open_row = 0;  // the open group's stored row; 0 while it has none
  TKVNHeldGroupRows held(table_);
  TKVNGroupTotals totals(query_, list);
  // The groups' rows by their keys, in place of a search of "__GroupBy" for each group met;
  // for this run's groups only, and only where the index's columns are the keys.
  TKVNResultKeys groups(query_.ResultKeysBudget);
  std::vector<std::int32_t> key_columns;
  for (TKVNExprToken* item : keys) key_columns.push_back(item->Ordinal + 1);
  if (group_index < 0 || query_.Resume || table_.GetRowCount() != 0 ||
      static_cast<std::int32_t>(keys.size()) != ItemCountOf(group_by))
    groups.GiveUp();
  TKVNPendingGroups pending(table_, groups.Active() && seen.Empty(), query_.ResultKeysBudget);
  // The pending rows written as they are, through buffers of their own: the row being built
  // may hold the keys of the next group meanwhile.
  std::unique_ptr<TKVNRowsetRow> spill_buffer;
  std::unique_ptr<TKVNRowsetRowValues> spill_values;
  // Rows of groups met again out of group order, added up without their group's row (see
  // TKVNGroupTotals::Keep), found by their exact keys while the rows are held.
  TKVNExactGroups exact_groups(query_.ResultKeysBudget);
  auto write_pending = [&] {
    if (!pending.Active()) return;
    spill_buffer = table_.CreateRowBuffer();
    spill_values = std::make_unique<TKVNRowsetRowValues>(&table_);
    spill_values->BindRow(spill_buffer.get());
    pending.WriteAll(*spill_buffer, *spill_values, [&](std::int32_t group) {
      totals.WriteKept(group, *spill_values);
      return true;
    });
    totals.DropKept();
    exact_groups.GiveUp();
  };
  auto close_group = [&] {
    totals.Close();
    if (open_row < 0) {
      pending.Update(open_row, *query_.RowBuffer);
    } else if (open_row > 0) {
      if (!held.Hold(open_row, *query_.RowBuffer, row))
        UpdateResultRow(table_, row, open_row);
    } else if (pending.Active()) {
      open_row = pending.Add(*query_.RowBuffer);
      groups.Add(open_row);
      if (!groups.Active() || pending.Full()) write_pending();
    } else {
      open_row = InsertResultRow(table_, row);
      // The key made when the group opened.
      groups.Add(open_row);
    }
    if (!seen.Empty()) seen.Leave(open_row);
    open = false;
  };
  // How each select item is written at each row, found once: not at all (an item referring to
  // other items, worked out after the walk), as a key, or evaluated.
  enum class Way : std::uint8_t { kSkip, kKey, kEvaluate };
  std::vector<Way> ways;
  for (std::int32_t i = 0; i < ItemCountOf(list); ++i) {
    TKVNExprToken* item = list->Item(i);
    ways.push_back(item == nullptr || RefersToSelectItem(*item)                   ? Way::kSkip
                   : std::find(keys.begin(), keys.end(), item) != keys.end() ? Way::kKey
                                                                                  : Way::kEvaluate);
  }
  // While the keys last, a row stays in the open group when its key is the group's. Before
  // that, a row whose keys are exactly those last stored in the row being built stays in the
  // group without a look at its key, and its keys need not be stored again.
  std::string open_text, next_text;
  std::string open_exact, next_exact;
  bool open_exact_known = false;
  // Keys that are plain columns of the FROM entries: a row whose key columns hold the bytes
  // they held at the row before, which gave the open group its exact keys, has those keys
  // exactly, without a key evaluated.
  TKVNSameFields key_fields;
  bool by_bytes = reuse && !keys.empty();
  for (TKVNExprToken* item : keys)
    by_bytes = by_bytes && item->Item(0) != nullptr && key_fields.Add(query_, *item->Item(0));
  // Out of group order, once every item is found to be a key or a total, a row whose keys are
  // exactly those of a held group's row adds to the group's kept totals and touches no row.
  bool kept_decided = false, adds_kept = false;
  bool keys_evaluated = false;  // this row's keys, and next_exact with them
  bool exact_known = false;
  auto add_to_kept = [&] {
    keys_evaluated = false;
    if (reuse) return false;
    if (!kept_decided && totals.Armed()) {
      kept_decided = true;
      adds_kept = pending.Active();
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(ways.size()) && adds_kept; ++i)
        adds_kept = ways[static_cast<std::size_t>(i)] != Way::kEvaluate || totals.Adds(i);
    }
    if (!adds_kept || !pending.Active()) return false;
    for (TKVNExprToken* item : keys)
      if (TKVNExprToken* expression = item->Item(0)) query_.Evaluator().Evaluate(*expression);
    keys_evaluated = true;
    exact_known = ExactBytesOf(keys, next_exact);
    if (!exact_known) return false;
    const std::int32_t group = exact_groups.Find(next_exact);
    return group < 0 && totals.AddKept(group);
  };
  // The items written at each row (neither skipped nor added up by the totals), in list order:
  // found at the first row, and again once the totals are armed.
  std::vector<std::int32_t> row_items;
  bool row_items_found = false, row_items_armed = false;
  while (found_ && go_on_) {
    if (ConditionsHold() && !add_to_kept()) {
      if (reuse && looked == kTrialRows && stayed * 4 < looked) {
        reuse = false;
        if (open) close_group();
      }
      bool same_group = false;
      bool keys_stored = false;  // the row being built holds this row's keys already
      bool filled = false;       // the search key holds the row's keys
      bool keys_in_row = false;  // a new group's row holds the keys evaluated for this row
      const bool repeats = reuse && by_bytes && key_fields.Repeats(query_.Evaluator().Context());
      by_bytes = by_bytes && !key_fields.Unreadable();
      if (repeats && open && open_exact_known) {
        keys_stored = true;
        same_group = true;
      } else if (reuse) {
        for (TKVNExprToken* item : keys)
          if (TKVNExprToken* expression = item->Item(0)) query_.Evaluator().Evaluate(*expression);
        const bool exact = ExactBytesOf(keys, next_exact);
        keys_stored = open && open_exact_known && exact && next_exact == open_exact;
        same_group = keys_stored;
        if (!keys_stored) {
          for (TKVNExprToken* item : keys) StoreEvaluatedItem(*item, *next_keys);
          open_exact_known = exact;
          if (exact) open_exact.swap(next_exact);
        }
        // The open group's exact keys are this row's, whose bytes the fields keep, or unknown.
        if (!exact) key_fields.Forget();
      }
      if (reuse && !keys_stored) {
        if (groups.KeyOf(*next_keys, key_columns, next_text)) {
          same_group = open && next_text == open_text;
        } else {
          table_.FillSearchKey(*next_keys, group_index, false);
          filled = true;
          same_group = open && open_key->Compare(table_.GetSearchKey(group_index), 0, false) == 0;
        }
      }
      if (reuse && looked < kTrialRows) {
        ++looked;
        if (same_group) ++stayed;
      }
      if (!same_group) {
        if (open) close_group();
        row.SetAllNull();
        open_row = 0;
        bool found = false;
        TKVNIndexKeyValues* search_key = nullptr;
        if (reuse) {
          if (!filled) table_.FillSearchKey(*next_keys, group_index, false);
          search_key = &table_.GetSearchKey(group_index);
          open_key->AssignKey(*search_key);
          open_text.swap(next_text);
          for (TKVNExprToken* item : keys)
            row.Value(item->Ordinal + 1)->Assign(*next_keys->Value(item->Ordinal + 1));
        } else if (keys_evaluated) {
          for (TKVNExprToken* item : keys) StoreEvaluatedItem(*item, row);
        } else {
          for (TKVNExprToken* item : keys) EvaluateItemIntoRow(query_, *item);
        }
        if (groups.MakeKey(row, key_columns)) {
          open_row = pending.RowOf(groups.Find());
          found = open_row != 0;
          keys_in_row = !reuse && keys_evaluated && !found;
        } else {
          // The index answers from now on: it must hold every group.
          if (pending.Active()) {
            write_pending();
            if (search_key != nullptr) table_.FillSearchKey(*next_keys, group_index, false);
          }
          if (search_key != nullptr) {
            bool refreshed = false;
            found = table_.IndexNavigator(group_index).FindRow(*search_key, 0, refreshed, false) == 0;
          } else {
            found = group_index >= 0 &&
                    table_.FindRowByKey(*query_.RowBuffer, row, false, group_index);
          }
        }
        if (found) {
          if (open_row == 0) open_row = table_.IndexNavigator(group_index).GetCurrentRow();
          // A group found again lies anywhere in the result: its row alone is read, not the
          // run of rows after it.
          if (open_row < 0)
            table_.LoadRowFrom(pending.Row(open_row), *query_.RowBuffer, row);
          else if (const TKVNRowsetRow* kept = held.Find(open_row))
            table_.LoadRowFrom(*kept, *query_.RowBuffer, row);
          else
            table_.LoadRowInto(open_row, *query_.RowBuffer, row, false);
        }
        if (!seen.Empty()) seen.Enter(open_row);
        totals.Open(open_row);
        open = true;
      }
      totals.Add();
      if (!row_items_found || row_items_armed != totals.Armed()) {
        row_items_found = true;
        row_items_armed = totals.Armed();
        row_items.clear();
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(ways.size()); ++i)
          if (ways[static_cast<std::size_t>(i)] != Way::kSkip && !totals.Adds(i))
            row_items.push_back(i);
      }
      for (const std::int32_t i : row_items) {
        const Way way = ways[static_cast<std::size_t>(i)];
        if (keys_in_row && way == Way::kKey) continue;
        TKVNExprToken* item = list->Item(i);
        // A key's value is the one the group was told by, not evaluated a second time.
        if (reuse && way == Way::kKey) {
          if (!keys_stored) row.Value(item->Ordinal + 1)->Assign(*next_keys->Value(item->Ordinal + 1));
        } else
          EvaluateItemIntoRow(query_, *item);
      }
      if (!reuse) {
        close_group();
        // The group's totals and keys as its held row has them now.
        if (keys_evaluated && open_row < 0 && pending.Active()) {
          totals.Keep(open_row);
          if (exact_known)
            exact_groups.Note(open_row, next_exact);
          else
            exact_groups.GiveUp();
        }
      }
      AfterWrite();
    }
    Advance();
  }
  // An abort keeps the rows so far, the open group's among them.
  if (open) close_group();
  held.WriteAll(*query_.RowBuffer, row);
  // HAVING decides a held group before it is written when nothing else changes the rows
  // first: the items that refer to other items are worked out over the stored rows.
  TKVNExprToken* having = query_.Query()->Item(kQueryHaving);
  bool having_decided = false;
  if (pending.Active() && go_on_ && having != nullptr) {
    bool referring = false;
    for (std::int32_t i = 0; i < ItemCountOf(list) && !referring; ++i)
      referring = ways[static_cast<std::size_t>(i)] == Way::kSkip && list->Item(i) != nullptr;
    having_decided = !referring;
  }
  pending.WriteAll(*query_.RowBuffer, row, [&](std::int32_t group) {
    totals.WriteKept(group, row);
    if (!having_decided) return true;
    query_.Evaluator().Evaluate(*having);
    return IsTrue(having->Value.get());
  });
  if (!go_on_) return;
  UseOrderByIndex(query_);
  FinishGroups(query_, having_decided);
}

void TKVNRowGeneration::Distinct() {
  query_.ResultIndex = ResultIndexNumber(query_, "__Distinct");
  // The keys know the rows of this run only: a resumed run or rows kept from before are left
  // to the index. While they answer, no index of the result is read before the result is
  // handed over: none is written meanwhile (see FillResultIndexes).
  const std::int32_t visible = VisibleColumnCount(query_);
  if (query_.ResultIndex >= 0 && !query_.Resume && table_.GetRowCount() == 0) {
    query_.ResultKeys = std::make_unique<TKVNResultKeys>(query_.ResultKeysBudget, visible);
    LeaveResultIndexesUnfilled(query_);
  }
  // A row whose visible columns hold the bytes of the row before it equals that row, which
  // the result holds by now: it is not looked up. Rows that seldom repeat the row before them
  // would pay for the comparison without gaining by it: after a trial they are looked up at
  // once.
  std::int64_t looked = 0, repeated = 0;  // rows of the trial, and those that repeated
  TKVNSameFields last_row;
  TKVNRowsetRowValues& row = *query_.RowValues;
  bool by_bytes = visible > 0 && visible < row.Count();
  for (std::int32_t c = 1; c <= visible && by_bytes; ++c)
    by_bytes = row.Value(c) != nullptr && last_row.Add(*row.Value(c));
  while (found_ && go_on_) {
    if (ConditionsHold()) {
      select_.Evaluate();
      const bool repeats = by_bytes && last_row.Repeats(nullptr);
      if (by_bytes && looked < kTrialRows) {
        ++looked;
        if (repeats) ++repeated;
        by_bytes = looked < kTrialRows || repeated * 8 >= looked;
      }
      if (!repeats && IsNewDistinctRow(query_)) {
        NoteDistinctRow(query_, InsertResultRow(table_, row));
        AfterWrite();
      }
    }
    Advance();
  }
  if (go_on_) UseOrderByIndex(query_);
}

// COUNT(*) over one table is its cursor's row count with the WHERE filters applied, and MIN
// or MAX of an indexed column is the first row of a filter that seeks it in the index. Only
// when no result-row condition is left to test per combination, since that must still decide
// which rows count.
bool TKVNRowGeneration::DirectAggregate() {
  if (!query_.DirectAggregate || ItemCountOf(query_.ResultConditions()) > 0) return false;
  TKVNExprToken* list = query_.SelectList();
  TKVNExprToken* item = ItemCountOf(list) == 1 ? list->Item(0) : nullptr;
  TKVNExprToken* function = item != nullptr ? item->Item(0) : nullptr;
  TKVNExprToken* driver_entry = query_.FromEntry(0);
  TKVNLocalCursor* driver = query_.SourceCursor(0);
  if (function == nullptr || driver_entry == nullptr || driver == nullptr) return false;
  const bool count = IsCountAll(function);
  const bool extreme = function->Kind == kKindFunctionCall &&
                       (function->Code == kFuncMin || function->Code == kFuncMax) &&
                       function->Item(0) != nullptr;
  if (!count && !extreme) return false;
  if (extreme) {
    // The seek walks the index from its end until it meets a row the WHERE kept: about
    // table / kept keys. Reading the kept rows costs kept reads, which is less when
    // kept * kept is below the table's rows.
    const auto kept = static_cast<std::int64_t>(driver->GetRowCount());
    if (kept * kept < static_cast<std::int64_t>(driver->FilterTable().GetRowCount())) return false;
  }
  TKVNRowsetRowValues& row = *query_.RowValues;
  row.SetAllNull();
  TKVNValue& column = *row.Value(item->Ordinal + 1);
  if (count) {
    column.SetAsInteger(driver->GetRowCount());
  } else {
    TKVNQueryFilter* filter = driver->CreateQueryFilter(&query_.Context(), function, false, true,
                                                        false, false, driver_entry, true);
    const std::int32_t handle = filter->Handle();
    try {
      driver->ActivateQueryFilter(handle);
      bool go_on = true;
      if (query_.FirstCombination(*driver_entry, false, go_on)) {
        TKVNExprToken& argument = *function->Item(0);
        query_.Evaluator().Evaluate(argument);
        column.Assign(*argument.Value);
      }
    } catch (...) {
      driver->DropQueryFilter(handle);
      throw;
    }
    driver->DropQueryFilter(handle);
  }
  FinishOneRow(row);
  return true;
}

void TKVNRowGeneration::FinishOneRow(TKVNRowsetRowValues& row) {
  if (query_.InPlaceAnswer != nullptr) {
    TKVNExprToken* list = query_.SelectList();
    for (std::int32_t i = 0; i < ItemCountOf(list); ++i) {
      TKVNExprToken* item = list->Item(i);
      if (item == nullptr || TKVNExprValidater::IsHiddenColumn(item)) continue;
      AssignQueryAnswer(*query_.InPlaceAnswer, row.Value(item->Ordinal + 1));
      return;
    }
    AssignQueryAnswer(*query_.InPlaceAnswer, nullptr);
    return;
  }
  InsertResultRow(table_, row);
  UseOrderByIndex(query_);
  // The one row is a group like any other: HAVING may still drop it.
  FinishGroups(query_);
}

void TKVNRowGeneration::Aggregate() {
  if (DirectAggregate()) return;
  TKVNExprToken* list = query_.SelectList();
  TKVNRowsetRowValues& row = *query_.RowValues;
  row.SetAllNull();
  bool any = false;
  // The counts and sums, MIN and MAX are worked out as a group's are, from the row after the
  // one on which the evaluator made the aggregates' values: they are armed then, or never.
  TKVNGroupTotals totals(query_, list);
  int opened = 0;
  while (found_ && go_on_) {
    if (ConditionsHold()) {
      any = true;
      if (!totals.Armed() && opened < 2) {
        totals.Open();
        ++opened;
      }
      totals.Add();
      for (std::int32_t i = 0; i < ItemCountOf(list); ++i) {
        TKVNExprToken* item = list->Item(i);
        if (item != nullptr && !RefersToSelectItem(*item) && !totals.Adds(i))
          EvaluateItemIntoRow(query_, *item);
      }
    }
    Advance();
  }
  if (any) totals.Close();
  if (!go_on_) return;
  if (!any) {
    for (std::int32_t i = 0; i < ItemCountOf(list); ++i) {
      TKVNExprToken* item = list->Item(i);
      if (item == nullptr || RefersToSelectItem(*item)) continue;
      TKVNExprToken* expression = item->Item(0);
      if (IsCountCall(expression))
        row.Value(item->Ordinal + 1)->SetAsInteger(0);
      else if (!ExprHasColumnRef(expression))
        EvaluateItemIntoRow(query_, *item);
    }
  }
  FinishOneRow(row);
}

void TKVNRowGeneration::Plain() {
  // Stopping at the RANGE end is only sound when nothing merges into the result afterwards:
  // the rows a set operation removes would leave the range short.
  const bool stop_at_end =
      !query_.HasOrderBy && !query_.HasNextQuery && query_.RangeEnd != kNoRangeEnd;
  SortOrderWhenHandedOver();
  while (found_ && go_on_) {
    if (ConditionsHold()) {
      select_.Evaluate();
      if (merge_ != nullptr) {
        merge_->Take(*query_.RowValues);
      } else {
        InsertResultRow(table_, *query_.RowValues);
        AfterWrite();
      }
    }
    Advance();
    if (stop_at_end && table_.GetRowCount() >= query_.RangeEnd) break;
  }
  GenerationState(query_).Pending = found_ && go_on_;
  if (go_on_) UseOrderByIndex(query_);
}

void TKVNRowGeneration::SortOrderWhenHandedOver() {
  if (!query_.HasOrderBy || query_.OrderedSourceIndex >= 0 || query_.Resume ||
      query_.HasNextQuery || query_.MergedQuery || merge_ != nullptr ||
      query_.InPlaceAnswer != nullptr || table_.GetRowCount() != 0)
    return;
  if (!IndexesMayWait(table_)) return;
  const std::int32_t ordered = ResultIndexNumber(query_, "__OrderBy");
  if (ordered >= 0) table_.LeaveIndexToSortedFill(ordered);
}

bool TKVNRowGeneration::Run() {
  // Keys of an earlier run no longer tell this run's rows.
  query_.ResultKeys.reset();
  const Form form = ChooseForm();
  if (merge_ != nullptr) merge_->Start();
  Start();
  switch (form) {
    case Form::kGrouped: Grouped(); break;
    case Form::kDistinct: Distinct(); break;
    case Form::kAggregate: Aggregate(); break;
    case Form::kPlain: Plain(); break;
  }
  if (!go_on_) return false;
  // Rows handed to a set operation are not in the result table to be read again.
  query_.ResultValid = merge_ == nullptr;
  query_.LastRangeEnd = query_.RangeEnd;
  if (query_.HasNextQuery) {
    TKVNExprToken* next_query = query_.NextQuery();
    auto* next_value =
        next_query != nullptr ? dynamic_cast<TKVNQueryManagerValue*>(next_query->Value.get())
                              : nullptr;
    if (next_value != nullptr) {
      next_value->PrepareOnce();
      TKVNQueryManager* next = &next_value->Manager();
      next->GeneratePlan = query_.PlanActive;
      TKVNCursor* none = nullptr;
      bool executed = false;
      TKVNSetMerge merge(query_, next->SetOperator());
      bool completed = false;
      {
        // The next query hands its rows to this merge for this run only.
        struct MergeLink {
          TKVNSetMerge*& link;
          ~MergeLink() { link = nullptr; }
        } link{next->SetMerge};
        next->SetMerge = &merge;
        completed = next->Execute(false, std::string(), true, false, none, executed, false);
      }
      if (query_.PlanActive) query_.WriteMergedPlan(*next);
      if (completed && merge.Started())
        merge.Finish();
      else if (completed)
        query_.MergeSetOperation(next->SetOperator(), *next);
      next->ResultKeys.reset();
    }
  }
  // A query merged into another keeps its keys for that merge, which drops them.
  if (!query_.MergedQuery) query_.ResultKeys.reset();
  return true;
}

}  // namespace

// ---- Shared steps

void AllocateRowBuffers(TKVNQueryManager& query) {
  // Buffers a run in place kept go first, their values before the buffers they point into.
  FreeRowBuffers(query);
  TKVNTableManager& table = *query.ResultTableManager();
  query.RowBuffer = table.CreateRowBuffer();
  query.RowValues = std::make_unique<TKVNRowsetRowValues>(&table);
  query.RowValues->BindRow(query.RowBuffer.get());
  query.RowValues->SetAllNull();
}

void FreeRowBuffers(TKVNQueryManager& query) noexcept {
  // Values first: they point into their buffers.
  query.RowValues.reset();
  query.CompareValues.reset();
  query.RowBuffer.reset();
  query.CompareBuffer.reset();
  query.DistinctKey.reset();
}

std::int32_t ResultIndexNumber(TKVNQueryManager& query, const char* name) {
  TKVNTableManager* table = query.ResultTableManager();
  TKVNBaseTable* definition = table != nullptr ? table->BaseTable() : nullptr;
  if (definition == nullptr) return -1;
  TKVNIndexes& indexes = *definition->Indexes();
  for (std::int32_t i = 0; i < indexes.Count(); ++i)
    if (EqualsIgnoreCase(indexes.GetIndex(i)->Name(), name)) return i;
  return -1;
}

void UseOrderByIndex(TKVNQueryManager& query) {
  const std::int32_t ordered = ResultIndexNumber(query, "__OrderBy");
  if (ordered >= 0) query.ResultIndex = ordered;
}

std::int32_t VisibleColumnCount(const TKVNQueryManager& query) {
  const TKVNExprToken* list = query.SelectList();
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < ItemCountOf(list); ++i)
    if (!TKVNExprValidater::IsHiddenColumn(list->Item(i))) ++count;
  return count;
}

void ForEachStoredRow(TKVNTableManager& table, TKVNRowsetRow& buffer, TKVNRowsetRowValues& values,
                      const std::function<void(std::int32_t row_number)>& visit,
                      const std::function<bool(std::int32_t row_number)>& wanted) {
  const std::int32_t count = table.GetBlockCount();
  for (std::int32_t n = 1; n <= count; ++n) {
    if (wanted && !wanted(n)) continue;
    table.LoadRowInto(n, buffer, values, true);
    if (buffer.GetState() == kRowLive) visit(n);
  }
}

std::int32_t InsertResultRow(TKVNTableManager& table, TKVNRowValues& values) {
  std::int32_t row_number = 0;
  std::int32_t update_counter = 0;
  std::int32_t row_version = 0;
  table.InsertRowData(values, row_number, false, update_counter, row_version);
  return row_number;
}

void UpdateResultRow(TKVNTableManager& table, TKVNRowValues& values, std::int32_t row_number) {
  // The index keys are moved from the rows navigator's current row.
  table.GotoRow(row_number);
  std::int32_t update_counter = 0;
  table.UpdateRowData(values, row_number, update_counter, 0);
}

void DeleteResultRow(TKVNTableManager& table, TKVNRowValues& values, std::int32_t row_number) {
  table.GotoRow(row_number);
  std::int32_t update_counter = 0;
  table.DeleteRowData(values, row_number, update_counter, 0);
}

void EvaluateItemIntoRow(TKVNQueryManager& query, TKVNExprToken& item) {
  EvaluateItemInto(query, item, *query.RowValues);
}

void EvaluateItemInto(TKVNQueryManager& query, TKVNExprToken& item, TKVNRowValues& row) {
  TKVNExprToken* expression = item.Item(0);
  if (expression == nullptr) return;
  query.Evaluator().Evaluate(*expression);
  StoreEvaluatedItem(item, row);
}

void StoreEvaluatedItem(TKVNExprToken& item, TKVNRowValues& row) {
  TKVNExprToken* expression = item.Item(0);
  if (expression == nullptr) return;
  // An aggregate's value is the row's own column; only a function call holds one.
  if (expression->Kind == kKindFunctionCall && IsAggregateCode(expression->Code) &&
      dynamic_cast<TKVNAggregateFunctionReferenceValue*>(expression->Value.get()) != nullptr)
    return;
  TKVNValue* column = row.Value(item.Ordinal + 1);
  if (column == nullptr || !expression->Value) return;
  // A value of the column's own type is copied without conversion: from where its data lies.
  TKVNValue& value = *expression->Value;
  column->Assign(value.DataType() == column->DataType() ? value.ReadTarget() : value);
}

void EvaluateSelectRow(TKVNQueryManager& query) {
  query.RowValues->SetAllNull();
  TKVNExprToken* list = query.SelectList();
  for (std::int32_t i = 0; i < ItemCountOf(list); ++i)
    if (TKVNExprToken* item = list->Item(i)) EvaluateItemIntoRow(query, *item);
}

void CopyRowForLookup(TKVNQueryManager& query, TKVNRowValues& values) {
  TKVNRowsetRowValues& row = *query.RowValues;
  row.SetAllNull();
  const std::int32_t count = std::min(row.Count(), values.Count());
  // Not "__RowID": a lookup compares no row IDs, and a row written takes one of its own table.
  for (std::int32_t i = 1; i < count; ++i) row.Value(i)->Assign(*values.Value(i));
}

bool TKVNResultKeys::MakeKey(TKVNRowValues& row, std::int32_t visible) {
  if (!active_) return false;
  key_.clear();
  for (std::int32_t c = 1; c <= visible; ++c) {
    if (!AppendColumn(row, c, key_)) {
      GiveUp();
      return false;
    }
  }
  key_hash_ = std::hash<std::string_view>()(key_);
  return true;
}

bool TKVNResultKeys::MakeKey(TKVNRowValues& row, const std::vector<std::int32_t>& columns) {
  if (!KeyOf(row, columns, key_)) {
    GiveUp();
    return false;
  }
  key_hash_ = std::hash<std::string_view>()(key_);
  return true;
}

bool TKVNResultKeys::KeyOf(TKVNRowValues& row, const std::vector<std::int32_t>& columns,
                           std::string& key) const {
  if (!active_) return false;
  key.clear();
  for (const std::int32_t c : columns)
    if (!AppendColumn(row, c, key)) return false;
  return true;
}

bool TKVNResultKeys::AppendColumn(TKVNRowValues& row, std::int32_t column, std::string& key) {
  const auto append_number = [&key](std::int64_t number) {
    char bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number);
    key.push_back('\1');
    key.append(bytes, sizeof bytes);
  };
  TKVNValue* value = column >= 0 && column < row.Count() ? row.Value(column) : nullptr;
  if (value == nullptr) return false;
  if (value->IsNull()) {
    key.push_back('\0');
    return true;
  }
  switch (value->DataType()) {
    case kTypeBoolean: append_number(value->GetBoolean() ? 1 : 0); return true;
    case kTypeSmallInt: append_number(value->GetSmallInt()); return true;
    case kTypeInteger: append_number(value->GetInteger()); return true;
    case kTypeBigInt: append_number(value->GetLargeInt()); return true;
    case kTypeCharacter: {
      const std::int32_t collation = value->Collation();
      if (CollationLocale(collation) != 0) return false;
      std::int32_t length = 0;
      const char* chars = value->GetStringBuffer(length);
      length = chars != nullptr ? BufferLengthWithoutBlanks(chars, length) : 0;
      // The length first, so that no two rows' keys run into each other.
      char bytes[sizeof length];
      std::memcpy(bytes, &length, sizeof length);
      key.push_back('\2');
      key.append(bytes, sizeof bytes);
      if ((collation & kCollationCaseInsensitive) == 0) {
        key.append(chars != nullptr ? chars : "", static_cast<std::size_t>(length));
        return true;
      }
      const char* up = UpCaseLatin1Table();
      for (std::int32_t i = 0; i < length; ++i)
        key.push_back(up[static_cast<unsigned char>(chars[i])]);
      return true;
    }
    default: return false;
  }
}

std::size_t TKVNResultKeys::SlotOf(std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t freed = slots_.size();
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.row == 0) return freed < slots_.size() ? freed : at;
    if (slot.row == kFreed) {
      if (freed == slots_.size()) freed = at;
      continue;
    }
    if (slot.hash == static_cast<std::uint32_t>(hash) && slot.length == key_.size() &&
        std::memcmp(key_bytes_.data() + slot.offset, key_.data(), key_.size()) == 0)
      return at;
  }
}

void TKVNResultKeys::Grow() {
  std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
  old.swap(slots_);
  taken_ = 0;
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.row == 0 || slot.row == kFreed) continue;
    std::size_t at = slot.hash & mask;
    while (slots_[at].row != 0) at = (at + 1) & mask;
    slots_[at] = slot;
    ++taken_;
  }
}

std::int32_t TKVNResultKeys::Find() const {
  if (slots_.empty()) return 0;
  // A freed or unused slot where the key has none.
  const std::int32_t row = slots_[SlotOf(key_hash_)].row;
  return row == kFreed ? 0 : row;
}

void TKVNResultKeys::Add(std::int32_t row_number) {
  if (!active_) return;
  // What a node of a hash map, its bucket and the characters beyond a string's own room
  // would take: the budget is counted so whatever holds the keys.
  constexpr std::size_t kEntryBytes = 64;
  bytes_ += kEntryBytes + (key_.size() > 15 ? key_.size() : 0);
  if (bytes_ > budget_) {
    GiveUp();
    return;
  }
  if ((taken_ + 1) * 4 > slots_.size() * 3) Grow();
  const std::size_t hash = key_hash_;
  Slot& slot = slots_[SlotOf(hash)];
  if (Holds(slot)) {
    slot.row = row_number;
    return;
  }
  if (slot.row == 0) ++taken_;
  slot.hash = static_cast<std::uint32_t>(hash);
  slot.offset = static_cast<std::uint32_t>(key_bytes_.size());
  slot.length = static_cast<std::uint32_t>(key_.size());
  slot.row = row_number;
  key_bytes_.append(key_);
}

void TKVNResultKeys::Remove() {
  if (!active_ || slots_.empty()) return;
  Slot& slot = slots_[SlotOf(key_hash_)];
  if (Holds(slot)) slot.row = kFreed;
}

void TKVNResultKeys::GiveUp() {
  active_ = false;
  std::vector<Slot>().swap(slots_);
  std::string().swap(key_bytes_);
  taken_ = 0;
  key_.clear();
  key_.shrink_to_fit();
  bytes_ = 0;
}

namespace {

// The stored row equal to the row being built; 0 when none. Where load, the found row is left
// in the query's comparison buffer.
std::int32_t FindEqualRow(TKVNQueryManager& query, bool load) {
  TKVNTableManager& table = *query.ResultTableManager();
  TKVNRowsetRowValues& row = *query.RowValues;
  // Keys are kept only for a result that has the index, which is not looked for then.
  if (TKVNResultKeys* keys = query.ResultKeys.get();
      keys != nullptr && keys->MakeKey(row, keys->Visible())) {
    const std::int32_t found = keys->Find();
    if (found != 0 && load) {
      // Made on first use, before its buffer is read.
      TKVNRowsetRowValues& stored = CompareRowOf(query);
      table.LoadRowInto(found, *query.CompareBuffer, stored);
    }
    return found;
  }
  const std::int32_t index = ResultIndexNumber(query, "__Distinct");
  if (index < 0) return 0;
  TKVNRowsetRowValues& stored = CompareRowOf(query);
  if (table.IndexUnfilled(index)) FillResultIndexes(query);
  if (!table.FindRowByKey(*query.CompareBuffer, row, false, index)) return 0;
  TKVNIndexNavigator& navigator = table.IndexNavigator(index);
  const std::int32_t visible = VisibleColumnCount(query);
  if (visible <= kMaxDistinctKeyColumns) {
    const std::int32_t found = navigator.GetCurrentRow();
    if (load) table.LoadRowInto(found, *query.CompareBuffer, stored);
    return found;
  }
  // The key holds only the first columns: every row under an equal key is compared in full.
  TKVNIndexKeyValues& key = table.GetSearchKey(index);
  for (;;) {
    const std::int32_t candidate = navigator.GetCurrentRow();
    table.LoadRowInto(candidate, *query.CompareBuffer, stored);
    bool equal = true;
    for (std::int32_t c = 1; c <= visible && equal; ++c)
      equal = SameValue(*row.Value(c), *stored.Value(c));
    if (equal) return candidate;
    bool stop = false;
    if (!navigator.Next(stop) || navigator.CurrentKey().Compare(key, 0, false) != 0) return 0;
  }
}

}  // namespace

bool IsNewDistinctRow(TKVNQueryManager& query, std::int32_t* found_row) {
  const std::int32_t found = FindEqualRow(query, found_row != nullptr);
  if (found == 0) return true;
  if (found_row != nullptr) *found_row = found;
  return false;
}

std::int32_t EqualStoredRow(TKVNQueryManager& query) { return FindEqualRow(query, false); }

void LeaveResultIndexesUnfilled(TKVNQueryManager& query) {
  TKVNTableManager& table = *query.ResultTableManager();
  if (!IndexesMayWait(table)) return;
  for (std::int32_t i = 0; i < table.IndexCount(); ++i) table.LeaveIndexUnfilled(i);
}

void FillResultIndexes(TKVNQueryManager& query) {
  TKVNTableManager* table = query.ResultTableManager();
  if (table == nullptr || !table->AnyIndexUnfilled()) return;
  // Within the run's bulk update of the table, or in one of its own.
  if (table->InTableTransaction()) {
    table->FillIndexes();
    return;
  }
  table->BeginBulkUpdate();
  try {
    table->FillIndexes();
  } catch (...) {
    try {
      table->CancelBulkUpdate();
    } catch (...) {
    }
    throw;
  }
  table->EndBulkUpdate();
}

void NoteDistinctRow(TKVNQueryManager& query, std::int32_t row_number) {
  if (query.ResultKeys != nullptr) query.ResultKeys->Add(row_number);
}

void ForgetDistinctRow(TKVNQueryManager& query) {
  if (query.ResultKeys != nullptr) query.ResultKeys->Remove();
}

void FinishGroups(TKVNQueryManager& query, bool having_decided) {
  TKVNTableManager& table = *query.ResultTableManager();
  TKVNRowsetRow& buffer = *query.RowBuffer;
  TKVNRowsetRowValues& row = *query.RowValues;
  TKVNExprToken* list = query.SelectList();
  std::vector<TKVNExprToken*> referring;
  for (std::int32_t i = ItemCountOf(list) - 1; i >= 0; --i) {
    TKVNExprToken* item = list->Item(i);
    if (item != nullptr && RefersToSelectItem(*item)) referring.push_back(item);
  }
  if (!referring.empty()) {
    for (TKVNExprToken* item : referring) ClearRunningSums(item->Item(0));
    // The rows are taken in result order first: updating them may move their keys in the very
    // index being walked.
    std::vector<std::int32_t> rows;
    if (query.ResultIndex >= 0) {
      TKVNIndexNavigator& navigator = table.IndexNavigator(query.ResultIndex);
      bool stop = false;
      for (bool more = navigator.First(); more; more = navigator.Next(stop))
        rows.push_back(navigator.GetCurrentRow());
    } else {
      ForEachStoredRow(table, buffer, row, [&](std::int32_t n) { rows.push_back(n); });
    }
    for (std::int32_t n : rows) {
      table.LoadRowInto(n, buffer, row);
      for (TKVNExprToken* item : referring) EvaluateItemIntoRow(query, *item);
      UpdateResultRow(table, row, n);
    }
  }
  TKVNExprToken* having = having_decided ? nullptr : query.Query()->Item(kQueryHaving);
  if (having != nullptr) {
    ForEachStoredRow(table, buffer, row, [&](std::int32_t n) {
      query.Evaluator().Evaluate(*having);
      if (!IsTrue(having->Value.get())) DeleteResultRow(table, row, n);
    });
  }
  // Groups differ in their keys, yet their selected values may be alike: DISTINCT, or a set
  // operation that answers distinct rows, keeps one.
  if (query.HasGroupBy && query.NeedsDistinct) RemoveDuplicateRows(query);
}

void RemoveDuplicateRows(TKVNQueryManager& query) {
  const std::int32_t index = ResultIndexNumber(query, "__Distinct");
  if (index < 0) return;
  TKVNTableManager& table = *query.ResultTableManager();
  // Equal rows lie next to each other in the index; they are all found before any goes.
  std::vector<std::int32_t> rows;
  TKVNIndexNavigator& navigator = table.IndexNavigator(index);
  bool stop = false;
  for (bool more = navigator.First(); more; more = navigator.Next(stop))
    rows.push_back(navigator.GetCurrentRow());
  TKVNRowsetRowValues& row = *query.RowValues;
  TKVNRowsetRowValues& kept = CompareRowOf(query);
  const std::int32_t visible = VisibleColumnCount(query);
  std::vector<std::int32_t> duplicates;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    table.LoadRowInto(rows[i], *query.RowBuffer, row);
    bool equal = i > 0;
    for (std::int32_t c = 1; c <= visible && equal; ++c)
      equal = SameValue(*row.Value(c), *kept.Value(c));
    if (equal) {
      duplicates.push_back(rows[i]);
      continue;
    }
    table.LoadRowInto(rows[i], *query.CompareBuffer, kept);
  }
  for (std::int32_t n : duplicates) {
    table.LoadRowInto(n, *query.RowBuffer, row);
    DeleteResultRow(table, row, n);
  }
}

// ---- The run

namespace {

// Whether the query, its sub-queries and its views read only the tables listed and call no
// routine or user function, which could read or write other tables meanwhile.
bool ReadsWithin(TKVNQueryManager& query, const std::vector<TKVNTableManager*>& tables) {
  for (std::int32_t i = 0; i < query.SourceCount(); ++i)
    if (std::find(tables.begin(), tables.end(), query.Source(i)) == tables.end()) return false;
  const bool outside = AnyExprNode(query.Query(), [&](const TKVNExprToken& node) {
    if (node.Kind == kKindRoutineCall ||
        (node.Kind == kKindFunctionCall && node.Code == kFuncUserDefined))
      return true;
    if (node.Kind != kKindQuery || &node == query.Query()) return false;
    auto* value = dynamic_cast<TKVNQueryManagerValue*>(node.Value.get());
    return value == nullptr || !ReadsWithin(value->Manager(), tables);
  });
  if (outside) return false;
  for (std::int32_t i = 0; i < query.FromCount(); ++i) {
    auto* value = AsTableCursorValue(query.FromEntry(i)->Value.get());
    if (value != nullptr && value->ViewQuery() != nullptr &&
        !ReadsWithin(*value->ViewQuery(), tables))
      return false;
  }
  return true;
}

// The source tables read under one read span each for the whole generation, in the order in
// which commits take their write locks (by table number), or none. The sources include the
// tables of the sub-queries and views; every query of the statement must read only those, since
// a read lock taken later, while the others are held, could wait for a writer that holds it and
// waits for one of them.
std::vector<TKVNTableManager*> SourcesToReadInOneSpan(TKVNQueryManager& query) {
  std::vector<TKVNTableManager*> tables;
  if (query.SourceCount() == 0) return tables;
  // Rows written to a table of the database (CREATE TABLE ... AS) take its locks meanwhile.
  TKVNTableManager* result = query.ResultTableManager();
  if (result == nullptr || result->BaseTable() == nullptr || !result->BaseTable()->Temporary())
    return tables;
  tables.reserve(static_cast<std::size_t>(query.SourceCount()));
  for (std::int32_t i = 0; i < query.SourceCount(); ++i) {
    TKVNTableManager* source = query.Source(i);
    // One database's tables only: the order of the locks means nothing across databases.
    if (source == nullptr || source == result || source->BaseTable() == nullptr ||
        source->DatabaseManager() != query.Source(0)->DatabaseManager())
      return {};
    tables.push_back(source);
  }
  if (!ReadsWithin(query, tables)) return {};
  std::sort(tables.begin(), tables.end(), [](TKVNTableManager* a, TKVNTableManager* b) {
    return a->BaseTable()->TableNumber() < b->BaseTable()->TableNumber();
  });
  return tables;
}

// One generation of the rows into the result table; the sources given are read in spans of
// their own, none when the caller holds them.
bool GenerateInSpans(TKVNQueryManager& query, std::vector<TKVNTableManager*> sources,
                     bool progress) {
  TKVNTableManager& table = *query.ResultTableManager();
  TKVNSetMerge* merge =
      query.SetMerge != nullptr && query.SetMerge->Takes(query) ? query.SetMerge : nullptr;
  // A run that answers in place, or hands its rows to a set operation, writes nothing to the
  // result table.
  const bool writes = query.InPlaceAnswer == nullptr && merge == nullptr;
  if (writes) table.BeginBulkUpdate();
  bool completed = false;
  try {
    // The sources' read locks are taken before the first row is read and kept to the end
    // of the generation: each row read then costs a counter instead of a lock, a header
    // read and an unlock. Other processes' writes wait for the end.
    TKVNTableReadSpans source_reads(std::move(sources));
    // A run in place keeps its row buffers for the next outer row's run; they go with the
    // result table (TKVNQueryManager::ReleaseResult).
    if (writes || query.RowValues == nullptr)
      AllocateRowBuffers(query);
    else
      query.RowValues->SetAllNull();
    TKVNContextScope scope(query.Evaluator(), query.Context());
    query.Context().ResultRow = query.RowValues.get();
    completed = TKVNRowGeneration(query, progress, merge).Run();
    // Handed over: the rows of a query merged into another are read by the merge alone.
    if (!query.MergedQuery) FillResultIndexes(query);
    if (completed && query.PlanActive && !query.MergedQuery) query.WriteIOStatistics();
    query.Context().ResultRow = nullptr;
  } catch (...) {
    query.Context().ResultRow = nullptr;
    FreeRowBuffers(query);
    // The generation's own error is the one to report.
    try {
      if (writes) table.EndBulkUpdate();
    } catch (...) {
    }
    throw;
  }
  if (writes) {
    FreeRowBuffers(query);
    table.EndBulkUpdate();
  }
  return completed;
}

}  // namespace

bool TKVNQueryManager::GenerateResultRows(bool progress) {
  std::vector<TKVNTableManager*> sources = SourcesToReadInOneSpan(*this);
  // A run reads its tables without their locks while their cached blocks are the tables as
  // they are on disk, and is done over when that turns out not to hold. Not a run that
  // resumes the rows of an earlier one, merges a next query's or writes a plan, which would
  // not be undone with the rows.
  if (sources.empty() || Resume || HasNextQuery || SetMerge != nullptr || PlanActive)
    return GenerateInSpans(*this, std::move(sources), progress);
  bool completed = false;
  {
    TKVNTableReadSpans source_reads(sources, TKVNTableReadSpans::Begin::kPutOff);
    std::vector<std::int32_t> counters;
    counters.reserve(sources.size());
    for (TKVNTableManager* source : sources) counters.push_back(source->GetUpdateCounter());
    // A block that had to come from disk took the locks and found another process's change:
    // the rows before it show the tables as they were, those after it as they are.
    const auto changed = [&] {
      for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i]->RefreshDue() || sources[i]->GetUpdateCounter() != counters[i])
          return true;
      return false;
    };
    try {
      completed = GenerateInSpans(*this, {}, progress);
    } catch (...) {
      // An error of rows read partly before and partly after another process's change may
      // not be the tables': the rows are generated again.
      if (!changed()) throw;
    }
    if (!changed()) return completed;
    // The spans go before the rows are generated again under the locks: a table whose lock a
    // put-off read took without reading its files again must read them as the lock is taken.
  }
  ResultTableManager()->EmptyTable(true);
  return GenerateInSpans(*this, std::move(sources), progress);
}

bool TKVNQueryManager::AnswersInPlace() const {
  if (ResultTable == nullptr || Sensitive || !OneRowAggregate || !IsCorrelated() ||
      !Regeneration.Always || UnderSetExpression() || HasNextQuery || MergedQuery || HasRange ||
      HasInto || GeneratePlan || TargetTable != nullptr || Query()->Item(kQueryHaving) != nullptr)
    return false;
  // Items computed from other items (after all rows) are worked out on the stored row.
  const TKVNExprToken* list = SelectList();
  std::int32_t visible = 0;
  for (std::int32_t i = 0; i < ItemCountOf(list); ++i) {
    const TKVNExprToken* item = list->Item(i);
    if (item == nullptr) continue;
    if (ExprHasSelectColumnRef(item->Item(0))) return false;
    if (!TKVNExprValidater::IsHiddenColumn(item)) ++visible;
  }
  return visible == 1;
}

void TKVNQueryManager::AnswerInPlace(TKVNValue& answer) {
  TKVNExecutionManager::Execute();
  struct InPlaceRun {
    TKVNQueryManager& query;
    InPlaceRun(TKVNQueryManager& q, TKVNValue& answer) : query(q) {
      query.InPlaceAnswer = &answer;
      query.Executing = true;
    }
    ~InPlaceRun() {
      query.InPlaceAnswer = nullptr;
      query.Executing = false;
    }
  } run(*this, answer);
  PlanActive = false;
  GenerateResultRows(false);
  SumSourceUpdateCounters();
  Rows = 1;
  ++RunCount;
}

}  // namespace kvn
