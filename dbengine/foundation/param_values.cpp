// Parameters and parameter lists. The definition in front of a parameter's value is read from
// a stream that may come from a peer: the name's length and the declared length are checked
// before they size anything.
#include "dbengine/foundation/param_values.h"

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/text_conversions.h"

namespace kvn {
namespace {

// A varying value keeps two count words beside its declared length in its stream.
constexpr std::int32_t kMaxDeclaredLength = TKVNMemoryStream::kMaxSize - 8;
// A declared length that the rest of the stream could not fill is believed up to this size
// only: a fixed value is padded to its length once it holds data.
constexpr std::int32_t kMaxUnbackedLength = 1 << 20;

[[noreturn]] void ThrowParamNotFound(std::string_view name) {
  throw EKVNException(401, FormatText("The %s %s does not exist", {"parameter", name}));
}

}  // namespace

bool TKVNParamValue::IsOutput() const {
  return direction_ == 2 || direction_ == 3 || direction_ == 4;
}

void TKVNParamValue::RaiseTruncationError(const std::string& text, bool value_flag) {
  if (value_flag) TKVNContainedValue::RaiseTruncationError(text, value_flag);
  RaiseValueError("parameter", name_, kTruncationReason);
}

void TKVNParamValue::RaiseRangeError(const std::string& text, bool value_flag) {
  if (value_flag) TKVNContainedValue::RaiseRangeError(text, value_flag);
  RaiseValueError("parameter", name_, RangeReason(data_type_, sub_type_));
}

void TKVNParamValue::RaiseConversionError(const std::string& text, bool value_flag) {
  if (value_flag) TKVNContainedValue::RaiseConversionError(text, value_flag);
  RaiseValueError("parameter", name_, kConversionReason);
}

void TKVNParamValue::SaveToStream(TKVNMemoryStream& stream) { SaveWithDefinition(stream, true); }

void TKVNParamValue::LoadFromStream(TKVNMemoryStream& stream) { LoadWithDefinition(stream, true); }

void TKVNParamValue::SaveWithDefinition(TKVNMemoryStream& stream, bool with_definition) {
  if (with_definition) {
    stream.WriteInt32(direction_);
    stream.WriteString(name_, 0, false);
    stream.WriteInt32(data_type_);
    stream.WriteInt32(sub_type_);
    stream.WriteInt32(DeclaredLength());
    stream.WriteInt32(scale_);
    stream.WriteInt32(collation_);
  }
  TKVNContainedValue::SaveToStream(stream);
}

void TKVNParamValue::LoadWithDefinition(TKVNMemoryStream& stream, bool with_definition) {
  if (with_definition) {
    const std::int32_t direction = stream.ReadInt32();
    const std::int32_t name_length = stream.ReadInt32();
    if (name_length < 0 || name_length > stream.GetRemaining())
      RefuseConversion(IntToText(name_length), true);
    std::string name(static_cast<std::size_t>(name_length), '\0');
    stream.ReadBuffer(name.data(), name_length);
    const std::int32_t data_type = stream.ReadInt32();
    const std::int32_t sub_type = stream.ReadInt32();
    const std::int32_t length = stream.ReadInt32();
    const std::int32_t scale = stream.ReadInt32();
    const std::int32_t collation = stream.ReadInt32();
    if (length < 0 || length > kMaxDeclaredLength ||
        (length > kMaxUnbackedLength && length > stream.GetRemaining()))
      RefuseConversion(IntToText(length), true);
    if (data_type < 0 || data_type > kTypeDayTimeInterval)
      RefuseConversion(IntToText(data_type), true);
    direction_ = direction;
    name_ = std::move(name);
    SetDataType(data_type);
    SetSubType(sub_type);
    SetLength(length);
    SetScale(scale);
    SetCollation(collation);
  }
  TKVNContainedValue::LoadFromStream(stream);
}

TKVNValue* TKVNParamValues::CreateValue(std::int32_t) { return new TKVNParamValue; }

TKVNParamValue* TKVNParamValues::Param(std::int32_t index) const {
  return dynamic_cast<TKVNParamValue*>(Value(index));
}

void TKVNParamValues::RaiseParamNotFound(std::string_view name) { ThrowParamNotFound(name); }

TKVNParamValue& TKVNParamValues::FindParam(std::string_view name) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKVNParamValue* param = Param(i);
    if (param != nullptr && EqualsIgnoreCase(param->Name(), name)) return *param;
  }
  RaiseParamNotFound(name);
  // An override that returned still has no parameter to answer with.
  ThrowParamNotFound(name);
}

void TKVNParamValues::SaveOutputValues(TKVNMemoryStream& stream) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKVNParamValue* param = Param(i);
    if (param != nullptr && param->IsOutput()) param->SaveWithDefinition(stream, false);
  }
}

void TKVNParamValues::LoadOutputValues(TKVNMemoryStream& stream) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKVNParamValue* param = Param(i);
    if (param != nullptr && param->IsOutput()) param->LoadWithDefinition(stream, false);
  }
}

void TKVNParamValues::FreeOwnedValues() {
  if (OwnsValues()) FreeValues();
}

}  // namespace kvn
