// Many threads on one reader/writer word, one critical section and the lock counters of a
// handle table. Plain (non-atomic) data guarded by the locks shows any lapse as a wrong value
// here, and as a data race under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "dbengine/foundation/engine_threads.h"
#include "dbengine/foundation/handle_objects.h"

namespace kvn {
namespace {

void RunStressThreads(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
  for (std::thread& t : threads) t.join();
}

TEST(ReadWriteCounter, StatesAndRefusals) {
  std::int32_t word = 0;
  EXPECT_FALSE(EndReadCounter(word));
  EXPECT_FALSE(EndWriteCounter(word));
  EXPECT_TRUE(TryBeginReadCounter(word, 1, 0));
  EXPECT_TRUE(TryBeginReadCounter(word, 1, 0));
  EXPECT_EQ(2, word);
  EXPECT_FALSE(TryBeginWriteCounter(word, 3, 0));
  EXPECT_FALSE(EndWriteCounter(word));
  EXPECT_TRUE(EndReadCounter(word));
  EXPECT_TRUE(EndReadCounter(word));
  EXPECT_EQ(0, word);
  EXPECT_TRUE(TryBeginWriteCounter(word, 1, 0));
  EXPECT_EQ(-1, word);
  EXPECT_FALSE(TryBeginReadCounter(word, 2, 0));
  EXPECT_FALSE(TryBeginWriteCounter(word, 1, 0));
  EXPECT_FALSE(EndReadCounter(word));
  EXPECT_TRUE(EndWriteCounter(word));
  EXPECT_EQ(0, word);
  EXPECT_FALSE(TryBeginReadCounter(word, 0, 0));
}

TEST(ReadWriteSection, ReadersNeverSeeAHalfWrittenState) {
  constexpr int kWriters = 4, kReaders = 8, kRounds = 3000;
  TKVNReadWriteSection section;
  // Writers keep the two halves equal; a reader seeing them differ saw a writer at work.
  long first = 0, second = 0;
  std::atomic<int> torn{0}, readers_inside{0}, overlap{0};
  RunStressThreads(kWriters + kReaders, [&](int index) {
    bool writer = index < kWriters;
    for (int round = 0; round < kRounds; ++round) {
      if (writer) {
        ASSERT_TRUE(section.BeginWrite(0));
        if (readers_inside.load() != 0) ++overlap;
        ++first;
        ++second;
        ASSERT_TRUE(section.EndWrite());
      } else {
        ASSERT_TRUE(section.BeginRead(0));
        ++readers_inside;
        if (first != second) ++torn;
        --readers_inside;
        ASSERT_TRUE(section.EndRead());
      }
    }
  });
  EXPECT_EQ(0, torn.load());
  EXPECT_EQ(0, overlap.load());
  EXPECT_EQ(kWriters * kRounds, first);
  EXPECT_FALSE(section.EndRead());
  EXPECT_FALSE(section.EndWrite());
}

TEST(CriticalSection, SerialisesAndMayBeEnteredAgainByItsHolder) {
  constexpr int kThreads = 8, kRounds = 5000;
  TKVNCriticalSection section;
  long total = 0;
  RunStressThreads(kThreads, [&](int) {
    for (int round = 0; round < kRounds; ++round) {
      section.Enter();
      section.Enter();
      ++total;
      section.Leave();
      section.Leave();
    }
  });
  EXPECT_EQ(kThreads * kRounds, total);
}

struct Session : TKVNHandleObject {
  long uses = 0;  // touched only by the thread holding the session's lock
};

// The engine's session table: readers of the table lock single sessions for writing.
TEST(HandleObjects, LockCountersAreExclusivePerNumber) {
  constexpr int kThreads = 8, kRounds = 2000, kSessions = 4;
  TKVNHandleObjects table(4096, true);
  std::vector<Session*> sessions;
  for (int i = 0; i < kSessions; ++i) {
    sessions.push_back(new Session);
    table.Add(sessions.back(), false);
  }
  TKVNReadWriteSection table_section;
  RunStressThreads(kThreads, [&](int index) {
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_TRUE(table_section.BeginRead(0));
      auto* session = static_cast<Session*>(table.Find((index + round) % kSessions + 1));
      ASSERT_NE(nullptr, session);
      ASSERT_TRUE(table.LockHandle(session, kWaitWithoutBound, 0));
      ++session->uses;
      ASSERT_TRUE(table.UnlockHandle(session));
      ASSERT_TRUE(table_section.EndRead());
    }
  });
  long total = 0;
  for (Session* s : sessions) total += s->uses;
  EXPECT_EQ(kThreads * kRounds, total);
}

}  // namespace
}  // namespace kvn
