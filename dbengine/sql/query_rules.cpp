// The query rules of the validator: FROM entries and joins (bound, checked, re-rooted so that
// every join refers only to tables placed before it), the select list with its star
// expansion and generated names, INTO, WHERE, GROUP BY, HAVING, set operations, ORDER BY and
// RANGE, the split of aggregates into hidden select columns, and the placement of
// single-table conditions on the FROM entries. Hidden select columns always follow the
// visible ones, so visible positions never move.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/byte_scope.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_rewrites.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/type_rules.h"
#include "dbengine/sql/validator.h"
#include "dbengine/sql/validator_nodes.h"

namespace kvn {
namespace {

constexpr std::int32_t kMaxGroupOrderItems = 256;
constexpr std::int32_t kLobLengthLimit = 1024;
constexpr std::int32_t kDefaultCharLength = 60;

// The name a FROM entry is known by in its query.
const std::string& EffectiveName(const TKVNExprToken* entry) {
  return entry->CorrelationName.empty() ? entry->Name : entry->CorrelationName;
}

// Whether the condition is never true while the entry's row is all NULLs: an AND with a
// comparison between one of its columns, as it stands, and anything else.
bool RejectsNullRow(const TKVNExprToken* condition, const TKVNExprToken* entry) {
  if (condition == nullptr || condition->Kind != kKindBinary) return false;
  if (condition->Code == kOpAnd)
    return RejectsNullRow(condition->Left(), entry) || RejectsNullRow(condition->Right(), entry);
  if (!IsComparisonCode(condition->Code)) return false;
  for (const TKVNExprToken* side : {condition->Left(), condition->Right()})
    if (side != nullptr && side->Kind == kKindColumnRef && side->Bound == entry) return true;
  return false;
}

// The join whose target the entry is, and the entry whose list holds it; nullptr for none.
TKVNExprToken* JoinTo(TKVNExprToken* from, const TKVNExprToken* entry, TKVNExprToken*& owner) {
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    TKVNExprToken* joins = from->Item(i)->Item(kFromJoins);
    for (std::int32_t j = 0; joins != nullptr && j < joins->ItemCount(); ++j) {
      TKVNExprToken* join = joins->Item(j);
      if (join != nullptr && join->Target == entry) {
        owner = from->Item(i);
        return join;
      }
    }
  }
  return nullptr;
}

// An inner join that drops every combination where the entry has no row takes those of the
// outer joins that reach the entry too: each of them is an inner join then.
void MakeReachingJoinsInner(TKVNExprToken* from, const TKVNExprToken* entry) {
  for (std::int32_t steps = from->ItemCount(); entry != nullptr && steps > 0; --steps) {
    TKVNExprToken* owner = nullptr;
    TKVNExprToken* join = JoinTo(from, entry, owner);
    if (join == nullptr || join->Code == kJoinComma) return;
    if (join->Code == kJoinLeftOuter) join->Code = kJoinInner;
    entry = owner;
  }
}

std::string AggregateLabel(std::uint8_t code) {
  switch (code) {
    case kFuncAvg:
      return "AVG of";
    case kFuncCount:
      return "COUNT of";
    case kFuncList:
      return "LIST of";
    case kFuncMax:
      return "MAX of";
    case kFuncMin:
      return "MIN of";
    case kFuncRunSum:
      return "RUNSUM of";
    case kFuncStdDev:
      return "STDDEV of";
    case kFuncSum:
      return "SUM of";
    case kFuncSumOfSquares:
      return "SUM SQUARES of";
    default:
      return "Expression";
  }
}

bool IsUnexpandedStar(const TKVNExprToken* expression) {
  return expression->Kind == kKindColumnRef && expression->Name == "*";
}

bool IsAggregateCall(const TKVNExprToken* node) {
  return node != nullptr && node->Kind == kKindFunctionCall && IsAggregateCode(node->Code);
}

std::string WithCount(const std::string& message, std::int32_t count) {
  std::string text = message;
  text.replace(text.find("%s"), 2, std::to_string(count));
  return text;
}

// The FROM entry a column reference is bound to, when it is one of this query's.
const TKVNExprToken* EntryOfQuery(const TKVNExprToken* column, const TKVNExprToken* query) {
  const TKVNExprToken* bound = column->Bound;
  if (bound == nullptr || bound->Kind != kKindFromEntry || bound->Parent() == nullptr)
    return nullptr;
  return bound->Parent()->Parent() == query ? bound : nullptr;
}

// The entries of the query that the column references below node are bound to, those inside
// sub-queries included.
void CollectEntriesBelow(const TKVNExprToken* node, const TKVNExprToken* query,
                         std::vector<const TKVNExprToken*>& entries) {
  if (node == nullptr) return;
  if (node->Kind == kKindColumnRef || node->Kind == kKindOuterColumnRef) {
    const TKVNExprToken* entry = EntryOfQuery(node, query);
    if (entry != nullptr && std::find(entries.begin(), entries.end(), entry) == entries.end())
      entries.push_back(entry);
    return;
  }
  CollectEntriesBelow(node->Left(), query, entries);
  CollectEntriesBelow(node->Right(), query, entries);
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    CollectEntriesBelow(node->Item(i), query, entries);
}

// Puts replacement where node stands under its parent (operand or item).
void ReplaceInParent(TKVNExprToken* node, TKVNExprToken* replacement) {
  TKVNExprToken* parent = node->Parent();
  if (parent == nullptr) return;
  if (parent->Left() == node) {
    parent->SetLeft(replacement);
  } else if (parent->Right() == node) {
    parent->SetRight(replacement);
  } else {
    const std::int32_t index = parent->IndexOfItem(node);
    if (index >= 0) parent->SetItem(index, replacement);
  }
}

// An AND whose operands were offered for placement one by one: with both placed it goes and
// counts as placed; with one placed, what stayed (perhaps an AND that lost a part itself)
// takes its place.
bool AfterSplit(TKVNExprToken* condition, bool left_placed, bool right_placed) {
  if (!left_placed && !right_placed) return false;
  TKVNExprToken* kept = left_placed ? condition->Right() : condition->Left();
  condition->SetLeft(nullptr);
  condition->SetRight(nullptr);
  if (!(left_placed && right_placed)) ReplaceInParent(condition, kept);
  FreeTree(condition);
  return left_placed && right_placed;
}

bool IsAndOrCondition(const TKVNExprToken* node) {
  return node->Kind == kKindBinary && (node->Code == kOpAnd || node->Code == kOpOr);
}

bool IsComparisonCondition(const TKVNExprToken* node) {
  return node->Kind == kKindBinary && IsComparisonCode(node->Code);
}

// Puts the side with column references on the left; false when both or neither have them.
bool ColumnSideLeft(TKVNExprToken* comparison) {
  const bool left = ExprHasColumnRef(comparison->Left());
  const bool right = ExprHasColumnRef(comparison->Right());
  if (left == right) return false;
  if (right) ReverseComparison(*comparison);
  return true;
}

// Collects the FROM entries (of any query) the column references below bind to.
void CollectBoundEntries(const TKVNExprToken* node, std::vector<const TKVNExprToken*>& entries) {
  AnyExprNode(node, [&entries](const TKVNExprToken& n) {
    if (n.Kind == kKindColumnRef && n.Bound != nullptr && n.Bound->Kind == kKindFromEntry)
      entries.push_back(n.Bound);
    return false;
  });
}

// The comma join in a's join list that reaches b and has no condition yet; nil when none.
TKVNExprToken* CommaJoinBetween(const TKVNExprToken* a, const TKVNExprToken* b) {
  const TKVNExprToken* joins = a->Item(kFromJoins);
  for (std::int32_t i = 0; joins != nullptr && i < joins->ItemCount(); ++i) {
    TKVNExprToken* join = joins->Item(i);
    if (join != nullptr && join->Code == kJoinComma && join->Target == b && join->ItemCount() == 0)
      return join;
  }
  return nullptr;
}

// A WHERE or ON that joins tables, or holds a correlated sub-query, hands a table its
// conditions one by one. Its equalities with constants are ANDed together again, in their
// order and in the place of the first, so that one filter tests them and an index over several
// of their columns seeks their rows in one walk instead of each equality finding or testing
// its rows apart.
void JoinConstantEqualities(TKVNExprToken* conditions) {
  if (conditions == nullptr) return;
  std::int32_t first = -1;
  for (std::int32_t i = 0; i < conditions->ItemCount();) {
    TKVNExprToken* condition = conditions->Item(i);
    if (!IsConstantEquality(condition)) {
      ++i;
      continue;
    }
    if (first < 0) {
      first = i++;
      continue;
    }
    conditions->DeleteItem(i);
    TKVNExprToken* before = conditions->Item(first);
    auto* both = new TKVNExprToken();
    both->Kind = kKindBinary;
    both->Code = kOpAnd;
    CopyPosition(*both, *before);
    both->SetDataType(kTypeBoolean);
    both->SetLeft(before);
    both->SetRight(condition);
    conditions->SetItem(first, both);
  }
}

// WHERE conditions that test two tables at once are left for each combination of rows. An
// equality of two tables that a comma joins becomes that join's condition instead, so that
// the join seeks the matching rows of its target for each outer row, as an INNER JOIN ... ON
// does, rather than pairing every row of one with every row of the other first. For an inner
// join the two mean the same rows. The conditions are ANDed together: an AND among them is
// first split into its two sides, in their order.
void MoveEqualitiesIntoCommaJoins(TKVNExprToken* query) {
  TKVNExprToken* where = query->Item(kQueryWhere);
  const TKVNExprToken* from = query->Item(kQueryFrom);
  if (where == nullptr || from == nullptr || from->ItemCount() < 2) return;
  bool comma = false;
  for (std::int32_t e = 0; e < from->ItemCount() && !comma; ++e)
    for (std::int32_t t = 0; t < from->ItemCount() && !comma; ++t)
      comma = from->Item(e) != nullptr && CommaJoinBetween(from->Item(e), from->Item(t)) != nullptr;
  if (!comma) return;
  for (std::int32_t i = 0; i < where->ItemCount(); ++i) {
    TKVNExprToken* both = where->Item(i);
    while (both != nullptr && both->Kind == kKindBinary && both->Code == kOpAnd &&
           both->Left() != nullptr && both->Right() != nullptr) {
      TKVNExprToken* left = both->Left();
      TKVNExprToken* right = both->Right();
      both->SetLeft(nullptr);
      both->SetRight(nullptr);
      FreeTree(both);
      where->SetItem(i, left);
      where->InsertItem(i + 1, right);
      both = left;
    }
  }
  for (std::int32_t i = 0; i < where->ItemCount();) {
    TKVNExprToken* condition = where->Item(i);
    TKVNExprToken* join = nullptr;
    if (condition != nullptr && condition->Kind == kKindBinary && condition->Code == kOpEqual &&
        !ExprHasMarkedQuery(condition)) {
      std::vector<const TKVNExprToken*> entries;
      CollectBoundEntries(condition, entries);
      std::sort(entries.begin(), entries.end());
      entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
      const bool two_of_this_query = entries.size() == 2 && entries[0]->Parent() == from &&
                                     entries[1]->Parent() == from;
      if (two_of_this_query && !IsJoinTargetInChain(query, kJoinLeftOuter, entries[0]) &&
          !IsJoinTargetInChain(query, kJoinLeftOuter, entries[1])) {
        join = CommaJoinBetween(entries[0], entries[1]);
        if (join == nullptr) join = CommaJoinBetween(entries[1], entries[0]);
      }
    }
    if (join == nullptr) {
      ++i;
      continue;
    }
    where->DeleteItem(i);
    join->Code = kJoinInner;
    join->AddItem(condition);
  }
}

}  // namespace

bool TKVNExprValidater::IsHiddenColumn(const TKVNExprToken* column) {
  return column != nullptr && column->FurtherByte3 != 0;
}

std::int32_t TKVNExprValidater::VisibleColumnCount(const TKVNExprToken* query) {
  const TKVNExprToken* list = query != nullptr ? query->Item(kQuerySelectList) : nullptr;
  if (list == nullptr) return 0;
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < list->ItemCount(); ++i)
    if (!IsHiddenColumn(list->Item(i))) ++count;
  return count;
}

void TKVNExprValidater::ValidateQuery(TKVNExprToken* query) {
  // 1. A query inside another one (not an operand of a set operation) is nested.
  if (query->Code == 0 && IsPlainQuery(query) && EnclosingQuery(query) != nullptr)
    query->Code = kQueryNested;

  // 2. FROM entries.
  TKVNExprToken* from = query->Item(kQueryFrom);
  if (from == nullptr || from->ItemCount() == 0)
    RaiseExpected(from != nullptr ? from : query, "table name");
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    TKVNExprToken* entry = from->Item(i);
    entry->Ordinal = i;
    if (TKVNExprToken* derived = entry->Item(kFromDerivedQuery)) ValidateQuery(derived);
    Expression->OpenQualifiedDatabase(entry);
    CheckName(entry, kKindFromEntry);
    Expression->AddTableReference(entry);
  }

  // 3. Join conditions.
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    TKVNExprToken* joins = from->Item(i)->Item(kFromJoins);
    if (joins == nullptr) continue;
    for (std::int32_t j = 0; j < joins->ItemCount(); ++j) {
      TKVNExprToken* join = joins->Item(j);
      join->Ordinal = j;
      if (join->Code == kJoinComma || join->Item(0) == nullptr) continue;
      TKVNByteScope filter(FilterMode, 1);
      ValidateNode(join->Item(0));
      CheckType(join->Item(0), kSetBoolean);
      join->SetItem(0, PushNotDown(join->Item(0), false));
    }
  }

  // 4. Table names.
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    const TKVNExprToken* entry = from->Item(i);
    for (std::int32_t k = 0; k < i; ++k) {
      if (EqualsIgnoreCase(EffectiveName(entry), EffectiveName(from->Item(k))))
        RaiseInvalid(entry, "duplicate table or table correlation name found");
    }
    if (!entry->CorrelationName.empty() && !IsValidName(entry->CorrelationName))
      RaiseInvalid(entry, "invalid correlation name");
  }

  // 5. Every join goes to the last table its conditions refer to before its target.
  for (std::int32_t i = from->ItemCount() - 1; i >= 0; --i) {
    TKVNExprToken* entry = from->Item(i);
    TKVNExprToken* joins = entry->Item(kFromJoins);
    if (joins == nullptr) continue;
    for (std::int32_t j = joins->ItemCount() - 1; j >= 0; --j) {
      TKVNExprToken* join = joins->Item(j);
      if (join->Code == kJoinComma || join->Target == nullptr) continue;
      TKVNExprToken* attach = nullptr;
      for (std::int32_t k = from->ItemCount() - 1; k >= 0 && attach == nullptr; --k) {
        TKVNExprToken* candidate = from->Item(k);
        if (candidate->Ordinal < join->Target->Ordinal && ConditionsReferenceTable(join, candidate))
          attach = candidate;
      }
      // Joined below the target of an outer join, it would only drop that target's rows and
      // leave the row they belong to, NULLs in their place.
      if (join->Code == kJoinInner && attach != nullptr && RejectsNullRow(join->Item(0), attach))
        MakeReachingJoinsInner(from, attach);
      if (attach == nullptr || attach == entry) continue;
      joins->DeleteItem(j);
      TKVNExprToken* attach_joins = attach->Item(kFromJoins);
      attach_joins->InsertItem(JoinInsertPosition(attach, join), join);
    }
  }

  // 6. RIGHT OUTER joins turned around; every join then refers only to tables in scope. The
  //    walk starts again after every turn, since a turn moves entries and joins.
  for (bool again = true; again;) {
    again = false;
    for (std::int32_t i = 0; i < from->ItemCount() && !again; ++i) {
      TKVNExprToken* joins = from->Item(i)->Item(kFromJoins);
      if (joins == nullptr) continue;
      for (std::int32_t j = joins->ItemCount() - 1; j >= 0 && !again; --j) {
        TKVNExprToken* join = joins->Item(j);
        if (join->Code == kJoinComma) continue;
        if (join->Code == kJoinRightOuter && join->Target != nullptr) {
          RerootJoin(query, kJoinRightOuter, join->Target, false);
          again = join->Code != kJoinRightOuter;  // a join that could not turn is not retried
        }
        if (!JoinOrderValid(query))
          RaiseInvalid(join->Item(0) != nullptr ? join->Item(0) : join,
                       "this expression refers to a table or column that is not in scope yet");
      }
    }
  }

  // 7. A table joined twice becomes the root of one of its join chains. Each turn changes the
  //    FROM list, so the turns are bounded by the number of joins.
  std::int32_t join_count = 0;
  for (std::int32_t i = 0; i < from->ItemCount(); ++i)
    if (const TKVNExprToken* joins = from->Item(i)->Item(kFromJoins))
      join_count += joins->ItemCount();
  for (std::int32_t turns = 0, i = 0; i < from->ItemCount(); ++i) {
    for (bool changed = true; changed && turns <= join_count;) {
      changed = false;
      TKVNExprToken* joins = from->Item(i)->Item(kFromJoins);
      for (std::int32_t j = 0; joins != nullptr && j < joins->ItemCount(); ++j) {
        TKVNExprToken* join = joins->Item(j);
        if (join->Target != nullptr && OtherJoinReferencesTable(query, join, join->Target)) {
          RerootJoin(query, kJoinInner, join->Target, false);
          changed = true;
          ++turns;
          break;
        }
      }
    }
  }
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    const TKVNExprToken* joins = from->Item(i)->Item(kFromJoins);
    for (std::int32_t j = 0; joins != nullptr && j < joins->ItemCount(); ++j) {
      const TKVNExprToken* join = joins->Item(j);
      if (join->Target != nullptr && OtherJoinReferencesTable(query, join, join->Target))
        RaiseInvalid(join->Target, "this table is the target of multiple join conditions");
    }
  }

  // 8.
  NumberFromEntries(query, true);

  // 9. Select list.
  TKVNExprToken* list = query->Item(kQuerySelectList);
  if (list == nullptr || list->ItemCount() == 0)
    RaiseExpected(list != nullptr ? list : query, "column expression");
  for (std::int32_t i = 0; i < list->ItemCount();) {
    TKVNExprToken* column = list->Item(i);
    column->Ordinal = i;
    TKVNExprToken* expression = column->Item(0);
    ValidateNode(expression);
    if (IsUnexpandedStar(expression)) {
      const std::int32_t before = i;
      TKVNExprToken* entry =
          expression->Bound != nullptr && expression->Bound->Kind == kKindFromEntry
              ? expression->Bound
              : nullptr;
      Expression->ExpandSelectAll(query, entry, i, column);
      // A hook that expands nothing leaves the star to the naming below.
      if (i <= before) i = before + 1;
      continue;
    }
    if (expression->DataType == kTypeCharacter || expression->DataType == kTypeBytes) {
      if (expression->Length > kLobLengthLimit) {
        const bool is_char = expression->DataType == kTypeCharacter;
        expression->SetDataType(kTypeLargeObject);
        expression->SetSubType(is_char ? kSubTypeClob : kSubTypeBlob);
      } else if (expression->Length == 0) {
        expression->SetLength(kDefaultCharLength);
      }
    }
    ++i;
  }

  // 10. Names, types and what the visible columns hold.
  const bool distinct = list->Code == kClauseDistinct;
  bool has_aggregate = false;
  bool has_column = false;
  const TKVNExprToken* column_expression = nullptr;
  for (std::int32_t i = 0; i < list->ItemCount(); ++i) {
    TKVNExprToken* column = list->Item(i);
    column->Ordinal = i;
    TKVNExprToken* expression = column->Item(0);
    // A star that no catalog expanded stays as written.
    if (!IsUnexpandedStar(expression)) NameSelectColumn(column);
    if (expression->IsNullConstant())
      RaiseInvalid(expression, "a constant NULL value is not allowed as a SELECT expression");
    if (distinct) CheckType(expression, kSetComparable);
    CopyTypeAttributes(*column, *expression);
    CopyPosition(*column, *expression);
    if (IsHiddenColumn(column)) continue;
    if (ExprHasAggregate(expression)) {
      has_aggregate = true;
    } else if (ExprHasColumnRef(expression)) {
      has_column = true;
      column_expression = expression;
    }
  }

  // 11.
  TKVNExprToken* group_by = query->Item(kQueryGroupBy);
  if (has_aggregate && has_column && group_by == nullptr)
    RaiseInvalid(NextColumnRef(column_expression, nullptr),
                 "the necessary GROUP BY clause is missing");

  // 12.
  if (list->ItemCount() == 1) CopyTypeAttributes(*query, *list->Item(0));

  // 13. INTO: OUT parameters typed by their select columns.
  if (TKVNExprToken* into = query->Item(kQueryInto)) {
    if (into->ItemCount() != list->ItemCount())
      RaiseInvalid(into,
                   "the number of SELECT column must match the number of INTO clause parameters");
    TKVNByteScope code(NewParameterCode, kParamOut);
    for (std::int32_t i = 0; i < into->ItemCount(); ++i) {
      TKVNExprToken* target = into->Item(i);
      // The kind list of a "?" names nothing, so the message names it.
      if (target->Kind != kKindDynamicParameter)
        RaiseExpected(target, "dynamic parameter expression");
      ValidateNode(target);
      if (target->Bound != nullptr) CopyTypeAttributes(*target->Bound, *list->Item(i));
      CopyBoundType(target);
    }
  }

  // 14.
  ValidateWhereList(query);

  // 15. Join conditions on one table move to that table; a join left without conditions
  //     goes, or becomes a comma join when it is its table's only one.
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    TKVNExprToken* entry = from->Item(i);
    TKVNExprToken* joins = entry->Item(kFromJoins);
    if (joins == nullptr) continue;
    for (std::int32_t j = 0; j < joins->ItemCount();) {
      TKVNExprToken* join = joins->Item(j);
      if (join->Code == kJoinComma) {
        ++j;
        continue;
      }
      for (std::int32_t k = 0; k < join->ItemCount();) {
        TKVNExprToken* condition = join->Item(k);
        if (condition != nullptr && PlaceJoinCondition(query, entry, false, condition, join)) {
          join->DeleteItem(k);
        } else {
          ++k;
        }
      }
      if (join->ItemCount() == 0 && joins->ItemCount() > 1) {
        joins->DeleteItem(j);
        FreeTree(join);
        continue;
      }
      if (join->ItemCount() == 0) join->Code = kJoinComma;
      ++j;
    }
  }

  MoveEqualitiesIntoCommaJoins(query);
  for (std::int32_t i = 0; i < from->ItemCount(); ++i)
    if (from->Item(i) != nullptr) JoinConstantEqualities(from->Item(i)->Item(kFromConditions));

  // 16. ORDER BY of a set operation is resolved against each operand.
  if (!IsPlainQuery(query)) {
    if (TKVNExprToken* outer = EnclosingOuterQuery(query)) {
      if (TKVNExprToken* order_by = outer->Item(kQueryOrderBy)) {
        for (std::int32_t i = 0; i < order_by->ItemCount(); ++i)
          ResolveSelectReference(query, order_by->Item(i)->Item(0), true, false, true);
      }
    }
  }

  // 17. GROUP BY.
  if (group_by != nullptr) {
    if (group_by->ItemCount() > kMaxGroupOrderItems)
      RaiseInvalid(group_by, WithCount("the maximum number of GROUP BY columns (%s) exceeded",
                                       kMaxGroupOrderItems));
    for (std::int32_t i = 0; i < group_by->ItemCount(); ++i) {
      TKVNExprToken* item = group_by->Item(i);
      BindCollation(item);
      if (ExprHasAggregate(item->Item(0)))
        RaiseInvalid(item->Item(0), "aggregate functions not allowed in the GROUP BY clause");
      ResolveSelectReference(query, item->Item(0), false, false, true);
    }
  }

  // 18. HAVING.
  if (TKVNExprToken* having = query->Item(kQueryHaving)) {
    if (has_column && !has_aggregate && group_by == nullptr)
      RaiseInvalid(having, "the necessary GROUP BY clause is missing");
    CheckAggregates(query, having, true);
    having = query->Item(kQueryHaving);
    ValidateNode(having);
    CheckType(having, kSetBoolean);
  }

  // 19. The next query of a set operation.
  if (TKVNExprToken* next = query->Item(kQueryNext)) {
    ValidateQuery(next);
    if (VisibleColumnCount(next) != VisibleColumnCount(query))
      RaiseInvalid(next, "column counts do not match");
    const std::uint8_t operation = next->Item(kQuerySetOperation)->Code;
    const bool compared =
        operation == kSetExcept || operation == kSetIntersect || operation == kSetUnion;
    const TKVNExprToken* next_list = next->Item(kQuerySelectList);
    for (std::int32_t i = 0, k = 0; i < list->ItemCount(); ++i) {
      TKVNExprToken* column = list->Item(i);
      if (IsHiddenColumn(column)) continue;
      while (IsHiddenColumn(next_list->Item(k))) ++k;
      TKVNExprToken* other = next_list->Item(k++);
      CheckAssignableTo(other, column);
      if (compared) {
        CheckType(column, kSetComparable);
        CheckType(other, kSetComparable);
      }
      WidenCommonType(*column, *other);
    }
  }

  // 20. An IN subquery is ordered by its columns.
  TKVNExprToken* order_by = query->Item(kQueryOrderBy);
  const TKVNExprToken* parent = query->Parent();
  if (order_by == nullptr && query->Code != 0 && parent != nullptr &&
      parent->Kind == kKindPredicate && (parent->Code == kPredIn || parent->Code == kPredNotIn) &&
      (!has_aggregate || has_column)) {
    order_by = new TKVNExprToken();
    order_by->Kind = kKindContainer;
    CopyPosition(*order_by, *list);
    query->SetItem(kQueryOrderBy, order_by);
    for (std::int32_t i = 0; i < list->ItemCount(); ++i) {
      const TKVNExprToken* column = list->Item(i);
      if (IsHiddenColumn(column)) continue;
      auto* item = new TKVNExprToken();
      item->Kind = kKindOrderItem;
      CopyPosition(*item, *column);
      order_by->AddItem(item);
      auto* reference = new TKVNExprToken();
      reference->Kind = kKindColumnRef;
      reference->Name = column->CorrelationName;
      CopyPosition(*reference, *column);
      reference->AddItem(nullptr);
      reference->AddItem(nullptr);
      item->AddItem(reference);
      item->AddItem(nullptr);
      item->AddItem(nullptr);
    }
  }

  // 21. ORDER BY.
  if (order_by != nullptr) {
    if (has_aggregate && !has_column) RaiseInvalid(order_by, "ORDER BY clause not allowed");
    if (order_by->ItemCount() > kMaxGroupOrderItems)
      RaiseInvalid(order_by, WithCount("the maximum number of ORDER BY columns (%s) exceeded",
                                       kMaxGroupOrderItems));
    for (std::int32_t i = 0; i < order_by->ItemCount(); ++i) {
      TKVNExprToken* item = order_by->Item(i);
      BindCollation(item);
      if (TKVNExprToken* column = SelectColumnAtPosition(query, item->Item(0)))
        MakeSelectReference(item->Item(0), column, false);
      else
        ResolveSelectReference(query, item->Item(0), false, false, true);
    }
  }

  // 22. Aggregates, also in the hidden columns appended meanwhile.
  for (std::int32_t i = 0; i < list->ItemCount(); ++i) {
    TKVNExprToken* expression = list->Item(i)->Item(0);
    CheckAggregates(query, expression, ExprHasAggregate(expression));
  }

  // 23. RANGE values.
  for (std::int32_t i = kQueryFirstMarker; i < query->ItemCount(); ++i) {
    TKVNExprToken* range = query->Item(i);
    if (range == nullptr || range->Kind != kKindContainer || range->Code != kClauseRange) continue;
    for (std::int32_t k = 0; k < 2; ++k) {
      TKVNExprToken* value = range->Item(k);
      if (value == nullptr) continue;
      ValidateNode(value);
      TKVNTypeSet kinds;
      kinds.set(kKindConstant);
      kinds.set(kKindDynamicParameter);
      CheckKinds(value, kinds);
      if (value->Kind == kKindDynamicParameter && value->Bound != nullptr) {
        value->Bound->SetDataType(kTypeInteger);
        CopyBoundType(value);
      }
      CheckType(value, kSetInteger);
    }
  }
}

void TKVNExprValidater::ValidateWhereList(TKVNExprToken* query) {
  TKVNExprToken* where = query->Item(kQueryWhere);
  if (where == nullptr) return;
  {
    TKVNByteScope filter(FilterMode, 1);
    for (std::int32_t i = 0; i < where->ItemCount(); ++i) {
      TKVNExprToken* condition = where->Item(i);
      if (condition == nullptr) continue;
      ValidateNode(condition);
      condition = where->Item(i);  // a filter rewrite may have replaced it
      CheckType(condition, kSetBoolean);
      where->SetItem(i, PushNotDown(condition, false));
    }
  }
  for (std::int32_t i = 0; i < where->ItemCount();) {
    TKVNExprToken* condition = where->Item(i);
    if (condition != nullptr && PlaceWhereCondition(query, condition)) {
      where->DeleteItem(i);
    } else {
      ++i;
    }
  }
}

void TKVNExprValidater::NameSelectColumn(TKVNExprToken* column) {
  if (column->CorrelationName.empty()) {
    const TKVNExprToken* expression = column->Item(0);
    // The base is read in place; a text is made only for an aggregate or a clash.
    std::string aggregate;
    std::string_view base = "Expression";
    if (IsAggregateCall(expression)) {
      const TKVNExprToken* argument = expression->Item(0);
      std::string operand = "Expression";
      if (argument != nullptr && argument->Kind == kKindColumnRef)
        operand = argument->Name == "*" ? "ALL" : argument->Name;
      aggregate = AggregateLabel(expression->Code) + " " + operand;
      base = aggregate;
    } else if (expression != nullptr && expression->Kind == kKindColumnRef) {
      base = expression->Name;
    }
    const TKVNExprToken* list = column->Parent();
    const std::int32_t position = list->IndexOfItem(column);
    const auto taken = [&](std::string_view name) {
      for (std::int32_t i = 0; i < position; ++i)
        if (EqualsIgnoreCase(list->Item(i)->CorrelationName, name)) return true;
      return false;
    };
    if (!taken(base)) {
      column->CorrelationName.assign(base);
    } else {
      for (std::int32_t counter = 1;; ++counter) {
        std::string name = std::string(base) + std::to_string(counter);
        if (taken(name)) continue;
        column->CorrelationName = std::move(name);
        break;
      }
    }
  }
  if (!IsValidName(column->CorrelationName)) RaiseInvalid(column, "invalid correlation name");
}

void TKVNExprValidater::CheckAggregates(TKVNExprToken* query, TKVNExprToken* expression,
                                        bool has_aggregate) {
  if (expression == nullptr) return;
  switch (expression->Kind) {
    case kKindBinary:
    case kKindUnary:
    case kKindPredicate:
    case kKindRowValue:
      CheckAggregates(query, expression->Left(), has_aggregate);
      CheckAggregates(query, expression->Right(), has_aggregate);
      for (std::int32_t i = 0; i < expression->ItemCount(); ++i)
        CheckAggregates(query, expression->Item(i), has_aggregate);
      return;
    case kKindColumnRef:
      if (has_aggregate) ResolveSelectReference(query, expression, false, true, true);
      return;
    case kKindFunctionCall:
      break;
    default:
      return;
  }
  if (!IsAggregateCode(expression->Code)) {
    for (std::int32_t i = 0; i < expression->ItemCount(); ++i)
      CheckAggregates(query, expression->Item(i), has_aggregate);
    return;
  }
  for (std::int32_t i = 0; i < expression->ItemCount(); ++i)
    if (ExprHasAggregate(expression->Item(i)))
      RaiseInvalid(expression, "nested aggregate functions not allowed");
  const TKVNExprToken* parent = expression->Parent();
  const bool whole =
      parent != nullptr && parent->Kind == kKindSelectColumn && parent->Item(0) == expression;
  if (!whole) {
    ResolveSelectReference(query, expression, false, true, false);
    return;
  }
  std::vector<std::uint8_t> parts;
  if (expression->Code == kFuncAvg) parts = {kFuncSum, kFuncCount};
  if (expression->Code == kFuncStdDev) parts = {kFuncSum, kFuncSumOfSquares, kFuncCount};
  if (expression->Code == kFuncRunSum) parts = {kFuncSum};
  for (std::uint8_t code : parts) {
    TKVNExprToken* part = CopyTree(expression);
    // Only the argument: parts appended before must not be copied along.
    for (std::int32_t i = part->ItemCount() - 1; i >= 1; --i) {
      TKVNExprToken* extra = part->Item(i);
      part->DeleteItem(i);
      FreeTree(extra);
    }
    part->Code = code;
    expression->AddItem(part);
    ResolveSelectReference(query, part, false, true, false);
  }
}

void TKVNExprValidater::ResolveSelectReference(TKVNExprToken* query, TKVNExprToken* expression,
                                               bool keep, bool allow_lob, bool by_name) {
  // keep: an ORDER BY over a set operation, offered to an operand. It sorts the merged result by
  // the result's columns, which the outermost query resolves; a column added to the operand for
  // it would never be filled, and rewriting it here would hide it from the outermost query.
  if (keep) return;
  TKVNExprToken* list = query->Item(kQuerySelectList);
  TKVNExprToken* match = nullptr;
  if (by_name && expression->Kind == kKindColumnRef && expression->SchemaName.empty()) {
    for (std::int32_t i = 0; i < list->ItemCount() && match == nullptr; ++i)
      if (EqualsIgnoreCase(list->Item(i)->CorrelationName, expression->Name)) match = list->Item(i);
  }
  if (match == nullptr) {
    if (by_name) ValidateNode(expression);
    for (std::int32_t i = 0; i < list->ItemCount() && match == nullptr; ++i)
      if (SelectExprEqual(expression, list->Item(i)->Item(0))) match = list->Item(i);
  }
  if (match != nullptr) {
    MakeSelectReference(expression, match, allow_lob);
    return;
  }
  MakeSelectReference(expression, AddHiddenSelectColumn(query, expression), allow_lob);
}

TKVNExprToken* TKVNExprValidater::SelectColumnAtPosition(TKVNExprToken* query,
                                                         const TKVNExprToken* expression) {
  // ORDER BY n names the n-th result column (counted from 1, hidden columns aside); any other
  // integer stays an ordinary constant.
  if (expression == nullptr || expression->Kind != kKindConstant ||
      expression->DataType != kTypeInteger || expression->Text.empty() ||
      expression->Text.size() > 9 ||
      expression->Text.find_first_not_of("0123456789") != std::string::npos)
    return nullptr;
  std::int32_t position = std::stoi(expression->Text);
  TKVNExprToken* list = query->Item(kQuerySelectList);
  for (std::int32_t i = 0; i < list->ItemCount(); ++i) {
    TKVNExprToken* column = list->Item(i);
    if (!IsHiddenColumn(column) && --position == 0) return column;
  }
  return nullptr;
}

TKVNExprToken* TKVNExprValidater::AddHiddenSelectColumn(TKVNExprToken* query,
                                                        const TKVNExprToken* expression) {
  TKVNExprToken* list = query->Item(kQuerySelectList);
  auto* column = new TKVNExprToken();
  column->Kind = kKindSelectColumn;
  column->FurtherByte3 = 1;
  column->Ordinal = list->ItemCount();
  CopyPosition(*column, *expression);
  list->AddItem(column);
  TKVNExprToken* copy = CopyTree(expression);
  column->AddItem(copy);
  ValidateNode(copy);
  copy = column->Item(0);
  NameSelectColumn(column);
  CopyTypeAttributes(*column, *copy);
  return column;
}

void TKVNExprValidater::MakeSelectReference(TKVNExprToken* node, TKVNExprToken* column,
                                            bool allow_lob) {
  node->Kind = kKindOrderItem;
  node->Code = 0;
  node->Text.clear();
  node->SchemaName.clear();
  node->Bound = column;
  CopyTypeAttributes(*node, *column);
  // The node keeps its place in the tree; what it held goes, through one holder.
  TKVNExprToken* held = new TKVNExprToken();
  held->SetLeft(node->Left());
  held->SetRight(node->Right());
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) held->AddItem(node->Item(i));
  node->SetLeft(nullptr);
  node->SetRight(nullptr);
  node->SetItemCount(0);
  FreeTree(held);
  if (!allow_lob) CheckType(node, kSetComparable);
}

bool TKVNExprValidater::SelectExprEqual(const TKVNExprToken* a, const TKVNExprToken* b) {
  if (a == nullptr || b == nullptr || a->Kind != b->Kind || a->Code != b->Code) return false;
  switch (a->Kind) {
    case kKindArrayReference:
    case kKindSubscriptedTarget:
    case kKindParameterReference:
    case kKindOrderItem:
    case kKindTargetVariable:
      return a->Bound == b->Bound;
    case kKindBinary:
      return SelectExprEqual(a->Left(), b->Left()) && SelectExprEqual(a->Right(), b->Right());
    case kKindColumnRef:
    case kKindCatalogColumnRef:
      return a->Bound == b->Bound && EqualsIgnoreCase(a->Name, b->Name);
    case kKindConstant:
      return EqualsIgnoreCase(a->Text, b->Text);
    case kKindPredicate:
    case kKindFunctionCall:
    case kKindRowValue:
      if (a->ItemCount() != b->ItemCount()) return false;
      for (std::int32_t i = 0; i < a->ItemCount(); ++i)
        if (a->Item(i) != nullptr && !SelectExprEqual(a->Item(i), b->Item(i))) return false;
      return a->Code != kFuncUserDefined || a->Kind != kKindFunctionCall ||
             EqualsIgnoreCase(a->Name, b->Name);
    case kKindUnary:
      return SelectExprEqual(a->Left(), b->Left());
    default:
      return true;
  }
}

bool TKVNExprValidater::JoinsTwoTables(const TKVNExprToken* condition) {
  if (condition == nullptr) return false;
  if (condition->Kind == kKindUnary && condition->Code == kOpNot)
    return JoinsTwoTables(condition->Left());
  if (IsAndOrCondition(condition))
    return JoinsTwoTables(condition->Left()) || JoinsTwoTables(condition->Right());
  if (!IsComparisonCondition(condition)) return false;
  if (!ExprHasColumnRef(condition->Left()) || !ExprHasColumnRef(condition->Right())) return false;
  std::vector<const TKVNExprToken*> left;
  std::vector<const TKVNExprToken*> right;
  CollectBoundEntries(condition->Left(), left);
  CollectBoundEntries(condition->Right(), right);
  for (const TKVNExprToken* a : left)
    for (const TKVNExprToken* b : right)
      if (a != b && a->Parent() != nullptr && a->Parent() == b->Parent()) return true;
  return false;
}

bool TKVNExprValidater::PlaceCondition(TKVNExprToken* query, TKVNExprToken* condition,
                                       const TKVNExprToken* join) {
  TKVNExprToken* from = query->Item(kQueryFrom);
  TKVNExprToken* owner = nullptr;
  for (const TKVNExprToken* column = NextColumnRef(condition, nullptr);
       column != nullptr && owner == nullptr; column = NextColumnRef(condition, column))
    owner = const_cast<TKVNExprToken*>(EntryOfQuery(column, query));
  if (owner == nullptr) owner = from->Item(0);
  if (owner == nullptr) return false;
  TKVNExprToken* destination = nullptr;
  if (IsJoinTargetInChain(query, kJoinLeftOuter, owner)) {
    if (join == nullptr) return false;
    if (join->Code == kJoinInner) {
      destination = query->Item(kQueryWhere);
      if (destination == nullptr) {
        destination = new TKVNExprToken();
        destination->Kind = kKindContainer;
        query->SetItem(kQueryWhere, destination);
      }
    } else {
      destination = owner->Item(kFromConditions);
    }
  } else {
    if (join != nullptr && join->Code != kJoinInner) return false;
    destination = owner->Item(kFromConditions);
  }
  if (destination == nullptr) return false;
  destination->AddItem(condition);
  return true;
}

bool TKVNExprValidater::PlaceWhereCondition(TKVNExprToken* query, TKVNExprToken* condition,
                                            bool plain) {
  if (!ExprHasColumnRef(condition) && (plain || !ExprHasMarkedQuery(condition)))
    return PlaceCondition(query, condition, nullptr);
  if (IsAndOrCondition(condition)) {
    // Both tests look through AND and OR into every operand, so an AND that passes them
    // hands that on instead of having each operand walked again.
    plain = plain || (!JoinsTwoTables(condition) && !ExprHasMarkedQuery(condition));
    if (plain && !ExprMixesTables(condition)) return PlaceCondition(query, condition, nullptr);
    if (condition->Code == kOpOr) return false;
    const bool left_placed = PlaceWhereCondition(query, condition->Left(), plain);
    const bool right_placed = PlaceWhereCondition(query, condition->Right(), plain);
    return AfterSplit(condition, left_placed, right_placed);
  }
  if (IsComparisonCondition(condition)) {
    if (ExprHasColumnRef(condition->Right()) && !ExprHasColumnRef(condition->Left()))
      ReverseComparison(*condition);
    if (plain) return PlaceCondition(query, condition, nullptr);
    if (JoinsTwoTables(condition)) return false;
    if (ExprHasMarkedQuery(condition)) {
      // A correlated sub-query tests the entry its outer references name; one that names no
      // column outside goes to the first entry. Testing several, it waits for their
      // combination.
      std::vector<const TKVNExprToken*> entries;
      CollectEntriesBelow(condition, query, entries);
      const TKVNExprToken* first = query->Item(kQueryFrom)->Item(0);
      if (entries.size() > 1 ||
          (entries.size() == 1 && !ExprHasColumnRef(condition) && entries.front() != first))
        return false;
    }
    return PlaceCondition(query, condition, nullptr);
  }
  if (condition->Kind == kKindPredicate || condition->Kind == kKindFunctionCall ||
      condition->Kind == kKindRowValue) {
    if ((!plain && ExprHasMarkedQuery(condition)) || ExprMixesTables(condition)) return false;
    return PlaceCondition(query, condition, nullptr);
  }
  return false;
}

bool TKVNExprValidater::PlaceJoinCondition(TKVNExprToken* query, TKVNExprToken* entry,
                                           bool inside_or, TKVNExprToken* condition,
                                           const TKVNExprToken* join) {
  if (IsAndOrCondition(condition)) {
    const bool mixes = ExprMixesTables(condition);
    if (condition->Code == kOpOr && mixes) return false;
    if (!inside_or && !mixes && !ExprHasMarkedQuery(condition) &&
        !JoinsTwoTables(condition->Left()) && !JoinsTwoTables(condition->Right()))
      return PlaceCondition(query, condition, join);
    const bool or_below = inside_or || condition->Code == kOpOr;
    const bool left_placed = PlaceJoinCondition(query, entry, or_below, condition->Left(), join);
    const bool right_placed = PlaceJoinCondition(query, entry, or_below, condition->Right(), join);
    return AfterSplit(condition, left_placed, right_placed);
  }
  if (IsComparisonCondition(condition)) {
    if (!ColumnSideLeft(condition)) return false;
    if (inside_or || ExprMixesTables(condition) || ExprHasMarkedQuery(condition)) return false;
    return PlaceCondition(query, condition, join);
  }
  if (condition->Kind == kKindPredicate || condition->Kind == kKindRowValue) {
    if (inside_or || ExprMixesTables(condition) || ExprHasMarkedQuery(condition)) return false;
    return PlaceCondition(query, condition, join);
  }
  return false;
}

}  // namespace kvn
