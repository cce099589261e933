// A table's published-updates log read from untrusted bytes (the input's first 64 bytes are the
// header with the last-logged timestamp, the rest blocks of 64 bytes from the data start on):
// every entry read in file order as publishing reads them, verification with and without
// repair, then an entry appended and the header written. The first byte's low bit opens the
// file as a repair would. A finding is a crash, a sanitizer report, a hang, or an exception
// other than the engine's own.
#include <cstddef>
#include <cstdint>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/storage/published_updates_file.h"
#include "tests/fuzz/table_file_input.h"
#include "tests/support/storage_doubles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvn::TKVNEnvironment environment;
  kvn::TKVNMemoryFileManager files(&environment);
  kvn::testing::TableDouble table(files, "");
  table.BlockBytes = 64;
  table.Repairing = size > 0 && (data[0] & 1) != 0;
  kvn::fuzzing::WriteTableFile(files, "Items.KVNPbl", table, kvn::kPublishedUpdatesHeaderSize,
                               kvn::kPublishedUpdatesDataStart, data, size);
  kvn::TKVNPublishedUpdatesManager log(&table);
  table.Files.push_back(&log);
  try {
    log.OpenFile();
    kvn::TKVNMemoryStream entry;
    try {
      // Each entry read moves the block on past it, so the walk ends within the file.
      for (std::int32_t block = 1; block <= log.GetBlockCount();) log.ReadEntry(block, entry);
    } catch (const kvn::EKVNException&) {
    }
    bool errors = false;
    log.Verify(errors, false);
    log.Verify(errors, true);
    // The repaired header goes to the file, as a repair's does when it ends: the table double
    // reads the header again at every block that is not cached.
    log.WriteHeader(false);
    const char text[] = "an update logged by the fuzzer, long enough for two blocks of the log";
    entry.Clear();
    entry.WriteBuffer(text, static_cast<std::int32_t>(sizeof text));
    log.AppendEntry(entry);
    log.WriteHeader(false);
  } catch (const kvn::EKVNException&) {
  }
  table.Files.clear();
  return 0;
}
