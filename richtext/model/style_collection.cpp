// Style entries and the two style collections: style numbers, the name look-ups that
// paragraphs and base styles use (with the failed-look-up memo and the last-id shortcut), the
// base-style loop test, clearing and assignment between stores.
#include "richtext/model/style_collection.h"

#include <algorithm>

#include "platform/core/code_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

constexpr std::size_t kMaxClassName = 255;

// The lower-case form of a name part, without a leading "." unless that is all there is.
AnsiString LowerNameOf(std::string_view name) {
  AnsiString lower = LowerCaseAscii(name);
  if (lower.size() > 1 && lower.front() == '.') lower.erase(0, 1);
  return lower;
}

}  // namespace

// ---------------------------------------------------------------- TQZRTFStyleElement

TQZRTFStyleElement::TQZRTFStyleElement(TQZRTFStyleCollection& collection)
    : collection_(&collection), textStyle_(std::make_unique<TQZTextStyle>(collection.Props())) {}

TQZRTFStyleElement::~TQZRTFStyleElement() {
  if (collection_->selected_ == this) collection_->selected_ = nullptr;
}

void TQZRTFStyleElement::Assign(const TQZRTFStyleElement& source) {
  textStyle_->Assign(source.textStyle_.get());
}

const AnsiString& TQZRTFStyleElement::Name() const { return textStyle_->GetName(); }

void TQZRTFStyleElement::SetName(const AnsiString& name) {
  textStyle_->SetName(name);
  const std::size_t blank = name.find(' ');
  if (blank == AnsiString::npos) {
    lowerName_ = LowerNameOf(name);
    className_.clear();
  } else {
    lowerName_ = LowerNameOf(std::string_view(name).substr(0, blank));
    className_ = UpperCaseAscii(std::string_view(name).substr(blank + 1, kMaxClassName));
  }
}

AnsiString TQZRTFStyleElement::GetNameNoBlanks() const {
  AnsiString name = Name();
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

AnsiString TQZRTFStyleElement::NextStyleName() const {
  WideString name;
  if (!textStyle_->GetStringAttr(attr::NextStyleName, name)) return AnsiString();
  return pw::WideToAnsi(name);
}

void TQZRTFStyleElement::SetNextStyleName(const AnsiString& name) {
  if (name.empty())
    textStyle_->DelAttr(attr::NextStyleName);
  else
    textStyle_->SetStringAttr(attr::NextStyleName, pw::AnsiToWide(name));
}

bool TQZRTFStyleElement::IsDefault() const { return collection_->DefaultId == id_; }

void TQZRTFStyleElement::SetIsDefault(bool isDefault) {
  if (isDefault)
    collection_->DefaultId = id_;
  else if (collection_->DefaultId == id_)
    collection_->DefaultId = -1;
}

TQZRTFNumberingStyle::TQZRTFNumberingStyle(TQZRTFStyleCollection& collection)
    : TQZRTFStyleElement(collection) {
  IsNumbering = true;
}

// ---------------------------------------------------------------- TQZRTFStyleCollection

TQZRTFStyleCollection::TQZRTFStyleCollection(TQZRTFProps* props) : props_(props) {}

TQZRTFStyleCollection::~TQZRTFStyleCollection() {
  selected_ = nullptr;
  items_.clear();
}

std::unique_ptr<TQZRTFStyleElement> TQZRTFStyleCollection::NewElement() {
  return std::make_unique<TQZRTFStyleElement>(*this);
}

TQZRTFStyleElement* TQZRTFStyleCollection::GetItemOrNil(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return GetItem(index);
}

TQZRTFStyleElement* TQZRTFStyleCollection::Add() {
  items_.push_back(NewElement());
  return items_.back().get();
}

TQZRTFStyleElement* TQZRTFStyleCollection::AddStyle(const AnsiString& name, std::uint32_t usedBy) {
  const AnsiString trimmed = TrimBlanks(name);
  notAvailable_.clear();
  TQZRTFStyleElement* element = nullptr;
  if (!trimmed.empty()) element = FindStyleElement(trimmed, {}, usedBy);
  if (element == nullptr) {
    element = Add();
    element->id_ = NextCounter();
    lastLookupId_ = element->id_;
    lastLookupGroup_ = 0;
    element->UsedBy = usedBy;
    element->SetName(trimmed);
  }
  selected_ = element;
  return element;
}

TQZTextStyle* TQZRTFStyleCollection::AddTextStyle(const AnsiString& name, std::uint32_t usedBy) {
  return &AddStyle(name, usedBy)->TextStyle();
}

void TQZRTFStyleCollection::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

void TQZRTFStyleCollection::Remember(TQZRTFStyleElement* found) {
  lastLookupId_ = found != nullptr ? found->id_ : 0;
  lastLookupGroup_ = found != nullptr ? found->Group : 0;
}

TQZRTFStyleElement* TQZRTFStyleCollection::FindStyleElement(std::string_view name,
                                                            std::string_view element,
                                                            std::uint32_t usedBy) {
  AnsiString missKey;
  if (rememberMisses_) {
    missKey = AnsiString(name) + "&" + AnsiString(element);
    if (std::find(notAvailable_.begin(), notAvailable_.end(), missKey) != notAvailable_.end())
      return nullptr;
  }
  TQZRTFStyleElement* found = nullptr;
  if (name.find(' ') != std::string_view::npos) {
    for (const auto& item : items_)
      if (SameTextAscii(item->Name(), name)) {
        found = item.get();
        break;
      }
  } else if (!name.empty()) {
    const auto matches = [&](const TQZRTFStyleElement& e, const AnsiString& s) {
      return (e.UsedBy & usedBy) != 0 && e.lowerName_ == s;
    };
    // The first match of the class name wins, else the last match without a class name.
    const auto search = [&](const AnsiString& s, std::string_view className) {
      TQZRTFStyleElement* plain = nullptr;
      for (const auto& item : items_) {
        if (!matches(*item, s)) continue;
        if (item->className_ == className) return item.get();
        if (item->className_.empty()) plain = item.get();
      }
      return plain;
    };
    const AnsiString n = LowerNameOf(name);
    const AnsiString lowerElement = LowerCaseAscii(element);
    if (!element.empty()) {
      const AnsiString s = lowerElement + "." + n;
      for (const auto& item : items_)
        if (matches(*item, s)) {
          found = item.get();
          break;
        }
      if (found == nullptr) found = search(n + "." + lowerElement, element);
    } else {
      for (const auto& item : items_)
        if (matches(*item, n) && item->className_.empty()) found = item.get();
    }
    if (found == nullptr) found = search(LowerCaseAscii(name), element);
  }
  if (found == nullptr && rememberMisses_) notAvailable_.push_back(missKey);
  Remember(found);
  return found;
}

TQZTextStyle* TQZRTFStyleCollection::FindStyle(std::string_view name, std::string_view element,
                                               std::uint32_t usedBy) {
  TQZRTFStyleElement* found = FindStyleElement(name, element, usedBy);
  return found != nullptr ? &found->TextStyle() : nullptr;
}

TQZRTFStyleElement* TQZRTFStyleCollection::FindByID(std::int32_t id) const {
  for (const auto& item : items_)
    if (item->id_ == id) return item.get();
  return nullptr;
}

TQZRTFStyleElement* TQZRTFStyleCollection::FindByName(std::string_view name) const {
  for (const auto& item : items_)
    if (SameTextAscii(item->Name(), name)) return item.get();
  return nullptr;
}

TQZTextStyle* TQZRTFStyleCollection::StyleByID(std::int32_t id) {
  if (id == lastStyleById_ && lastStyleByIdPos_ >= 0 && lastStyleByIdPos_ < Count() &&
      items_[static_cast<std::size_t>(lastStyleByIdPos_)]->id_ == id)
    return &items_[static_cast<std::size_t>(lastStyleByIdPos_)]->TextStyle();
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->id_ == id) {
      lastStyleById_ = id;
      lastStyleByIdPos_ = static_cast<int>(i);
      return &items_[i]->TextStyle();
    }
  return nullptr;
}

std::int32_t TQZRTFStyleCollection::IDOfName(std::string_view name) const {
  const TQZRTFStyleElement* found = FindByName(name);
  return found != nullptr ? found->id_ : 0;
}

AnsiString TQZRTFStyleCollection::NameOfID(std::int32_t id) const {
  const TQZRTFStyleElement* found = FindByID(id);
  return found != nullptr ? found->Name() : AnsiString();
}

std::int32_t TQZRTFStyleCollection::IDOfTextStyle(const TQZTextStyle* style) const {
  if (style == nullptr) return 0;
  for (const auto& item : items_)
    if (item->textStyle_.get() == style) return item->id_;
  return 0;
}

int TQZRTFStyleCollection::CheckBaseStyle(const TQZTextStyle* style, std::int32_t id) const {
  if (id == 0) return 0;
  const TQZRTFStyleElement* entry = FindByID(id);
  if (entry == nullptr) return 1;
  if (entry->textStyle_.get() == style) return 2;
  std::vector<const TQZRTFStyleElement*> met{entry};
  for (;;) {
    const std::int32_t baseId = entry->textStyle_->GetStyleID();
    if (baseId < 1) return 0;
    const TQZRTFStyleElement* base = FindByID(baseId);
    if (base == nullptr) return 0;
    if (base == entry || base->textStyle_.get() == style ||
        std::find(met.begin(), met.end(), base) != met.end())
      return 2;
    met.push_back(base);
    entry = base;
  }
}

void TQZRTFStyleCollection::ClearAll() {
  if (KeepStyles()) return;
  selected_ = nullptr;
  items_.clear();
  counter_ = kFirstCounter;
  notAvailable_.clear();
  lastStyleByIdPos_ = -1;
}

void TQZRTFStyleCollection::ClearStyles(std::uint32_t mask) {
  if (KeepStyles()) return;
  for (int i = Count() - 1; i >= 0; --i) {
    const TQZRTFStyleElement& item = *items_[static_cast<std::size_t>(i)];
    if ((item.Locked & qzClearDoesNotDelete) || (item.UsedBy & mask) == 0) continue;
    if (item.id_ == DefaultId) DefaultId = -1;
    Delete(i);
  }
}

void TQZRTFStyleCollection::Assign(const TQZRTFStyleCollection& source) {
  notAvailable_.clear();
  if (&source == this) return;
  const auto copyFields = [](TQZRTFStyleElement& to, const TQZRTFStyleElement& from) {
    to.Locked = from.Locked;
    to.IsNumbering = from.IsNumbering;
    to.Group = from.Group;
    to.LevelInGroup = from.LevelInGroup;
    to.Used = from.Used;
    to.SetName(from.Name());
    to.UsedBy = from.UsedBy;
  };
  if (KeepStyles()) {
    for (const auto& from : source.items_)
      if (TQZRTFStyleElement* to = FindByName(from->Name())) {
        copyFields(*to, *from);
        to->TextStyle().Assign(&from->TextStyle());
      }
    return;
  }
  selected_ = nullptr;
  items_.clear();
  for (const auto& from : source.items_) {
    TQZRTFStyleElement* to = Add();
    to->id_ = from->id_;
    to->Assign(*from);
    copyFields(*to, *from);
    to->TextStyle().SetStyleID(0);
    to->TextStyle().DelAttr(attr::NextStyleName);
  }
  // Base styles by name, once every entry is there.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const TQZRTFStyleElement& from = *source.items_[i];
    TQZRTFStyleElement& to = *items_[i];
    to.TextStyle().SetElementStyle(from.TextStyle().GetStyleName());
    to.SetNextStyleName(from.NextStyleName());
  }
  counter_ = source.counter_;
  lastLookupId_ = source.lastLookupId_;
  lastLookupGroup_ = source.lastLookupGroup_;
  lastStyleById_ = source.lastStyleById_;
  lastStyleByIdPos_ = source.lastStyleByIdPos_;
}

void TQZRTFStyleCollection::SetRememberMisses(bool remember) {
  rememberMisses_ = remember;
  if (!remember) notAvailable_.clear();
}

// ---------------------------------------------------------------- TQZRTFNumberStyleCollection

TQZRTFNumberStyleCollection::TQZRTFNumberStyleCollection(TQZRTFProps* props)
    : TQZRTFStyleCollection(props) {}

std::unique_ptr<TQZRTFStyleElement> TQZRTFNumberStyleCollection::NewElement() {
  return std::make_unique<TQZRTFNumberingStyle>(*this);
}

void TQZRTFNumberStyleCollection::DeleteUnlocked() {
  if (KeepStyles()) return;
  for (int i = Count() - 1; i >= 0; --i)
    if (!(GetItem(i)->Locked & qzClearDoesNotDelete)) Delete(i);
}

void TQZRTFNumberStyleCollection::InitDefaultNumbering(bool onlyWhenEmpty) {
  DeleteUnlocked();
  if (onlyWhenEmpty && Count() > 0) return;
  // The default entries are made once numbering styles have their properties; until then an
  // emptied collection stays empty.
}

}  // namespace qz
