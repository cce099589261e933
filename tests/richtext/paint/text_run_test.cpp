// Flushing text runs: characters placed by their advances, selection cells before transparent
// text, opaque backgrounds, raised and lowered text, capitalisation, blanks, visible blanks,
// text effects and the trailing blanks of a line. Drawn in Arial (the Liberation Sans file).
#include "richtext/paint/text_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {
namespace {

using pw::TColor;

constexpr TColor kRunGround = pw::clWhite;
constexpr TColor kYellow = pw::RGB(255, 255, 0);
constexpr TColor kRed = pw::RGB(255, 0, 0);
const TColor kSelection = pw::ColorToRGB(static_cast<TColor>(kQZDefaultSelectionColor));

class TextRunTest : public ::testing::Test {
 protected:
  TextRunTest() : bmp_(200, 60) {
    QZGlobals().ScreenResolution = 96;
    document_.SetRTFProps(&props_);
    body_ = document_.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    par_ = new TParagraph(body_);
    body_->FirstPar = par_;
    par_->SetPlainText(u"ab");
    engine_.SetDocument(&document_, nullptr);
    engine_.LayoutResX = engine_.LayoutResY = 96;
    bmp_.DC().SetTextAlign(pw::TA_BASELINE);  // as the page painter leaves it
    Clear();
  }
  void Clear() { bmp_.DC().FillRect(pw::Rect(0, 0, bmp_.Width(), bmp_.Height()), {pw::TBrushStyle::bsSolid, kRunGround}); }
  TColor At(int x, int y) { return bmp_.Pixel(x, y); }
  // Starts a run at x 10 on a line from y 10 to 50 with its baseline at 40.
  void Start(std::u16string_view text, std::vector<int> advances, TColor colour = pw::clBlack) {
    pw::TCanvas& canvas = bmp_.Canvas();
    canvas.Font().SetName("Arial");
    canvas.Font().SetHeight(-20);
    canvas.Font().SetColor(colour);
    canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
    TQZPendingRun& run = painter_.Run;
    run = TQZPendingRun();
    for (std::size_t i = 0; i < text.size(); ++i) run.Add(text[i], advances[i]);
    run.Left = 10;
    run.Right = 190;
    run.RightLimit = 190;
    run.BaselineY = 40;
    run.LineTop = 10;
    run.LineHeight = 40;
    run.Paint.TextColor = colour;
  }
  void Background(TColor colour) {
    painter_.Run.Paint.BackgroundSet = true;
    painter_.Run.Paint.BackgroundColor = colour;
    bmp_.Canvas().Brush().SetColor(colour);
  }
  void Flush() {
    painter_.FlushTextRun(par_, 0, painter_.Run.Count() - 1);
    EXPECT_EQ(painter_.Run.Count(), 0);
  }
  // Pixels that are neither the ground nor the colours given.
  bool Ink(int x0, int x1, int y0 = 0, int y1 = 60, std::vector<TColor> not_ink = {}) {
    not_ink.push_back(kRunGround);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (std::find(not_ink.begin(), not_ink.end(), At(x, y)) == not_ink.end()) return true;
    return false;
  }
  int TopInkRow() {
    for (int y = 0; y < bmp_.Height(); ++y)
      if (Ink(0, bmp_.Width(), y, y + 1)) return y;
    return -1;
  }
  std::vector<TColor> Pixels() {
    std::vector<TColor> out;
    for (int y = 0; y < bmp_.Height(); ++y)
      for (int x = 0; x < bmp_.Width(); ++x) out.push_back(At(x, y));
    return out;
  }

  TQZRTFProps props_;
  doc::TQZRTFDataCollection document_;
  doc::TQZRTFDataBlock* body_ = nullptr;
  TParagraph* par_ = nullptr;
  TQZRTFEnginePaint engine_{nullptr};
  pw::TBitmap bmp_;
  TQZRunPainter painter_{engine_, bmp_.Canvas()};
};

TEST_F(TextRunTest, CharactersStandWhereTheirAdvancesPutThem) {
  Start(u"ll", {40, 10});
  Flush();
  EXPECT_TRUE(Ink(10, 18));
  EXPECT_FALSE(Ink(20, 48));
  EXPECT_TRUE(Ink(50, 58));
  EXPECT_FALSE(Ink(60, 200));
  EXPECT_FALSE(Ink(0, 200, 0, 10));  // clipped to the line
}

TEST_F(TextRunTest, SelectionCellsComeFirstAndTheTextGoesOverThemTransparent) {
  // Without a selection a background colour fills the run's rectangle.
  Start(u"ab", {20, 20});
  Background(kYellow);
  Flush();
  EXPECT_EQ(At(11, 11), kYellow);
  EXPECT_EQ(At(188, 48), kYellow);
  EXPECT_EQ(At(11, 55), kRunGround);

  // The first character selected: its cell in the selection colour, the rest without fill.
  Clear();
  Start(u"ab", {20, 20});
  Background(kYellow);
  painter_.ShowSelection = true;
  painter_.Run.SelectionStart = 0;
  painter_.Run.SelectionEnd = 1;
  Flush();
  EXPECT_EQ(At(11, 11), kSelection);
  EXPECT_EQ(At(29, 49), kSelection);
  EXPECT_EQ(At(31, 11), kRunGround);
  EXPECT_EQ(At(188, 48), kRunGround);
  EXPECT_TRUE(Ink(10, 30, 10, 50, {kSelection}));  // the text is drawn over it
  EXPECT_EQ(bmp_.Canvas().Brush().Color(), kYellow);  // the brush comes back

  // Another selection mode draws no cells.
  Clear();
  Start(u"ab", {20, 20});
  painter_.Run.SelectionEnd = 1;
  engine_.SelectionMode = 1;
  Flush();
  EXPECT_EQ(At(11, 11), kRunGround);
}

TEST_F(TextRunTest, ASelectionRunningOnReachesTheRightMargin) {
  painter_.ShowSelection = true;
  painter_.SelectionRightMargin = 150;
  for (bool dontExtend : {false, true}) {
    SCOPED_TRACE(dontExtend);
    engine_.SetViewOptionsEx(dontExtend ? qzDontExtendSelectionToRightMargin : 0);
    Clear();
    Start(u"ab", {20, 20});
    painter_.Run.SelectionStart = 0;
    painter_.Run.SelectionEnd = 3;  // beyond the paragraph's end
    Flush();
    EXPECT_EQ(At(45, 20), kSelection);  // the last character's own cell
    EXPECT_EQ(At(55, 20), dontExtend ? kRunGround : kSelection);
    EXPECT_EQ(At(149, 20), dontExtend ? kRunGround : kSelection);
    EXPECT_EQ(At(150, 20), kRunGround);
  }
  // Ending inside the paragraph: no extension.
  engine_.SetViewOptionsEx(0);
  Clear();
  Start(u"ab", {20, 20});
  painter_.Run.SelectionEnd = 2;
  Flush();
  EXPECT_EQ(At(55, 20), kRunGround);
}

TEST_F(TextRunTest, RaisedAndLoweredText) {
  Start(u"H", {20});
  Flush();
  const int normal = TopInkRow();
  Clear();
  Start(u"H", {20});
  painter_.Run.Paint.SuperScript = true;
  Flush();
  EXPECT_EQ(TopInkRow(), std::max(normal - 10, 10));  // half the font height up, clipped to the line
  Clear();
  Start(u"H", {20});
  painter_.Run.Paint.SubScript = true;
  Flush();
  EXPECT_EQ(TopInkRow(), normal + 6);  // a third down
}

TEST_F(TextRunTest, CapitalisationAndBlanks) {
  Start(u"AB", {20, 20});
  Flush();
  const std::vector<TColor> upper = Pixels();
  Clear();
  Start(u"ab", {20, 20});
  painter_.Run.Paint.Capitalisation = kCapsAll;
  Flush();
  EXPECT_EQ(Pixels(), upper);

  Clear();
  Start(u"ab", {20, 20});
  Flush();
  const std::vector<TColor> lower = Pixels();
  Clear();
  Start(u"AB", {20, 20});
  painter_.Run.Paint.Capitalisation = kCapsLower;
  Flush();
  EXPECT_EQ(Pixels(), lower);

  // A character without advance is a blank; ANSI codes map to their characters.
  Clear();
  Start(u"ab", {0, 20});
  Flush();
  const std::vector<TColor> blankFirst = Pixels();
  Clear();
  Start(u" b", {0, 20});
  Flush();
  EXPECT_EQ(Pixels(), blankFirst);
  Clear();
  Start(u"\x80", {20});  // the euro sign of code page 1252
  Flush();
  const std::vector<TColor> ansi = Pixels();
  Clear();
  Start(u"\u20AC", {20});
  Flush();
  EXPECT_EQ(Pixels(), ansi);
}

TEST_F(TextRunTest, NothingIsDrawnWithoutTextOrWidth) {
  Start(u"ab", {20, 20});
  painter_.PaintModes = qzpNoTextAtAll;
  Flush();
  EXPECT_FALSE(Ink(0, 200));
  painter_.PaintModes = 0;
  Start(u"ab", {0, 0});
  Flush();
  EXPECT_FALSE(Ink(0, 200));
}

TEST_F(TextRunTest, VisibleBlanksAreDotsInTheFontColour) {
  const struct {
    char16_t blank;
    std::uint32_t view;
    TQZPaintModes modes;
    bool symbolsOff;
    bool dot;
  } cases[] = {
      {u' ', qzShowSPC, qzpShowSymbolsOptional, false, true},
      {u' ', 0, qzpShowSymbolsOptional, false, false},
      {u' ', qzShowSPC, 0, false, false},
      {u' ', qzShowSPC, qzpShowSymbolsOptional, true, false},
      {160, qzShowHardSPC, qzpShowSymbolsOptional, false, true},
      {160, qzShowSPC, qzpShowSymbolsOptional, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.blank) << " " << c.view << " " << c.modes << " " << c.symbolsOff);
    engine_.SetViewOptions(c.view);
    painter_.PaintModes = c.modes;
    painter_.SymbolsOff = c.symbolsOff;
    Clear();
    const std::u16string text{u'a', c.blank};
    Start(text, {20, 20}, kRed);
    Flush();
    EXPECT_EQ(At(40, 40 - 20 / 3) == kRed, c.dot);  // the middle of the blank
    EXPECT_FALSE(Ink(31, 39));
  }
}

TEST_F(TextRunTest, FontColoursAndEffects) {
  pw::TCanvas& canvas = bmp_.Canvas();
  const struct {
    TQZPaintModes modes;
    TColor in, out;
  } colours[] = {
      {0, kRed, kRed}, {qzpAllFontsAreBlack, kRed, pw::clBlack}, {qzpAllFontsAreBlack, pw::clWhite, pw::clWhite}};
  for (const auto& c : colours) {
    painter_.PaintModes = c.modes;
    painter_.SetRunFontColor(c.in);
    EXPECT_EQ(canvas.Font().Color(), c.out);
  }
  painter_.PaintModes = 0;

  // The text-colour effect paints in the effect colour and never fills the background.
  Start(u"H", {20});
  Background(kYellow);
  painter_.Run.Paint.HotEffect = doc::TQZTextEffect::qzeffTextColor;
  painter_.Run.Paint.HotEffectColor = kRed;
  Flush();
  EXPECT_TRUE(Ink(10, 30, 10, 50, {kYellow}));
  EXPECT_EQ(At(11, 11), kRunGround);
  bool red = false;
  for (int y = 10; y < 50; ++y)
    for (int x = 10; x < 30; ++x) red |= At(x, y) == kRed;
  EXPECT_TRUE(red);

  // Transparent printing of coloured text leaves the background alone too.
  Clear();
  painter_.TransparentPrinting = true;
  Start(u"H", {20}, kRed);
  Background(kYellow);
  Flush();
  EXPECT_EQ(At(11, 11), kRunGround);
  Clear();
  Start(u"H", {20}, pw::clBlack);  // black is drawn as it is
  Background(kYellow);
  Flush();
  EXPECT_EQ(At(11, 11), kYellow);
}

TEST_F(TextRunTest, OutlineRunsAreStrokedWithTheRunsPen) {
  Start(u"O", {30}, pw::clBlack);
  painter_.Run.OutlinePath = true;
  painter_.Run.PathPenColor = kRed;
  painter_.Run.PathPenWidth = 1;
  Flush();
  EXPECT_TRUE(Ink(10, 40, 10, 50));
  bool onlyRed = true;  // red over white keeps the red channel full
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) onlyRed &= pw::GetRValue(At(x, y)) == 255;
  EXPECT_TRUE(onlyRed);
  EXPECT_FALSE(bmp_.Canvas().Handle()->InPath());
  EXPECT_EQ(bmp_.Canvas().Pen().Color(), kRed);

  // A run with nothing to draw opens no path that would swallow the text after it.
  Clear();
  Start(u"O", {0}, pw::clBlack);
  painter_.Run.OutlinePath = true;
  Flush();
  EXPECT_FALSE(bmp_.Canvas().Handle()->InPath());
  Start(u"O", {30}, pw::clBlack);
  Flush();
  EXPECT_TRUE(Ink(10, 40, 10, 50));
}

TEST_F(TextRunTest, PlacedRunsRecordWhereTheirCharactersStand) {
  Start(u"ab", {20, 20}, kRed);
  painter_.Run.Placement = true;
  painter_.Run.Gray = true;
  Flush();
  int x = 0, width = 0, height = 0;
  ASSERT_TRUE(par_->GetCharX(0, x, width, height));
  EXPECT_EQ(x, 10);
  ASSERT_TRUE(par_->GetCharX(1, x, width, height));
  EXPECT_GT(x, 10);
  EXPECT_LT(x, 25);  // by the font's own width, not the advance
  // Gray text: no pixel redder than it is green.
  bool gray = true;
  for (int yy = 0; yy < 60; ++yy)
    for (int xx = 0; xx < 200; ++xx) gray &= pw::GetRValue(At(xx, yy)) == pw::GetGValue(At(xx, yy));
  EXPECT_TRUE(gray);
  EXPECT_TRUE(Ink(10, 30));
}

TEST_F(TextRunTest, RaisedAndOutlinedHotEffects) {
  const auto colours = [&] {
    bool red = false, black = false, white = false;
    for (int y = 10; y < 50; ++y)
      for (int x = 0; x < 60; ++x) {
        const TColor c = At(x, y);
        red |= c == kRed;
        black |= c == pw::clBlack;
        white |= c == pw::clWhite;
      }
    return std::make_tuple(red, black, white);
  };
  bmp_.DC().FillRect(pw::Rect(0, 0, 200, 60), {pw::TBrushStyle::bsSolid, kYellow});
  Start(u"H", {30}, pw::clBlack);
  painter_.Run.Paint.HotEffect = doc::TQZTextEffect::qzeffPopup;
  painter_.Run.Paint.HotEffectColor = kRed;
  Flush();
  auto [red, black, white] = colours();
  EXPECT_TRUE(red);    // the shadow in the effect colour
  EXPECT_TRUE(black);  // the text raised over it in its own colour
  EXPECT_FALSE(white);

  bmp_.DC().FillRect(pw::Rect(0, 0, 200, 60), {pw::TBrushStyle::bsSolid, kYellow});
  Start(u"H", {30}, pw::clBlack);
  painter_.Run.Paint.HotEffect = doc::TQZTextEffect::qzeffOutline;
  painter_.Run.Paint.HotEffectColor = kRed;
  Flush();
  std::tie(red, black, white) = colours();
  EXPECT_TRUE(red);    // the outline
  EXPECT_FALSE(black);
  EXPECT_TRUE(white);  // the letter itself
}

TEST_F(TextRunTest, ALoneOpaqueBlankFillsPastItsCell) {
  Start(u" ", {10});
  painter_.Run.Right = 20;
  Background(kYellow);
  Flush();
  EXPECT_EQ(At(15, 20), kYellow);
  EXPECT_EQ(At(119, 20), kYellow);
  EXPECT_EQ(At(121, 20), kRunGround);
  Clear();
  Start(u" a", {10, 10});
  painter_.Run.Right = 30;
  Background(kYellow);
  Flush();
  EXPECT_EQ(At(29, 20), kYellow);
  EXPECT_EQ(At(31, 20), kRunGround);
}

TEST_F(TextRunTest, TrailingBlanksOfTheLineComeOffAWidth) {
  const auto widthLeft = [&](std::u16string_view text) {
    par_->SetPlainText(text);
    par_->ExcludeState(parstate::MustWrap);
    par_->SetLineCount(1);
    par_->Lines[0].Start = 0;
    par_->Lines[0].Length = static_cast<int>(text.size());
    par_->CharMetrics.assign(text.size(), TQZCharMetric{});
    for (auto& m : par_->CharMetrics) m.Width = 10;
    painter_.CurrentPar = par_;
    painter_.CurrentLine = 0;
    int width = 10 * static_cast<int>(text.size());
    painter_.SubtractTrailingBlanks(width);
    return width;
  };
  EXPECT_EQ(widthLeft(u"ab  "), 20);
  EXPECT_EQ(widthLeft(u"a\tb"), 30);
  EXPECT_EQ(widthLeft(u"    "), 10);  // the line's first character stays
}

}  // namespace
}  // namespace qz::paint
