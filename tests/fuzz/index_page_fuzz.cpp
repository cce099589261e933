// An index page read from untrusted bytes, as the index file's cache reads it: the first byte
// chooses the index (a primary key, a two-part normal index with a descending text part, or a
// text index), the rest is the page. The page is walked entry by entry, searched, changed by an
// insert and a delete, and split and merged when it overflows. A finding is a crash, a
// sanitizer report, or an exception other than the engine's own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/storage/index_page.h"
#include "dbengine/storage/table_file.h"
#include "tests/fuzz/index_fuzz_layouts.h"
#include "tests/support/storage_doubles.h"

namespace {

constexpr std::int32_t kPageSize = 512;

// Index pages outside any file on disk.
class PageFile final : public kvn::TKVNTableFileManager {
 public:
  explicit PageFile(kvn::TKVNTableFileOwner* table) : kvn::TKVNTableFileManager(table) {}
  std::string GetExtension() const override { return ".KVNIdx"; }
  std::int32_t GetDataStart() const override { return 8192; }
  std::string GetBlockKindName() const override { return "index page"; }
  std::unique_ptr<kvn::TKVNTableFileBuffer> CreateBuffer() override { return nullptr; }
  std::int32_t GetCacheBlockCount() const override { return 16; }
  std::int32_t GetBlockSize() const override { return kPageSize; }
};

// Search values of the layout holding copies of the cursor's current key.
class Probe {
 public:
  explicit Probe(const kvn::TKVNIndexKeyLayout& layout) : values_(&layout) {
    for (const kvn::TKVNIndexKeyPart& part : layout.Parts) {
      auto value = std::make_unique<kvn::TKVNContainedValue>();
      value->SetDataType(part.DataType);
      value->SetSubType(part.SubType);
      if (part.DataType == kvn::kTypeCharacter) value->SetLength(part.Length);
      values_.Add(value.get());
      owned_.push_back(std::move(value));
    }
  }
  ~Probe() { values_.ClearReferences(); }
  kvn::TKVNIndexKeyValues& From(kvn::TKVNIndexKey& key) {
    for (std::int32_t i = 0; i < values_.Count(); ++i) values_.Value(i)->Assign(*key.Value(i));
    const std::int32_t id = key.GetRowID();
    values_.SetRowID(id < INT32_MAX ? id + 1 : 1);
    return values_;
  }

 private:
  kvn::TKVNIndexKeyValues values_;
  std::vector<std::unique_ptr<kvn::TKVNContainedValue>> owned_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const kvn::TKVNIndexKeyLayout layout = kvn::testing::FuzzIndexLayout(data[0]);
  static kvn::TKVNEnvironment environment;
  kvn::TKVNMemoryFileManager files(&environment);
  kvn::testing::TableDouble table(files, "");
  PageFile file(&table);
  kvn::TKVNIndexPage page(&file, &layout, nullptr);
  const std::size_t taken = std::min<std::size_t>(size - 1, kPageSize);
  std::memcpy(page.Data(), data + 1, taken);
  page.Bytes().SetPosition(0);
  page.ReadFields(page.Bytes());
  try {
    kvn::TKVNIndexKey key(&layout, &page);
    Probe probe(layout);
    if (page.GetKeyCount() > 0) {
      do {
        for (std::int32_t i = 0; i < key.Count(); ++i) key.Value(i)->AsString();
        key.GetRowID();
        key.GetRowNumber();
      } while (key.NextEntry());
      key.ToLast();
      kvn::TKVNIndexKeyValues& values = probe.From(key);
      kvn::TKVNIndexKey cursor(&layout);
      page.SearchFirstPartial(cursor, values, 2, true);
      page.SearchAfterPartial(cursor, values, 2, false);
      page.SearchLast(cursor, values, false);
      page.SearchUniqueExact(cursor, values, false);
      page.SearchExactRow(cursor, values, false);
    }
    kvn::TKVNIndexKey first(&layout, &page);
    kvn::TKVNIndexKeyValues& values = probe.From(first);
    kvn::TKVNIndexKey cursor(&layout);
    page.InsertEntry(values, 77, cursor);
    while (page.Overflows()) {
      kvn::TKVNIndexPage right(&file, &layout, nullptr);
      right.Reset();
      right.SetPageType(page.GetPageType());
      page.SplitInto(right);
      if (page.FitsWith(right)) right.MergeInto(page, 0);
      if (page.Overflows()) break;
    }
    if (page.GetKeyCount() > 0) {
      kvn::TKVNIndexKey last(&layout, &page);
      last.ToLast();
      page.DeleteEntry(last);
    }
  } catch (const kvn::EKVNException&) {
  }
  return 0;
}
