// Scroll positions with the editor's veto, the table resize guide, and the mapping from window
// points to page records and from text positions to scroll positions.
#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {
constexpr int kGuideHoldMs = 100;  // shorter drags of a table border are clicks

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundScroll(long double value) { return static_cast<int>(std::lround(static_cast<double>(value))); }
}  // namespace

// The new value is stored before OnScroll runs, so a handler reading the position sees the target.
// A veto puts the old value back and the editor is not notified. An unchanged value raises no
// event, and both notifications go out whichever axis moved.
void TQZRTFEnginePaint::OfferScroll(std::int32_t& position, std::int32_t value, int direction) {
  if (value == position) return;
  const std::int32_t old = position;
  position = value;
  if (OnScroll) {
    bool veto = false;
    OnScroll(Owner(), this, direction, veto);
    if (veto) {
      position = old;
      return;
    }
  }
  NotifyEditor(doc::qznHorzScrolled, nullptr);
  NotifyEditor(doc::qznVertScrolled, nullptr);
}

void TQZRTFEnginePaint::SetHorzScrollPos(std::int32_t x) {
  if ((EditOptions & qzNoHorzScrolling) != 0 || (EditBoxModes & qzemLimitTextWidth) != 0) x = 0;
  // The upper limit is applied first: a desktop of 600 in a window of 800 gives -200, which max
  // then lifts to 0.
  x = std::max(0, std::min(x, DesktopWidth - WindowWidth));
  OfferScroll(HorzScrollPos, x, 1);
}

void TQZRTFEnginePaint::SetVertScrollPos(std::int32_t y) {
  // The buffer stays valid: the desktop painter copies while the view lies inside it.
  AtEnd = false;
  if ((EditOptions & qzNoVertScrolling) != 0 || (SinglePageMode && AutoZoom == qzAutoZoomFullPage)) y = 0;
  // This limit must come before the test for negative values, since a desktop of 500 in a window
  // of 700 yields -200 here and only the next test turns that into 0.
  if (!InfiniteTextArea && y > DesktopHeight - WindowHeight) {
    y = DesktopHeight - WindowHeight;
    AtEnd = true;
  }
  if (y < 0) {
    y = 0;
    AtEnd = true;
  }
  OfferScroll(VertScrollPos, y, 0);
}

std::int32_t TQZRTFEnginePaint::GetVertScrollUnzoomed() const {
  // At a zoom of 1.5 a stored position of 300 reads as 200.
  return ZoomFactor > 0 ? RoundScroll(VertScrollPos / ZoomFactor) : VertScrollPos;
}

void TQZRTFEnginePaint::SetVertScrollUnzoomed(std::int32_t value) { SetVertScrollPos(RoundScroll(value * ZoomFactor)); }

// Modes above 1 show the guide. Mode 0 removes it with a repaint, while mode 1 is stored as 0 and
// leaves the screen as it is.
void TQZRTFEnginePaint::SetResizeGuide(std::int32_t mode, std::int32_t position) {
  if (mode <= 1) {
    guideDeadline_ = 0;
    guideStart_ = 0;
  }
  const std::int32_t stored = mode == 1 ? 0 : mode;
  if (stored == guideMode_ && (stored == 0 || position == guidePos_)) return;
  // The hold time and start position are taken only when a guide first appears, so later moves of
  // the same drag are measured against its beginning.
  if (guideMode_ == 0 && stored > 1) {
    guideDeadline_ = pw::Application().Clock().NowMs() + kGuideHoldMs;
    guideStart_ = position;
  }
  guideMode_ = stored;
  guidePos_ = position;
  if (mode != 1 && lastCanvas_ != nullptr) PaintDesktop(*lastCanvas_, lastWidth_, lastHeight_, lastFlags_);
}

// A guide started at 1000 ms counts as moved from 1101 ms on, and only while it stands away from
// its start. Ask before SetResizeGuide gets a mode of 1 or less, because that clears the deadline.
bool TQZRTFEnginePaint::ResizeGuideMoved() const {
  return guideDeadline_ != 0 && guidePos_ != guideStart_ && pw::Application().Clock().NowMs() > guideDeadline_;
}

// Returns the page index and the point in twips from that page's corner, or -1 with both
// coordinates 0. As a side effect it updates AboveFirstTopMargin, even when no page is hit.
int TQZRTFEnginePaint::ScreenToPage(int x, int y, bool nearest, bool anyColumn, int& pageX, int& pageY) {
  pageX = pageY = 0;
  const int dx = x + HorzScrollPos;
  const int dy = y + VertScrollPos;
  const int count = DesktopPageCount();
  AboveFirstTopMargin = count > 0 && dy < DesktopPages[0].Top + DesktopPages[0].TopMargin;
  const bool yOnly = LayoutMode < qzlayPageGap || anyColumn;
  int hit = -1;
  for (int i = 0; i < count && hit < 0; ++i) {
    const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(i)];
    if (dy >= r.Top && dy < r.Bottom && (yOnly || (dx >= r.Left && dx < r.Right))) hit = i;
  }
  bool direct = hit >= 0;
  // The fallback tries in turn the first page for points above it, the last page whose height
  // spans the point, and the first page starting below it. A point below every page still gives
  // -1.
  if (!direct) {
    if (!nearest || count == 0) return -1;
    if (dy < DesktopPages[0].Top) hit = 0;
    for (int i = count - 1; i >= 0 && hit < 0; --i) {
      const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(i)];
      if (dy >= r.Top && dy < r.Bottom) hit = i;
    }
    for (int i = 0; i < count && hit < 0; ++i)
      if (DesktopPages[static_cast<std::size_t>(i)].Top > dy) hit = i;
    if (hit < 0) return -1;
  }
  // A direct hit converts with the process's screen resolution, the fallback with the
  // engine's own; both are the configured one here.
  const int res = ScreenResolution > 0 ? ScreenResolution : 96;
  const long double zoom = ZoomFactor > 0 ? ZoomFactor : 1.0L;
  const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(hit)];
  // There are 1440 twips to an inch: 144 pixels at zoom 1.5 and 96 dpi are one inch, so 1440.
  // After a fallback hit the result can be negative or exceed the page size.
  pageX = RoundScroll((dx - r.Left) / zoom / res * 1440);
  pageY = RoundScroll((dy - r.Top) / zoom / res * 1440);
  return hit;
}

// Returns 0 off the pages, 1 to 4 for the top, bottom, left and right margins, 5 below the last
// line and 6 elsewhere. The top and bottom are tested first, so a corner counts as 1 or 2.
int TQZRTFEnginePaint::ScreenToPageArea(int x, int y) {
  int tx = 0, ty = 0;
  const int index = ScreenToPage(x, y, false, false, tx, ty);
  if (index < 0) return 0;
  const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(index)];
  const int res = ScreenResolution > 0 ? ScreenResolution : 96;
  auto tw = [res](int pixels) { return static_cast<int>(static_cast<std::int64_t>(pixels) * 1440 / res); };
  if (ty < tw(r.TopMargin)) return 1;
  if (ty > r.PageHeightTW - tw(r.BottomMargin)) return 2;
  if (tx < tw(r.LeftMargin)) return 3;
  if (tx > r.PageWidthTW - tw(r.RightMargin)) return 4;
  DesktopPageRec* record = nullptr;
  qz::TQZVirtPage* found = nullptr;
  auto* page = GetPageRecord(index, record, found) ? dynamic_cast<fmt::TQZVirtPage*>(found) : nullptr;
  // Line positions are in page units, so the lowest line end is converted by YRes before the
  // comparison. Without a usable page record the answer stays 6.
  if (page != nullptr && page->YRes > 0) {
    int bottom = 0;
    for (int i = 0; i < page->LineCount(); ++i) {
      fmt::TQZVirtPageLineInfo line;
      if (page->GetLineInfo(i, line)) bottom = std::max(bottom, line.Y + static_cast<int>(line.Height));
    }
    if (static_cast<std::int64_t>(bottom) * 1440 / page->YRes < ty) return 5;
  }
  return 6;
}

// Returns true only when a scroll position really changed, and has then repainted. The paragraph
// must belong to the cursor's block.
bool TQZRTFEnginePaint::ScrollToParPos(TParagraph* par, int pos, bool force, int margin, qz::TQZTextObj* object) {
  if (par == nullptr || GetCursor() == nullptr || par->DataBlock() != GetCursor()->Block()) return false;
  int height = 0, width = 0, y = 0, x = 0;
  if (!GetCaretRect(par, pos, false, -1, -1, true, height, width, y, x)) return false;
  // desktop coordinates
  y += VertScrollPos;
  x += HorzScrollPos;
  const long double zoom = ZoomFactor > 0 ? ZoomFactor : 1.0L;
  // A positioned image on a body page is shown where it is placed, not at its anchor.
  bool placed = false;
  auto* image = dynamic_cast<doc::TQZTextObj*>(object);
  const qz::TQZRTFDataBlock* shown = GetActiveBlock();
  if (image != nullptr && image->ObjType == qzobjImage &&
      (image->Mode & (doc::kQZObjModeRelativeToPar | doc::kQZObjModeRelativeToPage)) != 0 && shown != nullptr &&
      (shown->Kind == doc::qzIsBody || shown->Kind == doc::qzIsLoadedBody)) {
    int ox = 0, oy = 0, ow = 0, oh = 0;
    if (GetObjectScreenRect(image, ox, -1, oh, ow, oy)) {
      x = ox + HorzScrollPos;
      y = oy + VertScrollPos;
      placed = true;
    }
  }
  // The space before a paragraph lies above its first line's text.
  std::int32_t spaceBefore = 0;
  // With 240 twips of space before, 96 dpi and zoom 1.5, y moves down by 24 pixels. Only the
  // paragraph's first line needs this.
  if (!placed && !par->Lines.empty() && par->LineOfPos(std::max(pos, 0), false) == 0 &&
      par->GetAttrInherited(attr::SpaceBefore, spaceBefore) && spaceBefore > 0)
    y += RoundScroll(spaceBefore / 1440.0L * ScreenResolution * zoom);
  const std::int32_t oldV = VertScrollPos, oldH = HorzScrollPos;
  if (force) {
    SetVertScrollPos(y - margin);
  } else if (y < VertScrollPos) {
    SetVertScrollPos(y - 10);
  } else if (ScrollLineWise) {
    // Line-wise scrolling moves just far enough to show the line: with its end at 1020 and a
    // window of 700, the position becomes 320.
    int need = par->HasState(parstate::Changed) ? 16 : RoundScroll(std::max(height + 2, 16) * zoom);
    if (y + need > VertScrollPos + WindowHeight) SetVertScrollPos(y + need - WindowHeight);
  } else {
    const int zone = LayoutMode > qzlayShowManualPageBreaks ? 16 : RoundScroll(zoom * 32);
    if (y > VertScrollPos + WindowHeight - zone) SetVertScrollPos(y - margin);
  }
  if (x < HorzScrollPos)
    SetHorzScrollPos(x - 10);
  else if (x > HorzScrollPos + WindowWidth - 32)
    SetHorzScrollPos(x - WindowWidth * 2 / 3);
  // A veto or the range limits can leave both positions as they were, and then no repaint is
  // needed.
  if (oldV == VertScrollPos && oldH == HorzScrollPos) return false;
  Repaint();
  return true;
}

bool TQZRTFEnginePaint::ScrollToCursor() {
  doc::TQZRTFDataCursor* cursor = GetCursor();
  if (cursor == nullptr) return false;
  // In a window 900 high the margin is 600, so a caret that ran off the bottom reappears two
  // thirds of the way down.
  return ScrollToParPos(cursor->ActivePar, cursor->CaretPos, false,
                        static_cast<int>(static_cast<std::int64_t>(WindowHeight) * 2 / 3),
                        cursor->GetSelectedTextObj());
}

}  // namespace qz::paint
