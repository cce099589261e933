// The string tidying of TqexTable.
#include "manual/self_opening_table.h"

namespace qex {

namespace {

// Remembers by position which text fields of a record were changed, and cleans up their values on
// request. FieldChanged sets the marks; Tidy reads them and writes through the field objects but
// clears none, so its user decides with ClearMarks when a change is settled. The field list must
// keep its order between the two calls.
bool IsStringType(pw::TFieldType type) { return type == pw::TFieldType::ftString; }

bool IsMemoType(pw::TFieldType type) {
  return type == pw::TFieldType::ftMemo || type == pw::TFieldType::ftFmtMemo;
}

}  // namespace

std::string TrimRightControls(const std::string& value) {
  // Counts back from the end, so inner blanks stay: "a b \r\n" shrinks from 6 to 3. The unsigned
  // comparison keeps bytes above 127 from counting as negative and being cut.
  std::size_t end = value.size();
  while (end > 0 && static_cast<unsigned char>(value[end - 1]) <= ' ') --end;
  return value.substr(0, end);
}

void TqexStringTidier::FieldChanged(const pw::TField* field) {
  const pw::TFieldKind kind = field->FieldKind();
  if (kind != pw::TFieldKind::fkData && kind != pw::TFieldKind::fkInternalCalc) return;
  if (!IsStringType(field->DataType()) && !IsMemoType(field->DataType())) return;
  const int index = field->Index();
  if (index < 0) return;
  // Grows only as far as needed: a first change at position 4 makes five marks, four of them
  // false. Positions past the end count as unmarked.
  if (marks_.size() <= static_cast<std::size_t>(index)) marks_.resize(static_cast<std::size_t>(index) + 1);
  marks_[static_cast<std::size_t>(index)] = true;
}

bool TqexStringTidier::Marked(const pw::TField* field) const {
  const int index = field->Index();
  return index >= 0 && static_cast<std::size_t>(index) < marks_.size() &&
         marks_[static_cast<std::size_t>(index)];
}

bool TqexStringTidier::AnyMarked() const {
  for (bool mark : marks_)
    if (mark) return true;
  return false;
}

void TqexStringTidier::Tidy(pw::TDataSet& dataset) const {
  if (!RTrimStrings && !NullEmptyStrings) return;
  const int count = dataset.FieldCount();
  for (int i = 0; i < count && static_cast<std::size_t>(i) < marks_.size(); ++i) {
    if (!marks_[static_cast<std::size_t>(i)]) continue;
    pw::TField* field = dataset.Fields()[i];
    if (field->ReadOnly || field->IsNull()) continue;
    const bool is_string = IsStringType(field->DataType());
    if (!is_string && !IsMemoType(field->DataType())) continue;
    std::string value = field->AsString();
    if (is_string ? RTrimStrings : RTrimMemos) {
      std::string trimmed = TrimRightControls(value);
      if (trimmed != value) {
        field->SetAsString(trimmed);
        value = std::move(trimmed);
      }
    }
    // Tests the trimmed value, so a string of three blanks becomes null, while a memo of blanks
    // stays as it is unless RTrimMemos is set.
    if (NullEmptyStrings && value.empty()) field->Clear();
  }
}

}  // namespace qex
