/*
 * Borrows another expression's tree and copies its description, so the source must keep that tree
 * alive while this object uses it.
 */
#include "dbengine/sql/computed_row_expr.h"

namespace kvn {

TKVNComputedRowValueExpr::TKVNComputedRowValueExpr(const TKVNExpr& column_expr) {
  Assign(column_expr);
}

// Needed here because once the base destructor runs, OwnsTree no longer dispatches to this class's
// false.
TKVNComputedRowValueExpr::~TKVNComputedRowValueExpr() { FreeTree(); }

std::string TKVNComputedRowValueExpr::GetDescription() const { return description_; }

bool TKVNComputedRowValueExpr::OwnsTree() const { return false; }

void TKVNComputedRowValueExpr::Assign(const TKVNExpr& other) {
  TKVNExpr::Assign(other);
  // A snapshot: later changes to the source's description show only after another Assign.
  description_ = other.GetDescription();
}

}  // namespace kvn
