/*
 * Checks the evaluator's functions on short expressions, comparing each result as text or as an
 * error code, and then its aggregates and its handling of trees and values. Expressions that
 * validation refuses are listed apart with the result they still give when evaluated, and often
 * repeated in a form that validation accepts. Where the base evaluator leaves an operation to
 * derived classes, FixtureEvaluator answers from fields that the test sets. Aggregated builds the
 * call tree for it, with the SUM and COUNT items the result is computed from. The last tests work
 * on the nodes directly, because they are about when a value is created, reused and freed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/expr_codes.h"
#include "evaluator_test_support.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::Eval;
using test::Evaluated;
using test::OwnedTree;
using test::Show;

using test::ExpectAll;
using test::ExpectAllOnRow;
using test::ExpectRefusedThenByHand;

// Lengths at the 32-bit limit neither wrap nor reserve memory: a result holds what it holds.
TEST(EvaluatorFunctionsTest, LengthsNearTheLimitKeepToWhatTheResultHolds) {
  // Start 2 plus length 2147483647 is 2147483649, past the 32-bit maximum; an end position that
  // wrapped would be negative and the result empty instead of "ello". The last length does not
  // overflow, but would show up as memory if it were reserved in advance.
  const test::Case cases[] = {
      {"CAST('a' AS VARCHAR(2147483647))", "a"},
      {"LEFT('abc', 2147483647)", "abc"},
      {"RIGHT('abc', 2147483647)", "abc"},
      {"SUBSTRING('hello' FROM 2 FOR 2147483647)", "ello"},
      {"SUBSTRING('hello' FROM 2147483647 FOR 2147483647)", ""},
      {"SUBSTRING('hello' FROM 2 FOR 100000000)", "ello"},
  };
  for (const test::Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Evaluated e(c.expression);
    // ASSERT leaves the whole test, so after a refusal the remaining cases are not tried.
    ASSERT_EQ("", e.refusal);
    TKVNValue& result = e.Run();
    EXPECT_EQ(c.expected, Show(result));
    // The longest result here has four characters, so 4096 leaves ample room for the value itself,
    // while a buffer of any of the large requested lengths would be far above it.
    EXPECT_LT(result.MemorySize(), 4096);
  }
}

TEST(EvaluatorFunctionsTest, TextFunctions) {
  // Positions count from 1, and 0 means not found. Start 0 is taken as 1 without shortening the
  // length, so FROM 0 FOR 2 gives "ab"; a negative length gives an empty text. OCCURS goes on
  // after the end of each match, so 'aa' is found twice in 'aaaa', not three times. An empty
  // search text is found at 1, yet REPLACE with one changes nothing.
  ExpectAll({
      {"LEFT('abcdef', -2)", ""},
      {"LEFT('abcdef', 0)", ""},
      {"LEFT('abcdef', 2)", "ab"},
      {"LEFT('ab', 10)", "ab"},
      {"RIGHT('abcdef', 2)", "ef"},
      {"RIGHT('abcdef', -1)", ""},
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
      {"SUBSTRING('abcdef' FROM 3)", "cdef"},
      {"SUBSTRING('abcdef', 2, 3)", "bcd"},
      {"SUBSTRING('abcdef' FROM 2 FOR -1)", ""},
      {"SUBSTRING('abc' FROM 5)", ""},
      {"SUBSTRING('abc' FROM 2 FOR 100)", "bc"},
      {"LENGTH('abc')", "3"},
      {"LENGTH(CAST('ab' AS CHAR(10)))", "10"},
      {"POSITION('c' IN 'abc')", "3"},
      {"POSITION('z' IN 'abc')", "0"},
      {"POSITION('C' IN 'abc')", "0"},
      {"POSITION('' IN 'hello')", "1"},
      {"POSITION('' IN '')", "1"},
      {"OCCURS('ab' IN 'ababab')", "3"},
      {"OCCURS('aa', 'aaaa')", "2"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "axx"},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "xxa"},
      {"LTRIM(' a ')", "a "},
      {"RTRIM(' a ')", " a"},
      {"ALLTRIM('  a  ')", "a"},
      {"QUOTEDSTR('it''s')", "'it''s'"},
      {"QUOTEDSTR('a\"b', '\"')", "\"a\"\"b\""},
      {"REPEAT('ab', 3)", "ababab"},
      {"REPEAT('ab', -1)", ""},
      {"REPLACE('b' WITH 'x' IN 'abcabc')", "axcaxc"},
      {"REPLACE('B', 'x', 'abc')", "abc"},
      {"REPLACE('', 'x', 'abc')", "abc"},
      {"CONCAT('a', 'b')", "ab"},
      {"UPPER('abc')", "ABC"},
      {"LOWER('ABC')", "abc"},
      {"UCASE('\xE4')", "\xC4"},
  });
  // Functions take no NULL literal for a typed argument, the trim and quote characters must
  // be single characters, and LENGTH takes text: validation refuses these.
  ExpectRefusedThenByHand({
      {"LENGTH(NULL)", "0"},
      {"LENGTH(12)", "0"},
      {"POSITION('c' IN NULL)", "0"},
      {"OCCURS('a' IN NULL)", "0"},
      {"TRIM(BOTH '' FROM 'xxaxx')", "xxaxx"},
      {"QUOTEDSTR('a', '')", "'a'"},
      {"CONCAT('a' WITH NULL)", "NULL"},
      {"UPPER(NULL)", "NULL"},
      {"LEFT(NULL, 2)", "NULL"},
      {"SUBSTRING(NULL FROM 2)", "NULL"},
      {"REPLACE('a', NULL, 'abc')", "NULL"},
  });
  // The same on validated trees: a null column, and "?" parameters, which the constant check
  // lets through, set to an empty text.
  const test::RowValues null_text = {{"c_var20", std::nullopt}, {"c_char10", "ab"}};
  // Functions that return a number answer 0 for a null text even under standard NULL, while those
  // that return text pass the null on. c_char10 has length 10, not 2, because its value is padded.
  ExpectAllOnRow({{"LENGTH(c_var20)", "0"},
                  {"LENGTH(c_char10)", "10"},
                  {"POSITION('c' IN c_var20)", "0"},
                  {"OCCURS('a' IN c_var20)", "0"},
                  {"CONCAT('a' WITH c_var20)", "NULL"},
                  {"UPPER(c_var20)", "NULL"},
                  {"LEFT(c_var20, 2)", "NULL"},
                  {"SUBSTRING(c_var20 FROM 2)", "NULL"},
                  {"REPLACE('a', c_var20, 'abc')", "NULL"}},
                 null_text);
  // TRUE means the text came back unchanged: an empty trim character removes nothing.
  EXPECT_EQ(test::EvalRow("SELECT c_int FROM T WHERE TRIM(BOTH ? FROM 'xxaxx') = 'xxaxx'", {},
                          true, {""}),
            "TRUE");
  // With an empty quote character the single quote is used, so the result is the letter a between
  // single quotes, which the literal spells with doubled ones.
  EXPECT_EQ(test::EvalRow("SELECT c_int FROM T WHERE QUOTEDSTR('a', ?) = '''a'''", {}, true, {""}),
            "TRUE");
  // Without standard NULL a null argument reads as an empty text.
  ExpectAll({{"CONCAT('a' WITH CAST(NULL AS VARCHAR(2)))", "a"},
             {"UPPER(CAST(NULL AS VARCHAR(2)))", ""}},
            false);
  ExpectRefusedThenByHand({{"LENGTH(NULL)", "0"}}, false);
  // The null column now reads as an empty text, so CONCAT gives "a" where the same call gave NULL
  // above.
  ExpectAllOnRow({{"LENGTH(c_var20)", "0"}, {"CONCAT('a' WITH c_var20)", "a"}}, null_text, false);
}

TEST(EvaluatorFunctionsTest, NumberFunctions) {
  // ROUND takes a tie away from zero: 2.5 gives 3, -2.5 gives -3, and the Decimal -1.235 gives
  // -1.24. TRUNC drops digits towards zero, so -2.99 gives -2, while FLOOR goes down and turns
  // -2.1 into -3. FLOOR and CEILING must hold results beyond 32 bits, such as 3000000000, but
  // 1.0E19 is above the BigInt maximum of about 9.22E18 and raises an error.
  ExpectAll({
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(1.2345 TO 2)", "1.23"},
      {"ROUND(CAST(1.2345 AS DECIMAL(19,4)) TO 2)", "1.23"},
      {"ROUND(CAST(1.235 AS DECIMAL(19,4)) TO 2)", "1.24"},
      {"ROUND(CAST(-1.235 AS DECIMAL(19,4)) TO 2)", "-1.24"},
      {"ROUND(CAST(1.2345 AS DECIMAL(19,4)) TO 4)", "1.2345"},
      {"ROUND(7)", "7"},
      {"ROUND(7 TO 2)", "7"},
      {"TRUNCATE(2.99 TO 1)", "2.9"},
      {"TRUNC(-2.99)", "-2"},
      {"TRUNCATE(CAST(1.2399 AS DECIMAL(19,4)) TO 2)", "1.23"},
      {"ABS(-5)", "5"},
      {"ABS(-2.5)", "2.5"},
      {"ABS(CAST(-1.5 AS DECIMAL(19,4)))", "1.5"},
      {"ABS(CAST(-9 AS BIGINT))", "9"},
      {"SIGN(-3)", "-1"},
      {"SIGN(0)", "0"},
      {"SIGN(0.5)", "1"},
      {"CEILING(2.1)", "3"},
      {"CEIL(-2.1)", "-2"},
      {"FLOOR(-2.1)", "-3"},
      {"FLOOR(3000000000.5)", "3000000000"},
      {"CEILING(-3000000000.5)", "-3000000000"},
      {"CEILING(1.0E19)", "error 1011"},
      {"FLOOR(-1.0E19)", "error 1011"},
      {"PI()", "3.14159265358979"},
      {"POWER(2, 10)", "1024"},
      {"POWER(2 TO -1)", "0.5"},
      {"SQRT(16)", "4"},
      {"EXP(0)", "1"},
      {"LN(1)", "0"},
      {"LOG(1)", "0"},
      {"LOG10(1000)", "3"},
      {"DEGREES(PI())", "180"},
      {"RADIANS(180)", "3.14159265358979"},
      {"SIN(0)", "0"},
      {"COS(0)", "1"},
      {"TAN(0)", "0"},
      {"ATAN(0)", "0"},
      {"ATAN2(1, 0)", "1.5707963267949"},
      {"ATAN2(-1, -1)", "-2.35619449019234"},
      {"COT(1)", "0.642092615934331"},
  });
  ExpectRefusedThenByHand(
      {{"ABS(NULL)", "NULL"}, {"POWER(NULL, 2)", "NULL"}, {"ATAN2(1, NULL)", "NULL"}});
  // Null columns take the place of the refused NULL literals, so the same rule is checked on
  // validated trees. The last case shows that the nulls of two functions also carry through an
  // addition.
  ExpectAllOnRow({{"ABS(c_int)", "NULL"},
                  {"POWER(c_float, 2)", "NULL"},
                  {"ATAN2(1, c_float)", "NULL"},
                  {"FLOOR(c_float) + CEILING(c_float)", "NULL"}},
                 {{"c_int", std::nullopt}, {"c_float", std::nullopt}});
}

TEST(EvaluatorFunctionsTest, MathNullFunctionsTurnDomainErrorsIntoNull) {
  // The first group has arguments outside the function's domain, such as ACOS(2), a result too
  // large for a Float, EXP(100000), and a pole, COT(0). ACOS(1) lies just on the edge of the
  // domain and must still give a number.
  ExpectAll({
      {"ACOS(2)", "NULL"},
      {"ASIN(-2)", "NULL"},
      {"LN(0)", "NULL"},
      {"LN(-1)", "NULL"},
      {"LOG10(0)", "NULL"},
      {"EXP(100000)", "NULL"},
      {"COT(0)", "NULL"},
      {"ACOS(1)", "0"},
      // These do not catch: the float library's error reaches the caller as the engine's own.
      {"SQRT(-1)", "error 1011"},
      {"POWER(0, -1)", "error 1011"},
      {"POWER(-8, 0.5)", "error 1011"},
  });
}

// The engine's own error names what failed and why, in place of the float library's.
TEST(EvaluatorFunctionsTest, FloatErrorsBecomeTheEnginesOwn) {
  // Both errors share the code 1011, so only the message tells an invalid operation from a
  // division by zero.
  const test::Case cases[] = {
      {"SQRT(-1)", "An error occurred with the expression SQRT (Invalid floating point operation)"},
      {"POWER(0, -1)",
       "An error occurred with the expression POWER (Floating point division by zero)"},
  };
  for (const test::Case& c : cases) {
    Evaluated e(c.expression);
    try {
      e.Run();
      // Reached only when Run returns normally; without it a function that stopped raising its
      // error would pass unnoticed.
      ADD_FAILURE() << c.expression << " gave no error";
    } catch (const EKVNException& error) {
      EXPECT_EQ(1011, error.ErrorCode());
      EXPECT_EQ(c.expected, error.ErrorMsg());
    }
  }
}

TEST(EvaluatorFunctionsTest, ConditionalFunctionsEvaluateOnlyWhatTheyChoose) {
  // CAST('x' AS INTEGER) is the trap: it raises error 1011 when evaluated, so a normal result
  // proves that the argument was skipped. 1 / 0 proves less, since division by zero gives NULL.
  // IFNULL takes three arguments, the tested value, the result when it is null and the result when
  // it is not, so IFNULL(5, trap, 2) gives 2. A null condition in IF counts as false.
  ExpectAll({
      {"COALESCE(NULL, 2, 1 / 0)", "2"},
      {"COALESCE(NULL, 2, CAST('x' AS INTEGER))", "2"},
      {"NULLIF(3, 3)", "NULL"},
      {"NULLIF(3, 4)", "3"},
      {"NULLIF(NULL, 3)", "NULL"},
      {"IFNULL(NULL, 1, CAST('x' AS INTEGER))", "1"},
      {"IFNULL(5, CAST('x' AS INTEGER), 2)", "2"},
      {"IF(1 = 2, CAST(CAST('x' AS INTEGER) AS VARCHAR(5)), 'b')", "b"},
      {"IF(CAST(NULL AS BOOLEAN), 'a', 'b')", "b"},
  });
  // No non-NULL branch; a Char and an Integer branch have no common type.
  ExpectRefusedThenByHand({{"COALESCE(NULL, NULL)", "NULL"},
                           {"IF(1 = 1, 'a', CAST('x' AS INTEGER))", "a"}});
  // The outer cast to VARCHAR gives both branches a text type, so validation accepts the call
  // while the trap inside stays. Columns that were given no value read as null.
  ExpectAll({{"IF(1 = 1, 'a', CAST(CAST('x' AS INTEGER) AS VARCHAR(5)))", "a"},
             {"COALESCE(c_int, c_big)", "NULL"}});
  // Even without standard NULL the test for null sees the NULL itself; were it read as cleared
  // data, the result would be 0, not 2.
  ExpectAll({{"COALESCE(NULL, 2)", "2"}}, false);
  ExpectRefusedThenByHand({{"NULLIF(NULL, NULL)", "NULL"}}, false);
  ExpectAllOnRow({{"NULLIF(c_int, c_big)", "NULL"}, {"COALESCE(c_int, c_big)", "NULL"}},
                 {{"c_int", std::nullopt}, {"c_big", std::nullopt}}, false);
}

TEST(EvaluatorFunctionsTest, CaseTakesTheFirstTrueConditionAndItsResultOnly) {
  // A condition that is null is not true, so the search goes on to the next one. Once a condition
  // is true its result is final, even a null one: the last case gives NULL and does not fall
  // through to ELSE 'c'. With no match and no ELSE the result is NULL.
  ExpectAll({
      {"CASE WHEN 1 > 2 THEN 'a' ELSE 'b' END", "b"},
      {"CASE 2 WHEN 1 THEN 'x' WHEN 2 THEN 'y' END", "y"},
      {"CASE 3 WHEN 1 THEN 'x' END", "NULL"},
      {"CASE WHEN CAST(NULL AS BOOLEAN) THEN 1 ELSE 2 END", "2"},
      {"CASE WHEN 1 = 1 THEN 'a' WHEN CAST('x' AS INTEGER) = 1 THEN 'b' END", "a"},
      {"CASE WHEN 1 = 2 THEN 'a' WHEN 2 = 2 THEN CAST(NULL AS VARCHAR(1)) ELSE 'c' END", "NULL"},
  });
  // Text plus an Integer has no type.
  ExpectRefusedThenByHand(
      {{"CASE WHEN 1 = 1 THEN 'a' ELSE CAST('x' AS VARCHAR(1)) + CAST('y' AS INTEGER) END", "a"}});
  // Casting the failing Integer back to text makes the ELSE branch valid, so this checks on an
  // accepted tree that the branch is not evaluated.
  ExpectAll({{"CASE WHEN 1 = 1 THEN 'a' ELSE CAST('x' AS VARCHAR(1)) + "
              "CAST(CAST('y' AS INTEGER) AS VARCHAR(1)) END",
              "a"}});
  // A null result is kept as null in this mode too, not turned into an empty text.
  ExpectAll({{"CASE WHEN 1 = 1 THEN CAST(NULL AS VARCHAR(1)) ELSE 'c' END", "NULL"}}, false);
}

TEST(EvaluatorFunctionsTest, CastConvertsAndFormats) {
  // In a format "mm" is the month in the date part and the minutes in the time part. Hours run to
  // 24 unless "n" asks for the AM or PM literal, so 13:05 becomes "01:05 pm". The unknown format
  // 'qq' passes validation and fails only when evaluated. Casting a number to INTEGER cuts the
  // fraction towards zero, so -3.7 gives -3.
  ExpectAll({
      {"CAST(TRUE AS VARCHAR(10) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", "Y"},
      {"CAST(1 = 2 AS VARCHAR(10) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", "N"},
      {"CAST(1.5 AS VARCHAR(10) DECIMAL CHAR ',')", "1,5"},
      {"CAST(CAST(2.25 AS DECIMAL(19,2)) AS VARCHAR(10) DECIMAL CHAR ',')", "2,25"},
      {"CAST('abcdef' AS VARCHAR(3))", "abc"},
      {"CAST(DATE '2003-11-05' AS VARCHAR(20) DATE FORMAT 'dd.mm.yyyy')", "05.11.2003"},
      {"CAST(TIME '13:05:00' AS VARCHAR(20) TIME FORMAT 'hh:mm')", "13:05"},
      {"CAST(TIME '13:05:00' AS VARCHAR(20) TIME FORMAT 'hh:mm n' AM LITERAL 'am' PM LITERAL "
       "'pm')",
       "01:05 pm"},
      {"CAST(TIMESTAMP '2003-11-05 13:05:00' AS VARCHAR(30) DATE FORMAT 'dd/mm/yyyy' "
       "TIME FORMAT 'hh:mm')",
       "05/11/2003 13:05"},
      {"CAST(12 AS VARCHAR(10) DECIMAL CHAR ',')", "12"},
      {"CAST(DATE '2003-11-05' AS VARCHAR(20) DATE FORMAT 'qq')", "error 1400"},
      {"CAST(3.7 AS INTEGER)", "3"},
      {"CAST(-3.7 AS INTEGER)", "-3"},
      {"CAST('12' AS INTEGER)", "12"},
      {"CAST('x' AS INTEGER)", "error 1011"},
      {"CAST(12 AS VARCHAR(10))", "12"},
      {"CAST(X'010203' AS VARBYTE(2))", "010203"},
      {"CAST(NULL AS INTEGER)", "NULL"},
  });
  // An empty decimal character, and one for a value that is no number.
  ExpectRefusedThenByHand({{"CAST(1.5 AS VARCHAR(10) DECIMAL CHAR '')", "1.5"},
                           {"CAST(DATE '2003-11-05' AS VARCHAR(20) DECIMAL CHAR ',')",
                            "2003-11-05"}});
}

TEST(EvaluatorFunctionsTest, ClockAndGuidFunctionsAreTypedByTheirNodes) {
  // The clock's value cannot be known in advance, so the type and a plausible range are checked
  // instead of a text.
  for (const char* text : {"CURRENT_DATE", "CURRENT_DATE(UTC)"}) {
    Evaluated e(text);
    TKVNValue& value = e.Run();
    EXPECT_EQ(value.DataType(), kTypeDate);
    EXPECT_FALSE(value.IsNull());
    // AsDate is a count of days in which 2003-01-31 is 731246, so a date left at its cleared value
    // of 0 fails here.
    EXPECT_GT(value.AsDate(), 730000);  // after the year 2000
  }
  Evaluated time("CURRENT_TIME");
  EXPECT_EQ(time.Run().DataType(), kTypeTime);
  Evaluated stamp("CURRENT_TIMESTAMP(UTC)");
  EXPECT_EQ(stamp.Run().DataType(), kTypeTimestamp);
  Evaluated guid("CURRENT_GUID");
  const std::string text = guid.Run().AsString();
  // 38 is 32 hexadecimal digits, 4 hyphens and the 2 braces. ASSERT is needed because front and
  // back may not be called on an empty text.
  ASSERT_EQ(text.size(), 38u);
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
  Evaluated other("CURRENT_GUID");
  EXPECT_NE(other.Run().AsString(), text);
}

TEST(EvaluatorFunctionsTest, RandStaysInItsRange) {
  // Both trees are evaluated again and again, not rebuilt. The upper bound is excluded: RAND()
  // stays below 1, and RAND(10) gives whole numbers from 0 to 9, though as a Float.
  Evaluated fraction("RAND()");
  Evaluated whole("RAND(10)");
  for (int i = 0; i < 200; ++i) {
    const double f = fraction.Run().AsFloat();
    EXPECT_GE(f, 0.0);
    EXPECT_LT(f, 1.0);
    const double n = whole.Run().AsFloat();
    EXPECT_GE(n, 0.0);
    EXPECT_LT(n, 10.0);
    EXPECT_EQ(n, static_cast<double>(static_cast<int>(n)));
  }
}

// An evaluator whose aggregates answer from a fixture, as the local evaluator answers from its
// grouping state; it also shows that the handler table calls the overrides.
class FixtureEvaluator : public TKVNExprEvaluator {
 public:
  explicit FixtureEvaluator(bool standard_null) : TKVNExprEvaluator(standard_null) {}
  // The answer goes into the item's own value, which must already exist when this is called.
  void AggregateSum(TKVNExprToken& node) override { Store(node, sum); }
  void AggregateCount(TKVNExprToken& node) override { node.Value->SetAsInteger(count); }
  // A squares_value of 0 means that the text in squares is used, so a sum of squares that is
  // really 0 has to be given as the text "0".
  void AggregateSumSquare(TKVNExprToken& node) override {
    if (squares_value != 0)
      node.Value->SetAsFloat(squares_value);
    else
      Store(node, squares);
  }
  void CallUserFunction(TKVNExprToken& node) override {
    node.Value->SetAsString("called " + node.Name);
  }
  // Records the node's text at each visit. Operator nodes have an empty text, so they appear in
  // the list as "".
  void PrepareToken(TKVNExprToken& node) override { prepared.push_back(node.Text); }

  // Kept as text so that one field serves Integer, Decimal and interval columns alike; the text
  // "NULL" stands for null. Only the pointer is held, so the text must outlive the evaluation, as
  // string literals do.
  const char* sum = "NULL";
  const char* squares = "NULL";
  std::int32_t count = 0;
  double squares_value = 0;  // stored as it is when not 0
  std::vector<std::string> prepared;

 private:
  // The std::string makes this a comparison of characters; two const char pointers would be
  // compared by address.
  static void Store(TKVNExprToken& node, const char* text) {
    if (std::string(text) == "NULL")
      node.Value->SetIsNull(true);
    else
      node.Value->SetAsString(text);
  }
};

// An aggregate call over a column of T with the items the query rules add to it: SUM (and the
// sum of squares) and COUNT of its argument. The call and every item are validated by
// themselves, then the items are moved into the call.
class Aggregated {
 public:
  // call_ is built first, as the items are appended to its root. They go in as SUM, then the sum
  // of squares if asked for, then COUNT.
  Aggregated(const std::string& function, const std::string& column, bool squares)
      : call_(function + "(" + column + ")") {
    EXPECT_EQ(call_.refusal, "") << function;
    Append("SUM(" + column + ")", kFuncSum);
    // The sum of squares has no keyword: a validated SUM recoded, Float as its rule types it.
    if (squares) Append("SUM(" + column + ")", kFuncSumOfSquares)->SetDataType(kTypeFloat);
    Append("COUNT(" + column + ")", kFuncCount);
  }
  TKVNExprToken* operator->() const { return call_.Root(); }
  TKVNExprToken& operator*() const { return *call_.Root(); }

 private:
  // Moves one validated item into the call. The local item gives up its tree before it goes out of
  // scope; otherwise the node would be freed on return while the call still points to it. The
  // returned pointer is therefore owned by the call, and good as long as the call is.
  TKVNExprToken* Append(const std::string& text, std::uint8_t code) {
    test::Evaluated item(text);
    EXPECT_EQ(item.refusal, "") << text;
    TKVNExprToken* node = item.expression.Tree;
    item.expression.Tree = nullptr;
    node->Code = code;
    call_.Root()->AddItem(node);
    return node;
  }
  test::Evaluated call_;
};

TEST(EvaluatorAggregateTest, AverageDividesTheSumByTheCount) {
  // Integer averages are cut towards zero: 3 / 2 gives 1, and -7 / 2 gives -3, not -4. The Decimal
  // column keeps four places, so 0.0005 / 2 = 0.00025 gives 0.0002. A count of 0 must not lead to
  // a division: sum 0 gives 0, and a null sum gives NULL or, without standard NULL, 0.
  struct AvgCase {
    const char* column;
    const char* sum;
    std::int32_t count;
    bool standard_null;
    const char* expected;
  } cases[] = {
      {"c_int", "3", 2, true, "1"},
      {"c_big", "-7", 2, true, "-3"},
      {"c_float", "3", 2, true, "1.5"},
      {"c_dec4", "1", 3, true, "0.3333"},
      {"c_dec4", "0.0005", 2, true, "0.0002"},
      {"c_int", "0", 0, true, "0"},
      {"c_int", "NULL", 0, true, "NULL"},
      {"c_int", "NULL", 0, false, "0"},
  };
  for (const AvgCase& c : cases) {
    // A new tree for each row, because the column decides the type of the result and a used tree
    // would keep its old values.
    Aggregated avg("AVG", c.column, false);
    FixtureEvaluator evaluator(c.standard_null);
    evaluator.sum = c.sum;
    evaluator.count = c.count;
    evaluator.Evaluate(*avg);
    EXPECT_EQ(Show(*avg->Value), c.expected) << c.sum << " / " << c.count;
  }
  Aggregated interval("AVG", "c_month", false);
  FixtureEvaluator evaluator(true);
  evaluator.sum = "7";
  evaluator.count = 2;
  evaluator.Evaluate(*interval);
  // Seven months over two rows is 3.5, cut to 3 like the integers.
  EXPECT_EQ(interval->Value->AsYearMonthInterval(), 3);
}

TEST(EvaluatorAggregateTest, StandardDeviationIsTheSampleDeviation) {
  Aggregated stddev("STDDEV", "c_float", true);
  FixtureEvaluator evaluator(true);
  // 2, 4, 4, 4, 5, 5, 7, 9
  evaluator.sum = "40";
  // The squared deviations sum to 232 - 40 * 40 / 8 = 32. Divided by 8 - 1 this is 4.571, whose
  // root is 2.138; dividing by 8 would give exactly 2.
  evaluator.squares = "232";
  evaluator.count = 8;
  evaluator.Evaluate(*stddev);
  EXPECT_NEAR(stddev->Value->AsFloat(), 2.138, 0.001);
  evaluator.sum = "5";
  evaluator.squares = "25";
  // With one row the divisor, count - 1, is 0, so this case needs an answer of its own: 0.
  evaluator.count = 1;
  evaluator.Evaluate(*stddev);
  EXPECT_EQ(stddev->Value->AsFloat(), 0.0);
  // Equal values whose squares round: never the square root of a negative number.
  evaluator.sum = "1.5";
  // The squared sum over the count is 1.5 * 1.5 / 5 = 0.45, slightly more than this value, so the
  // difference is just below zero and has to count as 0.
  evaluator.squares_value = 0.3 * 0.3 * 5;  // 0.44999999999999996
  evaluator.count = 5;
  evaluator.Evaluate(*stddev);
  EXPECT_EQ(stddev->Value->AsFloat(), 0.0);
  // Switches the fixture back to the text in squares, which the next line makes null; the sum and
  // count are still there, so the null squares alone make the result null.
  evaluator.squares_value = 0;
  evaluator.squares = "NULL";
  evaluator.Evaluate(*stddev);
  EXPECT_TRUE(stddev->Value->IsNull());
}

TEST(EvaluatorAggregateTest, RunningSumAddsToItsOwnPreviousResult) {
  // RUNSUM of an Integer column is a BigInt.
  Aggregated runsum("RUNSUM", "c_int", false);
  FixtureEvaluator evaluator(true);
  // The total is kept in the value of the call's node, so the same tree is evaluated each time: 5,
  // then 12, 12 again after the null, then 12 + 2147483647 = 2147483659, which no longer fits 32
  // bits.
  for (const char* sum : {"5", "7", "NULL", "2147483647"}) {
    evaluator.sum = sum;
    evaluator.Evaluate(*runsum);
  }
  // NULL leaves the running total as it was.
  EXPECT_EQ(runsum->Value->AsLargeInt(), 2147483659);
  // RUNSUM of a SmallInt column is an Integer, added in 32 bits.
  Aggregated small("RUNSUM", "c_small", false);
  evaluator.sum = "2147483647";
  // The evaluator is the one used above, but the new tree starts its own total. Had the old one
  // carried over, this first sum would already overflow.
  evaluator.Evaluate(*small);
  evaluator.sum = "1";
  // 2147483647 + 1 is one past the Integer maximum and must raise an error, not wrap to a negative
  // total.
  EXPECT_THROW(evaluator.Evaluate(*small), EKVNException);
}

TEST(EvaluatorFrameTest, HandlerTableHasAnEntryForEveryCodeButTheFourPartialOnes) {
  TKVNExprEvaluator evaluator(true);
  EXPECT_EQ(TKVNExprEvaluator::kHandlerCount, 117);
  for (std::int32_t index = 1; index <= TKVNExprEvaluator::kHandlerCount; ++index) {
    // The empty entries are 36, 37, 61 and 111. The comparison below works both ways: a missing
    // handler fails, and so does one added at an empty entry.
    const bool empty = index == 26 + 10 || index == 27 + 10 || index == 51 + 10 ||
                       index == 101 + 10;
    EXPECT_EQ(evaluator.Handler(index) == nullptr, empty) << "entry " << index;
  }
  // Entries count from 1, so 0 and 118 lie just outside the table and must give null, not a read
  // past its ends.
  EXPECT_EQ(evaluator.Handler(0), nullptr);
  EXPECT_EQ(evaluator.Handler(118), nullptr);
}

TEST(EvaluatorFrameTest, TableEntriesOfVirtualOperationsCallTheOverride) {
  OwnedTree call(test::Function(kFuncUserDefined, {}));
  call->Name = "MyFunc";
  call->SetDataType(kTypeCharacter);
  FixtureEvaluator fixture(true);
  fixture.Evaluate(*call.root);
  EXPECT_EQ(call->Value->AsString(), "called MyFunc");
  // The base leaves the value as it was created: null.
  call->Value.reset();
  TKVNExprEvaluator base(true);
  // A node keeps its value between evaluations and the base writes nothing here, so without the
  // reset above the fixture's text would still be found.
  base.Evaluate(*call.root);
  EXPECT_TRUE(call->Value->IsNull());
  // A validated call: the catalog gives Greet its Char result and checks its arguments.
  Evaluated greet("Greet('a', 1)");
  ASSERT_EQ(greet.refusal, "");
  // Evaluated through the fixture and not with Run, because the override that answers the call
  // belongs to the fixture.
  fixture.Evaluate(*greet.Root());
  EXPECT_EQ(greet.Root()->Value->AsString(), "called Greet");
  Evaluated aborted("ABORTED");
  EXPECT_EQ(Show(aborted.Run()), "FALSE");
}

TEST(EvaluatorFrameTest, PrepareWalksChildrenFirstAndUnprepareFreesEveryValue) {
  Evaluated e("1 + 2 * 3");
  FixtureEvaluator evaluator(true);
  // The tree is 1 + (2 * 3), so the visits are 1, 2, 3, the multiplication and last the addition.
  evaluator.Prepare(e.tree.root);
  // Operands before the node that uses them.
  EXPECT_EQ(evaluator.prepared, (std::vector<std::string>{"1", "2", "3", "", ""}));
  evaluator.Evaluate(*e.tree.root);
  // Kept only to compare addresses after the second evaluation. Unprepare below frees both values,
  // so neither pointer may be followed after it.
  TKVNValue* first = e.tree->Value.get();
  TKVNValue* constant = e.tree->Left()->Value.get();
  evaluator.Evaluate(*e.tree.root);
  EXPECT_EQ(e.tree->Value.get(), first) << "values are reused between evaluations";
  EXPECT_EQ(e.tree->Left()->Value.get(), constant);
  EXPECT_EQ(e.tree->Value->AsInteger(), 7);
  // A constant is parsed when its value is created: a changed text is seen only after
  // Unprepare.
  e.tree->Left()->Text = "10";
  evaluator.Evaluate(*e.tree.root);
  EXPECT_EQ(e.tree->Value->AsInteger(), 7);
  evaluator.Unprepare(e.tree.root);
  EXPECT_EQ(e.tree->Value, nullptr);
  // This is the constant 2, two levels down: the whole tree is freed, not just the root.
  EXPECT_EQ(e.tree->Right()->Left()->Value, nullptr);
  // Creates the missing values again without a separate Prepare, and now reads the changed text:
  // 10 + 2 * 3 = 16.
  evaluator.EvaluateExpr(e.tree.root);
  EXPECT_EQ(e.tree->Value->AsInteger(), 16);
  // A null tree is accepted by all three calls and does nothing.
  evaluator.EvaluateExpr(nullptr);
  evaluator.Prepare(nullptr);
  evaluator.Unprepare(nullptr);
}

TEST(EvaluatorFrameTest, CastValueCutsTextToItsDeclaredLength) {
  Evaluated cast("CAST('abcdef' AS CHAR(3))");
  TKVNValue& value = cast.Run();
  EXPECT_EQ(value.AsString(), "abc");
  // The cast's value has a class of its own, while the plain constant below must not get it.
  EXPECT_NE(dynamic_cast<TKVNCastContainedValue*>(&value), nullptr);
  Evaluated plain("'abcdef'");
  EXPECT_EQ(dynamic_cast<TKVNCastContainedValue*>(&plain.Run()), nullptr);
}

TEST(EvaluatorFrameTest, QueriesAndContainsAreLeftToTheOverridingEvaluators) {
  // IN with a sub-query and DOES NOT CONTAIN reach the virtual operations; the base answers
  // nothing, so IN stays null and DOES NOT CONTAIN negates the empty answer.
  OwnedTree in(test::Predicate(kPredIn, {test::Constant("1"), test::Query()}));
  // This tree is built by hand and not validated, so the test has to give the node its result type
  // itself.
  in->SetDataType(kTypeBoolean);
  TKVNExprEvaluator evaluator(true);
  evaluator.Evaluate(*in.root);
  EXPECT_TRUE(in->Value->IsNull());
  OwnedTree contains(test::Predicate(
      kPredDoesNotContain, {test::Constant("text", kTypeCharacter),
                            test::Constant("word", kTypeCharacter)}));
  contains->SetDataType(kTypeBoolean);
  evaluator.Evaluate(*contains.root);
  EXPECT_EQ(Show(*contains->Value), "TRUE");
  // The same on validated trees: the sub-query bound over T, the column text-indexed.
  for (const test::Case& c : std::vector<test::Case>{{"1 IN (SELECT c_int FROM T)", "NULL"},
                                                     {"c_clob DOES NOT CONTAIN 'word'", "TRUE"}}) {
    Evaluated validated(c.expression);
    ASSERT_EQ(validated.refusal, "") << c.expression;
    // Set for both expressions, although only the second one reads the column.
    validated.Set("c_clob", "text");
    EXPECT_EQ(Show(validated.Run()), c.expected) << c.expression;
  }
}

}  // namespace
}  // namespace kvn
