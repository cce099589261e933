// A table file made of fuzzer bytes: the input's first bytes are the header (the fields an open
// compares with the table, structure checksum, signature, character set and encryption, set to
// what the table expects, so that inputs reach the counters and blocks), the rest the blocks
// from the file's data start on.
#ifndef TESTS_FUZZ_TABLE_FILE_INPUT_H
#define TESTS_FUZZ_TABLE_FILE_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/storage/table_file_owner.h"

namespace kvn::fuzzing {

inline void WriteTableFile(TKVNFileManager& files, const std::string& name,
                           const TKVNTableFileOwner& table, std::size_t header_size,
                           std::size_t data_start, const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + std::min(size, header_size));
  bytes.resize(header_size);
  if (size > header_size) {
    bytes.resize(data_start);
    bytes.insert(bytes.end(), data + header_size, data + size);
  }
  const std::uint32_t checksum = table.StructureChecksum();
  std::memcpy(bytes.data(), &checksum, 4);
  TKVNMemoryStream digest;
  table.SignatureDigest().SaveToStream(digest);
  std::memcpy(bytes.data() + 4, digest.GetMemory(), 16);
  std::memset(bytes.data() + 20, 0, 5);  // character set 0, not encrypted
  std::unique_ptr<TKVNFileStream> stream = files.CreateFile(name, false, false, false);
  stream->WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

}  // namespace kvn::fuzzing

#endif  // TESTS_FUZZ_TABLE_FILE_INPUT_H
