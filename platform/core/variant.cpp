// Conversions between the kinds of a Variant. Numbers are written in their shortest general form
// with up to 15 significant digits and "." as the decimal separator.
#include "platform/core/variant.h"

#include <cmath>

#include "platform/core/exception.h"
#include "platform/core/number_text.h"
#include "platform/core/str_convert.h"

namespace pw {
namespace {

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
  }
  return "Unknown";
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.type_ = TVarType::varNull;
  return v;
}

Variant Variant::FromDateTime(TDateTime d) {
  Variant v(d);
  v.type_ = TVarType::varDate;
  return v;
}

Variant VarArrayOf(std::vector<Variant> items) { return Variant(std::move(items)); }

bool Variant::IsNumeric() const {
  return type_ == TVarType::varInteger || type_ == TVarType::varInt64 ||
         type_ == TVarType::varDouble;
}

void Variant::ConversionError(const char* target) const {
  throw Exception(std::string("Could not convert variant of type (") + TypeName(type_) +
                  ") into type (" + target + ")");
}

std::string Variant::AsString() const {
  switch (type_) {
    case TVarType::varEmpty:
    case TVarType::varNull: return {};
    case TVarType::varBoolean: return std::get<bool>(value_) ? "True" : "False";
    case TVarType::varInteger:
    case TVarType::varInt64: return std::to_string(std::get<std::int64_t>(value_));
    case TVarType::varDouble: return FloatToStr(std::get<double>(value_));
    case TVarType::varDate: return DateTimeToStr(std::get<double>(value_));
    case TVarType::varString: return std::get<std::string>(value_);
    case TVarType::varArray: break;
  }
  ConversionError("String");
}

std::int64_t Variant::AsInt64() const {
  switch (type_) {
    case TVarType::varEmpty:
    case TVarType::varNull: return 0;
    case TVarType::varBoolean: return std::get<bool>(value_) ? -1 : 0;
    case TVarType::varInteger:
    case TVarType::varInt64: return std::get<std::int64_t>(value_);
    case TVarType::varDouble:
    case TVarType::varDate: {
      const double d = std::nearbyint(std::get<double>(value_));
      if (d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
        return static_cast<std::int64_t>(d);
      break;
    }
    case TVarType::varString: {
      std::int64_t i;
      if (TryStrToInt64(TrimText(std::get<std::string>(value_)), i)) return i;
      double d;
      if (TryStrToFloat(TrimText(std::get<std::string>(value_)), d) && std::fabs(d) < 9.2e18)
        return static_cast<std::int64_t>(std::nearbyint(d));
      break;
    }
    case TVarType::varArray: break;
  }
  ConversionError("Int64");
}

std::int32_t Variant::AsInteger() const {
  const std::int64_t v = AsInt64();
  if (v < INT32_MIN || v > INT32_MAX) ConversionError("Integer");
  return static_cast<std::int32_t>(v);
}

double Variant::AsDouble() const {
  switch (type_) {
    case TVarType::varEmpty:
    case TVarType::varNull: return 0;
    case TVarType::varBoolean: return std::get<bool>(value_) ? -1 : 0;
    case TVarType::varInteger:
    case TVarType::varInt64: return static_cast<double>(std::get<std::int64_t>(value_));
    case TVarType::varDouble:
    case TVarType::varDate: return std::get<double>(value_);
    case TVarType::varString: {
      double d;
      if (TryStrToFloat(TrimText(std::get<std::string>(value_)), d)) return d;
      break;
    }
    case TVarType::varArray: break;
  }
  ConversionError("Double");
}

bool Variant::AsBoolean() const {
  switch (type_) {
    case TVarType::varEmpty:
    case TVarType::varNull: return false;
    case TVarType::varBoolean: return std::get<bool>(value_);
    case TVarType::varInteger:
    case TVarType::varInt64: return std::get<std::int64_t>(value_) != 0;
    case TVarType::varDouble:
    case TVarType::varDate: return std::get<double>(value_) != 0;
    case TVarType::varString: {
      const std::string t = TrimText(std::get<std::string>(value_));
      std::string lower;
      for (char c : t) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      if (lower == "true") return true;
      if (lower == "false") return false;
      double d;
      if (TryStrToFloat(TrimText(t), d)) return d != 0;
      break;
    }
    case TVarType::varArray: break;
  }
  ConversionError("Boolean");
}

TDateTime Variant::AsDateTime() const {
  if (type_ == TVarType::varString) {
    TDateTime d;
    if (TryStrToDateTime(std::get<std::string>(value_), d)) return d;
    ConversionError("Date");
  }
  return AsDouble();
}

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

bool Variant::operator==(const Variant& other) const {
  return type_ == other.type_ && value_ == other.value_;
}

}  // namespace pw
