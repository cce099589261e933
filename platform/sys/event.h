// An auto-reset event: Signal wakes one waiter, or the next one to wait when none waits yet,
// and the event then falls back to not signalled.
#ifndef PLATFORM_SYS_EVENT_H
#define PLATFORM_SYS_EVENT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pw {

// A wait of this many milliseconds has no time limit.
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;

class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Signal();
  // True when the event was signalled within ms milliseconds (INFINITE: no limit); the wait
  // consumes the signal.
  bool WaitFor(std::uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace pw

#endif  // PLATFORM_SYS_EVENT_H
