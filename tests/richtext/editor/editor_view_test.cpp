// The editor on screen: scroll-bar scaling and scroll messages, wheel steps and wheel zoom,
// the page hint, focus with the caret, the dialog code and painting single pages.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/exception.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/messages.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

// The tests write the engine's scroll fields directly, then send a message or call a wheel handler
// and read the fields back. The expected positions are therefore plain arithmetic and do not
// depend on how the text was laid out.
class EditorViewTest : public EditorTest {
 protected:
  // A focused editor with some text, its desktop made tall enough to scroll freely.
  CountingEditor* ScrollableEditor(std::int32_t desktopHeight = 100000) {
    CountingEditor* editor = FocusedEditor();
    editor->LoadFromString("one two\r\nthree", "ANSI", true);
    Run();
    // The desktop size is overwritten after Run(), so nothing done while the load is processed can
    // replace the numbers set here.
    editor->Engine().DesktopHeight = desktopHeight;
    editor->Engine().DesktopWidth = 800;
    return editor;
  }
  // Packs a scroll message's wParam: the code goes in the low word and the thumb position in the
  // high word. The thumb has 16 bits there, so it must stay below 65536.
  static pw::WPARAM ScrollCode(int code, int thumb = 0) {
    return static_cast<pw::WPARAM>(code) | (static_cast<pw::WPARAM>(thumb) << 16);
  }
  // Wheel steps lie more than the throttle apart.
  void NextWheelTick() { clock.Advance(20); }
};

// The scale is 20000 / desktop height, but no more than 1. A height of 40000 gives 0.5 and a range
// of 20000, while 10000 fits and keeps its own range. An empty desktop gets scale 1 and range 0.
TEST_F(EditorViewTest, ScrollBarUnitsAreScaledToAtMost20000) {
  struct Case {
    std::int32_t desktop;
    float scale;
    std::int32_t range;
  } cases[] = {{40000, 0.5f, 20000}, {10000, 1.0f, 10000}, {200000, 0.1f, 20000}, {0, 1.0f, 0}};
  CountingEditor* editor = ScrollableEditor();
  // Both start at -1, which is neither a bar number nor a range, so an event that never fires is
  // noticed. Neighbouring cases have different ranges, so a value left over from the previous pass
  // fails too.
  int reportedRange = -1, reportedBar = -1;
  editor->OnUpdateExternScrollbar = [&](pw::TObject*, int bar, int range, int, int) {
    reportedBar = bar;
    reportedRange = range;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    editor->Engine().DesktopHeight = c.desktop;
    editor->UpdateScrollBar(1);
    EXPECT_FLOAT_EQ(editor->VertScrollScale, c.scale);
    EXPECT_EQ(editor->ScrollBarInfo(1).Max, c.range);
    EXPECT_EQ(reportedBar, 1);
    EXPECT_EQ(reportedRange, c.range);
    // The page may not be larger than the range. For the empty desktop this forces it down to 0.
    EXPECT_LE(editor->ScrollBarInfo(1).Page, editor->ScrollBarInfo(1).Max);
  }
}

TEST_F(EditorViewTest, ThumbPositionsGoBackThroughTheScale) {
  CountingEditor* editor = ScrollableEditor(40000);
  // UpdateScrollBar calculates VertScrollScale, which the thumb message then divides by. Thumb
  // 5000 / 0.5 gives view position 10000, and the next update turns 10000 * 0.5 back into 5000.
  editor->UpdateScrollBar(1);
  ASSERT_FLOAT_EQ(editor->VertScrollScale, 0.5f);
  editor->Perform(pw::WM_VSCROLL, ScrollCode(SB_THUMBPOSITION, 5000));
  EXPECT_EQ(editor->Engine().VertScrollPos, 10000);
  editor->UpdateScrollBar(1);
  EXPECT_EQ(editor->ScrollBarInfo(1).Pos, 5000);
}

TEST_F(EditorViewTest, ScrollCodesMoveTheView) {
  // A line is 18 down or up and 72 sideways, and a page is the window height of 120. So 1000
  // becomes 1018, 1072 or 1120. The unknown code 99 and SB_ENDSCROLL leave the position alone.
  struct Case {
    bool vertical;
    int code;
    std::int32_t expected;  // from 1000
  } cases[] = {
      {true, SB_LINEDOWN, 1018}, {true, SB_LINEUP, 982},  {true, SB_PAGEDOWN, 1120}, {true, SB_PAGEUP, 880},
      {true, SB_TOP, 0},         {true, 99, 1000},        {false, SB_LINEDOWN, 1072}, {false, SB_LINEUP, 928},
      {false, SB_TOP, 0},        {false, SB_ENDSCROLL, 1000},
  };
  CountingEditor* editor = ScrollableEditor();
  // With the width of 800 from ScrollableEditor and a window of 300, a start at 1000 would already
  // lie past the right end. The wider desktop leaves room for a step either way.
  editor->Engine().DesktopWidth = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    editor->Engine().WindowHeight = 120;
    editor->Engine().WindowWidth = 300;
    // The previous case has moved the view, so both positions go back to 1000 before the next
    // message.
    editor->Engine().VertScrollPos = editor->Engine().HorzScrollPos = 1000;
    editor->Perform(c.vertical ? pw::WM_VSCROLL : pw::WM_HSCROLL, ScrollCode(c.code));
    EXPECT_EQ(c.vertical ? editor->Engine().VertScrollPos : editor->Engine().HorzScrollPos, c.expected);
  }
  // The furthest position shows the last window-high part of the desktop, so it is the desktop
  // height less the window height, not the desktop height itself.
  editor->Perform(pw::WM_VSCROLL, ScrollCode(SB_BOTTOM));
  EXPECT_EQ(editor->Engine().VertScrollPos, editor->Engine().DesktopHeight - editor->Engine().WindowHeight);
}

TEST_F(EditorViewTest, WordWrapLeavesNoHorizontalRange) {
  CountingEditor* editor = ScrollableEditor();
  editor->Engine().DesktopWidth = 5000;
  editor->UpdateScrollBar(0);
  // First shows that a range exists without the wrap mode. The desktop stays 5000 wide afterwards,
  // so the zero range below can only come from the mode bit.
  EXPECT_GT(editor->ScrollBarInfo(0).Max, 0);
  editor->Engine().EditBoxModes |= paint::qzemLimitTextWidth;
  editor->UpdateScrollBar(0);
  EXPECT_EQ(editor->ScrollBarInfo(0).Max, 0);
  EXPECT_EQ(editor->ScrollBarInfo(0).Page, 0);
}

TEST_F(EditorViewTest, ThumbTrackShowsThePageHintUntilTheScrollEnds) {
  CountingEditor* editor = ScrollableEditor();
  editor->UpdateScrollBar(1);
  editor->Perform(pw::WM_VSCROLL, ScrollCode(SB_THUMBTRACK, 300));
  EXPECT_TRUE(editor->ShowPageHint);
  // The view follows the thumb while it is still being dragged. For a desktop of 100000 the scale
  // is 0.2, so thumb 300 lands near 1500. The expected value is cut to a whole number after the
  // same division.
  EXPECT_EQ(editor->Engine().VertScrollPos, static_cast<int>(300 / editor->VertScrollScale));
  editor->Perform(pw::WM_VSCROLL, ScrollCode(SB_ENDSCROLL));
  EXPECT_FALSE(editor->ShowPageHint);
}

TEST_F(EditorViewTest, WheelStepsFollowTheZoom) {
  // A step is 72 divided by the zoom, and Shift doubles it. Zoom 2 gives 36, or 72 with Shift;
  // zoom 0.5 gives 144, or 288 with Shift.
  struct Case {
    long double zoom;
    bool shift;
    std::int32_t step;
  } cases[] = {{2.0L, false, 36}, {2.0L, true, 72},   {1.0L, false, 72},
               {1.0L, true, 144}, {0.5L, false, 144}, {0.5L, true, 288}};
  CountingEditor* editor = ScrollableEditor();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.zoom));
    editor->Engine().ZoomFactor = c.zoom;
    // The handlers below get an empty shift set, so the doubling has to come from the
    // application's key state.
    pw::Application().SetKeyDown(pw::VK_SHIFT, c.shift);
    editor->Engine().VertScrollPos = 1000;
    NextWheelTick();
    EXPECT_TRUE(editor->DoMouseWheelDown({}, pw::TPoint{10, 10}));
    EXPECT_EQ(editor->Engine().VertScrollPos, 1000 + c.step);
    // The step up needs its own tick, or the throttle could drop it. It must undo the step down
    // exactly, which brings the view back to 1000.
    NextWheelTick();
    EXPECT_TRUE(editor->DoMouseWheelUp({}, pw::TPoint{10, 10}));
    EXPECT_EQ(editor->Engine().VertScrollPos, 1000);
  }
  // The key state belongs to the application, not to this editor. Left down, it would double the
  // wheel steps of tests that run later in the process.
  pw::Application().SetKeyDown(pw::VK_SHIFT, false);
}

TEST_F(EditorViewTest, WheelMessagesCloserThan10MsAreDropped) {
  CountingEditor* editor = ScrollableEditor();
  editor->Engine().VertScrollPos = 1000;
  NextWheelTick();
  // The wheel delta is the signed high word, and a negative one scrolls down. The cast to 16 bits
  // turns -120 into 65416 first, so the sign does not spread into the bits above the high word.
  editor->Perform(pw::WM_MOUSEWHEEL, static_cast<pw::WPARAM>(static_cast<std::uint16_t>(-120)) << 16);
  EXPECT_EQ(editor->Engine().VertScrollPos, 1072);
  clock.Advance(5);
  editor->Perform(pw::WM_MOUSEWHEEL, static_cast<pw::WPARAM>(static_cast<std::uint16_t>(-120)) << 16);
  EXPECT_EQ(editor->Engine().VertScrollPos, 1072);
  // This message comes 15 ms after the accepted one and 10 ms after the dropped one, so it passes
  // whichever of the two the gap is measured from. It takes back the one step of 72 that counted.
  clock.Advance(10);
  editor->Perform(pw::WM_MOUSEWHEEL, static_cast<pw::WPARAM>(120) << 16);
  EXPECT_EQ(editor->Engine().VertScrollPos, 1000);
}

TEST_F(EditorViewTest, CtrlWheelZoomsInSteps) {
  // The step depends on the starting zoom: 2 at 40 and at 99, 5 at 100 and 20 at 400. The 99 case
  // marks the edge, since five per cent of it would lead to about 94 and not to 97.
  struct Case {
    std::int32_t from;
    bool down;
    std::int32_t to;
  } cases[] = {{100, false, 105}, {40, false, 42}, {100, true, 95}, {400, true, 380}, {99, true, 97}};
  CountingEditor* editor = ScrollableEditor();
  const pw::TShiftState ctrl{pw::TShiftStateItem::ssCtrl};
  // Without the option Ctrl+wheel scrolls.
  editor->Engine().VertScrollPos = 1000;
  NextWheelTick();
  editor->DoMouseWheelDown(ctrl, pw::TPoint{});
  EXPECT_EQ(editor->Engine().GetZooming(), 100);
  EXPECT_NE(editor->Engine().VertScrollPos, 1000);
  editor->Engine().EditOptionsEx |= qzZoomWithMouseWheel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    editor->Engine().SetZooming(c.from);
    NextWheelTick();
    EXPECT_TRUE(c.down ? editor->DoMouseWheelDown(ctrl, pw::TPoint{}) : editor->DoMouseWheelUp(ctrl, pw::TPoint{}));
    EXPECT_EQ(editor->Engine().GetZooming(), c.to);
  }
  // Ctrl with Shift is not a zoom.
  editor->Engine().SetZooming(100);
  NextWheelTick();
  // The zoom option is still set here, so it is the added Shift alone that keeps the zoom at 100.
  editor->DoMouseWheelUp(ctrl + pw::TShiftState{pw::TShiftStateItem::ssShift}, pw::TPoint{});
  EXPECT_EQ(editor->Engine().GetZooming(), 100);
}

TEST_F(EditorViewTest, AHandledWheelEventOrAHeldButtonLeavesTheView) {
  CountingEditor* editor = ScrollableEditor();
  editor->Engine().VertScrollPos = 1000;
  editor->OnMouseWheelDown = [](pw::TObject*, pw::TShiftState, pw::TPoint, bool& handled) { handled = true; };
  NextWheelTick();
  // A handler that sets its flag makes the call return true although nothing scrolled. With the
  // button held, further down, the call returns false.
  EXPECT_TRUE(editor->DoMouseWheelDown({}, pw::TPoint{}));
  EXPECT_EQ(editor->Engine().VertScrollPos, 1000);
  editor->Engine().LeftButtonDown = true;
  NextWheelTick();
  // Wheel up is used because the handler above is set for wheel down and would otherwise hide the
  // effect of the held button.
  EXPECT_FALSE(editor->DoMouseWheelUp({}, pw::TPoint{}));
  EXPECT_EQ(editor->Engine().VertScrollPos, 1000);
  editor->Engine().LeftButtonDown = false;
}

TEST_F(EditorViewTest, ThePageHintCountsPagesAndHidesForOnePage) {
  CountingEditor* editor = FocusedEditor();
  editor->LoadFromString("short", "ANSI", true);
  Run();
  AnsiString text;
  bool ignored = false;
  int calls = 0;
  // The flag arrives already set to the editor's own choice, true when the hint is to stay hidden.
  // The handler here copies it and the text out without changing them.
  editor->OnPaintPageHint = [&](pw::TObject*, pw::TCanvas*, pw::TPoint topRight, int, int, AnsiString& t, bool& ig) {
    ++calls;
    text = t;
    ignored = ig;
    EXPECT_EQ(topRight.X, editor->ClientWidth());
  };
  editor->PaintPageHint();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(std::string(text.c_str()), " 1 / 1 ");
  EXPECT_TRUE(ignored);

  std::string many;
  for (int i = 0; i < 400; ++i) many += "A line of text to fill several pages\r\n";
  editor->LoadFromString(AnsiString(many.c_str()), "ANSI", true);
  Run();
  // The count is read after Run() and not written as a number, as it depends on the layout. With a
  // single page the rest of the test would prove nothing.
  const int pages = editor->Engine().DesktopPageCount();
  ASSERT_GT(pages, 1);
  editor->PaintPageHint();
  EXPECT_EQ(std::string(text.c_str()), " 1 / " + std::to_string(pages) + " ");
  EXPECT_FALSE(ignored);

  editor->Engine().SetViewOptions(editor->Engine().GetViewOptions() | qzDontDisplayScrollPageHint);
  editor->PaintPageHint();
  // The count is still 2 after a third call, so the view option stops the hint before the event is
  // raised.
  EXPECT_EQ(calls, 2);
}

TEST_F(EditorViewTest, DialogCodeWantsTabsOnlyWithWantTabs) {
  CountingEditor* editor = FocusedEditor();
  editor->WantTabs = true;
  // The two answers differ by 2, the bit that asks for the Tab key. The remaining 133 is the same
  // with and without WantTabs.
  EXPECT_EQ(editor->Perform(pw::WM_GETDLGCODE, 0), 135);
  editor->WantTabs = false;
  EXPECT_EQ(editor->Perform(pw::WM_GETDLGCODE, 0), 133);
  // A nonzero answer tells the system that the background needs no erasing before the paint.
  EXPECT_EQ(editor->Perform(pw::WM_ERASEBKGND, 0), 1);
}

TEST_F(EditorViewTest, TheCaretShowsWithTheFocusOnly) {
  CountingEditor* first = AddEditor(0);
  CountingEditor* second = AddEditor(150);
  ShowForm();
  first->LoadFromString("text", "ANSI", true);
  first->SetFocus();
  Run();
  EXPECT_EQ(CurrentEditor(), first);
  EXPECT_TRUE(first->Caret().IsShown());
  second->SetFocus();
  Run();
  EXPECT_FALSE(first->Caret().IsShown());
  EXPECT_EQ(CurrentEditor(), second);

  // The option is set while the other editor has the focus, so it is tested when the focus comes
  // back. The caret then stays hidden and its Disabled flag is set.
  first->Engine().EditOptionsEx |= qzDisableCaret;
  first->SetFocus();
  Run();
  EXPECT_FALSE(first->Caret().IsShown());
  EXPECT_TRUE(first->Caret().Disabled);
}

TEST_F(EditorViewTest, FocusingAnotherEditorRepaintsAnInactiveSelection) {
  for (bool option : {false, true}) {
    SCOPED_TRACE(option);
    // Each pass builds its own pair of editors, so the view option set in the second pass meets no
    // state from the first.
    CountingEditor* first = AddEditor(0);
    CountingEditor* second = AddEditor(150);
    ShowForm();
    first->LoadFromString("some words", "ANSI", true);
    first->SetFocus();
    Run();
    first->SetSelection(0, 4, false);
    if (option)
      first->Engine().SetViewOptions(first->Engine().GetViewOptions() | qzHideSelectionNonFocussedAndInactive);
    // The flag is set by hand so that a change to false shows that losing the focus asked for a
    // repaint. It is checked before Run(), since a paint there could change it again.
    first->Engine().BufferValid = true;
    second->SetFocus();
    EXPECT_EQ(first->Engine().BufferValid, !option);
    Run();
    delete first;
    delete second;
  }
}

TEST_F(EditorViewTest, PaintPageToChecksItsArguments) {
  CountingEditor* editor = FocusedEditor();
  editor->LoadFromString("page", "ANSI", true);
  Run();
  ASSERT_GT(editor->Engine().DesktopPageCount(), 0);
  pw::TBitmap bitmap;
  bitmap.SetSize(200, 300);
  try {
    editor->PaintPageTo(0, nullptr, 0, 0, 200, 300, 96, 96);
    FAIL() << "no exception";
  } catch (const pw::Exception& e) {
    EXPECT_STREQ(e.what(), "Canvas may not be nil!");
  }
  // Page numbers run from 0 to the count less one. The nearest wrong number on either side returns
  // false, whereas a null canvas throws.
  EXPECT_FALSE(editor->PaintPageTo(-1, &bitmap.Canvas(), 0, 0, 200, 300, 96, 96));
  EXPECT_FALSE(editor->PaintPageTo(editor->Engine().DesktopPageCount(), &bitmap.Canvas(), 0, 0, 200, 300, 96, 96));
  EXPECT_TRUE(editor->PaintPageTo(0, &bitmap.Canvas(), 0, 0, 200, 300, 96, 96));
}

TEST_F(EditorViewTest, ResizeKeepsTheSameTextAtTheTop) {
  CountingEditor* editor = FocusedEditor();
  std::string many;
  for (int i = 0; i < 200; ++i) many += "Line of text\r\n";
  editor->LoadFromString(AnsiString(many.c_str()), "ANSI", true);
  Run();
  editor->Engine().SetVertScrollPos(400);
  // Reads the position back instead of assuming 400, so the comparison holds even if the engine
  // adjusted the value it was given.
  const std::int32_t before = editor->Engine().VertScrollPos;
  ASSERT_GT(before, 0);
  int resized = 0;
  editor->OnResize = [&](pw::TObject*) { ++resized; };
  editor->SetBounds(0, 0, 320, 140);
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(editor->Engine().VertScrollPos, before);
  // The resize must release as many view state locks as it takes; a count left above 0 would show
  // one still held.
  EXPECT_EQ(editor->ViewStateLock, 0);
}

TEST_F(EditorViewTest, DialogsRunOnlyThroughTheEventOfAVisibleEditor) {
  CountingEditor* editor = FocusedEditor();
  EXPECT_FALSE(editor->OpenDialog(qzdiaFind));
  // Starts as a different kind from the one requested, so the check fails if the event does not
  // pass the kind on.
  TQZCustomRtfEditDialog asked = qzStartPrint;
  editor->OnOpenDialog = [&](pw::TObject*, TQZCustomRtfEditDialog kind, bool& result) {
    EXPECT_FALSE(result);
    asked = kind;
    result = true;
  };
  EXPECT_TRUE(editor->OpenDialog(qzdiaFontSelect));
  EXPECT_EQ(asked, qzdiaFontSelect);
  EXPECT_EQ(static_cast<int>(qzdiaFontSelect), 24);
  // The handler is still attached and would answer true, so the refusal comes from the editor
  // being hidden.
  editor->SetVisible(false);
  EXPECT_FALSE(editor->OpenDialog(qzdiaFind));
}

TEST_F(EditorViewTest, ClearMessageDeletesTheSelection) {
  CountingEditor* editor = FocusedEditor();
  editor->LoadFromString("alpha beta", "ANSI", true);
  Run();
  // Six characters cover "alpha" and the space after it, so the text left begins with "beta".
  // Comparing four characters leaves out whatever line end follows.
  editor->SetSelection(0, 6, false);
  editor->Perform(pw::WM_CLEAR, 0);
  Run();
  AnsiString text;
  editor->GetAsANSIText(text);
  EXPECT_EQ(std::string(text.c_str()).substr(0, 4), "beta");
}

}  // namespace
}  // namespace qz::editor::testing
