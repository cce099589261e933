// Caret rectangles of laid-out paragraphs on the page desktop, and the caret marks drawn into
// an image.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {
namespace {

// One letter page at 96 dpi (the screen's) holding three laid-out paragraphs: "Hello world"
// (characters 10 wide, 20 high, the fifth hidden), an empty one (end mark 18 high) and "abcdef"
// in two lines of 3 characters 6 high.
class CaretGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pages are laid by hand: the engine's paged layout stays out.
    doc::SetBlockReformat(nullptr);
    doc::SetPageRecordSource(nullptr);
    document_.SetRTFProps(&props_);
    body_ = document_.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    hello_ = Par(u"Hello world", {11}, 10, 20);
    hello_->CharMetrics[4].Width = 0;
    for (int i = 5; i < 11; ++i) hello_->CharMetrics[static_cast<std::size_t>(i)].XStep = i == 5 ? 0 : 10;
    empty_ = Par(u"", {0}, 10, 0);
    empty_->EndMarkHeight = 18;
    small_ = Par(u"abcdef", {3, 3}, 10, 6);
    offPage_ = Par(u"later", {5}, 10, 20);
    engine_.SetDocument(&document_, nullptr);
    engine_.SetActiveBlock(body_);
    document_.GetCursor().SetRTFDataBlock(body_);
    engine_.ScreenResolution = 96;
    engine_.LayoutResX = engine_.LayoutResY = 96;
    engine_.WindowWidth = 2000;
    engine_.WindowHeight = 1200;
    auto page = std::make_unique<fmt::TQZVirtPage>(body_);
    page->XRes = page->YRes = 96;
    page->PageWidthTW = 12240;
    page->PageHeightTW = 15840;
    page->LeftTW = page->TopTW = page->RightTW = page->BottomTW = 1440;
    page->LeftPX = page->TopPX = 96;
    AddLine(*page, hello_, 0, 96, 24);
    AddLine(*page, empty_, 0, 120, 24);
    AddLine(*page, small_, 0, 144, 8);
    AddLine(*page, small_, 1, 152, 8);
    body_->Pages().Add(std::move(page));
    engine_.ArrangePages();
    ASSERT_EQ(engine_.DesktopPageCount(), 1);
    const DesktopPageRec& rec = engine_.DesktopPages[0];
    left_ = rec.Left + rec.XOffset;
    top_ = rec.Top + rec.YOffset;
  }

  TParagraph* Par(std::u16string_view text, std::vector<int> lines, int width, int height) {
    auto* par = new TParagraph(body_);
    if (!text.empty()) par->SetTextWithAttr(text, 0);
    par->ExcludeState(parstate::MustWrap);
    if (TParagraph* last = body_->GetLastPar())
      last->InsertAfter(par);
    else
      body_->FirstPar = par;
    par->CharMetrics.assign(static_cast<std::size_t>(par->CharCount), TQZCharMetric{});
    int start = 0;
    for (int length : lines) {
      TQZLineRecord line;
      line.Start = start;
      line.Length = length;
      par->Lines.push_back(line);
      for (int i = start; i < start + length; ++i) {
        TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(i)];
        m.Width = static_cast<std::uint16_t>(width);
        m.Height = static_cast<std::uint16_t>(height);
        m.XStep = static_cast<std::uint16_t>(i == start ? 0 : width);
      }
      start += length;
    }
    return par;
  }
  static void AddLine(fmt::TQZVirtPage& page, TParagraph* par, int number, int y, int height) {
    fmt::TQZVirtPageLineInfo line;
    line.Par = par;
    line.LineNumber = static_cast<std::uint16_t>(number);
    line.X = 96;
    line.Y = y;
    line.Width = 300;
    line.Height = static_cast<std::uint16_t>(height);
    page.AddLine(line);
  }

  TQZRTFProps props_;
  doc::TQZRTFDataCollection document_;
  doc::TQZRTFDataBlock* body_ = nullptr;
  TQZRTFEnginePaint engine_{nullptr};
  TParagraph* hello_ = nullptr;
  TParagraph* empty_ = nullptr;
  TParagraph* small_ = nullptr;
  TParagraph* offPage_ = nullptr;
  int left_ = 0, top_ = 0;
};

TEST_F(CaretGeometryTest, CaretRectanglesAtLineStartsEndsAndEmptyParagraphs) {
  struct Case {
    TParagraph* par;
    int pos;
    bool atLineEnd;
    int x, y, width, height;
  } cases[] = {
      {hello_, 0, false, 96, 96 + 4, 10, 20},        // on the line's bottom
      {hello_, 3, false, 126, 100, 10, 20},
      {hello_, 4, false, 136, 96, 1, 24},           // hidden: a thin caret of the line's height
      {hello_, 11, false, 96 + 100, 100, 10, 20},   // the end: after the last character
      {empty_, 0, false, 96, 120 + 6, 1, 18},       // the end mark's height
      {small_, 3, false, 96, 152 + 2, 10, 6},       // a wrapped position: the start of line 2
      {small_, 3, true, 96 + 30, 144 + 2, 10, 6},   // shown at the end of line 1
      {small_, 6, false, 96 + 30, 154, 10, 6},
  };
  for (const Case& c : cases) {
    int height = 0, width = 0, y = 0, x = 0;
    ASSERT_TRUE(engine_.GetCaretRect(c.par, c.pos, c.atLineEnd, -1, -1, true, height, width, y, x))
        << c.pos;
    EXPECT_EQ(x - left_, c.x) << c.pos << " " << c.atLineEnd;
    EXPECT_EQ(y - top_, c.y) << c.pos << " " << c.atLineEnd;
    EXPECT_EQ(width, c.width) << c.pos << " " << c.atLineEnd;
    EXPECT_EQ(height, c.height) << c.pos << " " << c.atLineEnd;
    EXPECT_EQ(engine_.CaretPage, 0);
  }
  int height = 0, width = 0, y = 0, x = 0;
  ASSERT_TRUE(engine_.GetCaretRect(hello_, 3, false, -1, -1, false, height, width, y, x));
  EXPECT_EQ(x - left_, 96);  // without x: the whole line
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 24);
  EXPECT_FALSE(engine_.GetCaretRect(nullptr, 0, false, -1, -1, true, height, width, y, x));
  EXPECT_FALSE(engine_.GetCaretRect(offPage_, 0, false, -1, -1, true, height, width, y, x));
  EXPECT_EQ(engine_.CaretPage, -1);
}

TEST_F(CaretGeometryTest, AnEmptyCentredOrRightAlignedLineHasItsCaretAtItsMiddleOrEnd) {
  const struct {
    int alignment, x;
  } cases[] = {{0, 96}, {1, 96 + 150}, {2, 96 + 300}, {3, 96}};  // 3: justified, like left
  for (const auto& c : cases) {
    empty_->SetAttr(attr::Alignment, c.alignment);
    int height = 0, width = 0, y = 0, x = 0;
    ASSERT_TRUE(engine_.GetCaretRect(empty_, 0, false, -1, -1, true, height, width, y, x));
    EXPECT_EQ(x - left_, c.x) << c.alignment;
    EXPECT_EQ(height, 18) << c.alignment;
  }
}

TEST_F(CaretGeometryTest, ZoomAndScrollingMoveTheRectangle) {
  engine_.ZoomFactor = 2.0L;
  engine_.HorzScrollPos = 7;
  engine_.VertScrollPos = 11;
  int height = 0, width = 0, y = 0, x = 0;
  ASSERT_TRUE(engine_.GetCaretRect(hello_, 3, false, 0, -1, true, height, width, y, x));
  EXPECT_EQ(x - left_, 2 * 126 - 7);
  EXPECT_EQ(y - top_, 2 * 100 - 11);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 40);
}

TEST_F(CaretGeometryTest, ShownCaretWidthsAndTheMarginCornerOffThePages) {
  struct Case {
    TParagraph* par;
    int pos;
    bool insert;
    int width;
  } cases[] = {
      {hello_, 1, true, 2},
      {small_, 1, true, 1},  // 6 pixels high: one pixel wide
      {hello_, 1, false, 10},  // overwrite: the whole next character
      {hello_, 11, false, 2},  // at the end there is nothing to overwrite
  };
  doc::TQZRTFDataCursor& cursor = document_.GetCursor();
  for (const Case& c : cases) {
    cursor.InsertMode = c.insert;
    int x = 0, y = 0, height = 0, width = 0;
    ASSERT_TRUE(engine_.GetCaretPos(x, y, c.pos, c.par, height, width));
    EXPECT_EQ(width, c.width) << c.pos << " " << c.insert;
    EXPECT_EQ(engine_.CaretX, x);
    EXPECT_EQ(engine_.CaretY, y);
  }
  cursor.InsertMode = true;
  cursor.PlaceCaret(empty_, 0);  // none given: the cursor's
  int x = 0, y = 0, height = 0, width = 0;
  ASSERT_TRUE(engine_.GetCaretPos(x, y, 0, nullptr, height, width));
  EXPECT_EQ(height, 18);
  EXPECT_EQ(width, 2);
  EXPECT_FALSE(engine_.GetCaretPos(x, y, 0, offPage_, height, width));
  EXPECT_EQ(x, 125);  // the default left margin 1880 twips
  EXPECT_EQ(y, 96);   // the default top margin 1440 twips
}

class CaretMarkTest : public CaretGeometryTest {
 protected:
  void SetUp() override {
    CaretGeometryTest::SetUp();
    bitmap_.Canvas().Brush().SetColor(pw::clWhite);
    bitmap_.Canvas().FillRect(pw::TRect{0, 0, 300, 300});
  }
  pw::TColor At(int x, int y) { return bitmap_.Canvas().Pixel(x, y) & 0xFFFFFF; }
  // Draws the mark of "Hello world" at the position into the image's own coordinates.
  void Mark(std::uint8_t mode, int pos) { engine_.DrawCaretMark(mode, hello_, -left_, -top_, &bitmap_.Canvas(), pos); }

  pw::TBitmap bitmap_{300, 300};
};

TEST_F(CaretMarkTest, AnInvertedCaretIsDrawnOnceAndTakenAway) {
  // "Hello world" at 1: x 106, y 100, 2 wide and 20 high.
  Mark(1, 1);
  EXPECT_EQ(At(106, 100), 0u);
  EXPECT_EQ(At(107, 119), 0u);
  EXPECT_EQ(At(108, 110), 0xFFFFFFu);
  EXPECT_EQ(At(106, 120), 0xFFFFFFu);
  EXPECT_TRUE(engine_.ShownMark.Shown);
  Mark(1, 1);  // the same place: nothing happens
  EXPECT_EQ(At(106, 100), 0u);
  Mark(1, 2);  // elsewhere: the old mark goes first
  EXPECT_EQ(At(106, 100), 0xFFFFFFu);
  EXPECT_EQ(At(116, 100), 0u);
  Mark(3, 0);
  EXPECT_EQ(At(116, 100), 0xFFFFFFu);
  EXPECT_FALSE(engine_.ShownMark.Shown);
}

TEST_F(CaretMarkTest, TheDottedColumnXorsEveryThirdPixel) {
  const pw::TColor dotted = 0xFFFFFFu ^ 0x9FFF0Fu;
  Mark(4, 1);
  Mark(4, 1);  // twice at the same place: still shown
  for (int y = 100; y < 120; ++y) EXPECT_EQ(At(106, y), (y - 100) % 3 == 0 ? dotted : 0xFFFFFFu) << y;
  EXPECT_EQ(At(107, 100), 0xFFFFFFu);  // one pixel wide
  Mark(3, 0);
  for (int y = 100; y < 120; ++y) EXPECT_EQ(At(106, y), 0xFFFFFFu) << y;
}

TEST_F(CaretMarkTest, ASolidCaretIsNotRemembered) {
  Mark(1, 1);
  Mark(0, 3);  // removes the inverted mark, then fills black
  EXPECT_EQ(At(106, 100), 0xFFFFFFu);
  EXPECT_EQ(At(126, 100), 0u);
  EXPECT_EQ(At(127, 119), 0u);
  EXPECT_FALSE(engine_.ShownMark.Shown);
  Mark(3, 0);
  EXPECT_EQ(At(126, 100), 0u);
}

}  // namespace
}  // namespace qz::paint
