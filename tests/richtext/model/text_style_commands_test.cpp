// Tab stops, borders, character transfer, numbering look-up, change lists and the background
// picture of the text style.
#include <gtest/gtest.h>

#include <limits>

#include "platform/core/byte_order.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/property_store.h"
#include "richtext/model/string_builder.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/model/fake_document.h"

namespace qz {
namespace {

using testing::FakeBlock;
using testing::FakeCursor;
using testing::FakeDocument;
using testing::FakeEngine;
using testing::FakeObject;
using testing::ParagraphStyle;

// Answers of the tab searches that are no index into the style's tabs: -1 for no stop found, 10000
// for a stop of the default grid.
constexpr int kNone = -1;
constexpr int kGrid = 10000;

class TextStyleCommandsTest : public ::testing::Test {
 protected:
  // The style goes into the collection of props under its name, which is what lets IdOf find an id
  // to use as a base style.
  TQZTextStyle& Named(const char* name) { return *props.Styles().AddTextStyle(name, kQZAllUsers); }
  std::int32_t IdOf(const char* name) { return props.Styles().IDOfName(name); }
  // ApplyChangeList takes the highest index, not the length, hence the minus 1. A count of -1 runs
  // the whole list. The numbers of a record are X, Y, Z and the kind, in this order.
  void Run(TQZTextStyle& target, std::initializer_list<TQZChangeRecord> commands, int count = -1) {
    const std::vector<TQZChangeRecord> list(commands);
    target.ApplyChangeList(list.data(), static_cast<int>(list.size()) - 1, count);
  }

  // Must stay in front of style, which is built with a pointer to it. That style has no owner and
  // is not part of the collection.
  TQZRTFProps props;
  TQZTextStyle style{&props};
};

// ---------------------------------------------------------------- tab stops

TEST_F(TextStyleCommandsTest, NextTabStopOnTheDefaultGrid) {
  // From 719 the stop at 720 is already passed over and 1440 answers, just as from 720. A grid
  // stop past the limit gives 0 instead of the grid value, though the position is still filled in.
  // An interval of 0 means no grid.
  const struct {
    int x, limit, interval, result, position;
  } cases[] = {
      {0, 65535, 720, kGrid, 720},  {719, 65535, 720, kGrid, 1440}, {720, 65535, 720, kGrid, 1440},
      {719, 1000, 720, 0, 1440},    {5, 65535, 0, kNone, -7},
  };
  for (const auto& c : cases) {
    // The -7 is a value no search gives, so the last case shows that the position is left
    // untouched when nothing is found.
    int kind = -7, position = -7;
    EXPECT_EQ(c.result, style.NextTabStop(c.x, c.limit, c.interval, kind, position)) << c.x;
    EXPECT_EQ(c.position, position) << c.x;
    if (c.result == kGrid) {
      EXPECT_EQ(tkLeft, kind);
    }
  }
  EXPECT_EQ(0, style.FirstTabStop());
}

TEST_F(TextStyleCommandsTest, NextTabStopTakesTheNearestTabAndSkipsBarTabs) {
  // The tabs go in unsorted on purpose: results are indices in the order of adding, while the
  // search goes by position. The numbers behind the lines are those indices.
  style.AddTab(2000, tkLeft, 0, 0);    // 0
  style.AddTab(500, tkBarTab, 0, 0);   // 1
  style.AddTab(1000, tkCenter, 0, 0);  // 2
  style.AddTab(3000, tkRight, 0, 0);   // 3
  int kind = 0, position = 0;
  EXPECT_EQ(2, style.NextTabStop(0, 65535, 720, kind, position));
  EXPECT_EQ(1000, position);
  EXPECT_EQ(tkCenter, kind);
  // A tab exactly at x doesn't count as the next one, so 1000 leads on to 2000.
  EXPECT_EQ(0, style.NextTabStop(1000, 65535, 720, kind, position));
  EXPECT_EQ(2000, position);
  EXPECT_EQ(3, style.NextTabStop(2500, 65535, 720, kind, position));
  EXPECT_EQ(3000, position);
  // A right tab past the limit acts at the limit.
  EXPECT_EQ(3, style.NextTabStop(2000, 2500, 720, kind, position));
  EXPECT_EQ(2500, position);
  EXPECT_EQ(tkRight, kind);
  // The smallest position that isn't a bar tab: neither the 500 nor the 2000 that was added first.
  EXPECT_EQ(1000, style.FirstTabStop());

  TQZTextStyle bars(&props);
  bars.AddTab(1000, tkBarTab, 0, 0);
  EXPECT_EQ(kNone, bars.NextTabStop(0, 65535, 0, kind, position));
  EXPECT_EQ(kNone, bars.PrevTabStop(2000, position, 0, kind));
}

TEST_F(TextStyleCommandsTest, NextTabStopAsksTheBaseStyleWhenThereAreNoOwnTabs) {
  TQZTextStyle& base = Named("Base");
  base.AddTab(1500, tkDecimal, 0, 0);
  style.SetStyleID(IdOf("Base"));
  int kind = 0, position = 0;
  // The index refers to the tabs of the base style, not to those of the style that was asked.
  EXPECT_EQ(0, style.NextTabStop(0, 65535, 720, kind, position));
  EXPECT_EQ(1500, position);
  EXPECT_EQ(tkDecimal, kind);
  style.AddTab(900, tkLeft, 0, 0);  // own tabs hide the base style's
  style.NextTabStop(0, 65535, 0, kind, position);
  EXPECT_EQ(900, position);

  // Base styles without tabs that name each other: the search still ends.
  TQZTextStyle& a = Named("A");
  TQZTextStyle& b = Named("B");
  a.SetStyleID(IdOf("B"));
  b.SetStyleID(IdOf("A"));
  // The interval of 0 leaves the grid out, so the end of the search shows as no stop at all.
  EXPECT_EQ(kNone, a.NextTabStop(0, 65535, 0, kind, position));
}

TEST_F(TextStyleCommandsTest, PrevTabStop) {
  int kind = -7, position = -7;
  EXPECT_EQ(kGrid, style.PrevTabStop(1500, position, 720, kind));
  EXPECT_EQ(1440, position);
  EXPECT_EQ(tkLeft, kind);
  // The next grid stop to the left of 720 would be 0, and the left edge is no stop.
  EXPECT_EQ(kNone, style.PrevTabStop(720, position, 720, kind));
  EXPECT_EQ(0, position);

  style.AddTab(1000, tkRight, 0, 0);  // 0
  style.AddTab(300, tkLeft, 0, 0);    // 1
  // Tabs and grid compete here, and the one nearer to x wins: the tab at 1000 beats the grid stop
  // at 720.
  EXPECT_EQ(0, style.PrevTabStop(1200, position, 720, kind));
  EXPECT_EQ(1000, position);
  EXPECT_EQ(tkRight, kind);
  EXPECT_EQ(kGrid, style.PrevTabStop(2000, position, 720, kind));  // the grid stop 1440 is nearer
  EXPECT_EQ(1440, position);
  // The search goes strictly left of x, so the tab at 1000 itself is no answer.
  EXPECT_EQ(1, style.PrevTabStop(1000, position, 0, kind));  // no grid: the tab itself
  EXPECT_EQ(300, position);
  // Tabs exist but none lies left of x: no grid stop either.
  EXPECT_EQ(kNone, style.PrevTabStop(200, position, 720, kind));
  EXPECT_EQ(0, position);
}

// ---------------------------------------------------------------- borders

TEST_F(TextStyleCommandsTest, BorderQueriesOfOneSide) {
  // For widths and types -1 means that the side is switched off, while 0 means it is on without a
  // usable width or without a type.
  EXPECT_EQ(-1, style.GetBorderWidth(0));
  EXPECT_EQ(-1, style.GetBorderType(0));
  EXPECT_EQ(kQZNoColor, style.GetBorderColor(0));
  const int red = props.ColorToIndex(0x0000FF);
  // Flag bits 1 and 8 switch on the sides 0 and 3; bit 128 switches on side 4, whose values come
  // from the attributes ending in V.
  style.SetAttr(attr::BorderFlags, 1 | 8 | 128);
  style.SetAttr(attr::BorderWidth, 30);
  style.SetAttr(attr::BorderWidthL, 10);
  style.SetAttr(attr::BorderWidthB, 11);
  style.SetAttr(attr::BorderTypeV, 3);
  style.SetAttr(attr::BorderColorV, red);
  EXPECT_EQ(0, style.GetBorderWidth(0));   // 10 twips or less
  EXPECT_EQ(11, style.GetBorderWidth(3));
  EXPECT_EQ(30, style.GetBorderWidth(4));  // the all-sides width
  EXPECT_EQ(-1, style.GetBorderWidth(1));  // top is off
  EXPECT_EQ(-1, style.GetBorderWidth(9));
  EXPECT_EQ(3, style.GetBorderType(4));
  EXPECT_EQ(0, style.GetBorderType(0));
  EXPECT_EQ(0x0000FFu, style.GetBorderColor(4));
  EXPECT_EQ(0u, style.GetBorderColor(0));  // palette index 0
  EXPECT_EQ(kQZNoColor, style.GetBorderColor(5));
}

TEST_F(TextStyleCommandsTest, GetBordersCollectsSidesAndAllSidesValues) {
  TQZBorders borders;
  EXPECT_FALSE(style.GetBorders(borders, true, true));
  EXPECT_EQ(0u, borders.Sides);

  // Bit 2 is the side with index 1, while 16 and 256 end up as bits 5 and 6 of Sides. The result
  // also carries a general bit that says there is some border.
  style.SetAttr(attr::BorderFlags, 2 | 16 | 256);
  style.SetAttr(attr::BorderType, 4);
  style.SetAttr(attr::BorderTypeT, 9);  // ignored: the all-sides type wins
  style.SetAttr(attr::BorderWidthT, 40);
  style.SetAttr(attr::BorderColorL, 7);  // the left side is off
  EXPECT_TRUE(style.GetBorders(borders, true, true));
  EXPECT_EQ((1u << 1) | (1u << 5) | (1u << 6) | kQZSomeBorder, borders.Sides);
  for (std::int32_t type : borders.Types) EXPECT_EQ(4, type);
  EXPECT_EQ(4, borders.AllType);
  EXPECT_EQ(40, borders.Widths[1]);
  // The value of a side that is switched off is not collected, so the 7 doesn't show up.
  EXPECT_EQ(0, borders.Colors[0]);
  // So far just the type is set for all sides. Below, where width and colour are set for all sides
  // too, the answer is true.
  EXPECT_FALSE(borders.AllSides);

  // Without overwrite, slots already filled keep their values; without clear, sides add up.
  TQZBorders kept;
  kept.Widths[1] = 99;
  kept.Sides = 1;
  // An all-sides value fills the free slots of sides that are off as well: the left slot gets 20,
  // although the flags don't include that side.
  style.SetAttr(attr::BorderWidth, 20);
  style.SetAttr(attr::BorderColor, 5);
  EXPECT_TRUE(style.GetBorders(kept, false, false));
  EXPECT_EQ(99, kept.Widths[1]);
  EXPECT_EQ(20, kept.Widths[0]);
  EXPECT_EQ(5, kept.AllColor);
  EXPECT_TRUE(kept.Sides & 1);
  EXPECT_TRUE(kept.AllSides);
}

TEST_F(TextStyleCommandsTest, BorderHashCountsOuterSidesOnly) {
  style.SetAttr(attr::BorderFlags, 128 | 256);
  style.SetAttr(attr::IndentLeft, 720);
  // With inner lines alone the hash is 0, whatever other attributes the style has.
  EXPECT_EQ(0, style.GetBorderHash());
  style.SetAttr(attr::BorderFlags, 128 | 256 | 64);
  // Changing an attribute just marks the hash as out of date; GetBorderHash computes it on the
  // next call and clears the mark.
  EXPECT_TRUE(style.InternalFlags() & TQZTextStyle::kHashStale);
  // The bytes the hash is taken over: the words for flags and left indent, least significant byte
  // first, then zeros up to 16 bytes.
  std::uint8_t block[16] = {};
  pw::StoreLE<std::uint32_t>(block, QZAttrWord(attr::BorderFlags, 128 | 256 | 64));
  pw::StoreLE<std::uint32_t>(block + 4, QZAttrWord(attr::IndentLeft, 720));
  EXPECT_EQ(Hash16(block, sizeof block), style.GetBorderHash());
  EXPECT_FALSE(style.InternalFlags() & TQZTextStyle::kHashStale);
}

// ---------------------------------------------------------------- character words

TEST_F(TextStyleCommandsTest, FillCharAttrStyleBits) {
  TQZAttrRecord record;
  // The mask says which style bits are decided and the ON word how. Mask 1 with ON 0 therefore
  // means that bit 0 is explicitly off, not that it is missing.
  style.SetAttr(attr::CharStyleMask, 1);
  style.SetAttr(attr::CharStyleON, 0);
  EXPECT_FALSE(style.FillCharAttr(record, false, true));  // "switched off" transfers nothing
  EXPECT_TRUE(record.Empty());

  style.SetAttr(attr::CharStyleMask, 3);
  // The style decides two bits: bit 0 off and bit 1 on. The record below has decided bit 0
  // already, as on.
  style.SetAttr(attr::CharStyleON, 2);
  style.SetAttr(attr::CharFontSize, 1200);
  record.Set(attr::CharStyleMask, 1);
  record.Set(attr::CharStyleON, 1);
  record.Set(attr::CharFontSize, 900);
  EXPECT_TRUE(style.FillCharAttr(record, false, false));
  EXPECT_EQ(900, record.Get(attr::CharFontSize));  // present ids stay without overwrite
  EXPECT_EQ(3, record.Get(attr::CharStyleMask));
  EXPECT_EQ(3, record.Get(attr::CharStyleON));     // bit 0 was the record's own decision

  EXPECT_TRUE(style.FillCharAttr(record, false, true));
  EXPECT_EQ(1200, record.Get(attr::CharFontSize));
  // With overwrite the style's decision on bit 0 counts too and switches it off: 3 becomes 2.
  EXPECT_EQ(2, record.Get(attr::CharStyleON));
}

TEST_F(TextStyleCommandsTest, FillCharAttrWithBaseStyles) {
  TQZTextStyle& base = Named("Base");
  base.SetAttr(attr::CharFontSize, 1400);
  base.SetAttr(attr::CharColor, 3);
  base.SetAttr(attr::IndentLeft, 720);  // not a character word
  style.SetStyleID(IdOf("Base"));
  // Set on both styles: the style's own 5 has to win over the 3 of its base.
  style.SetAttr(attr::CharColor, 5);
  TQZAttrRecord record;
  EXPECT_TRUE(style.FillCharAttr(record, true, true));
  EXPECT_EQ(1400, record.Get(attr::CharFontSize));
  EXPECT_EQ(5, record.Get(attr::CharColor));
  // Each character id has the mask bit id - 1. The base style's indent leaves no trace, as
  // paragraph attributes are not transferred.
  EXPECT_EQ((1u << (attr::CharFontSize - 1)) | (1u << (attr::CharColor - 1)), record.Mask);

  TQZTextStyle& a = Named("A");
  a.SetStyleID(IdOf("Base"));
  base.SetStyleID(IdOf("A"));  // a loop: the walk still ends
  TQZAttrRecord looped;
  EXPECT_TRUE(a.FillCharAttr(looped, true, true));
}

TEST_F(TextStyleCommandsTest, FillCharAttrInheritedWalksTheChainFarthestFirst) {
  TQZTextStyle& normal = Named("Normal");
  // A font of 0 is a value like any other, so the record must tell "present with 0" from "not
  // there".
  normal.SetAttr(attr::CharFont, 0);
  normal.SetAttr(attr::CharFontSize, 1000);
  TQZTextStyle& body = Named("Body");
  body.SetStyleID(IdOf("Normal"));
  body.SetAttr(attr::CharFontSize, 1100);
  body.SetAttr(attr::CharColor, 2);
  TQZTextStyle& quote = Named("Quote");
  quote.SetStyleID(IdOf("Body"));
  quote.SetAttr(attr::CharColor, 4);

  TQZAttrRecord record;
  record.Set(attr::CharHighlight, 1);
  EXPECT_TRUE(quote.FillCharAttrInherited(record, true, true));
  EXPECT_FALSE(record.Has(attr::CharHighlight));  // cleared first
  // Normal writes 1000 first, then Body puts 1100 over it. Going from the farthest style to the
  // nearest lets the nearer one win without a check.
  EXPECT_EQ(1100, record.Get(attr::CharFontSize));
  EXPECT_EQ(4, record.Get(attr::CharColor));
  EXPECT_TRUE(record.Has(attr::CharFont));

  // A paragraph without a base style falls back to its block's default paragraph style.
  FakeBlock block;
  block.DefaultParStyleId = IdOf("Body");
  ParagraphStyle par(&props, &block);
  TQZAttrRecord fallback;
  EXPECT_TRUE(par.FillCharAttrInherited(fallback, true, true));
  EXPECT_EQ(1100, fallback.Get(attr::CharFontSize));
  EXPECT_FALSE(fallback.Has(attr::CharFont));  // only the default style, not its base
  TQZAttrRecord nothing;
  // With the first flag off, the block's default style isn't asked, and a paragraph without
  // character attributes of its own has nothing to give.
  EXPECT_FALSE(par.FillCharAttrInherited(nothing, false, true));
}

TEST_F(TextStyleCommandsTest, FillCharAttrInheritedCutsABaseLoop) {
  TQZTextStyle& a = Named("A");
  TQZTextStyle& b = Named("B");
  a.SetStyleID(IdOf("B"));
  b.SetStyleID(IdOf("A"));
  a.SetAttr(attr::CharColor, 1);
  b.SetAttr(attr::CharColor, 2);
  b.SetAttr(attr::CharFontSize, 800);
  TQZAttrRecord record;
  EXPECT_TRUE(a.FillCharAttrInherited(record, true, true));
  EXPECT_EQ(1, record.Get(attr::CharColor));  // the own words come last
  EXPECT_EQ(800, record.Get(attr::CharFontSize));
  // The look-up writes to a style here: B, whose base leads back to A, loses its base id, while A
  // keeps its own.
  EXPECT_EQ(0, b.GetStyleID());  // the loop is reset where it closed
  EXPECT_EQ(IdOf("B"), a.GetStyleID());
}

TEST_F(TextStyleCommandsTest, CharAttrIndexRoundTrip) {
  style.SetAttr(attr::CharFontSize, 60000);  // read back unsigned
  style.SetAttr(attr::CharColor, 3);
  style.IncludeCharStyles(1 << afsBold);
  // The index stands for the whole set of character attributes. Equal sets share one entry, so
  // asking again must give the same number.
  const std::uint32_t index = style.GetCharAttrIndex();
  EXPECT_NE(0u, index);
  EXPECT_EQ(index, style.GetCharAttrIndex());  // found, not added again

  TQZTextStyle other(&props);
  other.SetAttr(attr::CharBGColor, 9);
  other.SetAttr(attr::IndentLeft, 360);
  // Setting an index replaces the character attributes: the background colour, not part of the
  // set, goes. The indent stays because it belongs to the paragraph, and the top byte of the index
  // is ignored.
  other.SetCharAttrIndex(index | 0xAB000000u);  // the paragraph's bits play no part
  EXPECT_FALSE(other.HasAttr(attr::CharBGColor));
  EXPECT_EQ(360, other.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(60000, other.GetAttrDef(attr::CharFontSize, 0));
  EXPECT_EQ(3, other.GetAttrDef(attr::CharColor, 0));
  EXPECT_EQ(1, other.GetAttrDef(attr::CharStyleON, 0));
  EXPECT_EQ(index, other.GetCharAttrIndex());

  // Index 0 is the empty set, so just the paragraph's indent is left.
  other.SetCharAttrIndex(0);
  EXPECT_EQ(1, other.AttrCount());
  EXPECT_EQ(0u, TQZTextStyle(&props).GetCharAttrIndex());
}

// ---------------------------------------------------------------- numbering

TEST_F(TextStyleCommandsTest, NumberStyleThroughTheNumberingCollection) {
  style.SetAttr(attr::NumberStyle, 3);
  style.SetAttr(attr::NumberLevel, 2);
  // The outputs start with values that differ from the expected ones, so a call that doesn't write
  // them is noticed.
  std::int32_t level = -1;
  bool noNumber = true;
  TQZRTFStyleElement* element = nullptr;
  TQZRTFNumberingStyle* three = props.NumberStyles().FindNumberStyle(3, 0);
  ASSERT_NE(nullptr, three);
  // The number 3 picks an element of the numbering collection and its text style is returned. The
  // level comes from the paragraph side, not from the element.
  EXPECT_EQ(&three->TextStyle(), style.GetNumberStyle(level, noNumber, element));
  EXPECT_EQ(three, element);
  EXPECT_EQ(2, level);
  EXPECT_FALSE(noNumber);
  EXPECT_EQ(&three->TextStyle(), style.GetNumberStyleSimple());

  TQZTextStyle plain(&props);
  EXPECT_EQ(nullptr, plain.GetNumberStyle(level, noNumber, element));
  EXPECT_EQ(nullptr, element);
}

TEST_F(TextStyleCommandsTest, NumberStyleControlledByStyles) {
  FakeDocument document;
  // With this option the base styles are searched for a numbering mode: from the paragraph to Item
  // and on to List, which has one.
  document.FormatOptionsEx = qzfNumberingControlledByStyles;
  FakeBlock block;
  block.Document = &document;
  TQZTextStyle& list = Named("List");
  list.SetAttr(attr::NumberMode, 1);
  list.SetAttr(attr::NumberLevel, 4);
  TQZTextStyle& item = Named("Item");
  item.SetStyleID(IdOf("List"));
  ParagraphStyle par(&props, &block);
  par.SetStyleID(IdOf("Item"));
  par.SetAttr(attr::NumberStyle, 3);  // not asked: the styles decide

  std::int32_t level = 0;
  bool noNumber = true;
  TQZRTFStyleElement* element = props.NumberStyles().GetItem(0);
  EXPECT_EQ(&list, par.GetNumberStyle(level, noNumber, element));
  EXPECT_EQ(4, level);
  EXPECT_FALSE(noNumber);
  // A text style answered, not an element of the numbering collection, so the preset pointer must
  // be cleared.
  EXPECT_EQ(nullptr, element);

  // A mode of 0 means no numbering, and then the level is reset to 0 as well.
  list.SetAttr(attr::NumberMode, 0);
  EXPECT_EQ(nullptr, par.GetNumberStyle(level, noNumber, element));
  EXPECT_TRUE(noNumber);
  EXPECT_EQ(0, level);

  list.SetStyleID(IdOf("Item"));  // a loop without a numbering mode: the walk still ends
  EXPECT_EQ(nullptr, par.GetNumberStyle(level, noNumber, element));
  EXPECT_TRUE(noNumber);
}

// ---------------------------------------------------------------- change lists

TEST_F(TextStyleCommandsTest, ChangeListKinds) {
  TQZTextStyle& base = Named("Base");
  base.SetAttr(attr::SpaceAfter, 100);
  base.SetAttr(attr::CharColor, 2);
  // The order matters: the base style has to be set before the last record can remove what that
  // style holds too.
  Run(style, {
                 {720, 0, attr::IndentLeft, 2},   // SetAttr(Z, X)
                 {0, 6, attr::BorderFlags, 4},    // OrAttr(Z, Y)
                 {0, 2, attr::BorderFlags, 5},    // AndNotAttr(Z, Y)
                 {100, 0, attr::SpaceAfter, 2},
                 {5, 0, attr::CharColor, 2},
                 {0, 0, attr::CharFontSize, 2},
                 {0, 0, attr::CharFontSize, 3},   // DelAttr(Z)
                 {-50, attr::SpaceBefore, 40, 6}, // AddAttr(Y, X, Z): raised to 40
                 {1, 0, 0, 7},                    // unknown kinds change nothing
                 {IdOf("Base"), 0, 0, 1},         // base style id
                 {0, 0, 0, 25},                   // remove what the base style holds
             });
  EXPECT_EQ(720, style.GetAttrDef(attr::IndentLeft, 0));
  // First 0 | 6 = 6, then 6 without bit 2 gives 4.
  EXPECT_EQ(4, style.GetAttrDef(attr::BorderFlags, 0));
  // A missing attribute counts as 0, so the sum is -50, and the lower bound raises it to 40.
  EXPECT_EQ(40, style.GetAttrDef(attr::SpaceBefore, 0));
  EXPECT_FALSE(style.HasAttr(attr::CharFontSize));
  EXPECT_FALSE(style.HasAttr(attr::SpaceAfter));
  // Holding the same id is enough for the removal: the style had colour 5 and its base has 2.
  EXPECT_FALSE(style.HasAttr(attr::CharColor));
  EXPECT_EQ(IdOf("Base"), style.GetStyleID());

  style.AddTab(100, tkLeft, 0, 0);
  Run(style, {
                 {720, tkRight, 0, 15},   // SetTabWord(X, Y)
                 {720, 0, 1440, 16},      // MoveTab(X, Z)
                 {100, 0, 0, 17},         // DelTab(X)
                 {0, 0, 0, 23},           // paragraph ids 17..59
                 {0, 0, 0, 24},           // character ids 1..16
             });
  ASSERT_EQ(1, style.TabCount());
  // The tab set at 720 was moved to 1440 and the one at 100 deleted, so one tab is left.
  EXPECT_EQ(1440, QZTabPosition(style.Tabs()[0]));
  EXPECT_FALSE(style.HasAttr(attr::IndentLeft));
  EXPECT_FALSE(style.HasAttr(attr::SpaceBefore));
  EXPECT_TRUE(style.HasAttr(attr::BorderFlags));
  Run(style, {{0, 0, 0, 14}, {0, 0, 0, 0}});
  EXPECT_EQ(0, style.TabCount());
  EXPECT_EQ(0, style.AttrCount());

  // SetStyleByID: bit 0 of Y removes paragraph ids the style holds, bit 1 character ids.
  style.SetAttr(attr::SpaceAfter, 7);
  style.SetAttr(attr::CharColor, 7);
  Run(style, {{IdOf("Base"), 1, 0, 18}});
  EXPECT_FALSE(style.HasAttr(attr::SpaceAfter));
  EXPECT_TRUE(style.HasAttr(attr::CharColor));
}

TEST_F(TextStyleCommandsTest, ChangeListCountsAndBounds) {
  const std::vector<TQZChangeRecord> list = {
      {1, 0, attr::SpaceBefore, 2}, {2, 0, attr::SpaceAfter, 2}, {3, 0, attr::LineHeight, 2}};
  // The second argument is the highest index and the third the number of records to run, here just
  // the first.
  style.ApplyChangeList(list.data(), 2, 1);
  EXPECT_TRUE(style.HasAttr(attr::SpaceBefore));
  EXPECT_FALSE(style.HasAttr(attr::SpaceAfter));
  style.ApplyChangeList(list.data(), 1, 50);  // never past the highest index
  EXPECT_TRUE(style.HasAttr(attr::SpaceAfter));
  EXPECT_FALSE(style.HasAttr(attr::LineHeight));
  style.ApplyChangeList(list.data(), 2, -1);
  EXPECT_TRUE(style.HasAttr(attr::LineHeight));
  // A null list is allowed, even together with a highest index that promises records.
  style.ApplyChangeList(nullptr, 2, -1);
}

TEST_F(TextStyleCommandsTest, NumberLevelCommand) {
  TQZTextStyle& base = Named("Base");
  base.SetAttr(attr::NumberLevel, 2);
  style.SetStyleID(IdOf("Base"));
  Run(style, {{1, attr::NumberLevel, 0, 6}});
  // The sum starts from the inherited level, 2 + 1, and is stored in the style itself. The next
  // step gives 3 - 10 = -7, which the bound raises to -3.
  EXPECT_EQ(3, style.GetAttrDef(attr::NumberLevel, 0));
  Run(style, {{-10, attr::NumberLevel, -3, 6}});  // raised to Z
  EXPECT_EQ(-3, style.GetAttrDef(attr::NumberLevel, 0));

  // A paragraph numbered by an outline group keeps its level inside 1..9.
  FakeDocument document;
  FakeBlock block;
  block.Document = &document;
  ParagraphStyle par(&props, &block);
  const std::int32_t outline = props.NumberStyles().FindOrAddOutlineStyle(1, 1)->Number();
  par.SetAttr(attr::NumberStyle, outline);
  par.SetAttr(attr::NumberLevel, 8);
  // 8 + 5 = 13 is cut to 9. Further down, the record's own bound of -20 would let -11 through, but
  // the outline range raises it to 1.
  Run(par, {{5, attr::NumberLevel, 0, 6}});
  EXPECT_EQ(9, par.GetAttrDef(attr::NumberLevel, 0));
  Run(par, {{-20, attr::NumberLevel, -20, 6}});
  EXPECT_EQ(1, par.GetAttrDef(attr::NumberLevel, 0));

  // Without an outline group, or for a style that is no paragraph, no clamping.
  par.SetAttr(attr::NumberStyle, 3);
  Run(par, {{20, attr::NumberLevel, 0, 6}});
  EXPECT_EQ(21, par.GetAttrDef(attr::NumberLevel, 0));
  TQZTextStyle loose(&props);
  loose.SetAttr(attr::NumberStyle, outline);
  // There is no level yet, so the sum starts at 0, and the outline range isn't applied without a
  // paragraph.
  Run(loose, {{12, attr::NumberLevel, 0, 6}});
  EXPECT_EQ(12, loose.GetAttrDef(attr::NumberLevel, 0));
}

TEST_F(TextStyleCommandsTest, IndentAndOutdentOfAPlainStyle) {
  // The sign of X gives the direction. No document is attached to props in this test, so the step
  // is 360.
  const TQZChangeRecord indent{1, 0, 0, 21}, outdent{-1, 0, 0, 21};
  Run(style, {indent});
  EXPECT_EQ(360, style.GetAttrDef(attr::IndentLeft, 0));  // steps of 360 twips
  Run(style, {indent});
  EXPECT_EQ(720, style.GetAttrDef(attr::IndentLeft, 0));
  style.AddTab(1500, tkLeft, 0, 0);
  // The tab lies 780 away from 720, which is within 3 * 360 = 1080.
  Run(style, {indent});
  EXPECT_EQ(1500, style.GetAttrDef(attr::IndentLeft, 0));  // the next tab, within 3 steps
  style.ClearTabs();
  style.AddTab(5000, tkLeft, 0, 0);
  Run(style, {indent});
  // The tab is 3500 away, so the indent moves by 360 from where it is, without snapping to the
  // grid.
  EXPECT_EQ(1860, style.GetAttrDef(attr::IndentLeft, 0));  // a tab too far: one step
  style.ClearTabs();
  Run(style, {outdent});
  // Outdenting goes to the next grid stop on the left, 5 * 360, and not back by a full step.
  EXPECT_EQ(1800, style.GetAttrDef(attr::IndentLeft, 0));  // back to the grid
  style.SetAttr(attr::IndentLeft, 300);
  Run(style, {outdent});
  // The default of -1 would show if the attribute had been removed instead.
  EXPECT_EQ(0, style.GetAttrDef(attr::IndentLeft, -1));  // stored as 0 at the left edge

  // A hanging first line pulls the left indent out to where the line starts.
  style.SetAttr(attr::IndentLeft, 0);
  style.SetAttr(attr::IndentFirst, -500);
  Run(style, {outdent});
  // The first line started at 0 - 500, outside the left edge. With 500 as left indent it starts at
  // 0 again.
  EXPECT_EQ(500, style.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(-500, style.GetAttrDef(attr::IndentFirst, 0));
}

class ParagraphCommandsTest : public TextStyleCommandsTest {
 protected:
  // Wires up what the commands ask for: the block leads to the document, and the document to
  // header, cursor and props.
  ParagraphCommandsTest() {
    block.Document = &document;
    document.Header = &header;
    document.Cursor = &cursor;
    document.Props = &props;
    props.AttachDocument(&document);
  }
  // The document is a member here and is destroyed before props, which belongs to the base class.
  // It has to be detached first, or props would keep a pointer to a dead document.
  ~ParagraphCommandsTest() override { props.DetachDocument(&document); }

  FakeDocument document;
  FakeBlock block;
  TTextHeader header;
  FakeCursor cursor;
  ParagraphStyle par{&props, &block};
};

TEST_F(ParagraphCommandsTest, AvailableWidthComesFromTheFirstDocument) {
  // 8480 twips. The loose style gets the same width, as it reaches the document through props.
  // Without a document, or without props, there is no limit and the largest integer answers.
  EXPECT_EQ(12240 - 2 * 1880, par.GetAvailWidth());
  EXPECT_EQ(12240 - 2 * 1880, style.GetAvailWidth());
  TQZRTFProps lonely;
  EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), TQZTextStyle(&lonely).GetAvailWidth());
  EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), TQZTextStyle(nullptr).GetAvailWidth());
}

TEST_F(ParagraphCommandsTest, IndentStopsShortOfTheRightEdge) {
  TQZTextStyle& base = Named("Base");
  base.SetAttr(attr::IndentRight, 120);
  par.SetStyleID(IdOf("Base"));
  par.SetAttr(attr::IndentLeft, 8100);
  Run(par, {{1, 0, 0, 21}});
  // The limit is 8480 less the inherited right indent of 120 and 360 that stay free, so 8000. The
  // paragraph starts beyond it at 8100 and ends up on the limit.
  EXPECT_EQ(12240 - 2 * 1880 - 120 - 360, par.GetAttrDef(attr::IndentLeft, 0));
}

TEST_F(ParagraphCommandsTest, IndentStepIsTheDocumentsDefaultTab) {
  Run(par, {{1, 0, 0, 21}});
  EXPECT_EQ(720, par.GetAttrDef(attr::IndentLeft, 0));
  header.SetDefaultTabstop(0);  // not positive: 360
  Run(par, {{1, 0, 0, 21}});
  // One step of 360 from 720, now that the header gives no usable tab width.
  EXPECT_EQ(1080, par.GetAttrDef(attr::IndentLeft, 0));
}

TEST_F(ParagraphCommandsTest, OutlineNumberingGivesItsIndents) {
  TQZRTFNumberingStyle* level2 = props.NumberStyles().FindOrAddOutlineStyle(1, 2);
  level2->SetIndentLeft(1080);
  level2->SetIndentFirst(-360);
  par.SetAttr(attr::NumberStyle, level2->Number());
  par.SetAttr(attr::NumberLevel, 2);
  // The indents of the numbering level are taken over as they stand, instead of a step of 720.
  Run(par, {{1, 0, 0, 21}});
  EXPECT_EQ(1080, par.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(-360, par.GetAttrDef(attr::IndentFirst, 0));

  // An engine that doesn't use numbering indents moves by tabs, but keeps the numbering's
  // indent as the least, hanging.
  FakeEngine engine;
  engine.EditOptionsEx = qzDontUseNumberIndents;
  cursor.Engine = &engine;
  par.SetAttr(attr::IndentLeft, 0);
  // Clears the first-line indent left by the run above, so that the next result comes from the
  // command alone.
  par.DelAttr(attr::IndentFirst);
  Run(par, {{1, 0, 0, 21}});
  // The next stop would be 720, but the numbering's 1080 is the least allowed. The first line
  // hangs by the same amount and so starts at 0.
  EXPECT_EQ(1080, par.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(-1080, par.GetAttrDef(attr::IndentFirst, 0));
  Run(par, {{1, 0, 0, 21}});
  // From 1080 the next stop is 1440, which is above the minimum, so the command moves by tabs and
  // leaves the first line's value alone.
  EXPECT_EQ(1440, par.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(-1080, par.GetAttrDef(attr::IndentFirst, 0));
}

TEST_F(ParagraphCommandsTest, HangingIndent) {
  par.SetAttr(attr::IndentLeft, 0);
  Run(par, {{0, 0, 0, 22}});
  // Left indent and first line move in opposite directions, so the first line still starts at 0
  // while the lines after it start at 720.
  EXPECT_EQ(720, par.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(-720, par.GetAttrDef(attr::IndentFirst, 0));

  TQZTextStyle loose(&props);
  Run(loose, {{500, 0, 0, 22}});  // an own step
  EXPECT_EQ(500, loose.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(-500, loose.GetAttrDef(attr::IndentFirst, 0));
  loose.SetAttr(attr::IndentLeft, 1000);
  Run(loose, {{0, 0, 0, 22}});  // a grid stop left of the indent: only the first line moves
  EXPECT_EQ(1000, loose.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(1000 - 720, loose.GetAttrDef(attr::IndentFirst, 0));

  // A numbering style with both indents gives them instead.
  TQZRTFNumberingStyle* three = props.NumberStyles().FindNumberStyle(3, 0);
  three->SetIndentLeft(900);
  three->SetIndentFirst(-300);
  par.SetAttr(attr::NumberStyle, 3);
  Run(par, {{0, 0, 0, 22}});
  EXPECT_EQ(900, par.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(-300, par.GetAttrDef(attr::IndentFirst, 0));
}

// ---------------------------------------------------------------- background picture

TEST_F(ParagraphCommandsTest, BackgroundObjectsJoinTheDocumentsObjects) {
  // The fake objects report to these counters, so the test can still read them after an object has
  // been freed.
  int detached = 0, freed = 0;
  FakeObject picture(detached, freed);
  par.SetBackgroundObject(&picture);
  par.SetBackgroundObject(&picture);
  EXPECT_EQ(&picture, par.BackgroundObject());
  // Setting the same picture again must not list it a second time.
  ASSERT_EQ(1u, document.EmbeddedObjects.size());  // once
  EXPECT_EQ(&document, picture.OwnerRef);

  style.SetBackgroundObject(&picture);  // no owner: only stored
  EXPECT_EQ(&picture, style.BackgroundObject());
  EXPECT_EQ(1u, document.EmbeddedObjects.size());

  document.FormatOptionsEx = qzfStoreQZObjectsInRTFDataProps;
  auto* stored = new FakeObject(detached, freed);  // the store frees it
  par.SetBackgroundObject(stored);
  // With this option the object belongs to the store of props, and its owner reference points
  // there instead of to the document.
  EXPECT_EQ(&props, stored->OwnerRef);
  ASSERT_EQ(1u, props.Objects().size());
  EXPECT_EQ(stored, props.Objects()[0]);
  props.FreeObjects();
  // Just the stored object was freed; the picture in the document's list is no part of that store.
  EXPECT_EQ(1, freed);
}

TEST_F(ParagraphCommandsTest, LoadBackgroundImage) {
  int detached = 0, freed = 0;
  FakeObject picture(detached, freed);
  // The fake document hands out this object when an image is loaded.
  document.ImageToLoad = &picture;
  const std::uint8_t bytes[] = {1, 2, 3};
  par.LoadBackgroundImage(bytes, sizeof bytes, "sky.png");
  EXPECT_EQ(&picture, par.BackgroundObject());
  EXPECT_EQ(1u, document.EmbeddedObjects.size());

  par.LoadBackgroundImage(bytes, sizeof bytes, "missing.png");  // a failed load clears it
  EXPECT_EQ(nullptr, par.BackgroundObject());
  // ImageLoads counts attempts, the failed one included. A style without an owner has no document
  // to load through, so the count stays at 2 afterwards.
  EXPECT_EQ(2, document.ImageLoads);

  style.LoadBackgroundImage(bytes, sizeof bytes, "x.png");  // no owner: nothing
  EXPECT_EQ(2, document.ImageLoads);
}

}  // namespace
}  // namespace qz
