// The editor's scroll bars on screen: the room they take from the view, and presses and drags
// on them scrolling the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/ui/input_simulator.h"
#include "platform/ui/scroll_bar.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

// The editor lies at (0, 0), 300 x 120, with both bars: its vertical bar is x 284..300,
// y 0..104, with arrows at 0..16 and 88..104.
class EditorScrollBarTest : public EditorTest {
 protected:
  // A focused editor with a 100000-pixel desktop (scroll scale 0.2) scrolled to top.
  CountingEditor* TallEditor(std::int32_t top) {
    CountingEditor* editor = FocusedEditor();
    editor->LoadFromString("one two\r\nthree", "ANSI", true);
    Run();
    editor->Engine().DesktopHeight = 100000;
    editor->Engine().SetVertScrollPos(top);
    editor->UpdateScrollBar(1);
    return editor;
  }
  void Click(int x, int y) {
    pw::SimulateClick(*form, x, y);
    Run();
  }
  static pw::TScrollInfo VertInfo(CountingEditor* editor) {
    pw::TScrollInfo info;
    EXPECT_TRUE(pw::GetScrollInfo(editor, pw::SB_VERT, info));
    return info;
  }
};

TEST_F(EditorScrollBarTest, TheBarsTakeTheirRoomFromTheView) {
  struct Case {
    TQZScrollStyle style;
    int width, height;
  } cases[] = {{TQZScrollStyle::ssBoth, 284, 104},
               {TQZScrollStyle::ssNone, 300, 120},
               {TQZScrollStyle::ssVertical, 284, 120},
               {TQZScrollStyle::ssHorizontal, 300, 104}};
  CountingEditor* editor = FocusedEditor();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    editor->SetScrollBars(c.style);
    Run();
    EXPECT_EQ(editor->ClientWidth(), c.width);
    EXPECT_EQ(editor->ClientHeight(), c.height);
    EXPECT_EQ(editor->Engine().WindowHeight, c.height);  // the layout window follows
  }
}

TEST_F(EditorScrollBarTest, PressesOnArrowsAndTrackScrollTheText) {
  struct Case {
    std::int32_t top;
    int y;
    std::int32_t scrolled;
  } cases[] = {
      {1000, 95, 1018},    // down arrow: one line
      {1000, 5, 982},      // up arrow
      {1000, 60, 1104},    // track below the thumb: one window height (104)
      {50000, 30, 49896},  // track above the thumb, which now stands half way down
  };
  CountingEditor* editor = TallEditor(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    editor->Engine().SetVertScrollPos(c.top);
    editor->UpdateScrollBar(1);
    Click(292, c.y);
    EXPECT_EQ(editor->Engine().VertScrollPos, c.scrolled);
  }
}

TEST_F(EditorScrollBarTest, DraggingTheThumbScrollsProportionally) {
  CountingEditor* editor = TallEditor(0);
  const pw::TRect thumb = editor->WindowScrollBars()->ThumbRect(pw::SB_VERT);
  ASSERT_EQ(thumb.Top, 16);
  const pw::TScrollInfo info = VertInfo(editor);
  const int room = 72 - thumb.Height();  // the track's length less the thumb's
  const int scrollable = info.nMax - static_cast<int>(info.nPage) + 1;
  pw::SimulateMouseMove(*form, 292, 20);
  pw::SimulateMouseDown(*form, 292, 20);
  for (const int moved : {room / 4, room / 2, room}) {
    SCOPED_TRACE(moved);
    pw::SimulateMouseMove(*form, 292, 20 + moved, pw::MK_LBUTTON);
    Run();
    const int track = VertInfo(editor).nTrackPos;
    EXPECT_NEAR(track, static_cast<double>(moved) * scrollable / room, 1.0);
    const auto wanted = static_cast<std::int32_t>(static_cast<float>(track) / editor->VertScrollScale);
    EXPECT_EQ(editor->Engine().VertScrollPos, std::min(wanted, 100000 - editor->Engine().WindowHeight));
    EXPECT_TRUE(editor->ShowPageHint);  // tracking shows which page the thumb stands on
  }
  pw::SimulateMouseUp(*form, 292, 20 + room);
  Run();
  EXPECT_FALSE(editor->ShowPageHint);
  EXPECT_EQ(editor->Engine().VertScrollPos, 100000 - editor->Engine().WindowHeight);  // at the end
}

}  // namespace
}  // namespace qz::editor::testing
