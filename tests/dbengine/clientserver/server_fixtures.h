// What the server tests share: a server engine on loopback over a scratch configuration
// folder that records its session events, remote sessions against it, and a raw client that
// writes handshake messages field by field.
#ifndef TESTS_DBENGINE_CLIENTSERVER_SERVER_FIXTURES_H
#define TESTS_DBENGINE_CLIENTSERVER_SERVER_FIXTURES_H

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbengine/clientserver/custom_socket.h"
#include "dbengine/clientserver/remote_session_manager.h"
#include "dbengine/clientserver/server_engine_manager.h"
#include "dbengine/clientserver/server_sessions.h"
#include "dbengine/clientserver/server_thread.h"
#include "tests/dbengine/clientserver/transport_fixtures.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace kvn::testing {

class ServerTest : public ::testing::Test {
 protected:
  // Settings a test changes go between MakeServer and StartServer.
  void SetUp() override { MakeServer(); }
  void TearDown() override {
    if (server_ != nullptr) server_->Close();
  }

  // A test that needs a server of its own kind makes it again with one.
  void MakeServer(std::unique_ptr<TKVNServerEngineManager> server = nullptr) {
    server_ = server != nullptr ? std::move(server) : std::make_unique<TKVNServerEngineManager>();
    server_->Settings().SetConfigPath(folder_.Path());
    server_->ServerPort = 0;
    server_->ServerSessionTimeout = 60;
    server_->OnServerSessionEvent = [this](TKVNServerSessionEventType type,
                                           TKVNServerSessionManager*) {
      std::lock_guard<std::mutex> guard(events_lock_);
      events_.push_back(type);
    };
  }
  void StartServer() { server_->Open(); }

  std::vector<TKVNServerSessionEventType> Events() {
    std::lock_guard<std::mutex> guard(events_lock_);
    return events_;
  }

  // A remote session of this process, not yet open, pointed at the server; no ping unless a
  // test wants one.
  std::unique_ptr<TKVNRemoteSessionManager> NewClient() {
    auto client = std::make_unique<TKVNRemoteSessionManager>(&client_engine_);
    client->Port = server_->ListeningPort();
    client->SetPing(false);
    client->SetTimeout(20);
    return client;
  }
  std::unique_ptr<TKVNRemoteSessionManager> OpenClient(const std::string& name = "Tester") {
    auto client = NewClient();
    client->OpenSession("testhost:1", name, "A test session");
    return client;
  }
  std::string AdministratorPassword() { return server_->Settings().AdministratorPassword(); }

  // One request with no fields, answered with a string: the server's name.
  static std::string AskServerName(TKVNRemoteSessionManager& client) {
    client.BeginRequest();
    try {
      client.Comms().BeginMessage(kServerNameCode);
      client.Comms().EncodeMessage();
      client.ExchangeRequest();
      client.CheckReply();
    } catch (...) {
      client.EndRequest();
      throw;
    }
    std::string name = client.Comms().GetCurrentStream().ReadString(false);
    client.EndRequest();
    return name;
  }

  bool NoSessionsLeft() {
    return WaitUntil([this] { return server_->ServerSessionCount() == 0; });
  }

  TempFolder folder_;
  TKVNEngineManager client_engine_;
  std::unique_ptr<TKVNServerEngineManager> server_;
  std::mutex events_lock_;
  std::vector<TKVNServerSessionEventType> events_;
};

// A client that writes the handshake itself, as any program on the network could.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : settings_(nullptr), comms_(settings_) {
    socket_.SetAddress("127.0.0.1");
    socket_.SetPort(port);
    socket_.Open();
    comms_.Attach(&socket_.Wrapper());
    comms_.SetHandshakeMode(true);
  }

  struct Identity {
    bool Encrypted = false;
    std::string ClientIdentity = "elsewhere:99";
    std::string SessionName = "Intruder";
    std::int32_t ClientThreadID = 7;
    std::int64_t Version = kWireEngineVersion;
  };

  void BeginHandshake(std::int32_t code, const Identity& who) {
    comms_.BeginMessage(code);
    TKVNCommsMemoryStream& request = comms_.GetCurrentStream();
    request.WriteInt64(who.Version);
    request.WriteInt32(kWireEngineBuild);
    request.WriteString("raw", 0, false);
    request.WriteBoolean(who.Encrypted);
    request.WriteString(who.ClientIdentity, 0, false);
    request.WriteString(who.SessionName, 0, false);
  }
  // The reply code; the reply's payload is then the current stream.
  std::int32_t Connect(const Identity& who) {
    BeginHandshake(kConnectCode, who);
    TKVNCommsMemoryStream& request = comms_.GetCurrentStream();
    request.WriteString("raw description", 0, false);
    request.WriteInt32(who.ClientThreadID);
    for (int i = 0; i < 8; ++i) request.WriteInt32(0);
    return Exchange();
  }
  std::int32_t Reconnect(const Identity& who, std::int32_t session_id) {
    BeginHandshake(kReconnectCode, who);
    comms_.GetCurrentStream().WriteInt32(who.ClientThreadID);
    comms_.GetCurrentStream().WriteInt32(session_id);
    return Exchange();
  }
  std::int32_t Request(std::int32_t code, const std::vector<std::string>& strings = {}) {
    comms_.BeginMessage(code);
    for (const std::string& text : strings) comms_.GetCurrentStream().WriteString(text, 0, false);
    return Exchange();
  }
  std::int32_t Exchange() {
    comms_.EncodeMessage();
    comms_.SendMessage();
    bool go_on = true;
    comms_.ReceiveMessage(go_on);
    if (!go_on) return -1;
    const std::int32_t code = comms_.DecodeMessage().Code();
    comms_.SetHandshakeMode(false);
    return code;
  }
  std::string ReplyText() { return comms_.GetCurrentStream().ReadString(false); }
  TestComms& Comms() { return comms_; }

 private:
  TKVNEngineManagerSettings settings_;
  TKVNClientSocket socket_;
  TestComms comms_;
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_CLIENTSERVER_SERVER_FIXTURES_H
