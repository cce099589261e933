// Fixtures of the storage tests: a table double over a temporary folder on disk, a plain file
// kind whose blocks carry only the link (so cache tests see the bytes they wrote), and helpers
// to put a number into a block and read it back.
#ifndef TESTS_DBENGINE_STORAGE_STORAGE_TEST_SUPPORT_H
#define TESTS_DBENGINE_STORAGE_STORAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/os_file.h"
#include "dbengine/storage/table_file.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/support/storage_doubles.h"

namespace kvn::testing {

inline constexpr std::int32_t kPlainDataStart = 4096;
inline constexpr std::int32_t kPlainHeaderSize = 56;

// A table file whose blocks are bare: the link, then bytes the test owns.
class PlainFile final : public TKVNTableFileManager {
 public:
  PlainFile(TKVNTableFileOwner* table, std::int32_t cache_blocks)
      : TKVNTableFileManager(table), cache_blocks_(cache_blocks) {}
  ~PlainFile() override { CloseOnDestroy(); }

  std::string GetExtension() const override {
    return Table()->FileExtension(TKVNTableFileKind::Rows);
  }
  std::int32_t GetDataStart() const override { return DataStartFor(kPlainDataStart); }
  std::int32_t GetHeaderSize() const override { return kPlainHeaderSize; }
  std::string GetBlockKindName() const override { return "row"; }
  std::unique_ptr<TKVNTableFileBuffer> CreateBuffer() override {
    return std::make_unique<TKVNTableFileBuffer>(this);
  }
  std::int32_t GetCacheBlockCount() const override { return cache_blocks_; }
  std::int32_t GetBlockSize() const override { return Table()->BlockSize(TKVNTableFileKind::Rows); }

 private:
  std::int32_t cache_blocks_;
};

// The 4 bytes after a bare block's link.
inline void PutValue(TKVNTableFileBuffer& block, std::int32_t value) {
  std::memcpy(block.Data() + 4, &value, 4);
  block.MarkChanged();
}
inline std::int32_t ValueOf(TKVNTableFileBuffer& block) {
  std::int32_t value = 0;
  std::memcpy(&value, block.Data() + 4, 4);
  return value;
}

// size bytes that differ from their neighbours, so that a shifted or misplaced piece shows.
inline std::string Pattern(std::int32_t size, char seed) {
  std::string text(static_cast<std::size_t>(size), ' ');
  for (std::int32_t i = 0; i < size; ++i)
    text[static_cast<std::size_t>(i)] = static_cast<char>(seed + i % 23);
  return text;
}

inline std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PokeBytes(const std::string& path, std::int64_t offset, const void* bytes,
                      std::size_t count) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(offset);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

inline std::int32_t Int32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

class StorageTest : public ::testing::Test {
 protected:
  // A file of kind F opened (or created) for the table, and registered so that block misses
  // ask it for changes; Forget takes it out again before it goes.
  template <typename F, typename Table, typename... Args>
  std::unique_ptr<F> Open(Table& on, Args... args) {
    auto file = std::make_unique<F>(&on, args...);
    on.Files.push_back(file.get());
    try {
      file->OpenFile();
    } catch (...) {
      Forget(on, file.get());
      throw;
    }
    return file;
  }
  template <typename Table, typename F>
  void Forget(Table& on, F* file) {
    on.Files.erase(std::remove(on.Files.begin(), on.Files.end(), file), on.Files.end());
  }
  template <typename Table, typename F>
  void Close(Table& on, std::unique_ptr<F>& file) {
    Forget(on, file.get());
    file.reset();
  }

  TempFolder folder_;
  TKVNEnvironment environment_;
  TKVNOSFileManager files_{&environment_};
  TableDouble table_{files_, folder_.Path()};
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_STORAGE_STORAGE_TEST_SUPPORT_H
