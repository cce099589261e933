// The table layer running in a real local session: rows of Documents written and read back
// with their default, generated and computed columns worked out by the session's evaluator,
// triggers run as the System user while the session still reports the logged-in user, and
// a failing trigger written to the configuration's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/triggers.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/storage/table_manager.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/session/session_test_support.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {
namespace {

// The database side stays a double (the local database manager comes later); the session and
// its evaluator are the real ones, with the configuration beside the database's files.
class RealSessionHost : public TKVNObjectManagerHost {
 public:
  RealSessionHost(TKVNFileManager& files, const std::string& lock_file)
      : locks_(&database_object_, &files) {
    engine_.Settings().SetConfigPath(std::filesystem::path(lock_file).parent_path().string());
    session = std::make_unique<TKVNLocalSessionManager>(&engine_, false);
    session->OpenSession("HOST:7", "Tables", "");
    session->Login("Administrator", kAdminPassword);
    locks_.SetLockFileName(lock_file);
    locks_.Open();
  }

  TKVNLockManager& GetLockManager() override { return locks_; }
  TKVNSessionServices& GetSession() override { return *session; }
  TKVNDatabaseServices& GetDatabase() override { return database; }
  TKVNExprEvaluator& GetEvaluator() override { return *session->Evaluator(); }
  std::unique_ptr<TKVNCursor> MakeCursor(TKVNVirtualTableManager&, const std::string&, bool,
                                         bool, bool) override {
    return nullptr;
  }
  const TKVNTableSessionSettings& GetTableSettings() override { return settings; }

 private:
  TKVNEngineManager engine_;

 public:
  std::unique_ptr<TKVNLocalSessionManager> session;
  DatabaseServicesDouble database{"Manual"};
  TKVNTableSessionSettings settings;

 private:
  TestObject database_object_{"database", "Manual", TKVNLockRegionKind::Database};
  TestLockManager locks_;
};

struct DocumentsOnSession : SessionBasis<RealSessionHost> {
  DocumentsOnSession(TKVNFileManager& files, const std::string& folder)
      : SessionBasis(files, folder) {
    SignStorage();
    documents = BuildDocuments(catalog);
  }
  TKVNTableManager& Open() {
    return *static_cast<TKVNTableManager*>(managers.OpenObject(documents, kLockShared));
  }
  TKVNTrigger* AddTrigger(const std::string& name, std::int32_t time, std::int32_t event,
                          const std::string& condition) {
    auto* trigger = static_cast<TKVNTrigger*>(documents->Triggers()->NewObject());
    trigger->SetName(name);
    trigger->SetActionTime(time);
    trigger->SetEventType(event);
    trigger->Body()->SetText("TRIGGER \"" + name + "\"\r\nBEGIN\r\n\r\nEND");
    trigger->Condition()->SetText(condition);
    test::TestConfig::Added(*documents->Triggers(), trigger);
    trigger->Prepare();
    return trigger;
  }
  TKVNLocalSessionManager& Session() { return *host.session; }

  TKVNBaseTable* documents = nullptr;
};

class TablesOnSession : public TableManagerTest {};

TEST_F(TablesOnSession, RowsAreWrittenAndReadBackWithTheSessionsEvaluator) {
  DocumentsOnSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  DocumentRow first(table);
  first.Set("_fkContents", "7").Set("_fkUser", "anna").Set("_Document", "apple pear");
  EXPECT_EQ(1, first.Insert());
  DocumentRow second(table);
  second.Set("_fkContents", "8").Set("_Document", "plum");
  EXPECT_EQ(2, second.Insert());
  EXPECT_EQ("!", second.Get("_fkUser"));
  EXPECT_EQ("8002", second.Get("_Key"));
  DocumentRow row(table);
  row.Load(1);
  EXPECT_EQ("ANNA", row.Get("_Owner"));
  EXPECT_EQ("7001", row.Get("_Key"));
  EXPECT_EQ("apple pear", row.Get("_Document"));
  table.Close(false, true);
}

TEST_F(TablesOnSession, AFailingTriggerIsLoggedUnderTheLoggedInUserAndTheUserComesBack) {
  DocumentsOnSession session(files_, folder_.Path());
  // The condition cannot be worked out for this row: the trigger fails.
  session.AddTrigger("Breaks", kTriggerBefore, kTriggerInsert,
                     "CAST(NewRow._fkUser AS INTEGER) = 1");
  // The privilege check finds the session's user by name in the catalog's configuration.
  session.documents->Grant(session.config.User(kSystemUserName),
                           session.config.User("Administrator"), kPrivilegeInsert);
  TKVNTableManager& table = session.Open();
  TKVNUser* admin = session.Session().CurrentUser();
  DocumentRow row(table);
  row.Set("_fkContents", "7").Set("_fkUser", "anna").Set("_Document", "apple");
  std::int32_t number = 0, counter = 0, version = 0;
  std::int32_t code = 0;
  try {
    table.InsertRow(row.Values(), number, false, counter, version);
  } catch (const EKVNException& e) {
    code = e.ErrorCode();
  }
  EXPECT_NE(0, code);
  EXPECT_EQ(admin, session.Session().CurrentUser()) << "the user comes back";
  EXPECT_EQ(0, session.Session().UserStackDepth());
  std::vector<TKVNLogEvent> events = LogEvents(session.Session());
  ASSERT_EQ(2u, events.size());  // the login, then the trigger
  EXPECT_EQ(kLogCategoryError, events[1].Category);
  EXPECT_EQ(153, events[1].Function);
  EXPECT_EQ(code, events[1].ErrorCode);
  EXPECT_EQ("Administrator", events[1].User) << "not the System user the trigger ran as";
  EXPECT_EQ(0, table.GetRowCount());
  table.Close(false, true);
}

}  // namespace
}  // namespace kvn::testing
