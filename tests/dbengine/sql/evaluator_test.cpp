/*
 * Checks the expression evaluator by running SQL texts and comparing the printed result with an
 * expected text; errors and validation refusals are compared as text too, as "error 1011" or
 * "invalid: ...". Most tests hand pairs of text and answer to ExpectAll, to ExpectAllOnRow when
 * columns need values, or to ExpectRefusedThenByHand when validation turns the text down and the
 * tree must be typed by hand. The Boolean after the pairs is the standard NULL flag, which changes
 * many answers. Tests that need a property no SQL text gives build an Evaluated, alter its tree
 * and only then call Run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/evaluator.h"
#include "evaluator_test_support.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::Eval;
using test::Evaluated;
using test::Show;

using test::ExpectAll;
using test::ExpectAllOnRow;
using test::ExpectRefusedThenByHand;

// The cast gives the null a type. A bare NULL beside AND or OR is refused by validation when
// standard NULL behaviour is on, so it could not be used in the tables below.
constexpr const char* kNullBool = "CAST(NULL AS BOOLEAN)";

// Adds no parentheses, so the operands must bind more tightly than the operator. TRUE, FALSE and a
// CAST do; a comparison joined by OR would need its own brackets under a stronger operator.
std::string Logic(const char* left, const char* op, const char* right) {
  return std::string(left) + " " + op + " " + right;
}

// The full AND / OR / NOT tables over TRUE, FALSE and a null Boolean, with the flag on and off.
TEST(EvaluatorLogicTest, ThreeValuedTablesFollowTheStandardNullFlag) {
  // The position in this array is the row and column index of all four tables, so a reordered or
  // added value means changing each table and the loop bounds as well.
  const char* values[] = {"TRUE", "FALSE", kNullBool};
  // Rows: left, columns: right, in the order of values.
  const char* and_on[3][3] = {{"TRUE", "FALSE", "NULL"},
                              {"FALSE", "FALSE", "FALSE"},
                              {"NULL", "FALSE", "NULL"}};
  // A TRUE on either side settles OR, even beside a null; NULL remains only where no operand is
  // TRUE and at least one is null.
  const char* or_on[3][3] = {{"TRUE", "TRUE", "TRUE"},
                             {"TRUE", "FALSE", "NULL"},
                             {"TRUE", "NULL", "NULL"}};
  // Flag clear: a null operand reads as its cleared data (false), a null left of AND takes the
  // right's value.
  const char* and_off[3][3] = {{"TRUE", "FALSE", "FALSE"},
                               {"FALSE", "FALSE", "FALSE"},
                               {"TRUE", "FALSE", "FALSE"}};
  // Here the null row and column equal the FALSE ones, so OR stays symmetric with the flag clear,
  // unlike AND in the table above.
  const char* or_off[3][3] = {{"TRUE", "TRUE", "TRUE"},
                              {"TRUE", "FALSE", "FALSE"},
                              {"TRUE", "FALSE", "FALSE"}};
  // Runs all nine operand pairs through both operators under both flag settings, which makes 36
  // checks.
  for (int l = 0; l < 3; ++l) {
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(Eval(Logic(values[l], "AND", values[r]), true), and_on[l][r])
          << values[l] << " AND " << values[r];
      EXPECT_EQ(Eval(Logic(values[l], "OR", values[r]), true), or_on[l][r])
          << values[l] << " OR " << values[r];
      // With the flag clear the order of operands matters: TRUE AND null is FALSE, because the
      // null on the right reads as false, while null AND TRUE is TRUE, because a null on the left
      // hands over the right operand's value.
      EXPECT_EQ(Eval(Logic(values[l], "AND", values[r]), false), and_off[l][r])
          << values[l] << " AND " << values[r] << " (flag clear)";
      EXPECT_EQ(Eval(Logic(values[l], "OR", values[r]), false), or_off[l][r])
          << values[l] << " OR " << values[r] << " (flag clear)";
    }
  }
  ExpectAll({{"NOT TRUE", "FALSE"}, {"NOT FALSE", "TRUE"}, {"NOT CAST(NULL AS BOOLEAN)", "NULL"}},
            true);
  // With the flag clear the null reads as false, so NOT turns it into TRUE instead of leaving it
  // NULL.
  ExpectAll({{"NOT CAST(NULL AS BOOLEAN)", "TRUE"}}, false);
}

// The first two rows can succeed only if the cast is skipped. The last two are the control: they
// show that the same cast does raise error 1011 once the left operand leaves the answer open.
TEST(EvaluatorLogicTest, RightOperandIsEvaluatedOnlyWhenItCanMatter) {
  // The right operand would raise a conversion error if it were evaluated.
  ExpectAll({{"FALSE AND CAST('x' AS INTEGER) = 1", "FALSE"},
             {"TRUE OR CAST('x' AS INTEGER) = 1", "TRUE"},
             {"TRUE AND CAST('x' AS INTEGER) = 1", "error 1011"},
             {"FALSE OR CAST('x' AS INTEGER) = 1", "error 1011"}},
            true);
}

// Null items in a list are skipped rather than making the answer NULL: 5 IN (1, NULL) is FALSE and
// 5 NOT IN (1, NULL) is TRUE. NOT IN over nothing but nulls is FALSE, since no item was left to
// differ from. A null on the left gives NULL instead. The rules are run once with literals typed
// by hand and once with null columns, so both ways of building the tree must agree.
TEST(EvaluatorNullTest, StandardNullSet) {
  ExpectAll({{"CAST(NULL AS INTEGER) + 1", "NULL"},
             {"NULL IS NULL", "TRUE"},
             {"NULL IS NOT NULL", "FALSE"},
             {"1 IS NULL", "FALSE"},
             {"'abc' LIKE CAST(NULL AS VARCHAR(3))", "NULL"},
             {"-CAST(NULL AS INTEGER)", "NULL"},
             {"'abc' + CAST(NULL AS VARCHAR(3))", "NULL"}},
            true);
  // Under standard NULL behaviour a NULL literal fails every operand check.
  ExpectRefusedThenByHand({{"NULL = NULL", "NULL"},
                           {"NULL AND FALSE", "FALSE"},
                           {"NULL OR TRUE", "TRUE"},
                           {"5 IN (1, NULL)", "FALSE"},
                           {"5 IN (NULL, 5)", "TRUE"},
                           {"NULL IN (1, 2)", "NULL"},
                           {"5 NOT IN (NULL, NULL)", "FALSE"},
                           {"5 NOT IN (1, NULL)", "TRUE"},
                           {"5 NOT IN (5, NULL)", "FALSE"},
                           {"5 BETWEEN NULL AND 10", "NULL"},
                           {"NULL BETWEEN 1 AND 10", "NULL"},
                           {"NULL LIKE 'a%'", "NULL"}},
                          true);
  // The same rules on validated trees: the NULLs come from the row.
  ExpectAllOnRow({{"c_int = c_big", "NULL"},
                  {"c_bool AND FALSE", "FALSE"},
                  {"c_bool AND TRUE", "NULL"},
                  {"c_bool OR TRUE", "TRUE"},
                  {"c_int + 1", "NULL"},
                  {"5 IN (1, c_int)", "FALSE"},
                  {"5 IN (c_int, 5)", "TRUE"},
                  {"c_int IN (1, 2)", "NULL"},
                  {"5 NOT IN (c_int, c_big)", "FALSE"},
                  {"5 NOT IN (1, c_int)", "TRUE"},
                  {"5 NOT IN (5, c_int)", "FALSE"},
                  {"5 BETWEEN c_int AND 10", "NULL"},
                  {"c_int BETWEEN 1 AND 10", "NULL"},
                  {"c_var20 LIKE 'a%'", "NULL"},
                  {"c_int IS NULL", "TRUE"}},
                 {{"c_int", std::nullopt}, {"c_big", std::nullopt}, {"c_bool", std::nullopt},
                  {"c_var20", std::nullopt}},
                 true);
}

// Members are compared from the left and the first unequal pair decides: (2, 0) > (1, 9) is TRUE
// because of 2 and 1, and the 0 and 9 are not considered. With a null in second place, (1, c_int)
// = (2, 2) is already FALSE at the first pair, while (1, c_int) = (1, 2) reaches the null and
// becomes NULL. The empty column list leaves c_int unset, which makes it NULL.
TEST(EvaluatorLogicTest, RowValuesCompareMemberByMember) {
  ExpectAll({{"(1, 2) < (1, 3)", "TRUE"},
             {"(1, 2) = (3, 4)", "FALSE"},
             {"(1, 2) = (1, 2)", "TRUE"},
             {"(1, 2) <> (1, 3)", "TRUE"},
             {"(1, 2) <> (1, 2)", "FALSE"},
             {"(2, 0) > (1, 9)", "TRUE"},
             {"(1, 2) <= (1, 2)", "TRUE"},
             {"(1, 2) >= (1, 3)", "FALSE"},
             {"(1, 'b', 3) > (1, 'a', 9)", "TRUE"}});
  // The NULL member (c_int) decides only what the members before it leave open.
  ExpectAllOnRow({{"(1, c_int) = (2, 2)", "FALSE"},
                  {"(1, c_int) = (1, 2)", "NULL"},
                  {"(1, c_int) <> (2, 2)", "TRUE"},
                  {"(1, c_int) <> (1, 2)", "NULL"},
                  {"(1, c_int) < (2, 0)", "TRUE"},
                  {"(1, c_int) < (1, 0)", "NULL"},
                  {"(c_int, 1) > (0, 0)", "NULL"}},
                 {});
}

// With the flag clear, arithmetic and comparison treat a null differently. In a sum or product it
// counts as its cleared data, so null + 1 is 1 and null * 5 is 0, and a null text joins as an
// empty one. In a comparison it sorts before all values, so NULL < 0 is TRUE although its data is
// zero, and two nulls are equal.
TEST(EvaluatorNullTest, StandardNullClearReadsCleardData) {
  // A NULL literal takes the other operand's type, so it validates beside a typed operand.
  ExpectAll({{"NULL < 0", "TRUE"},
             {"NULL > 0", "FALSE"},
             {"'abc' + CAST(NULL AS VARCHAR(3))", "abc"},
             {"CAST(NULL AS INTEGER) + 1", "1"},
             {"CAST(NULL AS INTEGER) * 5", "0"},
             {"5 IN (1, NULL)", "FALSE"},
             {"NULL IS NULL", "TRUE"},
             {"'' LIKE CAST(NULL AS VARCHAR(3))", "TRUE"}},
            false);
  // Two NULL literals leave each other nothing to take.
  ExpectRefusedThenByHand({{"NULL = NULL", "TRUE"}, {"NULL IN (1, NULL)", "TRUE"}}, false);
  // Null columns follow the same rules: two of them compare equal, so c_int IN (1, c_big) finds
  // its match at the null item, while c_int + 1 reads the null as 0.
  ExpectAllOnRow({{"c_int = c_big", "TRUE"},
                  {"c_int IN (1, c_big)", "TRUE"},
                  {"c_int < 0", "TRUE"},
                  {"c_var20 + 'a'", "a"},
                  {"c_int + 1", "1"}},
                 {{"c_int", std::nullopt}, {"c_big", std::nullopt}, {"c_var20", std::nullopt}},
                 false);
}

// The last row gives NULL for two reasons. With the flag on, the null operand makes the result
// null; with it clear, the null reads as 0 and the row becomes a division by zero. An interval MOD
// a zero interval is NULL as well, whereas an interval divided by zero raises an error, as the
// range error test for dates and intervals shows.
TEST(EvaluatorNullTest, DivisionAndModByZeroAreNullWhateverTheFlag) {
  for (bool flag : {true, false}) {
    ExpectAll({{"7 / 0", "NULL"},
               {"7 MOD 0", "NULL"},
               {"7.5 / 0", "NULL"},
               {"7 / 0.0", "NULL"},
               {"CAST(7 AS DECIMAL(19,4)) / 0", "NULL"},
               {"CAST(7 AS BIGINT) MOD 0", "NULL"},
               {"INTERVAL '5' DAY MOD INTERVAL '0' DAY", "NULL"},
               {"7 / CAST(NULL AS INTEGER)", "NULL"}},
              flag);
  }
}

// MOD takes the sign of the left operand: -7 MOD 3 is -1, and 7 MOD -3 is 1. The smallest BigInt
// MOD -1 must give 0 even though the matching quotient does not fit in 64 bits, a case C++ leaves
// undefined for a plain %. Quotients are Float and print with 15 significant digits, so
// 9007199254740993 / 1 shows as 9.00719925474099E15.
TEST(EvaluatorArithmeticTest, WholeNumbers) {
  // Validation types a quotient of whole numbers Float.
  ExpectAll({{"1 + 2 * 3", "7"},
             {"7 / 2", "3.5"},
             {"-7 / 2", "-3.5"},
             {"7 MOD 3", "1"},
             {"-7 MOD 3", "-1"},
             {"7 MOD -3", "1"},
             {"(CAST(-9223372036854775807 AS BIGINT) - 1) MOD -1", "0"},
             {"3000000000 + 1", "3000000001"},
             {"3000000000 * 2", "6000000000"},
             {"3000000000 / 7", "428571428.571429"},
             {"9007199254740993 / 1", "9.00719925474099E15"},
             {"CAST(-32768 AS SMALLINT) MOD -1", "0"},
             {"CAST(3 AS SMALLINT) + CAST(4 AS SMALLINT)", "7"}},
            true);
  // A quotient node typed whole (validation never makes one, the evaluator still honours it)
  // keeps the exact truncated quotient, beyond the 53 bits of a double too.
  const struct {
    const char* text;
    // Written over the type validation gave the quotient; it decides whether the fraction is kept
    // or cut.
    std::int32_t type;
    const char* expected;
  } whole[] = {{"7 / 2", kTypeInteger, "3"},
               {"-7 / 2", kTypeInteger, "-3"},
               {"3000000000 / 7", kTypeBigInt, "428571428"},
               {"9007199254740993 / 1", kTypeBigInt, "9007199254740993"}};
  for (const auto& c : whole) {
    Evaluated e(c.text);
    // Has to come before Run, which follows the type found on the node. Typed Integer, -7 / 2
    // gives -3, so the cut is towards zero. Typed BigInt, 9007199254740993 / 1 keeps its last
    // digit, which a detour through a double would lose because the number is 2^53 + 1.
    e.tree->SetDataType(c.type);
    EXPECT_EQ(Show(e.Run()), c.expected) << c.text;
  }
}

// The operands sit just past each limit: 46341 * 46341 is 2147488281, above the Integer maximum of
// 2147483647, and 4611686018427387904 * 2 is 2^63, one more than a BigInt holds. Negation and ABS
// overflow at the smallest value, since -(-32768) has no SmallInt form. The last two rows stay
// just inside the limits and must not raise.
TEST(EvaluatorArithmeticTest, OverflowRaisesTheRangeErrorInsteadOfWrapping) {
  ExpectAll({{"2147483647 + 1", "error 1011"},
             {"-2147483647 - 2", "error 1011"},
             {"46341 * 46341", "error 1011"},
             {"9223372036854775807 + 1", "error 1011"},
             {"CAST(-9223372036854775807 AS BIGINT) - 2", "error 1011"},
             {"4611686018427387904 * 2", "error 1011"},
             {"-CAST(-32768 AS SMALLINT)", "error 1011"},
             {"-CAST(-2147483648 AS INTEGER)", "error 1011"},
             {"-(CAST(-9223372036854775807 AS BIGINT) - 1)", "error 1011"},
             {"ABS(CAST(-32768 AS SMALLINT))", "error 1011"},
             {"ABS(CAST(-2147483648 AS INTEGER))", "error 1011"},
             {"CAST(922337203685477 AS DECIMAL(19,4)) * 10", "error 1011"},
             {"-CAST(32767 AS SMALLINT)", "-32767"},
             {"2147483646 + 1", "2147483647"}},
            true);
  // Eval reduces an error to its code, so the message is examined by running the tree directly.
  try {
    Evaluated e("2147483647 + 1");
    e.Run();
    // Reached only when Run returned normally; without it a missing error would let the test pass.
    FAIL() << "no error";
  } catch (const EKVNException& error) {
    // The message must name the true result, one above the Integer maximum, and not a wrapped
    // negative number; the next check wants the name of the type it did not fit.
    EXPECT_NE(error.ErrorMsg().find("2147483648"), std::string::npos) << error.ErrorMsg();
    EXPECT_NE(error.ErrorMsg().find("Integer"), std::string::npos) << error.ErrorMsg();
  }
}

// Two operands of one whole-number type are computed and compared without the search by
// kind; their answers, NULLs and range errors stay those of any two numbers.
TEST(EvaluatorArithmeticTest, OperandsOfOneWholeTypeAnswerAsAnyNumbers) {
  // Adding two SmallInts is not held to 16 bits: 32767 + 1 gives 32768 without an error. Integer
  // and BigInt results are held to their own range: 65536 * 32768 is 2147483648, one too many, and
  // 3037000500 squared passes 9223372036854775807 by a narrow margin, while -2147483647 - 1 lands
  // exactly on the Integer minimum.
  ExpectAll({{"CAST(3 AS SMALLINT) + CAST(4 AS SMALLINT)", "7"},
             {"CAST(-3 AS SMALLINT) * CAST(4 AS SMALLINT)", "-12"},
             {"CAST(32767 AS SMALLINT) + CAST(1 AS SMALLINT)", "32768"},
             {"CAST(3000000000 AS BIGINT) - CAST(1 AS BIGINT)", "2999999999"},
             {"CAST(3037000500 AS BIGINT) * CAST(3037000500 AS BIGINT)", "error 1011"},
             {"-2147483647 - 1", "-2147483648"},
             {"65536 * 32768", "error 1011"},
             {"CAST(2 AS SMALLINT) < CAST(3 AS SMALLINT)", "TRUE"},
             {"CAST(3000000000 AS BIGINT) > CAST(2999999999 AS BIGINT)", "TRUE"},
             {"7 <> 7", "FALSE"},
             {"7 >= 8", "FALSE"},
             {"-1 <= -1", "TRUE"},
             {"CAST(NULL AS INTEGER) < 1", "NULL"},
             {"CAST(NULL AS SMALLINT) = CAST(1 AS SMALLINT)", "NULL"},
             {"CAST(1 AS BIGINT) * CAST(NULL AS BIGINT)", "NULL"}},
            true);
  // Flag clear: a NULL operand takes part with its cleared data, and sorts first.
  ExpectAll({{"CAST(NULL AS SMALLINT) < CAST(1 AS SMALLINT)", "TRUE"},
             {"CAST(NULL AS BIGINT) = CAST(0 AS BIGINT)", "FALSE"},
             {"CAST(NULL AS BIGINT) + CAST(2 AS BIGINT)", "2"}},
            false);
}

// A prepared tree runs its comparisons, sums, differences and products of whole numbers of one
// type as steps chosen when it was prepared, on every evaluation after the first too; its
// answers, NULLs and range errors are those of the unprepared tree. Where the values are not
// what a step takes (BigInt sums, a quotient, mixed types), the handler by code answers.
TEST(EvaluatorPreparedTest, StepsAnswerAsTheUnpreparedTree) {
  using test::RowValues;
  // The first rows trace one expression: 400 * 3 + 5 is 1205, above 1000; 300 gives 905, which is
  // not. A null c_int gives NULL with the flag on; with it clear it counts as 0, so the sum is 5
  // and the comparison is FALSE.
  const struct {
    const char* text;
    // Column names with their values as text; std::nullopt makes the column NULL.
    RowValues row;
    bool standard_null;
    const char* expected;
    // Speaks of the root alone, whatever its operands do. The root of c_int * 2 = c_big compares
    // two different types and gets no step, and neither does the one that compares a Float
    // quotient with 2. An AND above a LIKE still gets one.
    bool stepped;  // the root runs a step
  } cases[] = {
      {"c_int * 3 + 5 > 1000", {{"c_int", "400"}}, true, "TRUE", true},
      {"c_int * 3 + 5 > 1000", {{"c_int", "300"}}, true, "FALSE", true},
      {"c_int * 3 + 5 > 1000", {{"c_int", std::nullopt}}, true, "NULL", true},
      {"c_int * 3 + 5 > 1000", {{"c_int", std::nullopt}}, false, "FALSE", true},
      {"c_int * 3 + 5", {{"c_int", std::nullopt}}, false, "5", true},
      {"c_int + 1", {{"c_int", "2147483647"}}, true, "error 1011", true},
      {"c_int * c_int", {{"c_int", "46341"}}, true, "error 1011", true},
      {"1 - c_int", {{"c_int", "-2147483647"}}, true, "error 1011", true},
      {"c_int - 1", {{"c_int", "-2147483647"}}, true, "-2147483648", true},
      {"c_small + c_small", {{"c_small", "32767"}}, true, "65534", true},
      {"c_small <= c_small", {{"c_small", "-3"}}, true, "TRUE", true},
      {"c_big + c_big", {{"c_big", "4611686018427387904"}}, true, "error 1011", true},
      {"c_big + c_big = 6000000000", {{"c_big", "3000000000"}}, true, "TRUE", true},
      {"c_int * 2 = c_big", {{"c_int", "3"}, {"c_big", "6"}}, true, "TRUE", false},
      {"c_int / 2 < 2", {{"c_int", "3"}}, true, "TRUE", false},
      {"c_int <> 7 AND c_int - 2 < 6", {{"c_int", "7"}}, true, "FALSE", true},
      {"c_int <> 7 AND c_int - 2 < 6", {{"c_int", "5"}}, true, "TRUE", true},
      {"c_int = 7 OR c_int >= 8", {{"c_int", std::nullopt}}, true, "NULL", true},
      {"c_int = 7 OR c_int >= 8", {{"c_int", "9"}}, true, "TRUE", true},
      {"c_int + 1 > 3 AND c_var20 LIKE 'a%c'", {{"c_int", "3"}, {"c_var20", "abc"}}, true,
       "TRUE", true},
  };
  for (const auto& c : cases) {
    // Each case is built afresh for both rounds, so nothing set by Prepare can reach the
    // unprepared one.
    for (const bool prepared : {false, true}) {
      std::string answers;
      bool stepped = false;
      try {
        Evaluated e(c.text, c.standard_null);
        // A fatal check: a text that validation refuses ends the whole test, because the
        // evaluation below would then say nothing about steps.
        ASSERT_TRUE(e.refusal.empty()) << c.text << ": " << e.refusal;
        for (const auto& [column, value] : c.row) e.Set(column, value);
        if (prepared) e.evaluator.Prepare(e.Root());
        // Read before the first Run, since the overflow cases throw there and would otherwise
        // leave this at false although Prepare did choose a step.
        stepped = e.Root()->Step != 0;
        // Two runs on the same tree are joined into one text such as "TRUE TRUE", so a result that
        // changes on the second evaluation is caught.
        answers = Show(e.Run());
        answers += " " + Show(e.Run());
      } catch (const EKVNException& error) {
        // Replaces whatever was gathered, so a failing case leaves the error text alone.
        answers = "error " + std::to_string(error.ErrorCode());
      }
      // Values are expected twice, once for each run. An error is expected once, because the
      // exception stops the case before a second answer is added.
      const std::string expected = std::string(c.expected).starts_with("error")
                                       ? c.expected
                                       : std::string(c.expected) + " " + c.expected;
      EXPECT_EQ(answers, expected) << c.text << (prepared ? " prepared" : "");
      // Checks both directions: a tree that was not prepared must have no step, and a prepared one
      // must have a step exactly where the case says so.
      EXPECT_EQ(stepped, prepared && c.stepped) << c.text;
    }
  }
}

TEST(EvaluatorArithmeticTest, FloatsAndMixedTypes) {
  ExpectAll({{"7.0 / 2", "3.5"},
             {"2.5 * 4", "10"},
             {"10 - 2.5", "7.5"},
             {"CAST(1.5 AS DECIMAL(19,4)) + 0.25", "1.75"},
             {"CAST(3000000000 AS BIGINT) / 2.0", "1500000000"}},
            true);
  // Setting Float repeats what validation had already chosen, so the quotient must stay 3.5.
  Evaluated into_float("7 / 2");
  into_float.tree->SetDataType(kTypeFloat);
  EXPECT_EQ(Show(into_float.Run()), "3.5");
  // The same tree runs again, so the value left in it by the first run must not alter the second.
  EXPECT_EQ(Show(into_float.Run()), "3.5") << "validated Float already";
  // A new tree typed Integer drops the fraction, which shows that the type on the node decides and
  // not the operands.
  Evaluated into_integer("7 / 2");
  into_integer.tree->SetDataType(kTypeInteger);
  EXPECT_EQ(Show(into_integer.Run()), "3");
}

// Two roundings are at work. Products and quotients are first brought to four places, with ties
// going to the even digit: 0.0005 / 2 is 0.00025 and becomes 0.0002. A smaller scale then rounds a
// second time, away from zero: 1 / 8 is 0.1250 at four places and becomes 0.13 at two, where ties
// to even would give 0.12. The negative rows show that both rules work alike on either side of
// zero.
TEST(EvaluatorArithmeticTest, DecimalsAreExactAndRoundProductsAndQuotientsTiesToEven) {
  ExpectAll({
                {"CAST(1 AS DECIMAL(19,4)) / 3", "0.3333"},
                {"CAST(2 AS DECIMAL(19,4)) / 3", "0.6667"},
                {"1 / CAST(3 AS DECIMAL(19,4))", "0.3333"},
                {"CAST(1 AS DECIMAL(19,4)) / CAST(3 AS DECIMAL(19,4))", "0.3333"},
                {"CAST(1.5 AS DECIMAL(19,4)) * 3", "4.5"},
                {"3 * CAST(1.5 AS DECIMAL(19,4))", "4.5"},
                {"CAST(0.1 AS DECIMAL(19,4)) + CAST(0.2 AS DECIMAL(19,4))", "0.3"},
                {"CAST(1 AS DECIMAL(19,4)) - 3", "-2"},
                {"5 - CAST(0.0001 AS DECIMAL(19,4))", "4.9999"},
                // 0.00005 and 0.00015: ties go to the even last digit.
                {"CAST(0.0001 AS DECIMAL(19,4)) * CAST(0.5 AS DECIMAL(19,4))", "0"},
                {"CAST(0.0003 AS DECIMAL(19,4)) * CAST(0.5 AS DECIMAL(19,4))", "0.0002"},
                {"CAST(-0.0003 AS DECIMAL(19,4)) * CAST(0.5 AS DECIMAL(19,4))", "-0.0002"},
                {"CAST(0.0001 AS DECIMAL(19,4)) / 2", "0"},
                {"CAST(0.0003 AS DECIMAL(19,4)) / 2", "0.0002"},
                {"CAST(0.0005 AS DECIMAL(19,4)) / 2", "0.0002"},
                {"CAST(1 AS DECIMAL(19,4)) / 0.5", "2"},
                // The node's scale then rounds half away from zero.
                {"CAST(CAST(1 AS DECIMAL(19,4)) / 8 AS DECIMAL(19,2))", "0.13"},
                {"CAST(CAST(-1 AS DECIMAL(19,4)) / 8 AS DECIMAL(19,2))", "-0.13"},
            },
            true);
  Evaluated scaled("CAST(1 AS DECIMAL(19,4)) / 8");
  // Sets the scale on the quotient node itself, so the second rounding is shown to come from the
  // node and not just from an outer CAST.
  scaled.tree->SetScale(2);
  EXPECT_EQ(Show(scaled.Run()), "0.13");
}

// For text, + and || give the same result. Bytes are joined in operand order and print as
// hexadecimal digits.
TEST(EvaluatorArithmeticTest, TextAndBytesConcatenate) {
  ExpectAll({{"'ab' + 'cd'", "abcd"}, {"'ab' || 'cd'", "abcd"}, {"X'0102' + X'03'", "010203"}},
            true);
}

TEST(EvaluatorComparisonTest, CollationAndPartialLengthComeFromTheNodes) {
  Evaluated sensitive("'A' = 'a'");
  EXPECT_EQ(Show(sensitive.Run()), "FALSE");
  Evaluated insensitive("'A' = 'a'");
  // Set on the left operand alone, which is enough to change the answer: a comparison takes its
  // collation from the left side.
  insensitive.tree->Left()->Collation = kCollationCaseInsensitive;
  EXPECT_EQ(Show(insensitive.Run()), "TRUE");
  Evaluated partial("'Smith' = 'Sm'");
  EXPECT_EQ(Show(partial.Run()), "FALSE");
  // Changed after the tree has already run once, so the length must be read at each evaluation.
  // With 2, just "Sm" of 'Smith' takes part and the operands become equal.
  partial.tree->PartialLength = 2;
  EXPECT_EQ(Show(partial.Run()), "TRUE");
  // The same two operands give different answers when swapped. With c_ci on the left its
  // case-insensitive collation applies and 'A' equals 'a'; with the literal on the left the
  // comparison is case-sensitive.
  ExpectAllOnRow({{"c_ci = 'a'", "TRUE"}, {"'a' = c_ci", "FALSE"}, {"c_ci > 'a'", "FALSE"}},
                 {{"c_ci", "A"}});
  Evaluated in_partial("'Smith' IN ('Sx', 'Sm')");
  // The length belongs to the IN node and applies to each item tried: "Sm" differs from "Sx" and
  // then matches the second item.
  in_partial.tree->PartialLength = 2;
  EXPECT_EQ(Show(in_partial.Run()), "TRUE");
  // In the last row the lower bound already rules out a match, yet the upper bound is still
  // evaluated and its cast raises. BETWEEN therefore does not stop early in the way AND does.
  ExpectAll({{"1 < 2", "TRUE"},
             {"2 <= 2", "TRUE"},
             {"3 >= 4", "FALSE"},
             {"3 > 2", "TRUE"},
             {"3 <> 3", "FALSE"},
             {"'abc' < 'abd'", "TRUE"},
             {"DATE '2003-01-02' > DATE '2003-01-01'", "TRUE"},
             {"'b' BETWEEN 'a' AND 'c'", "TRUE"},
             {"5 NOT BETWEEN 1 AND 4", "TRUE"},
             {"5 BETWEEN 6 AND CAST('x' AS INTEGER)", "error 1011"}},
            true);
}

// The cast that cannot succeed shows which items are reached. IN returns at the leading 5 and does
// not touch it; NOT IN goes on past the same match and raises the error.
TEST(EvaluatorPredicateTest, InStopsAtTheFirstMatchAndNotInEvaluatesEveryItem) {
  ExpectAll({{"5 IN (5, CAST('x' AS INTEGER))", "TRUE"},
             {"5 NOT IN (5, CAST('x' AS INTEGER))", "error 1011"},
             {"'b' IN ('a', 'b')", "TRUE"},
             {"'c' IN ('a', 'b')", "FALSE"}},
            true);
}

// A percent sign matches any run of characters, including none, so 'abc%%' fits 'abc'; an
// underscore stands for exactly one, so 'a_' is too short for it. After the escape character a
// percent sign is an ordinary one, which is why 'a\%c' matches 'a%c' but not 'abc'.
TEST(EvaluatorPredicateTest, LikeHasStandardSemantics) {
  ExpectAll({{"'' LIKE ''", "TRUE"},
             {"'abc' LIKE 'abc%%'", "TRUE"},
             {"'abc' LIKE 'a_c'", "TRUE"},
             {"'abc' LIKE 'a_'", "FALSE"},
             {"'abc' NOT LIKE 'a%'", "FALSE"},
             {"'a%c' LIKE 'a\\%c' ESCAPE '\\'", "TRUE"},
             {"'abc' LIKE 'a\\%c' ESCAPE '\\'", "FALSE"},
             {"'a%' LIKE 'a%' ESCAPE ''", "TRUE"},
             {"'ABC' LIKE 'a%'", "FALSE"}},
            true);
  Evaluated insensitive("'ABC' LIKE 'a%'");
  // Item 0 is the text being tested, and its collation governs the match; the pattern's is left as
  // it was.
  insensitive.tree->Item(0)->Collation = kCollationCaseInsensitive;
  EXPECT_EQ(Show(insensitive.Run()), "TRUE");
  // Both columns hold the same text, so the differing answers can come only from the collation of
  // the column.
  ExpectAllOnRow({{"c_ci LIKE 'a%'", "TRUE"}, {"c_var20 LIKE 'a%'", "FALSE"}},
                 {{"c_ci", "ABC"}, {"c_var20", "ABC"}});
}

// Month and year steps keep the day inside the target month, so January 31 plus one month is
// February 28, or 29 in a leap year. A time of day wraps at midnight in both directions. The four
// digits after the seconds are a count of milliseconds and not a decimal fraction, so one MSECOND
// before midnight prints as 23:59:59.0999.
TEST(EvaluatorDateTimeTest, DateTimeAndIntervalArithmetic) {
  // A difference in YEAR TO MONTH counts calendar months and ignores the day: from 2002-01-15 to
  // 2003-03-01 is 14 months, shown as 1-02, although the fourteenth is not complete. Year and
  // month intervals can be worked out as months: 1-06 minus 2-00 is 18 - 24 = -6, shown as -0-06.
  // Dividing an interval cuts the fraction, so 7 days / 2 is 3.
  ExpectAll({
                {"DATE '2003-01-31' + INTERVAL '1' MONTH", "2003-02-28"},
                {"DATE '2004-01-31' + INTERVAL '1' MONTH", "2004-02-29"},
                {"DATE '2003-03-31' - INTERVAL '1' MONTH", "2003-02-28"},
                {"DATE '2004-02-29' + INTERVAL '1' YEAR", "2005-02-28"},
                {"DATE '2003-01-15' + INTERVAL '1-02' YEAR TO MONTH", "2004-03-15"},
                {"CAST(DATE '2024-02-28' + INTERVAL '1' DAY AS DATE)", "2024-02-29"},
                {"CAST(DATE '2003-03-01' - INTERVAL '1' DAY AS DATE)", "2003-02-28"},
                {"TIME '23:00:00' + INTERVAL '2' HOUR", "01:00"},
                {"TIME '01:00:00' - INTERVAL '2' HOUR", "23:00"},
                {"TIME '10:30:00' - INTERVAL '45' MINUTE", "09:45"},
                {"TIMESTAMP '2003-12-31 23:59:59' + INTERVAL '1' SECOND", "2004-01-01 00:00"},
                {"TIMESTAMP '2003-01-31 10:00:00' + INTERVAL '1' MONTH", "2003-02-28 10:00"},
                {"TIMESTAMP '2003-03-01 00:00:00' - INTERVAL '1' MSECOND",
                 "2003-02-28 23:59:59.0999"},
                {"DATE '2003-03-01' - DATE '2003-02-01'", "28"},
                {"(DATE '2003-03-01' - DATE '2002-01-15') YEAR TO MONTH", "1-02"},
                {"(DATE '2003-03-01' - DATE '2003-02-01') DAY", "28"},
                {"(TIMESTAMP '2003-03-01 12:00:00' - DATE '2003-02-01') DAY", "28"},
                {"(TIMESTAMP '2003-03-02 06:00:00' - TIMESTAMP '2003-03-01 00:00:00') DAY TO HOUR",
                 "1 6"},
                {"(TIMESTAMP '2004-03-02 06:00:00' - TIMESTAMP '2003-01-01 00:00:00') YEAR TO MONTH",
                 "1-02"},
                {"(TIME '10:00:00' - TIME '08:30:00') HOUR TO MINUTE", "1:30"},
                {"INTERVAL '1-06' YEAR TO MONTH + INTERVAL '0-07' YEAR TO MONTH", "2-01"},
                {"INTERVAL '2' MONTH + 3", "5"},
                {"INTERVAL '1-06' YEAR TO MONTH - INTERVAL '2-00' YEAR TO MONTH", "-0-06"},
                {"INTERVAL '18' MONTH * 2", "36"},
                {"3 * INTERVAL '18' MONTH", "54"},
                {"INTERVAL '18' MONTH / 2", "9"},
                {"INTERVAL '3' DAY * 2", "6"},
                {"INTERVAL '7' DAY / 2", "3"},
                {"INTERVAL '10' DAY MOD INTERVAL '3' DAY", "1"},
                {"INTERVAL '14' MONTH MOD INTERVAL '5' MONTH", "4"},
                {"-INTERVAL '5' DAY", "-5"},
                {"-INTERVAL '1-06' YEAR TO MONTH", "-1-06"},
                {"ABS(-INTERVAL '5' DAY)", "5"},
            },
            true);
  // Multi-field intervals are not scaled by validated operators.
  ExpectRefusedThenByHand({{"INTERVAL '1-06' YEAR TO MONTH * 2", "3-00"},
                           {"INTERVAL '1-06' YEAR TO MONTH / 2", "0-09"}});
}

// Operand orders validation admits beside the ones the arithmetic is written for, and the
// result types it gives them.
TEST(EvaluatorDateTimeTest, ValidatedOperandOrdersAndResultTypes) {
  // The result type follows the finest field in play: a DATE plus days stays a DATE, while a DATE
  // plus hours becomes a timestamp, so 2003-01-01 plus 5 hours prints a time as well. Compared
  // with a timestamp, a DATE counts as its midnight, hence equal to 00:00:00 and less than
  // 10:00:00 of the same day. The last two rows are turned down by validation, so their expected
  // answer is the refusal text.
  ExpectAll({
      {"3 + INTERVAL '2' MONTH", "5"},
      {"2 * INTERVAL '3' DAY", "6"},
      {"INTERVAL '1' MONTH + DATE '2003-01-31'", "2003-02-28"},
      {"INTERVAL '2' HOUR + TIME '23:00:00'", "01:00"},
      {"INTERVAL '1' DAY + TIMESTAMP '2003-12-31 12:00:00'", "2004-01-01 12:00"},
      {"INTERVAL '5' HOUR + DATE '2003-01-01'", "2003-01-01 05:00"},
      {"DATE '2024-02-28' + INTERVAL '1' DAY", "2024-02-29"},
      {"DATE '2003-01-01' + INTERVAL '5' HOUR", "2003-01-01 05:00"},
      {"TIMESTAMP '2003-03-01 12:00:00' - DATE '2003-02-01'", "28 12:00:00.0000"},
      {"TIME '10:00:00' - TIME '08:30:00'", "1:30:00.0000"},
      {"INTERVAL '1' YEAR + INTERVAL '2' MONTH", "1-02"},
      {"DATE '2003-01-01' < TIMESTAMP '2003-01-01 10:00:00'", "TRUE"},
      {"DATE '2003-01-01' <= TIMESTAMP '2003-01-01 00:00:00'", "TRUE"},
      {"DATE '2003-01-02' > TIMESTAMP '2003-01-01 23:59:59'", "TRUE"},
      {"TIMESTAMP '2003-01-01 10:00:00' > DATE '2003-01-01'", "TRUE"},
      {"TIMESTAMP '2003-01-01 00:00:00' = DATE '2003-01-01'", "TRUE"},
      {"TIMESTAMP '2003-01-01 10:00:00' = DATE '2003-01-01'", "FALSE"},
      {"INTERVAL '3' DAY * INTERVAL '2' DAY",
       "invalid: Expected SmallInt, Integer, or BigInt expression but instead found 2"},
      {"INTERVAL '7' MONTH / INTERVAL '2' MONTH",
       "invalid: Expected SmallInt, Integer, or BigInt expression but instead found 2"},
  });
}

// Results must stay between the years 0001 and 9999, and a step over either end raises instead of
// wrapping or clamping. Dividing an interval by zero raises too, unlike the NULL that a number
// divided by zero gives.
TEST(EvaluatorDateTimeTest, RangeErrorsOfDatesAndIntervals) {
  ExpectAll({{"DATE '9999-12-31' + INTERVAL '1' DAY", "error 1011"},
             {"DATE '9999-12-15' + INTERVAL '1' MONTH", "error 1011"},
             {"DATE '0001-01-01' - INTERVAL '1' MONTH", "error 1011"},
             {"INTERVAL '18' MONTH / 0", "error 1011"},
             {"INTERVAL '7' DAY / 0", "error 1011"}},
            true);
  // Typed by hand because validation refuses to scale an interval of more than one field; the zero
  // divisor must raise there as well.
  ExpectRefusedThenByHand({{"INTERVAL '1-06' YEAR TO MONTH / 0", "error 1011"}});
}

// Weeks follow the ISO rule, so 2005-01-01, a Saturday, still belongs to week 53 of the year
// before. Days of the week run from Monday as 1 to Sunday as 7. MSECOND reads the digits after the
// point as a count, so .0250 is 250. A field taken from an interval is not carried over into a
// larger one: 90 minutes stay 90 and do not become 30.
TEST(EvaluatorDateTimeTest, Extract) {
  ExpectAll({{"EXTRACT(YEAR FROM DATE '2003-11-05')", "2003"},
             {"EXTRACT(MONTH FROM DATE '2003-11-05')", "11"},
             {"EXTRACT(DAY FROM DATE '2003-11-05')", "5"},
             {"EXTRACT(DAYOFWEEK FROM DATE '2003-11-09')", "7"},
             {"EXTRACT(DAYOFWEEK FROM DATE '2003-11-10')", "1"},
             {"EXTRACT(DAYOFYEAR FROM DATE '2003-12-31')", "365"},
             {"EXTRACT(WEEK FROM DATE '2005-01-01')", "53"},
             {"EXTRACT(WEEK FROM DATE '2003-11-05')", "45"},
             {"EXTRACT(HOUR FROM TIME '13:05:07')", "13"},
             {"EXTRACT(MINUTE FROM TIMESTAMP '2003-11-05 13:05:07')", "5"},
             {"EXTRACT(SECOND FROM TIME '13:05:07')", "7"},
             {"EXTRACT(MSECOND FROM TIME '13:05:07.0250')", "250"},
             {"EXTRACT(YEAR FROM TIMESTAMP '2003-11-05 13:05:07')", "2003"},
             {"EXTRACT(MONTH FROM INTERVAL '1-02' YEAR TO MONTH)", "2"},
             {"EXTRACT(YEAR FROM INTERVAL '1-02' YEAR TO MONTH)", "1"},
             {"EXTRACT(DAY FROM INTERVAL '3 04' DAY TO HOUR)", "3"},
             {"EXTRACT(HOUR FROM INTERVAL '3 04' DAY TO HOUR)", "4"},
             {"EXTRACT(MINUTE FROM INTERVAL '90' MINUTE)", "90"},
             {"EXTRACT(MONTH FROM CAST(NULL AS DATE))", "NULL"}},
            true);
}

// Builds the tree by hand and calls the evaluator directly, so the value stored on the row node
// itself can be inspected. The flag is given when the evaluator is constructed, hence a new tree
// and evaluator for each setting.
TEST(EvaluatorRowValueTest, NullExactlyWhenAnItemIsNullUnderStandardNull) {
  for (bool flag : {true, false}) {
    test::OwnedTree row(test::Row({test::Constant("1"), test::Constant("NULL", 0)}));
    TKVNExprEvaluator evaluator(flag);
    evaluator.Evaluate(*row.root);
    // The second item is null in both rounds, so the flag alone decides whether that makes the row
    // null.
    EXPECT_EQ(row->Value->IsNull(), flag);
    // A null row must not spread to its members: the first item keeps its own value.
    EXPECT_FALSE(row->Item(0)->Value->IsNull());
  }
}

// What a tree asks of more than the base (a session, a catalog, a query) decides whether the
// base alone, as an evaluator away from any session, gives it its value.
TEST(EvaluatorReachTest, TreesThatAskASessionOrAQueryNeedMoreThanTheBase) {
  // The trees are only inspected and never run, so the cases that name a user or a database can be
  // checked without a session.
  struct Case {
    const char* sql;
    bool needs_more;
  };
  // CURRENT_DATE counts as within reach of the base, while CURRENT_USER does not. CURRENT_COMPUTER
  // sits inside a function call inside a sum, so the answer must come from the whole tree and not
  // just from its root. An aggregate and a subquery both need a query around them.
  for (const Case& c : {Case{"c_int + 1", false}, Case{"UPPER(c_var20) || '!'", false},
                        Case{"CASE WHEN c_int > 2 THEN CURRENT_DATE END", false},
                        Case{"CURRENT_USER", true}, Case{"CURRENT_DATABASE", true},
                        Case{"c_int + CHAR_LENGTH(CURRENT_COMPUTER)", true},
                        Case{"COUNT(*)", true}, Case{"c_int IN (SELECT c_int FROM T)", true}}) {
    SCOPED_TRACE(c.sql);
    Evaluated e(c.sql);
    // A refused text would leave no sound tree to ask about, so this check is fatal and comes
    // first.
    ASSERT_EQ("", e.refusal);
    EXPECT_EQ(c.needs_more, TKVNExprEvaluator::NeedsMoreThanTheBase(*e.expression.Tree));
  }
}

}  // namespace
}  // namespace kvn
