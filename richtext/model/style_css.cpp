// The CSS form of a text style: the declarations the HTML writer puts into style attributes and
// style sheets. Lengths go out in inches and font sizes in points, each with two decimals and
// "." as the separator whatever the locale. Texts inside quotes (font names, style names) are
// escaped the CSS way, so that no value can end its string or the style element it stands in.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/code_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "richtext/model/string_builder.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"
#include "richtext/model/units.h"

namespace qz {
namespace {

constexpr int kCSSCapacity = 500;
constexpr std::uint32_t kCSSCodePage = 1252;
constexpr std::int32_t kUnset = -100000;  // a margin or padding the style does not hold
constexpr int kHairline = 15;             // twips; thinner borders go out as one pixel

// numerator / denominator with two decimals, halves rounded away from zero.
AnsiString FixedTwo(std::int64_t numerator, std::int64_t denominator) {
  // The sign is taken off first, because integer division cuts towards zero and would round the
  // two signs differently. The denominator must not be 0.
  const bool negative = (numerator < 0) != (denominator < 0);
  const std::int64_t n = std::llabs(numerator) * 100, d = std::llabs(denominator);
  // Adding half the divisor before dividing does the rounding: 567 twips over 1440 give (56700 +
  // 720) / 1440 = 39, written as 0.39.
  const std::int64_t hundredths = (n + d / 2) / d;
  // A value that rounds to nothing loses its minus sign: -5 twips give 0.00, not -0.00.
  AnsiString text = negative && hundredths != 0 ? "-" : "";
  text += std::to_string(hundredths / 100);
  text += '.';
  text += static_cast<char>('0' + hundredths % 100 / 10);
  text += static_cast<char>('0' + hundredths % 10);
  return text;
}

AnsiString Inches(std::int64_t twips) { return FixedTwo(twips, kTwipsPerInch) + "in"; }

// A CSS string in single quotes. Quotes, the backslash, the characters that end markup and
// control characters go out as hexadecimal escapes; the blank after each ends the escape.
void AddCSSQuoted(TQZStringBuilder& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.AddChar('\'');
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative, pass for control characters and
    // index kHex out of range.
    const auto u = static_cast<unsigned char>(c);
    if (u == 0) continue;
    if (u < 0x20 || u == 0x7F || c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>' ||
        c == '&') {
      out.AddChar('\\');
      // The high digit is left out when it is 0, so a line feed becomes \a and a blank, an
      // apostrophe \27 and a blank. Without that blank, the B of A&B would be read as a third
      // digit of \26.
      if (u >= 16) out.AddChar(kHex[u >> 4]);
      out.AddChar(kHex[u & 15]);
      out.AddChar(' ');
    } else {
      out.AddChar(c);
    }
  }
  out.AddChar('\'');
}

// The value is written as it stands; font and style names go through AddCSSQuoted instead.
void AddDeclaration(TQZStringBuilder& out, std::string_view property, std::string_view value) {
  out.Add(property);
  out.AddChar(':');
  out.Add(value);
  out.AddChar(';');
}

// Four sides as one shorthand when they allow it, else each side that is set on its own.
void AddBox(TQZStringBuilder& out, std::string_view property, std::int32_t left,
            std::int32_t right, std::int32_t top, std::int32_t bottom) {
  // The shorthand needs a value for every side, so one missing side forces the longhand form,
  // which leaves that side to other rules. A side of 0 counts as set.
  if (left != kUnset && right != kUnset && top != kUnset && bottom != kUnset) {
    AnsiString value;
    // CSS reads one length as four equal sides, two as vertical then horizontal, and four as top,
    // right, bottom, left, which is not the order of the parameters. Left and right 1440 with top
    // and bottom 720 give 0.50in 1.00in.
    if (left == right && top == bottom && left == top)
      value = Inches(top);
    else if (left == right && top == bottom)
      value = Inches(top) + " " + Inches(left);
    else
      value = Inches(top) + " " + Inches(right) + " " + Inches(bottom) + " " + Inches(left);
    AddDeclaration(out, property, value);
    return;
  }
  const std::string name(property);
  if (left != kUnset) AddDeclaration(out, name + "-left", Inches(left));
  if (right != kUnset) AddDeclaration(out, name + "-right", Inches(right));
  if (top != kUnset) AddDeclaration(out, name + "-top", Inches(top));
  if (bottom != kUnset) AddDeclaration(out, name + "-bottom", Inches(bottom));
}

// "border" and the side, then the part: the property name is put together in the output.
void AddBorderDeclaration(TQZStringBuilder& out, std::string_view sideText, std::string_view part,
                          std::string_view value) {
  // With sideText -left and part -width this writes border-left-width; an empty sideText gives
  // border-width, which covers the four sides at once.
  out.Add("border");
  out.Add(sideText);
  AddDeclaration(out, part, value);
}

void AddBorderGroup(TQZStringBuilder& out, const TQZTextStyle& style, int side,
                    std::string_view sideText) {
  // The style has to go out with width and colour, because a CSS border without a style does not
  // show.
  AddBorderDeclaration(out, sideText, "-style", "solid");
  const std::int32_t width = style.GetBorderWidth(side);
  // FixedTwo would turn 7 twips into 0.00in, so thin lines, a width of 0 included, get a pixel
  // instead. 15 twips come out as 0.01in.
  AddBorderDeclaration(out, sideText, "-width", width >= kHairline ? Inches(width) : AnsiString("1px"));
  AddBorderDeclaration(out, sideText, "-color", QZColorToHTML(style.GetBorderColor(side)));
}

void AddBorders(TQZStringBuilder& out, const TQZTextStyle& style, std::int32_t flags) {
  struct TSide {
    int Side;           // as the text style numbers border sides
    std::int32_t Mask;  // in BorderFlags
    int ColorId;
    int WidthId;
    const char* Text;
  };
  // The order here is left, top, right, bottom, unlike the left, right, top, bottom of the margin
  // and padding arrays in GetCSSString. Flags 5 therefore mean left and right.
  static constexpr TSide kSides[] = {
      {0, 1, attr::BorderColorL, attr::BorderWidthL, "-left"},
      {1, 2, attr::BorderColorT, attr::BorderWidthT, "-top"},
      {2, 4, attr::BorderColorR, attr::BorderWidthR, "-right"},
      {3, 8, attr::BorderColorB, attr::BorderWidthB, "-bottom"},
  };
  const std::int32_t colour = style.GetAttrDef(attr::BorderColor, 0);
  const std::int32_t width = style.GetAttrDef(attr::BorderWidth, 0);
  // The short form needs the four flag bits and no side that departs from the general colour and
  // width. A side without its own attribute falls back on the general value and so compares equal.
  bool same = true;
  for (const TSide& s : kSides)
    same = same && (flags & s.Mask) != 0 && style.GetAttrDef(s.ColorId, colour) == colour &&
           style.GetAttrDef(s.WidthId, width) == width;
  if (same) {
    AddBorderGroup(out, style, 1, "");
    return;
  }
  for (const TSide& s : kSides)
    if (flags & s.Mask) AddBorderGroup(out, style, s.Side, s.Text);
}

}  // namespace

AnsiString QZCSSQuoted(std::string_view text) {
  TQZStringBuilder out(static_cast<int>(text.size()) + 8, kCSSCodePage);
  AddCSSQuoted(out, text);
  return out.GetAnsiString();
}

// Declarations follow the order of the attribute words, with the shading in front and margin,
// padding and borders at the end, since these need several words gathered first. The previous
// content of text is replaced.
void GetCSSString(TQZTextStyle& style, AnsiString& text, bool skipMargins, bool withBorders) {
  TQZStringBuilder out(kCSSCapacity, kCSSCodePage);
  const TQZRTFProps* props = style.Props();
  const auto colourOf = [props](std::int32_t index) {
    return QZColorToHTML(props != nullptr ? props->GetPaletteColor(index) : kQZNoColor);
  };
  const auto stringOf = [props](std::int32_t index) {
    return props != nullptr ? pw::WideToAnsi(props->GetString(index)) : AnsiString();
  };

  bool background = false;
  const int shadingId = style.HasAttr(attr::BGColor) ? attr::BGColor
                        : style.HasAttr(attr::FGColor) ? attr::FGColor
                                                       : 0;
  if (shadingId != 0) {
    const std::uint32_t colour =
        props != nullptr ? props->GetPaletteColor(style.GetAttrDef(shadingId, 0)) : kQZNoColor;
    const int shading = style.GetAttrDef(attr::ShadingValue, 100);
    AddDeclaration(out, "background-color", QZColorToHTML(LightenColor(colour, shading)));
    // The flag stops CharBGColor below from writing a second background-color, which would
    // override this one as the later declaration.
    background = true;
  }

  std::int32_t margin[4] = {kUnset, kUnset, kUnset, kUnset};   // left, right, top, bottom
  std::int32_t padding[4] = {kUnset, kUnset, kUnset, kUnset};
  std::int32_t borderFlags = 0;
  for (std::uint32_t word : style.Attrs()) {
    const std::int32_t value = QZAttrWordValue(word);
    const int id = QZAttrWordId(word);
    switch (id) {
      case attr::CharFont:
        out.Add("font-family:");
        AddCSSQuoted(out, props != nullptr ? props->GetFontName(value) : AnsiString());
        out.AddChar(';');
        break;
      case attr::CharFontSize:
        // The value is in hundredths of a point: 1150 gives 11.50pt.
        AddDeclaration(out, "font-size", FixedTwo(value, 100) + "pt");
        break;
      case attr::CharStyleON: {
        static constexpr struct {
          int Bit;
          const char* Declaration;
        } kStyles[] = {
            {afsBold, "font-weight:bold;"},
            {afsItalic, "font-style:italic;"},
            {afsUnderline, "text-decoration:underline;"},
            {afsStrikeOut, "text-decoration: line-through;"},
            {afsSmallCaps, "font-variant: small-caps;"},
            {afsUppercaseStyle, "text-transform: uppercase;"},
        };
        for (const auto& s : kStyles)
          if (value & (1 << s.Bit)) out.Add(s.Declaration);
        // Superscript and subscript share one property, so superscript wins when both bits are
        // set.
        if (value & (1 << afsSuper))
          out.Add("vertical-align: super;");
        else if (value & (1 << afsSub))
          out.Add("vertical-align: sub;");
        break;
      }
      case attr::CharColor:
        AddDeclaration(out, "color", colourOf(value));
        break;
      case attr::CharBGColor:
        if (!background) AddDeclaration(out, "background-color", colourOf(value));
        break;
      case attr::IndentLeft:
      case attr::IndentRight:
        // IndentLeft and IndentRight must be neighbouring ids, as their difference is the index, 0
        // or 1. SpaceBefore and SpaceAfter fill 2 and 3 in the same way, and the four padding ids
        // must run left, right, top, bottom.
        margin[id - attr::IndentLeft] = value;
        break;
      case attr::SpaceBefore:
      case attr::SpaceAfter:
        margin[2 + id - attr::SpaceBefore] = value;
        break;
      case attr::IndentFirst:
        // The first-line indent counts as a margin here; a hanging indent of -360 goes out as
        // -0.25in.
        if (!skipMargins) AddDeclaration(out, "text-indent", Inches(value));
        break;
      case attr::LineHeight:
        if (value != 0) AddDeclaration(out, "line-height", std::to_string(value) + "%");
        break;
      case attr::SpaceBetween:
        // The sign is dropped because CSS allows no negative line height: -240 and 240 both give
        // 0.17in.
        if (value != 0) AddDeclaration(out, "line-height", Inches(std::llabs(value)));
        break;
      case attr::PaddingLeft:
      case attr::PaddingRight:
      case attr::PaddingTop:
      case attr::PaddingBottom:
        padding[id - attr::PaddingLeft] = value;
        break;
      case attr::Alignment: {
        static constexpr const char* kAlign[] = {"left", "center", "right", "justify"};
        if (value >= 0 && value < 4) AddDeclaration(out, "text-align", kAlign[value]);
        break;
      }
      case attr::VertAlignment: {
        static constexpr const char* kVAlign[] = {"top", "middle", "bottom"};
        if (value >= 0 && value < 3) AddDeclaration(out, "vertical-align", kVAlign[value]);
        break;
      }
      case attr::BorderFlags:
        borderFlags = value;
        break;
      case attr::NextStyleName:
        // The mso- names are not standard CSS; a reader that does not know them skips the
        // declaration.
        out.Add("mso-style-next:");
        AddCSSQuoted(out, stringOf(value));
        out.AddChar(';');
        break;
      case attr::UnresolvedBaseStyle:
        out.Add("mso-style-parent:");
        AddCSSQuoted(out, stringOf(value));
        out.AddChar(';');
        break;
      default:
        break;
    }
  }

  if (!skipMargins) AddBox(out, "margin", margin[0], margin[1], margin[2], margin[3]);
  AddBox(out, "padding", padding[0], padding[1], padding[2], padding[3]);
  if (withBorders && borderFlags != 0) AddBorders(out, style, borderFlags);
  text = out.GetAnsiString();
}

}  // namespace qz
