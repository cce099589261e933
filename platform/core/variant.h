// A tagged value of the kinds the class library's Variant carries between datasets, fields and
// parameters: empty, null, Boolean, signed and unsigned integers of 8 to 64 bits, singles,
// doubles, currency numbers, date-times, 8-bit and wide strings, arrays of variants and arrays
// of bytes. Conversions follow the class library: a null or empty value reads as an empty text,
// 0 or False; a text that is no number raises a conversion error. Every integer kind is held
// as 64 bits and a single as the double it widens to, so a kind never loses its value.
#ifndef PLATFORM_CORE_VARIANT_H
#define PLATFORM_CORE_VARIANT_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/currency.h"
#include "platform/core/date_time.h"

namespace pw {

enum class TVarType { varEmpty, varNull, varBoolean, varInteger, varInt64, varDouble, varDate,
                      varString, varArray, varSmallint, varByte, varWord, varLongWord, varSingle,
                      varCurrency, varOleStr, varByteArray };

class Variant {
 public:
  Variant() = default;
  Variant(bool v) : type_(TVarType::varBoolean), value_(v) {}
  Variant(int v) : type_(TVarType::varInteger), value_(static_cast<std::int64_t>(v)) {}
  Variant(std::int64_t v) : type_(TVarType::varInt64), value_(v) {}
  Variant(double v) : type_(TVarType::varDouble), value_(v) {}
  Variant(const char* v) : type_(TVarType::varString), value_(std::string(v)) {}
  Variant(std::string v) : type_(TVarType::varString), value_(std::move(v)) {}
  Variant(std::vector<Variant> items) : type_(TVarType::varArray), value_(std::move(items)) {}

  static Variant Null();
  static Variant FromDateTime(TDateTime v);
  static Variant FromSmallInt(std::int16_t v);
  static Variant FromByte(std::uint8_t v);
  static Variant FromWord(std::uint16_t v);
  static Variant FromLongWord(std::uint32_t v);
  static Variant FromSingle(float v);
  static Variant FromCurrency(Currency v);
  static Variant FromWideString(std::u16string v);
  static Variant FromBytes(std::vector<std::uint8_t> v);

  TVarType VarType() const { return type_; }
  bool IsNull() const { return type_ == TVarType::varNull; }
  bool IsEmpty() const { return type_ == TVarType::varEmpty; }
  // Null or empty: the value a null field or an unset parameter reads as.
  bool IsClear() const { return IsNull() || IsEmpty(); }
  bool IsArray() const { return type_ == TVarType::varArray; }
  bool IsByteArray() const { return type_ == TVarType::varByteArray; }
  bool IsNumeric() const;

  std::string AsString() const;
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  // Numbers rounded to four decimals, ties to even; out of the currency range a conversion error.
  Currency AsCurrency() const;
  // A wide string as it is; any other kind through AsString in the system's ANSI code page.
  std::u16string AsWideString() const;
  // The bytes of a byte array; any other kind raises a conversion error.
  const std::vector<std::uint8_t>& AsBytes() const;

  // Array access; an element outside the array raises.
  int ArrayHighBound() const;
  const Variant& operator[](int index) const;

  // Same kind and same value; arrays element by element.
  bool operator==(const Variant& other) const;

 private:
  [[noreturn]] void ConversionError(const char* target) const;
  // The value under another kind that holds its value the same way.
  static Variant Retagged(Variant value, TVarType type);

  TVarType type_ = TVarType::varEmpty;
  std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<Variant>,
               std::u16string, std::vector<std::uint8_t>>
      value_;
};

// The class library's VarArrayOf.
Variant VarArrayOf(std::vector<Variant> items);

}  // namespace pw

#endif  // PLATFORM_CORE_VARIANT_H
