// The published-updates log: entries appended and read back in order, the emptied log, the
// last-logged time in the header, and the total-size check of its verification.
#include "dbengine/storage/published_updates_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/foundation/memory_stream.h"
#include "tests/dbengine/storage/storage_test_support.h"

namespace kvn::testing {
namespace {

// Small blocks keep the files short while an entry of about a kilobyte still spans several. The
// first block of an entry gives 13 of its 512 bytes to its header, so 499 bytes is the longest
// entry that fits in one block.
constexpr std::int32_t kUpdatesBlockSize = 512;
constexpr std::int32_t kUpdatesFirstRoom = kUpdatesBlockSize - kPublishedUpdatesFirstHeaderSize;  // 499


// Fixture for a log belonging to the table double `table_`. Tests write through one manager, close
// it and open another on the same file, so what the second one reads has come from disk. Block
// numbers start at 1.
class PublishedUpdates : public StorageTest {
 protected:
  PublishedUpdates() { table_.BlockBytes = kUpdatesBlockSize; }

  // Opens with the block size set in the constructor. A test that brings its own table has to set
  // BlockBytes itself.
  std::unique_ptr<TKVNPublishedUpdatesManager> OpenLog() {
    return Open<TKVNPublishedUpdatesManager>(table_);
  }
  // The log's file on disk, for tests that look at raw bytes or damage them while no manager has
  // the log open.
  std::string FileName() const { return folder_.File("Items.KVNPbl"); }

  static void Append(TKVNPublishedUpdatesManager& log, const std::string& entry) {
    TKVNMemoryStream source;
    source.WriteBuffer(entry.data(), static_cast<std::int32_t>(entry.size()));
    log.AppendEntry(source);
  }
  // Every entry from block 1 on, with the block each one started at.
  static std::vector<std::pair<std::int32_t, std::string>> ReadAll(
      TKVNPublishedUpdatesManager& log) {
    std::vector<std::pair<std::int32_t, std::string>> entries;
    std::int32_t block = 1;
    for (;;) {
      // ReadEntry moves `block` on to the start of the next entry, so the starting block is kept
      // here first.
      const std::int32_t at = block;
      TKVNMemoryStream target;
      log.ReadEntry(block, target);
      // The end shows in a block number that did not move, not in an empty target: an entry of no
      // bytes is valid, takes up a block and must be listed.
      if (block == at) break;  // past the last entry
      entries.emplace_back(at, std::string(reinterpret_cast<const char*>(target.GetMemory()),
                                           static_cast<std::size_t>(target.GetSize())));
    }
    return entries;
  }
};

TEST_F(PublishedUpdates, EntriesReadBackInOrderUntilTheLogEnds) {
  // Lengths around the block limits: a short entry, an empty one, one that just fills its first
  // block, one a single byte longer, and one of several blocks.
  const std::vector<std::string> entries = {Pattern(10, 'a'), Pattern(0, 'b'), Pattern(kUpdatesFirstRoom, 'c'),
                                            Pattern(kUpdatesFirstRoom + 1, 'd'), Pattern(2000, 'e')};
  {
    auto log = OpenLog();
    for (const std::string& entry : entries) Append(*log, entry);
    log->CommitTransaction(true, false);
    Close(table_, log);
  }
  auto log = OpenLog();
  const auto read = ReadAll(*log);
  ASSERT_EQ(entries.size(), read.size());
  // The first three entries take one block each. The fourth has 500 bytes, one more than the 499
  // of a first block, so it runs into block 5 and the last entry starts at 6.
  const std::vector<std::int32_t> starts = {1, 2, 3, 4, 6};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(starts[i], read[i].first) << i;
    EXPECT_EQ(entries[i], read[i].second) << i;
  }
  TKVNMemoryStream target;
  // Leftover bytes in the target, so that the size of 0 below proves a read past the end empties
  // it.
  target.WriteInt32(5);
  std::int32_t past = log->GetBlockCount() + 1;
  log->ReadEntry(past, target);
  EXPECT_EQ(0, target.GetSize());
}

// The reset must drop the blocks from the file as well as from the reading: the file shrinks to
// where block data would start, and the next entry gets number 1 again instead of following the
// old three blocks.
TEST_F(PublishedUpdates, AResetLogIsEmptyAndStartsAgainAtBlockOne) {
  auto log = OpenLog();
  Append(*log, Pattern(1500, 'r'));
  log->CommitTransaction(true, false);
  log->ResetFile();
  log->CommitTransaction(true, false);
  EXPECT_TRUE(ReadAll(*log).empty());
  EXPECT_EQ(static_cast<std::size_t>(kPublishedUpdatesDataStart), FileBytes(FileName()).size());
  Append(*log, "next");
  log->CommitTransaction(true, false);
  const auto read = ReadAll(*log);
  ASSERT_EQ(1u, read.size());
  EXPECT_EQ(1, read[0].first);
  EXPECT_EQ("next", read[0].second);
}

// The time is checked twice: as eight raw bytes right after the common header, and through a
// reopened log.
TEST_F(PublishedUpdates, TheLastLoggedTimeSurvivesAReopenAndHoldsTheEnginesClockUp) {
  const std::int64_t logged = 63000000000000LL + 12345;
  {
    auto log = OpenLog();
    log->SetLastLogged(logged);
    log->CommitTransaction(true, false);
    Close(table_, log);
  }
  const std::vector<std::uint8_t> bytes = FileBytes(FileName());
  ASSERT_EQ(static_cast<std::size_t>(kPublishedUpdatesHeaderSize), bytes.size());
  std::int64_t stored = 0;
  std::memcpy(&stored, bytes.data() + kCommonHeaderSize, 8);
  EXPECT_EQ(logged, stored);
  // Set back to zero so that only opening the log can bring the table's timestamp up to the logged
  // time.
  table_.LastTimestamp = 0;
  auto log = OpenLog();
  EXPECT_EQ(logged, log->GetLastLogged());
  EXPECT_EQ(logged, table_.LastTimestamp);
}

// The total is kept in an entry's first block, 5 bytes in. Overwriting 1200 with 1100 leaves the
// blocks and their data intact, so only the sum disagrees.
TEST_F(PublishedUpdates, VerifyChecksThatTheBlocksOfAnEntryAddUpToItsTotal) {
  {
    auto log = OpenLog();
    Append(*log, Pattern(1200, 't'));  // blocks 1 to 3
    log->CommitTransaction(true, false);
    Close(table_, log);
  }
  const std::int32_t wrong_total = 1100;
  PokeBytes(FileName(), kPublishedUpdatesDataStart + 5, &wrong_total, 4);
  const std::string message = "Verification error for the Items table file " + FileName() +
                              " (Invalid published updates log block 1 total size (1100)) - ";
  // The order matters: the pass without repair must leave the damage in place, or the second pass
  // would have nothing to report as fixed.
  for (bool repair : {false, true}) {
    table_.session.Messages.clear();
    auto log = OpenLog();
    bool errors = false;
    EXPECT_TRUE(log->Verify(errors, repair));
    EXPECT_EQ((std::vector<std::string>{message + (repair ? "Fixed" : "Not Fixed")}),
              table_.session.Messages);
    if (repair) log->WriteHeader(true);
    Close(table_, log);
  }
  auto log = OpenLog();
  const auto read = ReadAll(*log);
  ASSERT_EQ(1u, read.size());
  // All 1200 bytes come back, so the repair did not cut the entry down to the wrong total.
  EXPECT_EQ(Pattern(1200, 't'), read[0].second);
}

// The 800 bytes take two blocks. The byte at offset 4 of a block holds its kind, and the second
// block is marked as the first of an entry, which a read coming from block 1 must refuse.
TEST_F(PublishedUpdates, ABlockOfTheWrongKindIsCorruption) {
  {
    auto log = OpenLog();
    Append(*log, Pattern(800, 'w'));
    log->CommitTransaction(true, false);
    Close(table_, log);
  }
  const std::uint8_t first = 1;
  PokeBytes(FileName(), kPublishedUpdatesDataStart + kUpdatesBlockSize + 4, &first, 1);
  auto log = OpenLog();
  TKVNMemoryStream target;
  std::int32_t block = 1;
  EXPECT_EQ("The table Items is corrupt (Invalid published updates log block type found)",
            EngineErrorOf([&] { log->ReadEntry(block, target); }, 601));
}

// A table whose every block read finds the files changed, as no table under a read lock does.
class RestlessTable : public TableDouble {
 public:
  using TableDouble::TableDouble;
  bool RefreshIfChanged() override {
    // The test's own bound: a read that never gives up fails here instead of spinning.
    if (++Refreshes > 1000) throw std::runtime_error("the read kept starting over");
    // The base refresh still runs; only its answer is replaced, so the reader is told of a change
    // each time.
    TableDouble::RefreshIfChanged();
    return true;
  }
  std::int32_t Refreshes = 0;
};

TEST_F(PublishedUpdates, DamagedLogsAreErrorsNeverEndlessReads) {
  struct Poke {
    std::int64_t offset;
    std::int32_t value;
  };
  // File offset of block n, counted from 1: block 4 starts 3 * 512 = 1536 bytes after the data
  // start.
  auto block_at = [](std::int32_t n) {
    return std::int64_t{kPublishedUpdatesDataStart} + std::int64_t{n - 1} * kUpdatesBlockSize;
  };
  constexpr std::int64_t kNextBlockField = 49;
  const std::string prefix = "The table Items is corrupt (";
  struct Case {
    const char* what;
    std::vector<Poke> pokes;
    std::string message;
  };
  // Entries of 600, 10, 600 and 1200 bytes: blocks 1 and 2, block 3, blocks 4 and 5, blocks
  // 6 to 8.
  const std::vector<Case> cases = {
      // The third entry ends in the first one's second block, so the entry after it would be
      // the second again, and the third again after that.
      {"an entry that ends before it starts",
       {{block_at(4), 2}},
       prefix + "Invalid next published updates log block pointer (2))"},
      // Blocks of no bytes linked in a ring run nothing out, and the header claims more
      // blocks than any walk could take.
      {"a ring of empty blocks under the largest block count",
       {{block_at(6) + 9, 0}, {block_at(7) + 5, 0}, {block_at(8) + 5, 0}, {block_at(8), 7},
        {kNextBlockField, 0x7FFFFFFF}},
       prefix + "Recursive next published updates log block pointer (7))"},
  };
  for (const Case& c : cases) {
    // Each case needs a new log, since the pokes count on the entries starting at block 1.
    std::filesystem::remove(FileName());
    {
      auto log = OpenLog();
      for (const std::string& entry :
           {Pattern(600, 'a'), Pattern(10, 'b'), Pattern(600, 'c'), Pattern(1200, 'd')})
        Append(*log, entry);
      log->CommitTransaction(true, false);
      Close(table_, log);
    }
    for (const Poke& poke : c.pokes) PokeBytes(FileName(), poke.offset, &poke.value, 4);
    auto log = OpenLog();
    // Every read moves on or fails: more reads than the file has blocks would be a loop.
    std::int32_t reads = 0;
    // `reads` lives outside the lambda and so keeps its count when a read throws. The limit of 8
    // is the number of blocks written.
    const std::string error = EngineErrorOf(
        [&] {
          TKVNMemoryStream target;
          for (std::int32_t block = 1; block <= log->GetBlockCount() && reads <= 8; ++reads)
            log->ReadEntry(block, target);
        },
        601);
    EXPECT_EQ(c.message, error) << c.what;
    EXPECT_LE(reads, 8) << c.what;
    Close(table_, log);
  }
}

// The log is written through the ordinary table, then read through one that reports a change at
// every refresh. The read must end in the engine's own error after a few attempts, far below the
// 1000 at which the double throws.
TEST_F(PublishedUpdates, AReadThatKeepsFindingTheTableChangedGivesUp) {
  {
    auto log = OpenLog();
    Append(*log, Pattern(1200, 's'));
    log->CommitTransaction(true, false);
    Close(table_, log);
  }
  RestlessTable table(files_, folder_.Path());
  table.BlockBytes = kUpdatesBlockSize;
  auto log = Open<TKVNPublishedUpdatesManager>(table);
  TKVNMemoryStream target;
  std::int32_t block = 1;
  EXPECT_EQ(
      "The table Items is corrupt (Cannot find published updates log block during retrieval "
      "from cache)",
      EngineErrorOf([&] { log->ReadEntry(block, target); }, 601));
  EXPECT_LT(table.Refreshes, 20);
  Close(table, log);
}

}  // namespace
}  // namespace kvn::testing
