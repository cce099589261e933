// The published-updates kind of the table file: its sizes, the last-logged time in the
// header, and entries appended and read back in block order.
#include "dbengine/storage/published_updates_file.h"

#include <algorithm>
#include <string>

#include "dbengine/foundation/message_format.h"

namespace kvn {

TKVNPublishedUpdatesManager::~TKVNPublishedUpdatesManager() { CloseOnDestroy(); }

std::string TKVNPublishedUpdatesManager::GetExtension() const {
  return Table()->FileExtension(TKVNTableFileKind::PublishedUpdates);
}

std::unique_ptr<TKVNTableFileBuffer> TKVNPublishedUpdatesManager::CreateBuffer() {
  return std::make_unique<TKVNPublishedUpdatesBlock>(this);
}

std::int32_t TKVNPublishedUpdatesManager::GetCacheBlockCount() const {
  return std::max(Table()->BufferSize(TKVNTableFileKind::PublishedUpdates) / GetBlockSize(),
                  kPublishedUpdatesMinCacheBlocks);
}

std::int32_t TKVNPublishedUpdatesManager::GetBlockSize() const {
  return Table()->BlockSize(TKVNTableFileKind::PublishedUpdates);
}

void TKVNPublishedUpdatesManager::InitHeader() {
  TKVNChainFile::InitHeader();
  last_logged_ = 0;
}

void TKVNPublishedUpdatesManager::ReadHeaderFields() {
  TKVNChainFile::ReadHeaderFields();
  HeaderStream().SetPosition(kCommonHeaderSize);
  last_logged_ = HeaderStream().ReadInt64();
  // Timestamps issued from now on must not fall below one already logged.
  if (last_logged_ > 0) Table()->RaiseLastTimestamp(last_logged_);
}

void TKVNPublishedUpdatesManager::WriteHeaderFields(bool bump) {
  TKVNChainFile::WriteHeaderFields(bump);
  HeaderStream().SetPosition(kCommonHeaderSize);
  HeaderStream().WriteInt64(last_logged_);
}

void TKVNPublishedUpdatesManager::CopyHeaderFrom(const TKVNTableFileManager& other) {
  if (const auto* log = dynamic_cast<const TKVNPublishedUpdatesManager*>(&other)) {
    last_logged_ = log->last_logged_;
    ForgetParsedHeader();
  }
}

bool TKVNPublishedUpdatesManager::VerifyBlocks(bool& errors_found, bool repair) {
  return VerifyChains(errors_found, repair, "Verifying published updates (structure-only)", true);
}

std::unique_ptr<TKVNPublishedUpdatesBlock> TKVNPublishedUpdatesManager::CreateUpdatesBlock() {
  auto block = std::make_unique<TKVNPublishedUpdatesBlock>(this);
  block->Reset();
  return block;
}

TKVNPublishedUpdatesBlock* TKVNPublishedUpdatesManager::GetUpdatesBlock(std::int32_t n,
                                                                        bool read_ahead,
                                                                        std::int32_t count) {
  return static_cast<TKVNPublishedUpdatesBlock*>(GetChainBlock(n, read_ahead, count));
}

TKVNPublishedUpdatesBlock* TKVNPublishedUpdatesManager::GetUpdatesBlockReadAhead(
    std::int32_t n, bool read_ahead, bool& refreshed, std::int32_t count) {
  return static_cast<TKVNPublishedUpdatesBlock*>(GetChainBlock(n, read_ahead, refreshed, count));
}

TKVNPublishedUpdatesBlock* TKVNPublishedUpdatesManager::AllocateUpdatesBlock() {
  return static_cast<TKVNPublishedUpdatesBlock*>(AllocateChainBlock());
}

void TKVNPublishedUpdatesManager::SetLastLogged(std::int64_t timestamp) {
  if (last_logged_ == timestamp) return;
  last_logged_ = timestamp;
  MarkHeaderChanged();
}

void TKVNPublishedUpdatesManager::AppendEntry(TKVNMemoryStream& source) {
  WriteChain(0, source);
}

void TKVNPublishedUpdatesManager::ReadEntry(std::int32_t& block, TKVNMemoryStream& target) {
  std::int32_t last_block = block;
  ReadChain(block, nullptr, target, last_block);
  if (block > GetBlockCount()) return;
  // Entries are appended past the file's end and never freed, so each one lies after the one
  // before it; an entry that ends before it starts would send the reader back over entries
  // it has read, round and round.
  if (last_block < block)
    RaiseCorrupt(FormatText("Invalid next %s pointer (%s)",
                            {GetBlockKindName(), std::to_string(last_block)}));
  block = last_block + 1;
}

}  // namespace kvn
