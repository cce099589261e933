// A backup or update file read from untrusted bytes as a restore and a store's file listing
// read it: the header, then (a backup) every table's part, its sections inflated piece by piece
// at the header's compression. The first byte's low bit picks an update file, whose header
// alone is read; the rest is the file. A finding is a crash, a sanitizer report, a hang, or an
// exception other than the engine's own.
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
    if (!header.ReadFrom(file, file.GetSize()) || header.UpdateFile) return 0;
    for (const kvn::TKVNBackupTableEntry& table : header.Tables) {
      file.SetPosition(table.Offset);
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
