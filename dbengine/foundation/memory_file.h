// Files whose bytes live in memory (in-memory databases and configurations, cursor caches).
// Byte n of a file lies in block n div 16384 at offset n mod 16384; blocks are appended as the
// file grows and released all together, so a growing file is never copied. Bytes between the
// size and the allocated end always read as zero once a write brings them inside the file.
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

  explicit TKVNMemoryFile(TKVNFileManager* manager) : TKVNFile(manager) {}

  // Setting 0 releases every block; a smaller non-zero size keeps them.
  void SetSize(std::int64_t size) override;
  std::unique_ptr<TKVNFileStream> CreateStream() override;
  std::int32_t ReadBuffer(TKVNFileStream& stream, void* target, std::int32_t count) override;
  // Writes that would take the file past the manager's MaxFileSize write nothing.
  std::int32_t WriteBuffer(TKVNFileStream& stream, const void* source,
                           std::int32_t count) override;

  std::int32_t BlockCount() const { return static_cast<std::int32_t>(blocks_.size()); }
  std::int64_t AllocatedSize() const { return allocated_size_; }

 private:
  // n <= 0 releases every block; otherwise blocks are appended up to n rounded up to a block.
  void EnsureAllocated(std::int64_t n);
  void ZeroRange(std::int64_t from, std::int64_t to);
  void CopyOut(std::int64_t from, void* target, std::int32_t count) const;
  void CopyIn(std::int64_t to, const void* source, std::int32_t count);

  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;  // each kBlockSize bytes
  std::int64_t allocated_size_ = 0;                      // blocks x kBlockSize
};

class TKVNMemoryFileManager : public TKVNFileManager {
 public:
  explicit TKVNMemoryFileManager(TKVNEnvironment* environment) : TKVNFileManager(environment) {}

  std::unique_ptr<TKVNFile> CreateFileObject() override;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_MEMORY_FILE_H
