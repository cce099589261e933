// Drawing routines checked at pixels: border bands and lines per type and side with their
// corner joins, box frames, outline rectangles, pattern lines, gradients, background
// pictures and shaded backgrounds; and a gallery saved as PNG for a look by eye.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/metafile.h"
#include "platform/gfx/picture.h"
#include "richtext/paint/drawing_routines.h"

namespace qz {
namespace {

using pw::clBlack;
using pw::clWhite;
using pw::TColor;

const TColor kShadow = pw::GetSysColor(pw::COLOR_BTNSHADOW);

TColor Grey(int level) { return pw::RGB(level, level, level); }

class DrawingTest : public ::testing::Test {
 protected:
  DrawingTest() : bmp(120, 100) { Clear(); }
  void Clear() { bmp.DC().FillRect(pw::Rect(0, 0, bmp.Width(), bmp.Height()), {pw::TBrushStyle::bsSolid, clWhite}); }
  pw::TCanvas& canvas() { return bmp.Canvas(); }
  TColor At(int x, int y) { return bmp.Pixel(x, y); }
  // The run of colours along a row from x0 (inclusive) to x1 (exclusive).
  std::vector<TColor> Row(int y, int x0, int x1) {
    std::vector<TColor> out;
    for (int x = x0; x < x1; ++x) out.push_back(At(x, y));
    return out;
  }
  int Count(TColor c) {
    int n = 0;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) n += At(x, y) == c;
    return n;
  }
  // One side of the box (10, 10)-(60, 50).
  void Border(int type, int thickness, int res, int side, bool l = false, bool t = false, bool r = false,
              bool b = false, bool keepL = false, bool keepR = false, bool thin = false) {
    DrawBorderLine(canvas(), thin, type, thickness, res, res, clBlack, 10, 10, 50, 40, side, l, t, r, b, keepL,
                   keepR);
  }
  pw::TBitmap bmp;
};

TEST_F(DrawingTest, DoubleLineOnTheTopSideJoinsTheLeftSide) {
  // 120 twips at 108 units per inch: a band 9 units thick, bands of 3 with a gap of 3.
  Border(2, 0, 108, kSideTop, /*l=*/true);
  EXPECT_EQ(At(10, 10), clBlack);
  EXPECT_EQ(At(59, 12), clBlack);
  EXPECT_EQ(At(60, 12), clWhite);
  for (int y = 13; y < 16; ++y) EXPECT_EQ(At(30, y), clWhite) << y;
  EXPECT_EQ(At(15, 16), clWhite);  // the inner band starts first band + gap = 6 further in
  EXPECT_EQ(At(16, 16), clBlack);
  EXPECT_EQ(At(59, 18), clBlack);  // no right side: full length at that end
  EXPECT_EQ(At(30, 19), clWhite);
  EXPECT_EQ(Count(clBlack), 50 * 3 + 44 * 3);

  Clear();
  Border(2, 0, 108, kSideTop, true, false, /*r=*/true);
  EXPECT_EQ(At(53, 16), clBlack);
  EXPECT_EQ(At(54, 16), clWhite);
}

TEST_F(DrawingTest, UnevenDoubleLineOnTheRightSide) {
  // Type 14 at 15 units: R = 5 along the left edge (the inside of a right side), F = 3 along
  // the right edge; the inner band is shortened by 5 + 9 at the top and one more at the bottom.
  Border(14, 0, 270, kSideRight, false, /*t=*/true, false, /*b=*/true);
  EXPECT_EQ(At(45, 23), clWhite);
  EXPECT_EQ(At(45, 24), clBlack);
  EXPECT_EQ(At(49, 34), clBlack);
  EXPECT_EQ(At(49, 35), clWhite);
  EXPECT_EQ(At(44, 30), clWhite);
  EXPECT_EQ(At(50, 30), clWhite);
  EXPECT_EQ(At(56, 30), clWhite);
  EXPECT_EQ(At(57, 10), clBlack);
  EXPECT_EQ(At(59, 49), clBlack);
  EXPECT_EQ(At(60, 49), clWhite);
  EXPECT_EQ(At(59, 50), clWhite);
}

TEST_F(DrawingTest, BandsPerTypeOnTheLeftSide) {
  // 300 twips at 72 units per inch: T = 15, R = 5, F = 3, U = 7.
  struct Case {
    int type, first, second;  // band widths; everything between is gap
  };
  for (const Case& c : std::vector<Case>{{2, 5, 5}, {4, 3, 3}, {13, 3, 3}, {14, 5, 3}, {15, 3, 5}, {17, 3, 5},
                                         {20, 5, 3}, {22, 3, 3}, {6, 15, 0}, {28, 15, 0}, {0, 15, 0}}) {
    Clear();
    Border(c.type, 300, 72, kSideLeft);
    std::vector<TColor> want(17, clWhite);
    for (int i = 0; i < c.first; ++i) want[static_cast<std::size_t>(i + 1)] = clBlack;
    for (int i = 0; i < c.second; ++i) want[static_cast<std::size_t>(15 - i)] = clBlack;
    EXPECT_EQ(Row(30, 9, 26), want) << "type " << c.type;
    EXPECT_EQ(At(10, 10), clBlack) << c.type;
    EXPECT_EQ(At(10, 49), clBlack) << c.type;
    EXPECT_EQ(At(10, 50), clWhite) << c.type;
  }
}

TEST_F(DrawingTest, BottomBandReachesOneUnitBelowTheBox) {
  Border(6, 300, 72, kSideBottom);
  EXPECT_EQ(At(30, 35), clWhite);
  EXPECT_EQ(At(30, 36), clBlack);
  EXPECT_EQ(At(30, 50), clBlack);
  EXPECT_EQ(At(30, 51), clWhite);
  EXPECT_EQ(Count(clBlack), 50 * 15);
}

TEST_F(DrawingTest, DoubleBottomLineKeepsItsInnerBandWhereAsked) {
  // Type 4 at T = 15: bands of 3 with a gap of 9; the bottom side's inner band is the first.
  Border(4, 300, 72, kSideBottom, /*l=*/true, false, /*r=*/true, false, /*keepL=*/true);
  EXPECT_EQ(At(10, 36), clBlack);  // kept at the left end
  EXPECT_EQ(At(48, 36), clWhite);  // shortened by 12 at the right end
  EXPECT_EQ(At(47, 36), clBlack);
  EXPECT_EQ(At(59, 50), clBlack);  // the outer band runs the full length
}

TEST_F(DrawingTest, ShadowedBorder) {
  // T = 15, V = 7.
  Border(kBorderShadowed, 300, 72, kSideTop);
  EXPECT_EQ(At(10, 16), clBlack);
  EXPECT_EQ(At(10, 17), clWhite);
  Clear();
  Border(kBorderShadowed, 300, 72, kSideLeft);
  EXPECT_EQ(Row(30, 10, 18), (std::vector<TColor>{clBlack, clBlack, clBlack, clBlack, clBlack, clBlack, clBlack, clWhite}));
  Clear();
  Border(kBorderShadowed, 300, 72, kSideBottom);
  EXPECT_EQ(At(10, 36), clBlack);
  EXPECT_EQ(At(59, 50), clBlack);
  EXPECT_EQ(At(16, 51), clWhite);
  EXPECT_EQ(At(17, 51), kShadow);
  EXPECT_EQ(At(66, 64), kShadow);
  EXPECT_EQ(At(67, 64), clWhite);
  EXPECT_EQ(At(66, 65), clWhite);
  Clear();
  Border(kBorderShadowed, 300, 72, kSideRight, false, /*t=*/true);
  EXPECT_EQ(At(45, 10), clBlack);
  EXPECT_EQ(At(59, 23), clBlack);
  EXPECT_EQ(At(59, 24), kShadow);
  EXPECT_EQ(At(60, 23), clWhite);
  EXPECT_EQ(At(65, 49), kShadow);
  EXPECT_EQ(At(66, 30), clWhite);
  EXPECT_EQ(At(65, 50), clWhite);
}

TEST_F(DrawingTest, DottedBorderIsADottedPenUpTo15TwipsAndABandAbove) {
  Border(kBorderDotted, 10, 96, kSideTop);
  std::vector<TColor> want;
  for (int i = 0; i < 12; ++i) want.push_back(i % 6 < 3 ? clBlack : clWhite);
  EXPECT_EQ(Row(10, 10, 22), want);
  EXPECT_EQ(At(60, 10), clWhite);  // the line's end point stays out
  EXPECT_EQ(canvas().Pen().Style(), pw::TPenStyle::psSolid);

  Clear();
  Border(kBorderDotted, 20, 720, kSideTop);  // 20 twips: a band of MulDiv(20, 720, 1440) = 10
  for (int y = 10; y < 20; ++y) EXPECT_EQ(Row(y, 10, 60), std::vector<TColor>(50, clBlack)) << y;
  EXPECT_EQ(At(10, 20), clWhite);
}

TEST_F(DrawingTest, SingleLinesPerSide) {
  struct Case {
    int side, x0, y0, x1, y1;  // the pixels of the line, end point excluded
  };
  for (const Case& c : std::vector<Case>{{kSideLeft, 10, 10, 10, 49},
                                         {kSideTop, 10, 10, 59, 10},
                                         {kSideRight, 60, 10, 60, 49},
                                         {kSideBottom, 10, 50, 59, 50}}) {
    Clear();
    Border(kBorderSingle, 15, 1440, c.side, false, false, false, false, false, false, /*thin=*/true);
    EXPECT_EQ(At(c.x0, c.y0), clBlack) << c.side;
    EXPECT_EQ(At(c.x1, c.y1), clBlack) << c.side;
    EXPECT_EQ(Count(clBlack), 40 + (c.side % 2) * 10) << c.side;
  }
  // Not thin: the pen is as wide as the thickness (15 twips at 576 per inch = 6).
  Clear();
  Border(kBorderSingle, 15, 576, kSideLeft);
  std::vector<TColor> want(8, clWhite);
  for (int i = 1; i < 7; ++i) want[static_cast<std::size_t>(i)] = clBlack;
  EXPECT_EQ(Row(30, 7, 15), want);
}

TEST_F(DrawingTest, NoLineDrawsNothingAndTheBrushComesBack) {
  canvas().Brush().SetColor(pw::clYellow);
  canvas().Brush().SetStyle(pw::TBrushStyle::bsClear);
  Border(kBorderNone, 300, 72, kSideTop);
  EXPECT_EQ(Count(clWhite), 120 * 100);
  Border(2, 300, 72, kSideTop);
  EXPECT_NE(Count(clWhite), 120 * 100);
  EXPECT_EQ(canvas().Brush().Color(), pw::clYellow);
  EXPECT_EQ(canvas().Brush().Style(), pw::TBrushStyle::bsClear);
}

TEST_F(DrawingTest, BoxFrameWidthsAndPlacement) {
  // One point at 72 units per inch, outside: a one-unit outline from (10, 10) to (29, 19).
  DrawBoxFrame(canvas(), 10, 10, 20, 10, 2, 72, pw::clRed, true);
  EXPECT_EQ(At(10, 10), pw::clRed);
  EXPECT_EQ(At(28, 18), pw::clRed);
  EXPECT_EQ(At(29, 18), clWhite);
  EXPECT_EQ(At(15, 15), clWhite);
  EXPECT_EQ(canvas().Pen().Width(), 0);

  // Three points at 96: W = 4, outside by 2.
  Clear();
  DrawBoxFrame(canvas(), 10, 10, 20, 10, 6, 96, pw::clRed, true);
  EXPECT_EQ(At(8, 8), pw::clRed);
  EXPECT_EQ(At(11, 11), pw::clRed);
  EXPECT_EQ(At(12, 12), clWhite);
  EXPECT_EQ(At(30, 20), pw::clRed);
  EXPECT_EQ(At(31, 20), clWhite);
  EXPECT_EQ(At(7, 7), clWhite);

  // No width bits but bit 0: W = 0 draws one unit, one unit outside.
  Clear();
  DrawBoxFrame(canvas(), 10, 10, 20, 10, 1, 96, pw::clRed, true);
  EXPECT_EQ(At(9, 9), pw::clRed);
  EXPECT_EQ(At(29, 19), pw::clRed);
  EXPECT_EQ(At(10, 10), clWhite);

  // Inside: two points at 72 units, W = 2, drawn from (11, 11) to (27, 17).
  Clear();
  DrawBoxFrame(canvas(), 10, 10, 20, 10, 4, 72, pw::clRed, false);
  EXPECT_EQ(At(10, 10), clWhite);
  EXPECT_EQ(At(11, 11), pw::clRed);
  EXPECT_EQ(At(27, 17), pw::clRed);
  EXPECT_EQ(At(25, 15), clWhite);
  EXPECT_EQ(At(28, 17), clWhite);

  // The shadow alone, W = 0.
  Clear();
  DrawBoxFrame(canvas(), 10, 10, 20, 10, 8, 96, pw::clRed, true);
  EXPECT_EQ(At(30, 10), kShadow);
  EXPECT_EQ(At(30, 19), kShadow);
  EXPECT_EQ(At(30, 20), kShadow);
  EXPECT_EQ(At(11, 20), kShadow);
  EXPECT_EQ(At(10, 20), clWhite);
  EXPECT_EQ(Count(pw::clRed), 0);

  Clear();
  DrawBoxFrame(canvas(), 10, 10, 20, 10, 0, 96, pw::clRed, true);
  EXPECT_EQ(Count(clWhite), 120 * 100);
}

TEST_F(DrawingTest, OutlineRectRestoresThePenAndBrushStyle) {
  pw::TPen& pen = canvas().Pen();
  pen.SetStyle(pw::TPenStyle::psDot);
  pen.SetColor(pw::clRed);
  pen.SetWidth(3);
  canvas().Brush().SetColor(pw::clYellow);
  DrawOutlineRect(canvas(), 5, 5, pw::clBlue, 1, 10, 20);
  EXPECT_EQ(At(5, 5), pw::clBlue);
  EXPECT_EQ(At(24, 14), pw::clBlue);
  EXPECT_EQ(At(25, 14), clWhite);
  EXPECT_EQ(At(10, 10), clWhite);  // not filled
  EXPECT_EQ(Count(pw::clBlue), 2 * 20 + 2 * 8);
  EXPECT_EQ(pen.Style(), pw::TPenStyle::psDot);
  EXPECT_EQ(pen.Color(), pw::clRed);
  EXPECT_EQ(pen.Width(), 3);
  EXPECT_EQ(canvas().Brush().Style(), pw::TBrushStyle::bsSolid);
}

TEST_F(DrawingTest, PatternLines) {
  canvas().Pen().SetColor(pw::clRed);
  const TColor R = pw::clRed, W = clWhite;
  // Resolution 40 at density 40 would step by 1: it steps by 2.
  DrawPatternLine(canvas(), 40, {0, 5}, {10, 5}, 1, 40);
  EXPECT_EQ(Row(5, 0, 12), (std::vector<TColor>{R, W, R, W, R, W, R, W, R, W, R, W}));

  // Dashes of one step (4), then one step skipped below density 17; the last dash stops at
  // the end coordinate.
  struct Case {
    int resolution, density;
    std::vector<int> dashStarts;
  };
  for (const Case& c : std::vector<Case>{{40, 10, {0, 8, 16}}, {80, 20, {0, 12}}, {160, 40, {0, 16}}}) {
    Clear();
    DrawPatternLine(canvas(), c.resolution, {0, 7}, {18, 7}, 0, c.density);
    std::vector<TColor> want(20, W);
    for (int s : c.dashStarts)
      for (int x = s; x < std::min(s + 4, 18); ++x) want[static_cast<std::size_t>(x)] = R;
    EXPECT_EQ(Row(7, 0, 20), want) << c.density;
  }

  // Dots and dashes by turns, vertically.
  Clear();
  DrawPatternLine(canvas(), 40, {3, 0}, {3, 30}, 2, 10);
  std::vector<TColor> column;
  for (int y = 0; y < 31; ++y) column.push_back(At(3, y));
  std::vector<TColor> want(31, W);
  want[0] = want[16] = R;
  for (int y = 8; y < 12; ++y) want[static_cast<std::size_t>(y)] = R;
  for (int y = 24; y < 28; ++y) want[static_cast<std::size_t>(y)] = R;
  EXPECT_EQ(column, want);

  // A diagonal walks along its length with rounded points.
  Clear();
  DrawPatternLine(canvas(), 40, {0, 0}, {30, 40}, 1, 10);  // length 50, steps of 4
  EXPECT_EQ(At(0, 0), R);
  EXPECT_EQ(At(12, 16), R);  // 20 along
  EXPECT_EQ(At(29, 38), R);  // 48 along: (28.8, 38.4) rounded
  EXPECT_EQ(Count(R), 13);

  Clear();
  DrawPatternLine(canvas(), 40, {0, 0}, {30, 0}, 0, 0);  // no density: nothing to step by
  EXPECT_EQ(Count(R), 0);
}

TEST_F(DrawingTest, GradientFillValues) {
  pw::TBitmap wide(210, 20);
  GradientFill(wide.DC(), pw::Rect(100, 0, 200, 10), clBlack, true, clWhite);
  EXPECT_EQ(wide.Pixel(100, 5), clBlack);
  EXPECT_EQ(wide.Pixel(150, 5), Grey(127));
  EXPECT_EQ(wide.Pixel(199, 9), Grey(252));  // 99 * 255 div 100
  EXPECT_EQ(wide.Pixel(200, 5), clBlack);   // a new bitmap is black: untouched

  // Vertical, falling channels truncate towards zero.
  GradientFill(bmp.DC(), pw::Rect(0, 0, 10, 50), pw::clRed, false, pw::clBlue);
  EXPECT_EQ(At(5, 0), pw::clRed);
  EXPECT_EQ(At(5, 25), pw::RGB(128, 0, 127));  // 255 + 25 * -255 div 50, 25 * 255 div 50
  EXPECT_EQ(At(9, 49), pw::RGB(6, 0, 249));
  EXPECT_EQ(At(10, 25), clWhite);

  Clear();
  GradientFill(bmp.DC(), pw::Rect(5, 5, 5, 50), clBlack, true, clBlack);
  GradientFill(bmp.DC(), pw::Rect(5, 5, 50, 4), clBlack, false, clBlack);
  EXPECT_EQ(Count(clWhite), 120 * 100);

  GradientFill(bmp.DC(), pw::Rect(0, 0, 2, 1), pw::clBtnShadow, true, pw::clBtnShadow);
  EXPECT_EQ(At(1, 0), kShadow);
}

// A 3 x 2 picture: red at (0, 0), green elsewhere.
void MakeTile(pw::TPicture& picture) {
  pw::TBitmap& tile = picture.NewBitmap(3, 2);
  tile.DC().FillRect(pw::Rect(0, 0, 3, 2), {pw::TBrushStyle::bsSolid, pw::clGreen});
  tile.SetPixel(0, 0, pw::clRed);
}

TEST_F(DrawingTest, BackgroundPictureTilesWithoutClipping) {
  pw::TPicture picture;
  MakeTile(picture);
  DrawBackgroundPicture(canvas(), pw::Rect(10, 10, 17, 15), picture, 1.005);
  for (int x : {10, 13, 16})
    for (int y : {10, 12, 14}) EXPECT_EQ(At(x, y), pw::clRed) << x << "," << y;
  EXPECT_EQ(At(18, 15), pw::clGreen);  // the last tiles run past the rectangle
  EXPECT_EQ(At(19, 14), clWhite);
  EXPECT_EQ(At(10, 16), clWhite);

  Clear();
  DrawBackgroundPicture(canvas(), pw::Rect(10, 10, 17, 15), picture, 2.0);  // tiles of 6 x 4
  EXPECT_EQ(At(16, 14), pw::clRed);
  EXPECT_EQ(At(17, 15), pw::clRed);
  EXPECT_EQ(At(18, 14), pw::clGreen);
  EXPECT_EQ(At(21, 17), pw::clGreen);
  EXPECT_EQ(At(22, 17), clWhite);
  EXPECT_EQ(At(21, 18), clWhite);

  Clear();
  DrawBackgroundPicture(canvas(), pw::Rect(10, 10, 17, 15), picture, 0.1);  // rounds to nothing
  DrawBackgroundPicture(canvas(), pw::Rect(10, 10, 17, 15), picture, -1.0);
  pw::TPicture empty;
  DrawBackgroundPicture(canvas(), pw::Rect(10, 10, 17, 15), empty, 1.0);
  EXPECT_EQ(Count(clWhite), 120 * 100);
}

TEST_F(DrawingTest, ShadedStripsWithoutAPicture) {
  struct Case {
    int width, height, amount;
    bool reverse, mirror, horizontal;
    std::vector<int> levels;  // along the shading direction
  };
  for (const Case& c : std::vector<Case>{
           {4, 3, 40, false, false, true, {192, 182, 172, 152}},  // the fifth strip ends at the far edge
           {4, 3, 40, true, false, true, {152, 162, 172, 192}},
           {3, 4, 40, false, false, false, {192, 182, 172, 152}},
           {4, 3, 5, false, false, true, {192, 191, 190, 187}},  // 1.25, 2.5 (to even), 5
           {5, 3, 40, false, true, true, {192, 172, 152, 172, 192}},
           {4, 3, 40, false, true, true, {192, 172, 152, 192}},
           {2, 3, 300, false, false, true, {192, 0}},   // limited at 0 across
           {2, 3, 300, false, false, false, {192, 92, 148}},  // taken modulo 256 down
       }) {
    Clear();
    PaintShadedBackground(canvas(), pw::Bounds(10, 20, c.width, c.height), c.amount, c.reverse, clBlack, false,
                          nullptr, c.mirror, c.horizontal);
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
      const int k = static_cast<int>(i);
      EXPECT_EQ(c.horizontal ? At(10 + k, 20) : At(10, 20 + k), Grey(c.levels[i])) << c.width << " " << i;
      EXPECT_EQ(c.horizontal ? At(10 + k, 20 + c.height - 1) : At(10 + c.width - 1, 20 + k), Grey(c.levels[i]));
    }
    EXPECT_EQ(Count(clWhite), 120 * 100 - c.width * c.height) << c.width;
  }
  Clear();
  PaintShadedBackground(canvas(), pw::Bounds(10, 20, 1, 5), 40, false, clBlack, false, nullptr, true, true);
  PaintShadedBackground(canvas(), pw::Bounds(10, 20, 0, 5), 40, false, clBlack, false, nullptr, false, true);
  EXPECT_EQ(Count(clWhite), 120 * 100);
}

TEST_F(DrawingTest, ShadedBackgroundWithPictures) {
  pw::TPicture picture;
  pw::TBitmap& tile = picture.NewBitmap(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) tile.SetPixel(x, y, pw::RGB(x * 50 + 10, y * 50 + 10, 0));
  auto tileAt = [](int x, int y) { return pw::RGB(x * 50 + 10, y * 50 + 10, 0); };

  // Tiled: aligned to multiples of 4 from the canvas origin and clipped to the rectangle.
  PaintShadedBackground(canvas(), pw::Rect(5, 6, 12, 11), 40, false, pw::clRed, true, &picture, false, true);
  EXPECT_EQ(At(5, 6), tileAt(1, 2));
  EXPECT_EQ(At(8, 8), tileAt(0, 0));
  EXPECT_EQ(At(11, 10), tileAt(3, 2));
  EXPECT_EQ(At(12, 6), clWhite);
  EXPECT_EQ(At(4, 6), clWhite);
  EXPECT_EQ(At(5, 11), clWhite);
  EXPECT_EQ(Count(clWhite), 120 * 100 - 7 * 5);

  // Without tiling the bitmap is stretched.
  Clear();
  PaintShadedBackground(canvas(), pw::Rect(0, 0, 8, 8), 40, false, pw::clRed, false, &picture, false, true);
  EXPECT_EQ(At(0, 0), tileAt(0, 0));
  EXPECT_EQ(At(7, 7), tileAt(3, 3));
  EXPECT_EQ(At(8, 8), clWhite);

  // A metafile lies over the colour.
  pw::TPicture drawing;
  pw::TMetafile& mf = drawing.NewMetafile(10, 10);
  {
    pw::TMetafileCanvas mc(mf);
    mc.Brush().SetColor(pw::clRed);
    mc.FillRect(pw::Rect(0, 0, 5, 10));
  }
  Clear();
  PaintShadedBackground(canvas(), pw::Rect(20, 20, 40, 30), 40, false, pw::clBlue, true, &drawing, false, true);
  EXPECT_EQ(At(20, 20), pw::clRed);
  EXPECT_EQ(At(29, 29), pw::clRed);
  EXPECT_EQ(At(30, 20), pw::clBlue);
  EXPECT_EQ(At(39, 29), pw::clBlue);
  EXPECT_EQ(At(40, 29), clWhite);
}

TEST_F(DrawingTest, RoutinesRecordIntoAMetafileAndPlayBackAlike) {
  auto draw = [](pw::TCanvas& c) {
    DrawBorderLine(c, false, 2, 0, 108, 108, pw::clNavy, 5, 5, 60, 40, kSideTop, true, true, true, true, false,
                   false);
    DrawBorderLine(c, true, kBorderDotted, 10, 96, 96, pw::clRed, 5, 5, 60, 40, kSideLeft, true, true, true, true,
                   false, false);
    DrawBoxFrame(c, 70, 10, 30, 20, 14, 96, pw::clGreen, true);
    GradientFill(*c.Handle(), pw::Rect(10, 60, 60, 90), pw::clYellow, true, pw::clPurple);
    PaintShadedBackground(c, pw::Rect(70, 60, 110, 90), 80, false, clBlack, false, nullptr, true, false);
  };
  draw(canvas());
  pw::TMetafile mf;
  mf.SetSize(120, 100);
  {
    pw::TMetafileCanvas mc(mf);
    draw(mc);
  }
  pw::TBitmap played(120, 100);
  played.DC().FillRect(pw::Rect(0, 0, 120, 100), {pw::TBrushStyle::bsSolid, clWhite});
  mf.Play(played.DC());
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_EQ(played.Pixel(x, y), At(x, y)) << x << "," << y;
}

// Several border kinds, frames, lines and shadings on one page, saved for a look by eye.
TEST(DrawingGalleryTest, SavesAPng) {
  pw::TBitmap page(420, 300);
  pw::TCanvas& c = page.Canvas();
  page.DC().FillRect(pw::Rect(0, 0, 420, 300), {pw::TBrushStyle::bsSolid, clWhite});
  const int types[] = {0, 2, 3, 4, 5, 14, 15, 20};
  for (int i = 0; i < 8; ++i) {
    const int x = 10 + (i % 4) * 100, y = 10 + (i / 4) * 80;
    for (int side = kSideLeft; side <= kSideBottom; ++side)
      DrawBorderLine(c, false, types[i], types[i] == 5 ? 10 : 60, 192, 192, pw::clNavy, x, y, 80, 60, side, true,
                     true, true, true, false, false);
  }
  GradientFill(page.DC(), pw::Rect(10, 170, 110, 230), pw::clBlue, true, pw::clYellow);
  GradientFill(page.DC(), pw::Rect(120, 170, 220, 230), pw::clRed, false, clWhite);
  PaintShadedBackground(c, pw::Rect(230, 170, 310, 230), 120, false, clBlack, false, nullptr, true, true);
  PaintShadedBackground(c, pw::Rect(320, 170, 410, 230), 120, true, clBlack, false, nullptr, false, false);
  DrawBoxFrame(c, 20, 250, 80, 30, 14, 96, pw::clMaroon, true);
  c.Pen().SetColor(pw::clTeal);
  DrawPatternLine(c, 96, {130, 255}, {400, 255}, 0, 24);
  DrawPatternLine(c, 96, {130, 265}, {400, 265}, 1, 24);
  DrawPatternLine(c, 96, {130, 275}, {400, 295}, 2, 24);
  const std::string path = ::testing::TempDir() + "richtext_paint_gallery.png";
  ASSERT_TRUE(page.SaveToPNG(path));
  pw::TBitmap back;
  ASSERT_TRUE(back.LoadFromPNG(path));
  EXPECT_EQ(back.Pixel(12, 12), pw::clNavy);
  std::printf("gallery: %s\n", path.c_str());
}

}  // namespace
}  // namespace qz
