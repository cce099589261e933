// A form's own scroll bars in a real X server, with and without a window manager: the form is
// made smaller than its controls by resizing its window, shows its vertical bar, and its
// content moves with the wheel, a click on the bar's track and a Tab to a control scrolled
// away, each time read back from the screen. Screenshots go to PAGEWELL_SHOTS when it names a
// folder. Skipped only where no X server can be started.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "controls/buttons.h"
#include "platform/core/colors.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/scroll_bar.h"
#include "tests/support/x11_server.h"

extern char** environ;

namespace qex {
namespace {

using namespace pw::testing;  // NOLINT: the shared X server helpers

// A block of one colour that takes the focus.
class Block : public pw::TCustomControl {
 public:
  Block(pw::TWinControl* parent, int top, pw::TColor colour) : pw::TCustomControl(parent) {
    SetBounds(20, top, 120, 40);
    SetColor(colour);
    SetTabStop(true);
    SetParent(parent);
  }
};

// The parameter: whether a window manager runs.
class FormScrollX11Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (scripts/setup installs it)";
    if (GetParam()) {
      ASSERT_EQ(access("/usr/bin/evilwm", X_OK), 0) << "evilwm is missing (scripts/setup installs it)";
      manager_ = std::make_unique<WindowManager>(server_.Display());
      ASSERT_TRUE(manager_->Running()) << "the window manager did not start";
    }
    ASSERT_TRUE(pw::testing::SwitchToServer(server_));
    switched_ = true;
  }
  void TearDown() override {
    if (switched_) pw::Application().SetBackend(pw::MakeHeadlessBackend());
    pw::Application().ProcessMessages();
  }

  std::string Run(const std::string& command) { return RunCommand(server_.Display(), command); }
  void Settle() { PumpUntil([] { return false; }, 300); }
  // The screen as it is now, kept for a person to look at when PAGEWELL_SHOTS names a folder.
  void Shoot(const std::string& name, pw::TBitmap& shot) {
    Screenshot(server_.Display(), shot);
    if (const char* folder = std::getenv("PAGEWELL_SHOTS"))
      shot.SaveToPNG(std::string(folder) + "/form_scroll_" + name + (GetParam() ? "_wm" : "_bare") + ".png");
  }
  // How many pixels of a colour a rectangle of the form's client area shows on the screen.
  static int Count(const pw::TBitmap& shot, const pw::TCustomForm& form, pw::TRect r, pw::TColor colour) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) n += shot.Pixel(form.Left() + x, form.Top() + y) == colour;
    return n;
  }

  VirtualServer server_{"800x700x24"};  // room for the form at its first size
  std::unique_ptr<WindowManager> manager_;
  bool switched_ = false;
};

TEST_P(FormScrollX11Test, AFormSmallerThanItsControlsScrollsThemIntoSight) {
  pw::TForm form(nullptr);
  form.SetCaption("Pagewell scrolling");
  form.SetBounds(60, 40, 300, 620);
  auto* top = new Block(&form, 20, pw::clBlue);
  auto* low = new Block(&form, 300, pw::clRed);
  auto* button = new TqexButton(&form);
  button->SetBounds(20, 560, 120, 40);
  button->SetCaption("Far");
  button->SetTabStop(true);
  button->SetParent(&form);
  form.EndLoading();
  form.Show();
  std::string window;
  PumpUntil([&] {
    window = Run("xdotool search --onlyvisible --name 'Pagewell scrolling'");
    return !window.empty();
  }, 5000);
  ASSERT_FALSE(window.empty()) << "the form's window did not appear";
  window = window.substr(0, window.find('\n'));
  Settle();
  ASSERT_FALSE(form.VertScrollBar().IsScrollBarVisible()) << "everything fits at first";

  // The user makes the window shorter than the controls: the bar appears along the right edge.
  Run("xdotool windowsize " + window + " 300 200");
  ASSERT_TRUE(PumpUntil([&] { return form.Height() == 200; }, 5000)) << "the window was not resized";
  Settle();
  pw::TBitmap shot;
  Shoot("1_shown", shot);
  ASSERT_TRUE(form.VertScrollBar().IsScrollBarVisible());
  EXPECT_FALSE(form.HorzScrollBar().IsScrollBarVisible());
  const pw::TRect bar = pw::Rect(300 - pw::kScrollBarSize, 0, 300, 200);
  EXPECT_GT(Count(shot, form, bar, pw::GetSysColor(pw::COLOR_BTNFACE)), 200) << "no bar on the screen";
  const pw::TRect thumb = form.WindowScrollBars()->ThumbRect(pw::SB_VERT);
  ASSERT_FALSE(thumb.IsEmpty());
  EXPECT_EQ(thumb.Top, pw::kScrollBarSize) << "the thumb starts at the top";
  EXPECT_GT(Count(shot, form, pw::Rect(30, 30, 130, 50), pw::clBlue), 1500);
  EXPECT_EQ(Count(shot, form, pw::Rect(0, 0, 284, 200), pw::clRed), 0);

  // A notch of the wheel over the form's face scrolls by three lines.
  Run("xdotool mousemove --window " + window + " 200 100 click 5");
  ASSERT_TRUE(PumpUntil([&] { return form.VertScrollBar().Position() == 48; }, 5000))
      << "position " << form.VertScrollBar().Position();
  Settle();
  Shoot("2_wheel", shot);
  EXPECT_EQ(top->Top(), 20 - 48);
  EXPECT_EQ(Count(shot, form, pw::Rect(30, 0, 130, 10), pw::clBlue), 1000) << "the blue block moved up";
  EXPECT_EQ(Count(shot, form, pw::Rect(30, 15, 130, 30), pw::clBlue), 0);

  // A click on the track below the thumb scrolls one client height: the red block comes in.
  Run("xdotool mousemove --window " + window + " 292 170 click 1");
  ASSERT_TRUE(PumpUntil([&] { return form.VertScrollBar().Position() == 248; }, 5000))
      << "position " << form.VertScrollBar().Position();
  Settle();
  Shoot("3_track", shot);
  EXPECT_EQ(low->Top(), 300 - 248);
  EXPECT_GT(Count(shot, form, pw::Rect(30, 55, 130, 90), pw::clRed), 3000) << "the red block is not where it now is";
  EXPECT_EQ(Count(shot, form, pw::Rect(0, 0, 284, 200), pw::clBlue), 0);
  EXPECT_GT(form.WindowScrollBars()->ThumbRect(pw::SB_VERT).Top, thumb.Top) << "the thumb did not follow";

  // Tab from the red block to the button scrolled away below: the form brings it into sight
  // and it is drawn at its new place, its black outline at the client area's bottom.
  low->SetFocus();
  Run("xdotool windowfocus --sync " + window + " key Tab");
  ASSERT_TRUE(PumpUntil([&] { return form.ActiveControl() == button; }, 5000)) << "the Tab did not arrive";
  Settle();
  Shoot("4_tab", shot);
  EXPECT_EQ(button->Top() + button->Height(), 200);
  EXPECT_EQ(shot.Pixel(form.Left() + 80, form.Top() + 160), pw::clBlack) << "the button's top edge";
  EXPECT_EQ(shot.Pixel(form.Left() + 30, form.Top() + 162), form.BackBuffer().Pixel(30, 162));
  EXPECT_NE(shot.Pixel(form.Left() + 30, form.Top() + 162), pw::GetSysColor(pw::COLOR_BTNFACE));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAWindowManager, FormScrollX11Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("UnderAWindowManager") : std::string("Bare");
                         });

}  // namespace
}  // namespace qex
