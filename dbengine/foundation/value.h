// The engine's typed value: type attributes (data type, sub-type, scale, collation), a null flag
// and data, with raw accessors for the image of its own type (left to the storage classes),
// converting accessors that read and write any value as any engine type, three-way comparison,
// the value stream and the data-set buffer form. The scratch texts and byte arrays belong to
// one operation at a time and carry nothing from one to the next. A reference value forwards
// the raw accessors to another value and keeps its own type attributes over that value's data.
#ifndef DBENGINE_FOUNDATION_VALUE_H
#define DBENGINE_FOUNDATION_VALUE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/foundation/dynamic_arrays.h"
#include "platform/core/currency.h"
#include "platform/core/date_time_float.h"

namespace pw {
class Variant;
}

namespace kvn {

class TKVNMemoryStream;
class TKVNStream;

class TKVNValue {
 public:
  TKVNValue() = default;
  TKVNValue(const TKVNValue&) = delete;
  TKVNValue& operator=(const TKVNValue&) = delete;
  virtual ~TKVNValue() = default;

  // Every one raises EKVNException 1011 and never returns. The value flag says whether the text
  // is a value being stored (true) or the value's own text (false); the base class words both
  // alike.
  virtual void RaiseTruncationError(const std::string& text, bool value_flag);
  virtual void RaiseRangeError(const std::string& text, bool value_flag);
  virtual void RaiseConversionError(const std::string& text, bool value_flag);

  std::int32_t DataType() const { return data_type_; }
  std::int32_t SubType() const { return sub_type_; }
  std::int32_t Scale() const { return scale_; }
  std::int32_t Collation() const { return collation_; }
  // A new value is typed in this order: data type, sub-type, length, scale, collation.
  virtual void SetDataType(std::int32_t data_type);
  virtual void SetSubType(std::int32_t sub_type);
  virtual void SetScale(std::int32_t scale);
  virtual void SetCollation(std::int32_t collation);

  // Raw accessors: the stored image of the value's own type, never converted.
  virtual bool GetIsNull() = 0;
  virtual void SetNullFlag(bool null) = 0;  // the data stays as it is
  virtual std::int32_t GetDataSize() = 0;
  virtual void SetDataSize(std::int32_t size) = 0;
  virtual std::int32_t GetLength() = 0;
  virtual void SetLength(std::int32_t length) = 0;
  virtual TKVNMemoryStream* GetBlobStream() = 0;
  // Other types than character, bytes and large objects leave the result as it is.
  virtual void GetString(std::string& text) = 0;
  // The stored characters in place; nullptr and 0 for other types.
  virtual const char* GetStringBuffer(std::int32_t& length) = 0;
  virtual void GetBytes(TKVNBytes& bytes) = 0;
  virtual const std::uint8_t* GetBytesBuffer(std::int32_t& length) = 0;
  virtual bool GetBoolean() = 0;
  virtual std::int16_t GetSmallInt() = 0;
  // Integer, Date, Time and year-month intervals.
  virtual std::int32_t GetInteger() = 0;
  // BigInt, Timestamp and day-time intervals.
  virtual std::int64_t GetLargeInt() = 0;
  virtual pw::Currency GetDecimal() = 0;  // the image scaled by 10,000
  virtual double GetFloat() = 0;
  virtual void SetString(std::string_view text) = 0;
  virtual void SetBytes(const TKVNBytes& bytes) = 0;
  // Large-object data: count bytes from the stream's position, or count zero bytes without one.
  virtual void SetDataFromStream(TKVNStream* stream, std::int32_t count) = 0;
  virtual void SetBoolean(bool value) = 0;
  virtual void SetSmallInt(std::int16_t value) = 0;
  virtual void SetInteger(std::int32_t value) = 0;
  virtual void SetLargeInt(std::int64_t value) = 0;
  virtual void SetDecimal(pw::Currency value) = 0;
  virtual void SetFloat(double value) = 0;

  virtual std::int64_t MemorySize();

  // Stores the empty value of the type (empty text, 0, false), the null flag untouched.
  virtual void Clear();
  // Copies the source's null flag and data; another type goes through the converting setters.
  virtual void Assign(TKVNValue& source);
  // -1, 0 or 1; NULL sorts before every value and equals NULL. A partial length other than 0
  // compares only that many leading characters.
  virtual int Compare(TKVNValue& other, std::int32_t partial_length, std::int32_t collation,
                      bool ignore_case);
  // The value stream: the null byte, then the data of the value's own type (no type attributes).
  virtual void SaveToStream(TKVNMemoryStream& stream);
  virtual void LoadFromStream(TKVNMemoryStream& stream);

  // The value whose data this value's reads go to, for an operation that reads it several
  // times in its own type: the value itself, or what a reference stands for when that has the
  // same type attributes, so that each read skips finding it again. Only for reads that convert
  // nothing: a refused conversion is worded after the value that is read.
  virtual TKVNValue& ReadTarget() { return *this; }
  // Whether this is a contained value (contained_value.h): its data is its own, and its raw
  // accessors, which no subclass replaces, can be called without a virtual call.
  bool IsContained() const { return contained_; }

  bool IsNull() { return GetIsNull(); }
  // Becoming null clears the data first; becoming not null touches only the flag.
  void SetIsNull(bool null);

  // Converting getters: the value, whatever its type, read as the named type.
  std::string AsString() { return ReadAsText(); }
  // AsString's text into a string the caller keeps, whose memory then serves every value read
  // into it; false for NULL, the text left as it was. One call answers what IsNull and then
  // AsString answer, as GetFieldData does for the buffer form.
  bool ReadText(std::string& text) { return ReadTextInto(text); }
  TKVNBytes AsBytes();
  TKVNMemoryStream& AsBlobStream();  // large objects only
  bool AsBoolean();
  std::int16_t AsSmallInt();
  std::int32_t AsInteger();
  std::int64_t AsLargeInt();
  pw::Currency AsDecimal();
  double AsFloat();
  std::int32_t AsDate();
  std::int32_t AsTime();
  std::int64_t AsTimestamp();
  pw::TDateTime AsDateTime();
  std::int32_t AsYearMonthInterval();
  std::int64_t AsDayTimeInterval();
  // The interval as the qualifier shows it; numbers count the qualifier's single unit.
  std::int32_t AsYearMonthIntervalIn(std::int32_t qualifier);
  std::int64_t AsDayTimeIntervalIn(std::int32_t qualifier);
  pw::Variant AsVariant();

  // Converting setters: the named type stored into a value of any type. Each clears the null
  // flag first; a refusal leaves the data as it was.
  void SetAsString(std::string_view text);
  void SetAsBytes(const TKVNBytes& bytes);
  void SetAsBoolean(bool value);
  void SetAsSmallInt(std::int16_t value);
  void SetAsInteger(std::int32_t value);
  void SetAsLargeInt(std::int64_t value);
  void SetAsDecimal(pw::Currency value);
  void SetAsFloat(double value);
  void SetAsDate(std::int32_t date);
  void SetAsTime(std::int32_t time);
  void SetAsTimestamp(std::int64_t timestamp);
  void SetAsDateTime(pw::TDateTime value);
  void SetAsYearMonthInterval(std::int32_t months);
  void SetAsDayTimeInterval(std::int64_t milliseconds);
  // An interval count given under a qualifier.
  void SetAsYearMonthIntervalIn(std::int32_t months, std::int32_t qualifier);
  void SetAsDayTimeIntervalIn(std::int64_t milliseconds, std::int32_t qualifier);
  void SetAsVariant(const pw::Variant& value);

  // The data-set components' buffer form; with data_set_layout Boolean, Decimal and Timestamp
  // take the field buffer formats of the data-aware layer. GetFieldData answers whether the
  // value is not null and copies it only then; a missing buffer to SetFieldData means null.
  bool GetFieldData(void* buffer, bool data_set_layout);
  void SetFieldData(const void* buffer, bool data_set_layout);

 protected:
  // AsString's text. A value that finds its own data at once may read it here in fewer steps
  // than through the raw accessors, giving the same text in every case and leaving everything
  // else to this one.
  virtual std::string ReadAsText();
  // ReadText's answer: IsNull, then ReadAsText into the text. A value that finds its own data
  // at once may write the text there itself, answering alike in every case.
  virtual bool ReadTextInto(std::string& text);

  // The raising operations above, for callers that rely on them not returning.
  [[noreturn]] void RefuseTruncation(const std::string& text, bool value_flag);
  [[noreturn]] void RefuseRange(const std::string& text, bool value_flag);
  [[noreturn]] void RefuseConversion(const std::string& text, bool value_flag);
  bool IsTextType() const;    // Char of any sub-type, CLOB
  bool IsBinaryType() const;  // Byte of any sub-type, BLOB
  // A fixed Byte value of the length, whose raw image stands for a type of that width.
  bool IsFixedBytes(std::int32_t length);
  // The value's own text for a message; empty when it has none.
  std::string ErrorText();

  std::int32_t data_type_ = 0;
  std::int32_t sub_type_ = 0;  // also the qualifier of an interval
  std::int32_t scale_ = 0;
  std::int32_t collation_ = 0;
  bool contained_ = false;  // set by the contained value alone

 private:
  // Reads the other value as this value's type and compares (values of different types).
  int CompareConverted(TKVNValue& other, std::int32_t partial_length, std::int32_t collation,
                       bool ignore_case);
  // The fixed-width image of this value's own type (empty for types without one).
  void RawImage(TKVNBytes& bytes);
  // Stores a fixed-width image as this value's own type; false when it is too short for it.
  bool StoreRawImage(const std::uint8_t* data, std::int32_t length);
  // Text read by the reader (refused with the text when it cannot), or the image of a fixed
  // Byte value of T's width; false for the other types.
  template <typename T, typename Reader>
  bool ReadTextOrImage(T& result, Reader&& read);
  // Text parsed, Boolean 1 or 0, integers as they are, Float and Decimal truncated toward
  // zero; false for the types that are not read as whole numbers.
  bool ReadWholeNumber(std::int64_t& number);
  // Into SmallInt, Integer or BigInt, range-checked; false for every other type.
  bool StoreWholeNumber(std::int64_t number);
  // What the integer setters share: text, Boolean, the integers, Float, Decimal, intervals.
  bool StoreIntegerValue(std::int64_t number);
  // A count of the interval's own qualifier unit; a combined qualifier is refused.
  void StoreIntervalUnits(std::int64_t count);

  std::string own_text_;    // scratch: this value's text
  std::string other_text_;  // scratch: the other value's text in a comparison
  TKVNBytes own_bytes_;     // scratch: this value's bytes
  TKVNBytes other_bytes_;   // scratch: the other value's bytes in a comparison
};

// The value a reference value stands for is chosen by its subclass; every raw accessor goes
// there, every conversion and comparison uses the reference value's own type attributes.
class TKVNReferenceValue : public TKVNValue {
 public:
  virtual TKVNValue& GetReferencedValue() = 0;
  TKVNValue& ReadTarget() override;

  bool GetIsNull() override;
  void SetNullFlag(bool null) override;
  std::int32_t GetDataSize() override;
  void SetDataSize(std::int32_t size) override;
  std::int32_t GetLength() override;
  void SetLength(std::int32_t length) override;
  TKVNMemoryStream* GetBlobStream() override;
  void GetString(std::string& text) override;
  const char* GetStringBuffer(std::int32_t& length) override;
  void GetBytes(TKVNBytes& bytes) override;
  const std::uint8_t* GetBytesBuffer(std::int32_t& length) override;
  bool GetBoolean() override;
  std::int16_t GetSmallInt() override;
  std::int32_t GetInteger() override;
  std::int64_t GetLargeInt() override;
  pw::Currency GetDecimal() override;
  double GetFloat() override;
  void SetString(std::string_view text) override;
  void SetBytes(const TKVNBytes& bytes) override;
  void SetDataFromStream(TKVNStream* stream, std::int32_t count) override;
  void SetBoolean(bool value) override;
  void SetSmallInt(std::int16_t value) override;
  void SetInteger(std::int32_t value) override;
  void SetLargeInt(std::int64_t value) override;
  void SetDecimal(pw::Currency value) override;
  void SetFloat(double value) override;
};

// The text of the reason a value was refused, as the 1011 messages word it.
inline constexpr std::string_view kTruncationReason = "The value would result in truncation";
inline constexpr std::string_view kConversionReason = "A conversion error occurred";
std::string RangeReason(std::int32_t data_type, std::int32_t sub_type);

// "An error occurred with the <kind> <name> (<reason>)" as error 1011.
[[noreturn]] void RaiseValueError(std::string_view kind, std::string_view name,
                                  std::string_view reason);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_VALUE_H
