// Marked text: ranges of the body painted in a marker colour behind their text. The marks live
// in the editor alone; the document never sees them. They are painted after the pages by
// masking the painted pixels with the marker colour, so the paper under the text turns yellow
// and the text itself stays as dark as it was; masking twice changes nothing, so a window
// painted from an already marked buffer may be masked again.
#include <algorithm>
#include <utility>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

void TQZCustomRtfEdit::SetTextHighlights(std::vector<TQZTextRange> ranges) {
  std::erase_if(ranges, [](const TQZTextRange& range) { return range.Start < 0 || range.Length <= 0; });
  if (ranges.empty() && textHighlights_.empty()) return;
  textHighlights_ = std::move(ranges);
  Engine().BufferValid = false;
  Invalidate();
}

void TQZCustomRtfEdit::ClearTextHighlights() { SetTextHighlights({}); }

void TQZCustomRtfEdit::PaintTextHighlights(pw::TCanvas& canvas) {
  if (textHighlights_.empty() || !Engine().HasDocument() || !ShowsBody()) return;
  auto* body = static_cast<doc::TQZRTFDataBlock*>(Engine().GetActiveBlock());
  paint::TQZRTFEnginePaint& engine = Engine();
  // The caret's page is the caret's business: the geometry asked for here must not move it.
  const std::int32_t caretPage = engine.CaretPage;

  std::vector<pw::TRect> boxes;
  const auto addChar = [&](TParagraph* par, int index) {
    int height = 0, width = 0, y = 0, x = 0;
    if (!engine.GetCaretRect(par, index, false, -1, -1, true, height, width, y, x) || width <= 1) return;
    const pw::TRect box = pw::Rect(x, y, x + width, y + height);
    // Neighbours on one line become one box, without a seam where rounding parts them.
    if (!boxes.empty() && boxes.back().Top == box.Top && boxes.back().Bottom == box.Bottom &&
        box.Left >= boxes.back().Left && box.Left <= boxes.back().Right + 1)
      boxes.back().Right = std::max(boxes.back().Right, box.Right);
    else
      boxes.push_back(box);
  };
  for (const TQZTextRange& range : textHighlights_) {
    int startIndex = 0, endIndex = 0;
    TParagraph* par = body->FindCharPos(range.Start, startIndex);
    TParagraph* last =
        range.Start <= 2147483647 - range.Length ? body->FindCharPos(range.Start + range.Length, endIndex) : nullptr;
    if (par == nullptr || last == nullptr) continue;
    for (int from = startIndex;; from = 0) {
      const int to = par == last ? endIndex : par->CharCount;
      for (int i = from; i < to; ++i) addChar(par, i);
      if (par == last) break;
      par = par->NextPar();
      if (par == nullptr) break;
    }
  }
  engine.CaretPage = caretPage;
  if (boxes.empty()) return;

  pw::TBitmap marker(1, 1);
  marker.Canvas().Brush().SetStyle(pw::TBrushStyle::bsSolid);
  marker.Canvas().Brush().SetColor(kQZTextHighlightColor);
  marker.Canvas().FillRect(pw::Rect(0, 0, 1, 1));
  const std::uint32_t copyMode = canvas.CopyMode();
  canvas.SetCopyMode(pw::SRCAND);
  for (const pw::TRect& box : boxes) canvas.CopyRect(box, marker.Canvas(), pw::Rect(0, 0, 1, 1));
  canvas.SetCopyMode(copyMode);
}

}  // namespace qz::editor
