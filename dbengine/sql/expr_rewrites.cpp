// Condition rewrites and join re-rooting. A rewrite keeps the tree's links sound: a node put
// in a new place gets that place's Parent, a freed NOT leaves no reference behind, and FROM
// entries are numbered again whenever their order changes.
#include "dbengine/sql/expr_rewrites.h"

#include <algorithm>
#include <span>

#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {
namespace {

// Whether a NOT over the node can be taken into it: AND and OR pass it on, comparisons and
// predicates have a negated form, and a NOT cancels it.
bool TakesNegation(const TKVNExprToken* node) {
  if (node == nullptr) return false;
  switch (node->Kind) {
    case kKindBinary:
      // IsComparisonCode and the swap pairs in NegateOperator have to agree: a comparison code
      // without a pair there would pass through PushNotDown unnegated, and its NOT would be lost.
      return node->Code == kOpAnd || node->Code == kOpOr || IsComparisonCode(node->Code);
    case kKindPredicate:
      // A range test, so it relies on the order of the predicate codes. A code inside the range
      // that NegatePredicate has no pair for would lose its NOT.
      return node->Code >= kPredBetween && node->Code <= kPredNotLike;
    case kKindUnary:
      return node->Code == kOpNot;
    default:
      return false;
  }
}

// A pair works both ways, so each exchange is listed once.
struct CodePair {
  std::uint8_t first;
  std::uint8_t second;
};

// The node's code replaced by its partner in the pairs; a code in no pair stays.
void SwapCode(TKVNExprToken& node, std::span<const CodePair> pairs) {
  for (const CodePair& pair : pairs) {
    if (node.Code == pair.first) {
      node.Code = pair.second;
      // Without leaving here, the code just stored would match pair.second and be swapped straight
      // back.
      return;
    }
    if (node.Code == pair.second) {
      node.Code = pair.first;
      return;
    }
  }
}

TKVNExprToken* WrapInNot(TKVNExprToken* node) {
  auto* not_node = new TKVNExprToken();
  not_node->Kind = kKindUnary;
  not_node->Code = kOpNot;
  not_node->DataType = kTypeBoolean;
  CopyPosition(*not_node, *node);
  // Node's Parent is read before SetLeft, which makes the new NOT its parent. The link from that
  // parent down to the NOT is left to the caller.
  not_node->SetParent(node->Parent());
  not_node->SetLeft(node);
  return not_node;
}

// The node's place in the list: its Ordinal while that is current, else where it is found.
std::int32_t PlaceInList(const TKVNExprToken* list, const TKVNExprToken* node) {
  if (list == nullptr || node == nullptr) return -1;
  // Ordinal is only a hint: it counts when the node really stands at that place, so a stale number
  // costs a search but gives no wrong place.
  if (list->Item(node->Ordinal) == node) return node->Ordinal;
  return list->IndexOfItem(node);
}

TKVNExprToken* JoinList(TKVNExprToken* entry) {
  TKVNExprToken* joins = entry->Item(kFromJoins);
  if (joins != nullptr) return joins;
  joins = new TKVNExprToken();
  joins->Kind = kKindContainer;
  // SetItem throws for an index past the end, so a short list is first filled up with null items.
  // A list that is long enough keeps its length.
  if (entry->ItemCount() <= kFromJoins) entry->SetItemCount(kFromJoins + 1);
  entry->SetItem(kFromJoins, joins);
  return joins;
}

// depth bounds the walk back along the chain, which could otherwise run round a cycle of
// joins in a damaged tree.
void RerootJoinChain(TKVNExprToken* query, std::uint8_t code, TKVNExprToken* entry,
                     bool keep_ordinal, std::int32_t depth) {
  if (depth < 0) return;
  TKVNExprToken* joining = FindJoiningEntry(query, code, entry);
  if (joining == nullptr) joining = FindJoiningEntry(query, kJoinComma, entry);
  if (joining == nullptr) return;
  // The chain behind joining is turned first, so joining leads it and one link is left to reverse.
  // For A joining B and B joining C, rerooting at C first gives B joining A, then C joining B.
  // Inner steps always choose the join's position by its conditions.
  RerootJoinChain(query, code, joining, false, depth - 1);

  TKVNExprToken* old_joins = JoinList(joining);
  std::int32_t index = -1;
  for (std::int32_t i = 0; i < old_joins->ItemCount() && index < 0; ++i)
    if (old_joins->Item(i) != nullptr && old_joins->Item(i)->Target == entry) index = i;
  if (index < 0) return;
  // Counted before the join is taken out: it tells whether joining has other joins besides the one
  // to entry.
  const bool several = old_joins->ItemCount() > 1;
  TKVNExprToken* join = old_joins->Item(index);
  // DeleteItem only unlinks the join and frees nothing; the node goes on to entry's list below.
  old_joins->DeleteItem(index);

  if (join->Code == kJoinRightOuter) join->Code = kJoinLeftOuter;
  join->Target = joining;
  for (std::int32_t i = 0; i < join->ItemCount(); ++i) ReverseComparisons(join->Item(i));
  TKVNExprToken* new_joins = JoinList(entry);
  // JoinInsertPosition must see the list before the join is in it, and the join with its new
  // Target.
  std::int32_t position = keep_ordinal ? join->Ordinal : JoinInsertPosition(entry, join);
  // The Ordinal kept may lie past the end of entry's list, where InsertItem would throw.
  position = std::clamp(position, 0, new_joins->ItemCount());
  new_joins->InsertItem(position, join);

  MoveFromEntry(query, joining, entry, several);
  if (!several) return;
  // With several joins entry was inserted at joining's place, so the targets of its own joins may
  // stand too far back. Each is put at joining's place in turn: from J, X, E, T with E leading T,
  // the first move gives E, J, X, T and this loop E, T, J, X.
  for (std::int32_t i = 0; i < new_joins->ItemCount(); ++i) {
    TKVNExprToken* target = new_joins->Item(i) != nullptr ? new_joins->Item(i)->Target : nullptr;
    if (target != nullptr && target != joining) MoveFromEntry(query, joining, target, true);
  }
}

}  // namespace

// For exchanged operands, not for negation: ">=" becomes "<=" here, but "<" in NegateOperator.
void MirrorComparison(TKVNExprToken& node) {
  static constexpr CodePair kPairs[] = {{kOpGreaterOrEqual, kOpLessOrEqual}, {kOpGreater, kOpLess}};
  SwapCode(node, kPairs);
}

// The result means the same: a > 5 becomes 5 < a, while a = 5 becomes 5 = a with its code
// unchanged.
void ReverseComparison(TKVNExprToken& node) {
  MirrorComparison(node);
  TKVNExprToken* left = node.Left();
  node.SetLeft(node.Right());
  node.SetRight(left);
}

void ReverseComparisons(TKVNExprToken* condition) {
  if (condition == nullptr) return;
  if (condition->Kind == kKindBinary) {
    // The walk ends at a comparison; anything nested in its operands keeps its order.
    if (IsComparisonCode(condition->Code)) {
      ReverseComparison(*condition);
    } else {
      ReverseComparisons(condition->Left());
      ReverseComparisons(condition->Right());
    }
  } else if (condition->Kind == kKindUnary) {
    ReverseComparisons(condition->Left());
  }
}

void NegateOperator(TKVNExprToken& node) {
  static constexpr CodePair kPairs[] = {{kOpAnd, kOpOr},
                                        {kOpEqual, kOpNotEqual},
                                        {kOpGreaterOrEqual, kOpLess},
                                        {kOpGreater, kOpLessOrEqual}};
  SwapCode(node, kPairs);
}

void NegatePredicate(TKVNExprToken& node) {
  static constexpr CodePair kPairs[] = {{kPredBetween, kPredNotBetween},
                                        {kPredContains, kPredDoesNotContain},
                                        {kPredIn, kPredNotIn},
                                        {kPredIsNotNull, kPredIsNull},
                                        {kPredLike, kPredNotLike}};
  SwapCode(node, kPairs);
}

// Works from the root down, carrying the pending negation in negate. NOT (a = 1 AND b > 2) reaches
// the AND with negate set, negates both sides and then the AND itself, giving a <> 1 OR b <= 2.
TKVNExprToken* PushNotDown(TKVNExprToken* node, bool negate) {
  if (node == nullptr) return nullptr;
  switch (node->Kind) {
    case kKindBinary:
      if (node->Code == kOpAnd || node->Code == kOpOr) {
        node->SetLeft(PushNotDown(node->Left(), negate));
        node->SetRight(PushNotDown(node->Right(), negate));
      }
      // A comparison takes the negation in its own code; its operands are not searched for further
      // NOTs.
      if (node->Code == kOpAnd || node->Code == kOpOr || IsComparisonCode(node->Code)) {
        if (negate) NegateOperator(*node);
        return node;
      }
      break;
    case kKindPredicate:
      if (!TakesNegation(node)) break;
      if (negate) NegatePredicate(*node);
      return node;
    case kKindUnary: {
      if (node->Code != kOpNot) break;
      TKVNExprToken* operand = node->Left();
      // NOT over a Boolean column, function or constant stays: dropping it would turn the
      // condition into its opposite.
      if (!negate && !TakesNegation(operand)) return node;
      // This NOT flips the pending negation, so NOT NOT x comes back as plain x.
      TKVNExprToken* result = PushNotDown(operand, !negate);
      // The result's Parent may still be this NOT, which is about to be freed.
      if (result != nullptr) result->SetParent(node->Parent());
      node->SetLeft(nullptr);
      delete node;
      return result;
    }
    default:
      break;
  }
  // Reached by whatever has no negated form, such as a column or an arithmetic node.
  return negate ? WrapInNot(node) : node;
}

// Neither node may lie inside the other, or the exchange would close a cycle.
void ExchangeSubtrees(TKVNExprToken* a, TKVNExprToken* b) {
  if (a == nullptr || b == nullptr || a == b) return;
  TKVNExprToken* parent_a = a->Parent();
  TKVNExprToken* parent_b = b->Parent();
  // Sides and parents are read before the first Set call. With a shared parent, a as Right and b
  // as Left, storing a as Left first would make a look like the left child.
  const bool a_was_left = parent_a != nullptr && parent_a->Left() == a;
  const bool b_was_left = parent_b != nullptr && parent_b->Left() == b;
  if (parent_b != nullptr) {
    if (b_was_left)
      parent_b->SetLeft(a);
    else
      parent_b->SetRight(a);
  }
  if (parent_a != nullptr) {
    if (a_was_left)
      parent_a->SetLeft(b);
    else
      parent_a->SetRight(b);
  }
  // The Set calls above leave a parent unset where a node had none to take.
  a->SetParent(parent_b);
  b->SetParent(parent_a);
}

void RerootJoin(TKVNExprToken* query, std::uint8_t code, TKVNExprToken* entry, bool keep_ordinal) {
  const TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
  if (from == nullptr || entry == nullptr) return;
  // A chain without a cycle has no more links than FROM has entries, so their count is enough
  // depth.
  RerootJoinChain(query, code, entry, keep_ordinal, from->ItemCount());
}

std::int32_t JoinInsertPosition(const TKVNExprToken* entry, const TKVNExprToken* join) {
  const TKVNExprToken* joins = entry != nullptr ? entry->Item(kFromJoins) : nullptr;
  if (joins == nullptr || join == nullptr) return 0;
  std::int32_t first_outer = 0;
  // Going backwards, first_outer ends at the lowest outer join. For INNER, LEFT, LEFT and an INNER
  // join that refers to none of them, it becomes 2, then 1, and 1 is returned; a reference to the
  // first target would also give 1.
  for (std::int32_t i = joins->ItemCount() - 1; i >= 0; --i) {
    const TKVNExprToken* other = joins->Item(i);
    if (other == nullptr) continue;
    if (ConditionsReferenceTable(join, other->Target)) return i + 1;
    if (join->Code == kJoinInner &&
        (other->Code == kJoinLeftOuter || other->Code == kJoinRightOuter))
      first_outer = i;
  }
  return first_outer;
}

void MoveFromEntry(TKVNExprToken* query, const TKVNExprToken* before, TKVNExprToken* moved,
                   bool insert) {
  TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
  const std::int32_t before_place = PlaceInList(from, before);
  const std::int32_t moved_place = PlaceInList(from, moved);
  // If either entry is not in the list, the order stays as it was.
  if (before_place < 0 || moved_place < 0) return;
  if (insert) {
    // Both places were taken before this removal. In A, B, C, moving C to A's place gives C, A, B.
    from->DeleteItem(moved_place);
    from->InsertItem(std::min(before_place, from->ItemCount()), moved);
  } else {
    from->SetItem(moved_place, from->Item(before_place));
    from->SetItem(before_place, moved);
  }
  NumberFromEntries(query, false);
}

bool JoinConditionsPrecede(const TKVNExprToken* query, const TKVNExprToken* entry,
                           const TKVNExprToken* join) {
  const TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
  const std::int32_t place = PlaceInList(from, entry);
  // With nothing to check against, the order counts as valid.
  if (place < 0 || join == nullptr) return true;
  // The entry directly after is exempt: with entry at place 1, checking starts at place 3.
  for (std::int32_t i = place + 2; i < from->ItemCount(); ++i) {
    const TKVNExprToken* other = from->Item(i);
    if (other != nullptr && other != join->Target && ConditionsReferenceTable(join, other))
      return false;
  }
  return true;
}

bool JoinOrderValid(const TKVNExprToken* query) {
  const TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
  if (from == nullptr) return true;
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    const TKVNExprToken* entry = from->Item(i);
    const TKVNExprToken* joins = entry != nullptr ? entry->Item(kFromJoins) : nullptr;
    if (joins == nullptr) continue;
    for (std::int32_t j = 0; j < joins->ItemCount(); ++j) {
      const TKVNExprToken* join = joins->Item(j);
      if (join != nullptr && join->Code != kJoinComma && !JoinConditionsPrecede(query, entry, join))
        return false;
    }
  }
  return true;
}

}  // namespace kvn
