/*
 * Checks functions that answer questions about expression and query trees: what kinds of node a
 * tree contains, whether a condition spans tables, which column comes next in the text, and how
 * joins link FROM entries. The tests build small trees with the helpers of tree_builders.h, keep
 * the roots in OwnedTree objects and compare the answers with hand-made expectations. Table
 * questions need columns bound to FROM entries and a condition that hangs under a query, which
 * ThreeTables provides. Several tests go on changing one tree between checks, so their statements
 * depend on the order in which they stand.
 */
#include "dbengine/sql/expr_queries.h"

#include <gtest/gtest.h>

#include <vector>

#include "tree_builders.h"

namespace kvn {
namespace {

using test::AddEntry;
using test::AddJoin;
using test::Binary;
using test::Column;
using test::Constant;
using test::Container;
using test::Function;
using test::Node;
using test::OwnedTree;
using test::Predicate;
using test::Query;
using test::Row;
using test::SetWhere;
using test::Unary;

// SELECT ... FROM t, u, v: three entries of one query, for the table questions.
struct ThreeTables {
  // The three pointers refer to nodes inside the tree that query holds, so they are usable just as
  // long as the fixture lives.
  ThreeTables() : query(Query()) {
    t = AddEntry(query.root, "t");
    u = AddEntry(query.root, "u");
    v = AddEntry(query.root, "v");
  }
  // Puts the condition under the query's WHERE so that its columns have an enclosing query.
  TKVNExprToken* Where(TKVNExprToken* condition) {
    // The old condition leaves its slot before it is freed, so the query does not keep a pointer
    // to freed nodes. A condition passed to an earlier call is therefore gone after the next one.
    TKVNExprToken* old = query->Item(kQueryWhere);
    query->SetItem(kQueryWhere, nullptr);
    FreeTree(old);
    SetWhere(query.root, condition);
    return condition;
  }
  OwnedTree query;
  TKVNExprToken* t;
  TKVNExprToken* u;
  TKVNExprToken* v;
};

// Each case pairs a tree with the function to ask about it, so one loop covers all the questions.
// Together the cases fix how far a search goes: down through unary and binary operators,
// predicates, row values and function items, but not into a nested query or a select column.
TEST(ExprQueries, WhatAnExpressionHolds) {
  struct Case {
    const char* name;
    TKVNExprToken* tree;
    bool (*query)(const TKVNExprToken*);
    bool expected;
  };
  // Built ahead of the table because its code is changed after Query() returns. It then becomes an
  // item of the IN predicate in one case and belongs to that case's tree.
  TKVNExprToken* marked = Query();
  marked->Code = kQueryMarked;
  std::vector<Case> cases = {
      {"column under NOT and minus", Unary(kOpNot, Unary(kOpNegate, Column("a"))), ExprHasColumnRef,
       true},
      {"constants only", Binary(kOpAdd, Constant("1"), Constant("2")), ExprHasColumnRef, false},
      {"column in a row value in a predicate",
       Predicate(kPredIn, {Constant("1"), Row({Constant("2"), Column("b")})}), ExprHasColumnRef,
       true},
      {"column inside a query is not searched", Function(49, {Query()}), ExprHasColumnRef, false},
      {"column in a select column is not searched",
       Function(18, {test::WithItems(kKindSelectColumn, 0, {Column("a")})}), ExprHasColumnRef,
       false},
      {"nil items are skipped", Function(33, {nullptr, Column("a")}), ExprHasColumnRef, true},
      {"user function inside a function", Function(18, {Function(kFuncUserDefined, {})}),
       ExprHasUserFunction, true},
      {"no user function", Function(18, {Constant("1")}), ExprHasUserFunction, false},
      {"SUM in arithmetic", Binary(kOpAdd, Constant("1"), Function(kFuncSum, {Column("a")})),
       ExprHasAggregate, true},
      {"sum of squares", Function(kFuncSumOfSquares, {}), ExprHasAggregate, true},
      {"ABS is no aggregate", Function(18, {Column("a")}), ExprHasAggregate, false},
      {"query in EXISTS", Function(49, {Query()}), ExprHasQuery, true},
      {"query of code 121", Predicate(kPredIn, {Column("a"), marked}), ExprHasMarkedQuery, true},
      {"unmarked query", Predicate(kPredIn, {Column("a"), Query()}), ExprHasMarkedQuery, false},
      {"select-column reference", Binary(kOpAdd, Node(kKindOrderItem), Constant("1")),
       ExprHasSelectColumnRef, true},
  };
  for (Case& c : cases) {
    // Takes over the tree of this case for one pass; the name is streamed into the message because
    // the trees alone would not tell which case failed.
    OwnedTree tree(c.tree);
    EXPECT_EQ(c.expected, c.query(tree.root)) << c.name;
  }
  EXPECT_FALSE(ExprHasColumnRef(nullptr));
}

// A row counts when none of its items is something other than a column, so the empty row passes. A
// null item makes the row fail, whereas ExprHasColumnRef steps over null items.
TEST(ExprQueries, ColumnRefOrColumnRow) {
  struct Case {
    TKVNExprToken* tree;
    bool expected;
  } cases[] = {
      {Column("a"), true},
      {Row({}), true},
      {Row({Column("a"), Column("b")}), true},
      {Row({Column("a"), Constant("1")}), false},
      {Row({Column("a"), nullptr}), false},
      {Constant("1"), false},
      {Unary(kOpNegate, Column("a")), false},
  };
  for (Case& c : cases) {
    OwnedTree tree(c.tree);
    EXPECT_EQ(c.expected, IsColumnRefOrColumnRow(tree.root)) << test::Show(tree.root);
  }
  EXPECT_FALSE(IsColumnRefOrColumnRow(nullptr));
}

// The answer depends on the declaration that a parameter node is bound to: codes kParamIn and
// kParamInOut count, while kParamOut and an unbound parameter do not.
TEST(ExprQueries, InputParameterRefs) {
  // The declarations live on the stack and the parameter nodes merely point to them through Bound.
  // Declared before the trees, they also outlive them.
  TKVNExprToken in_param, out_param, inout_param;
  in_param.Code = kParamIn;
  out_param.Code = kParamOut;
  inout_param.Code = kParamInOut;
  auto parameter = [](TKVNExprToken* declaration) {
    TKVNExprToken* node = Node(kKindDynamicParameter);
    node->Bound = declaration;
    return node;
  };
  {
    OwnedTree tree(Binary(kOpAdd, Constant("1"), parameter(&in_param)));
    EXPECT_TRUE(ExprHasInputParameterRef(tree.root));
    // Only the binding changes from check to check, so a different answer can come from nothing
    // but the declaration's code.
    tree->Right()->Bound = &out_param;
    EXPECT_FALSE(ExprHasInputParameterRef(tree.root));
    tree->Right()->Bound = &inout_param;
    EXPECT_TRUE(ExprHasInputParameterRef(tree.root));
    tree->Right()->Bound = nullptr;
    EXPECT_FALSE(ExprHasInputParameterRef(tree.root));
  }
  // Inside a query: the derived tables, the FROM entries' condition lists, WHERE and HAVING,
  // but not the joins.
  auto query_with = [&](int place) {
    // Builds a function over a query with two FROM entries, t and the derived table d, and hangs
    // one parameter at the chosen place. The rest of the tree is the same for all places.
    TKVNExprToken* query = Query();
    TKVNExprToken* entry = AddEntry(query, "t");
    TKVNExprToken* derived = AddEntry(query, "d");
    derived->Code = kFromDerivedTable;
    derived->SetItem(kFromDerivedQuery, Query());
    TKVNExprToken* p = parameter(&in_param);
    switch (place) {
      case 0:
        // The parameter sits one level further down, in the condition list of entry x of the
        // derived query, so finding it takes a search that enters that query and looks through its
        // FROM entries too.
        AddEntry(derived->Item(kFromDerivedQuery), "x")->Item(kFromConditions)->AddItem(p);
        break;
      case 1:
        entry->Item(kFromConditions)->AddItem(p);
        break;
      case 2:
        SetWhere(query, p);
        break;
      case 3:
        query->SetItem(kQueryHaving, p);
        break;
      case 4:
        // The parameter becomes the ON condition of the join from t to d, the one place in the
        // query where it is expected to go unnoticed.
        AddJoin(entry, kJoinInner, derived, p);
        break;
      default:
        // Here the parameter was given no parent, so no tree would free it. The result is a query
        // without a parameter, which must answer false.
        FreeTree(p);
        break;
    }
    return Function(49, {query});
  };
  for (int place = 0; place <= 5; ++place) {
    OwnedTree tree(query_with(place));
    // Places 0 to 3 must be found; place 4, the join, and place 5, no parameter at all, must not.
    EXPECT_EQ(place <= 3, ExprHasInputParameterRef(tree.root)) << place;
  }
}

TEST(ExprQueries, OtherTableColumnRefs) {
  ThreeTables q;
  TKVNExprToken* condition = q.Where(Binary(kOpEqual, Column("a", q.t), Constant("1")));
  EXPECT_FALSE(HasOtherTableColumnRef(condition));
  // Fetched before SetRight replaces it, since afterwards the tree no longer leads to the constant
  // and it has to be freed by hand.
  TKVNExprToken* constant = condition->Right();
  condition->SetRight(Column("b", q.u));
  FreeTree(constant);
  EXPECT_TRUE(HasOtherTableColumnRef(condition));
}

// A comparison with t on one side and u on the other does not mix tables by itself, but
// arithmetic, a function, BETWEEN or an AND over both does. Mixing further down is reported
// through a comparison or a NOT above it.
TEST(ExprQueries, MixesTables) {
  ThreeTables q;
  struct Case {
    const char* name;
    TKVNExprToken* condition;
    bool expected;
  };
  // For functions the first item is held against the later ones. With items 1, t.a and u.b the
  // constant has no table to differ from, so the answer is false although the later two differ;
  // with t.a = 1, 2 and u.b the first item names t and the last one u, so it is true.
  std::vector<Case> cases = {
      {"comparison of two tables", Binary(kOpEqual, Column("a", q.t), Column("b", q.u)), false},
      {"sum of two tables", Binary(kOpAdd, Column("a", q.t), Column("b", q.u)), true},
      {"sum of one table", Binary(kOpAdd, Column("a", q.t), Column("b", q.t)), false},
      {"comparison over a mixing sum",
       Binary(kOpEqual, Binary(kOpAdd, Column("a", q.t), Column("b", q.u)), Constant("1")), true},
      {"AND of two one-table comparisons",
       Binary(kOpAnd, Binary(kOpEqual, Column("a", q.t), Constant("1")),
              Binary(kOpEqual, Column("b", q.u), Constant("2"))),
       true},
      {"function over two tables", Function(33, {Column("a", q.t), Column("b", q.u)}), true},
      {"function whose later items mix",
       Function(33, {Constant("1"), Column("a", q.t), Column("b", q.u)}), false},
      {"BETWEEN bounds of another table",
       Predicate(kPredBetween, {Column("a", q.t), Column("b", q.u), Constant("9")}), true},
      {"unbound columns", Binary(kOpAdd, Column("a"), Column("b")), false},
      {"NOT over a mixing sum",
       Unary(kOpNot,
             Binary(kOpEqual, Binary(kOpAdd, Column("a", q.t), Column("b", q.u)), Constant("1"))),
       true},
      {"comparison of a sum of one table with a sum of another",
       Binary(kOpEqual, Binary(kOpAdd, Column("a", q.u), Constant("1")),
              Binary(kOpAdd, Column("b", q.t), Column("c", q.t))),
       false},
      {"AND of one-table comparisons of one table",
       Binary(kOpAnd, Binary(kOpEqual, Column("a", q.t), Constant("1")),
              Binary(kOpAnd, Binary(kOpEqual, Column("b", q.t), Constant("2")),
                     Binary(kOpEqual, Column("c", q.t), Constant("3")))),
       false},
      {"AND whose mixing lies in a function deep on its right",
       Binary(kOpAnd, Binary(kOpEqual, Column("a", q.t), Constant("1")),
              Binary(kOpAnd, Binary(kOpEqual, Column("b", q.t), Constant("2")),
                     Binary(kOpEqual, Function(33, {Column("c", q.t), Column("d", q.u)}),
                            Constant("3")))),
       true},
      {"function whose first item mixes only with a later item",
       Function(33, {Binary(kOpEqual, Column("a", q.t), Constant("1")), Constant("2"),
                     Column("b", q.u)}),
       true},
  };
  for (Case& c : cases) {
    // Tables are compared within the enclosing query, so the condition must be in place before the
    // question is asked. This call also frees the condition of the case before.
    q.Where(c.condition);
    EXPECT_EQ(c.expected, ExprMixesTables(c.condition)) << c.name;
  }
  // Entries of different queries do not count as two tables of one query.
  OwnedTree other(Query());
  // The sum t.a + w.b has the shape that counts as mixing for t and u, yet it gives false because
  // w belongs to another query.
  TKVNExprToken* foreign = AddEntry(other.root, "w");
  TKVNExprToken* sum = q.Where(Binary(kOpAdd, Column("a", q.t), Column("b", foreign)));
  EXPECT_FALSE(ExprMixesTables(sum));
}

TEST(ExprQueries, NextColumnRefRunsInTextOrder) {
  // b (line 1, column 12) + (a (1, 3) * c (2, 1))
  TKVNExprToken* a = Column("a", nullptr, 1, 3);
  TKVNExprToken* b = Column("b", nullptr, 1, 12);
  TKVNExprToken* c = Column("c", nullptr, 2, 1);
  OwnedTree tree(Binary(kOpAdd, b, Binary(kOpMultiply, a, c)));
  EXPECT_EQ(b, NextColumnRef(tree.root, nullptr));  // first in walk order
  // After b at (1, 12) the walk comes to a at (1, 3), which lies earlier in the text and is passed
  // over in favour of c at (2, 1). A loop that starts from null would thus miss a in this tree.
  EXPECT_EQ(c, NextColumnRef(tree.root, b));
  EXPECT_EQ(b, NextColumnRef(tree.root, a));
  EXPECT_EQ(nullptr, NextColumnRef(tree.root, c));
  OwnedTree none(Constant("1"));
  EXPECT_EQ(nullptr, NextColumnRef(none.root, nullptr));

  // Written left to right, the calls from nil visit each column once in text order.
  OwnedTree row(
      Row({Column("x", nullptr, 1, 2), Column("y", nullptr, 1, 5), Column("z", nullptr, 3, 1)}));
  std::vector<std::string> names;
  // Each result is handed back as the place to go on from, and the loop ends when nothing lies
  // after z.
  for (const TKVNExprToken* at = NextColumnRef(row.root, nullptr); at != nullptr;
       at = NextColumnRef(row.root, at))
    names.push_back(at->Name);
  EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), names);
}

// A column counts when it lies under a comparison or a predicate, reached through OR or NOT if
// need be. A bare u.b or the sum u.b + 1 is not a condition, so it gives false even though it
// names u.
TEST(ExprQueries, ConditionReferencesTable) {
  ThreeTables q;
  struct Case {
    const char* name;
    TKVNExprToken* condition;
    bool references_u;
  };
  std::vector<Case> cases = {
      {"comparison", Binary(kOpEqual, Column("a", q.t), Column("b", q.u)), true},
      {"comparison of t only", Binary(kOpLess, Column("a", q.t), Constant("1")), false},
      {"OR",
       Binary(kOpOr, Binary(kOpLess, Column("a", q.t), Constant("1")),
              Binary(kOpGreater, Constant("1"), Column("b", q.u))),
       true},
      {"column deep in a comparison operand",
       Binary(kOpEqual, Column("a", q.t), Binary(kOpAdd, Constant("1"), Column("b", q.u))), true},
      {"other binary operators are no conditions", Binary(kOpAdd, Column("b", q.u), Constant("1")),
       false},
      {"predicate", Predicate(kPredIsNull, {Column("b", q.u), Constant("NULL", 0)}), true},
      {"NOT", Unary(kOpNot, Predicate(kPredLike, {Column("b", q.u), Constant("'x'")})), true},
      {"bare column", Column("b", q.u), false},
  };
  for (Case& c : cases) {
    q.Where(c.condition);
    EXPECT_EQ(c.references_u, ConditionReferencesTable(c.condition, q.u)) << c.name;
    // No case mentions v, so a function that answered true for just any column would fail here.
    EXPECT_FALSE(ConditionReferencesTable(c.condition, q.v)) << c.name;
  }
  // The leading null item has to be skipped to reach the comparison on v behind it; a null list
  // simply references nothing.
  OwnedTree list(
      Container(kCodePlain, {nullptr, Binary(kOpEqual, Column("a", q.v), Constant("1"))}));
  EXPECT_TRUE(ConditionsReferenceTable(list.root, q.v));
  EXPECT_FALSE(ConditionsReferenceTable(list.root, q.u));
  EXPECT_FALSE(ConditionsReferenceTable(nullptr, q.u));
}

// One query grows step by step, and each expectation relies on what the earlier statements left in
// it.
TEST(ExprQueries, QueryTests) {
  OwnedTree query(Query());
  EXPECT_FALSE(QueryHasSeveralTables(query.root));
  TKVNExprToken* t = AddEntry(query.root, "t");
  EXPECT_FALSE(QueryHasSeveralTables(query.root));
  TKVNExprToken* u = AddEntry(query.root, "u");
  EXPECT_TRUE(QueryHasSeveralTables(query.root));

  EXPECT_FALSE(QueryHasConditions(query.root));
  u->Item(kFromConditions)->AddItem(Binary(kOpEqual, Column("a", u), Constant("1")));
  EXPECT_TRUE(QueryHasConditions(query.root));
  // The pointer is read before the item leaves the list, and the same node goes under WHERE
  // afterwards. That shows that a condition counts in either place.
  TKVNExprToken* moved = u->Item(kFromConditions)->Item(0);
  u->Item(kFromConditions)->DeleteItem(0);
  EXPECT_FALSE(QueryHasConditions(query.root));
  SetWhere(query.root, moved);
  EXPECT_TRUE(QueryHasConditions(query.root));

  EXPECT_FALSE(QueryHasNoJoinOptimize(query.root));
  // The query now carries a range clause with a null part and a marker of another kind. Neither
  // may be taken for kMarkerNoJoinOptimize.
  query->AddItem(Container(kClauseRange, {Constant("1"), nullptr}));
  query->AddItem(Container(kMarkerJoinOptimizeCosts));
  EXPECT_FALSE(QueryHasNoJoinOptimize(query.root));
  EXPECT_TRUE(QueryHasJoinOptimizeCosts(query.root));
  // The marker goes in behind the first marker place, so a search that looked just at that place
  // would not find it.
  query->InsertItem(kQueryFirstMarker + 1, Container(kMarkerNoJoinOptimize));
  EXPECT_TRUE(QueryHasNoJoinOptimize(query.root));
  // A marker code among the fixed items does not count.
  OwnedTree plain(Query());
  plain->Item(kQueryParameters)->Code = kMarkerNoJoinOptimize;
  EXPECT_FALSE(QueryHasNoJoinOptimize(plain.root));

  TKVNExprToken* j1 = AddJoin(t, kJoinComma, u, nullptr);
  TKVNExprToken* j2 = AddJoin(t, kJoinInner, u, nullptr);
  // The value -1 makes untouched ordinals visible: with false the entries are numbered and j2
  // keeps -1, with true the joins in t's list get 0 and 1 as well.
  t->Ordinal = u->Ordinal = j1->Ordinal = j2->Ordinal = -1;
  NumberFromEntries(query.root, false);
  EXPECT_EQ(0, t->Ordinal);
  EXPECT_EQ(1, u->Ordinal);
  EXPECT_EQ(-1, j2->Ordinal);
  NumberFromEntries(query.root, true);
  EXPECT_EQ(0, j1->Ordinal);
  EXPECT_EQ(1, j2->Ordinal);
}

TEST(ExprQueries, JoinLookups) {
  // FROM t JOIN u ON .. LEFT JOIN v ON .., w: u joined to t, v to u, w by comma to t.
  OwnedTree query(Query());
  TKVNExprToken* t = AddEntry(query.root, "t");
  TKVNExprToken* u = AddEntry(query.root, "u");
  TKVNExprToken* v = AddEntry(query.root, "v");
  TKVNExprToken* w = AddEntry(query.root, "w");
  TKVNExprToken* inner =
      AddJoin(t, kJoinInner, u, Binary(kOpEqual, Column("a", t), Column("a", u)));
  AddJoin(u, kJoinLeftOuter, v, Binary(kOpEqual, Column("b", u), Column("b", v)));
  AddJoin(t, kJoinComma, w, nullptr);

  // The lookup runs backwards, from a joined entry to the one whose join list targets it with the
  // given code. Since v is reached by a left outer join, asking for an inner join gives null.
  EXPECT_EQ(t, FindJoiningEntry(query.root, kJoinInner, u));
  EXPECT_EQ(u, FindJoiningEntry(query.root, kJoinLeftOuter, v));
  EXPECT_EQ(nullptr, FindJoiningEntry(query.root, kJoinInner, v));
  EXPECT_EQ(t, FindJoiningEntry(query.root, kJoinComma, w));
  EXPECT_TRUE(IsInnerJoinTarget(query.root, u));
  EXPECT_FALSE(IsInnerJoinTarget(query.root, v));
  EXPECT_FALSE(IsInnerJoinTarget(query.root, t));

  // v is reached from t by INNER then LEFT: the chain back from v meets a LEFT target (v),
  // the chain back from u meets none.
  EXPECT_TRUE(IsJoinTargetInChain(query.root, kJoinLeftOuter, v));
  EXPECT_FALSE(IsJoinTargetInChain(query.root, kJoinLeftOuter, u));
  EXPECT_FALSE(IsJoinTargetInChain(query.root, kJoinRightOuter, v));
  // A right outer join at the head of the chain is found from further down.
  TKVNExprToken* x = AddEntry(query.root, "x");
  AddJoin(x, kJoinRightOuter, t, nullptr);
  // The links are now x RIGHT t, t INNER u, u LEFT v and v INNER w. From u the way back is t,
  // which is the target of the RIGHT join, so the answer is true. From w it leads to v and ends
  // there.
  AddJoin(v, kJoinInner, w, nullptr);
  EXPECT_TRUE(IsJoinTargetInChain(query.root, kJoinRightOuter, u));
  EXPECT_FALSE(IsJoinTargetInChain(query.root, kJoinRightOuter, w));  // a LEFT join breaks it

  // The join passed in is left out of the search. The join from u to v names u in its ON condition
  // and still does not count, while the comma join from w, which has no condition but targets u,
  // does.
  EXPECT_FALSE(OtherJoinReferencesTable(query.root, inner, u));
  AddJoin(w, kJoinComma, u, nullptr);
  EXPECT_TRUE(OtherJoinReferencesTable(query.root, inner, u));
  EXPECT_FALSE(IsJoinTargetInChain(nullptr, kJoinInner, u));
}

// Going back from t leads to u and then to t again, and no LEFT join ever turns up to end the
// search. The test can finish only if the walk has a bound of its own.
TEST(ExprQueries, JoinChainThatLoopsEnds) {
  OwnedTree query(Query());
  TKVNExprToken* t = AddEntry(query.root, "t");
  TKVNExprToken* u = AddEntry(query.root, "u");
  AddJoin(t, kJoinInner, u, nullptr);
  AddJoin(u, kJoinInner, t, nullptr);  // damaged: each joins the other
  EXPECT_FALSE(IsJoinTargetInChain(query.root, kJoinLeftOuter, t));
}

// Equal levels are kept and unequal ones give 1, even when one of them is 0.
TEST(ExprQueries, CombineOptimizeLevels) {
  EXPECT_EQ(2, CombineOptimizeLevels(2, 2));
  EXPECT_EQ(0, CombineOptimizeLevels(0, 0));
  EXPECT_EQ(1, CombineOptimizeLevels(2, 0));
  EXPECT_EQ(1, CombineOptimizeLevels(0, 1));
  // In the extended form the flags decide between unequal levels. For 2 and 0 the result is 0 with
  // no flag set and 1 when only the flag of the 2 is set, on either side; for 1 and 0 with both
  // flags set it is 0.
  EXPECT_EQ(2, CombineOptimizeLevelsEx(2, false, 2, false));
  EXPECT_EQ(0, CombineOptimizeLevelsEx(2, false, 0, false));
  EXPECT_EQ(1, CombineOptimizeLevelsEx(2, true, 0, false));
  EXPECT_EQ(1, CombineOptimizeLevelsEx(0, false, 2, true));
  EXPECT_EQ(0, CombineOptimizeLevelsEx(1, true, 0, true));
}

}  // namespace
}  // namespace kvn
