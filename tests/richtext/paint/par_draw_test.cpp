/*
 * Checks paragraph shading, borders and 3D frames by painting into a small bitmap and reading
 * single pixels back. The fixture builds a document with one body block and one paragraph and
 * gives it to the engine. Tests set attributes on that paragraph, then either go through Run,
 * which hands a hand-made line to ParDrawCallback, or call PaintShading, Draw3DFrame or
 * PaintParBorders directly. Bitmap and paragraph last for a whole test, so paintings that are to
 * be judged separately need a Clear, and sometimes an attribute reset, between them.
 */
#include "richtext/paint/par_draw.h"

#include <gtest/gtest.h>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {
namespace {

using pw::TColor;

// Doubles as the mark for an absent colour in the shading table, so a case cannot use this green
// as a real paint colour: its result would look the same as no painting.
constexpr TColor kGreen = pw::RGB(0, 200, 0);  // the untouched ground

// One canvas unit is one bitmap pixel here, while border widths are twips scaled at 600 units per
// inch. A width of 15 twips is therefore about 6 pixels (15 * 600 / 1440 = 6.25), enough for a
// probe on the outermost row or column to hit it.
class ParDrawTest : public ::testing::Test {
 protected:
  ParDrawTest() : bmp_(120, 100) {
    document_.SetRTFProps(&props_);
    body_ = document_.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    par_ = new TParagraph(body_);
    body_->FirstPar = par_;
    engine_.SetDocument(&document_, nullptr);
    Clear();
  }
  void Clear() { bmp_.DC().FillRect(pw::Rect(0, 0, bmp_.Width(), bmp_.Height()), {pw::TBrushStyle::bsSolid, kGreen}); }
  TColor At(int x, int y) { return bmp_.Pixel(x, y); }
  // Colour attributes hold an index into the property store, not the colour itself, so each colour
  // has to be registered in props_ before it goes into SetAttr.
  int Colour(TColor c) { return props_.ColorToIndex(c); }
  // The flags value 15 sets the four side bits together; a test that wants one side passes its bit
  // alone, such as 2 for the top.
  void AllBorders(int widthTW) {
    par_->SetAttr(attr::BorderFlags, 15);
    par_->SetAttr(attr::BorderType, 0);
    par_->SetAttr(attr::BorderWidth, widthTW);
    par_->SetAttr(attr::BorderColor, Colour(pw::RGB(0, 0, 255)));
  }
  // Paints one line through the callback in a single pass. The box covers columns 10 to 89 and
  // rows 10 to 69 (10 + 50 + 10 from Extra[1]), which is why the tests probe its edges at 10, 69
  // and 89. The state variable is handed back after the call so that a test can check it beside
  // the pixels.
  std::uint8_t Run(std::int32_t flags, bool borderPass, TQZPaintModes modes = qzpInPaintDesktop) {
    fmt::TQZVirtPageLineInfo line;
    line.Par = par_;
    line.Flags = flags;
    line.X = 10;
    line.Y = 10;
    line.Width = 80;
    line.Height = 50;
    line.Extra[1] = 10;  // the box reaches down to 70
    std::uint8_t state = borderPass ? kParDrawBorderPass : 0;
    ParDrawCallback(engine_, bmp_.Canvas(), &document_, state, line, modes, nullptr);
    return state;
  }

  // Members are destroyed in reverse order, so the engine goes before the document it was given,
  // and the document before the property store it was given. Keep this order when adding members.
  TQZRTFProps props_;
  doc::TQZRTFDataCollection document_;
  doc::TQZRTFDataBlock* body_ = nullptr;
  TParagraph* par_ = nullptr;
  TQZRTFEnginePaint engine_{nullptr};
  pw::TBitmap bmp_;
};

// The expected values fit whole-number division on each channel: black at 25 percent gives 255 -
// 255 * 25 / 100 = 255 - 63 = 192, and at 50 percent a zero channel gives 255 - 127 = 128. A
// negative percentage counts as 0 and so yields white.
TEST(ShadeColorTest, MixesTowardsWhite) {
  const struct {
    TColor colour;
    int percent;
    TColor expected;
  } cases[] = {
      {pw::clBlack, 25, pw::RGB(192, 192, 192)},
      {pw::RGB(255, 0, 0), 50, pw::RGB(255, 128, 128)},
      {pw::RGB(10, 20, 30), 100, pw::RGB(10, 20, 30)},
      {pw::RGB(10, 20, 30), 150, pw::RGB(10, 20, 30)},  // clamped to 100
      {pw::RGB(10, 20, 30), -5, pw::clWhite},
      {pw::clWhite, 40, pw::clWhite},
  };
  for (const auto& c : cases) EXPECT_EQ(ShadeColor(c.colour, c.percent), c.expected) << c.percent;
  const TColor shadow = pw::ColorToRGB(pw::clBtnShadow);
  EXPECT_EQ(ShadeColor(pw::clBtnShadow, 100), shadow);  // system colours resolve first
}

TEST_F(ParDrawTest, ShadingMixes) {
  const TColor black = pw::clBlack, white = pw::clWhite, red = pw::RGB(255, 0, 0), blue = pw::RGB(0, 0, 255);
  // The rows show which colour gets mixed with white. Over a white background it is the
  // foreground, but a background with a colour of its own takes its place: blue on red at 50 gives
  // 255, 128, 128, with no trace of blue.
  const struct {
    int type;        // -1: no ShadingType
    int value;       // -1: no ShadingValue
    TColor fore, back;  // kGreen: absent
    TQZPaintModes modes;
    TColor expected;
  } cases[] = {
      {-1, 25, black, white, 0, pw::RGB(192, 192, 192)},  // 25 % of the foreground over white
      {-1, -1, black, white, 0, black},                    // no value: the foreground
      {-1, 50, blue, red, 0, pw::RGB(255, 128, 128)},      // a coloured background is mixed
      {-1, -1, blue, red, 0, red},
      {2, -1, blue, red, 0, kGreen},                       // type 2 paints nothing
      {2, 30, black, white, 0, pw::RGB(179, 179, 179)},    // unless a value makes it type 0
      {-1, -1, kGreen, kGreen, 0, kGreen},                 // no colours: nothing
      {-1, -1, kGreen, kGreen, qzpPaintAllCellBackground, white},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.value << " " << c.expected);
    // The cases share one paragraph, so attributes from the previous row must go first. Otherwise
    // the value 25 of the first row would still apply in the second, which expects plain black.
    for (int id : {attr::ShadingType, attr::ShadingValue, attr::FGColor, attr::BGColor}) par_->SetAttrOrDel(id, 0);
    if (c.type >= 0) par_->SetAttr(attr::ShadingType, c.type);
    if (c.value >= 0) par_->SetAttr(attr::ShadingValue, c.value);
    if (c.fore != kGreen) par_->SetAttr(attr::FGColor, Colour(c.fore));
    if (c.back != kGreen) par_->SetAttr(attr::BGColor, Colour(c.back));
    Clear();
    PaintShading(engine_, bmp_.Canvas(), *par_, pw::Rect(10, 10, 50, 40), c.modes);
    EXPECT_EQ(At(10, 10), c.expected);
    EXPECT_EQ(At(49, 39), c.expected);
    // Right and bottom are exclusive: the rectangle ends at 50 and 40, so the last painted pixel
    // is (49, 39).
    EXPECT_EQ(At(50, 40), kGreen);
    // Holds for the rows that paint nothing too, so a caller can rely on a clear brush after each
    // of these calls.
    EXPECT_EQ(bmp_.Canvas().Brush().Style(), pw::TBrushStyle::bsClear);
  }
}

// The first colour goes to the top and left, the second to the bottom and right. With the
// exclusive edges 60 and 50 the far lines lie in column 59 and row 49, and the pixel next to the
// top line must already be ground.
TEST_F(ParDrawTest, ThinFrameIsOneUnitInTwoColours) {
  Draw3DFrame(engine_, bmp_.Canvas(), pw::RGB(255, 0, 0), pw::RGB(0, 0, 255), 1, pw::Rect(10, 10, 60, 50));
  EXPECT_EQ(At(30, 10), pw::RGB(255, 0, 0));  // top
  EXPECT_EQ(At(10, 30), pw::RGB(255, 0, 0));  // left
  EXPECT_EQ(At(30, 49), pw::RGB(0, 0, 255));  // bottom
  EXPECT_EQ(At(59, 30), pw::RGB(0, 0, 255));  // right
  EXPECT_EQ(At(30, 11), kGreen);
  EXPECT_EQ(At(30, 30), kGreen);
  EXPECT_EQ(At(60, 30), kGreen);
}

// The frame spans the whole bitmap, so its bands are columns 0 to 23 and 96 to 119, and rows 0 to
// 23 and 76 to 99. Most probes come in pairs, one on each side of a band's inner edge.
TEST_F(ParDrawTest, WideFrameBandsFollowTheLayoutResolution) {
  // 60 twips at 600 units per inch: 25 - 1 = 24 units.
  Draw3DFrame(engine_, bmp_.Canvas(), pw::clBtnFace, pw::clBtnShadow, 60, pw::Rect(0, 0, 120, 100));
  const TColor face = pw::ColorToRGB(pw::clBtnFace), shadow = pw::ColorToRGB(pw::clBtnShadow);
  EXPECT_EQ(At(0, 50), face);
  EXPECT_EQ(At(23, 50), face);
  EXPECT_EQ(At(24, 50), kGreen);
  EXPECT_EQ(At(60, 23), face);
  EXPECT_EQ(At(60, 24), kGreen);
  EXPECT_EQ(At(95, 50), kGreen);
  EXPECT_EQ(At(96, 50), shadow);
  EXPECT_EQ(At(119, 50), shadow);
  EXPECT_EQ(At(60, 75), kGreen);
  EXPECT_EQ(At(60, 76), shadow);
  EXPECT_EQ(At(60, 99), shadow);
  // The corners split along the diagonals.
  EXPECT_EQ(At(1, 97), face);
  // A corner pixel takes the colour of the side it lies nearer to. (1, 97) is 1 from the left and
  // 2 from the bottom, so it is face; (5, 99) is 5 from the left and 0 from the bottom, so it is
  // shadow.
  EXPECT_EQ(At(5, 99), shadow);
  EXPECT_EQ(At(116, 2), face);
  EXPECT_EQ(At(119, 5), shadow);
  EXPECT_EQ(bmp_.Canvas().Pen().Style(), pw::TPenStyle::psSolid);
}

// Four equal borders turn into a 3D frame in the border pass, and the line's flags decide which of
// the two button colours lies on top. The blue border colour is set so that an ordinary border
// would be noticed.
TEST_F(ParDrawTest, CellsWithFourBordersGetThreeDimensionalFrames) {
  AllBorders(1);
  const TColor face = pw::ColorToRGB(pw::clBtnFace), shadow = pw::ColorToRGB(pw::clBtnShadow);
  const TColor blue = pw::RGB(0, 0, 255);
  // A sunken frame line: light above and left, dark below and right, no blue border lines.
  EXPECT_EQ(Run(kLineSunkenFrame, true), 1);
  EXPECT_EQ(At(40, 10), face);
  EXPECT_EQ(At(10, 40), face);
  EXPECT_EQ(At(40, 69), shadow);
  EXPECT_EQ(At(89, 40), shadow);
  for (int x = 0; x < 120; ++x) EXPECT_NE(At(x, 10), blue);
  // A counted frame line: raised.
  Clear();
  EXPECT_EQ(Run(fmt::kLineCountsAsText, true), 1);
  EXPECT_EQ(At(40, 10), shadow);
  EXPECT_EQ(At(40, 69), face);
  // A merged cell's line is not framed.
  Clear();
  // The state is added after the framed runs because it stays on the paragraph; the same flag that
  // gave a frame just before must now leave row 10 as ground.
  par_->IncludeState(parstate::HorzMerged);
  EXPECT_EQ(Run(fmt::kLineCountsAsText, true), 1);
  EXPECT_EQ(At(40, 10), kGreen);
}

TEST_F(ParDrawTest, PassesSplitShadingAndBorders) {
  par_->SetAttr(attr::FGColor, Colour(pw::RGB(255, 0, 0)));
  par_->SetAttr(attr::BorderFlags, 2);  // top only
  par_->SetAttr(attr::BorderType, 0);
  par_->SetAttr(attr::BorderWidth, 15);
  par_->SetAttr(attr::BorderColor, Colour(pw::RGB(0, 0, 255)));
  // A sunken frame line without four sides: shading in the background pass, the ordinary
  // top border in the border pass.
  Run(kLineSunkenFrame, false);
  EXPECT_EQ(At(40, 40), pw::RGB(255, 0, 0));
  EXPECT_EQ(At(40, 10), pw::RGB(255, 0, 0));
  // There is no Clear before this run, so it paints over the background pass as in real use. The
  // centre must stay red, which shows that the border pass does not shade again.
  Run(kLineSunkenFrame, true);
  EXPECT_EQ(At(40, 10), pw::RGB(0, 0, 255));
  EXPECT_EQ(At(40, 40), pw::RGB(255, 0, 0));
  // An ordinary line: everything in the background pass, nothing in the border pass.
  Clear();
  // The border pass runs first on a fresh ground; after the background pass its painting nothing
  // could no longer be seen.
  Run(0, true);
  EXPECT_EQ(At(40, 40), kGreen);
  Run(0, false);
  EXPECT_EQ(At(40, 40), pw::RGB(255, 0, 0));
  EXPECT_EQ(At(40, 10), pw::RGB(0, 0, 255));
  EXPECT_EQ(At(10, 40), pw::RGB(255, 0, 0));  // no left side
}

TEST_F(ParDrawTest, HiddenTableBordersAndGridLines) {
  par_->IncludeState(parstate::Cell);
  par_->SetAttr(attr::BorderFlags, 2);
  par_->SetAttr(attr::BorderType, 0);
  par_->SetAttr(attr::BorderWidth, 15);
  par_->SetAttr(attr::BorderColor, Colour(pw::RGB(0, 0, 255)));
  engine_.HideTableBorders = qzHideOnScreen;
  engine_.GridLineColor = pw::RGB(200, 0, 200);
  // Just the top border is set, yet the left side is expected in the grid colour as well: grid
  // lines appear both for a hidden side and for a side that has no border.
  Run(0, false, qzpInPaintDesktop | qzpShowGridlines);
  EXPECT_EQ(At(40, 10), pw::RGB(200, 0, 200));  // the hidden top side shows as a grid line
  EXPECT_EQ(At(10, 40), pw::RGB(200, 0, 200));
  Clear();
  // Without the desktop mode bit the on-screen hiding does not apply, so the same attributes now
  // give the real blue border.
  Run(0, false, 0);  // printing: shown
  EXPECT_EQ(At(40, 10), pw::RGB(0, 0, 255));
}

TEST_F(ParDrawTest, EqualNeighboursShareOneFrame) {
  const TColor blue = pw::RGB(0, 0, 255);
  auto* second = new TParagraph(body_);
  // The siblings are linked by hand in both directions, since the painter has to find the next
  // paragraph from the first and the previous one from the second.
  par_->NextSibling = second;
  second->PrevSibling = par_;
  for (TParagraph* p : {par_, second}) {
    p->SetAttr(attr::BorderFlags, 15);
    p->SetAttr(attr::BorderType, 0);
    p->SetAttr(attr::BorderWidth, 15);
    p->SetAttr(attr::BorderColor, Colour(blue));
    p->SetLineCount(1);
  }
  // Paints one 30-pixel box directly, without the callback. The calls at 10 and 40 give boxes over
  // rows 10 to 39 and 40 to 69 that touch without overlapping.
  const auto paint = [&](TParagraph* p, int top) {
    fmt::TQZVirtPageLineInfo line;
    line.Par = p;
    TQZBorders borders;
    p->GetBorders(borders, true, true);
    PaintParBorders(engine_, bmp_.Canvas(), p, false, nullptr, false, qzpInPaintDesktop, line,
                    pw::Rect(10, top, 90, top + 30), borders, 0);
  };
  paint(par_, 10);
  paint(second, 40);
  EXPECT_EQ(At(50, 10), blue);  // the run's top
  EXPECT_EQ(At(10, 20), blue);
  EXPECT_EQ(At(10, 50), blue);
  bool bottom = false;  // the run's bottom, near the end of the second box
  for (int y = 60; y < 70; ++y) bottom |= At(50, y) == blue;
  EXPECT_TRUE(bottom);
  // Rows 30 to 49 take in the bottom of the first box and the top of the second, so a line from
  // either paragraph would be caught.
  for (int y = 30; y < 50; ++y) EXPECT_NE(At(50, y), blue) << y;  // nothing between them

  // A paragraph that keeps its own frame (0x200 ... differs) stands apart.
  Clear();
  // Both paragraphs get the same flags, so their borders still match; the line between them comes
  // back because of the 0x400 bit alone.
  second->SetAttr(attr::BorderFlags, 15 | 0x400);
  par_->SetAttr(attr::BorderFlags, 15 | 0x400);
  paint(par_, 10);
  paint(second, 40);
  bool lineBetween = false;
  for (int y = 30; y < 50; ++y) lineBetween |= At(50, y) == blue;
  EXPECT_TRUE(lineBetween);
}

TEST_F(ParDrawTest, NeighbouringCellsDrawTheSharedEdgeOnce) {
  const TColor blue = pw::RGB(0, 0, 255), red = pw::RGB(255, 0, 0);
  auto* right = new TParagraph(body_);
  par_->NextSibling = right;
  right->PrevSibling = par_;
  for (TParagraph* p : {par_, right}) {
    p->IncludeState(parstate::Cell);
    p->SetAttr(attr::BorderFlags, 15);
    p->SetAttr(attr::BorderType, 0);
    p->SetAttr(attr::BorderWidth, 15);
  }
  // Paints just the left cell, in blue, and reports whether its right edge appeared. Colour and
  // bottom type are set anew on each call, so the order of the calls does not matter.
  const auto rightEdgeDrawn = [&](TColor rightCellColour, int bottomType) {
    par_->SetAttr(attr::BorderColor, Colour(blue));
    right->SetAttr(attr::BorderColor, Colour(rightCellColour));
    par_->SetAttrOrDel(attr::BorderTypeB, bottomType);
    Clear();
    fmt::TQZVirtPageLineInfo line;
    line.Par = par_;
    TQZBorders borders;
    par_->GetBorders(borders, true, true);
    // For cells the paragraph argument is null and the flag after it true, so the painter gets the
    // cell through line.Par.
    PaintParBorders(engine_, bmp_.Canvas(), nullptr, true, nullptr, false, qzpInPaintDesktop, line,
                    pw::Rect(10, 10, 60, 60), borders, 0);
    EXPECT_EQ(At(10, 30), blue);  // the left side is always drawn
    bool drawn = false;
    // The box ends before column 60; scanning 55 to 61 finds the edge without fixing its exact
    // place or thickness.
    for (int x = 55; x < 62; ++x) drawn |= At(x, 30) == blue;
    return drawn;
  };
  EXPECT_FALSE(rightEdgeDrawn(blue, 0));  // equal: the right neighbour draws it
  EXPECT_TRUE(rightEdgeDrawn(red, 0));    // another colour: both draw
  EXPECT_TRUE(rightEdgeDrawn(blue, 4));   // a bottom of type 4 keeps the right side
}

// Installing is counted. Loading the unit accounts for one installation, so the extra Init and
// Finish cancel out and the callback must remain. The test stops there, leaving it in place for
// tests that run later.
TEST(ParDrawUnitTest, CallbackStaysUntilTheLastFinish) {
  ASSERT_NE(ParDrawProc(), nullptr);  // installed when the unit was loaded
  InitParDraw();
  FinishParDraw();
  EXPECT_EQ(ParDrawProc(), &ParDrawCallback);
}

}  // namespace
}  // namespace qz::paint
