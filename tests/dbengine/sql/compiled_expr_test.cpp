// The compiled expression: its prepare life cycle run with the real parser, the failure path
// that must leave no tree behind, storage and comparison, reference renaming in tree and text,
// the filter options, outer column marking and the optimiser's ordering of AND conditions
// under fake cost hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_parser.h"
#include "tests/dbengine/sql/tree_builders.h"

namespace kvn {
namespace {

using test::AddEntry;
using test::Column;
using test::Constant;
using test::OwnedTree;
using test::Query;
using test::Show;

// Wide enough for the texts used below: CONTAINS searches, subqueries inside IN, and columns or
// tables with qualifiers such as Shop.Orders.
constexpr std::int32_t kFilterFlags =
    kAllowContains | kAllowRowValues | kAllowTableQualifier | kAllowQueries |
    kAllowSchemaQualifier | kAllowDatabaseQualifier;

// An expression that parses its text with the real parser and records what its hooks see.
class ParsedExpr : public TKVNCompiledExpr {
 public:
  // The tree has to go here and not in the base destructor. By then calls to ReleaseToken would no
  // longer reach this class, and the vectors it writes to would be destroyed.
  ~ParsedExpr() override { FreeTree(); }

  // Null for an empty text means there is nothing to parse, not an error. Prepare then ends in the
  // prepared state without a tree and without calling Validate, as EmptyTextPreparesWithoutTree
  // checks.
  TKVNExprToken* Parse() override {
    // Counted before the early return, so that a parse of an empty text is counted as well.
    ++parses;
    if (SQLText().empty()) return nullptr;
    // The parser is a member and is used for several texts, so it has to be set to the current
    // text before each parse.
    parser.Initialize(*this);
    return parser.ParseExpression(kFilterFlags);
  }
  void Validate() override {
    ++validations;
    // Stored because the state ends with Prepare: a test that asks afterwards sees false again.
    seen_preparing = Preparing();
    // Both calls must be ignored while a prepare is running. If the inner Prepare did start over,
    // it would reach this method again and never come to an end.
    if (nested_prepare) {
      Unprepare();
      Prepare();
    }
    if (fail_validation) RaiseError("column not found", 1, 8);
  }
  // The nodes are freed right after: only their addresses and texts are kept.
  void ReleaseToken(TKVNExprToken* node) override {
    released.push_back(node);
    // Show prints the children along with the node. The children are reported before their parent,
    // so they must still be readable when the parent's turn comes.
    released_text.push_back(Show(node));
  }
  void AfterPrepare() override { ++after_prepare; }
  void AfterUnprepare() override { ++after_unprepare; }
  void TextChanged() override {
    ++text_changes;
    // The base version still has to run; this override only adds the count.
    TKVNCompiledExpr::TextChanged();
  }

  TKVNExprParser parser;
  bool fail_validation = false;
  bool nested_prepare = false;
  bool seen_preparing = false;
  int parses = 0;
  int validations = 0;
  int after_prepare = 0;
  int after_unprepare = 0;
  int text_changes = 0;
  std::vector<const TKVNExprToken*> released;
  std::vector<std::string> released_text;
};

// Counts a node with both operands and all items, and gives 0 for null, so leaves need no special
// case. A function call keeps its arguments as items, which is why the loop is needed beside the
// two operands.
int CountNodes(const TKVNExprToken* node) {
  if (node == nullptr) return 0;
  int count = 1 + CountNodes(node->Left()) + CountNodes(node->Right());
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) count += CountNodes(node->Item(i));
  return count;
}

// Fixes the defaults of an object that was never given a text. UseCosts is off, so Optimize works
// by levels alone until a caller turns it on.
TEST(CompiledExpr, CreatedEmptyAndUnprepared) {
  TKVNCompiledExpr expression;
  EXPECT_EQ(';', expression.Terminator);
  EXPECT_FALSE(expression.Prepared());
  EXPECT_FALSE(expression.Preparing());
  EXPECT_FALSE(expression.UseCosts);
  EXPECT_EQ(0, expression.StatementLine);
  EXPECT_EQ(0, expression.SQLLength());
  EXPECT_EQ(nullptr, expression.Tree);
  EXPECT_EQ("expression", expression.GetDescription());
}

TEST(CompiledExpr, PrepareParsesValidatesAndUnprepareFrees) {
  ParsedExpr expression;
  expression.SetText("Qty > 5");
  // The length is known from SetText on, before anything is parsed.
  EXPECT_EQ(7, expression.SQLLength());
  expression.Prepare();
  ASSERT_TRUE(expression.Prepared());
  EXPECT_EQ("(Qty > 5)", Show(expression.Tree));
  EXPECT_EQ(1, expression.validations);
  EXPECT_EQ(1, expression.after_prepare);
  EXPECT_TRUE(expression.seen_preparing);
  EXPECT_FALSE(expression.Preparing());

  // The parse count of 1 after the second call proves that the tree was kept and not built again.
  expression.Prepare();  // already prepared: nothing
  EXPECT_EQ(1, expression.parses);

  expression.Unprepare();
  EXPECT_FALSE(expression.Prepared());
  EXPECT_EQ(nullptr, expression.Tree);
  // Three nodes, the column, the constant and the comparison, each reported once.
  EXPECT_EQ(3u, expression.released.size());
  EXPECT_EQ(1, expression.after_unprepare);
}

TEST(CompiledExpr, SameTextKeepsTreeOtherCaseUnprepares) {
  ParsedExpr expression;
  expression.SetText("Qty > 5");
  expression.Prepare();
  const TKVNExprToken* tree = expression.Tree;
  expression.SetText("Qty > 5");
  EXPECT_EQ(tree, expression.Tree);
  EXPECT_TRUE(expression.Prepared());
  // Setting the identical text does not count as a change: TextChanged is not called, and the tree
  // stays at the same address.
  EXPECT_EQ(1, expression.text_changes);

  // The comparison with the old text respects case, although Equals ignores case between texts. A
  // change of case can matter inside a string constant, so the tree is dropped.
  expression.SetText("QTY > 5");
  EXPECT_FALSE(expression.Prepared());
  EXPECT_EQ(nullptr, expression.Tree);
  EXPECT_EQ(2, expression.text_changes);
  EXPECT_EQ(1, expression.after_unprepare);
}

TEST(CompiledExpr, EmptyTextPreparesWithoutTree) {
  ParsedExpr expression;
  expression.Prepare();
  EXPECT_TRUE(expression.Prepared());
  EXPECT_EQ(nullptr, expression.Tree);
  EXPECT_EQ(0, expression.validations);
  // The hook after prepare is skipped as well. A subclass that sets up its state there has to cope
  // with a prepared expression for which the hook never ran.
  EXPECT_EQ(0, expression.after_prepare);
}

TEST(CompiledExpr, FailedValidationReleasesEveryNodeAndStaysUnprepared) {
  ParsedExpr expression;
  // Nine nodes: the leaves a, b, c, d and 2, then the product, the sum, the call and the
  // comparison. The mix of operands and items makes sure the cleanup walks both.
  expression.SetText("a + b * c = f(d, 2)");
  expression.fail_validation = true;
  try {
    expression.Prepare();
    FAIL() << "no error";
  } catch (const EKVNException& e) {
    // The plain error raised by Validate comes out wrapped, with code 700 and with the description
    // of the expression and the position in its message.
    EXPECT_EQ(700, e.ErrorCode());
    EXPECT_EQ("An error was found in the expression at line 1 and column 8 (column not found)",
              e.ErrorMsg());
  }
  // After the failure the object must be as if Prepare had not been called, with neither state
  // flag left on.
  EXPECT_FALSE(expression.Prepared());
  EXPECT_FALSE(expression.Preparing());
  EXPECT_EQ(nullptr, expression.Tree);
  EXPECT_EQ(0, expression.after_prepare);
  // Every node once, the root last.
  ASSERT_EQ(9u, expression.released.size());
  EXPECT_EQ("a", expression.released_text.front());
  // Show prints the call f(d, 2) as <26>, without its arguments. That the rest of the text is
  // complete shows that the subtrees were still attached when the root was released.
  EXPECT_EQ("((a + (b * c)) = <26>)", expression.released_text.back());

  // The same object is prepared again without a new SetText, so the failure must have left the
  // text in place too.
  expression.fail_validation = false;
  expression.Prepare();
  EXPECT_TRUE(expression.Prepared());
  EXPECT_EQ(9, CountNodes(expression.Tree));
}

TEST(CompiledExpr, SyntaxErrorLeavesNoTree) {
  ParsedExpr expression;
  expression.SetText("a + ");
  EXPECT_THROW(expression.Prepare(), EKVNException);
  EXPECT_FALSE(expression.Prepared());
  EXPECT_EQ(nullptr, expression.Tree);
  // The parser threw, so Validate was never reached; it can rely on a complete tree.
  EXPECT_EQ(0, expression.validations);
}

TEST(CompiledExpr, ErrorsOfAStatementInsideAScriptPointIntoTheScript) {
  ParsedExpr expression;
  expression.SetText("a + b = c");
  expression.fail_validation = true;
  expression.StatementLine = 12;
  expression.StatementColumn = 3;
  try {
    expression.Prepare();
    FAIL() << "no error";
  } catch (const EKVNException& e) {
    EXPECT_EQ("An error was found in the expression at line 12 and column 3 (column not found)",
              e.ErrorMsg());
    EXPECT_EQ(12, e.ErrorLine());
    EXPECT_EQ(3, e.ErrorColumn());
  }
}

TEST(CompiledExpr, PrepareFromInsideAPrepareDoesNothing) {
  ParsedExpr expression;
  expression.SetText("a = 1");
  // Makes Validate call Unprepare and then Prepare while the outer Prepare is still running.
  expression.nested_prepare = true;
  expression.Prepare();
  EXPECT_TRUE(expression.Prepared());
  EXPECT_EQ(1, expression.parses);
  // The inner Unprepare was ignored too. Otherwise it would have freed the tree that the outer
  // call was still working on.
  EXPECT_EQ(0, expression.after_unprepare);
  EXPECT_NE(nullptr, expression.Tree);
}

TEST(CompiledExpr, TreeIsReleasedBottomUp) {
  ParsedExpr expression;
  expression.SetText("a + b * c");
  expression.Prepare();
  const TKVNExprToken* plus = expression.Tree;
  const TKVNExprToken* times = plus->Right();
  // Operands come before their operator and the left side before the right. The addresses are
  // collected while the tree exists; after Unprepare they are compared as values and not
  // dereferenced.
  const std::vector<const TKVNExprToken*> order = {plus->Left(), times->Left(), times->Right(),
                                                   times, plus};
  expression.Unprepare();
  EXPECT_EQ(order, expression.released);
}

TEST(CompiledExpr, SetTreeTakesTheParentsText) {
  // The holder stands for a select column: it carries the source text, while its item is the
  // expression without a text of its own.
  OwnedTree holder(test::Node(kKindSelectColumn));
  holder->Text = "Qty * 2";
  holder->AddItem(test::Binary(kOpMultiply, Column("Qty"), Constant("2")));
  ParsedExpr expression;
  expression.SetText("old");
  expression.SetTree(holder->Item(0));
  // Prepared although Parse never ran: a tree taken over counts as the result of a prepare.
  EXPECT_TRUE(expression.Prepared());
  EXPECT_EQ("Qty * 2", expression.SQLText());
  EXPECT_EQ(7, expression.SQLLength());
  EXPECT_EQ("(Qty * 2)", Show(expression.Tree));
  // The expression works on a copy. The holder still owns its item and frees it at the end of the
  // test.
  EXPECT_NE(holder->Item(0), expression.Tree);

  // A subtree of the expression's own tree.
  expression.SetTree(expression.Tree->Left());
  // The source was part of the tree being replaced, so the copy has to be made before the old tree
  // is freed.
  EXPECT_EQ("Qty", Show(expression.Tree));
  EXPECT_EQ("", expression.SQLText());  // the copy of the root has no parent
  EXPECT_TRUE(expression.Prepared());

  // Null clears everything: tree, text length and the prepared state.
  expression.SetTree(nullptr);
  EXPECT_FALSE(expression.Prepared());
  EXPECT_EQ(nullptr, expression.Tree);
  EXPECT_EQ(0, expression.SQLLength());
}

TEST(CompiledExpr, AssignCopiesTreeTextAndState) {
  ParsedExpr source;
  source.SetText("a = 1");
  source.Prepare();
  ParsedExpr copy;
  copy.Assign(source);
  EXPECT_TRUE(copy.Prepared());
  EXPECT_EQ("a = 1", copy.SQLText());
  EXPECT_EQ(5, copy.SQLLength());
  EXPECT_EQ("(a = 1)", Show(copy.Tree));
  // Two separate trees with equal content, so each object can free its own.
  EXPECT_NE(source.Tree, copy.Tree);
  EXPECT_TRUE(copy.Equals(source));

  // Assigning an object to itself must not free the tree before it is copied; text, tree and state
  // all have to survive.
  copy.Assign(copy);
  EXPECT_EQ("a = 1", copy.SQLText());
  EXPECT_TRUE(copy.Prepared());
  EXPECT_EQ("(a = 1)", Show(copy.Tree));

  ParsedExpr unprepared;
  unprepared.SetText("b = 2");
  copy.Assign(unprepared);
  EXPECT_FALSE(copy.Prepared());
  // The state is copied as well as the text. An unprepared source takes away the tree the target
  // had, since that tree belongs to the old text.
  EXPECT_EQ(nullptr, copy.Tree);
  EXPECT_EQ("b = 2", copy.SQLText());
}

TEST(CompiledExpr, Equality) {
  struct Case {
    const char* first;
    bool prepare_first;
    const char* second;
    bool prepare_second;
    bool equal;
  };
  // Trees decide only when both sides are prepared; then spacing does not matter. In the other
  // rows the texts are compared, ignoring case and trailing blanks.
  const Case cases[] = {
      {"a = 1", true, "a  =  1", true, true},    // same trees
      {"a = 1", true, "a = 2", true, false},     // both prepared: trees decide
      {"a = 1", false, "A = 1  ", false, true},  // texts without case and trailing blanks
      {"a = 1", false, "a = 2", false, false},   // two texts not parsed yet
      {"a = 1", true, "A = 1", false, true},     // one prepared: texts decide
      {"a = 1", true, "a = 2", false, false},
      {"", true, "", true, true},
  };
  for (const Case& c : cases) {
    ParsedExpr first, second;
    first.SetText(c.first);
    second.SetText(c.second);
    if (c.prepare_first) first.Prepare();
    if (c.prepare_second) second.Prepare();
    EXPECT_EQ(c.equal, first.Equals(second)) << c.first << " / " << c.second;
    // Asked in both directions, because the rows with one prepared side could otherwise pass one
    // way round and fail the other.
    EXPECT_EQ(c.equal, second.Equals(first)) << c.second << " / " << c.first;
  }
}

TEST(CompiledExpr, StreamHoldsOnlyTheText) {
  ParsedExpr source;
  source.SetText("Qty > 5");
  source.Prepare();
  TKVNMemoryStream stream;
  source.SaveToStream(stream);
  // Four bytes besides the seven of the text. The prepared tree is not written and has to be
  // parsed again after loading.
  EXPECT_EQ(4 + 7, stream.GetSize());

  ParsedExpr target;
  target.SetText("Qty > 5");
  target.Prepare();
  // Saving leaves the position at the end of the stream, so it has to go back to the start before
  // each load.
  stream.SetPosition(0);
  target.LoadFromStream(stream);
  EXPECT_TRUE(target.Prepared());  // the same text keeps the tree

  ParsedExpr other;
  other.SetText("b = 1");
  other.Prepare();
  stream.SetPosition(0);
  other.LoadFromStream(stream);
  EXPECT_EQ("Qty > 5", other.SQLText());
  EXPECT_EQ(7, other.SQLLength());
  EXPECT_FALSE(other.Prepared());
  EXPECT_EQ(nullptr, other.Tree);
  // Loading a different text drops the tree without going through TextChanged. A subclass that
  // watches only that hook does not notice a load, but AfterUnprepare does run.
  EXPECT_EQ(1, other.text_changes);  // only the SetText above
  EXPECT_EQ(1, other.after_unprepare);
}

TEST(CompiledExpr, MemorySizeCountsTheText) {
  ParsedExpr expression;
  expression.SetText("Qty > 5");
  expression.Prepare();
  TKVNExpr plain;
  plain.SetTree(expression.Tree);
  EXPECT_EQ(plain.MemorySize() + 7, expression.MemorySize());
}

// ---- renaming

struct RenameCase {
  const char* text;
  // The kind of node to rename, so a column and a function of the same name are not confused.
  std::uint8_t kind;
  const char* old_name;
  const char* new_name;
  // The whole text expected afterwards, including the spacing that must not change.
  const char* renamed;
};

TEST(CompiledExpr, RenameReferencePatchesTreeAndText) {
  // The rows cover what goes wrong when names are replaced in a text. A new length moves the later
  // places: Qty*Qty+Qty shrinks from 11 characters to 5. Old names match in any case, and blanks
  // around the dot stay. A quoted name stays quoted, and Order Qty gains quotes because of its
  // blank. Renaming the table orders leaves the schema Shop, the alias o and the columns alone.
  const RenameCase cases[] = {
      {"Qty * Qty + Price", kKindColumnRef, "qty", "Amount", "Amount * Amount + Price"},
      {"Qty*Qty+Qty", kKindColumnRef, "Qty", "Q", "Q*Q+Q"},
      {"t.Qty > 1 AND u . qty < 2", kKindColumnRef, "QTY", "Amount",
       "t.Amount > 1 AND u . Amount < 2"},
      {"\"Qty\" > 0", kKindColumnRef, "Qty", "Amount", "\"Amount\" > 0"},
      {"Qty > 0", kKindColumnRef, "Qty", "Order Qty", "\"Order Qty\" > 0"},
      {"Rate(Rate(Qty)) + 1", kKindFunctionCall, "rate", "Tax", "Tax(Tax(Qty)) + 1"},
      {"Price > 0", kKindColumnRef, "Qty", "Amount", "Price > 0"},
      {"Qty IN (SELECT Qty FROM Shop.Orders o WHERE o.Qty > 1)", kKindFromEntry, "orders", "Sales",
       "Qty IN (SELECT Qty FROM Shop.Sales o WHERE o.Qty > 1)"},
  };
  for (const RenameCase& c : cases) {
    ParsedExpr expression;
    expression.SetText(c.text);
    // There is no Prepare before this call; the method prepares the expression itself, since it
    // needs the tree to find the references.
    expression.RenameReference(c.kind, c.old_name, c.new_name);
    EXPECT_EQ(c.renamed, expression.SQLText()) << c.text;
    EXPECT_EQ(static_cast<std::int32_t>(std::string(c.renamed).size()), expression.SQLLength());
    EXPECT_TRUE(expression.Prepared());
    // A fresh parse of the patched text must give the patched tree. This catches a rename that
    // reached one of the two but not the other.
    ParsedExpr reparsed;
    reparsed.SetText(expression.SQLText());
    reparsed.Prepare();
    EXPECT_TRUE(TreesEqual(reparsed.Tree, expression.Tree)) << c.text;
  }
}

TEST(CompiledExpr, RenameWithAFailingPrepareChangesNothing) {
  ParsedExpr expression;
  expression.SetText("Qty + ");
  // The prepare inside the rename throws on the incomplete text before a single character is
  // replaced.
  EXPECT_THROW(expression.RenameReference(kKindColumnRef, "Qty", "Amount"), EKVNException);
  EXPECT_EQ("Qty + ", expression.SQLText());
  EXPECT_FALSE(expression.Prepared());
}

// ---- filter options

struct FilterCase {
  const char* text;
  bool case_insensitive;
  bool no_partial_compare;
  // The root after the pass, as Show prints it; strings appear without quotes.
  const char* result;
  std::int32_t partial_length;  // of the root
  // Whether the column was marked for comparison without case, not the comparison itself.
  bool column_case_insensitive;
};

TEST(CompiledExpr, FilterOptions) {
  // For = and <> asterisks at the end of the string are removed, and the number of characters left
  // becomes the partial length: Sm** gives Sm and 2. A string of nothing but asterisks turns into
  // a null test. An asterisk in the middle, or behind another operator such as >, is an ordinary
  // character. A constant on the left moves to the right and turns the operator round, so 5 < Qty
  // becomes Qty > 5.
  const FilterCase cases[] = {
      {"Name = 'Sm*'", false, false, "(Name = Sm)", 2, false},
      {"Name = 'Sm*'", true, false, "(Name = Sm)", 2, true},
      {"Name = 'Sm*'", true, true, "(Name = Sm*)", 0, true},
      {"Name = 'Sm**'", false, false, "(Name = Sm)", 2, false},
      {"Name <> 'Sm*'", false, false, "(Name <> Sm)", 2, false},
      {"Name = '*'", false, false, "Name IS NOT NULL", 0, false},
      {"Name = '**'", true, false, "Name IS NOT NULL", 0, true},
      {"Name = '*'", false, true, "(Name = *)", 0, false},
      {"Name <> '*'", false, false, "Name IS NULL", 0, false},
      {"Name = 'S*m'", false, false, "(Name = S*m)", 0, false},
      {"Name > 'Sm*'", true, false, "(Name > Sm*)", 0, false},
      {"'Sm*' = Name", false, false, "(Name = Sm)", 2, false},
      {"5 = Qty", false, false, "(Qty = 5)", 0, false},
      {"5 < Qty", false, false, "(Qty > 5)", 0, false},
      {"Qty = 5", true, false, "(Qty = 5)", 0, false},
      {"a = b", true, false, "(a = b)", 0, false},
      {"NOT (Name = 'Sm*')", false, false, "(Name <> Sm)", 2, false},
      {"Name LIKE 'S%'", true, false, "Name LIKE S%", 0, true},
  };
  for (const FilterCase& c : cases) {
    ParsedExpr expression;
    expression.SetText(c.text);
    expression.Prepare();
    expression.ApplyFilterOptions(c.case_insensitive, c.no_partial_compare);
    const TKVNExprToken* root = expression.Tree;
    EXPECT_EQ(c.result, Show(root)) << c.text;
    EXPECT_EQ(c.partial_length, root->PartialLength) << c.text;
    // Predicates such as LIKE or IS NULL keep the tested value as item 0, comparisons as the left
    // operand.
    const TKVNExprToken* column = root->Kind == kKindPredicate ? root->Item(0) : root->Left();
    EXPECT_EQ(c.column_case_insensitive, column->CaseInsensitive()) << c.text;
    // The pass may put another node at the root, for instance when NOT is folded into <>. The new
    // root must not point to a parent that is gone.
    EXPECT_EQ(nullptr, root->Parent());
  }
}

TEST(CompiledExpr, WildcardOnlyBecomesAnUntypedNullTest) {
  ParsedExpr expression;
  // The wildcard test sits below an AND, so the replacement has to be linked into a parent and not
  // just become the root.
  expression.SetText("Name = '*' AND Qty = 1");
  expression.Prepare();
  expression.ApplyFilterOptions(false, false);
  const TKVNExprToken* test = expression.Tree->Left();
  ASSERT_EQ(kKindPredicate, test->Kind);
  EXPECT_EQ(kPredIsNotNull, test->Code);
  // The new predicate has no operands. The column and a null constant are its two items, so code
  // written for binary nodes finds nothing there.
  EXPECT_EQ(nullptr, test->Left());
  EXPECT_EQ(nullptr, test->Right());
  ASSERT_EQ(2, test->ItemCount());
  // The column was moved from the old comparison, so its parent link must now lead to the new
  // node.
  EXPECT_EQ(test, test->Item(0)->Parent());
  EXPECT_TRUE(test->Item(1)->IsNullConstant());
}

TEST(CompiledExpr, FilterOptionsKeepACaseInsensitiveColumn) {
  ParsedExpr expression;
  expression.SetText("Name = 'x' OR Name IN ('a', 'b')");
  expression.Prepare();
  // The marks are set by hand, once on an operand and once on an item, before the pass runs with
  // the case option off.
  expression.Tree->Left()->Left()->SetCaseInsensitive(true);
  expression.Tree->Right()->Item(0)->SetCaseInsensitive(true);
  expression.ApplyFilterOptions(false, false);
  // Turning the option off means that no marks are added. It does not clear marks that were there
  // before.
  EXPECT_TRUE(expression.Tree->Left()->Left()->CaseInsensitive());
  EXPECT_TRUE(expression.Tree->Right()->Item(0)->CaseInsensitive());
}

TEST(CompiledExpr, PassesLeaveAnUnpreparedExpressionAlone) {
  ParsedExpr expression;
  OwnedTree tree(test::Binary(kOpEqual, Constant("5"), Column("Qty")));
  expression.SetTree(tree.root);
  // Leaves the object with no tree, the state in which the three passes below have to return
  // without doing anything.
  expression.Unprepare();
  expression.ApplyFilterOptions(true, false);
  expression.MarkOuterColumns(nullptr);
  expression.Optimize();
  EXPECT_EQ(nullptr, expression.Tree);
}

// ---- outer columns

TEST(CompiledExpr, MarkOuterColumns) {
  OwnedTree query(Query());
  TKVNExprToken* orders = AddEntry(query.root, "Orders");
  TKVNExprToken* lines = AddEntry(query.root, "Lines");
  // The first three columns are bound to an entry of the query; Free is not. They are spread over
  // comparisons, function arguments and a unary minus, so the walk has to reach each kind of
  // child.
  OwnedTree condition(test::Binary(
      kOpAnd, test::Binary(kOpEqual, Column("Id", orders), Column("OrderId", lines)),
      test::Function(kFuncUserDefined,
                     {Column("Qty", lines), test::Unary(kOpNegate, Column("Free"))})));
  TKVNCompiledExpr expression;
  expression.SetTree(condition.root);
  // The pointers are taken from the expression's own copy. The nodes of `condition` are not
  // touched by the marking.
  const TKVNExprToken* id = expression.Tree->Left()->Left();
  const TKVNExprToken* order_id = expression.Tree->Left()->Right();
  const TKVNExprToken* qty = expression.Tree->Right()->Item(0);
  const TKVNExprToken* free = expression.Tree->Right()->Item(1)->Left();

  // Orders is now the table being filtered, so columns bound to another entry become outer
  // references. Only Id stays a plain column.
  expression.MarkOuterColumns(orders);
  EXPECT_EQ(kKindColumnRef, id->Kind);
  EXPECT_EQ(kKindOuterColumnRef, order_id->Kind);
  EXPECT_EQ(kKindOuterColumnRef, qty->Kind);
  EXPECT_EQ(kKindColumnRef, free->Kind);  // unbound

  // The second call starts from the marks of the first, so it has to turn OrderId and Qty back as
  // well as mark Id.
  expression.MarkOuterColumns(lines);
  EXPECT_EQ(kKindOuterColumnRef, id->Kind);
  EXPECT_EQ(kKindColumnRef, order_id->Kind);
  EXPECT_EQ(kKindColumnRef, qty->Kind);

  // Null means no current table; the marks are all taken back.
  expression.MarkOuterColumns(nullptr);
  EXPECT_EQ(kKindColumnRef, id->Kind);
  EXPECT_EQ(kKindColumnRef, order_id->Kind);
}

// ---- hooks

TEST(CompiledExpr, BaseHooksAnswerFromTheFirstFromEntry) {
  OwnedTree query(Query());
  TKVNExprToken* entry = AddEntry(query.root, "Orders");
  entry->SchemaName = "sales";
  entry->DatabaseName = "Shop";
  AddEntry(query.root, "Lines");
  TKVNExprToken* column = Column("Qty");
  // The condition goes into the query tree, which gives the column a path up to the FROM entries.
  // The pointer `column` stays usable because the query now holds the node.
  test::SetWhere(query.root, test::Binary(kOpEqual, column, Constant("1")));
  TKVNCompiledExpr expression;
  // Starts with a leftover value, so the test sees that a hook clears the name when it has no
  // answer.
  std::string name = "stale";
  expression.GetDatabaseName(column, name);
  EXPECT_EQ("Shop", name);
  expression.GetDatabaseName(column->Parent(), name);
  EXPECT_EQ("", name);  // not a column reference
  expression.GetSchemaName(column, name);
  EXPECT_EQ("sales", name);
  // The comparison node is enough here: the table name is found from any node below the query,
  // while the database name above was given only for a column reference.
  expression.GetTableName(column->Parent(), name);
  EXPECT_EQ("Orders", name);

  // A column outside any query has no FROM entry to ask, so both names come back empty.
  OwnedTree alone(Column("Qty"));
  expression.GetTableName(alone.root, name);
  EXPECT_EQ("", name);
  expression.GetDatabaseName(alone.root, name);
  EXPECT_EQ("", name);

  // The base class has no rows to resolve against, so it resets the code to 0 whatever it was
  // before.
  column->Code = 7;
  expression.ResolveRowReference(column);
  EXPECT_EQ(0, column->Code);
  // From here on the base class answers with nothing: false, null, 0 or an empty text. A subclass
  // for a real table has to override what it needs.
  EXPECT_FALSE(expression.TableHasColumn(entry, column));
  EXPECT_FALSE(expression.HasTextIndex(column));
  EXPECT_EQ(nullptr, expression.GetFunctionParam("f", 0));
  EXPECT_EQ(nullptr, expression.GetProcedureParam("p", 0));
  EXPECT_EQ(0, expression.GetRowCount());
  EXPECT_EQ(0, expression.GetRowSize());
  std::string text = "stale";
  expression.BuildFormattedText(text);
  EXPECT_EQ("", text);
}

class TextExpr : public ParsedExpr {
 public:
  void BuildText(const TKVNExprToken* node, bool formatted, std::string& text, bool with_values,
                 bool with_costs) override {
    // Writes the arguments it was called with into the text, so the test can read off which node
    // and which flags were passed.
    text = (node == Tree ? "tree" : "node") + std::string(formatted ? " formatted" : "") +
           (with_values ? " values" : "") + (with_costs ? " costs" : "");
  }
};

TEST(CompiledExpr, FormattedTextIsThePlanTextOfTheTree) {
  TextExpr expression;
  expression.SetText("a = 1");
  expression.Prepare();
  std::string text;
  expression.BuildFormattedText(text);
  // Values are asked for in both calls, whereas costs appear only once UseCosts is on.
  EXPECT_EQ("tree formatted values", text);
  expression.UseCosts = true;
  expression.BuildFormattedText(text);
  EXPECT_EQ("tree formatted values costs", text);
}

// ---- optimiser

struct Estimate {
  // 0 stands for a condition without an index in these tests; 1 and 2 are indexed, and 2 is the
  // better one.
  std::int32_t level;
  std::int32_t rows;
  std::int64_t cost;
  std::string index;
};

// A table of 1,000 rows of 100 bytes whose conditions cost what the column's estimate says.
class CostedExpr : public ParsedExpr {
 public:
  // With the row size below this makes a full scan cost 1000 x 100 = 100000, the number used for
  // the unindexed columns in the estimates.
  std::int32_t GetRowCount() override { return 1000; }
  std::int32_t GetRowSize() override { return 100; }
  void GetScanName(std::string& name) override { name = "Scan of Orders"; }
  void OptimizeCondition(TKVNExprToken* node, bool use_costs) override {
    // Recorded before any return, so that conditions without an estimate also show up in the list
    // of what was asked.
    optimized.push_back(Show(node));
    const TKVNExprToken* column = node->Kind == kKindPredicate ? node->Item(0) : node->Left();
    // Constants such as 1 = 1 stop here and keep the values they came with.
    if (column == nullptr || column->Kind != kKindColumnRef) return;
    auto found = estimates.find(column->Name);
    if (found == estimates.end()) return;
    node->OptimizeLevel = found->second.level;
    node->IndexName = found->second.index;
    // Exactly one of the two names is filled: the index if there is one, otherwise the column that
    // lacks it.
    node->UnindexedColumns = found->second.index.empty() ? column->Name : "";
    node->IndexNumber = found->second.level > 0 ? 1 : -1;
    // Without costs both estimates stay untouched, and the ordering has only the levels to go by.
    if (use_costs) {
      node->RowEstimate = found->second.rows;
      node->CostEstimate = found->second.cost;
    }
  }

  // The tree of the text once prepared and optimised.
  const TKVNExprToken* Optimized(const std::string& text, bool use_costs) {
    // Has to be set before Optimize, which passes it on to the hook. The returned tree belongs to
    // this object and is valid only until the next text or Unprepare.
    UseCosts = use_costs;
    SetText(text);
    Prepare();
    Optimize();
    return Tree;
  }

  std::map<std::string, Estimate> estimates;
  std::vector<std::string> optimized;
};

TEST(CompiledExpr, OptimizePutsTheCheaperConditionFirst) {
  CostedExpr expression;
  // A is a full scan, B finds 10 rows through its index at a cost of 500.
  expression.estimates = {{"A", {0, 1000, 100000, ""}}, {"B", {2, 10, 500, "ByB"}}};
  const TKVNExprToken* root = expression.Optimized("A = 1 AND B = 2", true);
  EXPECT_EQ("((B = 2) AND (A = 1))", Show(root));
  // One side indexed and the other read from its rows gives 1, not the 2 of B alone.
  EXPECT_EQ(1, root->OptimizeLevel);
  EXPECT_EQ(10, root->RowEstimate);
  // A is read from B's 10 rows: 10 x 100 bytes instead of its own full scan.
  EXPECT_EQ(0, root->Right()->OptimizeLevel);
  EXPECT_EQ(10, root->Right()->RowEstimate);
  EXPECT_EQ(1000, root->Right()->CostEstimate);
  EXPECT_EQ("Scan of Orders", root->Right()->IndexName);
  EXPECT_EQ("", root->Right()->UnindexedColumns);
  // B's own 500 plus the 1000 for reading A from B's ten rows.
  EXPECT_EQ(1500, root->CostEstimate);
  // Swapping the operands has to leave the parent links intact.
  EXPECT_EQ(root, root->Left()->Parent());
}

TEST(CompiledExpr, OptimizeBringsTheBestOfAChainToTheFront) {
  CostedExpr expression;
  // C is the cheapest and stands last, so it has to move past two conditions and not just one.
  expression.estimates = {{"A", {1, 500, 40000, "ByA"}},
                          {"B", {1, 400, 30000, "ByB"}},
                          {"C", {2, 5, 200, "ByC"}}};
  const TKVNExprToken* root = expression.Optimized("A = 1 AND B = 2 AND C = 3", true);
  ASSERT_EQ(kOpAnd, root->Code);
  EXPECT_EQ("(C = 3)", Show(root->Left()));
  EXPECT_EQ(5, root->RowEstimate);
  EXPECT_EQ(1, root->OptimizeLevel);
  // Only the first place is fixed by this test. The other two conditions must still be present, in
  // whichever order.
  const std::string text = Show(root);
  EXPECT_NE(std::string::npos, text.find("(A = 1)"));
  EXPECT_NE(std::string::npos, text.find("(B = 2)"));
}

TEST(CompiledExpr, OptimizeWithoutCostsOrdersByLevel) {
  struct Case {
    std::int32_t level_a, level_b;
    const char* order;
    std::int32_t level;
  };
  // The condition with the higher level goes first. The AND reaches level 2 only if both sides
  // have it; the other rows give 1.
  const Case cases[] = {
      {2, 0, "((A = 1) AND (B = 2))", 1},
      {0, 2, "((B = 2) AND (A = 1))", 1},
      {1, 1, "((B = 2) AND (A = 1))", 1},  // a tie goes to the second
      {2, 2, "((B = 2) AND (A = 1))", 2},
  };
  for (const Case& c : cases) {
    CostedExpr expression;
    expression.estimates = {{"A", {c.level_a, 0, 0, "ByA"}}, {"B", {c.level_b, 0, 0, "ByB"}}};
    expression.Optimized("A = 1 AND B = 2", false);
    EXPECT_EQ(c.order, Show(expression.Tree));
    EXPECT_EQ(c.level, expression.Tree->OptimizeLevel);
    // No cost is worked out in this mode, not even a default.
    EXPECT_EQ(0, expression.Tree->CostEstimate);
  }
}

TEST(CompiledExpr, OrLevels) {
  struct Case {
    const char* text;
    std::int32_t level;
  };
  // Both sides of an OR have to be searched, so one unindexed side spoils the other: levels 2 and
  // 0 give 0. A text search is the exception and gives 1. In the last row the AND mixes an indexed
  // and an unindexed condition, and that pulls the OR down to 0.
  const Case cases[] = {
      {"A = 1 OR B = 2", 0},               // indexed OR unindexed
      {"Doc CONTAINS 'x' OR B = 2", 1},    // the indexed side is a text search
      {"B = 2 OR Doc CONTAINS 'x'", 1},
      {"A = 1 OR A = 2", 2},
      {"A = 1 AND B = 2 OR A = 3", 0},
  };
  for (const Case& c : cases) {
    CostedExpr expression;
    expression.estimates = {
        {"A", {2, 1, 10, "ByA"}}, {"B", {0, 1000, 100000, ""}}, {"Doc", {2, 3, 30, "Words"}}};
    expression.Optimized(c.text, false);
    EXPECT_EQ(c.level, expression.Tree->OptimizeLevel) << c.text;
  }
}

TEST(CompiledExpr, OrCostsAreTheLarger) {
  CostedExpr expression;
  expression.estimates = {{"A", {2, 1, 10, "ByA"}}, {"B", {0, 1000, 100000, ""}}};
  expression.Optimized("A = 1 OR B = 2", true);
  // The operands keep their order. Unlike AND, an OR gains nothing from putting the cheaper side
  // first.
  EXPECT_EQ("((A = 1) OR (B = 2))", Show(expression.Tree));
  // The larger of 1 and 1000 rows, and below it the larger of 10 and 100000; nothing is added up.
  EXPECT_EQ(1000, expression.Tree->RowEstimate);
  EXPECT_EQ(100000, expression.Tree->CostEstimate);
}

TEST(CompiledExpr, PlanTextsOfAndAndOr) {
  struct Case {
    const char* text;
    const char* index;
    const char* unindexed;
  };
  // The index name is kept only when both sides share it at the same level. The unindexed columns
  // are joined with a comma, and a column named twice is listed once, so B with B gives B.
  const Case cases[] = {
      {"A = 1 OR A = 2", "ByA", ""},
      {"B = 1 OR C = 2", "", "B,C"},  // both unindexed under the same empty index name
      {"B = 1 OR B = 2", "", "B"},
      {"A = 1 OR D = 2", "", ""},     // different indexes at the same level
      {"A = 1 OR B = 2", "", ""},     // different levels
  };
  for (const Case& c : cases) {
    CostedExpr expression;
    expression.estimates = {{"A", {2, 1, 10, "ByA"}},
                            {"B", {0, 1000, 100000, ""}},
                            {"C", {0, 1000, 100000, ""}},
                            {"D", {2, 1, 10, "ByD"}}};
    expression.Optimized(c.text, false);
    EXPECT_EQ(c.index, expression.Tree->IndexName) << c.text;
    EXPECT_EQ(c.unindexed, expression.Tree->UnindexedColumns) << c.text;
  }
}

TEST(CompiledExpr, WhichConditionsTheOptimiserIsAskedAbout) {
  struct Case {
    const char* text;
    std::vector<std::string> asked;
  };
  // The hook is asked about conditions that compare one plain column with constants, about
  // constants alone, and about NOT A. A second column, or arithmetic on the column, keeps a
  // condition away from it.
  const Case cases[] = {
      {"A = 1", {"(A = 1)"}},
      {"A = B", {}},                             // columns on both sides
      {"A + 1 = 2", {}},                         // not a plain column
      {"1 = 1", {"(1 = 1)"}},                    // no column at all
      {"A BETWEEN 1 AND 2", {"A BETWEEN 1 2"}},
      {"A BETWEEN 1 AND B", {}},
      {"A IN (1, 2)", {"A IN 1 2"}},
      {"A IN (1, B)", {}},
      {"A IS NULL", {"A IS NULL"}},
      {"A LIKE 'x%'", {"A LIKE x%"}},
      {"NOT A", {"NOT A"}},
      {"A + 1", {}},
      // After the tie put the second first, only the constant is looked at again.
      {"A = 1 AND 2 = 2", {"(A = 1)", "(2 = 2)", "(2 = 2)"}},
  };
  for (const Case& c : cases) {
    CostedExpr expression;
    // There are no estimates in this test, so the hook only records; the conditions themselves are
    // what counts.
    expression.Optimized(c.text, false);
    EXPECT_EQ(c.asked, expression.optimized) << c.text;
    if (c.asked.empty()) {
      // A condition the hook never sees is still described in the plan, as a scan of the table
      // with no index number.
      EXPECT_EQ("Scan of Orders", expression.Tree->IndexName) << c.text;
      EXPECT_EQ(-1, expression.Tree->IndexNumber) << c.text;
    }
  }
}

TEST(CompiledExpr, ReorderingKeepsEachConditionsEstimate) {
  struct Case {
    const char* text;
    const char* order;
    std::int32_t rows;
    std::int64_t cost;
  };
  // A's index is poor, B and C are cheap and D costs between them; every condition on the rows
  // is estimated once however far the reordering moves it.
  const Case cases[] = {
      {"A = 1 AND B = 2 AND C = 3", "((B = 2) AND ((C = 3) AND (A = 1)))", 5, 700},
      {"A = 1 AND (B = 2 OR C = 3) AND D = 4", "(((B = 2) OR (C = 3)) AND ((D = 4) AND (A = 1)))",
       7, 1000},
      {"D = 4 AND A = 1 AND 1 = 1 AND B = 2", "((B = 2) AND ((D = 4) AND ((A = 1) AND (1 = 1))))",
       5, 700},
  };
  for (const Case& c : cases) {
    CostedExpr expression;
    expression.estimates = {{"A", {1, 500, 40000, "ByA"}},
                            {"B", {2, 5, 200, "ByB"}},
                            {"C", {2, 7, 300, "ByB"}},
                            {"D", {2, 50, 2000, "ByD"}}};
    const TKVNExprToken* root = expression.Optimized(c.text, true);
    EXPECT_EQ(c.order, Show(root)) << c.text;
    for (const char* condition : {"(A = 1)", "(B = 2)", "(C = 3)", "(D = 4)"}) {
      // Asking again after a move would overwrite an estimate that had already been lowered to the
      // rows of the leading condition.
      const auto asked = std::count(expression.optimized.begin(), expression.optimized.end(),
                                    std::string(condition));
      // The text of a case may have no bracket directly around a condition, so only the inner
      // part, such as A = 1, is searched for.
      const std::string bare = std::string(condition).substr(1, 5);  // without the brackets
      // Conditions absent from the text must not be asked about, the others exactly once. The
      // constant 1 = 1 is left out of the check.
      EXPECT_EQ(std::string(c.text).find(bare) != std::string::npos ? 1 : 0, asked)
          << c.text << " " << condition;
    }
    EXPECT_EQ(c.rows, root->RowEstimate) << c.text;
    EXPECT_EQ(c.cost, root->CostEstimate) << c.text;
  }
}

TEST(CompiledExpr, TextSearchesAreNotDemoted) {
  CostedExpr expression;
  // Reading Doc from A's ten rows would cost 10 x 100 = 1000, far below its own 90000. The test
  // therefore shows that the text search is kept for its kind and not for its cost.
  expression.estimates = {{"A", {2, 10, 500, "ByA"}}, {"Doc", {2, 400, 90000, "Words"}}};
  const TKVNExprToken* root = expression.Optimized("Doc CONTAINS 'x' AND A = 1", true);
  EXPECT_EQ("(A = 1)", Show(root->Left()));
  // Level and cost are still those of the text index, and with both sides at 2 the AND has 2 as
  // well.
  EXPECT_EQ(2, root->Right()->OptimizeLevel);
  EXPECT_EQ(90000, root->Right()->CostEstimate);
  EXPECT_EQ(2, root->OptimizeLevel);
}

TEST(CompiledExpr, AConditionCheaperThroughItsIndexStays) {
  CostedExpr expression;
  // Reading B's rows for A would cost 400 x 100 bytes, more than A's own index.
  expression.estimates = {{"A", {2, 30, 20000, "ByA"}}, {"B", {2, 400, 500, "ByB"}}};
  const TKVNExprToken* root = expression.Optimized("A = 1 AND B = 2", true);
  EXPECT_EQ("((B = 2) AND (A = 1))", Show(root));
  // A keeps its own index behind B: 20000 is less than the 40000 for reading it from B's rows.
  EXPECT_EQ(2, root->Right()->OptimizeLevel);
  EXPECT_EQ(20000, root->Right()->CostEstimate);
  // The AND shows only the cost of its first condition here. Nothing is added for A, because it is
  // not read from B's rows.
  EXPECT_EQ(500, root->CostEstimate);
}

}  // namespace
}  // namespace kvn
