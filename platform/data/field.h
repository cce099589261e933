// TField, the object through which code and controls read and write one column of a
// dataset's active record, and TFields, the dataset's ordered list of them. A field holds no
// value itself: every read and write goes through its dataset's GetFieldData and SetFieldData
// in the field type's buffer form (see field_kinds.h). A null field reads as an empty text,
// 0, 0.0, False or date-time 0.
#ifndef PLATFORM_DATA_FIELD_H
#define PLATFORM_DATA_FIELD_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/alignment.h"
#include "platform/core/date_time.h"
#include "platform/core/variant.h"
#include "platform/data/bcd.h"
#include "platform/data/data_types.h"

namespace pw {

class TField {
 public:
  explicit TField(TFieldType type = TFieldType::ftUnknown, int size = 0);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // Identity and layout.
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  TDataSet* DataSet() const { return dataset_; }
  TFieldType DataType() const { return data_type_; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);
  int FieldNo() const { return field_no_; }  // 1-based column of the source; 0 when unbound
  int Index() const;                         // position in the dataset's field list
  int Size() const { return size_; }
  void SetSize(int size);
  // Bytes of the field's buffer form (what GetData fills).
  virtual int DataSize() const { return 0; }
  // Offset of the field's slot in the calculated area (calculated and lookup fields).
  int Offset() const { return offset_; }
  bool Calculated() const { return field_kind_ != TFieldKind::fkData; }
  bool Lookup() const { return field_kind_ == TFieldKind::fkLookup; }
  virtual bool IsBlob() const { return false; }

  // Presentation.
  bool ReadOnly = false;
  bool Required = false;
  bool Visible = true;
  std::string Origin;
  const std::string& DisplayLabel() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(const std::string& label) { display_label_ = label; }
  const std::string& DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return display_width_ > 0 ? display_width_ : DefaultWidth(); }
  void SetDisplayWidth(int width) { display_width_ = width; }
  TAlignment Alignment;

  // Events.
  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;  // the new value reads through the field while it runs
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // The buffer form: GetData is false for a null value (the buffer is then untouched).
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);  // nullptr sets null
  bool IsNull() const;
  virtual void Clear();
  bool CanModify() const;

  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& v) { SetAsStringValue(v); }
  std::int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(std::int32_t v) { SetAsIntegerValue(v); }
  std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(std::int64_t v) { SetAsLargeIntValue(v); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double v) { SetAsFloatValue(v); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(Currency v) { SetAsCurrencyValue(v); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool v) { SetAsBooleanValue(v); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime v) { SetAsDateTimeValue(v); }
  // Null reads as a null Variant; setting a null or empty Variant sets null.
  Variant Value() const;
  void SetValue(const Variant& v);
  // The value the record had before the current edit (the dataset's old-value state).
  Variant OldValue() const;

  // Text for an editor (Text) and for display (DisplayText), through OnGetText when assigned.
  std::string Text() const;
  std::string DisplayText() const;
  void SetText(const std::string& text);

  // Runs OnValidate with the given buffer as the field's value (datasets call it from
  // SetFieldData before storing the data).
  void Validate(const void* buffer);
  // Fires OnChange (datasets call it through the field-change data event).
  virtual void Change();
  void FocusControl();

 protected:
  friend class TDataSet;
  friend class TFields;

  virtual std::string GetAsString() const;
  virtual void SetAsStringValue(const std::string& v);
  virtual std::int32_t GetAsInteger() const;
  virtual void SetAsIntegerValue(std::int32_t v);
  virtual std::int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntValue(std::int64_t v);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatValue(double v);
  virtual Currency GetAsCurrency() const;
  virtual void SetAsCurrencyValue(Currency v);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanValue(bool v);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeValue(TDateTime v);
  virtual Variant GetAsVariant() const;
  virtual void SetVarValue(const Variant& v);
  virtual void GetText(std::string& text, bool display_text) const;
  virtual void SetTextValue(const std::string& text);
  virtual int DefaultWidth() const { return 10; }
  // Nullity of a value the buffer form cannot show (BLOBs).
  virtual bool GetIsNull() const;

  [[noreturn]] void AccessError(const char* type_name) const;
  [[noreturn]] void RangeError(const std::string& value, const std::string& min,
                               const std::string& max) const;
  void CheckInactive() const;

  void SetDataType(TFieldType type) { data_type_ = type; }

 private:
  std::string field_name_;
  std::string display_label_;
  TDataSet* dataset_ = nullptr;  // the dataset whose TFields owns this field
  TFieldType data_type_;
  TFieldKind field_kind_ = TFieldKind::fkData;
  int field_no_ = 0;
  int size_ = 0;
  int offset_ = 0;
  int display_width_ = 0;  // 0 = the type's default width
  bool validating_ = false;
  const void* validate_buffer_ = nullptr;  // the pending value while OnValidate runs
};

// The fields of a dataset, in display order. The list owns its fields.
class TFields {
 public:
  explicit TFields(TDataSet* dataset) : dataset_(dataset) {}

  // Takes the field, binds it to the dataset and returns it; a name already used raises.
  TField* Add(std::unique_ptr<TField> field);
  void Remove(TField* field);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TField* operator[](int i) const;  // raises "Field index out of range"
  int IndexOf(const TField* field) const;
  TField* FindField(const std::string& name) const;  // nullptr when absent
  TField* FieldByName(const std::string& name) const;  // raises "Field '%s' not found"
  TField* FieldByNumber(int field_no) const;  // nullptr when absent

 private:
  TDataSet* dataset_;
  std::vector<std::unique_ptr<TField>> items_;
};

}  // namespace pw

#endif  // PLATFORM_DATA_FIELD_H
