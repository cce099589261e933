/*
 * Checks the session component without a real database behind it. A session subclass hands out a
 * recording manager, and both write to one list of calls, so a test can compare the exact order of
 * events and manager calls during connect, login and disconnect. Other tests cover settings,
 * unique and automatic session names, and the list of databases with its reference counts. The
 * engine, the temporary database factory and the counters of the fake database are shared by the
 * whole process, so they are reset around or within the tests that use them.
 */
#include "dbengine/session/session_component.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

using testing::RefusalOf;

using Calls = std::vector<std::string>;

// A session manager that records what the session asks of it; Login asks the login hook when
// told to and fails with the engine's login error when nobody answers.
class RecordingSessionManager : public TKVNSessionManager {
 public:
  // The list belongs to the session that makes this manager and has to outlive it, since Logout
  // and CloseSession still write to it.
  explicit RecordingSessionManager(Calls* calls) : calls_(calls) {}
  std::string GetCurrentUserName() override { return user_; }
  std::int32_t GetTicks() override { return 0; }
  std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) override { return end - start; }
  void LockSession(std::uint32_t, std::uint32_t) override {}
  bool TryLockSession(std::uint32_t, std::uint32_t) override { return true; }
  void UnlockSession() override {}
  void OpenSession(const std::string& identity, const std::string& name,
                   const std::string& description) override {
    calls_->push_back("OpenSession " + identity + " " + name + " " + description);
    TKVNSessionManager::OpenSession(identity, name, description);
  }
  void CloseSession() override {
    calls_->push_back("CloseSession");
    TKVNSessionManager::CloseSession();
    // The failure comes after the call is recorded and the base has closed, so CloseSession
    // appears in the list even when it throws.
    if (FailClose) throw EKVNException(300, "The lock file cannot be closed");
  }
  void Login(const std::string& user, const std::string& password) override {
    calls_->push_back("Login " + user);
    // Without the hook any user is accepted and the password isn't looked at.
    if (!AskHook) {
      user_ = user;
      return;
    }
    // The login hook may replace both values, so it gets copies that can be changed, and the
    // answer is read back from them.
    std::string asked_user = user;
    std::string asked_password = password;
    // A hook that returns false fails the login whatever the password is; otherwise only the
    // password "right" passes.
    if (!DoLogin(asked_user, asked_password) || asked_password != "right")
      throw EKVNException(501, "Login failed (no answer)");
    user_ = asked_user;
  }
  void Logout() override { calls_->push_back("Logout"); }
  std::string GetCollationName(std::int32_t) override { return "ANSI"; }
  // No test reaches a real database through this manager; the database tests use FakeDatabase
  // instead.
  TKVNDatabaseManager* OpenDatabase(const std::string&) override { return nullptr; }
  TKVNStoreManager* OpenStore(const std::string&, bool, bool) override { return nullptr; }

  bool AskHook = false;
  bool FailClose = false;

 private:
  Calls* calls_;
  std::string user_;
};

// A session whose manager is the recording one.
class RecordingSession : public TKVNSession {
 public:
  // The handlers capture this and write to the same list as the manager, which puts events and
  // manager calls into one sequence.
  explicit RecordingSession(pw::TComponent* owner) : TKVNSession(owner) {
    BeforeConnect = [this](pw::TObject*) { calls.push_back("BeforeConnect"); };
    AfterConnect = [this](pw::TObject*) { calls.push_back("AfterConnect"); };
    BeforeDisconnect = [this](pw::TObject*) { calls.push_back("BeforeDisconnect"); };
    AfterDisconnect = [this](pw::TObject*) { calls.push_back("AfterDisconnect"); };
  }
  // The record goes before the base disconnects: disconnect while it is still there.
  ~RecordingSession() override { SetConnected(false); }
  Calls calls;
  // This flag and fail_close are copied into the manager when it is made, so they have to be set
  // before Connect. Later changes must go to the manager itself.
  bool ask_hook = false;
  bool fail_close = false;
  // Not owned: it points to the manager last made here and is valid only while the session keeps
  // that manager. It stays null for a remote session.
  RecordingSessionManager* manager = nullptr;

 protected:
  std::unique_ptr<TKVNSessionManager> CreateSessionManager(TKVNEngineManager* engine) override {
    // Remote sessions take the base's own way, so none of their manager calls are recorded.
    if (SessionType() == TKVNSessionType::stRemote) return TKVNSession::CreateSessionManager(engine);
    auto made = std::make_unique<RecordingSessionManager>(&calls);
    made->AskHook = ask_hook;
    made->FailClose = fail_close;
    // The pointer is noted before ownership passes to the caller with the return.
    manager = made.get();
    return made;
  }
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // The engine and the factory outlive a single test, so this runs before and after each one. The
  // engine is stopped first, and its settings go back to their defaults after that.
  static void Reset() {
    TKVNEngine::Instance().SetActive(false);
    TKVNEngine::Instance().SetDefaults();
    TKVNSession::TemporaryDatabaseFactory = nullptr;
  }
};

TEST_F(SessionTest, DefaultsComeFromTheEngineWhenTheSessionIsMade) {
  Engine().SetConfigPath("/srv/manual");
  Engine().SetSignature("site");
  TKVNSession session(nullptr);
  // Changed after the session was made: the session must still show /srv/manual, which proves that
  // it copied the value in its constructor.
  Engine().SetConfigPath("/srv/later");
  EXPECT_EQ("/srv/manual", session.LocalConfigPath());
  EXPECT_EQ("site", session.LocalSignature());
  EXPECT_EQ("site", session.RemoteSignature());
  EXPECT_EQ("quirnbatole", session.LocalEncryptionPassword());
  EXPECT_EQ(".KVNCfg", session.LocalConfigExtension());
  EXPECT_EQ(1048576, session.LocalMaxLogFileSize());
  EXPECT_EQ("127.0.0.1", session.RemoteAddress());
  EXPECT_EQ(12010, session.RemotePort());
  EXPECT_EQ(180, session.RemoteTimeout());
  EXPECT_EQ(60, session.RemotePingInterval());
  EXPECT_TRUE(session.RemotePing());
  EXPECT_TRUE(session.KeepConnections());
  EXPECT_EQ(15, session.RecordLockRetryCount());
  EXPECT_EQ(100, session.RecordLockWaitTime());
  EXPECT_EQ(1000, session.ProgressTimeInterval());
  EXPECT_EQ(TKVNSessionType::stLocal, session.SessionType());
  EXPECT_EQ(TKVNRecordLockProtocol::lpPessimistic, session.RecordLockProtocol());
  EXPECT_EQ("2.05 Build 9", TKVNSession::EngineVersion());
}

TEST_F(SessionTest, SettersClampTheirValues) {
  TKVNSession s(nullptr);
  // Each case sets one value outside the permitted range and reads back the nearest limit: a
  // timeout of 30 becomes 60, a compression of 12 becomes 9. The last case has no lower limit and
  // keeps its 1000.
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<std::int32_t()> read;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"RemoteTimeout 30", [&] { s.SetRemoteTimeout(30); }, [&] { return s.RemoteTimeout(); },
       60},
      {"RemoteCompression -3", [&] { s.SetRemoteCompression(-3); },
       [&] { return s.RemoteCompression(); }, 0},
      {"RemoteCompression 12", [&] { s.SetRemoteCompression(12); },
       [&] { return s.RemoteCompression(); }, 9},
      {"RemotePingInterval 10", [&] { s.SetRemotePingInterval(10); },
       [&] { return s.RemotePingInterval(); }, 30},
      {"ProgressTimeInterval 50", [&] { s.SetProgressTimeInterval(50); },
       [&] { return s.ProgressTimeInterval(); }, 100},
      {"RecordLockRetryCount -1", [&] { s.SetRecordLockRetryCount(-1); },
       [&] { return s.RecordLockRetryCount(); }, 0},
      {"RecordLockWaitTime -5", [&] { s.SetRecordLockWaitTime(-5); },
       [&] { return s.RecordLockWaitTime(); }, 0},
      {"LocalMaxLogFileSize has no minimum", [&] { s.SetLocalMaxLogFileSize(1000); },
       [&] { return s.LocalMaxLogFileSize(); }, 1000},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(c.expected, c.read()) << c.what;
  }
  s.SetLocalConfigExtension("Cfg");
  EXPECT_EQ("Cfg", s.LocalConfigExtension());  // no point added here
}

TEST_F(SessionTest, AConnectedSessionRefusesChangedSettingsOnly) {
  RecordingSession s(nullptr);
  s.SetSessionName("Refusals");
  s.SetLocalConfigPath("/srv/Manual");
  s.SetLoginPassword("Secret");
  s.Connect();
  ASSERT_TRUE(s.Connected());
  struct Case {
    const char* what;
    std::function<void()> set;
    const char* expected;
  };
  // The cases run in order on one connected session. A value equal to the current one passes,
  // where the path is compared without regard to case but the password with it. The refused
  // "secret" must leave the old password in place, or the next case, setting "Secret" again, would
  // count as a change. Of the remote settings, the host is refused, while timeout, compression,
  // ping and trace may change during a connection.
  const std::vector<Case> cases = {
      {"LocalConfigPath", [&] { s.SetLocalConfigPath("/srv/other"); }, kSessionOpenText},
      {"same LocalConfigPath in other case", [&] { s.SetLocalConfigPath("/SRV/manual"); },
       "no refusal"},
      {"LoginPassword in other case", [&] { s.SetLoginPassword("secret"); }, kSessionOpenText},
      {"same LoginPassword", [&] { s.SetLoginPassword("Secret"); }, "no refusal"},
      {"LocalSignature in other case", [&] { s.SetLocalSignature("KQZ_marplonit"); },
       kSessionOpenText},
      {"SessionName", [&] { s.SetSessionName("Other"); }, kSessionOpenText},
      {"SessionType", [&] { s.SetSessionType(TKVNSessionType::stRemote); }, kSessionOpenText},
      {"RecordLockRetryCount", [&] { s.SetRecordLockRetryCount(3); }, kSessionOpenText},
      {"clamped to the current value", [&] { s.SetProgressTimeInterval(1000); }, "no refusal"},
      {"AutoSessionName", [&] { s.SetAutoSessionName(true); }, kSessionOpenText},
      {"RemoteTimeout", [&] { s.SetRemoteTimeout(300); }, "no refusal"},
      {"RemoteCompression", [&] { s.SetRemoteCompression(5); }, "no refusal"},
      {"RemotePing", [&] { s.SetRemotePing(false); }, "no refusal"},
      {"RemotePingInterval", [&] { s.SetRemotePingInterval(90); }, "no refusal"},
      {"RemoteTrace", [&] { s.SetRemoteTrace(true); }, "no refusal"},
      {"RemoteHost", [&] { s.SetRemoteHost("server"); }, kSessionOpenText},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, RefusalOf(c.set)) << c.what;
  // The accepted change really took effect and wasn't just ignored without an error.
  EXPECT_EQ(300, s.RemoteTimeout());
}

TEST_F(SessionTest, ConnectStartsTheEngineOpensLogsInAndHandsOverTheSettings) {
  RecordingSession s(nullptr);
  s.SetSessionName("Viewer");
  s.SetSessionDescription("Manual viewer");
  s.SetLoginUser("Administrator");
  // These settings differ from what the session starts with where the defaults are tested above,
  // such as 4 retries instead of 15, so a value that wasn't handed over would show.
  s.SetKeepTablesOpen(true);
  s.SetRecordLockProtocol(TKVNRecordLockProtocol::lpOptimistic);
  s.SetRecordLockRetryCount(4);
  s.SetRecordLockWaitTime(20);
  s.SetRecordChangeDetection(true);
  s.SetForceBufferFlush(true);
  s.SetProgressTimeInterval(250);
  s.Connect();
  EXPECT_TRUE(Engine().Active());
  TKVNEnvironment& environment = TKVNEngine::GetEngineManager()->Environment();
  // The session identifies itself as computer name, colon, process id, so the expected text has to
  // be built at run time.
  std::string identity =
      environment.GetComputerName() + ":" + std::to_string(environment.GetProcessID());
  EXPECT_EQ((Calls{"BeforeConnect", "OpenSession " + identity + " Viewer Manual viewer",
                   "Login Administrator", "AfterConnect"}),
            s.calls);
  RecordingSessionManager& m = *s.manager;
  EXPECT_EQ(&m, s.GetSessionManager());
  EXPECT_TRUE(m.KeepTablesOpen);
  // The manager holds the protocol as a number; lpOptimistic arrives as 1.
  EXPECT_EQ(1, m.RecordLockProtocol);
  EXPECT_EQ(4, m.RecordLockRetryCount);
  EXPECT_EQ(20, m.RecordLockWaitTime);
  EXPECT_TRUE(m.RecordChangeDetection);
  EXPECT_TRUE(m.ForceBufferFlush);
  EXPECT_EQ(250, m.GetProgressTimeInterval());
  // Emptied so that the next comparison sees only the calls of the disconnect. The reference m
  // must not be used after it.
  s.calls.clear();
  s.Disconnect();
  EXPECT_FALSE(s.Connected());
  EXPECT_EQ((Calls{"BeforeDisconnect", "Logout", "CloseSession", "AfterDisconnect"}), s.calls);
}

TEST_F(SessionTest, ConnectWithoutASessionNameFailsBeforeAnyManagerIsMade) {
  RecordingSession s(nullptr);
  EXPECT_EQ(kSessionNameMissingText, RefusalOf([&] { s.Connect(); }));
  // The engine is started before the name is checked, and the failure comes before there is a
  // manager. That is why neither the disconnect events nor any manager call follow.
  EXPECT_EQ((Calls{"BeforeConnect"}), s.calls);
  EXPECT_TRUE(Engine().Active());
  EXPECT_FALSE(s.Connected());
}

TEST_F(SessionTest, ARefusedOrCancelledLoginDisconnectsAgain) {
  struct Case {
    const char* what;
    bool handler;
    bool go_on;
    const char* password;
  };
  // The cancelled case gives the right password on purpose, so only go_on can be the cause of its
  // refusal. Without a handler the last two values aren't used.
  const std::vector<Case> cases = {{"no handler", false, true, "right"},
                                   {"cancelled", true, false, "right"},
                                   {"wrong password", true, true, "wrong"}};
  for (const Case& c : cases) {
    // A new session for each case starts with an empty list, and the one before has already given
    // up the name Login.
    RecordingSession s(nullptr);
    s.SetSessionName("Login");
    s.ask_hook = true;
    std::string seen_user;
    if (c.handler)
      s.OnLogin = [&](pw::TObject* sender, std::string& user, std::string& password, bool& go_on) {
        EXPECT_EQ(&s, sender);
        seen_user = user;
        password = c.password;
        go_on = c.go_on;
      };
    s.SetLoginUser("Ann");
    // The manager throws an EKVNException; Connect passes it on as an EKVNError with the same
    // code.
    EXPECT_EQ("EKVNError 501", RefusalOf([&] { s.Connect(); })) << c.what;
    EXPECT_FALSE(s.Connected()) << c.what;
    // A failed login is followed by a complete disconnect, with Logout called although nobody was
    // logged in. AfterConnect is missing because the connect never finished.
    EXPECT_EQ((Calls{"BeforeConnect", "OpenSession", "Login Ann", "BeforeDisconnect", "Logout",
                     "CloseSession", "AfterDisconnect"}),
              [&] {
                Calls short_calls = s.calls;
                // The OpenSession entry contains the computer name and the process id, so it is
                // cut down to its first word before the comparison.
                for (std::string& call : short_calls)
                  if (call.rfind("OpenSession", 0) == 0) call = "OpenSession";
                return short_calls;
              }())
        << c.what;
    if (c.handler) {
      // The handler is given the session's LoginUser as its starting value.
      EXPECT_EQ("Ann", seen_user) << c.what;
    }
  }
}

TEST_F(SessionTest, AFailedConnectReportsItsOwnErrorEvenWhenTheCleanupFails) {
  RecordingSession s(nullptr);
  s.SetSessionName("Cleanup");
  s.ask_hook = true;
  s.fail_close = true;
  // Two errors occur here: 501 from the login and then 300 from closing the manager during the
  // cleanup. The caller has to see the first, which is the cause.
  EXPECT_EQ("EKVNError 501", RefusalOf([&] { s.Connect(); }));
  // The manager that could not be closed stays, as after any failed disconnect.
  EXPECT_TRUE(s.Connected());
  // Set on the manager because fail_close was only read when the manager was made. If it stayed
  // on, closing would throw again, and an exception leaving the session's destructor would end the
  // program.
  s.manager->FailClose = false;
  s.Disconnect();
  EXPECT_FALSE(s.Connected());
}

TEST_F(SessionTest, TheLoginHandlerCanAnswerForTheUser) {
  RecordingSession s(nullptr);
  s.SetSessionName("Answered");
  s.ask_hook = true;
  // The handler leaves its last argument alone and the login still goes on, so that argument
  // starts as true.
  s.OnLogin = [](pw::TObject*, std::string& user, std::string& password, bool&) {
    user = "Bob";
    password = "right";
  };
  s.Connect();
  // The name comes from the handler's answer; no LoginUser was set on the session.
  EXPECT_EQ("Bob", s.manager->GetCurrentUserName());
}

TEST_F(SessionTest, RemoteSessionsWaitForTheTransport) {
  RecordingSession s(nullptr);
  s.SetSessionName("Remote");
  s.SetSessionType(TKVNSessionType::stRemote);
  s.SetRemoteHost("manuals.example");
  try {
    s.Connect();
    // FAIL also leaves the test, so the checks after the try block run only when Connect has
    // thrown.
    FAIL() << "a remote session connected";
  } catch (const EKVNError& error) {
    EXPECT_EQ(1100, error.ErrorCode());
    EXPECT_EQ(
        "A connection to the server at 'manuals.example' cannot be established ('The "
        "client/server transport is not available')",
        error.ErrorMsg());
  }
  EXPECT_FALSE(s.Connected());
  // The disconnect events come although the connection was never established, unlike with a
  // missing session name, where the attempt ends after BeforeConnect.
  EXPECT_EQ((Calls{"BeforeConnect", "BeforeDisconnect", "AfterDisconnect"}), s.calls);

  Engine().SetActive(false);
  // With the engine turned into a server, the same remote session is refused for another reason,
  // before the transport matters.
  TKVNEngine::Instance().SetEngineType(TKVNEngineType::etServer);
  EXPECT_EQ(kRemoteWithServerText, RefusalOf([&] { s.Connect(); }));
}

TEST_F(SessionTest, StoppingTheEngineDisconnectsEverySession) {
  RecordingSession first(nullptr);
  first.SetSessionName("First");
  RecordingSession second(nullptr);
  second.SetSessionName("Second");
  first.Connect();
  second.Connect();
  // Neither session is disconnected by the test itself; stopping the engine has to reach both of
  // them.
  Engine().SetActive(false);
  EXPECT_FALSE(first.Connected());
  EXPECT_FALSE(second.Connected());
}

TEST_F(SessionTest, SessionNamesAreUniqueIgnoringCase) {
  TKVNSession first(nullptr);
  first.SetSessionName("Manual");
  TKVNSession second(nullptr);
  EXPECT_EQ("Session name 'MANUAL' already exists",
            RefusalOf([&] { second.SetSessionName("MANUAL"); }));
  // A session may change the case of its own name, since the only match found is the session
  // itself.
  EXPECT_EQ("no refusal", RefusalOf([&] { first.SetSessionName("MANUAL"); }));
  EXPECT_EQ(&first, TKVNEngine::FindSession("manual"));
}

TEST_F(SessionTest, AutoSessionNamesFollowTheComponentName) {
  pw::TComponent form1(nullptr);
  pw::TComponent form2(nullptr);
  auto* s1 = new TKVNSession(&form1);
  s1->SetName("S1");
  s1->SetAutoSessionName(true);
  // The name is the component name, an underscore and the automatic number plus one: S1 has number
  // 0 and becomes S1_1, S2 has number 1 and becomes S2_2.
  EXPECT_EQ("S1_1", s1->SessionName());
  auto* s2 = new TKVNSession(&form2);
  s2->SetName("S2");
  s2->SetAutoSessionName(true);
  EXPECT_EQ("S2_2", s2->SessionName());
  EXPECT_EQ(kOpenAutoSessionText, RefusalOf([&] { s1->SetSessionName("Mine"); }));
  // A new component name changes the session name too, and the number stays as it was.
  s1->SetName("Renamed");
  EXPECT_EQ("Renamed_1", s1->SessionName());
  // The refusal comes from the constructor, because form1 already has an automatic session and may
  // have no second one.
  EXPECT_EQ(kAutoSessionExistsText, RefusalOf([&] { new TKVNSession(&form1); }));
  EXPECT_EQ(1, form1.ComponentCount());  // the refused session is gone again
  // Gives number 0 back while S2 still holds number 1, so the next automatic session takes the gap
  // and not number 2.
  delete s1;
  pw::TComponent form3(nullptr);
  auto* s3 = new TKVNSession(&form3);
  s3->SetName("S3");
  s3->SetAutoSessionName(true);
  EXPECT_EQ("S3_1", s3->SessionName());  // the freed number 0 comes back
  s3->SetAutoSessionName(false);
  EXPECT_EQ("S3_1", s3->SessionName());  // the name stays
  // -1 means that the session holds no automatic number, even though its name still ends in _1.
  EXPECT_EQ(-1, s3->AutoSessionNumber());
}

TEST_F(SessionTest, AnAutoSessionMustBeItsOwnersOnlySession) {
  pw::TComponent form(nullptr);
  auto* first = new TKVNSession(&form);
  first->SetName("First");
  auto* second = new TKVNSession(&form);
  second->SetName("Second");
  // The form already owns another session, so the switch is refused, and the flag has to stay
  // false afterwards.
  EXPECT_EQ(kOnlyAutoSessionText, RefusalOf([&] { second->SetAutoSessionName(true); }));
  EXPECT_FALSE(second->AutoSessionName());
}

// A dataset that follows its session by name.
class NamedUser : public pw::TComponent, public TKVNSessionNameUser {
 public:
  using pw::TComponent::TComponent;
  std::string SessionName() const override { return name; }
  void SetSessionName(const std::string& value) override { name = value; }
  // Starts with a name that no automatic session would give, so a dataset that was passed over is
  // noticed.
  std::string name = "Default";
};

TEST_F(SessionTest, TheOwnersDatasetsFollowTheAutoName) {
  pw::TComponent form(nullptr);
  auto* session = new TKVNSession(&form);
  // Nothing links the dataset to the session except their common owner, and it exists before the
  // automatic name is switched on.
  auto* dataset = new NamedUser(&form);
  session->SetName("Data");
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName(), dataset->name);
}

// A database component as far as the session's list needs one.
class FakeDatabase : public TKVNSessionDatabase {
 public:
  FakeDatabase(pw::TComponent* owner, std::string name, bool keep)
      : TKVNSessionDatabase(owner), name_(std::move(name)), keep_(keep) {}
  ~FakeDatabase() override { ++destroyed; }
  std::string DatabaseName() const override { return name_; }
  bool KeepConnection() const override { return keep_; }
  void Open() override {
    // A failed open isn't counted in opens. The error is thrown as EKVNError, the type that
    // callers of the session see.
    if (fail_open) throw EKVNError(EKVNException(401, "The database does not exist"));
    ++opens;
  }
  void Close() override { ++closes; }
  // Counts across all instances, because a destroyed database can't be asked any more. It keeps
  // its value from test to test, so a test sets it to 0 before counting.
  static inline int destroyed = 0;
  // Static because the session makes the database through the factory and opens it at once,
  // leaving the test no chance to set a flag on the object.
  static inline bool fail_open = false;
  int opens = 0;
  int closes = 0;

 private:
  std::string name_;
  bool keep_;
};

TEST_F(SessionTest, ATemporaryDatabaseLivesWhileItIsReferenced) {
  RecordingSession s(nullptr);
  s.SetSessionName("Databases");
  // With connections not kept, a temporary database is freed as soon as its last reference is
  // closed.
  s.SetKeepConnections(false);
  TKVNSession::TemporaryDatabaseFactory = [](TKVNSession* session, const std::string& name) {
    return new FakeDatabase(session, name, session->KeepConnections());
  };
  FakeDatabase::destroyed = 0;
  // Connect is never called in this test; opening a database connects the session by itself.
  TKVNSessionDatabase* first = s.OpenDatabase("Manual");
  TKVNSessionDatabase* again = s.OpenDatabase("MANUAL");
  EXPECT_TRUE(s.Connected());
  EXPECT_EQ(first, again);
  EXPECT_TRUE(first->Temporary);
  // Both opens gave the same object, as names are compared without regard to case, and each added
  // one reference. The first close brings the count from 2 to 1 and frees nothing; the second
  // brings it to 0 and destroys the database, after which first and again must not be used.
  EXPECT_EQ(2, first->ReferenceCount);
  EXPECT_EQ(1, s.DatabaseCount());
  s.CloseDatabase(first);
  EXPECT_EQ(0, FakeDatabase::destroyed);
  s.CloseDatabase(first);
  EXPECT_EQ(1, FakeDatabase::destroyed);
  EXPECT_EQ(0, s.DatabaseCount());

  FakeDatabase::fail_open = true;
  EXPECT_EQ("EKVNError 401", RefusalOf([&] { s.OpenDatabase("Missing"); }));
  // Switched off right away, since the flag is static and would make later opens in other tests
  // fail.
  FakeDatabase::fail_open = false;
  EXPECT_EQ(2, FakeDatabase::destroyed);  // the one made for the failed open
  EXPECT_EQ(0, s.DatabaseCount());
}

TEST_F(SessionTest, DisconnectFreesTemporaryDatabasesAndClosesTheOthers) {
  RecordingSession s(nullptr);
  s.SetSessionName("Closing");
  TKVNSession::TemporaryDatabaseFactory = [](TKVNSession* session, const std::string& name) {
    return new FakeDatabase(session, name, true);
  };
  FakeDatabase::destroyed = 0;
  pw::TComponent form(nullptr);
  auto* kept = new FakeDatabase(&form, "Kept", true);
  // Once added to the list, this database is found by its name, so opening Kept doesn't go to the
  // factory and only Temporary is made there.
  s.AddDatabase(kept);
  s.OpenDatabase("Kept");
  s.OpenDatabase("Temporary");
  // Case and trailing spaces don't count when a name is looked up.
  EXPECT_EQ(kept, s.FindDatabase("KEPT  "));
  s.Disconnect();
  // Only Temporary is destroyed. The added database is closed once and stays in the list, because
  // the form owns it and not the session.
  EXPECT_EQ(1, FakeDatabase::destroyed);
  EXPECT_EQ(1, kept->closes);
  EXPECT_EQ(1, s.DatabaseCount());
  // The form is declared after s and so is destroyed first; kept is taken off the session's list
  // while both still exist.
  s.RemoveDatabase(kept);
}

}  // namespace
}  // namespace kvn
