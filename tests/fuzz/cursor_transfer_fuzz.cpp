// Rows read into a table from untrusted bytes: a cursor stream, or a delimited or tagged text
// file in any encoding. The first byte chooses: bits 0-1 the reader (0 and 3 the cursor stream,
// 1 delimited text, 2 tagged text); for the stream, bit 7 puts a valid first chunk (this
// table's signature) in front of the rest, so that the names and rows behind it are reached;
// for text, bits 2-3 the encoding (AUTO, ANSI, UNICODE) and bit 4 headers. The rows go through
// a cursor over Documents in memory files (identity, unique key, default, CLOB, generated and
// computed columns). A finding is a crash, a sanitizer report, a hang, or an exception other
// than the engine's own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/storage/table_manager.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static kvn::TKVNEnvironment environment;
  kvn::TKVNMemoryFileManager files(&environment);
  kvn::testing::TableSession session(files, "mem");
  kvn::TKVNTableManager& table = session.Open();
  const std::uint8_t choice = data[0];
  kvn::TKVNMemoryStream source;
  try {
    kvn::TKVNLocalCursor cursor(table, session.host.evaluator, "Documents", true, false);
    const int reader = choice & 3;
    if (reader == 0 || reader == 3) {
      if ((choice & 0x80) != 0) {
        source.WriteInt32(24);
        table.SignatureDigest().SaveToStream(source);
        source.WriteInt64(20500);
      }
      source.WriteBuffer(data + 1, static_cast<std::int32_t>(size - 1));
      source.SetPosition(0);
      cursor.LoadFromStream(source, 0);
    } else {
      kvn::TKVNTransferSettings settings;
      settings.FileName = "fuzz.txt";
      settings.Format = reader == 2 ? kvn::kTransferXML : kvn::kTransferDelimited;
      settings.Encoding = ((choice >> 2) & 3) == 3 ? kvn::kEncodingAuto : ((choice >> 2) & 3) - 1;
      settings.UseHeaders = (choice & 0x10) != 0;
      source.WriteBuffer(data + 1, static_cast<std::int32_t>(size - 1));
      source.SetPosition(0);
      cursor.ParseImport(source, settings);
    }
  } catch (const kvn::EKVNException&) {
  }
  session.Close(table);
  return 0;
}
