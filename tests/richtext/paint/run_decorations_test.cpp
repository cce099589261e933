/*
 * Draws underlines, strike-outs and misspelling waves into a white bitmap and checks which pixel
 * rows receive ink. Each test fills a pending record with a horizontal span, a vertical position
 * and a kind or flag, and passes it to the matching draw function, which clears the record once it
 * has drawn. The fixture makes one layout unit equal one screen pixel, so the expected rows can be
 * worked out directly from the position.
 */
#include "richtext/paint/run_decorations.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {
namespace {

using pw::TColor;

constexpr TColor kInk = pw::RGB(200, 0, 0);

// Canvas units equal screen pixels (w = 1) unless a test raises the layout resolution.
class DecorationTest : public ::testing::Test {
 protected:
  // The screen resolution is global to the process, so it is set for each test along with the
  // engine's layout resolution; both at 96 give the 1:1 scale.
  DecorationTest() : bmp_(120, 60) {
    QZGlobals().ScreenResolution = 96;
    engine_.LayoutResX = engine_.LayoutResY = 96;
    Clear();
  }
  void Clear() { bmp_.DC().FillRect(pw::Rect(0, 0, bmp_.Width(), bmp_.Height()), {pw::TBrushStyle::bsSolid, pw::clWhite}); }
  // Rows holding ink, and the inked pixels of one row between x 10 and 100.
  std::set<int> InkedRows() {
    // Pixels must match the ink exactly; a gray or blended pixel does not count.
    std::set<int> rows;
    for (int y = 0; y < bmp_.Height(); ++y)
      for (int x = 0; x < bmp_.Width(); ++x)
        if (bmp_.Pixel(x, y) == kInk) rows.insert(y);
    return rows;
  }
  // The range matches the span the tests draw, 10 up to but not including 100, so an unbroken line
  // counts 90.
  int InkInRow(int y) {
    int n = 0;
    for (int x = 10; x < 100; ++x) n += bmp_.Pixel(x, y) == kInk;
    return n;
  }
  // Clears first and leaves the picture in place afterwards, so a caller can also use InkInRow on
  // it. The drawing must reset the kind and put the pen back to solid, or a dotted style would
  // leak into the next line drawn.
  std::set<int> Underline(int kind, TQZPaintModes modes = qzpInPaintDesktop, int fontSize = 1000) {
    Clear();
    TQZPendingUnderline pending{kind, kInk, 10, 100, 20, fontSize};
    DrawUnderline(engine_, bmp_.Canvas(), pending, modes, false);
    EXPECT_EQ(pending.Kind, 0);
    EXPECT_EQ(bmp_.Canvas().Pen().Style(), pw::TPenStyle::psSolid);
    return InkedRows();
  }

  TQZRTFEnginePaint engine_{nullptr};
  pw::TBitmap bmp_;
};

TEST_F(DecorationTest, UnderlineKindsLieOnTheirRows) {
  const struct {
    int kind;
    std::set<int> rows;
    bool gaps;
  } cases[] = {
      {1, {22}, false},       // single: pen width 1, one below that
      {16, {22}, false},      // words
      {2, {21}, true},        // dotted
      {3, {21}, true},        // dash
      {4, {21}, true},        // dash-dot
      {5, {21}, true},        // dash-dot-dot
      {6, {21, 23}, false},   // double
      {8, {21}, true},        // long dash
      {17, {18, 19, 20, 21, 22}, false},  // wave: two pixels up and down
      {18, {19, 20}, false},              // curly
      {7, {16, 17, 18, 19, 20, 21, 22, 23, 24}, false},  // heavy wave
      {15, {18, 19, 20, 21, 22, 23, 24}, false},         // double wave: a second one 2 lower
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::set<int> rows = Underline(c.kind);
    EXPECT_EQ(rows, c.rows);
    // Ink is counted for these three kinds; for the rest the table checks the rows alone.
    if (c.kind == 1 || c.kind == 2 || c.kind == 6) {
      const int row = *c.rows.begin();
      const int inked = InkInRow(row);
      if (c.gaps)
        EXPECT_LT(inked, 80);
      else
        EXPECT_EQ(inked, 90);
    }
  }
  EXPECT_TRUE(Underline(0).empty());
  const std::set<int> thick = Underline(9);
  EXPECT_EQ(thick.size(), 2u);
  EXPECT_TRUE(thick.count(22) == 1);
}

TEST_F(DecorationTest, UnderlineWidthFollowsFontSizeAndFineOption) {
  // Just below 15 points the line is still one pixel on row 22, as at 10 points. With the fine
  // option a 20-point text gets one row as well, and it moves up to 21.
  EXPECT_EQ(Underline(1, qzpInPaintDesktop, 1499), (std::set<int>{22}));
  // 20 points at 96 units per inch: MulDiv(2000, 96, 86400) = 2 units wide, 2 + 1 below.
  const std::set<int> wide = Underline(1, qzpInPaintDesktop, 2000);
  EXPECT_EQ(wide.size(), 2u);
  EXPECT_TRUE(wide.count(23) == 1);
  engine_.SetViewOptions(engine_.GetViewOptions() | qzDrawFineUnderlines);
  EXPECT_EQ(Underline(1, qzpInPaintDesktop, 2000), (std::set<int>{21}));
}

TEST_F(DecorationTest, PrintedDotsComeFromThePatternRoutine) {
  // On screen the pen's dot style, on a device the pattern routine's dots, 96 / 40 = 2.4 apart.
  Underline(2, qzpOutputToPrinter);
  const int printed = InkInRow(21);
  // A span of 90 with dots 2.4 apart holds about 37 of them; the bounds leave room for how they
  // fall on whole pixels.
  EXPECT_GT(printed, 30);
  EXPECT_LT(printed, 45);
  Underline(2, qzpInPaintForPDF);
  EXPECT_EQ(InkInRow(21), printed);
}

TEST_F(DecorationTest, GrayModeDrawsGray) {
  TQZPendingUnderline pending{1, kInk, 10, 100, 20, 1000};
  DrawUnderline(engine_, bmp_.Canvas(), pending, qzpInPaintDesktop, true);
  // Read directly, since the helpers look for the ink colour, which gray mode replaces.
  EXPECT_EQ(bmp_.Pixel(50, 22), pw::RGB(128, 128, 128));
}

TEST_F(DecorationTest, DoubleStrikeOutAddsALineAThirtiethOfAnInchHigher) {
  TQZPendingStrikeOut strike{2, kInk, 10, 100, 30};
  DrawStrikeOut(engine_, bmp_.Canvas(), strike);
  EXPECT_EQ(strike.Kind, 0);
  // At 96 units per inch a thirtieth is 3.2, so the second line lies 3 above the first: 30 - 3 =
  // 27.
  EXPECT_EQ(InkedRows(), (std::set<int>{27, 30}));
  Clear();
  strike = {1, kInk, 10, 100, 30};
  DrawStrikeOut(engine_, bmp_.Canvas(), strike);
  EXPECT_EQ(InkedRows(), (std::set<int>{30}));
  EXPECT_EQ(InkInRow(30), 90);
}

TEST_F(DecorationTest, MisspellingWaveHangsTwoPixelsBelow) {
  TQZPendingMisspelling mark{true, 10, 100, 20};
  engine_.SetViewOptions(0);
  DrawMisspellWave(engine_, bmp_.Canvas(), mark, kInk);
  EXPECT_FALSE(mark.Pending);
  EXPECT_EQ(InkedRows(), (std::set<int>{20, 21, 22, 23, 24}));
  Clear();
  // Drawing cleared the Pending flag, so the record has to be filled again before the second style
  // can be tried.
  mark = {true, 10, 100, 20};
  engine_.SetViewOptions(fmt::qzTraditionalMisspellMarkers);
  DrawMisspellWave(engine_, bmp_.Canvas(), mark, kInk);
  EXPECT_EQ(InkedRows(), (std::set<int>{21, 22}));
}

// At 192 units per inch a screen pixel is 192 / 96 = 2 units, and the double line's offsets of 1
// and 3 become 2 and 6. Row 24 must remain free as the gap between the lines.
TEST_F(DecorationTest, ScreenPixelScalesWithTheLayoutResolution) {
  engine_.LayoutResX = engine_.LayoutResY = 192;
  EXPECT_EQ(ScreenPixelUnits(engine_), 2);
  const std::set<int> rows = Underline(6);  // lines 2 wide at y + 2 and y + 6
  EXPECT_TRUE(rows.count(22) == 1 && rows.count(26) == 1);
  EXPECT_TRUE(rows.count(24) == 0);
  // 20 / 96 would come to 0, so the result is held at a minimum of 1. The vertical resolution is
  // still 192, which shows that the horizontal one decides.
  engine_.LayoutResX = 20;
  EXPECT_EQ(ScreenPixelUnits(engine_), 1);
}

}  // namespace
}  // namespace qz::paint
