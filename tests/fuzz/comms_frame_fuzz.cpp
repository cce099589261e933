// Messages as a peer sends them, read by the transport of a connection: the header and its
// sizes, the chunks, the deciphering, the trimming of the padding and the inflating. The first
// byte sets the receiving side up (bit 0 encrypted, bit 1 handshake mode, bit 2 taking the
// peer's compression level, bit 3 a small size cap of 4 KB instead of 1 MB); the rest reaches
// the transport through a connected socket that the peer then closes. A decoded message is
// answered at the level the transport then wants. A finding is a crash, a sanitizer report, a
// hang, an allocation far beyond the cap, or an exception other than the engine's own.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dbengine/clientserver/socket_wrapper.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/environment.h"
#include "tests/fuzz/comms_peer.h"

namespace {

// Everything fits the socket's buffer at once, so one thread writes and then reads.
constexpr std::size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  static kvn::TKVNEnvironment environment;
  static const kvn::TKVNEngineManagerSettings settings(nullptr);

  int handles[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handles) != 0) return 0;
  const int sndbuf = 2 * static_cast<int>(kMaxInput);
  ::setsockopt(handles[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  kvn::TKVNClientSocketWrapper near(handles[0]);
  kvn::TKVNClientSocketWrapper far(handles[1]);
  std::size_t done = 1;
  while (done < size) {
    const ssize_t sent = ::send(handles[1], data + done, size - done, MSG_NOSIGNAL);
    if (sent <= 0) return 0;
    done += static_cast<std::size_t>(sent);
  }
  ::shutdown(handles[1], SHUT_WR);

  fuzz::CommsPeer transport(environment, settings);
  transport.SetTimeLimit(0);
  transport.SetEncrypted((data[0] & 1) != 0);
  transport.SetHandshakeMode((data[0] & 2) != 0);
  transport.SetAdoptPeerLevel((data[0] & 4) != 0);
  transport.SetMaxMessageSize((data[0] & 8) != 0 ? 4096 : 1 << 20);
  transport.Attach(&near);
  try {
    for (;;) {
      bool go_on = true;
      transport.ReceiveMessage(go_on);
      if (!go_on) break;
      kvn::TKVNCommsMemoryStream& message = transport.DecodeMessage();
      const std::string payload(reinterpret_cast<const char*>(message.GetMemory()) + 32,
                                static_cast<std::size_t>(message.GetPayloadSize()));
      transport.BeginMessage(0);
      transport.GetCurrentStream().WriteBuffer(payload.data(),
                                               static_cast<std::int32_t>(payload.size()));
      transport.EncodeMessage();
    }
  } catch (const kvn::EKVNException&) {
  }
  return 0;
}
