// The style text writer and reader, the attribute-key look-up and the colour text. The writer
// quotes a text that holds a single quote (and no double quote) in double quotes, which the
// reader has always accepted, so that names such as "Joe's" come back whole; a text holding
// both kinds loses its single quotes, the format having no escape; line breaks are never
// written, as they would split a style list. The reader never stores a word outside the id
// range 1..255 or a tab whose position the tab word cannot hold.
#include "richtext/model/style_text.h"

#include <cstdio>
#include <unordered_map>

#include "platform/core/code_page.h"
#include "platform/core/color_names.h"
#include "platform/core/str_convert.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "richtext/model/string_builder.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

constexpr int kStyleLineCapacity = 500;
constexpr std::uint32_t kStyleLineCodePage = 1252;

// The tab word keeps position + kQZTabBias in its top 18 bits.
constexpr int kLowestTab = -kQZTabBias;
constexpr int kHighestTab = (1 << 18) - 1 - kQZTabBias;

// Indexed by tab kind, so the order must follow the tk constants. AddTabs writes these keys and
// IntegerValue looks them up in the same table.
constexpr const char* kTabKeys[] = {"TabL", "TabR", "TabC", "TabD", "TabBar"};

struct TNamedColor {
  const char* Name;
  std::uint32_t Value;
};

// The sixteen colour names of HTML, with their values 0x00BBGGRR.
constexpr TNamedColor kColorNames[] = {
    {"aqua", 0xFFFF00},   {"navy", 0x800000},   {"black", 0},        {"blue", 0xFF0000},
    {"olive", 0x8080},    {"purple", 0x800080}, {"fuchsia", 0xFF00FF}, {"red", 0xFF},
    {"gray", 0x808080},   {"silver", 0xC0C0C0}, {"green", 0x8000},   {"teal", 0x808000},
    {"lime", 0xFF00},     {"white", 0xFFFFFF},  {"maroon", 0x80},    {"yellow", 0xFFFF},
};

std::size_t SkipStyleBlanks(std::string_view text, std::size_t p) {
  while (p < text.size() && IsBlank(text[p])) ++p;
  return p;
}

// A text in quotes that reads back as written whenever that is possible. Line breaks are left
// out: style lists keep one style per line.
void AddStyleQuoted(TQZStringBuilder& out, std::string_view text) {
  AnsiString line;
  line.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') line += c;
  // Read ends a value at the next quote of the kind that opened it. Joe's therefore goes out in
  // double quotes, while 5" disc stays in single ones; a semicolon inside either pair belongs to
  // the value.
  if (line.find('\'') != AnsiString::npos && line.find('"') == AnsiString::npos) {
    out.AddChar('"');
    out.Add(line);
    out.AddChar('"');
    return;
  }
  out.AddChar('\'');
  out.AddNoQuotes(line);
  out.AddChar('\'');
}

AnsiString StringOf(const TQZRTFProps* props, std::int32_t number) {
  return props != nullptr ? pw::WideToAnsi(props->GetString(number)) : AnsiString();
}

std::uint32_t PaletteColorOf(const TQZRTFProps* props, std::int32_t index) {
  return props != nullptr ? props->GetPaletteColor(index) : kQZNoColor;
}

void AddWord(TQZStringBuilder& out, const TQZRTFProps* props, std::uint32_t word, bool shortNames) {
  const int id = QZAttrWordId(word);
  const std::int32_t value = QZAttrWordValue(word);
  const TQZCodeNameRec* row = QZAttrCodeName(id);
  // An id without a name is written by number, as in P200:12; which IntegerValue takes back
  // through its P branch.
  if (row == nullptr) {
    out.Add("P");
    out.AddInt(id);
    out.AddChar(':');
    out.AddInt(value);
    out.AddChar(';');
    return;
  }
  if (id == attr::NumberTEXT) {
    out.Add("NumberTextW:");
    AddStyleQuoted(out, StringOf(props, value));
    out.AddChar(';');
    return;
  }
  out.Add(shortNames ? row->ShortName : row->LongName);
  out.AddChar(':');
  // The word holds an index into the property store, and such an index means nothing in another
  // store. Fonts, strings and colours are therefore written out as names or colour text, which the
  // reader turns into indexes again.
  if (id == attr::CharFont)
    AddStyleQuoted(out, props != nullptr ? props->GetFontName(value) : AnsiString());
  else if (row->Kind == qzakString)
    AddStyleQuoted(out, StringOf(props, value));
  else if (row->Kind == qzakColor)
    out.Add(ColorWord(PaletteColorOf(props, value)));
  else
    out.AddInt(value);
  out.AddChar(';');
}

void AddTabs(TQZStringBuilder& out, const TQZTextStyle& style) {
  // Fill and colour are written only when they change, and the reader keeps them for the tabs that
  // follow. Both sides must start from 0: three tabs with fills 0, 1, 1 give a single TabFill,
  // before the second tab.
  int fill = 0, colour = 0;
  for (int i = 0; i < style.TabCount(); ++i) {
    int position, tabColour, tabFill, kind;
    style.GetTab(i, position, tabColour, tabFill, kind);
    // Kinds beyond the bar tab have no entry in kTabKeys. The test comes before fill and colour
    // are compared, so a skipped tab does not alter the running state.
    if (kind > tkBarTab) continue;
    if (tabFill != fill) {
      out.AddNameValue("TabFill", tabFill);
      fill = tabFill;
    }
    if (tabColour != colour) {
      out.Add("TabFillColor:");
      out.Add(ColorWord(PaletteColorOf(style.Props(), tabColour)));
      out.AddChar(';');
      colour = tabColour;
    }
    out.AddNameValue(kTabKeys[kind], position);
  }
}

// The reader's state over one text.
class TStyleTextReader {
 public:
  TStyleTextReader(TQZTextStyle& style, TQZRTFStyleElement* element, bool shortNamesFirst,
                   bool merge)
      : style_(style), props_(style.Props()), element_(element), shortFirst_(shortNamesFirst),
        merge_(merge) {}

  void Read(std::string_view text);

 private:
  void QuotedValue(std::string_view key, std::string_view value);
  void IntegerValue(std::string_view key, std::int32_t value);
  void ElementValue(std::string_view key, std::int32_t value);
  void ColorValue(std::string_view key, std::string_view value);
  void AddTab(int position, int kind);

  TQZTextStyle& style_;
  TQZRTFProps* props_;
  TQZRTFStyleElement* element_;
  bool shortFirst_;
  bool merge_;
  int tabFill_ = 0;
  int tabColour_ = 0;
};

void TStyleTextReader::Read(std::string_view text) {
  std::size_t p = 0;
  const std::size_t n = text.size();
  // Each turn handles one key, colon and value and either stops or moves p past a colon, so the
  // loop ends. Unknown keys are dropped without an error and the rest is still read.
  while (p < n) {
    p = SkipStyleBlanks(text, p);
    const std::size_t colon = text.find(':', p);
    if (colon == std::string_view::npos) break;
    const std::string_view key = text.substr(p, colon - p);
    p = SkipStyleBlanks(text, colon + 1);
    // A key with nothing after its colon ends the reading; without this test text[p] would lie
    // past the end.
    if (colon + 1 >= n || p >= n) break;
    const char first = text[p];
    if (first == '"' || first == '\'') {
      std::size_t close = text.find(first, p + 1);
      // A missing closing quote makes the rest of the text the value.
      if (close == std::string_view::npos) close = n;
      const std::string_view value = text.substr(p + 1, close - p - 1);
      p = close < n ? close + 1 : n;
      QuotedValue(key, value);
    } else {
      std::size_t end = text.find(';', p);
      if (end == std::string_view::npos) end = n;
      const std::string_view value = text.substr(p, end - p);
      p = end;
      // The first character picks the branch: a digit or minus means a number, and everything
      // else, such as clRed, #ff8000 or an empty value, goes to ColorValue. A number that does not
      // convert is dropped.
      if ((first >= '0' && first <= '9') || first == '-') {
        std::int32_t number = 0;
        if (pw::TryStrToInt(value, number)) IntegerValue(key, number);
      } else {
        ColorValue(key, value);
      }
    }
    p = SkipStyleBlanks(text, p);
    if (p < n && text[p] == ';') ++p;
  }
}

void TStyleTextReader::QuotedValue(std::string_view key, std::string_view value) {
  if (!merge_ && SameTextAscii(key, "name")) {
    style_.SetName(AnsiString(value));
  } else if (!merge_ && SameTextAscii(key, "Style")) {
    TQZRTFStyleElement* base =
        props_ != nullptr ? props_->Styles().FindStyleElement(value, {}, kQZAllUsers) : nullptr;
    // A base that is not found is kept by name as UnresolvedBaseStyle instead of being lost.
    if (base != nullptr)
      style_.SetStyleID(base->ID());
    else
      style_.SetStringAttr(attr::UnresolvedBaseStyle, pw::AnsiToWide(value));
  } else if (!merge_ && SameTextAscii(key, "Next")) {
    style_.SetStringAttr(attr::NextStyleName, pw::AnsiToWide(value));
  } else if (SameTextAscii(key, "CharFont") || SameTextAscii(key, "cF")) {
    if (props_ != nullptr) style_.SetAttr(attr::CharFont, props_->GetFontNr(value));
  } else if (SameTextAscii(key, "NumberTextW")) {
    style_.SetAttr(attr::NumberTEXT, style_.AddString(pw::AnsiToWide(value)));
  } else if (const int id = FindAttrNameID(key, shortFirst_); id != 0) {
    style_.SetAttr(id, style_.AddString(pw::AnsiToWide(value)));
  }
}

void TStyleTextReader::IntegerValue(std::string_view key, std::int32_t value) {
  if (key.size() >= 2 && key[0] == 'P' && key[1] >= '1' && key[1] <= '9') {
    // Text that is not a number gives 0 and fails the range test. An id of 300 would keep only its
    // low 8 bits and become 44.
    const std::int32_t id = pw::StrToIntDef(key.substr(1), 0);
    // A word holds its id in 8 bits: a larger number would land on another attribute.
    if (id >= 1 && id <= 255) style_.SetAttr(id, value);
    return;
  }
  if (SameTextAscii(key, "TabFill")) {
    tabFill_ = value & 0xFF;
    return;
  }
  if (SameTextAscii(key, "Tab")) {
    // Here the value is a whole packed tab word. Its position sits in the top bits, so the number
    // may be negative in the text; the cast gives back the bit pattern.
    const auto word = static_cast<std::uint32_t>(value);
    style_.SetTabWord(QZTabPosition(word), word);
    return;
  }
  for (int kind = tkLeft; kind <= tkBarTab; ++kind)
    if (SameTextAscii(key, kTabKeys[kind])) {
      AddTab(value, kind);
      return;
    }
  if (const int id = FindAttrNameID(key, shortFirst_); id != 0) {
    style_.SetAttr(id, value);
    return;
  }
  // Element keys come last, so an attribute of the same name takes precedence. A value of 0 or
  // less is ignored: Default:0 changes nothing.
  if (element_ != nullptr && value > 0) ElementValue(key, value);
}

void TStyleTextReader::ElementValue(std::string_view key, std::int32_t value) {
  if (SameTextAscii(key, "LevelInGroup")) {
    if (dynamic_cast<TQZRTFNumberingStyle*>(element_) != nullptr) element_->LevelInGroup = value;
  } else if (SameTextAscii(key, "Default")) {
    element_->SetIsDefault(true);
  } else if (SameTextAscii(key, "NoClear")) {
    element_->Locked |= qzClearDoesNotDelete;
  } else if (SameTextAscii(key, "NoOverride")) {
    element_->Locked |= qzLoadDoesNotOverride;
  }
}

void TStyleTextReader::ColorValue(std::string_view key, std::string_view value) {
  if (SameTextAscii(key, "TabFillColor")) {
    // ColorFromText throws for a cl word it cannot resolve. Nothing here catches that, so
    // attributes read before it stay in the style.
    const std::uint32_t colour = ColorFromText(AnsiString(value), kQZNoColor);
    if (props_ != nullptr) tabColour_ = props_->ColorToIndex(colour);
    return;
  }
  if (const int id = FindAttrNameID(key, shortFirst_); id != 0)
    style_.SetColorAttrText(id, AnsiString(value));
}

void TStyleTextReader::AddTab(int position, int kind) {
  // Position plus kQZTabBias has to fit 18 bits, 0 to 262143; a tab outside that is dropped rather
  // than stored at another place.
  if (position < kLowestTab || position > kHighestTab) return;
  // The tab word has three bits for the fill and eight for the colour index.
  style_.AddTab(position, kind, tabFill_ & 7, tabColour_ & 0xFF);
}

int HexChannel(char high, char low) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int h = digit(high), l = digit(low);
  // One bad digit makes the channel 255: 80 gives 8 * 16 + 0 = 128, but 8g gives 255.
  return h < 0 || l < 0 ? 255 : h * 16 + l;
}

}  // namespace

// ---------------------------------------------------------------- writing

AnsiString StyleTextOf(TQZTextStyle& style, unsigned items) {
  TQZStringBuilder out(kStyleLineCapacity, kStyleLineCodePage);
  const TQZRTFProps* props = style.Props();
  if ((items & qzstName) && !style.GetName().empty()) {
    out.Add("Name:");
    AddStyleQuoted(out, style.GetName());
    out.AddChar(';');
  }
  if (items & qzstBaseAndNext) {
    // The base goes out by name, since QuotedValue looks it up by name. Style id 0 means no base,
    // and a base that cannot be found is left out.
    if (const TQZTextStyle* base = style.GetStyleID() != 0 ? style.GetBaseStyle() : nullptr) {
      out.Add("Style:");
      AddStyleQuoted(out, base->GetName());
      out.AddChar(';');
    }
    WideString next;
    if (style.GetStringAttr(attr::NextStyleName, next)) {
      out.Add("Next:");
      AddStyleQuoted(out, pw::WideToAnsi(next));
      out.AddChar(';');
    }
  }
  const bool shortNames = (items & qzstShortNames) != 0;
  for (std::uint32_t word : style.Attrs()) {
    const int id = QZAttrWordId(word);
    // The two style links hold string numbers, not text; the next style has already gone out above
    // if it was asked for. Id 0 is skipped, as the reader accepts ids from 1 to 255.
    if (id == 0 || id == attr::NextStyleName || id == attr::UnresolvedBaseStyle) continue;
    AddWord(out, props, word, shortNames);
  }
  if (items & qzstTabs) AddTabs(out, style);
  return out.GetAnsiString();
}

void GetStyleString(TQZTextStyle& style, AnsiString& text, bool withName, bool shortNames,
                    bool withTabs) {
  unsigned items = 0;
  if (withName) items |= qzstName | qzstBaseAndNext;
  if (shortNames) items |= qzstShortNames;
  if (withTabs) items |= qzstTabs;
  text = StyleTextOf(style, items);
}

AnsiString TQZTextStyle::GetStyleString() { return StyleTextOf(*this, qzstTabs); }

// ---------------------------------------------------------------- reading

void ParseStyleString(TQZTextStyle& style, TQZRTFStyleElement* element, std::string_view text,
                      bool shortNamesFirst, bool merge) {
  // Clearing comes before reading, so an empty text leaves a cleared style. With merge, attributes
  // the text does not mention stay.
  if (!merge) style.ClearAll();
  TStyleTextReader(style, element, shortNamesFirst, merge).Read(text);
}

// The two flags stand in the opposite order to those of ParseStyleString; both are bool, so a
// mix-up compiles.
void SetStyleString(TQZTextStyle& style, std::string_view text, bool merge, bool shortNamesFirst) {
  ParseStyleString(style, nullptr, text, shortNamesFirst, merge);
}

int FindAttrNameID(std::string_view name, bool shortNamesFirst) {
  // The table searched from id 179 down, as maps: each name keeps the highest id it has.
  struct TIndex {
    TIndex() {
      // Going up, a name that occurs twice ends with the higher id. QZAttrCodeName must have a row
      // for each id up to kQZAttrIdCount, as the pointer is not tested.
      for (int id = 1; id <= kQZAttrIdCount; ++id) {
        shortIds[QZAttrCodeName(id)->ShortName] = id;
        longIds[LowerCaseAscii(QZAttrCodeName(id)->LongName)] = id;
      }
    }
    // The keys are views into the names of the attribute table, which must outlive the map; the
    // long names are lower-case copies the map owns.
    std::unordered_map<std::string_view, int> shortIds;
    std::unordered_map<AnsiString, int> longIds;
  };
  static const TIndex index;
  // Short names must match in case, long names need not. Without shortNamesFirst the short names
  // are not looked up at all, so a text written with qzstShortNames has to be read with it. 0
  // means no such name.
  if (shortNamesFirst)
    if (const auto found = index.shortIds.find(name); found != index.shortIds.end())
      return found->second;
  const auto found = index.longIds.find(LowerCaseAscii(name));
  return found != index.longIds.end() ? found->second : 0;
}

// ---------------------------------------------------------------- colour text

std::uint32_t ColorFromText(const AnsiString& text, std::uint32_t defaultColor) {
  if (text.empty() || SameTextAscii(text, "transparent")) return defaultColor;
  // This branch does not fall through: a known colour word or a number after cl is taken, cl255
  // being red, and anything else throws instead of giving the default.
  if (text.size() >= 3 && text[0] == 'c' && text[1] == 'l') {
    pw::TColor colour = 0;
    if (pw::IdentToColor(text, colour)) return colour;
    std::int32_t number = 0;
    if (pw::TryStrToInt(std::string_view(text).substr(2), number))
      return static_cast<std::uint32_t>(number);
    throw pw::EConvertError("'" + text + "' is not a valid colour value");
  }
  for (const TNamedColor& named : kColorNames)
    if (SameTextAscii(text, named.Name)) return named.Value;
  if (text.size() == 7 && text[0] == '#')
    return pw::RGB(HexChannel(text[1], text[2]), HexChannel(text[3], text[4]),
                   HexChannel(text[5], text[6]));
  // With eight digits the order is blue, green, red and the first two digits are ignored:
  // $000080ff is RGB(255, 128, 0), the same as #ff8000.
  if (text.size() == 9 && (text[0] == '#' || text[0] == '$'))
    return pw::RGB(HexChannel(text[7], text[8]), HexChannel(text[5], text[6]),
                   HexChannel(text[3], text[4]));
  return defaultColor;
}

AnsiString ColorWord(std::uint32_t color) { return pw::ColorToString(color); }

AnsiString QZColorToHTML(std::uint32_t color) {
  if (color == kQZNoColor) return "transparent";
  for (const TNamedColor& named : kColorNames)
    if (named.Value == color) return named.Name;
  char text[16];
  // Red is the low byte of the value but comes first in the text: 0x0080FF gives #ff8000, which
  // ColorFromText reads back as the same colour.
  std::snprintf(text, sizeof text, "#%.2x%.2x%.2x", static_cast<unsigned>(pw::GetRValue(color)),
                static_cast<unsigned>(pw::GetGValue(color)),
                static_cast<unsigned>(pw::GetBValue(color)));
  return text;
}

}  // namespace qz
