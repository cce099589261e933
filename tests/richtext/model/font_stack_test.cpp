// The document's font object, bound to the caret or to a selection and unbound, with its
// conversions to and from the platform font; and the character-attribute stack as a painter
// uses it while it walks a paragraph with nested hyperlink and SPAN ranges.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/colors.h"
#include "platform/gfx/canvas.h"
#include "richtext/model/font_stack.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/selection_attr.h"
#include "richtext/model/style_collection.h"
#include "tests/richtext/model/attr_fakes.h"

namespace qz {
namespace {

using testing::AttrTest;
using testing::FakeTextObj;
using testing::Rec;

// ---------------------------------------------------------------- TQZFont

TEST(QZFont, UnboundItKeepsItsValuesButNeverAStyle) {
  // With no document bound, names, sizes and colours are stored in the font itself, but a style
  // has nowhere to go and reads back as 0.
  TQZFont font;
  font.SetDefaults();
  EXPECT_EQ("Arial", font.GetName());
  EXPECT_FLOAT_EQ(11.0f, font.GetSize());
  EXPECT_EQ(kQZNoColor, font.GetColor());
  EXPECT_EQ(kQZNoColor, font.GetBKColor());
  EXPECT_EQ(0, font.GetStyle());
  EXPECT_EQ(-1, font.Charset());

  font.SetBKColor(0xFF);
  font.SetColor(0);
  font.SetStyle(WrtBit(afsBold));
  EXPECT_EQ(0xFFu, font.GetBKColor());
  EXPECT_EQ(0u, font.GetColor());
  EXPECT_EQ(0, font.GetStyle());
}

TEST(QZFont, TakesAPlatformFontAndGivesOneBack) {
  pw::TFont platform;
  platform.SetName("Times New Roman");
  platform.SetSize(14);
  platform.SetColor(pw::clNavy);
  platform.SetStyle({pw::TFontStyle::fsBold, pw::TFontStyle::fsUnderline});
  TQZFont font;
  // Set beforehand so that the check below proves `Assign` switches it off, since a platform font
  // brings no background colour.
  font.UseBKColor = true;
  font.Assign(platform);
  EXPECT_EQ("Times New Roman", font.GetName());
  EXPECT_FLOAT_EQ(14.0f, font.GetSize());
  EXPECT_EQ(pw::clNavy, font.GetColor());
  EXPECT_EQ(kQZNoColor, font.GetBKColor());
  EXPECT_FALSE(font.UseBKColor);
  EXPECT_EQ(0, font.GetStyle());  // unbound: the style went nowhere

  // The platform font takes whole sizes, and 10.6 must be rounded to 11, not cut to 10.
  font.SetSize(10.6f);
  pw::TFont out;
  font.AssignTo(out);
  EXPECT_EQ("Times New Roman", out.Name());
  EXPECT_EQ(11, out.Size());
  EXPECT_EQ(pw::clNavy, out.Color());
  EXPECT_TRUE(out.Style().Empty());
}

// Binds the font to the fake document with the caret as its attribute source. The font then
// prefers what the caret reports and falls back on its own stored values.
class BoundFontTest : public AttrTest {
 protected:
  BoundFontTest() {
    // The defaults go in before the document is bound, so they become the stored values that the
    // tests see when the caret has no answer.
    font.SetDefaults();
    font.SetDocument(&document);
    document.CaretAttr = caret.get();
    document.Font = &font;
  }
  TQZFont font;
};

TEST_F(BoundFontTest, ReadsAndWritesTheAttributesAtTheCaret) {
  // Attribute 3 is the font size in hundredths of a point, so 900 reads back as 9.0.
  TParagraph* par = Par(u"abc", Word(Rec({{3, 900}})));
  Caret(par, 1);
  EXPECT_FLOAT_EQ(9.0f, font.GetSize());
  EXPECT_EQ("Arial", font.GetName());  // the caret has no font: the stored name

  font.SetName("Courier New");
  font.SetColor(pw::clRed);
  font.SetBKColor(pw::clYellow);
  font.SetStyle(WrtBit(afsItalic));
  // The word is fetched again after the setters, because changed attributes are reached through
  // the character's current word. The size of 900 must survive next to the four new attributes,
  // and character 0 must keep its old record.
  const TQZAttrRecord at = RecordOf(par->AttrWordAt(1));
  EXPECT_EQ(Font("Courier New"), at.Get(attr::CharFont));
  EXPECT_EQ(props.ColorToIndex(pw::clRed), at.Get(attr::CharColor));
  EXPECT_EQ(props.ColorToIndex(pw::clYellow), at.Get(attr::CharBGColor));
  EXPECT_EQ(WrtBit(afsItalic), at.Get(attr::CharStyleON));
  EXPECT_EQ(900, at.Get(attr::CharFontSize));
  EXPECT_TRUE(RecordOf(par->AttrWordAt(0)).SameAttributes(Rec({{3, 900}})));
  EXPECT_EQ("Courier New", font.GetName());
  EXPECT_EQ(WrtBit(afsItalic), font.GetStyle());

  // Position 3 lies behind the last character, so the caret reports nothing. Red comes back
  // because `SetColor` also stored it in the font; the size is still the default 11, and the style
  // is 0 because it is never stored.
  Caret(par, 3);  // nothing at the end of the text: stored values
  EXPECT_EQ(pw::clRed, font.GetColor());
  EXPECT_FLOAT_EQ(11.0f, font.GetSize());
  EXPECT_EQ(0, font.GetStyle());
}

TEST_F(BoundFontTest, APlatformFontsStylesLandAtTheCaret) {
  TParagraph* par = Par(u"abc");
  Caret(par, 0);
  pw::TFont platform;
  platform.SetName("Arial");
  platform.SetStyle({pw::TFontStyle::fsBold, pw::TFontStyle::fsUnderline});
  font.Assign(platform);
  EXPECT_EQ(WrtBit(afsBold) | WrtBit(afsUnderline), font.GetStyle());
  WrtStyle styles = 0;
  ASSERT_TRUE(caret->GetStyles(styles));
  EXPECT_EQ(WrtBit(afsBold) | WrtBit(afsUnderline), styles);
  int value = 0;
  // The platform font has no background colour, so none may be written to the caret.
  EXPECT_FALSE(caret->GetCharAttr(attr::CharBGColor, value));
}

TEST_F(BoundFontTest, OverASelectionReadsTheCommonAndQueuesTheChange) {
  TQZSelectedTextAttrInterface selection(&cursor);
  document.CaretAttr = &selection;
  // The first three characters have colour 2 and the last has colour 3, while all four share one
  // font. The name can therefore be read from the selection, but the colour can't.
  TParagraph* par = Par(u"abcd", Word(Rec({{1, Font("Times New Roman")}, {8, 2}})));
  par->CharAttr[3] = Word(Rec({{1, Font("Times New Roman")}, {8, 3}}));
  Select(par, 0, par, 4);
  EXPECT_EQ("Times New Roman", font.GetName());
  EXPECT_EQ(kQZNoColor, font.GetColor());  // colours differ: the stored value
  font.SetColor(pw::clGreen);
  // Over a selection the setter doesn't write to the characters itself: it hands the cursor one
  // list with a single change record, which the fake cursor keeps for comparison.
  ASSERT_EQ(1u, cursor.AppliedLists.size());
  const int green = props.ColorToIndex(pw::clGreen);
  EXPECT_EQ((std::vector<TQZChangeRecord>{{green, 0, attr::CharColor, qzchSetCharAttr}}),
            cursor.AppliedLists[0].Records);
}

TEST_F(BoundFontTest, AssignsToAnInterfaceOnlyWhatIsSet) {
  TQZFont source;
  source.SetDefaults();
  source.SetBKColor(pw::clAqua);
  TQZStoredCharAttrInterface target(&props);
  // This width is missing from the record expected below, so `AssignTo` replaces the target's
  // attributes and doesn't merge into them. The background colour is left out as well until
  // `UseBKColor` is set.
  target.SetCharAttr(attr::CharWidth, 80);
  source.AssignTo(target);
  TQZAttrRecord record;
  target.GetAttrRecord(record);
  EXPECT_TRUE(record.SameAttributes(Rec({{1, Font("Arial")}, {3, 1100}})));
  source.UseBKColor = true;
  source.AssignTo(target);
  std::uint32_t colour = 0;
  ASSERT_TRUE(target.GetBGColor(colour));
  EXPECT_EQ(pw::clAqua, colour);

  // Through the document's font to the caret it is bound to.
  TParagraph* par = Par(u"ab", Word(Rec({{10, 40}})));
  Caret(par, 0);
  source.Assign(font);  // from the bound font: its caret values
  EXPECT_EQ("Arial", source.GetName());
  // Size 13 is stored as 1300. Assigning the font back to its own caret then leaves only font and
  // size, and attribute 10 from the paragraph's original word is gone.
  font.SetSize(13);
  font.AssignTo(*caret);
  EXPECT_TRUE(RecordOf(par->AttrWordAt(0)).SameAttributes(Rec({{1, Font("Arial")}, {3, 1300}})));
}

// ---------------------------------------------------------------- TQZCharAttrStack

class AttrStackTest : public AttrTest {
 protected:
  // The prefixes matter: a hyperlink object named "x" finds "a.x", and a SPAN object named "hl"
  // finds "span.hl". "plain" has no prefix and serves the kinds that use the bare name.
  AttrStackTest() {
    props.Styles().AddStyle("a.x", kQZAllUsers)->TextStyle().SetAttr(attr::CharColor, 5);
    props.Styles().AddStyle("span.hl", kQZAllUsers)->TextStyle().SetAttr(attr::CharBGColor, 7);
    props.Styles().AddStyle("plain", kQZAllUsers)->TextStyle().SetAttr(attr::CharWidth, 60);
  }
  // A text object owned by the test, anchored at a paragraph.
  FakeTextObj* Object(std::uint8_t type, std::uint32_t mode, int pair, const char* styleName = "") {
    objects.push_back(std::make_unique<FakeTextObj>(type));
    FakeTextObj* object = objects.back().get();
    object->Mode = mode;
    object->PairNumber = pair;
    object->StyleName = styleName;
    // Style look-up needs an owning paragraph, so each object gets one even when it isn't really
    // part of the text.
    object->OwnerPar = anchor;
    return object;
  }
  static constexpr std::uint32_t kOpen = kQZObjModePaired | kQZObjModeOpening;
  static constexpr std::uint32_t kClose = kQZObjModePaired | kQZObjModeClosing;

  TParagraph* anchor = Par(u"x");
  std::vector<std::unique_ptr<FakeTextObj>> objects;
  TQZCharAttrStack stack{&document};
};

// Each opening object saves the current record before merging its style, and the matching closing
// object brings that record back. Closing the SPAN thus drops background 7 but keeps the link's
// colour 5, and closing the link leaves only the size of 1000.
TEST_F(AttrStackTest, ClosingANestedSpanRestoresTheHyperlinkLevel) {
  stack.Current = Rec({{3, 1000}});
  EXPECT_FALSE(stack.IsActive());
  EXPECT_TRUE(stack.ApplyObject(Object(qzobjHyperlink, kOpen, 1, "x")));
  const TQZAttrRecord link = stack.Current;
  EXPECT_TRUE(link.SameAttributes(Rec({{3, 1000}, {8, 5}})));
  EXPECT_TRUE(stack.ApplyObject(Object(qzobjSPANStyle, kOpen, 2, "hl")));
  EXPECT_TRUE(stack.Current.SameAttributes(Rec({{3, 1000}, {8, 5}, {9, 7}})));
  EXPECT_TRUE(stack.ApplyObject(Object(qzobjSPANStyle, kClose, 2, "hl")));
  EXPECT_TRUE(stack.Current.SameAttributes(link));
  EXPECT_TRUE(stack.IsActive());
  EXPECT_TRUE(stack.ApplyObject(Object(qzobjHyperlink, kClose, 1)));
  EXPECT_TRUE(stack.Current.SameAttributes(Rec({{3, 1000}})));
  EXPECT_FALSE(stack.IsActive());
}

TEST_F(AttrStackTest, AClosingObjectOfAnotherLevelChangesNothing) {
  stack.ApplyObject(Object(qzobjHyperlink, kOpen, 1, "x"));
  const TQZAttrRecord before = stack.Current;
  // Pair number 9 doesn't match the open level's 1, so the close is refused and the level stays
  // open.
  EXPECT_FALSE(stack.ApplyObject(Object(qzobjHyperlink, kClose, 9)));
  EXPECT_TRUE(stack.Current.SameAttributes(before));
  EXPECT_EQ(1, stack.Count());
  EXPECT_FALSE(stack.ApplyObject(nullptr));
}

TEST_F(AttrStackTest, PopOnAnEmptyStackKeepsTheCurrentRecord) {
  stack.Current = Rec({{8, 3}});
  EXPECT_FALSE(stack.Pop());
  EXPECT_TRUE(stack.Current.SameAttributes(Rec({{8, 3}})));
  // The flag alone makes the stack count as active, even with no level on it; `Reset` clears it
  // together with the current record.
  stack.Used = true;
  EXPECT_TRUE(stack.IsActive());
  stack.Reset();
  EXPECT_FALSE(stack.IsActive());
  EXPECT_TRUE(stack.Current.Empty());
}

TEST_F(AttrStackTest, LevelsNestDeeperThanOneGrowthStep) {
  for (int level = 1; level <= 25; ++level) {
    // The number is written before `Push` saves the record, so the pops must return 25 first and 1
    // last. Any record lost or mixed up while the storage grows would break the sequence.
    stack.Current.Set(attr::CharLevel, static_cast<std::uint16_t>(level));
    stack.Push();
  }
  for (int level = 25; level >= 1; --level) {
    ASSERT_TRUE(stack.Pop());
    EXPECT_EQ(level, stack.Current.Get(attr::CharLevel));
  }
  EXPECT_FALSE(stack.Pop());
}

TEST_F(AttrStackTest, StylesAreLookedUpByKindAndOwnAttributesComeLast) {
  // A bookmark falls back to the style name alone; another kind uses it directly.
  EXPECT_TRUE(stack.ApplyObject(Object(qzobjBookmark, kOpen, 1, "plain")));
  EXPECT_EQ(60, stack.Current.Get(attr::CharWidth));
  TQZTextStyle own(&props);
  own.SetAttr(attr::CharWidth, 70);
  // The named style gives width 60 and the object's own style 70. The result of 70 shows that own
  // attributes are applied after the named ones.
  FakeTextObj* custom = Object(qzobjCustom, kOpen, 2, "plain");
  custom->OwnStyle = &own;
  EXPECT_TRUE(stack.ApplyObject(custom));
  EXPECT_EQ(70, stack.Current.Get(attr::CharWidth));

  // A style name nobody defines still opens a level, to be closed by its partner.
  stack.Reset();
  // The result tells whether attributes were applied, not whether a level was opened: it is false
  // here although the count rises to 1. Callers can't use it to track nesting.
  EXPECT_FALSE(stack.ApplyObject(Object(qzobjSPANStyle, kOpen, 3, "nothing")));
  EXPECT_EQ(1, stack.Count());
  FakeTextObj* loose = Object(qzobjSPANStyle, kOpen, 4, "hl");
  loose->OwnerPar = nullptr;  // not in a paragraph: no style look-up
  EXPECT_FALSE(stack.ApplyObject(loose));
  EXPECT_EQ(2, stack.Count());
  // Without style and own attributes an opening object opens nothing.
  EXPECT_FALSE(stack.ApplyObject(Object(qzobjHyperlink, kOpen, 5)));
  EXPECT_EQ(2, stack.Count());
}

TEST_F(AttrStackTest, CodeObjectsTakeTheirNamedStyleWhenTheDocumentAsks) {
  props.Styles().AddStyle("sql", kQZAllUsers)->TextStyle().SetAttr(attr::CharColor, 9);
  // The code object carries "sql" as its `Name`, not as its `StyleName`, so the style is found
  // only once the document option is set.
  FakeTextObj* code = Object(qzobjCode, kOpen, 1);
  code->Name = "sql";
  EXPECT_FALSE(stack.ApplyObject(code));  // option off, no style name: nothing opens
  EXPECT_EQ(0, stack.Count());
  document.FormatOptionsEx2 = qzfCodeObjectCheckParStyles;
  EXPECT_TRUE(stack.ApplyObject(code));
  EXPECT_EQ(9, stack.Current.Get(attr::CharColor));
}

// A painter's walk: runs of text take the record of their characters merged over the stack,
// objects open and close levels between them.
TEST_F(AttrStackTest, APaintWalkFollowsNestedHyperlinkAndSpanLevels) {
  TParagraph* par = Par(u"");
  const std::uint32_t big = Word(Rec({{3, 1400}}));
  const auto text = [&](char16_t ch, std::uint32_t word) { par->AppendCharWithAttr(ch, word); };
  const auto object = [&](FakeTextObj* o) {
    // The object moves from the anchor to the walked paragraph. It must be released before
    // `pop_back`, or the vector would delete an object that the paragraph now owns. This relies on
    // `o` being the newest entry, which holds because each call creates its argument on the spot.
    o->OwnerPar = par;
    objects.back().release();  // the paragraph owns it now
    objects.pop_back();
    par->AppendObject(o, 0);
  };
  text(u'a', 0);
  object(Object(qzobjHyperlink, kOpen, 1, "x"));
  text(u'b', big);
  object(Object(qzobjSPANStyle, kOpen, 2, "hl"));
  text(u'c', 0);
  object(Object(qzobjSPANStyle, kClose, 2));
  text(u'd', 0);
  object(Object(qzobjHyperlink, kClose, 1));
  text(u'e', big);

  struct Run {
    char16_t ch;
    int color, background, size;
  };
  std::vector<Run> runs;
  stack.Reset();
  // Set after `Reset`, which empties the current record; this is the base that the walk returns to
  // once all levels are closed.
  stack.Current = Rec({{3, 1000}});  // the document's default record
  for (int i = 0; i < par->CharCount; ++i) {
    // Objects occupy character positions of their own, so they only change the stack and add no
    // run.
    if (TQZTextObj* o = par->ObjectAt(i)) {
      stack.ApplyObject(o);
      continue;
    }
    TQZAttrRecord record;
    // The character's own attributes win over the stack. For 'b' the stack holds size 1000 and
    // colour 5, the character brings size 1400, and the merged run has colour 5 and size 1400. The
    // result goes to a separate record, so `stack.Current` stays unchanged for the next character.
    props.AttrCache().MergeCharAttr(stack.Current, par->AttrWordAt(i), record);
    runs.push_back({par->CharAt(i), record.Get(8), record.Get(9), record.Get(3)});
  }
  // Each row lists character, colour, background and size. Only 'c' stands inside both ranges and
  // has colour 5 with background 7; 'd' is back at the link level, and 'e' has no colour again.
  const std::vector<std::tuple<char16_t, int, int, int>> expected = {
      {u'a', 0, 0, 1000}, {u'b', 5, 0, 1400}, {u'c', 5, 7, 1000}, {u'd', 5, 0, 1000},
      {u'e', 0, 0, 1400}};
  ASSERT_EQ(expected.size(), runs.size());
  for (std::size_t k = 0; k < runs.size(); ++k)
    EXPECT_EQ(expected[k], std::make_tuple(runs[k].ch, runs[k].color, runs[k].background, runs[k].size))
        << "character " << k;
  // Both levels were closed by their partners, so the walk ends with nothing left open.
  EXPECT_FALSE(stack.IsActive());
}

}  // namespace
}  // namespace qz
