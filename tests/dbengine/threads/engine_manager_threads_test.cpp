/*
 * Runs several threads against one engine and checks that a session locked by its handle is held
 * by one thread at a time, and that no timestamp is given out twice. In the first test sessions
 * are created and deleted while other threads look theirs up. Both tests join their threads before
 * the closing checks, so those read settled values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/engine_manager.h"

namespace kvn {
namespace {

// Answers with empty, zero or null results, because the test needs only a session's handle and its
// lock.
class BareSession : public TKVNEngineSessionManager {
 public:
  using TKVNEngineSessionManager::TKVNEngineSessionManager;
  std::string GetCurrentUserName() override { return ""; }
  std::int32_t GetTicks() override { return 0; }
  std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) override { return end - start; }
  void Login(const std::string&, const std::string&) override {}
  void Logout() override {}
  std::string GetCollationName(std::int32_t) override { return ""; }
  TKVNDatabaseManager* OpenDatabase(const std::string&) override { return nullptr; }
  TKVNStoreManager* OpenStore(const std::string&, bool, bool) override { return nullptr; }
};

// Sessions come and go on several threads while one shared session is taken by id for one
// request at a time: no two threads ever hold it together, and every session is found.
TEST(EngineManagerThreads, ASessionLockedByIDServesOneRequestAtATime) {
  TKVNEngineManager engine;
  auto* shared = new BareSession(&engine, false);
  std::int32_t shared_id = shared->Handle();
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto* own = new BareSession(&engine, false);
        TKVNEngineSessionManager* found = nullptr;
        EXPECT_TRUE(engine.LockSessionByID(own->Handle(), found, 0, "", "", false, 0, 1, false));
        EXPECT_EQ(found, own);
        EXPECT_TRUE(engine.LockSessionByID(shared_id, found, 0, "", "", false, 0, 100000, true));
        // fetch_add returns the value before the add, so a thread entering while another is still
        // inside gets 1 instead of 0 and records an overlap.
        if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
        holders.fetch_sub(1);
        // The second lookup replaced the pointer, so this releases the shared session, not this
        // thread's own.
        found->UnlockSession();
        delete own;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(engine.SessionCount(), 1);
}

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
    // is_sorted accepts equal neighbours; finding none here makes the order strict.
    EXPECT_EQ(std::adjacent_find(own.begin(), own.end()), own.end());
    all.insert(all.end(), own.begin(), own.end());
  }
  // Sorting all 8000 values puts a duplicate drawn by two different threads side by side, where
  // adjacent_find sees it.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(engine.LastTimestamp(), all.back());
}

}  // namespace
}  // namespace kvn
