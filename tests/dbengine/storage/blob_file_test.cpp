// BLOB chains: values of every boundary size, owners, changed values in new blocks with the
// old ones freed on request, and damaged chains that must end in an engine error rather than a
// hang or a read outside the file.
#include "dbengine/storage/blob_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/memory_stream.h"
#include "tests/dbengine/storage/storage_test_support.h"

namespace kvn::testing {
namespace {

// Small blocks let short values span several blocks. The rooms below follow from it: a chain's
// first block spends 17 bytes on its header, leaving 495, and each later one spends 9, leaving
// 503.
constexpr std::int32_t kBlockSize = 512;
constexpr std::int32_t kFirstRoom = kBlockSize - kBlobFirstHeaderSize;  // 495
constexpr std::int32_t kNextRoom = kBlockSize - kChainNextHeaderSize;   // 503


// Clearing first keeps bytes of an earlier, longer value from trailing the new one.
void Fill(TKVNMemoryStream& stream, const std::string& text) {
  stream.Clear();
  stream.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
}

// The size comes from the stream, not from a terminator, so zero bytes inside a value survive and
// an empty stream gives "".
std::string Text(TKVNMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<std::size_t>(stream.GetSize()));
}

// A little-endian value of width bytes put into the file.
struct Poke {
  // A position in the whole file, header included; BlockAt gives the start of a block to add field
  // offsets to.
  std::int64_t offset;
  std::int32_t value;
  // 4 replaces a whole integer field, 1 only the kind byte. It must not exceed the size of value,
  // whose own bytes are what gets written.
  std::size_t width;
};

class BlobFile : public StorageTest {
 protected:
  // The size has to be set before a test first opens the file, since the offsets from BlockAt
  // assume 512-byte blocks.
  BlobFile() { table_.BlockBytes = kBlockSize; }

  std::unique_ptr<TKVNBlobManager> OpenBlobs() { return Open<TKVNBlobManager>(table_); }
  std::string FileName() const { return folder_.File("Items.KVNBlb"); }
  // Block numbers start at 1, so block 1 lies at kBlobDataStart itself and block 3 lies 1024 bytes
  // after it. The product is taken in 64 bits.
  static std::int64_t BlockAt(std::int32_t n) {
    return kBlobDataStart + std::int64_t{n - 1} * kBlockSize;
  }

  // Writes a value for owner and commits it; the chain's first block comes back.
  static std::int32_t Store(TKVNBlobManager& blobs, std::int32_t owner, const std::string& value,
                            std::int32_t first = 0) {
    TKVNMemoryStream source;
    Fill(source, value);
    // WriteBlob changes first to the start of the chain it wrote. Since first is a copy here, the
    // caller's own number still names the old chain, which the tests on replaced values rely on.
    blobs.WriteBlob(owner, first, source);
    blobs.CommitTransaction(true, false);
    return first;
  }
  // The owner has to match the one the chain was written for; otherwise the result is an empty
  // string, not an error.
  static std::string Load(TKVNBlobManager& blobs, std::int32_t owner, std::int32_t first) {
    TKVNMemoryStream target;
    blobs.ReadBlob(owner, first, target);
    return Text(target);
  }
};

TEST_F(BlobFile, ValuesOfBlockBoundarySizesReadBackFromANewFileObject) {
  struct Case {
    std::int32_t size;
    std::int32_t blocks;
  };
  // Sizes sit on both sides of each change in block count: 495 bytes fill one block, 496 need two,
  // 495 + 503 = 998 still fit two and 999 need three. An empty value still takes a block, so it
  // has a first block to be named by.
  const std::vector<Case> cases = {
      {0, 1},
      {1, 1},
      {kFirstRoom, 1},
      {kFirstRoom + 1, 2},
      {kFirstRoom + kNextRoom, 2},
      {kFirstRoom + kNextRoom + 1, 3},
      {kFirstRoom + 20 * kNextRoom, 21},
  };
  // Declared outside the scope below because the first block numbers are needed again once the
  // file has been closed and reopened.
  std::vector<std::int32_t> firsts;
  {
    auto blobs = OpenBlobs();
    for (const Case& c : cases) {
      // All the values share one file, so a value's own blocks are counted as the growth since
      // this point.
      const std::int32_t before = blobs->GetBlockCount();
      // Every value has owner 7: the first block tells the chains apart, and the owner is only
      // checked against it.
      firsts.push_back(Store(*blobs, 7, Pattern(c.size, 'a')));
      EXPECT_EQ(c.blocks, blobs->GetBlockCount() - before) << c.size;
      EXPECT_EQ(before + 1, firsts.back());
    }
    Close(table_, blobs);
  }
  auto blobs = OpenBlobs();
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(Pattern(cases[i].size, 'a'), Load(*blobs, 7, firsts[i])) << cases[i].size;
  // The one byte of the second block sits right after its 9-byte header.
  const std::vector<std::uint8_t> bytes = FileBytes(FileName());
  // The first three values take one block each, so the 496-byte value starts at block 4 and its
  // second block is block 5.
  const std::int64_t second = BlockAt(firsts[3] + 1);
  // A later block's header holds the link in bytes 0 to 3, the kind in byte 4 and the used size in
  // bytes 5 to 8.
  EXPECT_EQ(0, bytes[static_cast<std::size_t>(second) + 4]);  // kind 0
  EXPECT_EQ(1, Int32At(bytes, static_cast<std::size_t>(second) + 5));
}

TEST_F(BlobFile, AnotherOwnerOrAFirstBlockBeyondTheFileReadsAsEmpty) {
  auto blobs = OpenBlobs();
  // 900 bytes are 495 + 405, so the file holds two blocks and block 3 below is the first number
  // past its end.
  const std::int32_t first = Store(*blobs, 41, Pattern(900, 'k'));
  EXPECT_EQ("", Load(*blobs, 42, first));
  EXPECT_EQ("", Load(*blobs, 41, blobs->GetBlockCount() + 1));
  EXPECT_EQ(Pattern(900, 'k'), Load(*blobs, 41, first));
  // Writing to a chain that is not in the file starts a new one at its end.
  const std::int32_t end = blobs->GetBlockCount();
  // With two blocks in the file, the call names block 7 as the old chain; the value lands in block
  // 3, not in block 7.
  EXPECT_EQ(end + 1, Store(*blobs, 43, "new", end + 5));
}

TEST_F(BlobFile, AChangedValueGoesToNewBlocksAndTheOldOnesAreFreedOnlyWhenAsked) {
  auto blobs = OpenBlobs();
  const std::int32_t first = Store(*blobs, 1, Pattern(1200, 'x'));  // blocks 1 to 3
  // The old chain is only noted for release here. As its blocks are not yet on the free list, the
  // new value has to go to block 4.
  const std::int32_t changed = Store(*blobs, 1, "short", first);
  EXPECT_EQ(4, changed);
  // Whatever still names the old chain reads it whole until it is freed.
  EXPECT_EQ(Pattern(1200, 'x'), Load(*blobs, 1, first));
  EXPECT_EQ("short", Load(*blobs, 1, changed));
  // A head of 0 means that the free list is empty.
  EXPECT_EQ(0, blobs->GetFreeListHead());
  blobs->FreeReleasedChains();
  blobs->CommitTransaction(true, false);
  // Freed from its end back: the list runs through the chain in its own order.
  EXPECT_EQ(1, blobs->GetFreeListHead());
  // 1300 bytes are 495 + 503 + 302, which uses up exactly the three freed blocks: the chain starts
  // at block 1, the file stays at four blocks and the list ends up empty.
  EXPECT_EQ(1, Store(*blobs, 2, Pattern(1300, 'y')));
  EXPECT_EQ(4, blobs->GetBlockCount());
  EXPECT_EQ(0, blobs->GetFreeListHead());
  Close(table_, blobs);
  blobs = OpenBlobs();
  EXPECT_EQ(Pattern(1300, 'y'), Load(*blobs, 2, 1));
  EXPECT_EQ("short", Load(*blobs, 1, changed));
}

TEST_F(BlobFile, OnlyAChainOfTheOwnerIsFreedAndADamagedOneOnlyAsFarAsItIsSound) {
  {
    auto blobs = OpenBlobs();
    Store(*blobs, 5, Pattern(1200, 'q'));  // blocks 1 to 3
    Close(table_, blobs);
  }
  const std::int32_t outside = 77;
  // The link is the first field of a block, so this makes block 2 point to block 77 in a file of
  // three blocks.
  PokeBytes(FileName(), BlockAt(2), &outside, 4);
  auto blobs = OpenBlobs();
  // Owner 6 does not own the chain, so the release must leave the free list empty; the same call
  // with owner 5 then frees what it can reach.
  blobs->ReleaseChain(1, 6);
  blobs->FreeReleasedChains();
  EXPECT_EQ(0, blobs->GetFreeListHead());
  blobs->ReleaseChain(1, 5);
  blobs->FreeReleasedChains();
  blobs->CommitTransaction(true, false);
  // Blocks 1 and 2 are free; block 3, behind the broken link, is left alone.
  EXPECT_EQ(1, blobs->GetFreeListHead());
  // Block 2 has to end the free list, which now runs 1, 2, 0. Had its link stayed 77, a later
  // allocation would follow it out of the file.
  TKVNBlobBlock* block = blobs->GetBlobBlock(2, false, 0);
  EXPECT_EQ(0, block->GetLink());
  blobs->ReleaseBlobBlock(block);
}

TEST_F(BlobFile, VerifyFollowsChainsThroughFreedBlocksAndMendsACutFreeList) {
  auto blobs = OpenBlobs();
  const std::int32_t a = Store(*blobs, 1, "a");  // block 1
  const std::int32_t b = Store(*blobs, 2, "b");  // block 2
  Store(*blobs, 3, "c");                         // block 3
  // Block 1 is freed before block 2 and each freed block becomes the head, so the list runs 2, 1.
  blobs->ReleaseChain(a, 1);
  blobs->ReleaseChain(b, 2);
  blobs->FreeReleasedChains();
  blobs->CommitTransaction(true, false);
  // Two blocks from the free list, the second before the first.
  const std::int32_t both = Store(*blobs, 4, Pattern(kFirstRoom + 10, 'w'));
  EXPECT_EQ(2, both);
  EXPECT_EQ(3, blobs->GetBlockCount());
  // And one freed block left on the list.
  blobs->ReleaseChain(3, 3);
  blobs->FreeReleasedChains();
  blobs->CommitTransaction(true, false);
  // Starts as true so that the check below shows Verify clearing it, rather than a value left over
  // from before.
  bool errors = true;
  EXPECT_TRUE(blobs->Verify(errors, false));
  EXPECT_FALSE(errors);
  EXPECT_EQ(std::vector<std::string>{}, table_.session.Messages);
  EXPECT_EQ(Pattern(kFirstRoom + 10, 'w'), Load(*blobs, 4, both));
  Close(table_, blobs);

  // A write cut off could leave a free block linking back into the list.
  const std::int32_t back = 3;
  // Block 3 is the only entry on the free list, so a link to itself turns the list into an endless
  // one.
  PokeBytes(FileName(), BlockAt(3), &back, 4);
  const std::string start = "Verification error for the Items table file " + FileName() + " (";
  // The pass without repair must leave the damage in place, or the second pass would have nothing
  // to report as fixed.
  for (bool repair : {false, true}) {
    table_.session.Messages.clear();
    blobs = OpenBlobs();
    EXPECT_TRUE(blobs->Verify(errors, repair));
    EXPECT_EQ((std::vector<std::string>{start + "Recursive next BLOB block pointer (3)" +
                                        (repair ? ") - Fixed" : ") - Not Fixed")}),
              table_.session.Messages);
    if (repair) blobs->WriteHeader(true);
    Close(table_, blobs);
  }
  table_.session.Messages.clear();
  blobs = OpenBlobs();
  EXPECT_TRUE(blobs->Verify(errors, false));
  EXPECT_FALSE(errors);
  EXPECT_EQ(Pattern(kFirstRoom + 10, 'w'), Load(*blobs, 4, both));
  // Taking block 3 must leave the list empty, which shows that the mended link is 0 and no longer
  // 3.
  TKVNBlobBlock* taken = blobs->AllocateBlobBlock();
  EXPECT_EQ(3, taken->GetNumber());
  EXPECT_EQ(0, blobs->GetFreeListHead());
  blobs->ReleaseBlobBlock(taken);
}

TEST_F(BlobFile, DamagedChainsAreErrorsNeverHangsOrReadsOutsideTheFile) {
  struct Case {
    const char* what;
    std::vector<Poke> pokes;
    std::string message;
  };
  // The chain under test: blocks 1 (first), 2 and 3, total 1300; a 20-block value follows so
  // that totals up to its size stay plausible.
  const std::int32_t total = 1300;
  // Writes four bytes, a whole link, size or total field.
  auto byte_poke = [](std::int64_t offset, std::int32_t value) { return Poke{offset, value, 4}; };
  // Writes a single byte, because the next field starts right after the kind and a wider write
  // would damage it too.
  auto kind_poke = [](std::int64_t offset, std::int32_t value) { return Poke{offset, value, 1}; };
  const std::string prefix = "The table Items is corrupt (";
  // Offsets within a block: link at 0, kind at 4, used size at 5 in a later block; a first block
  // has its total at 9 and its used size at 13. A total of 5000 stays plausible for 24 blocks, so
  // the bad link is what gets reported. In the loop, empty blocks never bring the read nearer its
  // total. A used size of 500 fits a block's 503 bytes, but 495 + 503 + 500 = 1498 exceeds the
  // total of 1300.
  const std::vector<Case> cases = {
      {"link beyond the file",
       {byte_poke(BlockAt(2), 999), byte_poke(BlockAt(1) + 9, 5000)},
       prefix + "Invalid next BLOB block pointer (999))"},
      {"negative link",
       {byte_poke(BlockAt(2), -3), byte_poke(BlockAt(1) + 9, 5000)},
       prefix + "Invalid next BLOB block pointer (-3))"},
      {"loop of empty blocks",
       {byte_poke(BlockAt(3), 2), byte_poke(BlockAt(2) + 5, 0), byte_poke(BlockAt(3) + 5, 0)},
       prefix + "Recursive next BLOB block pointer (3))"},
      {"chain ends early",
       {byte_poke(BlockAt(2), 0)},
       prefix + "Cannot find BLOB block during retrieval from cache)"},
      {"second block marked first",
       {kind_poke(BlockAt(2) + 4, 1)},
       prefix + "Invalid BLOB block type found)"},
      {"first block marked second",
       {kind_poke(BlockAt(1) + 4, 0)},
       prefix + "Invalid BLOB block type found)"},
      {"total beyond the file",
       {byte_poke(BlockAt(1) + 9, 0x7FFFFFFF)},
       prefix + "Invalid BLOB block 1 total size (2147483647))"},
      {"negative total",
       {byte_poke(BlockAt(1) + 9, -1)},
       prefix + "Invalid BLOB block 1 total size (-1))"},
      // Sized for what the file holds, not for what the total claims.
      {"total within the header's block count but beyond the file",
       {byte_poke(49, 100000), byte_poke(BlockAt(1) + 9, 50000 * kNextRoom)},
       prefix + "Error reading BLOB blocks into cache - Size: 16384 Offset: 4608 Requested: "
                "16384 Actual: 11776)"},
      {"used beyond the block",
       {byte_poke(BlockAt(1) + 13, 9999)},
       prefix + "Invalid BLOB block 1 size (9999))"},
      {"used beyond the total",
       {byte_poke(BlockAt(3) + 5, 500)},
       prefix + "Invalid BLOB block 3 size (500))"},
  };
  for (const Case& c : cases) {
    // Each case needs a new file, both to lose the previous damage and to have the chain start at
    // block 1, where the pokes expect it.
    std::filesystem::remove(FileName());
    {
      auto blobs = OpenBlobs();
      ASSERT_EQ(1, Store(*blobs, 5, Pattern(total, 'c')));
      Store(*blobs, 6, Pattern(20 * kNextRoom, 'd'));
      Close(table_, blobs);
    }
    // The damage is done while no file object is open, so the next one reads it from disk instead
    // of finding sound blocks in its cache.
    for (const Poke& poke : c.pokes) PokeBytes(FileName(), poke.offset, &poke.value, poke.width);
    auto blobs = OpenBlobs();
    EXPECT_EQ(c.message, EngineErrorOf([&] { Load(*blobs, 5, 1); }, 601)) << c.what;
    // Nothing stays pinned: the file still commits.
    Store(*blobs, 9, "after", 0);
    Close(table_, blobs);
  }
}

TEST_F(BlobFile, FreedBlocksAreTakenAgainAndABrokenFreeListIsRefused) {
  auto blobs = OpenBlobs();
  Store(*blobs, 1, Pattern(1200, 'f'));  // blocks 1 to 3
  TKVNBlobBlock* block = blobs->GetBlobBlock(2, false, 0);
  // Freeing puts the block on the list but does not unpin it; the release is still due.
  blobs->FreeBlobBlock(block);
  blobs->ReleaseBlobBlock(block);
  EXPECT_EQ(2, blobs->GetFreeListHead());
  TKVNBlobBlock* again = blobs->AllocateBlobBlock();
  EXPECT_EQ(2, again->GetNumber());
  EXPECT_EQ(0, blobs->GetFreeListHead());
  // An allocated block comes back with kind 1, that of a first block, although block 2 was a later
  // block of its chain before.
  EXPECT_EQ(1, again->GetKind());
  blobs->ReleaseBlobBlock(again);

  // A free block whose link names itself would be handed out twice.
  block = blobs->GetBlobBlock(3, false, 0);
  blobs->FreeBlobBlock(block);
  // Set after the freeing, which writes the link itself. Block 3 is now the list's head and its
  // own successor, and the allocation must fail instead of handing it out.
  block->SetLink(3);
  blobs->ReleaseBlobBlock(block);
  EXPECT_EQ("The table Items is corrupt (Invalid free BLOB block list pointer (3))",
            EngineErrorOf([&] { blobs->AllocateBlobBlock(); }, 601));
}

TEST_F(BlobFile, VerifyWalksOnlyTheBlocksTheFileHolds) {
  {
    auto blobs = OpenBlobs();
    Store(*blobs, 1, Pattern(1200, 'h'));  // blocks 1 to 3
    Close(table_, blobs);
  }
  // The header field at byte 49 holds the next block number, one more than the count: 51 claims 50
  // blocks where the file has three.
  const std::int32_t claimed = 51;
  PokeBytes(FileName(), 49, &claimed, 4);
  auto blobs = OpenBlobs();
  bool errors = false;
  // Verify returns true even when it finds damage; that is told through errors.
  EXPECT_TRUE(blobs->Verify(errors, false));
  EXPECT_TRUE(errors);
  EXPECT_EQ((std::vector<std::string>{"Verification error for the Items table file " + FileName() +
                                      " (Invalid total BLOB block count (50)) - Not Fixed"}),
            table_.session.Messages);
}

TEST_F(BlobFile, VerifyFindsLoopsAndBadBlocksAndRepairsThem) {
  {
    auto blobs = OpenBlobs();
    Store(*blobs, 1, Pattern(1300, 'v'));  // blocks 1 to 3
    Store(*blobs, 2, "alone");             // block 4
    Close(table_, blobs);
  }
  // Block 3 is the last of the chain, so linking it to block 2 makes the chain run 1, 2, 3, 2 and
  // so on.
  const std::int32_t loop = 2;
  PokeBytes(FileName(), BlockAt(3), &loop, 4);
  // A first block has room for 495 bytes, so a used size of 600 cannot be right.
  const std::int32_t too_much = 600;
  PokeBytes(FileName(), BlockAt(4) + 13, &too_much, 4);
  const std::string start = "Verification error for the Items table file " + FileName() + " (";
  for (bool repair : {false, true}) {
    table_.session.Messages.clear();
    auto blobs = OpenBlobs();
    bool errors = false;
    EXPECT_TRUE(blobs->Verify(errors, repair));
    EXPECT_TRUE(errors);
    const std::string end = repair ? ") - Fixed" : ") - Not Fixed";
    EXPECT_EQ((std::vector<std::string>{start + "Recursive next BLOB block pointer (2)" + end,
                                        start + "Invalid BLOB block 4 size (600)" + end}),
              table_.session.Messages);
    EXPECT_EQ("Verifying the table Items - Verifying BLOBs (structure-only)",
              table_.session.Statuses.back());
    // Done only after a repair, before the file is closed, so that the reopened file below is
    // checked in its mended state.
    if (repair) blobs->WriteHeader(true);
    Close(table_, blobs);
  }
  auto blobs = OpenBlobs();
  bool errors = true;
  EXPECT_TRUE(blobs->Verify(errors, false));
  EXPECT_FALSE(errors);
  // The repair removes the loop without losing data: all 1300 bytes are still read.
  EXPECT_EQ(Pattern(1300, 'v'), Load(*blobs, 1, 1));

  // The session now cancels at once. False from Verify means that it was stopped, not that it
  // found errors.
  table_.session.CancelAfter = 0;
  EXPECT_FALSE(blobs->Verify(errors, false));
}

}  // namespace
}  // namespace kvn::testing
