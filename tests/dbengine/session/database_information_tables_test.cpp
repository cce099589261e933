// The Information schema of a database opened in a real local session over files on disk:
// its 21 tables answer ordinary SELECTs with what the catalog holds, only what the viewing
// user may see, and follow catalog changes on their next read.
#include "dbengine/session/database_information_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

namespace fs = std::filesystem;

// The fixture creates anna with this password and LoginAs passes it again when a test switches to
// her, so both ends must share the one constant.
constexpr const char* kAnnaPassword = "anna-pw";

// The manual's catalog (Contents and Documents) in the database Manual, opened by the
// Administrator; the user anna holds no privilege on it.
class InformationTables : public ::testing::Test {
 protected:
  // The order matters: the Administrator is logged in before the user and the database are added,
  // and manual_ is set before Change, which works through it. GoogleTest builds a new fixture for
  // each test, so catalog changes made in one test are not there in the next.
  InformationTables() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddUser(*session_, "anna", kAnnaPassword);
    AddManualDatabase(*session_);
    manual_ = &Open();
    Change([](TKVNCatalog& catalog) { test::BuildManualCatalog(catalog); });
  }

  // The cast is to a reference, so a manager of another type throws std::bad_cast here instead of
  // leaving a null pointer to fail in a later test line.
  TKVNLocalDatabaseManager& Open() {
    return dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase("Manual", kOpenShared));
  }
  // A change of the catalog, written to its file.
  void Change(const std::function<void(TKVNCatalog&)>& change) {
    // The catalog is fetched after BeginUpdate, so the change is applied to the catalog object
    // that the manager holds once the update has begun. Calls to Table and User inside the
    // callback see that same state.
    manual_->CatalogManager()->BeginUpdate();
    change(*manual_->Catalog());
    manual_->CatalogManager()->EndUpdate();
  }
  // The lookup runs anew on each call instead of keeping a reference across catalog updates. The
  // third argument is false here; the temporary table test passes true in that place to find
  // Scratch. The name must exist, as the result is dereferenced unchecked.
  TKVNBaseTable& Table(const std::string& name) {
    return *manual_->Catalog()->FindBaseTable(nullptr, name, false, true, nullptr);
  }
  // Users come from the session's configuration and not from the database's catalog. The result
  // serves as owner, grantor or grantee in the tests' changes.
  TKVNUser* User(const std::string& name) {
    return static_cast<TKVNUser*>(session_->Config()->Users()->FindByName(name, true));
  }
  // The same session changes its user while manual_ stays open. Information tables already filled
  // for the former user are therefore still at hand, which is what the tests of visibility depend
  // on.
  void LoginAs(const std::string& name, const std::string& password) {
    session_->Logout();
    session_->Login(name, password);
  }
  // An empty vector stands both for a query without rows and for a statement without a cursor,
  // such as an INSERT. The cursor is declared after its statement and so is destroyed before it.
  std::vector<std::string> Select(const std::string& text) {
    std::unique_ptr<TKVNStatementManager> statement(manual_->PrepareStatement(text));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    return cursor != nullptr ? Rows(*cursor) : std::vector<std::string>{};
  }

  // Members are destroyed in reverse order, so the session goes before the engine setup it was
  // opened from. Keep setup_ declared ahead of session_. manual_ is a plain pointer that the
  // fixture does not delete.
  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* manual_ = nullptr;
};

using TextRows = std::vector<std::string>;

TEST_F(InformationTables, TheSchemaHoldsTheTwentyOneTablesInCreationOrder) {
  // The loop below compares by position, so this list must stay in the order in which the schema
  // creates its tables, not in alphabetical order.
  const char* names[] = {"Dependencies",     "Tables",        "TemporaryTables",
                         "TablePrivileges",  "TableColumns",  "Constraints",
                         "ConstraintColumns", "Indexes",      "IndexColumns",
                         "Triggers",         "TriggerColumns", "Views",
                         "TemporaryViews",   "ViewPrivileges", "ViewColumns",
                         "Procedures",       "ProcedurePrivileges", "ProcedureParams",
                         "Functions",        "FunctionPrivileges", "FunctionParams"};
  TKVNBaseTables& tables = *manual_->Catalog()->InformationSchema()->BaseTables();
  // This has to be an ASSERT: the loop runs to tables.Count() and indexes names with it, so a
  // larger count would read past the end of the array.
  ASSERT_EQ(kDatabaseInformationTableCount, tables.Count());
  for (std::int32_t i = 0; i < tables.Count(); ++i) {
    const TKVNBaseTable& table = *tables.GetTable(i);
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(names[i], table.Name());
    EXPECT_TRUE(table.System());
    EXPECT_TRUE(table.ReadOnly());
    // Each session's copy is its own: it takes no locks in the database's lock file.
    EXPECT_TRUE(table.Internal());
    // The hidden row ID sits at position 0, which pushes the first visible column to position 1.
    // The OrdinalPos values expected of TableColumns follow the same count.
    EXPECT_EQ("__RowID", table.Columns()->GetColumn(0)->Name());
    EXPECT_TRUE(table.Columns()->GetColumn(0)->Hidden());
    // Every one answers a query, whatever it holds.
    EXPECT_EQ(1u, Select(std::string("SELECT COUNT(*) FROM Information.") + names[i]).size());
  }
}

TEST_F(InformationTables, SelectStarFromTablesListsTheCatalogsTables) {
  const TextRows rows = Select("SELECT * FROM Information.Tables ORDER BY Name");
  ASSERT_EQ(2u, rows.size());
  // Name, Description, Attributes, Version, ReadOnly, Encrypted, RowSize, ...
  EXPECT_EQ(0u, rows[0].find("Contents|NULL|NULL|")) << rows[0];
  // A find result of 0 means the row starts with this text. Just the start is compared, because
  // the version and the sizes further on are not fixed by the test.
  EXPECT_EQ(0u, rows[1].find("Documents|NULL|NULL|")) << rows[1];
  // Published is false and the two columns that only a published table has stay NULL.
  EXPECT_NE(std::string::npos, rows[0].rfind("|FALSE|NULL|NULL")) << rows[0];
  // The expected sizes are read from the catalog object itself, so a change of page size or row
  // layout does not break the test. The filter says 'contents' in lower case and still has to
  // match Contents.
  EXPECT_EQ((TextRows{"Contents|" + std::to_string(Table("Contents").RowSize()) + "|" +
                   std::to_string(Table("Contents").IndexPageSize())}),
            Select("SELECT Name, RowSize, IndexPageSize FROM Information.Tables "
                   "WHERE Name = 'contents'"));
}

TEST_F(InformationTables, TableColumnsCountTheHiddenRowIDInOrdinalPos) {
  // The row ID takes position 0, so _ID is at 1 and _Book at 2, and _Developer at 8 is the eighth
  // visible column. Length is NULL for Integer and Boolean and 40 for the VarChar.
  EXPECT_EQ((TextRows{"_ID|Integer|NULL|NULL|TRUE|1", "_Book|VarChar|40|NULL|TRUE|2",
                   "_Developer|Boolean|NULL|NULL|TRUE|8"}),
            Select("SELECT Name, \"Type\", \"Length\", \"Precision\", Nullable, OrdinalPos "
                   "FROM Information.TableColumns WHERE TableName = 'Contents' "
                   "AND Name IN ('_ID', '_Book', '_Developer') ORDER BY OrdinalPos"));
  // Character columns carry the session's collation name; CLOBs too, without a length.
  const TextRows documents = Select(
      "SELECT Name, \"Type\", Collation, \"Length\" FROM Information.TableColumns "
      "WHERE TableName = 'Documents' AND Name IN ('_fkUser', '_Document') ORDER BY Name");
  // The lines below index both rows, so the test must stop here if one is missing.
  ASSERT_EQ(2u, documents.size());
  // "_Document|CLOB|" is 9 + 1 + 4 + 1 = 15 characters, so this compares the whole start of the
  // row, and the collation begins at index 15.
  EXPECT_EQ("_Document|CLOB|", documents[0].substr(0, 15));
  // The search starts at index 15, past the bar that ends the type, so the "|NULL" it finds is the
  // length that follows the collation.
  EXPECT_NE(std::string::npos, documents[0].find("|NULL", 15));
  EXPECT_EQ(0u, documents[1].find("_fkUser|VarChar|")) << documents[1];
  // "_fkUser|VarChar|" is 7 + 1 + 7 + 1 = 16 characters, so index 16 is where the collation
  // starts. Its first four characters must not spell NULL; the name itself is left open.
  EXPECT_NE("NULL", documents[1].substr(16, 4)) << documents[1];
  // The row ID is counted in OrdinalPos but has no row of its own, in whichever table one looks.
  EXPECT_EQ(0u, Select("SELECT Name FROM Information.TableColumns WHERE Name = '__RowID'").size());
}

TEST_F(InformationTables, IndexesAndTheirColumnsAreListedWithTypeNames) {
  // The type is given in words: Parent, a plain index, reads "Index", while Words reads "Text
  // Index". The query sorts by table and then by name, and __PrimaryKey comes after Codes and
  // Parent.
  EXPECT_EQ((TextRows{"Contents|Codes|Unique", "Contents|Parent|Index",
                   "Contents|__PrimaryKey|Primary Key", "Documents|Version|Unique",
                   "Documents|Words|Text Index"}),
            Select("SELECT TableName, Name, \"Type\" FROM Information.Indexes "
                   "ORDER BY TableName, Name"));
  // OrdinalPos here is the place within the index and starts at 0, unlike TableColumns, where the
  // first visible column has 1.
  EXPECT_EQ((TextRows{"_Book|0", "_Chapter|1", "_Page|2"}),
            Select("SELECT \"ColumnName\", OrdinalPos FROM Information.IndexColumns "
                   "WHERE IndexName = 'Codes' ORDER BY OrdinalPos"));
  // A collation only for character and CLOB columns.
  EXPECT_EQ((TextRows{"_Link|NULL"}),
            Select("SELECT \"ColumnName\", Collation FROM Information.IndexColumns "
                   "WHERE IndexName = 'Parent' AND OrdinalPos = 0"));
}

TEST_F(InformationTables, ARefilledTableFollowsACatalogChangeOnItsNextRead) {
  // This read fills the table before the change. Without it the later SELECT would be a first fill
  // and would show nothing about refilling.
  EXPECT_EQ((TextRows{"2"}), Select("SELECT COUNT(*) FROM Information.Tables"));
  Change([](TKVNCatalog& catalog) {
    TKVNBaseTable* table = test::AddManualTable(catalog, "Notes", {{"_Text", kTypeCharacter,
                                                                   kSubTypeVarying, 30}});
    test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
    // The structure CRC is computed once the table has its column, and still inside the update, so
    // that it is part of what EndUpdate writes.
    table->UpdateStructureCRC();
  });
  EXPECT_EQ((TextRows{"Contents", "Documents", "Notes"}),
            Select("SELECT Name FROM Information.Tables ORDER BY Name"));
  // TableColumns was not read before the change, so this is its first fill in the test, while
  // Tables above had to be filled a second time.
  EXPECT_EQ((TextRows{"Notes|_Text|1"}),
            Select("SELECT TableName, Name, OrdinalPos FROM Information.TableColumns "
                   "WHERE TableName = 'Notes'"));
}

TEST_F(InformationTables, AnotherSessionsCatalogChangeShowsAfterTheCatalogIsReadAgain) {
  // As in the test before, the table is filled first, so that a copy from before the other
  // session's change exists and has to be replaced.
  EXPECT_EQ((TextRows{"2"}), Select("SELECT COUNT(*) FROM Information.Tables"));
  std::unique_ptr<TKVNLocalSessionManager> other = setup_.Open("Other");
  other->Login("Administrator", kAdminPassword);
  auto& theirs = dynamic_cast<TKVNLocalDatabaseManager&>(*other->OpenDatabase("Manual"));
  // Change cannot be used here, since it works on manual_. This update goes to the second
  // session's own catalog object, and the first session learns of it when it reads the catalog
  // again.
  theirs.CatalogManager()->BeginUpdate();
  TKVNBaseTable* table =
      test::AddManualTable(*theirs.Catalog(), "Notes", {{"_N", kTypeInteger, 0, 0}});
  test::TestConfig::Added(*theirs.Catalog()->DefaultSchema()->BaseTables(), table);
  table->UpdateStructureCRC();
  theirs.CatalogManager()->EndUpdate();
  // Opening the table reads the changed catalog first; the table is filled from it.
  std::unique_ptr<TKVNCursor> cursor(manual_->OpenTable("Information", "Tables", true, false));
  ASSERT_NE(nullptr, cursor);
  // Three rows are the manual's two tables and Notes, although this session's copy held two a
  // moment ago.
  EXPECT_EQ(3u, Rows(*cursor).size());
  cursor.reset();
  EXPECT_EQ((TextRows{"Contents", "Documents", "Notes"}),
            Select("SELECT Name FROM Information.Tables ORDER BY Name"));
  // Each session has its own copy, filled for itself.
  EXPECT_NE(&manual_->InformationTables(), &theirs.InformationTables());
}

TEST_F(InformationTables, TriggersShowTheirStateAfterAChange) {
  Change([](TKVNCatalog& catalog) {
    TKVNBaseTable& contents = *catalog.FindBaseTable(nullptr, "Contents", false, true, nullptr);
    auto* trigger = static_cast<TKVNTrigger*>(contents.Triggers()->NewObject());
    trigger->SetName("Stamp");
    trigger->SetActionTime(kTriggerBefore);
    trigger->SetEventType(kTriggerUpdate);
    trigger->Body()->SetText("TRIGGER \"Stamp\"\r\nBEGIN\r\n\r\nEND");
    test::TestConfig::Added(*contents.Triggers(), trigger);
  });
  // Nothing in the change sets the enabled flag or the position, so TRUE and 0 are what a new
  // trigger has when it is the first of its table.
  EXPECT_EQ((TextRows{"Contents|Stamp|Before|Update|TRUE|0"}),
            Select("SELECT TableName, Name, ActionTime, ActionType, Enabled, OrdinalPos "
                   "FROM Information.Triggers"));
  // Disabling a trigger leaves the catalog file as it is: the statement that does it tells
  // the Triggers table itself.
  Table("Contents").Triggers()->GetTrigger(0)->SetEnabled(false);
  // The object in memory is already disabled, yet the row still says TRUE: a filled table keeps
  // its rows until the catalog changes or it is told to drop them.
  EXPECT_EQ((TextRows{"Stamp|TRUE"}), Select("SELECT Name, Enabled FROM Information.Triggers"));
  // Invalidate names the one table whose rows are out of date, and the next SELECT on it fills it
  // again with the new state.
  manual_->InformationTables().Invalidate(TKVNDatabaseInformationTable::Triggers);
  EXPECT_EQ((TextRows{"Stamp|FALSE"}), Select("SELECT Name, Enabled FROM Information.Triggers"));
}

TEST_F(InformationTables, ConstraintsAndTheirColumnsAreListedWithTheirTargets) {
  Change([this](TKVNCatalog&) {
    TKVNBaseTable& contents = Table("Contents");
    TKVNBaseTable& documents = Table("Documents");
    // The helper creates and names a constraint but does not put it into the table's list. The
    // caller sets the remaining properties first and then calls Added.
    auto add = [](TKVNBaseTable& table, const char* name, std::int32_t type) {
      auto* constraint = static_cast<TKVNConstraint*>(table.GetConstraints()->NewObject());
      constraint->SetName(name);
      constraint->SetConstraintType(type);
      return constraint;
    };
    // The primary key is built first because the foreign key below takes it as its target
    // constraint.
    TKVNConstraint* key = add(contents, "EntryKey", kConstraintPrimaryKey);
    key->KeyColumns()->AddColumn(contents.Columns()->FindColumn("_ID", true));
    key->SetEnforcingIndex(
        static_cast<TKVNIndex*>(contents.Indexes()->FindByName("__PrimaryKey", true)));
    test::TestConfig::Added(*contents.GetConstraints(), key);
    // The index must exist before the foreign key is set up, as the constraint looks it up by name
    // for its enforcing index.
    test::AddManualIndex(documents, "EntryOfIndex", kIndexTypeForeignKey, {"_fkContents"});
    TKVNConstraint* foreign = add(documents, "EntryOf", kConstraintForeignKey);
    foreign->KeyColumns()->AddColumn(documents.Columns()->FindColumn("_fkContents", true));
    foreign->SetEnforcingIndex(
        static_cast<TKVNIndex*>(documents.Indexes()->FindByName("EntryOfIndex", true)));
    foreign->SetTargetTable(&contents);
    foreign->SetTargetConstraint(key);
    // The update action is left unset on purpose of the comparison below: it reads "No Action"
    // there, beside "Restrict" for the delete action.
    foreign->SetDeleteAction(kActionRestrict);
    foreign->SetErrorCode(1234);
    foreign->SetErrorMessage("No such entry");
    test::TestConfig::Added(*documents.GetConstraints(), foreign);
    // The link is needed in both directions. SetEnforcingIndex gives the constraint its index, and
    // this gives the index its constraint, which Information.Indexes shows as OwnerConstraint.
    static_cast<TKVNIndex*>(documents.Indexes()->FindByName("EntryOfIndex", true))
        ->SetOwnerConstraint(foreign);
    TKVNConstraint* check = add(documents, "UserSet", kConstraintCheck);
    check->CheckExpr()->SetText("_fkUser <> ''");
    test::TestConfig::Added(*documents.GetConstraints(), check);
  });
  // Columns that do not apply are NULL: target and actions for the primary key and the check, the
  // enforcing index for the check, and the error code and message where none was set.
  EXPECT_EQ((TextRows{"Contents|EntryKey|Primary Key|__PrimaryKey|NULL|NULL|NULL|NULL|NULL|NULL",
                      "Documents|EntryOf|Foreign Key|EntryOfIndex|Contents|EntryKey|No Action|"
                      "Restrict|1234|No such entry",
                      "Documents|UserSet|Check|NULL|NULL|NULL|NULL|NULL|NULL|NULL"}),
            Select("SELECT TableName, Name, \"Type\", EnforcingIndex, TargetTable, "
                   "TargetTableConstraint, UpdateAction, DeleteAction, \"ErrorCode\", "
                   "\"ErrorMessage\" FROM Information.Constraints ORDER BY TableName, Name"));
  // The filter leaves one row, so CheckExpr is NULL, and not an empty text, for the primary key
  // and the foreign key.
  EXPECT_EQ((TextRows{"Documents|UserSet|_fkUser <> ''"}),
            Select("SELECT TableName, Name, CheckExpr FROM Information.Constraints "
                   "WHERE CheckExpr IS NOT NULL"));
  // A check has no key columns.
  EXPECT_EQ((TextRows{"Contents|EntryKey|_ID|0", "Documents|EntryOf|_fkContents|0"}),
            Select("SELECT TableName, ConstraintName, \"ColumnName\", OrdinalPos "
                   "FROM Information.ConstraintColumns ORDER BY TableName"));
  // The index that serves a constraint names it.
  EXPECT_EQ((TextRows{"EntryOfIndex|Foreign Key|EntryOf"}),
            Select("SELECT Name, \"Type\", OwnerConstraint FROM Information.Indexes "
                   "WHERE TableName = 'Documents' AND Name = 'EntryOfIndex'"));
}

TEST_F(InformationTables, ATemporaryTableOfTheUserIsListedAndAQueryResultIsNot) {
  std::unique_ptr<TKVNBaseTable> scratch = manual_->BeginCreateTemporaryTable("Scratch", true);
  // The row ID is added ahead of _N so that the table has its hidden column first.
  scratch->AddRowIDColumn();
  test::AddManualColumn(*scratch, {"_N", kTypeInteger, 0, 0});
  scratch->GrantSystemPrivileges();
  // Ownership passes to the manager here and scratch is empty afterwards, which is why the table
  // is looked up by name further down.
  manual_->CommitCreateTemporaryTable(std::move(scratch));
  // A query whose rows are sorted into a result table keeps it while its cursor lives.
  std::unique_ptr<TKVNStatementManager> statement(
      manual_->PrepareStatement("SELECT _Title FROM Contents ORDER BY _Title DESC"));
  std::unique_ptr<TKVNCursor> cursor(statement->Execute());
  // At least two temporary tables must exist, Scratch and the query's sorted result. Otherwise the
  // check that the result is not listed would pass with nothing there to leave out.
  ASSERT_GE(manual_->Catalog()->DefaultSchema()->TemporaryTables()->Count(), 2);
  EXPECT_EQ((TextRows{"Scratch|FALSE"}),
            Select("SELECT Name, ReadOnly FROM Information.TemporaryTables"));
  EXPECT_EQ((TextRows{}), Select("SELECT Name FROM Information.Tables WHERE Name = 'Scratch'"));
  // The cursor is released before the statement it came from, and both before the temporary table
  // is dropped.
  cursor.reset();
  statement.reset();
  TKVNBaseTable* made = manual_->Catalog()->FindBaseTable(nullptr, "Scratch", true, true, nullptr);
  manual_->ReleaseTemporaryTable(made);
  EXPECT_EQ((TextRows{}), Select("SELECT Name FROM Information.TemporaryTables"));
}

TEST_F(InformationTables, AViewIsListedAmongItsTablesDependents) {
  Change([this](TKVNCatalog& catalog) {
    TKVNViews& views = *catalog.DefaultSchema()->Views();
    auto* view = static_cast<TKVNView*>(views.NewObjectFor(User("Administrator")));
    view->SetName("Books");
    view->SetTableNumber(catalog.NextTableNumber());
    view->Definition()->SetText("SELECT _Book, _Title FROM Contents WHERE _Chapter = ''");
    test::TestConfig::Added(views, view);
    view->GrantSystemPrivileges();
    // The test adds no columns to the view. The two that ViewColumns lists below, _Book and
    // _Title, come from the definition's select list, so the text must be set before this call.
    view->Prepare();
  });
  // The parents and kinds of both sides, in proper case.
  const TextRows rows = Select(
      "SELECT ParentName, ParentType, Name, \"Type\", DependentParentName, "
      "DependentParentType, DependentName, DependentType FROM Information.Dependencies "
      "WHERE DependentName = 'Books' AND Name = 'Contents'");
  // Name is the object depended on and DependentName the one that needs it: Contents comes first,
  // and Books, which selects from it, second.
  EXPECT_EQ((TextRows{"Default|Schema|Contents|Table|Default|Schema|Books|View"}), rows);
  EXPECT_EQ((TextRows{"Books|_Book|1", "Books|_Title|2"}),
            Select("SELECT ViewName, Name, OrdinalPos FROM Information.ViewColumns "
                   "ORDER BY OrdinalPos"));
}

TEST_F(InformationTables, AUserSeesOnlyTheObjectsAndGrantsThatAreHis) {
  // The arguments are grantor, grantee and privilege. Documents is left without a grant to anna,
  // so it is the table that must disappear for her.
  Change([this](TKVNCatalog&) {
    Table("Contents").Grant(User("Administrator"), User("anna"), kPrivilegeSelect);
  });
  // The Administrator sees every table and every grant.
  EXPECT_EQ((TextRows{"Contents", "Documents"}),
            Select("SELECT Name FROM Information.Tables ORDER BY Name"));
  EXPECT_EQ((TextRows{"Contents|Select|anna"}),
            Select("SELECT Name, Privilege, GrantedTo FROM Information.TablePrivileges"));

  // The queries above have filled Tables and TablePrivileges for the Administrator, so what
  // follows would show his rows if a change of user did not cause a new fill.
  LoginAs("anna", kAnnaPassword);
  // The rows chosen for the Administrator are not shown to anna: the tables fill again.
  EXPECT_EQ((TextRows{"Contents"}), Select("SELECT Name FROM Information.Tables"));
  EXPECT_EQ((TextRows{"Contents|Select|anna|Administrator"}),
            Select("SELECT Name, Privilege, GrantedTo, GrantedBy FROM Information.TablePrivileges "
                   "WHERE GrantedTo = 'anna'"));
  // Grants to the role Public, which anna holds, are hers too; nobody else's are shown.
  EXPECT_EQ((TextRows{}),
            Select("SELECT GrantedTo FROM Information.TablePrivileges "
                   "WHERE GrantedTo <> 'anna' AND GrantedTo <> 'Public'"));
  // Hiding a table hides its columns as well, so its structure cannot be read through
  // TableColumns.
  EXPECT_EQ((TextRows{}), Select("SELECT Name FROM Information.TableColumns "
                              "WHERE TableName = 'Documents'"));
  // The grant names just the table, and the row for its primary key index is visible to anna along
  // with it.
  EXPECT_EQ((TextRows{"Contents|__PrimaryKey"}),
            Select("SELECT TableName, Name FROM Information.Indexes "
                   "WHERE \"Type\" = 'Primary Key'"));
}

TEST_F(InformationTables, AUserWithoutPrivilegesSeesNoTablesAndNoColumns) {
  LoginAs("anna", kAnnaPassword);
  for (const char* table : {"Tables", "TableColumns", "Indexes", "IndexColumns", "Constraints",
                            "TablePrivileges", "Dependencies"}) {
    SCOPED_TRACE(table);
    // The expected answer is a count of 0 and not an error: a user without privileges may query
    // these tables and finds them empty.
    EXPECT_EQ((TextRows{"0"}), Select(std::string("SELECT COUNT(*) FROM Information.") + table));
  }
}

TEST_F(InformationTables, AViewsDefinitionIsShownToItsOwnerAndAdministratorsOnly) {
  // Books is the Administrator's, Pages anna's; anna may select from both.
  Change([this](TKVNCatalog& catalog) {
    TKVNViews& views = *catalog.DefaultSchema()->Views();
    // Both views are granted to anna, so that both rows are visible to her and the owner is the
    // one difference that can decide whether the definition is shown.
    auto add = [&](const char* name, const char* owner, const char* text) {
      auto* view = static_cast<TKVNView*>(views.NewObjectFor(User(owner)));
      view->SetName(name);
      view->SetTableNumber(catalog.NextTableNumber());
      view->Definition()->SetText(text);
      test::TestConfig::Added(views, view);
      view->GrantSystemPrivileges();
      view->Grant(User("Administrator"), User("anna"), kPrivilegeSelect);
    };
    add("Books", "Administrator", "SELECT _Book FROM Contents");
    add("Pages", "anna", "SELECT _Page FROM Contents");
  });
  EXPECT_EQ((TextRows{"Books|SELECT _Book FROM Contents", "Pages|SELECT _Page FROM Contents"}),
            Select("SELECT Name, Definition FROM Information.Views ORDER BY Name"));
  LoginAs("anna", kAnnaPassword);
  // The row for Books stays and just its Definition turns NULL, since her SELECT privilege covers
  // using the view but not reading its text.
  EXPECT_EQ((TextRows{"Books|NULL", "Pages|SELECT _Page FROM Contents"}),
            Select("SELECT Name, Definition FROM Information.Views ORDER BY Name"));
}

TEST_F(InformationTables, TheTablesLiveInMemoryBesideAUserTableOfTheSameName) {
  Change([](TKVNCatalog& catalog) {
    // The user's table takes the name of an information table but lives in the default schema,
    // where an unqualified name is looked up.
    TKVNBaseTable* table =
        test::AddManualTable(catalog, "Tables", {{"_N", kTypeInteger, 0, 0}});
    test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
    table->UpdateStructureCRC();
    table->GrantSystemPrivileges();
  });
  std::unique_ptr<TKVNStatementManager> insert(
      manual_->PrepareStatement("INSERT INTO Tables (_N) VALUES (7)"));
  std::unique_ptr<TKVNCursor> none(insert->Execute());
  EXPECT_EQ((TextRows{"7"}), Select("SELECT _N FROM Tables"));
  // The three are Contents, Documents and the user's own Tables. Had the names been mixed up, the
  // count would be 1, the number of rows in the user's table.
  EXPECT_EQ((TextRows{"3"}), Select("SELECT COUNT(*) FROM Information.Tables"));
  // The same query runs again after the information table was read, to show that reading one did
  // not replace the other under their common name.
  EXPECT_EQ((TextRows{"7"}), Select("SELECT _N FROM Tables"));
  // Only the user's table has files in the database's folder.
  const fs::path folder = setup_.folder.File("manual");
  EXPECT_TRUE(fs::exists(folder / "Tables.KVNTbl"));
  EXPECT_FALSE(fs::exists(folder / "TableColumns.KVNTbl"));
  EXPECT_FALSE(fs::exists(folder / "Indexes.KVNTbl"));
}

TEST_F(InformationTables, AUserCannotWriteIntoAnInformationTable) {
  // The grant gives anna one visible row in Information.Tables, so the statements have something
  // to act on and the last check can see that it is unchanged.
  Change([this](TKVNCatalog&) {
    Table("Contents").Grant(User("Administrator"), User("anna"), kPrivilegeSelect);
  });
  LoginAs("anna", kAnnaPassword);
  for (const char* text : {"DELETE FROM Information.Tables",
                           "UPDATE Information.Tables SET Name = 'Other'",
                           "INSERT INTO Information.Tables (Name) VALUES ('Other')"}) {
    SCOPED_TRACE(text);
    EXPECT_NE("", EngineErrorOf([&] { Select(text); }, 503));  // no privilege
  }
  EXPECT_EQ((TextRows{"Contents"}), Select("SELECT Name FROM Information.Tables"));
}

// Twice(IN n INTEGER) RETURNS INTEGER and Renumber(INOUT label VARCHAR(20), step DECIMAL), both
// the Administrator's; anna may execute Twice and not Renumber.
class InformationRoutines : public InformationTables {
 protected:
  // The base fixture's constructor has already run, so manual_ is open and anna exists. The
  // parameters are set by hand beside the body text, and the two must be kept in agreement.
  InformationRoutines() {
    Change([this](TKVNCatalog& catalog) {
      TKVNSchema& schema = *catalog.DefaultSchema();
      TKVNRoutine& twice = AddRoutine(*schema.Functions(), "Twice",
                                      "FUNCTION Twice(IN n INTEGER) RETURNS INTEGER "
                                      "BEGIN RETURN n * 2; END");
      AddParam(twice, "n", kParamModeIn, kTypeInteger, 0, 0);
      twice.Result()->SetMode(kParamModeResult);
      twice.Result()->SetDataType(kTypeInteger);
      twice.Grant(User("Administrator"), User("anna"), kPrivilegeExecute);
      TKVNRoutine& renumber = AddRoutine(*schema.Procedures(), "Renumber",
                                         "PROCEDURE Renumber(INOUT label VARCHAR(20), "
                                         "step DECIMAL(10,2)) BEGIN END");
      AddParam(renumber, "label", kParamModeInOut, kTypeCharacter, 20, 0);
      AddParam(renumber, "step", kParamModeIn, kTypeDecimal, 0, 2);
      // Not even through Public.
      renumber.RevokeAll(session_->Config()->PublicRole());
    });
  }

  // A template, because functions and procedures are kept in lists of different types that offer
  // the same calls.
  template <typename List>
  TKVNRoutine& AddRoutine(List& list, const std::string& name, const std::string& body) {
    TKVNCatalog& catalog = *manual_->Catalog();
    auto* routine = static_cast<TKVNRoutine*>(list.NewObjectFor(User("Administrator")));
    routine->SetName(name);
    routine->Body()->SetText(body);
    // The count is read before the routine is added to its list, so the first routine of an empty
    // schema gets 0 + 1 = 1.
    routine->SetRoutineNumber(catalog.DefaultSchema()->Routines()->Count() + 1);
    test::TestConfig::Added(list, routine);
    routine->GrantSystemPrivileges();
    return *routine;
  }
  // Parameters take their position from the order of the calls: label is added first and gets 0,
  // step gets 1. No precision is passed, and length or scale is 0 where the type has none.
  static void AddParam(TKVNRoutine& routine, const std::string& name, std::int32_t mode,
                       std::int32_t type, std::int32_t length, std::int32_t scale) {
    auto* param = static_cast<TKVNRoutineParam*>(routine.Params()->NewObject());
    param->SetName(name);
    param->SetMode(mode);
    param->SetDataType(type);
    param->SetLength(length);
    param->SetScale(scale);
    test::TestConfig::Added(*routine.Params(), param);
  }
};

TEST_F(InformationRoutines, RoutinesAndTheirParametersAreListedWithTypeColumns) {
  // NumParams is 1, so the result is not counted as a parameter. The type columns describe the
  // result, whose scale is NULL here, while the parameter n below shows 0.
  EXPECT_EQ((TextRows{"Twice|SQL|1|Integer|NULL|NULL|NULL"}),
            Select("SELECT Name, Implementation, NumParams, \"Type\", \"Length\", "
                   "\"Precision\", Scale FROM Information.Functions"));
  EXPECT_EQ((TextRows{"Renumber|SQL|2"}),
            Select("SELECT Name, Implementation, NumParams FROM Information.Procedures"));
  // A parameter of an integer type has its scale; a decimal its precision and scale.
  EXPECT_EQ((TextRows{"Twice|n|In|Integer|NULL|NULL|0|0"}),
            Select("SELECT FunctionName, Name, Mode, \"Type\", \"Length\", \"Precision\", "
                   "Scale, OrdinalPos FROM Information.FunctionParams"));
  // The precision shown for step is 19 although the body text says DECIMAL(10,2): the row reflects
  // the parameter object, which was given a scale but no precision.
  EXPECT_EQ((TextRows{"label|InOut|VarChar|20|NULL|NULL|0", "step|In|Decimal|NULL|19|2|1"}),
            Select("SELECT Name, Mode, \"Type\", \"Length\", \"Precision\", "
                   "Scale, OrdinalPos FROM Information.ProcedureParams ORDER BY OrdinalPos"));
  // A count of 0 shows that label has a collation without fixing its name in the test.
  EXPECT_EQ((TextRows{"0"}), Select("SELECT COUNT(*) FROM Information.ProcedureParams "
                                    "WHERE Name = 'label' AND Collation IS NULL"));
}

TEST_F(InformationRoutines, AnExecutorSeesTheRoutineButNotItsDefinition) {
  EXPECT_EQ((TextRows{
                "Twice|FUNCTION Twice(IN n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END"}),
            Select("SELECT Name, Definition FROM Information.Functions"));
  LoginAs("anna", kAnnaPassword);
  // Execute on Twice keeps its row visible to anna, with the definition NULL. Renumber, which she
  // may not execute, is missing below together with its parameters.
  EXPECT_EQ((TextRows{"Twice|NULL"}), Select("SELECT Name, Definition FROM Information.Functions"));
  EXPECT_EQ((TextRows{}), Select("SELECT Name FROM Information.Procedures"));
  EXPECT_EQ((TextRows{}), Select("SELECT Name FROM Information.ProcedureParams"));
  EXPECT_EQ((TextRows{"Twice|Execute|anna"}),
            Select("SELECT Name, Privilege, GrantedTo FROM Information.FunctionPrivileges "
                   "WHERE GrantedTo = 'anna'"));
}

}  // namespace
}  // namespace kvn::testing
