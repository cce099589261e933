// Sub-queries against SQLite over drawn tables with NULLs on both sides: correlated on one and
// on two columns (a key of a number and a text ignoring case), with a further test beside the
// key, IN and NOT IN with NULLs in the sub-query's rows or in the tested value, empty
// sub-queries, sub-queries in HAVING and in the select list, two deep, sub-queries of one
// statement seeking one index in turn, and an outer value of another type than the column it
// is compared with. Each shape runs as a result table and
// through a live cursor, over several draws.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/our_engine.h"
#include "tests/dbengine/query/select/seeded_tables.h"

namespace kvn::testing {
namespace {

// Parents, and children pointing at them; a child's key (FK, Who) repeats, and Who ignores
// case, as do the texts of the parents.
std::vector<SeedTable> DrawFamilies(std::uint32_t seed) {
  std::mt19937 random(seed);
  SeedTable parents{"P",
                    {{"PID", SeedKind::Integer},
                     {"Grp", SeedKind::Integer},
                     {"Code", SeedKind::Text, 12},
                     {"K", SeedKind::Integer},
                     {"Num", SeedKind::Text, 6}},
                    {{"__PrimaryKey", kIndexTypePrimaryKey, {"PID"}},
                     {"ByGrp", kIndexTypeNormal, {"Grp"}}},
                    {}};
  SeedTable children{"Q",
                     {{"FK", SeedKind::Integer},
                      {"Who", SeedKind::Text, 12},
                      {"V", SeedKind::Integer},
                      {"W", SeedKind::Text, 12}},
                     {{"__PrimaryKey", kIndexTypePrimaryKey, {"__RowID"}},
                      {"ByFK", kIndexTypeNormal, {"FK"}},
                      {"Pair", kIndexTypeNormal, {"FK", "Who"}}},
                     {}};
  for (int id = 1; id <= 40; ++id) {
    SeedValue num = Number(random, 0, 45, 15);
    if (num && random() % 2 == 0) num = "0" + *num;  // the same number in another spelling
    parents.rows.push_back({std::to_string(id), Number(random, 1, 6, 10), Pick(random, kCodes, 10),
                            Number(random, 0, 9, 20), num});
  }
  for (int n = 0; n < 120; ++n)
    children.rows.push_back({Number(random, 0, 45, 8), Pick(random, kCodes, 12),
                             Number(random, 0, 9, 15), Pick(random, kTags, 10)});
  return {parents, children};
}

// SQLite's text where it differs. IN over a sub-query, correlated or not, answers whether the
// sub-query's rows hold the tested value(s), and NOT IN its negation: a NULL among the rows
// makes neither unknown, so SQLite's text leaves the NULLs out of the rows. A NULL tested is
// NULL here whatever the sub-query holds, also when it holds no row, where SQLite answers TRUE.
struct SubqueryShape {
  const char* name;
  const char* sql;
  const char* sqlite;
};

const SubqueryShape kSubqueryShapes[] = {
    {"exists on one column",
     "SELECT P.PID FROM P WHERE EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.PID)", ""},
    {"exists on one column and a test",
     "SELECT P.PID FROM P WHERE EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND Q.V > 4)", ""},
    {"exists with the test first",
     "SELECT P.PID, P.K FROM P WHERE P.Grp < 5 AND "
     "EXISTS (SELECT Q.V FROM Q WHERE Q.W = 'red' AND Q.FK = P.PID)", ""},
    {"not exists on one column and a test",
     "SELECT COUNT(*) FROM P WHERE NOT EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND Q.V = P.K)", ""},
    {"exists on two columns",
     "SELECT P.PID FROM P WHERE EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND Q.Who = P.Code)", ""},
    {"exists on the key and a constant text",
     "SELECT P.PID FROM P WHERE EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND Q.Who = 'ab')", ""},
    {"two columns and a test",
     "SELECT P.PID FROM P WHERE EXISTS "
     "(SELECT Q.V FROM Q WHERE Q.FK = P.Grp AND Q.Who = P.Code AND Q.V IS NOT NULL)", ""},
    {"in with nulls in the sub-query", "SELECT P.PID FROM P WHERE P.K IN (SELECT Q.V FROM Q)", ""},
    {"not in with nulls in the sub-query", "SELECT P.PID FROM P WHERE P.K NOT IN (SELECT Q.V FROM Q)",
     "SELECT P.PID FROM P WHERE P.K NOT IN (SELECT Q.V FROM Q WHERE Q.V IS NOT NULL) AND P.K IS NOT NULL"},
    {"in and not in as values, nulls beside values not found",
     "SELECT P.PID, P.K IN (SELECT Q.V FROM Q WHERE Q.V IS NULL OR Q.V < 4), "
     "P.K NOT IN (SELECT Q.V FROM Q WHERE Q.V IS NULL OR Q.V < 4) FROM P",
     "SELECT P.PID, CASE WHEN P.K IS NOT NULL THEN P.K IN (SELECT Q.V FROM Q WHERE Q.V < 4) END, "
     "CASE WHEN P.K IS NOT NULL THEN P.K NOT IN (SELECT Q.V FROM Q WHERE Q.V < 4) END FROM P"},
    {"not in with nulls tested",
     "SELECT P.PID FROM P WHERE P.K NOT IN (SELECT Q.V FROM Q WHERE Q.V IS NOT NULL AND Q.V < 6)", ""},
    {"in with nulls tested",
     "SELECT P.PID, P.K FROM P WHERE P.K IN (SELECT Q.V FROM Q WHERE Q.V IS NOT NULL)", ""},
    {"in beside an indexed condition leaving fewer rows than its values",
     "SELECT P.PID, P.K FROM P WHERE P.PID IN (SELECT Q.FK FROM Q) AND P.Grp = 2", ""},
    {"in beside an indexed condition leaving more rows than its values",
     "SELECT P.PID FROM P WHERE P.Grp > 1 AND P.PID IN (SELECT Q.FK FROM Q WHERE Q.V = 9)", ""},
    {"correlated in", "SELECT P.PID FROM P WHERE P.K IN (SELECT Q.V FROM Q WHERE Q.FK = P.PID)", ""},
    {"correlated not in",
     "SELECT P.PID FROM P WHERE P.K NOT IN (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND Q.Who = 'cd')",
     "SELECT P.PID FROM P WHERE P.K NOT IN "
     "(SELECT Q.V FROM Q WHERE Q.FK = P.PID AND Q.V IS NOT NULL AND Q.Who = 'cd') AND P.K IS NOT NULL"},
    {"correlated not in with nulls in the sub-query",
     "SELECT P.PID FROM P WHERE P.K NOT IN (SELECT Q.V FROM Q WHERE Q.FK = P.PID)",
     "SELECT P.PID FROM P WHERE P.K NOT IN (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND Q.V IS NOT NULL) "
     "AND P.K IS NOT NULL"},
    {"correlated in and not in as values, nulls in the sub-query",
     "SELECT P.PID, P.K IN (SELECT Q.V FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID), "
     "P.K NOT IN (SELECT Q.V FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID) FROM P",
     "SELECT P.PID, CASE WHEN P.K IS NOT NULL THEN P.K IN "
     "(SELECT Q.V FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID AND Q.V IS NOT NULL) END, "
     "CASE WHEN P.K IS NOT NULL THEN P.K NOT IN "
     "(SELECT Q.V FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID AND Q.V IS NOT NULL) END FROM P"},
    {"correlated in and not in on two columns, nulls in the sub-query",
     "SELECT P.PID, (P.K, P.PID) IN (SELECT Q.V, Q.FK FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID), "
     "(P.K, P.PID) NOT IN (SELECT Q.V, Q.FK FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID) FROM P",
     "SELECT P.PID, CASE WHEN P.K IS NOT NULL THEN (P.K, P.PID) IN "
     "(SELECT Q.V, Q.FK FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID AND Q.V IS NOT NULL) END, "
     "CASE WHEN P.K IS NOT NULL THEN (P.K, P.PID) NOT IN "
     "(SELECT Q.V, Q.FK FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID AND Q.V IS NOT NULL) END FROM P"},
    {"empty exists", "SELECT COUNT(*) FROM P WHERE EXISTS (SELECT Q.V FROM Q WHERE Q.FK = -1)", ""},
    {"empty not exists",
     "SELECT P.PID FROM P WHERE NOT EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND Q.V > 100)", ""},
    {"empty not in", "SELECT P.PID FROM P WHERE P.K NOT IN (SELECT Q.V FROM Q WHERE Q.V > 100)",
     "SELECT P.PID FROM P WHERE P.K IS NOT NULL"},
    {"empty scalar",
     "SELECT P.PID, (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND Q.V > 100) FROM P WHERE P.Grp = 2", ""},
    {"scalars in the select list",
     "SELECT P.PID, (SELECT COUNT(*) FROM Q WHERE Q.FK = P.PID AND Q.V > 2), "
     "(SELECT MAX(Q.V) FROM Q WHERE Q.FK = P.PID AND Q.Who = P.Code), "
     "(SELECT MIN(Q.V) FROM Q WHERE Q.FK = P.Grp) FROM P", ""},
    {"scalar compared in where",
     "SELECT P.PID FROM P WHERE P.K > (SELECT MIN(Q.V) FROM Q WHERE Q.FK = P.PID AND Q.W = 'blue')", ""},
    {"sub-query in having",
     "SELECT P.Grp, COUNT(*) FROM P GROUP BY P.Grp HAVING COUNT(*) > (SELECT COUNT(*) FROM Q WHERE Q.V = 9)", ""},
    {"in in having",
     "SELECT P.Grp, SUM(P.K) FROM P GROUP BY P.Grp HAVING SUM(P.K) IN (SELECT Q.V * 3 FROM Q)", ""},
    {"nested two deep",
     "SELECT P.PID FROM P WHERE EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND Q.V IN "
     "(SELECT R.V FROM Q R WHERE R.FK = Q.FK AND R.Who <> Q.Who))", ""},
    {"nested two deep on the outermost row",
     "SELECT P.PID FROM P WHERE EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND EXISTS "
     "(SELECT R.V FROM Q R WHERE R.FK = P.Grp AND R.V = Q.V))", ""},
    {"outer text against a number",
     "SELECT P.PID, (SELECT COUNT(*) FROM Q WHERE Q.FK = CAST(P.Num AS INTEGER)) FROM P", ""},
    {"two sub-queries seeking one index in turn",
     "SELECT P.PID, (SELECT COUNT(*) FROM Q WHERE Q.FK = P.PID), (SELECT MAX(R.V) FROM Q R WHERE R.FK = P.Grp) "
     "FROM P WHERE EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.PID + 1) AND "
     "NOT EXISTS (SELECT R.V FROM Q R WHERE R.FK = P.K AND R.V = 9)", ""},
    {"a scalar, EXISTS and IN in one statement",
     "SELECT P.PID, (SELECT MAX(Q.V) FROM Q WHERE Q.FK = P.PID) FROM P WHERE "
     "EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.Grp) AND P.K IN (SELECT Q.V FROM Q WHERE Q.Who = P.Code)", ""},
    {"outer number against a text",
     "SELECT P.PID FROM P WHERE EXISTS (SELECT Q.V FROM Q WHERE Q.FK = P.PID AND "
     "Q.W = CAST(P.K AS VARCHAR(6)))", ""},
};

// The shapes with NULLs among IN's rows again, the session treating NULL as data: a NULL equals
// a NULL, so IN finds a NULL tested among the rows' NULLs, as SQLite's IS does.
const SubqueryShape kNullAsDataShapes[] = {
    {"in and not in as values",
     "SELECT P.PID, P.K IN (SELECT Q.V FROM Q WHERE Q.W = 'red'), "
     "P.K NOT IN (SELECT Q.V FROM Q WHERE Q.W = 'red') FROM P",
     "SELECT P.PID, EXISTS (SELECT 1 FROM Q WHERE Q.W = 'red' AND Q.V IS P.K), "
     "NOT EXISTS (SELECT 1 FROM Q WHERE Q.W = 'red' AND Q.V IS P.K) FROM P"},
    {"in and not in seeking an index",
     "SELECT P.PID FROM P WHERE P.Grp IN (SELECT Q.FK FROM Q WHERE Q.V IS NULL) OR "
     "P.Grp NOT IN (SELECT Q.FK FROM Q WHERE Q.W = 'blue')",
     "SELECT P.PID FROM P WHERE EXISTS (SELECT 1 FROM Q WHERE Q.V IS NULL AND Q.FK IS P.Grp) OR "
     "NOT EXISTS (SELECT 1 FROM Q WHERE Q.W = 'blue' AND Q.FK IS P.Grp)"},
    {"correlated in and not in as values",
     "SELECT P.PID, P.K IN (SELECT Q.V FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID), "
     "P.K NOT IN (SELECT Q.V FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID) FROM P",
     "SELECT P.PID, EXISTS (SELECT 1 FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID AND Q.V IS P.K), "
     "NOT EXISTS (SELECT 1 FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID AND Q.V IS P.K) FROM P"},
    {"correlated not in",
     "SELECT P.PID FROM P WHERE P.K NOT IN (SELECT Q.V FROM Q WHERE Q.FK = P.PID)",
     "SELECT P.PID FROM P WHERE NOT EXISTS (SELECT 1 FROM Q WHERE Q.FK = P.PID AND Q.V IS P.K)"},
    {"correlated in and not in on two columns",
     "SELECT P.PID, (P.K, P.PID) IN (SELECT Q.V, Q.FK FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID), "
     "(P.K, P.PID) NOT IN (SELECT Q.V, Q.FK FROM Q WHERE Q.FK BETWEEN P.PID - 3 AND P.PID) FROM P",
     "SELECT P.PID, EXISTS (SELECT 1 FROM Q WHERE Q.FK = P.PID AND Q.V IS P.K), "
     "NOT EXISTS (SELECT 1 FROM Q WHERE Q.FK = P.PID AND Q.V IS P.K) FROM P"},
};

class SubqueryOracleTest : public TableManagerTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  SubqueryOracleTest() {
    session_.SignStorage();
    if (sqlite3_open(":memory:", &lite_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    LoadIntoBoth(session_, lite_, DrawFamilies(GetParam()));
  }
  ~SubqueryOracleTest() override { sqlite3_close(lite_); }

  // Each shape as a result table and through a live cursor against SQLite's answer.
  template <std::size_t N>
  void ExpectAgreement(const SubqueryShape (&shapes)[N]) {
    for (const SubqueryShape& shape : shapes) {
      GeneratedQuery query;
      query.family = Family::Correlated;
      query.ours = shape.sql;
      query.sqlite = *shape.sqlite != '\0' ? shape.sqlite : shape.sql;
      for (const bool sensitive : {false, true}) {
        query.sensitive = sensitive;
        const OurRows ours = engine_.Run(query.ours, query.sensitive);
        EXPECT_EQ("", Disagreement(query, OurAnswer(ours.rows, ours.error), ExpectedAnswer(lite_, query)))
            << shape.name << (sensitive ? " (live cursor)" : "");
      }
    }
  }

  SessionBasis<> session_{files_, folder_.Path()};
  OurEngine engine_{session_};
  sqlite3* lite_ = nullptr;
};

TEST_P(SubqueryOracleTest, EveryShapeAgreesWithSQLiteBothWays) { ExpectAgreement(kSubqueryShapes); }

TEST_P(SubqueryOracleTest, WithNullAsDataInFindsANullAmongTheRows) {
  session_.host.evaluator.StandardNull = false;
  ExpectAgreement(kNullAsDataShapes);
}

// The draws find rows for the shapes that should: agreeing on empty answers proves little.
TEST_P(SubqueryOracleTest, TheDrawsFindRows) {
  int empty = 0;
  for (const SubqueryShape& shape : kSubqueryShapes) {
    const Answer answer = SQLiteAnswer(lite_, *shape.sqlite != '\0' ? shape.sqlite : shape.sql);
    ASSERT_EQ("", answer.error) << shape.sql;
    if (answer.rows.empty() || (answer.rows.size() == 1 && answer.rows[0] == AnswerRow{"0"})) ++empty;
  }
  // "empty exists" counts none by design, "not in with nulls in the sub-query" finds none when
  // the children's values hold every parent's; a draw may leave one or two more empty.
  EXPECT_LE(empty, 4);
}

INSTANTIATE_TEST_SUITE_P(Draws, SubqueryOracleTest, ::testing::Values(118u, 2027u, 77001u));

}  // namespace
}  // namespace kvn::testing
