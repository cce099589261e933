// Generated SELECTs and the manual's own queries, run in our engine and in SQLite over the same
// seeded tables, must return the same rows. The generator (select_generator.h) names where the
// two dialects differ and how the SQLite side is written to mean what ours does. CONTAINS has
// no twin in SQLite: the manual's searches are checked against a written-out expectation, a
// LIKE for the word among the document's blanks (ContainsByLike), which holds because the
// seeded documents are words of four letters or more, none a stop word, one blank apart.
//
// Families can be switched: KVN_SELECT_FAMILIES=all (or a comma list of family names) runs
// others than the checked set, and the test then prints, for each family, the first
// disagreements with the SQL and both answers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbengine/catalog/data_types.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/query/local/result_rows.h"
#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/our_engine.h"
#include "tests/dbengine/query/select/seeded_tables.h"
#include "tests/dbengine/query/select/select_generator.h"

namespace kvn::testing {
namespace {

constexpr std::uint32_t kOracleSeed = 20261213;
// 33 families of 50: 1,650 queries. Under the address sanitizer, whose build runs the engine
// some forty times slower, each family keeps a sample of every shape.
#if defined(PAGEWELL_ADDRESS_SANITIZER)
constexpr int kQueriesPerFamily = 8;
#else
constexpr int kQueriesPerFamily = 50;
#endif
constexpr ManualShape kManual{3, 4, 6};

// SQLite's side of the manual's CONTAINS: the document holds the word among its blanks.
std::string ContainsByLike(const std::string& column, const std::string& word) {
  return "((' ' || " + column + " || ' ') LIKE '% " + word + " %')";
}

std::vector<Family> AllFamilies() {
  std::vector<Family> families;
  for (int f = 0; f < static_cast<int>(Family::Manual); ++f) families.push_back(static_cast<Family>(f));
  return families;
}

// The families named by KVN_SELECT_FAMILIES, or all of them.
std::vector<Family> SelectedFamilies() {
  const char* names = std::getenv("KVN_SELECT_FAMILIES");
  if (names == nullptr || *names == 0) return AllFamilies();
  const std::string wanted = std::string(",") + names + ",";
  if (wanted == ",all,") return AllFamilies();
  std::vector<Family> families;
  for (Family family : AllFamilies())
    if (wanted.find("," + std::string(FamilyName(family)) + ",") != std::string::npos)
      families.push_back(family);
  return families;
}

// The tables in a session's folder, on disk or (for the many generated queries, whose result
// tables come and go with each query) in files kept in memory by the same table file code.
template <bool kOnDisk>
class SelectOracleTest : public TableManagerTest {
 protected:
  SelectOracleTest() {
    session_.SignStorage();
    if (sqlite3_open(":memory:", &lite_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    std::vector<SeedTable> tables = DrawTables(kOracleSeed);
    ManualTables manual = DrawManual(kOracleSeed, kManual);
    tables.push_back(manual.contents);
    tables.push_back(manual.documents);
    LoadIntoBoth(session_, lite_, tables);
  }
  ~SelectOracleTest() override { sqlite3_close(lite_); }

  // The query's text prepared as a session's statement: parsed and bound in the catalog.
  std::string PrepareError(const std::string& text) {
    SessionStatement statement(nullptr);
    statement.SetCatalog(&session_.catalog);
    statement.SetText(text);
    try {
      statement.Prepare();
    } catch (const EKVNException& e) {
      return e.ErrorMsg();
    }
    return "";
  }

  static std::vector<GeneratedQuery> Queries(const std::vector<Family>& families) {
    std::vector<GeneratedQuery> queries;
    for (Family family : families) {
      std::vector<GeneratedQuery> more = GenerateQueries(family, kQueriesPerFamily, kOracleSeed);
      queries.insert(queries.end(), more.begin(), more.end());
    }
    return queries;
  }

  // Ours and SQLite's answers; the disagreement, or "".
  std::string Compare(const GeneratedQuery& query) {
    // KVN_SELECT_TRACE=1 names each query before it runs, to find one that brings the run down.
    static const bool trace = std::getenv("KVN_SELECT_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "%s\n", query.ours.c_str());
    const OurRows ours = engine_.Run(query.ours, query.sensitive);
    return Disagreement(query, OurAnswer(ours.rows, ours.error), ExpectedAnswer(lite_, query));
  }

  // Every query compared; a failure for each family that disagrees, with its first few
  // disagreements.
  void ExpectAgreement(const std::vector<GeneratedQuery>& queries) {
    std::map<Family, std::vector<std::string>> found;
    std::map<Family, int> counted;
    for (const GeneratedQuery& query : queries) {
      ++counted[query.family];
      std::string problem = Compare(query);
      if (!problem.empty()) found[query.family].push_back(std::move(problem));
    }
    for (const auto& [family, problems] : found) {
      std::string shown;
      // KVN_SELECT_SHOW=n shows n disagreements of each family instead of 3.
      const char* show = std::getenv("KVN_SELECT_SHOW");
      const std::size_t most = show != nullptr ? std::strtoul(show, nullptr, 10) : 3;
      for (std::size_t i = 0; i < problems.size() && i < most; ++i) shown += problems[i] + "\n";
      ADD_FAILURE() << FamilyName(family) << ": " << problems.size() << " of " << counted[family]
                    << " queries disagree\n" << shown;
    }
  }

  // Each text, the same in both dialects, compared as a result table and through a live cursor.
  template <std::size_t N>
  void ExpectAgreementBothWays(const char* const (&texts)[N]) {
    std::vector<GeneratedQuery> queries;
    for (const char* text : texts) {
      GeneratedQuery query;
      query.ours = query.sqlite = text;
      queries.push_back(query);
      query.sensitive = true;
      queries.push_back(query);
    }
    ExpectAgreement(queries);
  }

  // A query text and the result columns its ORDER BY sorts by; none: compared as a multiset.
  struct OrderedText {
    const char* text;
    std::vector<int> order_keys;
  };
  // Each text compared as a result table and through a live cursor, in order where it has
  // order keys.
  void ExpectAgreementBothWays(const std::vector<OrderedText>& texts) {
    std::vector<GeneratedQuery> queries;
    for (const auto& [text, order_keys] : texts) {
      for (const bool sensitive : {false, true}) {
        GeneratedQuery query;
        query.family = order_keys.empty() ? Family::Having : Family::Positional;
        query.ours = query.sqlite = text;
        query.order_keys = order_keys;
        query.sensitive = sensitive;
        queries.push_back(query);
      }
    }
    ExpectAgreement(queries);
  }

  // The table made and filled in both engines.
  void AddTable(const SeedTable& seed) {
    TKVNBaseTable* definition = DefineTable(session_.catalog, seed);
    auto* table = static_cast<TKVNTableManager*>(session_.managers.OpenObject(definition, kLockShared));
    FillTable(*table, *definition, seed);
    LoadIntoSQLite(lite_, seed);
  }

  TKVNMemoryFileManager memory_{&environment_};
  SessionBasis<> session_{kOnDisk ? static_cast<TKVNFileManager&>(files_) : memory_, folder_.Path()};
  OurEngine engine_{session_};
  sqlite3* lite_ = nullptr;
};

// The generator writes only what both engines accept: each SQLite text runs there, each text
// of ours parses and binds in our catalog.
class GeneratedSelectTest : public SelectOracleTest<false> {};
class ManualSelectTest : public SelectOracleTest<true> {};

TEST_F(GeneratedSelectTest, GeneratedQueriesAreAcceptedByBothEngines) {
  std::vector<GeneratedQuery> queries = Queries(AllFamilies());
  const std::vector<GeneratedQuery> manual = ManualQueries(kManual, kOracleSeed, ContainsByLike);
  queries.insert(queries.end(), manual.begin(), manual.end());
  ASSERT_GE(queries.size(), 33u * kQueriesPerFamily);
  ASSERT_NE("", PrepareError("SELECT Nothing FROM Items"));
  int refused = 0;
  for (const GeneratedQuery& query : queries) {
    const Answer expected = ExpectedAnswer(lite_, query);
    const std::string ours = PrepareError(query.ours);
    if ((expected.error.empty() && ours.empty()) || ++refused > 10) continue;
    ADD_FAILURE() << FamilyName(query.family) << "\n  ours:   " << query.ours << "\n    "
                  << (ours.empty() ? "accepted" : ours) << "\n  SQLite: " << query.sqlite
                  << query.left_sqlite << "\n    "
                  << (expected.error.empty() ? "accepted" : expected.error);
  }
}

TEST_F(GeneratedSelectTest, GeneratedQueriesAgreeWithSQLite) {
  ExpectAgreement(Queries(SelectedFamilies()));
}

// Once insensitive, once asking for live cursors as the manual's query components do.
TEST_F(ManualSelectTest, ManualQueriesAgreeWithSQLite) {
  std::vector<GeneratedQuery> queries = ManualQueries(kManual, kOracleSeed, ContainsByLike);
  for (std::size_t i = 0, count = queries.size(); i < count; ++i) {
    queries.push_back(queries[i]);
    queries.back().sensitive = true;
  }
  ExpectAgreement(queries);
}

// Equalities that make up the leading columns of a two-column index are answered by one key
// seek, alone, beside other conditions, through the branches of an OR (also the second OR,
// after one whose branches give no key, with the conditions on either side of it) and with an
// outer row's values; a join target's conditions that no index answers are tested on the rows
// of each outer row only. NULLs in the key columns and items without parts are among the rows.
TEST_F(GeneratedSelectTest, KeySeeksAndJoinTargetFiltersAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT ID, Grp, Amt FROM Items WHERE Grp = 3 AND Amt = 10",
      "SELECT ID, Grp, Amt FROM Items WHERE Amt = -7 AND Num > 4 AND Grp = 2",
      "SELECT ID FROM Items WHERE Grp = 1 AND Amt = 0 AND ID > 100",
      "SELECT ID FROM Items WHERE Grp = 2 AND (Amt = 5 OR Amt = -5 OR Amt = 17)",
      "SELECT ID FROM Items WHERE (Amt = 5 AND Num < 5 OR Amt = -5) AND Grp = 4",
      "SELECT ID FROM Items WHERE Grp = 2 AND (Amt = 5 OR Num = 3)",
      "SELECT ID FROM Items WHERE Num < 7 AND Grp = 1 AND (Amt = -50 OR Amt = -46 OR Amt = -42 "
      "OR Amt = -38 OR Amt = -34 OR Amt = -30 OR Amt = -26 OR Amt = -22 OR Amt = -18 "
      "OR Amt = -14 OR Amt = -10 OR Amt = -6 OR Amt = -2 OR Amt = 2 OR Amt = 6 OR Amt = 10 "
      "OR Amt = 14 OR Amt = 18 OR Amt = 22 OR Amt = 26 OR Amt = 30 OR Amt = 34 OR Amt = 38 "
      "OR Amt = 42 OR Amt = 46 OR Amt = 50) AND ID > 60",
      "SELECT ID FROM Items WHERE (Num = 1 OR Num = 2 OR Num = 3 OR Num = 4) AND Grp = 1 "
      "AND (Amt = -50 OR Amt = -46 OR Amt = -42 OR Amt = -38 OR Amt = -34 OR Amt = -30 "
      "OR Amt = -26 OR Amt = -22 OR Amt = -18 OR Amt = -14 OR Amt = -10 OR Amt = -6 OR Amt = -2 "
      "OR Amt = 2 OR Amt = 6 OR Amt = 10 OR Amt = 14 OR Amt = 18 OR Amt = 22 OR Amt = 26 "
      "OR Amt = 30 OR Amt = 34 OR Amt = 38 OR Amt = 42 OR Amt = 46 OR Amt = 50)",
      "SELECT ID FROM Items WHERE Grp = 9 AND Amt = 1",
      "SELECT ID FROM Items WHERE Grp = 3 AND Amt = 10 OR Grp = 1 AND Amt = -50",
      "SELECT I.ID, (SELECT COUNT(*) FROM Items J WHERE J.Grp = I.Grp AND J.Amt = I.Amt) "
      "FROM Items I WHERE I.ID < 60",
      "SELECT I.ID, (SELECT MIN(J.ID) FROM Items J WHERE J.Amt = I.Amt AND J.Grp = I.Grp AND "
      "J.ID <> I.ID) FROM Items I WHERE I.ID < 60",
      "SELECT I.ID, P.PID FROM Items I JOIN Parts P ON I.ID = P.ItemID WHERE P.Qty > 10",
      "SELECT I.ID, P.PID FROM Items I JOIN Parts P ON I.ID = P.ItemID "
      "WHERE P.Qty + 1 > 5 AND I.Grp = 2",
      "SELECT P.PID, I.ID FROM Parts P JOIN Items I ON I.ID = P.ItemID WHERE I.Amt > 20",
      "SELECT I.ID, P.PID, K.KID FROM Items I JOIN Parts P ON I.ID = P.ItemID "
      "JOIN Kinds K ON K.KNum = P.Qty WHERE P.Qty * 2 > 6 AND K.KID < 12",
      "SELECT I.ID, P.PID FROM Items I LEFT OUTER JOIN Parts P ON I.ID = P.ItemID "
      "WHERE I.Grp = 3 AND I.ID < 120",
  };
  ExpectAgreementBothWays(texts);
}

// A join hands each table its WHERE and ON conditions one by one; a table's equalities with
// constants are tested again as one condition, whose key seek finds their rows: on the driver and
// on a join target, beside conditions that stay apart, with NULL keys among the rows, with a
// key that finds nothing and with equalities that make up no key.
TEST_F(GeneratedSelectTest, SplitEqualitiesOfAJoinedTableSeekOneKeyAndAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT I.ID, P.PID FROM Items I, Parts P WHERE P.ItemID = I.ID AND I.Grp = 3 AND I.Amt = 10",
      "SELECT I.ID, P.PID FROM Parts P JOIN Items I ON I.ID = P.ItemID AND I.Amt = -7 "
      "WHERE P.Qty > 4 AND I.Grp = 2",
      "SELECT I.ID, P.PID FROM Items I, Parts P WHERE P.ItemID = I.ID AND I.Grp = 1 AND I.Num > 3 "
      "AND I.Amt = 0",
      "SELECT I.ID, P.PID FROM Items I, Parts P WHERE P.ItemID = I.ID AND I.Grp = 9 AND I.Amt = 1",
      "SELECT I.ID, P.PID FROM Items I, Parts P WHERE P.ItemID = I.ID AND I.Num = 2 AND I.Done = TRUE",
      "SELECT I.ID, P.PID FROM Items I LEFT JOIN Parts P ON P.ItemID = I.ID AND P.Qty = 3 "
      "AND P.Tag = 'red' WHERE I.Grp = 4 AND I.Amt = 6",
      "SELECT P._Title, C._Title FROM Contents P, Contents C WHERE C._Link = P._ID AND "
      "P._Book = 'BK1' AND P._Chapter = 'CH2' AND P._Page = ''",
  };
  ExpectAgreementBothWays(texts);
  // One filter on the driver holds the three equalities of the index's key.
  const std::string plan = engine_.Plan(texts[6]);
  const std::size_t from = plan.find("\nFiltering"), to = plan.find("\nJoins");
  ASSERT_LT(from, to) << plan;
  const std::string filtering = plan.substr(from, to - from);
  const std::string heading = "The following filter condition was applied to the";
  std::size_t filters = 0;
  for (std::size_t at = filtering.find(heading); at != std::string::npos;
       at = filtering.find(heading, at + 1))
    ++filters;
  EXPECT_EQ(1u, filters) << plan;
  for (const char* equality : {"\"_Book\" = 'BK1'", "\"_Chapter\" = 'CH2'", "\"_Page\" = ''"})
    EXPECT_NE(std::string::npos, filtering.find(equality)) << equality << "\n" << plan;
}

// Groups whose rows come one group after another (a scan along an index, a key seek, a join
// driven by the grouped table) and groups that come back after others (rows in ID order):
// NULL keys, a key of two columns whose second part alone changes, texts equal only under a
// case-insensitive collation and under a case-sensitive one, COUNT(DISTINCT ..) kept apart
// for each group, HAVING and no rows at all.
TEST_F(GeneratedSelectTest, GroupsInAndOutOfGroupOrderAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT Grp, COUNT(*), SUM(Amt), MIN(ID), MAX(ID) FROM Items GROUP BY Grp",
      "SELECT Grp, COUNT(*), SUM(Num) FROM Items WHERE Grp = 2 OR Grp = 4 GROUP BY Grp",
      "SELECT Grp, Amt, COUNT(*), MAX(ID) FROM Items WHERE Grp > 3 GROUP BY Grp, Amt",
      "SELECT Grp, Amt, COUNT(*) FROM Items GROUP BY Grp, Amt",
      "SELECT Num, COUNT(*), MIN(ID), MAX(Amt) FROM Items GROUP BY Num",
      "SELECT Num, COUNT(*) FROM Items WHERE Num IS NULL OR Num = 3 GROUP BY Num",
      "SELECT Done, COUNT(*), SUM(Grp) FROM Items GROUP BY Done",
      "SELECT COUNT(*), MIN(ID), MAX(ID) FROM Items GROUP BY Word",
      "SELECT COUNT(*), MIN(ID) FROM Items WHERE Word = 'apple' OR Word = 'plum' GROUP BY Word",
      "SELECT Code, COUNT(*), MIN(ID) FROM Items GROUP BY Code",
      "SELECT Grp, COUNT(DISTINCT Num), COUNT(*) FROM Items GROUP BY Grp",
      "SELECT Grp, COUNT(DISTINCT Amt) FROM Items WHERE Grp = 1 OR Grp = 5 GROUP BY Grp",
      "SELECT Grp, SUM(Amt) FROM Items GROUP BY Grp HAVING COUNT(*) > 55",
      "SELECT Grp, COUNT(*) FROM Items WHERE ID < 0 GROUP BY Grp",
      "SELECT I.Grp, COUNT(P.PID), SUM(P.Qty) FROM Items I JOIN Parts P ON I.ID = P.ItemID "
      "GROUP BY I.Grp",
      "SELECT P.ItemID, COUNT(*) FROM Parts P JOIN Items I ON I.ID = P.ItemID "
      "WHERE I.Grp = 3 GROUP BY P.ItemID",
  };
  ExpectAgreementBothWays(texts);
}

// Counts and sums added up while a group's rows come: COUNT of a column over NULLs only (0)
// and over some, SUM over NULLs only (NULL), groups in group order (a scan along an index) and
// met again after others (rows in ID order), HAVING over the totals, and totals beside the
// aggregates the evaluator keeps (MIN, MAX, COUNT DISTINCT); groups of several keys, texts equal
// ignoring case among them, found again by their keys.
TEST_F(GeneratedSelectTest, GroupCountsAndSumsAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT Num, COUNT(Num), SUM(Num), COUNT(*) FROM Items GROUP BY Num",
      "SELECT Grp, COUNT(Num), SUM(Num), SUM(Amt) FROM Items GROUP BY Grp",
      "SELECT Word, COUNT(Num), SUM(Amt), MIN(Num), MAX(Amt) FROM Items GROUP BY Word",
      "SELECT Grp, Amt, SUM(Num), COUNT(DISTINCT Num), COUNT(Num) FROM Items GROUP BY Grp, Amt",
      "SELECT Grp, SUM(Num) FROM Items WHERE Num IS NULL GROUP BY Grp",
      "SELECT Grp, COUNT(*) FROM Items GROUP BY Grp HAVING SUM(Amt) > 0 AND COUNT(Num) > 20",
      "SELECT ItemID, SUM(Qty), COUNT(Tag) FROM Parts GROUP BY ItemID HAVING COUNT(*) >= 2",
      "SELECT I.Grp, SUM(P.Qty), COUNT(P.Tag) FROM Items I JOIN Parts P ON P.ItemID = I.ID GROUP BY I.Grp",
      "SELECT COUNT(*), SUM(Amt), MIN(ID) FROM Items GROUP BY Word, Code, Done",
      "SELECT COUNT(*), COUNT(Num) FROM Items GROUP BY Num, Word",
  };
  ExpectAgreementBothWays(texts);
}

// Several totals over one column read it once a row for all of them: the same SUM in the
// select list and under HAVING, SUM, MIN and MAX of one column beside COUNT of it, over NULLs
// (only NULLs in a group among them), in group order and met again after others, and the
// same column of two entries of a join, which are different columns.
TEST_F(GeneratedSelectTest, TotalsOverOneColumnAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT Grp, COUNT(*), SUM(Amt) FROM Items WHERE Grp > 1 GROUP BY Grp HAVING SUM(Amt) > -40",
      "SELECT Word, SUM(Num), MIN(Num), MAX(Num), COUNT(Num), SUM(Num) FROM Items GROUP BY Word",
      "SELECT Num, MAX(Amt), SUM(Amt), MIN(Amt) FROM Items GROUP BY Num HAVING MIN(Amt) < 0",
      "SELECT Grp, SUM(Num), MAX(Num) FROM Items WHERE Num IS NULL OR Grp = 3 GROUP BY Grp, Num",
      ("SELECT P.Tag, SUM(P.ItemID), SUM(Q.ItemID), MAX(P.ItemID) FROM Parts P JOIN Parts Q "
       "ON Q.PID = P.PID + 1 GROUP BY P.Tag"),
  };
  ExpectAgreementBothWays(texts);
}

// MIN and MAX of whole numbers worked out while a group's rows come, or over all rows: over
// NULLs only (NULL), beside the same aggregate inside an expression, beside a SUM and a COUNT,
// under HAVING, in group order (along an index) and met again after others, through a join,
// and over one row or none.
TEST_F(GeneratedSelectTest, MinAndMaxOfWholeNumbersOverGroupsOrAllRowsAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT Grp, MIN(Num), MAX(Num), MAX(Num) + 1, MIN(Amt) * 2 FROM Items GROUP BY Grp",
      "SELECT Grp, MIN(Amt), MAX(Amt), COUNT(*) FROM Items WHERE Grp = 2 OR Grp = 4 GROUP BY Grp",
      "SELECT Word, MIN(Num), MAX(ID), SUM(Amt) FROM Items GROUP BY Word",
      "SELECT Grp, MIN(Num), MAX(Num) FROM Items WHERE Num IS NULL GROUP BY Grp",
      "SELECT ItemID, MIN(Qty), MAX(Qty) FROM Parts GROUP BY ItemID HAVING MAX(Qty) - MIN(Qty) > 5",
      "SELECT Tag, MAX(Qty), MIN(PID) FROM Parts GROUP BY Tag HAVING MIN(Qty) IS NULL OR MIN(Qty) > 0",
      "SELECT I.Grp, MIN(P.Qty), MAX(P.Qty) FROM Items I JOIN Parts P ON P.ItemID = I.ID GROUP BY I.Grp",
      "SELECT MIN(Num), MAX(Amt), COUNT(Num), SUM(Amt), MAX(Amt) - MIN(Num) FROM Items",
      "SELECT MIN(Qty), MAX(Qty), COUNT(*) FROM Parts WHERE Tag IS NOT NULL AND PID > 20",
      "SELECT MIN(Num), MAX(Num), COUNT(Num) FROM Items WHERE Num IS NULL",
      "SELECT MAX(ID), MIN(Amt) FROM Items WHERE ID = 5 OR ID > 1000",
      "SELECT MIN(Amt), MAX(Amt) FROM Items WHERE ID < 0",
  };
  ExpectAgreementBothWays(texts);
}

// Groups met again out of group order after many rows, whose items are all keys and totals:
// keys spelt in another case from one row of a group to the next, NULL keys, two keys, HAVING
// and an ORDER BY over an aggregate, as a result table and a live cursor.
TEST_F(GeneratedSelectTest, GroupsMetAgainOutOfOrderAgreeWithSQLite) {
  SeedTable cycle{"Cycle",
                  {{"CID", SeedKind::Integer}, {"Name", SeedKind::Text, 12}, {"Kind", SeedKind::Integer},
                   {"Qty", SeedKind::Integer}},
                  {{"__PrimaryKey", kIndexTypePrimaryKey, {"CID"}}},
                  {}};
  // 120 names come back every 120 rows, each time spelt in one of three ways; Qty is NULL now
  // and then, and so is a name.
  const char* const cases[] = {"n", "N", "n"};
  for (int id = 1; id <= 1500; ++id) {
    const int n = (id * 13) % 120;
    const SeedValue name = n == 7 ? SeedValue() : SeedValue(std::string(cases[id % 3]) + "ame" + std::to_string(n));
    cycle.rows.push_back({std::to_string(id), name, std::to_string(n % 4),
                          id % 11 == 0 ? SeedValue() : SeedValue(std::to_string((id * 37) % 101 - 50))});
  }
  AddTable(cycle);
  ExpectAgreementBothWays({
      {"SELECT Name, COUNT(*), SUM(Qty), MIN(Qty), MAX(CID), COUNT(Qty) FROM Cycle GROUP BY Name", {}},
      {"SELECT Kind, Name, SUM(Qty), MAX(Qty) FROM Cycle GROUP BY Kind, Name", {}},
      {"SELECT Name, COUNT(*) FROM Cycle GROUP BY Name HAVING SUM(Qty) > 20 OR MIN(Qty) > -45", {}},
      {"SELECT Name, SUM(Qty) FROM Cycle GROUP BY Name ORDER BY 2 DESC, 1", {1, 0}},
  });
}

// Rows that hold the keys or the visible values of the row before them, in runs of one to
// five: texts of several lengths, equal ignoring case or not, empty and NULL, whole numbers
// with NULLs, truths; grouped with totals over NULLs and HAVING, DISTINCT over one and two
// columns (also where the first rows seldom repeat and later ones do), and both over a join
// whose keys are the outer table's and whose totals the inner table's.
TEST_F(GeneratedSelectTest, RowsRepeatingTheRowBeforeAgreeWithSQLite) {
  SeedTable runs{"Runs",
                 {{"RID", SeedKind::Integer},
                  {"G", SeedKind::Text, 12},
                  {"B", SeedKind::BinaryText, 12},
                  {"N", SeedKind::Integer},
                  {"Q", SeedKind::Integer},
                  {"F", SeedKind::Boolean}},
                 {{"__PrimaryKey", kIndexTypePrimaryKey, {"RID"}}},
                 {}};
  SeedTable links{"Links",
                  {{"LID", SeedKind::Integer},
                   {"RID", SeedKind::Integer},
                   {"Amt", SeedKind::Integer}},
                  {{"__PrimaryKey", kIndexTypePrimaryKey, {"LID"}},
                   {"ByRun", kIndexTypeNormal, {"RID"}}},
                  {}};
  const std::optional<std::string> texts[] = {"ab", "abc", "AB", "aB",
                                              std::nullopt, "x", "abcdefghij", ""};
  int id = 0;
  for (int k = 0; id < 700; ++k) {
    const std::optional<std::string>& g = texts[k % std::size(texts)];
    const std::optional<std::string>& b = texts[(k / 3) % std::size(texts)];
    for (int run = 0; run <= k % 5 && id < 700; ++run) {
      ++id;
      // Q counts up over the first 300 rows, then repeats in runs of forty.
      runs.rows.push_back({std::to_string(id), g ? SeedValue(*g) : SeedValue(),
                           b ? SeedValue(*b) : SeedValue(),
                           id % 7 == 0 ? SeedValue()
                                       : SeedValue(std::to_string((id * 31) % 50 - 20)),
                           std::to_string(id <= 300 ? id : id / 40),
                           id % 3 == 0 ? "TRUE" : "FALSE"});
      links.rows.push_back({std::to_string(2 * id - 1), std::to_string(id),
                            id % 5 == 0 ? SeedValue() : SeedValue(std::to_string(id % 13 - 6))});
      links.rows.push_back({std::to_string(2 * id), std::to_string(id), std::to_string(id % 9)});
    }
  }
  AddTable(runs);
  AddTable(links);
  const char* const queries[] = {
      "SELECT G, COUNT(*), SUM(N), MIN(N), MAX(N), COUNT(N) FROM Runs GROUP BY G",
      "SELECT B, G, COUNT(*), SUM(Q) FROM Runs GROUP BY B, G",
      "SELECT B, F, SUM(N), COUNT(*) FROM Runs WHERE Q > 3 GROUP BY B, F HAVING COUNT(*) > 2",
      "SELECT N, COUNT(*), SUM(N) FROM Runs GROUP BY N HAVING SUM(N) > 10 OR N IS NULL",
      "SELECT DISTINCT G FROM Runs",
      "SELECT DISTINCT B, G FROM Runs",
      "SELECT DISTINCT B, N, F FROM Runs WHERE RID > 100",
      "SELECT DISTINCT Q FROM Runs",
      ("SELECT R.B, COUNT(*), SUM(L.Amt), MIN(L.Amt), COUNT(L.Amt) FROM Runs R JOIN Links L "
       "ON L.RID = R.RID GROUP BY R.B"),
      "SELECT DISTINCT R.G FROM Runs R JOIN Links L ON L.RID = R.RID WHERE L.Amt > 0",
  };
  ExpectAgreementBothWays(queries);
}

// A group whose key texts are equal ignoring case shows the spelling of its last row, whether
// its rows come one after another (a row spelt as the one before it stays in the group as it
// is), or it is met again after another group; its counts and extremes take every row.
TEST_F(GeneratedSelectTest, AGroupShowsTheKeySpellingOfItsLastRow) {
  SeedTable spelt{"Spelt",
                  {{"SID", SeedKind::Integer}, {"T", SeedKind::Text, 12}, {"V", SeedKind::Integer}},
                  {{"__PrimaryKey", kIndexTypePrimaryKey, {"SID"}}},
                  {}};
  const std::optional<std::string> values[] = {"pear", "Pear", "Pear", "PEAR", "fig", "pear", "pear",
                                               "fig ", "FIG", std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < std::size(values); ++i)
    spelt.rows.push_back({std::to_string(i + 1), values[i], std::to_string(10 - static_cast<int>(i))});
  TKVNBaseTable* definition = DefineTable(session_.catalog, spelt);
  auto* table = static_cast<TKVNTableManager*>(session_.managers.OpenObject(definition, kLockShared));
  FillTable(*table, *definition, spelt);
  using Row = std::vector<std::optional<std::string>>;
  const OurRows ours = engine_.Run("SELECT T, COUNT(*), MIN(V), MAX(V) FROM Spelt GROUP BY T");
  ASSERT_EQ("", ours.error);
  const std::set<Row> rows(ours.rows.begin(), ours.rows.end());
  const std::set<Row> expected = {{"pear", "6", "4", "10"}, {"FIG", "3", "2", "6"}, {std::nullopt, "2", "0", "1"}};
  EXPECT_EQ(expected, rows);
}

// HAVING decided over the groups' rows before they are written: over aggregates the select
// list does not hold (counts, sums, MIN and MAX), over the keys, NULL keys among them, texts
// equal ignoring case, groups met again after others, a HAVING no group passes, no rows at
// all, DISTINCT aggregates, DISTINCT over the groups, an ORDER BY, a join and a derived table.
TEST_F(GeneratedSelectTest, GroupsDecidedByHavingAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT ItemID, COUNT(*) FROM Parts GROUP BY ItemID HAVING SUM(Qty) > 15",
      "SELECT ItemID, SUM(Qty) FROM Parts GROUP BY ItemID HAVING COUNT(Tag) >= 2 ORDER BY 2 DESC, 1",
      "SELECT Word, MIN(ID), MAX(Amt) FROM Items GROUP BY Word HAVING COUNT(*) > 20",
      "SELECT Word, Code, COUNT(*) FROM Items GROUP BY Word, Code HAVING MIN(Amt) < 0",
      "SELECT Tag, COUNT(*) FROM Parts GROUP BY Tag HAVING MAX(Qty) >= 20 OR MIN(Qty) IS NULL",
      "SELECT Num, COUNT(*) FROM Items GROUP BY Num HAVING Num IS NULL OR Num > 7",
      "SELECT ItemID FROM Parts GROUP BY ItemID HAVING COUNT(*) > 100",
      "SELECT Grp, SUM(Amt) FROM Items WHERE ID < 0 GROUP BY Grp HAVING COUNT(*) >= 0",
      "SELECT Grp, COUNT(DISTINCT Num) FROM Items GROUP BY Grp HAVING COUNT(DISTINCT Amt) > 10",
      "SELECT DISTINCT COUNT(*) FROM Parts GROUP BY ItemID HAVING COUNT(*) > 1",
      "SELECT P.Tag, COUNT(*) FROM Parts P JOIN Items I ON I.ID = P.ItemID GROUP BY P.Tag "
      "HAVING SUM(I.Amt) > 0",
      "SELECT T.ItemID, T.N FROM (SELECT ItemID, COUNT(*) AS N FROM Parts GROUP BY ItemID "
      "HAVING COUNT(*) > 1) T WHERE T.N < 4",
  };
  ExpectAgreementBothWays(texts);
}

// A sum that leaves its whole-number type raises its error at the row that made it, whether
// its group is met again after others and whether HAVING would drop the group: the grouped
// query fails as the sum over the group's rows alone does, and as SQLite's does.
TEST_F(GeneratedSelectTest, AGroupSumPastItsTypeRaisesTheSumsError) {
  SeedTable big{"Big",
                {{"BID", SeedKind::Integer}, {"Grp", SeedKind::Integer}, {"Val", SeedKind::Integer}},
                {{"__PrimaryKey", kIndexTypePrimaryKey, {"BID"}}},
                {}};
  // Groups 1 and 2 alternate; group 2's sum of Val * 10^18 passes the largest whole number.
  for (int id = 1; id <= 6; ++id)
    big.rows.push_back({std::to_string(id), std::to_string(1 + id % 2), id % 2 == 1 ? "4" : "1"});
  AddTable(big);
  const std::string expected =
      engine_.Run("SELECT SUM(Val * 1000000000000000000) FROM Big WHERE Grp = 2").error;
  ASSERT_FALSE(expected.empty());
  for (const char* text :
       {"SELECT Grp, SUM(Val * 1000000000000000000) FROM Big GROUP BY Grp",
        "SELECT Grp, COUNT(*) FROM Big GROUP BY Grp HAVING SUM(Val * 1000000000000000000) < 0",
        "SELECT Grp FROM Big GROUP BY Grp HAVING COUNT(*) > 5 AND SUM(Val * 1000000000000000000) > 0"}) {
    EXPECT_EQ(engine_.Run(text).error, expected) << text;
    GeneratedQuery query;
    query.ours = query.sqlite = text;
    EXPECT_FALSE(ExpectedAnswer(lite_, query).error.empty()) << text;
  }
  const char* const fitting[] = {
      "SELECT Grp, SUM(Val * 1000000000000000000), COUNT(*) FROM Big WHERE Grp = 1 GROUP BY Grp"};
  ExpectAgreementBothWays(fitting);
}

// Groups met again after others, more of them than a result table keeps rows of in its cache
// (rows of some 2 KB, 1,200 groups), so that the groups' rows
// are written back while the walk goes on and again at its end: sums and counts, a MAX over
// the wide text, an ORDER BY over an aggregate, whose index key moves with the group's later
// rows (a later row's text is often the greater), and HAVING over the written rows.
TEST_F(GeneratedSelectTest, ManyWideGroupsMetAgainAgreeWithSQLite) {
  constexpr int kGroups = 1200;
  SeedTable wide{"Wide",
                 {{"WID", SeedKind::Integer},
                  {"Grp", SeedKind::Integer},
                  {"Note", SeedKind::Text, 1000},
                  {"More", SeedKind::Text, 1000}},
                 {{"__PrimaryKey", kIndexTypePrimaryKey, {"WID"}}},
                 {}};
  // Rows in ID order visit the groups once forwards, then once backwards.
  for (int id = 1; id <= 2 * kGroups; ++id) {
    const int lap = (id - 1) / kGroups, place = (id - 1) % kGroups;
    const int group = lap == 1 ? kGroups - place : place + 1;
    const auto text = [&](int from) {
      return std::string(static_cast<std::size_t>(700 + (id + from) % 300), static_cast<char>('a' + (id + from) % 26));
    };
    wide.rows.push_back({std::to_string(id), std::to_string(group), text(0), text(7)});
  }
  AddTable(wide);
  // The order is compared where the query asks for one.
  ExpectAgreementBothWays({
      {"SELECT Grp, COUNT(*), SUM(WID), MIN(WID), MAX(Note), MIN(More) FROM Wide GROUP BY Grp", {}},
      {"SELECT Grp, SUM(WID), MAX(Note), MAX(More) FROM Wide GROUP BY Grp ORDER BY 2 DESC, 1", {1, 0}},
      {"SELECT Grp, MAX(Note), SUM(WID), MIN(More) FROM Wide GROUP BY Grp ORDER BY 2 DESC, 1", {1, 0}},
      {"SELECT Grp, MAX(Note), MIN(More) FROM Wide WHERE WID > 9 GROUP BY Grp HAVING SUM(WID) > 5000", {}},
  });
}

// DISTINCT and the set operators, whose results find equal rows through keys kept in memory:
// NULLs equal to NULLs, texts equal only under a case-insensitive collation (Word) and under a
// case-sensitive one (Code), truths, rows of several columns, columns whose types differ
// across a set operator, duplicates on either side of EXCEPT and INTERSECT (with ALL, too),
// chains whose right operand merged its own right operand first, and empty sides.
TEST_F(GeneratedSelectTest, DistinctRowsAndSetOperatorsAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT DISTINCT Num FROM Items",
      "SELECT DISTINCT Word FROM Items",
      "SELECT DISTINCT Code FROM Items",
      "SELECT DISTINCT Done, Num FROM Items",
      "SELECT DISTINCT Num, Word, Code FROM Items WHERE Grp < 3",
      "SELECT DISTINCT P.Tag, I.Done FROM Items I JOIN Parts P ON P.ItemID = I.ID",
      "SELECT DISTINCT Num FROM Items WHERE ID < 0",
      "SELECT Num FROM Items WHERE Grp = 1 UNION SELECT Num FROM Items WHERE Grp = 2",
      "SELECT Num FROM Items WHERE Grp = 1 UNION ALL SELECT Num FROM Items WHERE Grp = 2",
      "SELECT Word, Num FROM Items WHERE Grp < 3 UNION SELECT Tag, Qty FROM Parts",
      "SELECT Code FROM Items WHERE Grp = 1 UNION SELECT Code FROM Items WHERE Grp = 4",
      "SELECT Num FROM Items UNION SELECT KNum FROM Kinds",
      "SELECT Num FROM Items EXCEPT SELECT Qty FROM Parts",
      "SELECT Word FROM Items EXCEPT SELECT Tag FROM Parts",
      "SELECT Num, Done FROM Items WHERE Grp > 1 EXCEPT SELECT Num, Done FROM Items WHERE Amt > 0",
      "SELECT Num FROM Items WHERE ID < 0 EXCEPT SELECT Qty FROM Parts",
      "SELECT Num FROM Items INTERSECT SELECT Qty FROM Parts",
      "SELECT Word, Grp FROM Items WHERE Amt < 0 INTERSECT SELECT Word, Grp FROM Items WHERE Num > 3",
      "SELECT Code FROM Items WHERE Grp < 3 INTERSECT SELECT Code FROM Items WHERE Grp > 2",
      "SELECT Num FROM Items INTERSECT SELECT Qty FROM Parts WHERE PID < 0",
  };
  ExpectAgreementBothWays(texts);
  // Chains: A op (B op C) in SQLite's words.
  const struct {
    const char* ours;
    const char* sqlite;
  } chains[] = {
      {"SELECT Num FROM Items INTERSECT SELECT Qty FROM Parts INTERSECT SELECT KNum FROM Kinds",
       "SELECT Num FROM Items INTERSECT SELECT * FROM (SELECT Qty FROM Parts INTERSECT SELECT KNum FROM Kinds)"},
      {"SELECT Num FROM Items EXCEPT SELECT Qty FROM Parts UNION SELECT KNum FROM Kinds",
       "SELECT Num FROM Items EXCEPT SELECT * FROM (SELECT Qty FROM Parts UNION SELECT KNum FROM Kinds)"},
      {"SELECT Word FROM Items WHERE Grp = 1 UNION SELECT Tag FROM Parts EXCEPT SELECT Word FROM Items WHERE Grp = 2",
       "SELECT Word FROM Items WHERE Grp = 1 UNION SELECT * FROM (SELECT Tag FROM Parts EXCEPT "
       "SELECT Word FROM Items WHERE Grp = 2)"},
      {"SELECT Num FROM Items UNION SELECT Qty FROM Parts INTERSECT SELECT Num FROM Items WHERE Grp = 3",
       "SELECT Num FROM Items UNION SELECT * FROM (SELECT Qty FROM Parts INTERSECT "
       "SELECT Num FROM Items WHERE Grp = 3)"},
  };
  std::vector<GeneratedQuery> queries;
  for (const auto& [ours, sqlite] : chains) {
    for (const bool sensitive : {false, true}) {
      GeneratedQuery query;
      query.family = Family::SetChain;
      query.ours = ours;
      query.sqlite = sqlite;
      query.sensitive = sensitive;
      queries.push_back(query);
    }
  }
  // EXCEPT ALL and INTERSECT ALL, whose SQLite side is counted from both operands.
  const struct {
    const char* left;
    const char* right;
    bool except;
  } alls[] = {
      {"SELECT Num FROM Items", "SELECT Qty FROM Parts", true},
      {"SELECT Word FROM Items", "SELECT Tag FROM Parts", true},
      {"SELECT Num FROM Items", "SELECT Qty FROM Parts", false},
      {"SELECT Code FROM Items WHERE Grp < 4", "SELECT Code FROM Items WHERE Grp > 1", false},
  };
  for (const auto& [left, right, except] : alls) {
    for (const bool sensitive : {false, true}) {
      GeneratedQuery query;
      query.family = except ? Family::ExceptAll : Family::IntersectAll;
      query.ours = std::string(left) + (except ? " EXCEPT ALL " : " INTERSECT ALL ") + right;
      query.expectation = except ? Expectation::ExceptAll : Expectation::IntersectAll;
      query.left_sqlite = left;
      query.right_sqlite = right;
      query.sensitive = sensitive;
      queries.push_back(query);
    }
  }
  ExpectAgreement(queries);
}

// Distinct results and set operators whose result keys outgrow their budget part way (rows of
// four texts of nearly 1,000 characters, some 8,400 of them to the budget), in the run or in
// the merge of UNION's right side: the rows written without index keys until then go into the
// indexes, which answer from there on. Rows past that point repeat earlier ones, so that only
// the filled index finds them; EXCEPT's right side repeats rows of both kinds; a derived
// table's filter reads a result filled as it was handed over.
TEST_F(GeneratedSelectTest, DistinctRowsPastTheKeysBudgetAgreeWithSQLite) {
  constexpr int kRows = 9000;
  constexpr int kNew = 8600;  // rows after this one repeat an earlier row
  SeedTable wide{"LongRows",
                 {{"LID", SeedKind::Integer},
                  {"Half", SeedKind::Integer},
                  {"A", SeedKind::BinaryText, 1000},
                  {"B", SeedKind::BinaryText, 1000},
                  {"C", SeedKind::BinaryText, 1000},
                  {"D", SeedKind::BinaryText, 1000}},
                 {{"__PrimaryKey", kIndexTypePrimaryKey, {"LID"}}},
                 {}};
  for (int id = 1; id <= kRows; ++id) {
    const int like = id <= kNew ? id : (id * 7919) % kNew + 1;
    const auto text = [&](char fill) {
      std::string made = std::to_string(like) + ":";
      made.resize(static_cast<std::size_t>(960 + like % 37), fill);
      return made;
    };
    wide.rows.push_back({std::to_string(id), std::to_string(like % 2), text('a'), text('b'),
                         text('c'), text('d')});
  }
  AddTable(wide);
  const char* const texts[] = {
      "SELECT DISTINCT A, B, C, D FROM LongRows",
      "SELECT A, B, C, D FROM LongRows WHERE LID <= 5000 UNION SELECT A, B, C, D FROM LongRows WHERE LID > 4000",
      "SELECT A, B, C, D FROM LongRows EXCEPT SELECT A, B, C, D FROM LongRows WHERE Half = 1 AND LID > 4000",
      "SELECT T.B FROM (SELECT DISTINCT A, B, C, D FROM LongRows) T WHERE T.A > '8' AND T.A < '81'",
  };
  std::vector<GeneratedQuery> queries;
  for (const char* text : texts) {
    GeneratedQuery query;
    query.ours = query.sqlite = text;
    queries.push_back(query);
  }
  ExpectAgreement(queries);
}

// Texts equal under a case-insensitive collation though they differ in letter case and in
// trailing blanks, with NULLs and empty texts beside them: each result holds one row of each
// equal kind, as many as the texts give when upper-cased and cut at their last letter.
TEST_F(GeneratedSelectTest, DistinctTextsWithTrailingBlanksKeepOneOfEachKind) {
  SeedTable blanks{"Blanks",
                   {{"BID", SeedKind::Integer}, {"T", SeedKind::Text, 12}, {"N", SeedKind::Integer}},
                   {{"__PrimaryKey", kIndexTypePrimaryKey, {"BID"}}},
                   {}};
  const std::optional<std::string> values[] = {"pear", "Pear ", "PEAR  ", "pear", "", " ",
                                               std::nullopt, "fig", "FIG ", std::nullopt, "7", "7 "};
  for (std::size_t i = 0; i < std::size(values); ++i)
    blanks.rows.push_back({std::to_string(i + 1), values[i], std::to_string(i % 4 == 0 ? 7 : static_cast<int>(i))});
  TKVNBaseTable* definition = DefineTable(session_.catalog, blanks);
  auto* table = static_cast<TKVNTableManager*>(session_.managers.OpenObject(definition, kLockShared));
  FillTable(*table, *definition, blanks);
  const struct {
    const char* text;
    std::size_t rows;
  } cases[] = {
      {"SELECT DISTINCT T FROM Blanks", 5},  // PEAR, '', NULL, FIG, 7
      {"SELECT T FROM Blanks WHERE BID < 5 UNION SELECT T FROM Blanks", 5},
      {"SELECT T FROM Blanks EXCEPT SELECT T FROM Blanks WHERE BID > 3", 0},
      {"SELECT T FROM Blanks EXCEPT SELECT T FROM Blanks WHERE BID IN (2, 9, 12)", 2},
      {"SELECT T FROM Blanks INTERSECT SELECT T FROM Blanks WHERE BID IN (3, 7, 9)", 3},
  };
  for (const auto& [text, rows] : cases) {
    SCOPED_TRACE(text);
    for (const bool sensitive : {false, true}) {
      const OurRows ours = engine_.Run(text, sensitive);
      ASSERT_EQ("", ours.error);
      std::set<std::optional<std::string>> kinds;
      for (const auto& row : ours.rows) {
        ASSERT_EQ(1u, row.size());
        std::optional<std::string> kind = row[0];
        if (kind) {
          while (!kind->empty() && kind->back() == ' ') kind->pop_back();
          for (char& c : *kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        kinds.insert(kind);
      }
      EXPECT_EQ(rows, ours.rows.size());
      EXPECT_EQ(rows, kinds.size());
    }
  }
}

// The keys of result rows: equal exactly when the rows are (NULLs alike, case ignored where the
// collation ignores it, trailing blanks aside), none for a type without a key form, and all
// given up once they pass their budget, after which every lookup finds nothing.
TEST_F(GeneratedSelectTest, ResultKeysMatchEqualRowsAndGiveUpPastTheirBudget) {
  SeedTable rows{"KeyRows",
                 {{"Num", SeedKind::Integer},
                  {"Word", SeedKind::Text, 12},
                  {"Code", SeedKind::BinaryText, 12},
                  {"Done", SeedKind::Boolean}},
                 {},
                 {}};
  TKVNBaseTable* definition = DefineTable(session_.catalog, rows);
  auto& table = *static_cast<TKVNTableManager*>(session_.managers.OpenObject(definition, kLockShared));
  DocumentRow row(table);
  const std::int32_t visible = row.Position("Done");
  ASSERT_EQ(4, visible);
  using Row = std::vector<std::optional<std::string>>;  // Num, Word, Code, Done
  const auto key_of = [&](const Row& values) {
    const char* const columns[] = {"Num", "Word", "Code", "Done"};
    for (std::size_t i = 0; i < values.size(); ++i) row.Set(columns[i], values[i]);
    TKVNResultKeys keys;
    EXPECT_TRUE(keys.MakeKey(row.Values(), visible));
    keys.Add(1);
    return keys;
  };
  const struct {
    Row first, second;
    bool equal;
  } cases[] = {
      {{"1", "apple", "ab", "TRUE"}, {"1", "apple", "ab", "TRUE"}, true},
      {{"1", "apple", "ab", "TRUE"}, {"1", "APPLE", "ab", "TRUE"}, true},
      {{"1", "apple", "ab", "TRUE"}, {"1", "apple", "AB", "TRUE"}, false},
      {{"1", "apple ", "ab  ", "TRUE"}, {"1", "apple", "ab", "TRUE"}, true},
      {{std::nullopt, "apple", std::nullopt, std::nullopt}, {std::nullopt, "apple", std::nullopt, std::nullopt}, true},
      {{std::nullopt, "", "ab", "TRUE"}, {"0", "", "ab", "TRUE"}, false},
      {{"1", std::nullopt, "ab", "TRUE"}, {"1", "", "ab", "TRUE"}, false},
      {{"1", "apple", "ab", "TRUE"}, {"1", "apple", "ab", "FALSE"}, false},
      {{"12", "3", "ab", "TRUE"}, {"1", "23", "ab", "TRUE"}, false},
      {{"1", "a", "bc", "TRUE"}, {"1", "ab", "c", "TRUE"}, false},
  };
  for (const auto& [first, second, equal] : cases) {
    TKVNResultKeys keys = key_of(first);
    const char* const columns[] = {"Num", "Word", "Code", "Done"};
    for (std::size_t i = 0; i < second.size(); ++i) row.Set(columns[i], second[i]);
    ASSERT_TRUE(keys.MakeKey(row.Values(), visible));
    EXPECT_EQ(equal ? 1 : 0, keys.Find()) << *first[1] << " / " << (second[1] ? *second[1] : "NULL");
  }
  // A budget of three entries of short keys: the fourth row gives every key up.
  TKVNResultKeys small(3 * 64);
  for (const char* column : {"Word", "Code", "Done"}) row.Set(column, std::nullopt);
  for (std::int32_t n = 1; n <= 4; ++n) {
    row.Set("Num", std::to_string(n));
    ASSERT_TRUE(small.MakeKey(row.Values(), visible));
    EXPECT_EQ(0, small.Find());
    small.Add(n);
    EXPECT_EQ(n < 4, small.Active());
  }
  row.Set("Num", "1");
  EXPECT_FALSE(small.MakeKey(row.Values(), visible));
  EXPECT_EQ(0, small.Find());
}

// Lookups that seek a key for each outer row: a correlated sub-query whose outer key repeats,
// changes, is NULL or finds nothing, by a whole primary key, by part of another index and by a
// case-insensitive text; joins through such a text, and joins whose other condition rejects
// every row the key finds.
TEST_F(GeneratedSelectTest, LookupsForEachOuterRowAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT I.ID, (SELECT K.KName FROM Kinds K WHERE K.KID = I.Num) FROM Items I",
      "SELECT I.ID, (SELECT K.KName FROM Kinds K WHERE K.KID = I.Num) FROM Items I "
      "WHERE I.Num = 4 OR I.Num IS NULL",
      "SELECT I.ID, (SELECT MAX(P.PID) FROM Parts P WHERE P.ItemID = I.Num) FROM Items I",
      "SELECT I.ID, (SELECT COUNT(*) FROM Items J WHERE J.Word = I.Word) FROM Items I "
      "WHERE I.ID < 120",
      "SELECT I.ID, (SELECT MIN(J.ID) FROM Items J WHERE J.Word = I.Word AND J.ID > I.ID) "
      "FROM Items I WHERE I.ID < 120",
      "SELECT A.ID, B.ID FROM Items A JOIN Items B ON B.Word = A.Word WHERE A.ID < 30",
      "SELECT P.PID, I.ID FROM Parts P JOIN Items I ON I.ID = P.ItemID WHERE I.Amt > 100",
      "SELECT P.PID, I.ID FROM Parts P JOIN Items I ON I.ID = P.ItemID "
      "WHERE I.Word = 'none of them'",
      "SELECT I.ID, P.PID FROM Items I JOIN Parts P ON P.ItemID = I.ID WHERE P.Qty > 100",
  };
  ExpectAgreementBothWays(texts);
}

// IN and NOT IN over a sub-query of one table's column, which the sub-query's live cursor
// answers by seeking the column's index: where the first row of the sought value fails the
// sub-query's other conditions and a later one passes, and where the column leads a longer
// index (Grp of Grp, Amt), so that the seek is by that column alone.
TEST_F(GeneratedSelectTest, InSubQueriesSeekingTheSubQueryIndexAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT ID FROM Items WHERE ID IN (SELECT ItemID FROM Parts WHERE Qty = 3)",
      "SELECT ID FROM Items WHERE ID IN (SELECT ItemID FROM Parts WHERE Tag = 'blue' AND Qty > 4)",
      "SELECT ID FROM Items WHERE ID NOT IN (SELECT ItemID FROM Parts WHERE ItemID > 0 AND Qty > 15)",
      "SELECT ID, Num FROM Items WHERE Num IN (SELECT Grp FROM Items)",
      "SELECT ID, Num FROM Items WHERE Num IN (SELECT Grp FROM Items WHERE Amt > 40)",
      "SELECT ID, Num FROM Items WHERE Num NOT IN (SELECT Grp FROM Items WHERE Amt < -45)",
      "SELECT KID FROM Kinds WHERE KNum IN (SELECT Num FROM Items WHERE Word = 'plum')",
  };
  ExpectAgreementBothWays(texts);
}

// IN over an uncorrelated sub-query whose tested column leads an index of the outer table, so
// that the outer rows are found by seeking each of the sub-query's values: values repeated,
// NULL among them, none at all, a text column, the column leading a longer index, beside other
// conditions with AND and OR, over the outer table itself, text columns both ways, and under
// NOT; and sub-queries tested row by row after the row's own condition.
TEST_F(GeneratedSelectTest, InSubQueriesSeekingTheOuterIndexAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT PID FROM Parts WHERE ItemID IN (SELECT ID FROM Items WHERE Grp = 3)",
      "SELECT PID FROM Parts WHERE ItemID IN (SELECT Num FROM Items)",
      "SELECT ID FROM Items WHERE Num IN (SELECT Qty FROM Parts WHERE Tag = 'blue')",
      "SELECT ID FROM Items WHERE Num IN (SELECT Num FROM Items WHERE Amt > 30)",
      "SELECT PID FROM Parts WHERE ItemID IN (SELECT ID FROM Items WHERE ID > 1000)",
      "SELECT ID, Word FROM Items WHERE Word IN (SELECT Tag FROM Parts WHERE Qty = 2)",
      "SELECT ID FROM Items WHERE Grp IN (SELECT KNum FROM Kinds WHERE KID < 5) AND Amt > 0",
      "SELECT PID FROM Parts WHERE ItemID IN (SELECT ID FROM Items WHERE Grp = 1) OR Qty = 20",
      "SELECT PID FROM Parts WHERE Qty > 10 AND ItemID IN (SELECT Num FROM Items WHERE Amt < 0)",
      "SELECT PID FROM Parts WHERE Tag IN (SELECT Word FROM Items WHERE ID < 40)",
      "SELECT PID FROM Parts WHERE NOT ItemID IN (SELECT ID FROM Items WHERE Grp = 3)",
      "SELECT COUNT(*) FROM Parts WHERE ItemID IN (SELECT ID FROM Items WHERE Grp = 3)",
      "SELECT COUNT(*) FROM Items WHERE ID NOT IN (SELECT ItemID FROM Parts "
      "WHERE ItemID IS NOT NULL) AND Amt = 7",
      "SELECT ID FROM Items I WHERE Amt < -40 AND Num > (SELECT MIN(P.Qty) FROM Parts P "
      "WHERE P.ItemID = I.ID)",
  };
  ExpectAgreementBothWays(texts);
}

// Conditions no index answers, tested row by row over the whole table (past the rows after
// which a walk prepares its condition), that hold a sub-query beside tests of the row's own
// columns: uncorrelated IN and NOT IN, correlated
// EXISTS and a correlated scalar, under AND, OR and NOT, and NULLs in the row's columns.
TEST_F(GeneratedSelectTest, RowWalksOverConditionsWithSubQueriesAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT ID FROM Items WHERE Amt > 0 AND Amt NOT IN (SELECT Qty FROM Parts WHERE Qty IS NOT NULL)",
      "SELECT ID FROM Items WHERE Amt < 10 AND Amt NOT IN (SELECT Qty + 1 FROM Parts WHERE Qty > 2)",
      ("SELECT COUNT(*) FROM Items WHERE Code = 'ab' AND ID NOT IN (SELECT ItemID FROM Parts "
       "WHERE ItemID IS NOT NULL)"),
      "SELECT ID FROM Items WHERE Amt > 30 OR Amt IN (SELECT Qty FROM Parts WHERE Tag = 'blue')",
      "SELECT ID FROM Items WHERE NOT (Amt > 0 AND Amt IN (SELECT KNum FROM Kinds WHERE KNum > 3))",
      ("SELECT I.ID FROM Items I WHERE I.Amt > 0 AND EXISTS (SELECT P.PID FROM Parts P "
       "WHERE P.ItemID = I.ID AND P.Qty > 3)"),
      ("SELECT I.ID FROM Items I WHERE I.Done AND I.Amt < (SELECT MAX(P.Qty) FROM Parts P "
       "WHERE P.ItemID = I.ID)"),
      "SELECT ID FROM Items WHERE (SELECT COUNT(*) FROM Kinds) > 2 AND Amt > 5",
  };
  ExpectAgreementBothWays(texts);
}

// MIN and MAX of an indexed column over the rows WHERE keeps, few or many of the table's, as a
// query and as a sub-query run for each outer row: NULLs in the column, no row kept, text and
// integer columns, beside COUNT in the outer select.
TEST_F(GeneratedSelectTest, MinAndMaxOverFewOrManyKeptRowsAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT MAX(Num) FROM Items WHERE ID = 7",
      "SELECT MIN(Num) FROM Items WHERE ID BETWEEN 10 AND 14",
      "SELECT MAX(Num) FROM Items WHERE Grp = 3",
      "SELECT MIN(Word) FROM Items WHERE Grp = 2 AND Amt > 0",
      "SELECT MAX(Word) FROM Items WHERE ID > 1000",
      "SELECT MIN(Num) FROM Items",
      "SELECT I.ID, (SELECT MAX(P.Qty) FROM Parts P WHERE P.ItemID = I.ID) FROM Items I "
      "WHERE I.ID < 80",
      "SELECT I.ID, (SELECT COUNT(*) FROM Parts P WHERE P.ItemID = I.ID), "
      "(SELECT MIN(P.Tag) FROM Parts P WHERE P.ItemID = I.ID) FROM Items I WHERE I.Grp = 4",
      "SELECT K.KID, (SELECT MAX(I.Num) FROM Items I WHERE I.Grp = K.KNum) FROM Kinds K",
  };
  ExpectAgreementBothWays(texts);
}

// Comma joins whose equalities stand in WHERE: a chain of three tables, equalities beside
// other conditions of both tables and inside an OR (which stays a WHERE test), two equalities
// of one pair, an equality naming an outer query's row, a comma join beside a LEFT JOIN, and
// NULL join keys, which match nothing either way.
TEST_F(GeneratedSelectTest, CommaJoinsWithWhereEqualitiesAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT I.ID, P.PID FROM Items I, Parts P WHERE P.ItemID = I.ID",
      "SELECT I.ID, P.PID, K.KID FROM Items I, Parts P, Kinds K WHERE P.ItemID = I.ID AND K.KNum = P.Qty",
      "SELECT I.ID, P.PID FROM Items I, Parts P WHERE I.Grp = 2 AND P.ItemID = I.ID AND P.Qty > 5",
      "SELECT I.ID, P.PID FROM Items I, Parts P WHERE (P.ItemID = I.ID OR P.Qty = I.Num) AND I.ID < 40",
      "SELECT I.ID, P.PID FROM Items I, Parts P WHERE P.ItemID = I.ID AND P.Qty = I.Num",
      "SELECT I.ID FROM Items I WHERE EXISTS (SELECT K.KID FROM Kinds K, Parts P "
      "WHERE P.Qty = K.KNum AND P.ItemID = I.ID)",
      "SELECT I.ID, P.PID, K.KID FROM Items I LEFT JOIN Parts P ON P.ItemID = I.ID, Kinds K "
      "WHERE K.KNum = I.Num",
      "SELECT K.KID, I.ID FROM Kinds K, Items I WHERE I.Num = K.KNum AND I.Word = 'plum'",
  };
  ExpectAgreementBothWays(texts);
}

// Correlated sub-queries run for every outer row, their work kept from one row to the next: an
// aggregate over all the rows found (COUNT, SUM, MIN, MAX, an expression around one) whose outer
// value is NULL, finds no row, repeats on consecutive outer rows or changes, is a text that
// ignores case or one that does not; in the select list and in WHERE; EXISTS and NOT EXISTS
// whose equalities make up no key, beside an OR; and a sub-query over the outer table itself.
TEST_F(GeneratedSelectTest, CorrelatedSubQueriesForEachOuterRowAgreeWithSQLite) {
  const char* const texts[] = {
      "SELECT I.ID, (SELECT COUNT(*) FROM Parts P WHERE P.ItemID = I.Num), "
      "(SELECT SUM(P.Qty) FROM Parts P WHERE P.ItemID = I.Num) FROM Items I",
      "SELECT I.ID, (SELECT MAX(P.Qty) FROM Parts P WHERE P.ItemID = I.Num AND P.Tag = 'blue') "
      "FROM Items I WHERE I.Num = 4",
      "SELECT I.ID, (SELECT MIN(P.Tag) FROM Parts P WHERE P.ItemID = I.ID AND P.Qty > 3) "
      "FROM Items I WHERE I.ID > 250",
      "SELECT I.ID, (SELECT COUNT(*) FROM Items J WHERE J.Word = I.Word), "
      "(SELECT MIN(J.ID) FROM Items J WHERE J.Word = I.Word AND J.ID > 20) FROM Items I "
      "WHERE I.ID < 150",
      "SELECT I.ID, (SELECT COUNT(*) FROM Items J WHERE J.Code = I.Code) FROM Items I "
      "WHERE I.ID < 150",
      "SELECT I.ID, (SELECT COUNT(*) + 1 FROM Parts P WHERE P.ItemID = I.ID), "
      "(SELECT SUM(P.Qty * 2) FROM Parts P WHERE P.ItemID = I.ID) FROM Items I WHERE I.ID < 100",
      "SELECT I.ID FROM Items I WHERE I.Amt >= (SELECT MAX(J.Amt) FROM Items J "
      "WHERE J.Grp = I.Grp AND J.Num = I.Num)",
      "SELECT I.ID FROM Items I WHERE I.Num < (SELECT COUNT(*) FROM Parts P WHERE P.ItemID = I.ID)",
      "SELECT I.ID FROM Items I WHERE EXISTS (SELECT P.PID FROM Parts P WHERE P.ItemID = I.ID "
      "AND (P.Tag = 'blue' OR P.Qty > 15))",
      "SELECT COUNT(*) FROM Items I WHERE NOT EXISTS (SELECT P.PID FROM Parts P "
      "WHERE P.ItemID = I.Num AND P.Qty > 10)",
      "SELECT K.KID, (SELECT COUNT(*) FROM Kinds K2 WHERE K2.KNum = K.KNum), "
      "(SELECT MAX(K2.KID) FROM Kinds K2 WHERE K2.KNum = K.KNum AND K2.KID < K.KID) FROM Kinds K",
  };
  ExpectAgreementBothWays(texts);
}

// An ORDER BY query of the tests below, in our text and SQLite's, and the result columns of
// its keys.
struct OrderCase {
  const char* ours;
  const char* sqlite;  // nullptr: the same text
  std::vector<int> keys;
};

// Each case as an ordered query, run twice (the second run the statement kept from the first),
// as a result table and, with live, through a live cursor too.
template <std::size_t N>
std::vector<GeneratedQuery> OrderQueries(const OrderCase (&cases)[N], bool live) {
  std::vector<GeneratedQuery> queries;
  for (const OrderCase& c : cases) {
    GeneratedQuery query;
    query.family = Family::Ordered;
    query.ours = c.ours;
    query.sqlite = c.sqlite != nullptr ? c.sqlite : c.ours;
    query.order_keys = c.keys;
    for (const bool sensitive : {false, true}) {
      if (sensitive && !live) continue;
      query.sensitive = sensitive;
      queries.push_back(query);
      queries.push_back(query);
    }
  }
  return queries;
}

// ORDER BY over one table, its rows read along the index in that order or sorted in the
// result: NULLs and ties, two columns, a prefix of the index, a WHERE that seeks through
// another index, DESC where the index ascends, a case-insensitive index (its keys compared as
// one case) and an ORDER BY with another collation than its index, each as a result table and
// through a live cursor, and each run twice, the second run the statement kept from the first.
TEST_F(GeneratedSelectTest, OrderByAlongAnIndexOrSortedAgreesWithSQLite) {
  const OrderCase cases[] = {
      {"SELECT Num, ID FROM Items ORDER BY Num", nullptr, {0}},
      {"SELECT Num, ID FROM Items ORDER BY Num DESC", nullptr, {0}},
      {"SELECT Num, Word FROM Items WHERE Grp = 2 ORDER BY Num", nullptr, {0}},
      {"SELECT Num, ID FROM Items WHERE Num IS NULL OR Num < 2 ORDER BY Num", nullptr, {0}},
      {"SELECT Grp, Amt, ID FROM Items ORDER BY Grp, Amt", nullptr, {0, 1}},
      {"SELECT Grp, Amt FROM Items ORDER BY Grp DESC, Amt DESC", nullptr, {0, 1}},
      {"SELECT Grp, ID FROM Items WHERE Amt > 10 ORDER BY Grp", nullptr, {0}},
      {"SELECT ID, Num + 1 FROM Items WHERE Num > 5 ORDER BY ID", nullptr, {0}},
      {"SELECT ID, Word FROM Items WHERE Word LIKE 'p%' ORDER BY ID DESC", nullptr, {0}},
      {"SELECT UPPER(Word), Word, ID FROM Items ORDER BY Word", nullptr, {0}},
      {"SELECT Word, ID FROM Items ORDER BY Word COLLATE ANSI",
       "SELECT Word, ID FROM Items ORDER BY Word COLLATE BINARY", {0}},
      {"SELECT UPPER(Tag), PID FROM Parts WHERE Qty < 5 ORDER BY Tag", nullptr, {0}},
      {"SELECT I.ID, (SELECT COUNT(*) FROM Parts P WHERE P.ItemID = I.ID) FROM Items I "
       "WHERE I.Grp = 3 ORDER BY I.ID",
       nullptr, {0}},
  };
  session_.config.Collations()->Fill(environment_);
  engine_.KeepStatements();
  ExpectAgreement(OrderQueries(cases, true));
}

// ORDER BY sorted in the result's own index, every row's place compared (the last key makes
// the order total, so that no tie is left to either engine): whole numbers with NULLs,
// descending parts, texts that ignore case and binary ones, a truth, another collation than the
// column's, a join's columns and an expression.
TEST_F(GeneratedSelectTest, SortedResultsPlaceEveryRowAsSQLiteDoes) {
  const OrderCase cases[] = {
      {"SELECT Num, Amt, ID FROM Items ORDER BY Num DESC, Amt, ID", nullptr, {0, 1, 2}},
      {"SELECT UPPER(Word), Code, ID FROM Items ORDER BY Word, Code DESC, ID", nullptr, {0, 1, 2}},
      {"SELECT Code, Num, ID FROM Items WHERE Grp > 2 ORDER BY Code, Num DESC, ID DESC", nullptr,
       {0, 1, 2}},
      {"SELECT Done, ID FROM Items ORDER BY Done, ID DESC", nullptr, {0, 1}},
      {"SELECT Word, ID FROM Items WHERE Num < 5 ORDER BY Word COLLATE ANSI, ID",
       "SELECT Word, ID FROM Items WHERE Num < 5 ORDER BY Word COLLATE BINARY, ID", {0, 1}},
      {"SELECT UPPER(P.Tag), I.Num, P.PID FROM Items I JOIN Parts P ON P.ItemID = I.ID "
       "ORDER BY I.Num, P.Tag DESC, P.PID",
       nullptr, {1, 0, 2}},
      {"SELECT Amt - Num, ID FROM Items ORDER BY Amt - Num DESC, ID", nullptr, {0, 1}},
  };
  session_.config.Collations()->Fill(environment_);
  engine_.KeepStatements();
  ExpectAgreement(OrderQueries(cases, false));
}

// A correlated sub-query that finds more than one row for some outer row raises its error,
// after outer rows for which it found one row or none.
TEST_F(GeneratedSelectTest, ASubQueryFindingSeveralRowsRaisesItsError) {
  const std::string several =
      "SELECT I.ID, (SELECT P.PID FROM Parts P WHERE P.ItemID = I.ID) FROM Items I";
  ASSERT_GT(std::stoi(SQLiteAnswer(lite_, "SELECT COUNT(*) FROM (SELECT ItemID FROM Parts "
                                          "GROUP BY ItemID HAVING COUNT(*) > 1)")
                          .rows.at(0)
                          .at(0)),
            0);
  for (const bool sensitive : {false, true}) {
    EXPECT_NE("", engine_.Run(several, sensitive).error) << sensitive;
    // The same statement again, its lookups prepared by the first run.
    EXPECT_NE("", engine_.Run(several, sensitive).error) << sensitive;
  }
  // Grouped, the aggregate gives a row per group: several for some outer rows.
  const std::string grouped = "SELECT I.ID, (SELECT COUNT(*) FROM Parts P WHERE P.ItemID = I.ID "
                              "GROUP BY P.Tag) FROM Items I";
  for (const bool sensitive : {false, true})
    EXPECT_NE(std::string::npos, engine_.Run(grouped, sensitive)
                                     .error.find("A scalar query can only return a single value"))
        << sensitive;
  // The same sub-query over outer rows with one part or none answers.
  EXPECT_EQ("", engine_.Run("SELECT I.ID, (SELECT P.PID FROM Parts P WHERE P.ItemID = I.ID) "
                            "FROM Items I WHERE I.ID NOT IN (SELECT ItemID FROM Parts "
                            "WHERE ItemID IS NOT NULL)")
                    .error);
}

// The seeded rows are what the queries need to meet: NULLs, texts equal but for case, joins
// without partners.
TEST_F(GeneratedSelectTest, SeededTablesHoldTheAwkwardCases) {
  const auto count = [&](const std::string& sql) {
    return std::stoi(SQLiteAnswer(lite_, sql).rows.at(0).at(0));
  };
  EXPECT_GT(count("SELECT COUNT(*) FROM Items WHERE Num IS NULL"), 5);
  EXPECT_GT(count("SELECT COUNT(*) FROM Items WHERE Word = 'APPLE' COLLATE BINARY"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM Items WHERE Word = 'apple' COLLATE BINARY"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM Items WHERE Word = ''"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM Parts WHERE ItemID NOT IN (SELECT ID FROM Items)"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM Items WHERE ID NOT IN (SELECT ItemID FROM Parts WHERE ItemID IS NOT NULL)"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM Documents WHERE _fkUser = '&'"), 0);
}

}  // namespace
}  // namespace kvn::testing
