/*
 * Exercises the attribute list, tab list and base-style links of TQZTextStyle against a real
 * property store. Each test writes through one setter and reads back through another accessor, or
 * compares the raw words, so a change in either the packing or the lookup shows up. Styles that
 * serve as bases are created inside the store and linked by numeric id, because lookups resolve a
 * base through the collection. The undo tests register a fake document with the store and count
 * the snapshots it receives. Reader callbacks, palettes, fonts and strings are also reached
 * through a store or a global hook, so the order of setup calls decides which numbers the
 * expectations see.
 */
#include "richtext/model/text_style.h"

#include <gtest/gtest.h>

#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "richtext/model/string_builder.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"
#include "tests/richtext/model/fake_document.h"

namespace qz {
namespace {

using testing::FakeBlock;
using testing::FakeDocument;
using testing::ParagraphStyle;

// Unpacks the ids in stored order, so a comparison with its result checks the order of the list as
// well as its contents.
std::vector<int> Ids(const TQZTextStyle& style) {
  std::vector<int> ids;
  for (std::uint32_t word : style.Attrs()) ids.push_back(QZAttrWordId(word));
  return ids;
}

// GoogleTest builds a new fixture object for each test, so numbering of styles, fonts, colours and
// strings starts over. The store is declared before the style: it must exist when the style takes
// its address, and it is destroyed after the style.
class TextStyleTest : public ::testing::Test {
 protected:
  // A named style `name` in the store, based on `base` (0 = none).
  TQZTextStyle& Named(const char* name, std::int32_t base = 0) {
    // Tests hold the returned reference while they add further styles, so they depend on the store
    // keeping a style at the same address as its collection grows.
    TQZTextStyle* style = props.Styles().AddTextStyle(name, kQZAllUsers);
    style->SetStyleID(base);
    return *style;
  }
  // Bases are linked by id, so a style must have been added before its name can be turned into a
  // link.
  std::int32_t IdOf(const char* name) { return props.Styles().IDOfName(name); }

  TQZRTFProps props;
  TQZTextStyle style{&props};
};

TEST_F(TextStyleTest, WordsHoldASigned24BitValue) {
  style.SetAttr(attr::IndentLeft, -1);
  // IndentLeft is id 17, or 0x11, and sits in the top byte; -1 is cut to its low 24 bits,
  // 0xFFFFFF. Without the cut the sign bits would overwrite the id.
  EXPECT_EQ(0x11FFFFFFu, style.Attrs().at(0));
  EXPECT_EQ(-1, style.GetAttrDef(attr::IndentLeft, 0));

  // Bit 23 is the sign on reading. 8388608 is 0x800000, so it comes back as -8388608, while
  // 0x1000005 loses bit 24 and comes back as 5.
  const struct {
    std::int32_t given, readBack;
  } cases[] = {
      {8388607, 8388607}, {8388608, -8388608}, {-8388608, -8388608}, {0xFFFFFF, -1}, {0x1000005, 5},
  };
  for (const auto& c : cases) {
    style.SetAttr(attr::IndentRight, c.given);
    EXPECT_EQ(c.readBack, style.GetAttrDef(attr::IndentRight, 0)) << c.given;
  }
  // Ids are taken modulo 256.
  style.SetAttr(256 + attr::SpaceBefore, 7);
  EXPECT_EQ(7, style.GetAttrDef(attr::SpaceBefore, 0));
  // An id missing from the list yields the caller's default, here 99.
  EXPECT_EQ(99, style.GetAttrDef(attr::SpaceAfter, 99));
}

TEST_F(TextStyleTest, SetAttrReturnsTheOldValueAndMarksTheHashOnlyOnChange) {
  // An absent id reports 0 as its old value.
  EXPECT_EQ(0, style.SetAttr(attr::IndentLeft, 720));
  EXPECT_TRUE(style.InternalFlags() & TQZTextStyle::kHashStale);
  // Bringing the hash up to date clears the stale mark; otherwise the next check could not tell
  // whether the repeated write had set it again.
  style.UpdateBorderHash();
  // Writing the value already stored also returns 0, not 720, so a result of 0 does not tell a
  // caller that the id was absent.
  EXPECT_EQ(0, style.SetAttr(attr::IndentLeft, 720));
  EXPECT_FALSE(style.InternalFlags() & TQZTextStyle::kHashStale);
  EXPECT_EQ(720, style.SetAttr(attr::IndentLeft, 360));
  EXPECT_TRUE(style.InternalFlags() & TQZTextStyle::kHashStale);
  // The stored 24 bits are compared with the value as given: -1 is overwritten every time.
  style.SetAttr(attr::IndentFirst, -1);
  // The old value comes back as the raw 24 bits without sign extension, unlike what GetAttrDef
  // gives for the same word.
  EXPECT_EQ(0xFFFFFF, style.SetAttr(attr::IndentFirst, -1));
}

TEST_F(TextStyleTest, ListKeepsTheOrderIdsWereFirstSet) {
  style.SetAttr(30, 1);
  style.SetAttr(17, 2);
  style.SetAttr(5, 3);
  style.SetAttr(30, 4);  // in place
  // Id 30 keeps the first place although it was written last, because a second write replaces the
  // word where it stands.
  EXPECT_EQ((std::vector<int>{30, 17, 5}), Ids(style));
  style.DelAttr(17);
  EXPECT_EQ((std::vector<int>{30, 5}), Ids(style));
  EXPECT_EQ(4, style.GetAttrDef(30, 0));
  style.DelAttr(99);  // absent: nothing
  EXPECT_EQ(2, style.AttrCount());
}

TEST_F(TextStyleTest, StyleSourceCallbackIsAskedAndWins) {
  TQZTextStyle source(&props);
  source.SetAttr(attr::Alignment, 2);
  int calls = 0;
  // The callback hands over a style through the reference parameter. The checks inside it confirm
  // that it receives the asking style and the id being looked up.
  style.OnStyleSource = [&](TQZTextStyle* sender, std::uint8_t id, TQZTextStyle*& next) {
    ++calls;
    EXPECT_EQ(&style, sender);
    EXPECT_EQ(attr::Alignment, id);
    next = &source;
  };
  std::int32_t value = 0;
  EXPECT_TRUE(style.GetAttr(attr::Alignment, value));  // empty list: the callback answers
  EXPECT_EQ(2, value);
  style.SetAttr(attr::Alignment, 1);
  EXPECT_TRUE(style.GetAttr(attr::Alignment, value));
  EXPECT_EQ(2, value);  // the callback's style overrides the own word
  // One call for each GetAttr, the first with an empty own list and the second with an own word
  // present.
  EXPECT_EQ(2, calls);
  EXPECT_EQ(1, style.GetAttrDef(attr::Alignment, 0));  // GetAttrDef reads the own list only
}

TEST_F(TextStyleTest, StyleSourceChainWalksOnUntilAStyleHoldsTheId) {
  TQZTextStyle middle(&props), last(&props);
  last.SetAttr(attr::VertAlignment, 3);
  // Both callbacks hand on a style whatever the id is, so the walk goes style, middle, last. The
  // last style has no callback, which ends the walk and makes the lookup of WordSpacing fail.
  style.OnStyleSource = [&](TQZTextStyle*, std::uint8_t, TQZTextStyle*& next) { next = &middle; };
  middle.OnStyleSource = [&](TQZTextStyle*, std::uint8_t, TQZTextStyle*& next) { next = &last; };
  std::int32_t value = 0;
  EXPECT_TRUE(style.GetAttr(attr::VertAlignment, value));
  EXPECT_EQ(3, value);
  EXPECT_FALSE(style.GetAttr(attr::WordSpacing, value));
}

TEST_F(TextStyleTest, InheritanceFollowsBaseStyles) {
  TQZTextStyle& normal = Named("Normal");
  normal.SetAttr(attr::SpaceAfter, 120);
  normal.SetAttr(attr::ParKeep, 1);
  TQZTextStyle& heading = Named("Heading", IdOf("Normal"));
  heading.SetAttr(attr::SpaceBefore, 240);
  // The chain is now style, Heading, Normal. SpaceBefore is found one step away and SpaceAfter two
  // steps away.
  style.SetStyleID(IdOf("Heading"));

  std::int32_t value = 0;
  EXPECT_TRUE(style.GetAttrInherited(attr::SpaceAfter, value));
  EXPECT_EQ(120, value);
  EXPECT_EQ(240, style.GetAttrInheritedDef(attr::SpaceBefore, 0));
  // No style in the chain holds Alignment, so the default is returned.
  EXPECT_EQ(-5, style.GetAttrInheritedDef(attr::Alignment, -5));
  EXPECT_FALSE(style.GetAttr(attr::SpaceAfter, value));  // GetAttr stays with the own list
  // ParKeep is set in Normal alone, so a true result here has to come through two base links.
  EXPECT_TRUE(style.GetKeep(false));
  EXPECT_FALSE(style.GetKeep(true));
  EXPECT_EQ("Heading", style.GetStyleName());
  EXPECT_EQ(&heading, style.GetBaseStyle());
  EXPECT_EQ(IdOf("Heading"), style.GetBaseElement()->ID());
}

// Base links are followed for a limited number of steps, which also bounds lookups in chains that
// lead back to themselves.
TEST_F(TextStyleTest, InheritanceEndsAfterTenBaseStyles) {
  // s1 -> s2 -> ... -> s12; the id is only in the last style.
  std::vector<TQZTextStyle*> chain;
  // The styles are all created first and linked afterwards, since each one points at a style with
  // a higher number whose id must already exist.
  for (int i = 1; i <= 12; ++i) chain.push_back(&Named(("s" + std::to_string(i)).c_str()));
  for (int i = 0; i + 1 < 12; ++i) chain[i]->SetStyleID(IdOf(("s" + std::to_string(i + 2)).c_str()));
  chain[11]->SetAttr(attr::LineHeight, 150);
  std::int32_t value = 0;
  // chain[0] needs 11 links to reach chain[11], one more than is followed; starting at chain[1]
  // needs 10 and succeeds. Moving the limit by one in either direction breaks one of the two
  // checks.
  EXPECT_FALSE(chain[0]->GetAttrInherited(attr::LineHeight, value));  // 11 base styles away
  EXPECT_TRUE(chain[1]->GetAttrInherited(attr::LineHeight, value));   // exactly 10 away
  EXPECT_EQ(150, value);
}

TEST_F(TextStyleTest, LoopingBaseChainsEnd) {
  TQZTextStyle& a = Named("A");
  TQZTextStyle& b = Named("B", IdOf("A"));
  // SetStyleID accepts the link that closes the circle A, B, A; SetBaseStyle refuses the same
  // link. Lookups therefore have to end by themselves even when nothing in the circle holds the
  // id.
  a.SetStyleID(IdOf("B"));
  std::int32_t value = 0;
  EXPECT_FALSE(a.GetAttrInherited(attr::Alignment, value));
  EXPECT_EQ(0, b.HasBitsInherited(attr::BorderFlags, 1));
  b.SetAttr(attr::BorderFlags, 4);
  // The result has three states: 0 when no word is found, 2 when a word is found without any of
  // the asked bits, 1 when at least one bit matches. With 4 stored in B, asking for 1 gives 2 and
  // asking for 5 gives 1.
  EXPECT_EQ(2, a.HasBitsInherited(attr::BorderFlags, 1));
  EXPECT_EQ(1, a.HasBitsInherited(attr::BorderFlags, 5));
  // A style named as its own base loses that base when it is looked up.
  a.SetStyleID(IdOf("A"));
  EXPECT_EQ(nullptr, a.GetBaseStyle());
  EXPECT_EQ(0, a.GetStyleID());
}

TEST_F(TextStyleTest, OredValuesCombineOwnAndDirectBase) {
  TQZTextStyle& base = Named("Base");
  style.SetStyleID(IdOf("Base"));
  // Starting at -1 shows that a failed lookup still writes 0 to the output.
  std::int32_t value = -1;
  EXPECT_FALSE(style.GetAttrOred(attr::ParFlags, value));
  EXPECT_EQ(0, value);
  base.SetAttr(attr::ParFlags, 4);
  EXPECT_TRUE(style.GetAttrOred(attr::ParFlags, value));
  EXPECT_EQ(4, value);
  style.SetAttr(attr::ParFlags, 1);
  EXPECT_TRUE(style.GetAttrOred(attr::ParFlags, value));
  // The own value 1 and the base value 4 are joined to 5; the own word does not hide the base as
  // it would in plain inheritance.
  EXPECT_EQ(5, value);
}

TEST_F(TextStyleTest, EqualsIgnoresOrderButNotValues) {
  TQZTextStyle other(&props);
  style.SetAttr(17, 1);
  style.SetAttr(18, 2);
  other.SetAttr(18, 2);
  other.SetAttr(17, 1);
  EXPECT_TRUE(style.Equals(&other));
  other.SetAttr(17, 3);
  EXPECT_FALSE(style.Equals(&other));
  other.SetAttr(17, 1);
  // A stored zero is different from an absent id, so the additional word for 19 makes the styles
  // unequal.
  other.SetAttr(19, 0);
  EXPECT_FALSE(style.Equals(&other));
  EXPECT_FALSE(style.Equals(nullptr));
}

TEST_F(TextStyleTest, BitWriters) {
  style.OrAttr(attr::BorderFlags, 0x1000005);  // only the low 24 bits
  EXPECT_EQ(5, style.GetAttrDef(attr::BorderFlags, 0));
  style.AndNotAttr(attr::BorderFlags, 4);
  EXPECT_EQ(1, style.GetAttrDef(attr::BorderFlags, 0));
  style.AndNotAttr(attr::ParFlags, 4);  // absent stays absent
  EXPECT_FALSE(style.HasAttr(attr::ParFlags));
  // The third argument selects the operation. 0 clears bits and creates no word when the id is
  // absent, 1 sets them and creates the word if needed, and 7 here takes bit value 2 out of 6,
  // leaving 4.
  style.ChangeBits(attr::ParFlags, 6, 0);
  EXPECT_FALSE(style.HasAttr(attr::ParFlags));
  style.ChangeBits(attr::ParFlags, 6, 1);
  EXPECT_EQ(6, style.GetAttrDef(attr::ParFlags, 0));
  style.ChangeBits(attr::ParFlags, 2, 7);
  EXPECT_EQ(4, style.GetAttrDef(attr::ParFlags, 0));
  // The last argument is a lower limit: 0 - 300 is raised to 0 and stored. Reading with the
  // default -1 proves that a word holding zero exists, and the two additions of 360 then start
  // from it.
  style.AddAttr(attr::IndentLeft, -300, 0);
  EXPECT_EQ(0, style.GetAttrDef(attr::IndentLeft, -1));
  style.AddAttr(attr::IndentLeft, 360, 0);
  style.AddAttr(attr::IndentLeft, 360, 0);
  EXPECT_EQ(720, style.GetAttrDef(attr::IndentLeft, 0));
  // Zero removes the word here, whereas SetAttr would store a zero.
  style.SetAttrOrDel(attr::IndentLeft, 0);
  EXPECT_FALSE(style.HasAttr(attr::IndentLeft));
  // Same three results as the inherited variant: 0 for the absent id, and for the stored 4 a 2
  // when bit 1 is asked for and a 1 when 5 is.
  EXPECT_EQ(0, style.HasBits(attr::IndentLeft, 1));
  EXPECT_EQ(2, style.HasBits(attr::ParFlags, 1));
  EXPECT_EQ(1, style.HasBits(attr::ParFlags, 5));
}

TEST_F(TextStyleTest, DeletingSeveralIds) {
  for (int id : {1, 3, 17, 20, 60, 88, 90, 91, 95, 150}) style.SetAttr(id, id);
  style.UpdateBorderHash();
  style.DelAttrs({200, 201});
  EXPECT_FALSE(style.InternalFlags() & TQZTextStyle::kHashStale);  // nothing was there
  // Ids missing from the list, such as 200, are passed over; the two that are present go, and the
  // rest keep their order.
  style.DelAttrs({3, 91, 200});
  EXPECT_EQ((std::vector<int>{1, 17, 20, 60, 88, 90, 95, 150}), Ids(style));
  EXPECT_TRUE(style.InternalFlags() & TQZTextStyle::kHashStale);
  style.DelAttrRange(18, 89);
  EXPECT_EQ((std::vector<int>{1, 17, 90, 95, 150}), Ids(style));
  // With false the character id 1 goes and 17 stays; with true 17 goes too. Ids 90, 95 and 150
  // survive both calls, so this does not empty the list.
  style.ClearAttrs(false);
  EXPECT_EQ((std::vector<int>{17, 90, 95, 150}), Ids(style));
  style.ClearAttrs(true);
  EXPECT_EQ((std::vector<int>{90, 95, 150}), Ids(style));
}

TEST_F(TextStyleTest, ClearAttrGroupsRemovesTheAskedGroupsInOnePass) {
  // The ids lie on both sides of the group edges. Character takes 1 and 16, border takes 60 to 90,
  // and paragraph takes 17 to 94, which includes the border ids. 95 belongs to none of them and
  // survives every combination.
  const int all[] = {1, 16, 17, 59, 60, 86, 87, 89, 90, 91, 94, 95};
  const struct {
    bool paragraph, character, border;
    std::vector<int> left;
  } cases[] = {
      {false, false, false, {1, 16, 17, 59, 60, 86, 87, 89, 90, 91, 94, 95}},
      {false, true, false, {17, 59, 60, 86, 87, 89, 90, 91, 94, 95}},
      {false, false, true, {1, 16, 17, 59, 91, 94, 95}},
      {true, false, false, {1, 16, 95}},
      {true, true, true, {95}},
  };
  for (const auto& c : cases) {
    TQZTextStyle s(&props);
    for (int id : all) s.SetAttr(id, 1);
    s.ClearAttrGroups(c.paragraph, c.character, c.border);
    // The three flags are printed on failure to identify the case, for example 010 for the
    // character group alone.
    EXPECT_EQ(c.left, Ids(s)) << c.paragraph << c.character << c.border;
  }
}

TEST_F(TextStyleTest, ClearAllLeavesASharedTabList) {
  style.SetAttr(17, 1);
  style.AddTab(720, tkLeft, 0, 0);
  // The flag makes ClearAll drop the words but keep the tabs. SetFlags(0) takes the flag away
  // again, after which the same call clears the tabs as well.
  style.SetFlags(TQZTextStyle::kSharedTabs);
  style.ClearAll();
  EXPECT_EQ(0, style.AttrCount());
  EXPECT_EQ(1, style.TabCount());
  style.SetFlags(0);
  style.ClearAll();
  EXPECT_EQ(0, style.TabCount());
}

TEST_F(TextStyleTest, AssignAttrRangeCopiesTheRangeInTheOthersOrder) {
  TQZTextStyle other(&props);
  other.SetAttr(20, 1);
  other.SetAttr(5, 2);
  other.SetAttr(0, 9);
  other.SetAttr(17, 3);
  style.SetAttr(18, 4);
  style.AssignAttrRange(&other, 0, 20);  // first 0 counts as 1: id 0 stays behind
  EXPECT_EQ((std::vector<int>{20, 5, 17}), Ids(style));
  // The whole own list is replaced, not just the part within the range: 20 and 5 lie outside 6 to
  // 18 and are gone afterwards.
  style.AssignAttrRange(&other, 6, 18);
  EXPECT_EQ((std::vector<int>{17}), Ids(style));
}

TEST_F(TextStyleTest, MergeWithoutOverwriteKeepsOwnWordsAndMergesStyleBits) {
  TQZTextStyle other(&props);
  style.SetAttr(attr::CharStyleMask, 1);  // bold is decided here
  style.SetAttr(attr::CharStyleON, 0);    // ... and off
  style.SetAttr(attr::IndentLeft, 100);
  other.SetAttr(attr::IndentLeft, 200);
  other.SetAttr(attr::CharStyleMask, 3);
  other.SetAttr(attr::CharStyleON, 3);   // bold and italic on
  other.SetAttr(attr::SpaceAfter, 50);
  // The style-bit words are merged bit by bit rather than skipped as already present. The own mask
  // 1 leaves bit 2 of the other mask 3 undecided, so the mask becomes 3 and ON takes 3 & 2 = 2.
  style.MergeAttrs(&other, false);
  EXPECT_EQ(100, style.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(3, style.GetAttrDef(attr::CharStyleMask, 0));
  EXPECT_EQ(2, style.GetAttrDef(attr::CharStyleON, 0));  // bold stays off
  EXPECT_EQ(50, style.GetAttrDef(attr::SpaceAfter, 0));
  EXPECT_EQ((std::vector<int>{6, 7, 17, 21}), Ids(style));

  // With overwrite on, the other's 200 replaces 100, but the range 17 to 17 keeps the style bits
  // out of it.
  style.MergeAttrRange(&other, true, 17, 17);
  EXPECT_EQ(200, style.GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(2, style.GetAttrDef(attr::CharStyleON, 0));  // outside the range
}

TEST_F(TextStyleTest, MergeIntoAnEmptyListAssignsTabsToo) {
  TQZTextStyle other(&props);
  other.SetAttr(17, 1);
  other.AddTab(720, tkRight, 0, 0);
  style.MergeAttrs(&other, false);
  EXPECT_TRUE(style.Equals(&other));
  // Equals was true on the words; the tabs have a comparison of their own and are checked
  // separately.
  EXPECT_TRUE(style.TabsEqual(&other));
  TQZTextStyle partial(&props);
  // The larger bound comes first here, unlike in the AssignAttrRange calls. Id 17 lies between 2
  // and 255 and is merged, giving a count of 1.
  partial.MergeAttrRange(&other, false, 255, 2);  // not the whole range: no tabs
  EXPECT_EQ(1, partial.AttrCount());
  EXPECT_EQ(0, partial.TabCount());
}

TEST_F(TextStyleTest, RemovingAndKeepingWordsOfAnotherStyle) {
  TQZTextStyle other(&props);
  other.SetAttr(17, 1);
  other.SetAttr(18, 5);
  for (int id : {17, 18, 19}) style.SetAttr(id, 1);
  // Keeps the starting words, because each of the following calls removes some of them and the
  // list has to be restored in between.
  TQZTextStyle copy(&props);
  copy.Assign(&style);

  style.RemoveEqualAttrs(&other);  // 17 is identical, 18 differs
  EXPECT_EQ((std::vector<int>{18, 19}), Ids(style));
  style.Assign(&copy);
  style.KeepEqualAttrs(&other);
  EXPECT_EQ((std::vector<int>{17}), Ids(style));
  style.Assign(&copy);
  style.RemoveAttrsOf(&other);  // any value
  EXPECT_EQ((std::vector<int>{19}), Ids(style));
  TQZTextStyle empty(&props);
  style.KeepEqualAttrs(&empty);  // nothing for an empty other
  EXPECT_EQ(1, style.AttrCount());

  // Id 17 is missing too but lies below the range. Id 18 is appended with 0, not with the other's
  // 5, since this call takes over ids and not values.
  style.AddMissingAsZero(&other, 18, 30);
  EXPECT_EQ((std::vector<int>{19, 18}), Ids(style));
  EXPECT_EQ(0, style.GetAttrDef(18, -1));
}

TEST_F(TextStyleTest, CharacterStyleBits) {
  // Each character style uses the same bit in two words: the mask says that it is decided, ON says
  // which way. Including bold sets both bits; excluding italic sets the mask bit only, which gives
  // mask 3 and ON 1.
  style.IncludeCharStyles(1 << afsBold);
  style.ExcludeCharStyles(1 << afsItalic);
  EXPECT_EQ(3, style.GetAttrDef(attr::CharStyleMask, 0));
  EXPECT_EQ(1, style.GetAttrDef(attr::CharStyleON, 0));
  style.SetCharStyles(true, 1 << afsItalic);
  EXPECT_EQ(3, style.GetAttrDef(attr::CharStyleON, 0));
  // Mode 0 takes bold out of both words, so it is undecided again rather than switched off.
  style.SetCharStylesMode(0, 1 << afsBold);  // neutral again
  EXPECT_EQ(2, style.GetAttrDef(attr::CharStyleMask, 0));
  EXPECT_EQ(2, style.GetAttrDef(attr::CharStyleON, 0));

  std::int32_t on = 0, mask = 2;  // italic already decided by the caller
  // The style does hold italic, so the result is true, but the caller's mask already has that bit
  // and its decision for off stands. Calling this from the nearest style outwards lets the nearer
  // one win.
  EXPECT_TRUE(style.AccumulateStyleBits(on, mask));
  EXPECT_EQ(0, on);
  EXPECT_EQ(2, mask);
  TQZTextStyle noMask(&props);
  noMask.SetAttr(attr::CharStyleON, 5);
  on = 0, mask = 0;
  // Without a mask word the ON bits count as their own mask, so 5 is added to both outputs.
  EXPECT_TRUE(noMask.AccumulateStyleBits(on, mask));
  EXPECT_EQ(5, on);
  EXPECT_EQ(5, mask);
  TQZTextStyle none(&props);
  EXPECT_FALSE(none.AccumulateStyleBits(on, mask));
}

TEST_F(TextStyleTest, FontAndColourAccessorsGoThroughTheStore) {
  TQZTextStyle& base = Named("Base");
  // Has to be read before the font is added: a new font gets the old count as its number.
  const int courier = props.FontCount();
  base.SetFontName("Courier New");
  style.SetStyleID(IdOf("Base"));
  EXPECT_EQ("Courier New", style.GetFontName());  // inherited
  EXPECT_EQ(courier, base.GetAttrDef(attr::CharFont, -1));
  // Font names match regardless of case, so no second font is registered. The empty name further
  // down removes the word.
  style.SetFontName("courier new");
  EXPECT_EQ(courier, style.GetAttrDef(attr::CharFont, -1));
  style.SetFontName("");
  EXPECT_FALSE(style.HasAttr(attr::CharFont));

  // Black is stored as index 15 and not as 0, so it stays distinct from having no colour. A colour
  // outside the presets gets the next palette entry, here 16, and kQZNoColor removes the word.
  style.SetColorAttr(attr::CharColor, 0);
  EXPECT_EQ(15, style.GetAttrDef(attr::CharColor, -1));  // explicit black
  EXPECT_EQ(0u, style.GetColorAttr(attr::CharColor));
  style.SetColorAttr(attr::CharColor, 0x123456);
  EXPECT_EQ(16, style.GetAttrDef(attr::CharColor, -1));
  EXPECT_EQ(0x123456u, style.GetColorAttr(attr::CharColor));
  style.SetColorAttr(attr::CharColor, kQZNoColor);
  EXPECT_FALSE(style.HasAttr(attr::CharColor));
  EXPECT_EQ(kQZNoColor, style.GetColorAttr(attr::CharColor));
}

// Knows a single text and returns the given default for the rest; that default is how the caller
// learns that a text was not understood. The colour has blue in its high byte, so the text for
// blue gives 0xFF0000.
std::uint32_t ReadHexColour(const AnsiString& text, std::uint32_t defaultColor) {
  return text == "#0000ff" ? 0xFF0000u : defaultColor;
}

TEST_F(TextStyleTest, ColourTextUsesTheInstalledReader) {
  // The reader is global and not part of the fixture, so it outlives the test unless it is reset
  // in the last line. The checks in between do not abort on failure, which lets that reset run.
  SetColorTextReader(ReadHexColour);
  style.SetColorAttrText(attr::BGColor, "#0000ff");
  EXPECT_EQ(3, style.GetAttrDef(attr::BGColor, -1));  // blue is preset 3
  style.SetColorAttrText(attr::BGColor, "unknown");  // no colour: removed
  EXPECT_FALSE(style.HasAttr(attr::BGColor));
  // Sets a colour first so that the removal by the empty text can be observed.
  style.SetColorAttr(attr::BGColor, 0xFF);
  style.SetColorAttrText(attr::BGColor, "");
  EXPECT_FALSE(style.HasAttr(attr::BGColor));
  SetColorTextReader(nullptr);
}

TEST_F(TextStyleTest, StringAttributesOnlyForStringIds) {
  style.SetStringAttr(attr::NumberTEXT, u"Chapter \x01");
  WideString text;
  ASSERT_TRUE(style.GetStringAttr(attr::NumberTEXT, text));
  EXPECT_EQ(u"Chapter \x01", text);
  // PAR_NAME is a valid string id that has no word here, so the result is false. An exception is
  // kept for ids that do not hold strings.
  EXPECT_FALSE(style.GetStringAttr(attr::PAR_NAME, text));
  style.SetStringAttr(attr::NextStyleName, u"Body");  // ids above 178 pass
  // The word holds a string number, which GetString resolves in the store. The empty string has
  // number 0.
  EXPECT_EQ(u"Body", style.GetString(style.GetAttrDef(attr::NextStyleName, 0)));
  EXPECT_EQ(0, style.AddString(u""));

  // The last case passes 257 and the message names 1, so the id is reduced modulo 256 before it is
  // checked.
  const struct {
    int id;
    const char* message;
  } refused[] = {
      {attr::IndentLeft, "17 is is not a string property number!"},
      {0, "0 is is not a string property number!"},
      {256 + attr::CharFont, "1 is is not a string property number!"},
  };
  for (const auto& r : refused) {
    try {
      style.SetStringAttr(r.id, u"x");
      // Reached only when the call fails to throw.
      ADD_FAILURE() << r.id;
    } catch (const EQZTextStyleError& e) {
      EXPECT_EQ(r.message, e.Message());
    }
    EXPECT_THROW(style.GetStringAttr(r.id, text), EQZTextStyleError);
  }
  // The refusal comes before the list is touched, so no word remains behind.
  EXPECT_FALSE(style.HasAttr(attr::IndentLeft));
}

TEST_F(TextStyleTest, LockedNameCannotChange) {
  style.SetName("Quote");
  style.SetNameLocked(true);
  try {
    style.SetName("Other");
    ADD_FAILURE();
  } catch (const EQZTextStyleError& e) {
    EXPECT_EQ("Name cannot be modified", e.Message());
  }
  EXPECT_EQ("Quote", style.GetName());
  style.SetNameLocked(false);
  style.SetName("Other");
  EXPECT_EQ("Other", style.GetName());
}

TEST_F(TextStyleTest, WritersGiveTheUndoDocumentASnapshotFirst) {
  FakeDocument document;
  style.SetAttr(17, 1);  // no document registered: nothing to record
  props.SetUndoDocument(&document);
  style.SetAttr(17, 1);  // even when nothing changes
  style.DelAttr(18);
  style.IncludeCharStyles(1);  // two writers
  // One snapshot for SetAttr, one for DelAttr although id 18 is absent, and two for
  // IncludeCharStyles, which writes both the mask and the ON word.
  ASSERT_EQ(4u, document.Snapshots.size());
  EXPECT_EQ(&style, document.Snapshots[0].Item);
  EXPECT_EQ(qzUndoParAttrs, document.Snapshots[0].Kind);

  document.Snapshots.clear();
  TQZTextStyle other(&props);
  // None of these calls gives a snapshot, though ClearAll does remove words and AddTab does add a
  // tab. Code that wants them undoable has to record the state itself beforehand.
  style.ClearAll();
  style.RemoveEqualAttrs(&other);
  style.KeepEqualAttrs(&other);
  style.AddMissingAsZero(&other, 0, 255);
  style.SetStyleElement(nullptr, true, true);
  style.AddTab(100, tkLeft, 0, 0);
  EXPECT_TRUE(document.Snapshots.empty());

  props.DetachDocument(&document);  // detaching also ends the undo registration
  style.SetAttr(17, 2);
  EXPECT_TRUE(document.Snapshots.empty());
}

TEST_F(TextStyleTest, TabWordsAndTheirList) {
  EXPECT_TRUE(style.AddTab(720, tkDecimal, 2, 5));
  // The position is raised by 14400 and put above bit 13, with the colour in bits 6 to 13, the
  // fill in bits 3 to 5 and the kind in bits 0 to 2. The offset allows positions down to -14400,
  // which is stored as 0.
  EXPECT_EQ((720u + 14400u) << 14 | 5u << 6 | 2u << 3 | 3u, style.Tabs()[0]);
  EXPECT_FALSE(style.AddTab(720, tkRight, 0, 0));  // same position: replaced
  EXPECT_EQ(1, style.TabCount());
  EXPECT_TRUE(style.AddTab(-14400, tkCenter, 0, 0));
  int position, colour, fill, kind;
  style.GetTab(1, position, colour, fill, kind);
  EXPECT_EQ(-14400, position);
  EXPECT_EQ(tkCenter, kind);
  // An index past the end or below zero sets the four outputs to 0, so the values alone do not
  // show whether a tab exists.
  style.GetTab(2, position, colour, fill, kind);
  EXPECT_EQ(0, position + colour + fill + kind);
  style.GetTab(-1, position, colour, fill, kind);
  EXPECT_EQ(0, position + colour + fill + kind);
  EXPECT_EQ(1, style.FindTab(-14400));
  EXPECT_EQ(-1, style.FindTab(0));

  // The position comes from the first argument; the word supplies just colour, fill and kind, and
  // its full eight colour bits read back as 255.
  EXPECT_TRUE(style.SetTabWord(1440, 0xFFFFFFFF));  // only bits 0..13 are taken
  style.GetTab(2, position, colour, fill, kind);
  EXPECT_EQ(1440, position);
  EXPECT_EQ(255, colour);

  style.AddTab(360, tkLeft, 1, 7);
  // The moved tab keeps its place in the list along with its colour and fill.
  style.MoveTab(360, 2000);
  style.GetTab(3, position, colour, fill, kind);
  EXPECT_EQ(2000, position);
  EXPECT_EQ(7, colour);
  EXPECT_EQ(1, fill);
  // The moved tab wins over the one it lands on: position 720 now has colour 7 instead of 0, and
  // four tabs have become three.
  style.MoveTab(2000, 720);  // onto another tab: one tab per position remains
  EXPECT_EQ(3, style.TabCount());
  style.GetTab(style.FindTab(720), position, colour, fill, kind);
  EXPECT_EQ(7, colour);

  // Order within the list is the order of adding until this call sorts by position; it returns 3,
  // the number of tabs.
  EXPECT_EQ(3, style.SortTabs());
  std::vector<int> positions;
  for (int i = 0; i < style.TabCount(); ++i) {
    style.GetTab(i, position, colour, fill, kind);
    positions.push_back(position);
  }
  EXPECT_EQ((std::vector<int>{-14400, 720, 1440}), positions);
  EXPECT_TRUE(style.DelTab(720));
  EXPECT_FALSE(style.DelTab(720));

  TQZTextStyle other(&props);
  // A null list counts as an empty one, so it differs from a style with tabs and equals one
  // without. Assigning null likewise empties the list.
  EXPECT_FALSE(style.TabsEqual(nullptr));
  EXPECT_TRUE(other.TabsEqual(nullptr));
  other.AssignTabs(&style);
  EXPECT_TRUE(other.TabsEqual(&style));
  other.AssignTabs(nullptr);
  EXPECT_EQ(0, other.TabCount());
}

TEST_F(TextStyleTest, BorderHashCoversFlagsAndIndentsOfOuterBorders) {
  style.SetAttr(attr::IndentLeft, 720);
  style.SetAttr(attr::BorderFlags, 0x180);  // inner lines only
  style.SetStyleID(0);
  // The flags 0x180 describe inner lines only, so the hash is 0 in spite of the left indent.
  EXPECT_EQ(0, style.BorderHash());
  EXPECT_FALSE(style.InternalFlags() & TQZTextStyle::kHashStale);

  style.SetAttr(attr::BorderFlags, 1);
  EXPECT_TRUE(style.InternalFlags() & TQZTextStyle::kHashStale);
  // Words of 90, 17, 18, 19, little-endian; absent ones are zero.
  const std::uint8_t block[16] = {0x01, 0, 0, 0x5A, 0xD0, 0x02, 0, 0x11};
  // Flag word 90 with value 1 gives the bytes 01 00 00 5A, and indent 720, or 0x2D0, gives D0 02
  // 00 11. The last eight bytes stand for the absent 18 and 19. The order in the block is fixed:
  // here the indent was set before the flags.
  EXPECT_EQ(Hash16(block, sizeof block), style.GetBorderHash());
  EXPECT_NE(0, style.BorderHash());
}

TEST_F(TextStyleTest, AssignBetweenStoresTranslatesNumbers) {
  TQZRTFProps other;
  // These entries shift the numbering of the other store, so copying its numbers unchanged would
  // select different entries in this one.
  other.GetFontNr("Times New Roman");
  other.ColorToIndex(0x00AA00);  // 16 there
  other.AddString(u"first");
  TQZTextStyle* otherBase = other.Styles().AddTextStyle("Body", kQZAllUsers);
  TQZTextStyle source(&other);
  source.SetName("Quote");
  source.SetStyleID(other.Styles().IDOfName("Body"));
  source.SetStringAttr(attr::NextStyleName, u"After");
  source.SetFontName("Times New Roman");
  source.SetColorAttr(attr::CharColor, 0xABCDEF);   // 17 there
  source.SetStringAttr(attr::PAR_NAME, u"intro");   // 2 there
  source.SetAttr(attr::NumberFONT, 1);              // a font number written as a number
  source.SetAttr(200, -3);
  source.AddTab(720, tkRight, 2, other.ColorToIndex(0x00AA00));
  ASSERT_NE(nullptr, otherBase);

  // Gives 0xABCDEF another index than it has in the source store. Body also has to exist here
  // before the assignment, since the base is matched by name.
  props.ColorToIndex(0xABCDEF);  // 16 here
  TQZTextStyle& body = Named("Body");
  FakeDocument document;
  props.SetUndoDocument(&document);
  style.Assign(&source);

  EXPECT_FALSE(document.Snapshots.empty());
  // Between stores the name and the base link are carried over; inside one store both stay as they
  // were.
  EXPECT_EQ("Quote", style.GetName());
  EXPECT_EQ(&body, style.GetBaseStyle());
  WideString text;
  ASSERT_TRUE(style.GetStringAttr(attr::NextStyleName, text));
  EXPECT_EQ(u"After", text);
  EXPECT_EQ("Times New Roman", style.GetFontName());
  EXPECT_EQ(props.GetFontNr("Times New Roman"), style.GetAttrDef(attr::CharFont, -1));
  EXPECT_EQ(16, style.GetAttrDef(attr::CharColor, -1));
  ASSERT_TRUE(style.GetStringAttr(attr::PAR_NAME, text));
  EXPECT_EQ(u"intro", text);
  EXPECT_EQ(1, style.GetAttrDef(attr::NumberFONT, -1));
  EXPECT_EQ(-3, style.GetAttrDef(200, 0));
  int position, colour, fill, kind;
  style.GetTab(0, position, colour, fill, kind);
  EXPECT_EQ(720, position);
  EXPECT_EQ(tkRight, kind);
  EXPECT_EQ(2, fill);
  // The tab's colour index is translated as well, so it is checked through the palette rather than
  // as a number.
  EXPECT_EQ(0x00AA00u, props.GetPaletteColor(colour));

  // A base style this store does not know travels as its name.
  TQZTextStyle orphan(&props);
  other.Styles().AddTextStyle("Elsewhere", kQZAllUsers);
  source.SetStyleID(other.Styles().IDOfName("Elsewhere"));
  orphan.Assign(&source);
  // The source's id means nothing in this store, so the link is left at 0 and the name is kept in
  // an attribute.
  EXPECT_EQ(0, orphan.GetStyleID());
  ASSERT_TRUE(orphan.GetStringAttr(attr::UnresolvedBaseStyle, text));
  EXPECT_EQ(u"Elsewhere", text);
}

TEST_F(TextStyleTest, AssignInOneStoreCopiesWordsAsTheyAre) {
  TQZTextStyle other(&props);
  other.SetName("Other");
  // Index 99 is copied without a palette lookup, because both styles number their colours by the
  // same store.
  other.SetAttr(attr::CharColor, 99);
  other.AddTab(100, tkLeft, 0, 0);
  style.SetName("Mine");
  style.SetStyleID(7);
  style.Assign(&other);
  EXPECT_EQ(99, style.GetAttrDef(attr::CharColor, 0));
  EXPECT_EQ("Mine", style.GetName());
  EXPECT_EQ(7, style.GetStyleID());
  EXPECT_EQ(1, style.TabCount());
  TQZTextStyle empty(&props);
  // Assigning an empty style clears the own words; it is not treated as having nothing to copy.
  style.Assign(&empty);
  EXPECT_EQ(0, style.AttrCount());
}

TEST_F(TextStyleTest, BaseStylesBySetterAndLoopTest) {
  TQZTextStyle& a = Named("A");
  TQZTextStyle& b = Named("B", IdOf("A"));
  // B is already based on A, so this link would close a circle.
  a.SetBaseStyle(&b);  // A -> B -> A: refused
  EXPECT_EQ(0, a.GetStyleID());
  style.SetBaseStyle(&b);
  EXPECT_EQ(IdOf("B"), style.GetStyleID());
  TQZTextStyle stranger(&props);
  // A refused base does not leave the former link in place: the style was based on B and now has
  // none.
  style.SetBaseStyle(&stranger);  // not in the collection
  EXPECT_EQ(0, style.GetStyleID());
  b.SetBaseStyle(&b);
  EXPECT_EQ(0, b.GetStyleID());
}

TEST_F(TextStyleTest, SetStyleElementRemovesWordsTheStyleHolds) {
  TQZTextStyle& heading = Named("Heading");
  // The word here is 1400 and the styles below hold 1, yet the id is still removed: what counts is
  // that Heading holds the id, not whether the values agree. Id 21 is absent from Heading and
  // survives every case.
  heading.SetAttr(attr::CharFontSize, 1400);
  heading.SetAttr(attr::CharStyleSheet, 1);  // id 16 counts with the paragraph ids
  heading.SetAttr(attr::SpaceBefore, 240);
  const struct {
    bool removePar, removeChar;
    std::vector<int> left;
  } cases[] = {
      {false, false, {3, 16, 20, 21}},
      {false, true, {16, 20, 21}},
      {true, false, {3, 21}},
      {true, true, {21}},
  };
  for (const auto& c : cases) {
    TQZTextStyle s(&props);
    for (int id : {3, 16, 20, 21}) s.SetAttr(id, 1);
    s.SetStyleByID(IdOf("Heading"), c.removePar, c.removeChar);
    EXPECT_EQ(IdOf("Heading"), s.GetStyleID());
    EXPECT_EQ(c.left, Ids(s)) << c.removePar << c.removeChar;
  }
  // The name is matched regardless of case. Id -1 and the empty name both leave the style without
  // a base.
  style.SetStyleByName("heading", false, false);
  EXPECT_EQ(IdOf("Heading"), style.GetStyleID());
  style.SetStyleByID(-1, false, false);
  EXPECT_EQ(0, style.GetStyleID());
  style.SetStyleByName("", false, false);
  EXPECT_EQ(0, style.GetStyleID());
}

TEST_F(TextStyleTest, ElementStyleLooksForTheParagraphsElement) {
  // All three variants exist, so a lookup that ignored the element would end at the plain Note
  // instead of p.Note or td.Note.
  Named("Note");
  Named("p.Note");
  Named("td.Note");
  FakeBlock block;
  // The last argument makes the second paragraph a table cell, which selects the td prefix.
  ParagraphStyle par(&props, &block, false), cell(&props, &block, true);
  par.SetElementStyle("Note");
  EXPECT_EQ(IdOf("p.Note"), par.GetStyleID());
  cell.SetElementStyle("Note");
  EXPECT_EQ(IdOf("td.Note"), cell.GetStyleID());
  style.SetElementStyle("Note");  // no owner: no element
  EXPECT_EQ(IdOf("Note"), style.GetStyleID());
  // An unknown name clears the link to Note that was set just before.
  style.SetElementStyle("Missing");
  EXPECT_EQ(0, style.GetStyleID());
}

}  // namespace
}  // namespace qz
