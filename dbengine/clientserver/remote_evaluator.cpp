/*
 * Evaluates expressions on the client against one row of column values. EvaluateRowExpr sets
 * CurrentRow around the inherited Evaluate, and InitTokenValue gives column tokens a value that
 * keeps no data but looks up its column in CurrentRow whenever it is asked, so one tree can serve
 * row after row.
 */
#include "dbengine/clientserver/remote_evaluator.h"

#include <memory>

#include "dbengine/foundation/value_lists.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

TKVNRemoteColumnReferenceValue::TKVNRemoteColumnReferenceValue(TKVNRemoteExprEvaluator& evaluator,
                                                               const TKVNExprToken& node)
    : evaluator_(&evaluator), position_(node.Ordinal) {
  SetDataType(node.DataType);
  SetSubType(node.SubType);
  SetScale(node.Scale);
  SetCollation(node.Collation);
  none_.SetIsNull(true);
}

TKVNValue& TKVNRemoteColumnReferenceValue::GetReferencedValue() {
  TKVNValues* row = evaluator_->CurrentRow;
  // In a row of three columns, positions 0 to 2 are read; -1 or 3 gives none_.
  if (row == nullptr || position_ < 0 || position_ >= row->Count()) return none_;
  TKVNValue* value = row->Value(position_);
  return value != nullptr ? *value : none_;
}

void TKVNRemoteExprEvaluator::InitTokenValue(TKVNExprToken& node) {
  if (node.Value) return;
  if (node.Kind == kKindColumnRef) {
    node.Value = std::make_unique<TKVNRemoteColumnReferenceValue>(*this, node);
    return;
  }
  TKVNExprEvaluator::InitTokenValue(node);
}

void TKVNRemoteExprEvaluator::EvaluateRowExpr(TKVNExpr* expression, TKVNValues& row,
                                              TKVNValue& result) {
  if (expression == nullptr || expression->Tree == nullptr) {
    result.SetIsNull(true);
    return;
  }
  TKVNValues* saved = CurrentRow;
  CurrentRow = &row;
  try {
    Evaluate(*expression->Tree);
  } catch (...) {
    // Restored on failure too, or CurrentRow would keep pointing at the caller's row.
    CurrentRow = saved;
    throw;
  }
  CurrentRow = saved;
  result.Assign(*expression->Tree->Value);
}

}  // namespace kvn
