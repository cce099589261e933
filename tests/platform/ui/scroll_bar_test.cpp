// A control's own scroll bars: the room they take from the client area, the scroll codes that
// presses and drags send, and where the painted thumb lies.
#include "platform/ui/scroll_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/colors.h"
#include "platform/ui/control.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

// Records the scroll messages it gets and the presses that reach its own handler.
class ScrolledControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  struct Scroll {
    bool vertical;
    int code, pos;
    bool operator==(const Scroll&) const = default;
  };
  std::vector<Scroll> scrolls;
  int presses = 0;

 protected:
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_HSCROLL || m.Msg == WM_VSCROLL)
      scrolls.push_back({m.Msg == WM_VSCROLL, static_cast<int>(m.WParam & 0xFFFF), static_cast<int>(m.WParam >> 16)});
    TCustomControl::WndProc(m);
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    ++presses;
    TCustomControl::MouseDown(b, s, x, y);
  }
};

// The control lies at (10, 10), 100 x 148. With both bars shown the vertical bar is 132 long:
// two 16-pixel arrows and a 100-pixel track. Range 0..99 with a page of 25 gives a 25-pixel
// thumb that moves over 75 pixels for the 75 positions: its top is at 16 + position.
class ScrollBarTest : public UiTest {
 protected:
  ScrollBarTest() {
    form->SetBounds(0, 0, 200, 200);
    control = new ScrolledControl(form.get());
    control->SetBounds(10, 10, 100, 148);
    control->SetParent(form.get());
  }
  void ShowBoth(int pos = 30) {
    ShowScrollBar(control, SB_BOTH, true);
    SetRange(SB_VERT, pos);
    SetRange(SB_HORZ, pos);
    ShowForm();
  }
  void SetRange(int bar, int pos, int max = 99, unsigned page = 25) {
    TScrollInfo info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = max;
    info.nPage = page;
    info.nPos = pos;
    SetScrollInfo(control, bar, info, true);
  }
  // Form coordinates of a point on the vertical bar, y in the control's coordinates.
  static int VertBarX() { return 10 + 84 + 8; }
  void ClickControl(int x, int y) {
    SimulateClick(*form, 10 + x, 10 + y);
    Application().ProcessMessages();
  }
  // The first and last row of the vertical bar's middle column that differ from the track's
  // colour, sampled at trackRow (control coordinates; -1 when the track is bare).
  std::pair<int, int> PaintedThumbRows(int trackRow = 115) {
    Application().ProcessMessages();
    const TColor track = At(VertBarX(), 10 + trackRow);
    int first = -1, last = -1;
    for (int y = 16; y < 116; ++y) {
      if (At(VertBarX(), 10 + y) == track) continue;
      if (first < 0) first = y;
      last = y;
    }
    return {first, last};
  }

  ScrolledControl* control = nullptr;  // owned by the form
};

// Owners set their bars while they paint, mostly to the values the bars already hold: that
// must not ask for another paint, or the message loop would paint for ever.
TEST_F(ScrollBarTest, SettingTheSameValuesWhilePaintingAsksForNoFurtherPaint) {
  class SelfScrolling : public TCustomControl {
   public:
    using TCustomControl::TCustomControl;
    int paints = 0;
   protected:
    void Paint() override {
      ++paints;
      TScrollInfo info;
      info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
      info.nMax = 99;
      info.nPage = 25;
      info.nPos = 30;
      SetScrollInfo(this, SB_VERT, info, true);
    }
  };
  auto* painter = new SelfScrolling(form.get());
  painter->SetBounds(120, 10, 60, 100);
  painter->SetParent(form.get());
  ShowScrollBar(painter, SB_VERT, true);
  ShowForm();
  form->PaintInvalid();
  form->PaintInvalid();
  EXPECT_FALSE(form->NeedsPaint());
  EXPECT_GE(painter->paints, 1);
  // A real change still repaints the bar.
  TScrollInfo moved;
  moved.fMask = SIF_POS;
  moved.nPos = 40;
  SetScrollInfo(painter, SB_VERT, moved, true);
  EXPECT_TRUE(form->NeedsPaint());
}

TEST_F(ScrollBarTest, ShownBarsTakeTheirRoomFromTheClientArea) {
  struct Case {
    bool horz, vert;
    int width, height;
  } cases[] = {{false, false, 100, 148}, {true, false, 100, 132}, {false, true, 84, 148}, {true, true, 84, 132}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.horz) + std::to_string(c.vert));
    ShowScrollBar(control, SB_HORZ, c.horz);
    ShowScrollBar(control, SB_VERT, c.vert);
    EXPECT_EQ(control->ClientWidth(), c.width);
    EXPECT_EQ(control->ClientHeight(), c.height);
  }
}

TEST_F(ScrollBarTest, FormsGetNoBars) {
  ShowScrollBar(form.get(), SB_BOTH, true);
  EXPECT_EQ(form->ClientWidth(), 200);
  TScrollInfo info;
  EXPECT_FALSE(GetScrollInfo(form.get(), SB_VERT, info));
}

TEST_F(ScrollBarTest, PositionStaysWhereThePageCanStillBeShown) {
  ShowBoth();
  struct Case {
    int max;
    unsigned page;
    int pos, kept;
  } cases[] = {{99, 25, 500, 75}, {99, 25, -4, 0}, {99, 0, 99, 99}, {99, 500, 10, 0}, {-5, 1, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    SetRange(SB_VERT, c.pos, c.max, c.page);
    TScrollInfo info;
    ASSERT_TRUE(GetScrollInfo(control, SB_VERT, info));
    EXPECT_EQ(info.nPos, c.kept);
    EXPECT_EQ(info.nTrackPos, c.kept);
    EXPECT_GE(info.nMax, info.nMin);
  }
}

TEST_F(ScrollBarTest, ArrowAndTrackPressesSendTheirScrollCodes) {
  using Scroll = ScrolledControl::Scroll;
  struct Case {
    int x, y;
    Scroll sent;
  } cases[] = {
      {92, 5, {true, SB_LINEUP, 0}},     // the up arrow
      {92, 125, {true, SB_LINEDOWN, 0}},  // the down arrow
      {92, 30, {true, SB_PAGEUP, 0}},    // the track above the thumb (16 + 30 = 46)
      {92, 100, {true, SB_PAGEDOWN, 0}},  // the track below it (ends at 71)
      {5, 140, {false, SB_LINEUP, 0}},    // the left arrow
      {75, 140, {false, SB_LINEDOWN, 0}},  // the right arrow (68..84)
      {30, 140, {false, SB_PAGEUP, 0}},    // the horizontal track before its thumb
  };
  ShowBoth();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    control->scrolls.clear();
    ClickControl(c.x, c.y);
    EXPECT_EQ(control->scrolls, (std::vector<Scroll>{c.sent, {c.sent.vertical, SB_ENDSCROLL, 0}}));
  }
  EXPECT_EQ(control->presses, 0);  // the control's own handler never saw a press on a bar
  control->scrolls.clear();
  ClickControl(92, 140);  // the corner box between the bars
  ClickControl(20, 20);   // the client area
  EXPECT_TRUE(control->scrolls.empty());
  EXPECT_EQ(control->presses, 1);
}

TEST_F(ScrollBarTest, APressInTheClientAreaKeepsThePointerOverTheBars) {
  ShowBoth();
  std::vector<TPoint> moves;
  control->OnMouseMove = [&](TObject*, TShiftState, int x, int y) { moves.push_back({x, y}); };
  SimulateMouseMove(*form, 10 + 20, 10 + 20);
  SimulateMouseDown(*form, 10 + 20, 10 + 20);
  Application().ProcessMessages();
  moves.clear();
  SimulateMouseMove(*form, 10 + 92, 10 + 60, MK_LBUTTON);  // over the vertical bar
  SimulateMouseUp(*form, 10 + 92, 10 + 60);
  Application().ProcessMessages();
  EXPECT_EQ(moves, (std::vector<TPoint>{{92, 60}}));
  EXPECT_TRUE(control->scrolls.empty());
}

TEST_F(ScrollBarTest, ABarWithNothingToScrollIgnoresPresses) {
  ShowBoth();
  SetRange(SB_VERT, 0, 99, 100);
  ClickControl(92, 5);
  ClickControl(92, 60);
  EXPECT_TRUE(control->scrolls.empty());
  EXPECT_EQ(PaintedThumbRows(16).first, -1);
}

TEST_F(ScrollBarTest, DraggingTheThumbTracksPositionsProportionally) {
  using Scroll = ScrolledControl::Scroll;
  ShowBoth(30);
  SimulateMouseMove(*form, VertBarX(), 10 + 50);
  SimulateMouseDown(*form, VertBarX(), 10 + 50);  // 4 pixels below the thumb's top (46)
  SimulateMouseMove(*form, VertBarX(), 10 + 70, MK_LBUTTON);
  Application().ProcessMessages();
  EXPECT_EQ(control->scrolls, (std::vector<Scroll>{{true, SB_THUMBTRACK, 50}}));
  TScrollInfo info;
  GetScrollInfo(control, SB_VERT, info);
  EXPECT_EQ(info.nTrackPos, 50);
  EXPECT_EQ(info.nPos, 30);  // the position is the control's to set
  EXPECT_EQ(PaintedThumbRows(16).first, 16 + 50);  // the thumb follows the pointer meanwhile
  // Far below the control the thumb stops at the end; the capture keeps the messages coming.
  SimulateMouseMove(*form, VertBarX() + 40, 190, MK_LBUTTON);
  SimulateMouseUp(*form, VertBarX() + 40, 190);
  Application().ProcessMessages();
  EXPECT_EQ(control->scrolls, (std::vector<Scroll>{{true, SB_THUMBTRACK, 50},
                                                   {true, SB_THUMBTRACK, 75},
                                                   {true, SB_THUMBPOSITION, 75},
                                                   {true, SB_ENDSCROLL, 0}}));
  EXPECT_FALSE(control->MouseCapture());
  EXPECT_EQ(control->presses, 0);
}

TEST_F(ScrollBarTest, AHeldArrowOrTrackRepeatsItsStepWhileThePointerStaysOnIt) {
  ShowBoth(30);
  const auto steps = [&](int code) {
    return std::count_if(control->scrolls.begin(), control->scrolls.end(),
                         [&](const ScrolledControl::Scroll& s) { return s.vertical && s.code == code; });
  };
  const auto wait = [&](int ms) {
    clock.Advance(ms);
    Application().ProcessMessages();
  };
  // The down arrow: one step at the press, the next after the delay, then one per interval.
  SimulateMouseMove(*form, VertBarX(), 10 + 125);
  SimulateMouseDown(*form, VertBarX(), 10 + 125);
  Application().ProcessMessages();
  EXPECT_EQ(steps(SB_LINEDOWN), 1);
  wait(TWindowScrollBars::kRepeatDelayMs - 1);
  EXPECT_EQ(steps(SB_LINEDOWN), 1);
  wait(1);
  EXPECT_EQ(steps(SB_LINEDOWN), 2);
  wait(TWindowScrollBars::kRepeatIntervalMs);
  wait(TWindowScrollBars::kRepeatIntervalMs);
  EXPECT_EQ(steps(SB_LINEDOWN), 4);
  // Off the arrow the steps pause; back on it they go on.
  SimulateMouseMove(*form, VertBarX() - 40, 10 + 125, MK_LBUTTON);
  Application().ProcessMessages();
  wait(TWindowScrollBars::kRepeatIntervalMs);
  EXPECT_EQ(steps(SB_LINEDOWN), 4);
  SimulateMouseMove(*form, VertBarX(), 10 + 125, MK_LBUTTON);
  Application().ProcessMessages();
  wait(TWindowScrollBars::kRepeatIntervalMs);
  EXPECT_EQ(steps(SB_LINEDOWN), 5);
  SimulateMouseUp(*form, VertBarX(), 10 + 125);
  Application().ProcessMessages();
  wait(1000);
  EXPECT_EQ(steps(SB_LINEDOWN), 5) << "the release ends the repeat";
  EXPECT_EQ(steps(SB_ENDSCROLL), 1);

  // The track below the thumb pages until the thumb reaches the pointer.
  control->scrolls.clear();
  SimulateMouseMove(*form, VertBarX(), 10 + 100);
  SimulateMouseDown(*form, VertBarX(), 10 + 100);
  Application().ProcessMessages();
  EXPECT_EQ(steps(SB_PAGEDOWN), 1);
  wait(TWindowScrollBars::kRepeatDelayMs);
  EXPECT_EQ(steps(SB_PAGEDOWN), 2);
  SetRange(SB_VERT, 75);  // the control moved its view: the thumb now lies under the pointer
  wait(TWindowScrollBars::kRepeatIntervalMs);
  EXPECT_EQ(steps(SB_PAGEDOWN), 2);
  SimulateMouseUp(*form, VertBarX(), 10 + 100);
  Application().ProcessMessages();
  EXPECT_FALSE(control->MouseCapture());
}

TEST_F(ScrollBarTest, PaintedThumbLiesWhereThePositionSays) {
  ShowBoth();
  for (const int pos : {0, 30, 75}) {
    SCOPED_TRACE(pos);
    SetRange(SB_VERT, pos);
    const auto [first, last] = PaintedThumbRows(pos < 75 ? 115 : 16);
    EXPECT_EQ(first, 16 + pos);
    EXPECT_EQ(last, 16 + pos + 24);
    EXPECT_EQ(control->WindowScrollBars()->ThumbRect(SB_VERT), Rect(84, 16 + pos, 100, 16 + pos + 25));
    // The thumb is a button; the track around it has its own, lighter colour.
    EXPECT_EQ(At(VertBarX(), 10 + 16 + pos + 12), ColorToRGB(clBtnFace));
    EXPECT_NE(At(VertBarX(), 10 + (pos < 75 ? 115 : 16)), ColorToRGB(clBtnFace));
  }
  ShowScrollBar(control, SB_VERT, false);
  Application().ProcessMessages();
  EXPECT_EQ(control->ClientWidth(), 100);
}

}  // namespace
}  // namespace pw
