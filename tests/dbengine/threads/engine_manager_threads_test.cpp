#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "dbengine/foundation/engine_manager.h"

namespace kvn {
namespace {

// Threads drawing timestamps from one engine all get distinct values, each thread's own in
// strictly increasing order.
TEST(EngineManagerThreads, UniqueTimestampsStrictlyIncreaseAcrossThreads) {
  TKVNEngineManager engine;
  constexpr int kThreads = 4;
  constexpr int kDraws = 2000;
  std::vector<std::vector<std::int64_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kDraws; ++i) drawn[t].push_back(engine.NextUniqueTimestamp());
    });
  for (auto& thread : threads) thread.join();
  std::vector<std::int64_t> all;
  for (const auto& own : drawn) {
    EXPECT_TRUE(std::is_sorted(own.begin(), own.end()));
    EXPECT_EQ(std::adjacent_find(own.begin(), own.end()), own.end());
    all.insert(all.end(), own.begin(), own.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(engine.LastTimestamp(), all.back());
}

}  // namespace
}  // namespace kvn
