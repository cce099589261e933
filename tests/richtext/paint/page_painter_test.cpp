// A document measured by the paint engine itself in Arial (the Liberation Sans file that setup
// installs) and laid out at 96 pixels per inch, so that one layout unit is one pixel of the 96 dpi image surface the pages are painted
// on: a 2 x 2 inch page (192 pixels) with quarter-inch margins (24 pixels), painted at (10, 10)
// of a dark grey 240 x 240 surface.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/metafile.h"
#include "platform/gfx/pdf_document.h"
#include "platform/ui/component.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/label_def.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/page_fill.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/paint/drawing_routines.h"
#include "richtext/paint/page_painter.h"
#include "tests/richtext/formatting/formatting_fixture.h"

namespace qz::paint {
namespace {

// Colours are stored with red in the lowest byte, so 0x0000FF is red, 0x00FFFF yellow and 0xFF0000
// blue in the checks below. The desk has three equal channels and reads the same in either order.
constexpr pw::TColor kDesk = 0x404040;
constexpr int kX = 10, kY = 10;  // where the page goes
constexpr int kPage = 192;       // pixels
constexpr int kMargin = 24;

// Fixture that formats two short paragraphs onto one page, arranges the desktop page record for it
// and leaves the surface cleared to the desk colour. A test then changes the engine, the record or
// the page, calls Paint and reads pixels back.
class PagePainterTest : public fmt::testing::FormattingTest {
 protected:
  // The order matters. Resolution and measuring canvas must be in place before the text is
  // formatted, the paragraphs must be formatted before ArrangePages can build records from their
  // pages, and the desk is painted last so that each test starts from a known background.
  PagePainterTest() {
    props.XResolution = props.YResolution = 96;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 240, 240);
    dc_ = std::make_unique<pw::DeviceContext>(surface_);
    canvas_.SetHandle(dc_.get());
    reference_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    referenceDC_ = std::make_unique<pw::DeviceContext>(reference_);
    referenceCanvas_.SetHandle(referenceDC_.get());
    // Text is measured on a canvas of its own, so no mapping or clip left on the painted canvas by
    // a test can change line breaks.
    props.CanvasOverride = &referenceCanvas_;
    fmt::InstallBlockLayout();
    engine_.SetDocument(&document, nullptr);
    // Set before Reformat, because a page goes on being painted at the resolution it was laid out
    // at, whatever the engine is switched to later.
    engine_.LayoutResX = engine_.LayoutResY = 96;
    document.ActiveEngine = &engine_;
    document.FormatOptionsEx2 = 0;
    // The sizes are in twentieths of a point: 2880 / 1440 is 2 inches, or 192 pixels at 96 dpi,
    // and 360 / 1440 is a quarter inch, or 24 pixels. kPage and kMargin must change together with
    // these arguments.
    PageSetup(2880, 2880, 360);
    TQZAttrRecord record;
    record.Set(attr::CharFont, static_cast<std::uint16_t>(props.GetFontNr("Arial")));
    record.Set(attr::CharFontSize, 1000);
    word_ = props.AttrCache().AddCharAttr(record);
    Par(body, u"First line of the page");
    Par(body, u"Second");
    body->Reformat(-1, -1);
    engine_.SetActiveBlock(body);
    engine_.ScreenResolution = 96;
    // Yellow paper differs from both the desk and white. White paper is left unpainted in some
    // modes, so it could not serve as proof that the page was filled.
    engine_.PaperColor = 0x00FFFF;
    engine_.ArrangePages();
    Clear();
  }
  // The three function hooks are global to the process and would otherwise stay installed for the
  // next test. The document belongs to the base class and outlives engine_, so its ActiveEngine
  // pointer has to be cleared here. Each canvas lets go of its context before the context is
  // destroyed, and each context goes before its surface.
  ~PagePainterTest() override {
    engine_.DetachDocument();
    doc::SetBlockReformat(nullptr);
    fmt::SetSpecialTextMeasure(nullptr);
    doc::SetPageRecordSource(nullptr);
    document.ActiveEngine = nullptr;
    canvas_.SetHandle(nullptr);
    dc_.reset();
    cairo_surface_destroy(surface_);
    referenceCanvas_.SetHandle(nullptr);
    referenceDC_.reset();
    cairo_surface_destroy(reference_);
  }
  // Gives the new paragraph its text in the shared Arial attribute and marks it changed. It does
  // not format anything: the caller must still run Reformat, and ArrangePages if the number of
  // pages may differ.
  TParagraph* Par(doc::TQZRTFDataBlock* block, std::u16string_view text) {
    TParagraph* par = Top(block);
    par->SetTextWithAttr(text, word_);
    par->MarkChanged();
    return par;
  }
  // The clip region is dropped first, since a clip left by an earlier paint would limit the fill
  // and leave old pixels standing outside it.
  void Clear() {
    dc_->SelectClipRgn(nullptr);
    dc_->FillRect(pw::Rect(0, 0, 240, 240), {pw::TBrushStyle::bsSolid, kDesk});
  }
  // Paints page 0 with its corner at (10, 10). Zero width and height, together with the zero
  // resolution passed on, mean the page's natural size, so 192 layout units cover 192 pixels.
  void Paint(TQZPaintModes modes, std::uint16_t flags = 0, int w = 0, int h = 0) {
    engine_.PaintPage(0, kX, kY, w, h, canvas_, modes, 0, 0, -1, -1, flags);
  }
  // Takes surface pixels, so a position on the page needs kX and kY added.
  pw::TColor At(int x, int y) { return dc_->GetPixel(x, y); }
  fmt::TQZVirtPage* Page() { return dynamic_cast<fmt::TQZVirtPage*>(body->GetVirtPage(0)); }
  // Counts pixels of a colour in a rectangle.
  int Count(const pw::TRect& r, pw::TColor colour) {
    // The right and bottom edges are excluded, so a rectangle from left to left + 1 is a single
    // pixel column. Only exact matches count: an anti-aliased pixel blended with the paper belongs
    // to neither colour.
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) n += At(x, y) == colour ? 1 : 0;
    return n;
  }
  // A picture positioned on the page whose file was never loaded.
  doc::TQZTextObj* MissingPicture(int x, int y, int w, int h, std::uint8_t flags = 0) {
    // The page is given a plain pointer to the object while objects_ keeps ownership. Moving the
    // unique_ptr into the vector, or growing the vector later, does not move the object itself, so
    // the page's pointer stays valid.
    auto obj = std::make_unique<doc::TQZTextObj>();
    obj->SetObjType(qzobjImage);
    obj->SetPositionMode(2);
    obj->SetSource("missing.png");
    int index = 0;
    fmt::TQZVirtPageImage* image = Page()->AddImage(obj.get(), flags, x, y, w, h, index);
    image->AnchorValue = x;
    // Puts the anchor 30 pixels above the picture: for y = 80 it is at 50, which is why the
    // selection test looks for the pin's head a little higher, in rows 36 to 43.
    image->AnchorOffset = y - 30;
    objects_.push_back(std::move(obj));
    return objects_.back().get();
  }

  // A plain cairo handle that nothing frees by itself; the fixture's destructor has to destroy it.
  cairo_surface_t* surface_;
  std::unique_ptr<pw::DeviceContext> dc_;
  pw::TCanvas canvas_;
  cairo_surface_t* reference_;  // the document's measuring canvas
  std::unique_ptr<pw::DeviceContext> referenceDC_;
  pw::TCanvas referenceCanvas_;
  TQZRTFEnginePaint engine_{nullptr};
  // Owns the pictures that pages refer to. Entries stay until the fixture ends, even after
  // ClearImages has taken them off the page.
  std::vector<std::unique_ptr<doc::TQZTextObj>> objects_;
  std::uint32_t word_ = 0;
};

// The paper covers pixels 10 to 201 in both directions, so 9 and 202 must still be desk. The
// nesting counter and the current modes must be back at zero once the outermost paint returns.
TEST_F(PagePainterTest, NaturalSizePaperOnTheDesk) {
  ASSERT_EQ(engine_.DesktopPageCount(), 1);
  Paint(0);
  EXPECT_EQ(At(kX, kY), 0x00FFFF);
  EXPECT_EQ(At(kX + kPage - 1, kY + kPage - 1), 0x00FFFF);
  EXPECT_EQ(At(kX - 1, kY), kDesk);
  EXPECT_EQ(At(kX + kPage, kY + kPage - 1), kDesk);
  EXPECT_EQ(At(kX, kY + kPage), kDesk);
  EXPECT_EQ(engine_.PaintNesting, 0);
  EXPECT_EQ(engine_.CurrentPaintModes, 0u);
}

// Read at 600 units per inch, the 192 unit page would shrink to about 31 pixels and both probes
// would hit the desk. At its own 96 the picture's centre, 20 + 40 / 2 = 40, shows the red cross.
TEST_F(PagePainterTest, PageKeepsTheResolutionItWasLaidOutAt) {
  // An engine switched to another layout resolution still shows this page at its size.
  engine_.LayoutResX = engine_.LayoutResY = 600;
  MissingPicture(20, 20, 40, 40);
  Paint(0);
  EXPECT_EQ(At(kX + 40, kY + 40), 0x0000FF);
  EXPECT_EQ(At(kX + kPage - 1, kY + kPage - 1), 0x00FFFF);
}

// The transparent and PDF modes skip only white paper, with clWindow counting as white under the
// transparent mode; green paper is still filled under both. qzpNoPageBackground skips the fill
// even for green. The probe, 5 pixels below the page's top, lies in the margin where no text can
// cover it.
TEST_F(PagePainterTest, PaperIsFilledUnlessTheModesSayOtherwise) {
  struct Case {
    TQZPaintModes modes;
    pw::TColor paper;
    bool filled;
  } cases[] = {
      {0, 0xFFFFFF, true},
      {qzpNoPageBackground, 0x00FF00, false},
      {qzpWhiteIsTransparent, 0xFFFFFF, false},
      {qzpWhiteIsTransparent, pw::clWindow, false},
      {qzpInPaintForPDF, 0xFFFFFF, false},
      {qzpWhiteIsTransparent, 0x00FF00, true},
      {qzpInPaintForPDF, 0x00FF00, true},
  };
  for (const Case& c : cases) {
    Clear();
    engine_.DesktopPages[0].PaperColor = c.paper;
    Paint(c.modes);
    EXPECT_EQ(At(kX + 100, kY + 5), c.filled ? pw::ColorToRGB(c.paper) : kDesk) << c.modes << " " << c.paper;
  }
}

// Resolution 48 against a layout of 96 gives a scale of one half, so the page covers 96 pixels:
// offset 95 is the last one of paper and 96 is already desk.
TEST_F(PagePainterTest, GivenSizeAndResolutionScaleThePage) {
  // Half the size at half the resolution: every page pixel becomes half a device pixel.
  engine_.PaintPage(0, kX, kY, 0, 0, canvas_, 0, 48, 48, -1, -1, 0);
  EXPECT_EQ(At(kX + kPage / 2 - 1, kY + kPage / 2 - 1), 0x00FFFF);
  EXPECT_EQ(At(kX + kPage / 2, kY + 5), kDesk);
}

// The text area runs from 34 to 178, so a solid line would count 144 pixels; a dotted one must
// stay below that but above 20.
TEST_F(PagePainterTest, MarginLinesAreDottedAtTheMargins) {
  Paint(qzpShowMargins);
  const pw::TColor shadow = pw::ColorToRGB(kQZColorBtnShadow);
  const int left = kX + kMargin, top = kY + kMargin, right = kX + kPage - kMargin, bottom = kY + kPage - kMargin;
  const int column = Count(pw::Rect(left, top, left + 1, bottom), shadow);
  EXPECT_GT(column, 20);
  EXPECT_LT(column, bottom - top);  // dotted, not solid
  EXPECT_GT(Count(pw::Rect(right, top, right + 1, bottom), shadow), 20);
  EXPECT_GT(Count(pw::Rect(left, top, right, top + 1), shadow), 20);
  EXPECT_GT(Count(pw::Rect(left, bottom, right, bottom + 1), shadow), 20);
  // The column next to the left line must be empty, which shows the line to be one pixel wide. The
  // first and last rows are left out because the top and bottom lines run through there.
  EXPECT_EQ(Count(pw::Rect(left + 1, top + 1, left + 2, bottom - 1), shadow), 0);
  Clear();
  Paint(0);
  EXPECT_EQ(Count(pw::Rect(left, top, left + 1, bottom), shadow), 0);
}

// The outline lies outside the paper: black at 9 and 202, then two shadow pixels at 203 and 204
// that lighten from 0x151515 to 0x505050. The paper itself keeps its full size.
TEST_F(PagePainterTest, PrintedPagesGetAnOutlineWithAShadow) {
  Paint(qzpPrintPageFrame);
  EXPECT_EQ(At(kX - 1, kY + 50), pw::clBlack);
  EXPECT_EQ(At(kX + 50, kY - 1), pw::clBlack);
  EXPECT_EQ(At(kX + kPage, kY + 50), pw::clBlack);
  EXPECT_EQ(At(kX + kPage + 1, kY + 50), 0x151515);
  EXPECT_EQ(At(kX + kPage + 2, kY + 50), 0x505050);
  EXPECT_EQ(At(kX + 50, kY + kPage + 2), 0x505050);
  Clear();
  Paint(qzpPrintPageFrame | qzpInPaintDesktop);  // never on the desktop
  EXPECT_EQ(At(kX - 1, kY + 50), kDesk);
}

TEST_F(PagePainterTest, WatermarkPaintsUnderTheTextUnlessSwitchedOff) {
  int calls = 0;
  pw::TRect seen;
  int seenPage = -1, seenRes = 0;
  // The handler receives the page twice, once as the zero-based index of the paint record and once
  // as the document's page number, which starts at 1. It draws relative to the rectangle it is
  // given, so its patch must land on the same pixels in both modes although the rectangles differ.
  engine_.OnPaintWatermark = [&](pw::TObject*, TQZRTFEnginePaint* engine, pw::TCanvas& canvas, const pw::TRect& r,
                                 int paintPageNr, int rtfPageNr, pw::TObject*, int xRes, int, long double,
                                 TQZPaintModes) {
    ++calls;
    EXPECT_EQ(engine, &engine_);
    EXPECT_EQ(paintPageNr, 0);
    seenPage = rtfPageNr;
    seen = r;
    seenRes = xRes;
    canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
    canvas.Brush().SetColor(0xFF00FF);
    canvas.FillRect(pw::Rect(r.Left + 60, r.Top + 150, r.Left + 70, r.Top + 160));
  };
  Paint(0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, pw::Rect(kX, kY, kX + kPage, kY + kPage));
  EXPECT_EQ(seenPage, 1);
  EXPECT_EQ(seenRes, 96);
  EXPECT_EQ(At(kX + 65, kY + 155), 0xFF00FF);
  // On the desktop the handler draws in page pixels from the page's corner.
  Clear();
  Paint(qzpInPaintDesktop);
  EXPECT_EQ(seen, pw::Rect(0, 0, kPage, kPage));
  EXPECT_EQ(At(kX + 65, kY + 155), 0xFF00FF);
  Clear();
  Paint(qzpNoWatermarks);
  // Two calls come from the two paints before this one; a third would mean that the mode failed to
  // hold the handler back.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(At(kX + 65, kY + 155), 0x00FFFF);
}

TEST_F(PagePainterTest, SectionPageFrameIsInsetBySixMillimetres) {
  // Page frames are a property of the section, so they are set through the page's SectionId and
  // take effect at the next paint without another Reformat.
  document.GetSectionProps(Page()->SectionId)->PageFrame = kPageFrameAllSides;
  Paint(0);
  // 6 mm at 96 dpi is 23 pixels; the pen is 96 div 45 = 2 wide.
  EXPECT_EQ(At(kX + 23, kY + 100), pw::clBlack);
  EXPECT_EQ(At(kX + 100, kY + 23), pw::clBlack);
  EXPECT_EQ(At(kX + 20, kY + 100), 0x00FFFF);
  Clear();
  document.GetSectionProps(Page()->SectionId)->PageFrame = kPageFrameTop;
  Paint(0);
  EXPECT_EQ(At(kX + 100, kY + 23), pw::clBlack);  // only the top line, full width
  EXPECT_EQ(At(kX + 2, kY + 23), pw::clBlack);
  EXPECT_EQ(At(kX + 23, kY + 100), 0x00FFFF);
}

// PageNumber counts from 1, so 0 stands for a record without a formatted page. Text lines and the
// section's frame need that page and drop out, while the paper comes from the record alone and is
// still painted.
TEST_F(PagePainterTest, PageWithoutFormattedPageGetsOnlyItsPaper) {
  engine_.DesktopPages[0].PageNumber = 0;
  int lines = 0;
  engine_.OnInternPaintPar = [&](pw::TObject*, TQZInternPaintParEventStage, TQZRTFEnginePaint*,
                                 fmt::TQZVirtPageLineInfo&, fmt::TQZVirtPage*, TParagraph*, int, pw::TCanvas&,
                                 pw::TColor&, pw::TColor&, doc::TQZTextObj*&, bool&) { ++lines; };
  document.GetSectionProps(Page()->SectionId)->PageFrame = kPageFrameAllSides;
  Paint(0);
  EXPECT_EQ(At(kX + 5, kY + 5), 0x00FFFF);
  EXPECT_EQ(At(kX + 23, kY + 100), 0x00FFFF);  // no page frame
  EXPECT_EQ(lines, 0);
}

// With a single record, -1 lies just below the valid range and 1 just above it. The nesting count
// must be zero after the early return too, or later paints would count as nested.
TEST_F(PagePainterTest, OutOfRangeRecordPaintsNothingAndLeavesTheLock) {
  for (int index : {-1, 1, 99}) {
    engine_.PaintPage(index, kX, kY, 0, 0, canvas_, 0, 0, 0, -1, -1, 0);
    EXPECT_EQ(At(kX + 5, kY + 5), kDesk) << index;
    EXPECT_EQ(engine_.PaintNesting, 0);
  }
}

// Each line is visited by two passes and reported twice in each, so two lines give 8 calls.
// Checking the stages in pairs also proves that no other line's event comes between a line's
// before and after.
TEST_F(PagePainterTest, LinePassesFireTheParagraphEventAroundEveryLine) {
  const int lineCount = Page()->LineCount();
  ASSERT_GE(lineCount, 2);
  std::vector<int> stages;
  engine_.OnInternPaintPar = [&](pw::TObject*, TQZInternPaintParEventStage stage, TQZRTFEnginePaint*,
                                 fmt::TQZVirtPageLineInfo& line, fmt::TQZVirtPage* page, TParagraph* par, int,
                                 pw::TCanvas&, pw::TColor& parColour, pw::TColor&, doc::TQZTextObj*&, bool&) {
    EXPECT_EQ(parColour, kQZNoColor);
    EXPECT_EQ(line.Par, par);
    EXPECT_EQ(page, Page());
    parColour = 0x123456;  // reset before the next call
    stages.push_back(stage);
  };
  Paint(0);
  // Both passes: before and after each line.
  ASSERT_EQ(static_cast<int>(stages.size()), 4 * lineCount);
  for (std::size_t i = 0; i < stages.size(); i += 2) {
    EXPECT_EQ(stages[i], qzBeforeLineText);
    EXPECT_EQ(stages[i + 1], qzAfterLineText);
  }
}

// The expected order is one page marker, then a layout box and an attached text for each of the
// two paragraphs. Each comment record starts with its 32-bit code; the tag name is read from byte
// 44, and records shorter than 60 bytes get an empty name so that both lists keep the same
// indices.
TEST_F(PagePainterTest, TaggedExportMarksEveryParagraph) {
  pw::TMetafile metafile;
  metafile.SetSize(240, 240);
  engine_.StructureTagCount = 1;
  {
    // The inner scope ends the recorder before the comments are read from the metafile.
    pw::TMetafileCanvas recorder(metafile);
    engine_.PaintPage(0, 0, 0, 0, 0, recorder, qzpInPaintForPDF, 96, 96, -1, -1, 0);
  }
  std::vector<std::int32_t> codes;
  std::vector<std::string> names;
  for (const auto& c : metafile.Comments()) {
    std::int32_t code = 0;
    std::memcpy(&code, c.data(), sizeof code);
    codes.push_back(code);
    names.emplace_back(c.size() >= 60 ? std::string(reinterpret_cast<const char*>(c.data()) + 44) : std::string());
  }
  const std::vector<std::int32_t> expected = {kMarkPageData, kMarkLayoutBox, kMarkAttachedText, kMarkLayoutBox,
                                              kMarkAttachedText};
  EXPECT_EQ(codes, expected);
  ASSERT_EQ(names.size(), expected.size());
  EXPECT_EQ(names[1], "P");
  EXPECT_EQ(names[2], "P");
  // Without the tag counter an export carries only the page marker.
  engine_.StructureTagCount = 0;
  {
    pw::TMetafileCanvas recorder(metafile);
    engine_.PaintPage(0, 0, 0, 0, 0, recorder, qzpInPaintForPDF, 96, 96, -1, -1, 0);
  }
  // A single comment after five in the first export also shows that a new recorder replaces the
  // earlier recording instead of adding to it.
  EXPECT_EQ(metafile.Comments().size(), 1u);
}

// The picture spans 40 to 100 across and 60 to 120 down, so its diagonals meet at (70, 90). In row
// 80 they pass x = 60 and x = 80, which leaves (70, 80) as bare paper. The frame is one pixel
// outside, at 39.
TEST_F(PagePainterTest, MissingPictureShowsItsRedCrossAlsoWhenPrinting) {
  MissingPicture(40, 60, 60, 60);
  for (TQZPaintModes modes : {TQZPaintModes{0}, qzpOutputToPrinter, qzpInPaintDesktop}) {
    Clear();
    Paint(modes);
    EXPECT_EQ(At(kX + 70, kY + 90), 0x0000FF) << modes;       // the diagonals cross at the centre
    EXPECT_EQ(At(kX + 39, kY + 90), pw::clBlack) << modes;    // the thin frame, over the red rectangle
    EXPECT_EQ(At(kX + 70, kY + 80), 0x00FFFF) << modes;
  }
  Clear();
  Paint(qzpNoImages);
  EXPECT_EQ(At(kX + 70, kY + 90), 0x00FFFF);
}

TEST_F(PagePainterTest, ObjectsPaintInTheirLayer) {
  // An object behind the text is painted before the lines, one in front after them; both show.
  MissingPicture(20, 30, 30, 30, fmt::kImageBehindText);
  MissingPicture(120, 30, 30, 30);
  int order = 0, behind = 0, front = 0;
  // The two pictures are told apart by position, 20 and 120, on either side of 100. The shared
  // counter must end with 1 for the one behind and 2 for the one in front, so a second call for
  // either would show as a higher number.
  engine_.OnTextObjectPaint = [&](TQZRTFEnginePaint*, doc::TQZTextObj*, pw::TCanvas&, int, int, int x, int, int,
                                  int, int, fmt::TQZVirtPage*, TQZTextObjectPaintModes,
                                  const TQZPaintExtraParams&, TQZTextObjectPaintResult& result) {
    (x < 100 ? behind : front) = ++order;
    // Taking the flag out of the result tells the engine not to draw the cross. The cast is there
    // because the complement is computed in a wider integer type than the result may have.
    if (x >= 100) result &= static_cast<TQZTextObjectPaintResult>(~qzobjPaintRedCross);
  };
  Paint(0);
  EXPECT_EQ(behind, 1);
  EXPECT_EQ(front, 2);
  // The cross behind is red, or darker red where the black text of the first line covers it.
  const pw::TColor behindCross = At(kX + 35, kY + 45);
  // The mask picks the blue and green bytes. Black text blended over red only lowers the red byte,
  // so these two must stay zero while red stays above it.
  EXPECT_EQ(behindCross & 0xFFFF00, 0u);
  EXPECT_GT(behindCross & 0xFF, 0u);
  EXPECT_NE(At(kX + 135, kY + 45), 0x0000FF);  // the handler took the cross away
}

// Grips are 9 pixels wide. Five in a row need 45 and fit in 60 but not in 30; three need 27 and
// fit in 30 but not in 20, where only grip 5 in the lower right corner is left.
TEST_F(PagePainterTest, SelectedObjectGetsGripsAndAnAnchor) {
  engine_.EditOptions |= qzObjectSelecting | qzObjectResizingKeepRatio | qzObjectResizingWidth |
                         qzObjectResizingHeight;
  struct Case {
    int w, h;
    std::vector<int> grips;
  } cases[] = {
      {60, 60, {1, 2, 3, 4, 5, 6, 7, 8}},
      {30, 30, {2, 4, 5, 6, 8}},  // three grips fit, five do not
      {20, 20, {5}},
  };
  for (const Case& c : cases) {
    // Takes the previous case's picture off the page, so that only the new one can produce a
    // cross, grips or a pin.
    Page()->ClearImages();
    doc::TQZTextObj* obj = MissingPicture(40, 80, c.w, c.h);
    engine_.GetCursor()->SelectedObject = obj;
    // Clears the rectangles of the last paint, which would otherwise be counted as painted here.
    // The reset also puts Page to -1, the value the printing check at the end relies on.
    engine_.Grips = {};
    Clear();
    Paint(qzpInPaintDesktop);
    EXPECT_EQ(engine_.Grips.Page, 0);
    std::vector<int> painted;
    for (int g = 1; g <= 8; ++g)
      if (!engine_.Grips.Rects[g].IsEmpty()) painted.push_back(g);
    EXPECT_EQ(painted, c.grips) << c.w;
    // Grip rectangles are kept in page coordinates, without kX and kY, unlike the pixel probes
    // that follow.
    EXPECT_EQ(engine_.Grips.Rects[5], pw::Rect(40 + c.w - 9, 80 + c.h - 9, 40 + c.w, 80 + c.h)) << c.w;
    // The grip is inverted paper; the anchor pin's head is blue for the selected object.
    EXPECT_EQ(At(kX + 40 + c.w - 4, kY + 80 + c.h - 2), pw::ColorToRGB(0x00FFFF) ^ 0xFFFFFF) << c.w;
    EXPECT_GT(Count(pw::Rect(kX + 40, kY + 36, kX + 50, kY + 44), 0xFF0000), 5) << c.w;
  }
  // Printing shows no selection.
  engine_.Grips = {};
  Clear();
  Paint(qzpOutputToPrinter);
  EXPECT_EQ(engine_.Grips.Page, -1);
}

TEST_F(PagePainterTest, GripsKeepTheirScreenSizeBelowZoomOne) {
  engine_.EditOptions |= qzObjectSelecting | qzObjectResizingKeepRatio;
  engine_.GetCursor()->SelectedObject = MissingPicture(40, 80, 90, 90);
  engine_.ZoomFactor = 0.5L;
  Paint(qzpInPaintDesktop);
  EXPECT_EQ(engine_.Grips.Rects[5].Width(), 18);  // 9 screen pixels are 18 layout units at half size
}

// A half turn maps the centre 40 to 192 - 40 = 152. The searched window runs from 149 to 154 so
// that a shift of a pixel in the turned mapping does no harm.
TEST_F(PagePainterTest, TurnedPageShowsTheObjectInTheOppositeCorner) {
  MissingPicture(20, 20, 40, 40);
  Paint(0, kPageWorldTransform | kPageTurn180);
  EXPECT_EQ(Count(pw::Rect(kX + 38, kY + 38, kX + 43, kY + 43), 0x0000FF), 0);
  EXPECT_GT(Count(pw::Rect(kX + kPage - 43, kY + kPage - 43, kX + kPage - 37, kY + kPage - 37), 0x0000FF), 0);
  EXPECT_EQ(At(kX + 5, kY + 5), 0x00FFFF);  // the paper stays where it was
}

// The 96 x 192 box would allow half size across and full size down. The page keeps its proportions
// and takes the smaller scale, becoming 96 x 96, so the probe at (96, 100) is desk although row
// 100 is still inside the box.
TEST_F(PagePainterTest, FittedPageScalesIntoTheBox) {
  MissingPicture(20, 20, 40, 40);
  Paint(0, kPageFit, 96, 192);
  EXPECT_EQ(At(kX + 20, kY + 20), 0x0000FF);  // the centre (40, 40) at half size
  EXPECT_EQ(At(kX + 96, kY + 100), kDesk);
}

// The picture must appear at the same pixels as with a changed mapping, while the context is still
// in MM_TEXT after the paint.
TEST_F(PagePainterTest, KeptMappingMovesThePaintersInstead) {
  MissingPicture(20, 20, 40, 40);
  Paint(0, kPageKeepMapping);
  EXPECT_EQ(At(kX + 40, kY + 40), 0x0000FF);
  EXPECT_EQ(dc_->GetMapMode(), pw::MM_TEXT);
}

// With offsets of -24 the picture at page position (24, 24) starts at the paint corner, and its
// centre lands at 20. Without both margins 192 - 48 = 144 pixels of paper stay visible, so 143 is
// paper and 144 is desk.
TEST_F(PagePainterTest, HiddenMarginsShiftThePageOnTheDesktop) {
  // The desktop shows the page without its margins: the text area's corner lands at (X, Y).
  DesktopPageRec& rec = engine_.DesktopPages[0];
  rec.Flags = kPageSideMarginsHidden | kPageTopMarginHidden;
  rec.XOffset = rec.YOffset = -kMargin;
  MissingPicture(kMargin, kMargin, 40, 40);
  Paint(qzpInPaintDesktop, kPageSideMarginsHidden | kPageTopMarginHidden);
  EXPECT_EQ(At(kX + 20, kY + 20), 0x0000FF);
  EXPECT_EQ(At(kX + kPage - 2 * kMargin - 1, kY + 5), 0x00FFFF);
  EXPECT_EQ(At(kX + kPage - 2 * kMargin, kY + 5), kDesk);
}

// The added paragraphs overflow the 144 pixel text area and force a second page; the records are
// arranged again so that index 1 exists. The line is looked for in the single pixel row just above
// the text area.
TEST_F(PagePainterTest, PageGapLineShowsWhereThePageBroke) {
  for (int i = 0; i < 20; ++i) Par(body, u"Filler");
  body->Reformat(-1, -1);
  engine_.ArrangePages();
  ASSERT_GE(engine_.DesktopPageCount(), 2);
  auto* second = dynamic_cast<fmt::TQZVirtPage*>(body->GetVirtPage(1));
  engine_.LayoutMode = qzlayShowManualPageBreaks;
  const pw::TRect row = pw::Rect(kX, kY + kMargin - 1, kX + kPage, kY + kMargin);
  const auto paintSecond = [&](std::uint16_t flags) {
    Clear();
    engine_.PaintPage(1, kX, kY, kPage, kPage, canvas_, qzpInPaintDesktop, 96, 96, -1, -1, flags);
  };
  // Dotted and dashed lines are told apart by their share of the 192 pixels: at most half for
  // dots, at least half for dashes. The range 0 to 0 asserts that there is no line at all.
  struct Case {
    bool broke;
    bool onlyWhereBroken;
    std::uint16_t flags;
    int minBlue, maxBlue;
  } cases[] = {
      {false, false, kPageCutAtTextEnd, 40, kPage / 2},     // dotted
      {true, true, kPageCutAtTextEnd, kPage / 2, kPage},    // dashed
      {false, true, kPageCutAtTextEnd, 0, 0},
      {true, false, 0, 0, 0},                               // only on pages cut at their text
  };
  for (const Case& c : cases) {
    second->FormatFlags = c.broke ? fmt::kPageForcedBreak : 0;
    engine_.NoGapLineWithoutBreak = c.onlyWhereBroken;
    paintSecond(c.flags);
    const int blue = Count(row, 0xFF0000);
    EXPECT_GE(blue, c.minBlue) << c.broke << c.onlyWhereBroken << c.flags;
    EXPECT_LE(blue, c.maxBlue) << c.broke << c.onlyWhereBroken << c.flags;
  }
  // The page number stands in the gap, right-aligned.
  engine_.SetViewOptions(engine_.GetViewOptions() | qzShowPageNRinGap);
  engine_.OnGetPageGapText = [](TQZRTFEnginePaint*, int page) { return page == 1 ? pw::WideString(u"88") : u""; };
  paintSecond(kPageCutAtTextEnd);
  // The searched corner is 20 x 18 = 360 pixels, and at least 6 of them must differ from the
  // paper. The left half of the same rows must be untouched, which shows that the number is
  // right-aligned.
  const pw::TRect gap = pw::Rect(kX + kPage - 20, kY + 5, kX + kPage, kY + kMargin - 1);
  EXPECT_LT(Count(gap, 0x00FFFF), gap.Width() * gap.Height() - 5);  // anti-aliased glyphs
  EXPECT_EQ(Count(pw::Rect(kX, kY + 5, kX + kPage / 2, kY + kMargin - 1), 0x00FFFF), kPage / 2 * (kMargin - 6));
}

TEST_F(PagePainterTest, ExternPageEventGetsThePageAlsoWithoutText) {
  int calls = 0;
  pw::TRect seen;
  pw::TObject* ref = nullptr;
  engine_.OnPaintExternPage = [&](pw::TObject*, TQZRTFEnginePaint*, pw::TCanvas&, int xoff, int yoff,
                                  const pw::TRect& r, int paintPageNr, pw::TObject* externRef, int, int) {
    ++calls;
    EXPECT_EQ(xoff, 0);
    EXPECT_EQ(yoff, 0);
    EXPECT_EQ(paintPageNr, 0);
    seen = r;
    ref = externRef;
  };
  Paint(0);
  EXPECT_EQ(calls, 0);  // no extern page on the record
  pw::TObject externPage;  // the record only refers to it
  // The record holds a unique_ptr but the object lives on the stack, so NotOwnedB must be set to
  // keep it from being deleted. The records are cleared at the end of the test, before the object
  // goes out of scope, because engine_ lives longer.
  engine_.DesktopPages[0].ObjectB.reset(&externPage);
  engine_.DesktopPages[0].NotOwnedB = true;
  engine_.DesktopPages[0].PageNumber = 0;
  Paint(0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, pw::Rect(kX, kY, kX + kPage, kY + kPage));
  EXPECT_EQ(ref, &externPage);
  engine_.ClearDesktopPages();
}

TEST_F(PagePainterTest, LabelOutlinesOnTheDesktop) {
  document.LabelDef().LabelMode = 1;
  Paint(qzpInPaintDesktop);
  const pw::TColor shadow = pw::ColorToRGB(kQZColorBtnShadow);
  const pw::TRect page = pw::Rect(kX, kY, kX + kPage, kY + kPage);
  EXPECT_GT(Count(page, shadow), 100);
  Clear();
  Paint(0);  // printed labels without a caption show no outline
  EXPECT_EQ(Count(page, shadow), 0);
}

// The line must be exactly as long as the area is wide, so its black pixels can be counted
// precisely. Caption glyphs are anti-aliased, so there only the loss of paper pixels in the ten
// rows above the line is checked.
TEST_F(PagePainterTest, LabelCaptionStandsOnALineAboveEachLabel) {
  document.LabelDef().LabelMode = 1;
  document.LabelDef().Caption = u"Label";
  Paint(0);
  const fmt::TQZTextArea& area = Page()->Area(0);
  // Pen width 96 div 72 = 1; the line and the caption's foot stand two pen widths above the area.
  const int lineY = kY + area.Y - 2;
  EXPECT_EQ(Count(pw::Rect(kX + area.X, lineY, kX + area.X + area.Width, lineY + 1), pw::clBlack), area.Width);
  const pw::TRect caption = pw::Rect(kX + area.X, lineY - 10, kX + area.X + area.Width, lineY);
  EXPECT_LT(Count(caption, 0x00FFFF), caption.Width() * caption.Height() - 10);
}

// Steps are in centimetres: 2.54 is one inch, or 96 pixels. One probe sits on the horizontal line
// and one on the vertical; row 97 being paper shows the line to be one pixel thick.
TEST_F(PagePainterTest, GridLinesFollowTheSteps) {
  engine_.HGridStep = engine_.VGridStep = 2.54;  // one inch
  Paint(qzpPaintHGrid | qzpPaintVGrid);
  const pw::TColor shadow = pw::ColorToRGB(kQZColorBtnShadow);
  EXPECT_EQ(At(kX + 150, kY + 96), shadow);
  EXPECT_EQ(At(kX + 96, kY + 150), shadow);
  EXPECT_EQ(At(kX + 150, kY + 97), 0x00FFFF);
}

class PagePainterAreaTest : public PagePainterTest {
 protected:
  // The base constructor has already formatted the body without a header. Marking every paragraph
  // changed makes Reformat lay all of them out again with the header present, and the page records
  // are then rebuilt for the new pages.
  PagePainterAreaTest() {
    header_ = document.GetOrAddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
    Par(header_, u"Header");
    for (TParagraph* par = body->FirstPar; par != nullptr; par = par->NextPar()) par->MarkChanged();
    body->Reformat(-1, -1);
    engine_.ArrangePages();
  }
  doc::TQZRTFDataBlock* header_ = nullptr;
};

TEST_F(PagePainterAreaTest, HeaderAreaHasAFrameAndALayerEvent) {
  ASSERT_GE(Page()->SpecialTextCount(), 1);
  fmt::TQZSpecialTextInfo info;
  ASSERT_TRUE(Page()->GetSpecialTextInfo(0, info));
  EXPECT_EQ(info.Block, header_);
  int events = 0;
  pw::TRect seen;
  engine_.BeforePaintLayer = [&](pw::TObject*, TQZRTFEnginePaint*, qz::TQZRTFDataBlock* block, pw::TCanvas& canvas,
                                 const pw::TRect& r, bool, bool) {
    ++events;
    EXPECT_EQ(block, header_);
    seen = r;
    // The handler sets no brush and fills with the one it finds on the canvas; the probe inside
    // the area must then read 0xEEEEEE.
    canvas.FillRect(r);
  };
  Paint(qzpShowSpecialTextAreas);
  EXPECT_EQ(events, 1);
  // Integer division gives 1, so the expected rectangle is the area moved up and left by one
  // pixel, in page coordinates without kX and kY.
  const int lift = 96 / 72;
  EXPECT_EQ(seen, pw::Rect(info.XOffset - lift, info.Y - lift, info.XOffset + info.Width - lift,
                           info.Y + info.Height - lift));
  EXPECT_EQ(At(kX + info.XOffset + 5, kY + info.Y + 1), 0xEEEEEE);
  // The grey dotted frame, one unit in from the area's sides.
  EXPECT_GT(Count(pw::Rect(kX + info.XOffset + 1, kY + info.Y, kX + info.XOffset + 2, kY + info.Y + info.Height),
                  0x808080),
            0);
  events = 0;
  Clear();
  Paint(qzpNoHeaderFooter);
  EXPECT_EQ(events, 0);
}

// Deleting the block alone leaves the page's entry for it in place; the next paint has to drop the
// entry. The fixture's pointer is cleared because the block is gone.
TEST_F(PagePainterAreaTest, RemovedHeaderBlockLeavesThePage) {
  ASSERT_GE(Page()->SpecialTextCount(), 1);
  const int before = Page()->SpecialTextCount();
  document.DeleteBlock(header_);
  header_ = nullptr;
  Paint(qzpNoHeaderFooter);  // pruned even when areas are not painted
  EXPECT_EQ(Page()->SpecialTextCount(), before - 1);
}

TEST_F(PagePainterAreaTest, HeaderIsGreyOnlyWhileTheCaretIsElsewhereOnTheDesktop) {
  // An object of the header area tells through its paint modes whether the area is grey.
  auto* area = dynamic_cast<fmt::TQZVirtPage*>(header_->GetVirtPage(0));
  ASSERT_NE(area, nullptr);
  auto obj = std::make_unique<doc::TQZTextObj>();
  obj->SetObjType(qzobjImage);
  obj->SetPositionMode(2);
  int index = 0;
  area->AddImage(obj.get(), 0, 5, 5, 10, 10, index);
  int calls = 0;
  bool grey = false;
  engine_.OnTextObjectPaint = [&](TQZRTFEnginePaint*, doc::TQZTextObj*, pw::TCanvas&, int, int, int, int, int, int,
                                  int, fmt::TQZVirtPage*, TQZTextObjectPaintModes modes, const TQZPaintExtraParams&,
                                  TQZTextObjectPaintResult&) {
    ++calls;
    grey = (modes & qzPaintObjInInactiveLayer) != 0;
  };
  // qzpGrayHeaderFooter needs both the desktop mode and a caret outside the header, while
  // qzpGrayAll greys the header even with the caret in it.
  struct Case {
    TQZPaintModes modes;
    bool caretInHeader;
    bool grey;
  } cases[] = {
      {qzpGrayHeaderFooter | qzpInPaintDesktop, false, true},
      {qzpGrayHeaderFooter | qzpInPaintDesktop, true, false},
      {qzpGrayHeaderFooter, false, false},  // only on the desktop
      {qzpInPaintDesktop, false, false},
      {qzpGrayAll, true, true},
  };
  for (const Case& c : cases) {
    engine_.GetCursor()->SetRTFDataBlock(c.caretInHeader ? header_ : body);
    calls = 0;
    Paint(c.modes);
    // The grey flag is not reset between cases, so it means something only if the handler ran
    // exactly once in this one.
    EXPECT_EQ(calls, 1) << c.modes;
    EXPECT_EQ(grey, c.grey) << c.modes << " " << c.caretInHeader;
  }
}

TEST_F(PagePainterTest, PaintsIntoAPdfPage) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("page_painter_pdf_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "page.pdf";
  {
    // The page is 144 points, or 2 inches, which makes 600 dots at 300 per inch. The inner scope
    // destroys the document before the file is read, so that its trailer is written. The checks
    // are all non-fatal, so the temporary directory is removed even when one fails.
    pw::TPdfDocument pdf(path.string(), 300);
    pw::TCanvas& canvas = pdf.BeginPage(144, 144);  // the page's two inches
    engine_.PaintPage(0, 0, 0, 0, 0, canvas, qzpOutputToPrinter, 0, 0, -1, -1, 0);
    // The canvas's 300 dots per inch: the page fills all 600 x 600 dots.
    EXPECT_EQ(canvas.Pixel(599, 599), 0x00FFFF);
    EXPECT_EQ(canvas.Pixel(5, 5), 0x00FFFF);
  }
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0);
  EXPECT_NE(bytes.find("/MediaBox [ 0 0 144 144 ]"), std::string::npos);
  EXPECT_NE(bytes.find("/Subtype /Image"), std::string::npos);
  EXPECT_NE(bytes.rfind("%%EOF"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qz::paint
