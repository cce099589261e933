/*
 * Feeds SQL text to the expression and query parser and compares what comes back: a tree dumped to
 * a string, single node fields, or an error message with its position. Most tests are tables of
 * text and expected result, run through a helper that loads the text, parses it and insists that
 * nothing is left over. Flags passed with the text decide which constructs are legal, so the same
 * text may parse in one test and raise in another. Checks that the dump can't express, such as
 * types, lengths and positions, read the node directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/keyword_tables.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::OwnedTree;
using P = TKVNExprParser;
using test::Dump;

// Keeps the expression, the parser and the resulting tree together, so a test can look at nodes
// while the objects they came from still exist. Members are destroyed in reverse order of
// declaration: the tree goes first, then the parser, then the expression it was initialized with.
struct Parse {
  // The text has to be set before Initialize, and Initialize has to run before either parse call.
  // With query set, parsing starts at a whole query; otherwise it starts at the lowest-precedence
  // level of an expression, OR.
  Parse(std::string_view text, std::int32_t flags, bool query = false) {
    expression.SetText(text);
    parser.Initialize(expression);
    // The root is stored before the end check on the next line. If that check throws, the tree
    // member is already constructed and gets destroyed with the root in it.
    tree.root = query ? parser.ParseQuery(flags) : parser.ParseDisjunction(flags);
    // Without this, a text whose beginning is valid would pass even with unread tokens behind it.
    // Tests that stop early on purpose drive the parser by hand instead.
    parser.ExpectEndOfExpression(tree.root);
  }
  TKVNCompiledExpr expression;
  TKVNExprParser parser;
  OwnedTree tree;
};

// Leaves out aggregates and parameters, so tests needing them must add the flag. DumpExpr uses
// this set by default.
constexpr std::int32_t kWhere = kAllowContains | kAllowRowValues | kAllowQueries |
                                kAllowTableQualifier;
// CONTAINS, row values and aggregates are missing here, yet queries parsed with this set use
// CONTAINS in WHERE and COUNT in the select list and HAVING. The query parser therefore grants
// those itself, clause by clause, and still refuses SUM in GROUP BY and MAX in ORDER BY.
constexpr std::int32_t kStatement = kAllowQueries | kAllowTableQualifier |
                                    kAllowSchemaQualifier | kAllowDatabaseQualifier;

// The temporary Parse lives until the end of the full return expression, so Dump has finished
// reading the tree before it is destroyed.
std::string DumpExpr(std::string_view text, std::int32_t flags = kWhere) {
  return Dump(Parse(text, flags).tree.root);
}
std::string DumpQuery(std::string_view text, std::int32_t flags = kStatement) {
  return Dump(Parse(text, flags, true).tree.root);
}

// The message of the 700 error the text raises, with its line and column.
std::string ErrorOf(std::string_view text, std::int32_t flags, bool query) {
  try {
    // A text that parses falls through to "no error", which matches no expected message, so an
    // unexpectedly accepted text shows up as a failed comparison instead of passing silently.
    Parse parse(text, flags, query);
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), kSyntaxErrorCode);
    // The parser's own text, without the expression's "An error was found ..." frame.
    std::string message = error.ErrorMsg();
    // The search starts at "and column " so that an earlier parenthesis in the frame can't be
    // taken for the one around the parser's text. If that phrase is missing, the inner find
    // returns npos, the outer one then does too, and the message stays whole.
    const std::size_t open = message.find(" (", message.find("and column "));
    // Drops the two characters " (" and the final ")". For "X (abc)", open is 1 and the size 7, so
    // substr(3, 3) gives "abc". Only the last character is cut, so inner parentheses, as in
    // "wildcard (*)", survive.
    if (open != std::string::npos) message = message.substr(open + 2, message.size() - open - 3);
    return message + " @" + std::to_string(error.ErrorLine()) + ":" +
           std::to_string(error.ErrorColumn());
  }
  return "no error";
}

// In the expected trees a node reads as kind.code, so 26.28 is kind 26 with code 28, the CAST
// function. A name follows a colon, a correlation name follows @, a constant's text stands in
// quotes, and ~ marks an empty item.
struct Case {
  const char* text;
  const char* tree;
};

// Shows precedence and which spellings share a node. In "1 + 2 * 3 - 4" the product is built
// first, then the sum, then the difference, so equal levels group to the left. || yields the same
// code as +, and >< the same as <>. Unary plus leaves no node, while minus wraps its operand.
TEST(ExprGrammar, ExpressionTrees) {
  // Negated predicates get a code of their own, as in 24.108 for BETWEEN and 24.114 for NOT
  // BETWEEN, instead of a NOT node around the positive form. An interval qualifier after a
  // parenthesized subtraction changes the operator's code from 15 to 16. #65 becomes the character
  // with that code, 'A'.
  const Case cases[] = {
      {"a OR b AND NOT c", "(6.14 (13.0:a ~ ~) (6.2 (13.0:b ~ ~) (54.13 (13.0:c ~ ~))))"},
      {"1 + 2 * 3 - 4", "(6.15 (6.1 14.0'1' (6.10 14.0'2' 14.0'3')) 14.0'4')"},
      {"a || 'x' MOD 2", "(6.1 (13.0:a ~ ~) (6.9 14.0'x' 14.0'2'))"},
      {"-a / +b", "(6.3 (54.12 (13.0:a ~ ~)) (13.0:b ~ ~))"},
      {"a <> 1", "(6.11 (13.0:a ~ ~) 14.0'1')"},
      {"a >< 1", "(6.11 (13.0:a ~ ~) 14.0'1')"},
      {"a <= 1", "(6.7 (13.0:a ~ ~) 14.0'1')"},
      {"a >= 1", "(6.5 (13.0:a ~ ~) 14.0'1')"},
      {"a < 1", "(6.8 (13.0:a ~ ~) 14.0'1')"},
      {"a > 1", "(6.6 (13.0:a ~ ~) 14.0'1')"},
      {"a BETWEEN 1 AND 2", "(24.108 (13.0:a ~ ~) 14.0'1' 14.0'2')"},
      {"a NOT BETWEEN 1 AND 2", "(24.114 (13.0:a ~ ~) 14.0'1' 14.0'2')"},
      {"a LIKE 'x%' ESCAPE '!'", "(24.113 (13.0:a ~ ~) 14.0'x%' 14.0'!')"},
      {"a NOT LIKE 'x'", "(24.117 (13.0:a ~ ~) 14.0'x')"},
      {"a IN (1, 2)", "(24.110 (13.0:a ~ ~) 14.0'1' 14.0'2')"},
      {"a NOT IN (1)", "(24.116 (13.0:a ~ ~) 14.0'1')"},
      {"a IS NULL", "(24.112 (13.0:a ~ ~) 14.0'NULL')"},
      {"a IS NOT NULL", "(24.111 (13.0:a ~ ~) 14.0'NULL')"},
      {"a CONTAINS 'w'", "(24.109 (13.0:a ~ ~) 14.0'w')"},
      {"a DOES NOT CONTAIN 'w'", "(24.115 (13.0:a ~ ~) 14.0'w')"},
      {"t.a[2] COLLATE ANSI", "(13.0:t.a (9.0 14.0'2') (9.120 11.0:ANSI))"},
      {"\"my col\"", "(13.0:my col ~ ~)"},
      {"f(1, x)", "(26.106:f 14.0'1' (13.0:x ~ ~))"},
      {"(a, b) = (1, 2)",
       "(6.4 (42.0 (13.0:a ~ ~) (13.0:b ~ ~)) (42.0 14.0'1' 14.0'2'))"},
      {"(d1 - d2) DAY TO HOUR", "(6.16 (13.0:d1 ~ ~) (13.0:d2 ~ ~))"},
      {"#65 + X'0aff'", "(6.1 14.0'A' 14.0'0aff')"},
      {"TRUE AND null", "(6.2 14.0'TRUE' 14.0'null')"},
      {"EXISTS(SELECT x FROM t)",
       "(26.49 (39.0 9.0 9.0 (9.118 (45.0 (13.0:x ~ ~))) ~ ~ ~ (9.0 (51.0:t ~ 9.0 9.0)) ~ ~ ~ ~ "
       "~))"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed text
  // tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(DumpExpr(c.text), c.tree) << c.text;
}

// Integer constants widen by value: 2147483647 is the largest 32-bit integer, one more becomes a
// BigInt, and twenty nines exceed 64 bits and become a Float. Length counts characters for strings
// and for date and time texts, so '2024-01-02 10:00' gives 16. Binary constants count whole bytes:
// the five hex digits of X'0a0b0' give 2.
TEST(ExprGrammar, ConstantTypes) {
  const struct {
    const char* text;
    std::int32_t type;
    std::int32_t length;
  } cases[] = {
      {"2147483647", kTypeInteger, 0},      {"2147483648", kTypeBigInt, 0},
      {"99999999999999999999", kTypeFloat, 0}, {"1.5e3", kTypeFloat, 0},
      {"'abc'", kTypeCharacter, 3},         {"X'0a0b0'", kTypeBytes, 2},
      {"DATE '2024-01-02'", kTypeDate, 10}, {"TIME '10:00'", kTypeTime, 5},
      {"TIMESTAMP '2024-01-02 10:00'", kTypeTimestamp, 16},
      {"TRUE", kTypeBoolean, 0},            {"NULL", 0, 0},
      {"#9", kTypeCharacter, 1},
  };
  for (const auto& c : cases) {
    Parse parse(c.text, 0);
    EXPECT_EQ(parse.tree->DataType, c.type) << c.text;
    EXPECT_EQ(parse.tree->Length, c.length) << c.text;
  }
  Parse interval("INTERVAL '1:2' HOUR TO MINUTE", 0);
  EXPECT_EQ(interval.tree->DataType, kTypeDayTimeInterval);
  // The interval subtypes expected in these tests fit one bit per field, added over the range:
  // HOUR TO MINUTE is 64 + 32 = 96, and MINUTE TO SECOND is 32 + 16 = 48.
  EXPECT_EQ(interval.tree->SubType, 96);
}

TEST(ExprGrammar, NodesPointAtTheirFirstToken) {
  Parse parse("a +\n  (b * 2)", 0);
  EXPECT_EQ(parse.tree->Line, 1);
  EXPECT_EQ(parse.tree->Column, 3);  // the operator
  const TKVNExprToken* product = parse.tree->Right();
  // Parentheses add no node of their own; they are only recorded on the node they enclose.
  EXPECT_EQ(product->Parenthesized, 1);
  EXPECT_EQ(product->Left()->Line, 2);
  EXPECT_EQ(product->Left()->Column, 4);
  // An operator on a later line counts its column from that line's start.
  Parse later("a AND\n  b\n   OR c", 0);
  EXPECT_EQ(later.tree->Code, kOpOr);
  EXPECT_EQ(later.tree->Line, 3);
  EXPECT_EQ(later.tree->Column, 4);
  // Position counts through the whole text from 1, line breaks included: "a AND" and its break
  // take 6, "  b" and its break 4 more, then three spaces, which puts OR at 14.
  EXPECT_EQ(later.tree->Position, 14);
  EXPECT_EQ(later.tree->Left()->Line, 1);
  EXPECT_EQ(later.tree->Left()->Column, 3);
}

// A default value may be followed by the column's NOT NULL clause. With kColumnExpression the
// parser ends the expression at that NOT, whereas under the statement flags "x NOT NULL" raises an
// error asking for BETWEEN, LIKE or IN.
TEST(ExprGrammar, ColumnDefaultStopsBeforeNotNull) {
  TKVNCompiledExpr expression;
  expression.SetText("1 NOT NULL");
  TKVNExprParser parser;
  parser.Initialize(expression);
  OwnedTree tree(parser.ParseDisjunction(kColumnExpression));
  EXPECT_EQ(Dump(tree.root), "14.0'1'");
  // NOT must still be the current token, so that the caller can go on to read the clause itself.
  EXPECT_TRUE(parser.IsKeyword("NOT"));
}

// Different spellings settle on one tree: SUBSTRING with FROM and FOR equals the comma form, PI
// equals PI(), and LTRIM(s) becomes a trim with ' ' filled in. CASE x WHEN 1 is rewritten to the
// condition x = 1, with x repeated per branch. A final TRUE condition pairs with the ELSE value,
// or with NULL if there is none.
TEST(ExprGrammar, FunctionTrees) {
  const std::int32_t flags = kWhere | kAllowAggregates | kAllowExceptionHandling;
  // CAST keeps its options in fixed positions after the type: date format, time format with its AM
  // and PM literals, decimal character, then the boolean literals. Unused ones stay as ~. SUM
  // takes a comparison only inside its own parentheses; SUM(a > 1) is an error.
  const Case cases[] = {
      {"SUBSTRING(s FROM 2 FOR 3)", "(26.97 (13.0:s ~ ~) 14.0'2' 14.0'3')"},
      {"SUBSTRING(s, 2, 3)", "(26.97 (13.0:s ~ ~) 14.0'2' 14.0'3')"},
      {"SUBSTR(s, 2)", "(26.97 (13.0:s ~ ~) 14.0'2')"},
      {"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END",
       "(26.63 (26.26 (6.4 (13.0:x ~ ~) 14.0'1') (6.4 (13.0:x ~ ~) 14.0'2') 14.152'TRUE') "
       "(26.27 14.0'a' 14.0'b' 14.0'NULL'))"},
      {"CASE WHEN a THEN 1 ELSE 2 END", "(26.63 (26.26 (13.0:a ~ ~) 14.152'TRUE') (26.27 14.0'1' 14.0'2'))"},
      {"TRIM(LEADING 'x' FROM s)", "(26.103 14.0'x' (13.0:s ~ ~))"},
      {"LTRIM(s)", "(26.103 14.0' ' (13.0:s ~ ~))"},
      {"COUNT(*)", "(26.36 (13.0:* ~ ~))"},
      {"COUNT(DISTINCT a)", "(26.36 (13.0:a ~ ~))"},
      {"LIST(DISTINCT a, #12)", "(26.69 (13.0:a ~ ~) 14.0'\f')"},
      {"SUM((a > 1))", "(26.98 (6.6 (13.0:a ~ ~) 14.0'1'))"},
      {"MAX(a) + MIN(b)", "(6.1 (26.74 (13.0:a ~ ~)) (26.75 (13.0:b ~ ~)))"},
      {"EXTRACT(DAYOFWEEK FROM d)", "(26.53 (13.0:d ~ ~))"},
      {"CAST(a AS CHAR(10))", "(26.28 (13.0:a ~ ~) (20.0 14.0'10' ~) ~ ~ ~ ~)"},
      {"CAST(a, DATE DATE FORMAT 'yyyy' TIME FORMAT 'hh' AM LITERAL 'a' PM LITERAL 'p' "
       "DECIMAL CHAR ',' BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n')",
       "(26.28 (13.0:a ~ ~) 20.0 14.0'yyyy' (14.0'hh' 14.0'a' 14.0'p') 14.0',' (9.0 14.0'y' "
       "14.0'n'))"},
      {"PI + PI() + RAND() + RAND(RANGE 5)", "(6.1 (6.1 (6.1 26.79 26.79) 26.84) (26.84 14.0'5'))"},
      {"CURRENT_DATE(UTC)", "(26.39 14.0'UTC')"},
      {"COALESCE(a, b, c)", "(26.30 (13.0:a ~ ~) (13.0:b ~ ~) (13.0:c ~ ~))"},
      {"IF(a = 1 THEN 2 ELSE 3)", "(26.65 (6.4 (13.0:a ~ ~) 14.0'1') 14.0'2' 14.0'3')"},
      {"ROWCOUNT(c) + ROWSAFFECTED(s)", "(6.1 (26.89 18.0:c) (26.90 48.0:s))"},
      {"ROUND(a TO 2) + ERRORMSG()", "(6.1 (26.88 (13.0:a ~ ~) 14.0'2') 26.48)"},
      {"REPLACE(a WITH 'b' IN 'c')", "(26.86 (13.0:a ~ ~) 14.0'b' 14.0'c')"},
      {"CARDINALITY(a = 1)", "(26.25 (6.4 (13.0:a ~ ~) 14.0'1'))"},
  };
  for (const Case& c : cases) EXPECT_EQ(DumpExpr(c.text, flags), c.tree) << c.text;

  Parse version("CURRENT_VERSION", 0);
  EXPECT_EQ(version.tree->DataType, kTypeDecimal);
  EXPECT_EQ(version.tree->Scale, 2);
  Parse count("COUNT(DISTINCT a)", kAllowAggregates);
  // DISTINCT inside an aggregate doesn't appear in the dump, where COUNT(DISTINCT a) looks like a
  // plain COUNT, so the option has to be read from the node.
  EXPECT_EQ(count.tree->Option, 1);
  Parse guid("CURRENT_GUID", 0);
  EXPECT_EQ(guid.tree->SubType, kSubTypeGuid);
}

// A missing length is treated differently by fixed and varying types: CHAR and BYTE get a length
// constant of 1, while VARCHAR leaves the item empty. Longer spellings such as CHARACTER LARGE
// OBJECT have to be consumed completely.
TEST(ExprGrammar, DataTypes) {
  const struct {
    const char* text;
    std::int32_t type;
    std::int32_t sub_type;
    const char* tree;
  } cases[] = {
      {"CHAR", kTypeCharacter, kSubTypeFixed, "(20.0 14.0'1' ~)"},
      {"VARCHAR", kTypeCharacter, kSubTypeVarying, "(20.0 ~ ~)"},
      {"CHARACTER VARYING(5) COLLATE X", kTypeCharacter, kSubTypeVarying, "(20.0 14.0'5' 11.0:X)"},
      {"DECIMAL", kTypeDecimal, 0, "(20.0 ~ ~)"},
      {"DECIMAL(10)", kTypeDecimal, 0, "(20.0 14.0'10')"},
      {"NUMERIC(10,2)", kTypeDecimal, 0, "(20.0 14.0'10' 14.0'2')"},
      {"FLOAT", kTypeFloat, 0, "20.0"},
      {"DOUBLE PRECISION", kTypeFloat, 0, "20.0"},
      {"CHARACTER LARGE OBJECT", kTypeLargeObject, kSubTypeClob, "(20.0 ~ ~)"},
      {"GUID", kTypeCharacter, kSubTypeGuid, "(20.0 ~ ~)"},
      {"BYTE", kTypeBytes, kSubTypeFixed, "(20.0 14.0'1')"},
      {"VARBYTE(4)", kTypeBytes, kSubTypeVarying, "(20.0 14.0'4')"},
      {"BINARY LARGE OBJECT", kTypeLargeObject, kSubTypeBlob, "20.0"},
      {"INTERVAL YEAR TO MONTH", kTypeYearMonthInterval, 6, "20.0"},
      {"INTERVAL DAY TO MSECOND", kTypeDayTimeInterval, 248, "20.0"},
      {"INTERVAL MINUTE TO SECOND", kTypeDayTimeInterval, 48, "20.0"},
      {"INTERVAL MSECOND", kTypeDayTimeInterval, 8, "20.0"},
  };
  for (const auto& c : cases) {
    TKVNCompiledExpr expression;
    expression.SetText(c.text);
    TKVNExprParser parser;
    parser.Initialize(expression);
    // ParseDataType fills in a node that the caller has created and whose kind the caller has set;
    // it returns only whether a type was found.
    OwnedTree node(new TKVNExprToken());
    node->Kind = kKindDataType;
    EXPECT_TRUE(parser.ParseDataType(node.root, 0, false, false)) << c.text;
    // These cases bypass Parse and its end check, so leftover tokens have to be looked for here.
    EXPECT_EQ(parser.TokenKind(), kTokenEnd) << c.text;
    EXPECT_EQ(node->DataType, c.type) << c.text;
    EXPECT_EQ(node->SubType, c.sub_type) << c.text;
    EXPECT_EQ(Dump(node.root), c.tree) << c.text;
  }
  TKVNCompiledExpr expression;
  expression.SetText("x");
  TKVNExprParser parser;
  parser.Initialize(expression);
  OwnedTree node(new TKVNExprToken());
  // With the last argument true, a word that isn't a type gives false instead of an exception, and
  // x remains the current token, so a caller can still read it as something else.
  EXPECT_FALSE(parser.ParseDataType(node.root, 0, false, true));
  EXPECT_TRUE(parser.IsKeyword("x"));
}

// Clauses have fixed positions in the query node, with ~ for an absent one, and TABLE t gives the
// same tree as SELECT * FROM t. DISTINCT changes the select list's code from 118 to 125. A join,
// including the comma, is stored on the table to its left: in t JOIN u LEFT OUTER JOIN v, the
// first condition hangs on t and the second on u.
TEST(QueryGrammar, QueryTrees) {
  const Case cases[] = {
      {"SELECT * FROM t", "(39.0 9.0 9.0 (9.118 (45.0 (13.0:* ~ ~))) ~ ~ ~ (9.0 (51.0:t ~ 9.0 9.0)) ~ ~ ~ ~ ~)"},
      {"TABLE t", "(39.0 9.0 9.0 (9.118 (45.0 (13.0:* ~ ~))) ~ ~ ~ (9.0 (51.0:t ~ 9.0 9.0)) ~ ~ ~ ~ ~)"},
      {"SELECT DISTINCT t.*, a AS x, b y FROM db.t u",
       "(39.0 9.0 9.0 (9.125 (45.0 (13.0:t.* ~ ~)) (45.0@x (13.0:a ~ ~)) (45.0@y (13.0:b ~ ~))) ~ "
       "~ ~ (9.0 (51.0:db..t@u ~ 9.0 9.0)) ~ ~ ~ ~ ~)"},
      {"SELECT a FROM Information.t, s",
       "(39.0 9.0 9.0 (9.118 (45.0 (13.0:a ~ ~))) ~ ~ ~ (9.0 (51.0:Information.t ~ 9.0 (9.0 "
       "30.122)) (51.0:s ~ 9.0 9.0)) ~ ~ ~ ~ ~)"},
      {"SELECT a FROM t JOIN u ON a = b LEFT OUTER JOIN v ON c = d",
       "(39.0 9.0 9.0 (9.118 (45.0 (13.0:a ~ ~))) ~ ~ ~ (9.0 (51.0:t ~ 9.0 (9.0 (30.128 (6.4 "
       "(13.0:a ~ ~) (13.0:b ~ ~))))) (51.0:u ~ 9.0 (9.0 (30.132 (6.4 (13.0:c ~ ~) (13.0:d ~ "
       "~))))) (51.0:v ~ 9.0 9.0)) ~ ~ ~ ~ ~)"},
      {"SELECT a, COUNT(*) FROM t WHERE a > 1 GROUP BY a HAVING COUNT(*) > 2 ORDER BY a DESC "
       "RANGE 1 TO 10 NOJOINOPTIMIZE",
       "(39.0 9.0 9.0 (9.118 (45.0 (13.0:a ~ ~)) (45.0 (26.36 (13.0:* ~ ~)))) ~ ~ ~ (9.0 (51.0:t "
       "~ 9.0 9.0)) (9.0 (6.6 (13.0:a ~ ~) 14.0'1')) (9.0 (46.0 (13.0:a ~ ~) ~)) (6.6 (26.36 "
       "(13.0:* ~ ~)) 14.0'2') ~ (9.0 (46.0 (13.0:a ~ ~) ~ 9.124)) (9.134 14.0'1' 14.0'10') "
       "9.133)"},
      {"SELECT a FROM (SELECT b FROM t) AS d",
       "(39.0 9.0 9.0 (9.118 (45.0 (13.0:a ~ ~))) ~ ~ ~ (9.0 (51.123:d@d (39.0 9.0 9.0 (9.118 "
       "(45.0 (13.0:b ~ ~))) ~ ~ ~ (9.0 (51.0:t ~ 9.0 9.0)) ~ ~ ~ ~ ~) 9.0 9.0)) ~ ~ ~ ~ ~)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DumpQuery(c.text), c.tree) << c.text;
}

// Combined queries form a chain through kQueryNext, and the operation is stored on the later
// query, the one it joins to its predecessor. The trailing ORDER BY applies to the combined
// result, so it belongs to the first query even though it is written after the last.
TEST(QueryGrammar, SetOperationsLeaveOrderToTheOutermostQuery) {
  Parse parse("SELECT a FROM t UNION ALL SELECT b FROM u EXCEPT (SELECT c FROM v) ORDER BY 1",
              kStatement, true);
  const TKVNExprToken* first = parse.tree.root;
  // ASSERT is needed for pointers that are followed further on, because EXPECT would carry on into
  // a null dereference.
  ASSERT_NE(first->Item(kQueryOrderBy), nullptr);
  const TKVNExprToken* second = first->Item(kQueryNext);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Item(kQuerySetOperation)->Code, kSetUnionAll);
  EXPECT_EQ(second->Item(kQueryOrderBy), nullptr);
  const TKVNExprToken* third = second->Item(kQueryNext);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Item(kQuerySetOperation)->Code, kSetExcept);
  EXPECT_EQ(third->Parenthesized, 1);
  // The kept text excludes the enclosing parentheses, which are recorded only by Parenthesized.
  EXPECT_EQ(third->Text, "SELECT c FROM v");
  EXPECT_EQ(third->Item(kQueryOrderBy), nullptr);
  // Nothing precedes the first query, so its set operation item exists but carries code 0.
  EXPECT_EQ(first->Item(kQuerySetOperation)->Code, 0);
}

// A column's text runs from its first token up to the start of the token that ends it. Inner
// spacing, comments and the blank before the comma or FROM are therefore part of it.
TEST(QueryGrammar, SelectColumnsKeepTheirText) {
  Parse parse("SELECT a +  b /* c */ , x FROM t", kStatement, true);
  const TKVNExprToken* list = parse.tree->Item(kQuerySelectList);
  EXPECT_EQ(list->Item(0)->Text, "a +  b /* c */ ");
  EXPECT_EQ(list->Item(1)->Text, "x ");
}

// The manual's own queries: the context and version queries, the word-search template with
// its CONTAINS conditions filled in, and the merge of the results.
constexpr const char* kManualQueries[] = {
    "SELECT * from Contents\nWHERE\n_Book = ?\n AND \n(\n(_Chapter = '' AND _Page = '')\nOR\n"
    "(_Chapter = ? AND _Page = '')\n OR \n(_Chapter = ? AND _Page = ?)\n)",
    "SELECT * FROM Documents\nWHERE\n _fkContents = ?\n AND\n (\n  _fkUser = ?\n  OR\n"
    "  _fkUser = '!'\n  OR\n  _fkUser = '&'\n )",
    "SELECT\nCAST(\n(SELECT _Title FROM Contents X WHERE X._Book = Y._Book AND X._Chapter = '' AND "
    "X._Page = '') \nAS VARCHAR(50)) AS Book,\nCAST(\nIF(\n_Chapter<>'' OR _Page<>''\nTHEN\n"
    "(SELECT _Title FROM Contents Z WHERE Z._Book = Y._Book AND Z._Chapter = Y._Chapter AND "
    "Z._Page = '') \nELSE ''\n) AS VARCHAR(50)) AS Chapter, \nCAST(\nIF(_Page<>'' THEN _Title "
    "ELSE '') \nAS VARCHAR(50)) AS Page,\n_Book,\n_Chapter,\n_Page\nFROM\nContents Y  \n"
    "JOIN Documents D ON _ID = _fkContents\nWHERE\n( D._Document CONTAINS 'alpha beta' OR "
    "D._Document CONTAINS 'gamma') AND NOT (D._Document CONTAINS 'delta') AND _Book = 'B1'\n"
    "ORDER BY Page, Book, Chapter",
    "SELECT LIST(_Document,#12) AS _Merged FROM Contents JOIN Documents D ON _ID = _fkContents "
    "WHERE D._Document CONTAINS 'alpha'",
};

TEST(QueryGrammar, ManualQueriesParse) {
  // The ? placeholders need kAllowParameters; CONTAINS needs no flag here because the WHERE clause
  // permits it.
  const std::int32_t flags = kStatement | kAllowParameters;
  for (const char* text : kManualQueries) EXPECT_NO_THROW(Parse(text, flags, true)) << text;

  Parse merge(kManualQueries[3], flags, true);
  const TKVNExprToken* column = merge.tree->Item(kQuerySelectList)->Item(0);
  EXPECT_EQ(column->CorrelationName, "_Merged");
  EXPECT_EQ(Dump(column->Item(0)), "(26.69 (13.0:_Document ~ ~) 14.0'\f')");
  EXPECT_EQ(Dump(merge.tree->Item(kQueryWhere)),
            "(9.0 (24.109 (13.0:D._Document ~ ~) 14.0'alpha'))");
  const TKVNExprToken* from = merge.tree->Item(kQueryFrom);
  EXPECT_EQ(Dump(from),
            "(9.0 (51.0:Contents ~ 9.0 (9.0 (30.128 (6.4 (13.0:_ID ~ ~) (13.0:_fkContents ~ ~))))) "
            "(51.0:Documents@D ~ 9.0 9.0))");
  // Compares addresses, not contents: the join stored on Contents must point at the very node of
  // Documents in the same FROM list.
  EXPECT_EQ(from->Item(0)->Item(kFromJoins)->Item(0)->Target, from->Item(1));

  Parse search(kManualQueries[2], flags, true);
  const TKVNExprToken* list = search.tree->Item(kQuerySelectList);
  // The items are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(list->ItemCount(), 6);
  EXPECT_EQ(list->Item(0)->CorrelationName, "Book");
  EXPECT_EQ(list->Item(0)->Item(0)->Code, 28);  // CAST
  EXPECT_EQ(list->Item(0)->Item(0)->Item(0)->Kind, kKindQuery);
  EXPECT_EQ(list->Item(0)->Item(0)->Item(1)->Length, 0);  // the length item holds 50
  EXPECT_EQ(Dump(list->Item(0)->Item(0)->Item(1)->Item(0)), "14.0'50'");
  EXPECT_EQ(list->Item(1)->Item(0)->Item(0)->Code, 65);  // IF
  EXPECT_EQ(search.tree->Item(kQueryOrderBy)->ItemCount(), 3);
}

// Ties the keyword table to the routine lookup: a function keyword added without a parse routine
// fails here by name. Codes that have no routine, including both ends of the byte range, must give
// null.
TEST(ExprGrammar, EveryFunctionNameHasARoutine) {
  TKVNExprParser parser;
  for (const TKVNKeyword& keyword : FunctionKeywords())
    EXPECT_NE(parser.FunctionRoutine(keyword.Code), nullptr) << keyword.Word;
  for (int code : {0, 16, 108, 255})
    EXPECT_EQ(parser.FunctionRoutine(static_cast<std::uint8_t>(code)), nullptr);
}

// Pins the wording and the position of errors. The position is that of the offending token; when
// the text ends too soon it is the last character, so "SELECT a" reports column 8. In x.y.z, with
// only the schema qualifier allowed, the first dot passes and the second, at column 18, is
// refused.
TEST(ExprGrammar, Errors) {
  const std::int32_t select = kStatement;
  // Most flags permit something, but kNoUserFunctions and kNoRange forbid it. kAllowQueries
  // concerns only nested queries: "SELECT a FROM x.y" with no flags gets as far as the dot before
  // it fails.
  const struct {
    const char* text;
    std::int32_t flags;
    bool query;
    const char* error;
  } cases[] = {
      {"SELECT a FROM t WHERE x NOT NULL", select, true,
       "Expected BETWEEN, LIKE, IN but instead found NULL @1:29"},
      {"SELECT a + * FROM t", select, true,
       "Invalid expression * found, columns wildcard (*) not allowed @1:12"},
      {"SELECT SUM(*) FROM t", select, true,
       "Invalid expression * found, columns wildcard (*) not allowed @1:12"},
      {"SELECT t.*[1] FROM t", select, true,
       "Invalid expression * found, columns wildcard (*) not allowed @1:10"},
      {"SELECT a FROM t GROUP BY SUM(a)", select, true,
       "Invalid expression SUM found, aggregate functions not allowed @1:26"},
      {"SELECT a FROM t ORDER BY MAX(a)", select, true,
       "Invalid expression MAX found, aggregate functions not allowed @1:26"},
      {"SELECT (a, b) FROM t", select, true,
       "Invalid expression , found, row values not allowed @1:10"},
      {"SELECT a FROM (SELECT b FROM t)", select, true,
       "Missing table or query correlation name @1:31"},
      {"SELECT a FROM (SELECT b FROM t) x", kAllowTableQualifier, true,
       "Invalid expression ( found, query expression not allowed @1:15"},
      {"SELECT a FROM (x)", select, true, "Expected SELECT but instead found x @1:16"},
      {"a DOES NOT CONTAIN 'x'", 0, false,
       "Invalid expression DOES found, CONTAINS and DOES NOT CONTAIN operators not allowed @1:3"},
      {"a CONTAINS 'x'", 0, false,
       "Invalid expression CONTAINS found, CONTAINS and DOES NOT CONTAIN operators not allowed "
       "@1:3"},
      {"SELECT a FROM t x FULL JOIN u ON a = b", select, true,
       "Invalid expression FULL found, FULL OUTER JOINs not supported @1:19"},
      {"SELECT a FROM x.y.z", kAllowSchemaQualifier, true,
       "Invalid expression . found, database qualifier not allowed @1:18"},
      {"SELECT a FROM x.y", 0, true,
       "Invalid expression . found, schema qualifier not allowed @1:16"},
      {"t.a", 0, false, "Invalid expression . found, table qualifier not allowed @1:2"},
      {"?", 0, false, "Invalid expression ? found, dynamic parameter references not allowed @1:1"},
      {"f(1)", kNoUserFunctions, false,
       "Invalid expression f found, user-defined function references not allowed @1:1"},
      {"ERRORMSG", 0, false,
       "Invalid expression ERRORMSG found, exception handling statements and functions not "
       "allowed @1:1"},
      {"SELECT a INTO b FROM t", select, true,
       "Invalid expression INTO found, INTO clause not allowed @1:10"},
      {"SELECT a FROM t RANGE 1", select | kNoRange, true,
       "Invalid expression RANGE found, RANGE clause not allowed @1:17"},
      {"SELECT a FROM t WHERE EXISTS(SELECT b FROM u)", kAllowTableQualifier, true,
       "Invalid expression SELECT found, query expression not allowed @1:30"},
      {"SELECT a", select, true, "Missing FROM @1:8"},
      {"UPDATE t", select, true, "Expected SELECT, TABLE but instead found UPDATE @1:1"},
      {"a IS 1", 0, false, "Expected NULL, NOT but instead found 1 @1:6"},
      {"a IS NOT 1", 0, false, "Expected NULL but instead found 1 @1:10"},
      {"a BETWEEN 1 OR 2", 0, false, "Expected AND but instead found OR @1:13"},
      {"1 +\n  )", 0, false, "Expected expression but instead found ) @2:3"},
      {"DATE 1", 0, false, "Expected date constant but instead found 1 @1:6"},
      {"INTERVAL '1' WEEK", 0, false,
       "Expected YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND but instead found WEEK @1:14"},
      {"CAST(a AS DAY)", 0, false, "Expected data type but instead found DAY @1:11"},
      {"CAST(a TO INT)", 0, false, "Expected AS or , but instead found TO @1:8"},
      {"LEFT(a 2)", 0, false, "Expected FOR or , but instead found 2 @1:8"},
      {"TRIM(a FROM b)", 0, false, "Expected LEADING, TRAILING, BOTH but instead found a @1:6"},
      {"EXTRACT(DECADE FROM d)", 0, false,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND but "
       "instead found DECADE @1:9"},
      {"CAST(a AS INTERVAL DAY TO YEAR)", 0, false,
       "Expected HOUR, MINUTE, SECOND, MSECOND but instead found YEAR @1:27"},
      {"BOF(1)", 0, false, "Expected cursor name but instead found 1 @1:5"},
      {"ROWSAFFECTED(1)", 0, false, "Expected statement name but instead found 1 @1:14"},
      {"ABS 1", 0, false, "Expected ( but instead found 1 @1:5"},
      {"SUM(a > 1)", kAllowAggregates, false, "Expected ) but instead found > @1:7"},
      {"#300", 0, false, "Expected character constant but instead found #300 @1:1"},
      {"a COLLATE 1", 0, false, "Expected collation name but instead found 1 @1:11"},
      {"SELECT a AS 1 FROM t", select, true,
       "Expected column correlation name but instead found 1 @1:13"},
      {"SELECT a FROM 1", select, true, "Expected table name but instead found 1 @1:15"},
      {"CASE WHEN a THEN 1", 0, false, "Missing END @1:18"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text, c.flags, c.query), c.error) << c.text;
}

// Covers three ways to grow a deep tree: nested parentheses, a long operator chain and nested
// calls. Each must end in the ordinary syntax error before recursion exhausts the stack. Only part
// of the message is compared, which leaves the reported position open.
TEST(ExprGrammar, DeepNestingRaisesAnErrorInsteadOfCrashing) {
  const std::string parentheses = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_NE(ErrorOf(parentheses, 0, false).find("expression nested too deeply"),
            std::string::npos);
  std::string chain = "1";
  // The chain has no nesting in its text, but grouping to the left puts each sum beneath the next,
  // so the tree becomes as deep as the chain is long.
  for (int i = 0; i < 100000; ++i) chain += " + 1";
  EXPECT_NE(ErrorOf(chain, 0, false).find("expression nested too deeply"), std::string::npos);
  std::string functions;
  // The calls are never closed. The depth error has to be raised on the way in, before the parser
  // gets far enough to miss a parenthesis.
  for (int i = 0; i < 100000; ++i) functions += "ABS(";
  EXPECT_NE(ErrorOf(functions + "1", 0, false).find("expression nested too deeply"),
            std::string::npos);
  // Just under the limit still parses.
  const std::string fine = std::string(150, '(') + "1" + std::string(150, ')');
  EXPECT_NO_THROW(Parse(fine, 0));
}

}  // namespace
}  // namespace kvn
