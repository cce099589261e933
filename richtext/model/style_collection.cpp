// Style entries and the named style collection: style numbers, the name look-ups that
// paragraphs and base styles use (with the failed-look-up memo and the last-id shortcut), the
// base-style loop test, clearing, assignment and import between stores, and the collection text
// (one "name=style text" line per entry) with the hooks of the per-style text.
#include "richtext/model/style_collection.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/code_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_limits.h"
#include "richtext/model/document_services.h"
#include "richtext/model/property_store.h"
#include "richtext/model/string_builder.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"
#include "richtext/model/ui_strings.h"

namespace qz {
namespace {

// Only the class part of a name is cut to this length, in SetName; the whole name stays intact in
// the text style and in byName_.
constexpr std::size_t kMaxClassName = 255;

// A starting size, not a limit: the builder grows when the collection text is longer.
constexpr int kStyleTextCapacity = 500;
constexpr std::uint32_t kStyleTextCodePage = 1252;

// The lower-case form of a name part, without a leading "." unless that is all there is.
AnsiString LowerNameOf(std::string_view name) {
  // ".Note" and "Note" both give "note", so a name is found with or without its dot; "." alone
  // stays as it is, which keeps the result from becoming empty.
  AnsiString lower = LowerCaseAscii(name);
  if (lower.size() > 1 && lower.front() == '.') lower.erase(0, 1);
  return lower;
}

// One pair for the whole program, shared by every collection. SetStyleTextHandlers keeps both
// non-null, so WriteStyleText and ReadStyleText call through them without a test.
TQZStyleTextWriter g_styleTextWriter = StyleTextOf;
TQZStyleTextReader g_styleTextReader = ParseStyleString;

bool LessIgnoringCase(const AnsiString& a, const AnsiString& b) {
  return LowerCaseAscii(a) < LowerCaseAscii(b);
}

// A name part and a class name as one key; the length in front keeps the pairs apart.
AnsiString ClassKey(std::string_view lowerName, std::string_view className) {
  // Without the length, "ab" with class "C" and "a" with class "bC" would both give "abC"; with it
  // they give "2:abC" and "1:abC".
  return std::to_string(lowerName.size()) + ":" + AnsiString(lowerName) + AnsiString(className);
}

using TBucket = std::vector<TQZRTFStyleElement*>;

// Gives null for a key that has no bucket. The pointer stays good while other keys are added, but
// not once Unindex drops the bucket, so use it before changing any name or id.
template <typename Map, typename Key>
const TBucket* BucketOf(const Map& map, const Key& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// An entry with UsedBy 5 matches the mask 4 but not the mask 2. An entry with UsedBy 0 matches no
// mask, not even kQZAllUsers.
bool SharesUser(const TQZRTFStyleElement& element, std::uint32_t usedBy) {
  return (element.UsedBy & usedBy) != 0;
}

// The first (or last) entry of a bucket that shares a user with the mask.
TQZRTFStyleElement* FirstSharing(const TBucket* bucket, std::uint32_t usedBy) {
  // A null bucket counts as an empty one, so the result of BucketOf can be passed in directly.
  // Buckets are in collection order, so the first match is the entry added earliest.
  if (bucket != nullptr)
    for (TQZRTFStyleElement* element : *bucket)
      if (SharesUser(*element, usedBy)) return element;
  return nullptr;
}

TQZRTFStyleElement* LastSharing(const TBucket* bucket, std::uint32_t usedBy) {
  if (bucket != nullptr)
    for (auto it = bucket->rbegin(); it != bucket->rend(); ++it)
      if (SharesUser(**it, usedBy)) return *it;
  return nullptr;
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

// The call comes while the key fields are still alive, since Unindex needs them to find the
// buckets that point to this entry.
TQZRTFStyleElement::~TQZRTFStyleElement() { collection_->Forget(this); }

// The id, Locked, Group, UsedBy and the index keys are left alone; ImportStyle and the
// collection's Assign copy the fields they want themselves.
void TQZRTFStyleElement::Assign(const TQZRTFStyleElement& source) {
  textStyle_->Assign(source.textStyle_.get());
}

const AnsiString& TQZRTFStyleElement::Name() const { return textStyle_->GetName(); }

// "Note Box" is split into the lower name "note" and the class "BOX", and is indexed whole as
// "note box". A name without a blank gets an empty class. An empty name leaves the entry out of
// the name indexes.
void TQZRTFStyleElement::SetName(const AnsiString& name) {
  textStyle_->SetName(name);
  // The old keys must leave the indexes before the three key fields change: Unindex finds the
  // buckets by those fields, and a later call would leave a stale pointer under the old name.
  collection_->Unindex(*this, TQZRTFStyleCollection::kNameKeys);
  indexedName_ = LowerCaseAscii(name);
  const std::size_t blank = name.find(' ');
  if (blank == AnsiString::npos) {
    lowerName_ = LowerNameOf(name);
    className_.clear();
  } else {
    lowerName_ = LowerNameOf(std::string_view(name).substr(0, blank));
    className_ = UpperCaseAscii(std::string_view(name).substr(blank + 1, kMaxClassName));
  }
  collection_->Index(*this, TQZRTFStyleCollection::kNameKeys);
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

// An empty name is stored as no attribute at all, which NextStyleName reads back as empty text.
void TQZRTFStyleElement::SetNextStyleName(const AnsiString& name) {
  if (name.empty())
    textStyle_->DelAttr(attr::NextStyleName);
  else
    textStyle_->SetStringAttr(attr::NextStyleName, pw::AnsiToWide(name));
}

bool TQZRTFStyleElement::IsDefault() const { return collection_->DefaultId == id_; }

// The collection holds a single default id, so making this entry the default takes the role from
// the one before. Clearing the flag does nothing unless this entry is the default; -1 then matches
// no number drawn from the counter.
void TQZRTFStyleElement::SetIsDefault(bool isDefault) {
  if (isDefault)
    collection_->DefaultId = id_;
  else if (collection_->DefaultId == id_)
    collection_->DefaultId = -1;
}

// Unlike the line GetStyleText writes, this one does not ask for the names of the base and next
// styles, nor does it add the default and lock marks.
AnsiString TQZRTFStyleElement::GetDisplayName() const {
  return Name() + "=" + WriteStyleText(*textStyle_, qzstTabs);
}

// ---------------------------------------------------------------- TQZRTFStyleCollection

TQZRTFStyleCollection::TQZRTFStyleCollection(TQZRTFProps* props)
    : maxEntries_(kQZMaxStyles), entriesWord_("styles"), props_(props) {}

// The entries are destroyed here and not left to the members' own destruction: each one calls
// Forget, which looks into the index maps, and those are declared after items_ and so would
// already be gone.
TQZRTFStyleCollection::~TQZRTFStyleCollection() {
  selected_ = nullptr;
  ClearIndexes();
  items_.clear();
}

// Derived collections override this to supply their own kind of entry; Add is where it is called,
// so AddStyle, Assign and ImportStyle get the right kind too.
std::unique_ptr<TQZRTFStyleElement> TQZRTFStyleCollection::NewElement() {
  return std::make_unique<TQZRTFStyleElement>(*this);
}

void TQZRTFStyleCollection::Forget(const TQZRTFStyleElement* element) {
  if (selected_ == element) selected_ = nullptr;
  Unindex(*element, kNameKeys | kIdKey);
}

// Raising the counter to the id keeps NextCounter from handing out the same number again: after id
// 150 the next new entry gets 151. A lower id leaves the counter where it is.
void TQZRTFStyleCollection::SetExplicitId(TQZRTFStyleElement& element, std::int32_t id) {
  SetId(element, id);
  counter_ = std::max(counter_, id);
}

// Every change of an id after Add goes through here, so that byId_ never holds an entry under an
// old number.
void TQZRTFStyleCollection::SetId(TQZRTFStyleElement& element, std::int32_t id) {
  Unindex(element, kIdKey);
  element.id_ = id;
  Index(element, kIdKey);
}

// Only entries of items_ are indexed (order_ > 0): an entry made outside Add stays out.
void TQZRTFStyleCollection::Index(TQZRTFStyleElement& element, unsigned keys) {
  // Order 0 marks an entry that Add has not taken in yet.
  if (element.order_ == 0) return;
  const auto insert = [&element](TBucket& bucket) {
    // Inserting by order and not at the end keeps the bucket in collection order when an older
    // entry is renamed: order 2 joining a bucket with orders 1 and 5 goes between them.
    // FirstSharing, LastSharing and FindByName rely on this.
    const auto at = std::upper_bound(
        bucket.begin(), bucket.end(), element.order_,
        [](std::uint64_t order, const TQZRTFStyleElement* e) { return order < e->order_; });
    bucket.insert(at, &element);
  };
  if ((keys & kNameKeys) && !element.indexedName_.empty()) {
    insert(byName_[element.indexedName_]);
    insert(byLowerName_[element.lowerName_]);
    insert(byClass_[ClassKey(element.lowerName_, element.className_)]);
  }
  // Id 0 means no number and is not indexed, which is why FindByID walks the entries for it.
  if ((keys & kIdKey) && element.id_ != 0) insert(byId_[element.id_]);
}

void TQZRTFStyleCollection::Unindex(const TQZRTFStyleElement& element, unsigned keys) {
  if (element.order_ == 0) return;
  // Searched from the back: the entry just added is the one most often moved.
  const auto erase = [&element](auto& map, const auto& key) {
    const auto found = map.find(key);
    if (found == map.end()) return;
    TBucket& bucket = found->second;
    const auto at = std::find(bucket.rbegin(), bucket.rend(), &element);
    // A reverse iterator's base points one past its element, so it is advanced once before it is
    // converted for erase.
    if (at != bucket.rend()) bucket.erase(std::next(at).base());
    // No empty bucket stays in a map, so FindByID may take front() of any bucket it finds.
    if (bucket.empty()) map.erase(found);
  };
  if ((keys & kNameKeys) && !element.indexedName_.empty()) {
    erase(byName_, element.indexedName_);
    erase(byLowerName_, element.lowerName_);
    erase(byClass_, ClassKey(element.lowerName_, element.className_));
  }
  if ((keys & kIdKey) && element.id_ != 0) erase(byId_, element.id_);
}

void TQZRTFStyleCollection::ClearIndexes() {
  byName_.clear();
  byLowerName_.clear();
  byClass_.clear();
  byId_.clear();
}

TQZRTFStyleElement* TQZRTFStyleCollection::GetItemOrNil(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return GetItem(index);
}

// The limit is tested before anything is appended. The new entry has no id and no name yet and so
// is in no index; the order it gets here is what lets the later SetId and SetName put it there.
TQZRTFStyleElement* TQZRTFStyleCollection::Add() {
  CheckDocumentLimit(Count() + 1LL, maxEntries_, entriesWord_);
  items_.push_back(NewElement());
  TQZRTFStyleElement& element = *items_.back();
  element.order_ = ++nextOrder_;
  return &element;
}

TQZRTFStyleElement* TQZRTFStyleCollection::AddStyle(const AnsiString& name, std::uint32_t usedBy) {
  const AnsiString trimmed = TrimBlanks(name);
  notAvailable_.clear();
  TQZRTFStyleElement* element = nullptr;
  // An empty name skips the look-up, so each call with one makes a further unnamed entry.
  if (!trimmed.empty()) element = FindStyleElement(trimmed, {}, usedBy);
  if (element == nullptr) {
    element = Add();
    // The id is set after Add, because Index ignores an entry without an order. The counter is
    // raised before use, so the first new style gets 101.
    SetId(*element, NextCounter());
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

// An index out of range is ignored. Destroying the entry runs Forget, which clears the selection
// and the index pointers; the entries behind it move down by one position.
void TQZRTFStyleCollection::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

// A failed look-up resets both values to 0, so the last id never refers to an older success after
// a fresh miss.
void TQZRTFStyleCollection::Remember(TQZRTFStyleElement* found) {
  lastLookupId_ = found != nullptr ? found->id_ : 0;
  lastLookupGroup_ = found != nullptr ? found->Group : 0;
}

// Tries the most specific key first. For "Note" and element "p" the order is: the name part
// "p.note", then "note.p", then plain "note". Without an element only the entries without a class
// are tried before the final search by the plain name.
TQZRTFStyleElement* TQZRTFStyleCollection::FindStyleElement(std::string_view name,
                                                            std::string_view element,
                                                            std::uint32_t usedBy) {
  AnsiString missKey;
  // The memo saves repeating the whole series of look-ups for a name that already failed. Names
  // that are added make it stale, hence the clearing in AddStyle and Assign.
  if (rememberMisses_) {
    missKey = AnsiString(name) + "&" + AnsiString(element);
    if (std::find(notAvailable_.begin(), notAvailable_.end(), missKey) != notAvailable_.end())
      return nullptr;
  }
  TQZRTFStyleElement* found = nullptr;
  // A name with a blank already carries its class, so it is compared whole and the element plays
  // no part.
  if (name.find(' ') != std::string_view::npos) {
    found = FindByName(name);
  } else if (!name.empty()) {
    // The first match of the class name wins, else the last match without a class name.
    const auto search = [&](const AnsiString& s, std::string_view className) {
      if (TQZRTFStyleElement* classed = FirstSharing(BucketOf(byClass_, ClassKey(s, className)), usedBy))
        return classed;
      return LastSharing(BucketOf(byClass_, ClassKey(s, "")), usedBy);
    };
    const AnsiString n = LowerNameOf(name);
    const AnsiString lowerElement = LowerCaseAscii(element);
    if (!element.empty()) {
      found = FirstSharing(BucketOf(byLowerName_, lowerElement + "." + n), usedBy);
      if (found == nullptr) found = search(n + "." + lowerElement, element);
    } else {
      // The last entry wins here, so of two entries with the same name and no class the one added
      // later is taken.
      found = LastSharing(BucketOf(byClass_, ClassKey(n, "")), usedBy);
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

// If several entries share an id, the one added earliest is returned. For id 0 that is the first
// entry without a number.
TQZRTFStyleElement* TQZRTFStyleCollection::FindByID(std::int32_t id) const {
  if (id == 0) {
    for (const auto& item : items_)
      if (item->id_ == 0) return item.get();
    return nullptr;
  }
  const TBucket* bucket = BucketOf(byId_, id);
  return bucket != nullptr ? bucket->front() : nullptr;
}

TQZRTFStyleElement* TQZRTFStyleCollection::FindByName(std::string_view name) const {
  if (name.empty()) {
    for (const auto& item : items_)
      if (item->Name().empty()) return item.get();
    return nullptr;
  }
  // The bucket holds the entries by the name they were given; the text style's own name is
  // what counts, as a style text may have renamed it.
  if (const TBucket* bucket = BucketOf(byName_, LowerCaseAscii(name)))
    for (TQZRTFStyleElement* element : *bucket)
      if (SameTextAscii(element->Name(), name)) return element;
  return nullptr;
}

TQZTextStyle* TQZRTFStyleCollection::StyleByID(std::int32_t id) {
  TQZRTFStyleElement* found = FindByID(id);
  return found != nullptr ? &found->TextStyle() : nullptr;
}

std::int32_t TQZRTFStyleCollection::IDOfName(std::string_view name) const {
  const TQZRTFStyleElement* found = FindByName(name);
  return found != nullptr ? found->id_ : 0;
}

AnsiString TQZRTFStyleCollection::NameOfID(std::int32_t id) const {
  const TQZRTFStyleElement* found = FindByID(id);
  return found != nullptr ? found->Name() : AnsiString();
}

// Matches by address, not by content, and walks all entries, as no index covers the text styles. 0
// stands for null and for a style that is not held here.
std::int32_t TQZRTFStyleCollection::IDOfTextStyle(const TQZTextStyle* style) const {
  if (style == nullptr) return 0;
  for (const auto& item : items_)
    if (item->textStyle_.get() == style) return item->id_;
  return 0;
}

// Follows the base ids upwards from the proposed entry. With 101 based on 102 and 102 on 103,
// asking whether the style of 103 may take 101 reaches 103 itself and gives 2. A chain that ends
// at an id below 1, or at an id no entry has, gives 0.
int TQZRTFStyleCollection::CheckBaseStyle(const TQZTextStyle* style, std::int32_t id) const {
  if (id == 0) return 0;
  const TQZRTFStyleElement* entry = FindByID(id);
  if (entry == nullptr) return 1;
  if (entry->textStyle_.get() == style) return 2;
  // Remembers the entries passed, so that a loop already present among other styles, such as 101
  // on 102 on 101, ends the walk with 2 instead of running forever.
  std::unordered_set<const TQZRTFStyleElement*> met{entry};
  for (;;) {
    const std::int32_t baseId = entry->textStyle_->GetStyleID();
    if (baseId < 1) return 0;
    const TQZRTFStyleElement* base = FindByID(baseId);
    if (base == nullptr) return 0;
    if (base == entry || base->textStyle_.get() == style || !met.insert(base).second) return 2;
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
  // If A is based on B and B on A, importing A starts B, which comes back to A and gets 0 here; B
  // is then copied first and A after it.
  if (std::find(importing.begin(), importing.end(), element) != importing.end()) return 0;
  importing.push_back(element);
  if (const TQZRTFStyleElement* base = element->textStyle_->GetBaseElement())
    if (base != element) ImportStyle(base, importing);
  importing.pop_back();
  // An entry of the same name already here is used as it stands: its attributes and flags are not
  // overwritten by the imported ones. The test comes after the bases, so those are imported even
  // then.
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
  // With the maps emptied first, each entry's Forget finds no bucket and returns at once, instead
  // of searching and erasing its pointers one by one.
  ClearIndexes();
  items_.clear();
  // Numbering starts over, so the next new style is 101 again and an id kept from before may now
  // mean another entry. LoadStyleList saves the old names for this reason before it calls here.
  counter_ = kFirstCounter;
  notAvailable_.clear();
}

void TQZRTFStyleCollection::ClearStyles(std::uint32_t mask) {
  if (KeepStyles()) return;
  // Goes from the back because Delete moves the later entries down; going forwards would skip the
  // entry after each one deleted.
  for (int i = Count() - 1; i >= 0; --i) {
    const TQZRTFStyleElement& item = *items_[static_cast<std::size_t>(i)];
    if ((item.Locked & qzClearDoesNotDelete) || (item.UsedBy & mask) == 0) continue;
    // Done before Delete, which destroys the entry that item refers to.
    if (item.id_ == DefaultId) DefaultId = -1;
    Delete(i);
  }
}

// With styles kept, only entries whose name exists on both sides are updated; none is added or
// deleted and the ids here stay. Otherwise the collection is rebuilt as a copy with the source's
// ids.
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
  ClearIndexes();
  items_.clear();
  for (const auto& from : source.items_) {
    TQZRTFStyleElement* to = Add();
    // The source's ids are taken over without touching the counter, which is set from the source
    // at the end and so stays in step with them.
    SetId(*to, from->id_);
    to->Assign(*from);
    copyFields(*to, *from);
    // Base and next style are taken off for now, since they may name an entry that comes later in
    // the list; the second loop sets them again.
    to->TextStyle().SetStyleID(0);
    to->TextStyle().DelAttr(attr::NextStyleName);
  }
  // Base styles by name, once every entry is there.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // The same index fits both lists because this one was emptied and then filled in the source's
    // order.
    const TQZRTFStyleElement& from = *source.items_[i];
    TQZRTFStyleElement& to = *items_[i];
    to.TextStyle().SetElementStyle(from.TextStyle().GetStyleName());
    to.SetNextStyleName(from.NextStyleName());
  }
  counter_ = source.counter_;
  lastLookupId_ = source.lastLookupId_;
  lastLookupGroup_ = source.lastLookupGroup_;
}

// Turning the memo off also empties it, so old misses cannot come back when it is turned on again.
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
      // These marks stand in front of the style text and share its "name:value;" form, so they
      // travel in the same line, as in "Note=Default:1;NoClear:1;" followed by the attributes.
      if (item.id_ == DefaultId) text.Add("Default:1;");
      if (item.Locked & qzClearDoesNotDelete) text.Add("NoClear:1;");
      if (item.Locked & qzLoadDoesNotOverride) text.Add("NoOverride:1;");
      text.Add(WriteStyleText(*item.textStyle_, qzstBaseAndNext | qzstTabs));
    } else if (item.Group == 0) {
      // A numbering entry is written under its number and not its name: entry 101 becomes
      // "NumSty_101=". The numbering collection's AddStyle accepts this form and finds or adds
      // that number.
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
    // The break depends on the position in the list, so the text can end with one when the last
    // entries are passed over. LoadStyleList ignores the blank line that results, as it has no
    // "=".
    if (i + 1 < items_.size()) text.Add("\r\n");
  }
  return text.GetAnsiString();
}

void TQZRTFStyleCollection::LoadStyleList(const std::vector<AnsiString>& lines, bool updateOnly,
                                          std::uint32_t usedBy) {
  // A list past the cap is refused before anything changes.
  CheckDocumentLimit(std::count_if(lines.begin(), lines.end(),
                                   [](const AnsiString& line) { return line.find('=') != AnsiString::npos; }),
                     maxEntries_, entriesWord_);
  std::unordered_map<std::int32_t, AnsiString> oldNames;
  if (!updateOnly) {
    // Must be taken before ClearAll, as the paragraphs hold only ids and the old names are gone
    // afterwards.
    for (const auto& item : items_) oldNames.emplace(item->id_, item->Name());
    ClearAll();
  }
  for (const AnsiString& line : lines) {
    const std::size_t equals = line.find('=');
    if (equals == AnsiString::npos) continue;
    // Split at the first "=", so the style text may contain further ones.
    const AnsiString name = line.substr(0, equals);
    TQZRTFStyleElement* element = nullptr;
    if (updateOnly) {
      element = FindStyleElement(name, {}, kQZAllUsers);
      if (element != nullptr) {
        // An entry being updated starts from an empty text style, so attributes the line does not
        // mention are gone afterwards. Its id stays the same and paragraphs keep referring to it.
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
    // Runs after all lines are read, so that a style on the first line may name a base defined on
    // the last. The base is looked up among the store's paragraph styles even when this is the
    // numbering collection. A name still not found keeps its attribute and is tried again at the
    // next load.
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

  // Needed only when the paragraph styles were rebuilt, since that gives them new ids. If "Note"
  // was 101 and is now 103, paragraphs with 101 get 103; those whose style name no longer exists
  // get 0.
  if (!updateOnly && props_ != nullptr && this == &props_->Styles()) {
    for (int d = 0; d < props_->DocumentCount(); ++d) {
      std::int32_t lastOld = 0, lastNew = 0;
      bool haveLast = false;
      WalkParagraphs(*props_->GetDocument(d), [&](TQZTextStyle& par) {
        const std::int32_t oldId = par.GetStyleID();
        // Neighbouring paragraphs often share a style, so the last answer is reused. The flag is
        // needed because 0 is also a possible id and cannot mark "nothing yet".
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
  // Told once at the end, when base styles and paragraph ids are settled.
  if (props_ != nullptr) props_->NotifyDocuments();
}

void TQZRTFStyleCollection::LoadStyleText(std::string_view text, bool updateOnly,
                                          std::uint32_t usedBy) {
  std::vector<AnsiString> lines;
  std::size_t start = 0;
  // Handles both LF and CR LF: "a=1\r\nb=2" gives "a=1" and "b=2". The test includes the end
  // position, so a text ending in a line break yields a last empty line, which LoadStyleList
  // passes over.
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
  // Sorting and searching start here, so the special entries keep their places in front and a
  // style with the same text as one of them is still found at its own index. With styles "beta"
  // and "Alpha" after the three, "Alpha" is at 3.
  const std::size_t first = names.size();
  for (const auto& item : items_)
    if (!item->Name().empty()) names.push_back(item->Name());
  // Names that differ only in case keep their collection order, as the sort is stable.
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
    // An entry without the attribute counts as level 0 and competes for the first slot. Levels
    // outside the span are passed over, so nine slots take levels 0 to 8.
    const std::int32_t level = item->textStyle_->GetAttrDef(attr::NumberLevel, 0);
    if (level < 0 || static_cast<std::size_t>(level) >= slots.size()) continue;
    if (filter != 0 && item->textStyle_->GetAttrDef(attr::Number_RES1, 0) != filter) continue;
    TQZRTFStyleElement*& slot = slots[static_cast<std::size_t>(level)];
    if (slot == nullptr) slot = item.get();
  }
  return 0;
}

}  // namespace qz
