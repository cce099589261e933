// The expression evaluator of a remote session. Computed columns of tables and results on a
// server are computed here on the client, over the row values the cursor holds: a column
// reference reads its column in the row the evaluator is given, everything else is evaluated
// as anywhere else.
#ifndef DBENGINE_CLIENTSERVER_REMOTE_EVALUATOR_H
#define DBENGINE_CLIENTSERVER_REMOTE_EVALUATOR_H

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/evaluator.h"

namespace kvn {

class TKVNExpr;
class TKVNExprToken;
class TKVNRemoteExprEvaluator;
class TKVNValues;

// Refers to the value of its token's column in the evaluator's current row values; a null of
// its own when there are none or the row has no such column.
class TKVNRemoteColumnReferenceValue : public TKVNReferenceValue {
 public:
  // Data type, sub-type, scale and collation of the token.
  TKVNRemoteColumnReferenceValue(TKVNRemoteExprEvaluator& evaluator, const TKVNExprToken& node);
  TKVNValue& GetReferencedValue() override;

 private:
  TKVNRemoteExprEvaluator* evaluator_;
  std::int32_t position_;
  TKVNContainedValue none_;
};

class TKVNRemoteExprEvaluator : public TKVNExprEvaluator {
 public:
  using TKVNExprEvaluator::TKVNExprEvaluator;

  // The row the column references read; not owned.
  TKVNValues* CurrentRow = nullptr;

  // A token that has a value keeps it; a column reference refers to the current row.
  void InitTokenValue(TKVNExprToken& node) override;

  // The expression evaluated with the row as current row (the one before is restored) and its
  // value assigned to result; no expression or no tree gives null.
  void EvaluateRowExpr(TKVNExpr* expression, TKVNValues& row, TKVNValue& result);
};

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_REMOTE_EVALUATOR_H
