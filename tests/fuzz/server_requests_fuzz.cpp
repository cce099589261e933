// Requests as a client on the network sends them, served by a server engine of this process
// listening on loopback: the handshake (connect, reconnect), login with its guarded lengths,
// logout, ping, the server's name and description, callback answers out of place, unknown
// codes, and after a login the request table: databases, stores and transactions, statements,
// procedures and scripts with their parameters, tables and cursors with their moves, row
// batches, filters and ranges, row changes, searches, cursor streams, cached updates and BLOBs,
// store files, the server's time. The input is a run of records, each a code byte (an index into the codes
// below, or the raw code for values past them), a payload length byte and the payload; every record
// becomes one well-framed message, so that the bytes reach the request handlers instead of
// the frame check. The client then closes its side and reads what comes back until the server
// closes too. A finding is a crash or a sanitizer report in any thread of the server.
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <iterator>
#include <string>

#include "dbengine/clientserver/custom_socket.h"
#include "dbengine/clientserver/server_engine_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "platform/core/exception.h"
#include "tests/fuzz/comms_peer.h"

namespace {

constexpr std::size_t kMaxInput = 16384;
constexpr std::int32_t kCodes[] = {2,   3,   4,   5,   300, 301, 800, 9998, 9999, 33,  9000,
                                   34,  38,  39,  40,  41,  42,  123, 184,  250,  251, 252,
                                   260, 261, 262, 303, 304, 360, 361, 362,  363,  364, 365,
                                   366, 367, 368, 369, 370, 371, 372, 373,  374, 180,
                                   181, 183, 200, 210, 211, 212, 213, 214,  215,  217, 219,
                                   220, 221, 222, 223, 224, 225, 232, 233,  234,
                                   190, 216, 218, 230, 231, 235, 236, 237,  238,  240, 241,
                                   243, 401, 402, 403, 404, 405, 406, 407,  408,  409, 410,
                                   411, 412};
// The administrator's password of the harness's server, which the seeds log in with.
constexpr const char* kAdministratorPassword = "fuzz-admin";

kvn::TKVNServerEngineManager& Server() {
  static std::unique_ptr<kvn::TKVNServerEngineManager> server = [] {
    auto made = std::make_unique<kvn::TKVNServerEngineManager>();
    made->Settings().SetConfigMemory(true);
    made->Settings().SetAdministratorPassword(kAdministratorPassword);
    made->ServerPort = 0;
    made->ServerSessionTimeout = 5;
    made->Open();
    return made;
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  static kvn::TKVNEnvironment environment;
  static const kvn::TKVNEngineManagerSettings settings(nullptr);
  kvn::TKVNServerEngineManager& server = Server();

  kvn::TKVNClientSocket socket;
  socket.SetAddress("127.0.0.1");
  socket.SetPort(server.ListeningPort());
  try {
    socket.Open();
  } catch (const pw::Exception&) {
    return 0;
  }
  fuzz::CommsPeer client(environment, settings);
  client.SetTimeLimit(5);
  client.Attach(&socket.Wrapper());
  try {
    std::size_t at = 0;
    bool first = true;
    while (at + 2 <= size) {
      const std::uint8_t pick = data[at];
      const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
      const std::int32_t code = pick < std::size(kCodes) ? kCodes[pick] : pick;
      client.SetHandshakeMode(first);
      first = false;
      client.BeginMessage(code);
      client.GetCurrentStream().WriteBuffer(data + at + 2, static_cast<std::int32_t>(length));
      client.EncodeMessage();
      client.SendMessage();
      at += 2 + length;
    }
    ::shutdown(socket.Wrapper().Handle(), SHUT_WR);
    for (;;) {
      bool go_on = true;
      client.ReceiveMessage(go_on);
      if (!go_on || !socket.Wrapper().IsOpen()) break;
      client.DecodeMessage();
    }
  } catch (const kvn::EKVNException&) {
    // The server closed the connection or refused a frame: both are answers.
  } catch (const pw::Exception&) {
  }
  return 0;
}
