// Positioned objects of a page in their two layers: anchor marks, the object itself, the red
// cross of a picture whose file was not found, its frame and, for the selected object, the
// sizing grips whose rectangles the engine keeps for hit testing.
#include <algorithm>

#include "platform/core/mul_div.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/paint/drawing_routines.h"
#include "richtext/paint/page_painter.h"

namespace qz::paint {

namespace {

// Paints the positioned objects of a page, one layer per call. PaintPageObjects picks the objects
// of the layer that are in the visible range and hands each to PaintObject, which settles the
// parts to paint, lets the engine's callback have its say, and draws them from the anchor mark up
// to the selection. The sizing grips come last, and their rectangles are stored in the engine's
// Grips together with the page index, where hit testing finds them.
constexpr pw::TColor kRed = 0x0000FF;
// Leaves out only the dotted line to the object; the pin at the anchor is still drawn.
constexpr std::uint32_t kObjModeNoAnchorLine = 0x2000;
constexpr std::uint32_t kObjModeFixedRatio = 0x8000;
constexpr std::uint32_t kObjModeFreeRatio = 0x10000;

void Line(pw::TCanvas& canvas, int x1, int y1, int x2, int y2) {
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}

}  // namespace

int TQZPagePainter::GripSize() const {
  // Nine screen pixels, also when the page is shown smaller than it is.
  const int screen = std::max(Engine.ScreenResolution, 1);
  // At zoom 1 and above the grip is a fixed layout size: 9 * 600 / 96 gives 56 units. Below that
  // it is divided by the zoom, so at 0.5 it is 112 units, which shrink back to about nine screen
  // pixels.
  return Zoom >= 1.0L ? pw::MulDiv(9, LayoutXRes, screen)
                      : static_cast<int>(LayoutXRes * 9 / screen / static_cast<double>(Zoom));
}

// Grips are numbered clockwise from 1 at the top left to 8 at the left middle.
void TQZPagePainter::PaintSizeGrip(pw::TCanvas& canvas, int x, int y, bool inactive, int grip) {
  const int size = GripSize();
  pw::DeviceContext* dc = canvas.Handle();
  if (dc == nullptr) return;
  // Inverting keeps the grip visible on any background, but inverting the same square a second
  // time would erase it.
  dc->InvertRect(pw::Bounds(x, y, size, size));
  // An inactive grip is drawn but not recorded. The range test also protects the index into Rects.
  if (inactive || grip < 1 || grip > 8) return;
  if (firstGrip_) {
    Engine.Grips.Rects[grip] = {};
    firstGrip_ = false;
  }
  Engine.Grips.Page = PageIndex;
  Engine.Grips.Rects[grip] = pw::Bounds(x, y, size, size);
}

void TQZPagePainter::PaintGrips(const pw::TRect& r, doc::TQZTextObj* obj, bool inactive) {
  const int size = GripSize();
  const int w = r.Width(), h = r.Height();
  const std::uint32_t edit = Engine.EditOptions;
  const std::uint32_t mode = obj->Mode;
  // Corner grips need the keep-ratio option and an object that is not of fixed ratio, unless its
  // free-ratio bit is set as well.
  if ((edit & qzObjectResizingKeepRatio) != 0 && ((mode & kObjModeFixedRatio) == 0 || (mode & kObjModeFreeRatio) != 0)) {
    // Three of the corners need room for five grips in both directions. With a grip of 9, an
    // object of 40 by 40 falls short of 45 and gets only the bottom right corner, which has no
    // size condition.
    if (5 * size <= w && 5 * size <= h) {
      PaintSizeGrip(Canvas, r.Left, r.Top, inactive, 1);
      PaintSizeGrip(Canvas, r.Right - size, r.Top, inactive, 3);
      PaintSizeGrip(Canvas, r.Left, r.Bottom - size, inactive, 7);
    }
    PaintSizeGrip(Canvas, r.Right - size, r.Bottom - size, inactive, 5);
  }
  // The grips in the middle of the sides change one dimension alone, so an object of fixed ratio
  // gets none of them.
  if ((mode & kObjModeFixedRatio) != 0) return;
  const int cx = r.Left + (w - size) / 2, cy = r.Top + (h - size) / 2;
  if ((edit & qzObjectResizingHeight) != 0 && 3 * size <= w) {
    // The bottom grip needs only enough width; the top one also needs enough height, so that a
    // flat object does not get both on top of each other. The left and right grips follow the same
    // pattern.
    if (3 * size <= h) PaintSizeGrip(Canvas, cx, r.Top, inactive, 2);
    PaintSizeGrip(Canvas, cx, r.Bottom - size, inactive, 6);
  }
  if ((edit & qzObjectResizingWidth) != 0 && 3 * size <= h) {
    PaintSizeGrip(Canvas, r.Right - size, cy, inactive, 4);
    if (3 * size <= w) PaintSizeGrip(Canvas, r.Left, cy, inactive, 8);
  }
}

void TQZPagePainter::PaintObject(fmt::TQZVirtPageImage& image, int xOffset, int yOffset, fmt::TQZVirtPage* page) {
  doc::TQZTextObj* obj = static_cast<doc::TQZTextObj*>(image.TextObj);
  const bool desktop = (Modes & qzpInPaintDesktop) != 0;
  const int x = image.X + xOffset, y = image.Y + yOffset;
  const pw::TRect r{x, y, x + image.Width, y + image.Height};
  // One screen pixel in layout units, at least 1: 600 / 96 gives 6. Marks and outlines are sized
  // with it.
  const int unit = std::max(1, LayoutYRes / std::max(Engine.ScreenResolution, 1));
  obj->SetPageNr(page->PageIndex);
  TQZTextObjectPaintModes paintModes = 0;
  if (desktop) paintModes |= qzPaintObjInEditor;
  if (Gray) paintModes |= qzPaintObjInInactiveLayer;
  if ((Modes & qzpInPaintForPDF) != 0) paintModes |= qzPaintObjDestIsPDF;
  if ((Modes & qzpMetafilesAsBitmaps) != 0) paintModes |= qzPaintObjMetaAsBitmap;
  const bool selected = obj == SelectedObject && SelectedObject != nullptr;
  TQZTextObjectPaintResult paint = qzObjPaintContents | qzObjPaintFrame;
  if (selected) paint |= qzobjPaintSelection;
  auto* embedded = static_cast<doc::TQZObject*>(obj->GetObjRef());
  // An image without an embedded object that still names a source gets the cross.
  if (obj->ObjType == qzobjImage && embedded == nullptr && !obj->StoredSource().empty()) paint |= qzobjPaintRedCross;
  if (Engine.OnTextObjectPaint) {
    TQZPaintExtraParams extra{Modes, Zoom, PageIndex};
    // The callback receives the set of parts as its last argument, and everything below follows
    // that set. The flag for inactive sizer rectangles is not set in this method, so it can only
    // come from here.
    Engine.OnTextObjectPaint(&Engine, obj, Canvas, page->XRes, page->YRes, x, y, image.Width, image.Height,
                             y + image.Height, page, paintModes, extra, paint);
  }

  bool contentsPainted = false;
  if ((paint & qzObjPaintContents) != 0) {
    const std::uint32_t view = Engine.GetViewOptions();
    const std::uint16_t viewEx = Engine.GetViewOptionsEx();
    const bool textBox = embedded != nullptr && !obj->IsPictureObj();
    const bool wantAnchor = (selected && (Engine.EditOptions & qzObjectSelecting) != 0) ||
                            (!textBox && (viewEx & qzAlwaysDrawImageAnchors) != 0) ||
                            (textBox && (viewEx & qzAlwaysDrawTextboxAnchors) != 0);
    // Position mode 0 has no anchor to mark. Otherwise the mark needs a selected object or the
    // view option for its kind, and the option against anchors overrules both.
    if (obj->GetPositionMode() != 0 && (view & qzDontDrawObjectAnchors) == 0 && wantAnchor) {
      const int ax = image.AnchorValue + xOffset, ay = image.AnchorOffset + yOffset;
      const pw::TColor mark = selected ? pw::clBlue : kQZColorBtnShadow;
      if ((obj->Mode & kObjModeNoAnchorLine) == 0) {
        Canvas.Pen().SetStyle(pw::TPenStyle::psDot);
        Canvas.Pen().SetWidth(0);
        Canvas.Pen().SetColor(mark);
        const int centre = (r.Left + r.Right) / 2;
        // The line runs level from the anchor, then vertically to the object's top. For an object
        // from 100 to 300, an anchor at 40 turns at the left edge 100, one at 150 goes straight up
        // or down, and one at 280 turns at the centre 200.
        const int endX = ax < r.Left ? r.Left : std::min(ax, centre);
        Line(Canvas, ax, ay, endX, ay);
        Line(Canvas, endX, ay, endX, r.Top);
      }
      Canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
      Canvas.Pen().SetColor(pw::clBlack);
      Canvas.Pen().SetWidth(2);
      Line(Canvas, ax - unit, ay + unit, ax + 5 * unit, ay - 10 * unit);
      Canvas.Pen().SetWidth(0);
      Canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
      Canvas.Brush().SetColor(mark);
      Canvas.Ellipse(ax + 2 * unit, ay - 14 * unit, ax + 9 * unit, ay - 7 * unit);
      Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
    }
    if (desktop) {
      fmt::TQZPageHoverRects hover;
      hover.Engine = &Engine;
      // Hover rectangles are stored in page coordinates, without the paint offsets.
      hover.Left = image.X;
      hover.Top = image.Y;
      hover.Right = image.X + image.Width;
      hover.Bottom = image.Y + image.Height;
      page->AddHoverRect(hover);
    }
    if (embedded != nullptr) {
      // The paint lock must be released on every way out, so the handler unlocks before it passes
      // the exception on.
      Engine.LockPaint();
      try {
        embedded->PaintClipped(&Canvas, r, &Engine, LayoutXRes, LayoutYRes, paintModes);
      } catch (...) {
        Engine.UnlockPaint();
        throw;
      }
      Engine.UnlockPaint();
      contentsPainted = true;
    }
  }
  if ((paint & qzobjPaintRedCross) != 0) {
    Canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
    Canvas.Pen().SetColor(kQZColorBtnShadow);
    Canvas.Pen().SetWidth(unit);
    // The grey lines go first and are inset by one unit; the red cross is drawn over them.
    Line(Canvas, r.Left + unit, r.Top + unit, r.Right - unit, r.Bottom - unit);
    Line(Canvas, r.Right - unit, r.Top + unit, r.Left + unit, r.Bottom - unit);
    Canvas.Pen().SetColor(kRed);
    Line(Canvas, r.Left, r.Top, r.Right, r.Bottom);
    Line(Canvas, r.Right, r.Top, r.Left, r.Bottom);
    Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
    Canvas.Rectangle(r.Left - unit, r.Top - unit, r.Right + unit, r.Bottom + unit);
    Canvas.Pen().SetColor(pw::clBlack);
  }
  // An object whose contents were not painted gets frame flag 1 as a placeholder even if it has no
  // frame of its own. A callback that removes the contents must also remove the frame part to
  // leave the area empty.
  if ((paint & qzObjPaintFrame) != 0 && (obj->Frame() != 0 || !contentsPainted)) {
    const unsigned flags = obj->Frame() != 0 ? obj->Frame() : 1u;
    DrawBoxFrame(Canvas, r.Left, r.Top, r.Width(), r.Height(), flags, LayoutXRes, pw::clBlack, true);
  }
  if ((paint & qzobjPaintSelection) != 0) {
    PaintGrips(r, obj, (paint & qzobjSizerRectsAreInactive) != 0);
    // The outline stands in for a frame: a thin black one a unit outside the object, then one in
    // the selection colour, 10 units wide at 600 dpi.
    if ((Engine.EditOptions & qzObjectSelecting) != 0 && obj->Frame() == 0) {
      DrawOutlineRect(Canvas, r.Left - unit, r.Top - unit, pw::clBlack, 0, r.Height() + 2 * unit, r.Width() + 2 * unit);
      DrawOutlineRect(Canvas, r.Left, r.Top, Engine.SelectionColor, std::max(1, LayoutXRes / 60), r.Height(),
                      r.Width());
    }
  }
}

void TQZPagePainter::PaintPageObjects(int xOffset, int yOffset, fmt::TQZVirtPage* page, int layer) {
  // The font is set before the early return, so the canvas is left with Arial even when no object
  // is painted.
  Canvas.Font().SetName("Arial");
  Canvas.Font().SetStyle({});
  if ((Modes & qzpNoImages) != 0 || page == nullptr) return;
  const auto* block = static_cast<const doc::TQZRTFDataBlock*>(page->Block);
  const bool footerPage = block != nullptr && block->Kind == doc::qzIsFooter;
  const bool rangeSet = VisibleTop != -1 && VisibleHeight != -1;
  for (int i = 0; i < page->GetImageCount(); ++i) {
    fmt::TQZVirtPageImage* image = page->GetImage(i);
    if (image == nullptr || image->TextObj == nullptr) continue;
    auto* obj = static_cast<doc::TQZTextObj*>(image->TextObj);
    const int position = obj->GetPositionMode();
    // Objects with position mode 0 are not positioned and do not belong to either layer here.
    if (position == 0) continue;
    // Fixed objects ignore the offsets, both for painting and for the visibility test below.
    const bool fixed = (image->Flags & fmt::kImagePlaced) != 0 || (footerPage && position == 2);
    const int dx = fixed ? 0 : xOffset, dy = fixed ? 0 : yOffset;
    // The range is tested only when both its values are set; whole-page painting and PDF output
    // skip the test. An object that merely touches the range is left out.
    const bool visible = Engine.PaintsWholePages || (Modes & qzpInPaintForPDF) != 0 || !rangeSet ||
                         (image->Y + dy < VisibleTop + VisibleHeight && image->Y + dy + image->Height > VisibleTop);
    if (!visible) continue;
    if (std::find(Engine.MovingObjects.begin(), Engine.MovingObjects.end(), obj) != Engine.MovingObjects.end())
      continue;
    // A nonzero layer takes the objects flagged as behind the text and layer 0 takes the others,
    // so an object is painted in just one of the two passes.
    if ((image->Flags & fmt::kImageBehindText) != (layer != 0 ? fmt::kImageBehindText : 0)) continue;
    PaintObject(*image, dx, dy, page);
  }
}

}  // namespace qz::paint
