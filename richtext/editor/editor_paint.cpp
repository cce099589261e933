// Painting: the engine draws the pages into its double buffer and copies it to the window;
// the editor hides the caret around that, adds the marked text, the page hint and the OnPaint
// drawing into the buffer, and shows the caret again. Resizing keeps the same text at the top
// of the window.
#include <algorithm>
#include <cmath>

#include "platform/core/exception.h"
#include <string>
#include "platform/gfx/bitmap.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/data_collection.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {
// Pixels a scroll bar takes beside the text when lines are broken at the window's width.
constexpr int kScrollBarReserve = 16;
}  // namespace

// PaintEventFired tells this method whether EnginePaintDone ran inside the engine's paint. If it
// did, the highlights and the OnPaint drawing are already in the picture and must not be drawn a
// second time.
void TQZCustomRtfEdit::Paint() {
  PaintEventFired = false;
  if (destroying_ || IsDestroying()) return;
  // Between SaveViewState and RestoreViewState the scroll position and page layout may not match
  // yet, so nothing is drawn until the lock is back at zero.
  if (ViewStateLock > 0) return;
  std::uint8_t flags = Focused() ? 8 : 0;
  pw::TCanvas& canvas = Canvas();
  if (BackgroundGraphic != nullptr && BackgroundGraphic->Width() > 0 && BackgroundGraphic->Height() > 0) {
    // The graphic is tiled from the top left corner: one 100 pixels wide in a 250 pixel client
    // area goes to x 0, 100 and 200. The size test above keeps both steps positive, since a zero
    // step would loop for ever.
    for (int y = 0; y < ClientHeight(); y += BackgroundGraphic->Height())
      for (int x = 0; x < ClientWidth(); x += BackgroundGraphic->Width()) canvas.Draw(x, y, *BackgroundGraphic);
    flags |= 2 | 4;
  }
  if (!IsLoading()) {
    if (Transparent()) flags |= 2 | 4;
    engine_->PaintDesktop(canvas, ClientWidth(), ClientHeight(), flags);
  }
  if (!PaintEventFired) PaintTextHighlights(canvas);
  if (!Transparent() && !PaintEventFired) DoPaint();
  // The mark of middle-button scrolling is an 8 pixel dot centred on the point where the button
  // went down. It is drawn last and straight onto the control's canvas, so it lies over the text.
  if (MiddleButtonScrolling && AutoScrollRepeat) {
    canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
    canvas.Brush().SetColor(pw::clBlack);
    canvas.Pen().SetColor(pw::clBlack);
    canvas.Ellipse(MouseDownPoint.X - 4, MouseDownPoint.Y - 4, MouseDownPoint.X + 4, MouseDownPoint.Y + 4);
  }
}

// The box is in the control's own pixels. It is cut to the control before FormOrigin shifts it, so
// a box wholly outside invalidates nothing.
void TQZCustomRtfEdit::InvalidateClientBox(const pw::TRect& box) {
  const pw::TRect part = box.Intersect(pw::Rect(0, 0, Width(), Height()));
  if (part.IsEmpty()) return;
  const pw::TPoint o = FormOrigin();
  InvalidateArea(part.Offset(o.X, o.Y));
}

// OnPaint fires once per picture: from inside the engine's paint when it went through the
// buffer, else afterwards.
void TQZCustomRtfEdit::PaintNow(std::uint8_t flags) {
  // Cleared before the engine runs, or a value left by the previous picture would suppress the
  // highlights and OnPaint below.
  PaintEventFired = false;
  engine_->PaintDesktop(Canvas(), ClientWidth(), ClientHeight(), flags);
  if (!PaintEventFired) {
    PaintTextHighlights(Canvas());
    DoPaint();
  }
}

// From here until AfterEnginePaint, DoPaint and PaintPageHint draw into this bitmap; with a null
// bitmap they use the control's canvas.
void TQZCustomRtfEdit::BeforeEnginePaint(pw::TBitmap* bitmap) {
  PaintBitmap = bitmap;
}

void TQZCustomRtfEdit::EnginePaintDone() {
  PaintEventFired = true;
  if (PaintBitmap != nullptr) PaintTextHighlights(PaintBitmap->Canvas());
  if (ShowPageHint) PaintPageHint();
  if (!OnPaint) return;
  // PaintPageHint may have left a yellow brush and a red pen, so the handler is given a fixed
  // white brush and black pen.
  if (PaintBitmap != nullptr) {
    pw::TCanvas& canvas = PaintBitmap->Canvas();
    canvas.Brush().SetColor(pw::clWhite);
    canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
    canvas.Pen().SetColor(pw::clBlack);
    canvas.Pen().SetWidth(0);
    canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
  }
  DoPaint();
}

// The caret is drawn over the copied picture, never into the buffer, so the next paint from
// the buffer takes it away again.
void TQZCustomRtfEdit::AfterEnginePaint() {
  // The position is updated before Drawn() is asked, because UpdatePosition can itself hide the
  // caret, for instance over a selection, or show it.
  if (windowCreated_ && Focused() && (engine_->EditOptionsEx & qzDisableCaret) == 0 && caret_->Visible &&
      !caret_->Disabled)
    caret_->UpdatePosition();
  if (caret_->Drawn() && HasKeyboard()) {
    pw::TCanvas& canvas = Canvas();
    canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
    canvas.Brush().SetColor(pw::clBlack);
    canvas.FillRect(pw::TRect{caret_->X, caret_->Y, caret_->X + std::max(caret_->Width, 1), caret_->Y + caret_->Height});
  }
  // Forgotten last, so that later drawing goes to the control's canvas and not to a bitmap of a
  // finished paint.
  PaintBitmap = nullptr;
}

void TQZCustomRtfEdit::DoPaint() {
  if (OnPaint) OnPaint(this, PaintBitmap != nullptr ? &PaintBitmap->Canvas() : &Canvas());
}

void TQZCustomRtfEdit::PaintPageHint() {
  if ((engine_->GetViewOptions() & qzDontDisplayScrollPageHint) != 0) return;
  pw::TCanvas& canvas = PaintBitmap != nullptr ? PaintBitmap->Canvas() : Canvas();
  // Removes the clip region, which could otherwise cut off part of the hint.
  if (pw::DeviceContext* dc = canvas.Handle()) dc->SelectClipRgn(nullptr);
  const int pageCount = engine_->DesktopPageCount();
  int visible = engine_->GetVisiblePageIndex();
  if (engine_->CurrentPage >= 0 && engine_->CurrentPage < pageCount) {
    // The current page counts when any of it shows in the window.
    const paint::DesktopPageRec& rec = engine_->DesktopPages[static_cast<std::size_t>(engine_->CurrentPage)];
    // With the window showing 1000 to 1600, a page from 900 to 1700 counts, while one that ends
    // exactly at 1000 does not.
    if (rec.Bottom > engine_->VertScrollPos && rec.Top < engine_->VertScrollPos + engine_->WindowHeight)
      visible = engine_->CurrentPage;
  }
  const int pageNr = (visible < 0 ? 0 : visible) + 1;
  canvas.Font().SetColor(pw::clBlack);
  canvas.Font().SetName("Tahoma");
  canvas.Font().SetStyle({});
  canvas.Font().SetSize(9);
  canvas.Pen().SetColor(pw::clRed);
  canvas.Pen().SetWidth(0);
  canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
  canvas.Brush().SetColor(pw::clYellow);
  canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
  // A document of fewer than two pages starts out ignored. The handler is called even then, and
  // before the text is measured.
  bool ignore = pageCount < 2;
  AnsiString text(" " + std::to_string(pageNr) + " / " + std::to_string(pageCount) + " ");
  if (OnPaintPageHint) OnPaintPageHint(this, &canvas, pw::TPoint{ClientWidth(), 0}, pageNr, pageCount, text, ignore);
  if (ignore) return;
  // The box leaves 20 pixels beside the text and 2 above and below. In a control 800 wide, text of
  // 100 by 14 gives a box from 610 to 750 across and 10 to 28 down, with the text at 630, 12.
  const int w = canvas.TextWidth(text) + 40;
  const int h = canvas.TextHeight(text) + 4;
  canvas.Rectangle(Width() - 50 - w, 10, Width() - 50, h + 10);
  canvas.TextOut(Width() - 50 - w + 20, 12, text);
}

void TQZCustomRtfEdit::Invalidate() {
  if (destroying_) return;
  // A transparent control shows its parent behind the text, so the parent has to be drawn again
  // too.
  if (Transparent() && Parent() != nullptr) Parent()->Invalidate();
  fmt::TQZCustomRTFControl::Invalidate();
}

void TQZCustomRtfEdit::Repaint() {
  // Must come before the painting below, so that the engine does not take its old buffer for
  // current.
  engine_->BufferValid = false;
  Invalidate();
  if (!Transparent() && windowCreated_) Paint();
}

bool TQZCustomRtfEdit::PaintPageTo(int pageIndex, pw::TCanvas* canvas, int x, int y, int w, int h, int xRes,
                                   int yRes) {
  // A missing canvas is an error of the caller and throws, while a page index outside the
  // zero-based range just returns false.
  if (canvas == nullptr) throw pw::Exception("Canvas may not be nil!");
  if (pageIndex < 0 || pageIndex >= engine_->DesktopPageCount()) return false;
  engine_->PaintPage(pageIndex, x, y, w, h, *canvas, 0, xRes, yRes, -1, -1, 0);
  return true;
}

// ---------------------------------------------------------------- resize and the view state

void TQZCustomRtfEdit::Resize() {
  // A resize set off from within this one, such as by OnResize or a scroll bar update, is dropped.
  if (destroying_ || inResize_) return;
  paint::FlagGuard guard(inResize_);
  SaveViewState();
  int reserved = 0;
  const bool wordWrap = GetWordWrap();
  if (wordWrap) {
    if (ScrollBars() == TQZScrollStyle::ssVertical || ScrollBars() == TQZScrollStyle::ssBoth)
      reserved = kScrollBarReserve;
    // Twips become pixels, rounded down: an offset of 144 at 96 dots per inch takes 9, so with the
    // scroll bar's 16 a client width of 800 leaves 775.
    if (engine_->LayoutMode == paint::qzlayNormal)
      reserved += engine_->XOffset * engine_->ScreenResolution / 1440;
  }
  const int width = ClientWidth() - reserved;
  const int height = ClientHeight();
  const bool changed = width != engine_->WindowWidth || height != engine_->WindowHeight;
  engine_->WindowWidth = width;
  engine_->WindowHeight = height;
  if (changed && engine_->HasDocument()) engine_->CalcPagePositions();
  RestoreViewState(true);
  if (OnResize) OnResize(this);
  // Wrapped lines depend on the width, so the content counts as changed; without wrapping, or
  // under these two automatic zooms, updating the scroll bars is enough.
  if (wordWrap && engine_->AutoZoom != paint::qzAutoZoomWidth && engine_->AutoZoom != paint::qzAutoZoomFullPage) {
    ContentChanged();
  } else {
    UpdateScrollBar(1);
    UpdateScrollBar(0);
  }
}

// Calls nest, and only the outermost records the position; each needs its own RestoreViewState, or
// Paint stays locked out.
void TQZCustomRtfEdit::SaveViewState() {
  if (ViewStateLock == 0) {
    // The position is also kept as it would be at zoom 1, so it can be scaled later: 300 at zoom
    // 1.5 is stored as 200 and comes back as 400 at zoom 2.
    const long double zoom = engine_->ZoomFactor > 0 ? engine_->ZoomFactor : 1.0L;
    const auto unzoomed = static_cast<std::int32_t>(std::llround(engine_->VertScrollPos / zoom));
    if (unzoomed >= 0) savedVertUnzoomed_ = unzoomed;
    savedVert_ = engine_->VertScrollPos;
    savedHorz_ = engine_->HorzScrollPos;
    savedZoom_ = engine_->ZoomFactor;
  }
  ++ViewStateLock;
}

// Only the call that releases the last lock moves the view; passing false releases the lock and
// leaves the scroll position alone.
void TQZCustomRtfEdit::RestoreViewState(bool restore) {
  if (ViewStateLock > 0) --ViewStateLock;
  if (ViewStateLock > 0 || !restore) return;
  // At an unchanged zoom the exact saved position is used, which avoids rounding drift over
  // repeated resizes.
  if (std::fabs(static_cast<double>(engine_->ZoomFactor - savedZoom_)) < 0.001)
    engine_->SetVertScrollPos(savedVert_);
  else
    engine_->SetVertScrollPos(static_cast<std::int32_t>(std::llround(savedVertUnzoomed_ * engine_->ZoomFactor)));
  // Unlike the vertical position, the horizontal one is put back as saved, whatever the zoom has
  // become.
  engine_->SetHorzScrollPos(savedHorz_);
}

}  // namespace qz::editor
