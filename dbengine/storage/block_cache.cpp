// The block cache of a table file: buckets keyed by the block number's hash, each sorted for
// binary search; one LRU order through every cached buffer; read-ahead runs on a miss; and a
// dirty list written in ascending runs of about 1 MB. Invariants: every cached buffer is in
// exactly one bucket and in the LRU order; a buffer is on the dirty list at most once (its
// queued flag says so); a pinned or changed buffer is never reused for another block.
#include <algorithm>
#include <cstring>

#include "dbengine/foundation/common_routines.h"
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
  // The buckets start few and grow with the cached blocks (GrowBuckets), so that a file that
  // caches a handful of blocks (a small result table) never makes the array its capacity asks.
  if (buckets_.empty())
    buckets_.resize(static_cast<std::size_t>(std::min(bucket_count_, kInitialBucketCount)));
}

void TKVNTableFileManager::GrowBuckets() {
  const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(bucket_count_),
                                                 std::max<std::size_t>(buckets_.size() * 4, 2));
  if (size <= buckets_.size()) return;
  std::vector<std::unique_ptr<TKVNTableFileBufferBucket>> grown(size);
  const auto move_all = [&](std::vector<std::unique_ptr<TKVNTableFileBufferBucket>>& from,
                            std::vector<std::unique_ptr<TKVNTableFileBufferBucket>>& to) {
    for (const auto& bucket : from) {
      if (!bucket) continue;
      for (std::int32_t i = 0; i < bucket->Count(); ++i) {
        TKVNTableFileBuffer* buffer = bucket->At(i);
        auto& target = to[HashInteger(buffer->number_) % static_cast<std::uint32_t>(to.size())];
        if (!target) target = std::make_unique<TKVNTableFileBufferBucket>(this);
        std::int32_t position = 0;
        target->Find(buffer->number_, position);
        target->Insert(position, buffer);
      }
    }
  };
  try {
    move_all(buckets_, grown);
  } catch (...) {
    // The buffers stay where they were; the new buckets let go of them unfreed.
    for (const auto& bucket : buckets_)
      for (std::int32_t i = 0; bucket && i < bucket->Count(); ++i)
        bucket->At(i)->bucket_ = bucket.get();
    for (const auto& bucket : grown)
      if (bucket) bucket->ReleaseAll();
    throw;
  }
  for (const auto& bucket : buckets_)
    if (bucket) bucket->ReleaseAll();
  buckets_.swap(grown);
}

std::uint32_t TKVNTableFileManager::BucketIndex(std::int32_t n) const {
  return HashInteger(n) % static_cast<std::uint32_t>(buckets_.size());
}

TKVNTableFileBufferBucket& TKVNTableFileManager::BucketFor(std::int32_t n) {
  std::unique_ptr<TKVNTableFileBufferBucket>& bucket = buckets_[BucketIndex(n)];
  if (!bucket) bucket = std::make_unique<TKVNTableFileBufferBucket>(this);
  return *bucket;
}

TKVNTableFileBuffer* TKVNTableFileManager::FindCached(std::int32_t n) const {
  if (buckets_.empty()) return nullptr;
  const auto& bucket = buckets_[BucketIndex(n)];
  std::int32_t position = 0;
  if (!bucket || !bucket->Find(n, position)) return nullptr;
  return bucket->At(position);
}

std::vector<std::int32_t> TKVNTableFileManager::CachedInUseOrder() const {
  std::vector<std::int32_t> numbers;
  for (const TKVNTableFileBuffer* b = oldest_; b != nullptr; b = b->newer_)
    numbers.push_back(b->number_);
  return numbers;
}

void TKVNTableFileManager::Unlink(TKVNTableFileBuffer* buffer) {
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
  if (newest_ != nullptr) newest_->newer_ = buffer;
  newest_ = buffer;
  if (oldest_ == nullptr) oldest_ = buffer;
}

void TKVNTableFileManager::ForgetBuffer(TKVNTableFileBuffer* buffer) {
  Unlink(buffer);
  --cached_count_;
  if (buffer->queued_) {
    auto it = std::find(dirty_.begin(), dirty_.end(), buffer);
    if (it != dirty_.end()) dirty_.erase(it);
  }
}

void TKVNTableFileManager::RemoveFromBucket(TKVNTableFileBuffer* buffer, const char* message) {
  TKVNTableFileBufferBucket* bucket = buffer->bucket_;
  std::int32_t position = 0;
  if (bucket == nullptr || !bucket->Find(buffer->number_, position))
    RaiseCorrupt(FormatText(message, {GetBlockKindName()}));
  bucket->Remove(position);
}

TKVNTableFileBuffer* TKVNTableFileManager::ObtainBuffer(std::int32_t n) {
  TKVNTableFileBuffer* buffer = nullptr;
  if (cached_count_ >= bucket_count_) {
    bool flushed = false;
    for (;;) {
      // Evicting now could throw out blocks the caller is about to change; that is known
      // before the walk, which would otherwise pass every changed block of a transaction.
      if (transaction_mode_ != 1 && GetReadAheadCount() + dirty_count_ >= cached_count_) break;
      TKVNTableFileBuffer* victim = oldest_;
      while (victim != nullptr && (victim->changed_ || victim->pin_count_ > 0))
        victim = victim->newer_;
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
  if (buffer != nullptr) {
    RemoveFromBucket(buffer, kCannotEject);
    Unlink(buffer);
    LinkNewest(buffer);
    buffer->Reset();
    buffer->number_ = n;
    return buffer;
  }
  if (cached_count_ >= static_cast<std::int32_t>(buckets_.size())) GrowBuckets();
  std::unique_ptr<TKVNTableFileBuffer> made = CreateBuffer();
  made->Reset();
  made->number_ = n;
  buffer = made.release();
  LinkNewest(buffer);
  ++cached_count_;
  return buffer;
}

TKVNTableFileBuffer* TKVNTableFileManager::GetBlock(std::int32_t n, bool read_ahead,
                                                    bool& refreshed, std::int32_t count,
                                                    std::int32_t direction) {
  refreshed = false;
  // Below 1 would address the header or nothing at all.
  if (n < 1)
    RaiseCorrupt(
        FormatText("Invalid %s number specified for retrieval from cache", {GetBlockKindName()}));
  TKVNTableFileBuffer* buffer = nullptr;
  if (n == next_block_) {
    CheckFileSize();
    // A buffer of this number can outlive a rollback of the block count that made it; it
    // becomes the new block rather than a second entry in its bucket.
    buffer = FindCached(n);
    if (buffer != nullptr) {
      Unlink(buffer);
      LinkNewest(buffer);
      buffer->Reset();
    } else {
      buffer = ObtainBuffer(n);
      TKVNTableFileBufferBucket& bucket = BucketFor(n);
      std::int32_t position = 0;
      bucket.Find(n, position);
      bucket.Insert(position, buffer);
    }
    IncNextBlock();
    ++statistics_.Hits;
  } else if ((buffer = FindCached(n)) != nullptr) {
    Unlink(buffer);
    LinkNewest(buffer);
    ++statistics_.Hits;
  } else {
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
    buffer = FindCached(n);
  }
  if (buffer == nullptr || buffer->number_ != n)
    RaiseCorrupt(FormatText(kCannotFindInCache, {GetBlockKindName()}));
  ++buffer->pin_count_;
  if (!buffer->fields_parsed_) {
    BindBuffer(*buffer);
    buffer->bytes_.SetPosition(0);
    buffer->ReadFields(buffer->bytes_);
    buffer->fields_parsed_ = true;
  }
  return buffer;
}

void TKVNTableFileManager::ReleaseBlock(TKVNTableFileBuffer* buffer) {
  if (buffer == nullptr) return;
  if (buffer->pin_count_ > 0) --buffer->pin_count_;
  if (!buffer->changed_ || buffer->queued_) return;
  buffer->queued_ = true;
  if (transaction_mode_ != 1) dirty_.push_back(buffer);
  ++dirty_count_;
}

void TKVNTableFileManager::ReadRun(std::int32_t n, std::int32_t count, bool backward) {
  ++statistics_.Misses;
  const std::int32_t block_size = GetBlockSize();
  const std::int32_t first = backward ? n - count + 1 : n;
  const std::int32_t bytes = count * block_size;
  read_ahead_.SetSize(bytes);
  in_flight_first_ = first;
  in_flight_last_ = first + count - 1;
  // The buffer keeps its memory for the next run: emptying a memory stream frees it.
  struct ClearInFlight {
    TKVNTableFileManager* file;
    ~ClearInFlight() {
      file->in_flight_first_ = 0;
      file->in_flight_last_ = -1;
    }
  } clear{this};

  const std::int64_t offset = GetDataStart() + static_cast<std::int64_t>(first - 1) * block_size;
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
    RaiseCorrupt(
        FormatText("Error reading %ss into cache - Size: %s Offset: %s Requested: %s Actual: %s",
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
  // Block n is handled last, so that it ends as the most recently used.
  for (std::int32_t step = 0; step < count; ++step) {
    const std::int32_t number = backward ? first + step : first + count - 1 - step;
    read_ahead_.SetPosition(static_cast<std::int64_t>(number - first) * block_size);
    TKVNTableFileBuffer* buffer = FindCached(number);
    if (buffer == nullptr) {
      buffer = ObtainBuffer(number);
      TKVNTableFileBufferBucket& bucket = BucketFor(number);
      std::int32_t position = 0;
      bucket.Find(number, position);
      bucket.Insert(position, buffer);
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
    for (const auto& bucket : buckets_) {
      if (!bucket) continue;
      for (std::int32_t i = 0; i < bucket->Count(); ++i) {
        TKVNTableFileBuffer* buffer = bucket->At(i);
        if (!buffer->queued_) continue;
        if (buffer->pin_count_ == 0)
          dirty_.push_back(buffer);
        else
          ++kept;
      }
    }
  }
  struct ClearList {
    TKVNTableFileManager* file;
    std::int32_t kept;
    ~ClearList() {
      file->ClearDirtyList();
      file->dirty_count_ = kept;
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
  std::sort(dirty_.begin(), dirty_.end(),
            [](const TKVNTableFileBuffer* a, const TKVNTableFileBuffer* b) {
              return a->number_ < b->number_;
            });
  const std::int32_t block_size = GetBlockSize();
  std::size_t start = 0;
  while (start < dirty_.size()) {
    std::size_t end = start + 1;
    std::int64_t run_bytes = block_size;
    while (end < dirty_.size() && dirty_[end]->number_ == dirty_[end - 1]->number_ + 1 &&
           run_bytes <= kFlushRunBytes) {
      run_bytes += block_size;
      ++end;
    }
    FlushRun(start, end);
    start = end;
  }
}

void TKVNTableFileManager::FlushRun(std::size_t first, std::size_t end) {
  const std::int32_t block_size = GetBlockSize();
  const std::int32_t count = static_cast<std::int32_t>(end - first);
  write_buffer_.SetSize(static_cast<std::int64_t>(count) * block_size);
  write_buffer_.SetPosition(0);
  for (std::size_t i = first; i < end; ++i) {
    TKVNTableFileBuffer* buffer = dirty_[i];
    if (buffer->pin_count_ > 0)
      RaiseCorrupt(FormatText("Attempted to flush a %s from the cache while it is in use",
                              {GetBlockKindName()}));
    buffer->WriteTo(write_buffer_);
    if (buffer->number_ >= in_flight_first_ && buffer->number_ <= in_flight_last_)
      buffer->written_during_read_ahead_ = true;
  }
  if (encrypted_) {
    for (std::int32_t i = 0; i < count; ++i) {
      write_buffer_.SetPosition(static_cast<std::int64_t>(i) * block_size);
      write_buffer_.Encrypt(block_size);
    }
  }
  const std::int32_t bytes = count * block_size;
  const std::int64_t offset =
      GetDataStart() + static_cast<std::int64_t>(dirty_[first]->number_ - 1) * block_size;
  std::int32_t written = 0;
  {
    FileSectionGuard section(*stream_);
    if (truncate_pending_) {
      truncate_pending_ = false;
      stream_->SetSize(GetDataStart());
    }
    if (stream_->Seek(kSeekFromStart, offset) == offset)
      written = stream_->WriteBuffer(write_buffer_.GetMemory(), bytes);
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
      RemoveFromBucket(buffer, kCannotEject);
      Unlink(buffer);
      --cached_count_;
      delete buffer;
    }
    buffer = next;
  }
}

void TKVNTableFileManager::DropCache(bool changed_only) {
  // Emptied first, so that freeing a queued buffer has nothing to search.
  ClearDirtyList();
  // Every buffer in a bucket is counted: with none counted the walk over the buckets would
  // find nothing to free (closing a file drops its cache several times over).
  if (cached_count_ == 0) {
    oldest_ = newest_ = nullptr;
    return;
  }
  for (auto& bucket : buckets_) {
    if (!bucket) continue;
    if (changed_only)
      bucket->FreeChanged();
    else
      bucket->FreeAll();
    if (bucket->Count() == 0) bucket.reset();
  }
  if (changed_only) return;
  cached_count_ = 0;
  oldest_ = newest_ = nullptr;
}

}  // namespace kvn
