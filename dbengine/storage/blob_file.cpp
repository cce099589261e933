// The BLOB kind of the table file: its sizes and the owner-tagged chain operations.
#include "dbengine/storage/blob_file.h"

#include <algorithm>

namespace kvn {

TKVNBlobManager::~TKVNBlobManager() { CloseOnDestroy(); }

std::string TKVNBlobManager::GetExtension() const {
  return Table()->FileExtension(TKVNTableFileKind::Blob);
}

std::unique_ptr<TKVNTableFileBuffer> TKVNBlobManager::CreateBuffer() {
  return std::make_unique<TKVNBlobBlock>(this);
}

std::int32_t TKVNBlobManager::GetCacheBlockCount() const {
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
  WriteChain(first_block, owner, source);
}

}  // namespace kvn
