// The message queue, timers on the manual clock, and the loop's refusal to wait for ever.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/exception.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/window_handle.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

// Exercises the application's message queue, timers, idle wait, hooks, help requests and window
// lookup. A Recorder owns a window whose procedure appends what it receives to seen, so the tests
// read delivery order and content from that vector. Posted messages get there when ProcessMessages
// or HandleMessage pumps the queue, sent ones within the call itself. Timers follow the fixture's
// manual clock, so a test advances clock first and pumps afterwards. The OnMessage and OnHelp
// hooks capture locals by reference and are set back to nullptr before those locals go out of
// scope.
class Recorder {
 public:
  // The window procedure captures this, so a Recorder must stay at one address while its window
  // lives.
  Recorder() : handle(AllocateHWnd([this](TMessage& m) { seen.push_back(m); })) {}
  // The destructor body runs before the members are destroyed, so the window is gone before seen
  // is.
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
  // The sent message overtakes the two still queued: WM_USER + 3 becomes seen[0], and the posted
  // pair follows at 1 and 2 once the queue is pumped.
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
  // The range includes both ends, and a window of 0 matches any window. The loop runs before
  // anything is pumped, so all five cases look at the same two waiting messages.
  for (const auto& c : cases) EXPECT_EQ(Application().PeekMessage(c.hwnd, c.first, c.last), c.waiting) << c.first;
  EXPECT_TRUE(a.seen.empty());
  Application().ProcessMessages();
  EXPECT_EQ(a.seen.size(), 1u) << "the peeked message still arrives";
  // Window 0 with the full number range matches whatever is queued, so false here means that the
  // pump left nothing behind.
  EXPECT_FALSE(Application().PeekMessage(0, 0, 0xFFFFFFFF));
}

TEST_F(ApplicationTest, MessagesForAWindowThatIsGoneAreDropped) {
  auto r = std::make_unique<Recorder>();
  // The handle is copied out because r.reset() destroys the Recorder that holds it.
  const HWND h = r->handle;
  Application().PostMessage(h, WM_USER);
  r.reset();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_NO_THROW(Application().ProcessMessages());
  // With the window gone, posting already reports failure, unlike the first message, which was
  // queued while the window still existed.
  EXPECT_FALSE(Application().PostMessage(h, WM_USER));
}

TEST_F(ApplicationTest, TimersFireOnTheClockOncePerDueTurn) {
  Recorder r;
  Application().SetTimer(r.handle, 7, 200);
  // One millisecond short of the 200 ms interval, so the pump must deliver nothing; the next
  // Advance(1) reaches it exactly.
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
  // 1000 ms span five intervals of 200 ms, yet the count goes only from 1 to 2.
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
  // Empties the queue first, so that HandleMessage has nothing to deliver and must wait.
  Application().ProcessMessages();
  // With no message and no timer pending, nothing could ever move the manual clock on, so the wait
  // throws instead of hanging.
  EXPECT_THROW(Application().HandleMessage(), Exception);
}

TEST_F(ApplicationTest, TimerComponentFiresWhileEnabled) {
  // The timer lives on the stack, so it gets no owner that would delete it.
  TTimer timer(nullptr);
  int ticks = 0;
  timer.SetInterval(100);
  timer.SetOnTimer([&](TObject*) { ++ticks; });
  clock.Advance(100);
  Application().ProcessMessages();
  EXPECT_EQ(ticks, 1);
  timer.SetEnabled(false);
  // Five more intervals pass, but a disabled timer adds no ticks.
  clock.Advance(500);
  Application().ProcessMessages();
  EXPECT_EQ(ticks, 1);
}

TEST_F(ApplicationTest, MessageHookSeesAndCanSwallowPostedMessages) {
  Recorder r;
  int hooked = 0;
  Application().OnMessage = [&](TMsg& msg, bool& handled) {
    ++hooked;
    // The hook runs for both posted messages, and setting handled keeps the first from the window:
    // hooked is 2 while seen holds only WM_USER + 2.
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

TEST_F(ApplicationTest, HelpRequestsGoToTheHelpHandler) {
  // Nobody answers: no help system of the platform starts, the request fails.
  EXPECT_FALSE(Application().HelpContext(7));
  std::vector<std::pair<std::uint16_t, std::intptr_t>> seen;
  std::string keyword;
  Application().OnHelp = [&](std::uint16_t command, std::intptr_t data, bool& callHelp) {
    EXPECT_TRUE(callHelp);
    seen.emplace_back(command, data);
    // For HELP_KEY the data is a pointer to the keyword's characters, so the text is copied during
    // the call instead of keeping the pointer.
    if (command == HELP_KEY) keyword = reinterpret_cast<const char*>(data);
    callHelp = false;
    return true;
  };
  EXPECT_TRUE(Application().HelpContext(7));
  EXPECT_TRUE(Application().HelpKeyword("Invoices"));
  EXPECT_TRUE(Application().HelpCommand(HELP_COMMAND, 3));
  Application().OnHelp = nullptr;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(HELP_CONTEXT, std::intptr_t{7}));
  EXPECT_EQ(seen[1].first, HELP_KEY);
  EXPECT_EQ(keyword, "Invoices");
  EXPECT_EQ(seen[2], std::make_pair(HELP_COMMAND, std::intptr_t{3}));
}

// The window under a screen point: the innermost shown, enabled windowed control; graphic
// controls belong to the window they lie on; hidden forms and points outside give none.
TEST_F(ApplicationTest, WindowFromPointFindsTheInnermostWindowedControl) {
  // Control bounds are relative to the parent and add up to screen positions: inner starts at 100
  // + 10 + 20 = 130 across and 50 + 10 + 20 = 80 down, so (135, 85) lies inside it. The right and
  // bottom edges are exclusive: 100 + 200 = 300 is already outside.
  form->SetBounds(100, 50, 200, 100);
  auto* panel = new TPanel(form.get());
  panel->SetParent(form.get());
  panel->SetBounds(10, 10, 120, 80);
  auto* inner = new TPanel(form.get());
  // The form owns the panel and frees it, while the parent decides where it lies and which window
  // contains it.
  inner->SetParent(panel);
  inner->SetBounds(20, 20, 40, 30);
  auto* disabled = new TPanel(form.get());
  disabled->SetParent(panel);
  disabled->SetBounds(70, 20, 40, 30);
  disabled->SetEnabled(false);
  auto* bevel = new TBevel(form.get());
  bevel->SetParent(form.get());
  bevel->SetBounds(150, 10, 30, 30);
  EXPECT_EQ(WindowFromPoint({135, 85}), 0u) << "hidden form";
  ShowForm();
  struct Case {
    TPoint screen;
    HWND expected;
  };
  const Case cases[] = {
      {{135, 85}, inner->Handle()},     // inside the inner panel
      {{115, 65}, panel->Handle()},     // on the outer panel only
      {{185, 85}, panel->Handle()},     // a disabled window gives its parent
      {{255, 65}, form->Handle()},      // a graphic control lies on the form's window
      {{295, 145}, form->Handle()},     // the form's last pixel
      {{300, 150}, 0u},                 // just outside
      {{5, 5}, 0u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WindowFromPoint(c.screen), c.expected) << c.screen.X << "," << c.screen.Y;

  // The active form lies above another one at the same place.
  TForm other(nullptr);
  other.SetBounds(100, 50, 200, 100);
  other.EndLoading();
  other.Show();
  // Both forms cover the point, so the active form alone decides the answer, and switching it must
  // flip the result.
  Application().SetActiveForm(form.get());
  EXPECT_EQ(WindowFromPoint({255, 65}), form->Handle());
  Application().SetActiveForm(&other);
  EXPECT_EQ(WindowFromPoint({255, 65}), other.Handle());
}

}  // namespace
}  // namespace pw
