// The index choice of a filter's conditions. The optimiser offers each condition it finds
// indexable; one on a column (or a row value of columns) that leads an index of the same
// collation gets that index and level 2, the shortest key winning among several; CONTAINS
// takes the column's text index. Everything else stays for the per-row test (level 0).
#include <algorithm>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/pattern_match.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/foundation/value.h"
#include "dbengine/query/local/filter_scans.h"
#include "dbengine/query/local/filters.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/query_values.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

TKVNFilterExpr::~TKVNFilterExpr() = default;

TKVNQueryFilterExpr::~TKVNQueryFilterExpr() {
  // The cursor that holds the filter may close while its query frees the tree, the condition
  // nodes first, so a shared tree is not visited here.
  if (!owns_tree_) Tree = nullptr;
}

void TKVNQueryFilterExpr::ReleaseSharedTree() {
  if (owns_tree_) return;
  MarkOuterColumns(nullptr);
  Tree = nullptr;
}

void TKVNFilterExpr::GetTableName(const TKVNExprToken* node, std::string& name) {
  (void)node;
  name = filter_->Cursor()->FilterTable().TableName();
}

std::int32_t TKVNFilterExpr::GetRowSize() { return filter_->Cursor()->FilterTable().GetRowSize(); }

std::int32_t TKVNFilterExpr::GetRowCount() {
  return filter_->Cursor()->FilterTable().GetRowCount();
}

void TKVNFilterExpr::GetScanName(std::string& name) {
  name = filter_->Cursor()->FilterTable().TableName();
}

void TKVNFilterExpr::TextChanged() { Unprepare(); }

TKVNExprToken* TKVNFilterExpr::Parse() {
  TKVNExprParser* parser = filter_->Cursor()->FilterParser();
  if (parser == nullptr || SQLText().empty()) return nullptr;
  parser->Initialize(*this);
  return parser->ParseExpression(kAllowContains);
}

void TKVNFilterExpr::Validate() {
  TKVNExprValidater* validator = filter_->Cursor()->FilterValidator();
  if (validator == nullptr) return;
  validator->SetExpression(this);
  validator->ExpectedType = 0;
  validator->ExpectedSubType = 0;
  validator->FilterMode = 1;
  try {
    validator->Validate();
  } catch (...) {
    validator->FilterMode = 0;
    Unvalidate();
    throw;
  }
  validator->FilterMode = 0;
}

void TKVNFilterExpr::Unvalidate() {
  TKVNExprValidater* validator = filter_->Cursor()->FilterValidator();
  if (validator == nullptr) return;
  validator->SetExpression(this);
  validator->Unvalidate();
}

void TKVNFilterExpr::BindName(TKVNExprToken* node, std::uint8_t kind) {
  if (kind != kKindColumnRef) return;
  TKVNBaseTable* table = filter_->Cursor()->FilterTable().BaseTable();
  try {
    TKVNColumn* column = table->Columns()->FindColumn(node->Name, true);
    node->CatalogObject = column;
    node->Ordinal = column->Position();
    node->SetDataType(column->DataType());
    node->SetSubType(column->SubType());
    node->SetLength(column->Length());
    node->SetScale(column->Scale());
    node->Collation = column->Collation();
  } catch (const EKVNException& error) {
    RaiseError(error.ErrorMsg(), node->Line, node->Column);
  }
}

bool TKVNFilterExpr::HasTextIndex(const TKVNExprToken* node) {
  return node != nullptr && FindTextIndex(*node) >= 0;
}

bool IsCharacterType(std::int32_t data_type) {
  return data_type == kTypeCharacter || data_type == kTypeLargeObject;
}

namespace {

bool IsTextSearchCode(std::uint8_t code) {
  return code == kPredContains || code == kPredDoesNotContain;
}

// The tested column of a condition, or the row value of columns.
TKVNExprToken* TestedOf(const TKVNExprToken& node) {
  if (node.Kind == kKindPredicate) return node.Item(0);
  if (node.Kind == kKindFunctionCall) return node.Item(0);
  return node.Left();
}

bool SameCollation(const TKVNExprToken& column, std::int32_t index_collation) {
  if (!IsCharacterType(column.DataType)) return true;
  // A filter asked to ignore case marks its column nodes so; the index still serves them,
  // comparing without case.
  return column.Collation == index_collation ||
         (column.Collation & ~kCollationCaseInsensitive) == index_collation;
}

}  // namespace

std::int32_t TKVNFilterExpr::FindTextIndex(const TKVNExprToken& column) {
  TKVNTableManager& table = filter_->Cursor()->FilterTable();
  for (std::int32_t i = 0; i < table.IndexCount(); ++i) {
    const TKVNIndexKeyLayout& layout = table.IndexLayout(i);
    if (!layout.IsText() || layout.Parts.empty()) continue;
    const TKVNIndexKeyPart& part = layout.Parts.front();
    if (!EqualsIgnoreCase(part.Name, column.Name)) continue;
    std::int32_t collation = part.Collation;
    std::int32_t wanted = column.Collation;
    if ((collation & kCollationCaseInsensitive) != 0) {
      collation &= ~kCollationCaseInsensitive;
      wanted &= ~kCollationCaseInsensitive;
    }
    if (collation == wanted) return i;
  }
  return -1;
}

std::int32_t TKVNFilterExpr::FindIndexFor(const TKVNExprToken& node) {
  TKVNTableManager& table = filter_->Cursor()->FilterTable();
  const TKVNExprToken* tested = TestedOf(node);
  if (tested == nullptr || !IsColumnRefOrColumnRow(tested)) return -1;
  const std::int32_t count = table.IndexCount();
  if (node.Kind == kKindPredicate && IsTextSearchCode(node.Code))
    return tested->Kind == kKindColumnRef ? FindTextIndex(*tested) : -1;
  // The columns in key order: the row value's items, or the one column. Read in place, as
  // every condition the optimiser offers asks this.
  const bool row = tested->Kind == kKindRowValue;
  const std::size_t column_count = row ? static_cast<std::size_t>(tested->ItemCount()) : 1;
  auto column_at = [&](std::size_t c) {
    return row ? tested->Item(static_cast<std::int32_t>(c)) : tested;
  };
  std::int32_t best = -1;
  std::int32_t best_size = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const TKVNIndexKeyLayout& layout = table.IndexLayout(i);
    if (layout.IsText() || layout.Parts.size() < column_count) continue;
    bool fits = true;
    for (std::size_t c = 0; c < column_count && fits; ++c) {
      const TKVNIndexKeyPart& part = layout.Parts[c];
      const TKVNExprToken* column = column_at(c);
      fits = column != nullptr && part.Descending == layout.Parts.front().Descending &&
             EqualsIgnoreCase(part.Name, column->Name) && SameCollation(*column, part.Collation);
    }
    if (!fits) continue;
    if (best < 0 || layout.KeySize < best_size) {
      best = i;
      best_size = layout.KeySize;
    }
  }
  return best;
}

std::int32_t TKVNFilterExpr::FindKeyIndexFor(std::span<TKVNExprToken* const> equalities,
                                             std::vector<std::size_t>& parts) {
  TKVNTableManager& table = filter_->Cursor()->FilterTable();
  // The equality whose column the key part names, with its collation; none gives the count.
  auto equality_for = [&](const TKVNIndexKeyPart& part) {
    std::size_t match = 0;
    for (; match < equalities.size(); ++match) {
      const TKVNExprToken* column = equalities[match]->Left();
      if (column != nullptr && EqualsIgnoreCase(part.Name, column->Name) &&
          SameCollation(*column, part.Collation))
        break;
    }
    return match;
  };
  // How many leading parts of the index, of one direction, the equalities give.
  auto leading_parts = [&](const TKVNIndexKeyLayout& layout) {
    std::size_t count = 0;
    for (const TKVNIndexKeyPart& part : layout.Parts) {
      if (part.Descending != layout.Parts.front().Descending ||
          equality_for(part) == equalities.size())
        break;
      ++count;
    }
    return count;
  };
  std::int32_t best = -1;
  std::int32_t best_size = 0;
  std::size_t best_count = 0;
  for (std::int32_t i = 0; i < table.IndexCount(); ++i) {
    const TKVNIndexKeyLayout& layout = table.IndexLayout(i);
    if (layout.IsText() || layout.Parts.size() < 2) continue;
    const std::size_t count = leading_parts(layout);
    if (count < 2) continue;
    if (best < 0 || count > best_count || (count == best_count && layout.KeySize < best_size)) {
      best = i;
      best_size = layout.KeySize;
      best_count = count;
    }
  }
  // Only the chosen index's parts are matched to their equalities.
  parts.clear();
  if (best >= 0) {
    const TKVNIndexKeyLayout& layout = table.IndexLayout(best);
    for (std::size_t p = 0; p < best_count; ++p) parts.push_back(equality_for(layout.Parts[p]));
  }
  return best;
}

bool TKVNFilterExpr::SeeksSubQueryValues(const TKVNExprToken& node) {
  // Only a plain IN over one column of the same type and collation: a key filled from the
  // sub-query's values then compares as the per-row test compares them.
  const TKVNExprToken* tested = TestedOf(node);
  const TKVNExprToken* query = node.Item(1);
  if (node.Code != kPredIn || node.PartialLength != 0 || tested == nullptr ||
      tested->Kind != kKindColumnRef || query == nullptr || query->DataType != tested->DataType ||
      (IsCharacterType(tested->DataType) && query->Collation != tested->Collation))
    return false;
  return OneColumnResultCursor(query->Value.get()) != nullptr && FindIndexFor(node) >= 0;
}

void TKVNFilterExpr::OptimizeCondition(TKVNExprToken* node, bool use_costs) {
  TKVNLocalExprEvaluator& evaluator = filter_->Cursor()->FilterEvaluator();
  TKVNContextScope scope(evaluator, filter_->Context());
  node->IndexName.clear();
  node->UnindexedColumns.clear();
  node->IndexNumber = -1;
  if (use_costs) {
    node->RowEstimate = 0;
    node->CostEstimate = 0;
  }
  if (!ExprDependsOnRow(node)) {
    evaluator.Evaluate(*node);
    TKVNExprToken* parent = node->Parent();
    TKVNValue* value = node->Value.get();
    const bool is_false = value != nullptr && !value->IsNull() && !value->AsBoolean();
    if (parent != nullptr && parent->Kind == kKindBinary && parent->Code == kOpAnd && is_false) {
      node->OptimizeLevel = kLevelRowByRow;
      if (use_costs) {
        node->RowEstimate = 0;
        node->CostEstimate = 0;
      }
    }
    return;
  }
  // A condition that looks into a sub-query's rows for every row costs more than one that
  // reads the row alone, so that the row's own tests come first and spare it most rows.
  auto test_sub_query_by_row = [&] {
    node->OptimizeLevel = kLevelRowByRow;
    if (use_costs) {
      node->RowEstimate = GetRowCount();
      node->CostEstimate = 2 * static_cast<std::int64_t>(GetRowCount()) * GetRowSize();
    }
  };
  if (ExprHasMarkedQuery(node)) {
    // A correlated sub-query is run again for every row it is tested on; no index answers it.
    test_sub_query_by_row();
    return;
  }
  const bool comparison = node->Kind == kKindBinary && IsComparisonCode(node->Code);
  if (!comparison && node->Kind != kKindPredicate) {
    // Function calls, unary nodes and row values keep their level; their sub-queries are
    // evaluated once.
    for (std::int32_t i = 0; i < node->ItemCount(); ++i)
      if (TKVNExprToken* item = node->Item(i); item != nullptr && item->Kind == kKindQuery)
        evaluator.Evaluate(*item);
    if (node->Kind == kKindUnary && node->Left() != nullptr && node->Left()->Kind == kKindQuery)
      evaluator.Evaluate(*node->Left());
    return;
  }
  if (node->Kind == kKindPredicate && (node->Code == kPredIn || node->Code == kPredNotIn) &&
      node->Item(1) != nullptr && node->Item(1)->Kind == kKindQuery) {
    evaluator.Evaluate(*node->Item(1));
    if (!SeeksSubQueryValues(*node)) {
      test_sub_query_by_row();
      return;
    }
  }
  const std::int32_t index = FindIndexFor(*node);
  if (index < 0) {
    if (TKVNExprToken* tested = TestedOf(*node)) BuildText(tested, false, node->UnindexedColumns, false, false);
    if (node->UnindexedColumns.empty() && TestedOf(*node) != nullptr)
      node->UnindexedColumns = TestedOf(*node)->Name;
    node->OptimizeLevel = kLevelRowByRow;
    // Tested row by row, the condition costs a read of every row; an estimate of nothing
    // would have the optimiser demote the indexed conditions beside it.
    if (use_costs) {
      node->RowEstimate = GetRowCount();
      node->CostEstimate = static_cast<std::int64_t>(GetRowCount()) * GetRowSize();
    }
    return;
  }
  TKVNTableManager& table = filter_->Cursor()->FilterTable();
  node->IndexNumber = index;
  node->OptimizeLevel = kLevelIndexed;
  node->IndexName = filter_->Cursor()->FilterTableName() + "." + table.IndexLayout(index).Name;
  if (node->Kind == kKindPredicate && (node->Code == kPredLike || node->Code == kPredNotLike)) {
    bool prefix = false;
    std::int32_t length = 0;
    const TKVNExprToken* column = TestedOf(*node);
    if (column != nullptr && CollationLocale(column->Collation) == 0 &&
        node->Item(1) != nullptr) {
      evaluator.Evaluate(*node->Item(1));
      if (node->Item(2) != nullptr) evaluator.Evaluate(*node->Item(2));
      TKVNValue* pattern = node->Item(1)->Value.get();
      TKVNValue* escape_value = node->Item(2) != nullptr ? node->Item(2)->Value.get() : nullptr;
      char escape = 0;
      if (escape_value != nullptr && !escape_value->IsNull()) {
        const std::string text = escape_value->AsString();
        if (!text.empty()) escape = text.front();
      }
      if (pattern != nullptr && !pattern->IsNull()) {
        std::string text = pattern->AsString();
        if (text.find('_') == std::string::npos && IsPrefixPattern(text, '%', escape) &&
            !text.empty() && text.back() == '%') {
          prefix = true;
          length = StripPrefixPattern(text, '%', escape);
        }
      }
    }
    SetLikePrefixFlag(*node, prefix);
    node->PartialLength = length;
  }
  if (!use_costs) return;
  // A sub-query's rows were produced above; evaluating it again would run it again.
  for (std::int32_t i = 1; i < node->ItemCount(); ++i)
    if (node->Item(i) != nullptr && node->Item(i)->Kind != kKindQuery)
      evaluator.Evaluate(*node->Item(i));
  if (comparison && node->Right() != nullptr) evaluator.Evaluate(*node->Right());
  TKVNFilterIndexNavigator& navigator = filter_->IndexNavigator(index);
  const TKVNScanEstimate estimate = node->Kind == kKindPredicate && IsTextSearchCode(node->Code)
                                        ? navigator.EstimateContains(*node)
                                        : navigator.EstimateRows(*node);
  node->RowEstimate = estimate.Rows;
  node->CostEstimate = estimate.Cost;
}

}  // namespace kvn
