// Header and footer areas of a body page: each area is the first formatted page of its block,
// painted line by line at the area's place, with its own objects before and after the text and
// a dotted frame where the view asks for one. Areas whose block left the document are dropped
// from the page as they are met.
#include <algorithm>

#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/drawing_routines.h"
#include "richtext/paint/page_painter.h"
#include "richtext/paint/text_run.h"

namespace qz::paint {

namespace {

// Puts a flag back on every way out.
class FlagRestore {
 public:
  // Keeps a reference, so the flag has to outlive the guard.
  explicit FlagRestore(bool& flag) : flag_(flag), saved_(flag) {}
  ~FlagRestore() { flag_ = saved_; }
  // A copy would write the saved value back a second time, at the end of its own scope.
  FlagRestore(const FlagRestore&) = delete;
  FlagRestore& operator=(const FlagRestore&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

// Paints the header and footer areas of one layer. Nothing is painted while the block shown is
// itself a header or footer, since its own page is then the main page. The page's list of areas
// may shrink during the call.
void TQZPagePainter::PaintSpecialTextAreas(fmt::TQZVirtPage* page, int layer) {
  if (page == nullptr || !Engine.HasDocument()) return;
  auto* shown = static_cast<doc::TQZRTFDataBlock*>(Engine.GetActiveBlock());
  if (shown == nullptr || IsHeaderOrFooterKind(shown->Kind)) return;
  doc::TQZRTFDataCollection* document = Engine.GetDocument();
  doc::TQZRTFDataCursor* cursor = Engine.GetCursor();
  qz::TQZRTFDataBlock* cursorBlock = cursor != nullptr ? cursor->Block() : nullptr;
  const bool desktop = (Modes & qzpInPaintDesktop) != 0;
  const bool tagging = (Modes & qzpInPaintForPDF) != 0 && Engine.StructureTagCount > 0;
  FlagRestore keepArea(InSpecialArea);
  FlagRestore keepGray(Gray);
  // SubPage is a pointer, which FlagRestore cannot hold, so it is put back by hand at the end; a
  // return added inside the loop would leave it on an area's page.
  fmt::TQZVirtPage* const keepSubPage = SubPage;
  ParColorOverride = TextColorOverride = kQZNoColor;
  AnyObject = nullptr;
  IgnoreOutput = false;
  InSpecialArea = true;
  bool anyArea = false;

  for (int i = 0; i < page->SpecialTextCount(); ++i) {
    fmt::TQZSpecialTextInfo info;
    if (!page->GetSpecialTextInfo(i, info)) continue;
    // Layer 1 takes the areas whose PaintLayer is 0, and layer 0 takes those with another value.
    if ((info.PaintLayer == 0 ? 1 : 0) != layer) continue;
    // The block pointer is dereferenced only after the document has confirmed that it holds the
    // block. Deleting moves the following area into slot i, so i steps back to avoid passing over
    // it.
    if (info.Block == nullptr || !document->ContainsBlock(info.Block)) {
      page->DeleteSpecialText(i);
      --i;
      continue;
    }
    auto* block = static_cast<doc::TQZRTFDataBlock*>(info.Block);
    if ((Modes & qzpGrayAll) != 0)
      Gray = true;
    else if ((Modes & qzpGrayHeaderFooter) != 0 && desktop)
      Gray = cursorBlock != nullptr && cursorBlock != info.Block &&
             (IsHeaderOrFooterKind(block->Kind) ||
              IsHeaderOrFooterKind(static_cast<doc::TQZRTFDataBlock*>(cursorBlock)->Kind));
    else
      Gray = false;
    if (block->GetPageCount() < 1 || !IsHeaderOrFooterKind(block->Kind) || !BodyPage ||
        (Modes & qzpNoHeaderFooter) != 0)
      continue;
    auto* area = dynamic_cast<fmt::TQZVirtPage*>(block->GetVirtPage(0));
    if (area == nullptr) continue;
    SubPage = area;
    const int ax = info.XOffset + XOffset, ay = info.Y + YOffset;
    // An area that reaches below the page is cut at the page's edge: Y 6800 and height 400 on a
    // page of 7000 end at 7000, before YOffset is added.
    const int bottom = std::min(info.Y + info.Height, page->HeightPX) + YOffset;
    if (Engine.BeforePaintLayer) {
      Canvas.Pen().SetWidth(0);
      Canvas.Pen().SetStyle(pw::TPenStyle::psClear);
      Canvas.Brush().SetStyle(pw::TBrushStyle::bsSolid);
      Canvas.Brush().SetColor(0xEEEEEE);
      // One point in layout units, 8 at 600 dpi, by which the rectangle is moved up and to the
      // left.
      const int lift = LayoutYRes / 72;
      const pw::TRect r = pw::TRect{ax, ay, ax + info.Width, bottom}.Offset(-lift, -lift);
      Engine.BeforePaintLayer(Engine.GetEditorControl(), &Engine, info.Block, Canvas, r, info.Block == cursorBlock,
                              (Modes & qzpShowFocusOptional) != 0);
      // The handler was given a clear pen and a solid brush, so the pen and brush are set back
      // before the area's own content is painted.
      Canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
      Canvas.Pen().SetColor(pw::clBlack);
      Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
    }
    CustomLinePaint(area, false, ax, ay);
    Canvas.SetCopyMode(pw::SRCCOPY);
    if (tagging && Canvas.Handle() != nullptr)
      WriteGdiCommentObject(*Canvas.Handle(), kMarkLayoutBox, 12, "", "Layout", {});
    anyArea = true;
    PaintPageObjects(ax, ay, area, 1);

    bool borderLines = false;
    for (int k = 0; area->GetLineInfo(k, CurrentLine); ++k) {
      FireInternPaintPar(qzBeforeLineText, area);
      if (!IgnoreOutput) {
        // These lines are just noted here; their borders are painted in a second pass, over the
        // finished text.
        if ((CurrentLine.Flags & fmt::kLineCountsAsText) != 0) {
          borderLines = true;
        } else if (CurrentLine.Par != nullptr && !CurrentLine.Par->HasState(parstate::Changed)) {
          // X is an unsigned 16-bit value, so a sum of -5 would wrap to 65531 if it were not held
          // at 0.
          CurrentLine.X = static_cast<std::uint16_t>(std::max(0, CurrentLine.X + ax));
          CurrentLine.Y += ay;
          PaintPageLine(area, k, ax, ay);
        }
      }
      FireInternPaintPar(qzAfterLineText, area);
    }
    if (borderLines && !PostPassRequested) {
      TQZRunPainter borders(Engine, Canvas);
      borders.PaintModes = Modes;
      // GetLineInfo loads each line afresh, so the area's offset is added once here and not on top
      // of the first pass.
      for (int k = 0; area->GetLineInfo(k, CurrentLine); ++k) {
        if ((CurrentLine.Flags & fmt::kLineCountsAsText) == 0) continue;
        CurrentLine.X = static_cast<std::uint16_t>(std::max(0, CurrentLine.X + ax));
        CurrentLine.Y += ay;
        FireInternPaintPar(qzBeforeLineText, area);
        if (!IgnoreOutput) {
          borders.CurrentPar = CurrentLine.Par;
          borders.CurrentLine = CurrentLine.LineNumber;
          borders.CurrentLineRec = &CurrentLine;
          borders.PaintLineParBorders(area, k);
        }
        FireInternPaintPar(qzAfterLineText, area);
      }
    }
    CustomLinePaint(area, true, ax, ay);
    Canvas.SetCopyMode(pw::SRCCOPY);

    const bool ownArea = info.Block == cursorBlock;
    if ((Modes & qzpPrintPageFrame) != 0 && (Modes & qzpShowFocusOptional) != 0 && ownArea) {
      Canvas.Pen().SetColor(0xFF0000);
      Canvas.Pen().SetWidth(0);
      Canvas.Pen().SetStyle(pw::TPenStyle::psDot);
      Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
      Canvas.Rectangle(ax, ay, ax + info.Width, bottom);
    } else if ((Modes & qzpShowSpecialTextAreas) != 0) {
      // About one screen pixel in layout units, for example 600 / 96 = 6. The inner max guards the
      // division against a resolution of 0, the outer one keeps the inset visible.
      const int inset = std::max(1, LayoutYRes / std::max(Engine.ScreenResolution, 1));
      Canvas.Pen().SetColor(0x808080);
      Canvas.Pen().SetWidth(0);
      Canvas.Pen().SetStyle(pw::TPenStyle::psDot);
      Canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
      Canvas.Rectangle(ax + inset, ay, ax + info.Width - inset, bottom);
    }
    // The dotted frame pen must not carry over into the objects painted next.
    Canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
    Canvas.Pen().SetColor(pw::clBlack);
    PaintPageObjects(ax, ay, area, 0);
  }
  // One closing mark serves all areas of this call, and it is left out when no area was painted.
  if (tagging && anyArea && Canvas.Handle() != nullptr)
    WriteGdiCommentObject(*Canvas.Handle(), kMarkAttachedText, 4, "", "Layout", {});
  SubPage = keepSubPage;
}

}  // namespace qz::paint
