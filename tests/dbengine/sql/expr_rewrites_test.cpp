/*
 * Checks functions that change expression and query trees in place: pushing NOT down to the
 * leaves, negating and mirroring operators, swapping subtrees, and reordering joins and FROM
 * entries. Results are mostly compared as text, from Show for expressions and from FromOrder for
 * FROM lists. Parent links and ordinals do not appear in that text, so they are checked
 * separately. A rewrite may put another node at the top, and the caller then has to store the
 * returned root.
 */
#include "dbengine/sql/expr_rewrites.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/expr_queries.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::AddEntry;
using test::AddJoin;
using test::Binary;
using test::Column;
using test::Constant;
using test::Container;
using test::Node;
using test::OwnedTree;
using test::Predicate;
using test::Query;
using test::Show;
using test::Unary;

// The Boolean type lets this column stand as a condition by itself. It has no operator code that
// could be turned into an opposite.
TKVNExprToken* Flag() {
  TKVNExprToken* column = Column("flag");
  column->DataType = kTypeBoolean;
  return column;
}

TKVNExprToken* Eq(const char* column, const char* value) {
  return Binary(kOpEqual, Column(column), Constant(value));
}

// Under a NOT, AND and OR change places and each comparison or predicate takes its opposite: NOT
// (a = 1 AND b < 2) becomes a <> 1 OR b >= 2. Pairs of NOT cancel, so three over a Boolean column
// leave one.
TEST(ExprRewrites, PushNotDown) {
  struct Case {
    const char* name;
    TKVNExprToken* condition;
    const char* expected;
  };
  std::vector<Case> cases = {
      {"De Morgan",
       Unary(kOpNot, Binary(kOpAnd, Eq("a", "1"), Binary(kOpLess, Column("b"), Constant("2")))),
       "((a <> 1) OR (b >= 2))"},
      {"double NOT", Unary(kOpNot, Unary(kOpNot, Predicate(kPredIsNull, {Column("x"), nullptr}))),
       "x IS NULL"},
      {"NOT IS NULL", Unary(kOpNot, Predicate(kPredIsNull, {Column("x"), nullptr})),
       "x IS NOT NULL"},
      {"predicates under OR",
       Unary(kOpNot,
             Binary(kOpOr, Predicate(kPredBetween, {Column("a"), Constant("1"), Constant("2")}),
                    Predicate(kPredIn, {Column("b"), Constant("3")}))),
       "(a NOT BETWEEN 1 2 AND b NOT IN 3)"},
      {"every comparison",
       Unary(kOpNot, Binary(kOpOr, Binary(kOpGreater, Column("a"), Constant("1")),
                            Binary(kOpGreaterOrEqual, Column("b"), Constant("2")))),
       "((a <= 1) AND (b < 2))"},
      {"no NOT", Binary(kOpOr, Eq("a", "1"), Binary(kOpGreater, Column("b"), Constant("2"))),
       "((a = 1) OR (b > 2))"},
      {"NOT inside AND only", Binary(kOpAnd, Eq("a", "1"), Unary(kOpNot, Eq("b", "2"))),
       "((a = 1) AND (b <> 2))"},
      // A Boolean leaf has no negated form: its NOT stays, or is added where NOT is pushed
      // through AND and OR, so that the condition keeps its meaning.
      {"NOT over a Boolean column", Unary(kOpNot, Flag()), "NOT flag"},
      {"NOT over AND with a Boolean column", Unary(kOpNot, Binary(kOpAnd, Flag(), Eq("a", "1"))),
       "(NOT flag OR (a <> 1))"},
      {"double NOT over a Boolean column", Unary(kOpNot, Unary(kOpNot, Flag())), "flag"},
      {"triple NOT over a Boolean column", Unary(kOpNot, Unary(kOpNot, Unary(kOpNot, Flag()))),
       "NOT flag"},
      {"NOT over a function", Unary(kOpNot, test::Function(kFuncUserDefined, {})), "NOT <26>"},
  };
  for (Case& c : cases) {
    // The container gives the condition a parent, so that the parent link of the result can be
    // checked as well.
    OwnedTree where(Container(kCodePlain, {c.condition}));
    // The result can be a different node from c.condition, since a NOT at the top may vanish. It
    // must be stored in the old slot, and c.condition is not used after this call.
    TKVNExprToken* result = PushNotDown(c.condition, false);
    where->SetItem(0, result);
    EXPECT_EQ(c.expected, Show(result)) << c.name;
    EXPECT_EQ(where.root, result->Parent()) << c.name;
  }
  EXPECT_EQ(nullptr, PushNotDown(nullptr, true));
}

// NOT (flag OR a = 1) becomes NOT flag AND a <> 1, where the NOT over flag is an added node. It
// must carry the text position of its leaf and be linked both upwards and downwards.
TEST(ExprRewrites, PushedNotKeepsThePlaceOfItsLeaf) {
  TKVNExprToken* flag = Flag();
  flag->Line = 3;
  flag->Column = 14;
  OwnedTree tree(Unary(kOpNot, Binary(kOpOr, flag, Eq("a", "1"))));
  // The former root was the NOT that has been pushed down, so the holder has to be given the new
  // root.
  tree.root = PushNotDown(tree.root, false);
  const TKVNExprToken* added = tree->Left();
  ASSERT_EQ(kKindUnary, added->Kind);
  EXPECT_EQ(kOpNot, added->Code);
  EXPECT_EQ(kTypeBoolean, added->DataType);
  EXPECT_EQ(3, added->Line);
  EXPECT_EQ(14, added->Column);
  EXPECT_EQ(added, flag->Parent());
  EXPECT_EQ(tree.root, added->Parent());
}

// Each code is negated twice and must come back to where it started. Arithmetic operators have no
// opposite and stay as they are.
TEST(ExprRewrites, NegateCodes) {
  const std::uint8_t operators[][2] = {{kOpAnd, kOpOr},
                                       {kOpEqual, kOpNotEqual},
                                       {kOpGreaterOrEqual, kOpLess},
                                       {kOpGreater, kOpLessOrEqual},
                                       {kOpAdd, kOpAdd},
                                       {kOpMod, kOpMod}};
  for (const auto& pair : operators) {
    TKVNExprToken node;
    node.Code = pair[0];
    NegateOperator(node);
    // The cast makes the message show a number, because a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(pair[1], node.Code) << int(pair[0]);
    NegateOperator(node);
    EXPECT_EQ(pair[0], node.Code);
  }
  const std::uint8_t predicates[][2] = {{kPredBetween, kPredNotBetween},
                                        {kPredContains, kPredDoesNotContain},
                                        {kPredIn, kPredNotIn},
                                        {kPredIsNotNull, kPredIsNull},
                                        {kPredLike, kPredNotLike}};
  for (const auto& pair : predicates) {
    TKVNExprToken node;
    node.Code = pair[0];
    NegatePredicate(node);
    EXPECT_EQ(pair[1], node.Code) << int(pair[0]);
    NegatePredicate(node);
    EXPECT_EQ(pair[0], node.Code);
  }
}

// Mirroring is not negating: it keeps the meaning once the operands are swapped, as a < 1 says the
// same as 1 > a. So = and <> stay unchanged.
TEST(ExprRewrites, ReverseComparisons) {
  const std::uint8_t mirrored[][2] = {{kOpGreaterOrEqual, kOpLessOrEqual},
                                      {kOpGreater, kOpLess},
                                      {kOpEqual, kOpEqual},
                                      {kOpNotEqual, kOpNotEqual},
                                      {kOpAdd, kOpAdd}};
  for (const auto& pair : mirrored) {
    TKVNExprToken node;
    node.Code = pair[0];
    MirrorComparison(node);
    EXPECT_EQ(pair[1], node.Code);
    MirrorComparison(node);
    EXPECT_EQ(pair[0], node.Code);
  }
  OwnedTree condition(
      Binary(kOpAnd, Binary(kOpLess, Column("a"), Constant("1")),
             Unary(kOpNot, Binary(kOpGreaterOrEqual, Binary(kOpSubtract, Column("b"), Column("c")),
                                  Column("d")))));
  // The rewrite goes through AND and NOT down to the comparisons. There b - c moves to the other
  // side as a whole, and its own operands keep their order.
  ReverseComparisons(condition.root);
  EXPECT_EQ("((1 > a) AND NOT (d <= (b - c)))", Show(condition.root));
  // After the swap the constant 1 is the left operand, and it must still name the comparison as
  // its parent.
  EXPECT_EQ(condition->Left(), condition->Left()->Left()->Parent());
  ReverseComparisons(nullptr);
}

TEST(ExprRewrites, ExchangeSubtrees) {
  TKVNExprToken* x = Column("x");
  TKVNExprToken* y = Column("y");
  TKVNExprToken* z = Column("z");
  OwnedTree tree(Binary(kOpAnd, Binary(kOpAnd, x, y), z));
  TKVNExprToken* inner = tree->Left();
  // y and z hang under different parents, so both parent links have to change along with the two
  // slots.
  ExchangeSubtrees(y, z);
  EXPECT_EQ("((x AND z) AND y)", Show(tree.root));
  EXPECT_EQ(inner, z->Parent());
  EXPECT_EQ(tree.root, y->Parent());
  // Both nodes share one parent here, so the two slots must not be confused while they are being
  // filled.
  ExchangeSubtrees(x, z);  // two operands of one node
  EXPECT_EQ("((z AND x) AND y)", Show(tree.root));
  EXPECT_EQ(inner, x->Parent());
  ExchangeSubtrees(x, x);
  EXPECT_EQ("((z AND x) AND y)", Show(tree.root));
}

std::string FromOrder(const TKVNExprToken* query) {
  std::string text;
  const TKVNExprToken* from = query->Item(kQueryFrom);
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    const TKVNExprToken* entry = from->Item(i);
    // Every call also checks that the ordinals match the places, so a rewrite that moves entries
    // without renumbering them fails even if the text is right.
    EXPECT_EQ(i, entry->Ordinal) << entry->Name;
    text += (i > 0 ? " " : "") + entry->Name + "[";
    const TKVNExprToken* joins = entry->Item(kFromJoins);
    for (std::int32_t j = 0; j < joins->ItemCount(); ++j) {
      const TKVNExprToken* join = joins->Item(j);
      const char* word = join->Code == kJoinInner        ? "INNER"
                         : join->Code == kJoinLeftOuter  ? "LEFT"
                         : join->Code == kJoinRightOuter ? "RIGHT"
                                                         : "COMMA";
      // The word is wrapped in std::string because two character pointers cannot be added.
      text += (j > 0 ? " " : "") + std::string(word) + ":" + join->Target->Name;
      if (join->Item(0) != nullptr) text += " " + Show(join->Item(0));
    }
    text += "]";
  }
  return text;
}

// Rerooting brings the entry to the front of FROM and turns round the joins that lead to it. As
// holder and target change places, a RIGHT b with a.k < b.k becomes b LEFT a with b.k > a.k. Joins
// off that path, such as the one from a to c in the third case, stay with their holder.
TEST(ExprRewrites, RerootJoin) {
  // Joins between the entries a, b and c (by index), each ON holder.k <comparison> target.k,
  // or without ON for comparison 0.
  struct JoinDef {
    int holder;
    std::uint8_t code;
    int target;
    std::uint8_t comparison;
  };
  struct Case {
    const char* name;
    std::vector<JoinDef> joins;
    // The join code handed to RerootJoin. It need not occur among the joins: the fourth case asks
    // for INNER and has just a comma join.
    std::uint8_t code;
    int entry;
    const char* expected;
  } cases[] = {
      {"RIGHT OUTER reads as LEFT OUTER from the other side",
       {{0, kJoinRightOuter, 1, kOpLess}},
       kJoinRightOuter,
       1,
       "b[LEFT:a (b.k > a.k)] a[] c[]"},
      {"a chain is reversed back to its root",
       {{0, kJoinInner, 1, kOpEqual}, {1, kJoinInner, 2, kOpEqual}},
       kJoinInner,
       2,
       "c[INNER:b (c.k = b.k)] b[INNER:a (b.k = a.k)] a[]"},
      {"from an entry holding several joins",
       {{0, kJoinInner, 1, kOpEqual}, {0, kJoinInner, 2, kOpEqual}},
       kJoinInner,
       1,
       "b[INNER:a (b.k = a.k)] a[INNER:c (a.k = c.k)] c[]"},
      {"a comma join when no join has the code",
       {{0, kJoinComma, 1, 0}},
       kJoinInner,
       1,
       "b[COMMA:a] a[] c[]"},
      {"nothing joins the entry",
       {{0, kJoinInner, 1, kOpEqual}},
       kJoinInner,
       0,
       "a[INNER:b (a.k = b.k)] b[] c[]"},
  };
  for (const Case& c : cases) {
    OwnedTree query(Query());
    TKVNExprToken* entries[] = {AddEntry(query.root, "a"), AddEntry(query.root, "b"),
                                AddEntry(query.root, "c")};
    for (const JoinDef& j : c.joins) {
      TKVNExprToken* holder = entries[j.holder];
      TKVNExprToken* target = entries[j.target];
      AddJoin(holder, j.code, target,
              j.comparison == 0 ? nullptr
                                : Binary(j.comparison, Column("k", holder), Column("k", target)));
    }
    RerootJoin(query.root, c.code, entries[c.entry], false);
    EXPECT_EQ(c.expected, FromOrder(query.root)) << c.name;
    // The new order must not only read as expected but also let each ON condition refer to tables
    // that are already available.
    EXPECT_TRUE(JoinOrderValid(query.root)) << c.name;
  }
}

TEST(ExprRewrites, RerootKeepingTheJoinsPlace) {
  // b already joins d and e; the join from a comes back at its old place (1) in b's list.
  OwnedTree query(Query());
  TKVNExprToken* a = AddEntry(query.root, "a");
  TKVNExprToken* b = AddEntry(query.root, "b");
  TKVNExprToken* d = AddEntry(query.root, "d");
  TKVNExprToken* e = AddEntry(query.root, "e");
  // This join comes first in a's list, which gives the join to b the ordinal 1 that the test is
  // about.
  AddJoin(a, kJoinComma, d, nullptr);
  TKVNExprToken* moved =
      AddJoin(a, kJoinLeftOuter, b, Binary(kOpEqual, Column("k", a), Column("k", b)));
  AddJoin(b, kJoinInner, d, nullptr);
  AddJoin(b, kJoinInner, e, nullptr);
  // Stops the test at once if the starting place is not 1, because the later checks would then
  // prove nothing.
  ASSERT_EQ(1, moved->Ordinal);
  RerootJoin(query.root, kJoinLeftOuter, b, true);
  const TKVNExprToken* joins = b->Item(kFromJoins);
  ASSERT_EQ(3, joins->ItemCount());
  // The same join node now lies between the joins to d and e. It targets a, and its condition has
  // its sides swapped.
  EXPECT_EQ(moved, joins->Item(1));
  EXPECT_EQ(a, moved->Target);
  EXPECT_EQ(kJoinLeftOuter, moved->Code);
  EXPECT_EQ("(b.k = a.k)", Show(moved->Item(0)));
  EXPECT_EQ(b, query->Item(kQueryFrom)->Item(0));
}

// The entry holds LEFT x at 0, INNER y at 1 and RIGHT z at 2. A condition on y must come after the
// join that brings y in, hence 2, and one on z goes to the end, 3.
TEST(ExprRewrites, JoinInsertPosition) {
  OwnedTree query(Query());
  TKVNExprToken* entry = AddEntry(query.root, "e");
  TKVNExprToken* x = AddEntry(query.root, "x");
  TKVNExprToken* y = AddEntry(query.root, "y");
  TKVNExprToken* z = AddEntry(query.root, "z");
  TKVNExprToken* other = AddEntry(query.root, "o");
  AddJoin(entry, kJoinLeftOuter, x, nullptr);
  AddJoin(entry, kJoinInner, y, nullptr);
  AddJoin(entry, kJoinRightOuter, z, nullptr);
  struct Case {
    const char* name;
    std::uint8_t code;
    TKVNExprToken* referred;
    std::int32_t expected;
  } cases[] = {
      {"INNER referring to nothing goes before the first outer join", kJoinInner, other, 0},
      {"INNER after the join of a table it refers to", kJoinInner, y, 2},
      {"after the last such join", kJoinLeftOuter, z, 3},
      {"outer join referring to nothing goes first", kJoinLeftOuter, other, 0},
  };
  for (const Case& c : cases) {
    OwnedTree join(Node(kKindJoin, c.code));
    // The join is not in the entry's list and the function just returns a position, so the list
    // stays the same for all cases.
    join->AddItem(Binary(kOpEqual, Column("k", c.referred), Constant("1")));
    EXPECT_EQ(c.expected, JoinInsertPosition(entry, join.root)) << c.name;
  }
  // An entry without joins takes the join first.
  OwnedTree empty(Node(kKindJoin, kJoinInner));
  TKVNExprToken* lone = AddEntry(query.root, "lone");
  EXPECT_EQ(0, JoinInsertPosition(lone, empty.root));
}

// With false the two entries change places: a b c d becomes c b a d. With true the second entry is
// taken out and put directly before the first, and those in between move up: c b a d becomes c d b
// a.
TEST(ExprRewrites, MoveFromEntry) {
  OwnedTree query(Query());
  TKVNExprToken* a = AddEntry(query.root, "a");
  TKVNExprToken* b = AddEntry(query.root, "b");
  TKVNExprToken* c = AddEntry(query.root, "c");
  TKVNExprToken* d = AddEntry(query.root, "d");
  MoveFromEntry(query.root, a, c, false);
  EXPECT_EQ("c[] b[] a[] d[]", FromOrder(query.root));
  MoveFromEntry(query.root, b, d, true);
  EXPECT_EQ("c[] d[] b[] a[]", FromOrder(query.root));
  // A stale ordinal does not move the wrong entry.
  d->Ordinal = 3;
  MoveFromEntry(query.root, c, d, true);
  EXPECT_EQ("d[] c[] b[] a[]", FromOrder(query.root));
  OwnedTree stranger(Node(kKindFromEntry));
  // An entry that is not in this FROM list leaves the order as it was.
  MoveFromEntry(query.root, c, stranger.root, true);
  EXPECT_EQ("d[] c[] b[] a[]", FromOrder(query.root));
}

// An ON condition may refer to entries before the holder, to the holder and to the join's target.
// The join from u to v refers to t and v, and t comes earlier in FROM, so it passes.
TEST(ExprRewrites, JoinOrderValid) {
  OwnedTree query(Query());
  TKVNExprToken* t = AddEntry(query.root, "t");
  TKVNExprToken* u = AddEntry(query.root, "u");
  TKVNExprToken* v = AddEntry(query.root, "v");
  TKVNExprToken* join = AddJoin(t, kJoinInner, u, Binary(kOpEqual, Column("a", t), Column("a", u)));
  TKVNExprToken* later =
      AddJoin(u, kJoinInner, v, Binary(kOpEqual, Column("a", t), Column("a", v)));
  EXPECT_TRUE(JoinConditionsPrecede(query.root, t, join));
  EXPECT_TRUE(JoinConditionsPrecede(query.root, u, later));
  EXPECT_TRUE(JoinOrderValid(query.root));
  // t's join now refers to v, two places after t and not its target.
  TKVNExprToken* old_right = join->Item(0)->Right();
  join->Item(0)->SetRight(Column("a", v));
  FreeTree(old_right);
  EXPECT_FALSE(JoinConditionsPrecede(query.root, t, join));
  EXPECT_FALSE(JoinOrderValid(query.root));
  // The condition still refers to v, so only the changed code can make the order valid again.
  join->Code = kJoinComma;  // comma joins are not checked
  EXPECT_TRUE(JoinOrderValid(query.root));
}

}  // namespace
}  // namespace kvn
