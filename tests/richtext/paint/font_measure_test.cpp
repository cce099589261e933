#include "richtext/paint/font_measure.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <numeric>
#include <string>
#include <vector>

#include "platform/gfx/device_context.h"
#include "platform/gfx/font_cache.h"

namespace qz::paint {
namespace {

// Measures on a small image surface in pixels = layout units; "Arial" is drawn with the
// Liberation Sans file that setup installs, so every number below is that file's.
class FontMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    dc_ = std::make_unique<pw::DeviceContext>(surface_);
    measurer_ = std::make_unique<FontMeasurer>(&props_, dc_.get());
    measurer_->LayoutResolution = 600;
    pw::FontData arial;
    arial.Name = "Arial";
    const pw::FontFace* face = pw::FindFontFace(arial);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->File.find("LiberationSans-Regular.ttf"), std::string::npos) << face->File;
  }
  void TearDown() override {
    measurer_.reset();
    dc_.reset();
    cairo_surface_destroy(surface_);
  }
  void Load(std::int32_t size, std::uint32_t styles = 0, int font = -1) {
    FontKeySource s;
    s.HasFontSize = true;
    s.FontSize = size;
    s.HasFont = font >= 0;
    s.Font = font;
    s.Styles = styles;
    measurer_->BuildFontKey(s, 0);
    measurer_->LoadFontMetrics();
  }

  TQZRTFProps props_;
  cairo_surface_t* surface_ = nullptr;
  std::unique_ptr<pw::DeviceContext> dc_;
  std::unique_ptr<FontMeasurer> measurer_;
};

TEST_F(FontMeasureTest, CacheHitsAndMissesPerKey) {
  TQZCacheList& list = props_.CacheList();
  Load(1200);
  ASSERT_EQ(list.Count(), 1);
  const TQZFontCacheObject* plain = measurer_->Current();
  // Capitalisation and spacing are not part of the key: the entry is shared.
  Load(1200, kStyleAllCaps);
  EXPECT_EQ(measurer_->Current(), plain);
  Load(1200, kStyleSmallCaps);
  EXPECT_EQ(measurer_->Current(), plain);
  EXPECT_EQ(list.Count(), 1);
  // Size, bold and super/subscript are.
  Load(1200, kStyleBold);
  Load(1000);
  Load(1200, kStyleSuper);
  EXPECT_EQ(list.Count(), 4);
  Load(1200, kStyleBold);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_GT(measurer_->Current()->Metrics.Widths['m'], plain->Metrics.Widths['m'] - 1);

  // An explicit character set never enters the list and has no width table.
  FontKeySource s;
  s.HasCharset = true;
  s.Charset = 0;
  measurer_->BuildFontKey(s, 0);
  measurer_->LoadFontMetrics();
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(measurer_->Current(), &measurer_->WorkingKey);
  EXPECT_EQ(measurer_->Current()->Metrics.Widths['a'], 0);
  EXPECT_GT(measurer_->CharWidth(u'a'), 0);

  list.Clear();
  Load(1200);
  EXPECT_EQ(list.Count(), 1);
}

TEST_F(FontMeasureTest, WidthTableAndSingleCharacters) {
  Load(1200);
  const FontMetricsBlock& m = measurer_->Current()->Metrics;
  // Liberation Sans at 100 pixels: "a" is 1139/2048 em, the space 569/2048.
  EXPECT_EQ(m.Widths['a'], 56);
  EXPECT_EQ(m.Widths[' '], 28);
  EXPECT_EQ(m.Widths['\t'], m.Widths[' ']);
  EXPECT_EQ(m.Ascent, 91);
  EXPECT_EQ(m.LineHeight, 112);  // ascent 1854 and descent 434 of 2048, each rounded
  EXPECT_EQ(measurer_->CharWidth(u'a'), 56);
  // Outside the table: measured singly from the font, never 0.
  EXPECT_GT(measurer_->CharWidth(u'\u03A9'), 0);
  EXPECT_GE(measurer_->CharWidth(u'\uFFFF'), 1);
  // Code 128 of the table is the euro sign.
  EXPECT_EQ(m.Widths[128], measurer_->CharWidth(u'\u20AC'));
}

// A font with an explicit character set keeps what it measured while it is the working one:
// the widths of a long paragraph cost one measurement per letter, and they go with the font.
TEST_F(FontMeasureTest, AnExplicitCharacterSetKeepsItsWidthsWhileItIsTheFont) {
  Load(2400);
  const std::int32_t large = measurer_->Current()->Metrics.Widths['a'];
  const auto loadCharset = [&](std::int32_t size) {
    FontKeySource s;
    s.HasFontSize = true;
    s.FontSize = size;
    s.HasCharset = true;
    s.Charset = 0;
    measurer_->BuildFontKey(s, 0);
  };
  loadCharset(1200);
  measurer_->LoadFontMetrics();
  ASSERT_EQ(measurer_->Current(), &measurer_->WorkingKey);
  EXPECT_EQ(measurer_->CharWidth(u'a'), 56);
  EXPECT_EQ(measurer_->Current()->Metrics.Widths['a'], 56);
  EXPECT_EQ(measurer_->CharWidth(u'a'), 56);
  // Code 128 is kept under its code, measured as the euro sign.
  EXPECT_EQ(measurer_->CharWidth(u'\x80'), measurer_->CharWidth(u'\u20AC'));
  // Another key, loaded or not, measures again.
  loadCharset(2400);
  EXPECT_EQ(measurer_->Current()->Metrics.Widths['a'], 0);
  EXPECT_EQ(measurer_->CharWidth(u'a'), large);
  loadCharset(1200);
  measurer_->LoadFontMetrics();
  EXPECT_EQ(measurer_->CharWidth(u'a'), 56);
}

TEST_F(FontMeasureTest, FontHeightsAtSixHundredDpi) {
  struct Case {
    std::int32_t size;
    std::uint32_t styles;
    double scale;
    std::int32_t height;
  } cases[] = {
      {1200, 0, 1.0, -100},          {1200, kStyleSuper, 1.0, -67}, {1200, kStyleSub, 1.0, -67},
      {1000, 0, 1.0, -83},           {1200, 0, 1.5, -150},          {1100, kStyleSuper, 1.0, -61},
  };
  for (const Case& c : cases) {
    props_.CacheList().Clear();
    measurer_->FontScale = c.scale;
    Load(c.size, c.styles);
    EXPECT_EQ(measurer_->WorkingKey.Key.FontHeight, c.height) << c.size << " " << c.styles;
    EXPECT_EQ(dc_->Font().Height, c.height);
  }
}

TEST_F(FontMeasureTest, AbsoluteFontHeight) {
  measurer_->AbsoluteFontHeight = true;
  Load(1000);
  EXPECT_EQ(measurer_->Current()->Metrics.LineHeight, 100);
  Load(1200);
  EXPECT_EQ(measurer_->Current()->Metrics.LineHeight, 120);
}

TEST_F(FontMeasureTest, SubstitutedFamilies) {
  EXPECT_EQ(SubstituteFontName("ms sans serif"), "Arial");
  EXPECT_EQ(SubstituteFontName("MS Sans Serif"), "Arial");
  EXPECT_EQ(SubstituteFontName("MS Sans"), "MS Sans");
  EXPECT_EQ(SubstituteFontName("Times New Roman"), "Times New Roman");

  const int sans = props_.GetFontNr("MS Sans Serif");
  ASSERT_GE(sans, 0);
  Load(1200, 0, sans);
  EXPECT_EQ(dc_->Font().Name, "Arial");
  // An index outside the table with no default font name measures in Arial.
  Load(1200, 0, 999);
  EXPECT_EQ(dc_->Font().Name, "Arial");
  measurer_->DefaultFontName = "Courier New";
  Load(1300, 0, 999);
  EXPECT_EQ(dc_->Font().Name, "Courier New");
  EXPECT_EQ(measurer_->Current()->Metrics.Widths['i'], measurer_->Current()->Metrics.Widths['m']);
}

TEST_F(FontMeasureTest, SymbolFontsGetTheSymbolCharset) {
  const int wing = props_.GetFontNr("Wingdings");
  ASSERT_GE(wing, 0);
  Load(1200, 0, wing);
  EXPECT_EQ(measurer_->WorkingKey.Key.Charset, kSymbolCharset);
  EXPECT_EQ(props_.CacheList().Count(), 0);
}

TEST_F(FontMeasureTest, SmallCapitalsAreEightyFivePercent) {
  Load(1200, kStyleSmallCaps);
  const std::int32_t full = measurer_->CharWidth(u'B');
  const std::int32_t small = measurer_->SmallCapitalWidth(u'B');
  EXPECT_LT(small, full);
  EXPECT_NEAR(small, full * 85 / 100, 1);
  // The key's size is back to the full size afterwards.
  EXPECT_EQ(measurer_->WorkingKey.Key.FontSize, 1200);
}

TEST_F(FontMeasureTest, KerningRunsKeepTheTableWidthsOfLeadingBlanks) {
  Load(1200);
  const FontMetricsBlock& m = measurer_->Current()->Metrics;
  const std::u16string run = u"  AVA";
  std::vector<std::int32_t> widths;
  for (char16_t c : run) widths.push_back(m.Widths[c]);
  const std::vector<std::int32_t> table = widths;
  measurer_->MeasureRun(run, widths.data());
  EXPECT_EQ(widths[0], table[0]);
  EXPECT_EQ(widths[1], table[1]);
  // "AV" is a kerning pair of the font: the run is narrower than its characters one by one.
  const int kerned = std::accumulate(widths.begin() + 2, widths.end(), 0);
  const int single = std::accumulate(table.begin() + 2, table.end(), 0);
  EXPECT_LT(kerned, single);
  EXPECT_EQ(kerned, measurer_->TextWidth(u"AVA"));
}

TEST(SpacingAccumulatorTest, LongLineDoesNotDrift) {
  struct Case {
    std::int32_t spacing, resolution, chars, total;
  } cases[] = {
      {20, 600, 3000, 25000},  // 8.33 units a character
      {-20, 600, 3000, -25000},
      {7, 96, 1440, 672},
      {15, 1440, 10, 150},
  };
  for (const Case& c : cases) {
    SpacingAccumulator acc;
    std::int64_t total = 0;
    for (int i = 0; i < c.chars; ++i) total += acc.Next(c.spacing, c.resolution);
    EXPECT_EQ(total, c.total) << c.spacing << " at " << c.resolution;
  }
}

}  // namespace
}  // namespace qz::paint
