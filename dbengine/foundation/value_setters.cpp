// The converting setters: a value of the named type stored into a value of any type. Each
// clears the null flag first and checks before it stores, so a refusal leaves the data as it
// was. Floats and Decimals go into integers truncated toward zero, then range-checked; a Float
// into a Decimal is scaled with ties to even and then rounded half away from zero to the
// value's scale. Refusals name the incoming value (value flag true) unless a rule says the
// value's own text; range errors name the value's own type.
#include <cmath>
#include <limits>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/foundation/value.h"
#include "dbengine/foundation/value_kinds.h"
#include "platform/core/code_page.h"
#include "platform/core/variant.h"

namespace kvn {

using value_kinds::Guarded;
using value_kinds::Kind;
using value_kinds::KindOf;
using value_kinds::kDayToMSecond;
using value_kinds::kYearToMonth;
using value_kinds::StoreFixedImage;

namespace {

// The two targets every typed setter shares: text takes the value's text form, a fixed Byte
// value of the image's width takes the image. False for every other target.
template <typename T, typename TextOf>
bool StoreTextOrImage(TKVNValue& target, T image, TextOf&& text_of) {
  // Text is asked first and accepts every image type. The width of T then decides which fixed Byte
  // value fits: a Byte of length 4 takes an Integer or a Date, but not a BigInt, which needs 8. A
  // false result leaves the target untouched, so the caller goes on to its own cases.
  if (KindOf(target.DataType(), target.SubType()) == Kind::kText) {
    target.SetString(text_of());
    return true;
  }
  if (target.DataType() != kTypeBytes || target.SubType() != kSubTypeFixed ||
      target.GetLength() != static_cast<std::int32_t>(sizeof(T)))
    return false;
  StoreFixedImage(target, image);
  return true;
}

// Takes the number in 64 bits so that the test runs before any narrowing: 32767 fits, 32768 does
// not.
bool FitsInt16(std::int64_t n) {
  return n >= std::numeric_limits<std::int16_t>::min() &&
         n <= std::numeric_limits<std::int16_t>::max();
}

bool FitsInt32(std::int64_t n) {
  return n >= std::numeric_limits<std::int32_t>::min() &&
         n <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// Returns false when the target is no whole-number type, which leaves the caller to refuse with
// its own text. A number too large for the type is refused here instead, and the narrowing casts
// rely on RefuseRange not returning.
bool TKVNValue::StoreWholeNumber(std::int64_t number) {
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kSmallInt:
      if (!FitsInt16(number)) RefuseRange(Int64ToText(number), true);
      SetSmallInt(static_cast<std::int16_t>(number));
      return true;
    case Kind::kInteger:
      if (!FitsInt32(number)) RefuseRange(Int64ToText(number), true);
      SetInteger(static_cast<std::int32_t>(number));
      return true;
    case Kind::kBigInt:
      SetLargeInt(number);
      return true;
    default:
      return false;
  }
}

// Reads a plain number as a count of the interval's single unit: 5 into a Year interval is stored
// as 60 months, 3 into a Month interval as 3. An interval over several units, such as Year to
// Month, matches no case, keeps unit 0 and is refused, because the number would not say which unit
// it counts.
void TKVNValue::StoreIntervalUnits(std::int64_t count) {
  std::int64_t unit = 0;
  switch (sub_type_) {
    case kQualifierMonth: unit = 1; break;
    case kQualifierYear: unit = 12; break;
    case kQualifierMSecond: unit = 1; break;
    case kQualifierSecond: unit = kMSecsPerSecond; break;
    case kQualifierMinute: unit = kMSecsPerMinute; break;
    case kQualifierHour: unit = kMSecsPerHour; break;
    case kQualifierDay: unit = kMSecsPerDay; break;
    default: break;
  }
  // Month and Year belong to year-month intervals only, the others to day-time ones.
  const bool year_month = data_type_ == kTypeYearMonthInterval;
  if (unit == 0 || year_month != (sub_type_ == kQualifierMonth || sub_type_ == kQualifierYear))
    RefuseConversion(ErrorText(), false);
  std::int64_t stored = 0;
  // Both the product and, for year-month intervals, its 32-bit storage can overflow: 200,000,000
  // years would be 2,400,000,000 months, above 2,147,483,647. The error shows the count that came
  // in, not the product.
  if (__builtin_mul_overflow(count, unit, &stored) || (year_month && !FitsInt32(stored)))
    RefuseRange(Int64ToText(count), true);
  if (year_month)
    SetInteger(static_cast<std::int32_t>(stored));
  else
    SetLargeInt(stored);
}

// The common path of the integer setters once text and fixed Byte targets are dealt with. Date,
// Time and Timestamp are not taken here and give false, so a setter that accepts them must handle
// them before calling.
bool TKVNValue::StoreIntegerValue(std::int64_t number) {
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText:
      SetString(Int64ToText(number));
      return true;
    case Kind::kBoolean:
      // Only a positive number is true; 0 and negative numbers such as -1 become false. The
      // Decimal and Float setters follow the same rule.
      SetBoolean(number > 0);
      return true;
    case Kind::kFloat:
      // A double holds whole numbers exactly up to 2 to the power of 53; larger ones may be
      // rounded to a neighbour.
      SetFloat(static_cast<double>(number));
      return true;
    case Kind::kDecimal: {
      pw::Currency decimal = 0;
      // A Decimal is kept as a 64-bit count of ten-thousandths, so 7 becomes 70,000. A BigInt
      // beyond about 922 trillion overflows in the multiplication and is refused before anything
      // is stored.
      if (__builtin_mul_overflow(number, pw::kCurrencyScale, &decimal))
        RefuseRange(Int64ToText(number), true);
      SetDecimal(decimal);
      return true;
    }
    case Kind::kYearMonth:
    case Kind::kDayTime:
      StoreIntervalUnits(number);
      return true;
    default:
      return StoreWholeNumber(number);
  }
}

// Reads the little-endian stored form of the target's type; the bytes 01 00 00 00 give the Integer
// 1. Too few bytes give false with nothing stored. Extra bytes are ignored, so six bytes into an
// Integer use the first four.
bool TKVNValue::StoreRawImage(const std::uint8_t* data, std::int32_t length) {
  auto fits = [length](std::size_t width) { return length >= static_cast<std::int32_t>(width); };
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kBoolean:
      if (!fits(1)) return false;
      SetBoolean(data[0] != 0);
      return true;
    case Kind::kSmallInt:
      if (!fits(2)) return false;
      SetSmallInt(pw::LoadLE<std::int16_t>(data));
      return true;
    case Kind::kInteger:
    case Kind::kDate:
    case Kind::kTime:
    // The image of an interval is its stored count of months or milliseconds, not a count of its
    // units, so StoreIntervalUnits is not involved.
    case Kind::kYearMonth:
      if (!fits(4)) return false;
      SetInteger(pw::LoadLE<std::int32_t>(data));
      return true;
    case Kind::kBigInt:
    case Kind::kTimestamp:
    case Kind::kDayTime:
      if (!fits(8)) return false;
      SetLargeInt(pw::LoadLE<std::int64_t>(data));
      return true;
    case Kind::kFloat:
      if (!fits(8)) return false;
      SetFloat(pw::LoadLE<double>(data));
      return true;
    case Kind::kDecimal:
      if (!fits(8)) return false;
      // The eight bytes are the scaled integer, which may carry more decimal places than this
      // value's scale, hence the rounding before storing.
      SetDecimal(RoundDecimalTo(scale_, pw::LoadLE<std::int64_t>(data)));
      return true;
    default:
      return false;
  }
}

void TKVNValue::SetAsString(std::string_view text) {
  SetNullFlag(false);
  // Every reader below fills a local variable first and the value is set only after the reader
  // succeeded. The code behind each call relies on refuse not returning.
  auto refuse = [&]() { RefuseConversion(std::string(text), true); };
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText:
      SetString(text);
      return;
    case Kind::kBinary: {
      TKVNBytes bytes;
      // The text is read as hexadecimal digits, not as raw characters; SetAsVariant takes the
      // other route for its strings.
      if (!Guarded([&] { return HexToBytes(text, bytes); })) refuse();
      SetBytes(bytes);
      return;
    }
    case Kind::kBoolean: {
      bool value = false;
      if (!TextToBool(text, value)) refuse();
      SetBoolean(value);
      return;
    }
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kBigInt: {
      std::int64_t number = 0;
      if (!Guarded([&] { return TryTextToInt64(text, number); })) refuse();
      // Here the range error shows the value as it stands, not the refused text.
      const bool fits = data_type_ == kTypeSmallInt   ? FitsInt16(number)
                        : data_type_ == kTypeInteger ? FitsInt32(number)
                                                     : true;
      if (!fits) RefuseRange(ErrorText(), false);
      // The check above has already passed and the case admits whole-number types only, so this
      // call can neither refuse nor return false.
      StoreWholeNumber(number);
      return;
    }
    case Kind::kFloat: {
      double value = 0;
      if (!Guarded([&] { return SQLTextToFloat(text, value); })) refuse();
      SetFloat(value);
      return;
    }
    case Kind::kDecimal: {
      pw::Currency value = 0;
      if (!Guarded([&] { return SQLTextToCurr(text, value); })) refuse();
      SetDecimal(RoundDecimalTo(scale_, value));
      return;
    }
    case Kind::kDate:
    case Kind::kTime: {
      std::int32_t value = 0;
      // Date and Time share this case because both are stored as 32-bit integers; only the reader
      // differs.
      if (!(data_type_ == kTypeDate ? TextToDateValue(text, value) : TextToTimeValue(text, value)))
        refuse();
      SetInteger(value);
      return;
    }
    case Kind::kTimestamp: {
      std::int64_t value = 0;
      if (!TextToTimestampValue(text, value)) refuse();
      SetLargeInt(value);
      return;
    }
    case Kind::kYearMonth: {
      std::int32_t months = 0;
      // The value's own qualifiers decide how the text is read, so the same text can be accepted
      // by one interval type and refused by another.
      if (!TextToYearMonthInterval(text, sub_type_, months)) refuse();
      SetInteger(months);
      return;
    }
    case Kind::kDayTime: {
      std::int64_t milliseconds = 0;
      if (!TextToDayTimeInterval(text, sub_type_, milliseconds)) refuse();
      SetLargeInt(milliseconds);
      return;
    }
    case Kind::kNone: break;
  }
  // Reached only by a value of no known kind, since each other case either returns or refuses.
  refuse();
}

void TKVNValue::SetAsBytes(const TKVNBytes& bytes) {
  SetNullFlag(false);
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kText:
      // The bytes become the characters of the text unchanged; they are not written out as
      // hexadecimal.
      SetString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      return;
    case Kind::kBinary:
      SetBytes(bytes);
      return;
    default:
      // A byte array shorter than the type's width cannot stand for a value of it.
      if (!StoreRawImage(bytes.data(), static_cast<std::int32_t>(bytes.size())))
        RefuseConversion(BytesToHex(bytes), true);
      return;
  }
}

void TKVNValue::SetAsBoolean(bool value) {
  SetNullFlag(false);
  auto text = [value] { return BoolToText(value); };
  // The flag goes in as an 8-bit number, so only a fixed Byte value of length 1 takes its image.
  if (StoreTextOrImage(*this, static_cast<std::uint8_t>(value ? 1 : 0), text)) return;
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kBoolean:
      SetBoolean(value);
      return;
    case Kind::kFloat:
      SetFloat(value ? 1.0 : 0.0);
      return;
    case Kind::kDecimal:
      // One in Decimal form is the scale itself, 10,000 ten-thousandths.
      SetDecimal(value ? pw::kCurrencyScale : 0);
      return;
    default:
      // Uses StoreWholeNumber rather than StoreIntegerValue, so a truth value is refused by
      // intervals instead of counting as one unit.
      if (!StoreWholeNumber(value ? 1 : 0)) RefuseConversion(text(), true);
  }
}

void TKVNValue::SetAsSmallInt(std::int16_t value) {
  SetNullFlag(false);
  auto text = [value] { return IntToText(value); };
  // The order matters: a fixed Byte value of length 2 must get the image before the numeric path
  // is tried, which has no case for Byte. Dates, times and timestamps fail both and are refused.
  if (!StoreTextOrImage(*this, value, text) && !StoreIntegerValue(value))
    RefuseConversion(text(), true);
}

void TKVNValue::SetAsInteger(std::int32_t value) {
  // A whole number into a whole number, the common case (row ids, counters, a column read
  // into a value of its type), needs none of the conversions below.
  if (data_type_ == kTypeInteger && contained_) {
    // The cast is unchecked, so contained_ may be set only on objects that really are a
    // TKVNContainedValue.
    auto& own = static_cast<TKVNContainedValue&>(*this);
    own.SetNullFlag(false);
    own.SetInteger(value);
    return;
  }
  SetNullFlag(false);
  if (data_type_ == kTypeInteger) {
    SetInteger(value);
    return;
  }
  auto text = [value] { return IntToText(value); };
  if (StoreTextOrImage(*this, value, text)) return;
  // A Date or Time takes the integer as its stored form without conversion. It has to be caught
  // here, as StoreIntegerValue would report it as not storable.
  if (data_type_ == kTypeDate || data_type_ == kTypeTime)
    SetInteger(value);
  else if (!StoreIntegerValue(value))
    RefuseConversion(text(), true);
}

void TKVNValue::SetAsLargeInt(std::int64_t value) {
  SetNullFlag(false);
  auto text = [value] { return Int64ToText(value); };
  if (StoreTextOrImage(*this, value, text)) return;
  // A Timestamp takes the number as its stored form, the 64-bit counterpart of what SetAsInteger
  // does for Date and Time.
  if (data_type_ == kTypeTimestamp) {
    SetLargeInt(value);
    return;
  }
  // Tested ahead of StoreIntervalUnits, so a number beyond 32 bits gives a range error even for a
  // Year to Month interval, which would otherwise refuse it as a conversion.
  if (data_type_ == kTypeYearMonthInterval && !FitsInt32(value)) RefuseRange(text(), true);
  if (!StoreIntegerValue(value)) RefuseConversion(text(), true);
}

void TKVNValue::SetAsDecimal(pw::Currency value) {
  SetNullFlag(false);
  auto text = [value] { return CurrToSQLText(0, value); };
  // The image is the scaled integer, eight bytes wide: 1.5 goes into a fixed Byte value of length
  // 8 as 15,000.
  if (StoreTextOrImage(*this, static_cast<std::int64_t>(value), text)) return;
  switch (KindOf(data_type_, sub_type_)) {
    case Kind::kBoolean:
      SetBoolean(value > 0);
      return;
    case Kind::kFloat:
      SetFloat(static_cast<double>(value) / static_cast<double>(pw::kCurrencyScale));
      return;
    case Kind::kDecimal:
      SetDecimal(RoundDecimalTo(scale_, value));
      return;
    default:
      // Integer division drops the fraction toward zero: -2.75, held as -27,500, becomes -2. The
      // range check in StoreWholeNumber then sees the whole number. Intervals and date types give
      // false and are refused.
      if (!StoreWholeNumber(value / pw::kCurrencyScale)) RefuseConversion(text(), true);
  }
}

void TKVNValue::SetAsFloat(double value) {
  SetNullFlag(false);
  auto text = [value] { return FloatToSQLText(value); };
  if (StoreTextOrImage(*this, value, text)) return;
  const Kind kind = KindOf(data_type_, sub_type_);
  switch (kind) {
    case Kind::kBoolean:
      // A value that is not a number compares as not greater than 0 and so becomes false.
      SetBoolean(value > 0);
      return;
    case Kind::kFloat:
      SetFloat(value);
      return;
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kBigInt:
    case Kind::kDecimal: {
      std::int64_t whole = 0;
      pw::Currency decimal = 0;
      // Only the conversion the target needs is run, and it covers the 64-bit range alone. The
      // narrower types are checked later: 40000.7 into a SmallInt passes here as 40000 and is
      // refused by StoreWholeNumber.
      const bool fits = kind == Kind::kDecimal ? value_kinds::ScaleFloatToDecimal(value, decimal)
                                               : value_kinds::TruncateFloat(value, whole);
      if (!fits) RefuseRange(FloatToSQLText(std::trunc(value)), true);
      if (kind == Kind::kDecimal)
        SetDecimal(RoundDecimalTo(scale_, decimal));
      else
        StoreWholeNumber(whole);
      return;
    }
    default:
      RefuseConversion(text(), true);
  }
}

// Besides text and a fixed Byte value of length 4, a date goes only into a Date or a Timestamp.
// Numbers refuse it, although SetAsInteger lets an integer into a Date.
void TKVNValue::SetAsDate(std::int32_t date) {
  SetNullFlag(false);
  auto text = [date] { return DateValueToText(date); };
  if (StoreTextOrImage(*this, date, text)) return;
  if (data_type_ == kTypeDate)
    SetInteger(date);
  else if (data_type_ == kTypeTimestamp)
    SetLargeInt(DateValueToTimestamp(date));
  else
    RefuseConversion(text(), true);
}

void TKVNValue::SetAsTime(std::int32_t time) {
  SetNullFlag(false);
  auto text = [time] { return TimeValueToText(time, true); };
  if (StoreTextOrImage(*this, time, text)) return;
  if (data_type_ == kTypeTime)
    SetInteger(time);
  else if (data_type_ == kTypeTimestamp)
    SetLargeInt(DateValueToTimestamp(CurrentDateValue(false)) + time);
  else
    RefuseConversion(text(), true);
}

void TKVNValue::SetAsTimestamp(std::int64_t timestamp) {
  SetNullFlag(false);
  auto text = [timestamp] { return TimestampValueToText(timestamp, true); };
  if (StoreTextOrImage(*this, timestamp, text)) return;
  // Each narrower target keeps its own part: a Date drops the time of day, a Time drops the date.
  if (data_type_ == kTypeDate)
    SetInteger(TimestampDatePart(timestamp));
  else if (data_type_ == kTypeTime)
    SetInteger(TimestampTimePart(timestamp));
  else if (data_type_ == kTypeTimestamp)
    SetLargeInt(timestamp);
  else
    RefuseConversion(text(), true);
}

void TKVNValue::SetAsDateTime(pw::TDateTime value) {
  SetNullFlag(false);
  // Text, fixed Byte and Timestamp targets all work from this one converted number, while Date and
  // Time are converted from the incoming value directly.
  const std::int64_t timestamp = DateTimeToTimestampValue(value);
  auto text = [timestamp] { return TimestampValueToText(timestamp, true); };
  if (StoreTextOrImage(*this, timestamp, text)) return;
  if (data_type_ == kTypeDate)
    SetInteger(DateTimeToDateValue(value));
  else if (data_type_ == kTypeTime)
    SetInteger(DateTimeToTimeValue(value));
  else if (data_type_ == kTypeTimestamp)
    SetLargeInt(timestamp);
  else
    RefuseConversion(text(), true);
}

void TKVNValue::SetAsYearMonthInterval(std::int32_t months) {
  SetNullFlag(false);
  // The text form has both years and months whatever qualifiers the source had;
  // SetAsYearMonthIntervalIn is the variant that keeps to a given qualifier.
  auto text = [months] { return YearMonthIntervalToText(months, kYearToMonth); };
  if (StoreTextOrImage(*this, months, text)) return;
  // Numbers are refused here, since a bare month count carries no qualifier to say which unit is
  // meant. The months go in as they are, without regard to the target's own qualifiers.
  if (data_type_ != kTypeYearMonthInterval) RefuseConversion(text(), true);
  SetInteger(months);
}

void TKVNValue::SetAsDayTimeInterval(std::int64_t milliseconds) {
  SetNullFlag(false);
  auto text = [milliseconds] { return DayTimeIntervalToText(milliseconds, kDayToMSecond); };
  if (StoreTextOrImage(*this, milliseconds, text)) return;
  // Must stand before the store, as SetLargeInt would otherwise be called on a value of another
  // type.
  if (data_type_ != kTypeDayTimeInterval) RefuseConversion(text(), true);
  SetLargeInt(milliseconds);
}

// Adds number targets to what SetAsYearMonthInterval accepts, made possible by the qualifier. Only
// a single unit can become a number; with Year to Month the call runs through to the refusal at
// the end.
void TKVNValue::SetAsYearMonthIntervalIn(std::int32_t months, std::int32_t qualifier) {
  SetNullFlag(false);
  const Kind kind = KindOf(data_type_, sub_type_);
  if (kind == Kind::kText) {
    SetString(YearMonthIntervalToText(months, qualifier));
    return;
  }
  if (kind == Kind::kYearMonth) {
    SetInteger(months);
    return;
  }
  if (IsFixedBytes(4)) {
    StoreFixedImage(*this, months);
    return;
  }
  if (value_kinds::IsNumberKind(kind) && qualifier == kQualifierMonth) {
    SetAsInteger(months);
    return;
  }
  if (value_kinds::IsNumberKind(kind) && qualifier == kQualifierYear) {
    // Whole years only, cut toward zero: 30 months give 2 and -30 give -2. SetAsInteger then
    // applies the target's own range check, so a SmallInt can still refuse.
    SetAsInteger(months / 12);
    return;
  }
  RefuseConversion(YearMonthIntervalToText(months, qualifier), true);
}

// The day-time counterpart: text in the given qualifier, the interval itself and the eight-byte
// image come first, and a number is possible only for a single unit.
void TKVNValue::SetAsDayTimeIntervalIn(std::int64_t milliseconds, std::int32_t qualifier) {
  SetNullFlag(false);
  const Kind kind = KindOf(data_type_, sub_type_);
  if (kind == Kind::kText) {
    SetString(DayTimeIntervalToText(milliseconds, qualifier));
    return;
  }
  if (kind == Kind::kDayTime) {
    SetLargeInt(milliseconds);
    return;
  }
  if (IsFixedBytes(8)) {
    StoreFixedImage(*this, milliseconds);
    return;
  }
  if (value_kinds::IsNumberKind(kind)) {
    // Decoding under the same qualifier that the switch tests puts the wanted count into the
    // matching field; the other fields are not used.
    const TKVNDayTimeParts parts = DecodeDayTimeInterval(milliseconds, qualifier);
    switch (qualifier) {
      case kQualifierMSecond: SetAsLargeInt(parts.MSeconds); return;
      case kQualifierSecond: SetAsLargeInt(parts.Seconds); return;
      case kQualifierMinute: SetAsLargeInt(parts.Minutes); return;
      case kQualifierHour: SetAsLargeInt(parts.Hours); return;
      case kQualifierDay:
        // Days go on through a 32-bit setter, so the count is tested before the cast would cut it.
        // The limit holds for every number target, a BigInt included.
        if (!FitsInt32(parts.Days)) RefuseRange(Int64ToText(parts.Days), true);
        SetAsInteger(static_cast<std::int32_t>(parts.Days));
        return;
      default: break;
    }
  }
  RefuseConversion(DayTimeIntervalToText(milliseconds, qualifier), true);
}

// Chooses the setter by the variant's own type, and that setter then converts to the value's type.
// Each number type goes to a setter wide enough to hold it, so range errors come from the target
// and not from the hand-over.
void TKVNValue::SetAsVariant(const pw::Variant& value) {
  using pw::TVarType;
  if (value.IsClear()) {
    SetIsNull(true);
    return;
  }
  const bool binary = KindOf(data_type_, sub_type_) == Kind::kBinary;
  switch (value.VarType()) {
    case TVarType::varByteArray:
    case TVarType::varArray: {
      TKVNBytes bytes;
      if (value.IsByteArray()) {
        bytes = value.AsBytes();
      } else {
        // An array of variants stands for bytes only when every item is one.
        for (int i = 0; i <= value.ArrayHighBound(); ++i) {
          const pw::Variant& item = value[i];
          // A non-numeric item is turned into -1 so that the one range test below catches it
          // together with numbers outside 0 to 255. The refusal shows the bytes gathered so far:
          // for 1, 2, 300 that is the first two.
          const std::int64_t n = item.IsNumeric() ? item.AsInt64() : -1;
          if (n < 0 || n > 255) RefuseConversion(BytesToHex(bytes), true);
          bytes.push_back(static_cast<std::uint8_t>(n));
        }
      }
      // Stricter than SetAsBytes, which would also accept text and number targets: an array goes
      // only into Byte and BLOB values.
      if (!binary) RefuseConversion(BytesToHex(bytes), true);
      SetAsBytes(bytes);
      return;
    }
    case TVarType::varSmallint:
    // An unsigned byte reaches at most 255 and so fits the signed 16-bit setter.
    case TVarType::varByte:
      SetAsSmallInt(static_cast<std::int16_t>(value.AsInteger()));
      return;
    case TVarType::varInteger:
    // An unsigned 16-bit word reaches 65,535, too large for the SmallInt setter, so it goes the
    // 32-bit way.
    case TVarType::varWord:
      SetAsInteger(value.AsInteger());
      return;
    case TVarType::varSingle:
    case TVarType::varDouble:
      SetAsFloat(value.AsDouble());
      return;
    case TVarType::varCurrency:
      SetAsDecimal(value.AsCurrency());
      return;
    case TVarType::varDate:
      SetAsDateTime(value.AsDateTime());
      return;
    case TVarType::varOleStr:
      if (binary) {
        const std::u16string text = value.AsWideString();
        // Each UTF-16 unit takes two bytes, low byte first: the text AB is stored as 41 00 42 00.
        TKVNBytes bytes(text.size() * 2);
        for (std::size_t i = 0; i < text.size(); ++i)
          pw::StoreLE<std::uint16_t>(bytes.data() + 2 * i, text[i]);
        SetAsBytes(bytes);
      } else {
        SetAsString(value.AsString());
      }
      return;
    case TVarType::varBoolean:
      SetAsBoolean(value.AsBoolean());
      return;
    // An unsigned 32-bit number can reach 4,294,967,295, beyond a signed Integer, so it shares the
    // 64-bit setter.
    case TVarType::varLongWord:
    case TVarType::varInt64:
      SetAsLargeInt(value.AsInt64());
      return;
    case TVarType::varString:
      if (binary) {
        const std::string text = value.AsString();
        // The characters are taken over byte for byte. Going through SetAsString would read them
        // as hexadecimal digits and refuse ordinary text.
        SetAsBytes(TKVNBytes(text.begin(), text.end()));
      } else {
        SetAsString(value.AsString());
      }
      return;
    default:
      SetNullFlag(false);
      // A variant of any other type has no text form here, so the refusal carries an empty one.
      RefuseConversion({}, true);
  }
}

}  // namespace kvn
