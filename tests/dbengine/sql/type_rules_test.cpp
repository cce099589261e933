// The pure type tables: which operand pairs an operator accepts and what it yields, the
// assignment, CAST and EXTRACT sets, branch widening and literal texts.
#include "dbengine/sql/type_rules.h"

#include <gtest/gtest.h>

#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {
namespace {

// A data type and its sub type as the rule tables see them. sub defaults to 0, so kBool{4} needs
// one number, and the {} in refused rows is simply 0/0.
struct Typed {
  std::int32_t type;
  // For intervals this is a mask of fields: kDay 128, kHour 64 and kMinute 32 add up to
  // kDayToMinute 224, and kYear 4 with kMonth 2 gives kYearToMonth 6. For text and bytes it
  // separates fixed (130) from varying (0).
  std::int32_t sub = 0;
};

// Short names for the table rows.
constexpr Typed kVarChar{1, 0}, kFixedChar{1, 130}, kGuidChar{1, 140}, kVarByte{2, 0},
    kFixedByte{2, 130}, kBlob{3, 0}, kClob{3, 150}, kBool{4}, kSmall{5}, kInt{6}, kBig{7},
    kFloat{8}, kDec{9}, kDate{10}, kTime{11}, kStamp{12}, kMonth{13, 2}, kYear{13, 4},
    kYearToMonth{13, 6}, kDay{14, 128}, kHour{14, 64}, kMinute{14, 32}, kDayToMinute{14, 224},
    kHourToSecond{14, 112}, kNone{0, 0};

// Sets only the two type attributes. Length, scale and collation stay as the token had them, so
// tests that depend on those fill them in by hand.
void Apply(TKVNExprToken& node, Typed typed) {
  node.DataType = typed.type;
  node.SubType = typed.sub;
}

// One row of the operator table. Left and right are not interchangeable: a Timestamp equals a
// Date, but a Date on the left refuses a Timestamp on the right.
struct BinaryCase {
  std::uint8_t code;
  Typed left;
  Typed right;
  bool accepted;
  Typed result;  // when accepted
};

// Whether the operator's checks pass, and the node's result attributes.
bool RunBinary(std::uint8_t code, Typed left_type, Typed right_type, TKVNExprToken& node) {
  // New operands for each call, so no length, scale or collation carries over from one row to the
  // next.
  TKVNExprToken left, right;
  Apply(left, left_type);
  Apply(right, right_type);
  node.Kind = kKindBinary;
  // Must be set before the sets are asked for, since node is what tells BinaryLeftSet and
  // BinaryRightSet which operator is meant.
  node.Code = code;
  // The left operand is judged from the node alone. A refusal here returns before the right set is
  // built, so the right rules are consulted only for a left type the operator takes.
  if (!BinaryLeftSet(node).Contains(left.DataType, left.SubType)) return false;
  // What may stand on the right depends on the left operand: "-" takes a Day after a Date but not
  // after a Time.
  if (!BinaryRightSet(node, left, right).Contains(right.DataType, right.SubType)) return false;
  // Reached only for an accepted pair. After a refusal the node carries no result, so callers must
  // look at the return value before its type.
  SetBinaryResult(node, left, right);
  return true;
}

// Sums of two intervals cover the whole span, not just the two masks: Day 128 with Minute 32 gives
// 224, which includes Hour 64, and not 160. Differences use the same masks: two timestamps give
// 248 = 128+64+32+16+8, two times 120 = 64+32+16+8. Among numbers, Smallint plus Smallint already
// yields Integer, and Integer divided by Integer yields Float. A new rule should get a row for
// each operand order, because the two can differ.
const BinaryCase kBinaryCases[] = {
    // "+": text, bytes and LOB concatenation.
    {kOpAdd, kVarChar, kFixedChar, true, kVarChar},
    {kOpAdd, kFixedChar, kFixedChar, true, kFixedChar},
    {kOpAdd, kGuidChar, kGuidChar, true, kGuidChar},
    {kOpAdd, kVarChar, kClob, true, kClob},
    {kOpAdd, kVarChar, kBlob, false, {}},
    {kOpAdd, kVarChar, kVarByte, false, {}},
    {kOpAdd, kFixedByte, kFixedByte, true, kFixedByte},
    {kOpAdd, kVarByte, kBlob, true, kBlob},
    {kOpAdd, kClob, kVarChar, true, kClob},
    {kOpAdd, kBlob, kVarByte, true, kBlob},
    {kOpAdd, kBlob, kClob, false, {}},
    // "+": numbers.
    {kOpAdd, kInt, kInt, true, kInt},
    {kOpAdd, kSmall, kSmall, true, kInt},
    {kOpAdd, kSmall, kBig, true, kBig},
    {kOpAdd, kBig, kInt, true, kBig},
    {kOpAdd, kInt, kFloat, true, kFloat},
    {kOpAdd, kDec, kInt, true, kDec},
    {kOpAdd, kDec, kFloat, true, kFloat},
    {kOpAdd, kFloat, kDec, true, kFloat},
    {kOpAdd, kFloat, kDay, false, {}},
    {kOpAdd, kInt, kVarChar, false, {}},
    {kOpAdd, kBool, kInt, false, {}},
    {kOpAdd, kNone, kInt, false, {}},
    // "+": date, time and intervals.
    {kOpAdd, kDate, kDay, true, kDate},
    {kOpAdd, kDate, kHour, true, kStamp},
    {kOpAdd, kDate, kMonth, true, kDate},
    {kOpAdd, kDate, kInt, false, {}},
    {kOpAdd, kTime, kHour, true, kTime},
    {kOpAdd, kTime, kDay, false, {}},
    {kOpAdd, kStamp, kDayToMinute, true, kStamp},
    {kOpAdd, kStamp, kYearToMonth, true, kStamp},
    {kOpAdd, kMonth, kInt, true, kMonth},
    {kOpAdd, kMonth, kDate, true, kDate},
    {kOpAdd, kYear, kStamp, true, kStamp},
    {kOpAdd, kYearToMonth, kInt, false, {}},
    {kOpAdd, kYearToMonth, kTime, true, kStamp},
    {kOpAdd, kDay, kDate, true, kDate},
    {kOpAdd, kHour, kDate, true, kStamp},
    {kOpAdd, kHour, kTime, true, kTime},
    {kOpAdd, kDayToMinute, kInt, false, {}},
    // An interval with days has no sum with a time, either way round.
    {kOpAdd, kDayToMinute, kTime, false, {}},
    {kOpAdd, kDay, kTime, false, {}},
    {kOpAdd, kTime, kDay, false, {}},
    // An interval times or divided by an interval has no result and is refused; MOD of two
    // intervals of a kind is the remainder of their counts.
    {kOpMultiply, kHour, kHour, false, {}},
    {kOpDivide, kMonth, kMonth, false, {}},
    {kOpMod, kDay, kDay, true, kDay},
    {kOpMod, kMonth, kMonth, true, kMonth},
    {kOpAdd, kHour, kInt, true, kHour},
    // An integer plus an interval is that interval; two intervals cover both qualifiers.
    {kOpAdd, kInt, kHour, true, kHour},
    {kOpAdd, kInt, kDayToMinute, false, {}},
    {kOpAdd, kDay, kMinute, true, kDayToMinute},
    {kOpAdd, kMonth, kYear, true, kYearToMonth},
    // "-".
    {kOpSubtract, kDate, kDate, true, kDay},
    {kOpSubtract, kStamp, kDate, true, {14, 248}},
    {kOpSubtract, kStamp, kStamp, true, {14, 248}},
    {kOpSubtract, kTime, kTime, true, {14, 120}},
    {kOpSubtract, kDate, kDay, true, kDate},
    {kOpSubtract, kDate, kMonth, true, kDate},
    {kOpSubtract, kDate, kHour, false, {}},
    {kOpSubtract, kDate, kStamp, false, {}},
    {kOpSubtract, kTime, kHourToSecond, true, kTime},
    {kOpSubtract, kTime, kDay, false, {}},
    {kOpSubtract, kStamp, kHour, true, kStamp},
    {kOpSubtract, kInt, kBig, true, kBig},
    {kOpSubtract, kInt, kDay, false, {}},
    {kOpSubtract, kMonth, kInt, true, kMonth},
    {kOpSubtract, kYearToMonth, kMonth, true, kYearToMonth},
    {kOpSubtract, kYearToMonth, kInt, false, {}},
    {kOpSubtract, kMinute, kInt, true, kMinute},
    {kOpSubtract, kDayToMinute, kInt, false, {}},
    {kOpSubtract, kDayToMinute, kHour, true, kDayToMinute},
    {kOpSubtract, kVarChar, kVarChar, false, {}},
    // "*".
    {kOpMultiply, kInt, kInt, true, kInt},
    {kOpMultiply, kSmall, kDec, true, kDec},
    {kOpMultiply, kInt, kHour, true, kHour},
    {kOpMultiply, kInt, kYear, true, kYear},
    {kOpMultiply, kInt, kYearToMonth, false, {}},
    {kOpMultiply, kHour, kInt, true, kHour},
    {kOpMultiply, kHour, kFloat, false, {}},
    {kOpMultiply, kDayToMinute, kInt, false, {}},
    {kOpMultiply, kFloat, kInt, true, kFloat},
    {kOpMultiply, kFloat, kHour, false, {}},
    {kOpMultiply, kDate, kInt, false, {}},
    // "/".
    {kOpDivide, kInt, kInt, true, kFloat},
    {kOpDivide, kInt, kDec, true, kDec},
    {kOpDivide, kBig, kFloat, true, kFloat},
    {kOpDivide, kDec, kInt, true, kDec},
    {kOpDivide, kDec, kFloat, true, kFloat},
    {kOpDivide, kFloat, kSmall, true, kFloat},
    // A Float or Decimal divided by anything but a number is refused.
    {kOpDivide, kFloat, kVarChar, false, {}},
    {kOpDivide, kDec, kDate, false, {}},
    {kOpDivide, kInt, kHour, false, {}},
    {kOpDivide, kMonth, kInt, true, kMonth},
    {kOpDivide, kMinute, kSmall, true, kMinute},
    // MOD.
    {kOpMod, kInt, kBig, true, kBig},
    {kOpMod, kSmall, kInt, true, kInt},
    {kOpMod, kBig, kSmall, true, kBig},
    {kOpMod, kInt, kFloat, false, {}},
    {kOpMod, kFloat, kInt, false, {}},
    {kOpMod, kDay, kInt, true, kDay},
    // AND, OR.
    {kOpAnd, kBool, kBool, true, kBool},
    {kOpOr, kBool, kInt, false, {}},
    {kOpAnd, kInt, kBool, false, {}},
    // "=" and "<>".
    {kOpEqual, kDate, kStamp, false, {}},
    {kOpEqual, kStamp, kDate, true, kBool},
    {kOpEqual, kBool, kInt, true, kBool},
    {kOpEqual, kInt, kBool, true, kBool},
    {kOpEqual, kInt, kMonth, true, kBool},
    {kOpEqual, kInt, kDayToMinute, false, {}},
    {kOpEqual, kVarChar, kFixedChar, true, kBool},
    {kOpEqual, kVarChar, kClob, true, kBool},
    {kOpEqual, kBlob, kVarByte, true, kBool},
    {kOpEqual, kMonth, kInt, true, kBool},
    {kOpEqual, kMonth, kYear, false, {}},
    {kOpEqual, kYearToMonth, kYearToMonth, true, kBool},
    {kOpEqual, kHour, kSmall, true, kBool},
    {kOpEqual, kHour, kMinute, false, {}},
    {kOpEqual, kDayToMinute, kDayToMinute, true, kBool},
    {kOpEqual, kDayToMinute, kInt, false, {}},
    {kOpNotEqual, kTime, kStamp, false, {}},
    {kOpNotEqual, kDec, kFloat, true, kBool},
    // Order comparisons.
    {kOpLess, kDate, kStamp, true, kBool},
    {kOpGreater, kBool, kInt, false, {}},
    {kOpLessOrEqual, kInt, kBool, true, kBool},
    {kOpGreaterOrEqual, kVarChar, kInt, false, {}},
};

// Runs every row through RunBinary, first comparing acceptance and then, for accepted pairs, the
// result type and sub type.
TEST(TypeRulesTest, BinaryOperatorTable) {
  for (const BinaryCase& c : kBinaryCases) {
    // The code is a std::uint8_t, which a stream would print as a character; int{} makes the trace
    // show its number.
    SCOPED_TRACE(testing::Message() << "code " << int{c.code} << ": " << c.left.type << "/"
                                    << c.left.sub << " with " << c.right.type << "/"
                                    << c.right.sub);
    TKVNExprToken node;
    // ASSERT rather than EXPECT, because the result of a pair judged wrongly means nothing. It
    // also ends the test, so later rows are not run until this one passes.
    ASSERT_EQ(RunBinary(c.code, c.left, c.right, node), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(node.DataType, c.result.type);
    EXPECT_EQ(node.SubType, c.result.sub);
  }
}

// Concatenates a fixed Char(10) and a VarChar(20). One varying side makes the result varying, the
// lengths add up to 10 + 20 = 30, and the left collation 7 wins over 9.
TEST(TypeRulesTest, ConcatenationLengthAndCollation) {
  TKVNExprToken left, right, node;
  left.DataType = 1;
  left.SubType = 130;
  left.Length = 10;
  left.Collation = 7;
  right.DataType = 1;
  right.Length = 20;
  right.Collation = 9;
  node.Code = kOpAdd;
  SetBinaryResult(node, left, right);
  EXPECT_EQ(node.DataType, 1);
  EXPECT_EQ(node.SubType, 0);
  EXPECT_EQ(node.Length, 30);
  EXPECT_EQ(node.Collation, 7);

  // A comparison takes neither length nor collation.
  node.Code = kOpEqual;
  // The node still holds length 30 and collation 7 from the concatenation, so this also shows that
  // SetBinaryResult resets attributes the new result does not have.
  SetBinaryResult(node, left, right);
  EXPECT_EQ(node.DataType, 4);
  EXPECT_EQ(node.Length, 0);
  EXPECT_EQ(node.Collation, 0);
}

// Scales 2 and 4 give 4 even for a product; they are not added to 6.
TEST(TypeRulesTest, DecimalResultTakesTheLargerScale) {
  TKVNExprToken left, right, node;
  left.DataType = 9;
  left.Scale = 2;
  right.DataType = 9;
  right.Scale = 4;
  node.Code = kOpMultiply;
  SetBinaryResult(node, left, right);
  EXPECT_EQ(node.DataType, 9);
  EXPECT_EQ(node.Scale, 4);
  // Only the type changes: right keeps its scale of 4 and node still has 4 from the first call. A
  // Float result must drop both and end with scale 0.
  right.DataType = 8;
  SetBinaryResult(node, left, right);
  EXPECT_EQ(node.DataType, 8);
  EXPECT_EQ(node.Scale, 0);
}

// Here the node's type is an input, the interval asked for, and both operands must be able to
// supply its fields. Day from two times is refused while Hour passes, and Day To Minute needs a
// Timestamp on the left because a Date has no hours.
TEST(TypeRulesTest, DateDifferenceOperands) {
  struct Case {
    Typed node;
    Typed left;
    Typed right;
    bool accepted;
  } const cases[] = {
      {kDay, kDate, kDate, true},          {kDay, kTime, kTime, false},
      {kHour, kTime, kTime, true},         {kMonth, kStamp, kDate, true},
      {kMonth, kStamp, kTime, false},      {kHourToSecond, kStamp, kTime, true},
      {kDayToMinute, kDate, kStamp, false}, {kDayToMinute, kStamp, kStamp, true},
  };
  for (const Case& c : cases) {
    TKVNExprToken node, left, right;
    node.Code = kOpDateDifference;
    // Has to come before the sets are built, since they read the wanted interval from the node.
    // RunBinary does not fit here: it leaves the node's type unset and then writes a result.
    Apply(node, c.node);
    Apply(left, c.left);
    Apply(right, c.right);
    const bool accepted = BinaryLeftSet(node).Contains(left.DataType, left.SubType) &&
                          BinaryRightSet(node, left, right).Contains(right.DataType, right.SubType);
    EXPECT_EQ(accepted, c.accepted) << c.node.sub << " " << c.left.type << " " << c.right.type;
  }
}

// Negation takes numbers and intervals, including one of several fields such as 224, but neither
// dates nor Booleans. NOT takes a Boolean and refuses an Integer.
TEST(TypeRulesTest, UnaryOperands) {
  EXPECT_TRUE(UnaryOperandSet(kOpNegate).Contains(8, 0));
  EXPECT_TRUE(UnaryOperandSet(kOpNegate).Contains(14, 224));
  EXPECT_FALSE(UnaryOperandSet(kOpNegate).Contains(10, 0));
  EXPECT_FALSE(UnaryOperandSet(kOpNegate).Contains(4, 0));
  EXPECT_TRUE(UnaryOperandSet(kOpNot).Contains(4, 0));
  EXPECT_FALSE(UnaryOperandSet(kOpNot).Contains(6, 0));
}

// Assignment is directional: a Timestamp takes a Date, but a Date refuses a Timestamp. A number
// fits an interval of one field, such as Hour, and not one of several, such as Day To Minute,
// where it would be unclear which field it counts.
TEST(TypeRulesTest, AssignmentTable) {
  struct Case {
    Typed target;
    Typed value;
    // For day-time targets of several fields, each accepted interval starts at the target's
    // largest field. Target 24 = 16+8 takes 16 but refuses 8, although 8 is part of it, and 112
    // refuses Day because 128 lies above its top field 64. Year To Month is looser and takes a
    // plain Month.
    bool accepted;
  } const cases[] = {
      {kVarChar, kFixedChar, true},  {kVarChar, kClob, true},         {kVarChar, kBlob, false},
      {kFixedChar, kInt, false},     {kVarByte, kBlob, true},         {kVarByte, kClob, false},
      {kClob, kGuidChar, true},      {kClob, kVarByte, false},        {kBlob, kFixedByte, true},
      {kBlob, kClob, false},         {kBool, kSmall, true},           {kBool, kFloat, false},
      {kInt, kDec, true},            {kInt, kHour, true},             {kInt, kDayToMinute, false},
      {kBig, kYearToMonth, false},   {kFloat, kInt, true},            {kDec, kMonth, false},
      {kDate, kStamp, false},        {kStamp, kDate, true},           {kTime, kStamp, false},
      {kMonth, kInt, true},          {kMonth, kYear, false},          {kYear, kYear, true},
      {kYearToMonth, kMonth, true},  {kYearToMonth, kInt, false},     {kHour, kInt, true},
      {kHour, kMinute, false},       {{14, 24}, {14, 16}, true},      {{14, 24}, {14, 8}, false},
      {{14, 56}, kMinute, true},     {kHourToSecond, kHour, true},    {kHourToSecond, kDay, false},
      {kDayToMinute, kDay, true},    {kDayToMinute, kInt, false},     {{14, 248}, kDayToMinute, true},
      {kNone, kDate, true},
  };
  for (const Case& c : cases) {
    TKVNExprToken value;
    Apply(value, c.value);
    // The value is used twice: AssignmentSet receives the token along with the target, and the set
    // it returns is then asked about that same value's type.
    EXPECT_EQ(AssignmentSet(c.target.type, c.target.sub, value).Contains(value.DataType, value.SubType),
              c.accepted)
        << c.target.type << "/" << c.target.sub << " <- " << c.value.type << "/" << c.value.sub;
    // The untyped NULL is named everywhere.
    EXPECT_TRUE(AssignmentSet(c.target.type, c.target.sub, TKVNExprToken()).Types.Has(0));
  }
}

// CAST accepts pairs that assignment refuses, such as Timestamp to Date and Timestamp to Time.
// Limits remain: a number still cannot become an interval of several fields, and an Integer takes
// a fixed Char but not sub type 140.
TEST(TypeRulesTest, CastSourceTable) {
  struct Case {
    Typed target;
    Typed value;
    bool accepted;
  } const cases[] = {
      {kVarChar, kDate, true},      {kInt, kDate, false},        {kInt, kFixedChar, true},
      {kInt, kGuidChar, false},     {kInt, kHour, true},         {kInt, kDayToMinute, false},
      {kBool, kVarChar, true},      {kFloat, kDay, false},       {kDate, kStamp, true},
      {kDate, kTime, false},        {kTime, kStamp, true},       {kStamp, kTime, true},
      {kYearToMonth, kInt, false},  {kMonth, kInt, true},        {kYearToMonth, kYear, true},
      {kDayToMinute, kSmall, false}, {kDayToMinute, kHour, true}, {kHour, kBig, true},
      {kBlob, kBool, true},
  };
  for (const Case& c : cases) {
    // Unlike AssignmentSet, the source set follows from the target alone, so no value token is
    // needed.
    EXPECT_EQ(CastSourceSet(c.target.type, c.target.sub).Contains(c.value.type, c.value.sub),
              c.accepted)
        << c.target.type << "/" << c.target.sub << " <- " << c.value.type << "/" << c.value.sub;
  }
}

// A part can be taken only from a type that holds its field. For intervals the mask decides: 224
// contains Hour 64, while Day 128 alone does not.
TEST(TypeRulesTest, ExtractPartsNeedTheirField) {
  EXPECT_TRUE(ExtractPartSet(55).Contains(14, 224));   // HOUR of Day To Minute
  EXPECT_FALSE(ExtractPartSet(55).Contains(14, 128));  // HOUR of Day
  // 6 = 4+2 passes and 2 alone fails, so this part depends on the Year bit 4.
  EXPECT_TRUE(ExtractPartSet(61).Contains(13, 6));
  EXPECT_FALSE(ExtractPartSet(61).Contains(13, 2));
  EXPECT_TRUE(ExtractPartSet(57).Contains(10, 0));
  EXPECT_FALSE(ExtractPartSet(57).Contains(11, 0));
  EXPECT_TRUE(ExtractPartSet(60).Contains(12, 0));
  EXPECT_FALSE(ExtractPartSet(53).Contains(14, 128));
  // 24 = 16+8 passes and 16 alone fails, so the bit that counts is 8.
  EXPECT_TRUE(ExtractPartSet(58).Contains(14, 24));
  EXPECT_FALSE(ExtractPartSet(58).Contains(14, 16));
  EXPECT_TRUE(ExtractPartSet(52).Contains(14, 248));
  EXPECT_FALSE(ExtractPartSet(52).Contains(14, 64));
}

// WidenCommonType folds one branch at a time into its first argument, so each step below starts
// from the result of the one before.
TEST(TypeRulesTest, WideningOverBranches) {
  TKVNExprToken node, branch;
  node.DataType = 5;
  branch.DataType = 9;
  branch.Scale = 2;
  WidenCommonType(node, branch);
  EXPECT_EQ(node.DataType, 9);
  EXPECT_EQ(node.Scale, 2);
  branch.Scale = 4;
  // Same type again, larger scale: the scale grows from 2 to 4.
  WidenCommonType(node, branch);
  EXPECT_EQ(node.Scale, 4);
  branch.DataType = 6;
  branch.Scale = 0;
  // A narrower Integer branch must not pull the Decimal back.
  WidenCommonType(node, branch);
  EXPECT_EQ(node.DataType, 9);
  branch.DataType = 8;
  // Float outranks Decimal, so the common type moves on from 9 to 8.
  WidenCommonType(node, branch);
  EXPECT_EQ(node.DataType, 8);

  TKVNExprToken text, other;
  text.DataType = 1;
  text.SubType = 130;
  text.Length = 5;
  text.Collation = 3;
  other.DataType = 1;
  other.SubType = 130;
  other.Length = 12;
  // Branches are alternatives, not joined text, so the length is the larger of 5 and 12 and not
  // their sum. Both are fixed, so the result stays fixed.
  WidenCommonType(text, other);
  EXPECT_EQ(text.SubType, 130);
  EXPECT_EQ(text.Length, 12);
  other.SubType = 0;
  other.Length = 2;
  // One varying branch makes the result varying for good, but its shorter length 2 does not shrink
  // the 12 already reached.
  WidenCommonType(text, other);
  EXPECT_EQ(text.SubType, 0);
  EXPECT_EQ(text.Length, 12);
  other.DataType = 3;
  other.SubType = 150;
  // Text widens to a Clob and takes over its sub type 150. The collation 3 set at the start has to
  // survive all three merges, as no branch brings one.
  WidenCommonType(text, other);
  EXPECT_EQ(text.DataType, 3);
  EXPECT_EQ(text.SubType, 150);
  EXPECT_EQ(text.Collation, 3);

  TKVNExprToken bytes, lob;
  bytes.DataType = 2;
  bytes.SubType = 130;
  lob.DataType = 3;
  // The fixed sub type 130 belongs to the byte type and must be replaced by the Blob's 0, or the
  // result would be a LOB with a byte sub type.
  WidenCommonType(bytes, lob);
  EXPECT_EQ(bytes.DataType, 3);
  EXPECT_EQ(bytes.SubType, 0);

  TKVNExprToken date, stamp;
  date.DataType = 10;
  stamp.DataType = 12;
  // Date and Timestamp are not widened: the type of the first branch stays.
  WidenCommonType(date, stamp);
  EXPECT_EQ(date.DataType, 10);
}

// Checks the values as well as the shape of a literal: 29 February passes in the leap year 2024
// and fails in 2023, and hour 25 is refused.
TEST(TypeRulesTest, LiteralTexts) {
  EXPECT_TRUE(IsValidLiteralText(10, 0, "2024-02-29"));
  EXPECT_FALSE(IsValidLiteralText(10, 0, "2023-02-29"));
  EXPECT_TRUE(IsValidLiteralText(11, 0, "13:45"));
  EXPECT_FALSE(IsValidLiteralText(11, 0, "25:00"));
  EXPECT_TRUE(IsValidLiteralText(12, 0, "2024-01-01 10:00:00"));
  EXPECT_FALSE(IsValidLiteralText(12, 0, "yesterday"));
  EXPECT_TRUE(IsValidLiteralText(13, 6, "1-06"));
  EXPECT_FALSE(IsValidLiteralText(13, 6, "x"));
  EXPECT_TRUE(IsValidLiteralText(14, 128, "3"));
  EXPECT_FALSE(IsValidLiteralText(14, 128, "three"));
  // A type whose text is not checked here, such as Integer, accepts any string, so true does not
  // prove that the text is a number.
  EXPECT_TRUE(IsValidLiteralText(6, 0, "anything"));
  // The interval sets take single-field sub types such as 4 and 8, while a Date literal does not
  // stand in for a Timestamp.
  EXPECT_TRUE(LiteralSet(13).Contains(13, 4));
  EXPECT_TRUE(LiteralSet(14).Contains(14, 8));
  EXPECT_TRUE(LiteralSet(10).Contains(10, 0));
  EXPECT_FALSE(LiteralSet(10).Contains(12, 0));
}

// CharacterSet picks its set from the token it is given, so each token is both the argument and
// the value tested. Sub type 150 makes a LOB count as text; a LOB with 0 does not.
TEST(TypeRulesTest, NamedClasses) {
  TKVNExprToken clob, blob, text;
  clob.DataType = 3;
  clob.SubType = 150;
  blob.DataType = 3;
  text.DataType = 1;
  text.SubType = 140;
  EXPECT_TRUE(CharacterSet(clob).Contains(clob.DataType, clob.SubType));
  EXPECT_FALSE(CharacterSet(blob).Contains(blob.DataType, blob.SubType));
  EXPECT_TRUE(CharacterSet(text).Contains(text.DataType, text.SubType));
  // The comparable class leaves out Clobs and the untyped 0, yet takes an interval of several
  // fields: 240 = 128+64+32+16.
  EXPECT_FALSE(kSetComparable.Contains(3, 150));
  EXPECT_FALSE(kSetComparable.Contains(0, 0));
  EXPECT_TRUE(kSetComparable.Contains(14, 240));
  EXPECT_TRUE(kSetOrderable.Contains(10, 0));
  EXPECT_FALSE(kSetOrderable.Contains(1, 0));
  EXPECT_TRUE(kSetLogical.Contains(7, 0));
  EXPECT_FALSE(kSetNumericOrInterval.Contains(10, 0));
}

TEST(TypeRulesTest, BitsConvertToTheMessageForm) {
  // 0 and 255 are the ends of the range, and 63 and 64 sit on either side of a 64-bit boundary,
  // where a slip in word or shift would show.
  const TKVNBits256 bits{0, 63, 64, 150, 255};
  const std::bitset<256> set = bits.ToBitset();
  // The count rules out stray bits, and the loop after it shows that the five are the right ones.
  EXPECT_EQ(set.count(), 5u);
  for (int n : {0, 63, 64, 150, 255}) EXPECT_TRUE(set.test(n)) << n;
  // 300 lies beyond the last bit, 255. Has must answer false even for a set built with it, not
  // wrap round to 300 - 256 = 44 or read past the storage.
  EXPECT_FALSE(TKVNBits256{300}.Has(300));
}

}  // namespace
}  // namespace kvn
