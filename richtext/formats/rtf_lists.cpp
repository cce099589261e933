// Lists of the RTF reader: the list table gives each list's levels (numbering kind, start,
// alignment, indents, the level text with its placeholders), the list-override table numbers
// the lists as paragraphs name them with "\ls", and "\ilvl" chooses the level. A list becomes
// numbering styles of the document the first time a paragraph uses it: one style for a list of
// one level, an outline group of styles for a list of several.
#include <algorithm>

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

}  // namespace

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
    if (!text.empty() && text.front() > 31 && text.back() == u';') text.pop_back();
    if (text.empty()) return;
    const std::size_t length = std::min<std::size_t>(text.front(), text.size() - 1);
    styleEntry_->SetAttr(attr::NumberTEXT, styleEntry_->AddString(std::u16string_view(text).substr(1, length)));
  }
}

std::int32_t TQZRTFReader::GetNumberStyle(TQZRTFReadList& list, int level) {
  if (list.Levels == 0 || level < 1 || level > list.Levels) return 0;
  if (list.NumberStyles[0] == 0) {
    qz::TQZRTFNumberStyleCollection& styles = Props()->NumberStyles();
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

void TQZRTFReader::ListAction(std::int32_t id, std::int32_t value) {
  const std::uint8_t state = group_->DestState;
  if (id == lListId) {
    if (state == rdsList && !lists_.empty()) {
      lists_.back()->Id = value;
    } else if (state == rdsListOverrideTable && !overrides_.empty()) {
      for (const auto& list : lists_)
        if (list->Id == value) {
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
      case lStartAt: styleEntry_->SetAttr(attr::Number_STARTAT, value); break;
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
  if (id == lListOverride && state != rdsListOverrideTable) {
    if (value == 0) {
      DelParAttr(attr::NumberStyle);
      return;
    }
    if (value < 1 || static_cast<std::size_t>(value) > overrides_.size()) return;
    const auto [list, instance] = overrides_[static_cast<std::size_t>(value - 1)];
    if (list == nullptr) return;
    const std::int32_t style = GetNumberStyle(*list, 1);
    if (style == 0) return;
    EnsureParagraph();
    qz::TParagraph* par = ParagraphForAttrs();
    if (par != nullptr) par->DelAttr(attr::NumberFLAGS);
    SetParAttr(attr::NumberStyle, style);
    // A level given before the list ("\ilvl1\ls1") stays.
    if (instance >= 1 && instance <= 9 && !group_->HasAttr(attr::NumberLevel)) SetParAttr(attr::NumberLevel, instance);
  } else if (id == lLevel) {
    SetParAttr(attr::NumberLevel, std::clamp(value, 0, 8) + 1);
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

}  // namespace qz::fmt
