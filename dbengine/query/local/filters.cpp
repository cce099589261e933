// The filter classes and the evaluation of a condition tree into a row bitmap. Each condition
// that the optimiser gave an index (level 2) is answered by a scan of that index; AND and OR
// above such conditions combine whole bitmaps; everything else is tested row by row, on the
// candidates the bitmap holds when the mode is restrict. Rows never leave the bitmap's bound.
#include "dbengine/query/local/filters.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <utility>

#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/value.h"
#include "dbengine/query/local/filter_scans.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/query_values.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

void TKVNFilterCursor::RaiseFilterError(const std::string& text) {
  throw EKVNException(1001, FormatText("A filter error occurred (%s)", {text}));
}

// ---- TKVNLocalFilter

TKVNLocalFilter::TKVNLocalFilter(TKVNFilterCursor* cursor, std::int32_t kind, std::int32_t level)
    : cursor_(cursor),
      kind_(kind),
      level_(level),
      index_count_(cursor != nullptr ? cursor->FilterTable().IndexCount() : 0) {}

TKVNLocalFilter::~TKVNLocalFilter() { GiveBackNavigators(); }

void TKVNLocalFilter::GiveBackNavigators() noexcept {
  if (navigators_table_ == nullptr) return;
  try {
    for (auto& navigator : index_navigators_)
      if (navigator)
        navigators_table_->KeepSpareNavigator(std::move(navigator), navigators_generation_);
  } catch (...) {
    // A navigator not kept is freed here.
  }
  for (auto& navigator : index_navigators_) navigator.reset();
}

void TKVNLocalFilter::SetActive(bool value) {
  active_ = value;
  if (value) return;
  rows_listed_ = false;
  bitmap_.Clear();
}

void TKVNLocalFilter::SetListedRows(const std::vector<std::int32_t>& rows, std::int32_t bound) {
  // A look-up's list holds a row or two, given again for every outer row: copied row by row
  // into the room the last list left.
  listed_rows_.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) listed_rows_[i] = rows[i];
  listed_bound_ = bound;
  rows_listed_ = true;
}

void TKVNLocalFilter::WriteListedRows() {
  rows_listed_ = false;
  bitmap_.Clear();
  bitmap_.SetUpperBound(listed_bound_);
  for (const std::int32_t row : listed_rows_) bitmap_.Include(row);
}

TKVNFilterRowsetNavigator& TKVNLocalFilter::PhysicalNavigator() {
  if (!physical_) {
    physical_ = std::make_unique<TKVNFilterRowsetNavigator>(cursor_->FilterTable());
    physical_->TestedCursor = dynamic_cast<TKVNCursor*>(cursor_);
  }
  return *physical_;
}

TKVNFilterIndexNavigator& TKVNLocalFilter::IndexNavigator(std::int32_t index_number) {
  if (index_number < 0 || index_number >= index_count_)
    cursor_->RaiseFilterError("Index not found");
  // Most filters of a cursor never search an index: the slots are made with the first that does.
  if (index_navigators_.empty()) index_navigators_.resize(static_cast<std::size_t>(index_count_));
  auto& slot = index_navigators_[static_cast<std::size_t>(index_number)];
  TKVNTableManager& table = cursor_->FilterTable();
  if (!slot) {
    const bool standard_null = cursor_->FilterEvaluator().StandardNull;
    if (std::unique_ptr<TKVNIndexNavigator> spare = table.TakeSpareNavigator(index_number)) {
      slot.reset(static_cast<TKVNFilterIndexNavigator*>(spare.release()));
      slot->SetStandardNull(standard_null);
    } else {
      slot = std::make_unique<TKVNFilterIndexNavigator>(table, index_number, standard_null);
    }
    // Navigators of one generation only go back to the spares.
    if (!navigators_made_) {
      navigators_made_ = true;
      navigators_table_ = &table;
      navigators_generation_ = table.NavigatorGeneration();
    } else if (navigators_table_ != &table ||
               navigators_generation_ != table.NavigatorGeneration()) {
      navigators_table_ = nullptr;
    }
  }
    // The navigator's own held leaf stays held: anything else that reads or changes the file
  // copies it first.
  table.GetIndexManager()->SetCurrentIndex(index_number, slot.get());
  return *slot;
}

void TKVNLocalFilter::CoverRow(std::int32_t row_number) {
  if (Bitmap().UpperBound() < row_number) bitmap_.SetUpperBound(row_number);
}

void TKVNLocalFilter::RowUpdated(std::int32_t row_number, TKVNRowValues& row) {
  CoverRow(row_number);
  if (RowMatches(row))
    Bitmap().Include(row_number);
  else
    Bitmap().Exclude(row_number, false);
}

void TKVNLocalFilter::RowInserted(std::int32_t row_number, TKVNRowValues& row) {
  (void)row;
  CoverRow(row_number);
  Bitmap().Include(row_number);
}

void TKVNLocalFilter::RowDeleted(std::int32_t row_number) {
  CoverRow(row_number);
  Bitmap().Exclude(row_number, false);
}

// ---- TKVNExprFilter

TKVNExprFilter::TKVNExprFilter(TKVNFilterCursor* cursor) : TKVNExprFilter(cursor, false, true) {}

TKVNExprFilter::TKVNExprFilter(TKVNFilterCursor* cursor, bool query_filter, bool owns_tree)
    : TKVNLocalFilter(cursor, kFilterKindExpr, kLevelRowByRow) {
  if (query_filter)
    expression_ = std::make_unique<TKVNQueryFilterExpr>(this, owns_tree);
  else
    expression_ = std::make_unique<TKVNFilterExpr>(this);
  if (TKVNEvaluatorContext* session = cursor->SessionContext()) context_ = *session;
  context_.DefaultTable = cursor->FilterTable().BaseTable();
  context_.CurrentRow = nullptr;
}

TKVNExprFilter::~TKVNExprFilter() {
  // The node values go with the tree; the tree goes with the expression.
  try {
    Unprepare();
  } catch (const std::exception&) {
  }
}

void TKVNExprFilter::Prepare(std::int32_t index_number) {
  (void)index_number;
  if (expression_->Tree == nullptr) return;
  TKVNContextScope scope(Cursor()->FilterEvaluator(), context_);
  Cursor()->FilterEvaluator().Prepare(expression_->Tree);
}

void TKVNExprFilter::Unprepare() {
  if (expression_->Tree == nullptr || !expression_->OwnsTree()) return;
  Cursor()->FilterEvaluator().Unprepare(expression_->Tree);
}

void TKVNExprFilter::Optimize() {
  // Seeks are chosen for the tree as the optimiser leaves it.
  key_seeks_.clear();
  ForgetKeyRows();
  expression_->Optimize();
  SetLevel(expression_->Tree != nullptr ? expression_->Tree->OptimizeLevel : kLevelRowByRow);
}

void TKVNExprFilter::Evaluate(std::int32_t mode, std::int32_t index_number) {
  (void)index_number;
  if (expression_->Tree == nullptr) return;
  EvaluateNode(Bitmap(), *expression_->Tree, mode);
}

bool TKVNExprFilter::RowMatches(TKVNRowValues& row) {
  if (expression_->Tree == nullptr) return true;
  TKVNLocalExprEvaluator& evaluator = Cursor()->FilterEvaluator();
  TKVNContextScope scope(evaluator, context_);
  TKVNValues* saved = context_.CurrentRow;
  context_.CurrentRow = &row;
  TKVNRowUnderTestScope tested(dynamic_cast<TKVNCursor*>(Cursor()), &row);
  try {
    evaluator.Evaluate(*expression_->Tree);
  } catch (...) {
    context_.CurrentRow = saved;
    throw;
  }
  context_.CurrentRow = saved;
  TKVNValue* value = expression_->Tree->Value.get();
  return value != nullptr && !value->IsNull() && value->AsBoolean();
}

void TKVNExprFilter::RowInserted(std::int32_t row_number, TKVNRowValues& row) {
  CoverRow(row_number);
  Bitmap().Include(row_number);
  if (!RowMatches(row)) Bitmap().Exclude(row_number, false);
}

void TKVNExprFilter::IncludeAllRows(TKVNSparseBitmap& bitmap) {
  const std::int32_t index = AllRowsIndex(Cursor()->FilterTable());
  if (index >= 0)
    IndexNavigator(index).IncludeAllKeys(bitmap);
  else
    PhysicalNavigator().IncludeAllRows(bitmap);
}

void TKVNExprFilter::EvaluateConstants(TKVNExprToken& node, std::int32_t first_item) {
  TKVNLocalExprEvaluator& evaluator = Cursor()->FilterEvaluator();
  for (std::int32_t i = first_item; i < node.ItemCount(); ++i)
    if (TKVNExprToken* item = node.Item(i)) evaluator.Evaluate(*item);
}

std::int32_t TKVNExprFilter::IndexOf(TKVNExprToken& node) {
  if (node.IndexNumber < 0) node.IndexNumber = expression_->FindIndexFor(node);
  return node.IndexNumber;
}

namespace {

bool IsMinMax(const TKVNExprToken& node) {
  return node.Kind == kKindFunctionCall && (node.Code == kFuncMin || node.Code == kFuncMax);
}

// An equality the optimiser left to an index, on a column of the table.
bool IsIndexedEquality(const TKVNExprToken& node) {
  return node.Kind == kKindBinary && node.Code == kOpEqual && node.Right() != nullptr &&
         node.OptimizeLevel > kLevelRowByRow && ExprDependsOnRow(&node);
}

bool IsAndOrNode(const TKVNExprToken& node) {
  return node.Kind == kKindBinary && (node.Code == kOpAnd || node.Code == kOpOr);
}

bool IsRangePredicate(std::uint8_t code) {
  return code == kPredBetween || code == kPredNotBetween || code == kPredIn ||
         code == kPredIsNull || code == kPredIsNotNull;
}

bool IsInOverSubQuery(const TKVNExprToken& node) {
  return node.Kind == kKindPredicate && node.Code == kPredIn && node.Item(1) != nullptr &&
         node.Item(1)->Kind == kKindQuery;
}

// Whether an IN over a sub-query's values, restricting the candidates, meets so few of them
// that looking each up among the values costs less than seeking every value in the index:
// a candidate's look-up (its row read and a search of the sub-query's result) costs about
// four seeks of a value.
bool ValuesOutnumberCandidates(const TKVNSparseBitmap& candidates, TKVNExprToken& node) {
  constexpr std::int64_t kSeeksPerLookUp = 4;
  if (!IsInOverSubQuery(node)) return false;
  TKVNCursor* values = OneColumnResultCursor(node.Item(1)->Value.get());
  return values != nullptr &&
         kSeeksPerLookUp * candidates.Count() < std::int64_t{values->GetRowCount()};
}

// Each operand of a chain of one operator (AND or OR) handed to take, left to right.
template <typename Take>
void ForEachOperand(TKVNExprToken& node, std::uint8_t code, Take& take) {
  if (node.Kind == kKindBinary && node.Code == code && node.Left() != nullptr &&
      node.Right() != nullptr) {
    ForEachOperand(*node.Left(), code, take);
    ForEachOperand(*node.Right(), code, take);
  } else {
    take(node);
  }
}

// A column of the table equal to a value that no row of it changes.
bool IsKeyEquality(const TKVNExprToken& node) {
  return node.Kind == kKindBinary && node.Code == kOpEqual && node.Left() != nullptr &&
         node.Left()->Kind == kKindColumnRef && node.Right() != nullptr &&
         node.PartialLength == 0 && !ExprDependsOnRow(node.Right());
}

// One conjunction split for a key seek: its equalities and the conditions beside them.
struct KeyedConjunction {
  std::vector<TKVNExprToken*> equalities, others;
};

// The operands of the AND chain added to split, left to right.
void SplitConjunction(TKVNExprToken& node, KeyedConjunction& split) {
  auto take = [&split](TKVNExprToken& operand) {
    (IsKeyEquality(operand) ? split.equalities : split.others).push_back(&operand);
  };
  ForEachOperand(node, kOpAnd, take);
}

// Whether each operand of the node's AND chain, and of the AND chains of the branches of an OR
// among them, is a key equality, in the order the seeks are planned from them: what the choice
// depends on besides the table's indexes.
void KeyEqualityMarks(TKVNExprToken& node, std::vector<bool>& marks) {
  marks.clear();
  auto mark_inner = [&marks](TKVNExprToken& operand) {
    marks.push_back(IsKeyEquality(operand));
  };
  auto mark_branch = [&mark_inner](TKVNExprToken& branch) {
    ForEachOperand(branch, kOpAnd, mark_inner);
  };
  auto mark = [&](TKVNExprToken& operand) {
    marks.push_back(IsKeyEquality(operand));
    if (operand.Kind == kKindBinary && operand.Code == kOpOr)
      ForEachOperand(operand, kOpOr, mark_branch);
  };
  ForEachOperand(node, kOpAnd, mark);
}

// The key of a seek from the equalities at parts, in key order; false where its texts would
// compare under two case rules. One ignore-case rule serves the whole key. It bears on its
// texts alone: a number or a date compares the same either way, whatever its node is marked.
bool TakeKeyParts(std::span<TKVNExprToken* const> equalities, const std::vector<std::size_t>& parts,
                  TKVNExprFilter::KeySeek& seek) {
  std::optional<bool> ignore_case;
  for (std::size_t part : parts) {
    const TKVNExprToken& column = *equalities[part]->Left();
    if (!IsCharacterType(column.DataType)) continue;
    if (!ignore_case.has_value()) ignore_case = column.CaseInsensitive();
    if (column.CaseInsensitive() != *ignore_case) return false;
  }
  seek.ignore_case = ignore_case.value_or(false);
  seek.keys.clear();
  seek.keys.reserve(parts.size());
  for (std::size_t part : parts) seek.keys.push_back(equalities[part]);
  return true;
}

}  // namespace

bool TKVNExprFilter::PlanKeySeeks(TKVNExprToken& node, std::vector<KeySeek>& seeks) {
  KeyedConjunction outer;
  SplitConjunction(node, outer);
  std::vector<std::size_t> parts;
  // The seek of a set of equalities: the conditions beside them (others, then rest) and the
  // equalities the key leaves over are what its rows must still satisfy.
  using Conditions = std::span<TKVNExprToken* const>;
  auto plan = [&](const std::vector<TKVNExprToken*>& equalities, Conditions others,
                  Conditions rest, KeySeek& seek) {
    seek.index = expression_->FindKeyIndexFor(equalities, parts);
    if (seek.index < 0 || !TakeKeyParts(equalities, parts, seek)) return false;
    seek.others.reserve(others.size() + rest.size() + equalities.size());
    seek.others.assign(others.begin(), others.end());
    seek.others.insert(seek.others.end(), rest.begin(), rest.end());
    for (std::size_t i = 0; i < equalities.size(); ++i)
      if (std::find(parts.begin(), parts.end(), i) == parts.end())
        seek.others.push_back(equalities[i]);
    return true;
  };

  seeks.assign(1, KeySeek());
  if (plan(outer.equalities, outer.others, {}, seeks.front())) return true;
  // An OR beside the equalities: each of its branches with the equalities gives a key.
  seeks.clear();
  KeyedConjunction inner;
  for (std::size_t o = 0; o < outer.others.size() && seeks.empty(); ++o) {
    TKVNExprToken* either = outer.others[o];
    if (either->Kind != kKindBinary || either->Code != kOpOr) continue;
    std::vector<TKVNExprToken*> rest;
    rest.reserve(outer.others.size() - 1);
    rest.insert(rest.end(), outer.others.begin(),
                outer.others.begin() + static_cast<std::ptrdiff_t>(o));
    rest.insert(rest.end(), outer.others.begin() + static_cast<std::ptrdiff_t>(o) + 1,
                outer.others.end());
    bool planned = true;
    auto plan_branch = [&](TKVNExprToken& branch) {
      if (!planned) return;
      inner.equalities.clear();
      inner.others.clear();
      SplitConjunction(branch, inner);
      inner.equalities.insert(inner.equalities.end(), outer.equalities.begin(),
                              outer.equalities.end());
      KeySeek seek;
      planned = plan(inner.equalities, inner.others, rest, seek);
      if (planned) seeks.push_back(std::move(seek));
    };
    ForEachOperand(*either, kOpOr, plan_branch);
    if (!planned) seeks.clear();
  }
  return !seeks.empty();
}

const std::vector<TKVNExprFilter::KeySeek>* TKVNExprFilter::KeySeeksFor(TKVNExprToken& node) {
  const std::int32_t index_count = Cursor()->FilterTable().IndexCount();
  auto kept = std::find_if(key_seeks_.begin(), key_seeks_.end(),
                           [&](const std::unique_ptr<KeySeekPlan>& plan) { return plan->node == &node; });
  if (kept != key_seeks_.end() && (*kept)->index_count == index_count) {
    // A key is sought only by values that no row of the table changes. Whether an operand reads
    // the table's row or an outer one depends on how the outer references are marked, which
    // may have changed since the seeks were chosen: then they are chosen anew.
    const std::vector<KeySeek>& seeks = (*kept)->seeks;
    if (seeks.empty()) {
      // No index answered: nor does one now while the operands are marked as they were.
      KeyEqualityMarks(node, marks_);
      if (marks_ == (*kept)->marks) return nullptr;
    }
    const bool hold =
        !seeks.empty() && std::all_of(seeks.begin(), seeks.end(), [](const KeySeek& seek) {
          return std::all_of(seek.keys.begin(), seek.keys.end(),
                             [](const TKVNExprToken* key) { return IsKeyEquality(*key); });
        });
    if (hold) return &seeks;
  }
  if (kept == key_seeks_.end())
    kept = key_seeks_.insert(key_seeks_.end(), std::make_unique<KeySeekPlan>());
  KeySeekPlan& plan = **kept;
  plan.node = &node;
  plan.index_count = index_count;
  // Rows gathered for an earlier seek are no answer to the one chosen now.
  ForgetKeyRows();
  if (PlanKeySeeks(node, plan.seeks)) return &plan.seeks;
  // Where no index answers, the marks that decided it are kept with no seek: a filter
  // evaluated for every outer row does not plan in vain each time.
  plan.seeks.clear();
  KeyEqualityMarks(node, plan.marks);
  return nullptr;
}

bool TKVNExprFilter::EvaluateByKeys(TKVNSparseBitmap& bitmap, TKVNExprToken& node,
                                    std::int32_t mode) {
  const std::vector<KeySeek>* seeks = KeySeeksFor(node);
  if (seeks == nullptr) return false;

  TKVNLocalExprEvaluator& evaluator = Cursor()->FilterEvaluator();
  const bool restrict = mode == kFilterModeRestrict;
  // A single seek from scratch writes its rows straight into the answer.
  const bool direct = !restrict && seeks->size() == 1;
  std::optional<TKVNSparseBitmap> candidates;
  if (restrict) candidates.emplace().Assign(bitmap);
  std::optional<TKVNSparseBitmap> separate;
  if (!direct) separate.emplace();
  TKVNSparseBitmap& found = direct ? bitmap : *separate;
  bitmap.Clear();
  for (const KeySeek& seek : *seeks) {
    key_values_.clear();
    bool none = false;
    for (TKVNExprToken* equality : seek.keys) {
      evaluator.Evaluate(*equality->Right());
      TKVNValue* value = equality->Right()->Value.get();
      // Under the standard rule nothing equals NULL.
      if ((value == nullptr || value->IsNull()) && evaluator.StandardNull) none = true;
      key_values_.push_back(value);
    }
    if (none) continue;
    TKVNFilterIndexNavigator& navigator = IndexNavigator(seek.index);
    const bool ignore_case = seek.ignore_case;
    if (!direct && !restrict && seek.others.empty()) {
      // Rows that nothing else tests join the answer as the seek lists them, without a bitmap
      // of their own to combine with it.
      navigator.ScanEqualKeyRows(key_values_, ignore_case, bitmap.UpperBound(), seek_rows_);
      for (const std::int32_t row : seek_rows_) bitmap.Include(row);
      continue;
    }
    if (!direct) found.SetUpperBound(bitmap.UpperBound());
    navigator.ScanEqualKey(found, key_values_, ignore_case);
    if (restrict) found.AndWith(*candidates);
    for (TKVNExprToken* other : seek.others) {
      std::int32_t first = 0;
      if (!found.FindNext(first)) break;
      EvaluateNode(found, *other, kFilterModeRestrict);
    }
    if (!direct) bitmap.OrWith(found);
  }
  return true;
}

const TKVNExprFilter::KeySeek* TKVNExprFilter::WholeKeySeek() {
  TKVNExprToken* node = expression_->Tree;
  if (node == nullptr || node->Kind != kKindBinary || node->Code != kOpAnd ||
      !ExprDependsOnRow(node))
    return nullptr;
  const std::vector<KeySeek>* seeks = KeySeeksFor(*node);
  if (seeks == nullptr || seeks->size() != 1 || !seeks->front().others.empty()) return nullptr;
  return &seeks->front();
}

bool TKVNExprFilter::FindEqualityRows(const KeySeek* whole_seek, std::int32_t bound,
                                      std::vector<std::int32_t>& rows, bool one_row) {
  // The paths EvaluateNode takes for such a root from scratch, without its bitmap.
  TKVNExprToken* node = expression_->Tree;
  if (node == nullptr || bound <= 0) return false;
  TKVNLocalExprEvaluator& evaluator = Cursor()->FilterEvaluator();
  TKVNContextScope scope(evaluator, context_);
  if (const KeySeek* seek = whole_seek) {
    key_values_.clear();
    bool none = false;
    for (TKVNExprToken* equality : seek->keys) {
      evaluator.Evaluate(*equality->Right());
      TKVNValue* value = equality->Right()->Value.get();
      // Under the standard rule nothing equals NULL.
      if ((value == nullptr || value->IsNull()) && evaluator.StandardNull) none = true;
      key_values_.push_back(value);
    }
    rows.clear();
    if (none) return true;
    if (RowsFromKeyRows(seek->index, seek->keys, seek->ignore_case, bound, rows, one_row))
      return true;
    TKVNFilterIndexNavigator& navigator = IndexNavigator(seek->index);
    if (!one_row) {
      navigator.ScanEqualKeyRows(key_values_, seek->ignore_case, bound, rows);
      return true;
    }
    const std::int32_t row = navigator.FindEqualKeyRow(key_values_, seek->ignore_case, bound);
    if (row > 0) rows.push_back(row);
    return true;
  }
  TKVNExprToken* tested = nullptr;
  if (TKVNExprToken* equality = EqualityBesideTest(tested)) node = equality;
  if (!IsIndexedEquality(*node)) return false;
  const std::int32_t index = IndexOf(*node);
  if (index < 0) return false;
  evaluator.Evaluate(*node->Right());
  // A row the equality finds is one of the condition's only where no test stands beside it.
  const bool any_row = one_row && tested == nullptr;
  key_values_.assign(1, node->Right()->Value.get());
  TKVNExprToken* const keys[] = {node};
  if (RowsFromKeyRows(index, keys, false, bound, rows, any_row)) {
    // The rows of the equality that the condition beside it lets through, as below.
    if (tested != nullptr && !rows.empty())
      PhysicalNavigator().TestRowList(rows, evaluator, *tested);
    return true;
  }
  if (any_row) {
    rows.clear();
    if (const std::int32_t row = IndexNavigator(index).FindEqualRow(*node, bound); row > 0)
      rows.push_back(row);
    return true;
  }
  IndexNavigator(index).ScanEqualRows(*node, bound, rows);
  // The rows of the equality that the condition beside it lets through, as the AND restricting
  // the equality's rows keeps them.
  if (tested != nullptr && !rows.empty()) PhysicalNavigator().TestRowList(rows, evaluator, *tested);
  return true;
}

bool TKVNExprFilter::RowsFromKeyRows(std::int32_t index, std::span<TKVNExprToken* const> keys,
                                     bool ignore_case, std::int32_t bound,
                                     std::vector<std::int32_t>& rows, bool one_row) {
  KeyRowsPlan& plan = key_rows_;
  // The keys are forgotten whenever the seek is chosen anew (KeySeeksFor,
  // SeekWithFiltersBehind), so that rows gathered for another seek's constants never answer.
  const bool same = !plan.keys.empty() && plan.index == index &&
                    plan.ignore_case == ignore_case &&
                    std::equal(plan.keys.begin(), plan.keys.end(), keys.begin(), keys.end());
  // Until the finds have paid for the walk, each goes on to the index at once.
  if (same && (!plan.fits || (!plan.gathered && ++plan.finds < plan.finds_to_gather)))
    return false;
  TKVNTableManager& table = Cursor()->FilterTable();
  if (!same) {
    ForgetKeyRows();
    const TKVNIndexKeyLayout& layout = table.IndexLayout(index);
    plan.index = index;
    plan.keys.assign(keys.begin(), keys.end());
    plan.ignore_case = ignore_case;
    plan.type = layout.Parts.empty() ? 0 : layout.Parts.front().DataType;
    // The constants' values stay as they are for good; the first key's changes with each row.
    // A primary key's find, of one entry, costs too little for the walk to pay.
    plan.fits = !keys.empty() && keys.size() <= layout.Parts.size() && !layout.IsText() &&
                !layout.IsPrimary() &&
                (plan.type == kTypeInteger || plan.type == kTypeBigInt) &&
                keys.front()->PartialLength == 0 && keys.front()->Right() != nullptr &&
                keys.front()->Right()->Kind != kKindRowValue &&
                std::all_of(keys.begin() + 1, keys.end(), [](const TKVNExprToken* key) {
                  return key->PartialLength == 0 && key->Right() != nullptr &&
                         key->Right()->Kind == kKindConstant;
                });
    if (plan.fits && plan.rows == nullptr) plan.rows = std::make_unique<TKVNKeyRows>();
    CountFindsBeforeGathering(plan, table);
    if (!plan.fits || ++plan.finds < plan.finds_to_gather) return false;
  }
  // A NULL, or a value of another type than the part's, is sought in the index. An outer
  // column's value is found once for the reads below.
  TKVNValue* first = key_values_.empty() || key_values_.front() == nullptr
                         ? nullptr
                         : &key_values_.front()->ReadTarget();
  if (first == nullptr || first->DataType() != plan.type || first->IsNull()) return false;
  // The constants are the values gathered for: a constant's value stays its own for good,
  // and a seek chosen anew forgets the rows (above).
  auto same_constants = [&] {
    return key_values_.size() == plan.constants.size() + 1 &&
           std::equal(plan.constants.begin(), plan.constants.end(), key_values_.begin() + 1);
  };
  // Stale rows are forgotten with the seek's keys: the next look-up plans anew and counts
  // its finds from none.
  if (plan.gathered && (plan.change != table.ChangeNumber() || plan.bound != bound ||
                        !same_constants())) {
    ForgetKeyRows();
    return false;
  }
  if (!plan.gathered) {
    if (!IndexNavigator(index).GatherKeyRows(key_values_, ignore_case, bound, *plan.rows)) {
      plan.fits = false;
      return false;
    }
    plan.gathered = true;
    plan.change = table.ChangeNumber();
    plan.bound = bound;
    plan.constants.assign(key_values_.begin() + 1, key_values_.end());
  }
  const std::int64_t number =
      plan.type == kTypeBigInt ? first->GetLargeInt() : first->GetInteger();
  const std::span<const std::int32_t> found = plan.rows->RowsOf(number);
  rows.assign(found.begin(), one_row && !found.empty() ? found.begin() + 1 : found.end());
  return true;
}

void TKVNExprFilter::CountFindsBeforeGathering(KeyRowsPlan& plan, TKVNTableManager& table) {
  // A find costs about as much as a walk over so many keys: the rows are gathered once the
  // finds made would have paid for the walk over the table's keys.
  constexpr std::int32_t kKeysPerFind = 12;
  // Beyond so many rows the gathered rows would take more memory than the finds are worth.
  constexpr std::int32_t kMostGatheredRows = 1 << 22;
  const std::int32_t rows = table.GetRowCount();
  plan.finds = 0;
  if (rows > kMostGatheredRows) plan.fits = false;
  plan.finds_to_gather = std::max(1, rows / kKeysPerFind);
}

void TKVNExprFilter::ForgetKeyRows() {
  // The rows' memory is kept for the next walk, unless a large table's walk made it large.
  constexpr std::size_t kMostKeptBytes = std::size_t{1} << 20;
  KeyRowsPlan& plan = key_rows_;
  plan.keys.clear();
  plan.gathered = false;
  if (plan.rows == nullptr) return;
  if (plan.rows->HeldBytes() > kMostKeptBytes)
    plan.rows.reset();
  else
    plan.rows->Clear();
}

const TKVNExprFilter::KeySeek* TKVNExprFilter::SeekWithFiltersBehind(
    std::span<TKVNExprFilter* const> behind, std::vector<TKVNExprFilter*>& answered) {
  TKVNExprToken* node = expression_->Tree;
  answered.clear();
  if (node == nullptr || !IsIndexedEquality(*node) || !IsKeyEquality(*node)) return nullptr;
  JointSeekPlan& plan = joint_seek_;
  const std::int32_t index_count = Cursor()->FilterTable().IndexCount();
  auto same_behind = [&] {
    if (plan.behind.size() != behind.size()) return false;
    for (std::size_t i = 0; i < behind.size(); ++i)
      if (plan.behind[i] != behind[i] || plan.behind_trees[i] != behind[i]->Expression().Tree)
        return false;
    return true;
  };
  // This filter's equality was found a key equality above, as its outer references are marked
  // now; those behind read no column, and stay key equalities while their trees stay.
  if (plan.index_count != index_count || plan.tree != node || !same_behind()) {
    plan.tree = node;
    plan.index_count = index_count;
    ForgetKeyRows();
    plan.behind.assign(behind.begin(), behind.end());
    plan.behind_trees.clear();
    for (TKVNExprFilter* other : behind) plan.behind_trees.push_back(other->Expression().Tree);
    plan.found = false;
    plan.answered.clear();
    // This filter's equality first, then those of each filter behind that is one equality of
    // a column with a value no row changes, or an AND of such equalities (the join rules AND a
    // table's equalities with constants into one condition): they read no column at all, so
    // their values are the same whichever filter's context works them out.
    std::vector<TKVNExprToken*> equalities{node};
    std::vector<TKVNExprFilter*> owners{this};
    for (TKVNExprFilter* other : behind) {
      TKVNExprToken* tree = other->Expression().Tree;
      if (tree == nullptr) continue;
      KeyedConjunction split;
      SplitConjunction(*tree, split);
      if (!split.others.empty() ||
          !std::all_of(split.equalities.begin(), split.equalities.end(),
                       [](const TKVNExprToken* equality) { return IsConstantEquality(equality); }))
        continue;
      equalities.insert(equalities.end(), split.equalities.begin(), split.equalities.end());
      owners.insert(owners.end(), split.equalities.size(), other);
    }
    // A filter behind is answered only where the key takes every one of its equalities: one
    // the key leaves over goes with its filter, and the index is chosen again without them.
    std::vector<std::size_t> parts;
    for (;;) {
      plan.seek.index =
          equalities.size() > 1 ? expression_->FindKeyIndexFor(equalities, parts) : -1;
      if (plan.seek.index < 0) break;
      std::vector<bool> taken(equalities.size(), false);
      for (std::size_t part : parts) taken[part] = true;
      auto in_key = [&](const TKVNExprFilter* owner) {
        return std::any_of(parts.begin(), parts.end(),
                           [&](std::size_t part) { return owners[part] == owner; });
      };
      const TKVNExprFilter* partly = nullptr;
      for (std::size_t i = 1; i < equalities.size() && partly == nullptr; ++i)
        if (!taken[i] && in_key(owners[i])) partly = owners[i];
      if (partly == nullptr) break;
      for (std::size_t i = equalities.size(); i-- > 1;) {
        if (owners[i] != partly) continue;
        equalities.erase(equalities.begin() + static_cast<std::ptrdiff_t>(i));
        owners.erase(owners.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    plan.found = plan.seek.index >= 0 &&
                 std::find(parts.begin(), parts.end(), std::size_t{0}) != parts.end() &&
                 TakeKeyParts(equalities, parts, plan.seek);
    if (plan.found)
      for (std::size_t part : parts)
        if (part > 0 && std::find(plan.answered.begin(), plan.answered.end(), owners[part]) ==
                            plan.answered.end())
          plan.answered.push_back(owners[part]);
  }
  if (!plan.found) return nullptr;
  answered = plan.answered;
  return &plan.seek;
}

TKVNExprToken* TKVNExprFilter::EqualityBesideTest(TKVNExprToken*& tested) {
  TKVNExprToken* node = expression_->Tree;
  if (node == nullptr || node->Kind != kKindBinary || node->Code != kOpAnd ||
      node->OptimizeLevel <= kLevelRowByRow || node->Left() == nullptr || node->Right() == nullptr)
    return nullptr;
  auto row_by_row = [](const TKVNExprToken& other) {
    return other.OptimizeLevel == kLevelRowByRow && !IsMinMax(other);
  };
  for (TKVNExprToken* equality : {node->Left(), node->Right()}) {
    TKVNExprToken* other = equality == node->Left() ? node->Right() : node->Left();
    if (IsIndexedEquality(*equality) && row_by_row(*other) && IndexOf(*equality) >= 0) {
      tested = other;
      return equality;
    }
  }
  return nullptr;
}

bool TKVNExprFilter::KeepRowsItHolds(std::vector<std::int32_t>& rows) {
  // The path EvaluateNode takes for such a root restricting candidates, without its bitmap: an
  // AND may still be answered by key seeks.
  TKVNExprToken* node = expression_->Tree;
  if (node == nullptr || node->OptimizeLevel != kLevelRowByRow || IsMinMax(*node) ||
      (node->Kind == kKindBinary && node->Code == kOpAnd) || !ExprDependsOnRow(node))
    return false;
  TKVNLocalExprEvaluator& evaluator = Cursor()->FilterEvaluator();
  TKVNContextScope scope(evaluator, context_);
  PhysicalNavigator().TestRowList(rows, evaluator, *node);
  return true;
}

void TKVNExprFilter::EvaluateNode(TKVNSparseBitmap& bitmap, TKVNExprToken& node,
                                  std::int32_t mode) {
  if (bitmap.UpperBound() == 0) return;
  TKVNLocalExprEvaluator& evaluator = Cursor()->FilterEvaluator();
  TKVNContextScope scope(evaluator, context_);
  const bool restrict = mode == kFilterModeRestrict;

  if (IsMinMax(node)) {
    // The index of the function's column, whatever the optimiser noted on the call.
    const std::int32_t index = expression_->FindIndexFor(node);
    if (index >= 0) {
      IndexNavigator(index).ScanKeys(bitmap, mode, node);
      return;
    }
  }
  // A correlated sub-query changes with the row under test, like a column does.
  if (!ExprDependsOnRow(&node)) {
    evaluator.Evaluate(node);
    TKVNValue* value = node.Value.get();
    if (value == nullptr || value->IsNull() || !value->AsBoolean())
      bitmap.Clear();
    else if (!restrict)
      IncludeAllRows(bitmap);
    return;
  }

  const std::int32_t level = node.OptimizeLevel;
  if (node.Kind == kKindBinary && node.Code == kOpAnd && EvaluateByKeys(bitmap, node, mode))
    return;
  if (IsAndOrNode(node) && level > kLevelRowByRow && node.Left() != nullptr &&
      node.Right() != nullptr) {
    TKVNExprToken* first = node.Left();
    TKVNExprToken* second = node.Right();
    // An IN over a sub-query's values goes after an indexed side of an AND, so that it may
    // look up the fewer rows that side leaves instead of seeking every value.
    if (node.Code == kOpAnd && IsInOverSubQuery(*first) && second->OptimizeLevel > kLevelRowByRow)
      std::swap(first, second);
    TKVNExprToken& left = *first;
    TKVNSparseBitmap left_rows;
    left_rows.SetUpperBound(bitmap.UpperBound());
    if (left.OptimizeLevel > kLevelRowByRow || !restrict) {
      EvaluateNode(left_rows, left, kFilterModeFresh);
    } else {
      left_rows.Assign(bitmap);
      EvaluateNode(left_rows, left, kFilterModeRestrict);
      left_rows.AndWith(bitmap);
    }
    // In restrict mode the candidates bound the answer: a side computed from scratch may hold
    // rows that the filters before this one already excluded.
    std::optional<TKVNSparseBitmap> candidates;
    if (restrict) candidates.emplace().Assign(bitmap);
    if (node.Code == kOpAnd) {
      bitmap.Assign(left_rows);
      EvaluateNode(bitmap, *second, kFilterModeRestrict);
      bitmap.AndWith(left_rows);
    } else {
      EvaluateNode(bitmap, *second, kFilterModeOr);
      bitmap.OrWith(left_rows);
    }
    if (restrict) bitmap.AndWith(*candidates);
    return;
  }

  std::optional<TKVNSparseBitmap> candidates;
  bool indexed = false;
  if (level > kLevelRowByRow) {
    if (node.Kind == kKindBinary && IsComparisonCode(node.Code) && node.Right() != nullptr) {
      evaluator.Evaluate(*node.Right());
      const std::int32_t index = IndexOf(node);
      if (index >= 0) {
        // An index answers from scratch; restricting keeps only the candidates.
        if (restrict) candidates.emplace().Assign(bitmap);
        IndexNavigator(index).ScanCondition(bitmap, node);
        indexed = true;
      }
    } else if (node.Kind == kKindPredicate) {
      const std::int32_t index = IndexOf(node);
      const bool like = node.Code == kPredLike || node.Code == kPredNotLike;
      if (index >= 0) EvaluateConstants(node, 1);
      // Few candidates are each looked up among the sub-query's values row by row instead.
      const bool by_row = index < 0 || (restrict && ValuesOutnumberCandidates(bitmap, node));
      const bool contains = node.Code == kPredContains || node.Code == kPredDoesNotContain;
      indexed = !by_row && (IsRangePredicate(node.Code) || like || node.Code == kPredNotIn ||
                            contains);
      if (indexed) {
        if (restrict) candidates.emplace().Assign(bitmap);
        if (IsRangePredicate(node.Code) || (like && LikePrefixFlag(node)))
          IndexNavigator(index).ScanCondition(bitmap, node);
        else if (!contains)
          IndexNavigator(index).ScanKeys(bitmap, mode, node);
        else
          IndexNavigator(index).ScanContains(
              bitmap, node, [this](TKVNSparseBitmap& every) { IncludeAllRows(every); });
      }
    }
  }
  if (indexed) {
    if (restrict) bitmap.AndWith(*candidates);
    return;
  }
  // Everything not answered by an index, also a node of a kind the optimiser leaves alone (a
  // bare column, a unary node), is the evaluator's to answer row by row.
  PhysicalNavigator().TestRows(bitmap, mode, evaluator, node);
}

}  // namespace kvn
