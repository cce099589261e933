// The evaluator's built-in function handlers (function nodes, codes 17..107), CAST with its
// formats and CASE. Arguments are the node's items; each handler evaluates only the arguments
// its rule needs, in order, and stores the result through the setter of the type it computes,
// which converts it to the node's type. The math functions that answer NULL outside their
// domain catch only the float library's arithmetic error.
#include <cmath>
#include <cstdint>
#include <string>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/format_strings.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/evaluator_support.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "platform/core/float_math.h"

namespace kvn {

using eval::Kind;
using eval::KindOf;

namespace {

// The first character of a text, or the fallback for an empty one.
char FirstChar(std::string_view text, char fallback) {
  return text.empty() ? fallback : text.front();
}

// A negative count acts as zero. FnLeftRight casts the result to an unsigned length, where -1
// would turn into a huge number and LEFT would return the whole text.
std::int32_t NotNegative(std::int32_t n) { return n < 0 ? 0 : n; }

// One of the one-argument float functions; math_null tells whether an arithmetic error of the
// float library means NULL.
double FloatFunction(std::uint8_t code, double x, bool& math_null) {
  // The flag is set before the calculation that may throw, because FnFloat reads it in its catch
  // block, when no value has been returned.
  math_null = false;
  switch (code) {
    case 19: math_null = true; return static_cast<double>(FloatArcCos(x));  // ACOS
    case 20: math_null = true; return static_cast<double>(FloatArcSin(x));  // ASIN
    case 21: return std::atan(x);  // ATAN
    case 34: return std::cos(x);  // COS
    case 35: {  // COT
      math_null = true;
      const Extended tangent = FloatTan(x);
      // The zero tangent is tested by hand so that it goes the same way as an error of the float
      // library: COT(0) raises here, FnFloat catches it, and the result is NULL.
      if (tangent == 0) pw::RaiseZeroDivide();
      return static_cast<double>(1 / tangent);
    }
    case 45: return static_cast<double>(RadiansToDegrees(x));  // DEGREES
    case 50: {  // EXP
      math_null = true;
      const double value = std::exp(x);
      // std::exp reports overflow by returning infinity, not by throwing, so it is turned into an
      // exception here. EXP(1000) thus ends as NULL, while an argument that is itself infinite
      // passes through unchanged.
      if (!std::isfinite(value) && std::isfinite(x)) pw::RaiseOverflow();
      return value;
    }
    case 71:  // LOG
      math_null = true;
      // std::log would return an infinity or a NaN for these arguments. Raising instead lets
      // FnFloat answer NULL for both LOG(0) and LOG(-1).
      if (x == 0) pw::RaiseZeroDivide();
      if (x < 0) pw::RaiseInvalidOp();
      return std::log(x);
    case 72: math_null = true; return static_cast<double>(FloatLog10(x));  // LOG10
    case 83: return static_cast<double>(DegreesToRadians(x));  // RADIANS
    case 94: return std::sin(x);  // SIN
    case 95:  // SQRT
      // math_null stays false here, so unlike LOG of a negative number, SQRT(-1) is an error that
      // FnFloat passes on to its caller.
      if (x < 0) pw::RaiseInvalidOp();
      return std::sqrt(x);
    case 100: return static_cast<double>(FloatTan(x));  // TAN
    default: return 0;
  }
}

}  // namespace

// Works in the argument's own type. The negation is done in a wider type than the one stored,
// because the lowest value of a signed type has no positive counterpart in it; the range check
// then raises an error instead of wrapping.
void TKVNExprEvaluator::FnAbs(TKVNExprToken& node) {
  TKVNValue& x = Operand(*node.Item(0));
  if (NullResult(node, x)) return;
  TKVNValue& result = *node.Value;
  switch (x.DataType()) {
    case kTypeSmallInt: {
      const std::int32_t value = std::abs(static_cast<std::int32_t>(x.AsSmallInt()));
      // Only -32768 gets here: its absolute value 32768 is one more than a SmallInt holds.
      if (value > INT16_MAX) eval::RaiseRange(result, std::to_string(value));
      result.SetAsSmallInt(static_cast<std::int16_t>(value));
      return;
    }
    case kTypeInteger: {
      const __int128 value = x.AsInteger();
      // -2147483648 becomes 2147483648 in 128 bits without overflow, and FitInt32 then rejects it.
      // The BigInt, Decimal and interval cases below work the same way with their own limits.
      result.SetAsInteger(eval::FitInt32(value < 0 ? -value : value, result));
      return;
    }
    case kTypeBigInt: {
      const __int128 value = x.AsLargeInt();
      result.SetAsLargeInt(eval::FitInt64(value < 0 ? -value : value, result));
      return;
    }
    case kTypeFloat:
      result.SetAsFloat(std::fabs(x.AsFloat()));
      return;
    case kTypeDecimal: {
      const __int128 value = x.AsDecimal();
      result.SetAsDecimal(eval::FitDecimal(value < 0 ? -value : value, result));
      return;
    }
    case kTypeYearMonthInterval: {
      const __int128 value = x.AsYearMonthInterval();
      result.SetAsYearMonthInterval(eval::FitInt32(value < 0 ? -value : value, result));
      return;
    }
    case kTypeDayTimeInterval: {
      const __int128 value = x.AsDayTimeInterval();
      result.SetAsDayTimeInterval(eval::FitInt64(value < 0 ? -value : value, result));
      return;
    }
    default:
      return;
  }
}

// Shared by the one-argument float functions; FloatFunction picks the calculation by the node's
// code. The null test comes first, so the calculation sees only real arguments.
void TKVNExprEvaluator::FnFloat(TKVNExprToken& node) {
  TKVNValue& x = Operand(*node.Item(0));
  if (NullResult(node, x)) return;
  const double argument = x.AsFloat();
  bool math_null = false;
  try {
    const double value = FloatFunction(node.Code, argument, math_null);
    node.Value->SetAsFloat(value);
  } catch (const pw::EMathError&) {
    // Without the flag the arithmetic error is a genuine failure of the statement and travels on;
    // with it the argument was merely outside the function's domain.
    if (!math_null) throw;
    node.Value->SetIsNull(true);
  }
}

// The first argument is y and the second x, the order FloatArcTan2 takes them in. Both are
// evaluated before either is tested for null.
void TKVNExprEvaluator::FnAtan2(TKVNExprToken& node) {
  TKVNValue& y = Operand(*node.Item(0));
  TKVNValue& x = Operand(*node.Item(1));
  if (NullResult(node, y) || NullResult(node, x)) return;
  node.Value->SetAsFloat(static_cast<double>(FloatArcTan2(y.AsFloat(), x.AsFloat())));
}

// There is no catch here, unlike in FnFloat: an arithmetic error raised by FloatPower reaches the
// caller and does not become NULL.
void TKVNExprEvaluator::FnPower(TKVNExprToken& node) {
  TKVNValue& x = Operand(*node.Item(0));
  TKVNValue& y = Operand(*node.Item(1));
  if (NullResult(node, x) || NullResult(node, y)) return;
  node.Value->SetAsFloat(static_cast<double>(FloatPower(x.AsFloat(), y.AsFloat())));
}

void TKVNExprEvaluator::FnPi(TKVNExprToken& node) { node.Value->SetAsFloat(3.141592653589793); }

void TKVNExprEvaluator::FnSign(TKVNExprToken& node) {
  TKVNValue& x = Operand(*node.Item(0));
  if (NullResult(node, x)) return;
  const double value = x.AsFloat();
  // The argument is compared as a float whatever its type, and the result is the Integer -1, 0 or
  // 1. A NaN fails both comparisons and gives 0.
  node.Value->SetAsInteger(value < 0 ? -1 : value > 0 ? 1 : 0);
}

// Rounds to a whole number and stores it as a 64-bit integer: for -2.1 CEILING gives -2 and FLOOR
// gives -3.
void TKVNExprEvaluator::FnCeilingFloor(TKVNExprToken& node) {
  TKVNValue& x = Operand(*node.Item(0));
  if (NullResult(node, x)) return;
  TKVNValue& result = *node.Value;
  const Extended value = node.Code == eval::kFnCeiling ? FloatCeil(x.AsFloat())
                                                       : FloatFloor(x.AsFloat());
  // 2^63 is the first whole number a 64-bit integer cannot hold.
  constexpr Extended kLimit = 9223372036854775808.0L;
  // The test is written as a negated "in range" so that a NaN, which fails every comparison, is
  // rejected too. The lower bound is included because -2^63 itself fits; casting a value outside
  // these bounds to int64 would be undefined.
  if (!(value >= -kLimit && value < kLimit))
    eval::RaiseRange(result, FloatToSQLText(static_cast<double>(value)));
  result.SetAsLargeInt(static_cast<std::int64_t>(value));
}

void TKVNExprEvaluator::FnRoundTruncate(TKVNExprToken& node) {
  TKVNValue& x = Operand(*node.Item(0));
  if (NullResult(node, x)) return;
  // The number of digits is optional and defaults to 0, which rounds or truncates to a whole
  // number.
  const std::int32_t digits = node.Item(1) != nullptr ? Operand(*node.Item(1)).AsInteger() : 0;
  const bool round = node.Code == eval::kFnRound;
  TKVNValue& result = *node.Value;
  switch (KindOf(x)) {
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kBigInt:
      // A whole number has no fraction to drop, so it is returned as it is and the digits have no
      // effect on it, even when they are negative.
      result.SetAsLargeInt(x.AsLargeInt());
      return;
    case Kind::kFloat: {
      const Extended value = x.AsFloat();
      result.SetAsFloat(static_cast<double>(round ? RoundFloatTo(digits, value)
                                                  : TruncFloatTo(digits, value)));
      return;
    }
    case Kind::kDecimal:
      result.SetAsDecimal(round ? RoundDecimalTo(digits, x.AsDecimal())
                                : TruncDecimalTo(digits, x.AsDecimal()));
      return;
    default:
      return;
  }
}

// Each call advances random_state_, so the sequence depends on the calls made before. The state
// must not be zero: the three shift steps would keep it zero, and every result would be 0.
void TKVNExprEvaluator::FnRand(TKVNExprToken& node) {
  // xorshift64*: quick and good enough for RAND; it is no source of secrets.
  random_state_ ^= random_state_ >> 12;
  random_state_ ^= random_state_ << 25;
  random_state_ ^= random_state_ >> 27;
  const std::uint64_t bits = random_state_ * 2685821657736338717ull;
  TKVNExprToken* range = node.Item(0);
  if (range != nullptr) {
    TKVNValue& n = Operand(*range);
    if (!n.IsNull()) {
      const std::int32_t count = n.AsInteger();
      // The count is tested before the remainder is taken, since 0 would divide by zero and a
      // negative count would be converted to a huge unsigned number. A positive count gives a
      // whole number from 0 to count - 1: bits 17 with count 5 gives 2.
      node.Value->SetAsFloat(count <= 0 ? 0.0 : static_cast<double>(bits % count));
      return;
    }
  }
  // Reached without an argument or with a null one. The shift keeps the top 53 bits, as many as a
  // double holds exactly, and the factor 2^-53 scales them to a fraction from 0 up to but not
  // including 1.
  node.Value->SetAsFloat(static_cast<double>(bits >> 11) * 0x1.0p-53);
}

// Divides a sum by a count, which are the node's items 1 and 2, in the type of the sum. A zero
// count gives 0 instead of a division by zero.
void TKVNExprEvaluator::FnAvg(TKVNExprToken& node) {
  TKVNValue& sum = Operand(*node.Item(1));
  TKVNValue& count = Operand(*node.Item(2));
  if (NullResult(node, sum)) return;
  TKVNValue& result = *node.Value;
  const std::int32_t c = count.AsInteger();
  switch (sum.DataType()) {
    case kTypeSmallInt:
      result.SetAsSmallInt(static_cast<std::int16_t>(c == 0 ? 0 : sum.AsSmallInt() / c));
      return;
    case kTypeInteger:
      // Integer division drops the fraction toward zero: a sum of 7 over 2 rows gives 3, and -7
      // gives -3.
      result.SetAsInteger(c == 0 ? 0 : sum.AsInteger() / c);
      return;
    case kTypeBigInt:
      result.SetAsLargeInt(c == 0 ? 0 : sum.AsLargeInt() / c);
      return;
    case kTypeFloat:
      result.SetAsFloat(c == 0 ? 0.0 : sum.AsFloat() / c);
      return;
    case kTypeDecimal:
      // Unlike the whole-number cases, the Decimal quotient is rounded to the nearest with ties to
      // even: an image of 5 over 2 gives 2, and 7 over 2 gives 4.
      result.SetAsDecimal(c == 0 ? 0 : eval::DivideToEven(sum.AsDecimal(), c, result));
      return;
    case kTypeYearMonthInterval:
      result.SetAsYearMonthInterval(c == 0 ? 0 : sum.AsYearMonthInterval() / c);
      return;
    case kTypeDayTimeInterval:
      result.SetAsDayTimeInterval(c == 0 ? 0 : sum.AsDayTimeInterval() / c);
      return;
    default:
      if (c == 0) result.SetAsInteger(0);
      return;
  }
}

// The node's own value is the accumulator: each call adds the current sum to what the previous
// call left there. Whatever clears or overwrites node.Value between rows restarts the total.
void TKVNExprEvaluator::FnRunSum(TKVNExprToken& node) {
  TKVNValue& sum = Operand(*node.Item(1));
  // A null sum leaves the running total as it stands. NullResult is not used here because the
  // result must keep its earlier value.
  if (StandardNull && sum.IsNull()) return;
  TKVNValue& result = *node.Value;
  // A null result marks the start of a run, whose total counts as 0. Sums of 5 and then 3 leave 5
  // after the first call and 8 after the second.
  const bool fresh = result.IsNull();
  switch (KindOf(sum)) {
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kBigInt: {
      const __int128 before = fresh ? 0 : result.AsLargeInt();
      // The addition is done in 128 bits, so two 64-bit numbers cannot overflow before FitInt64
      // checks the total.
      result.SetAsLargeInt(eval::FitInt64(before + sum.AsLargeInt(), result));
      return;
    }
    case Kind::kFloat:
      result.SetAsFloat((fresh ? 0.0 : result.AsFloat()) + sum.AsFloat());
      return;
    case Kind::kDecimal: {
      const __int128 before = fresh ? 0 : result.AsDecimal();
      result.SetAsDecimal(eval::FitDecimal(before + sum.AsDecimal(), result));
      return;
    }
    case Kind::kYearMonth: {
      const __int128 before = fresh ? 0 : result.AsYearMonthInterval();
      result.SetAsYearMonthInterval(eval::FitInt32(before + sum.AsYearMonthInterval(), result));
      return;
    }
    case Kind::kDayTime: {
      const __int128 before = fresh ? 0 : result.AsDayTimeInterval();
      result.SetAsDayTimeInterval(eval::FitInt64(before + sum.AsDayTimeInterval(), result));
      return;
    }
    default:
      return;
  }
}

// Computes the sample standard deviation from three totals, the sum, the sum of squares and the
// count in items 1 to 3, so the single values are not needed again.
void TKVNExprEvaluator::FnStdDev(TKVNExprToken& node) {
  TKVNValue& sum = Operand(*node.Item(1));
  TKVNValue& squares = Operand(*node.Item(2));
  TKVNValue& count = Operand(*node.Item(3));
  if (NullResult(node, sum) || NullResult(node, squares)) return;
  const std::int32_t n = count.AsInteger();
  // One value has no spread, and the divisor n - 1 below would be 0.
  if (n <= 1) {
    node.Value->SetAsFloat(0.0);
    return;
  }
  const double s = sum.AsFloat();
  // For the values 2, 4 and 6 the sum is 12 and the squares add up to 56, so the variance is (56 -
  // 144 / 3) / 2 = 4 and the result 2.
  const double variance = (squares.AsFloat() - s * s / n) / (n - 1);
  // Rounding can leave a tiny negative variance for equal values.
  node.Value->SetAsFloat(variance > 0 ? std::sqrt(variance) : 0.0);
}

void TKVNExprEvaluator::FnConcat(TKVNExprToken& node) {
  TKVNValue& a = Operand(*node.Item(0));
  // A null first operand can end the work here, in which case the second one is not evaluated at
  // all.
  if (NullResult(node, a)) return;
  TKVNValue& b = Operand(*node.Item(1));
  if (NullResult(node, b)) return;
  node.Value->SetAsString(a.AsString() + b.AsString());
}

// A count longer than the text is harmless for LEFT, since substr stops at the end of the text;
// RightPart handles the other side.
void TKVNExprEvaluator::FnLeftRight(TKVNExprToken& node) {
  TKVNValue& s = Operand(*node.Item(0));
  if (NullResult(node, s)) return;
  const std::int32_t n = NotNegative(Operand(*node.Item(1)).AsInteger());
  const std::string text = s.AsString();
  if (node.Code == eval::kFnLeft)
    node.Value->SetAsString(std::string_view(text).substr(0, static_cast<std::size_t>(n)));
  else
    node.Value->SetAsString(RightPart(text, n));
}

void TKVNExprEvaluator::FnLength(TKVNExprToken& node) {
  TKVNValue& s = Operand(*node.Item(0));
  // A null text has length 0 here, where most handlers in this group pass the null on through
  // NullResult.
  node.Value->SetAsInteger(s.IsNull() ? 0 : s.GetLength());
}

// The case rules come from the collation of the argument node, not from that of the function node.
void TKVNExprEvaluator::FnCaseMapping(TKVNExprToken& node) {
  TKVNExprToken& argument = *node.Item(0);
  TKVNValue& s = Operand(argument);
  if (NullResult(node, s)) return;
  node.Value->SetAsString(node.Code == eval::kFnLower
                              ? CollationLowerCase(argument.Collation, s.AsString())
                              : CollationUpperCase(argument.Collation, s.AsString()));
}

void TKVNExprEvaluator::FnOccursPosition(TKVNExprToken& node) {
  TKVNValue& sub = Operand(*node.Item(0));
  TKVNValue& s = Operand(*node.Item(1));
  // Tested before the search text is looked at, so a null text gives 0 even when the search text
  // is empty and would otherwise be found at position 1.
  if (s.IsNull()) {
    node.Value->SetAsInteger(0);
    return;
  }
  const std::string sub_text = sub.AsString();
  const std::string text = s.AsString();
  if (node.Code == eval::kFnOccurs)
    node.Value->SetAsInteger(CountOccurrences(sub_text, text));
  else  // the empty string is found at the start of any string
    node.Value->SetAsInteger(sub_text.empty() ? 1 : TextPos(sub_text, text));
}

void TKVNExprEvaluator::FnQuotedStr(TKVNExprToken& node) {
  TKVNValue& s = Operand(*node.Item(0));
  if (NullResult(node, s)) return;
  char quote = '\'';
  // The quote character is an optional second argument. Only its first character counts, and an
  // empty text falls back to the apostrophe.
  if (TKVNExprToken* quote_node = node.Item(1))
    quote = FirstChar(Operand(*quote_node).AsString(), '\'');
  node.Value->SetAsString(QuoteString(s.AsString(), quote));
}

void TKVNExprEvaluator::FnRepeat(TKVNExprToken& node) {
  TKVNValue& s = Operand(*node.Item(0));
  if (NullResult(node, s)) return;
  const std::int32_t n = NotNegative(Operand(*node.Item(1)).AsInteger());
  node.Value->SetAsString(RepeatString(s.AsString(), n));
}

// The arguments come as pattern, replacement and source text, while ReplaceText takes the source
// first. All three are evaluated before any is tested for null.
void TKVNExprEvaluator::FnReplace(TKVNExprToken& node) {
  TKVNValue& pattern = Operand(*node.Item(0));
  TKVNValue& replacement = Operand(*node.Item(1));
  TKVNValue& s = Operand(*node.Item(2));
  if (NullResult(node, pattern) || NullResult(node, replacement) || NullResult(node, s)) return;
  node.Value->SetAsString(
      ReplaceText(s.AsString(), pattern.AsString(), replacement.AsString(), false));
}

void TKVNExprEvaluator::FnSubstring(TKVNExprToken& node) {
  TKVNValue& s = Operand(*node.Item(0));
  if (NullResult(node, s)) return;
  std::int32_t from = Operand(*node.Item(1)).AsInteger();
  // Positions count from 1. A smaller start is moved to 1 without shortening the length, so start
  // -2 with length 3 on 'hello' gives 'hel'.
  if (from < 1) from = 1;
  // Without a length the rest of the text is taken: 'hello' from 2 gives 5 - 2 + 1 = 4 characters,
  // 'ello'.
  std::int64_t length = node.Item(2) != nullptr
                            ? Operand(*node.Item(2)).AsInteger()
                            : static_cast<std::int64_t>(s.GetLength()) - from + 1;
  if (length < 0) length = 0;
  const std::string text = s.AsString();
  const std::size_t start = static_cast<std::size_t>(from) - 1;
  // A start past the end yields an empty text. The test is needed because substr throws when its
  // position lies beyond the size; a length that runs past the end is simply cut.
  node.Value->SetAsString(start >= text.size() ? std::string_view()
                                               : std::string_view(text).substr(
                                                     start, static_cast<std::size_t>(length)));
}

// Item 0 is the character to trim and item 1 the text. Only the first character of item 0 is used,
// and when it is empty the text is returned untrimmed.
void TKVNExprEvaluator::FnTrim(TKVNExprToken& node) {
  TKVNValue& s = Operand(*node.Item(1));
  if (NullResult(node, s)) return;
  const std::string character = Operand(*node.Item(0)).AsString();
  std::string text = s.AsString();
  if (!character.empty()) {
    const char c = character.front();
    text = node.Code == eval::kFnTrimBoth      ? TrimChar(text, c)
           : node.Code == eval::kFnTrimLeading ? TrimLeftChar(text, c)
                                               : TrimRightChar(text, c);
  }
  node.Value->SetAsString(text);
}

void TKVNExprEvaluator::FnCurrentDateTime(TKVNExprToken& node) {
  // The mere presence of one argument selects UTC; the argument itself is not evaluated.
  const bool utc = node.ItemCount() == 1;
  if (node.Code == eval::kFnCurrentDate)
    node.Value->SetAsDate(CurrentDateValue(utc));
  else if (node.Code == eval::kFnCurrentTime)
    node.Value->SetAsTime(CurrentTimeValue(utc));
  else
    node.Value->SetAsTimestamp(CurrentTimestampValue(utc));
}

void TKVNExprEvaluator::FnCurrentGuid(TKVNExprToken& node) {
  node.Value->SetAsString(CreateGuidText());
}

void TKVNExprEvaluator::FnExists(TKVNExprToken& node) {
  TKVNExprToken& query = *node.Item(0);
  // The query node must be evaluated first; EvaluateExists then works out the answer for this node
  // from it.
  Evaluate(query);
  EvaluateExists(query, node);
}

// Takes one part out of a date, time, timestamp or interval. The kind of the value decides how it
// is decoded, and a value that has no such part leaves the result untouched.
void TKVNExprEvaluator::FnExtract(TKVNExprToken& node) {
  TKVNValue& v = Operand(*node.Item(0));
  if (NullResult(node, v)) return;
  TKVNValue& result = *node.Value;
  const Kind kind = KindOf(v);
  const bool dated = kind == Kind::kDate || kind == Kind::kTimestamp;
  const bool timed = kind == Kind::kTime || kind == Kind::kTimestamp;
  // Decoding is wrapped in lambdas so that it runs only in the branch that needs it. The
  // interval's subtype goes along because the same stored number is split into parts according to
  // it.
  auto day_time = [&v] { return DecodeDayTimeInterval(v.AsDayTimeInterval(), v.SubType()); };
  auto year_month = [&v] {
    return DecodeYearMonthInterval(v.AsYearMonthInterval(), v.SubType());
  };
  switch (node.Code) {
    case 52:  // DAY
      if (dated) result.SetAsInteger(DecodeDateValue(v.AsDate()).Day);
      else if (kind == Kind::kDayTime) result.SetAsLargeInt(day_time().Days);
      return;
    case 53: result.SetAsInteger(DayOfWeekValue(v.AsDate())); return;
    case 54: result.SetAsInteger(DayOfYearValue(v.AsDate())); return;
    case 55:  // HOUR
      if (timed) result.SetAsInteger(DecodeTimeValue(v.AsTime()).Hour);
      else if (kind == Kind::kDayTime) result.SetAsLargeInt(day_time().Hours);
      return;
    case 56:  // MINUTE
      if (timed) result.SetAsInteger(DecodeTimeValue(v.AsTime()).Minute);
      else if (kind == Kind::kDayTime) result.SetAsLargeInt(day_time().Minutes);
      return;
    case 57:  // MONTH
      if (dated) result.SetAsInteger(DecodeDateValue(v.AsDate()).Month);
      else if (kind == Kind::kYearMonth) result.SetAsInteger(year_month().Months);
      return;
    case 58:  // MSECOND
      if (timed) result.SetAsInteger(DecodeTimeValue(v.AsTime()).MSecond);
      else if (kind == Kind::kDayTime) result.SetAsLargeInt(day_time().MSeconds);
      return;
    case 59:  // SECOND
      if (timed) result.SetAsInteger(DecodeTimeValue(v.AsTime()).Second);
      else if (kind == Kind::kDayTime) result.SetAsLargeInt(day_time().Seconds);
      return;
    case 60: result.SetAsInteger(WeekOfYearValue(v.AsDate())); return;
    case 61:  // YEAR
      if (dated) result.SetAsInteger(DecodeDateValue(v.AsDate()).Year);
      else if (kind == Kind::kYearMonth) result.SetAsInteger(year_month().Years);
      return;
    default:
      return;
  }
}

void TKVNExprEvaluator::FnCoalesce(TKVNExprToken& node) {
  TKVNValue& result = *node.Value;
  // Set first, so the result is NULL when the loop finds no non-null argument or there are no
  // arguments. Arguments after the first non-null one are not evaluated.
  result.SetIsNull(true);
  for (std::int32_t i = 0; i < node.ItemCount(); ++i) {
    TKVNValue& argument = Operand(*node.Item(i));
    if (!argument.IsNull()) {
      result.Assign(argument);
      return;
    }
  }
}

// Takes three arguments: the value tested, the result when it is null and the result when it is
// not. Only the chosen result is evaluated.
void TKVNExprEvaluator::FnIfNull(TKVNExprToken& node) {
  const bool null = Operand(*node.Item(0)).IsNull();
  node.Value->Assign(Operand(*node.Item(null ? 1 : 2)));
}

void TKVNExprEvaluator::FnIf(TKVNExprToken& node) {
  TKVNValue& condition = Operand(*node.Item(0));
  // A null condition counts as not holding and selects the third argument. The null test comes
  // first so that AsBoolean is not asked about a null.
  const bool holds = !condition.IsNull() && condition.AsBoolean();
  node.Value->Assign(Operand(*node.Item(holds ? 1 : 2)));
}

void TKVNExprEvaluator::FnNullIf(TKVNExprToken& node) {
  TKVNExprToken& first = *node.Item(0);
  TKVNValue& a = Operand(first);
  TKVNValue& b = Operand(*node.Item(1));
  // A null on either side never counts as equal, so the first argument is then returned as it is.
  // The comparison uses the first argument's collation and the node's partial length.
  if (!a.IsNull() && !b.IsNull() &&
      a.Compare(b, node.PartialLength, first.Collation, false) == 0) {
    node.Value->SetIsNull(true);
    return;
  }
  node.Value->Assign(a);
}

// Item 0 holds the conditions and item 1 the results, matched by index, so both lists must stay in
// step. The first condition that holds wins; later conditions and the other results are not
// evaluated.
void TKVNExprEvaluator::FnCase(TKVNExprToken& node) {
  TKVNExprToken& conditions = *node.Item(0);
  TKVNExprToken& results = *node.Item(1);
  TKVNValue& result = *node.Value;
  for (std::int32_t i = 0; i < conditions.ItemCount(); ++i) {
    TKVNExprToken& condition = *conditions.Item(i);
    // This constant marks a branch that is taken without evaluating its condition, so any branch
    // after it is unreachable.
    bool chosen = condition.Kind == kKindConstant && condition.Code == kConstantCaseTrue;
    if (!chosen) {
      TKVNValue& value = Operand(condition);
      chosen = !value.IsNull() && value.AsBoolean();
    }
    if (!chosen) continue;
    TKVNValue& chosen_value = Operand(*results.Item(i));
    if (StandardNull && chosen_value.IsNull())
      result.SetIsNull(true);
    else
      result.Assign(chosen_value);
    return;
  }
  // No condition held.
  result.SetIsNull(true);
}

// Without format items, or for a target that is not text, the cast is a plain converting Assign.
// Otherwise the value is turned into text by the formats in items 2 to 5: date, time, decimal
// character and boolean texts.
void TKVNExprEvaluator::FnCast(TKVNExprToken& node) {
  TKVNValue& value = Operand(*node.Item(0));
  if (NullResult(node, value)) return;
  TKVNValue& result = *node.Value;
  const bool text_target = node.DataType == kTypeCharacter ||
                           (node.DataType == kTypeLargeObject && node.SubType == kSubTypeClob);
  bool formatted = false;
  for (std::int32_t i = 2; i <= 5; ++i) formatted = formatted || node.Item(i) != nullptr;
  if (!text_target || !formatted) {
    result.Assign(value);
    return;
  }
  // Gives the text of an optional format item, or the default when that item is absent, so giving
  // one format leaves the others at their defaults.
  auto text_of = [this](TKVNExprToken* item, const char* fallback) {
    return item != nullptr ? Operand(*item).AsString() : std::string(fallback);
  };
  TKVNExprToken* time_item = node.Item(3);
  TKVNExprToken* booleans = node.Item(5);
  TKVNDateFormat date_format;
  ParseDateFormat(text_of(node.Item(2), "yyyy-mm-dd"), date_format);
  TKVNTimeFormat time_format;
  // The time item carries its morning and evening markers as its own child items, which is why it
  // is tested for null before its children are read.
  ParseTimeFormat(text_of(time_item, "hh:mm:ss.zzz"),
                  text_of(time_item != nullptr ? time_item->Item(0) : nullptr, "AM"),
                  text_of(time_item != nullptr ? time_item->Item(1) : nullptr, "PM"),
                  time_format);
  const char decimal_char = FirstChar(text_of(node.Item(4), "."), '.');
  // The boolean item serves only as a holder for its two children, the text for true and the text
  // for false.
  const std::string true_text =
      text_of(booleans != nullptr ? booleans->Item(0) : nullptr, "TRUE");
  const std::string false_text =
      text_of(booleans != nullptr ? booleans->Item(1) : nullptr, "FALSE");
  switch (value.DataType()) {
    case kTypeBoolean:
      result.SetAsString(value.AsBoolean() ? true_text : false_text);
      return;
    case kTypeFloat:
      result.SetAsString(FormatFloatWithDecimalChar(decimal_char, value.AsFloat()));
      return;
    case kTypeDecimal:
      result.SetAsString(FormatDecimalWithDecimalChar(decimal_char, value.AsDecimal()));
      return;
    case kTypeDate:
      result.SetAsString(FormatDateWithFormat(value.AsDate(), date_format));
      return;
    case kTypeTime:
      result.SetAsString(FormatTimeWithFormat(value.AsTime(), time_format));
      return;
    case kTypeTimestamp:
      result.SetAsString(
          FormatTimestampWithFormat(value.AsTimestamp(), date_format, time_format));
      return;
    default:
      // Types without a format of their own, such as whole numbers and text, use their ordinary
      // text form.
      result.SetAsString(value.AsString());
      return;
  }
}

}  // namespace kvn
