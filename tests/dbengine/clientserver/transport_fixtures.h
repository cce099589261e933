// What the transport tests share: a transport that raises the connection error (1101) with
// the failure's text and records its time-outs and progress, a connected pair of sockets in
// one process, and a wait for a condition that another thread makes true.
#ifndef TESTS_DBENGINE_CLIENTSERVER_TRANSPORT_FIXTURES_H
#define TESTS_DBENGINE_CLIENTSERVER_TRANSPORT_FIXTURES_H

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbengine/clientserver/comms_manager.h"
#include "dbengine/clientserver/socket_wrapper.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/environment.h"

namespace kvn::testing {

inline TKVNEnvironment& SharedEnvironment() {
  static TKVNEnvironment environment;
  return environment;
}

// The compression manager comes before the transport that keeps a reference to it.
struct CompressionHolder {
  TKVNCompressionManager compression;
};

struct ProgressReport {
  std::int32_t Bytes;
  std::int32_t Percent;
  bool operator==(const ProgressReport&) const = default;
};

class TestComms : private CompressionHolder, public TKVNCommsManager {
 public:
  explicit TestComms(const TKVNEngineManagerSettings& settings)
      : TKVNCommsManager(SharedEnvironment(), compression, settings) {}

  // Time-outs allowed before the receive is given up.
  int TimeoutsAllowed = 0;
  int Timeouts = 0;
  std::vector<ProgressReport> SendReports;
  std::vector<ProgressReport> ReceiveReports;

  // One message with the code and payload, encoded and sent.
  void Send(std::int32_t code, const std::string& payload) {
    BeginMessage(code);
    GetCurrentStream().WriteBuffer(payload.data(), static_cast<std::int32_t>(payload.size()));
    EncodeMessage();
    SendMessage();
  }
  // The payload of the next message, decoded.
  std::string Receive() {
    bool go_on = true;
    ReceiveMessage(go_on);
    if (!go_on) return "<given up>";
    TKVNCommsMemoryStream& message = DecodeMessage();
    return std::string(reinterpret_cast<const char*>(message.GetMemory()) + 32,
                       static_cast<std::size_t>(message.GetPayloadSize()));
  }

 protected:
  void DoTimeout(bool& go_on) override {
    ++Timeouts;
    if (Timeouts > TimeoutsAllowed) go_on = false;
  }
  void DoSendProgress(std::int32_t bytes, std::int32_t percent) override {
    SendReports.push_back({bytes, percent});
  }
  void DoReceiveProgress(std::int32_t bytes, std::int32_t percent) override {
    ReceiveReports.push_back({bytes, percent});
  }
  void RaiseError(const std::string& message) override { throw EKVNException(1101, message); }
};

// Two connected stream sockets of one process; each end is a client wrapper.
struct SocketPair {
  std::unique_ptr<TKVNClientSocketWrapper> Near;
  std::unique_ptr<TKVNClientSocketWrapper> Far;

  SocketPair() {
    int handles[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handles) != 0) std::abort();
    Near = std::make_unique<TKVNClientSocketWrapper>(handles[0]);
    Far = std::make_unique<TKVNClientSocketWrapper>(handles[1]);
  }
  // Writes raw bytes from the far end, then ends its sending side.
  void SendFromFarAndEnd(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t sent = ::send(Far->Handle(), bytes.data() + done, bytes.size() - done, 0);
      if (sent <= 0) std::abort();
      done += static_cast<std::size_t>(sent);
    }
    ::shutdown(Far->Handle(), SHUT_WR);
  }
};

// The bytes of the current message of a transport.
inline std::string MessageBytes(TKVNCommsManager& comms) {
  TKVNCommsMemoryStream& message = comms.GetCurrentStream();
  return std::string(reinterpret_cast<const char*>(message.GetMemory()),
                     static_cast<std::size_t>(message.GetSize()));
}

// Whether this machine has the IPv6 loopback address (some containers have no IPv6 at all).
inline bool HasIPv6Loopback() {
  pw::SocketAddress address;
  pw::ParseSocketAddress("::1", address);
  const pw::SocketHandle handle = pw::CreateStreamSocket(pw::SocketFamily::IPv6);
  if (handle == pw::INVALID_SOCKET) return false;
  const bool bound = pw::BindSocket(handle, address) == 0;
  pw::CloseSocket(handle);
  return bound;
}

// Waits up to 20 s for the condition, which another thread makes true.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_CLIENTSERVER_TRANSPORT_FIXTURES_H
