// A backup or update file read from untrusted bytes as a restore, a store's file listing and
// LOAD UPDATES read it: the header, then every table's part, its sections inflated piece by
// piece at the header's compression (a backup) or its records sized one by one (an update
// file). The first byte's low bit picks an update file; the rest is the file. A finding is a
// crash, a sanitizer report, a hang, or an exception other than the engine's own.
#include <cstddef>
#include <cstdint>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/storage/backup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kvn::TKVNMemoryStream file;
  file.WriteBuffer(data + 1, static_cast<std::int32_t>(size - 1));
  file.SetPosition(0);
  kvn::TKVNBackupHeader header;
  header.UpdateFile = (data[0] & 1) != 0;
  try {
    if (!header.ReadFrom(file, file.GetSize())) return 0;
    for (const kvn::TKVNBackupTableEntry& table : header.Tables) {
      file.SetPosition(table.Offset);
      if (header.UpdateFile) {
        std::int64_t left = table.Size;
        kvn::TKVNMemoryStream record;
        while (left > 0 && kvn::ReadUpdateRecord(file, left, header.Compression, record)) {
        }
        continue;
      }
      std::int64_t bytes = 0;
      // A backup part holds at most the four sections of a table's files.
      for (int section = 0; section < 4; ++section)
        if (kvn::ReadBackupSection(file, header.Compression,
                                   [&](const std::uint8_t*, std::int32_t count) {
                                     bytes += count;
                                     return bytes <= table.Size;
                                   }) != 1)
          break;
    }
  } catch (const kvn::EKVNException&) {
  }
  return 0;
}
