// The field base and the field list. Every value access of a field passes through its
// dataset; the base answers conversions it has no form for with an access error.
#include "platform/data/field.h"

#include <cstring>

#include "platform/core/ansi_text.h"
#include "platform/data/data_error.h"
#include "platform/data/dataset.h"

namespace pw {

// Gives access to one column's value without storing it: reads end in GetData and writes in
// SetData, which hand over to the dataset. The typed getters and setters here are fallbacks for
// field types that do not override them; some raise an access error, others go through another
// form, such as currency through text. While Validate runs, GetData answers from the pending
// buffer instead. TFields owns the fields, and its Add binds a field to the dataset; until then
// name, kind and size can be set without asking a dataset.
TField::TField(TFieldType type, int size) : Alignment(TAlignment::taLeftJustify), data_type_(type), size_(size) {}

TField::~TField() = default;

void TField::CheckInactive() const {
  if (dataset_) dataset_->CheckInactive();
}

void TField::SetFieldName(const std::string& name) {
  CheckInactive();
  if (dataset_) {
    TField* other = dataset_->FindField(name);
    // Finding the field itself is no clash, so its present name can be set again.
    if (other && other != this)
      DatabaseErrorFmt(db_text::SDuplicateFieldName, {name}, dataset_->Name);
  }
  field_name_ = name;
}

void TField::SetFieldKind(TFieldKind kind) {
  CheckInactive();
  field_kind_ = kind;
}

void TField::SetSize(int size) {
  CheckInactive();
  size_ = size;
}

int TField::Index() const { return dataset_ ? dataset_->Fields().IndexOf(this) : -1; }

bool TField::GetData(void* buffer) const {
  // Lets an OnValidate handler read the new value before it is stored. A null pending buffer means
  // a null value, and otherwise it must hold at least DataSize() bytes.
  if (validating_) {
    if (!validate_buffer_) return false;
    if (buffer) std::memcpy(buffer, validate_buffer_, static_cast<std::size_t>(DataSize()));
    return true;
  }
  if (!dataset_) return false;
  // A closed dataset says so (a kind that opens on demand does so here).
  if (dataset_->State() == TDataSetState::dsInactive) dataset_->CheckActive();
  return dataset_->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
  if (!dataset_) DatabaseErrorFmt(db_text::SFieldReadOnly, {DisplayName()});
  dataset_->SetFieldData(this, buffer);
}

// Without a target buffer GetData copies nothing and its result only tells whether there is a
// value.
bool TField::GetIsNull() const { return !GetData(nullptr); }

bool TField::IsNull() const { return GetIsNull(); }

void TField::Clear() { SetData(nullptr); }

bool TField::CanModify() const {
  if (ReadOnly || !dataset_) return false;
  // Only data and lookup fields get past this test, and the dataset then has the last word.
  if (field_kind_ != TFieldKind::fkData && field_kind_ != TFieldKind::fkLookup) return false;
  return dataset_->CanModify();
}

void TField::AccessError(const char* type_name) const {
  DatabaseErrorFmt(db_text::SFieldAccessError, {DisplayName(), type_name});
}

void TField::RangeError(const std::string& value, const std::string& min,
                        const std::string& max) const {
  DatabaseErrorFmt(db_text::SFieldRangeError, {value, DisplayName(), min, max});
}

// AccessError does not return, so these bodies need no return statement.
std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsStringValue(const std::string&) { AccessError("String"); }
std::int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerValue(std::int32_t) { AccessError("Integer"); }
std::int64_t TField::GetAsLargeInt() const { return GetAsInteger(); }
void TField::SetAsLargeIntValue(std::int64_t v) {
  // The cast below would change a value that does not fit: 2147483647 passes, 2147483648 raises.
  if (v < INT32_MIN || v > INT32_MAX) AccessError("LargeInt");
  SetAsIntegerValue(static_cast<std::int32_t>(v));
}
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
Currency TField::GetAsCurrency() const {
  Currency c;
  // Tested before the text is parsed, so that null gives 0 and not an access error.
  if (IsNull()) return 0;
  if (!TryStrToCurr(GetAsString(), c)) AccessError("Currency");
  return c;
}
void TField::SetAsCurrencyValue(Currency v) { SetAsStringValue(CurrToStr(v)); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }

void TField::SetVarValue(const Variant& v) {
  if (v.IsClear()) {
    Clear();
    return;
  }
  SetAsStringValue(v.AsString());
}

Variant TField::Value() const { return GetAsVariant(); }

void TField::SetValue(const Variant& v) {
  if (v.IsClear())
    Clear();
  else
    SetVarValue(v);
}

Variant TField::OldValue() const {
  if (!dataset_) return Variant::Null();
  return dataset_->GetStateFieldValue(TDataSetState::dsOldValue, const_cast<TField*>(this));
}

// The ignored flag tells display text from edit text. Here both are the same, so a type that wants
// them to differ must override this.
void TField::GetText(std::string& text, bool) const { text = GetAsString(); }

void TField::SetTextValue(const std::string& text) { SetAsStringValue(text); }

std::string TField::Text() const {
  std::string text;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), text, false);
  else
    GetText(text, false);
  return text;
}

std::string TField::DisplayText() const {
  std::string text;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), text, true);
  else
    GetText(text, true);
  return text;
}

void TField::SetText(const std::string& text) {
  if (OnSetText)
    OnSetText(this, text);
  else
    SetTextValue(text);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // Both members must be reset on every way out, including an exception. If validating_ stayed
  // true, later reads would keep using the pending buffer and not the record.
  validating_ = true;
  validate_buffer_ = buffer;
  try {
    OnValidate(this);
  } catch (...) {
    validating_ = false;
    validate_buffer_ = nullptr;
    throw;
  }
  validating_ = false;
  validate_buffer_ = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

void TField::FocusControl() {
  // The field pointer travels as the event's integer argument, so a receiver has to cast it back.
  if (dataset_) dataset_->DataEvent(TDataEvent::deFocusControl, reinterpret_cast<std::intptr_t>(this));
}

// ---- TFields ----

TField* TFields::Add(std::unique_ptr<TField> field) {
  // A clash raises before the list changes, and the rejected field is destroyed with the parameter
  // that owns it.
  if (FindField(field->FieldName()))
    DatabaseErrorFmt(db_text::SDuplicateFieldName, {field->FieldName()}, dataset_->Name);
  field->dataset_ = dataset_;
  items_.push_back(std::move(field));
  // The parameter is empty after the move, so the pointer is taken from the list, which keeps
  // ownership.
  return items_.back().get();
}

void TFields::Remove(TField* field) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->get() == field) {
      // Erasing destroys the field, so pointers to it must not be used afterwards. The loop has to
      // stop here because the iterator is no longer valid.
      items_.erase(it);
      return;
    }
  }
}

void TFields::Clear() { items_.clear(); }

TField* TFields::operator[](int i) const {
  if (i < 0 || i >= Count()) DatabaseError(db_text::SFieldIndexError, dataset_->Name);
  return items_[static_cast<std::size_t>(i)].get();
}

int TFields::IndexOf(const TField* field) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == field) return static_cast<int>(i);
  return -1;
}

TField* TFields::FindField(const std::string& name) const {
  // Names are compared without regard to case, and the first match in list order wins.
  for (const auto& f : items_)
    if (AnsiSameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseErrorFmt(db_text::SFieldNotFound, {name}, dataset_->Name);
  return f;
}

TField* TFields::FieldByNumber(int field_no) const {
  for (const auto& f : items_)
    if (f->FieldNo() == field_no) return f.get();
  return nullptr;
}

}  // namespace pw
