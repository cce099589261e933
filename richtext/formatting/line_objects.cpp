/*
 * Sizes and places the objects that stand in a line of text like characters. SizeLineObject runs
 * first: it takes an object's size from the engine or the stored metrics, fits it to the line and
 * page, and writes it back to the paragraph's CharMetrics. ShrinkLinePictures may reduce those
 * metrics further, and PlaceLinePictures reads them to put the pictures on a page. The metrics are
 * the shared state, so sizes must be final before pictures are placed.
 */
#include "richtext/formatting/line_objects.h"

#include <algorithm>

#include "richtext/document/text_obj.h"
#include "richtext/formatting/engine_base.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_routines.h"

namespace qz::fmt {

// Gives null for an index outside the text, a plain character, an object of another class, and an
// object whose position mode is not 0. Callers can therefore pass any index without testing it
// first.
doc::TQZTextObj* LineObjectAt(const TParagraph* par, int index) {
  if (index < 0 || index >= par->CharCount || !par->HasObjectAt(index)) return nullptr;
  auto* obj = dynamic_cast<doc::TQZTextObj*>(par->ObjectAt(index));
  if (obj == nullptr || obj->GetPositionMode() != 0) return nullptr;
  return obj;
}

bool IsLinePicture(const doc::TQZTextObj* obj) {
  return obj != nullptr && (obj->ObjType == qzobjImage || obj->IsPictureObj()) && obj->GetPositionMode() == 0;
}

void FitLineObject(const doc::TQZTextObj& obj, int& width, int& height, const TQZLineRoom& room) {
  // One screen pixel is kept free below the object, and the limit never falls under 1.
  const int areaLimit = std::max(1, room.AreaHeight - room.ScreenPixel);
  if (width >= room.LineWidth || height >= areaLimit) {
    // An object smaller than both limits skips this block and keeps its size.
    const int fifthInch = room.XResolution / 5;
    if (obj.ObjType == qzobjHorizontalLine) {
      width = room.LineWidth - 2 * room.ScreenPixel;
    } else if (width >= room.PageWidth - fifthInch && width <= room.PageWidth && height > room.PageHeight &&
               height - room.PageHeight < room.YResolution) {
      // A page-sized scan: only its overhang goes.
      height = room.PageHeight - room.ScreenPixel;
    } else {
      // Such text may use the page's width instead of the line's, either by request or when the
      // object is higher than half the page.
      const bool pageWide = room.SpecialText && (room.FullPageWidth || height > room.PageHeight / 2);
      FitIntoBox(width, height, std::max(1, pageWide ? room.PageWidth : room.LineWidth), areaLimit);
    }
  }
  width = std::max(0, width);
  height = std::max(3, height);
}

void SizeLineObject(qz::TQZRTFEngineBasis* engine, TParagraph* par, int index, int pageIndex,
                    const TQZLineRoom& room, std::uint16_t& state) {
  doc::TQZTextObj* obj = LineObjectAt(par, index);
  if (obj == nullptr || index >= static_cast<int>(par->CharMetrics.size())) return;
  obj->UpdateStateFlags(state, true, true);
  TQZCharMetric& metric = par->CharMetrics[static_cast<std::size_t>(index)];
  int width = metric.Width;
  int height = metric.Height;
  if (auto* own = dynamic_cast<TQZRTFEngineBasis*>(engine)) {
    // Starts at 0 to show whether the engine gave a width. A picture or a handled object may set
    // the width to 0; otherwise only a positive one replaces the stored metric. A height must be
    // positive in every case.
    int w = 0;
    int h = height;
    qz::TQZTextObj* picture = nullptr;
    bool handled = false;
    pw::WideString text;
    own->GetTextObjectText(0, par, index, pageIndex, nullptr, w, h, picture, nullptr, 0, handled, text);
    if (picture != nullptr || handled || w > 0) width = w;
    if (h > 0) height = h;
  }
  if (obj->ObjType == qzobjHorizontalLine) {
    // The full width always meets the limit in FitLineObject, which then leaves the line two
    // screen pixels short.
    width = room.LineWidth;
    height = std::max(height, 3);
  }
  FitLineObject(*obj, width, height, room);
  // FitLineObject may have allowed the page's width, so the result is cut back to the line here.
  if (width > room.LineWidth) width = std::max(0, room.LineWidth - 1);
  if (height > 8 * room.YResolution && height > room.AreaHeight) height = std::max(3, room.AreaHeight - 10);
  metric.Width = Clamp16(width);
  metric.Height = Clamp16(height);
  // The whole picture stands above the baseline.
  if (IsLinePicture(obj)) metric.Ascent = metric.Height;
}

void PlaceLinePictures(TQZVirtPage& page, TParagraph* par, int start, int end, int x, int top, int baseline,
                       int ascent) {
  end = std::min(end, static_cast<int>(par->CharMetrics.size()));
  for (int k = std::max(0, start); k < end; ++k) {
    const TQZCharMetric& metric = par->CharMetrics[static_cast<std::size_t>(k)];
    // Every character moves x, not only pictures, so the step has to come before the test that
    // skips the others.
    x += metric.XStep;
    doc::TQZTextObj* obj = LineObjectAt(par, k);
    if (!IsLinePicture(obj)) continue;
    // A picture lower than the text above the baseline stands on the baseline; a taller one
    // starts at the line's top, where its height made room for it.
    (void)ascent;
    // With top 100 and baseline 40, a picture 30 high goes to 110 and one 60 high to 100.
    const int y = top + std::max(0, baseline - metric.Height);
    int index = 0;
    page.AddImage(obj, 0, x, y, metric.Width, metric.Height, index);
  }
}

bool HasLinePictures(const TParagraph* par, int start, int end) {
  for (int k = std::max(0, start); k < end; ++k)
    if (IsLinePicture(LineObjectAt(par, k))) return true;
  return false;
}

// Returns true when at least one picture changed size, which means the metrics in the range are no
// longer those the line was measured with.
bool ShrinkLinePictures(TParagraph* par, int start, int end, int width, int height) {
  bool shrunk = false;
  end = std::min(end, static_cast<int>(par->CharMetrics.size()));
  for (int k = std::max(0, start); k < end; ++k) {
    TQZCharMetric& metric = par->CharMetrics[static_cast<std::size_t>(k)];
    if (!IsLinePicture(LineObjectAt(par, k)) || (metric.Height <= height && metric.Width <= width)) continue;
    int w = metric.Width;
    int h = metric.Height;
    FitIntoBox(w, h, std::max(1, width), std::max(1, height));
    metric.Width = Clamp16(w);
    // Height and ascent change together, to keep the rule SizeLineObject sets for pictures.
    metric.Height = metric.Ascent = Clamp16(h);
    shrunk = true;
  }
  return shrunk;
}

}  // namespace qz::fmt
