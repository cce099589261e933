// Numbering styles: the properties of a numbering entry over its text style, the numbering
// collection's numbers ("NumSty_<n>", "OutSty1_<n>"), its find-or-add operations, the look-up
// of the entry that numbers a paragraph, the outline level table and the default entries.
// Numbers given explicitly move the style counter up, so numbers from the counter stay unique.
#include <algorithm>
#include <cstdlib>

#include "platform/core/str_convert.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_limits.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

// NumberMode by TQZNumberStyle ordinal; qz_none stores nothing.
constexpr int kNumberModes[] = {0, 24, 19, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 23};
// Ties the table's length to the enumeration, so that NumberModeOfStyle, which indexes by ordinal
// up to qz_01, cannot read past the end.
static_assert(std::size(kNumberModes) == qz_01 + 1);

// The largest value in kNumberModes; it must be raised along with the table, or StyleOfNumberMode
// turns the new mode away.
constexpr int kLargestNumberMode = 24;
// Bits of the NumberFLAGS attribute. They share one word, so a change to one must leave the other
// in place.
constexpr std::int32_t kUsePrevBit = 2;
constexpr std::int32_t kRestartBit = 0x800;

// The character codes 1 to 9, not the digits: u'1' is 0x31 and counts as ordinary text.
bool IsPlaceholder(char16_t ch) { return ch >= 1 && ch <= 9; }

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

int NumberModeOfStyle(TQZNumberStyle style) {
  // 0 doubles as "no mode" for qz_none and for values outside the enumeration; SetStyle deletes
  // the attribute on it.
  if (style < qz_none || style > qz_01) return 0;
  return kNumberModes[style];
}

TQZNumberStyle StyleOfNumberMode(int mode) {
  // The reverse search starts at qz_bullet, so mode 0 can't match an entry. Values missing from
  // the table, such as 9 or 20, give qz_none.
  if (mode < 1 || mode > kLargestNumberMode) return qz_none;
  for (int k = qz_bullet; k <= qz_01; ++k)
    if (kNumberModes[k] == mode) return static_cast<TQZNumberStyle>(k);
  return qz_none;
}

// ---------------------------------------------------------------- TQZRTFNumberingStyle

TQZRTFNumberingStyle::TQZRTFNumberingStyle(TQZRTFStyleCollection& collection)
    : TQZRTFStyleElement(collection) {
  // FindEqual compares group and level only for elements that carry this mark.
  IsNumbering = true;
}

void TQZRTFNumberingStyle::SetOwnAttr(int id, std::int32_t value) { TextStyle().SetAttrOrDel(id, value); }

TQZNumberStyle TQZRTFNumberingStyle::Style() const {
  // A missing attribute reads as 0 and so as qz_none, which matches SetStyle removing it for that
  // style.
  return StyleOfNumberMode(TextStyle().GetAttrDef(attr::NumberMode, 0));
}

void TQZRTFNumberingStyle::SetStyle(TQZNumberStyle style) {
  const int mode = NumberModeOfStyle(style);
  if (mode == 0)
    TextStyle().DelAttr(attr::NumberMode);
  else
    TextStyle().SetAttr(attr::NumberMode, mode);
}

WideString TQZRTFNumberingStyle::NumberingText(bool after) const {
  const TQZTextStyle& style = TextStyle();
  // NumberTEXT holds the whole pattern and goes before the separate texts. With the codes 1 and 2
  // as placeholders in "(1.2)", the text before is "(" and the text after is ")"; the dot between
  // the placeholders belongs to neither.
  if (style.HasAttr(attr::NumberTEXT)) {
    const WideString text = style.GetString(style.GetAttrDef(attr::NumberTEXT, 0));
    const auto first = std::find_if(text.begin(), text.end(), IsPlaceholder);
    // A pattern without a placeholder counts wholly as text after the number, so the two halves
    // together never repeat it.
    if (first == text.end()) return after ? text : WideString();
    if (!after) return WideString(text.begin(), first);
    const auto last = std::find_if(text.rbegin(), text.rend(), IsPlaceholder);
    // base() of the reverse iterator points one past the last placeholder, so the placeholder
    // itself is left out.
    return WideString(last.base(), text.end());
  }
  WideString text;
  style.GetStringAttr(after ? attr::NumberTEXTA : attr::NumberTEXTB, text);
  return text;
}

WideString TQZRTFNumberingStyle::TextB() const { return NumberingText(false); }
WideString TQZRTFNumberingStyle::TextA() const { return NumberingText(true); }

void TQZRTFNumberingStyle::SetTextB(std::u16string_view text) {
  // An empty text removes the attribute instead of storing an empty string. What is set here is
  // read back by TextB as long as the style has no NumberTEXT, which NumberingText prefers.
  if (text.empty())
    TextStyle().DelAttr(attr::NumberTEXTB);
  else
    TextStyle().SetStringAttr(attr::NumberTEXTB, text);
}

void TQZRTFNumberingStyle::SetTextA(std::u16string_view text) {
  if (text.empty())
    TextStyle().DelAttr(attr::NumberTEXTA);
  else
    TextStyle().SetStringAttr(attr::NumberTEXTA, text);
}

AnsiString TQZRTFNumberingStyle::Font() const { return TextStyle().GetFontName(); }
void TQZRTFNumberingStyle::SetFont(const AnsiString& name) { TextStyle().SetFontName(name); }

std::int32_t TQZRTFNumberingStyle::Size() const {
  // The attribute is in hundredths of a point and the division drops the fraction: 1050 reads as
  // 10. SetSize writes whole points only, 10 as 1000.
  return TextStyle().GetAttrDef(attr::CharFontSize, 0) / 100;
}
void TQZRTFNumberingStyle::SetSize(std::int32_t points) { SetOwnAttr(attr::CharFontSize, points * 100); }

std::int32_t TQZRTFNumberingStyle::Indent() const {
  return TextStyle().GetAttrDef(attr::NumberINDENT, 0);
}
void TQZRTFNumberingStyle::SetIndent(std::int32_t twips) { SetOwnAttr(attr::NumberINDENT, twips); }

std::int32_t TQZRTFNumberingStyle::IndentFirst() const {
  return TextStyle().GetAttrDef(attr::IndentFirst, 0);
}
void TQZRTFNumberingStyle::SetIndentFirst(std::int32_t twips) { SetOwnAttr(attr::IndentFirst, twips); }

std::int32_t TQZRTFNumberingStyle::IndentLeft() const {
  return TextStyle().GetAttrDef(attr::IndentLeft, 0);
}
void TQZRTFNumberingStyle::SetIndentLeft(std::int32_t twips) { SetOwnAttr(attr::IndentLeft, twips); }

bool TQZRTFNumberingStyle::UsePrev() const {
  return (TextStyle().GetAttrDef(attr::NumberFLAGS, 0) & kUsePrevBit) != 0;
}

void TQZRTFNumberingStyle::SetUsePrev(bool usePrev) {
  const std::int32_t flags = TextStyle().GetAttrDef(attr::NumberFLAGS, 0);
  // Only this bit changes. Clearing it in 0x802 leaves 0x800, so the restart flag survives.
  SetOwnAttr(attr::NumberFLAGS, usePrev ? (flags | kUsePrevBit) : (flags & ~kUsePrevBit));
}

WideString TQZRTFNumberingStyle::GetNumberString(std::int32_t number) const {
  // Formats a single number; text between the placeholders of a NumberTEXT pattern does not appear
  // in the result.
  return TextB() + NumberText(number, TextStyle().GetAttrDef(attr::NumberMode, 0)) + TextA();
}

// ---------------------------------------------------------------- TQZRTFNumberStyleCollection

TQZRTFNumberStyleCollection::TQZRTFNumberStyleCollection(TQZRTFProps* props)
    : TQZRTFStyleCollection(props) {
  maxEntries_ = kQZMaxNumberStyles;
  entriesWord_ = "numbering styles";
}

std::unique_ptr<TQZRTFStyleElement> TQZRTFNumberStyleCollection::NewElement() {
  // The static_casts throughout this collection rely on its elements being of this type.
  return std::make_unique<TQZRTFNumberingStyle>(*this);
}

void TQZRTFNumberStyleCollection::Forget(const TQZRTFStyleElement* element) {
  TQZRTFStyleCollection::Forget(element);
  // levels_ holds plain pointers, so a forgotten element must leave it too, or GetLevelStyle would
  // go on returning it.
  for (TQZRTFNumberingStyle*& level : levels_)
    if (level == element) level = nullptr;
}

TQZRTFNumberingStyle* TQZRTFNumberStyleCollection::GetNumberItem(int index) const {
  return static_cast<TQZRTFNumberingStyle*>(GetItemOrNil(index));
}

TQZRTFNumberingStyle* TQZRTFNumberStyleCollection::AddNumbered(std::int32_t number) {
  auto* element = static_cast<TQZRTFNumberingStyle*>(Add());
  // 0 or a negative number asks for the next one from the counter.
  SetExplicitId(*element, number > 0 ? number : NextCounter());
  element->UsedBy = kQZAllUsers;
  return element;
}

TQZRTFStyleElement* TQZRTFNumberStyleCollection::AddStyle(const AnsiString& name,
                                                          std::uint32_t usedBy) {
  ForgetMisses();
  TQZRTFNumberingStyle* element = nullptr;
  if (name.empty()) {
    // An empty name asks for a new entry under a counter number, in addition to those already
    // there.
    element = AddNumbered(0);
  } else {
    std::int32_t number = 0, group = 0;
    if (StartsWith(name, "NumSty_")) {
      // "NumSty_12" gives 12. A tail that is not a number gives -1, which FindOrAddByNumber
      // answers with a new entry under a counter number.
      number = pw::StrToIntDef(std::string_view(name).substr(7, 20), -1);
    } else if (StartsWith(name, "OutSty1_")) {
      number = pw::StrToIntDef(std::string_view(name).substr(8, 20), -1);
      group = 1;
    } else {
      // Thrown before an entry is added, so a wrong name leaves the collection's entries as they
      // were.
      throw EQZNumberStyleError("Numberstyle name does not start with NumSty_");
    }
    element = FindOrAddByNumber(number);
    // Written to a found entry as well as to a new one, so the prefix of the name decides the
    // group: 1 for "OutSty1_", 0 for "NumSty_".
    element->Group = group;
  }
  // Replaces the kQZAllUsers that AddNumbered gave a new entry, and whatever a found entry had.
  element->UsedBy = usedBy;
  SelectElement(element);
  return element;
}

TQZRTFStyleElement* TQZRTFNumberStyleCollection::FindEqual(const TQZRTFStyleElement* element) const {
  // Null and elements that are not numbering entries are left to the base class.
  if (element == nullptr || !element->IsNumbering) return TQZRTFStyleCollection::FindEqual(element);
  for (int i = 0; i < Count(); ++i) {
    const TQZRTFStyleElement* item = GetItem(i);
    // The element itself is passed over, so for a member of the collection the result is another
    // entry equal to it. Group and level count because entries with the same attributes may stand
    // at different outline levels.
    if (item != element && item->Group == element->Group &&
        item->LevelInGroup == element->LevelInGroup && SameTextAscii(item->Name(), element->Name()) &&
        item->TextStyle().Equals(&element->TextStyle()))
      return GetItem(i);
  }
  return nullptr;
}

TQZRTFNumberingStyle* TQZRTFNumberStyleCollection::FindOrAddByNumber(std::int32_t number) {
  TQZRTFNumberingStyle* found =
      number > 0 ? static_cast<TQZRTFNumberingStyle*>(FindByID(number)) : nullptr;
  if (found == nullptr) found = AddNumbered(number);
  SelectElement(found);
  return found;
}

std::int32_t TQZRTFNumberStyleCollection::FindOrAddNumberStyle(
    TQZNumberStyle style, std::u16string_view textB, std::u16string_view textA,
    const AnsiString& font, std::int32_t group, std::int32_t level, bool usePrev,
    std::int32_t indent, std::int32_t size) {
  // The first entry that fits wins. An indent or size of 0 or less places no condition: size 0
  // accepts entries of 10 and 12 points, size 12 only the latter. The texts are compared as TextA
  // and TextB give them, so entries with a NumberTEXT pattern can match too.
  for (int i = 0; i < Count(); ++i) {
    const TQZRTFNumberingStyle& item = *GetNumberItem(i);
    if (item.Style() == style && item.UsePrev() == usePrev && item.Group == group &&
        item.LevelInGroup == level && (indent <= 0 || item.Indent() == indent) &&
        (size <= 0 || item.Size() == size) && item.TextA() == textA && item.TextB() == textB &&
        SameTextAscii(item.Font(), font))
      return item.Number();
  }
  // The empty name makes AddStyle create an entry under a counter number, which is then filled
  // with what was searched for.
  auto& added = static_cast<TQZRTFNumberingStyle&>(*AddStyle(AnsiString(), kQZAllUsers));
  added.SetStyle(style);
  added.SetTextB(textB);
  added.SetTextA(textA);
  added.SetFont(font);
  added.Group = group;
  added.LevelInGroup = level;
  added.SetUsePrev(usePrev);
  // An indent or size that placed no condition is not stored either, so the new entry lacks the
  // attribute.
  if (indent > 0) added.SetIndent(indent);
  if (size > 0) added.SetSize(size);
  return added.Number();
}

TQZRTFNumberingStyle* TQZRTFNumberStyleCollection::FindOrAddOutlineStyle(std::int32_t group,
                                                                         std::int32_t level) {
  // Levels out of range end up at the last one, so 0 and kLevels + 1 both mean kLevels. This
  // happens before the search, so such calls share one entry.
  if (level < 1 || level > kLevels) level = kLevels;
  if (group <= 0) return nullptr;
  for (int i = 0; i < Count(); ++i) {
    TQZRTFNumberingStyle* item = GetNumberItem(i);
    if (item->Group == group && item->LevelInGroup == level) return item;
  }
  // AddStyle leaves the group at 0, so group and level are set afterwards; without them the next
  // call would not find this entry and would add another.
  auto* added = static_cast<TQZRTFNumberingStyle*>(AddStyle(AnsiString(), kQZAllUsers));
  added->Group = group;
  added->LevelInGroup = level;
  // The level is also stored as an attribute of the text style, next to LevelInGroup, which the
  // searches here use.
  added->TextStyle().SetAttr(attr::NumberLevel, level);
  return added;
}

TQZRTFNumberingStyle* TQZRTFNumberStyleCollection::FindNumberStyle(std::int32_t number,
                                                                   std::int32_t level) const {
  std::int32_t group = 0;
  // The first pass finds the group to search. A negative number stands for outline group 1 if it
  // has an entry; otherwise the group is that of the entry with this number. At level 0 the pass
  // is skipped and the number alone decides.
  if (level > 0) {
    for (int i = 0; i < Count(); ++i) {
      const TQZRTFStyleElement* item = GetItem(i);
      if (item->Group == 1 && number < 0) {
        group = 1;
        break;
      }
      if (item->ID() == number) group = item->Group;
    }
  }
  for (int i = 0; i < Count(); ++i) {
    const TQZRTFStyleElement* item = GetItem(i);
    // With a group, the entry must also have the wanted level: if entry 20 is level 1 of group 1,
    // asking for 20 at level 3 returns the level 3 entry of group 1, or null if there is none.
    // Without a group the level is ignored.
    const bool member = (group != 0 && item->Group == group) || item->ID() == number;
    if (member && (group == 0 || item->LevelInGroup == level)) return GetNumberItem(i);
  }
  return nullptr;
}

TQZRTFNumberingStyle* TQZRTFNumberStyleCollection::GetParNumberStyle(TQZTextStyle* style,
                                                                     std::int32_t& level,
                                                                     bool& restart) const {
  // Both results are set before the first return, so a caller gets defined values for a null style
  // as well.
  restart = false;
  level = 0;
  if (style == nullptr) return nullptr;
  std::int32_t number = 0;
  std::int32_t baseNumber = 0;
  TQZTextStyle* base = style->GetBaseStyle();
  // A number in the base style goes before the style's own.
  if (base != nullptr && base->GetAttr(attr::NumberStyle, baseNumber)) {
    number = baseNumber;
    // The style's own level still wins over the base's, so a paragraph can move to another level
    // while its base style chooses the numbering.
    if (!style->GetAttr(attr::NumberLevel, level)) level = base->GetAttrDef(attr::NumberLevel, 0);
  } else if (style->GetAttr(attr::NumberStyle, number)) {
    level = style->GetAttrInheritedDef(attr::NumberLevel, 0);
  }
  restart = style->HasBits(attr::NumberFLAGS, kRestartBit) == 1;
  // The restart flag is reported even when the result is null.
  return number > 0 ? FindNumberStyle(number, level) : nullptr;
}

int TQZRTFNumberStyleCollection::SelectGroup(std::int32_t group) {
  // Cleared first, so levels the new group lacks do not keep entries of the group selected before.
  std::fill(std::begin(levels_), std::end(levels_), nullptr);
  int filled = 0;
  for (int i = 0; i < Count(); ++i) {
    TQZRTFNumberingStyle* item = GetNumberItem(i);
    if (item->Group != group || item->LevelInGroup < 1 || item->LevelInGroup > kLevels) continue;
    TQZRTFNumberingStyle*& slot = levels_[item->LevelInGroup - 1];
    // When two entries share a level, the first one holds the slot and only it is counted, so the
    // result is the number of distinct levels.
    if (slot == nullptr) {
      slot = item;
      ++filled;
    }
    // Done for entries that got no slot as well, so no cached text of this group's levels outlives
    // the selection.
    item->CachedText.clear();
  }
  return filled;
}

TQZRTFNumberingStyle* TQZRTFNumberStyleCollection::GetLevelStyle(int level) const {
  // Levels count from 1 and the slots from 0. A valid level is null until SelectGroup has put an
  // entry there.
  if (level < 1 || level > kLevels) return nullptr;
  return levels_[level - 1];
}

void TQZRTFNumberStyleCollection::DeleteUnlocked() {
  if (KeepStyles()) return;
  // Runs backwards, so that a deletion does not shift the entries still to be visited.
  for (int i = Count() - 1; i >= 0; --i)
    if (!(GetItem(i)->Locked & qzClearDoesNotDelete)) Delete(i);
}

void TQZRTFNumberStyleCollection::InitDefaultNumbering(bool onlyWhenEmpty) {
  DeleteUnlocked();
  // Checked after the deletion, so entries that are locked or kept by KeepStyles are what counts
  // as not empty.
  if (onlyWhenEmpty && Count() > 0) return;
  const TQZEngineGlobals& globals = QZGlobals();
  const std::int32_t indent = globals.DefaultNumberIndent;
  // The plain entries keep the sign of the default indent; the extra bullets and the outline
  // levels use its size only.
  const std::int32_t absIndent = std::abs(indent);

  for (int k = qz_bullet; k <= qz_01; ++k) {
    // Level 0 makes this a search by number alone, so an entry that already has number k is left
    // as it is, whatever its style.
    if (FindNumberStyle(k, 0) != nullptr) continue;
    TQZRTFNumberingStyle* entry = AddNumbered(0);
    // The counter's number gives way to k, so each of these entries has its style's ordinal as its
    // number.
    SetExplicitId(*entry, k);
    const auto style = static_cast<TQZNumberStyle>(k);
    entry->SetStyle(style);
    entry->SetIndent(indent);
    switch (style) {
      case qz_bullet:
        // A bullet is kept as the text before the number, with its font set beside it, since the
        // character's look depends on that font.
        entry->SetTextB(std::u16string(1, globals.DefaultBulletChar));
        entry->SetTextA(u"");
        entry->SetFont(globals.DefaultBulletFont);
        break;
      case qz_1:
      case qz_lg_i:
      case qz_i:
        entry->SetTextA(u".");
        entry->SetTextB(u"");
        break;
      case qz_lg_a:
      case qz_a:
        entry->SetTextA(u")");
        entry->SetTextB(u"");
        break;
      // The remaining styles get no text before or after, only the mode and the indent set above.
      default:
        break;
    }
  }

  const struct {
    char16_t Bullet;
    const char* Font;
  } bullets[] = {
      {u'p', "Wingdings"}, {u'n', "Wingdings"}, {u'v', "Wingdings"},
      {0x9F, "Wingdings"}, {0xB7, "Symbol"},    {0xA7, "Wingdings"},
  };
  // These go in under counter numbers without a search first, so they do not compete with the
  // plain bullet entry, whose number is the ordinal of qz_bullet.
  for (const auto& bullet : bullets) {
    TQZRTFNumberingStyle* entry = AddNumbered(0);
    entry->SetStyle(qz_bullet);
    entry->SetIndent(absIndent);
    entry->SetTextA(u"");
    entry->SetTextB(std::u16string(1, bullet.Bullet));
    entry->SetFont(bullet.Font);
  }

  // One existing level in group 1 is enough to leave the outline alone; missing levels are not
  // filled in. The call also makes group 1 the selected one.
  if (SelectGroup(1) != 0) return;
  const struct {
    TQZNumberStyle Style;
    const char16_t* Before;
    const char16_t* After;
  } outline[kLevels] = {
      {qz_lg_i, u"", u"."}, {qz_lg_a, u"", u"."}, {qz_1, u"", u"."},
      {qz_a, u"", u")"},    {qz_i, u"(", u")"},   {qz_a, u"(", u")"},
      {qz_1, u"(", u")"},   {qz_1, u"(", u")"},   {qz_1, u"(", u")"},
  };
  // Levels count from 1, the table from 0: level 4 takes outline[3], qz_a with ")" after it, and
  // level 5 takes qz_i between parentheses. No usable level exists at this point, so each call
  // adds an entry. GetLevelStyle returns them after the next SelectGroup(1).
  for (int level = 1; level <= kLevels; ++level) {
    TQZRTFNumberingStyle* entry = FindOrAddOutlineStyle(1, level);
    entry->SetStyle(outline[level - 1].Style);
    entry->SetIndent(absIndent);
    entry->SetTextB(outline[level - 1].Before);
    entry->SetTextA(outline[level - 1].After);
  }
}

}  // namespace qz
