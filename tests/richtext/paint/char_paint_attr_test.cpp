// Character paint attributes: style bits and colours in the paint record, small capitals,
// display attributes of hyperlinks, fields and hidden text with their hot styles, the object
// replay of long paragraphs, character styles and the canvas a resolved character leaves.
#include "richtext/paint/char_paint_attr.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {
namespace {

using doc::TThreeState;
using pw::TColor;

constexpr TColor kRed = pw::RGB(255, 0, 0);
constexpr TColor kGreen = pw::RGB(0, 160, 0);
constexpr TColor kBlue = pw::RGB(0, 0, 255);
constexpr TColor kYellow = pw::RGB(255, 255, 0);
constexpr TColor kPurple = pw::RGB(128, 0, 128);

// Masks for the style word of a record. Record() writes a mask into both CharStyleMask and
// CharStyleON, so masks can be ORed, as in kSuper | kSub.
constexpr std::uint16_t kUnderline = 1u << 2, kStrike = 1u << 3, kSuper = 1u << 4, kSub = 1u << 5,
                        kHidden = 1u << 6, kSmallCaps = 1u << 8, kDoubleStrike = 1u << 11, kProtected = 1u << 13;

// Holds a document with one body paragraph, a paint engine on that document and a resolver on that
// engine. A case fills the paragraph through SetText or Hyperlink, changes engine options or
// display attributes, then calls Resolve and checks the returned record, the resolver or the
// canvas of bmp_. Engine options and display attributes persist between Resolve calls, so a case
// resets them before its next unrelated check.
class CharPaintTest : public ::testing::Test {
 protected:
  CharPaintTest() : bmp_(40, 40) {
    document_.SetRTFProps(&props_);
    body_ = document_.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    par_ = new TParagraph(body_);
    body_->FirstPar = par_;
    engine_.SetDocument(&document_, nullptr);
    // The pixel expectations depend on this value: 12 points * 96 / 72 gives the font height of 16
    // checked below.
    engine_.LayoutResX = engine_.LayoutResY = 96;
  }
  // The size is in hundredths of a point, so 1200 is 12 points. With no styles, both style
  // attributes stay out of the record instead of being stored as zero.
  TQZAttrRecord Record(std::uint16_t styles = 0, int size = 1200) {
    TQZAttrRecord r;
    r.Set(attr::CharFontSize, static_cast<std::uint16_t>(size));
    if (styles != 0) {
      r.Set(attr::CharStyleMask, styles);
      r.Set(attr::CharStyleON, styles);
    }
    return r;
  }
  // Registers the record in the attribute cache and returns the word that stands for it in the
  // paragraph's CharAttr. Flags such as kWordMisspelled can be ORed into that same word
  // afterwards.
  std::uint32_t Word(const TQZAttrRecord& r) { return props_.AttrCache().AddCharAttr(r); }
  // Colour attributes carry an index obtained from props_, not the RGB value, so a colour has to
  // pass through here before it goes into a record.
  std::uint16_t Colour(TColor c) { return static_cast<std::uint16_t>(props_.ColorToIndex(c)); }
  void SetText(std::u16string_view text, const TQZAttrRecord& r) { par_->SetTextWithAttr(text, Word(r)); }
  // Resolves one character the way a painter would, including the side effects on the bitmap's
  // canvas, which afterwards shows the last character resolved. Note the order: hot comes before
  // forPrint here, but GetCharPaintAttr takes forPrint first.
  TQZCharPaintRecord Resolve(int index, bool hot = false, bool forPrint = false) {
    TQZCharPaintRecord paint;
    resolver_.GetCharPaintAttr(par_, index, par_->CharAt(index), par_->HasObjectAt(index), false, nullptr, paint,
                               forPrint, hot, bmp_.Canvas());
    return paint;
  }
  // Builds an object for InsertObject. Opening and closing objects belong together through an
  // equal PairNumber.
  doc::TQZTextObj* Object(std::uint8_t type, std::uint32_t mode, int pair, const char* name = "") {
    auto* object = new doc::TQZTextObj();
    object->ObjType = type;
    object->Mode = mode;
    object->PairNumber = pair;
    object->Name = name;
    return object;
  }
  // A hyperlink around the characters 1..4 of "xlinky": "x" [a] "link" [/a] "y".
  void Hyperlink(const TQZAttrRecord& r) {
    // After both insertions the positions are x = 0, opening object = 1, "link" = 2 to 5, closing
    // object = 6, y = 7. The closing index 6 already counts the opening object, so the two
    // insertions cannot change places. Index 3 is therefore inside the link, and 0 and 7 are
    // outside.
    SetText(u"xlinky", r);
    const std::uint32_t word = Word(r);
    par_->InsertObject(1, Object(qzobjHyperlink, kQZObjModePaired | kQZObjModeOpening, 4), 2, word);
    par_->InsertObject(6, Object(qzobjHyperlink, kQZObjModePaired | kQZObjModeClosing, 4), 3, word);
  }

  TQZRTFProps props_;
  doc::TQZRTFDataCollection document_;
  doc::TQZRTFDataBlock* body_ = nullptr;
  TParagraph* par_ = nullptr;
  TQZRTFEnginePaint engine_{nullptr};
  // Built from engine_, so it has to stay declared below it: members are initialised in
  // declaration order.
  TQZCharPaintResolver resolver_{engine_};
  pw::TBitmap bmp_;
};

// Each row sets styles, an optional underline mode and word flags, and names the resulting paint
// values. Where two inputs compete, one wins: double strike over single, superscript over
// subscript, kWordMisspelled over kWordMisspelledOther.
TEST_F(CharPaintTest, StyleBitsAndValuesFillThePaintRecord) {
  const struct {
    std::uint16_t styles;
    int underlineMode;  // -1: none
    std::uint32_t wordFlags;
    int underline, strike;
    bool super, sub;
    int misspell;
  } cases[] = {
      {0, -1, 0, 0, 0, false, false, 0},
      {kUnderline, -1, 0, 1, 0, false, false, 0},
      {kUnderline, 9, 0, 9, 0, false, false, 0},
      {kStrike, -1, 0, 0, 1, false, false, 0},
      {kDoubleStrike, -1, 0, 0, 2, false, false, 0},
      {kStrike | kDoubleStrike, -1, 0, 0, 2, false, false, 0},
      {kSuper, -1, 0, 0, 0, true, false, 0},
      {kSub, -1, 0, 0, 0, false, true, 0},
      {kSuper | kSub, -1, 0, 0, 0, true, false, 0},  // never both: subscript goes
      {0, -1, kWordMisspelled, 0, 0, false, false, 1},
      {0, -1, kWordMisspelledOther, 0, 0, false, false, 2},
      {0, -1, kWordMisspelled | kWordMisspelledOther, 0, 0, false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.styles << " " << c.underlineMode << " " << c.wordFlags);
    TQZAttrRecord r = Record(c.styles);
    // Left out at -1, so the row with kUnderline alone shows the default kind 1, while mode 9
    // comes through as kind 9.
    if (c.underlineMode >= 0) r.Set(attr::UnderlineMode, static_cast<std::uint16_t>(c.underlineMode));
    SetText(u"ab", r);
    // Has to follow SetText, which writes the words of the characters. Only character 0 gets the
    // flags, and only character 0 is resolved.
    par_->CharAttr[0] |= c.wordFlags;
    const TQZCharPaintRecord p = Resolve(0);
    EXPECT_EQ(p.UnderlineKind, c.underline);
    EXPECT_EQ(p.StrikeOutKind, c.strike);
    EXPECT_EQ(p.SuperScript, c.super);
    EXPECT_EQ(p.SubScript, c.sub);
    EXPECT_EQ(p.MisspellMark, c.misspell);
    EXPECT_EQ(p.FontSize, 1200);
    EXPECT_FALSE(p.Hidden);
    // The key has one flag for both positions, so it is set for superscript as well as subscript.
    EXPECT_EQ(resolver_.Key().SuperSub, c.super || c.sub);
  }
}

TEST_F(CharPaintTest, ColoursPrepareTheCanvas) {
  // Stands in for characters whose record has no colour. The underline then takes the text colour
  // too, as no underline colour is set.
  resolver_.DefaultTextColor = kPurple;
  SetText(u"ab", Record());
  TQZCharPaintRecord p = Resolve(0);
  EXPECT_EQ(p.TextColor, kPurple);  // no colour of its own
  EXPECT_EQ(p.UnderlineColor, kPurple);
  EXPECT_FALSE(p.BackgroundSet);
  EXPECT_EQ(bmp_.Canvas().Brush().Style(), pw::TBrushStyle::bsClear);
  EXPECT_EQ(bmp_.Canvas().Font().Color(), kPurple);
  EXPECT_EQ(p.FontName, "Arial");

  TQZAttrRecord r = Record();
  r.Set(attr::CharColor, Colour(kRed));
  r.Set(attr::CharBGColor, Colour(kYellow));
  r.Set(attr::UnderlineColor, Colour(kBlue));
  r.Set(attr::CharEffect, 0x200);
  SetText(u"ab", r);
  p = Resolve(1);
  EXPECT_EQ(p.TextColor, kRed);
  EXPECT_TRUE(p.UnderlineColorSet);
  EXPECT_EQ(p.UnderlineColor, kBlue);
  EXPECT_TRUE(p.BackgroundSet);
  EXPECT_EQ(p.BackgroundColor, kYellow);
  EXPECT_TRUE(p.CharEffect);
  EXPECT_EQ(bmp_.Canvas().Brush().Style(), pw::TBrushStyle::bsSolid);
  EXPECT_EQ(bmp_.Canvas().Brush().Color(), kYellow);
  EXPECT_EQ(bmp_.Canvas().Font().Color(), kRed);
  // 12 points at 96 dpi: a 16-pixel character height.
  EXPECT_EQ(bmp_.Canvas().Font().Height(), -16);
  EXPECT_EQ(p.FontHeight, -16);
}

// The size drops to 85 percent, 1200 to 1020, only where upper-casing would alter the character:
// "a" and the accented e shrink, while "A" and "1" keep their size. SmallCaps and the
// capitalisation are reported for all four.
TEST_F(CharPaintTest, SmallCapitalsShrinkWhatUpperCasingChanges) {
  SetText(u"aA1\u00E9", Record(kSmallCaps));
  const struct {
    int index;
    int size;
  } cases[] = {{0, 1020}, {1, 1200}, {2, 1200}, {3, 1020}};
  int heights[4] = {};
  for (const auto& c : cases) {
    const TQZCharPaintRecord p = Resolve(c.index);
    EXPECT_EQ(p.FontSize, c.size) << c.index;
    EXPECT_TRUE(p.SmallCaps);
    EXPECT_EQ(p.Capitalisation, kCapsSmall);
    heights[c.index] = std::abs(bmp_.Canvas().Font().Height());
  }
  // 1020 at 96 dpi is 13.6 pixels against 16, so the heights differ whichever way the fraction is
  // rounded.
  EXPECT_LT(heights[0], heights[1]);
  EXPECT_EQ(heights[1], heights[2]);
}

TEST_F(CharPaintTest, HyperlinksShowTheirDisplayAttributes) {
  TQZAttrRecord r = Record();
  r.Set(attr::CharColor, Colour(kRed));
  Hyperlink(r);
  // This is the document's own set for hyperlinks, so changes made through the pointer show in
  // later Resolve calls.
  doc::TCharacterAttr* link = document_.DisplayAttr(doc::qzdkHyperlink);
  link->SetTextColor(kGreen);
  link->SetUseTextColor(true);

  TQZCharPaintRecord p = Resolve(3);
  EXPECT_EQ(p.TextColor, kGreen);
  EXPECT_EQ(p.AppliedAttr, link);
  EXPECT_EQ(p.UnderlineKind, 1);           // the set underlines
  EXPECT_EQ(p.UnderlineColor, kBlue);
  EXPECT_NE(p.InsideState & doc::kQZInHyperlink, 0);
  // The characters x and y lie outside the object pair and keep the red of their own record.
  for (int outside : {0, 7}) {
    p = Resolve(outside);
    EXPECT_EQ(p.TextColor, kRed) << outside;
    EXPECT_EQ(p.AppliedAttr, nullptr);
    EXPECT_EQ(p.UnderlineKind, 0);
  }

  // With special attributes switched off, the link text falls back to its record's red although
  // the objects are still in the paragraph.
  engine_.SetViewOptionsEx(qzDisableAllSpecialAttributes);
  EXPECT_EQ(Resolve(3).TextColor, kRed);
  engine_.SetViewOptionsEx(0);

  link->AlsoUseForPrintout = false;  // printing leaves the set out
  EXPECT_EQ(Resolve(3, false, true).TextColor, kRed);
  link->AlsoUseForPrintout = true;
}

TEST_F(CharPaintTest, HotStylesUnderTheMouse) {
  Hyperlink(Record());
  doc::TCharacterAttr* link = document_.DisplayAttr(doc::qzdkHyperlink);
  link->UseHotTextColor = true;
  link->SetHotTextColor(kPurple);
  link->UseHotUnderlineColor = true;
  link->SetHotUnderlineColor(kYellow);
  link->UseHotBackgroundColor = true;
  link->SetHotBackgroundColor(kGreen);
  link->SetHotEffect(doc::TQZTextEffect::qzeffPopup);

  // The hot values replace text, underline and background colour. No effect colour is set here, so
  // the popup effect arrives with its default one.
  TQZCharPaintRecord p = Resolve(3, true);
  EXPECT_EQ(p.TextColor, kPurple);
  EXPECT_EQ(p.UnderlineKind, 1);
  EXPECT_EQ(p.UnderlineColor, kYellow);
  EXPECT_EQ(p.BackgroundColor, kGreen);
  EXPECT_EQ(p.HotEffect, doc::TQZTextEffect::qzeffPopup);
  EXPECT_EQ(p.HotEffectColor, doc::kQZHotPopupColor);

  link->SetDoubleUnderline(true);
  EXPECT_EQ(Resolve(3, true).UnderlineKind, 6);
  // Overrides the double underline only while hot; the plain look below still reports kind 6.
  link->HotUnderline = TThreeState::tsFALSE;
  EXPECT_EQ(Resolve(3, true).UnderlineKind, 0);

  p = Resolve(3, false);  // not hot: the plain values, no effect
  // Neither the record nor the plain part of the set names a colour, so the default black remains.
  EXPECT_EQ(p.TextColor, pw::clBlack);
  EXPECT_EQ(p.UnderlineKind, 6);
  EXPECT_FALSE(p.BackgroundSet);
  EXPECT_EQ(p.HotEffect, doc::TQZTextEffect::qzeffNone);
  // An explicit false also beats the double underline that is still set from above.
  link->SetUnderline(TThreeState::tsFALSE);
  EXPECT_EQ(Resolve(3, false).UnderlineKind, 0);
}

TEST_F(CharPaintTest, HiddenTextFollowsTheHideMaskAndTheHiddenEvent) {
  SetText(u"abc", Record(kHidden));
  engine_.HideMask = kInsideHiddenStyle;
  EXPECT_TRUE(Resolve(0).Hidden);
  engine_.HideMask = 0;
  // The hidden-text set is hidden from the start, but without bit 0 of the mask it is not asked.
  ASSERT_TRUE(document_.DisplayAttr(doc::qzdkHidden)->GetHidden());
  EXPECT_FALSE(Resolve(0).Hidden);

  // Protected text: its set is asked, and the event has the last word.
  SetText(u"abc", Record(kProtected));
  EXPECT_FALSE(Resolve(1).Hidden);
  // Start values that no callback would report, so an event that never fires fails the checks
  // below.
  int askedKind = -1, askedIndex = -1;
  // The lambda captures locals by reference, so nothing may resolve a character through resolver_
  // once this body has ended.
  resolver_.OnHiddenText = [&](int kind, int index, TParagraph* par, bool& hidden) {
    EXPECT_EQ(par, par_);
    askedKind = kind;
    askedIndex = index;
    hidden = true;
  };
  EXPECT_TRUE(Resolve(1).Hidden);
  EXPECT_EQ(askedKind, doc::qzdkProtected);
  EXPECT_EQ(askedIndex, 1);
}

TEST_F(CharPaintTest, FieldsTableOfContentsAndWebLinks) {
  TQZAttrRecord r = Record();
  r.Set(attr::CharColor, Colour(kRed));
  r.Set(attr::UnderlineColor, Colour(kBlue));
  SetText(u"abc", r);
  const std::uint32_t word = Word(r);
  // The name makes this field count as a table of contents. No closing object follows, so the
  // field stays open for the text after it; index 2 is "b", because the object took position 0.
  par_->InsertObject(0, Object(doc::qzobjMergeField, kQZObjModePaired | kQZObjModeOpening, 3, "Entry_TOC_1"), 2, word);
  EXPECT_NE(Resolve(2).InsideState & kInsideTableOfContents, 0);
  EXPECT_EQ(Resolve(2).TextColor, kRed);
  engine_.SetViewOptionsEx(qzDisableColorInTableOfContents);
  // Both colours of the record are dropped: the text turns black, and the underline, now without
  // its own colour, follows the text.
  TQZCharPaintRecord p = Resolve(2);
  EXPECT_EQ(p.TextColor, pw::clBlack);
  EXPECT_FALSE(p.UnderlineColorSet);
  EXPECT_EQ(p.UnderlineColor, pw::clBlack);
  engine_.SetViewOptionsEx(0);

  // Any other field: its marker character shows as an insert point, its text as field text.
  dynamic_cast<doc::TQZTextObj*>(par_->ObjectAt(0))->Name = "Name";
  p = Resolve(0);
  // The marker state and the field state exclude each other here: the object's own position has
  // the first, the text behind it the second.
  EXPECT_NE(p.InsideState & kInsideMergeMarker, 0);
  EXPECT_EQ(p.InsideState & kInsideMergeField, 0);
  EXPECT_EQ(p.AppliedAttr, document_.DisplayAttr(doc::qzdkInsertPoint));
  EXPECT_NE(Resolve(2).InsideState & kInsideMergeField, 0);

  // A web-link mark: a hyperlink with underlined web links, else the kind-10 set.
  par_->CharAttr[2] |= kWordWebLink;
  EXPECT_NE(Resolve(2).InsideState & kInsideWebLinkOther, 0);
  engine_.SetViewOptionsEx(qzUnderlineWebLinks);
  EXPECT_NE(Resolve(2).InsideState & doc::kQZInHyperlink, 0);
}

TEST_F(CharPaintTest, LongParagraphsReplayOnlyTheLatestObjects) {
  SetText(std::u16string(5000, u'x'), Record());
  par_->InsertObject(0, Object(qzobjHyperlink, kQZObjModePaired | kQZObjModeOpening, 9), 2, 0);
  // Seven bookmarks push the opening link out of reach: the latest six before position 4000 are
  // those at 2 to 7. With five or fewer, the link would still be among the six.
  for (int i = 1; i <= 7; ++i) par_->InsertObject(i, Object(qzobjBookmark, 0, 0), 1, 0);
  par_->InsertObject(4990, Object(qzobjHyperlink, kQZObjModePaired | kQZObjModeClosing, 9), 3, 0);
  // Below the limit all earlier objects are replayed, so the opening one at position 0 still
  // counts.
  EXPECT_NE(Resolve(1500).InsideState & doc::kQZInHyperlink, 0);
  // Past 2000 only the six objects before the character count; the opening one is not among
  // them, so the link's look is lost there.
  EXPECT_EQ(Resolve(4000).InsideState & doc::kQZInHyperlink, 0);
  // A caller that tracks the objects itself passes the state in.
  resolver_.ParInsideState = doc::kQZInHyperlink;
  TQZCharPaintRecord p;
  // Called directly because Resolve passes false for the fifth argument; true makes the resolver
  // start from ParInsideState.
  resolver_.GetCharPaintAttr(par_, 4000, u'x', false, true, nullptr, p, false, false, bmp_.Canvas());
  EXPECT_NE(p.InsideState & doc::kQZInHyperlink, 0);
}

// A style supplies only what the character's record leaves open: the green comes from the style,
// but the record's own size 1200 beats the style's 2000.
TEST_F(CharPaintTest, CharacterStylesFillWhatTheCharacterLacks) {
  TQZRTFStyleElement* element = props_.Styles().AddStyle("Accent", kQZAllUsers);
  TQZAttrRecord styleRecord;
  styleRecord.Set(attr::CharColor, Colour(kGreen));
  styleRecord.Set(attr::CharFontSize, 2000);
  element->TextStyle().SetCharAttrIndex(Word(styleRecord));
  TQZAttrRecord r = Record();  // has its own size
  // The character refers to its style by ID, while the style refers to its own attributes by the
  // word from the cache.
  r.Set(attr::CharStyleSheet, static_cast<std::uint16_t>(element->ID()));
  SetText(u"ab", r);
  TQZCharPaintRecord p = Resolve(0);
  EXPECT_EQ(p.TextColor, kGreen);
  EXPECT_EQ(p.FontSize, 1200);
  engine_.SetViewOptionsEx(qzDisableCharacterStyles);
  // Without the style nothing names a colour, so the default applies.
  EXPECT_EQ(Resolve(0).TextColor, pw::clBlack);
}

TEST_F(CharPaintTest, TheAttributeColourEventWorksOnACopy) {
  doc::TCharacterAttr* link = document_.DisplayAttr(doc::qzdkHyperlink);
  EXPECT_EQ(resolver_.GetEffectiveCharAttr(link, false, 0, par_), link);
  link->AlsoUseForPrintout = false;
  // A null result means that no display attributes apply to this printout.
  EXPECT_EQ(resolver_.GetEffectiveCharAttr(link, true, 0, par_), nullptr);
  link->AlsoUseForPrintout = true;

  link->UseOnGetAttrColorEvent = true;
  EXPECT_EQ(resolver_.GetEffectiveCharAttr(link, false, 0, par_), link);  // no event: itself
  // The event receives the attribute pointer by reference and edits what it points to. It expects
  // index 3, so both later calls that reach it must use that index.
  resolver_.OnGetAttributeColor = [&](TQZRTFEnginePaint* engine, doc::TCharacterAttr*& attr, int index,
                                      TParagraph* par) {
    EXPECT_EQ(engine, &engine_);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(par, par_);
    EXPECT_EQ(attr->Kind(), doc::qzdkHyperlink);
    attr->SetTextColor(kYellow);
    attr->SetUseTextColor(true);
  };
  doc::TCharacterAttr* got = resolver_.GetEffectiveCharAttr(link, false, 3, par_);
  ASSERT_NE(got, nullptr);
  // The colour lands in a separate object, and the document's set stays unchanged, so one
  // character's event cannot recolour other links.
  EXPECT_NE(got, link);
  EXPECT_EQ(got->TextColor(), kYellow);
  EXPECT_FALSE(link->UseTextColor());

  // The same event now runs through the whole resolve path: the record has no colour, so the
  // yellow can only come from the edited copy.
  Hyperlink(Record());
  EXPECT_EQ(Resolve(3).TextColor, kYellow);
}

}  // namespace
}  // namespace qz::paint
