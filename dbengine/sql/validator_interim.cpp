// Interim forms of the validator's rules that live in other files once those are written:
// the query rules (query_rules.cpp), the statement and routine rules (statement_rules.cpp,
// routine_rules.cpp), the type and operator rules (type_rules.cpp) and the function rules
// (function_rules.cpp). Each does only what the frame needs to bind names and scopes: a query
// binds its FROM entries and validates its select list, joins and WHERE, operators take the
// simplest result type, and no table holds a rule. This file goes once those files arrive.
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/validator.h"
#include "dbengine/sql/validator_nodes.h"

namespace kvn {

void TKVNExprValidater::CheckType(TKVNExprToken* node, const TKVNTypeSet& types,
                                  const TKVNTypeSet& sub_types) {
  if (!types.test(static_cast<std::size_t>(node->DataType)) ||
      !sub_types.test(static_cast<std::size_t>(node->SubType)))
    RaiseTypeMismatch(node, types, sub_types);
}

void TKVNExprValidater::CheckBinaryOperator(TKVNExprToken* node) {
  if (IsComparisonCode(node->Code) || node->Code == kOpAnd || node->Code == kOpOr) {
    node->SetDataType(kTypeBoolean);
  } else if (node->Left() != nullptr) {
    CopyTypeAttributes(*node, *node->Left());
  }
}

void TKVNExprValidater::CheckUnaryOperator(TKVNExprToken* node) {
  if (node->Code == kOpNot) {
    node->SetDataType(kTypeBoolean);
  } else if (node->Left() != nullptr) {
    CopyTypeAttributes(*node, *node->Left());
  }
}

void TKVNExprValidater::ValidatePredicate(TKVNExprToken* node) {
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) ValidateNode(node->Item(i));
  node->SetDataType(kTypeBoolean);
}

void TKVNExprValidater::CheckLiteral(TKVNExprToken*) {}

void TKVNExprValidater::CheckAssignable(TKVNExprToken*, std::int32_t, std::int32_t) {}

void TKVNExprValidater::FillFunctionRules() {}

}  // namespace kvn
