// Storage of the contained value. The stream's size follows the type: the fixed width of
// numbers and dates, the declared length of fixed and GUID values, the data size plus a
// further count word for varying values, the data itself for large objects. Reads clamp a
// stored count to what the stream holds, so a type change over old data never reads past it.
// A declared length only ever shrinks the stream: memory follows the data a value holds, and
// a fixed value is padded to its width when data is stored, never in advance.
#include "dbengine/foundation/contained_value.h"

#include <cstring>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/text_conversions.h"
#include "platform/core/byte_order.h"

namespace kvn {
namespace {

// The count word in front of varying characters and bytes.
constexpr std::int32_t kCountSize = 4;

bool HasDeclaredLength(std::int32_t data_type) {
  return data_type == kTypeCharacter || data_type == kTypeBytes || data_type == kTypeLargeObject;
}

}  // namespace

bool TKVNContainedValue::IsVarying() const {
  return (data_type_ == kTypeCharacter || data_type_ == kTypeBytes) &&
         sub_type_ == kSubTypeVarying;
}

void TKVNContainedValue::ResizeForDataSize(std::int32_t data_size) {
  const std::int64_t wanted = static_cast<std::int64_t>(data_size) + (IsVarying() ? kCountSize : 0);
  if (stream_.GetSize() != wanted) stream_.SetSize(wanted);
}

// Cuts what the stream holds to the declared length, and gives a varying value its count word.
void TKVNContainedValue::FitToDeclaredLength() {
  const std::int64_t limit =
      static_cast<std::int64_t>(declared_length_) + (IsVarying() ? kCountSize : 0);
  std::int64_t size = stream_.GetSize();
  if (size > limit) size = limit;
  if (IsVarying() && size < kCountSize) size = kCountSize;
  if (stream_.GetSize() != size) stream_.SetSize(size);
}

void TKVNContainedValue::SetDataType(std::int32_t data_type) {
  if (data_type == data_type_) return;
  std::int32_t data_size = GetDataSize() - (IsVarying() ? kCountSize : 0);
  std::int32_t length = declared_length_;
  NormalizeTypeAttributes(data_type, data_type_, sub_type_, collation_, scale_, data_size, length);
  // The size of a type with a declared length is worked out from that length again, so that
  // no data size left over from the previous type survives the change.
  if (HasDeclaredLength(data_type_))
    SetLength(length);
  else
    ResizeForDataSize(data_size);
}

void TKVNContainedValue::SetSubType(std::int32_t sub_type) {
  if (sub_type == sub_type_) return;
  std::int32_t data_size = GetDataSize() - (IsVarying() ? kCountSize : 0);
  std::int32_t length = declared_length_;
  ApplySubType(data_type_, sub_type, sub_type_, collation_, data_size, length);
  if (HasDeclaredLength(data_type_))
    SetLength(length);
  else
    ResizeForDataSize(data_size);
}

void TKVNContainedValue::SetScale(std::int32_t scale) {
  if (scale != scale_) ApplyScale(data_type_, sub_type_, scale, scale_);
}

void TKVNContainedValue::SetCollation(std::int32_t collation) {
  if (collation != collation_) collation_ = ApplyCollation(data_type_, sub_type_, collation);
}

TKVNMemoryStream* TKVNContainedValue::GetBlobStream() {
  stream_.SetPosition(0);
  return &stream_;
}

std::int32_t TKVNContainedValue::GetDataSize() {
  return static_cast<std::int32_t>(stream_.GetSize());
}

void TKVNContainedValue::SetDataSize(std::int32_t size) { stream_.SetSize(size); }

std::int32_t TKVNContainedValue::GetLength() {
  switch (data_type_) {
    case kTypeCharacter:
    case kTypeBytes:
      if (!IsVarying()) return declared_length_;
      return stream_.GetSize() >= kCountSize ? pw::LoadLE<std::int32_t>(stream_.GetMemory()) : 0;
    case kTypeLargeObject:
      return GetDataSize();
    default:
      return 0;
  }
}

void TKVNContainedValue::SetLength(std::int32_t length) {
  if (length < 0) length = 0;
  std::int32_t data_size = GetDataSize() - (IsVarying() ? kCountSize : 0);
  TypeDataSize(data_type_, sub_type_, length, false, data_size, declared_length_);
  // A GUID's width is the type's own, like a number's; other lengths are only limits.
  if (HasDeclaredLength(data_type_) && sub_type_ != kSubTypeGuid)
    FitToDeclaredLength();
  else
    ResizeForDataSize(data_size);
}

const std::uint8_t* TKVNContainedValue::StoredData(std::int32_t& count) {
  const auto size = static_cast<std::int32_t>(stream_.GetSize());
  const std::uint8_t* memory = stream_.GetMemory();
  count = 0;
  if (memory == nullptr) return nullptr;
  switch (data_type_) {
    case kTypeCharacter:
    case kTypeBytes:
      if (IsVarying()) {
        if (size < kCountSize) return nullptr;
        const std::int32_t stored = pw::LoadLE<std::int32_t>(memory);
        count = stored < 0 ? 0 : (stored > size - kCountSize ? size - kCountSize : stored);
        return memory + kCountSize;
      }
      count = declared_length_ < size ? declared_length_ : size;
      return memory;
    case kTypeLargeObject:
      count = size;
      return memory;
    default:
      return nullptr;
  }
}

void TKVNContainedValue::GetString(std::string& text) {
  if (data_type_ != kTypeCharacter && data_type_ != kTypeLargeObject) return;
  std::int32_t count = 0;
  const std::uint8_t* data = StoredData(count);
  text.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
}

const char* TKVNContainedValue::GetStringBuffer(std::int32_t& length) {
  length = 0;
  if (data_type_ != kTypeCharacter && data_type_ != kTypeLargeObject) return nullptr;
  return reinterpret_cast<const char*>(StoredData(length));
}

void TKVNContainedValue::GetBytes(TKVNBytes& bytes) {
  if (data_type_ != kTypeBytes && data_type_ != kTypeLargeObject) return;
  std::int32_t count = 0;
  const std::uint8_t* data = StoredData(count);
  bytes.assign(data, data + count);
}

const std::uint8_t* TKVNContainedValue::GetBytesBuffer(std::int32_t& length) {
  length = 0;
  if (data_type_ != kTypeBytes && data_type_ != kTypeLargeObject) return nullptr;
  return StoredData(length);
}

// Writes the data as the type stores it: fixed values cut or padded to the declared length,
// varying values behind their count, large objects as the whole stream.
void TKVNContainedValue::StoreData(const void* data, std::int32_t count, std::uint8_t pad) {
  // The data may lie in this very stream, which a resize can move.
  const std::uint8_t* memory = stream_.GetMemory();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string copy;
  if (memory != nullptr && bytes >= memory && bytes < memory + stream_.GetCapacity()) {
    copy.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    bytes = reinterpret_cast<const std::uint8_t*>(copy.data());
  }
  stream_.SetPosition(0);
  if (data_type_ == kTypeLargeObject) {
    stream_.SetSize(count);
    if (count > 0) std::memcpy(stream_.GetMemory(), bytes, static_cast<std::size_t>(count));
    return;
  }
  if (IsVarying()) {
    if (stream_.GetSize() < kCountSize + count) stream_.SetSize(kCountSize + count);
    pw::StoreLE<std::int32_t>(stream_.GetMemory(), count);
    if (count > 0)
      std::memcpy(stream_.GetMemory() + kCountSize, bytes, static_cast<std::size_t>(count));
    return;
  }
  const std::int32_t width = declared_length_;
  if (stream_.GetSize() < width) stream_.SetSize(width);
  if (width == 0) return;
  const std::int32_t copied = count < width ? count : width;
  if (copied > 0) std::memcpy(stream_.GetMemory(), bytes, static_cast<std::size_t>(copied));
  std::memset(stream_.GetMemory() + copied, pad, static_cast<std::size_t>(width - copied));
}

void TKVNContainedValue::SetString(std::string_view text) {
  if (data_type_ != kTypeCharacter && data_type_ != kTypeLargeObject) return;
  auto count = static_cast<std::int32_t>(text.size());
  if (IsVarying() && limits_length_) {
    const std::int32_t significant = TrimmedLength(text);
    if (length_check_ && declared_length_ != 0 && significant > declared_length_)
      RefuseTruncation(std::string(text), true);
    if (declared_length_ != 0 && count > declared_length_) count = declared_length_;
  }
  StoreData(text.data(), count, ' ');
}

void TKVNContainedValue::SetBytes(const TKVNBytes& bytes) {
  if (data_type_ != kTypeBytes && data_type_ != kTypeLargeObject) return;
  const auto count = static_cast<std::int32_t>(bytes.size());
  if (IsVarying() && limits_length_ && length_check_ && declared_length_ != 0 &&
      count > declared_length_)
    RefuseTruncation(BytesToHex(bytes), true);
  StoreData(bytes.data(), count, 0);
}

void TKVNContainedValue::SetDataFromStream(TKVNStream* stream, std::int32_t count) {
  if (count < 0) count = 0;
  stream_.SetSize(count);
  stream_.SetPosition(0);
  if (count == 0) return;
  std::uint8_t* memory = stream_.GetMemory();
  const std::int32_t read = stream != nullptr ? stream->ReadBuffer(memory, count) : 0;
  std::memset(memory + read, 0, static_cast<std::size_t>(count - read));
}

std::int64_t TKVNContainedValue::MemorySize() {
  return TKVNValue::MemorySize() +
         static_cast<std::int64_t>(sizeof(TKVNContainedValue) - sizeof(TKVNValue)) +
         stream_.GetCapacity();
}

}  // namespace kvn
