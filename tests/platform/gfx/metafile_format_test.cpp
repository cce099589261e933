// Metafiles read from files: enhanced and placeable Windows metafiles written byte by byte
// load with their frame, paint the pixels Cairo paints for the same shapes, scale onto
// larger rectangles, turn text by its font's escapement, clip to their regions, blend pictures
// over what is there, keep their bytes for saving, tell pictures-only files apart, and refuse
// cut-short and hostile files; hostile records that do load play in bounded work.
#include "platform/gfx/metafile_format.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/metafile.h"
#include "platform/gfx/picture.h"
#include "tests/platform/gfx/metafile_bytes.h"

namespace pw {
namespace {

using testing::EnhancedMetafileBytes;
using testing::PackedDib24;
using testing::Put32;
using testing::WinMetafileBytes;

void White(TBitmap& bmp) {
  bmp.DC().FillRect(Rect(0, 0, bmp.Width(), bmp.Height()), {TBrushStyle::bsSolid, clWhite});
}

// What Cairo paints without smoothing, on a white bitmap.
void CairoDraw(TBitmap& bmp, const std::function<void(cairo_t*)>& draw) {
  White(bmp);
  cairo_surface_flush(bmp.Surface());
  cairo_t* cr = cairo_create(bmp.Surface());
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(bmp.Surface());
  cairo_surface_mark_dirty(bmp.Surface());
}

void Fill(cairo_t* cr, double x, double y, double w, double h, TColor c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

int Differences(const TBitmap& a, const TBitmap& b) {
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) n += a.Pixel(x, y) != b.Pixel(x, y);
  return n;
}

void PlayOn(const TMetafile& mf, TBitmap& bmp, const TRect& dest) {
  White(bmp);
  mf.Play(bmp.DC(), dest);
}

// 48 x 24 pixels: a red rectangle without outline, a blue line, a green ellipse outline.
std::string ShapesEmf() {
  EnhancedMetafileBytes e;
  e.Record(37, {0x80000008});          // null pen
  e.Record(39, {1, 0, 0x0000FF, 0});   // red solid brush in slot 1
  e.Record(37, {1});
  e.Record(43, {4, 4, 20, 14});        // rectangle
  e.Record(38, {2, 0, 1, 0, 0xFF0000});  // blue pen, width 1
  e.Record(37, {2});
  e.Record(27, {2, 20});               // move to
  e.Record(54, {30, 20});              // line to
  return e.Bytes(1270, 635);
}

TEST(MetafileFormat, EnhancedMetafileReportsItsFrameAndPaintsLikeCairo) {
  TMetafile mf;
  ASSERT_TRUE(LoadMetafile(ShapesEmf(), mf));
  EXPECT_TRUE(mf.Enhanced());
  EXPECT_EQ(mf.Width(), 48);
  EXPECT_EQ(mf.Height(), 24);
  EXPECT_EQ(mf.MMWidth(), 1270);
  EXPECT_EQ(mf.MMHeight(), 635);

  TBitmap played(48, 24), expected(48, 24);
  PlayOn(mf, played, Rect(0, 0, 48, 24));
  // Without a pen a rectangle leaves out its right and bottom edges; a line its end point.
  CairoDraw(expected, [](cairo_t* cr) {
    Fill(cr, 4, 4, 15, 9, clRed);
    Fill(cr, 2, 20, 28, 1, clBlue);
  });
  EXPECT_EQ(Differences(played, expected), 0);

  // Twice the size: every coordinate doubles.
  TBitmap big(96, 48), bigExpected(96, 48);
  PlayOn(mf, big, Rect(0, 0, 96, 48));
  CairoDraw(bigExpected, [](cairo_t* cr) {
    Fill(cr, 8, 8, 31, 19, clRed);
    Fill(cr, 4, 40, 57, 2, clBlue);  // a two-pixel pen reaches one pixel past the end
  });
  EXPECT_EQ(Differences(big, bigExpected), 0);
}

std::string ShapesWmf(int inch = 960) {
  WinMetafileBytes w;
  w.Record(0x020B, {0, 0});                   // window origin
  w.Record(0x020C, {240, 480});               // window extent 480 x 240
  w.Record(0x02FC, {0, 0xFF00, 0x0000, 0});   // green solid brush -> slot 0
  w.Record(0x012D, {0});
  w.Record(0x02FA, {5, 0, 0, 0, 0});          // null pen -> slot 1
  w.Record(0x012D, {1});
  w.Record(0x041B, {150, 300, 50, 100});      // rectangle (100, 50)-(300, 150)
  w.Record(0x0324, {3, 320, 20, 460, 20, 320, 220});  // triangle
  return w.Placeable(0, 0, 480, 240, inch);
}

TEST(MetafileFormat, PlaceableWindowsMetafileMapsItsBoxOntoTheRectangle) {
  TMetafile mf;
  ASSERT_TRUE(LoadMetafile(ShapesWmf(), mf));
  EXPECT_FALSE(mf.Enhanced());
  EXPECT_EQ(mf.Width(), 48);
  EXPECT_EQ(mf.Height(), 24);
  EXPECT_EQ(mf.MMWidth(), 1270);

  TBitmap played(48, 24), expected(48, 24);
  PlayOn(mf, played, Rect(0, 0, 48, 24));
  CairoDraw(expected, [](cairo_t* cr) {
    Fill(cr, 10, 5, 19, 9, clLime);
    cairo_move_to(cr, 32, 2);
    cairo_line_to(cr, 46, 2);
    cairo_line_to(cr, 32, 22);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  // The rectangle matches exactly; the triangle's slanted edge may differ by a pixel a row.
  EXPECT_LE(Differences(played, expected), 20);
  for (auto [x, y] : {std::pair{10, 5}, {28, 13}, {33, 3}, {38, 6}})
    EXPECT_EQ(played.Pixel(x, y), clLime) << x << "," << y;
  for (auto [x, y] : {std::pair{29, 13}, {10, 14}, {45, 20}, {5, 5}})
    EXPECT_EQ(played.Pixel(x, y), clWhite) << x << "," << y;

  // Drawn through a canvas at an offset, as pictures are.
  TBitmap canvas(60, 40);
  White(canvas);
  TPicture picture;
  picture.NewMetafile(0, 0) = mf;
  canvas.Canvas().Draw(5, 7, picture);
  EXPECT_EQ(canvas.Pixel(15, 12), clLime);
  EXPECT_EQ(canvas.Pixel(14, 12), clWhite);
}

TEST(MetafileFormat, StretchedPicturesKeepTheirRowOrder) {
  const std::string dib = PackedDib24(2, {{clRed, clBlue}, {clLime, clBlack}});
  // Enhanced: StretchDIBits of the 2 x 2 picture onto (4, 4, 8, 8).
  std::string payload;
  for (std::int64_t v : {0, 0, 11, 11, 4, 4, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0x00CC0020, 8, 8})
    Put32(payload, static_cast<std::uint32_t>(v));
  EnhancedMetafileBytes e;
  e.Raw(81, payload + dib);
  TMetafile emf;
  ASSERT_TRUE(LoadMetafile(e.Bytes(1270, 635), emf));
  EXPECT_TRUE(IsRasterOnlyMetafile(emf));

  // Windows: the same through StretchDIB with the window (0, 0)-(480, 240).
  WinMetafileBytes w;
  std::string params;
  for (int v : {0x0020, 0x00CC, 0, 2, 2, 0, 0, 80, 80, 40, 40}) testing::Put16(params, static_cast<std::uint32_t>(v));
  w.Raw(0x0F43, params + dib);
  TMetafile wmf;
  ASSERT_TRUE(LoadMetafile(w.Placeable(0, 0, 480, 240, 960), wmf));
  EXPECT_TRUE(IsRasterOnlyMetafile(wmf));

  for (const TMetafile* mf : {&emf, &wmf}) {
    TBitmap bmp(48, 24);
    PlayOn(*mf, bmp, Rect(0, 0, 48, 24));
    EXPECT_EQ(bmp.Pixel(4, 4), clRed);
    EXPECT_EQ(bmp.Pixel(11, 4), clBlue);
    EXPECT_EQ(bmp.Pixel(4, 11), clLime);
    EXPECT_EQ(bmp.Pixel(11, 11), clBlack);
    EXPECT_EQ(bmp.Pixel(12, 12), clWhite);
    EXPECT_EQ(bmp.Pixel(3, 3), clWhite);
  }
}

TEST(MetafileFormat, BlitsWithoutABitmapFillWithTheBrush) {
  WinMetafileBytes w;
  w.Record(0x02FC, {0, 0x00FF, 0, 0});  // red brush
  w.Record(0x012D, {0});
  // DIB blit and DIB stretch blit without bitmap (PATCOPY), then a pattern blit of whiteness.
  w.Record(0x0940, {0x0021, 0x00F0, 0, 0, 0, 40, 100, 0, 0});
  w.Record(0x0B41, {0x0021, 0x00F0, 0, 0, 0, 0, 0, 40, 100, 100, 0});  // at (0, 100)
  w.Record(0x061D, {0x0062, 0x00FF, 20, 20, 10, 10});
  TMetafile mf;
  ASSERT_TRUE(LoadMetafile(w.Placeable(0, 0, 480, 240, 960), mf));
  TBitmap bmp(48, 24);
  PlayOn(mf, bmp, Rect(0, 0, 48, 24));
  EXPECT_EQ(bmp.Pixel(0, 0), clRed);
  EXPECT_EQ(bmp.Pixel(9, 3), clRed);
  EXPECT_EQ(bmp.Pixel(10, 0), clWhite);
  EXPECT_EQ(bmp.Pixel(1, 1), clWhite);  // whiteness over (10, 10)-(30, 30) units
  EXPECT_EQ(bmp.Pixel(0, 4), clWhite);
  EXPECT_EQ(bmp.Pixel(0, 10), clRed);
  EXPECT_EQ(bmp.Pixel(9, 13), clRed);
  EXPECT_EQ(bmp.Pixel(0, 14), clWhite);
}

TEST(MetafileFormat, PathsFillAndStrokeTheirFigures) {
  auto square = [](EnhancedMetafileBytes& e, int x) {
    e.Record(59, {});
    e.Record(27, {x, 4});
    e.Record(54, {x + 10, 4});
    e.Record(6, {0, 0, 0, 0, 2, x + 10, 14, x, 14});  // polyline-to
    e.Record(61, {});
    e.Record(60, {});
  };
  EnhancedMetafileBytes e;
  e.Record(39, {1, 0, 0x0000FF, 0});
  e.Record(37, {1});
  e.Record(38, {2, 0, 1, 0, 0xFF0000});
  e.Record(37, {2});
  square(e, 2);
  e.Record(62, {0, 0, 0, 0});   // fill: red inside, no outline
  square(e, 16);
  e.Record(64, {0, 0, 0, 0});   // stroke: blue outline, white inside
  square(e, 30);
  e.Record(68, {});             // dropped: nothing
  TMetafile mf;
  ASSERT_TRUE(LoadMetafile(e.Bytes(1270, 635), mf));
  TBitmap played(48, 24), expected(48, 24);
  PlayOn(mf, played, Rect(0, 0, 48, 24));
  CairoDraw(expected, [](cairo_t* cr) {
    Fill(cr, 2, 4, 10, 10, clRed);
    Fill(cr, 16, 4, 11, 1, clBlue);
    Fill(cr, 16, 14, 11, 1, clBlue);
    Fill(cr, 16, 4, 1, 11, clBlue);
    Fill(cr, 26, 4, 1, 11, clBlue);
  });
  EXPECT_LE(Differences(played, expected), 2);
  EXPECT_EQ(played.Pixel(6, 8), clRed);
  EXPECT_EQ(played.Pixel(21, 9), clWhite);
  EXPECT_EQ(played.Pixel(16, 9), clBlue);
  for (int y = 0; y < 24; ++y)
    for (int x = 29; x < 48; ++x) ASSERT_EQ(played.Pixel(x, y), clWhite) << x << "," << y;
}

// Whether any pixel within one of (x, y) has the colour (a flattened curve may fall a pixel
// either side of the exact one).
bool NearPixel(const TBitmap& bmp, int x, int y, TColor colour) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (bmp.Pixel(x + dx, y + dy) == colour) return true;
  return false;
}

TEST(MetafileFormat, ArcsChordsAndPiesAreDrawn) {
  // A Windows metafile (10 units a pixel): a pie from 0 to 90 degrees and a chord from 0 to
  // 180 degrees, filled green without outline.
  WinMetafileBytes w;
  w.Record(0x020B, {0, 0});
  w.Record(0x020C, {240, 480});
  w.Record(0x02FC, {0, 0xFF00, 0x0000, 0});
  w.Record(0x012D, {0});
  w.Record(0x02FA, {5, 0, 0, 0, 0});
  w.Record(0x012D, {1});
  w.Record(0x081A, {0, 100, 100, 200, 200, 200, 0, 0});      // pie in (0, 0)-(200, 200)
  w.Record(0x0830, {100, 240, 100, 440, 200, 440, 0, 240});  // chord in (240, 0)-(440, 200)
  TMetafile wmf;
  ASSERT_TRUE(LoadMetafile(w.Placeable(0, 0, 480, 240, 960), wmf));
  EXPECT_FALSE(IsRasterOnlyMetafile(wmf));
  TBitmap played(48, 24);
  PlayOn(wmf, played, Rect(0, 0, 48, 24));
  for (auto [x, y] : {std::pair{15, 5}, {12, 8}, {34, 5}, {28, 8}, {40, 8}})
    EXPECT_EQ(played.Pixel(x, y), clLime) << x << "," << y;
  for (auto [x, y] : {std::pair{5, 5}, {5, 15}, {15, 15}, {34, 15}, {28, 14}})
    EXPECT_EQ(played.Pixel(x, y), clWhite) << x << "," << y;

  // An enhanced metafile: the upper half of a circle as a blue arc, and an angle arc that a
  // line leads to from the current position.
  EnhancedMetafileBytes e;
  e.Record(38, {2, 0, 1, 0, 0xFF0000});
  e.Record(37, {2});
  e.Record(45, {10, 10, 40, 40, 40, 25, 10, 25});  // arc: right, over the top, to the left
  e.Record(27, {50, 25});                          // move to, then an angle arc of 90 degrees
  const float start = 0, sweep = 90;
  std::uint32_t startBits, sweepBits;
  std::memcpy(&startBits, &start, 4);
  std::memcpy(&sweepBits, &sweep, 4);
  e.Record(41, {75, 25, 15, startBits, sweepBits});
  TMetafile emf;
  ASSERT_TRUE(LoadMetafile(e.Bytes(2540, 1270), emf));
  TBitmap arcs(96, 48);
  PlayOn(emf, arcs, Rect(0, 0, 96, 48));
  EXPECT_TRUE(NearPixel(arcs, 25, 10, clBlue));   // the top of the circle
  EXPECT_TRUE(NearPixel(arcs, 15, 15, clBlue));
  EXPECT_FALSE(NearPixel(arcs, 25, 39, clBlue));  // its bottom half is not drawn
  EXPECT_EQ(arcs.Pixel(25, 25), clWhite);
  EXPECT_TRUE(NearPixel(arcs, 55, 25, clBlue));   // the line to the angle arc's start
  EXPECT_TRUE(NearPixel(arcs, 75, 10, clBlue));   // the angle arc's end, straight above the centre
  EXPECT_FALSE(NearPixel(arcs, 75, 39, clBlue));
}

TEST(MetafileFormat, TextPaintsAsTheContextPaintsIt) {
  std::string font;
  for (std::int64_t v : {3, -16, 0, 0, 0, 400, 0}) Put32(font, static_cast<std::uint32_t>(v));
  Put32(font, 0);  // quality and pitch bytes
  for (char c : std::string("Arial")) testing::Put16(font, static_cast<std::uint8_t>(c));
  font.resize(8 + 92, '\0');
  font.erase(0, 0);
  std::string text;
  for (std::int64_t v : {0, 0, 40, 20, 1, 0, 0, 6, 4, 2, 76, 0, 0, 0, 0, 0, 0})
    Put32(text, static_cast<std::uint32_t>(v));
  testing::Put16(text, 'H');
  testing::Put16(text, 'i');
  EnhancedMetafileBytes e;
  e.Raw(82, font);
  e.Record(37, {3});
  e.Record(24, {0x000080});  // text colour
  e.Record(18, {1});         // transparent background
  e.Raw(84, text);
  TMetafile mf;
  ASSERT_TRUE(LoadMetafile(e.Bytes(1270, 635), mf));
  EXPECT_FALSE(IsRasterOnlyMetafile(mf));

  TBitmap played(48, 24), direct(48, 24);
  PlayOn(mf, played, Rect(0, 0, 48, 24));
  White(direct);
  FontData f;
  f.Name = "Arial";
  f.Height = -16;
  direct.DC().SelectFont(f);
  direct.DC().SetTextColor(0x000080);
  direct.DC().SetBkMode(TRANSPARENT);
  direct.DC().ExtTextOutW(6, 4, 0, nullptr, u"Hi", {});
  EXPECT_EQ(Differences(played, direct), 0);
  int inked = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 48; ++x) inked += played.Pixel(x, y) != clWhite;
  EXPECT_GT(inked, 10);
}

// The box around every pixel that is not white; empty for none.
TRect Ink(const TBitmap& bmp) {
  TRect box = Rect(bmp.Width(), bmp.Height(), 0, 0);
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x)
      if (bmp.Pixel(x, y) != clWhite) box = Rect(std::min(box.Left, x), std::min(box.Top, y),
                                                 std::max(box.Right, x + 1), std::max(box.Bottom, y + 1));
  return box.IsEmpty() ? TRect{} : box;
}

TEST(MetafileFormat, TextTurnsWithItsFontsEscapement) {
  // "HHH" from (16, 44): level text runs right below that point, text at 90 degrees runs up
  // from it with its tops to the left, as the context draws it.
  for (const int escapement : {0, 900}) {
    SCOPED_TRACE(escapement);
    WinMetafileBytes w;
    w.Record(0x02FB, {-16, 0, escapement, escapement, 400, 0, 0, 0, 0});
    w.Record(0x012D, {0});
    w.Record(0x0209, {0x0000, 0x0000});  // black text
    w.Record(0x0102, {1});               // transparent background
    w.Record(0x0521, {3, 0x4848, 0x0048, 44, 16});
    TMetafile wmf;
    ASSERT_TRUE(LoadMetafile(w.Placeable(0, 0, 64, 64, 96), wmf));
    TBitmap played(64, 64), direct(64, 64);
    PlayOn(wmf, played, Rect(0, 0, 64, 64));
    const TRect ink = Ink(played);
    ASSERT_FALSE(ink.IsEmpty());
    if (escapement == 0) {
      EXPECT_GT(ink.Width(), ink.Height());
      EXPECT_GE(ink.Top, 44);
      EXPECT_GE(ink.Left, 16);
    } else {
      EXPECT_GT(ink.Height(), ink.Width());
      EXPECT_LE(ink.Bottom, 45);
      EXPECT_GE(ink.Left, 16);
      EXPECT_LE(ink.Right, 16 + 18);
    }
    White(direct);
    FontData f;
    f.Height = -16;
    f.Escapement = escapement;
    direct.DC().SelectFont(f);
    direct.DC().SetBkMode(TRANSPARENT);
    direct.DC().TextOut(16, 44, "HHH");
    EXPECT_EQ(Differences(played, direct), 0);
  }

  // An opaque background and an underline turn with the text.
  TBitmap turned(64, 64);
  White(turned);
  FontData f;
  f.Height = -16;
  f.Escapement = 900;
  f.Underline = true;
  turned.DC().SelectFont(f);
  turned.DC().SetBkMode(OPAQUE);
  turned.DC().SetBkColor(clYellow);
  turned.DC().TextOut(16, 44, "HHH");
  const TRect ink = Ink(turned);
  EXPECT_GT(ink.Height(), ink.Width());
  EXPECT_LE(ink.Bottom, 45);
  EXPECT_EQ(turned.Pixel(17, 43), clYellow) << "the background's corner at the reference point";
  EXPECT_EQ(turned.Pixel(15, 43), clWhite);
}

// An enhanced metafile's clip record: the mode and one rectangle in device pixels, or none.
void ClipRecord(EnhancedMetafileBytes& e, int mode, std::vector<int> rect) {
  if (rect.empty()) {
    e.Record(75, {0, mode});
    return;
  }
  e.Record(75, {48, mode, 32, 1, 1, 16, rect[0], rect[1], rect[2], rect[3], rect[0], rect[1], rect[2], rect[3]});
}

// A red fill of the whole 48 x 24 picture, without outline.
void FillAll(EnhancedMetafileBytes& e, TColor colour) {
  e.Record(37, {0x80000008});
  e.Record(39, {1, 0, static_cast<std::int64_t>(colour), 0});
  e.Record(37, {1});
  e.Record(43, {0, 0, 48, 24});
}

TEST(MetafileFormat, ClipRegionsLimitWhatIsDrawn) {
  // The left half first, then the top half combined with it in each mode; the quadrants'
  // middles, top left, top right, bottom left, bottom right, tell what is red.
  const struct {
    int mode;
    bool red[4];
  } cases[] = {
      {1, {true, false, false, false}},  // and
      {2, {true, true, true, false}},    // or
      {3, {false, true, true, false}},   // either, not both
      {4, {false, false, true, false}},  // the left half less the top
      {5, {true, true, false, false}},   // the top half alone
  };
  const TPoint middles[4] = {{12, 6}, {36, 6}, {12, 18}, {36, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EnhancedMetafileBytes e;
    ClipRecord(e, 5, {0, 0, 24, 24});
    ClipRecord(e, c.mode, {0, 0, 48, 12});
    FillAll(e, clRed);
    TMetafile mf;
    ASSERT_TRUE(LoadMetafile(e.Bytes(1270, 635), mf));
    TBitmap played(48, 24);
    PlayOn(mf, played, Rect(0, 0, 48, 24));
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(played.Pixel(middles[q].X, middles[q].Y), c.red[q] ? clRed : clWhite) << "quadrant " << q;
  }

  // A copy of no region drops the picture's clip, but never the one it is played into.
  EnhancedMetafileBytes e;
  ClipRecord(e, 5, {0, 0, 24, 24});
  ClipRecord(e, 5, {});
  FillAll(e, clBlue);
  ClipRecord(e, 2, {0, 0, 48, 24});
  TMetafile mf;
  ASSERT_TRUE(LoadMetafile(e.Bytes(1270, 635), mf));
  TBitmap played(48, 24);
  White(played);
  played.DC().IntersectClipRect(0, 0, 48, 12);
  mf.Play(played.DC(), Rect(0, 0, 48, 24));
  EXPECT_EQ(played.Pixel(36, 6), clBlue);
  EXPECT_EQ(played.Pixel(12, 18), clWhite);

  // A Windows metafile's region object, selected as the clip: the top left quadrant and the
  // bottom right one, in two scans.
  WinMetafileBytes w;
  w.Record(0x06FF, {0, 6, 0, 0, 42, 2, 4, 0, 0, 48, 24,  //
                    2, 0, 12, 0, 24, 2,                    //
                    2, 12, 24, 24, 48, 2});
  w.Record(0x012C, {0});
  w.Record(0x02FA, {5, 0, 0, 0, 0});       // null pen
  w.Record(0x012D, {1});
  w.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // red brush
  w.Record(0x012D, {2});
  w.Record(0x041B, {24, 48, 0, 0});
  TMetafile wmf;
  ASSERT_TRUE(LoadMetafile(w.Placeable(0, 0, 48, 24, 96), wmf));
  TBitmap quadrants(48, 24);
  PlayOn(wmf, quadrants, Rect(0, 0, 48, 24));
  const bool red[4] = {true, false, false, true};
  for (int q = 0; q < 4; ++q)
    EXPECT_EQ(quadrants.Pixel(middles[q].X, middles[q].Y), red[q] ? clRed : clWhite) << "quadrant " << q;
}

// An enhanced metafile's blend record laying the packed picture (header of 40 bytes) over the
// whole 48 x 24 frame.
void BlendRecord(EnhancedMetafileBytes& e, const std::string& dib, int pictureWidth, int pictureHeight,
                 std::uint32_t blend) {
  std::string p;
  for (std::int64_t v : {0, 0, 47, 23, 0, 0, 48, 24}) Put32(p, static_cast<std::uint32_t>(v));
  Put32(p, blend);
  for (std::int64_t v : {0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0}) Put32(p, static_cast<std::uint32_t>(v));
  for (std::size_t v : {std::size_t{108}, std::size_t{40}, std::size_t{148}, dib.size() - 40,
                        static_cast<std::size_t>(pictureWidth), static_cast<std::size_t>(pictureHeight)})
    Put32(p, static_cast<std::uint32_t>(v));
  e.Raw(114, p + dib);
}

TEST(MetafileFormat, BlendRecordsLayPicturesOverWhatIsThere) {
  const auto near = [](TColor got, int r, int g, int b) {
    return std::abs(static_cast<int>(got & 0xFF) - r) <= 2 && std::abs(static_cast<int>(got >> 8 & 0xFF) - g) <= 2 &&
           std::abs(static_cast<int>(got >> 16 & 0xFF) - b) <= 2;
  };
  // Its own alpha: opaque red, then blue at half strength (colours multiplied by alpha), on white.
  std::string own;
  for (std::int64_t v : {40, 2, 1}) Put32(own, static_cast<std::uint32_t>(v));
  testing::Put16(own, 1);
  testing::Put16(own, 32);
  for (int i = 0; i < 6; ++i) Put32(own, 0);
  Put32(own, 0xFFFF0000);  // B G R A: red, opaque
  Put32(own, 0x80000080);  // blue 128 of alpha 128
  EnhancedMetafileBytes e;
  BlendRecord(e, own, 2, 1, 0x01FF0000);
  TMetafile mf;
  ASSERT_TRUE(LoadMetafile(e.Bytes(1270, 635), mf));
  TBitmap played(48, 24);
  PlayOn(mf, played, Rect(0, 0, 48, 24));
  EXPECT_TRUE(near(played.Pixel(12, 12), 255, 0, 0)) << std::hex << played.Pixel(12, 12);
  EXPECT_TRUE(near(played.Pixel(36, 12), 127, 127, 255)) << std::hex << played.Pixel(36, 12);

  // One alpha for the whole picture: half-strength red on white is pink.
  EnhancedMetafileBytes half;
  BlendRecord(half, PackedDib24(1, {{clRed}}), 1, 1, 0x00800000);
  ASSERT_TRUE(LoadMetafile(half.Bytes(1270, 635), mf));
  PlayOn(mf, played, Rect(0, 0, 48, 24));
  EXPECT_TRUE(near(played.Pixel(24, 12), 255, 127, 127)) << std::hex << played.Pixel(24, 12);
}

TEST(MetafileFormat, StreamFormsKeepTheBytes) {
  const std::string emfBytes = ShapesEmf();
  TMetafile emf;
  ASSERT_TRUE(LoadMetafile(emfBytes, emf));
  std::string out;
  ASSERT_TRUE(SaveMetafile(emf, out));
  EXPECT_EQ(out, emfBytes);

  const std::string wmfBytes = ShapesWmf();
  TMetafile wmf;
  ASSERT_TRUE(LoadMetafile(wmfBytes, wmf));
  ASSERT_TRUE(SaveMetafile(wmf, out));
  EXPECT_EQ(out, wmfBytes);
  ASSERT_TRUE(WinMetafileBits(wmf, out));
  EXPECT_EQ(out, wmfBytes.substr(22));

  // Records without placeable header, sized by the caller, save with a header of their own.
  TMetafile bits;
  ASSERT_TRUE(LoadWinMetafileBits(wmfBytes.substr(22), 1270, 635, bits));
  EXPECT_EQ(bits.Width(), 48);
  ASSERT_TRUE(SaveMetafile(bits, out));
  TMetafile again;
  ASSERT_TRUE(LoadMetafile(out, again));
  EXPECT_EQ(again.Width(), 48);
  EXPECT_EQ(again.Height(), 24);

  TMetafile recorded;
  recorded.SetSize(10, 10);
  EXPECT_FALSE(SaveMetafile(recorded, out));
  EXPECT_FALSE(IsRasterOnlyMetafile(recorded));
}

TEST(MetafileFormat, EnhancedMetafilesConvertToWindowsMetafilesThatPaintTheSame) {
  // Shapes under an anisotropic mapping and a world transform, stock and own objects, a
  // curve, a polygon with a hole and a picture.
  EnhancedMetafileBytes e;
  e.Record(17, {8});                      // anisotropic
  e.Record(9, {480, 240});                // window 480 x 240
  e.Record(11, {48, 24});                 // onto the 48 x 24 frame
  e.Record(37, {0x80000008});             // null pen
  e.Record(39, {1, 0, 0x00FF00, 0});
  e.Record(37, {1});
  e.Record(43, {20, 20, 200, 120});
  e.Record(8, {0, 0, 0, 0, 2, 8, 4, 4, 240, 20, 460, 20, 460, 220, 240, 220, 300, 80, 400, 80, 400, 160, 300, 160});
  e.Record(33, {});
  e.Record(36, {0x3F800000, 0, 0, 0x3F800000, 0x41200000, 0x41200000, 4});  // moved by 10 units
  e.Record(38, {2, 0, 10, 0, 0xFF0000});  // blue pen 10 units (one pixel) wide
  e.Record(37, {2});
  e.Record(27, {0, 200});
  e.Record(5, {0, 0, 0, 0, 3, 100, 150, 200, 150, 300, 200});  // curve from the current position
  e.Record(34, {-1});
  std::string payload;
  for (std::int64_t v : {0, 0, 0, 0, 20, 140, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0x00CC0020, 80, 80})
    Put32(payload, static_cast<std::uint32_t>(v));
  e.Raw(81, payload + PackedDib24(2, {{clRed, clBlue}, {clLime, clBlack}}));
  TMetafile emf;
  ASSERT_TRUE(LoadMetafile(e.Bytes(1270, 635), emf));
  std::string bits;
  ASSERT_TRUE(WinMetafileBits(emf, bits));
  TMetafile wmf;
  ASSERT_TRUE(LoadWinMetafileBits(bits, emf.MMWidth(), emf.MMHeight(), wmf));
  EXPECT_EQ(wmf.Width(), 48);
  EXPECT_EQ(wmf.Height(), 24);
  TBitmap a(96, 48), b(96, 48);
  PlayOn(emf, a, Rect(0, 0, 96, 48));
  PlayOn(wmf, b, Rect(0, 0, 96, 48));
  EXPECT_LE(Differences(a, b), 12);
  EXPECT_EQ(a.Pixel(4, 4), clLime);       // rectangle
  EXPECT_EQ(a.Pixel(50, 4), clLime);      // polygon
  EXPECT_EQ(a.Pixel(70, 24), clWhite);    // its hole
  EXPECT_EQ(a.Pixel(5, 29), clRed);       // picture, top row first
  EXPECT_EQ(a.Pixel(14, 38), clBlack);
  EXPECT_EQ(b.Pixel(50, 4), clLime);
  EXPECT_EQ(b.Pixel(70, 24), clWhite);
  EXPECT_EQ(b.Pixel(5, 29), clRed);

  // With its enhanced flag off the stream form is a placeable Windows metafile of the frame.
  emf.SetEnhanced(false);
  std::string placeable;
  ASSERT_TRUE(SaveMetafile(emf, placeable));
  EXPECT_EQ(placeable.substr(22), bits);
  TMetafile again;
  ASSERT_TRUE(LoadMetafile(placeable, again));
  EXPECT_FALSE(again.Enhanced());
  EXPECT_EQ(again.Width(), 48);
  EXPECT_EQ(again.MMWidth(), 1270);
}

void Patch32(std::string& s, std::size_t at, std::uint32_t v) {
  std::string b;
  Put32(b, v);
  s.replace(at, 4, b);
}

TEST(MetafileFormat, RefusesFilesThatDoNotFit) {
  const std::string emf = ShapesEmf();
  const std::string wmf = ShapesWmf();
  const std::size_t firstWin = 22 + 18, firstEnh = 88;
  auto patched = [](std::string s, std::size_t at, std::uint32_t v) {
    Patch32(s, at, v);
    return s;
  };
  std::string dibFar;
  for (std::int64_t v : {0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1000, 40, 120, 4, 0, 0x00CC0020, 1, 1})
    Put32(dibFar, static_cast<std::uint32_t>(v));
  std::string badText;
  for (std::int64_t v : {0, 0, 1, 1, 1, 0, 0, 0, 0, 0x10000, 76, 0, 0, 0, 0, 0, 0})
    Put32(badText, static_cast<std::uint32_t>(v));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"windows record past the end", patched(wmf, firstWin, 0x7FFFFFFF)},
      {"windows record of size zero", patched(wmf, firstWin, 0)},
      {"windows header larger than the file", patched(wmf, 22 + 6, 0x7FFFFFFF)},
      {"enhanced record past the end", patched(emf, firstEnh + 4, 0xFFFFFFF0)},
      {"enhanced record of size zero", patched(emf, firstEnh + 4, 0)},
      {"enhanced record size not in words", patched(emf, firstEnh + 4, 10)},
      {"enhanced header larger than the file", patched(emf, 48, static_cast<std::uint32_t>(emf.size() + 4))},
      {"enhanced header record past the end", patched(emf, 4, 0x10000)},
      {"enhanced frame of kilometres", EnhancedMetafileBytes().Bytes(2000000000, 2000000000)},
      {"enhanced empty frame", EnhancedMetafileBytes().Bytes(0, 0)},
      {"placeable box of kilometres", WinMetafileBytes().Record(0x0213, {1, 1}).Placeable(0, 0, 32767, 32767, 1)},
      {"placeable empty box", WinMetafileBytes().Record(0x0213, {1, 1}).Placeable(0, 0, 0, 0, 1440)},
      {"placeable no units", WinMetafileBytes().Record(0x0213, {1, 1}).Placeable(0, 0, 10, 10, 0)},
      {"windows polyline count past the record",
       WinMetafileBytes().Record(0x0325, {0x7FFF, 1, 2}).Placeable(0, 0, 10, 10, 1440)},
      {"windows polypolygon counts past the record",
       WinMetafileBytes().Record(0x0538, {2, 0x7FFF, 0x7FFF, 1, 2}).Placeable(0, 0, 10, 10, 1440)},
      {"windows text past the record", WinMetafileBytes().Record(0x0521, {1000, 0x4141}).Placeable(0, 0, 10, 10, 1440)},
      {"enhanced polyline count past the record",
       EnhancedMetafileBytes().Record(4, {0, 0, 0, 0, 0x40000000, 1, 2}).Bytes(100, 100)},
      {"enhanced polypolygon counts that do not add up",
       EnhancedMetafileBytes().Record(8, {0, 0, 0, 0, 2, 3, 2, 2, 0, 0, 1, 1, 2, 2, 3, 3}).Bytes(100, 100)},
      {"enhanced picture outside its record", EnhancedMetafileBytes().Raw(81, dibFar).Bytes(100, 100)},
      {"enhanced text longer than its record", EnhancedMetafileBytes().Raw(84, badText).Bytes(100, 100)},
      {"enhanced pen record too short", EnhancedMetafileBytes().Record(38, {1}).Bytes(100, 100)},
      {"neither kind", std::string(200, 'x')},
      {"nothing", std::string()},
  };
  for (const auto& c : cases) {
    TMetafile mf;
    EXPECT_FALSE(LoadMetafile(c.bytes, mf)) << c.what;
    EXPECT_TRUE(mf.Empty()) << c.what;
  }
  // Every cut-short copy of a good file is refused, whichever record it ends in.
  for (const std::string* whole : {&emf, &wmf})
    for (std::size_t n = 0; n < whole->size(); ++n) {
      TMetafile mf;
      EXPECT_FALSE(LoadMetafile(whole->substr(0, n), mf)) << n;
    }
  TMetafile none;
  EXPECT_FALSE(LoadWinMetafileBits(wmf.substr(22), 0, 100, none));
  EXPECT_FALSE(LoadWinMetafileBits(wmf.substr(22, 30), 100, 100, none));
}

TEST(MetafileFormat, HostileRecordsPlayInBoundedWork) {
  WinMetafileBytes w;
  w.Record(0x020C, {1, 1});                                 // window of one unit
  w.Record(0x02FA, {0, 30000, 0, 0xFF, 0});                 // pen 30000 units wide
  w.Record(0x012D, {0});
  w.Record(0x041B, {30000, 30000, -30000, -30000});         // rectangle of the whole plane
  w.Record(0x0418, {30000, 30000, -30000, -30000});         // and an ellipse
  w.Record(0x061C, {30000, 30000, 30000, 30000, -30000, -30000});
  w.Record(0x0214, {-30000, -30000});
  w.Record(0x0213, {30000, 30000});                         // line across it
  w.Record(0x0324, {3, -30000, -30000, 30000, -30000, 0, 30000});
  w.Record(0x02FB, {-30000, 0, 0, 0, 400, 0, 0, 0, 0});     // font of 30000 units
  w.Record(0x012D, {1});
  w.Record(0x0521, {2, 0x4141, 5, 5});
  w.Record(0x0521, {2, 0x4141, 30000, 30000});
  for (int i = 0; i < 3000; ++i) w.Record(0x001E, {});    // saved states past the cap
  w.Record(0x0127, {-30000});
  w.Record(0x0127, {1});
  w.Record(0x012D, {0xFFFF});                               // no such object
  w.Record(0x01F0, {0xFFFF});
  TMetafile wmf;
  ASSERT_TRUE(LoadMetafile(w.Placeable(0, 0, 10, 10, 96), wmf));

  EnhancedMetafileBytes e;
  e.Record(23 + 12, {0x4CBEBC20, 0, 0, 0x4CBEBC20, 0, 0});  // world transform of 1e8 (floats)
  e.Record(42, {-2000000000, -2000000000, 2000000000, 2000000000});
  e.Record(3, {0, 0, 0, 0, 3, -2000000000, 0, 2000000000, 0, 0, 2000000000});
  e.Record(17, {8});
  e.Record(9, {0, 0});                                      // zero window extent: ignored
  e.Record(9, {1, 1});
  e.Record(11, {2000000000, 2000000000});
  e.Record(43, {-5, -5, 5, 5});
  e.Record(34, {-1000000});
  TMetafile emf;
  ASSERT_TRUE(LoadMetafile(e.Bytes(254, 254), emf));

  for (const TMetafile* mf : {&wmf, &emf}) {
    TBitmap bmp(32, 32);
    PlayOn(*mf, bmp, Rect(0, 0, 32, 32));
    // The context is handed back in the state it was given.
    EXPECT_EQ(bmp.DC().GetMapMode(), MM_TEXT);
    EXPECT_FALSE(bmp.DC().HasClipRgn());
    EXPECT_EQ(bmp.DC().SaveDC(), 1);
  }
}

}  // namespace
}  // namespace pw
