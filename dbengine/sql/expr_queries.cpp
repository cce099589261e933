// Structural queries over expression trees and over a query's FROM list and join lists. Each
// search goes one way through the tree (Left, Right, then the items in order) and stops at
// the first hit, so the text-order iteration of column references is stable.
#include "dbengine/sql/expr_queries.h"

#include <span>
#include <vector>

#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {
namespace {

// Whether one of the children that searches descend into passes the test.
template <typename Test>
bool AnyOperand(const TKVNExprToken& node, Test&& test) {
  // Kinds not named here count as leaves. A query is one of them: a search tests the query node
  // itself but never sees what lies inside it.
  switch (node.Kind) {
    case kKindBinary:
      return (node.Left() != nullptr && test(node.Left())) ||
             (node.Right() != nullptr && test(node.Right()));
    case kKindUnary:
      return node.Left() != nullptr && test(node.Left());
    case kKindPredicate:
    case kKindFunctionCall:
    case kKindRowValue:
      for (std::int32_t i = 0; i < node.ItemCount(); ++i)
        if (node.Item(i) != nullptr && test(node.Item(i))) return true;
      return false;
    default:
      return false;
  }
}

// Tests a node before its operands, so a hit on the node spares the walk below it. The test is
// handed down by reference, which lets a caller's lambda record its hit in a captured variable, as
// NextColumnRef does.
template <typename Test>
bool AnyNode(const TKVNExprToken* node, Test&& test) {
  if (node == nullptr) return false;
  if (test(*node)) return true;
  return AnyOperand(*node, [&](const TKVNExprToken* child) { return AnyNode(child, test); });
}

bool IsColumnRef(const TKVNExprToken& node) { return node.Kind == kKindColumnRef; }

using ColumnRefs = std::span<const TKVNExprToken* const>;

// A column of each list bound to two different FROM entries of the same query.
bool BoundToDifferentEntries(ColumnRefs first, ColumnRefs second) {
  // Compares each reference of the first list with each of the second, by identity of the FROM
  // entry. References without a binding are skipped. Two references to one entry do not count, nor
  // does a pair whose entries belong to different queries, such as an outer column beside an inner
  // one.
  for (const TKVNExprToken* a : first) {
    if (a->Bound == nullptr) continue;
    const TKVNExprToken* query = EnclosingQuery(a->Bound);
    if (query == nullptr) continue;
    for (const TKVNExprToken* b : second)
      if (b->Bound != nullptr && b->Bound != a->Bound && EnclosingQuery(b->Bound) == query)
        return true;
  }
  return false;
}

// Appends the column references of the tree to refs, in the order a search meets them, and
// tells whether one of its levels mixes tables. Each level compares the references its
// operands appended, so the tree is walked once however deep its levels nest.
bool CollectMixing(const TKVNExprToken* node, std::vector<const TKVNExprToken*>& refs) {
  if (node == nullptr) return false;
  if (IsColumnRef(*node)) refs.push_back(node);
  // Everything before start was appended by operands further left in the tree and belongs to
  // levels above, so this node must leave it out of its own comparison.
  const std::size_t start = refs.size();
  switch (node->Kind) {
    case kKindBinary: {
      if (CollectMixing(node->Left(), refs)) return true;
      const std::size_t middle = refs.size();
      if (CollectMixing(node->Right(), refs)) return true;
      // The span is taken only after both walks, because push_back may move the vector's storage;
      // until then the borders are kept as indexes. For t1.a + t2.b with start 0, middle is 1, so
      // [t1.a] is held against [t2.b] and the result is true. A comparison passes at its own
      // level, but its references stay in refs and count for the operators above it.
      const ColumnRefs all(refs);
      return !IsComparisonCode(node->Code) &&
             BoundToDifferentEntries(all.subspan(start, middle - start), all.subspan(middle));
    }
    case kKindUnary:
      return CollectMixing(node->Left(), refs);
    case kKindPredicate:
    case kKindFunctionCall:
    case kKindRowValue: {
      // The first item's references are held against those of all later items together; later
      // items are not compared with one another. With no items middle stays at start, both halves
      // are empty and the answer is false.
      std::size_t middle = start;
      for (std::int32_t i = 0; i < node->ItemCount(); ++i) {
        if (CollectMixing(node->Item(i), refs)) return true;
        if (i == 0) middle = refs.size();
      }
      const ColumnRefs all(refs);
      return BoundToDifferentEntries(all.subspan(start, middle - start), all.subspan(middle));
    }
    default:
      return false;
  }
}

// Matches the entry token itself, not a table name, so two FROM entries over the same table are
// kept apart.
bool HasColumnBoundTo(const TKVNExprToken* node, const TKVNExprToken* entry) {
  return AnyNode(node, [&](const TKVNExprToken& n) { return IsColumnRef(n) && n.Bound == entry; });
}

// Declared ahead because the two functions call each other: an expression may hold a query, whose
// clauses hold expressions again.
bool QueryHasInputParameterRef(const TKVNExprToken& query);

bool HasInputParameterRef(const TKVNExprToken* node) {
  if (node == nullptr) return false;
  if (node->Kind == kKindDynamicParameter && node->Bound != nullptr &&
      (node->Bound->Code == kParamIn || node->Bound->Code == kParamInOut))
    return true;
  // Queries have to be entered here, before AnyOperand, which treats them as leaves and would
  // report no hit.
  if (node->Kind == kKindQuery) return QueryHasInputParameterRef(*node);
  return AnyOperand(*node, HasInputParameterRef);
}

bool QueryHasInputParameterRef(const TKVNExprToken& query) {
  if (const TKVNExprToken* from = query.Item(kQueryFrom)) {
    for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
      const TKVNExprToken* entry = from->Item(i);
      if (entry == nullptr) continue;
      // A derived table's query goes back through HasInputParameterRef, so derived tables nested
      // to any depth are searched too.
      if (entry->Code == kFromDerivedTable && HasInputParameterRef(entry->Item(kFromDerivedQuery)))
        return true;
      if (const TKVNExprToken* conditions = entry->Item(kFromConditions))
        for (std::int32_t j = 0; j < conditions->ItemCount(); ++j)
          if (HasInputParameterRef(conditions->Item(j))) return true;
    }
  }
  // WHERE is a wrapper with its condition in item 0, whereas HAVING is passed on as it stands.
  // Either may be missing, since a null tree gives false.
  if (const TKVNExprToken* where = query.Item(kQueryWhere))
    if (HasInputParameterRef(where->Item(0))) return true;
  return HasInputParameterRef(query.Item(kQueryHaving));
}

// Markers are containers standing from kQueryFirstMarker onwards, behind the query's fixed parts.
// A query with no items that far runs no round and has no marker.
bool HasMarker(const TKVNExprToken* query, std::uint8_t code) {
  if (query == nullptr) return false;
  for (std::int32_t i = kQueryFirstMarker; i < query->ItemCount(); ++i) {
    const TKVNExprToken* item = query->Item(i);
    if (item != nullptr && item->Kind == kKindContainer && item->Code == code) return true;
  }
  return false;
}

// Strict order by line, then column: 3:10 stands after 3:4 and after 2:50, but not after 3:10.
// NextColumnRef relies on this strictness to move past the reference it was given.
bool StandsAfter(const TKVNExprToken& node, const TKVNExprToken& after) {
  return node.Line > after.Line || (node.Line == after.Line && node.Column > after.Column);
}

// Calls visit on every join of every FROM entry with the entry holding it; stops when visit
// returns true and returns what it returned last.
template <typename Visit>
bool AnyJoin(const TKVNExprToken* query, Visit&& visit) {
  // A missing query, FROM list, entry, join list or join is passed over, so visit always gets a
  // real entry and join.
  const TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
  if (from == nullptr) return false;
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    TKVNExprToken* entry = from->Item(i);
    const TKVNExprToken* joins = entry != nullptr ? entry->Item(kFromJoins) : nullptr;
    if (joins == nullptr) continue;
    for (std::int32_t j = 0; j < joins->ItemCount(); ++j)
      if (joins->Item(j) != nullptr && visit(entry, *joins->Item(j))) return true;
  }
  return false;
}

}  // namespace

// The test must hold a callable: an empty std::function throws std::bad_function_call at the first
// node. A null tree returns false without calling it.
bool AnyExprNode(const TKVNExprToken* node, const TKVNExprNodeTest& test) {
  return AnyNode(node, test);
}

bool ExprHasColumnRef(const TKVNExprToken* node) { return AnyNode(node, IsColumnRef); }

// Columns inside a sub-query are not seen, as the search does not enter it. Its kQueryMarked code
// alone makes it count, so that code must be set before this is asked.
bool ExprDependsOnRow(const TKVNExprToken* node) {
  return AnyNode(node, [](const TKVNExprToken& n) {
    return IsColumnRef(n) || (n.Kind == kKindQuery && n.Code == kQueryMarked);
  });
}

bool IsColumnRefOrColumnRow(const TKVNExprToken* node) {
  if (node == nullptr) return false;
  if (node->Kind == kKindColumnRef) return true;
  if (node->Kind != kKindRowValue) return false;
  // A single null item, or an item that is itself a row value, makes the answer false.
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    if (node->Item(i) == nullptr || node->Item(i)->Kind != kKindColumnRef) return false;
  return true;
}

bool IsQueryRowOperand(const TKVNExprToken& node) { return RowOperandWidth(node) > 1; }

std::int32_t RowOperandWidth(const TKVNExprToken& node) {
  if (node.Kind != kKindQuery) return node.ItemCount();
  // The columns the validator appends (aggregate parts, ORDER BY and GROUP BY expressions)
  // come after the visible ones and are no members.
  const TKVNExprToken* list = node.Item(kQuerySelectList);
  // A null item still counts, so that width and list positions agree. For SELECT a, b ORDER BY c,
  // with c appended and its FurtherByte3 set, the list holds three columns and the width is 2.
  // Without a select list it is 0.
  std::int32_t width = 0;
  for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i)
    if (list->Item(i) == nullptr || list->Item(i)->FurtherByte3 == 0) ++width;
  return width;
}

// Expects i from 0 to below RowOperandWidth(node). That bound also guarantees that a query has a
// select list, which is dereferenced here. As appended columns come last, a member's number is its
// place in the list.
TKVNExprToken* RowOperandMember(const TKVNExprToken& node, std::int32_t i) {
  if (node.Kind != kKindQuery) return node.Item(i);
  TKVNExprToken* column = node.Item(kQuerySelectList)->Item(i);
  if (column == nullptr || column->Kind != kKindSelectColumn) return column;
  TKVNExprToken* expression = column->Item(0);
  // A select column without an expression stands for itself, so the result is null only where the
  // list item is null.
  return expression != nullptr ? expression : column;
}

bool ExprHasUserFunction(const TKVNExprToken* node) {
  return AnyNode(node, [](const TKVNExprToken& n) {
    return n.Kind == kKindFunctionCall && n.Code == kFuncUserDefined;
  });
}

// The kind is tested before the code because codes are read per kind: operators, queries and FROM
// entries use the same field. An aggregate inside a sub-query is not found.
bool ExprHasAggregate(const TKVNExprToken* node) {
  return AnyNode(node, [](const TKVNExprToken& n) {
    return n.Kind == kKindFunctionCall && IsAggregateCode(n.Code);
  });
}

bool ExprHasQuery(const TKVNExprToken* node) {
  return AnyNode(node, [](const TKVNExprToken& n) { return n.Kind == kKindQuery; });
}

// Only the column = value form qualifies: a = 5 does, while 5 = a and a = b + 1 do not. A nonzero
// PartialLength rules the node out. The right side may be a larger expression, as long as it holds
// no column reference and no query.
bool IsConstantEquality(const TKVNExprToken* node) {
  return node != nullptr && node->Kind == kKindBinary && node->Code == kOpEqual &&
         node->PartialLength == 0 && node->Left() != nullptr &&
         node->Left()->Kind == kKindColumnRef && node->Right() != nullptr &&
         !ExprHasColumnRef(node->Right()) && !ExprHasQuery(node->Right());
}

bool ExprHasMarkedQuery(const TKVNExprToken* node) {
  return AnyNode(
      node, [](const TKVNExprToken& n) { return n.Kind == kKindQuery && n.Code == kQueryMarked; });
}

bool ExprHasSelectColumnRef(const TKVNExprToken* node) {
  return AnyNode(node, [](const TKVNExprToken& n) { return n.Kind == kKindOrderItem; });
}

bool ExprHasInputParameterRef(const TKVNExprToken* node) { return HasInputParameterRef(node); }

bool HasOtherTableColumnRef(const TKVNExprToken* node) {
  return AnyNode(node, [](const TKVNExprToken& n) {
    if (!IsColumnRef(n)) return false;
    const TKVNExprToken* query = EnclosingQuery(&n);
    const TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
    const TKVNExprToken* first = from != nullptr ? from->Item(0) : nullptr;
    // A correlated column, bound to an entry of an outer query, counts as another table's. If no
    // enclosing query or FROM entry is found, first is null and every bound reference counts.
    return n.Bound != first;
  });
}

bool ExprMixesTables(const TKVNExprToken* node) {
  // Room for the references of a usual condition at once, instead of growing step by step.
  constexpr std::size_t kUsualReferences = 16;
  std::vector<const TKVNExprToken*> refs;
  refs.reserve(kUsualReferences);
  return CollectMixing(node, refs);
}

// Each call searches again from the root and uses only the position of after. For a + b * a,
// repeated calls give the first a, then b, then the second a, then null.
const TKVNExprToken* NextColumnRef(const TKVNExprToken* tree, const TKVNExprToken* after) {
  const TKVNExprToken* found = nullptr;
  AnyNode(tree, [&](const TKVNExprToken& n) {
    if (!IsColumnRef(n) || (after != nullptr && !StandsAfter(n, *after))) return false;
    found = &n;
    return true;
  });
  return found;
}

// AND, OR and unary nodes lead to further conditions; below a comparison or an item, a column at
// any depth counts. For t1.a = 1 OR NOT (t2.b < 3) and the entry of t2, the left side fails, then
// the unary node leads to the second comparison, which matches. A bare column or an arithmetic
// operator in the place of a condition gives false.
bool ConditionReferencesTable(const TKVNExprToken* condition, const TKVNExprToken* entry) {
  if (condition == nullptr) return false;
  switch (condition->Kind) {
    case kKindBinary:
      if (condition->Code == kOpAnd || condition->Code == kOpOr)
        return ConditionReferencesTable(condition->Left(), entry) ||
               ConditionReferencesTable(condition->Right(), entry);
      if (IsComparisonCode(condition->Code))
        return HasColumnBoundTo(condition->Left(), entry) ||
               HasColumnBoundTo(condition->Right(), entry);
      return false;
    case kKindPredicate:
    case kKindFunctionCall:
    case kKindRowValue:
      for (std::int32_t i = 0; i < condition->ItemCount(); ++i)
        if (HasColumnBoundTo(condition->Item(i), entry)) return true;
      return false;
    case kKindUnary:
      return ConditionReferencesTable(condition->Left(), entry);
    default:
      return false;
  }
}

bool ConditionsReferenceTable(const TKVNExprToken* list, const TKVNExprToken* entry) {
  if (list == nullptr) return false;
  for (std::int32_t i = 0; i < list->ItemCount(); ++i)
    if (ConditionReferencesTable(list->Item(i), entry)) return true;
  return false;
}

bool QueryHasSeveralTables(const TKVNExprToken* query) {
  const TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
  return from != nullptr && from->ItemCount() > 1;
}

bool QueryHasConditions(const TKVNExprToken* query) {
  if (query == nullptr) return false;
  // A WHERE node counts by its presence, without a look at its condition, whereas a condition list
  // must hold at least one item.
  if (query->Item(kQueryWhere) != nullptr) return true;
  const TKVNExprToken* from = query->Item(kQueryFrom);
  if (from == nullptr) return false;
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    const TKVNExprToken* entry = from->Item(i);
    const TKVNExprToken* conditions = entry != nullptr ? entry->Item(kFromConditions) : nullptr;
    if (conditions != nullptr && conditions->ItemCount() > 0) return true;
  }
  return false;
}

bool QueryHasNoJoinOptimize(const TKVNExprToken* query) {
  return HasMarker(query, kMarkerNoJoinOptimize);
}

bool QueryHasJoinOptimizeCosts(const TKVNExprToken* query) {
  return HasMarker(query, kMarkerJoinOptimizeCosts);
}

// Numbers start at 0 and null slots use one up: entries in slots 0 and 2 around a null get 0 and
// 2. The numbers do not follow later changes to the lists, so a reordering calls for a new run.
// Without with_joins the joins keep their old ordinals.
void NumberFromEntries(TKVNExprToken* query, bool with_joins) {
  TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
  if (from == nullptr) return;
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    TKVNExprToken* entry = from->Item(i);
    if (entry == nullptr) continue;
    entry->Ordinal = i;
    TKVNExprToken* joins = with_joins ? entry->Item(kFromJoins) : nullptr;
    if (joins == nullptr) continue;
    for (std::int32_t j = 0; j < joins->ItemCount(); ++j)
      if (joins->Item(j) != nullptr) joins->Item(j)->Ordinal = j;
  }
}

// Returns the entry that holds the join, not the one it targets. If several match, the first in
// FROM order wins.
TKVNExprToken* FindJoiningEntry(const TKVNExprToken* query, std::uint8_t code,
                                const TKVNExprToken* entry) {
  TKVNExprToken* found = nullptr;
  AnyJoin(query, [&](TKVNExprToken* holder, const TKVNExprToken& join) {
    if (join.Code != code || join.Target != entry) return false;
    found = holder;
    return true;
  });
  return found;
}

bool IsInnerJoinTarget(const TKVNExprToken* query, const TKVNExprToken* entry) {
  return FindJoiningEntry(query, kJoinInner, entry) != nullptr;
}

bool IsJoinTargetInChain(const TKVNExprToken* query, std::uint8_t code,
                         const TKVNExprToken* entry) {
  const TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
  // A chain visits each entry once at most; more steps mean the join lists form a cycle.
  std::int32_t steps = from != nullptr ? from->ItemCount() : 0;
  // If A holds an inner join to B, and another entry holds a join of the asked code to A, asking
  // for B fails in the first round, steps back to A and succeeds. With three entries the count
  // admits four rounds (3, 2, 1, 0), enough for the longest chain without a cycle.
  for (const TKVNExprToken* current = entry; current != nullptr && steps-- >= 0;
       current = FindJoiningEntry(query, kJoinInner, current)) {
    if (FindJoiningEntry(query, code, current) != nullptr) return true;
  }
  return false;
}

bool OtherJoinReferencesTable(const TKVNExprToken* query, const TKVNExprToken* join,
                              const TKVNExprToken* entry) {
  // The given join is recognised by address, so a second join with the same contents counts as
  // another. The join's code plays no part.
  return AnyJoin(query, [&](const TKVNExprToken*, const TKVNExprToken& other) {
    return &other != join && other.Target == entry;
  });
}

std::int32_t CombineOptimizeLevels(std::int32_t a, std::int32_t b) { return a == b ? a : 1; }

std::int32_t CombineOptimizeLevelsEx(std::int32_t a, bool flag_a, std::int32_t b, bool flag_b) {
  if (a == b) return a;
  // The flag matters only at level 2 and only when the levels differ. Levels 2 with its flag and 0
  // give 1; levels 2 without it and 1 give 0; two sides at 2 stay 2 whatever their flags.
  return (a == 2 && flag_a) || (b == 2 && flag_b) ? 1 : 0;
}

}  // namespace kvn
