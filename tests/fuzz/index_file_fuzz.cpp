// A table's index file read from untrusted bytes, with one index: the first byte chooses the
// index (a primary key, a two-part normal index with a descending text part, or a text index)
// and whether the file is opened as a repair opens it; the next 80 bytes are the header (common
// fields, then the index's root and counters), the rest the index pages of 512 bytes from the
// data start on. The fields an open compares with the catalog (structure checksum, signature,
// character set, encryption) are set to what the table expects, so that inputs reach the trees.
// The tree is walked both ways, searched, positioned by sequence, estimated, verified with and
// without repair, changed by an insert and a delete, and emptied. A finding is a crash, a
// sanitizer report, a walk longer than the file has entries (a loop), or an exception other
// than the engine's own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/storage/index_file.h"
#include "tests/dbengine/storage/index_file_double.h"
#include "tests/fuzz/index_fuzz_layouts.h"

namespace {

constexpr std::int32_t kPageSize = 512;
constexpr std::size_t kHeader = 80;  // 54 common bytes and one 20-byte index entry, rounded to 8

void PutDigest(std::vector<std::uint8_t>& bytes, std::size_t offset, const kvn::TKVNDigest& digest) {
  kvn::TKVNMemoryStream stream;
  digest.SaveToStream(stream);
  std::memcpy(bytes.data() + offset, stream.GetMemory(), 16);
}

// A walk that meets more entries than the file could hold runs in a loop.
void Walk(kvn::TKVNIndexNavigator& navigator, bool forward, std::int64_t bound) {
  bool stop = false;
  std::int64_t steps = 0;
  if (!(forward ? navigator.First() : navigator.Last())) return;
  while (forward ? navigator.Next(stop) : navigator.Prior(stop))
    if (++steps > bound) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static kvn::TKVNEnvironment environment;
  kvn::TKVNMemoryFileManager files(&environment);
  kvn::testing::IndexTable table(files, "");
  const kvn::TKVNIndexKeyLayout& layout =
      table.Layouts.emplace_back(kvn::testing::FuzzIndexLayout(data[0]));
  table.BlockBytes = kPageSize;
  table.RowBlocks = 1000;
  table.HeldLocks = kvn::LockHeldBit(2);
  table.Repairing = (data[0] & 0x80) != 0;

  std::vector<std::uint8_t> bytes(data + 1, data + 1 + std::min(size - 1, kHeader));
  bytes.resize(kHeader);
  if (size - 1 > kHeader) {
    bytes.resize(kvn::kIndexDataStart);
    bytes.insert(bytes.end(), data + 1 + kHeader, data + size);
  }
  const std::uint32_t checksum = table.StructureChecksum();
  std::memcpy(bytes.data(), &checksum, 4);
  PutDigest(bytes, 4, table.SignatureDigest());
  std::memset(bytes.data() + 20, 0, 5);  // character set 0, not encrypted
  {
    std::unique_ptr<kvn::TKVNFileStream> stream =
        files.CreateFile("Items.KVNIdx", false, false, false);
    stream->WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
  // Every entry takes at least one byte of a page.
  const std::int64_t bound = static_cast<std::int64_t>(bytes.size()) + kPageSize;

  kvn::TKVNIndexManager file(&table);
  table.Files.push_back(&file);
  try {
    file.OpenFile();
    kvn::TKVNIndexNavigator navigator(&file, 0);
    Walk(navigator, true, bound);
    Walk(navigator, false, bound);
    bool refreshed = false;
    kvn::TKVNContainedIndexKeyValues values(&layout);
    values.SetAllNull();
    if (navigator.First()) {
      values.AssignKey(navigator.CurrentKey());
      navigator.FindRow(values, 0, refreshed, false);
      navigator.FindRow(values, 2, refreshed, true);
      navigator.FindKey(values, refreshed);
      navigator.KeyExists(values, navigator.GetCurrentRow(), refreshed);
    }
    navigator.EstimateKeysBefore(values, 0, refreshed, false);
    navigator.EstimateKeysUpTo(values, 0, refreshed, false);
    navigator.SetToSequence(std::max(navigator.GetRowCount() / 2, 1), refreshed);
    navigator.UpdateBounds(true, true);
    bool errors = false;
    file.Verify(errors, false);
    file.Verify(errors, true);
    values.SetRowID(values.GetRowID() < 1000000 ? values.GetRowID() + 1 : 1);
    if (navigator.InsertKey(values, 7, refreshed)) navigator.DeleteKey(values, refreshed);
    Walk(navigator, true, bound);
    file.EmptyIndex(0);
  } catch (const kvn::EKVNException&) {
  }
  table.Files.clear();
  return 0;
}
