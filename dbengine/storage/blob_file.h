// TKVNBlobManager: the BLOB file of a table, holding the values of its BLOB and CLOB columns
// as block chains. A chain's first block carries the version of the row that wrote it; a
// reader of another version sees an empty value, so a reused or stale chain never shows
// another row's data. A chain is never overwritten: each value written goes to a chain of its
// own, and the chain it replaces is only let go (ReleaseChain). The released chains are freed
// once the rows that named them were written without them (FreeReleasedChains), so that a
// write cut off at any point leaves every row naming a whole chain: its old one or its new one.
#ifndef DBENGINE_STORAGE_BLOB_FILE_H
#define DBENGINE_STORAGE_BLOB_FILE_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/block_chain_file.h"

namespace kvn {

inline constexpr std::int32_t kBlobHeaderSize = 56;
inline constexpr std::int32_t kBlobDataStart = 4096;
inline constexpr std::int32_t kBlobFirstHeaderSize = 17;
inline constexpr std::int32_t kBlobMinCacheBlocks = 128;
// Bytes of new chains a transaction keeps cached before it writes them out early.
inline constexpr std::int64_t kBlobEarlyRoomBytes = std::int64_t{128} << 20;

class TKVNBlobBlock : public TKVNChainBlock {
 public:
  using TKVNChainBlock::TKVNChainBlock;
  // A block holds nothing but its fields and bytes that are not its own: one made in a run
  // (TKVNBufferRuns) is freed with the run, without its destructor.
  static constexpr bool kFreedWithItsRun = true;

 protected:
  bool HasOwner() const override { return true; }
};

class TKVNBlobManager final : public TKVNChainFile {
 public:
  using TKVNChainFile::TKVNChainFile;
  ~TKVNBlobManager() override;

  std::string GetExtension() const override;
  std::int32_t GetDataStart() const override { return DataStartFor(kBlobDataStart); }
  std::int32_t GetHeaderSize() const override { return kBlobHeaderSize; }
  std::string GetBlockKindName() const override { return "BLOB block"; }
  // The cache's blocks come in runs, as the rows file's do: a transaction that writes a value
  // per row takes one allocation per run of blocks instead of two per block.
  std::unique_ptr<TKVNTableFileBuffer> CreateBuffer() override;
  bool FreeCachedBuffersWhole(std::int32_t count) noexcept override;
  std::int32_t GetCacheBlockCount() const override;
  std::int32_t GetBlockSize() const override;
  bool VerifyBlocks(bool& errors_found, bool repair) override;

  // A block outside the cache.
  std::unique_ptr<TKVNBlobBlock> CreateBlobBlock();
  TKVNBlobBlock* GetBlobBlock(std::int32_t n, bool read_ahead, std::int32_t count);
  TKVNBlobBlock* GetBlobBlockReadAhead(std::int32_t n, bool read_ahead, bool& refreshed,
                                       std::int32_t count);
  TKVNBlobBlock* AllocateBlobBlock();
  void FreeBlobBlock(TKVNBlobBlock* block) { FreeBlock(block); }
  void ReleaseBlobBlock(TKVNBlobBlock* block) { ReleaseBlock(block); }

  // Chain ownership and the cache's life: released chains wait for the rows' write, and are
  // forgotten whenever the changes in memory are (a header read again, a reset, a close).
  void ReadHeader(bool check) override;
  void ResetFile() override;
  void CloseFile() override;

  // For a transaction of a stored table: the chains it writes past the file's end go to the
  // disk once they fill their room in the cache, instead of the cache growing by a block for
  // every short value of a large fill. The rows that name them stay cached until the commit,
  // which writes this file before the rows, so that no row on the disk names a chain that is
  // not there; nothing on the disk counts the chains before it. A savepoint stops the early
  // writes for the rest of the transaction (its rollback reads blocks from disk again), so in a
  // database transaction they end with the first statement that changes the table, and its
  // chains wait in the cache for the commit.
  void WriteNewChainsEarly() {
    const std::int64_t room = early_room_bytes_ / std::max(GetBlockSize(), 1);
    WriteNewBlocksEarly(static_cast<std::int32_t>(std::min<std::int64_t>(room, INT32_MAX)));
  }
  // The room of the next transactions' new chains in bytes, kBlobEarlyRoomBytes unless set.
  void SetEarlyRoomBytes(std::int64_t bytes) { early_room_bytes_ = bytes; }

  // The value of the row version owner whose chain starts at first_block; empty when there is
  // none or the chain belongs to another version.
  void ReadBlob(std::int32_t owner, std::int32_t first_block, TKVNMemoryStream& target);
  // Stores the whole source for owner as a new chain; on return first_block holds its first
  // block, and the chain first_block named before (when it named one) is released.
  void WriteBlob(std::int32_t owner, std::int32_t& first_block, TKVNMemoryStream& source);
  // The chain at first_block is no longer named by the row of version owner (kAnyBlobOwner:
  // a deleted row whose version is gone); it is freed by the next FreeReleasedChains.
  void ReleaseChain(std::int32_t first_block, std::int32_t owner);
  // The chain at first_block is named by a row again: it is not freed.
  void KeepChain(std::int32_t first_block);
  bool HasReleasedChains() const { return !released_.empty(); }
  // Called once the rows written since the chains were released are on disk. A chain that
  // cannot be read is left where it is: lost to reuse, never shown to a reader.
  void FreeReleasedChains();

 protected:
  std::string InvalidTypeMessage() const override { return "Invalid BLOB block type found"; }

 private:
  struct ReleasedChain {
    std::int32_t First;
    std::int32_t Owner;
  };
  std::vector<ReleasedChain> released_;
  TKVNBufferRuns buffer_runs_;  // memory of the cached blocks
  std::int64_t early_room_bytes_ = kBlobEarlyRoomBytes;
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_BLOB_FILE_H
