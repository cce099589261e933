// The page desktop painted into the canvas of the editor through a double buffer that all
// engines of the process share, with page frames, shadows and the table resize guide.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "platform/core/code_page.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/environment.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/drawing_routines.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/par_draw.h"
#include "richtext/paint/text_run.h"

namespace qz::paint {

namespace {
constexpr int kBufferMargin = 32;  // small scrolls are copied from the buffer's spare rows
constexpr int kRowSlack = 2;       // pixels above and below mended rows: what strays out of a line
constexpr pw::TColor kShadowInner = 0x151515;
constexpr pw::TColor kShadowOuter = 0x505050;

void GuideLine(pw::TCanvas& canvas, int x1, int y1, int x2, int y2) {
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}
}  // namespace

// The flag stops a notification that leads back here from starting a second broadcast. Without a
// document nothing happens.
void TQZRTFEnginePaint::Repaint() {
  if (repainting_) return;
  FlagGuard guard(repainting_);
  if (doc::TQZRTFDataCollection* document = Document()) document->BroadcastNotify(doc::qznRepaint, nullptr, nullptr);
}

// The hover list and the current attribute index refer to the old layout, so they are dropped
// first. The base class then lays out the text, and only after that can pages be arranged and
// their positions calculated, in that order.
void TQZRTFEnginePaint::Reformat(bool resetMeasures, bool wordCheck) {
  HoverList.clear();
  CurrentAttrIndex = -1;
  BeginTypedRelayout();
  TQZRTFEngineBasis::Reformat(resetMeasures, wordCheck);
  if (doc::TQZRTFDataCollection* document = Document()) {
    document->BroadcastNotify(doc::qznArrangePages, nullptr, nullptr);
    document->BroadcastNotify(doc::qznCalcPagePositions, nullptr, nullptr);
  }
  EndTypedRelayout();
}

// Paints may nest; the counter lets only the outermost pair of calls reach the handlers. The count
// goes up even with no handler set, so EndDesktopPaint stays in step.
void TQZRTFEnginePaint::BeginDesktopPaint(pw::TBitmap* bitmap) {
  if (desktopPaintNesting_++ == 0 && OnBeforeDesktopPaint) OnBeforeDesktopPaint(this, bitmap);
}

// The test for a positive count makes an unmatched call harmless: the counter cannot go below
// zero.
void TQZRTFEnginePaint::EndDesktopPaint() {
  if (desktopPaintNesting_ > 0 && --desktopPaintNesting_ == 0 && OnAfterDesktopPaint) OnAfterDesktopPaint(this);
}

// The comparisons rely on the order of the layout modes: up to qzlayShowManualPageBreaks there is
// neither page background nor header and footer, up to qzlayExtendedPageGap only header and footer
// are left out, and beyond that pages get a frame unless DontPaintPageFrame is set. qzlayLayout
// loses its headers and footers separately. With HideSelectionNonFocussed set, the selection shows
// only while focused is true.
TQZPaintModes TQZRTFEnginePaint::DesktopPaintModes(bool focused) const {
  TQZPaintModes modes = qzpShowSymbolsOptional | qzpInPaintDesktop;
  if (!DontGrayHeaderFooterInLayout) modes |= qzpGrayHeaderFooter;
  if (!HideSelection && !(HideSelectionNonFocussed && !focused)) modes |= qzpShowSelection;
  if (DrawHeaderFooterLines) modes |= qzpShowSpecialTextAreas;
  if (ShowGridlines) modes |= qzpShowGridlines;
  if (!DisableHotStyles) modes |= qzpShowHotStyles;
  if (LayoutMode <= qzlayShowManualPageBreaks) modes |= qzpNoPageBackground | qzpNoHeaderFooter;
  else if (LayoutMode <= qzlayExtendedPageGap) modes |= qzpNoHeaderFooter;
  else if (!DontPaintPageFrame) modes |= qzpPrintPageFrame;
  if (focused) modes |= qzpShowFocusOptional;
  if (DrawPageMarginLines) modes |= qzpShowMargins;
  if (LayoutMode == qzlayLayout) modes |= qzpNoHeaderFooter;
  return modes;
}

// A gradient needs a second desktop colour, a layout beyond qzlayShowManualPageBreaks and a device
// context; if one is lacking, a solid fill is used. The simpler layouts are filled with the paper
// colour, so the area around the text looks like the page itself.
void TQZRTFEnginePaint::FillDesktopBackground(pw::TCanvas& canvas, const pw::TRect& rect) {
  if (LayoutMode > qzlayShowManualPageBreaks && ColorDesktopTo != kQZNoColor) {
    if (pw::DeviceContext* dc = canvas.Handle()) {
      GradientFill(*dc, rect, ColorDesktop, DeskGradientHorizontal, ColorDesktopTo);
      return;
    }
  }
  canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(LayoutMode > qzlayShowManualPageBreaks ? ColorDesktop : PaperColor);
  canvas.FillRect(rect);
}

// Brings the desktop into the canvas, by copying from the buffer when it still holds the visible
// part and painting pages otherwise. Bits of flags: 1 discards the buffer's content, 2 paints
// straight into the canvas, 4 leaves out the background, 8 means the editor has the focus. While
// updates are locked the call returns at once and the canvas stays as it was.
void TQZRTFEnginePaint::PaintDesktop(pw::TCanvas& canvas, int width, int height, std::uint8_t flags) {
  doc::TQZRTFDataCollection* document = Document();
  if (UpdatesLocked || (document != nullptr && document->Updating())) return;
  // The buffer: a private one, or the process's shared one taken over from its last user.
  pw::TBitmap* buffer = nullptr;
  doc::TScrivloBasicEnviroment* env = doc::QZEnviroment();
  if (LayoutMode == qzThumbNailView || UseOwnDoubleBuffer) {
    // Giving up the shared buffer means that a later return to it counts as a takeover and forces
    // a full paint.
    if (env->SharedBufferUser == this) env->SharedBufferUser = nullptr;
    if (!PrivateBuffer) PrivateBuffer = std::make_unique<pw::TBitmap>();
    buffer = PrivateBuffer.get();
  } else {
    if (!env->SharedBuffer) env->SharedBuffer = std::make_unique<pw::TBitmap>();
    buffer = env->SharedBuffer.get();
    if (env->SharedBufferUser != this) {
      env->SharedBufferUser = this;
      // The pixels in the buffer were painted by another engine, so none can be reused.
      BufferValid = false;
    }
  }
  // Without a usable window size, zoom or resolution there is only background to show. Returning
  // here also keeps PaintDesktopPage from dividing by a zero resolution or zoom, and comes before
  // BeginDesktopPaint so that the nesting count stays balanced.
  if (WindowWidth <= 0 || WindowHeight <= 0 || ZoomFactor <= 0 || ScreenResolution <= 0) {
    FillDesktopBackground(canvas, pw::TRect{0, 0, width, height});
    return;
  }
  FlagGuard painting(painting_);
  BeginDesktopPaint(buffer);
  // Canvas, size and flags are remembered so that PaintExtraObjects can repeat this paint. Bit 1
  // is removed, since a repeat that discarded the buffer would wipe out what had just been drawn
  // into it.
  lastCanvas_ = &canvas;
  lastWidth_ = width;
  lastHeight_ = height;
  lastFlags_ = static_cast<std::uint8_t>(flags & ~1u);
  if ((flags & 1) != 0) BufferValid = false;
  const bool direct = (flags & 2) != 0;
  if (!KeepBitmap && !direct && (buffer->Width() < width || buffer->Height() < height)) {
    // The buffer only grows. A window of 800 x 600 gets 832 x 632; widening it to 840 then gives
    // 872 x 632. The new size makes the old content unusable.
    buffer->SetSize(std::max(buffer->Width(), width + kBufferMargin),
                    std::max(buffer->Height(), height + kBufferMargin));
    BufferValid = false;
  }
  HorzScrollPos = std::max(HorzScrollPos, 0);
  VertScrollPos = std::max(VertScrollPos, 0);
  // In an endless text area the position wraps round: with a desktop 5000 high, 5200 becomes 200.
  if (InfiniteTextArea && DesktopHeight > 0 && VertScrollPos > DesktopHeight) VertScrollPos %= DesktopHeight;

  if (KeepBitmap) {
    // A kept bitmap is shown as it is, with no page painted. The strip on the right covers the
    // full height and the one below ends at the bitmap's width, so the two do not overlap.
    canvas.CopyRect(pw::TRect{0, 0, buffer->Width(), buffer->Height()}, buffer->Canvas(),
                    pw::TRect{0, 0, buffer->Width(), buffer->Height()});
    if (width > buffer->Width()) FillDesktopBackground(canvas, pw::TRect{buffer->Width(), 0, width, height});
    if (height > buffer->Height()) FillDesktopBackground(canvas, pw::TRect{0, buffer->Height(), buffer->Width(), height});
  } else {
    // BufferOrigin is the desktop position of the buffer's top left corner. With an origin of 100,
    // a buffer 632 high and a window 600 high, vertical positions 100 to 132 can be served by
    // copying; 99 or 133 needs a full paint.
    const bool inside = HorzScrollPos >= BufferOrigin.X && VertScrollPos >= BufferOrigin.Y &&
                        HorzScrollPos + width <= BufferOrigin.X + buffer->Width() &&
                        VertScrollPos + height <= BufferOrigin.Y + buffer->Height();
    if (direct || !BufferValid || !inside) {
      pw::TCanvas& target = direct ? canvas : buffer->Canvas();
      const int tw = direct ? width : buffer->Width();
      const int th = direct ? height : buffer->Height();
      if (!direct) BufferValid = true;
      // The buffer no longer shows the lines noted before a key.
      if (!direct && typedRows_) typedRows_->Usable = false;
      // The origin must be set before any page is painted, because PaintDesktopPage subtracts it
      // to get from desktop to target coordinates.
      BufferOrigin = pw::TPoint{HorzScrollPos, VertScrollPos};
      if ((flags & 4) == 0) FillDesktopBackground(target, pw::TRect{0, 0, tw, th});
      ClearPositionedObjects();
      HoverList.clear();
      const TQZPaintModes modes = DesktopPaintModes((flags & 8) != 0);
      // -1 means not found yet; PaintPageDecorations fills these in as it meets the pages.
      PageIndexHalf = PageIndexTenth = PageIndexEighth = -1;
      DesktopPagesPainted = 0;
      const int bufferBottom = BufferOrigin.Y + th;
      // A full paint of the buffer covers any noted rows. A direct paint leaves the buffer alone,
      // so its rows stay pending.
      if (!direct) pendingTop_ = pendingBottom_ = 0;
      int repeatShift = 0;
      do {
        // Normally one pass over the pages is enough. An endless text area repeats the whole stack
        // further down until the target is full: with a desktop 500 high and 1200 rows from origin
        // 0, the shifts are 0, 502 and 1004. The margins passed are half an inch above and one
        // inch below, in layout units.
        for (int i = 0; i < DesktopPageCount(); ++i)
          PaintDesktopPage(target, i, repeatShift, BufferOrigin.Y, bufferBottom, GetLayoutYRes() / 2,
                           GetLayoutYRes(), tw, width, modes);
        repeatShift += DesktopHeight + 2;
      } while (InfiniteTextArea && DesktopHeight > 0 && BufferOrigin.Y + th > repeatShift &&
               repeatShift < BufferOrigin.Y + th);
      if (!direct) {
        // The handler runs before the copy, so anything it adds to the buffer still reaches the
        // window.
        if (OnDesktopPaintDone) OnDesktopPaintDone(this);
        canvas.CopyRect(pw::TRect{0, 0, width, height}, buffer->Canvas(),
                        pw::TRect{HorzScrollPos - BufferOrigin.X, VertScrollPos - BufferOrigin.Y,
                                  HorzScrollPos - BufferOrigin.X + width, VertScrollPos - BufferOrigin.Y + height});
      }
    } else {
      // The buffer is still good apart from the noted rows, so these are painted first and the
      // visible part is copied afterwards.
      if (pendingTop_ < pendingBottom_) PaintPendingRows(*buffer, width, flags);
      canvas.CopyRect(pw::TRect{0, 0, width, height}, buffer->Canvas(),
                      pw::TRect{HorzScrollPos - BufferOrigin.X, VertScrollPos - BufferOrigin.Y,
                                HorzScrollPos - BufferOrigin.X + width, VertScrollPos - BufferOrigin.Y + height});
    }
  }
  // The table resize guide goes on the canvas, over whatever the buffer showed.
  if (guideMode_ == 2 || guideMode_ == 3) {
    canvas.Pen().SetColor(0xFF0000);
    canvas.Brush().SetColor(0x0000FF);
    canvas.Pen().SetStyle(pw::TPenStyle::psDot);
    // Two neighbouring lines make the guide two pixels thick, across the window in mode 2 and down
    // it in mode 3. As the guide stays out of the buffer, moving it needs only a fresh copy, not a
    // paint of the pages.
    for (int k = 0; k < 2; ++k) {
      if (guideMode_ == 2)
        GuideLine(canvas, 0, guidePos_ + k, width, guidePos_ + k);
      else
        GuideLine(canvas, guidePos_ + k, 0, guidePos_ + k, height);
    }
    canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
  }
  EndDesktopPaint();
}

// Paints one page record if it touches the rows from top to bottom. Those two and shift are in
// desktop pixels, while marginAbove and marginBelow are in layout units. targetWidth is the width
// of the surface painted on, width that of the window.
void TQZRTFEnginePaint::PaintDesktopPage(pw::TCanvas& target, int index, int shift, int top, int bottom,
                                         int marginAbove, int marginBelow, int targetWidth, int width,
                                         TQZPaintModes modes) {
  const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(index)];
  const int pageTop = r.Top + shift;
  const int pageBottom = r.Bottom + shift;
  // A page that merely touches an edge counts as outside. Skipped pages are not counted in
  // DesktopPagesPainted.
  if (pageBottom <= top || pageTop >= bottom || r.Right <= BufferOrigin.X || r.Left >= BufferOrigin.X + targetWidth)
    return;
  pw::TRect rect{r.Left - BufferOrigin.X, pageTop - BufferOrigin.Y, r.Right - BufferOrigin.X,
                 pageBottom - BufferOrigin.Y};
  if (LayoutMode == qzlayPageGap || LayoutMode == qzlayExtendedPageGap) {
    target.Brush().SetColor(PaperColor);
    // In the page gap layouts the paper colour continues on both sides of the page, so the page
    // seems to span the window.
    target.FillRect(pw::TRect{0, rect.Top, rect.Left, rect.Bottom});
    target.FillRect(pw::TRect{rect.Right, rect.Top, width + kBufferMargin, rect.Bottom});
  }
  // Only the lines within the rows, with the margins above and below.
  const long double perPixel = GetLayoutYRes() / (ScreenResolution * ZoomFactor);
  // Rows cut off above the target are turned into layout units so that PaintPage can skip lines.
  // With 6 units per pixel, 100 rows cut off, a YOffset of 0 and a margin of 300, visibleTop is
  // 600 - 300 = 300. For 500 rows and a lower margin of 600, visibleHeight is 3000 + 600 + 1 + 300
  // = 3901; the last 300 makes up for the earlier start.
  const int above = std::max(0, top - pageTop);
  const int visibleTop = std::max(0, static_cast<int>(above * perPixel) - r.YOffset - marginAbove);
  const int visibleHeight = static_cast<int>((bottom - std::max(pageTop, top)) * perPixel) + marginBelow + 1 +
                            (static_cast<int>(above * perPixel) - visibleTop);
  int displayWidth = rect.Width();
  // A page that nearly fills the window is fitted to it, less 6 pixels. In an unscrolled window
  // 800 wide, a page of 790 is painted at 794, while one of 784 is 10 off and keeps its width.
  if ((EditBoxModes & qzemLimitTextWidth) != 0 && std::abs(width + HorzScrollPos - 6 - displayWidth) < 10)
    displayWidth = width + HorzScrollPos - 6;
  PaintPage(index, rect.Left, rect.Top, displayWidth, rect.Height(), target, modes, ScreenResolution,
            ScreenResolution, visibleTop, visibleHeight, r.Flags);
  ++DesktopPagesPainted;
  if (!DontPaintPageFrame) PaintPageDecorations(target, index, rect, width);
}

// Returns null if the private buffer has not been created, or if another engine has taken over the
// shared one and its pixels are no longer this engine's.
pw::TBitmap* TQZRTFEnginePaint::OwnBuffer() const {
  if (LayoutMode == qzThumbNailView || UseOwnDoubleBuffer) return PrivateBuffer.get();
  doc::TScrivloBasicEnviroment* env = doc::QZEnviroment();
  return env->SharedBufferUser == this ? env->SharedBuffer.get() : nullptr;
}

// Returns the height of the buffer if single rows of it can be painted again, or 0 if a change
// needs a full paint. AddPendingRows calls OnInvalidateWindowBox without testing it, so a positive
// answer from here is its precondition.
int TQZRTFEnginePaint::MendableBufferRows() {
  // A kept bitmap, and a page painted straight into the window over a background of its own,
  // have no buffer rows to mend.
  if (!BufferValid || !OnInvalidateWindowBox || InfiniteTextArea || KeepBitmap || (lastFlags_ & (2 | 4)) != 0 ||
      ScreenResolution <= 0 || ZoomFactor <= 0)
    return 0;
  // The buffer the last paint filled: a valid one keeps its size until a paint marks it invalid.
  const pw::TBitmap* buffer = OwnBuffer();
  const int bufferRows = buffer != nullptr ? buffer->Height() : 0;
  for (int i = 0; i < DesktopPageCount() && bufferRows > 0; ++i) {
    const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(i)];
    if (r.Bottom <= BufferOrigin.Y || r.Top >= BufferOrigin.Y + bufferRows) continue;
    // What answers the mouse is gathered by a paint of the whole page.
    if (fmt::TQZVirtPage* page = RecordVirtPage(i); page != nullptr && page->HoverRectCount() > 0) return 0;
  }
  return bufferRows;
}

// Turns a distance in the page's own units into desktop pixels, rounded to the nearest: 300 units
// at 600 per inch are 48 rows on a 96 dpi screen at zoom 1.
int TQZRTFEnginePaint::ToDesktopRows(const fmt::TQZVirtPage* page, int value) {
  return static_cast<int>(
      std::lround(static_cast<long double>(value) / PageYRes(page) * ScreenResolution * ZoomFactor));
}

// Notes desktop rows for the next paint. Only one span is kept, so it grows to take in everything
// between: rows 100 to 120 and then 300 to 320 become 98 to 322, with two pixels of slack at each
// end. The span is empty when pendingTop_ is not less than pendingBottom_.
void TQZRTFEnginePaint::AddPendingRows(int top, int bottom) {
  top -= kRowSlack;
  bottom += kRowSlack;
  if (pendingTop_ < pendingBottom_) {
    pendingTop_ = std::min(pendingTop_, top);
    pendingBottom_ = std::max(pendingBottom_, bottom);
  } else {
    pendingTop_ = top;
    pendingBottom_ = bottom;
  }
  // Only the new rows are reported, shifted from desktop to window coordinates; earlier ones were
  // reported by their own call.
  OnInvalidateWindowBox(pw::TRect{0, top - VertScrollPos, std::max(lastWidth_, WindowWidth), bottom - VertScrollPos});
}

// Notes the rows of the paragraph's lines on every page the buffer touches, as a paragraph may
// continue on the next page. False means the rows cannot be mended and the caller has to repaint
// in another way; true also covers a paragraph with no line in the buffer, where nothing needs
// doing.
bool TQZRTFEnginePaint::RepaintParagraphRows(TParagraph* par) {
  const int bufferRows = par != nullptr ? MendableBufferRows() : 0;
  if (bufferRows <= 0) return false;
  // These start values leave top above bottom only if no line is found, because each line found
  // pulls both towards its own rows.
  int top = INT_MAX, bottom = INT_MIN;
  for (int i = 0; i < DesktopPageCount(); ++i) {
    const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(i)];
    if (r.Bottom <= BufferOrigin.Y || r.Top >= BufferOrigin.Y + bufferRows) continue;
    fmt::TQZVirtPage* page = RecordVirtPage(i);
    if (page == nullptr) continue;
    fmt::TQZVirtPageLineInfo line;
    for (int k = 0; k < page->LineCount(); ++k) {
      if (!page->GetLineInfo(k, line) || line.Par != par) continue;
      const int y = r.Top + r.YOffset + ToDesktopRows(page, line.Y);
      top = std::min(top, y);
      bottom = std::max(bottom, y + ToDesktopRows(page, line.Height));
    }
  }
  if (top < bottom) AddPendingRows(top, bottom);  // else none of its lines is in the buffer
  return true;
}

// Paints the noted span again inside a buffer that is otherwise still valid. PaintDesktop calls
// this just before copying.
void TQZRTFEnginePaint::PaintPendingRows(pw::TBitmap& buffer, int width, std::uint8_t flags) {
  pw::TCanvas& target = buffer.Canvas();
  pw::DeviceContext* dc = target.Handle();
  const int top = std::max(pendingTop_, BufferOrigin.Y);
  const int bottom = std::min(pendingBottom_, BufferOrigin.Y + buffer.Height());
  // The span is emptied before painting starts, so rows noted during the paint are kept for the
  // next one.
  pendingTop_ = pendingBottom_ = 0;
  if (typedRows_) typedRows_->Usable = false;
  if (dc == nullptr || top >= bottom) return;
  const pw::TRect rows{0, top - BufferOrigin.Y, buffer.Width(), bottom - BufferOrigin.Y};
  const int saved = dc->SaveDC();
  // The page counters describe the window as the last full paint found it.
  const std::int32_t half = PageIndexHalf, tenth = PageIndexTenth, eighth = PageIndexEighth;
  const std::int32_t painted = DesktopPagesPainted;
  try {
    // PaintDesktopPage also paints lines within a margin around the span. The clip keeps these
    // from being drawn a second time over neighbouring rows that are already right.
    dc->IntersectClipRect(rows.Left, rows.Top, rows.Right, rows.Bottom);
    if ((flags & 4) == 0) FillDesktopBackground(target, rows);
    const TQZPaintModes modes = DesktopPaintModes((flags & 8) != 0);
    const int margin = GetLayoutYRes() / 4;
    // A shift of 0 is enough, since MendableBufferRows refuses endless text areas, the only ones
    // whose pages repeat.
    for (int i = 0; i < DesktopPageCount(); ++i)
      PaintDesktopPage(target, i, 0, top, bottom, margin, margin, buffer.Width(), width, modes);
    if (OnDesktopPaintDone) OnDesktopPaintDone(this);
  } catch (...) {
    dc->RestoreDC(saved);
    // The rows may be half painted, so the next paint has to fill the whole buffer. The clip is
    // removed first, or it would limit that paint too.
    BufferValid = false;
    throw;
  }
  dc->RestoreDC(saved);
  PageIndexHalf = half;
  PageIndexTenth = tenth;
  PageIndexEighth = eighth;
  DesktopPagesPainted = painted;
}

// Adds frame, shadow, marks and page number around a page already painted. The rectangle is in
// target coordinates and is passed by value because it is widened on the way. The clear brush
// matters: with a solid one, each Rectangle call would cover the page.
void TQZRTFEnginePaint::PaintPageDecorations(pw::TCanvas& canvas, int index, pw::TRect page, int width) {
  canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  canvas.Pen().SetWidth(1);
  if (LayoutMode >= qzlayShrunkenLayout) {
    canvas.Pen().SetColor(0x000000);
    canvas.Rectangle(page.Left - 1, page.Top - 1, page.Right + 1, page.Bottom + 1);
    if (page.Width() > 5) {
      const bool thumb = LayoutMode == qzThumbNailView;
      // Two short strokes in the desktop colour keep the corners free where the shadow has not
      // begun yet.
      canvas.Pen().SetColor(ColorDesktop);
      GuideLine(canvas, page.Right + 1, page.Top - 1, page.Right + 3, page.Top - 1);
      GuideLine(canvas, page.Left - 1, page.Bottom + 1, page.Left - 1, page.Bottom + 3);
      canvas.Pen().SetColor(thumb ? kShadowOuter : kShadowInner);
      // The inner shadow runs one pixel outside the page and the outer one two pixels, each
      // starting one pixel further along, which gives the stepped look. Thumbnails get a single
      // line in the outer colour.
      GuideLine(canvas, page.Right + 1, page.Top + 1, page.Right + 1, page.Bottom + 2);
      GuideLine(canvas, page.Left + 1, page.Bottom + 1, page.Right + 2, page.Bottom + 1);
      if (!thumb) {
        canvas.Pen().SetColor(kShadowOuter);
        GuideLine(canvas, page.Right + 2, page.Top + 2, page.Right + 2, page.Bottom + 3);
        GuideLine(canvas, page.Left + 2, page.Bottom + 2, page.Right + 3, page.Bottom + 2);
        // Over a gradient the outer shadow's two starting corners take the gradient's far colour.
        if (ColorDesktopTo != kQZNoColor) {
          canvas.SetPixel(page.Right + 2, page.Top + 1, ColorDesktopTo);
          canvas.SetPixel(page.Left + 1, page.Bottom + 2, ColorDesktopTo);
        }
      }
    }
    // From here on the rectangle includes the frame and the inner shadow, so the marks and the
    // number are placed around those.
    page = pw::TRect{page.Left - 1, page.Top - 1, page.Right + 2, page.Bottom + 2};
  } else if (LayoutMode == qzlayPageGap || LayoutMode == qzlayExtendedPageGap) {
    canvas.Pen().SetColor(0x000000);
    GuideLine(canvas, 0, page.Top - 1, width + kBufferMargin, page.Top - 1);
    GuideLine(canvas, 0, page.Bottom, width + kBufferMargin, page.Bottom);
  }
  const int windowHeight = std::max(WindowHeight, 1);
  // Half and Tenth keep the first page whose bottom passes that part of the window, Eighth the
  // last page whose top lies above it, which works because pages come in index order. In a window
  // 800 high, with page 0 ending at 90 and page 1 running from 95 to 900, Half is 1, Tenth is 0
  // and Eighth is 1.
  if (PageIndexHalf < 0 && page.Bottom > windowHeight / 2) PageIndexHalf = index;
  if (PageIndexTenth < 0 && page.Bottom > windowHeight / 10) PageIndexTenth = index;
  if (page.Top < windowHeight / 8) PageIndexEighth = index;
  if (index == MarkedPage()) {
    canvas.Pen().SetColor(0xFF0000);
    canvas.Pen().SetWidth(2);
    const int out = LayoutMode == qzThumbNailView ? 0 : 2;
    canvas.Rectangle(page.Left - out, page.Top - out, page.Right + out, page.Bottom + out);
    canvas.Pen().SetWidth(1);
  }
  if (index == HotPage()) {
    canvas.Pen().SetColor(0x0000FF);
    // This frame lies one pixel inside the page, so it does not replace the frame of a marked
    // page.
    canvas.Rectangle(page.Left + 1, page.Top + 1, page.Right - 1, page.Bottom - 1);
  }
  const bool numbers = ((GetViewOptions() & qzShowPageNRinGap) != 0 && LayoutMode >= qzlayShowManualPageBreaks) ||
                       (LayoutMode == qzThumbNailView && (GetViewOptionsEx() & qzAutoThumbnailMode) != 0);
  if (numbers) PaintGapPageNumber(canvas, index, page, width);
  canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
}

void TQZRTFEnginePaint::PaintGapPageNumber(pw::TCanvas& canvas, int index, const pw::TRect& page, int width) {
  // In single page mode the record's index says nothing about the place in the document, so
  // CurrentPage is added: index 0 with CurrentPage 4 shows 5.
  const int number = index + 1 + (SinglePageMode ? CurrentPage : 0);
  const bool gapLayout = LayoutMode == qzlayPageGap || LayoutMode == qzlayExtendedPageGap;
  pw::WideString text;
  if (OnGetPageGapText)
    text = OnGetPageGapText(this, number);
  else
    text = pw::AnsiToWide((gapLayout ? "--- " : "") + std::to_string(number));
  const pw::AnsiString shown = pw::WideToAnsi(text);
  canvas.Font().SetName("Tahoma");
  canvas.Font().SetHeight(-12);
  canvas.Font().SetColor(0x000000);
  pw::TFontStyles style;
  if (gapLayout) style.Include(pw::TFontStyle::fsBold);
  canvas.Font().SetStyle(style);
  const int textWidth = canvas.TextWidth(shown);
  if (gapLayout) {
    canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
    // Page gap layouts put the number at the right edge of the window, ending 7 pixels before it.
    canvas.TextOut(width - 7 - textWidth, page.Bottom + 3, shown);
  } else {
    // Other layouts centre a white box under the page. For a page from 100 to 300 and a text 20
    // wide, the box is 30 wide and starts at 185, with the text at 190.
    const int boxWidth = textWidth + 10;
    const int left = (page.Left + page.Right - boxWidth) / 2;
    const int top = page.Bottom + 2;
    canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
    canvas.Brush().SetColor(0xFFFFFF);
    canvas.Pen().SetColor(0x000000);
    canvas.Pen().SetWidth(1);
    canvas.Rectangle(left, top, left + boxWidth, top + 16);
    canvas.TextOut(left + 5, top + 1, shown);
  }
  canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
}

// With a canvas the base class does the work. Without one, a private buffer is required, as the
// shared one may hold another engine's pixels. If something was painted, the last desktop paint is
// repeated to bring it to the window.
bool TQZRTFEnginePaint::PaintExtraObjects(pw::TCanvas* canvas, int x, int y) {
  if (canvas != nullptr) return TQZRTFEngineBasis::PaintExtraObjects(canvas, x, y);
  // Without a canvas: into the private buffer, which the window then shows again.
  if (!UseOwnDoubleBuffer || !PrivateBuffer) return false;
  const bool painted = TQZRTFEngineBasis::PaintExtraObjects(&PrivateBuffer->Canvas(), 0, 0);
  if (painted && lastCanvas_ != nullptr) PaintDesktop(*lastCanvas_, lastWidth_, lastHeight_, lastFlags_);
  return painted;
}

// Returns the height in pixels that a sample of the style needs, and draws the sample if there is
// a canvas. An empty rectangle gives just an estimate from font size and borders; a missing style
// or resolution gives 0.
int TQZRTFEnginePaint::PaintStylePreview(TQZTextStyle* style, pw::TCanvas* canvas, const pw::WideString& text,
                                         int yRes, int xRes, const pw::TRect& rect) {
  if (style == nullptr || yRes <= 0 || xRes <= 0) return 0;
  std::int32_t size = 0;
  if (!style->GetAttr(attr::CharFontSize, size) || size <= 0) size = 1100;
  std::int32_t borders = 0;
  const bool bordered = style->GetAttr(attr::BorderFlags, borders) && borders != 0;
  // Font sizes are in hundredths of a point, 7200 to the inch: the default of 1100 at 96 dpi gives
  // 14.67, rounded to 15.
  const auto pixels = [yRes](std::int32_t hundredthPoints) {
    return static_cast<int>(std::lround(static_cast<double>(hundredthPoints) * yRes / 7200));
  };
  if (rect.Width() <= 0 || rect.Height() <= 0) return pixels(size) + 2 + (bordered ? yRes / 8 : 0);

  doc::TQZRTFDataCollection* document = GetDocument();
  int left = 0, top = 1;
  if (bordered) {
    left += xRes / 16;
    top += yRes / 16;
  }
  // Without a document no text can be laid out, so only a height limited to the box is returned.
  if (document == nullptr) {
    const int lineHeight = std::min(pixels(size) + top, rect.Height() - 4);
    return lineHeight + 2 * top;
  }
  auto block = std::make_unique<doc::TQZRTFDataBlock>(document);
  block->Kind = doc::qzIsHeader;  // laid out on a page of its own
  auto* par = new TParagraph(block.get());
  block->FirstPar = par;
  par->Assign(style);
  if (!text.empty()) par->SetTextWithAttr(text, 0);
  TQZTextStyle* numberPar = nullptr;
  pw::WideString number;
  GetParNumberText(par, numberPar, number);
  // A numbered or bulleted paragraph gets a quarter of an inch on the left for its number.
  if (!number.empty()) left += xRes / 4;
  int lineHeight = pixels(size) + top;
  if (lineHeight + top > rect.Height() - 4) {
    // Too tall for the box: the font shrinks to what fits.
    par->SetAttrOrDel(attr::CharFontSize, std::max(1, (rect.Height() - 4) * 7200 / yRes));
    lineHeight = rect.Height() - 4;
  }
  const int result = lineHeight + 2 * top;
  if (canvas != nullptr) {
    const std::int32_t savedX = LayoutResX, savedY = LayoutResY;
    const bool savedFixed = FixedResolution;
    // Layout and painting read the resolution from the engine, so it takes the sample's values for
    // this call. Restore puts the old ones back even if the layout throws.
    LayoutResX = xRes;
    LayoutResY = yRes;
    FixedResolution = true;
    struct Restore {
      TQZRTFEnginePaint& engine;
      std::int32_t x, y;
      bool fixed;
      ~Restore() {
        engine.LayoutResX = x;
        engine.LayoutResY = y;
        engine.FixedResolution = fixed;
      }
    } restore{*this, savedX, savedY, savedFixed};
    // Twips are 1440 to the inch, so a box 200 pixels wide at 96 dpi becomes 3000.
    const int widthTW = rect.Width() * 1440 / xRes, heightTW = rect.Height() * 1440 / yRes;
    fmt::FormatSpecialText(*block, xRes, yRes, false, widthTW, heightTW, left * 1440 / xRes, top * 1440 / yRes, 0, 0);
    if (auto* page = dynamic_cast<fmt::TQZVirtPage*>(&block->OwnPage())) {
      // The page painter paints desktop records: the sample gets one for the call.
      DesktopPageRec sample;
      sample.Right = sample.PageWidth = rect.Width();
      sample.Bottom = sample.PageHeight = rect.Height();
      sample.PageWidthTW = widthTW;
      sample.PageHeightTW = heightTW;
      // The record goes at the end, so the indexes of the real pages do not change. Pop removes it
      // on every way out, before Restore resets the resolution, as locals are destroyed in reverse
      // order.
      DesktopPages.push_back(std::move(sample));
      struct Pop {
        std::vector<DesktopPageRec>& pages;
        ~Pop() { pages.pop_back(); }
      } pop{DesktopPages};
      PaintPage(DesktopPageCount() - 1, rect.Left, rect.Top, rect.Width(), rect.Height(), *canvas,
                qzpNoPageBackground, xRes, yRes, -1, -1, 0, page);
    }
  }
  return result;
}

}  // namespace qz::paint
