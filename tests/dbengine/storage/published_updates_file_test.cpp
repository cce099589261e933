// The published-updates log: entries appended and read back in order, the emptied log, the
// last-logged time in the header, and the total-size check of its verification.
#include "dbengine/storage/published_updates_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/memory_stream.h"
#include "tests/dbengine/storage/storage_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kBlockSize = 512;
constexpr std::int32_t kFirstRoom = kBlockSize - kPublishedUpdatesFirstHeaderSize;  // 499


class PublishedUpdates : public StorageTest {
 protected:
  PublishedUpdates() { table_.BlockBytes = kBlockSize; }

  std::unique_ptr<TKVNPublishedUpdatesManager> OpenLog() {
    return Open<TKVNPublishedUpdatesManager>(table_);
  }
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
      const std::int32_t at = block;
      TKVNMemoryStream target;
      log.ReadEntry(block, target);
      if (block == at) break;  // past the last entry
      entries.emplace_back(at, std::string(reinterpret_cast<const char*>(target.GetMemory()),
                                           static_cast<std::size_t>(target.GetSize())));
    }
    return entries;
  }
};

TEST_F(PublishedUpdates, EntriesReadBackInOrderUntilTheLogEnds) {
  const std::vector<std::string> entries = {Pattern(10, 'a'), Pattern(0, 'b'), Pattern(kFirstRoom, 'c'),
                                            Pattern(kFirstRoom + 1, 'd'), Pattern(2000, 'e')};
  {
    auto log = OpenLog();
    for (const std::string& entry : entries) Append(*log, entry);
    log->CommitTransaction(true, false);
    Close(table_, log);
  }
  auto log = OpenLog();
  const auto read = ReadAll(*log);
  ASSERT_EQ(entries.size(), read.size());
  const std::vector<std::int32_t> starts = {1, 2, 3, 4, 6};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(starts[i], read[i].first) << i;
    EXPECT_EQ(entries[i], read[i].second) << i;
  }
  TKVNMemoryStream target;
  target.WriteInt32(5);
  std::int32_t past = log->GetBlockCount() + 1;
  log->ReadEntry(past, target);
  EXPECT_EQ(0, target.GetSize());
}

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
  table_.LastTimestamp = 0;
  auto log = OpenLog();
  EXPECT_EQ(logged, log->GetLastLogged());
  EXPECT_EQ(logged, table_.LastTimestamp);
}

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
  EXPECT_EQ(Pattern(1200, 't'), read[0].second);
}

TEST_F(PublishedUpdates, ABlockOfTheWrongKindIsCorruption) {
  {
    auto log = OpenLog();
    Append(*log, Pattern(800, 'w'));
    log->CommitTransaction(true, false);
    Close(table_, log);
  }
  const std::uint8_t first = 1;
  PokeBytes(FileName(), kPublishedUpdatesDataStart + kBlockSize + 4, &first, 1);
  auto log = OpenLog();
  TKVNMemoryStream target;
  std::int32_t block = 1;
  EXPECT_EQ("The table Items is corrupt (Invalid published updates log block type found)",
            EngineErrorOf([&] { log->ReadEntry(block, target); }, 601));
}

}  // namespace
}  // namespace kvn::testing
