// Files whose bytes live in memory (in-memory databases and configurations, cursor caches).
// Byte n of a file lies in block n div 16384 at offset n mod 16384; blocks are appended as the
// file grows and released all together. Only the last block may be shorter: it starts at 1024
// bytes and doubles as the file grows into it, so that a file of a few bytes or blocks (a
// query's result table) takes little memory, and a large file copies no more than the last
// 16384 bytes as it grows. Bytes between the size and the allocated end always read as zero
// once a write brings them inside the file.
#ifndef DBENGINE_FOUNDATION_MEMORY_FILE_H
#define DBENGINE_FOUNDATION_MEMORY_FILE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/file_manager.h"

namespace kvn {

class TKVNMemoryFile : public TKVNFile {
 public:
  static constexpr std::int32_t kBlockSize = 16384;
  // The size a short last block starts from.
  static constexpr std::int32_t kSmallestBlock = 1024;

  explicit TKVNMemoryFile(TKVNFileManager* manager) : TKVNFile(manager) {}

  // Setting 0 releases every block; a smaller non-zero size keeps them.
  void SetSize(std::int64_t size) override;
  std::unique_ptr<TKVNFileStream> CreateStream() override;
  std::int32_t ReadBuffer(TKVNFileStream& stream, void* target, std::int32_t count) override;
  // Writes that would take the file past the manager's MaxFileSize write nothing.
  std::int32_t WriteBuffer(TKVNFileStream& stream, const void* source,
                           std::int32_t count) override;
  std::int32_t WriteInPlace(TKVNFileStream& stream, std::int32_t count,
                            const TKVNByteFiller& fill) override;

  std::int32_t BlockCount() const { return static_cast<std::int32_t>(blocks_.size()); }
  std::int64_t AllocatedSize() const { return allocated_size_; }

 private:
  // n <= 0 releases every block; otherwise blocks are appended (or the short last block grown)
  // until n bytes are allocated. The bytes from written_from up to n are the caller's to write
  // next, so memory added for them is not cleared; every other byte added reads as zero.
  void EnsureAllocated(std::int64_t n, std::int64_t written_from);
  // A short last block's size for wanted bytes: the smallest power of two from kSmallestBlock
  // that holds them, at most kBlockSize.
  static std::int64_t LastBlockSize(std::int64_t wanted);
  // The file grows from from to to: what of it still holds bytes cut off before is cleared.
  void ClearStale(std::int64_t from, std::int64_t to);
  void ZeroRange(std::int64_t from, std::int64_t to);
  void CopyOut(std::int64_t from, void* target, std::int32_t count) const;

  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;  // kBlockSize bytes, the last maybe fewer
  std::int64_t allocated_size_ = 0;  // the blocks' bytes together (the last may be short)
  // Bytes from the size up to here may still hold what a smaller size cut off; the allocated
  // bytes after it are zero.
  std::int64_t stale_end_ = 0;
};

class TKVNMemoryFileManager : public TKVNFileManager {
 public:
  explicit TKVNMemoryFileManager(TKVNEnvironment* environment) : TKVNFileManager(environment) {}

  std::unique_ptr<TKVNFile> CreateFileObject() override;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_MEMORY_FILE_H
