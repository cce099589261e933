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

void TKVNExprValidater::ValidateQuery(TKVNExprToken* query) {
  if (query->Code == kCodePlain && IsPlainQuery(query) && EnclosingQuery(query) != nullptr)
    query->Code = kQueryNested;
  const TKVNExprToken* from = query->Item(kQueryFrom);
  for (std::int32_t i = 0; from != nullptr && i < from->ItemCount(); ++i) {
    TKVNExprToken* entry = from->Item(i);
    entry->Ordinal = i;
    if (IsDerivedTableEntry(entry)) ValidateQuery(entry->Item(kFromDerivedQuery));
    Expression->OpenQualifiedDatabase(entry);
    CheckName(entry, kKindFromEntry);
    Expression->AddTableReference(entry);
  }
  const std::uint8_t filter_mode = FilterMode;
  for (std::int32_t i = 0; from != nullptr && i < from->ItemCount(); ++i) {
    const TKVNExprToken* joins = from->Item(i)->Item(kFromJoins);
    for (std::int32_t j = 0; joins != nullptr && j < joins->ItemCount(); ++j) {
      TKVNExprToken* join = joins->Item(j);
      join->Ordinal = j;
      if (join->Code == kJoinComma) continue;
      FilterMode = 1;
      ValidateNode(join->Item(0));
      FilterMode = filter_mode;
    }
  }
  const TKVNExprToken* select = query->Item(kQuerySelectList);
  for (std::int32_t i = 0; select != nullptr && i < select->ItemCount(); ++i) {
    TKVNExprToken* column = select->Item(i);
    column->Ordinal = i;
    ValidateNode(column->Item(0));
    if (column->Item(0) != nullptr) CopyTypeAttributes(*column, *column->Item(0));
  }
  if (select != nullptr && select->ItemCount() == 1) CopyTypeAttributes(*query, *select->Item(0));
  if (const TKVNExprToken* where = query->Item(kQueryWhere)) {
    FilterMode = 1;
    for (std::int32_t i = 0; i < where->ItemCount(); ++i) ValidateNode(where->Item(i));
    FilterMode = filter_mode;
  }
  ValidateNode(query->Item(kQueryHaving));
  if (TKVNExprToken* next = query->Item(kQueryNext)) ValidateQuery(next);
}

void TKVNExprValidater::ValidateRoutine(TKVNExprToken*) {}

void TKVNExprValidater::FillStatementRules() {}

void TKVNExprValidater::FillProceduralRules() {}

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
