// The scroll bars of a windowed control: their geometry, painting and mouse handling. The
// thumb stands for the page: its length is the track's length x page / (max - min + 1), and it
// moves over the track as the position goes from min to max - (page - 1).
#include "platform/ui/scroll_bar.h"

#include <algorithm>
#include <cstdint>

#include "platform/core/colors.h"
#include "platform/gfx/device_context.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/form.h"

namespace pw {

namespace {
// Applied after the proportional length is worked out: a page of 1 in a range of 1000 would
// otherwise give a thumb of 0 pixels.
constexpr int kMinThumb = 8;  // a thumb never gets shorter, however small the page

// Packs the code into the low word and the position into the high word: code 5 at position 300
// gives 0x012C0005. Only 16 bits of the position fit, so 70000 arrives as 4464; GetInfo with
// SIF_TRACKPOS hands out the full value.
WPARAM ScrollWParam(int code, int pos) {
  return static_cast<WPARAM>(static_cast<std::uint16_t>(code)) |
         (static_cast<WPARAM>(static_cast<std::uint16_t>(pos)) << 16);
}

// The track is lighter than the buttons and the thumb, half way to the highlight colour.
TColor TrackColor() {
  const TColor a = ColorToRGB(clScrollBar), b = ColorToRGB(clBtnHighlight);
  // Averages one 8-bit channel at a time so that no carry spills into the next: 0xC0 and 0xFF give
  // 0xDF.
  const auto mix = [&](int shift) { return ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift; };
  return mix(0) | mix(8) | mix(16);
}

// A small solid triangle pointing the arrow's way, centred in r.
void PaintArrowGlyph(DeviceContext& dc, const TRect& r, bool vertical, bool towardsEnd) {
  const BrushData glyph{TBrushStyle::bsSolid, clBtnText};
  const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  // A 16 x 16 button gets 4 rows, at offsets -2 to 1 from the centre, 1, 3, 5 and 7 pixels wide;
  // towardsEnd reverses that order.
  const int rows = std::max(1, std::min(r.Width(), r.Height()) / 4);
  for (int i = 0; i < rows; ++i) {
    const int half = towardsEnd ? rows - 1 - i : i;  // the tip is the narrow row
    const int offset = i - rows / 2;
    if (vertical)
      dc.FillRect(Rect(cx - half, cy + offset, cx + half + 1, cy + offset + 1), glyph);
    else
      dc.FillRect(Rect(cx + offset, cy - half, cx + offset + 1, cy + half + 1), glyph);
  }
}

// The upper end is exclusive: wheel messages are left to the control, even while a press on a bar
// lasts.
bool IsPointerMessage(std::uint32_t msg) { return msg >= WM_MOUSEFIRST && msg < WM_MOUSEWHEEL; }
}  // namespace

void TWindowScrollBars::Show(int bar, bool show) {
  // Has to be split up before Index is used, since Index maps everything but SB_HORZ to the
  // vertical bar.
  if (bar == SB_BOTH) {
    Show(SB_HORZ, show);
    Show(SB_VERT, show);
    return;
  }
  Bar& b = bars_[Index(bar)];
  if (b.shown == show) return;
  // Hiding the bar under a press ends the press first, which gives back the capture, stops the
  // timer and sends the control its SB_ENDSCROLL.
  if (!show && press_ != Hold::None && pressBar_ == bar) Release();
  b.shown = show;
  owner_->Invalidate();
}

// The number of steps between the lowest and highest position. With min 0, max 99 and page 10 it
// is 99 - 9 = 90, so positions run from 0 to 90. A page of 0 takes nothing off, and a page that
// covers the range gives 0.
int TWindowScrollBars::Scrollable(const Bar& b) const {
  const int page = b.page > 0 ? static_cast<int>(b.page) - 1 : 0;
  return std::max(0, b.max - page - b.min);
}

int TWindowScrollBars::SetInfo(int bar, const TScrollInfo& info, bool redraw) {
  Bar& b = bars_[Index(bar)];
  const Bar before = b;
  // Range, page and position are taken in this order because each is limited by the ones before
  // it. A maximum below the minimum is raised to it.
  if (info.fMask & SIF_RANGE) {
    b.min = info.nMin;
    b.max = std::max(info.nMin, info.nMax);
  }
  if (info.fMask & SIF_PAGE)
    b.page = std::min(info.nPage, static_cast<unsigned>(static_cast<std::int64_t>(b.max) - b.min + 1));
  if (info.fMask & SIF_POS) b.pos = info.nPos;
  // Runs even when fMask has no SIF_POS, so a smaller range pulls the position in: at position 90
  // with page 10, a new maximum of 49 leaves 40.
  b.pos = std::clamp(b.pos, b.min, b.min + Scrollable(b));
  // The track position is the bar's own: it follows a dragged thumb, else the position.
  if (press_ != Hold::Thumb || pressBar_ != bar) b.trackPos = b.pos;
  // Only a bar that looks different is repainted: owners set their bars while they paint.
  const bool changed = b.min != before.min || b.max != before.max || b.page != before.page ||
                       b.pos != before.pos || b.trackPos != before.trackPos;
  if (redraw && changed) InvalidateBar(bar);
  return b.pos;
}

// Fields that fMask does not name keep the caller's values.
void TWindowScrollBars::GetInfo(int bar, TScrollInfo& info) const {
  const Bar& b = bars_[Index(bar)];
  if (info.fMask & SIF_RANGE) {
    info.nMin = b.min;
    info.nMax = b.max;
  }
  if (info.fMask & SIF_PAGE) info.nPage = b.page;
  if (info.fMask & SIF_POS) info.nPos = b.pos;
  if (info.fMask & SIF_TRACKPOS) info.nTrackPos = b.trackPos;
}

TRect TWindowScrollBars::ClientRect(int width, int height) const {
  // The vertical bar narrows the client area and the horizontal one lowers it. The result never
  // goes below zero, even in a control thinner than a bar.
  const int w = bars_[1].shown ? width - kScrollBarSize : width;
  const int h = bars_[0].shown ? height - kScrollBarSize : height;
  return Rect(0, 0, std::max(0, w), std::max(0, h));
}

TRect TWindowScrollBars::BarRect(int bar) const {
  if (!Shown(bar)) return {};
  // Both bars stop at the client area's edge. In a 200 x 100 control with both shown, the client
  // is 184 x 84, the horizontal bar covers (0, 84, 184, 100), the vertical one (184, 0, 200, 84),
  // and the 16 x 16 corner belongs to neither.
  const TRect client = ClientRect(owner_->Width(), owner_->Height());
  if (bar == SB_HORZ) return Rect(0, client.Bottom, client.Right, owner_->Height());
  return Rect(client.Right, 0, owner_->Width(), client.Bottom);
}

// Worked example: a bar 200 long has 16-pixel arrows and a track from 16 to 184, so 168 long. For
// range 0 to 99 and page 10 the thumb is 168 * 10 / 100 = 16 long. It can move 152 pixels over 90
// positions, so position 45 puts it at 16 + 152 * 45 / 90 = 92.
TWindowScrollBars::Layout TWindowScrollBars::LayoutOf(int bar) const {
  Layout l;
  const TRect r = BarRect(bar);
  l.length = bar == SB_HORZ ? r.Width() : r.Height();
  // In a bar shorter than two full buttons the arrows share the length and no track is left.
  l.arrow = std::min(kScrollBarSize, l.length / 2);
  l.trackStart = l.arrow;
  l.trackEnd = l.length - l.arrow;
  const Bar& b = bars_[Index(bar)];
  const int scrollable = Scrollable(b);
  const int track = l.trackEnd - l.trackStart;
  // Leaves thumb at 0, which Press, PartAt and Track take as "cannot scroll"; it also keeps the
  // division by scrollable below from dividing by zero.
  if (scrollable <= 0 || track <= 0) return l;
  const std::int64_t span = static_cast<std::int64_t>(b.max) - b.min + 1;
  // The product is formed in 64 bits, since track x page can exceed an int. Without a page the
  // thumb is as long as an arrow button.
  int thumb = b.page > 0 ? static_cast<int>(track * static_cast<std::int64_t>(b.page) / span) : kScrollBarSize;
  thumb = std::max(thumb, kMinThumb);
  if (thumb >= track) return l;  // no room to move a thumb: the bar shows none
  l.thumb = thumb;
  // During a drag the thumb is drawn at the dragged position, even if the control has not yet
  // taken it over as its own.
  const int pos = press_ == Hold::Thumb && pressBar_ == bar ? b.trackPos : b.pos;
  l.thumbAt = l.trackStart + static_cast<int>(static_cast<std::int64_t>(track - thumb) * (pos - b.min) / scrollable);
  return l;
}

TRect TWindowScrollBars::ThumbRect(int bar) const {
  const Layout l = LayoutOf(bar);
  if (l.thumb == 0) return {};
  const TRect r = BarRect(bar);
  if (bar == SB_HORZ) return Rect(r.Left + l.thumbAt, r.Top, r.Left + l.thumbAt + l.thumb, r.Bottom);
  return Rect(r.Left, r.Top + l.thumbAt, r.Right, r.Top + l.thumbAt + l.thumb);
}

void TWindowScrollBars::PaintBar(DeviceContext& dc, int bar) const {
  const TRect r = BarRect(bar);
  if (r.IsEmpty()) return;
  const Layout l = LayoutOf(bar);
  const bool vertical = bar == SB_VERT;
  // Turns a stretch along the bar into a rectangle over its full thickness, so the painting below
  // serves both directions.
  const auto along = [&](int from, int to) {
    return vertical ? Rect(r.Left, r.Top + from, r.Right, r.Top + to) : Rect(r.Left + from, r.Top, r.Left + to, r.Bottom);
  };
  const BrushData face{TBrushStyle::bsSolid, clBtnFace};
  dc.FillRect(along(l.trackStart, l.trackEnd), {TBrushStyle::bsSolid, TrackColor()});
  for (const bool end : {false, true}) {
    const TRect button = end ? along(l.trackEnd, l.length) : along(0, l.arrow);
    if (button.IsEmpty()) continue;
    dc.FillRect(button, face);
    DrawEdge(dc, button, EDGE_RAISED);
    PaintArrowGlyph(dc, button, vertical, end);
  }
  if (l.thumb > 0) {
    const TRect thumb = along(l.thumbAt, l.thumbAt + l.thumb);
    dc.FillRect(thumb, face);
    DrawEdge(dc, thumb, EDGE_RAISED);
  }
}

void TWindowScrollBars::Paint(DeviceContext& dc) const {
  PaintBar(dc, SB_HORZ);
  PaintBar(dc, SB_VERT);
  if (bars_[0].shown && bars_[1].shown) {
    const TRect client = ClientRect(owner_->Width(), owner_->Height());
    dc.FillRect(Rect(client.Right, client.Bottom, owner_->Width(), owner_->Height()), {TBrushStyle::bsSolid, clBtnFace});
  }
}

void TWindowScrollBars::InvalidateBar(int bar) const {
  if (!Shown(bar)) return;
  TCustomForm* form = owner_->ParentForm();
  if (!form) return;
  // BarRect is in the control's coordinates while the form invalidates in its own, hence the shift
  // by the control's origin.
  const TPoint o = owner_->FormOrigin();
  form->InvalidateFormRect(BarRect(bar).Offset(o.X, o.Y));
}

void TWindowScrollBars::Send(int bar, int code, int pos) const {
  owner_->Perform(bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, ScrollWParam(code, pos), 0);
}

bool TWindowScrollBars::MouseMessage(TMessage& m) {
  if (!IsPointerMessage(m.Msg)) return false;
  const TPoint p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
  // Once a press has begun, pointer messages are used up here wherever the pointer is, so the
  // control's own mouse handling sees none of them until the release. The stored pointer is what
  // the repeat timer tests later.
  if (press_ != Hold::None) {
    pointer_ = p;
    if (m.Msg == WM_MOUSEMOVE && press_ == Hold::Thumb) Track(p);
    if (m.Msg == WM_LBUTTONUP) Release();
    return true;
  }
  // While the control holds the pointer for a press of its own (selecting text, say), the
  // pointer over a bar is still the control's.
  if (owner_->MouseCapture()) return false;
  int bar = -1;
  if (BarRect(SB_HORZ).Contains(p)) bar = SB_HORZ;
  if (BarRect(SB_VERT).Contains(p)) bar = SB_VERT;
  // The corner box counts as used but does nothing; a point in the client area or outside the
  // control goes back to the control.
  if (bar < 0) return !ClientRect(owner_->Width(), owner_->Height()).Contains(p) &&
                      Rect(0, 0, owner_->Width(), owner_->Height()).Contains(p);  // the corner box
  // A double click counts as a press too, so that quick clicking on an arrow steps once for each
  // click.
  if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) Press(bar, p);
  return true;
}

int TWindowScrollBars::PartAt(int bar, TPoint p) const {
  const Layout l = LayoutOf(bar);
  const TRect r = BarRect(bar);
  // A bar that cannot scroll also answers -1, so a caller must rule that out before reading -1 as
  // the thumb.
  if (l.thumb == 0 || !r.Contains(p)) return -1;
  const int at = bar == SB_HORZ ? p.X - r.Left : p.Y - r.Top;
  if (at < l.trackStart) return SB_LINEUP;
  if (at >= l.trackEnd) return SB_LINEDOWN;
  // With the thumb at 92 to 108 in a 200-pixel bar, offset 50 is a page up, 150 a page down and
  // 190 the end arrow.
  if (at < l.thumbAt) return SB_PAGEUP;
  if (at >= l.thumbAt + l.thumb) return SB_PAGEDOWN;
  return -1;
}

void TWindowScrollBars::Press(int bar, TPoint p) {
  const Layout l = LayoutOf(bar);
  if (l.thumb == 0) return;  // nothing to scroll: the bar is inert
  const TRect r = BarRect(bar);
  const int at = bar == SB_HORZ ? p.X - r.Left : p.Y - r.Top;
  const int code = PartAt(bar, p);
  pressBar_ = bar;
  pointer_ = p;
  // The capture keeps moves and the button's release coming here after the pointer has left the
  // control.
  owner_->SetMouseCapture(true);
  // Here -1 can only mean the thumb: an inert bar has returned above, and MouseMessage has checked
  // that p lies on the bar.
  if (code < 0) {
    Bar& b = bars_[Index(bar)];
    press_ = Hold::Thumb;
    grabOffset_ = at - l.thumbAt;
    b.trackPos = b.pos;
    return;
  }
  // The state is set before Send because the control's handler can call back into this object, for
  // instance to hide the bar, which releases the press.
  press_ = Hold::Step;
  stepCode_ = code;
  Send(bar, code, 0);
  Application().SetTimer(owner_->Handle(), kRepeatTimer, kRepeatDelayMs);
}

bool TWindowScrollBars::TimerMessage(TMessage& m) {
  if (m.Msg != WM_TIMER || m.WParam != kRepeatTimer) return false;
  // A press that ends inside Send leaves Press or the code below to start the timer once more;
  // that late tick ends here.
  if (press_ != Hold::Step) {
    Application().KillTimer(owner_->Handle(), kRepeatTimer);
    return true;
  }
  // The step repeats only while the pointer rests on the part that was pressed.
  if (PartAt(pressBar_, pointer_) == stepCode_) Send(pressBar_, stepCode_, 0);
  // Replaces the longer first delay with the repeat interval after the first tick.
  Application().SetTimer(owner_->Handle(), kRepeatTimer, kRepeatIntervalMs);
  return true;
}

void TWindowScrollBars::Track(TPoint p) {
  Bar& b = bars_[Index(pressBar_)];
  const Layout l = LayoutOf(pressBar_);
  const int room = l.trackEnd - l.trackStart - l.thumb;
  if (l.thumb == 0 || room <= 0) return;
  const TRect r = BarRect(pressBar_);
  // The thumb start the pointer asks for, counted from the track's start and held inside it:
  // grabbed 8 pixels in, a pointer at 130 gives 130 - 8 - 16 = 106. Past either end it stays at
  // the end.
  const int at = std::clamp((pressBar_ == SB_HORZ ? p.X - r.Left : p.Y - r.Top) - grabOffset_ - l.trackStart, 0, room);
  const std::int64_t scrollable = Scrollable(b);
  // Adding room / 2 rounds to the nearest position: (106 * 90 + 76) / 152 is 63, where plain
  // division would give 62. The 64-bit scrollable carries the product.
  const int pos = b.min + static_cast<int>((at * scrollable + room / 2) / room);
  // Moves within the same position send nothing, so the control gets one SB_THUMBTRACK per new
  // position.
  if (pos == b.trackPos) return;
  b.trackPos = pos;
  InvalidateBar(pressBar_);
  Send(pressBar_, SB_THUMBTRACK, pos);
}

void TWindowScrollBars::Release() {
  const Hold was = press_;
  // Cleared before the messages go out, so a SetScrollInfo call in the control's answer brings
  // trackPos back in line with the position.
  press_ = Hold::None;
  if (was == Hold::Step) Application().KillTimer(owner_->Handle(), kRepeatTimer);
  owner_->SetMouseCapture(false);
  if (was == Hold::Thumb) Send(pressBar_, SB_THUMBPOSITION, bars_[Index(pressBar_)].trackPos);
  Send(pressBar_, SB_ENDSCROLL, 0);
  // The thumb is now drawn at the bar's position again, which differs from where it was dropped if
  // the control did not accept it.
  InvalidateBar(pressBar_);
}

// ---- the calls ----

void ShowScrollBar(TWinControl* control, int bar, bool show) {
  // A form's bars follow its controls (TCustomForm::UpdateScrollBars), not these calls.
  if (!control || dynamic_cast<TCustomForm*>(control)) return;
  // Hiding bars that were never made must not create them.
  if (!show && !control->WindowScrollBars()) return;
  control->EnsureScrollBars().Show(bar, show);
}

int SetScrollInfo(TWinControl* control, int bar, const TScrollInfo& info, bool redraw) {
  // A form's bars are not set from here; the call answers 0 and changes nothing.
  if (!control || dynamic_cast<TCustomForm*>(control)) return 0;
  return control->EnsureScrollBars().SetInfo(bar, info, redraw);
}

bool GetScrollInfo(const TWinControl* control, int bar, TScrollInfo& info) {
  // Only looks the bars up: a query on a control without them answers false and leaves info
  // untouched.
  const TWindowScrollBars* bars = control ? control->WindowScrollBars() : nullptr;
  if (!bars) return false;
  bars->GetInfo(bar, info);
  return true;
}

}  // namespace pw
