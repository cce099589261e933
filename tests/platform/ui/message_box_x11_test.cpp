// Message boxes on an X server answer the keys a user gives them: Enter the default button,
// Escape Cancel (or OK when that is the only button), and Escape nothing where there is no
// Cancel. Nobody gives the box the focus here: with no window manager to do it, the box takes
// it itself, or the keys would go to whatever window lies under the pointer; it keeps it when
// the user turns to another window of the program, by a click or, under a window manager that
// follows the pointer, by pointing at it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "tests/support/x11_server.h"

namespace pw {
namespace {

class MessageBoxX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    ASSERT_TRUE(testing::SwitchToServer(server_));
    switched_ = true;
  }
  void TearDown() override {
    if (switched_) Application().SetBackend(MakeHeadlessBackend());
    Application().ProcessMessages();
  }

  testing::VirtualServer server_;
  bool switched_ = false;
};

TEST_F(MessageBoxX11Test, EnterAndEscapeAnswerAsTheButtonsWould) {
  struct Case {
    const char* name;
    unsigned flags;
    const char* keys;
    int answer;
  };
  const Case cases[] = {
      {"Enter on OK", MB_OK, "Return", IDOK},
      {"Escape on OK alone", MB_OK, "Escape", IDOK},
      {"Enter on Yes", MB_YESNO, "Return", IDYES},
      {"Enter on the second button made default", MB_YESNO | MB_DEFBUTTON2, "Return", IDNO},
      {"Escape with Cancel", MB_YESNOCANCEL, "Escape", IDCANCEL},
      {"Escape on OK and Cancel", MB_OKCANCEL, "Escape", IDCANCEL},
      {"Escape without Cancel is no answer", MB_YESNO, "Escape Return", IDYES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string caption = std::string("Box ") + c.name;
    // Another client waits until the box can be seen, then types.
    testing::RunCommand(server_.Display(),
                        "bash -c 'xdotool search --sync --onlyvisible --name \"" + caption +
                            "\" >/dev/null; xdotool key " + c.keys + "' >/dev/null 2>&1 &");
    EXPECT_EQ(c.answer, MessageBox("Go on?", caption, c.flags));
  }
}

// Once the box is answered the keyboard goes back to the window it was opened from; with no
// window manager, X would hand it to the root window and the next keys would go to whatever
// window lies under the pointer.
TEST_F(MessageBoxX11Test, TheKeyboardGoesBackToTheWindowTheBoxWasOpenedFrom) {
  TForm owner(nullptr);
  owner.SetCaption("Owner of the box");
  owner.SetBounds(40, 40, 300, 200);
  owner.EndLoading();
  owner.Show();
  const auto focused = [&] { return testing::RunCommand(server_.Display(), "xdotool getwindowfocus"); };
  const std::string window =
      testing::RunCommand(server_.Display(), "xdotool search --sync --onlyvisible --name 'Owner of the box'");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(testing::PumpUntil([&] { return focused() == window; }, 5000)) << "the shown form takes the keyboard";
  // The answer waits until the box has taken the keyboard from the owner, once X has shown it.
  testing::RunCommand(server_.Display(),
                      "bash -c 'xdotool search --sync --onlyvisible --name \"The box\" >/dev/null; "
                      "for i in $(seq 100); do [ \"$(xdotool getwindowfocus)\" != \"" + window.substr(0, window.find('\n')) +
                          "\" ] && break; sleep 0.05; done; xdotool key Return' >/dev/null 2>&1 &");
  EXPECT_EQ(IDOK, MessageBox("Go on?", "The box", MB_OK));
  EXPECT_TRUE(testing::PumpUntil([&] { return focused() == window; }, 5000)) << focused();
}

// While the box waits for its answer, the user turns to the window it was opened from (the
// xdotool steps given), then presses Enter: the box gets it, since that window takes no input
// meanwhile and keys it got would be lost. Should Enter go astray, Escape given to the box
// itself ends it with Cancel.
int AnswerAfterTurningToTheOwner(const std::string& display, const std::string& steps) {
  TForm owner(nullptr);
  owner.SetCaption("Owner turned to");
  owner.SetBounds(20, 20, 300, 200);
  owner.EndLoading();
  owner.Show();
  const std::string window = testing::RunCommand(display, "xdotool search --sync --onlyvisible --name 'Owner turned to'");
  if (window.empty()) return 0;
  const std::string id = window.substr(0, window.find('\n'));
  if (!testing::PumpUntil([&] { return testing::RunCommand(display, "xdotool getwindowfocus") == window; }, 5000)) return 0;
  testing::RunCommand(display,
                      "bash -c 'box=$(xdotool search --sync --onlyvisible --name \"Box over the owner\" | head -1); "
                      "for i in $(seq 100); do [ \"$(xdotool getwindowfocus)\" != " + id + " ] && break; sleep 0.05; done; "
                      "xdotool " + steps + " sleep 0.5 key Return sleep 2; "
                      "xdotool search --onlyvisible --name \"Box over the owner\" >/dev/null && "
                      "xdotool windowfocus $box sleep 0.2 key Escape' >/dev/null 2>&1 &");
  return MessageBox("Go on?", "Box over the owner", MB_OKCANCEL);
}

// A click on the owner's corner, away from the box.
TEST_F(MessageBoxX11Test, AClickOnAnotherWindowLeavesTheKeyboardWithTheBox) {
  EXPECT_EQ(IDOK, AnswerAfterTurningToTheOwner(server_.Display(), "mousemove 40 40 click 1"))
      << "Enter did not reach the box";
}

// A window manager that gives the keyboard to the window under the pointer: the pointer moved
// onto the owner is enough.
TEST_F(MessageBoxX11Test, UnderAWindowManagerThePointerOnAnotherWindowLeavesTheKeyboardWithTheBox) {
  ASSERT_EQ(access("/usr/bin/evilwm", X_OK), 0) << "evilwm is missing (scripts/setup installs it)";
  testing::WindowManager manager(server_.Display());
  ASSERT_TRUE(manager.Running()) << "the window manager did not start";
  EXPECT_EQ(IDOK, AnswerAfterTurningToTheOwner(server_.Display(), "mousemove 40 40")) << "Enter did not reach the box";
}

}  // namespace
}  // namespace pw
