// Lists and the style sheet of the RTF reader. The style sheet's entries become the document's
// paragraph styles by name, and "\s" gives a paragraph the style of its number. The list table gives each list's levels (numbering kind, start,
// alignment, indents, the level text with its placeholders), the list-override table numbers
// the lists as paragraphs name them with "\ls", and "\ilvl" chooses the level. A list becomes
// numbering styles of the document the first time a paragraph uses it: one style for a list of
// one level, an outline group of styles for a list of several.
#include <algorithm>
#include <utility>

#include "platform/core/code_page.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/document_services.h"
#include "richtext/formats/rtf_reader.h"
#include "richtext/formats/rtf_words.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"

namespace qz::fmt {

using namespace rtf;
namespace attr = qz::attr;

namespace {

// Lists and overrides beyond these are no document's.
constexpr std::size_t kRtfMaxLists = 10000;
constexpr std::size_t kRtfMaxOverrides = 10000;
constexpr std::size_t kRtfMaxStyles = 10000;
// Load-restriction bit with the same effect as DontOverwriteStyles: ResolveStyle leaves a document
// style that already has the entry's name as it is, and FixParAttributes compares paragraphs with
// the entry read from the file.
constexpr std::uint32_t kRtfStylesAsRead = 1u << 13;
// Attribute under which StyleSheetWord gathers the bits 32, 64 and 512. Its id lies within 1 to
// 255, the range ResolveStyle copies, so the bits reach the document's style.
constexpr int kRtfStyleFlagsAttr = 180;
constexpr std::int32_t kRtfMaxIndent = 31680;  // 22 inches

}  // namespace

// The new group's state depends on the group around it: a list counts only in the list table, a
// level only in a list, a level text only in a level. What is out of place or over a limit keeps
// rdsSkip.
void TQZRTFReader::ListDestinationStart(std::int32_t id) {
  std::uint8_t state = rdsSkip;
  const std::uint8_t current = group_->DestState;
  if (!NoNumStyles) {
    switch (id) {
      case dListTable:
        state = rdsListTable;
        break;
      case dList:
        if (current == rdsListTable && lists_.size() < kRtfMaxLists) {
          lists_.push_back(std::make_unique<TQZRTFReadList>());
          state = rdsList;
        }
        break;
      case dListLevel:
        if (current == rdsList && !lists_.empty() && lists_.back()->Levels < TQZRTFReadList::kMaxLevels) {
          TQZRTFReadList& list = *lists_.back();
          // The increment leaves Levels as the one-based number of the level being read: the first
          // level fills slot 0 and makes Levels 1. ListDestinationEnd compares the placeholders
          // with Levels - 1.
          auto& style = list.LevelStyles[static_cast<std::size_t>(list.Levels++)];
          style = std::make_unique<qz::TQZTextStyle>(Props());
          styleEntry_ = style.get();
          state = rdsListLevel;
        }
        break;
      case dLevelText:
        if (current == rdsListLevel && styleEntry_ != nullptr) {
          levelText_.clear();
          state = rdsLevelText;
        }
        break;
      case dListOverrideTable:
        state = rdsListOverrideTable;
        break;
      case dListOverride:
        if (current == rdsListOverrideTable && overrides_.size() < kRtfMaxOverrides) {
          // An entry is added even though its list is still unknown, because "\ls" finds overrides
          // by position. One whose list never turns up keeps the null list, so those after it do
          // not shift.
          overrides_.push_back({nullptr, 0});
          state = rdsListOverrideTable;
        }
        break;
      default:
        break;
    }
  } else if (id == dListText || id == dNumberText) {
    // Without numbering styles, the number as the file wrote it stays in the text.
    state = rdsText;
  }
  group_->DestState = state;
}

void TQZRTFReader::ListDestinationEnd(std::uint8_t state) {
  if (state == rdsListLevel) {
    styleEntry_ = nullptr;
  } else if (state == rdsLevelText && styleEntry_ != nullptr) {
    std::u16string text;
    text.swap(levelText_);
    // The first character counts those after it. A small count leaves the closing semicolon
    // outside by itself: 2, 0, ".", ";" gives the two characters 0 and ".". A first character
    // above 31 can reach past the end, so there the semicolon is taken off by hand.
    if (!text.empty() && text.front() > 31 && text.back() == u';') text.pop_back();
    if (text.empty()) return;
    const std::size_t length = std::min<std::size_t>(text.front(), text.size() - 1);
    const std::u16string_view levelText = std::u16string_view(text).substr(1, length);
    // A text whose only placeholder is the level's own number is the text before and after
    // that number; any other pattern is kept whole.
    const int level = lists_.empty() ? 0 : lists_.back()->Levels;
    const auto isPlaceholder = [](char16_t ch) { return ch < 10; };
    // Without a placeholder first equals the length, so single is false and a plain bullet is kept
    // whole.
    const std::size_t first = static_cast<std::size_t>(
        std::find_if(levelText.begin(), levelText.end(), isPlaceholder) - levelText.begin());
    // In level 1 the text "(", 0, ")" has first 1 and level - 1 is 0, so it splits into "(" and
    // ")". In level 2 the text 0, ".", 1 starts with another level's number and goes whole into
    // NumberTEXT.
    const bool single = first < levelText.size() && levelText[first] == level - 1 &&
                        std::none_of(levelText.begin() + static_cast<std::ptrdiff_t>(first) + 1, levelText.end(),
                                     isPlaceholder);
    if (!single) {
      styleEntry_->SetAttr(attr::NumberTEXT, styleEntry_->AddString(levelText));
      return;
    }
    if (first > 0) styleEntry_->SetAttr(attr::NumberTEXTB, styleEntry_->AddString(levelText.substr(0, first)));
    if (first + 1 < levelText.size())
      styleEntry_->SetAttr(attr::NumberTEXTA, styleEntry_->AddString(levelText.substr(first + 1)));
  }
}

// Gives the document's style id for a one-based level. The first call makes the styles of all
// levels together and later calls read the stored ids; 0 means that the level is out of range or a
// style could not be made.
std::int32_t TQZRTFReader::GetNumberStyle(TQZRTFReadList& list, int level) {
  if (list.Levels == 0 || level < 1 || level > list.Levels) return 0;
  if (list.NumberStyles[0] == 0) {
    qz::TQZRTFNumberStyleCollection& styles = Props()->NumberStyles();
    // A list of several levels takes a fresh group number, which ties its levels together; 0
    // stands for a list of one level.
    const std::int32_t group = list.Levels >= 2 ? Props()->NextNumber() : 0;
    for (int i = 1; i <= list.Levels; ++i) {
      qz::TQZRTFStyleElement* element =
          group != 0 ? static_cast<qz::TQZRTFStyleElement*>(styles.FindOrAddOutlineStyle(group, i)) : styles.AddStyle("", 0);
      if (element == nullptr) return 0;
      element->TextStyle().MergeAttrs(list.LevelStyles[static_cast<std::size_t>(i - 1)].get(), true);
      if (group != 0) {
        element->Group = group;
        element->LevelInGroup = i;
        element->TextStyle().SetAttr(attr::NumberLevel, i);
      }
      list.NumberStyles[static_cast<std::size_t>(i - 1)] = element->ID();
    }
  }
  return list.NumberStyles[static_cast<std::size_t>(level - 1)];
}

// Takes three kinds of words in turn: the list id, which the state assigns to a list or an
// override; the words of a level being read; and the paragraph's "\ls" and "\ilvl". The first two
// parts return, so their words do not reach the paragraph.
void TQZRTFReader::ListAction(std::int32_t id, std::int32_t value) {
  const std::uint8_t state = group_->DestState;
  if (id == lListId) {
    if (state == rdsList && !lists_.empty()) {
      lists_.back()->Id = value;
    } else if (state == rdsListOverrideTable && !overrides_.empty()) {
      // The list is looked up at once, so the list table has to come before the overrides. The
      // lists are held by pointer, which keeps list.get() valid while lists_ grows.
      for (const auto& list : lists_)
        if (list->Id == value) {
          // The first override of a list gets instance 1, the second 2 and so on; "\ls" later uses
          // the instance as the paragraph's level when none is set.
          overrides_.back() = {list.get(), ++list->Uses};
          break;
        }
    }
    return;
  }
  if (styleEntry_ != nullptr && state == rdsListLevel) {
    const auto flag = [&](int bit) {
      if (value >= 1) styleEntry_->OrAttr(attr::NumberFLAGS, bit);
    };
    switch (id) {
      // Lists start at 1 without being told: a level keeps only another start.
      case lStartAt:
        if (value == 1)
          styleEntry_->DelAttr(attr::Number_STARTAT);
        else
          styleEntry_->SetAttr(attr::Number_STARTAT, value);
        break;
      // The file's kind is stored one higher: -1 becomes 0, 0 becomes 1 and 23 becomes 24. The
      // clamp keeps the result within 0 to 255.
      case lNumberMode: styleEntry_->SetAttr(attr::NumberMode, std::clamp(value, -1, 254) + 1); break;
      case lAlign: styleEntry_->SetAttr(attr::Number_ALIGN, value); break;
      case lIndent: styleEntry_->SetAttr(attr::NumberINDENT, value); break;
      case lSpace: styleEntry_->SetAttr(attr::Number_SPACE, value); break;
      case lOld: flag(1); break;
      case lPrev: flag(2); break;
      case lPrevSpace: flag(4); break;
      case lFollow:
        if (value == 1) styleEntry_->OrAttr(attr::NumberFLAGS, 8);
        if (value == 2) styleEntry_->OrAttr(attr::NumberFLAGS, 16);
        break;
      case lLegal: flag(32); break;
      case lNoRestart: flag(64); break;
      default: break;
    }
    return;
  }
  if (NoNumStyles) return;
  // Inside the override table "\ls" gives the override its own number, which is passed over: the
  // position in overrides_ serves as the number.
  if (id == lListOverride && state != rdsListOverrideTable) {
    if (value == 0) {
      DelParAttr(attr::NumberStyle);
      return;
    }
    if (value < 1 || static_cast<std::size_t>(value) > overrides_.size()) return;
    const auto [list, instance] = overrides_[static_cast<std::size_t>(value - 1)];
    if (list == nullptr) return;
    // The paragraph gets the style of level 1 whatever its own level; the level goes apart into
    // NumberLevel. For a list used the first time this call also creates the styles.
    const std::int32_t style = GetNumberStyle(*list, 1);
    if (style == 0) return;
    EnsureParagraph();
    qz::TParagraph* par = ParagraphForAttrs();
    if (par != nullptr) par->DelAttr(attr::NumberFLAGS);
    SetParAttr(attr::NumberStyle, style);
    // A level given before the list ("\ilvl1\ls1") stays.
    if (instance >= 1 && instance <= 9 && !group_->HasAttr(attr::NumberLevel)) SetParAttr(attr::NumberLevel, instance);
  } else if (id == lLevel) {
    // "\ilvl" counts from 0 and the attribute from 1: "\ilvl1" gives 2, and 12 is cut to 9.
    SetParAttr(attr::NumberLevel, std::clamp(value, 0, 8) + 1);
  }
}

// ---------------------------------------------------------------- the style sheet

void TQZRTFReader::BeginStyleEntry() {
  // Set before the limit is checked: PushGroup copies the flag to inner groups, so even inside an
  // entry that is not kept they do not start entries of their own.
  group_->StyleEntryStarted = true;
  if (styleSheet_.size() >= kRtfMaxStyles) return;
  styleSheet_.push_back(std::make_unique<TQZRTFReadStyle>(Props()));
  readStyle_ = styleSheet_.back().get();
  styleEntry_ = &readStyle_->Style;
  text_.clear();
}

// Called by PopGroup for the group that started the entry. The collected text becomes the name: "
// heading 1;" turns into "heading 1". Resolving comes last, as ResolveStyle refuses an entry
// without a name.
void TQZRTFReader::FinishStyleEntry() {
  TQZRTFReadStyle* entry = readStyle_;
  // Cleared before ResolveStyle runs, which passes over the entry that readStyle_ points to and
  // would not find this one.
  readStyle_ = nullptr;
  styleEntry_ = nullptr;
  if (entry == nullptr) return;
  AnsiString name = pw::WideToAnsi(text_);
  text_.clear();
  while (!name.empty() && (name.back() == ';' || name.back() == ' ')) name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  entry->Name = name;
  entry->DocumentId = 0;
  if (!OnlyUsedStyles) ResolveStyle(entry->Number, entry->Character);
}

// Turns the file's style number into the id of a document style, creating the style if need be,
// and remembers it in DocumentId. 0 means no style: the number is unknown, the name is empty or
// the style was not made.
std::int32_t TQZRTFReader::ResolveStyle(std::int32_t number, bool character) {
  TQZRTFReadStyle* entry = nullptr;
  for (const auto& candidate : styleSheet_)
    if (candidate->Number == number && candidate->Character == character && candidate.get() != readStyle_) {
      entry = candidate.get();
      break;
    }
  if (entry == nullptr || entry->Name.empty()) return 0;
  if (entry->DocumentId != 0) return entry->DocumentId;
  qz::TQZRTFStyleCollection& styles = Props()->Styles();
  qz::TQZRTFStyleElement* element = styles.FindByName(entry->Name);
  const bool asRead = DontOverwriteStyles || (LoadRestrictions() & kRtfStylesAsRead) != 0;
  if (!(asRead && element != nullptr)) {
    if (element == nullptr && asRead && (LoadRestrictions() & kRtfNoCharStyles) != 0) return 0;
    element = styles.AddStyle(entry->Name, qz::kQZAllUsers);
    if (element == nullptr) return 0;
    element->TextStyle().AssignAttrRange(&entry->Style, 1, 255);
    element->TextStyle().AssignTabs(&entry->Style);
  }
  entry->DocumentId = element->ID();
  return entry->DocumentId;
}

void TQZRTFReader::StyleSheetWord(std::int32_t id, std::int32_t value) {
  if (readStyle_ == nullptr) return;
  switch (id) {
    case lBasedOn: if (value >= 1) readStyle_->BasedOn = value; break;
    case lNextStyle: if (value >= 1) readStyle_->Next = value; break;
    case lDefaultStyle: if (value >= 1) readStyle_->Default = true; break;
    case lAdditive: if (value >= 1) readStyle_->Style.OrAttr(kRtfStyleFlagsAttr, 512); break;
    case lHiddenStyle: if (value >= 1) readStyle_->Style.OrAttr(kRtfStyleFlagsAttr, 64); break;
    case lAutoUpdate: if (value >= 1) readStyle_->Style.OrAttr(kRtfStyleFlagsAttr, 32); break;
    default: break;
  }
}

// After the read: next styles, base styles and the default style of the resolved entries.
void TQZRTFReader::LinkStyleSheet() {
  // Next and base styles may stand later in the sheet than the style that names them, so links
  // wait until the whole sheet is known.
  qz::TQZRTFStyleCollection& styles = Props()->Styles();
  const auto nameOf = [this](std::int32_t number) -> const AnsiString* {
    for (const auto& entry : styleSheet_)
      if (entry->Number == number && !entry->Character) return &entry->Name;
    return nullptr;
  };
  for (const auto& entry : styleSheet_) {
    // Entries never resolved, such as unused ones under OnlyUsedStyles, have no document style to
    // link.
    if (entry->DocumentId == 0) continue;
    qz::TQZRTFStyleElement* element = styles.FindByID(entry->DocumentId);
    if (element == nullptr) continue;
    if (const AnsiString* next = entry->Next >= 0 ? nameOf(entry->Next) : nullptr) element->SetNextStyleName(*next);
    // A base that has the entry's own name is not set, or the style would be based on itself.
    if (const AnsiString* base = entry->BasedOn >= 0 ? nameOf(entry->BasedOn) : nullptr)
      if (*base != entry->Name && !base->empty()) element->TextStyle().SetElementStyle(*base);
    if (entry->Default) element->SetIsDefault(true);
  }
}

void TQZRTFReader::StyleEntryCharAction(std::int32_t id, std::int32_t value) {
  switch (id) {
    case aFont:
      if (!IgnoreFonts && value >= 0 && static_cast<std::size_t>(value) < fonts_.size() &&
          fonts_[static_cast<std::size_t>(value)].Index >= 0)
        styleEntry_->SetAttr(attr::CharFont, fonts_[static_cast<std::size_t>(value)].Index);
      break;
    case aFontSize:
      // The file gives half points and the attribute holds hundredths of a point: 24 becomes 1200,
      // which is 12 points.
      if (value > 0 && value <= 1999) styleEntry_->SetAttr(attr::CharFontSize, value * 50);
      break;
    case aColor:
      if (value >= 0 && value < kMaxColorEntries) styleEntry_->SetAttrOrDel(attr::CharColor, PaletteIndex(value));
      break;
    case aBold:
      styleEntry_->SetCharStyles(value >= 1, 1 << qz::afsBold);
      break;
    case aItalic:
      styleEntry_->SetCharStyles(value >= 1, 1 << qz::afsItalic);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- clean-up after reading

// RTF repeats a style's values in every paragraph that has the style, and says nothing of a
// value the paragraph does not have: a paragraph keeps what differs from its style, a value
// of the style it lacks is switched off explicitly, and what equals the document's default
// font and size is left to the default.
void TQZRTFReader::FixAttributes() {
  if (DontFixAttr) return;
  qz::doc::TQZRTFDataBlock* body = LoadedBody();
  if (body == nullptr) return;
  qz::TQZOwnedCharAttrInterface* defaults = Document()->DefaultAttr;
  const auto hundredths = [](double points) { return static_cast<std::int32_t>(points * 100 + 0.5); };
  // The file's defaults become the document's for a plain load; pasted or inserted text leaves the
  // document's own alone.
  if (defaults != nullptr && !ClipboardOperation && !Inserting()) {
    if (defaultFontIndex_ >= 0 && !IgnoreFonts) defaults->SetFontNr(defaultFontIndex_);
    if (defaultFontSize_ > 0) defaults->SetFontSize(defaultFontSize_);
  }
  // Holds just the defaults that the document and the file agree on. A paragraph value equal to
  // one can be dropped; where they differ, it has to stay explicit to keep its look.
  qz::TQZTextStyle compare(Props());
  if (defaults != nullptr) {
    int font = -1;
    double size = 0;
    if (defaultFontIndex_ >= 0 && defaults->GetFontNr(font) && font == defaultFontIndex_)
      compare.SetAttr(attr::CharFont, font);
    if (defaults->GetFontSize(size) && hundredths(size) == hundredths(defaultFontSize_))
      compare.SetAttr(attr::CharFontSize, hundredths(size));
  }
  for (qz::TParagraph* par = body->FirstPar; par != nullptr; par = par->NextSibling)
    FixParAttributes(par, compare.Attrs().empty() ? nullptr : &compare);
  // Headers and footers read with the body are cleaned up the same way.
  for (int b = 0; b < Document()->BlockCount(); ++b) {
    qz::doc::TQZRTFDataBlock* block = Document()->Block(b);
    if (std::find(blocksRead_.begin(), blocksRead_.end(), block) == blocksRead_.end()) continue;
    for (qz::TParagraph* par = block->FirstPar; par != nullptr; par = par->NextSibling)
      FixParAttributes(par, compare.Attrs().empty() ? nullptr : &compare);
  }
}

// Reduces a paragraph and, by recursion, those below it to what they do not inherit. compare is
// null when no default is shared. DontUseParStyles clears the style first, so such a paragraph
// takes the branch without a style.
void TQZRTFReader::FixParAttributes(qz::TParagraph* par, const qz::TQZTextStyle* compare) {
  if (DontUseParStyles) par->SetStyleID(0);
  if (const std::int32_t id = par->GetStyleID(); id != 0) {
    qz::TQZTextStyle reference(Props());
    const TQZRTFReadStyle* read = nullptr;
    // When existing styles were kept, the document's style may differ from the file's. The
    // paragraph's values were written against the file's, so that one is the reference.
    if (DontOverwriteStyles || (LoadRestrictions() & kRtfStylesAsRead) != 0)
      for (const auto& entry : styleSheet_)
        if (entry->DocumentId == id && !entry->Character) read = entry.get();
    if (read != nullptr) {
      reference.AssignAttrRange(&read->Style, 1, 255);
    } else if (qz::TQZRTFStyleElement* element = Props()->Styles().FindByID(id)) {
      reference.AssignAttrRange(&element->TextStyle(), 1, 255);
    }
    if (!par->IsCell())
      if (qz::TParagraph* cell = par->ParentCell()) reference.MergeAttrs(cell, false);
    if (par->IsTable()) {
      par->SetStyleID(0);
    } else {
      // The order matters. With a left indent of 720 in the style, a paragraph without one gets 0
      // written, and one with 720 loses it as equal. Removing first would make the second look as
      // if it lacked the value and set it to 0.
      par->AddMissingAsZero(&reference, attr::IndentLeft, attr::AParRes4);
      par->RemoveEqualAttrs(&reference);
      if (compare != nullptr) {
        // What the style sets itself stays with the characters.
        qz::TQZTextStyle rest(Props());
        // If the style has size 1400 and the default is 1200, a paragraph of 1200 must keep it:
        // without the attribute it would show in the style's size.
        rest.AssignAttrRange(compare, 1, 255);
        for (const int kept : {attr::CharFont, attr::CharCharset, attr::CharFontSize, attr::CharColor, attr::CharBGColor})
          if (reference.HasAttr(kept)) rest.DelAttr(kept);
        par->RemoveEqualAttrs(&rest);
      }
    }
  } else if (compare != nullptr) {
    par->RemoveEqualAttrs(compare);
  }
  par->TrimCapacity();
  for (qz::TParagraph* child = par->FirstChild; child != nullptr; child = child->NextSibling)
    FixParAttributes(child, compare);
}

// ---------------------------------------------------------------- old-style numbering

void TQZRTFReader::OldNumberingStart(std::int32_t id, std::int32_t value) {
  std::uint8_t state = rdsSkip;
  if (!NoNumStyles) {
    switch (id) {
      case dOldNumbering:
        // While Open is set, OldNumberingWord collects the words in pn_; OldNumberingEnd makes one
        // numbering style of them.
        pn_ = OldNumbering{};
        pn_.Open = true;
        state = rdsOldNumbering;
        break;
      case dNumberTextAfter:
      case dNumberTextBefore:
        // A paragraph already numbered by its list keeps the list's texts.
        if (pn_.Open || styleEntry_ != nullptr || CurrentPar() == nullptr || !CurrentPar()->HasAttr(attr::NumberStyle)) {
          text_.clear();
          pnTextAfter_ = id == dNumberTextAfter;
          state = rdsOldNumberText;
        }
        break;
      case dSectionLevel:
        if (value >= 1 && value <= 9) {
          auto& style = sectionLevelStyles_[static_cast<std::size_t>(value - 1)];
          style = std::make_unique<qz::TQZTextStyle>(Props());
          styleEntry_ = style.get();
          sectionLevel_ = value;
          state = rdsSectionLevel;
        }
        break;
      default:
        break;
    }
  }
  group_->DestState = state;
}

void TQZRTFReader::OldNumberingEnd(std::uint8_t state) {
  // The closing group's values go with it: the paragraph and the group around take them.
  const auto setParAttr = [this](int id, std::int32_t value) {
    EnsureParagraph();
    if (qz::TParagraph* par = ParagraphForAttrs()) par->SetAttr(id, value);
    // group_ is still the closing group here, since PopGroup ends the destination before it steps
    // back to the parent.
    if (group_->Parent != nullptr) group_->Parent->SetAttr(id, value);
  };
  if (state == rdsOldNumberText) {
    std::u16string text;
    text.swap(text_);
    // Inside a numbering group the text waits for the group's end; outside one it goes straight to
    // the style being read or to the paragraph.
    if (pn_.Open) {
      (pnTextAfter_ ? pn_.TextAfter : pn_.TextBefore) = std::move(text);
      return;
    }
    const int id = pnTextAfter_ ? attr::NumberTEXTA : attr::NumberTEXTB;
    if (styleEntry_ != nullptr) {
      styleEntry_->SetAttr(id, styleEntry_->AddString(text));
    } else {
      setParAttr(id, Props()->AddString(text));
    }
    return;
  }
  if (state == rdsSectionLevel) {
    const int level = sectionLevel_;
    qz::TQZTextStyle* style = styleEntry_;
    styleEntry_ = nullptr;
    sectionLevel_ = 0;
    if (style == nullptr || level < 1 || level > 9) return;
    // The section levels share one group number, taken when the first of them ends, so they form
    // one outline.
    if (sectionLevelGroup_ == 0) sectionLevelGroup_ = Props()->NextNumber();
    style->SetAttr(attr::NumberLevel, level - 1);
    qz::TQZRTFNumberingStyle* numbering = Props()->NumberStyles().FindOrAddOutlineStyle(sectionLevelGroup_, level);
    if (numbering == nullptr) return;
    numbering->TextStyle().MergeAttrs(style, true);
    numbering->Group = sectionLevelGroup_;
    numbering->LevelInGroup = level;
    // The id is kept by level for OldNumberingWord, which turns a paragraph's level 2 into
    // sectionLevelIds_[1].
    sectionLevelIds_[static_cast<std::size_t>(level - 1)] = numbering->ID();
    return;
  }
  if (state != rdsOldNumbering || !pn_.Open) return;
  OldNumbering pn = std::move(pn_);
  pn_ = OldNumbering{};
  // The numbering kind of each old-style kind; others number nothing.
  static constexpr std::pair<std::int32_t, std::int32_t> kModes[] = {
      {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {8, 10}, {15, 11}, {16, 12}, {19, 2}, {23, 13}, {24, 1}};
  std::int32_t mode = 0;
  for (const auto& [kind, numbering] : kModes)
    if (kind == pn.Kind) mode = numbering;
  AnsiString font;
  if (pn.Font >= 0 && static_cast<std::size_t>(pn.Font) < fonts_.size() && fonts_[static_cast<std::size_t>(pn.Font)].Index >= 0)
    font = Props()->GetFontName(fonts_[static_cast<std::size_t>(pn.Font)].Index);
  const std::int32_t number = Props()->NumberStyles().FindOrAddNumberStyle(
      static_cast<qz::TQZNumberStyle>(mode), pn.TextBefore, pn.TextAfter, font, 0, 0, (pn.Flags & 2) != 0, pn.Indent, pn.Size);
  if (styleEntry_ != nullptr) {
    if (mode == 0) return;
    styleEntry_->SetAttr(attr::NumberStyle, number);
    styleEntry_->SetAttrOrDel(attr::NumberLevel, pn.Level);
    return;
  }
  setParAttr(attr::NumberStyle, number);
  if (pn.Level != 0) setParAttr(attr::NumberLevel, pn.Level);
}

void TQZRTFReader::OldNumberingWord(std::int32_t id, std::int32_t value) {
  if (NoNumStyles) return;
  if (pn_.Open) {
    switch (id) {
      case nLevel: if (value >= 1 && value <= 9) pn_.Level = value; break;
      case nKind: pn_.Kind = value; break;
      case nIndent: pn_.Indent = std::clamp(value, -kRtfMaxIndent, kRtfMaxIndent); break;
      case nFont: pn_.Font = value; break;
      // Half points become points: 24 gives 12, and the clamp allows up to 1999.
      case nSize: pn_.Size = std::clamp(value, 0, 3998) / 2; break;
      case nFlag: pn_.Flags |= value; break;
      default: break;
    }
    // The continuation word goes on to mark the paragraph even inside a numbering group; the other
    // words end here.
    if (id != nLevelCont) return;
  }
  // Outside a numbering group the words number the paragraph (or the style being read).
  const auto set = [this](int attrId, std::int32_t attrValue) {
    if (styleEntry_ != nullptr) {
      styleEntry_->SetAttrOrDel(attrId, attrValue);
      return;
    }
    EnsureParagraph();
    qz::TParagraph* par = ParagraphForAttrs();
    // Setting a style drops the old flags, so on a paragraph nLevelCont counts only if it follows
    // the word that numbers.
    if (par != nullptr && attrId == attr::NumberStyle) par->DelAttr(attr::NumberFLAGS);
    SetParAttr(attrId, attrValue);
  };
  switch (id) {
    case nStart:
      if (styleEntry_ != nullptr) {
        styleEntry_->SetAttr(attr::Number_STARTAT, value);
      } else {
        EnsureParagraph();
        if (qz::TParagraph* par = ParagraphForAttrs()) par->SetAttr(attr::NumberStart, value);
      }
      break;
    case nLevel:
      set(attr::NumberStyle, value >= 1 && value <= 9 ? sectionLevelIds_[static_cast<std::size_t>(value - 1)] : 0);
      set(attr::NumberLevel, value);
      break;
    case nLevelBody:
      set(attr::NumberStyle, 0);
      set(attr::NumberLevel, 10);
      break;
    case nLevelCont:
      if (styleEntry_ != nullptr) {
        styleEntry_->OrAttr(attr::NumberFLAGS, 2048);
      } else {
        EnsureParagraph();
        if (qz::TParagraph* par = ParagraphForAttrs()) par->OrAttr(attr::NumberFLAGS, 2048);
      }
      break;
    default:
      break;
  }
}

}  // namespace qz::fmt
