// The validator's type rules on parsed expressions: operator results and messages, NULL
// constants under both NULL behaviours, dynamic parameters, row values, predicates, literals,
// assignment to the expected type, the common type of branches and CAST.
#include <gtest/gtest.h>

#include <string>

#include "type_fixture.h"

namespace kvn {
namespace {

using test::ExpectMessages;
using test::ExpectResults;
using test::TypeRun;

// Every name of the type lists, for the checks that accept types 1 to 14 with any sub-type.
const std::string kEveryIntervalName =
    "Interval Month, Interval Year, Interval Year To Month, Interval Day, Interval Day To Hour, "
    "Interval Day To Minute, Interval Day To Second, Interval Day To MSecond, Interval Hour, "
    "Interval Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, Interval "
    "Minute, Interval Minute To Second, Interval Minute To MSecond, Interval Second, Interval "
    "Second To MSecond, or Interval MSecond";

// The four numbers after each expression read as the data type, sub-type, length and scale
// expected at the root of the checked tree. Lengths and scales are 0 where they mean nothing for
// the type, so a row that leaks one from an operand fails here.
TEST(TypeChecks, OperatorResults) {
  // Joining text adds the lengths: c_char10 || c_var20 gives 10 + 20 = 30 with sub-type 0 because
  // one side is varying, while c_char10 + c_char5 gives 10 + 5 = 15 and keeps 130, both sides
  // being fixed. Dividing two integers yields 8, not the operands' own 6, and c_dec * c_int keeps
  // the scale 2 of its decimal side.
  ExpectResults({
      {"c_int + c_int", 6, 0, 0, 0},
      {"c_small + c_big", 7, 0, 0, 0},
      {"c_int / c_int", 8, 0, 0, 0},
      {"c_int MOD c_big", 7, 0, 0, 0},
      {"c_dec * c_int", 9, 0, 0, 2},
      {"c_date - c_date", 14, 128, 0, 0},
      {"c_stamp - c_date", 14, 248, 0, 0},
      {"c_time - c_time", 14, 120, 0, 0},
      {"c_date + c_hour", 12, 0, 0, 0},
      {"c_date + c_day", 10, 0, 0, 0},
      {"c_char10 || c_var20", 1, 0, 30, 0},
      {"c_char10 + c_char5", 1, 130, 15, 0},
      {"c_var20 + c_clob", 3, 150, 20, 0},
      {"3 * c_hour", 14, 64, 0, 0},
      {"c_month + c_year", 13, 6, 0, 0},
      {"-c_hour", 14, 64, 0, 0},
      {"NOT c_bool", 4, 0, 0, 0},
      {"c_int = c_bool AND c_date < c_stamp", 4, 0, 0, 0},
      {"(c_date - c_date) DAY", 14, 128, 0, 0},
  });
}

TEST(TypeChecks, ConcatenationKeepsTheLeftCollation) {
  TypeRun run("c_char10 + c_var20");
  // ASSERT rather than EXPECT ends the test here, so a rejected expression reports its message
  // instead of a misleading collation mismatch.
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.Root()->Collation, 3);
}

// An empty message means the expression must pass. The left operand usually decides what the right
// one may be, so swapping operands can change the outcome: c_stamp = c_date passes, but c_date =
// c_stamp is refused and blames c_stamp. Ordering is looser here than equality, as c_date <
// c_stamp passes.
TEST(TypeChecks, OperandMessages) {
  // With + the left side also picks the meaning: c_int + c_var20 asks for a number, c_var20 +
  // c_int asks for text. A qualifier after a subtraction narrows its operands, so c_stamp - c_time
  // is fine as HOUR and refused as YEAR. Multiplication takes only intervals of a single field,
  // which rules out c_daymin, whereas negation lists every interval.
  ExpectMessages({
      {"c_date = c_stamp", "Expected Date expression but instead found c_stamp"},
      {"c_date < c_stamp", ""},
      {"c_stamp = c_date", ""},
      {"c_bool = c_int", ""},
      {"c_int + c_var20",
       "Expected SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval Year, "
       "Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond "
       "expression but instead found c_var20"},
      {"c_time + c_day",
       "Expected Interval Hour, Interval Hour To Minute, Interval Hour To Second, Interval Hour "
       "To MSecond, Interval Minute, Interval Minute To Second, Interval Minute To MSecond, "
       "Interval Second, Interval Second To MSecond, or Interval MSecond expression but "
       "instead found c_day"},
      {"c_var20 + c_blob", "Expected CLOB expression but instead found c_blob"},
      {"c_var20 + c_int", "Expected Char, GUID, or VarChar expression but instead found c_int"},
      {"c_bool AND c_int", "Expected Boolean expression but instead found c_int"},
      {"c_float / c_date",
       "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found "
       "c_date"},
      {"c_float MOD 2",
       "Expected SmallInt, Integer, BigInt, Interval Month, Interval Year, Interval Day, "
       "Interval Hour, Interval Minute, Interval Second, or Interval MSecond expression but "
       "instead found c_float"},
      {"c_hour = c_minute",
       "Expected SmallInt, Integer, BigInt, or Interval Hour expression but instead found "
       "c_minute"},
      {"c_daymin * 2",
       "Expected SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval Year, "
       "Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond "
       "expression but instead found c_daymin"},
      {"(c_stamp - c_time) YEAR",
       "Expected Date or Timestamp expression but instead found c_time"},
      {"(c_stamp - c_time) HOUR", ""},
      {"(c_time - c_date) HOUR", "Expected Time expression but instead found c_date"},
      {"-c_date",
       ("Expected SmallInt, Integer, BigInt, Float, Decimal, " + kEveryIntervalName +
        " expression but instead found c_date")
      },
      {"NOT c_int", "Expected Boolean expression but instead found c_int"},
  });
}

// Equality lets a Boolean meet an integer, but an ordering operator refuses the Boolean operand
// itself: the message blames c_bool, not the 1, and lists all the other types.
TEST(TypeChecks, BooleanComparesWithIntegersOnlyByEquality) {
  EXPECT_EQ(TypeRun("c_bool = 1").error, "");
  // GUID stands twice in the list, once among the character types and once among the byte types.
  // The text is compared exactly, so both must stay.
  EXPECT_EQ(TypeRun("c_bool < 1").error,
            "Expected Char, GUID, VarChar, Byte, GUID, VarByte, CLOB, BLOB, SmallInt, Integer, "
            "BigInt, Float, Decimal, Date, Time, Timestamp, " +
                kEveryIntervalName + " expression but instead found c_bool");
}

// The second argument of TypeRun selects the NULL behaviour: false lets an untyped NULL borrow the
// type of the other operand, true checks it as it is and refuses it.
TEST(TypeChecks, NullConstantsFollowTheNullBehaviour) {
  TypeRun lenient("c_int = NULL", false);
  EXPECT_EQ(lenient.error, "");
  // The NULL took the column's type for the checks only.
  EXPECT_EQ(lenient.Root()->Right()->DataType, 0);

  // The result is worked out while the NULL still counts as a decimal, so the sum keeps type 9 and
  // scale 2 even though the NULL itself is back to type 0 afterwards.
  TypeRun sum("c_dec + NULL", false);
  ASSERT_EQ(sum.error, "");
  EXPECT_EQ(sum.Root()->DataType, 9);
  EXPECT_EQ(sum.Root()->Scale, 2);
  EXPECT_EQ(sum.Root()->Right()->DataType, 0);

  // On the right, the NULL is measured against what c_int can be compared with, so the list is
  // short. On the left, below, nothing has narrowed the choice yet and the message names every
  // type.
  TypeRun strict("c_int = NULL", true);
  EXPECT_EQ(strict.error,
            "Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, "
            "Interval Year, Interval Day, Interval Hour, Interval Minute, Interval Second, or "
            "Interval MSecond expression but instead found NULL");
  TypeRun left("NULL = c_int", true);
  EXPECT_EQ(left.error,
            "Expected Char, GUID, VarChar, Byte, GUID, VarByte, CLOB, BLOB, Boolean, SmallInt, "
            "Integer, BigInt, Float, Decimal, Date, Time, Timestamp, " +
                kEveryIntervalName + " expression but instead found NULL");
  // Even a failing check leaves the NULL untyped.
  TypeRun failed("c_date = NULL + c_int", false);
  // The wording is left open on purpose, because this case is about the state of the tree after an
  // error.
  EXPECT_NE(failed.error, "");
  // The + binds tighter than the =, so Right() is the sum and its Left() is the NULL. Its borrowed
  // type has to be undone on the error path as well as on success.
  EXPECT_EQ(failed.Root()->Right()->Left()->DataType, 0);
}

// An inferred type must reach two places: the "?" node in the tree and the parameter's
// declaration, which is numbered from 0 in the order of the text.
TEST(TypeChecks, DynamicParametersTakeTheOtherOperandsType) {
  TypeRun run("SELECT c_int FROM T WHERE ? + c_dec > 0 AND c_var20 = ?");
  ASSERT_EQ(run.error, "");
  // From the top, the condition is the AND, its left side is the >, and the left side of that is
  // the sum holding the first "?".
  const TKVNExprToken* sum = run.Where()->Left()->Left();
  EXPECT_EQ(sum->Left()->DataType, 9);
  EXPECT_EQ(sum->Left()->Scale, 2);
  EXPECT_EQ(run.Declaration(0)->DataType, 9);
  EXPECT_EQ(run.Declaration(1)->DataType, 1);
  // Only the type is taken over from c_var20, not its length of 20.
  EXPECT_EQ(run.Declaration(1)->Length, 0);

  // Each side waits for the other to supply a type, so with two parameters neither can be settled.
  EXPECT_EQ(TypeRun("SELECT c_int FROM T WHERE ? = ?").error,
            "Invalid expression ? found, dynamic parameter type cannot be inferred");
  // MOD infers nothing: the "?" stays untyped and fails.
  EXPECT_EQ(TypeRun("SELECT c_int FROM T WHERE ? MOD c_int = 1").error,
            "Expected SmallInt, Integer, BigInt, Interval Month, Interval Year, Interval Day, "
            "Interval Hour, Interval Minute, Interval Second, or Interval MSecond expression "
            "but instead found ?");
}

// Row values are compared member by member under the same rules as single values, after both sides
// have proved to be rows with the same number of members.
TEST(TypeChecks, RowValues) {
  EXPECT_EQ(TypeRun("(c_int, c_date) = (1, c_date)").error, "");
  // Whichever side is the single value gets the blame, so this case and the next one, with the row
  // on the right, both name the 1.
  EXPECT_EQ(TypeRun("(c_int, c_date) = 1").error, "Expected row value but instead found 1");
  EXPECT_EQ(TypeRun("1 < (c_int, c_date)").error, "Expected row value but instead found 1");
  // A wrong member count is reported against the whole row, while a wrong member type, as in the
  // next case, names just that member: c_int against 1 passes, then c_date against 2 fails.
  EXPECT_EQ(TypeRun("(c_int, c_date) = (1, 2, 3)").error,
            "Invalid expression (1, 2, 3) found, invalid number of row value members specified");
  EXPECT_EQ(TypeRun("(c_int, c_date) <> (1, 2)").error,
            "Expected Date expression but instead found 2");
  EXPECT_EQ(TypeRun("(1, 2) + 3").error,
            "Invalid expression (1, 2) found, row values not allowed");
  // A query of one column is a scalar; of more, a row value.
  EXPECT_EQ(TypeRun("c_int IN (SELECT c_small FROM T)").error, "");
  // A query has no text of its own in a message, so the expected string ends with the space after
  // "found".
  EXPECT_EQ(TypeRun("c_date = (SELECT c_int FROM T)").error,
            "Expected Date expression but instead found ");
  // Two select columns make the query a row value, which leaves the single c_int as the operand at
  // fault.
  EXPECT_EQ(TypeRun("c_int = (SELECT c_int, c_date FROM T)").error,
            "Expected row value but instead found c_int");
  // The first pair, c_int with c_small, passes. The second repeats the refusal of c_date =
  // c_stamp, and the message names the column inside the query.
  EXPECT_EQ(TypeRun("(c_int, c_date) = (SELECT c_small, c_stamp FROM T)").error,
            "Expected Date expression but instead found c_stamp");
}

// The first operand sets the rule for the others, much as the left side of an equality does: a
// Date subject refuses the Timestamp bound of BETWEEN, a Timestamp subject accepts a Date bound,
// and an integer subject of IN accepts a Boolean item.
TEST(TypeChecks, Predicates) {
  // ESCAPE must be a constant of exactly one character, so both 'ab' and a column fail. CONTAINS
  // has a stricter subject than LIKE: it must be a column, and c_var20 is refused although its
  // type is textual.
  ExpectMessages({
      {"c_var20 LIKE 'a%'", ""},
      {"c_clob LIKE 'a%'", ""},
      {"c_int LIKE 'a'", "Expected Char, GUID, or VarChar expression but instead found c_int"},
      {"c_blob LIKE 'a'", "Expected CLOB expression but instead found c_blob"},
      {"c_var20 LIKE 'a' ESCAPE 'ab'", "Invalid expression ab found, only a single character allowed"},
      {"c_var20 LIKE 'a' ESCAPE c_var20",
       "Expected constant value expression but instead found c_var20"},
      {"c_clob CONTAINS 'word'", ""},
      {"c_var20 CONTAINS 'word'",
       "Invalid expression (c_var20, word) found, CONTAINS or DOES NOT CONTAIN can only be used "
       "with a text-indexed column with a matching collation"},
      {"'text' CONTAINS 'word'", "Expected column name expression but instead found text"},
      {"c_clob CONTAINS 3", "Expected Char, GUID, or VarChar expression but instead found 3"},
      {"c_date BETWEEN c_date AND c_stamp", "Expected Date expression but instead found c_stamp"},
      {"c_stamp BETWEEN c_date AND c_stamp", ""},
      {"c_int IN (1, c_small, c_bool)", ""},
      {"c_int IN (1, 'a')",
       "Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval "
       "Year, Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval "
       "MSecond expression but instead found a"},
      {"c_int IS NULL", ""},
  });
}

// Inference also works from a later operand back to the subject, but some operand must have a type
// of its own, which the first two cases lack.
TEST(TypeChecks, PredicateParameters) {
  EXPECT_EQ(TypeRun("SELECT c_int FROM T WHERE ? LIKE ?").error,
            "Invalid expression ? found, dynamic parameter type cannot be inferred");
  EXPECT_EQ(TypeRun("SELECT c_int FROM T WHERE ? IN (?, ?)").error,
            "Invalid expression ? found, dynamic parameter type cannot be inferred");

  // The first parameter learns from the pattern and the second from the column. As with the
  // equality above, the length stays 0, but the fixed sub-type 130 of c_char10 is passed on.
  TypeRun like("SELECT c_int FROM T WHERE ? LIKE 'a%' AND c_char10 LIKE ?");
  ASSERT_EQ(like.error, "");
  EXPECT_EQ(like.Declaration(0)->DataType, 1);
  EXPECT_EQ(like.Declaration(0)->Length, 0);
  EXPECT_EQ(like.Declaration(1)->DataType, 1);
  EXPECT_EQ(like.Declaration(1)->SubType, 130);

  // The one typed operand, c_date, stands between the two parameters, and its type 10 must reach
  // both the subject before it and the item after it.
  TypeRun in("SELECT c_int FROM T WHERE ? IN (c_date, ?)");
  ASSERT_EQ(in.error, "");
  EXPECT_EQ(in.Declaration(0)->DataType, 10);
  EXPECT_EQ(in.Declaration(1)->DataType, 10);

  // The search words become ordinary character data, type 1, even though the column searched is a
  // CLOB.
  TypeRun contains("SELECT c_int FROM T WHERE c_clob CONTAINS ?");
  ASSERT_EQ(contains.error, "");
  EXPECT_EQ(contains.Declaration(0)->DataType, 1);
}

// The value inside a literal is checked too, not just its keyword: 29 February exists in 2024, a
// leap year, but not in 2023. Messages quote the bare value without keyword or quotes.
TEST(TypeChecks, Literals) {
  EXPECT_EQ(TypeRun("DATE '2024-02-29'").error, "");
  EXPECT_EQ(TypeRun("DATE '2023-02-29'").error,
            "Expected Date expression but instead found 2023-02-29");
  EXPECT_EQ(TypeRun("TIME '24:30'").error, "Expected Time expression but instead found 24:30");
  EXPECT_EQ(TypeRun("TIMESTAMP 'soon'").error,
            "Expected Timestamp expression but instead found soon");
  EXPECT_EQ(TypeRun("INTERVAL '1-06' YEAR TO MONTH").error, "");
  // A malformed interval lists the whole family of its qualifier, not the one type written: MONTH
  // brings the three year and month types, and HOUR below brings all the day and time ones.
  EXPECT_EQ(TypeRun("INTERVAL 'x' MONTH").error,
            "Expected Interval Month, Interval Year, or Interval Year To Month expression but "
            "instead found x");
  EXPECT_EQ(TypeRun("INTERVAL 'x' HOUR").error,
            "Expected Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To "
            "Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval "
            "Hour To Second, Interval Hour To MSecond, Interval Minute, Interval Minute To "
            "Second, Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or "
            "Interval MSecond expression but instead found x");
}

// The third and fourth arguments give the type and sub-type that the whole expression is assigned
// to. Assignment adds NULL to the accepted types and runs one way: a Date fits a Timestamp, but a
// Timestamp does not fit a Date.
TEST(TypeChecks, RootAssignedToTheExpectedType) {
  EXPECT_EQ(TypeRun("c_date", true, kTypeTimestamp).error, "");
  EXPECT_EQ(TypeRun("c_stamp", true, kTypeDate).error,
            "Expected NULL or Date expression but instead found c_stamp");
  EXPECT_EQ(TypeRun("c_int > 1", true, kTypeBoolean).error, "");
  EXPECT_EQ(TypeRun("c_hour", true, kTypeDayTimeInterval, 120).error, "");
  // With sub-type 120 the accepted intervals are those that start with the hour, so c_hour fits
  // and c_day does not.
  EXPECT_EQ(TypeRun("c_day", true, kTypeDayTimeInterval, 120).error,
            "Expected NULL, Interval Hour, Interval Hour To Minute, Interval Hour To Second, or "
            "Interval Hour To MSecond expression but instead found c_day");
  // The hint offers CLOB rather than Char because the list is chosen for the large object found,
  // as in the LIKE and + cases with c_blob.
  EXPECT_EQ(TypeRun("c_blob", true, kTypeCharacter).error,
            "Expected NULL or CLOB expression but instead found c_blob");
  // NULL can be assigned even under the strict behaviour, which refuses it as an operand of a
  // comparison.
  EXPECT_EQ(TypeRun("NULL", true, kTypeDate).error, "");
  // A row value fits no expected type, so the message names none before "expression".
  EXPECT_EQ(TypeRun("(1, 2)", true, kTypeInteger).error,
            "Expected expression but instead found (1, 2)");
}

// All branches are merged into one result type, whatever their order. NULL branches add nothing to
// it, and parameters receive it.
TEST(TypeChecks, CommonTypeOfBranches) {
  // The decimal wins over both integer types from the middle of the list and brings its scale 2
  // along.
  TypeRun widened("COALESCE(c_small, c_dec, c_int)");
  ASSERT_EQ(widened.error, "");
  EXPECT_EQ(widened.Root()->DataType, 9);
  EXPECT_EQ(widened.Root()->Scale, 2);

  // Just the THEN and ELSE values count, not the WHEN conditions. Lengths 5 and 10 give the longer
  // one, and the sub-type stays 130 because both columns are fixed.
  TypeRun text("CASE WHEN c_bool THEN c_char5 WHEN c_int > 1 THEN c_char10 ELSE NULL END");
  ASSERT_EQ(text.error, "");
  EXPECT_EQ(text.Root()->DataType, 1);
  EXPECT_EQ(text.Root()->SubType, 130);
  EXPECT_EQ(text.Root()->Length, 10);

  // One varying branch makes the result varying. Its length is the longer of 10 and 20, not the
  // sum 30 that joining the same columns gives.
  TypeRun varying("COALESCE(c_char10, c_var20)");
  ASSERT_EQ(varying.error, "");
  EXPECT_EQ(varying.Root()->SubType, 0);
  EXPECT_EQ(varying.Root()->Length, 20);

  // The 1 outside the COALESCE does not help: the type has to come from a branch, and neither NULL
  // nor "?" has one.
  EXPECT_EQ(TypeRun("SELECT c_int FROM T WHERE COALESCE(NULL, ?) = 1").error,
            "Invalid expression ? found, dynamic parameter type cannot be inferred");
  EXPECT_EQ(TypeRun("COALESCE(NULL, NULL)").error,
            "Invalid expression NULL found, at least one of the result expressions must be "
            "non-NULL");
  // Branches mix less freely than compared operands: Boolean is missing from this list, though
  // c_int may be compared with one.
  EXPECT_EQ(TypeRun("COALESCE(c_int, c_date)").error,
            "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval "
            "Year, Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval "
            "MSecond expression but instead found c_date");

  // The parameter takes type 10 from its fellow branch c_date, not from c_stamp, which the whole
  // COALESCE is compared with.
  TypeRun parameter("SELECT c_int FROM T WHERE COALESCE(?, c_date) < c_stamp");
  ASSERT_EQ(parameter.error, "");
  EXPECT_EQ(parameter.Declaration(0)->DataType, 10);
}

// The result is described by the target alone: length, collation and scale come from the type
// written after AS. Which operands are accepted depends on that target, and format clauses add
// conditions of their own.
TEST(TypeChecks, Cast) {
  TypeRun text("CAST(c_date AS VARCHAR(12) COLLATE Latin)");
  ASSERT_EQ(text.error, "");
  EXPECT_EQ(text.Root()->DataType, 1);
  EXPECT_EQ(text.Root()->Length, 12);
  EXPECT_EQ(text.Root()->Collation, 5);

  TypeRun decimal("CAST(c_int AS DECIMAL(19, 3))");
  ASSERT_EQ(decimal.error, "");
  EXPECT_EQ(decimal.Root()->DataType, 9);
  EXPECT_EQ(decimal.Root()->Scale, 3);

  TypeRun guid("CAST(c_var20 AS GUID)");
  ASSERT_EQ(guid.error, "");
  // No length is written for a GUID, so the target type supplies 38 itself.
  EXPECT_EQ(guid.Root()->Length, 38);
  // A fixed BYTE gets sub-type 130, as fixed character types do, and narrowing from 20 to 4 is no
  // type error.
  TypeRun bytes("CAST(c_var20 AS BYTE(4))");
  ASSERT_EQ(bytes.error, "");
  EXPECT_EQ(bytes.Root()->SubType, 130);
  EXPECT_EQ(bytes.Root()->Length, 4);

  // An integer casts to an interval of one field, such as HOUR, but not to DAY TO MINUTE; the
  // substr keeps the day and time names from the shared list. Lengths start at 1, and 99999999999
  // exceeds the 2147483647 that VARCHAR still accepts. A clause can fault either side: DATE FORMAT
  // on c_int blames the operand, while DECIMAL CHAR on a FLOAT target blames the target.
  ExpectMessages({
      {"CAST(c_date AS INTEGER)",
       "Expected Char, VarChar, Byte, VarByte, Boolean, SmallInt, Integer, BigInt, Float, "
       "Decimal, Interval Month, Interval Year, Interval Day, Interval Hour, Interval Minute, "
       "Interval Second, or Interval MSecond expression but instead found c_date"},
      {"CAST(c_stamp AS TIME)", ""},
      {"CAST(c_time AS DATE)",
       "Expected Char, VarChar, Byte, VarByte, Date, or Timestamp expression but instead found "
       "c_time"},
      {"CAST(NULL AS DATE)", ""},
      {"CAST(c_int AS INTERVAL HOUR)", ""},
      {"CAST(c_int AS INTERVAL DAY TO MINUTE)",
       ("Expected Char, VarChar, Byte, VarByte, " + kEveryIntervalName.substr(
                                                        kEveryIntervalName.find("Interval Day,")) +
        " expression but instead found c_int")
      },
      {"CAST(c_int AS VARCHAR(0))", "Invalid expression 0 found, an invalid length was specified"},
      {"CAST(c_int AS CHAR(99999999999))",
       "Invalid expression 99999999999 found, an invalid length was specified"},
      // A fixed length is padded out in memory: no longer than the longest column.
      {"CAST(c_int AS CHAR(1024))", ""},
      {"CAST(c_int AS CHAR(1025))", "Invalid expression 1025 found, an invalid length was specified"},
      {"CAST(c_int AS CHAR(2147483647))",
       "Invalid expression 2147483647 found, an invalid length was specified"},
      {"CAST(c_int AS VARCHAR(2147483647))", ""},
      {"CAST(c_date AS VARCHAR(20) DATE FORMAT 'yyyy')", ""},
      {"CAST(c_int AS VARCHAR(20) DATE FORMAT 'yyyy')",
       "Expected Date or Timestamp expression but instead found c_int"},
      {"CAST(c_date AS INTEGER DATE FORMAT 'yyyy')",
       "Expected Char, VarChar, Byte, VarByte, Boolean, SmallInt, Integer, BigInt, Float, "
       "Decimal, Interval Month, Interval Year, Interval Day, Interval Hour, Interval Minute, "
       "Interval Second, or Interval MSecond expression but instead found c_date"},
      {"CAST(c_stamp AS VARCHAR(20) DATE FORMAT c_var20)",
       "Expected constant value expression but instead found c_var20"},
      {"CAST(c_time AS VARCHAR(20) TIME FORMAT 'hh:mm' AM LITERAL 'a' PM LITERAL 'p')", ""},
      {"CAST(c_time AS VARCHAR(20) TIME FORMAT 'hh:mm' AM LITERAL 'a' PM LITERAL 1)",
       "Expected Char, GUID, or VarChar expression but instead found 1"},
      {"CAST(c_dec AS VARCHAR(20) DECIMAL CHAR ',')", ""},
      {"CAST(c_dec AS VARCHAR(20) DECIMAL CHAR '')",
       "Invalid expression  found, the decimal character cannot be empty"},
      {"CAST(c_float AS FLOAT DECIMAL CHAR ',')",
       "Expected Char, GUID, or VarChar expression but instead found FLOAT"},
      {"CAST(c_bool AS VARCHAR(5) BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n')", ""},
      {"CAST(c_date AS VARCHAR(5) BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n')",
       "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found c_date"},
  });
}

// The type node is built by hand with 15, just past the known types 1 to 14, and handed straight
// to the validator; the run around it only supplies one that is ready to use.
TEST(TypeChecks, DeclarationOfAnUnknownType) {
  TypeRun run("c_int");
  TKVNExprToken type;
  type.Kind = kKindDataType;
  type.DataType = 15;
  try {
    run.validator.ValidateDataType(&type);
    // Reached only when nothing was thrown; without it, a validator that accepted the type would
    // pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const EKVNException& e) {
    // The node carries no text, which leaves two spaces in a row after "expression".
    EXPECT_EQ(test::Unwrapped(e.ErrorMsg()),
              "Invalid expression  found, an invalid or unknown data type was specified");
  }
}

}  // namespace
}  // namespace kvn
