// Inside the evaluator only: the kinds its operator and function tables are written in, and
// the checked integer and Decimal arithmetic they share. Every result that leaves its range
// raises 1011 through the result value's own range error; nothing wraps.
#ifndef DBENGINE_SQL_EVALUATOR_SUPPORT_H
#define DBENGINE_SQL_EVALUATOR_SUPPORT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/value.h"
#include "dbengine/foundation/value_kinds.h"
#include "dbengine/sql/expr_codes.h"
#include "platform/core/currency.h"

namespace kvn {

namespace eval {

// Function codes the evaluator's handlers single out.
inline constexpr std::uint8_t kFnCast = 28;
inline constexpr std::uint8_t kFnCeiling = 29;
inline constexpr std::uint8_t kFnFloor = 62;
inline constexpr std::uint8_t kFnIf = 65;
inline constexpr std::uint8_t kFnCurrentDate = 39;
inline constexpr std::uint8_t kFnCurrentTime = 41;
inline constexpr std::uint8_t kFnLeft = 67;
inline constexpr std::uint8_t kFnLower = 73;
inline constexpr std::uint8_t kFnOccurs = 77;
inline constexpr std::uint8_t kFnRound = 88;
inline constexpr std::uint8_t kFnTrimBoth = 102;
inline constexpr std::uint8_t kFnTrimLeading = 103;

using Kind = value_kinds::Kind;

inline Kind KindOf(const TKVNValue& value) {
  return value_kinds::KindOf(value.DataType(), value.SubType());
}
inline bool IsNumber(Kind kind) { return value_kinds::IsNumberKind(kind); }
// SmallInt and Integer: whole numbers computed in 32 bits.
inline bool IsInt(Kind kind) { return kind == Kind::kSmallInt || kind == Kind::kInteger; }
inline bool IsWhole(Kind kind) { return IsInt(kind) || kind == Kind::kBigInt; }

// Calls access with the value as the contained value it is, whose final raw accessors then
// need no virtual call, or else as it stands.
template <typename Access>
inline decltype(auto) Raw(TKVNValue& value, Access&& access) {
  if (value.IsContained()) return access(static_cast<TKVNContainedValue&>(value));
  return access(value);
}

[[gnu::always_inline]] inline bool IsNullValue(TKVNValue& value) {
  return Raw(value, [](auto& v) { return v.GetIsNull(); });
}

// The value whose data the value's reads go to (TKVNValue::ReadTarget).
[[gnu::always_inline]] inline TKVNValue& ReadTargetOf(TKVNValue& value) {
  return value.IsContained() ? value : value.ReadTarget();
}

// The value read as a truth value (AsBoolean).
inline bool TruthValue(TKVNValue& value) {
  if (value.DataType() != kTypeBoolean) return value.AsBoolean();
  return Raw(value, [](auto& v) { return v.GetBoolean(); });
}

// A result stored into a value of the type stored, as the converting setter would store it but
// without its search for a conversion; any other type goes through the converting setter.
[[gnu::always_inline]] inline void SetBooleanResult(TKVNValue& result, bool value) {
  if (result.DataType() != kTypeBoolean) {
    result.SetAsBoolean(value);
    return;
  }
  Raw(result, [value](auto& v) {
    v.SetNullFlag(false);
    v.SetBoolean(value);
  });
}
[[gnu::always_inline]] inline void SetIntegerResult(TKVNValue& result, std::int32_t value) {
  if (result.DataType() != kTypeInteger) {
    result.SetAsInteger(value);
    return;
  }
  Raw(result, [value](auto& v) {
    v.SetNullFlag(false);
    v.SetInteger(value);
  });
}
inline void SetLargeIntResult(TKVNValue& result, std::int64_t value) {
  if (result.DataType() != kTypeBigInt) {
    result.SetAsLargeInt(value);
    return;
  }
  Raw(result, [value](auto& v) {
    v.SetNullFlag(false);
    v.SetLargeInt(value);
  });
}

// A whole number (SmallInt, Integer or BigInt) read in its own type.
[[gnu::always_inline]] inline std::int64_t WholeValue(TKVNValue& value) {
  switch (value.DataType()) {
    case kTypeSmallInt: return Raw(value, [](auto& v) { return v.GetSmallInt(); });
    case kTypeInteger: return Raw(value, [](auto& v) { return v.GetInteger(); });
    case kTypeBigInt: return Raw(value, [](auto& v) { return v.GetLargeInt(); });
    default: return value.AsLargeInt();
  }
}

// SmallInt, Integer or BigInt.
inline bool IsWholeType(std::int32_t data_type) {
  return data_type == kTypeSmallInt || data_type == kTypeInteger || data_type == kTypeBigInt;
}

// Two values of one whole-number type.
inline bool SameWholeType(const TKVNValue& left, const TKVNValue& right) {
  return left.DataType() == right.DataType() && IsWholeType(left.DataType());
}

// 1011 with the result type's range reason and the text of the number that did not fit.
[[noreturn]] void RaiseRange(TKVNValue& result, const std::string& text);
std::string Int128Text(__int128 value);
[[noreturn]] void RaiseWholeRange(TKVNValue& result, __int128 value);
inline std::int32_t FitInt32(__int128 value, TKVNValue& result) {
  if (value < INT32_MIN || value > INT32_MAX) RaiseWholeRange(result, value);
  return static_cast<std::int32_t>(value);
}
inline std::int64_t FitInt64(__int128 value, TKVNValue& result) {
  if (value < INT64_MIN || value > INT64_MAX) RaiseWholeRange(result, value);
  return static_cast<std::int64_t>(value);
}
pw::Currency FitDecimal(__int128 image, TKVNValue& result);
// numerator / denominator to the nearest, ties to even; the denominator is not 0.
pw::Currency DivideToEven(__int128 numerator, __int128 denominator, TKVNValue& result);

// "+", "-", "*" and "/" of two numbers by the arithmetic table, stored into result; false
// (result untouched) when either is not a number. whole_result: the result's type keeps only
// whole numbers, so a quotient of two whole numbers is taken exactly.
bool NumberArithmetic(std::uint8_t code, TKVNValue& result, TKVNValue& left, TKVNValue& right,
                      bool whole_result);
// "+", "-", "*" and "/" of two whole numbers read in their own types: Integer (both_int: SmallInt
// or Integer) or BigInt results, a Float quotient where the result's type keeps no whole number.
void WholeArithmetic(std::uint8_t code, TKVNValue& result, TKVNValue& left, TKVNValue& right,
                     bool both_int, bool whole_result);
// "+", "-" and "*" of two SmallInt or Integer numbers into an Integer result: exact in 64 bits.
[[gnu::always_inline]] inline std::int32_t IntResult(std::uint8_t code, std::int64_t a,
                                                    std::int64_t b, TKVNValue& result) {
  return FitInt32(code == kOpAdd ? a + b : (code == kOpSubtract ? a - b : a * b), result);
}
[[gnu::always_inline]] inline void IntArithmetic(std::uint8_t code, TKVNValue& result,
                                                TKVNValue& left, TKVNValue& right) {
  SetIntegerResult(result, IntResult(code, WholeValue(left), WholeValue(right), result));
}
// "+", "-" and "*" of two operands of one whole-number type, read where their data lies, as
// NumberArithmetic would store it but without its search by kind; false (result untouched) for
// other operands.
inline bool SameTypeWholeArithmetic(std::uint8_t code, TKVNValue& result, TKVNValue& left,
                                    TKVNValue& right) {
  if (!SameWholeType(left, right)) return false;
  if (left.DataType() == kTypeBigInt)
    WholeArithmetic(code, result, left, right, false, true);
  else
    IntArithmetic(code, result, left, right);
  return true;
}

// Whether the value is a number that reads as zero in its own type.
bool IsZeroNumber(TKVNValue& value);

// The characters of a text value in place, or its text in scratch for other types.
std::string_view TextOf(TKVNValue& value, std::string& scratch);

}  // namespace eval
}  // namespace kvn

#endif  // DBENGINE_SQL_EVALUATOR_SUPPORT_H
