// The BLOB kind of the table file: its sizes and the owner-tagged chain operations.
#include "dbengine/storage/blob_file.h"

#include <algorithm>
#include <cstring>

#include "dbengine/foundation/engine_error.h"

namespace kvn {

// Closing starts here and not in a base destructor, because virtual calls made from a base
// destructor no longer reach this class's overrides.
TKVNBlobManager::~TKVNBlobManager() { CloseOnDestroy(); }

std::string TKVNBlobManager::GetExtension() const {
  return Table()->FileExtension(TKVNTableFileKind::Blob);
}

std::unique_ptr<TKVNTableFileBuffer> TKVNBlobManager::CreateBuffer() {
  const std::int32_t size = GetBufferSize();
  return TKVNTableFileBuffer::MakeWithBytes<TKVNBlobBlock>(
      this, size, buffer_runs_,
      [&] { return TKVNBufferRuns::RunCount(size, GetCachedBlockCount()); },
      &TKVNBufferRuns::Clear);
}

bool TKVNBlobManager::FreeCachedBuffersWhole(std::int32_t count) noexcept {
  // FreeAll drops a run's buffers without their destructors.
  static_assert(TKVNBlobBlock::kFreedWithItsRun,
                "a kind made in runs holds nothing beyond its piece");
  // True tells FreeBuffers that the cached buffers are gone already; on false it deletes them one
  // by one along the LRU order.
  return buffer_runs_.FreeAllCached(count);
}

std::int32_t TKVNBlobManager::GetCacheBlockCount() const {
  // The setting is in bytes, the result in blocks: 1 MB at 4096-byte blocks gives 256, while 64 KB
  // gives 16 and is raised to 128.
  return std::max(Table()->BufferSize(TKVNTableFileKind::Blob) / GetBlockSize(),
                  kBlobMinCacheBlocks);
}

std::int32_t TKVNBlobManager::GetBlockSize() const {
  return Table()->BlockSize(TKVNTableFileKind::Blob);
}

bool TKVNBlobManager::VerifyBlocks(bool& errors_found, bool repair) {
  return VerifyChains(errors_found, repair, "Verifying BLOBs (structure-only)", false);
}

std::unique_ptr<TKVNBlobBlock> TKVNBlobManager::CreateBlobBlock() {
  auto block = std::make_unique<TKVNBlobBlock>(this);
  block->Reset();
  return block;
}

TKVNBlobBlock* TKVNBlobManager::GetBlobBlock(std::int32_t n, bool read_ahead, std::int32_t count) {
  // The downcast holds because CreateBuffer makes every cached buffer of this file a
  // TKVNBlobBlock.
  return static_cast<TKVNBlobBlock*>(GetChainBlock(n, read_ahead, count));
}

TKVNBlobBlock* TKVNBlobManager::GetBlobBlockReadAhead(std::int32_t n, bool read_ahead,
                                                      bool& refreshed, std::int32_t count) {
  return static_cast<TKVNBlobBlock*>(GetChainBlock(n, read_ahead, refreshed, count));
}

TKVNBlobBlock* TKVNBlobManager::AllocateBlobBlock() {
  return static_cast<TKVNBlobBlock*>(AllocateChainBlock());
}

void TKVNBlobManager::ReadBlob(std::int32_t owner, std::int32_t first_block,
                               TKVNMemoryStream& target) {
  std::int32_t last_block = 0;
  ReadChain(first_block, &owner, target, last_block);
}

void TKVNBlobManager::WriteBlob(std::int32_t owner, std::int32_t& first_block,
                                TKVNMemoryStream& source) {
  const std::int32_t replaced = first_block;
  // The new chain is written before the old one is released: if WriteChain throws, first_block
  // still names the old chain and nothing is queued for freeing.
  first_block = WriteChain(owner, source);
  if (replaced > 0) ReleaseChain(replaced, owner);
}

void TKVNBlobManager::ReleaseChain(std::int32_t first_block, std::int32_t owner) {
  if (first_block > 0) released_.push_back({first_block, owner});
}

void TKVNBlobManager::KeepChain(std::int32_t first_block) {
  if (released_.empty() || first_block <= 0) return;
  std::erase_if(released_,
                [first_block](const ReleasedChain& chain) { return chain.First == first_block; });
}

void TKVNBlobManager::FreeReleasedChains() {
  std::vector<ReleasedChain> chains;
  // The list is emptied before any chain is freed, so a chain that fails below is not tried again
  // by the next call.
  chains.swap(released_);
  for (const ReleasedChain& chain : chains) {
    std::int32_t owner = chain.Owner;
    try {
      if (owner == kAnyBlobOwner) {
        // The cache answers a request for the next new block number by making that block, so a
        // number past the count must not be asked for.
        if (chain.First > GetBlockCount()) continue;
        TKVNBlobBlock* first = GetBlobBlock(chain.First, false, 0);
        // The owner is copied while the block is still pinned; once released, its buffer may be
        // reused for another block.
        owner = first->GetOwner();
        ReleaseBlobBlock(first);
      }
      FreeChain(chain.First, owner);
    } catch (const EKVNException&) {
      // A damaged chain stays as it is; REPAIR deals with it.
    }
  }
}

void TKVNBlobManager::ReadHeader(bool check) {
  // Header bytes read again may bring back rows that name these chains, so a later free must not
  // find them listed.
  released_.clear();
  TKVNChainFile::ReadHeader(check);
}

void TKVNBlobManager::ResetFile() {
  released_.clear();
  TKVNChainFile::ResetFile();
}

void TKVNBlobManager::CloseFile() {
  // A table held exclusively writes its files as they close: the rows go with them.
  if (IsOpen() && GetTransactionMode() == 1) FreeReleasedChains();
  released_.clear();
  TKVNChainFile::CloseFile();
}

}  // namespace kvn
