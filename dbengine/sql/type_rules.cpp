// The operand, result, assignment, CAST, EXTRACT, widening and literal tables of the type
// checker. Every check returns a set from one of the fixed constants or a union of them, so a
// message always names exactly what would have passed. Results are computed from the operand
// types alone; a pair without a result gives type 0.
#include "dbengine/sql/type_rules.h"

#include <algorithm>
#include <limits>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

namespace {

// The range tests here rely on the type numbering: integers are 5 to 7, Float and Decimal fill 8
// and 9, and the two interval types are 13 and 14. Renumbering a type means revisiting these, the
// literal sets below and every place that compares types by order.
constexpr bool IsIntegerType(std::int32_t type) { return type >= 5 && type <= 7; }
constexpr bool IsNumericType(std::int32_t type) { return type >= 5 && type <= 9; }
constexpr bool IsIntervalType(std::int32_t type) { return type == 13 || type == 14; }
constexpr bool IsClobNode(std::int32_t type, std::int32_t sub_type) {
  return type == kTypeLargeObject && sub_type == kSubTypeClob;
}
// Char and CLOB concatenate as characters; Bytes and BLOB as bytes.
constexpr bool IsCharacterLike(std::int32_t type, std::int32_t sub_type) {
  return type == kTypeCharacter || IsClobNode(type, sub_type);
}
constexpr bool IsBytesLike(std::int32_t type, std::int32_t sub_type) {
  return type == kTypeBytes || (type == kTypeLargeObject && sub_type != kSubTypeClob);
}

// A check tests type and sub-type independently, so a set mixing intervals with other types lists
// 0 for the types that carry no sub-type. It follows that such a set also passes an interval with
// sub-type 0; leaving 0 out is how a row insists on a real qualifier.
constexpr TKVNBits256 kIntervalOrNone = TKVNBits256{0} | kIntervalSubTypes;
// Only single-field qualifiers: 2 and 4 for year-month, 8, 16, 32, 64 and 128 for day-time. A
// plain integer can stand for a count of one field, but not for a span such as 6, which is 2 and 4
// together.
constexpr TKVNBits256 kMultiplicandSubTypes = TKVNBits256{0, 2, 4} | kSingleFieldSubTypes;
constexpr TKVNBits256 kYearMonthOrNone{0, 2, 4, 6};
constexpr TKVNBits256 kDayTimeOrNone = TKVNBits256{0} | kDayTimeSubTypes;

constexpr TKVNTypeCheck kSetIntegerOrYearMonth{{5, 6, 7, 13}, kYearMonthOrNone};
constexpr TKVNTypeCheck kSetIntegerOrDayTime{{5, 6, 7, 14}, kDayTimeOrNone};
constexpr TKVNTypeCheck kSetIntegerOrSimpleYearMonth{{5, 6, 7, 13}, {0, 2, 4}};
constexpr TKVNTypeCheck kSetIntegerOrSingleDayTime{{5, 6, 7, 14}, TKVNBits256{0} | kSingleFieldSubTypes};
constexpr TKVNTypeCheck kSetNumericOrSimpleInterval{{5, 6, 7, 8, 9, 13, 14}, kMultiplicandSubTypes};
constexpr TKVNTypeCheck kSetDateTimeTimestamp{{10, 11, 12}};

// What "+" and the comparisons accept on the right of a character or bytes operand.
const TKVNTypeCheck* TextRightSet(const TKVNExprToken& left, const TKVNExprToken& right) {
  // The right operand only chooses between the LOB and the plain set of the left operand's family.
  // With a Char left and an Integer right the answer is kSetChar, which the integer then fails, so
  // the message names characters. Null means the left operand is no text at all.
  const bool right_lob = right.DataType == kTypeLargeObject;
  if (IsCharacterLike(left.DataType, left.SubType)) return right_lob ? &kSetClob : &kSetChar;
  if (IsBytesLike(left.DataType, left.SubType)) return right_lob ? &kSetBlob : &kSetBytes;
  return nullptr;
}

// Selects by the left type, and for intervals by qualifier too. An interval of one field also
// takes integers, read as a count of that field, while one of several fields does not. An
// unmatched left type gives an empty set, which no type passes, not even type 0.
TKVNTypeCheck AddRightSet(const TKVNExprToken& left, const TKVNExprToken& right) {
  const std::int32_t sub = left.SubType;
  switch (left.DataType) {
    case kTypeFloat:
    case kTypeDecimal: return kSetNumeric;
    case kTypeDate:
    // Sub-type 0 is absent here, so the interval added to a date or timestamp must carry a real
    // qualifier.
    case kTypeTimestamp: return {{13, 14}, kIntervalSubTypes};
    case kTypeTime: return {{14}, kNoDaySubTypes};
    case kTypeYearMonthInterval:
      if (sub == 6) return {{10, 11, 12, 13}, kYearMonthOrNone};
      return {{5, 6, 7, 10, 11, 12, 13}, kYearMonthOrNone};
    case kTypeDayTimeInterval:
      // A time takes an interval without a day field only, on either side: with days the sum
      // has no type.
      if ((sub & kQualifierDay) != 0) {
        if (IsSingleFieldQualifier(sub)) return {{5, 6, 7, 10, 12, 14}, kDayTimeOrNone};
        return {{10, 12, 14}, kDayTimeOrNone};
      }
      if (IsSingleFieldQualifier(sub)) return {{5, 6, 7, 10, 11, 12, 14}, kDayTimeOrNone};
      return {{10, 11, 12, 14}, kDayTimeOrNone};
    default:
      if (IsIntegerType(left.DataType)) return kSetNumericOrSimpleInterval;
      if (const TKVNTypeCheck* text = TextRightSet(left, right)) return *text;
      return {};
  }
}

TKVNTypeCheck SubtractRightSet(const TKVNExprToken& left) {
  const std::int32_t sub = left.SubType;
  switch (left.DataType) {
    // The only day-time qualifier allowed is 128, a pure day count, because SubtractResultType
    // gives Date minus any finer interval no type. Addition differs: there a finer interval turns
    // the date into a timestamp. The 0 is for a Date on the right.
    case kTypeDate: return {{10, 13, 14}, {0, 2, 4, 6, 128}};
    // The 0 admits another Time, whose difference is an interval; the remaining sub-types are the
    // intervals without a day field, matching the HasDayField test in SubtractResultType.
    case kTypeTime: return {{11, 14}, TKVNBits256{0} | kNoDaySubTypes};
    case kTypeTimestamp: return {{10, 12, 13, 14}, kIntervalOrNone};
    case kTypeYearMonthInterval:
      if (sub == 6) return {{13}, kYearMonthOrNone};
      return kSetIntegerOrYearMonth;
    case kTypeDayTimeInterval:
      if (IsSingleFieldQualifier(sub)) return kSetIntegerOrDayTime;
      return kSetDayTime;
    default:
      if (IsNumericType(left.DataType)) return kSetNumeric;
      return {};
  }
}

// "*", "/" and MOD share the interval rows; their numeric rows differ.
TKVNTypeCheck ScaleRightSet(std::int32_t code, const TKVNExprToken& left) {
  // An interval times or divided by an interval has no result type and nothing computes it:
  // only MOD takes an interval on both sides.
  switch (left.DataType) {
    case kTypeYearMonthInterval:
      // MOD by an interval needs a single-field right side, 2 or 4 here, as its result is a
      // remainder of counts. For "*" and "/" the right side of an interval must be an integer.
      return code == kOpMod ? kSetIntegerOrSimpleYearMonth : kSetInteger;
    case kTypeDayTimeInterval:
      return code == kOpMod ? kSetIntegerOrSingleDayTime : kSetInteger;
    default: break;
  }
  if (code == kOpMod) return IsIntegerType(left.DataType) ? kSetInteger : TKVNTypeCheck{};
  // An integer may come first and scale a single-field interval, as in 3 times a DAY interval.
  // Division has no such row: an integer divided by an interval falls through to the numeric set.
  if (code == kOpMultiply && IsIntegerType(left.DataType)) return kSetNumericOrSimpleInterval;
  // "/" with a Float or Decimal left operand is held to numeric too: nothing else has a
  // quotient.
  if (IsNumericType(left.DataType)) return kSetNumeric;
  return {};
}

TKVNTypeCheck CompareRightSet(std::int32_t code, const TKVNExprToken& left,
                            const TKVNExprToken& right) {
  const std::int32_t sub = left.SubType;
  switch (left.DataType) {
    case kTypeBoolean: return kSetLogical;
    case kTypeFloat:
    case kTypeDecimal: return kSetNumeric;
    // Equality holds a Date to another Date, while the ordering operators also let it meet a
    // Timestamp. A Timestamp on the left takes both under every comparison, so swapping the
    // operands of an equality can change whether it passes.
    case kTypeDate: return code == kOpEqual || code == kOpNotEqual ? kSetDate : kSetDateOrTimestamp;
    case kTypeTime: return kSetTime;
    case kTypeTimestamp: return kSetDateOrTimestamp;
    case kTypeYearMonthInterval:
      // A single-field interval compares with integers or with an interval of the same field:
      // sub-type 2 accepts {0, 2}, so an interval of sub-type 4 is refused. Multi-field intervals
      // below must match the qualifier exactly and take no integers.
      if (sub == 2) return {{5, 6, 7, 13}, {0, 2}};
      if (sub == 4) return {{5, 6, 7, 13}, {0, 4}};
      return {{13}, {6}};
    case kTypeDayTimeInterval:
      if (IsSingleFieldQualifier(sub)) return {{5, 6, 7, 14}, {0, sub}};
      return {{14}, {sub}};
    default:
      if (IsIntegerType(left.DataType)) return {{4, 5, 6, 7, 8, 9, 13, 14}, kMultiplicandSubTypes};
      if (const TKVNTypeCheck* text = TextRightSet(left, right)) return *text;
      return {};
  }
}

// A day-time qualifier written with every field between the two outermost ones of both.
std::int32_t CoveringQualifier(std::int32_t type, std::int32_t a, std::int32_t b) {
  // Zero means no qualifier, so the other one decides. These two exits also guarantee that the
  // combined value is not zero, which the search for the highest bit below needs in order to end.
  if (a == 0) return b;
  if (b == 0) return a;
  const std::int32_t both = a | b;
  // Year-month qualifiers have just the bits 2 and 4, with nothing between them to fill, so
  // joining them is enough: 2 and 4 give 6.
  if (type != kTypeDayTimeInterval) return both;
  std::int32_t high = 128;
  while ((both & high) == 0) high >>= 1;
  // Isolates the lowest set bit; the return then sets every bit from there up to high. For 128 and
  // 32, both is 160, high stays 128, low is 32, and 256 - 32 = 224, which is 128 + 64 + 32 with
  // the missing 64 filled in.
  const std::int32_t low = both & -both;
  return (high << 1) - low;
}

// Float wins over every other numeric type and Decimal over the integers. Among integers BigInt
// wins, and two SmallInts already widen to Integer. The rule gives the same type whichever operand
// comes first.
std::int32_t NumericPairType(std::int32_t left, std::int32_t right) {
  switch (left) {
    case kTypeSmallInt:
    case kTypeInteger:
      if (right == kTypeSmallInt || right == kTypeInteger) return kTypeInteger;
      if (right == kTypeBigInt || right == kTypeFloat || right == kTypeDecimal) return right;
      return 0;
    case kTypeBigInt:
      if (IsIntegerType(right)) return kTypeBigInt;
      if (right == kTypeFloat || right == kTypeDecimal) return right;
      return 0;
    case kTypeFloat: return IsNumericType(right) ? kTypeFloat : 0;
    case kTypeDecimal:
      if (IsIntegerType(right) || right == kTypeDecimal) return kTypeDecimal;
      return right == kTypeFloat ? kTypeFloat : 0;
    default: return 0;
  }
}

std::int32_t AddResultType(std::int32_t left, std::int32_t left_sub, std::int32_t right,
                           std::int32_t right_sub) {
  switch (left) {
    case kTypeCharacter:
    case kTypeBytes:
      if (right == left) return left;
      return right == kTypeLargeObject ? kTypeLargeObject : 0;
    case kTypeLargeObject:
      return right == kTypeCharacter || right == kTypeBytes || right == kTypeLargeObject
                 ? kTypeLargeObject
                 : 0;
    case kTypeDate:
      if (right == kTypeYearMonthInterval) return kTypeDate;
      // A pure day count leaves a Date a Date, but any other day-time qualifier brings in time
      // fields, so 192 (day to hour) gives a Timestamp. The mirrored case with the interval on the
      // left tests left_sub in the same way.
      if (right == kTypeDayTimeInterval) return right_sub == kQualifierDay ? kTypeDate : kTypeTimestamp;
      return 0;
    case kTypeTime:
      return right == kTypeDayTimeInterval && !HasDayField(right_sub) ? kTypeTime : 0;
    case kTypeTimestamp: return IsIntervalType(right) ? kTypeTimestamp : 0;
    case kTypeYearMonthInterval:
      if (IsIntegerType(right) || right == kTypeYearMonthInterval) return left;
      if (right == kTypeDate) return kTypeDate;
      return right == kTypeTime || right == kTypeTimestamp ? kTypeTimestamp : 0;
    case kTypeDayTimeInterval:
      if (IsIntegerType(right) || right == kTypeDayTimeInterval) return left;
      if (right == kTypeDate) return left_sub == kQualifierDay ? kTypeDate : kTypeTimestamp;
      if (right == kTypeTime) return HasDayField(left_sub) ? 0 : kTypeTime;
      return right == kTypeTimestamp ? kTypeTimestamp : 0;
    default:
      // An integer added to an interval takes the interval's type. This must come before
      // NumericPairType, which knows no intervals and would return 0.
      if (IsIntegerType(left) && IsIntervalType(right)) return right;
      return NumericPairType(left, right);
  }
}

std::int32_t SubtractResultType(std::int32_t left, std::int32_t right, std::int32_t right_sub) {
  switch (left) {
    case kTypeDate:
      if (right == kTypeDate) return kTypeDayTimeInterval;
      if (right == kTypeYearMonthInterval) return kTypeDate;
      return right == kTypeDayTimeInterval && right_sub == kQualifierDay ? kTypeDate : 0;
    case kTypeTime:
      if (right == kTypeTime) return kTypeDayTimeInterval;
      return right == kTypeDayTimeInterval && !HasDayField(right_sub) ? kTypeTime : 0;
    case kTypeTimestamp:
      if (right == kTypeDate || right == kTypeTimestamp) return kTypeDayTimeInterval;
      return IsIntervalType(right) ? kTypeTimestamp : 0;
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      // An interval minus an integer or minus its own kind stays that interval. The reverse, an
      // integer minus an interval, reaches the numeric table and gets 0.
      return IsIntegerType(right) || right == left ? left : 0;
    default: return NumericPairType(left, right);
  }
}

std::int32_t DivideResultType(std::int32_t left, std::int32_t right) {
  if (IsIntervalType(left)) return IsIntegerType(right) ? left : 0;
  if (IsIntegerType(left)) {
    // Dividing two integers gives Float, not an integer as the other arithmetic operators do, so 7
    // / 2 is typed to hold 3.5.
    if (IsIntegerType(right) || right == kTypeFloat) return kTypeFloat;
    return right == kTypeDecimal ? kTypeDecimal : 0;
  }
  return NumericPairType(left, right);
}

std::int32_t ModResultType(std::int32_t left, std::int32_t right) {
  // An interval MOD an interval of its kind is the remainder of the counts, an interval too.
  if (IsIntervalType(left)) return IsIntegerType(right) || right == left ? left : 0;
  if (!IsIntegerType(left) || !IsIntegerType(right)) return 0;
  return NumericPairType(left, right);
}

std::int32_t BinaryResultSubType(std::int32_t code, std::int32_t type, const TKVNExprToken& left,
                                 const TKVNExprToken& right) {
  const std::int32_t l = left.DataType;
  const std::int32_t r = right.DataType;
  if (code == kOpAdd && (l == kTypeCharacter || l == kTypeBytes)) {
    // Joined with a LOB, the result takes the LOB's sub-type, which keeps CLOB and BLOB apart.
    // Between two plain values only a matching fixed or GUID sub-type survives; any other pair
    // falls back to 0.
    if (r == kTypeLargeObject) return right.SubType;
    if (left.SubType == right.SubType &&
        (left.SubType == kSubTypeFixed || left.SubType == kSubTypeGuid))
      return left.SubType;
    return 0;
  }
  if (code == kOpAdd && l == kTypeLargeObject) return left.SubType;
  if (code == kOpSubtract) {
    // Differences of points in time have no operand qualifier to inherit, so it is set here, ahead
    // of the general interval rules. Two dates give days (128), two times give 120 = 64 + 32 + 16
    // + 8, hour to millisecond, and a timestamp difference gives 248, the same with the day added.
    if (l == kTypeDate && r == kTypeDate) return kQualifierDay;
    if (l == kTypeTime && r == kTypeTime) return 120;
    if (l == kTypeTimestamp && (r == kTypeDate || r == kTypeTimestamp)) return 248;
  }
  if (!IsIntervalType(type)) return 0;
  // An interval result needs a real qualifier: an integer scaling an interval keeps the
  // interval's, and two intervals added cover the fields of both.
  if (IsIntegerType(l) && (code == kOpAdd || code == kOpMultiply)) return right.SubType;
  if (code == kOpAdd && l == r) return CoveringQualifier(l, left.SubType, right.SubType);
  if (IsIntervalType(l)) return left.SubType;
  return 0;
}

}  // namespace

const TKVNTypeCheck& CharacterSet(const TKVNExprToken& operand) {
  return operand.DataType == kTypeLargeObject ? kSetClob : kSetChar;
}

std::bitset<256> TKVNBits256::ToBitset() const {
  std::bitset<256> bits;
  // Starts with the top word, so each later shift moves it into place. Number 130 is bit 2 of word
  // 2; that word is shifted twice by 64 and the bit lands at 2 + 128 = 130.
  for (int i = 3; i >= 0; --i) {
    bits <<= 64;
    bits |= std::bitset<256>(words_[i]);
  }
  return bits;
}

bool IsDynamicParameter(const TKVNExprToken* node) {
  return node != nullptr && node->Kind == kKindDynamicParameter;
}

bool ConstantCount(const TKVNExprToken* node, std::int64_t& value) {
  // For a missing node or one that is no constant, value is left untouched, so the caller must
  // look at the return value first.
  if (node == nullptr || node->Kind != kKindConstant) return false;
  try {
    return TryTextToInt64(node->Text, value);
  } catch (...) {
    // Digits enough for more than 64 bits.
    value = std::numeric_limits<std::int64_t>::max();
    return true;
  }
}

bool IsSingleFieldQualifier(std::int32_t sub_type) { return kSingleFieldSubTypes.Has(sub_type); }

bool HasDayField(std::int32_t sub_type) { return (sub_type & kQualifierDay) != 0; }

TKVNTypeCheck BinaryLeftSet(const TKVNExprToken& node) {
  switch (node.Code) {
    case kOpAdd:
    case kOpGreaterOrEqual:
    case kOpGreater:
    case kOpLessOrEqual:
    // Boolean (4) is missing from this list, so booleans cannot be ordered, while equality below
    // accepts any typed value. The same list serves "+", whose finer limits come from the right
    // set and the result type.
    case kOpLess: return {{1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, kAnySubType};
    case kOpSubtract: return {TKVNBits256::Range(5, 14), kAnySubType};
    case kOpMultiply:
    case kOpDivide: return kSetNumericOrSimpleInterval;
    case kOpMod: return {{5, 6, 7, 13, 14}, kMultiplicandSubTypes};
    case kOpAnd:
    case kOpOr: return kSetBoolean;
    case kOpEqual:
    case kOpNotEqual: return kSetAnyType;
    case kOpDateDifference:
      // The node already carries the requested interval type. Years, months and days cannot be
      // taken from a Time, so for those only Date and Timestamp pass; a difference in hours or
      // smaller units admits Time as well.
      if (node.DataType == kTypeYearMonthInterval || HasDayField(node.SubType))
        return kSetDateOrTimestamp;
      return kSetDateTimeTimestamp;
    default: return {};
  }
}

TKVNTypeCheck BinaryRightSet(const TKVNExprToken& node, const TKVNExprToken& left,
                           const TKVNExprToken& right) {
  switch (node.Code) {
    case kOpAdd: return AddRightSet(left, right);
    case kOpSubtract: return SubtractRightSet(left);
    case kOpMultiply:
    case kOpDivide:
    case kOpMod: return ScaleRightSet(node.Code, left);
    case kOpAnd:
    case kOpOr: return kSetBoolean;
    case kOpDateDifference:
      switch (left.DataType) {
        case kTypeDate: return kSetDate;
        case kTypeTime: return kSetTime;
        case kTypeTimestamp:
          // Reads the left set again instead of repeating the qualifier test, so a Timestamp meets
          // a Time only where the requested interval would also have allowed a Time on the left.
          return BinaryLeftSet(node).Types.Has(kTypeTime) ? kSetDateTimeTimestamp
                                                          : kSetDateOrTimestamp;
        default: return {};
      }
    default:
      if (IsComparisonCode(node.Code)) return CompareRightSet(node.Code, left, right);
      return {};
  }
}

std::int32_t BinaryResultType(std::int32_t code, std::int32_t left_type, std::int32_t left_sub,
                              std::int32_t right_type, std::int32_t right_sub) {
  switch (code) {
    case kOpAdd: return AddResultType(left_type, left_sub, right_type, right_sub);
    case kOpSubtract: return SubtractResultType(left_type, right_type, right_sub);
    case kOpMultiply:
      // Both orders of integer and interval are handled before the numeric table, and each keeps
      // the interval's type. An interval times an interval ends in the 0 of the next line.
      if (IsIntegerType(left_type) && IsIntervalType(right_type)) return right_type;
      if (IsIntervalType(left_type)) return IsIntegerType(right_type) ? left_type : 0;
      return NumericPairType(left_type, right_type);
    case kOpDivide: return DivideResultType(left_type, right_type);
    case kOpMod: return ModResultType(left_type, right_type);
    case kOpAnd:
    case kOpOr: return kTypeBoolean;
    default: return IsComparisonCode(static_cast<std::uint8_t>(code)) ? kTypeBoolean : 0;
  }
}

void SetBinaryResult(TKVNExprToken& node, const TKVNExprToken& left, const TKVNExprToken& right) {
  // Everything read from left and right is worked out before node is written below, so the result
  // would be the same even if node were one of its own operands.
  const std::int32_t type =
      BinaryResultType(node.Code, left.DataType, left.SubType, right.DataType, right.SubType);
  const std::int32_t sub_type = BinaryResultSubType(node.Code, type, left, right);
  std::int32_t collation = 0;
  if (node.Code == kOpAdd && IsCharacterLike(left.DataType, left.SubType))
    collation = left.Collation;
  std::int64_t length = 0;
  std::int32_t scale = 0;
  const bool text_pair = (left.DataType == kTypeCharacter || left.DataType == kTypeLargeObject) &&
                         (right.DataType == kTypeCharacter || right.DataType == kTypeLargeObject);
  if (node.Code == kOpAdd && text_pair) {
    // Adds in 64 bits, then caps at the 32-bit maximum the field can hold: two lengths of
    // 2000000000 make 4000000000 and are stored as 2147483647 instead of overflowing.
    length = std::min<std::int64_t>(std::int64_t{left.Length} + right.Length,
                                    std::numeric_limits<std::int32_t>::max());
  } else if (type == kTypeCharacter) {
    length = std::max(left.Length, right.Length);
  } else if (type == kTypeDecimal) {
    // A Decimal result takes the larger operand scale under every operator, multiplication
    // included: scales 2 and 4 give 4.
    scale = std::max(left.Scale, right.Scale);
  }
  node.DataType = type;
  node.SubType = 0;
  std::int32_t data_size = 0;
  std::int32_t ignored_length = 0;
  // Runs before the collation and scale steps because both read the sub-type it stores in node.
  // The length it may report goes into ignored_length, since the length worked out from the
  // operands is the one to keep.
  ApplySubType(type, sub_type, node.SubType, collation, data_size, ignored_length);
  node.Collation = ApplyCollation(type, node.SubType, collation);
  node.Length = type >= kTypeCharacter && type <= kTypeLargeObject
                    ? static_cast<std::int32_t>(length)
                    : 0;
  node.Scale = 0;
  ApplyScale(type, node.SubType, scale, node.Scale);
}

const TKVNTypeCheck& UnaryOperandSet(std::int32_t code) {
  // Static, because the function returns a reference that has to outlive the call. Intervals of
  // any qualifier can be negated, including the multi-field ones that multiplication refuses.
  static constexpr TKVNTypeCheck kNegatable{{5, 6, 7, 8, 9, 13, 14}, kIntervalOrNone};
  return code == kOpNot ? kSetBoolean : kNegatable;
}

TKVNTypeCheck AssignmentSet(std::int32_t target_type, std::int32_t target_sub,
                          const TKVNExprToken& value) {
  // Of the value, only whether it is a LOB matters here: it picks which of two sets is reported
  // for text and bytes targets. The rest of the choice depends on the target alone.
  const bool value_lob = value.DataType == kTypeLargeObject;
  TKVNTypeCheck set;
  switch (target_type) {
    case kTypeCharacter: set = value_lob ? kSetClob : kSetChar; break;
    case kTypeBytes: set = value_lob ? kSetBlob : kSetBytes; break;
    case kTypeLargeObject:
      if (target_sub == kSubTypeClob) set = value_lob ? kSetClob : kSetChar;
      else set = value_lob ? kSetBlob : kSetBytes;
      break;
    case kTypeBoolean: set = kSetLogical; break;
    case kTypeSmallInt:
    case kTypeInteger:
    // Integer targets also take single-field intervals, stored as their count; Float and Decimal
    // targets do not.
    case kTypeBigInt: set = kSetNumericOrSimpleInterval; break;
    case kTypeFloat:
    case kTypeDecimal: set = kSetNumeric; break;
    case kTypeDate: set = kSetDate; break;
    case kTypeTime: set = kSetTime; break;
    case kTypeTimestamp: set = kSetDateOrTimestamp; break;
    case kTypeYearMonthInterval:
      if (target_sub == 2) set = {{5, 6, 7, 13}, {0, 2}};
      else if (target_sub == 4) set = {{5, 6, 7, 13}, {0, 4}};
      else set = {{13}, kYearMonthOrNone};
      break;
    case kTypeDayTimeInterval:
      // Single-field targets take integers or the same field. The rows after it group multi-field
      // targets by their leading field: target 112 (hour to second) takes 64, 96, 112 and 120, all
      // starting at the hour, but neither 192, which starts at the day, nor 32, which starts at
      // the minute.
      if (IsSingleFieldQualifier(target_sub)) set = {{5, 6, 7, 14}, {0, target_sub}};
      else if (target_sub == 24) set = {{14}, {0, 16, 24}};
      else if (target_sub == 48 || target_sub == 56) set = {{14}, {0, 32, 48, 56}};
      else if (target_sub == 96 || target_sub == 112 || target_sub == 120)
        set = {{14}, {0, 64, 96, 112, 120}};
      else set = {{14}, {0, 128, 192, 224, 240, 248}};
      break;
    default: return {TKVNBits256::Range(0, 255), kAnySubType};
  }
  // Reached by every target with a type. The default row returned earlier, its range already
  // holding 0.
  set.Types.Add(0);
  return set;
}

TKVNTypeCheck CastSourceSet(std::int32_t target_type, std::int32_t target_sub) {
  switch (target_type) {
    case kTypeCharacter:
    case kTypeBytes:
    case kTypeLargeObject: return kSetAnyType;
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      // Of the text sub-types, only 130 joins 0 here and in the rows below. Sub-type 140 is in
      // none of them, so a value carrying it can be cast only to Character, Bytes or a LOB, whose
      // row accepts any sub-type.
      return {{1, 2, 4, 5, 6, 7, 8, 9, 13, 14}, kMultiplicandSubTypes | TKVNBits256{130}};
    case kTypeBoolean:
    case kTypeFloat:
    case kTypeDecimal: return {{1, 2, 4, 5, 6, 7, 8, 9}, {0, 130}};
    case kTypeDate: return {{1, 2, 10, 12}, {0, 130}};
    case kTypeTime: return {{1, 2, 11, 12}, {0, 130}};
    case kTypeTimestamp: return {{1, 2, 10, 11, 12}, {0, 130}};
    case kTypeYearMonthInterval:
      // A two-field interval target drops the integers, since a bare number does not say which
      // field it counts. The day-time rows draw the same line.
      if (target_sub == 6) return {{1, 2, 13}, kYearMonthOrNone | TKVNBits256{130}};
      return {{1, 2, 5, 6, 7, 13}, kYearMonthOrNone | TKVNBits256{130}};
    case kTypeDayTimeInterval:
      if (IsSingleFieldQualifier(target_sub))
        return {{1, 2, 5, 6, 7, 14}, kDayTimeOrNone | TKVNBits256{130}};
      return {{1, 2, 14}, kDayTimeOrNone | TKVNBits256{130}};
    default: return {};
  }
}

TKVNTypeCheck ExtractPartSet(std::int32_t code) {
  // Each row lists the qualifiers whose bits include the wanted field, plus 0 for the non-interval
  // types. HOUR is bit 64, so 96 (64 + 32) and 192 (128 + 64) are in, while 48 (32 + 16) is out.
  switch (code) {
    case 61: return {{10, 12, 13}, {0, 4, 6}};                       // YEAR
    case 57: return {{10, 12, 13}, {0, 2, 6}};                       // MONTH
    case 52: return {{10, 12, 14}, {0, 128, 192, 224, 240, 248}};    // DAY
    case 55: return {{11, 12, 14}, {0, 64, 96, 112, 120, 192, 224, 240, 248}};  // HOUR
    case 56: return {{11, 12, 14}, {0, 32, 48, 56, 96, 112, 120, 224, 240, 248}};  // MINUTE
    case 59: return {{11, 12, 14}, {0, 16, 24, 48, 56, 112, 120, 240, 248}};       // SECOND
    case 58: return {{11, 12, 14}, {0, 8, 24, 56, 120, 248}};        // MSECOND
    default: return kSetDateOrTimestamp;  // WEEK, DAYOFWEEK, DAYOFYEAR
  }
}

void WidenCommonType(TKVNExprToken& node, const TKVNExprToken& branch) {
  const std::int32_t type = branch.DataType;
  switch (node.DataType) {
    case kTypeCharacter:
      if (type == kTypeLargeObject) {
        // The collation is saved across the two setters and put back, so that text widened to CLOB
        // keeps the collation it had.
        const std::int32_t collation = node.Collation;
        node.SetDataType(kTypeLargeObject);
        node.SetSubType(kSubTypeClob);
        node.Collation = collation;
        return;
      }
      // One varying branch makes the whole result varying, and nothing here turns it back to
      // fixed. The length grows to the longest branch seen so far.
      if (type == kTypeCharacter && branch.SubType == kSubTypeVarying) MakeCharVarying(node);
      node.Length = std::max(node.Length, branch.Length);
      return;
    case kTypeBytes:
      if (type == kTypeLargeObject) {
        node.SetDataType(kTypeLargeObject);
        node.SetSubType(branch.SubType);
        return;
      }
      if (type == kTypeBytes && branch.SubType == kSubTypeVarying) node.SubType = kSubTypeVarying;
      node.Length = std::max(node.Length, branch.Length);
      return;
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      // Works because the integer types are numbered by width, so a larger number is a wider type.
      // The node only moves up: a SmallInt meeting a BigInt becomes BigInt, and a BigInt meeting a
      // SmallInt stays as it is.
      if ((IsIntegerType(type) && type > node.DataType) || type == kTypeFloat ||
          type == kTypeDecimal) {
        node.SetDataType(type);
        node.SetScale(branch.Scale);
      }
      return;
    case kTypeDecimal:
      if (type == kTypeFloat) node.SetDataType(kTypeFloat);
      else node.SetScale(std::max(node.Scale, branch.Scale));
      return;
    // Float and LOB nodes already hold the widest form of their family, and the remaining types
    // have no wider form here, so a further branch leaves them unchanged.
    default: return;
  }
}

bool IsValidLiteralText(std::int32_t type, std::int32_t sub_type, std::string_view text) {
  switch (type) {
    case kTypeDate: return IsDateText(text);
    case kTypeTime: return IsTimeText(text);
    case kTypeTimestamp: return IsTimestampText(text);
    case kTypeYearMonthInterval: return IsYearMonthIntervalText(text, sub_type);
    case kTypeDayTimeInterval: return IsDayTimeIntervalText(text, sub_type);
    // Types outside the date, time and interval group have no text format to check here, so they
    // pass whatever the text is.
    default: return true;
  }
}

TKVNTypeCheck LiteralSet(std::int32_t type) {
  switch (type) {
    // Interval sets list the real qualifiers and leave out 0, while the default row names the
    // single type with sub-type 0, the default of TKVNTypeCheck.
    case kTypeYearMonthInterval: return kSetYearMonth;
    case kTypeDayTimeInterval: return kSetDayTime;
    default: return {{type}};
  }
}

}  // namespace kvn
