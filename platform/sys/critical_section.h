// A critical section: a lock that the thread holding it may take again, and must leave as
// often as it entered.
#ifndef PLATFORM_SYS_CRITICAL_SECTION_H
#define PLATFORM_SYS_CRITICAL_SECTION_H

#include <mutex>

namespace pw {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace pw

#endif  // PLATFORM_SYS_CRITICAL_SECTION_H
