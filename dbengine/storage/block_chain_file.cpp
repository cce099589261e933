// Reading, writing and verifying block chains. A block is pinned only between its fetch and
// its release, and PinnedChainBlock releases it on every way out, so that a corrupt chain
// never leaves a pinned block behind to fail a later flush.
#include "dbengine/storage/block_chain_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/foundation/message_format.h"

namespace kvn {
namespace {

// Times a chain read starts over after a refresh before it gives up.
constexpr std::int32_t kMaxChainReadRestarts = 8;

class PinnedChainBlock {
 public:
  explicit PinnedChainBlock(TKVNChainFile& file, TKVNChainBlock* block = nullptr)
      : file_(file), block_(block) {}
  ~PinnedChainBlock() { file_.ReleaseBlock(block_); }
  PinnedChainBlock(const PinnedChainBlock&) = delete;
  PinnedChainBlock& operator=(const PinnedChainBlock&) = delete;

  TKVNChainBlock* operator->() const { return block_; }
  TKVNChainBlock* get() const { return block_; }
  void reset(TKVNChainBlock* block) {
    file_.ReleaseBlock(block_);
    block_ = block;
  }
  // Hands the block over unreleased.
  TKVNChainBlock* release() {
    TKVNChainBlock* block = block_;
    block_ = nullptr;
    return block;
  }

 private:
  TKVNChainFile& file_;
  TKVNChainBlock* block_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKVNChainBlock

std::int32_t TKVNChainBlock::GetHeaderSize() const {
  if (kind_ != 1) return kChainNextHeaderSize;
  return HasOwner() ? kChainNextHeaderSize + 8 : kChainNextHeaderSize + 4;
}

void TKVNChainBlock::Assign(const TKVNTableFileBuffer& other) {
  TKVNTableFileBuffer::Assign(other);
  if (const auto* chain = dynamic_cast<const TKVNChainBlock*>(&other)) {
    kind_ = chain->kind_;
    owner_ = chain->owner_;
    total_size_ = chain->total_size_;
    used_ = chain->used_;
  }
}

void TKVNChainBlock::WriteFields(TKVNMemoryStream& bytes) {
  TKVNTableFileBuffer::WriteFields(bytes);
  bytes.WriteByte(kind_);
  if (kind_ == 1) {
    if (HasOwner()) bytes.WriteInt32(owner_);
    bytes.WriteInt32(total_size_);
  }
  bytes.WriteInt32(used_);
}

void TKVNChainBlock::ReadFields(TKVNMemoryStream& bytes) {
  TKVNTableFileBuffer::ReadFields(bytes);
  kind_ = bytes.ReadByte();
  owner_ = 0;
  total_size_ = 0;
  if (kind_ == 1) {
    if (HasOwner()) owner_ = bytes.ReadInt32();
    total_size_ = bytes.ReadInt32();
  }
  used_ = bytes.ReadInt32();
}

void TKVNChainBlock::Reset() {
  TKVNTableFileBuffer::Reset();
  kind_ = 1;
  owner_ = 0;
  total_size_ = 0;
  used_ = 0;
}

// ---------------------------------------------------------------------------------------------
// TKVNChainFile

TKVNChainBlock* TKVNChainFile::GetChainBlock(std::int32_t n, bool read_ahead, bool& refreshed,
                                             std::int32_t count) {
  return static_cast<TKVNChainBlock*>(GetBlock(n, read_ahead, refreshed, count, 1));
}

TKVNChainBlock* TKVNChainFile::GetChainBlock(std::int32_t n, bool read_ahead, std::int32_t count) {
  bool refreshed = false;
  TKVNChainBlock* block = GetChainBlock(n, read_ahead, refreshed, count);
  if (block == nullptr) RaiseCorrupt(FormatText(kCannotFindInCache, {GetBlockKindName()}));
  return block;
}

TKVNChainBlock* TKVNChainFile::AllocateChainBlock() {
  return static_cast<TKVNChainBlock*>(AllocateBlock());
}

std::int32_t TKVNChainFile::ChainReadAhead(std::int64_t remaining) const {
  const std::int64_t blocks =
      std::max<std::int64_t>(1, remaining / (GetBlockSize() - kChainNextHeaderSize));
  return static_cast<std::int32_t>(std::min<std::int64_t>(blocks, GetReadAheadCount()));
}

std::int32_t TKVNChainFile::CheckedLink(std::int32_t link, std::int32_t steps,
                                        std::int32_t most_steps) const {
  if (link < 1 || link > GetBlockCount())
    RaiseCorrupt(
        FormatText("Invalid next %s pointer (%s)", {GetBlockKindName(), std::to_string(link)}));
  if (steps > most_steps)
    RaiseCorrupt(
        FormatText("Recursive next %s pointer (%s)", {GetBlockKindName(), std::to_string(link)}));
  return link;
}

void TKVNChainFile::ReadChain(std::int32_t first, const std::int32_t* owner,
                              TKVNMemoryStream& target, std::int32_t& last_block) {
  const std::int32_t block_size = GetBlockSize();
  const std::string word = GetBlockKindName();
  // A refresh reads the header again and takes the table's read lock, so the read that
  // starts over after it finds the table settled; one that keeps reporting changes is not
  // reading a table another process writes, and is given up rather than repeated for ever.
  for (std::int32_t restarts = 0;; ++restarts) {
    if (restarts > kMaxChainReadRestarts) RaiseCorrupt(FormatText(kCannotFindInCache, {word}));
    last_block = first;
    if (first > GetBlockCount()) {
      target.SetSize(0);
      return;
    }
    bool refreshed = false;
    PinnedChainBlock block(*this, GetChainBlock(first, false, refreshed, 0));
    if (refreshed) continue;
    if (block->GetKind() != 1) RaiseCorrupt(InvalidTypeMessage());
    if (owner != nullptr && block->GetOwner() != *owner) {
      target.SetSize(0);
      return;
    }
    // The total may not claim more than the blocks the header counts could hold. Those may
    // lie beyond the file's end (a damaged header, or blocks still in the cache), so the
    // target is sized at first only for what the file holds and grows as blocks are read.
    const std::int32_t total = block->GetTotalSize();
    const std::int64_t room = block_size - kChainNextHeaderSize;
    const std::int64_t most = std::int64_t{GetBlockCount()} * room;
    if (total < 0 || total > most || total > TKVNMemoryStream::kMaxSize)
      RaiseCorrupt(FormatText("Invalid %s %s total size (%s)",
                              {word, std::to_string(first), std::to_string(total)}));
    // The file's length costs a system call, and a chain of one block needs it for neither
    // bound, so it is asked once and only by a chain that goes on.
    std::int32_t blocks_in_file = -1;
    const auto file_blocks = [&] {
      if (blocks_in_file < 0) blocks_in_file = GetBlocksInFile();
      return std::int64_t{blocks_in_file};
    };
    target.SetSize(total <= room ? total : std::min<std::int64_t>(total, file_blocks() * room));
    std::int32_t remaining = total;
    std::int32_t steps = 1;
    // A sound chain passes each block once, and its blocks are those the file holds, those
    // only the cache holds yet, and at most one block past both that reads as zeros and ends
    // it. Blocks that hold no bytes leave nothing to run out, and the header's count may claim
    // any number of blocks, so the chain is held to that many steps.
    std::int32_t most_steps = -1;
    const std::int32_t cached_blocks = GetCachedBlockCount();
    const auto steps_bound = [&] {
      if (most_steps < 0)
        most_steps = static_cast<std::int32_t>(
            std::min<std::int64_t>(GetBlockCount(), file_blocks() + cached_blocks + 1));
      return most_steps;
    };
    for (;;) {
      const std::int32_t used = block->GetUsed();
      if (used < 0 || used > block_size - block->GetHeaderSize() || used > remaining)
        RaiseCorrupt(FormatText("Invalid %s %s size (%s)",
                                {word, std::to_string(block->GetNumber()), std::to_string(used)}));
      if (used > 0) {
        const std::int64_t at = total - remaining;
        if (at + used > target.GetSize())
          target.SetSize(std::min<std::int64_t>(total, std::max(at + used, 2 * target.GetSize())));
        std::memcpy(target.GetMemory() + at, block->Data() + block->GetHeaderSize(),
                    static_cast<std::size_t>(used));
        remaining -= used;
      }
      last_block = block->GetNumber();
      if (remaining == 0) break;
      if (block->GetLink() == 0) RaiseCorrupt(FormatText(kCannotFindInCache, {word}));
      const std::int32_t link = CheckedLink(block->GetLink(), ++steps, steps_bound());
      block.reset(nullptr);
      TKVNChainBlock* next = GetChainBlock(link, true, refreshed, ChainReadAhead(remaining));
      if (refreshed) break;
      block.reset(next);
      if (block->GetKind() != 0) RaiseCorrupt(InvalidTypeMessage());
    }
    if (refreshed) continue;
    target.SetPosition(0);
    return;
  }
}

std::int32_t TKVNChainFile::WriteChain(std::int32_t owner, TKVNMemoryStream& source) {
  const std::int32_t block_size = GetBlockSize();
  PinnedChainBlock block(*this, AllocateChainBlock());
  const std::int32_t total = static_cast<std::int32_t>(source.GetSize());
  block->SetKind(1);
  block->SetOwner(owner);
  block->SetTotalSize(total);
  block->SetUsed(0);
  block->MarkChanged();
  const std::int32_t first = block->GetNumber();
  const std::uint8_t* in = source.GetMemory();
  std::int32_t remaining = total;
  for (;;) {
    const std::int32_t used = std::min(block_size - block->GetHeaderSize(), remaining);
    block->SetUsed(used);
    if (used > 0)
      std::memcpy(block->Data() + block->GetHeaderSize(), in + (total - remaining),
                  static_cast<std::size_t>(used));
    block->MarkChanged();
    remaining -= used;
    if (remaining == 0) break;
    TKVNChainBlock* next = AllocateChainBlock();
    next->SetKind(0);
    block->SetLink(next->GetNumber());
    block.reset(next);
  }
  return first;
}

void TKVNChainFile::FreeChain(std::int32_t first, std::int32_t owner) {
  const std::int32_t count = GetBlockCount();
  if (first < 1 || first > count) return;
  std::vector<std::int32_t> blocks;
  {
    PinnedChainBlock block(*this, GetChainBlock(first, false, 0));
    if (block->GetKind() != 1 || block->GetOwner() != owner) return;
    std::vector<bool> taken(static_cast<std::size_t>(count) + 1, false);
    taken[static_cast<std::size_t>(first)] = true;
    blocks.push_back(first);
    for (std::int32_t link = block->GetLink(); link >= 1 && link <= count;) {
      if (taken[static_cast<std::size_t>(link)]) break;
      block.reset(nullptr);
      block.reset(GetChainBlock(link, true, std::min(GetReadAheadCount(), count - link + 1)));
      if (block->GetKind() != 0) break;
      taken[static_cast<std::size_t>(link)] = true;
      blocks.push_back(link);
      link = block->GetLink();
    }
  }
  // From the last block back, so that each block's link to the next free one is the link it
  // had in the chain: only the last block's link changes on disk, and a write cut off
  // anywhere leaves a free list that holds a tail of this chain and nothing in use.
  for (auto n = blocks.rbegin(); n != blocks.rend(); ++n) {
    PinnedChainBlock block(*this, GetChainBlock(*n, false, 0));
    FreeBlock(block.get());
  }
}

bool TKVNChainFile::VerifyChains(bool& errors_found, bool repair, const std::string& status,
                                 bool check_totals) {
  TKVNTableFileOwner& table = *Table();
  TKVNStorageSession& session = Session();
  session.ReportVerifyStatus(0, table.TableKindName(), table.TableName(), status);
  const std::string word = GetBlockKindName();
  // A count the header claims beyond the file was reported by VerifyFile already.
  const std::int32_t count = GetBlocksInFile();
  const std::int32_t block_size = GetBlockSize();
  std::vector<bool> visited(static_cast<std::size_t>(std::max(count, 0)) + 1, false);
  auto finding = [&](const std::string& message) {
    errors_found = true;
    RaiseVerifyError(message, "", "", repair);
  };
  // Read-ahead that stays inside the file.
  auto fetch = [&](std::int32_t n) {
    return GetChainBlock(n, true, std::min(GetReadAheadCount(), count - n + 1));
  };

  // The free list first: its blocks belong to no chain, whatever they held before.
  std::int32_t previous = 0;  // the free block whose link leads on; 0 for the header
  for (std::int32_t n = GetFreeListHead(); n != 0;) {
    std::string fault;
    if (n < 1 || n > count)
      fault = FormatText("Invalid next free %s pointer (%s)", {word, std::to_string(n)});
    else if (visited[static_cast<std::size_t>(n)])
      fault = FormatText("Recursive next %s pointer (%s)", {word, std::to_string(n)});
    if (!fault.empty()) {
      finding(fault);
      if (repair) {
        if (previous == 0) {
          SetFreeListHead(0);
        } else {
          PinnedChainBlock last(*this, fetch(previous));
          last->SetLink(0);
        }
      }
      break;
    }
    visited[static_cast<std::size_t>(n)] = true;
    PinnedChainBlock block(*this, fetch(n));
    previous = n;
    n = block->GetLink();
  }

  // The checks every block of a chain gets; false when the chain ends at this block.
  auto check_block = [&](TKVNChainBlock& block, std::uint8_t kind) {
    const std::string number = std::to_string(block.GetNumber());
    if (block.GetKind() != kind) {
      finding(
          FormatText("Invalid %s %s type (%s)", {word, number, std::to_string(block.GetKind())}));
      if (repair) block.SetKind(kind);
    }
    const std::int32_t room = block_size - block.GetHeaderSize();
    if (block.GetUsed() < 0 || block.GetUsed() > room) {
      finding(
          FormatText("Invalid %s %s size (%s)", {word, number, std::to_string(block.GetUsed())}));
      if (repair) block.SetUsed(room);
    }
    const std::int32_t link = block.GetLink();
    if (link < 0 || link > count) {
      finding(FormatText("Invalid next %s pointer (%s)", {word, std::to_string(link)}));
      if (repair) block.SetLink(0);
      return false;
    }
    if (link != 0 && visited[static_cast<std::size_t>(link)]) {
      finding(FormatText("Recursive next %s pointer (%s)", {word, std::to_string(link)}));
      if (repair) block.SetLink(0);
      return false;
    }
    return link != 0;
  };
  // The chain that starts at the block in hand, followed to its end.
  auto walk = [&](PinnedChainBlock& block) {
    PinnedChainBlock first(*this);
    bool more = check_block(*block.get(), 1);
    std::int64_t sum = block->GetUsed();
    std::int32_t blocks = 1;
    while (more) {
      const std::int32_t link = block->GetLink();
      visited[static_cast<std::size_t>(link)] = true;
      TKVNChainBlock* next = fetch(link);
      // The first block stays pinned while its total may still need mending.
      TKVNChainBlock* current = block.release();
      if (check_totals && blocks == 1)
        first.reset(current);
      else
        ReleaseBlock(current);
      block.reset(next);
      more = check_block(*next, 0);
      sum += next->GetUsed();
      ++blocks;
    }
    if (check_totals && blocks > 1 && sum != first->GetTotalSize()) {
      finding(FormatText("Invalid %s %s total size (%s)", {word, std::to_string(first->GetNumber()),
                                                           std::to_string(first->GetTotalSize())}));
      if (repair) first->SetTotalSize(static_cast<std::int32_t>(sum));
    }
  };
  // Every chain from its first block: a chain's later blocks come from the free list as well
  // as from the file's end, so they may lie before its first.
  for (std::int32_t start = 1; start <= count; ++start) {
    if (visited[static_cast<std::size_t>(start)]) continue;
    if (!session.ProgressPercent(static_cast<std::int32_t>(std::int64_t{start} * 100 / count)))
      return false;
    PinnedChainBlock block(*this, fetch(start));
    if (block->GetKind() != 1) continue;
    visited[static_cast<std::size_t>(start)] = true;
    walk(block);
  }
  // What no chain reached and is no first block is taken as a chain of its own, and so found.
  for (std::int32_t start = 1; start <= count; ++start) {
    if (visited[static_cast<std::size_t>(start)]) continue;
    visited[static_cast<std::size_t>(start)] = true;
    PinnedChainBlock block(*this, fetch(start));
    walk(block);
  }
  return true;
}

}  // namespace kvn
