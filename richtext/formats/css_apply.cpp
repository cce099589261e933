// CSS declarations written into attribute lists and character-attribute records.
#include <algorithm>
#include <cmath>

#include "richtext/formats/css_parser.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz::fmt {

namespace {

namespace at = qz::attr;
using Element = TQZCSSParserStyleElement;

// Passed to GetLength as the result for "no length here". Zero and small negative lengths are real
// values, so callers compare with this number instead of testing for 0.
constexpr std::int32_t kNotLength = -1000000;
// Lower bound that Box puts on margin and padding values: -100 is stored as -36, while -20 stays
// -20. Single writes its value without this bound.
constexpr std::int32_t kMarginFloor = -36;
constexpr std::int32_t kWidestBorder = 360;  // border widths from here on are not taken
// Eleven points at 20 twips a point. FontSizeTwips returns it when a declaration has no usable
// number.
constexpr std::int32_t kDefaultFontTwips = 220;

// What an attribute word holds: 24 bits with sign.
constexpr std::int32_t kAttrMax = 0x7FFFFF;
// The negative side reaches one further than the positive one, as in two's complement: -8388608 to
// 8388607.
constexpr std::int32_t kAttrMin = -0x800000;

// Takes 64 bits so that a rounded or scaled value arrives whole and is limited here, not cut off
// on the way. 9000000 is stored as 8388607 and does not wrap into a negative number.
void SetClamped(qz::TQZTextStyle& target, int id, std::int64_t value) {
  target.SetAttr(id, static_cast<std::int32_t>(std::clamp<std::int64_t>(value, kAttrMin, kAttrMax)));
}

// Fits a value to the 16-bit entries of a character-attribute record. Negatives become 0 and 70000
// becomes 65535, so a caller for whom a negative means "not found" must test for it first.
std::uint16_t Clamp16(std::int64_t value) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 0xFFFF));
}

// Twips in hundredths of a point, halves away from zero.
std::int64_t HundredthPoints(std::int32_t twips) {
  // A twip is a twentieth of a point, so the result is five times the input: 240 twips give 1200,
  // which is 12 points. The product is formed in double because a large 32-bit twip count times
  // 100 would overflow an int.
  return static_cast<std::int64_t>(std::llround(static_cast<double>(twips) * 100.0 / 20.0));
}

// Looks at the first value only and also takes a bare number without a unit. Any other kind of
// value, or none at all, yields the 220 twip default, so a size given as a plain word still sets
// 11 points and does not leave the size alone.
std::int32_t FontSizeTwips(const Element& declaration) {
  const TQZCSSParserAtom* first = declaration.GetAtom(0);
  if (first == nullptr || !(first->IsLength() || first->Kind == cssvInteger || first->Kind == cssvNumber))
    return kDefaultFontTwips;
  return first->AsTwipsFor(true);
}

// The values joined by "," and then, when it starts with one, the leading double-quoted name.
AnsiString FamilyText(const Element& declaration) {
  // A joined text of "Times New Roman",serif comes back as Times New Roman. If the closing quote
  // is absent, everything after the opening one is taken. Text that doesn't begin with a quote is
  // returned as it is, commas included.
  AnsiString text = declaration.AsValueText(false);
  if (!text.empty() && text.front() == '"') {
    const std::size_t close = text.find('"', 1);
    text = text.substr(1, close == AnsiString::npos ? AnsiString::npos : close - 1);
  }
  return text;
}

// Callers treat a negative result as "no such font" and leave the font attribute untouched.
int FontIndex(qz::TQZRTFProps& props, std::string_view name) { return props.GetFontNr(name); }

// The table order decides, not the order of the values: with both "dashed" and "none" present the
// result is 1, because "none" is the first row. A word without a row, such as "solid", gives 0,
// the same number that Border stores for "solid". The inherit flag is set only when no row
// matched, and tells the caller to ignore the 0.
int BorderStyleNumber(const Element& declaration, bool& inherit) {
  struct Word {
    const char* Text;
    int Number;
  };
  static constexpr Word kWords[] = {
      {"none", 1},    {"hidden", 1}, {"dotted", 5}, {"dashed", 6}, {"double", 4},
      {"grooved", 8}, {"ridge", 12}, {"inset", 8},  {"outset", 12},
  };
  inherit = false;
  for (const Word& word : kWords)
    if (declaration.HasValue(word.Text)) return word.Number;
  inherit = declaration.HasValue("inherit");
  return 0;
}

// The attribute ids for one edge of a border, with the edge's bit in BorderFlags. It lets the same
// step methods serve a single edge and the whole box.
struct Side {
  int Type, Color, Width, Bit;
};
constexpr Side kCssLeft{at::BorderTypeL, at::BorderColorL, at::BorderWidthL, 1};
constexpr Side kCssTop{at::BorderTypeT, at::BorderColorT, at::BorderWidthT, 2};
constexpr Side kCssRight{at::BorderTypeR, at::BorderColorR, at::BorderWidthR, 4};
constexpr Side kCssBottom{at::BorderTypeB, at::BorderColorB, at::BorderWidthB, 8};
// Uses the attribute ids shared by the four edges, and 15 is 1 + 2 + 4 + 8, the bits of left, top,
// right and bottom together.
constexpr Side kCssAll{at::BorderType, at::BorderColor, at::BorderWidth, 15};

// The words of "list-style", row by row; a later row with the same word wins.
struct ListWord {
  const char* Text;
  int Mode;
};
constexpr ListWord kListWords[] = {
    {"none", 0},         {"circle", 24},      {"disc", 19},         {"decimal", 1},
    {"upper-roman", 2},  {"lower-roman", 3},  {"upper-alpha", 4},   {"lower-alpha", 5},
    {"decimal", 6},      {"decimal", 7},      {"decimal", 8},       {"square", 15},
    {"square", 16},      {"decimal-leading-zero", 23},
};

// Writes one style's declarations into one target. Apply picks a handler by property index, and
// each handler writes to the target at once, so a later declaration overrides an earlier one for
// the same attribute. Edge bits are the exception: they gather in Accumulator until ApplyTo stores
// them after the last declaration. The object holds references, so the property store and the
// target must outlive it.
class Applier {
 public:
  Applier(qz::TQZRTFProps& props, qz::TQZTextStyle& target, bool forCharacters)
      : props_(props), target_(target), forCharacters_(forCharacters) {}

  // Edge bits collected by StyleStep and WidthStep. Zero means that neither step marked an edge,
  // and ApplyTo then leaves BorderFlags alone.
  std::int32_t Accumulator = 0;

  // Property indexes without a case are skipped silently, so unsupported CSS leaves the target as
  // it was.
  void Apply(const Element& d) {
    // The first value as a colour or a length, read only by the properties that take one.
    const auto colour = [&d] { return d.GetColor(kQZCSSNoColor); };
    const auto x1 = [&d] { return d.GetLength(0, kNotLength, false); };
    switch (d.PropertyIndex) {
      case 2: Font(d); break;                                        // font
      case 3: FontFamily(d); break;                                  // font-family
      case 4: SetClamped(target_, at::CharFontSize, HundredthPoints(FontSizeTwips(d))); break;
      case 5: Styles(d, qz::afsItalic, {"italic", "oblique"}); break;  // font-style
      case 6: Styles(d, qz::afsSmallCaps, {"small-caps", nullptr}); break;
      case 7: Styles(d, qz::afsBold, {"bold", "bolder"}); break;     // font-weight
      case 16: LineHeight(d); break;
      case 21: TextAlign(d); break;
      case 23: TextDecoration(d); break;
      case 24:                                                       // text-indent
        // An indent of 0 is written like any other; only a value that is no length keeps the
        // present indent.
        if (const std::int32_t x = x1(); x != kNotLength) SetClamped(target_, at::IndentFirst, x);
        break;
      case 31: VerticalAlign(d); break;
      case 38: BackgroundColor(colour()); break;
      case 44: target_.SetColorAttr(at::CharColor, colour()); break;   // color
      case 45: Border(d); break;
      case 46: SideStep(d, kCssBottom); break;
      case 47: ColorStep(colour(), kCssBottom); break;
      case 48: StyleStep(d, kCssBottom); break;
      case 49: WidthStep(d, kCssBottom); break;
      case 51: ColorStep(colour(), kCssAll); break;                       // border-color
      case 52: SideStep(d, kCssLeft); break;
      case 53: ColorStep(colour(), kCssLeft); break;
      case 54: StyleStep(d, kCssLeft); break;
      case 55: WidthStep(d, kCssLeft); break;
      case 56: SideStep(d, kCssRight); break;
      case 57: ColorStep(colour(), kCssRight); break;
      case 58: StyleStep(d, kCssRight); break;
      case 59: WidthStep(d, kCssRight); break;
      case 60: StyleStep(d, kCssAll); break;                            // border-style
      case 61: SideStep(d, kCssTop); break;
      case 62: ColorStep(colour(), kCssTop); break;
      case 63: StyleStep(d, kCssTop); break;
      case 64: WidthStep(d, kCssTop); break;
      case 65: WidthStep(d, kCssAll); break;                            // border-width
      case 69: Box(d, at::SpaceBefore, at::SpaceAfter, at::IndentLeft, at::IndentRight); break;
      case 70: Single(x1(), at::SpaceAfter); break;                    // margin-bottom
      case 71: Single(x1(), at::IndentLeft); break;
      case 72: Single(x1(), at::IndentRight); break;
      case 73: Single(x1(), at::SpaceBefore); break;
      case 74: Box(d, at::PaddingTop, at::PaddingBottom, at::PaddingLeft, at::PaddingRight); break;
      case 75: Single(x1(), at::PaddingBottom); break;
      case 76: Single(x1(), at::PaddingLeft); break;
      case 77: Single(x1(), at::PaddingRight); break;
      case 78: Single(x1(), at::PaddingTop); break;
      case 88: ListStyle(d); break;
      case 102: Width(d); break;
      case 104:                                                      // page-break-after
        // OR-ed in, since ParFlags holds other bits too, such as the 256 that PageBreakBefore may
        // have set.
        if (d.HasValue("always")) target_.OrAttr(at::ParFlags, 8192);
        break;
      case 105: PageBreakBefore(d); break;
      case 106:
      case 107: Tabs(d, qz::tkLeft); break;
      case 108: Tabs(d, qz::tkRight); break;
      case 109: Tabs(d, qz::tkCenter); break;
      case 110: Tabs(d, qz::tkDecimal); break;
      case 112: StyleName(d, qz::attr::NextStyleName); break;
      case 113: StyleName(d, qz::attr::UnresolvedBaseStyle); break;
      default: break;
    }
  }

 private:
  // Sorts the values by their kind and not by position: a length sets the size, a word counts only
  // if it reads as a colour, and a quoted string names the font. When two values of one kind
  // occur, the later one stays.
  void Font(const Element& d) {
    for (int i = 0; i < d.AtomCount(); ++i) {
      const TQZCSSParserAtom& atom = *d.GetAtom(i);
      if (atom.IsLength()) {
        SetClamped(target_, at::CharFontSize, HundredthPoints(atom.AsTwipsFor(true)));
      } else if (atom.Kind == cssvIdent) {
        const std::uint32_t c = atom.AsColor();
        if (c != kQZCSSNoColor) target_.SetColorAttr(at::CharColor, c);
      } else if (atom.Kind == cssvString) {
        const int font = FontIndex(props_, atom.Text);
        if (font >= 0) SetClamped(target_, at::CharFont, font);
      }
    }
  }

  void FontFamily(const Element& d) {
    AnsiString name = FamilyText(d);
    // The "@" has to go before the name is compared, so that "@ms sans serif" is also replaced by
    // Arial. The empty test guards front(), which must not be called on an empty string.
    if (!name.empty() && name.front() == '@') name.erase(0, 1);
    if (qz::SameTextAscii(name, "ms sans serif")) name = "Arial";
    const int font = FontIndex(props_, name);
    if (font >= 0) SetClamped(target_, at::CharFont, font);
  }

  // "normal" switches the style off and one of the given words switches it on; any other value
  // leaves it as it was. A property with a single word passes nullptr as the second entry, hence
  // the null test in the loop.
  void Styles(const Element& d, qz::TOneWrtStyle style, std::initializer_list<const char*> onWords) {
    const std::int32_t bit = 1 << style;
    if (d.IsValue("normal")) {
      target_.ExcludeCharStyles(bit);
      return;
    }
    for (const char* word : onWords)
      if (word != nullptr && d.IsValue(word)) target_.IncludeCharStyles(bit);
  }

  // Line height and space between exclude each other, as in the setters of TQZSetModeControl:
  // writing one deletes the other, so the target never keeps both from this property. A percentage
  // goes to LineHeight as a whole number, 150% as 150; other values go to SpaceBetween in twips.
  void LineHeight(const Element& d) {
    const TQZCSSParserAtom* first = d.GetAtom(0);
    if (first == nullptr) return;
    if (first->Kind == cssvPercent) {
      // The number is limited before rounding because llround has no defined result for a double
      // beyond the range of long long. SetClamped then narrows it to the attribute range.
      SetClamped(target_, at::LineHeight, std::llround(std::clamp(first->Number, -1e9, 1e9)));
      target_.DelAttr(at::SpaceBetween);
    } else {
      SetClamped(target_, at::SpaceBetween, first->AsTwips());
      target_.DelAttr(at::LineHeight);
    }
  }

  // The stored codes are 0 left, 1 center, 2 right and 3 justify. Another word keeps the present
  // alignment.
  void TextAlign(const Element& d) {
    if (d.IsValue("left")) target_.SetAttr(at::Alignment, 0);
    if (d.IsValue("right")) target_.SetAttr(at::Alignment, 2);
    if (d.IsValue("center")) target_.SetAttr(at::Alignment, 1);
    if (d.IsValue("justify")) target_.SetAttr(at::Alignment, 3);
  }

  void TextDecoration(const Element& d) {
    if (d.IsValue("normal")) {
      target_.ExcludeCharStyles(1 << qz::afsUnderline);
      target_.ExcludeCharStyles(1 << qz::afsStrikeOut);
    }
    if (d.IsValue("underline")) target_.IncludeCharStyles(1 << qz::afsUnderline);
    if (d.IsValue("line-through")) target_.IncludeCharStyles(1 << qz::afsStrikeOut);
  }

  // The property has two meanings. For a character style it is superscript or subscript, and
  // switching one on clears the other so that both are never left on. For other styles it is the
  // vertical position, stored as 0, 1 or 2. The early return keeps a character style from changing
  // VertAlignment.
  void VerticalAlign(const Element& d) {
    const std::int32_t super = 1 << qz::afsSuper, sub = 1 << qz::afsSub;
    if (forCharacters_) {
      if (d.IsValue("normal")) target_.ExcludeCharStyles(super | sub);
      if (d.IsValue("super")) {
        target_.IncludeCharStyles(super);
        target_.ExcludeCharStyles(sub);
      }
      if (d.IsValue("sub")) {
        target_.IncludeCharStyles(sub);
        target_.ExcludeCharStyles(super);
      }
      return;
    }
    if (d.IsValue("top")) target_.SetAttr(at::VertAlignment, 0);
    if (d.IsValue("middle")) target_.SetAttr(at::VertAlignment, 1);
    if (d.IsValue("bottom")) target_.SetAttr(at::VertAlignment, 2);
  }

  // For a style that is not a character style, colour and a shading value of 100 are written as a
  // pair. If no colour could be read, both keep their former values.
  void BackgroundColor(std::uint32_t colour) {
    if (forCharacters_) {
      target_.SetColorAttr(at::CharBGColor, colour);
    } else if (colour != kQZCSSNoColor) {
      target_.SetColorAttr(at::BGColor, colour);
      target_.SetAttr(at::ShadingValue, 100);
    }
  }

  // Handles the values in any order. Widths and colours are written to the four separate edges,
  // while the line style goes to the shared BorderType.
  void Border(const Element& d) {
    for (int i = 0; i < d.AtomCount(); ++i) {
      const TQZCSSParserAtom& atom = *d.GetAtom(i);
      if (atom.IsLength()) {
        const std::int32_t width = atom.AsTwipsFor(true);
        for (const int id : {at::BorderWidthL, at::BorderWidthT, at::BorderWidthR, at::BorderWidthB})
          SetClamped(target_, id, width);
        // A width is what switches the edges on here; a style or colour without a width does not
        // touch the flags.
        target_.SetAttr(at::BorderFlags, 15);
      } else if (atom.IsWord()) {
        const AnsiString word = atom.AsPlainText();
        if (qz::SameTextAscii(word, "solid")) {
          target_.SetAttr(at::BorderType, 0);
        } else if (qz::SameTextAscii(word, "double")) {
          target_.SetAttr(at::BorderType, 4);
        } else if (qz::SameTextAscii(word, "dashed")) {
          target_.SetAttr(at::BorderType, 6);
        } else if (qz::SameTextAscii(word, "dotted")) {
          target_.SetAttr(at::BorderType, 5);
        } else {
          // Reached only by words that are not one of the four line styles. A word that is no
          // colour either is dropped.
          const std::uint32_t c = atom.AsColor();
          if (c != kQZCSSNoColor)
            for (const int id : {at::BorderColorL, at::BorderColorT, at::BorderColorR, at::BorderColorB})
              target_.SetColorAttr(id, c);
        }
      }
    }
  }

  // Stores the line style, unless the value is "inherit", which keeps the present one. The edge's
  // bit is set in either case, so it records that the edge was mentioned, whatever style was
  // given.
  void StyleStep(const Element& d, const Side& side) {
    bool inherit = false;
    const int number = BorderStyleNumber(d, inherit);
    if (!inherit) target_.SetAttr(side.Type, number);
    Accumulator |= side.Bit;
  }

  void ColorStep(std::uint32_t colour, const Side& side) {
    if (colour != kQZCSSNoColor) target_.SetColorAttr(side.Color, colour);
  }

  // Takes the first length below 360 twips and stops. In a mixed value such as "solid red 1pt" the
  // words are passed over and 20 is stored. 17pt is 340 and accepted, 18pt is 360 and skipped. If
  // nothing fits, neither the width nor the edge's bit changes.
  void WidthStep(const Element& d, const Side& side) {
    for (int i = 0; i < d.AtomCount(); ++i) {
      const TQZCSSParserAtom& atom = *d.GetAtom(i);
      if (!atom.IsLength() || atom.AsTwips() >= kWidestBorder) continue;
      SetClamped(target_, side.Width, atom.AsTwips());
      Accumulator |= side.Bit;
      return;
    }
  }

  // The three steps each read the whole declaration and pick out their own part. For "1pt solid
  // red" on the left edge, StyleStep stores type 0 and sets bit 1, ColorStep stores red, and
  // WidthStep stores 20 twips.
  void SideStep(const Element& d, const Side& side) {
    StyleStep(d, side);
    ColorStep(d.GetColor(kQZCSSNoColor), side);
    WidthStep(d, side);
  }

  void Single(std::int32_t value, int id) {
    if (value != kNotLength) SetClamped(target_, id, value);
  }

  // margin and padding: top, right, bottom, left by the number of values.
  void Box(const Element& d, int top, int bottom, int left, int right) {
    // Writes one value to several attributes. A value that is no length, such as "auto", leaves
    // its own sides alone while the other values are still applied.
    const auto put = [&](int index, std::initializer_list<int> ids) {
      const std::int32_t value = d.GetLength(index, kNotLength, false);
      if (value == kNotLength) return;
      for (const int id : ids) SetClamped(target_, id, std::max(value, kMarginFloor));
    };
    switch (d.AtomCount()) {
      case 0: break;
      case 1: put(0, {top, bottom, left, right}); break;
      // "10pt 20pt" gives 200 twips to top and bottom and 400 to left and right.
      case 2:
        put(0, {top, bottom});
        put(1, {left, right});
        break;
      case 3:
        put(0, {top});
        put(1, {left});
        put(2, {right, bottom});
        break;
      // Four values or more; those after the fourth are ignored.
      default:
        put(0, {top});
        put(1, {right});
        put(2, {bottom});
        put(3, {left});
        break;
    }
  }

  void ListStyle(const Element& d) {
    // The loop runs through the whole table without stopping. "decimal" therefore stores 1, 6 and
    // 7 in turn and ends at 8, and "square" ends at 16. "none" stands in the first row, so another
    // listed word in the same declaration overrides it.
    for (const ListWord& word : kListWords)
      if (d.HasValue(word.Text)) target_.SetAttr(at::NumberMode, word.Mode);
  }

  // A percentage is stored in hundredths, so 12.5% becomes 1250 in COLWIDTH_PC. Other values go to
  // COLWIDTH in twips.
  void Width(const Element& d) {
    const TQZCSSParserAtom* first = d.GetAtom(0);
    if (first == nullptr) return;
    if (first->Kind == cssvPercent)
      SetClamped(target_, at::COLWIDTH_PC, std::llround(std::clamp(first->Number * 100, -1e9, 1e9)));
    else
      SetClamped(target_, at::COLWIDTH, first->AsTwips());
  }

  void PageBreakBefore(const Element& d) {
    if (!d.HasValue("always")) return;
    // A paragraph has its own setter for the break. For any other target the cast gives null and
    // the break is kept as bit 256 of ParFlags, beside the bits already there.
    if (auto* par = dynamic_cast<qz::TParagraph*>(&target_))
      par->SetPageBreak(true);
    else
      target_.OrAttr(at::ParFlags, 256);
  }

  void Tabs(const Element& d, qz::TTabKind kind) {
    // The limits keep position plus kQZTabBias between 0 and 0x3FFFF, which is 18 bits, so a
    // slightly negative tab position can still be expressed. Each value of the declaration adds
    // one tab of the same kind.
    for (int i = 0; i < d.AtomCount(); ++i)
      target_.AddTab(std::clamp(d.GetAtom(i)->AsTwips(), -qz::kQZTabBias, 0x3FFFF - qz::kQZTabBias), kind, 0, 0);
  }

  // Accepts exactly one non-empty value; a declaration with several is ignored as a whole. The
  // bytes are converted from code page 1252 because the attribute takes a wide string.
  void StyleName(const Element& d, int id) {
    if (d.AtomCount() != 1 || d.GetAtom(0)->Text.empty()) return;
    const pw::WideString name = qz::AnsiToWideCP(1252, d.GetAtom(0)->Text);
    target_.SetStringAttr(id, name);
  }

  qz::TQZRTFProps& props_;
  qz::TQZTextStyle& target_;
  bool forCharacters_;
};

}  // namespace

// Declarations are applied in list order. The number level comes after them, and 0 or less means
// that the caller gives none.
void TQZCSSParserStyle::ApplyTo(qz::TQZRTFProps& props, qz::TQZTextStyle& target, int numberLevel) const {
  Applier applier(props, target, AppliesToCharacters());
  for (const TQZCSSParserStyleElement& declaration : declarations_)
    if (!declaration.IsComment()) applier.Apply(declaration);
  if (numberLevel > 0) SetClamped(target, at::NumberLevel, numberLevel);
  // Stored once after the loop, since SetAttr replaces the whole value and a write per step would
  // lose the edges marked before. A left style and a top width give 1 | 2 = 3.
  if (applier.Accumulator != 0) target.SetAttr(at::BorderFlags, applier.Accumulator);
}

// Counterpart of ApplyTo for a character-attribute record. Only font, text and colour properties
// have a case; paragraph properties such as margins and borders are ignored. Values are narrowed
// to 16 bits, and colours are stored as palette indexes from the property store.
void TQZCSSParserStyle::ApplyToCharAttr(qz::TQZRTFProps& props, qz::TQZAttrRecord& record) const {
  const bool forCharacters = AppliesToCharacters();
  // Changes one bit and keeps the others; a record without CharStyleON counts as 0. Switching a
  // style off also writes the entry, so afterwards the record has CharStyleON even if its value is
  // 0.
  const auto styleOn = [&](int style, bool on) {
    std::uint16_t value = record.Has(at::CharStyleON) ? record.Get(at::CharStyleON) : 0;
    const auto bit = static_cast<std::uint16_t>(1u << style);
    value = static_cast<std::uint16_t>(on ? value | bit : value & ~bit);
    record.Set(at::CharStyleON, value);
  };
  const auto fontFrom = [&](std::string_view name) {
    const int font = FontIndex(props, name);
    // The sign is tested before Clamp16, which would turn a failed lookup into index 0 and so into
    // a font nobody asked for.
    if (font >= 0) record.Set(at::CharFont, Clamp16(font));
  };
  for (const TQZCSSParserStyleElement& d : declarations_) {
    if (d.IsComment()) continue;
    switch (d.PropertyIndex) {
      case 2:  // font
        for (int i = 0; i < d.AtomCount(); ++i) {
          const TQZCSSParserAtom& atom = *d.GetAtom(i);
          // Bare numbers count as sizes here, as they do in FontSizeTwips. Values of other kinds,
          // such as words, are passed over.
          if (atom.IsLength() || atom.Kind == cssvInteger || atom.Kind == cssvNumber)
            record.Set(at::CharFontSize, Clamp16(HundredthPoints(atom.AsTwipsFor(true))));
          else if (atom.Kind == cssvString)
            fontFrom(atom.Text);
        }
        break;
      case 3: fontFrom(FamilyText(d)); break;
      case 4: record.Set(at::CharFontSize, Clamp16(HundredthPoints(FontSizeTwips(d)))); break;
      case 5:  // font-style
        if (d.IsValue("normal")) styleOn(qz::afsItalic, false);
        if (d.IsValue("italic") || d.IsValue("oblique")) styleOn(qz::afsItalic, true);
        break;
      case 6:  // font-variant
        if (d.IsValue("normal")) styleOn(qz::afsSmallCaps, false);
        if (d.IsValue("small-caps")) styleOn(qz::afsSmallCaps, true);
        break;
      case 7:  // font-weight
        if (d.IsValue("normal")) styleOn(qz::afsBold, false);
        if (d.IsValue("bold") || d.IsValue("bolder")) styleOn(qz::afsBold, true);
        break;
      case 23:  // text-decoration
        if (d.IsValue("none")) styleOn(qz::afsUnderline, false);
        if (d.IsValue("underline")) styleOn(qz::afsUnderline, true);
        if (d.IsValue("line-through")) styleOn(qz::afsStrikeOut, true);
        break;
      case 28:  // text-transform
        // There is just one uppercase style to map to, so "capitalize" is treated like "uppercase"
        // and "lowercase" like "none".
        if (d.IsValue("none") || d.IsValue("lowercase")) styleOn(qz::afsUppercaseStyle, false);
        if (d.IsValue("uppercase") || d.IsValue("capitalize")) styleOn(qz::afsUppercaseStyle, true);
        break;
      case 31:  // vertical-align
        if (!forCharacters) break;
        // Makes sure that the record has CharStyleON even when none of the words below matches; an
        // existing value is written back unchanged.
        record.Set(at::CharStyleON, record.Has(at::CharStyleON) ? record.Get(at::CharStyleON) : 0);
        if (d.IsValue("super")) styleOn(qz::afsSuper, true);
        if (d.IsValue("normal")) {
          styleOn(qz::afsSuper, false);
          styleOn(qz::afsSub, false);
          // After "normal" the superscript and subscript bits are clear in CharStyleON but set in
          // CharStyleMask. The mask's other bits are kept.
          const std::uint16_t mask = record.Has(at::CharStyleMask) ? record.Get(at::CharStyleMask) : 0;
          record.Set(at::CharStyleMask,
                     static_cast<std::uint16_t>(mask | (1u << qz::afsSuper) | (1u << qz::afsSub)));
        }
        if (d.IsValue("sub")) styleOn(qz::afsSub, true);
        break;
      case 38: {  // background-color
        if (!forCharacters) break;
        const std::uint32_t c = d.GetColor(kQZCSSNoColor);
        // Without a readable colour the background becomes white; ApplyTo would instead hand the
        // no-colour value to the target.
        record.Set(at::CharBGColor, Clamp16(props.ColorToIndex(c == kQZCSSNoColor ? 0xFFFFFF : c)));
        break;
      }
      case 44: {  // color
        const std::uint32_t c = d.GetColor(kQZCSSNoColor);
        // Without a readable colour the text becomes black, colour value 0.
        record.Set(at::CharColor, Clamp16(props.ColorToIndex(c == kQZCSSNoColor ? 0 : c)));
        break;
      }
      default: break;
    }
  }
}

}  // namespace qz::fmt
