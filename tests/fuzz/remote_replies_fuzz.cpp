// Replies as a server on the network sends them, read by a client's remote session, database
// manager and a remote cursor opened on a table: the connect and login answers, the open
// database and open table replies with their columns (a computed one's text compiled and
// computed over each row by the client) and indexes, and then the cursor's
// states, row batches with their row entries, found flags, BLOB data, filter numbers and
// stream bytes, as first, next, prior and last, locate, find key, get row, reading a BLOB,
// refresh, ranges, filters, inserting and saving to a stream ask for them. The input is the
// batch size byte and the run of reply records of tests/fuzz/remote_replies.h; a peer on
// loopback frames each record as the reply to the client's next message, so the bytes reach
// the body readers. A finding is a crash, a sanitizer report, a hang, an allocation far beyond
// the input, or an exception other than the engine's own leaving a call.
#include <cstddef>
#include <cstdint>

#include "dbengine/foundation/engine_manager.h"
#include "tests/fuzz/remote_replies.h"

namespace {

constexpr std::size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  static kvn::TKVNEngineManager engine;
  static fuzz::ReplyPeer peer;
  fuzz::PlayReplies(peer, engine, data, size);
  return 0;
}
