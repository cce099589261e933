// The two scroll bars, the scroll messages and the mouse wheel. Scroll-bar units are the
// desktop's pixels scaled down so that no bar exceeds 20000 units, however tall the desktop;
// positions from the bar go back through the same scale.
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/ui/application.h"
#include "richtext/document/data_collection.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {
// The arrow steps are fixed in pixels; unlike the wheel steps below, they do not change with the
// zoom.
constexpr int kLineStepV = 18, kLineStepH = 72;  // pixels of one line step
constexpr int kWheelStep = 72, kWheelStepShift = 144;  // pixels at 100 % zoom
constexpr std::uint32_t kWheelThrottleMs = 10;
constexpr int kWheelDelta = 120;
constexpr int kNotifyWheelDownAtEnd = 1035, kNotifyWheelUpAtEnd = 1036;

// Bar 0 is the horizontal one and any other number counts as vertical, the same reading
// ScrollBarUpdate makes of its argument.
bool ShowsBar(TQZScrollStyle style, int bar) {
  if (style == TQZScrollStyle::ssBoth) return true;
  return bar == 0 ? style == TQZScrollStyle::ssHorizontal : style == TQZScrollStyle::ssVertical;
}
}  // namespace

void TQZCustomRtfEdit::UpdateScrollBar(int bar) { ScrollBarUpdate(bar); }

// Measures the desktop, derives the scale from it and converts range, page and position with that
// scale. ScrollByMessage divides thumb positions by the scale stored here, so a change of the
// desktop size has to come through this method before the next thumb message. While the editor is
// hidden or has no window, the old scale stays.
void TQZCustomRtfEdit::ScrollBarUpdate(int bar) {
  if (!Visible() || !engine_ || !windowCreated_) return;
  const bool horizontal = bar == 0;
  std::int64_t total = 0;
  if (horizontal) {
    if (!GetWordWrap()) {
      total = engine_->DesktopWidth;
      // With an XOffset of 720 and a resolution of 96, 720 * 2 * 96 / 1440 = 96 pixels come off
      // the width. The 64-bit cast comes first so that the product cannot overflow an int.
      if (engine_->LayoutMode <= paint::qzlayPageGap)
        total -= static_cast<std::int64_t>(engine_->XOffset) * 2 * engine_->ScreenResolution / 1440;
    }
  } else {
    total = engine_->DesktopHeight;
  }
  float& scale = horizontal ? HorzScrollScale : VertScrollScale;
  std::int32_t range = 0, page = 0, position = 0;
  if (horizontal && GetWordWrap()) {
    scale = 1.0f;
  } else {
    // The scale only shrinks: a desktop of 100000 pixels gets 20000 / 100000 = 0.2, one of 5000
    // pixels keeps 1.0. An empty or negative total also gives 1.0, which keeps this division and
    // the one in ScrollByMessage away from zero.
    scale = total < 1 ? 1.0f : std::min(1.0f, kQZMaxScrollUnits / static_cast<float>(total));
    range = static_cast<std::int32_t>(std::lround(static_cast<float>(total) * scale));
    page = static_cast<std::int32_t>(static_cast<float>(horizontal ? engine_->WindowWidth : engine_->WindowHeight) * scale);
    position = static_cast<std::int32_t>(
        static_cast<float>(horizontal ? engine_->HorzScrollPos : engine_->VertScrollPos) * scale);
  }
  // A desktop smaller than the window is reported with an empty range and page.
  if (range < page) range = page = 0;
  if (page < 0) page = 0;
  // The handler hears of the update even when the editor shows no bar of its own, so this call
  // must stay ahead of the ShowsBar test. The state in scrollInfo_ is kept only for bars that are
  // shown.
  if (OnUpdateExternScrollbar) OnUpdateExternScrollbar(this, bar, range, page, position);
  if (!ShowsBar(ScrollBars(), bar)) return;
  ScrollBarState& state = scrollInfo_[horizontal ? 0 : 1];
  state.Max = range;
  state.Page = page;
  state.Pos = state.TrackPos = position;
  ++state.Updates;
  pw::TScrollInfo info;
  info.fMask = pw::SIF_RANGE | pw::SIF_PAGE | pw::SIF_POS;
  info.nMin = 0;
  info.nMax = range;
  info.nPage = static_cast<unsigned>(page);
  info.nPos = position;
  pw::SetScrollInfo(this, horizontal ? pw::SB_HORZ : pw::SB_VERT, info, true);
}

void TQZCustomRtfEdit::WMHScroll(pw::TMessage& message) { ScrollByMessage(message, false); }

void TQZCustomRtfEdit::WMVScroll(pw::TMessage& message) { ScrollByMessage(message, true); }

// The low word of WParam holds the scroll code, the high word the thumb position. Sixteen bits are
// enough for the thumb because the bar ends at 20000 units. Targets are not limited here: they may
// be negative or INT_MAX when they reach the engine's setters.
void TQZCustomRtfEdit::ScrollByMessage(pw::TMessage& message, bool vertical) {
  const int code = static_cast<int>(message.WParam & 0xFFFF);
  const int thumb = static_cast<int>((message.WParam >> 16) & 0xFFFF);
  std::int32_t target = 0;
  if (vertical) {
    // A pending reformat can change the height of the desktop, so it is done before the position
    // is read and moved.
    if (engine_->HasDocument() && engine_->GetDocument()->NeedReformat()) ReformatAll(false, false);
    const std::int32_t pos = engine_->VertScrollPos;
    switch (code) {
      case SB_LINEUP: target = pos - kLineStepV; break;
      case SB_LINEDOWN: target = pos + kLineStepV; break;
      case SB_PAGEUP: target = pos - engine_->WindowHeight; break;
      case SB_PAGEDOWN: target = pos + engine_->WindowHeight; break;
      case SB_THUMBTRACK: ShowPageHint = true; [[fallthrough]];
      // Back from bar units to pixels: at a scale of 0.2, thumb 5000 means pixel 25000.
      case SB_THUMBPOSITION: target = static_cast<std::int32_t>(static_cast<float>(thumb) / VertScrollScale); break;
      case SB_TOP: target = 0; break;
      case SB_BOTTOM: target = INT_MAX; break;
      case SB_ENDSCROLL: ShowPageHint = false; break;
      default: return;
    }
    // The end of a scroll only takes the page hint away.
    if (code != SB_ENDSCROLL) engine_->SetVertScrollPos(target);
  } else {
    const std::int32_t pos = engine_->HorzScrollPos;
    switch (code) {
      case SB_LINEUP: target = pos - kLineStepH; break;
      case SB_LINEDOWN: target = pos + kLineStepH; break;
      case SB_PAGEUP: target = pos - engine_->WindowWidth; break;
      case SB_PAGEDOWN: target = pos + engine_->WindowWidth; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: target = static_cast<std::int32_t>(static_cast<float>(thumb) / HorzScrollScale); break;
      case SB_TOP: target = 0; break;
      case SB_BOTTOM: target = INT_MAX; break;
      // The end of a horizontal scroll lands here too and returns without painting; the vertical
      // branch goes on to paint, because its page hint has to disappear.
      default: return;
    }
    engine_->SetHorzScrollPos(target);
  }
  PaintAfterScroll();
}

// A transparent editor or the thumbnail view drops the buffer and waits for an ordinary paint
// message. Otherwise the editor paints at once, unless it has no window yet or the view is locked.
void TQZCustomRtfEdit::PaintAfterScroll() {
  if (Transparent() || engine_->LayoutMode == paint::qzThumbNailView) {
    engine_->BufferValid = false;
    Invalidate();
    return;
  }
  if (!windowCreated_ || ViewStateLock > 0) return;
  PaintNow(1);
}

bool TQZCustomRtfEdit::DoMouseWheelDown(pw::TShiftState shift, pw::TPoint mousePos) {
  return WheelStep(true, shift, mousePos);
}

bool TQZCustomRtfEdit::DoMouseWheelUp(pw::TShiftState shift, pw::TPoint mousePos) {
  return WheelStep(false, shift, mousePos);
}

// The event handler runs first, even for steps that are then dropped by the mouse button or the
// throttle; those return the handler's own answer.
bool TQZCustomRtfEdit::WheelStep(bool down, pw::TShiftState shift, pw::TPoint mousePos) {
  bool handled = false;
  const TQZMouseWheelUpDownEvent& event = down ? OnMouseWheelDown : OnMouseWheelUp;
  if (event) event(this, shift, mousePos, handled);
  if (engine_->LeftButtonDown) return handled;
  const auto now = static_cast<std::uint32_t>(pw::Application().Clock().NowMs());
  // The unsigned difference stays right when the 32-bit tick wraps: from 4294967290 to 3 it is 9
  // ms, still inside the throttle.
  if (now - LastWheelTick < kWheelThrottleMs) return handled;
  LastWheelTick = now;
  if (!handled && (engine_->EditOptionsEx & qzZoomWithMouseWheel) != 0 &&
      shift == pw::TShiftState{pw::TShiftStateItem::ssCtrl}) {
    const std::int32_t zooming = engine_->GetZooming();
    // From 100 % up a step is a twentieth of the zoom, so 200 moves by 10; below that it is a flat
    // 2.
    const std::int32_t step = zooming > 99 ? zooming / 20 : 2;
    SetZooming(down ? zooming - step : zooming + step);
    PostCaretUpdate();
    return true;
  }
  if (handled || (engine_->EditOptions & paint::qzNoVertScrolling) != 0) return handled;
  if (engine_->HasDocument() && engine_->GetDocument()->NeedReformat()) ReformatAll(false, false);
  const auto zoomPercent = static_cast<double>(std::llround(engine_->ZoomFactor * 100));
  const bool shiftDown = pw::Application().GetKeyState(pw::VK_SHIFT) < 0;
  // Dividing by the zoom gives smaller steps at higher zoom: 72 pixels become 48 at 150 % and 144
  // at 50 %. A zoom that rounds to zero or less counts as 100 %.
  const double raw = (shiftDown ? kWheelStepShift : kWheelStep) * 100.0 / (zoomPercent > 0 ? zoomPercent : 100.0);
  // Rounded to the nearest integer, halves to even (the default rounding mode).
  const auto step = static_cast<std::int32_t>(std::nearbyint(raw));
  const std::int32_t before = engine_->VertScrollPos;
  engine_->SetVertScrollPos(down ? before + step : before - step);
  // An unchanged position after the setter means the view could go no further, and the
  // notification reports that instead of a repaint.
  if (engine_->VertScrollPos != before) {
    Invalidate();
  } else {
    int code = down ? kNotifyWheelDownAtEnd : kNotifyWheelUpAtEnd;
    EngineNotify(engine_.get(), code, nullptr);
  }
  return true;
}

void TQZCustomRtfEdit::WMMouseWheel(pw::TMessage& message) {
  // The cast to 16 bits restores the sign: 0xFF88 becomes -120, a turn downwards.
  const int delta = static_cast<std::int16_t>((message.WParam >> 16) & 0xFFFF);
  const pw::TShiftState shift = pw::MouseShiftState(message.WParam & 0xFFFF);
  const pw::TPoint pos{pw::GET_X_LPARAM(message.LParam), pw::GET_Y_LPARAM(message.LParam)};
  // A delta of 240 makes two notches, and a fine wheel's 30 still makes one. A delta of zero is
  // stopped by the loop condition.
  const int notches = std::max(1, std::abs(delta) / kWheelDelta);
  bool handled = false;
  for (int i = 0; i < notches && delta != 0; ++i)
    handled = (delta < 0 ? DoMouseWheelDown(shift, pos) : DoMouseWheelUp(shift, pos)) || handled;
  message.Result = handled ? 1 : 0;
}

}  // namespace qz::editor
