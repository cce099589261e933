// Helpers the value tests share: a contained value typed in the order the engine types them,
// and the outcome of an operation as its result text or its engine error.
#ifndef TESTS_DBENGINE_FOUNDATION_VALUE_TEST_SUPPORT_H
#define TESTS_DBENGINE_FOUNDATION_VALUE_TEST_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/text_conversions.h"

namespace kvn::testing {

template <typename Value = TKVNContainedValue>
std::unique_ptr<Value> MakeValue(std::int32_t type, std::int32_t sub_type = 0,
                                 std::int32_t length = 0, std::int32_t scale = 0,
                                 std::int32_t collation = 0) {
  auto value = std::make_unique<Value>();
  value->SetDataType(type);
  value->SetSubType(sub_type);
  value->SetLength(length);
  value->SetScale(scale);
  value->SetCollation(collation);
  return value;
}

inline std::unique_ptr<TKVNContainedValue> TextValue(const std::string& text,
                                                     std::int32_t sub_type = kSubTypeVarying,
                                                     std::int32_t length = 0) {
  auto value = MakeValue(kTypeCharacter, sub_type, length);
  value->SetAsString(text);
  return value;
}

// Bytes of a type; a fixed value is declared as long as the bytes.
inline std::unique_ptr<TKVNContainedValue> BytesValue(std::int32_t type, std::int32_t sub_type,
                                                      const TKVNBytes& bytes) {
  const auto length = static_cast<std::int32_t>(bytes.size());
  auto value = MakeValue(type, sub_type, sub_type == kSubTypeFixed ? length : 0);
  value->SetAsBytes(bytes);
  return value;
}

// The whole stream as hexadecimal text.
inline std::string StreamHex(const TKVNMemoryStream& stream) {
  return BytesToHex(TKVNBytes(stream.GetMemory(), stream.GetMemory() + stream.GetSize()));
}

// The text an operation answers, or "#<number> <message>" for the engine error it raises.
template <typename Operation>
std::string Outcome(Operation&& operation) {
  try {
    return operation();
  } catch (const EKVNException& e) {
    return "#" + std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
  }
}

// The engine's three value errors as Outcome shows them.
inline std::string ConversionError(const std::string& text) {
  return "#1011 An error occurred with the value " + text + " (A conversion error occurred)";
}
inline std::string RangeError(const std::string& text, const std::string& type_name) {
  return "#1011 An error occurred with the value " + text +
         " (The value is out of the range of permissible values for the " + type_name + " type)";
}
inline std::string TruncationError(const std::string& text) {
  return "#1011 An error occurred with the value " + text +
         " (The value would result in truncation)";
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_FOUNDATION_VALUE_TEST_SUPPORT_H
