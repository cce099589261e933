/*
 * Pins the exact CSS text that GetCSSString writes for a text style. Each test fills the fixture's
 * style, which works on the fixture's property store, and compares the whole string, so the order
 * of declarations, the decimals and the closing semicolons all count. Indents, spacing and
 * paddings go in as 1440ths of an inch and come out in inches with two decimals. Attributes pile
 * up between calls until ClearAll or Box empties the style.
 */
#include <gtest/gtest.h>

#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

class StyleCSSTest : public ::testing::Test {
 protected:
  AnsiString CSS(bool skipMargins = false, bool withBorders = true) {
    AnsiString text;
    GetCSSString(style, text, skipMargins, withBorders);
    return text;
  }
  // A side given as kNone stays absent, which is not the same as 0: a zero side is still written,
  // an absent one is not.
  void Box(int first, std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom) {
    style.ClearAll();
    // Ids in the order left, right, then top and bottom (margins 17, 18, 20, 21; paddings 24..27).
    const bool margins = first == attr::IndentLeft;
    const int ids[4] = {first, first + 1, margins ? attr::SpaceBefore : first + 2,
                        margins ? attr::SpaceAfter : first + 3};
    const std::int32_t values[4] = {left, right, top, bottom};
    for (int i = 0; i < 4; ++i)
      if (values[i] != kNone) style.SetAttr(ids[i], values[i]);
  }
  static constexpr std::int32_t kNone = -1000000;

  // Must stay ahead of style, which is built with a pointer to it and has to be destroyed first.
  TQZRTFProps props;
  TQZTextStyle style{&props};
};

TEST_F(StyleCSSTest, MarginsAndPaddingsTakeTheShortestForm) {
  // Four set sides share one declaration in the CSS order top, right, bottom, left: 300, 200, 400,
  // 100 give 0.21, 0.14, 0.28, 0.07. One absent side forces a declaration per side. Halves round
  // away from zero: -180/1440 is -0.125 and gives -0.13.
  const struct {
    std::int32_t left, right, top, bottom;
    const char* margin;
  } cases[] = {
      {1440, 1440, 1440, 1440, "margin:1.00in;"},
      {720, 720, 0, 0, "margin:0.00in 0.50in;"},
      {100, 200, 300, 400, "margin:0.21in 0.14in 0.28in 0.07in;"},
      {720, kNone, kNone, -180, "margin-left:0.50in;margin-bottom:-0.13in;"},
      {kNone, 36, 1, kNone, "margin-right:0.03in;margin-top:0.00in;"},
      {kNone, kNone, kNone, kNone, ""},
  };
  for (const auto& c : cases) {
    Box(attr::IndentLeft, c.left, c.right, c.top, c.bottom);
    EXPECT_EQ(c.margin, CSS()) << c.margin;
    EXPECT_EQ("", CSS(true)) << c.margin;
    Box(attr::PaddingLeft, c.left, c.right, c.top, c.bottom);
    std::string padding = c.margin;
    // The per-side form holds the word twice, hence the loop; it ends because "padding" does not
    // contain "margin".
    for (std::size_t at; (at = padding.find("margin")) != std::string::npos;)
      padding.replace(at, 6, "padding");
    EXPECT_EQ(padding, CSS(true)) << c.margin;  // paddings are written whatever the margins
  }
}

TEST_F(StyleCSSTest, CharacterAttributes) {
  style.SetFontName("Times New Roman");
  style.SetAttr(attr::CharFontSize, 1200);
  style.SetColorAttr(attr::CharColor, 0xFF);
  style.SetColorAttr(attr::CharBGColor, 0x123456);
  // Bit 6 is the one left out. With the remaining bits on, super is written and sub is not,
  // although afsSub alone does give sub below.
  style.SetAttr(attr::CharStyleON, 0x1BF);  // all but hidden
  EXPECT_EQ(
      "font-family:'Times New Roman';font-size:12.00pt;color:red;background-color:#563412;"
      "font-weight:bold;font-style:italic;text-decoration:underline;"
      "text-decoration: line-through;font-variant: small-caps;text-transform: uppercase;"
      "vertical-align: super;",
      CSS());
  style.ClearAll();
  style.SetAttr(attr::CharStyleON, 1 << afsSub);
  style.SetAttr(attr::CharFontSize, 1050);
  EXPECT_EQ("vertical-align: sub;font-size:10.50pt;", CSS());
}

TEST_F(StyleCSSTest, ShadingWinsOverTheCharacterBackground) {
  style.SetColorAttr(attr::CharBGColor, 0xFF);
  style.SetColorAttr(attr::FGColor, 0x000080);
  EXPECT_EQ("background-color:maroon;", CSS());
  // Each channel moves half the way to 255 and is cut down: 0x80 gives 191 (bf), 0 gives 127 (7f).
  style.SetAttr(attr::ShadingValue, 50);
  EXPECT_EQ("background-color:#bf7f7f;", CSS());  // halfway to white
  style.SetColorAttr(attr::BGColor, 0xFF0000);
  EXPECT_EQ("background-color:#7f7fff;", CSS());  // BGColor before FGColor
}

TEST_F(StyleCSSTest, ParagraphAttributes) {
  style.SetAttr(attr::IndentFirst, -360);
  style.SetAttr(attr::LineHeight, 150);
  // A negative value comes out as its size, 240/1440 = 0.17in. It follows the percentage, so a
  // browser lets it win.
  style.SetAttr(attr::SpaceBetween, -240);
  style.SetAttr(attr::Alignment, 3);
  style.SetAttr(attr::VertAlignment, 1);
  style.SetAttr(attr::NextStyleName, props.AddString(u"Body"));
  style.SetAttr(attr::UnresolvedBaseStyle, props.AddString(u"Base"));
  EXPECT_EQ(
      "text-indent:-0.25in;line-height:150%;line-height:0.17in;text-align:justify;"
      "vertical-align:middle;mso-style-next:'Body';mso-style-parent:'Base';",
      CSS());
  EXPECT_EQ(
      "line-height:150%;line-height:0.17in;text-align:justify;vertical-align:middle;"
      "mso-style-next:'Body';mso-style-parent:'Base';",
      CSS(true));
  style.ClearAll();
  style.SetAttr(attr::LineHeight, 0);
  style.SetAttr(attr::SpaceBetween, 0);
  style.SetAttr(attr::Alignment, 4);
  style.SetAttr(attr::VertAlignment, 3);
  EXPECT_EQ("", CSS());
}

TEST_F(StyleCSSTest, QuotedTextsAreEscaped) {
  style.SetFontName("O'Neil <b>");
  style.SetAttr(attr::NextStyleName, props.AddString(u"a\\b\"c\nd&"));
  // The blank ends each hex escape; without it \22 followed by c would read as the single code
  // 22c.
  EXPECT_EQ("font-family:'O\\27 Neil \\3c b\\3e ';mso-style-next:'a\\5c b\\22 c\\a d\\26 ';", CSS());
}

TEST_F(StyleCSSTest, Borders) {
  style.SetAttr(attr::BorderFlags, 15);
  style.SetAttr(attr::BorderWidth, 30);
  style.SetColorAttr(attr::BorderColor, 0xFF);
  style.SetAttr(attr::BorderWidthT, 30);  // the same as the common width
  EXPECT_EQ("border-style:solid;border-width:0.02in;border-color:red;", CSS());
  EXPECT_EQ("", CSS(false, false));

  // A width of 14 becomes 1px, while 15 below is written as 0.01in. Sides without a width of their
  // own fall back to the common 30. Flags 7 leave out the bottom, so the joint form no longer
  // fits.
  style.SetAttr(attr::BorderWidthL, 14);
  style.SetAttr(attr::BorderFlags, 7);
  EXPECT_EQ(
      "border-left-style:solid;border-left-width:1px;border-left-color:red;"
      "border-top-style:solid;border-top-width:0.02in;border-top-color:red;"
      "border-right-style:solid;border-right-width:0.02in;border-right-color:red;",
      CSS());

  style.ClearAll();
  style.SetAttr(attr::BorderFlags, 8);
  style.SetAttr(attr::BorderWidthB, 15);
  EXPECT_EQ("border-bottom-style:solid;border-bottom-width:0.01in;border-bottom-color:black;", CSS());
}

}  // namespace
}  // namespace qz
