// Field and index definition lists, and the search for an index by its fields.
#include "platform/data/field_defs.h"

#include "platform/core/ansi_text.h"
#include "platform/data/data_error.h"
#include "platform/data/dataset.h"
#include "platform/data/field_kinds.h"

namespace pw {

// Keeps lists of field and index definitions, creates dataset fields from the former and picks
// from the latter an index that serves given fields. Field lists arrive as text separated by
// semicolons, which SplitFieldNames cuts up for GetIndexForFields. Both lists hold their items
// through unique_ptr, so the references and pointers they return stay good while the list grows.
std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::size_t b = start, e = end;
    while (b < e && names[b] == ' ') ++b;
    while (e > b && names[e - 1] == ' ') --e;
    // Parts that are empty after trimming are dropped: "City ; Name;;" gives City and Name.
    if (e > b) out.push_back(names.substr(b, e - b));
    start = end + 1;
  }
  return out;
}

TFieldDef::TFieldDef(std::string name, TFieldType type, int size, bool required, int field_no)
    : Name(std::move(name)), DataType(type), Size(size), Required(required), FieldNo(field_no) {}

TField* TFieldDef::CreateField(TDataSet* dataset) const {
  std::unique_ptr<TField> f = CreateFieldForType(DataType, Size);
  if (!f) return nullptr;
  // The field has no dataset yet, so a name clash is not noticed here; Fields().Add raises it
  // below.
  f->SetFieldName(Name);
  f->Required = Required;
  f->ReadOnly = Attributes.Contains(TFieldAttribute::faReadonly);
  f->Visible = !Attributes.Contains(TFieldAttribute::faHiddenCol);
  return dataset->Fields().Add(std::move(f));
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  // Count() is read before the item goes in, so the first definition gets number 1.
  items_.push_back(std::make_unique<TFieldDef>(name, type, size, required, Count() + 1));
  return *items_.back();
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (AnsiSameText(items_[i]->Name, name)) return static_cast<int>(i);
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  auto def = std::make_unique<TIndexDef>();
  def->Name = name;
  def->Fields = fields;
  def->Options = options;
  items_.push_back(std::move(def));
  return *items_.back();
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (AnsiSameText(items_[i]->Name, name)) return static_cast<int>(i);
  return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& name) {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool case_insensitive) {
  const std::vector<std::string> wanted = SplitFieldNames(fields);
  if (wanted.empty()) return nullptr;
  TIndexDef* best = nullptr;
  std::size_t best_count = 0;
  for (const auto& def : items_) {
    const std::vector<std::string> have = SplitFieldNames(def->Fields);
    // A shorter index cannot cover the wanted fields, and skipping it keeps have[i] in range
    // below.
    if (have.size() < wanted.size()) continue;
    bool leading = true;
    // The wanted fields must lead the index in the same order: City;Name is served by
    // City;Name;Zip but not by Name;City.
    for (std::size_t i = 0; i < wanted.size() && leading; ++i)
      leading = AnsiSameText(have[i], wanted[i]);
    if (!leading) continue;
    // An index that is not case-insensitive as a whole still qualifies if its CaseInsFields name
    // every wanted field.
    if (case_insensitive && !def->Options.Contains(TIndexOption::ixCaseInsensitive)) {
      const std::vector<std::string> ci = SplitFieldNames(def->CaseInsFields);
      bool all = true;
      for (const std::string& w : wanted) {
        bool found = false;
        for (const std::string& c : ci) found = found || AnsiSameText(c, w);
        all = all && found;
      }
      if (!all) continue;
    }
    const bool primary = def->Options.Contains(TIndexOption::ixPrimary);
    // A primary index beats any other whatever its length; between equals the one with fewer
    // fields wins, and a tie keeps the earlier. For City, a primary index on City;Id is preferred
    // to a secondary one on City.
    const bool better = !best || (primary && !best->Options.Contains(TIndexOption::ixPrimary)) ||
                        (primary == best->Options.Contains(TIndexOption::ixPrimary) &&
                         have.size() < best_count);
    if (better) {
      best = def.get();
      best_count = have.size();
    }
  }
  return best;
}

TIndexDef& TIndexDefs::FindIndexForFields(const std::string& fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (!def) DatabaseErrorFmt(db_text::SNoIndexForFields, {fields});
  return *def;
}

}  // namespace pw
