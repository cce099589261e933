// A table's BLOB file read from untrusted bytes (the input's first 56 bytes are the header, the
// rest blocks of 64 bytes from the data start on): the chain of every block the file holds read
// for the owner that bytes 1 to 4 name and for its own owner, verification with and without
// repair, then a value written over the first chain, the replaced chain freed and the header
// written. The first byte's low bit opens the file as a repair would (a write-in-progress byte
// then passes). A finding is a crash, a sanitizer report, a hang, or an exception other than the
// engine's own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/storage/blob_file.h"
#include "tests/fuzz/table_file_input.h"
#include "tests/support/storage_doubles.h"

namespace {

// Reads the chain at first for owner; a damaged chain is the engine's error.
void ReadChain(kvn::TKVNBlobManager& blobs, std::int32_t owner, std::int32_t first) {
  kvn::TKVNMemoryStream target;
  try {
    blobs.ReadBlob(owner, first, target);
  } catch (const kvn::EKVNException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvn::TKVNEnvironment environment;
  kvn::TKVNMemoryFileManager files(&environment);
  kvn::testing::TableDouble table(files, "");
  table.BlockBytes = 64;
  table.Repairing = size > 0 && (data[0] & 1) != 0;
  std::int32_t owner = 0;
  if (size >= 5) std::memcpy(&owner, data + 1, 4);
  kvn::fuzzing::WriteTableFile(files, "Items.KVNBlb", table, kvn::kBlobHeaderSize,
                               kvn::kBlobDataStart, data, size);
  kvn::TKVNBlobManager blobs(&table);
  table.Files.push_back(&blobs);
  try {
    blobs.OpenFile();
    const std::int32_t blocks = std::min(blobs.GetBlocksInFile(), 256);
    for (std::int32_t first = 0; first <= blocks + 1; ++first) {
      ReadChain(blobs, owner, first);
      if (first < 1 || first > blocks) continue;
      kvn::TKVNBlobBlock* block = blobs.GetBlobBlock(first, false, 0);
      const std::int32_t own = block->GetOwner();
      blobs.ReleaseBlobBlock(block);
      ReadChain(blobs, own, first);
    }
    bool errors = false;
    blobs.Verify(errors, false);
    blobs.Verify(errors, true);
    // The repaired header goes to the file, as a repair's does when it ends: the table double
    // reads the header again at every block that is not cached.
    blobs.WriteHeader(false);
    kvn::TKVNMemoryStream source;
    const char text[] = "a value of the fuzzer that takes three blocks of sixty-four bytes, "
                        "written where the first chain was and read back";
    source.WriteBuffer(text, static_cast<std::int32_t>(sizeof text));
    std::int32_t first = 1;
    blobs.WriteBlob(owner, first, source);
    blobs.FreeReleasedChains();
    ReadChain(blobs, owner, first);
    blobs.WriteHeader(false);
  } catch (const kvn::EKVNException&) {
  }
  table.Files.clear();
  return 0;
}
