// The information tables of the Configuration database, queried with SQL: what each user sees,
// that secrets never show, and when a table is read again.
#include "dbengine/session/config_information_fillers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

using testing::AddUser;
using testing::kAdminPassword;
using testing::Rows;
using testing::SessionEngine;

// Every test starts with an administrator session on one engine and opens further sessions on that
// same engine, so a change made by one session can be checked through another. All SQL goes
// through the calling session's own Configuration database.
class ConfigTables : public ::testing::Test {
 protected:
  // Leaves four accounts: the built-in Administrator and System, plus Ann and Bob. The counts and
  // name lists in the tests rest on these.
  void SetUp() override {
    admin_ = OpenWithTables("Administrator", kAdminPassword);
    AddUser(*admin_, "Ann", "Door");
    // Bob is created in SQL so that his password text passes through a statement; the log test
    // later searches for it.
    Run(*admin_, "CREATE USER Bob PASSWORD 'Secret1' DESCRIPTION 'Bob the builder'");
  }

  // Opens a further session on the shared engine. OpenSession comes before Login, and a refused
  // login throws out of here before any session is returned.
  std::unique_ptr<TKVNLocalSessionManager> OpenWithTables(const std::string& user,
                                                          const std::string& password) {
    auto session = std::make_unique<TKVNLocalSessionManager>(&engine_.engine, true);
    session->OpenSession("HOST:100", user, user + " session");
    session->Login(user, password);
    return session;
  }

  static TKVNLocalDatabaseManager& Configuration(TKVNLocalSessionManager& session) {
    return *session.ConfigurationDatabase();
  }
  static void Run(TKVNLocalSessionManager& session, const std::string& sql) {
    Configuration(session).ExecuteStatement(sql);
  }
  // The statement is declared before the cursor, so the cursor is destroyed first. A statement
  // that yields no cursor gives an empty list, just like a query without rows.
  static std::vector<std::string> Select(TKVNLocalSessionManager& session,
                                         const std::string& sql) {
    std::unique_ptr<TKVNStatementManager> statement(
        Configuration(session).PrepareStatement(sql));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    return cursor != nullptr ? Rows(*cursor) : std::vector<std::string>{};
  }
  // Returns 0 when the action throws nothing. Only EKVNException is turned into a code; another
  // exception type escapes and fails the test.
  static std::int32_t CodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EKVNException& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  SessionEngine engine_;
  // Declared after engine_ and so destroyed before it, because the session manager was given a
  // pointer to the engine.
  std::unique_ptr<TKVNLocalSessionManager> admin_;
};

TEST_F(ConfigTables, UsersShowNoPasswordsAndANonAdministratorOnlyItself) {
  // Ann and Bob both have passwords, so NULL in the second column shows that the value is
  // withheld, not that it is unset. Ann's last NULL is a description she was never given.
  EXPECT_EQ((std::vector<std::string>{"Administrator|NULL|Administrator User",
                                      "Ann|NULL|NULL", "Bob|NULL|Bob the builder",
                                      "System|NULL|System User"}),
            Select(*admin_, "SELECT Name, Password, Description FROM Users ORDER BY Name"));
  auto ann = OpenWithTables("Ann", "Door");
  EXPECT_EQ((std::vector<std::string>{"Ann|NULL"}),
            Select(*ann, "SELECT Name, Password FROM Users"));
  EXPECT_EQ((std::vector<std::string>{"Public|Ann|System"}),
            Select(*ann, "SELECT Name, GrantedTo, GrantedBy FROM UserRoles"));
  EXPECT_EQ((std::vector<std::string>{"Public"}), Select(*ann, "SELECT Name FROM Roles"));
}

TEST_F(ConfigTables, TheLogAndTheJobsAreForAdministratorsOnly) {
  auto ann = OpenWithTables("Ann", "Door");
  // This refused DROP has to run before the administrator's query below: it leaves the log entry
  // that query looks for.
  EXPECT_NE(0, CodeOf([&] { Run(*ann, "DROP USER Bob"); }));
  // Tables a user may not read are missing to their statements.
  EXPECT_EQ(700, CodeOf([&] { Select(*ann, "SELECT * FROM LogEvents"); }));
  EXPECT_EQ(700, CodeOf([&] { Select(*ann, "SELECT * FROM Jobs"); }));
  // The administrator sees the failure, with its operation and code, but no password text.
  const std::vector<std::string> errors = Select(
      *admin_, "SELECT \"Function\", \"ErrorCode\", \"User\" FROM LogEvents WHERE Category = 'Error'");
  // Searches for the one row instead of comparing the whole list, so other logged errors do not
  // disturb the test.
  EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), "Drop User|502|Ann"));
  for (const std::string& row :
       Select(*admin_, "SELECT Description FROM LogEvents"))
    EXPECT_EQ(std::string::npos, row.find("Secret1")) << row;
}

TEST_F(ConfigTables, AChangeMadeByAnotherSessionShowsAtTheNextQuery) {
  // Administrator, Ann and Bob make 3. Carl, added by the other session, makes 4, and dropping him
  // brings the count back to 3.
  EXPECT_EQ((std::vector<std::string>{"3"}), Select(*admin_, "SELECT COUNT(*) FROM Users "
                                                             "WHERE Name <> 'System'"));
  auto other = OpenWithTables("Administrator", kAdminPassword);
  Run(*other, "CREATE USER Carl PASSWORD 'x1'");
  EXPECT_EQ((std::vector<std::string>{"4"}), Select(*admin_, "SELECT COUNT(*) FROM Users "
                                                             "WHERE Name <> 'System'"));
  // Its own statements too.
  Run(*admin_, "DROP USER Carl");
  EXPECT_EQ((std::vector<std::string>{"3"}), Select(*admin_, "SELECT COUNT(*) FROM Users "
                                                             "WHERE Name <> 'System'"));
}

TEST_F(ConfigTables, DatabasesAndPrivilegesFollowWhatTheViewerMaySee) {
  Run(*admin_, "CREATE DATABASE Open IN MEMORY DESCRIPTION 'for all'");
  Run(*admin_, "CREATE DATABASE Hidden IN MEMORY");
  // Open keeps the privileges a new database gives to Public, and Hidden loses both SELECT and
  // EXECUTE, so Ann has no way left to see it.
  Run(*admin_, "REVOKE SELECT ON DATABASE Hidden FROM Public");
  Run(*admin_, "REVOKE EXECUTE ON DATABASE Hidden FROM Public");
  EXPECT_EQ((std::vector<std::string>{"Hidden|NULL|TRUE", "Open|for all|TRUE"}),
            Select(*admin_, "SELECT Name, Description, InMemory FROM Databases ORDER BY Name"));
  auto ann = OpenWithTables("Ann", "Door");
  EXPECT_EQ((std::vector<std::string>{"Open"}), Select(*ann, "SELECT Name FROM Databases"));
  // Ann sees the grants to Public (a role she holds), not the Administrator's own.
  for (const std::string& row :
       Select(*ann, "SELECT Name, Privilege, GrantedTo FROM DatabasePrivileges"))
    EXPECT_EQ(0u, row.find("Open|")) << row;
  // Guards the loop above, which would also pass on an empty result.
  EXPECT_FALSE(Select(*ann, "SELECT * FROM DatabasePrivileges WHERE GrantedTo = 'Public'")
                   .empty());
  EXPECT_TRUE(Select(*ann, "SELECT * FROM DatabasePrivileges WHERE GrantedTo = 'Administrator'")
                  .empty());
}

TEST_F(ConfigTables, StoresShowNoSecretsAndFilesListTheFilesStore) {
  Run(*admin_, "CREATE STORE Files AS LOCAL PATH 'files'");
  Run(*admin_,
      "CREATE STORE Far AS REMOTE HOST 'far' PORT 12010 USER u PASSWORD 'StorePw' STORE s "
      "SIGNATURE 'Sig' ENCRYPTED WITH PASSWORD 'Enc'");
  // Far was created with a password, a signature and an encryption password, yet all three read
  // NULL; only the Encrypted flag tells that encryption is on. COALESCE turns a missing flag into
  // FALSE.
  EXPECT_EQ((std::vector<std::string>{"Far|Remote|far|u|NULL|NULL|NULL|TRUE",
                                      "Files|Local|NULL|NULL|NULL|NULL|NULL|FALSE"}),
            Select(*admin_,
                   "SELECT Name, Type, Host, UserName, Password, Signature, "
                   "EncryptionPassword, COALESCE(Encrypted, FALSE) FROM Stores ORDER BY Name"));
  // Defining a store named Files is not enough: the table stays empty until SET FILES STORE
  // selects one.
  EXPECT_TRUE(Select(*admin_, "SELECT * FROM Files").empty());
  Run(*admin_, "SET FILES STORE TO Files");
  std::filesystem::create_directory(std::filesystem::path(engine_.folder.Path()) / "files");
  // The temporary stream closes at the end of the statement, so the five characters are on disk
  // before the query reads the size 5.
  std::ofstream(std::filesystem::path(engine_.folder.Path()) / "files" / "a.txt") << "12345";
  EXPECT_EQ((std::vector<std::string>{"a.txt|5"}), Select(*admin_, "SELECT Name, Size FROM Files"));
  // Files is read again at every open.
  std::ofstream(std::filesystem::path(engine_.folder.Path()) / "files" / "b.txt") << "1";
  // No statement changed the configuration since the last query, so b.txt can appear only if the
  // folder is listed again.
  EXPECT_EQ(2u, Select(*admin_, "SELECT Name FROM Files").size());
}

TEST_F(ConfigTables, RegisteredDataTypesAndLocalServerTables) {
  const std::vector<std::string> types =
      Select(*admin_, "SELECT Name, BinarySize FROM DataTypes WHERE Name = 'Integer'");
  EXPECT_EQ((std::vector<std::string>{"Integer|4"}), types);
  EXPECT_EQ(34u, Select(*admin_, "SELECT Name FROM DataTypes").size());
  // On a local engine the server tables exist but hold no rows, so selecting from them succeeds
  // instead of failing as a missing table.
  for (const char* table : {"ServerSessions", "ServerSessionLocks", "ServerSessionStatistics"})
    EXPECT_TRUE(Select(*admin_, std::string("SELECT * FROM ") + table).empty()) << table;
}

}  // namespace
}  // namespace kvn
