// A database of the configuration opened in a real local session: its folder, catalog and lock
// file made on disk; tables created in its catalog and filled and read by statements prepared
// through the database, surviving a new engine; transactions locking their tables in
// table-number order; and the database's lock file keeping an exclusive open to one process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/session/config_information_tables.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

namespace fs = std::filesystem;

// One engine on a configuration folder with the database Manual in its subfolder "manual".
class LocalDatabase : public ::testing::Test {
 protected:
  // Only the configuration knows Manual after this: its folder is not made until a test opens it.
  // Logging in comes first because the database is added as the logged-in user.
  LocalDatabase() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
  }

  std::string ManualFile(const std::string& name) const {
    return setup_.folder.File("manual/" + name);
  }

  // The configuration's entry for Manual. Tests pass it to GetLocalDatabaseManager to reach the
  // manager without opening the database, so they can look at it after an open that failed.
  TKVNDatabaseContainer* Entry() const {
    return static_cast<TKVNDatabaseContainer*>(
        session_->Config()->Databases()->FindByName("Manual", true));
  }
  // Each call adds one to the manager's open count and returns the same manager, so a test that
  // calls it twice must close twice or force the close.
  TKVNLocalDatabaseManager& Open(std::uint8_t lock_kind = kOpenShared) {
    return Manual(*session_->OpenDatabase("Manual", lock_kind));
  }
  static TKVNLocalDatabaseManager& Manual(TKVNDatabaseManager& manager) {
    return dynamic_cast<TKVNLocalDatabaseManager&>(manager);
  }

  // Tables written into the catalog file as CREATE TABLE would: _ID (primary key) and _Name,
  // all privileges to the current user.
  static void CreateTables(TKVNLocalDatabaseManager& database,
                           const std::vector<std::string>& names) {
    TKVNCatalog& catalog = *database.Catalog();
    // The tables go into one update of the catalog, in the order of the names, and that order
    // gives them their numbers: the first name becomes table 1.
    database.CatalogManager()->BeginUpdate();
    for (const std::string& name : names) {
      TKVNBaseTable* table =
          test::AddManualTable(catalog, name,
                               {{"_ID", kTypeInteger, 0, 0},
                                {"_Name", kTypeCharacter, kSubTypeVarying, 20}});
      test::AddManualIndex(*table, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
      test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
      // Computed only once the columns and the primary key are in place, since it stands for the
      // finished structure.
      table->UpdateStructureCRC();
      // What CREATE TABLE gives its creator.
      TKVNUser* creator = database.Session()->CurrentUser();
      table->GrantAllPrivileges(creator, creator);
    }
    database.CatalogManager()->EndUpdate();
  }

  static std::vector<std::string> Select(TKVNLocalDatabaseManager& database,
                                         const std::string& text) {
    // The statement outlives the cursor that reads from it, because locals are destroyed in
    // reverse order.
    std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(text));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    return cursor != nullptr ? Rows(*cursor) : std::vector<std::string>{};
  }
  static std::int32_t Run(TKVNLocalDatabaseManager& database, const std::string& text) {
    std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(text));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    // Read while the statement still exists and after it has run; a single-row INSERT gives 1.
    return statement->GetRowsAffected();
  }

  // Declared before the session so that it is destroyed last: the session works on its engine and
  // folder until it ends.
  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
};

TEST_F(LocalDatabase, OpeningMakesTheFolderTheCatalogAndTheLockFile) {
  // Shows that the folder comes from the open itself and not from adding the database to the
  // configuration.
  ASSERT_FALSE(fs::exists(setup_.folder.File("manual")));
  TKVNLocalDatabaseManager& manual = Open();
  EXPECT_TRUE(manual.IsOpen);
  EXPECT_EQ(1, manual.OpenCount());
  EXPECT_TRUE(fs::is_directory(setup_.folder.File("manual")));
  EXPECT_TRUE(fs::exists(ManualFile("KVNDatabase.KVNCat")));
  EXPECT_TRUE(fs::exists(ManualFile("KVNDatabase.KVNLck")));
  EXPECT_EQ(manual.Catalog(), manual.Database()->Catalog());
  EXPECT_EQ(kEngineVersion, manual.CatalogVersion());
}


// Inserts 2 before 1, so the ordered result cannot simply be the order of insertion, and then
// reads the rows back through a second engine.
TEST_F(LocalDatabase, RowsInsertedByStatementsSurviveANewEngine) {
  TKVNLocalDatabaseManager& manual = Open();
  CreateTables(manual, {"Items"});
  EXPECT_EQ(1, Run(manual, "INSERT INTO Items (_ID, _Name) VALUES (2, 'two')"));
  EXPECT_EQ(1, Run(manual, "INSERT INTO Items (_ID, _Name) VALUES (1, 'one')"));
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two"}),
            Select(manual, "SELECT _ID, _Name FROM Items ORDER BY _ID"));
  // Ends the first session, so that the second engine has to find the rows on disk. The reference
  // manual must not be used from here on.
  session_.reset();

  TKVNEngineManager engine;
  engine.Settings().SetConfigPath(setup_.folder.Path());
  TKVNLocalSessionManager session(&engine, false);
  session.OpenSession("HOST:101", "Again", "");
  session.Login("Administrator", kAdminPassword);
  TKVNLocalDatabaseManager& again = Manual(*session.OpenDatabase("Manual"));
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two"}),
            Select(again, "SELECT _ID, _Name FROM Items ORDER BY _ID"));
  // The caller owns the cursor OpenTable returns. Opened as a table, Items gives 1 before 2, the
  // order of its primary key.
  std::unique_ptr<TKVNCursor> cursor(again.OpenTable("Items"));
  ASSERT_NE(nullptr, cursor);
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two"}), Rows(*cursor));
  // A derived table's view lives as long as its statement.
  EXPECT_EQ((std::vector<std::string>{"2"}),
            Select(again, "SELECT D._ID FROM (SELECT _ID FROM Items WHERE _ID > 1) AS D"));
  // Select has freed its statement by now, and the view made for D must have gone with it.
  EXPECT_EQ(0, again.Catalog()->DefaultSchema()->TemporaryViews()->Count());
}

// Tables Zulu, Alpha and Mike, numbered 1, 2 and 3 in the order they were made.
class LocalDatabaseTransactions : public LocalDatabase {
 protected:
  // The base fixture is built first, so its session is ready when the database is opened here. The
  // reference stays good after a close, which lets tests look at the closed manager and open it
  // again.
  LocalDatabaseTransactions() : manual_(Open()) { CreateTables(manual_, {"Zulu", "Alpha", "Mike"}); }

  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (TKVNBaseTable* table : manual_.TransactionTables()) names.push_back(table->GetName());
    return names;
  }
  // LockHeld is a set of bits, one for each kind of lock, so a transaction lock is found even when
  // a shared lock is held beside it.
  static bool Holds(const TKVNLockableObject& object, std::uint8_t kind) {
    return (object.LockHeld() & LockHeldBit(kind)) != 0;
  }
  // The result is dereferenced at once, so pass only names of tables that exist.
  TKVNBaseTable& Table(const std::string& name) const {
    return *manual_.Catalog()->FindBaseTable(nullptr, name, false, true, nullptr);
  }

  TKVNLocalDatabaseManager& manual_;
};

TEST_F(LocalDatabaseTransactions, TheListIsLockedInTableNumberOrderOnceEach) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> listed;
    bool whole_database;
  };
  // With Zulu 1, Alpha 2 and Mike 3, the list Mike, Zulu, Mike becomes Zulu, Mike: sorted by
  // number and without the duplicate. Case does not matter in a name. An empty list means the
  // whole database, and so does naming all of its tables.
  const Case cases[] = {
      {{"Mike", "Zulu", "Mike"}, {"Zulu", "Mike"}, false},
      {{"alpha"}, {"Alpha"}, false},
      {{}, {"Zulu", "Alpha", "Mike"}, true},
      {{"Mike", "Alpha", "Zulu"}, {"Zulu", "Alpha", "Mike"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed.size());
    manual_.StartTransaction(c.names, -1);
    EXPECT_TRUE(manual_.InTransaction());
    EXPECT_EQ(c.listed, Listed());
    // The database itself carries a transaction lock only when the transaction covers all its
    // tables.
    EXPECT_EQ(c.whole_database, Holds(*manual_.Database(), kLockTransaction));
    // The tables are locked one by one even when the database is locked as a whole.
    for (const std::string& name : c.listed) {
      EXPECT_TRUE(manual_.TableInTransaction(name)) << name;
      EXPECT_TRUE(Holds(Table(name), kLockTransaction)) << name;
    }
    // Has to end the transaction completely, since the next case starts another and a start inside
    // an active transaction fails.
    manual_.Commit(false, false);
    EXPECT_FALSE(manual_.InTransaction());
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(Holds(*manual_.Database(), kLockTransaction));
    // Looks at all three tables and not just the listed ones, so a lock left on a table outside
    // the list would be noticed too.
    for (const char* name : {"Zulu", "Alpha", "Mike"}) {
      EXPECT_FALSE(Holds(Table(name), kLockTransaction)) << name;
      EXPECT_FALSE(manual_.TableInTransaction(name)) << name;
    }
  }
}

TEST_F(LocalDatabaseTransactions, AThirdLockThatFailsLeavesNothingLocked) {
  std::unique_ptr<TKVNLocalSessionManager> other = setup_.Open("Other");
  other->Login("Administrator", kAdminPassword);
  TKVNLocalDatabaseManager& theirs = Manual(*other->OpenDatabase("Manual"));
  // Takes Mike, the table with the highest number, so the start below reaches the conflict last.
  theirs.StartTransaction({"Mike"}, -1);

  // Although Mike is named first, Zulu and Alpha are locked before it. The failure at Mike must
  // give both of them back.
  EngineErrorOf([&] { manual_.StartTransaction({"Mike", "Alpha", "Zulu"}, 0); }, 300);
  EXPECT_FALSE(manual_.InTransaction());
  EXPECT_TRUE(Listed().empty());
  for (const char* name : {"Zulu", "Alpha", "Mike"})
    EXPECT_FALSE(Holds(Table(name), kLockTransaction)) << name;
  // The failed start left no transaction behind, so there is nothing to commit.
  EXPECT_EQ("Transaction error: This operation cannot be performed without an active "
            "transaction on the database Manual (COMMIT ON Manual)",
            EngineErrorOf([&] { manual_.Commit(false, false); }, 404));

  // The other session takes the two tables this one gave back, at once.
  theirs.Commit(false, false);
  // With a wait of 0 this succeeds only if Zulu and Alpha are free already. The commit above comes
  // first because one manager cannot start a second transaction while its first is active.
  theirs.StartTransaction({"Zulu", "Alpha"}, 0);
  theirs.Rollback();
}

TEST_F(LocalDatabaseTransactions, CommittedRowsStayAndRolledBackRowsGo) {
  manual_.StartTransaction({"Alpha"}, -1);
  Run(manual_, "INSERT INTO Alpha (_ID, _Name) VALUES (1, 'kept')");
  // The second argument keeps the transaction going after the commit: row 1 is now permanent, and
  // the manager still counts as being in a transaction.
  manual_.Commit(false, true);
  EXPECT_TRUE(manual_.InTransaction()) << "kept";
  EXPECT_EQ("Transaction error: This operation cannot be performed while the database Manual "
            "has an active transaction (START TRANSACTION ON Manual)",
            EngineErrorOf([&] { manual_.StartTransaction({}, -1); }, 404));
  Run(manual_, "INSERT INTO Alpha (_ID, _Name) VALUES (2, 'dropped')");
  // Undoes only what came after the commit, which is row 2.
  manual_.Rollback();
  EXPECT_FALSE(manual_.InTransaction());
  EXPECT_EQ((std::vector<std::string>{"1|kept"}), Select(manual_, "SELECT * FROM Alpha"));
}

TEST_F(LocalDatabaseTransactions, ProcedureBodiesRunTheirOwnTransactions) {
  // The procedure as CREATE PROCEDURE stores it.
  manual_.CatalogManager()->BeginUpdate();
  // Registered by hand in the schema's procedures, inside the same kind of catalog update as the
  // tables of CreateTables.
  auto* procedure_definition =
      static_cast<TKVNRoutine*>(manual_.Catalog()->DefaultSchema()->Procedures()->NewObject());
  procedure_definition->SetName("AddAlpha");
  // The body starts a transaction on Alpha and ends it on both branches: an id over 100 rolls
  // back, any other commits.
  procedure_definition->Body()->SetText(
      "PROCEDURE AddAlpha(IN id INTEGER, IN name VARCHAR(20)) BEGIN "
      "START TRANSACTION ON TABLES 'Alpha'; "
      "EXECUTE IMMEDIATE 'INSERT INTO Alpha (_ID, _Name) VALUES (?, ?)' USING id, name; "
      "IF id > 100 THEN ROLLBACK; ELSE COMMIT NO FLUSH; END IF; END");
  procedure_definition->SetRoutineNumber(1);
  // Stored procedures run as the system user, who needs its grants on the table.
  auto* system = static_cast<TKVNUser*>(
      session_->Config()->Users()->FindByName(kSystemUserName, true));
  Table("Alpha").GrantAllPrivileges(system, system);
  test::TestConfig::Added(*manual_.Catalog()->DefaultSchema()->Procedures(),
                          procedure_definition);
  manual_.CatalogManager()->EndUpdate();
  // Prepared once and run three times below, with only the parameter values changing.
  std::unique_ptr<TKVNProcedureManager> procedure(manual_.PrepareProcedure("AddAlpha"));
  ASSERT_EQ(2, procedure->Params().Count());
  // 1 is committed, 101 is rolled back and 2 is committed again, so the last run also shows that a
  // rollback leaves the prepared procedure usable.
  for (int id : {1, 101, 2}) {
    procedure->Params().Param(0)->SetAsInteger(id);
    procedure->Params().Param(1)->SetAsString("n" + std::to_string(id));
    procedure->Execute();
    // The body ended what it started, whichever branch it took; otherwise its next START
    // TRANSACTION would fail.
    EXPECT_FALSE(manual_.InTransaction());
  }
  EXPECT_EQ((std::vector<std::string>{"1|n1", "2|n2"}),
            Select(manual_, "SELECT * FROM Alpha ORDER BY _ID"));
  EngineErrorOf([&] { manual_.PrepareProcedure("Nowhere"); }, 401);
}

// The statement and the cursor are left as raw pointers on purpose: the last close frees them, so
// the test must neither delete them nor use them afterwards.
TEST_F(LocalDatabaseTransactions, ClosingRollsBackAndReleasesWhatCallersLeft) {
  TKVNStatementManager* left = manual_.PrepareStatement("SELECT * FROM Zulu");
  // A prepared statement is registered with its database under its handle, and a cursor likewise.
  // That is how closing can find what callers left.
  EXPECT_EQ(left, manual_.Statements.Find(left->Handle()));
  TKVNCursor* cursor = manual_.OpenTable("Mike");
  ASSERT_NE(nullptr, cursor);
  EXPECT_EQ(cursor, manual_.Cursors.Find(cursor->Handle()));
  manual_.StartTransaction({}, -1);
  Run(manual_, "INSERT INTO Zulu (_ID, _Name) VALUES (1, 'gone')");
  // A second open of the same database only raises the count, so two closes are needed.
  TKVNDatabaseManager* again = session_->OpenDatabase("Manual");
  EXPECT_EQ(&manual_, again);
  manual_.Close();
  EXPECT_TRUE(manual_.IsOpen) << "opened twice, closed once";
  // The last close rolls the open transaction back, gives up its locks and frees the statement and
  // the cursor.
  manual_.Close();
  EXPECT_FALSE(manual_.IsOpen);
  EXPECT_FALSE(manual_.InTransaction());
  EXPECT_FALSE(Holds(*manual_.Database(), kLockTransaction));
  EXPECT_FALSE(Holds(*manual_.Database(), kLockShared));
  std::int32_t n = 0;
  TKVNHandleObject* found = nullptr;
  // Starting from 0, finding nothing means that the list is empty.
  EXPECT_FALSE(manual_.Statements.FindNext(n, found));
  EXPECT_FALSE(manual_.Cursors.FindNext(n, found));
  EXPECT_FALSE(session_->Statements.FindNext(n, found));
  EXPECT_EQ("The database Manual must be open in order to perform this operation (OPEN TABLE "
            "Zulu)",
            EngineErrorOf([&] { manual_.OpenTable("Zulu"); }, 402));
  // Opens the same manager again to read the table from a new start: the inserted row was never
  // committed, so Zulu is empty.
  Open();
  EXPECT_TRUE(Select(manual_, "SELECT * FROM Zulu").empty());
}

// Four operations fail one after another, and the log must hold one error for each, in that order
// and with the operation's own number.
TEST_F(LocalDatabaseTransactions, FailuresAreLoggedUnderTheirOperation) {
  EngineErrorOf([&] { manual_.OpenTable("Nowhere"); }, 401);
  EngineErrorOf([&] { manual_.PrepareStatement("SELECT * FROM Nowhere"); }, 700);
  EngineErrorOf([&] { manual_.StartTransaction({"Nowhere"}, -1); }, 401);
  EngineErrorOf([&] { manual_.Rollback(); }, 404);
  // Operation and error code of every error event.
  std::vector<std::string> failures;
  // Keeps only category 2, the errors, so that other events of the session do not disturb the
  // comparison.
  for (const TKVNLogEvent& event : LogEvents(*session_))
    if (event.Category == 2)
      failures.push_back(std::to_string(event.Function) + " " + std::to_string(event.ErrorCode));
  EXPECT_EQ((std::vector<std::string>{"123 401", "250 700", "40 401", "42 404"}), failures);
  std::int32_t n = 0;
  TKVNHandleObject* found = nullptr;
  EXPECT_FALSE(manual_.Statements.FindNext(n, found)) << "a failed statement stays unregistered";
  EXPECT_FALSE(manual_.InTransaction());
}

// Parent and child take turns by single letters: the child tries to open and reports, the parent
// closes, and the child tries again.
TEST_F(LocalDatabase, AnotherProcessCannotOpenADatabaseHeldExclusively) {
  TKVNLocalDatabaseManager& manual = Open(kOpenExclusive);
  const std::string folder = setup_.folder.Path();
  ChildProcess child([&](ChildProcess& self) {
    // Built inside the child, so that the two processes meet only in the files of the folder.
    TKVNEngineManager engine;
    engine.Settings().SetConfigPath(folder);
    TKVNLocalSessionManager session(&engine, false);
    session.OpenSession("HOST:200", "Child", "");
    session.Login("Administrator", kAdminPassword);
    int refused = 0;
    try {
      session.OpenDatabase("Manual");
    } catch (const EKVNException& e) {
      // Only error 300 counts as the expected refusal; after any other error the child answers
      // 'o', and the parent's check fails.
      if (e.ErrorCode() == 300) refused = 1;
    }
    self.Send(refused ? 'r' : 'o');
    // Waits until the parent has closed the database. The exit code 2 means the parent sent
    // something else, 1 that the first open was not refused.
    if (self.Receive() != 'c') return 2;
    session.OpenDatabase("Manual");
    return refused ? 0 : 1;
  });
  // Receiving before closing makes sure that the child's first attempt met the exclusive lock.
  EXPECT_EQ('r', child.Receive());
  manual.Close();
  child.Send('c');
  EXPECT_EQ(0, child.Wait());
}

// The Configuration database is there as soon as the session is open, even before a login, and
// goes when the session closes.
TEST(ConfigurationDatabase, IsOpenWhileTheSessionIsWithItsInformationTablesInMemory) {
  SessionEngine setup;
  TKVNLocalSessionManager session(&setup.engine, true);
  session.OpenSession("HOST:100", "Main", "");
  TKVNLocalDatabaseManager* configuration = session.ConfigurationDatabase();
  ASSERT_NE(nullptr, configuration);
  EXPECT_TRUE(configuration->IsOpen);
  EXPECT_TRUE(configuration->FileManager()->IsMemoryBased());
  const std::string catalog_file = configuration->CatalogManager()->GetFileName();
  // The in-memory file's name is built from the session's first name, its ID and its second name,
  // so it belongs to this one session.
  EXPECT_EQ("HOST:100\\" + std::to_string(session.SessionID()) +
                "\\Main\\Configuration\\KVNDatabase.KVNCat",
            catalog_file);
  EXPECT_TRUE(configuration->FileManager()->FileExists(catalog_file));
  EXPECT_EQ(kConfigInformationTableCount,
            configuration->Catalog()->DefaultSchema()->BaseTables()->Count());
  session.Login("Administrator", kAdminPassword);
  // Opening Configuration by name gives the session's own manager instead of making a second one.
  EXPECT_EQ(configuration, session.OpenDatabase("Configuration"));
  // Fetched before the session closes, because the session no longer has a Configuration database
  // to ask afterwards.
  TKVNFileManager* files = configuration->FileManager();
  session.CloseSession();
  EXPECT_EQ(nullptr, session.ConfigurationDatabase());
  EXPECT_FALSE(files->FileExists(catalog_file));
}

TEST_F(LocalDatabase, AFolderThatCannotBeMadeFailsWith401AndLeavesTheDatabaseClosed) {
  // A plain file where the database's folder would go.
  { std::ofstream(setup_.folder.File("manual")) << "x"; }
  // Obtained without opening, so that its state can be checked after the open has failed.
  TKVNLocalDatabaseManager& manual = Manual(*session_->GetLocalDatabaseManager(Entry()));
  EXPECT_EQ("The path specified for the database Manual does not exist (" +
                setup_.folder.File("manual/") + ")",
            EngineErrorOf([&] { session_->OpenDatabase("Manual"); }, 401));
  EXPECT_FALSE(manual.IsOpen);
  // Without a catalog file to read, the version is 0 and not an error.
  EXPECT_EQ(0, manual.CatalogVersion()) << "and it raises nothing";
}

TEST_F(LocalDatabase, AFirstOpenWhoseLockFailsLeavesNoFileOpen) {
  std::unique_ptr<TKVNLocalSessionManager> other = setup_.Open("Other");
  other->Login("Administrator", kAdminPassword);
  // Held exclusively by another session of the same engine, so the conflict here is between
  // sessions and not processes.
  TKVNLocalDatabaseManager& theirs = Manual(*other->OpenDatabase("Manual", kOpenExclusive));

  TKVNLocalDatabaseManager& manual = Manual(*session_->GetLocalDatabaseManager(Entry()));
  // The files opened on the way to the lock have to be closed again; the checks below look at the
  // open count, the lock file and the catalog file.
  EngineErrorOf([&] { session_->OpenDatabase("Manual"); }, 300);
  EXPECT_FALSE(manual.IsOpen);
  EXPECT_EQ(0, manual.OpenCount());
  EXPECT_FALSE(manual.DatabaseLockManager()->IsOpen());
  EXPECT_FALSE(manual.CatalogManager()->IsOpen());
  // Renaming needs the database to itself as well.
  EngineErrorOf([&] { manual.RenameCatalog("Handbook"); }, 300);
  // A rename that fails must leave the old name in place.
  EXPECT_EQ("Manual", manual.GetDatabaseName());

  theirs.Close();
  EXPECT_FALSE(theirs.IsOpen);
  // The manager whose first open failed can open normally once the other session lets go.
  session_->OpenDatabase("Manual");
  EXPECT_TRUE(manual.IsOpen);
  // A closed database is reported before a missing transaction: the error is 402 here, not the 404
  // a commit without a transaction gives.
  EXPECT_EQ("The database Manual must be open in order to perform this operation (COMMIT ON "
            "Manual)",
            EngineErrorOf([&] { theirs.Commit(false, false); }, 402));
}

TEST_F(LocalDatabase, ForcedCloseEndsEveryOpenAndDroppingDeletesTheFolder) {
  TKVNLocalDatabaseManager& manual = Open();
  CreateTables(manual, {"Items"});
  Run(manual, "INSERT INTO Items (_ID, _Name) VALUES (1, 'one')");
  Open();
  EXPECT_EQ(2, manual.OpenCount());
  // Forcing ends both opens with one call, where a plain close would only take the count from 2 to
  // 1.
  manual.Close(true);
  EXPECT_FALSE(manual.IsOpen);
  EXPECT_EQ(0, manual.OpenCount());
  EXPECT_EQ(kEngineVersion, manual.CatalogVersion()) << "read from the closed database's file";
  EXPECT_TRUE(fs::exists(ManualFile("Items.KVNTbl")));

  // True keeps the table files; only the call with false removes them and the folder.
  manual.DeleteDatabaseFiles(true);
  EXPECT_TRUE(fs::exists(ManualFile("Items.KVNTbl"))) << "kept";
  manual.DeleteDatabaseFiles(false);
  // Names whatever was left behind when the deletion did not finish, so the failure of the next
  // check can be understood.
  if (fs::exists(setup_.folder.File("manual")))
    for (const auto& entry : fs::directory_iterator(setup_.folder.File("manual")))
      ADD_FAILURE() << entry.path();
  EXPECT_FALSE(fs::exists(setup_.folder.File("manual")));
  EXPECT_EQ(0, manual.CatalogVersion());
}

// The second of two sessions opens a database on disk: it keeps its configuration slot (2) in
// the database's lock file when the configuration is on disk, and takes the first free one
// there when the configuration is shared in memory, whose slots are not the database's.
TEST(DatabaseSessionSlot, FollowsTheConfigurationUnlessItIsSharedInMemory) {
  for (const bool shared_memory : {false, true}) {
    SCOPED_TRACE(shared_memory);
    SessionEngine setup;
    setup.engine.Settings().SetConfigMemory(shared_memory);
    // The configuration is not private, so both sessions take their slots in the same one: First
    // gets 1 and Second gets 2.
    setup.engine.Settings().SetConfigPrivate(false);
    std::unique_ptr<TKVNLocalSessionManager> first = setup.Open("First");
    std::unique_ptr<TKVNLocalSessionManager> second = setup.Open("Second");
    second->Login("Administrator", kAdminPassword);
    TKVNDatabaseContainer* manual = AddDatabase(*second, "Manual", second->CurrentUser());
    second->ConfigManager()->BeginUpdate();
    manual->SetPath(setup.folder.File("manual"));
    second->ConfigManager()->EndUpdate();
    // Checked in both rounds, so the different slots in the database's lock file below cannot come
    // from the configuration.
    ASSERT_EQ(2, second->SessionSlot());
    auto& database = dynamic_cast<TKVNLocalDatabaseManager&>(*second->OpenDatabase("Manual"));
    // First never opens Manual, so slot 1 is free in its lock file. Second takes it when the
    // configuration is in shared memory, and still keeps 2 when the configuration is on disk.
    EXPECT_EQ(shared_memory ? 1 : 2, database.DatabaseLockManager()->GetSessionSlot());
  }
}

TEST_F(LocalDatabase, TemporaryTablesAreTheSessionsAndGoWhenTheDatabaseCloses) {
  TKVNLocalDatabaseManager& manual = Open();
  TKVNTemporaryTables& temporary = *manual.Catalog()->DefaultSchema()->TemporaryTables();

  // Begin hands the unfinished table to the caller; it joins the catalog only through Commit, or
  // goes back through Cancel.
  std::unique_ptr<TKVNBaseTable> cancelled = manual.BeginCreateTemporaryTable("Scratch", true);
  EXPECT_EQ("Scratch", cancelled->GetName());
  EXPECT_EQ(0, temporary.Count()) << "not registered before it is committed";
  manual.CancelCreateTemporaryTable(std::move(cancelled));

  // An empty name asks for a generated one. The two must differ even though neither table is
  // registered yet, and they contain the name of the database.
  std::unique_ptr<TKVNBaseTable> first = manual.BeginCreateTemporaryTable("", true);
  std::unique_ptr<TKVNBaseTable> second = manual.BeginCreateTemporaryTable("", true);
  EXPECT_NE(first->GetName(), second->GetName());
  EXPECT_NE(std::string::npos, first->GetName().find("Manual")) << first->GetName();
  // Commit takes the table over and returns a plain pointer, so the caller no longer owns it.
  // Release removes the table and sets that pointer to null.
  TKVNBaseTable* released = manual.CommitCreateTemporaryTable(std::move(first));
  manual.ReleaseTemporaryTable(released);
  EXPECT_EQ(nullptr, released);
  EXPECT_EQ(0, temporary.Count());

  std::unique_ptr<TKVNBaseTable> kept = manual.BeginCreateTemporaryTable("Notes", true);
  kept->AddRowIDColumn();
  test::AddManualColumn(*kept, {"_Text", kTypeCharacter, kSubTypeVarying, 20});
  // The structure must be complete before this and before the commit that follows.
  kept->UpdateStructureCRC();
  TKVNBaseTable* notes = manual.CommitCreateTemporaryTable(std::move(kept));
  EXPECT_EQ(notes, manual.Catalog()->FindTable(nullptr, "Notes", true, false, nullptr));
  {
    // The inner scope frees the cursor before the database closes, as closing would free a cursor
    // still open and the pointer here would free it again.
    std::unique_ptr<TKVNCursor> cursor(manual.OpenTable("Notes"));
    ASSERT_NE(nullptr, cursor);
  }
  manual.Close();
  EXPECT_EQ(0, temporary.Count());
  // The folder itself stays after the close, so it can be searched for files the temporary table
  // left.
  for (const auto& entry : fs::directory_iterator(setup_.folder.File("manual")))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find("Notes")) << entry.path();
}

TEST_F(LocalDatabase, AQueryOpensAnotherDatabaseForAsLongAsItReadsIt) {
  TKVNLocalDatabaseManager& manual = Open();
  TKVNDatabaseContainer* notes = AddDatabase(*session_, "Notes", session_->CurrentUser());
  session_->ConfigManager()->BeginUpdate();
  notes->SetPath("notes");
  session_->ConfigManager()->EndUpdate();
  // An empty name means the database itself. It is marked as in use without a further open, and
  // the release after it gives that use back.
  EXPECT_EQ(&manual, manual.OpenDatabase(""));
  EXPECT_EQ(1, manual.OpenCount()) << "its own database is only used";
  manual.ReleaseDatabase();

  auto& other = dynamic_cast<TKVNLocalDatabaseManager&>(*manual.OpenDatabase("Notes"));
  // The name is found whatever its case, and asking again adds an open: the count is now 2.
  EXPECT_EQ(&other, manual.OpenDatabase("notes"));
  EXPECT_EQ(2, other.OpenCount());
  other.UseDatabase();  // a cursor of Notes' own
  // Ends the use begun on the line before, so the count stays at 2. The next two releases end the
  // opens, from 2 to 1 and from 1 to closed.
  other.ReleaseDatabase();
  EXPECT_EQ(2, other.OpenCount());
  other.ReleaseDatabase();
  EXPECT_EQ(1, other.OpenCount());
  other.ReleaseDatabase();
  EXPECT_FALSE(other.IsOpen);
  EngineErrorOf([&] { manual.OpenDatabase("Nowhere"); }, 401);
}

TEST_F(LocalDatabase, StatementTextsReachMessagesAndTheLogWithoutTheirPasswords) {
  TKVNLocalDatabaseManager& manual = Open();
  // Closed first, so that preparing fails and the statement's text ends up in the message and in
  // the log.
  manual.Close();
  const std::string message = EngineErrorOf(
      [&] { manual.PrepareStatement("CREATE USER Bob PASSWORD 'Secret1'"); }, 402);
  EXPECT_EQ("The database Manual must be open in order to perform this operation (PREPARE "
            "STATEMENT CREATE USER Bob PASSWORD '***')",
            message);
  // The failure is logged as well, so the password must be gone from every line there too, not
  // just from the message.
  for (const std::string& line : EventLines(*session_))
    EXPECT_EQ(std::string::npos, line.find("Secret1")) << line;
}

TEST_F(LocalDatabase, ViewsOpenAsCursorsAndAReadOnlyCatalogMakesReadOnlyTables) {
  {
    TKVNLocalDatabaseManager& manual = Open();
    CreateTables(manual, {"Items"});
    Run(manual, "INSERT INTO Items (_ID, _Name) VALUES (1, 'one'), (2, 'two')");
    manual.CatalogManager()->BeginUpdate();
    TKVNView* view = test::AddView(*manual.Catalog(), "Second", "SELECT _Name FROM Items WHERE _ID = 2");
    // The view gets grants of its own, as the tables of CreateTables do.
    view->GrantAllPrivileges(session_->CurrentUser(), session_->CurrentUser());
    manual.CatalogManager()->EndUpdate();
    std::unique_ptr<TKVNCursor> cursor(manual.OpenTable("Second"));
    ASSERT_NE(nullptr, cursor);
    EXPECT_EQ((std::vector<std::string>{"two"}), Rows(*cursor));
    // Opened with the same arguments as at the end of the test, so the two answers of ReadOnly
    // differ only because of the catalog.
    std::unique_ptr<TKVNCursor> items(manual.OpenTable("", "Items", false, false));
    EXPECT_FALSE(items->ReadOnly());
    // Closing frees the cursors callers left, the view's with the query cursor behind it.
    cursor.release();
    // Gives up ownership without freeing: the close that follows frees the cursors, and a smart
    // pointer still holding one would free it a second time.
    items.release();
    manual.Close();
    std::int32_t n = 0;
    TKVNHandleObject* found = nullptr;
    // The session's list must be empty too, including the query cursor behind the view.
    EXPECT_FALSE(session_->Cursors.FindNext(n, found));
  }
  // A catalog that could only be opened read-only.
  TKVNLocalDatabaseManager& manual = Manual(*session_->GetLocalDatabaseManager(Entry()));
  // Set while the database is closed; the open that follows takes it over and makes the whole
  // database read-only.
  manual.Catalog()->SetReadOnly(true);
  Open();
  EXPECT_TRUE(manual.Database()->ReadOnly());
  EXPECT_EQ("The database Manual is read-only and this operation cannot be performed (ALTER)",
            EngineErrorOf([&] { manual.RequireWritable("ALTER"); }, 403));
  std::unique_ptr<TKVNCursor> items(manual.OpenTable("", "Items", false, false));
  EXPECT_TRUE(items->ReadOnly());
  // Reading still works: both rows come back from the read-only table.
  EXPECT_EQ(2u, Rows(*items).size());
}

}  // namespace
}  // namespace kvn::testing
