// Shapes and turned pictures, checked pixel by pixel against Cairo drawing the same.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/picture.h"
#include "richtext/document/image_object.h"
#include "richtext/document/shape_object.h"

namespace qz::doc::testing {
namespace {

void Clear(pw::TBitmap& bitmap) {
  bitmap.Canvas().Brush().SetColor(pw::clWhite);
  bitmap.Canvas().FillRect({0, 0, bitmap.Width(), bitmap.Height()});
}

TEST(ShapeObject, CircleOfTheSmallerSideCentredHorizontally) {
  pw::TBitmap bitmap(100, 60);
  Clear(bitmap);
  TQZOShape shape(nullptr);
  shape.Shape = TShapeType::stCircle;
  shape.Pen.SetWidth(1);
  shape.Pen.SetColor(pw::clBlack);
  shape.Brush.SetStyle(pw::TBrushStyle::bsClear);
  shape.Paint(&bitmap.Canvas(), {0, 0, 100, 60});
  int minX = 100, maxX = -1, minY = 60, maxY = -1;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      if (bitmap.Pixel(x, y) != pw::clWhite) {
        minX = std::min(minX, x); maxX = std::max(maxX, x);
        minY = std::min(minY, y); maxY = std::max(maxY, y);
      }
  // A circle of diameter 60 in the middle of the box.
  EXPECT_EQ(minY, 0);
  EXPECT_EQ(maxY, 59);
  EXPECT_EQ(minX, 20);
  EXPECT_EQ(maxX, 79);
  // Every drawn pixel lies on the circle Cairo describes (within the pen).
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      if (bitmap.Pixel(x, y) != pw::clWhite) {
        const double d = std::hypot(x + 0.5 - 50.0, y + 0.5 - 30.0);
        EXPECT_NEAR(d, 29.5, 1.5) << x << "," << y;
      }
  EXPECT_EQ(bitmap.Pixel(50, 30), pw::clWhite);
}

TEST(ShapeObject, KindsStayInsideTheBox) {
  for (TShapeType kind : {TShapeType::stRectangle, TShapeType::stSquare, TShapeType::stRoundRect,
                          TShapeType::stRoundSquare, TShapeType::stEllipse, TShapeType::stParenteseLeft,
                          TShapeType::stParenteseRight}) {
    pw::TBitmap bitmap(60, 40);
    Clear(bitmap);
    TQZOShape shape(nullptr);
    shape.Shape = kind;
    shape.Pen.SetWidth(3);
    shape.Transparent = true;
    shape.Paint(&bitmap.Canvas(), {10, 10, 50, 30});
    int drawn = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x)
        if (bitmap.Pixel(x, y) != pw::clWhite) {
          ++drawn;
          EXPECT_TRUE(x >= 10 && x < 50 && y >= 10 && y < 30) << static_cast<int>(kind) << ": " << x << "," << y;
        }
    EXPECT_GT(drawn, 0);
  }
}

TEST(ShapeObject, PictureTurnedBy90DegreesAboutTheBoxCentre) {
  // A picture 40 x 20, red left half and blue right half, in a box 200 x 100: fitted into
  // 100 x 50 and turned clockwise about (100, 50).
  TQZOImage image(nullptr);
  pw::TBitmap& source = image.GetPicture().NewBitmap(40, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) source.SetPixel(x, y, x < 20 ? 0x0000FF : 0xFF0000);
  image.SetRotation(90);
  pw::TBitmap target(200, 100);
  Clear(target);
  image.Paint(&target.Canvas(), {0, 0, 200, 100});

  const TQZRotation r = QZRotationFor({0, 0, 200, 100}, 90, 40, 20);
  EXPECT_EQ(r.DrawRect.Width(), 100);
  EXPECT_EQ(r.DrawRect.Height(), 50);

  // Cairo draws the same: the fitted picture centred on the box centre, rotated by pi/2.
  pw::TBitmap fitted(100, 50);
  fitted.Canvas().StretchDraw({0, 0, 100, 50}, source);
  cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
  cairo_t* cr = cairo_create(expected);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_translate(cr, 100, 50);
  cairo_rotate(cr, M_PI / 2);
  cairo_translate(cr, -50, -25);
  cairo_set_source_surface(cr, fitted.Surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, 100, 50);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(expected);
  const unsigned char* data = cairo_image_surface_get_data(expected);
  const int stride = cairo_image_surface_get_stride(expected);
  int differ = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
      const std::uint32_t rgb = ((px & 0xFF) << 16) | (px & 0xFF00) | ((px >> 16) & 0xFF);
      if (rgb != target.Pixel(x, y)) ++differ;
    }
  cairo_surface_destroy(expected);
  EXPECT_EQ(differ, 0);
  // The left (red) half is on top, the box outside 75..125 stays white.
  EXPECT_EQ(target.Pixel(100, 25), 0x0000FFu);
  EXPECT_EQ(target.Pixel(100, 75), 0xFF0000u);
  EXPECT_EQ(target.Pixel(70, 50), pw::clWhite);
  EXPECT_EQ(target.Pixel(130, 50), pw::clWhite);
}

}  // namespace
}  // namespace qz::doc::testing
