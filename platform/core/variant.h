// A tagged value of the kinds the class library's Variant carries between datasets, fields and
// parameters: empty, null, Boolean, 32- and 64-bit integers, doubles, date-times, 8-bit strings
// and arrays of variants. Conversions follow the class library: a null or empty value reads as
// an empty text, 0 or False; a text that is no number raises a conversion error.
#ifndef PLATFORM_CORE_VARIANT_H
#define PLATFORM_CORE_VARIANT_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/date_time.h"

namespace pw {

enum class TVarType { varEmpty, varNull, varBoolean, varInteger, varInt64, varDouble, varDate,
                      varString, varArray };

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

  TVarType VarType() const { return type_; }
  bool IsNull() const { return type_ == TVarType::varNull; }
  bool IsEmpty() const { return type_ == TVarType::varEmpty; }
  // Null or empty: the value a null field or an unset parameter reads as.
  bool IsClear() const { return IsNull() || IsEmpty(); }
  bool IsArray() const { return type_ == TVarType::varArray; }
  bool IsNumeric() const;

  std::string AsString() const;
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  // Array access; an element outside the array raises.
  int ArrayHighBound() const;
  const Variant& operator[](int index) const;

  // Same kind and same value; arrays element by element.
  bool operator==(const Variant& other) const;

 private:
  [[noreturn]] void ConversionError(const char* target) const;

  TVarType type_ = TVarType::varEmpty;
  std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<Variant>>
      value_;
};

// The class library's VarArrayOf.
Variant VarArrayOf(std::vector<Variant> items);

}  // namespace pw

#endif  // PLATFORM_CORE_VARIANT_H
