// The engine's event log read from untrusted bytes (the input is the whole log file: the
// 4-byte number of the next record, then 512-byte records): every event read oldest first as
// the log's readers read them, then an event written and the log read again. A finding is a
// crash, a sanitizer report, a hang, or an exception other than the engine's own.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/memory_file.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace {

constexpr const char* kLogName = "/m/KVNConfig.KVNLog";

// Reads every event; the log holds at most as many as the file has records.
void ReadAll(kvn::TKVNLogManager& log) {
  kvn::TKVNLogEvent event;
  log.BeginRead();
  try {
    std::int32_t events = 0;
    for (bool found = log.FirstEvent(event); found && events < 4096; found = log.NextEvent(event))
      ++events;
  } catch (const kvn::EKVNException&) {
  }
  log.EndRead();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvn::TKVNEnvironment environment;
  kvn::TKVNMemoryFileManager files(&environment);
  {
    std::unique_ptr<kvn::TKVNFileStream> stream = files.CreateFile(kLogName, false, false, false);
    stream->WriteBuffer(data, static_cast<std::int32_t>(size));
  }
  try {
    kvn::testing::LogSession session(files, "/m/KVNConfig.KVNLck", kLogName);
    ReadAll(session.log);
    kvn::TKVNLogEvent event;
    event.Category = kvn::kLogCategoryWarning;
    event.Description = "written after the fuzzer's records";
    session.log.WriteEvent(event);
    ReadAll(session.log);
  } catch (const kvn::EKVNException&) {
  }
  return 0;
}
