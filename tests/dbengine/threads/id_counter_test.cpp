#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "dbengine/foundation/numeric_routines.h"

namespace kvn {
namespace {

// Several threads draw ids from one counter across its wrap-around: every id is handed out
// exactly once, and the counter ends where one thread drawing them all would leave it.
TEST(IdCounterThreads, InterlockedIncWrapHandsOutEveryIdOnceAcrossTheWrap) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 3000;
  constexpr std::int32_t kRestart = 1;
  std::int32_t counter = kMaxCounter - 5000;

  std::vector<std::vector<std::int32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      drawn[t].reserve(kDraws);
      for (int i = 0; i < kDraws; ++i)
        drawn[t].push_back(InterlockedIncWrap(counter, kRestart));
    });
  for (auto& thread : threads)
    thread.join();

  std::vector<std::int32_t> all;
  for (const auto& ids : drawn) {
    // A thread's later draw is a later id in the counter's wrapped order.
    const auto order = [](std::int32_t id) {
      return id > kMaxCounter - 5001 ? id - (kMaxCounter - 5000) : id + 5000;
    };
    for (std::size_t i = 1; i < ids.size(); ++i)
      EXPECT_LT(order(ids[i - 1]), order(ids[i]));
    all.insert(all.end(), ids.begin(), ids.end());
  }
  std::vector<std::int32_t> expected;
  std::int32_t serial = kMaxCounter - 5000;
  for (int i = 0; i < kThreads * kDraws; ++i)
    expected.push_back(IncWrap(serial, 1));
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, all);
  EXPECT_EQ(serial, counter);
  EXPECT_EQ(kThreads * kDraws - 5000, counter);
}

}  // namespace
}  // namespace kvn
