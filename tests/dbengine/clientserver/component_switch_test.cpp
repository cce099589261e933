// With the client/server layer installed, the engine component's server type starts a server
// engine manager with the component's settings and events, a session component of the
// remote type connects to a server through the remote session manager, and one of the local
// type gets the session manager that also reaches stores on a server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/clientserver/client_server.h"
#include "dbengine/clientserver/mixed_managers.h"
#include "dbengine/session/session_component.h"
#include "tests/dbengine/clientserver/server_fixtures.h"

namespace kvn {
namespace {

using testing::ServerTest;

// Runs the engine and session components with the client/server layer installed and checks which
// manager classes they create. The fixture brings up the base server fixture, then installs the
// layer, whose factories and hooks are static members shared by the whole process. Each test sets
// a component's properties first and then activates or connects it, because the manager is looked
// up by dynamic_cast only after that. Teardown puts the shared state back so that the next test
// starts from defaults.
class ComponentSwitchTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    InstallClientServer();
  }
  void TearDown() override {
    // The engine is one shared instance, so settings and handlers outlive a test unless they are
    // reset here. It is deactivated first, while its hooks and event handler are still in place.
    TKVNEngineInstance& engine = TKVNEngine::Instance();
    engine.SetActive(false);
    engine.SetDefaults();
    engine.OnServerSessionEvent = nullptr;
    TKVNSession::RemoteSessionFactory = nullptr;
    TKVNSession::LocalSessionFactory = nullptr;
    TKVNEngineInstance::ServerEngineHooks = {};
    ServerTest::TearDown();
  }
};

TEST_F(ComponentSwitchTest, ARemoteSessionComponentConnectsAndLogsIn) {
  StartServer();
  TKVNSession session(nullptr);
  session.SetSessionName("Remote");
  session.SetSessionType(TKVNSessionType::stRemote);
  // The port comes from the running server, so the test does not depend on a fixed number.
  session.SetRemotePort(server_->ListeningPort());
  session.SetRemotePing(false);
  session.SetLoginUser("Administrator");
  session.SetLoginPassword(AdministratorPassword());
  session.SetConnected(true);
  auto* manager = dynamic_cast<TKVNRemoteSessionManager*>(session.GetSessionManager());
  ASSERT_NE(nullptr, manager);
  EXPECT_TRUE(manager->IsLoggedIn());
  EXPECT_EQ("Remote", manager->SessionName);
  EXPECT_EQ(1, server_->ServerSessionCount());
  session.SetConnected(false);
  EXPECT_TRUE(NoSessionsLeft());
}

TEST_F(ComponentSwitchTest, ALocalSessionComponentReachesStoresOnAServer) {
  testing::TempFolder local_folder;
  TKVNEngineInstance& engine = TKVNEngine::Instance();
  // The local engine gets a folder of its own, apart from the server fixture's, before the session
  // connects.
  engine.SetConfigPath(local_folder.Path());
  TKVNSession session(nullptr);
  session.SetSessionName("Local");
  session.SetLoginUser("Administrator");
  session.SetLoginPassword(engine.AdministratorPassword());
  session.SetConnected(true);
  EXPECT_NE(nullptr, dynamic_cast<TKVNMixedSessionManager*>(session.GetSessionManager()));
  session.SetConnected(false);
}

TEST_F(ComponentSwitchTest, TheServerEngineTypeStartsAServerWithTheComponentsSettings) {
  TKVNEngineInstance& engine = TKVNEngine::Instance();
  engine.SetEngineType(TKVNEngineType::etServer);
  engine.SetConfigPath(folder_.Path());
  // Port 0 lets the system pick a free port; the client below reads the actual one from
  // ListeningPort.
  engine.SetServerPort(0);
  engine.SetServerName("Pages");
  // The handler may run on a server thread, so both vectors are filled and read under this lock.
  std::mutex lock;
  std::vector<TKVNServerSessionEventType> seen;
  std::vector<std::string> names;
  engine.OnServerSessionEvent = [&](pw::TObject*, TKVNServerSessionEventType type,
                                    const TKVNServerSession& record, pw::TObject*&) {
    std::lock_guard<std::mutex> guard(lock);
    seen.push_back(type);
    names.push_back(record.SessionName + "@" + record.RemoteAddress);
  };
  engine.SetActive(true);
  auto* server = dynamic_cast<TKVNServerEngineManager*>(engine.EngineManager());
  ASSERT_NE(nullptr, server);
  EXPECT_EQ("Pages", server->ServerName);
  EXPECT_EQ(std::vector<std::string>{"127.0.0.1"}, server->ServerAuthorizedAddresses);

  TKVNRemoteSessionManager client(&client_engine_);
  client.Port = server->ListeningPort();
  client.SetPing(false);
  client.OpenSession("testhost:1", "Reader", "");
  client.Login("Administrator", engine.AdministratorPassword());
  EXPECT_EQ("Pages", AskServerName(client));
  client.Logout();
  // Deactivating comes before the checks, so that the closing event is already in the list when
  // its last entry is compared.
  engine.SetActive(false);
  std::lock_guard<std::mutex> guard(lock);
  // Only the first two events and the last are pinned down; others, such as those of the login,
  // may lie between.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(TKVNServerSessionEventType::seOpen, seen[0]);
  EXPECT_EQ(TKVNServerSessionEventType::seConnect, seen[1]);
  EXPECT_EQ("Reader@127.0.0.1", names[1]);
  EXPECT_EQ(TKVNServerSessionEventType::seClose, seen.back());
}

}  // namespace
}  // namespace kvn
