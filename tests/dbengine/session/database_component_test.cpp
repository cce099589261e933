// The database component over a real local session: the manual's UPDATE and DELETE
// statements run through Execute on a database that opens itself, transactions committed and
// rolled back, the name rules among the databases of one session, binding to sessions by
// name, and the datasets a closing database takes with it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/session/session_component.h"
#include "platform/data/data_error.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/component_test_support.h"
#include "tests/dbengine/session/session_test_support.h"
#include "tests/support/memory_dataset.h"

namespace kvn {
namespace {

using kvn::testing::RefusalOf;
using kvn::testing::Rows;
using kvn::testing::TempFolder;

// The session "wuz" logged in as the administrator over a configuration folder of its own,
// whose database Manual holds the manual's Contents and Documents tables.
class DatabaseComponent : public ::testing::Test {
 protected:
  // The engine is one instance shared by all tests of the process, so it is reset before use. The
  // configuration path has to be set before the session opens, since the session reads its
  // configuration from there.
  void SetUp() override {
    Reset();
    Engine().SetConfigPath(folder.Path());
    session = kvn::testing::OpenManualSession();
    BuildTables();
  }
  // The session goes first, while the engine is still active; only then is the engine switched off
  // and returned to its defaults.
  void TearDown() override {
    session.reset();
    Reset();
  }
  // The engine is made inactive before its settings are put back, so the defaults are not applied
  // to a running engine.
  static void Reset() {
    TKVNEngine::Instance().SetActive(false);
    TKVNEngine::Instance().SetDefaults();
  }

  // The reference form of dynamic_cast throws if the session is not a local one, so a wrong kind
  // of session fails the test at once.
  TKVNLocalSessionManager& Local() {
    return dynamic_cast<TKVNLocalSessionManager&>(*session->GetSessionManager());
  }
  // Reaches the manager through the component's handle without opening anything, so the database
  // must be open already.
  static TKVNLocalDatabaseManager& Manager(TKVNDatabase& database) {
    return dynamic_cast<TKVNLocalDatabaseManager&>(*database.Handle());
  }

  // The manual's tables written into the catalog with every privilege for the creator, and
  // three entries of Contents.
  void BuildTables() {
    // The builder has a name of its own because names are unique within a session: "wuz" and
    // "Manual" stay free for the tests. It is destroyed on return, after the tables are written.
    TKVNDatabase builder(nullptr);
    builder.SetSessionName("wuz");
    builder.SetDatabaseName("builder");
    builder.SetDatabase("Manual");
    builder.Open();
    kvn::testing::WriteManualTables(builder, Local().CurrentUser());
  }

  // The viewer's database component: DatabaseName "wuz", Database "Manual", session "wuz".
  std::unique_ptr<TKVNDatabase> Viewer() {
    // The component is returned closed. Tests either call Open or let the first Execute open it.
    auto database = std::make_unique<TKVNDatabase>(nullptr);
    database->SetSessionName("wuz");
    database->SetDatabaseName("wuz");
    database->SetDatabase("Manual");
    return database;
  }

  // Reads the table past Execute, directly through the handle, so the database must be open. Each
  // row comes back as its values joined by a bar, as in "1|Start", ordered by _ID so that the
  // lists compare reliably.
  std::vector<std::string> Titles(TKVNDatabase& database) {
    std::unique_ptr<TKVNStatementManager> statement(
        database.Handle()->PrepareStatement("SELECT _ID, _Title FROM Contents ORDER BY _ID"));
    // Declared after the statement, the cursor is destroyed before the statement that produced it.
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    return Rows(*cursor);
  }

  static std::int32_t PreparedCount(TKVNDatabaseManager& manager) {
    std::int32_t n = 0;
    TKVNHandleObject* object = nullptr;
    // The loop has no step of its own: FindNext moves i on and returns false when no statement is
    // left. A result of 0 means that no prepared statement was left behind.
    for (std::int32_t i = 0; manager.Statements.FindNext(i, object);) ++n;
    return n;
  }

  // Declared before the session so that the folder is removed last, once nothing uses the files in
  // it.
  TempFolder folder;
  std::unique_ptr<TKVNSession> session;
};

TEST_F(DatabaseComponent, ExecuteOpensTheDatabaseAndReturnsTheCountsOfTheManualsStatements) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  ASSERT_FALSE(viewer->Connected());
  // Two of the three entries match, and the count returned is that of the rows changed. The call
  // also opens the database, which was closed until now.
  EXPECT_EQ(2, viewer->Execute("UPDATE Contents SET _Sort = _Sort + 10 WHERE _Link = 1"));
  EXPECT_TRUE(viewer->Connected());
  // A condition that matches no row is not an error; it gives 0.
  EXPECT_EQ(0, viewer->Execute("UPDATE Contents SET _Title = 'None' WHERE _ID = 99"));
  // This removes entry 2, so the titles left are those of 1 and 3, and the DELETE without a
  // condition below then counts 2.
  EXPECT_EQ(1, viewer->Execute("DELETE FROM Contents WHERE _Page = 'Grid'"));
  EXPECT_EQ((std::vector<std::string>{"1|Start", "3|The chart"}), Titles(*viewer));
  EXPECT_EQ(2, viewer->Execute("DELETE FROM Contents"));
  EXPECT_TRUE(Titles(*viewer).empty());
  // Each temporary statement went with its Execute.
  EXPECT_EQ(0, PreparedCount(*viewer->Handle()));
}

// The sample manual is built by a script of definitions and inserts run through Execute.
TEST_F(DatabaseComponent, ExecuteRunsTheDefinitionsOfAScript) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  // The order matters, since both indexes need the table to exist. Definitions touch no rows and
  // so return 0, where the INSERT below returns 1.
  for (const char* statement :
       {"CREATE TABLE Notes (_ID INTEGER, _Topic VARCHAR(20), _Done BOOLEAN, _Text CLOB, "
        "PRIMARY KEY (_ID))",
        "CREATE INDEX ByTopic ON Notes (_Topic)", "CREATE TEXT INDEX TextWords ON Notes (_Text)"})
    EXPECT_EQ(0, viewer->Execute(statement)) << statement;
  EXPECT_EQ(1, viewer->Execute("INSERT INTO Notes VALUES (1, 'grid', FALSE, 'rows and columns')"));
  EXPECT_EQ(1, viewer->Execute("UPDATE Notes SET _Done = TRUE WHERE _Topic = 'grid'"));
  // Creating a table under a name already taken is refused with 400, even though the column list
  // differs.
  EXPECT_EQ("EKVNError 400", RefusalOf([&] { viewer->Execute("CREATE TABLE Notes (_ID INTEGER)"); }));
  viewer->Execute("DROP TABLE Notes");
  // The catalog itself is asked, so this shows that the definition is gone and not merely that a
  // query on it fails.
  EXPECT_EQ(nullptr,
            Manager(*viewer).Catalog()->FindBaseTable(nullptr, "Notes", false, false, nullptr));
  EXPECT_EQ(0, PreparedCount(*viewer->Handle()));
}

TEST_F(DatabaseComponent, AFailingStatementReachesTheCallerAsAnEngineErrorAndLeavesNothing) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  // Only EKVNError is caught here. An error of another type would leave the test body and fail it,
  // which is how the error's type is checked.
  try {
    viewer->Execute("DELETE FROM Missing");
    FAIL() << "a statement on a missing table ran";
  } catch (const EKVNError& error) {
    EXPECT_NE(0, error.ErrorCode());
  }
  // Execute opened the database before the statement failed, and the failure does not close it
  // again.
  EXPECT_TRUE(viewer->Connected());
  EXPECT_EQ(0, PreparedCount(*viewer->Handle()));
  // This one fails with 700 on its syntax, having neither FROM nor a condition after WHERE. No row
  // is touched, as the count of three below confirms.
  EXPECT_EQ("EKVNError 700", RefusalOf([&] { viewer->Execute("DELETE Contents WHERE"); }));
  EXPECT_EQ(3u, Titles(*viewer).size());
}

TEST_F(DatabaseComponent, ExecuteHandsTheStatusMessagesToTheDatabasesHandlerOnly) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  std::vector<std::string> ours;
  std::vector<std::string> sessions;
  // The session gets a handler of its own to show that Execute puts the database's handler in its
  // place while a statement runs and puts it back afterwards.
  Local().Events.OnStatusMessage = [&](const std::string& text) { sessions.push_back(text); };
  viewer->OnStatusMessage = [&](pw::TObject* sender, const std::string& text) {
    // The sender is the database component on which Execute was called, not the session.
    EXPECT_EQ(viewer.get(), sender);
    ours.push_back(text);
  };
  viewer->Execute("UPDATE Contents SET _Developer = TRUE");
  EXPECT_FALSE(ours.empty());
  EXPECT_TRUE(sessions.empty());
  // The session's own handler is back once the statement is done.
  Local().StatusMessage("after", false);
  // The list holds exactly the one message sent by hand, so nothing from the UPDATE reached the
  // session's handler late.
  EXPECT_EQ(std::vector<std::string>{"after"}, sessions);
}

TEST_F(DatabaseComponent, RollbackUndoesAndCommitKeepsTheChanges) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  viewer->Open();
  viewer->StartTransaction();
  EXPECT_TRUE(viewer->InTransaction());
  // The component and its manager each report the transaction, and both are checked so that the
  // two cannot drift apart unnoticed.
  EXPECT_TRUE(Manager(*viewer).InTransaction());
  // Inside a transaction started by the caller, Execute leaves the commit to the caller, so both
  // changes can still be undone together.
  EXPECT_EQ(1, viewer->Execute("UPDATE Contents SET _Title = 'Changed' WHERE _ID = 2"));
  EXPECT_EQ(1, viewer->Execute("DELETE FROM Contents WHERE _ID = 3"));
  viewer->Rollback();
  EXPECT_FALSE(viewer->InTransaction());
  EXPECT_FALSE(Manager(*viewer).InTransaction());
  // The changed title and the deleted row are both back.
  EXPECT_EQ((std::vector<std::string>{"1|Start", "2|The grid", "3|The chart"}), Titles(*viewer));

  // This form names the tables that the transaction covers; Contents is enough for the one UPDATE
  // that follows.
  viewer->StartTransaction(std::vector<std::string>{"Contents"}, -1);
  EXPECT_EQ(1, viewer->Execute("UPDATE Contents SET _Title = 'Changed' WHERE _ID = 2"));
  viewer->Commit(true);
  EXPECT_FALSE(viewer->InTransaction());
  // Closing and opening again makes the titles come from a newly opened database and not from
  // state left by the transaction.
  viewer->Close();
  viewer->Open();
  EXPECT_EQ((std::vector<std::string>{"1|Start", "2|Changed", "3|The chart"}), Titles(*viewer));
}

TEST_F(DatabaseComponent, TransactionCallsOutOfTurnAreRefused) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  // One call out of turn with the exact text it must be refused with; what labels the case in a
  // failure message.
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string refusal;
  };
  const std::vector<Case> closed = {
      {"start on a closed database", [&] { viewer->StartTransaction(); },
       "Cannot perform this operation on a closed database"},
      {"commit on a closed database", [&] { viewer->Commit(); },
       "Cannot perform this operation on a closed database"},
      {"rollback on a closed database", [&] { viewer->Rollback(); },
       "Cannot perform this operation on a closed database"},
  };
  // All three run before Open. The closed state is reported first, although there is no active
  // transaction either.
  for (const Case& c : closed) EXPECT_EQ(c.refusal, RefusalOf(c.call)) << c.what;

  viewer->Open();
  EXPECT_EQ("Database 'wuz' has no active transaction", RefusalOf([&] { viewer->Commit(); }));
  EXPECT_EQ("Database 'wuz' has no active transaction", RefusalOf([&] { viewer->Rollback(); }));
  viewer->StartTransaction();
  // Transactions do not nest: a second start is refused, and the first one stays active for the
  // Commit that follows.
  EXPECT_EQ("Database 'wuz' already has an active transaction",
            RefusalOf([&] { viewer->StartTransaction(); }));
  viewer->Commit();
  // The Commit before ended the transaction, so a second one finds none.
  EXPECT_EQ("Database 'wuz' has no active transaction", RefusalOf([&] { viewer->Commit(); }));
  // Closing ends the flag with the transaction.
  viewer->StartTransaction();
  // The transaction is still active when the database closes. It must not survive in the
  // component's flag, nor in the manager after reopening.
  viewer->Close();
  EXPECT_FALSE(viewer->InTransaction());
  viewer->Open();
  EXPECT_FALSE(Manager(*viewer).InTransaction());
}

TEST_F(DatabaseComponent, TheArrayFormTakesStringElementsOnlyAndLocksExactlyThoseTables) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  viewer->Open();
  // Names may be given as narrow or as UTF-16 strings in the same list.
  viewer->StartTransaction(
      std::vector<TKVNConstElement>{std::string("Contents"), std::u16string(u"Documents")}, 500);
  std::vector<std::string> locked;
  // The tables are read from the manager, so the test sees what was really locked: the two that
  // were named and no others.
  for (TKVNBaseTable* table : Manager(*viewer).TransactionTables())
    locked.push_back(table->GetName());
  EXPECT_EQ((std::vector<std::string>{"Contents", "Documents"}), locked);
  viewer->Rollback();

  // Positions count from 0, so position 1 is the second element, the integer 7. The valid name
  // before it does not lead to a partial start.
  EXPECT_EQ("Invalid table name passed to StartTransaction in position 1",
            RefusalOf([&] {
              viewer->StartTransaction(
                  std::vector<TKVNConstElement>{std::string("Contents"), std::int64_t{7}}, -1);
            }));
  EXPECT_FALSE(viewer->InTransaction());
  EXPECT_FALSE(Manager(*viewer).InTransaction());
}

TEST_F(DatabaseComponent, AnUnknownTableInTheListFailsAndLeavesNoTransaction) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  viewer->Open();
  // Any refusal will do; what matters is the state it leaves.
  EXPECT_NE("no refusal", RefusalOf([&] { viewer->StartTransaction(std::vector<std::string>{"Nowhere"}, -1); }));
  EXPECT_FALSE(viewer->InTransaction());
  // Starting again with a table that exists works, which it would not if the failed attempt had
  // left a transaction active.
  viewer->StartTransaction(std::vector<std::string>{"Contents"}, -1);
  EXPECT_TRUE(viewer->InTransaction());
  viewer->Rollback();
}

TEST_F(DatabaseComponent, NamesAreCheckedWhileOpenAndWhenOpening) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  viewer->SetDatabaseName("");
  // An empty name can be set on a closed database; it is refused only when the database opens.
  EXPECT_EQ("Database name is missing", RefusalOf([&] { viewer->Open(); }));
  EXPECT_FALSE(viewer->Connected());
  viewer->SetDatabaseName("wuz");
  viewer->Open();
  const char* open = "Cannot perform this operation on an open database";
  // The three names decide which database the component is bound to, so none of them may change
  // while it is open.
  EXPECT_EQ(open, RefusalOf([&] { viewer->SetDatabaseName("other"); }));
  EXPECT_EQ(open, RefusalOf([&] { viewer->SetDatabase("Other"); }));
  EXPECT_EQ(open, RefusalOf([&] { viewer->SetSessionName("Default"); }));
  // An unchanged value (ignoring case) is no change.
  EXPECT_EQ("no refusal", RefusalOf([&] { viewer->SetDatabaseName("WUZ"); }));
  EXPECT_EQ("no refusal", RefusalOf([&] { viewer->SetDatabase("MANUAL"); }));
  // Setting "WUZ" was accepted but ignored as no change, so the name keeps its first spelling.
  EXPECT_EQ("wuz", viewer->DatabaseName());
  viewer->Close();
  viewer->SetDatabase("Nowhere");
  // The first 13 characters hold the error type and its code, "EKVNError 401"; whatever follows is
  // left out of the comparison.
  EXPECT_EQ("EKVNError 401", RefusalOf([&] { viewer->Open(); }).substr(0, 13));
  EXPECT_FALSE(viewer->Connected());
}

TEST_F(DatabaseComponent, ADatabaseNameIsUniqueInItsSessionUnlessTheOtherIsAnUnusedTemporary) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  TKVNDatabase other(nullptr);
  other.SetSessionName("wuz");
  // The viewer already holds "wuz" in this session, and names are compared without regard to case.
  EXPECT_EQ("Database name 'WUZ' already exists",
            RefusalOf([&] { other.SetDatabaseName("WUZ"); }));
  // The refused name is not kept, so the component still has its empty one.
  EXPECT_EQ("", other.DatabaseName());

  // A database the session made for itself, still in use, holds its name ...
  session->Disconnect();
  // With connections not kept, a database that the session makes for itself is a temporary one,
  // which the next lines rely on.
  session->SetKeepConnections(false);
  TKVNSessionDatabase* temporary = session->OpenDatabase("Manual");
  EXPECT_TRUE(temporary->Temporary);
  EXPECT_EQ("Database name 'Manual' already exists",
            RefusalOf([&] { other.SetDatabaseName("Manual"); }));
  // ... and gives it way once nobody uses it.
  temporary->ReferenceCount = 0;
  const std::int32_t before = session->DatabaseCount();
  other.SetDatabaseName("Manual");
  EXPECT_EQ("Manual", other.DatabaseName());
  // The other database was already counted under its empty name, so taking the new name adds
  // nothing, while the temporary one leaves: one fewer in all. The pointer temporary must not be
  // used after this.
  EXPECT_EQ(before - 1, session->DatabaseCount());
  EXPECT_EQ(&other, session->FindDatabase("manual"));
}

TEST_F(DatabaseComponent, TheSessionsOpenDatabaseMakesATemporaryDatabaseOfTheName) {
  session->Disconnect();
  session->SetKeepConnections(false);
  TKVNSessionDatabase* made = session->OpenDatabase("Manual");
  // The session hands out its base type; the cast shows that what it made is a full database
  // component.
  auto* database = dynamic_cast<TKVNDatabase*>(made);
  ASSERT_NE(nullptr, database);
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ("Manual", database->Database());
  EXPECT_EQ(session.get(), database->Session());
  // The new database takes this setting from the session, where it was switched off above.
  EXPECT_FALSE(database->KeepConnection());
  EXPECT_EQ(3u, Titles(*database).size());
  session->CloseDatabase(made);
  // Closing removed the temporary database from the session, so made and database no longer point
  // to anything usable.
  EXPECT_EQ(nullptr, session->FindDatabase("Manual"));
}

TEST_F(DatabaseComponent, BindingFollowsTheSessionNameAndAnUnknownNameFailsOnOpen) {
  TKVNDatabase database(nullptr);
  // A component without a session name belongs to the default session from its construction on,
  // listed there under its empty name.
  EXPECT_EQ(&DefaultSession(), database.Session());
  EXPECT_EQ(&database, DefaultSession().FindDatabase(""));
  database.SetDatabaseName("Pages");
  // Naming another session moves the registration: the database is found in the new session and no
  // longer in the default one.
  database.SetSessionName("wuz");
  EXPECT_EQ(session.get(), database.Session());
  EXPECT_EQ(&database, session->FindDatabase("pages"));
  EXPECT_EQ(nullptr, DefaultSession().FindDatabase("Pages"));
  // A name no session has leaves the binding until the database opens.
  database.SetSessionName("Elsewhere");
  EXPECT_EQ(session.get(), database.Session());
  // The unknown name is looked up when the database opens, and the open fails instead of falling
  // back on the session still bound.
  EXPECT_EQ("Session name 'Elsewhere' is not valid", RefusalOf([&] { database.Open(); }));
  EXPECT_FALSE(database.Connected());
}

TEST_F(DatabaseComponent, ADatabaseOwnedByASessionBindsToIt) {
  TKVNSession owner(nullptr);
  owner.SetSessionName("Owner");
  // The owner frees the component, so there is no delete here. Its session and session name both
  // come from that owner, without a call to SetSessionName.
  auto* database = new TKVNDatabase(&owner);
  EXPECT_EQ(&owner, database->Session());
  EXPECT_EQ("Owner", database->SessionName());
}

TEST_F(DatabaseComponent, RemovingTheBoundSessionRebindsTheDatabaseToTheDefaultSession) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  viewer->Open();
  // Destroying the session closes the databases bound to it and hands them on. The empty session
  // name below is the one that stands for the default session, where the viewer keeps its own name
  // "wuz".
  session.reset();
  EXPECT_FALSE(viewer->Connected());
  EXPECT_EQ("", viewer->SessionName());
  EXPECT_EQ(&DefaultSession(), viewer->Session());
  EXPECT_EQ(viewer.get(), DefaultSession().FindDatabase("wuz"));
}

TEST_F(DatabaseComponent, DisconnectingTheSessionClosesTheDatabase) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  viewer->Open();
  viewer->StartTransaction();
  // The session disconnects while a transaction is active, so the close has to end the transaction
  // as well.
  session->Disconnect();
  EXPECT_FALSE(viewer->Connected());
  EXPECT_FALSE(viewer->InTransaction());
  // Opening the database connects its session again; no separate call is needed.
  viewer->Open();
  EXPECT_TRUE(session->Connected());
  EXPECT_EQ(3u, Titles(*viewer).size());
}

TEST_F(DatabaseComponent, KeepConnectionOffClosesAnUnreferencedDatabase) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  viewer->Open();
  // One reference stands for someone still using the database, and that alone keeps it open when
  // the setting goes off.
  viewer->ReferenceCount = 1;
  viewer->SetKeepConnection(false);
  EXPECT_TRUE(viewer->Connected());
  // The setting is switched on again so that the next call really changes it, this time with no
  // references left.
  viewer->SetKeepConnection(true);
  viewer->ReferenceCount = 0;
  viewer->SetKeepConnection(false);
  EXPECT_FALSE(viewer->Connected());
}

TEST_F(DatabaseComponent, ClosingClosesTheRegisteredDatasetsLastFirstCancellingAnEdit) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  viewer->Open();
  std::vector<std::string> closed;
  pw::testing::TMemoryDataSet first;
  pw::testing::TMemoryDataSet second;
  for (pw::testing::TMemoryDataSet* data_set : {&first, &second}) {
    data_set->AddColumn("Title", pw::TFieldType::ftString, 20);
    data_set->Open();
    data_set->Append();
    data_set->FieldByName("Title")->SetAsString("kept");
    data_set->Post();
    // The handler takes data_set by value because the loop variable moves on to the second
    // dataset; closed and first are shared by reference.
    data_set->AfterClose = [&closed, data_set, &first](pw::TDataSet*) {
      closed.push_back(data_set == &first ? "first" : "second");
    };
    viewer->RegisterClient(data_set);
  }
  viewer->RegisterClient(&first);  // once only
  EXPECT_EQ(2, viewer->DataSetCount());
  // The second dataset is in the middle of an edit when the database closes, with a value that has
  // not been posted.
  second.Edit();
  second.FieldByName("Title")->SetAsString("dropped");
  viewer->Close();
  // They were registered first, then second, and are closed in the reverse order.
  EXPECT_EQ((std::vector<std::string>{"second", "first"}), closed);
  // Closing also takes the datasets off the list, so opening the database again would not bring
  // them back.
  EXPECT_EQ(0, viewer->DataSetCount());
  EXPECT_FALSE(second.Active());
  second.Open();
  // The memory dataset keeps its posted rows while closed. Finding "kept" shows that the edit was
  // cancelled and not posted by the close.
  EXPECT_EQ("kept", second.FieldByName("Title")->AsString());
  // The handlers are removed so that closing the datasets when they are destroyed records nothing
  // more.
  second.AfterClose = nullptr;
  first.AfterClose = nullptr;
}

TEST_F(DatabaseComponent, EventsRunAroundConnectAndDisconnect) {
  std::unique_ptr<TKVNDatabase> viewer = Viewer();
  std::vector<std::string> events;
  // The connect handlers and the last one note the state they see, so the list checks the moment
  // of each change as well as the order.
  viewer->BeforeConnect = [&](pw::TObject*) {
    events.push_back(viewer->Connected() ? "before connect, open" : "before connect");
  };
  viewer->AfterConnect = [&](pw::TObject*) {
    events.push_back(viewer->Connected() ? "after connect, open" : "after connect");
  };
  viewer->BeforeDisconnect = [&](pw::TObject*) { events.push_back("before disconnect"); };
  viewer->AfterDisconnect = [&](pw::TObject*) {
    events.push_back(viewer->Connected() ? "after disconnect, open" : "after disconnect");
  };
  viewer->Open();
  // Opening an open database and closing a closed one do nothing, so four calls give only four
  // events and not eight.
  viewer->Open();
  viewer->Close();
  viewer->Close();
  // The database already counts as open in AfterConnect and as closed in AfterDisconnect, so
  // handlers there can rely on the new state.
  EXPECT_EQ((std::vector<std::string>{"before connect", "after connect, open",
                                      "before disconnect", "after disconnect"}),
            events);
  EXPECT_EQ("2.05 Build 9", TKVNDatabase::EngineVersion());
}

}  // namespace
}  // namespace kvn
