// The converting getters and the three-way comparison. A getter reads the value, whatever its
// type, as the type it names: numbers are truncated toward zero (never rounded) before their
// range is checked, a Float becomes a Decimal scaled to the nearest image with ties to even,
// and a fixed Byte value of the right width reads as the binary image of the type. Refusals
// carry the value's own text (value flag false); range errors name the value's own type.
#include <cmath>
#include <limits>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/foundation/value.h"
#include "dbengine/foundation/value_kinds.h"
#include "platform/core/float_math.h"
#include "platform/core/variant.h"

namespace kvn {

using value_kinds::FixedImage;
using value_kinds::Guarded;
using value_kinds::Kind;
using value_kinds::KindOf;
using value_kinds::kDayToMSecond;
using value_kinds::kYearToMonth;
using value_kinds::ScaleFloatToDecimal;
using value_kinds::TruncateFloat;

namespace {

// This is 2 to the 63rd, one more than the largest 64-bit integer, so the checks below include its
// negative and exclude the value itself. Testing against the largest integer as a double would not
// work, since it rounds up to this same number.
constexpr long double kTwoTo63Long = 9223372036854775808.0L;


// Uses comparisons and no subtraction, so operands at opposite ends of the 64-bit range cannot
// overflow.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// What one unit of a single-field day-time qualifier counts in milliseconds; 0 for a
// combined or unknown qualifier.
std::int64_t DayTimeUnit(std::int32_t qualifier) {
  // The 0 tells AsDayTimeIntervalIn that a plain number has no single unit to count; it tests for
  // that before multiplying.
  switch (qualifier) {
    case kQualifierMSecond: return 1;
    case kQualifierSecond: return kMSecsPerSecond;
    case kQualifierMinute: return kMSecsPerMinute;
    case kQualifierHour: return kMSecsPerHour;
    case kQualifierDay: return kMSecsPerDay;
    default: return 0;
  }
}

}  // namespace

namespace value_kinds {

bool ScaleFloatToDecimal(double value, pw::Currency& decimal) {
  // The product is formed in the wider type and rounded once, under the current rounding mode,
  // which by default sends ties to even. For example, 0.03125 gives 312.5 and becomes 312, while
  // 0.09375 gives 937.5 and becomes 938.
  const long double scaled = std::nearbyint(static_cast<pw::Extended>(value) * 10000.0L);
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected with
  // infinities and oversized values. The result is left unwritten then.
  if (!(scaled >= -kTwoTo63Long && scaled < kTwoTo63Long)) return false;
  decimal = static_cast<pw::Currency>(scaled);
  return true;
}

bool TruncateFloat(double value, std::int64_t& whole) {
  const double truncated = std::trunc(value);
  // The check comes before the cast because converting an out-of-range double to an integer is
  // undefined. NaN fails it too, and both bounds are exact as doubles.
  if (!(truncated >= -static_cast<double>(kTwoTo63Long) && truncated < static_cast<double>(kTwoTo63Long)))
    return false;
  whole = static_cast<std::int64_t>(truncated);
  return true;
}

}  // namespace value_kinds

// A false result means that the type has no whole-number reading, and the calling getter words the
// refusal. Text that does not parse and a Float out of range raise here instead, so they do not
// come back as false.
bool TKVNValue::ReadWholeNumber(std::int64_t& number) {
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText:
      GetString(own_text_);
      if (!Guarded([&] { return TryTextToInt64(own_text_, number); }))
        RefuseConversion(own_text_, false);
      return true;
    case Kind::kBoolean:
      number = GetBoolean() ? 1 : 0;
      return true;
    case Kind::kSmallInt:
      number = GetSmallInt();
      return true;
    case Kind::kInteger:
      number = GetInteger();
      return true;
    case Kind::kBigInt:
      number = GetLargeInt();
      return true;
    case Kind::kFloat:
      if (!TruncateFloat(GetFloat(), number)) RefuseRange(ErrorText(), false);
      return true;
    case Kind::kDecimal:
      // Integer division drops the four decimal places toward zero: an image of 27,500 (2.75)
      // gives 2 and -27,500 gives -2.
      number = GetDecimal() / pw::kCurrencyScale;
      return true;
    default:
      return false;
  }
}

std::string TKVNValue::ReadAsText() {
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText: {
      // The stored characters make the text in one copy.
      std::int32_t length = 0;
      const char* chars = GetStringBuffer(length);
      return std::string(chars, static_cast<std::size_t>(length));
    }
    case Kind::kBinary:
      GetBytes(own_bytes_);
      return BytesToHex(own_bytes_);
    case Kind::kBoolean: return BoolToText(GetBoolean());
    case Kind::kSmallInt: return IntToText(GetSmallInt());
    case Kind::kInteger: return IntToText(GetInteger());
    case Kind::kBigInt: return Int64ToText(GetLargeInt());
    case Kind::kFloat: return FloatToSQLText(GetFloat());
    case Kind::kDecimal: return CurrToSQLText(0, GetDecimal());
    case Kind::kDate: return DateValueToText(GetInteger());
    case Kind::kTime: return TimeValueToText(GetInteger(), true);
    case Kind::kTimestamp: return TimestampValueToText(GetLargeInt(), true);
    // An interval's sub-type is its qualifier, so the text is laid out by the value's own
    // qualifier.
    case Kind::kYearMonth: return YearMonthIntervalToText(GetInteger(), sub_type_);
    case Kind::kDayTime: return DayTimeIntervalToText(GetLargeInt(), sub_type_);
    case Kind::kNone: break;
  }
  // Reached by a value without a type, which has no text to put in the message. The call does not
  // return, so no return statement follows.
  RefuseConversion({}, false);
}

// The width of each image comes from the argument's C++ type, and the bytes are stored low byte
// first: an Integer 258 gives 02 01 00 00. Changing an argument's type changes the stored width.
void TKVNValue::RawImage(TKVNBytes& bytes) {
  auto put = [&bytes](auto image) {
    bytes.resize(sizeof image);
    pw::StoreLE(bytes.data(), image);
  };
  switch (KindOf(data_type_, sub_type_)) {
    // The cast keeps the image at one byte, the width AsBoolean accepts back; the bare conditional
    // is an int and would give four.
    case Kind::kBoolean: put(static_cast<std::uint8_t>(GetBoolean() ? 1 : 0)); break;
    case Kind::kSmallInt: put(GetSmallInt()); break;
    case Kind::kInteger:
    case Kind::kDate:
    case Kind::kTime:
    case Kind::kYearMonth: put(GetInteger()); break;
    case Kind::kBigInt:
    case Kind::kTimestamp:
    case Kind::kDayTime: put(GetLargeInt()); break;
    case Kind::kFloat: put(GetFloat()); break;
    case Kind::kDecimal: put(static_cast<std::int64_t>(GetDecimal())); break;
    default: bytes.clear(); break;
  }
}

// Text yields its stored characters unchanged, with no hex decoding, although ReadAsText writes
// binary values as hex. The remaining typed values yield their fixed-width image.
TKVNBytes TKVNValue::AsBytes() {
  TKVNBytes bytes;
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText: {
      std::int32_t length = 0;
      const char* chars = GetStringBuffer(length);
      bytes.assign(chars, chars + length);
      return bytes;
    }
    case Kind::kBinary:
      GetBytes(bytes);
      return bytes;
    case Kind::kNone:
      // This does not return, so control does not run on into the default case.
      RefuseConversion({}, false);
    default:
      RawImage(bytes);
      return bytes;
  }
}

TKVNMemoryStream& TKVNValue::AsBlobStream() {
  // Only the data type is tested, so both text and binary large objects pass. The caller gets the
  // stream GetBlobStream hands out, with no copy made here.
  if (data_type_ != kTypeLargeObject) RefuseConversion(ErrorText(), false);
  return *GetBlobStream();
}

bool TKVNValue::AsBoolean() {
  if (data_type_ == kTypeBoolean) return GetBoolean();  // a condition's own result
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText: {
      GetString(own_text_);
      bool value = false;
      if (!TextToBool(own_text_, value)) RefuseConversion(own_text_, false);
      return value;
    }
    case Kind::kBinary:
      // Bytes of another width, or of variable length, leave the switch and are refused below.
      if (IsFixedBytes(1)) return FixedImage<std::uint8_t>(*this) != 0;
      break;
    case Kind::kSmallInt: return GetSmallInt() != 0;
    case Kind::kInteger: return GetInteger() != 0;
    case Kind::kBigInt: return GetLargeInt() != 0;
    // Compared without truncating first, so 0.5 reads as true here although AsInteger reads it as
    // 0. Decimal behaves alike: 0.0001 has the image 1 and is true.
    case Kind::kFloat: return GetFloat() != 0;
    case Kind::kDecimal: return GetDecimal() != 0;
    default: break;
  }
  RefuseConversion(ErrorText(), false);
}

std::int16_t TKVNValue::AsSmallInt() {
  // Tested first because ReadWholeNumber answers false for binary values, which would turn a valid
  // image into a refusal.
  if (IsFixedBytes(2)) return FixedImage<std::int16_t>(*this);
  std::int64_t number = 0;
  if (!ReadWholeNumber(number)) RefuseConversion(ErrorText(), false);
  // The range is checked on the 64-bit number after truncation and before narrowing: 32767.9
  // becomes 32767 and passes, while 40000 is refused.
  if (number < std::numeric_limits<std::int16_t>::min() ||
      number > std::numeric_limits<std::int16_t>::max())
    RefuseRange(ErrorText(), false);
  return static_cast<std::int16_t>(number);
}

std::int32_t TKVNValue::AsInteger() {
  if (IsFixedBytes(4)) return FixedImage<std::int32_t>(*this);
  // Dates and times give their stored integer. They are picked out here because ReadWholeNumber
  // does not take them; intervals are not picked out and are refused.
  if (data_type_ == kTypeDate || data_type_ == kTypeTime) return GetInteger();
  std::int64_t number = 0;
  if (!ReadWholeNumber(number)) RefuseConversion(ErrorText(), false);
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max())
    RefuseRange(ErrorText(), false);
  return static_cast<std::int32_t>(number);
}

std::int64_t TKVNValue::AsLargeInt() {
  if (IsFixedBytes(8)) return FixedImage<std::int64_t>(*this);
  // As with dates in AsInteger, a Timestamp gives its stored count. No range check follows, since
  // the number already has the result's width.
  if (data_type_ == kTypeTimestamp) return GetLargeInt();
  std::int64_t number = 0;
  if (!ReadWholeNumber(number)) RefuseConversion(ErrorText(), false);
  return number;
}

// The getters below call this first and go on to their own types only when it answers false, which
// leaves the result as it was. The size of T sets the binary width accepted: 4 bytes for a date or
// time, 8 for a Decimal, Float or Timestamp.
template <typename T, typename Reader>
bool TKVNValue::ReadTextOrImage(T& result, Reader&& read) {
  if (KindOf(data_type_, sub_type_) == Kind::kText) {
    GetString(own_text_);
    if (!Guarded([&] { return read(std::string_view(own_text_), result); }))
      RefuseConversion(own_text_, false);
    return true;
  }
  if (!IsFixedBytes(sizeof(T))) return false;
  result = FixedImage<T>(*this);
  return true;
}

pw::Currency TKVNValue::AsDecimal() {
  pw::Currency decimal = 0;
  // An 8-byte image is taken as already scaled, so bytes holding 12,500 read as 1.25, not as
  // 12,500.
  if (ReadTextOrImage(decimal, SQLTextToCurr)) return decimal;
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kBoolean: return GetBoolean() ? pw::kCurrencyScale : 0;
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kBigInt: {
      std::int64_t number = 0;
      // The answer can be ignored because ReadWholeNumber returns true for these three kinds.
      ReadWholeNumber(number);
      // Scaling can overflow for a large BigInt: 922,337,203,685,477 still fits, and the next
      // whole number is refused.
      if (__builtin_mul_overflow(number, pw::kCurrencyScale, &decimal))
        RefuseRange(ErrorText(), false);
      return decimal;
    }
    case Kind::kFloat:
      if (!ScaleFloatToDecimal(GetFloat(), decimal)) RefuseRange(ErrorText(), false);
      return decimal;
    case Kind::kDecimal: return GetDecimal();
    default: break;
  }
  RefuseConversion(ErrorText(), false);
}

double TKVNValue::AsFloat() {
  double value = 0;
  if (ReadTextOrImage(value, SQLTextToFloat)) return value;
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kBoolean: return GetBoolean() ? 1.0 : 0.0;
    case Kind::kSmallInt: return GetSmallInt();
    case Kind::kInteger: return GetInteger();
    // A double holds 53 significant bits, so larger numbers may lose their low digits:
    // 9,007,199,254,740,993 becomes 9,007,199,254,740,992.
    case Kind::kBigInt: return static_cast<double>(GetLargeInt());
    case Kind::kFloat: return GetFloat();
    case Kind::kDecimal:
      // Both sides become doubles before the division; dividing the integers would lose the
      // fraction, giving 1 instead of 1.25 for an image of 12,500.
      return static_cast<double>(GetDecimal()) / static_cast<double>(pw::kCurrencyScale);
    default: break;
  }
  RefuseConversion(ErrorText(), false);
}

// Numbers are refused here, although AsInteger reads a Date as a number; the two conversions are
// not mirror images.
std::int32_t TKVNValue::AsDate() {
  std::int32_t date = 0;
  if (ReadTextOrImage(date, TextToDateValue)) return date;
  if (data_type_ == kTypeDate) return GetInteger();
  if (data_type_ == kTypeTimestamp) return TimestampDatePart(GetLargeInt());
  RefuseConversion(ErrorText(), false);
}

std::int32_t TKVNValue::AsTime() {
  std::int32_t time = 0;
  if (ReadTextOrImage(time, TextToTimeValue)) return time;
  if (data_type_ == kTypeTime) return GetInteger();
  if (data_type_ == kTypeTimestamp) return TimestampTimePart(GetLargeInt());
  RefuseConversion(ErrorText(), false);
}

std::int64_t TKVNValue::AsTimestamp() {
  std::int64_t timestamp = 0;
  if (ReadTextOrImage(timestamp, TextToTimestampValue)) return timestamp;
  if (data_type_ == kTypeDate) return DateValueToTimestamp(GetInteger());
  // The time's count is used as it stands, with no day added.
  if (data_type_ == kTypeTime) return GetInteger();
  if (data_type_ == kTypeTimestamp) return GetLargeInt();
  RefuseConversion(ErrorText(), false);
}

pw::TDateTime TKVNValue::AsDateTime() {
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText:
    case Kind::kBinary:
      // Binary values therefore need the 8-byte Timestamp image. A 4-byte image that AsDate or
      // AsTime would accept is refused on this path.
      return TimestampValueToDateTime(AsTimestamp());
    case Kind::kDate: return DateValueToDateTime(GetInteger());
    case Kind::kTime: return TimeValueToDateTime(GetInteger());
    case Kind::kTimestamp: return TimestampValueToDateTime(GetLargeInt());
    default: break;
  }
  RefuseConversion(ErrorText(), false);
}

std::int32_t TKVNValue::AsYearMonthInterval() {
  std::int32_t months = 0;
  // Adapts the parser to the two-argument reader that ReadTextOrImage calls, fixing the qualifier.
  // Use AsYearMonthIntervalIn to parse under another one.
  auto read = [](std::string_view text, std::int32_t& result) {
    return TextToYearMonthInterval(text, kYearToMonth, result);
  };
  if (ReadTextOrImage(months, read)) return months;
  if (data_type_ == kTypeYearMonthInterval) return GetInteger();
  // A plain number counts months, so 14 is fourteen months.
  if (value_kinds::IsNumberKind(KindOf(data_type_, sub_type_))) return AsInteger();
  RefuseConversion(ErrorText(), false);
}

std::int64_t TKVNValue::AsDayTimeInterval() {
  std::int64_t milliseconds = 0;
  auto read = [](std::string_view text, std::int64_t& result) {
    return TextToDayTimeInterval(text, kDayToMSecond, result);
  };
  if (ReadTextOrImage(milliseconds, read)) return milliseconds;
  if (data_type_ == kTypeDayTimeInterval) return GetLargeInt();
  // A plain number counts whole days, and AsInteger refuses counts beyond 32 bits. A Float 1.5 is
  // truncated to one day before the multiplication.
  if (value_kinds::IsNumberKind(KindOf(data_type_, sub_type_))) return AsInteger() * kMSecsPerDay;
  RefuseConversion(ErrorText(), false);
}

std::int32_t TKVNValue::AsYearMonthIntervalIn(std::int32_t qualifier) {
  const Kind kind = KindOf(data_type_, sub_type_);
  if (kind == Kind::kText) {
    GetString(own_text_);
    std::int32_t months = 0;
    if (!TextToYearMonthInterval(own_text_, qualifier, months))
      RefuseConversion(own_text_, false);
    return months;
  }
  if (kind == Kind::kYearMonth || IsFixedBytes(4)) {
    const std::int32_t months =
        kind == Kind::kYearMonth ? GetInteger() : FixedImage<std::int32_t>(*this);
    // Splitting and rebuilding under the caller's qualifier, not the value's own, leaves what that
    // qualifier keeps of the interval.
    const TKVNYearMonthParts parts = DecodeYearMonthInterval(months, qualifier);
    return EncodeYearMonthInterval(parts.Years, parts.Months);
  }
  // A number can fill one field only, so a combined qualifier falls through to the refusal.
  if (value_kinds::IsNumberKind(kind)) {
    if (qualifier == kQualifierMonth) return AsInteger();
    if (qualifier == kQualifierYear) return EncodeYearMonthInterval(AsInteger(), 0);
  }
  RefuseConversion(ErrorText(), false);
}

std::int64_t TKVNValue::AsDayTimeIntervalIn(std::int32_t qualifier) {
  const Kind kind = KindOf(data_type_, sub_type_);
  if (kind == Kind::kText) {
    GetString(own_text_);
    std::int64_t milliseconds = 0;
    if (!TextToDayTimeInterval(own_text_, qualifier, milliseconds))
      RefuseConversion(own_text_, false);
    return milliseconds;
  }
  if (kind == Kind::kDayTime || IsFixedBytes(8)) {
    const std::int64_t milliseconds =
        kind == Kind::kDayTime ? GetLargeInt() : FixedImage<std::int64_t>(*this);
    return EncodeDayTimeInterval(DecodeDayTimeInterval(milliseconds, qualifier));
  }
  const std::int64_t unit = DayTimeUnit(qualifier);
  if (value_kinds::IsNumberKind(kind) && unit != 0) {
    // Days are limited to 32 bits, while the smaller units take a full 64-bit count.
    const std::int64_t count = qualifier == kQualifierDay ? AsInteger() : AsLargeInt();
    std::int64_t milliseconds = 0;
    // Large counts can overflow: 2,562,047,788,015 hours still fit in 64-bit milliseconds, and one
    // more is refused.
    if (__builtin_mul_overflow(count, unit, &milliseconds)) RefuseRange(ErrorText(), false);
    return milliseconds;
  }
  RefuseConversion(ErrorText(), false);
}

pw::Variant TKVNValue::AsVariant() {
  // Must come first, because the getters used below do not look at the null flag and would return
  // whatever data is stored.
  if (IsNull()) return pw::Variant::Null();
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText: return pw::Variant(AsString());
    case Kind::kBinary: return pw::Variant::FromBytes(AsBytes());
    case Kind::kBoolean: return pw::Variant(GetBoolean());
    case Kind::kSmallInt: return pw::Variant::FromSmallInt(GetSmallInt());
    case Kind::kInteger:
    // Intervals go out as bare counts of months or milliseconds; the qualifier is not carried
    // along.
    case Kind::kYearMonth: return pw::Variant(static_cast<int>(GetInteger()));
    case Kind::kBigInt:
    case Kind::kDayTime: return pw::Variant(GetLargeInt());
    case Kind::kFloat: return pw::Variant(GetFloat());
    case Kind::kDecimal: return pw::Variant::FromCurrency(GetDecimal());
    case Kind::kDate:
    case Kind::kTime:
    case Kind::kTimestamp: return pw::Variant::FromDateTime(AsDateTime());
    case Kind::kNone: break;
  }
  // An untyped value becomes Null here, where ReadAsText would refuse it.
  return pw::Variant::Null();
}

int TKVNValue::Compare(TKVNValue& other, std::int32_t partial_length, std::int32_t collation,
                       bool ignore_case) {
  const bool null = IsNull();
  const bool other_null = other.IsNull();
  // Settled before any data is read, so a NULL on either side cannot cause a conversion error.
  if (null || other_null) return null == other_null ? 0 : (null ? -1 : 1);
  // Sub-types are not compared, so two intervals of one type with different qualifiers are ordered
  // directly by their counts.
  if (data_type_ != other.data_type_)
    return CompareConverted(other, partial_length, collation, ignore_case);
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText: {
      std::int32_t length = 0, other_length = 0;
      const char* chars = GetStringBuffer(length);
      const char* other_chars = other.GetStringBuffer(other_length);
      // GetStringBuffer may give a null pointer with length 0, so an empty literal stands in for
      // it. The characters are compared in place, without copying.
      return CollationCompareBuffers(collation, chars != nullptr ? chars : "", length,
                                     other_chars != nullptr ? other_chars : "", other_length,
                                     ignore_case, partial_length);
    }
    case Kind::kBinary: {
      std::int32_t length = 0, other_length = 0;
      const std::uint8_t* bytes = GetBytesBuffer(length);
      const std::uint8_t* other_bytes = other.GetBytesBuffer(other_length);
      // The partial length, collation and case arguments have no effect on binary values, here or
      // in CompareConverted.
      return CompareByteBuffers(bytes, length, other_bytes, other_length);
    }
    case Kind::kBoolean: return Order(GetBoolean(), other.GetBoolean());
    case Kind::kSmallInt: return Order(GetSmallInt(), other.GetSmallInt());
    case Kind::kInteger:
    case Kind::kDate:
    case Kind::kTime:
    case Kind::kYearMonth: return Order(GetInteger(), other.GetInteger());
    case Kind::kBigInt:
    case Kind::kTimestamp:
    case Kind::kDayTime: return Order(GetLargeInt(), other.GetLargeInt());
    case Kind::kDecimal: return Order(GetDecimal(), other.GetDecimal());
    case Kind::kFloat: return Order(GetFloat(), other.GetFloat());
    case Kind::kNone: break;
  }
  return 0;
}

// This value's type governs, so the answer can depend on which side makes the call. Integer 2
// against Float 2.5 reads the Float as 2 and gives 0, while Float 2.5 against Integer 2 gives 1. A
// conversion that fails is raised by the other value, with its text.
int TKVNValue::CompareConverted(TKVNValue& other, std::int32_t partial_length,
                                std::int32_t collation, bool ignore_case) {
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText:
      GetString(own_text_);
      other_text_ = other.AsString();
      return CollationCompare(collation, own_text_, other_text_, ignore_case, partial_length);
    case Kind::kBinary:
      GetBytes(own_bytes_);
      other_bytes_ = other.AsBytes();
      return CompareBytes(own_bytes_, other_bytes_);
    case Kind::kBoolean: return Order(GetBoolean(), other.AsBoolean());
    // The other side is read at 64 bits so that a SmallInt 5 against 70,000 gives -1 instead of a
    // range error. The template argument is spelled out because the two operands differ in type.
    case Kind::kSmallInt: return Order<std::int64_t>(GetSmallInt(), other.AsLargeInt());
    case Kind::kInteger: return Order<std::int64_t>(GetInteger(), other.AsLargeInt());
    case Kind::kBigInt: return Order(GetLargeInt(), other.AsLargeInt());
    case Kind::kFloat: return Order(GetFloat(), other.AsFloat());
    case Kind::kDecimal: return Order(GetDecimal(), other.AsDecimal());
    case Kind::kDate: return Order(GetInteger(), other.AsDate());
    case Kind::kTime: return Order(GetInteger(), other.AsTime());
    case Kind::kTimestamp: return Order(GetLargeInt(), other.AsTimestamp());
    // The other value is read under this interval's qualifier: against a Year interval the number
    // 2 means two years, and against a combined qualifier a number is refused.
    case Kind::kYearMonth: return Order(GetInteger(), other.AsYearMonthIntervalIn(sub_type_));
    case Kind::kDayTime: return Order(GetLargeInt(), other.AsDayTimeIntervalIn(sub_type_));
    case Kind::kNone: break;
  }
  return 0;
}

}  // namespace kvn
