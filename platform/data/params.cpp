// Parameter values and lists.
#include "platform/data/params.h"

#include "platform/core/ansi_text.h"
#include "platform/data/data_error.h"
#include "platform/data/field.h"

namespace pw {
namespace {

// Parameters are filled here by one of three routes: a variant value, a typed setter, or a copy
// from a field or another parameter. Each route leaves a data type beside the value and, except
// for a plain copy, marks the parameter as bound. Lists own their parameters and search them in
// order, which matters because names may repeat.
TFieldType TypeOfVariant(const Variant& v) {
  switch (v.VarType()) {
    case TVarType::varBoolean: return TFieldType::ftBoolean;
    case TVarType::varInteger: return TFieldType::ftInteger;
    case TVarType::varInt64: return TFieldType::ftLargeint;
    case TVarType::varDouble: return TFieldType::ftFloat;
    case TVarType::varDate: return TFieldType::ftDateTime;
    case TVarType::varString: return TFieldType::ftString;
    default: return TFieldType::ftUnknown;
  }
}

}  // namespace

void TParam::SetValue(const Variant& value) {
  // Only an untyped parameter takes its type from the value. A variant that maps to ftUnknown
  // leaves it untyped, so a later value can still settle the type.
  if (DataType == TFieldType::ftUnknown) DataType = TypeOfVariant(value);
  value_ = value;
  Bound = true;
}

// Only the value goes: DataType and Bound stay, so a bound parameter remains bound and now carries
// null.
void TParam::Clear() { value_ = Variant::Null(); }

void TParam::SetTyped(TFieldType type, const Variant& v) {
  DataType = type;
  value_ = v;
  Bound = true;
}

void TParam::SetAsBCD(Currency v) {
  // The variant holds a double, which TypeOfVariant would report as ftFloat; naming ftBCD here
  // keeps the type.
  SetTyped(TFieldType::ftBCD, Variant(static_cast<double>(v) / kCurrencyScale));
}

void TParam::AssignField(const TField* field) {
  if (!field) return;
  switch (field->DataType()) {
    // A parameter only carries the number, so an ftAutoInc field holding 7 gives an ftInteger
    // parameter holding 7.
    case TFieldType::ftAutoInc: DataType = TFieldType::ftInteger; break;
    case TFieldType::ftFixedChar: DataType = TFieldType::ftString; break;
    default: DataType = field->DataType(); break;
  }
  Size = field->Size();
  value_ = field->Value();
  Bound = true;
}

void TParam::Assign(const TParam& source) {
  Name = source.Name;
  ParamType = source.ParamType;
  DataType = source.DataType;
  Size = source.Size;
  Precision = source.Precision;
  Bound = source.Bound;
  value_ = source.value_;
}

TParam& TParams::CreateParam(TFieldType type, const std::string& name, TParamType param_type) {
  TParam& p = Add(name, param_type);
  p.DataType = type;
  return p;
}

TParam& TParams::Add(const std::string& name, TParamType param_type) {
  // Each parameter has its own allocation, so the returned reference survives growth of the
  // vector, until that parameter is removed or the list is cleared.
  items_.push_back(std::make_unique<TParam>(name, param_type));
  return *items_.back();
}

void TParams::RemoveParam(const TParam* param) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    // The match is by address, not name, so the right one of several namesakes goes. Erasing
    // destroys the parameter and invalidates the iterator, hence the immediate return.
    if (it->get() == param) {
      items_.erase(it);
      return;
    }
  }
}

TParam* TParams::FindParam(const std::string& name) const {
  for (const auto& p : items_)
    if (AnsiSameText(p->Name, name)) return p.get();
  return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) const {
  TParam* p = FindParam(name);
  if (!p) DatabaseErrorFmt(db_text::SParameterNotFound, {name});
  return *p;
}

void TParams::AssignValues(const TParams& source) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    TParam& target = *items_[i];
    int occurrence = 0;
    // Counts earlier namesakes in the target. For targets A, B, A the last one gets occurrence 1
    // and takes the source's second A, or its first if there is no second.
    for (std::size_t k = 0; k < i; ++k)
      if (AnsiSameText(items_[k]->Name, target.Name)) ++occurrence;
    const TParam* first = nullptr;
    const TParam* match = nullptr;
    int seen = 0;
    for (const auto& s : source.items_) {
      if (!AnsiSameText(s->Name, target.Name)) continue;
      if (!first) first = s.get();
      if (seen++ == occurrence) {
        match = s.get();
        break;
      }
    }
    if (!match) match = first;
    if (match) {
      // Assign overwrites the direction too, so a known one is put back; a target with ptUnknown
      // takes the source's.
      const TParamType keep_direction = target.ParamType;
      target.Assign(*match);
      if (keep_direction != TParamType::ptUnknown) target.ParamType = keep_direction;
    }
  }
}

void TParams::Assign(const TParams& source) {
  // Without this test, clearing the list would destroy the source before it is copied.
  if (this == &source) return;
  items_.clear();
  for (const auto& s : source.items_) {
    auto p = std::make_unique<TParam>();
    p->Assign(*s);
    items_.push_back(std::move(p));
  }
}

}  // namespace pw
