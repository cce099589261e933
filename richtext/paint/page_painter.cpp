// PaintPage: the mapping from a page's layout units to the device, the page decorations (fill,
// outline, margins, watermark, gap line, grids, label outlines, page frame), the two layers of
// areas and objects around the three line passes, and the structure markers an export reads.
#include "richtext/paint/page_painter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "platform/core/code_page.h"
#include "platform/core/mul_div.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/environment.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/label_def.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/page_fill.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/drawing_routines.h"
#include "richtext/paint/par_draw.h"
#include "richtext/paint/text_run.h"

namespace qz::paint {

namespace {

// Paints one page record onto a canvas: paper and decorations first in device units, then the
// formatted page in its own layout units. PaintPage resolves sizes, resolutions and hidden
// margins, saves the device state, lets SetupMapping choose the scale, and calls the painting
// steps in stacking order. The steps share the painter's members: XOffset and YOffset from
// SetupMapping are added to layout coordinates, and CurrentLine is refilled for each line.
// PaintLines walks the lines up to three times, and flags raised in one walk decide whether a
// later one runs. PageEnded, once set by the paragraph callback, cuts the remaining work short.
constexpr pw::TColor kWhite = 0xFFFFFF;
constexpr pw::TColor kGrey = 0x808080;

// Each tagged paint marks the tables it has tagged with its own serial number.
std::int32_t NextStructureSerial() {
  // The increment is atomic, so paints running at the same time get different numbers. The first
  // paint gets 1, which leaves 0 unused as a serial.
  static std::atomic<std::int32_t> serial{0};
  return ++serial;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3, so mirrored coordinates round
// symmetrically.
int Round(double v) { return static_cast<int>(std::lround(v)); }

// A null block counts as neither header nor footer. The cast is unchecked, so the block must
// really be a doc::TQZRTFDataBlock.
bool IsHeaderOrFooterBlock(const qz::TQZRTFDataBlock* block) {
  const auto* b = static_cast<const doc::TQZRTFDataBlock*>(block);
  return b != nullptr && (b->Kind == doc::qzIsHeader || b->Kind == doc::qzIsFooter);
}

// Leaves the paint lock and the nesting on every way out of PaintPage.
class PagePaintLock {
 public:
  // The lock is taken before the nesting count changes, and the destructor undoes both in reverse
  // order, so the count is touched only while the lock is held.
  explicit PagePaintLock(TQZRTFEnginePaint& engine) : engine_(engine) {
    engine_.LockPaint();
    ++engine_.PaintNesting;
  }
  ~PagePaintLock() {
    engine_.CurrentPaintModes = 0;
    --engine_.PaintNesting;
    engine_.UnlockPaint();
  }
  // A copy would run the destructor a second time and release the lock and the nesting count
  // twice.
  PagePaintLock(const PagePaintLock&) = delete;
  PagePaintLock& operator=(const PagePaintLock&) = delete;

 private:
  TQZRTFEnginePaint& engine_;
};

void SetPen(pw::TCanvas& canvas, pw::TColor colour, int width, pw::TPenStyle style) {
  canvas.Pen().SetColor(colour);
  canvas.Pen().SetWidth(width);
  canvas.Pen().SetStyle(style);
}

}  // namespace

// A new painter is built for each call, so flags such as PageEnded or PostPassRequested cannot
// carry over from one page to the next.
void TQZRTFEnginePaint::PaintPage(int pageIndex, int x, int y, int w, int h, pw::TCanvas& canvas,
                                  TQZPaintModes modes, int xRes, int yRes, int visibleTop, int visibleHeight,
                                  std::uint16_t pageFlags, fmt::TQZVirtPage* page) {
  TQZPagePainter painter(*this, canvas);
  painter.PaintPage(pageIndex, x, y, w, h, modes, xRes, yRes, visibleTop, visibleHeight, pageFlags, page);
}

TQZPagePainter::TQZPagePainter(TQZRTFEnginePaint& engine, pw::TCanvas& canvas) : Engine(engine), Canvas(canvas) {}

// Picks one of two ways to keep the device state and remembers which in savedByHand_, because
// RestoreDC must undo it the same way. The state is copied by hand only when OldSystem is set and
// the modes name neither a PDF paint nor qzpInUseSaveDC. Without a device handle nothing is saved
// and the result is false.
bool TQZPagePainter::SaveDC() {
  pw::DeviceContext* dc = Canvas.Handle();
  if (dc == nullptr) return false;
  savedByHand_ = Engine.OldSystem && (Modes & (qzpInPaintForPDF | qzpInUseSaveDC)) == 0;
  if (savedByHand_)
    TQZRTFEnginePaint::SaveDCState(*dc, handState_);
  else
    savedDC_ = dc->SaveDC();
  return true;
}

void TQZPagePainter::RestoreDC() {
  pw::DeviceContext* dc = Canvas.Handle();
  if (dc == nullptr) return;
  // A SaveDC result of 0 means the save failed, so there is nothing to go back to.
  if (savedByHand_)
    TQZRTFEnginePaint::RestoreDCState(*dc, handState_);
  else if (savedDC_ > 0)
    dc->RestoreDC(savedDC_);
  // Clearing both fields makes a second call without a new save do nothing.
  savedDC_ = 0;
  savedByHand_ = false;
}

// Clears the four answers before asking, so an override or IgnoreOutput given for one line does
// not reach the next, and the defaults stand when no handler is set. The handler receives
// CurrentLine by reference and may change it before the line is painted.
void TQZPagePainter::FireInternPaintPar(TQZInternPaintParEventStage stage, fmt::TQZVirtPage* page) {
  ParColorOverride = kQZNoColor;
  TextColorOverride = kQZNoColor;
  AnyObject = nullptr;
  IgnoreOutput = false;
  if (!Engine.OnInternPaintPar) return;
  Engine.OnInternPaintPar(Engine.GetEditorControl(), stage, &Engine, CurrentLine, page, CurrentLine.Par,
                          CurrentLine.LineNumber, Canvas, ParColorOverride, TextColorOverride, AnyObject,
                          IgnoreOutput);
}

// A page passed in is painted as it is, without margin lines, watermark or external page; a null
// page is looked up through the record's page number. Zero for w, h, xRes or yRes means the value
// is worked out here. Failing an early check returns before the device state is saved, while the
// lock object still releases the engine.
void TQZPagePainter::PaintPage(int pageIndex, int x, int y, int w, int h, TQZPaintModes modes, int xRes,
                               int yRes, int visibleTop, int visibleHeight, std::uint16_t pageFlags,
                               fmt::TQZVirtPage* page) {
  PagePaintLock lock(Engine);
  // Taken now because page is filled in further down when the caller passed null, after which the
  // two cases could no longer be told apart.
  const bool passedPage = page != nullptr;
  Modes = modes;
  PageIndex = pageIndex;
  PageFlags = pageFlags;
  VisibleTop = visibleTop;
  VisibleHeight = visibleHeight;
  const bool desktop = (modes & qzpInPaintDesktop) != 0;
  doc::TQZRTFDataCollection* document = Engine.HasDocument() ? Engine.GetDocument() : nullptr;
  LayoutXRes = Engine.GetLayoutXRes();
  LayoutYRes = Engine.GetLayoutYRes();
  // A document without a layout resolution is treated as laid out at screen resolution, which also
  // keeps the later divisions away from zero.
  if (LayoutXRes <= 0) LayoutXRes = Engine.ScreenResolution;
  if (LayoutYRes <= 0) LayoutYRes = Engine.ScreenResolution;
  // The zoom belongs to the desktop view; other targets express their scale through w, h and the
  // resolutions.
  Zoom = desktop ? Engine.ZoomFactor : 1.0L;
  Engine.CurrentPaintModes = modes;
  RightToLeft = document != nullptr && (document->FormatOptions & qzWriteRightToLeft) != 0;

  // The selected object shows only where the user can act on it.
  doc::TQZRTFDataCursor* cursor = document != nullptr ? Engine.GetCursor() : nullptr;
  const std::uint32_t view = Engine.GetViewOptions();
  const bool hideUnfocused = (view & qzHideSelectionNonFocussed) != 0 && (modes & qzpShowFocusOptional) == 0;
  // Printer and PDF output show no selection. The cursor's SelectedObject goes before the text
  // object in its selection, and the dynamic_cast gives null for a selected object of another
  // kind.
  if (!hideUnfocused && (modes & (qzpOutputToPrinter | qzpInPaintForPDF)) == 0 && cursor != nullptr &&
      (Engine.EditOptions & qzObjectSelecting) != 0)
    SelectedObject = dynamic_cast<doc::TQZTextObj*>(cursor->SelectedObject != nullptr ? cursor->SelectedObject
                                                                                      : cursor->GetSelectedTextObj());
  // Builds a bit set of the block kinds that may show misspell markers: the kind the cursor is in.
  // Header and footer go together, so a cursor in a header enables both, and with no cursor block
  // the body is used.
  if (desktop && (view & qzDisableMisspellMarkers) == 0) {
    qz::TQZRTFDataBlock* cb = cursor != nullptr ? cursor->Block() : nullptr;
    const auto* cursorBlock = static_cast<doc::TQZRTFDataBlock*>(cb);
    if (cursorBlock == nullptr)
      MisspellKinds = doc::QZBit(doc::qzIsBody);
    else if (IsHeaderOrFooterBlock(cursorBlock))
      MisspellKinds = doc::QZBit(doc::qzIsHeader) | doc::QZBit(doc::qzIsFooter);
    else
      MisspellKinds = doc::QZBit(cursorBlock->Kind);
  }
  // These results are reset before the first early return, so a caller reading them after a page
  // that painted nothing does not see the previous page's values.
  Engine.LowestPaintedPos = 0;
  Engine.PaintedHeight = 0;
  Engine.LayoutScale = 1.0;
  Engine.AllLinesFitted = true;
  if (pageIndex < 0 || pageIndex >= Engine.DesktopPageCount()) return;
  // Both rec and Record refer to the engine's own entry, so event handlers must not remove or move
  // that entry while the page is painting.
  DesktopPageRec& rec = Engine.DesktopPages[static_cast<std::size_t>(pageIndex)];
  Record = &rec;
  pw::DeviceContext* dc = Canvas.Handle();
  if (dc == nullptr) return;

  const pw::TRect client = Engine.ClientRect();
  WriteGdiCommentText(*dc, kMarkPageData, client, doc::kQZEngineVersionText);
  const int screen = std::max(Engine.ScreenResolution, 1);
  // Whole layout units per screen pixel, cut down by the integer division and at least 1: a layout
  // of 600 on a screen of 96 gives 6.
  UnitsPerPixel = std::max(1, LayoutYRes / screen);
  LogPixelsX = dc->LogPixelsX();
  LogPixelsY = dc->LogPixelsY();
  const pw::TSize oldViewportExt = dc->GetViewportExt(), oldWindowExt = dc->GetWindowExt();
  // Derives the logical units per inch from the mapping already on the device. A window extent of
  // 600 over a viewport of 100 at 96 dots per inch gives 576; equal extents give the device's own
  // 96.
  if (xRes == 0) xRes = Round(static_cast<double>(oldWindowExt.cx) / oldViewportExt.cx * LogPixelsX);
  if (yRes == 0) yRes = Round(static_cast<double>(oldWindowExt.cy) / oldViewportExt.cy * LogPixelsY);
  XRes = xRes;
  YRes = yRes;

  // The record's sizes are in screen pixels: a width of 794 at a screen resolution of 96 and an
  // xRes of 192 becomes 1588. Side margins hidden on the desktop take no room.
  if (w == 0) {
    w = rec.PageWidth;
    if (desktop && (pageFlags & kPageSideMarginsHidden) != 0) w -= rec.LeftMargin + rec.RightMargin;
    w = pw::MulDiv(w, xRes, screen);
  }
  if (h == 0) {
    // A page cut at its text end is as high as its text below the top margin. A negative
    // TextHeight fails this test and falls back to the page height.
    if ((pageFlags & kPageCutAtTextEnd) != 0 && rec.TextHeight >= 0)
      h = rec.TextHeight - rec.TopMargin;
    else if (desktop && (pageFlags & kPageTopMarginHidden) != 0)
      h = rec.PageHeight - rec.TopMargin - rec.BottomMargin;
    else
      h = rec.PageHeight;
    h = pw::MulDiv(h, yRes, screen);
  }

  // Offsets of hidden margins, in device units.
  int hOffset = 0, vOffset = 0;
  // Offsets go from screen pixels to layout units and then to device units: 96 pixels at a screen
  // of 96 become 600 at a layout of 600, then 192 at an xRes of 192. The vertical one applies only
  // while a body block is shown.
  if (desktop) {
    auto* shown = static_cast<doc::TQZRTFDataBlock*>(Engine.GetActiveBlock());
    const bool bodyShown = shown != nullptr && (shown->Kind == doc::qzIsBody || shown->Kind == doc::qzIsLoadedBody);
    if ((rec.Flags & kPageSideMarginsHidden) != 0) hOffset = pw::MulDiv(rec.XOffset, LayoutXRes, screen);
    if ((rec.Flags & kPageTopMarginHidden) != 0 && bodyShown) vOffset = pw::MulDiv(rec.YOffset, LayoutYRes, screen);
    hOffset = pw::MulDiv(hOffset, xRes, LayoutXRes);
    vOffset = pw::MulDiv(vOffset, yRes, LayoutYRes);
  }

  // Paper.
  const pw::TRect pageRect{x, y, x + w, y + h};
  // Without a background the brush is merely set to clear. Otherwise the paper is filled, except
  // that white or window-coloured paper is left out for PDF and for the transparent white mode;
  // coloured paper is filled there too.
  if ((modes & qzpNoPageBackground) != 0) {
    Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  } else if ((modes & (qzpWhiteIsTransparent | qzpInPaintForPDF)) == 0 ||
             (rec.PaperColor != kWhite && rec.PaperColor != pw::clWindow)) {
    Canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
    Canvas.Brush().SetColor(rec.PaperColor);
    Canvas.FillRect(pageRect);
  }
  if ((modes & qzpPrintPageFrame) != 0 && !desktop) {
    SetPen(Canvas, pw::clBlack, 1, pw::TPenStyle::psSolid);
    Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
    Canvas.Rectangle(x - 1, y - 1, x + w + 1, y + h + 1);
    // Two grey strokes form a shadow along the right and bottom edges, each one unit further out
    // than the last. Pages of 5 units or less get none.
    if (w > 5) {
      const pw::TColor shadow[2] = {0x151515, 0x505050};
      for (int k = 1; k <= 2; ++k) {
        Canvas.Pen().SetColor(shadow[k - 1]);
        Canvas.MoveTo(x + w + k, y + k + 1);
        Canvas.LineTo(x + w + k, y + h + k);
        Canvas.LineTo(x + k + 1, y + h + k);
      }
    }
  }
  if (!passedPage && (modes & qzpShowMargins) != 0) {
    const bool sidesShown = (pageFlags & kPageSideMarginsHidden) == 0;
    const bool topShown = (pageFlags & kPageTopMarginHidden) == 0;
    // On the desktop the page is shown zoomed from its corner, and so are its margins.
    const double zoom = desktop ? static_cast<double>(Zoom) : 1.0;
    const auto scaleX = [&](int px) { return Round(pw::MulDiv(px, xRes, screen) * zoom); };
    const auto scaleY = [&](int px) { return Round(pw::MulDiv(px, yRes, screen) * zoom); };
    // A hidden margin counts as zero, so the rectangle then runs along the page edge. With a
    // margin of 96, equal resolutions and a zoom of 1.5 the line lies 144 from the edge.
    const pw::TRect m{x + (sidesShown ? scaleX(rec.LeftMargin) : 0), y + (topShown ? scaleY(rec.TopMargin) : 0),
                      x + w - (sidesShown ? scaleX(rec.RightMargin) : 0),
                      y + h - (topShown ? scaleY(rec.BottomMargin) : 0)};
    SetPen(Canvas, kQZColorBtnShadow, 1, pw::TPenStyle::psDot);
    const auto line = [&](int x1, int y1, int x2, int y2) {
      Canvas.MoveTo(x1, y1);
      Canvas.LineTo(x2, y2);
    };
    if (sidesShown && rec.LeftMargin > 0) line(m.Left, m.Top, m.Left, m.Bottom);
    if (sidesShown && rec.RightMargin > 0) line(m.Right, m.Top, m.Right, m.Bottom);
    if (topShown && rec.TopMargin > 0) line(m.Left, m.Top, m.Right, m.Top);
    if (topShown && rec.BottomMargin > 0) line(m.Left, m.Bottom, m.Right, m.Bottom);
    SetPen(Canvas, pw::clBlack, 1, pw::TPenStyle::psSolid);
  }
  if (!passedPage && Engine.OnPaintWatermark && (modes & qzpNoWatermarks) == 0) PaintWatermark(x, y, w, h);
  if (!passedPage && rec.ObjectB != nullptr && Engine.OnPaintExternPage) {
    Engine.OnPaintExternPage(Engine.GetEditorControl(), &Engine, Canvas, hOffset, vOffset, pageRect, pageIndex,
                             rec.ObjectB.get(), xRes, yRes);
    // The handler may have changed the copy mode, and pictures painted later on this canvas need a
    // plain copy.
    Canvas.SetCopyMode(pw::SRCCOPY);
  }

  // The formatted page.
  auto* shown = static_cast<doc::TQZRTFDataBlock*>(Engine.GetActiveBlock());
  // Page numbers in the record count from 1 and the block's pages from 0; a record with number 0
  // has no formatted page.
  if (page == nullptr && rec.PageNumber > 0 && shown != nullptr)
    page = dynamic_cast<fmt::TQZVirtPage*>(shown->GetVirtPage(rec.PageNumber - 1));
  BodyPage = shown != nullptr && (shown->Kind == doc::qzIsBody || shown->Kind == doc::qzIsLoadedBody);
  // The paper, margins, watermark and external page are already drawn by now, so a record without
  // a formatted page still shows as an empty sheet.
  if (page == nullptr) return;
  // Layout units from here on are the page's pixels.
  if (page->XRes > 0) LayoutXRes = page->XRes;
  if (page->YRes > 0) LayoutYRes = page->YRes;
  // Hover areas left from the last desktop paint are dropped before the lines are painted again.
  if (desktop) page->RemoveHoverRects(&Engine, false);
  if ((pageFlags & kPageFit) != 0 && page->PageWidthTW > 0 && page->PageHeightTW > 0) {
    hOffset = Round(hOffset / (page->PageWidthTW * static_cast<double>(xRes) * static_cast<double>(Zoom)) / 1440.0 * w);
    vOffset = Round(vOffset / (page->PageHeightTW * static_cast<double>(yRes) * static_cast<double>(Zoom)) / 1440.0 * h);
  }

  // Everything from here changes the mapping, and the try block makes sure the state is restored
  // on an exception before it travels on to the caller.
  SaveDC();
  try {
    SetupMapping(page, x, y, w, h, hOffset, vOffset);
    PaintGapDecoration(page);
    // Background picture of the section.
    const int pageW = page->WidthPX, pageH = page->HeightPX;
    qz::TQZRTFSectionProps* section = document != nullptr ? document->GetSectionProps(page->SectionId) : nullptr;
    // The picture covers the whole page including its margins, so it is left out when the top
    // margin is hidden. The cast is unchecked: a section's background must be a TQZObject.
    if (section != nullptr && section->BackgroundObject != nullptr && (rec.Flags & kPageTopMarginHidden) == 0) {
      auto* picture = static_cast<doc::TQZObject*>(section->BackgroundObject);
      picture->PaintArranged(&Canvas, pw::TRect{XOffset, YOffset, XOffset + pageW, YOffset + pageH}, LayoutXRes,
                             LayoutYRes, 0, section->BackgroundMode);
    }
    PaintGrids(page);
    PaintLabelOutlines(page);
    PaintLines(page);
    // When the paragraph callback has ended the page, the section's frame is left out as well.
    if (!PageEnded) PaintPageFrame(page);
    if (LetterSpacingOpen && (modes & qzpInPaintForPDF) != 0 && Canvas.Handle() != nullptr)
      WriteGdiCommentText(*Canvas.Handle(), kMarkParagraphEnd, {}, "");
  } catch (...) {
    RestoreDC();
    throw;
  }
  RestoreDC();
}

// Gives the watermark handler one of two coordinate systems. On the desktop or with kPageFit the
// page runs from 0,0 to its size in screen pixels and the mapping does the scaling; otherwise the
// handler gets the page's place on the device. The state is saved separately here, because the
// painter's own SaveDC has not run yet.
void TQZPagePainter::PaintWatermark(int x, int y, int w, int h) {
  pw::DeviceContext* dc = Canvas.Handle();
  DesktopPageRec& rec = *Record;
  const bool desktop = (Modes & qzpInPaintDesktop) != 0;
  const int saved = dc->SaveDC();
  dc->SetTextAlign(0);
  Canvas.Font().SetName(QZGlobals().DefaultFontName);
  Canvas.Font().SetStyle({});
  Canvas.Font().SetColor(pw::clBlack);
  dc->SetTextColor(pw::clBlack);
  pw::TRect pageRect;
  int resX = XRes, resY = YRes;
  if (desktop || (PageFlags & kPageFit) != 0) {
    dc->SetViewportOrg(x, y);
    // The clip is set before the extents change, because its numbers are in the units of w and h.
    // The device keeps the region in device units, so the new mapping does not move it.
    dc->IntersectClipRect(0, 0, w + 1, h + 1);
    // The mode must come first: the device ignores new extents in a fixed mapping mode.
    dc->SetMapMode(pw::MM_ANISOTROPIC);
    dc->SetWindowExt(std::max(rec.PageWidth, 1), std::max(rec.PageHeight, 1));
    pageRect = {0, 0, rec.PageWidth, rec.PageHeight};
    const int screen = std::max(Engine.ScreenResolution, 1);
    if ((PageFlags & kPageFit) != 0) {
      dc->SetViewportExt(w, h);
    } else {
      // A page 794 wide at an XRes and a screen of 96 and a zoom of 1.5 gets a viewport of 1191.
      dc->SetViewportExt(Round(rec.PageWidth * static_cast<double>(XRes) * static_cast<double>(Zoom) / screen),
                         Round(rec.PageHeight * static_cast<double>(YRes) * static_cast<double>(Zoom) / screen));
      resX = LayoutXRes;
      resY = LayoutYRes;
    }
  } else {
    if ((PageFlags & kPageKeepMapping) == 0) dc->SetWindowExt(0, 0);
    dc->SetViewportOrg(0, 0);
    pageRect = {x, y, x + w, y + h};
  }
  try {
    Engine.OnPaintWatermark(Engine.GetEditorControl(), &Engine, Canvas, pageRect, PageIndex, rec.PageNumber,
                            rec.ObjectA.get(), resX, resY, Zoom, Modes);
  } catch (...) {
    dc->RestoreDC(saved);
    throw;
  }
  Canvas.SetCopyMode(pw::SRCCOPY);
  dc->RestoreDC(saved);
}

// Chooses the mapping from layout units to the device by the page flags. Where the mapping carries
// the paint position, the offsets come back as zero; where the caller's mapping is kept, the
// position is added to them instead.
void TQZPagePainter::SetupMapping(fmt::TQZVirtPage* page, int x, int y, int w, int h, int& hOffset,
                                  int& vOffset) {
  pw::DeviceContext* dc = Canvas.Handle();
  // The old mapping is read before a branch below replaces it, since the old window origin is
  // converted at the end.
  const pw::TSize oldViewportExt = dc->GetViewportExt(), oldWindowExt = dc->GetWindowExt();
  const pw::TPoint oldWindowOrg = dc->GetWindowOrg();
  const int pageW = std::max(page->WidthPX, 1), pageH = std::max(page->HeightPX, 1);
  // The smaller of the two scales keeps the proportions and the whole page inside the area: 800 by
  // 1000 in 400 by 400 gives 0.4, not 0.5.
  const double fit = std::min(static_cast<double>(w) / pageW, static_cast<double>(h) / pageH);
  const bool fitted = (PageFlags & kPageFit) != 0;
  const double zoom = static_cast<double>(Zoom);
  const int screen = std::max(Engine.ScreenResolution, 1);
  // The page keeps the resolution it was laid out at; the engine's stands in for a page without.
  const int pageXRes = page->XRes > 0 ? page->XRes : LayoutXRes;
  const int pageYRes = page->YRes > 0 ? page->YRes : LayoutYRes;
  bool originsSet = false;
  // This mapping is the bare ratio of the two resolutions; neither the zoom nor the fit enters it.
  if ((PageFlags & kPagePlainScaling) != 0) {
    dc->SetMapMode(pw::MM_ANISOTROPIC);
    dc->SetWindowExt(LayoutXRes, LayoutYRes);
    dc->SetViewportExt(XRes, YRes);
  } else if ((PageFlags & kPageWorldTransform) != 0) {
    // A scale and a move without shear: the anisotropic mapping with the same numbers does it,
    // a turn by 180 degrees being both scales negated.
    double sx = fitted ? fit : XRes * zoom / pageXRes;
    double sy = fitted ? fit : YRes * zoom / pageYRes;
    double tx = x + hOffset, ty = y + vOffset;
    // The origin moves to the far corner before the scales change sign. With a page of 1000, a
    // scale of 0.5 and an origin of 20, unit 0 lands at 520 and unit 1000 at 20.
    if ((PageFlags & kPageTurn180) != 0) {
      tx += pageW * sx;
      ty += pageH * sy;
      sx = -sx;
      sy = -sy;
    }
    dc->SetMapMode(pw::MM_ANISOTROPIC);
    dc->SetWindowExt(pageW, pageH);
    dc->SetViewportExt(Round(pageW * sx), Round(pageH * sy));
    dc->SetWindowOrg(0, 0);
    dc->SetViewportOrg(Round(tx), Round(ty));
    hOffset = vOffset = 0;
    // The origins are final here, so the conversion of the old window origin below must be
    // skipped.
    originsSet = true;
  } else if ((PageFlags & kPageKeepMapping) != 0 || (fitted && w == pageW && h == pageH)) {
    // Either the caller's mapping is to stay, or the page already has the size of the area, so one
    // layout unit needs no scaling.
    Engine.LayoutScale = 1.0;
  } else {
    const double sx = fitted ? fit : XRes * zoom / pageXRes;
    const double sy = fitted ? fit : YRes * zoom / pageYRes;
    dc->SetMapMode(pw::MM_ANISOTROPIC);
    dc->SetWindowExt(pageW, pageH);
    // A tiny zoom could round an extent to 0, which would leave the mapping without a size; 1 is
    // the floor.
    dc->SetViewportExt(std::max(1, Round(pageW * sx)), std::max(1, Round(pageH * sy)));
    // Device units per screen pixel of the page. An XRes of 96, a zoom of 1.5 and a page
    // resolution of 600 give a scale of 0.24, and 600 * 0.24 / 96 is 1.5 again.
    Engine.LayoutScale = pageXRes * sx / screen;
  }
  if (originsSet) return;
  if ((PageFlags & kPageKeepMapping) == 0) {
    // Carries the caller's scroll origin over into page units: an origin of 96 at 96 dots per inch
    // and no zoom is one inch, or 600 units on a page laid out at 600.
    double ox = oldWindowOrg.X / zoom / LogPixelsX * pageXRes;
    double oy = oldWindowOrg.Y / zoom / LogPixelsY * pageYRes;
    // Equal extents mean the old mapping did not scale. The extra division cancels LogPixelsX, so
    // the origin is then measured at XRes instead.
    if (oldViewportExt == oldWindowExt) {
      ox /= static_cast<double>(XRes) / LogPixelsX;
      oy /= static_cast<double>(YRes) / LogPixelsY;
    }
    dc->SetWindowOrg(Round(ox), Round(oy));
    dc->SetViewportOrg(x + hOffset, y + vOffset);
    hOffset = vOffset = 0;
  } else {
    hOffset += x;
    vOffset += y;
  }
  XOffset = hOffset;
  YOffset = vOffset;
}

// Draws the line between two pages of a continuous view, so the first page gets none. A forced
// break gives a dashed line; a break from the page running full gives a dotted one, which two
// engine settings can suppress.
void TQZPagePainter::PaintGapDecoration(fmt::TQZVirtPage* page) {
  if (Engine.LayoutMode != qzlayShowManualPageBreaks || (Modes & qzpInPaintDesktop) == 0 || PageIndex <= 0 ||
      (PageFlags & kPageCutAtTextEnd) == 0)
    return;
  const bool broke = (page->FormatFlags & fmt::kPageForcedBreak) != 0;
  if (!broke && (Engine.NoGapLineWithoutBreak || (Engine.EditBoxModes & qzemLimitTextWidth) != 0)) return;
  const int top = page->TopPX - 1 + YOffset;
  SetPen(Canvas, pw::clBlue, 1, broke ? pw::TPenStyle::psDash : pw::TPenStyle::psDot);
  Canvas.MoveTo(XOffset, top);
  Canvas.LineTo(XOffset + page->WidthPX, top);
  SetPen(Canvas, pw::clBlack, 1, pw::TPenStyle::psSolid);
  if ((Engine.GetViewOptions() & qzShowPageNRinGap) == 0) return;
  // PageIndex counts from 0, so the default text is the number of the page that has just ended:
  // the line above the second page says 1.
  const pw::WideString text =
      Engine.OnGetPageGapText ? Engine.OnGetPageGapText(&Engine, PageIndex) : pw::AnsiToWide(std::to_string(PageIndex));
  if (text.empty()) return;
  pw::DeviceContext* dc = Canvas.Handle();
  Canvas.Font().SetName("Tahoma");
  Canvas.Font().SetHeight(-10);
  Canvas.Font().SetColor(pw::clBlue);
  Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  const int align = dc->SetTextAlign(pw::TA_RIGHT | pw::TA_BASELINE);
  // The text ends at the right edge of the page, and its baseline lies one unit above the line so
  // the two do not touch.
  Canvas.ExtTextOutW(XOffset + page->WidthPX, page->TopPX - 2 + YOffset, 0, nullptr, text, {});
  dc->SetTextAlign(align);
}

void TQZPagePainter::PaintGrids(fmt::TQZVirtPage* page) {
  // This mode draws no grid. The brush is left grey on return instead of being reset.
  if ((Modes & qzpTextAsBlocks) != 0) {
    Canvas.Brush().SetColor(kGrey);
    return;
  }
  if ((Modes & (qzpPaintHGrid | qzpPaintVGrid)) == 0) return;
  Canvas.Font().SetName("Tahoma");
  Canvas.Font().SetSize(4);
  Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  // A pen of width 0 stays one device pixel wide whatever the mapping scales.
  SetPen(Canvas, kQZColorBtnShadow, 0, pw::TPenStyle::psSolid);
  const int pageXRes = page->XRes > 0 ? page->XRes : LayoutXRes;
  const int pageYRes = page->YRes > 0 ? page->YRes : LayoutYRes;
  const int pageW = page->WidthPX, pageH = page->HeightPX;
  // The step must be above 0, or the loop would never pass the page height and end.
  if ((Modes & qzpPaintHGrid) != 0 && Engine.HGridStep > 0) {
    for (int i = 0;; ++i) {
      const int yy = Round(i * Engine.HGridStep / 2.54 * pageYRes);
      if (yy > pageH) break;
      Canvas.MoveTo(XOffset, YOffset + yy);
      Canvas.LineTo(XOffset + pageW, YOffset + yy);
      Canvas.TextOut(XOffset, YOffset + yy, std::to_string(i));
    }
  }
  if ((Modes & qzpPaintVGrid) != 0 && Engine.VGridStep > 0) {
    for (int i = 0;; ++i) {
      const int xx = Round(i * Engine.VGridStep / 2.54 * pageXRes);
      if (xx > pageW) break;
      Canvas.MoveTo(XOffset + xx, YOffset);
      Canvas.LineTo(XOffset + xx, YOffset + pageH);
      // Column 0 gets no number, as the row numbers are printed along that same edge.
      if (i > 0) Canvas.TextOut(XOffset + xx + 1, YOffset, std::to_string(i));
    }
  }
  SetPen(Canvas, pw::clBlack, 1, pw::TPenStyle::psSolid);
}

// Treats each text area of the page as one label. Outlines appear only on the desktop, while a
// caption and its line appear on other targets too; with neither to draw it returns early.
void TQZPagePainter::PaintLabelOutlines(fmt::TQZVirtPage* page) {
  if (!Engine.HasDocument()) return;
  doc::TQZRTFDataCollection* document = Engine.GetDocument();
  doc::TQZLabelDef& label = document->LabelDef();
  if (!label.GetActive() || page->AreaCount() == 0) return;
  const double padding = label.GetPadding();
  // The padding is in inches or centimetres and becomes layout units: 0.2 cm at 600 gives 47. It
  // serves both as the distance of the outline from the area and as the base of the corner
  // rounding.
  const int radius = Round(label.GetInchUnit() ? padding * LayoutXRes : padding / 2.54 * LayoutXRes);
  const std::u16string& caption = label.GetCaption();
  const bool desktop = (Modes & qzpInPaintDesktop) != 0;
  if (caption.empty() && !desktop) return;
  pw::DeviceContext* dc = Canvas.Handle();
  int captionHeight = 0, captionWidth = 0;
  if (!caption.empty()) {
    captionHeight = LayoutYRes / 5;
    Canvas.Font().SetName("Arial Narrow");
    Canvas.Font().SetColor(pw::clBlack);
    Canvas.Font().SetHeight(-(captionHeight / 2));
    // The width is measured with the font selected on the device, so the caption font has to be
    // selected first.
    dc->SelectFont(Canvas.Font().Data());
    captionWidth = dc->GetTextExtentW(caption).cx;
  }
  Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  for (int i = 0; i < page->AreaCount(); ++i) {
    const fmt::TQZTextArea& area = page->Area(i);
    const int ax = area.X + XOffset, ay = area.Y + YOffset;
    if (desktop) {
      SetPen(Canvas, kQZColorBtnShadow, 0, pw::TPenStyle::psSolid);
      if (radius < 1)
        Canvas.Rectangle(ax, ay, ax + area.Width, ay + area.AvailHeight);
      else
        Canvas.RoundRect(ax - radius, ay - radius - captionHeight, ax + area.Width + radius,
                         ay + area.AvailHeight + radius, radius / 2, radius / 2);
    }
    if (!caption.empty()) {
      const int penWidth = std::max(1, LayoutYRes / 72);
      SetPen(Canvas, pw::clBlack, penWidth, pw::TPenStyle::psSolid);
      const int baseY = ay - 2 * penWidth;
      const int align = dc->SetTextAlign(pw::TA_BOTTOM);
      // A quarter of the spare width goes to the left, so the caption sits left of the middle: an
      // area of 1000 and a caption of 200 give an indent of 200. Bottom alignment puts the text
      // above the line drawn next.
      Canvas.ExtTextOutW(ax + (area.Width - captionWidth) / 4, baseY, 0, nullptr, caption, {});
      dc->SetTextAlign(align);
      Canvas.MoveTo(ax, baseY);
      Canvas.LineTo(ax + area.Width, baseY);
    }
  }
  SetPen(Canvas, pw::clBlack, 1, pw::TPenStyle::psSolid);
}

// Returns true when the callback ran for the line, which needs both a registered procedure and a
// document with the qzFormatAsWebpage bit. The bits in mode are read after the call and only ever
// raise PostPassRequested and PageEnded, so one request holds for the rest of the page.
bool TQZPagePainter::CallParDraw(std::uint8_t mode, fmt::TQZVirtPage* page) {
  TQZParDrawProc proc = ParDrawProc();
  doc::TQZRTFDataCollection* document = Engine.HasDocument() ? Engine.GetDocument() : nullptr;
  if (proc == nullptr || document == nullptr || (document->AsWebpage & qzFormatAsWebpage) == 0) return false;
  proc(Engine, Canvas, document, mode, CurrentLine, Modes, page);
  if ((mode & kParDrawWantsPostPass) != 0) PostPassRequested = true;
  if ((mode & kParDrawEndsPage) != 0) PageEnded = true;
  return true;
}

void TQZPagePainter::CustomLinePaint(fmt::TQZVirtPage* page, bool after, int xOffset, int yOffset) {
  const fmt::TQZVirtPagePaintEvent& event = after ? Engine.OnCustomLinePaintAfter : Engine.OnCustomLinePaintBefore;
  if (!event) return;
  // DoLinePaintEvents takes the vertical offset before the horizontal one, the reverse of this
  // method's own order.
  page->DoLinePaintEvents(Engine.GetEditorControl(), &Engine, false, yOffset, xOffset, PageIndex, &Canvas,
                          (Modes & qzpInPaintDesktop) != 0, event);
}

// Shifts the line in place, so it must run at most once after each GetLineInfo. X is unsigned,
// hence the floor: an X of 10 with an offset of -30 becomes 0 instead of a huge value.
void TQZPagePainter::PlaceCurrentLine() {
  CurrentLine.X = static_cast<std::uint16_t>(std::max(0, CurrentLine.X + XOffset));
  CurrentLine.Y += YOffset;
}

void TQZPagePainter::CloseStructurePar() {
  if (OpenStructurePar == nullptr) return;
  // Asked before the pointer is cleared, because the closing mark must name the same tag, TD or P,
  // as the opening one.
  const bool cell = OpenStructurePar->IsCell();
  OpenStructurePar = nullptr;
  if (Canvas.Handle() != nullptr) WriteGdiCommentObject(*Canvas.Handle(), kMarkAttachedText, 8, "", cell ? "TD" : "P", {});
}

// Stacks the page: areas and objects of layer 1, boxes, text lines, box borders, then layer 0 on
// top. Lines flagged kLineCountsAsText are painted in the first pass and skipped in the second,
// and their borders wait for the third, so a new kind of line must fit this split.
void TQZPagePainter::PaintLines(fmt::TQZVirtPage* page) {
  PaintSpecialTextAreas(page, 1);
  PaintPageObjects(XOffset, YOffset, page, 1);
  const bool desktop = (Modes & qzpInPaintDesktop) != 0;
  doc::TQZRTFDataCursor* cursor = Engine.HasDocument() ? Engine.GetCursor() : nullptr;
  qz::TQZRTFDataBlock* cursorBlock = cursor != nullptr ? cursor->Block() : nullptr;
  // Full greying wins over the rest. Header and footer greying applies on the desktop, and only
  // while the cursor stands in another block than the active one.
  if ((Modes & qzpGrayAll) != 0)
    Gray = true;
  else if ((Modes & qzpGrayHeaderFooter) != 0 && (Modes & qzpShowFocusOptional) != 0 && desktop)
    Gray = cursorBlock != nullptr && cursorBlock != Engine.GetActiveBlock();
  else
    Gray = false;
  CustomLinePaint(page, false, XOffset, YOffset);

  // First pass: boxes that carry text (frames painted under their lines).
  for (int i = 0; i < page->LineCount() && !PageEnded; ++i) {
    if (!page->GetLineInfo(i, CurrentLine)) continue;
    FireInternPaintPar(qzBeforeLineText, page);
    std::uint8_t mode = 0;
    CallParDraw(mode, page);
    // Leaving here also skips the custom paint after the lines and the upper layer of areas and
    // objects.
    if (PageEnded) return;
    if ((CurrentLine.Flags & fmt::kLineCountsAsText) != 0 && CurrentLine.Par != nullptr && !IgnoreOutput) {
      PlaceCurrentLine();
      PaintPageLine(page, i, XOffset, YOffset);
    }
    FireInternPaintPar(qzAfterLineText, page);
  }

  // Second pass: the text lines, tagged by paragraph for an export.
  const bool tagging = (Modes & qzpInPaintForPDF) != 0 && Engine.StructureTagCount > 0;
  pw::DeviceContext* dc = Canvas.Handle();
  // One run painter serves the whole pass, so its structure serial stays the same from line to
  // line.
  TQZRunPainter tags(Engine, Canvas);
  tags.PaintModes = Modes;
  if (tagging) tags.StructureSerial = NextStructureSerial();
  for (int i = 0; page->GetLineInfo(i, CurrentLine); ++i) {
    FireInternPaintPar(qzBeforeLineText, page);
    TParagraph* par = CurrentLine.Par;
    // Band paragraphs get a marker in place of text. The test relies on the band types lying
    // together between ptGroup and ptFooter. The continue also skips the event after the line.
    if (par != nullptr && par->ParType >= ptGroup && par->ParType <= ptFooter) {
      tags.CurrentPar = par;
      tags.CurrentLine = CurrentLine.LineNumber;
      tags.CurrentLineRec = &CurrentLine;
      tags.PaintBandMarker(page);
      continue;
    }
    // Already painted in the first pass, so the line only asks for the border pass. Its
    // before-text event has now fired a second time, without a matching after-text event in this
    // pass.
    if ((CurrentLine.Flags & fmt::kLineCountsAsText) != 0) {
      if (!PostPassRequested) BorderPassNeeded = true;
      continue;
    }
    if (tagging && par != nullptr && dc != nullptr) {
      // Paragraphs in a cell are represented by the cell, so two paragraphs of one cell share a
      // single TD tag, while a paragraph outside a table stands for itself.
      TParagraph* cell = par->ParentCell() != nullptr ? par->ParentCell() : par;
      if (cell != OpenStructurePar) {
        // The order keeps the tags nested: the old paragraph closes, the table tags follow, and
        // then the new one opens.
        CloseStructurePar();
        tags.WriteTableStructureTags(par);
        // An empty paragraph opens no tag, so OpenStructurePar stays null and there is nothing to
        // close after it.
        if (par->CharCount > 0) {
          OpenStructurePar = cell;
          const int style = par->GetStyleID();
          // Style 3 gives "/StyNo 3;", and a paragraph without a style, below 1, gives an empty
          // text.
          const std::string text = style < 1 ? std::string() : "/StyNo " + std::to_string(style) + ";";
          WriteGdiCommentObject(*dc, kMarkLayoutBox, 8, text, cell->IsCell() ? "TD" : "P", {});
        }
      }
    }
    if (!IgnoreOutput && par != nullptr) {
      try {
        PlaceCurrentLine();
        PaintPageLine(page, i, XOffset, YOffset);
      } catch (...) {
        // One broken line must not cost the rest of the page.
      }
    }
    FireInternPaintPar(qzAfterLineText, page);
  }
  // The loop closes a tag only when another paragraph follows, so the last one is closed here.
  CloseStructurePar();

  // Third pass: the borders of the boxes, over their text.
  if (BorderPassNeeded || PostPassRequested) {
    // Fixed before the loop, since CallParDraw may raise PostPassRequested while the loop runs.
    const bool askCallback = PostPassRequested;
    for (int i = 0; page->GetLineInfo(i, CurrentLine) && !PageEnded; ++i) {
      // When the callback takes the line, the standard borders and their events are skipped for
      // it.
      if (askCallback && CallParDraw(4, page)) {
        if (PageEnded) return;
        continue;
      }
      if ((CurrentLine.Flags & fmt::kLineCountsAsText) == 0) continue;
      FireInternPaintPar(qzBeforeLineBorders, page);
      if (!IgnoreOutput && (Modes & qzpNoParLines) == 0) {
        tags.CurrentPar = CurrentLine.Par;
        tags.CurrentLine = CurrentLine.LineNumber;
        tags.CurrentLineRec = &CurrentLine;
        tags.ContinuationLine = page->SecondIndex;
        tags.PaintLineParBorders(page, i);
      }
      FireInternPaintPar(qzAfterLineBorders, page);
    }
  }
  CustomLinePaint(page, true, XOffset, YOffset);
  PaintSpecialTextAreas(page, 0);
  PaintPageObjects(XOffset, YOffset, page, 0);
}

// Draws the sides chosen in the section's PageFrame, in layout units measured from the page edge.
// No frame appears when the top margin is hidden, since the page edges are then not shown in full.
void TQZPagePainter::PaintPageFrame(fmt::TQZVirtPage* page) {
  if ((Record->Flags & kPageTopMarginHidden) != 0 || !Engine.HasDocument()) return;
  qz::TQZRTFSectionProps* section = Engine.GetDocument()->GetSectionProps(page->SectionId);
  if (section == nullptr) return;
  const std::uint8_t sides = section->PageFrame & kPageFrameAllSides;
  if (sides == 0) return;
  const int res = page->XRes > 0 ? page->XRes : LayoutXRes;
  SetPen(Canvas, pw::clBlack, std::max(1, res / 45), pw::TPenStyle::psSolid);
  Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  // The frame lies 0.6 cm inside the page: 142 units at a resolution of 600.
  const int inset = Round(res / 2.54 * 0.6);
  const bool vertical = (sides & (kPageFrameTop | kPageFrameBottom)) != 0;
  const bool horizontal = (sides & (kPageFrameLeft | kPageFrameRight)) != 0;
  // A direction is inset only when it has a side of its own. With just top and bottom chosen, dx
  // is 0 and the lines run the full page width; with just left and right they run the full height.
  const int dx = horizontal || !vertical ? inset : 0;
  const int dy = vertical ? inset : 0;
  const pw::TRect r{XOffset + dx, YOffset + dy, XOffset + page->WidthPX - dx, YOffset + page->HeightPX - dy};
  // The four sides are drawn as one rectangle, which closes the corners of the thick pen; a
  // partial frame is drawn line by line.
  if (sides == kPageFrameAllSides) {
    Canvas.Rectangle(r);
  } else {
    const auto line = [&](int x1, int y1, int x2, int y2) {
      Canvas.MoveTo(x1, y1);
      Canvas.LineTo(x2, y2);
    };
    if ((sides & kPageFrameLeft) != 0) line(r.Left, r.Top, r.Left, r.Bottom);
    if ((sides & kPageFrameTop) != 0) line(r.Left, r.Top, r.Right, r.Top);
    if ((sides & kPageFrameRight) != 0) line(r.Right, r.Top, r.Right, r.Bottom);
    if ((sides & kPageFrameBottom) != 0) line(r.Left, r.Bottom, r.Right, r.Bottom);
  }
  SetPen(Canvas, pw::clBlack, 1, pw::TPenStyle::psSolid);
}

}  // namespace qz::paint
