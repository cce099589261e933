// Conversions between the kinds of a Variant. Numbers are written in their shortest general form
// with up to 15 significant digits (7 for a single) and "." as the decimal separator.
#include "platform/core/variant.h"

#include <cmath>

#include "platform/core/code_page.h"
#include "platform/core/exception.h"
#include "platform/core/number_text.h"
#include "platform/core/str_convert.h"

namespace pw {
namespace {

// Builds variants of each kind and converts between the kinds. A variant is a tag, type_, beside a
// payload, value_, and the two must agree: the readers choose a payload type by the tag, and
// std::get throws on a mismatch. Several tags share a payload, so integers of each width and
// currency are held as 64-bit integers, and singles and dates as doubles. Conversions of texts
// mostly go through AsString first, and a conversion with no answer ends in ConversionError.
const char* TypeName(TVarType t) {
  switch (t) {
    case TVarType::varEmpty: return "Empty";
    case TVarType::varNull: return "Null";
    case TVarType::varBoolean: return "Boolean";
    case TVarType::varInteger: return "Integer";
    case TVarType::varInt64: return "Int64";
    case TVarType::varDouble: return "Double";
    case TVarType::varDate: return "Date";
    case TVarType::varString: return "String";
    case TVarType::varArray: return "Array";
    case TVarType::varSmallint: return "Smallint";
    case TVarType::varByte: return "Byte";
    case TVarType::varWord: return "Word";
    case TVarType::varLongWord: return "LongWord";
    case TVarType::varSingle: return "Single";
    case TVarType::varCurrency: return "Currency";
    case TVarType::varOleStr: return "OleStr";
    case TVarType::varByteArray: return "Array of Byte";
  }
  // Reached only by a tag outside the cases above.
  return "Unknown";
}

// The kinds whose payload is a plain 64-bit integer. Currency is left out although it has the same
// payload, because its number is scaled.
bool IsIntegerKind(TVarType t) {
  switch (t) {
    case TVarType::varInteger:
    case TVarType::varInt64:
    case TVarType::varSmallint:
    case TVarType::varByte:
    case TVarType::varWord:
    case TVarType::varLongWord: return true;
    default: return false;
  }
}

// The largest magnitude below which a double truncates into 64 bits.
constexpr double kInt64Limit = 9.2233720368547758e18;

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.type_ = TVarType::varNull;
  return v;
}

Variant Variant::FromDateTime(TDateTime d) { return Retagged(d, TVarType::varDate); }

// Changes the tag and leaves the payload alone, so the value passed in must already hold the
// payload type that the new tag's readers expect.
Variant Variant::Retagged(Variant value, TVarType type) {
  value.type_ = type;
  return value;
}

// Widening to 64 bits first selects the integer payload that all the integer kinds share.
Variant Variant::FromSmallInt(std::int16_t v) { return Retagged(std::int64_t{v}, TVarType::varSmallint); }
Variant Variant::FromByte(std::uint8_t v) { return Retagged(std::int64_t{v}, TVarType::varByte); }
Variant Variant::FromWord(std::uint16_t v) { return Retagged(std::int64_t{v}, TVarType::varWord); }
Variant Variant::FromLongWord(std::uint32_t v) {
  return Retagged(std::int64_t{v}, TVarType::varLongWord);
}
Variant Variant::FromSingle(float v) { return Retagged(static_cast<double>(v), TVarType::varSingle); }
Variant Variant::FromCurrency(Currency v) { return Retagged(std::int64_t{v}, TVarType::varCurrency); }

// The tag alone is set first; the payload must follow before the variant is read.
Variant Variant::FromWideString(std::u16string v) {
  Variant r = Retagged(Variant(), TVarType::varOleStr);
  r.value_ = std::move(v);
  return r;
}

Variant Variant::FromBytes(std::vector<std::uint8_t> v) {
  Variant r = Retagged(Variant(), TVarType::varByteArray);
  r.value_ = std::move(v);
  return r;
}

Variant VarArrayOf(std::vector<Variant> items) { return Variant(std::move(items)); }

// Tells the kind, not whether a conversion would work: a Boolean, a date or the text "12" is not
// numeric here, yet AsDouble accepts them.
bool Variant::IsNumeric() const {
  return IsIntegerKind(type_) || type_ == TVarType::varDouble || type_ == TVarType::varSingle ||
         type_ == TVarType::varCurrency;
}

// Always throws, so the converters can end with a call to it in place of a return.
void Variant::ConversionError(const char* target) const {
  throw Exception(std::string("Could not convert variant of type (") + TypeName(type_) +
                  ") into type (" + target + ")");
}

std::string Variant::AsString() const {
  if (IsIntegerKind(type_)) return std::to_string(std::get<std::int64_t>(value_));
  switch (type_) {
    case TVarType::varEmpty:
    case TVarType::varNull: return {};
    case TVarType::varBoolean: return std::get<bool>(value_) ? "True" : "False";
    case TVarType::varDouble: return FloatToStr(std::get<double>(value_));
    // A single is held widened to a double; seven digits hide the widening, so 0.1 prints as "0.1"
    // and not "0.100000001490116".
    case TVarType::varSingle: return FloatToStr(std::get<double>(value_), 7);
    case TVarType::varCurrency: return CurrToStrGeneral(std::get<std::int64_t>(value_), '.');
    case TVarType::varDate: return DateTimeToStr(std::get<double>(value_));
    case TVarType::varString: return std::get<std::string>(value_);
    case TVarType::varOleStr: return WideToAnsi(std::get<std::u16string>(value_));
    default: break;
  }
  ConversionError("String");
}

std::int64_t Variant::AsInt64() const {
  if (IsIntegerKind(type_)) return std::get<std::int64_t>(value_);
  switch (type_) {
    case TVarType::varEmpty:
    case TVarType::varNull: return 0;
    // True is -1 as a number, here and in AsDouble.
    case TVarType::varBoolean: return std::get<bool>(value_) ? -1 : 0;
    case TVarType::varDouble:
    case TVarType::varSingle:
    case TVarType::varDate: {
      const double d = std::nearbyint(std::get<double>(value_));
      // The limit is 2^63, which itself does not fit while -2^63 does, hence the uneven
      // comparisons. A NaN fails both and ends in the error.
      if (d >= -kInt64Limit && d < kInt64Limit) return static_cast<std::int64_t>(d);
      break;
    }
    case TVarType::varCurrency: {
      // Whole units, the half rounded to even as the floating-point unit rounds.
      const std::int64_t v = std::get<std::int64_t>(value_);
      std::int64_t q = v / kCurrencyScale;
      const std::int64_t r = v % kCurrencyScale;
      // With four decimals, 3.5 is held as 35000: q is 3, r is 5000 and q is odd, so it becomes 4.
      // For 2.5, q is 2 and stays. The remainder has the sign of v, so at most one of the two
      // adjustments applies.
      if (r > kCurrencyScale / 2 || (r == kCurrencyScale / 2 && q % 2 != 0)) ++q;
      if (r < -kCurrencyScale / 2 || (r == -kCurrencyScale / 2 && q % 2 != 0)) --q;
      return q;
    }
    case TVarType::varString:
    case TVarType::varOleStr: {
      const std::string text = TrimText(AsString());
      std::int64_t i;
      // The integer reading comes first because it is exact beyond 2^53 and knows the hexadecimal
      // prefixes; "1e3" or "2.5" falls through to the float reading.
      if (TryStrToInt64(text, i)) return i;
      double d;
      // The bound lies below 2^63, so the cast cannot overflow.
      if (TryStrToFloat(text, d) && std::fabs(d) < 9.2e18)
        return static_cast<std::int64_t>(std::nearbyint(d));
      break;
    }
    default: break;
  }
  ConversionError("Int64");
}

// Narrows the result of AsInt64, so a text that is no number raises an error naming Int64, and
// only a value out of range names Integer.
std::int32_t Variant::AsInteger() const {
  const std::int64_t v = AsInt64();
  if (v < INT32_MIN || v > INT32_MAX) ConversionError("Integer");
  return static_cast<std::int32_t>(v);
}

double Variant::AsDouble() const {
  if (IsIntegerKind(type_)) return static_cast<double>(std::get<std::int64_t>(value_));
  switch (type_) {
    case TVarType::varEmpty:
    case TVarType::varNull: return 0;
    case TVarType::varBoolean: return std::get<bool>(value_) ? -1 : 0;
    case TVarType::varDouble:
    case TVarType::varSingle:
    case TVarType::varDate: return std::get<double>(value_);
    case TVarType::varCurrency:
      return static_cast<double>(std::get<std::int64_t>(value_)) / kCurrencyScale;
    case TVarType::varString:
    case TVarType::varOleStr: {
      double d;
      // Hexadecimal texts are refused here, though AsInt64 reads "$10" as 16.
      if (TryStrToFloat(TrimText(AsString()), d)) return d;
      break;
    }
    default: break;
  }
  ConversionError("Double");
}

bool Variant::AsBoolean() const {
  // A scaled currency number is zero exactly when its value is, so no division is needed.
  if (IsIntegerKind(type_) || type_ == TVarType::varCurrency)
    return std::get<std::int64_t>(value_) != 0;
  switch (type_) {
    case TVarType::varEmpty:
    case TVarType::varNull: return false;
    case TVarType::varBoolean: return std::get<bool>(value_);
    case TVarType::varDouble:
    case TVarType::varSingle:
    case TVarType::varDate: return std::get<double>(value_) != 0;
    case TVarType::varString:
    case TVarType::varOleStr: {
      const std::string t = TrimText(AsString());
      std::string lower;
      for (char c : t) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      if (lower == "true") return true;
      if (lower == "false") return false;
      double d;
      // Other texts count as numbers: "0.0" is false and "-1" is true, while an empty text raises.
      if (TryStrToFloat(t, d)) return d != 0;
      break;
    }
    default: break;
  }
  ConversionError("Boolean");
}

TDateTime Variant::AsDateTime() const {
  if (type_ == TVarType::varString || type_ == TVarType::varOleStr) {
    TDateTime d;
    if (TryStrToDateTime(AsString(), d)) return d;
    ConversionError("Date");
  }
  // Other kinds are taken as day numbers, so empty and null give 0.
  return AsDouble();
}

Currency Variant::AsCurrency() const {
  if (type_ == TVarType::varCurrency) return std::get<std::int64_t>(value_);
  if (IsIntegerKind(type_)) {
    const std::int64_t v = std::get<std::int64_t>(value_);
    // Tested before multiplying, since signed overflow is undefined.
    if (v > INT64_MAX / kCurrencyScale || v < INT64_MIN / kCurrencyScale)
      ConversionError("Currency");
    return v * kCurrencyScale;
  }
  if (type_ == TVarType::varString || type_ == TVarType::varOleStr) {
    Currency c;
    // Reads the decimals directly, without a double between: "1.00015" is a tie and goes to the
    // even image, 10002.
    if (TryTextToCurr(AsString(), '.', c)) return c;
    ConversionError("Currency");
  }
  const double scaled = std::nearbyint(AsDouble() * kCurrencyScale);
  // Written as a negated range so that a NaN is refused too.
  if (!(scaled >= -kInt64Limit && scaled < kInt64Limit)) ConversionError("Currency");
  return static_cast<Currency>(scaled);
}

std::u16string Variant::AsWideString() const {
  // Returned directly, since going through AsString would lose characters the 8-bit code page
  // lacks.
  if (type_ == TVarType::varOleStr) return std::get<std::u16string>(value_);
  return AnsiToWide(AsString());
}

// The reference points into this variant and lasts only while its payload does. No other kind is
// converted, not even a string.
const std::vector<std::uint8_t>& Variant::AsBytes() const {
  if (type_ != TVarType::varByteArray) ConversionError("Array of Byte");
  return std::get<std::vector<std::uint8_t>>(value_);
}

// Indexes start at 0, so an empty array gives -1.
int Variant::ArrayHighBound() const {
  if (!IsArray()) ConversionError("Array");
  return static_cast<int>(std::get<std::vector<Variant>>(value_).size()) - 1;
}

const Variant& Variant::operator[](int index) const {
  if (!IsArray()) ConversionError("Array");
  const auto& items = std::get<std::vector<Variant>>(value_);
  if (index < 0 || index >= static_cast<int>(items.size()))
    throw Exception("Variant array index out of bounds");
  return items[static_cast<std::size_t>(index)];
}

// Strict about kinds: a Smallint 1 and an Integer 1 differ. Arrays compare item by item under the
// same rule.
bool Variant::operator==(const Variant& other) const {
  return type_ == other.type_ && value_ == other.value_;
}

}  // namespace pw
