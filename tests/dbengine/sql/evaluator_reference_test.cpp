// A shared subset of expressions checked against the answers another SQL engine gives
// (SQLite 3.40, recorded once by hand; the test does not link it). Where this engine differs on
// purpose, the row names the difference and holds this engine's own answer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/value.h"
#include "evaluator_test_support.h"

namespace kvn {
namespace {

// One comparison. An empty difference sends the row down the path that checks the engine's value
// against answer; any other text makes the test compare ours instead, and answer is then kept only
// as a record. A row with a difference therefore needs ours filled in.
struct Reference {
  // TypingOf looks this text up letter for letter in kRefusedByValidation, so a change of spelling
  // or spacing here has to be repeated there for a row that is typed by hand.
  const char* engine;     // this engine's spelling
  // Printed beside the engine's spelling when a row fails; nothing here runs it.
  const char* reference;  // the reference engine's spelling
  // The reference answer: i:<integer> (also 1 / 0 for truth values), f:<float>, s:<text>,
  // or null.
  const char* answer;
  // Empty when this engine agrees; otherwise why not, with this engine's answer in "ours".
  const char* difference;
  // Written the way test::Eval prints results, not with the i:, f: and s: tags: a truth value is
  // TRUE or FALSE, and a raised error is its code, as in "error 1011". The comparison is on exact
  // text.
  const char* ours;
};

// Each row is evaluated on its own, so the order serves the reader only. For example, 7 / 2
// records i:3 but carries a difference, so the test expects the text 3.5; 7 MOD 3 carries none, so
// its value must read as the integer 1.
const Reference kReferences[] = {
    // Arithmetic
    {"1 + 2 * 3", "1 + 2 * 3", "i:7", "", ""},
    {"1 - 2 - 3", "1 - 2 - 3", "i:-4", "", ""},
    {"2 * (3 + 4)", "2 * (3 + 4)", "i:14", "", ""},
    {"7 / 2", "7 / 2", "i:3", "a quotient of whole numbers is a Float", "3.5"},
    {"-7 / 2", "-7 / 2", "i:-3", "a quotient of whole numbers is a Float", "-3.5"},
    {"7 MOD 3", "7 % 3", "i:1", "", ""},
    {"-7 MOD 3", "-7 % 3", "i:-1", "", ""},
    {"7.0 / 2", "7.0 / 2", "f:3.5", "", ""},
    {"2.5 * 4", "2.5 * 4", "f:10", "", ""},
    {"10 - 2.5", "10 - 2.5", "f:7.5", "", ""},
    {"7 / 0", "7 / 0", "null", "", ""},
    {"7 MOD 0", "7 % 0", "null", "", ""},
    {"7.5 / 0", "7.5 / 0", "null", "", ""},
    {"ABS(-5)", "abs(-5)", "i:5", "", ""},
    {"ABS(-2.5)", "abs(-2.5)", "f:2.5", "", ""},
    {"ROUND(2.5)", "round(2.5)", "f:3", "", ""},
    {"ROUND(-2.5)", "round(-2.5)", "f:-3", "", ""},
    {"ROUND(1.2345 TO 2)", "round(1.2345, 2)", "f:1.23", "", ""},
    {"2147483647 + 1", "2147483647 + 1", "i:2147483648",
     "two Integer operands stay 32-bit; the overflow is a range error", "error 1011"},
    {"9223372036854775807 + 1", "9223372036854775807 + 1", "f:9.223372036854776e18",
     "64-bit overflow is a range error, never a float", "error 1011"},
    {"CAST(3.7 AS INTEGER)", "cast(3.7 as integer)", "i:3", "", ""},
    {"CAST(-3.7 AS INTEGER)", "cast(-3.7 as integer)", "i:-3", "", ""},
    {"CAST('12' AS INTEGER)", "cast('12' as integer)", "i:12", "", ""},
    {"CAST(12 AS VARCHAR(10))", "cast(12 as text)", "s:12", "", ""},
    {"CEILING(2.1)", "ceil(2.1)", "f:3", "", ""},
    {"FLOOR(-2.1)", "floor(-2.1)", "f:-3", "", ""},
    {"POWER(2, 10)", "power(2, 10)", "f:1024", "", ""},
    {"SQRT(16)", "sqrt(16)", "f:4", "", ""},
    {"EXP(0)", "exp(0)", "f:1", "", ""},
    {"LN(1)", "ln(1)", "f:0", "", ""},
    {"LOG10(1000)", "log10(1000)", "f:3", "", ""},
    {"LN(0)", "ln(0)", "null", "", ""},
    {"ACOS(2)", "acos(2)", "null", "", ""},
    {"SQRT(-1)", "sqrt(-1)", "null",
     "SQRT does not catch: the float error reaches the caller as error 1011", "error 1011"},
    {"SIGN(-3)", "sign(-3)", "i:-1", "", ""},
    {"PI()", "pi()", "f:3.141592653589793", "", ""},
    // Strings
    {"LENGTH('abc')", "length('abc')", "i:3", "", ""},
    {"UPPER('abc')", "upper('abc')", "s:ABC", "", ""},
    {"LOWER('ABC')", "lower('ABC')", "s:abc", "", ""},
    {"SUBSTRING('abcdef' FROM 3)", "substr('abcdef', 3)", "s:cdef", "", ""},
    {"SUBSTRING('abcdef' FROM 2 FOR 3)", "substr('abcdef', 2, 3)", "s:bcd", "", ""},
    {"SUBSTRING('abcdef' FROM 0 FOR 2)", "substr('abcdef', 0, 2)", "s:a",
     "a start below 1 counts as 1 and keeps the length", "ab"},
    {"REPLACE('b' WITH 'x' IN 'abcabc')", "replace('abcabc', 'b', 'x')", "s:axcaxc", "", ""},
    {"POSITION('c' IN 'abc')", "instr('abc', 'c')", "i:3", "", ""},
    {"POSITION('z' IN 'abc')", "instr('abc', 'z')", "i:0", "", ""},
    {"'ab' || 'cd'", "'ab' || 'cd'", "s:abcd", "", ""},
    {"ALLTRIM('  a  ')", "trim('  a  ')", "s:a", "", ""},
    {"LTRIM(' a ')", "ltrim(' a ')", "s:a ", "", ""},
    {"RTRIM(' a ')", "rtrim(' a ')", "s: a", "", ""},
    {"TRIM(BOTH 'x' FROM 'xxaxx')", "trim('xxaxx', 'x')", "s:a", "", ""},
    {"'abc' LIKE 'a%'", "'abc' LIKE 'a%'", "i:1", "", ""},
    {"'ABC' LIKE 'a%'", "'ABC' LIKE 'a%'", "i:1",
     "LIKE follows the value's collation; the binary one is case-sensitive", "FALSE"},
    {"'' LIKE ''", "'' LIKE ''", "i:1", "", ""},
    {"'abc' LIKE 'abc%%'", "'abc' LIKE 'abc%%'", "i:1", "", ""},
    {"'a_c' LIKE 'a\\_c' ESCAPE '\\'", "'a_c' LIKE 'a\\_c' ESCAPE '\\'", "i:1", "", ""},
    {"'abc' LIKE 'a_'", "'abc' LIKE 'a_'", "i:0", "", ""},
    {"'abc' < 'abd'", "'abc' < 'abd'", "i:1", "", ""},
    {"'a' = 'A'", "'a' = 'A'", "i:0", "", ""},
    // NULL handling (standard NULL on)
    {"COALESCE(NULL, 2, 3)", "coalesce(NULL, 2, 3)", "i:2", "", ""},
    {"NULLIF(3, 3)", "nullif(3, 3)", "null", "", ""},
    {"NULLIF(3, 4)", "nullif(3, 4)", "i:3", "", ""},
    {"CASE WHEN 1 > 2 THEN 'a' ELSE 'b' END", "CASE WHEN 1 > 2 THEN 'a' ELSE 'b' END", "s:b", "",
     ""},
    {"CASE 2 WHEN 1 THEN 'x' WHEN 2 THEN 'y' END", "CASE 2 WHEN 1 THEN 'x' WHEN 2 THEN 'y' END",
     "s:y", "", ""},
    {"CASE 3 WHEN 1 THEN 'x' END", "CASE 3 WHEN 1 THEN 'x' END", "null", "", ""},
    {"CASE WHEN CAST(NULL AS BOOLEAN) THEN 1 ELSE 2 END", "CASE WHEN NULL THEN 1 ELSE 2 END",
     "i:2", "", ""},
    {"NULL + 1", "NULL + 1", "null", "", ""},
    {"NULL = NULL", "NULL = NULL", "null", "", ""},
    {"NULL AND FALSE", "NULL AND 0", "i:0", "", ""},
    {"NULL AND TRUE", "NULL AND 1", "null", "", ""},
    {"NULL OR TRUE", "NULL OR 1", "i:1", "", ""},
    {"NULL OR FALSE", "NULL OR 0", "null", "", ""},
    {"NOT CAST(NULL AS BOOLEAN)", "NOT NULL", "null", "", ""},
    {"NULL IS NULL", "NULL IS NULL", "i:1", "", ""},
    {"1 IS NOT NULL", "1 IS NOT NULL", "i:1", "", ""},
    {"5 IN (1, NULL)", "5 IN (1, NULL)", "null", "a list IN skips null items: no match is FALSE",
     "FALSE"},
    {"5 IN (5, NULL)", "5 IN (5, NULL)", "i:1", "", ""},
    {"5 NOT IN (1, 2)", "5 NOT IN (1, 2)", "i:1", "", ""},
    {"5 NOT IN (1, NULL)", "5 NOT IN (1, NULL)", "null",
     "NOT IN skips null items: TRUE unless a non-null item matches", "TRUE"},
    {"5 NOT IN (NULL, NULL)", "5 NOT IN (NULL, NULL)", "null",
     "NOT IN over only null items is FALSE", "FALSE"},
    {"5 BETWEEN 1 AND 10", "5 BETWEEN 1 AND 10", "i:1", "", ""},
    {"5 BETWEEN NULL AND 10", "5 BETWEEN NULL AND 10", "null", "", ""},
    {"'b' BETWEEN 'a' AND 'c'", "'b' BETWEEN 'a' AND 'c'", "i:1", "", ""},
    // Dates and times
    {"DATE '2003-01-31' + INTERVAL '1' MONTH", "date('2003-01-31', '+1 month')", "s:2003-03-03",
     "month arithmetic keeps the day inside the month", "2003-02-28"},
    {"CAST(DATE '2024-02-28' + INTERVAL '1' DAY AS DATE)", "date('2024-02-28', '+1 day')",
     "s:2024-02-29", "", ""},
    {"CAST(DATE '2003-03-01' - INTERVAL '1' DAY AS DATE)", "date('2003-03-01', '-1 day')",
     "s:2003-02-28", "", ""},
    {"EXTRACT(DAY FROM DATE '2003-03-01' - DATE '2003-02-01')",
     "julianday('2003-03-01') - julianday('2003-02-01')", "f:28", "", ""},
    {"EXTRACT(MONTH FROM DATE '2003-11-05')", "cast(strftime('%m', '2003-11-05') as integer)",
     "i:11", "", ""},
    {"EXTRACT(YEAR FROM DATE '2003-11-05')", "cast(strftime('%Y', '2003-11-05') as integer)",
     "i:2003", "", ""},
    {"EXTRACT(DAY FROM DATE '2003-11-05')", "cast(strftime('%d', '2003-11-05') as integer)",
     "i:5", "", ""},
    {"EXTRACT(DAYOFWEEK FROM DATE '2003-11-09')", "cast(strftime('%w', '2003-11-09') as integer)",
     "i:0", "days of the week count 1 Monday .. 7 Sunday", "7"},
    {"EXTRACT(DAYOFYEAR FROM DATE '2003-12-31')", "cast(strftime('%j', '2003-12-31') as integer)",
     "i:365", "", ""},
    {"CAST(TIME '23:00:00' + INTERVAL '2' HOUR AS VARCHAR(20) TIME FORMAT 'hh:mm:ss')",
     "time('23:00:00', '+2 hours')", "s:01:00:00", "", ""},
    {"CAST(TIME '10:30:00' - INTERVAL '45' MINUTE AS VARCHAR(20) TIME FORMAT 'hh:mm:ss')",
     "time('10:30:00', '-45 minutes')", "s:09:45:00", "", ""},
};

// Texts whose NULL literals validation refuses under standard NULL behaviour; they are typed
// by hand so that the NULL rules can still be compared.
const char* const kRefusedByValidation[] = {
    "NULL + 1",       "NULL = NULL",          "NULL AND FALSE",     "NULL AND TRUE",
    "NULL OR TRUE",   "NULL OR FALSE",        "5 IN (1, NULL)",     "5 IN (5, NULL)",
    "5 NOT IN (1, NULL)", "5 NOT IN (NULL, NULL)", "5 BETWEEN NULL AND 10",
};

// Picks how a row's tree gets its types. A listed text must first prove that validation still
// refuses it, then it is typed by hand; a text not in the list goes through validation like
// ordinary SQL.
test::Typing TypingOf(const char* text) {
  for (const char* refused : kRefusedByValidation) {
    if (std::string(refused) == text) {
      // Searching backwards from position 0 can match at the very start only, so this is a prefix
      // test. It keeps the list honest: once validation accepts a listed text, the row fails here
      // and can leave the list. The expectation is not fatal, so the row is still evaluated with
      // hand typing afterwards.
      EXPECT_EQ(test::Eval(text).rfind("invalid: ", 0), 0u) << text << " validated";
      return test::Typing::kByHand;
    }
  }
  return test::Typing::kValidated;
}

// Whether the engine's value is the reference answer.
::testing::AssertionResult Matches(TKVNValue& value, const std::string& answer) {
  // The null answer has no tag, so it has to be settled before the code below cuts off two
  // characters and switches on the first one.
  if (answer == "null") {
    if (value.IsNull()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not null: " << value.AsString();
  }
  // A null is turned down before any number or text is read from it, so it cannot pass for an
  // answer such as i:0.
  if (value.IsNull()) return ::testing::AssertionFailure() << "null, not " << answer;
  // Drops the one-letter tag and the colon: "i:-4" leaves "-4", and "s: a" leaves " a" with its
  // leading blank intact. An answer without a tag would lose real characters here.
  const std::string body = answer.substr(2);
  switch (answer[0]) {
    // Truth values come through here too: 'abc' LIKE 'a%' is recorded as i:1, so TRUE has to read
    // as 1 and FALSE as 0. The check is on the number, not on the value's data type.
    case 'i':
      if (value.AsLargeInt() == std::stoll(body)) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << value.AsString() << ", not " << body;
    case 'f': {
      const double expected = std::stod(body);
      // The tolerance is relative for large answers and absolute for small ones. For f:1024 it is
      // about 1e-6; for f:0, as with LN(1), the floor of 1.0 keeps it at 1e-9 where a purely
      // relative bound would shrink to zero and demand an exact match.
      if (std::fabs(value.AsFloat() - expected) <= 1e-9 * std::fmax(1.0, std::fabs(expected)))
        return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << value.AsString() << ", not " << body;
    }
    // Any other tag is taken as text and compared exactly, blanks included. The quotes in the
    // failure message make a trailing blank visible, which matters for rows such as LTRIM(' a '),
    // whose answer is "a ".
    default:
      if (value.AsString() == body) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "'" << value.AsString() << "', not '" << body << "'";
  }
}

// Runs the whole table with the standard NULL flag on. The typing is chosen first, because both
// paths below need it to build the tree.
TEST(EvaluatorReferenceTest, SharedExpressionsAgreeOrDifferAsDocumented) {
  for (const Reference& r : kReferences) {
    const test::Typing typing = TypingOf(r.engine);
    if (*r.difference != '\0') {
      // Eval gives a raised error back as text, so rows that expect "error 1011" can be compared
      // in the same way as rows that expect a value.
      EXPECT_EQ(test::Eval(r.engine, true, typing), r.ours)
          << r.engine << " (" << r.difference << ")";
      continue;
    }
    // This path calls Run directly, so an engine error would arrive as an exception. Catching it
    // inside the loop turns it into one failed row and lets the remaining rows run.
    try {
      // Matches takes a reference to the value Run hands back, so the object that produced it is
      // kept in a named variable until the comparison is done.
      test::Evaluated e(r.engine, true, typing);
      EXPECT_TRUE(Matches(e.Run(), r.answer)) << r.engine << "  vs  " << r.reference;
    } catch (const EKVNException& error) {
      ADD_FAILURE() << r.engine << ": " << error.Message();
    }
  }
}

}  // namespace
}  // namespace kvn
