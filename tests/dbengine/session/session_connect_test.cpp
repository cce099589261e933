// The session component over the real local session, with its configuration in a temporary
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/session/session_component.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace kvn {
namespace {

using kvn::testing::TempFolder;

// Connects session components through the process-wide engine and checks what login, disconnect,
// an engine stop and the configuration settings leave behind. The engine instance outlives each
// test, so the fixture resets it before and after; otherwise a password or setting changed by one
// test would reach the next. Each test then works on a configuration folder of its own.
class SessionConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    // Set after the reset, so that the folder replaces whatever path the defaults hold.
    Engine().SetConfigPath(folder.Path());
  }
  // Runs before the folder member is destroyed, so the engine is stopped while its configuration
  // folder still exists.
  void TearDown() override { Reset(); }
  static void Reset() {
    TKVNEngine::Instance().SetActive(false);
    TKVNEngine::Instance().SetDefaults();
  }
  // False means that at least one of the three files is missing, not that the folder is empty.
  bool ConfigFilesIn(const TempFolder& where) {
    for (const char* name : {"KVNConfig.KVNCfg", "KVNConfig.KVNLck", "KVNConfig.KVNLog"})
      if (!std::filesystem::exists(where.File(name))) return false;
    return true;
  }

  TempFolder folder;
};

TEST_F(SessionConnect, ConnectsAsTheAdministratorWithTheConfiguredPasswordAndDisconnects) {
  TKVNSession session(nullptr);
  session.SetSessionName("wuz");
  session.SetLoginUser("Administrator");
  session.SetLoginPassword(Engine().AdministratorPassword());
  session.Connect();
  ASSERT_TRUE(session.Connected());
  EXPECT_TRUE(ConfigFilesIn(folder));
  // The cast gives null for any other kind of session manager, and the assertion below then ends
  // the test before the pointer is used.
  auto* local = dynamic_cast<TKVNLocalSessionManager*>(session.GetSessionManager());
  ASSERT_NE(nullptr, local);
  EXPECT_EQ("Administrator", local->GetUserName());
  EXPECT_EQ("wuz", local->SessionName);
  // The session and its hidden cursor-cache session.
  EXPECT_EQ(2, TKVNEngine::GetEngineManager()->SessionCount());
  session.Disconnect();
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(0, TKVNEngine::GetEngineManager()->SessionCount());
}

TEST_F(SessionConnect, StoppingTheEngineClosesTheLocalSessions) {
  TKVNSession first(nullptr);
  first.SetSessionName("First");
  TKVNSession second(nullptr);
  second.SetSessionName("Second");
  for (TKVNSession* session : {&first, &second}) {
    session->SetLoginUser("Administrator");
    session->SetLoginPassword(Engine().AdministratorPassword());
    session->Connect();
  }
  // Each with its hidden cursor-cache session.
  EXPECT_EQ(4, TKVNEngine::GetEngineManager()->SessionCount());
  // Neither component is told to disconnect: both must show as closed through the engine's stop
  // alone.
  Engine().SetActive(false);
  EXPECT_FALSE(first.Connected());
  EXPECT_FALSE(second.Connected());
  EXPECT_EQ(0, TKVNEngine::GetEngineManager()->SessionCount());
  // The first use after the stop starts the engine again.
  EXPECT_NE(nullptr, first.GetSessionManager());
  EXPECT_TRUE(Engine().Active());
}

TEST_F(SessionConnect, ASiteAdministratorPasswordReplacesTheBuiltInOne) {
  Engine().SetAdministratorPassword("site-secret");
  TKVNSession session(nullptr);
  session.SetSessionName("Site");
  session.SetLoginUser("Administrator");
  session.SetLoginPassword("QXWvorlemp");
  try {
    session.Connect();
    // FAIL returns from the test without throwing, so the handler below sees only what Connect
    // raised.
    FAIL() << "the built-in password was accepted";
  } catch (const EKVNError& error) {
    EXPECT_EQ(501, error.ErrorCode());
    // The password tried never reaches the error text.
    EXPECT_EQ(std::string::npos, error.Message().find("QXWvorlemp"));
  }
  EXPECT_FALSE(session.Connected());
  // The same component is used again, so a refused login must leave it able to connect.
  session.SetLoginPassword("site-secret");
  session.Connect();
  EXPECT_TRUE(session.Connected());
}

TEST_F(SessionConnect, AWrongPasswordIsAskedAgainThroughTheLoginHandler) {
  TKVNSession session(nullptr);
  session.SetSessionName("Asked");
  session.SetLoginUser("Administrator");
  session.SetLoginPassword("wrong");
  int asked = 0;
  // User and password are references: what the handler writes there is what the next login attempt
  // uses.
  session.OnLogin = [&](pw::TObject* sender, std::string& user, std::string& password, bool&) {
    EXPECT_EQ(&session, sender);
    ++asked;
    user = "Administrator";
    password = Engine().AdministratorPassword();
  };
  session.Connect();
  EXPECT_TRUE(session.Connected());
  EXPECT_EQ(1, asked);
}

TEST_F(SessionConnect, LocalSettingsCountOnlyWhenTheEngineSaysSo) {
  TempFolder local_folder;
  // The order matters because both passes share local_folder: the false pass expects no complete
  // set of files there, and the true pass creates one.
  for (bool use_local : {false, true}) {
    SCOPED_TRACE(use_local);
    TKVNEngine::Instance().SetActive(false);
    Engine().SetUseLocalSessionEngineSettings(use_local);
    TKVNSession session(nullptr);
    session.SetSessionName(use_local ? "Local" : "Engine");
    // Set in both passes, so the engine's flag alone decides which folder is used.
    session.SetLocalConfigPath(local_folder.Path());
    session.SetLoginUser("Administrator");
    session.SetLoginPassword(Engine().AdministratorPassword());
    session.Connect();
    auto* local = dynamic_cast<TKVNLocalSessionManager*>(session.GetSessionManager());
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(use_local ? local_folder.Path() : folder.Path(), local->Settings().ConfigPath());
    EXPECT_EQ(use_local, ConfigFilesIn(local_folder));
  }
}

}  // namespace
}  // namespace kvn
