// Locate and Lookup by walking the source's records in the scratch buffer, and the filter
// properties. The walk reads fields in the dsCalcFields state so that they see the scratch
// buffer; the buffer window is left alone and the cursor's place is marked unknown.
#include <cmath>

#include "platform/core/ansi_text.h"
#include "platform/data/data_error.h"
#include "platform/data/dataset.h"

namespace pw {
namespace {

bool IsTextField(const TField* f) {
  switch (f->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftGuid:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo: return true;
    default: return false;
  }
}

// The i-th of the key values: the element of an array, the value itself for the first key,
// Null beyond what was given.
Variant KeyValue(const Variant& key_values, int i) {
  if (key_values.IsArray()) return i <= key_values.ArrayHighBound() ? key_values[i] : Variant::Null();
  return i == 0 ? key_values : Variant::Null();
}

bool FieldMatches(const TField* f, const Variant& key, TLocateOptions options) {
  if (key.IsClear()) return f->IsNull();
  if (f->IsNull()) return false;
  if (IsTextField(f) || f->IsBlob()) {
    std::string value = f->AsString();
    const std::string wanted = key.AsString();
    if (options.Contains(TLocateOption::loPartialKey) && value.size() > wanted.size())
      value.resize(wanted.size());
    return options.Contains(TLocateOption::loCaseInsensitive) ? AnsiSameText(value, wanted)
                                                                : value == wanted;
  }
  switch (f->DataType()) {
    case TFieldType::ftBoolean: return f->AsBoolean() == key.AsBoolean();
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
      if (key.VarType() == TVarType::varDouble) return static_cast<double>(f->AsLargeInt()) == key.AsDouble();
      return f->AsLargeInt() == key.AsInt64();
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: return f->AsDateTime() == key.AsDateTime();
    case TFieldType::ftBCD:
      return f->AsCurrency() == std::llround(key.AsDouble() * static_cast<double>(kCurrencyScale));
    default: return f->AsFloat() == key.AsDouble();
  }
}

}  // namespace

bool TDataSet::LocateRecordScan(const std::vector<TField*>& fields, const Variant& key_values,
                                TLocateOptions options) {
  CursorPosChanged();
  TRecordBuffer buffer = TempBuffer();
  bool found = false;
  WithTempState(TDataSetState::dsCalcFields, [&] {
    InternalFirst();
    while (!found && GetRecord(buffer, TGetMode::gmNext, true) == TGetResult::grOK) {
      found = true;
      for (std::size_t i = 0; i < fields.size() && found; ++i)
        found = FieldMatches(fields[i], KeyValue(key_values, static_cast<int>(i)), options);
    }
  }, buffer);
  return found;
}

bool TDataSet::Locate(const std::string& key_fields, const Variant& key_values,
                      TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(key_fields);
  if (fields.empty()) DatabaseError(db_text::SNoFieldsForLocate, Name);
  DoBeforeScroll();
  if (!LocateRecordScan(fields, key_values, options)) return false;
  Resync({TResyncMode::rmExact, TResyncMode::rmCenter});
  DoAfterScroll();
  return true;
}

Variant TDataSet::Lookup(const std::string& key_fields, const Variant& key_values,
                         const std::string& result_fields) {
  CheckBrowseMode();
  const std::vector<TField*> keys = GetFieldList(key_fields);
  if (keys.empty()) DatabaseError(db_text::SNoFieldsForLocate, Name);
  const std::vector<TField*> results = GetFieldList(result_fields);
  if (!LocateRecordScan(keys, key_values, {})) return Variant::Null();
  // The found record is still in the scratch buffer; read it there.
  Variant result;
  WithTempState(TDataSetState::dsCalcFields, [&] {
    if (results.size() == 1) {
      result = results[0]->Value();
    } else {
      std::vector<Variant> values;
      for (TField* f : results) values.push_back(f->Value());
      result = VarArrayOf(std::move(values));
    }
  }, TempBuffer());
  return result;
}

void TDataSet::SetFilterText(const std::string& value) { filter_text_ = value; }

void TDataSet::SetFiltered(bool value) { filtered_ = value; }

void TDataSet::SetFilterOptions(TFilterOptions value) { filter_options_ = value; }

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) { on_filter_record_ = std::move(handler); }

}  // namespace pw
