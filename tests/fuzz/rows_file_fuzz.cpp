// A table's rows file read from untrusted bytes (the input's first 96 bytes are the header,
// the rest the row blocks of 59 bytes from the data start on): the header's counters and free
// list, every row block, the walk in physical order, verification with and without repair, and a row
// inserted and deleted afterwards. The fields an open compares with the catalog (structure
// checksum, signature, character set, encryption) are set to what the table expects, so that
// inputs reach the counters and blocks; the first byte's low bit opens the file as a repair
// would (a write-in-progress byte then passes). A finding is a crash, a sanitizer report, a
// hang, or an exception other than the engine's own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/memory_stream.h"
#include "tests/dbengine/storage/rows_test_support.h"

namespace {

using kvn::testing::RowsTable;

void PutDigest(std::vector<std::uint8_t>& bytes, std::size_t offset, const kvn::TKVNDigest& digest) {
  kvn::TKVNMemoryStream stream;
  digest.SaveToStream(stream);
  std::memcpy(bytes.data() + offset, stream.GetMemory(), 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvn::TKVNEnvironment environment;
  kvn::TKVNMemoryFileManager files(&environment);
  RowsTable table(files, "");
  table.Layout.Add("__RowID", kvn::kTypeInteger, 0, 0);
  table.Layout.Add("Name", kvn::kTypeCharacter, kvn::kSubTypeVarying, 20);
  table.Layout.Add("Seq", kvn::kTypeInteger, 0, 0);
  table.Layout.Add("Doc", kvn::kTypeLargeObject, kvn::kSubTypeClob, 0);
  table.Rules[2] = {true, 100, 1, -1, false};
  table.Repairing = size > 0 && (data[0] & 1) != 0;

  constexpr std::size_t kHeader = 96;
  std::vector<std::uint8_t> bytes(data, data + std::min(size, kHeader));
  bytes.resize(kHeader);
  if (size > kHeader) {
    bytes.resize(kvn::kRowsDataStart);
    bytes.insert(bytes.end(), data + kHeader, data + size);
  }
  const std::uint32_t checksum = table.StructureChecksum();
  std::memcpy(bytes.data(), &checksum, 4);
  PutDigest(bytes, 4, table.SignatureDigest());
  std::memset(bytes.data() + 20, 0, 5);  // character set 0, not encrypted
  {
    std::unique_ptr<kvn::TKVNFileStream> stream = files.CreateFile("Items.KVNTbl", false, false, false);
    stream->WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }

  kvn::TKVNRowsetManager rows(&table);
  table.Files.push_back(&rows);
  try {
    rows.OpenFile();
    kvn::TKVNRowsetNavigator navigator(&rows);
    bool refreshed = false;
    std::int32_t steps = 0;
    for (bool on = navigator.First(refreshed); on && steps < 4096; on = navigator.Next(refreshed)) {
      navigator.CurrentValues().Value(1)->AsString();
      ++steps;
    }
    navigator.Last(refreshed);
    navigator.Prior(refreshed);
    bool errors = false;
    rows.Verify(errors, false);
    rows.Verify(errors, true);
    std::unique_ptr<kvn::TKVNRowsetRow> scratch = rows.CreateRow();
    kvn::TKVNRowsetRowValues values(&table);
    values.BindRow(scratch.get());
    values.SetAllNull();
    values.Value(0)->SetAsInteger(rows.NextRowID());
    values.Value(1)->SetAsString("fuzz");
    std::int32_t number = 0;
    std::int32_t counter = 0;
    navigator.InsertRow(rows.NextVersion(), values, number, counter);
    navigator.DeleteRow(number, counter);
    rows.WriteHeader(false);
  } catch (const kvn::EKVNException&) {
  }
  table.Files.clear();
  return 0;
}
