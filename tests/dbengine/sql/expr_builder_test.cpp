// The text builder: every text of the corpus parses, rebuilds and parses again to the same tree;
// the texts of the clauses, literals, names and plans are those the engine shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "sql_corpus.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::OwnedTree;

// SQL text is parsed into a tree, the tree is written out by the builder, and for the round trips
// that text is parsed again and the two trees are compared, join targets included. Statements the
// builder can write take the whole loop; for catalog statements and routine bodies the loop runs
// on the expressions and queries found inside them. The other tests pin exact output, partly from
// parsed text and partly from trees built or altered by hand, which reach states a fresh parse
// does not leave. The plan tests fill a node's scan fields by hand and check the lines the builder
// adds after the condition. Parsing hands out a raw tree, which the caller must put into an
// OwnedTree.
constexpr std::int32_t kExpressionFlags = kAllowContains | kAllowRowValues | kAllowQueries |
                                          kAllowTableQualifier | kAllowParameters |
                                          kAllowAggregates | kAllowExceptionHandling;
// The database qualifier is added to the session's options so that a name such as db.t in DELETE
// FROM db.t can be read.
constexpr std::int32_t kStatementOptions = kSessionStatementOptions | kAllowDatabaseQualifier;
constexpr std::int32_t kBodyOptions =
    kScriptOptions | kAllowReturn | kAllowRetry | kAllowExceptionHandling;

// Selects the parser entry point. A rebuilt text has to go back through an entry that accepts it:
// whole texts use the entry they came from, while pieces cut out of statements and bodies are read
// back as kExpression.
enum class Entry { kExpression, kStatement, kBody };

// The tree is returned raw and is not stored in the local compiled expression, so it outlives both
// locals and belongs to the caller. A syntax error leaves as EKVNException; the round-trip helpers
// catch it for rebuilt text but let it end the test for the original text.
TKVNExprToken* ParseText(std::string_view text, Entry entry, std::int32_t extra_flags = 0) {
  TKVNCompiledExpr expression;
  expression.SetText(text);
  TKVNExprParser parser;
  parser.Initialize(expression);
  switch (entry) {
    case Entry::kExpression:
      return parser.ParseExpression(kExpressionFlags | extra_flags);
    case Entry::kStatement:
      return parser.ParseStatement(kStatementOptions | extra_flags);
    case Entry::kBody: {
      TKVNExprToken* tree = parser.ParseBeginBlock(kBodyOptions | extra_flags);
      // Reading the block and checking for text left after it are two separate calls here, unlike
      // the other two entries, which need one.
      parser.ExpectEndOfExpression(tree);
      return tree;
    }
  }
  // Reached only for a value outside the three enumerators, since each case above returns.
  return nullptr;
}

using test::Dump;

// The place of a join's target in its query's FROM list.
std::int32_t TargetIndex(const TKVNExprToken* join) {
  // The target is expressed as a position in the FROM list of the query around the join, because
  // pointers into two separately parsed trees could not be compared.
  const TKVNExprToken* query = EnclosingQuery(join);
  const TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
  // -2 stands for a join without an enclosing query or without a FROM list; two such joins count
  // as matching.
  return from != nullptr ? from->IndexOfItem(join->Target) : -2;
}

// TreesEqual leaves out the references between nodes; a join must also join the same entry.
bool JoinTargetsMatch(const TKVNExprToken* a, const TKVNExprToken* b) {
  // Two missing nodes match, one missing node does not. This has to come before the first read of
  // Kind, since child slots and items may be null.
  if (a == nullptr || b == nullptr) return a == b;
  // Only the kind of a is tested, which relies on the trees having been found equal beforehand, so
  // that b is a join wherever a is.
  if (a->Kind == kKindJoin && TargetIndex(a) != TargetIndex(b)) return false;
  if (!JoinTargetsMatch(a->Left(), b->Left()) || !JoinTargetsMatch(a->Right(), b->Right()))
    return false;
  // The loop below runs to the count of a and indexes b with it, so differing counts must be ruled
  // out first.
  if (a->ItemCount() != b->ItemCount()) return false;
  for (std::int32_t i = 0; i < a->ItemCount(); ++i)
    if (!JoinTargetsMatch(a->Item(i), b->Item(i))) return false;
  return true;
}

// The order of the two checks matters: the structural comparison runs first and ends the test on a
// difference, so the join walk sees trees of the same shape.
bool SameTree(const TKVNExprToken* a, const TKVNExprToken* b) {
  return TreesEqual(a, b) && JoinTargetsMatch(a, b);
}

// The builder's text of a statement, a query (formatted on several lines when asked) or an
// expression.
std::string Rebuild(const TKVNExprToken* tree, bool formatted) {
  TKVNExprBuilder builder;
  builder.Formatted = formatted ? 1 : 0;
  // Everything that is not a query goes through BuildStatement, including plain expressions from
  // the expression corpus and a null tree. For a query the line layout is passed as an argument as
  // well as set on the builder.
  if (tree != nullptr && tree->Kind == kKindQuery) builder.BuildQuery(tree, !formatted);
  else builder.BuildStatement(tree);
  return builder.GetText();
}

// Calls BuildExpression with the builder's default settings. The root may also be a whole query,
// since CollectExpressions delivers those; its text is then read back under kAllowQueries.
std::string ExpressionText(const TKVNExprToken* tree) {
  TKVNExprBuilder builder;
  builder.BuildExpression(tree);
  return builder.GetText();
}

// Parses the text, rebuilds it both ways and parses the rebuilt texts again.
void ExpectRoundTrip(std::string_view text, Entry entry) {
  // The traces nest, so a failure shows the source text and, from inside the loop, the rebuilt
  // text as well.
  SCOPED_TRACE(std::string(text));
  OwnedTree tree(ParseText(text, entry));
  for (bool formatted : {false, true}) {
    const std::string rebuilt = Rebuild(tree.root, formatted);
    SCOPED_TRACE(rebuilt);
    // Declared before the try so that the comparison after it can still use the tree; it takes
    // ownership as soon as the parse succeeds.
    OwnedTree again;
    try {
      again.root = ParseText(rebuilt, entry);
    } catch (const EKVNException& error) {
      // A rebuilt text that does not parse is recorded without ending the test, and the loop goes
      // on to the other layout, so one run reports on both.
      ADD_FAILURE() << "rebuilt text does not parse: " << error.ErrorMsg();
      continue;
    }
    EXPECT_TRUE(SameTree(tree.root, again.root))
        << Dump(tree.root) << "\n  came back as\n" << Dump(again.root);
    // The text of the tree read back is the same text: nothing drifts over repeated saves.
    EXPECT_EQ(rebuilt, Rebuild(again.root, formatted));
  }
}

// The largest expression and query sub-trees below statements the builder does not write.
void CollectExpressions(const TKVNExprToken* node, std::vector<const TKVNExprToken*>& roots) {
  if (node == nullptr) return;
  switch (node->Kind) {
    case kKindBinary:
    case kKindPredicate:
    case kKindFunctionCall:
    case kKindQuery:
    case kKindRowValue:
    case kKindUnary:
      // The search stops at the outermost node of these kinds. For a + b * c the sum is collected
      // and the product inside it is not, because rebuilding the sum already covers it.
      roots.push_back(node);
      return;
    default:
      break;
  }
  // Nodes of other kinds, such as the statement itself or a container, are passed through to reach
  // what lies below. A lone column or constant is therefore not collected.
  CollectExpressions(node->Left(), roots);
  CollectExpressions(node->Right(), roots);
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) CollectExpressions(node->Item(i), roots);
}

// The collected roots point into the parsed tree and own nothing, so the tree must stay alive
// until the loop over them ends.
void ExpectInnerRoundTrips(std::string_view text, Entry entry) {
  SCOPED_TRACE(std::string(text));
  OwnedTree tree(ParseText(text, entry));
  std::vector<const TKVNExprToken*> roots;
  CollectExpressions(tree.root, roots);
  for (const TKVNExprToken* root : roots) {
    const std::string rebuilt = ExpressionText(root);
    SCOPED_TRACE(rebuilt);
    // A lone parenthesised value in VALUES is a row of one.
    const std::int32_t extra = root->Kind == kKindRowValue ? kForceRowValue : 0;
    OwnedTree again;
    try {
      // Read as an expression whatever entry the surrounding text used, because the rebuilt piece
      // is no longer a statement or a body. Without the extra flag, a row such as (1) would come
      // back as the plain constant 1 and the trees would differ.
      again.root = ParseText(rebuilt, Entry::kExpression, extra);
    } catch (const EKVNException& error) {
      ADD_FAILURE() << "rebuilt text does not parse: " << error.ErrorMsg();
      continue;
    }
    EXPECT_TRUE(SameTree(root, again.root))
        << Dump(root) << "\n  came back as\n" << Dump(again.root);
  }
}

TEST(ExprBuilderCorpus, ExpressionsParseBackToTheSameTree) {
  for (const char* text : test::kCorpusExpressions) ExpectRoundTrip(text, Entry::kExpression);
}

TEST(ExprBuilderCorpus, StatementsParseBackToTheSameTree) {
  for (const char* text : test::kCorpusStatements) ExpectRoundTrip(text, Entry::kStatement);
}

TEST(ExprBuilderCorpus, ManualStatementsParseBackToTheSameTree) {
  for (const char* text : test::kCorpusManualStatements) ExpectRoundTrip(text, Entry::kStatement);
}

TEST(ExprBuilderCorpus, ExpressionsInsideCatalogStatementsParseBack) {
  for (const char* text : test::kCorpusCatalogStatements)
    ExpectInnerRoundTrips(text, Entry::kStatement);
}

TEST(ExprBuilderCorpus, ExpressionsInsideRoutineBodiesParseBack) {
  for (const char* text : test::kCorpusRoutineBodies) ExpectInnerRoundTrips(text, Entry::kBody);
}

// A strict comparison must notice a join that came back joining another entry.
TEST(ExprBuilderCorpus, ComparisonSeesJoinTargets) {
  // Two parses of the same text must match first; otherwise the mismatch checked at the end could
  // have another cause than the changed target.
  OwnedTree a(ParseText("SELECT x FROM t JOIN u ON a = b, v", Entry::kStatement));
  OwnedTree b(ParseText("SELECT x FROM t JOIN u ON a = b, v", Entry::kStatement));
  ASSERT_TRUE(SameTree(a.root, b.root));
  TKVNExprToken* from = b->Item(kQueryFrom);
  // The FROM list holds t, u and v at places 0, 1 and 2. The join hanging from t pointed at u and
  // now points at v, so TargetIndex gives 2 for this tree and 1 for the other, while the structure
  // stays the same.
  from->Item(0)->Item(kFromJoins)->Item(0)->Target = from->Item(2);
  EXPECT_TRUE(TreesEqual(a.root, b.root));
  EXPECT_FALSE(SameTree(a.root, b.root));
}

struct TextCase {
  const char* sql;
  const char* text;
};

std::string ExpressionTextOf(const char* sql) {
  OwnedTree tree(ParseText(sql, Entry::kExpression));
  return ExpressionText(tree.root);
}

std::string StatementTextOf(const char* sql, bool formatted = false) {
  OwnedTree tree(ParseText(sql, Entry::kStatement));
  return Rebuild(tree.root, formatted);
}

TEST(ExprBuilder, ExpressionTexts) {
  // The expected texts are the builder's normal form and not the source spelling: || becomes +, ><
  // becomes <>, #65 becomes the character 'A', and synonyms such as CEIL and CEILING share one
  // name. A simple CASE x WHEN 1 comes back as a comparison \"x\" = 1 with ELSE NULL added, and
  // the two blanks after CASE belong to the expected text.
  const TextCase cases[] = {
      {"a OR b AND NOT c", "\"a\" OR \"b\" AND NOT \"c\""},
      {"(a + b) * -c", "(\"a\" + \"b\") * - \"c\""},
      {"a || 'x'", "\"a\" + 'x'"},
      {"a >< 1", "\"a\" <> 1"},
      {"t.a[2] COLLATE ANSI", "\"t\".\"a\" [2] COLLATE \"ANSI\""},
      {"a BETWEEN 1 AND 2", "\"a\" BETWEEN 1 AND 2"},
      {"a NOT IN (1, 2)", "\"a\" NOT IN (1, 2)"},
      {"a IS NOT NULL", "\"a\" IS NOT NULL"},
      {"a DOES NOT CONTAIN 'w'", "\"a\" DOES NOT CONTAIN 'w'"},
      {"'O''Neil'", "'O''Neil'"},
      {"X'0AFF'", "X'0AFF'"},
      {"#65", "'A'"},
      {"DATE '2024-01-02' + INTERVAL '1-2' YEAR TO MONTH",
       "DATE '2024-01-02' + INTERVAL '1-2' YEAR TO MONTH"},
      {"TIMESTAMP '2024-01-02 10:00'", "TIMESTAMP '2024-01-02 10:00'"},
      {"INTERVAL '1.5' SECOND TO MSECOND", "INTERVAL '1.5' SECOND TO MSECOND"},
      {"null", "null"},
      {"(a, ?)", "(\"a\", ?)"},
      {"CEIL(x) + LN(x)", "CEILING(\"x\") + LOG(\"x\")"},
      {"SUBSTR(s, 2)", "SUBSTRING(\"s\", 2)"},
      {"SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(\"s\", 2, 3)"},
      {"ALLTRIM(x)", "TRIM(BOTH ' ', \"x\")"},
      {"TRIM(TRAILING '.' FROM x)", "TRIM(TRAILING '.', \"x\")"},
      {"CHAR_LENGTH(x) + LCASE(x) + UCASE(x) + POSITION(a IN b) + TRUNC(x)",
       "LENGTH(\"x\") + LOWER(\"x\") + UPPER(\"x\") + POS(\"a\", \"b\") + TRUNCATE(\"x\")"},
      {"CARDINALITY(a)", "CARDINALITY(\"a\")"},
      {"EXTRACT(DAYOFWEEK FROM d)", "EXTRACT(DAYOFWEEK, \"d\")"},
      {"COUNT(DISTINCT a) + COUNT(*)", "COUNT(DISTINCT \"a\") + COUNT(\"*\")"},
      {"CAST(b AS CHAR(1) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')",
       "CAST(\"b\", CHAR(1) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')"},
      {"CAST(t AS VARCHAR(8) TIME FORMAT 'hh' AM LITERAL 'a' PM LITERAL 'p')",
       "CAST(\"t\", VARCHAR(8) TIME FORMAT 'hh' AM LITERAL 'a' PM LITERAL 'p')"},
      {"CAST(a AS NUMERIC(10,2)) + CAST(a AS DOUBLE PRECISION)",
       "CAST(\"a\", DECIMAL(10,2)) + CAST(\"a\", FLOAT)"},
      {"CAST(a AS CLOB COLLATE X) || CAST(a AS CHARACTER LARGE OBJECT)",
       "CAST(\"a\", CLOB COLLATE \"X\") + CAST(\"a\", CLOB)"},
      {"CAST(a AS INTERVAL DAY TO SECOND)", "CAST(\"a\", INTERVAL DAY TO SECOND)"},
      {"CASE x WHEN 1 THEN 'a' END",
       "CASE  WHEN \"x\" = 1 THEN 'a' ELSE NULL END"},
      {"EXISTS(SELECT x FROM t)", "EXISTS (SELECT ALL \"x\" FROM \"t\")"},
      {"PI + RAND(RANGE 5) + CURRENT_DATE(UTC)", "PI() + RAND(5) + CURRENT_DATE(UTC)"},
      {"ROWCOUNT(c) + ROWSAFFECTED(s)", "ROWCOUNT(c) + ROWSAFFECTED(s)"},
      {"f(1, x)", "f(1, \"x\")"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.text, ExpressionTextOf(c.sql)) << c.sql;
}

// The three texts the plain rules wrote wrongly: each now reads back as it was written.
TEST(ExprBuilder, EscapeQualifierAndRowTargetsAreWrittenWhereTheGrammarReadsThem) {
  EXPECT_EQ("\"a\" LIKE 'x!%' ESCAPE '!'", ExpressionTextOf("a LIKE 'x!%' ESCAPE '!'"));
  // #33 is the character with code 33, the exclamation mark, so both ways of giving the escape
  // character end up as the same quoted literal.
  EXPECT_EQ("\"a\" NOT LIKE 'x' ESCAPE '!'", ExpressionTextOf("a NOT LIKE 'x' ESCAPE #33"));
  EXPECT_EQ("(\"d1\" - \"d2\") DAY TO HOUR", ExpressionTextOf("(d1 - d2) DAY TO HOUR"));
  EXPECT_EQ(" UPDATE \"t\" SET (\"a\", \"b\") = (1, ?)",
            StatementTextOf("UPDATE t SET (a, b) = (1, ?)"));

  // A date difference built without its parentheses still gets them.
  OwnedTree difference(test::Binary(kOpDateDifference, test::Column("d1"), test::Column("d2")));
  // A parsed difference gets its interval qualifier from the words after the parentheses. This
  // node was built by hand, so type and qualifier are set here to give the builder the DAY it has
  // to write.
  difference->SetDataType(kTypeDayTimeInterval);
  difference->SetSubType(kQualifierDay);
  EXPECT_EQ("(\"d1\" - \"d2\") DAY", ExpressionText(difference.root));
}

// Names the lexer would read otherwise are quoted, with their double quotes doubled; where the
// Part writes a name bare, only a plain identifier that is no word of the grammar stays bare.
TEST(ExprBuilder, QuotingTable) {
  // The second column is what QuoteSQLName gives, the third what SQLNameText gives. Grammar words
  // are recognised in any case (from, Count), a leading digit needs quotes, and a byte above 127
  // counts as a letter. In \\xC4rger the hex escape ends at r, which is no hex digit; a following
  // a to f would be swallowed by it.
  const struct {
    const char* name;
    const char* quoted;
    const char* bare;
  } cases[] = {
      {"plain", "\"plain\"", "plain"},
      {"_x9", "\"_x9\"", "_x9"},
      {"my col", "\"my col\"", "\"my col\""},
      {"a\"b", "\"a\"\"b\"", "\"a\"\"b\""},
      {"\"", "\"\"\"\"", "\"\"\"\""},
      {"SELECT", "\"SELECT\"", "\"SELECT\""},
      {"from", "\"from\"", "\"from\""},
      {"Count", "\"Count\"", "\"Count\""},
      {"null", "\"null\"", "\"null\""},
      {"2nd", "\"2nd\"", "\"2nd\""},
      {"a-b", "\"a-b\"", "\"a-b\""},
      {"", "\"\"", "\"\""},
      {"\xC4rger", "\"\xC4rger\"", "\xC4rger"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.quoted, QuoteSQLName(c.name)) << c.name;
    EXPECT_EQ(c.bare, SQLNameText(c.name)) << c.name;

    // A column, a table and their correlation names.
    OwnedTree query(ParseText("SELECT t.c AS x FROM t AS y", Entry::kStatement));
    // The query is parsed with harmless names, which are then overwritten in the tree. That way
    // each odd name reaches the builder without having to pass the lexer first.
    TKVNExprToken* select = query->Item(kQuerySelectList)->Item(0);
    TKVNExprToken* entry = query->Item(kQueryFrom)->Item(0);
    select->Item(0)->SchemaName = c.name;
    select->Item(0)->Name = c.name;
    select->CorrelationName = c.name;
    entry->Name = c.name;
    entry->CorrelationName = c.name;
    const std::string text = Rebuild(query.root, false);
    const std::string q = c.quoted;
    // An empty qualifier or correlation name is no qualifier or correlation name.
    EXPECT_EQ(c.name[0] == '\0' ? "SELECT ALL \"\" FROM \"\""
                                : "SELECT ALL " + q + "." + q + " AS " + q + " FROM " + q +
                                      " AS " + q,
              text);
    OwnedTree again(ParseText(text, Entry::kStatement));
    // For the empty name the whole trees are not compared; the check of the table name after this
    // still covers it, so an empty quoted name must at least read back as empty.
    if (c.name[0] != '\0') {
      EXPECT_TRUE(SameTree(query.root, again.root)) << text;
    }
    EXPECT_EQ(c.name, again->Item(kQueryFrom)->Item(0)->Name);

    // A cursor name, which the Part writes bare.
    OwnedTree call(test::WithItems(kKindFunctionCall, 89, {test::Node(kKindCursorName)}));
    // The call with code 89 is the one written as ROWCOUNT. Its cursor name follows the bare
    // column of the table, so plain gives ROWCOUNT(plain) and my col gives ROWCOUNT(\"my col\").
    call->Item(0)->Name = c.name;
    const std::string cursor_text = ExpressionText(call.root);
    EXPECT_EQ("ROWCOUNT(" + std::string(c.bare) + ")", cursor_text);
    OwnedTree cursor(ParseText(cursor_text, Entry::kExpression));
    EXPECT_EQ(c.name, cursor->Item(0)->Name);
  }
  // A user function needs its name bare to be read as a call at all.
  OwnedTree function(test::WithItems(kKindFunctionCall, kFuncUserDefined, {}));
  function->Name = "my_f";
  EXPECT_EQ("my_f()", ExpressionText(function.root));
  function->Name = "LEFT";
  // LEFT is a word of the grammar, so it is quoted even in front of a call. Only the text is
  // checked; it is not parsed back as a call.
  EXPECT_EQ("\"LEFT\"()", ExpressionText(function.root));
}

TEST(ExprBuilder, BareNamesOfRoutineNodes) {
  TKVNExprBuilder builder;
  // User and collation names are quoted even when they are plain identifiers, as Admin and de
  // show. The other kinds here stay bare unless the name is a grammar word or, like c 1, no plain
  // identifier.
  const struct {
    std::uint8_t kind;
    const char* name;
    const char* text;
  } cases[] = {
      {kKindDeclaredVariable, "total", "total"},
      {kKindDeclaredVariable, "DATE", "\"DATE\""},
      {kKindCursorDeclaration, "c 1", "\"c 1\""},
      {kKindParameterDeclaration, "Result", "Result"},
      {kKindRoutineCall, "p", "p"},
      {kKindDeclaredStatementName, "s", "s"},
      {kKindStatementName, "TABLE", "\"TABLE\""},
      {kKindUserName, "Admin", "\"Admin\""},
      {kKindCollationName, "de", "\"de\""},
  };
  for (const auto& c : cases) {
    OwnedTree node(test::Node(c.kind));
    node->Name = c.name;
    // One builder serves all the cases, so its text is emptied before each build and a case sees
    // its own output alone.
    builder.Clear();
    builder.BuildNode(node.root);
    EXPECT_EQ(c.text, builder.GetText()) << c.name;
  }
  // The declared size is written from the number of items: three items give [3], even though all
  // three are null.
  OwnedTree array(test::WithItems(kKindArrayVariable, 0, {nullptr, nullptr, nullptr}));
  array->Name = "v";
  builder.Clear();
  builder.BuildNode(array.root);
  EXPECT_EQ("v [3]", builder.GetText());

  // The first container holds the subscripts and the second the COLLATE clause. The helper makes
  // the collation node without a name, which is why the name is set afterwards.
  OwnedTree target(test::WithItems(
      kKindSubscriptedTarget, 0,
      {test::Container(kCodePlain, {test::Constant("2")}),
       test::Container(kClauseCollate, {test::Node(kKindCollationName)})}));
  target->Name = "y";
  target->Item(1)->Item(0)->Name = "ANSI";
  builder.Clear();
  builder.BuildNode(target.root);
  EXPECT_EQ("y [2] COLLATE \"ANSI\"", builder.GetText());
}

// Operands the tree holds without the parentheses the grammar needs for them get them.
TEST(ExprBuilder, PrecedenceNeedsParenthesesOnlyWhereTheTreeDiffersFromTheText) {
  // These trees hold their operands directly, so the builder has to work out the parentheses from
  // precedence and side. For a - (b - c) with 5, 3 and 1 the tree means 3, while the text without
  // parentheses would be read from the left and give 1. The last case needs none, because AND
  // binds tighter than OR.
  const struct {
    TKVNExprToken* tree;
    const char* text;
  } cases[] = {
      {test::Unary(kOpNot, test::Unary(kOpNot, test::Column("x"))), "NOT (NOT \"x\")"},
      {test::Unary(kOpNegate, test::Binary(kOpAdd, test::Column("a"), test::Constant("1"))),
       "- (\"a\" + 1)"},
      {test::Binary(kOpSubtract, test::Column("a"),
                    test::Binary(kOpSubtract, test::Column("b"), test::Column("c"))),
       "\"a\" - (\"b\" - \"c\")"},
      {test::Binary(kOpMultiply, test::Binary(kOpAdd, test::Column("a"), test::Column("b")),
                    test::Column("c")),
       "(\"a\" + \"b\") * \"c\""},
      {test::Binary(kOpAnd, test::Binary(kOpOr, test::Column("a"), test::Column("b")),
                    test::Column("c")),
       "(\"a\" OR \"b\") AND \"c\""},
      {test::Binary(kOpEqual, test::Binary(kOpEqual, test::Column("a"), test::Column("b")),
                    test::Constant("TRUE", kTypeBoolean)),
       "(\"a\" = \"b\") = TRUE"},
      {test::Predicate(kPredIsNull, {test::Binary(kOpOr, test::Column("a"), test::Column("b")),
                                     test::Constant("NULL", 0)}),
       "(\"a\" OR \"b\") IS NULL"},
      {test::Binary(kOpOr, test::Column("a"),
                    test::Binary(kOpAnd, test::Column("b"), test::Column("c"))),
       "\"a\" OR \"b\" AND \"c\""},
  };
  for (const auto& c : cases) {
    // Takes over the raw tree made in the table above, so each entry can be used once.
    OwnedTree tree(c.tree);
    const std::string text = ExpressionText(tree.root);
    EXPECT_EQ(c.text, text);
    // Reading the text back shows that the parentheses written are enough to restore the same
    // nesting.
    OwnedTree again(ParseText(text, Entry::kExpression));
    EXPECT_EQ(Dump(tree.root), Dump(again.root)) << text;
  }
}

TEST(ExprBuilder, QueryTextsUnformattedAndFormatted) {
  const char* sql =
      "SELECT DISTINCT a, b AS x FROM t y JOIN u ON y.k = u.k, v WHERE a > 1 GROUP BY a, b "
      "HAVING COUNT(*) > 1 UNION ALL SELECT c, d FROM w ORDER BY 1 DESC RANGE 1 TO 5 "
      "NOJOINOPTIMIZE";
  // The one-line text spells out what the source left implicit: INNER before JOIN, AS before a
  // correlation name, and ALL in the second SELECT, which names no DISTINCT.
  EXPECT_EQ(
      "SELECT DISTINCT \"a\", \"b\" AS \"x\" FROM \"t\" AS \"y\" INNER JOIN \"u\" ON "
      "\"y\".\"k\" = \"u\".\"k\", \"v\" WHERE \"a\" > 1 GROUP BY \"a\", \"b\" HAVING "
      "COUNT(\"*\") > 1 UNION ALL SELECT ALL \"c\", \"d\" FROM \"w\" ORDER BY 1 DESC RANGE 1 "
      "TO 5 NOJOINOPTIMIZE",
      StatementTextOf(sql));
  // Formatted text puts the select columns on lines of their own and starts each clause on a new
  // one. The FROM entries with their joins and the GROUP BY columns stay on their clause's line,
  // and the breaks are CR LF.
  EXPECT_EQ(
      "SELECT DISTINCT\r\n\"a\",\r\n\"b\" AS \"x\"\r\nFROM \"t\" AS \"y\" INNER JOIN \"u\" ON "
      "\"y\".\"k\" = \"u\".\"k\", \"v\"\r\nWHERE \"a\" > 1\r\nGROUP BY \"a\", \"b\"\r\n"
      "HAVING COUNT(\"*\") > 1\r\nUNION ALL\r\nSELECT ALL\r\n\"c\",\r\n\"d\"\r\nFROM \"w\"\r\n"
      "ORDER BY 1 DESC\r\nRANGE 1 TO 5\r\nNOJOINOPTIMIZE",
      StatementTextOf(sql, true));

  // A subquery is always written on one line.
  EXPECT_EQ("SELECT ALL\r\n\"a\"\r\nFROM \"t\"\r\nWHERE \"a\" IN (SELECT ALL \"b\" FROM \"u\")",
            StatementTextOf("SELECT a FROM t WHERE a IN (SELECT b FROM u)", true));
  EXPECT_EQ("SELECT ALL \"a\" FROM (SELECT ALL \"b\" FROM \"t\") AS \"d\"",
            StatementTextOf("SELECT a FROM (SELECT b FROM t) d"));
  // So is a query the validator marked as nested (138) or correlated (121).
  OwnedTree nested(ParseText("SELECT a FROM t WHERE b = 1", Entry::kStatement));
  for (std::uint8_t code : {138, 121}) {
    // The code on the query node wins over the request for formatted output made in the next line.
    nested->Code = code;
    EXPECT_EQ("SELECT ALL \"a\" FROM \"t\" WHERE \"b\" = 1", Rebuild(nested.root, true));
  }
}

TEST(ExprBuilder, StatementTextsBeginWithTheirLineBreak) {
  const TextCase cases[] = {
      {"INSERT INTO t (a, b) VALUES (1, 'x'), (2, ?)",
       " INSERT INTO \"t\" (\"a\", \"b\") VALUES (1, 'x'), (2, ?)"},
      {"INSERT INTO t VALUES (1)", " INSERT INTO \"t\" VALUES (1)"},
      {"INSERT INTO t (a) (SELECT b FROM u)",
       " INSERT INTO \"t\" (\"a\") (SELECT ALL \"b\" FROM \"u\")"},
      {"UPDATE t x SET x.a = 1, b = ? WHERE x.c = 2",
       " UPDATE \"t\" AS \"x\" SET \"x\".\"a\" = 1, \"b\" = ? WHERE \"x\".\"c\" = 2"},
      {"DELETE FROM t", " DELETE FROM \"t\""},
      {"DELETE FROM db.t WHERE a IS NULL", " DELETE FROM \"db\".\"t\" WHERE \"a\" IS NULL"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.text, StatementTextOf(c.sql)) << c.sql;
  // The leading separator depends on the layout: CR LF when formatted, a single blank in the
  // one-line texts above. Queries start with neither, so a comparison has to allow for the kind of
  // statement.
  EXPECT_EQ("\r\nUPDATE \"t\"\r\nSET \"a\" = 1,\r\n\"b\" = 2\r\nWHERE \"c\" = 3",
            StatementTextOf("UPDATE t SET a = 1, b = 2 WHERE c = 3", true));
  // Here the source query has no parentheses and is laid out over several lines; the parenthesised
  // query in the table above keeps its parentheses in the text.
  EXPECT_EQ("\r\nINSERT INTO \"t\"\r\n(\"a\")\r\nSELECT ALL\r\n\"b\"\r\nFROM \"u\"",
            StatementTextOf("INSERT INTO t (a) SELECT b FROM u", true));
}

// Other statements are written by no one: a password given in one never reaches a plan or a
// message through the builder.
TEST(ExprBuilder, OtherStatementsWriteNothing) {
  OwnedTree statement(test::WithItems(kKindStatement, 215, {test::Constant("secret", kTypeCharacter)}));
  statement->Option = 13;  // CREATE USER
  TKVNExprBuilder builder;
  // The plan and value settings are switched on because they make the builder write more, and even
  // then the statement has to yield nothing.
  builder.WithPlan = 1;
  builder.WithValues = 1;
  builder.BuildStatement(statement.root);
  // A null tree adds nothing either. The three builds go into the same builder, so the one check
  // at the end covers them together.
  builder.BuildStatement(nullptr);
  builder.BuildExpression(nullptr);
  EXPECT_EQ("", builder.GetText());
}

TEST(ExprBuilder, ParametersWithTheirValues) {
  OwnedTree parameter(test::Node(kKindDynamicParameter));
  TKVNExprBuilder builder;
  builder.BuildExpression(parameter.root);
  EXPECT_EQ("?", builder.GetText());

  auto value = std::make_unique<TKVNContainedValue>();
  value->SetDataType(kTypeCharacter);
  value->SetAsString("it's");
  // The node takes ownership of the value, so later changes go through parameter->Value; the local
  // pointer is empty from here on.
  parameter->Value = std::move(value);
  parameter->SetDataType(kTypeCharacter);
  builder.Clear();
  builder.BuildExpression(parameter.root);
  EXPECT_EQ("?", builder.GetText());  // values only when asked
  // Clear empties the text but leaves the settings, so this one assignment also holds for the NULL
  // and date cases further down.
  builder.WithValues = 1;
  builder.Clear();
  builder.BuildExpression(parameter.root);
  EXPECT_EQ("'it''s'", builder.GetText());

  // The null flag decides over the text stored before: the output is the bare word NULL, without
  // quotes.
  parameter->Value->SetIsNull(true);
  builder.Clear();
  builder.BuildExpression(parameter.root);
  EXPECT_EQ("NULL", builder.GetText());

  auto date = std::make_unique<TKVNContainedValue>();
  date->SetDataType(kTypeDate);
  // The number fits a day count in which 0001-01-01 is day 1: the 2023 years before 2024 have 2023
  // * 365 + 490 leap days = 738885 days, so 738887 is the second of January.
  date->SetAsDate(738887);  // 2024-01-02
  parameter->Value = std::move(date);
  parameter->SetDataType(kTypeDate);
  builder.Clear();
  builder.BuildExpression(parameter.root);
  // The date text is taken from the value itself, so this checks the DATE keyword and the quotes
  // and does not depend on how AsString formats a date.
  EXPECT_EQ("DATE '" + parameter->Value->AsString() + "'", builder.GetText());
}

TEST(ExprBuilder, ConstantsOfEveryType) {
  // Type and subtype together choose the form. A large object is written as quoted text or as
  // X'...' depending on its subtype, and an interval takes its qualifier from it, with 6 for YEAR
  // TO MONTH and 248 for DAY TO MSECOND. Numbers, the boolean and the untyped NULL are written
  // unchanged.
  const struct {
    const char* text;
    std::int32_t type;
    std::int32_t sub_type;
    const char* written;
  } cases[] = {
      {"O'Neil", kTypeCharacter, kSubTypeFixed, "'O''Neil'"},
      {"long 'text'", kTypeLargeObject, kSubTypeClob, "'long ''text'''"},
      {"0AFF", kTypeBytes, kSubTypeVarying, "X'0AFF'"},
      {"00", kTypeLargeObject, kSubTypeBlob, "X'00'"},
      {"1", kTypeBoolean, 0, "1"},
      {"-12.5", kTypeDecimal, 0, "-12.5"},
      {"2024-01-02", kTypeDate, 0, "DATE '2024-01-02'"},
      {"10:00", kTypeTime, 0, "TIME '10:00'"},
      {"2024-01-02 10:00", kTypeTimestamp, 0, "TIMESTAMP '2024-01-02 10:00'"},
      {"3", kTypeYearMonthInterval, kQualifierMonth, "INTERVAL '3' MONTH"},
      {"1-2", kTypeYearMonthInterval, 6, "INTERVAL '1-2' YEAR TO MONTH"},
      {"1 2:3:4.5", kTypeDayTimeInterval, 248, "INTERVAL '1 2:3:4.5' DAY TO MSECOND"},
      {"NULL", 0, 0, "NULL"},
  };
  TKVNExprBuilder builder;
  for (const auto& c : cases) {
    builder.Clear();
    builder.BuildConstant(c.text, c.type, c.sub_type);
    EXPECT_EQ(c.written, builder.GetText()) << c.text;
  }
}

// A hidden column (appended by the validator) is left out, and no comma stands for it.
TEST(ExprBuilder, HiddenSelectColumnsAreLeftOut) {
  OwnedTree tree(ParseText("SELECT a, b, c FROM t", Entry::kStatement));
  TKVNExprToken* list = tree->Item(kQuerySelectList);
  // A nonzero FurtherByte3 marks the column as hidden. Hiding the middle one shows that no double
  // comma is left between its neighbours.
  list->Item(1)->FurtherByte3 = 1;
  EXPECT_EQ("SELECT ALL \"a\", \"c\" FROM \"t\"", Rebuild(tree.root, false));
  // Now the first column is hidden instead, the case in which a comma could be left directly after
  // SELECT ALL.
  list->Item(0)->FurtherByte3 = 1;
  list->Item(1)->FurtherByte3 = 0;
  EXPECT_EQ("SELECT ALL \"b\", \"c\" FROM \"t\"", Rebuild(tree.root, false));
}

// After the validator moved conditions into the FROM entries and reordered joins, the text
// still reads back as an equivalent query.
TEST(ExprBuilder, ValidatedQueryShapes) {
  OwnedTree tree(
      ParseText("SELECT a FROM t JOIN u ON t.k = u.k JOIN v ON u.k = v.k WHERE x = 1 OR y = 2",
                Entry::kStatement));
  TKVNExprToken* from = tree->Item(kQueryFrom);
  // Both joins hang from t.
  TKVNExprToken* second = from->Item(1)->Item(kFromJoins)->Item(0);
  // The join was fetched before this removal and is added to t right after it, so the step relies
  // on DeleteItem taking the node out of the list without freeing it.
  from->Item(1)->Item(kFromJoins)->DeleteItem(0);
  from->Item(0)->Item(kFromJoins)->AddItem(second);
  // A condition of v moved into its entry, and the join to u got a second condition.
  from->Item(2)->Item(kFromConditions)->AddItem(
      test::Binary(kOpOr, test::Column("p"), test::Column("q")));
  // A second item in a join is a further condition, written after the first with AND, which is why
  // this OR has to get parentheses.
  from->Item(0)->Item(kFromJoins)->Item(0)->AddItem(
      test::Binary(kOpOr, test::Column("r"), test::Column("s")));
  // The condition stored in v's entry is written in WHERE ahead of the query's own condition. Once
  // AND joins the two, both ORs need parentheses, including x = 1 OR y = 2, which had none in the
  // source.
  EXPECT_EQ(
      "SELECT ALL \"a\" FROM \"t\" INNER JOIN \"u\" ON \"t\".\"k\" = \"u\".\"k\" AND (\"r\" OR "
      "\"s\") INNER JOIN \"v\" ON \"u\".\"k\" = \"v\".\"k\" WHERE (\"p\" OR \"q\") AND (\"x\" = 1 "
      "OR \"y\" = 2)",
      Rebuild(tree.root, false));
  // Only parsing is checked. The tree read back differs from this one, because the moved condition
  // now stands in WHERE and no longer in v's entry.
  EXPECT_NO_THROW(OwnedTree(ParseText(Rebuild(tree.root, false), Entry::kStatement)));
}

TEST(ExprBuilder, SettingsComeBackAfterEveryBuild) {
  OwnedTree tree(ParseText("SELECT a FROM t WHERE a = 1 AND b LIKE 'x'", Entry::kStatement));
  TKVNExprBuilder builder;
  builder.Formatted = 1;
  builder.WithPlan = 1;
  // Asking for one line while Formatted is 1 makes the builder work with a layout other than its
  // own setting, which must be back at 1 afterwards.
  builder.BuildQuery(tree.root, true);
  EXPECT_EQ(1, builder.Formatted);
  EXPECT_EQ(1, builder.WithPlan);
  builder.Formatted = 0;
  builder.Clear();
  builder.BuildExpression(tree->Item(kQueryWhere)->Item(0));
  EXPECT_EQ(0, builder.Formatted);
  EXPECT_EQ(1, builder.WithPlan);
  // The test does not set the indent level, so this is the builder's starting value, the one that
  // gives no indentation.
  EXPECT_EQ(-1, builder.IndentLevel);
}

TEST(ExprBuilder, IndentationFollowsTheIndentLevel) {
  TKVNExprBuilder builder;
  builder.Formatted = 1;
  // Level 1 puts six blanks after the line break, level -1 none.
  builder.IndentLevel = 1;
  builder.BreakLine();
  EXPECT_EQ("\r\n      ", builder.GetText());
  builder.Clear();
  builder.IndentLevel = -1;
  builder.BreakLine();
  EXPECT_EQ("\r\n", builder.GetText());
}

// ---- plan texts

TKVNExprToken* Annotated(TKVNExprToken* node, std::int32_t level, const char* index,
                         std::int32_t rows = 0, std::int64_t cost = 0,
                         const char* unindexed = "") {
  // In the cases below, level 2 gives an index scan line, level 0 a row scan line, and level 1
  // with a PartialLength a partial match line. The row estimate is shown as keys for an index scan
  // and as rows for a row scan. The same node is returned, so annotated operands can be nested in
  // a larger tree.
  node->OptimizeLevel = level;
  node->IndexName = index;
  node->RowEstimate = rows;
  node->CostEstimate = cost;
  node->UnindexedColumns = unindexed;
  return node;
}

std::string PlanText(const TKVNExprToken* node, bool costs) {
  TKVNExprBuilder builder;
  builder.WithPlan = 1;
  builder.WithCosts = costs ? 1 : 0;
  builder.BuildExpression(node);
  return builder.GetText();
}

TEST(ExprBuilderPlan, ScanLinesOfConditions) {
  OwnedTree index_scan(Annotated(
      test::Binary(kOpEqual, test::Column("_Book"), test::Constant("'B'", 0)), 2, "ByBook", 12,
      6144));
  EXPECT_EQ("\"_Book\" = 'B'\r\n\r\nIndex scan (ByBook): 12 keys, 6144 bytes estimated cost",
            PlanText(index_scan.root, true));
  // Without costs the line ends after the index name; the key count goes as well as the bytes.
  EXPECT_EQ("\"_Book\" = 'B'\r\n\r\nIndex scan (ByBook)", PlanText(index_scan.root, false));

  // A cost of 5000000000 does not fit in 32 bits, so the estimate has to stay 64 bits wide on its
  // way into the text. The column named in the last argument is what brings up the hint.
  OwnedTree row_scan(Annotated(
      test::Predicate(kPredLike, {test::Column("_Title"), test::Constant("x%", kTypeCharacter)}),
      0, "Contents", 300, 5000000000LL, "_Title"));
  EXPECT_EQ(
      "\"_Title\" LIKE 'x%'\r\n\r\nRow scan (Contents): 300 rows, 5000000000 bytes estimated "
      "cost\r\n\r\nHint: Create index (Contents) on column _Title for possible better "
      "performance",
      PlanText(row_scan.root, true));

  OwnedTree partial(Annotated(
      test::Binary(kOpGreaterOrEqual, test::Column("a"), test::Constant("'abc'", 0)), 1, "ix"));
  // With a partial length the line names neither the index nor the estimates, and its trailing
  // blank is part of the expected text.
  partial->PartialLength = 3;
  EXPECT_EQ("\"a\" >= 'abc'\r\n\r\nPartial length match on 3 char(s) ",
            PlanText(partial.root, true));

  // No index name, or no column: no plan line.
  OwnedTree plain(test::Binary(kOpEqual, test::Column("a"), test::Constant("1")));
  // The two line breaks after a condition are written even when no plan line follows them.
  EXPECT_EQ("\"a\" = 1\r\n\r\n", PlanText(plain.root, true));
  OwnedTree constant(Annotated(test::Binary(kOpEqual, test::Constant("1"), test::Constant("1")),
                               2, "ix", 1, 1));
  EXPECT_EQ("1 = 1\r\n\r\n", PlanText(constant.root, true));
}

TEST(ExprBuilderPlan, AndOrConditions) {
  // Served as a whole: the operands carry no lines of their own.
  OwnedTree whole(Annotated(
      test::Binary(kOpAnd,
                   Annotated(test::Binary(kOpEqual, test::Column("a"), test::Constant("1")), 2,
                             "ix", 1, 10),
                   Annotated(test::Binary(kOpEqual, test::Column("b"), test::Constant("2")), 2,
                             "IX", 1, 10)),
      2, "ix", 1, 20));
  // The two index names differ only in case and still count as the same index. Only the whole
  // condition's estimate of 20 is written, not the 10 of each operand.
  EXPECT_EQ("\"a\" = 1 AND \"b\" = 2\r\n\r\nIndex scan (ix): 1 keys, 20 bytes estimated cost",
            PlanText(whole.root, true));

  // Not served as a whole: each operand writes its own.
  OwnedTree split(test::Binary(
      kOpOr,
      Annotated(test::Binary(kOpEqual, test::Column("a"), test::Constant("1")), 2, "ix", 1, 10),
      Annotated(test::Binary(kOpEqual, test::Column("b"), test::Constant("2")), 0, "t", 50, 900,
                "b")));
  // The OR node has no index name of its own, so each side is followed by its own plan line and OR
  // stands alone between empty lines.
  EXPECT_EQ(
      "\"a\" = 1\r\n\r\nIndex scan (ix): 1 keys, 10 bytes estimated cost\r\n\r\nOR\r\n\r\n"
      "\"b\" = 2\r\n\r\nRow scan (t): 50 rows, 900 bytes estimated cost\r\n\r\nHint: Create "
      "index (t) on column b for possible better performance",
      PlanText(split.root, true));

  // Served as one scan over operands that differ: a hint for each operand that wants one.
  OwnedTree hinted(Annotated(
      test::Binary(kOpAnd,
                   Annotated(test::Binary(kOpEqual, test::Column("a"), test::Constant("1")), 0,
                             "t", 9, 9, "a"),
                   Annotated(test::Binary(kOpEqual, test::Column("b"), test::Constant("2")), 1,
                             "u", 0, 0, "b")),
      0, "t", 40, 800, "a, b"));
  // The hint comes from the first operand, at level 0, and names its column a, not the combined
  // list a, b. The second operand is at level 1 with index u and gets no hint, although it names
  // column b.
  EXPECT_EQ(
      "\"a\" = 1 AND \"b\" = 2\r\n\r\nRow scan (t): 40 rows, 800 bytes estimated cost\r\n\r\n"
      "Hint: Create index (t) on column a for possible better performance",
      PlanText(hinted.root, true));
}

// The plan of a query: its conditions with their lines, the query itself on one line per clause.
TEST(ExprBuilderPlan, QueryPlanText) {
  OwnedTree tree(ParseText("SELECT a FROM t WHERE a = 1", Entry::kStatement));
  // The estimates 3 and 300 are set but WithCosts is not, so the expected text must end with the
  // index name.
  Annotated(tree->Item(kQueryWhere)->Item(0), 2, "ByA", 3, 300);
  TKVNExprBuilder builder;
  builder.WithPlan = 1;
  builder.WithValues = 1;
  builder.BuildQuery(tree.root, true);
  EXPECT_EQ(
      "SELECT ALL \"a\" FROM \"t\" WHERE \"a\" = 1\r\n\r\nIndex scan (ByA)", builder.GetText());
}

}  // namespace
}  // namespace kvn
