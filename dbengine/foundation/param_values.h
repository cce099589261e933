// Parameters: a contained value with a name and a direction, whose declared length limits what
// it holds, and the list of a call's parameters with lookup by name. A parameter travels as a
// self-describing record (direction, name, type attributes, value stream); the values of the
// parameters that flow back to the caller (directions 2, 3 and 4) travel alone.
#ifndef DBENGINE_FOUNDATION_PARAM_VALUES_H
#define DBENGINE_FOUNDATION_PARAM_VALUES_H

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/value_lists.h"

namespace kvn {

class TKVNParamValue : public TKVNContainedValue {
 public:
  TKVNParamValue() : TKVNContainedValue(true) {}

  std::int32_t Direction() const { return direction_; }
  void SetDirection(std::int32_t direction) { direction_ = direction; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // Directions 2, 3 and 4: the value flows back to the caller.
  bool IsOutput() const;

  // A value being stored is named as the plain value error does; otherwise the parameter is
  // named by its own name.
  void RaiseTruncationError(const std::string& text, bool value_flag) override;
  void RaiseRangeError(const std::string& text, bool value_flag) override;
  void RaiseConversionError(const std::string& text, bool value_flag) override;

  // Always with the definition.
  void SaveToStream(TKVNMemoryStream& stream) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  // Direction, name, data type, sub-type, declared length, scale, collation, then the value
  // stream; without the definition the value stream alone. Loading applies the type
  // attributes in that order, so that each is normalised as it arrives.
  virtual void SaveWithDefinition(TKVNMemoryStream& stream, bool with_definition);
  virtual void LoadWithDefinition(TKVNMemoryStream& stream, bool with_definition);

 private:
  std::int32_t direction_ = 0;
  std::string name_;
};

class TKVNParamValues : public TKVNValues {
 public:
  TKVNParamValues() : TKVNValues(true) {}

  TKVNValue* CreateValue(std::int32_t index) override;
  // The parameter at an index below the count, or nullptr when the entry is no parameter.
  TKVNParamValue* Param(std::int32_t index) const;
  // The first parameter of the name (case-insensitive, trailing blanks ignored); raises 401
  // when there is none.
  TKVNParamValue& FindParam(std::string_view name);
  virtual void RaiseParamNotFound(std::string_view name);
  // The value streams of the output parameters, in list order.
  virtual void SaveOutputValues(TKVNMemoryStream& stream);
  virtual void LoadOutputValues(TKVNMemoryStream& stream);
  void FreeOwnedValues();

 protected:
  explicit TKVNParamValues(bool owns_values) : TKVNValues(owns_values) {}
};

// The same list over parameter values owned elsewhere.
class TKVNReferencedParamValues : public TKVNParamValues {
 public:
  TKVNReferencedParamValues() : TKVNParamValues(false) {}
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_PARAM_VALUES_H
