// Metafiles: recorded calls play back to the same pixels as direct drawing, comments keep
// their bytes and order and travel into other metafiles, copies keep their source pixels,
// stretched playback, pictures of both kinds, and the dash patterns of one-pixel pens.
#include "platform/gfx/metafile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/picture.h"

namespace pw {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Absolute white here is what the pixel checks read later as "nothing was drawn", so each target
// is cleared before use.
void Clear(TBitmap& bmp) {
  bmp.DC().FillRect(Rect(0, 0, bmp.Width(), bmp.Height()), {TBrushStyle::bsSolid, clWhite});
}

// Records what `draw` draws on a canvas into the metafile.
void Record(TMetafile& mf, const std::function<void(TCanvas&)>& draw) {
  // The recording canvas exists only during this call, so it is gone before the caller plays the
  // metafile.
  TMetafileCanvas canvas(mf);
  draw(canvas);
}

// The brush colour stays set on the canvas afterwards, so later fills there use it until it is
// changed.
void FillWith(TCanvas& canvas, const TRect& r, TColor c) {
  canvas.Brush().SetColor(c);
  canvas.FillRect(r);
}

// Draws the same things on a bitmap directly and through a metafile, then compares.
void ExpectSamePixels(const std::function<void(TCanvas&)>& draw) {
  // Both bitmaps have the size of the metafile frame, so playback maps one to one. `draw` runs
  // twice, once on each canvas, and must therefore not carry state from one run to the next.
  TBitmap direct(48, 32), played(48, 32);
  Clear(direct);
  Clear(played);
  draw(direct.Canvas());
  TMetafile mf;
  mf.SetSize(48, 32);
  Record(mf, draw);
  // Guards against a hollow pass: a `draw` that leaves the bitmap white would compare equal even
  // if nothing had been recorded.
  EXPECT_FALSE(mf.Empty());
  mf.Play(played.DC());
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(played.Pixel(x, y), direct.Pixel(x, y)) << x << "," << y;
}

TEST(MetafileTest, PlaybackDrawsWhatTheRecordingDrew) {
  ExpectSamePixels([](TCanvas& c) {
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(2, 2, 12, 9));
    c.Pen().SetColor(clBlue);
    c.Pen().SetWidth(2);
    c.MoveTo(0, 20);
    c.LineTo(40, 25);
    c.Brush().SetStyle(TBrushStyle::bsClear);
    c.Rectangle(20, 2, 30, 12);
    // The clip cuts the ellipse at x 44 and y 16. RestoreDC(-1) undoes the latest save, and the
    // last pixel set below, at (47, 31), lies outside that clip, so it shows up only if playback
    // restores the state too.
    c.Handle()->SaveDC();
    c.Handle()->IntersectClipRect(0, 0, 44, 16);
    c.Brush().SetColor(clLime);
    c.Ellipse(32, 4, 46, 30);
    c.Handle()->RestoreDC(-1);
    c.Font().SetName("Arial");
    c.Font().SetHeight(-12);
    c.TextOut(4, 14, "Ab");
    c.SetPixel(47, 31, clFuchsia);
  });
}

TEST(MetafileTest, WideTextAndOutlinesPlayBackAsDrawn) {
  ExpectSamePixels([](TCanvas& c) {
    c.Font().SetName("Arial");
    c.Font().SetHeight(-14);
    c.Brush().SetStyle(TBrushStyle::bsClear);
    // The explicit advances place "b" 20 units after the start of "a", at x 22, whatever the
    // font's own widths are.
    c.ExtTextOutW(2, 2, 0, nullptr, u"ab", {20, 8});
    DeviceContext& dc = *c.Handle();
    // Text drawn between BeginPath and EndPath adds its outlines to the path instead of painting.
    // StrokePath uses the pen selected at that moment, so the order of these calls has to survive
    // recording.
    dc.BeginPath();
    c.ExtTextOutW(2, 14, 0, nullptr, u"OO", {});
    dc.EndPath();
    dc.SelectPen({TPenStyle::psSolid, 1, clRed});
    dc.StrokePath();
  });
}

TEST(MetafileTest, MappingModesRecordedWithTheirCalls) {
  ExpectSamePixels([](TCanvas& c) {
    DeviceContext& dc = *c.Handle();
    // The window of 10 by 10 maps onto 20 by 30, a scale of 2 across and 3 down. With the origin
    // at (4, 1), the rectangle below covers x 4 to 14 and y 1 to 10 in pixels.
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(10, 10);
    dc.SetViewportExt(20, 30);
    dc.SetViewportOrg(4, 1);
    c.Brush().SetColor(clNavy);
    c.FillRect(Rect(0, 0, 5, 3));
  });
}

TEST(MetafileTest, CommentsKeepTheirBytesAndPlaceAmongTheCalls) {
  TMetafile mf;
  mf.SetSize(10, 10);
  // The zero in the middle and the 255 would expose any handling of comments as terminated strings
  // or signed values.
  const auto first = Bytes({1, 0, 255, 7}), second = Bytes({42});
  {
    TMetafileCanvas canvas(mf);
    DeviceContext& dc = *canvas.Handle();
    EXPECT_TRUE(dc.GdiComment(first.size(), first.data()));
    canvas.FillRect(Rect(0, 0, 2, 2));
    dc.GdiComment(second.size(), second.data());
    // A comment of no bytes is valid and still takes up a record of its own.
    dc.GdiComment(0, nullptr);
  }
  ASSERT_EQ(mf.RecordCount(), 4u);
  EXPECT_TRUE(mf.IsComment(0));
  EXPECT_FALSE(mf.IsComment(1));
  // Asking a drawing record for comment data gives an empty result, just as an empty comment does;
  // IsComment tells the two apart.
  EXPECT_TRUE(mf.CommentData(1).empty());
  EXPECT_EQ(mf.CommentData(0), first);
  EXPECT_EQ(mf.Comments(), (std::vector<std::vector<std::uint8_t>>{first, second, {}}));

  // Played into another metafile, the comments arrive unchanged and in their places.
  TMetafile copy;
  copy.SetSize(10, 10);
  {
    TMetafileCanvas canvas(copy);
    mf.Play(*canvas.Handle());
  }
  ASSERT_EQ(copy.RecordCount(), 4u);
  EXPECT_TRUE(copy.IsComment(0) && !copy.IsComment(1) && copy.IsComment(2) && copy.IsComment(3));
  EXPECT_EQ(copy.Comments(), mf.Comments());
}

TEST(MetafileTest, PlayingIntoItselfAppendsOneCopy) {
  TMetafile mf;
  mf.SetSize(10, 10);
  TMetafileCanvas canvas(mf);
  canvas.FillRect(Rect(0, 0, 2, 2));
  const auto data = Bytes({5});
  canvas.Handle()->GdiComment(data.size(), data.data());
  // Playback must stop at the two records present when it starts. If it also ran over those it
  // appends, it would never reach the end.
  mf.Play(*canvas.Handle());
  EXPECT_EQ(mf.RecordCount(), 4u);
  EXPECT_EQ(mf.Comments().size(), 2u);
}

TEST(MetafileTest, ContextsThatRecordNothingIgnoreComments) {
  TBitmap bmp(4, 4);
  const auto data = Bytes({9, 9});
  EXPECT_TRUE(bmp.DC().GdiComment(data.size(), data.data()));
  EXPECT_EQ(bmp.DC().Recorder(), nullptr);
  // A null pointer is refused when the size is not zero, even by a context that records nothing.
  EXPECT_FALSE(bmp.DC().GdiComment(4, nullptr));
}

// If the inner calls were recorded as well, playback would run them twice: once on their own and
// once inside the outer call.
TEST(MetafileTest, InnerCallsOfARecordedCallAreNotRecordedAgain) {
  TMetafile mf;
  mf.SetSize(40, 20);
  {
    TMetafileCanvas canvas(mf);
    const TRect box = Rect(0, 0, 30, 15);
    // Opaque text fills its background and saves and restores the state inside.
    canvas.Handle()->ExtTextOut(1, 1, ETO_OPAQUE | ETO_CLIPPED, &box, "x");
    canvas.Rectangle(1, 1, 5, 5);  // goes through the rounded rectangle
  }
  EXPECT_EQ(mf.RecordCount(), 2u);
}

TEST(MetafileTest, RecordedCopiesKeepTheSourceAsItWas) {
  TBitmap src(4, 4), target(10, 10);
  src.DC().FillRect(Rect(0, 0, 4, 4), {TBrushStyle::bsSolid, clRed});
  Clear(target);
  TMetafile mf;
  mf.SetSize(10, 10);
  {
    TMetafileCanvas canvas(mf);
    canvas.Draw(2, 2, src);
    canvas.StretchDraw(Rect(6, 6, 8, 8), src);
    // This bitmap is destroyed before playback, so the metafile cannot depend on it still
    // existing. Only its yellow pixel is opaque, and it lands at (1, 8).
    TBitmap keyed(2, 2);
    keyed.DC().FillRect(Rect(0, 0, 2, 2), {TBrushStyle::bsSolid, clBlue});
    keyed.SetPixel(1, 0, clYellow);
    keyed.SetTransparent(true);
    keyed.SetTransparentColor(clBlue);
    canvas.Draw(0, 8, keyed);
  }
  // Repainting the source after recording shows whether playback uses the pixels from the time of
  // the call: red must appear, not green.
  src.DC().FillRect(Rect(0, 0, 4, 4), {TBrushStyle::bsSolid, clGreen});
  mf.Play(target.DC());
  EXPECT_EQ(target.Pixel(2, 2), clRed);
  EXPECT_EQ(target.Pixel(5, 5), clRed);
  EXPECT_EQ(target.Pixel(7, 7), clRed);
  EXPECT_EQ(target.Pixel(6, 2), clWhite);
  EXPECT_EQ(target.Pixel(0, 8), clWhite);
  EXPECT_EQ(target.Pixel(1, 8), clYellow);
  EXPECT_EQ(target.Pixel(1, 9), clWhite);
}

TEST(MetafileTest, StretchedPlaybackMapsTheFrameOntoTheRectangle) {
  TMetafile mf;
  mf.SetSize(20, 10);
  Record(mf, [](TCanvas& canvas) {
    FillWith(canvas, Rect(0, 0, 10, 5), clRed);
    canvas.Handle()->IntersectClipRect(10, 0, 20, 10);
    FillWith(canvas, Rect(0, 5, 20, 10), clBlue);  // only its right half passes the clip
  });
  TBitmap target(50, 30);
  Clear(target);
  // The 20 by 10 frame goes onto 40 by 20 at offset (5, 4). Red covers x 5 to 25 and y 4 to 14;
  // blue, cut by the equally scaled clip, covers x 25 to 45 and y 14 to 24. Right and bottom edges
  // are exclusive.
  mf.Play(target.DC(), Rect(5, 4, 45, 24));  // twice the size, moved
  EXPECT_EQ(target.Pixel(5, 4), clRed);
  EXPECT_EQ(target.Pixel(24, 13), clRed);
  EXPECT_EQ(target.Pixel(25, 13), clWhite);
  EXPECT_EQ(target.Pixel(24, 14), clWhite);
  EXPECT_EQ(target.Pixel(25, 14), clBlue);
  EXPECT_EQ(target.Pixel(44, 23), clBlue);
  EXPECT_EQ(target.Pixel(45, 23), clWhite);
  EXPECT_EQ(target.Pixel(4, 23), clWhite);

  mf.Play(target.DC(), Rect(0, 0, 0, 10));  // empty destination: nothing
  EXPECT_EQ(target.Pixel(0, 0), clWhite);
}

TEST(MetafileTest, PlaybackStaysInsideTheTargetsClip) {
  TMetafile mf;
  mf.SetSize(10, 10);
  Record(mf, [](TCanvas& canvas) { FillWith(canvas, Rect(0, 0, 10, 10), clRed); });
  TBitmap target(10, 10);
  Clear(target);
  target.DC().IntersectClipRect(0, 0, 5, 10);
  mf.Play(target.DC());
  EXPECT_EQ(target.Pixel(4, 9), clRed);
  EXPECT_EQ(target.DC().GetPixel(5, 0), clNone);  // clipped away, as the target asked
  // With the clip removed, the pixel still has the white from Clear, so playback did not paint
  // there.
  target.DC().SelectClipRgn(nullptr);
  EXPECT_EQ(target.Pixel(5, 0), clWhite);
}

TEST(MetafileTest, PicturesOfBothKindsDrawOnACanvas) {
  TPicture picture;
  EXPECT_TRUE(picture.Empty());
  TBitmap& bmp = picture.NewBitmap(2, 2);
  bmp.DC().FillRect(Rect(0, 0, 2, 2), {TBrushStyle::bsSolid, clRed});
  EXPECT_EQ(picture.Width(), 2);
  TBitmap target(20, 20);
  Clear(target);
  target.Canvas().Draw(1, 1, picture);
  EXPECT_EQ(target.Pixel(2, 2), clRed);
  EXPECT_EQ(target.Pixel(3, 3), clWhite);

  TMetafile& mf = picture.NewMetafile(4, 4);
  // The picture holds one kind at a time, so `bmp` must not be used from here on.
  EXPECT_EQ(picture.Bitmap(), nullptr);
  Record(mf, [](TCanvas& canvas) { FillWith(canvas, Rect(0, 0, 2, 4), clBlue); });
  // The 4 by 4 frame doubles to 8 by 8, so the blue half covers x 10 to 14, with 13 its last
  // column.
  target.Canvas().StretchDraw(Rect(10, 10, 18, 18), picture);
  EXPECT_EQ(target.Pixel(13, 17), clBlue);
  EXPECT_EQ(target.Pixel(14, 10), clWhite);
}

TEST(PenStyleTest, OnePixelPensDrawTheirPatternAndWidePensDrawSolid) {
  TBitmap bmp(40, 4);
  Clear(bmp);
  DeviceContext& dc = bmp.DC();
  dc.SelectPen({TPenStyle::psDot, 1, clBlack, TPenMode::pmCopy});
  dc.MoveTo(0, 0);
  dc.LineTo(12, 0);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(bmp.Pixel(x, 0), (x % 6) < 3 ? clBlack : clWhite) << x;
  // Width 0 also counts as a one-pixel pen. Its dash is 18 pixels on and 6 off, so 17 ends the
  // first dash and 24 starts the second.
  dc.SelectPen({TPenStyle::psDash, 0, clBlack, TPenMode::pmCopy});
  dc.MoveTo(0, 1);
  dc.LineTo(30, 1);
  EXPECT_EQ(bmp.Pixel(17, 1), clBlack);
  EXPECT_EQ(bmp.Pixel(18, 1), clWhite);
  EXPECT_EQ(bmp.Pixel(24, 1), clBlack);
  // At width 2 the dot style leaves no gaps: pixels 3 to 5, white in the first line, are black
  // here.
  dc.SelectPen({TPenStyle::psDot, 2, clBlack, TPenMode::pmCopy});
  dc.MoveTo(0, 3);
  dc.LineTo(12, 3);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(bmp.Pixel(x, 3), clBlack) << x;
}

}  // namespace
}  // namespace pw
