/*
 * Checks that a compare-exchange on a plain 32-bit integer swaps only on a match and hands back
 * the value it found, then builds a counter shared by threads on it.
 */
#include "platform/sys/interlocked.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pw {
namespace {

TEST(Interlocked, CompareExchangeSwapsOnlyOnMatchAndReturnsTheOldValue) {
  std::int32_t v = 5;
  EXPECT_EQ(5, InterlockedCompareExchange(&v, 9, 5));
  EXPECT_EQ(9, v);
  EXPECT_EQ(9, InterlockedCompareExchange(&v, 1, 5));
  EXPECT_EQ(9, v);
}

TEST(Interlocked, ConcurrentIncrementsLoseNothing) {
  std::int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::int32_t seen;
        // Any other value returned means another thread changed the counter after the load, so the
        // addition starts again from a fresh reading.
        do {
          seen = std::atomic_ref<std::int32_t>(counter).load();
        } while (InterlockedCompareExchange(&counter, seen + 1, seen) != seen);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(40000, counter);
}

}  // namespace
}  // namespace pw
