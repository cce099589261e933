// The compiled expression's passes over a prepared condition: filter options (case-insensitive
// comparisons, "*" prefix patterns), outer column marking, and the optimiser that annotates
// each condition with its level, rows and cost and moves the best AND condition first. They
// change the tree in place; the text stays as written.
#include <algorithm>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/pattern_match.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_rewrites.h"

namespace kvn {
namespace {

constexpr char kFilterWildcard = '*';

bool IsAndOr(const TKVNExprToken* node) {
  return node != nullptr && node->Kind == kKindBinary &&
         (node->Code == kOpAnd || node->Code == kOpOr);
}

bool IsAnd(const TKVNExprToken* node) {
  return node != nullptr && node->Kind == kKindBinary && node->Code == kOpAnd;
}

bool IsComparison(const TKVNExprToken* node) {
  return node->Kind == kKindBinary && IsComparisonCode(node->Code);
}

bool IsTextSearch(const TKVNExprToken* node) {
  return node != nullptr && node->Kind == kKindPredicate &&
         (node->Code == kPredContains || node->Code == kPredDoesNotContain);
}

bool HasItems(const TKVNExprToken* node) {
  return node->Kind == kKindPredicate || node->Kind == kKindFunctionCall ||
         node->Kind == kKindRowValue;
}

void SwapOperands(TKVNExprToken* node) {
  TKVNExprToken* left = node->Left();
  node->SetLeft(node->Right());
  node->SetRight(left);
}

// A character comparison with a "*" pattern: the pattern's literal prefix is compared, and a
// pattern of wildcards only matches every value that is there.
void ApplyPattern(TKVNExprToken* node, TKVNExprToken* constant) {
  std::string prefix = constant->Text;
  const std::int32_t n = StripPrefixPattern(prefix, kFilterWildcard, 0);
  if (n > 0) {
    node->PartialLength = n;
    constant->Text = prefix;
    return;
  }
  TKVNExprToken* column = node->Left();
  node->SetLeft(nullptr);
  node->SetRight(nullptr);
  // "<>" with nothing but wildcards excludes every value: the negated test.
  node->Code = node->Code == kOpEqual ? kPredIsNotNull : kPredIsNull;
  node->Kind = kKindPredicate;
  node->AddItem(column);
  node->AddItem(constant);
  constant->DataType = 0;
  constant->SubType = 0;
  constant->Length = 0;
  constant->Text = "NULL";
}

void ApplyFilterOptionsToNode(TKVNExprToken* node, bool case_insensitive,
                              bool no_partial_compare) {
  if (node == nullptr) return;
  switch (node->Kind) {
    case kKindBinary: {
      // Only a comparison asks which side has the columns; AND, OR and arithmetic pass on.
      const bool comparison = IsComparisonCode(node->Code);
      const bool left_column = comparison && ExprHasColumnRef(node->Left());
      if (!comparison || left_column == ExprHasColumnRef(node->Right())) {
        ApplyFilterOptionsToNode(node->Left(), case_insensitive, no_partial_compare);
        ApplyFilterOptionsToNode(node->Right(), case_insensitive, no_partial_compare);
        return;
      }
      if (!left_column) ReverseComparison(*node);
      TKVNExprToken* left = node->Left();
      TKVNExprToken* constant = node->Right();
      if (constant == nullptr || left == nullptr || constant->Kind != kKindConstant ||
          (node->Code != kOpEqual && node->Code != kOpNotEqual) ||
          constant->DataType != kTypeCharacter)
        return;
      if (!left->CaseInsensitive()) left->SetCaseInsensitive(case_insensitive);
      if (node->PartialLength == 0 && !no_partial_compare &&
          IsPrefixPattern(constant->Text, kFilterWildcard, 0))
        ApplyPattern(node, constant);
      return;
    }
    case kKindPredicate:
      if (TKVNExprToken* tested = node->Item(0); tested != nullptr && !tested->CaseInsensitive())
        tested->SetCaseInsensitive(case_insensitive);
      [[fallthrough]];
    case kKindFunctionCall:
    case kKindRowValue:
      for (std::int32_t i = 0; i < node->ItemCount(); ++i)
        ApplyFilterOptionsToNode(node->Item(i), case_insensitive, no_partial_compare);
      return;
    case kKindUnary:
      ApplyFilterOptionsToNode(node->Left(), case_insensitive, no_partial_compare);
      return;
    default:
      return;
  }
}

void MarkOuterColumnsBelow(TKVNExprToken* node, const TKVNExprToken* entry) {
  if (node == nullptr) return;
  switch (node->Kind) {
    case kKindColumnRef:
    case kKindOuterColumnRef:
      // Without an entry nothing is outer; an unbound reference is never outer.
      node->Kind = entry != nullptr && node->Bound != nullptr && node->Bound != entry
                       ? kKindOuterColumnRef
                       : kKindColumnRef;
      return;
    case kKindBinary:
      MarkOuterColumnsBelow(node->Left(), entry);
      MarkOuterColumnsBelow(node->Right(), entry);
      return;
    case kKindUnary:
      MarkOuterColumnsBelow(node->Left(), entry);
      return;
    default:
      if (HasItems(node))
        for (std::int32_t i = 0; i < node->ItemCount(); ++i)
          MarkOuterColumnsBelow(node->Item(i), entry);
      return;
  }
}

bool NoColumnRefFrom(const TKVNExprToken* node, std::int32_t first) {
  for (std::int32_t i = first; i < node->ItemCount(); ++i)
    if (ExprHasColumnRef(node->Item(i))) return false;
  return true;
}

// Whether a predicate's other operands leave its tested column free for an index.
bool IsIndexablePredicate(const TKVNExprToken* node) {
  if (!IsColumnRefOrColumnRow(node->Item(0))) return false;
  switch (node->Code) {
    case kPredBetween:
    case kPredNotBetween:
      return !ExprHasColumnRef(node->Item(1)) && !ExprHasColumnRef(node->Item(2));
    case kPredContains:
    case kPredDoesNotContain:
    case kPredLike:
    case kPredNotLike:
      return !ExprHasColumnRef(node->Item(1));
    case kPredIn:
    case kPredNotIn:
      return NoColumnRefFrom(node, 1);
    case kPredIsNotNull:
    case kPredIsNull:
      return true;
    default:
      return false;
  }
}

// The plan texts of an AND or OR from those of its operands.
void CombineIndexNames(TKVNExprToken* node, const TKVNExprToken* left,
                       const TKVNExprToken* right) {
  if (left->OptimizeLevel != right->OptimizeLevel || !EqualsIgnoreCase(left->IndexName, right->IndexName)) {
    node->IndexName.clear();
    return;
  }
  node->IndexName = left->IndexName;
  if (left->UnindexedColumns == right->UnindexedColumns || right->UnindexedColumns.empty())
    node->UnindexedColumns = left->UnindexedColumns;
  else if (left->UnindexedColumns.empty())
    node->UnindexedColumns = right->UnindexedColumns;
  else
    node->UnindexedColumns = left->UnindexedColumns + "," + right->UnindexedColumns;
}

}  // namespace

void TKVNCompiledExpr::ApplyFilterOptions(bool case_insensitive, bool no_partial_compare) {
  if (!prepared_) return;
  ApplyFilterOptionsToNode(Tree, case_insensitive, no_partial_compare);
  if (Tree != nullptr) Tree = PushNotDown(Tree, false);
}

void TKVNCompiledExpr::MarkOuterColumns(const TKVNExprToken* entry) {
  if (prepared_) MarkOuterColumnsBelow(Tree, entry);
}

void TKVNCompiledExpr::Optimize() {
  if (!prepared_ || Tree == nullptr) return;
  AnnotateConditions(Tree);
  // The conditions keep their index and estimates where the reordering puts them; only the
  // AND and OR nodes above them change.
  if (ReorderAndConditions(Tree)) CombineConditions(Tree);
  // Without estimates there is nothing to weigh.
  if (UseCosts) DemoteCostlyConditions(Tree);
}

void TKVNCompiledExpr::StartAnnotation(TKVNExprToken* node) {
  node->OptimizeLevel = 0;
  GetScanName(node->IndexName);
  node->IndexNumber = -1;
  if (UseCosts) {
    node->RowEstimate = GetRowCount();
    node->CostEstimate = static_cast<std::int64_t>(GetRowCount()) * GetRowSize();
  }
}

void TKVNCompiledExpr::AnnotateConditions(TKVNExprToken* node) {
  if (node == nullptr) return;
  StartAnnotation(node);
  if (!ExprDependsOnRow(node)) {
    OptimizeCondition(node, UseCosts);
    return;
  }
  if (IsAndOr(node)) {
    AnnotateConditions(node->Left());
    AnnotateConditions(node->Right());
    CombineAndOr(node);
    return;
  }
  bool indexable = false;
  if (IsComparison(node))
    indexable = IsColumnRefOrColumnRow(node->Left()) && !ExprHasColumnRef(node->Right());
  else if (node->Kind == kKindPredicate)
    indexable = IsIndexablePredicate(node);
  else
    indexable = node->Kind == kKindFunctionCall || node->Kind == kKindRowValue ||
                node->Kind == kKindUnary;
  if (indexable) OptimizeCondition(node, UseCosts);
}

void TKVNCompiledExpr::CombineAndOr(TKVNExprToken* node) {
  TKVNExprToken* left = node->Left();
  TKVNExprToken* right = node->Right();
  if (left == nullptr || right == nullptr) return;
  CombineIndexNames(node, left, right);
  if (node->Code == kOpAnd) {
    node->OptimizeLevel = CombineOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel);
    if (UseCosts) {
      node->RowEstimate = std::min(left->RowEstimate, right->RowEstimate);
      node->CostEstimate = std::min(left->CostEstimate, right->CostEstimate);
    }
  } else {
    node->OptimizeLevel = CombineOptimizeLevelsEx(left->OptimizeLevel, IsTextSearch(left),
                                                  right->OptimizeLevel, IsTextSearch(right));
    if (UseCosts) {
      node->RowEstimate = std::max(left->RowEstimate, right->RowEstimate);
      node->CostEstimate = std::max(left->CostEstimate, right->CostEstimate);
    }
  }
}

void TKVNCompiledExpr::CombineConditions(TKVNExprToken* node) {
  if (node == nullptr) return;
  // A constant part costs no estimate and may now sit where the first pass did not look.
  if (!ExprDependsOnRow(node)) {
    AnnotateConditions(node);
    return;
  }
  // Every condition on the rows was annotated by the first pass, all its ancestors being AND
  // or OR nodes on the rows, and it stays below such nodes.
  if (!IsAndOr(node)) return;
  StartAnnotation(node);
  CombineConditions(node->Left());
  CombineConditions(node->Right());
  CombineAndOr(node);
}

TKVNExprToken* TKVNCompiledExpr::BetterCondition(TKVNExprToken* a, TKVNExprToken* b) const {
  if (UseCosts && a->CostEstimate != b->CostEstimate)
    return a->CostEstimate < b->CostEstimate ? a : b;
  return b->OptimizeLevel < a->OptimizeLevel ? a : b;
}

TKVNExprToken* TKVNCompiledExpr::BestCondition(TKVNExprToken* node) {
  if (!IsAnd(node) || node->Left() == nullptr || node->Right() == nullptr) return node;
  node->Left()->Depth = node->Depth + 1;
  node->Right()->Depth = node->Depth + 1;
  return BetterCondition(BestCondition(node->Left()), BestCondition(node->Right()));
}

bool TKVNCompiledExpr::ReorderAndConditions(TKVNExprToken* node) {
  if (node == nullptr) return false;
  node->Depth = 1;
  if (!IsAnd(node) || node->Left() == nullptr || node->Right() == nullptr) return false;
  node->Left()->Depth = 2;
  node->Right()->Depth = 2;
  TKVNExprToken* a = BestCondition(node->Left());
  TKVNExprToken* b = BestCondition(node->Right());
  bool moved = false;
  if (BetterCondition(a, b) == a) {
    if (b->Depth < a->Depth) {
      ExchangeSubtrees(a, b);
      SwapOperands(node);
      moved = true;
    }
  } else {
    if (a->Depth < b->Depth)
      ExchangeSubtrees(a, b);
    else
      SwapOperands(node);
    moved = true;
  }
  const bool left_moved = ReorderAndConditions(node->Left());
  const bool right_moved = ReorderAndConditions(node->Right());
  return moved || left_moved || right_moved;
}

void TKVNCompiledExpr::DemoteCondition(TKVNExprToken* node, std::int32_t rows,
                                       std::int64_t cost) {
  node->OptimizeLevel = 0;
  GetScanName(node->IndexName);
  node->UnindexedColumns.clear();
  node->RowEstimate = rows;
  node->CostEstimate = cost;
}

void TKVNCompiledExpr::DemoteCostlyConditions(TKVNExprToken* node) {
  if (!IsAndOr(node) || !ExprHasColumnRef(node)) return;
  TKVNExprToken* left = node->Left();
  TKVNExprToken* right = node->Right();
  if (left == nullptr || right == nullptr) return;
  DemoteCostlyConditions(left);
  DemoteCostlyConditions(right);
  if (node->Code != kOpAnd || !UseCosts || IsTextSearch(left) || IsTextSearch(right)) return;
  if (left->CostEstimate == right->CostEstimate) return;
  // The cheaper condition narrows the rows; the other is then tested row by row when reading
  // those rows costs less than its own index.
  const bool left_cheaper = left->CostEstimate < right->CostEstimate;
  TKVNExprToken* cheap = left_cheaper ? left : right;
  TKVNExprToken* costly = left_cheaper ? right : left;
  const std::int64_t row_cost = static_cast<std::int64_t>(cheap->RowEstimate) * GetRowSize();
  if (row_cost >= costly->CostEstimate) return;
  DemoteCondition(costly, cheap->RowEstimate, row_cost);
  node->RowEstimate = cheap->RowEstimate;
  node->CostEstimate = cheap->CostEstimate + costly->CostEstimate;
  node->OptimizeLevel = CombineOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel);
  if (!left_cheaper) SwapOperands(node);
}

}  // namespace kvn
