// An open table for index-file tests, benchmarks and fuzzing: its indexes' key layouts in plain
// fields, and the rebuild marks that verification sets, recorded. Free of GoogleTest, so that
// programs outside the test suite can use it.
#ifndef TESTS_DBENGINE_STORAGE_INDEX_FILE_DOUBLE_H
#define TESTS_DBENGINE_STORAGE_INDEX_FILE_DOUBLE_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dbengine/storage/index_file.h"
#include "tests/support/storage_doubles.h"

namespace kvn::testing {

class IndexDefinition : public TableDefinitionDoubleOf<TKVNIndexFileTable> {
 public:
  std::int32_t IndexCount() const override { return static_cast<std::int32_t>(Layouts.size()); }
  const TKVNIndexKeyLayout& IndexLayout(std::int32_t index) const override {
    return Layouts.at(static_cast<std::size_t>(index));
  }
  std::string IndexKindName(std::int32_t) const override { return "index"; }
  std::int32_t RowBlockCount() const override { return RowBlocks; }
  void SetIndexRebuild(std::int32_t index, bool rebuild) override {
    if (Rebuild.size() <= static_cast<std::size_t>(index))
      Rebuild.resize(static_cast<std::size_t>(index) + 1);
    Rebuild[static_cast<std::size_t>(index)] = rebuild;
  }

  std::deque<TKVNIndexKeyLayout> Layouts;  // pages keep pointers to them
  std::int32_t RowBlocks = 1 << 30;
  std::vector<bool> Rebuild;
};
using IndexTable = OpenTableDouble<IndexDefinition>;

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_STORAGE_INDEX_FILE_DOUBLE_H
