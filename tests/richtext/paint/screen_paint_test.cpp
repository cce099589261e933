// The page desktop painted through the shared double buffer: copies for small scrolls, full
// paints when another engine used the buffer, the repeating desktop and the resize guide.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/ui/application.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/environment.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {
namespace {

// A document of three hand-laid letter pages shown at 96 dpi in a 400 x 300 window.
template <class Engine = TQZRTFEnginePaint>
struct ShownWith {
  // The pages are laid by hand and put straight into the body's list, with both document hooks
  // cleared first. ArrangePages and CalcPagePositions come last because the desktop positions the
  // tests read are worked out from pages that must already be there.
  ShownWith() {
    doc::SetBlockReformat(nullptr);
    doc::SetPageRecordSource(nullptr);
    document.SetRTFProps(&props);
    body = document.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    engine.SetDocument(&document, nullptr);
    engine.SetActiveBlock(body);
    engine.ScreenResolution = 96;
    engine.LayoutResX = engine.LayoutResY = 96;
    engine.WindowWidth = 400;
    engine.WindowHeight = 300;
    // Each page is US letter in twips, 1440 to the inch: 12240 is 8.5 inches or 816 pixels at 96
    // dpi, 15840 is 11 inches or 1056 pixels. The one-inch margins are given twice, as 1440 twips
    // and as 96 pixels, and the two must agree.
    for (int i = 0; i < 3; ++i) {
      auto page = std::make_unique<fmt::TQZVirtPage>(body);
      page->XRes = page->YRes = 96;
      page->PageWidthTW = 12240;
      page->PageHeightTW = 15840;
      page->LeftTW = page->TopTW = page->RightTW = page->BottomTW = 1440;
      page->LeftPX = page->TopPX = 96;
      body->Pages().Add(std::move(page));
    }
    engine.ArrangePages();
    engine.CalcPagePositions();
  }
  // Detaching runs in the destructor's body, while the document and its properties still exist.
  // The members go afterwards in reverse order, the engine before the document.
  ~ShownWith() { engine.DetachDocument(); }
  // The counter is cleared first, so after the call it tells about this paint alone: zero means no
  // page was drawn, either because the buffer was copied or because painting was held back.
  // Passing 1 as flags forces a full paint.
  void Paint(std::uint8_t flags = 0) {
    engine.DesktopPagesPainted = 0;
    engine.PaintDesktop(window.Canvas(), 400, 300, flags);
  }
  TQZRTFProps props;
  doc::TQZRTFDataCollection document;
  doc::TQZRTFDataBlock* body = nullptr;
  Engine engine{nullptr};
  pw::TBitmap window{400, 300};
};
using Shown = ShownWith<>;

// Counts the pixels of one colour in a window rectangle.
int CountPixels(pw::TBitmap& bitmap, const pw::TRect& r, pw::TColor color) {
  int n = 0;
  // The rectangle is cut to the bitmap, so a band that reaches past the window's edge is counted
  // only as far as there are pixels. The bounds are half open.
  for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, bitmap.Height()); ++y)
    for (int x = std::max(r.Left, 0); x < std::min(r.Right, bitmap.Width()); ++x)
      if ((bitmap.Canvas().Pixel(x, y) & 0xFFFFFF) == color) ++n;
  return n;
}

// Paints every positioned object as a red rectangle.
class MarkingEngine : public TQZRTFEnginePaint {
 public:
  using TQZRTFEnginePaint::TQZRTFEnginePaint;

 protected:
  void PaintObject(pw::TCanvas& canvas, qz::TQZObject&, const pw::TRect& rect) override {
    // Colours keep red in the low byte, so 0x0000FF is red and 0xFF0000, looked for in the resize
    // guide test, is blue.
    canvas.Brush().SetColor(0x0000FF);
    canvas.FillRect(rect);
  }
};

// Detach only reports success; the object stays on the test's stack, and the test has to take it
// out of the engine's list before it goes.
struct Placed : qz::TQZObject {
  bool Detach() override { return true; }
};

TEST(ScreenPaintTest, SmallScrollsCopyFromTheBufferLargeOnesRepaint) {
  Shown shown;
  shown.Paint();
  EXPECT_GT(shown.engine.DesktopPagesPainted, 0);
  EXPECT_TRUE(shown.engine.BufferValid);
  pw::TBitmap* shared = doc::QZEnviroment()->SharedBuffer.get();
  ASSERT_NE(shared, nullptr);
  // The buffer has to be at least 32 pixels larger than the 400 x 300 window in both directions.
  // This spare border is what lets a small scroll be served by copying.
  EXPECT_GE(shared->Width(), 432);
  EXPECT_GE(shared->Height(), 332);
  // Scrolling down by 20 moves the content up by 20, so the pixel now at y 150 must turn up at y
  // 130 after the copy.
  const pw::TColor before = shown.window.Canvas().Pixel(200, 150);
  shown.engine.SetVertScrollPos(20);
  shown.Paint();
  EXPECT_EQ(shown.engine.DesktopPagesPainted, 0);  // copied
  EXPECT_EQ(shown.window.Canvas().Pixel(200, 130), before);
  // 60 is 40 past the last position and 60 past the one the buffer was painted for. Both exceed
  // the 32 spare pixels, so copying is not enough and pages are drawn again.
  shown.engine.SetVertScrollPos(60);
  shown.Paint();
  EXPECT_GT(shown.engine.DesktopPagesPainted, 0);
  shown.Paint(1);  // everything on request
  EXPECT_GT(shown.engine.DesktopPagesPainted, 0);
}

TEST(ScreenPaintTest, EnginesTakingTurnsRepaintFully) {
  // Both engines paint through one bitmap, and each may copy from it only as long as it was the
  // last to paint there. Hence a's second turn is a full paint and its third, with nobody in
  // between, is a copy.
  Shown a, b;
  a.Paint();
  b.Paint();
  EXPECT_GT(b.engine.DesktopPagesPainted, 0);
  a.Paint();
  EXPECT_GT(a.engine.DesktopPagesPainted, 0);  // b painted into the shared bitmap meanwhile
  a.Paint();
  EXPECT_EQ(a.engine.DesktopPagesPainted, 0);
  // A private buffer leaves the shared one to the others.
  a.engine.UseOwnDoubleBuffer = true;
  a.Paint();
  // Once a has moved to its own buffer it must no longer be named as the user of the shared one.
  // Otherwise its claim would outlast the pages it left there.
  EXPECT_NE(doc::QZEnviroment()->SharedBufferUser, &a.engine);
  b.Paint();
  EXPECT_GT(b.engine.DesktopPagesPainted, 0);  // the shared bitmap still showed a's pages
  // The full paint is forced so that a really draws. Had it gone through the shared bitmap, the
  // next paint of b could not be a plain copy.
  a.Paint(1);
  b.Paint();
  EXPECT_EQ(b.engine.DesktopPagesPainted, 0);  // a painted only into its own
}

TEST(ScreenPaintTest, NothingIsPaintedWhileTheDocumentUpdates) {
  Shown shown;
  shown.document.BeginUpdate();
  shown.Paint();
  EXPECT_EQ(shown.engine.DesktopPagesPainted, 0);
  // The buffer stays invalid during the update, which is why the paint after EndUpdate is a full
  // one without being asked for by a flag.
  EXPECT_FALSE(shown.engine.BufferValid);
  shown.document.EndUpdate();
  shown.Paint();
  EXPECT_GT(shown.engine.DesktopPagesPainted, 0);
}

TEST(ScreenPaintTest, TheRepeatingDesktopWrapsTheScrollPosition) {
  Shown shown;
  shown.engine.InfiniteTextArea = true;
  shown.engine.DesktopHeight = 1000;
  // The field is written directly instead of through SetVertScrollPos, so the wrapping is seen to
  // come from the paint. 2500 less two desktop heights of 1000 leaves 500.
  shown.engine.VertScrollPos = 2500;
  shown.Paint();
  EXPECT_EQ(shown.engine.VertScrollPos, 500);
}

TEST(ScreenPaintTest, TheResizeGuideIsDrawnOverTheCopiedDesktopUntilRemoved) {
  // The clock is declared before the engine and so outlives it. The application keeps only its
  // address, so it has to be unset at the end of the test, before the local goes away.
  pw::TManualClock clock;
  pw::Application().SetClock(&clock);
  Shown shown;
  shown.Paint();
  const pw::TColor plain = shown.window.Canvas().Pixel(1, 100) & 0xFFFFFF;
  shown.engine.SetResizeGuide(2, 100);  // repaints the remembered canvas
  int blue = 0;
  for (int x = 0; x < 400; ++x)
    if ((shown.window.Canvas().Pixel(x, 100) & 0xFFFFFF) == 0xFF0000) ++blue;
  // Row 100 is 400 pixels wide. A solid line would make all of them blue and no line would make
  // none, so a count strictly between the two limits shows a dotted one.
  EXPECT_GT(blue, 50);   // dotted
  EXPECT_LT(blue, 400);
  shown.engine.SetResizeGuide(0, 0);
  EXPECT_EQ(shown.window.Canvas().Pixel(1, 100) & 0xFFFFFF, plain);
  pw::Application().SetClock(nullptr);
}

TEST(ScreenPaintTest, PageNumbersStandInABoxUnderThePage) {
  struct Case {
    bool option;
    std::u16string text;  // from the handler; empty: none set
  } cases[] = {{false, u""}, {true, u""}, {true, u"Page 1 of 3"}};
  int whites[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    Shown shown;
    if (cases[i].option) shown.engine.SetViewOptions(shown.engine.GetViewOptions() | qzShowPageNRinGap);
    shown.engine.YBetween = 330;  // 22 pixels between the pages, with or without numbers
    // The constructor has already placed the pages with the old gap, so the positions must be
    // worked out again before DesktopPages is read below.
    shown.engine.CalcPagePositions();
    if (!cases[i].text.empty()) {
      const std::u16string text = cases[i].text;
      // The handler captures the string by value, so it does not depend on the loop's table. Page
      // numbers passed to it start at 1; another page would show a question mark instead of the
      // expected text.
      shown.engine.OnGetPageGapText = [text](TQZRTFEnginePaint*, int number) {
        return number == 1 ? text : pw::WideString(u"?");
      };
    }
    const DesktopPageRec& first = shown.engine.DesktopPages[0];
    // This puts the middle of the first page at window x 200 and its bottom edge at y 150, so the
    // gap with its box lies well inside the window.
    shown.engine.SetHorzScrollPos((first.Left + first.Right) / 2 - 200);
    shown.engine.SetVertScrollPos(first.Bottom - 150);
    shown.Paint(1);
    // The 16 rows below the page's frame and shadow, in window pixels.
    const int top = first.Bottom - shown.engine.VertScrollPos + 4;
    const pw::TRect band{0, top, 400, top + 16};
    whites[i] = CountPixels(shown.window, band, 0xFFFFFF);
    if (cases[i].option) {
      EXPECT_GT(CountPixels(shown.window, band, 0x000000), 20) << i;  // frame and digits
    }
  }
  // Without the option the band shows only desktop, which has no white in it. That makes the white
  // counts of the other two cases a measure of the box alone.
  EXPECT_EQ(whites[0], 0);
  EXPECT_GT(whites[1], 50);
  EXPECT_GT(whites[2], whites[1] + 100);  // the longer text widens the box
}

TEST(ScreenPaintTest, OverAGradientTheShadowsCornersTakeItsFarColour) {
  for (bool gradient : {false, true}) {
    Shown shown;
    // Giving the desktop a second colour is all it takes to turn the gradient on; the page and its
    // shadow stay the same in both rounds.
    if (gradient) shown.engine.ColorDesktopTo = 0x00FF00;
    const DesktopPageRec& first = shown.engine.DesktopPages[0];
    shown.engine.SetHorzScrollPos(first.Right - 300);
    shown.Paint(1);
    // The scroll positions are read back from the engine rather than assumed, so the window
    // coordinates hold even where the requested position was not taken as given.
    const int right = first.Right - shown.engine.HorzScrollPos;
    const int top = first.Top - shown.engine.VertScrollPos;
    // This pixel lies beside the page's right edge, one row below its top, in the corner the
    // shadow leaves open. Two rows further down the shadow itself begins, with the same colour in
    // both rounds.
    EXPECT_EQ((shown.window.Canvas().Pixel(right + 2, top + 1) & 0xFFFFFF) == 0x00FF00, gradient);
    EXPECT_EQ(shown.window.Canvas().Pixel(right + 2, top + 3) & 0xFFFFFF, 0x505050u);  // the outer shadow
  }
}

TEST(ScreenPaintTest, ExtraObjectsGoIntoTheOwnBufferAndShowWithoutARepaint) {
  ShownWith<MarkingEngine> shown;
  Placed object;
  shown.engine.AddPositionedObject(pw::TRect{10, 10, 30, 30}, &object);
  EXPECT_FALSE(shown.engine.PaintExtraObjects(nullptr, 0, 0));  // the shared buffer is not written to
  pw::TBitmap other(50, 50);
  // The object covers 10 to 30 in both directions. Moved by 5 either way it still covers the pixel
  // at 20, so this checks that it is painted, not which way the offset goes.
  EXPECT_TRUE(shown.engine.PaintExtraObjects(&other.Canvas(), 5, 5));
  EXPECT_EQ(other.Canvas().Pixel(20, 20) & 0xFFFFFF, 0x0000FFu);
  shown.engine.UseOwnDoubleBuffer = true;
  shown.Paint(1);
  EXPECT_EQ(shown.engine.PositionedObjectCount(), 0);  // a full paint starts the list afresh
  // A buffer of its own is not enough: with the list emptied by the full paint there is nothing to
  // draw, and the call says so.
  EXPECT_FALSE(shown.engine.PaintExtraObjects(nullptr, 0, 0));
  shown.engine.AddPositionedObject(pw::TRect{10, 10, 30, 30}, &object);
  // Adding an object only lists it. The window stays as it was until PaintExtraObjects draws the
  // list into the buffer and copies it out.
  EXPECT_NE(shown.window.Canvas().Pixel(20, 20) & 0xFFFFFF, 0x0000FFu);
  shown.engine.DesktopPagesPainted = 0;
  EXPECT_TRUE(shown.engine.PaintExtraObjects(nullptr, 0, 0));
  EXPECT_EQ(shown.window.Canvas().Pixel(20, 20) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(shown.engine.DesktopPagesPainted, 0);  // shown by copying
  // The object was declared after the engine's holder and is destroyed before it, so the list must
  // let go of its address here.
  shown.engine.ClearPositionedObjects();
}

TEST(ScreenPaintTest, AStylePreviewAsksForItsLineHeightAndPaintsItsSample) {
  Shown shown;
  EXPECT_EQ(shown.engine.PaintStylePreview(nullptr, nullptr, u"", 96, 96, pw::TRect{}), 0);
  struct Case {
    // Hundredths of a point: 2400 is 24 points, or 32 pixels at 96 dpi, which with the 2 extra
    // pixels gives the 34 below.
    std::int32_t size;  // 0: none set
    bool border;
    // An empty rectangle asks for the height the style would like to have. A real one is a box the
    // sample has to fit in: of a height of 20, 16 are left for the text, and 2 more make 18.
    pw::TRect rect;
    int height;
  } cases[] = {
      {0, false, {}, 17},                     // 11 points at 96 dpi: 15 pixels and 2
      {2400, false, {}, 34},
      {2400, true, {}, 46},                   // an eighth of an inch more for the border
      {0, false, {0, 0, 200, 100}, 18},       // the line and a pixel above and below
      {0, true, {0, 0, 200, 100}, 36},        // the border's sixteenth of an inch above and below
      {2400, false, {0, 0, 200, 20}, 18},     // too tall: shrunk to the box less 4
  };
  for (const Case& c : cases) {
    TQZTextStyle style(&shown.props);
    if (c.size != 0) style.SetAttr(attr::CharFontSize, c.size);
    // 15 sets the four lowest flags, one for each side of the border.
    if (c.border) style.SetAttr(attr::BorderFlags, 15);
    EXPECT_EQ(shown.engine.PaintStylePreview(&style, nullptr, u"Sample", 96, 96, c.rect), c.height)
        << c.size << " " << c.border << " " << c.rect.Height();
  }
  // Painted: something dark inside the rectangle and nothing outside it.
  pw::TBitmap reference(16, 16);
  shown.props.CanvasOverride = &reference.Canvas();
  shown.props.XResolution = shown.props.YResolution = 96;
  TQZTextStyle style(&shown.props);
  style.SetAttr(attr::CharFontSize, 2400);
  pw::TBitmap sample(300, 80);
  sample.Canvas().Brush().SetColor(0xFFFFFF);
  // The white ground makes each pixel of another colour count as painted, inside the box or
  // outside it.
  sample.Canvas().FillRect(pw::TRect{0, 0, 300, 80});
  const pw::TRect box{20, 20, 220, 70};
  // The box is 50 high, so 46 remain after taking 4 off and the 32 pixels of 24 points are drawn
  // without shrinking.
  EXPECT_EQ(shown.engine.PaintStylePreview(&style, &sample.Canvas(), u"MMMM", 96, 96, box), 35);
  int inside = 0, outside = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 300; ++x)
      if ((sample.Canvas().Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++(box.Contains(pw::TPoint{x, y}) ? inside : outside);
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(shown.engine.LayoutResX, 96);  // the engine's resolutions come back
  EXPECT_FALSE(shown.engine.FixedResolution);
}

TEST(ScreenPaintTest, PaintModesFollowTheLayoutAndTheFocus) {
  Shown shown;
  struct Case {
    TQZLayoutMode mode;
    bool focused;
    // Bits in the first set must all be present and bits in the second all absent; modes named in
    // neither are left unchecked.
    TQZPaintModes on, off;
  } cases[] = {
      {qzlayNormal, false, qzpNoPageBackground | qzpNoHeaderFooter | qzpShowSelection, qzpShowFocusOptional},
      {qzlayPageGap, true, qzpNoHeaderFooter | qzpShowFocusOptional, qzpNoPageBackground},
      {qzlayFullLayout, false, qzpPrintPageFrame | qzpInPaintDesktop, qzpNoHeaderFooter},
      {qzlayLayout, false, qzpNoHeaderFooter | qzpPrintPageFrame, 0},
  };
  for (const Case& c : cases) {
    shown.engine.LayoutMode = c.mode;
    const TQZPaintModes modes = shown.engine.DesktopPaintModes(c.focused);
    EXPECT_EQ(modes & c.on, c.on) << int(c.mode);
    EXPECT_EQ(modes & c.off, 0u) << int(c.mode);
  }
  // The option depends on the focus: the same engine drops the selection when unfocused and still
  // shows it when focused.
  shown.engine.HideSelectionNonFocussed = true;
  EXPECT_EQ(shown.engine.DesktopPaintModes(false) & qzpShowSelection, 0u);
  EXPECT_NE(shown.engine.DesktopPaintModes(true) & qzpShowSelection, 0u);
}

TEST(ScreenPaintTest, EachViewOptionTakesEffect) {
  Shown shown;
  // Full layout is used because its modes already include the page frame and the grayed header,
  // which some options below are expected to take away.
  shown.engine.LayoutMode = qzlayFullLayout;
  struct Case {
    // The option's bit number: ordinal 13 stands for 1 << 13, or 0x2000. Rows with two empty mode
    // sets are checked by their flag alone.
    int ordinal;
    TQZPaintModes on, off;  // paint modes the bit sets and clears (unfocused)
    bool TQZRTFEnginePaint::*flag;
  } cases[] = {
      {0, qzpShowGridlines, 0, &TQZRTFEnginePaint::ShowGridlines},
      {1, 0, qzpShowHotStyles, &TQZRTFEnginePaint::DisableHotStyles},
      {13, 0, qzpShowSelection, &TQZRTFEnginePaint::HideSelection},
      {14, 0, qzpShowSelection, &TQZRTFEnginePaint::HideSelectionNonFocussed},
      {20, 0, qzpGrayHeaderFooter, &TQZRTFEnginePaint::DontGrayHeaderFooterInLayout},
      {21, 0, 0, &TQZRTFEnginePaint::InfiniteTextArea},
      {22, 0, qzpPrintPageFrame, &TQZRTFEnginePaint::DontPaintPageFrame},
      {24, 0, 0, &TQZRTFEnginePaint::UseOwnDoubleBuffer},
      {25, qzpShowMargins, 0, &TQZRTFEnginePaint::DrawPageMarginLines},
      {27, qzpShowSpecialTextAreas, 0, &TQZRTFEnginePaint::DrawHeaderFooterLines},
  };
  const std::uint32_t plain = shown.engine.GetViewOptions();
  const TQZPaintModes before = shown.engine.DesktopPaintModes(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordinal);
    // The starting modes must lack what the option sets and hold what it clears. Without this
    // check a row could pass though its option changes nothing.
    EXPECT_EQ(before & c.on, 0u);
    EXPECT_EQ(before & c.off, c.off);
    shown.engine.SetViewOptions(plain | (1u << c.ordinal));
    EXPECT_TRUE(shown.engine.*c.flag);
    const TQZPaintModes modes = shown.engine.DesktopPaintModes(false);
    EXPECT_EQ(modes & c.on, c.on);
    EXPECT_EQ(modes & c.off, 0u);
    // Cleared again, the engine paints as before.
    shown.engine.SetViewOptions(plain);
    EXPECT_FALSE(shown.engine.*c.flag);
    EXPECT_EQ(shown.engine.DesktopPaintModes(false), before);
  }
}

}  // namespace
}  // namespace qz::paint
