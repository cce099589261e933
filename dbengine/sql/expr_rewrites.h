// Rewrites of conditions and of a query's joins that keep what the tree means: comparisons
// turned around, NOT pushed down to the comparisons and predicates, two subtrees exchanged,
// and join chains re-rooted so that a given FROM entry leads them (a RIGHT OUTER join then
// reads as a LEFT OUTER join from the other side).
#ifndef DBENGINE_SQL_EXPR_REWRITES_H
#define DBENGINE_SQL_EXPR_REWRITES_H

#include <cstdint>

namespace kvn {

class TKVNExprToken;

// ">=" and "<=", ">" and "<" swap, for operands about to be exchanged; other codes stay.
void MirrorComparison(TKVNExprToken& node);
// MirrorComparison, then Left and Right exchanged.
void ReverseComparison(TKVNExprToken& node);
// Every comparison of a condition reversed, through binary and unary nodes.
void ReverseComparisons(TKVNExprToken* condition);
// AND and OR, "=" and "<>", ">=" and "<", ">" and "<=" swap; other codes stay.
void NegateOperator(TKVNExprToken& node);
// Each predicate code and its NOT form swap.
void NegatePredicate(TKVNExprToken& node);
// The condition that replaces node once every NOT is pushed down into the comparisons and
// predicates (negated when negate is set); NOT nodes that are no longer needed are freed. A
// condition that cannot be negated in place (a Boolean column, function or constant) keeps or
// gets an explicit NOT. Callers pass negate = false and store the returned root.
TKVNExprToken* PushNotDown(TKVNExprToken* node, bool negate);
// a takes b's place under b's parent and b takes a's place, each as Left when it was its
// parent's Left, else as Right.
void ExchangeSubtrees(TKVNExprToken* a, TKVNExprToken* b);

// Makes entry the root of the chain that joins it with a join of the code (or a comma join):
// the chain is reversed back to its root, the join moves to entry's join list with its
// comparisons reversed (RIGHT OUTER becomes LEFT OUTER), and the FROM list follows.
void RerootJoin(TKVNExprToken* query, std::uint8_t code, TKVNExprToken* entry, bool keep_ordinal);
// Where a join moved to entry's join list goes: after the last join whose target its
// conditions refer to; else an INNER join before the first outer join; else first.
std::int32_t JoinInsertPosition(const TKVNExprToken* entry, const TKVNExprToken* join);
// With insert, moved leaves its place in the FROM list and is inserted at before's place;
// otherwise the two exchange places. The FROM entries are numbered again.
void MoveFromEntry(TKVNExprToken* query, const TKVNExprToken* before, TKVNExprToken* moved,
                   bool insert);
// False when the join's conditions refer to a FROM entry standing two or more places after
// entry, other than the join's target.
bool JoinConditionsPrecede(const TKVNExprToken* query, const TKVNExprToken* entry,
                           const TKVNExprToken* join);
// JoinConditionsPrecede for every join but comma joins.
bool JoinOrderValid(const TKVNExprToken* query);

}  // namespace kvn

#endif  // DBENGINE_SQL_EXPR_REWRITES_H
