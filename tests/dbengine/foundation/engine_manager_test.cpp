/*
 * Exercises the engine manager: opening and closing, its settings, signature checks, the session
 * table, unique timestamps and the choice of file manager. Sessions enter the engine's table when
 * they are constructed with it, and closing the engine empties that table. Settings can be changed
 * only while the engine is closed, so tests that alter them do so before Open or after Close. A
 * session found with a lock has to be unlocked before it can be taken again.
 */
#include <gtest/gtest.h>

#include <string>

#include "dbengine/foundation/engine_error.h"
#include "tests/dbengine/foundation/error_code_support.h"
#include "dbengine/foundation/engine_manager.h"

namespace kvn {
namespace {

// A session with nothing behind it: just enough to sit in the engine's table.
class FakeSession : public TKVNEngineSessionManager {
 public:
  using TKVNEngineSessionManager::TKVNEngineSessionManager;
  std::string GetCurrentUserName() override { return "Administrator"; }
  std::int32_t GetTicks() override { return 0; }
  std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) override { return end - start; }
  void Login(const std::string&, const std::string&) override {}
  void Logout() override {}
  std::string GetCollationName(std::int32_t collation) override {
    return Engine()->GetCollationName(collation);
  }
  TKVNDatabaseManager* OpenDatabase(const std::string&) override { return nullptr; }
  TKVNStoreManager* OpenStore(const std::string&, bool, bool) override { return nullptr; }
  // Counted so that a test can see how often the engine disconnected this session.
  void Disconnect() override { ++disconnects; }
  int disconnects = 0;
};

// The clock of this engine stands still unless a test moves it.
class StillClockEngine : public TKVNEngineManager {
 public:
  std::int64_t now = 1000000;
 protected:
  // The engine reads its clock through this override, so a test decides what time it sees by
  // setting now.
  std::int64_t CurrentTimestamp() override { return now; }
};

using testing::ErrorCodeOf;

TEST(EngineManager, OpensAndClosesAndClosingFreesTheSessions) {
  TKVNEngineManager engine;
  EXPECT_FALSE(engine.IsOpen());
  engine.Open();
  // Opening twice isn't counted: the single Close below is enough to close the engine.
  engine.Open();
  EXPECT_TRUE(engine.IsOpen());
  // The pointer isn't kept because the engine takes the session over; deleting it here as well
  // would free it twice.
  new FakeSession(&engine, false);
  new FakeSession(&engine, false);
  EXPECT_EQ(engine.SessionCount(), 2);
  engine.Close();
  EXPECT_FALSE(engine.IsOpen());
  EXPECT_EQ(engine.SessionCount(), 0);
}

TEST(EngineManager, DefaultsAndVersion) {
  TKVNEngineManager engine;
  TKVNEngineManagerSettings& settings = engine.Settings();
  EXPECT_EQ(engine.EngineVersion(), 20500);
  EXPECT_EQ(engine.EngineBuild(), 9);
  EXPECT_TRUE(settings.StandardNullBehavior());
  EXPECT_EQ(settings.Signature(), "kqz_marplonit");
  EXPECT_EQ(settings.EncryptionPassword(), "quirnbatole");
  EXPECT_EQ(settings.AdministratorPassword(), "QXWvorlemp");
  EXPECT_EQ(settings.ConfigName(), "KVNConfig");
  EXPECT_EQ(settings.ConfigExtension(), ".KVNCfg");
  EXPECT_EQ(settings.LockExtension(), ".KVNLck");
  EXPECT_EQ(settings.LogExtension(), ".KVNLog");
  EXPECT_EQ(settings.MaxLogFileSize(), 1048576);
  EXPECT_EQ(settings.LogCategories(), 7u);
  EXPECT_EQ(settings.CatalogName(), "KVNDatabase");
  EXPECT_EQ(settings.TablePublishExtension(), ".KVNPbl");
  EXPECT_EQ(settings.OldExtension(), ".Old");
  EXPECT_EQ(settings.UpdateExtension(), ".KVNUpd");
  // The path depends on the machine, so the test asks only that there is one.
  EXPECT_FALSE(settings.TempTablesPath().empty());
}

TEST(EngineManager, ASettingChangedWhileOpenIsRefusedWith408) {
  TKVNEngineManager engine;
  engine.Open();
  TKVNEngineManagerSettings& settings = engine.Settings();
  try {
    settings.SetConfigName("Other");
    FAIL() << "an open engine took a new setting";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 408);
    // what() also carries the error prefix, so the text is searched for, not compared as a whole.
    EXPECT_NE(std::string(error.what()).find(
                  "The Kelvarin engine cannot be open when performing this operation "
                  "(MODIFY ENGINE)"),
              std::string::npos);
  }
  // The refused call must leave the old value in place.
  EXPECT_EQ(settings.ConfigName(), "KVNConfig");
  EXPECT_EQ(ErrorCodeOf([&] { settings.SetSignature("new"); }), 408);
  EXPECT_EQ(ErrorCodeOf([&] { settings.SetAdministratorPassword("new"); }), 408);
  TKVNEngineManager other;
  // Both engines still hold the defaults, yet Assign is refused: unlike the single setters below,
  // it doesn't let equal values through.
  EXPECT_EQ(ErrorCodeOf([&] { settings.Assign(&other.Settings()); }), 408);
  // An equal name, ignoring case and trailing blanks, is no change at all.
  EXPECT_EQ(ErrorCodeOf([&] { settings.SetConfigName("kvnconfig  "); }), 0);
  // The stored spelling stays as it was, which shows that the call changed nothing.
  EXPECT_EQ(settings.ConfigName(), "KVNConfig");
  // 1048576 is the default size, so this too counts as no change.
  EXPECT_EQ(ErrorCodeOf([&] { settings.SetMaxLogFileSize(1048576); }), 0);
  engine.Close();
  settings.SetConfigName("Other");
  EXPECT_EQ(settings.ConfigName(), "Other");
}

TEST(EngineManager, MaxLogFileSizeHasAFloor) {
  TKVNEngineManager engine;
  // A size below the floor is raised to 262144 without an error.
  engine.Settings().SetMaxLogFileSize(1000);
  EXPECT_EQ(engine.Settings().MaxLogFileSize(), 262144);
}

TEST(EngineManager, DefaultSignatureStaysValidBesideTheCurrentOne) {
  TKVNEngineManager engine;
  TKVNDigest default_digest;
  // Copied before the signature changes, because SignatureDigest follows the current signature and
  // would no longer give the default one.
  default_digest.Assign(engine.Settings().SignatureDigest());
  engine.Settings().SetSignature("site_signature");
  TKVNDigest current;
  current.DigestString("site_signature");
  TKVNDigest stranger;
  stranger.DigestString("somebody_else");
  EXPECT_TRUE(engine.Settings().IsValidSignature(current));
  // The default signature is still accepted although the current digest, as the last check shows,
  // is no longer the default one.
  EXPECT_TRUE(engine.Settings().IsValidSignature(default_digest));
  EXPECT_FALSE(engine.Settings().IsValidSignature(stranger));
  EXPECT_FALSE(engine.Settings().SignatureDigest().IsEqual(default_digest));
}

TEST(EngineManager, AssignCopiesEverySettingAndDigest) {
  TKVNEngineManager source;
  source.Settings().SetEncryptionPassword("secret");
  source.Settings().SetCatalogName("Books");
  TKVNEngineManager target;
  target.Settings().Assign(&source.Settings());
  // A null source is ignored. It must not put the defaults back, or the catalog name checked next
  // would be lost.
  target.Settings().Assign(nullptr);
  EXPECT_EQ(target.Settings().CatalogName(), "Books");
  EXPECT_TRUE(target.Settings().PasswordDigest().IsEqual(source.Settings().PasswordDigest()));
}

TEST(EngineManager, SessionsAreFoundAndLockedByID) {
  TKVNEngineManager engine;
  auto* first = new FakeSession(&engine, false);
  auto* second = new FakeSession(&engine, false);
  second->OpenSession("host:12", "Main", "");
  TKVNEngineSessionManager* found = nullptr;
  // The same session is locked further down with no release in between, so this lookup, with false
  // as its last argument, must leave no lock behind.
  EXPECT_TRUE(engine.LockSessionByID(second->Handle(), found, 0, "", "", false, 0, 1, false));
  EXPECT_EQ(found, second);
  // No session has the id 99. The result is false, and found is set to null instead of keeping the
  // session from the call before.
  EXPECT_FALSE(engine.LockSessionByID(99, found, 0, "", "", false, 0, 1, true));
  EXPECT_EQ(found, nullptr);

  // Locked by id, the session can't be taken again until it is released.
  EXPECT_TRUE(engine.LockSessionByID(second->Handle(), found, 0, "main", "host:12", false, 0, 1,
                                     true));
  // The lock isn't re-entrant: even the thread that holds it can't take it a second time.
  EXPECT_FALSE(second->TryLockSession(1, 0));
  // A session that exists but is held raises 506, which tells it apart from an unknown id, where
  // the call returns false.
  EXPECT_EQ(ErrorCodeOf([&] {
              engine.LockSessionByID(second->Handle(), found, 0, "", "", true, 0, 2, true);
            }),
            506);
  // The counter has been running since the session was made, so 2 is the total over the calls so
  // far.
  EXPECT_EQ(second->disconnects, 2);
  second->UnlockSession();

  // Another client's identity doesn't get the session, and leaves it unlocked.
  EXPECT_FALSE(engine.LockSessionByID(second->Handle(), found, 0, "Main", "host:13", false, 0, 1,
                                      true));
  EXPECT_TRUE(second->TryLockSession(1, 0));
  second->UnlockSession();

  // The id is a cursor: 0 stands before the first session, and each success moves it to the
  // session found. The third call therefore finds nothing after the second session and returns
  // false.
  std::int32_t id = 0;
  EXPECT_TRUE(engine.NextSession(id, found, 0, 1, true, 0));
  EXPECT_EQ(found, first);
  EXPECT_TRUE(engine.NextSession(id, found, 0, 1, false, 0));
  EXPECT_EQ(found, second);
  EXPECT_FALSE(engine.NextSession(id, found, 0, 1, false, 0));
  // The first step asked for a lock and the second didn't, so only this session has to be
  // released.
  first->UnlockSession();

  second->LockSession(1, 0);
  id = first->Handle();
  EXPECT_EQ(ErrorCodeOf([&] { engine.NextSession(id, found, 0, 2, true, 0); }), 506);
  // The failed step leaves the id where it was, so the same step can be tried again.
  EXPECT_EQ(id, first->Handle());
  // With the held session's own handle as the last argument, the step no longer fails on its lock.
  EXPECT_TRUE(engine.NextSession(id, found, 0, 1, true, second->Handle()));
  second->UnlockSession();
  // Deleting a session takes it out of the engine's table, with no separate call to remove it.
  delete first;
  EXPECT_EQ(engine.SessionCount(), 1);
}

// A result is the clock's time or the last timestamp plus one, whichever is greater. With the
// clock at S the calls give S and S+1; with the clock back at S-500 the next is S+2; after the
// last timestamp is raised to S+5000 it is S+5001.
TEST(EngineManager, UniqueTimestampsIncreaseWhenTheClockStandsOrGoesBack) {
  StillClockEngine engine;
  // Set ahead of what the engine already holds, so that the first result is the clock's own time.
  std::int64_t start = engine.LastTimestamp() + 1000;
  engine.now = start;
  std::int64_t a = engine.NextUniqueTimestamp();
  EXPECT_EQ(a, start);
  std::int64_t b = engine.NextUniqueTimestamp();
  EXPECT_EQ(b, a + 1);
  engine.now -= 500;
  EXPECT_EQ(engine.NextUniqueTimestamp(), b + 1);
  engine.RaiseLastTimestamp(start + 5000);
  EXPECT_EQ(engine.NextUniqueTimestamp(), start + 5001);
  engine.RaiseLastTimestamp(10);
  engine.now = start + 9000;
  EXPECT_EQ(engine.NextUniqueTimestamp(), start + 9000);
}

TEST(EngineManager, FileManagersAndCollationNames) {
  TKVNEngineManager engine;
  TKVNFileManager* config = engine.GetFileManager(true, false);
  // These two database names lead to the configuration's file manager, whichever value the last
  // argument has. Comparing pointers shows that it is the same object and not an equal one.
  EXPECT_EQ(engine.GetDatabaseFileManager(false, "configuration", false), config);
  EXPECT_EQ(engine.GetDatabaseFileManager(false, "__cursor__cache", true), config);
  TKVNFileManager* memory = engine.GetDatabaseFileManager(true, "Books", false);
  EXPECT_NE(memory, config);
  // For an ordinary database that isn't in memory, the last argument chooses between the two
  // operating system file managers.
  EXPECT_EQ(engine.GetDatabaseFileManager(false, "Books", true), engine.GetOSFileManager(true));
  EXPECT_EQ(engine.GetFileManager(false, false), engine.GetOSFileManager(false));
  EXPECT_NE(engine.GetOSFileManager(false), engine.GetOSFileManager(true));
  // Bit 20 alone leaves the locale part at 0, the binary entry abbreviated ANSI, and adds _CI to
  // the name.
  EXPECT_EQ(engine.GetCollationName(1 << 20), "ANSI_CI");
}

}  // namespace
}  // namespace kvn
