// The mixed batch of queries that the speed comparison runs (mixed_queries.h), at a small size:
// each query answers SQLite's rows, as a result table and through a live cursor, so that a
// wrong answer made faster is caught here and not only by the benchmark.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/mixed_queries.h"
#include "tests/dbengine/query/select/our_engine.h"
#include "tests/dbengine/query/select/seeded_tables.h"

namespace kvn::testing {
namespace {

constexpr std::uint32_t kMixedSeed = 20261217;
const MixedShape kMixedShape{ManualShape{5, 6, 8}, 800};

class MixedQueriesTest : public TableManagerTest {
 protected:
  MixedQueriesTest() {
    session_.SignStorage();
    if (sqlite3_open(":memory:", &lite_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    std::vector<SeedTable> tables = DrawOrders(kMixedSeed, kMixedShape);
    const ManualTables manual = DrawManual(kMixedSeed, kMixedShape.manual);
    tables.push_back(manual.contents);
    tables.push_back(manual.documents);
    LoadIntoBoth(session_, lite_, tables);
  }
  ~MixedQueriesTest() override { sqlite3_close(lite_); }

  // Ours and SQLite's answers to the query; the disagreement, or "".
  std::string Compare(const GeneratedQuery& query) {
    const OurRows ours = engine_.Run(query.ours, query.sensitive);
    return Disagreement(query, OurAnswer(ours.rows, ours.error), ExpectedAnswer(lite_, query));
  }

  // The query's rows are SQLite's as a result table and through a live cursor.
  void ExpectSQLitesRowsBothWays(Family family, const char* text) {
    for (const bool sensitive : {false, true}) {
      GeneratedQuery query;
      query.family = family;
      query.ours = query.sqlite = text;
      query.sensitive = sensitive;
      EXPECT_EQ("", Compare(query)) << text << (sensitive ? " (live)" : "");
    }
  }

  SessionBasis<> session_{files_, folder_.Path()};
  OurEngine engine_{session_};
  sqlite3* lite_ = nullptr;
};

// The batch is what the comparison promises: at least 60 queries, of every kind, and nearly
// all of them find rows at this size, so that agreeing on empty answers proves little.
TEST_F(MixedQueriesTest, TheBatchHoldsEveryKindAndFindsRows) {
  const std::vector<MixedQuery> batch = MixedQueries(kMixedShape);
  ASSERT_GE(batch.size(), 60u);
  std::map<Family, int> kinds;
  int empty = 0;
  for (const MixedQuery& mixed : batch) {
    ++kinds[mixed.query.family];
    const Answer answer = SQLiteAnswer(lite_, mixed.query.sqlite);
    EXPECT_EQ("", answer.error) << mixed.query.sqlite;
    const bool nothing = answer.rows.empty() || (answer.rows.size() == 1 && answer.rows[0].size() == 1 &&
                                                 answer.rows[0][0] == "0");
    if (nothing) ++empty;
  }
  for (const Family family : {Family::Plain, Family::InnerJoin, Family::CommaJoin, Family::LeftJoin,
                              Family::Correlated, Family::Subquery, Family::Grouped, Family::Having,
                              Family::Distinct, Family::Union, Family::Except, Family::Intersect,
                              Family::Ordered})
    EXPECT_GT(kinds[family], 0) << FamilyName(family);
  EXPECT_LE(empty, 4);
}

TEST_F(MixedQueriesTest, EveryQueryAgreesWithSQLiteBothWays) {
  for (const MixedQuery& mixed : MixedQueries(kMixedShape)) {
    for (const bool sensitive : {false, true}) {
      GeneratedQuery query = mixed.query;
      query.sensitive = sensitive;
      const std::string problem = Compare(query);
      EXPECT_EQ("", problem) << mixed.label;
    }
  }
}

// A join whose target has equalities of its own on the columns of an index that leads with
// the join's key (Documents' Version: _fkContents, _fkUser) seeks them in one key: rows as
// SQLite's for a user written in other letter case, one no row has, two users at once and the
// join written either way round, grouped, made distinct and plain, both ways of reading; the
// WHERE equalities ANDed into one condition where the key takes only some of them.
TEST_F(MixedQueriesTest, AJoinSoughtWithItsTargetsEqualitiesAgreesWithSQLite) {
  const struct {
    Family family;
    const char* text;
  } cases[] = {
      {Family::JoinGrouped,
       "SELECT C._Book, COUNT(*) FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
       "WHERE D._fkUser = 'WuZ' GROUP BY C._Book"},
      {Family::Distinct,
       "SELECT DISTINCT C._Chapter FROM Contents C JOIN Documents D ON D._fkContents = C._ID "
       "WHERE D._fkUser = 'nobody'"},
      {Family::InnerJoin,
       "SELECT C._ID, D._fkUser FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
       "WHERE D._fkUser = '&' AND C._Book = 'BK2'"},
      {Family::InnerJoin,
       "SELECT C._ID FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
       "WHERE D._fkUser = '!' AND D._fkUser = 'wuz'"},
      {Family::JoinGrouped,
       "SELECT C._Book, COUNT(*) FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
       "WHERE D._fkUser = 'wuz' AND D._fkUser = 'wuz' GROUP BY C._Book"},
      {Family::Distinct,
       "SELECT DISTINCT C._Book FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
       "WHERE D._fkUser = '&' AND D._fkContents = 7"},
  };
  for (const auto& c : cases) ExpectSQLitesRowsBothWays(c.family, c.text);
}

// Joins and correlated look-ups on whole-number keys, which after their first finds answer
// each outer row from their target's key rows gathered in one walk of its index, agree with
// SQLite: a key compared with a nullable column of the outer row, a key sought with a test of
// the rows it finds behind it, an outer join keeping rows without partners, and EXISTS and NOT
// EXISTS asking each outer row for one row of a key sought with a constant.
TEST_F(MixedQueriesTest, LookUpsOnWholeNumberKeysAnswerEachOuterRowAsSQLite) {
  const struct {
    Family family;
    const char* text;
  } cases[] = {
      {Family::InnerJoin,
       "SELECT P._ID, C._ID FROM Contents P JOIN Contents C ON C._Link = P._Sort"},
      {Family::InnerJoin,
       "SELECT O.OrderID, L.LineID FROM Orders O JOIN Lines L ON L.OrderID = O.OrderID "
       "WHERE L.Product = 'ledger'"},
      {Family::JoinGrouped,
       "SELECT C.CustID, COUNT(O.OrderID) FROM Customers C LEFT JOIN Orders O ON O.CustID = C.CustID "
       "GROUP BY C.CustID"},
      {Family::Correlated,
       "SELECT C._ID FROM Contents C WHERE EXISTS (SELECT D._fkUser FROM Documents D "
       "WHERE D._fkContents = C._ID AND D._fkUser = '&')"},
      {Family::Correlated,
       "SELECT COUNT(*) FROM Contents C WHERE NOT EXISTS (SELECT D._fkUser FROM Documents D "
       "WHERE D._fkContents = C._ID AND D._fkUser = 'wuz')"},
  };
  for (const auto& c : cases) ExpectSQLitesRowsBothWays(c.family, c.text);
}

}  // namespace
}  // namespace kvn::testing
