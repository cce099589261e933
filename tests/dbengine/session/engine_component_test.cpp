/*
 * Tests the engine component: its settings, its start and stop with their events, session lookup
 * and numbering, and the errors it raises. Components are views of one shared instance, so a value
 * written through one is read through another and would carry over between tests if the fixture
 * did not reset it. Settings are written while the engine is stopped, starting copies them into an
 * engine manager, and from then on changes are refused. The tests of EngineCall and EKVNError
 * cover how engine exceptions and stop requests reach the caller.
 */
#include "dbengine/session/engine_component.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/session/session_component.h"

namespace kvn {
namespace {

// Every test starts and ends with a stopped engine showing the defaults.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // The order matters: a started engine refuses changed settings, so it is stopped before anything
  // is restored. Clearing the factory keeps the failing manager of one test from being used by the
  // next start.
  static void Reset() {
    TKVNEngineInstance& instance = TKVNEngine::Instance();
    instance.SetActive(false);
    instance.SetEngineManagerFactory(nullptr);
    instance.SetDefaults();
  }
  TKVNEngineInstance& instance() { return TKVNEngine::Instance(); }
};

// Turns the outcome of a call into text that a table of cases can compare. An engine error yields
// only its class name, any other database error its message, and a call that returns yields "no
// refusal". EKVNError is caught first so that it stays distinct even if it is a kind of
// EDatabaseError; exceptions of other types pass through.
std::string EngineRefusalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EKVNError&) {
    return "EKVNError";
  } catch (const pw::EDatabaseError& error) {
    return error.Message();
  }
  return "no refusal";
}

TEST_F(EngineTest, DefaultsAreThoseOfTheEngine) {
  TKVNEngine& e = Engine();
  EXPECT_FALSE(e.Active());
  EXPECT_EQ("2.05 Build 9", TKVNEngine::EngineVersion());
  // The started-engine test passes this type back as an unchanged value, and does the same with
  // the signature, log size and address list below; a new default has to be changed there as well.
  EXPECT_EQ(TKVNEngineType::etClient, e.EngineType());
  EXPECT_EQ("kqz_marplonit", e.Signature());
  EXPECT_EQ("quirnbatole", e.EncryptionPassword());
  EXPECT_EQ("QXWvorlemp", e.AdministratorPassword());
  EXPECT_EQ("KVNConfig", e.ConfigName());
  EXPECT_EQ(".KVNCfg", e.ConfigExtension());
  EXPECT_EQ(".KVNLck", e.LockExtension());
  EXPECT_EQ(".KVNLog", e.LogExtension());
  EXPECT_EQ(1048576, e.MaxLogFileSize());
  EXPECT_EQ((TKVNLogCategories{TKVNLogCategory::lcInformation, TKVNLogCategory::lcWarning,
                               TKVNLogCategory::lcError}),
            e.LogCategories());
  EXPECT_EQ("KVNDatabase", e.CatalogName());
  EXPECT_EQ(".KVNCat", e.CatalogExtension());
  EXPECT_EQ(".KVNBkp", e.BackupExtension());
  EXPECT_EQ(".KVNUpd", e.UpdateExtension());
  EXPECT_EQ(".KVNTbl", e.TableExtension());
  EXPECT_EQ(".KVNIdx", e.TableIndexExtension());
  EXPECT_EQ(".KVNBlb", e.TableBlobExtension());
  EXPECT_EQ(".KVNPbl", e.TablePublishExtension());
  // No fixed path is expected here, only that one is set.
  EXPECT_FALSE(e.TempTablesPath().empty());
  EXPECT_EQ("KVNSrvr", e.ServerName());
  EXPECT_EQ("Kelvarin Server", e.ServerDescription());
  EXPECT_EQ("", e.ServerAddress());
  EXPECT_EQ(12010, e.ServerPort());
  EXPECT_EQ(10, e.ServerThreadCacheSize());
  EXPECT_EQ(180, e.ServerSessionTimeout());
  EXPECT_EQ(30, e.ServerDeadSessionInterval());
  EXPECT_EQ(300, e.ServerDeadSessionExpiration());
  EXPECT_EQ(64, e.ServerMaxDeadSessions());
  // Only the loopback address until a setting widens the list.
  EXPECT_EQ(std::vector<std::string>{"127.0.0.1"}, e.ServerAuthorizedAddresses());
  EXPECT_TRUE(e.ServerRunJobs());
  EXPECT_TRUE(e.StandardNullBehavior());
  EXPECT_TRUE(e.StoreActive());
}

TEST_F(EngineTest, SettersClampAndAddTheLeadingPoint) {
  TKVNEngine& e = Engine();
  // Reading back as text lets extensions and numbers share one table.
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<std::string()> read;
    std::string expected;
  };
  // Values below a minimum are raised to it and not refused: a log size of 1000 becomes 262144, a
  // session timeout of 10 becomes 60. An extension gets a point only when it lacks one, so "Cfg"
  // becomes ".Cfg" while ".Blob" stays; an empty one stays empty.
  const std::vector<Case> cases = {
      {"ConfigExtension", [&] { e.SetConfigExtension("Cfg"); },
       [&] { return e.ConfigExtension(); }, ".Cfg"},
      {"LockExtension", [&] { e.SetLockExtension("Lck"); }, [&] { return e.LockExtension(); },
       ".Lck"},
      {"TableBlobExtension", [&] { e.SetTableBlobExtension(".Blob"); },
       [&] { return e.TableBlobExtension(); }, ".Blob"},
      {"empty extension", [&] { e.SetBackupExtension(""); }, [&] { return e.BackupExtension(); },
       ""},
      {"MaxLogFileSize", [&] { e.SetMaxLogFileSize(1000); },
       [&] { return std::to_string(e.MaxLogFileSize()); }, "262144"},
      {"ServerSessionTimeout", [&] { e.SetServerSessionTimeout(10); },
       [&] { return std::to_string(e.ServerSessionTimeout()); }, "60"},
      {"ServerDeadSessionExpiration", [&] { e.SetServerDeadSessionExpiration(5); },
       [&] { return std::to_string(e.ServerDeadSessionExpiration()); }, "10"},
      {"ServerDeadSessionInterval", [&] { e.SetServerDeadSessionInterval(1); },
       [&] { return std::to_string(e.ServerDeadSessionInterval()); }, "30"},
      {"ServerThreadCacheSize", [&] { e.SetServerThreadCacheSize(0); },
       [&] { return std::to_string(e.ServerThreadCacheSize()); }, "1"},
      {"ServerMaxDeadSessions", [&] { e.SetServerMaxDeadSessions(-4); },
       [&] { return std::to_string(e.ServerMaxDeadSessions()); }, "1"},
  };
  // The cases run on one engine with no reset between them, which works because no two of them
  // touch the same setting.
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(c.expected, c.read()) << c.what;
  }
}

TEST_F(EngineTest, WhileStartedOnlyUnchangedValuesAreAccepted) {
  TKVNEngine& e = Engine();
  // Both values prepare cases below: the path is compared with other spellings of itself, and the
  // cache size of 1 is what a given 0 would be raised to.
  e.SetConfigPath("/tmp/Some/Path");
  e.SetServerThreadCacheSize(1);
  e.SetActive(true);
  ASSERT_TRUE(e.Active());
  struct Case {
    const char* what;
    std::function<void()> set;
    const char* expected;
  };
  // Extensions and paths are compared without regard to case, and paths also without trailing
  // blanks; signature, passwords and server name must match exactly. The comparison uses the value
  // as given, before it is adjusted: a cache size of 0 would be stored as the present 1 and is
  // still refused. The address list is not compared at all.
  const std::vector<Case> cases = {
      // No-ops: the same value, compared as the setting compares it.
      // The point is added after the comparison, so the bare text counts as a change.
      {"extension without its point", [&] { e.SetConfigExtension("KVNCfg"); },
       kEngineStartedText},
      {"extension again", [&] { e.SetConfigExtension(".KVNCFG"); }, "no refusal"},
      {"path in other case", [&] { e.SetConfigPath("/TMP/some/path"); }, "no refusal"},
      {"path with trailing blanks", [&] { e.SetConfigPath("/tmp/Some/Path  "); }, "no refusal"},
      {"same signature", [&] { e.SetSignature("kqz_marplonit"); }, "no refusal"},
      {"same size", [&] { e.SetMaxLogFileSize(1048576); }, "no refusal"},
      {"same flag", [&] { e.SetLargeFileSupport(false); }, "no refusal"},
      {"same engine type", [&] { e.SetEngineType(TKVNEngineType::etClient); }, "no refusal"},
      {"StoreActive is not a setting", [&] { e.SetStoreActive(false); }, "no refusal"},
      // Changes.
      {"password in other case", [&] { e.SetEncryptionPassword("QUIRNBATOLE"); },
       kEngineStartedText},
      {"signature in other case", [&] { e.SetSignature("KQZ_marplonit"); }, kEngineStartedText},
      {"administrator password", [&] { e.SetAdministratorPassword("other"); },
       kEngineStartedText},
      {"server name in other case", [&] { e.SetServerName("kvnsrvr"); }, kEngineStartedText},
      {"other extension", [&] { e.SetConfigExtension(".Other"); }, kEngineStartedText},
      {"other size", [&] { e.SetMaxLogFileSize(300000); }, kEngineStartedText},
      {"a size below the minimum counts as given", [&] { e.SetServerThreadCacheSize(0); },
       kEngineStartedText},
      {"other flag", [&] { e.SetExclusiveFileAccess(true); }, kEngineStartedText},
      {"other categories", [&] { e.SetLogCategories({TKVNLogCategory::lcError}); },
       kEngineStartedText},
      {"engine type", [&] { e.SetEngineType(TKVNEngineType::etServer); }, kEngineStartedText},
      {"address list, even unchanged", [&] { e.SetServerAuthorizedAddresses({"127.0.0.1"}); },
       kEngineStartedText},
      {"port", [&] { e.SetServerPort(1); }, kEngineStartedText},
  };
  // The refusals are expected with their own text, which also shows that they are not engine
  // errors, since those would read "EKVNError".
  for (const Case& c : cases) EXPECT_EQ(c.expected, EngineRefusalOf(c.set)) << c.what;
  // The accepted ".KVNCFG" counted as the same value and did not replace the stored spelling, and
  // the refused values left nothing behind.
  EXPECT_EQ(".KVNCfg", e.ConfigExtension());
  EXPECT_EQ("quirnbatole", e.EncryptionPassword());
}

TEST_F(EngineTest, CaseRulesOfTheSecretsAndNames) {
  TKVNEngine& e = Engine();
  e.SetConfigPath("/data/Manual");
  e.SetConfigPath("/DATA/manual");
  EXPECT_EQ("/data/Manual", e.ConfigPath());  // the same path: nothing stored
  // Unlike the path, a password that differs only in case is a new value and is stored.
  e.SetEncryptionPassword("QUIRNBATOLE");
  EXPECT_EQ("QUIRNBATOLE", e.EncryptionPassword());
}

TEST_F(EngineTest, TwoEngineComponentsShowOneInstance) {
  // Created without an owner, so the unique_ptr alone decides when this component goes.
  auto second = std::make_unique<TKVNEngine>(nullptr);
  second->SetConfigName("Other");
  EXPECT_EQ("Other", Engine().ConfigName());
  Engine().SetServerPort(4000);
  EXPECT_EQ(4000, second->ServerPort());
  second.reset();
  EXPECT_EQ("Other", Engine().ConfigName());  // the instance outlives the second component
}

TEST_F(EngineTest, StartCopiesTheSettingsIntoTheEngineManager) {
  TKVNEngine& e = Engine();
  // Everything has to be set before the start, since that is when the values are copied.
  e.SetSignature("site-signature");
  e.SetEncryptionPassword("site-password");
  e.SetAdministratorPassword("site-admin");
  e.SetConfigPath("/srv/config");
  e.SetConfigName("Cfg");
  e.SetMaxLogFileSize(500000);
  e.SetLogCategories({TKVNLogCategory::lcWarning, TKVNLogCategory::lcError});
  // Given without its point, to show that the manager receives the adjusted value ".Tbl" and not
  // the text passed in.
  e.SetTableExtension("Tbl");
  e.SetTempTablesPath("/srv/temp");
  e.SetActive(true);
  TKVNEngineManagerSettings& s = TKVNEngine::GetEngineManager()->Settings();
  EXPECT_EQ("site-signature", s.Signature());
  EXPECT_EQ("site-password", s.EncryptionPassword());
  EXPECT_EQ("site-admin", s.AdministratorPassword());
  EXPECT_EQ("/srv/config", s.ConfigPath());
  EXPECT_EQ("Cfg", s.ConfigName());
  EXPECT_EQ(500000, s.MaxLogFileSize());
  // The component keeps a set of categories, the manager a bit mask; the start converts one into
  // the other.
  EXPECT_EQ(kLogWarning | kLogError, s.LogCategories());
  EXPECT_EQ(".Tbl", s.TableExtension());
  EXPECT_EQ("/srv/temp", s.TempTablesPath());
}

// An engine manager whose open fails as the engine reports failures.
class FailingEngineManager : public TKVNEngineManager {
 protected:
  // Throws the engine's own exception type, which the component has to turn into an EKVNError with
  // the same number and text.
  void DoOpen() override { throw EKVNException(602, "The engine cannot start"); }
};

TEST_F(EngineTest, EventOrderOfAStartAndAStop) {
  std::vector<std::string> events;
  TKVNEngine& e = Engine();
  // Filled by the handler so that the end of the test can check that events name the component as
  // their sender, not the instance behind it.
  pw::TObject* sender = nullptr;
  e.SetBeforeStart([&](pw::TObject* s) {
    sender = s;
    events.push_back("BeforeStart");
  });
  e.SetAfterStart([&](pw::TObject*) { events.push_back("AfterStart"); });
  e.SetBeforeStop([&](pw::TObject*) { events.push_back("BeforeStop"); });
  e.SetAfterStop([&](pw::TObject*) { events.push_back("AfterStop"); });
  e.SetActive(true);
  e.SetActive(true);  // already started: nothing
  e.SetActive(false);
  // Stopping a stopped engine raises no events either; the list below would otherwise have more
  // than four entries.
  e.SetActive(false);
  EXPECT_EQ((std::vector<std::string>{"BeforeStart", "AfterStart", "BeforeStop", "AfterStop"}),
            events);
  EXPECT_EQ(&e, sender);
}

TEST_F(EngineTest, AFailedStartStopsAgainAndRaisesTheEngineError) {
  // The factory is asked for a manager at the start, so it must be in place before SetActive.
  instance().SetEngineManagerFactory(
      [](TKVNEngineType) { return std::make_unique<FailingEngineManager>(); });
  std::vector<std::string> events;
  TKVNEngine& e = Engine();
  e.SetBeforeStart([&](pw::TObject*) { events.push_back("BeforeStart"); });
  e.SetAfterStart([&](pw::TObject*) { events.push_back("AfterStart"); });
  e.SetBeforeStop([&](pw::TObject*) { events.push_back("BeforeStop"); });
  e.SetAfterStop([&](pw::TObject*) { events.push_back("AfterStop"); });
  // A value other than the default, to show that the failed start does not reset the settings.
  e.SetConfigName("Kept");
  try {
    e.SetActive(true);
    FAIL() << "the start did not fail";
  } catch (const EKVNError& error) {
    // The number and text arrive separately, and Message joins them behind a fixed prefix.
    EXPECT_EQ(602, error.ErrorCode());
    EXPECT_EQ("The engine cannot start", error.ErrorMsg());
    EXPECT_EQ("Kelvarin Error #602 The engine cannot start", error.Message());
  }
  // AfterStart is missing because the start never completed, while both stop events show that it
  // was undone by a regular stop.
  EXPECT_EQ((std::vector<std::string>{"BeforeStart", "BeforeStop", "AfterStop"}), events);
  EXPECT_FALSE(e.Active());
  EXPECT_EQ("Kept", e.ConfigName());
}

TEST_F(EngineTest, AutoSessionNumbersReuseTheLowestFree) {
  // The numbers are counted for the whole process, so this expects that none is in use when the
  // test begins.
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < 3; ++i) numbers.push_back(TKVNEngine::AllocAutoSessionNumber());
  EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2}), numbers);
  TKVNEngine::FreeAutoSessionNumber(1);
  TKVNEngine::FreeAutoSessionNumber(-1);  // no number: nothing
  // 1 is the only gap among 0 to 2 and is handed out again; with that filled, the next number is
  // 3.
  EXPECT_EQ(1, TKVNEngine::AllocAutoSessionNumber());
  EXPECT_EQ(3, TKVNEngine::AllocAutoSessionNumber());
  // Gives all four back, or a later user of the numbers would start at 4.
  for (std::int32_t n : {0, 1, 2, 3}) TKVNEngine::FreeAutoSessionNumber(n);
}

TEST_F(EngineTest, FindAndGetSession) {
  // An empty name stands for the default session.
  EXPECT_EQ(&DefaultSession(), TKVNEngine::FindSession(""));
  EXPECT_EQ("Default", DefaultSession().SessionName());
  EXPECT_EQ("Auto-Created Default Session", DefaultSession().SessionDescription());
  // Session names match without regard to case or trailing blanks.
  EXPECT_EQ(&DefaultSession(), TKVNEngine::FindSession("DEFAULT  "));
  // FindSession answers an unknown name with null, GetSession with an error, so only the former's
  // result needs a check.
  EXPECT_EQ(nullptr, TKVNEngine::FindSession("Missing"));
  EXPECT_EQ("Session name 'Missing' is not valid",
            EngineRefusalOf([] { TKVNEngine::GetSession("Missing"); }));
  // Naming the session is enough for it to be found; nothing else registers it here.
  TKVNSession other(nullptr);
  other.SetSessionName("Other");
  EXPECT_EQ(&other, TKVNEngine::GetSession("other"));
}

TEST_F(EngineTest, EKVNErrorOfAnEngineAndOfAForeignException) {
  // The arguments are number, text, line and column, and each comes back through its own accessor.
  EKVNError engine(EKVNException(401, "The table X does not exist", 3, 7));
  EXPECT_EQ(401, engine.ErrorCode());
  EXPECT_EQ("The table X does not exist", engine.ErrorMsg());
  EXPECT_EQ("Kelvarin Error #401 The table X does not exist", engine.Message());
  EXPECT_EQ(3, engine.ErrorLine());
  EXPECT_EQ(7, engine.ErrorColumn());
  // An exception from outside the engine has no number of its own and gets 9999; its message stays
  // without the engine's prefix, and line and column are 0.
  EKVNError foreign(std::runtime_error("disk on fire"));
  EXPECT_EQ(9999, foreign.ErrorCode());
  EXPECT_EQ("disk on fire", foreign.ErrorMsg());
  EXPECT_EQ("disk on fire", foreign.Message());
  EXPECT_EQ(0, foreign.ErrorLine());
  EXPECT_EQ(0, foreign.ErrorColumn());
}

TEST(EngineCallRule, OutcomesOfAStopRequestAndOfFailures) {
  // The outcome argument decides only what a stop request does: Abort turns it into EAbort, while
  // Ignore and None make the call return false. True means that the call ran to its end.
  auto stop = [] { throw EKVNAbortException("stopped"); };
  EXPECT_THROW(EngineCall(TKVNAbortOutcome::Abort, stop), pw::EAbort);
  EXPECT_FALSE(EngineCall(TKVNAbortOutcome::Ignore, stop));
  EXPECT_FALSE(EngineCall(TKVNAbortOutcome::None, stop));
  EXPECT_TRUE(EngineCall(TKVNAbortOutcome::None, [] {}));
  try {
    // Even with None, a real failure is raised as an error and not reported as false.
    EngineCall(TKVNAbortOutcome::None, [] { throw EKVNException(501, "Login failed (x)"); });
    FAIL();
  } catch (const EKVNError& error) {
    EXPECT_EQ(501, error.ErrorCode());
  }
  // An EKVNError from a nested component call keeps its number.
  try {
    // Wrapping it again as a foreign exception would have turned 403 into 9999.
    EngineCall(TKVNAbortOutcome::None,
               [] { throw EKVNError(EKVNException(403, "read-only")); });
    FAIL();
  } catch (const EKVNError& error) {
    EXPECT_EQ(403, error.ErrorCode());
  }
  // A thrown value that is no exception object leaves EngineCall unchanged.
  EXPECT_THROW(EngineCall(TKVNAbortOutcome::None, [] { throw 42; }), int);
}

TEST_F(EngineTest, ServerSessionEventsReachTheHandlerWithTheUserObject) {
  TKVNServerSession session;
  session.SessionID = 7;
  session.UserName = "Administrator";
  pw::TObject marker;
  // The slot is passed by reference, so an object the handler puts there at seOpen is handed back
  // to it at seClose.
  pw::TObject* slot = nullptr;
  std::vector<TKVNServerSessionEventType> seen;
  instance().DoServerSessionEvent(TKVNServerSessionEventType::seOpen, session, slot);
  EXPECT_EQ(nullptr, slot);  // no handler: nothing
  // The handler refers to marker and seen by reference, so both must outlive the events sent
  // below.
  Engine().SetOnServerSessionEvent([&](pw::TObject* sender, TKVNServerSessionEventType type,
                                       const TKVNServerSession& s, pw::TObject*& user_object) {
    EXPECT_EQ(&Engine(), sender);
    EXPECT_EQ(7, s.SessionID);
    EXPECT_EQ("Administrator", s.UserName);
    seen.push_back(type);
    if (type == TKVNServerSessionEventType::seOpen) user_object = &marker;
    // The handler clears the slot itself, which is what the last check on it relies on.
    if (type == TKVNServerSessionEventType::seClose) {
      EXPECT_EQ(&marker, user_object);
      user_object = nullptr;
    }
  });
  instance().DoServerSessionEvent(TKVNServerSessionEventType::seOpen, session, slot);
  EXPECT_EQ(&marker, slot);
  instance().DoServerSessionEvent(TKVNServerSessionEventType::seClose, session, slot);
  EXPECT_EQ(nullptr, slot);
  // Three events were sent, but the first came before there was a handler and is not counted.
  EXPECT_EQ(2u, seen.size());
}

TEST_F(EngineTest, LoadedAppliesTheActiveValueReadFromTheForm) {
  pw::TComponent form(nullptr);
  // Created before loading begins and with the form as its owner, so the form's loading state
  // reaches it and the test does not delete it.
  auto* engine = new TKVNEngine(&form);
  form.BeginLoading();
  // During loading the value is only remembered, so that a start cannot happen before the
  // remaining settings have been read; EndLoading then applies it.
  engine->SetActive(true);
  EXPECT_FALSE(engine->Active());
  form.EndLoading();
  EXPECT_TRUE(engine->Active());
}

}  // namespace
}  // namespace kvn
