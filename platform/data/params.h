// Parameters of a statement or a stored routine: a name, a direction, a field type and a
// value. A list may hold several parameters of one name (a statement that names a parameter
// twice has two); lookups by name find the first of them.
#ifndef PLATFORM_DATA_PARAMS_H
#define PLATFORM_DATA_PARAMS_H

#include <memory>
#include <string>
#include <vector>

#include "platform/core/variant.h"
#include "platform/data/bcd.h"
#include "platform/data/data_types.h"

namespace pw {

class TParams;

class TParam {
 public:
  TParam() = default;
  TParam(std::string name, TParamType type) : Name(std::move(name)), ParamType(type) {}

  std::string Name;
  TParamType ParamType = TParamType::ptUnknown;
  TFieldType DataType = TFieldType::ftUnknown;
  int Size = 0;          // declared length, or the scale of a BCD value
  int Precision = 0;
  bool Bound = false;    // a value was given (set by every value setter)

  const Variant& Value() const { return value_; }
  // Sets the value; a parameter without a type takes one from the value.
  void SetValue(const Variant& value);
  bool IsNull() const { return value_.IsClear(); }
  void Clear();

  // Typed access; each setter also sets DataType.
  std::string AsString() const { return value_.AsString(); }
  void SetAsString(const std::string& v) { SetTyped(TFieldType::ftString, Variant(v)); }
  std::int32_t AsInteger() const { return value_.AsInteger(); }
  void SetAsInteger(std::int32_t v) { SetTyped(TFieldType::ftInteger, Variant(static_cast<int>(v))); }
  void SetAsSmallInt(std::int32_t v) { SetTyped(TFieldType::ftSmallint, Variant(static_cast<int>(v))); }
  std::int64_t AsLargeInt() const { return value_.AsInt64(); }
  void SetAsLargeInt(std::int64_t v) { SetTyped(TFieldType::ftLargeint, Variant(v)); }
  double AsFloat() const { return value_.AsDouble(); }
  void SetAsFloat(double v) { SetTyped(TFieldType::ftFloat, Variant(v)); }
  void SetAsCurrency(double v) { SetTyped(TFieldType::ftCurrency, Variant(v)); }
  void SetAsBCD(Currency v);
  bool AsBoolean() const { return value_.AsBoolean(); }
  void SetAsBoolean(bool v) { SetTyped(TFieldType::ftBoolean, Variant(v)); }
  TDateTime AsDateTime() const { return value_.AsDateTime(); }
  void SetAsDateTime(TDateTime v) { SetTyped(TFieldType::ftDateTime, Variant::FromDateTime(v)); }
  void SetAsDate(TDateTime v) { SetTyped(TFieldType::ftDate, Variant::FromDateTime(v)); }
  void SetAsTime(TDateTime v) { SetTyped(TFieldType::ftTime, Variant::FromDateTime(v)); }
  void SetAsMemo(const std::string& v) { SetTyped(TFieldType::ftMemo, Variant(v)); }
  void SetAsBlob(const std::string& v) { SetTyped(TFieldType::ftBlob, Variant(v)); }

  // Takes the type, size and value of a field (Bound becomes True).
  void AssignField(const TField* field);
  // Takes everything but the name's place in its list.
  void Assign(const TParam& source);

 private:
  void SetTyped(TFieldType type, const Variant& v);
  Variant value_;
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams& other) { Assign(other); }
  TParams& operator=(const TParams& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  TParam& CreateParam(TFieldType type, const std::string& name, TParamType param_type);
  TParam& Add(const std::string& name, TParamType param_type = TParamType::ptUnknown);
  void RemoveParam(const TParam* param);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TParam& operator[](int i) { return *items_.at(static_cast<std::size_t>(i)); }
  const TParam& operator[](int i) const { return *items_.at(static_cast<std::size_t>(i)); }
  // The first parameter of the name (compared without regard to case); nullptr when none.
  TParam* FindParam(const std::string& name) const;
  // The same, raising "Parameter '%s' not found".
  TParam& ParamByName(const std::string& name) const;
  // Each parameter takes the value of the source's parameter of its name, the n-th of a name
  // from the n-th of that name in the source (the first when the source has fewer).
  void AssignValues(const TParams& source);
  // A copy of the whole list.
  void Assign(const TParams& source);

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace pw

#endif  // PLATFORM_DATA_PARAMS_H
