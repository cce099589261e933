// Result tables of materialised queries (their columns and the "__GroupBy", "__OrderBy" and
// "__Distinct" indexes), and views over the manual's tables: which are updateable, how their
// columns are made and kept, their stream form and their place among the schema's tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "tests/dbengine/catalog/query_test_support.h"

namespace kvn::test {
namespace {

// "name(col, -col)" per index, in order; a descending column gets "-".
std::string DescribeIndexes(const TKVNVirtualTable& table) {
  std::string text;
  for (std::int32_t i = 0; i < table.Indexes()->Count(); ++i) {
    const TKVNIndex& index = *table.Indexes()->GetIndex(i);
    if (!text.empty()) text += " ";
    text += index.Name() + "(";
    // Columns are joined by a comma without a space, and indexes by one space, so two indexes read
    // "__GroupBy(_fkUser) __OrderBy(-N)". The expected strings in the tests depend on this exact
    // spacing.
    for (std::int32_t c = 0; c < index.Columns()->Count(); ++c) {
      const TKVNIndexColumn& part = *index.Columns()->GetIndexColumn(c);
      if (c > 0) text += ",";
      if (part.Descending()) text += "-";
      // An index column whose table column can't be found prints as "?", so a broken link shows up
      // as a text mismatch instead of a null dereference.
      text += part.FindColumn() != nullptr ? part.FindColumn()->Name() : "?";
    }
    text += ")";
  }
  return text;
}

std::string DescribeColumns(const TKVNVirtualTable& table) {
  std::string text;
  for (std::int32_t i = 0; i < table.Columns()->Count(); ++i)
    text += (i > 0 ? " " : "") + table.Columns()->Item(i)->Name();
  return text;
}

// The fixture base supplies config, catalog and the tables contents and documents, which the tests
// below use without creating them.
class ResultTables : public ManualDatabase {};

TEST_F(ResultTables, ColumnsFollowTheSelectListAndIndexesTheQuerysClauses) {
  struct Case {
    const char* text;
    const char* columns;
    const char* indexes;
  };
  // The rows pin which clause makes which index. Without ORDER BY the order falls to _ID if it is
  // selected and to __RowID for _Title and _Book, while a GROUP BY without ORDER BY gets no
  // __OrderBy at all. UNION ALL is the one set operation here without __Distinct; EXCEPT ALL and
  // INTERSECT ALL get it in spite of their ALL.
  const Case cases[] = {
      {"SELECT _Title, _Book FROM Contents", "__RowID _Title _Book", "__OrderBy(__RowID)"},
      {"SELECT _Title, _ID FROM Contents", "__RowID _Title _ID", "__OrderBy(_ID)"},
      {"SELECT _Title FROM Contents ORDER BY _Sort DESC, _Title",
       "__RowID _Title _Sort", "__OrderBy(-_Sort,_Title)"},
      {"SELECT _fkUser, COUNT(*) AS N FROM Documents GROUP BY _fkUser ORDER BY N DESC",
       "__RowID _fkUser N", "__GroupBy(_fkUser) __OrderBy(-N)"},
      {"SELECT DISTINCT _fkUser, _fkContents FROM Documents GROUP BY _fkUser, _fkContents",
       "__RowID _fkUser _fkContents",
       "__GroupBy(_fkUser,_fkContents) __Distinct(_fkUser,_fkContents)"},
      {"SELECT DISTINCT _fkUser FROM Documents", "__RowID _fkUser",
       "__Distinct(_fkUser) __OrderBy(_fkUser)"},
      {"SELECT _ID FROM Contents UNION ALL SELECT _fkContents FROM Documents", "__RowID _ID",
       "__OrderBy(_ID)"},
      {"SELECT _ID FROM Contents UNION SELECT _fkContents FROM Documents", "__RowID _ID",
       "__Distinct(_ID) __OrderBy(_ID)"},
      {"SELECT _ID FROM Contents EXCEPT ALL SELECT _fkContents FROM Documents", "__RowID _ID",
       "__Distinct(_ID) __OrderBy(_ID)"},
      {"SELECT _ID FROM Contents INTERSECT ALL SELECT _fkContents FROM Documents",
       "__RowID _ID", "__Distinct(_ID) __OrderBy(_ID)"},
  };
  for (const Case& c : cases) {
    // The pointer keeps the statement alive for the rest of the round, because its Tree is read
    // when the columns are defined.
    std::unique_ptr<TKVNCatalogStatement> statement = Prepared(c.text);
    TKVNBaseTable result(&config, &catalog);
    result.SetName("Result");
    catalog.DefineColumnsFromQuery(statement->Tree, result, true);
    EXPECT_EQ(c.columns, DescribeColumns(result)) << c.text;
    EXPECT_EQ(c.indexes, DescribeIndexes(result)) << c.text;
    for (std::int32_t i = 0; i < result.Indexes()->Count(); ++i)
      EXPECT_TRUE(result.Indexes()->GetIndex(i)->Hidden()) << c.text;
  }
}

TEST_F(ResultTables, HiddenItemsAreHiddenColumnsAndColumnItemsNameTheirSource) {
  // Five columns are expected: __RowID at 0, the three selected items at 1 to 3, and _Link at 4,
  // which is there just because the ORDER BY needs it.
  std::unique_ptr<TKVNCatalogStatement> statement =
      Prepared("SELECT _ID, _Title AS Heading, _Sort + 1 AS Next FROM Contents ORDER BY _Link");
  TKVNBaseTable result(&config, &catalog);
  result.SetName("Result");
  catalog.DefineColumnsFromQuery(statement->Tree, result, true);
  ASSERT_EQ(5, result.Columns()->Count()) << DescribeColumns(result);
  // Item gives the general object type, so the cast relies on the result table holding TKVNColumn
  // objects.
  auto column = [&](std::int32_t i) { return static_cast<TKVNColumn*>(result.Columns()->Item(i)); };
  EXPECT_EQ("Contents._ID", column(1)->SourceName());
  EXPECT_EQ("Contents._Title", column(2)->SourceName());
  // The alias Heading replaces the name alone; the length is still that of a column defined with
  // 100 characters.
  EXPECT_EQ(100, column(2)->Length());
  EXPECT_EQ("", column(3)->SourceName()) << "a computed item has no source";
  EXPECT_TRUE(column(4)->Hidden()) << "the ORDER BY column that is not selected";
  EXPECT_GE(result.IndexPageSize(), 4096);
}

TEST_F(ResultTables, ColumnsOfSeveralSourcesEachTakeTheKeysOfTheirOwnTable) {
  // The source tables are looked up once per definition; columns of two tables, in turns,
  // must each still be flagged by their own table's key constraints.
  auto add_key = [&](TKVNBaseTable& table, const char* name, std::int32_t type,
                     std::vector<std::string> columns) {
    // The key is given its name, type and columns first and is handed to TestConfig::Added last,
    // so it is complete when the configuration is told of it.
    auto* key = static_cast<TKVNConstraint*>(table.GetConstraints()->NewObject());
    key->SetName(name);
    key->SetConstraintType(type);
    for (const std::string& column : columns)
      key->KeyColumns()->AddColumn(table.Columns()->FindColumn(column, true));
    TestConfig::Added(*table.GetConstraints(), key);
  };
  // Both keys have to exist before the columns are defined below, since the flags under test are
  // derived from them.
  add_key(*contents, "ContentsKey", kConstraintPrimaryKey, {"_ID"});
  add_key(*documents, "OneVersion", kConstraintUnique, {"_fkContents", "_fkUser"});
  // The sources run C, D, C, D, D, C. A definition that kept using the first or the latest table
  // it had looked up would flag at least one of these columns wrongly.
  std::unique_ptr<TKVNCatalogStatement> statement =
      Prepared("SELECT C._ID, D._fkContents, C._Title, D._fkUser, D._Document, C._Book "
               "FROM Contents C JOIN Documents D ON C._ID = D._fkContents");
  TKVNBaseTable result(&config, &catalog);
  result.SetName("Result");
  catalog.DefineColumnsFromQuery(statement->Tree, result, true);
  struct Case {
    const char* name;
    const char* source;
    bool primary, unique;
  };
  // The unique key spans two columns, and each of them is flagged by itself. A unique key doesn't
  // make its columns primary, nor does the primary key on _ID set the unique flag.
  const Case cases[] = {{"_ID", "Contents._ID", true, false},
                        {"_fkContents", "Documents._fkContents", false, true},
                        {"_Title", "Contents._Title", false, false},
                        {"_fkUser", "Documents._fkUser", false, true},
                        {"_Document", "Documents._Document", false, false},
                        {"_Book", "Contents._Book", false, false}};
  for (const Case& c : cases) {
    const TKVNColumn* column = result.Columns()->FindColumn(c.name, true);
    EXPECT_EQ(c.source, column->SourceName()) << c.name;
    EXPECT_EQ(c.primary, column->InPrimaryKey()) << c.name;
    EXPECT_EQ(c.unique, column->InUniqueKey()) << c.name;
  }
}

class Views : public ManualDatabase {};

TEST_F(Views, OnlyAPlainViewOfOneTableIsUpdateable) {
  struct Case {
    const char* name;
    const char* text;
    bool updateable;
  };
  // A computed item doesn't stop a view from being updateable, but grouping, a join, an aggregate,
  // a set operation or a mere ORDER BY does.
  const Case cases[] = {
      {"Plain", "SELECT _ID, _Title FROM Contents WHERE _Link = 0", true},
      {"Computed", "SELECT _ID, _Sort + 1 AS Next FROM Contents", true},
      {"Grouped", "SELECT _Link, MAX(_Sort) AS Last FROM Contents GROUP BY _Link", false},
      {"Joined", "SELECT _ID, _fkUser FROM Contents JOIN Documents ON _ID = _fkContents", false},
      {"Aggregated", "SELECT COUNT(*) AS N FROM Documents", false},
      {"United", "SELECT _ID FROM Contents UNION SELECT _fkContents FROM Documents", false},
      {"Unordered", "SELECT _ID, _Title FROM Contents ORDER BY _Title", false},
  };
  for (const Case& c : cases) {
    // The views of earlier rows stay in the schema, so each row needs a name of its own.
    TKVNView* view = AddView(c.name, c.text);
    // The flag on the view and the answer of IsUpdateableView must agree after AddView, for
    // refused queries as well as for accepted ones.
    EXPECT_EQ(c.updateable, view->Updateable()) << c.text;
    EXPECT_EQ(c.updateable, view->IsUpdateableView()) << c.text;
    EXPECT_EQ("__RowID", view->Columns()->Item(0)->Name()) << c.text;
  }
}

TEST_F(Views, AnUpdateableViewsColumnsComeFromItsTable) {
  // The three items cover the three ways to make a column: taken as it is, renamed, and computed.
  TKVNView* view = AddView("Titles", "SELECT _ID, _Title AS Heading, _Sort + 1 AS Next "
                                     "FROM Contents");
  ASSERT_TRUE(view->Updateable());
  EXPECT_EQ("__RowID _ID Heading Next", DescribeColumns(*view));
  auto* heading = view->Columns()->FindColumn("Heading", true);
  EXPECT_EQ("Contents._Title", heading->SourceName()) << "two parts in the default schema";
  EXPECT_EQ(100, heading->Length());
  // This compares pointers: the view column leads to the very column object of Contents, not to an
  // equal copy.
  EXPECT_EQ(contents->Columns()->FindColumn("_Title", true), heading->ResolveSourceColumn());
  // The expected number is the base table's column count itself, so with ten columns in Contents,
  // Next would have number 10.
  EXPECT_EQ(contents->Columns()->Count(), view->Columns()->FindColumn("Next", true)->MappedNumber())
      << "a computed column follows the base table's columns in a row";
}

TEST_F(Views, PreparingAgainKeepsMatchingColumnsAndRebuildsOthersWithoutMarkingTheCatalog) {
  TKVNView* view = AddView("Titles", "SELECT _ID, _Title AS Heading FROM Contents");
  // Item 2 is Heading, after __RowID and _ID. The pointer is remembered so that the check below
  // can tell a kept object from a new one with the same name.
  TKVNConfigObject* kept = view->Columns()->Item(2);
  // Clearing the flag here means that a mark found later was set by Unprepare or Prepare and not
  // by adding the view.
  catalog.SetModified(false);
  view->Unprepare();
  view->Prepare();
  EXPECT_EQ(kept, view->Columns()->Item(2)) << "unchanged columns stay";
  EXPECT_FALSE(catalog.GetModified());

  // The false name makes the stored column differ from the query. From here on the pointer in kept
  // is no longer used, because the column may be replaced.
  view->Columns()->Item(2)->SetName("Stale");
  view->Unprepare();
  // The flag is cleared after the rename and Unprepare, so this step measures Prepare alone.
  catalog.SetModified(false);
  view->Prepare();
  EXPECT_EQ("__RowID _ID Heading", DescribeColumns(*view));
  EXPECT_FALSE(catalog.GetModified()) << "a rebuild alone does not mark the catalog";

  view->SetUpdateable(false);
  view->Unprepare();
  // The flag starts as true this time. Together with the earlier rounds that started from false,
  // this tells restoring the flag from simply clearing it.
  catalog.SetModified(true);
  view->Prepare();
  EXPECT_TRUE(view->Updateable()) << "the test's answer wins over the stored flag";
  EXPECT_EQ("Contents._Title", view->Columns()->FindColumn("Heading", true)->SourceName());
  EXPECT_TRUE(catalog.GetModified()) << "the saved flag is put back as it was";
}

TEST_F(Views, AViewStreamsItsQueryAndFlags) {
  TKVNView* view = AddView("Titles", "SELECT _ID, _Title FROM Contents");
  // A flag that is set shows that the stream carries it; an unset one could match the fresh copy
  // by chance.
  view->SetWithCheck(true);
  TKVNView copy(&config, &catalog);
  LoadBytes(copy, StreamBytes(*view));
  EXPECT_EQ(view->Definition()->SQLText(), copy.Definition()->SQLText());
  EXPECT_TRUE(copy.WithCheck());
  EXPECT_TRUE(copy.Updateable());
  EXPECT_TRUE(copy.Equals(*view));
  // Changing one flag must be enough to make the two differ, which shows that Equals looks at
  // WithCheck and not just at the query.
  copy.SetWithCheck(false);
  EXPECT_FALSE(copy.Equals(*view));
}

TEST_F(Views, AViewIsNamedApartFromTheSchemasTablesAndListedAfterThem) {
  // The lower-case name clashes with the table Contents, so names are compared without regard to
  // case. The error must carry code 400.
  EXPECT_NE("", EngineErrorOf([&] { AddView("contents", "SELECT _ID FROM Documents"); }, 400));
  TKVNView* view = AddView("Titles", "SELECT _ID, _Title FROM Contents");
  TKVNVirtualTables& all = *catalog.DefaultSchema()->VirtualTables();
  // Two tables and one view make three, so the refused view above has left no entry behind.
  ASSERT_EQ(3, all.Count());
  EXPECT_EQ(contents, all.Item(0));
  EXPECT_EQ(documents, all.Item(1));
  EXPECT_EQ(view, all.Item(2));
  EXPECT_EQ(view, catalog.FindTable(nullptr, "titles", false, true, nullptr));
  EXPECT_EQ("view", view->GetKindName());
}

TEST_F(Views, AViewRecordsTheTablesItReadsAndFollowsTheirRenames) {
  // Contents is read as C and as P, and Documents in a subquery and inside the derived table, so
  // each table occurs twice in different kinds of places.
  TKVNView* view = AddView("Pages", "SELECT C._Title, (SELECT COUNT(*) FROM Documents WHERE "
                                    "_fkContents = C._ID) AS Versions FROM Contents C JOIN "
                                    "(SELECT _fkContents AS Page FROM Documents) d ON "
                                    "d.Page = C._ID JOIN Contents P ON P._ID = C._Link");
  TKVNSelectedConfigObjects& tables = *view->ReferencedTables();
  ASSERT_EQ(2, tables.Count()) << "each table once, the derived table not at all";
  EXPECT_EQ(contents, tables.Item(0));
  EXPECT_EQ(documents, tables.Item(1));

  TKVNView* outer = AddView("Outer", "SELECT _Title FROM Pages");
  // Just the view named in the query is recorded; the tables that Pages reads in turn are not
  // passed on to Outer.
  ASSERT_EQ(1, outer->ReferencedTables()->Count());
  EXPECT_EQ(view, outer->ReferencedTables()->Item(0));

  catalog.SetModified(false);
  // The notice comes before SetName, while the table still has its old name, and carries the new
  // name to the views that refer to it.
  contents->NotifyRenamed("Entries");
  contents->SetName("Entries");
  const std::string& text = view->Definition()->SQLText();
  EXPECT_NE(std::string::npos, text.find("FROM Entries C JOIN")) << text;
  EXPECT_NE(std::string::npos, text.find("JOIN Entries P ON")) << text;
  // The name _fkContents contains the old table name, so a plain text replacement would have
  // turned it into _fkEntries.
  EXPECT_NE(std::string::npos, text.find("_fkContents")) << "columns keep their names";
  EXPECT_TRUE(catalog.GetModified());
  // A view that others read is renamed in the same two steps as a table.
  view->NotifyRenamed("Pages2");
  view->SetName("Pages2");
  EXPECT_NE(std::string::npos, outer->Definition()->SQLText().find("Pages2"))
      << outer->Definition()->SQLText();
}

TEST_F(Views, AViewRecordsTheFunctionsItCallsAndFollowsTheirRenames) {
  TKVNFunctions& functions = *catalog.DefaultSchema()->Functions();
  auto* twice = static_cast<TKVNRoutine*>(functions.NewObject());
  twice->SetName("Twice");
  twice->Body()->SetText("FUNCTION Twice(IN n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END");
  // The parameter is declared as an object besides the text of the body, and is added to its list
  // before the function itself is added.
  auto* n = static_cast<TKVNRoutineParam*>(twice->Params()->NewObject());
  n->SetName("n");
  n->SetMode(kParamModeIn);
  n->SetDataType(kTypeInteger);
  TestConfig::Added(*twice->Params(), n);
  twice->Result()->SetDataType(kTypeInteger);
  TestConfig::Added(functions, twice);

  TKVNView* view = AddView("Doubled", "SELECT _ID, Twice(_Sort) AS Sort2 FROM Contents");
  ASSERT_EQ(1, view->ReferencedFunctions()->Count());
  EXPECT_EQ(twice, view->ReferencedFunctions()->Item(0));
  // The type of a called function's column is that of the function's result, which was set to
  // integer above.
  EXPECT_EQ(kTypeInteger, view->Columns()->FindColumn("Sort2", true)->DataType());
  twice->NotifyRenamed("Double");
  twice->SetName("Double");
  // The call is rewritten in place with its argument untouched.
  EXPECT_NE(std::string::npos, view->Definition()->SQLText().find("Double(_Sort)"))
      << view->Definition()->SQLText();
}

TEST_F(Views, ADerivedTableIsAReadOnlyTemporaryView) {
  std::unique_ptr<TKVNCatalogStatement> statement =
      Prepared("SELECT d._fkUser, Total FROM (SELECT _fkUser, COUNT(*) AS Total FROM Documents "
               "GROUP BY _fkUser) d WHERE Total > 1");
  // The derived table is found among the temporary views, while the check at the end shows that
  // the schema's ordinary views stay empty.
  TKVNTemporaryViews& derived = *catalog.DefaultSchema()->TemporaryViews();
  ASSERT_EQ(1, derived.Count());
  TKVNView* view = derived.GetView(0);
  EXPECT_EQ("derived table", view->GetKindName());
  EXPECT_FALSE(view->Updateable());
  // The inner select list names the columns, so COUNT(*) appears as Total, and __RowID comes first
  // as in a named view.
  EXPECT_EQ("__RowID _fkUser Total", DescribeColumns(*view));
  EXPECT_EQ(0, catalog.DefaultSchema()->Views()->Count());
}

}  // namespace
}  // namespace kvn::test
