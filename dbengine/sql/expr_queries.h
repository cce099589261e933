// Questions that the validator, optimiser and query engine ask of a tree: what an expression
// contains, which tables a condition refers to, what a query's FROM list and join lists hold.
// None of them changes the tree. Unless a function says otherwise, a search descends through
// binary operands, the items of predicates, function calls and row values, and the operand of
// unary nodes, and skips nil items; it does not enter queries.
#ifndef DBENGINE_SQL_EXPR_QUERIES_H
#define DBENGINE_SQL_EXPR_QUERIES_H

#include <cstdint>
#include <functional>

#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

using TKVNExprNodeTest = std::function<bool(const TKVNExprToken& node)>;

// Whether the node or some node below it, in the descent above, passes the test.
bool AnyExprNode(const TKVNExprToken* node, const TKVNExprNodeTest& test);

bool ExprHasColumnRef(const TKVNExprToken* node);
// A column reference or a correlated sub-query: a value that changes from row to row.
bool ExprDependsOnRow(const TKVNExprToken* node);
// A column reference, or a row value of column references only (an empty one counts).
bool IsColumnRefOrColumnRow(const TKVNExprToken* node);
// A query of more than one column (the first query of a set operation counts).
bool IsQueryRowOperand(const TKVNExprToken& node);
// A row value, or a query of more than one column: the operands that compare and assign member
// by member. Asked of both operands of every comparison, so the kinds are tested in line.
inline bool IsRowOperand(const TKVNExprToken* node) {
  return node != nullptr &&
         (node->Kind == kKindRowValue || (node->Kind == kKindQuery && IsQueryRowOperand(*node)));
}
// A row operand's members: the items of a row value, a query's visible select expressions. A
// member is nil where the tree holds none.
std::int32_t RowOperandWidth(const TKVNExprToken& node);
TKVNExprToken* RowOperandMember(const TKVNExprToken& node, std::int32_t i);
bool ExprHasUserFunction(const TKVNExprToken* node);
bool ExprHasAggregate(const TKVNExprToken* node);
bool ExprHasQuery(const TKVNExprToken* node);
// A column equal, whole, to a value that reads no column and runs no query: the same value
// whichever row or context works it out.
bool IsConstantEquality(const TKVNExprToken* node);
bool ExprHasMarkedQuery(const TKVNExprToken* node);  // a query of code 121
bool ExprHasSelectColumnRef(const TKVNExprToken* node);
// A "?" bound to an IN or INOUT parameter declaration. Inside a query it also searches the
// derived tables, the FROM entries' condition lists, WHERE and HAVING (not the joins).
bool ExprHasInputParameterRef(const TKVNExprToken* node);
// A column reference not bound to the first FROM entry of its enclosing query.
bool HasOtherTableColumnRef(const TKVNExprToken* node);
// Columns of two FROM entries of one query meet in one operation other than a comparison.
bool ExprMixesTables(const TKVNExprToken* node);
// The first column reference (after nil) or the first one standing after the given one in
// the text; nil when none. Repeated calls from nil run through them in text order.
const TKVNExprToken* NextColumnRef(const TKVNExprToken* tree, const TKVNExprToken* after);
// Whether a condition (through AND, OR, comparisons, predicates, functions, row values and
// NOT) has a column bound to the FROM entry.
bool ConditionReferencesTable(const TKVNExprToken* condition, const TKVNExprToken* entry);
// Whether some item of a list does.
bool ConditionsReferenceTable(const TKVNExprToken* list, const TKVNExprToken* entry);

bool QueryHasSeveralTables(const TKVNExprToken* query);
// A WHERE clause, or a FROM entry with a non-empty condition list.
bool QueryHasConditions(const TKVNExprToken* query);
bool QueryHasNoJoinOptimize(const TKVNExprToken* query);
bool QueryHasJoinOptimizeCosts(const TKVNExprToken* query);
// Ordinal of every FROM entry = its place; with with_joins also every join's in its list.
void NumberFromEntries(TKVNExprToken* query, bool with_joins);

// The FROM entry whose join list holds a join of the code targeting the entry; nil if none.
TKVNExprToken* FindJoiningEntry(const TKVNExprToken* query, std::uint8_t code,
                                const TKVNExprToken* entry);
bool IsInnerJoinTarget(const TKVNExprToken* query, const TKVNExprToken* entry);
// Walking back from the entry along INNER joins, some entry on the way is the target of a
// join of the code.
bool IsJoinTargetInChain(const TKVNExprToken* query, std::uint8_t code, const TKVNExprToken* entry);
// Some join other than the given one targets the entry.
bool OtherJoinReferencesTable(const TKVNExprToken* query, const TKVNExprToken* join,
                              const TKVNExprToken* entry);

// Optimisation levels of two conditions joined by AND: equal levels stay, others give 1.
std::int32_t CombineOptimizeLevels(std::int32_t a, std::int32_t b);
// By OR: equal levels stay; else 1 when a side at level 2 has its flag (a text search), else 0.
std::int32_t CombineOptimizeLevelsEx(std::int32_t a, bool flag_a, std::int32_t b, bool flag_b);

}  // namespace kvn

#endif  // DBENGINE_SQL_EXPR_QUERIES_H
