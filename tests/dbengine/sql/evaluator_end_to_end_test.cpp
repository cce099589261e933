// SQL text to value: parsed, validated with the session's NULL setting, evaluated over one row
// of table T; each row of the table gives the value's text, the validator's message
// ("invalid: ...") or the evaluation's error ("error N: ..."), exactly.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "evaluator_test_support.h"

namespace kvn {
namespace {

// The one row that every case is evaluated against, built on the first call and handed out by
// reference after that. Values are texts that the column's type parses, and nullopt stands for
// null: c_small is the only null column, so cases that need a null operand on a validated tree use
// it. Cases share these values, so changing one shifts several expectations: c_month = 14 gives
// "1-02" as years and months, "17" for 3 + c_month, and "2004-03-31" when added to c_date.
const test::RowValues& TheRow() {
  static const test::RowValues row = {
      {"c_int", "7"},          {"c_big", "3000000000"},   {"c_small", std::nullopt},
      {"c_float", "2.5"},      {"c_dec", "1.25"},         {"c_var20", "Smith"},
      {"c_char5", "ab"},       {"c_char10", "abc"},       {"c_ci", "ABC"},
      {"c_date", "2003-01-31"}, {"c_time", "23:00:00"},   {"c_stamp", "2003-03-01 12:00:00"},
      {"c_month", "14"},       {"c_day", "3"},            {"c_daymin", "1 2:30"},
      {"c_bool", "TRUE"},       {"c_hoursec", "2:30:15"},
  };
  return row;
}

// One case of the table, filled by position. The two defaulted fields come last so that a plain
// case needs only its SQL and its result; a case that turns standard_null off must therefore write
// an empty parameter list before it.
struct EndToEnd {
  const char* sql;
  const char* expected;
  // Texts for the "?" markers; the type comes from what the marker is used with. In "? + c_int =
  // 10" the text 3 is added to 7, so the condition is TRUE, and 1.254 equals c_dec because it is
  // brought to the column's two decimals, 1.25. A case written as a whole SELECT shows the value
  // of its WHERE condition, not of the selected column.
  std::vector<std::optional<std::string>> parameters = {};
  // Changes what validation accepts as well as what evaluation gives: "NULL + 1" is refused when
  // this is true and gives 1 when it is false.
  bool standard_null = true;
};

// Folds the three possible endings of a case into one text, so that the table can state any of
// them in the same field. The order is fixed: the constructor parses and validates, then the
// column values and parameters are put in place, and only then does Run read them.
std::string Outcome(const EndToEnd& c) {
  try {
    test::Evaluated e(c.sql, c.standard_null);
    // A refused expression ends here and is never run, so the parameter given with "? + ? = 2" is
    // not used.
    if (!e.refusal.empty()) return "invalid: " + e.refusal;
    // Each column of the row is set, also those the expression does not mention, so a case needs
    // no list of the columns it reads.
    for (const auto& [column, value] : TheRow()) e.Set(column, value);
    e.evaluator.parameters = c.parameters;
    return test::Show(e.Run());
  } catch (const EKVNException& error) {
    // Only the engine's own exception becomes an expected text; one of another type leaves this
    // function and fails the test. The try block also covers the constructor, so an engine error
    // raised there would show as "error N", not as "invalid".
    return "error " + std::to_string(error.ErrorCode()) + ": " + error.ErrorMsg();
  }
}

// Some results need their arithmetic. Char columns are padded, so c_char5 holds "ab" and three
// blanks, and joined to c_char10 has length 15. c_dec / 3 is 0.41666 and is rounded to 0.42.
// 2003-01-31 plus one month stops at the last day of February. From that date to 2003-03-01 12:00
// is 29 days and 12 hours. 23:00 plus two hours passes midnight to 01:00. Comparison is not
// symmetric for validation: c_stamp = c_date is accepted, c_date = c_stamp is refused.
const EndToEnd kCases[] = {
    {"c_int + 1", "8"},
    {"2147483647 + 1", "error 1011: An error occurred with the value 2147483648 (The value is out of the range of permissible values for the Integer type)"},
    {"c_int / 2", "3.5"},
    {"c_int MOD 4", "3"},
    {"c_big * 2", "6000000000"},
    {"c_dec * 3", "3.75"},
    {"c_dec / 3", "0.42"},
    {"c_float + c_dec", "3.75"},
    {"c_small + 1", "NULL"},
    {"-c_small", "NULL"},
    {"c_char5 + c_var20", "ab   Smith"},
    {"c_var20 + c_char5", "Smithab   "},
    {"CONCAT(c_var20, '!')", "Smith!"},
    {"LEFT(c_var20, 2)", "Sm"},
    {"LENGTH(c_char10)", "10"},
    {"LENGTH(LEFT(c_char10, 3))", "3"},
    {"LENGTH(c_char5 + c_char10)", "15"},
    {"UPPER(c_ci)", "ABC"},
    {"c_ci = 'abc'", "TRUE"},
    {"c_var20 = 'smith'", "FALSE"},
    {"c_var20 LIKE 'Sm%'", "TRUE"},
    {"c_var20 COLLATE \"ANSI_CI\" = 'smith'", "TRUE"},
    {"CAST(c_var20 AS CHAR(3))", "Smi"},
    {"CAST('abcdef' AS VARCHAR(3)) + 'x'", "abcx"},
    {"c_date + INTERVAL '1' MONTH", "2003-02-28"},
    {"c_date + c_month", "2004-03-31"},
    {"c_stamp - c_date", "29 12:00:00.0000"},
    {"(c_stamp - c_date) DAY", "29"},
    {"EXTRACT(DAY FROM c_stamp - c_date)", "29"},
    {"c_time + INTERVAL '2' HOUR", "01:00"},
    {"EXTRACT(WEEK FROM 12)", "invalid: Expected Date or Timestamp expression but instead found 12"},
    {"EXTRACT(HOUR FROM c_daymin)", "2"},
    {"EXTRACT(HOUR FROM c_day)", "invalid: Expected Time, Timestamp, Interval Day To Hour, Interval Day To Minute, Interval Day To Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To Second, or Interval Hour To MSecond expression but instead found c_day"},
    {"EXTRACT(MONTH FROM c_month)", "14"},
    {"c_date = c_stamp", "invalid: Expected Date expression but instead found c_stamp"},
    {"c_stamp = c_date", "FALSE"},
    {"c_date < c_stamp", "TRUE"},
    {"c_day MOD INTERVAL '2' DAY", "1"},
    {"INTERVAL '2' HOUR + c_time", "01:00"},
    {"c_daymin + c_time",
     "invalid: Expected Date, Timestamp, Interval Day, Interval Day To Hour, Interval Day To "
     "Minute, Interval Day To Second, Interval Day To MSecond, Interval Hour, Interval Hour To "
     "Minute, Interval Hour To Second, Interval Hour To MSecond, Interval Minute, Interval Minute "
     "To Second, Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or "
     "Interval MSecond expression but instead found c_time"},
    {"c_day * c_day", "invalid: Expected SmallInt, Integer, or BigInt expression but instead found c_day"},
    {"CASE WHEN c_int > 5 THEN c_char5 ELSE c_var20 END", "ab   "},
    {"CASE WHEN c_int > 5 THEN 1 ELSE 2.5 END", "1"},
    {"CASE c_int WHEN 7 THEN 'seven' END", "seven"},
    // Branches widen: the larger integer, the larger scale, varying text of the longest length.
    {"CASE WHEN c_int > 5 THEN c_small ELSE c_big END", "NULL"},
    {"COALESCE(c_small, 3000000000)", "3000000000"},
    {"IF(c_bool, CAST(1.2345 AS DECIMAL(19,4)), c_dec)", "1.2345"},
    {"IF(c_bool, c_dec, CAST(1.2345 AS DECIMAL(19,4)))", "1.25"},
    {"IF(c_bool, c_char5, 'longer text here')", "ab   "},
    {"NULLIF(c_var20, 'x')", "Smith"},
    // CAST cuts a longer text to the declared length.
    {"CAST(c_char10 AS VARCHAR(2))", "ab"},
    {"CAST(c_big AS VARCHAR(3))", "300"},
    {"CAST(c_month AS INTERVAL YEAR)", "1"},
    {"CAST(c_month AS INTERVAL YEAR TO MONTH)", "1-02"},
    {"EXTRACT(YEAR FROM c_stamp)", "2003"},
    {"c_daymin + INTERVAL '30' MINUTE", "1 3:00"},
    {"3 + c_month", "17"},
    {"c_hoursec - INTERVAL '1' HOUR", "1:30:15"},
    {"SUBSTRING(c_var20 FROM 2 FOR 2) + '!'", "mi!"},
    {"REPEAT(c_char5, 2)", "ab   ab   "},
    {"COALESCE(c_small, c_int, 0)", "7"},
    {"COALESCE(c_small, c_dec)", "1.25"},
    {"IF(c_bool, 'yes', 'no')", "yes"},
    {"NULLIF(c_int, 7)", "NULL"},
    {"IFNULL(c_small, 'none', 'some')", "none"},
    {"CAST(c_dec AS VARCHAR(10) DECIMAL CHAR ',')", "1,25"},
    {"CAST(c_date AS VARCHAR(10) DATE FORMAT 'dd.mm.yyyy')", "31.01.2003"},
    {"CAST(c_date AS INTEGER)", "invalid: Expected Char, VarChar, Byte, VarByte, Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval Year, Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond expression but instead found c_date"},
    {"CAST(c_float AS INTEGER)", "2"},
    {"FLOOR(c_big + 0.5)", "3000000000"},
    {"CEILING(1.0E19)", "error 1011: An error occurred with the value 1E19 (The value is out of the range of permissible values for the BigInt type)"},
    {"CAST('x' AS INTEGER)", "error 1011: An error occurred with the value x (A conversion error occurred)"},
    {"7 / 0", "NULL"},
    {"INTERVAL '7' DAY / 0", "error 1011: An error occurred with the value 7 (The value is out of the range of permissible values for the Interval Day type)"},
    {"NULL + 1", "invalid: Expected Char, GUID, VarChar, Byte, GUID, VarByte, CLOB, BLOB, SmallInt, Integer, BigInt, Float, Decimal, Date, Time, Timestamp, Interval Month, Interval Year, Interval Year To Month, Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, Interval Minute, Interval Minute To Second, Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or Interval MSecond expression but instead found NULL"},
    {"c_int = NULL", "invalid: Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval Year, Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond expression but instead found NULL"},
    {"COALESCE(NULL, NULL)", "invalid: Invalid expression NULL found, at least one of the result expressions must be non-NULL"},
    {"'abc' + 1", "invalid: Expected Char, GUID, or VarChar expression but instead found 1"},
    {"SELECT c_int FROM T WHERE ? + c_int = 10", "TRUE", {"3"}},
    {"SELECT c_int FROM T WHERE c_var20 LIKE ?", "TRUE", {"Sm%"}},
    {"SELECT c_int FROM T WHERE SUBSTRING(? FROM 2 FOR 3) = 'bcd'", "TRUE", {"abcdef"}},
    {"SELECT c_int FROM T WHERE ? = c_char5", "TRUE", {"ab"}},
    {"SELECT c_int FROM T WHERE c_dec = ?", "TRUE", {"1.254"}},
    {"SELECT c_int FROM T WHERE EXTRACT(YEAR FROM ?) = 2003", "TRUE", {"2003-04-05 10:00:00"}},
    {"SELECT c_int FROM T WHERE ? + ? = 2", "invalid: Invalid expression ? found, dynamic parameter type cannot be inferred", {"1"}},
    {"SELECT c_int FROM T WHERE -? = 1", "invalid: Invalid expression ? found, dynamic parameter type cannot be inferred", {"1"}},
    {"SELECT c_int FROM T WHERE c_bool", "TRUE", {}},
    {"SELECT c_int FROM T WHERE c_bool AND c_int", "TRUE", {}},
    {"SELECT c_int FROM T WHERE c_int", "TRUE", {}},
    {"7 = TRUE", "TRUE"},
    {"TRUE = 7", "TRUE"},
    {"0 <> FALSE", "FALSE"},
    {"c_bool = 1", "TRUE"},
    {"NULL + 1", "1", {}, false},
    {"c_int = NULL", "FALSE", {}, false},
    {"c_small = NULL", "TRUE", {}, false},
    {"'abc' + NULL", "abc", {}, false},
    {"NULL + c_dec", "1.25", {}, false},
    {"NULL AND TRUE", "TRUE", {}, false},
    {"NULL OR c_bool", "TRUE", {}, false},
    {"NULL * c_int", "0", {}, false},
    {"c_date + NULL", "invalid: Expected Interval Month, Interval Year, Interval Year To Month, Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, Interval Minute, Interval Minute To Second, Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or Interval MSecond expression but instead found NULL", {}, false},
    // A null Date read as its cleared data is day 0.
    {"NULL - c_date", "-731246", {}, false},
};

TEST(EvaluatorEndToEndTest, SqlTextValidatedAndEvaluated) {
  // EXPECT lets the loop go on after a mismatch, so one run reports all failing cases. The suffix
  // is needed because "NULL + 1" and "c_int = NULL" stand in the table once for each NULL setting.
  for (const EndToEnd& c : kCases)
    EXPECT_EQ(Outcome(c), c.expected) << c.sql << (c.standard_null ? "" : " (NULL as cleared data)");
}

}  // namespace
}  // namespace kvn
