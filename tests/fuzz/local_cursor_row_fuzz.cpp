// A transferred cursor row read from untrusted bytes: the first byte says whether the row's
// modified marks follow its data, the rest is the row's data as a cursor row carries it and
// then the list of BLOB values that replace its large objects' data. Every value is read
// afterwards. A finding is a crash, a sanitizer report, a hang, or an exception other than the
// engine's own.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/query/local/local_cursor.h"
#include "tests/dbengine/foundation/row_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kvn::testing::FakeRowValues;
  using kvn::testing::FakeTable;
  if (size < 1) return 0;
  FakeTable table;
  table.Add("Id", kvn::kTypeInteger, 0, 0);
  table.Add("Notes", kvn::kTypeLargeObject, kvn::kSubTypeClob, 0);
  table.Add("Name", kvn::kTypeCharacter, kvn::kSubTypeVarying, 12);
  table.Add("Picture", kvn::kTypeLargeObject, kvn::kSubTypeBlob, 0);
  std::map<std::int32_t, std::string> blobs;
  kvn::TKVNMemoryStream buffer;
  buffer.SetSize(table.RowSize());
  FakeRowValues values(&table, &blobs);
  values.SetRowBuffer(&buffer);
  values.SetAllNull();

  kvn::TKVNMemoryStream stream;
  stream.WriteBuffer(data + 1, static_cast<std::int32_t>(size - 1));
  stream.SetPosition(0);
  try {
    values.LoadRowFromStream(stream, (data[0] & 1) != 0);
    kvn::LoadTransferBlobs(stream, values);
    for (std::int32_t i = 0; i < values.Count(); ++i) {
      // A large object whose data did not come with the transfer is read from its blocks.
      if (table.GetColumn(i)->DataType() == kvn::kTypeLargeObject &&
          !values.RowValue(i)->Modified())
        continue;
      std::string text;
      if (!values.Value(i)->IsNull()) text = values.Value(i)->AsString();
    }
  } catch (const kvn::EKVNException&) {
  }
  return 0;
}
