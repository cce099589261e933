// The evaluator's frame (handler table, node values, preparation, the empty virtual
// operations), its operators with the date, time and interval arithmetic, the three-valued
// logic and the predicates. A handler evaluates its operands first; with StandardNull set a
// null operand makes the result null unless the handler's own rule says otherwise. Integer and
// Decimal sums, differences and products are formed in 128 bits and range-checked before they
// are stored, so an overflow is a 1011 error and never a wrapped number.
#include "dbengine/sql/evaluator.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <utility>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/pattern_match.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/evaluator_support.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_token.h"
#include "platform/core/float_math.h"
#include "platform/core/str_convert.h"

// ---- Checked number arithmetic ----

namespace kvn::eval {

// Reports a number that does not fit the result's type. The result supplies the type and subtype
// from which the reason is worded; the text is the number as it should appear in the message.
// Control does not come back from here, since RaiseForeignError, marked noreturn, ends in the same
// RaiseValueError. The Fit functions rely on that and narrow the number straight after their test.
void RaiseRange(TKVNValue& result, const std::string& text) {
  result.RaiseRangeError(text, true);
  RaiseValueError("value", text, RangeReason(result.DataType(), result.SubType()));
}

std::string Int128Text(__int128 value) {
  // The loop below writes nothing for zero, so zero needs its own answer.
  if (value == 0) return "0";
  const bool negative = value < 0;
  // The sign is taken off in unsigned arithmetic because the smallest 128-bit number has no
  // positive counterpart: negating it as a signed number would overflow, while the unsigned
  // negation gives its exact magnitude.
  unsigned __int128 magnitude =
      negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
  std::string digits;
  while (magnitude != 0) {
    // Digits come out lowest first, so each goes in at the front: 120 yields 0, then 20, then 120.
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

namespace {

// A Decimal image as its number, for the text of a range error.
std::string DecimalImageText(__int128 image) {
  const __int128 scale = pw::kCurrencyScale;
  __int128 fraction = image % scale;
  // The remainder carries the sign of the image, and the sign belongs only in front of the whole
  // part.
  if (fraction < 0) fraction = -fraction;
  std::string text = Int128Text(image / scale);
  // A whole part of zero has lost the sign. With a scale of 10000 the image -5000 divides to 0,
  // and only this line turns "0.5000" into "-0.5000".
  if (image < 0 && image / scale == 0) text = "-" + text;
  std::string digits = Int128Text(fraction);
  // The fraction is padded to four digits, or its leading zeros would vanish: a fraction of 25 has
  // to read .0025 and not .25. The padding length stays non-negative only while the scale leaves
  // at most four digits.
  return text + "." + std::string(4 - digits.size(), '0') + digits;
}

// The bounds are held as 128-bit numbers so that an image is compared at full width, before
// anything is narrowed.
constexpr __int128 kInt64Min = INT64_MIN;
constexpr __int128 kInt64Max = INT64_MAX;

}  // namespace

void RaiseWholeRange(TKVNValue& result, __int128 value) {
  RaiseRange(result, Int128Text(value));
}

// Narrows a 128-bit image to the stored 64-bit one. The cast loses nothing because an image
// outside the 64-bit range has already raised. The result is not written here; it only gives the
// error its type.
pw::Currency FitDecimal(__int128 image, TKVNValue& result) {
  if (image < kInt64Min || image > kInt64Max) RaiseRange(result, DecimalImageText(image));
  return static_cast<pw::Currency>(image);
}

// Divides and rounds to the nearest whole image, with an exact half going to the even neighbour.
// 25 / 10 has quotient 2 and remainder 5, a half on an even quotient, and stays 2; 35 / 10 has
// quotient 3, a half on an odd one, and becomes 4. The denominator must not be zero, which
// OpDivide sees to before it calls down here.
pw::Currency DivideToEven(__int128 numerator, __int128 denominator, TKVNValue& result) {
  __int128 quotient = numerator / denominator;
  const __int128 remainder = numerator % denominator;
  // Twice the remainder is set against the divisor so that the half is recognised exactly in whole
  // numbers. Both are made positive first, since the remainder takes the numerator's sign.
  const __int128 twice = 2 * (remainder < 0 ? -remainder : remainder);
  const __int128 divisor = denominator < 0 ? -denominator : denominator;
  // The quotient was truncated towards zero, so rounding moves it away from zero, in the direction
  // given by the two signs: -35 / 10 truncates to -3 and becomes -4. The signs come from the
  // operands because a quotient of 0 has none.
  if (twice > divisor || (twice == divisor && quotient % 2 != 0))
    quotient += (numerator < 0) != (denominator < 0) ? -1 : 1;
  return FitDecimal(quotient, result);
}

namespace {

constexpr __int128 kScale = pw::kCurrencyScale;

// Works on images, that is, numbers multiplied by the scale, with at least one operand a Decimal.
// A sum or difference needs both sides as images. A product or quotient uses the operands as they
// are and corrects the scale afterwards, which keeps a whole operand exact.
void DecimalArithmetic(std::uint8_t code, TKVNValue& result, TKVNValue& left, Kind left_kind,
                       TKVNValue& right, Kind right_kind) {
  const bool left_dec = left_kind == Kind::kDecimal;
  const bool right_dec = right_kind == Kind::kDecimal;
  // Decimal images, or whole numbers where the operand is an integer.
  const __int128 a = left_dec ? left.AsDecimal() : left.AsLargeInt();
  const __int128 b = right_dec ? right.AsDecimal() : right.AsLargeInt();
  // A whole operand becomes an image here for the sums: with a scale of 10000, 2 turns into 20000.
  // The widening product cannot overflow, as a 64-bit number times the scale stays far inside 128
  // bits.
  const __int128 a_image = left_dec ? a : a * kScale;
  const __int128 b_image = right_dec ? b : b * kScale;
  switch (code) {
    case kOpAdd:
      result.SetAsDecimal(FitDecimal(a_image + b_image, result));
      return;
    case kOpSubtract:
      result.SetAsDecimal(FitDecimal(a_image - b_image, result));
      return;
    case kOpMultiply:
      // A whole factor times an image is exact; two images carry the scale twice.
      if (left_dec && right_dec)
        result.SetAsDecimal(DivideToEven(a * b, kScale, result));
      else
        result.SetAsDecimal(FitDecimal(a * b, result));
      return;
    case kOpDivide:
      // The quotient must again carry the scale once. Two images cancel it, so the numerator gets
      // it back; an image over a whole number keeps it; a whole number over an image needs it
      // twice. With a scale of 10000, 1 / 0.5 is 1 * 10000 * 10000 / 5000 = 20000, the image of 2.
      // Scaling before dividing keeps the fraction that the rounding needs.
      if (left_dec && right_dec)
        result.SetAsDecimal(DivideToEven(a * kScale, b, result));
      else if (left_dec)
        result.SetAsDecimal(DivideToEven(a, b, result));
      else
        result.SetAsDecimal(DivideToEven(a * kScale * kScale, b, result));
      return;
    default:
      return;
  }
}

}  // namespace

// Handles operands that are both whole numbers. Two operands of the int kinds go to IntArithmetic
// except for a division; everything else is worked out in 128 bits and then fitted to the result.
// For a division the divisor must already be known not to be zero.
void WholeArithmetic(std::uint8_t code, TKVNValue& result, TKVNValue& left, TKVNValue& right,
                     bool both_int, bool whole_result) {
  if (both_int && code != kOpDivide) {
    IntArithmetic(code, result, left, right);
    return;
  }
  const __int128 a = WholeValue(left);
  const __int128 b = WholeValue(right);
  __int128 value = 0;
  switch (code) {
    case kOpAdd: value = a + b; break;
    case kOpSubtract: value = a - b; break;
    case kOpMultiply: value = a * b; break;
    case kOpDivide:
      // The type of the result decides what a division means: 7 / 2 is 3.5 where the result is not
      // a whole number, and 3 where it is.
      if (!whole_result) {
        result.SetAsFloat(static_cast<double>(a) / static_cast<double>(b));
        return;
      }
      value = a / b;  // truncating, as the double quotient stored into a whole number is
      break;
    default:
      return;
  }
  // The 128-bit quotient is range-checked like any other result: -2147483648 / -1 gives
  // 2147483648, which FitInt32 refuses where a 32-bit division would have overflowed.
  if (both_int)
    SetIntegerResult(result, FitInt32(value, result));
  else
    SetLargeIntResult(result, FitInt64(value, result));
}

// Does arithmetic on two numbers of whatever number kinds and returns false, with the result
// untouched, when either operand is not a number. whole_result is read only for a division of two
// whole numbers. The caller must rule out a zero divisor first.
bool NumberArithmetic(std::uint8_t code, TKVNValue& result, TKVNValue& left_operand,
                      TKVNValue& right_operand, bool whole_result) {
  const Kind left_kind = KindOf(left_operand);
  const Kind right_kind = KindOf(right_operand);
  if (!IsNumber(left_kind) || !IsNumber(right_kind)) return false;
  // A number read as a number converts nothing, so the data is read where it lies.
  TKVNValue& left = left_operand.ReadTarget();
  TKVNValue& right = right_operand.ReadTarget();
  // The widest kind decides: one Float makes the whole operation a Float one, otherwise one
  // Decimal makes it a Decimal one, and only two whole numbers are left for WholeArithmetic. The
  // order of the tests matters, since a Float beside a Decimal must not reach the Decimal branch,
  // which reads its other operand as a whole number.
  if (left_kind == Kind::kFloat || right_kind == Kind::kFloat) {
    const double a = left.AsFloat();
    const double b = right.AsFloat();
    switch (code) {
      case kOpAdd: result.SetAsFloat(a + b); break;
      case kOpSubtract: result.SetAsFloat(a - b); break;
      case kOpMultiply: result.SetAsFloat(a * b); break;
      case kOpDivide: result.SetAsFloat(a / b); break;
      default: break;
    }
  } else if (left_kind == Kind::kDecimal || right_kind == Kind::kDecimal) {
    DecimalArithmetic(code, result, left, left_kind, right, right_kind);
  } else {
    WholeArithmetic(code, result, left, right,
                    IsInt(left_kind) && IsInt(right_kind), whole_result);
  }
  return true;
}

// The test OpDivide makes before dividing. A negative floating-point zero counts as zero, because
// it compares equal to 0.0, and a value that is not a number is never zero here.
bool IsZeroNumber(TKVNValue& value) {
  switch (KindOf(value)) {
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kBigInt: return value.AsLargeInt() == 0;
    case Kind::kFloat: return value.AsFloat() == 0.0;
    case Kind::kDecimal: return value.AsDecimal() == 0;
    default: return false;
  }
}

// Gives a value's characters without copying where it is text with a buffer, and otherwise
// converts it into scratch. The view points into the value or into scratch, so both must outlive
// it and stay unchanged while it is read; two values read side by side need a scratch string each.
std::string_view TextOf(TKVNValue& value, std::string& scratch) {
  if (KindOf(value) == Kind::kText) {
    std::int32_t length = 0;
    const char* buffer =
        Raw(ReadTargetOf(value), [&length](auto& v) { return v.GetStringBuffer(length); });
    if (buffer != nullptr) return {buffer, static_cast<std::size_t>(length)};
  }
  scratch = value.AsString();
  return scratch;
}

}  // namespace kvn::eval

namespace kvn {

using eval::Kind;
using eval::KindOf;

namespace {

// Mixes several device numbers with the clock, so that evaluators made one after another start
// from different states even if one source gives little variation.
std::uint64_t RandomSeed() {
  std::random_device device;
  const std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                             static_cast<std::uint64_t>(
                                 std::chrono::steady_clock::now().time_since_epoch().count());
  // The seed is never zero; a fixed non-zero number takes its place in that one case.
  return seed == 0 ? 0x9E3779B97F4A7C15ull : seed;
}

// Whether code lies in [first, last].
constexpr bool InRange(std::uint8_t code, std::uint8_t first, std::uint8_t last) {
  // One comparison covers both ends. A code below first makes the difference negative, which
  // becomes a huge unsigned number: for the range 10 to 20, code 9 gives -1, read as 4294967295,
  // which exceeds 10. last must not be below first.
  return static_cast<unsigned>(code - first) <= static_cast<unsigned>(last - first);
}

// Looked up for every node evaluated: inlined there.
[[gnu::always_inline]] inline std::int32_t HandlerIndex(const TKVNExprToken& node) {
  // Operators, predicates and functions number their codes separately, so each family is shifted
  // into its own stretch of the one table: operators as they are, predicates less 91, functions
  // plus 10. FillHandlers stores with the same shifts, and the two must change together. A code
  // outside its family's range gives 0, the entry that stays nil.
  const std::uint8_t code = node.Code;
  switch (node.Kind) {
    case kKindBinary:
    case kKindUnary:
      return InRange(code, kOpAdd, kOpDateDifference) ? code : 0;
    case kKindPredicate:
      return InRange(code, kPredBetween, kPredNotLike) ? code - 91 : 0;
    case kKindFunctionCall:
      return InRange(code, kFirstFunctionCode, kLastFunctionCode) ? code + 10 : 0;
    default:
      return 0;
  }
}

// What a prepared node runs (TKVNExprToken::Step); an unprepared node, or one of another
// shape, is looked up by its code.
enum : std::uint8_t {
  kStepByCode = 0,
  kStepWholeCompare,
  kStepWholeArithmetic,
  kStepAnd,
  kStepOr,
};

// An operand whose evaluation reads the row and changes nothing else, so that the handler by
// code may evaluate it again.
bool IsPlainOperand(const TKVNExprToken* node) {
  return node != nullptr && (node->Kind == kKindConstant || node->Kind == kKindColumnRef ||
                             node->Step == kStepWholeArithmetic);
}

// Two plain operands typed as one whole-number type.
bool PlainWholeOperands(const TKVNExprToken& node) {
  // The types compared are those of the nodes, known before any row is read. The steps check the
  // types of the actual values again when they run, since a value need not have its node's type.
  const TKVNExprToken* left = node.Left();
  const TKVNExprToken* right = node.Right();
  return IsPlainOperand(left) && IsPlainOperand(right) && left->DataType == right->DataType &&
         eval::IsWholeType(left->DataType);
}

// Picks the shortcut for a node from its code and from its operands' types and steps. It reads the
// Step of the operands, so those must have been chosen already; PrepareTokenTree guarantees that
// by working upwards from the leaves.
std::uint8_t ChooseStep(const TKVNExprToken& node) {
  if (node.Kind != kKindBinary) return kStepByCode;
  switch (node.Code) {
    case kOpEqual:
    case kOpNotEqual:
    case kOpGreater:
    case kOpGreaterOrEqual:
    case kOpLess:
    case kOpLessOrEqual:
      return PlainWholeOperands(node) ? kStepWholeCompare : kStepByCode;
    case kOpAdd:
    case kOpSubtract:
    case kOpMultiply:
      return PlainWholeOperands(node) && eval::IsWholeType(node.DataType) ? kStepWholeArithmetic
                                                                           : kStepByCode;
    // Truth values, looked up once.
    case kOpAnd:
      return node.DataType == kTypeBoolean ? kStepAnd : kStepByCode;
    case kOpOr:
      return node.DataType == kTypeBoolean ? kStepOr : kStepByCode;
    default:
      return kStepByCode;
  }
}

// The counts of two intervals added (sign 1) or subtracted (sign -1), as the left's kind.
void IntervalSum(TKVNValue& result, TKVNValue& left, TKVNValue& right, int sign) {
  // The right-hand count is widened before the sign is applied, so neither the negation nor the
  // sum can wrap; the total is then range-checked against the 32 bits of a month count or the 64
  // bits of a day-time count.
  if (KindOf(left) == Kind::kYearMonth)
    result.SetAsYearMonthInterval(eval::FitInt32(
        left.AsYearMonthInterval() + sign * static_cast<__int128>(right.AsYearMonthInterval()),
        result));
  else
    result.SetAsDayTimeInterval(eval::FitInt64(
        left.AsDayTimeInterval() + sign * static_cast<__int128>(right.AsDayTimeInterval()),
        result));
}

// Without standard NULL behaviour validation lets a NULL literal stand beside a typed operand
// as that operand's type (the literal itself stays untyped); its value takes that type too, so
// that it reads as the type's cleared data: NULL + 1 is 1, 'a' + NULL is 'a'.
inline void TypeNullLiteral(TKVNValue& value, const TKVNExprToken& other) {
  // Data type 0 marks the untyped literal, so a value that already has a type passes through
  // untouched, and so does a literal whose type was set in an earlier evaluation. Where the other
  // side has no type either, there is nothing to take over.
  if (value.DataType() != 0 || !value.IsNull() || other.DataType == 0) return;
  value.SetDataType(other.DataType);
  value.SetSubType(other.SubType);
  value.SetLength(other.Length);
  value.SetScale(other.Scale);
  value.SetCollation(other.Collation);
  // The mark is set last, after the type is complete, so the value ends as a NULL of its new type.
  value.SetIsNull(true);
}

bool IsInterval(Kind kind) { return kind == Kind::kYearMonth || kind == Kind::kDayTime; }

bool IsDateOrTime(Kind kind) {
  return kind == Kind::kDate || kind == Kind::kTime || kind == Kind::kTimestamp;
}

// A number plus an interval, or an interval plus a date, time or timestamp.
bool IntervalOnTheWrongSide(TKVNValue& left, TKVNValue& right) {
  const Kind l = KindOf(left);
  const Kind r = KindOf(right);
  return (eval::IsNumber(l) && IsInterval(r)) || (IsInterval(l) && IsDateOrTime(r));
}

// A date ordered against a timestamp: the date stands for its midnight, whichever side it is
// on (a value compares in its own type, which would drop the timestamp's time).
bool DateAndTimestamp(TKVNValue& left, TKVNValue& right) {
  const Kind l = KindOf(left);
  const Kind r = KindOf(right);
  return (l == Kind::kDate && r == Kind::kTimestamp) || (l == Kind::kTimestamp && r == Kind::kDate);
}

// A Boolean beside an integer compares as truth values, whichever side it is on: the filter
// rewrite turns an integer condition c into c = TRUE, which must hold for every c but 0.
bool BooleanAndInteger(TKVNValue& left, TKVNValue& right) {
  const Kind l = KindOf(left);
  const Kind r = KindOf(right);
  return (l == Kind::kBoolean && eval::IsWhole(r)) || (eval::IsWhole(l) && r == Kind::kBoolean);
}

// The two counts are compared and not subtracted, because the difference of two 64-bit numbers can
// overflow and its sign would then be wrong.
int CompareAsTimestamps(TKVNValue& left, TKVNValue& right) {
  const std::int64_t a = left.AsTimestamp();
  const std::int64_t b = right.AsTimestamp();
  return a < b ? -1 : (a > b ? 1 : 0);
}

// 1011 naming the function or operator whose evaluation the platform's error stopped.
[[noreturn]] void RaiseForeignError(const TKVNExprToken& node, const pw::Exception& error) {
  const std::string name = node.Kind == kKindFunctionCall ? FunctionName(node) : node.Text;
  RaiseValueError("expression", name, error.Message());
}

}  // namespace

// The handler table is filled once here and not changed afterwards in this code. StandardNull sets
// the NULL rules that the handlers read at each evaluation.
TKVNExprEvaluator::TKVNExprEvaluator(bool standard_null)
    : StandardNull(standard_null), random_state_(RandomSeed()) {
  FillHandlers();
}

TKVNExprEvaluator::~TKVNExprEvaluator() = default;

// Entry 0 and any index outside the table answer nil, so a caller can pass HandlerIndex's result
// without checking it.
TKVNExprEvaluator::THandler TKVNExprEvaluator::Handler(std::int32_t index) const {
  return index >= 1 && index <= kHandlerCount ? handlers_[index] : nullptr;
}

// Tells whether a tree has a node that this class alone cannot answer because it needs a session,
// a cursor, the catalog or a query. It walks the whole tree and stops at the first such node. A
// new operation that the base leaves empty has to be added to the list, or trees using it will be
// reported as needing nothing more.
bool TKVNExprEvaluator::NeedsMoreThanTheBase(const TKVNExprToken& tree) {
  using E = TKVNExprEvaluator;
  // This evaluator exists only for its handler table, so its NULL setting is of no consequence. It
  // is built once, on the first call.
  static const E base(false);
  static const std::array<THandler, 20> left_empty{
      &E::CallUserFunction,        &E::AggregateCount,          &E::AggregateList,
      &E::AggregateMax,            &E::AggregateMin,            &E::AggregateSum,
      &E::AggregateSumSquare,      &E::PredContains,            &E::FnExists,
      &E::ExceptionFunction,       &E::CursorFunction,          &E::FunctionRowsAffected,
      &E::FunctionCardinality,     &E::FunctionCurrentComputer, &E::FunctionCurrentDatabase,
      &E::FunctionCurrentUser,     &E::FunctionCurrentVersion,  &E::FunctionInTransaction,
      &E::FunctionLoadingUpdates,  &E::FunctionOperation};
  // Queries and table entries have no handler in the table, so they are recognised by their kind
  // before the look-up.
  if (tree.Kind == kKindQuery || tree.Kind == kKindFromEntry) return true;
  const THandler handler = base.Handler(HandlerIndex(tree));
  if (handler != nullptr &&
      std::find(left_empty.begin(), left_empty.end(), handler) != left_empty.end())
    return true;
  for (const TKVNExprToken* operand : {tree.Left(), tree.Right()})
    if (operand != nullptr && NeedsMoreThanTheBase(*operand)) return true;
  // Operands hang either on the two sides or in the item list, according to the kind of node, so
  // both places are searched.
  for (std::int32_t i = 0; i < tree.ItemCount(); ++i)
    if (const TKVNExprToken* item = tree.Item(i); item != nullptr && NeedsMoreThanTheBase(*item))
      return true;
  return false;
}

// Computes one node and leaves the answer in its Value; handlers reach their operands through
// Operand, which comes back here for nested expressions. The value is made before a handler runs,
// so handlers write to it without a check. Constants, column references and others with neither
// step nor handler are finished once the value exists.
void TKVNExprEvaluator::Evaluate(TKVNExprToken& node) {
  InitTokenValue(node);
  // Entry 0, where every node without a handler looks, is nil. A prepared node's step needs
  // no look-up.
  const THandler handler =
      node.Step == kStepByCode ? handlers_[static_cast<std::size_t>(HandlerIndex(node))] : nullptr;
  if (handler == nullptr && node.Step == kStepByCode) {
    switch (node.Kind) {
      case kKindQuery: EvaluateQuery(node); return;
      case kKindRowValue: EvaluateRowValue(node); return;
      case kKindFromEntry: EvaluateTable(node); return;
      default: return;
    }
  }
  // The float library's errors (a domain error, an overflow) and the class library's
  // conversion errors leave an engine call only as the engine's own 1011.
  try {
    // Library errors are caught at the innermost node whose handler met them, since nested
    // operands pass through this same block. The message therefore names the operation that failed
    // and not the whole expression around it.
    switch (node.Step) {
      case kStepWholeCompare:
        // A step returns false when the values do not have the shape it was chosen for. The
        // ordinary handler then begins again and evaluates the operands a second time, which
        // changes nothing because only plain operands lead to this step.
        if (!WholeCompareStep(node)) OpCompare(node);
        return;
      case kStepWholeArithmetic:
        // The operator code is itself the table index, with no shift, and only addition,
        // subtraction and multiplication are given this step, so the entry is always filled.
        if (!WholeArithmeticStep(node)) (this->*handlers_[node.Code])(node);
        return;
      case kStepAnd: OpAnd(node); return;
      case kStepOr: OpOr(node); return;
      default: (this->*handler)(node); return;
    }
  } catch (const pw::EMathError& error) {
    RaiseForeignError(node, error);
  } catch (const pw::EConvertError& error) {
    RaiseForeignError(node, error);
  }
}

void TKVNExprEvaluator::EvaluateExpr(TKVNExprToken* node) {
  if (node != nullptr) Evaluate(*node);
}

void TKVNExprEvaluator::Prepare(TKVNExprToken* tree) {
  if (tree != nullptr) PrepareTokenTree(*tree);
}

// Frees the values of the whole tree but leaves each node's chosen step in place. A later Evaluate
// makes the values it needs again.
void TKVNExprEvaluator::Unprepare(TKVNExprToken* tree) {
  if (tree != nullptr) FreeTokenTreeValues(*tree);
}

// Makes the empty value object for a node. A cast to a type with a length gets its own class of
// value; everything else gets the ordinary contained value. The type is not set here:
// InitTokenValue does that on what it receives.
std::unique_ptr<TKVNValue> TKVNExprEvaluator::CreateValue(TKVNExprToken& node) {
  std::unique_ptr<TKVNContainedValue> value;
  if (node.Kind == kKindFunctionCall && node.Code == eval::kFnCast && node.Length > 0)
    value = std::make_unique<TKVNCastContainedValue>();
  else
    value = std::make_unique<TKVNContainedValue>();
  value->SetLengthCheck(false);
  return value;
}

void TKVNExprEvaluator::InitTokenValue(TKVNExprToken& node) {
  // A value is made once and reused for every later row, so anything that must be fresh for a row
  // has to be written by the handler. A constant's text is also converted only this one time.
  if (node.Value) return;
  node.Value = CreateValue(node);
  TKVNValue& value = *node.Value;
  value.SetDataType(node.DataType);
  value.SetSubType(node.SubType);
  value.SetLength(node.Length);
  value.SetScale(node.Scale);
  value.SetCollation(node.Collation);
  // The type was set above so that a constant's text is stored into a value that already has its
  // type: the text 12 on an integer node is held as an integer. Any other node starts as NULL
  // until a handler writes to it.
  if (node.Kind == kKindConstant && !node.IsNullConstant())
    value.SetAsString(node.Text);
  else
    value.SetIsNull(true);
}

// Evaluates the members of a row in order; the row's own value carries nothing but the NULL mark.
// Members keep their results in their own values, where CompareRows reads them.
void TKVNExprEvaluator::EvaluateRowValue(TKVNExprToken& node) {
  bool any_null = false;
  for (std::int32_t i = 0; i < node.ItemCount(); ++i) {
    TKVNExprToken* item = node.Item(i);
    // Every member is evaluated even after one proved NULL, because a comparison may still need
    // the later ones.
    if (item != nullptr && Operand(*item).IsNull()) any_null = true;
  }
  // Only the mark: clearing the row would clear its members, and through a column reference
  // the column's value in the cursor's row.
  node.Value->SetNullFlag(StandardNull && any_null);
}

// What needs a session, a cursor, the catalog or a query: the overriding evaluators answer.
void TKVNExprEvaluator::EvaluateQuery(TKVNExprToken&) {}
// CompareRows reads a nil column value as an unknown member, so this answer makes a comparison
// NULL unless another member settles it.
TKVNValue* TKVNExprEvaluator::QueryColumnValue(TKVNExprToken&, std::int32_t) { return nullptr; }
void TKVNExprEvaluator::EvaluateTable(TKVNExprToken&) {}
void TKVNExprEvaluator::CallUserFunction(TKVNExprToken&) {}
void TKVNExprEvaluator::AggregateCount(TKVNExprToken&) {}
void TKVNExprEvaluator::AggregateList(TKVNExprToken&) {}
void TKVNExprEvaluator::AggregateMax(TKVNExprToken&) {}
void TKVNExprEvaluator::AggregateMin(TKVNExprToken&) {}
void TKVNExprEvaluator::AggregateSum(TKVNExprToken&) {}
void TKVNExprEvaluator::AggregateSumSquare(TKVNExprToken&) {}
void TKVNExprEvaluator::EvaluateInQuery(TKVNExprToken&, std::int32_t, TKVNExprToken&,
                                        TKVNExprToken&) {}
void TKVNExprEvaluator::EvaluateExists(TKVNExprToken&, TKVNExprToken&) {}
void TKVNExprEvaluator::EvaluateContains(TKVNExprToken&, TKVNExprToken&, TKVNExprToken&) {}
void TKVNExprEvaluator::ExceptionFunction(TKVNExprToken&) {}
// Here the base does have an answer, so this function is not among those NeedsMoreThanTheBase
// looks for.
void TKVNExprEvaluator::FunctionAborted(TKVNExprToken& node) {
  eval::SetBooleanResult(*node.Value, false);
}
void TKVNExprEvaluator::CursorFunction(TKVNExprToken&) {}
void TKVNExprEvaluator::FunctionRowsAffected(TKVNExprToken&) {}
void TKVNExprEvaluator::FunctionCardinality(TKVNExprToken&) {}
void TKVNExprEvaluator::FunctionCurrentComputer(TKVNExprToken&) {}
void TKVNExprEvaluator::FunctionCurrentDatabase(TKVNExprToken&) {}
void TKVNExprEvaluator::FunctionCurrentUser(TKVNExprToken&) {}
void TKVNExprEvaluator::FunctionCurrentVersion(TKVNExprToken&) {}
void TKVNExprEvaluator::FunctionInTransaction(TKVNExprToken&) {}
void TKVNExprEvaluator::FunctionLoadingUpdates(TKVNExprToken&) {}
void TKVNExprEvaluator::FunctionOperation(TKVNExprToken&) {}
void TKVNExprEvaluator::PrepareToken(TKVNExprToken&) {}

// Prepares operands before the node that uses them. For (a + b) > 5 over integers, the sum first
// gets its arithmetic step, which makes it a plain operand, and only then can the comparison get
// its whole-number step. The reverse order would leave the comparison on the slower path by code.
void TKVNExprEvaluator::PrepareTokenTree(TKVNExprToken& node) {
  if (node.Left() != nullptr) PrepareTokenTree(*node.Left());
  if (node.Right() != nullptr) PrepareTokenTree(*node.Right());
  for (std::int32_t i = 0; i < node.ItemCount(); ++i)
    if (TKVNExprToken* item = node.Item(i)) PrepareTokenTree(*item);
  node.Step = ChooseStep(node);
  PrepareToken(node);
}

void TKVNExprEvaluator::FreeTokenTreeValues(TKVNExprToken& node) {
  if (node.Left() != nullptr) FreeTokenTreeValues(*node.Left());
  if (node.Right() != nullptr) FreeTokenTreeValues(*node.Right());
  for (std::int32_t i = 0; i < node.ItemCount(); ++i)
    if (TKVNExprToken* item = node.Item(i)) FreeTokenTreeValues(*item);
  FreeTokenValue(node);
}

// Dropping the value is enough to have it made anew, as InitTokenValue builds one wherever none
// exists. References obtained from Operand for this node end here.
void TKVNExprEvaluator::FreeTokenValue(TKVNExprToken& node) { node.Value.reset(); }

TKVNEvaluatorContext* TKVNExprEvaluator::SwapContext(TKVNEvaluatorContext*) { return nullptr; }
void TKVNExprEvaluator::RestoreContext(TKVNEvaluatorContext*) {}
void TKVNExprEvaluator::BindRowVariable(TKVNExprToken&, TKVNValues*) {}
void TKVNExprEvaluator::UnbindRowVariable(TKVNExprToken&) {}
void TKVNExprEvaluator::ExecuteRoutineBody(TKVNExprToken&) {}

// Evaluates an operand and returns its value, which belongs to the node: the caller must not keep
// the reference beyond the node's value. Constants and column references go round Evaluate, which
// has no handler to run for them.
TKVNValue& TKVNExprEvaluator::Operand(TKVNExprToken& node) {
  switch (node.Kind) {
    case kKindConstant:
      // A constant's value, once made, holds the constant for good: evaluating it does nothing.
      if (!node.Value) InitTokenValue(node);
      break;
    case kKindColumnRef:
      // A column reference has no handler: evaluating it is initialising its value.
      InitTokenValue(node);
      break;
    default:
      Evaluate(node);
      break;
  }
  return *node.Value;
}

// Applies the standard rule for one operand: a NULL makes the result NULL and the answer true, on
// which the handler returns at once. Without StandardNull it is always false, and the handler goes
// on to read the NULL operand as data.
bool TKVNExprEvaluator::NullResult(TKVNExprToken& node, TKVNValue& operand) {
  if (!StandardNull || !operand.IsNull()) return false;
  node.Value->SetIsNull(true);
  return true;
}

// Evaluates both operands and settles the NULL rule for them. True means the result has already
// been set to NULL and the handler must return; false means left and right point at values ready
// to be read. The pointers may lead past the nodes' own values to where the data lies, so they are
// for reading only.
bool TKVNExprEvaluator::BinaryOperands(TKVNExprToken& node, TKVNValue*& left,
                                       TKVNValue*& right) {
  left = &Operand(*node.Left());
  right = &Operand(*node.Right());
  if (left->DataType() == right->DataType() && left->DataType() != 0) {
    // Two operands of one type are read in that type, which converts nothing: their data is
    // read where it lies. Neither is an untyped NULL literal.
    left = &eval::ReadTargetOf(*left);
    right = &eval::ReadTargetOf(*right);
    if (StandardNull && (eval::IsNullValue(*left) || eval::IsNullValue(*right))) {
      node.Value->SetIsNull(true);
      return true;
    }
    return false;
  }
  // With StandardNull every NULL ends here, so a literal is given a type below only when that
  // setting is off. The test comes first so that under standard behaviour the literal keeps its
  // untyped form.
  if (StandardNull && (left->IsNull() || right->IsNull())) {
    node.Value->SetIsNull(true);
    return true;
  }
  // Each side looks to the other's node for a type, not to its value. At most one side can change,
  // because two untyped literals offer each other nothing.
  TypeNullLiteral(*left, *node.Right());
  TypeNullLiteral(*right, *node.Left());
  return false;
}

// Builds the table that HandlerIndex points into. The entries are member pointers, so an entry for
// a virtual operation runs the override of a derived evaluator without the table being filled
// again.
void TKVNExprEvaluator::FillHandlers() {
  using E = TKVNExprEvaluator;
  // Codes not named below stay nil, entry 0 among them, and Evaluate depends on that to recognise
  // nodes without a handler.
  handlers_.fill(nullptr);
  auto op = [this](std::uint8_t code, THandler handler) { handlers_[code] = handler; };
  // The same shifts as in HandlerIndex. Function code 17, for instance, is stored at 27, and the
  // look-up for a call with code 17 also arrives at 27.
  auto predicate = [this](std::uint8_t code, THandler handler) { handlers_[code - 91] = handler; };
  auto function = [this](std::uint8_t code, THandler handler) { handlers_[code + 10] = handler; };

  op(kOpAdd, &E::OpAdd);
  op(kOpAnd, &E::OpAnd);
  op(kOpDivide, &E::OpDivide);
  // Codes that share a handler are told apart inside it by node.Code, as the six comparisons are
  // in ComparisonHolds. The same holds for the predicate pairs such as BETWEEN and NOT BETWEEN,
  // where the handler turns the answer round.
  for (std::uint8_t code : {kOpEqual, kOpGreaterOrEqual, kOpGreater, kOpLessOrEqual, kOpLess,
                            kOpNotEqual})
    op(code, &E::OpCompare);
  op(kOpMod, &E::OpMod);
  op(kOpMultiply, &E::OpMultiply);
  op(kOpNegate, &E::OpNegate);
  op(kOpNot, &E::OpNot);
  op(kOpOr, &E::OpOr);
  op(kOpSubtract, &E::OpSubtract);
  op(kOpDateDifference, &E::OpDateDifference);

  predicate(kPredBetween, &E::PredBetween);
  predicate(kPredNotBetween, &E::PredBetween);
  predicate(kPredContains, &E::PredContains);
  predicate(kPredDoesNotContain, &E::PredContains);
  predicate(kPredIn, &E::PredIn);
  predicate(kPredNotIn, &E::PredNotIn);
  predicate(kPredIsNull, &E::PredIsNull);
  predicate(kPredIsNotNull, &E::PredIsNull);
  predicate(kPredLike, &E::PredLike);
  predicate(kPredNotLike, &E::PredLike);

  function(17, &E::FunctionAborted);
  function(18, &E::FnAbs);
  for (std::uint8_t code : {19, 20, 21, 34, 35, 45, 50, 71, 72, 83, 94, 95, 100})
    function(code, &E::FnFloat);
  function(22, &E::FnAtan2);
  function(kFuncAvg, &E::FnAvg);
  for (std::uint8_t code : {24, 31, 32, 46, 89, 92}) function(code, &E::CursorFunction);
  function(25, &E::FunctionCardinality);
  function(28, &E::FnCast);
  function(29, &E::FnCeilingFloor);
  function(30, &E::FnCoalesce);
  function(33, &E::FnConcat);
  function(kFuncCount, &E::AggregateCount);
  function(37, &E::FunctionCurrentComputer);
  function(38, &E::FunctionCurrentDatabase);
  for (std::uint8_t code : {39, 41, 42}) function(code, &E::FnCurrentDateTime);
  function(40, &E::FnCurrentGuid);
  function(43, &E::FunctionCurrentUser);
  function(44, &E::FunctionCurrentVersion);
  function(47, &E::ExceptionFunction);
  function(48, &E::ExceptionFunction);
  function(49, &E::FnExists);
  // The loop takes the extract codes to be consecutive from day to year; a code placed between
  // them would be given this handler too.
  for (std::uint8_t code = kFuncExtractDay; code <= kFuncExtractYear; ++code)
    function(code, &E::FnExtract);
  function(62, &E::FnCeilingFloor);
  function(63, &E::FnCase);
  function(64, &E::FnIfNull);
  function(eval::kFnIf, &E::FnIf);
  function(66, &E::FunctionInTransaction);
  function(67, &E::FnLeftRight);
  function(68, &E::FnLength);
  function(kFuncList, &E::AggregateList);
  function(70, &E::FunctionLoadingUpdates);
  function(73, &E::FnCaseMapping);
  function(kFuncMax, &E::AggregateMax);
  function(kFuncMin, &E::AggregateMin);
  function(76, &E::FnNullIf);
  function(77, &E::FnOccursPosition);
  function(78, &E::FunctionOperation);
  function(79, &E::FnPi);
  function(80, &E::FnOccursPosition);
  function(81, &E::FnPower);
  function(82, &E::FnQuotedStr);
  function(84, &E::FnRand);
  function(85, &E::FnRepeat);
  function(86, &E::FnReplace);
  function(87, &E::FnLeftRight);
  function(88, &E::FnRoundTruncate);
  function(90, &E::FunctionRowsAffected);
  function(kFuncRunSum, &E::FnRunSum);
  function(93, &E::FnSign);
  function(kFuncStdDev, &E::FnStdDev);
  function(97, &E::FnSubstring);
  function(kFuncSum, &E::AggregateSum);
  function(kFuncSumOfSquares, &E::AggregateSumSquare);
  for (std::uint8_t code : {102, 103, 104}) function(code, &E::FnTrim);
  function(105, &E::FnRoundTruncate);
  function(kFuncUserDefined, &E::CallUserFunction);
  function(107, &E::FnCaseMapping);
}

// ---- Operators ----

void TKVNExprEvaluator::OpAdd(TKVNExprToken& node) {
  TKVNValue* left = nullptr;
  TKVNValue* right = nullptr;
  if (BinaryOperands(node, left, right)) return;
  TKVNValue& result = *node.Value;
  if (eval::SameTypeWholeArithmetic(kOpAdd, result, *left, *right)) return;
  // Validation admits an interval on the right of a number and on the left of a date, time
  // or timestamp; the sum is the same either way round.
  if (IntervalOnTheWrongSide(*left, *right)) std::swap(left, right);
  const Kind right_kind = KindOf(*right);
  switch (KindOf(*left)) {
    case Kind::kText:
      result.SetAsString(left->AsString() + right->AsString());
      return;
    case Kind::kBinary: {
      TKVNBytes bytes = left->AsBytes();
      const TKVNBytes tail = right->AsBytes();
      bytes.insert(bytes.end(), tail.begin(), tail.end());
      result.SetAsBytes(bytes);
      return;
    }
    case Kind::kDate:
      // Months leave a date a date, while a day-time interval may carry hours, so the date is
      // first widened to its midnight and the sum is a timestamp. The interval's own subtype goes
      // along, as it belongs to the count being added.
      if (right_kind == Kind::kYearMonth)
        result.SetAsDate(AddYearMonthIntervalToDate(left->AsDate(), right->AsYearMonthInterval(),
                                                    right->SubType()));
      else if (right_kind == Kind::kDayTime)
        result.SetAsTimestamp(AddDayTimeIntervalToTimestamp(
            DateValueToTimestamp(left->AsDate()), right->AsDayTimeInterval(), right->SubType()));
      return;
    case Kind::kTime:
      if (right_kind == Kind::kDayTime)
        result.SetAsTime(
            AddDayTimeIntervalToTime(left->AsTime(), right->AsDayTimeInterval(), right->SubType()));
      return;
    case Kind::kTimestamp:
      if (right_kind == Kind::kYearMonth)
        result.SetAsTimestamp(AddYearMonthIntervalToTimestamp(
            left->AsTimestamp(), right->AsYearMonthInterval(), right->SubType()));
      else if (right_kind == Kind::kDayTime)
        result.SetAsTimestamp(AddDayTimeIntervalToTimestamp(
            left->AsTimestamp(), right->AsDayTimeInterval(), right->SubType()));
      return;
    case Kind::kYearMonth:
    case Kind::kDayTime:
      // A number on the right counts months or days.
      if (right_kind == KindOf(*left) || eval::IsNumber(right_kind))
        IntervalSum(result, *left, *right, 1);
      return;
    default:
      // The last argument bears only on division, so for a sum it has no effect.
      eval::NumberArithmetic(kOpAdd, result, *left, *right, eval::IsWholeType(result.DataType()));
      return;
  }
}

// Subtracts by the kind of the left operand. Unlike OpAdd it never exchanges the operands, since
// the order decides the sign. Two points in time give a day-time interval; a point in time less an
// interval gives a point in time.
void TKVNExprEvaluator::OpSubtract(TKVNExprToken& node) {
  TKVNValue* left = nullptr;
  TKVNValue* right = nullptr;
  if (BinaryOperands(node, left, right)) return;
  TKVNValue& result = *node.Value;
  if (eval::SameTypeWholeArithmetic(kOpSubtract, result, *left, *right)) return;
  const Kind right_kind = KindOf(*right);
  switch (KindOf(*left)) {
    case Kind::kDate:
      // A difference is expressed in the subtype the node asks for, whereas taking an interval
      // away uses the subtype of that interval. Mixing up the two would pass the wrong unit to the
      // date arithmetic.
      if (right_kind == Kind::kDate)
        result.SetAsDayTimeInterval(
            DateDiffAsDayTimeInterval(left->AsDate(), right->AsDate(), node.SubType));
      else if (right_kind == Kind::kYearMonth)
        result.SetAsDate(SubtractYearMonthIntervalFromDate(
            left->AsDate(), right->AsYearMonthInterval(), right->SubType()));
      else if (right_kind == Kind::kDayTime)
        result.SetAsTimestamp(SubtractDayTimeIntervalFromTimestamp(
            DateValueToTimestamp(left->AsDate()), right->AsDayTimeInterval(), right->SubType()));
      return;
    case Kind::kTime:
      if (right_kind == Kind::kTime)
        result.SetAsDayTimeInterval(
            TimeDiffAsDayTimeInterval(left->AsTime(), right->AsTime(), node.SubType));
      else if (right_kind == Kind::kDayTime)
        result.SetAsTime(SubtractDayTimeIntervalFromTime(
            left->AsTime(), right->AsDayTimeInterval(), right->SubType()));
      return;
    case Kind::kTimestamp:
      // A date on the right counts from its midnight.
      if (right_kind == Kind::kTimestamp || right_kind == Kind::kDate)
        result.SetAsDayTimeInterval(
            TimestampDiffAsDayTimeInterval(left->AsTimestamp(), right->AsTimestamp(), node.SubType));
      else if (right_kind == Kind::kYearMonth)
        result.SetAsTimestamp(SubtractYearMonthIntervalFromTimestamp(
            left->AsTimestamp(), right->AsYearMonthInterval(), right->SubType()));
      else if (right_kind == Kind::kDayTime)
        result.SetAsTimestamp(SubtractDayTimeIntervalFromTimestamp(
            left->AsTimestamp(), right->AsDayTimeInterval(), right->SubType()));
      return;
    case Kind::kYearMonth:
    case Kind::kDayTime:
      if (right_kind == KindOf(*left)) IntervalSum(result, *left, *right, -1);
      return;
    default:
      eval::NumberArithmetic(kOpSubtract, result, *left, *right, eval::IsWholeType(result.DataType()));
      return;
  }
}

// Like a subtraction of dates or times, but the node's data type chooses between a year-month and
// a day-time interval, a choice OpSubtract does not offer.
void TKVNExprEvaluator::OpDateDifference(TKVNExprToken& node) {
  TKVNValue* left = nullptr;
  TKVNValue* right = nullptr;
  if (BinaryOperands(node, left, right)) return;
  TKVNValue& result = *node.Value;
  const Kind left_kind = KindOf(*left);
  const Kind right_kind = KindOf(*right);
  const bool year_month = node.DataType == kTypeYearMonthInterval;
  // A timestamp beside a date is read as a date here, so its time of day does not count.
  // OpSubtract differs: there the date is read as its midnight and the hours remain in the result.
  if ((left_kind == Kind::kDate || left_kind == Kind::kTimestamp) && right_kind == Kind::kDate) {
    if (year_month)
      result.SetAsYearMonthInterval(
          DateDiffAsYearMonthInterval(left->AsDate(), right->AsDate(), node.SubType));
    else
      result.SetAsDayTimeInterval(
          DateDiffAsDayTimeInterval(left->AsDate(), right->AsDate(), node.SubType));
  } else if (left_kind == Kind::kTimestamp && right_kind == Kind::kTimestamp) {
    // Months are counted between the two dates alone; only the day-time form below takes the time
    // of day into account.
    if (year_month)
      result.SetAsYearMonthInterval(
          DateDiffAsYearMonthInterval(left->AsDate(), right->AsDate(), node.SubType));
    else
      result.SetAsDayTimeInterval(
          TimestampDiffAsDayTimeInterval(left->AsTimestamp(), right->AsTimestamp(), node.SubType));
  } else if (left_kind == Kind::kTime && right_kind == Kind::kTime) {
    result.SetAsDayTimeInterval(
        TimeDiffAsDayTimeInterval(left->AsTime(), right->AsTime(), node.SubType));
  }
}

// Multiplies numbers, or an interval by a whole number on either side. The overflow checks for
// intervals lie with the interval functions, which receive the count, its subtype and the factor.
void TKVNExprEvaluator::OpMultiply(TKVNExprToken& node) {
  TKVNValue* left = nullptr;
  TKVNValue* right = nullptr;
  if (BinaryOperands(node, left, right)) return;
  TKVNValue& result = *node.Value;
  if (eval::SameTypeWholeArithmetic(kOpMultiply, result, *left, *right)) return;
  // The interval is brought to the left so that 3 times an interval and an interval times 3 take
  // the same branch.
  if (eval::IsWhole(KindOf(*left)) && IsInterval(KindOf(*right))) std::swap(left, right);
  const Kind left_kind = KindOf(*left);
  const bool whole_right = eval::IsWhole(KindOf(*right));
  if (left_kind == Kind::kYearMonth) {
    if (whole_right)
      result.SetAsYearMonthInterval(MultiplyYearMonthInterval(
          left->AsYearMonthInterval(), left->SubType(), right->AsLargeInt()));
  } else if (left_kind == Kind::kDayTime) {
    if (whole_right)
      result.SetAsDayTimeInterval(MultiplyDayTimeInterval(left->AsDayTimeInterval(),
                                                          left->SubType(), right->AsLargeInt()));
  } else {
    eval::NumberArithmetic(kOpMultiply, result, *left, *right, eval::IsWholeType(result.DataType()));
  }
}

// Fetches its operands itself, since BinaryOperands would settle the NULL rule before the divisor
// could be looked at. The zero test has to stand first for its rule to hold with StandardNull on
// or off.
void TKVNExprEvaluator::OpDivide(TKVNExprToken& node) {
  TKVNValue& left = Operand(*node.Left());
  TKVNValue& right = Operand(*node.Right());
  TKVNValue& result = *node.Value;
  const Kind left_kind = KindOf(left);
  // A zero divisor of a number gives NULL whatever StandardNull; an interval divided by zero
  // is the interval arithmetic's range error.
  if (eval::IsNumber(left_kind) && eval::IsZeroNumber(right)) {
    result.SetIsNull(true);
    return;
  }
  if (StandardNull && (left.IsNull() || right.IsNull())) {
    result.SetIsNull(true);
    return;
  }
  const bool whole_right = eval::IsWhole(KindOf(right));
  if (left_kind == Kind::kYearMonth) {
    if (whole_right)
      result.SetAsYearMonthInterval(
          DivideYearMonthInterval(left.AsYearMonthInterval(), left.SubType(), right.AsLargeInt()));
  } else if (left_kind == Kind::kDayTime) {
    if (whole_right)
      result.SetAsDayTimeInterval(
          DivideDayTimeInterval(left.AsDayTimeInterval(), left.SubType(), right.AsLargeInt()));
  } else {
    // A zero divisor of a number has already been answered, which the whole-number and Decimal
    // divisions depend on. The result's type decides whether a whole-number quotient is truncated.
    eval::NumberArithmetic(kOpDivide, result, left, right, eval::IsWholeType(result.DataType()));
  }
}

// Takes the remainder of two whole numbers or of two intervals of one kind. The remainder has the
// dividend's sign, so -7 by 3 gives -1. A zero divisor gives NULL whatever StandardNull, since a
// division by zero must not be carried out.
void TKVNExprEvaluator::OpMod(TKVNExprToken& node) {
  TKVNValue& left = Operand(*node.Left());
  TKVNValue& right = Operand(*node.Right());
  TKVNValue& result = *node.Value;
  const Kind left_kind = KindOf(left);
  const Kind right_kind = KindOf(right);
  if (StandardNull && (left.IsNull() || right.IsNull())) {
    result.SetIsNull(true);
    return;
  }
  if (eval::IsWhole(left_kind) && eval::IsWhole(right_kind)) {
    const std::int64_t divisor = right.AsLargeInt();
    if (divisor == 0) {
      result.SetIsNull(true);
      return;
    }
    // The remainder by -1 is 0; computing it would overflow at the minimum dividend.
    const std::int64_t remainder = divisor == -1 ? 0 : left.AsLargeInt() % divisor;
    // The narrowing loses nothing: a remainder is never larger in magnitude than the dividend,
    // which here fits 32 bits.
    if (eval::IsInt(left_kind) && eval::IsInt(right_kind))
      result.SetAsInteger(static_cast<std::int32_t>(remainder));
    else
      result.SetAsLargeInt(remainder);
  } else if (left_kind == Kind::kYearMonth && right_kind == Kind::kYearMonth) {
    // The month count is widened to 64 bits, so the remainder of the smallest 32-bit count by -1
    // is formed without overflow and needs no case of its own.
    const std::int64_t divisor = right.AsYearMonthInterval();
    if (divisor == 0) {
      result.SetIsNull(true);
      return;
    }
    result.SetAsYearMonthInterval(
        static_cast<std::int32_t>(left.AsYearMonthInterval() % divisor));
  } else if (left_kind == Kind::kDayTime && right_kind == Kind::kDayTime) {
    const std::int64_t divisor = right.AsDayTimeInterval();
    if (divisor == 0) {
      result.SetIsNull(true);
      return;
    }
    // Day-time counts already fill 64 bits, so a divisor of -1 is answered directly, as for whole
    // numbers above.
    result.SetAsDayTimeInterval(divisor == -1 ? 0 : left.AsDayTimeInterval() % divisor);
  }
}

// Changes the sign in the operand's own type. Each whole, Decimal or interval type has one value
// that cannot be negated, its minimum, so the negation is done in a wider type and checked before
// it is stored.
void TKVNExprEvaluator::OpNegate(TKVNExprToken& node) {
  TKVNValue& operand = Operand(*node.Left());
  if (NullResult(node, operand)) return;
  TKVNValue& result = *node.Value;
  switch (operand.DataType()) {
    case kTypeSmallInt: {
      const std::int32_t negated = -static_cast<std::int32_t>(operand.AsSmallInt());
      // Only -32768 fails: its negation, 32768, is one above the largest small integer.
      if (negated > INT16_MAX) eval::RaiseRange(result, std::to_string(negated));
      result.SetAsSmallInt(static_cast<std::int16_t>(negated));
      return;
    }
    case kTypeInteger:
      result.SetAsInteger(eval::FitInt32(-static_cast<__int128>(operand.AsInteger()), result));
      return;
    case kTypeBigInt:
      result.SetAsLargeInt(eval::FitInt64(-static_cast<__int128>(operand.AsLargeInt()), result));
      return;
    case kTypeFloat:
      // Negating a floating-point number only changes its sign, so there is no range to check.
      result.SetAsFloat(-operand.AsFloat());
      return;
    case kTypeDecimal:
      result.SetAsDecimal(eval::FitDecimal(-static_cast<__int128>(operand.AsDecimal()), result));
      return;
    case kTypeYearMonthInterval:
      result.SetAsYearMonthInterval(
          eval::FitInt32(-static_cast<__int128>(operand.AsYearMonthInterval()), result));
      return;
    case kTypeDayTimeInterval:
      result.SetAsDayTimeInterval(
          eval::FitInt64(-static_cast<__int128>(operand.AsDayTimeInterval()), result));
      return;
    default:
      return;
  }
}

// Evaluates the right operand only if the left does not settle the answer. A FALSE left makes the
// result FALSE without running the right side, so errors there never arise. With StandardNull,
// NULL AND FALSE is FALSE, while NULL AND TRUE and NULL AND NULL are NULL.
void TKVNExprEvaluator::OpAnd(TKVNExprToken& node) {
  TKVNValue& result = *node.Value;
  TKVNValue& left = Operand(*node.Left());
  // The literal takes its type from the right-hand node, which is known without evaluating that
  // side, so the short cut below is kept.
  TypeNullLiteral(left, *node.Right());
  if (eval::IsNullValue(left)) {
    TKVNValue& right = Operand(*node.Right());
    TypeNullLiteral(right, *node.Left());
    if (!StandardNull)
      eval::SetBooleanResult(result, right.AsBoolean());
    else if (right.IsNull() || right.AsBoolean())
      result.SetIsNull(true);
    else
      eval::SetBooleanResult(result, false);
  } else if (eval::TruthValue(left)) {
    TKVNValue& right = Operand(*node.Right());
    TypeNullLiteral(right, *node.Left());
    if (StandardNull && eval::IsNullValue(right))
      result.SetIsNull(true);
    else
      eval::SetBooleanResult(result, eval::TruthValue(right));
  } else {
    eval::SetBooleanResult(result, false);
  }
}

// The counterpart of OpAnd: a TRUE left settles the answer and the right operand is not evaluated.
// With StandardNull, NULL OR TRUE is TRUE, because the unknown side cannot change it, while NULL
// OR FALSE is NULL.
void TKVNExprEvaluator::OpOr(TKVNExprToken& node) {
  TKVNValue& result = *node.Value;
  TKVNValue& left = Operand(*node.Left());
  TypeNullLiteral(left, *node.Right());
  if (StandardNull && eval::IsNullValue(left)) {
    TKVNValue& right = Operand(*node.Right());
    TypeNullLiteral(right, *node.Left());
    if (eval::IsNullValue(right) || !eval::TruthValue(right))
      result.SetIsNull(true);
    else
      eval::SetBooleanResult(result, true);
  } else if (eval::TruthValue(left)) {
    eval::SetBooleanResult(result, true);
  } else {
    TKVNValue& right = Operand(*node.Right());
    TypeNullLiteral(right, *node.Left());
    if (StandardNull && eval::IsNullValue(right))
      result.SetIsNull(true);
    else
      eval::SetBooleanResult(result, eval::TruthValue(right));
  }
}

// Under StandardNull the negation of NULL is NULL, not TRUE; NullResult has then already written
// the answer.
void TKVNExprEvaluator::OpNot(TKVNExprToken& node) {
  TKVNValue& operand = Operand(*node.Left());
  if (NullResult(node, operand)) return;
  eval::SetBooleanResult(*node.Value, !eval::TruthValue(operand));
}

namespace {

// The outcome of a comparison code for r < 0, r == 0 or r > 0.
[[gnu::always_inline]] inline bool ComparisonHolds(std::uint8_t code, int r) {
  switch (code) {
    case kOpEqual: return r == 0;
    case kOpNotEqual: return r != 0;
    case kOpGreaterOrEqual: return r >= 0;
    case kOpGreater: return r > 0;
    case kOpLessOrEqual: return r <= 0;
    case kOpLess: return r < 0;
    default: return false;
  }
}

}  // namespace

// Orders two values of possibly different types: negative, zero or positive as left is below,
// equal to or above right. The two mixed pairs must be caught before the general Compare, which
// reads the right side in the left one's type.
int TKVNExprEvaluator::CompareOperands(TKVNValue& left, TKVNValue& right,
                                       std::int32_t partial_length, std::int32_t collation) {
  if (DateAndTimestamp(left, right)) return CompareAsTimestamps(left, right);
  // TRUE counts as 1 and FALSE as 0. The integer 5 against TRUE gives 1 - 1 = 0 and is equal; 0
  // against TRUE gives -1 and is not.
  if (BooleanAndInteger(left, right))
    return static_cast<int>(left.AsBoolean()) - static_cast<int>(right.AsBoolean());
  return left.Compare(right, partial_length, collation, false);
}

void TKVNExprEvaluator::OpCompare(TKVNExprToken& node) {
  // Validation let a row operand stand only beside another one.
  if (IsRowOperand(node.Left()) || IsRowOperand(node.Right())) {
    // Rows leave before BinaryOperands, which would go by the row's single NULL mark. (1, NULL) =
    // (2, 2) would then be NULL, although its first members already make it FALSE.
    CompareRows(node);
    return;
  }
  // The remaining path goes from the cheapest case to the most general: whole numbers of one type,
  // then values of one type by Compare, then mixed types through CompareOperands.
  TKVNValue* left = nullptr;
  TKVNValue* right = nullptr;
  if (BinaryOperands(node, left, right)) return;
  // Whole numbers of one type, neither NULL here under standard NULL behaviour, are ordered as
  // the numbers they are.
  if (StandardNull && eval::SameWholeType(*left, *right)) {
    const std::int64_t a = eval::WholeValue(*left);
    const std::int64_t b = eval::WholeValue(*right);
    eval::SetBooleanResult(*node.Value, ComparisonHolds(node.Code, a < b ? -1 : (a > b ? 1 : 0)));
    return;
  }
  // Two values of one type mix no date with a timestamp nor a truth value with a number.
  const int r = left->DataType() == right->DataType()
                    ? left->Compare(*right, node.PartialLength, node.Left()->Collation, false)
                    : CompareOperands(*left, *right, node.PartialLength, node.Left()->Collation);
  eval::SetBooleanResult(*node.Value, ComparisonHolds(node.Code, r));
}

namespace {

// The contained value of a whole-number type a value's data lies in; nil where it lies in none.
[[gnu::always_inline]] inline TKVNContainedValue* WholeData(TKVNValue& value) {
  if (!eval::IsWholeType(value.DataType())) return nullptr;
  TKVNValue& target = eval::ReadTargetOf(value);
  // The IsContained test is what makes the cast valid: data may also lie in another class of
  // value, and the steps then leave the node to its ordinary handler.
  return target.IsContained() ? static_cast<TKVNContainedValue*>(&target) : nullptr;
}

// The node's value where it is a contained value of the type, else nil.
[[gnu::always_inline]] inline TKVNContainedValue* ContainedResult(TKVNExprToken& node,
                                                                  std::int32_t data_type) {
  TKVNValue* value = node.Value.get();
  return value != nullptr && value->IsContained() && value->DataType() == data_type
             ? static_cast<TKVNContainedValue*>(value)
             : nullptr;
}

}  // namespace

// Gives a step its operand as a contained whole number, or nil when the step cannot go on. It
// calls WholeArithmeticStep for a nested sum, which in turn calls back here for its own operands,
// so a chain such as a + b + c is worked out without any table look-up. Nil travels up that chain
// and sends the outermost step to its ordinary handler.
[[gnu::always_inline]] inline TKVNContainedValue* TKVNExprEvaluator::WholeOperand(
    TKVNExprToken& node) {
  // Where an operand has no value yet, the step gives way to the ordinary handler, which makes the
  // value through Operand. Later evaluations find it and take the short way.
  if (!node.Value) return nullptr;
  // A column reference is initialised on every evaluation, exactly as Operand does it. A constant
  // falls through both tests, as its value is already in place.
  if (node.Kind == kKindColumnRef)
    InitTokenValue(node);
  else if (node.Step == kStepWholeArithmetic && !WholeArithmeticStep(node))
    return nullptr;
  return WholeData(*node.Value);
}

// The short form of OpCompare for whole numbers of one type. True means the node has its answer;
// false means that nothing has been stored in it and Evaluate must run OpCompare. It works only
// under StandardNull, as its rule for NULL operands is the standard one.
bool TKVNExprEvaluator::WholeCompareStep(TKVNExprToken& node) {
  TKVNContainedValue* truth = ContainedResult(node, kTypeBoolean);
  if (!StandardNull || truth == nullptr) return false;
  TKVNContainedValue* a = WholeOperand(*node.Left());
  TKVNContainedValue* b = a != nullptr ? WholeOperand(*node.Right()) : nullptr;
  // The types were compared on the nodes when the step was chosen; here it is the values
  // themselves that must agree.
  if (a == nullptr || b == nullptr || a->DataType() != b->DataType()) return false;
  if (a->GetIsNull() || b->GetIsNull()) {
    truth->SetIsNull(true);
  } else {
    const std::int64_t x = eval::WholeValue(*a);
    const std::int64_t y = eval::WholeValue(*b);
    // The node's value is reused from row to row, so a NULL mark left by an earlier row is taken
    // off before the new truth value is stored.
    truth->SetNullFlag(false);
    truth->SetBoolean(ComparisonHolds(node.Code, x < y ? -1 : (x > y ? 1 : 0)));
  }
  return true;
}

// The short form of addition, subtraction and multiplication with an Integer result. It returns
// false, without storing anything in the node, when the result or an operand has another shape,
// and the handler by code then does the work. It serves both as a node's own step and, through
// WholeOperand, as part of a larger one.
bool TKVNExprEvaluator::WholeArithmeticStep(TKVNExprToken& node) {
  TKVNContainedValue* sum = ContainedResult(node, kTypeInteger);
  if (sum == nullptr) return false;
  TKVNContainedValue* a = WholeOperand(*node.Left());
  TKVNContainedValue* b = a != nullptr ? WholeOperand(*node.Right()) : nullptr;
  // Big integers are turned away so that both operands have at most 32 bits. Their sum, difference
  // or product then fits 64 bits, and only the Integer range of the result remains to be checked.
  if (a == nullptr || b == nullptr || a->DataType() != b->DataType() ||
      a->DataType() == kTypeBigInt)
    return false;
  if (StandardNull && (a->GetIsNull() || b->GetIsNull())) {
    sum->SetIsNull(true);
  } else {
    const std::int32_t value =
        eval::IntResult(node.Code, eval::WholeValue(*a), eval::WholeValue(*b), *sum);
    sum->SetNullFlag(false);
    sum->SetInteger(value);
  }
  return true;
}

// Rows compare member by member: = and <> over all members, the orderings lexicographically
// up to the first members that differ. A NULL member makes the answer NULL only where the
// members before it leave the answer open: (1, NULL) = (2, 2) is FALSE, (1, NULL) < (2, 0)
// is TRUE, (1, NULL) = (1, 2) is NULL. A sub-query's members are the columns of its one row,
// all NULL when it has none.
void TKVNExprEvaluator::CompareRows(TKVNExprToken& node) {
  TKVNExprToken& left_row = *node.Left();
  TKVNExprToken& right_row = *node.Right();
  // Evaluated for their effect on the members; the rows' own values and NULL marks are not used,
  // since the answer depends on which member is NULL.
  Operand(left_row);
  Operand(right_row);
  auto member_value = [this](TKVNExprToken& row, TKVNExprToken& member, std::int32_t i) {
    // A row written out keeps each result in the member's own node. The members of a sub-query are
    // its columns, whose values have to be asked for by position.
    return row.Kind == kKindQuery ? QueryColumnValue(row, i) : member.Value.get();
  };
  // The smaller width keeps the index inside both rows.
  const std::int32_t count = std::min(RowOperandWidth(left_row), RowOperandWidth(right_row));
  const bool equality = node.Code == kOpEqual || node.Code == kOpNotEqual;
  bool unknown = false;
  for (std::int32_t i = 0; i < count; ++i) {
    TKVNExprToken& l = *RowOperandMember(left_row, i);
    TKVNExprToken& r = *RowOperandMember(right_row, i);
    TKVNValue* left = member_value(left_row, l, i);
    TKVNValue* right = member_value(right_row, r, i);
    if (left == nullptr || right == nullptr ||
        (StandardNull && (left->IsNull() || right->IsNull()))) {
      unknown = true;
      // For = and <> a later member can still settle the matter: (1, NULL, 3) = (1, 2, 4) is FALSE
      // through its third members. For an ordering the first open member decides everything after
      // it, so (1, NULL, 3) < (1, 2, 4) stops here and is NULL.
      if (equality) continue;
      break;
    }
    TypeNullLiteral(*left, r);
    TypeNullLiteral(*right, l);
    const int order = CompareOperands(*left, *right, node.PartialLength, l.Collation);
    // The first difference gives the final answer for all six codes: = becomes FALSE, <> becomes
    // TRUE, and an ordering follows the sign. It overrides an unknown member met earlier, which
    // can only have happened for = and <>.
    if (order != 0) {
      eval::SetBooleanResult(*node.Value, ComparisonHolds(node.Code, order));
      return;
    }
  }
  // No members differed. One unknown member leaves the answer open; otherwise the rows are equal,
  // which makes =, <= and >= TRUE and the other three FALSE.
  if (unknown)
    node.Value->SetIsNull(true);
  else
    eval::SetBooleanResult(*node.Value, ComparisonHolds(node.Code, 0));
}

// ---- Predicates ----

void TKVNExprEvaluator::PredBetween(TKVNExprToken& node) {
  // The items are the tested value, the lower bound and the upper bound. A NULL tested value ends
  // the predicate under StandardNull before the bounds are evaluated.
  TKVNExprToken& tested = *node.Item(0);
  TKVNValue& value = Operand(tested);
  if (NullResult(node, value)) return;
  TKVNValue& low = Operand(*node.Item(1));
  TKVNValue& high = Operand(*node.Item(2));
  if (StandardNull && (low.IsNull() || high.IsNull())) {
    node.Value->SetIsNull(true);
    return;
  }
  // Both bounds belong to the range, so 5 BETWEEN 1 AND 5 is TRUE. Bounds given in the wrong order
  // are not exchanged: 3 BETWEEN 5 AND 1 is FALSE.
  const bool inside =
      value.Compare(low, node.PartialLength, tested.Collation, false) >= 0 &&
      value.Compare(high, node.PartialLength, tested.Collation, false) <= 0;
  eval::SetBooleanResult(*node.Value, node.Code == kPredBetween ? inside : !inside);
}

void TKVNExprEvaluator::PredIn(TKVNExprToken& node) {
  TKVNExprToken& tested = *node.Item(0);
  TKVNValue& value = Operand(tested);
  if (NullResult(node, value)) return;
  TKVNExprToken* first = node.Item(1);
  // A sub-query stands alone as the second item. It is evaluated first, and EvaluateInQuery then
  // looks for the tested value in it and puts the answer into this node.
  if (first != nullptr && first->Kind == kKindQuery) {
    Evaluate(*first);
    EvaluateInQuery(tested, node.PartialLength, node, *first);
    return;
  }
  bool found = false;
  // The search ends at the first match, so the items after it are not evaluated: 2 IN (1, 2, 3)
  // never reaches the 3.
  for (std::int32_t i = 1; i < node.ItemCount() && !found; ++i) {
    TKVNValue& item = Operand(*node.Item(i));
    if (StandardNull && item.IsNull()) continue;
    found = value.Compare(item, node.PartialLength, tested.Collation, false) == 0;
  }
  eval::SetBooleanResult(*node.Value, found);
}

void TKVNExprEvaluator::PredNotIn(TKVNExprToken& node) {
  TKVNExprToken& tested = *node.Item(0);
  TKVNValue& value = Operand(tested);
  if (NullResult(node, value)) return;
  TKVNValue& result = *node.Value;
  TKVNExprToken* first = node.Item(1);
  if (first != nullptr && first->Kind == kKindQuery) {
    Evaluate(*first);
    EvaluateInQuery(tested, node.PartialLength, node, *first);
    // The answer to IN is turned round in place, except for NULL, which must stay NULL because the
    // negation of unknown is unknown.
    if (!result.IsNull()) eval::SetBooleanResult(result, !result.AsBoolean());
    return;
  }
  bool any_value = false;
  bool found = false;
  // Unlike IN, this loop evaluates every item, but it stops comparing once a match is found.
  for (std::int32_t i = 1; i < node.ItemCount(); ++i) {
    TKVNValue& item = Operand(*node.Item(i));
    if (item.IsNull()) continue;
    any_value = true;
    if (!found) found = value.Compare(item, node.PartialLength, tested.Collation, false) == 0;
  }
  eval::SetBooleanResult(result, any_value && !found);
}

// The answer itself is never NULL, whatever StandardNull, because the NULL mark is what the
// predicate asks about.
void TKVNExprEvaluator::PredIsNull(TKVNExprToken& node) {
  const bool null = Operand(*node.Item(0)).IsNull();
  if (TKVNExprToken* constant = node.Item(1)) Evaluate(*constant);
  eval::SetBooleanResult(*node.Value, node.Code == kPredIsNull ? null : !null);
}

void TKVNExprEvaluator::PredLike(TKVNExprToken& node) {
  TKVNExprToken& tested = *node.Item(0);
  TKVNValue& value = Operand(tested);
  if (NullResult(node, value)) return;
  TKVNValue& pattern = Operand(*node.Item(1));
  // Zero stands for no escape character, which is also the outcome when the escape operand has
  // empty text.
  char escape = 0;
  if (TKVNExprToken* escape_node = node.Item(2)) {
    std::string scratch;
    const std::string_view text = eval::TextOf(Operand(*escape_node), scratch);
    // Only the first character counts, and it is copied out, so the scratch string may end with
    // this block.
    if (!text.empty()) escape = text.front();
  }
  if (NullResult(node, pattern)) return;
  // Each side has its own scratch string, declared outside the call, because the matcher reads
  // both views at the same time and either may point into its scratch.
  std::string value_scratch;
  std::string pattern_scratch;
  const bool match =
      LikeMatch(tested.Collation, eval::TextOf(value, value_scratch),
                eval::TextOf(pattern, pattern_scratch), '%', '_', escape);
  eval::SetBooleanResult(*node.Value, node.Code == kPredLike ? match : !match);
}

void TKVNExprEvaluator::PredContains(TKVNExprToken& node) {
  TKVNExprToken& tested = *node.Item(0);
  TKVNValue& value = Operand(tested);
  if (NullResult(node, value)) return;
  TKVNExprToken& search = *node.Item(1);
  // The search operand is evaluated before EvaluateContains is called, which receives both nodes
  // and leaves its answer in this one.
  Evaluate(search);
  EvaluateContains(tested, search, node);
  if (node.Code == kPredDoesNotContain)
    eval::SetBooleanResult(*node.Value, !node.Value->AsBoolean());
}

}  // namespace kvn
