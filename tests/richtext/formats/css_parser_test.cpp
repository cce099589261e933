// The CSS parser: cutting sheets and declarations, classifying atoms, converting lengths and
// colours, and the declarations written into attribute lists and character records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/formats/css_parser.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/formatting/format_fixture.h"

namespace qz::fmt::testing {
namespace {

namespace at = qz::attr;

// Checks the parser from the inside out: a declaration is cut into atoms with a kind, a rule
// gathers declarations, a sheet gathers rules, and applying a rule writes attributes into a style,
// a paragraph or a character record. Declaration() returns the parsed element by value so that a
// test can parse and query in one expression. The applying tests use the fixture's property store,
// where fonts and colours become indexes, and a rule must be parsed before it is applied. Tests
// that convert pixels set the resolution to 96 first, as the expected twips depend on it.
TQZCSSParserStyleElement Declaration(std::string_view text) {
  TQZCSSParserStyleElement element;
  element.Parse(text);
  return element;
}

TEST(CssParser, SheetsSplitIntoRulesPerSelector) {
  TQZCSSParser parser;
  // h1 and h2 share one block but become two rules; with the comment and p.x that makes four, and
  // the HTML comment marks add none.
  parser.ParseStyleSheet("<!-- h1, h2 { color: red } /* note */ p.x{margin:0} -->");
  ASSERT_EQ(parser.Count(), 4);
  EXPECT_EQ(parser.GetRule(0)->Selector, "h1");
  EXPECT_EQ(parser.GetRule(1)->Selector, " h2");  // the leading blank stays
  EXPECT_EQ(parser.GetRule(1)->DeclarationCount(), 1);
  EXPECT_TRUE(parser.GetRule(2)->IsCommentRule);
  EXPECT_EQ(parser.GetRule(3)->Selector, "p.x");
  parser.ParseStyleSheet("a{b:c}");
  EXPECT_EQ(parser.Count(), 1);  // each sheet replaces the rules of the one before
}

TEST(CssParser, DeclarationsAndComments) {
  TQZCSSParserStyle rule;
  // The enclosing quotes are dropped, the comment counts as an element of its own kind, and the
  // trailing x adds nothing, hence three.
  rule.ParseDeclarations("'color: red; /* note */ margin: 0 ; x'");
  ASSERT_EQ(rule.DeclarationCount(), 3);
  EXPECT_EQ(rule.GetDeclaration(0)->GetName(), "color");
  EXPECT_EQ(rule.GetDeclaration(1)->Kind, TQZCSSParserStyleElement::kComment);
  EXPECT_EQ(rule.GetDeclaration(2)->GetName(), "margin");

  rule.ParseDeclarations("a:1} b:2");
  ASSERT_EQ(rule.DeclarationCount(), 2);  // declarations after a "}" are still read
  EXPECT_EQ(rule.GetDeclaration(1)->GetName(), "b");
  rule.ParseDeclarations("font-family: \"a;b\"");
  EXPECT_EQ(rule.DeclarationCount(), 2);  // ";" ends a declaration even inside quotes
}

TEST(CssParser, NamesAndAtoms) {
  struct Case {
    const char* text;
    const char* name;
    int property;
    std::vector<TQZCSSValueKind> kinds;
  };
  // Property 0 marks a name that is not known. A dot in a name reads as a dash. The unit em gives
  // cssvNone, while the word none is an ordinary identifier; of the border only the width remains
  // as an atom.
  const std::vector<Case> cases = {
      {"margin.left: 1in", "margin-left", 71, {cssvIn}},
      {"color : red", "color ", 0, {cssvIdent}},  // a blank before the colon: custom
      {"margin: 10px 0", "margin", 69, {cssvPx, cssvInteger}},
      {"border: 1px solid rgb(1,2,3)", "border", 45, {cssvPx}},
      {"font-size: 12em none", "font-size", 4, {cssvNone, cssvIdent}},
      {"x: 12 1.5 1,5 --3 50% 'q'", "x", 0,  // "," parts values
       {cssvInteger, cssvNumber, cssvInteger, cssvInteger, cssvInteger, cssvPercent, cssvString}},
      {"background-image: url('a b.png')", "background-image", 39, {cssvURL}},
      {"no colon", "", 0, {}},
  };
  for (const Case& c : cases) {
    const TQZCSSParserStyleElement d = Declaration(c.text);
    EXPECT_EQ(d.GetName(), c.name) << c.text;
    EXPECT_EQ(d.PropertyIndex, c.property) << c.text;
    std::vector<TQZCSSValueKind> kinds;
    for (int i = 0; i < d.AtomCount(); ++i) kinds.push_back(d.GetAtom(i)->Kind);
    EXPECT_EQ(kinds, c.kinds) << c.text;
  }
  EXPECT_EQ(Declaration("x: --3").GetAtom(0)->Number, 3);
  // Parsed on its own, an atom reads the comma as a decimal mark; inside a declaration the comma
  // has already split 1,5 into two integers.
  TQZCSSParserAtom comma;
  comma.Parse("1,5");
  EXPECT_EQ(comma.Kind, cssvNumber);
  EXPECT_EQ(comma.Number, 1.5);
  EXPECT_EQ(Declaration("x: url('a b.png')").GetAtom(0)->Text, "a b.png");
}

TEST(CssParser, LengthsInTwips) {
  SetQZCSSResolution(96);
  struct Case {
    const char* value;
    bool points;
    std::int32_t twips;
  };
  // An inch is 1440 twips: 10px at 96 per inch is 10 * 1440 / 96 = 150, and 1cm is 1440 / 2.54,
  // rounded to 567. A number without a unit counts as points when the flag is set, 12 * 20 = 240,
  // and as inches otherwise, 12 * 1440 = 17280.
  const std::vector<Case> cases = {
      {"0.5in", false, 720}, {"1cm", false, 567},   {"10px", false, 150},  {"12", true, 240},
      {"12", false, 17280},  {"2pt", false, 40},    {"25.4mm", false, 1440},
      {"1e99in", false, 0},  // "e9" is no unit
      {"99999999999999in", false, 2147483647},  // clamped, never a range error
      {"-99999999999999in", false, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    TQZCSSParserAtom atom;
    atom.Parse(c.value);
    EXPECT_EQ(atom.AsTwipsFor(c.points), c.twips) << c.value;
  }
  TQZCSSParserAtom word;
  word.Parse("auto");
  EXPECT_THROW(word.AsInteger(), EQZCSSValueError);
}

TEST(CssParser, Colours) {
  struct Case {
    const char* value;
    std::uint32_t colour;
  };
  // Results hold blue in the high byte and red in the low one, so rgb(255, 0, 128) is 0x8000FF.
  // Eight hex digits are taken as such a value without swapping, and a bare number is the value
  // itself.
  const std::vector<Case> cases = {
      {"#ff0000", 0x0000FF},        {"red", 0x0000FF},     {"RED", 0x0000FF},
      {"rgb(255, 0, 128)", 0x8000FF}, {"#f00", kQZCSSNoColor}, {"transparent", kQZCSSNoColor},
      {"#00112233", 0x112233},      {"clRed", 0x0000FF},   {"clNoSuchName", kQZCSSNoColor},
      {"teal", 0x808000},           {"'navy'", 0x800000},  {"12", 12},
  };
  for (const Case& c : cases) {
    const TQZCSSParserStyleElement d = Declaration(std::string("color: ") + c.value);
    EXPECT_EQ(d.GetColor(kQZCSSNoColor), c.colour) << c.value;
  }
  EXPECT_EQ(Declaration("color: rgb(255, 0, 128)").GetAtom(0)->Text, "#FF0080");
}

class CssApplyTest : public FormatTest {
 protected:
  // Each call replaces the member style, so attributes from an earlier rule cannot leak in, and a
  // reference returned before must not be used after the next call.
  qz::TQZTextStyle& Apply(const char* css, bool forCharacters = false) {
    style = std::make_unique<qz::TQZTextStyle>(&props);
    TQZCSSParserStyleQZ rule;
    rule.ForCharacters = forCharacters;
    rule.ParseDeclarations(css);
    rule.ApplyTo(props, *style, 0);
    return *style;
  }
  qz::TQZAttrRecord Chars(const char* css, bool forCharacters = true) {
    qz::TQZAttrRecord record;
    TQZCSSParserStyleQZ rule;
    rule.ForCharacters = forCharacters;
    rule.ParseDeclarations(css);
    rule.ApplyToCharAttr(props, record);
    return record;
  }
  std::unique_ptr<qz::TQZTextStyle> style;
};

TEST_F(CssApplyTest, ParagraphAttributes) {
  SetQZCSSResolution(96);
  // Stands for an absent attribute; no case expects -999 as a real value, so presence and value
  // are checked by one comparison.
  constexpr std::int32_t kNone = -999;
  struct Case {
    const char* css;
    std::vector<std::pair<int, std::int32_t>> attrs;  // kNone: absent
  };
  // Font sizes are stored in hundredths of a point and percent widths in hundredths of a percent:
  // 12 becomes 1200, 50% becomes 5000. The border flags add up to 1 + 2 + 4 + 8 = 15 for all four
  // sides. 99999in would be 143998560 twips, far above the limit of 0x7FFFFF, 8388607.
  const std::vector<Case> cases = {
      {"border: 1px solid; border-left-style: none", {{at::BorderFlags, 1}, {at::BorderWidthT, 15}}},
      {"border: 1px solid", {{at::BorderFlags, 15}, {at::BorderType, 0}}},
      {"margin: 10px 20px",
       {{at::SpaceBefore, 150}, {at::SpaceAfter, 150}, {at::IndentLeft, 300}, {at::IndentRight, 300}}},
      {"margin: 1in 2in 3in",
       {{at::SpaceBefore, 1440}, {at::IndentLeft, 2880}, {at::IndentRight, 4320}, {at::SpaceAfter, 4320}}},
      {"margin: auto", {{at::SpaceBefore, kNone}, {at::IndentLeft, kNone}}},
      {"margin: -1in", {{at::SpaceBefore, -36}, {at::IndentRight, -36}}},
      {"margin-left: -1in", {{at::IndentLeft, -1440}}},
      {"margin-left: 99999in", {{at::IndentLeft, 0x7FFFFF}}},  // clamped to what a word holds
      {"font-size: large", {{at::CharFontSize, 1100}}},
      {"font-size: 12", {{at::CharFontSize, 1200}}},
      {"list-style: decimal", {{at::NumberMode, 8}}},
      {"list-style: square", {{at::NumberMode, 16}}},
      {"list-style: none", {{at::NumberMode, 0}}},
      {"border-width: 0.5in", {{at::BorderWidth, kNone}, {at::BorderFlags, kNone}}},
      {"border-width: 2px", {{at::BorderWidth, 30}, {at::BorderFlags, 15}}},
      {"text-decoration: none", {{at::CharStyleMask, kNone}}},
      {"width: 50%", {{at::COLWIDTH_PC, 5000}}},
      {"width: 1in", {{at::COLWIDTH, 1440}}},
      {"text-align: center; text-indent: 12pt", {{at::Alignment, 1}, {at::IndentFirst, 240}}},
      {"line-height: 150%", {{at::LineHeight, 150}, {at::SpaceBetween, kNone}}},
      {"vertical-align: middle", {{at::VertAlignment, 1}}},
      {"background-color: #00ff00", {{at::ShadingValue, 100}}},
      {"page-break-after: always", {{at::ParFlags, 8192}}},
      {"page-break-before: always", {{at::ParFlags, 256}}},
      {"color: clNoSuchName; margin-top: 1pt", {{at::CharColor, kNone}, {at::SpaceBefore, 20}}},
  };
  for (const Case& c : cases) {
    qz::TQZTextStyle& s = Apply(c.css);
    for (const auto& [id, value] : c.attrs) EXPECT_EQ(s.GetAttrDef(id, kNone), value) << c.css << " id " << id;
  }
}

TEST_F(CssApplyTest, FontsColoursAndCharacterStyles) {
  qz::TQZTextStyle& s = Apply("font-family: \"ms sans serif\"; font-weight: bold; color: red");
  // A style stores Arial in place of this font name; character records keep the name, as the last
  // test checks.
  EXPECT_EQ(s.GetAttrDef(at::CharFont, -1), props.GetFontNr("Arial"));
  EXPECT_TRUE(s.GetAttrDef(at::CharStyleON, 0) & 1);
  EXPECT_EQ(s.GetColorAttr(at::CharColor), 0x0000FFu);

  qz::TQZTextStyle& sub = Apply("vertical-align: sub", true);
  EXPECT_EQ(sub.GetAttrDef(at::CharStyleON, 0), 1 << qz::afsSub);
  EXPECT_FALSE(sub.HasAttr(at::VertAlignment));

  qz::TQZTextStyle& page = Apply("tabstop-right: 1in 2in; mso-style-next: Body");
  EXPECT_EQ(page.TabCount(), 2);
  WideString next;
  EXPECT_TRUE(page.GetStringAttr(qz::attr::NextStyleName, next));
  EXPECT_EQ(next, u"Body");

  auto* par = new TParagraph(body);
  body->FirstPar = par;
  TQZCSSParserStyle rule;
  rule.ParseDeclarations("page-break-before: always");
  // On a paragraph the break becomes a state instead of the ParFlags bit a style gets, and the
  // third argument arrives as the numbering level.
  rule.ApplyTo(props, *par, 2);
  EXPECT_TRUE(par->HasState(qz::parstate::PageBreak));
  EXPECT_EQ(par->GetAttrDef(at::NumberLevel, 0), 2);
}

TEST_F(CssApplyTest, CharacterRecords) {
  struct Case {
    const char* css;
    bool forCharacters;
    int id;
    int value;  // -1: absent
  };
  // Here text-decoration: none stores an explicit 0, where -1 would mean no entry. 99999pt is
  // 9999900 hundredths and is cut to the 16-bit maximum, 65535. Without ForCharacters,
  // vertical-align and background-color leave no entry in the record.
  const std::vector<Case> cases = {
      {"font-size: large", true, at::CharFontSize, 1100},
      {"font-size: 12", true, at::CharFontSize, 1200},
      {"font-size: 99999pt", true, at::CharFontSize, 0xFFFF},  // clamped, not a range error
      {"text-decoration: none", true, at::CharStyleON, 0},
      {"text-decoration: underline", true, at::CharStyleON, 1 << qz::afsUnderline},
      {"text-transform: uppercase", true, at::CharStyleON, 1 << qz::afsUppercaseStyle},
      {"vertical-align: super", true, at::CharStyleON, 1 << qz::afsSuper},
      {"vertical-align: super", false, at::CharStyleON, -1},
      {"background-color: red", false, at::CharBGColor, -1},
      {"font: 12pt \"Courier New\"", true, at::CharFontSize, 1200},
  };
  for (const Case& c : cases) {
    const qz::TQZAttrRecord record = Chars(c.css, c.forCharacters);
    EXPECT_EQ(record.Has(c.id) ? record.Get(c.id) : -1, c.value) << c.css;
  }
  const qz::TQZAttrRecord family = Chars("font-family: \"ms sans serif\"");
  EXPECT_EQ(family.Get(at::CharFont), props.GetFontNr("ms sans serif"));
  // Without this check the comparison above would also pass if both names led to the same font
  // entry.
  EXPECT_NE(props.GetFontNr("ms sans serif"), props.GetFontNr("Arial"));
  // An unreadable colour falls back to the index of black here, while the style test above finds
  // no attribute at all for clNoSuchName.
  const qz::TQZAttrRecord colour = Chars("color: nonsense");
  EXPECT_EQ(colour.Get(at::CharColor), props.ColorToIndex(0));
}

}  // namespace
}  // namespace qz::fmt::testing
