// The operations every character-attribute interface shares, built on its primitives, and the
// attribute text "name:value;" that the formats store character attributes in. Changes that
// touch several ids run inside one update bracket, so that a queueing interface sends them as
// one command and a cursor writes one word.
#include "richtext/model/char_attr_interface.h"

#include <cmath>
#include <string>

#include "platform/core/exception.h"
#include "platform/core/str_convert.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

// Turns requests in outside terms (font names, points, colour values, style sets, attribute text)
// into reads and writes of one integer per attribute id, through the virtual primitives of the
// concrete class. Font names and colours are translated by the property store from GetRTFProps.
// Character styles live in a pair of ids: CharStyleMask holds which styles are decided,
// CharStyleON which are on. Copies between interfaces go through a store that SaveToStore fills
// and LoadFromStore reads back. The field lastCharset_ lets SetCharset skip a repeated write, so
// methods such as AssignStyle and LoadFromStore reset it.
constexpr int kSymbolCharset = 2;
constexpr int kUnderlineModeOfHints = 200;  // removed when underline is switched on
constexpr int kMaxFontSize = 65534;         // hundredths of a point
constexpr int kNameSearchTop = 127;         // attribute names are looked up from here down

std::size_t SkipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

// An attribute text number: 0 when the text is not one.
int NumberOf(std::string_view text) { return pw::StrToIntDef(TrimBlanks(text), 0); }

// Decided by the attribute table, not by a list of ids: the long name must contain "Color" in
// exactly this case. An id without a row is no colour.
bool IsColourId(int id) {
  const TQZCodeNameRec* row = QZAttrCodeName(id);
  return row != nullptr && std::string_view(row->LongName).find("Color") != std::string_view::npos;
}

// A quoted text value: single quotes unless the text holds one and no double quote.
void AddQuoted(TQZStringBuilder& out, const AnsiString& text) {
  // The reader ends a quoted value at the next quote of the opening kind, so a name like Bob's
  // Hand needs double quotes to come back whole.
  const char quote =
      text.find('\'') != AnsiString::npos && text.find('"') == AnsiString::npos ? '"' : '\'';
  out.AddChar(quote);
  out.Add(text);
  out.AddChar(quote);
}

}  // namespace

// Scanning downwards lets the highest id win where rows share a name. Long names are tried in both
// modes, so with shortNames set either form is understood; without it short names match nothing.
int FindCharAttrNameID(std::string_view name, bool shortNames) {
  if (shortNames)
    for (int id = kNameSearchTop; id >= 1; --id)
      if (name == QZAttrCodeNames[id - 1].ShortName) return id;
  for (int id = kNameSearchTop; id >= 1; --id)
    if (SameTextAscii(name, QZAttrCodeNames[id - 1].LongName)) return id;
  return 0;
}

// ---------------------------------------------------------------- virtual operations

void TQZAbstractCharAttrInterface::SetColorAttrText(int id, const AnsiString& text) {
  if (text.empty()) {
    SetCharAttr(id, -1);
    return;
  }
  TQZRTFProps* props = GetRTFProps();
  if (props == nullptr) return;
  std::uint32_t colour = kQZNoColor;
  try {
    colour = ReadColorText(text, kQZNoColor);
  } catch (const pw::EConvertError&) {
    // Text that names no colour reads as no colour, like any other text the reader skips.
  }
  // SetColorAttr removes the id for kQZNoColor; here the index that the property store gives for
  // it is written instead.
  SetCharAttr(id, props->ColorToIndex(colour));
}

bool TQZAbstractCharAttrInterface::SetFont(const AnsiString& name, double size,
                                           std::uint32_t colour) {
  Clear();
  BeginUpdate();
  if (!name.empty()) SetFontName(name);
  if (size != 0) SetFontSize(size);
  if (colour != 0) SetColor(colour);
  const bool applied = EndUpdate();
  // Clear may have dropped the character set; if the old number stayed remembered, the next
  // SetCharset with it would write nothing.
  ForgetCharset();
  return applied;
}

bool TQZAbstractCharAttrInterface::AssignStyle(TQZTextStyle* style) {
  BeginUpdate();
  Clear();
  if (style != nullptr)
    for (int id = 1; id <= kQZCharAttrCount; ++id) {
      std::int32_t value = 0;
      if (style->GetAttr(id, value)) SetCharAttr(id, value);
    }
  const bool applied = EndUpdate();
  ForgetCharset();
  return applied;
}

void TQZAbstractCharAttrInterface::AssignInterface(TQZAbstractCharAttrInterface* other) {
  if (other == nullptr) {
    Clear();
    return;
  }
  // Font numbers and palette indexes mean something only within one property store, so the copy
  // travels by name and colour value. The snapshot comes before Clear because other may be this
  // same object.
  TQZAbstractCharAttrStore store;
  other->SaveToStore(store);
  BeginUpdate();
  Clear();
  LoadFromStore(store);
  EndUpdate();
  ForgetCharset();
}

int TQZAbstractCharAttrInterface::StyleValue(int id) {
  int value = 0;
  return GetCharAttr(id, value) ? value : 0;
}

void TQZAbstractCharAttrInterface::IncludeStyle(TOneWrtStyle style) {
  const int bit = WrtBit(style);
  BeginUpdate();
  // Both ids gain the bit: with mask 4 and on 4, adding bit 1 gives 5 and 5.
  SetCharAttr(attr::CharStyleMask, StyleValue(attr::CharStyleMask) | bit);
  SetCharAttr(attr::CharStyleON, StyleValue(attr::CharStyleON) | bit);
  EndUpdate();
}

void TQZAbstractCharAttrInterface::ExcludeStyle(TOneWrtStyle style) {
  const int bit = WrtBit(style);
  BeginUpdate();
  // The style stays decided but is off: from mask 5 and on 5, excluding bit 1 leaves mask 5 and on
  // 4. CharStyleON is written even when it becomes 0, since GetStyles reports nothing without that
  // id.
  SetCharAttr(attr::CharStyleMask, StyleValue(attr::CharStyleMask) | bit);
  SetCharAttr(attr::CharStyleON, StyleValue(attr::CharStyleON) & ~bit);
  EndUpdate();
}

bool TQZAbstractCharAttrInterface::RemoveStyle(TOneWrtStyle style) {
  const int bit = WrtBit(style);
  BeginUpdate();
  const int mask = StyleValue(attr::CharStyleMask) & ~bit;
  const int on = StyleValue(attr::CharStyleON) & ~bit;
  // Here the style becomes undecided: mask 5 and on 5 without bit 1 become 4 and 4. An id with no
  // bits left is removed by the -1.
  SetCharAttr(attr::CharStyleMask, mask == 0 ? -1 : mask);
  SetCharAttr(attr::CharStyleON, on == 0 ? -1 : on);
  return EndUpdate();
}

void TQZAbstractCharAttrInterface::IncludeStyles(WrtStyle styles) {
  int mode = 0;
  // The stored mode matters only when underline is among the new styles; a mode other than this
  // one is kept.
  if ((styles & WrtBit(afsUnderline)) && GetCharAttr(attr::UnderlineMode, mode) &&
      mode == kUnderlineModeOfHints)
    DelCharAttr(attr::UnderlineMode);
  SetCharAttr(attr::CharStyleMask, StyleValue(attr::CharStyleMask) | styles);
  SetCharAttr(attr::CharStyleON, StyleValue(attr::CharStyleON) | styles);
}

void TQZAbstractCharAttrInterface::RemoveStyles(WrtStyle styles) {
  const int mask = StyleValue(attr::CharStyleMask) & ~styles;
  const int on = StyleValue(attr::CharStyleON) & ~styles;
  SetCharAttr(attr::CharStyleMask, mask == 0 ? -1 : mask);
  SetCharAttr(attr::CharStyleON, on == 0 ? -1 : on);
}

// ---------------------------------------------------------------- fonts, sizes, colours

void TQZAbstractCharAttrInterface::SetFontName(const AnsiString& name) {
  if (name.empty()) {
    SetCharAttr(attr::CharFont, -1);
    return;
  }
  TQZRTFProps* props = GetRTFProps();
  if (props == nullptr) return;
  // A negative font number would remove the id, as SetCharAttr takes values below 0 as removal.
  SetCharAttr(attr::CharFont, props->GetFontNr(name));
  int charset = 0;
  if (GetCharAttr(attr::CharCharset, charset) && charset == kSymbolCharset)
    SetCharAttr(attr::CharCharset, 1);
  ForgetCharset();
}

bool TQZAbstractCharAttrInterface::GetFontName(AnsiString& name) {
  name.clear();
  int number = 0;
  TQZRTFProps* props = GetRTFProps();
  if (props == nullptr || !GetCharAttr(attr::CharFont, number)) return false;
  name = props->GetFontName(number);
  return true;
}

void TQZAbstractCharAttrInterface::SetCharset(int charset) {
  // The comparison is with the number last written here, not with the stored attribute, so a
  // repeated number is ignored until ForgetCharset runs.
  if (charset == lastCharset_) return;
  SetCharAttr(attr::CharCharset, charset);
  lastCharset_ = charset;
}

// The primitives take a negative value as removal, so negative spacing needs a positive code: -40
// is stored as 32808, while 40 stays 40. Positive amounts stop at 32767 (40000 becomes 32767) to
// keep clear of the codes for negative ones.
void TQZAbstractCharAttrInterface::SetCharSpacing(int twips) {
  if (twips == 0)
    SetCharAttr(attr::CharSpacing, -1);
  else if (twips >= 32768)
    SetCharAttr(attr::CharSpacing, 32767);
  else if (twips > 0)
    SetCharAttr(attr::CharSpacing, twips);
  else
    SetCharAttr(attr::CharSpacing, 32768 - twips);
}

void TQZAbstractCharAttrInterface::SetFontSize(double points) {
  // Written as a negated test so that NaN also ends up here and removes the size.
  if (!(points > 0)) {
    SetCharAttr(attr::CharFontSize, -1);
    return;
  }
  // 10.5 points become 1050. The limit is tested while the value is still a double, because
  // converting a huge one to int would be undefined; 700 points give 70000 and are stored as
  // 65534.
  const double hundredths = std::nearbyint(points * 100);  // ties to even
  SetCharAttr(attr::CharFontSize,
              hundredths >= kMaxFontSize ? kMaxFontSize : static_cast<int>(hundredths));
}

bool TQZAbstractCharAttrInterface::GetFontSize(double& points) {
  int value = 0;
  const bool present = GetCharAttr(attr::CharFontSize, value);
  points = present ? value / 100.0 : 0;
  return present;
}

void TQZAbstractCharAttrInterface::SetCharStyleSheetOf(const TQZTextStyle* style) {
  TQZRTFProps* props = GetRTFProps();
  if (props == nullptr || style == nullptr) return;
  TQZRTFStyleCollection& styles = props->Styles();
  // The style is found by address, so an equal copy of a text style matches nothing and the
  // attribute stays as it was.
  for (int i = styles.Count() - 1; i >= 0; --i)
    if (&styles.GetItem(i)->TextStyle() == style) {
      SetCharStyleSheet(styles.GetItem(i)->ID());
      return;
    }
}

void TQZAbstractCharAttrInterface::SetColorAttr(int id, std::uint32_t colour) {
  if (colour == kQZNoColor) {
    SetCharAttr(id, -1);
    return;
  }
  if (TQZRTFProps* props = GetRTFProps()) SetCharAttr(id, props->ColorToIndex(colour));
}

bool TQZAbstractCharAttrInterface::GetColorAttr(int id, std::uint32_t& colour) {
  colour = kQZNoColor;
  int index = 0;
  TQZRTFProps* props = GetRTFProps();
  if (props == nullptr || !GetCharAttr(id, index)) return false;
  colour = props->GetPaletteColor(index);
  return true;
}

bool TQZAbstractCharAttrInterface::HasCharAttr(int id) {
  int value = 0;
  return GetCharAttr(id, value);
}

// ---------------------------------------------------------------- styles

bool TQZAbstractCharAttrInterface::GetStyles(WrtStyle& styles) {
  styles = 0;
  int on = 0, mask = 0;
  if (!GetCharAttr(attr::CharStyleON, on)) return false;
  // Bits that are on but not decided do not count: on 5 with mask 4 yields 4. Without a mask the
  // on bits stand as they are.
  if (GetCharAttr(attr::CharStyleMask, mask)) on &= mask;
  styles = static_cast<WrtStyle>(on);
  return true;
}

// The result says that CharStyleON is present, not that this very style is decided; an undecided
// style reads as off.
bool TQZAbstractCharAttrInterface::HasStyle(TOneWrtStyle style, bool& on) {
  WrtStyle styles = 0;
  const bool known = GetStyles(styles);
  on = (styles & WrtBit(style)) != 0;
  return known;
}

void TQZAbstractCharAttrInterface::SetStyles(WrtStyle styles) {
  BeginUpdate();
  // Both ids get the same set, so styles outside it become undecided rather than off.
  SetCharAttr(attr::CharStyleMask, styles == 0 ? -1 : styles);
  SetCharAttr(attr::CharStyleON, styles == 0 ? -1 : styles);
  EndUpdate();
}

// Call it from the level with the highest priority to the lowest, passing the same two sets along.
// With bit 1 already decided as off, a level with on 5 and mask 7 adds only bit 4 to on, and
// decided becomes 7. A level without a mask decides just the styles it newly switches on. Without
// CharStyleON the sets stay untouched.
bool TQZAbstractCharAttrInterface::CollectStyles(WrtStyle& on, WrtStyle& decided) {
  int value = 0, mask = 0;
  if (!GetCharAttr(attr::CharStyleON, value)) return false;
  int own = value & ~decided;
  if (GetCharAttr(attr::CharStyleMask, mask))
    own &= mask;
  else
    mask = own;
  on = static_cast<WrtStyle>(on | own);
  decided = static_cast<WrtStyle>(decided | mask);
  return true;
}

// The test runs one way: ids that only the record has are ignored, so an interface without
// attributes matches. For the style ids the record may hold more bits, so 4 here matches 5 there.
bool TQZAbstractCharAttrInterface::MatchesRecord(const TQZAttrRecord& record) {
  for (int id = 1; id <= kQZCharAttrCount; ++id) {
    int value = 0;
    if (!GetCharAttr(id, value)) continue;
    if (!record.Has(id)) return false;
    if (id == attr::CharStyleMask || id == attr::CharStyleON) {
      if ((record.Get(id) & value) != value) return false;
    } else if (record.Get(id) != value) {
      return false;
    }
  }
  return true;
}

// The paragraph accessors fall back to the character ones by default, so between classes that do
// not replace them this fills in character attributes.
void TQZAbstractCharAttrInterface::CopyMissingTo(TQZAbstractCharAttrInterface* other) {
  if (other == nullptr) return;
  for (int id = 1; id <= kQZCharAttrCount; ++id) {
    int theirs = 0, mine = 0;
    if (!other->GetParAttr(id, theirs) && GetParAttr(id, mine)) other->SetParAttr(id, mine);
  }
}

bool TQZAbstractCharAttrInterface::RemoveStyleAttrs(TQZTextStyle* style) {
  if (style == nullptr || GetRTFProps() == nullptr) return false;
  std::int32_t value = 0;
  // The style's values are not compared with the ones here; defining the id is enough to remove
  // it.
  for (int id : {attr::CharFont, attr::CharFontSize, attr::CharColor, attr::CharBGColor})
    if (style->GetAttr(id, value)) DelCharAttr(id);
  // Styles are cleared bit by bit so that those the given style leaves undecided survive: own mask
  // 7 and style mask 3 leave 4.
  if (style->GetAttr(attr::CharStyleMask, value)) {
    int own = 0;
    if (GetCharAttr(attr::CharStyleMask, own)) SetCharAttr(attr::CharStyleMask, own & ~value);
    if (GetCharAttr(attr::CharStyleON, own)) SetCharAttr(attr::CharStyleON, own & ~value);
  }
  // True means that there was a style and a property store, not that something was removed.
  return true;
}

// ---------------------------------------------------------------- copies between stores

void TQZAbstractCharAttrInterface::SaveToStore(TQZAbstractCharAttrStore& store) {
  // The caller's store may have been used before; old names, colours and mask bits must not mix
  // with the new ones.
  store = TQZAbstractCharAttrStore();
  TQZRTFProps* props = GetRTFProps();
  for (int id = 1; id <= kQZCharAttrCount; ++id) {
    int value = 0;
    if (!GetCharAttr(id, value)) continue;
    // The raw number is kept even for the font and the colours, but LoadFromStore ignores it for
    // these three and relies on the name and colour values set below.
    store.Values[id - 1] = value;
    store.Mask |= 1u << (id - 1);
    if (props == nullptr) continue;
    if (id == attr::CharFont) store.FontName = props->GetFontName(value);
    if (id == attr::CharColor) store.Color = props->GetPaletteColor(value);
    if (id == attr::CharBGColor) store.BGColor = props->GetPaletteColor(value);
  }
}

bool TQZAbstractCharAttrInterface::LoadFromStore(const TQZAbstractCharAttrStore& store) {
  Clear();
  bool any = false;
  for (int id = 1; id <= kQZCharAttrCount; ++id) {
    if (!(store.Mask & (1u << (id - 1)))) continue;
    // These numbers belong to the source's property store; the same colour may have another index
    // here. They are set again below from the name and the colour values.
    if (id == attr::CharFont || id == attr::CharColor || id == attr::CharBGColor) continue;
    SetCharAttr(id, store.Values[id - 1]);
    any = true;
  }
  if (!store.FontName.empty()) {
    SetFontName(store.FontName);
    any = true;
  }
  if (store.Color != kQZNoColor) {
    SetColor(store.Color);
    any = true;
  }
  if (store.BGColor != kQZNoColor) {
    SetBGColor(store.BGColor);
    any = true;
  }
  ForgetCharset();
  return any;
}

// ---------------------------------------------------------------- the attribute text

void TQZAbstractCharAttrInterface::WriteAttrString(bool numeric, bool shortNames, int lastId,
                                                   AnsiString& text) {
  // Lets the concrete class load its attributes before the ids are asked for one by one.
  ReadAttrs(true);
  TQZRTFProps* props = GetRTFProps();
  TQZStringBuilder out(500, 1252);
  for (int id = 1; id <= lastId; ++id) {
    int value = 0;
    if (!GetCharAttr(id, value)) continue;
    // The numeric form keeps font numbers and palette indexes raw, so it only makes sense with the
    // same property store.
    if (numeric) {
      out.AddChar('P');
      out.AddNameValue(std::to_string(id), value);
      continue;
    }
    const TQZCodeNameRec& row = QZAttrCodeNames[id - 1];
    out.Add(shortNames ? row.ShortName : row.LongName);
    out.AddChar(':');
    // Without a property store, fonts and colours fall through to their raw numbers.
    if (id == attr::CharFont && props != nullptr)
      AddQuoted(out, props->GetFontName(value));
    else if (IsColourId(id) && props != nullptr)
      out.Add(ColorWord(props->GetPaletteColor(value)));
    else
      out.AddInt(value);
    out.AddChar(';');
  }
  text = out.GetAnsiString();
}

void TQZAbstractCharAttrInterface::GetAttrString(bool numeric, bool shortNames, AnsiString& text) {
  WriteAttrString(numeric, shortNames, kQZCharAttrCount, text);
}

void TQZAbstractCharAttrInterface::GetAttrStringNoSheet(bool shortNames, AnsiString& text) {
  // CharStyleSheet is the last of the ids, so stopping one short leaves out just that one.
  WriteAttrString(false, shortNames, attr::CharStyleSheet - 1, text);
}

void TQZAbstractCharAttrInterface::SetAttrString(std::string_view text, bool merge,
                                                 bool shortNames) {
  BeginUpdate();
  try {
    ReadAttrText(text, merge, shortNames);
  } catch (...) {
    // The bracket must close on failure too, or the interface would stay in its updating state;
    // items read before the exception remain set.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Reads one "name:value" item per round. Ordinary ids are written at once, but style values are
// also remembered, because mask and on bits can only be combined correctly once the whole text has
// been read.
void TQZAbstractCharAttrInterface::ReadAttrText(std::string_view text, bool merge,
                                                bool shortNames) {
  if (!merge) Clear();

  bool maskSeen = false;
  int maskValue = 0, onValue = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    i = SkipBlanks(text, i);
    if (i >= n) break;
    const std::size_t colon = text.find(':', i);
    // A remainder without a colon holds no further item, so reading ends there.
    if (colon == std::string_view::npos) break;
    const std::string_view name = text.substr(i, colon - i);
    i = SkipBlanks(text, colon + 1);
    if (i >= n) break;
    const char first = text[i];
    if (first == '"' || first == '\'') {
      const std::size_t close = text.find(first, i + 1);
      // A quoted value may contain semicolons; when the closing quote is missing it runs to the
      // end of the text.
      const std::size_t end = close == std::string_view::npos ? n : close;
      const AnsiString value(text.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? n : close + 1;
      // Quoted values are taken for these four attributes, in both name forms and any letter case,
      // whatever shortNames says. Under other names they are skipped.
      if (SameTextAscii(name, "CharFont") || SameTextAscii(name, "cF")) {
        if (TQZRTFProps* props = GetRTFProps()) SetCharAttr(attr::CharFont, props->GetFontNr(value));
      } else if (SameTextAscii(name, "CharFontSize") || SameTextAscii(name, "cS")) {
        std::int32_t size = 0;
        // The quoted size is in hundredths of a point, so '1050' means 10.5 points. Text that is
        // no number gives the default size: 10 points would become 1000.
        if (!pw::TryStrToInt(TrimBlanks(value), size))
          size = static_cast<std::int32_t>(std::nearbyint(QZGlobals().DefaultFontSize * 100.0));
        SetCharAttr(attr::CharFontSize, size);
      } else if (SameTextAscii(name, "CharColor") || SameTextAscii(name, "cC")) {
        SetColorAttrText(attr::CharColor, value);
      } else if (SameTextAscii(name, "CharBGColor") || SameTextAscii(name, "cBC")) {
        SetColorAttrText(attr::CharBGColor, value);
      }
    } else {
      const std::size_t semicolon = text.find(';', i);
      const std::size_t end = semicolon == std::string_view::npos ? n : semicolon;
      const std::string_view value = text.substr(i, end - i);
      i = end;
      // The first character decides: a digit or a minus means a number, anything else is read as
      // colour text.
      if ((first >= '0' && first <= '9') || first == '-') {
        const int number = NumberOf(value);
        int id = 0;
        // Zero, which NumberOf also returns for malformed numbers, leaves id at 0, so the item is
        // skipped.
        if (number != 0) {
          // The numeric form is accepted in either name mode; it needs a capital P and a first
          // digit from 1 to 9.
          if (name.size() > 1 && name[0] == 'P' && name[1] >= '1' && name[1] <= '9')
            id = NumberOf(name.substr(1));
          else
            id = FindCharAttrNameID(name, shortNames);
        }
        // When merging, the style values wait for the end, since writing them here would overwrite
        // styles the text does not mention.
        if (id == attr::CharStyleMask) {
          maskValue = number;
          maskSeen = true;
          if (!merge) SetCharAttr(id, number);
        } else if (id == attr::CharStyleON) {
          onValue = number;
          if (!merge) SetCharAttr(id, number);
        } else if (id > 0) {
          // A negative number is passed on and so removes the id.
          SetCharAttr(id, number);
        }
      } else if (const int id = FindCharAttrNameID(name, shortNames); id > 0) {
        SetColorAttrText(id, AnsiString(value));
      }
    }
    i = SkipBlanks(text, i);
    if (i < n && text[i] == ';') ++i;
  }

  if (merge) {
    // Without a mask the on bits decide themselves. With mask 7 and on 1, bit 1 is switched on,
    // bits 2 and 4 off, and other styles keep their state.
    if (!maskSeen)
      SetStyleBits(onValue, onValue);
    else if (maskValue != 0)
      SetStyleBits(maskValue, onValue);
  } else {
    // On bits without a mask become their own mask. With a mask, CharStyleON is written even if it
    // is 0, because a zero item was skipped above: "CharStyleMask:4;CharStyleON:0;" must still
    // leave that style decided and off.
    if (!maskSeen && onValue != 0) SetCharAttr(attr::CharStyleMask, onValue);
    if (maskSeen) SetCharAttr(attr::CharStyleON, onValue);
  }
}

}  // namespace qz
