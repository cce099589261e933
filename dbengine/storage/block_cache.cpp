// The block cache of a table file: a table of the cached buffers by block number (indexed by
// the number while the numbers stay low, else open addressing; no allocation per block); one
// LRU order through every cached buffer; read-ahead runs on a miss; and a dirty list written in
// ascending runs of about 1 MB. Invariants: every cached buffer is in the table exactly once
// and in the LRU order; a buffer is on the dirty list at most once (its queued flag says so); a
// pinned or changed buffer is never reused for another block.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/storage/file_section.h"
#include "dbengine/storage/table_file.h"

namespace kvn {
namespace {

constexpr const char* kCannotEject = "Cannot find %s during ejection from cache";

}  // namespace

void TKVNTableFileManager::SizeBuckets() {
  bucket_count_ = RoundUpToMultiple(std::max(GetCacheBlockCount(), 2), 2);
  // The table starts small, direct, and grows with the blocks cached (MakeRoomFor), so that a
  // file that caches a handful of blocks (a small result table) never makes the table its
  // capacity asks.
  if (slots_.empty()) {
    slots_.assign(static_cast<std::size_t>(kInitialBlockSlots), nullptr);
    direct_slots_ = true;
  }
}

namespace {

// Block numbers spread over the slots by the top bits of their product with 2^64 divided by
// the golden ratio: consecutive numbers fall evenly apart over the whole table, and numbers a
// power of two apart are spread as well, for a multiply and a shift instead of a full mix of
// the bits. The table's size is a power of two from kInitialBlockSlots up.
inline std::size_t HomeSlot(std::int32_t n, std::size_t mask) {
  constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
  const int bits = std::countr_zero(mask + 1);
  return static_cast<std::size_t>((std::uint64_t{static_cast<std::uint32_t>(n)} * kGolden) >>
                                  (64 - bits));
}

}  // namespace

// Inline: every look-up of the cache walks from here. A direct table holds every cached number
// below its size (MakeRoomFor), so callers there pass only such numbers.
inline std::size_t TKVNTableFileManager::SlotOf(std::int32_t n) const {
  if (direct_slots_) return static_cast<std::size_t>(n);
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = HomeSlot(n, mask);
  // At most half the slots are taken, so the walk meets an empty one.
  while (slots_[slot] != nullptr && slots_[slot]->number_ != n) slot = (slot + 1) & mask;
  return slot;
}

void TKVNTableFileManager::GrowTable() {
  RehashTable(
      std::max<std::size_t>(slots_.size() * 2, static_cast<std::size_t>(kInitialBlockSlots)));
}

void TKVNTableFileManager::RehashTable(std::size_t size) {
  // Made whole before any buffer moves: a failed allocation leaves the table as it was.
  std::vector<TKVNTableFileBuffer*> grown(size, nullptr);
  grown.swap(slots_);
  direct_slots_ = false;
  // Every cached buffer is in the LRU order: the walk visits the buffers, not the empty slots.
  // Each number is cached once, so a buffer goes to the first empty slot from its home without
  // comparing numbers on the way.
  const std::size_t mask = slots_.size() - 1;
  for (TKVNTableFileBuffer* buffer = oldest_; buffer != nullptr; buffer = buffer->newer_) {
    std::size_t slot = HomeSlot(buffer->number_, mask);
    while (slots_[slot] != nullptr) slot = (slot + 1) & mask;
    slots_[slot] = buffer;
  }
}

namespace {

// The slots of a direct table that holds number n: a power of two above it, at least the
// table's first size.
inline std::size_t DirectSlotsFor(std::int32_t n) {
  return std::max(std::bit_ceil(static_cast<std::size_t>(n) + 1),
                  static_cast<std::size_t>(kInitialBlockSlots));
}

// The slots of a hashed table that holds count buffers: a power of two at least twice the
// count, at least the table's first size.
inline std::size_t HashedSlotsFor(std::int32_t count) {
  return std::max(std::bit_ceil(static_cast<std::size_t>(count) * 2),
                  static_cast<std::size_t>(kInitialBlockSlots));
}

}  // namespace

// Inline: every block taken into the cache passes here first.
inline void TKVNTableFileManager::MakeRoomFor(std::int32_t n, bool adds) {
  const std::int32_t count = cached_count_ + (adds ? 1 : 0);
  if (direct_slots_) {
    if (static_cast<std::size_t>(n) < slots_.size()) return;
    // A direct table grows to hold the number while it stays within four times the slots a
    // hashed one would take for the blocks cached: a file filled or read from its start keeps
    // it, and a high number among few cached blocks turns it into a hashed one for good.
    const std::size_t direct = DirectSlotsFor(n);
    if (direct <= 4 * HashedSlotsFor(count)) {
      slots_.resize(direct, nullptr);
      return;
    }
    RehashTable(HashedSlotsFor(count));
    return;
  }
  if (static_cast<std::size_t>(count) * 2 > slots_.size()) GrowTable();
}

// Inline: every block taken into the cache passes here.
inline void TKVNTableFileManager::AddToTable(TKVNTableFileBuffer* buffer) {
  // Callers looked the number up first: it is not in the table; and made room for it.
  slots_[SlotOf(buffer->number_)] = buffer;
  buffer->cached_ = true;
  highest_cached_ = std::max(highest_cached_, buffer->number_);
}

// Inline: every look-up of a block goes through here.
[[gnu::always_inline]] inline TKVNTableFileBuffer* TKVNTableFileManager::LookUp(
    std::int32_t n) const {
  if (direct_slots_)
    return static_cast<std::size_t>(n) < slots_.size() ? slots_[static_cast<std::size_t>(n)]
                                                       : nullptr;
  if (slots_.empty()) return nullptr;
  return slots_[SlotOf(n)];
}

TKVNTableFileBuffer* TKVNTableFileManager::FindCached(std::int32_t n) const { return LookUp(n); }

std::vector<std::int32_t> TKVNTableFileManager::CachedInUseOrder() const {
  std::vector<std::int32_t> numbers;
  for (const TKVNTableFileBuffer* b = oldest_; b != nullptr; b = b->newer_)
    numbers.push_back(b->number_);
  return numbers;
}

void TKVNTableFileManager::Unlink(TKVNTableFileBuffer* buffer) {
  if (reuse_from_ == buffer) reuse_from_ = buffer->newer_;
  if (buffer->older_ != nullptr)
    buffer->older_->newer_ = buffer->newer_;
  else if (oldest_ == buffer)
    oldest_ = buffer->newer_;
  if (buffer->newer_ != nullptr)
    buffer->newer_->older_ = buffer->older_;
  else if (newest_ == buffer)
    newest_ = buffer->older_;
  buffer->older_ = buffer->newer_ = nullptr;
}

void TKVNTableFileManager::LinkNewest(TKVNTableFileBuffer* buffer) {
  buffer->older_ = newest_;
  buffer->newer_ = nullptr;
  buffer->use_stamp_ = ++use_clock_;
  if (newest_ != nullptr) newest_->newer_ = buffer;
  newest_ = buffer;
  if (oldest_ == nullptr) oldest_ = buffer;
  if (reuse_from_ == nullptr) reuse_from_ = buffer;
}

void TKVNTableFileManager::ForgetBuffer(TKVNTableFileBuffer* buffer) {
  Unlink(buffer);
  --cached_count_;
  if (buffer->queued_) {
    auto it = std::find(dirty_.begin(), dirty_.end(), buffer);
    if (it != dirty_.end()) dirty_.erase(it);
  }
}

void TKVNTableFileManager::RemoveFromTable(TKVNTableFileBuffer* buffer, const char* message) {
  if (!buffer->cached_ || slots_.empty() ||
      (direct_slots_ && static_cast<std::size_t>(buffer->number_) >= slots_.size()))
    RaiseCorrupt(FormatText(message, {GetBlockKindName()}));
  std::size_t hole = SlotOf(buffer->number_);
  if (slots_[hole] != buffer) RaiseCorrupt(FormatText(message, {GetBlockKindName()}));
  buffer->cached_ = false;
  if (direct_slots_) {
    slots_[hole] = nullptr;
    return;
  }
  // The buffers after the hole, up to the next empty slot, move back into it unless that
  // would put one before its home slot: every buffer stays reachable from its home.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t next = (hole + 1) & mask; slots_[next] != nullptr; next = (next + 1) & mask) {
    const std::size_t home = HomeSlot(slots_[next]->number_, mask);
    const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (stays) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = nullptr;
}

// Forced inline: a file being filled takes every new block through here.
[[gnu::always_inline]] inline TKVNTableFileBuffer* TKVNTableFileManager::CacheNewBuffer(
    std::int32_t n) {
  std::unique_ptr<TKVNTableFileBuffer> made = CreateResetBuffer();
  made->number_ = n;
  // Room is made before the buffer is let go of, so that a failure frees it. A direct table
  // that holds the number has it already (MakeRoomFor's first answer), asked here in line.
  if (!direct_slots_ || static_cast<std::size_t>(n) >= slots_.size()) MakeRoomFor(n, true);
  TKVNTableFileBuffer* buffer = made.release();
  AddToTable(buffer);
  ++cached_count_;
  LinkNewest(buffer);
  return buffer;
}

std::unique_ptr<TKVNTableFileBuffer> TKVNTableFileManager::CreateResetBuffer() {
  std::unique_ptr<TKVNTableFileBuffer> made = CreateBuffer();
  made->Reset();
  return made;
}

TKVNTableFileBuffer* TKVNTableFileManager::ObtainBuffer(std::int32_t n) {
  TKVNTableFileBuffer* buffer = nullptr;
  if (cached_count_ >= bucket_count_) {
    bool flushed = false;
    for (;;) {
      // Evicting now could throw out blocks the caller is about to change; that is known
      // before the walk, which would otherwise pass every changed block of a transaction.
      // A transaction that writes its new blocks early makes its clean ones that way first.
      if (transaction_mode_ != 1 && GetReadAheadCount() + dirty_count_ >= cached_count_) {
        if (flushed || NewBlocksWaitInCache() || !WriteOutNewBlocks())
          break;
        flushed = true;
        continue;
      }
      // The oldest clean, unpinned buffer: none lies before reuse_from_.
      TKVNTableFileBuffer* victim = reuse_from_;
      while (victim != nullptr && (victim->changed_ || victim->pin_count_ > 0))
        victim = victim->newer_;
      reuse_from_ = victim;
      if (transaction_mode_ == 1) {
        // Room is made by writing what is dirty. Pinned blocks stay dirty through the write,
        // so a second search that finds nothing grows the cache instead.
        if (victim == nullptr && dirty_count_ > 0 && !flushed) {
          WriteHeader(false);
          flushed = true;
          continue;
        }
      }
      buffer = victim;
      break;
    }
  }
  if (buffer == nullptr) return CacheNewBuffer(n);
  // Room is made before the buffer leaves the table, so that a failure leaves it cached.
  MakeRoomFor(n, false);
  RemoveFromTable(buffer, kCannotEject);
  Unlink(buffer);
  buffer->Reset();
  buffer->number_ = n;
  AddToTable(buffer);
  LinkNewest(buffer);
  return buffer;
}

TKVNTableFileBuffer* TKVNTableFileManager::FetchBlock(std::int32_t n, bool read_ahead,
                                                      bool& refreshed, std::int32_t count,
                                                      std::int32_t direction) {
  refreshed = false;
  // A cached block other than the next new one is the common case: it only moves to the
  // newest end. No block numbered below 1 is ever cached. Blocks read back in the order they
  // were cached (a result table read after its fill) are each the oldest when asked for: that
  // one is taken without a search, and it is the buffer the search would find, since every
  // cached number has one buffer.
  // An empty cache has no oldest block, and a cache with one has its table.
  TKVNTableFileBuffer* buffer = nullptr;
  if (n != next_block_) {
    buffer = oldest_;
    if (buffer != nullptr && buffer->number_ != n) buffer = LookUp(n);
  }
  if (buffer != nullptr) {
    if (buffer != newest_) {
      Unlink(buffer);
      LinkNewest(buffer);
    }
    ++statistics_.Hits;
  } else {
    buffer = LoadBlock(n, read_ahead, refreshed, count, direction);
    if (buffer == nullptr) return nullptr;
  }
  ++buffer->pin_count_;
  if (!buffer->fields_parsed_) ParseFields(*buffer);
  return buffer;
}

TKVNTableFileBuffer* TKVNTableFileManager::LoadBlock(std::int32_t n, bool read_ahead,
                                                     bool& refreshed, std::int32_t count,
                                                     std::int32_t direction) {
  // Below 1 would address the header or nothing at all.
  if (n < 1) RaiseInvalidNumber();
  if (n == next_block_) return TakeNewBlock();
  if (table_->RefreshIfChanged()) {
    refreshed = true;
    return nullptr;
  }
  std::int32_t run = 1;
  bool backward = false;
  if (read_ahead && direction == 1) {
    run = static_cast<std::int32_t>(
        std::max<std::int64_t>(1, std::min<std::int64_t>(count, std::int64_t{next_block_} - n)));
  } else if (read_ahead && direction == 2) {
    run = std::max(1, std::min(count, n));
    backward = true;
  }
  ReadRun(n, run, backward);
  TKVNTableFileBuffer* buffer = LookUp(n);
  if (buffer == nullptr) RaiseCorrupt(FormatText(kCannotFindInCache, {GetBlockKindName()}));
  return buffer;
}

// Forced inline: a file being filled allocates every new block through here.
[[gnu::always_inline]] inline TKVNTableFileBuffer* TKVNTableFileManager::TakeNewBlock() {
  const std::int32_t n = next_block_;
  CheckFileSize();
  // A buffer of this number can outlive a rollback of the block count that made it; it
  // becomes the new block rather than a second entry in the table. A number past every
  // cached one needs no search.
  TKVNTableFileBuffer* buffer = n <= highest_cached_ ? LookUp(n) : nullptr;
  if (buffer != nullptr) {
    Unlink(buffer);
    LinkNewest(buffer);
    buffer->Reset();
  } else if (cached_count_ < bucket_count_ ||
             (transaction_mode_ != 1 && NewBlocksWaitInCache() &&
              GetReadAheadCount() + dirty_count_ >= cached_count_)) {
    // Below the capacity nothing is evicted, nor past it while too few blocks are clean to
    // leave (outside mode 1, a file being filled in one transaction, unless it writes its new
    // blocks early and has filled its room for them): ObtainBuffer would make a new buffer
    // all the same, after the same test.
    buffer = CacheNewBuffer(n);
  } else {
    buffer = ObtainBuffer(n);
  }
  IncNextBlock();
  ++statistics_.Hits;
  return buffer;
}

TKVNTableFileBuffer* TKVNTableFileManager::AllocateBlock() {
  if (free_list_head_ == 0) {
    // The block past the file's end goes straight to the cache, as GetBlock would take it,
    // and comes from there reset.
    if (next_block_ < 1) RaiseInvalidNumber();
    TKVNTableFileBuffer* block = TakeNewBlock();
    ++block->pin_count_;
    return block;
  }
  bool refreshed = false;
  TKVNTableFileBuffer* block = GetBlock(free_list_head_, false, refreshed, 0, 0);
  if (block == nullptr)
    RaiseCorrupt(FormatText("Cannot find %s during retrieval from cache", {GetBlockKindName()}));
  // The link of a free block names the next free one; anything else would hand out a block
  // that is in use, or none at all.
  const std::int32_t next_free = block->GetLink();
  if (next_free < 0 || next_free >= next_block_ || next_free == block->GetNumber()) {
    ReleaseBlock(block);
    RaiseCorrupt(FormatText("Invalid free %s list pointer (%s)",
                            {GetBlockKindName(), std::to_string(next_free)}));
  }
  SetFreeListHead(next_free);
  block->Reset();
  return block;
}

void TKVNTableFileManager::RaiseInvalidNumber() const {
  const std::string message =
      FormatText("Invalid %s number specified for retrieval from cache", {GetBlockKindName()});
  RaiseCorrupt(message);
  // Reached only through a kind whose raiser returned.
  throw EKVNException(601, message);
}

void TKVNTableFileManager::ParseFields(TKVNTableFileBuffer& buffer) {
  BindBuffer(buffer);
  buffer.bytes_.SetPosition(0);
  buffer.ReadFields(buffer.bytes_);
  buffer.fields_parsed_ = true;
}

// Kept out of line: inlined, its vector growth would make every release (table_file.h) save
// and restore the registers that only it needs.
// Its list's growth is kept out of it in turn, so that a buffer queued where the list has room
// saves and restores no register.
[[gnu::noinline]] void TKVNTableFileManager::QueueChanged(TKVNTableFileBuffer* buffer) {
  if (transaction_mode_ != 1) {
    if (dirty_.size() == dirty_.capacity()) {
      GrowDirtyList(buffer);
      return;
    }
    dirty_.push_back(buffer);
  }
  buffer->queued_ = true;
  ++dirty_count_;
}

[[gnu::noinline]] void TKVNTableFileManager::GrowDirtyList(TKVNTableFileBuffer* buffer) {
  buffer->queued_ = true;
  dirty_.push_back(buffer);
  ++dirty_count_;
}

void TKVNTableFileManager::ReadRun(std::int32_t n, std::int32_t count, bool backward) {
  ++statistics_.Misses;
  const std::int32_t block_size = GetBlockSize();
  const std::int32_t first = backward ? n - count + 1 : n;
  const std::int32_t bytes = count * block_size;
  read_ahead_.SetSize(bytes);
  in_flight_first_ = first;
  in_flight_last_ = first + (count - 1);
  // The buffer keeps its memory for the next run: emptying a memory stream frees it.
  struct ClearInFlight {
    TKVNTableFileManager* file;
    ~ClearInFlight() {
      file->in_flight_first_ = 0;
      file->in_flight_last_ = -1;
    }
  } clear{this};

  const std::int64_t offset = BlockOffset(first);
  const auto read_bytes = [&] {
    std::int32_t got = 0;
    {
      FileSectionGuard section(*stream_);
      if (stream_->Seek(kSeekFromStart, offset) == offset)
        got = stream_->ReadBuffer(read_ahead_.GetMemory(), bytes);
    }
    if (got < 0) got = 0;
    const bool short_allowed =
        table_->HoldsLock(kLockExclusive) || table_->HoldsLock(kLockTransaction);
    if (got == 0 || (got < bytes && !short_allowed))
      RaiseCorrupt(FormatText(
          "Error reading %ss into cache - Size: %s Offset: %s Requested: %s Actual: %s",
          {GetBlockKindName(), std::to_string(stream_->GetSize()), std::to_string(offset),
           std::to_string(bytes), std::to_string(got)}));
    ++statistics_.Reads;
    statistics_.BytesRead += got;
    // Blocks past the end of a short read exist only in the header's count: they read as
    // zeros, never as the bytes of an earlier run.
    if (got < bytes)
      std::memset(read_ahead_.GetMemory() + got, 0, static_cast<std::size_t>(bytes - got));
    if (encrypted_) {
      for (std::int32_t i = 0; i < count; ++i) {
        read_ahead_.SetPosition(static_cast<std::int64_t>(i) * block_size);
        read_ahead_.Decrypt(block_size);
      }
    }
  };
  read_bytes();
  // Block n is handled last, so that it ends as the most recently used.
  for (std::int32_t step = 0; step < count; ++step) {
    const std::int32_t number = backward ? first + step : first + count - 1 - step;
    read_ahead_.SetPosition(static_cast<std::int64_t>(number - first) * block_size);
    TKVNTableFileBuffer* buffer = LookUp(number);
    if (buffer == nullptr) {
      // Making room may write changed blocks, and then give up one of this run that the loop
      // has not come to yet: the run's bytes, read before that write, are read again, so that
      // no block is taken from bytes older than the file's.
      const std::int64_t writes = statistics_.Writes;
      buffer = ObtainBuffer(number);
      if (statistics_.Writes != writes) {
        read_bytes();
        read_ahead_.SetPosition(static_cast<std::int64_t>(number - first) * block_size);
      }
      buffer->LoadFromReadAhead(read_ahead_);
    } else if (buffer->pin_count_ == 0 && !buffer->changed_) {
      buffer->LoadFromReadAhead(read_ahead_);
      if (number == n) {
        Unlink(buffer);
        LinkNewest(buffer);
      }
    }
  }
}

void TKVNTableFileManager::TruncateToDataStart() {
  FileSectionGuard section(*stream_);
  stream_->SetSize(GetDataStart());
}

void TKVNTableFileManager::ClearDirtyList() {
  dirty_.clear();
  dirty_count_ = 0;
}

void TKVNTableFileManager::FlushCache() {
  // Pinned blocks of mode 1 stay queued for a later flush, and stay counted so that the
  // next header write does not skip them.
  std::int32_t kept = 0;
  // Mode 1 only counts its dirty blocks; they are gathered here (also when the mode changed
  // since they were counted).
  if (dirty_count_ > static_cast<std::int32_t>(dirty_.size())) {
    dirty_.clear();
    for (TKVNTableFileBuffer* buffer : slots_) {
      if (buffer == nullptr || !buffer->queued_) continue;
      if (buffer->pin_count_ == 0)
        dirty_.push_back(buffer);
      else
        ++kept;
    }
  }
  // A flush that stops (a block still in use, a failed write) keeps the blocks it did not
  // write queued for the next: they are still changed, and nothing else would queue them.
  struct ClearList {
    TKVNTableFileManager* file;
    std::int32_t kept;
    std::size_t written = 0;
    ~ClearList() {
      std::vector<TKVNTableFileBuffer*>& dirty = file->dirty_;
      dirty.erase(dirty.begin(), dirty.begin() + static_cast<std::ptrdiff_t>(written));
      file->dirty_count_ = kept + static_cast<std::int32_t>(dirty.size());
    }
  } clear{this, kept};
  if (dirty_.empty()) {
    if (truncate_pending_) {
      truncate_pending_ = false;
      TruncateToDataStart();
      ++statistics_.Writes;
    }
    return;
  }
  largest_dirty_count_ = std::max(largest_dirty_count_, static_cast<std::int32_t>(dirty_.size()));
  WriteQueuedRuns(dirty_.size(), clear.written);
}

namespace {

bool ByNumber(const TKVNTableFileBuffer* a, const TKVNTableFileBuffer* b) {
  return a->GetNumber() < b->GetNumber();
}

}  // namespace

void TKVNTableFileManager::WriteQueuedRuns(std::size_t count, std::size_t& written) {
  const auto first = dirty_.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(count);
  // Blocks appended one after another are queued in order already.
  if (!std::is_sorted(first, last, ByNumber)) std::sort(first, last, ByNumber);
  const std::int32_t block_size = GetBlockSize();
  // Outside a read-ahead run (the common case) the range is empty: no block can lie in it.
  const bool reading = in_flight_first_ <= in_flight_last_;
  // A long flush (a commit of many new blocks, a transaction's early writes) has the disk take
  // each stretch as the next is written, so that the flush to disk after it waits for the last
  // stretch only.
  TKVNWriteBehind write_behind(*stream_, BlockOffset(dirty_[0]->number_));
  std::size_t start = 0;
  while (start < count) {
    // Each block is checked as the run takes it in, before the run is written: none may be in
    // use, and one inside a read-ahead run being read is marked as written meanwhile.
    std::size_t end = start;
    std::int64_t run_bytes = 0;
    do {
      TKVNTableFileBuffer* buffer = dirty_[end];
      if (buffer->pin_count_ > 0)
        RaiseCorrupt(FormatText("Attempted to flush a %s from the cache while it is in use",
                                {GetBlockKindName()}));
      if (reading && buffer->number_ >= in_flight_first_ && buffer->number_ <= in_flight_last_)
        buffer->written_during_read_ahead_ = true;
      run_bytes += block_size;
      ++end;
    } while (end < count && dirty_[end]->number_ == dirty_[end - 1]->number_ + 1 &&
             run_bytes <= kFlushRunBytes);
    FlushRun(start, end, write_behind);
    for (std::size_t i = start; i < end; ++i) NoteReusable(dirty_[i]);
    start = end;
    written = end;
  }
}

bool TKVNTableFileManager::WriteOutNewBlocks() {
  if (truncate_pending_ || !IsOpen()) return false;
  // The blocks no other session can read (past the count on its header) and no caller holds
  // go to the front of the list; the rest stay queued for the commit.
  const std::int32_t from = early_from_;
  const auto end = std::partition(dirty_.begin(), dirty_.end(), [from](const auto* buffer) {
    return buffer->number_ >= from && buffer->pin_count_ == 0;
  });
  const auto count = static_cast<std::size_t>(end - dirty_.begin());
  if (count == 0) return false;
  // Set before the first write: a rollback after a failed one cuts the file back as well.
  wrote_early_ = true;
  struct TakeOff {
    TKVNTableFileManager* file;
    std::size_t written = 0;
    ~TakeOff() {
      std::vector<TKVNTableFileBuffer*>& dirty = file->dirty_;
      dirty.erase(dirty.begin(), dirty.begin() + static_cast<std::ptrdiff_t>(written));
      file->dirty_count_ -= static_cast<std::int32_t>(written);
    }
  } take_off{this};
  WriteQueuedRuns(count, take_off.written);
  return true;
}

void TKVNTableFileManager::DropBlocksWrittenEarly() {
  // The count is the one on disk again: a buffer past it holds bytes of the rolled-back
  // transaction, which a later read-ahead must not find in place of the disk's.
  for (TKVNTableFileBuffer* buffer = oldest_; buffer != nullptr;) {
    TKVNTableFileBuffer* newer = buffer->newer_;
    if (buffer->number_ >= next_block_ && buffer->pin_count_ == 0) {
      RemoveFromTable(buffer, kCannotEject);
      ForgetBuffer(buffer);
      delete buffer;
    }
    buffer = newer;
  }
  // The blocks written past the count go from the file, so that nothing that looks at its
  // size (a verification and its repair) takes them for rows of the table.
  FileSectionGuard section(*stream_);
  if (stream_->GetSize() > early_file_size_) stream_->SetSize(early_file_size_);
}

void TKVNTableFileManager::WriteBlocksTo(TKVNTableFileBuffer* const* blocks, std::size_t count,
                                         std::uint8_t* target, std::int32_t block_size) {
  for (std::size_t i = 0; i < count; ++i, target += block_size)
    blocks[i]->WriteTo(target, block_size);
}

// The blocks of the run were checked by FlushCache as it gathered them.
void TKVNTableFileManager::FlushRun(std::size_t first, std::size_t end,
                                    TKVNWriteBehind& write_behind) {
  const std::int32_t block_size = GetBlockSize();
  const std::int32_t count = static_cast<std::int32_t>(end - first);
  const std::int32_t bytes = count * block_size;
  // The file's stretches of storage need not fall on block boundaries: a block they cut is
  // made whole in the run buffer and copied from there in parts.
  std::size_t made_whole = end;
  const auto place = [&](std::uint8_t* target, std::int32_t from, std::int32_t n) {
    // Only the first block of a stretch can start inside it; each block after it is reached
    // at its start.
    TKVNTableFileBuffer* const* block = dirty_.data() + first + from / block_size;
    std::int32_t inside = from % block_size;
    const auto cut = [&](std::int32_t part) {
      const auto k = static_cast<std::size_t>(block - (dirty_.data() + first));
      if (made_whole != k) {
        write_buffer_.SetSizeForOverwrite(block_size);
        (*block)->WriteTo(write_buffer_.GetMemory(), block_size);
        made_whole = k;
      }
      std::memcpy(target, write_buffer_.GetMemory() + inside, static_cast<std::size_t>(part));
      target += part;
      n -= part;
      ++block;
    };
    if (inside > 0) {
      cut(std::min(block_size - inside, n));
      inside = 0;
    }
    // The whole blocks in between go straight to their place, one after another.
    const auto whole = static_cast<std::size_t>(n / block_size);
    WriteBlocksTo(block, whole, target, block_size);
    block += whole;
    target += static_cast<std::ptrdiff_t>(whole) * block_size;
    n -= static_cast<std::int32_t>(whole) * block_size;
    if (n > 0) cut(n);
  };
  // Every block fills its place in the run whole (its bytes, then zeros), so the run's memory is
  // not cleared before they land, and none of an earlier run's bytes goes out.
  const auto run_image = [&] {
    write_buffer_.SetSizeForOverwrite(bytes);
    place(write_buffer_.GetMemory(), 0, bytes);
    if (encrypted_) {
      for (std::int32_t i = 0; i < count; ++i) {
        write_buffer_.SetPosition(static_cast<std::int64_t>(i) * block_size);
        write_buffer_.Encrypt(block_size);
      }
    }
    return write_buffer_.GetMemory();
  };
  const std::int64_t offset = BlockOffset(dirty_[first]->number_);
  std::int32_t written = 0;
  {
    FileSectionGuard section(*stream_);
    if (truncate_pending_) {
      truncate_pending_ = false;
      stream_->SetSize(GetDataStart());
    }
    if (stream_->Seek(kSeekFromStart, offset) == offset) {
      // A file that keeps its bytes in memory takes the blocks straight into them; encrypted
      // blocks are encrypted in the run buffer first. The filler refers to place, small enough
      // for the function object to hold without an allocation.
      written = encrypted_ ? -1
                           : stream_->WriteInPlace(bytes, [&place](std::uint8_t* target,
                                                                   std::int32_t from,
                                                                   std::int32_t n) {
                               place(target, from, n);
                             });
      if (written < 0) written = stream_->WriteBuffer(run_image(), bytes);
      if (written == bytes) write_behind.Wrote();
    }
  }
  if (written < bytes)
    RaiseCorrupt(FormatText("Error flushing %ss from cache to disk", {GetBlockKindName()}));
  ++statistics_.Writes;
  statistics_.BytesWritten += bytes;
}

void TKVNTableFileManager::TrimCache(bool to_peak) {
  const std::int32_t limit = to_peak ? largest_dirty_count_ : bucket_count_;
  TKVNTableFileBuffer* buffer = oldest_;
  while (buffer != nullptr && cached_count_ > limit) {
    TKVNTableFileBuffer* next = buffer->newer_;
    if (!buffer->changed_ && buffer->pin_count_ == 0) {
      RemoveFromTable(buffer, kCannotEject);
      Unlink(buffer);
      --cached_count_;
      delete buffer;
    }
    buffer = next;
  }
}

void TKVNTableFileManager::FreeBuffers(bool changed_only) {
  if (!changed_only) {
    // Every buffer goes: the LRU order, which holds each of them, is walked, and the table is
    // emptied whole rather than slot by slot (the caller resets the order and the counts). An
    // open file keeps its table's size for the blocks it caches next (an emptied result table
    // refilled); a closed one lets the table go, and a reopened file grows it anew from its
    // first size.
    if (IsOpen())
      std::fill(slots_.begin(), slots_.end(), nullptr);
    else {
      std::vector<TKVNTableFileBuffer*>().swap(slots_);
      direct_slots_ = true;
    }
    if (FreeCachedBuffersWhole(cached_count_)) return;
    for (TKVNTableFileBuffer* buffer = oldest_; buffer != nullptr;) {
      TKVNTableFileBuffer* newer = buffer->newer_;
      delete buffer;
      buffer = newer;
    }
    return;
  }
  // Reserved before anything is freed, so that no failure leaves the table half emptied.
  std::vector<TKVNTableFileBuffer*> kept;
  kept.reserve(static_cast<std::size_t>(cached_count_));
  for (TKVNTableFileBuffer*& buffer : slots_) {
    if (buffer == nullptr) continue;
    if (!buffer->changed_) {
      kept.push_back(buffer);
    } else {
      ForgetBuffer(buffer);
      delete buffer;
    }
    buffer = nullptr;
  }
  // The buffers kept go back in from an empty table, each at its home or after it.
  for (TKVNTableFileBuffer* buffer : kept) slots_[SlotOf(buffer->number_)] = buffer;
}

void TKVNTableFileManager::DropCache(bool changed_only) {
  TakeReloadStamp();
  LetGoOfHeldBlocks();
  // Emptied first, so that freeing a queued buffer has nothing to search.
  ClearDirtyList();
  // Every cached buffer is counted: with none counted there is nothing to free (closing a
  // file drops its cache several times over).
  if (cached_count_ == 0) {
    oldest_ = newest_ = reuse_from_ = nullptr;
    return;
  }
  FreeBuffers(changed_only);
  if (changed_only) return;
  cached_count_ = 0;
  highest_cached_ = 0;
  oldest_ = newest_ = reuse_from_ = nullptr;
}

// Beside CacheNewBuffer, which puts the kept blocks back.
void TKVNTableFileManager::PushSavepoint() {
  Savepoint savepoint;
  savepoint.active = transaction_mode_ == 2 && IsOpen();
  // A rollback to the savepoint reads the blocks changed since from disk again: they stay
  // in the cache until the commit from now on.
  early_from_ = 0;
  if (savepoint.active) {
    WriteHeaderFields(false);
    const std::int32_t size = GetHeaderSize();
    savepoint.header.assign(reinterpret_cast<const char*>(header_.GetMemory()),
                            static_cast<std::size_t>(size));
    savepoint.header_changed = header_changed_;
    savepoint.truncate_pending = truncate_pending_;
    for (TKVNTableFileBuffer* buffer = oldest_; buffer != nullptr; buffer = buffer->newer_) {
      if (!buffer->changed_ && !buffer->queued_) continue;
      TKVNBlockBytes& bytes = buffer->bytes_;
      if (buffer->fields_parsed_) {
        // A kind that writes its fields marks the block as written: it is not, yet.
        const bool changed = buffer->changed_;
        bytes.Rewind();
        buffer->WriteFields(bytes);
        buffer->changed_ = changed;
      }
      savepoint.blocks.emplace_back(
          buffer->number_, std::string(reinterpret_cast<const char*>(bytes.GetMemory()),
                                       static_cast<std::size_t>(bytes.GetSize())));
    }
  }
  savepoints_.push_back(std::move(savepoint));
}

void TKVNTableFileManager::RollbackToSavepoint() {
  if (savepoints_.empty()) return;
  Savepoint savepoint = std::move(savepoints_.back());
  savepoints_.pop_back();
  if (!savepoint.active || transaction_mode_ != 2 || !IsOpen()) return;
  std::unordered_map<std::int32_t, const std::string*> kept;
  for (const auto& [number, image] : savepoint.blocks) kept.emplace(number, &image);
  // A block changed before the savepoint takes its kept bytes back in place, so that whoever
  // holds it keeps a good block; one changed since goes, to be read from the disk again,
  // which the transaction has not written. The dirty list is made anew from the kept blocks.
  std::vector<TKVNTableFileBuffer*> restored;
  for (TKVNTableFileBuffer* buffer = oldest_; buffer != nullptr; buffer = buffer->newer_) {
    const auto found = kept.find(buffer->number_);
    if (found == kept.end()) {
      if (buffer->queued_) buffer->changed_ = true;
      continue;
    }
    const std::string& image = *found->second;
    TKVNBlockBytes& bytes = buffer->bytes_;
    if (bytes.GetSize() != static_cast<std::int64_t>(image.size()))
      bytes.SetSize(static_cast<std::int64_t>(image.size()));
    std::memcpy(bytes.GetMemory(), image.data(), image.size());
    bytes.Rewind();
    buffer->ReadFields(bytes);
    buffer->fields_parsed_ = true;
    buffer->changed_ = false;
    buffer->queued_ = false;
    restored.push_back(buffer);
    kept.erase(found);
  }
  DropCache(true);
  for (TKVNTableFileBuffer* buffer : restored) {
    buffer->changed_ = true;
    QueueChanged(buffer);
  }
  // A kept block no longer cached comes back as the disk's bytes would: parsed when fetched.
  for (const auto& [number, image] : kept) {
    TKVNTableFileBuffer* buffer = CacheNewBuffer(number);
    TKVNBlockBytes& bytes = buffer->bytes_;
    if (bytes.GetSize() != static_cast<std::int64_t>(image->size()))
      bytes.SetSize(static_cast<std::int64_t>(image->size()));
    std::memcpy(bytes.GetMemory(), image->data(), image->size());
    bytes.Rewind();
    buffer->fields_parsed_ = false;
    buffer->changed_ = true;
    QueueChanged(buffer);
  }
  header_.SetSize(static_cast<std::int64_t>(savepoint.header.size()));
  std::memcpy(header_.GetMemory(), savepoint.header.data(), savepoint.header.size());
  ReadHeaderFields();
  parsed_header_current_ = false;
  header_changed_ = savepoint.header_changed;
  truncate_pending_ = savepoint.truncate_pending;
}

void TKVNTableFileManager::PopSavepoint() {
  if (!savepoints_.empty()) savepoints_.pop_back();
}

}  // namespace kvn
