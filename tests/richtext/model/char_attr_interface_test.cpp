// The shared operations of the character-attribute interfaces, run on the stored interface (a
// plain record): the attribute text in both directions, sizes, spacing, colours, fonts, styles
// and copies between property stores.
#include <gtest/gtest.h>

#include "platform/core/colors.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/char_attr_interface.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/model/attr_fakes.h"

namespace qz {
namespace {

using testing::Rec;

class CharAttrTest : public ::testing::Test {
 protected:
  // Stored values lie between 0 and 65535, so -1 can stand for an absent attribute without hiding
  // a real one.
  int Value(int id) {
    int value = -1;
    return attrs.GetCharAttr(id, value) ? value : -1;
  }
  TQZAttrRecord Record() {
    TQZAttrRecord record;
    attrs.GetAttrRecord(record);
    return record;
  }

  // The interface below keeps a pointer to this store, so the store has to be declared first and
  // destroyed last.
  TQZRTFProps props;
  TQZStoredCharAttrInterface attrs{&props};
};

// ---------------------------------------------------------------- the attribute text

TEST_F(CharAttrTest, WritesFontSizeAndColourInIdOrderUnderEachNameForm) {
  // Pins the font number that the raw form "P1:0" below relies on.
  ASSERT_EQ(0, props.GetFontNr("Arial"));
  const int red = props.ColorToIndex(pw::clRed);
  // Set in falling id order on purpose; the text still comes out as 1, 3, 8.
  attrs.SetCharAttr(attr::CharColor, red);
  attrs.SetCharAttr(attr::CharFontSize, 1100);
  attrs.SetCharAttr(attr::CharFont, 0);

  AnsiString text;
  attrs.GetAttrString(false, false, text);
  EXPECT_EQ("CharFont:'Arial';CharFontSize:1100;CharColor:clRed;", text);
  attrs.GetAttrString(false, true, text);
  EXPECT_EQ("cF:'Arial';cS:1100;cC:clRed;", text);
  // The raw form writes stored numbers: a font number and a palette index, which mean something
  // only with the same property store. The two named forms write the font's name and the colour
  // itself.
  attrs.GetAttrString(true, false, text);
  EXPECT_EQ("P1:0;P3:1100;P8:" + std::to_string(red) + ";", text);
}

// A colour with no name becomes "$" and eight hexadecimal digits, leading zeros included.
TEST_F(CharAttrTest, ColoursWithoutANameAreWrittenAsHexadecimal) {
  attrs.SetUnderlineColor(0x00123456);
  attrs.SetCharAttr(attr::CharStyleSheet, 7);
  AnsiString text;
  attrs.GetAttrString(false, true, text);
  EXPECT_EQ("cUC:$00123456;cSTY:7;", text);
  attrs.GetAttrStringNoSheet(true, text);
  EXPECT_EQ("cUC:$00123456;", text);  // the style sheet is never written here
}

struct AttrTextCase {
  const char* text;
  bool shortNames;
  int id;
  int value;  // -1: absent
};

// Each case gets a fresh fixture, so an item that was not understood shows up as -1.
class SetAttrStringTest : public CharAttrTest, public ::testing::WithParamInterface<AttrTextCase> {};

TEST_P(SetAttrStringTest, ReadsOneItem) {
  const AttrTextCase& c = GetParam();
  attrs.SetAttrString(c.text, false, c.shortNames);
  EXPECT_EQ(c.value, Value(c.id)) << c.text;
}

// An item's name is all the text up to the colon, so "cS 900;cW" is one unknown name and its value
// 3 is lost. An unknown name skips only its own item. A size that is no number becomes 1100, while
// a colour of 0 or a negative value removes the attribute. The raw "P3" form is read without short
// names too.
INSTANTIATE_TEST_SUITE_P(
    Items, SetAttrStringTest,
    ::testing::Values(AttrTextCase{"cS:\"1200\";", true, attr::CharFontSize, 1200},
                      AttrTextCase{"CharFontSize:'1200';", false, attr::CharFontSize, 1200},
                      AttrTextCase{"charfontsize:1300;", false, attr::CharFontSize, 1300},
                      AttrTextCase{"cS:1300;", false, attr::CharFontSize, -1},  // short name, long mode
                      AttrTextCase{"cS:'big';", true, attr::CharFontSize, 1100},
                      AttrTextCase{"P3:1000;", false, attr::CharFontSize, 1000},
                      AttrTextCase{"  cS : 900 ;", true, attr::CharFontSize, -1},  // name "cS "
                      AttrTextCase{"cS: 900 ;", true, attr::CharFontSize, 900},
                      AttrTextCase{"CharColor:0;", false, attr::CharColor, -1},
                      AttrTextCase{"Nope:5;cS:900;", true, attr::CharFontSize, 900},
                      AttrTextCase{"cS:900", true, attr::CharFontSize, 900},  // no final ";"
                      AttrTextCase{"cS 900;cW:3;", true, attr::CharWidth, -1},  // one name up to ":"
                      AttrTextCase{"CharLevel:-3;", false, attr::CharLevel, -1}));  // removes

TEST_F(CharAttrTest, ColourItemsTakeColourWordsQuotedOrBare) {
  // The hexadecimal form is read in web order, red first, so "#00FF00" is lime. The stored value
  // is the palette index in both cases.
  attrs.SetAttrString("cC:red;cBC:'#00FF00';", false, true);
  EXPECT_EQ(props.ColorToIndex(pw::clRed), Value(attr::CharColor));
  EXPECT_EQ(props.ColorToIndex(pw::clLime), Value(attr::CharBGColor));
  // Text that names no colour takes the no-colour palette entry; the rest is still read.
  attrs.SetAttrString("cC:clNothing;cS:800;", false, true);
  EXPECT_EQ(props.ColorToIndex(kQZNoColor), Value(attr::CharColor));
  EXPECT_EQ(800, Value(attr::CharFontSize));
}

TEST_F(CharAttrTest, StyleOnValueAloneDecidesItsStylesUnlessMerging) {
  // With no mask in the text, the on value doubles as the mask, so bold is both decided and on.
  attrs.SetAttrString("cSO:1;", false, true);
  EXPECT_EQ(1, Value(attr::CharStyleON));
  EXPECT_EQ(1, Value(attr::CharStyleMask));

  attrs.SetAttrString("cSM:3;cSO:2;", false, true);  // italic on, bold decided off
  // When merging, the new bits join the old ones: on 0b10 with 0b01 gives 0b11, and the mask stays
  // 3. Without merging, italic would be gone.
  attrs.SetAttrString("cSO:1;cS:1000;", true, true);
  EXPECT_EQ(3, Value(attr::CharStyleON));   // bold joined italic
  EXPECT_EQ(3, Value(attr::CharStyleMask));
  EXPECT_EQ(1000, Value(attr::CharFontSize));

  // The mask decides bold and no on value supports it, so bold is switched off: 0b11 becomes 0b10.
  // Italic is not named and stays.
  attrs.SetAttrString("cSM:1;", true, true);  // decided off, no on value
  EXPECT_EQ(2, Value(attr::CharStyleON));
}

// The second argument chooses: false starts from an empty record, so the width disappears, and
// true keeps what the text does not mention.
TEST_F(CharAttrTest, ReadingReplacesUnlessMerging) {
  attrs.SetAttrString("cS:900;cW:50;", false, true);
  attrs.SetAttrString("cS:1000;", false, true);
  EXPECT_EQ(-1, Value(attr::CharWidth));
  attrs.SetAttrString("cW:60;", true, true);
  EXPECT_EQ(1000, Value(attr::CharFontSize));
  EXPECT_EQ(60, Value(attr::CharWidth));
}

TEST_F(CharAttrTest, TextRoundTripsIntoAnotherPropertyStore) {
  attrs.SetFontName("Times New Roman");
  attrs.SetColor(0x00336699);
  attrs.SetFontSize(12);
  attrs.IncludeStyle(afsItalic);
  AnsiString text;
  attrs.GetAttrString(false, true, text);

  TQZRTFProps other;
  // Takes a font number first, so that a copied number would name the wrong font. The text carries
  // the name, and the reader looks up its own number for it.
  other.GetFontNr("Courier New");  // the fonts number differently there
  TQZStoredCharAttrInterface copy(&other);
  copy.SetAttrString(text, false, true);
  AnsiString name;
  std::uint32_t colour = 0;
  WrtStyle styles = 0;
  ASSERT_TRUE(copy.GetFontName(name));
  EXPECT_EQ("Times New Roman", name);
  ASSERT_TRUE(copy.GetColor(colour));
  EXPECT_EQ(0x00336699u, colour);
  ASSERT_TRUE(copy.GetStyles(styles));
  EXPECT_EQ(WrtBit(afsItalic), styles);
}

// Single quotes are the usual form. A name that contains one is wrapped in double quotes, or
// reading would end at the apostrophe.
TEST_F(CharAttrTest, AFontNameWithASingleQuoteTravelsInDoubleQuotes) {
  attrs.SetFontName("Joe's Hand");
  AnsiString text;
  attrs.GetAttrString(false, false, text);
  EXPECT_EQ("CharFont:\"Joe's Hand\";", text);
  TQZStoredCharAttrInterface copy(&props);
  copy.SetAttrString(text, false, false);
  AnsiString name;
  ASSERT_TRUE(copy.GetFontName(name));
  EXPECT_EQ("Joe's Hand", name);
}

// Short names must match in case and count only when asked for. Long names match in any case and
// are tried in both modes. The search covers ids up to 127, so where a higher id shares a name the
// lower one is found, and a name used only above 127 gives 0.
TEST(FindCharAttrNameID, ShortNamesExactlyFromId127DownThenLongNamesInAnyCase) {
  EXPECT_EQ(attr::CharFontSize, FindCharAttrNameID("cS", true));
  EXPECT_EQ(0, FindCharAttrNameID("cs", true));
  EXPECT_EQ(0, FindCharAttrNameID("cS", false));
  EXPECT_EQ(attr::CharFontSize, FindCharAttrNameID("CHARFONTSIZE", true));
  EXPECT_EQ(attr::ParKeepN, FindCharAttrNameID("ParKeepN", true));  // 158 shares it, above 127
  EXPECT_EQ(0, FindCharAttrNameID("PAR_NAME", false));               // 150 is not looked at
}

// ---------------------------------------------------------------- sizes, spacing, fonts

TEST_F(CharAttrTest, CharacterSpacingStoresNegativeAmountsAbove32768) {
  // A negative amount is stored as 32768 plus its size: -20 gives 32788. Positive amounts stop at
  // 32767, since anything larger would read back as negative, and 0 removes the attribute.
  const std::pair<int, int> cases[] = {{-20, 32788}, {40000, 32767}, {100, 100}, {32767, 32767},
                                       {0, -1}};
  for (const auto& [twips, stored] : cases) {
    attrs.SetCharSpacing(twips);
    EXPECT_EQ(stored, Value(attr::CharSpacing)) << twips;
  }
}

TEST_F(CharAttrTest, FontSizesAreHundredthsRoundedToEven) {
  // 10.125 points are 1012.5 hundredths, and the half goes to the even 1012, while 1012.6 rounds
  // to 1013. 1000 points would be 100000 and are capped at 65534. Zero and negative sizes remove
  // the attribute.
  const std::pair<double, int> cases[] = {{10.5, 1050}, {10.125, 1012}, {10.126, 1013},
                                          {1000, 65534}, {0, -1}, {-3, -1}};
  for (const auto& [points, stored] : cases) {
    // Gives every case a size to start from, so that -1 proves a removal and not merely an unused
    // attribute.
    attrs.SetFontSize(10);
    attrs.SetFontSize(points);
    EXPECT_EQ(stored, Value(attr::CharFontSize)) << points;
  }
  double points = 0;
  attrs.SetCharAttr(attr::CharFontSize, 1250);
  ASSERT_TRUE(attrs.GetFontSize(points));
  EXPECT_DOUBLE_EQ(12.5, points);
}

// A character set of 2 would keep the new font tied to symbols, so choosing a font by name turns
// it into 1. An empty name removes the font attribute.
TEST_F(CharAttrTest, ChoosingAFontEndsTheSymbolCharacterSet) {
  attrs.SetCharAttr(attr::CharCharset, 2);
  attrs.SetFontName("Wingdings");
  EXPECT_EQ(1, Value(attr::CharCharset));
  EXPECT_EQ(props.GetFontNr("Wingdings"), Value(attr::CharFont));
  attrs.SetFontName("");
  EXPECT_EQ(-1, Value(attr::CharFont));
}

TEST_F(CharAttrTest, SetCharsetWritesOnlyANewValueUntilTheFontChanges) {
  attrs.SetCharset(0);
  attrs.SetCharAttr(attr::CharCharset, 5);
  // SetCharset compares with the value it was last given, not with the record. The direct write of
  // 5 went past it, so 0 looks unchanged and 5 stays. Setting a font name makes it forget, and the
  // next 0 is written.
  attrs.SetCharset(0);
  EXPECT_EQ(5, Value(attr::CharCharset));
  attrs.SetFontName("Arial");
  attrs.SetCharset(0);
  EXPECT_EQ(0, Value(attr::CharCharset));
}

TEST_F(CharAttrTest, SetFontNeverSetsBlack) {
  attrs.SetCharAttr(attr::CharWidth, 80);
  // SetFont starts from an empty record, so the width goes as well. Colour 0 is black and counts
  // as no colour given.
  attrs.SetFont("Arial", 9, 0);
  EXPECT_EQ(-1, Value(attr::CharWidth));
  EXPECT_EQ(-1, Value(attr::CharColor));
  EXPECT_EQ(900, Value(attr::CharFontSize));
  // An empty name leaves the font out, and the colour is still applied.
  attrs.SetFont("", 0, pw::clBlue);
  EXPECT_EQ(-1, Value(attr::CharFont));
  EXPECT_EQ(props.ColorToIndex(pw::clBlue), Value(attr::CharColor));
}

TEST_F(CharAttrTest, ColourValuesMapToPaletteIndexesAndBack) {
  attrs.SetBGColor(0x00010203);
  std::uint32_t colour = 0;
  ASSERT_TRUE(attrs.GetBGColor(colour));
  EXPECT_EQ(0x00010203u, colour);
  // The no-colour value removes the attribute instead of storing a palette entry. Reading
  // attribute text differs: there an unknown colour is stored as the no-colour entry.
  attrs.SetBGColor(kQZNoColor);
  EXPECT_FALSE(attrs.GetBGColor(colour));
  attrs.SetColorText("#0000FF");
  EXPECT_EQ(props.ColorToIndex(pw::clBlue), Value(attr::CharColor));
  attrs.SetColorText("");
  EXPECT_EQ(-1, Value(attr::CharColor));
}

TEST_F(CharAttrTest, CharStyleSheetOfFindsTheNamedStyleOfATextStyle) {
  TQZRTFStyleElement* quote = props.Styles().AddStyle("Quote", kQZAllUsers);
  attrs.SetCharStyleSheetOf(&quote->TextStyle());
  EXPECT_EQ(quote->ID(), Value(attr::CharStyleSheet));
  // This text style belongs to no named style, so there is no id to store and the sheet number 3
  // stays.
  TQZTextStyle loose(&props);
  attrs.SetCharStyleSheet(3);
  attrs.SetCharStyleSheetOf(&loose);
  EXPECT_EQ(3, Value(attr::CharStyleSheet));
}

// ---------------------------------------------------------------- styles

TEST_F(CharAttrTest, StyleOperationsDecideAndSwitchSingleStyles) {
  attrs.IncludeStyle(afsBold);
  attrs.ExcludeStyle(afsItalic);
  EXPECT_EQ(3, Value(attr::CharStyleMask));
  EXPECT_EQ(1, Value(attr::CharStyleON));
  bool on = false;
  ASSERT_TRUE(attrs.HasStyle(afsBold, on));
  EXPECT_TRUE(on);
  attrs.RemoveStyle(afsItalic);
  EXPECT_EQ(1, Value(attr::CharStyleMask));
  attrs.RemoveStyle(afsBold);  // nothing left: both ids go
  EXPECT_EQ(-1, Value(attr::CharStyleMask));
  EXPECT_EQ(-1, Value(attr::CharStyleON));
  WrtStyle styles = 0;
  EXPECT_FALSE(attrs.GetStyles(styles));
}

TEST_F(CharAttrTest, GetStylesLimitsTheOnSetToTheDecidedStyles) {
  attrs.SetCharAttr(attr::CharStyleON, 0b101);
  WrtStyle styles = 0;
  ASSERT_TRUE(attrs.GetStyles(styles));
  EXPECT_EQ(0b101, styles);  // no mask: all of it
  // The on value still holds 0b101, but only the third style is decided now, so the answer is
  // 0b100.
  attrs.SetCharAttr(attr::CharStyleMask, 0b100);
  ASSERT_TRUE(attrs.GetStyles(styles));
  EXPECT_EQ(0b100, styles);
  // Setting no styles leaves none decided, so the read returns false. This is not the same as
  // deciding styles off.
  attrs.SetStyles(0);
  EXPECT_FALSE(attrs.GetStyles(styles));
  attrs.SetStyles(WrtBit(afsSuper));
  EXPECT_EQ(WrtBit(afsSuper), Value(attr::CharStyleMask));
}

TEST_F(CharAttrTest, IncludingUnderlineDropsTheHintUnderlineMode) {
  // Mode 200 gives way when underline is switched on as a style. Mode 1, tried further down, is
  // kept.
  attrs.SetUnderlineMode(200);
  attrs.IncludeStyles(WrtBit(afsUnderline) | WrtBit(afsBold));
  EXPECT_EQ(-1, Value(attr::UnderlineMode));
  EXPECT_EQ(WrtBit(afsUnderline) | WrtBit(afsBold), Value(attr::CharStyleON));
  attrs.SetUnderlineMode(1);
  attrs.IncludeStyles(WrtBit(afsUnderline));
  EXPECT_EQ(1, Value(attr::UnderlineMode));
  attrs.RemoveStyles(WrtBit(afsUnderline) | WrtBit(afsBold));
  EXPECT_EQ(-1, Value(attr::CharStyleON));
}

TEST_F(CharAttrTest, CollectStylesLetsTheFirstDecidingLevelWin) {
  TQZStoredCharAttrInterface inner(&props), outer(&props);
  inner.SetCharAttr(attr::CharStyleMask, 0b011);  // bold on, italic off
  inner.SetCharAttr(attr::CharStyleON, 0b001);
  // Without a mask, the on bits count as decided. After the inner level, on is 0b001 and decided
  // 0b011. Italic is therefore settled as off, and only underline is added from here: 0b101 and
  // 0b111.
  outer.SetCharAttr(attr::CharStyleON, 0b110);    // italic and underline on, no mask
  WrtStyle on = 0, decided = 0;
  ASSERT_TRUE(inner.CollectStyles(on, decided));
  ASSERT_TRUE(outer.CollectStyles(on, decided));
  EXPECT_EQ(0b101, on);
  EXPECT_EQ(0b111, decided);
  TQZStoredCharAttrInterface none(&props);
  // A record with no style attributes returns false.
  EXPECT_FALSE(none.CollectStyles(on, decided));
}

// Everything set here must be in the given record, which may hold more: colour 4 does no harm.
// Sizes must be equal, while for styles it is enough that the bits on here are on there, as 0b01
// is within 0b11.
TEST_F(CharAttrTest, MatchesRecordComparesValuesAndStyleBits) {
  attrs.SetCharAttr(attr::CharFontSize, 1000);
  attrs.SetCharAttr(attr::CharStyleON, 0b01);
  EXPECT_TRUE(attrs.MatchesRecord(Rec({{3, 1000}, {7, 0b11}, {8, 4}})));
  EXPECT_FALSE(attrs.MatchesRecord(Rec({{3, 1000}, {7, 0b10}})));
  EXPECT_FALSE(attrs.MatchesRecord(Rec({{3, 1200}, {7, 0b01}})));
  EXPECT_FALSE(attrs.MatchesRecord(Rec({{7, 0b01}})));
}

// The font goes although the numbers differ, 0 here and 2 in the style: defining the id is enough.
// Styles are taken bit by bit, so without bold the mask 0b11 becomes 0b10 and the on value 0. The
// size is not defined by the style and stays.
TEST_F(CharAttrTest, RemoveStyleAttrsTakesAwayWhatTheStyleDefines) {
  TQZTextStyle style(&props);
  style.SetAttr(attr::CharFont, 2);
  style.SetAttr(attr::CharStyleMask, 0b01);
  attrs.SetAttrRecord(Rec({{1, 0}, {3, 900}, {6, 0b11}, {7, 0b01}}));
  ASSERT_TRUE(attrs.RemoveStyleAttrs(&style));
  // The record's mask shows which ids are present, not their values.
  EXPECT_EQ(Rec({{3, 900}, {6, 0b10}, {7, 0}}).Mask, Record().Mask);
  EXPECT_EQ(0, Value(attr::CharStyleON));  // written back as 0, still present
  EXPECT_FALSE(attrs.RemoveStyleAttrs(nullptr));
}

// ---------------------------------------------------------------- copies

TEST_F(CharAttrTest, AssignInterfaceCopiesFontsAndColoursByWhatTheyName) {
  TQZRTFProps other;
  other.GetFontNr("Times New Roman");  // Courier New gets another number there
  TQZStoredCharAttrInterface source(&other);
  source.SetFontName("Courier New");
  source.SetColor(0x00445566);
  source.SetBGColor(pw::clYellow);
  source.SetCharAttr(attr::CharWidth, 90);
  attrs.SetCharAttr(attr::CharLevel, 4);

  attrs.AssignInterface(&source);
  AnsiString name;
  std::uint32_t colour = 0;
  ASSERT_TRUE(attrs.GetFontName(name));
  EXPECT_EQ("Courier New", name);
  EXPECT_EQ(props.GetFontNr("Courier New"), Value(attr::CharFont));
  ASSERT_TRUE(attrs.GetColor(colour));
  EXPECT_EQ(0x00445566u, colour);
  ASSERT_TRUE(attrs.GetBGColor(colour));
  EXPECT_EQ(pw::clYellow, colour);
  EXPECT_EQ(90, Value(attr::CharWidth));
  EXPECT_EQ(-1, Value(attr::CharLevel));

  attrs.AssignInterface(nullptr);
  EXPECT_TRUE(Record().Empty());
}

// The store keeps the font name and colour values next to the raw numbers, and an absent colour
// holds the no-colour value. Mask and Values both use id - 1, so font, colour and level are bits
// 0, 7 and 10.
TEST_F(CharAttrTest, StoreRecordsRawValuesWithNamesAndColourValues) {
  attrs.SetFontName("Arial");
  attrs.SetColor(pw::clRed);
  attrs.SetCharAttr(attr::CharLevel, 3);
  TQZAbstractCharAttrStore store;
  attrs.SaveToStore(store);
  EXPECT_EQ("Arial", store.FontName);
  EXPECT_EQ(pw::clRed, store.Color);
  EXPECT_EQ(kQZNoColor, store.BGColor);
  EXPECT_EQ((1u << 0) | (1u << 7) | (1u << 10), store.Mask);
  EXPECT_EQ(3, store.Values[attr::CharLevel - 1]);

  TQZStoredCharAttrInterface copy(&props);
  EXPECT_TRUE(copy.LoadFromStore(store));
  TQZAttrRecord a, b;
  attrs.GetAttrRecord(a);
  copy.GetAttrRecord(b);
  EXPECT_TRUE(a.SameAttributes(b));
  // A store with nothing recorded in it returns false.
  EXPECT_FALSE(copy.LoadFromStore(TQZAbstractCharAttrStore()));
}

// The old record is dropped, so the width does not survive. The style's indent is a paragraph
// attribute and is left out.
TEST_F(CharAttrTest, AssignStyleTakesExactlyTheStylesOwnCharacterIds) {
  TQZTextStyle style(&props);
  style.SetAttr(attr::CharFontSize, 1400);
  style.SetAttr(attr::IndentLeft, 300);  // not a character id
  attrs.SetCharAttr(attr::CharWidth, 80);
  attrs.AssignStyle(&style);
  EXPECT_EQ(Rec({{3, 1400}}).Mask, Record().Mask);
}

// The size that the other interface already has wins: it stays 800 and does not become 1000. Only
// the missing width is filled in.
TEST_F(CharAttrTest, CopyMissingToFillsOnlyWhatTheOtherLacks) {
  TQZStoredCharAttrInterface other(&props);
  other.SetCharAttr(attr::CharFontSize, 800);
  attrs.SetCharAttr(attr::CharFontSize, 1000);
  attrs.SetCharAttr(attr::CharWidth, 70);
  attrs.CopyMissingTo(&other);
  int value = 0;
  ASSERT_TRUE(other.GetCharAttr(attr::CharFontSize, value));
  EXPECT_EQ(800, value);
  ASSERT_TRUE(other.GetCharAttr(attr::CharWidth, value));
  EXPECT_EQ(70, value);
}

}  // namespace
}  // namespace qz
