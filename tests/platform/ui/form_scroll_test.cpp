// A form's own scroll bars: which show for the size of its controls, how scrolling moves the
// controls and keeps inside the content, the wheel and the bar's presses, and a focused
// control brought into sight.
#include <gtest/gtest.h>

#include "platform/core/colors.h"
#include "platform/ui/control.h"
#include "platform/ui/messages.h"
#include "platform/ui/scroll_bar.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

// A focusable block of one colour that counts the presses reaching it.
class Block : public TCustomControl {
 public:
  Block(TWinControl* parent, TRect r, TColor colour) : TCustomControl(parent) {
    SetBounds(r.Left, r.Top, r.Width(), r.Height());
    SetColor(colour);
    SetTabStop(true);
    SetParent(parent);
  }
  int presses = 0;

 protected:
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    ++presses;
    TCustomControl::MouseDown(b, s, x, y);
  }
};

class FormScrollTest : public UiTest {
 protected:
  FormScrollTest() { form->SetBounds(0, 0, 200, 100); }
  void Tab() {
    SimulateKey(*form, VK_TAB);
    Application().ProcessMessages();
  }
  void Wheel(int notches, int x = 5, int y = 5) {
    const auto delta = static_cast<std::uint16_t>(static_cast<std::int16_t>(-notches * WHEEL_DELTA));
    form->Perform(WM_MOUSEWHEEL, static_cast<WPARAM>(delta) << 16, MAKELPARAM(x, y));
  }
};

TEST_F(FormScrollTest, BarsShowWhereTheControlsReachPastTheClientArea) {
  struct Case {
    TRect content;  // one control's bounds on a 200 x 100 form
    bool horz, vert;
  };
  const Case cases[] = {
      {Rect(10, 10, 190, 90), false, false},
      {Rect(10, 10, 200, 100), false, false},  // flush with both edges
      {Rect(10, 10, 180, 250), false, true},
      {Rect(10, 10, 400, 80), true, false},
      {Rect(10, 10, 400, 300), true, true},
      // Each bar is needed only because the other takes room: 190 fits 200, not 184.
      {Rect(10, 10, 190, 95), false, false},
      {Rect(10, 10, 250, 95), true, true},
      {Rect(10, 10, 195, 250), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.content.Right << " x " << c.content.Bottom);
    auto* block = new Block(form.get(), c.content, clRed);
    form->UpdateScrollBars();
    EXPECT_EQ(form->HorzScrollBar().IsScrollBarVisible(), c.horz);
    EXPECT_EQ(form->VertScrollBar().IsScrollBarVisible(), c.vert);
    EXPECT_EQ(form->VertScrollBar().Range(), c.content.Bottom);
    const TRect client = form->ClientRect();
    EXPECT_EQ(client.Width(), c.vert ? 200 - kScrollBarSize : 200);
    EXPECT_EQ(client.Height(), c.horz ? 100 - kScrollBarSize : 100);
    delete block;
    form->UpdateScrollBars();
  }
}

TEST_F(FormScrollTest, ScrollingMovesTheControlsAndStaysInsideTheContent) {
  auto* top = new Block(form.get(), Rect(10, 10, 60, 40), clBlue);
  auto* low = new Block(form.get(), Rect(10, 260, 60, 300), clRed);
  ShowForm();
  ASSERT_TRUE(form->VertScrollBar().IsScrollBarVisible());
  form->VertScrollBar().SetPosition(150);
  EXPECT_EQ(form->VertScrollBar().Position(), 150);
  EXPECT_EQ(top->Top(), 10 - 150);
  EXPECT_EQ(low->Top(), 260 - 150);
  // No further than the content's end, no further back than its start.
  form->VertScrollBar().SetPosition(10000);
  EXPECT_EQ(form->VertScrollBar().Position(), 300 - 100);
  EXPECT_EQ(low->Top() + low->Height(), 100);
  form->VertScrollBar().SetPosition(-5);
  EXPECT_EQ(form->VertScrollBar().Position(), 0);
  EXPECT_EQ(top->Top(), 10);
  // The bar follows the position: the thumb is at the track's end at the content's end.
  form->VertScrollBar().SetPosition(200);
  Application().ProcessMessages();
  const TRect thumb = form->WindowScrollBars()->ThumbRect(SB_VERT);
  EXPECT_EQ(thumb.Bottom, 100 - kScrollBarSize);
  // A form grown past its content puts every control back and shows no bar.
  form->SetBounds(0, 0, 200, 400);
  Application().ProcessMessages();
  EXPECT_FALSE(form->VertScrollBar().IsScrollBarVisible());
  EXPECT_EQ(form->VertScrollBar().Position(), 0);
  EXPECT_EQ(top->Top(), 10);
  EXPECT_EQ(low->Top(), 260);
}

TEST_F(FormScrollTest, AHiddenBarNeverShowsAndItsSideDoesNotScroll) {
  new Block(form.get(), Rect(10, 10, 60, 300), clBlue);
  ShowForm();
  form->VertScrollBar().SetPosition(50);
  form->VertScrollBar().SetVisible(false);
  EXPECT_FALSE(form->VertScrollBar().IsScrollBarVisible());
  EXPECT_EQ(form->VertScrollBar().Position(), 0);
  Wheel(1);
  EXPECT_EQ(form->VertScrollBar().Position(), 0);
  form->VertScrollBar().SetVisible(true);
  EXPECT_TRUE(form->VertScrollBar().IsScrollBarVisible());
}

TEST_F(FormScrollTest, TheWheelAndTheBarsPressesScroll) {
  new Block(form.get(), Rect(10, 10, 60, 500), clBlue);
  ShowForm();
  Wheel(1);
  EXPECT_EQ(form->VertScrollBar().Position(), 3 * 16);
  Wheel(-1);
  EXPECT_EQ(form->VertScrollBar().Position(), 0);
  // The lower arrow, then the track below the thumb (one client height).
  const int barX = 200 - kScrollBarSize / 2;
  SimulateClick(*form, barX, 100 - 4);
  Application().ProcessMessages();
  EXPECT_EQ(form->VertScrollBar().Position(), 16);
  SimulateClick(*form, barX, 100 - kScrollBarSize - 4);
  Application().ProcessMessages();
  EXPECT_EQ(form->VertScrollBar().Position(), 16 + 100);
}

TEST_F(FormScrollTest, APressOnTheBarNeverReachesAControlScrolledUnderIt) {
  auto* wide = new Block(form.get(), Rect(0, 0, 200, 300), clBlue);
  ShowForm();
  SimulateClick(*form, 200 - 4, 50);
  Application().ProcessMessages();
  EXPECT_EQ(wide->presses, 0);
  EXPECT_GT(form->VertScrollBar().Position(), 0);
  SimulateClick(*form, 50, 50);
  Application().ProcessMessages();
  EXPECT_EQ(wide->presses, 1);
}

TEST_F(FormScrollTest, AFocusedControlIsScrolledIntoSight) {
  auto* first = new Block(form.get(), Rect(10, 10, 60, 40), clBlue);
  auto* below = new Block(form.get(), Rect(10, 200, 60, 240), clRed);
  auto* right = new Block(form.get(), Rect(300, 20, 350, 50), clGreen);
  ShowForm();
  ASSERT_EQ(form->ActiveControl(), first);
  Tab();
  ASSERT_EQ(form->ActiveControl(), below);
  // Its bottom edge comes to the client area's bottom edge.
  EXPECT_EQ(below->Top() + below->Height(), form->ClientRect().Bottom);
  Tab();
  ASSERT_EQ(form->ActiveControl(), right);
  EXPECT_EQ(right->Left() + right->Width(), form->ClientRect().Right);
  EXPECT_GE(right->Top(), 0);
  // Back to the first, scrolled away on both sides: its corner comes to the client area's.
  Tab();
  ASSERT_EQ(form->ActiveControl(), first);
  EXPECT_EQ(first->Left(), 0);
  EXPECT_EQ(first->Top(), 0);
  EXPECT_EQ(form->HorzScrollBar().Position(), 10);
  EXPECT_EQ(form->VertScrollBar().Position(), 10);
}

}  // namespace
}  // namespace pw
