// Atomic compare-exchange over std::atomic_ref, so that counters stay plain integer fields of
// headers and objects.
#include "platform/sys/interlocked.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace pw {

std::int32_t InterlockedCompareExchange(std::int32_t* target, std::int32_t exchange,
                                        std::int32_t comparand) {
  std::atomic_ref<std::int32_t> ref(*target);
  ref.compare_exchange_strong(comparand, exchange, std::memory_order_seq_cst);
  return comparand;  // on failure compare_exchange_strong loaded the current value into it
}

void Sleep(std::uint32_t ms) {
  if (ms == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace pw
