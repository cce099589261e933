// The field classes, one per family of field types, with the buffer form each exchanges with
// its dataset:
//   string, fixed char, GUID  Size characters and a zero byte
//   smallint / word           int16 / uint16
//   integer, autoinc          int32
//   largeint                  int64
//   float, currency           double
//   BCD                       TBcd (34 bytes), Size = decimals
//   Boolean                   int16, -1 true, 0 false
//   date                      int32 day number, 0001-01-01 = 1
//   time                      int32 milliseconds of the day
//   date-time                 double, milliseconds since 0000-12-31 00:00
//   bytes / varbytes          Size bytes / uint16 length and Size bytes
//   BLOB, memo, graphic       no buffer: read and written through the dataset's BLOB stream
#ifndef PLATFORM_DATA_FIELD_KINDS_H
#define PLATFORM_DATA_FIELD_KINDS_H

#include <memory>
#include <string>

#include "platform/data/field.h"

namespace pw {

class TStream;

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20, TFieldType type = TFieldType::ftString);
  int DataSize() const override { return Size() + 1; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t v) override;
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(std::int64_t v) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool v) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime v) override;
  Variant GetAsVariant() const override;
  int DefaultWidth() const override { return Size(); }
};

class TGuidField : public TStringField {
 public:
  TGuidField() : TStringField(38, TFieldType::ftGuid) {}
};

// Common ground of the number fields: right-aligned, text forms of numbers.
class TNumericField : public TField {
 public:
  explicit TNumericField(TFieldType type, int size = 0);

 protected:
  void SetAsStringValue(const std::string& v) override;
  bool GetAsBoolean() const override { return GetAsFloat() != 0; }
};

// Integer fields of 16, 32 or 64 bits (smallint, word, integer, autoinc, largeint), each with
// the range of its buffer form; MinValue and MaxValue narrow it when not both 0.
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TFieldType type = TFieldType::ftInteger);
  int DataSize() const override;
  std::int64_t MinValue = 0;
  std::int64_t MaxValue = 0;

 protected:
  std::string GetAsString() const override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t v) override { SetAsLargeIntValue(v); }
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(std::int64_t v) override;
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void SetAsFloatValue(double v) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  int DefaultWidth() const override;

 private:
  bool ReadValue(std::int64_t& v) const;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(TFieldType::ftSmallint) {}
};
class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(TFieldType::ftWord) {}
};
class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(TFieldType::ftAutoInc) {}
};
class TLargeintField : public TIntegerField {
 public:
  TLargeintField() : TIntegerField(TFieldType::ftLargeint) {}
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TFieldType type = TFieldType::ftFloat) : TNumericField(type) {}
  int DataSize() const override { return 8; }
  int Precision = 15;

 protected:
  std::string GetAsString() const override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t v) override { SetAsFloatValue(v); }
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(std::int64_t v) override { SetAsFloatValue(static_cast<double>(v)); }
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(Currency v) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(TFieldType::ftCurrency) {}
};

// Decimal values through the BCD record; Size is the number of decimals.
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(int decimals = 4) : TNumericField(TFieldType::ftBCD, decimals) {}
  int DataSize() const override { return static_cast<int>(sizeof(TBcd)); }
  int Precision = 32;

 protected:
  std::string GetAsString() const override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t v) override { SetAsCurrencyValue(Currency{v} * kCurrencyScale); }
  std::int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(Currency v) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;

 private:
  bool ReadValue(Currency& v) const;
};

class TBooleanField : public TField {
 public:
  TBooleanField();
  int DataSize() const override { return 2; }
  // "True text;False text" as shown and read.
  void SetDisplayValues(const std::string& values);

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool v) override;
  std::int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
  void SetAsIntegerValue(std::int32_t v) override { SetAsBooleanValue(v != 0); }
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  int DefaultWidth() const override { return 5; }

 private:
  std::string true_text_ = "True";
  std::string false_text_ = "False";
};

// Date-time fields: ftDateTime, ftDate or ftTime by construction.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TFieldType type = TFieldType::ftDateTime);
  int DataSize() const override;

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime v) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloatValue(double v) override { SetAsDateTimeValue(v); }
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  int DefaultWidth() const override;
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(TFieldType::ftDate) {}
};
class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(TFieldType::ftTime) {}
};

// Fixed (ftBytes) and variable (ftVarBytes) byte strings; the text form is the raw bytes.
class TBinaryField : public TField {
 public:
  explicit TBinaryField(TFieldType type, int size = 16) : TField(type, size) {}
  int DataSize() const override;

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  Variant GetAsVariant() const override;
  void GetText(std::string& text, bool display_text) const override;
};

class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(int size = 16) : TBinaryField(TFieldType::ftBytes, size) {}
};
class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(int size = 16) : TBinaryField(TFieldType::ftVarBytes, size) {}
};

// Large values read and written whole through the dataset's BLOB stream. Display text is
// "(Blob)" style: the type name in parentheses, upper case when the field has a value.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type = TFieldType::ftBlob) : TField(type, 0) {}
  bool IsBlob() const override { return true; }
  void Clear() override;
  bool Modified = false;  // set when a BLOB stream wrote the value
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  Variant GetAsVariant() const override;
  void GetText(std::string& text, bool display_text) const override;
  bool GetIsNull() const override;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TFieldType type = TFieldType::ftMemo) : TBlobField(type) {}

 protected:
  void GetText(std::string& text, bool display_text) const override;
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(TFieldType::ftGraphic) {}
};

// A new field of the class that shows the type, with the given size where the type has one.
std::unique_ptr<TField> CreateFieldForType(TFieldType type, int size);

}  // namespace pw

#endif  // PLATFORM_DATA_FIELD_KINDS_H
