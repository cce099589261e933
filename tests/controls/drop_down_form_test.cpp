// The drop-down form on the headless backend: where it opens, what ends its loop (outside
// click, Esc, Close, deactivation, quit), the first-click and held-press rules, the parent
// hook, sizing edges and the roll-down's frames.
#include "controls/drop_down_form.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/buttons.h"
#include "platform/core/exception.h"
#include "platform/ui/edit.h"
#include "platform/ui/nonclient.h"
#include "tests/controls/drop_down_test_support.h"
#include "tests/platform/ui/ui_fixture.h"

namespace qex {
namespace {

using pw::Application;

// DropDownAt runs its own message loop and returns only when the form closes, so a test cannot act
// after calling it. Input and checks are queued from OnShow and handled in the order they were
// posted.
class DropDownTest : public pw::UiTest {
 protected:
  DropDownTest() {
    form->SetBounds(0, 0, 600, 400);
    target = new pw::TEdit(form.get());
    // Covers (400, 300) to (500, 321) of the parent, clear of the drop-down at its usual place. A
    // click at (450, 310) would therefore hit this edit if the drop-down let it through.
    target->SetBounds(400, 300, 100, 21);
    target->SetParent(form.get());
    target->OnMouseDown = [this](pw::TObject*, pw::TMouseButton, pw::TShiftState, int, int) { ++targetPresses; };
    ShowForm();
    dd = std::make_unique<TfmDropDown>(nullptr);
  }
  // Frees the drop-down first. Left to member order, calls would be destroyed before it, as
  // members go in reverse order of declaration.
  ~DropDownTest() override { dd.reset(); }

  // Runs the drop-down below (10, 20); what to do once it shows is posted from OnShow.
  void Drop(std::function<void()> whenShown, int x = 10, int y = 20) {
    dd->OnShow = [this, whenShown](pw::TObject*) {
      shown = true;
      whenShown();
    };
    // Blocks until the drop-down closes, which is why callers may capture their locals by
    // reference. With -1 for both sizes the form keeps its own, 394 x 186 in these tests.
    dd->DropDownAt(form.get(), x, y, -1, -1);
  }
  // A click inside the drop-down, in its client coordinates.
  void ClickInside(int x, int y) { pw::SimulateClick(*dd, x, y); }
  void ClickOnParent(int x, int y) { pw::SimulateClick(*form, x, y); }

  pw::TEdit* target;
  int targetPresses = 0;
  std::unique_ptr<TfmDropDown> dd;
  PostedCalls calls;
  bool shown = false;
};

TEST_F(DropDownTest, ANullParentRaisesBeforeAnythingShows) {
  try {
    dd->DropDownAt(nullptr, 0, 0, -1, -1);
    FAIL() << "no exception";
  } catch (const pw::Exception& e) {
    EXPECT_EQ(e.Message(), "DropDownForm must have a parent form.");
  }
  EXPECT_FALSE(dd->Visible());
}

TEST_F(DropDownTest, OpensBelowItsPointAndAnOutsideClickClosesItWithoutReachingAnyWindow) {
  bool visibleInLoop = false;
  Drop([&] {
    calls.Post([&] { visibleInLoop = dd->Visible(); });
    // The release of the click that opened the drop-down is not an outside click.
    pw::SimulateMouseUp(*form, 450, 310);
    // Queued between the release and the click, so it sees the state the release alone has left.
    calls.Post([&] { EXPECT_TRUE(dd->Visible()); });
    ClickOnParent(450, 310);
  });
  EXPECT_TRUE(shown);
  EXPECT_TRUE(visibleInLoop);
  EXPECT_FALSE(dd->Visible());
  EXPECT_EQ(dd->DropDownPosition(), TDropDownPosition::ddpBelow);
  EXPECT_EQ(dd->Left(), 10);
  EXPECT_EQ(dd->Top(), 20);
  EXPECT_EQ(dd->Width(), 394);
  EXPECT_EQ(dd->Height(), 186);
  // Drains the queue first, so a click passed on late would be counted before the check.
  Application().ProcessMessages();
  EXPECT_EQ(targetPresses, 0);
}

TEST_F(DropDownTest, OpensAboveWhenTheWorkAreaHasNoRoomBelow) {
  const int bottom = pw::WorkArea().Bottom;
  // Only 100 pixels remain below the point and the form needs 186, so it opens upward with its
  // bottom edge on the point: its top is at bottom - 286.
  Drop([&] { pw::SimulateKey(*form, pw::VK_ESCAPE); }, 10, bottom - 100);
  EXPECT_EQ(dd->DropDownPosition(), TDropDownPosition::ddpAbove);
  EXPECT_EQ(dd->Top(), bottom - 100 - 186);
  // Anchored past the bottom: the form's bottom edge goes to the work area's.
  Drop([&] { pw::SimulateKey(*form, pw::VK_ESCAPE); }, 10, bottom + 50);
  EXPECT_EQ(dd->Top(), bottom - 186);
  // A later drop with room below does not set the side back.
  Drop([&] { pw::SimulateKey(*form, pw::VK_ESCAPE); }, 10, 20);
  EXPECT_EQ(dd->Top(), 20);
  EXPECT_EQ(dd->DropDownPosition(), TDropDownPosition::ddpAbove);
}

TEST_F(DropDownTest, EscapeClosesAndNoControlSeesItsKeyDownWhileOtherKeysGoToTheDropDown) {
  auto* inner = new pw::TEdit(dd.get());
  inner->SetBounds(10, 10, 100, 21);
  inner->SetParent(dd.get());
  int innerEscapes = 0, outerEscapes = 0;
  inner->OnKeyDown = [&](pw::TObject*, std::uint16_t& key, pw::TShiftState) { innerEscapes += key == pw::VK_ESCAPE; };
  target->OnKeyDown = [&](pw::TObject*, std::uint16_t& key, pw::TShiftState) { outerEscapes += key == pw::VK_ESCAPE; };
  // The parent's edit holds the focus, so without the drop-down's rerouting the text would land
  // there. The inner edit receives "ab" without being focused by the test.
  target->SetFocus();
  Drop([&] {
    // Keys arrive at the window that kept the activation: the parent's.
    pw::SimulateText(*form, "ab");
    pw::SimulateKey(*form, pw::VK_ESCAPE);
  });
  // A stray Escape still waiting in the queue would reach one of the two handlers here.
  Application().ProcessMessages();
  EXPECT_EQ(inner->Text(), "ab");
  EXPECT_EQ(target->Text(), "");
  EXPECT_EQ(innerEscapes, 0);
  EXPECT_EQ(outerEscapes, 0);
  EXPECT_FALSE(dd->Visible());
}

TEST_F(DropDownTest, CloseFromAButtonOnTheFormEndsTheLoop) {
  auto* button = new TqexButton(dd.get());
  button->SetBounds(20, 20, 60, 22);
  button->SetParent(dd.get());
  dd->EndLoading();
  button->OnClick = [&](pw::TObject*) { dd->Close(); };
  bool closed = false;
  dd->OnClose = [&](pw::TObject*, pw::TCloseAction&) { closed = true; };
  // (40, 30) lies inside the button, which spans (20, 20) to (80, 42) of the drop-down.
  Drop([&] { ClickInside(40, 30); });
  EXPECT_TRUE(closed);
  EXPECT_FALSE(dd->Visible());
}

TEST_F(DropDownTest, DeactivationAndQuitEndTheLoopAndTheQuitIsConsumed) {
  Drop([&] { Application().PostMessage(0, pw::CM_DEACTIVATE); });
  EXPECT_FALSE(dd->Visible());
  Drop([&] { Application().PostMessage(0, pw::WM_QUIT); });
  EXPECT_FALSE(dd->Visible());
  // A quit message left in the queue, or posted again by the loop, would set Terminated here.
  Application().ProcessMessages();
  EXPECT_FALSE(Application().Terminated());
  // The window system's word that the focus left the application's window.
  Drop([&] { Application().PostInput(form->Handle(), pw::WM_ACTIVATE, 0); });
  EXPECT_FALSE(dd->Visible());
}

TEST_F(DropDownTest, APressInsideReleasedOutsideKeepsItOpenUntilTheNextOutsideClick) {
  bool openAfterDrag = false;
  // The press starts inside, so its release at (700, 500), far outside the form, still belongs to
  // it and does not count as an outside click. Only the following click on the parent closes the
  // form.
  Drop([&] {
    pw::SimulateMouseDown(*dd, 100, 100);
    pw::SimulateMouseMove(*dd, 700, 500, pw::MK_LBUTTON);
    pw::SimulateMouseUp(*dd, 700, 500);
    calls.Post([&] { openAfterDrag = dd->Visible(); });
    ClickOnParent(450, 310);
  });
  EXPECT_TRUE(openAfterDrag);
  EXPECT_FALSE(dd->Visible());
  Application().ProcessMessages();
  EXPECT_EQ(targetPresses, 0);
}

TEST_F(DropDownTest, ClicksInsideAreDispatchedEvenWhenTheyReachTheParentsWindow) {
  auto* inner = new pw::TEdit(dd.get());
  inner->SetBounds(10, 10, 100, 21);
  inner->SetParent(dd.get());
  int innerPresses = 0;
  inner->OnMouseDown = [&](pw::TObject*, pw::TMouseButton, pw::TShiftState, int, int) { ++innerPresses; };
  Drop([&] {
    // (30, 40) of the parent lies under the drop-down at (10, 20): its (20, 20).
    ClickOnParent(30, 40);
    pw::SimulateKey(*form, pw::VK_ESCAPE);
  });
  // Exactly one press: the click is translated into the drop-down's coordinates and delivered
  // once, neither taken for an outside click nor doubled.
  EXPECT_EQ(innerPresses, 1);
}

TEST_F(DropDownTest, TheParentKeepsItsCaptionActiveAndHearsNoActivationWhileHooked) {
  std::vector<std::pair<std::uint32_t, pw::WPARAM>> heard;
  pw::TWndMethod original = pw::GetWindowProc(form->Handle());
  // Installed before the drop-down opens, so it sits beneath the drop-down's own hook and records
  // only what that hook passes on, with any changed parameters.
  pw::SetWindowProc(form->Handle(), [&, original](pw::TMessage& m) {
    heard.emplace_back(m.Msg, m.WParam);
    original(m);
  });
  Drop([&] {
    // Showing happens while the drop-down is still dropping.
    Application().SendMessage(form->Handle(), pw::WM_NCACTIVATE, 0);
    calls.Post([&] {
      Application().SendMessage(form->Handle(), pw::WM_NCACTIVATE, 0);
      Application().SendMessage(form->Handle(), pw::CM_ACTIVATE);
    });
    pw::SimulateKey(*form, pw::VK_ESCAPE);
  });
  using Heard = std::vector<std::pair<std::uint32_t, pw::WPARAM>>;
  // The first message was sent with 0 while the form was dropping and arrives as 1, keeping the
  // caption active. The second, sent from the running loop, arrives unchanged. CM_ACTIVATE is
  // missing because the hook swallows it.
  EXPECT_EQ(heard, (Heard{{pw::WM_NCACTIVATE, 1}, {pw::WM_NCACTIVATE, 0}}));
  // After closing, the same message gets through, which shows that the hook has been removed.
  Application().SendMessage(form->Handle(), pw::CM_ACTIVATE);
  EXPECT_EQ(heard.back().first, pw::CM_ACTIVATE);
  // The recorder refers to locals of this test, so it has to be taken out before they go.
  pw::SetWindowProc(form->Handle(), original);
}

TEST_F(DropDownTest, AnExceptionInTheLoopHidesTheFormUnhooksTheParentAndGoesOn) {
  int activations = 0;
  pw::TWndMethod original = pw::GetWindowProc(form->Handle());
  pw::SetWindowProc(form->Handle(), [&, original](pw::TMessage& m) {
    activations += m.Msg == pw::CM_ACTIVATE;
    original(m);
  });
  // The exception is raised by a queued call inside the loop and must leave DropDownAt, not be
  // swallowed there.
  EXPECT_THROW(Drop([&] { calls.Post([] { throw pw::Exception("boom"); }); }), pw::Exception);
  EXPECT_FALSE(dd->Visible());
  Application().SendMessage(form->Handle(), pw::CM_ACTIVATE);
  // Exactly one: the message sent after the failure reaches the parent's procedure again, so the
  // hook was removed on the error path too.
  EXPECT_EQ(activations, 1);
  pw::SetWindowProc(form->Handle(), original);
}

TEST_F(DropDownTest, SizingEdgesFollowTheSideItOpenedOn) {
  std::vector<pw::LRESULT> below, above;
  auto hit = [&](int x, int y) { return dd->Perform(pw::WM_NCHITTEST, 0, pw::MAKELPARAM(x, y)); };
  Drop([&] {
    calls.Post([&] {
      // Form at (10, 20), 394 x 186: right edge 404, bottom 206.
      below = {hit(400, 200), hit(100, 203), hit(402, 100), hit(100, 100), hit(12, 100), hit(100, 22)};
    });
    pw::SimulateKey(*form, pw::VK_ESCAPE);
  });
  EXPECT_EQ(below, (std::vector<pw::LRESULT>{pw::HTBOTTOMRIGHT, pw::HTBOTTOM, pw::HTRIGHT, pw::HTCLIENT,
                                             pw::HTCLIENT, pw::HTCLIENT}));
  const int bottom = pw::WorkArea().Bottom;
  Drop(
      [&] {
        calls.Post([&] {
          const int top = dd->Top();
          // Opened above, the sizing edge moves from the bottom to the top, since the bottom edge
          // now rests on the anchor.
          above = {hit(402, top + 2), hit(100, top + 2), hit(402, top + 100), hit(100, top + 180)};
        });
        pw::SimulateKey(*form, pw::VK_ESCAPE);
      },
      10, bottom - 10);
  EXPECT_EQ(above, (std::vector<pw::LRESULT>{pw::HTTOPRIGHT, pw::HTTOP, pw::HTRIGHT, pw::HTCLIENT}));
  dd->SetSizable(false);
  EXPECT_EQ(hit(402, dd->Top() + 2), pw::HTCLIENT);
}

TEST_F(DropDownTest, DraggingTheBottomRightCornerSizesTheFormAndTheReleaseOutsideDoesNotCloseIt) {
  bool openAfterSizing = false;
  Drop([&] {
    // The corner is at client (392, 184); the drag ends outside the old bounds.
    pw::SimulateMouseDown(*dd, 392, 184);
    pw::SimulateMouseMove(*dd, 452, 234, pw::MK_LBUTTON);
    pw::SimulateMouseUp(*dd, 452, 234);
    calls.Post([&] { openAfterSizing = dd->Visible(); });
    // The form has grown to a right edge of 464 and a bottom of 256, so (550, 390) is still
    // outside it and closes it.
    ClickOnParent(550, 390);
  });
  EXPECT_TRUE(openAfterSizing);
  EXPECT_EQ(dd->Width(), 394 + 60);
  EXPECT_EQ(dd->Height(), 186 + 50);
}

TEST_F(DropDownTest, AnimationResolutionAndRollDownFrames) {
  dd->SetAnimationResolution(0);
  EXPECT_EQ(dd->AnimationResolution(), 1);
  dd->SetAnimationResolution(-5);
  EXPECT_EQ(dd->AnimationResolution(), 1);
  struct Case {
    int height, resolution, step, frames;
  };
  // The step is height / resolution rounded to nearest and at least 1; the frames are height /
  // step, also rounded. For 184: 11.5 gives 12, and 15.33 gives 15. For 100: 6.25 gives 6, and
  // 16.67 gives 17. Frames times step may miss the height: 15 * 12 is only 180.
  for (const Case& c : {Case{184, 16, 12, 15}, Case{100, 16, 6, 17}, Case{7, 16, 1, 7}, Case{8, 16, 1, 8}}) {
    int step = 0;
    EXPECT_EQ(TfmDropDown::RollDownFrames(c.height, c.resolution, step), c.frames) << c.height;
    EXPECT_EQ(step, c.step) << c.height;
  }
}

TEST_F(DropDownTest, ARollDownEndsWithTheWholeFormShown) {
  dd->SetAnimateDropDown(true);
  dd->SetRollDownSpeed(0);
  dd->SetColor(pw::clRed);
  int heightInLoop = 0;
  pw::TColor inside = 0;
  Drop([&] {
    calls.Post([&] {
      heightInLoop = dd->Height();
      // The point is close to the bottom of the 186-pixel form, so it is red only if the last part
      // has been painted as well.
      inside = dd->BackBuffer().Pixel(200, 180);
    });
    pw::SimulateKey(*form, pw::VK_ESCAPE);
  });
  EXPECT_EQ(heightInLoop, 186);
  EXPECT_EQ(inside, pw::clRed);
}

}  // namespace
}  // namespace qex
