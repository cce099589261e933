// A change record of an update file, read from untrusted bytes and applied to Documents in
// memory files (identity primary key, unique key, default, CLOB with a text index, generated
// and computed columns) as LOAD UPDATES applies it. A row with _ID 1 is inserted first, so
// that updates and deletes find a row. The first byte's low bit ignores missing rows; with its
// next bit the rest is a run of records each behind its length, as a client sends cached
// changes, else the rest is the record. A finding is a crash, a sanitizer report, a hang, or
// an exception other than the engine's own.
#include <cstddef>
#include <cstdint>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/storage/table_manager.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace {

// An insert of _ID 1 with _fkContents 2, as a record carries it.
void WriteFirstRow(kvn::TKVNMemoryStream& record) {
  auto text = [&](const char* value) {
    const auto length = static_cast<std::int32_t>(std::char_traits<char>::length(value));
    record.WriteInt32(length);
    record.WriteBuffer(value, length);
  };
  auto integer = [&](const char* name, std::int32_t value) {
    text(name);
    record.WriteInt32(kvn::kTypeInteger);
    record.WriteInt32(0);
    record.WriteByte(0);
    record.WriteInt32(value);
  };
  record.WriteInt32(1);
  text("{ORIGIN}");
  record.WriteInt32(1);
  record.WriteInt64(1);
  record.WriteInt32(2);
  integer("_ID", 1);
  integer("_fkContents", 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static kvn::TKVNEnvironment environment;
  kvn::TKVNMemoryFileManager files(&environment);
  kvn::testing::TableSession session(files, "mem");
  // Records are applied as the system user, who needs its grants like anyone else: without
  // them every record stops at the privilege check before its bytes are read.
  session.host.session.UserName = kvn::kSystemUserName;
  for (std::int32_t privilege : {kvn::kPrivilegeInsert, kvn::kPrivilegeUpdate, kvn::kPrivilegeDelete})
    session.documents->Grant(session.config.User(kvn::kSystemUserName), session.config.User(kvn::kSystemUserName),
                             privilege);
  kvn::TKVNTableManager& table = session.Open();
  kvn::TKVNMemoryStream record;
  try {
    WriteFirstRow(record);
    table.ApplyUpdateRecord(record, false);
    record.Clear();
    record.WriteBuffer(data + 1, static_cast<std::int32_t>(size - 1));
    if ((data[0] & 2) != 0) {
      // The rest as a client sends cached changes: records each behind its int32 length.
      record.SetPosition(0);
      table.LoadUpdatesFromStream(record, (data[0] & 1) != 0, static_cast<std::int64_t>(size - 1));
    } else {
      table.ApplyUpdateRecord(record, (data[0] & 1) != 0);
    }
  } catch (const kvn::EKVNException&) {
  }
  session.Close(table);
  return 0;
}
