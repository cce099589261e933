// Numbering entries, their numbers, the find-or-add operations, the paragraph look-up, the
// level table and the default numbering.
#include <gtest/gtest.h>

#include <algorithm>

#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

// Each test gets its own fixture object and with it a new store, so entries that one test adds,
// locks or renumbers are not seen by the next.
class NumberStylesTest : public ::testing::Test {
 protected:
  // Looks an entry up by its number, not by its place in the list. Level 0 lets the number alone
  // decide, so outline entries 120 to 128 are reached the same way as 1 to 13. A fatal ASSERT
  // cannot stand in a function that returns a value, hence the EXPECT that streams the number.
  TQZRTFNumberingStyle& Entry(std::int32_t number) {
    TQZRTFNumberingStyle* entry = numbering.FindNumberStyle(number, 0);
    EXPECT_NE(nullptr, entry) << number;
    return *entry;
  }
  std::vector<std::int32_t> Numbers() const {
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < numbering.Count(); ++i) numbers.push_back(numbering.GetItem(i)->ID());
    return numbers;
  }

  // Must stay declared before the reference below: members are initialised in declaration order,
  // and the reference is bound to a collection that lives inside the store.
  TQZRTFProps props;  // a fresh store holds the default numbering
  TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
};

TEST(NumberStyleKinds, NumberModesMapBothWays) {
  // Indexed by the enum's value, so the fourteen modes must follow the enum's order from qz_none
  // at 0 to qz_01 at 13. A style inserted in the enum shifts everything after it.
  const int modes[] = {0, 24, 19, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 23};
  for (int k = qz_none; k <= qz_01; ++k) {
    const auto style = static_cast<TQZNumberStyle>(k);
    EXPECT_EQ(modes[k], NumberModeOfStyle(style)) << k;
    EXPECT_EQ(style, StyleOfNumberMode(modes[k])) << k;
  }
  // Modes below, between and above the known ones fall back to qz_none; 9, 14 and 22 sit in the
  // gaps beside 8, 15 and 23.
  for (int mode : {-1, 9, 14, 22, 25, 1000}) EXPECT_EQ(qz_none, StyleOfNumberMode(mode)) << mode;
}

TEST_F(NumberStylesTest, DefaultNumberingMakesItsEntries) {
  // 13 plain entries, 6 bullets and 9 outline levels make 28.
  ASSERT_EQ(28, numbering.Count());
  std::vector<std::int32_t> expected;
  for (int n = 1; n <= 13; ++n) expected.push_back(n);
  for (int n = 114; n <= 128; ++n) expected.push_back(n);  // the counter ran through 101..113
  EXPECT_EQ(expected, Numbers());
  // The counter holds the last number given out, not the next free one: the next new entry gets
  // 129.
  EXPECT_EQ(128, numbering.Counter());

  TQZRTFNumberingStyle& bullet = Entry(1);
  EXPECT_EQ(qz_bullet, bullet.Style());
  EXPECT_EQ(24, bullet.TextStyle().GetAttrDef(attr::NumberMode, 0));
  EXPECT_EQ(u"\u006C", bullet.TextB());
  EXPECT_EQ(u"", bullet.TextA());
  EXPECT_EQ("Wingdings", bullet.Font());
  EXPECT_EQ(360, bullet.Indent());
  // The plain entries 1 to 13 follow the enum values, so qz_1, with value 3, is entry 3 and qz_01,
  // with value 13, is entry 13.
  EXPECT_EQ(u".", Entry(3).TextA());   // qz_1
  EXPECT_EQ(u".", Entry(4).TextA());   // qz_lg_i
  EXPECT_EQ(u")", Entry(6).TextA());   // qz_lg_a
  EXPECT_EQ(u")", Entry(7).TextA());   // qz_a
  EXPECT_EQ(u"", Entry(2).TextA());    // qz_circle: no texts
  EXPECT_EQ(qz_01, Entry(13).Style());
  EXPECT_EQ(0, Entry(13).Group);

  const struct {
    char16_t bullet;
    const char* font;
  } bullets[] = {{u'p', "Wingdings"}, {u'n', "Wingdings"}, {u'v', "Wingdings"},
                 {0x9F, "Wingdings"}, {0xB7, "Symbol"},    {0xA7, "Wingdings"}};
  // The six bullets take 114 to 119 in table order. The Symbol bullet at index 4 is therefore
  // entry 118, which the find-or-add test relies on.
  for (int i = 0; i < 6; ++i) {
    TQZRTFNumberingStyle& entry = Entry(114 + i);
    EXPECT_EQ(qz_bullet, entry.Style());
    EXPECT_EQ(std::u16string(1, bullets[i].bullet), entry.TextB()) << i;
    EXPECT_EQ(bullets[i].font, entry.Font()) << i;
    EXPECT_EQ(360, entry.Indent());
  }

  const struct {
    TQZNumberStyle style;
    const char16_t* before;
    const char16_t* after;
  } outline[] = {{qz_lg_i, u"", u"."}, {qz_lg_a, u"", u"."}, {qz_1, u"", u"."},
                 {qz_a, u"", u")"},    {qz_i, u"(", u")"},   {qz_a, u"(", u")"},
                 {qz_1, u"(", u")"},   {qz_1, u"(", u")"},   {qz_1, u"(", u")"}};
  // Level n of the outline is entry 119 + n, so levels 1 to 9 are entries 120 to 128.
  for (int level = 1; level <= 9; ++level) {
    TQZRTFNumberingStyle& entry = Entry(119 + level);
    EXPECT_EQ(1, entry.Group);
    EXPECT_EQ(level, entry.LevelInGroup);
    // The level is kept twice, in the entry's field and as an attribute of its text style, and the
    // two have to agree.
    EXPECT_EQ(level, entry.TextStyle().GetAttrDef(attr::NumberLevel, 0));
    EXPECT_EQ(outline[level - 1].style, entry.Style()) << level;
    EXPECT_EQ(outline[level - 1].before, entry.TextB()) << level;
    EXPECT_EQ(outline[level - 1].after, entry.TextA()) << level;
    EXPECT_EQ(360, entry.Indent());
  }
}

TEST_F(NumberStylesTest, DefaultNumberingAgainAndLockedEntries) {
  // Running it again drops the unlocked entries but does not set the counter back. After 129 to
  // 141, the bullets and outline levels take 142 to 156, so only the numbers 1 to 13 stay the same
  // across a second run.
  numbering.InitDefaultNumbering(false);
  ASSERT_EQ(28, numbering.Count());
  const std::vector<std::int32_t> numbers = Numbers();
  for (int n = 0; n < 13; ++n) EXPECT_EQ(n + 1, numbers[static_cast<std::size_t>(n)]);
  EXPECT_EQ(142, numbers[13]);  // 129..141 went to the entries renumbered 1..13
  EXPECT_EQ(156, numbers[27]);

  // A locked entry survives; with only-when-empty it stops the re-creation.
  numbering.GetItem(20)->Locked = qzClearDoesNotDelete;
  // List index 20 lies behind 13 plain entries and 6 bullets, which makes it the second outline
  // level.
  const std::int32_t lockedNumber = numbering.GetItem(20)->ID();
  numbering.InitDefaultNumbering(true);
  ASSERT_EQ(1, numbering.Count());
  EXPECT_EQ(lockedNumber, numbering.GetItem(0)->ID());

  // Without the flag, the defaults are made around it: an existing number is not made twice,
  // and the locked outline entry stands for group 1.
  numbering.FindOrAddByNumber(5)->Locked = qzClearDoesNotDelete;
  numbering.InitDefaultNumbering(false);
  // Two locked entries, the 12 plain ones whose number was not taken, and 6 bullets. No outline
  // level is added, because group 1 already has a member; the group therefore holds just the one
  // locked level.
  EXPECT_EQ(2 + 12 + 6, numbering.Count());
  EXPECT_EQ(qz_none, Entry(5).Style());  // the locked entry, not a new qz_i
  EXPECT_EQ(1, numbering.SelectGroup(1));

  // In this lock mode the delete call removes nothing, not even the 18 entries that carry no lock
  // of their own.
  numbering.LockMode = kQZKeepStyles;
  numbering.DeleteUnlocked();
  EXPECT_EQ(20, numbering.Count());
}

TEST_F(NumberStylesTest, DefaultsFollowTheGlobals) {
  TQZEngineGlobals& globals = QZGlobals();
  // The globals are shared by the whole process, so they are copied first and put back straight
  // after the call. Checking afterwards also shows that the entries took the values when they were
  // made and do not read the globals later.
  const TQZEngineGlobals saved = globals;
  globals.DefaultNumberIndent = -500;
  globals.DefaultBulletChar = u'*';
  globals.DefaultBulletFont = "Arial";
  numbering.InitDefaultNumbering(false);
  globals = saved;
  EXPECT_EQ(-500, Entry(3).Indent());
  EXPECT_EQ(u"*", Entry(1).TextB());
  EXPECT_EQ("Arial", Entry(1).Font());
  // These are list positions, not numbers, since the second run renumbered the entries: 13 is the
  // first bullet and 27 the ninth outline level. The plain entry 3 keeps the sign of -500, while
  // these two hold 500.
  EXPECT_EQ(500, numbering.GetNumberItem(13)->Indent());  // bullets and outline: |d|
  EXPECT_EQ(500, numbering.GetNumberItem(27)->Indent());
}

TEST_F(NumberStylesTest, AddStyleReadsTheNumberFromTheName) {
  TQZRTFStyleElement* five = numbering.AddStyle("NumSty_5", 4);
  EXPECT_EQ(&Entry(5), five);  // the default entry 5 is found
  EXPECT_EQ(0, five->Group);
  EXPECT_EQ(4u, five->UsedBy);
  EXPECT_EQ(five, numbering.Selected());

  // The digits before the underscore give the group and those after it the number. The number
  // alone finds the entry, so plain entry 7 is reused and moved from group 0 to group 1.
  TQZRTFStyleElement* seven = numbering.AddStyle("OutSty1_7", kQZAllUsers);
  EXPECT_EQ(&Entry(7), seven);
  EXPECT_EQ(1, seven->Group);

  // 300 is not in use, so an entry is made with exactly that number and the counter jumps from 128
  // to 300. That is why the next automatic number is 301.
  TQZRTFStyleElement* new300 = numbering.AddStyle("NumSty_300", kQZAllUsers);
  EXPECT_EQ(300, new300->ID());
  EXPECT_EQ(29, numbering.Count());

  // A number that is no number, and no name at all, take the next number of the counter.
  EXPECT_EQ(301, numbering.AddStyle("NumSty_x", kQZAllUsers)->ID());
  EXPECT_EQ(302, numbering.AddStyle("NumSty_-4", kQZAllUsers)->ID());
  EXPECT_EQ(303, numbering.AddStyle("", kQZAllUsers)->ID());

  // Caught by hand instead of with EXPECT_THROW because the message text is checked as well.
  try {
    numbering.AddStyle("Heading", kQZAllUsers);
    FAIL() << "no exception";
  } catch (const EQZNumberStyleError& error) {
    EXPECT_EQ("Numberstyle name does not start with NumSty_", error.Message());
  }
  // The prefix is compared with regard to case.
  EXPECT_THROW(numbering.AddStyle("numsty_5", kQZAllUsers), EQZNumberStyleError);
}

TEST_F(NumberStylesTest, CounterNeverHandsOutANumberInUse) {
  // Numbers given explicitly above the counter move it up, wherever they come from.
  EXPECT_EQ(129, numbering.FindOrAddByNumber(129)->ID());
  // 129 was given explicitly just when the counter stood at 128. Had the counter not moved along,
  // this call would hand out 129 a second time.
  EXPECT_EQ(130, numbering.AddStyle("", kQZAllUsers)->ID());
  numbering.AddStyle("OutSty1_135", kQZAllUsers);
  EXPECT_EQ(136, numbering.FindOrAddOutlineStyle(2, 1)->ID());
  // The higher number comes first on purpose: reading 140 after 400 must not pull the counter
  // back, so the next new entry is 401.
  numbering.LoadStyleText("NumSty_400=\r\nNumSty_140=", true, kQZAllUsers);
  EXPECT_EQ(401, numbering.FindOrAddNumberStyle(qz_circle, u"", u"]", "", 0, 0, false, 0, 0));

  std::vector<std::int32_t> numbers = Numbers();
  // Sorting brings equal numbers side by side, which is what adjacent_find needs to detect a
  // duplicate.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers.end(), std::adjacent_find(numbers.begin(), numbers.end()));
}

TEST_F(NumberStylesTest, FindOrAddByNumber) {
  TQZRTFNumberingStyle* eight = numbering.FindOrAddByNumber(8);
  EXPECT_EQ(&Entry(8), eight);
  EXPECT_EQ(eight, numbering.Selected());
  EXPECT_EQ(28, numbering.Count());
  // Number 0 asks for a new entry with the counter's next number, 129 here, and a second call
  // makes yet another one.
  TQZRTFNumberingStyle* added = numbering.FindOrAddByNumber(0);
  EXPECT_EQ(129, added->ID());
  EXPECT_EQ(added, numbering.Selected());
  EXPECT_NE(added, numbering.FindOrAddByNumber(0));  // 0 never finds
}

TEST_F(NumberStylesTest, FindOrAddNumberStyle) {
  // The default decimal entry matches (indent asked, size not).
  EXPECT_EQ(3, numbering.FindOrAddNumberStyle(qz_1, u"", u".", "", 0, 0, false, 360, 0));
  // An indent or size of 0 means that the caller does not care, so the entry with indent 360 still
  // matches.
  EXPECT_EQ(3, numbering.FindOrAddNumberStyle(qz_1, u"", u".", "", 0, 0, false, 0, 0));
  // An indent of 720 differs from the 360 of entry 3, so a new entry is made; the same request
  // further down then finds it.
  const std::int32_t made =
      numbering.FindOrAddNumberStyle(qz_1, u"", u".", "", 0, 0, false, 720, 12);
  EXPECT_EQ(129, made);
  TQZRTFNumberingStyle& entry = Entry(made);
  EXPECT_EQ(720, entry.Indent());
  EXPECT_EQ(12, entry.Size());
  // The size is kept in the text style multiplied by 100: 12 becomes 1200.
  EXPECT_EQ(1200, entry.TextStyle().GetAttrDef(attr::CharFontSize, 0));
  EXPECT_EQ(made, numbering.FindOrAddNumberStyle(qz_1, u"", u".", "", 0, 0, false, 720, 12));

  const std::int32_t symbol =
      numbering.FindOrAddNumberStyle(qz_bullet, u"\u00B7", u"", "Symbol", 0, 0, true, 0, 0);
  EXPECT_EQ(130, symbol);  // the default Symbol bullet (118) has UsePrev off
  EXPECT_TRUE(Entry(symbol).UsePrev());
  // Font names match without regard to case: SYMBOL finds the entry made with Symbol.
  EXPECT_EQ(118, numbering.FindOrAddNumberStyle(qz_bullet, u"\u00B7", u"", "SYMBOL", 0, 0, false,
                                                360, 0));
}

TEST_F(NumberStylesTest, OutlineStylesAndFindNumberStyle) {
  EXPECT_EQ(&Entry(122), numbering.FindOrAddOutlineStyle(1, 3));
  EXPECT_EQ(&Entry(128), numbering.FindOrAddOutlineStyle(1, 12));  // outside 1..9: level 9
  // Group 0 is the plain numbering, so there is no outline entry to find or make in it.
  EXPECT_EQ(nullptr, numbering.FindOrAddOutlineStyle(0, 1));
  TQZRTFNumberingStyle* group2 = numbering.FindOrAddOutlineStyle(2, 0);
  EXPECT_EQ(2, group2->Group);
  EXPECT_EQ(9, group2->LevelInGroup);
  EXPECT_EQ(9, group2->TextStyle().GetAttrDef(attr::NumberLevel, 0));

  // With a level, n names the group; the level picks the entry.
  EXPECT_EQ(&Entry(122), numbering.FindNumberStyle(120, 3));
  EXPECT_EQ(&Entry(121), numbering.FindNumberStyle(-1, 2));  // group 1 for a negative number
  EXPECT_EQ(group2, numbering.FindNumberStyle(group2->ID(), 9));
  // Group 2 has only level 9. A level that is missing gives null, with no fallback to the entry
  // whose number was passed.
  EXPECT_EQ(nullptr, numbering.FindNumberStyle(group2->ID(), 4));
  EXPECT_EQ(&Entry(3), numbering.FindNumberStyle(3, 6));  // group 0: the level plays no part
  EXPECT_EQ(nullptr, numbering.FindNumberStyle(999, 0));
}

TEST_F(NumberStylesTest, GetParNumberStyle) {
  TQZTextStyle& base = *props.Styles().AddTextStyle("List", kQZAllUsers);
  base.SetAttr(attr::NumberStyle, 3);
  TQZTextStyle par(&props);
  par.SetStyleID(props.Styles().IDOfName("List"));
  par.SetAttr(attr::NumberStyle, 7);
  // Both start with values the call must not leave behind, so the checks prove that it writes
  // them.
  std::int32_t level = -1;
  bool restart = true;
  EXPECT_EQ(&Entry(3), numbering.GetParNumberStyle(&par, level, restart));  // the base wins
  EXPECT_EQ(0, level);
  EXPECT_FALSE(restart);

  // Bit 0x800 of the paragraph's number flags is what comes back as restart.
  par.SetAttr(attr::NumberFLAGS, 0x800);
  base.SetAttr(attr::NumberLevel, 4);
  numbering.GetParNumberStyle(&par, level, restart);
  EXPECT_EQ(4, level);  // the base style's level when the paragraph has none
  EXPECT_TRUE(restart);
  par.SetAttr(attr::NumberLevel, 2);
  numbering.GetParNumberStyle(&par, level, restart);
  EXPECT_EQ(2, level);

  base.DelAttr(attr::NumberStyle);
  par.DelAttr(attr::NumberLevel);
  EXPECT_EQ(&Entry(7), numbering.GetParNumberStyle(&par, level, restart));
  EXPECT_EQ(4, level);  // inherited
  par.SetAttr(attr::NumberStyle, 120);
  par.SetAttr(attr::NumberLevel, 5);
  // 120 belongs to group 1, so the paragraph's level 5 picks the entry: 119 + 5 = 124, not 120
  // itself.
  EXPECT_EQ(&Entry(124), numbering.GetParNumberStyle(&par, level, restart));

  par.DelAttr(attr::NumberStyle);
  // Without a numbering style the level is set to 0, although the paragraph still has level 5 of
  // its own.
  EXPECT_EQ(nullptr, numbering.GetParNumberStyle(&par, level, restart));
  EXPECT_EQ(0, level);
  EXPECT_EQ(nullptr, numbering.GetParNumberStyle(nullptr, level, restart));
  EXPECT_FALSE(restart);
}

TEST_F(NumberStylesTest, LevelTable) {
  // Every entry gets a cached text so that the test can tell which ones SelectGroup clears: those
  // of the chosen group lose it, and entry 3 of group 0 keeps it.
  for (int i = 0; i < numbering.Count(); ++i) numbering.GetNumberItem(i)->CachedText = u"1.";
  numbering.FindOrAddOutlineStyle(2, 4);
  // Returns how many levels of the group were entered into the table; the group 2 entry just added
  // must not be counted.
  EXPECT_EQ(9, numbering.SelectGroup(1));
  for (int level = 1; level <= 9; ++level) EXPECT_EQ(&Entry(119 + level), numbering.GetLevelStyle(level));
  EXPECT_EQ(nullptr, numbering.GetLevelStyle(0));
  EXPECT_EQ(nullptr, numbering.GetLevelStyle(10));
  EXPECT_EQ(u"", Entry(120).CachedText);
  EXPECT_EQ(u"1.", Entry(3).CachedText);

  EXPECT_EQ(1, numbering.SelectGroup(2));
  EXPECT_EQ(nullptr, numbering.GetLevelStyle(1));
  ASSERT_NE(nullptr, numbering.GetLevelStyle(4));
  // The group 2 entry was added last, so it is the last in the list. The table has to forget it,
  // or GetLevelStyle would return a pointer to a deleted entry.
  numbering.Delete(numbering.Count() - 1);  // a deleted entry leaves the table
  EXPECT_EQ(nullptr, numbering.GetLevelStyle(4));
  EXPECT_EQ(0, numbering.SelectGroup(5));
}

TEST_F(NumberStylesTest, NumberingTexts) {
  TQZRTFNumberingStyle& entry = *numbering.FindOrAddByNumber(0);
  entry.SetStyle(qz_lg_i);
  entry.SetTextB(u"[");
  entry.SetTextA(u"]");
  EXPECT_EQ(u"[IV]", entry.GetNumberString(4));
  entry.SetTextB(u"");
  // An empty text removes the attribute instead of storing an empty string.
  EXPECT_FALSE(entry.TextStyle().HasAttr(attr::NumberTEXTB));

  // A numbering text wins over the two texts.
  const struct {
    const char16_t* text;
    const char16_t* before;
    const char16_t* after;
  } cases[] = {
      {u"\u0001.", u"", u"."},
      {u"Chapter \u0001", u"Chapter ", u""},
      {u"no placeholder", u"", u"no placeholder"},
      {u"(\u0001.\u0002)", u"(", u")"},
  };
  // The character U+0001 stands for the number and splits the text around it. With two
  // placeholders, whatever lies between them, the dot in the last case, belongs to neither side. A
  // text without a placeholder counts wholly as the part after the number.
  for (const auto& c : cases) {
    entry.TextStyle().SetStringAttr(attr::NumberTEXT, c.text);
    EXPECT_EQ(c.before, entry.TextB());
    EXPECT_EQ(c.after, entry.TextA());
  }
  entry.SetStyle(qz_none);
  EXPECT_FALSE(entry.TextStyle().HasAttr(attr::NumberMode));
  // The brackets come from the last case of the loop, whose numbering text is still set.
  EXPECT_EQ(u"()", entry.GetNumberString(3));  // no numbering mode: no number
}

TEST_F(NumberStylesTest, PropertiesRemoveWhatBecomesZero) {
  TQZRTFNumberingStyle& entry = *numbering.FindOrAddByNumber(0);
  entry.SetIndent(250);
  entry.SetIndentLeft(720);
  entry.SetIndentFirst(-360);
  entry.SetSize(14);
  entry.SetFont("Courier New");
  EXPECT_EQ(250, entry.Indent());
  EXPECT_EQ(720, entry.IndentLeft());
  EXPECT_EQ(-360, entry.IndentFirst());
  EXPECT_EQ(14, entry.Size());
  EXPECT_EQ("Courier New", entry.Font());
  entry.TextStyle().SetAttr(attr::NumberFLAGS, 0x800);
  entry.SetUsePrev(true);
  // UsePrev is bit 2 of the flags: 0x800 with 2 gives 0x802, and switching it off must leave 0x800
  // alone.
  EXPECT_EQ(0x802, entry.TextStyle().GetAttrDef(attr::NumberFLAGS, 0));
  entry.SetUsePrev(false);
  EXPECT_EQ(0x800, entry.TextStyle().GetAttrDef(attr::NumberFLAGS, 0));
  // With no other flag left, switching UsePrev off brings the word to 0, and the attribute has to
  // vanish for the final count of 0 to hold.
  entry.TextStyle().DelAttr(attr::NumberFLAGS);
  entry.SetUsePrev(true);
  entry.SetUsePrev(false);

  entry.SetIndent(0);
  entry.SetIndentLeft(0);
  entry.SetIndentFirst(0);
  entry.SetSize(0);
  entry.SetFont("");
  EXPECT_EQ(0, entry.TextStyle().AttrCount());
}

TEST_F(NumberStylesTest, FindEqualComparesGroupLevelNameAndAttributes) {
  TQZRTFNumberingStyle& a = *numbering.FindOrAddByNumber(0);
  TQZRTFNumberingStyle& b = *numbering.FindOrAddByNumber(0);
  a.SetStyle(qz_char);
  b.SetStyle(qz_char);
  a.Group = b.Group = 3;
  // The two entries have different numbers, so the number plays no part in the comparison. An
  // entry never finds itself: each one returns the other.
  EXPECT_EQ(&b, numbering.FindEqual(&a));
  EXPECT_EQ(&a, numbering.FindEqual(&b));
  b.LevelInGroup = 2;
  EXPECT_EQ(nullptr, numbering.FindEqual(&a));
  b.LevelInGroup = 0;
  b.SetName("Other");
  EXPECT_EQ(nullptr, numbering.FindEqual(&a));
  EXPECT_EQ(nullptr, numbering.FindEqual(nullptr));
}

}  // namespace
}  // namespace qz
