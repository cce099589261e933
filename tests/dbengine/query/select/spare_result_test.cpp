// A statement's result table kept open for a later statement of the same shape: each
// statement still answers with its own rows only (no row, BLOB, DISTINCT or ORDER BY entry of
// an earlier statement shows), a statement of another shape makes or takes its own table, a
// large result is not kept, and beyond the bound the oldest kept table goes. SQLite answers the same statements over the same manual.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/drawn_manual_test.h"
#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/our_engine.h"
#include "tests/dbengine/query/select/seeded_tables.h"

namespace kvn::testing {
namespace {

class SpareResultTest : public DrawnManualTest {
 protected:
  // Runs the statements in turn; each must answer as SQLite does, in SQLite's order.
  void ExpectEachAlone(const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) {
      SCOPED_TRACE(sql);
      EXPECT_EQ(OurJoinedRows(sql), LiteJoinedRows(sql));
    }
  }
  // Without ORDER BY the order is each engine's own: the rows are compared as sets.
  void ExpectSameRowsInAnyOrder(const std::string& sql) {
    std::vector<std::string> ours = OurJoinedRows(sql), lite = LiteJoinedRows(sql);
    std::sort(ours.begin(), ours.end());
    std::sort(lite.begin(), lite.end());
    EXPECT_EQ(ours, lite);
  }
  std::int64_t Taken() { return engine_.Database().SpareResultsTaken; }
  // The latest spare's definition.
  const TKVNBaseTable* SpareDefinition() {
    const auto& spares = engine_.Database().SpareResults;
    return spares.empty() ? nullptr : spares.front()->Definition.get();
  }
  std::size_t SpareCount() { return engine_.Database().SpareResults.size(); }
};

TEST_F(SpareResultTest, EachStatementOfOneShapeSeesItsOwnRowsOnly) {
  // Many rows, then fewer, then none, then some again: nothing of a longer answer stays.
  ExpectEachAlone({"SELECT _ID, _Title FROM Contents WHERE _Book = 'BK1' ORDER BY _ID",
                   "SELECT _ID, _Title FROM Contents WHERE _Book = 'BK2' AND _Page = 'PG3' ORDER BY _ID",
                   "SELECT _ID, _Title FROM Contents WHERE _Book = 'BK9' ORDER BY _ID",
                   "SELECT _ID, _Title FROM Contents WHERE _Link = 1 ORDER BY _ID",
                   "SELECT _ID, _Title FROM Contents WHERE _Link = 1 ORDER BY _ID"});
  EXPECT_EQ(Taken(), 4) << "every statement after the first ran in the kept table";
}

TEST_F(SpareResultTest, TheKeptTableIsTakenAgainAndStaysOutOfTheCatalog) {
  const std::string sql = "SELECT _ID, _Title FROM Contents WHERE _Link = ";
  EXPECT_EQ(OurJoinedRows(sql + "1 ORDER BY _ID"), LiteJoinedRows(sql + "1 ORDER BY _ID"));
  const TKVNBaseTable* kept = SpareDefinition();
  ASSERT_NE(kept, nullptr);
  TKVNConfigObjects& temporary = *session_.catalog.DefaultSchema()->TemporaryTables();
  EXPECT_EQ(temporary.Count(), 0) << "a waiting result table is no temporary table";
  EXPECT_EQ(Taken(), 0);
  EXPECT_EQ(OurJoinedRows(sql + "2 ORDER BY _ID"), LiteJoinedRows(sql + "2 ORDER BY _ID"));
  EXPECT_EQ(Taken(), 1) << "the second statement ran in the kept table";
  EXPECT_EQ(SpareDefinition(), kept) << "and gave it back";
  EXPECT_EQ(temporary.Count(), 0);
}

TEST_F(SpareResultTest, EachOperandOfASetOperationRunsInItsOwnKeptTable) {
  const std::string sql = "SELECT _Title FROM Contents WHERE _Link = 1 UNION ALL "
                          "SELECT _Title FROM Contents WHERE _Link = ";
  for (const std::string link : {"2", "3", "3"}) {
    SCOPED_TRACE(link);
    ExpectSameRowsInAnyOrder(sql + link);
  }
  EXPECT_EQ(Taken(), 4) << "after the first statement both operands ran in the kept tables";
  EXPECT_EQ(session_.catalog.DefaultSchema()->TemporaryTables()->Count(), 0);
}

TEST_F(SpareResultTest, UnionAllOperandsTakeAKeptTableOfTheirShapeWithoutDefiningOne) {
  // The operands of UNION ALL and a plain statement of the same columns share kept tables;
  // the operands of UNION need a DISTINCT index of their own and define their tables.
  struct Case {
    std::string sql;
    bool defines;  // a result table is defined again once kept tables of its shape are there
  };
  const std::string link = "SELECT _Title FROM Contents WHERE _Link = ";
  const std::vector<Case> cases = {
      {link + "1", true},
      {link + "1 UNION ALL " + link + "2", true},
      {link + "2 UNION ALL " + link + "3", false},
      {link + "3", false},
      {link + "1 UNION " + link + "1", true},
      {link + "1 UNION ALL " + link + "1", false},
      {link + "2 UNION " + link + "2", true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.sql);
    const std::int32_t defined = engine_.Database().ResultTablesDefined();
    ExpectSameRowsInAnyOrder(one.sql);
    EXPECT_EQ(engine_.Database().ResultTablesDefined() > defined, one.defines);
  }
  EXPECT_EQ(session_.catalog.DefaultSchema()->TemporaryTables()->Count(), 0);
}

TEST_F(SpareResultTest, DistinctAndOrderEntriesOfOneStatementDoNotReachTheNext) {
  // A DISTINCT key left behind would drop the next statement's rows as duplicates; ORDER BY
  // entries left behind would add rows or put them out of order.
  ExpectEachAlone({"SELECT DISTINCT _fkUser FROM Documents WHERE _fkContents < 20 ORDER BY 1",
                   "SELECT DISTINCT _fkUser FROM Documents WHERE _fkContents < 20 ORDER BY 1",
                   "SELECT DISTINCT _fkUser FROM Documents WHERE _fkContents > 40 ORDER BY 1",
                   "SELECT _Chapter, _Page FROM Contents WHERE _Book = 'BK3' ORDER BY _Page DESC, _Chapter",
                   "SELECT _Chapter, _Page FROM Contents WHERE _Book = 'BK1' ORDER BY _Page DESC, _Chapter"});
  EXPECT_EQ(Taken(), 3);
}

TEST_F(SpareResultTest, DocumentsOfOneStatementDoNotReachTheNext) {
  ExpectEachAlone({"SELECT _fkContents, _fkUser, _Document FROM Documents WHERE _fkContents < 8 "
                   "ORDER BY 1, 2",
                   "SELECT _fkContents, _fkUser, _Document FROM Documents WHERE _fkContents = 30 "
                   "ORDER BY 1, 2",
                   "SELECT _fkContents, _fkUser, _Document FROM Documents WHERE _fkContents < 0 "
                   "ORDER BY 1, 2",
                   "SELECT _fkContents, _fkUser, _Document FROM Documents WHERE _fkContents = 12 "
                   "ORDER BY 1, 2"});
  EXPECT_EQ(Taken(), 3);
}

TEST_F(SpareResultTest, AnotherShapeMakesItsOwnTable) {
  // Columns of other names, types, order or number each answer with their own columns.
  ExpectEachAlone({"SELECT _ID, _Title FROM Contents WHERE _Link = 1 ORDER BY _ID",
                   "SELECT _Title, _ID FROM Contents WHERE _Link = 1 ORDER BY _ID",
                   "SELECT _ID, _Book FROM Contents WHERE _Link = 1 ORDER BY _ID",
                   "SELECT _ID, _Sort FROM Contents WHERE _Link = 1 ORDER BY _ID",
                   "SELECT _ID FROM Contents WHERE _Link = 1 ORDER BY _ID",
                   "SELECT _ID, _Title, _Sort FROM Contents WHERE _Link = 1 ORDER BY _ID",
                   "SELECT _ID, _Title FROM Contents WHERE _Link = 1 ORDER BY _ID DESC",
                   "SELECT _ID, _Title FROM Contents WHERE _Link = 1 ORDER BY _ID"});
  EXPECT_EQ(Taken(), 1) << "only the last statement took a table: the first one's";
  EXPECT_EQ(SpareCount(), 7u) << "one table kept for each shape";
}

TEST_F(SpareResultTest, StatementsTakingTurnsEachFindTheirOwnKeptTable) {
  const std::vector<std::string> turns = {
      "SELECT _ID, _Title FROM Contents WHERE _Link = 1 ORDER BY _ID",
      "SELECT DISTINCT _fkUser FROM Documents WHERE _fkContents < 20 ORDER BY 1",
      "SELECT C._ID, D._fkUser FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
      "WHERE C._Link = 1 ORDER BY 1, 2"};
  for (int round = 0; round < 3; ++round) ExpectEachAlone(turns);
  EXPECT_EQ(Taken(), 6) << "every statement after the first round ran in its own kept table";
  EXPECT_EQ(SpareCount(), 3u);
}

TEST_F(SpareResultTest, BeyondTheBoundTheOldestKeptTableGoes) {
  // Each name of the column is a shape of its own.
  auto statement = [](std::size_t i) {
    return "SELECT _ID AS C" + std::to_string(i) + " FROM Contents WHERE _Link = 1 ORDER BY 1";
  };
  for (std::size_t i = 0; i <= kSpareResults; ++i) OurJoinedRows(statement(i));
  EXPECT_EQ(SpareCount(), kSpareResults);
  EXPECT_EQ(Taken(), 0);
  EXPECT_EQ(OurJoinedRows(statement(kSpareResults)), LiteJoinedRows(statement(kSpareResults)));
  EXPECT_EQ(Taken(), 1) << "the latest table is kept";
  EXPECT_EQ(OurJoinedRows(statement(0)), LiteJoinedRows(statement(0)));
  EXPECT_EQ(Taken(), 1) << "the oldest table went";
  EXPECT_EQ(SpareCount(), kSpareResults);
}

TEST_F(SpareResultTest, StatementsWithoutOrderByOfOneShapeShareTheKeptTable) {
  // Without ORDER BY our rows come in the order of the table's key, which SQLite is asked for.
  const std::string sql = "SELECT * FROM Contents WHERE _Link = ";
  for (const char* link : {"1", "2", "99999", "3", "3"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(OurJoinedRows(sql + link), LiteJoinedRows(sql + link + " ORDER BY _ID"));
  }
  EXPECT_EQ(Taken(), 4) << "every statement after the first ran in the kept table";
  const std::string join =
      "SELECT C._ID, C._Title, D._fkUser FROM Contents C JOIN Documents D ON C._ID = "
      "D._fkContents WHERE C._Link = ";
  for (const char* link : {"1", "2"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(OurJoinedRows(join + link), LiteJoinedRows(join + link + " ORDER BY C._ID, D._fkUser"));
  }
  EXPECT_EQ(Taken(), 5) << "the join's first statement made its own table";
}

// Two statements of the same form whose result columns differ in one respect only: the
// second must make its own table, or its values come out in the first one's columns.
struct SpareColumnsPair {
  const char* respect;
  std::string first, second;
  std::string first_lite = "", second_lite = "";  // SQLite's text where it differs
};

TEST_F(SpareResultTest, ResultColumnsThatDifferInOneRespectMakeTheirOwnTable) {
  const std::string where = " FROM Contents WHERE _Link = 1";
  const std::vector<SpareColumnsPair> pairs = {
      {"length of a text", "SELECT _ID, 'ab' AS X" + where, "SELECT _ID, 'abcdefgh' AS X" + where},
      {"length of a cast", "SELECT _ID, CAST(_Title AS VARCHAR(3)) AS T" + where,
       "SELECT _ID, CAST(_Title AS VARCHAR(30)) AS T" + where,
       "SELECT _ID, SUBSTR(_Title, 1, 3) AS T" + where,
       "SELECT _ID, SUBSTR(_Title, 1, 30) AS T" + where},
      {"type of a value", "SELECT _ID, 1 AS N" + where, "SELECT _ID, 1.5 AS N" + where},
      {"column read", "SELECT _ID, _Book AS V" + where, "SELECT _ID, _Title AS V" + where},
      {"name of a column", "SELECT _ID, _Title AS A" + where, "SELECT _ID, _Title AS B" + where},
  };
  for (const SpareColumnsPair& pair : pairs) {
    SCOPED_TRACE(pair.respect);
    const std::string& first_lite = pair.first_lite.empty() ? pair.first : pair.first_lite;
    const std::string& second_lite = pair.second_lite.empty() ? pair.second : pair.second_lite;
    EXPECT_EQ(OurJoinedRows(pair.first), LiteJoinedRows(first_lite + " ORDER BY _ID"));
    const std::int64_t taken = Taken();
    EXPECT_EQ(OurJoinedRows(pair.second), LiteJoinedRows(second_lite + " ORDER BY _ID"));
    EXPECT_EQ(Taken(), taken) << "the second statement took the first one's table";
    const TKVNBaseTable* kept = SpareDefinition();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Columns()->Count(), 3);
  }
  // The names themselves: the kept table of the last pair names its column B.
  EXPECT_EQ(SpareDefinition()->Columns()->Item(2)->Name(), "B");
}

TEST_F(SpareResultTest, ALargeResultIsNotKept) {
  const std::string large =
      "SELECT A._ID FROM Contents A, Contents B WHERE B._Link = 1 ORDER BY A._ID";
  const std::vector<std::string> rows = OurJoinedRows(large);
  ASSERT_GT(rows.size(), static_cast<std::size_t>(kSpareResultRows));
  EXPECT_EQ(rows, LiteJoinedRows(large));
  EXPECT_EQ(SpareDefinition(), nullptr) << "a large result table is deleted at the end";
  EXPECT_EQ(OurJoinedRows("SELECT _ID FROM Contents WHERE _Link = 1 ORDER BY _ID"),
            LiteJoinedRows("SELECT _ID FROM Contents WHERE _Link = 1 ORDER BY _ID"));
  EXPECT_NE(SpareDefinition(), nullptr) << "a small one is kept";
}

// Rows that do not come in the ORDER BY's order have their keys sorted in memory and written
// to the result's index as the result is handed over, one key a row, and answer in SQLite's
// order: texts ignoring case, a descending part, whole numbers with NULLs. Rows read along a
// source index in that order are not sorted again. Each statement has a shape of its own, so
// that its kept table counts its keys alone.
TEST_F(SpareResultTest, AnOrderTheRowsDoNotComeInIsSortedAsTheResultIsHandedOver) {
  const struct {
    const char* sql;
    bool sorted;
  } cases[] = {
      {"SELECT _ID, _Title FROM Contents WHERE _Book = 'BK1' ORDER BY _Title, _ID", true},
      {"SELECT _Title, _ID FROM Contents WHERE _Book = 'BK2' ORDER BY _Title DESC, _ID", true},
      {"SELECT _ID, _Sort FROM Contents WHERE _Book <> 'BK3' ORDER BY _Sort, _ID DESC", true},
      {"SELECT _ID, _Book, _Chapter, _Page FROM Contents ORDER BY _Book, _Chapter, _Page", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::vector<std::string> ours = OurJoinedRows(c.sql);
    ASSERT_GT(ours.size(), 1U);
    EXPECT_EQ(ours, LiteJoinedRows(c.sql));
    ASSERT_FALSE(engine_.Database().SpareResults.empty());
    const TKVNTableManager& table = *engine_.Database().SpareResults.front()->Table;
    EXPECT_EQ(c.sorted ? static_cast<std::int64_t>(ours.size()) : 0, table.SortedFillKeys());
  }
}

}  // namespace
}  // namespace kvn::testing
