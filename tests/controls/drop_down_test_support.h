// Test helpers for drop-downs: a call posted through the message queue, so that a test can
// act and look at the state from inside a drop-down's own loop, in order with posted input.
#ifndef TESTS_CONTROLS_DROP_DOWN_TEST_SUPPORT_H
#define TESTS_CONTROLS_DROP_DOWN_TEST_SUPPORT_H

#include <deque>
#include <functional>

#include "platform/ui/application.h"
#include "platform/ui/window_handle.h"

namespace qex {

class PostedCalls {
 public:
  PostedCalls() {
    handle_ = pw::AllocateHWnd([this](pw::TMessage& m) {
      if (m.Msg != pw::WM_USER || calls_.empty()) return;
      std::function<void()> call = std::move(calls_.front());
      calls_.pop_front();
      call();
    });
  }
  ~PostedCalls() { pw::DeallocateHWnd(handle_); }
  PostedCalls(const PostedCalls&) = delete;
  PostedCalls& operator=(const PostedCalls&) = delete;

  void Post(std::function<void()> call) {
    calls_.push_back(std::move(call));
    pw::Application().PostMessage(handle_, pw::WM_USER);
  }

 private:
  pw::HWND handle_ = 0;
  std::deque<std::function<void()>> calls_;
};

}  // namespace qex

#endif  // TESTS_CONTROLS_DROP_DOWN_TEST_SUPPORT_H
