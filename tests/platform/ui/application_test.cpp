// The message queue, timers on the manual clock, and the loop's refusal to wait for ever.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/exception.h"
#include "platform/ui/window_handle.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

class Recorder {
 public:
  Recorder() : handle(AllocateHWnd([this](TMessage& m) { seen.push_back(m); })) {}
  ~Recorder() { DeallocateHWnd(handle); }
  HWND handle;
  std::vector<TMessage> seen;
};

using ApplicationTest = UiTest;

TEST_F(ApplicationTest, PostedMessagesArriveInOrderAndSentOnesAtOnce) {
  Recorder r;
  Application().PostMessage(r.handle, WM_USER + 1, 10, 20);
  Application().PostMessage(r.handle, WM_USER + 2);
  EXPECT_TRUE(r.seen.empty());
  Application().SendMessage(r.handle, WM_USER + 3);
  ASSERT_EQ(r.seen.size(), 1u);
  Application().ProcessMessages();
  ASSERT_EQ(r.seen.size(), 3u);
  EXPECT_EQ(r.seen[1].Msg, WM_USER + 1);
  EXPECT_EQ(r.seen[1].WParam, 10u);
  EXPECT_EQ(r.seen[1].LParam, 20);
  EXPECT_EQ(r.seen[2].Msg, WM_USER + 2);
}

TEST_F(ApplicationTest, PeekingLooksAtWaitingMessagesWithoutTakingThem) {
  Recorder a, b;
  Application().PostMessage(a.handle, WM_KEYDOWN, 'A');
  Application().PostMessage(b.handle, WM_MOUSEMOVE);
  const struct {
    HWND hwnd;
    std::uint32_t first, last;
    bool waiting;
  } cases[] = {
      {a.handle, WM_KEYDOWN, WM_KEYDOWN, true},
      {b.handle, WM_KEYDOWN, WM_KEYDOWN, false},  // another window's key
      {0, WM_MOUSEFIRST, WM_MOUSEWHEEL, true},     // any window
      {a.handle, WM_MOUSEFIRST, WM_MOUSEWHEEL, false},
      {b.handle, WM_CHAR, WM_CHAR, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Application().PeekMessage(c.hwnd, c.first, c.last), c.waiting) << c.first;
  EXPECT_TRUE(a.seen.empty());
  Application().ProcessMessages();
  EXPECT_EQ(a.seen.size(), 1u) << "the peeked message still arrives";
  EXPECT_FALSE(Application().PeekMessage(0, 0, 0xFFFFFFFF));
}

TEST_F(ApplicationTest, MessagesForAWindowThatIsGoneAreDropped) {
  auto r = std::make_unique<Recorder>();
  const HWND h = r->handle;
  Application().PostMessage(h, WM_USER);
  r.reset();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_NO_THROW(Application().ProcessMessages());
  EXPECT_FALSE(Application().PostMessage(h, WM_USER));
}

TEST_F(ApplicationTest, TimersFireOnTheClockOncePerDueTurn) {
  Recorder r;
  Application().SetTimer(r.handle, 7, 200);
  clock.Advance(199);
  Application().ProcessMessages();
  EXPECT_TRUE(r.seen.empty());
  clock.Advance(1);
  Application().ProcessMessages();
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].Msg, WM_TIMER);
  EXPECT_EQ(r.seen[0].WParam, 7u);
  // Several intervals passing give one message, as on the original.
  clock.Advance(1000);
  Application().ProcessMessages();
  EXPECT_EQ(r.seen.size(), 2u);
  EXPECT_TRUE(Application().KillTimer(r.handle, 7));
  clock.Advance(1000);
  Application().ProcessMessages();
  EXPECT_EQ(r.seen.size(), 2u);
}

TEST_F(ApplicationTest, WaitingJumpsTheManualClockToTheNextTimer) {
  Recorder r;
  Application().SetTimer(r.handle, 1, 500);
  Application().HandleMessage();  // nothing to do: the clock moves to the timer
  EXPECT_EQ(clock.NowMs(), 500);
  Application().HandleMessage();
  ASSERT_EQ(r.seen.size(), 1u);
  Application().KillTimer(r.handle, 1);
}

TEST_F(ApplicationTest, WaitingForInputThatCannotComeFails) {
  Application().ProcessMessages();
  EXPECT_THROW(Application().HandleMessage(), Exception);
}

TEST_F(ApplicationTest, TimerComponentFiresWhileEnabled) {
  TTimer timer(nullptr);
  int ticks = 0;
  timer.SetInterval(100);
  timer.SetOnTimer([&](TObject*) { ++ticks; });
  clock.Advance(100);
  Application().ProcessMessages();
  EXPECT_EQ(ticks, 1);
  timer.SetEnabled(false);
  clock.Advance(500);
  Application().ProcessMessages();
  EXPECT_EQ(ticks, 1);
}

TEST_F(ApplicationTest, MessageHookSeesAndCanSwallowPostedMessages) {
  Recorder r;
  int hooked = 0;
  Application().OnMessage = [&](TMsg& msg, bool& handled) {
    ++hooked;
    handled = msg.message == WM_USER + 1;
  };
  Application().PostMessage(r.handle, WM_USER + 1);
  Application().PostMessage(r.handle, WM_USER + 2);
  Application().ProcessMessages();
  Application().OnMessage = nullptr;
  EXPECT_EQ(hooked, 2);
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].Msg, WM_USER + 2);
}

}  // namespace
}  // namespace pw
