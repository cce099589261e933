// The line painter: one line record of a page with its backgrounds, markers, numbering, runs,
// text objects, tabs and paragraph marks.
#include "platform/gfx/canvas.h"
#include "richtext/paint/page_painter.h"

namespace qz::paint {

void TQZPagePainter::PaintPageLine(fmt::TQZVirtPage* page, int lineIndex, int xOffset, int yOffset) {
  (void)page;
  (void)lineIndex;
  (void)xOffset;
  (void)yOffset;
}

}  // namespace qz::paint
