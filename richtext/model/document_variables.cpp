// Document variables and their collection. Items are owned by the collection; a variable's
// binary data is owned by its item.
#include "richtext/model/document_variables.h"

#include <string>

#include "richtext/model/text_routines.h"

namespace qz {
namespace {

// Keeps a document's named texts and named binary data as an ordered list of items owned by the
// collection. Reads and writes by name go through Find, which matches both name and mode, so a
// text and a binary entry can share a name without meeting. The writing calls add an entry when
// Find returns none, and the pointers handed out are borrowed.
constexpr const char* kInfoNames[] = {"Title",     "Subject", "Author",  "Keywords",
                                      "Operator",  "DocComm", "Generator", "Manager",
                                      "Company",   "Category", "HLinkBase"};

}  // namespace

// ---------------------------------------------------------------- TQZRTFExtraDataItem

TQZRTFExtraDataItem::TQZRTFExtraDataItem(TQZRTFExtraDataCollection* collection)
    : Options{TQZRTFExtraDataOption::qzxSaveToRTF, TQZRTFExtraDataOption::qzxLoadFromRTF},
      collection_(collection) {}

TQZRTFExtraDataItem::~TQZRTFExtraDataItem() = default;

void TQZRTFExtraDataItem::Assign(const TQZRTFExtraDataItem& source) {
  // Without this check, assigning a binary item to itself would clear its bytes before copying
  // them.
  if (&source == this) return;
  Name = source.Name;
  Text = source.Text;
  Mode = source.Mode;
  Options = source.Options;
  SubType = source.SubType;
  // Old bytes go even when the source is a text variable, so none linger under the new mode. The
  // owning collection is not changed.
  data_.clear();
  if (Mode == qzxBinaryVariable) data_ = source.data_;
}

// Mode picks the form: text "Report" under Title gives Title= "Report", and 12 bytes under Logo
// give Logo (12 Bytes). Content that does not belong to the mode is ignored, so a text variable
// holding only bytes shows as empty.
AnsiString TQZRTFExtraDataItem::GetDisplayName() const {
  if (Mode == qzxTextVariable && !Text.empty()) return Name + "= \"" + Text + "\"";
  if (Mode == qzxBinaryVariable && !data_.empty())
    return Name + " (" + std::to_string(data_.size()) + " Bytes)";
  return Name + " <empty>";
}

void TQZRTFExtraDataItem::ClearData() {
  Text.clear();
  data_.clear();
}

bool TQZRTFExtraDataItem::IsInfoVariable() const {
  for (const char* name : kInfoNames)
    if (SameTextAscii(Name, name)) return true;
  return false;
}

// ---------------------------------------------------------------- TQZRTFExtraDataCollection

TQZRTFExtraDataCollection::TQZRTFExtraDataCollection(TQZRTFDataCollection* owner) : owner_(owner) {}

TQZRTFExtraDataCollection::~TQZRTFExtraDataCollection() = default;

TQZRTFExtraDataItem* TQZRTFExtraDataCollection::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

TQZRTFExtraDataItem* TQZRTFExtraDataCollection::Add() {
  // Each item has its own allocation, so earlier pointers survive growth of the list; they end
  // with Delete, Clear or the collection.
  items_.push_back(std::make_unique<TQZRTFExtraDataItem>(this));
  return items_.back().get();
}

void TQZRTFExtraDataCollection::Delete(int index) {
  if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

void TQZRTFExtraDataCollection::Clear() { items_.clear(); }

TQZRTFExtraDataItem* TQZRTFExtraDataCollection::Find(std::string_view name,
                                                     TQZRTFExtraDataMode mode) const {
  // The first match wins; Add and the public Name allow duplicates, and later ones are reachable
  // only by index.
  for (const auto& item : items_)
    if (item->Mode == mode && SameTextAscii(item->Name, name)) return item.get();
  return nullptr;
}

TQZRTFExtraDataItem* TQZRTFExtraDataCollection::AddVariable(std::string_view name,
                                                            TQZRTFExtraDataMode mode) {
  TQZRTFExtraDataItem* item = Add();
  item->Name = AnsiString(name);
  item->Mode = mode;
  return item;
}

AnsiString TQZRTFExtraDataCollection::GetText(std::string_view name) const {
  const TQZRTFExtraDataItem* item = Find(name, qzxTextVariable);
  return item != nullptr ? item->Text : AnsiString();
}

void TQZRTFExtraDataCollection::SetText(std::string_view name, const AnsiString& text) {
  TQZRTFExtraDataItem* item = Find(name, qzxTextVariable);
  if (item == nullptr) {
    // Only a missing variable is skipped; an existing one stays in the list with its text emptied.
    if (text.empty()) return;
    item = AddVariable(name, qzxTextVariable);
  }
  item->Text = text;
}

void TQZRTFExtraDataCollection::SetOrAppendText(std::string_view name, const AnsiString& text,
                                                bool append) {
  TQZRTFExtraDataItem* item = Find(name, qzxTextVariable);
  if (item == nullptr)
    AddVariable(name, qzxTextVariable)->Text = text;
  else if (append)
    item->Text += text;
  else
    item->Text = text;
}

// Never returns null, but a lookup of an unknown name adds an empty entry; use Find to test for
// presence.
TQZRTFExtraDataItem* TQZRTFExtraDataCollection::GetDataItem(std::string_view name) {
  TQZRTFExtraDataItem* item = Find(name, qzxBinaryVariable);
  return item != nullptr ? item : AddVariable(name, qzxBinaryVariable);
}

}  // namespace qz
