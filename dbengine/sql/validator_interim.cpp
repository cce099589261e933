// Interim forms of the validator's rules that live in other files once those are written:
// the query rules (query_rules.cpp) and the statement and routine rules (statement_rules.cpp,
// routine_rules.cpp). Each does only what the frame needs to bind names and scopes: a query
// binds its FROM entries and validates its select list, joins, WHERE and HAVING; routines are
// not checked and no statement has a rule. This file goes once those files arrive.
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

}  // namespace kvn
