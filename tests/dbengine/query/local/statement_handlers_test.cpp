// Definition, maintenance and administration statements: each reaches its operation of the
// current database or of the session with the defaults of absent clauses, the objects are
// filled from the clauses, success writes the information log texts, and a failure is cancelled,
// logged with the statement's operation code and passed on unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/modules.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/query/statement_handlers.h"
#include "dbengine/sql/statement_codes.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/query/local/statement_operations_double.h"

namespace kvn::testing {
namespace {

// Job dates are compared as the engine's encoded integers, so the expected value is made from
// year, month and day by EncodeDateValue instead of being written out as a number. The result
// starts at 0, so it is defined whatever the encoder does with it.
std::int32_t DateOf(std::int32_t year, std::int32_t month, std::int32_t day) {
  TKVNDateParts parts;
  parts.Year = year;
  parts.Month = month;
  parts.Day = day;
  std::int32_t date = 0;
  EncodeDateValue(parts, false, date);
  return date;
}

// The separator goes in front of a call once there is text before it, so {"a", "b"} gives "a; b",
// a single entry stands alone and an empty list gives "". Tests rely on that last case to express
// that nothing was called.
std::string Joined(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls) text += (text.empty() ? "" : "; ") + call;
  return text;
}

// Joins a compiled query session to two doubles that stand for the database's and the session's
// operations. Both write to the one record_, so the expected strings also fix the order of calls
// between them. A test runs a statement, compares the recorded calls, and then looks at the
// objects, transfer settings or log entries the doubles kept.
class StatementHandlersTest : public TableManagerTest {
 protected:
  // The doubles are built on the session's configuration and catalog and are then hooked in as its
  // operations, so handlers reach them by the normal route. The module Conv and the user Mary are
  // registered because MODULE and RUN AS clauses look their names up, and an unknown name makes
  // the statement fail.
  StatementHandlersTest()
      : session_(files_, folder_.Path()),
        database_ops_(record_, session_.config, session_.catalog),
        session_ops_(record_, session_.config) {
    session_.database.Operations = &database_ops_;
    session_.host.session.Operations = &session_ops_;
    auto* module = static_cast<TKVNModule*>(session_.config.Modules()->NewObject());
    module->SetName("Conv");
    module->SetFilePath("conv.so");
    test::TestConfig::Added(*session_.config.Modules(), module);
    session_.config.AddUser("Mary");
  }
  // The tables the operations made go with them: their managers go first.
  ~StatementHandlersTest() override {
    // Members are destroyed in reverse order, so database_ops_ and the tables in Made would go
    // before session_ and its managers. Releasing here, while both still exist, keeps a manager
    // from outliving its table. The cast gives null for views and routines, which are passed over.
    for (const auto& object : database_ops_.Made)
      if (auto* table = dynamic_cast<TKVNBaseTable*>(object.get()))
        session_.managers.ReleaseObject(table);
  }

  // The statement compiled against the catalog and run by the evaluator's handlers; the calls
  // it made, or "error N: message" after them when it failed.
  std::string Run(const std::string& text) {
    // Clearing first makes the returned text belong to this statement alone. FailOn, the logged
    // errors and the log events are not reset here, so a test that runs several statements must
    // clear those itself or expect them to add up.
    record_.Calls.clear();
    try {
      // Compiling happens inside the try as well, so a statement refused by the parser also comes
      // back as error text, with no calls before it.
      TKVNExprToken* tree = session_.Query(text);
      session_.evaluator.ExecuteStatement(*tree);
    } catch (const EKVNException& e) {
      // The error is appended to the calls already recorded, so what ran before the failure stays
      // visible, as in "DropTable(Items); error 401: The operation failed". Only engine exceptions
      // are turned into text; another type passes through to the test framework.
      record_.Calls.push_back("error " + std::to_string(e.ErrorCode()) + ": " + e.ErrorMsg());
    }
    return Joined(record_.Calls);
  }

  // Each entry reads as operation code, error code and message, for instance "420 401 The
  // operation failed". The list grows over successive runs, and it is returned by reference so
  // that tests can clear it.
  std::vector<std::string>& LoggedErrors() { return session_.host.session.LoggedErrors; }

  // Gives the object the session double made last, so it must be called after the statement that
  // makes it and before the next one. T must be the object's real type: the pointer cast gives
  // null for another type, and that null would be dereferenced. Objects are held by pointer, so an
  // earlier reference is not moved by a later statement.
  template <typename T>
  T& MadeBySession() {
    return *dynamic_cast<T*>(session_ops_.Made.back().get());
  }

  // The order of these members matters. The doubles take session_'s configuration and catalog and
  // the shared record_ in their constructors, so both must be declared before them.
  QuerySession session_;
  OperationsRecord record_;
  DatabaseOperationsDouble database_ops_;
  SessionOperationsDouble session_ops_;
};

// All rows run in one fixture, yet they do not depend on each other: the doubles record an
// operation without carrying it out. That is why DROP TABLE Items can be followed by further
// statements on Items, and why ALTER and DROP rows need no earlier CREATE to have taken effect.
TEST_F(StatementHandlersTest, EveryStatementReachesItsOperationWithTheDefaults) {
  // Arguments without a clause appear as the handler's defaults. A plain BACKUP ends in "[], , 6,
  // false, false, true": no table list, empty description, compression 6, catalog not included,
  // not catalog only, published updates included. INCLUDE CATALOG ONLY turns both catalog flags to
  // true, and EXCLUDE PUBLISHED UPDATES turns the last one to false.
  const struct {
    // A module is checked only when the statement names one. CREATE TEXT FILTER, CREATE WORD
    // GENERATOR and CREATE MIGRATOR pass 200, 300 and 400 to CheckModuleType between Begin and
    // Commit, while the ALTER rows that change just a description skip the check. Text indexes
    // share the operations of ordinary indexes.
    const char* sql;
    // Lists in GRANT run with the role or privilege outside and the grantee inside, so "Editors,
    // Readers TO Mary, Tom" handles both users for Editors before Readers. For privileges the
    // third argument is the privilege (SELECT 0, UPDATE 2, EXECUTE 10) and the last the object
    // kind: table 0, view 1, procedure 2, function 3. Databases and stores go to the session's
    // operations with their own numbering, 0 and 1.
    const char* calls;
  } cases[] = {
      // Configuration objects.
      {"CREATE DATABASE Archive PATH 'archive'",
       "BeginCreateDatabase(Archive); CommitCreateDatabase(Archive)"},
      {"ALTER DATABASE Archive IN MEMORY",
       "BeginAlterDatabase(Archive); CommitAlterDatabase(Archive, Archive)"},
      {"DROP DATABASE Archive", "DropDatabase(Archive, false)"},
      {"DROP DATABASE Archive KEEP CONTENTS", "DropDatabase(Archive, true)"},
      {"RENAME DATABASE Archive TO Old", "RenameDatabase(Archive, Old)"},
      {"CREATE USER Tom PASSWORD 'pw'", "BeginCreateUser(Tom); CommitCreateUser(Tom)"},
      {"ALTER USER Tom PASSWORD 'pw2'", "BeginAlterUser(Tom); CommitAlterUser(Tom)"},
      {"DROP USER Tom", "DropUser(Tom)"},
      {"RENAME USER Tom TO Thomas", "RenameUser(Tom, Thomas)"},
      {"CREATE ROLE Editors", "BeginCreateRole(Editors); CommitCreateRole(Editors)"},
      {"ALTER ROLE Editors DESCRIPTION 'e'", "BeginAlterRole(Editors); CommitAlterRole(Editors)"},
      {"DROP ROLE Editors", "DropRole(Editors)"},
      {"RENAME ROLE Editors TO Writers", "RenameRole(Editors, Writers)"},
      {"CREATE STORE Backups AS LOCAL PATH 'backups'",
       "BeginCreateStore(Backups); CommitCreateStore(Backups)"},
      {"ALTER STORE Backups AS LOCAL PATH 'other'",
       "BeginAlterStore(Backups); CommitAlterStore(Backups)"},
      {"DROP STORE Backups", "DropStore(Backups, false)"},
      {"DROP STORE Backups KEEP CONTENTS", "DropStore(Backups, true)"},
      {"RENAME STORE Backups TO Saved", "RenameStore(Backups, Saved)"},
      {"CREATE MODULE Filters PATH 'filters.so'",
       "BeginCreateModule(Filters); IsValidModule(Filters); CommitCreateModule(Filters)"},
      {"ALTER MODULE Filters PATH 'filters2.so'",
       "BeginAlterModule(Filters); IsValidModule(Filters); CommitAlterModule(Filters)"},
      {"DROP MODULE Filters", "DropModule(Filters)"},
      {"RENAME MODULE Filters TO Filter", "RenameModule(Filters, Filter)"},
      {"CREATE TEXT FILTER Html TYPE 'html' MODULE Conv",
       "BeginCreateTextFilter(Html); CheckModuleType(Conv, 200); CommitCreateTextFilter(Html)"},
      {"ALTER TEXT FILTER Html DESCRIPTION 'h'",
       "BeginAlterTextFilter(Html); CommitAlterTextFilter(Html)"},
      {"DROP TEXT FILTER Html", "DropTextFilter(Html)"},
      {"RENAME TEXT FILTER Html TO Web", "RenameTextFilter(Html, Web)"},
      {"CREATE WORD GENERATOR Stems MODULE Conv",
       "BeginCreateWordGenerator(Stems); CheckModuleType(Conv, 300); "
       "CommitCreateWordGenerator(Stems)"},
      {"ALTER WORD GENERATOR Stems DESCRIPTION 's'",
       "BeginAlterWordGenerator(Stems); CommitAlterWordGenerator(Stems)"},
      {"DROP WORD GENERATOR Stems", "DropWordGenerator(Stems)"},
      {"RENAME WORD GENERATOR Stems TO Roots", "RenameWordGenerator(Stems, Roots)"},
      {"CREATE MIGRATOR Old MODULE Conv",
       "BeginCreateMigrator(Old); CheckModuleType(Conv, 400); CommitCreateMigrator(Old)"},
      {"ALTER MIGRATOR Old DESCRIPTION 'o'", "BeginAlterMigrator(Old); CommitAlterMigrator(Old)"},
      {"DROP MIGRATOR Old", "DropMigrator(Old)"},
      {"RENAME MIGRATOR Old TO Older", "RenameMigrator(Old, Older)"},
      {"CREATE JOB Nightly RUN AS Mary FROM DATE '2026-01-01' TO DATE '2026-12-31' DAILY "
       "BETWEEN TIME '01:00:00' AND TIME '02:00:00' BEGIN END",
       "BeginCreateJob(Nightly); CommitCreateJob(Nightly)"},
      {"ALTER JOB Nightly RUN AS Mary FROM DATE '2026-01-01' TO DATE '2026-12-31' ONCE "
       "BETWEEN TIME '01:00:00' AND TIME '02:00:00' BEGIN END",
       "BeginAlterJob(Nightly); CommitAlterJob(Nightly)"},
      {"DROP JOB Nightly", "DropJob(Nightly)"},
      {"RENAME JOB Nightly TO Daily", "RenameJob(Nightly, Daily)"},
      // Catalog objects.
      {"CREATE TABLE Notes (_ID INTEGER, _Text VARCHAR(20))",
       "BeginCreateTable(Notes); CommitCreateTable(Notes)"},
      {"CREATE TEMPORARY TABLE Scratch (_ID INTEGER)",
       "BeginCreateTemporaryTable(Scratch); CommitCreateTemporaryTable(Scratch)"},
      {"ALTER TABLE Items ADD COLUMN _Extra INTEGER",
       "BeginAlterTable(Items); CopyTableForAlter(Items); CommitAlterTable(Items, Items)"},
      {"DROP TABLE Items", "DropTable(Items)"},
      {"RENAME TABLE Items TO Things", "RenameTable(Items, Things)"},
      {"CREATE INDEX ByC ON Items (_C)", "BeginCreateIndex(Items, ByC); CommitCreateIndex(Items, ByC)"},
      {"ALTER INDEX ByN ON Items (_N)", "BeginAlterIndex(Items, ByN); CommitAlterIndex(Items, ByN)"},
      {"DROP INDEX ByN FROM Items", "DropIndex(Items, ByN)"},
      {"RENAME INDEX ByN ON Items TO ByNumber", "RenameIndex(Items, ByN, ByNumber)"},
      {"CREATE TEXT INDEX Words ON Items (_C)",
       "BeginCreateIndex(Items, Words); CommitCreateIndex(Items, Words)"},
      {"ALTER TEXT INDEX Words ON Items (_C)",
       "BeginAlterIndex(Items, Words); CommitAlterIndex(Items, Words)"},
      {"CREATE TRIGGER Stamp BEFORE INSERT ON Items BEGIN END",
       "BeginCreateTrigger(Items, Stamp); CommitCreateTrigger(Items, Stamp)"},
      {"ALTER TRIGGER Stamp AFTER UPDATE ON Items BEGIN END",
       "BeginAlterTrigger(Items, Stamp); CommitAlterTrigger(Items, Stamp)"},
      {"DROP TRIGGER Stamp FROM Items", "DropTrigger(Items, Stamp)"},
      {"RENAME TRIGGER Stamp ON Items TO Mark", "RenameTrigger(Items, Stamp, Mark)"},
      {"ENABLE TRIGGER Stamp ON Items", "EnableTrigger(Items, Stamp)"},
      {"DISABLE TRIGGER Stamp ON Items", "DisableTrigger(Items, Stamp)"},
      {"CREATE VIEW Small AS SELECT _ID, _C FROM Items WHERE _N < 2",
       "BeginCreateView(Small); CommitCreateView(Small)"},
      {"ALTER VIEW Small AS SELECT _ID FROM Items", "BeginAlterView(Small); CommitAlterView(Small)"},
      {"DROP VIEW Small", "DropView(Small)"},
      {"RENAME VIEW Small TO Few", "RenameView(Small, Few)"},
      {"CREATE PROCEDURE Touch(IN n INTEGER) BEGIN END",
       "BeginCreateProcedure(Touch); CommitCreateProcedure(Touch)"},
      {"ALTER PROCEDURE Touch() BEGIN END",
       "BeginAlterProcedure(Touch); CommitAlterProcedure(Touch)"},
      {"DROP PROCEDURE Touch", "DropProcedure(Touch)"},
      {"RENAME PROCEDURE Touch TO Poke", "RenameProcedure(Touch, Poke)"},
      {"CREATE FUNCTION Twice(n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END",
       "BeginCreateFunction(Twice); CommitCreateFunction(Twice)"},
      {"ALTER FUNCTION Twice(n INTEGER) RETURNS INTEGER BEGIN RETURN n + n; END",
       "BeginAlterFunction(Twice); CommitAlterFunction(Twice)"},
      {"DROP FUNCTION Twice", "DropFunction(Twice)"},
      {"RENAME FUNCTION Twice TO Double", "RenameFunction(Twice, Double)"},
      // Maintenance, backups, publishing, files and rights.
      {"EMPTY TABLE Items", "EmptyTable(Items, false)"},
      {"EMPTY TABLE Items IGNORE CONSTRAINTS", "EmptyTable(Items, true)"},
      {"REPAIR TABLE Items", "RepairTable(Items, false)"},
      {"VERIFY TABLE Items STRUCTURE ONLY", "VerifyTable(Items, true)"},
      {"OPTIMIZE TABLE Items", "OptimizeTable(Items, )"},
      {"OPTIMIZE TABLE Items USING ByN", "OptimizeTable(Items, ByN)"},
      {"IMPORT TABLE Items FROM items IN STORE Files", "ImportTable(Items, items, Files)"},
      {"EXPORT TABLE Items TO items IN STORE Files", "ExportTable(Items, items, Files)"},
      {"BACKUP DATABASE Manual AS Monday TO STORE Backups",
       "BackupDatabase(Manual, Monday, Backups, [], , 6, false, false, true)"},
      {"BACKUP DATABASE Manual AS Monday TO STORE Backups TABLES Items, Parts DESCRIPTION 'd' "
       "COMPRESSION 9 EXCLUDE PUBLISHED UPDATES",
       "BackupDatabase(Manual, Monday, Backups, [Items, Parts], d, 9, false, false, false)"},
      {"BACKUP DATABASE Manual AS Monday TO STORE Backups INCLUDE CATALOG ONLY",
       "BackupDatabase(Manual, Monday, Backups, [], , 6, true, true, true)"},
      {"RESTORE DATABASE Manual FROM Monday IN STORE Backups",
       "RestoreDatabase(Manual, Monday, Backups, [], false, false, false)"},
      {"RESTORE DATABASE Manual FROM Monday IN STORE Backups INCLUDE CATALOG RESET PUBLISHED "
       "TABLES",
       "RestoreDatabase(Manual, Monday, Backups, [], true, false, true)"},
      {"SET BACKUPS STORE TO Backups", "SetBackupsStore(Backups)"},
      {"SET FILES STORE TO Files", "SetFilesStore(Files)"},
      {"SET UPDATES STORE TO Updates", "SetUpdatesStore(Updates)"},
      {"PUBLISH DATABASE Manual", "PublishDatabase(Manual, [], false)"},
      {"PUBLISH DATABASE Manual TABLES Items BY ROW", "PublishDatabase(Manual, [Items], true)"},
      {"UNPUBLISH DATABASE Manual TABLES Items", "UnpublishDatabase(Manual, [Items])"},
      {"SAVE UPDATES FOR DATABASE Manual AS Week TO STORE Updates",
       "SaveUpdates(Manual, Week, false, 6, , [], Updates)"},
      {"SAVE UPDATES FOR DATABASE Manual AS Week TO STORE Updates COMPRESSION 2 IF NOT EMPTY",
       "SaveUpdates(Manual, Week, true, 2, , [], Updates)"},
      {"LOAD UPDATES FOR DATABASE Manual FROM Week IN STORE Updates TABLES Parts",
       "LoadUpdates(Manual, Week, false, [Parts], Updates)"},
      {"SET MIGRATOR TO Old USING Path = 'x'", "SetMigrator(Old, [Path=x])"},
      {"MIGRATE DATABASE FROM Old USING Path = 'x', Level = 2 WITH DATA",
       "MigrateDatabase(Old, [Path=x, Level=2], true)"},
      {"MIGRATE DATABASE FROM Old", "MigrateDatabase(Old, [], false)"},
      {"COPY FILE a IN STORE Files TO b", "CopyFileInStore(a, Files, b, )"},
      {"COPY FILE a IN STORE Files TO b IN STORE Backups", "CopyFileInStore(a, Files, b, Backups)"},
      {"RENAME FILE a IN STORE Files TO b", "RenameFileInStore(Files, a, b)"},
      {"DELETE FILE a FROM STORE Files", "DeleteFileInStore(Files, a)"},
      {"GRANT Editors, Readers TO Mary, Tom",
       "GrantRole(Mary, Editors); GrantRole(Tom, Editors); GrantRole(Mary, Readers); "
       "GrantRole(Tom, Readers)"},
      {"REVOKE Editors FROM Mary", "RevokeRole(Mary, Editors)"},
      {"GRANT SELECT, UPDATE ON TABLE Items TO Mary, Editors",
       "db.GrantPrivilege(Mary, Items, 0, 0); db.GrantPrivilege(Editors, Items, 0, 0); "
       "db.GrantPrivilege(Mary, Items, 2, 0); db.GrantPrivilege(Editors, Items, 2, 0)"},
      {"GRANT EXECUTE ON PROCEDURE Touch TO Mary", "db.GrantPrivilege(Mary, Touch, 10, 2)"},
      {"REVOKE ALL PRIVILEGES ON VIEW Small FROM Mary", "db.RevokePrivilege(Mary, Small, 11, 1)"},
      {"GRANT EXECUTE ON FUNCTION Twice TO Mary", "db.GrantPrivilege(Mary, Twice, 10, 3)"},
      {"GRANT BACKUP ON DATABASE Manual TO Mary", "session.GrantPrivilege(Mary, Manual, 8, 0)"},
      {"REVOKE SELECT ON STORE Files FROM Mary", "session.RevokePrivilege(Mary, Files, 0, 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.sql), c.calls) << c.sql;
  // The loop leaves the error log alone, so one check here covers every row and also catches an
  // error that was logged without changing the calls.
  EXPECT_TRUE(LoggedErrors().empty()) << Joined(LoggedErrors());
}

// These codes identify the statement in the error and information logs. The result depends on the
// object kind for CREATE, ALTER, DROP, RENAME and the trigger switches, and a pair that has no
// operation gives 0. A text index has the same CREATE and ALTER codes, 140 and 141, that the log
// shows for an ordinary index.
TEST_F(StatementHandlersTest, OperationCodesFollowTheStatementAndObjectKind) {
  const struct {
    std::uint8_t code;
    std::int32_t kind;
    // RENAME has no fixed distance from CREATE: databases go from 30 to 35 and tables from 120 to
    // 128. The numbers therefore have to be listed by kind and cannot be computed from a base.
    std::int32_t operation;
  } cases[] = {
      {kStmtCreate, kObjectDatabase, 30},  {kStmtAlter, kObjectDatabase, 31},
      {kStmtDrop, kObjectDatabase, 32},    {kStmtRename, kObjectDatabase, 35},
      {kStmtCreate, kObjectTable, 120},    {kStmtAlter, kObjectTable, 121},
      {kStmtDrop, kObjectTable, 122},      {kStmtRename, kObjectTable, 128},
      {kStmtRename, kObjectTrigger, 154},  {kStmtRename, kObjectView, 134},
      {kStmtAlter, kObjectTextIndex, 141}, {kStmtCreate, kObjectTextIndex, 140},
      {kStmtDrop, kObjectTextIndex, 0},    {kStmtRename, kObjectTextIndex, 0},
      {kStmtCreate, kObjectStore, 420},    {kStmtRename, kObjectJob, 95},
      {kStmtCreate, kObjectModule, 20},    {kStmtCreate, 0, 0},
      {kStmtEnableTrigger, kObjectTrigger, 155}, {kStmtDisableTrigger, kObjectTrigger, 156},
      {kStmtEnableTrigger, kObjectTable, 0},     {kStmtEmpty, 0, 129},
      {kStmtImport, 0, 126},               {kStmtExport, 0, 127},
      {kStmtBackup, 0, 51},                {kStmtSetFilesStore, 0, 400},
      {kStmtDisconnectSession, 0, 0},      {kStmtQuery, 0, 0},
  };
  // The code is an eight-bit integer, which a stream would print as a character, so it is cast to
  // int to make a failing row readable.
  for (const auto& c : cases)
    EXPECT_EQ(StatementOperationCode(c.code, c.kind), c.operation)
        << int(c.code) << " kind " << c.kind;
}

// GRANT and REVOKE are refused by this check although ExecuteStatement does run them, as the grant
// rows above show. A false answer therefore means that no handler is listed for the pair, not that
// the evaluator cannot execute the statement.
TEST_F(StatementHandlersTest, CodesAndKindsWithoutAHandlerAreRefused) {
  for (std::uint8_t code : {kStmtDelete, kStmtGrant, kStmtInsert, kStmtRevoke, kStmtQuery,
                            kStmtSet, kStmtUpdate})
    EXPECT_FALSE(HasStatementHandler(code, 0)) << int(code);
  EXPECT_FALSE(HasStatementHandler(kStmtDrop, kObjectTextIndex));
  EXPECT_FALSE(HasStatementHandler(kStmtRename, kObjectTextIndex));
  EXPECT_FALSE(HasStatementHandler(kStmtCreate, 0));
  EXPECT_FALSE(HasStatementHandler(kStmtCreate, 17));
  EXPECT_FALSE(HasStatementHandler(kStmtDisableTrigger, kObjectIndex));
  // Statements that are not about an object kind are looked up with kind 0, which is accepted
  // here, whereas CREATE with kind 0 is refused above.
  EXPECT_TRUE(HasStatementHandler(kStmtRemoveSession, 0));

  // A DROP node of a text index (the parser never makes one) goes no further than the check.
  TKVNExprToken* drop = session_.Query("DROP INDEX ByN FROM Items");
  // Option carries the object kind of a DROP node, so overwriting it turns a valid index statement
  // into the unsupported pair. The node has to be changed between compiling and executing, which
  // is why Run cannot be used here.
  drop->Option = kObjectTextIndex;
  record_.Calls.clear();
  try {
    session_.evaluator.ExecuteStatement(*drop);
    FAIL() << "no error";
  } catch (const EKVNException& e) {
    EXPECT_EQ(e.ErrorCode(), 700);
  }
  // The refusal comes before the handler's own error handling: no operation was reached and
  // nothing was logged. A statement that fails inside a handler would leave a log entry.
  EXPECT_TRUE(record_.Calls.empty());
  EXPECT_TRUE(LoggedErrors().empty());
}

// The middle number of an event is the operation code, 51 for BACKUP. An empty table list is
// written as "All Tables" and an empty description leaves two spaces. The last flag is turned
// round: BackupDatabase receives true for including published updates, and the text says
// "Excluded: No".
TEST_F(StatementHandlersTest, BackupLogsItsDefaultsAfterSuccess) {
  Run("BACKUP DATABASE Manual AS Monday TO STORE Backups");
  // This stops the test when the count is wrong, so the index on the next line is valid.
  ASSERT_EQ(session_ops_.LogEvents.size(), 1u);
  EXPECT_EQ(session_ops_.LogEvents[0],
            "0 51 0 Database: Manual Backup Name: Monday Destination: Backups Tables: All Tables "
            "Description:  Compression: 6 Catalog Included: No Published Updates Excluded: No");
  Run("BACKUP DATABASE Manual AS Monday TO STORE Backups TABLES Items, Parts DESCRIPTION 'd' "
      "COMPRESSION 9 INCLUDE CATALOG EXCLUDE PUBLISHED UPDATES");
  // Events are not cleared between the two statements, so the second backup's text is the last
  // entry.
  EXPECT_EQ(session_ops_.LogEvents.back(),
            "0 51 0 Database: Manual Backup Name: Monday Destination: Backups Tables: Items, "
            "Parts Description: d Compression: 9 Catalog Included: Yes Published Updates "
            "Excluded: Yes");
}

// The operation codes 53, 55, 56, 57 and 59 stand in the events as 51 does for BACKUP. The rows
// vary between given and absent table lists, so both forms of the tables text are covered.
TEST_F(StatementHandlersTest, InformationTextsOfTheOtherFileStatements) {
  const struct {
    const char* sql;
    const char* event;
  } cases[] = {
      {"RESTORE DATABASE Manual FROM Monday IN STORE Backups TABLES Items INCLUDE CATALOG",
       "0 53 0 Database: Manual Backup Name: Monday Destination: Backups Tables: Items Catalog "
       "Included: Yes Published Tables Reset: No"},
      {"PUBLISH DATABASE Manual", "0 55 0 Database: Manual Tables: All Tables"},
      {"UNPUBLISH DATABASE Manual TABLES Items, Parts",
       "0 56 0 Database: Manual Tables: Items, Parts"},
      {"SAVE UPDATES FOR DATABASE Manual AS Week TO STORE Updates DESCRIPTION 'w'",
       "0 57 0 Database: Manual Updates Name: Week Destination: Updates Tables: All Tables "
       "Description: w Compression: 6"},
      {"LOAD UPDATES FOR DATABASE Manual FROM Week IN STORE Updates",
       "0 59 0 Database: Manual Updates Name: Week Destination: Updates Tables: All Tables"},
  };
  for (const auto& c : cases) {
    // Events add up over runs, and the size check below counts only this row's statement because
    // the list is emptied first.
    session_ops_.LogEvents.clear();
    Run(c.sql);
    ASSERT_EQ(session_ops_.LogEvents.size(), 1u) << c.sql;
    EXPECT_EQ(session_ops_.LogEvents[0], c.event);
  }
  // Statements of one operation write no information event.
  session_ops_.LogEvents.clear();
  Run("SET BACKUPS STORE TO Backups");
  EXPECT_TRUE(session_ops_.LogEvents.empty());
}

// The double records a call before it raises, so the failing operation is itself in the expected
// list and whatever the handler does next follows it. For CREATE STORE that gives Begin, Commit,
// Cancel and then the error, with 420 as the logged operation.
TEST_F(StatementHandlersTest, FailureIsCancelledLoggedWithTheOperationCodeAndPassedOn) {
  const struct {
    const char* sql;
    // The operation's name as the double knows it; the "db." prefix sets the database's
    // GrantPrivilege apart from the session's.
    const char* fail_on;
    // ALTER TABLE shows what the cancel is given. When the commit fails, the copy exists and is
    // passed along, "CancelAlterTable(Items, Items)". When making the copy fails there is none,
    // and the handler must still cancel, "CancelAlterTable(Items, none)".
    const char* calls;
    const char* logged;
  } cases[] = {
      {"CREATE STORE Backups AS LOCAL PATH 'b'", "CommitCreateStore",
       "BeginCreateStore(Backups); CommitCreateStore(Backups); CancelCreateStore(Backups)",
       "420 401 The operation failed"},
      {"ALTER USER Tom PASSWORD 'x'", "CommitAlterUser",
       "BeginAlterUser(Tom); CommitAlterUser(Tom); CancelAlterUser(Tom)",
       "61 401 The operation failed"},
      {"CREATE INDEX ByC ON Items (_C)", "CommitCreateIndex",
       "BeginCreateIndex(Items, ByC); CommitCreateIndex(Items, ByC); "
       "CancelCreateIndex(Items, ByC)",
       "140 401 The operation failed"},
      {"ALTER TEXT INDEX Words ON Items (_C)", "CommitAlterIndex",
       "BeginAlterIndex(Items, Words); CommitAlterIndex(Items, Words); "
       "CancelAlterIndex(Items, Words)",
       "141 401 The operation failed"},
      {"ALTER TABLE Items ADD COLUMN _Extra INTEGER", "CommitAlterTable",
       "BeginAlterTable(Items); CopyTableForAlter(Items); CommitAlterTable(Items, Items); "
       "CancelAlterTable(Items, Items)",
       "121 401 The operation failed"},
      {"ALTER TABLE Items ADD COLUMN _Extra INTEGER", "CopyTableForAlter",
       "BeginAlterTable(Items); CopyTableForAlter(Items); CancelAlterTable(Items, none)",
       "121 401 The operation failed"},
      // A Begin that fails has nothing to cancel.
      {"CREATE VIEW Small AS SELECT _ID FROM Items", "BeginCreateView",
       "BeginCreateView(Small)", "130 401 The operation failed"},
      {"DROP TRIGGER Stamp FROM Items", "DropTrigger", "DropTrigger(Items, Stamp)",
       "152 401 The operation failed"},
      {"EMPTY TABLE Items", "EmptyTable", "EmptyTable(Items, false)",
       "129 401 The operation failed"},
      {"BACKUP DATABASE Manual AS Monday TO STORE Backups", "BackupDatabase",
       "BackupDatabase(Manual, Monday, Backups, [], , 6, false, false, true)",
       "51 401 The operation failed"},
      // GRANT stops at the first failure; what was granted before it stays.
      {"GRANT SELECT, INSERT ON TABLE Items TO Mary", "db.GrantPrivilege",
       "db.GrantPrivilege(Mary, Items, 0, 0)", "80 401 The operation failed"},
  };
  for (const auto& c : cases) {
    record_.FailOn = c.fail_on;
    LoggedErrors().clear();
    session_ops_.LogEvents.clear();
    // The number and message are those the double raised, which shows that neither the cancel nor
    // the logging replaces or wraps the exception.
    EXPECT_EQ(Run(c.sql), std::string(c.calls) + "; error 401: The operation failed") << c.sql;
    EXPECT_EQ(Joined(LoggedErrors()), c.logged) << c.sql;
    // Information events belong to success alone; the BACKUP row would show one here if it were
    // written before the operation returned.
    EXPECT_TRUE(session_ops_.LogEvents.empty()) << c.sql;
  }
}

TEST_F(StatementHandlersTest, AFailingCancelLeavesTheFirstError) {
  // The cancel itself raises (as the one named to fail); the commit's error is what goes on.
  class FailingCancel : public SessionOperationsDouble {
   public:
    using SessionOperationsDouble::SessionOperationsDouble;
    // It raises without recording itself, which is why no CancelCreateRole appears in the expected
    // calls. Error 999 must show up neither in the result nor in the log.
    void CancelCreateRole(TKVNRole&) override { throw EKVNException(999, "cancel failed"); }
  } session_ops(record_, session_.config);
  // This replaces the fixture's double but uses the same record_, so FailOn and the recorded calls
  // work as before. The object is local and ends before the fixture does; the fixture's destructor
  // does not use the session's operations.
  session_.host.session.Operations = &session_ops;
  record_.FailOn = "CommitCreateRole";
  EXPECT_EQ(Run("CREATE ROLE Editors"),
            "BeginCreateRole(Editors); CommitCreateRole(Editors); error 401: The operation failed");
  EXPECT_EQ(Joined(LoggedErrors()), "70 401 The operation failed");
}

// ADDRESS or HOST and PORT or SERVICE are alternatives, and the one not given stays empty or 0.
// The first statement gives only what it needs, so the rest are defaults; the second gives the
// other alternatives and all optional clauses, so a clause that was dropped would show its
// default.
TEST_F(StatementHandlersTest, RemoteStoreDefaults) {
  ASSERT_EQ(Run("CREATE STORE Remote AS REMOTE HOST 'server' SERVICE 'kvn' USER Mary PASSWORD "
                "'pw' STORE Backups"),
            "BeginCreateStore(Remote); CommitCreateStore(Remote)");
  const TKVNStore& store = MadeBySession<TKVNStore>();
  EXPECT_EQ(store.StoreType(), kStoreRemote);
  EXPECT_EQ(store.Host(), "server");
  EXPECT_EQ(store.Address(), "");
  EXPECT_EQ(store.Service(), "kvn");
  EXPECT_EQ(store.Port(), 0);
  EXPECT_EQ(store.UserName(), "Mary");
  EXPECT_EQ(store.Password(), "pw");
  EXPECT_EQ(store.RemoteStore(), "Backups");
  EXPECT_EQ(store.Signature(), "");
  EXPECT_FALSE(store.Encrypted());
  // Even a store that is not encrypted gets an encryption password, taken from the configuration.
  // This line checks where it comes from, the next one what the fixture's configuration holds.
  EXPECT_EQ(store.EncryptionPassword(), session_.config.StoreEncryptionPassword());
  EXPECT_EQ(store.EncryptionPassword(), "quirnbatole");
  EXPECT_EQ(store.Compression(), 6);
  EXPECT_EQ(store.Timeout(), 180);
  EXPECT_FALSE(store.Ping());
  // The interval has its default of 60 although pinging is off. A PING clause sets both at once:
  // PING 15 further down turns it on and makes the interval 15.
  EXPECT_EQ(store.PingInterval(), 60);

  Run("CREATE STORE Remote AS REMOTE ADDRESS '10.0.0.2' PORT 12011 USER Mary PASSWORD 'pw' "
      "STORE Backups SIGNATURE 'sig' ENCRYPTED WITH PASSWORD 'key' COMPRESSION 3 TIMEOUT 30 "
      "PING 15 DESCRIPTION 'far' ATTRIBUTES 'a=1'");
  const TKVNStore& full = MadeBySession<TKVNStore>();
  EXPECT_EQ(full.Address(), "10.0.0.2");
  EXPECT_EQ(full.Host(), "");
  EXPECT_EQ(full.Port(), 12011);
  EXPECT_EQ(full.Service(), "");
  EXPECT_EQ(full.Signature(), "sig");
  EXPECT_TRUE(full.Encrypted());
  EXPECT_EQ(full.EncryptionPassword(), "key");
  EXPECT_EQ(full.Compression(), 3);
  EXPECT_EQ(full.Timeout(), 30);
  EXPECT_TRUE(full.Ping());
  EXPECT_EQ(full.PingInterval(), 15);
  EXPECT_EQ(full.Description(), "far");
  EXPECT_EQ(full.Attributes(), "a=1");

  Run("CREATE STORE Local AS LOCAL PATH 'backups'");
  const TKVNStore& local = MadeBySession<TKVNStore>();
  EXPECT_EQ(local.StoreType(), kStoreLocal);
  EXPECT_EQ(local.Path(), "backups");
  EXPECT_FALSE(local.Reserved());
}

// The session double is built on a second configuration with its own password while the evaluator
// stays the fixture's. The store must take the password of the configuration it was made under,
// not a fixed default.
TEST_F(StatementHandlersTest, RemoteStoreTakesTheSitesEncryptionPassword) {
  TKVNConfigSettings settings;
  settings.StoreEncryptionPassword = "site secret";
  test::TestConfig config(settings);
  SessionOperationsDouble session_ops(record_, config);
  session_.host.session.Operations = &session_ops;
  Run("CREATE STORE Remote AS REMOTE HOST 'h' PORT 1 USER Mary PASSWORD 'pw' STORE s");
  // MadeBySession looks at the fixture's double, which is not in use here, so the store is read
  // from the local one. Casting to a reference throws on a wrong type instead of giving null.
  const auto& store = dynamic_cast<const TKVNStore&>(*session_ops.Made.back());
  EXPECT_EQ(store.EncryptionPassword(), "site secret");
}

TEST_F(StatementHandlersTest, ImportAndExportDefaults) {
  Run("IMPORT TABLE Items FROM items IN STORE Files");
  ASSERT_EQ(database_ops_.Transfers.size(), 1u);
  // This refers to the element inside Transfers, so its checks are finished before the next
  // statement adds another entry and may move it.
  const TKVNTransferSettings& plain = database_ops_.Transfers[0];
  EXPECT_EQ(plain.TableName, "Items");
  EXPECT_TRUE(plain.Columns.empty());
  EXPECT_EQ(plain.Format, kTransferDelimited);
  EXPECT_EQ(plain.Encoding, kEncodingAuto);
  EXPECT_EQ(plain.DelimiterChar, ',');
  EXPECT_EQ(plain.QuoteChar, '"');
  EXPECT_EQ(plain.DecimalChar, '.');
  // Three characters share one integer: decimal in the low byte, quote in the second, delimiter in
  // the third. With '.' 46, '"' 34 and ',' 44 that is 46 + 34 * 256 + 44 * 65536 = 2892334.
  EXPECT_EQ(plain.PackedChars, ('.') | ('"' << 8) | (',' << 16));
  EXPECT_EQ(plain.DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(plain.TimeFormat, "hh:mm:ss.zzz");
  EXPECT_EQ(plain.AMText, "AM");
  EXPECT_EQ(plain.PMText, "PM");
  EXPECT_EQ(plain.TrueText, "TRUE");
  EXPECT_EQ(plain.FalseText, "FALSE");
  EXPECT_FALSE(plain.UseHeaders);
  // Without a MAX ROWS clause the limit is -1, which cannot be mistaken for a row count that was
  // given.
  EXPECT_EQ(plain.MaxRows, -1);

  // Every format clause differs from its default, so one that is ignored would be noticed. The
  // delimiter literal ';;' has two characters but yields the single ';', and '''' is SQL's way of
  // writing one quote character. The column list keeps the order of the statement.
  Run("EXPORT TABLE Items TO items IN STORE Files (_ID, _C) FORMAT DELIMITED ENCODING UNICODE "
      "DELIMITER CHAR ';;' QUOTE CHAR '''' DATE FORMAT 'dd.mm.yyyy' TIME FORMAT 'hh:mm' AM "
      "LITERAL 'vm' PM LITERAL 'nm' DECIMAL CHAR ',' BOOLEAN TRUE LITERAL 'ja' FALSE LITERAL "
      "'nee' INCLUDE HEADERS MAX ROWS 10");
  ASSERT_EQ(database_ops_.Transfers.size(), 2u);
  const TKVNTransferSettings& full = database_ops_.Transfers[1];
  EXPECT_EQ(full.Columns, (std::vector<std::string>{"_ID", "_C"}));
  EXPECT_EQ(full.Encoding, kEncodingUnicode);
  EXPECT_EQ(full.DelimiterChar, ';');
  EXPECT_EQ(full.QuoteChar, '\'');
  EXPECT_EQ(full.DecimalChar, ',');
  EXPECT_EQ(full.PackedChars, (',') | ('\'' << 8) | (';' << 16));
  EXPECT_EQ(full.DateFormat, "dd.mm.yyyy");
  EXPECT_EQ(full.TimeFormat, "hh:mm");
  EXPECT_EQ(full.AMText, "vm");
  EXPECT_EQ(full.PMText, "nm");
  EXPECT_EQ(full.TrueText, "ja");
  EXPECT_EQ(full.FalseText, "nee");
  EXPECT_TRUE(full.UseHeaders);
  EXPECT_EQ(full.MaxRows, 10);

  Run("EXPORT TABLE Items TO items IN STORE Files FORMAT XML ENCODING ANSI");
  EXPECT_EQ(database_ops_.Transfers.back().Format, kTransferXML);
  EXPECT_EQ(database_ops_.Transfers.back().Encoding, kEncodingANSI);
}

// Quoted identifiers can hold separators, so the handlers check the names themselves. The rows
// cover source and target files, import and export files, backup and update names and a store
// name, with a slash, a backslash and a bare "..".
TEST_F(StatementHandlersTest, FileAndStoreNamesStayNames) {
  const char* statements[] = {
      "COPY FILE \"../etc/passwd\" IN STORE Files TO b",
      "COPY FILE a IN STORE Files TO \"/tmp/x\"",
      "RENAME FILE a IN STORE Files TO \"sub/b\"",
      "DELETE FILE \"..\" FROM STORE Files",
      "IMPORT TABLE Items FROM \"../items\" IN STORE Files",
      "EXPORT TABLE Items TO \"a\\b\" IN STORE Files",
      "BACKUP DATABASE Manual AS \"../Monday\" TO STORE Backups",
      "SAVE UPDATES FOR DATABASE Manual AS \"x/y\" TO STORE Updates",
      "RESTORE DATABASE Manual FROM Monday IN STORE \"../Backups\"",
  };
  for (const char* sql : statements) {
    LoggedErrors().clear();
    const std::string result = Run(sql);
    // Searching backwards from position 0 finds the text only at the very start. As calls would
    // stand before the error, this also proves that the name was refused before an operation was
    // reached.
    EXPECT_EQ(result.rfind("error 1011: An error occurred with the ", 0), 0u) << sql << result;
    EXPECT_NE(result.find("(A name may not contain a path)"), std::string::npos) << result;
    // The refusal is still a failure of the statement and is logged once.
    EXPECT_EQ(LoggedErrors().size(), 1u) << sql;
  }
  // A dot inside a name is allowed; what is refused is a path. The empty last argument is the
  // target store, which the statement leaves out.
  EXPECT_EQ(Run("COPY FILE \"a.txt\" IN STORE Files TO \"b.txt\""),
            "CopyFileInStore(a.txt, Files, b.txt, )");
}

TEST_F(StatementHandlersTest, SessionStatisticsAreResetForEveryTable) {
  // No statement word leads to this code: the node is made from one of its kin.
  TKVNExprToken* reset = session_.Query("REMOVE SERVER SESSION 3");
  reset->Code = kStmtResetSessionStatistics;
  session_.evaluator.ExecuteStatement(*reset);
  // The operation receives no table name. The record needs no clearing beforehand because each
  // test has a fresh fixture and this is its first statement.
  EXPECT_EQ(Joined(record_.Calls), "ResetSessionStatistics()");
  EXPECT_TRUE(session_ops_.LogEvents.empty());
}

TEST_F(StatementHandlersTest, ServerSessionStatementsHaveNoEffectInALocalSession) {
  // An empty result means that there was neither a call nor an error: outside a server the
  // statement succeeds and does nothing.
  EXPECT_EQ(Run("DISCONNECT SERVER SESSION 12"), "");
  EXPECT_EQ(Run("REMOVE SERVER SESSION 12"), "");
  // A server's session is given the number.
  session_ops_.ServerSession = true;
  EXPECT_EQ(Run("DISCONNECT SERVER SESSION 12"), "DisconnectServerSession(12)");
  EXPECT_EQ(Run("REMOVE SERVER SESSION 7"), "RemoveServerSession(7)");
  EXPECT_TRUE(LoggedErrors().empty());
}

TEST_F(StatementHandlersTest, ModuleThatIsNotAModuleLeavesNothing) {
  // Makes the double answer no to IsValidModule. The handler asks between Begin and Commit, so a
  // refusal has to raise the object error and cancel what was begun, and the commit is never
  // reached.
  session_ops_.ValidModules = false;
  EXPECT_EQ(Run("CREATE MODULE Filters PATH 'filters.so'"),
            "BeginCreateModule(Filters); IsValidModule(Filters); RaiseObjectError(Filters); "
            "CancelCreateModule(Filters); error 1011: An error occurred with the module Filters "
            "(The module Filters is not a valid Kelvarin module)");
  EXPECT_EQ(Joined(LoggedErrors()),
            "20 1011 An error occurred with the module Filters (The module Filters is not a "
            "valid Kelvarin module)");
  // After the cancel the name must not be left among the configuration's modules.
  EXPECT_EQ(session_.config.Modules()->FindByName("Filters", false), nullptr);
}

// The path is checked after Begin, hence the cancel, but before IsValidModule, which is missing
// from the expected calls. The rows are an absolute path, a leading parent step,
// "mods/../../evil.so", which goes one folder down and two up and so ends outside, and an empty
// path.
TEST_F(StatementHandlersTest, ModulePathsStayInsideTheConfigurationFolder) {
  for (const char* path : {"/usr/lib/evil.so", "../evil.so", "mods/../../evil.so", ""}) {
    const std::string sql = std::string("CREATE MODULE Filters PATH '") + path + "'";
    EXPECT_EQ(Run(sql),
              "BeginCreateModule(Filters); RaiseObjectError(Filters); CancelCreateModule(Filters); "
              "error 1011: An error occurred with the module Filters (The module path must lie "
              "inside the configuration folder)")
        << path;
  }
  // Two dots within a file name are not a parent step, so the check must go by whole path
  // components and not search for "..". The path is stored as written.
  EXPECT_EQ(Run("CREATE MODULE Filters PATH 'mods/filters..so'"),
            "BeginCreateModule(Filters); IsValidModule(Filters); CommitCreateModule(Filters)");
  EXPECT_EQ(MadeBySession<TKVNModule>().FilePath(), "mods/filters..so");
}

TEST_F(StatementHandlersTest, ModulesAreForAdministratorsOnly) {
  session_.host.session.UserName = "Mary";
  for (const char* sql : {"CREATE MODULE Filters PATH 'f.so'", "ALTER MODULE Filters PATH 'f.so'",
                          "DROP MODULE Filters"}) {
    // The result starts with the error, so the right is checked before Begin and there is nothing
    // to cancel. This differs from RUN AS, which is checked after the job has been begun.
    const std::string result = Run(sql);
    EXPECT_EQ(result.rfind("error 503: ", 0), 0u) << sql << ": " << result;
  }
  // The log holds the entries of all three statements; the first seven characters belong to the
  // first one, with CREATE MODULE's code 20.
  EXPECT_EQ(Joined(LoggedErrors()).substr(0, 7), "20 503 ");
}

TEST_F(StatementHandlersTest, JobIsFilledFromItsClauses) {
  const std::string body = "CREATE JOB Nightly RUN AS Mary FROM DATE '2026-01-01' TO DATE "
                           "'2026-12-31' ";
  Run(body + "EVERY 2 WEEKS ON Mon, Fri BETWEEN TIME '01:00:00' AND TIME '02:30:00' "
             "CATEGORY 'Night' BEGIN END DESCRIPTION 'd' VERSION 1.234 ATTRIBUTES 'x'");
  const TKVNJob& weekly = MadeBySession<TKVNJob>();
  EXPECT_EQ(weekly.UserName(), "Mary");
  EXPECT_EQ(weekly.ScheduleType(), kJobEveryXWeeks);
  EXPECT_EQ(weekly.Interval(), 2);
  EXPECT_EQ(weekly.StartDate(), DateOf(2026, 1, 1));
  EXPECT_EQ(weekly.EndDate(), DateOf(2026, 12, 31));
  // Times are milliseconds since midnight: 01:00 is 3600000, and 02:30 is 2.5 times that, 9000000.
  EXPECT_EQ(weekly.StartTime(), 3600000);
  EXPECT_EQ(weekly.EndTime(), 9000000);
  // Days are numbered from Monday as 1, so Mon and Fri are 1 and 5. Looping over the whole week
  // also proves that no other day was set.
  for (std::int32_t day = 1; day <= 7; ++day)
    EXPECT_EQ(weekly.Day(day), day == 1 || day == 5) << day;
  EXPECT_EQ(weekly.Category(), "Night");
  EXPECT_EQ(weekly.Description(), "d");
  // Versions are integers scaled by 10000 with two decimals kept: 1.234 becomes 1.23 and is stored
  // as 12300.
  EXPECT_EQ(weekly.JobVersion(), 12300);
  EXPECT_EQ(weekly.Attributes(), "x");
  // The stored definition begins with the object's kind and quoted name, without the word CREATE.
  EXPECT_EQ(weekly.Definition().rfind("JOB \"Nightly\"", 0), 0u) << weekly.Definition();

  Run(body + "MONTHLY ON LAST Fri OF Jan, Dec BETWEEN TIME '01:00:00' AND TIME '02:00:00' "
             "BEGIN END");
  const TKVNJob& monthly = MadeBySession<TKVNJob>();
  EXPECT_EQ(monthly.ScheduleType(), kJobMonthly);
  // LAST is stored as rank 5 and Fri as weekday 5, so the equal values are a coincidence of this
  // example. A ranked weekday leaves DayNumber at 0, while ON DAY 15 below sets DayNumber and
  // leaves the rank at 0.
  EXPECT_EQ(monthly.WeekdayRank(), 5);
  EXPECT_EQ(monthly.RankWeekday(), 5);
  EXPECT_EQ(monthly.DayNumber(), 0);
  EXPECT_EQ(monthly.Interval(), 0);
  for (std::int32_t month = 1; month <= 12; ++month)
    EXPECT_EQ(monthly.Month(month), month == 1 || month == 12) << month;
  EXPECT_EQ(monthly.Category(), "");

  Run(body + "MONTHLY ON DAY 15 OF Mar BETWEEN TIME '01:00:00' AND TIME '02:00:00' BEGIN END");
  EXPECT_EQ(MadeBySession<TKVNJob>().DayNumber(), 15);
  EXPECT_EQ(MadeBySession<TKVNJob>().WeekdayRank(), 0);

  Run(body + "EVERY 30 MINUTES BETWEEN TIME '01:00:00' AND TIME '02:00:00' BEGIN END");
  EXPECT_EQ(MadeBySession<TKVNJob>().ScheduleType(), kJobEveryXMinutes);
  // Interval is one field for all the repeating schedules; the schedule type says whether 30 means
  // minutes or, as in the first job, 2 means weeks.
  EXPECT_EQ(MadeBySession<TKVNJob>().Interval(), 30);
}

TEST_F(StatementHandlersTest, AlterJobClearsTheEarlierSchedule) {
  TKVNJob stored(&session_.config);
  stored.SetName("Nightly");
  stored.SetScheduleType(kJobWeekly);
  stored.SetDay(3, true);
  stored.SetInterval(4);
  stored.SetDayNumber(9);
  stored.SetCategory("Old");
  // The double hands out this object when the job is altered, so the handler changes it in place
  // and the result can be read from the local variable. The key must match the name in the
  // statement.
  session_ops_.Stored["Nightly"] = &stored;
  Run("ALTER JOB Nightly RUN AS Mary FROM DATE '2026-01-01' TO DATE '2026-12-31' DAILY BETWEEN "
      "TIME '01:00:00' AND TIME '02:00:00' BEGIN END");
  // DAILY uses neither a weekday, an interval nor a day number, so leftovers from the weekly
  // schedule must be reset, not merely left unmentioned. The category goes too, since the
  // statement has no CATEGORY clause.
  EXPECT_EQ(stored.ScheduleType(), kJobDaily);
  EXPECT_FALSE(stored.Day(3));
  EXPECT_EQ(stored.Interval(), 0);
  EXPECT_EQ(stored.DayNumber(), 0);
  EXPECT_EQ(stored.Category(), "");
}

TEST_F(StatementHandlersTest, RunAsAnotherUserNeedsAnAdministrator) {
  const std::string job = "CREATE JOB Nightly RUN AS %s FROM DATE '2026-01-01' TO DATE "
                          "'2026-12-31' DAILY BETWEEN TIME '01:00:00' AND TIME '02:00:00' BEGIN "
                          "END";
  // Puts the user's name in place of the two characters "%s" in a copy, leaving the template
  // intact for the next call.
  const auto sql = [&](const std::string& user) {
    std::string text = job;
    return text.replace(text.find("%s"), 2, user);
  };
  session_.config.AddUser("Tom");
  session_.host.session.UserName = "Tom";
  // The name is resolved and the right checked while the job is being filled, after Begin, so the
  // refusal is followed by a cancel. The log entry carries 90, the code of CREATE JOB.
  EXPECT_EQ(Run(sql("Mary")),
            "BeginCreateJob(Nightly); CancelCreateJob(Nightly); error 503: The current user does "
            "not have the proper privileges to perform this operation (RUN AS Mary)");
  EXPECT_EQ(Joined(LoggedErrors()).substr(0, 7), "90 503 ");
  // Oneself is always allowed, in any letter case.
  EXPECT_EQ(Run(sql("tom")), "BeginCreateJob(Nightly); CommitCreateJob(Nightly)");
  // An administrator may name anyone; a missing user is not found.
  session_.host.session.UserName = "Administrator";
  EXPECT_EQ(Run(sql("Mary")), "BeginCreateJob(Nightly); CommitCreateJob(Nightly)");
  const std::string missing = Run(sql("Nobody"));
  EXPECT_NE(missing.find("CancelCreateJob(Nightly); error "), std::string::npos) << missing;
}

TEST_F(StatementHandlersTest, DatabaseAndUserClauses) {
  Run("CREATE DATABASE Archive PATH 'archive' ENCRYPTED CATALOG DESCRIPTION 'old' ATTRIBUTES "
      "'k=v'");
  const TKVNDatabaseContainer& database = MadeBySession<TKVNDatabaseContainer>();
  EXPECT_EQ(database.Path(), "archive");
  EXPECT_FALSE(database.InMemory());
  EXPECT_TRUE(database.EncryptedCatalog());
  EXPECT_EQ(database.Description(), "old");
  EXPECT_EQ(database.Attributes(), "k=v");

  Run("ALTER DATABASE Archive IN MEMORY");
  // The double notes these values at the commit, from the changed copy. IN MEMORY has no path, so
  // the path is expected to be empty.
  EXPECT_TRUE(session_ops_.AlteredDatabaseInMemory);
  EXPECT_EQ(session_ops_.AlteredDatabasePath, "");
  // The stored object is changed only by the commit, through the copy.
  EXPECT_FALSE(MadeBySession<TKVNDatabaseContainer>().InMemory());

  Run("CREATE USER Tom PASSWORD 'secret' DESCRIPTION 'writer'");
  EXPECT_EQ(MadeBySession<TKVNUser>().Password(), "secret");
  EXPECT_EQ(MadeBySession<TKVNUser>().Description(), "writer");

  Run("CREATE TEXT FILTER Html TYPE 'html' MODULE Conv DESCRIPTION 'h'");
  EXPECT_EQ(MadeBySession<TKVNTextFilter>().FilterType(), "html");
  EXPECT_EQ(MadeBySession<TKVNTextFilter>().ModuleName(), "Conv");
  // The module is looked up after Begin, so an unknown name must cancel the generator that was
  // begun.
  const std::string missing = Run("CREATE WORD GENERATOR Stems MODULE Nowhere");
  EXPECT_NE(missing.find("CancelCreateWordGenerator(Stems); error 401"), std::string::npos)
      << missing;
}

TEST_F(StatementHandlersTest, ViewAndRoutineDefinitions) {
  Run("CREATE VIEW Small AS SELECT _ID, _C FROM Items WHERE _N < 2 WITH CHECK OPTION "
      "DESCRIPTION 'few' VERSION 2.5");
  auto& view = dynamic_cast<TKVNView&>(*database_ops_.Made.back());
  EXPECT_TRUE(view.Updateable());
  EXPECT_TRUE(view.WithCheck());
  // The definition is the query alone, written back from the parsed statement: the WITH CHECK
  // OPTION, description and version clauses are not part of it, and the text ends in a space.
  EXPECT_EQ(view.Definition()->SQLText(), "SELECT _ID, _C FROM Items WHERE _N < 2 ");
  // "__RowID", then the two select items.
  ASSERT_EQ(view.Columns()->Count(), 3);
  EXPECT_EQ(view.Columns()->Item(1)->GetName(), "_ID");
  EXPECT_EQ(view.Columns()->Item(2)->GetName(), "_C");
  EXPECT_EQ(view.Description(), "few");
  // The same scaling as for jobs: 2.5 times 10000.
  EXPECT_EQ(view.Version(), 25000);

  Run("CREATE VIEW Counts AS SELECT _N, COUNT(*) AS Total FROM Items GROUP BY _N");
  auto& grouped = dynamic_cast<TKVNView&>(*database_ops_.Made.back());
  // Grouped rows do not correspond to single table rows, so such a view cannot be updated. The
  // alias Total becomes the column's name.
  EXPECT_FALSE(grouped.Updateable());
  EXPECT_FALSE(grouped.WithCheck());
  EXPECT_EQ(grouped.Columns()->Item(2)->GetName(), "Total");

  Run("CREATE PROCEDURE Touch(IN n INTEGER, OUT done BOOLEAN) BEGIN END DESCRIPTION 't' "
      "VERSION 3");
  auto& procedure = dynamic_cast<TKVNProcedure&>(*database_ops_.Made.back());
  EXPECT_EQ(procedure.Body()->SQLText().rfind("PROCEDURE \"Touch\"", 0), 0u)
      << procedure.Body()->SQLText();
  ASSERT_EQ(procedure.Params()->Count(), 2);
  // Parameters are counted from 0, so item 1 is the second one, the OUT parameter.
  EXPECT_EQ(procedure.Params()->Item(1)->GetName(), "done");
  EXPECT_EQ(procedure.Description(), "t");
  EXPECT_EQ(procedure.Version(), 30000);

  Run("CREATE FUNCTION Twice(n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END");
  auto& function = dynamic_cast<TKVNFunction&>(*database_ops_.Made.back());
  // The return value is kept apart from the parameters under the fixed name Result, so the
  // parameter count stays 1.
  EXPECT_EQ(function.Result()->GetName(), "Result");
  EXPECT_EQ(function.Params()->Count(), 1);
}

TEST_F(StatementHandlersTest, CreateTableWithDataTakesTheQueryRows) {
  session_.Insert("Items", {{"_ID", "1"}, {"_N", "1"}, {"_C", "one"}});
  session_.Insert("Items", {{"_ID", "2"}, {"_N", "5"}, {"_C", "two"}});
  session_.Insert("Items", {{"_ID", "3"}, {"_N", "1"}, {"_C", "three"}});
  // Rows 1 and 3 have _N = 1, so the new table must hold two rows. The recorded calls do not show
  // the filling, which is why the rows are counted through a table manager.
  EXPECT_EQ(Run("CREATE TABLE Copy AS SELECT _ID, _C FROM Items WHERE _N = 1 WITH DATA"),
            "BeginCreateTable(Copy); CommitCreateTable(Copy)");
  auto& copy = dynamic_cast<TKVNBaseTable&>(*database_ops_.Made.back());
  auto& manager = *static_cast<TKVNTableManager*>(session_.managers.OpenObject(&copy, kLockShared));
  EXPECT_EQ(manager.GetRowCount(), 2);
  manager.Close(false, true);

  // Prepared, the query's parameters are the statement's.
  TKVNLocalStatementManager prepared(session_.evaluator, session_.database);
  // The marker stands in the query inside the CREATE TABLE, yet it must be offered as a parameter
  // of the whole statement. With the value 5 only row 2 matches, so one row is expected.
  prepared.Prepare("CREATE TABLE Fives AS SELECT _ID FROM Items WHERE _N = ? WITH DATA");
  ASSERT_EQ(prepared.Params().Count(), 1);
  prepared.Params().Param(0)->SetAsInteger(5);
  prepared.Execute();
  auto& fives = dynamic_cast<TKVNBaseTable&>(*database_ops_.Made.back());
  EXPECT_EQ(fives.GetName(), "Fives");
  auto& fives_manager =
      *static_cast<TKVNTableManager*>(session_.managers.OpenObject(&fives, kLockShared));
  EXPECT_EQ(fives_manager.GetRowCount(), 1);
  fives_manager.Close(false, true);

  // Without the query step the table is made and the statement fails.
  session_.evaluator.TableQueryFiller = nullptr;
  const std::string result = Run("CREATE TABLE Copy2 AS SELECT _ID FROM Items WITH DATA");
  EXPECT_NE(result.find("CommitCreateTable(Copy2); error 1011"), std::string::npos) << result;
  EXPECT_EQ(Run("CREATE TABLE Shape AS SELECT _ID FROM Items WITH NO DATA"),
            "BeginCreateTable(Shape); CommitCreateTable(Shape)");
}

TEST_F(StatementHandlersTest, WithoutOperationsAStatementFailsClearly) {
  // The two sets of operations are checked independently: a table statement needs the database's,
  // a user statement the session's, and each names what it lacks. The message has an empty object
  // name, which leaves two spaces before the bracket.
  session_.database.Operations = nullptr;
  EXPECT_EQ(Run("DROP TABLE Items"),
            "error 1011: An error occurred with the statement  (No database is open for the "
            "statement)");
  session_.host.session.Operations = nullptr;
  EXPECT_EQ(Run("DROP USER Tom"),
            "error 1011: An error occurred with the statement  (The session cannot run the "
            "statement)");
  // Both failures are logged, unlike the unsupported DROP of a text index, which is refused
  // without a log entry.
  EXPECT_EQ(LoggedErrors().size(), 2u);
}

TEST_F(StatementHandlersTest, PreparedStatementsOfOtherKindsRunThroughTheHandlers) {
  TKVNLocalStatementManager statement(session_.evaluator, session_.database);
  statement.Prepare("CREATE ROLE Editors DESCRIPTION 'e'");
  // A statement that is not a query gives back null, and it counts no affected rows. Its execution
  // time is the value the test database reports as elapsed.
  EXPECT_EQ(statement.Execute(), nullptr);
  EXPECT_EQ(Joined(record_.Calls), "BeginCreateRole(Editors); CommitCreateRole(Editors)");
  EXPECT_EQ(statement.GetRowsAffected(), 0);
  EXPECT_EQ(statement.GetExecutionTime(), session_.database.Elapsed);
  EXPECT_TRUE(session_.host.session.StatusMessages.empty());

  // A failure is logged by the handler with its code, then by the statement as its execution.
  record_.Calls.clear();
  // Only the operation fails, so Prepare still succeeds and the exception comes from Execute. The
  // log then holds the same error twice, under 122 for DROP TABLE and under 251 for the
  // statement's execution.
  record_.FailOn = "DropTable";
  TKVNLocalStatementManager drop(session_.evaluator, session_.database);
  drop.Prepare("DROP TABLE Items");
  EXPECT_THROW(drop.Execute(), EKVNException);
  EXPECT_EQ(Joined(LoggedErrors()),
            "122 401 The operation failed; 251 401 The operation failed");
}

}  // namespace
}  // namespace kvn::testing
