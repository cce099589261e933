/*
 * Checks how the paint engine turns the formatted pages of a body block into desktop records and
 * places them in a window. The fixture puts hand-made pages into the block, ArrangePages builds
 * one record for each displayed page, and CalcPagePositions then sets zoom, rectangles and offsets
 * from the layout mode, window size and gaps. Engine settings are plain fields that stay in force
 * between the steps of a test, so the tests call CalcPagePositions again after changing them and
 * before reading positions. Later tests cover scrolling, page lookup, page measuring and the
 * notifications that start the same work.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {
namespace {

// Letter pages (816 x 1056 pixels at 96 dpi) with one-inch margins whose text ends 496 pixels
// down the page; the engine's gaps are whole pixels at 96 dpi.
class PageDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    document_.SetRTFProps(&props_);
    body_ = document_.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    engine_.SetDocument(&document_, nullptr);
    engine_.SetActiveBlock(body_);
    // Offsets and gaps are in twips, 1440 to the inch. At 96 dpi a pixel is 15 twips, so 150 gives
    // 10 pixels. The window size below is already in pixels.
    engine_.ScreenResolution = 96;
    engine_.XOffset = 150;       // 10 px
    engine_.YOffset = 150;       // 10 px
    engine_.YOffsetNormal = 75;  // 5 px
    engine_.XBetween = 150;      // 10 px
    engine_.YBetween = 300;      // 20 px
    engine_.PageGap = 450;       // 30 px
    engine_.WindowWidth = 2000;
    engine_.WindowHeight = 1000;
  }

  // The engine lays the (empty) body out as soon as it shows it; these pages stand in for it.
  void AddPages(int count, std::int32_t widthTW = 12240) {
    // Only the first call clears the block, which removes the pages the engine laid out itself; a
    // further call would append.
    if (!added_) body_->Pages().Clear();
    added_ = true;
    for (int i = 0; i < count; ++i) {
      auto page = std::make_unique<fmt::TQZVirtPage>(body_);
      page->XRes = page->YRes = 96;
      // 12240 / 15 = 816 and 15840 / 15 = 1056 pixels.
      page->PageWidthTW = widthTW;
      page->PageHeightTW = 15840;
      page->LeftTW = page->TopTW = page->RightTW = page->BottomTW = 1440;
      page->LeftPX = page->TopPX = 96;
      // One line is enough to give the page a text height: it starts at 96, below the top margin,
      // and is 400 high, so the text ends at 496.
      fmt::TQZVirtPageLineInfo line;
      line.Y = 96;
      line.X = 96;
      line.Width = 300;
      line.Height = 400;
      page->AddLine(line);
      body_->Pages().Add(std::move(page));
    }
    // The display records are built from the block's pages, so they have to be arranged again once
    // the pages change.
    engine_.ArrangePages();
  }

  // A tuple lets one comparison check all four edges.
  static std::tuple<int, int, int, int> Rect(const DesktopPageRec& rec) {
    return {rec.Left, rec.Top, rec.Right, rec.Bottom};
  }

  // Members are destroyed in reverse order, so the engine goes before the document it points to,
  // and the document before its properties.
  TQZRTFProps props_;
  doc::TQZRTFDataCollection document_;
  doc::TQZRTFDataBlock* body_ = nullptr;
  TQZRTFEnginePaint engine_{nullptr};
  bool added_ = false;
};

// Arranging alone stacks the pages edge to edge from 0; window offsets and gaps come in only with
// CalcPagePositions. TextHeight is measured from the top of the page (496), while ZoomedTextHeight
// and the body total leave out the top margin (400 a page).
TEST_F(PageDesktopTest, ArrangeStacksFormattedPagesAtZoomOne) {
  AddPages(3);
  ASSERT_EQ(engine_.GetDisplayPageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const DesktopPageRec& rec = engine_.DesktopPages[static_cast<std::size_t>(i)];
    EXPECT_EQ(rec.PageNumber, i + 1);
    EXPECT_EQ(Rect(rec), std::make_tuple(0, 1056 * i, 816, 1056 * (i + 1)));
    EXPECT_EQ(rec.TextHeight, 496);
    EXPECT_EQ(rec.ZoomedTextHeight, 400);
    EXPECT_EQ(rec.LeftMargin, 96);
    EXPECT_EQ(rec.BottomMargin, 96);
    EXPECT_EQ(rec.PageWidthTW, 12240);
    EXPECT_EQ(rec.PaperColor, engine_.PaperColor);
  }
  EXPECT_EQ(engine_.TotalPageHeight, 3 * 1056);
  EXPECT_EQ(engine_.TotalBodyTextHeight, 3 * 400);
  EXPECT_EQ(engine_.WidestTextExtent, 300);
}

// CurrentPage counts from 0 and PageNumber from 1. Index 7 of three pages is corrected to 2, which
// shows page 3. With two columns the page after the current one is shown too, so index 1 gives
// pages 2 and 3.
TEST_F(PageDesktopTest, SinglePageModeShowsTheCurrentPageCorrected) {
  AddPages(3);
  engine_.SinglePageMode = true;
  engine_.CurrentPage = 7;
  ASSERT_EQ(engine_.ArrangePages(), 1);
  EXPECT_EQ(engine_.CurrentPage, 2);
  EXPECT_EQ(engine_.DesktopPages[0].PageNumber, 3);
  engine_.PageColumns = 2;
  engine_.CurrentPage = 1;
  ASSERT_EQ(engine_.ArrangePages(), 2);
  EXPECT_EQ(engine_.DesktopPages[1].PageNumber, 3);
}

// With a block but no records the height is still one YBetween, 300 twips or 20 pixels. Without an
// active block it is 0.
TEST_F(PageDesktopTest, NoPagesGiveNoRecordsAndAHeightOfOneGap) {
  AddPages(2);
  engine_.ClearDesktopPages();
  EXPECT_EQ(engine_.CalcPagePositions(), 20);
  EXPECT_EQ(engine_.DesktopWidth, 0);
  engine_.SetActiveBlock(nullptr);
  EXPECT_EQ(engine_.ArrangePages(), 0);
  EXPECT_EQ(engine_.CalcPagePositions(), 0);  // nothing is displayed
}

// The text-only modes crop each page to its 400 pixels of text, and those with an X offset of -96
// also cut the left margin: 816 - 96 = 720 wide. The shrunken layout removes the top and bottom
// margins, 1056 - 192 = 864. Two columns are requested throughout, but of these modes only the
// full layout puts the second page beside the first.
TEST_F(PageDesktopTest, EveryLayoutModePlacesTwoPages) {
  struct Case {
    TQZLayoutMode mode;
    std::tuple<int, int, int, int> first, second;
    int height;
    std::uint16_t flags;
    int xOffset, yOffset;
  };
  const Case cases[] = {
      {qzlayNormal, {10, 5, 730, 405}, {10, 405, 730, 805}, 850, 14, -96, -96},
      {qzWordWrapView, {10, 5, 730, 405}, {10, 405, 730, 805}, 850, 14, -96, -96},
      {qzlayShowManualPageBreaks, {10, 10, 730, 410}, {10, 411, 730, 811}, 861, 14, -96, -96},
      {qzlayPageGap, {10, 10, 730, 410}, {10, 440, 730, 840}, 880, 14, -96, -96},
      {qzlayExtendedPageGap, {10, 10, 826, 410}, {10, 440, 826, 840}, 880, 12, 0, -96},
      {qzlayShrunkenLayout, {10, 10, 826, 874}, {10, 894, 826, 1758}, 1788, 4, 0, -96},
      {qzlayLayout, {10, 10, 826, 1066}, {10, 1086, 826, 2142}, 2172, 0, 0, 0},
      {qzlayFullLayout, {10, 10, 826, 1066}, {836, 10, 1652, 1066}, 1096, 0, 0, 0},
  };
  AddPages(2);
  engine_.PageColumns = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    engine_.LayoutMode = c.mode;
    // Set again for each case so that no mode can pass a changed column count on to the next.
    engine_.PageColumns = 2;
    EXPECT_EQ(engine_.CalcPagePositions(), c.height);
    EXPECT_DOUBLE_EQ(static_cast<double>(engine_.ZoomFactor), 1.0);
    EXPECT_EQ(Rect(engine_.DesktopPages[0]), c.first);
    EXPECT_EQ(Rect(engine_.DesktopPages[1]), c.second);
    EXPECT_EQ(engine_.DesktopPages[0].Flags, c.flags);
    EXPECT_EQ(engine_.DesktopPages[0].XOffset, c.xOffset);
    EXPECT_EQ(engine_.DesktopPages[0].YOffset, c.yOffset);
  }
}

// Only the pages scale; offsets and gaps keep their pixel size. At 50 percent a page is 408 x 528,
// so the first spans 10 to 418 and the second starts 10 pixels later at 428. The desktop width
// adds a final gap: 836 + 10 = 846.
TEST_F(PageDesktopTest, ZoomingScalesPagesAndSteps) {
  AddPages(2);
  engine_.LayoutMode = qzlayFullLayout;
  engine_.PageColumns = 2;
  engine_.SetZooming(50);
  engine_.CalcPagePositions();
  EXPECT_EQ(Rect(engine_.DesktopPages[0]), std::make_tuple(10, 10, 418, 538));
  EXPECT_EQ(Rect(engine_.DesktopPages[1]), std::make_tuple(428, 10, 836, 538));
  EXPECT_EQ(engine_.DesktopWidth, 846);
}

// The full-page zoom takes the smaller of the width and height fits. In the layout mode a window
// 544 high gives 534 / 1076, about 0.496, well below the width fit of 970 / 810, so the height
// decides.
TEST_F(PageDesktopTest, AutomaticZoomModes) {
  struct Case {
    TQZLayoutMode mode;
    TQZAutoZoom zoom;
    int windowWidth, windowHeight;
    double expected;
  };
  const Case cases[] = {
      // The width fit: (1000 - 3 x 10) / (800 + 10) for an 800-pixel page.
      {qzlayFullLayout, qzAutoZoomWidth, 1000, 5000, 970.0 / 810.0},
      {qzlayLayout, qzAutoZoomFullPage, 1000, 5000, 970.0 / 810.0},
      {qzlayLayout, qzAutoZoomFullPage, 1000, 544, (544.0 - 10) / (1056 + 20)},
      {qzlayFullLayout, qzAutoZoomFullPage, 1000, 5000, (1000.0 - 20) / 800},
      {qzlayFullLayout, qzAutoZoomFullPage, 1000, 548, (548.0 - 20) / 1056},
      {qzlayFullLayout, qzAutoZoomWidth, 20, 548, 0.001},  // a fit below zero
  };
  AddPages(1, 12000);  // 800 pixels wide
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.zoom));
    engine_.LayoutMode = c.mode;
    engine_.AutoZoom = c.zoom;
    engine_.WindowWidth = c.windowWidth;
    engine_.WindowHeight = c.windowHeight;
    engine_.CalcPagePositions();
    EXPECT_NEAR(static_cast<double>(engine_.ZoomFactor), c.expected, 1e-9);
    // Page widths are truncated to whole pixels: 970 / 810 x 800 is 958.02 and gives 958. At the
    // lowest zoom, 0.001, the page is 0 pixels wide.
    EXPECT_EQ(engine_.DesktopPages[0].Right - engine_.DesktopPages[0].Left,
              static_cast<int>(c.expected * 800));
  }
}

// With page numbers shown, a gap below a limit is replaced by a fixed size instead of being raised
// to the limit, so 25 pixels between pages become 22, while 34 are left alone. PageGap is treated
// in the same way with its own size, 10 becoming 19.
TEST_F(PageDesktopTest, PageNumbersInTheGapsWidenSmallGaps) {
  AddPages(2);
  engine_.SetViewOptions(engine_.GetViewOptions() | qzShowPageNRinGap);
  engine_.LayoutMode = qzlayFullLayout;
  engine_.YBetween = 375;  // 25 pixels: under 32, so 22
  engine_.CalcPagePositions();
  EXPECT_EQ(engine_.DesktopPages[1].Top, 10 + 1056 + 22);
  engine_.YBetween = 510;  // 34 pixels stay
  engine_.CalcPagePositions();
  EXPECT_EQ(engine_.DesktopPages[1].Top, 10 + 1056 + 34);
  engine_.LayoutMode = qzlayPageGap;
  engine_.PageGap = 150;  // 10 pixels: 19
  engine_.CalcPagePositions();
  EXPECT_EQ(engine_.DesktopPages[1].Top, 10 + 400 + 19);
  engine_.LayoutMode = qzlayNormal;  // no numbers before manual page breaks
  engine_.CalcPagePositions();
  // The second page ends at 805; YOffsetNormal adds 5 and YBetween its full 34, as no replacement
  // applies in this mode. With YBetween at 20 the same sum gives the 850 expected in the table of
  // layout modes.
  EXPECT_EQ(engine_.CalcPagePositions(), 805 + 5 + 20 + 34);
}

TEST_F(PageDesktopTest, ThumbnailsFillColumnsOrShrinkToANarrowWindow) {
  AddPages(3);
  engine_.LayoutMode = qzThumbNailView;
  engine_.WindowWidth = 1000;  // (1000 - 10) / (96 + 10): nine columns
  engine_.CalcPagePositions();
  // Thumbnails are scaled to 96 pixels wide. The height is then 1056 x 96 / 816, about 124, which
  // stays inside the 133-pixel box, so the width sets the zoom.
  const double u = 96.0 / 816.0;
  EXPECT_NEAR(static_cast<double>(engine_.ZoomFactor), u, 1e-12);
  for (int i = 0; i < 3; ++i) {
    const DesktopPageRec& rec = engine_.DesktopPages[static_cast<std::size_t>(i)];
    // Three pages fit into the nine columns, so they share the first row, each 106 pixels after
    // the last.
    EXPECT_EQ(rec.Left, 10 + i * (96 + 10));
    EXPECT_EQ(rec.Top, 10);
    EXPECT_LE(rec.Right - rec.Left, 96);
    EXPECT_LE(rec.Bottom - rec.Top, 133);  // the 2000-twip box
  }
  engine_.WindowWidth = 100;  // narrower than a thumbnail and its gap: one column
  engine_.WindowHeight = 500;
  engine_.CalcPagePositions();
  // Once not even one thumbnail fits, the zoom comes from the window instead: 90 / 826 is about
  // 0.109 and 490 / 1076 about 0.455, and the smaller wins.
  const double fit = std::min((100.0 - 10) / (816 + 10), (500.0 - 10) / (1056 + 20));
  EXPECT_NEAR(static_cast<double>(engine_.ZoomFactor), fit, 1e-12);
  EXPECT_EQ(engine_.DesktopPages[1].Left, 10);
  EXPECT_GT(engine_.DesktopPages[1].Top, engine_.DesktopPages[0].Bottom);
}

// By default page 1 stands alone on the right, as in a bound book, and pages 2 and 3 share the
// next row, which starts at 1066 + 20 = 1086. DualPageStart moves page 1 to the left column, and
// page 2 joins it in the first row.
TEST_F(PageDesktopTest, DualPageViewStartsInTheSecondColumnUnlessAsked) {
  AddPages(3);
  engine_.LayoutMode = qzDualPageView;
  engine_.WindowWidth = 1662;  // (1662 - 20 - 10) / (2 x 816) = 1
  engine_.CalcPagePositions();
  EXPECT_NEAR(static_cast<double>(engine_.ZoomFactor), 1.0, 1e-12);
  EXPECT_EQ(Rect(engine_.DesktopPages[0]), std::make_tuple(836, 10, 1652, 1066));
  EXPECT_EQ(Rect(engine_.DesktopPages[1]), std::make_tuple(10, 1086, 826, 2142));
  engine_.DualPageStart = true;
  engine_.CalcPagePositions();
  EXPECT_EQ(Rect(engine_.DesktopPages[0]), std::make_tuple(10, 10, 826, 1066));
  EXPECT_EQ(Rect(engine_.DesktopPages[1]), std::make_tuple(836, 10, 1652, 1066));
}

TEST_F(PageDesktopTest, CentringAndColumnModes) {
  AddPages(3);
  engine_.LayoutMode = qzlayFullLayout;
  engine_.SetViewOptions(engine_.GetViewOptions() | qzCenterPaintPages);
  engine_.CalcPagePositions();
  EXPECT_EQ(engine_.DesktopPages[0].Left, (2000 - 816) / 2);

  // Centring is switched off again so that rows start at the fixed 10-pixel offset.
  engine_.SetViewOptions(engine_.GetViewOptions() & ~qzCenterPaintPages);
  engine_.WindowWidth = 1700;
  engine_.AutoZoom = qzAutoZoomAdjustColumnCount;  // (1700 - 10) / (816 + 10)
  engine_.CalcPagePositions();
  // 1690 / 826 is just over 2, and the result is written back to PageColumns; the third page wraps
  // to a second row.
  EXPECT_EQ(engine_.PageColumns, 2);
  EXPECT_EQ(Rect(engine_.DesktopPages[2]), std::make_tuple(10, 1086, 826, 2142));

  engine_.AutoZoom = qzAutoZoomAsManyAsPossibleInRow;
  engine_.WindowWidth = 1700;
  engine_.CalcPagePositions();
  // This mode fills the rows by window width and puts PageColumns back to 1, although two pages
  // stand side by side. A third would end at 1662 + 816 = 2478, beyond the 1700-pixel window.
  EXPECT_EQ(engine_.PageColumns, 1);
  EXPECT_EQ(Rect(engine_.DesktopPages[1]), std::make_tuple(836, 10, 1652, 1066));
  EXPECT_EQ(Rect(engine_.DesktopPages[2]), std::make_tuple(10, 1086, 826, 2142));
}

// The handler reads ZoomFactor while it is being called, so hearing 2.0 proves the new value was
// stored first. Recalculating with an unchanged zoom, at 1 or at 2, must stay silent, which leaves
// exactly one entry.
TEST_F(PageDesktopTest, ZoomChangeIsAnnouncedWithTheNewFactor) {
  AddPages(1);
  engine_.LayoutMode = qzlayLayout;
  std::vector<double> heard;
  engine_.OnZoomChanged = [&](fmt::TQZRTFEngineBasis*) { heard.push_back(static_cast<double>(engine_.ZoomFactor)); };
  engine_.CalcPagePositions();  // stays 1
  engine_.SetZooming(200);
  engine_.CalcPagePositions();
  engine_.CalcPagePositions();
  EXPECT_EQ(heard, std::vector<double>{2.0});
}

// Selecting a page corrects the index into the valid range and scrolls to that page's top, which
// is 10 for the first page because of the window offset. With vertical scrolling disabled the
// scroll position is 0 whatever page is chosen.
TEST_F(PageDesktopTest, CurrentPageLookupAndScrolling) {
  AddPages(3);
  engine_.LayoutMode = qzlayLayout;
  engine_.CalcPagePositions();
  EXPECT_EQ(engine_.GetVisiblePageIndex(), 0);
  engine_.SetCurrentPage(99);  // beyond the last: the last
  EXPECT_EQ(engine_.CurrentPage, 2);
  EXPECT_EQ(engine_.VertScrollPos, engine_.DesktopPages[2].Top);
  EXPECT_EQ(engine_.GetVisiblePageIndex(), 2);
  engine_.SetCurrentPage(-4);
  EXPECT_EQ(engine_.CurrentPage, 0);
  EXPECT_EQ(engine_.VertScrollPos, 10);
  engine_.EditOptions |= qzNoVertScrolling;
  engine_.SetCurrentPage(1);
  EXPECT_EQ(engine_.VertScrollPos, 0);

  // Lookups treat bad indexes differently: GetPageTop answers with the last page's top beyond the
  // end and 0 below the start, GetPageWidthPx gives 0, and GetPageRecord returns false.
  EXPECT_EQ(engine_.GetPageTop(99), engine_.DesktopPages[2].Top);
  EXPECT_EQ(engine_.GetPageTop(-1), 0);
  EXPECT_EQ(engine_.GetPageWidthPx(1), 816);
  EXPECT_EQ(engine_.GetPageWidthPx(3), 0);
  DesktopPageRec* rec = nullptr;
  qz::TQZVirtPage* page = nullptr;
  ASSERT_TRUE(engine_.GetPageRecord(1, rec, page));
  EXPECT_EQ(rec, &engine_.DesktopPages[1]);
  EXPECT_EQ(page, body_->GetVirtPage(1));
  EXPECT_FALSE(engine_.GetPageRecord(3, rec, page));
}

// One parameter record goes through all four notifications, so the early checks also show that
// nothing was touched before the limit applied. The page follows the window only when the text
// width is limited and automatic zoom is off, because a width zoom already fits the page to the
// window.
TEST_F(PageDesktopTest, MeasuringThePageForTheWindow) {
  doc::TQZMeasurePageParam param;
  param.Width = 12240;
  param.MarginLeft = param.MarginTop = param.MarginRight = param.MarginBottom = 1440;
  int heard = 0;
  engine_.OnMeasureTextPage = [&](fmt::TQZRTFEngineBasis*, doc::TQZMeasurePageParam&) { ++heard; };
  engine_.LayoutMode = qzlayNormal;
  engine_.WindowWidth = 600;
  engine_.DocumentNotify(doc::qznMeasurePage, &param);  // the width is not limited: unchanged
  EXPECT_EQ(param.Width, 12240);
  EXPECT_FALSE(param.Changed);
  engine_.EditBoxModes = qzemLimitTextWidth;
  engine_.AutoZoom = qzAutoZoomWidth;
  engine_.DocumentNotify(doc::qznMeasurePage, &param);
  EXPECT_EQ(param.Width, 12240);
  engine_.AutoZoom = qzAutoZoomOff;
  engine_.DocumentNotify(doc::qznMeasurePage, &param);
  // 600 pixels x 15 = 9000 twips, less 14. The margins are cleared, so the whole width is left for
  // text.
  EXPECT_EQ(param.Width, 9000 - 14);
  EXPECT_EQ(param.MarginLeft, 0);
  EXPECT_EQ(param.MarginBottom, 0);
  EXPECT_TRUE(param.Changed);
  // 30 x 15 - 14 = 436 falls below the minimum, which therefore applies.
  engine_.WindowWidth = 30;  // never below 566 twips
  engine_.DocumentNotify(doc::qznMeasurePage, &param);
  EXPECT_EQ(param.Width, 566);
  // The handler runs on every notification, including the two that left the page unchanged.
  EXPECT_EQ(heard, 4);
}

TEST_F(PageDesktopTest, NotificationsArrangeAndPosition) {
  AddPages(2);
  // Dropping the records first means that the count of 2 can only come from the notification.
  engine_.ClearDesktopPages();
  std::vector<int> codes;
  engine_.OnNotify = [&](fmt::TQZRTFEngineBasis*, int& code, qz::TQZRTFDataBlock*) { codes.push_back(code); };
  engine_.DocumentNotify(doc::qznArrangePages, nullptr);
  EXPECT_EQ(engine_.GetDisplayPageCount(), 2);
  engine_.LayoutMode = qzlayLayout;
  engine_.DocumentNotify(doc::qznCalcPagePositions, nullptr);
  EXPECT_EQ(engine_.DesktopPages[1].Top, 1086);
  // Each notification is reported under its own code, and positioning then adds two of its own,
  // laid out before scrolled. Arranging on its own adds none.
  EXPECT_EQ(codes, (std::vector<int>{doc::qznArrangePages, doc::qznCalcPagePositions, doc::qznDesktopLaidOut,
                                     doc::qznVertScrolled}));
  // The engine must let go of a block that announces its end, or it would keep a pointer to a
  // destroyed object.
  engine_.DocumentNotify(doc::qznBlockDestroying, body_);
  EXPECT_EQ(engine_.GetActiveBlock(), nullptr);
}

}  // namespace
}  // namespace qz::paint
