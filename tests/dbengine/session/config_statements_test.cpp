// Configuration statements run as SQL through a session whose configuration lies on disk: what
// they change in the configuration file, who may run them, the status messages and the log.
#include "dbengine/session/config_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_store_manager.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

using testing::AddUser;
using testing::ErrorOf;
using testing::EventLines;
using testing::kAdminPassword;
using testing::RunInConfiguration;
using testing::RecordStatus;
using testing::SessionEngine;

// Every test starts with session_ logged in as the administrator and an ordinary user Ann in the
// configuration. A statement goes through Run, and its effect is read back with FindDatabase or
// FindUser, often in a second session from Other, which sees only what reached the configuration
// file.
class ConfigStatements : public ::testing::Test {
 protected:
  // Ann gets no role beyond what AddUser gives her, so she stands for the user without
  // administrator privileges in the tests below.
  void SetUp() override {
    session_ = engine_.Open("Main");
    AddUser(*session_, "Ann", "Door");
    session_->Login("Administrator", kAdminPassword);
  }

  // Runs the statement in the session's Configuration database.
  static void Run(TKVNLocalSessionManager& session, const std::string& sql) {
    RunInConfiguration(session, sql);
  }
  // The short form runs as the administrator. Tests of another user's rights pass that user's
  // session to the form above.
  void Run(const std::string& sql) { Run(*session_, sql); }

  // A second session on the same configuration folder, logged in.
  std::unique_ptr<TKVNLocalSessionManager> Other(const std::string& user,
                                                 const std::string& password) {
    // A failed login raises out of this method and the unique_ptr frees the half-made session, so
    // ErrorOf around Other reports the login's own error, such as 501 for a wrong password.
    auto other = engine_.Open("Other");
    other->Login(user, password);
    return other;
  }

  std::filesystem::path ConfigFolder() const { return engine_.folder.Path(); }

  // The lookup stands between BeginRead and EndRead, and a missing name gives nullptr instead of
  // an error. The result belongs to the session's configuration, so the session must outlive any
  // use of it.
  TKVNDatabaseContainer* FindDatabase(TKVNLocalSessionManager& session, const std::string& name) {
    session.ConfigManager()->BeginRead();
    auto* database = static_cast<TKVNDatabaseContainer*>(
        session.Config()->Databases()->FindByName(name, false));
    session.ConfigManager()->EndRead();
    return database;
  }

  TKVNUser* FindUser(TKVNLocalSessionManager& session, const std::string& name) {
    session.ConfigManager()->BeginRead();
    auto* user = static_cast<TKVNUser*>(session.Config()->Users()->FindByName(name, false));
    session.ConfigManager()->EndRead();
    return user;
  }

  // Declared before session_ so that it is destroyed after it: the session still has its engine
  // and folder while it shuts down.
  SessionEngine engine_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
};

TEST_F(ConfigStatements, CreateDatabaseWithAPathIsWrittenForEverySessionAndOpens) {
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  Run("CREATE DATABASE Manual PATH 'manual' DESCRIPTION 'The manual'");
  // The whole list is compared, so an extra message or a changed order fails as well: one message
  // at the start, one after success.
  EXPECT_EQ((std::vector<std::string>{"Creating the database Manual...",
                                      "The database Manual was created successfully"}),
            status);
  // Another session reads it from the file: path, owner and the creator's privileges.
  auto other = Other("Administrator", kAdminPassword);
  TKVNDatabaseContainer* manual = FindDatabase(*other, "Manual");
  ASSERT_NE(nullptr, manual);
  EXPECT_EQ("manual", manual->Path());
  EXPECT_FALSE(manual->InMemory());
  EXPECT_EQ("The manual", manual->Description());
  EXPECT_EQ("Administrator", manual->OwnerName());
  EXPECT_TRUE(manual->HasPrivilege(FindUser(*other, "Administrator"), kPrivilegeCreate));
  // Opening it makes its folder inside the configuration folder.
  TKVNDatabaseManager* opened = session_->OpenDatabase("Manual");
  // The statement gave the relative path 'manual', and it is resolved against the configuration
  // folder, not the working directory of the process.
  EXPECT_TRUE(std::filesystem::is_directory(ConfigFolder() / "manual"));
  opened->Close();
}

TEST_F(ConfigStatements, DropDatabaseDeletesItsFolderUnlessTheContentsAreKept) {
  Run("CREATE DATABASE Kept PATH 'kept'");
  Run("CREATE DATABASE Gone PATH 'gone'");
  // Each database is opened and closed once because opening is what makes the folder. Without this
  // there would be nothing on disk for the two drops to keep or delete.
  for (const char* name : {"Kept", "Gone"}) session_->OpenDatabase(name)->Close();
  ASSERT_TRUE(std::filesystem::is_directory(ConfigFolder() / "gone"));
  std::vector<std::string> status;
  // Recording starts after the CREATE statements, so status holds messages of the drops alone.
  RecordStatus(*session_, status);
  Run("DROP DATABASE Kept KEEP CONTENTS");
  Run("DROP DATABASE Gone");
  EXPECT_TRUE(std::filesystem::is_directory(ConfigFolder() / "kept"));
  EXPECT_FALSE(std::filesystem::exists(ConfigFolder() / "gone"));
  EXPECT_EQ(nullptr, FindDatabase(*session_, "Kept"));
  // The temporary session lives until the comparison is finished, and the pointer is only compared
  // with nullptr, never kept.
  EXPECT_EQ(nullptr, FindDatabase(*Other("Administrator", kAdminPassword), "Gone"));
  EXPECT_EQ("The database Gone was dropped successfully", status.back());
  // A second drop finds no definition any more and fails with 401.
  EXPECT_EQ("401 The database Gone does not exist", ErrorOf([&] { Run("DROP DATABASE Gone"); }));
}

TEST_F(ConfigStatements, ChecksComeFirstAndFailuresAreLoggedWithTheOperationCode) {
  auto ann = Other("Ann", "Door");
  std::vector<std::string> status;
  RecordStatus(*ann, status);
  // The privilege check names the operation and its object in the message, but not the rest of the
  // statement: IN MEMORY and the password below do not appear.
  EXPECT_EQ("502 Administrator privileges are required to perform this operation (CREATE "
            "DATABASE Sales)",
            ErrorOf([&] { Run(*ann, "CREATE DATABASE Sales IN MEMORY"); }));
  EXPECT_EQ("502 Administrator privileges are required to perform this operation (CREATE USER "
            "Bob)",
            ErrorOf([&] { Run(*ann, "CREATE USER Bob PASSWORD 'secret'"); }));
  // No start message was sent, nothing was written.
  EXPECT_TRUE(status.empty());
  EXPECT_EQ(nullptr, FindDatabase(*session_, "Sales"));
  const std::vector<std::string> lines = EventLines(*session_);
  // The logged line carries the same error code and text that the caller received, after two
  // leading numbers. It is searched for rather than expected at a fixed place, since other events
  // may be logged too.
  EXPECT_NE(lines.end(),
            std::find(lines.begin(), lines.end(),
                      "2 30 502 Administrator privileges are required to perform this operation "
                      "(CREATE DATABASE Sales)"));
  // The refused CREATE USER held the password 'secret', and no log line may repeat it.
  for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find("secret"));
}

TEST_F(ConfigStatements, SystemObjectsCannotBeDroppedByAnAdministrator) {
  // ErrorOf gives the code first, so stoi reads 200 and stops at the space. If the statement
  // succeeded the text would be "none", on which stoi throws, so the test fails in that case too.
  EXPECT_EQ(200, std::stoi(ErrorOf([&] { Run("DROP DATABASE Configuration"); })));
  EXPECT_EQ(200, std::stoi(ErrorOf([&] { Run("DROP USER System"); })));
  EXPECT_EQ(200, std::stoi(ErrorOf([&] { Run("DROP ROLE Public"); })));
  EXPECT_NE(nullptr, FindDatabase(*session_, "Configuration"));
}

TEST_F(ConfigStatements, RenameDatabaseToATakenNameChangesNothing) {
  Run("CREATE DATABASE First IN MEMORY");
  Run("CREATE DATABASE Second IN MEMORY");
  // Only the fact of a refusal is fixed here, not its code.
  EXPECT_NE("none", ErrorOf([&] { Run("RENAME DATABASE First TO Second"); }));
  EXPECT_NE(nullptr, FindDatabase(*session_, "First"));
  // The same source name works with a free target, which shows that the failed attempt left First
  // usable.
  Run("RENAME DATABASE First TO Third");
  auto other = Other("Administrator", kAdminPassword);
  EXPECT_EQ(nullptr, FindDatabase(*other, "First"));
  EXPECT_NE(nullptr, FindDatabase(*other, "Third"));
}

TEST_F(ConfigStatements, CreatedUsersHoldPublicAndLogIn) {
  Run("CREATE USER Bob PASSWORD 'Secret1' DESCRIPTION 'Bob'");
  auto bob = Other("Bob", "Secret1");
  TKVNUser* user = FindUser(*bob, "Bob");
  ASSERT_NE(nullptr, user);
  // No GRANT has run for Bob: creating the user is enough to give him Public.
  EXPECT_TRUE(user->HasRole(bob->Config()->PublicRole()));
  EXPECT_GT(user->LockNumber(), 0);
  // Lock numbers must differ between users, not just be positive.
  EXPECT_NE(FindUser(*bob, "Ann")->LockNumber(), user->LockNumber());
  // A name a user or a role has is refused.
  EXPECT_NE("none", ErrorOf([&] { Run("CREATE USER bob PASSWORD 'x'"); }));
  // Users and roles share one set of names, and the refusal of bob above shows that case does not
  // make a name different.
  EXPECT_NE("none", ErrorOf([&] { Run("CREATE ROLE Bob"); }));
}

TEST_F(ConfigStatements, UsersChangeTheirOwnPasswordButNoOneElses) {
  Run("CREATE USER Bob PASSWORD 'Secret1'");
  auto ann = Other("Ann", "Door");
  // Ann needs no administrator privileges for this statement because the user she alters is
  // herself.
  Run(*ann, "ALTER USER Ann PASSWORD 'Window'");
  EXPECT_EQ("502 Administrator privileges are required to perform this operation (ALTER USER "
            "Bob)",
            ErrorOf([&] { Run(*ann, "ALTER USER Bob PASSWORD 'Mine'"); }));
  // Her session ends first, so the logins below are made by new sessions that have to check the
  // password afresh.
  ann.reset();
  // The new password is the one that logs in now.
  EXPECT_EQ(501, std::stoi(ErrorOf([&] { Other("Ann", "Door"); })));
  EXPECT_NO_THROW(Other("Ann", "Window"));
  // The refused ALTER USER left Bob's password as it was.
  EXPECT_NO_THROW(Other("Bob", "Secret1"));
}

TEST_F(ConfigStatements, DropUserOfAUserLoggedInElsewhereFailsWith300) {
  Run("CREATE USER Bob PASSWORD 'Secret1'");
  // This session is kept alive on purpose: while Bob is logged in, his user cannot be dropped.
  auto bob = Other("Bob", "Secret1");
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  EXPECT_EQ(300, std::stoi(ErrorOf([&] { Run("DROP USER Bob"); })));
  // Unlike a missing privilege, this failure comes after the start message, so a closing message
  // has to tell that the drop did not complete.
  EXPECT_EQ((std::vector<std::string>{"Dropping the user Bob...",
                                      "The drop of the user Bob did not complete"}),
            status);
  EXPECT_NE(nullptr, FindUser(*session_, "Bob"));
  // Ending Bob's session releases his user, and the same statement then succeeds.
  bob.reset();
  Run("DROP USER Bob");
  EXPECT_EQ(nullptr, FindUser(*session_, "Bob"));
  EXPECT_EQ(501, std::stoi(ErrorOf([&] { Other("Bob", "Secret1"); })));
}

TEST_F(ConfigStatements, TheSessionsOwnUserIsNotDroppedFromUnderIt) {
  Run("CREATE USER Boss PASSWORD 'Chief'");
  // Boss is made an administrator so that the refusal below comes from dropping his own user and
  // not from missing privileges.
  Run("GRANT Administrators TO Boss");
  auto boss = Other("Boss", "Chief");
  EXPECT_NE("none", ErrorOf([&] { Run(*boss, "DROP USER Boss"); }));
  EXPECT_EQ("Boss", boss->GetUserName());
  EXPECT_NE(nullptr, FindUser(*boss, "Boss"));
}

TEST_F(ConfigStatements, GrantAndRevokeRolesAndPrivileges) {
  Run("CREATE DATABASE Sales IN MEMORY");
  Run("CREATE ROLE Clerks");
  Run("GRANT Clerks TO Ann");
  // Ann holds Public as well as Clerks. Both privileges are taken from Public so that Clerks alone
  // decides whether she can open Sales.
  Run("REVOKE SELECT ON DATABASE Sales FROM Public");
  Run("REVOKE EXECUTE ON DATABASE Sales FROM Public");
  auto ann = Other("Ann", "Door");
  EXPECT_TRUE(FindUser(*ann, "Ann")->HasRole(static_cast<TKVNRole*>(
      ann->Config()->Roles()->FindByName("Clerks", true))));
  // A database the user has no privilege on is reported with 401, the same code as one that does
  // not exist.
  EXPECT_EQ(401, std::stoi(ErrorOf([&] { ann->OpenDatabase("Sales"); })));
  ann.reset();
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  Run("GRANT SELECT ON DATABASE Sales TO Clerks");
  EXPECT_EQ("The privilege Select was granted successfully on the database Sales",
            status.back());
  // Ann logs in anew after each change of rights, so each check works with the configuration as it
  // then stands.
  ann = Other("Ann", "Door");
  EXPECT_NO_THROW(ann->OpenDatabase("Sales")->Close());
  ann.reset();
  Run("REVOKE Clerks FROM Ann");
  ann = Other("Ann", "Door");
  EXPECT_EQ(401, std::stoi(ErrorOf([&] { ann->OpenDatabase("Sales"); })));
  // Grants of a role that does not exist change nothing.
  EXPECT_EQ(401, std::stoi(ErrorOf([&] { Run("GRANT Nobody TO Ann"); })));
}

TEST_F(ConfigStatements, AlterDatabaseChangesTheDefinitionOfADatabaseWithoutFiles) {
  // The database is not opened before the ALTER, so no folder exists yet and only the definition
  // has to change.
  Run("CREATE DATABASE Notes PATH 'notes'");
  Run("ALTER DATABASE Notes PATH 'elsewhere' DESCRIPTION 'moved'");
  auto other = Other("Administrator", kAdminPassword);
  TKVNDatabaseContainer* notes = FindDatabase(*other, "Notes");
  ASSERT_NE(nullptr, notes);
  EXPECT_EQ("elsewhere", notes->Path());
  EXPECT_EQ("moved", notes->Description());
  // Once the files exist they go with a new path.
  session_->OpenDatabase("Notes")->Close();
  // The open above made the folder elsewhere, so this change of path has files to move: elsewhere
  // disappears and third takes its place.
  EXPECT_EQ("none", ErrorOf([&] { Run("ALTER DATABASE Notes PATH 'third'"); }));
  EXPECT_EQ("third", FindDatabase(*session_, "Notes")->Path());
  EXPECT_TRUE(std::filesystem::exists(ConfigFolder() / "third"));
  EXPECT_FALSE(std::filesystem::exists(ConfigFolder() / "elsewhere"));
}

}  // namespace
}  // namespace kvn
