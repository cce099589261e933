// Value conversions of the field classes. Each class reads and writes only its own buffer
// form (listed in field_kinds.h); every other form is converted here, with the layer's
// messages for a text that is no value of the field's type and for a value out of its range.
#include "platform/data/field_kinds.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/core/ansi_text.h"
#include "platform/core/number_text.h"
#include "platform/core/str_convert.h"
#include "platform/core/stream.h"
#include "platform/data/data_error.h"
#include "platform/data/dataset.h"

namespace pw {
namespace {

// The type's own range of an integer field.
void IntegerRange(TFieldType type, std::int64_t& lo, std::int64_t& hi) {
  // The default branch covers ftInteger and ftAutoInc, which share the 32-bit buffer.
  // SetAsLargeIntValue checks against these limits before it narrows the value, so they must agree
  // with the buffer widths used there.
  switch (type) {
    case TFieldType::ftSmallint: lo = INT16_MIN; hi = INT16_MAX; break;
    case TFieldType::ftWord: lo = 0; hi = UINT16_MAX; break;
    case TFieldType::ftLargeint: lo = INT64_MIN; hi = INT64_MAX; break;
    default: lo = INT32_MIN; hi = INT32_MAX; break;
  }
}

// A currency value of a double, rounded half away from zero; false when out of range.
bool DoubleToCurrency(double v, Currency& out) {
  // Scaling comes before rounding, so the fourth decimal is the one rounded: 1.23456 becomes
  // 12345.6 and then 12346, which stands for 1.2346.
  const double scaled = std::round(v * static_cast<double>(kCurrencyScale));
  // The limit sits a little below 2^63 (about 9.223e18), so the cast that follows cannot overflow.
  // NaN and infinity are refused here too, as they have no integer form.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) return false;
  out = static_cast<Currency>(scaled);
  return true;
}

}  // namespace

// ---- TStringField ----

TStringField::TStringField(int size, TFieldType type) : TField(type, size) {}

// A null reads as an empty string, the same as a stored empty text, so callers that must tell the
// two apart ask IsNull as well. The length is bounded by Size, which lets a value filling all Size
// characters come back whole.
std::string TStringField::GetAsString() const {
  std::vector<char> buf(static_cast<std::size_t>(Size()) + 1, '\0');
  if (!GetData(buf.data())) return {};
  return std::string(buf.data(), strnlen(buf.data(), static_cast<std::size_t>(Size())));
}

void TStringField::SetAsStringValue(const std::string& v) {
  // The buffer starts out zeroed and is one byte longer than Size, so the text ends in a zero byte
  // whatever its length. Longer text is cut without an error: with Size 5, "abcdefg" is stored as
  // "abcde".
  std::vector<char> buf(static_cast<std::size_t>(Size()) + 1, '\0');
  std::memcpy(buf.data(), v.data(), v.size() < buf.size() - 1 ? v.size() : buf.size() - 1);
  SetData(buf.data());
}

std::int32_t TStringField::GetAsInteger() const {
  // Parsing and its error are left to the 64-bit read; what remains here is the narrower range,
  // reported with the same message.
  const std::int64_t v = GetAsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX)
    DatabaseErrorFmt(db_text::SInvalidIntegerValue, {GetAsString(), DisplayName()});
  return static_cast<std::int32_t>(v);
}

void TStringField::SetAsIntegerValue(std::int32_t v) { SetAsStringValue(std::to_string(v)); }

std::int64_t TStringField::GetAsLargeInt() const {
  const std::string s = GetAsString();
  // Null gives 0 before any parsing. A stored text, even an empty one, goes on to the parser and
  // raises when it is refused there.
  if (IsNull()) return 0;
  std::int64_t v;
  if (!TryStrToInt64(TrimText(s), v)) DatabaseErrorFmt(db_text::SInvalidIntegerValue, {s, DisplayName()});
  return v;
}

void TStringField::SetAsLargeIntValue(std::int64_t v) { SetAsStringValue(std::to_string(v)); }

double TStringField::GetAsFloat() const {
  const std::string s = GetAsString();
  if (IsNull()) return 0;
  double v;
  if (!TryStrToFloat(TrimText(s), v)) DatabaseErrorFmt(db_text::SInvalidFloatValue, {s, DisplayName()});
  return v;
}

void TStringField::SetAsFloatValue(double v) { SetAsStringValue(FloatToStr(v, 15)); }

// The first letter after trimming decides, in either case: "yes" and "True" are true, "no" is
// false, and "1" raises. Null and blank text read as false. No return follows the last call, so
// DatabaseErrorFmt must not come back.
bool TStringField::GetAsBoolean() const {
  const std::string s = TrimText(GetAsString());
  if (s.empty()) return false;
  const char c = AnsiUpperChar(s[0]);
  if (c == 'T' || c == 'Y') return true;
  if (c == 'F' || c == 'N') return false;
  DatabaseErrorFmt(db_text::SInvalidBoolValue, {s, DisplayName()});
}

// One letter fits even a field of Size 1, and GetAsBoolean reads both letters back.
void TStringField::SetAsBooleanValue(bool v) { SetAsStringValue(v ? "T" : "F"); }

TDateTime TStringField::GetAsDateTime() const {
  const std::string s = GetAsString();
  if (IsNull()) return 0;
  TDateTime d;
  if (!TryStrToDateTime(s, d)) DatabaseErrorFmt(db_text::SInvalidDateValue, {s, DisplayName()});
  return d;
}

void TStringField::SetAsDateTimeValue(TDateTime v) { SetAsStringValue(DateTimeToStr(v)); }

Variant TStringField::GetAsVariant() const {
  // Null has to be tested first, since GetAsString would turn it into an empty string and the
  // difference would be lost.
  if (IsNull()) return Variant::Null();
  return Variant(GetAsString());
}

// ---- TNumericField ----

TNumericField::TNumericField(TFieldType type, int size) : TField(type, size) {
  Alignment = TAlignment::taRightJustify;
}

// Text for the number fields is parsed by data type and then handed to the virtual typed setter,
// so the limits of the concrete class still apply. For a smallint, "70000" parses as an integer
// and is then refused by SetAsLargeIntValue as out of range. Blank text makes the field null
// instead of 0.
void TNumericField::SetAsStringValue(const std::string& v) {
  const std::string t = TrimText(v);
  if (t.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: {
      double d;
      if (!TryStrToFloat(TrimText(t), d)) DatabaseErrorFmt(db_text::SInvalidFloatValue, {v, DisplayName()});
      SetAsFloatValue(d);
      break;
    }
    // BCD text is parsed as Currency, not as double, so a decimal such as 0.1 does not pick up a
    // binary rounding error on the way.
    case TFieldType::ftBCD: {
      Currency c;
      if (!TryStrToCurr(t, c)) DatabaseErrorFmt(db_text::SInvalidFloatValue, {v, DisplayName()});
      SetAsCurrencyValue(c);
      break;
    }
    default: {
      std::int64_t i;
      if (!TryStrToInt64(TrimText(t), i)) DatabaseErrorFmt(db_text::SInvalidIntegerValue, {v, DisplayName()});
      SetAsLargeIntValue(i);
      break;
    }
  }
}

// ---- TIntegerField ----

TIntegerField::TIntegerField(TFieldType type) : TNumericField(type) {}

// These sizes must match the local variables that ReadValue and SetAsLargeIntValue pass to GetData
// and SetData; changing one side alone would make the buffers disagree.
int TIntegerField::DataSize() const {
  switch (DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftWord: return 2;
    case TFieldType::ftLargeint: return 8;
    default: return 4;
  }
}

int TIntegerField::DefaultWidth() const {
  // The widths for the 16-bit and 32-bit types fit their longest values: "-32768" takes 6, "65535"
  // takes 5 and "-2147483648" takes 11.
  switch (DataType()) {
    case TFieldType::ftSmallint: return 6;
    case TFieldType::ftWord: return 5;
    case TFieldType::ftLargeint: return 15;
    default: return 11;
  }
}

// The other reads of the class come through here, which widens each buffer form to 64 bits. When
// GetData reports no value the result is false and v is left untouched, so callers must test the
// result before they use v.
bool TIntegerField::ReadValue(std::int64_t& v) const {
  switch (DataType()) {
    case TFieldType::ftSmallint: {
      std::int16_t x;
      if (!GetData(&x)) return false;
      v = x;
      return true;
    }
    case TFieldType::ftWord: {
      // The unsigned type matters: the same 16 bits read as signed would turn 65535 into -1.
      std::uint16_t x;
      if (!GetData(&x)) return false;
      v = x;
      return true;
    }
    case TFieldType::ftLargeint: {
      std::int64_t x;
      if (!GetData(&x)) return false;
      v = x;
      return true;
    }
    default: {
      std::int32_t x;
      if (!GetData(&x)) return false;
      v = x;
      return true;
    }
  }
}

std::int64_t TIntegerField::GetAsLargeInt() const {
  std::int64_t v = 0;
  return ReadValue(v) ? v : 0;
}

std::int32_t TIntegerField::GetAsInteger() const {
  const std::int64_t v = GetAsLargeInt();
  // Among the integer types only largeint can fail this test, as the others fit 32 bits.
  if (v < INT32_MIN || v > INT32_MAX)
    RangeError(std::to_string(v), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<std::int32_t>(v);
}

std::string TIntegerField::GetAsString() const {
  std::int64_t v;
  // Null gives empty text, while a stored zero gives "0".
  return ReadValue(v) ? std::to_string(v) : std::string();
}

void TIntegerField::SetAsLargeIntValue(std::int64_t v) {
  std::int64_t lo, hi;
  IntegerRange(DataType(), lo, hi);
  // Both at 0 means no custom limits. Otherwise the pair takes the place of the type's range, both
  // ends included: with 0 and 100, the value 100 passes while -1 and 101 raise. The two belong
  // together, because setting MinValue to 10 and leaving MaxValue at 0 refuses every value.
  if (MinValue != 0 || MaxValue != 0) {
    lo = MinValue;
    hi = MaxValue;
  }
  if (v < lo || v > hi) RangeError(std::to_string(v), std::to_string(lo), std::to_string(hi));
  switch (DataType()) {
    case TFieldType::ftSmallint: {
      const auto x = static_cast<std::int16_t>(v);
      SetData(&x);
      break;
    }
    case TFieldType::ftWord: {
      const auto x = static_cast<std::uint16_t>(v);
      SetData(&x);
      break;
    }
    case TFieldType::ftLargeint: SetData(&v); break;
    default: {
      const auto x = static_cast<std::int32_t>(v);
      SetData(&x);
      break;
    }
  }
}

void TIntegerField::SetAsFloatValue(double v) {
  // In the default rounding mode ties go to the even neighbour: 2.5 is stored as 2 and 3.5 as 4.
  const double r = std::nearbyint(v);
  // This must precede the cast, which is undefined for a double outside the 64-bit range. The
  // upper test is >= because 2^63 itself does not fit, while -2^63 does. NaN and infinity stop
  // here as well.
  if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) {
    std::int64_t lo, hi;
    IntegerRange(DataType(), lo, hi);
    // The value is given as float text because it has no 64-bit form to print.
    RangeError(FloatToStr(v, 15), std::to_string(lo), std::to_string(hi));
  }
  SetAsLargeIntValue(static_cast<std::int64_t>(r));
}

Variant TIntegerField::GetAsVariant() const {
  std::int64_t v;
  if (!ReadValue(v)) return Variant::Null();
  // Largeint keeps a 64-bit variant; the narrower types, word included, fit an int.
  if (DataType() == TFieldType::ftLargeint) return Variant(v);
  return Variant(static_cast<int>(v));
}

void TIntegerField::SetVarValue(const Variant& v) {
  // Strings are parsed and doubles rounded, but the remaining kinds stay in 64-bit integers.
  // Passing those through a double would lose digits above 2^53.
  switch (v.VarType()) {
    case TVarType::varString: SetAsStringValue(v.AsString()); break;
    case TVarType::varDouble:
    case TVarType::varDate: SetAsFloatValue(v.AsDouble()); break;
    default: SetAsLargeIntValue(v.AsInt64()); break;
  }
}

// ---- TFloatField ----

double TFloatField::GetAsFloat() const {
  double v = 0;
  // Null reads as 0; GetAsString and GetAsVariant are the ones that keep it apart from a stored
  // zero.
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloatValue(double v) { SetData(&v); }

std::string TFloatField::GetAsString() const {
  double v;
  return GetData(&v) ? FloatToStr(v, Precision) : std::string();
}

std::int64_t TFloatField::GetAsLargeInt() const {
  // Ties go to the even neighbour in the default rounding mode, so 2.5 reads as 2 and 3.5 as 4.
  const double r = std::nearbyint(GetAsFloat());
  if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) AccessError("LargeInt");
  return static_cast<std::int64_t>(r);
}

std::int32_t TFloatField::GetAsInteger() const {
  const std::int64_t v = GetAsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return static_cast<std::int32_t>(v);
}

Currency TFloatField::GetAsCurrency() const {
  Currency c;
  if (!DoubleToCurrency(GetAsFloat(), c)) AccessError("Currency");
  return c;
}

void TFloatField::SetAsCurrencyValue(Currency v) {
  // Currency is an integer count of ten-thousandths, so 12345 is stored as 1.2345.
  SetAsFloatValue(static_cast<double>(v) / kCurrencyScale);
}

Variant TFloatField::GetAsVariant() const {
  double v;
  if (!GetData(&v)) return Variant::Null();
  return Variant(v);
}

void TFloatField::SetVarValue(const Variant& v) {
  if (v.VarType() == TVarType::varString)
    SetAsStringValue(v.AsString());
  else
    SetAsFloatValue(v.AsDouble());
}

// ---- TBCDField ----

bool TBCDField::ReadValue(Currency& v) const {
  // Reads of the class pass through Currency, so a record that BCDToCurr cannot convert raises an
  // access error instead of giving a shortened number. False means null and leaves v unset.
  TBcd bcd;
  if (!GetData(&bcd)) return false;
  if (!BCDToCurr(bcd, v)) AccessError("Currency");
  return true;
}

Currency TBCDField::GetAsCurrency() const {
  Currency v = 0;
  return ReadValue(v) ? v : 0;
}

void TBCDField::SetAsCurrencyValue(Currency v) {
  TBcd bcd;
  // Precision and Size go into the conversion, so they shape the stored record. When it reports
  // failure the error is raised before SetData, and the old value stays.
  if (!CurrToBCD(v, bcd, Precision, Size())) RangeError(CurrToStr(v), "-", "+");
  SetData(&bcd);
}

std::string TBCDField::GetAsString() const {
  Currency v;
  return ReadValue(v) ? CurrToStr(v) : std::string();
}

double TBCDField::GetAsFloat() const { return static_cast<double>(GetAsCurrency()) / kCurrencyScale; }

void TBCDField::SetAsFloatValue(double v) {
  Currency c;
  // The double becomes a Currency first, so it is rounded to four decimals before the BCD record
  // is built: 1.23456 goes on as 1.2346.
  if (!DoubleToCurrency(v, c)) RangeError(FloatToStr(v, 15), "-922337203685477.5808", "922337203685477.5807");
  SetAsCurrencyValue(c);
}

std::int64_t TBCDField::GetAsLargeInt() const {
  const Currency c = GetAsCurrency();
  // Half away from zero, as currency rounding does.
  const Currency half = c < 0 ? -kCurrencyScale / 2 : kCurrencyScale / 2;
  // Integer division cuts toward zero, so the half must carry the sign of c. For 2.5 this is
  // (25000 + 5000) / 10000 = 3, for -2.5 it is -3, and for 2.4999 it is 29999 / 10000 = 2. A float
  // field holding 2.5 reads as 2, because it rounds ties to even.
  return (c + half) / kCurrencyScale;
}

std::int32_t TBCDField::GetAsInteger() const {
  const std::int64_t v = GetAsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return static_cast<std::int32_t>(v);
}

Variant TBCDField::GetAsVariant() const {
  Currency v;
  if (!ReadValue(v)) return Variant::Null();
  return Variant(static_cast<double>(v) / kCurrencyScale);
}

void TBCDField::SetVarValue(const Variant& v) {
  switch (v.VarType()) {
    case TVarType::varString: SetAsStringValue(v.AsString()); break;
    // Whole numbers are scaled in integer arithmetic and keep all their digits, which the detour
    // through a double in the default branch would not ensure.
    case TVarType::varInteger:
    case TVarType::varInt64:
    case TVarType::varBoolean: {
      const std::int64_t i = v.AsInt64();
      // The limit is divided instead of the value multiplied, so the test itself cannot overflow.
      // 922337203685477 passes, and 922337203685478 is refused because its scaled form exceeds 64
      // bits.
      if (i > INT64_MAX / kCurrencyScale || i < INT64_MIN / kCurrencyScale)
        RangeError(v.AsString(), "-922337203685477.5808", "922337203685477.5807");
      SetAsCurrencyValue(i * kCurrencyScale);
      break;
    }
    default: SetAsFloatValue(v.AsDouble()); break;
  }
}

// ---- TBooleanField ----

TBooleanField::TBooleanField() : TField(TFieldType::ftBoolean) {}

void TBooleanField::SetDisplayValues(const std::string& values) {
  // "Yes;No" splits into "Yes" and "No" at position 3. Without a semicolon the whole text becomes
  // the true text and the false text is empty.
  const std::size_t semi = values.find(';');
  true_text_ = values.substr(0, semi);
  false_text_ = semi == std::string::npos ? std::string() : values.substr(semi + 1);
}

bool TBooleanField::GetAsBoolean() const {
  std::int16_t v = 0;
  // Null reads as false, and a source that stores 1 instead of -1 still reads as true.
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanValue(bool v) {
  // True is stored as -1, with all 16 bits set, though GetAsInteger reports it as 1.
  const std::int16_t x = v ? -1 : 0;
  SetData(&x);
}

std::string TBooleanField::GetAsString() const {
  std::int16_t v;
  // Null gives empty text, not the false text, so the two stay apart on display.
  if (!GetData(&v)) return {};
  return v != 0 ? true_text_ : false_text_;
}

void TBooleanField::SetAsStringValue(const std::string& v) {
  const std::string t = TrimText(v);
  // Blank text makes the field null. Other text must match one of the display texts in full apart
  // from case: with the defaults "true" is accepted and "T" raises, although a string field would
  // read "T" as true. The true text is tried first and wins if both are the same.
  if (t.empty()) {
    Clear();
  } else if (AnsiSameText(t, true_text_)) {
    SetAsBooleanValue(true);
  } else if (AnsiSameText(t, false_text_)) {
    SetAsBooleanValue(false);
  } else {
    DatabaseErrorFmt(db_text::SInvalidBoolValue, {v, DisplayName()});
  }
}

Variant TBooleanField::GetAsVariant() const {
  std::int16_t v;
  if (!GetData(&v)) return Variant::Null();
  return Variant(v != 0);
}

void TBooleanField::SetVarValue(const Variant& v) {
  if (v.VarType() == TVarType::varString)
    SetAsStringValue(v.AsString());
  else
    SetAsBooleanValue(v.AsBoolean());
}

// ---- TDateTimeField ----

TDateTimeField::TDateTimeField(TFieldType type) : TField(type) {}

// Eight bytes hold the double of a date-time; a date or a time is a 32-bit integer.
int TDateTimeField::DataSize() const { return DataType() == TFieldType::ftDateTime ? 8 : 4; }

int TDateTimeField::DefaultWidth() const {
  switch (DataType()) {
    case TFieldType::ftDate: return 10;
    case TFieldType::ftTime: return 8;
    // 19 is the date's 10, the time's 8 and one character between them.
    default: return 19;
  }
}

// Undoes the encoding of SetAsDateTimeValue, so the two must change together. Null gives 0, which
// is also a valid date-time; callers that care ask IsNull first.
TDateTime TDateTimeField::GetAsDateTime() const {
  switch (DataType()) {
    case TFieldType::ftDate: {
      std::int32_t day;
      if (!GetData(&day)) return 0;
      // The time part comes first in TTimeStamp, so swapping the two values would compile and give
      // a wrong date.
      return TimeStampToDateTime(TTimeStamp{0, day});
    }
    case TFieldType::ftTime: {
      std::int32_t ms;
      if (!GetData(&ms)) return 0;
      // Milliseconds become a fraction of a day: 21600000 / 86400000 = 0.25, which is 06:00.
      return static_cast<double>(ms) / kMSecsPerDay;
    }
    default: {
      double ms;
      if (!GetData(&ms)) return 0;
      return MSecsToDateTime(ms);
    }
  }
}

void TDateTimeField::SetAsDateTimeValue(TDateTime v) {
  const TTimeStamp s = DateTimeToTimeStamp(v);
  // Day 1 is 0001-01-01 and day 3652059 is 9999-12-31. Time fields skip the check because they
  // drop the day: 0.25 and 5.25 both store 21600000.
  if (DataType() != TFieldType::ftTime && (s.Date < 1 || s.Date > 3652059))
    RangeError(FloatToStr(v, 15), "0001-01-01", "9999-12-31");
  switch (DataType()) {
    case TFieldType::ftDate: SetData(&s.Date); break;
    case TFieldType::ftTime: SetData(&s.Time); break;
    default: {
      // The product is formed as a double because it far exceeds 32 bits. Even the last permitted
      // day gives about 3.2e14, well below 2^53, so whole milliseconds stay exact.
      const double ms = static_cast<double>(s.Date) * kMSecsPerDay + s.Time;
      SetData(&ms);
      break;
    }
  }
}

std::string TDateTimeField::GetAsString() const {
  // GetAsDateTime cannot tell null from the date-time 0, so without this test a null would show as
  // a date.
  if (IsNull()) return {};
  const TDateTime v = GetAsDateTime();
  switch (DataType()) {
    case TFieldType::ftDate: return DateToStr(v);
    case TFieldType::ftTime: return TimeToStr(v);
    default: return DateTimeToStr(v);
  }
}

void TDateTimeField::SetAsStringValue(const std::string& v) {
  const std::string t = TrimText(v);
  if (t.empty()) {
    Clear();
    return;
  }
  TDateTime d;
  bool ok;
  // The parser follows the field's type, and the result still goes through SetAsDateTimeValue,
  // which applies the day range and picks the buffer form.
  switch (DataType()) {
    case TFieldType::ftDate: ok = TryStrToDate(t, d); break;
    case TFieldType::ftTime: ok = TryStrToTime(t, d); break;
    default: ok = TryStrToDateTime(t, d); break;
  }
  if (!ok) DatabaseErrorFmt(db_text::SInvalidDateValue, {v, DisplayName()});
  SetAsDateTimeValue(d);
}

Variant TDateTimeField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant::FromDateTime(GetAsDateTime());
}

void TDateTimeField::SetVarValue(const Variant& v) {
  if (v.VarType() == TVarType::varString)
    SetAsStringValue(v.AsString());
  else
    SetAsDateTimeValue(v.AsDateTime());
}

// ---- TBinaryField ----

int TBinaryField::DataSize() const {
  // The two extra bytes hold the uint16 length in front of the data.
  return DataType() == TFieldType::ftVarBytes ? Size() + 2 : Size();
}

std::string TBinaryField::GetAsString() const {
  std::vector<char> buf(static_cast<std::size_t>(DataSize()), '\0');
  if (!GetData(buf.data())) return {};
  // A fixed field returns all Size bytes, including the zeros that pad a shorter value: "ab"
  // written with Size 4 reads back as four bytes.
  if (DataType() != TFieldType::ftVarBytes) return std::string(buf.data(), buf.size());
  std::uint16_t n;
  std::memcpy(&n, buf.data(), 2);
  // The length comes from the record, so it is capped at Size to keep the copy below inside the
  // buffer.
  if (n > Size()) n = static_cast<std::uint16_t>(Size());
  return std::string(buf.data() + 2, n);
}

void TBinaryField::SetAsStringValue(const std::string& v) {
  std::vector<char> buf(static_cast<std::size_t>(DataSize()), '\0');
  // Longer input is cut to Size, and the length stored for varbytes is the cut one. With Size 4,
  // "abcdef" is stored as length 4 and "abcd"; "ab" is stored as length 2, "ab" and two zero
  // bytes.
  const std::size_t n = v.size() < static_cast<std::size_t>(Size()) ? v.size() : static_cast<std::size_t>(Size());
  if (DataType() == TFieldType::ftVarBytes) {
    const auto len = static_cast<std::uint16_t>(n);
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, v.data(), n);
  } else {
    std::memcpy(buf.data(), v.data(), n);
  }
  SetData(buf.data());
}

Variant TBinaryField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsString());
}

void TBinaryField::GetText(std::string& text, bool display_text) const {
  // Raw bytes are not meant for display, so that form names the type in parentheses; the other
  // form gives the bytes themselves.
  text = display_text ? "(" + std::string(FieldTypeName(DataType())) + ")" : GetAsString();
}

// ---- TBlobField ----

std::string TBlobField::GetAsString() const {
  TDataSet* ds = DataSet();
  // A field without a dataset reads as empty, whereas writing to one raises an access error.
  if (!ds) return {};
  // The cast is needed because CreateBlobStream takes a non-const field, though the stream is
  // opened for reading.
  std::unique_ptr<TStream> s = ds->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
  if (!s) return {};
  const std::int64_t size = s->Size();
  std::string out(static_cast<std::size_t>(size), '\0');
  // The value is read from its start, wherever the new stream happens to stand.
  s->SetPosition(0);
  if (size > 0) s->ReadBuffer(out.data(), static_cast<std::int32_t>(size));
  return out;
}

void TBlobField::SetAsStringValue(const std::string& v) {
  TDataSet* ds = DataSet();
  if (!ds) AccessError("String");
  // The write stream is opened even when v is empty. That has the same effect as Clear, which
  // opens one and writes nothing.
  std::unique_ptr<TStream> s = ds->CreateBlobStream(this, TBlobStreamMode::bmWrite);
  if (s && !v.empty()) s->WriteBuffer(v.data(), static_cast<std::int32_t>(v.size()));
}

void TBlobField::Clear() {
  // The returned stream is destroyed at once with nothing written. Clearing therefore relies on
  // bmWrite beginning with an empty value.
  if (DataSet()) DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
}

bool TBlobField::GetIsNull() const {
  // Until a BLOB stream has written the value, the base class answers. Afterwards the current
  // stream decides, and an empty one counts as null, as does a missing dataset or stream.
  if (!Modified) return TField::GetIsNull();
  std::unique_ptr<TStream> s =
      DataSet() ? DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead) : nullptr;
  return !s || s->Size() == 0;
}

void TBlobField::LoadFromStream(TStream& source) {
  TDataSet* ds = DataSet();
  if (!ds) AccessError("Blob");
  std::unique_ptr<TStream> s = ds->CreateBlobStream(this, TBlobStreamMode::bmWrite);
  if (!s) return;
  char chunk[8192];
  for (;;) {
    // Copying begins at the source's current position, so a caller that has just filled the source
    // must move it back first. Short reads are fine because exactly n bytes are passed on; 0 or
    // less ends the loop.
    const std::int32_t n = source.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    s->WriteBuffer(chunk, n);
  }
}

void TBlobField::SaveToStream(TStream& target) {
  // The value is held in memory as a whole before it is written. A null or empty value leaves the
  // target untouched.
  const std::string data = GetAsString();
  if (!data.empty()) target.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
}

Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsString());
}

void TBlobField::GetText(std::string& text, bool display_text) const {
  const std::string name = FieldTypeName(DataType());
  // The flag display_text plays no part, so the editing form is the same placeholder. IsNull may
  // open a read stream here once Modified is set.
  text = "(" + (IsNull() ? name : AnsiUpperCase(name)) + ")";
}

void TMemoField::GetText(std::string& text, bool display_text) const {
  // Unlike the other BLOB fields, a memo gives its full content as editing text and keeps the
  // placeholder for display.
  if (display_text)
    TBlobField::GetText(text, true);
  else
    text = GetAsString();
}

// ---- Field classes by type ----

std::unique_ptr<TField> CreateFieldForType(TFieldType type, int size) {
  // The size matters for strings, BCD and the two byte types; the other classes ignore it, and a
  // GUID is fixed at 38 characters. A new type needs a case here, or callers get nullptr.
  switch (type) {
    case TFieldType::ftString:
    // The type is passed along because one class serves both, and DataType must still tell them
    // apart.
    case TFieldType::ftFixedChar: return std::make_unique<TStringField>(size, type);
    case TFieldType::ftGuid: return std::make_unique<TGuidField>();
    case TFieldType::ftSmallint: return std::make_unique<TSmallintField>();
    case TFieldType::ftInteger: return std::make_unique<TIntegerField>();
    case TFieldType::ftWord: return std::make_unique<TWordField>();
    case TFieldType::ftAutoInc: return std::make_unique<TAutoIncField>();
    case TFieldType::ftLargeint: return std::make_unique<TLargeintField>();
    case TFieldType::ftBoolean: return std::make_unique<TBooleanField>();
    case TFieldType::ftFloat: return std::make_unique<TFloatField>();
    case TFieldType::ftCurrency: return std::make_unique<TCurrencyField>();
    // For BCD the size is the number of decimals, not a length.
    case TFieldType::ftBCD: return std::make_unique<TBCDField>(size);
    case TFieldType::ftDate: return std::make_unique<TDateField>();
    case TFieldType::ftTime: return std::make_unique<TTimeField>();
    case TFieldType::ftDateTime: return std::make_unique<TDateTimeField>();
    case TFieldType::ftBytes: return std::make_unique<TBytesField>(size);
    case TFieldType::ftVarBytes: return std::make_unique<TVarBytesField>(size);
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo: return std::make_unique<TMemoField>(type);
    case TFieldType::ftGraphic: return std::make_unique<TGraphicField>();
    case TFieldType::ftBlob:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary: return std::make_unique<TBlobField>(type);
    case TFieldType::ftUnknown: break;
  }
  // Reached for ftUnknown and for values without a case, so callers must test the result before
  // they use it.
  return nullptr;
}

}  // namespace pw
