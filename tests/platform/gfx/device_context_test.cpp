// Device contexts: exact pixels of fills, outlines and lines, clipping and the window area,
// saved states, mapping modes, copies with and without a key colour, and text.
#include "platform/gfx/device_context.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <vector>

#include "platform/core/mul_div.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/font_cache.h"

namespace pw {
namespace {

// Gives each test a fresh 40 x 30 bitmap, painted white through its own context. Tests draw
// through dc() and read back through the bitmap, so reading is not subject to the context's clip
// or mapping. Count scans the whole bitmap, which makes it catch stray pixels that single probes
// would miss.
class DeviceContextTest : public ::testing::Test {
 protected:
  DeviceContextTest() : bmp(40, 30) {
    dc().FillRect(Rect(0, 0, 40, 30), {TBrushStyle::bsSolid, clWhite});
  }
  DeviceContext& dc() { return bmp.DC(); }
  TColor At(int x, int y) { return bmp.Pixel(x, y); }
  int Count(TColor c) {
    int n = 0;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) n += At(x, y) == c;
    return n;
  }
  TBitmap bmp;
};

TEST_F(DeviceContextTest, FillRectLeavesRightAndBottomEdgesOut) {
  dc().FillRect(Rect(2, 3, 6, 8), {TBrushStyle::bsSolid, clRed});
  EXPECT_EQ(At(2, 3), clRed);
  EXPECT_EQ(At(5, 7), clRed);
  EXPECT_EQ(At(6, 7), clWhite);
  EXPECT_EQ(At(5, 8), clWhite);
  // Columns 2 to 5 and rows 3 to 7 are filled: 4 * 5 = 20.
  EXPECT_EQ(Count(clRed), 20);
}

TEST_F(DeviceContextTest, SystemColoursResolve) {
  dc().FillRect(Rect(0, 0, 1, 1), {TBrushStyle::bsSolid, clBtnFace});
  EXPECT_EQ(At(0, 0), GetSysColor(COLOR_BTNFACE));
}

TEST_F(DeviceContextTest, RectangleOutlinesWithPenAndFillsWithBrush) {
  dc().SelectPen({TPenStyle::psSolid, 1, clBlue, TPenMode::pmCopy});
  dc().SelectBrush({TBrushStyle::bsSolid, clLime});
  dc().Rectangle(1, 1, 6, 5);
  EXPECT_EQ(At(1, 1), clBlue);
  EXPECT_EQ(At(5, 4), clBlue);
  EXPECT_EQ(At(6, 4), clWhite);
  EXPECT_EQ(At(3, 2), clLime);
  // The rectangle covers columns 1 to 5 and rows 1 to 4, 20 pixels in all. The outline takes 2 * 5
  // + 2 * 2 = 14 of them and leaves 3 * 2 = 6 for the brush.
  EXPECT_EQ(Count(clBlue), 14);
  EXPECT_EQ(Count(clLime), 6);
}

TEST_F(DeviceContextTest, LineLeavesItsEndPointOut) {
  dc().SelectPen({TPenStyle::psSolid, 1, clBlack, TPenMode::pmCopy});
  dc().MoveTo(2, 2);
  dc().LineTo(7, 2);
  // Columns 2 to 6 are drawn. This count has to come before the diagonal below, which adds black
  // pixels of its own.
  EXPECT_EQ(Count(clBlack), 5);
  EXPECT_EQ(At(7, 2), clWhite);
  dc().MoveTo(0, 10);
  dc().LineTo(4, 14);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(At(i, 10 + i), clBlack);
  EXPECT_EQ(At(4, 14), clWhite);
}

TEST_F(DeviceContextTest, ClipRegionAndSavedStates) {
  const int saved = dc().SaveDC();
  dc().IntersectClipRect(0, 0, 5, 5);
  dc().FillRect(Rect(0, 0, 10, 10), {TBrushStyle::bsSolid, clRed});
  EXPECT_EQ(Count(clRed), 25);
  // The pixel exists in the bitmap, but the context answers clNone for a point outside its clip.
  EXPECT_EQ(dc().GetPixel(7, 7), clNone);
  EXPECT_TRUE(dc().RestoreDC(saved));
  dc().FillRect(Rect(0, 0, 10, 10), {TBrushStyle::bsSolid, clRed});
  // The saved state had no clip, so the whole 10 x 10 square is filled; the 25 pixels already red
  // are part of the 100.
  EXPECT_EQ(Count(clRed), 100);
  // No state is saved any more, so level 5 does not exist and the call fails.
  EXPECT_FALSE(dc().RestoreDC(5));
}

TEST_F(DeviceContextTest, ExcludeClipRectMakesAHole) {
  dc().ExcludeClipRect(2, 2, 4, 4);
  dc().FillRect(Rect(0, 0, 6, 6), {TBrushStyle::bsSolid, clRed});
  // The 6 x 6 square less the 2 x 2 hole: 36 - 4 = 32.
  EXPECT_EQ(Count(clRed), 32);
  EXPECT_EQ(At(3, 3), clWhite);
}

TEST_F(DeviceContextTest, WindowAreaShiftsAndLimitsDrawing) {
  // The first argument moves the origin, the second limits drawing in the bitmap's own
  // coordinates. The fill below starts at -5 + 10 = 5, but is cut to columns and rows 10 to 19,
  // which makes 100 pixels.
  dc().SetWindowArea({10, 10}, TRegion(Rect(10, 10, 20, 20)));
  dc().FillRect(Rect(-5, -5, 100, 100), {TBrushStyle::bsSolid, clRed});
  EXPECT_EQ(Count(clRed), 100);
  EXPECT_EQ(At(10, 10), clRed);
  // The caller's clip cannot widen the window's area.
  TRegion everything(Rect(-100, -100, 100, 100));
  dc().SelectClipRgn(&everything);
  dc().FillRect(Rect(-5, -5, 100, 100), {TBrushStyle::bsSolid, clBlue});
  EXPECT_EQ(Count(clBlue), 100);
}

TEST_F(DeviceContextTest, AnisotropicMappingScales) {
  dc().SetMapMode(MM_ANISOTROPIC);
  dc().SetWindowExt(1440, 1440);
  dc().SetViewportExt(10, 10);
  dc().FillRect(Rect(0, 0, 1440, 2880), {TBrushStyle::bsSolid, clRed});
  // 1440 logical units map to 10 pixels, so the rectangle becomes 10 wide and 20 high.
  EXPECT_EQ(Count(clRed), 200);
  EXPECT_EQ(dc().LPtoDP({144, 288}), (TPoint{1, 2}));
  EXPECT_EQ(dc().DPtoLP({1, 2}), (TPoint{144, 288}));
  dc().SetWindowOrg(-1440, 0);
  // Logical 0 is 1440 units right of the new origin, and 1440 * 10 / 1440 = 10 pixels.
  EXPECT_EQ(dc().LPtoDP({0, 0}), (TPoint{10, 0}));
}

TEST_F(DeviceContextTest, StretchAndKeyedCopies) {
  TBitmap src(2, 2);
  src.SetPixel(0, 0, clRed);
  src.SetPixel(1, 0, clFuchsia);
  src.SetPixel(0, 1, clFuchsia);
  src.SetPixel(1, 1, clBlue);
  dc().StretchBlt(0, 0, 4, 4, src.DC(), 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(Count(clRed), 4);
  // Each source pixel becomes a 2 x 2 block, and two of the four source pixels are fuchsia.
  EXPECT_EQ(Count(clFuchsia), 8);
  EXPECT_EQ(At(3, 3), clBlue);
  // Wiped to white first, so that a keyed pixel shows what was there before the copy and not the
  // fuchsia left by the stretch.
  dc().FillRect(Rect(0, 0, 4, 4), {TBrushStyle::bsSolid, clWhite});
  dc().TransparentBlt(0, 0, 2, 2, src.DC(), 0, 0, 2, 2, clFuchsia);
  EXPECT_EQ(At(0, 0), clRed);
  EXPECT_EQ(At(1, 0), clWhite);
  EXPECT_EQ(At(1, 1), clBlue);
}

TEST_F(DeviceContextTest, CheckBoxFrameControl) {
  ASSERT_TRUE(DrawFrameControl(dc(), Rect(0, 0, 13, 13), DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | DFCS_CHECKED));
  EXPECT_EQ(At(0, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(At(1, 1), clWhite);
  // The check mark is tested by its amount of black, not its exact shape.
  EXPECT_GT(Count(clBlack), 15);
  EXPECT_FALSE(DrawFrameControl(dc(), Rect(0, 0, 13, 13), 99, 0));
}

TEST_F(DeviceContextTest, AFlatEdgeIsOneShadowRingOnTheNamedSidesOnly) {
  const TColor shadow = GetSysColor(COLOR_BTNSHADOW);
  // The returned inner rectangle shrinks by one pixel on all four sides, although just the left
  // and bottom ones are drawn.
  EXPECT_EQ(DrawEdge(dc(), Rect(0, 0, 8, 8), EDGE_SUNKEN, BF_LEFT | BF_BOTTOM | BF_FLAT), Rect(1, 1, 7, 7));
  EXPECT_EQ(At(0, 3), shadow);
  EXPECT_EQ(At(3, 7), shadow);
  EXPECT_EQ(At(7, 3), clWhite);
  EXPECT_EQ(At(3, 0), clWhite);
  EXPECT_EQ(At(1, 3), clWhite);
  // The left side has 8 pixels and the bottom 8, with the corner shared: 8 + 8 - 1 = 15.
  EXPECT_EQ(Count(shadow), 15);
}

TEST(MulDivTest, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(MulDiv(1, 3, 2), 2);
  EXPECT_EQ(MulDiv(-1, 3, 2), -2);
  // -170 / 19 is about -8.95, which rounds to -9.
  EXPECT_EQ(MulDiv(5, -34, 19), -9);
  EXPECT_EQ(MulDiv(19, -34, 19), -34);
  // A zero divisor yields -1 instead of a division fault.
  EXPECT_EQ(MulDiv(7, 7, 0), -1);
}

TEST(FontTest, NamesMapToInstalledFamilies) {
  EXPECT_EQ(MapFontFamily("Arial"), "Liberation Sans");
  EXPECT_EQ(MapFontFamily("times new roman"), "Liberation Serif");
  EXPECT_EQ(MapFontFamily("Courier New"), "Liberation Mono");
  EXPECT_EQ(MapFontFamily("MS Sans Serif"), "DejaVu Sans");
  const FontFace* arial = FindFontFace({"Arial", -12});
  ASSERT_NE(arial, nullptr);
  EXPECT_NE(arial->File.find("LiberationSans"), std::string::npos);
  // A name without a family of its own still gets a face, here the DejaVu Sans one.
  const FontFace* other = FindFontFace({"Tahoma", -12});
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->File.find("DejaVuSans"), std::string::npos);
}

TEST(FontTest, AnInstalledFamilyIsDrawnWithItsOwnFaces) {
  const std::vector<std::string>& families = InstalledFontFamilies();
  ASSERT_FALSE(families.empty());
  // Holds for whatever fonts the machine has; the named family further down is tested where it is
  // installed and skipped elsewhere.
  for (const std::string& family : families) EXPECT_EQ(MapFontFamily(family), family);
  if (std::find(families.begin(), families.end(), "DejaVu Serif") == families.end())
    GTEST_SKIP() << "DejaVu Serif is not installed here";
  EXPECT_EQ(MapFontFamily("dejavu serif"), "DejaVu Serif");
  const FontFace* serif = FindFontFace({"DejaVu Serif", -12});
  ASSERT_NE(serif, nullptr);
  EXPECT_NE(serif->File.find("DejaVuSerif"), std::string::npos) << serif->File;
}

TEST_F(DeviceContextTest, TextMeasuresWithKerningAndScalesWithHeight) {
  dc().SelectFont({"Arial", -100});
  const int a = dc().GetTextExtent("A").cx, v = dc().GetTextExtent("V").cx;
  // Kerning pulls the V under the A, so the pair is narrower than the two letters measured apart.
  EXPECT_LT(dc().GetTextExtent("AV").cx, a + v);
  const TTextMetric tm = dc().GetTextMetrics();
  EXPECT_EQ(tm.Height, tm.Ascent + tm.Descent);
  // A height of -100 asks for characters of 100 pixels; the cell adds room above them and so comes
  // out taller.
  EXPECT_GT(tm.Height, 100);
  // The comma operator selects the font before the text is measured. The -20 font chosen on the
  // next line stays selected, which is why the last character end further down must equal big.
  const int small = (dc().SelectFont({"Arial", -10}), dc().GetTextExtent("Hello").cx);
  const int big = (dc().SelectFont({"Arial", -20}), dc().GetTextExtent("Hello").cx);
  EXPECT_NEAR(big, 2 * small, 1);
  const std::vector<int> ends = dc().GetCharEnds("Hello");
  ASSERT_EQ(ends.size(), 5u);
  EXPECT_EQ(ends.back(), big);
  EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
}

TEST_F(DeviceContextTest, WideTextMeasuresBeyondTheAnsiCodePage) {
  dc().SelectFont({"Arial", -100});
  EXPECT_EQ(dc().GetTextExtentW(u"AVA").cx, dc().GetTextExtent("AVA").cx);
  EXPECT_EQ(dc().GetCharEndsW(u"Hello"), dc().GetCharEnds("Hello"));
  EXPECT_GT(dc().GetTextExtentW(u"\u03A9").cx, 0);  // not in the ANSI code page
  // Both halves of a surrogate pair end where the character ends.
  const std::vector<int> ends = dc().GetCharEndsW(u"a\U0001D11Eb");
  ASSERT_EQ(ends.size(), 4u);
  EXPECT_EQ(ends[1], ends[2]);
  EXPECT_LT(ends[2], ends[3]);
  EXPECT_TRUE(dc().GetCharEndsW(u"").empty());
}

TEST_F(DeviceContextTest, TextDrawsInsideItsCellWithTheBackgroundMode) {
  dc().SelectFont({"Arial", -16});
  dc().SetTextColor(clBlack);
  dc().SetBkColor(clYellow);
  dc().SetBkMode(OPAQUE);
  dc().TextOut(2, 2, "Hi");
  const TSize s = dc().GetTextExtent("Hi");
  EXPECT_EQ(At(2, 2), clYellow);
  int ink = 0;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      const TColor c = At(x, y);
      // Smoothed glyph edges blend with the background, so ink is anything neither white nor
      // yellow. The box allows one extra column on the right.
      if (c != clWhite && c != clYellow) {
        ++ink;
        EXPECT_TRUE(Rect(2, 2, 2 + s.cx + 1, 2 + s.cy).Contains(x, y)) << x << "," << y;
      }
    }
  EXPECT_GT(ink, 10);
  // The yellow cell of the first drawing must go, or the count below would find it again.
  dc().FillRect(Rect(0, 0, 40, 30), {TBrushStyle::bsSolid, clWhite});
  dc().SetBkMode(TRANSPARENT);
  dc().TextOut(2, 2, "Hi");
  EXPECT_EQ(Count(clYellow), 0);
}

TEST_F(DeviceContextTest, WideTextStandsWhereItsAdvancesPutIt) {
  // The fixture's bitmap is 40 pixels wide, too narrow for text placed as far right as 72.
  TBitmap wide(120, 30);
  DeviceContext& d = wide.DC();
  d.FillRect(Rect(0, 0, 120, 30), {TBrushStyle::bsSolid, clWhite});
  d.SelectFont({"Arial", -16});
  d.SetTextColor(clBlack);
  d.SetBkMode(TRANSPARENT);
  const auto inkIn = [&](int x0, int x1) {
    for (int y = 0; y < 30; ++y)
      for (int x = x0; x < x1; ++x)
        if (wide.Pixel(x, y) != clWhite) return true;
    return false;
  };
  // Each advance places the next character: 2, then 2 + 40 = 42, then 42 + 30 = 72. The final 5
  // moves nothing that is drawn.
  d.ExtTextOutW(2, 2, 0, nullptr, u"l\u03A9l", {40, 30, 5});
  EXPECT_TRUE(inkIn(2, 6));     // "l"
  EXPECT_FALSE(inkIn(8, 41));
  EXPECT_TRUE(inkIn(42, 56));   // the omega at 42
  EXPECT_FALSE(inkIn(58, 71));
  EXPECT_TRUE(inkIn(72, 76));   // "l" at 72
  EXPECT_FALSE(inkIn(78, 120));

  // Without advances the text takes its own widths, as the 8-bit call does.
  const auto drawn = [&](const std::function<void()>& draw) {
    d.FillRect(Rect(0, 0, 120, 30), {TBrushStyle::bsSolid, clWhite});
    draw();
    std::vector<TColor> pixels;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 120; ++x) pixels.push_back(wide.Pixel(x, y));
    return pixels;
  };
  EXPECT_EQ(drawn([&] { d.ExtTextOutW(2, 2, 0, nullptr, u"Hello", {}); }),
            drawn([&] { d.ExtTextOut(2, 2, 0, nullptr, "Hello"); }));

  // An opaque rectangle is filled in the background colour and clips the text.
  d.FillRect(Rect(0, 0, 120, 30), {TBrushStyle::bsSolid, clWhite});
  d.SetBkColor(clYellow);
  const TRect box = Rect(0, 0, 50, 30);
  // The letters fall at 2, 42 and 82. The third is outside the 50 pixel box, and inkIn takes
  // yellow for ink too, so the last check covers both the fill and the text.
  d.ExtTextOutW(2, 2, ETO_OPAQUE | ETO_CLIPPED, &box, u"lll", {40, 40, 40});
  EXPECT_EQ(wide.Pixel(49, 29), clYellow);
  EXPECT_FALSE(inkIn(50, 120));
}

TEST_F(DeviceContextTest, TextInAPathIsStrokedAsOutlines) {
  TBitmap wide(60, 50);
  DeviceContext& d = wide.DC();
  d.FillRect(Rect(0, 0, 60, 50), {TBrushStyle::bsSolid, clWhite});
  d.SelectFont({"Arial", -40});
  d.SetTextColor(clBlack);
  // Yellow and opaque on purpose: were the text's cell painted while a path is open, the count of
  // non-white pixels would show it.
  d.SetBkColor(clYellow);
  d.SetBkMode(OPAQUE);
  const auto count = [&](auto test) {
    int n = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 60; ++x) n += test(wide.Pixel(x, y)) ? 1 : 0;
    return n;
  };
  const auto notWhite = [](TColor c) { return c != clWhite; };
  EXPECT_FALSE(d.StrokePath());  // nothing collected
  d.BeginPath();
  EXPECT_TRUE(d.InPath());
  d.ExtTextOutW(5, 2, 0, nullptr, u"O", {});
  EXPECT_FALSE(d.StrokePath());  // still open: refused and dropped
  // The refused stroke dropped the path, so the letter has to be collected again.
  d.BeginPath();
  d.ExtTextOutW(5, 2, 0, nullptr, u"O", {});
  d.EndPath();
  EXPECT_EQ(count(notWhite), 0);  // neither text nor its cell was drawn
  d.SelectPen({TPenStyle::psSolid, 1, clRed});
  EXPECT_TRUE(d.StrokePath());
  EXPECT_GT(count(notWhite), 40);
  // Red over white keeps the red channel full: only the pen's colour was laid down, and the
  // inside of the letter stays empty.
  EXPECT_EQ(count([](TColor c) { return GetRValue(c) != 255; }), 0);
  // Probes the middle of the O. The extra 4 pixels move down from half the ascent, because the
  // ascent includes space above the capital.
  EXPECT_EQ(wide.Pixel(5 + d.GetTextExtentW(u"O").cx / 2, 2 + d.GetTextMetrics().Ascent / 2 + 4), clWhite);
  EXPECT_FALSE(d.StrokePath());  // forgotten after stroking
}

}  // namespace
}  // namespace pw
