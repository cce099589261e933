// TKVNBlobManager: the BLOB file of a table, holding the values of its BLOB and CLOB columns
// as block chains. A chain's first block carries the version of the row that wrote it; a
// reader of another version sees an empty value, so a reused or stale chain never shows
// another row's data. Chains only grow here: a shorter value leaves the chain's tail linked
// behind the last block written, and the reader stops at the total size.
#ifndef DBENGINE_STORAGE_BLOB_FILE_H
#define DBENGINE_STORAGE_BLOB_FILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/storage/block_chain_file.h"

namespace kvn {

inline constexpr std::int32_t kBlobHeaderSize = 56;
inline constexpr std::int32_t kBlobDataStart = 4096;
inline constexpr std::int32_t kBlobFirstHeaderSize = 17;
inline constexpr std::int32_t kBlobMinCacheBlocks = 128;

class TKVNBlobBlock : public TKVNChainBlock {
 public:
  using TKVNChainBlock::TKVNChainBlock;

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
  std::unique_ptr<TKVNTableFileBuffer> CreateBuffer() override;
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

  // The value of the row version owner whose chain starts at first_block; empty when there is
  // none or the chain belongs to another version.
  void ReadBlob(std::int32_t owner, std::int32_t first_block, TKVNMemoryStream& target);
  // Stores the whole source for owner; first_block below 1 starts a new chain, and on return
  // holds the chain's first block.
  void WriteBlob(std::int32_t owner, std::int32_t& first_block, TKVNMemoryStream& source);

 protected:
  std::string InvalidTypeMessage() const override { return "Invalid BLOB block type found"; }
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_BLOB_FILE_H
