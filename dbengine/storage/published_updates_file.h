// TKVNPublishedUpdatesManager: the log of a published table's row changes, one block chain
// per entry, entries following each other in block order. The log is filled only by
// appending to an empty file and emptied as a whole after publishing, so a reader walks it
// from block 1 until it reads an empty entry.
//
// The header holds the time of the last logged update after the 54 common bytes; its area is
// 64 bytes so that the time survives a reopen (older files hold 0 there, read as unknown).
#ifndef DBENGINE_STORAGE_PUBLISHED_UPDATES_FILE_H
#define DBENGINE_STORAGE_PUBLISHED_UPDATES_FILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/storage/block_chain_file.h"

namespace kvn {

inline constexpr std::int32_t kPublishedUpdatesHeaderSize = 64;
inline constexpr std::int32_t kPublishedUpdatesDataStart = 16384;
inline constexpr std::int32_t kPublishedUpdatesFirstHeaderSize = 13;
inline constexpr std::int32_t kPublishedUpdatesMinCacheBlocks = 128;

class TKVNPublishedUpdatesBlock : public TKVNChainBlock {
 public:
  using TKVNChainBlock::TKVNChainBlock;
};

class TKVNPublishedUpdatesManager final : public TKVNChainFile {
 public:
  using TKVNChainFile::TKVNChainFile;
  ~TKVNPublishedUpdatesManager() override;

  std::string GetExtension() const override;
  std::int32_t GetDataStart() const override { return DataStartFor(kPublishedUpdatesDataStart); }
  std::int32_t GetHeaderSize() const override { return kPublishedUpdatesHeaderSize; }
  std::string GetBlockKindName() const override { return "published updates log block"; }
  std::unique_ptr<TKVNTableFileBuffer> CreateBuffer() override;
  std::int32_t GetCacheBlockCount() const override;
  std::int32_t GetBlockSize() const override;
  void InitHeader() override;
  void ReadHeaderFields() override;
  void WriteHeaderFields(bool bump) override;
  void CopyHeaderFrom(const TKVNTableFileManager& other) override;
  bool VerifyBlocks(bool& errors_found, bool repair) override;

  std::unique_ptr<TKVNPublishedUpdatesBlock> CreateUpdatesBlock();
  TKVNPublishedUpdatesBlock* GetUpdatesBlock(std::int32_t n, bool read_ahead, std::int32_t count);
  TKVNPublishedUpdatesBlock* GetUpdatesBlockReadAhead(std::int32_t n, bool read_ahead,
                                                      bool& refreshed, std::int32_t count);
  TKVNPublishedUpdatesBlock* AllocateUpdatesBlock();
  void FreeUpdatesBlock(TKVNPublishedUpdatesBlock* block) { FreeBlock(block); }
  void ReleaseUpdatesBlock(TKVNPublishedUpdatesBlock* block) { ReleaseBlock(block); }

  std::int64_t GetLastLogged() const { return last_logged_; }
  void SetLastLogged(std::int64_t timestamp);
  // Appends one entry holding the whole source.
  void AppendEntry(TKVNMemoryStream& source);
  // The entry at block into target, and block moved to the next entry; past the last entry
  // the target comes back empty.
  void ReadEntry(std::int32_t& block, TKVNMemoryStream& target);

 protected:
  std::string InvalidTypeMessage() const override {
    return "Invalid published updates log block type found";
  }

 private:
  std::int64_t last_logged_ = 0;  // engine timestamp of the last logged update; 0 unknown
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_PUBLISHED_UPDATES_FILE_H
