// The catalog's answers about a query's shape over the manual's tables (grouping, ordering,
// set operations, aggregates, live-cursor updateability and its ordering index, quick
// aggregates), and the result tables it defines for materialised queries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/catalog/query_test_support.h"

namespace kvn::test {
namespace {

// Prepares SQL texts against the manual's tables and compares the catalog's answers about the
// resulting trees with hand-written expectations. Prepared parses and binds a text into a
// statement, and the statement's Tree, or a node inside it, is then passed to the catalog.
// Questions about shape alone are static calls on the tree, while updateability, index matching
// and table lookup go through a catalog object that knows the tables, indexes and views. Node
// pointers point into the statement's tree, so the statement has to stay alive while they are in
// use.
class QueryAnalysis : public ManualDatabase {};

// One row of the table below, filled by position: the order of these fields must follow the column
// heads over kQueries, or a 0 or 1 silently lands in the wrong question.
struct QueryCase {
  const char* text;
  // The questions go to the first query of a text. That is why set_operation is 0 even in the
  // UNION and EXCEPT rows: the operation is recorded on the second query, and the first one
  // answers yes to next. UNION and EXCEPT without ALL also make the first query distinct; UNION
  // ALL does not.
  bool into, group_by, order_by, next, distinct, set_operation, aggregate_only, range;
  bool updateable;
  // Without ORDER BY an updateable query reports 0. ORDER BY _Link reports 2, because "Parent"
  // begins with _Link. Rows that are not updateable expect -1.
  std::int32_t position;  // of the ordering index when updateable
  // True for COUNT(*) and for MIN or MAX of a column that leads an index: MIN(_Link) qualifies
  // through "Parent", MIN(_Sort) does not because _Sort comes second there. COUNT(_Title) is not
  // quick either.
  bool quick_aggregate;
};

// Contents' indexes: 0 "__PrimaryKey" (_ID), 1 "Codes" (_Book, _Chapter, _Page), 2 "Parent"
// (_Link, _Sort). Documents: 0 "Version" (unique), 1 "Words" (text); no primary key.
const QueryCase kQueries[] = {
    // text                                                      in  gr  or  nx  di  so  ag  ra  up pos qa
    {"SELECT * FROM Contents",                                   0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {"SELECT * FROM Contents ORDER BY _Link, _Sort",             0, 0, 1, 0, 0, 0, 0, 0, 1, 2, 0},
    {"SELECT * FROM Contents ORDER BY _Link",                    0, 0, 1, 0, 0, 0, 0, 0, 1, 2, 0},
    {"SELECT * FROM Contents ORDER BY _Link DESC",               0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0},
    {"SELECT * FROM Contents ORDER BY _Sort",                    0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0},
    {"SELECT * FROM Contents ORDER BY _Book, _Chapter",          0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0},
    {"SELECT _Title, _ID FROM Contents ORDER BY _Title",         0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0},
    {"SELECT _Title FROM Contents WHERE _Link = 3",              0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {"SELECT * FROM Documents",                                  0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {"SELECT DISTINCT _ID FROM Contents",                        0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0},
    {"SELECT DISTINCT _ID, _Title FROM Contents",                0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0},
    {"SELECT DISTINCT _ID FROM Contents ORDER BY _ID",           0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0},
    {"SELECT DISTINCT _ID FROM Contents ORDER BY _ID DESC",      0, 0, 1, 0, 1, 0, 0, 0, 0, -1, 0},
    {"SELECT DISTINCT _fkUser FROM Documents",                   0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0},
    {"SELECT _fkUser, COUNT(*) FROM Documents GROUP BY _fkUser", 0, 1, 0, 0, 0, 0, 0, 0, 0, -1, 0},
    {"SELECT _ID FROM Contents UNION SELECT _fkContents FROM Documents",
                                                                 0, 0, 0, 1, 1, 0, 0, 0, 0, -1, 0},
    {"SELECT _ID FROM Contents UNION ALL SELECT _fkContents FROM Documents",
                                                                 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0},
    {"SELECT _ID FROM Contents EXCEPT SELECT _fkContents FROM Documents",
                                                                 0, 0, 0, 1, 1, 0, 0, 0, 0, -1, 0},
    {"SELECT _ID FROM Contents, Documents WHERE _ID = _fkContents",
                                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0},
    {"SELECT COUNT(*) FROM Contents",                            0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 1},
    {"SELECT COUNT(_Title) FROM Contents",                       0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0},
    {"SELECT MAX(_ID) FROM Contents",                            0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 1},
    {"SELECT MIN(_Link) FROM Contents",                          0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 1},
    {"SELECT MIN(_Sort) FROM Contents",                          0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0},
    {"SELECT MAX(_Title) FROM Contents",                         0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0},
    {"SELECT _ID, MAX(_Sort) FROM Contents GROUP BY _ID",        0, 1, 0, 0, 0, 0, 0, 0, 0, -1, 0},
    {"SELECT * FROM Contents RANGE 1 TO 10",                     0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
    {"SELECT _Title FROM Contents WHERE _ID IN (SELECT _fkContents FROM Documents)",
                                                                 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {"SELECT _Title FROM Contents C WHERE EXISTS (SELECT _fkContents FROM Documents "
     "WHERE _fkContents = C._ID)",                               0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0},
    // The manual's own queries.
    {kManualStatements[0],                                       0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {kManualStatements[2],                                       0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0},
    {kManualStatements[3],                                       0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0},
    {kManualStatements[4],                                       0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0},
    {kManualStatements[12],                                      0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0},
    {kManualStatements[14],                                      0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0},
    {kManualStatements[15],                                      0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
};

// Runs all the questions on each row, so a new query shape needs just a new row in kQueries. The
// trace adds the row's text to a failure, since the expectations themselves print nothing but
// values.
TEST_F(QueryAnalysis, EveryQuestionGetsItsAnswerOnATableOfQueries) {
  for (const QueryCase& c : kQueries) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TKVNCatalogStatement> statement = Prepared(c.text);
    const TKVNExprToken* query = statement->Tree;
    // Prepared reports an engine error but still hands the statement back, so a null tree has to
    // end the test here before the questions use it.
    ASSERT_NE(nullptr, query);
    EXPECT_EQ(c.into, TKVNCatalog::QueryHasInto(query));
    EXPECT_EQ(c.group_by, TKVNCatalog::QueryHasGroupBy(query));
    EXPECT_EQ(c.order_by, TKVNCatalog::QueryHasOrderBy(query));
    EXPECT_EQ(c.next, TKVNCatalog::QueryHasNextQuery(query));
    EXPECT_EQ(c.distinct, TKVNCatalog::QueryIsDistinct(query));
    EXPECT_EQ(c.set_operation, TKVNCatalog::QueryIsSetOperation(query));
    EXPECT_EQ(c.aggregate_only, TKVNCatalog::QueryIsAggregateOnly(query));
    EXPECT_EQ(c.range, TKVNCatalog::QueryHasRange(query));
    // Starts at a value that no row expects. A call that left position untouched would therefore
    // fail, also for queries that are not updateable, where -1 has to be written.
    std::int32_t position = 7;
    EXPECT_EQ(c.updateable, catalog.IsUpdateableQuery(query, position));
    EXPECT_EQ(c.position, position);
    EXPECT_EQ(c.quick_aggregate, catalog.QueryIsQuickAggregate(query));
  }
}

// Complements the table above, where the first query is asked: here the second query must say that
// it belongs to a set operation and which one. UNION and INTERSECT ALL have different codes, so
// ALL is part of the code.
TEST_F(QueryAnalysis, TheSecondQueryOfASetOperationCarriesItsCode) {
  for (const auto& [text, code] : std::vector<std::pair<const char*, std::uint8_t>>{
           {"SELECT _ID FROM Contents UNION SELECT _fkContents FROM Documents", kSetUnion},
           {"SELECT _ID FROM Contents INTERSECT ALL SELECT _fkContents FROM Documents",
            kSetIntersectAll}}) {
    std::unique_ptr<TKVNCatalogStatement> statement = Prepared(text);
    // The second query hangs off the first as its kQueryNext item. It belongs to the same tree and
    // is not to be freed separately.
    const TKVNExprToken* next = statement->Tree->Item(kQueryNext);
    ASSERT_NE(nullptr, next) << text;
    EXPECT_TRUE(TKVNCatalog::QueryIsSetOperation(next)) << text;
    EXPECT_EQ(code, next->Item(kQuerySetOperation)->Code) << text;
    std::int32_t position = 0;
    // The second query reads one column of one table and would pass as updateable if it stood
    // alone; its place in a set operation rules that out.
    EXPECT_FALSE(catalog.IsUpdateableQuery(next, position)) << text;
  }
}

// The first query node below the node (operands and items, depth first), the node excluded.
const TKVNExprToken* FirstSubquery(const TKVNExprToken* node) {
  // Accepting null lets the recursive calls below pass on absent operands and items unchecked.
  if (node == nullptr) return nullptr;
  // Operands come before items, and a child is tested before its own subtree is entered. With
  // nested subqueries the outer one is therefore returned.
  for (const TKVNExprToken* child : {node->Left(), node->Right()}) {
    if (child != nullptr && child->Kind == kKindQuery) return child;
    if (const TKVNExprToken* found = FirstSubquery(child)) return found;
  }
  // Items may be null, as an absent clause of a query is, so the kind is read after a null test.
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) {
    const TKVNExprToken* child = node->Item(i);
    if (child != nullptr && child->Kind == kKindQuery) return child;
    if (const TKVNExprToken* found = FirstSubquery(child)) return found;
  }
  return nullptr;
}

// Asks about the inner query, not the statement. Selecting the plain column _fkContents passes
// under both IN and NOT IN, while _fkContents + 1 is a computed value and fails.
TEST_F(QueryAnalysis, ASubqueryOfInMustSelectAColumnToBeUpdateable) {
  struct Case {
    const char* text;
    bool updateable;
  };
  const Case cases[] = {
      {"SELECT _Title FROM Contents WHERE _ID IN (SELECT _fkContents FROM Documents)", true},
      {"SELECT _Title FROM Contents WHERE _ID NOT IN (SELECT _fkContents FROM Documents)", true},
      {"SELECT _Title FROM Contents WHERE _ID IN (SELECT _fkContents + 1 FROM Documents)",
       false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TKVNCatalogStatement> statement = Prepared(c.text);
    // The root is itself a query node. FirstSubquery leaves out the node it starts from, so this
    // yields the SELECT inside the parentheses.
    const TKVNExprToken* subquery = FirstSubquery(statement->Tree);
    ASSERT_NE(nullptr, subquery) << c.text;
    std::int32_t position = -1;
    EXPECT_EQ(c.updateable, catalog.IsUpdateableQuery(subquery, position)) << c.text;
  }
}

// Tries orderings on "Codes" (_Book, _Chapter, _Page). A leading part of the index is enough, so
// _Book alone matches. _Chapter alone skips the first column, a fourth column _ID runs past the
// index, DESC reverses the direction and UPPER(_Book) is not a column, so these fail.
TEST_F(QueryAnalysis, AnIndexMatchesAnOrderingOnlyWithItsCollationAndDirection) {
  TKVNIndex* codes = contents->Indexes()->GetIndex(1);
  struct Case {
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"SELECT * FROM Contents ORDER BY _Book", true},
      {"SELECT * FROM Contents ORDER BY _Book, _Chapter, _Page", true},
      {"SELECT * FROM Contents ORDER BY _Book ASC, _Chapter", true},
      {"SELECT * FROM Contents ORDER BY _Chapter", false},
      {"SELECT * FROM Contents ORDER BY _Book DESC", false},
      {"SELECT * FROM Contents ORDER BY _Book, _Chapter, _Page, _ID", false},
      {"SELECT * FROM Contents ORDER BY UPPER(_Book)", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TKVNCatalogStatement> statement = Prepared(c.text);
    // The ordering list is passed as its own node beside the whole query, together with the
    // columns of the table whose index is tested.
    EXPECT_EQ(c.matches, catalog.ListMatchesIndex(statement->Tree, *contents->Columns(),
                                                  statement->Tree->Item(kQueryOrderBy), *codes))
        << c.text;
  }
}

// The flag decides whether the search looks through a view. "Titles" is a plain selection and
// leads on to Contents; "Users" is DISTINCT over _fkUser, which is not updateable, so the search
// ends at the view even with the flag set.
TEST_F(QueryAnalysis, TheQueryTableFollowsUpdateableViewsToTheirTable) {
  TKVNView* titles = AddView("Titles", "SELECT _ID, _Title FROM Contents");
  TKVNView* users = AddView("Users", "SELECT DISTINCT _fkUser FROM Documents");
  std::unique_ptr<TKVNCatalogStatement> over_titles = Prepared("SELECT * FROM Titles");
  EXPECT_EQ(contents, catalog.FindQueryTable(over_titles->Tree, true));
  EXPECT_EQ(titles, catalog.FindQueryTable(over_titles->Tree, false));
  std::unique_ptr<TKVNCatalogStatement> over_users = Prepared("SELECT * FROM Users");
  EXPECT_EQ(users, catalog.FindQueryTable(over_users->Tree, true)) << "a read-only view stops";
}

// Builds a second database holding the same tables and queries it from the first through a
// three-part name. Comparing pointers shows which of the two Contents tables was found.
TEST_F(QueryAnalysis, AnotherDatabasesTableIsFoundInItsOwnCatalog) {
  auto* other = static_cast<TKVNDatabaseContainer*>(
      config.TKVNConfig::Databases()->NewObjectFor(config.User("Administrator")));
  other->SetName("Archive");
  TestConfig::Added(*config.TKVNConfig::Databases(), other);
  // A local object that the container merely points to, which is why the link is cut again at the
  // end of the test.
  TKVNCatalog archive(&config);
  archive.SetParent(other);
  BuildManualCatalog(archive);
  other->SetCatalog(&archive);
  std::unique_ptr<TKVNCatalogStatement> statement =
      Prepared("SELECT * FROM Archive.Default.Contents ORDER BY _Link");
  TKVNBaseTable* archived = archive.FindBaseTable(nullptr, "Contents", false, true, nullptr);
  EXPECT_EQ(archived, catalog.FindQueryTable(statement->Tree, true));
  std::int32_t position = -1;
  // The question goes to the first catalog, yet the index is looked up on the archived table,
  // where ORDER BY _Link again selects "Parent" at position 2.
  EXPECT_TRUE(catalog.IsUpdateableQuery(statement->Tree, position));
  EXPECT_EQ(2, position);
  // The tree was bound to tables of archive, so the statement goes before the database loses its
  // catalog.
  statement.reset();
  // The container belongs to config's list and outlives this function, while archive does not;
  // without this it would keep a pointer to a destroyed catalog.
  other->SetCatalog(nullptr);
}

}  // namespace
}  // namespace kvn::test
