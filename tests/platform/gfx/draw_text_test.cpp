// DrawText: line breaking, word wrapping, single-line placement, prefixes, ellipses and
// measuring, read from the pixels it draws.
#include "platform/gfx/draw_text.h"

#include <gtest/gtest.h>

#include "platform/gfx/bitmap.h"

namespace pw {
namespace {

// Prepares black text on a white ground. The ground is filled before the brush turns clear; a
// clear brush then keeps text from painting a background of its own.
class DrawTextTest : public ::testing::Test {
 protected:
  DrawTextTest() : bitmap(200, 60) {
    bitmap.Canvas().Brush().SetColor(clWhite);
    bitmap.Canvas().FillRect(Rect(0, 0, 200, 60));
    bitmap.Canvas().Brush().SetStyle(TBrushStyle::bsClear);
    bitmap.Canvas().Font().SetColor(clBlack);
  }
  // Takes the rectangle by value, so tests that read back a measured rectangle call DrawText
  // directly.
  int Draw(const AnsiString& text, TRect r, unsigned flags) { return DrawText(bitmap.Canvas(), text, r, flags); }
  // The box around every dark pixel.
  TRect Ink() {
    // Starts inside out, so the first dark pixel sets all four sides. With no dark pixel the box
    // comes back like this.
    TRect box{1000, 1000, -1, -1};
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x)
        if (GetRValue(bitmap.Pixel(x, y)) < 0x80) box = box.Union(Rect(x, y, x + 1, y + 1));
    return box;
  }
  int LineHeight() { return bitmap.Canvas().TextHeight("Wg"); }
  TBitmap bitmap;
};

TEST_F(DrawTextTest, BreaksLinesAtCarriageReturnsUnlessSingleLine) {
  // A carriage return and line feed together make one break, so this is three lines, not four.
  EXPECT_EQ(Draw("one\r\ntwo\nthree", Rect(0, 0, 200, 60), DT_LEFT), 3 * LineHeight());
  EXPECT_EQ(Draw("one\r\ntwo", Rect(0, 0, 200, 60), DT_SINGLELINE), LineHeight());
}

TEST_F(DrawTextTest, VerticalCentringNeedsASingleLine) {
  Draw("Text", Rect(0, 0, 200, 60), DT_VCENTER);
  EXPECT_LT(Ink().Top, LineHeight());  // ignored: drawn at the top
  // The first text has to be erased, or Ink would box both drawings. Erasing needs a solid brush
  // for a moment.
  bitmap.Canvas().Brush().SetStyle(TBrushStyle::bsSolid);
  bitmap.Canvas().FillRect(Rect(0, 0, 200, 60));
  bitmap.Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  Draw("Text", Rect(0, 0, 200, 60), DT_VCENTER | DT_SINGLELINE);
  EXPECT_NEAR((Ink().Top + Ink().Bottom) / 2, 30, 4);
}

TEST_F(DrawTextTest, WrapsWordsMeasuresAndAligns) {
  TRect r = Rect(0, 0, 60, 0);
  // DT_CALCRECT measures without drawing and writes the size into r, so the ink found below
  // belongs to the R alone.
  const int h = DrawText(bitmap.Canvas(), "aaa bbb ccc ddd", r, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_GT(h, LineHeight());
  EXPECT_EQ(r.Bottom, h);
  EXPECT_LE(r.Right, 60);
  Draw("R", Rect(0, 0, 200, 20), DT_RIGHT | DT_SINGLELINE);
  EXPECT_GT(Ink().Left, 180);
}

TEST_F(DrawTextTest, PrefixesVanishUnlessAsked) {
  TRect plain = Rect(0, 0, 200, 20), prefixed = plain;
  DrawText(bitmap.Canvas(), "Save", plain, DT_CALCRECT);
  DrawText(bitmap.Canvas(), "&Save", prefixed, DT_CALCRECT);
  EXPECT_EQ(prefixed.Right, plain.Right);
  // Reuses the measured rectangle; now the ampersand counts as a character and widens it.
  DrawText(bitmap.Canvas(), "&Save", prefixed, DT_CALCRECT | DT_NOPREFIX);
  EXPECT_GT(prefixed.Right, plain.Right);
}

TEST_F(DrawTextTest, EllipsesKeepTextInsideTheRectangle) {
  const AnsiString text = "A rather long line of text for a narrow cell";
  // Without clipping the full line runs past 80, which proves the text is too long before the
  // ellipsis is tried.
  Draw(text, Rect(0, 0, 80, 20), DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(Ink().Right, 80);
  bitmap.Canvas().Brush().SetStyle(TBrushStyle::bsSolid);
  bitmap.Canvas().FillRect(Rect(0, 0, 200, 60));
  bitmap.Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  Draw(text, Rect(0, 0, 80, 20), DT_SINGLELINE | DT_NOCLIP | DT_END_ELLIPSIS);
  EXPECT_LE(Ink().Right, 80);
  // The lower bound makes sure that the text is shortened no more than needed.
  EXPECT_GT(Ink().Right, 60);
  TRect path = Rect(0, 0, 80, 20), end = path;
  DrawText(bitmap.Canvas(), "C:\\folder\\deeper\\file.txt", path, DT_CALCRECT | DT_PATH_ELLIPSIS);
  DrawText(bitmap.Canvas(), "C:\\folder\\deeper\\file.txt", end, DT_CALCRECT | DT_END_ELLIPSIS);
  EXPECT_LE(path.Right, 80);
  EXPECT_LE(end.Right, 80);
}

}  // namespace
}  // namespace pw
