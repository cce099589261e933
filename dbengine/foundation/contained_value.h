// The value that owns its data: the stored image of its type in a memory stream of its own,
// read and written in place at offset 0. Varying character and byte values hold an int32 count
// before their data; fixed and GUID values exactly their declared length; large objects the
// data alone. A value that limits its length refuses (or, with the length check off, cuts)
// text longer than the declared length; the plain contained value never limits.
#ifndef DBENGINE_FOUNDATION_CONTAINED_VALUE_H
#define DBENGINE_FOUNDATION_CONTAINED_VALUE_H

#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/value.h"
#include "platform/core/byte_order.h"

namespace kvn {

class TKVNContainedValue : public TKVNValue {
 public:
  TKVNContainedValue() : TKVNContainedValue(false) {}

  // Whether the declared length limits the stored characters and bytes; fixed at creation.
  bool LimitsLength() const { return limits_length_; }
  bool LengthCheck() const { return length_check_; }
  void SetLengthCheck(bool check) { length_check_ = check; }
  std::int32_t DeclaredLength() const { return declared_length_; }

  void SetDataType(std::int32_t data_type) override;
  void SetSubType(std::int32_t sub_type) override;
  void SetScale(std::int32_t scale) override;
  void SetCollation(std::int32_t collation) override;

  bool GetIsNull() final { return null_; }
  void SetNullFlag(bool null) final { null_ = null; }
  std::int32_t GetDataSize() override;
  void SetDataSize(std::int32_t size) override;
  std::int32_t GetLength() override;
  void SetLength(std::int32_t length) override;
  TKVNMemoryStream* GetBlobStream() override;
  void GetString(std::string& text) override;
  const char* GetStringBuffer(std::int32_t& length) final;
  void GetBytes(TKVNBytes& bytes) override;
  const std::uint8_t* GetBytesBuffer(std::int32_t& length) override;
  // The numbers and truth values inline: a caller that knows the value's final type (a
  // computed column's result, written and read once per row) reads and writes them in place.
  // They, the null flag and the characters in place are final, so that a caller that found a
  // contained value (IsContained) calls them without a virtual call.
  bool GetBoolean() final { return ReadFixed<std::uint8_t>() != 0; }
  std::int16_t GetSmallInt() final { return ReadFixed<std::int16_t>(); }
  std::int32_t GetInteger() final { return ReadFixed<std::int32_t>(); }
  std::int64_t GetLargeInt() final { return ReadFixed<std::int64_t>(); }
  pw::Currency GetDecimal() final { return ReadFixed<std::int64_t>(); }
  double GetFloat() final { return ReadFixed<double>(); }
  void SetString(std::string_view text) override;
  void SetBytes(const TKVNBytes& bytes) override;
  void SetDataFromStream(TKVNStream* stream, std::int32_t count) override;
  void SetBoolean(bool value) final { WriteFixed<std::uint8_t>(value ? 1 : 0); }
  void SetSmallInt(std::int16_t value) final { WriteFixed(value); }
  void SetInteger(std::int32_t value) final { WriteFixed(value); }
  void SetLargeInt(std::int64_t value) final { WriteFixed(value); }
  void SetDecimal(pw::Currency value) final { WriteFixed<std::int64_t>(value); }
  void SetFloat(double value) final { WriteFixed(value); }

  std::int64_t MemorySize() override;

 protected:
  explicit TKVNContainedValue(bool limits_length) : limits_length_(limits_length) {
    contained_ = true;
  }

 private:
  bool IsVarying() const;  // VarChar, VarByte
  // The stream sized for the type's data size, plus the count of varying types.
  void ResizeForDataSize(std::int32_t data_size);
  void FitToDeclaredLength();
  // The characters or bytes stored: count, then where they start.
  const std::uint8_t* StoredData(std::int32_t& count);
  void StoreData(const void* data, std::int32_t count, std::uint8_t pad);
  template <typename T>
  T ReadFixed() {
    if (stream_.GetSize() < static_cast<std::int64_t>(sizeof(T))) return T{};
    return pw::LoadLE<T>(stream_.GetMemory());
  }
  template <typename T>
  void WriteFixed(T value) {
    if (stream_.GetSize() < static_cast<std::int64_t>(sizeof(T))) stream_.SetSize(sizeof(T));
    pw::StoreLE<T>(stream_.GetMemory(), value);
  }

  bool null_ = true;
  bool limits_length_;
  std::int32_t declared_length_ = 0;  // of Char, Byte and large objects; 0 for other types
  bool length_check_ = true;          // off: text too long for a limiting length is cut
  TKVNMemoryStream stream_;           // the stored image
};

// The result of a CAST: a contained value whose declared length limits what it holds.
class TKVNCastContainedValue : public TKVNContainedValue {
 public:
  TKVNCastContainedValue() : TKVNContainedValue(true) {}
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_CONTAINED_VALUE_H
