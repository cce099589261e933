// The rule of every function code on parsed calls: result attributes, argument classes and
// their messages, the types "?" arguments receive, EXTRACT parts, the single-character
// arguments, COALESCE's argument count and user-defined calls, recursive ones included.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/sql/validator_nodes.h"
#include "type_fixture.h"

namespace kvn {
namespace {

using test::ExpectMessages;
using test::ExpectResults;
using test::TypeRun;

// Each row gives an expression and its expected DataType, SubType, Length and Scale. Lengths are
// worked out where possible: CONCAT of 10 and 20 gives 30, REPEAT of a 5-character value 4 times
// gives 20, and LEFT with the constant 3 gives 3. When the count is a column, as in RIGHT(c_var20,
// c_int), the length of the source, 20, is the limit.
TEST(FunctionRules, Results) {
  // Some rows come in pairs that differ in one argument. Concatenating two Char columns keeps
  // sub-type 130, while Char with VarChar gives 0. SUM turns c_small into type 6 but c_int into
  // type 7, and RAND has type 8 without an argument and type 5 with one.
  ExpectResults({
      {"ABS(c_hour)", 14, 64, 0, 0},
      {"ABS(c_dec)", 9, 0, 0, 2},
      {"SQRT(c_int)", 8, 0, 0, 0},
      {"POWER(c_int, 2)", 8, 0, 0, 0},
      {"ATAN2(c_float, c_small)", 8, 0, 0, 0},
      {"AVG(c_stamp)", 12, 0, 0, 0},
      {"CEIL(c_float)", 7, 0, 0, 0},  // 64-bit, as the evaluator computes it
      {"FLOOR(c_dec)", 7, 0, 0, 0},
      {"SIGN(c_float)", 6, 0, 0, 0},
      {"CONCAT(c_char10, c_var20)", 1, 0, 30, 0},
      {"CONCAT(c_char10, c_char5)", 1, 130, 15, 0},
      {"COUNT(*)", 6, 0, 0, 0},
      {"COUNT(DISTINCT c_date)", 6, 0, 0, 0},
      {"EXTRACT(YEAR FROM c_date)", 6, 0, 0, 0},
      {"LEFT(c_char10, 3)", 1, 0, 3, 0},
      {"RIGHT(c_var20, c_int)", 1, 0, 20, 0},
      {"LENGTH(c_clob)", 6, 0, 0, 0},
      {"LIST(c_var20, ';')", 3, 150, 0, 0},
      {"LOWER(c_char10)", 1, 130, 10, 0},
      {"UPPER(c_guid)", 1, 140, 38, 0},
      {"MAX(c_date)", 10, 0, 0, 0},
      {"MIN(c_hoursec)", 14, 112, 0, 0},
      {"POSITION('a' IN c_var20)", 6, 0, 0, 0},
      {"OCCURS('a', c_clob)", 6, 0, 0, 0},
      {"PI()", 8, 0, 0, 0},
      {"QUOTEDSTR(c_char10)", 1, 0, 10, 0},
      {"QUOTEDSTR(c_var20, '\"')", 1, 0, 20, 0},
      {"RAND()", 8, 0, 0, 0},
      {"RAND(c_small)", 5, 0, 0, 0},
      {"REPEAT(c_char5, 4)", 1, 0, 20, 0},
      {"REPLACE(c_var20, 'a', c_char10)", 1, 0, 10, 0},
      {"ROUND(c_dec, 1)", 9, 0, 0, 2},
      {"TRUNC(c_float)", 8, 0, 0, 0},
      {"SUM(c_small)", 6, 0, 0, 0},
      {"SUM(c_int)", 7, 0, 0, 0},
      {"SUM(c_dec)", 9, 0, 0, 2},
      {"RUNSUM(c_day)", 14, 128, 0, 0},
      {"STDDEV(c_int)", 8, 0, 0, 0},
      {"SUBSTRING(c_char10 FROM 2 FOR 5)", 1, 0, 5, 0},
      {"SUBSTRING(c_char10 FROM 2)", 1, 0, 10, 0},
      {"TRIM(LEADING 'x' FROM c_char10)", 1, 0, 10, 0},
      {"RTRIM(c_char5)", 1, 0, 5, 0},
      {"IF(c_bool, c_int, c_big)", 7, 0, 0, 0},
      {"IFNULL(c_int, 1, c_float)", 8, 0, 0, 0},
      {"NULLIF(c_int, c_small)", 6, 0, 0, 0},
      {"CASE c_int WHEN 1 THEN c_small ELSE c_dec END", 9, 0, 0, 2},
      {"CURRENT_DATE", 10, 0, 0, 0},
      {"EXISTS(SELECT c_int FROM T)", 4, 0, 0, 0},
      {"Twice(c_small)", 6, 0, 0, 0},
  });
}

// The messages are compared in full, so the order of the type names and the "or" before the last
// one count too. A change to a type name or to the accepted types of a rule shows up in several
// rows at once.
TEST(FunctionRules, ArgumentMessages) {
  // Similar functions accept different types: AVG takes dates, times and intervals, SUM takes
  // intervals but no dates, and STDDEV takes numbers only. LOWER picks its wording by the
  // argument, asking for a CLOB when given c_blob and for a character type when given c_int. In
  // the CASE row with ELSE c_date, the list follows from the type of the earlier THEN 1, not from
  // CASE itself.
  ExpectMessages({
      {"SQRT(c_var20)",
       "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found "
       "c_var20"},
      {"LOWER(c_int)", "Expected Char, GUID, or VarChar expression but instead found c_int"},
      {"LOWER(c_blob)", "Expected CLOB expression but instead found c_blob"},
      {"LENGTH(c_int)",
       "Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found c_int"},
      {"LEFT(c_var20, c_float)",
       "Expected SmallInt, Integer, or BigInt expression but instead found c_float"},
      {"MAX(c_clob)",
       "Expected Char, GUID, VarChar, Byte, GUID, VarByte, Boolean, SmallInt, Integer, BigInt, "
       "Float, Decimal, Date, Time, Timestamp, Interval Month, Interval Year, Interval Year To "
       "Month, Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To "
       "Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour "
       "To Second, Interval Hour To MSecond, Interval Minute, Interval Minute To Second, "
       "Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or Interval "
       "MSecond expression but instead found c_clob"},
      {"AVG(c_var20)",
       "Expected SmallInt, Integer, BigInt, Float, Decimal, Date, Time, Timestamp, Interval "
       "Month, Interval Year, Interval Year To Month, Interval Day, Interval Day To Hour, "
       "Interval Day To Minute, Interval Day To Second, Interval Day To MSecond, Interval Hour, "
       "Interval Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, Interval "
       "Minute, Interval Minute To Second, Interval Minute To MSecond, Interval Second, "
       "Interval Second To MSecond, or Interval MSecond expression but instead found c_var20"},
      {"SUM(c_date)",
       "Expected SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval Year, "
       "Interval Year To Month, Interval Day, Interval Day To Hour, Interval Day To Minute, "
       "Interval Day To Second, Interval Day To MSecond, Interval Hour, Interval Hour To "
       "Minute, Interval Hour To Second, Interval Hour To MSecond, Interval Minute, Interval "
       "Minute To Second, Interval Minute To MSecond, Interval Second, Interval Second To "
       "MSecond, or Interval MSecond expression but instead found c_date"},
      {"STDDEV(c_hour)",
       "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found "
       "c_hour"},
      {"IF(c_date, 1, 2)",
       "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found c_date"},
      {"CASE WHEN c_date THEN 1 END",
       "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found c_date"},
      {"CASE WHEN c_int THEN 1 END", ""},
      {"CASE WHEN c_bool THEN 1 ELSE c_date END",
       "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval "
       "Year, Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond "
       "expression but instead found c_date"},
      {"ROUND(c_float, 1.5)",
       "Expected SmallInt, Integer, or BigInt expression but instead found 1.5"},
      {"LOWER((c_var20, c_var20))",
       "Invalid expression (c_var20, c_var20) found, row values not allowed"},
      {"NULLIF(c_int, (1, 2))",
       "Expected expression but instead found (1, 2)"},
      {"COALESCE(c_undefined)",
       "Invalid expression (c_undefined) found, the COALESCE function must contain "
       "more than one argument"},
      {"EXISTS(1)", "Expected query expression but instead found 1"},
      {"CARDINALITY(c_int)",
       "Expected array variable name expression but instead found c_int"},
      {"INTRANSACTION(c_int)",
       "Expected Char, GUID, or VarChar expression but instead found c_int"},
  });
}

TEST(FunctionRules, FunctionsWithoutRuleKeepTheParsersType) {
  // No rule computes this result, so type 1 and sub-type 140 must be what the parser put on the
  // node, untouched by validation.
  TypeRun run("CURRENT_GUID");
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.Root()->DataType, 1);
  EXPECT_EQ(run.Root()->SubType, 140);
  TKVNExprValidater validator(true);
  // A null rule is a valid answer for these codes, so whoever calls FunctionRule has to check for
  // it. A code that gains a rule must be taken off this list.
  for (std::uint8_t code : {37, 38, 39, 40, 41, 42, 43, 44, 47, 48, 78})
    EXPECT_EQ(validator.FunctionRule(code), nullptr) << int{code};
  // Two codes that do have a rule, as proof that the lookup does not simply return null for
  // everything.
  EXPECT_NE(validator.FunctionRule(17), nullptr);
  EXPECT_NE(validator.FunctionRule(107), nullptr);
}

// A part can be extracted only from a type that contains it. HOUR works on an interval of Day To
// Minute, which spans the hours, but not on one that holds days alone. In the same way MONTH is
// refused for an interval of years.
TEST(FunctionRules, ExtractPartsNeedTheirField) {
  // WEEK and DAYOFWEEK accept no interval at all, only Date and Timestamp, which is why their
  // messages are so much shorter than the others.
  ExpectMessages({
      {"EXTRACT(HOUR FROM c_daymin)", ""},
      {"EXTRACT(HOUR FROM c_day)",
       "Expected Time, Timestamp, Interval Day To Hour, Interval Day To Minute, Interval Day To "
       "Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour "
       "To Second, or Interval Hour To MSecond expression but instead found c_day"},
      {"EXTRACT(WEEK FROM 12)", "Expected Date or Timestamp expression but instead found 12"},
      {"EXTRACT(DAYOFWEEK FROM c_day)",
       "Expected Date or Timestamp expression but instead found c_day"},
      {"EXTRACT(YEAR FROM c_ytm)", ""},
      {"EXTRACT(MONTH FROM c_year)",
       "Expected Date, Timestamp, Interval Month, or Interval Year To Month expression but "
       "instead found c_year"},
      {"EXTRACT(DAY FROM c_stamp)", ""},
      {"EXTRACT(MINUTE FROM c_hoursec)", ""},
      {"EXTRACT(SECOND FROM c_minute)",
       "Expected Time, Timestamp, Interval Day To Second, Interval Day To MSecond, Interval "
       "Hour To Second, Interval Hour To MSecond, Interval Minute To Second, Interval Minute "
       "To MSecond, Interval Second, or Interval Second To MSecond expression but instead "
       "found c_minute"},
      {"EXTRACT(MSECOND FROM c_time)", ""},
  });
}

// The argument has to be a constant, of a character type and exactly one character long, and each
// condition has its own message. c_var20 has the right type but is no constant, 1 is a constant of
// the wrong type, and 'ab' fails on its length alone. The message shows the text of a constant
// without its quotes.
TEST(FunctionRules, SingleCharacterArguments) {
  ExpectMessages({
      {"TRIM(BOTH '' FROM c_var20)", "Invalid expression  found, only a single character allowed"},
      {"TRIM(BOTH 'ab' FROM c_var20)",
       "Invalid expression ab found, only a single character allowed"},
      {"TRIM(TRAILING c_var20 FROM c_var20)",
       "Expected constant value expression but instead found c_var20"},
      {"TRIM(BOTH 1 FROM c_var20)", "Expected Char, GUID, or VarChar expression but instead found 1"},
      {"QUOTEDSTR(c_var20, 'ab')",
       "Invalid expression ab found, only a single character allowed"},
      {"QUOTEDSTR(c_var20, c_char5)",
       "Expected constant value expression but instead found c_char5"},
      {"ALLTRIM(c_var20)", ""},
  });
}

// A "?" has no type of its own and takes the one its position in the call asks for. Where a rule
// accepts several types, one of them is chosen: SQRT takes any number, and its parameter becomes
// type 8.
TEST(FunctionRules, DynamicParametersGetTheFunctionsTypes) {
  // The parameters are numbered from left to right across the whole text: 0 belongs to SQRT, 1 and
  // 2 to LEFT, 3 to EXTRACT, 4 to TRIM and 5 to IF.
  TypeRun run(
      "SELECT c_int FROM T WHERE SQRT(?) > 1 AND LEFT(?, ?) = 'a' AND "
      "EXTRACT(YEAR FROM ?) = 2000 AND TRIM(BOTH ? FROM c_var20) = 'b' AND IF(?, 1, 0) = 1");
  ASSERT_EQ(run.error, "");
  const struct {
    std::int32_t type;
    // The expected length is 0 in each row, also for the two character parameters, since the
    // functions say nothing about how long the value may be.
    std::int32_t length;
  } expected[] = {{8, 0}, {1, 0}, {6, 0}, {12, 0}, {1, 0}, {4, 0}};
  for (std::int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(run.Declaration(i)->DataType, expected[i].type) << i;
    EXPECT_EQ(run.Declaration(i)->Length, expected[i].length) << i;
  }
  // For a user-defined function the type comes from the declared parameter and not from a built-in
  // rule.
  TypeRun user("SELECT c_int FROM T WHERE Twice(?) = 2");
  ASSERT_EQ(user.error, "");
  EXPECT_EQ(user.Declaration(0)->DataType, 6);
}

TEST(FunctionRules, UserFunctions) {
  TypeRun call("Twice(c_small)");
  ASSERT_EQ(call.error, "");
  // One call opens the function once and asks for one parameter declaration, matching its one
  // argument. The recursive test below expects both counters to stay at 0.
  EXPECT_EQ(call.expression.opened, 1);
  EXPECT_EQ(call.expression.parameters_handed_out, 1);

  EXPECT_EQ(TypeRun("Twice(c_date)").error,
            "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval "
            "Year, Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval "
            "MSecond expression but instead found c_date");
  // A call without arguments is refused when the function has a parameter, and so is one with too
  // many. The message repeats the whole call as written.
  EXPECT_EQ(TypeRun("Twice()").error,
            "Invalid expression Twice() found, invalid number of parameters specified");
  EXPECT_EQ(TypeRun("Twice(1, 2)").error,
            "Invalid expression Twice(1, 2) found, invalid number of parameters specified");
  // Fewer arguments than parameters are accepted.
  TypeRun greet("Greet('a')");
  EXPECT_EQ(greet.error, "");
  EXPECT_EQ(greet.Root()->DataType, 1);
  // The second parameter is an Integer, so 'b' is refused by its type and not by the number of
  // arguments. The list of types is the same as for Twice(c_date).
  EXPECT_EQ(TypeRun("Greet('a', 'b')").error,
            "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval "
            "Year, Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval "
            "MSecond expression but instead found b");

  // Each "?" gets the type of the parameter at the same position, here character first and then
  // Integer.
  TypeRun parameter("SELECT c_int FROM T WHERE Greet(?, ?) = 'x'");
  ASSERT_EQ(parameter.error, "");
  EXPECT_EQ(parameter.Declaration(0)->DataType, 1);
  EXPECT_EQ(parameter.Declaration(1)->DataType, 6);
}

// A function Fact (n Integer) RETURNS BigInt whose body calls itself.
struct RecursiveRoutine {
  // Builds by hand the shape of a parsed routine: item 0 holds the parameters, item 1 is empty,
  // item 2 holds the result and item 3 is the call. AddItem sets the Parent links, so the
  // enclosing routine can be found by walking up from the call.
  RecursiveRoutine() {
    routine->Kind = kKindFunction;
    routine->Name = "Fact";
    auto* parameters = new TKVNExprToken();
    parameters->Kind = kKindContainer;
    auto* n = new TKVNExprToken();
    n->Kind = kKindParameterDeclaration;
    n->Code = kParamIn;
    n->Name = "n";
    n->DataType = kTypeInteger;
    parameters->AddItem(n);
    routine->AddItem(parameters);
    // The null keeps position 1 occupied, so that the result container added next ends up at index
    // 2.
    routine->AddItem(nullptr);
    auto* holder = new TKVNExprToken();
    holder->Kind = kKindContainer;
    auto* result = new TKVNExprToken();
    result->Kind = kKindParameterDeclaration;
    result->Code = kParamResult;
    // The result type sits on a child node of its own, unlike the type of parameter n, which is
    // stored on the declaration itself.
    auto* type = new TKVNExprToken();
    type->Kind = kKindDataType;
    type->DataType = kTypeBigInt;
    result->AddItem(type);
    holder->AddItem(result);
    routine->AddItem(holder);
    call->Kind = kKindFunctionCall;
    call->Code = kFuncUserDefined;
    // The case differs from the "Fact" of the declaration on purpose for the test: the call must
    // be recognized as recursive all the same.
    call->Name = "FACT";
    routine->AddItem(call);
  }
  // The call and its arguments hang below routine, so freeing that one tree covers them; call must
  // not be freed separately.
  ~RecursiveRoutine() { FreeTree(routine); }
  // Appends a typed constant to the call. The call is already linked into the routine, so this can
  // be done after construction and before Validate.
  void AddArgument(std::int32_t type, const char* text) {
    auto* argument = new TKVNExprToken();
    argument->Kind = kKindConstant;
    argument->DataType = type;
    argument->Text = text;
    call->AddItem(argument);
  }
  // Validates the call alone, not the routine around it, and returns the text of the error, or an
  // empty string when none was thrown. Exceptions of other types pass through to the test.
  std::string Validate(TKVNExprValidater& validator) {
    try {
      validator.ValidateNode(call);
    } catch (const EKVNException& e) {
      return test::Unwrapped(e.ErrorMsg());
    }
    return "";
  }

  // Both nodes are created by these initializers before the constructor body runs, which is why
  // the body can fill them in at once.
  TKVNExprToken* routine = new TKVNExprToken();
  TKVNExprToken* call = new TKVNExprToken();
};

TEST(FunctionRules, RecursiveCallsUseTheRoutinesOwnDeclarations) {
  // Only the validator and the counters of this run are used; its expression c_int plays no part.
  // The same validator serves all the calls below, so it must still work after one of them has
  // failed.
  TypeRun host("c_int");
  RecursiveRoutine fact;
  fact.AddArgument(kTypeSmallInt, "3");
  EXPECT_EQ(fact.Validate(host.validator), "");
  // The SmallInt 3 is accepted for the Integer parameter, and the result type is the BigInt
  // declared by the routine, not the type of the argument.
  EXPECT_EQ(fact.call->DataType, kTypeBigInt);
  EXPECT_EQ(fact.call->Ordinal, 0);
  // The catalog was not asked: the routine being validated is not stored yet.
  EXPECT_EQ(host.expression.opened, 0);
  EXPECT_EQ(host.expression.parameters_handed_out, 0);

  RecursiveRoutine too_many;
  too_many.AddArgument(kTypeSmallInt, "3");
  too_many.AddArgument(kTypeSmallInt, "4");
  // The message shows the name as written in the call, FACT, and not the declared spelling Fact.
  EXPECT_EQ(too_many.Validate(host.validator),
            "Invalid expression FACT(3, 4) found, invalid number of parameters specified");

  RecursiveRoutine wrong;
  wrong.AddArgument(kTypeDate, "2000-01-01");
  // Only the end of the message is checked, so this row does not depend on the list of accepted
  // types.
  EXPECT_NE(wrong.Validate(host.validator).find("but instead found 2000-01-01"),
            std::string::npos);

  RecursiveRoutine none;
  // A recursive call without arguments is refused with the same message as Twice() above.
  EXPECT_EQ(none.Validate(host.validator),
            "Invalid expression FACT() found, invalid number of parameters specified");
}

// A function used as a condition on its own is rewritten into a comparison, so IF(...) becomes
// IF(...) = TRUE. Code that walks a validated filter therefore finds a binary node where the text
// had only a call.
TEST(FunctionRules, FilterRewriteOfBooleanFunctions) {
  TypeRun run("SELECT c_int FROM T WHERE IF(c_bool, c_bool, c_bool) AND COALESCE(c_bool, TRUE)");
  ASSERT_EQ(run.error, "");
  const TKVNExprToken* conjunction = run.Where();
  // The rewrite applies to each side of the AND separately. The original call becomes the left
  // operand and a new TRUE the right one.
  for (const TKVNExprToken* side : {conjunction->Left(), conjunction->Right()}) {
    EXPECT_EQ(side->Kind, kKindBinary);
    EXPECT_EQ(side->Code, kOpEqual);
    EXPECT_EQ(side->Left()->Kind, kKindFunctionCall);
    EXPECT_EQ(side->Right()->Text, "TRUE");
  }
}

}  // namespace
}  // namespace kvn
