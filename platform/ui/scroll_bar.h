// A windowed control's own scroll bars: the horizontal bar along its bottom edge and the
// vertical bar along its right edge. A shown bar takes its thickness from the client area and
// is painted after the control (arrows, track, thumb sized by page / range). Presses, drags
// and releases on a bar become WM_HSCROLL / WM_VSCROLL messages sent to the control; the
// control answers them and sets the bar's new range and position with SetScrollInfo.
//
// A press on a bar moves it into one of these states until the button is released:
//   idle --press on arrow/track--> stepping --release--> idle
//   idle --press on thumb--> tracking (SB_THUMBTRACK per move) --release--> idle
// Stepping sends one SB_LINE*/SB_PAGE* at the press, and again on a timer while the button is
// held and the pointer stays on the part that was pressed (a page step on the track stops
// once the thumb reaches the pointer). The release sends SB_THUMBPOSITION after tracking, then
// SB_ENDSCROLL in both states.
#ifndef PLATFORM_UI_SCROLL_BAR_H
#define PLATFORM_UI_SCROLL_BAR_H

#include <cstdint>

#include "platform/gfx/geometry.h"
#include "platform/ui/messages.h"

namespace pw {

class DeviceContext;
class TWinControl;

// Which bar (SB_BOTH only for ShowScrollBar).
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_BOTH = 3;
// Window styles that give a control its bars.
constexpr std::uint32_t WS_HSCROLL = 0x00100000, WS_VSCROLL = 0x00200000;
// Scroll codes of WM_HSCROLL / WM_VSCROLL (low word of WParam; the high word carries the thumb
// position for SB_THUMBTRACK and SB_THUMBPOSITION).
constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
              SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;
// What a TScrollInfo carries.
constexpr std::uint32_t SIF_RANGE = 0x01, SIF_PAGE = 0x02, SIF_POS = 0x04, SIF_TRACKPOS = 0x10;
constexpr std::uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
// Thickness of a bar, and the length of each arrow button, in pixels.
constexpr int kScrollBarSize = 16;

struct TScrollInfo {
  std::uint32_t fMask = SIF_ALL;
  int nMin = 0, nMax = 0;
  unsigned nPage = 0;
  int nPos = 0, nTrackPos = 0;
};

// The two bars of one control; TWinControl creates them the first time one is shown.
class TWindowScrollBars {
 public:
  explicit TWindowScrollBars(TWinControl* owner) : owner_(owner) {}
  TWindowScrollBars(const TWindowScrollBars&) = delete;
  TWindowScrollBars& operator=(const TWindowScrollBars&) = delete;

  bool Shown(int bar) const { return bars_[Index(bar)].shown; }
  void Show(int bar, bool show);
  // Takes the fields fMask names (not the track position, which the bar keeps itself); the
  // position is kept inside the range. Returns the position.
  int SetInfo(int bar, const TScrollInfo& info, bool redraw);
  void GetInfo(int bar, TScrollInfo& info) const;
  // The control's client area inside its bounds (width x height) once the shown bars are off.
  TRect ClientRect(int width, int height) const;
  // Where a bar lies in the control's own coordinates (empty when hidden).
  TRect BarRect(int bar) const;
  // The thumb's rectangle in the control's coordinates (empty when nothing can scroll).
  TRect ThumbRect(int bar) const;
  // A mouse message on a bar, or any while a press on a bar lasts: true when it was used.
  bool MouseMessage(TMessage& m);
  // The repeat timer of a held arrow or track: true when the message was it.
  bool TimerMessage(TMessage& m);
  // The repeat: the first step after kRepeatDelayMs held, then one every kRepeatIntervalMs.
  static constexpr unsigned kRepeatDelayMs = 400, kRepeatIntervalMs = 50;
  static constexpr std::uintptr_t kRepeatTimer = 0x5CB0;
  // Paints the shown bars (and the corner between them) on dc at the control's origin.
  void Paint(DeviceContext& dc) const;

 private:
  struct Bar {
    bool shown = false;
    int min = 0, max = 0;
    unsigned page = 0;
    int pos = 0, trackPos = 0;
  };
  enum class Hold { None, Step, Thumb };
  // The bar's geometry along its length: where the track starts and ends, the thumb's length
  // and offset from the bar's start; thumb length 0 when nothing can scroll.
  struct Layout {
    int length = 0, arrow = 0, trackStart = 0, trackEnd = 0, thumb = 0, thumbAt = 0;
  };

  static int Index(int bar) { return bar == SB_HORZ ? 0 : 1; }
  Layout LayoutOf(int bar) const;
  int Scrollable(const Bar& b) const;
  void PaintBar(DeviceContext& dc, int bar) const;
  void Send(int bar, int code, int pos) const;
  void InvalidateBar(int bar) const;
  void Press(int bar, TPoint p);
  void Track(TPoint p);
  void Release();
  // The step code of the part of the bar under p (an arrow or the track beside the thumb);
  // -1 on the thumb or off the bar.
  int PartAt(int bar, TPoint p) const;

  TWinControl* owner_;
  Bar bars_[2];
  Hold press_ = Hold::None;  // what the pressed button holds
  int pressBar_ = SB_VERT;  // the bar a press started on
  int grabOffset_ = 0;      // pointer's distance from the thumb's start when it was grabbed
  int stepCode_ = -1;       // the step a held arrow or track repeats
  TPoint pointer_;          // where the pointer is while a press lasts
};

// The calls a control's code uses for its own bars.
void ShowScrollBar(TWinControl* control, int bar, bool show);
int SetScrollInfo(TWinControl* control, int bar, const TScrollInfo& info, bool redraw);
bool GetScrollInfo(const TWinControl* control, int bar, TScrollInfo& info);

}  // namespace pw

#endif  // PLATFORM_UI_SCROLL_BAR_H
