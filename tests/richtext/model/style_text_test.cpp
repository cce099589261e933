/*
 * Checks that the "Key:value;" text GetStyleString makes of a style gives the same style when
 * SetStyleString reads it, even in another property store whose font, colour and string numbers
 * differ. Round-trip tests write from the first store's style, read into the second store's copy,
 * then compare values or write again and compare texts. Other tests pin the reader's rules for
 * keys, quotes, tabs and list entries, and the colour texts that both directions rely on. The last
 * test carries whole style lists from store to store.
 */
#include "richtext/model/style_text.h"

#include <gtest/gtest.h>

#include "platform/core/code_page.h"
#include "platform/core/str_convert.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

// withName governs more than the name: without it the base style and the next style are left out
// too. withTabs false drops the tab items and keeps the rest.
AnsiString Written(TQZTextStyle& style, bool withName, bool shortNames, bool withTabs = true) {
  AnsiString text;
  GetStyleString(style, text, withName, shortNames, withTabs);
  return text;
}

class StyleTextFormTest : public ::testing::Test {
 protected:
  // Enters the style in the store's own list, which is what lets a Style item find its id by name.
  // The fixture's style and copy are not entered there.
  TQZTextStyle& Named(const char* name, TQZRTFProps& in) {
    return *in.Styles().AddTextStyle(name, kQZAllUsers);
  }

  TQZRTFProps props;
  TQZTextStyle style{&props};
  TQZRTFProps other;  // a second store: fonts, colours and strings get other numbers there
  TQZTextStyle copy{&other};
};

TEST_F(StyleTextFormTest, WritesNameThenWordsInListOrderUnderLongOrShortNames) {
  style.SetName("Body");
  style.SetAttr(attr::IndentLeft, 360);
  style.SetColorAttr(attr::CharColor, 0xFF);
  EXPECT_EQ("Name:'Body';IndentLeft:360;CharColor:clRed;", Written(style, true, false));
  EXPECT_EQ("Name:'Body';IL:360;cC:clRed;", Written(style, true, true));
  EXPECT_EQ("IndentLeft:360;CharColor:clRed;", style.GetStyleString());
  EXPECT_EQ(style.GetStyleString(), StyleTextOf(style, qzstTabs));

  // The last argument asks for short names first, without which IL and cC would be unknown keys.
  // The one before it is the merge switch; false empties the target before reading.
  SetStyleString(copy, Written(style, true, true), false, true);
  EXPECT_EQ("Body", copy.GetName());
  EXPECT_EQ(360, copy.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(0xFFu, copy.GetColorAttr(attr::CharColor));
}

TEST_F(StyleTextFormTest, ValuesTravelByWhatTheyName) {
  // These two entries shift the numbering in the second store. Without them a reader that copied
  // raw numbers could pass by luck.
  other.GetFontNr("Courier New");  // font numbers differ between the stores
  other.AddString(u"filler");
  style.SetFontName("Times New Roman");
  style.SetStringAttr(attr::NumberTEXTB, u"(");
  style.SetStringAttr(attr::NumberTEXT, u"\x01.");
  style.SetColorAttr(attr::BGColor, 0x123456);
  style.SetAttr(attr::IndentFirst, -720);
  // An id without a name is written as P and its number, and the reader takes that form back.
  style.SetAttr(200, 5);
  style.SetAttr(attr::NextStyleName, style.AddString(u"Next one"));  // written as Next only
  const AnsiString text = Written(style, false, false);
  EXPECT_EQ(
      "CharFont:'Times New Roman';NumberTEXTB:'(';NumberTextW:'\x01.';BGColor:$00123456;"
      "IndentFirst:-720;P200:5;",
      text);

  SetStyleString(copy, text, false, false);
  EXPECT_EQ("Times New Roman", copy.GetFontName());
  // The font numbers really differ, so the equal names above show that the name travelled and not
  // the index.
  EXPECT_NE(style.GetAttrDef(attr::CharFont, -1), copy.GetAttrDef(attr::CharFont, -1));
  WideString value;
  ASSERT_TRUE(copy.GetStringAttr(attr::NumberTEXTB, value));
  EXPECT_EQ(u"(", value);
  ASSERT_TRUE(copy.GetStringAttr(attr::NumberTEXT, value));
  EXPECT_EQ(u"\x01.", value);
  EXPECT_EQ(0x123456u, copy.GetColorAttr(attr::BGColor));
  EXPECT_EQ(-720, copy.GetAttrDef(attr::IndentFirst, 0));
  EXPECT_EQ(5, copy.GetAttrDef(200, 0));
  EXPECT_EQ(text, Written(copy, false, false));
}

TEST_F(StyleTextFormTest, NameBaseAndNextStyleTravelByName) {
  TQZTextStyle& normal = Named("Normal", props);
  TQZTextStyle& heading = Named("Heading", props);
  // The base style is held as an id of this store, the next style as a string; in the text both
  // appear as names.
  heading.SetStyleID(props.Styles().IDOfName("Normal"));
  heading.SetStringAttr(attr::NextStyleName, u"Normal");
  heading.SetAttr(attr::SpaceAfter, 120);
  EXPECT_EQ("Name:'Heading';Style:'Normal';Next:'Normal';SpaceAfter:120;",
            Written(heading, true, false));
  EXPECT_EQ("SpaceAfter:120;", Written(heading, false, false));
  EXPECT_EQ("Style:'Normal';Next:'Normal';SpaceAfter:120;", StyleTextOf(heading, qzstBaseAndNext));
  (void)normal;

  // Read where Normal exists under another id, and where it does not exist at all.
  Named("Other", other);
  TQZTextStyle& there = Named("Normal", other);
  SetStyleString(copy, Written(heading, true, false), false, false);
  EXPECT_EQ("Heading", copy.GetName());
  EXPECT_EQ(other.Styles().IDOfTextStyle(&there), copy.GetStyleID());
  WideString next;
  ASSERT_TRUE(copy.GetStringAttr(attr::NextStyleName, next));
  EXPECT_EQ(u"Normal", next);

  // With no style of that name to point to, the id stays 0 and the name is kept in
  // UnresolvedBaseStyle instead.
  TQZRTFProps empty;
  TQZTextStyle orphan(&empty);
  SetStyleString(orphan, "Style:'Nowhere';", false, false);
  EXPECT_EQ(0, orphan.GetStyleID());
  WideString base;
  ASSERT_TRUE(orphan.GetStringAttr(attr::UnresolvedBaseStyle, base));
  EXPECT_EQ(u"Nowhere", base);
  EXPECT_EQ("", Written(orphan, true, false));  // the unresolved name is not written back
}

// A text with a single quote goes out in double quotes, which read back whole.
TEST_F(StyleTextFormTest, SingleQuotesSurviveTheRoundTrip) {
  TQZTextStyle& joes = Named("Joe's", props);
  TQZTextStyle& quoted = Named("Quoted", props);
  quoted.SetName("Quoted");
  quoted.SetStyleID(props.Styles().IDOfName("Joe's"));
  quoted.SetStringAttr(attr::NextStyleName, u"Joe's");
  quoted.SetFontName("O'Neil Sans");
  quoted.SetStringAttr(attr::NumberTEXT, u"\x01'");
  quoted.SetStringAttr(attr::NumberTEXTA, u"it's");
  (void)joes;
  const AnsiString text = Written(quoted, true, true);
  EXPECT_EQ(
      "Name:'Quoted';Style:\"Joe's\";Next:\"Joe's\";cF:\"O'Neil Sans\";NumberTextW:\"\x01'\";"
      "NTA:\"it's\";",
      text);

  // The base has to exist here before the text is read. Otherwise its name would end up as
  // unresolved, which is not written back, and the final comparison of texts would fail.
  Named("Joe's", other);
  SetStyleString(copy, text, false, true);
  EXPECT_EQ(other.Styles().IDOfName("Joe's"), copy.GetStyleID());
  EXPECT_EQ("O'Neil Sans", copy.GetFontName());
  WideString value;
  ASSERT_TRUE(copy.GetStringAttr(attr::NumberTEXTA, value));
  EXPECT_EQ(u"it's", value);
  EXPECT_EQ(text, Written(copy, true, true));

  // Both kinds of quote: no form reads back whole, the single quotes are dropped.
  TQZTextStyle both(&props);
  both.SetName("a'b\"c");
  EXPECT_EQ("Name:'ab\"c';", Written(both, true, false));
}

TEST_F(StyleTextFormTest, TabsWithTheirFillsAndColours) {
  // Note the argument order: AddTab takes position, kind, fill, colour, while GetTab hands back
  // position, colour, fill, kind.
  style.AddTab(720, tkLeft, 0, 0);
  style.AddTab(4320, tkRight, 1, 0);
  // Fill is a running setting that starts at 0 and is written only when it changes, ahead of the
  // tab it applies to. So the first tab needs no TabFill item.
  EXPECT_EQ("TabL:720;TabFill:1;TabR:4320;", Written(style, false, false));
  EXPECT_EQ("", Written(style, false, false, false));

  const int blue = props.ColorToIndex(0xFF0000);
  style.AddTab(5000, tkCenter, 1, blue);
  style.AddTab(6000, tkDecimal, 0, blue);
  style.AddTab(7000, tkBarTab, 0, 0);
  const AnsiString text = Written(style, false, false);
  // The tab at 5000 still has fill 1, so only its colour is announced. The one at 6000 keeps blue
  // and resets the fill, and the bar tab has to switch the colour back with clBlack.
  EXPECT_EQ(
      "TabL:720;TabFill:1;TabR:4320;TabFillColor:clBlue;TabC:5000;TabFill:0;TabD:6000;"
      "TabFillColor:clBlack;TabBar:7000;",
      text);

  SetStyleString(copy, text, false, false);
  ASSERT_EQ(5, copy.TabCount());
  const struct {
    int position, kind, fill;
    std::uint32_t colour;
  } expected[] = {{720, tkLeft, 0, 0},   {4320, tkRight, 1, 0},  {5000, tkCenter, 1, 0xFF0000},
                  {6000, tkDecimal, 0, 0xFF0000}, {7000, tkBarTab, 0, 0}};
  for (int i = 0; i < 5; ++i) {
    int position, colour, fill, kind;
    copy.GetTab(i, position, colour, fill, kind);
    EXPECT_EQ(expected[i].position, position) << i;
    EXPECT_EQ(expected[i].kind, kind) << i;
    EXPECT_EQ(expected[i].fill, fill) << i;
    // Colour indexes belong to one store, so the index is looked up in the reading store's
    // palette. Index 0 is taken as 0 without a lookup.
    EXPECT_EQ(expected[i].colour, colour == 0 ? 0u : other.GetPaletteColor(colour)) << i;
  }
}

TEST_F(StyleTextFormTest, ReaderRules) {
  struct Case {
    const char* text;
    int id;
    std::int32_t expected;  // -99: the id stays absent
  };
  // The P300 case looks at id 44, which is 300 & 0xFF: an id cut to eight bits would land there,
  // so its absence shows that the item is dropped whole.
  const Case cases[] = {
      {"IL:360;", attr::IndentLeft, -99},                    // short names not asked first
      {"IndentLeft : 360;", attr::IndentLeft, -99},         // the key holds the blank
      {"  indentleft:  360;", attr::IndentLeft, 360},       // long names in any case
      {"IndentLeft:360 ;", attr::IndentLeft, -99},          // a blank ends no integer
      {"IndentLeft:36x;", attr::IndentLeft, -99},           // not an integer
      {"IndentLeft:-5", attr::IndentLeft, -5},              // the last item needs no ";"
      {"Unknown:5;IndentRight:7;", attr::IndentRight, 7},
      {"IndentLeft", attr::IndentLeft, -99},                // no colon
      {"IndentLeft:", attr::IndentLeft, -99},
      {"P17:44;", attr::IndentLeft, 44},
      {"P200:5;", 200, 5},
      {"P300:5;", 300 & 0xFF, -99},                          // no room for the id in a word
      {"P1x:5;", 0, -99},
      {"p200:5;", 200, -99},                                 // the prefix is an upper-case P
  };
  // Each case gets a fresh style, so nothing from an earlier text can satisfy a later check.
  for (const Case& c : cases) {
    TQZTextStyle read(&props);
    SetStyleString(read, c.text, false, false);
    if (c.expected == -99)
      EXPECT_FALSE(read.HasAttr(c.id)) << c.text;
    else
      EXPECT_EQ(c.expected, read.GetAttrDef(c.id, -99)) << c.text;
  }
  TQZTextStyle read(&props);
  SetStyleString(read, "P1x:5;", false, false);
  // The table could only look at id 0 for this text; the count shows that no other id was set
  // either, such as 1 from the leading digit.
  EXPECT_EQ(0, read.AttrCount());
  SetStyleString(read, "SpaceBefore:\"7\";", false, false);  // the string 7, not the number
  EXPECT_EQ(u"7", read.GetString(read.GetAttrDef(attr::SpaceBefore, 0)));
  // An unclosed quote runs to the end of the text.
  SetStyleString(read, "Name:'open;IL:5", false, true);
  EXPECT_EQ("open;IL:5", read.GetName());
  // IL:5 went into the name instead of setting an indent, and SpaceBefore from the previous read
  // is gone because merging is off.
  EXPECT_EQ(0, read.AttrCount());
}

TEST_F(StyleTextFormTest, ShortNamesFirstFindTheHighestIdOfAShortName) {
  // ParKeepN is the long name of one id and the short name of another, 158, so the order of the
  // two searches decides which is found.
  EXPECT_EQ(158, FindAttrNameID("ParKeepN", true));
  EXPECT_EQ(attr::ParKeepN, FindAttrNameID("ParKeepN", false));
  EXPECT_EQ(attr::ParKeepN, FindAttrNameID("parkeepn", true));  // long names after short
  EXPECT_EQ(0, FindAttrNameID("il", true));                      // short names are exact
  EXPECT_EQ(attr::IndentLeft, FindAttrNameID("IL", true));
  EXPECT_EQ(0, FindAttrNameID("IL", false));
  EXPECT_EQ(0, FindAttrNameID("", true));

  // This is why the reader's flag should match the writer's: a long-name text read with short
  // names first puts this value under 158.
  SetStyleString(style, "ParKeepN:1;", false, true);
  EXPECT_EQ(1, style.GetAttrDef(158, 0));
  EXPECT_FALSE(style.HasAttr(attr::ParKeepN));
}

TEST_F(StyleTextFormTest, MergingKeepsWordsAndLeavesTheNameAlone) {
  style.SetName("Kept");
  style.SetAttr(attr::SpaceAfter, 5);
  style.AddTab(100, tkLeft, 0, 0);
  // Name, Style and Next are skipped when merging. No style Y exists here, so a Style item that
  // was obeyed would have left an UnresolvedBaseStyle behind; the check below rules that out.
  SetStyleString(style, "Name:'X';Style:'Y';Next:'Z';IndentLeft:7;", true, false);
  EXPECT_EQ("Kept", style.GetName());
  EXPECT_EQ(5, style.GetAttrDef(attr::SpaceAfter, 0));
  EXPECT_EQ(7, style.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_FALSE(style.HasAttr(attr::NextStyleName));
  EXPECT_FALSE(style.HasAttr(attr::UnresolvedBaseStyle));
  EXPECT_EQ(1, style.TabCount());

  // Without merging, the old words and the tab are cleared first, which leaves just the one new
  // attribute.
  SetStyleString(style, "IndentRight:1;", false, false);
  EXPECT_EQ(1, style.AttrCount());
  EXPECT_EQ(0, style.TabCount());
}

TEST_F(StyleTextFormTest, TabItemsAndTheirLimits) {
  // Six tabs are named and four arrive, since -14401 and 247744 fall just outside the accepted
  // range of -14400 to 247743. That range spans 262144 positions, or 18 bits. Fill and colour
  // items stay in force for the tabs after them.
  SetStyleString(style,
                 "TabFill:9;TabFillColor:#FF0000;TabL:100;tabfill:0;TabFillColor:transparent;"
                 "TabR:-14400;TabC:-14401;TabD:247743;TabBar:247744;Tab:" +
                     std::to_string(QZTabWord(300, tkCenter, 2, 0)) + ";",
                 false, false);
  ASSERT_EQ(4, style.TabCount());
  int position, colour, fill, kind;
  style.GetTab(0, position, colour, fill, kind);
  EXPECT_EQ(100, position);
  // 9 is binary 1001, and its low three bits give 1.
  EXPECT_EQ(1, fill);  // the tab word holds three bits of fill
  EXPECT_EQ(0xFFu, props.GetPaletteColor(colour));
  style.GetTab(1, position, colour, fill, kind);
  EXPECT_EQ(-14400, position);
  EXPECT_EQ(tkRight, kind);
  EXPECT_EQ(kQZNoColor, props.GetPaletteColor(colour));
  style.GetTab(2, position, colour, fill, kind);
  EXPECT_EQ(247743, position);
  style.GetTab(3, position, colour, fill, kind);
  EXPECT_EQ(300, position);
  EXPECT_EQ(tkCenter, kind);
  // A Tab item carries the complete tab word, so its own fill of 2 holds although the running fill
  // was set to 0 earlier.
  EXPECT_EQ(2, fill);
}

TEST_F(StyleTextFormTest, ElementKeys) {
  TQZRTFStyleCollection& styles = props.Styles();
  TQZRTFStyleElement* element = styles.AddStyle("Entry", kQZAllUsers);
  // NoOverride:0 comes after NoClear:1 and does not undo the lock that NoClear has set.
  ParseStyleString(element->TextStyle(), element,
                   "Default:1;NoClear:1;NoOverride:0;LevelInGroup:3;", false, false);
  EXPECT_TRUE(element->IsDefault());
  EXPECT_EQ(qzClearDoesNotDelete, element->Locked);
  EXPECT_EQ(0, element->LevelInGroup);  // only numbering entries have levels

  // The kind of collection that made the element decides whether LevelInGroup is accepted: the
  // same item was ignored above.
  TQZRTFNumberStyleCollection numbers(&props);
  TQZRTFStyleElement* numbering = numbers.AddStyle("OutSty1_7", kQZAllUsers);
  ParseStyleString(numbering->TextStyle(), numbering, "LevelInGroup:3;NoOverride:2;", false, false);
  EXPECT_EQ(3, numbering->LevelInGroup);
  // NoOverride:2 sets the lock just as a 1 would be expected to, so the value is not limited to 0
  // and 1.
  EXPECT_EQ(qzLoadDoesNotOverride, numbering->Locked);

  // Without an element the keys mean nothing.
  ParseStyleString(style, nullptr, "Default:1;LevelInGroup:3;", false, false);
  EXPECT_EQ(0, style.AttrCount());
}

TEST_F(StyleTextFormTest, ColourItems) {
  SetStyleString(style, "CharColor:red;cBC:#00FF00;IndentLeft:clRed;UnderlineColor:;", false, true);
  EXPECT_EQ(0xFFu, style.GetColorAttr(attr::CharColor));
  EXPECT_EQ(0xFF00u, style.GetColorAttr(attr::CharBGColor));
  // A colour text sets the id whatever its kind: the palette index of red.
  EXPECT_EQ(props.ColorToIndex(0xFF), style.GetAttrDef(attr::IndentLeft, -1));
  // An empty colour text leaves the attribute absent; it does not store a default colour.
  EXPECT_FALSE(style.HasAttr(attr::UnderlineColor));

  // A "cl" text that names nothing raises; what was read before stays.
  TQZTextStyle read(&props);
  // Items take effect one by one from left to right, with no rollback. A caller that catches the
  // exception is left with a partly filled style.
  EXPECT_THROW(SetStyleString(read, "IndentLeft:5;CharColor:clNoSuchColour;IndentRight:6;", false,
                              false),
               pw::EConvertError);
  EXPECT_EQ(5, read.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_FALSE(read.HasAttr(attr::IndentRight));
}

TEST(ColorText, ReadsEveryForm) {
  // A fallback that equals none of the colours listed, so getting it back proves that the text was
  // not recognised.
  constexpr std::uint32_t d = 0x01020304;
  // Colours are held as blue, green, red from the high byte down. "#FF0000" names red first and
  // gives 0xFF, while a "$" number is taken in the stored order, so "$00FF0000" is blue.
  const struct {
    const char* text;
    std::uint32_t expected;
  } cases[] = {
      {"", d},
      {"transparent", d},
      {"TRANSPARENT", d},
      {"clred", 0xFF},
      {"clRed", 0xFF},
      {"clWindowText", 0xFF000008},
      {"clNone", 0x1FFFFFFF},
      {"cl$FF00", 0xFF00},
      {"cl255", 255},
      {"Red", 0xFF},
      {"aqua", 0xFFFF00},
      {"Navy", 0x800000},
      {"#FF0000", 0xFF},
      {"#00ff80", 0x80FF00},
      {"#GG0000", 0xFF},          // an invalid pair gives 255
      {"#0000GG", 0xFF0000},
      {"$00FF0000", 0xFF0000},
      {"#AA123456", 0x123456},    // digits 1-2 ignored: blue, green, red
      {"$00FF000", d},            // neither length
      {"cl", d},
      {"CLRED", d},               // the "cl" prefix is lower case
      {"nonsense", d},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, ColorFromText(c.text, d)) << c.text;
  // After a "cl" prefix the rest must be a known name or a number, or the call throws. Other
  // unknown words, and "cl" alone, quietly give the fallback.
  EXPECT_THROW(ColorFromText("clFoo", d), pw::EConvertError);
  EXPECT_THROW(ColorFromText("cl 5x", d), pw::EConvertError);
}

TEST(ColorText, WordsAndHtmlNames) {
  EXPECT_EQ("clRed", ColorWord(0xFF));
  EXPECT_EQ("clBlack", ColorWord(0));
  EXPECT_EQ("clNone", ColorWord(kQZNoColor));
  EXPECT_EQ("clMoneyGreen", ColorWord(0xC0DCC0));
  EXPECT_EQ("$00123456", ColorWord(0x123456));
  EXPECT_EQ("$0000000A", ColorWord(0xA));
  // The fallback 7 is not among these values, so a word that could not be read would show up as a
  // mismatch.
  for (std::uint32_t colour : {0u, 0xFFu, 0x123456u, 0xFF000005u, 0xC0DCC0u, kQZNoColor})
    EXPECT_EQ(colour, ColorFromText(ColorWord(colour), 7)) << colour;

  EXPECT_EQ("transparent", QZColorToHTML(kQZNoColor));
  EXPECT_EQ("red", QZColorToHTML(0xFF));
  EXPECT_EQ("black", QZColorToHTML(0));
  EXPECT_EQ("#563412", QZColorToHTML(0x123456));
  EXPECT_EQ(0x123456u, ColorFromText(QZColorToHTML(0x123456), 7));
}

// The style lists of a store save and load whole, each line carrying its style text.
TEST(StyleListText, CollectionsRoundTripBetweenStores) {
  TQZRTFProps props;
  TQZRTFStyleCollection& styles = props.Styles();
  TQZRTFStyleElement* normal = styles.AddStyle("Normal", kQZAllUsers);
  normal->TextStyle().SetFontName("Arial");
  normal->TextStyle().SetAttr(attr::CharFontSize, 1100);
  normal->SetIsDefault(true);
  TQZRTFStyleElement* joes = styles.AddStyle("Joe's", kQZAllUsers);
  // The base is stored as an id, so the Normal entry has to be added before this line can refer to
  // it.
  joes->TextStyle().SetStyleID(normal->ID());
  joes->TextStyle().SetColorAttr(attr::CharColor, 0x123456);
  joes->TextStyle().AddTab(720, tkDecimal, 2, 0);
  joes->SetNextStyleName("Normal");
  joes->Locked = qzClearDoesNotDelete;
  const AnsiString text = styles.GetStyleText();
  // The name stands unquoted before the "=", so no Name item follows. The entry's own settings,
  // Default and NoClear, come ahead of the style's items.
  EXPECT_EQ(
      "Normal=Default:1;CharFont:'Arial';CharFontSize:1100;\r\n"
      "Joe's=NoClear:1;Style:'Normal';Next:'Normal';CharColor:$00123456;TabFill:2;TabD:720;",
      text);

  TQZRTFProps other;
  // Shifts the font numbers, so Arial can only arrive correctly by its name.
  other.GetFontNr("Courier New");
  other.GetFontNr("Tahoma");
  other.Styles().LoadStyleText(text, false, kQZAllUsers);
  EXPECT_EQ(text, other.Styles().GetStyleText());
  TQZRTFStyleElement* loaded = other.Styles().FindByName("Joe's");
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(other.Styles().IDOfName("Normal"), loaded->TextStyle().GetStyleID());
  EXPECT_EQ("Arial", other.Styles().FindByName("Normal")->TextStyle().GetFontName());

  // A base style named in a quoted form comes back whole too.
  TQZRTFStyleElement* child = styles.AddStyle("Child", kQZAllUsers);
  // This base name contains a single quote, so the line holds the double-quoted form and the
  // loader has to understand it.
  child->TextStyle().SetStyleID(joes->ID());
  TQZRTFProps third;
  third.Styles().LoadStyleText(styles.GetStyleText(), false, kQZAllUsers);
  EXPECT_EQ(third.Styles().IDOfName("Joe's"),
            third.Styles().FindByName("Child")->TextStyle().GetStyleID());

  // A line break inside a value would end the line and make the rest a style of its own.
  TQZRTFStyleElement* broken = styles.AddStyle("Broken", kQZAllUsers);
  broken->TextStyle().SetStringAttr(attr::NumberTEXTA, u"x\r\nEvil=IndentLeft:5;");
  TQZRTFProps fourth;
  fourth.Styles().LoadStyleText(styles.GetStyleText(), false, kQZAllUsers);
  EXPECT_EQ(nullptr, fourth.Styles().FindByName("Evil"));
  // Equal counts show that the break neither added an entry nor lost one.
  EXPECT_EQ(styles.Count(), fourth.Styles().Count());
  WideString after;
  ASSERT_TRUE(fourth.Styles().FindByName("Broken")->TextStyle().GetStringAttr(attr::NumberTEXTA, after));
  // Only the line break is dropped. The "=", ":" and ";" survive because they stand inside the
  // quotes.
  EXPECT_EQ(u"xEvil=IndentLeft:5;", after);

  TQZRTFNumberStyleCollection& numbers = props.NumberStyles();
  // Both number lists are emptied first, so the texts compared below hold the one entry added here
  // and nothing the store may already contain.
  numbers.ClearAll();
  TQZRTFStyleElement* outline = numbers.AddStyle("OutSty1_7", kQZAllUsers);
  outline->LevelInGroup = 2;
  outline->TextStyle().SetAttr(attr::NumberMode, 3);
  outline->TextStyle().SetStringAttr(attr::NumberTEXT, u"\x01)");
  const AnsiString numberText = numbers.GetStyleText();
  EXPECT_EQ("OutSty1_7=LevelInGroup:2;NumberMode:3;NumberTextW:'\x01)';", numberText);
  TQZRTFNumberStyleCollection& otherNumbers = other.NumberStyles();
  otherNumbers.ClearAll();
  otherNumbers.LoadStyleText(numberText, false, kQZAllUsers);
  EXPECT_EQ(numberText, otherNumbers.GetStyleText());
  EXPECT_EQ(2, otherNumbers.GetItem(0)->LevelInGroup);
}

}  // namespace
}  // namespace qz
