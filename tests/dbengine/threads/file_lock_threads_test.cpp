// Threads on the file layer, the lock file and the log: one manager's table and one file's
// position and lock list under many openers, the mapped head of a disk file read while another
// thread empties it, sessions that exclude each other through the lock file, and writers that
// share one log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/os_file.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace kvn {
namespace {

using testing::LogSession;
using testing::TempFolder;
using testing::TestLockManager;
using testing::TestObject;

void RunThreads(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
  for (std::thread& t : threads) t.join();
}

// Each thread opens, writes, reads back and closes files of its own and one file that all
// share; the table must end as it began.
void OpenersShareTheTable(TKVNFileManager& files, const std::string& folder) {
  const std::string shared = folder + "/shared.dat";
  auto keeper = files.CreateFile(shared, false, false, false);
  std::atomic<int> failures{0};
  RunThreads(8, [&](int t) {
    for (int round = 0; round < 40; ++round) {
      const std::string own = folder + "/own" + std::to_string(t) + ".dat";
      auto stream = files.CreateFile(own, false, false, false);
      const std::string text = "thread " + std::to_string(t) + " round " + std::to_string(round);
      stream->WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
      std::string back(text.size(), '\0');
      stream->SetPosition(0);
      stream->ReadBuffer(back.data(), static_cast<std::int32_t>(back.size()));
      if (back != text) ++failures;
      stream.reset();
      files.DeleteFile(own);

      auto other = files.OpenFile(shared, false, false, false);
      // A seek and the write after it are one step for openers that share a position.
      other->EnterFileSection();
      other->SetPosition(t * 4);
      const std::int32_t value = t * 1000 + round;
      other->WriteBuffer(&value, 4);
      other->LeaveFileSection();
    }
  });
  EXPECT_EQ(0, failures.load());
  for (int t = 0; t < 8; ++t) {
    std::int32_t value = -1;
    keeper->SetPosition(t * 4);
    ASSERT_EQ(4, keeper->ReadBuffer(&value, 4));
    EXPECT_EQ(t * 1000 + 39, value);
  }
  EXPECT_EQ(1, keeper->File()->OpenCount());
  EXPECT_EQ(1, files.FileCount());
}

TEST(FileThreads, MemoryOpenersShareTheTable) {
  TKVNEnvironment environment;
  TKVNMemoryFileManager files(&environment);
  OpenersShareTheTable(files, "/m");
}

TEST(FileThreads, DiskOpenersShareTheTable) {
  TempFolder folder;
  TKVNEnvironment environment;
  TKVNOSFileManager files(&environment);
  OpenersShareTheTable(files, folder.Path());
}

// Threads of two engines (file managers) fight for one range of one lock file; never more than
// one holds it.
TEST(FileThreads, ByteRangeLocksExcludeAcrossThreadsAndOpenFiles) {
  TempFolder folder;
  TKVNEnvironment environment;
  TKVNOSFileManager first(&environment), second(&environment);
  const std::string name = folder.File("kvn.lock");
  auto a = first.CreateFile(name, false, false, true);
  auto b = second.OpenFile(name, false, false, true);
  std::atomic<int> holders{0}, most{0}, taken{0};
  RunThreads(8, [&](int t) {
    TKVNFileStream& stream = t % 2 == 0 ? *a : *b;
    for (int i = 0; i < 300; ++i) {
      if (!stream.LockRegion(true, 100, 50)) continue;
      const int now = ++holders;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      ++taken;
      --holders;
      EXPECT_TRUE(stream.LockRegion(false, 100, 50));
    }
  });
  EXPECT_EQ(1, most.load());
  EXPECT_GT(taken.load(), 0);
  EXPECT_EQ(0, a->File()->LockCount());
}

// Sessions in threads, each with its own lock manager on one lock file, update a shared
// counter under the configuration's transaction and write locks.
TEST(FileThreads, SessionsExcludeEachOtherThroughTheLockFile) {
  TempFolder folder;
  TKVNEnvironment environment;
  TKVNOSFileManager files(&environment);
  const std::string lock_name = folder.File("KVNConfig.KVNLck");
  std::atomic<int> inside{0}, collisions{0};
  std::vector<std::int32_t> slots(6);
  std::int32_t counter = 0;
  std::latch all_open(6);  // slots are apart among sessions that are open together
  RunThreads(6, [&](int t) {
    TestObject config{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
    config.SetRetries(100000, 1);
    TestLockManager locks(&config, &files);
    locks.SetLockFileName(lock_name);
    locks.Open();
    slots[static_cast<std::size_t>(t)] = locks.GetSessionSlot();
    all_open.arrive_and_wait();
    for (int i = 0; i < 50; ++i) {
      locks.LockObject(config, kLockTransaction, -1);
      locks.LockObject(config, kLockWrite, -1);
      if (++inside != 1) ++collisions;
      counter = counter + 1;
      --inside;
      locks.UnlockObject(config, kLockWrite);
      locks.UnlockObject(config, kLockTransaction);
    }
  });
  EXPECT_EQ(0, collisions.load());
  EXPECT_EQ(300, counter);
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}), slots);
}

// Two readers take turns so that one of them always holds its read lock: each lets go only
// once the other holds its own again. A writer that only waits for a moment when no reader
// holds one never gets in; it must claim its region so that the readers run dry. The readers
// stop when the writer is done or after a fixed number of rounds.
TEST(FileThreads, AWriterGetsThroughReadersThatNeverAllLetGo) {
  TempFolder folder;
  TKVNEnvironment environment;
  TKVNOSFileManager files(&environment);
  const std::string lock_name = folder.File("KVNConfig.KVNLck");
  constexpr int kReaders = 2;
  constexpr int kRounds = 10000000;  // far more than fit in the writer's tries
  std::atomic<int> holding{0}, refusals{0}, finished{0};
  std::atomic<bool> overlapped{false}, writer_done{false};
  bool written = false;
  std::thread writer([&] {
    TestObject config{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
    config.SetRetries(2000, 1);
    TestLockManager locks(&config, &files);
    locks.SetLockFileName(lock_name);
    locks.Open();
    while (!overlapped && finished == 0) std::this_thread::yield();
    try {
      locks.LockObject(config, kLockTransaction, -1);
      locks.LockObject(config, kLockWrite, -1);
      written = true;
      locks.UnlockObject(config, kLockWrite);
    } catch (const EKVNException&) {
    }
    locks.UnlockObject(config, kLockTransaction);
    writer_done = true;
  });
  RunThreads(kReaders, [&](int) {
    TestObject config{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
    config.SetRetries(0, 0);
    TestLockManager locks(&config, &files);
    locks.SetLockFileName(lock_name);
    locks.Open();
    for (int round = 0; round < kRounds && !writer_done; ++round) {
      try {
        locks.LockObject(config, kLockRead, -1);
      } catch (const EKVNException&) {
        ++refusals;
        std::this_thread::yield();
        continue;
      }
      const int seen = refusals;
      if (++holding == kReaders) overlapped = true;
      while (holding < kReaders && refusals == seen && finished == 0 && !writer_done)
        std::this_thread::yield();
      --holding;
      locks.UnlockObject(config, kLockRead);
    }
    ++finished;
  });
  writer.join();
  EXPECT_TRUE(overlapped.load());
  EXPECT_TRUE(written);
  EXPECT_GT(refusals.load(), 0);  // the readers waited for the writer
}

// Readers copy and compare the head of a file, from its mapping once it is mapped, while a
// writer empties the file (which unmaps the head, since the emptied pages would fault) and
// writes it anew. No read may touch the head once it is unmapped; every byte a read gives is
// one that a write put there.
TEST(FileThreads, HeadReadsRaceTheFileBeingEmptied) {
  TempFolder folder;
  TKVNEnvironment environment;
  TKVNOSFileManager files(&environment);
  const std::string name = folder.File("head.dat");
  auto writer = files.CreateFile(name, false, false, false);
  // The whole head, so that each read stays on the mapping as long as it can.
  constexpr std::int32_t kSize = 4096;
  const std::string first(kSize, 'a'), second(kSize, 'b');
  ASSERT_EQ(kSize, writer->WriteBuffer(first.data(), kSize));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, strange{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      auto stream = files.OpenFile(name, false, false, false);
      TKVNFile& file = *stream->File();
      std::string bytes(kSize, '\0');
      while (!done.load()) {
        // A compare that a write tears may answer either way, as a read so torn would.
        file.HoldsBytesAt(*stream, second.data(), kSize, 0);
        const std::int32_t n = stream->ReadBufferAt(bytes.data(), kSize, 0);
        if (n < 0 || n > kSize ||
            !std::all_of(bytes.begin(), bytes.begin() + std::max(n, 0),
                         [](char c) { return c == 'a' || c == 'b'; }))
          ++strange;
        ++reads;
      }
      // The last write is whole before the writer says it is done.
      if (!file.HoldsBytesAt(*stream, first.data(), kSize, 0)) ++strange;
    });
  for (int round = 0; round < 500; ++round) {
    // The readers have the file mapped again and are reading it when it is emptied.
    const int before = reads.load();
    while (reads.load() < before + 6) std::this_thread::yield();
    writer->SetSize(0);
    const std::string& text = round % 2 == 0 ? second : first;
    EXPECT_EQ(kSize, writer->WriteBuffer(text.data(), kSize));
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, strange.load());
}

TEST(FileThreads, WritersShareOneLog) {
  TKVNEnvironment environment;
  TKVNMemoryFileManager files(&environment);
  constexpr int kWriters = 4;
  constexpr int kEach = 50;
  RunThreads(kWriters, [&](int t) {
    LogSession session(files, "/m/KVNConfig.KVNLck", "/m/KVNConfig.KVNLog");
    // Waits of a millisecond let a descheduled holder finish on a loaded machine.
    session.log_object.SetRetries(100000, 1);
    for (int i = 1; i <= kEach; ++i) {
      TKVNLogEvent event;
      event.ErrorCode = t * 1000 + i;
      session.log.WriteEvent(event);
    }
  });
  LogSession reader(files, "/m/KVNConfig.KVNLck", "/m/KVNConfig.KVNLog");
  TKVNLogManager& log = reader.log;
  std::vector<std::vector<std::int32_t>> seen(kWriters);
  TKVNLogEvent event;
  log.BeginRead();
  for (bool found = log.FirstEvent(event); found; found = log.NextEvent(event))
    seen[static_cast<std::size_t>(event.ErrorCode / 1000)].push_back(event.ErrorCode % 1000);
  log.EndRead();
  for (int t = 0; t < kWriters; ++t) {
    std::vector<std::int32_t> expected;
    for (int i = 1; i <= kEach; ++i) expected.push_back(i);
    EXPECT_EQ(expected, seen[static_cast<std::size_t>(t)]) << t;
  }
}

}  // namespace
}  // namespace kvn
