// The expression a computed column's row value evaluates. It shares the column's compiled tree
// (the column keeps and frees it) and names itself as the column's expression does, so one
// compiled tree serves every row that computes the column.
#ifndef DBENGINE_SQL_COMPUTED_ROW_EXPR_H
#define DBENGINE_SQL_COMPUTED_ROW_EXPR_H

#include <string>

#include "dbengine/sql/expr_token.h"

namespace kvn {

class TKVNComputedRowValueExpr : public TKVNExpr {
 public:
  TKVNComputedRowValueExpr() = default;
  // Assigned the column's computed expression.
  explicit TKVNComputedRowValueExpr(const TKVNExpr& column_expr);
  // Lets go of the shared tree before the base would free it.
  ~TKVNComputedRowValueExpr() override;

  std::string GetDescription() const override;
  bool OwnsTree() const override;
  // Takes the other's tree without copying it, and its description.
  void Assign(const TKVNExpr& other) override;

 private:
  std::string description_ = TKVNExpr::GetDescription();
};

}  // namespace kvn

#endif  // DBENGINE_SQL_COMPUTED_ROW_EXPR_H
