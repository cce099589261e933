// Gradient bands, keyed bitmap drawing and style setters.
#include "controls/gradient_draw.h"

#include <gtest/gtest.h>

#include "platform/core/mul_div.h"
#include "platform/gfx/bitmap.h"
#include "tests/platform/ui/ui_fixture.h"

namespace qex {
namespace {

using pw::TBitmap;

// Paints on a bitmap that Reset sizes and fills with fuchsia, a colour the gradients here do not
// produce, so a pixel still fuchsia was not drawn on.
class GradientTest : public ::testing::Test {
 protected:
  void Reset(int w, int h) {
    bmp.SetSize(w, h);
    bmp.Canvas().Brush().SetColor(pw::clFuchsia);
    bmp.Canvas().FillRect(pw::Rect(0, 0, w, h));
  }
  TColor At(int x, int y) { return bmp.Pixel(x, y); }
  TBitmap bmp;
};

TEST_F(GradientTest, HundredPixelsInTwentyColoursGiveTwentyBandsOfFive) {
  Reset(10, 100);
  PaintGradientBands(bmp.Canvas(), pw::Rect(0, 0, 10, 100), 0xFFFFFF, 0xDDDDDD, TSMGradientDirection::fdTopToBottom, 20);
  for (int band = 0; band < 20; ++band) {
    // The colour steps over 19 intervals, not 20, so the first and last bands have exactly the two
    // end colours: band 0 is 255, band 18 is 255 - 32 = 223 and band 19 is 255 - 34 = 221.
    const int c = 0xFF + pw::MulDiv(band, 0xDD - 0xFF, 19);
    for (int y = band * 5; y < band * 5 + 5; ++y)
      for (int x = 0; x < 10; ++x) ASSERT_EQ(At(x, y), pw::RGB(c, c, c)) << band << " " << x << "," << y;
  }
  EXPECT_EQ(At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(At(0, 99), 0xDDDDDDu);
}

TEST_F(GradientTest, RestPixelsTakeTheLastBandsColourInsideTheRectangleOnly) {
  Reset(12, 110);
  // 105 rows in 20 colours make bands of 5 rows, 100 in total; rows 102 to 106 are left over and
  // continue band 19.
  PaintGradientBands(bmp.Canvas(), pw::Rect(1, 2, 11, 107), 0xFFFFFF, 0xDDDDDD, TSMGradientDirection::fdTopToBottom, 20);
  for (int y = 102; y < 107; ++y) EXPECT_EQ(At(5, y), 0xDDDDDDu) << y;
  EXPECT_EQ(At(5, 97), 0xDDDDDDu);  // band 19 starts at 2 + 95
  EXPECT_EQ(At(5, 96), pw::RGB(0xDF, 0xDF, 0xDF));
  for (int x = 0; x < 12; ++x) {
    EXPECT_EQ(At(x, 1), pw::clFuchsia);
    EXPECT_EQ(At(x, 107), pw::clFuchsia);
  }
  for (int y = 0; y < 110; ++y) {
    EXPECT_EQ(At(0, y), pw::clFuchsia);
    EXPECT_EQ(At(11, y), pw::clFuchsia);
  }
}

// The pixel at 0 and the one at 19, where the fourth band ends, with their colours. First and last
// go by coordinate: for bottom-to-top and right-to-left the first pixel has the end colour.
struct DirectionCase {
  TSMGradientDirection direction;
  int firstX, firstY, lastX, lastY;
  TColor first, last, rest;
};

TEST_F(GradientTest, DirectionsStartAtTheirEdge) {
  // 23 pixels in 4 colours: bands of 5, 3 rest pixels at the far edge.
  const DirectionCase cases[] = {
      {TSMGradientDirection::fdTopToBottom, 0, 0, 0, 19, pw::clRed, pw::clBlue, pw::clBlue},
      {TSMGradientDirection::fdBottomToTop, 0, 0, 0, 19, pw::clBlue, pw::clRed, pw::clRed},
      {TSMGradientDirection::fdLeftToRight, 0, 0, 19, 0, pw::clRed, pw::clBlue, pw::clBlue},
      {TSMGradientDirection::fdRightToLeft, 0, 0, 19, 0, pw::clBlue, pw::clRed, pw::clRed},
  };
  for (const DirectionCase& c : cases) {
    Reset(23, 23);
    PaintGradientBands(bmp.Canvas(), pw::Rect(0, 0, 23, 23), pw::clRed, pw::clBlue, c.direction, 4);
    EXPECT_EQ(At(c.firstX, c.firstY), c.first) << static_cast<int>(c.direction);
    EXPECT_EQ(At(c.lastX, c.lastY), c.last) << static_cast<int>(c.direction);
    EXPECT_EQ(At(22, 22), c.rest) << static_cast<int>(c.direction);
  }
}

TEST_F(GradientTest, OneColourFillsWithTheStartColourAndNoneDrawsNothing) {
  Reset(10, 10);
  // With one colour there is no step between bands. The start colour fills the whole rectangle,
  // although a bottom-to-top run would otherwise show the end colour at row 0.
  PaintGradientBands(bmp.Canvas(), pw::Rect(0, 0, 10, 10), pw::clRed, pw::clBlue, TSMGradientDirection::fdBottomToTop, 1);
  EXPECT_EQ(At(0, 0), pw::clRed);
  EXPECT_EQ(At(9, 9), pw::clRed);
  Reset(10, 10);
  PaintGradientBands(bmp.Canvas(), pw::Rect(0, 0, 10, 10), pw::clRed, pw::clBlue, TSMGradientDirection::fdNone, 20);
  EXPECT_EQ(At(5, 5), pw::clFuchsia);
  // Left equals right, so the rectangle is empty; the bitmap still has the fill of the last Reset.
  PaintGradientBands(bmp.Canvas(), pw::Rect(5, 5, 5, 9), pw::clRed, pw::clBlue, TSMGradientDirection::fdTopToBottom, 20);
  EXPECT_EQ(At(5, 5), pw::clFuchsia);
}

TEST_F(GradientTest, MoreColoursThanPixelsGiveOnePixelBands) {
  Reset(1, 4);
  // 255 colours on 4 pixels come down to 4 bands, and red climbs by 255 / 3 = 85: 0, 0x55, 0xAA,
  // 0xFF.
  PaintGradientBands(bmp.Canvas(), pw::Rect(0, 0, 1, 4), 0x000000, 0x0000FF, TSMGradientDirection::fdTopToBottom, 255);
  EXPECT_EQ(At(0, 0), 0x000000u);
  EXPECT_EQ(At(0, 1), 0x000055u);
  EXPECT_EQ(At(0, 2), 0x0000AAu);
  EXPECT_EQ(At(0, 3), 0x0000FFu);
}

TEST(KeyedBitmapTest, DefaultKeyIsTheBottomLeftPixelAndNoneIsOpaque) {
  TBitmap glyph(3, 2), target(3, 2);
  glyph.Canvas().Brush().SetColor(pw::clFuchsia);
  glyph.Canvas().FillRect(pw::Rect(0, 0, 3, 2));
  glyph.SetPixel(1, 0, pw::clBlue);
  glyph.SetPixel(2, 1, pw::clFuchsia);
  auto clear = [&] {
    target.Canvas().Brush().SetColor(pw::clWhite);
    target.Canvas().FillRect(pw::Rect(0, 0, 3, 2));
  };
  clear();
  // clDefault takes the key from the pixel at (0, 1), which is fuchsia, so of the glyph just the
  // blue pixel lands on the white target.
  DrawBitmapKeyed(target.Canvas(), 0, 0, glyph, pw::clDefault);
  EXPECT_EQ(target.Pixel(1, 0), pw::clBlue);
  int magenta = 0;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) magenta += target.Pixel(x, y) == pw::clFuchsia;
  EXPECT_EQ(magenta, 0);
  clear();
  DrawBitmapKeyed(target.Canvas(), 0, 0, glyph, pw::clNone);
  EXPECT_EQ(target.Pixel(0, 0), pw::clFuchsia);
  // A stretched part: the blue pixel doubled onto two columns.
  clear();
  // The target rectangle is 2 x 1 at (0, 0) and the source 1 x 1 at (1, 0); column 2 lies outside
  // and stays white.
  DrawBitmapRectKeyed(target.Canvas(), glyph, pw::clFuchsia, 0, 0, 2, 1, 1, 0, 1, 1);
  EXPECT_EQ(target.Pixel(0, 0), pw::clBlue);
  EXPECT_EQ(target.Pixel(1, 0), pw::clBlue);
  EXPECT_EQ(target.Pixel(2, 0), pw::clWhite);
}

TEST(KeyedBitmapTest, TheBitmapsChangeHandlerComesBack) {
  TBitmap glyph(1, 1), target(1, 1);
  int changes = 0;
  glyph.Canvas().OnChange = [&] { ++changes; };
  DrawBitmapKeyed(target.Canvas(), 0, 0, glyph, pw::clNone);
  ASSERT_TRUE(static_cast<bool>(glyph.Canvas().OnChange));
  glyph.Canvas().OnChange();
  // The count of 1 comes from the direct call above, so the drawing itself did not call the
  // handler.
  EXPECT_EQ(changes, 1);
}

TEST(PaletteColorTest, AddsThePaletteFlagToTheResolvedColour) {
  EXPECT_EQ(ToPaletteColor(0x123456), 0x02123456u);
  EXPECT_EQ(ToPaletteColor(pw::clWindow), 0x02000000u | pw::GetSysColor(pw::COLOR_WINDOW));
}

using StyleTest = pw::UiTest;

TEST_F(StyleTest, SettersRepaintTheOwnerOnlyOnAChange) {
  auto* owner = new pw::TCustomControl(form.get());
  owner->SetBounds(0, 0, 10, 10);
  owner->SetParent(form.get());
  ShowForm();
  TqexButtonStyle style(nullptr);
  TqexGradientDraw draw(owner);
  EXPECT_EQ(draw.Direction(), TSMGradientDirection::fdTopToBottom);
  EXPECT_EQ(draw.ColorFrom(), 0xFFFFFFu);
  EXPECT_EQ(draw.ColorTo(), 14540253u);
  // 14540253 is 0xDDDDDD, so this and the next setter store what is already there. A repaint still
  // pending from ShowForm would also fail the check after them.
  draw.SetColorTo(0xDDDDDD);
  draw.SetDirection(TSMGradientDirection::fdTopToBottom);
  EXPECT_FALSE(form->NeedsPaint());
  draw.SetColorFrom(0x123456);
  EXPECT_TRUE(form->NeedsPaint());
  EXPECT_EQ(style.SolidColor(), 8421504u);
  EXPECT_EQ(style.ImageIndex(), -1);
  EXPECT_EQ(style.BorderStyle(), pw::TBorderStyle::bsSingle);
}

}  // namespace
}  // namespace qex
