// Catalog expressions bound against a real catalog: the manual's statements validate over
// the manual's tables, column expressions bind to their table's columns, a binding failure is
// error 700 at the name, "*" expands the visible columns, and a derived table becomes a
// temporary view with a generated name that goes when the statement's tree goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"
#include "tests/dbengine/catalog/query_test_support.h"
#include "tests/dbengine/sql/manual_statements.h"

namespace kvn::test {
namespace {

// The manual's open database, with the temporary views that derived tables leave.
class CatalogBinding : public ManualDatabase {
 protected:
  TKVNTemporaryViews& TemporaryViews() { return *catalog.DefaultSchema()->TemporaryViews(); }
};

TEST_F(CatalogBinding, EveryStatementOfTheManualValidatesAgainstTheManualsTables) {
  for (const char* text : kManualStatements) {
    std::unique_ptr<TKVNCatalogStatement> statement = Statement(text);
    // Catching the engine's error inside the loop lets the remaining statements run and reports
    // the text that failed along with its message.
    try {
      statement->Prepare();
    } catch (const EKVNException& e) {
      ADD_FAILURE() << text << "\n" << e.ErrorMsg();
    }
    EXPECT_TRUE(statement->Prepared()) << text;
  }
  // Each statement is destroyed at the end of its pass through the loop, so a view that is still
  // here would be one its statement did not release.
  EXPECT_EQ(0, TemporaryViews().Count()) << "derived tables go with their statements";
}

TEST_F(CatalogBinding, ColumnNodesTakeTheCatalogColumnsNumberAndType) {
  std::unique_ptr<TKVNCatalogStatement> statement =
      Statement("SELECT _Title, D._Document FROM Contents JOIN Documents D ON _ID = _fkContents");
  statement->Prepare();
  const TKVNExprToken* list = statement->Tree->Item(kQuerySelectList);
  // A select list holds item nodes, and the expression itself is the first child of each, hence
  // the two steps.
  const TKVNExprToken* title = list->Item(0)->Item(0);
  EXPECT_EQ(5, title->Ordinal) << "after __RowID, _ID, _Book, _Chapter, _Page";
  EXPECT_EQ(kTypeCharacter, title->DataType);
  EXPECT_EQ(100, title->Length);
  EXPECT_EQ(contents->Columns()->FindColumn("_Title", true), title->CatalogObject);
  const TKVNExprToken* document = list->Item(1)->Item(0);
  EXPECT_EQ(kTypeLargeObject, document->DataType);
  EXPECT_EQ(kSubTypeClob, document->SubType);
  // Numbering starts at 0 with the hidden __RowID, followed by _fkContents, _fkUser and _Changed.
  EXPECT_EQ(4, document->Ordinal);
}

TEST_F(CatalogBinding, AnUnknownNameIsError700AtItsLineAndColumn) {
  // Lines and columns count from 1, and each blank counts: the two blanks after WHERE put Nope at
  // column 8. For CONTAINS the position is that of the operator, column 39, and not that of the
  // column name before it.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"SELECT _Title\nFROM Contents\nWHERE  Nope = 1",
       "An error was found in the statement at line 3 and column 8 (The column Nope does not "
       "exist in the table Contents)"},
      {"SELECT * FROM  Missing",
       "An error was found in the statement at line 1 and column 16 (The table or view Missing "
       "does not exist in the schema Default)"},
      {"SELECT _ID FROM Contents WHERE _Title CONTAINS 'word'",
       "An error was found in the statement at line 1 and column 39 (Invalid expression "
       "\"_Title\" CONTAINS 'word' found, CONTAINS or DOES NOT CONTAIN can only be used with a text-indexed "
       "column with a matching collation)"},
      {"SELECT Twice(_Sort) FROM Contents",
       "An error was found in the statement at line 1 and column 8 (The function Twice does not "
       "exist in the schema Default)"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TKVNCatalogStatement> statement = Statement(c.text);
    EXPECT_EQ(c.message, EngineErrorOf([&] { statement->Prepare(); }, kSyntaxErrorCode))
        << c.text;
    // A failed Prepare must not leave the statement looking usable.
    EXPECT_FALSE(statement->Prepared());
  }
}

// An unqualified name binds to the first FROM entry whose table holds it, in any case: the
// entry searched last before it hands its table and column on to the binding.
TEST_F(CatalogBinding, AnUnqualifiedColumnBindsToTheEntryThatHoldsIt) {
  // The names differ in case from the stored ones, so the nodes are compared with the catalog's
  // column objects and not by spelling.
  std::unique_ptr<TKVNCatalogStatement> statement = Prepared(
      "SELECT _title, _DOCUMENT, D._fkUser, _Changed FROM Contents, Documents D "
      "WHERE _FKCONTENTS = _id AND _fkUser <> ''");
  ASSERT_TRUE(statement->Prepared());
  const TKVNExprToken* from = statement->Tree->Item(kQueryFrom);
  const TKVNExprToken* list = statement->Tree->Item(kQuerySelectList);
  // The last field is the entry's place in the FROM clause: 0 for Contents, 1 for Documents.
  const struct {
    const TKVNExprToken* node;
    TKVNBaseTable* table;
    const char* name;
    std::int32_t entry;
  } cases[] = {{list->Item(0)->Item(0), contents, "_Title", 0},
               {list->Item(1)->Item(0), documents, "_Document", 1},
               {list->Item(2)->Item(0), documents, "_fkUser", 1},
               {list->Item(3)->Item(0), documents, "_Changed", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TKVNColumn* column = c.table->Columns()->FindColumn(c.name, true);
    EXPECT_EQ(column, c.node->CatalogObject);
    // Besides the column, the node keeps the FROM entry it was found in. This is what tells two
    // entries over the same table apart.
    EXPECT_EQ(from->Item(c.entry), c.node->Bound);
    // A column's mapped number takes precedence, and 0 means that it has none, in which case its
    // position in the table is the ordinal.
    EXPECT_EQ(column->MappedNumber() != 0 ? column->MappedNumber() : column->Position(),
              c.node->Ordinal);
    EXPECT_EQ(column->DataType(), c.node->DataType);
    EXPECT_EQ(column->Length(), c.node->Length);
  }
}

// References to two entries in turn each bind in their own entry's table, whichever entry
// the reference before named.
TEST_F(CatalogBinding, QualifiedColumnsOfTwoEntriesInTurnBindToTheirOwnTables) {
  // The entries alternate C, D, C, D, C, so a table remembered from the previous reference would
  // be the wrong one each time. The lower-case "d" and "c" show that aliases match without regard
  // to case.
  std::unique_ptr<TKVNCatalogStatement> statement = Prepared(
      "SELECT C._Title, D._Document, C._BOOK, d._fkUser, c._Page FROM Contents C "
      "JOIN Documents D ON C._ID = D._fkContents WHERE C._Page = '' AND D._fkUser <> ''");
  ASSERT_TRUE(statement->Prepared());
  const TKVNExprToken* list = statement->Tree->Item(kQuerySelectList);
  const struct {
    TKVNBaseTable* table;
    const char* name;
  } cases[] = {{contents, "_Title"}, {documents, "_Document"}, {contents, "_Book"},
               {documents, "_fkUser"}, {contents, "_Page"}};
  // Stops the test here if the list is shorter, since the loop below indexes both the list and the
  // table of cases up to 5.
  ASSERT_EQ(5, list->ItemCount());
  for (std::int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].name);
    const TKVNExprToken* node = list->Item(i)->Item(0);
    const TKVNColumn* column = cases[i].table->Columns()->FindColumn(cases[i].name, true);
    EXPECT_EQ(column, node->CatalogObject);
    EXPECT_EQ(column->DataType(), node->DataType);
    EXPECT_EQ(column->MappedNumber() != 0 ? column->MappedNumber() : column->Position(),
              node->Ordinal);
  }
}

// A name that no entry holds, or holds under another spelling, fails as before, also after
// a name of the same statement that an entry did hold.
TEST_F(CatalogBinding, AMisspeltColumnAfterAFoundOneIsStillError700) {
  // For a qualified name the error points at the qualifier: "D._Titel" starts at column 19. The
  // message gives the table's own name, Documents, and not the alias.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"SELECT _Title, _Titel FROM Contents",
       "An error was found in the statement at line 1 and column 16 (The column _Titel does not "
       "exist in the table Contents)"},
      {"SELECT D._fkUser, D._Titel FROM Contents, Documents D",
       "An error was found in the statement at line 1 and column 19 (The column _Titel does not "
       "exist in the table Documents)"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TKVNCatalogStatement> statement = Statement(c.text);
    EXPECT_EQ(c.message, EngineErrorOf([&] { statement->Prepare(); }, kSyntaxErrorCode))
        << c.text;
    EXPECT_FALSE(statement->Prepared());
  }
}

// The table searched for an entry's first reference serves its next ones only while the
// statement is validated: prepared again once a temporary table hides the stored one, the
// statement binds every reference in the temporary table.
TEST_F(CatalogBinding, AnEntrysTableIsSearchedAgainWhenTheStatementIsPreparedAgain) {
  std::unique_ptr<TKVNCatalogStatement> statement =
      Prepared("SELECT _Title FROM Contents WHERE _Title <> '' AND _title <> 'x'");
  ASSERT_TRUE(statement->Prepared());
  // The tree has to let go of its first binding before Prepare can look the names up again.
  statement->Unprepare();
  TKVNTemporaryTables& temporaries = *catalog.DefaultSchema()->TemporaryTables();
  auto* temporary = static_cast<TKVNBaseTable*>(temporaries.NewObject());
  temporary->SetName("Contents");
  temporary->SetIsWorkingCopy(true);  // a working copy may share its table's name
  auto* title = static_cast<TKVNColumn*>(temporary->Columns()->NewObject());
  title->SetName("_Title");
  title->SetDataType(kTypeCharacter);
  // The stored column has length 100, so a 7 in a node proves that it was bound in the temporary
  // table.
  title->SetLength(7);
  TestConfig::Added(*temporary->Columns(), title);
  TestConfig::Added(temporaries, temporary);

  statement->Prepare();
  ASSERT_TRUE(statement->Prepared());
  std::int32_t bound = 0;
  // A lambda cannot refer to itself by name, so it receives itself as its first argument. It
  // visits both operands and all items of a node and stops at null.
  const auto check = [&](const auto& self, const TKVNExprToken* node) -> void {
    if (node == nullptr) return;
    if (node->Kind == kKindColumnRef) {
      ++bound;
      EXPECT_EQ(title, node->CatalogObject) << node->Name;
      EXPECT_EQ(7, node->Length) << node->Name;
    }
    self(self, node->Left());
    self(self, node->Right());
    for (std::int32_t i = 0; i < node->ItemCount(); ++i) self(self, node->Item(i));
  };
  check(check, statement->Tree);
  // One reference in the select list and two in the condition. Without this count, a walk that
  // found no references at all would pass.
  EXPECT_EQ(3, bound);
  // The nodes point at the temporary table's column, so the statement is unprepared before the
  // table is taken out of its list and deleted by the test.
  statement->Unprepare();
  temporaries.RemoveObject(temporary);
  delete temporary;
}

// A user who may not read a table does not find it, however its columns are named.
TEST_F(CatalogBinding, ATableHiddenFromTheUserIsNotFound) {
  std::unique_ptr<TKVNCatalogStatement> statement = Statement("SELECT _Title FROM Contents");
  // A new user without any granted role. The error is the one for a table that does not exist, so
  // the message does not tell the user that there is one.
  statement->User = config.AddUser("Reader");
  const std::string message = EngineErrorOf([&] { statement->Prepare(); }, kSyntaxErrorCode);
  EXPECT_NE(std::string::npos, message.find("Contents does not exist")) << message;
  EXPECT_FALSE(statement->Prepared());
}

TEST_F(CatalogBinding, StarExpandsTheVisibleColumnsFromItsPlace) {
  std::unique_ptr<TKVNCatalogStatement> statement =
      Statement("SELECT 1 AS One, D.*, _Title FROM Contents, Documents D");
  statement->Prepare();
  const TKVNExprToken* list = statement->Tree->Item(kQuerySelectList);
  // One item for the constant, four for "D.*" and one for _Title, which moves from third to sixth
  // place.
  ASSERT_EQ(6, list->ItemCount()) << "__RowID is hidden";
  const char* names[] = {"_fkContents", "_fkUser", "_Changed", "_Document"};
  for (std::int32_t i = 0; i < 4; ++i) {
    const TKVNExprToken* item = list->Item(i + 1);
    // Two numberings happen to agree here. The item's ordinal is its place in the select list,
    // where 0 is One, and the inner node's ordinal is the column's place in the row, where 0 is
    // __RowID.
    EXPECT_EQ(i + 1, item->Ordinal);
    EXPECT_EQ(names[i], item->Item(0)->Name);
    EXPECT_EQ("D", item->Item(0)->SchemaName) << "qualified by the alias";
    EXPECT_EQ(i + 1, item->Item(0)->Ordinal) << "the column's place in the row";
  }
  EXPECT_EQ("_Title", list->Item(5)->Item(0)->Name);

  std::unique_ptr<TKVNCatalogStatement> all = Statement("SELECT * FROM Contents, Documents");
  all->Prepare();
  // Eight visible columns of Contents and four of Documents.
  EXPECT_EQ(12, all->Tree->Item(kQuerySelectList)->ItemCount());
}

TEST_F(CatalogBinding, ADerivedTablesStarListsItsSelectColumns) {
  // The star sees only what the inner query selects, under the names given there: _Sort appears as
  // S but keeps its integer type.
  std::unique_ptr<TKVNCatalogStatement> statement =
      Statement("SELECT * FROM (SELECT _Title, _Sort AS S FROM Contents) d");
  statement->Prepare();
  const TKVNExprToken* list = statement->Tree->Item(kQuerySelectList);
  ASSERT_EQ(2, list->ItemCount());
  EXPECT_EQ("_Title", list->Item(0)->Item(0)->Name);
  EXPECT_EQ("S", list->Item(1)->Item(0)->Name);
  EXPECT_EQ(kTypeInteger, list->Item(1)->Item(0)->DataType);
}

TEST_F(CatalogBinding, ACollationNameTakesTheLocalesIdAndItsSuffixes) {
  TKVNEnvironment environment;
  // Collation names are looked up in the configuration's list, so it has to be filled from the
  // environment before the statement is prepared.
  config.Collations()->Fill(environment);
  const TKVNConfigObject* ansi = config.Collations()->FindByName("ANSI", true);
  std::unique_ptr<TKVNCatalogStatement> statement =
      Statement("SELECT _ID FROM Contents WHERE _Title COLLATE ANSI_CI_AI = 'x'");
  statement->Prepare();
  // The condition is read from the FROM entry and not from a WHERE node: validation has attached
  // it to the one table it concerns.
  const TKVNExprToken* title =
      statement->Tree->Item(kQueryFrom)->Item(0)->Item(kFromConditions)->Item(0)->Left();
  ASSERT_NE(nullptr, title->Item(1));
  const TKVNExprToken* collation = title->Item(1)->Item(0);
  // The name is split into the locale ANSI and its suffixes, each of which adds a flag to the
  // locale's id: _CI the case-insensitive one, _AI bit 21.
  EXPECT_EQ(ansi->ID() | kCollationCaseInsensitive | (1 << 21), collation->Collation);

  std::unique_ptr<TKVNCatalogStatement> unknown =
      Statement("SELECT _ID FROM Contents WHERE _Title COLLATE Nowhere_CI = 'x'");
  const std::string message = EngineErrorOf([&] { unknown->Prepare(); }, kSyntaxErrorCode);
  EXPECT_NE(std::string::npos, message.find("Nowhere")) << message;
}

TEST_F(CatalogBinding, AnInsertWithoutColumnsListsTheVisibleColumns) {
  // The four values fit the visible columns. The list is written into the tree while preparing,
  // which is why the text built afterwards shows it, without the hidden __RowID.
  std::unique_ptr<TKVNCatalogStatement> statement =
      Statement("INSERT INTO Documents VALUES (1, 'anna', CURRENT_TIMESTAMP, 'text')");
  statement->Prepare();
  std::string text;
  statement->BuildText(nullptr, false, text, false, false);
  EXPECT_NE(std::string::npos, text.find("(\"_fkContents\", \"_fkUser\", \"_Changed\", \"_Document\")")) << text;
}

TEST_F(CatalogBinding, ADerivedTableBecomesATemporaryViewNamedAfterItsAlias) {
  // Takes the first name that would be generated for the alias d, so the derived table below has
  // to move on to d2.
  auto* taken = static_cast<TKVNView*>(TemporaryViews().NewObject());
  taken->SetName("d1");
  TestConfig::Added(TemporaryViews(), taken);
  // Read after the view above was added, so that the later comparison sees only the effect of
  // preparing the statement.
  const bool modified = catalog.GetModified();

  std::unique_ptr<TKVNCatalogStatement> statement =
      Statement("SELECT d._fkUser, Total FROM (SELECT _fkUser, COUNT(*) AS Total FROM Documents "
                "GROUP BY _fkUser) d WHERE Total > 1");
  statement->Prepare();
  ASSERT_EQ(2, TemporaryViews().Count());
  TKVNView* view = TemporaryViews().GetView(1);
  EXPECT_EQ("d2", view->Name());
  // The view keeps the alias from the statement next to its generated name. The text built further
  // down needs it to give back what was written.
  EXPECT_EQ("d", view->StoredName());
  EXPECT_TRUE(view->Internal());
  EXPECT_EQ(modified, catalog.GetModified()) << "a statement's view is not stored";
  ASSERT_NE(nullptr, view->Columns()->FindColumn("Total", false));
  EXPECT_EQ(kTypeInteger, view->Columns()->FindColumn("Total", true)->DataType());

  TKVNExprToken* entry = statement->Tree->Item(kQueryFrom)->Item(0);
  // The FROM entry itself is renamed to the generated name, while its columns are found through
  // the view it now points to.
  EXPECT_EQ("d2", entry->Name);
  EXPECT_EQ(view, entry->CatalogObject);
  const TKVNExprToken* total = statement->Tree->Item(kQuerySelectList)->Item(1)->Item(0);
  EXPECT_EQ(view->Columns()->FindColumn("Total", true), total->CatalogObject);

  // Binding the same entry a second time must not create a view d3 that no statement would
  // release.
  catalog.BindName(entry, kKindFromEntry, "", "", nullptr, nullptr);
  EXPECT_EQ(2, TemporaryViews().Count()) << "a bound derived table is left alone";

  std::string text;
  statement->BuildText(nullptr, false, text, false, false);
  EXPECT_NE(std::string::npos, text.find(") AS \"d\" WHERE")) << "the text keeps the alias: " << text;

  TKVNConfigObject* released = nullptr;
  // The handler only records the view and does not free it, so the view remains in the list and
  // can be released a second time below.
  catalog.OnDerivedTableReleased = [&](TKVNConfigObject*& gone) { released = gone; };
  statement.reset();
  EXPECT_EQ(view, released) << "the session's handler takes the view";
  // The handler captures a local variable and the catalog outlives this test body, so it must not
  // stay set. Clearing it also selects the path without a handler for the next release.
  catalog.OnDerivedTableReleased = nullptr;
  // A node made by hand with kind, code and generated name is enough for the release to find the
  // view d2. The one view left afterwards is d1, which belongs to no statement.
  TKVNExprToken node;
  node.Kind = kKindFromEntry;
  node.Code = kFromDerivedTable;
  node.Name = "d2";
  catalog.ReleaseDerivedTable(&node, nullptr);
  EXPECT_EQ(1, TemporaryViews().Count()) << "without a handler the view is freed";
}

TEST_F(CatalogBinding, AStatementThatFailsLeavesAnotherStatementsDerivedTableAlone) {
  std::unique_ptr<TKVNCatalogStatement> first =
      Statement("SELECT d._Title FROM (SELECT _Title FROM Contents) d");
  first->Prepare();
  ASSERT_EQ(1, TemporaryViews().Count());
  TKVNView* view = TemporaryViews().GetView(0);
  const TKVNExprToken* entry = first->Tree->Item(kQueryFrom)->Item(0);
  ASSERT_EQ(view, entry->CatalogObject);

  // The same alias as the first statement's view, on a derived table that never becomes one:
  // its own query fails before it is bound.
  std::unique_ptr<TKVNCatalogStatement> failing =
      Statement("SELECT * FROM (SELECT Nope FROM Contents) " + entry->Name);
  EngineErrorOf([&] { failing->Prepare(); }, kSyntaxErrorCode);
  failing.reset();
  ASSERT_EQ(1, TemporaryViews().Count()) << "the first statement's view is still its own";
  // The count alone would also be 1 if the view had been replaced by another, so the object itself
  // is compared.
  EXPECT_EQ(view, TemporaryViews().GetView(0));

  first.reset();
  EXPECT_EQ(0, TemporaryViews().Count());
}

TEST_F(CatalogBinding, ColumnExpressionsBindToTheirTablesColumns) {
  TKVNColumn* sort = contents->Columns()->FindColumn("_Sort", true);
  TKVNColumn* link = contents->Columns()->FindColumn("_Link", true);
  TKVNColumn* total = AddManualColumn(*contents, {"Total", kTypeInteger, 0, 0});
  total->SetComputed(true);
  // Naming _Sort twice gives a single reference, and the list does not follow the text: _Link
  // comes first although _Sort is written first.
  total->ComputedExpr()->SetText("_Sort + _Link + _Sort");
  total->Prepare();
  ASSERT_EQ(2, total->ReferencedColumns()->Count()) << "each column once";
  EXPECT_EQ(link, total->ReferencedColumns()->Item(0));
  EXPECT_EQ(sort, total->ReferencedColumns()->Item(1));

  TKVNColumn* title = contents->Columns()->FindColumn("_Title", true);
  title->SetHasDefault(true);
  title->DefaultExpr()->SetText("_Book");
  title->Prepare();
  // Columns used by a default are kept in a list of their own, apart from those of a computed
  // expression.
  EXPECT_EQ(1, title->DefaultColumns()->Count());

  TKVNColumn* broken = AddManualColumn(*contents, {"Broken", kTypeInteger, 0, 0});
  broken->SetComputed(true);
  broken->ComputedExpr()->SetText("_Sort +\n  Nope");
  EXPECT_EQ("An error was found in the computed column expression at line 2 and column 3 (The "
            "column Nope does not exist in the table Contents)",
            EngineErrorOf([&] { broken->Prepare(); }, kSyntaxErrorCode));
}

TEST_F(CatalogBinding, AnotherDatabaseMustBeOpenToBindItsNames) {
  // The qualified call selects the list as TKVNConfig declares it, whatever a derived class offers
  // under the same name.
  auto* other = static_cast<TKVNDatabaseContainer*>(
      config.TKVNConfig::Databases()->NewObjectFor(config.User("Administrator")));
  other->SetName("Archive");
  TestConfig::Added(*config.TKVNConfig::Databases(), other);
  std::unique_ptr<TKVNCatalogStatement> statement =
      Statement("SELECT * FROM Archive.Default.Contents");
  const std::string message = EngineErrorOf([&] { statement->Prepare(); }, kSyntaxErrorCode);
  // Without a catalog for the database the binding fails, and the error points at the start of the
  // full name, at Archive.
  EXPECT_NE(std::string::npos, message.find("line 1 and column 15")) << message;

  // The session's hooks read the archive's catalog and let it go again.
  TKVNCatalog archive(&config);
  BuildManualCatalog(archive);
  int opened = 0;
  int closed = 0;
  // The hook supplies the catalog by setting it on the container, and the closing hook takes it
  // away again. Both count their calls, so that an open without its close would be noticed.
  config.OnOpenDatabase = [&](TKVNDatabaseContainer* database) {
    ++opened;
    database->SetCatalog(&archive);
  };
  config.OnCloseDatabase = [&](TKVNDatabaseContainer* database) {
    ++closed;
    database->SetCatalog(nullptr);
  };
  // Declared after the archive and the counters, so it is destroyed before them and its nodes
  // never outlast the catalog they point into.
  std::unique_ptr<TKVNCatalogStatement> again = Statement("SELECT * FROM Archive.Default.Contents");
  again->Prepare();
  EXPECT_EQ(1, opened);
  EXPECT_EQ(0, closed) << "held while the statement is prepared";
  EXPECT_EQ(8, again->Tree->Item(kQuerySelectList)->ItemCount());
  // Item 4 is _Title, after _ID, _Book, _Chapter and _Page. Both catalogs have a column of this
  // name, so only comparing the objects shows which one was bound.
  const TKVNExprToken* title = again->Tree->Item(kQuerySelectList)->Item(4)->Item(0);
  EXPECT_EQ(archive.FindBaseTable(nullptr, "Contents", false, true, nullptr)
                ->Columns()
                ->FindColumn("_Title", true),
            title->CatalogObject)
      << "bound in the archive's catalog";
  // Unpreparing ends the statement's hold on the other database, and the closing hook runs exactly
  // once.
  again->Unprepare();
  EXPECT_EQ(1, closed);
}

TEST(CatalogRoutineText, RenamingKeepsTheFirstWordAndEverythingAfterTheName) {
  // The new name is quoted only where the old one was, and a blank is always put after it.
  // Whatever followed the old name is kept as it stood, so "Touch (" becomes "Tap  (" with two
  // blanks, and a line break remains behind the added blank.
  const struct {
    const char* text;
    const char* renamed;
  } cases[] = {
      {"PROCEDURE Touch (IN X INTEGER) BEGIN END", "PROCEDURE Tap  (IN X INTEGER) BEGIN END"},
      {"PROCEDURE \"My Proc\"(IN X INTEGER) BEGIN END",
       "PROCEDURE \"Tap\" (IN X INTEGER) BEGIN END"},
      {"TRIGGER \"T\"\r\nBEGIN END", "TRIGGER \"Tap\" \r\nBEGIN END"},
  };
  for (const auto& c : cases) {
    // Renaming works on the text alone, so the routine needs no owner here.
    TKVNCatalogRoutine routine(nullptr);
    routine.SetText(c.text);
    routine.RenameInText("Tap");
    EXPECT_EQ(c.renamed, routine.SQLText());
  }
}

}  // namespace
}  // namespace kvn::test
