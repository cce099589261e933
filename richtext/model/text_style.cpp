// The text style's words: lookup, inheritance through base styles, writers, merging, typed
// accessors, base styles, the border hash and the tab list. Every writer gives the store's
// undo document a snapshot before it changes anything; lookups never change the list.
#include "richtext/model/text_style.h"

#include <algorithm>
#include <string>

#include "platform/core/byte_order.h"
#include "platform/core/code_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_limits.h"
#include "richtext/model/document_services.h"
#include "richtext/model/property_store.h"
#include "richtext/model/string_builder.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"

namespace qz {
namespace {

// An attribute word carries its id in the top 8 bits and its value in these lower 24.
constexpr std::uint32_t kValueMask = 0xFFFFFF;
constexpr std::uint32_t kTabFlagMask = 0x3FFF;  // kind, fill and fill colour of a tab word
// The most words AssignAttrRange takes over from another style.
constexpr int kMaxAssignedWords = 256;
constexpr std::size_t kFirstAttrRoom = 8;

// Compares whole words, so both the id and the value must agree.
bool Contains(const std::vector<std::uint32_t>& words, std::uint32_t word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

// `props` may be null. The style then still holds raw words and tabs, but it has no style
// collection and cannot resolve fonts, colours or strings.
TQZTextStyle::TQZTextStyle(TQZRTFProps* props) : props_(props) {}

TQZTextStyle::~TQZTextStyle() = default;

void TQZTextStyle::SetName(const AnsiString& name) {
  if (internalFlags_ & kNameLocked) throw EQZTextStyleError("Name cannot be modified");
  name_ = name;
}

void TQZTextStyle::SetNameLocked(bool locked) {
  if (locked)
    internalFlags_ |= kNameLocked;
  else
    internalFlags_ &= static_cast<std::uint16_t>(~kNameLocked);
}

// Only the low 8 bits of the id count. The search runs from the end, so if an id occurs twice the
// later word is the one that is read and changed. The index is valid only until the list changes.
int TQZTextStyle::Find(int id) const {
  const auto wanted = static_cast<std::uint32_t>(id & 0xFF);
  for (int i = static_cast<int>(attrs_.size()) - 1; i >= 0; --i)
    if ((attrs_[static_cast<std::size_t>(i)] >> 24) == wanted) return i;
  return -1;
}

// Null for a style without a store; the callers here test for that before they use it.
TQZRTFStyleCollection* TQZTextStyle::Collection() const {
  return props_ != nullptr ? &props_->Styles() : nullptr;
}

// Has to run before the first change, because the snapshot is taken from the style as it stands.
// Without a store or an undo document it does nothing.
void TQZTextStyle::RecordUndo() {
  if (props_ == nullptr) return;
  if (TQZRTFDataCollection* document = props_->UndoDocument())
    document->UndoSave(this, qzUndoParAttrs, 0, nullptr, 0);
}

// The remaining words keep their order. No undo snapshot is taken here, so a caller that needs one
// must call RecordUndo first.
void TQZTextStyle::RemoveWhere(const std::function<bool(std::uint32_t)>& remove, bool markStale) {
  const std::size_t removed = std::erase_if(attrs_, remove);
  if (removed != 0 && markStale) InvalidateBorderHash();
}

// ---------------------------------------------------------------- lookup

std::int32_t TQZTextStyle::GetAttrDef(int id, std::int32_t def) const {
  const int i = Find(id);
  return i < 0 ? def : QZAttrWordValue(attrs_[static_cast<std::size_t>(i)]);
}

// Searches the own list and the chain of styles named by OnStyleSource, but no base styles.
// `value` stays untouched when nothing is found, so a caller can preset a default.
bool TQZTextStyle::GetAttr(int id, std::int32_t& value) const {
  const int i = Find(id);
  const bool found = i >= 0;
  if (found) value = QZAttrWordValue(attrs_[static_cast<std::size_t>(i)]);
  // The source chain is asked whether or not the own list holds the id, and wins.
  const TQZTextStyle* current = this;
  // The walk ends when a style has no handler or its handler names no further style. There is no
  // depth limit here, so the handlers must not form a ring.
  while (current != nullptr && current->OnStyleSource) {
    TQZTextStyle* next = nullptr;
    current->OnStyleSource(const_cast<TQZTextStyle*>(current), static_cast<std::uint8_t>(id), next);
    std::int32_t sourced = 0;
    // This call also follows the chain of `next` itself, so a value from further along is found
    // here as well.
    if (next != nullptr && next->GetAttr(id, sourced)) {
      value = sourced;
      return true;
    }
    current = next;
  }
  return found;
}

// The nearest style that has the id wins: first this one with its source chain, then its base,
// then the base of that. An explicit 0 counts as found and hides what lies further back.
bool TQZTextStyle::GetAttrInherited(int id, std::int32_t& value) {
  if (GetAttr(id, value)) return true;
  if (baseStyleId_ <= 0) return false;
  TQZTextStyle* style = GetBaseStyle();
  // GetBaseStyle already drops a reference to itself; the test keeps this style from being
  // searched a second time.
  if (style == nullptr || style == this) return false;
  TQZRTFStyleCollection* styles = Collection();
  // Base chains may loop; the walk ends after kInheritDepth styles.
  for (int n = 0; n < kInheritDepth && style != nullptr; ++n) {
    if (style->GetAttr(id, value)) return true;
    if (style->baseStyleId_ <= 0 || styles == nullptr) break;
    style = styles->StyleByID(style->baseStyleId_);
  }
  return false;
}

std::int32_t TQZTextStyle::GetAttrInheritedDef(int id, std::int32_t def) {
  std::int32_t value = 0;
  return GetAttrInherited(id, value) ? value : def;
}

// Joins the own bits with those of the direct base style: own 1 and base 4 give 5. Bases further
// back are not asked. Unlike GetAttr it writes `value` in every case, 0 when neither has the id.
bool TQZTextStyle::GetAttrOred(int id, std::int32_t& value) {
  std::int32_t own = 0;
  const bool result = GetAttr(id, own);
  if (!result) own = 0;
  std::int32_t based = 0;
  TQZTextStyle* base = GetBaseStyle();
  if (base != nullptr && base->GetAttr(id, based)) {
    value = own | based;
    return true;
  }
  value = own;
  return result;
}

// Three answers: 0 when the id is not set, 1 when at least one of the bits is on, 2 when the id is
// set but none of them is. With a value of 6, bits 2 give 1 and bits 1 give 2.
int TQZTextStyle::HasBits(int id, std::int32_t bits) const {
  std::int32_t value = 0;
  if (!GetAttr(id, value)) return 0;
  return (value & bits) != 0 ? 1 : 2;
}

// Stops at the first style that has the id, even if the answer there is 2. A style that switches a
// bit off thus hides a base style that switches it on.
int TQZTextStyle::HasBitsInherited(int id, std::int32_t bits) {
  int result = HasBits(id, bits);
  TQZTextStyle* style = this;
  // The same depth limit as GetAttrInherited: a looping base chain must end.
  for (int n = 0; result == 0 && n < kInheritDepth; ++n) {
    style = style->GetBaseStyle();
    if (style == nullptr) break;
    result = style->HasBits(id, bits);
  }
  return result;
}

bool TQZTextStyle::GetKeep(bool withNext) {
  return GetAttrInheritedDef(withNext ? attr::ParKeepN : attr::ParKeep, 0) != 0;
}

// The order of the words does not matter. Name, tabs and base style are not compared.
bool TQZTextStyle::Equals(const TQZTextStyle* other) const {
  if (other == nullptr || other->attrs_.size() != attrs_.size()) return false;
  for (std::uint32_t word : attrs_)
    if (!Contains(other->attrs_, word)) return false;
  return true;
}

// ---------------------------------------------------------------- writers

std::int32_t TQZTextStyle::SetAttr(int id, std::int32_t value) {
  RecordUndo();
  const int i = Find(id);
  if (i < 0) {
    // Lists are built an attribute at a time: room for a few at once instead of regrowing
    // at the second, third and fifth.
    if (attrs_.capacity() == 0) attrs_.reserve(kFirstAttrRoom);
    attrs_.push_back(QZAttrWord(id, value));
    InvalidateBorderHash();
    return 0;
  }
  std::uint32_t& word = attrs_[static_cast<std::size_t>(i)];
  const std::uint32_t old = word & kValueMask;
  // Compared as given: a negative value never equals its stored 24 bits.
  if (static_cast<std::int64_t>(old) == value) return 0;
  word = QZAttrWord(id, value);
  InvalidateBorderHash();
  return static_cast<std::int32_t>(old);
}

// A stored 0 would hide the value of a base style; deleting the id lets the inherited value show
// again.
void TQZTextStyle::SetAttrOrDel(int id, std::int32_t value) {
  if (value == 0)
    DelAttr(id);
  else
    SetAttr(id, value);
}

// Works on the own word only and creates it if it is missing. The result is kept to 24 bits, so it
// is not negative and SetAttr can recognise an unchanged value.
void TQZTextStyle::OrAttr(int id, std::int32_t bits) {
  const int i = Find(id);
  const std::uint32_t current = i < 0 ? 0 : attrs_[static_cast<std::size_t>(i)] & kValueMask;
  SetAttr(id, static_cast<std::int32_t>(current | (static_cast<std::uint32_t>(bits) & kValueMask)));
}

// A missing id stays missing. If the last bit goes, the word remains as an explicit 0 that still
// hides inherited bits.
void TQZTextStyle::AndNotAttr(int id, std::int32_t bits) {
  const int i = Find(id);
  if (i < 0) return;
  const std::uint32_t current = attrs_[static_cast<std::size_t>(i)] & kValueMask;
  SetAttr(id, static_cast<std::int32_t>(current & ~static_cast<std::uint32_t>(bits) & kValueMask));
}

// Mode 0 changes nothing, 1 sets the bits and other modes clear them. Unlike AndNotAttr, clearing
// creates a missing id with the value 0.
void TQZTextStyle::ChangeBits(int id, std::int32_t bits, int mode) {
  if (mode == 0) return;
  const std::int32_t value = GetAttrDef(id, 0);
  SetAttr(id, mode == 1 ? (value | bits) : (value & ~bits));
}

// A missing id counts as 0. The sum is made in 64 bits so that it cannot overflow before it is
// compared with the minimum: 100 with a delta of -300 and a minimum of 0 gives 0.
void TQZTextStyle::AddAttr(int id, std::int32_t delta, std::int32_t minimum) {
  std::int64_t value = std::int64_t{GetAttrDef(id, 0)} + delta;
  if (value < minimum) value = minimum;
  SetAttr(id, static_cast<std::int32_t>(value));
}

void TQZTextStyle::DelAttr(int id) {
  RecordUndo();
  const int i = Find(id);
  if (i < 0) return;
  attrs_.erase(attrs_.begin() + i);
  InvalidateBorderHash();
}

void TQZTextStyle::DelAttrs(std::initializer_list<std::uint8_t> ids) {
  DelAttrs(ids.begin(), static_cast<int>(ids.size()));
}

// One snapshot covers the whole set of ids. A negative count is taken as 0, since the end pointer
// would otherwise lie before the start.
void TQZTextStyle::DelAttrs(const std::uint8_t* ids, int count) {
  RecordUndo();
  const std::uint8_t* end = ids + std::max(count, 0);
  RemoveWhere([&](std::uint32_t word) { return std::find(ids, end, word >> 24) != end; }, true);
}

// Both ends belong to the range; if `first` is greater than `last`, nothing is removed.
void TQZTextStyle::DelAttrRange(int first, int last) {
  RecordUndo();
  RemoveWhere(
      [&](std::uint32_t word) {
        const int id = QZAttrWordId(word);
        return id >= first && id <= last;
      },
      true);
}

void TQZTextStyle::ClearAttrs(bool wide) { DelAttrRange(1, wide ? 59 : kQZCharAttrCount); }

// A word goes when it lies in at least one of the chosen groups; ids outside the three ranges stay
// whatever is asked.
void TQZTextStyle::ClearAttrGroups(bool paragraph, bool character, bool border) {
  RecordUndo();
  RemoveWhere(
      [&](std::uint32_t word) {
        const int id = QZAttrWordId(word);
        return (paragraph && id >= attr::IndentLeft && id <= attr::ParKeepN) ||
               (character && id >= 1 && id <= kQZCharAttrCount) ||
               (border && id >= attr::BorderTypeL && id <= attr::BorderFlags);
      },
      true);
}

// Name and base style stay, and so do tabs marked as shared. It takes no undo snapshot of its own;
// on the way through Assign one has been taken before.
void TQZTextStyle::ClearAll() {
  attrs_.clear();
  if (!(styleFlags_ & kSharedTabs)) tabs_.clear();
  InvalidateBorderHash();
}

// Replaces the whole own list, not just the range: own words outside `first` to `last` are lost
// too. Values are copied as they stand, without translating font, colour or string numbers between
// stores.
void TQZTextStyle::AssignAttrRange(const TQZTextStyle* other, int first, int last) {
  if (other == nullptr) return;
  RecordUndo();
  // Raising 0 to 1 keeps words with id 0 out of the copy.
  if (first == 0) first = 1;
  std::vector<std::uint32_t> words;
  for (std::uint32_t word : other->attrs_) {
    const int id = QZAttrWordId(word);
    if (id < first || id > last) continue;
    if (static_cast<int>(words.size()) == kMaxAssignedWords) break;
    words.push_back(word);
  }
  attrs_ = std::move(words);
  InvalidateBorderHash();
}

void TQZTextStyle::MergeAttrs(const TQZTextStyle* other, bool overwrite) {
  // The upper end of the range comes before the lower one in this parameter list: 255, then 0.
  MergeAttrRange(other, overwrite, 255, 0);
}

// Ids missing here are added. For ids present in both, `overwrite` takes the other's word;
// otherwise the own value stays, except that the two character style words are joined bit by bit.
void TQZTextStyle::MergeAttrRange(const TQZTextStyle* other, bool overwrite, int last, int first) {
  if (other == nullptr) return;
  RecordUndo();
  // With nothing of its own to keep, the style takes the full Assign, which brings the tabs as
  // well and translates numbers if the stores differ.
  if (attrs_.empty() && first <= 1 && last >= 255) {
    Assign(other);
    return;
  }
  // Read before the loop, because the mask word may be merged before the ON word and would then
  // hide styles the other one contributes. With own mask 1 and ON 0 against 3 and 3, ON becomes 2
  // and the mask 3, so bit 1 stays off.
  const auto ownMask = static_cast<std::uint32_t>(GetAttrDef(attr::CharStyleMask, 0));
  const std::vector<std::uint32_t> theirs = other->attrs_;
  // New words wait here until the loop is done, so Find sees only the words the style had at the
  // start, and the reference into the list stays valid.
  std::vector<std::uint32_t> missing;
  for (std::uint32_t word : theirs) {
    const int id = QZAttrWordId(word);
    if (id < first || id > last) continue;
    const int i = Find(id);
    if (i < 0) {
      missing.push_back(word);
      continue;
    }
    std::uint32_t& own = attrs_[static_cast<std::size_t>(i)];
    if (overwrite)
      own = word;
    else if (id == attr::CharStyleON)
      own |= word & ~ownMask & kValueMask;  // only styles the own mask leaves open
    else if (id == attr::CharStyleMask)
      own |= word & kValueMask;
  }
  attrs_.insert(attrs_.end(), missing.begin(), missing.end());
}

// The id alone decides; the values may differ.
void TQZTextStyle::RemoveAttrsOf(const TQZTextStyle* other) {
  if (other == nullptr) return;
  RecordUndo();
  const std::vector<std::uint32_t> theirs = other->attrs_;
  RemoveWhere(
      [&](std::uint32_t word) {
        return std::any_of(theirs.begin(), theirs.end(),
                           [&](std::uint32_t t) { return (t >> 24) == (word >> 24); });
      },
      false);
}

// Removes a word only if id and value both match, which leaves what differs from `other`. No undo
// snapshot is taken here.
void TQZTextStyle::RemoveEqualAttrs(const TQZTextStyle* other) {
  if (other == nullptr || other->attrs_.empty()) return;
  const std::vector<std::uint32_t> theirs = other->attrs_;
  RemoveWhere([&](std::uint32_t word) { return Contains(theirs, word); }, false);
}

// The counterpart of RemoveEqualAttrs: only words found in both styles remain. An empty `other`
// leaves the list alone instead of clearing it. No undo snapshot is taken here.
void TQZTextStyle::KeepEqualAttrs(const TQZTextStyle* other) {
  if (other == nullptr || other->attrs_.empty()) return;
  const std::vector<std::uint32_t> theirs = other->attrs_;
  RemoveWhere([&](std::uint32_t word) { return !Contains(theirs, word); }, false);
}

// Adds a 0 for ids in the range that `other` has and this style lacks. The zeros are explicit
// values, so a base style no longer shows through for those ids.
void TQZTextStyle::AddMissingAsZero(const TQZTextStyle* other, int first, int last) {
  if (other == nullptr) return;
  bool added = false;
  for (std::uint32_t word : other->attrs_) {
    const int id = QZAttrWordId(word);
    if (id < first || id > last || Find(id) >= 0) continue;
    attrs_.push_back(QZAttrWord(id, 0));
    added = true;
  }
  if (added) InvalidateBorderHash();
}

// Within one store, or when a style has none, words and tabs are copied as they are, while name
// and base style id stay. Between two stores the numbers would point to the wrong entries, so
// AssignFromStore does the work and carries name and base style too.
void TQZTextStyle::Assign(const TQZTextStyle* other) {
  if (other == nullptr || other == this) return;
  RecordUndo();
  if (props_ != nullptr && other->props_ != nullptr && props_ != other->props_) {
    AssignFromStore(*other);
    return;
  }
  attrs_ = other->attrs_;
  if (!(styleFlags_ & kSharedTabs)) tabs_ = other->tabs_;
  InvalidateBorderHash();
}

// Numbers of fonts, colours and strings differ between stores: each travels by what it names,
// as the style text carries them (name, base style and next style first, then the words in
// order, then the tabs). An unresolved base-style name (id 182) does not travel.
void TQZTextStyle::AssignFromStore(const TQZTextStyle& other) {
  // Both stores exist here: Assign tests them before it calls.
  TQZRTFProps& from = *other.props_;
  ClearAll();
  if (!other.name_.empty()) SetName(other.name_);

  TQZTextStyle* base = nullptr;
  if (other.baseStyleId_ != 0) {
    base = from.Styles().StyleByID(other.baseStyleId_);
    // A style that names itself as its base counts as having none.
    if (base == &other) base = nullptr;
  }
  if (base != nullptr) {
    const AnsiString& baseName = base->GetName();
    // Style ids belong to their store, so the base is looked up by name in the own collection. If
    // it is not there, the name is kept as a string attribute instead of an id.
    if (TQZRTFStyleElement* element = props_->Styles().FindStyleElement(baseName, {}, kQZAllUsers))
      SetStyleID(element->ID());
    else
      SetStringAttr(attr::UnresolvedBaseStyle, pw::AnsiToWide(baseName));
  }
  WideString next;
  if (other.GetStringAttr(attr::NextStyleName, next)) SetAttr(attr::NextStyleName, AddString(next));

  for (std::uint32_t word : other.attrs_) {
    const int id = QZAttrWordId(word);
    const std::int32_t value = QZAttrWordValue(word);
    // The next style was already carried over above. Id 0 is skipped as in AssignAttrRange.
    if (id == 0 || id == attr::NextStyleName || id == attr::UnresolvedBaseStyle) continue;
    const TQZCodeNameRec* row = QZAttrCodeName(id);
    // The number is turned into the font's name in the source store and back into a number in this
    // one; strings and colours below go the same way. Ids without such a meaning keep their plain
    // value.
    if (id == attr::CharFont)
      SetAttr(id, props_->GetFontNr(from.GetFontName(value)));
    else if (row != nullptr && row->Kind == qzakString)
      SetAttr(id, AddString(from.GetString(value)));
    else if (row != nullptr && row->Kind == qzakColor)
      SetColorAttr(id, from.GetPaletteColor(value));
    else
      SetAttr(id, value);
  }

  if (styleFlags_ & kSharedTabs) return;
  // A tab word holds the kind in bits 0 to 2, the fill in bits 3 to 5, the colour index in bits 6
  // to 13 and the position above them. Only the colour index depends on the store and needs
  // translating.
  for (std::uint32_t tab : other.tabs_) {
    const int kind = static_cast<int>(tab & 7);
    // Kinds beyond tkBarTab are left behind.
    if (kind > tkBarTab) continue;
    const int colourIndex = static_cast<int>((tab >> 6) & 0xFF);
    // Index 0 stays 0 and is not looked up in the palette.
    const int colour = colourIndex == 0 ? 0 : props_->ColorToIndex(from.GetPaletteColor(colourIndex));
    AddTab(QZTabPosition(tab), kind, static_cast<int>((tab >> 3) & 7), colour);
  }
}

// ---------------------------------------------------------------- character style bits

void TQZTextStyle::IncludeCharStyles(std::int32_t bits) {
  OrAttr(attr::CharStyleMask, bits);
  OrAttr(attr::CharStyleON, bits);
}

// A bit in the mask but not in ON means switched off, which differs from a bit missing in the
// mask, where the style leaves the matter open. A missing ON word is not created.
void TQZTextStyle::ExcludeCharStyles(std::int32_t bits) {
  OrAttr(attr::CharStyleMask, bits);
  AndNotAttr(attr::CharStyleON, bits);
}

// Mode 0 makes the bits undecided again, 1 switches them on and 2 switches them off; other modes
// do nothing.
void TQZTextStyle::SetCharStylesMode(int mode, std::int32_t bits) {
  switch (mode) {
    case 0:
      AndNotAttr(attr::CharStyleMask, bits);
      AndNotAttr(attr::CharStyleON, bits);
      break;
    case 1:
      IncludeCharStyles(bits);
      break;
    case 2:
      ExcludeCharStyles(bits);
      break;
    default:
      break;
  }
}

void TQZTextStyle::SetCharStyles(bool on, std::int32_t bits) { SetCharStylesMode(on ? 1 : 2, bits); }

// Adds this style's bits to those collected so far, where bits already in `maskBits` keep their
// state. The nearest style must therefore come first. With mask 1 and ON 0 collected, a style with
// 3 in both words gives ON 2 and mask 3.
bool TQZTextStyle::AccumulateStyleBits(std::int32_t& onBits, std::int32_t& maskBits) const {
  const int onAt = Find(attr::CharStyleON);
  if (onAt < 0) return false;
  std::int32_t on = QZAttrWordValue(attrs_[static_cast<std::size_t>(onAt)]) & ~maskBits;
  // Without a mask word, the bits that are on count as decided; the mask below replaces this when
  // there is one. A style with a mask but no ON word contributes nothing and gives false.
  std::int32_t mask = on;
  const int maskAt = Find(attr::CharStyleMask);
  if (maskAt >= 0) {
    mask = QZAttrWordValue(attrs_[static_cast<std::size_t>(maskAt)]);
    on &= mask;
  }
  onBits |= on;
  maskBits |= mask;
  return true;
}

// ---------------------------------------------------------------- typed accessors

AnsiString TQZTextStyle::GetFontName() {
  std::int32_t font = 0;
  if (props_ == nullptr || !GetAttrInherited(attr::CharFont, font)) return AnsiString();
  return props_->GetFontName(font);
}

void TQZTextStyle::SetFontName(const AnsiString& name) {
  if (name.empty())
    DelAttr(attr::CharFont);
  else if (props_ != nullptr)
    SetAttr(attr::CharFont, props_->GetFontNr(name));
}

// Deleting needs no store and is tested first. Setting a real colour without a store changes
// nothing, as there is no palette to give an index.
void TQZTextStyle::SetColorAttr(int id, std::uint32_t colour) {
  if (colour == kQZNoColor)
    DelAttr(id);
  else if (props_ == nullptr)
    return;
  else if (colour == 0)
    SetAttr(id, props_->BlackIndex());
  else
    SetAttr(id, props_->ColorToIndex(colour));
}

// Reads the own word only, so an inherited colour gives kQZNoColor here.
std::uint32_t TQZTextStyle::GetColorAttr(int id) const {
  const int i = Find(id);
  if (i < 0 || props_ == nullptr) return kQZNoColor;
  return props_->GetPaletteColor(QZAttrWordValue(attrs_[static_cast<std::size_t>(i)]));
}

void TQZTextStyle::SetColorAttrText(int id, const AnsiString& text) {
  // An empty text deletes the attribute. So does a text for which ReadColorText gives back
  // kQZNoColor, through SetColorAttr.
  if (text.empty())
    DelAttr(id);
  else
    SetColorAttr(id, ReadColorText(text, kQZNoColor));
}

int TQZTextStyle::AddString(std::u16string_view text) {
  return props_ != nullptr ? props_->AddString(text) : 0;
}

WideString TQZTextStyle::GetString(int index) const {
  return props_ != nullptr ? props_->GetString(index) : WideString();
}

// Raises for a known id that does not hold a string, since its value would be misread as a string
// number. Ids beyond the known ones pass unchecked.
void TQZTextStyle::CheckStringId(int id) const {
  id &= 0xFF;
  if (id > kQZAttrIdCount - 1) return;
  const TQZCodeNameRec* row = QZAttrCodeName(id);
  if (row == nullptr || row->Kind != qzakString)
    throw EQZTextStyleError(std::to_string(id) + " is is not a string property number!");
}

void TQZTextStyle::SetStringAttr(int id, std::u16string_view text) {
  // Checked before AddString, so that a wrong id raises before the store receives the text.
  CheckStringId(id);
  SetAttr(id, AddString(text));
}

// Own list only. When the id is missing, `text` keeps what it had; a wrong kind of id raises as in
// SetStringAttr.
bool TQZTextStyle::GetStringAttr(int id, WideString& text) const {
  CheckStringId(id);
  const int i = Find(id);
  if (i < 0) return false;
  text = GetString(QZAttrWordValue(attrs_[static_cast<std::size_t>(i)]));
  return true;
}

// ---------------------------------------------------------------- base styles

void TQZTextStyle::SetStyleID(std::int32_t id) {
  baseStyleId_ = id;
  UpdateBorderHash();
}

TQZTextStyle* TQZTextStyle::GetBaseStyle() {
  TQZRTFStyleCollection* styles = Collection();
  if (baseStyleId_ == 0 || styles == nullptr) return nullptr;
  TQZTextStyle* base = styles->StyleByID(baseStyleId_);
  // A style that is its own base would send the inheritance walks round in a circle, so the
  // reference is cleared for good. This repair is why a getter can change the style.
  if (base == this) {
    baseStyleId_ = 0;
    return nullptr;
  }
  return base;
}

TQZRTFStyleElement* TQZTextStyle::GetBaseElement() const {
  TQZRTFStyleCollection* styles = Collection();
  if (baseStyleId_ == 0 || styles == nullptr) return nullptr;
  return styles->FindByID(baseStyleId_);
}

AnsiString TQZTextStyle::GetStyleName() {
  const TQZTextStyle* base = GetBaseStyle();
  return base != nullptr ? base->GetName() : AnsiString();
}

// A style that CheckBaseStyle objects to leaves this one without a base; the previous base is not
// restored.
void TQZTextStyle::SetBaseStyle(const TQZTextStyle* style) {
  TQZRTFStyleCollection* styles = Collection();
  baseStyleId_ = styles != nullptr ? styles->IDOfTextStyle(style) : 0;
  if (styles != nullptr && styles->CheckBaseStyle(this, baseStyleId_) != 0) baseStyleId_ = 0;
}

// The name is looked up for the element the style belongs to: td in a table cell, p for other
// owners, and no element without an owner. An empty or unknown name clears the base style.
void TQZTextStyle::SetElementStyle(std::string_view name) {
  TQZRTFStyleCollection* styles = Collection();
  std::int32_t id = 0;
  if (!name.empty() && styles != nullptr) {
    const std::string_view element = owner_ == nullptr ? "" : (InTableCell() ? "td" : "p");
    if (const TQZRTFStyleElement* found = styles->FindStyleElement(name, element, kQZAllUsers))
      id = found->ID();
  }
  baseStyleId_ = id;
  if (styles != nullptr && styles->CheckBaseStyle(this, id) != 0) baseStyleId_ = 0;
}

// An id of 0 or below, or a missing store, passes a null element on and so clears the base style.
void TQZTextStyle::SetStyleByID(std::int32_t id, bool removeParIds, bool removeCharIds) {
  TQZRTFStyleCollection* styles = Collection();
  SetStyleElement(id > 0 && styles != nullptr ? styles->FindByID(id) : nullptr, removeParIds,
                  removeCharIds);
}

void TQZTextStyle::SetStyleByName(std::string_view name, bool removeParIds, bool removeCharIds) {
  TQZRTFStyleCollection* styles = Collection();
  SetStyleElement(!name.empty() && styles != nullptr ? styles->FindByName(name) : nullptr,
                  removeParIds, removeCharIds);
}

// Besides setting the base, it can drop own attributes that the element also sets, so that the
// element's values show instead of being hidden. The two flags choose which ids may go; a null
// element only clears the base.
void TQZTextStyle::SetStyleElement(TQZRTFStyleElement* element, bool removeParIds,
                                   bool removeCharIds) {
  if (element == nullptr) {
    baseStyleId_ = 0;
    return;
  }
  baseStyleId_ = element->ID();
  const TQZTextStyle& style = element->TextStyle();
  if (attrs_.empty() || style.attrs_.empty() || !(removeParIds || removeCharIds)) return;
  // Works on a copy of the element's words, which stays intact even if the element's text style is
  // this very object.
  const std::vector<std::uint32_t> theirs = style.attrs_;
  RemoveWhere(
      [&](std::uint32_t word) {
        const int id = QZAttrWordId(word);
        // Id 16 counts with the paragraph ids here.
        if (!(id < kQZCharAttrCount ? removeCharIds : removeParIds)) return false;
        return std::any_of(theirs.begin(), theirs.end(),
                           [&](std::uint32_t t) { return QZAttrWordId(t) == id; });
      },
      false);
}

// ---------------------------------------------------------------- border hash

void TQZTextStyle::UpdateBorderHash() {
  std::uint8_t block[16] = {};
  const int ids[4] = {attr::BorderFlags, attr::IndentLeft, attr::IndentRight, attr::IndentFirst};
  for (int k = 0; k < 4; ++k) {
    const int i = Find(ids[k]);
    if (i >= 0) pw::StoreLE<std::uint32_t>(block + 4 * k, attrs_[static_cast<std::size_t>(i)]);
  }
  // Only the outer sides, the diagonals and the bar count; inner lines alone give 0.
  borderHash_ = (GetAttrDef(attr::BorderFlags, 0) & 0x7F) != 0 ? Hash16(block, sizeof block) : 0;
  internalFlags_ &= static_cast<std::uint16_t>(~kHashStale);
}

// Calculates the hash anew on each call, whether or not it is marked stale.
std::int32_t TQZTextStyle::GetBorderHash() {
  UpdateBorderHash();
  return borderHash_;
}

// ---------------------------------------------------------------- tabs

bool TQZTextStyle::PutTab(int position, std::uint32_t word) {
  const int i = FindTab(position);
  if (i >= 0) {
    tabs_[static_cast<std::size_t>(i)] = word;
    return false;
  }
  CheckDocumentLimit(TabCount() + 1LL, kQZMaxTabs, "tabs in one style");
  tabs_.push_back(word);
  return true;
}

bool TQZTextStyle::AddTab(int position, int kind, int fill, int colour) {
  return PutTab(position, QZTabWord(position, kind, fill, colour));
}

bool TQZTextStyle::SetTabWord(int position, std::uint32_t flagBits) {
  // Position bits in `flagBits` are masked off; the position comes from the argument alone, with
  // the bias added, and sits above the 14 flag bits.
  return PutTab(position, (flagBits & kTabFlagMask) |
                              (static_cast<std::uint32_t>(position + kQZTabBias) << 14));
}

// The list need not be sorted, so the whole of it is searched.
int TQZTextStyle::FindTab(int position) const {
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    if (QZTabPosition(tabs_[i]) == position) return static_cast<int>(i);
  return -1;
}

// An index outside the list sets the four outputs to 0, which a tab at position 0 can also give;
// callers should go by TabCount.
void TQZTextStyle::GetTab(int index, int& position, int& colour, int& fill, int& kind) const {
  if (index < 0 || index >= TabCount()) {
    position = colour = fill = kind = 0;
    return;
  }
  const std::uint32_t tab = tabs_[static_cast<std::size_t>(index)];
  position = QZTabPosition(tab);
  colour = static_cast<int>((tab >> 6) & 0xFF);
  fill = static_cast<int>((tab >> 3) & 7);
  kind = static_cast<int>(tab & 7);
}

bool TQZTextStyle::DelTab(int position) {
  const int i = FindTab(position);
  if (i < 0) return false;
  tabs_.erase(tabs_.begin() + i);
  return true;
}

// Only the position changes; kind, fill and colour of the tab stay.
void TQZTextStyle::MoveTab(int from, int to) {
  int i = FindTab(from);
  if (i < 0 || from == to) return;
  // One tab per position: a tab already at the target gives way.
  const int j = FindTab(to);
  if (j >= 0) {
    tabs_.erase(tabs_.begin() + j);
    // Erasing an earlier entry moves the later ones down: with the tab at index 2 and the target
    // at 0, the tab is now at 1.
    if (j < i) --i;
  }
  std::uint32_t& tab = tabs_[static_cast<std::size_t>(i)];
  tab = (tab & kTabFlagMask) | (static_cast<std::uint32_t>(to + kQZTabBias) << 14);
}

// Colour indexes are copied without translation, so the two styles should share a store. A null
// `other` clears the list.
void TQZTextStyle::AssignTabs(const TQZTextStyle* other) {
  if (other == nullptr)
    tabs_.clear();
  else if (other != this)
    tabs_ = other->tabs_;
}

// The order counts: the same tabs in another sequence are not equal until both lists have gone
// through SortTabs. A null `other` equals an empty list.
bool TQZTextStyle::TabsEqual(const TQZTextStyle* other) const {
  if (other == nullptr) return tabs_.empty();
  return tabs_ == other->tabs_;
}

// Compares the stored position with its bias, ignoring the 14 flag bits. Tabs at the same position
// would keep their order.
int TQZTextStyle::SortTabs() {
  std::stable_sort(tabs_.begin(), tabs_.end(),
                   [](std::uint32_t a, std::uint32_t b) { return (a >> 14) < (b >> 14); });
  return TabCount();
}

}  // namespace qz
