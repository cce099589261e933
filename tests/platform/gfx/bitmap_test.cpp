// Bitmaps: PNG files, monochrome reduction, resizing, named resources, canvas drawing and
// font sizes.
#include "platform/gfx/bitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/core/exception.h"

namespace pw {
namespace {

TEST(BitmapTest, PngRoundTrip) {
  TBitmap a(3, 2);
  a.SetPixel(0, 0, clRed);
  a.SetPixel(2, 1, RGB(1, 2, 3));
  const std::string path = (std::filesystem::temp_directory_path() / "pagewell_bitmap_test.png").string();
  ASSERT_TRUE(a.SaveToPNG(path));
  TBitmap b;
  ASSERT_TRUE(b.LoadFromPNG(path));
  std::remove(path.c_str());
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.Pixel(0, 0), clRed);
  EXPECT_EQ(b.Pixel(2, 1), RGB(1, 2, 3));
  // A failed load returns false and leaves the bitmap as it was: the 3 x 2 picture read before is
  // still there, so the width stays 3.
  EXPECT_FALSE(b.LoadFromPNG("/nonexistent/none.png"));
  EXPECT_EQ(b.Width(), 3);
}

TEST(BitmapTest, MonochromeKeepsWhiteAndBlackensTheRest) {
  TBitmap b(3, 1);
  b.Canvas().Brush().SetColor(clWhite);
  b.Canvas().FillRect(Rect(0, 0, 3, 1));
  b.SetMonochrome(true);
  // The pen is light grey, not dark, so the black result shows that monochrome turns anything but
  // white black instead of rounding to the nearer of the two. The line from 1 to 2 leaves its end
  // point out and marks pixel 1 alone.
  b.Canvas().Pen().SetColor(RGB(200, 200, 200));
  b.Canvas().MoveTo(1, 0);
  b.Canvas().LineTo(2, 0);
  EXPECT_EQ(b.Pixel(0, 0), clWhite);
  EXPECT_EQ(b.Pixel(1, 0), clBlack);
}

TEST(BitmapTest, ResizingKeepsPixelsThatFit) {
  TBitmap b(2, 2);
  b.SetPixel(1, 1, clBlue);
  b.SetSize(4, 4);
  EXPECT_EQ(b.Pixel(1, 1), clBlue);
  // Pixels gained by growing start black, while (4, 4) lies just past the last valid index of 3
  // and reads as clNone.
  EXPECT_EQ(b.Pixel(3, 3), clBlack);
  EXPECT_EQ(b.Pixel(4, 4), clNone);
}

TEST(BitmapTest, TransparentColourDefaultsToBottomLeft) {
  TBitmap b(2, 2);
  // Rows count from the top, so in a bitmap two pixels high the bottom left is (0, 1).
  b.SetPixel(0, 1, clFuchsia);
  EXPECT_EQ(b.TransparentColor(), clFuchsia);
  b.SetTransparentColor(clRed);
  EXPECT_EQ(b.TransparentColor(), clRed);
}

TEST(BitmapTest, TransparentBitmapDrawsWithoutItsKey) {
  TBitmap glyph(2, 1), target(2, 1);
  glyph.SetPixel(0, 0, clRed);
  glyph.SetPixel(1, 0, clFuchsia);
  glyph.SetTransparent(true);
  glyph.SetTransparentColor(clFuchsia);
  target.Canvas().Brush().SetColor(clWhite);
  target.Canvas().FillRect(Rect(0, 0, 2, 1));
  target.Canvas().Draw(0, 0, glyph);
  EXPECT_EQ(target.Pixel(0, 0), clRed);
  EXPECT_EQ(target.Pixel(1, 0), clWhite);
}

TEST(BitmapTest, ResourcesByName) {
  RegisterBitmapResource("TESTDOT", [](TBitmap& b) {
    static const char* rows[] = {"x.", ".x"};
    BitmapFromRows(b, rows, 2, [](char c) { return c == 'x' ? clBlack : clWhite; });
  });
  TBitmap b;
  // Registered in capitals and asked for in small letters: the lookup ignores case.
  b.LoadFromResourceName("testdot");
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Pixel(1, 1), clBlack);
  EXPECT_EQ(b.Pixel(1, 0), clWhite);
  EXPECT_THROW(b.LoadFromResourceName("NO_SUCH"), Exception);
}

TEST(FontObjectTest, SizeAndHeightConvertAt96Dpi) {
  TFont f;
  f.SetSize(8);
  // 8 points are 8 * 96 / 72 = 10.67 pixels, rounded to 11; the minus sign marks a character
  // height. Back again, 16 * 72 / 96 gives 12 points.
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Size(), 8);
  f.SetHeight(-16);
  EXPECT_EQ(f.Size(), 12);
  int changes = 0;
  f.OnChange = [&] { ++changes; };
  // The height is already -16, so this call reports no change; the one change counted comes from
  // the style.
  f.SetHeight(-16);
  f.SetStyle({TFontStyle::fsBold});
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(f.Data().Bold);
}

}  // namespace
}  // namespace pw
