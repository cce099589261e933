// Inside the value conversions and the expression evaluator only: the kinds the conversion
// tables are written in (text for Char and CLOB, binary for Byte and BLOB, then one kind per
// other type), fixed-width binary images, and the text readers guarded so that a text they
// cannot read is a refusal, never a platform exception escaping past the value's own errors.
#ifndef DBENGINE_FOUNDATION_VALUE_KINDS_H
#define DBENGINE_FOUNDATION_VALUE_KINDS_H

#include <cstdint>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/value.h"
#include "platform/core/byte_order.h"
#include "platform/core/str_convert.h"

namespace kvn::value_kinds {

// The qualifiers the plain interval texts are written and read with.
inline constexpr std::int32_t kYearToMonth = kQualifierYear | kQualifierMonth;
inline constexpr std::int32_t kDayToMSecond =
    kQualifierDay | kQualifierHour | kQualifierMinute | kQualifierSecond | kQualifierMSecond;

enum class Kind {
  kNone,
  kText,
  kBinary,
  kBoolean,
  kSmallInt,
  kInteger,
  kBigInt,
  kFloat,
  kDecimal,
  kDate,
  kTime,
  kTimestamp,
  kYearMonth,
  kDayTime
};

inline Kind KindOf(std::int32_t data_type, std::int32_t sub_type) {
  switch (data_type) {
    case kTypeCharacter: return Kind::kText;
    case kTypeBytes: return Kind::kBinary;
    case kTypeLargeObject: return sub_type == kSubTypeClob ? Kind::kText : Kind::kBinary;
    case kTypeBoolean: return Kind::kBoolean;
    case kTypeSmallInt: return Kind::kSmallInt;
    case kTypeInteger: return Kind::kInteger;
    case kTypeBigInt: return Kind::kBigInt;
    case kTypeFloat: return Kind::kFloat;
    case kTypeDecimal: return Kind::kDecimal;
    case kTypeDate: return Kind::kDate;
    case kTypeTime: return Kind::kTime;
    case kTypeTimestamp: return Kind::kTimestamp;
    case kTypeYearMonthInterval: return Kind::kYearMonth;
    case kTypeDayTimeInterval: return Kind::kDayTime;
    default: return Kind::kNone;
  }
}

// A Float as a Decimal image: times 10,000, to the nearest with ties to even. False when the
// image leaves the 64-bit range (or the float is not a number).
bool ScaleFloatToDecimal(double value, pw::Currency& decimal);
// A Float truncated toward zero; false when the whole number does not fit 64 bits.
bool TruncateFloat(double value, std::int64_t& whole);

// SmallInt to Decimal: the kinds a number can be counted in.
inline bool IsNumberKind(Kind kind) {
  return kind == Kind::kSmallInt || kind == Kind::kInteger || kind == Kind::kBigInt ||
         kind == Kind::kFloat || kind == Kind::kDecimal;
}

// The image of a fixed Byte value whose length the caller has checked to be sizeof(T).
template <typename T>
T FixedImage(TKVNValue& value) {
  std::int32_t length = 0;
  const std::uint8_t* bytes = value.GetBytesBuffer(length);
  return length >= static_cast<std::int32_t>(sizeof(T)) ? pw::LoadLE<T>(bytes) : T{};
}

template <typename T>
void StoreFixedImage(TKVNValue& value, T image) {
  TKVNBytes bytes(sizeof(T));
  pw::StoreLE<T>(bytes.data(), image);
  value.SetBytes(bytes);
}

// Runs a text reader; the platform's conversion error counts as a refusal.
template <typename Reader>
bool Guarded(Reader&& read) {
  try {
    return read();
  } catch (const pw::EConvertError&) {
    return false;
  }
}

}  // namespace kvn::value_kinds

#endif  // DBENGINE_FOUNDATION_VALUE_KINDS_H
