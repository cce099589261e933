/*
 * Measures paragraphs with a real font and compares character widths, heights and the minimum and
 * maximum paragraph width with known values. The fixture stacks a cairo surface, a device context,
 * a FontMeasurer and a ParagraphMeasurer, each built on the one before. A test makes a paragraph
 * with Par or Top, calls Measure to fill m_, and then reads m_. Expected widths mostly come from
 * TableWidth, which adds up single characters from the font table and so bypasses the paragraph
 * code.
 */
#include "richtext/paint/paragraph_measure.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <numeric>

#include "platform/gfx/device_context.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "tests/richtext/paint/arial_word.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz::paint {
namespace {

// Paragraphs measured in Arial (the Liberation Sans file) at 600 dpi.
class ParagraphMeasureTest : public qz::testing::ParagraphTreeTest {
 protected:
  // Nothing is drawn in these tests; the tiny surface is there to give the device context
  // something to measure on.
  ParagraphMeasureTest() {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    dc_ = std::make_unique<pw::DeviceContext>(surface_);
    fonts_ = std::make_unique<FontMeasurer>(&props, dc_.get());
    measurer_ = std::make_unique<ParagraphMeasurer>(*fonts_);
  }
  // The members have to be released here by hand. Left to themselves they would be destroyed after
  // this body, when the surface under the device context had already been given up.
  ~ParagraphMeasureTest() override {
    measurer_.reset();
    fonts_.reset();
    dc_.reset();
    cairo_surface_destroy(surface_);
  }
  // The attribute word of 12 pt Arial with further attributes.
  std::uint32_t Word(std::initializer_list<std::pair<int, std::uint16_t>> values = {}) {
    return ArialWord(props, values);
  }
  TParagraph* Par(std::u16string_view text, std::uint32_t word) {
    TParagraph* par = Top();
    par->SetTextWithAttr(text, word);
    return par;
  }
  // Adds up the half-open range from..to of character positions, in layout units, so 0, 3 covers
  // the first three characters.
  std::int32_t Width(const ParagraphMeasure& m, int from, int to) {
    std::int32_t sum = 0;
    for (int i = from; i < to; ++i) sum += m.Chars[static_cast<std::size_t>(i)].Width;
    return sum;
  }
  // The width of a text in the table of 12 pt Arial.
  std::int32_t TableWidth(std::u16string_view text) {
    // Sizes are in hundredths of a point, so 1200 is 12 pt. Building the key and loading the
    // metrics make this the current font of the shared fonts_, which CharWidth then reads.
    FontKeySource s;
    s.HasFontSize = true;
    s.FontSize = 1200;
    fonts_->BuildFontKey(s, 0);
    fonts_->LoadFontMetrics();
    std::int32_t sum = 0;
    for (char16_t c : text) sum += fonts_->CharWidth(c);
    return sum;
  }

  cairo_surface_t* surface_;
  std::unique_ptr<pw::DeviceContext> dc_;
  std::unique_ptr<FontMeasurer> fonts_;
  std::unique_ptr<ParagraphMeasurer> measurer_;
  ParagraphMeasure m_;
};

// The longest word, "cdefg", sets the minimum, and the longest stretch without a line break, "ab
// cdefg", the maximum. The break has an entry of its own, giving 8 + 1 + 2 = 11. At 600 dpi 12 pt
// are 12 * 600 / 72 = 100 units, from which the font's proportions make 112 high and 91 above the
// baseline.
TEST_F(ParagraphMeasureTest, MinimumAndMaximumWidths) {
  TParagraph* par = Par(u"ab cdefg\nhi", Word());
  measurer_->Measure(par, m_);
  ASSERT_EQ(m_.Chars.size(), 11u);
  EXPECT_EQ(m_.MinWidth, TableWidth(u"cdefg"));
  EXPECT_EQ(m_.MaxWidth, TableWidth(u"ab cdefg"));
  EXPECT_EQ(par->MinWidth, m_.MinWidth);
  EXPECT_EQ(par->MaxWidth, m_.MaxWidth);
  EXPECT_EQ(m_.Chars[0].Height, 112);
  EXPECT_EQ(m_.Chars[0].Ascent, 91);
  EXPECT_EQ(m_.EmptyLineHeight, 112);
}

TEST_F(ParagraphMeasureTest, EmptyParagraphTakesTheEndMarkFont) {
  TParagraph* par = Top();
  // 24 pt gives 223, not twice 112, because the height is rounded at its own size rather than
  // scaled up from the 12 pt result.
  par->EndMarkAttr = Word({{attr::CharFontSize, 2400}});
  measurer_->Measure(par, m_);
  EXPECT_TRUE(m_.Chars.empty());
  EXPECT_EQ(m_.EmptyLineHeight, 223);
  EXPECT_EQ(m_.EmptyLineAscent, 181);
}

TEST_F(ParagraphMeasureTest, BandHeightsAreFixed) {
  EXPECT_EQ(BandHeightTwips(12), 300);
  EXPECT_EQ(BandHeightTwips(8), 250);
  EXPECT_EQ(BandHeightTwips(9), 200);
  EXPECT_EQ(BandHeightTwips(3), 0);
  // 300 twips are 300 * 600 / 1440 = 125 units. A fixed height replaces the font's own, also for
  // the empty line, and the ascent takes the full height.
  measurer_->FixedHeight = BandHeightTwips(12) * 600 / 1440;
  TParagraph* par = Par(u"Band", Word());
  measurer_->Measure(par, m_);
  for (const CharMeasure& c : m_.Chars) {
    EXPECT_EQ(c.Height, 125);
    EXPECT_EQ(c.Ascent, 125);
  }
  EXPECT_EQ(m_.EmptyLineHeight, 125);
}

TEST_F(ParagraphMeasureTest, SmallCapitals) {
  TParagraph* par = Par(u"AbB", Word({{attr::CharStyleON, kStyleSmallCaps}}));
  measurer_->Measure(par, m_);
  EXPECT_EQ(m_.Chars[0].Width, m_.Chars[2].Width);  // "A" and "B" at full size
  // The small "b" is measured as a capital "B" at 85 percent; the tolerance of 1 leaves room for
  // rounding at the reduced font size.
  EXPECT_NEAR(m_.Chars[1].Width, m_.Chars[2].Width * 85 / 100, 1);
}

// A spacing of 20 twips is 8.33 units, which no single character can hold exactly. Over 3000
// characters the total must be 25000; rounding each one to 8 would give 24000. The fraction
// therefore has to be carried from character to character.
TEST_F(ParagraphMeasureTest, LetterSpacingDoesNotDrift) {
  const std::u16string text(3000, u'i');
  TParagraph* par = Par(text, Word({{attr::CharSpacing, 20}}));
  measurer_->Measure(par, m_);
  EXPECT_EQ(Width(m_, 0, 3000), 3000 * TableWidth(u"i") + 25000);
  EXPECT_TRUE(par->HasState(31));  // the paragraph has letter spacing
  // Negative spacing is stored as sign and magnitude.
  TParagraph* narrow = Par(text, Word({{attr::CharSpacing, 0x8000 | 20}}));
  measurer_->Measure(narrow, m_);
  EXPECT_EQ(Width(m_, 0, 3000), 3000 * TableWidth(u"i") - 25000);
}

// In Arial the pairs AV and VA move closer together, so a word measured as a whole is narrower
// than the sum of its letters. Both words must agree, and the space between them keeps its table
// width.
TEST_F(ParagraphMeasureTest, KerningModeMeasuresWordsInOneCall) {
  TParagraph* par = Par(u"AVA AVA", Word());
  measurer_->Measure(par, m_);
  const std::int32_t plain = Width(m_, 0, 3);
  EXPECT_EQ(plain, TableWidth(u"AVA"));
  measurer_->Kerning = true;
  measurer_->Measure(par, m_);
  EXPECT_LT(Width(m_, 0, 3), plain);
  EXPECT_EQ(Width(m_, 0, 3), Width(m_, 4, 7));
  EXPECT_EQ(m_.Chars[3].Width, TableWidth(u" "));
}

TEST_F(ParagraphMeasureTest, HiddenTextHasNoWidth) {
  // The mask tells the font measurer which style to leave out; the hidden characters keep their
  // entries in Chars, with width 0, so positions still match the text.
  fonts_->HideMask = kInsideHiddenStyle;
  TParagraph* par = Par(u"ab", Word({{attr::CharStyleON, kStyleHidden}}));
  par->InsertText(2, u"cd", Word());
  measurer_->Measure(par, m_);
  EXPECT_EQ(m_.Chars[0].Width, 0);
  EXPECT_EQ(m_.Chars[1].Width, 0);
  EXPECT_GT(m_.Chars[2].Width, 0);
  EXPECT_EQ(m_.MaxWidth, TableWidth(u"cd"));
}

TEST_F(ParagraphMeasureTest, CapitalisationChangesTheMeasuredCharacter) {
  TParagraph* upper = Par(u"abc", Word({{attr::CharStyleON, kStyleAllCaps}}));
  measurer_->Measure(upper, m_);
  EXPECT_EQ(Width(m_, 0, 3), TableWidth(u"ABC"));
  TParagraph* lower = Par(u"ABC", Word({{attr::CharStyleON, kStyleLowerCase}}));
  measurer_->Measure(lower, m_);
  EXPECT_EQ(Width(m_, 0, 3), TableWidth(u"abc"));
}

}  // namespace
}  // namespace qz::paint

namespace qz::paint {
namespace {

class ParagraphObjectsTest : public ParagraphMeasureTest {};

// Sizes scale by 600 / 1440, so 1440 by 720 twips become 600 by 300 units. A size out of range in
// one direction drops both: 200000 twips would be 83333 units wide, and the result is the 600 by
// 600 box even though the height of 720 was usable.
TEST_F(ParagraphObjectsTest, ObjectsTakeTheirSizeOrAOneInchBox) {
  struct Case {
    std::int32_t width, height;  // twips
    std::uint32_t mode;
    std::int32_t measuredWidth, measuredHeight;
  } cases[] = {
      {1440, 720, 0, 600, 300},
      {288, 0, 0, 120, 112},                        // no height of its own: the font's
      {1440, 720, kQZObjModePositioned, 0, 112},   // positioned objects take no room in the line
      {200000, 720, 0, 600, 600},                   // wider than any line can be
      // Sizes from pasted markup that overflowed the scaling to layout units.
      {INT32_MAX, INT32_MAX, 0, 600, 600},
      {INT32_MIN, 720, 0, 600, 600},
      {1440, INT32_MIN, 0, 600, 600},
  };
  for (const Case& c : cases) {
    TParagraph* par = Par(u"ab", Word());
    auto* object = new ::qz::testing::FakeTextObj(qzobjImage);
    object->Width = c.width;
    object->Height = c.height;
    object->Mode = c.mode;
    par->InsertObject(1, object, 1, Word());
    measurer_->Measure(par, m_);
    EXPECT_EQ(m_.Chars[1].Width, c.measuredWidth) << c.width;
    EXPECT_EQ(m_.Chars[1].Height, c.measuredHeight) << c.width;
    // The object may be split from its neighbours, so the minimum is the wider of object and
    // letter, not their sum. For the positioned object, with width 0, the letter decides.
    EXPECT_EQ(m_.MinWidth, std::max(c.measuredWidth, TableWidth(u"a")));
    EXPECT_EQ(m_.MaxWidth, c.measuredWidth + TableWidth(u"ab"));
  }
}

// The control character is set at 24 pt but must not raise the line to 223. It takes the 112 of
// the text, and its ascent is four fifths of that, 89, instead of the font's 91.
TEST_F(ParagraphObjectsTest, ZeroWidthCharactersAreNoTallerThanTheText) {
  TParagraph* par = Par(u"a", Word());
  par->InsertText(1, u"\x01", Word({{attr::CharFontSize, 2400}}));
  measurer_->Measure(par, m_);
  EXPECT_EQ(m_.Chars[1].Width, 0);
  EXPECT_EQ(m_.Chars[1].Height, 112);
  EXPECT_EQ(m_.Chars[1].Ascent, 112 * 4 / 5);
}

TEST_F(ParagraphObjectsTest, EmptyCellUnderATableHasNoHeight) {
  TParagraph* table = Top();
  table->SetParType(ptTable);
  TParagraph* cell = Child(table);
  measurer_->Measure(cell, m_);
  EXPECT_EQ(m_.EmptyLineHeight, 0);
  EXPECT_EQ(m_.EmptyLineAscent, 0);
  TParagraph* plain = Top();
  // The same m_ is filled again, so the zero heights of the cell must not carry over to an
  // ordinary empty paragraph.
  measurer_->Measure(plain, m_);
  EXPECT_GT(m_.EmptyLineHeight, 0);
}

}  // namespace
}  // namespace qz::paint
