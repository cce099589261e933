// VERIFY and REPAIR of a table whose files were damaged from untrusted bytes. Documents (with a
// CLOB, a unique and a text index) gets three rows, one of them deleted, in memory files; the
// input is then a list of 6-byte patches (file: rows, index or BLOB file by the byte's value
// mod 3; offset as a little-endian uint32 taken mod the file's size; the new byte), and the
// first byte's low bit cuts the rows file's last 7 bytes. The table is opened for a repair and
// verified, repaired, and verified again after a reopen. A finding is a crash, a sanitizer
// report, a hang, or an exception other than the engine's own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/storage/table_manager.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace {

using kvn::testing::DocumentRow;
using kvn::testing::TableSession;

constexpr const char* kFolder = "mem";

void Populate(kvn::TKVNFileManager& files) {
  TableSession session(files, kFolder);
  kvn::TKVNTableManager& table = session.Open();
  for (int n = 1; n <= 3; ++n) {
    DocumentRow row(table);
    row.Set("_fkContents", std::to_string(n)).Set("_Document", "word" + std::to_string(n));
    row.Insert();
  }
  DocumentRow row(table);
  row.Load(2).Delete(2);
  session.Close(table);
}

void Patch(kvn::TKVNFileManager& files, const std::string& name, std::uint32_t offset,
           std::uint8_t value) {
  const std::string path = std::string(kFolder) + "/" + name;
  if (!files.FileExists(path)) return;
  std::unique_ptr<kvn::TKVNFileStream> stream = files.OpenFile(path, false, false, false);
  const std::int64_t size = stream->GetSize();
  if (size <= 0) return;
  stream->SetPosition(static_cast<std::int64_t>(offset % static_cast<std::uint64_t>(size)));
  stream->WriteBuffer(&value, 1);
}

void VerifyOnRepairOpen(kvn::TKVNFileManager& files, bool repair) {
  TableSession session(files, kFolder);
  session.documents->SetRepairing();
  kvn::TKVNTableManager& table = session.Open(kvn::kLockExclusive);
  try {
    table.VerifyTable(repair, false);
  } catch (...) {
    session.Close(table);
    throw;
  }
  session.Close(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvn::TKVNEnvironment environment;
  kvn::TKVNMemoryFileManager files(&environment);
  Populate(files);
  static const char* const kNames[] = {"Documents.KVNTbl", "Documents.KVNIdx", "Documents.KVNBlb"};
  for (std::size_t at = 1; at + 6 <= size; at += 6) {
    std::uint32_t offset = 0;
    for (int i = 0; i < 4; ++i) offset |= static_cast<std::uint32_t>(data[at + 1 + i]) << (8 * i);
    Patch(files, kNames[data[at] % 3], offset, data[at + 5]);
  }
  if (size > 0 && (data[0] & 1) != 0) {
    std::unique_ptr<kvn::TKVNFileStream> stream =
        files.OpenFile(std::string(kFolder) + "/Documents.KVNTbl", false, false, false);
    if (stream->GetSize() > 7) stream->SetSize(stream->GetSize() - 7);
  }
  try {
    VerifyOnRepairOpen(files, false);
    VerifyOnRepairOpen(files, true);
    VerifyOnRepairOpen(files, false);
  } catch (const kvn::EKVNException&) {
  }
  return 0;
}
