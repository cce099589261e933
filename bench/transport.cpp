// Messages over loopback TCP between a client transport and a server's connection thread,
// beside the same bytes over bare sockets in the same run:
//  - round trips of a 32-byte request and its 32-byte reply, against a plain echo of 32 bytes;
//  - one 16 MB payload sent in 64 KB pieces, in clear and compressed (level 1), against a
//    plain send of the same 16 MB; the receiver answers each with a short acknowledgement.
// Rates: round trips or bytes per second of wall-clock time.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "dbengine/clientserver/comms_manager.h"
#include "dbengine/clientserver/custom_socket.h"
#include "dbengine/clientserver/socket_wrapper.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/environment.h"

namespace {

constexpr std::int32_t kSmall = 32;
constexpr std::int32_t kLarge = 16 << 20;

kvn::TKVNEnvironment& SharedEnvironment() {
  static kvn::TKVNEnvironment environment;
  return environment;
}

const kvn::TKVNEngineManagerSettings& SharedSettings() {
  static const kvn::TKVNEngineManagerSettings settings(nullptr);
  return settings;
}

struct Compression {
  kvn::TKVNCompressionManager manager;
};

class Transport : private Compression, public kvn::TKVNCommsManager {
 public:
  Transport() : kvn::TKVNCommsManager(SharedEnvironment(), manager, SharedSettings()) {}

  void Send(const std::string& payload) {
    BeginMessage(20);
    GetCurrentStream().WriteBuffer(payload.data(), static_cast<std::int32_t>(payload.size()));
    EncodeMessage();
    SendMessage();
  }
  // The payload size of the next message; -1 when there is none.
  std::int32_t Receive() {
    bool go_on = true;
    ReceiveMessage(go_on);
    return go_on ? DecodeMessage().GetPayloadSize() : -1;
  }

 protected:
  void DoTimeout(bool& go_on) override { go_on = false; }
  void DoSendProgress(std::int32_t, std::int32_t) override {}
  void DoReceiveProgress(std::int32_t, std::int32_t) override {}
  void RaiseError(const std::string& message) override { throw kvn::EKVNException(1101, message); }
};

// Text-like bytes that compress about as well as rows and pages do.
std::string Payload(std::int32_t size) {
  static const char* const kWords[] = {"Contents ", "Chapter ", "page ", "of the ", "manual ",
                                       "1024 ",     "grid ",    "F1 ",   "<div>",   "</div>\r\n"};
  std::string text;
  std::uint32_t seed = 7;
  while (static_cast<std::int32_t>(text.size()) < size) {
    seed = seed * 1103515245 + 12345;
    text += kWords[(seed >> 16) % 10];
  }
  text.resize(static_cast<std::size_t>(size));
  return text;
}

// Answers each message: a large one with a short acknowledgement, a small one with itself.
class ServingThread : public kvn::TKVNServerClientThread {
 public:
  using kvn::TKVNServerClientThread::TKVNServerClientThread;

 protected:
  void ServeClient() override {
    Transport transport;
    transport.SetAdoptPeerLevel(true);
    transport.Attach(Connection());
    const std::string ack = "ok";
    try {
      for (;;) {
        const std::int32_t size = transport.Receive();
        if (size < 0) return;
        if (size > kSmall) {
          transport.Send(ack);
        } else {
          kvn::TKVNCommsMemoryStream& request = transport.GetCurrentStream();
          transport.Send(std::string(reinterpret_cast<const char*>(request.GetMemory()) + 32,
                                     static_cast<std::size_t>(size)));
        }
      }
    } catch (const kvn::EKVNException&) {
      // The client went away.
    }
  }
};

struct OurConnection {
  kvn::TKVNServerSocket server;
  kvn::TKVNClientSocket client;
  Transport transport;

  explicit OurConnection(std::int32_t level) {
    server.SetAddress("127.0.0.1");
    server.SetOnGetThread([](kvn::TKVNServerSocketWrapper*, kvn::TKVNServerClientSocketWrapper* c,
                             kvn::TKVNServerClientThread*& thread) {
      thread = kvn::NewThread<ServingThread>(false, c);
    });
    server.Open();
    client.SetAddress("127.0.0.1");
    client.SetPort(server.Wrapper().GetLocalPort());
    client.Open();
    transport.Attach(&client.Wrapper());
    transport.SetCompressionLevel(level);
  }
  ~OurConnection() { client.Close(); }
};

void OursRoundTrip(benchmark::State& state) {
  OurConnection connection(0);
  const std::string request = Payload(kSmall);
  for (auto _ : state) {
    connection.transport.Send(request);
    if (connection.transport.Receive() != kSmall) state.SkipWithError("short reply");
  }
  state.SetItemsProcessed(state.iterations());
}

void OursSend(benchmark::State& state, std::int32_t level) {
  OurConnection connection(level);
  const std::string payload = Payload(kLarge);
  // The first message's buffers are new memory; its page faults are no part of the rate.
  connection.transport.Send(payload);
  connection.transport.Receive();
  for (auto _ : state) {
    connection.transport.Send(payload);
    if (connection.transport.Receive() != 2) state.SkipWithError("no acknowledgement");
  }
  state.SetBytesProcessed(state.iterations() * kLarge);
}

void OursSendClear(benchmark::State& state) { OursSend(state, 0); }
void OursSendCompressed(benchmark::State& state) { OursSend(state, 1); }

// The yardsticks: the same bytes over a bare loopback connection, served by a bare thread.
struct PlainConnection {
  int listener = -1;
  int client = -1;
  std::thread server;

  explicit PlainConnection(std::int32_t request_size) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 5) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0) std::abort();
    NoDelay(client);
    const int accepted = ::accept(listener, nullptr, nullptr);
    NoDelay(accepted);
    server = std::thread([accepted, request_size] {
      // Echoes a small request whole; acknowledges a large one with one byte.
      std::string buffer(static_cast<std::size_t>(std::min(request_size, 65536)), '\0');
      std::int64_t got = 0;
      for (;;) {
        const ssize_t n = ::recv(accepted, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        got += n;
        if (got < request_size) continue;
        got = 0;
        if (request_size <= kSmall)
          SendAll(accepted, buffer.data(), static_cast<std::size_t>(request_size));
        else
          SendAll(accepted, "k", 1);
      }
      ::close(accepted);
    });
  }
  ~PlainConnection() {
    ::shutdown(client, SHUT_RDWR);
    server.join();
    ::close(client);
    ::close(listener);
  }

  static void NoDelay(int handle) {
    const int on = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  static void SendAll(int handle, const char* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t n = ::send(handle, bytes, count, MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes += n;
      count -= static_cast<std::size_t>(n);
    }
  }
  static bool ReceiveAll(int handle, char* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t n = ::recv(handle, bytes, count, 0);
      if (n <= 0) return false;
      bytes += n;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }
};

void PlainEchoRoundTrip(benchmark::State& state) {
  PlainConnection connection(kSmall);
  const std::string request = Payload(kSmall);
  std::string reply(kSmall, '\0');
  for (auto _ : state) {
    PlainConnection::SendAll(connection.client, request.data(), request.size());
    if (!PlainConnection::ReceiveAll(connection.client, reply.data(), reply.size()))
      state.SkipWithError("short reply");
  }
  state.SetItemsProcessed(state.iterations());
}

void PlainSend(benchmark::State& state) {
  PlainConnection connection(kLarge);
  const std::string payload = Payload(kLarge);
  char ack = 0;
  PlainConnection::SendAll(connection.client, payload.data(), payload.size());
  PlainConnection::ReceiveAll(connection.client, &ack, 1);
  for (auto _ : state) {
    PlainConnection::SendAll(connection.client, payload.data(), payload.size());
    if (!PlainConnection::ReceiveAll(connection.client, &ack, 1))
      state.SkipWithError("no acknowledgement");
  }
  state.SetBytesProcessed(state.iterations() * kLarge);
}

}  // namespace

BENCHMARK(OursRoundTrip)->UseRealTime();
BENCHMARK(PlainEchoRoundTrip)->UseRealTime();
BENCHMARK(OursSendClear)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursSendCompressed)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSend)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
