// The block cache seen from outside: what reaches the disk, in which runs, and which blocks
// stay cached under each transaction mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_file.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/dbengine/storage/storage_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kCacheBlockSize = 512;

class BlockCache : public StorageTest {
 protected:
  std::unique_ptr<PlainFile> OpenPlain(std::int32_t cache_blocks = 16) {
    return Open<PlainFile>(table_, cache_blocks);
  }

  // Appends count blocks holding their own numbers times 10 and commits them.
  static void AppendBlocks(PlainFile& file, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      bool refreshed = false;
      TKVNTableFileBuffer* block = file.GetBlock(file.GetNextBlock(), false, refreshed, 0, 0);
      PutValue(*block, block->GetNumber() * 10);
      file.ReleaseBlock(block);
    }
    file.CommitTransaction(false, false);
  }

  static std::int32_t Read(PlainFile& file, std::int32_t n) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = file.GetBlock(n, false, refreshed, 0, 0);
    EXPECT_FALSE(refreshed);
    const std::int32_t value = ValueOf(*block);
    file.ReleaseBlock(block);
    return value;
  }

  static void Change(PlainFile& file, std::int32_t n, std::int32_t value) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = file.GetBlock(n, false, refreshed, 0, 0);
    PutValue(*block, value);
    file.ReleaseBlock(block);
  }
};

TEST_F(BlockCache, BlocksWrittenThroughTheCacheReadBackInANewFileObject) {
  auto file = OpenPlain();
  AppendBlocks(*file, 40);
  EXPECT_EQ(kPlainDataStart + 40 * kCacheBlockSize,
            static_cast<std::int64_t>(FileBytes(file->GetFileName()).size()));
  Close(table_, file);

  auto again = OpenPlain();
  EXPECT_EQ(41, again->GetNextBlock());
  for (std::int32_t n = 1; n <= 40; ++n) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = again->GetBlock(n, true, refreshed, again->GetReadAheadCount(), 1);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(n * 10, ValueOf(*block)) << n;
    again->ReleaseBlock(block);
  }
  EXPECT_EQ(10, again->Statistics().Misses);  // runs of 4 over 40 blocks
}

TEST_F(BlockCache, FlushWritesDirtyBlocksInAscendingConsecutiveRuns) {
  struct Case {
    std::vector<std::int32_t> changed;  // in release order
    std::int64_t runs;
  };
  const std::vector<Case> cases = {
      {{9, 3, 5, 4}, 2},
      {{7}, 1},
      {{6, 2, 4}, 3},
      {{1, 2, 3}, 1},
  };
  auto file = OpenPlain();
  AppendBlocks(*file, 10);
  for (const Case& c : cases) {
    const TKVNTableFileStatistics before = file->Statistics();
    for (std::int32_t n : c.changed) Change(*file, n, n * 1000);
    file->WriteHeader(false);
    EXPECT_EQ(c.runs, file->Statistics().Writes - before.Writes) << c.changed.front();
    EXPECT_EQ(static_cast<std::int64_t>(c.changed.size()) * kCacheBlockSize,
              file->Statistics().BytesWritten - before.BytesWritten);
    const std::vector<std::uint8_t> bytes = FileBytes(file->GetFileName());
    for (std::int32_t n : c.changed)
      EXPECT_EQ(n * 1000, Int32At(bytes, kPlainDataStart + (n - 1) * kCacheBlockSize + 4)) << n;
  }
}

TEST_F(BlockCache, ARunOfChangedOldAndNewBlocksLandsEachBlockWholeInItsPlace) {
  // Every block carries its link and a pattern over the rest of its bytes, so that a block
  // written short, shifted or over a neighbour shows in the file's bytes.
  std::vector<std::vector<std::uint8_t>> expected(10);
  const auto fill = [&expected](TKVNTableFileBuffer& block, std::int32_t link, char seed) {
    const std::string body = Pattern(kCacheBlockSize - 4, seed);
    std::memcpy(block.Data() + 4, body.data(), body.size());
    block.SetLink(link);
    block.MarkChanged();
    std::vector<std::uint8_t>& image = expected[static_cast<std::size_t>(block.GetNumber())];
    image.assign(4, 0);
    std::memcpy(image.data(), &link, 4);
    image.insert(image.end(), body.begin(), body.end());
  };
  const auto append = [&fill](PlainFile& file, std::int32_t link, char seed) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = file.GetBlock(file.GetNextBlock(), false, refreshed, 0, 0);
    fill(*block, link, seed);
    file.ReleaseBlock(block);
  };
  auto file = OpenPlain();
  for (std::int32_t n = 1; n <= 6; ++n) append(*file, 0, static_cast<char>('a' + n));
  file->CommitTransaction(false, false);

  // Old blocks 2, 3 and 6 change; 7 to 9 are new: two runs, {2, 3} and {6 .. 9}.
  const TKVNTableFileStatistics before = file->Statistics();
  for (std::int32_t n : {6, 2, 3}) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = file->GetBlock(n, false, refreshed, 0, 0);
    fill(*block, n * 7, static_cast<char>('A' + n));
    file->ReleaseBlock(block);
  }
  for (std::int32_t n = 7; n <= 9; ++n) append(*file, n * 7, static_cast<char>('A' + n));
  file->CommitTransaction(false, false);
  EXPECT_EQ(2, file->Statistics().Writes - before.Writes);
  EXPECT_EQ(6 * kCacheBlockSize, file->Statistics().BytesWritten - before.BytesWritten);

  const std::vector<std::uint8_t> bytes = FileBytes(file->GetFileName());
  ASSERT_EQ(kPlainDataStart + 9 * kCacheBlockSize, static_cast<std::int64_t>(bytes.size()));
  for (std::int32_t n = 1; n <= 9; ++n) {
    const auto at = bytes.begin() + kPlainDataStart + (n - 1) * kCacheBlockSize;
    EXPECT_TRUE(std::equal(at, at + kCacheBlockSize, expected[static_cast<std::size_t>(n)].begin()))
        << n;
  }
  Close(table_, file);

  auto again = OpenPlain();
  for (std::int32_t n = 1; n <= 9; ++n) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = again->GetBlock(n, false, refreshed, 0, 0);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(n >= 6 || n == 2 || n == 3 ? n * 7 : 0, block->GetLink()) << n;
    EXPECT_TRUE(std::equal(block->Data(), block->Data() + kCacheBlockSize,
                           expected[static_cast<std::size_t>(n)].begin()))
        << n;
    again->ReleaseBlock(block);
  }
}

// A file in memory takes a run's blocks straight into its storage, whose stretches of 16384
// bytes a block of 600 bytes straddles now and then; each block still lands whole in its place,
// and an encrypted run still goes out encrypted (through the run buffer, the general way, which
// the plain run must match byte for byte). Blocks of 512 bytes fall on the stretches' bounds or
// cut them evenly; one of 20000 bytes spans whole stretches, and a run of them passes 1 MB.
TEST_F(BlockCache, BlocksFlushedIntoAMemoryFileReadBackWholeAcrossItsStretches) {
  for (const std::int32_t block_bytes : {600, 512, 20000}) {
    std::vector<std::uint8_t> plain_image;
    for (const bool encrypted : {false, true}) {
      TKVNMemoryFileManager memory{&environment_};
      TableDouble table{memory, "/mem"};
      table.BlockBytes = block_bytes;
      table.BufferBytes = block_bytes * 200;
      table.Encrypted = encrypted;
      const std::int32_t body_bytes = block_bytes - 4;
      const auto body = [body_bytes](std::int32_t n) {
        return Pattern(body_bytes, static_cast<char>('!' + n % 50));
      };
      auto file = Open<PlainFile>(table, 200);
      for (std::int32_t n = 1; n <= 120; ++n) {
        bool refreshed = false;
        TKVNTableFileBuffer* block = file->GetBlock(file->GetNextBlock(), false, refreshed, 0, 0);
        std::memcpy(block->Data() + 4, body(n).data(), static_cast<std::size_t>(body_bytes));
        block->SetLink(n * 3);
        block->MarkChanged();
        file->ReleaseBlock(block);
      }
      file->CommitTransaction(false, false);
      const std::string name = file->GetFileName();
      Close(table, file);

      const std::int32_t total = 120 * block_bytes;
      auto stream = memory.OpenFile(name, false, true, false);
      ASSERT_EQ(kPlainDataStart + total, stream->GetSize()) << block_bytes << encrypted;
      std::vector<std::uint8_t> image(static_cast<std::size_t>(total));
      stream->SetPosition(kPlainDataStart);
      ASSERT_EQ(total, stream->ReadBuffer(image.data(), total));
      stream.reset();
      if (!encrypted) plain_image = image;
      auto again = Open<PlainFile>(table, 200);
      for (std::int32_t n = 1; n <= 120; ++n) {
        const auto at = image.begin() + (n - 1) * block_bytes;
        const std::string text = body(n);
        EXPECT_EQ(!encrypted, std::equal(text.begin(), text.end(), at + 4))
            << n << ' ' << block_bytes << encrypted;
        bool refreshed = false;
        TKVNTableFileBuffer* block = again->GetBlock(n, false, refreshed, 0, 0);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(n * 3, block->GetLink()) << n << ' ' << block_bytes << encrypted;
        EXPECT_TRUE(std::equal(text.begin(), text.end(), block->Data() + 4))
            << n << ' ' << block_bytes << encrypted;
        // What the encrypted file reads back is what the plain one holds.
        if (encrypted) {
          EXPECT_TRUE(std::equal(block->Data(), block->Data() + block_bytes,
                                 plain_image.begin() + (n - 1) * block_bytes))
              << n << ' ' << block_bytes;
        }
        again->ReleaseBlock(block);
      }
      Close(table, again);
    }
  }
}

// A commit of many new blocks has the disk take each stretch it wrote while it writes the next,
// from the first block on and without a gap, so that the flush to disk after it waits for the
// last stretch only; a commit shorter than a stretch leaves it all to that flush.
TEST_F(BlockCache, ALongFlushStartsTheDiskWritesOfEachStretchBehindIt) {
  constexpr std::int32_t kBlockBytes = 20000;
  constexpr std::int64_t kStretch = TKVNWriteBehind::kStretch;
  for (const std::int32_t blocks : {10, 700}) {
    WriteBackNotingFiles memory{&environment_};
    TableDouble table{memory, "/mem"};
    table.BlockBytes = kBlockBytes;
    table.BufferBytes = kBlockBytes * (blocks + 10);
    auto file = Open<PlainFile>(table, blocks + 10);
    memory.Started.clear();
    AppendBlocks(*file, blocks);
    const std::int64_t end = kPlainDataStart + std::int64_t{blocks} * kBlockBytes;
    std::int64_t next = kPlainDataStart;
    for (const auto& [offset, length] : memory.Started) {
      EXPECT_EQ(next, offset) << blocks;
      EXPECT_GE(length, kStretch) << blocks;
      next = offset + length;
    }
    EXPECT_LE(next, end) << blocks;
    EXPECT_GT(next, end - kStretch) << blocks;
    Close(table, file);
  }
}

TEST_F(BlockCache, ARunEndsOnceItPassesOneMegabyte) {
  // 2048 blocks make exactly 1 MB; the run may take one block more, then a new one starts.
  struct Case {
    std::int32_t blocks;
    std::int64_t runs;
  };
  for (const Case& c : {Case{2048, 1}, Case{2049, 1}, Case{2050, 2}}) {
    table_.BufferBytes = 0;
    auto file = OpenPlain();
    const TKVNTableFileStatistics before = file->Statistics();
    AppendBlocks(*file, c.blocks);
    EXPECT_EQ(c.runs, file->Statistics().Writes - before.Writes) << c.blocks;
    Close(table_, file);
    std::filesystem::remove(folder_.File("Items.KVNTbl"));
  }
}

TEST_F(BlockCache, BlockZeroAndNegativeNumbersAreRefused) {
  auto file = OpenPlain();
  AppendBlocks(*file, 2);
  for (std::int32_t n : {0, -1, -2147483647}) {
    bool refreshed = false;
    EXPECT_EQ("The table Items is corrupt (Invalid row number specified for retrieval from cache)",
              EngineErrorOf([&] { file->GetBlock(n, false, refreshed, 0, 0); }, 601));
  }
  EXPECT_EQ(0, file->GetDirtyCount());
}

TEST_F(BlockCache, TheNextBlockNumberMakesANewBlockAndOneBeyondFailsAtTheRead) {
  auto file = OpenPlain();
  AppendBlocks(*file, 3);
  bool refreshed = false;
  TKVNTableFileBuffer* fresh = file->GetBlock(4, false, refreshed, 0, 0);
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ(5, file->GetNextBlock());
  file->ReleaseBlock(fresh);
  const std::string message =
      EngineErrorOf([&] { file->GetBlock(9, false, refreshed, 0, 0); }, 601);
  EXPECT_EQ(0u, message.find("The table Items is corrupt (Error reading rows into cache - Size: "))
      << message;
}

TEST_F(BlockCache, AForwardMissReadsAQuarterOfTheBucketsAndLeavesTheBlockNewest) {
  auto file = OpenPlain(16);
  AppendBlocks(*file, 40);
  Close(table_, file);
  auto cold = OpenPlain(16);
  ASSERT_EQ(4, cold->GetReadAheadCount());
  bool refreshed = false;
  TKVNTableFileBuffer* block = cold->GetBlock(9, true, refreshed, cold->GetReadAheadCount(), 1);
  cold->ReleaseBlock(block);
  EXPECT_EQ((std::vector<std::int32_t>{12, 11, 10, 9}), cold->CachedInUseOrder());
  EXPECT_EQ(1, cold->Statistics().Reads);
  EXPECT_EQ(4 * kCacheBlockSize, cold->Statistics().BytesRead);

  block = cold->GetBlock(8, true, refreshed, cold->GetReadAheadCount(), 2);
  cold->ReleaseBlock(block);
  EXPECT_EQ((std::vector<std::int32_t>{12, 11, 10, 9, 5, 6, 7, 8}), cold->CachedInUseOrder());
}

// A hit moves its block to the newest end, where the newest block stays; the oldest is the
// first to make room for a new block.
TEST_F(BlockCache, AHitMakesItsBlockTheNewestAndTheOldestLeavesFirst) {
  struct Case {
    std::vector<std::int32_t> reads;
    std::vector<std::int32_t> order;
  };
  const Case cases[] = {
      {{6}, {1, 2, 3, 4, 5, 6}},
      {{3}, {1, 2, 4, 5, 6, 3}},
      {{1, 1}, {2, 3, 4, 5, 6, 1}},
      {{2, 6, 2}, {1, 3, 4, 5, 6, 2}},
      {{4, 3, 6}, {1, 2, 5, 4, 3, 6}},
  };
  auto file = OpenPlain(6);
  AppendBlocks(*file, 6);
  for (const Case& c : cases) {
    for (std::int32_t n = 1; n <= 6; ++n) Read(*file, n);
    for (std::int32_t n : c.reads) EXPECT_EQ(n * 10, Read(*file, n));
    EXPECT_EQ(c.order, file->CachedInUseOrder()) << ::testing::PrintToString(c.reads);
  }
  const std::int64_t misses = file->Statistics().Misses;
  // From the last order: block 1 is the oldest and gives its place to block 7.
  AppendBlocks(*file, 1);
  EXPECT_EQ((std::vector<std::int32_t>{2, 5, 4, 3, 6, 7}), file->CachedInUseOrder());
  EXPECT_EQ(nullptr, file->FindCached(1));
  EXPECT_EQ(misses, file->Statistics().Misses);
  EXPECT_EQ(10, Read(*file, 1));
  EXPECT_EQ(misses + 1, file->Statistics().Misses);
}

// The oldest cached block is taken without a search of the table when it is the one asked
// for: each read, of the oldest or of any other block, cached or not, gives the buffer the
// table holds for its number, with its own value, counted as the same hit or miss, and the
// order of use comes out the same.
TEST_F(BlockCache, EveryReadFindsTheBlockAskedWhetherItIsTheOldestOrNot) {
  struct Case {
    const char* Name;
    std::vector<std::int32_t> reads;
    std::vector<std::int32_t> order;
  };
  const Case cases[] = {
      {"in the order cached, each the oldest", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"backward, the oldest only first", {6, 5, 4, 3, 2, 1}, {6, 5, 4, 3, 2, 1}},
      {"the oldest twice", {1, 1, 2}, {3, 4, 5, 6, 1, 2}},
      {"the newest, then the oldest", {6, 1, 6, 2}, {3, 4, 5, 1, 6, 2}},
      {"others between the oldest", {2, 1, 3, 4}, {5, 6, 2, 1, 3, 4}},
      {"a block not cached, then the oldest", {9, 2, 3}, {4, 5, 6, 9, 2, 3}},
  };
  auto written = OpenPlain(6);
  AppendBlocks(*written, 10);
  Close(table_, written);
  for (const Case& c : cases) {
    auto file = OpenPlain(6);
    for (std::int32_t n = 1; n <= 6; ++n) Read(*file, n);
    for (std::int32_t n : c.reads) {
      const TKVNTableFileBuffer* cached = file->FindCached(n);
      const TKVNTableFileStatistics before = file->Statistics();
      bool refreshed = false;
      TKVNTableFileBuffer* block = file->GetBlock(n, false, refreshed, 0, 0);
      ASSERT_NE(nullptr, block) << c.Name << " " << n;
      EXPECT_EQ(n, block->GetNumber()) << c.Name;
      EXPECT_EQ(n * 10, ValueOf(*block)) << c.Name << " " << n;
      if (cached != nullptr) {
        EXPECT_EQ(cached, block) << c.Name << " " << n;
      }
      EXPECT_EQ(before.Hits + (cached != nullptr ? 1 : 0), file->Statistics().Hits) << c.Name;
      EXPECT_EQ(before.Misses + (cached != nullptr ? 0 : 1), file->Statistics().Misses) << c.Name;
      EXPECT_EQ(block, file->FindCached(n)) << c.Name << " " << n;
      file->ReleaseBlock(block);
    }
    EXPECT_EQ(c.order, file->CachedInUseOrder()) << c.Name;
    Close(table_, file);
  }
}

// A read of a cached block whose fields are parsed is answered in line when the block is the
// oldest or its table is direct; any other read takes the general way. Both must answer alike:
// the same buffer, its link parsed from the bytes when it came in by read-ahead, one more pin
// per read, one hit, and the same order of use. The same reads run over a table made direct and
// one made hashed by a far block read first, from a cold cache filled by read-ahead and from
// one whose blocks were each read alone.
TEST_F(BlockCache, ReadsAnsweredInLineAndTheGeneralWayLeaveTheCacheAlike) {
  constexpr std::int32_t kFar = 600;
  auto written = OpenPlain(64);
  for (std::int32_t n = 1; n <= kFar; ++n) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = written->GetBlock(n, false, refreshed, 0, 0);
    PutValue(*block, n * 10);
    block->SetLink(n + 1000);
    written->ReleaseBlock(block);
  }
  written->CommitTransaction(false, false);
  Close(table_, written);
  struct Seen {
    std::vector<std::string> Reads;  // per read: number, value, link, pins
    std::vector<std::int32_t> Order;
    std::int64_t Hits = 0;
    std::int64_t Misses = 0;
  };
  const std::vector<std::int32_t> reads = {1, 2, 3, 5, 1, 4, 4, 8, 6, 2, 7, 1, 8};
  const auto run = [&](bool hashed, bool read_ahead) {
    auto file = OpenPlain(64);
    bool refreshed = false;
    if (hashed) Read(*file, kFar);
    // Blocks 1 to 8 cached: a forward read-ahead leaves all but the first with their fields
    // unparsed.
    if (read_ahead) {
      file->ReleaseBlock(file->GetBlock(1, true, refreshed, 8, 1));
    } else {
      for (std::int32_t n = 1; n <= 8; ++n) Read(*file, n);
    }
    const TKVNTableFileStatistics before = file->Statistics();
    Seen seen;
    std::vector<TKVNTableFileBuffer*> held;
    for (const std::int32_t n : reads) {
      TKVNTableFileBuffer* block = file->GetBlock(n, false, refreshed, 0, 0);
      EXPECT_FALSE(refreshed);
      EXPECT_EQ(file->FindCached(n), block);
      held.push_back(block);
      seen.Reads.push_back(std::to_string(block->GetNumber()) + ":" +
                           std::to_string(ValueOf(*block)) + ":" +
                           std::to_string(block->GetLink()) + ":" +
                           std::to_string(block->GetPinCount()));
    }
    for (TKVNTableFileBuffer* block : held) file->ReleaseBlock(block);
    for (TKVNTableFileBuffer* block : held) EXPECT_EQ(0, block->GetPinCount());
    seen.Order = file->CachedInUseOrder();
    seen.Order.erase(std::remove(seen.Order.begin(), seen.Order.end(), kFar), seen.Order.end());
    seen.Hits = file->Statistics().Hits - before.Hits;
    seen.Misses = file->Statistics().Misses - before.Misses;
    Close(table_, file);
    return seen;
  };
  const Seen reference = run(true, false);
  ASSERT_EQ(reads.size(), reference.Reads.size());
  EXPECT_EQ("1:10:1001:1", reference.Reads[0]);
  EXPECT_EQ("1:10:1001:2", reference.Reads[4]);  // each read pins once more
  EXPECT_EQ("4:40:1004:2", reference.Reads[6]);
  EXPECT_EQ((std::vector<std::int32_t>{3, 5, 4, 6, 2, 7, 1, 8}), reference.Order);
  EXPECT_EQ(static_cast<std::int64_t>(reads.size()), reference.Hits);
  EXPECT_EQ(0, reference.Misses);
  for (const bool hashed : {false, true}) {
    for (const bool read_ahead : {false, true}) {
      const Seen seen = run(hashed, read_ahead);
      const std::string name = std::string(hashed ? "hashed" : "direct") +
                               (read_ahead ? ", read ahead" : ", read alone");
      EXPECT_EQ(reference.Reads, seen.Reads) << name;
      EXPECT_EQ(reference.Order, seen.Order) << name;
      EXPECT_EQ(reference.Hits, seen.Hits) << name;
      EXPECT_EQ(reference.Misses, seen.Misses) << name;
    }
  }
}

// A buffer a rollback left cached under the next new block's number stays a new block when it
// has become the oldest: asked for, it is taken as the block past the end, counted and reset.
TEST_F(BlockCache, AnOldestBufferLeftByARollbackIsStillTakenAsTheNextNewBlock) {
  auto file = OpenPlain();
  AppendBlocks(*file, 2);
  file->StartTransaction();
  bool refreshed = false;
  TKVNTableFileBuffer* left = file->GetBlock(3, false, refreshed, 0, 0);
  file->ReleaseBlock(left);
  Change(*file, 4, 4);
  file->RollbackTransaction();
  ASSERT_EQ(3, file->GetNextBlock());
  ASSERT_EQ(left, file->FindCached(3));  // unchanged, so the rollback kept it
  Read(*file, 1);
  Read(*file, 2);
  ASSERT_EQ((std::vector<std::int32_t>{3, 1, 2}), file->CachedInUseOrder());

  TKVNTableFileBuffer* fresh = file->GetBlock(3, false, refreshed, 0, 0);
  ASSERT_EQ(left, fresh);
  EXPECT_EQ(4, file->GetNextBlock());
  EXPECT_FALSE(fresh->GetChanged());
  PutValue(*fresh, 34);
  file->ReleaseBlock(fresh);
  file->CommitTransaction(false, false);
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), file->CachedInUseOrder());
  Close(table_, file);
  auto again = OpenPlain();
  EXPECT_EQ(34, Read(*again, 3));
}

// A file five times the cache's size read whole with read-ahead, forward and backward, and
// again after some of its blocks changed: every block reads its own value, and the cache
// stays within its capacity throughout.
TEST_F(BlockCache, AFileLargerThanTheCacheReadsBackInBothDirections) {
  constexpr std::int32_t kBlocks = 40;
  auto written = OpenPlain(8);
  AppendBlocks(*written, kBlocks);
  Close(table_, written);
  auto file = OpenPlain(8);
  const auto read_all = [&](std::int32_t direction, std::int32_t changed_every) {
    for (std::int32_t i = 0; i < kBlocks; ++i) {
      const std::int32_t n = direction == 1 ? i + 1 : kBlocks - i;
      bool refreshed = false;
      TKVNTableFileBuffer* block =
          file->GetBlock(n, true, refreshed, file->GetReadAheadCount(), direction);
      ASSERT_NE(nullptr, block) << n;
      const bool changed = changed_every > 0 && n % changed_every == 0;
      EXPECT_EQ(changed ? -n : n * 10, ValueOf(*block)) << n << " direction " << direction;
      file->ReleaseBlock(block);
      EXPECT_LE(file->GetCachedBlockCount(), 8) << n;
    }
  };
  read_all(1, 0);
  read_all(2, 0);
  for (std::int32_t n = 3; n <= kBlocks; n += 3) Change(*file, n, -n);
  file->CommitTransaction(false, true);
  read_all(2, 3);
  read_all(1, 3);
  Close(table_, file);
  auto again = OpenPlain(8);
  for (std::int32_t n = 1; n <= kBlocks; ++n) EXPECT_EQ(n % 3 == 0 ? -n : n * 10, Read(*again, n));
}

TEST_F(BlockCache, ABlockChangedAndReleasedTwiceIsListedOnce) {
  auto file = OpenPlain();
  AppendBlocks(*file, 4);
  Change(*file, 2, 5);
  Change(*file, 2, 6);
  EXPECT_EQ(1, file->GetDirtyCount());
  const std::int64_t writes = file->Statistics().Writes;
  file->WriteHeader(false);
  EXPECT_EQ(1, file->Statistics().Writes - writes);
}

TEST_F(BlockCache, RollbackFreesExactlyTheChangedBlocks) {
  auto file = OpenPlain();
  AppendBlocks(*file, 6);
  file->StartTransaction();
  for (std::int32_t n = 1; n <= 4; ++n) Read(*file, n);
  Change(*file, 2, -2);
  Change(*file, 3, -3);
  file->RollbackTransaction();
  EXPECT_EQ(nullptr, file->FindCached(2));
  EXPECT_EQ(nullptr, file->FindCached(3));
  EXPECT_NE(nullptr, file->FindCached(1));
  EXPECT_NE(nullptr, file->FindCached(4));
  EXPECT_EQ(20, Read(*file, 2));
  EXPECT_EQ(30, Read(*file, 3));
}

// Dropping a cache that holds nothing, again and again, leaves it working: blocks read
// afterwards are cached and counted, and the next drop frees them.
TEST_F(BlockCache, AnEmptyCacheDroppedAgainStillCachesAndFreesBlocks) {
  auto file = OpenPlain();
  AppendBlocks(*file, 6);
  file->DropCache(false);
  EXPECT_EQ(0, file->GetCachedBlockCount());
  file->DropCache(false);
  file->DropCache(true);
  for (std::int32_t n = 1; n <= 6; ++n) EXPECT_EQ(n * 10, Read(*file, n)) << n;
  EXPECT_EQ(6, file->GetCachedBlockCount());
  EXPECT_NE(nullptr, file->FindCached(3));
  file->DropCache(false);
  EXPECT_EQ(0, file->GetCachedBlockCount());
  EXPECT_EQ(nullptr, file->FindCached(3));
  EXPECT_EQ(30, Read(*file, 3));
}

TEST_F(BlockCache, ATransactionKeepsItsBlocksOffTheDiskUntilCommit) {
  auto file = OpenPlain(16);
  AppendBlocks(*file, 40);
  const std::string name = file->GetFileName();
  const std::int64_t writes = file->Statistics().Writes;
  file->StartTransaction();
  // More changed blocks than the cache holds: it grows rather than write one.
  for (std::int32_t n = 1; n <= 30; ++n) Change(*file, n, -n);
  EXPECT_EQ(writes, file->Statistics().Writes);
  EXPECT_LE(30, file->GetCachedBlockCount());
  EXPECT_EQ(10, Int32At(FileBytes(name), kPlainDataStart + 4));
  file->CommitTransaction(true, true);
  EXPECT_EQ(-1, Int32At(FileBytes(name), kPlainDataStart + 4));
  EXPECT_EQ(-30, Int32At(FileBytes(name), kPlainDataStart + 29 * kCacheBlockSize + 4));
  EXPECT_EQ(16, file->GetCachedBlockCount());
}

TEST_F(BlockCache, ABlockLeftCachedByARollbackBecomesTheNextNewBlockOnce) {
  auto file = OpenPlain();
  AppendBlocks(*file, 2);
  file->StartTransaction();
  bool refreshed = false;
  TKVNTableFileBuffer* unchanged = file->GetBlock(3, false, refreshed, 0, 0);
  file->ReleaseBlock(unchanged);
  Change(*file, 4, 4);
  file->RollbackTransaction();
  ASSERT_EQ(3, file->GetNextBlock());
  ASSERT_NE(nullptr, file->FindCached(3));  // unchanged, so the rollback kept it

  TKVNTableFileBuffer* fresh = file->GetBlock(3, false, refreshed, 0, 0);
  PutValue(*fresh, 33);
  file->ReleaseBlock(fresh);
  file->CommitTransaction(false, false);
  const std::vector<std::int32_t> cached = file->CachedInUseOrder();
  EXPECT_EQ(1, std::count(cached.begin(), cached.end(), 3));
  EXPECT_EQ(4, file->GetNextBlock());
  Close(table_, file);
  auto again = OpenPlain();
  EXPECT_EQ(33, Read(*again, 3));
}

// An allocation takes the head of the free list, or else the block past the file's end, which
// has nothing on disk to read: a buffer a rollback left cached under that number serves it.
// Either way the block comes pinned with its link cleared, and what is written into it lands
// under its number.
TEST_F(BlockCache, AnAllocatedBlockIsTheFreeListHeadOrElseANewOneAtTheEnd) {
  enum class Before { Nothing, RolledBackRead, TwoFreed };
  struct Case {
    const char* Name;
    Before Setup;
    std::int32_t Number;    // the block handed out
    std::int32_t NextFree;  // the free-list head afterwards
    std::int32_t NextBlock;
  };
  const Case cases[] = {
      {"new block past the end", Before::Nothing, 4, 0, 5},
      {"new block over a buffer a rollback kept", Before::RolledBackRead, 4, 0, 5},
      {"free-list head", Before::TwoFreed, 3, 2, 4},
  };
  for (const Case& c : cases) {
    auto file = OpenPlain();
    AppendBlocks(*file, 3);
    bool refreshed = false;
    TKVNTableFileBuffer* kept = nullptr;
    if (c.Setup == Before::RolledBackRead) {
      file->StartTransaction();
      kept = file->GetBlock(4, false, refreshed, 0, 0);
      file->ReleaseBlock(kept);
      file->RollbackTransaction();
      ASSERT_EQ(kept, file->FindCached(4)) << c.Name;
    } else if (c.Setup == Before::TwoFreed) {
      for (std::int32_t n : {2, 3}) {
        TKVNTableFileBuffer* freed = file->GetBlock(n, false, refreshed, 0, 0);
        file->FreeBlock(freed);
        file->ReleaseBlock(freed);
      }
      file->CommitTransaction(false, false);
    }
    const std::int64_t misses = file->Statistics().Misses;

    TKVNTableFileBuffer* block = file->AllocateBlock();
    ASSERT_NE(nullptr, block) << c.Name;
    EXPECT_EQ(c.Number, block->GetNumber()) << c.Name;
    EXPECT_EQ(1, block->GetPinCount()) << c.Name;
    EXPECT_EQ(0, block->GetLink()) << c.Name;
    EXPECT_EQ(c.NextFree, file->GetFreeListHead()) << c.Name;
    EXPECT_EQ(c.NextBlock, file->GetNextBlock()) << c.Name;
    if (kept != nullptr) {
      EXPECT_EQ(kept, block) << c.Name;
    }
    if (c.Setup != Before::TwoFreed) {
      EXPECT_EQ(misses, file->Statistics().Misses) << c.Name;
    }
    PutValue(*block, 77);
    file->ReleaseBlock(block);
    file->CommitTransaction(false, false);
    const std::vector<std::int32_t> cached = file->CachedInUseOrder();
    EXPECT_EQ(1, std::count(cached.begin(), cached.end(), c.Number)) << c.Name;
    Close(table_, file);

    auto again = OpenPlain();
    EXPECT_EQ(77, Read(*again, c.Number)) << c.Name;
    EXPECT_EQ(10, Read(*again, 1)) << c.Name;
    EXPECT_EQ(c.NextFree, again->GetFreeListHead()) << c.Name;
    const std::string name = again->GetFileName();
    Close(table_, again);
    std::remove(name.c_str());
  }
}

// New blocks at the file's end are made fresh while the cache is below its capacity and take
// over the oldest clean buffer once it is full (or grow it when every buffer is changed). Both
// ways hand out the block pinned, reset and newest in the use order, and keep every number in
// the table once: the cache holds exactly the blocks it would hold had each come the other way.
TEST_F(BlockCache, NewBlocksBelowAndAboveTheCapacityAreCachedAlike) {
  constexpr std::int32_t kCapacity = 8;
  struct Case {
    const char* Name;
    bool CommitEach;  // written as they come, so the oldest can leave; else all stay changed
    std::int32_t Count;
  };
  const Case cases[] = {
      {"below the capacity", true, kCapacity - 1},
      {"past the capacity, clean blocks leave", true, 3 * kCapacity + 1},
      {"past the capacity, changed blocks stay", false, 3 * kCapacity + 1},
  };
  for (const Case& c : cases) {
    auto file = OpenPlain(kCapacity);
    for (std::int32_t n = 1; n <= c.Count; ++n) {
      TKVNTableFileBuffer* block = file->AllocateBlock();
      ASSERT_EQ(n, block->GetNumber()) << c.Name;
      EXPECT_EQ(1, block->GetPinCount()) << c.Name;
      EXPECT_EQ(0, block->GetLink()) << c.Name;
      EXPECT_FALSE(block->GetChanged()) << c.Name;
      EXPECT_EQ(block, file->FindCached(n)) << c.Name;
      EXPECT_EQ(n, file->CachedInUseOrder().back()) << c.Name;
      PutValue(*block, n * 3);
      file->ReleaseBlock(block);
      if (c.CommitEach) file->CommitTransaction(false, false);
    }
    const std::int32_t kept = c.CommitEach ? std::min(c.Count, kCapacity) : c.Count;
    EXPECT_EQ(kept, file->GetCachedBlockCount()) << c.Name;
    std::vector<std::int32_t> expected;
    for (std::int32_t n = c.Count - kept + 1; n <= c.Count; ++n) expected.push_back(n);
    EXPECT_EQ(expected, file->CachedInUseOrder()) << c.Name;
    for (std::int32_t n = 1; n <= c.Count; ++n)
      EXPECT_EQ(n > c.Count - kept, file->FindCached(n) != nullptr) << c.Name << " " << n;
    for (std::int32_t n = 1; n <= c.Count; ++n) EXPECT_EQ(n * 3, Read(*file, n)) << c.Name;
    file->CommitTransaction(false, false);
    Close(table_, file);

    auto again = OpenPlain(kCapacity);
    EXPECT_EQ(c.Count + 1, again->GetNextBlock()) << c.Name;
    for (std::int32_t n = 1; n <= c.Count; ++n) EXPECT_EQ(n * 3, Read(*again, n)) << c.Name;
    const std::string name = again->GetFileName();
    Close(table_, again);
    std::remove(name.c_str());
  }
}

// Past the capacity a new block takes over the oldest clean buffer only while the changed
// blocks and a read-ahead run's worth of blocks (a quarter of the capacity) leave room for it
// below the blocks cached; from the point where they no longer do, the cache grows and the
// clean blocks left stay.
TEST_F(BlockCache, PastTheCapacityANewBlockGrowsTheCacheOnceTooFewBlocksAreClean) {
  constexpr std::int32_t kCapacity = 8;
  auto file = OpenPlain(kCapacity);
  ASSERT_EQ(2, file->GetReadAheadCount());
  AppendBlocks(*file, kCapacity);
  ASSERT_EQ(kCapacity, file->GetCachedBlockCount());
  ASSERT_EQ(0, file->GetDirtyCount());
  for (std::int32_t n = kCapacity + 1; n <= 2 * kCapacity; ++n) {
    TKVNTableFileBuffer* block = file->AllocateBlock();
    ASSERT_EQ(n, block->GetNumber());
    PutValue(*block, n * 10);
    file->ReleaseBlock(block);
  }
  // Blocks 9 to 14 each evict the oldest (2 + 5 changed < 8 cached); block 15 meets
  // 2 + 6 = 8 and block 16 meets 2 + 7 = 9 cached: both grow the cache past blocks 7 and 8.
  const std::vector<std::int32_t> expected = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(expected, file->CachedInUseOrder());
  EXPECT_EQ(8, file->GetDirtyCount());
  file->CommitTransaction(false, false);
  for (std::int32_t n = 1; n <= 2 * kCapacity; ++n) EXPECT_EQ(n * 10, Read(*file, n)) << n;
}

// A flush that meets a block still in use stops before it writes anything: the changed blocks
// of the run, the ones before the pinned block included, reach the file at the next flush.
TEST_F(BlockCache, AFlushStoppedByAPinnedBlockLosesNoChangedBlock) {
  auto file = OpenPlain();
  AppendBlocks(*file, 10);
  for (std::int32_t n : {3, 4, 5}) Change(*file, n, n * 1000);
  bool refreshed = false;
  TKVNTableFileBuffer* pinned = file->GetBlock(4, false, refreshed, 0, 0);
  EXPECT_ANY_THROW(file->FlushCache());
  file->ReleaseBlock(pinned);
  file->CommitTransaction(false, false);
  Close(table_, file);
  auto again = OpenPlain();
  for (std::int32_t n : {3, 4, 5}) EXPECT_EQ(n * 1000, Read(*again, n)) << n;
  EXPECT_EQ(60, Read(*again, 6));
}

TEST_F(BlockCache, PinnedBlocksMakeTheCacheGrowAndATrimBringsItBack) {
  auto file = OpenPlain(16);
  std::vector<TKVNTableFileBuffer*> pinned;
  for (std::int32_t i = 0; i < 24; ++i) {
    bool refreshed = false;
    pinned.push_back(file->GetBlock(file->GetNextBlock(), false, refreshed, 0, 0));
    PutValue(*pinned.back(), i);
  }
  EXPECT_EQ(24, file->GetCachedBlockCount());
  for (TKVNTableFileBuffer* block : pinned) file->ReleaseBlock(block);
  file->CommitTransaction(false, true);
  EXPECT_EQ(16, file->GetCachedBlockCount());
  for (std::int32_t n = 1; n <= 24; ++n) EXPECT_EQ(n - 1, Read(*file, n));
}

// A large cache starts with few buckets and grows them as blocks arrive: blocks cached before
// each growth (changed, pinned, or plain) are still found, keep their use order, leave the
// cache again when trimmed or released, and the capacity still bounds the cache.
TEST_F(BlockCache, BlocksCachedBeforeTheBucketsGrowAreFoundAndFreedAfterwards) {
  auto file = OpenPlain(512);
  ASSERT_EQ(512, file->GetBucketCount());
  bool refreshed = false;
  TKVNTableFileBuffer* held = file->GetBlock(file->GetNextBlock(), false, refreshed, 0, 0);
  PutValue(*held, 10);
  AppendBlocks(*file, 299);
  EXPECT_EQ(300, file->GetCachedBlockCount());
  std::vector<std::int32_t> order = file->CachedInUseOrder();
  ASSERT_EQ(300u, order.size());
  for (std::int32_t n = 1; n <= 300; ++n) {
    ASSERT_NE(nullptr, file->FindCached(n)) << n;
    EXPECT_EQ(n, order[static_cast<std::size_t>(n - 1)]);
  }
  const std::int64_t misses = file->Statistics().Misses;
  for (std::int32_t n = 2; n <= 300; ++n) EXPECT_EQ(n * 10, Read(*file, n)) << n;
  EXPECT_EQ(misses, file->Statistics().Misses);

  // The block pinned from the start is released and written with the rest.
  file->ReleaseBlock(held);
  file->CommitTransaction(false, false);
  file->DropCache(false);
  EXPECT_EQ(0, file->GetCachedBlockCount());
  EXPECT_EQ(nullptr, file->FindCached(1));

  // Filled past its capacity, the cache reuses its oldest blocks and reads them back.
  AppendBlocks(*file, 400);
  EXPECT_LE(file->GetCachedBlockCount(), 512);
  for (std::int32_t n = 1; n <= 700; n += 7) EXPECT_EQ(n * 10, Read(*file, n)) << n;
  Close(table_, file);
  auto again = OpenPlain(512);
  for (std::int32_t n = 1; n <= 700; n += 13) EXPECT_EQ(n * 10, Read(*again, n)) << n;
}

// A file object closed with hundreds of blocks cached and opened again starts its block table
// over: the old blocks read back from the file, and new ones added past several growths of the
// table are found under their numbers, also after the open file drops its cache.
TEST_F(BlockCache, AFileClosedAndOpenedAgainFindsItsOldAndNewBlocks) {
  auto file = OpenPlain(512);
  AppendBlocks(*file, 300);
  ASSERT_EQ(300, file->GetCachedBlockCount());
  file->CloseFile();
  EXPECT_EQ(0, file->GetCachedBlockCount());
  EXPECT_EQ(nullptr, file->FindCached(1));

  file->OpenFile();
  EXPECT_EQ(301, file->GetNextBlock());
  for (std::int32_t n = 1; n <= 300; n += 3) EXPECT_EQ(n * 10, Read(*file, n)) << n;
  AppendBlocks(*file, 200);
  for (std::int32_t n = 301; n <= 500; ++n) {
    ASSERT_NE(nullptr, file->FindCached(n)) << n;
    EXPECT_EQ(n * 10, Read(*file, n)) << n;
  }
  file->DropCache(false);
  EXPECT_EQ(nullptr, file->FindCached(400));
  for (std::int32_t n = 1; n <= 500; n += 7) EXPECT_EQ(n * 10, Read(*file, n)) << n;
  AppendBlocks(*file, 40);
  for (std::int32_t n = 501; n <= 540; ++n) EXPECT_EQ(n * 10, Read(*file, n)) << n;
  Close(table_, file);
  auto again = OpenPlain(512);
  for (std::int32_t n = 1; n <= 540; n += 11) EXPECT_EQ(n * 10, Read(*again, n)) << n;
}

// Blocks leave the cache from anywhere in it (evicted oldest first, dropped by a rollback when
// changed) while others stay: after every step exactly the blocks in the use order are found,
// each under its own number, and the values read back are those on disk.
TEST_F(BlockCache, BlocksLeavingInAnyOrderLeaveEveryOtherCachedBlockFindable) {
  constexpr std::int32_t kBlocks = 600;
  auto file = OpenPlain(64);
  AppendBlocks(*file, kBlocks);
  const auto expect_found_exactly_the_cached = [&](const char* step) {
    const std::vector<std::int32_t> order = file->CachedInUseOrder();
    EXPECT_EQ(static_cast<std::int32_t>(order.size()), file->GetCachedBlockCount()) << step;
    std::vector<bool> cached(kBlocks + 1, false);
    for (std::int32_t n : order) cached[static_cast<std::size_t>(n)] = true;
    for (std::int32_t n = 1; n <= kBlocks; ++n) {
      const TKVNTableFileBuffer* found = file->FindCached(n);
      ASSERT_EQ(cached[static_cast<std::size_t>(n)], found != nullptr) << step << " " << n;
      if (found != nullptr) {
        EXPECT_EQ(n, found->GetNumber()) << step;
      }
    }
  };
  std::uint32_t seed = 12345;
  const auto next_block = [&] {
    seed = seed * 1103515245U + 12345U;
    return static_cast<std::int32_t>((seed >> 8) % kBlocks) + 1;
  };
  for (std::int32_t round = 0; round < 20; ++round) {
    for (std::int32_t i = 0; i < 97; ++i) {
      const std::int32_t n = next_block();
      ASSERT_EQ(n * 10, Read(*file, n)) << n;
    }
    expect_found_exactly_the_cached("reads");
  }
  file->StartTransaction();
  std::vector<std::int32_t> changed;
  for (std::int32_t i = 0; i < 150; ++i) {
    const std::int32_t n = next_block();
    if (i % 3 == 0) {
      Change(*file, n, -n);
      changed.push_back(n);
    } else {
      Read(*file, n);
    }
  }
  file->RollbackTransaction();
  expect_found_exactly_the_cached("rollback");
  for (std::int32_t n : changed) EXPECT_EQ(nullptr, file->FindCached(n)) << n;
  for (std::int32_t n = 1; n <= kBlocks; n += 5) ASSERT_EQ(n * 10, Read(*file, n)) << n;
  expect_found_exactly_the_cached("after");
}

// Block numbers a power of two apart (or any other stride) share their low bits: each such
// set is cached past several growths of the table, every block is found under its number,
// and evicting them oldest first leaves the others findable until the last is gone.
TEST_F(BlockCache, BlocksAnyStrideApartAreFoundAndLeaveTheTableCleanly) {
  constexpr std::int32_t kBlocks = 2048;
  auto file = OpenPlain(512);
  AppendBlocks(*file, kBlocks);
  struct Case {
    std::int32_t first;
    std::int32_t stride;
  };
  const std::vector<Case> cases = {{1, 1}, {1, 4}, {8, 8}, {1, 16}, {16, 32}, {3, 64},
                                   {1, 256}, {1, 1024}, {2, 3}, {5, 7}, {1, 255}};
  for (const Case& c : cases) {
    file->DropCache(false);
    std::vector<std::int32_t> numbers;
    for (std::int32_t n = c.first; n <= kBlocks && numbers.size() < 400; n += c.stride)
      numbers.push_back(n);
    for (std::int32_t n : numbers) ASSERT_EQ(n * 10, Read(*file, n)) << c.stride << " " << n;
    for (std::int32_t n : numbers) {
      const TKVNTableFileBuffer* found = file->FindCached(n);
      ASSERT_NE(nullptr, found) << c.stride << " " << n;
      EXPECT_EQ(n, found->GetNumber());
    }
    // Reading other blocks gives up the strided ones, oldest first.
    std::vector<bool> strided(kBlocks + 1, false);
    for (std::int32_t n : numbers) strided[static_cast<std::size_t>(n)] = true;
    std::int32_t other = 0;
    for (std::size_t gone = 0; gone < numbers.size();) {
      do ++other;
      while (strided[static_cast<std::size_t>(other)]);
      Read(*file, other);
      while (gone < numbers.size() &&
             file->CachedInUseOrder().front() != numbers[gone])
        ++gone;
      for (std::size_t i = gone; i < numbers.size(); i += 17)
        ASSERT_NE(nullptr, file->FindCached(numbers[i])) << c.stride << " " << numbers[i];
      for (std::size_t i = 0; i < gone; i += 17)
        ASSERT_EQ(nullptr, file->FindCached(numbers[i])) << c.stride << " " << numbers[i];
    }
  }
}

// The block table indexes low numbers directly and hashes once a number runs far past the
// blocks cached: reads that climb through the file (each taking over the oldest buffer), a
// first read far into a file opened again (a new buffer), and reads back down find exactly the
// blocks in the use order, before, across and after the change of the table.
TEST_F(BlockCache, LowAndFarNumbersAreFoundAlikeAcrossTheTablesChange) {
  constexpr std::int32_t kBlocks = 700;
  auto file = OpenPlain(8);
  AppendBlocks(*file, kBlocks);
  // Opened again, the file caches nothing and its table starts over.
  Close(table_, file);
  file = OpenPlain(8);
  const auto expect_found_exactly_the_cached = [&](const std::string& step) {
    const std::vector<std::int32_t> order = file->CachedInUseOrder();
    ASSERT_EQ(static_cast<std::int32_t>(order.size()), file->GetCachedBlockCount()) << step;
    std::vector<bool> cached(kBlocks + 2, false);
    for (std::int32_t n : order) cached[static_cast<std::size_t>(n)] = true;
    for (std::int32_t n = 0; n <= kBlocks + 1; ++n) {
      const TKVNTableFileBuffer* found = file->FindCached(n);
      ASSERT_EQ(cached[static_cast<std::size_t>(n)], found != nullptr) << step << " " << n;
      if (found != nullptr) {
        ASSERT_EQ(n, found->GetNumber()) << step;
      }
    }
  };
  expect_found_exactly_the_cached("opened");
  for (std::int32_t n = 1; n <= kBlocks; ++n) {
    ASSERT_EQ(n * 10, Read(*file, n)) << n;
    if (n % 37 == 0 || (n >= 120 && n <= 140) || (n >= 250 && n <= 260))
      expect_found_exactly_the_cached("climbing to " + std::to_string(n));
  }
  for (std::int32_t n = kBlocks; n >= 1; n -= 3) ASSERT_EQ(n * 10, Read(*file, n)) << n;
  expect_found_exactly_the_cached("down");
  file->DropCache(false);
  expect_found_exactly_the_cached("dropped");
  for (std::int32_t n = 1; n <= 20; ++n) ASSERT_EQ(n * 10, Read(*file, n)) << n;
  expect_found_exactly_the_cached("refilled");
  Close(table_, file);

  file = OpenPlain(8);
  ASSERT_EQ(kBlocks * 10, Read(*file, kBlocks));
  expect_found_exactly_the_cached("far first");
  for (std::int32_t n = 1; n <= 30; ++n) ASSERT_EQ(n * 10, Read(*file, n)) << n;
  expect_found_exactly_the_cached("low after far");
  Close(table_, file);
}

TEST_F(BlockCache, UnderAnExclusiveLockDirtyBlocksStayUntilRoomIsNeeded) {
  table_.HeldLocks = LockHeldBit(kLockExclusive);
  auto file = OpenPlain(16);
  ASSERT_EQ(1, file->GetTransactionMode());
  for (std::int32_t i = 0; i < 16; ++i) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = file->GetBlock(file->GetNextBlock(), false, refreshed, 0, 0);
    PutValue(*block, i + 1);
    file->ReleaseBlock(block);
  }
  EXPECT_EQ(16, file->GetDirtyCount());
  EXPECT_EQ(0, file->Statistics().Writes);
  // The seventeenth block finds no clean victim: the dirty ones are written to make room.
  bool refreshed = false;
  TKVNTableFileBuffer* block = file->GetBlock(file->GetNextBlock(), false, refreshed, 0, 0);
  PutValue(*block, 17);
  file->ReleaseBlock(block);
  EXPECT_EQ(1, file->Statistics().Writes);
  EXPECT_EQ(16, file->GetCachedBlockCount());
  Close(table_, file);  // writes the header and the last block

  table_.HeldLocks = 0;
  auto again = OpenPlain(16);
  for (std::int32_t n = 1; n <= 17; ++n) EXPECT_EQ(n, Read(*again, n));
}

// Under an exclusive lock a read-ahead run that needs room writes the dirty blocks while its
// bytes, read before that write, are in hand: a changed block inside the run keeps what it was
// changed to rather than taking the older bytes of the run.
TEST_F(BlockCache, ABlockWrittenWhileARunAroundItIsReadKeepsItsNewBytes) {
  auto written = OpenPlain(16);
  AppendBlocks(*written, 40);
  Close(table_, written);
  table_.HeldLocks = LockHeldBit(kLockExclusive);
  auto file = OpenPlain(16);
  ASSERT_EQ(1, file->GetTransactionMode());
  ASSERT_EQ(4, file->GetReadAheadCount());
  // Fifteen changed blocks outside the run, then block 2 inside it: the cache is full of
  // changed blocks, block 2 the newest of them.
  for (std::int32_t n = 20; n < 35; ++n) Change(*file, n, -n);
  Change(*file, 2, -2);
  ASSERT_EQ(16, file->GetCachedBlockCount());
  ASSERT_EQ(0, file->Statistics().Writes);

  // The run of blocks 1 to 4 takes block 4 first, finds no room and writes every changed block.
  bool refreshed = false;
  TKVNTableFileBuffer* block = file->GetBlock(1, true, refreshed, 4, 1);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(10, ValueOf(*block));
  file->ReleaseBlock(block);
  EXPECT_EQ(2, file->Statistics().Writes);  // block 2, then blocks 20 to 34
  for (std::int32_t n = 1; n <= 4; ++n) EXPECT_EQ(n == 2 ? -2 : n * 10, Read(*file, n)) << n;
  Close(table_, file);
  table_.HeldLocks = 0;
  auto again = OpenPlain(16);
  EXPECT_EQ(-2, Read(*again, 2));
  EXPECT_EQ(-20, Read(*again, 20));
}

// As above, with the changed block inside the run the oldest in the cache: once written it is
// the first block the run would give up for room, before the run has come to it.
TEST_F(BlockCache, ABlockWrittenAndGivenUpDuringARunIsNotTakenFromTheRunsOlderBytes) {
  auto written = OpenPlain(16);
  AppendBlocks(*written, 40);
  Close(table_, written);
  table_.HeldLocks = LockHeldBit(kLockExclusive);
  auto file = OpenPlain(16);
  ASSERT_EQ(1, file->GetTransactionMode());
  Change(*file, 2, -2);
  for (std::int32_t n = 20; n < 35; ++n) Change(*file, n, -n);
  ASSERT_EQ(16, file->GetCachedBlockCount());

  bool refreshed = false;
  TKVNTableFileBuffer* block = file->GetBlock(1, true, refreshed, 4, 1);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(10, ValueOf(*block));
  file->ReleaseBlock(block);
  for (std::int32_t n = 1; n <= 4; ++n) EXPECT_EQ(n == 2 ? -2 : n * 10, Read(*file, n)) << n;
  Close(table_, file);
  table_.HeldLocks = 0;
  auto again = OpenPlain(16);
  EXPECT_EQ(-2, Read(*again, 2));
}

TEST_F(BlockCache, UnderAnExclusiveLockPinnedDirtyBlocksMakeTheCacheGrowNotSpin) {
  table_.HeldLocks = LockHeldBit(kLockExclusive);
  auto file = OpenPlain(16);
  std::vector<TKVNTableFileBuffer*> pinned;
  for (std::int32_t i = 0; i < 16; ++i) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = file->GetBlock(file->GetNextBlock(), false, refreshed, 0, 0);
    PutValue(*block, i + 1);
    file->ReleaseBlock(block);
    pinned.push_back(file->GetBlock(block->GetNumber(), false, refreshed, 0, 0));
  }
  bool refreshed = false;
  TKVNTableFileBuffer* extra = file->GetBlock(file->GetNextBlock(), false, refreshed, 0, 0);
  ASSERT_NE(nullptr, extra);
  EXPECT_EQ(17, file->GetCachedBlockCount());
  PutValue(*extra, 17);
  file->ReleaseBlock(extra);
  for (TKVNTableFileBuffer* block : pinned) file->ReleaseBlock(block);
  Close(table_, file);

  table_.HeldLocks = 0;
  auto again = OpenPlain(16);
  for (std::int32_t n = 1; n <= 17; ++n) EXPECT_EQ(n, Read(*again, n));
}


// A transaction's changed blocks and a pinned block at the old end are passed over, and the
// oldest clean, unpinned block makes room each time: also a block released or written after
// the search passed it, which is then older than the blocks the search stopped at.
TEST_F(BlockCache, RoomIsMadeFromTheOldestCleanUnpinnedBlockPastChangedAndPinnedOnes) {
  auto file = OpenPlain(8);
  ASSERT_EQ(2, file->GetReadAheadCount());
  AppendBlocks(*file, 20);
  file->DropCache(false);
  file->StartTransaction();
  for (std::int32_t n : {1, 2, 3}) Change(*file, n, -n);
  bool refreshed = false;
  TKVNTableFileBuffer* held = file->GetBlock(4, false, refreshed, 0, 0);
  for (std::int32_t n = 5; n <= 10; ++n) EXPECT_EQ(n * 10, Read(*file, n));
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 7, 8, 9, 10}), file->CachedInUseOrder());
  EXPECT_EQ(held, file->FindCached(4));
  EXPECT_EQ(40, ValueOf(*held));

  // Released, block 4 is older than block 7, where the last search stopped: it goes first.
  file->ReleaseBlock(held);
  EXPECT_EQ(110, Read(*file, 11));
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 7, 8, 9, 10, 11}), file->CachedInUseOrder());
  Change(*file, 8, -8);
  EXPECT_EQ(120, Read(*file, 12));
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 9, 10, 11, 8, 12}), file->CachedInUseOrder());

  // The commit writes blocks 1, 2, 3 and 8: block 1 is then the oldest clean one.
  file->CommitTransaction(false, false);
  EXPECT_EQ(130, Read(*file, 13));
  EXPECT_EQ((std::vector<std::int32_t>{2, 3, 9, 10, 11, 8, 12, 13}), file->CachedInUseOrder());
  Close(table_, file);
  auto again = OpenPlain(8);
  for (std::int32_t n = 1; n <= 13; ++n)
    EXPECT_EQ(n <= 3 || n == 8 ? -n : n * 10, Read(*again, n)) << n;
}

// Under each transaction mode, a file far larger than its cache is changed, extended and read
// in a mixed order while two blocks stay pinned: no pinned buffer ever holds another block, no
// changed block is given up before it is written, and every value reads back from a new file
// object afterwards.
TEST_F(BlockCache, NoChangedBlockIsDroppedUnwrittenNorAPinnedOneReusedInAnyMode) {
  struct Case {
    const char* Name;
    bool exclusive;    // mode 1
    bool transaction;  // mode 2
  };
  const Case cases[] = {
      {"shared", false, false},
      {"exclusive lock", true, false},
      {"transaction", false, true},
  };
  constexpr std::int32_t kOld = 60;
  constexpr std::int32_t kAll = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto written = OpenPlain(16);
    AppendBlocks(*written, kOld);
    Close(table_, written);
    table_.HeldLocks = c.exclusive     ? LockHeldBit(kLockExclusive)
                       : c.transaction ? LockHeldBit(kLockTransaction)
                                       : 0;
    auto file = OpenPlain(16);
    if (c.transaction) file->StartTransaction();
    std::vector<std::int32_t> expected(kAll + 1);
    for (std::int32_t n = 1; n <= kAll; ++n) expected[static_cast<std::size_t>(n)] = n * 10;
    const auto value = [&](std::int32_t n) { return expected[static_cast<std::size_t>(n)]; };

    bool refreshed = false;
    std::vector<TKVNTableFileBuffer*> held;
    for (std::int32_t n : {5, 50}) {
      held.push_back(file->GetBlock(n, false, refreshed, 0, 0));
      PutValue(*held.back(), -n);
      expected[static_cast<std::size_t>(n)] = -n;
    }
    // Shared use writes each change as it is made, as a statement does.
    const auto end_statement = [&] {
      if (!c.exclusive && !c.transaction) file->CommitTransaction(false, false);
    };
    const auto check_held = [&] {
      for (TKVNTableFileBuffer* block : held) {
        ASSERT_EQ(block, file->FindCached(block->GetNumber()));
        ASSERT_EQ(-block->GetNumber(), ValueOf(*block));
      }
    };
    for (std::int32_t n = 1; n <= kOld; ++n) {
      if (n == 5 || n == 50) continue;
      if (n % 3 == 0) {
        Change(*file, n, -n);
        end_statement();
        expected[static_cast<std::size_t>(n)] = -n;
      } else {
        ASSERT_EQ(value(n), Read(*file, n)) << n;
      }
      check_held();
    }
    for (std::int32_t n = kOld + 1; n <= kAll; ++n) {
      TKVNTableFileBuffer* block = file->AllocateBlock();
      ASSERT_EQ(n, block->GetNumber());
      PutValue(*block, n * 10);
      file->ReleaseBlock(block);
      end_statement();
      const std::int32_t back = 1 + (n * 37) % (n - 1);
      ASSERT_EQ(value(back), Read(*file, back)) << back;
      check_held();
    }
    for (std::int32_t n = kAll; n >= 1; n -= 7) ASSERT_EQ(value(n), Read(*file, n)) << n;
    check_held();
    for (TKVNTableFileBuffer* block : held) file->ReleaseBlock(block);
    file->CommitTransaction(false, false);
    Close(table_, file);
    table_.HeldLocks = 0;
    auto again = OpenPlain(16);
    for (std::int32_t n = 1; n <= kAll; ++n) EXPECT_EQ(value(n), Read(*again, n)) << n;
    const std::string name = again->GetFileName();
    Close(table_, again);
    std::remove(name.c_str());
  }
}

}  // namespace
}  // namespace kvn::testing
