// The configuration body (users, roles, databases, jobs, stores, modules, ...) read from the
// bytes a deciphered configuration file holds. A finding is a crash, a sanitizer report, an
// allocation far beyond the input, or an exception other than the engine's own.
#include <cstddef>
#include <cstdint>

#include "dbengine/catalog/config.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvn::TKVNMemoryStream stream;
  stream.WriteBuffer(data, static_cast<std::int32_t>(size));
  stream.SetPosition(0);
  kvn::TKVNConfig config;
  try {
    config.LoadFromStream(stream);
    kvn::TKVNMemoryStream written;
    config.SaveToStream(written, false);
  } catch (const kvn::EKVNException&) {
  }
  return 0;
}
