// Memory files: the base class keeps sizes and positions, the blocks keep the bytes.
#include "dbengine/foundation/memory_file.h"

#include <algorithm>
#include <cstring>

namespace kvn {

void TKVNMemoryFile::SetSize(std::int64_t size) {
  SectionGuard guard(section_);
  const std::int64_t old_size = size_;
  TKVNFile::SetSize(size);
  // Bytes cut off stay where they are until the file grows over them again: a table emptied
  // and filled anew writes over them from the front and clears none of them.
  if (size_ < old_size)
    stale_end_ = std::max(stale_end_, std::min(old_size, allocated_size_));
  else
    ClearStale(old_size, size_);
  EnsureAllocated(size_, size_);
}

std::unique_ptr<TKVNFileStream> TKVNMemoryFile::CreateStream() {
  SectionGuard guard(section_);
  EnsureAllocated(0, 0);
  return TKVNFile::CreateStream();
}

std::int32_t TKVNMemoryFile::ReadBuffer(TKVNFileStream& stream, void* target,
                                        std::int32_t count) {
  SectionGuard guard(section_);
  const std::int32_t n = TKVNFile::ReadBuffer(stream, target, count);
  if (n > 0) CopyOut(stream.Position() - n, target, n);
  return n;
}

std::int32_t TKVNMemoryFile::WriteBuffer(TKVNFileStream& stream, const void* source,
                                         std::int32_t count) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  return WriteInPlace(stream, count, [in](std::uint8_t* target, std::int32_t from,
                                          std::int32_t n) {
    std::memcpy(target, in + from, static_cast<std::size_t>(n));
  });
}

std::int32_t TKVNMemoryFile::WriteInPlace(TKVNFileStream& stream, std::int32_t count,
                                          const TKVNByteFiller& fill) {
  SectionGuard guard(section_);
  const std::int64_t position = stream.Position();
  if (count <= 0 || position < 0 || position > Manager()->MaxFileSize() - count) return 0;
  const std::int64_t old_size = size_;
  // The base class moves the position and the size; it never reads the bytes.
  const std::int32_t n = TKVNFile::WriteBuffer(stream, nullptr, count);
  const std::int64_t end = stream.Position();
  if (n > 0 && end > old_size) {
    // Only the bytes the write skips over come back unwritten.
    ClearStale(old_size, end - n);
    EnsureAllocated(end, end - n);
  }
  std::int64_t to = end - n;
  for (std::int32_t done = 0; done < n;) {
    const std::int64_t block = to / kBlockSize;
    const std::int64_t inside = to % kBlockSize;
    const auto stretch =
        static_cast<std::int32_t>(std::min<std::int64_t>(kBlockSize - inside, n - done));
    fill(blocks_[static_cast<std::size_t>(block)].get() + inside, done, stretch);
    done += stretch;
    to += stretch;
  }
  return n;
}

void TKVNMemoryFile::EnsureAllocated(std::int64_t n, std::int64_t written_from) {
  // Fresh memory at file offsets [from, to) of the block that starts at start is cleared,
  // except where the caller's write lands next.
  auto clear_fresh = [n, written_from](std::uint8_t* block, std::int64_t start, std::int64_t from,
                                       std::int64_t to) {
    const std::int64_t kept_from = std::clamp(written_from, from, to);
    const std::int64_t kept_to = std::clamp(n, kept_from, to);
    std::memset(block + (from - start), 0, static_cast<std::size_t>(kept_from - from));
    std::memset(block + (kept_to - start), 0, static_cast<std::size_t>(to - kept_to));
  };
  if (n <= 0) {
    if (allocated_size_ > 0) {
      blocks_.clear();
      allocated_size_ = 0;
    }
    stale_end_ = 0;
    return;
  }
  while (allocated_size_ < n) {
    const std::int64_t base =
        static_cast<std::int64_t>(blocks_.empty() ? 0 : blocks_.size() - 1) * kBlockSize;
    const std::int64_t last = allocated_size_ - base;  // bytes of the last block
    if (!blocks_.empty() && last < kBlockSize) {
      // The last block grows in place of its shorter self: doubled, or at once to what n needs.
      const std::int64_t size = LastBlockSize(std::max(n - base, 2 * last));
      auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
      std::memcpy(grown.get(), blocks_.back().get(), static_cast<std::size_t>(last));
      clear_fresh(grown.get(), base, base + last, base + size);
      blocks_.back() = std::move(grown);
      allocated_size_ = base + size;
    } else {
      const std::int64_t size = LastBlockSize(n - allocated_size_);
      auto added = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
      clear_fresh(added.get(), allocated_size_, allocated_size_, allocated_size_ + size);
      blocks_.push_back(std::move(added));
      allocated_size_ += size;
    }
  }
}

std::int64_t TKVNMemoryFile::LastBlockSize(std::int64_t wanted) {
  std::int64_t size = kSmallestBlock;
  while (size < wanted && size < kBlockSize) size *= 2;
  return size;
}

void TKVNMemoryFile::ClearStale(std::int64_t from, std::int64_t to) {
  if (from < stale_end_) ZeroRange(from, std::min(to, stale_end_));
  if (to >= stale_end_) stale_end_ = 0;
}

void TKVNMemoryFile::ZeroRange(std::int64_t from, std::int64_t to) {
  while (from < to) {
    const std::int64_t block = from / kBlockSize;
    const std::int64_t inside = from % kBlockSize;
    const std::int64_t n = std::min<std::int64_t>(kBlockSize - inside, to - from);
    std::memset(blocks_[static_cast<std::size_t>(block)].get() + inside, 0,
                static_cast<std::size_t>(n));
    from += n;
  }
}

void TKVNMemoryFile::CopyOut(std::int64_t from, void* target, std::int32_t count) const {
  auto* out = static_cast<std::uint8_t*>(target);
  while (count > 0) {
    const std::int64_t block = from / kBlockSize;
    const std::int64_t inside = from % kBlockSize;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kBlockSize - inside, count));
    std::memcpy(out, blocks_[static_cast<std::size_t>(block)].get() + inside,
                static_cast<std::size_t>(n));
    out += n;
    from += n;
    count -= n;
  }
}

std::unique_ptr<TKVNFile> TKVNMemoryFileManager::CreateFileObject() {
  return std::make_unique<TKVNMemoryFile>(this);
}

}  // namespace kvn
