// Message boxes on an X server answer the keys a user gives them: Enter the default button,
// Escape Cancel (or OK when that is the only button), and Escape nothing where there is no
// Cancel. Nobody gives the box the focus here: with no window manager to do it, the box takes
// it itself, or the keys would go to whatever window lies under the pointer; it keeps it when
// another window of the program is clicked.
#include <gtest/gtest.h>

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

// While the box waits for its answer, a click on the window it was opened from leaves the
// keyboard with the box: that window takes no input meanwhile, so keys it got would be lost and
// the box could not be answered from the keyboard any more.
TEST_F(MessageBoxX11Test, AClickOnAnotherWindowLeavesTheKeyboardWithTheBox) {
  TForm owner(nullptr);
  owner.SetCaption("Owner clicked");
  owner.SetBounds(20, 20, 300, 200);
  owner.EndLoading();
  owner.Show();
  const std::string window =
      testing::RunCommand(server_.Display(), "xdotool search --sync --onlyvisible --name 'Owner clicked'");
  ASSERT_FALSE(window.empty());
  const std::string id = window.substr(0, window.find('\n'));
  ASSERT_TRUE(testing::PumpUntil([&] { return testing::RunCommand(server_.Display(), "xdotool getwindowfocus") == window; },
                                 5000));
  // Once the box has the keyboard: a click on the owner's corner, away from the box, then Enter.
  // Should Enter go astray, Escape given to the box itself ends it with Cancel.
  testing::RunCommand(server_.Display(),
                      "bash -c 'box=$(xdotool search --sync --onlyvisible --name \"Box over the owner\" | head -1); "
                      "for i in $(seq 100); do [ \"$(xdotool getwindowfocus)\" != " + id + " ] && break; sleep 0.05; done; "
                      "xdotool mousemove 40 40 click 1 sleep 0.5 key Return sleep 2; "
                      "xdotool search --onlyvisible --name \"Box over the owner\" >/dev/null && "
                      "xdotool windowfocus $box sleep 0.2 key Escape' >/dev/null 2>&1 &");
  EXPECT_EQ(IDOK, MessageBox("Go on?", "Box over the owner", MB_OKCANCEL)) << "Enter did not reach the box";
}

}  // namespace
}  // namespace pw
