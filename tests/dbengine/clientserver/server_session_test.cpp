// A remote session against a server engine of the same process: the handshake, login with and
// without credentials, refusals, ping, logout, reconnect, the third party that tries to take a
// session, and the dead-session timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/session/session_files.h"
#include "tests/dbengine/clientserver/server_fixtures.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

using testing::RawClient;
using testing::ServerTest;
using testing::WaitUntil;
using Event = TKVNServerSessionEventType;

std::int32_t ErrorCodeOf(const std::function<void()>& action, std::string* message = nullptr) {
  try {
    action();
  } catch (const EKVNException& error) {
    if (message != nullptr) *message = error.ErrorMsg();
    return error.ErrorCode();
  }
  return 0;
}

TEST_F(ServerTest, ASessionConnectsLogsInPingsAndLogsOut) {
  StartServer();
  auto client = OpenClient();
  EXPECT_TRUE(client->IsConnected());
  EXPECT_GT(client->ServerSessionID(), 0);
  EXPECT_EQ(20500, client->ServerVersion());
  client->Login("Administrator", AdministratorPassword());
  EXPECT_EQ("Administrator", client->GetUserName());

  // A ping gets no reply: the next reply read is the one of the request after it.
  client->BeginRequest();
  client->Comms().BeginMessage(kPingCode);
  client->Comms().EncodeMessage();
  client->SendRequest();
  client->EndRequest();
  EXPECT_EQ("KVNSrvr", AskServerName(*client));

  client->Logout();
  EXPECT_FALSE(client->IsLoggedIn());
  EXPECT_FALSE(client->IsConnected());
  ASSERT_TRUE(NoSessionsLeft());
  ASSERT_TRUE(WaitUntil([&] { return Events().size() == 6; }));
  EXPECT_EQ((std::vector<Event>{Event::seOpen, Event::seConnect, Event::seLogin, Event::seLogout,
                                Event::seDisconnect, Event::seClose}),
            Events());
}

TEST_F(ServerTest, MissingCredentialsAreAskedForWithoutThePasswordBeingSentBack) {
  StartServer();
  auto client = OpenClient();
  std::vector<std::string> asked;
  client->Events.OnLogin = [&](std::string& user, std::string& password) {
    asked.push_back(user + "|" + password);
    user = "Administrator";
    password = AdministratorPassword();
    return true;
  };
  // Without a user name the password alone goes into the question the session asks: the
  // server leaves it out.
  client->Login("", "a secret");
  EXPECT_TRUE(client->IsLoggedIn());
  EXPECT_EQ(std::vector<std::string>{"|"}, asked);
  EXPECT_EQ("KVNSrvr", AskServerName(*client));
}

TEST_F(ServerTest, WrongPasswordsAreRefused) {
  StartServer();
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "clear");
    auto client = NewClient();
    client->Encrypted = encrypted;
    client->OpenSession("testhost:1", "Tester", "");
    int prompts = 0;
    client->Events.OnLogin = [&](std::string& user, std::string& password) {
      ++prompts;
      user = "Administrator";
      password = "still wrong";
      return true;
    };
    std::string message;
    EXPECT_EQ(501, ErrorCodeOf([&] { client->Login("Administrator", "wrong"); }, &message));
    EXPECT_EQ(2, prompts);  // three attempts in all
    if (encrypted) {
      EXPECT_EQ("Login failed (The user name or password is incorrect)", message);
    }
    EXPECT_FALSE(client->IsLoggedIn());
  }
}

struct Refusal {
  const char* name;
  std::vector<std::string> authorized;
  std::vector<std::string> blocked;
  bool encrypted_only;
  bool client_encrypted;
  std::int32_t code;
  const char* text;
};

TEST_F(ServerTest, RefusedConnectionsGetTheirErrorAndNoSession) {
  const Refusal cases[] = {
      {"blocked", {"*"}, {"127.0.0.*"}, false, false, 1104, "The IP address 127.0.0.1 is blocked"},
      {"not authorized", {"10.*"}, {}, false, false, 1104, "The IP address 127.0.0.1 is blocked"},
      {"empty list", {}, {}, false, false, 1104, "The IP address 127.0.0.1 is blocked"},
      {"clear client", {"127.0.0.1"}, {}, true, false, 1105, "An encrypted connection is required"},
      // The encryption rule comes before the address rule.
      {"both", {"*"}, {"*"}, true, false, 1105, "An encrypted connection is required"},
      {"encrypted client", {"127.0.0.1"}, {}, true, true, 0, ""},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    if (server_->IsOpen()) server_->Close();
    server_->ServerAuthorizedAddresses = c.authorized;
    server_->ServerBlockedAddresses = c.blocked;
    server_->ServerEncryptedOnly = c.encrypted_only;
    StartServer();
    auto client = NewClient();
    client->Encrypted = c.client_encrypted;
    std::string message;
    EXPECT_EQ(c.code, ErrorCodeOf([&] { client->OpenSession("testhost:1", "Tester", ""); },
                                  &message));
    EXPECT_EQ(c.text, message);
    if (c.code != 0) {
      EXPECT_FALSE(client->IsOpen);
      EXPECT_EQ(0, server_->ServerSessionCount());
    }
  }
}

TEST_F(ServerTest, TheAddressRuleMatchesPatternsAndBlockingWins) {
  server_->ServerAuthorizedAddresses = {"*"};
  server_->ServerBlockedAddresses = {"192.168.*"};
  EXPECT_FALSE(server_->IsAddressAllowed("192.168.1.5"));
  EXPECT_TRUE(server_->IsAddressAllowed("10.0.0.1"));
  server_->ServerAuthorizedAddresses = {"FE80::*"};
  server_->ServerBlockedAddresses = {};
  EXPECT_TRUE(server_->IsAddressAllowed("fe80::1"));
  server_->ServerAuthorizedAddresses = {};
  EXPECT_FALSE(server_->IsAddressAllowed("127.0.0.1"));
  // The manager's own default admits the loopback address alone.
  EXPECT_EQ(std::vector<std::string>{"127.0.0.1"},
            TKVNServerEngineManager().ServerAuthorizedAddresses);
}

TEST(LoopbackAddressTest, OnlyTheLoopbackInterfaceCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},          {"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true},
      {"LocalHost", true}, {"0.0.0.0", false},  {"10.0.0.1", false},  {"::", false},
      {"::ffff:10.0.0.1", false}, {"server.example", false}, {"128.0.0.1", false},
  };
  for (const auto& [address, loopback] : cases)
    EXPECT_EQ(loopback, IsLoopbackAddress(address)) << address;
}

TEST_F(ServerTest, ListeningBeyondLoopbackNeedsItsOwnPasswordAndEncryptedOnly) {
  server_->ServerAddress = "0.0.0.0";
  std::string message;
  EXPECT_EQ(505, ErrorCodeOf([&] { StartServer(); }, &message));
  EXPECT_NE(std::string::npos, message.find("The Kelvarin server cannot be started ("));
  EXPECT_FALSE(server_->IsOpen());
  server_->ServerEncryptedOnly = true;
  EXPECT_EQ(505, ErrorCodeOf([&] { StartServer(); }));
  // The configuration is enciphered with the password: a new one needs a configuration of its own.
  testing::TempFolder other;
  server_->Settings().SetConfigPath(other.Path());
  server_->Settings().SetEncryptionPassword("a password of this server");
  EXPECT_EQ(0, ErrorCodeOf([&] { StartServer(); }));
  EXPECT_TRUE(server_->IsOpen());
  server_->Close();
}

TEST_F(ServerTest, AFirstRequestThatIsNoHandshakeGetsUnknownRequest) {
  StartServer();
  RawClient raw(server_->ListeningPort());
  EXPECT_EQ(1103, raw.Request(kServerNameCode));
  EXPECT_EQ("An invalid or unknown request was sent to the server", raw.ReplyText());
}

TEST_F(ServerTest, ALogoutWhileTheLoginPromptWaitsEndsTheConnectionNotTheRunningLogin) {
  StartServer();
  RawClient raw(server_->ListeningPort());
  ASSERT_EQ(0, raw.Connect({}));
  ASSERT_EQ(kLoginPromptCode, raw.Request(kLoginCode, {"Administrator", "wrong"}));
  EXPECT_EQ(1103, raw.Request(kLoginCode, {"Administrator", "wrong"}));
  raw.Comms().BeginMessage(kLogoutCode);
  raw.Comms().EncodeMessage();
  raw.Comms().SendMessage();
  EXPECT_ANY_THROW(raw.Request(kServerNameCode));
  EXPECT_TRUE(NoSessionsLeft());
}

TEST_F(ServerTest, ACutConnectionIsReconnectedAndLoggedInAgain) {
  StartServer();
  auto client = OpenClient();
  client->Login("Administrator", AdministratorPassword());
  const std::int32_t id = client->ServerSessionID();

  // The server closes its socket under the client; the logged-in session stays.
  ASSERT_TRUE(server_->DisconnectSession(id));
  EXPECT_EQ(1, server_->ServerSessionCount());

  // A request whose reply was lost is not sent again: it fails with the connection error, or,
  // when the cut showed while sending, it goes again after the reconnect.
  std::string name;
  const std::int32_t first = ErrorCodeOf([&] { name = AskServerName(*client); });
  EXPECT_TRUE(first == 0 || first == 1101) << first;
  if (first != 0) name = AskServerName(*client);
  EXPECT_EQ("KVNSrvr", name);
  EXPECT_EQ(id, client->ServerSessionID());
  EXPECT_TRUE(client->IsLoggedIn());
  EXPECT_EQ(1, server_->ServerSessionCount());
  client->Logout();
  EXPECT_TRUE(NoSessionsLeft());
}

TEST_F(ServerTest, AThirdPartyWithTheSameIdentityGetsNoSession) {
  StartServer();
  auto client = OpenClient();
  client->Login("Administrator", AdministratorPassword());
  RawClient::Identity same;
  same.ClientIdentity = client->ClientIdentity;
  same.SessionName = client->SessionName;
  same.ClientThreadID = client->ClientThreadID();
  const std::int32_t id = client->ServerSessionID();

  {
    // While the client's connection lives, nobody takes its session from it.
    RawClient intruder(server_->ListeningPort());
    EXPECT_EQ(1107, intruder.Reconnect(same, id));
    EXPECT_EQ("The session ID " + std::to_string(id) + " is no longer present on the server",
              intruder.ReplyText());
  }
  EXPECT_EQ("KVNSrvr", AskServerName(*client));

  // Once the connection is cut, a newcomer may take the session up but must prove the login
  // first; a wrong one loses the connection and leaves the session to its client.
  ASSERT_TRUE(server_->DisconnectSession(id));
  {
    RawClient intruder(server_->ListeningPort());
    ASSERT_EQ(0, intruder.Reconnect(same, id));
    EXPECT_EQ(500, intruder.Request(kServerNameCode));
    EXPECT_EQ(501, intruder.Request(kLoginCode, {"Administrator", "a guess"}));
    EXPECT_ANY_THROW(intruder.Request(kServerNameCode));
  }
  std::string name;
  if (ErrorCodeOf([&] { name = AskServerName(*client); }) != 0) name = AskServerName(*client);
  EXPECT_EQ("KVNSrvr", name);
  EXPECT_EQ(id, client->ServerSessionID());
}

// A connection that ends while the session is busy with a request on the client's newer
// connection detaches only itself, and leaves the newer one alone.
TEST_F(ServerTest, AnEndingConnectionDoesNotCutTheConnectionThatTookItsSessionUp) {
  StartServer();
  auto client = OpenClient();
  client->Login("Administrator", AdministratorPassword());
  const std::int32_t id = client->ServerSessionID();
  // Stands for the thread of a connection that has ended: never the session's own.
  alignas(TKVNServerThread) std::byte ended_storage[sizeof(TKVNServerThread)];
  auto* ended = reinterpret_cast<TKVNServerThread*>(ended_storage);

  // The session held as a request of the live connection holds it; the ending connection
  // tries for it meanwhile and then waits its turn.
  TKVNServerSessionManager* held = server_->LockSessionForRequest(id, true);
  ASSERT_NE(nullptr, held);
  bool found = false;
  std::thread ending([&] { found = server_->DisconnectSession(id, ended); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  held->UnlockSession();
  ending.join();
  EXPECT_TRUE(found);

  // The first request on a cut connection would fail.
  EXPECT_EQ("KVNSrvr", AskServerName(*client));
  EXPECT_EQ(id, client->ServerSessionID());
}

TEST_F(ServerTest, PingsKeepAnIdleConnectionThatTheSessionTimeOutWouldDrop) {
  server_->ServerSessionTimeout = 2;
  StartServer();
  for (bool ping : {true, false}) {
    SCOPED_TRACE(ping ? "pinging" : "silent");
    auto client = OpenClient();
    client->SetPingInterval(1);
    client->SetPing(ping);
    client->Login("Administrator", AdministratorPassword());
    const std::size_t before = Events().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const std::vector<Event> events = Events();
    const bool dropped =
        std::find(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
                  Event::seDisconnect) != events.end();
    EXPECT_EQ(!ping, dropped);
    // A dropped session stays for its client, which comes back with its next requests.
    std::string name;
    if (ErrorCodeOf([&] { name = AskServerName(*client); }) != 0) name = AskServerName(*client);
    EXPECT_EQ("KVNSrvr", name);
    client->Logout();
  }
  EXPECT_TRUE(NoSessionsLeft());
}

TEST_F(ServerTest, ASessionWhoseClientIsGoneExpiresOnTheServersTimer) {
  server_->ServerDeadSessionInterval = 1;
  server_->ServerDeadSessionExpiration = 1;
  StartServer();
  {
    auto client = OpenClient();
    client->Login("Administrator", AdministratorPassword());
    // Closed without a logout: the server keeps the session for a reconnect.
  }
  ASSERT_TRUE(WaitUntil([&] { return Events().size() >= 4; }));
  EXPECT_EQ(Event::seDisconnect, Events()[3]);
  EXPECT_TRUE(NoSessionsLeft());
  EXPECT_EQ(Event::seClose, Events().back());
}

TEST_F(ServerTest, TheCountLimitRemovesTheNewestDeadSessionsFirst) {
  server_->ServerDeadSessionExpiration = 0;
  server_->ServerMaxDeadSessions = 2;
  StartServer();
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 3; ++i) {
    auto client = OpenClient("Dead " + std::to_string(i));
    client->Login("Administrator", AdministratorPassword());
    ids.push_back(client->ServerSessionID());
  }
  for (std::int32_t id : ids)
    ASSERT_TRUE(WaitUntil([&] {
      TKVNServerSessionManager* session = server_->LockSessionForRequest(id, true);
      const bool detached = session != nullptr && !session->Connected();
      if (session != nullptr) session->UnlockSession();
      return detached;
    }));
  server_->CheckDeadSessions();
  EXPECT_EQ(2, server_->ServerSessionCount());
  EXPECT_EQ(nullptr, server_->LockSessionForRequest(ids[2], false));
  server_->CheckDeadSessions();
  EXPECT_EQ(2, server_->ServerSessionCount());
}

TEST_F(ServerTest, AnotherSessionIsDisconnectedOrRemovedOnlyByAnAdministrator) {
  StartServer();
  auto admin = OpenClient("Admin");
  admin->Login("Administrator", AdministratorPassword());
  TKVNServerSessionManager* admin_session =
      server_->LockSessionForRequest(admin->ServerSessionID(), true);
  ASSERT_NE(nullptr, admin_session);
  testing::AddUser(*admin_session, "reader", "reading");
  admin_session->UnlockSession();
  auto reader = OpenClient("Reader");
  reader->Login("reader", "reading");

  TKVNServerSessionManager* session =
      server_->LockSessionForRequest(reader->ServerSessionID(), true);
  ASSERT_NE(nullptr, session);
  EXPECT_EQ(1108, ErrorCodeOf([&] { session->RemoveSession(session->SessionID()); }));
  EXPECT_EQ(502, ErrorCodeOf([&] { session->DisconnectSession(admin->ServerSessionID()); }));
  EXPECT_EQ(502, ErrorCodeOf([&] { session->RemoveSession(admin->ServerSessionID()); }));
  session->UnlockSession();
  EXPECT_EQ("KVNSrvr", AskServerName(*admin));

  admin_session = server_->LockSessionForRequest(admin->ServerSessionID(), true);
  ASSERT_NE(nullptr, admin_session);
  EXPECT_EQ(1107, ErrorCodeOf([&] { admin_session->DisconnectSession(999); }));
  EXPECT_EQ(0, ErrorCodeOf([&] { admin_session->RemoveSession(reader->ServerSessionID()); }));
  admin_session->UnlockSession();
  EXPECT_EQ(1, server_->ServerSessionCount());
}

}  // namespace
}  // namespace kvn
