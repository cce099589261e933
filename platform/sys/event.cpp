// Auto-reset event over a mutex, a condition variable and a flag.
#include "platform/sys/event.h"

#include <chrono>

namespace pw {

// Notifies under the lock: the woken waiter may free the event as soon as the lock is free.
void Event::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = true;
  changed_.notify_one();
}

bool Event::WaitFor(std::uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ms == INFINITE) {
    changed_.wait(lock, [this] { return signalled_; });
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                [this] { return signalled_; })) {
    return false;
  }
  signalled_ = false;
  return true;
}

}  // namespace pw
