// Style entries and the named style collection: style numbers, the name look-ups that
// paragraphs and base styles use (with the failed-look-up memo and the last-id shortcut), the
// base-style loop test, clearing, assignment and import between stores, and the collection text
// (one "name=style text" line per entry) with the hooks of the per-style text.
#include "richtext/model/style_collection.h"

#include <algorithm>
#include <unordered_map>

#include "platform/core/code_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/property_store.h"
#include "richtext/model/string_builder.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"
#include "richtext/model/ui_strings.h"

namespace qz {
namespace {

constexpr std::size_t kMaxClassName = 255;

constexpr int kStyleTextCapacity = 500;
constexpr std::uint32_t kStyleTextCodePage = 1252;

// The lower-case form of a name part, without a leading "." unless that is all there is.
AnsiString LowerNameOf(std::string_view name) {
  AnsiString lower = LowerCaseAscii(name);
  if (lower.size() > 1 && lower.front() == '.') lower.erase(0, 1);
  return lower;
}

TQZStyleTextWriter g_styleTextWriter = StyleTextOf;
TQZStyleTextReader g_styleTextReader = ParseStyleString;

bool LessIgnoringCase(const AnsiString& a, const AnsiString& b) {
  return LowerCaseAscii(a) < LowerCaseAscii(b);
}

}  // namespace

void SetStyleTextHandlers(TQZStyleTextWriter writer, TQZStyleTextReader reader) {
  g_styleTextWriter = writer != nullptr ? writer : StyleTextOf;
  g_styleTextReader = reader != nullptr ? reader : ParseStyleString;
}

AnsiString WriteStyleText(TQZTextStyle& style, unsigned items) {
  return g_styleTextWriter(style, items);
}

void ReadStyleText(TQZTextStyle& style, TQZRTFStyleElement* element, std::string_view text,
                   bool shortNamesFirst, bool merge) {
  g_styleTextReader(style, element, text, shortNamesFirst, merge);
}

// ---------------------------------------------------------------- TQZRTFStyleElement

TQZRTFStyleElement::TQZRTFStyleElement(TQZRTFStyleCollection& collection)
    : collection_(&collection), textStyle_(std::make_unique<TQZTextStyle>(collection.Props())) {}

TQZRTFStyleElement::~TQZRTFStyleElement() { collection_->Forget(this); }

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

AnsiString TQZRTFStyleElement::GetDisplayName() const {
  return Name() + "=" + WriteStyleText(*textStyle_, qzstTabs);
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

void TQZRTFStyleCollection::Forget(const TQZRTFStyleElement* element) {
  if (selected_ == element) selected_ = nullptr;
}

void TQZRTFStyleCollection::SetExplicitId(TQZRTFStyleElement& element, std::int32_t id) {
  element.id_ = id;
  counter_ = std::max(counter_, id);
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

TQZRTFStyleElement* TQZRTFStyleCollection::FindEqual(const TQZRTFStyleElement* element) const {
  if (element == nullptr) return nullptr;
  for (const auto& item : items_)
    if (item.get() != element && item->textStyle_->Equals(element->textStyle_.get())) return item.get();
  return nullptr;
}

std::int32_t TQZRTFStyleCollection::ImportStyle(const TQZRTFStyleElement* element) {
  std::vector<const TQZRTFStyleElement*> importing;
  return ImportStyle(element, importing);
}

// `importing` holds the entries whose import is under way: a base chain that loops back to one
// of them stops there instead of recursing without end.
std::int32_t TQZRTFStyleCollection::ImportStyle(const TQZRTFStyleElement* element,
                                                std::vector<const TQZRTFStyleElement*>& importing) {
  if (element == nullptr) return 0;
  if (element->collection_ == this) return element->id_;
  if (std::find(importing.begin(), importing.end(), element) != importing.end()) return 0;
  importing.push_back(element);
  if (const TQZRTFStyleElement* base = element->textStyle_->GetBaseElement())
    if (base != element) ImportStyle(base, importing);
  importing.pop_back();
  if (const std::int32_t id = IDOfName(element->Name())) return id;
  TQZRTFStyleElement* added = AddStyle(element->Name(), kQZAllUsers);
  added->Assign(*element);
  added->Locked = element->Locked;
  added->IsNumbering = element->IsNumbering;
  added->Group = element->Group;
  added->LevelInGroup = element->LevelInGroup;
  if (element->IsDefault()) DefaultId = added->id_;
  return added->id_;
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

// ---------------------------------------------------------------- the collection text

AnsiString TQZRTFStyleCollection::GetStyleText() {
  TQZStringBuilder text(kStyleTextCapacity, kStyleTextCodePage);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    TQZRTFStyleElement& item = *items_[i];
    if (!item.IsNumbering) {
      if (item.Name().empty()) continue;
      text.Add(item.Name());
      text.Add("=");
      if (item.id_ == DefaultId) text.Add("Default:1;");
      if (item.Locked & qzClearDoesNotDelete) text.Add("NoClear:1;");
      if (item.Locked & qzLoadDoesNotOverride) text.Add("NoOverride:1;");
      text.Add(WriteStyleText(*item.textStyle_, qzstBaseAndNext | qzstTabs));
    } else if (item.Group == 0) {
      text.Add("NumSty_");
      text.AddInt(item.id_);
      text.Add("=");
      text.Add(WriteStyleText(*item.textStyle_, 0));
    } else if (item.Group == 1) {
      text.Add("OutSty1_");
      text.AddInt(item.id_);
      text.Add("=");
      text.AddNameValue("LevelInGroup", item.LevelInGroup);
      text.Add(WriteStyleText(*item.textStyle_, 0));
    } else {
      continue;
    }
    if (i + 1 < items_.size()) text.Add("\r\n");
  }
  return text.GetAnsiString();
}

void TQZRTFStyleCollection::LoadStyleList(const std::vector<AnsiString>& lines, bool updateOnly,
                                          std::uint32_t usedBy) {
  std::unordered_map<std::int32_t, AnsiString> oldNames;
  if (!updateOnly) {
    for (const auto& item : items_) oldNames.emplace(item->id_, item->Name());
    ClearAll();
  }
  for (const AnsiString& line : lines) {
    const std::size_t equals = line.find('=');
    if (equals == AnsiString::npos) continue;
    const AnsiString name = line.substr(0, equals);
    TQZRTFStyleElement* element = nullptr;
    if (updateOnly) {
      element = FindStyleElement(name, {}, kQZAllUsers);
      if (element != nullptr) {
        element->textStyle_->ClearAll();
        element->UsedBy |= usedBy;
      }
    }
    if (element == nullptr) element = AddStyle(name, usedBy);
    // The collection text writes long names; read short names first, "ParKeepN" would become 158.
    ReadStyleText(*element->textStyle_, element, std::string_view(line).substr(equals + 1), false,
                  false);
  }

  // Base styles named before they were defined.
  if (props_ != nullptr) {
    for (const auto& item : items_) {
      TQZTextStyle& style = *item->textStyle_;
      WideString baseName;
      if (!style.GetStringAttr(attr::UnresolvedBaseStyle, baseName)) continue;
      const TQZRTFStyleElement* base =
          props_->Styles().FindStyleElement(pw::WideToAnsi(baseName), {}, kQZAllUsers);
      if (base == nullptr) continue;
      style.SetStyleID(base->id_);
      style.DelAttr(attr::UnresolvedBaseStyle);
    }
  }

  if (!updateOnly && props_ != nullptr && this == &props_->Styles()) {
    for (int d = 0; d < props_->DocumentCount(); ++d) {
      std::int32_t lastOld = 0, lastNew = 0;
      bool haveLast = false;
      WalkParagraphs(*props_->GetDocument(d), [&](TQZTextStyle& par) {
        const std::int32_t oldId = par.GetStyleID();
        if (!haveLast || oldId != lastOld) {
          const auto old = oldNames.find(oldId);
          lastNew = old == oldNames.end() ? 0 : IDOfName(old->second);
          lastOld = oldId;
          haveLast = true;
        }
        par.SetStyleID(lastNew);
      });
    }
  }
  if (props_ != nullptr) props_->NotifyDocuments();
}

void TQZRTFStyleCollection::LoadStyleText(std::string_view text, bool updateOnly,
                                          std::uint32_t usedBy) {
  std::vector<AnsiString> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  LoadStyleList(lines, updateOnly, usedBy);
}

int TQZRTFStyleCollection::GetStyleNames(std::vector<AnsiString>& names, bool withSpecial,
                                         std::string_view currentName) const {
  names.clear();
  if (withSpecial) {
    names.push_back(GetUIStringText(meUndefinedStyle));
    names.push_back(GetUIStringText(meEditCurrStyle));
    names.push_back(GetUIStringText(meCreateNewStyle));
  }
  const std::size_t first = names.size();
  for (const auto& item : items_)
    if (!item->Name().empty()) names.push_back(item->Name());
  std::stable_sort(names.begin() + static_cast<std::ptrdiff_t>(first), names.end(), LessIgnoringCase);
  if (!currentName.empty())
    for (std::size_t i = first; i < names.size(); ++i)
      if (SameTextAscii(names[i], currentName)) return static_cast<int>(i);
  return withSpecial && currentName.empty() ? 0 : -1;
}

int TQZRTFStyleCollection::GetLevelElements(std::int32_t filter,
                                            std::span<TQZRTFStyleElement*> slots) const {
  std::fill(slots.begin(), slots.end(), nullptr);
  for (const auto& item : items_) {
    const std::int32_t level = item->textStyle_->GetAttrDef(attr::NumberLevel, 0);
    if (level < 0 || static_cast<std::size_t>(level) >= slots.size()) continue;
    if (filter != 0 && item->textStyle_->GetAttrDef(attr::Number_RES1, 0) != filter) continue;
    TQZRTFStyleElement*& slot = slots[static_cast<std::size_t>(level)];
    if (slot == nullptr) slot = item.get();
  }
  return 0;
}

}  // namespace qz
